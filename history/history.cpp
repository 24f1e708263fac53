/*
 * Drains the block stream into two numbered stores, blocks for the fast calibres and single
 * samples for the rolling ones, and answers what to show when looking back. Sessions hold number
 * ranges into those stores, not data, so older ones shrink as the stores let items go. One offset,
 * counted back from the end of the latest session, is the viewing position: stepping and the event
 * searches change it, keeping a block carries or resets it, and Recall turns it into samples.
 * Stepping, searching and Recall begin by catching up with the stream, so they work on current
 * bounds.
 */
#include "history/history.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/monotonic_clock.h"
#include "platform/number_format.h"

namespace history {

namespace {

const char* const kMinus = "\u2212";

// The wall-clock time of a monotonic instant, as 14:03:27,512 (the user's decimal separator).
std::string ClockTime(int64_t monotonicNs) {
    // A monotonic instant has no date of its own, so its age is taken off the present wall time;
    // the result follows the system clock as it is set now.
    const auto wall = std::chrono::system_clock::now() -
                      std::chrono::nanoseconds(platform::MonotonicNs() - monotonicNs);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count();
    const std::time_t secs = std::time_t(ms / 1000);
    std::tm local{};
    localtime_r(&secs, &local);
    char buf[32];
    const size_t n = std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
    char frac[8];
    std::snprintf(frac, sizeof frac, "%03d", int(ms % 1000));
    return std::string(buf, n) + platform::DecimalSeparator() + frac;
}

}  // namespace

THistory::THistory(TBlockStream& stream, size_t keptBlocks, size_t keptSamples)
    : reader_(stream.Attach()), blocks_(keptBlocks), samples_(keptSamples) {}

void THistory::CatchUp() {
    if (!reader_.Attached()) return;
    for (;;) {
        const auto taken = reader_.TryTake(scratch_);
        if (!taken.Got) {
            // Lost ones with nothing after them yet are told with the next block.
            if (taken.Lost && !sessions_.empty()) sessions_.back().Lost += taken.Lost;
            return;
        }
        Keep(scratch_, taken.Lost);
    }
}

void THistory::Keep(const TBlockRecord& b, uint64_t lost) {
    const bool rolling = b.Length == 1;
    // At the rolling calibres a freeze, a calibre change or an error starts a new history too: a
    // screenful looked back at never spans the gap.
    if (sessions_.empty() || sessions_.back().TimeIndex != b.TimeIndex || sessions_.back().VoltIndex != b.VoltIndex ||
        sessions_.back().Rolling != rolling || (rolling && sessions_.back().Run != b.Run)) {
        TSession s;
        s.TimeIndex = b.TimeIndex;
        s.VoltIndex = b.VoltIndex;
        s.Rolling = rolling;
        s.Run = b.Run;
        // An empty range at the number its store gives next, so session numbers index the store
        // directly.
        s.First = s.End = rolling ? samples_.End() : blocks_.End();
        sessions_.push_back(s);
    }
    TSession& s = sessions_.back();
    // The block that was on its way when the acquisition froze belongs to the run looked back at:
    // the place stays on the same samples. A new run (a resumption) brings the latest back.
    const bool late = offset_ > 0 && b.Run == lastRun_ && s.End > s.First;
    lastRun_ = b.Run;
    s.Lost += lost;
    uint64_t oldestBefore;
    if (rolling) {
        // Only a push that moves the store's oldest number can empty an older session; otherwise
        // the scan is skipped.
        oldestBefore = samples_.Oldest();
        samples_.Push(b.Samples[0], b.ArrivalNs);
        if (samples_.Oldest() != oldestBefore) DropEmptySessions();
    } else {
        oldestBefore = blocks_.Oldest();
        blocks_.Push(b);
        if (blocks_.Oldest() != oldestBefore) DropEmptySessions();
    }
    ++s.End;
    // The latest has moved on by one, so one more step back shows the same block: with End 100 and
    // offset 5 that is block 94, and with End 101 and offset 6 it still is. The cap applies once
    // the oldest has gone.
    offset_ = late ? std::min(Furthest(s), offset_ + 1) : 0;
}

uint64_t THistory::FirstKeptOf(const TSession& s) const {
    return std::max(s.First, s.Rolling ? samples_.Oldest() : blocks_.Oldest());
}

uint64_t THistory::KeptOf(const TSession& s) const {
    const uint64_t first = FirstKeptOf(s);
    // A session whose items have all gone ends at or before the store's oldest number; the test
    // keeps the unsigned subtraction from wrapping. End 300 with oldest 400 gives 0.
    return s.End > first ? s.End - first : 0;
}

uint64_t THistory::Furthest(const TSession& s) const {
    // Back as far as the oldest block, or as the oldest screenful of samples.
    const uint64_t kept = KeptOf(s);
    // 1200 kept samples allow an offset of 700, which leaves a full screen of 500; with 500 or
    // fewer there is no room to step.
    if (s.Rolling) return kept > uint64_t(kShownSamples) ? kept - kShownSamples : 0;
    return kept > 0 ? kept - 1 : 0;
}

void THistory::DropEmptySessions() {
    // The latest stays, even empty: it is the one that grows.
    for (size_t i = 0; i + 1 < sessions_.size();) {
        if (KeptOf(sessions_[i]) == 0)
            sessions_.erase(sessions_.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
}

void THistory::Step(TStep step) {
    CatchUp();
    if (sessions_.empty()) return;
    const TSession& s = sessions_.back();
    const uint64_t division = s.Rolling ? kDivisionSamples : 1;
    const uint64_t screen = s.Rolling ? kShownSamples : kFastScreenStep;
    const uint64_t furthest = Furthest(s);
    switch (step) {
        case TStep::Back: offset_ = std::min(furthest, offset_ + division); break;
        case TStep::ScreenBack: offset_ = std::min(furthest, offset_ + screen); break;
        // Compared before subtracting because the offset is unsigned: 30 less a division of 50
        // must stop at 0, the latest.
        case TStep::Forward: offset_ = offset_ > division ? offset_ - division : 0; break;
        case TStep::ScreenForward: offset_ = offset_ > screen ? offset_ - screen : 0; break;
        case TStep::Latest: offset_ = 0; break;
    }
}

bool THistory::StepToEvent(bool back, const std::function<bool(const uint8_t* samples)>& triggers) {
    CatchUp();
    if (sessions_.empty()) return false;
    const TSession& s = sessions_.back();
    const uint64_t kept = KeptOf(s);
    if (s.Rolling || kept == 0) return false;
    if (back) {
        // Offset o names block End - 1 - o, so the walk goes from the block before the shown one
        // to the oldest kept, at kept - 1.
        for (uint64_t o = offset_ + 1; o < kept; ++o)
            if (triggers(blocks_.At(s.End - 1 - o).Samples)) {
                offset_ = o;
                return true;
            }
    } else {
        // The test comes before the decrement: from offset 3 it tries 2, 1 and 0, and from 0
        // nothing.
        for (uint64_t o = std::min(offset_, kept); o-- > 0;)
            if (triggers(blocks_.At(s.End - 1 - o).Samples)) {
                offset_ = o;
                return true;
            }
    }
    return false;
}

bool THistory::StepToRollingEvent(bool back, const TWindowFinder& find) {
    CatchUp();
    if (sessions_.empty() || !sessions_.back().Rolling) return false;
    const TSession& s = sessions_.back();
    const uint64_t oldest = FirstKeptOf(s), shown = uint64_t(kShownSamples);
    if (s.End - oldest < shown) return false;
    const uint64_t first = s.End - offset_ - shown;  // the shown window's first sample
    // The span overlaps the shown window so that a window shifted by a single sample can be found.
    // With End 2000 and offset 300 the shown window starts at 1200: forward searches 1201 to 1999,
    // back the oldest kept to 1699.
    const uint64_t a = back ? oldest : first + 1, b = back ? first + shown : s.End;
    // At the latest, the forward span holds 499 samples, too few for a window.
    if (b <= a || b - a < shown) return false;
    std::vector<uint8_t> samples(b - a);
    samples_.Copy(a, b, samples.data(), nullptr);
    const std::optional<uint64_t> found = find(samples, back);
    if (!found || *found + shown > samples.size()) return false;
    // Turns the span-relative answer back into an offset: End 2000, a = 1201 and 50 found give
    // 2000 - 500 - 1251 = 249.
    offset_ = s.End - shown - (a + *found);
    return true;
}

std::string THistory::Where(const TSession& s, uint64_t firstShown) const {
    const uint64_t kept = KeptOf(s);
    std::string text;
    if (s.Rolling) {
        text = "échantillons " + std::string(kMinus) + std::to_string(offset_) + " / " + std::to_string(kept) +
               ", début à " + ClockTime(samples_.ArrivalNs(firstShown));
    } else {
        text = "trame " + std::string(kMinus) + std::to_string(offset_) + " / " + std::to_string(kept);
    }
    if (s.Lost) text += ", " + std::to_string(s.Lost) + " blocs perdus";
    return text;
}

void THistory::Recall(TRecalledFrame& out, int timeIndex, int voltIndex, bool frozen, bool screenOnly) {
    CatchUp();
    out.Kind = TRecalledFrame::TKind::Screen;
    out.OnScreen = false;
    // Cleared first, so the early returns below leave an empty result rather than the previous
    // one.
    out.Count = out.Shown = 0;
    out.Where.clear();
    if (sessions_.empty()) return;
    const TSession& s = sessions_.back();
    if (s.TimeIndex != timeIndex || s.VoltIndex != voltIndex || KeptOf(s) == 0) return;
    // An offset counts only while frozen; a running acquisition gets the latest samples.
    const bool back = frozen && offset_ > 0;
    if (screenOnly && !back) return;
    if (!s.Rolling) {
        // The latest block is ScreenBuffer's own.
        if (!back) return;
        const TKeptBlock& b = blocks_.At(s.End - 1 - offset_);
        out.Kind = TRecalledFrame::TKind::Block;
        out.OnScreen = true;
        out.Count = out.Shown = kBlockRecordSamples;
        std::memcpy(out.Samples, b.Samples, kBlockRecordSamples);
        // A fast block has one arrival time, put in the first slot; rolling samples each bring
        // their own.
        out.ArrivalNs[0] = b.ArrivalNs;
        out.Where = Where(s, 0);
        return;
    }
    // The rolling calibres: the screen's 500 samples ending `offset_` before the latest, and,
    // while looking back, those that follow them up to a whole frame.
    const uint64_t end = s.End - (back ? offset_ : 0);
    // A short history starts at its oldest kept sample and gives fewer than 500.
    const uint64_t first = std::max(FirstKeptOf(s), end >= uint64_t(kShownSamples) ? end - kShownSamples : 0);
    // With End 2000, offset 300 and enough kept, the screen shows 1200 to 1699 and the copy runs
    // on to 1999: Shown is 500, Count 800.
    const uint64_t last = back ? std::min(s.End, first + kBlockRecordSamples) : end;
    out.Kind = TRecalledFrame::TKind::Rolling;
    out.OnScreen = back;
    out.Shown = int(end - first);
    out.Count = int(last - first);
    samples_.Copy(first, last, out.Samples, out.ArrivalNs);
    if (back) out.Where = Where(s, first);
}

}  // namespace history
