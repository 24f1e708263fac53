/*
 * Checks the spectrum view from the numbers up to the screen. A plain reference transform supplies
 * the expected doubles, and the output of ComputeFFT has to equal them byte for byte. Generated
 * tones with known bins and amplitudes feed both the numeric tests and the picture tests, which
 * load a frame, call Refresh and measure bars or compare whole images. Pixels and readout texts
 * carry over from one Refresh to the next, so the order of calls within a test is part of what it
 * checks. The button test runs without a window and reads what was sent over the link.
 */
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "display/fft.h"
#include "display/spectrum.h"
#include "display/view_toggle.h"
#include "tests/display/display_fixture.h"
#include "workers/workers.h"

namespace {

// The transform step by step as the instrument defines it: recursive even/odd reordering,
// a running twiddle product restarted for every group, cosine and sine once per span.
struct Cx {
    // Must stay two doubles, real part first, with nothing between them: the bit tests compare an
    // array of these directly with the interleaved output of ComputeFFT.
    double Re, Im;
};
// The rounding of these products and sums is part of the expected result. An algebraically equal
// form could change the last bit and fail the bitwise tests.
Cx Mul(Cx a, Cx b) { return {a.Re * b.Re - a.Im * b.Im, a.Re * b.Im + a.Im * b.Re}; }

// Puts the even positions of the range before the odd ones, then does the same within each half.
// The count must be a power of two, at least 1, so that halving ends exactly at 1.
void ReferenceReorder(std::vector<int>& v, int from, int count) {
    if (count == 1) return;
    std::vector<int> scratch;
    for (int i = 0; i < count; i += 2) scratch.push_back(v[from + i]);
    for (int i = 1; i < count; i += 2) scratch.push_back(v[from + i]);
    for (int i = 0; i < count; ++i) v[from + i] = scratch[i];
    ReferenceReorder(v, from, count / 2);
    ReferenceReorder(v, from + count / 2, count / 2);
}

std::vector<Cx> ReferenceFFT(const std::vector<double>& samples, int n) {
    std::vector<int> index(n);
    for (int i = 0; i < n; ++i) index[i] = i;
    ReferenceReorder(index, 0, n);
    std::vector<Cx> out(n);
    // Scattering through the index gives the same order as gathering would, because this
    // permutation is its own inverse.
    for (int i = 0; i < n; ++i) out[index[i]] = {samples[i], 0};
    for (int c = 2; c <= n; c *= 2) {
        const double d = 6.283185307179586 / c;
        const Cx r{std::cos(d), std::sin(d)};
        for (int g = 0; g < n; g += c) {
            // The twiddle restarts at 1 for each group, so rounding errors build up only within a
            // group, and identically in each one. Calling cos and sin for every j would be more
            // accurate but would give different bits.
            Cx w{1, 0};
            for (int j = 0; j < c / 2; ++j) {
                const Cx b = out[g + j + c / 2];
                const Cx t = Mul(w, b);
                // Both inputs of the butterfly are copied out before either slot is overwritten.
                const Cx u = out[g + j];
                out[g + j] = {u.Re + t.Re, u.Im + t.Im};
                out[g + j + c / 2] = {u.Re - t.Re, u.Im - t.Im};
                w = Mul(w, r);
            }
        }
    }
    for (int k = 0; k < n; ++k) {
        // Bin 0 is divided by n and becomes the mean; the others are divided by n / 2, so a tone
        // of amplitude A reads A rather than A / 2. With n = 512, a cosine of 20.1 sums to 20.1 *
        // 256 in its bin.
        const double by = k == 0 ? n : n / 2;
        out[k] = {out[k].Re / by, out[k].Im / by};
    }
    return out;
}

// A tone making `bin` whole turns in n samples, centred on 128, so its energy falls in that bin
// and its mirror n - bin, and bin 0 reads 128.
std::vector<double> Tone(int bin, double amplitude, bool sine, int n = 512) {
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i) {
        const double phase = 2 * M_PI * bin * i / n;
        v[i] = 128 + amplitude * (sine ? std::sin(phase) : std::cos(phase));
    }
    return v;
}

std::vector<double> Computed(const std::vector<double>& samples, int n) {
    // Filled with -1 beforehand, so that a slot the transform leaves unwritten does not pass for a
    // zero.
    std::vector<double> out(2 * n, -1.0);
    ComputeFFT(samples.data(), n, out.data());
    return out;
}

TEST(BitReverseOrder, ReordersEvenPositionsBeforeOddOnesAtEveryLevel) {
    int eight[] = {0, 1, 2, 3, 4, 5, 6, 7};
    BitReverseOrder(eight, 8);
    EXPECT_EQ(std::vector<int>(eight, eight + 8), (std::vector<int>{0, 4, 2, 6, 1, 5, 3, 7}));

    int one[] = {42};
    BitReverseOrder(one, 1);
    EXPECT_EQ(one[0], 42);

    std::vector<int> v(512);
    for (int i = 0; i < 512; ++i) v[i] = i;
    BitReverseOrder(v.data(), 512);
    // Nine bits are reversed for 512 entries: 1 is 000000001 and becomes 100000000, which is 256;
    // 3 becomes 110000000, which is 384.
    EXPECT_EQ(v[1], 256);
    EXPECT_EQ(v[2], 128);
    EXPECT_EQ(v[3], 384);
    BitReverseOrder(v.data(), 512);  // its own inverse
    for (int i = 0; i < 512; ++i) ASSERT_EQ(v[i], i);

    int letters[] = {10, 11, 12, 13};  // reorders values, whatever they are
    BitReverseOrder(letters, 4);
    EXPECT_EQ(std::vector<int>(letters, letters + 4), (std::vector<int>{10, 12, 11, 13}));
}

// Every double of the result, bit for bit, as the step-by-step transform gives it, with and
// without the wide vector version.
class ComputeFFTBits : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { display::AllowAvxTransform(GetParam()); }
    // Allows the vector version again whichever parameter ran, so the setting does not leak into
    // the tests that follow.
    void TearDown() override { display::AllowAvxTransform(true); }
};
INSTANTIATE_TEST_SUITE_P(Avx, ComputeFFTBits, ::testing::Bool());

TEST_P(ComputeFFTBits, MatchesTheDefinedAlgorithmBitForBit) {
    // A fixed seed gives the same frames on each run, so a mismatch can be reproduced.
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::vector<double>> inputs{Tone(10, 20.1, false), Tone(10, 20.1, true), Tone(100, 43, false),
                                            Tone(252, 60, true), std::vector<double>(512, 127.0)};
    for (int k = 0; k < 4; ++k) {
        std::vector<double> r(512);
        for (double& x : r) x = byte(gen);
        inputs.push_back(r);
    }
    std::vector<double> wide(4096);  // beyond the sizes kept in tables, and negative values
    for (double& x : wide) x = byte(gen) - 128.5;
    for (const auto& in : inputs) {
        const auto expected = ReferenceFFT(in, 512);
        const auto got = Computed(in, 512);
        // Comparing bytes is stricter than comparing values: it also tells -0.0 from 0.0.
        ASSERT_EQ(std::memcmp(got.data(), expected.data(), sizeof(double) * 1024), 0);
    }
    // 512 is left out because the loop above covers it. Each size reads only the first n values of
    // the wide input.
    for (int n : {1, 2, 4, 8, 16, 32, 64, 128, 256, 1024, 2048, 4096}) {
        const auto expected = ReferenceFFT(wide, n);
        const auto got = Computed(wide, n);
        ASSERT_EQ(std::memcmp(got.data(), expected.data(), sizeof(double) * 2 * n), 0) << "n = " << n;
    }
}

TEST(ComputeFFT, ConstantFrameGivesItsValueAtBinZeroAndExactZerosElsewhere) {
    const auto out = Computed(std::vector<double>(512, 127.0), 512);
    EXPECT_EQ(out[0], 127.0);
    EXPECT_EQ(out[1], 0.0);
    // Exact zeros are possible because equal inputs cancel without rounding: the first pass yields
    // 254 and 0 for each pair, and later passes only add or subtract equal sums.
    for (int i = 2; i < 1024; ++i) ASSERT_EQ(out[i], 0.0) << i;
}

TEST(ComputeFFT, PositiveExponentAndOneSidedAmplitudes) {
    const auto cosine = Computed(Tone(10, 20.1, false), 512);
    EXPECT_NEAR(cosine[0], 128.0, 1e-9);
    EXPECT_NEAR(cosine[20], 20.1, 1e-9);  // real part of bin 10
    EXPECT_NEAR(cosine[21], 0.0, 1e-9);
    EXPECT_NEAR(cosine[2 * 502], 20.1, 1e-9);  // the mirror bin 502, scaled alike
    const auto sine = Computed(Tone(10, 20.1, true), 512);
    EXPECT_NEAR(sine[20], 0.0, 1e-9);
    EXPECT_NEAR(sine[21], 20.1, 1e-9);  // +A for a sine: the exponent is positive
    // Real input makes the mirror bin the complex conjugate, so its imaginary part changes sign
    // while its real part does not.
    EXPECT_NEAR(sine[2 * 502 + 1], -20.1, 1e-9);
    const auto pair = Computed({3.0, 1.0}, 2);
    EXPECT_EQ(pair, (std::vector<double>{2.0, 0.0, 2.0, 0.0}));  // mean, then (3 - 1) / 1
}

class SpectrumView : public DisplayTest {
protected:
    SpectrumView() { f.SpectrumView = 1; }
    // Takes at least 512 values, each rounding to 0..255 since it is stored as a byte. Samples
    // from index 512 on are all set to `rest`.
    void SetSamples(const std::vector<double>& first512, int rest = 0) {
        for (int i = 0; i < kScreenSamples; ++i)
            f.ScreenSample(i + 1) = uint8_t(i < 512 ? std::lround(first512[i]) : rest);
    }
    // Trace-coloured pixels of a column, all of which must stand on row 275 upwards.
    int BarHeight(int x) const {
        int h = 0;
        while (h < 256 && At(x, 275 - h) == f.TracePen.Rgb()) ++h;
        // Scans the rows above the bar up to row 20, so a detached or floating piece is reported.
        // At the full height of 256 there is nothing left to scan.
        for (int y = 20; y <= 276 - h - 1; ++y)
            if (At(x, y) == f.TracePen.Rgb()) ADD_FAILURE() << "bar at " << x << " does not stand on row 275";
        return h;
    }
    std::vector<int> Bars() const {
        std::vector<int> bars;
        for (int x = 43; x <= 542; ++x) bars.push_back(BarHeight(x));
        return bars;
    }
};

// The empty spectrum screen, covering columns 43 to 542 and rows 20 to 275; tests add their bars
// on top of it.
Expected SpectrumGrid(const TInstrument& f) {
    Expected e;
    for (int y = 52; y <= 244; y += 32) e.Row(y, 43, 542, f.GridPen.Rgb());
    for (int x = 43; x <= 493; x += 50) e.Column(x, 20, 275, f.GridPen.Rgb());
    return e;
}

TEST_F(SpectrumView, InitialBufferDrawsOneFullBarOverTheGrid) {
    Refresh();  // every sample 127
    Expected e = SpectrumGrid(f);
    e.Column(43, 21, 275, f.TracePen.Rgb());  // 6 * 127 clipped to 255
    e.Row(276, 43, 542, platform::kWhite);          // carried over from the initial picture
    EXPECT_TRUE(SamePicture(Picture(), e.Image()));
}

TEST_F(SpectrumView, AllZerosDrawTheGridAlone) {
    SetFlatFrame(0);
    Refresh();
    EXPECT_TRUE(SamePicture(Picture(), SpectrumGrid(f).Image()));
}

TEST_F(SpectrumView, BarsShowRealAndImaginaryPartsSixPixelsPerCount) {
    struct Case {
        const char* Name;
        std::vector<double> Samples;
        std::vector<std::pair<int, int>> Heights;  // column, height; every other column empty
    };
    // Columns alternate real and imaginary parts, so bin k starts at 43 + 2k: bin 10 is at 63 and
    // 64, while bin 252 would be at 547, past the last column 542. Heights are six times the
    // value: about 20.1 gives 120, and 60 gives 360, cut to 255, where a byte would wrap to 104.
    // The tones' mean of 128 fills column 43.
    const Case cases[] = {
        {"cosine of 20.1 at bin 10", Tone(10, 20.1, false), {{43, 255}, {63, 120}}},
        {"sine of 20.1 at bin 10", Tone(10, 20.1, true), {{43, 255}, {64, 120}}},
        // at bin 128 the tones are whole numbers, so no rounding noise
        {"amplitude 43 clips", Tone(128, 43, false), {{43, 255}, {299, 255}}},
        {"amplitude 60 clips, never wraps", Tone(128, 60, true), {{43, 255}, {300, 255}}},
        {"bin 252 lies beyond the screen", Tone(252, 60, false), {{43, 255}}},
        {"mean of 10 counts", std::vector<double>(512, 10.0), {{43, 60}}},
    };
    for (const Case& c : cases) {
        SetSamples(c.Samples);
        Refresh();
        std::vector<int> expected(500, 0);
        for (auto [x, h] : c.Heights) expected[x - 43] = h;
        EXPECT_EQ(Bars(), expected) << c.Name;
    }
}

TEST_F(SpectrumView, TheSecondHalfOfTheFrameDoesNotChangeThePicture) {
    SetSamples(Tone(20, 30, false), 0);
    Refresh();
    // A deep copy, so the second Refresh cannot alter the picture kept for comparison.
    const QImage first = Picture().copy();
    SetSamples(Tone(20, 30, false), 255);
    Refresh();
    EXPECT_TRUE(SamePicture(Picture(), first));
}

TEST_F(SpectrumView, RowBelowTheScreenKeepsWhatTheLastPictureShowed) {
    f.SpectrumView = 0;
    SetFlatFrame(0);  // the time view draws the trace on row 276
    Refresh();
    f.SpectrumView = 1;
    // This frame's only bar stands on row 275, so nothing in the spectrum picture itself draws on
    // row 276.
    SetFlatFrame(127);
    Refresh();
    for (int x = 43; x <= 541; ++x) ASSERT_EQ(At(x, 276), f.TracePen.Rgb()) << x;
    // The time view's trace ends at column 541, so the last column still shows the white from
    // before it.
    EXPECT_EQ(At(542, 276), platform::kWhite);
    Refresh();  // and again from the spectrum picture itself
    for (int x = 43; x <= 541; ++x) ASSERT_EQ(At(x, 276), f.TracePen.Rgb()) << x;
}

TEST_F(SpectrumView, ReadoutsAreBlankedOnceOnTheWayInAndWrittenAgainOnTheWayOut) {
    f.SpectrumView = 0;
    Refresh();
    f.SpectrumView = 1;
    Refresh();
    // Repeated redraws within the spectrum view must send no further blanks; only the change of
    // view does.
    Refresh();
    Refresh();
    for (TControl c : {TControl::Edit_periode, TControl::EditMin, TControl::EditMax})
        EXPECT_EQ(link.Texts(c).size(), 2u) << "one time-view text, one blank";
    EXPECT_EQ(link.Texts(TControl::Edit_periode), (std::vector<std::string>{"--- s", ""}));
    EXPECT_EQ(link.Texts(TControl::EditMin), (std::vector<std::string>{"-0.16 V", ""}));
    f.SpectrumView = 0;
    Refresh();
    EXPECT_EQ(link.Texts(TControl::EditMax), (std::vector<std::string>{"-0.16 V", "", "-0.16 V"}));
}

TEST_F(SpectrumView, AFirstRedrawInTheSpectrumViewBlanksTheReadouts) {
    // No time view has been drawn before this, so the blank cannot depend on an earlier readout
    // text.
    Refresh();
    EXPECT_EQ(link.Texts(TControl::Edit_periode), (std::vector<std::string>{""}));
    EXPECT_EQ(link.Texts(TControl::EditMax), (std::vector<std::string>{""}));
}

TEST(ButtonClick, SwitchesViewCaptionsAndTriggerButtonThenAsksForARedraw) {
    OrderLink link;
    TInstrument f(link);
    workers::ConstructWithoutWindow(f, false);
    // The link has to exist before the instrument built on it, so it can only be pointed back at
    // the instrument here.
    link.F = &f;
    f.Cursor1Placed = 1;
    f.Cursor2Placed = 1;
    f.PlacingCursor2 = 1;
    f.TriggerArmed = 1;
    f.Running = 1;
    // Neither value can come from a byte sample, so any recalculation of the measurements during
    // the click would show.
    f.MinSample = -5;
    f.MaxSample = 500;

    ButtonClick(f);
    EXPECT_EQ(f.SpectrumView.load(), 1);
    EXPECT_EQ(link.Text(TControl::Button), "Courbe");
    EXPECT_EQ(link.Enabled(TControl::ButtonTrig), false);
    EXPECT_EQ(f.Cursor1Placed.load(), 0);
    EXPECT_EQ(f.Cursor2Placed.load(), 0);
    EXPECT_TRUE(f.Ev(Redraw).IsSet());
    EXPECT_EQ(link.CallsAfterRedraw, 0) << "the redraw was asked for before the view was set up";

    // Cleared so that the second click has to raise the event itself; otherwise the check below
    // would pass on the first click's signal.
    f.Ev(Redraw).ResetNow();
    f.Cursor1Placed = 1;
    ButtonClick(f);
    EXPECT_EQ(f.SpectrumView.load(), 0);
    EXPECT_EQ(link.Text(TControl::Button), "FFT");
    EXPECT_EQ(link.Enabled(TControl::ButtonTrig), true);
    EXPECT_EQ(f.Cursor1Placed.load(), 0);
    EXPECT_TRUE(f.Ev(Redraw).IsSet());
    EXPECT_EQ(link.CallsAfterRedraw, 0);

    // The window thread leaves the readouts, the measurements and everything else alone.
    for (TControl c : {TControl::Edit_periode, TControl::EditMin, TControl::EditMax, TControl::DeltaX,
                       TControl::DeltaY, TControl::Edit1, TControl::Edit2})
        EXPECT_FALSE(link.Text(c).has_value());
    EXPECT_EQ(f.MinSample, -5.0);
    EXPECT_EQ(f.MaxSample, 500.0);
    EXPECT_EQ(f.PlacingCursor2.load(), 1);
    EXPECT_EQ(f.TriggerArmed.load(), 1);
    EXPECT_EQ(f.Running.load(), 1);
}

}  // namespace
