// Files that lie: a sigrok session whose zip claims sizes it does not hold, samples that are no
// numbers, a rate a WAV header cannot hold (times that are none: recording_csv_test.cpp). Each is refused with its reason,
// without the memory it claims and without a file written. The zips are built here, byte by
// byte, a few hundred bytes each.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "interchange/convert.h"
#include "interchange/recording_csv.h"
#include "interchange/sigrok_session.h"
#include "interchange/wave_file.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace interchange;

uint32_t Crc32(const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void Put(std::string& s, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xFF);
}

// One entry of a zip: its data as stored, and the sizes its headers claim (by default the true
// ones). Method 8 (deflate) with data that is never inflated: a refusal comes before.
struct Entry {
    std::string Name;
    std::string Data;
    uint16_t Method = 0;
    uint64_t Size = UINT64_MAX;      // claimed uncompressed size; UINT64_MAX: Data's
    uint64_t CompSize = UINT64_MAX;  // claimed compressed size; UINT64_MAX: Data's
};

// A zip holding the entries, sizes past 32 bits in a zip64 extra field, as in the local and
// central headers alike.
std::string Zip(const std::vector<Entry>& entries) {
    std::string file, central;
    for (const Entry& e : entries) {
        const uint64_t size = e.Size == UINT64_MAX ? e.Data.size() : e.Size;
        const uint64_t comp = e.CompSize == UINT64_MAX ? e.Data.size() : e.CompSize;
        std::string extra;
        const bool big = size >= 0xFFFFFFFFu || comp >= 0xFFFFFFFFu;
        if (big) {
            Put(extra, 0x0001, 2);
            Put(extra, 16, 2);
            Put(extra, size, 8);
            Put(extra, comp, 8);
        }
        const uint32_t size32 = big ? 0xFFFFFFFFu : uint32_t(size), comp32 = big ? 0xFFFFFFFFu : uint32_t(comp);
        const uint64_t offset = file.size();
        Put(file, 0x04034b50, 4);
        Put(file, 45, 2);
        Put(file, 0, 2);
        Put(file, e.Method, 2);
        Put(file, 0, 4);  // time and date
        Put(file, Crc32(e.Data), 4);
        Put(file, comp32, 4);
        Put(file, size32, 4);
        Put(file, e.Name.size(), 2);
        Put(file, extra.size(), 2);
        file += e.Name + extra + e.Data;
        Put(central, 0x02014b50, 4);
        Put(central, 45, 2);
        Put(central, 45, 2);
        Put(central, 0, 2);
        Put(central, e.Method, 2);
        Put(central, 0, 4);
        Put(central, Crc32(e.Data), 4);
        Put(central, comp32, 4);
        Put(central, size32, 4);
        Put(central, e.Name.size(), 2);
        Put(central, extra.size(), 2);
        Put(central, 0, 2);  // comment
        Put(central, 0, 2);  // disk
        Put(central, 0, 2);  // internal attributes
        Put(central, 0, 4);  // external attributes
        Put(central, offset, 4);
        central += e.Name + extra;
    }
    const uint64_t at = file.size();
    file += central;
    Put(file, 0x06054b50, 4);
    Put(file, 0, 4);
    Put(file, entries.size(), 2);
    Put(file, entries.size(), 2);
    Put(file, central.size(), 4);
    Put(file, at, 4);
    Put(file, 0, 2);
    return file;
}

std::string Floats(const std::vector<float>& v) { return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 4); }

const char* kMetadata = "[global]\nsigrok version=0.5.2\n\n[device 1]\nsamplerate=1 kHz\ntotal analog=1\nanalog1=CH1\n";

// A session of one analog channel: `version`, `metadata` and the chunks given.
std::string Session(const std::string& metadata, std::vector<Entry> chunks, Entry meta = {}) {
    std::vector<Entry> entries{{"version", "2"}};
    meta.Name = "metadata";
    if (meta.Data.empty()) meta.Data = metadata;
    entries.push_back(meta);
    for (Entry& c : chunks) entries.push_back(std::move(c));
    return Zip(entries);
}

TEST(HostileFilesTest, ASessionIsRefusedWithItsReasonForEverySizeOrValueItCannotHold) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::string good = Floats({0.1562f, 0.3124f, 0.0f});
    const struct {
        const char* name;
        std::string zip;
        const char* reason;  // in the refusal; "" when it opens
    } cases[] = {
        {"a sound session", Session(kMetadata, {{"analog-1-1-1", good}}), ""},
        {"metadata claiming 2^62 bytes", Session(kMetadata, {{"analog-1-1-1", good}}, {"", "x\x01\x02", 8, uint64_t(1) << 62}),
         "« metadata » annonce 4611686018427387904 octets"},
        {"a chunk claiming more than deflate makes of its bytes",
         Session(kMetadata, {{"analog-1-1-1", std::string(100, '\0'), 8, 100 * 2000}}), "ne peuvent en donner"},
        {"a stored chunk claiming more than it holds", Session(kMetadata, {{"analog-1-1-1", good, 0, 4096}}),
         "ne peuvent en donner"},
        {"a chunk beyond the samples a recording may hold",
         Session(kMetadata, {{"analog-1-1-1", std::string(500'000, '\0'), 8, 450'000'000}}), "100 M échantillons au plus"},
        {"a nan sample", Session(kMetadata, {{"analog-1-1-1", good}, {"analog-1-1-2", Floats({0.1f, nan})}}),
         "l'échantillon 4 vaut nan"},
        {"an inf sample", Session(kMetadata, {{"analog-1-1-1", Floats({-inf})}}), "l'échantillon 0 vaut inf"},
        {"an inf rate",
         Session("[global]\n[device 1]\nsamplerate=inf Hz\ntotal analog=1\nanalog1=CH1\n", {{"analog-1-1-1", good}}),
         "fréquence d'échantillonnage"},
    };
    TempFolder folder("tarnvale-hostile");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder.Path() / "s.sr").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.zip;
        TRecording r;
        std::string message, reason;
        const bool opened = ReadSigrokSession(path, &r, &message, &reason);
        if (!*c.reason) {
            ASSERT_TRUE(opened) << reason;
            EXPECT_EQ(r.Runs.at(0).Counts, (std::vector<uint8_t>{129, 130, 128}));
            continue;
        }
        EXPECT_FALSE(opened);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_TRUE(r.Runs.empty());
        std::string messages;
        EXPECT_EQ(Convert(path, (folder.Path() / "s.csv").string(), &messages), kUnreadable) << messages;
        EXPECT_FALSE(std::filesystem::exists(folder.Path() / "s.csv"));
    }
}

TEST(HostileFilesTest, TheCommandLineRefusesALyingSessionWithItsReasonInsteadOfDying) {
    TempFolder folder("tarnvale-hostile");
    const std::string path = (folder.Path() / "menteur.sr").string();
    std::ofstream(path, std::ios::binary) << Session(kMetadata, {}, {"", "x\x01\x02", 8, uint64_t(1) << 62});
    ASSERT_LT(std::filesystem::file_size(path), 500u);
    QProcess p;
    p.start(QString::fromLocal8Bit(std::getenv("TARNVALE_BIN")),
            {"--convert", QString::fromStdString(path), QString::fromStdString((folder.Path() / "x.csv").string())});
    ASSERT_TRUE(p.waitForFinished(30000));
    const std::string err = p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err;
    EXPECT_EQ(p.exitCode(), kUnreadable) << err;
    EXPECT_NE(err.find("metadata"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "x.csv"));
}

std::string Recording(const std::string& calibres, const std::vector<std::string>& rows) {
    std::string s = std::string("# Tarnvale ") + TARNVALE_VERSION + " : enregistrement continu\n" +
                    "block,index,time_s,volts,count\n" + calibres + "\n";
    for (const std::string& r : rows) s += r + "\n";
    return s;
}

TEST(HostileFilesTest, AWavRateItsHeaderCannotHoldIsRefusedAndTheHighestItHoldsReadsBackInSoxi) {
    TempFolder folder("tarnvale-hostile");
    const auto rateOf = [&](uint64_t hz) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "# calibres : temps hors calibre, tension 5 V, %.17g s par échantillon, 0.1562 V par unité",
                      1.0 / double(hz));
        const std::string path = (folder.Path() / "vite.csv").string();
        std::ofstream(path, std::ios::trunc) << Recording(line, {"0,0,0,0.1562,129", "0,1,0,0.1562,130"});
        std::filesystem::remove(folder.Path() / "vite.wav");
        std::string messages;
        return std::make_pair(Convert(path, (folder.Path() / "vite.wav").string(), &messages), messages);
    };
    // 2^32 + 1000 Hz would be written as 1000 Hz; past 2^30 - 1, the bytes a second wrap.
    for (const uint64_t hz : {uint64_t(4'294'968'296), uint64_t(1073741824)}) {
        SCOPED_TRACE(hz);
        const auto [status, messages] = rateOf(hz);
        EXPECT_EQ(status, kCannotHold) << messages;
        EXPECT_NE(messages.find("un fichier WAV tient une fréquence de 1 à 1073741823 Hz"), std::string::npos) << messages;
        EXPECT_FALSE(std::filesystem::exists(folder.Path() / "vite.wav"));
    }
    const auto [status, messages] = rateOf(1073741823);  // the highest a WAV header holds
    ASSERT_EQ(status, kConverted) << messages;
    if (QStandardPaths::findExecutable(QStringLiteral("soxi")).isEmpty()) GTEST_SKIP() << "soxi missing: scripts/install-deps installs sox";
    QProcess soxi;
    soxi.start(QStringLiteral("soxi"), {QStringLiteral("-r"), QString::fromStdString((folder.Path() / "vite.wav").string())});
    ASSERT_TRUE(soxi.waitForFinished(30000));
    // soxi prints the rate with six digits: 1.07374e+09, not the 1000 Hz or so of a wrapped one.
    EXPECT_NEAR(std::stod(soxi.readAllStandardOutput().toStdString()), 1073741823.0, 1e4);
}

}  // namespace
