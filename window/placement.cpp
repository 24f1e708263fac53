#include "window/placement.h"

#include <algorithm>

namespace window {

namespace {
constexpr int kGap = 8;
}

QPoint BesideWindow(const QRect& main, const QSize& size, const QRect& area) {
    const auto fits = [&](QPoint at) { return area.contains(QRect(at, size)); };
    // Along the main window's top or right edge, kept on the screen that way.
    const int top = std::clamp(main.top(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
    const int left =
        std::clamp(main.right() + 1 - size.width(), area.left(), std::max(area.left(), area.right() + 1 - size.width()));
    const QPoint candidates[] = {
        {main.right() + 1 + kGap, top},          // on the right
        {left, main.bottom() + 1 + kGap},        // below
        {main.left() - kGap - size.width(), top},  // on the left
        {left, main.top() - kGap - size.height()},  // above
    };
    for (const QPoint& at : candidates)
        if (fits(at)) return at;
    return {std::max(area.left(), area.right() + 1 - size.width()), top};
}

}  // namespace window
