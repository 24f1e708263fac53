#include "sim/board.h"

#include <algorithm>
#include <cmath>

#include "instrument/board_bytes.h"
#include "instrument/calibres.h"

namespace sim {

namespace {

// Neither an echo nor an answer the scope could expect.
constexpr uint8_t kStrayByte = 0xA5;

bool IsTimeLetter(uint8_t b) {
    return b == board::kTimeFast3us || b == board::kTimeFast5us || b == board::kTimeFamilyV ||
           b == board::kTimeFamilyL;
}

}  // namespace

std::optional<int64_t> SamplePeriodNs(uint8_t timeLetter, uint8_t argument) {
    const int64_t a = argument;
    switch (timeLetter) {
        case board::kTimeFast3us: return 3'000;
        case board::kTimeFast5us: return 5'000;
        case board::kTimeFamilyV: return (a + 1) * 5'000;
        case board::kTimeFamilyL: return (a + 1) * 1'000'000;
        default: return std::nullopt;
    }
}

std::optional<double> VoltsPerCount(uint8_t voltLetter) {
    for (const TVoltCalibre& c : kVoltCalibres)
        if (static_cast<uint8_t>(c.Letter) == voltLetter) return c.VoltsPerCount;
    return std::nullopt;
}

Board::Board(const SignalSpec& signal, const Faults& faults, bool onDemand)
    : signal_(signal), faults_(faults), onDemand_(onDemand), pulsePlace_(signal.Seed ^ 0x9E3779B97F4A7C15ull) {
    nextPulseNs_ = int64_t(signal.PulseEverySeconds * 1e9);
}

double PulseShare(int k, int width, PulseEdges edges, double ringing) {
    if (edges == PulseEdges::Step) {
        // The edges fall between two samples; ringing follows each one, with the edge's sign.
        const double top = k >= 0 && k < width ? 1.0 : 0.0;
        return top + ringing * (RingShare(k) - RingShare(k - width));
    }
    const int top = kPulseEdgeSamples, fall = kPulseEdgeSamples + width;
    if (k < 0 || k >= fall + kPulseEdgeSamples) return 0.0;
    if (k < top) return double(k + 1) / (kPulseEdgeSamples + 1);
    if (k < fall) return 1.0;
    return double(fall + kPulseEdgeSamples - k) / (kPulseEdgeSamples + 1);
}

std::optional<std::pair<int, int>> Board::PulseIn(int64_t periodNs) {
    const SignalSpec& p = signal_.Spec();
    if (p.Shape != Waveform::Pulse && p.Shape != Waveform::Spike) return std::nullopt;
    ++wholeBlocks_;
    bool due = false;
    if (p.PulseEveryBlocks > 0) due = wholeBlocks_ % p.PulseEveryBlocks == 0;
    if (p.PulseEverySeconds > 0) {
        // The block that spans the due moment carries it; one pulse a block at most.
        const int64_t end = signalNs_ + board::kFrameSamples * periodNs;
        if (nextPulseNs_ < end) {
            due = true;
            const int64_t every = std::max<int64_t>(1, int64_t(p.PulseEverySeconds * 1e9));
            while (nextPulseNs_ < end) nextPulseNs_ += every;
        }
    }
    if (!due) return std::nullopt;
    // The whole pulse, its edges and a margin of six samples either side lie within the block, so
    // that both of its edges can be seen crossing a level there.
    constexpr int kMargin = 6;
    const int edges = p.Edges == PulseEdges::Ramp ? kPulseEdgeSamples : 0;
    const int room = board::kFrameSamples - 2 * kMargin - 2 * edges;
    const int width = p.Shape == Waveform::Spike
                          ? 1
                          : std::clamp(int(std::lround(p.PulseWidthUs * 1000.0 / double(periodNs))), 1, room);
    std::uniform_int_distribution<int> place(kMargin, board::kFrameSamples - kMargin - 2 * edges - width);
    return std::pair{place(pulsePlace_), width};
}

bool Board::Quiet() const {
    return faults_.Silent || dead_ || (faults_.SilentAfter >= 0 && answered_ >= faults_.SilentAfter) ||
           (faults_.HangAfter >= 0 && answeredSinceReset_ >= faults_.HangAfter);
}

void Board::Reset() {
    answeredSinceReset_ = 0;
    state_ = State::Idle;
    frame_.reset();
}

bool Board::DueOnce(bool& done, int after) {
    if (done || after < 0 || answered_ < after) return false;
    done = true;
    return true;
}

void Board::Behave() {
    faults_ = Faults{};
    dead_ = false;
}

std::optional<int64_t> Board::FrameDueNs() const {
    if (state_ == State::Armed && frame_) return frame_->ReadyNs;
    return std::nullopt;
}

std::vector<Emission> Board::Advance(int64_t nowNs) {
    std::vector<Emission> out;
    if (state_ == State::Armed && frame_ && frame_->ReadyNs <= nowNs) {
        out.push_back(std::move(*frame_));
        frame_.reset();
        state_ = State::Idle;
        ++answered_;
        ++answeredSinceReset_;
    }
    return out;
}

void Board::Answer(std::vector<uint8_t> bytes, int64_t readyNs, std::vector<Emission>& out) const {
    if (Quiet()) return;
    Emission e;
    e.ReadyNs = readyNs;
    e.Bytes = std::move(bytes);
    out.push_back(std::move(e));
}

uint8_t Board::VoltEcho(uint8_t letter) {
    const bool garbled = DueOnce(garbleDone_, faults_.GarbleAfter) || faults_.WrongEcho;
    return garbled ? static_cast<uint8_t>(letter ^ 0x20) : letter;
}

Emission Board::Packet(std::vector<uint8_t> samples, int64_t readyNs) {
    Emission e;
    e.ReadyNs = readyNs;
    e.Block = true;
    e.Seq = seq_++;
    e.Bytes.reserve(samples.size() + 1);
    e.Bytes.push_back(static_cast<uint8_t>(e.Seq & 0xFF));
    e.Bytes.insert(e.Bytes.end(), samples.begin(), samples.end());
    if (DueOnce(shortDone_, faults_.ShortAfter) || faults_.ShortBlock) e.Bytes.pop_back();
    return e;
}

void Board::LiveLine(int64_t seenNs) {
    // A played capture is a live line: the board samples it from the moment it is asked, and
    // what passed while nobody asked is gone.
    if (onDemand_ && signal_.Spec().Shape == Waveform::Play) signalNs_ = std::max(signalNs_, seenNs - epochNs_);
}

void Board::Block(int64_t seenNs, int64_t periodNs, int samples, std::vector<Emission>& out) {
    LiveLine(seenNs);
    const double vpc = *VoltsPerCount(volt_);
    std::vector<uint8_t> s(static_cast<size_t>(samples));
    const auto pulse = samples == board::kFrameSamples ? PulseIn(periodNs) : std::nullopt;
    // Unpacked once: GCC 12 takes the optional's reads below for uninitialised ones.
    const auto [pulseAt, pulseWidth] = pulse.value_or(std::pair{0, 0});
    for (int i = 0; i < samples; ++i) {
        double v = signal_.Volts(signalNs_ + i * periodNs);
        if (pulse) v += signal_.Spec().Amplitude * PulseShare(i - pulseAt, pulseWidth, signal_.Spec().Edges, signal_.Spec().Ringing);
        s[i] = SampleCount(v, vpc);
    }
    signalNs_ += samples * periodNs;
    // The block goes out once its last sample has been taken.
    out.push_back(Packet(std::move(s), seenNs + samples * periodNs));
    if (pulse) {
        out.back().PulseAt = pulseAt;
        out.back().PulseWidth = pulseWidth;
    }
    ++answered_;
    ++answeredSinceReset_;
    if (DueOnce(strayDone_, faults_.StrayAfter)) {
        // Noise on the line, or a board that lost count: bytes right behind the block.
        Answer(std::vector<uint8_t>(static_cast<size_t>(faults_.StrayCount), kStrayByte), out.back().ReadyNs, out);
    }
}

void Board::Arm(int64_t seenNs, int64_t periodNs) {
    state_ = State::Armed;
    frame_.reset();
    LiveLine(seenNs);
    const double vpc = *VoltsPerCount(volt_);
    std::vector<uint8_t> s;
    s.reserve(board::kFrameSamples);
    // Sample on from now until one sample below the level is followed by one at or above it;
    // the frame starts with the sample below.
    int64_t taken = 0;
    uint8_t below = 0;
    uint8_t last = 0;
    bool crossed = false;
    while (!crossed && taken < kTriggerSearchSamples) {
        const uint8_t v = SampleCount(signal_.Volts(signalNs_ + taken * periodNs), vpc);
        crossed = taken > 0 && last < level_ && v >= level_;
        below = last;
        last = v;
        ++taken;
    }
    if (!crossed) return;  // never: the board waits until the next byte
    s.push_back(below);
    s.push_back(last);
    while (static_cast<int>(s.size()) < board::kFrameSamples) {
        s.push_back(SampleCount(signal_.Volts(signalNs_ + taken * periodNs), vpc));
        ++taken;
    }
    signalNs_ += taken * periodNs;
    frame_ = Packet(std::move(s), seenNs + taken * periodNs);
}

void Board::Idle(uint8_t byte, int64_t seenNs, std::vector<Emission>& out) {
    state_ = State::Idle;
    if (byte == board::kHello) {
        state_ = State::AfterHello;
    } else if (byte == board::kTrigger && !faults_.IgnoresTrigger) {
        Answer({board::kTriggerAck}, seenNs, out);
        state_ = State::TrigLevel;
    } else if (VoltsPerCount(byte)) {
        volt_ = byte;
        Answer({VoltEcho(byte)}, seenNs, out);
        state_ = State::AfterVolt;
    }
    // Anything else is not understood and ignored.
}

std::vector<Emission> Board::Feed(uint8_t byte, int64_t seenNs) {
    std::vector<Emission> out;
    if (!epochSet_) {
        epochNs_ = seenNs;
        epochSet_ = true;
    }
    if (state_ == State::Armed) {
        // A frame complete by now has gone out; one still being sampled is given up.
        out = Advance(seenNs);
        Reset();
    }
    const bool quietBefore = Quiet();
    switch (state_) {
        case State::Idle:
        case State::Armed:
            Idle(byte, seenNs, out);
            break;
        case State::AfterHello:
            if (byte == board::kHelloSecond) {
                std::vector<uint8_t> answer{board::kHelloAnswer};
                if (faults_.ExtraGreetingByte) answer.push_back(board::kHelloSecond);
                int64_t readyNs = seenNs;
                if (faults_.LateGreetingMs > 0 && !lateDone_) {
                    lateDone_ = true;
                    readyNs += int64_t{faults_.LateGreetingMs} * 1'000'000;
                }
                Answer(std::move(answer), readyNs, out);
                state_ = State::Idle;
            } else {
                Idle(byte, seenNs, out);
            }
            break;
        case State::AfterVolt:
            if (byte == board::kTimeFast3us || byte == board::kTimeFast5us) {
                state_ = State::Idle;
                if (!quietBefore) Block(seenNs, *SamplePeriodNs(byte, 0), board::kFrameSamples, out);
            } else if (byte == board::kTimeFamilyV || byte == board::kTimeFamilyL) {
                time_ = byte;
                Answer({byte}, seenNs, out);
                state_ = State::AfterTime;
            } else {
                Idle(byte, seenNs, out);
            }
            break;
        case State::AfterTime: {
            state_ = State::Idle;
            const int samples = time_ == board::kTimeFamilyL ? board::kRollingBytes - 1 : board::kFrameSamples;
            if (onDemand_ && !quietBefore && time_ == board::kTimeFamilyL) {
                // Sampled on demand: the input as it is when the request arrives, however slowly
                // requests come; the answer still leaves one interval later.
                signalNs_ = std::max(signalNs_, seenNs - epochNs_);
            }
            if (!quietBefore) Block(seenNs, *SamplePeriodNs(time_, byte), samples, out);
            break;
        }
        case State::TrigLevel:
            level_ = byte;
            Answer({board::kTriggerAck}, seenNs, out);
            state_ = State::TrigVolt;
            break;
        case State::TrigVolt:
            if (VoltsPerCount(byte)) {
                volt_ = byte;
                Answer({VoltEcho(byte)}, seenNs, out);
                state_ = State::TrigTime;
            } else {
                Idle(byte, seenNs, out);
            }
            break;
        case State::TrigTime:
            if (IsTimeLetter(byte)) {
                time_ = byte;
                Answer({byte}, seenNs, out);
                state_ = State::TrigArg;
            } else {
                Idle(byte, seenNs, out);
            }
            break;
        case State::TrigArg:
            state_ = State::Idle;
            if (faults_.DiesWhenArmed) dead_ = true;
            if (!quietBefore && !dead_) Arm(seenNs, *SamplePeriodNs(time_, byte));
            break;
    }
    return out;
}

}  // namespace sim
