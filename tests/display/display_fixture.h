// An instrument without worker threads, a recording window link, and the published picture.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QImage>
#include <gtest/gtest.h>

#include "display/refresh.h"
#include "instrument/instrument.h"
#include "platform/frame_mailbox.h"
#include "tests/support/fake_window.h"
#include "workers/workers.h"

// A link that counts the requests a handler makes after Redraw was already signalled: a
// handler has to have everything in place before it asks for the redraw.
class OrderLink : public FakeWindowLink {
public:
    TInstrument* F = nullptr;
    int CallsAfterRedraw = 0;
    void SetText(TControl c, std::string t) override {
        Note();
        FakeWindowLink::SetText(c, std::move(t));
    }
    void SetEnabled(TControl c, bool e) override {
        Note();
        FakeWindowLink::SetEnabled(c, e);
    }

private:
    void Note() {
        if (F && F->Ev(Redraw).IsSet()) ++CallsAfterRedraw;
    }
};

inline constexpr uint32_t kStale = 0xFF102030u;  // what a back image holds before a redraw

class DisplayTest : public ::testing::Test {
protected:
    DisplayTest() { workers::ConstructWithoutWindow(f, false); }

    void SetFrame(const std::vector<int>& samples) {
        for (int i = 0; i < kScreenSamples; ++i) f.ScreenSample(i + 1) = uint8_t(samples[i]);
    }
    void SetFlatFrame(int value) { SetFrame(std::vector<int>(kScreenSamples, value)); }

    // One redraw as the display thread runs it, on a back image full of stale pixels.
    void Refresh() {
        f.Screen->Back().fill(kStale);
        RefreshDisplay(f, state);
    }

    const QImage& Picture() const { return f.Screen->LastPublished(); }
    // Pixel of the published picture at a client point.
    uint32_t At(int x, int y) const {
        return reinterpret_cast<const uint32_t*>(Picture().constScanLine(y - kScreenTop))[x - kScreenLeft];
    }
    // Client points of the published picture holding `colour`.
    std::set<std::pair<int, int>> Lit(uint32_t colour) const {
        std::set<std::pair<int, int>> out;
        for (int y = 0; y < Picture().height(); ++y)
            for (int x = 0; x < Picture().width(); ++x)
                if (reinterpret_cast<const uint32_t*>(Picture().constScanLine(y))[x] == colour)
                    out.insert({x + kScreenLeft, y + kScreenTop});
        return out;
    }
    std::string Last(TControl c) const { return link.Text(c).value_or("<never set>"); }

    FakeWindowLink link;
    TInstrument f{link};
    display::TDisplayState state;
};

// A picture of the screen set pixel by pixel, independently of the surface, to compare with.
class Expected {
public:
    Expected() : img_(kScreenWidth, kPictureHeight, QImage::Format_RGB32) { img_.fill(0xFFFFFFFFu); }
    void Set(int x, int y, uint32_t c) {
        if (x >= kScreenLeft && x < kScreenLeft + kScreenWidth && y >= kScreenTop && y < kScreenTop + kPictureHeight)
            reinterpret_cast<uint32_t*>(img_.scanLine(y - kScreenTop))[x - kScreenLeft] = c;
    }
    void Row(int y, int x0, int x1, uint32_t c) {  // x0..x1 inclusive
        for (int x = x0; x <= x1; ++x) Set(x, y, c);
    }
    void Column(int x, int y0, int y1, uint32_t c) {
        for (int y = y0; y <= y1; ++y) Set(x, y, c);
    }
    const QImage& Image() const { return img_; }

private:
    QImage img_;
};

// Number of pixels where two pictures differ, and the first of them in the message.
inline ::testing::AssertionResult SamePicture(const QImage& actual, const QImage& expected) {
    int diff = 0;
    std::string first;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const uint32_t a = reinterpret_cast<const uint32_t*>(actual.constScanLine(y))[x];
            const uint32_t e = reinterpret_cast<const uint32_t*>(expected.constScanLine(y))[x];
            if (a != e && diff++ == 0)
                first = "client (" + std::to_string(x + kScreenLeft) + ", " + std::to_string(y + kScreenTop) +
                        "): " + std::to_string(a) + " instead of " + std::to_string(e);
        }
    if (diff == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << diff << " pixels differ, first at " << first;
}

// A frame of 1024 samples made of runs: {first index, last index, value}, later runs on top.
struct Run {
    int From, To, Value;
};
inline std::vector<int> Frame(std::initializer_list<Run> runs, int fill = 0) {
    std::vector<int> v(kScreenSamples, fill);
    for (const Run& r : runs)
        for (int i = r.From; i <= r.To; ++i) v[i] = r.Value;
    return v;
}
