#include "display/trigger_state.h"

#include <algorithm>
#include <span>

#include "display/run_view.h"
#include "instrument/instrument.h"
#include "platform/monotonic_clock.h"
#include "platform/number_format.h"

namespace display {

namespace {

void AskRedraw(TInstrument& f) {
    if (f.Events[Redraw]) f.Signal(Redraw);
}

}  // namespace

TriggerSettings CurrentTrigger(const TInstrument& f) {
    TriggerSettings s;
    s.Level = 256 - f.TriggerPosition.load();
    s.Sensitivity = f.SensiblePosition.load();
    s.Slope = f.TriggerSlope.load() == int32_t(TriggerSlope::Falling) ? TriggerSlope::Falling : TriggerSlope::Rising;
    s.Column = f.TriggerColumn.load();
    return s;
}

TriggerMode CurrentTriggerMode(const TInstrument& f) {
    const int32_t m = f.TriggerMode.load();
    return m == int32_t(TriggerMode::Normal) ? TriggerMode::Normal
           : m == int32_t(TriggerMode::Unique) ? TriggerMode::Unique
                                                : TriggerMode::Auto;
}

void ResetTriggerCounts(TInstrument& f) {
    f.TriggerBlocks = 0;
    f.TriggerHits = 0;
    f.TriggerCountSinceNs = platform::MonotonicNs();
    AskRedraw(f);
}

void SetTriggerMode(TInstrument& f, TriggerMode mode) {
    f.TriggerLastNs = 0;
    f.TriggerCaught = 0;
    f.TriggerMode = int32_t(mode);
    f.TriggerModeChoices.fetch_add(1);
    ResetTriggerCounts(f);
}

void SetTriggerSlope(TInstrument& f, TriggerSlope slope) {
    f.TriggerSlope = int32_t(slope);
    AskRedraw(f);
}

void SetTriggerColumn(TInstrument& f, int column) {
    f.TriggerColumn = std::clamp(column, 0, kTriggerColumns.back());
    AskRedraw(f);
}

void SetTriggerBar(TInstrument& f, int position) {
    f.TriggerPosition = std::clamp(position, 0, 255);
    AskRedraw(f);
}

namespace {

// A crossing the screen takes, which came at `crossingNs`. In Unique, as "Freeze ! :)" freezes:
// the acquisition ends after this block, the button offers to resume, and resuming re-arms.
void Triggered(TInstrument& f, TriggerMode mode, int64_t crossingNs) {
    f.TriggerLastNs = crossingNs;
    if (mode == TriggerMode::Unique) {
        f.TriggerCaught = 1;
        f.Running = 0;
        f.Ui.SetText(TControl::FrezBtn, "Oscille :)");
    }
}

// The rolling calibres' sample, once it has joined the run.
void GateSample(TInstrument& f, int64_t arrivalNs) {
    const TriggerMode mode = CurrentTriggerMode(f);
    if (f.TriggerCaught.exchange(0) != 0) f.TriggerLastNs = 0;  // resumed after a single shot: re-armed
    if (f.TriggerCountSinceNs.load() == 0) f.TriggerCountSinceNs = arrivalNs;
    // Each request is a block (of one sample); a crossing counts once, as its window comes.
    const TriggerSettings s = CurrentTrigger(f);
    const RunCrossings found = FindTriggersInRun(f.Run, s, f.RunSearch);
    // The crossings before the block: whoever reads the block counted reads its crossings too.
    if (found.Count > 0) f.TriggerHits.fetch_add(uint64_t(found.Count));
    f.TriggerBlocks.fetch_add(1);
    if (!found.Found || mode == TriggerMode::Auto) return;
    HoldRunSamples(f, found.First + uint64_t(s.Shown), f.TriggerModeChoices.load());
    const uint64_t oldest = f.Run.Taken() - f.Run.Kept();
    Triggered(f, mode, f.Run.ArrivalNs(size_t(found.Sample - oldest)));
}

}  // namespace

bool GateBlock(TInstrument& f, const uint8_t* samples, int length, int64_t arrivalNs) {
    if (length == 1) {
        GateSample(f, arrivalNs);
        return true;
    }
    if (length != kScreenSamples) return true;
    const TriggerMode mode = CurrentTriggerMode(f);
    if (f.TriggerCaught.exchange(0) != 0) f.TriggerLastNs = 0;  // resumed after a single shot: re-armed
    const std::span<const uint8_t> block(samples, size_t(length));
    const TriggerSettings s = CurrentTrigger(f);
    // An event is a crossing anywhere in the block, as the triggered-only recording keeps it; the
    // screen takes a block only when its crossing can be drawn at the column chosen.
    if (f.TriggerCountSinceNs.load() == 0) f.TriggerCountSinceNs = arrivalNs;  // counting from the first block
    const auto [shown, event] = FindTriggerAndEvent(block, s);
    // The crossing before the block: whoever reads the block counted reads its crossing too.
    if (event.Found) f.TriggerHits.fetch_add(1);
    f.TriggerBlocks.fetch_add(1);
    if (mode == TriggerMode::Auto) return true;
    if (!shown.Found) return false;
    Triggered(f, mode, arrivalNs);
    return true;
}

void HoldTheScreenUntilACrossing(TInstrument& f) {
    if (CurrentTriggerMode(f) == TriggerMode::Auto || !ShowsRollingRun(f)) return;
    const uint64_t choice = f.TriggerModeChoices.load();
    if (f.Held.ModeChoice != choice) HoldRunSamples(f, f.Run.Taken(), choice);
}

std::string TriggerStateText(const TInstrument& f, int64_t nowNs) {
    if (CurrentTriggerMode(f) == TriggerMode::Auto) return "";
    const int64_t last = f.TriggerLastNs.load();
    if (last == 0) return "ATTENTE";
    const int64_t seconds = std::max<int64_t>(0, (nowNs - last) / 1'000'000'000);
    return "DÉCL. il y a " + std::to_string(seconds) + " s";
}

std::string TriggerCountText(const TInstrument& f, int64_t nowNs) {
    const uint64_t blocks = f.TriggerBlocks.load(), hits = f.TriggerHits.load();  // in this order: see GateBlock
    const int64_t since = f.TriggerCountSinceNs.load();
    const double seconds = since > 0 && nowNs > since ? double(nowNs - since) * 1e-9 : 0.0;
    const double rate = seconds > 0 ? double(hits) / seconds : 0.0;
    return "Déclenchements : " + std::to_string(hits) + " sur " + std::to_string(blocks) + " blocs (" +
           platform::FloatToStrF(rate, platform::FloatFormat::Fixed, 4, 2) + " par seconde)";
}

}  // namespace display
