/*
 * Rotates three images by swapping their indices under one mutex, so no pixels are copied. front_,
 * pending_ and back_ stay distinct, which keeps the picture being drawn apart from the one on
 * screen.
 */
#include "platform/frame_mailbox.h"

#include <utility>

namespace platform {

FrameMailbox::FrameMailbox(int width, int height, uint32_t fill) {
    for (QImage& img : images_) {
        img = QImage(width, height, QImage::Format_RGB32);
        img.fill(fill);
    }
}

bool FrameMailbox::Publish() {
    std::lock_guard g(m_);
    std::swap(back_, pending_);
    lastPublished_ = pending_;
    const bool tell = !hasPending_;
    hasPending_ = true;
    published_.fetch_add(1, std::memory_order_release);
    return tell;
}

bool FrameMailbox::TakeLatest() {
    std::lock_guard g(m_);
    if (!hasPending_) return false;
    std::swap(front_, pending_);
    // Until the next Publish, pending_ holds an old front image, so a second take must fail.
    hasPending_ = false;
    hasFront_ = true;
    return true;
}

}  // namespace platform
