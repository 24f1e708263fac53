// Persistence: the recent frames' traces kept behind the live one, on exactly the pixels each was
// drawn on, graded by age (a duration) or by how often lit (for ever); started again by a calibre
// change; and the screen exactly as before without it.
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "display/comparison.h"
#include "display/persistence.h"
#include "platform/surface.h"
#include "tests/display/display_fixture.h"

using display::TracePersistence;

namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int kFast = 3;  // "1 ms"

std::vector<double> Sine(double phase, double swing = 80.0) {
    std::vector<double> v(kScreenWidth);
    for (int i = 0; i < kScreenWidth; ++i) v[size_t(i)] = 128 + swing * std::sin(i / 13.0 + phase);
    return v;
}

// The pixels (image coordinates from the screen's top-left) the time view lights for a trace:
// drawn by the surface itself, as the screen draws it.
std::set<std::pair<int, int>> Drawn(const std::vector<double>& v) {
    QImage image(kScreenWidth, kPictureHeight, QImage::Format_RGB32);
    image.fill(platform::kWhite);
    platform::Surface s(image, kScreenLeft, kScreenTop);
    s.SelectPen(platform::CreatePen(platform::PenStyle::Solid, 0, 0, 0));
    s.MoveTo(43, 276 - int(v[0]));
    for (size_t i = 1; i < v.size(); ++i) s.LineTo(43 + int(i), 276 - int(v[i]));
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != platform::kWhite) out.insert({x, y});
    return out;
}

std::set<std::pair<int, int>> Kept(const TracePersistence& p) {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < TracePersistence::kHeight; ++y)
        for (int x = 0; x < TracePersistence::kWidth; ++x)
            if (p.Strength(x, y) > 0) out.insert({x, y});
    return out;
}

}  // namespace

// A duration: every pixel of a trace is lit at full strength, fades evenly, and is gone once the
// trace is as old as the duration; a newer trace over it lights it afresh.
TEST(Persistence, WithADurationEachPixelFadesWithTheAgeOfTheLastTraceThatLitIt) {
    for (const int64_t duration : {kSecond / 2, 2 * kSecond}) {
        SCOPED_TRACE(duration);
        TracePersistence p;
        p.SetDuration(duration);
        const auto a = Sine(0.0), b = Sine(1.0);
        const int64_t t0 = 1000 * kSecond;
        p.Update(t0, a.data(), kScreenWidth, true, kFast, 0);
        EXPECT_EQ(Kept(p), Drawn(a)) << "the kept pixels are those the trace was drawn on";
        for (const auto& [x, y] : Drawn(a)) ASSERT_EQ(p.Strength(x, y), 255);

        // A quarter of the duration on, in two steps of an eighth: a quarter of the way down.
        p.Update(t0 + duration / 8, nullptr, 0, false, kFast, 0);
        p.Update(t0 + duration / 4, b.data(), kScreenWidth, true, kFast, 0);
        const auto drawnA = Drawn(a), drawnB = Drawn(b);
        for (const auto& pixel : drawnA) {
            const int strength = p.Strength(pixel.first, pixel.second);
            if (drawnB.count(pixel))
                ASSERT_EQ(strength, 255);
            else
                ASSERT_NEAR(strength, 255 - 255 / 4, 1);
        }
        // Just short of the duration since a, a still shows faintly; at it, only b is left.
        p.Update(t0 + duration - duration / 100, nullptr, 0, false, kFast, 0);
        EXPECT_GT(Kept(p).size(), drawnB.size());
        p.Update(t0 + duration, nullptr, 0, false, kFast, 0);
        EXPECT_EQ(Kept(p), drawnB);
        // And b after its own duration: nothing.
        p.Update(t0 + duration + duration / 4, nullptr, 0, false, kFast, 0);
        EXPECT_TRUE(Kept(p).empty());
    }
}

// For ever: a pixel counts the traces that lit it, each once (the two lines either side of a peak
// share pixels of its column), and nothing fades.
TEST(Persistence, ForEverEachPixelCountsTheTracesThatLitItOnce) {
    TracePersistence p;
    p.SetDuration(display::kPersistForever);
    auto steady = Sine(0.0);
    steady[250] = 255;  // a one-sample spike: the lines up to it and down from it share pixels
    const auto glitch = Sine(2.0, 20.0);
    for (int n = 0; n < 7; ++n) p.Update(int64_t(n) * 3600 * kSecond, steady.data(), kScreenWidth, true, kFast, 0);
    p.Update(8 * 3600 * kSecond, glitch.data(), kScreenWidth, true, kFast, 0);
    const auto drawnSteady = Drawn(steady), drawnGlitch = Drawn(glitch);
    EXPECT_EQ(Kept(p).size(), [&] {
        auto all = drawnSteady;
        all.insert(drawnGlitch.begin(), drawnGlitch.end());
        return all.size();
    }());
    for (const auto& [x, y] : drawnSteady) ASSERT_EQ(p.Strength(x, y), drawnGlitch.count({x, y}) ? 8 : 7);
    for (const auto& [x, y] : drawnGlitch) ASSERT_GE(p.Strength(x, y), 1);

    // Painted: the steady trace's pixels stronger (darker) than the glitch's alone, both unlike the
    // white background.
    QImage picture(kScreenWidth, kPictureHeight, QImage::Format_RGB32);
    picture.fill(platform::kWhite);
    p.Paint(picture);
    std::pair<int, int> onlyGlitch{-1, -1}, onlySteady{-1, -1};
    for (const auto& pixel : drawnGlitch)
        if (!drawnSteady.count(pixel)) onlyGlitch = pixel;
    for (const auto& pixel : drawnSteady)
        if (!drawnGlitch.count(pixel)) onlySteady = pixel;
    ASSERT_GE(onlyGlitch.first, 0);
    const QColor faint = picture.pixelColor(onlyGlitch.first, onlyGlitch.second);
    const QColor strong = picture.pixelColor(onlySteady.first, onlySteady.second);
    EXPECT_NE(picture.pixel(onlyGlitch.first, onlyGlitch.second), platform::kWhite);
    EXPECT_LT(strong.red(), faint.red());
    EXPECT_LT(strong.green(), faint.green());
}

// The old traces are in other units after a calibre change: they go.
TEST(Persistence, ACalibreChangeStartsItAgain) {
    for (const int64_t duration : {2 * kSecond, display::kPersistForever}) {
        TracePersistence p;
        p.SetDuration(duration);
        const auto a = Sine(0.0), b = Sine(1.5);
        p.Update(kSecond, a.data(), kScreenWidth, true, kFast, 0);
        p.Update(kSecond + 1, b.data(), kScreenWidth, true, kFast, 1);
        EXPECT_EQ(Kept(p), Drawn(b));
        p.Update(kSecond + 2, a.data(), kScreenWidth, true, kFast + 1, 1);
        EXPECT_EQ(Kept(p), Drawn(a));
    }
}

namespace {

class PersistenceOnScreen : public DisplayTest {
protected:
    PersistenceOnScreen() {
        f.TimeIndex = kFast;
        f.VoltIndex = 0;
        f.TriggerPosition = 0;  // the trigger line on row 20, clear of the traces
    }
    void Show(const std::vector<double>& v) {
        std::vector<int> counts(kScreenSamples);
        for (int i = 0; i < kScreenSamples; ++i) counts[size_t(i)] = int(v[size_t(std::min(i, kScreenWidth - 1))]);
        SetFrame(counts);
        Refresh();
    }
    // Client points neither white, nor the grid's, nor the trace's, nor the trigger line's.
    std::set<std::pair<int, int>> Persisted() const {
        std::set<std::pair<int, int>> out;
        for (int y = 0; y < Picture().height(); ++y)
            for (int x = 0; x < Picture().width(); ++x) {
                const uint32_t c = reinterpret_cast<const uint32_t*>(Picture().constScanLine(y))[x];
                if (c != platform::kWhite && c != f.GridPen.Rgb() && c != f.TracePen.Rgb() && c != f.TriggerPen.Rgb() &&
                    c != kStale)
                    out.insert({x + kScreenLeft, y + kScreenTop});
            }
        return out;
    }
    static std::set<std::pair<int, int>> Client(const std::set<std::pair<int, int>>& image) {
        std::set<std::pair<int, int>> out;
        for (const auto& [x, y] : image) out.insert({x + kScreenLeft, y + kScreenTop});
        return out;
    }
};

}  // namespace

// On the screen: the frames before are drawn behind the live trace, which is drawn as ever on top;
// a redraw of the same frame adds nothing; off again, the picture is exactly the one without it.
TEST_F(PersistenceOnScreen, TheFramesBeforeShowBehindTheLiveTraceAndOffThePictureIsAsBefore) {
    const auto a = Sine(0.0), b = Sine(2.0, 40.0);
    Show(b);
    const QImage without = Picture().copy();
    const auto live = Lit(f.TracePen.Rgb());

    display::SetPersistence(f, display::kPersistForever);
    Show(a);
    Show(b);
    Refresh();  // the same frame again (a mouse move)
    EXPECT_EQ(Lit(f.TracePen.Rgb()), live) << "the live trace as ever";
    auto behind = Client(Drawn(a));
    for (const auto& p : live) behind.erase(p);
    // Where the grid crosses a's trace, the trace's shade covers it.
    EXPECT_EQ(Persisted(), behind);
    ASSERT_FALSE(behind.empty());

    display::SetPersistence(f, 0);
    Refresh();
    EXPECT_TRUE(SamePicture(Picture(), without));
}

// At the rolling calibres the strip moves with every sample: nothing is kept; a frame looked back
// at is shown as it was kept, without the live frames behind it.
TEST_F(PersistenceOnScreen, NoneOnTheStripChart) {
    display::SetPersistence(f, display::kPersistForever);
    Show(Sine(0.0));
    Show(Sine(2.0));
    ASSERT_FALSE(Persisted().empty());
    f.TimeIndex = 9;  // "100 ms"
    Refresh();
    EXPECT_TRUE(Persisted().empty());
}
