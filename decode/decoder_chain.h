// A decoder chain as sigrok-cli's -P takes it, without the channel (the trace is the one channel):
// "uart:baudrate=9600", "uart:baudrate=31250,midi" (stacked decoders separated by commas,
// options by colons), "ir_nec". Parsed, then checked against what the installed decoders say of
// themselves; a refusal is a French sentence listing what exists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decode/catalogue.h"

namespace decode {

struct TChainStep {
    std::string Decoder;
    std::vector<std::pair<std::string, std::string>> Options;  // as written, in order
};

// The words alone: false with *error when a decoder's name is missing or an option has no value.
bool ParseChain(std::string_view text, std::vector<TChainStep>* out, std::string* error);

struct TOptionValue {
    std::string Id;
    TOptionInfo::Type Is = TOptionInfo::Type::Text;
    int64_t Integer = 0;
    double Float = 0;
    std::string Text;
};

struct TDecoderStep {
    std::string Decoder;
    std::string Channel;  // the decoder's channel the trace feeds (bottom of the stack only)
    std::vector<TOptionValue> Options;
};

// A chain ready for the library: each decoder known, the bottom one reading one channel, each
// other stacked on what is below it, every option its decoder's and of its type.
struct TDecoderStack {
    std::vector<TDecoderStep> Steps;
    std::string Text;  // as the user wrote it
};

// Parses and checks `text`. False with *error: an unknown decoder (the list of the decoders that
// read one channel, or of those that stack on the one below), an unknown option (the decoder's
// options with their defaults), a value not of the option's type or not among its values.
bool ResolveChain(std::string_view text, const TCatalogue& catalogue, TDecoderStack* out, std::string* error);

// "am230x, dcf77, ir_nec, …": the decoders that read one channel, by id.
std::string OneChannelDecoders(const TCatalogue& catalogue);

}  // namespace decode
