// The recorder's writer thread against a block stream the test feeds itself: every block in
// order, the calibre and lost-block lines, a writer made slow, a disk that fills up.
#include "recording/recorder.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "display/trigger_options.h"
#include "instrument/calibres.h"
#include "platform/monotonic_clock.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

using recording::TRecorder;

namespace {

// A block asked for as the last one arrived: requestNs 0 is its own arrival.
TBlockRecord Block(int time, int volt, int length, uint8_t first, int64_t arrivalNs, bool triggered = false,
                   int64_t requestNs = 0) {
    // Zeroed first, so a block carries no pause unless the test sets one, and the samples past
    // length are 0.
    TBlockRecord b{};
    b.RequestNs = requestNs != 0 ? requestNs : arrivalNs;
    b.TimeIndex = time;
    b.VoltIndex = volt;
    b.Length = static_cast<uint16_t>(length);
    b.ArrivalNs = arrivalNs;
    b.Triggered = triggered;
    // A ramp that wraps at 256: with first = 7, sample 248 is 255 and sample 249 is 0. The first
    // count tells the blocks of a test apart.
    for (int i = 0; i < length; ++i) b.Samples[i] = static_cast<uint8_t>(first + i);
    return b;
}

struct Row {
    uint64_t block;
    int index;
    double time;
    double volts;
    int count;
};

struct Parsed {
    std::vector<std::string> comments;  // '#' lines after the column line, in place
    std::vector<std::string> header;    // '#' lines before it
    std::vector<Row> rows;
    bool wholeLines = true;
};

// Sorts the lines by their place relative to the column line: '#' lines go to header before it and
// to comments after it, and any other line must read as a data row. The order between comments and
// rows is lost here; Outline() keeps it.
Parsed Parse(const std::string& text) {
    Parsed p;
    // Text cut in the middle of a line lacks the final newline. An empty file counts as whole,
    // since a full disk may leave nothing.
    p.wholeLines = text.empty() || text.back() == '\n';
    std::istringstream in(text);
    std::string line;
    bool columns = false;
    while (std::getline(in, line)) {
        if (line.starts_with("#")) {
            (columns ? p.comments : p.header).push_back(line);
        } else if (line == "block,index,time_s,volts,count") {
            columns = true;
        } else {
            Row r{};
            char c1, c2, c3, c4;
            std::istringstream l(line);
            l >> r.block >> c1 >> r.index >> c2 >> r.time >> c3 >> r.volts >> c4 >> r.count;
            // A row cut short fails the extraction and is reported, but is still added, so the row
            // counts checked by the tests include it.
            EXPECT_TRUE(l && c1 == ',' && c2 == ',' && c3 == ',' && c4 == ',') << line;
            p.rows.push_back(r);
        }
    }
    return p;
}

std::string Content(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Holds the one descriptor the recorder writes through. A test that closes it early to read the
// file sets fd to -1, or TearDown() would close the same number a second time.
class RecorderTest : public ::testing::Test {
protected:
    int Open() {
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        return fd;
    }
    void TearDown() override {
        if (fd >= 0) close(fd);
    }
    TRecorder::Options Opts() {
        TRecorder::Options o;
        o.Header = {"0.1", "/dev/ttyUSB0", std::chrono::system_clock::now()};
        return o;
    }
    TempFolder folder{"tarnvale-recorder"};
    std::filesystem::path path = folder.Path() / "rec.csv";
    int fd = -1;
};

}  // namespace

TEST_F(RecorderTest, EveryBlockGoesInOrderWithItsCalibresAndMeasuredTimes) {
    TBlockStream stream(64);
    TRecorder rec;
    ASSERT_TRUE(rec.Start(stream, Open(), Opts()));
    // The zero of the time column: the arrivals below are built from it, so the expected times are
    // exact and don't depend on when the test runs.
    const int64_t start = rec.Stats().StartNs;
    const int slow = 12;  // "1s": one sample a block, 20 ms apart
    const int fast = 8;   // "50 ms": 1024 samples a block, 1 ms apart
    // Arrivals 3.5 ms apart, far from the nominal 20 ms, so a time worked out from the calibre
    // would differ from the measured one.
    for (int k = 0; k < 5; ++k) stream.Publish(Block(slow, 0, 1, uint8_t(100 + k), start + (k + 1) * 3'500'000));
    stream.Publish(Block(fast, 1, 1024, 0, start + 2'000'000'000));
    stream.Publish(Block(fast, 1, 1024, 7, start + 3'500'000'000, true));
    rec.Stop();
    // Closed only after Stop(), since the writer thread uses this descriptor until then.
    close(fd);
    fd = -1;

    const Parsed p = Parse(Content(path));
    ASSERT_TRUE(p.wholeLines);
    ASSERT_GE(p.header.size(), 3u);
    EXPECT_TRUE(p.header[0].starts_with("# Tarnvale 0.1")) << p.header[0];
    EXPECT_NE(p.header[2].find("/dev/ttyUSB0"), std::string::npos);
    // Fatal, because the checks below index the rows directly: five single-sample blocks, then two
    // of 1024.
    ASSERT_EQ(p.rows.size(), 5u + 2 * 1024u);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(p.rows[k].block, uint64_t(k));
        EXPECT_EQ(p.rows[k].index, 0);
        EXPECT_EQ(p.rows[k].count, 100 + k);
        EXPECT_NEAR(p.rows[k].time, (k + 1) * 0.0035, 1e-6) << "the measured arrival, not k × 20 ms";
        // Count 128 is zero volts. At the 5 V calibre, about 0.1562 V a count, a count of 100
        // gives -28 × 0.1562, or about -4.37 V.
        EXPECT_NEAR(p.rows[k].volts, (100 + k - 128) * kVoltCalibres[0].VoltsPerCount, 1e-6);
    }
    // Rows 0 to 4 are the slow blocks, so block 5 covers rows 5 to 1028. Its last sample is at 2.0
    // s and its first is 1023 intervals of 1 ms earlier, at 0.977 s.
    const Row& last = p.rows[5 + 1023];
    EXPECT_EQ(last.block, 5u);
    EXPECT_EQ(last.index, 1023);
    EXPECT_NEAR(last.time, 2.0, 1e-6) << "a block's last sample at its arrival";
    EXPECT_NEAR(p.rows[5].time, 2.0 - 1023 * 0.001, 1e-6) << "the others before it at the interval";
    EXPECT_EQ(p.rows[5 + 1024].block, 6u);
    EXPECT_EQ(p.rows[5 + 1024].count, 7);
    // One calibre line before the first block and one at the change; the triggered frame says so.
    std::vector<std::string> calibres;
    for (const auto& c : p.comments)
        if (c.starts_with("# calibres")) calibres.push_back(c);
    ASSERT_EQ(calibres.size(), 2u);
    EXPECT_NE(calibres[0].find("temps 1s, tension 5 V"), std::string::npos) << calibres[0];
    EXPECT_NE(calibres[1].find("temps 50 ms, tension 2.5 V"), std::string::npos) << calibres[1];
    EXPECT_NE(std::find(p.comments.begin(), p.comments.end(), "# trame déclenchée : bloc 6"), p.comments.end());
    const auto s = rec.Stats();
    EXPECT_EQ(s.Blocks, 7u);
    EXPECT_EQ(s.Samples, 5u + 2048u);
    EXPECT_EQ(s.Lost, 0u);
    EXPECT_EQ(s.Bytes, std::filesystem::file_size(path));
}

TEST_F(RecorderTest, TriggeredOnlyKeepsTheBlocksWithACrossingEachAfterItsLine) {
    TBlockStream stream(64);
    TRecorder rec;
    TRecorder::Options o = Opts();
    const display::TriggerSettings trigger{129, 5, display::TriggerSlope::Rising, 0};
    // An empty result leaves the block out of the file; otherwise the returned text, which must
    // bring its own newline, goes in as the block's line.
    o.Select = [trigger](const TBlockRecord& b, uint64_t block) -> std::optional<std::string> {
        const auto p = display::BlockTrigger(b, trigger);
        if (!p) return std::nullopt;
        return display::TriggerLine(block, p->Sample) + "\n";
    };
    ASSERT_TRUE(rec.Start(stream, Open(), std::move(o)));
    const int64_t start = rec.Stats().StartNs;
    // Where each block's pulse starts, -1 for none: only blocks 1 and 4 may be kept.
    const int pulseAt[] = {-1, 300, -1, -1, 100, -1};
    for (int k = 0; k < 6; ++k) {
        TBlockRecord b = Block(2, 0, 1024, 0, start + (k + 1) * 100'000'000);
        // Replaces the ramp, which would itself rise through 129 every 256 samples and give a
        // crossing in each block. The flat 60 lies well below the level.
        std::fill(b.Samples, b.Samples + 1024, uint8_t(60));
        if (pulseAt[k] >= 0) {
            b.Samples[pulseAt[k]] = 130;  // within the band about 129, then well above it
            // Nineteen samples at 200, then back to 60. That fall is no crossing for a rising
            // slope, so a block has one at most, reported at the 130 sample.
            std::fill(b.Samples + pulseAt[k] + 1, b.Samples + pulseAt[k] + 20, uint8_t(200));
        }
        stream.Publish(b);
    }
    rec.Stop();
    close(fd);
    fd = -1;

    const Parsed p = Parse(Content(path));
    ASSERT_EQ(p.rows.size(), 2 * 1024u);
    // Unlike lost blocks, those left out by Select keep their numbers: the file holds blocks 1 and
    // 4, while the Blocks statistic counts just the 2 written.
    EXPECT_EQ(p.rows.front().block, 1u);
    EXPECT_EQ(p.rows.back().block, 4u);
    std::vector<std::string> lines;
    for (const auto& c : p.comments)
        if (c.starts_with("# déclenchement")) lines.push_back(c);
    EXPECT_EQ(lines, (std::vector<std::string>{"# déclenchement : bloc 1, échantillon 300",
                                               "# déclenchement : bloc 4, échantillon 100"}));
    EXPECT_EQ(rec.Stats().Blocks, 2u);
}

TEST_F(RecorderTest, LinesReachTheFileWithinTheFlushPeriodWhileRecording) {
    TBlockStream stream(64);
    TRecorder rec;
    ASSERT_TRUE(rec.Start(stream, Open(), Opts()));
    // The time is read after Start() because a block asked for before the start would be left out.
    stream.Publish(Block(12, 0, 1, 42, platform::MonotonicNs()));
    EXPECT_TRUE(WaitUntil([&] { return Parse(Content(path)).rows.size() == 1; }))
        << "a crash now would lose the block";
    // Still running, so the row came out by the flush and not by a stop.
    EXPECT_TRUE(rec.Running());
}

TEST_F(RecorderTest, AWriterThatFallsBehindMarksTheLostBlocksWhereTheyAreMissing) {
    TBlockStream stream(16);
    // Manual reset keeps the event set after go.Set(), so the later writes pass without waiting.
    // It is declared before the recorder, whose writes refer to it.
    platform::Event go(platform::Event::Reset::Manual);
    TRecorder::Options o = Opts();
    // The disk hangs on the first write (the header) until the acquisition has gone round the
    // ring more than once.
    o.Write = [&go](int f, const void* d, size_t n) {
        platform::WaitForSingle(go, platform::kInfinite);
        return ::write(f, d, n);
    };
    TRecorder rec;
    // Start() must return while the header's write hangs, so that write can't be done on this
    // thread: go is set only further down.
    ASSERT_TRUE(rec.Start(stream, Open(), o));
    const int64_t t0 = platform::MonotonicNs();
    for (int k = 0; k < 40; ++k) stream.Publish(Block(12, 0, 1, uint8_t(k), t0 + k));  // never waits
    go.Set();
    // The ring holds 16 of the 40 blocks, so 24 are lost. Waiting until those 16 are written frees
    // the ring, and block 40 then overwrites nothing unread.
    EXPECT_TRUE(WaitUntil([&] { return rec.Stats().Blocks == 16; }));
    stream.Publish(Block(12, 0, 1, 40, t0 + 40));
    rec.Stop();

    const Parsed p = Parse(Content(path));
    ASSERT_TRUE(p.wholeLines);
    EXPECT_EQ(p.comments.front(), "# perdus : 24 blocs avant le bloc 0");
    ASSERT_EQ(p.rows.size(), 17u);
    for (size_t k = 0; k < p.rows.size(); ++k) {
        // Numbers are given as blocks are written, so the first one kept is block 0 although its
        // count is 24. The 17 written and 24 lost make up the 41 published.
        EXPECT_EQ(p.rows[k].block, k) << "the recording's blocks have no gap in their numbers";
        EXPECT_EQ(p.rows[k].count, int(24 + k)) << "the newest kept blocks, in order";
    }
    EXPECT_EQ(rec.Stats().Lost, 24u);
    EXPECT_EQ(rec.Stats().Blocks + rec.Stats().Lost, 41u);
}

TEST_F(RecorderTest, AFullDiskEndsTheRecordingWithEveryLineWholeAndTheReasonGiven) {
    struct Case {
        const char* name;
        size_t room;  // bytes the disk takes before it is full
    } cases[] = {{"full within the header", 20}, {"full within a line", 600}, {"full at a chunk's end", 4000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBlockStream stream(4096);
        size_t used = 0;
        TRecorder::Options o = Opts();
        // room is copied into the callback, while used is shared by reference and starts again at
        // 0 for each case.
        o.Write = [&used, room = c.room](int f, const void* d, size_t n) -> ssize_t {
            if (used >= room) {
                errno = ENOSPC;
                return -1;
            }
            const size_t take = std::min(n, room - used);  // a short write, as a filling disk gives
            const ssize_t w = ::write(f, d, take);
            if (w > 0) used += size_t(w);
            return w;
        };
        std::atomic<int> failedWith{0};
        o.Failed = [&](int e) { failedWith = e; };
        TRecorder rec;
        ASSERT_TRUE(rec.Start(stream, Open(), o));
        const int64_t t0 = platform::MonotonicNs();
        // A row takes at least ten bytes, so even the largest room holds no more than 400 rows,
        // far short of the 8192 samples published. The disk fills in each case.
        for (int k = 0; k < 8; ++k) stream.Publish(Block(8, 0, 1024, uint8_t(k), t0 + k));
        EXPECT_TRUE(WaitUntil([&] { return rec.Stats().Ended; }));
        EXPECT_EQ(failedWith.load(), ENOSPC);
        EXPECT_EQ(rec.Stats().Error, ENOSPC);
        stream.Publish(Block(8, 0, 1024, 9, t0 + 9));  // the acquisition goes on
        rec.Stop();
        // The next case opens the same path again, which truncates it and overwrites fd, so this
        // descriptor must be closed first.
        close(fd);
        fd = -1;
        const std::string text = Content(path);
        EXPECT_TRUE(text.empty() || text.back() == '\n') << "cut back to the last whole line";
        EXPECT_LE(text.size(), c.room);
        // The byte count must follow the cut back to the last whole line, not the bytes the disk
        // had taken.
        EXPECT_EQ(rec.Stats().Bytes, text.size());
        Parse(text);  // every data line reads whole
    }
}

namespace {

// The lines after the column line, each run of data rows as "rows: <blocks>": where the '#'
// lines stand among the blocks.
std::vector<std::string> Outline(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    bool columns = false;
    while (std::getline(in, line)) {
        if (!columns) {
            // Header lines are skipped up to and including the column line.
            columns = line == "block,index,time_s,volts,count";
            continue;
        }
        if (line.starts_with("#")) {
            out.push_back(line);
            continue;
        }
        const std::string block = line.substr(0, line.find(','));
        // A '#' line ends a run of rows, so the next row opens a new one.
        if (out.empty() || !out.back().starts_with("rows:")) out.push_back("rows:");
        // A block is named once, however many rows it has: rows of blocks 0, 0 and 1 give "rows: 0
        // 1". The leading space keeps block 1 from matching the end of "11".
        if (!out.back().ends_with(" " + block)) out.back() += " " + block;
    }
    return out;
}

}  // namespace

TEST_F(RecorderTest, ItStartsWithTheFirstBlockAskedForAfterItAndMarksWhereTheAcquisitionStoodStill) {
    const int fast = 8;  // "50 ms": 1024 samples a block, 1 ms apart
    const char* calibres8 = "# calibres : temps 50 ms, tension 5 V, 0.001 s par échantillon, 0.1562 V par unité";
    const char* calibres9 = "# calibres : temps 100 ms, tension 5 V, 0.002 s par échantillon, 0.1562 V par unité";
    const int64_t ms = 1'000'000;
    // Times from the start (ms); a block arrives 1.1 s after it is asked for.
    struct Step {
        // A step is one published block: its time calibre, when it was asked for, and since when
        // the acquisition had stood still before it, with the reason. A pausedMs of 0 means no
        // pause.
        int time;
        int64_t requestMs, pausedMs;
        TPauseReason why;
    };
    struct Case {
        const char* name;
        std::vector<Step> blocks;
        int64_t stopPausedMs;  // the acquisition stood still at the stop since then; 0: running
        TPauseReason stopWhy;
        std::vector<std::string> outline;
    } cases[] = {
        {"a block asked for before the start is left out",
         {{fast, -600, 0, TPauseReason::None}, {fast, 500, 0, TPauseReason::None}, {fast, 1600, 0, TPauseReason::None}},
         0,
         TPauseReason::None,
         {calibres8, "rows: 0 1"}},
        {"a freeze",
         {{fast, 0, 0, TPauseReason::None}, {fast, 5000, 1200, TPauseReason::Freeze}},
         0,
         TPauseReason::None,
         {calibres8, "rows: 0", "# pause : 1.200000 s, gel", "# reprise : 5.000000 s", "rows: 1"}},
        {"a calibre change: its line before the block's rows",
         {{fast, 0, 0, TPauseReason::None}, {9, 1300, 1150, TPauseReason::Calibre}},
         0,
         TPauseReason::None,
         {calibres8, "rows: 0", "# pause : 1.150000 s, calibre", calibres9, "# reprise : 1.300000 s", "rows: 1"}},
        {"a stop while frozen, or after a board error",
         {{fast, 0, 0, TPauseReason::None}},
         2000,
         TPauseReason::Error,
         {calibres8, "rows: 0", "# pause : 2.000000 s, erreur"}},
        {"a pause from before the start is no gap in the recording",
         {{fast, 300, -200, TPauseReason::Freeze}},
         0,
         TPauseReason::None,
         {calibres8, "rows: 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBlockStream stream(64);
        TRecorder rec;
        ASSERT_TRUE(rec.Start(stream, Open(), Opts()));
        const int64_t start = rec.Stats().StartNs;
        for (const Step& s : c.blocks) {
            // The 1.1 s leaves room for 1023 intervals of 1 ms: a block asked for at 0 has its
            // first sample at 1100 - 1023 = 77 ms. The one asked for at -600 ms arrives at 500 ms,
            // after the start, so its request time is what must rule it out.
            TBlockRecord b = Block(s.time, 0, 1024, 0, start + (s.requestMs + 1100) * ms, false, start + s.requestMs * ms);
            // The pause line takes its time from here and the resume line from the request: 1200
            // and 5000 give "1.200000 s" and "5.000000 s". With -200 the pause began before the
            // start, and neither line is written.
            b.PausedNs = s.pausedMs != 0 ? start + s.pausedMs * ms : 0;
            b.Paused = s.why;
            stream.Publish(b);
        }
        // No later block can report a pause that lasts until the stop, so Stop() is given its
        // start and reason. That yields a pause line with no resume line after it.
        rec.Stop(c.stopPausedMs != 0 ? start + c.stopPausedMs * ms : 0, c.stopWhy);
        close(fd);
        fd = -1;
        const std::string text = Content(path);
        EXPECT_EQ(Outline(text), c.outline) << text.substr(0, 600);
        for (const Row& r : Parse(text).rows) ASSERT_GE(r.time, 0.0) << "a sample from before the start";
    }
}
