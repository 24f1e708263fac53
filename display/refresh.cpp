#include "display/refresh.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "display/comparison.h"
#include "display/cursors.h"
#include "display/frame_log.h"
#include "display/measurements.h"
#include "display/recalled_frame.h"
#include "display/spectrum.h"
#include "instrument/instrument.h"
#include "platform/frame_mailbox.h"
#include "platform/number_format.h"
#include "platform/surface.h"

namespace {

using platform::FloatFormat;

// The readouts of the time view: period, minimum and maximum of the frame. Products are
// formed in extended precision from the stored doubles, as the axis labels are: in double,
// a decimal tie such as 11.715 V can round the other way.
constexpr TControl kReadouts[] = {TControl::Edit_periode, TControl::EditMin, TControl::EditMax};

// The window shows the text it was last given: writing the same again would only cost it a
// visit, many times a second at the rolling calibres.
void ShowReadout(TInstrument& f, display::TDisplayState& d, int which, std::string text) {
    std::optional<std::string>& shown = d.Readouts[which];
    if (shown && *shown == text) return;
    shown = text;
    f.Ui.SetText(kReadouts[which], std::move(text));
}

void ShowSignalReadouts(TInstrument& f, display::TDisplayState& d, const TTimeCalibre& time,
                        const TVoltCalibre& volt, std::span<const double> averaged = {}) {
    const long double h = time.HalfPixelPeriod;
    const long double perCount = volt.VoltsPerCount;
    // An averaged frame is read over the columns it has.
    const double* values = averaged.empty() ? f.Samples.get() : averaged.data();
    const int count = averaged.empty() ? kScreenSamples : int(averaged.size());
    const int period = MeasurePeriod(values, count, 1);
    // No period found: a placeholder rather than a negative duration.
    ShowReadout(f, d, 0,
                period < 0 ? std::string("--- s")
                           : platform::FloatToStrF(2 * period * h, FloatFormat::Exponent, 2, 2) + " s");
    if (averaged.empty()) {
        FindMinMax(f);
    } else {
        const auto [lo, hi] = std::minmax_element(averaged.begin(), averaged.end());
        f.MinSample = *lo;
        f.MaxSample = *hi;
    }
    ShowReadout(f, d, 1, platform::FloatToStrF((f.MinSample - 128) * perCount, FloatFormat::Fixed, 4, 2) + " V");
    ShowReadout(f, d, 2, platform::FloatToStrF((f.MaxSample - 128) * perCount, FloatFormat::Fixed, 4, 2) + " V");
}

// The spectrum view leaves the row below the screen alone; carry it over from the picture
// last shown so that the back image looks like the one persistent window surface.
void CarryBottomRow(platform::FrameMailbox& screen) {
    const QImage& last = screen.LastPublished();
    QImage& back = screen.Back();
    const int row = kPictureHeight - 1;
    std::memcpy(back.scanLine(row), last.constScanLine(row), size_t(kScreenWidth) * 4);
}

}  // namespace

void SamplesToReal(TInstrument& f) {
    const uint8_t* src = f.ScreenBuffer.get();
    double* dst = f.Samples.get();
    for (int i = 0; i < kScreenSamples; ++i) dst[i] = src[i];
}

void display::ClearWithGrid(TInstrument& f, int clearBottom, int firstColumn) {
    platform::Surface& s = *f.hScreenDC;
    s.FillRect(43, 20, 543, clearBottom);
    s.SelectPen(f.GridPen);
    for (int y = 52; y <= 244; y += 32) {
        s.MoveTo(43, y);
        s.LineTo(543, y);
    }
    for (int x = firstColumn; x <= 493; x += 50) {
        s.MoveTo(x, 20);
        s.LineTo(x, 276);
    }
}

void DrawTrace(TInstrument& f, int index, int triggerPosition) {
    display::DrawTraceOf(f, f.Samples.get() + index, triggerPosition);
}

void display::DrawTraceOf(TInstrument& f, const double* v, int triggerPosition) {
    platform::Surface& s = *f.hScreenDC;
    display::ClearWithGrid(f, 277, 93);  // the row below the screen too; no line on the left edge
    display::DrawReferenceIfAny(f);
    s.SelectPen(f.TracePen);
    s.MoveTo(43, 276 - int(v[0]));
    for (int i = 1; i < kScreenWidth; ++i) s.LineTo(43 + i, 276 - int(v[i]));
    s.SelectPen(f.TriggerPen);
    s.MoveTo(43, triggerPosition + 20);
    s.LineTo(543, triggerPosition + 20);
}

namespace {

// A recording read back: its trace in place of the live one, the readouts of what the screen
// shows (its minimum and maximum over every sample shown, not only the frame's), and the spectrum
// of its frame. At its own scales, which the calibre boxes cannot show.
void RefreshReading(TInstrument& f, display::TDisplayState& d, const TShownRecording& reading) {
    TShownFrame frame;
    reading.Frame(frame);
    double* dst = f.Samples.get();
    const int count = std::min<int>(int(frame.Counts.size()), kScreenSamples);
    for (int i = 0; i < count; ++i) dst[i] = frame.Counts[size_t(i)];
    std::fill(dst + count, dst + kScreenSamples, count ? dst[count - 1] : 127.0);
    const bool spectrum = f.SpectrumView.load() != 0;
    if (spectrum) CarryBottomRow(*f.Screen);
    platform::Surface surface(f.Screen->Back(), kScreenLeft, kScreenTop);
    f.hScreenDC = &surface;
    if (spectrum) {
        for (int which = 0; which < 3; ++which) ShowReadout(f, d, which, "");
        DrawSpectrum(f);
    } else {
        const long double perCount = frame.VoltsPerCount;
        // Zoomed out, the frame is one sample a column: a period read from it would be an alias.
        const int period = count && frame.SamplesPerColumn == 1 ? MeasurePeriod(dst, std::min(count, kScreenWidth), 1) : -1;
        ShowReadout(f, d, 0,
                    period < 0 ? std::string("--- s")
                               : platform::FloatToStrF(period * (long double)frame.SecondsPerSample,
                                                       FloatFormat::Exponent, 2, 2) + " s");
        f.MinSample = frame.Min;
        f.MaxSample = frame.Max;
        ShowReadout(f, d, 1, platform::FloatToStrF((f.MinSample - 128) * perCount, FloatFormat::Fixed, 4, 2) + " V");
        ShowReadout(f, d, 2, platform::FloatToStrF((f.MaxSample - 128) * perCount, FloatFormat::Fixed, 4, 2) + " V");
        const int triggerPosition = f.TriggerPosition.load();
        display::ClearWithGrid(f, 277, 93);
        display::DrawReferenceIfAny(f);
        reading.DrawTrace(surface, f.TracePen);
        surface.SelectPen(f.TriggerPen);
        surface.MoveTo(43, triggerPosition + 20);
        surface.LineTo(543, triggerPosition + 20);
    }
    DrawCursors(f);
    f.hScreenDC = nullptr;
    const bool tell = f.Screen->Publish();
    display::NoteFrameHandedOver();
    if (tell) f.Ui.FrameReady();
}

}  // namespace

void RefreshDisplay(TInstrument& f, display::TDisplayState& d) {
    if (f.Reading) return RefreshReading(f, d, *f.Reading);
    // A frame looked back at in the history, or ScreenBuffer's.
    int firstShown;
    const bool recalled = display::SamplesFromRecall(f, firstShown);
    if (!recalled) SamplesToReal(f);
    const bool spectrum = f.SpectrumView.load() != 0;
    if (spectrum) CarryBottomRow(*f.Screen);
    platform::Surface surface(f.Screen->Back(), kScreenLeft, kScreenTop);
    f.hScreenDC = &surface;
    if (spectrum) {
        // The readouts belong to the time view: blank in this one.
        for (int which = 0; which < 3; ++which) ShowReadout(f, d, which, "");
        DrawSpectrum(f);
    } else {
        const int triggerPosition = f.TriggerPosition.load();
        // A frame looked back at is drawn as it was kept, never averaged with the live ones.
        const auto averaged = recalled ? std::span<const double>{}
                                       : display::AveragedColumns(f, f.SensiblePosition.load(), triggerPosition);
        ShowSignalReadouts(f, d, f.TimeCalibre(), f.VoltCalibre(), averaged);
        if (!averaged.empty())
            display::DrawTraceOf(f, averaged.data(), triggerPosition);
        else
            DrawTrace(f, firstShown >= 0 ? firstShown : FindTriggerIndex(f, f.SensiblePosition.load(), triggerPosition),
                      triggerPosition);
    }
    DrawCursors(f);
    f.hScreenDC = nullptr;
    const bool tell = f.Screen->Publish();
    display::NoteFrameHandedOver();
    if (tell) f.Ui.FrameReady();
}
