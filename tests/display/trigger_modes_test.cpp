// The trigger modes as the control thread and the screen live them: which blocks go on the screen,
// the single shot that freezes, the counts, the state text, and the settings' entry points.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "acquisition/controller.h"
#include "display/frame_snapshot.h"
#include "display/trigger_options.h"
#include "display/trigger_state.h"
#include "instrument/block_record.h"
#include "platform/monotonic_clock.h"
#include "platform/surface.h"
#include "tests/display/display_fixture.h"

namespace {

using display::TriggerMode;
using display::TriggerSlope;

constexpr int64_t kSecond = 1'000'000'000;

// A flat frame at 60 with a pulse of 20 samples from `at` on (none when at < 0): one sample at 130,
// within the band about the start level 129, then 200. A rising crossing at `at`, and no falling
// one: the way down skips the band.
std::vector<int> Pulse(int at) {
    std::vector<int> v(kScreenSamples, 60);
    if (at < 0) return v;
    v[size_t(at)] = 130;
    for (int i = at + 1; i < at + 20; ++i) v[size_t(i)] = 200;
    return v;
}

class TriggerModes : public DisplayTest {
protected:
    // A block as the control thread copies it, arrived at `arrivalNs`.
    void Arrive(const std::vector<int>& v, int64_t arrivalNs = 0) {
        for (int i = 0; i < kScreenSamples; ++i) f.RxBuffer[size_t(i) + 1] = uint8_t(v[size_t(i)]);
        f.RxArrivalNs = arrivalNs;
        acquisition::CopyBlock(f, 0, kScreenSamples);
    }
    std::vector<int> Screen() {
        std::vector<int> v(kScreenSamples);
        for (int i = 0; i < kScreenSamples; ++i) v[size_t(i)] = f.ScreenSample(i + 1);
        return v;
    }
};

TEST_F(TriggerModes, EachModeChoosesWhichBlocksReachTheScreen) {
    struct Case {
        TriggerMode Mode;
        std::vector<int> ScreenAfter;  // the pulse's place on screen after each block, -1: none
        bool Frozen;
    };
    // Blocks: a pulse at 300, none, a pulse at 100, none.
    const std::vector<int> blocks = {300, -1, 100, -1};
    const Case cases[] = {
        {TriggerMode::Auto, {300, -1, 100, -1}, false},
        {TriggerMode::Normal, {300, 300, 100, 100}, false},
        {TriggerMode::Unique, {300, 300, 300, 300}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Mode));
        display::SetTriggerMode(f, TriggerMode::Auto);
        f.Running = 1;
        Arrive(Pulse(-1));  // what the screen had before
        display::SetTriggerMode(f, c.Mode);
        const uint64_t published = f.Blocks->Published();
        for (size_t k = 0; k < blocks.size(); ++k) {
            // Unique has frozen after its shot: a frozen acquisition copies nothing more.
            if (f.Running.load() == 0) break;
            Arrive(Pulse(blocks[k]), int64_t(k + 1) * kSecond);
            EXPECT_EQ(Screen(), Pulse(c.ScreenAfter[k])) << "after block " << k;
        }
        EXPECT_EQ(f.Running.load() == 0, c.Frozen);
        // Every block went to the stream all the same.
        EXPECT_EQ(f.Blocks->Published() - published, c.Frozen ? 1u : blocks.size());
    }
    EXPECT_EQ(Last(TControl::FrezBtn), "Oscille :)");
}

TEST_F(TriggerModes, TheSingleShotReArmsWhenTheAcquisitionResumes) {
    display::SetTriggerMode(f, TriggerMode::Unique);
    EXPECT_EQ(display::TriggerStateText(f, 0), "ATTENTE");
    f.Running = 1;
    Arrive(Pulse(200), 5 * kSecond);
    EXPECT_EQ(f.Running.load(), 0);
    EXPECT_EQ(display::TriggerStateText(f, 17 * kSecond + kSecond / 2), "DÉCL. il y a 12 s");
    // Resumed: the next block, crossing or not, re-arms; one without a crossing leaves it waiting
    // and the screen as it was.
    f.Running = 1;
    Arrive(Pulse(-1), 20 * kSecond);
    EXPECT_EQ(display::TriggerStateText(f, 21 * kSecond), "ATTENTE");
    EXPECT_EQ(Screen(), Pulse(200));
    EXPECT_EQ(f.Running.load(), 1);
    Arrive(Pulse(50), 22 * kSecond);
    EXPECT_EQ(Screen(), Pulse(50));
    EXPECT_EQ(f.Running.load(), 0);
}

TEST_F(TriggerModes, CountsSinceTheModeWasChosenOrReset) {
    display::SetTriggerMode(f, TriggerMode::Normal);
    f.TriggerCountSinceNs = 100 * kSecond;
    // Crossings at 100 in blocks 0, 3, 6 and 9; in block 5 one at 800, which no screen position can
    // draw: an event all the same, that Normal leaves off the screen.
    for (int k = 0; k < 10; ++k) {
        Arrive(Pulse(k % 3 == 0 ? 100 : k == 5 ? 800 : -1), (100 + k) * kSecond);
        if (k == 5) {
            EXPECT_EQ(Screen(), Pulse(100));
        }
    }
    EXPECT_EQ(display::TriggerCountText(f, 110 * kSecond), "Déclenchements : 5 sur 10 blocs (0.50 par seconde)");
    display::ResetTriggerCounts(f);
    EXPECT_EQ(f.TriggerHits.load(), 0u);
    EXPECT_EQ(f.TriggerBlocks.load(), 0u);
    // Auto counts too, and draws no state.
    display::SetTriggerMode(f, TriggerMode::Auto);
    Arrive(Pulse(100), 200 * kSecond);
    EXPECT_EQ(f.TriggerHits.load(), 1u);
    EXPECT_EQ(display::TriggerStateText(f, 201 * kSecond), "");
    // A block of the rolling calibres (one sample) is always copied, and counted: each request is
    // a block there.
    f.RxBuffer[1] = 7;
    acquisition::CopyBlock(f, 0, 1);
    EXPECT_EQ(f.TriggerBlocks.load(), 2u);
    EXPECT_EQ(f.ScreenSample(1), 7);
}

// Dark pixels in the screen's top-right corner, where the state text goes.
int DarkInCorner(const QImage& picture) {
    int dark = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 300; x < kScreenWidth; ++x) dark += qGray(picture.pixel(x, y)) < 128;
    return dark;
}

TEST_F(TriggerModes, NormalKeepsTheTriggeredPictureAndSaysSo) {
    display::SetTriggerMode(f, TriggerMode::Normal);
    f.Running = 1;
    Arrive(Pulse(300), platform::MonotonicNs());
    Refresh();
    const QImage held = Picture().copy();
    Arrive(Pulse(-1), platform::MonotonicNs());
    Refresh();
    // Below the corner's text (whose seconds may have moved on), the same picture.
    const QRect below(0, 16, kScreenWidth, kPictureHeight - 16);
    EXPECT_TRUE(SamePicture(Picture().copy(below), held.copy(below)));
    const int withText = DarkInCorner(Picture());
    display::SetTriggerMode(f, TriggerMode::Auto);
    Refresh();
    EXPECT_GT(withText, DarkInCorner(Picture()) + 10);
}

TEST_F(TriggerModes, TheScreenPlacesTheCrossingAtTheChosenColumnOnTheChosenSlope) {
    SetFrame(Pulse(400));
    struct Case {
        TriggerSlope Slope;
        int Column, First;
    };
    // The falling edge: sample 419 is 200 and 420 is 60, a step over the band on the way down: the
    // falling crossing is 420, the first sample past it.
    const Case cases[] = {
        {TriggerSlope::Rising, 0, 400},   {TriggerSlope::Rising, 250, 150},   {TriggerSlope::Rising, 450, 0},
        {TriggerSlope::Falling, 0, 420},  {TriggerSlope::Falling, 250, 170},
    };
    for (const Case& c : cases) {
        display::SetTriggerSlope(f, c.Slope);
        display::SetTriggerColumn(f, c.Column);
        Refresh();
        platform::Surface surface(f.Screen->Back(), kScreenLeft, kScreenTop);
        f.hScreenDC = &surface;
        DrawTrace(f, c.First, f.TriggerPosition.load());
        f.hScreenDC = nullptr;
        EXPECT_TRUE(SamePicture(Picture(), f.Screen->Back())) << int(c.Slope) << " column " << c.Column;
        EXPECT_EQ(display::TakeSnapshot(f)->First, c.First);
    }
}

TEST(TriggerOptions, TheCommandLineValuesBecomeTheInstrumentsSettings) {
    struct Case {
        const char* Name;
        const char* Value;
        bool Ok;
    };
    const Case cases[] = {
        {"--trigger-mode", "auto", true},         {"--trigger-mode", "normal", true},
        {"--trigger-mode", "unique", true},       {"--trigger-mode", "Normal", false},
        {"--trigger-slope", "montant", true},     {"--trigger-slope", "descendant", true},
        {"--trigger-slope", "rising", false},     {"--trigger-position", "0", true},
        {"--trigger-position", "50 %", true},     {"--trigger-position", "90", true},
        {"--trigger-position", "91", false},      {"--trigger-position", "-5", false},
        {"--trigger-level", "0.5", true},         {"--trigger-level", "-1,2 V", true},
        {"--trigger-level", "300 mV", true},      {"--trigger-level", "inf", false},
        {"--trigger-level", "abc", false},
    };
    for (const Case& c : cases) {
        display::TriggerChoice choice;
        std::string error;
        EXPECT_EQ(display::TakeTriggerOption(c.Name, c.Value, choice, error), c.Ok) << c.Name << " " << c.Value;
        EXPECT_EQ(error.empty(), c.Ok) << c.Name << " " << c.Value;
        if (!c.Ok) {
            EXPECT_NE(error.find(c.Name), std::string::npos) << error;
        }
    }
    display::TriggerChoice choice;
    std::string error;
    EXPECT_FALSE(display::TakeTriggerOption("--trigger", "0.5", choice, error));
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(display::TriggerColumnOfText("10"), 50);
    EXPECT_EQ(display::TriggerColumnOfText("50%"), 250);
}

TEST_F(TriggerModes, TheCommandLineGoesThroughTheMenusEntryPoints) {
    display::TriggerChoice choice;
    std::string error;
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"--trigger-mode", "unique"}, {"--trigger-slope", "descendant"}, {"--trigger-position", "90"},
             {"--trigger-level", "1 V"}})
        ASSERT_TRUE(display::TakeTriggerOption(name, value, choice, error)) << error;
    f.VoltIndex = 0;  // "5 V": 0.1562 V a count, 1 V is 6.4 counts above 128: count 134, bar 122
    ASSERT_TRUE(display::ApplyTriggerChoice(f, choice, error)) << error;
    EXPECT_EQ(display::CurrentTriggerMode(f), TriggerMode::Unique);
    const display::TriggerSettings s = display::CurrentTrigger(f);
    EXPECT_EQ(s.Slope, TriggerSlope::Falling);
    EXPECT_EQ(s.Column, 450);
    EXPECT_EQ(f.TriggerPosition.load(), 122);
    EXPECT_EQ(s.Level, 134);
    // Beyond the bar's reach at this calibre.
    display::TriggerChoice far;
    ASSERT_TRUE(display::TakeTriggerOption("--trigger-level", "30", far, error));
    EXPECT_FALSE(display::ApplyTriggerChoice(f, far, error));
    EXPECT_NE(error.find("de -19.84 V à 19.84 V"), std::string::npos) << error;
}

TEST(TriggerOptions, TheHeadlessPiecesSayWhatTriggeredAndWhatDidNot) {
    TBlockRecord b;
    b.Length = kBlockRecordSamples;
    const std::vector<int> v = Pulse(321);
    for (int i = 0; i < kBlockRecordSamples; ++i) b.Samples[i] = uint8_t(v[size_t(i)]);
    const auto p = display::BlockTrigger(b, {129, 5, TriggerSlope::Rising, 0});
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->Sample, 321);
    EXPECT_EQ(display::TriggerLine(42, p->Sample), "# déclenchement : bloc 42, échantillon 321");
    // Its way down steps over the band 20 samples on.
    const auto down = display::BlockTrigger(b, {129, 5, TriggerSlope::Falling, 0});
    ASSERT_TRUE(down.has_value());
    EXPECT_EQ(down->Sample, 341);
    // A step up that stays up has no falling crossing.
    for (int i = 341; i < kBlockRecordSamples; ++i) b.Samples[i] = 200;
    EXPECT_FALSE(display::BlockTrigger(b, {129, 5, TriggerSlope::Falling, 0}).has_value());
    b.Length = 1;  // a sample of the rolling calibres
    EXPECT_FALSE(display::BlockTrigger(b, {129, 5, TriggerSlope::Rising, 0}).has_value());
    EXPECT_EQ(display::NoTriggerText(10, 113), "aucun déclenchement en 10 s (113 blocs)");
}

}  // namespace
