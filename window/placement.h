// Where a small window of the main one opens the first time: beside it, never over its
// controls, whether or not a window manager places windows.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace window {

// The top-left corner for a window of `size` next to `main` on the screen's `area`: on its
// right; where there is no room, below it (its right edge with the main window's), then on its
// left, then above it; on a screen too small for any, on the right, kept on the screen.
QPoint BesideWindow(const QRect& main, const QSize& size, const QRect& area);

}  // namespace window
