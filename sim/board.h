// The board's side of the wire protocol as a state machine: fed the bytes it receives with the
// moment each was complete, it returns what to send and from when. No I/O, no clock of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "sim/signal.h"

namespace sim {

struct Faults {
    bool Silent = false;            // answers nothing
    int SilentAfter = -1;           // answers this many block/triggered requests, then nothing
    int HangAfter = -1;             // the same after every reset, until the next reset
    bool WrongEcho = false;         // echoes voltage letters wrongly
    bool ShortBlock = false;        // every block one byte short
    bool ExtraGreetingByte = false; // answers 'K' with 'O' and an echo of 'K'
    bool DiesWhenArmed = false;     // acknowledges a triggered request, then never answers again
    bool IgnoresTrigger = false;    // knows no triggered request: 't' is ignored, as any unknown byte
    int StrayAfter = -1;            // once, after this many blocks: StrayCount bytes nobody asked for
    int StrayCount = 7;
    int LateGreetingMs = 0;         // once: the first greeting is answered this late
    int GarbleAfter = -1;           // once, after this many blocks: one echo garbled
    int ShortAfter = -1;            // once, after this many blocks: one block a byte short
};

struct Emission {
    int64_t ReadyNs = 0;  // the first byte may go on the line from here on
    std::vector<uint8_t> Bytes;
    bool Block = false;   // a block or a triggered frame
    uint32_t Seq = 0;     // the block's number, counted from 0
    int32_t PulseAt = -1; // the rare pulse's first sample in the block; -1: none
    int32_t PulseWidth = 0;
};

// The rare pulse's ramped edges (PulseEdges::Ramp): straight, this many samples each between
// the baseline and the top.
inline constexpr int kPulseEdgeSamples = 4;
// The share of the pulse's height at its k-th sample, for a top `width` samples long. Step edges:
// 1 along the top (from k = 0), 0 outside, plus `ringing` times RingShare after each edge. Ramped:
// from the first sample of its rising edge, 1/5, 2/5, 3/5, 4/5, then 1 along the top, then
// 4/5 ... 1/5; 0 outside.
double PulseShare(int k, int width, PulseEdges edges = PulseEdges::Step, double ringing = 0.0);

// Nanoseconds between samples of a time calibre; nullopt for a byte that is no time letter.
std::optional<int64_t> SamplePeriodNs(uint8_t timeLetter, uint8_t argument);
// Volts per count of a voltage letter; nullopt for a byte that is no voltage letter.
std::optional<double> VoltsPerCount(uint8_t voltLetter);

class Board {
public:
    // A triggered request looks this far ahead for a crossing before it concludes there is none.
    static constexpr int64_t kTriggerSearchSamples = int64_t{1} << 21;

    // onDemand: a rolling sample is the input when its request arrives. Off for an unpaced line,
    // whose moments say nothing of the signal: there the clock moves by sample periods alone.
    Board(const SignalSpec& signal, const Faults& faults, bool onDemand = true);

    // One byte, received completely at seenNs.
    std::vector<Emission> Feed(uint8_t byte, int64_t seenNs);
    // When an armed trigger has a frame coming: the moment its last sample is taken.
    std::optional<int64_t> FrameDueNs() const;
    // The armed trigger's frame, once nowNs has reached FrameDueNs.
    std::vector<Emission> Advance(int64_t nowNs);
    // Back to waiting for a command; an armed trigger is dropped. The signal clock goes on.
    void Reset();
    // Every fault gone from now on (a dead board comes back); the state it is in stays.
    void Behave();

    int AnsweredRequests() const { return answered_; }
    int64_t SignalClockNs() const { return signalNs_; }
    bool Armed() const { return state_ == State::Armed; }

private:
    enum class State { Idle, AfterHello, AfterVolt, AfterTime, TrigLevel, TrigVolt, TrigTime, TrigArg, Armed };

    bool Quiet() const;
    void Idle(uint8_t byte, int64_t seenNs, std::vector<Emission>& out);
    void Answer(std::vector<uint8_t> bytes, int64_t readyNs, std::vector<Emission>& out) const;
    uint8_t VoltEcho(uint8_t letter);
    // A one-off fault: true the first time `after` blocks have been answered, never again.
    bool DueOnce(bool& done, int after);
    void LiveLine(int64_t seenNs);
    void Block(int64_t seenNs, int64_t periodNs, int samples, std::vector<Emission>& out);
    void Arm(int64_t seenNs, int64_t periodNs);
    Emission Packet(std::vector<uint8_t> samples, int64_t readyNs);
    // Where the rare pulse goes in the whole block about to be sampled from the signal clock
    // (the first sample of its rising edge, the width of its top), if this block carries one.
    std::optional<std::pair<int, int>> PulseIn(int64_t periodNs);

    SignalGenerator signal_;
    Faults faults_;
    State state_ = State::Idle;
    uint8_t volt_ = 0;
    uint8_t time_ = 0;
    uint8_t level_ = 0;
    int64_t signalNs_ = 0;    // the signal clock: where the next sample is taken
    bool onDemand_ = true;
    int64_t epochNs_ = 0;     // the line's clock at the first byte: the signal clock's 0
    bool epochSet_ = false;
    uint32_t seq_ = 0;
    int answered_ = 0;
    int answeredSinceReset_ = 0;
    bool dead_ = false;              // an opening of the port does not revive it
    bool strayDone_ = false;         // the one-off faults, which a reset does not bring back
    bool lateDone_ = false;
    bool garbleDone_ = false;
    bool shortDone_ = false;
    std::optional<Emission> frame_;  // while Armed: the frame to send when due
    // The rare pulse (SignalSpec): whole blocks answered, the signal clock's next due pulse, and
    // the draw of its place, apart from the noise's so that the noise stays as it was.
    int64_t wholeBlocks_ = 0;
    int64_t nextPulseNs_ = 0;
    std::mt19937_64 pulsePlace_;
};

}  // namespace sim
