// What the decoding tests share: a UART line drawn in counts, and a decoder of the test's own that
// fails (a fixture in the user's decoders folder of this run, never one of the library's).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decode/decode_job.h"

namespace decode_test {

// `bytes` sent 8N1 at `baud`, sampled at `rate`, idle high: `high` and `low` counts with a little
// noise (±noise, a fixed sequence), 20 bit times of idle before, 2 between bytes, 20 after.
std::vector<uint8_t> UartCounts(const std::string& bytes, double baud, double rate, int low = 70, int high = 190,
                                int noise = 4);

// The rx-data annotations of a result, as their texts ("54", "61"...).
std::vector<std::string> Texts(const decode::TDecodeResult& result, const std::string& cls);

// "54 61 72": the hexadecimal texts uart gives each byte.
std::vector<std::string> Hex(const std::string& bytes);

// The folder that XDG_DATA_HOME points at for this run (the user's decoders are below it), with
// the failing decoder `raiser` there: its decode() marks the first edge, then raises
// ValueError("panne voulue").
const std::string& UserDataHome();

}  // namespace decode_test
