// Hands finished pictures from the drawing thread to the window thread without copying them:
// three images rotate between "being drawn", "waiting" and "on screen". The window always
// has the newest finished picture; pictures it never got to see are simply overwritten.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include <QImage>

namespace platform {

class FrameMailbox {
public:
    FrameMailbox(int width, int height, uint32_t fill);

    // Drawing thread: the image to draw the next picture into. Its content is stale.
    QImage& Back() { return images_[back_]; }
    // Drawing thread: the last picture it published (may be on screen; read only).
    const QImage& LastPublished() const { return images_[lastPublished_]; }
    // Drawing thread: hands Back() over. True when the window has to be told (nothing was
    // waiting); false when it had not yet taken the previous one and will find this one instead.
    bool Publish();
    // How many pictures were published so far (any thread).
    uint64_t Published() const { return published_.load(std::memory_order_acquire); }

    // Window thread: moves the newest published picture to Front(). False when nothing new.
    bool TakeLatest();
    const QImage& Front() const { return images_[front_]; }
    bool HasFront() const { return hasFront_; }

private:
    std::mutex m_;
    QImage images_[3];
    int front_ = 0, pending_ = 1, back_ = 2, lastPublished_ = 0;
    bool hasPending_ = false;
    bool hasFront_ = false;
    std::atomic<uint64_t> published_{0};
};

}  // namespace platform
