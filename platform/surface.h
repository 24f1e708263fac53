// A drawing surface with the semantics of a window device context: a current pen and a
// current point, lines that stop one pixel short of their end point, fills with the white
// brush. It draws into a QImage that covers client coordinates from `origin` on; whatever
// falls outside the image is clipped.
#pragma once

#include <cstdint>

#include <QImage>

#include "platform/pen.h"

namespace platform {

class Surface {
public:
    // `image` must be Format_RGB32 and outlive the surface.
    Surface(QImage& image, int originX, int originY);

    void SelectPen(const Pen& pen);
    const Pen& SelectedPen() const { return pen_; }
    // Makes (x, y) current and restarts the pen's dash pattern there.
    void MoveTo(int x, int y);
    // Draws from the current point up to but not including (x, y), which becomes current.
    void LineTo(int x, int y);
    // Fills left..right-1 x top..bottom-1 with the white brush.
    void FillRect(int left, int top, int right, int bottom);

    int CurrentX() const { return curX_; }
    int CurrentY() const { return curY_; }
    // Pixel at client (x, y); kWhite outside the image (for tests).
    uint32_t PixelAt(int x, int y) const;

private:
    void PlotDashed(int x, int y);  // image coordinates, one step of the dash pattern

    uint32_t* bits_;
    int stride_;  // in pixels
    int width_, height_;
    int originX_, originY_;
    Pen pen_;
    uint32_t penRgb_ = 0xFF000000u;
    int curX_ = 0, curY_ = 0;
    // Dash pattern: alternating on/off run lengths (empty for a solid pen) and the position in it.
    const uint8_t* pattern_ = nullptr;
    int patternLength_ = 0;
    int patternIndex_ = 0;
    int runLeft_ = 0;
};

}  // namespace platform
