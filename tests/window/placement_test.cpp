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
        {"a screen too small for any: on the right edge of the screen", {0, 0, 1000, 400}, {60, 30}, {760, 30}},
        {"a second screen to the right of the first", {1920, 0, 1280, 1024}, {2000, 100}, {2888, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect mainRect(c.mainAt, main);
        const QPoint at = window::BesideWindow(mainRect, small, c.area);
        EXPECT_EQ(at, c.expected);
        const QRect placed(at, small);
        if (c.area.width() >= main.width() + small.width() + 8 || c.area.height() >= main.height() + small.height() + 8) {
            EXPECT_FALSE(placed.intersects(mainRect)) << "over the main window";
        }
        EXPECT_TRUE(c.area.contains(placed)) << "off the screen";
    }
}

}  // namespace
