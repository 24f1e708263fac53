/*
 * Checks the two measuring cursors, from the handlers that place them to the pixels they leave in
 * the picture. A mode button chooses the cursor, a mouse move records the pointer and updates the
 * readouts, and a click fixes the chosen cursor at the last recorded point, so placing one needs
 * the handlers in that order. The tests call the handlers directly, then look at the instrument's
 * state, the texts sent to the recording link and the Redraw event. No display thread runs, so
 * Redraw stays set until a test resets it, and the picture tests call Refresh themselves.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/cursors.h"
#include "display/spectrum.h"
#include "display/view_toggle.h"
#include "tests/display/display_fixture.h"
#include "workers/workers.h"

namespace {

class Cursors : public DisplayTest {
protected:
    // Places cursor `which` at screen point (x, y) the way the user does.
    void Place(int which, int x, int y) {
        // Any value other than 1 selects cursor 2. The click carries no coordinates, so the move
        // has to come before it.
        which == 1 ? Button_Curseur1Click(f) : Button_Curseur2Click(f);
        Im_CurseurMouseMove(f, x, y);
        Im_CurseurClick(f);
    }
    // Listed in the order none, cursor 1, cursor 2, which the expected lists must follow. A
    // caption that was never sent reads "<never set>".
    std::vector<std::string> Captions() const {
        return {Last(TControl::Button_Nocurseur), Last(TControl::Button_Curseur1), Last(TControl::Button_Curseur2)};
    }
};

TEST_F(Cursors, ModeButtonsSetThePlacingFlagsAndTheCaptions) {
    struct Case {
        void (*Handler)(TInstrument&);
        int Placing1, Placing2;
        std::vector<std::string> Captions;
    };
    // State carries over from row to row, so the order matters: the rows go from cursor 1 to 2, to
    // none, back to 2, then to 1, and each must undo the marking left by the one before.
    const Case cases[] = {
        {Button_Curseur1Click, 1, 0, {"No Curseur", "<Curseur 1>", "Curseur 2"}},
        {Button_Curseur2Click, 0, 1, {"No Curseur", "Curseur 1", "<Curseur 2>"}},
        {Button_NocurseurClick, 0, 0, {"<No Curseur>", "Curseur 1", "Curseur 2"}},
        {Button_Curseur2Click, 0, 1, {"No Curseur", "Curseur 1", "<Curseur 2>"}},
        {Button_Curseur1Click, 1, 0, {"No Curseur", "<Curseur 1>", "Curseur 2"}},
    };
    for (const Case& c : cases) {
        c.Handler(f);
        EXPECT_EQ(f.PlacingCursor1.load(), c.Placing1);
        EXPECT_EQ(f.PlacingCursor2.load(), c.Placing2);
        EXPECT_EQ(Captions(), c.Captions);
    }
}

TEST_F(Cursors, ChoosingACursorSignalsNothingAndKeepsItPlaced) {
    Place(1, 10, 10);
    // The mouse move inside Place has set Redraw; without this reset the check below would fail
    // whatever the button did.
    f.Ev(Redraw).ResetNow();
    Button_Curseur1Click(f);
    EXPECT_FALSE(f.Ev(Redraw).IsSet());
    EXPECT_EQ(f.Cursor1Placed.load(), 1);
}

TEST_F(Cursors, AClickPlacesTheCursorBeingPlacedAtTheLastMousePoint) {
    Button_Curseur1Click(f);
    Im_CurseurMouseMove(f, 120, 40);
    f.Ev(Redraw).ResetNow();
    Im_CurseurClick(f);
    EXPECT_EQ(f.Cursor1X.load(), 120);
    EXPECT_EQ(f.Cursor1Y.load(), 40);
    EXPECT_EQ(f.Cursor1Placed.load(), 1);
    EXPECT_EQ(f.PlacingCursor1.load(), 0);
    EXPECT_EQ(Last(TControl::Button_Curseur1), "Curseur 1");
    EXPECT_EQ(Last(TControl::Button_Nocurseur), "No Curseur");  // kept
    // The move already asked for the redraw, and the click fixes the cursor at that same point.
    EXPECT_FALSE(f.Ev(Redraw).IsSet());
    EXPECT_FALSE(link.Text(TControl::DeltaX).has_value()) << "one cursor alone has no differences";
}

TEST_F(Cursors, DifferencesCountCursorTwoMinusCursorOne) {
    struct Case {
        const char* Name;
        int X1, Y1, X2, Y2, TimeIndex, VoltIndex;
        bool Spectrum;
        const char *DeltaX, *DeltaY;
    };
    // DeltaX keeps its sign, DeltaY is a magnitude: from row 82 up to row 50 is still 5.00 V. Time
    // index 12 gives 20 ms a column, so 50 columns are 1 s; volt index 0 gives 0.1562 V a row, so
    // 32 rows are 4.9984 V. In the spectrum two columns share one line of 1 / (512 * 20 ms) =
    // 0.0977 Hz, so 50 columns are 25 lines, 2.44 Hz, and the voltage text is emptied.
    const Case cases[] = {
        {"50 columns, 32 rows at 1 s and 5 V", 100, 50, 150, 82, 12, 0, false, "1.0E+00 s", "5.00 V"},
        {"cursor 2 to the left and above", 150, 82, 100, 50, 12, 0, false, "-1.0E+00 s", "5.00 V"},
        {"same column", 70, 10, 70, 200, 0, 5, false, "0.0E+00 s", "0.93 V"},
        {"0.15 ms: one column", 0, 0, 1, 0, 0, 0, false, "3.0E-06 s", "0.00 V"},
        // Decimal ties, which the stored doubles put a hair on either side: extended precision
        // decides them as the axis labels are decided.
        {"0.15 ms: 55 columns, 1.65E-04 s", 0, 0, 55, 0, 0, 0, false, "1.7E-04 s", "0.00 V"},
        {"5 V: 75 rows, 11.715 V", 0, 0, 0, 75, 12, 0, false, "0.0E+00 s", "11.72 V"},
        {"spectrum, 50 columns at 1 s", 100, 50, 150, 82, 12, 0, true, "2.4E+00 Hz", ""},
        {"spectrum, leftwards", 150, 50, 100, 82, 12, 0, true, "-2.4E+00 Hz", ""},
        {"spectrum, same column", 70, 0, 70, 9, 3, 0, true, "0.0E+00 Hz", ""},
    };
    for (const Case& c : cases) {
        f.TimeIndex = c.TimeIndex;
        f.VoltIndex = c.VoltIndex;
        f.SpectrumView = c.Spectrum;
        Place(1, c.X1, c.Y1);
        Place(2, c.X2, c.Y2);
        EXPECT_EQ(Last(TControl::DeltaX), c.DeltaX) << c.Name;
        EXPECT_EQ(Last(TControl::DeltaY), c.DeltaY) << c.Name;
        // Leaves no cursor placed, so the next row does not start from this one's positions.
        Button_NocurseurClick(f);
    }
}

TEST_F(Cursors, AtTheRollingCalibresTheTimesAreTheSamplesOwn) {
    // "100 ms" calls for 2 ms a sample; this board answers every 2.4 ms. Cursors 50 columns apart
    // are 50 of its samples apart: 0.12 s, not the calibre's 0.1 s.
    f.TimeIndex = 9;
    f.VoltIndex = 0;
    f.Run.Start(9, 0, true);
    // The second argument is the sample's time in nanoseconds, 2.4 ms apart. 600 samples are more
    // than the 500 columns of the screen.
    for (int i = 0; i < 600; ++i) f.Run.Add(uint8_t(128 + i % 7), 1'000'000'000 + int64_t(i) * 2'400'000);
    Place(1, 100, 50);
    Place(2, 150, 82);
    EXPECT_EQ(Last(TControl::DeltaX), "1.2E-01 s");
    EXPECT_EQ(Last(TControl::DeltaY), "5.00 V");
    Im_CurseurMouseMove(f, 100, 50);
    // Column 100 at 2.4 ms a sample; the calibre's 2 ms would give 0.2.
    EXPECT_NEAR(std::stod(Last(TControl::Edit1)), 0.24, 1e-9);
}

TEST_F(Cursors, AClickWithoutPlacingRecomputesTheDifferencesWithTheCurrentCalibres) {
    Place(1, 100, 50);
    Place(2, 150, 82);
    EXPECT_EQ(Last(TControl::DeltaX), "1.0E+00 s");
    f.TimeIndex = 3;  // 1 ms
    f.VoltIndex = 5;  // 156 mV
    Im_CurseurMouseMove(f, 400, 200);
    // Neither cursor is being placed, so the pointer at (400, 200) is ignored and the stored
    // positions are used again: 50 columns of 20 us are 1 ms, 32 rows of 4.9 mV are 0.157 V.
    Im_CurseurClick(f);
    EXPECT_EQ(Last(TControl::DeltaX), "1.0E-03 s");
    EXPECT_EQ(Last(TControl::DeltaY), "0.16 V");
    EXPECT_EQ(f.Cursor2X.load(), 150);
}

TEST_F(Cursors, MouseMoveShowsTimeOrFrequencyAndVoltageUnderThePointer) {
    struct Case {
        int X, Y, TimeIndex, VoltIndex;
        bool Spectrum;
        const char *Along, *Volts;
    };
    const Case cases[] = {
        {1, 128, 0, 0, false, "3E-6", "0"},
        {100, 0, 0, 0, false, "0.0003", "19.9936"},
        {499, 255, 16, 5, false, "99.8", "-0.6223"},
        {100, 96, 12, 0, true, "4.8828125", "4.9984"},
        {0, 129, 12, 0, true, "0", "-0.1562"},
    };
    for (const Case& c : cases) {
        f.TimeIndex = c.TimeIndex;
        f.VoltIndex = c.VoltIndex;
        f.SpectrumView = c.Spectrum;
        f.Ev(Redraw).ResetNow();
        Im_CurseurMouseMove(f, c.X, c.Y);
        EXPECT_EQ(Last(TControl::Edit1), c.Along) << c.X << "," << c.Y;
        EXPECT_EQ(Last(TControl::Edit2), c.Volts) << c.X << "," << c.Y;
        EXPECT_EQ(f.MouseX.load(), c.X);
        EXPECT_EQ(f.MouseY.load(), c.Y);
        EXPECT_TRUE(f.Ev(Redraw).IsSet());
    }
    EXPECT_FALSE(link.Text(TControl::DeltaX).has_value());
}

TEST_F(Cursors, DifferencesFollowTheMouseWhileTheOtherCursorIsPlaced) {
    Place(1, 100, 50);
    Button_Curseur2Click(f);
    Im_CurseurMouseMove(f, 125, 60);
    // The pointer stands in for cursor 2: 125 - 100 = 25 columns of 20 ms, and 10 rows of 0.1562
    // V.
    EXPECT_EQ(Last(TControl::DeltaX), "5.0E-01 s");
    EXPECT_EQ(Last(TControl::DeltaY), "1.56 V");
    Im_CurseurClick(f);
    Button_Curseur1Click(f);  // cursor 2 placed, cursor 1 follows the mouse
    Im_CurseurMouseMove(f, 150, 60);
    EXPECT_EQ(Last(TControl::DeltaX), "-5.0E-01 s");  // Cursor2X - MouseX
    EXPECT_EQ(Last(TControl::DeltaY), "0.00 V");
    f.SpectrumView = 1;
    Im_CurseurMouseMove(f, 75, 0);
    // 125 - 75 = 50 columns, or 25 spectrum lines.
    EXPECT_EQ(Last(TControl::DeltaX), "2.4E+00 Hz");
    EXPECT_EQ(Last(TControl::DeltaY), "");
}

TEST_F(Cursors, PlacingCursorTwoAloneLeavesTheDifferences) {
    Button_Curseur2Click(f);
    Im_CurseurMouseMove(f, 30, 30);
    Im_CurseurClick(f);
    EXPECT_EQ(f.Cursor2Placed.load(), 1);
    // No value at all, as opposed to an empty text, shows that the handlers did not write the
    // field.
    EXPECT_FALSE(link.Text(TControl::DeltaX).has_value());
    EXPECT_FALSE(link.Text(TControl::DeltaY).has_value());
}

TEST(NoCursor, ClearsEverythingBeforeItAsksForTheRedraw) {
    OrderLink link;
    TInstrument f(link);
    workers::ConstructWithoutWindow(f, false);
    f.Cursor1Placed = 1;
    f.Cursor2Placed = 1;
    f.PlacingCursor1 = 1;
    // Set only after construction, so that the link counts just the calls of the handler under
    // test.
    link.F = &f;
    Button_NocurseurClick(f);
    EXPECT_EQ(f.Cursor1Placed.load(), 0);
    EXPECT_EQ(f.Cursor2Placed.load(), 0);
    EXPECT_EQ(f.PlacingCursor1.load(), 0);
    EXPECT_EQ(link.Text(TControl::DeltaX), "");
    EXPECT_EQ(link.Text(TControl::DeltaY), "");
    EXPECT_TRUE(f.Ev(Redraw).IsSet());
    // A display thread may draw as soon as Redraw is set, so whatever was still unchanged at that
    // moment could show in the picture.
    EXPECT_EQ(link.CallsAfterRedraw, 0);
}

class CrossHairs : public Cursors {
protected:
    CrossHairs() { f.TriggerPosition = 0; }  // trigger line on row 20, out of the way
    // Every pixel of screen row y (columns 43..542) and screen column x (rows 20..275) in
    // the pen's colour.
    void ExpectCrossHair(const platform::Pen& pen, int x, int y) {
        for (int c = 43; c <= 542; ++c) ASSERT_EQ(At(c, y + 20), pen.Rgb()) << "row " << y << " at " << c;
        for (int r = 20; r <= 275; ++r) {
            // The row loop has already checked the crossing point.
            if (r == y + 20) continue;
            ASSERT_EQ(At(x + 43, r), pen.Rgb()) << "column " << x << " at " << r;
        }
        // The column must stop at the last screen row, 255 + 20 = 275.
        EXPECT_NE(At(x + 43, 276), pen.Rgb());
    }
    // Counts over the whole picture, so a stray line anywhere changes the result. This relies on
    // nothing else being drawn in the pen's colour.
    int Count(const platform::Pen& pen) const { return int(Lit(pen.Rgb()).size()); }
};

TEST_F(CrossHairs, ThePointerDrawsTheCursorBeingPlacedOverTheTrace) {
    Button_Curseur1Click(f);
    Im_CurseurMouseMove(f, 200, 129);  // row 149: on top of the flat trace
    Refresh();
    ExpectCrossHair(f.Cursor1Pen, 200, 129);
    // 500 pixels of row and 256 of column, less the crossing point they share.
    EXPECT_EQ(Count(f.Cursor1Pen), 500 + 255);
    EXPECT_EQ(Count(f.Cursor2Pen), 0);
}

TEST_F(CrossHairs, PlacedCursorsStayAndCursorTwoIsDrawnLast) {
    Place(1, 10, 20);
    Place(2, 300, 20);  // same row: cursor 2's line covers cursor 1's
    Im_CurseurMouseMove(f, 450, 250);
    Refresh();
    ExpectCrossHair(f.Cursor2Pen, 300, 20);
    for (int r = 20; r <= 275; ++r) {
        if (r == 40) continue;
        ASSERT_EQ(At(53, r), f.Cursor1Pen.Rgb()) << r;
    }
    // Only the column is left: 256 pixels less the one at row 40, where cursor 2's line crosses
    // it.
    EXPECT_EQ(Count(f.Cursor1Pen), 255);
}

TEST_F(CrossHairs, ACursorBeingPlacedAgainFollowsThePointerOnly) {
    Place(1, 10, 20);
    // Cursor 1 is now both placed and being placed; the pointer has to win over the stored
    // position.
    Button_Curseur1Click(f);
    Im_CurseurMouseMove(f, 250, 100);
    Refresh();
    ExpectCrossHair(f.Cursor1Pen, 250, 100);
    EXPECT_EQ(Count(f.Cursor1Pen), 500 + 255) << "the old position is not drawn";
}

TEST_F(CrossHairs, CursorsAreDrawnInTheSpectrumViewToo) {
    f.SpectrumView = 1;
    Button_Curseur2Click(f);
    Im_CurseurMouseMove(f, 120, 90);
    Refresh();
    ExpectCrossHair(f.Cursor2Pen, 120, 90);
}

TEST_F(CrossHairs, TheViewToggleTakesThePlacedCursorsAwayButKeepsTheDifferences) {
    Place(1, 10, 20);
    Place(2, 60, 52);
    ButtonClick(f);
    Refresh();
    EXPECT_EQ(Count(f.Cursor1Pen), 0);
    EXPECT_EQ(Count(f.Cursor2Pen), 0);
    // The toggle leaves these texts as the second click wrote them, for 50 columns and 32 rows.
    EXPECT_EQ(Last(TControl::DeltaX), "1.0E+00 s");
    EXPECT_EQ(Last(TControl::DeltaY), "5.00 V");
}

TEST_F(CrossHairs, NoCursorTakesThemAwayAtTheRedrawItAsksFor) {
    Place(1, 10, 20);
    // One cursor is placed and the other still follows the pointer, so both ways of being drawn
    // have to end.
    Button_Curseur2Click(f);
    Button_NocurseurClick(f);
    Refresh();
    EXPECT_EQ(Count(f.Cursor1Pen), 0);
    EXPECT_EQ(Count(f.Cursor2Pen), 0);
}

}  // namespace
