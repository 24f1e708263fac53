#include "display/refresh.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>

#include "display/comparison.h"
#include "display/cursors.h"
#include "display/frame_log.h"
#include "display/frame_snapshot.h"
#include "display/measurements.h"
#include "display/recalled_frame.h"
#include "display/run_view.h"
#include "display/spectrum.h"
#include "display/trigger_state.h"
#include "instrument/instrument.h"
#include "platform/frame_mailbox.h"
#include "platform/monotonic_clock.h"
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

// The `count` samples measured: the whole of Samples, an averaged frame's columns or the strip
// chart's samples. `columnSeconds`: the time from one to the next (the calibre's column, or at
// the rolling calibres the measured mean spacing of the samples shown).
void ShowSignalReadouts(TInstrument& f, display::TDisplayState& d, long double columnSeconds,
                        const TVoltCalibre& volt, const double* values, int count) {
    const long double perCount = volt.VoltsPerCount;
    const bool whole = values == f.Samples.get() && count == kScreenSamples;
    const int period = count > 0 ? MeasurePeriod(values, count, 1) : -1;
    // No period found: a placeholder rather than a negative duration.
    ShowReadout(f, d, 0,
                period < 0 ? std::string("--- s")
                           : platform::FloatToStrF(period * columnSeconds, FloatFormat::Exponent, 2, 2) + " s");
    if (whole) {
        FindMinMax(f);
    } else if (count > 0) {
        const auto [lo, hi] = std::minmax_element(values, values + count);
        f.MinSample = *lo;
        f.MaxSample = *hi;
    } else {
        // A run that has no sample yet: nothing measured.
        ShowReadout(f, d, 1, "--- V");
        ShowReadout(f, d, 2, "--- V");
        return;
    }
    ShowReadout(f, d, 1, platform::FloatToStrF((f.MinSample - 128) * perCount, FloatFormat::Fixed, 4, 2) + " V");
    ShowReadout(f, d, 2, platform::FloatToStrF((f.MaxSample - 128) * perCount, FloatFormat::Fixed, 4, 2) + " V");
}

// At the rolling calibres: Samples from the run's newest, oldest first (past the newest, the
// newest again, for the spectrum's 512); how many of them are shown, and their mean spacing.
struct TStrip {
    int Count = 0;
    double SpacingS = 0.0;
};
TStrip SamplesFromRun(TInstrument& f) {
    uint8_t counts[display::kSpectrumSamples];
    int64_t arrivals[display::kSpectrumSamples];
    const int n = display::LatestOfRun(f, display::kSpectrumSamples, counts, arrivals);
    const int shown = std::min(n, kScreenWidth);
    // The screen's are the newest 500 of them, from Samples[0].
    double* dst = f.Samples.get();
    for (int i = 0; i < shown; ++i) dst[i] = counts[n - shown + i];
    std::fill(dst + shown, dst + kScreenSamples, shown ? dst[shown - 1] : 127.0);
    TStrip strip{shown, display::MeanSpacingS(std::span<const int64_t>(arrivals + n - shown, size_t(shown)))};
    return strip;
}

// The spectrum's input at the rolling calibres: the run's newest 512, oldest first.
void SpectrumSamplesFromRun(TInstrument& f) {
    uint8_t counts[display::kSpectrumSamples];
    const int n = display::LatestOfRun(f, display::kSpectrumSamples, counts, nullptr);
    double* dst = f.Samples.get();
    for (int i = 0; i < n; ++i) dst[i] = counts[i];
    std::fill(dst + n, dst + kScreenSamples, n ? dst[n - 1] : 127.0);
}

// The spectrum view leaves the row below the screen alone; carry it over from the picture
// last shown so that the back image looks like the one persistent window surface.
void CarryBottomRow(platform::FrameMailbox& screen) {
    const QImage& last = screen.LastPublished();
    QImage& back = screen.Back();
    const int row = kPictureHeight - 1;
    std::memcpy(back.scanLine(row), last.constScanLine(row), size_t(kScreenWidth) * 4);
}

// The first sample shown for the frame in Samples, by the trigger's current search (the frame's
// start when it has no crossing). Needs FindMinMax on the same frame.
int FirstShownOfSamples(const TInstrument& f) {
    return display::FindTrigger(std::span<const double>(f.Samples.get(), kScreenSamples), f.MinSample, f.MaxSample,
                                display::CurrentTrigger(f))
        .First;
}

// In the Normal and Unique modes, what the trigger is doing, in the screen's top-right corner,
// over whatever the view drew. Text needs the fonts of a graphical application: without one
// (a headless run) the picture goes without it.
void DrawTriggerState(TInstrument& f, int64_t nowNs) {
    const std::string text = display::TriggerStateText(f, nowNs);
    if (text.empty() || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
    QPainter p(&f.Screen->Back());
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(QColor(0, 0, 0));
    // Image coordinates: the image starts at the screen's top-left corner.
    p.drawText(QRect(kScreenWidth - 204, 2, 200, 14), Qt::AlignRight | Qt::AlignTop, QString::fromStdString(text));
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

void display::DrawTraceOf(TInstrument& f, const double* v, int triggerPosition, int count, bool live) {
    platform::Surface& s = *f.hScreenDC;
    display::ClearWithGrid(f, 277, 93);  // the row below the screen too; no line on the left edge
    if (live) display::DrawPersistenceIfAny(f, v, count);
    display::DrawReferenceIfAny(f);
    s.SelectPen(f.TracePen);
    if (count > 0) s.MoveTo(43, 276 - int(v[0]));
    // A lone sample is its own point; a line never lights its end point.
    if (count == 1) s.LineTo(44, 276 - int(v[0]));
    for (int i = 1; i < count; ++i) s.LineTo(43 + i, 276 - int(v[i]));
    s.SelectPen(f.TriggerPen);
    s.MoveTo(43, triggerPosition + 20);
    s.LineTo(543, triggerPosition + 20);
}

namespace {

// The spectrum view: its readouts belong to the time view, blank in this one.
void DrawSpectrumView(TInstrument& f, display::TDisplayState& d) {
    for (int which = 0; which < 3; ++which) ShowReadout(f, d, which, "");
    DrawSpectrum(f);
}

// The picture drawn is handed to the window; the window is told only when it had taken the last.
void HandOver(TInstrument& f) {
    f.hScreenDC = nullptr;
    const bool tell = f.Screen->Publish();
    display::NoteFrameHandedOver();
    if (tell) f.Ui.FrameReady();
}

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
        DrawSpectrumView(f, d);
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
        // The trigger level in volts, at the recording's scale: where "Déclenchement suivant"
        // finds its crossings.
        const double live = f.VoltCalibres[size_t(display::FrameVoltIndex(f))].VoltsPerCount;
        display::TriggerSettings level;
        level.Level = 256 - f.TriggerPosition.load();
        const int triggerPosition = 256 - display::TriggerAtScale(level, live, frame.VoltsPerCount).Level;
        display::ClearWithGrid(f, 277, 93);
        display::DrawReferenceAt(f, frame.SecondsPerSample, frame.VoltsPerCount);
        reading.DrawTrace(surface, f.TracePen);
        if (triggerPosition >= 0 && triggerPosition <= 255) {
            surface.SelectPen(f.TriggerPen);
            surface.MoveTo(43, triggerPosition + 20);
            surface.LineTo(543, triggerPosition + 20);
        }
    }
    DrawCursors(f);
    HandOver(f);
}

}  // namespace

void RefreshDisplay(TInstrument& f, display::TDisplayState& d) {
    if (f.Reading) return RefreshReading(f, d, *f.Reading);
    // A mode just chosen at the rolling calibres: the strip chart stops where it is.
    display::HoldTheScreenUntilACrossing(f);
    // A frame looked back at in the history, the rolling run's newest samples, or ScreenBuffer's.
    int firstShown;
    display::TRecalledRolling recalledRolling;
    const bool recalled = display::SamplesFromRecall(f, firstShown, recalledRolling);
    const bool spectrum = f.SpectrumView.load() != 0;
    const bool strip = !recalled && display::ShowsRollingRun(f);
    TStrip shown;
    if (strip && spectrum)
        SpectrumSamplesFromRun(f);
    else if (strip)
        shown = SamplesFromRun(f);
    else if (!recalled)
        SamplesToReal(f);
    // Read with the calibres the samples were taken at, whatever is selected since.
    const TTimeCalibre& time = f.TimeCalibres[size_t(display::FrameTimeIndex(f))];
    const TVoltCalibre& volt = f.VoltCalibres[size_t(display::FrameVoltIndex(f))];
    if (spectrum) CarryBottomRow(*f.Screen);
    platform::Surface surface(f.Screen->Back(), kScreenLeft, kScreenTop);
    f.hScreenDC = &surface;
    if (spectrum) {
        DrawSpectrumView(f, d);
    } else {
        const int triggerPosition = f.TriggerPosition.load();
        // A frame looked back at is drawn as it was kept, never averaged with the live ones.
        const auto averaged = recalled || strip ? std::span<const double>{}
                                                : display::AveragedColumns(f, f.SensiblePosition.load(), triggerPosition);
        if (strip) {
            // A strip chart: the run's samples from the left edge, the newest at the right once
            // 500 have come; no trigger alignment (the line still marks the level). In Normal
            // and Unique, the window held: its crossing is at the chosen column.
            ShowSignalReadouts(f, d, shown.SpacingS, volt, f.Samples.get(), shown.Count);
            display::DrawTraceOf(f, f.Samples.get(), triggerPosition, shown.Count);
        } else if (!averaged.empty()) {
            // An averaged frame is read over the columns it has.
            ShowSignalReadouts(f, d, time.SecondsPerSample(), volt, averaged.data(), int(averaged.size()));
            display::DrawTraceOf(f, averaged.data(), triggerPosition, kScreenWidth, true);
        } else {
            // Samples looked back at, at the rolling calibres, are read as the live strip chart's:
            // those on the screen, as far apart as they came.
            if (recalledRolling.Shown > 0)
                ShowSignalReadouts(f, d, recalledRolling.SpacingS, volt, f.Samples.get(), recalledRolling.Shown);
            else
                ShowSignalReadouts(f, d, time.SecondsPerSample(), volt, f.Samples.get(), kScreenSamples);
            // A frame looked back at is drawn as it was, without the live frames' persistence.
            const int first = firstShown >= 0 ? firstShown : FirstShownOfSamples(f);
            display::DrawTraceOf(f, f.Samples.get() + first, triggerPosition, kScreenWidth, !recalled);
        }
    }
    DrawCursors(f);
    DrawTriggerState(f, platform::MonotonicNs());
    HandOver(f);
}
