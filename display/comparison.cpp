/*
 * Keeps an instrument's averaging, persistence and reference state between redraws, and draws or
 * copies out from it. The drawing and copying calls take no lock and return early while
 * f.Comparison is null. The setters and getters go through Locked, which creates the state on
 * first use. A setter only changes the state; the next redraw acts on it.
 */
#include "display/comparison.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "display/measurements.h"
#include "display/run_view.h"
#include "display/trigger_state.h"
#include "instrument/instrument.h"
#include "platform/frame_mailbox.h"
#include "platform/monotonic_clock.h"
#include "platform/surface.h"

namespace display {

namespace {

// Takes DisplayLock for the call.
template <class Call>
auto Locked(TInstrument& f, Call call) {
    platform::WaitForSingle(f.DisplayLock, platform::kInfinite);
    // Released by a destructor, so the result is already built when the lock goes and an exception
    // in the call does not leave it held.
    struct Release {
        TInstrument& F;
        ~Release() { F.DisplayLock.Release(); }
    } release{f};
    return call(ComparisonOf(f));
}

}  // namespace

Comparison& ComparisonOf(TInstrument& f) {
    if (!f.Comparison) f.Comparison = std::make_shared<Comparison>();
    return *f.Comparison;
}

std::span<const double> AveragedColumns(TInstrument& f, int sensitivity, int triggerPosition) {
    if (!f.Comparison) return {};
    Comparison& c = *f.Comparison;
    // The frame's calibres, whatever is selected since it was taken.
    const int timeIndex = FrameTimeIndex(f), voltIndex = FrameVoltIndex(f);
    // A calibre change starts the average again, even across the slow calibres.
    if (c.Average.Count() > 0 && !c.Average.Holds(timeIndex, voltIndex)) c.Average.Restart();
    if (!c.Average.On() || !CanAverage(timeIndex)) return {};
    const uint8_t* frame = f.ScreenBuffer.get();
    // A count of zero takes the frame even if its bytes match LastAdded: after a restart, the
    // frame still on screen begins the new average.
    if (!c.HasLast || c.Average.Count() == 0 || std::memcmp(frame, c.LastAdded.data(), kScreenSamples) != 0) {
        // The same trigger search as the screen's, on this frame alone.
        const double* samples = f.Samples.get();
        const auto [lo, hi] = std::minmax_element(samples, samples + kScreenSamples);
        TriggerSettings trigger = CurrentTrigger(f);
        // Position and level run in opposite directions: position 100 gives level 156.
        trigger.Level = 256 - triggerPosition;
        trigger.Sensitivity = sensitivity;
        const int first = FindTrigger(std::span<const double>(samples, kScreenSamples), *lo, *hi, trigger).First;
        // The trigger is searched in Samples but the bytes come from ScreenBuffer, so both must
        // hold the same frame, and first + kAveragedColumns must not pass kScreenSamples.
        c.Average.Add(std::span<const uint8_t, kAveragedColumns>(frame + first, kAveragedColumns), timeIndex, voltIndex);
        std::memcpy(c.LastAdded.data(), frame, kScreenSamples);
        c.HasLast = true;
    }
    return c.Average.Columns();
}

void DrawPersistenceIfAny(TInstrument& f, const double* v, int count) {
    if (!f.Comparison || !f.Comparison->Persistence.On()) return;
    Comparison& c = *f.Comparison;
    const int timeIndex = FrameTimeIndex(f), voltIndex = FrameVoltIndex(f);
    // At the rolling calibres the screen is a strip that moves on every sample: no frames to keep.
    if (!CanAverage(timeIndex)) {
        // Restarts once on entering a rolling calibre; clearing HasPersisted then makes the first
        // fast frame count as new.
        if (c.HasPersisted) c.Persistence.Restart();
        c.HasPersisted = false;
        return;
    }
    const bool held = CurrentTriggerMode(f) != TriggerMode::Auto;
    const uint64_t mark = held ? uint64_t(f.TriggerLastNs.load()) : f.Blocks ? f.Blocks->Published() : 0;
    // Bounds the comparison and the copy below to the size of LastPersisted.
    const int n = std::clamp(count, 0, kScreenWidth);
    // A new mark adds the trace even when its shape is identical; under the same mark, a changed
    // column is enough.
    const bool added = !c.HasPersisted || mark != c.LastPersistedMark ||
                       !std::equal(v, v + n, c.LastPersisted.begin());
    // Called even when nothing is added, so that kept traces go on ageing.
    c.Persistence.Update(platform::MonotonicNs(), v, n, added, timeIndex, voltIndex);
    if (added) {
        std::copy(v, v + n, c.LastPersisted.begin());
        c.LastPersistedMark = mark;
        c.HasPersisted = true;
    }
    c.Persistence.Paint(f.Screen->Back());
}

void DrawReferenceIfAny(TInstrument& f) {
    if (!f.Comparison || !f.Comparison->Reference) return;
    DrawReference(*f.hScreenDC, *f.Comparison->Reference, FrameTimeIndex(f), FrameVoltIndex(f));
}

void DrawReferenceAt(TInstrument& f, double secondsPerColumn, double voltsPerCount) {
    if (!f.Comparison || !f.Comparison->Reference) return;
    // The overload taking a surface, not a call to itself.
    display::DrawReferenceAt(*f.hScreenDC, *f.Comparison->Reference, secondsPerColumn, voltsPerCount);
}

void CopyAverage(TInstrument& f, FrameSnapshot& s) {
    if (!f.Comparison) return;
    const FrameAverage& a = f.Comparison->Average;
    // After a calibre change the average may still belong to the old one until a redraw restarts
    // it, hence the check against the snapshot's own calibres.
    if (!a.On() || !CanAverage(s.TimeIndex) || !a.Holds(s.TimeIndex, s.VoltIndex)) return;
    s.Average.assign(a.Columns().begin(), a.Columns().end());
    s.AveragedFrames = a.Count();
}

void SetReference(TInstrument& f, std::optional<ReferenceTrace> reference) {
    // An empty optional removes the reference.
    Locked(f, [&](Comparison& c) { c.Reference = std::move(reference); });
}

std::optional<std::string> ReferenceName(TInstrument& f) {
    return Locked(f, [](Comparison& c) {
        return c.Reference ? std::optional<std::string>(c.Reference->Name) : std::nullopt;
    });
}

void SetAveraging(TInstrument& f, int frames) {
    Locked(f, [&](Comparison& c) {
        c.Average.SetFrames(frames);
        // Makes the next redraw take the frame on screen, even if it was the last one added.
        c.HasLast = false;
    });
}

int Averaging(TInstrument& f) {
    return Locked(f, [](Comparison& c) { return c.Average.Frames(); });
}

void SetPersistence(TInstrument& f, int64_t ns) {
    Locked(f, [&](Comparison& c) {
        c.Persistence.SetDuration(ns);
        // The trace on screen counts as new at the next redraw, so it is the first one kept.
        c.HasPersisted = false;
    });
}

int64_t Persistence(TInstrument& f) {
    return Locked(f, [](Comparison& c) { return c.Persistence.Duration(); });
}

}  // namespace display
