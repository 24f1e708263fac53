/*
 * Checks the calibre tables against their own labels and against expected values, then the state
 * of an instrument built without a window. The time tests tie HalfPixelPeriod to the text of the
 * item and to the letter, argument and block length; the volt test compares letters and scales row
 * by row. The tables are indexed in parallel with their item texts, so a reordering of one alone
 * fails here.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "instrument/instrument.h"
#include "tests/support/fake_window.h"
#include "workers/workers.h"

namespace {

// "0.15 ms" -> 0.00015, "1s" -> 1, "156 mV" -> 0.156
double ParseItem(const std::string& item) {
    // stod reports in `used` where the number ended; the rest, less one optional space, is the
    // unit. A unit other than "ms" or "mV" leaves the value unscaled.
    size_t used = 0;
    const double value = std::stod(item, &used);
    std::string unit = item.substr(used);
    if (!unit.empty() && unit[0] == ' ') unit.erase(0, 1);
    if (unit == "ms" || unit == "mV") return value / 1000.0;
    return value;
}

}  // namespace

TEST(TimeCalibres, OneDivisionLastsWhatTheItemSays) {
    for (int i = 0; i < kTimeCalibreCount; ++i) {
        SCOPED_TRACE(kTimeCalibreItems[i]);
        // A division is 100 half-pixel periods, or 50 samples at two half periods a sample. Entry
        // 0: 100 x 1.5 us = 0.15 ms. The tolerance below is relative, because the calibres span
        // several orders of magnitude.
        const double perDivision = 100 * kTimeCalibres[i].HalfPixelPeriod;
        EXPECT_NEAR(perDivision, ParseItem(kTimeCalibreItems[i]), 1e-12 * ParseItem(kTimeCalibreItems[i]));
    }
}

TEST(TimeCalibres, SamplePeriodFollowsTheArgumentWithinEachFamily) {
    for (const TTimeCalibre& c : kTimeCalibres) {
        const double between = 2 * c.HalfPixelPeriod;
        switch (c.Letter) {
            case 'v':
                // The argument counts from zero: 0 would give 5 us between samples, 9 would give
                // 50 us. Letter 'l' follows the same rule in steps of 1 ms, with blocks of one
                // sample.
                EXPECT_NEAR(between, (c.Argument + 1) * 5e-6, 1e-15);
                EXPECT_EQ(c.BlockLength, 1024);
                break;
            case 'l':
                EXPECT_NEAR(between, (c.Argument + 1) * 1e-3, 1e-12);
                EXPECT_EQ(c.BlockLength, 1);
                break;
            case 'm':
            case 'f':
                EXPECT_EQ(c.Argument, -1);
                EXPECT_EQ(c.BlockLength, 1024);
                break;
            default:
                ADD_FAILURE() << "unknown letter " << c.Letter;
        }
    }
    EXPECT_EQ(kTimeCalibres[0].HalfPixelPeriod, 0.0000015);
    EXPECT_EQ(kTimeCalibres[12].HalfPixelPeriod, 0.01);
    EXPECT_STREQ(kTimeCalibreItems[12], "1s");
}

TEST(VoltCalibres, LettersAndScalesAreTheBoardsOwn) {
    struct Row {
        char letter;
        double voltsPerCount;
        double division;
    } rows[] = {{'c', 0.1562, 4.9984}, {'B', 0.0781, 2.4992}, {'a', 0.039, 1.248},
                {'D', 0.0195, 0.624},  {'g', 0.0097, 0.3104}, {'H', 0.0049, 0.1568}};
    for (int i = 0; i < kVoltCalibreCount; ++i) {
        SCOPED_TRACE(kVoltCalibreItems[i]);
        EXPECT_EQ(kVoltCalibres[i].Letter, rows[i].letter);
        EXPECT_EQ(kVoltCalibres[i].VoltsPerCount, rows[i].voltsPerCount);
        // A division is 32 counts, so the real scale is slightly off the round label: 32 x 0.1562
        // = 4.9984 V.
        EXPECT_NEAR(32 * kVoltCalibres[i].VoltsPerCount, rows[i].division, 1e-12);
    }
}

TEST(InstrumentState, StartsAsTheWindowFirstShowsIt) {
    FakeWindowLink link;
    TInstrument f(link);
    workers::ConstructWithoutWindow(f, false);
    EXPECT_EQ(f.TimeIndex.load(), 12);
    EXPECT_EQ(f.VoltIndex.load(), 0);
    EXPECT_EQ(f.Running.load(), 0);
    EXPECT_EQ(f.Connected.load(), 0);
    EXPECT_EQ(f.TriggerArmed.load(), 0);
    for (int k = 1; k <= kScreenSamples; ++k) ASSERT_EQ(f.ScreenSample(k), 127) << "position " << k;
    EXPECT_EQ(f.TimeCalibres[16].Argument, 199);
    EXPECT_EQ(f.VoltCalibres[5].Letter, 'H');
    for (int i = 0; i < kEventCount; ++i) {
        ASSERT_TRUE(f.Events[i]);
        EXPECT_FALSE(f.Events[i]->IsSet()) << "slot " << i;
        // Slots below 17 reset themselves when a wait takes them; from 17 on they stay set until
        // reset by code.
        EXPECT_EQ(f.Events[i]->IsManualReset(), i >= 17) << "slot " << i;
    }
    EXPECT_EQ(f.TriggerPen.Style, platform::PenStyle::DashDotDot);
    EXPECT_EQ(f.TracePen.Rgb(), 0xFF0080FFu);
    EXPECT_EQ(f.GridPen.Rgb(), 0xFFE6E6E6u);
    EXPECT_EQ(f.Cursor1Pen.Rgb(), 0xFF40FFFBu);
    EXPECT_EQ(f.Cursor2Pen.Rgb(), 0xFFFFAA46u);
    EXPECT_EQ(f.TriggerPen.Rgb(), 0xFF46FA46u);
}
