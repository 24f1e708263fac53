#include "window/placement.h"

#include <algorithm>

namespace window {

namespace {
constexpr int kGap = 8;
}

QRect BesideWindow(const QRect& main, const QSize& size, const QRect& area, const QSize& least) {
    // Along the main window's top or right edge, kept on the screen that way.
    const auto top = [&](int height) {
        return std::clamp(main.top(), area.top(), std::max(area.top(), area.bottom() + 1 - height));
    };
    const auto left = [&](int width) {
        return std::clamp(main.right() + 1 - width, area.left(), std::max(area.left(), area.right() + 1 - width));
    };
    // The four rooms beside the main window, in the order they are tried: the most each holds.
    const QSize rooms[] = {
        {area.right() - main.right() - kGap, area.height()},   // on the right
        {area.width(), area.bottom() - main.bottom() - kGap},  // below
        {main.left() - kGap - area.left(), area.height()},     // on the left
        {area.width(), main.top() - kGap - area.top()},        // above
    };
    const auto at = [&](int room, QSize s) {
        switch (room) {
            case 0: return QRect(QPoint(main.right() + 1 + kGap, top(s.height())), s);
            case 1: return QRect(QPoint(left(s.width()), main.bottom() + 1 + kGap), s);
            case 2: return QRect(QPoint(main.left() - kGap - s.width(), top(s.height())), s);
            default: return QRect(QPoint(left(s.width()), main.top() - kGap - s.height()), s);
        }
    };
    for (int room = 0; room < 4; ++room)
        if (area.contains(at(room, size))) return at(room, size);
    // No room at its size: the one that shows the most of it, the window shrunk to it.
    int best = -1;
    long long shown = 0;
    for (int room = 0; room < 4; ++room) {
        const QSize s = size.boundedTo(rooms[room]);
        if (s.width() < least.width() || s.height() < least.height()) continue;
        if (const long long a = 1LL * s.width() * s.height(); a > shown) {
            shown = a;
            best = room;
        }
    }
    if (best >= 0) return at(best, size.boundedTo(rooms[best]));
    return {QPoint(std::max(area.left(), area.right() + 1 - size.width()), top(size.height())), size};
}

}  // namespace window
