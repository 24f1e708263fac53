/*
 * Synthesizes decoder input and the expected texts to compare with, and installs a Python decoder
 * that fails on purpose. A byte string becomes a list of bit levels, then samples with repeatable
 * jitter. The decoder's files and the environment variable leading to them are made on the first
 * call of UserDataHome, whose static result later calls share. A global test environment makes
 * that call before the first test, since the variable has to be set before the decoding library
 * looks for decoders.
 */
#include "tests/decode/decode_fixtures.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace decode_test {

std::vector<uint8_t> UartCounts(const std::string& bytes, double baud, double rate, int low, int high, int noise) {
    std::vector<int> bits(20, 1);
    for (unsigned char b : bytes) {
        bits.push_back(0);
        for (int i = 0; i < 8; ++i) bits.push_back((b >> i) & 1);
        bits.push_back(1);
        bits.push_back(1);
        bits.push_back(1);
    }
    bits.insert(bits.end(), 20, 1);
    const size_t n = size_t(double(bits.size()) / baud * rate);
    std::vector<uint8_t> counts(n);
    uint32_t lcg = 12345;
    for (size_t i = 0; i < n; ++i) {
        // Taken from i afresh, so rounding does not build up at 10.42 samples a bit (9600 baud,
        // 100 kHz); the min keeps a last sample that rounds up inside the list.
        const size_t bit = std::min(bits.size() - 1, size_t(double(i) / rate * baud));
        lcg = lcg * 1664525u + 1013904223u;
        // With noise 4 the remainder is 0 to 8, so the jitter runs from -4 to 4.
        const int jitter = noise ? int(lcg >> 16) % (2 * noise + 1) - noise : 0;
        counts[i] = uint8_t(std::clamp((bits[bit] ? high : low) + jitter, 0, 255));
    }
    return counts;
}

std::vector<std::string> Texts(const decode::TDecodeResult& result, const std::string& cls) {
    std::vector<std::string> t;
    for (const decode::TAnnotation& a : result.Annotations)
        if (a.Class == cls) t.push_back(a.Text);
    return t;
}

std::vector<std::string> Hex(const std::string& bytes) {
    std::vector<std::string> t;
    for (unsigned char b : bytes) {
        char buf[4];
        // b is unsigned, so 0x90 gives "90" and not a sign-extended value cut to fit the buffer.
        std::snprintf(buf, sizeof buf, "%02X", b);
        t.push_back(buf);
    }
    return t;
}

namespace {

constexpr const char* kRaiser = R"(import sigrokdecode as srd

class Decoder(srd.Decoder):
    api_version = 3
    id = 'raiser'
    name = 'Raiser'
    longname = 'A decoder that fails'
    desc = 'Marks the first edge, then raises.'
    license = 'gplv3+'
    inputs = ['logic']
    outputs = []
    tags = ['Debug']
    channels = ({'id': 'data', 'name': 'DATA', 'desc': 'Data'},)
    annotations = (('edge', 'Edge'),)

    def reset(self):
        pass

    def start(self):
        self.out_ann = self.register(srd.OUTPUT_ANN)

    def decode(self):
        self.wait({0: 'e'})
        self.put(self.samplenum, self.samplenum + 1, self.out_ann, [0, ['edge']])
        raise ValueError('panne voulue')
)";

// Set before any test runs, so that the library, started by the first job, finds it.
class UserDecoders : public ::testing::Environment {
public:
    void SetUp() override { (void)UserDataHome(); }
    void TearDown() override { std::filesystem::remove_all(UserDataHome()); }
};

[[maybe_unused]] ::testing::Environment* const g_userDecoders = ::testing::AddGlobalTestEnvironment(new UserDecoders);

}  // namespace

const std::string& UserDataHome() {
    static const std::string home = [] {
        char folder[] = "/tmp/tarnvale-decoders-XXXXXX";
        const std::string h = mkdtemp(folder) ? folder : "/tmp";
        const std::filesystem::path pd = std::filesystem::path(h) / "libsigrokdecode" / "decoders" / "raiser";
        std::filesystem::create_directories(pd);
        // The package must export Decoder itself. Each temporary stream closes at the end of its
        // statement, so both files are complete on return.
        std::ofstream(pd / "__init__.py") << "from .pd import Decoder\n";
        std::ofstream(pd / "pd.py") << kRaiser;
        setenv("XDG_DATA_HOME", h.c_str(), 1);
        return h;
    }();
    return home;
}

}  // namespace decode_test
