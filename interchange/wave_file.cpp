#include "interchange/wave_file.h"

#include <bit>
#include <cstring>
#include <string>

namespace interchange {

namespace {

static_assert(std::endian::native == std::endian::little, "a WAV file is little-endian");

void Put32(std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }
void Put16(std::string& s, uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); }

constexpr uint16_t kIeeeFloat = 3;  // WAVE_FORMAT_IEEE_FLOAT

}  // namespace

bool WaveFileBytes(const TRecordedRun& run, uint64_t samplerate, std::string* bytes, std::string* reason) {
    // The header holds the rate and the bytes a second (4 a sample) in 32 bits each: beyond
    // them a rate would wrap (4294968296 Hz written as 1000 Hz).
    if (samplerate == 0 || samplerate > kMostWaveRate) {
        *reason = std::to_string(samplerate) + " Hz : un fichier WAV tient une fréquence de 1 à " +
                  std::to_string(kMostWaveRate) + " Hz (son en-tête la garde sur 32 bits, et 4 octets par échantillon)";
        return false;
    }
    const uint64_t data = uint64_t(run.Counts.size()) * 4;
    // RIFF size: "WAVE", fmt (8 + 18), fact (8 + 4), data (8 + data).
    const uint64_t riff = 4 + 26 + 12 + 8 + data;
    if (riff > 0xFFFFFFFFu) {
        *reason = "trop d'échantillons pour un fichier WAV (4 Gio au plus)";
        return false;
    }
    std::string& s = *bytes;
    s.clear();
    s.reserve(size_t(riff) + 8);
    s += "RIFF";
    Put32(s, uint32_t(riff));
    s += "WAVE";
    s += "fmt ";
    Put32(s, 18);
    Put16(s, kIeeeFloat);
    Put16(s, 1);               // channels
    Put32(s, uint32_t(samplerate));
    Put32(s, uint32_t(samplerate * 4));  // bytes a second
    Put16(s, 4);               // bytes a frame
    Put16(s, 32);              // bits a sample
    Put16(s, 0);               // no extension
    // A format other than PCM states its length in frames.
    s += "fact";
    Put32(s, 4);
    Put32(s, uint32_t(run.Counts.size()));
    s += "data";
    Put32(s, uint32_t(data));
    for (uint8_t c : run.Counts) {
        const float v = float((int(c) - 128) * run.VoltsPerCount);
        s.append(reinterpret_cast<const char*>(&v), 4);
    }
    return true;
}

}  // namespace interchange
