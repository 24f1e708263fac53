#include "interchange/sigrok_session.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include <cerrno>

#include <sys/stat.h>
#include <zip.h>

#include "instrument/calibres.h"
#include "interchange/volt_scale.h"
#include "platform/system_reason.h"

namespace interchange {

namespace {

using std::string_view;

// Samples per analog chunk: sigrok writes one per packet it receives; a few megabytes each
// keep memory and the zip's directory small.
constexpr size_t kChunkSamples = 1 << 20;

std::string ZipReason(zip_error_t* e) { return std::string("erreur de libzip : ") + zip_error_strerror(e); }

// libsigrok's own way of writing a rate: "200 kHz", "1 MHz", "333333 Hz".
std::string RateText(uint64_t hz) {
    if (hz >= 1'000'000'000 && hz % 1'000'000'000 == 0) return std::to_string(hz / 1'000'000'000) + " GHz";
    if (hz >= 1'000'000 && hz % 1'000'000 == 0) return std::to_string(hz / 1'000'000) + " MHz";
    if (hz >= 1'000 && hz % 1'000 == 0) return std::to_string(hz / 1'000) + " kHz";
    return std::to_string(hz) + " Hz";
}

// As sr_parse_sizestring reads it: a number, an optional space, an optional k, M or G, an
// optional "Hz".
bool ParseRate(string_view s, double* hz) {
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc()) return false;
    s.remove_prefix(size_t(r.ptr - s.data()));
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    if (!s.empty()) {
        const char m = s.front();
        if (m == 'k' || m == 'K') v *= 1e3;
        else if (m == 'M' || m == 'm') v *= 1e6;
        else if (m == 'G' || m == 'g') v *= 1e9;
        if (std::strchr("kKMmGg", m)) s.remove_prefix(1);
    }
    if (!s.empty() && s != "Hz" && s != "hz" && s != "HZ") return false;
    *hz = v;
    return v > 0;
}

string_view Trim(string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The keys of one group of an INI text (GLib's key file, as libsigrok writes it).
std::map<std::string, std::string> IniGroup(string_view text, string_view group) {
    std::map<std::string, std::string> keys;
    bool in = false;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        const string_view line = Trim(text.substr(0, nl));
        text.remove_prefix(nl == string_view::npos ? text.size() : nl + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            in = line == "[" + std::string(group) + "]";
            continue;
        }
        const size_t eq = line.find('=');
        if (in && eq != string_view::npos) keys[std::string(Trim(line.substr(0, eq)))] = std::string(Trim(line.substr(eq + 1)));
    }
    return keys;
}

struct TZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};

// The most the texts of a session (`version`, `metadata`) may take: a few lines.
constexpr uint64_t kMostText = 1 << 20;

// The most a deflated entry can grow: deflate's own limit is about 1032 to 1.
constexpr uint64_t kMostInflation = 1032;

// Every size an entry claims, bounded before anything is allocated: what it takes in the file
// within the file's real size, what it gives within what its method can make of that, and
// within `most` bytes. A zip's directory is the file's word, and a lying one (a `metadata` of
// 2^62 bytes) must not become an allocation. False with *reason.
bool EntrySize(zip_t* z, zip_uint64_t index, uint64_t fileSize, uint64_t most, uint64_t* size, std::string* reason) {
    zip_stat_t st;
    zip_stat_init(&st);
    const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_NAME;
    if (zip_stat_index(z, index, 0, &st) != 0 || (st.valid & needed) != needed) {
        *reason = "un fichier de l'archive n'a pas de taille lisible";
        return false;
    }
    const std::string name = std::string("« ") + st.name + " »";
    const uint64_t mostMade = st.comp_method == ZIP_CM_STORE ? st.comp_size : st.comp_size * kMostInflation + 64;
    if (st.comp_size > fileSize) {
        *reason = name + " dit occuper " + std::to_string(st.comp_size) + " octets dans un fichier qui en a " +
                  std::to_string(fileSize);
        return false;
    }
    if (st.size > mostMade) {
        *reason = name + " annonce " + std::to_string(st.size) + " octets, plus que ses " + std::to_string(st.comp_size) +
                  " octets dans l'archive ne peuvent en donner";
        return false;
    }
    if (st.size > most) {
        *reason = name + " annonce " + std::to_string(st.size) + " octets, plus que les " + std::to_string(most) +
                  " permis";
        return false;
    }
    *size = st.size;
    return true;
}

// An entry of `size` bytes (bounded by EntrySize) into *data.
bool ReadEntry(zip_t* z, zip_uint64_t index, uint64_t size, std::string* data) {
    zip_file_t* f = zip_fopen_index(z, index, 0);
    if (!f) return false;
    data->resize(size);
    const zip_int64_t n = zip_fread(f, data->data(), size);
    zip_fclose(f);
    return n == zip_int64_t(size);
}

int Number(const std::map<std::string, std::string>& keys, const std::string& key) {
    const auto it = keys.find(key);
    int v = 0;
    if (it == keys.end()) return 0;
    std::from_chars(it->second.data(), it->second.data() + it->second.size(), v);
    return v;
}

}  // namespace

bool SigrokSessionBytes(const TRecordedRun& run, uint64_t samplerate, std::string* bytes, std::string* reason) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) {
        *reason = ZipReason(&error);
        return false;
    }
    zip_source_keep(buffer);  // kept past zip_close, to read the archive back out of memory
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(buffer, zip_source_free);
    zip_t* z = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!z) {
        *reason = ZipReason(&error);
        return false;
    }
    std::unique_ptr<zip_t, TZipCloser> zip(z);
    // The texts and chunks must live until zip_close, which reads them.
    const std::string version = "2";
    const std::string metadata = "[global]\nsigrok version=0.5.2\n\n[device 1]\nsamplerate=" + RateText(samplerate) +
                                 "\ntotal analog=1\nanalog1=CH1\n";
    std::vector<std::vector<float>> chunks;
    for (size_t from = 0; from < run.Counts.size(); from += kChunkSamples) {
        auto& c = chunks.emplace_back(std::min(kChunkSamples, run.Counts.size() - from));
        for (size_t i = 0; i < c.size(); ++i) c[i] = float((int(run.Counts[from + i]) - 128) * run.VoltsPerCount);
    }
    static_assert(std::endian::native == std::endian::little, "chunks are float32 little-endian");
    auto add = [&](const std::string& name, const void* data, size_t size, bool deflate) {
        zip_source_t* s = zip_source_buffer(z, data, size, 0);
        if (!s) return false;
        const zip_int64_t index = zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(s);
            return false;
        }
        // Fastest deflate: float32 samples of a byte-wide source shrink well all the same.
        return zip_set_file_compression(z, zip_uint64_t(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                        deflate ? 1 : 0) == 0;
    };
    bool ok = add("version", version.data(), version.size(), false) &&
              add("metadata", metadata.data(), metadata.size(), true);
    for (size_t k = 0; ok && k < chunks.size(); ++k)
        ok = add("analog-1-1-" + std::to_string(k + 1), chunks[k].data(), chunks[k].size() * sizeof(float), true);
    if (!ok || zip_close(z) != 0) {
        *reason = std::string("erreur de libzip : ") + zip_strerror(z);
        return false;
    }
    zip.release();  // closed
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(buffer, &st) != 0 || zip_source_open(buffer) != 0) {
        *reason = ZipReason(zip_source_error(buffer));
        return false;
    }
    bytes->resize(st.size);
    const zip_int64_t n = zip_source_read(buffer, bytes->data(), st.size);
    zip_source_close(buffer);
    if (n != zip_int64_t(st.size)) {
        *reason = ZipReason(zip_source_error(buffer));
        return false;
    }
    return true;
}

bool ReadSigrokSession(const std::string& path, TRecording* out, std::string* message, std::string* reason) {
    *out = TRecording{};
    out->Path = path;
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        *reason = err == ZIP_ER_NOZIP || err == ZIP_ER_INCONS
                      ? "ce n'est pas une session sigrok (pas une archive zip)"
                      : std::string("session sigrok illisible : ") + zip_error_strerror(&e);
        zip_error_fini(&e);
        return false;
    }
    std::unique_ptr<zip_t, TZipCloser> zip(z);
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) {
        *reason = platform::SystemReason(errno);
        return false;
    }
    const uint64_t fileSize = uint64_t(file.st_size);
    const auto refused = [&](const std::string& why) {
        *reason = "session sigrok refusée : " + why;
        return false;
    };
    std::string version, metadata, why;
    uint64_t size = 0;
    const zip_int64_t vi = zip_name_locate(z, "version", 0);
    if (vi >= 0 && !EntrySize(z, zip_uint64_t(vi), fileSize, kMostText, &size, &why)) return refused(why);
    if (vi < 0 || !ReadEntry(z, zip_uint64_t(vi), size, &version)) {
        *reason = "ce n'est pas une session sigrok (le fichier « version » manque)";
        return false;
    }
    if (Trim(version) != "2") {
        *reason = "session sigrok de version « " + std::string(Trim(version)) +
                  " » : seule la version 2 s'ouvre (enregistrez-la de nouveau avec PulseView ou sigrok-cli)";
        return false;
    }
    const zip_int64_t mi = zip_name_locate(z, "metadata", 0);
    if (mi >= 0 && !EntrySize(z, zip_uint64_t(mi), fileSize, kMostText, &size, &why)) return refused(why);
    if (mi < 0 || !ReadEntry(z, zip_uint64_t(mi), size, &metadata)) {
        *reason = "session sigrok coupée : le fichier « metadata » manque";
        return false;
    }
    const auto device = IniGroup(metadata, "device 1");
    if (device.empty()) {
        *reason = "session sigrok sans appareil ([device 1] manque)";
        return false;
    }
    const int logic = Number(device, "total probes");
    const int analog = Number(device, "total analog");
    if (logic > 0 || device.count("capturefile")) {
        *reason = "la session contient " + std::to_string(logic) +
                  " voies logiques : seule une session d'une voie analogique s'ouvre";
        return false;
    }
    if (analog != 1) {
        *reason = "la session a " + std::to_string(analog) + " voies analogiques : seule une session d'une voie s'ouvre";
        return false;
    }
    // The channel's number: the N of its analogN key, and of its chunks' names.
    int channel = 0;
    for (const auto& [key, value] : device)
        if (key.starts_with("analog") && key != "analog")
            std::from_chars(key.data() + 6, key.data() + key.size(), channel);
    double hz = 0;
    const auto rate = device.find("samplerate");
    if (rate == device.end() || !ParseRate(rate->second, &hz) || !std::isfinite(hz)) {
        *reason = "session sigrok sans fréquence d'échantillonnage lisible";
        return false;
    }
    const std::string prefix = "analog-1-" + std::to_string(channel) + "-";
    std::vector<std::pair<uint64_t, zip_uint64_t>> chunks;  // (its number, its index)
    const zip_int64_t entries = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* name = zip_get_name(z, zip_uint64_t(i), 0);
        if (!name || !std::string_view(name).starts_with(prefix)) continue;
        uint64_t n = 0;
        const char* end = name + std::strlen(name);
        const auto r = std::from_chars(name + prefix.size(), end, n);
        if (r.ec == std::errc() && r.ptr == end) chunks.emplace_back(n, zip_uint64_t(i));
    }
    std::sort(chunks.begin(), chunks.end());
    // Every chunk's size, bounded, before the samples are given room: all of them within the
    // samples a recording may hold, and the room taken once.
    std::vector<uint64_t> sizes;
    uint64_t total = 0;
    for (const auto& [n, index] : chunks) {
        const uint64_t left = (kMostSamples - total / 4) * 4;
        if (!EntrySize(z, index, fileSize, left, &size, &why))
            return refused(why + " (" + std::to_string(kMostSamples / 1'000'000) + " M échantillons au plus)");
        sizes.push_back(size);
        total += size;
    }
    std::vector<float> volts;
    volts.reserve(size_t(total / 4));
    std::string data;
    for (size_t k = 0; k < chunks.size(); ++k) {
        const auto [n, index] = chunks[k];
        if (!ReadEntry(z, index, sizes[k], &data) || data.size() % 4 != 0) {
            *reason = "session sigrok coupée : le morceau « " + prefix + std::to_string(n) + " » est illisible";
            return false;
        }
        const size_t at = volts.size();
        volts.resize(at + data.size() / 4);
        std::memcpy(volts.data() + at, data.data(), data.size());
        // A value that is no number would become a real-looking count: refused, where it is.
        for (size_t i = at; i < volts.size(); ++i)
            if (!std::isfinite(volts[i]))
                return refused("l'échantillon " + std::to_string(i) + " vaut " + (std::isnan(volts[i]) ? "nan" : "inf") +
                               " : ce n'est pas une tension");
    }
    if (volts.empty()) {
        *reason = "la session ne contient aucun échantillon";
        return false;
    }
    TRecordedRun& run = out->Runs.emplace_back();
    const TVoltScale scale = CountsFromVolts(volts, &run.Counts);
    run.VoltIndex = scale.VoltIndex;
    run.VoltsPerCount = scale.VoltsPerCount;
    run.SecondsPerSample = 1 / hz;
    // The time calibre whose interval it is (the rolling ones are measured: within 1 %).
    for (int k = 0; k < kTimeCalibreCount; ++k) {
        const TTimeCalibre& c = kTimeCalibres[size_t(k)];
        const double off = std::fabs(run.SecondsPerSample - c.SecondsPerSample()) / c.SecondsPerSample();
        if (off <= (c.BlockLength == 1 ? 0.01 : 1e-5)) run.TimeIndex = k;
    }
    const size_t blockLength = run.TimeIndex >= 0 ? size_t(kTimeCalibres[size_t(run.TimeIndex)].BlockLength) : 1024;
    for (size_t i = 0; i < run.Counts.size(); i += blockLength) run.BlockStarts.push_back(i);
    *message = ScaleMessage(scale);
    return true;
}

}  // namespace interchange
