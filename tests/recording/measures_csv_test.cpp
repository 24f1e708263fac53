// The measurements log's line format, and the line writer that takes its lines: whole lines
// within the flush period, a full disk ending it with the file whole and the reason given.
#include "recording/measures_csv.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "recording/line_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

using recording::TMeasuresRow;

namespace {

// Opens the file anew on each call, so a poll sees what the writer has put out so far. A file that
// is empty or can't be opened gives an empty string.
std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(MeasuresCsvTest, ALineHoldsEachValueInItsColumnAndNothingWhereThereIsNone) {
    const struct {
        const char* name;
        TMeasuresRow row;
        const char* line;
    } cases[] = {
        {"every value", {1.5, 1000.0, 5.9356, -0.0625, 2.9678, 0.5, 0.001, -2.9678, 2.9678},
         "1.500000,1000,5.9356,-0.0625,2.9678,0.5,0.001,-2.9678,2.9678,,,,,,,,,,\n"},
        {"no frequency, duty or period", {0.0166667, std::nullopt, 0.0, 1.25, 1.25, std::nullopt, std::nullopt, 1.25, 1.25},
         "0.016667,,0,1.25,1.25,,,1.25,1.25,,,,,,,,,,\n"},
        {"nothing at all", {12.0, {}, {}, {}, {}, {}, {}, {}, {}}, "12.000000,,,,,,,,,,,,,,,,,,\n"},
        {"small and large", {3600.25, 2.5e6, 0.000123456789, -1e-9, 1e-3, 0.123456789, 4e-7, -0.02, 0.04},
         "3600.250000,2500000,0.000123456789,-1e-09,0.001,0.123456789,4e-07,-0.02,0.04,,,,,,,,,,\n"},
    };
    // The braces fill the first nine columns and the assignments below fill the other ten. A
    // transition flagged true prints with '<' before it, and a preshoot of 0.0 prints as 0, which
    // keeps a measured zero apart from an empty field.
    TMeasuresRow pulses{2.0, 1000.0, 6.0, 0.0, 3.0, 0.5, 0.001, -3.0, 3.0};
    pulses.TopV = 3.0;
    pulses.BaseV = -3.0;
    pulses.AmplitudeV = 6.0;
    pulses.RiseS = display::TransitionTime{2e-05, true};  // a step: shorter than a sample
    pulses.FallS = display::TransitionTime{4.5e-05, false};
    pulses.PositiveWidthS = 0.0005;
    pulses.NegativeWidthS = 0.0005;
    pulses.OvershootPct = 10.0;
    pulses.PreshootPct = 0.0;
    pulses.Edges = 19;
    std::string out;
    recording::AppendMeasuresLine(out, pulses);
    EXPECT_EQ(out, "2.000000,1000,6,0,3,0.5,0.001,-3,3,3,-3,6,<2e-05,4.5e-05,0.0005,0.0005,10,0,19\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Text already in the string must stay, since the line is appended to it.
        std::string out = "before\n";
        recording::AppendMeasuresLine(out, c.row);
        EXPECT_EQ(out, std::string("before\n") + c.line);
    }
}

TEST(MeasuresCsvTest, TheHeaderGivesVersionStartPortAndTheColumns) {
    recording::TRecordingHeader h{"9.9", "/dev/ttyUSB0", std::chrono::system_clock::from_time_t(0)};
    const std::string text = recording::MeasuresCsvHeader(h);
    std::istringstream in(text);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "# Tarnvale 9.9 : mesures");
    // West of UTC the epoch falls on 31 December 1969 in local time, so only the century is
    // compared here, and the next check takes the length alone.
    EXPECT_TRUE(lines[1].starts_with("# début : 19")) << lines[1];  // with its offset from UTC
    EXPECT_EQ(lines[1].size(), std::string("# début : 1970-01-01T00:00:00+00:00").size()) << lines[1];
    EXPECT_EQ(lines[2], "# port : /dev/ttyUSB0");
    for (size_t k = 0; k + 1 < lines.size(); ++k) EXPECT_TRUE(lines[k].starts_with("#")) << lines[k];
    EXPECT_EQ(lines.back(),
              "time_s,frequency_hz,peak_to_peak_v,mean_v,rms_v,duty,period_s,min_v,max_v,top_v,base_v,amplitude_v,"
              "rise_s,fall_s,pos_width_s,neg_width_s,overshoot_pct,preshoot_pct,edges");
}

// The fixture owns the descriptor. A writer is a local of the test body, so it is gone before the
// destructor closes fd; the folder goes after that, as members are destroyed once the destructor's
// body has run.
class LineWriterTest : public ::testing::Test {
protected:
    int Open() {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        return fd;
    }
    ~LineWriterTest() override {
        if (fd >= 0) close(fd);
    }
    TempFolder folder{"tarnvale-lines"};
    std::string path = (folder.Path() / "mesures.csv").string();
    int fd = -1;
};

TEST_F(LineWriterTest, LinesReachTheFileWithinTheFlushPeriodWhileWriting) {
    recording::TLineWriter w;
    recording::TLineWriter::Options o;
    o.FlushMs = 50;
    w.Start(Open(), "# en-tête\n", o);
    w.Append("1,2\n");
    // Waiting before Stop() shows that the flush period brought the line out, not the stop.
    EXPECT_TRUE(WaitUntil([&] { return Content(path) == "# en-tête\n1,2\n"; }));
    w.Append("3,4\n");
    w.Stop();
    EXPECT_EQ(Content(path), "# en-tête\n1,2\n3,4\n");
    EXPECT_EQ(w.Bytes(), Content(path).size());
    EXPECT_EQ(w.Error(), 0);
}

TEST_F(LineWriterTest, AFullDiskEndsItWithEveryLineWholeAndTheReasonGiven) {
    // The header takes 11 bytes, as ê is two in UTF-8, and each line takes 12. The first line ends
    // at byte 23, the second gets only 7 of its bytes before the 30 are used up, and so the file
    // must be cut back to 23.
    const size_t room = 30;
    size_t used = 0;
    recording::TLineWriter::Options o;
    o.FlushMs = 20;
    o.Write = [&used, room](int f, const void* d, size_t n) -> ssize_t {
        if (used >= room) {
            errno = ENOSPC;
            return -1;
        }
        const size_t take = std::min(n, room - used);
        const ssize_t w = ::write(f, d, take);
        if (w > 0) used += size_t(w);
        return w;
    };
    // Declared before the writer, as used is, so both outlive the callbacks that refer to them.
    std::atomic<int> failedWith{0};
    o.Failed = [&](int e) { failedWith = e; };
    recording::TLineWriter w;
    w.Start(Open(), "# en-tête\n", o);
    for (int k = 0; k < 10; ++k) w.Append("12345,67890\n");
    ASSERT_TRUE(WaitUntil([&] { return failedWith.load() != 0; }));
    EXPECT_EQ(failedWith.load(), ENOSPC);
    w.Append("after\n");  // nothing more once ended, and no wait
    w.Stop();
    EXPECT_EQ(w.Error(), ENOSPC);
    const std::string text = Content(path);
    EXPECT_EQ(text, "# en-tête\n12345,67890\n") << "cut back to the last whole line";
}

TEST_F(LineWriterTest, PastItsBoundLinesAreDroppedCountedAndMarked) {
    recording::TLineWriter::Options o;
    o.FlushMs = 60'000;  // nothing goes out before the stop
    o.MaxPendingBytes = 8;
    recording::TLineWriter w;
    w.Start(Open(), "", o);
    // These 5 bytes stay pending. Another 5 would make 10, over the bound of 8, so both later
    // lines are dropped.
    w.Append("1234\n");
    w.Append("5678\n");  // over the bound
    w.Append("9abc\n");
    w.Stop();
    EXPECT_EQ(w.Dropped(), 2u);
    EXPECT_EQ(Content(path), "1234\n");
}
