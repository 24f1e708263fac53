// Where a small window of the main one opens the first time: beside it, never over its
// controls, whether or not a window manager places windows.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace window {

// The place (frame) of a window of `size` next to `main` on the screen's `area`: at its size on
// the main window's right; where there is no room, below it (its right edge with the main
// window's), then on its left, then above it. On a screen with room for none at its size (an
// 880-pixel window in the middle of 1280 × 800), it still covers no control: it takes the
// largest of those four rooms, shrunk to it (its content then scrolls). Only where every room
// is smaller than `least` is it on the right, kept on the screen.
QRect BesideWindow(const QRect& main, const QSize& size, const QRect& area, const QSize& least = QSize(200, 120));

}  // namespace window
