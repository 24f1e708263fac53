// The serial line's timing between the PC and the board: each byte takes one byte time on
// the wire in either direction. A byte time of 0 stands for an unpaced line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "sim/board.h"

namespace sim {

// 10 bits at 115200 baud, rounded to whole nanoseconds.
int64_t ByteTimeNs(int baud, int bitsPerByte);

// When the board has a byte of the PC complete: one byte time after it was written, and not
// before the previous byte has been.
class RxLine {
public:
    explicit RxLine(int64_t byteNs) : byteNs_(byteNs) {}
    int64_t Seen(int64_t writtenNs);
    void Clear() { freeNs_ = 0; }

private:
    int64_t byteNs_;
    int64_t freeNs_ = 0;
};

// A byte that has gone out: the last of a block, or one outside any block (an answer).
struct ByteSent {
    uint8_t Value;
    bool InBlock;
    bool EndsBlock;
    uint32_t Seq;     // of the block
    size_t Length;    // of the block
    int32_t PulseAt;  // the block's rare pulse (first sample), -1: none
    int32_t PulseWidth;
};

// What the board sends, byte by byte in order, each due when it has crossed the line. The PC
// gets them as a USB serial adapter hands them over: in packets of up to kPacketBytes of
// back-to-back bytes, each packet once its last byte is in, never a byte early. An adapter
// with a latency timer (ftdi_sio) holds a packet that is not full until its timer runs out,
// counted from the packet's first byte: latencyNs of 16 ms is its default, 1 ms its
// low-latency mode.
class TxLine {
public:
    explicit TxLine(int64_t byteNs, int64_t latencyNs = 0) : byteNs_(byteNs), latencyNs_(latencyNs) {}
    void Queue(const Emission& e);
    static constexpr size_t kPacketBytes = 64;
    // What a latency-timer adapter puts in a full packet: 64 bytes less its 2 status bytes.
    static constexpr size_t kTimerPacketBytes = 62;

    bool Empty() const { return bytes_.empty(); }
    // When the next packet is complete.
    std::optional<int64_t> NextDueNs() const;
    // Copies the bytes due by nowNs from the front, at most max of them; returns the count.
    size_t Due(int64_t nowNs, uint8_t* out, size_t max) const;
    // Drops the first n bytes, which have been written; returns those that end a block or
    // belong to none.
    std::vector<ByteSent> Consume(size_t n);
    void Clear();

private:
    struct Byte {
        int64_t DueNs;
        uint8_t Value;
        bool InBlock;
        bool EndsBlock;
        uint32_t Seq;
        uint32_t Length;
        int32_t PulseAt;
        int32_t PulseWidth;
    };
    // The first packet: how many bytes it holds and when the PC gets it.
    struct Packet {
        size_t Count;
        int64_t HandedNs;
    };
    Packet FirstPacket() const;

    int64_t byteNs_;
    int64_t latencyNs_;
    int64_t freeNs_ = 0;  // the line is busy until then
    std::deque<Byte> bytes_;
};

}  // namespace sim
