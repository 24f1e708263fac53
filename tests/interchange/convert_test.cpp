// Convert's choices where a format cannot hold a recording, without the outside tools: the
// whole rate at the rolling calibres, refused past 1 %, and nothing left behind a refusal.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "interchange/convert.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace interchange;

// A rolling-calibre recording ("10 s": 0.2 s a sample nominally) whose samples came `spacing`
// apart.
std::string Rolling(double spacing) {
    // The calibre line gives 0.2 s whatever the spacing, so only the time column shows how far
    // apart the samples really came.
    std::string s = std::string("# Tarnvale ") + TARNVALE_VERSION + " : enregistrement continu\n" +
                    "block,index,time_s,volts,count\n"
                    "# calibres : temps 10 s, tension 5 V, 0.2 s par échantillon, 0.1562 V par unité\n";
    // One sample a block, index 0 each time, from 1 s on: with a spacing of 0.21 the last row, k =
    // 49, is at 11.29 s.
    for (int k = 0; k < 50; ++k) {
        char line[64];
        std::snprintf(line, sizeof line, "%d,0,%.6f,0.1562,129\n", k, 1 + k * spacing);
        s += line;
    }
    return s;
}

TEST(ConvertTest, ARollingRunTakesTheNearestWholeRateOrIsRefusedPastOnePercent) {
    // A spacing of 0.201 s is about 4.975 Hz, 0.5 % from the whole rate 5; 0.21 s is about 4.76
    // Hz, nearly 5 % from it and past the limit.
    const struct {
        const char* name;
        double spacing;
        int status;
        const char* said;
    } cases[] = {
        {"exactly 5 Hz", 0.2, kConverted, ""},
        {"0.5 % off 5 Hz", 0.201, kConverted, "enregistré à 5 Hz, la fréquence entière la plus proche"},
        {"4.5 % off 5 Hz", 0.21, kCannotHold, "plus de 1 %"},
    };
    TempFolder folder("tarnvale-convert");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string csv = (folder.Path() / "lent.csv").string();
        // The temporary stream closes at the end of this statement, so the whole recording is on
        // disk before Convert reads it.
        std::ofstream(csv, std::ios::trunc) << Rolling(c.spacing);
        for (const char* ext : {".sr", ".wav"}) {
            const std::string out = (folder.Path() / (std::string("lent") + ext)).string();
            // The cases share their output names: a file left by a converted case would make the
            // refused one seem to have written something.
            std::filesystem::remove(out);
            std::string messages;
            EXPECT_EQ(Convert(csv, out, &messages), c.status) << messages;
            EXPECT_NE(messages.find(c.said), std::string::npos) << messages;
            EXPECT_EQ(std::filesystem::exists(out), c.status == kConverted) << "whole or not at all";
            // An empty text is found in any string, so the check above proves nothing for the
            // exact rate; this one does.
            if (c.status == kConverted && !*c.said) {
                EXPECT_EQ(messages.find("la plus proche"), std::string::npos) << "nothing rounded, nothing said: " << messages;
            }
        }
    }
}

TEST(ConvertTest, ARecordingOfSeveralRunsBecomesOneFilePerRunOrNoneAtAll) {
    TempFolder folder("tarnvale-convert");
    std::string s = Rolling(0.2);
    // The first run ends at 1 + 49 * 0.2 = 10.8 s, just before the pause.
    s += "# pause : 11.000000 s, gel\n# reprise : 20.000000 s\n";
    for (int k = 50; k < 60; ++k) s += std::to_string(k) + ",0," + std::to_string(20 + (k - 50) * 0.2) + ",0.1562,129\n";
    // This line alone, with no pause, parts the second run from the third; being the last of its
    // kind, it is also where rfind cuts the third run off below.
    s += "# calibres : temps 10 s, tension 5 V, 0.2 s par échantillon, 0.1562 V par unité\n";
    // The third run's samples came 0.3 s apart: refused, and the two before it are not written.
    for (int k = 60; k < 70; ++k) s += std::to_string(k) + ",0," + std::to_string(40 + (k - 60) * 0.3) + ",0.1562,129\n";
    const std::string csv = (folder.Path() / "r.csv").string();
    std::ofstream(csv) << s;
    std::string messages;
    // 0.3 s apart is 3.33 Hz, and the nearest whole rate, 3, is 10 % off.
    EXPECT_EQ(Convert(csv, (folder.Path() / "r.sr").string(), &messages), kCannotHold);
    EXPECT_NE(messages.find("la partie 3"), std::string::npos) << messages;
    for (const char* name : {"r.sr", "r-1.sr", "r-2.sr", "r-3.sr"}) EXPECT_FALSE(std::filesystem::exists(folder.Path() / name)) << name;

    // Without the third run: two files, each named in the messages.
    std::ofstream(csv, std::ios::trunc) << s.substr(0, s.rfind("# calibres"));
    // Emptied so that the texts found below can only come from the second conversion.
    messages.clear();
    ASSERT_EQ(Convert(csv, (folder.Path() / "r.wav").string(), &messages), kConverted) << messages;
    EXPECT_NE(messages.find("2 parties"), std::string::npos) << messages;
    for (const char* name : {"r-1.wav", "r-2.wav"}) {
        EXPECT_TRUE(std::filesystem::exists(folder.Path() / name)) << name;
        EXPECT_NE(messages.find((folder.Path() / name).string() + " : "), std::string::npos) << messages;
    }
    // With several runs the name asked for only lends its stem and extension to the numbered
    // parts.
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "r.wav"));
}

}  // namespace
