#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include <QImage>
#include <gtest/gtest.h>

#include "platform/pen.h"
#include "platform/surface.h"

namespace {

constexpr uint32_t kBlack = 0xFF000000u;
const platform::Pen kRed = platform::CreatePen(platform::PenStyle::Solid, 255, 0, 0);
const platform::Pen kGreenDashes = platform::CreatePen(platform::PenStyle::DashDotDot, 70, 250, 70);

// A picture of the scope screen's size at its client position, painted black so that every
// pixel the surface writes (white included) shows.
struct Canvas {
    QImage Image{500, 257, QImage::Format_RGB32};
    platform::Surface S{Image, 43, 20};
    Canvas() { Image.fill(kBlack); }
    uint32_t At(int clientX, int clientY) const {
        return reinterpret_cast<const uint32_t*>(Image.constScanLine(clientY - 20))[clientX - 43];
    }
    // Client points that hold `colour`.
    std::set<std::pair<int, int>> Lit(uint32_t colour) const {
        std::set<std::pair<int, int>> out;
        for (int y = 0; y < Image.height(); ++y)
            for (int x = 0; x < Image.width(); ++x)
                if (reinterpret_cast<const uint32_t*>(Image.constScanLine(y))[x] == colour)
                    out.insert({x + 43, y + 20});
        return out;
    }
};

TEST(Surface, StraightLinesStopOnePixelShortOfTheirEnd) {
    struct Case {
        int X0, Y0, X1, Y1;
        std::set<std::pair<int, int>> Pixels;
    };
    const Case cases[] = {
        {45, 25, 50, 25, {{45, 25}, {46, 25}, {47, 25}, {48, 25}, {49, 25}}},
        {50, 25, 45, 25, {{50, 25}, {49, 25}, {48, 25}, {47, 25}, {46, 25}}},
        {60, 30, 60, 33, {{60, 30}, {60, 31}, {60, 32}}},
        {60, 33, 60, 30, {{60, 33}, {60, 32}, {60, 31}}},
        {70, 40, 74, 44, {{70, 40}, {71, 41}, {72, 42}, {73, 43}}},
        {74, 40, 70, 44, {{74, 40}, {73, 41}, {72, 42}, {71, 43}}},
        {80, 50, 80, 50, {}},  // a line to the current point draws nothing
    };
    for (const Case& c : cases) {
        Canvas cv;
        cv.S.SelectPen(kRed);
        cv.S.MoveTo(c.X0, c.Y0);
        cv.S.LineTo(c.X1, c.Y1);
        EXPECT_EQ(cv.Lit(kRed.Rgb()), c.Pixels) << c.X0 << "," << c.Y0 << " -> " << c.X1 << "," << c.Y1;
        EXPECT_EQ(cv.S.CurrentX(), c.X1);
        EXPECT_EQ(cv.S.CurrentY(), c.Y1);
    }
}

TEST(Surface, ConnectedLinesLightEveryVertexButTheLast) {
    Canvas cv;
    cv.S.SelectPen(kRed);
    cv.S.MoveTo(100, 100);
    cv.S.LineTo(101, 100);
    cv.S.LineTo(102, 100);
    cv.S.LineTo(103, 103);
    const std::set<std::pair<int, int>> expected{{100, 100}, {101, 100}, {102, 100}, {102, 101}, {103, 102}};
    EXPECT_EQ(cv.Lit(kRed.Rgb()), expected);
}

// Every octant: one pixel per step of the major axis, each within half a pixel of the ideal
// line, moving by at most one on the minor axis, never reaching the end point.
TEST(Surface, SlopedLinesFollowTheIdealLineInEveryOctant) {
    const int ends[][2] = {{10, 3}, {3, 10}, {-3, 10}, {-10, 3}, {-10, -3}, {-3, -10}, {3, -10}, {10, -3},
                           {1, 10}, {1, -7}, {-1, 9}, {7, 7}, {12, 5}};
    for (const auto& e : ends) {
        Canvas cv;
        cv.S.SelectPen(kRed);
        const int x0 = 200, y0 = 100, dx = e[0], dy = e[1];
        cv.S.MoveTo(x0, y0);
        cv.S.LineTo(x0 + dx, y0 + dy);
        const auto lit = cv.Lit(kRed.Rgb());
        const bool xMajor = std::abs(dx) >= std::abs(dy);
        const int steps = std::max(std::abs(dx), std::abs(dy));
        ASSERT_EQ(int(lit.size()), steps) << dx << "," << dy;
        EXPECT_TRUE(lit.count({x0, y0})) << dx << "," << dy;
        EXPECT_FALSE(lit.count({x0 + dx, y0 + dy})) << dx << "," << dy;
        std::set<int> majors;
        for (auto [x, y] : lit) {
            const double px = x - x0, py = y - y0;
            if (xMajor) {
                majors.insert(x);
                EXPECT_LE(std::abs(py - px * dy / dx), 0.5) << dx << "," << dy << " at " << x << "," << y;
            } else {
                majors.insert(y);
                EXPECT_LE(std::abs(px - py * dx / dy), 0.5) << dx << "," << dy << " at " << x << "," << y;
            }
        }
        EXPECT_EQ(int(majors.size()), steps) << "one pixel per major step";
    }
}

TEST(Surface, FillRectLeavesTheRightColumnAndBottomRow) {
    Canvas cv;
    cv.S.FillRect(50, 30, 53, 32);
    const std::set<std::pair<int, int>> expected{{50, 30}, {51, 30}, {52, 30}, {50, 31}, {51, 31}, {52, 31}};
    EXPECT_EQ(cv.Lit(platform::kWhite), expected);
}

TEST(Surface, FillRectOfTheWholeScreenCoversEveryPixel) {
    Canvas cv;
    cv.S.FillRect(43, 20, 543, 277);
    EXPECT_EQ(int(cv.Lit(platform::kWhite).size()), 500 * 257);
}

TEST(Surface, DrawingIsClippedToThePicture) {
    Canvas cv;
    cv.S.FillRect(0, 0, 45, 22);  // overlaps the top-left corner only
    const std::set<std::pair<int, int>> corner{{43, 20}, {44, 20}, {43, 21}, {44, 21}};
    EXPECT_EQ(cv.Lit(platform::kWhite), corner);

    cv.S.SelectPen(kRed);
    cv.S.MoveTo(0, 25);  // from left of the picture across its first columns
    cv.S.LineTo(46, 25);
    cv.S.MoveTo(540, 400);  // from below into the last row
    cv.S.LineTo(540, 275);
    cv.S.MoveTo(600, 30);  // wholly outside
    cv.S.LineTo(700, 90);
    cv.S.MoveTo(30, 10);  // a slope entering at the corner
    cv.S.LineTo(46, 26);
    const std::set<std::pair<int, int>> lit{{43, 25}, {44, 25}, {45, 25}, {540, 276},
                                            {43, 23}, {44, 24}, {45, 25}};
    EXPECT_EQ(cv.Lit(kRed.Rgb()), lit);
    EXPECT_EQ(cv.S.PixelAt(0, 0), platform::kWhite);
    EXPECT_EQ(cv.S.PixelAt(43, 23), kRed.Rgb());
}

// What the trigger pen puts at offset i from the line's start.
uint32_t DashDotDotAt(int i) {
    const int p = i % 24;
    const bool on = p < 9 || (p >= 12 && p < 15) || (p >= 18 && p < 21);
    return on ? kGreenDashes.Rgb() : platform::kWhite;
}

TEST(Surface, DashDotDotPenPaintsItsGapsWhiteFromTheMovePoint) {
    Canvas cv;
    cv.S.SelectPen(kGreenDashes);
    cv.S.MoveTo(43, 147);
    cv.S.LineTo(543, 147);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(cv.At(43 + i, 147), DashDotDotAt(i)) << i;
    EXPECT_EQ(cv.At(43, 146), kBlack);
    EXPECT_EQ(cv.At(43, 148), kBlack);
}

TEST(Surface, DashPatternRunsOnAcrossLinesAndRestartsAtEveryMove) {
    Canvas cv;
    cv.S.SelectPen(kGreenDashes);
    cv.S.MoveTo(100, 50);
    cv.S.LineTo(110, 50);  // 10 pixels: the dash and one gap pixel
    cv.S.LineTo(130, 50);  // continues with the second gap pixel
    for (int i = 0; i < 30; ++i) ASSERT_EQ(cv.At(100 + i, 50), DashDotDotAt(i)) << i;

    cv.S.MoveTo(200, 60);
    cv.S.LineTo(200, 90);  // vertical, restarted
    for (int i = 0; i < 30; ++i) ASSERT_EQ(cv.At(200, 60 + i), DashDotDotAt(i)) << i;

    cv.S.MoveTo(10, 70);  // starts 33 pixels left of the picture: the pattern counts them
    cv.S.LineTo(80, 70);
    for (int x = 43; x < 80; ++x) ASSERT_EQ(cv.At(x, 70), DashDotDotAt(x - 10)) << x;
}

TEST(Surface, SolidPenLeavesNoGaps) {
    Canvas cv;
    cv.S.SelectPen(kGreenDashes);
    cv.S.SelectPen(kRed);
    cv.S.MoveTo(43, 60);
    cv.S.LineTo(543, 60);
    for (int x = 43; x < 543; ++x) ASSERT_EQ(cv.At(x, 60), kRed.Rgb()) << x;
}

}  // namespace
