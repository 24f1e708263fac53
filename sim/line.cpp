/*
 * Computes when bytes cross a serial line in either direction, and how an adapter bundles those
 * going to the PC. Queue stamps each byte with its due time, NextDueNs and Due look at the front
 * of the queue without changing it, and a byte stays readable there until Consume or Clear drops
 * it.
 */
#include "sim/line.h"

#include <algorithm>

namespace sim {

// Adding half of baud before the division rounds to the nearest: 10 bits at 115200 baud give
// 86806, where plain division would give 86805.
int64_t ByteTimeNs(int baud, int bitsPerByte) {
    return (int64_t{1'000'000'000} * bitsPerByte + baud / 2) / baud;
}

int64_t RxLine::Seen(int64_t writtenNs) {
    if (byteNs_ == 0) return writtenNs;
    freeNs_ = std::max(writtenNs, freeNs_) + byteNs_;
    return freeNs_;
}

void TxLine::Queue(const Emission& e) {
    for (size_t i = 0; i < e.Bytes.size(); ++i) {
        int64_t due = 0;
        if (byteNs_ > 0) {
            due = std::max(e.ReadyNs, freeNs_) + byteNs_;
            freeNs_ = due;
        }
        const bool last = e.Block && i + 1 == e.Bytes.size();
        bytes_.push_back(
            {due, e.Bytes[i], e.Block, last, e.Seq, static_cast<uint32_t>(e.Bytes.size()), e.PulseAt, e.PulseWidth});
    }
}

// Reads bytes_[0] unchecked, so the queue must not be empty; NextDueNs and Due both test that
// first.
TxLine::Packet TxLine::FirstPacket() const {
    if (latencyNs_ > 0) {
        // Full, or held until the timer runs out; bytes that come meanwhile join it.
        const int64_t timerNs = bytes_[0].DueNs + latencyNs_;
        size_t count = 0;
        while (count < std::min(bytes_.size(), kTimerPacketBytes) && bytes_[count].DueNs <= timerNs) ++count;
        const bool full = count == kTimerPacketBytes;
        return {count, full ? bytes_[count - 1].DueNs : timerNs};
    }
    // A packet ends after kPacketBytes bytes, or where the line falls idle.
    size_t last = 0;
    // Back-to-back bytes are due exactly byteNs_ apart, so a larger gap means an idle line.
    // Unpaced, all are due at 0 and only the size limit ends a packet.
    while (last + 1 < std::min(bytes_.size(), kPacketBytes) &&
           bytes_[last + 1].DueNs - bytes_[last].DueNs <= byteNs_)
        ++last;
    return {last + 1, bytes_[last].DueNs};
}

std::optional<int64_t> TxLine::NextDueNs() const {
    if (bytes_.empty()) return std::nullopt;
    return FirstPacket().HandedNs;
}

size_t TxLine::Due(int64_t nowNs, uint8_t* out, size_t max) const {
    if (latencyNs_ > 0) {
        // Whole packets only, once handed over; the next one's timer starts at its first byte.
        if (bytes_.empty()) return 0;
        const Packet p = FirstPacket();
        if (p.HandedNs > nowNs) return 0;
        const size_t n = std::min(p.Count, max);
        for (size_t i = 0; i < n; ++i) out[i] = bytes_[i].Value;
        return n;
    }
    size_t n = 0;
    while (n < max && n < bytes_.size() && bytes_[n].DueNs <= nowNs) {
        out[n] = bytes_[n].Value;
        ++n;
    }
    return n;
}

std::vector<ByteSent> TxLine::Consume(size_t n) {
    std::vector<ByteSent> done;
    for (size_t i = 0; i < n && !bytes_.empty(); ++i) {
        const Byte& b = bytes_.front();
        // The inner bytes of a block leave unreported; its last byte speaks for the whole block.
        if (b.EndsBlock || !b.InBlock) done.push_back({b.Value, b.InBlock, b.EndsBlock, b.Seq, b.Length, b.PulseAt, b.PulseWidth});
        bytes_.pop_front();
    }
    return done;
}

void TxLine::Clear() {
    bytes_.clear();
    freeNs_ = 0;
}

}  // namespace sim
