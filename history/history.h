// The history: every block of the stream taken in and kept in memory, the last 1000 blocks of the
// fast calibres and up to 20 million samples of the rolling ones, each with its arrival time;
// a change of calibres starts a new history (a session) while the older ones stay until the
// bounds take their blocks. While the acquisition is frozen the user steps back through the
// latest session: a block at a time at the fast calibres, a division (50 samples) or a screen
// (500) at the rolling ones.
//
// Everything here is guarded by the instrument's DisplayLock: the display thread takes in the
// new blocks at each redraw (CatchUp, from Recall), the window thread steps under the same lock.
// The ring holds 4096 blocks, 14 s at the rolling calibres and minutes at the fast ones, and the
// display redraws after every block while the acquisition runs; once frozen only the block that
// was on its way arrives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "history/kept_blocks.h"
#include "history/kept_samples.h"
#include "instrument/frame_recall.h"

namespace history {

inline constexpr size_t kKeptBlocks = 1000;
inline constexpr size_t kKeptSamples = 20'000'000;
inline constexpr int kShownSamples = 500;     // the screen's columns
inline constexpr int kDivisionSamples = 50;   // one division of the grid
inline constexpr int kFastScreenStep = 10;    // blocks, for the "one screen" step at the fast calibres

// One history: the blocks (fast) or samples (rolling) of one pair of calibres, numbered as the
// stores number them.
struct TSession {
    int TimeIndex = 0;
    int VoltIndex = 0;
    bool Rolling = false;
    uint64_t Run = 0;    // the run of the acquisition (TBlockRecord::Run): a rolling history is one run
    uint64_t First = 0;  // its first block or sample, kept or not any more
    uint64_t End = 0;    // one past its last
    uint64_t Lost = 0;   // blocks of the stream this history did not get
};

enum class TStep { Back, Forward, ScreenBack, ScreenForward, Latest };

class THistory final : public TFrameRecall {
public:
    // Attaches to the stream: the history starts with the next block published.
    explicit THistory(TBlockStream& stream, size_t keptBlocks = kKeptBlocks, size_t keptSamples = kKeptSamples);

    // Takes in every block published since the last call.
    void CatchUp();
    // Keeps one block; `lost`: blocks of the stream missed just before it.
    void Keep(const TBlockRecord& b, uint64_t lost = 0);

    const std::deque<TSession>& Sessions() const { return sessions_; }
    // Blocks or samples of a session still kept.
    uint64_t KeptOf(const TSession& s) const;
    uint64_t FirstKeptOf(const TSession& s) const;
    const TKeptBlocks& Blocks() const { return blocks_; }
    const TKeptSamples& Samples() const { return samples_; }
    size_t Bytes() const { return blocks_.Bytes() + samples_.Bytes(); }

    // Moves through the latest session; a block of a new run brings it back to the latest, the one
    // still on its way when the acquisition froze leaves the same samples shown.
    void Step(TStep step);
    // The fast calibres: moves to the nearest kept block of the latest session before (`back`) or
    // after the one shown for which `triggers` holds (the trigger search is the display's; the
    // history only walks); false, leaving the place as it is, when there is none, and at the
    // rolling calibres.
    bool StepToEvent(bool back, const std::function<bool(const uint8_t* samples)>& triggers);
    // The rolling calibres: moves the screen's 500 samples to the nearest window before (`back`) or
    // after the one shown that `find` names. `find` gets the kept samples where such a window may
    // lie (back: from the oldest kept to the shown window's last; forward: from the sample after
    // the shown window's first to the latest) and answers the first sample of its window, from the
    // span's start; false, leaving the place as it is, when there is none.
    using TWindowFinder = std::function<std::optional<uint64_t>(std::span<const uint8_t> samples, bool back)>;
    bool StepToRollingEvent(bool back, const TWindowFinder& find);
    // Blocks (fast) or samples (rolling) back from the latest; 0: the latest.
    uint64_t Offset() const { return offset_; }

    void Recall(TRecalledFrame& out, int timeIndex, int voltIndex, bool frozen, bool screenOnly = false) override;

private:
    void DropEmptySessions();
    uint64_t Furthest(const TSession& s) const;  // the largest offset into `s`
    std::string Where(const TSession& s, uint64_t firstShown) const;

    TBlockStream::Reader reader_;
    TKeptBlocks blocks_;
    TKeptSamples samples_;
    std::deque<TSession> sessions_;
    uint64_t offset_ = 0;
    uint64_t lastRun_ = 0;  // the run of the last block kept
    TBlockRecord scratch_;  // one block taken out of the ring
};

}  // namespace history
