/*
 * Draws one-pixel lines and white rectangles straight into the memory of a 32-bit image. Callers
 * pass client coordinates, and the origin is subtracted before any pixel is touched. SelectPen
 * sets the colour and dash runs, MoveTo sets the start, and each LineTo continues from where the
 * last one ended. Dash progress is kept between calls, so a polyline drawn with several LineTo
 * calls carries its pattern round the corners.
 */
#include "platform/surface.h"

#include <algorithm>
#include <cstdlib>

namespace platform {

namespace {

// Cosmetic dash patterns, on and off runs in pixels, as a display driver draws them.
constexpr uint8_t kDash[] = {18, 6};
constexpr uint8_t kDot[] = {3, 3};
// Every table needs an even number of runs: the index parity tells line from gap, and must still
// do so after wrapping to 0.
constexpr uint8_t kDashDot[] = {9, 6, 3, 6};
constexpr uint8_t kDashDotDot[] = {9, 3, 3, 3, 3, 3};

// One pixel per step of the major axis, the end point left out; the minor axis follows the
// rounded ideal line (halves round onward).
template <typename PlotFn>
inline void Bresenham(int x, int y, int dx, int dy, int sx, int sy, PlotFn plot) {
    if (dx >= dy) {
        // Starting at half of the 2 * dx threshold gives the rounding. With dx = 4, dy = 2, e goes
        // 4, 8 (step, back to 0), 4, 8, so y is 0, 1, 1, 2.
        int e = dx;
        for (int k = 0; k < dx; ++k) {
            plot(x, y);
            x += sx;
            e += 2 * dy;
            if (e >= 2 * dx) {
                e -= 2 * dx;
                y += sy;
            }
        }
    } else {
        int e = dy;
        for (int k = 0; k < dy; ++k) {
            plot(x, y);
            y += sy;
            e += 2 * dx;
            if (e >= 2 * dy) {
                e -= 2 * dy;
                x += sx;
            }
        }
    }
}

}  // namespace

// The raw pixel pointer is taken once, so the image must not be reallocated or detached while the
// surface is in use.
Surface::Surface(QImage& image, int originX, int originY)
    : bits_(reinterpret_cast<uint32_t*>(image.bits())),
      stride_(int(image.bytesPerLine() / 4)),
      width_(image.width()),
      height_(image.height()),
      originX_(originX),
      originY_(originY) {}

void Surface::SelectPen(const Pen& pen) {
    pen_ = pen;
    penRgb_ = pen.Rgb();
    switch (pen.Style) {
    case PenStyle::Solid: pattern_ = nullptr; patternLength_ = 0; break;
    case PenStyle::Dash: pattern_ = kDash; patternLength_ = 2; break;
    case PenStyle::Dot: pattern_ = kDot; patternLength_ = 2; break;
    case PenStyle::DashDot: pattern_ = kDashDot; patternLength_ = 4; break;
    case PenStyle::DashDotDot: pattern_ = kDashDotDot; patternLength_ = 6; break;
    }
    patternIndex_ = 0;
    runLeft_ = pattern_ ? pattern_[0] : 0;
}

void Surface::MoveTo(int x, int y) {
    curX_ = x;
    curY_ = y;
    patternIndex_ = 0;
    runLeft_ = pattern_ ? pattern_[0] : 0;
}

inline void Surface::PlotDashed(int x, int y) {
    // Gaps are painted with the (opaque, white) background.
    const uint32_t colour = (patternIndex_ & 1) ? kWhite : penRgb_;
    // The pattern advances before the clip test, so hidden pixels use up their share and visible
    // dashes don't shift with the image's origin.
    if (--runLeft_ == 0) {
        patternIndex_ = (patternIndex_ + 1) % patternLength_;
        runLeft_ = pattern_[patternIndex_];
    }
    if (unsigned(x) < unsigned(width_) && unsigned(y) < unsigned(height_)) bits_[y * stride_ + x] = colour;
}

void Surface::LineTo(int x, int y) {
    int x0 = curX_ - originX_, y0 = curY_ - originY_;
    const int x1 = x - originX_, y1 = y - originY_;
    // Stored before the early returns below, so a fully clipped line still moves the current
    // point.
    curX_ = x;
    curY_ = y;
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int sx = x1 < x0 ? -1 : 1, sy = y1 < y0 ? -1 : 1;

    if (!pattern_ && (dx == 0 || dy == 0)) {
        // Solid horizontal or vertical run: clip once, then fill.
        if (dy == 0) {
            if (unsigned(y0) >= unsigned(height_) || dx == 0) return;
            // Going left from 5 to 2 must paint 5, 4 and 3, hence x1 + 1 as the lower bound.
            int a = sx > 0 ? x0 : x1 + 1, b = sx > 0 ? x1 - 1 : x0;  // inclusive
            a = std::max(a, 0);
            b = std::min(b, width_ - 1);
            if (a <= b) std::fill_n(bits_ + y0 * stride_ + a, b - a + 1, penRgb_);
        } else {
            if (unsigned(x0) >= unsigned(width_)) return;
            int a = sy > 0 ? y0 : y1 + 1, b = sy > 0 ? y1 - 1 : y0;
            a = std::max(a, 0);
            b = std::min(b, height_ - 1);
            uint32_t* p = bits_ + a * stride_ + x0;
            for (int r = a; r <= b; ++r, p += stride_) *p = penRgb_;
        }
        return;
    }

    if (pattern_)
        Bresenham(x0, y0, dx, dy, sx, sy, [this](int px, int py) { PlotDashed(px, py); });
    else
        Bresenham(x0, y0, dx, dy, sx, sy, [this](int px, int py) {
            if (unsigned(px) < unsigned(width_) && unsigned(py) < unsigned(height_)) bits_[py * stride_ + px] = penRgb_;
        });
}

void Surface::FillRect(int left, int top, int right, int bottom) {
    const int l = std::max(left - originX_, 0), r = std::min(right - originX_, width_);
    const int t = std::max(top - originY_, 0), b = std::min(bottom - originY_, height_);
    // Catches empty, reversed and horizontally clipped rectangles; for rows, the loop condition
    // does the same.
    if (l >= r) return;
    for (int row = t; row < b; ++row) std::fill_n(bits_ + row * stride_ + l, r - l, kWhite);
}

uint32_t Surface::PixelAt(int x, int y) const {
    x -= originX_;
    y -= originY_;
    // A negative coordinate becomes a huge unsigned value, so one comparison checks both bounds.
    if (unsigned(x) >= unsigned(width_) || unsigned(y) >= unsigned(height_)) return kWhite;
    return bits_[y * stride_ + x];
}

}  // namespace platform
