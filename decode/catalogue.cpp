/*
 * Answers, from the decoders' plain descriptions, which can start a chain and which can sit on
 * another.
 */
#include "decode/catalogue.h"

#include <algorithm>

namespace decode {

bool TDecoderInfo::ReadsOneChannel() const {
    const bool logic = std::find(Inputs.begin(), Inputs.end(), "logic") != Inputs.end();
    // The last test drops a decoder that takes logic but names no channel to feed.
    return logic && Channels.size() <= 1 && !FedChannel().empty();
}

std::string TDecoderInfo::FedChannel() const {
    if (!Channels.empty()) return Channels.front();
    if (!OptChannels.empty()) return OptChannels.front();
    return {};
}

bool TDecoderInfo::StacksOn(const TDecoderInfo& lower) const {
    return std::any_of(Inputs.begin(), Inputs.end(), [&](const std::string& in) {
        // "logic" never counts as a link, even when the lower decoder puts it out.
        return in != "logic" && std::find(lower.Outputs.begin(), lower.Outputs.end(), in) != lower.Outputs.end();
    });
}

const TDecoderInfo* Find(const TCatalogue& catalogue, const std::string& id) {
    for (const TDecoderInfo& d : catalogue)
        if (d.Id == id) return &d;
    return nullptr;
}

}  // namespace decode
