// libsigrokdecode, behind one door. The library runs the decoders in an embedded Python and is not
// thread-safe: every call here is made by the decoding thread (decode_worker.h), one at a time
// (a lock of the process's own, should two workers ever run). Python starts with the first call,
// when decoding is first asked for, and stays until the program ends: an interpreter finalized
// and started again does not bring its extension modules back reliably.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "decode/catalogue.h"
#include "decode/decoder_chain.h"

namespace decode {

struct TRawAnnotation {
    uint64_t StartSample = 0;
    uint64_t EndSample = 0;
    std::string Decoder;
    std::string Class;
    std::string Text;
};

// Starts the library (once) and reads its decoders: those shipped with it and the user's own
// (~/.local/share/libsigrokdecode/decoders; SIGROKDECODE_DIR in their place when set). False with
// *error in French when the library cannot start or finds no decoder.
bool StartDecoders(TCatalogue* catalogue, std::string* error);

// Decodes one run of contiguous samples (one byte each, bit 0 the channel) at `samplerate` in a
// session of its own, ended whatever happens. False with *error in French when a decoder fails
// (a Python exception, the library refusing the samples); *out then holds what came before it.
// A stop set while it runs ends it between two chunks (false, *error empty).
bool DecodeLogic(const TDecoderStack& stack, const TCatalogue& catalogue, std::span<const uint8_t> logic,
                 uint64_t samplerate, const std::atomic<bool>& stop, std::vector<TRawAnnotation>* out,
                 std::string* error);

}  // namespace decode
