#include "history/kept_samples.h"

#include <algorithm>
#include <limits>

namespace history {

void TKeptSamples::Push(uint8_t sample, int64_t arrivalNs) {
    Chunk* c = chunks_.empty() ? nullptr : chunks_.back().get();
    const int64_t offsetUs = c ? (arrivalNs - c->BaseNs) / 1000 : 0;
    // A new chunk when the last is full, or when the time no longer fits its offsets (a pause of
    // over an hour, or a clock that went back, which a monotonic one never does).
    if (!c || c->Count == kChunk || offsetUs < 0 || offsetUs > std::numeric_limits<uint32_t>::max()) {
        std::unique_ptr<Chunk> fresh = spare_ ? std::move(spare_) : std::make_unique<Chunk>();
        fresh->First = end_;
        fresh->Count = 0;
        fresh->BaseNs = arrivalNs;
        chunks_.push_back(std::move(fresh));
        c = chunks_.back().get();
    }
    c->OffsetUs[c->Count] = uint32_t((arrivalNs - c->BaseNs) / 1000);
    c->Samples[c->Count] = sample;
    ++c->Count;
    ++end_;
    if (end_ - oldest_ > bound_) {
        ++oldest_;
        const Chunk& front = *chunks_.front();
        if (oldest_ >= front.First + front.Count) {
            spare_ = std::move(chunks_.front());
            chunks_.pop_front();
        }
    }
}

const TKeptSamples::Chunk& TKeptSamples::ChunkOf(uint64_t n, uint32_t& at) const {
    // The last chunk whose first sample is at or before n.
    auto it = std::upper_bound(chunks_.begin(), chunks_.end(), n,
                               [](uint64_t v, const std::unique_ptr<Chunk>& c) { return v < c->First; });
    const Chunk& c = **(it - 1);
    at = uint32_t(n - c.First);
    return c;
}

uint8_t TKeptSamples::Sample(uint64_t n) const {
    uint32_t at;
    const Chunk& c = ChunkOf(n, at);
    return c.Samples[at];
}

int64_t TKeptSamples::ArrivalNs(uint64_t n) const {
    uint32_t at;
    const Chunk& c = ChunkOf(n, at);
    return c.BaseNs + int64_t(c.OffsetUs[at]) * 1000;
}

void TKeptSamples::Copy(uint64_t first, uint64_t last, uint8_t* samples, int64_t* arrivalNs) const {
    if (first >= last) return;
    auto it = std::upper_bound(chunks_.begin(), chunks_.end(), first,
                               [](uint64_t v, const std::unique_ptr<Chunk>& k) { return v < k->First; }) - 1;
    const Chunk* c = it->get();
    uint32_t at = uint32_t(first - c->First);
    for (uint64_t n = first; n < last; ++n, ++at) {
        if (at == c->Count) {
            c = (++it)->get();
            at = 0;
        }
        *samples++ = c->Samples[at];
        if (arrivalNs) *arrivalNs++ = c->BaseNs + int64_t(c->OffsetUs[at]) * 1000;
    }
}

}  // namespace history
