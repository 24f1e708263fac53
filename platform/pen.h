// Pens of the drawing surface: one pixel wide, a colour and a line style.
#pragma once

#include <cstdint>

namespace platform {

enum class PenStyle { Solid, Dash, Dot, DashDot, DashDotDot };

struct Pen {
    uint8_t Red = 0, Green = 0, Blue = 0;
    PenStyle Style = PenStyle::Solid;
    // 0xFFRRGGBB, the pixel value of QImage::Format_RGB32.
    constexpr uint32_t Rgb() const {
        return 0xFF000000u | (uint32_t(Red) << 16) | (uint32_t(Green) << 8) | uint32_t(Blue);
    }
};

constexpr Pen CreatePen(PenStyle style, uint8_t red, uint8_t green, uint8_t blue) {
    return Pen{red, green, blue, style};
}

inline constexpr uint32_t kWhite = 0xFFFFFFFFu;

}  // namespace platform
