/*
 * Loads a captured signal into memory and tells its voltage at any moment, repeating it without
 * end. Load picks a reader by the file's first bytes or its name; each reader checks its format,
 * then either returns null with a message in *error or hands the samples to Analog or Logic.
 * Analog captures keep one float per sample, logic ones only the sample numbers where the level
 * changes, and Volts looks up either kind without altering anything. A size limit is applied
 * before memory is set aside for file data.
 */
#include "sim/playback.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <zip.h>

namespace sim {

namespace {

// A capture longer than this is refused rather than read: the simulator keeps it in memory.
constexpr uint64_t kMostBytes = uint64_t(1) << 30;

// Text of nothing but blanks gives an empty string; the test on a is needed because substr would
// throw when started at npos.
std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Compares backwards from the last character, ignoring case, so "Capture.SR" ends with ".sr". The
// length test comes first because std::equal would otherwise run past the front of a shorter s.
bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), s.rbegin(),
                                                 [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

// ---- sigrok sessions

class Zip {
public:
    // A failed open leaves zip_ null. Open has to be asked before Has or Read, which hand the
    // pointer to libzip as it is.
    explicit Zip(const std::string& path) {
        int err = 0;
        zip_ = zip_open(path.c_str(), ZIP_RDONLY, &err);
    }
    ~Zip() {
        // zip_discard closes the archive without writing anything back, which suits one that is
        // only read.
        if (zip_) zip_discard(zip_);
    }
    bool Open() const { return zip_ != nullptr; }
    bool Has(const std::string& name) const { return zip_name_locate(zip_, name.c_str(), 0) >= 0; }
    // The whole entry; false when it is missing, unreadable or too large.
    bool Read(const std::string& name, std::string* out, uint64_t* budget) const {
        zip_stat_t st;
        zip_stat_init(&st);
        // The size in the archive's directory is held against the budget before out is resized, so
        // an oversized entry is refused without being unpacked.
        if (zip_stat(zip_, name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > *budget) return false;
        zip_file_t* f = zip_fopen(zip_, name.c_str(), 0);
        if (!f) return false;
        out->resize(size_t(st.size));
        const zip_int64_t n = zip_fread(f, out->data(), st.size);
        zip_fclose(f);
        // A short read counts as a failure, and the budget is charged only for an entry read in
        // full.
        if (n < 0 || uint64_t(n) != st.size) return false;
        *budget -= st.size;
        return true;
    }

private:
    zip_t* zip_ = nullptr;
};

// The [device 1] section's keys.
std::map<std::string, std::string> DeviceSection(const std::string& ini) {
    // Lines before the section or in another one are skipped. A key that occurs twice keeps its
    // last value.
    std::map<std::string, std::string> keys;
    std::istringstream in(ini);
    std::string line;
    bool inDevice = false;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty()) continue;
        if (line.front() == '[') {
            inDevice = line == "[device 1]";
            continue;
        }
        const size_t eq = line.find('=');
        if (inDevice && eq != std::string::npos) keys[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
    }
    return keys;
}

// The chunks of one stream in their order: `base`-1, -2, ... or `base` alone (the oldest sessions).
std::vector<std::string> Chunks(const Zip& zip, const std::string& base) {
    std::vector<std::string> names;
    // Counts up from 1 and stops at the first missing number: with -1, -2 and -4 present, only the
    // first two are used.
    for (int i = 1; zip.Has(base + "-" + std::to_string(i)); ++i) names.push_back(base + "-" + std::to_string(i));
    if (names.empty() && zip.Has(base)) names.push_back(base);
    return names;
}

// Reads the metadata first, for the sample rate and the channel's place, then only the stream that
// holds the chosen channel. A name borne by both a logic and an analog channel selects the logic
// one.
std::shared_ptr<const Playback> LoadSigrok(const PlaySpec& source, std::string* error) {
    Zip zip(source.Path);
    if (!zip.Open()) {
        *error = source.Path + ": not a sigrok session (not a zip file)";
        return nullptr;
    }
    uint64_t budget = kMostBytes;
    std::string metadata;
    if (!zip.Read("metadata", &metadata, &budget)) {
        *error = source.Path + ": not a sigrok session (no metadata)";
        return nullptr;
    }
    auto keys = DeviceSection(metadata);
    // A missing samplerate reads as an empty text, for which SigrokRate returns 0, so it ends in
    // the same message as an unreadable one.
    const double rate = SigrokRate(keys["samplerate"]);
    if (!(rate > 0)) {
        *error = source.Path + ": no samplerate in its metadata";
        return nullptr;
    }
    // Channels by name: logic probes are probeN (bit N-1), analog ones analogN.
    std::string names;
    // -1 means not found. names gathers every channel seen, for the messages that ask the user to
    // choose.
    int bit = -1, analog = -1, analogCount = 0;
    for (const auto& [key, value] : keys) {
        // The digit test keeps out keys that merely begin with the same word. The numbers in the
        // keys start at 1 and bits at 0, so probe9 becomes bit 8.
        if (key.rfind("probe", 0) == 0 && key.size() > 5 && std::isdigit((unsigned char)key[5])) {
            names += " '" + value + "'";
            if (value == source.Channel) bit = std::atoi(key.c_str() + 5) - 1;
        } else if (key.rfind("analog", 0) == 0 && key.size() > 6 && std::isdigit((unsigned char)key[6])) {
            names += " '" + value + "'";
            ++analogCount;
            // Without a channel name the first analog channel is taken provisionally; the check
            // after the loop accepts it only if it is the sole one.
            if (value == source.Channel || (source.Channel.empty() && analog < 0)) analog = std::atoi(key.c_str() + 6);
        }
    }
    if (source.Channel.empty() && analogCount != 1) {
        *error = source.Path + ": say which channel to play (--channel NAME); it has" + names;
        return nullptr;
    }
    if (bit < 0 && analog < 0) {
        *error = source.Path + ": no channel '" + source.Channel + "'; it has" + names;
        return nullptr;
    }
    if (bit >= 0) {
        // unitsize is the number of bytes per logic sample, 1 if not stated. Text that is no
        // number becomes 0 through atoi and is refused below, as is a bit lying outside the
        // sample.
        const int unitsize = keys.count("unitsize") ? std::atoi(keys["unitsize"].c_str()) : 1;
        if (unitsize < 1 || unitsize > 8 || bit >= unitsize * 8) {
            *error = source.Path + ": unitsize " + keys["unitsize"] + " does not hold channel '" + source.Channel + "'";
            return nullptr;
        }
        const std::string capture = keys.count("capturefile") ? keys["capturefile"] : "logic-1";
        const std::vector<std::string> chunks = Chunks(zip, capture);
        if (chunks.empty()) {
            *error = source.Path + ": no logic samples";
            return nullptr;
        }
        // Kept as the samples where the channel changes: hours of a quiet line take no room.
        std::vector<uint64_t> toggles;
        // n runs on across the chunks, so the toggles are positions in the whole capture and not
        // in one chunk.
        uint64_t n = 0;
        bool first = false, level = false;
        std::string data;
        for (const std::string& name : chunks) {
            if (!zip.Read(name, &data, &budget)) {
                *error = source.Path + ": cannot read " + name;
                return nullptr;
            }
            // Bytes at the end of a chunk that do not fill a sample are left out.
            const size_t units = data.size() / size_t(unitsize);
            const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data());
            for (size_t u = 0; u < units; ++u, ++n) {
                // Picks the byte, then the bit within it: bit 8 with a unitsize of 2 is the lowest
                // bit of each sample's second byte.
                const bool b = (p[u * size_t(unitsize) + size_t(bit / 8)] >> (bit % 8)) & 1;
                // The very first sample sets the starting level and is no toggle. Later ones are
                // recorded only on a change, so the list is strictly ascending, as the binary
                // search in Volts requires.
                if (n == 0) first = level = b;
                else if (b != level) toggles.push_back(n), level = b;
            }
            // Handing the size back makes the limit apply to one chunk at a time, so a logic
            // capture may be far longer in total. The analog branch keeps all its samples and does
            // not do this.
            budget += data.size();  // each chunk is let go before the next
        }
        if (n == 0) {
            *error = source.Path + ": no logic samples";
            return nullptr;
        }
        return Playback::Logic(rate, n, first, std::move(toggles), source.LowVolts, source.HighVolts);
    }
    const std::vector<std::string> chunks = Chunks(zip, "analog-1-" + std::to_string(analog));
    std::vector<float> volts;
    std::string data;
    for (const std::string& name : chunks) {
        if (!zip.Read(name, &data, &budget)) {
            *error = source.Path + ": cannot read " + name;
            return nullptr;
        }
        const size_t at = volts.size();
        // Samples are 4-byte floats copied in the machine's own byte order; a remainder of fewer
        // than 4 bytes in a chunk is dropped.
        volts.resize(at + data.size() / 4);
        std::memcpy(volts.data() + at, data.data(), (data.size() / 4) * 4);
    }
    if (volts.empty()) {
        *error = source.Path + ": no analog samples";
        return nullptr;
    }
    for (float& v : volts)
        if (!std::isfinite(v)) v = 0.0f;  // a sample the analyser could not read: none of the board's
    return Playback::Analog(rate, std::move(volts));
}

// ---- WAV: the first channel; float as volts, PCM at full scale as +-1 V

uint32_t U32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
// Like U32, builds the number byte by byte from little-endian data, so neither the alignment of p
// nor the machine's byte order matters.
uint16_t U16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

// Walks the RIFF chunks, remembers the format from "fmt " and returns at the first "data" chunk
// that holds a whole frame. Other chunks are stepped over.
std::shared_ptr<const Playback> LoadWave(const PlaySpec& source, const std::string& bytes, std::string* error) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) {
        *error = source.Path + ": not a WAV file";
        return nullptr;
    }
    // These stay 0 until a "fmt " chunk is read, so data that comes before its format is refused
    // as unplayable.
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = U32(p + at + 4);
        // end is clipped to the bytes really there: a file cut short, or one whose header claims
        // too much, plays as far as it goes.
        const size_t body = at + 8, end = body + std::min<size_t>(size, bytes.size() - body);
        if (std::memcmp(p + at, "fmt ", 4) == 0 && size >= 16 && end - body >= 16) {
            format = U16(p + body);
            channels = U16(p + body + 2);
            rate = U32(p + body + 4);
            bits = U16(p + body + 14);
            // The extensible format keeps the real format code in the first two bytes of its
            // sub-format field, 24 bytes into the chunk.
            if (format == 0xFFFE && size >= 26 && end - body >= 26) format = U16(p + body + 24);  // extensible
        } else if (std::memcmp(p + at, "data", 4) == 0) {
            const bool pcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            const bool flt = format == 3 && bits == 32;
            if (!(pcm || flt) || channels == 0 || rate == 0) {
                *error = source.Path + ": a WAV format it cannot play (PCM 8/16/24/32 bits or float 32 bits)";
                return nullptr;
            }
            // A frame is one sample of every channel: 16-bit stereo has frames of 4 bytes, and
            // stepping by whole frames always lands on the first channel. An incomplete last frame
            // is dropped by the division.
            const size_t frame = size_t(channels) * bits / 8, frames = (end - body) / frame;
            std::vector<float> volts(frames);
            for (size_t k = 0; k < frames; ++k) {
                const unsigned char* s = p + body + k * frame;
                float v;
                // 8-bit samples are unsigned around 128, the wider ones signed. For 24 bits the
                // three bytes go to the top of a 32-bit word and are shifted back down, which
                // carries the sign along: FF FF FF becomes -256, then -1.
                if (flt) std::memcpy(&v, s, 4), v = std::isfinite(v) ? v : 0.0f;
                else if (bits == 8) v = (float(s[0]) - 128.0f) / 128.0f;
                else if (bits == 16) v = float(int16_t(U16(s))) / 32768.0f;
                else if (bits == 24) v = float(int32_t(uint32_t(s[0]) << 8 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 24) >> 8) / 8388608.0f;
                else v = float(int32_t(U32(s))) / 2147483648.0f;
                volts[k] = v;
            }
            if (volts.empty()) break;
            return Playback::Analog(double(rate), std::move(volts));
        }
        // RIFF chunks are padded to an even length that the size field does not count: a chunk of
        // size 5 takes up 6 bytes.
        at = body + size + (size & 1);
    }
    *error = source.Path + ": no samples in the WAV file";
    return nullptr;
}

// ---- a Tarnvale recording: its volts end to end, at its first calibres' spacing

std::shared_ptr<const Playback> LoadRecording(const PlaySpec& source, const std::string& text, std::string* error) {
    std::istringstream in(text);
    std::string line;
    double spacing = 0, firstTime = 0, lastTime = 0;
    std::vector<float> volts;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line[0] == '#') {
            // "# calibres : temps 0.5 ms, tension 5 V, 5e-06 s par échantillon, ..."
            const size_t at = line.find(" s par ");
            // Takes the number between the last ", " and " s par ", which is 5e-06 in the line
            // above and gives a rate of 200000 samples per second. Only the first such spacing is
            // used, even if later blocks were taken at another.
            if (spacing == 0 && at != std::string::npos) {
                const size_t from = line.rfind(", ", at);
                if (from != std::string::npos) spacing = std::strtod(line.c_str() + from + 2, nullptr);
            }
            continue;
        }
        // block,index,time_s,volts,count
        std::istringstream fields(line);
        std::string block, index, time, v;
        // A line with fewer than four fields is skipped; whatever follows the fourth is ignored.
        if (!std::getline(fields, block, ',') || !std::getline(fields, index, ',') || !std::getline(fields, time, ',') ||
            !std::getline(fields, v, ','))
            continue;
        char* end = nullptr;
        const double t = std::strtod(time.c_str(), &end);
        if (end == time.c_str()) continue;  // the column names
        // Volts that cannot be read count as 0 and still take their place, so that the samples
        // after them do not move up.
        const double x = std::strtod(v.c_str(), nullptr);
        if (volts.empty()) firstTime = t;
        lastTime = t;
        volts.push_back(std::isfinite(x) ? float(x) : 0.0f);
    }
    if (volts.empty()) {
        *error = source.Path + ": no samples in the recording";
        return nullptr;
    }
    // With no spacing in the comments it is averaged from the times, n samples having n - 1 gaps:
    // four samples from 0 to 0.003 s give 0.001 s.
    if (!(spacing > 0) && volts.size() > 1) spacing = (lastTime - firstTime) / double(volts.size() - 1);
    // Last resort, 1 ms, for a single sample or times that do not advance; it also keeps the
    // division below from a zero spacing.
    if (!(spacing > 0)) spacing = 1e-3;
    return Playback::Analog(1.0 / spacing, std::move(volts));
}

}  // namespace

// Number and optional unit, with or without a blank between: "200 kHz" gives 200000. Units are
// case-sensitive, and anything not understood gives 0, which LoadSigrok treats as no rate.
double SigrokRate(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !(v > 0)) return 0;
    const std::string unit = Trim(end);
    if (unit.empty() || unit == "Hz") return v;
    if (unit == "kHz") return v * 1e3;
    if (unit == "MHz") return v * 1e6;
    if (unit == "GHz") return v * 1e9;
    return 0;
}

std::shared_ptr<Playback> Playback::Analog(double rate, std::vector<float> volts) {
    auto p = std::make_shared<Playback>();
    p->rate_ = rate;
    // The size has to be taken before volts is moved from on the next line.
    p->samples_ = volts.size();
    p->volts_ = std::move(volts);
    return p;
}

// toggles must be ascending sample numbers below samples; first is the level of sample 0, before
// any toggle.
std::shared_ptr<Playback> Playback::Logic(double rate, uint64_t samples, bool first, std::vector<uint64_t> toggles,
                                          double low, double high) {
    auto p = std::make_shared<Playback>();
    p->rate_ = rate;
    p->samples_ = samples;
    p->logic_ = true;
    p->first_ = first;
    p->toggles_ = std::move(toggles);
    p->low_ = low;
    p->high_ = high;
    return p;
}

// Holds each sample until the next, without interpolation. Times before 0 read as 0. At 1000
// samples per second and 4 samples in all, 5.5 ms falls on sample 5, which wraps to sample 1.
double Playback::Volts(int64_t tNs) const {
    // An empty capture would otherwise lead to a remainder by zero below.
    if (samples_ == 0) return 0.0;
    // Whole passes are dropped in integers, so that hours of playing keep their place.
    const long double at = (long double)(std::max<int64_t>(tNs, 0)) * 1e-9L * (long double)rate_;
    const uint64_t n = uint64_t(at) % samples_;
    if (!logic_) return volts_[size_t(n)];
    // upper_bound counts the toggles at or before n, so a toggle's own sample already has the new
    // level. With toggles at 3 and 7, sample 3 has seen one change and is inverted, sample 7 two
    // and is back at the first level.
    const size_t changes = size_t(std::upper_bound(toggles_.begin(), toggles_.end(), n) - toggles_.begin());
    return (first_ != (changes % 2 == 1)) ? high_ : low_;
}

std::shared_ptr<const Playback> Playback::Load(const PlaySpec& source, std::string* error) {
    std::ifstream file(source.Path, std::ios::binary);
    if (!file) {
        *error = source.Path + ": " + std::strerror(errno);
        return nullptr;
    }
    char magic[4] = {};
    file.read(magic, 4);
    // The name counts as well as the content, so a .sr file that is no zip gets a message about
    // sessions. Sessions leave before the size check below because LoadSigrok applies its own
    // limit to the unpacked data.
    if (std::memcmp(magic, "PK\x03\x04", 4) == 0 || EndsWith(source.Path, ".sr")) return LoadSigrok(source, error);
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size < 0 || uint64_t(size) > kMostBytes) {
        *error = source.Path + ": too large to play (1 GiB at most)";
        return nullptr;
    }
    std::string bytes(size_t(size), '\0');
    file.seekg(0);
    file.read(bytes.data(), size);
    // The CSV reader comes last because a recording has no signature to test; any other kind of
    // file also ends up there and is refused if no line yields a sample.
    if (std::memcmp(magic, "RIFF", 4) == 0) return LoadWave(source, bytes, error);
    return LoadRecording(source, bytes, error);
}

}  // namespace sim
