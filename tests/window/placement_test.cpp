// Where "Mesures" opens the first time: beside the main window, never over its controls, with or
// without a window manager to place it. The offscreen screen of the tests (800 x 600) has room
// for it nowhere: the rule is tried on screens of its own.
#include <gtest/gtest.h>

#include "window/placement.h"

namespace {

TEST(BesideWindow, OnTheRightThenBelowThenOnTheLeftThenAboveAndAlwaysOnTheScreen) {
    const QSize main(880, 347), small(240, 300);
    struct Case {
        const char* name;
        QRect area;
        QPoint mainAt;
        QPoint expected;
    } cases[] = {
        {"room on the right", {0, 0, 1920, 1080}, {520, 366}, {1408, 366}},
        {"none on the right: below, right edges together", {0, 0, 1024, 768}, {72, 60}, {712, 415}},
        {"none on the right nor below: on the left", {0, 0, 1280, 600}, {300, 200}, {52, 200}},
        {"none but above", {0, 0, 900, 800}, {10, 420}, {650, 112}},
        {"a screen too small for any, even shrunk: on the right edge of the screen", {0, 0, 1000, 400}, {60, 30}, {760, 30}},
        {"a second screen to the right of the first", {1920, 0, 1280, 1024}, {2000, 100}, {2888, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect mainRect(c.mainAt, main);
        const QRect placed = window::BesideWindow(mainRect, small, c.area);
        EXPECT_EQ(placed.topLeft(), c.expected);
        EXPECT_EQ(placed.size(), small);
        if (c.area.width() >= main.width() + small.width() + 8 || c.area.height() >= main.height() + small.height() + 8) {
            EXPECT_FALSE(placed.intersects(mainRect)) << "over the main window";
        }
        EXPECT_TRUE(c.area.contains(placed)) << "off the screen";
    }
}

// Mesures (460 x 352) beside an 880 x 347 window in the middle of 1280 x 800: no room at its
// size anywhere, so it takes the largest room, shrunk to it, and covers nothing of the window.
TEST(BesideWindow, WhereNoRoomHoldsItItIsShrunkToTheLargestRatherThanCoverTheControls) {
    const QRect area(0, 0, 1280, 800), mainRect(QPoint(199, 226), QSize(880, 347));
    const QSize mesures(460, 352);
    const QRect placed = window::BesideWindow(mainRect, mesures, area);
    EXPECT_FALSE(placed.intersects(mainRect)) << "over the main window's controls";
    EXPECT_TRUE(area.contains(placed));
    EXPECT_EQ(placed, QRect(QPoint(619, 581), QSize(460, 219))) << "below, its right edge with the window's";
    // A screen whose largest room is on the right: narrowed to it.
    const QRect wide(0, 0, 1200, 700), leftMain(QPoint(40, 180), QSize(880, 347));
    const QRect onTheRight = window::BesideWindow(leftMain, mesures, wide);
    EXPECT_FALSE(onTheRight.intersects(leftMain));
    EXPECT_EQ(onTheRight, QRect(QPoint(928, 180), QSize(272, 352)));
}

}  // namespace
