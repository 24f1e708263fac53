#include "display/cursors.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "display/frame_snapshot.h"
#include "instrument/instrument.h"
#include "platform/number_format.h"
#include "platform/surface.h"

namespace {

using platform::FloatFormat;

// Readouts are formed in extended precision from the stored doubles, as the axis labels are:
// in double, a decimal tie such as 1.65E-04 s can round the other way.
// A recording read back has its own scales (its zoom, its run's volts): those, while it is shown.
long double HalfPixelPeriod(const TInstrument& f) {
    const double shown = f.ShownSecondsPerColumn.load();
    return shown > 0 ? shown / 2.0L : f.TimeCalibre().HalfPixelPeriod;
}
long double VoltsPerCount(const TInstrument& f) {
    const double shown = f.ShownVoltsPerCount.load();
    return shown > 0 ? shown : f.VoltCalibre().VoltsPerCount;
}

// At the rolling calibres each column is a sample taken when the board answered: the times under
// the cursors are the samples' own (as the frame's CSV gives them), not the calibre's nominal
// spacing. Nothing at the block calibres, in the spectrum view or for a recording read back.
std::optional<display::FrameSnapshot> TimeOrderedFrame(TInstrument& f) {
    if (f.SpectrumView.load() || f.ShownSecondsPerColumn.load() > 0 || f.TimeCalibre().BlockLength != 1) return std::nullopt;
    auto s = display::TakeSnapshot(f);
    if (!s || !s->TimeOrdered || s->ShownCount < 2) return std::nullopt;
    return s;
}
// Column x's time from the frame's first sample; past the newest, at the measured spacing.
long double TimeAt(const display::FrameSnapshot& s, int x) {
    const int last = s.ShownCount - 1;
    if (x <= last) return s.SampleTimes[size_t(std::max(x, 0))];
    return s.SampleTimes[size_t(last)] + (long double)(x - last) * s.MeasuredSpacingS;
}

// Differences cursor 2 minus cursor 1: time (or frequency) keeps its sign, voltage does not.
// `frame`: TimeOrderedFrame(f), taken once by the caller.
void ShowDeltas(TInstrument& f, const std::optional<display::FrameSnapshot>& frame, int x1, int y1, int x2, int y2) {
    const long double h = HalfPixelPeriod(f);
    if (f.SpectrumView.load()) {
        f.Ui.SetText(TControl::DeltaX, platform::FloatToStrF(0.5L * (x2 - x1) / (1024 * h), FloatFormat::Exponent, 2, 2) + " Hz");
        f.Ui.SetText(TControl::DeltaY, "");
    } else {
        const long double volts = std::abs(y2 - y1) * VoltsPerCount(f);
        const long double dt = frame ? TimeAt(*frame, x2) - TimeAt(*frame, x1) : 2 * (x2 - x1) * h;
        f.Ui.SetText(TControl::DeltaX, platform::FloatToStrF(dt, FloatFormat::Exponent, 2, 2) + " s");
        f.Ui.SetText(TControl::DeltaY, platform::FloatToStrF(volts, FloatFormat::Fixed, 4, 2) + " V");
    }
}

void SetModeCaptions(TInstrument& f, const char* none, const char* one, const char* two) {
    f.Ui.SetText(TControl::Button_Nocurseur, none);
    f.Ui.SetText(TControl::Button_Curseur1, one);
    f.Ui.SetText(TControl::Button_Curseur2, two);
}

void CrossHair(platform::Surface& s, const platform::Pen& pen, int x, int y) {
    s.SelectPen(pen);
    s.MoveTo(kScreenLeft, y + kScreenTop);
    s.LineTo(kScreenLeft + kScreenWidth, y + kScreenTop);
    s.MoveTo(x + kScreenLeft, kScreenTop);
    s.LineTo(x + kScreenLeft, kScreenTop + kScreenHeight);
}

}  // namespace

void Button_NocurseurClick(TInstrument& f) {
    f.PlacingCursor1 = 0;
    f.PlacingCursor2 = 0;
    SetModeCaptions(f, "<No Curseur>", "Curseur 1", "Curseur 2");
    f.Cursor1Placed = 0;
    f.Cursor2Placed = 0;
    f.Ui.SetText(TControl::DeltaX, "");
    f.Ui.SetText(TControl::DeltaY, "");
    // Last, so that the redraw it asks for already has the cursors gone.
    f.Signal(Redraw);
}

void Button_Curseur1Click(TInstrument& f) {
    f.PlacingCursor1 = 1;
    f.PlacingCursor2 = 0;
    SetModeCaptions(f, "No Curseur", "<Curseur 1>", "Curseur 2");
}

void Button_Curseur2Click(TInstrument& f) {
    f.PlacingCursor1 = 0;
    f.PlacingCursor2 = 1;
    SetModeCaptions(f, "No Curseur", "Curseur 1", "<Curseur 2>");
}

void Im_CurseurClick(TInstrument& f) {
    if (f.PlacingCursor1.load()) {
        f.Cursor1X = f.MouseX.load();
        f.Cursor1Y = f.MouseY.load();
        f.PlacingCursor1 = 0;
        f.Ui.SetText(TControl::Button_Curseur1, "Curseur 1");
        f.Cursor1Placed = 1;
    } else if (f.PlacingCursor2.load()) {
        f.Cursor2X = f.MouseX.load();
        f.Cursor2Y = f.MouseY.load();
        f.PlacingCursor2 = 0;
        f.Ui.SetText(TControl::Button_Curseur2, "Curseur 2");
        f.Cursor2Placed = 1;
    }
    if (f.Cursor1Placed.load() && f.Cursor2Placed.load())
        ShowDeltas(f, TimeOrderedFrame(f), f.Cursor1X.load(), f.Cursor1Y.load(), f.Cursor2X.load(), f.Cursor2Y.load());
}

void Im_CurseurMouseMove(TInstrument& f, int x, int y) {
    const long double h = HalfPixelPeriod(f);
    const auto frame = TimeOrderedFrame(f);
    const long double along = f.SpectrumView.load() ? 0.5L * x / (1024 * h) : frame ? TimeAt(*frame, x) : 2 * x * h;
    f.Ui.SetText(TControl::Edit1, platform::FloatToStr(along));
    f.Ui.SetText(TControl::Edit2, platform::FloatToStr((128 - y) * VoltsPerCount(f)));
    f.MouseX = x;
    f.MouseY = y;
    if (f.Cursor1Placed.load() && f.PlacingCursor2.load())
        ShowDeltas(f, frame, f.Cursor1X.load(), f.Cursor1Y.load(), x, y);
    else if (f.Cursor2Placed.load() && f.PlacingCursor1.load())
        ShowDeltas(f, frame, x, y, f.Cursor2X.load(), f.Cursor2Y.load());
    f.Signal(Redraw);
}

void DrawCursors(TInstrument& f) {
    platform::Surface& s = *f.hScreenDC;
    const bool placing1 = f.PlacingCursor1.load(), placing2 = f.PlacingCursor2.load();
    const int mx = f.MouseX.load(), my = f.MouseY.load();
    if (placing1) CrossHair(s, f.Cursor1Pen, mx, my);
    if (placing2) CrossHair(s, f.Cursor2Pen, mx, my);
    if (f.Cursor1Placed.load() && !placing1) CrossHair(s, f.Cursor1Pen, f.Cursor1X.load(), f.Cursor1Y.load());
    if (f.Cursor2Placed.load() && !placing2) CrossHair(s, f.Cursor2Pen, f.Cursor2X.load(), f.Cursor2Y.load());
}
