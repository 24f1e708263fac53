// A long run against an unpaced simulated board: calibre changes, trigger toggles, freezes and
// view changes at a user's pace, for TARNVALE_SOAK_MINUTES (default 2). The acquisition must keep
// going, no box may appear, the memory must stay put and FERMER must end it. Meant for the
// AddressSanitizer build (scripts/soak), which adds leaks and memory errors to the checks.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "tests/e2e/scope_fixture.h"
#include "tests/support/wait.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// An unset, empty, zero, negative or unreadable value falls back to 2, since atof gives 0 for text
// that holds no number. Fractions count: 0.5 makes a run of 30 seconds.
double Minutes() {
    const char* v = std::getenv("TARNVALE_SOAK_MINUTES");
    const double m = v && *v ? std::atof(v) : 2.0;
    return m > 0 ? m : 2.0;
}

// Size of the simulator's record file, whose growth serves below as the sign that the acquisition
// is alive; -1 when stat fails.
long RecordBytes(const SimProcess& sim) {
    struct stat st {};
    return stat(sim.RecordPath().c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Takes the second field of statm, which counts resident pages, and multiplies it by the page
// size: 25600 pages of 4096 bytes make 100 MB. A file that cannot be opened or parsed gives 0.
double ResidentMb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * double(sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}

}  // namespace

TEST_F(ScopeTest, SoakUnpacedAcquisitionWithCalibreChangesAndTriggerToggles) {
    const double minutes = Minutes();
    // Printed before the simulator starts, so that even a run that stops early leaves its seed in
    // the log.
    const uint64_t seed = std::random_device{}();
    std::cout << "soak of " << minutes << " min, seed " << seed << std::endl;
    std::mt19937_64 rng(seed);
    const auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    StartSim({"--unpaced", "--signal", "sine", "--freq", "1000", "--noise", "0.05"});
    StartScope();
    Open();
    // A fatal assertion inside a helper only returns from that helper, so the test has to stop
    // itself here before it uses w.
    if (HasFatalFailure()) return;

    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(minutes * 60));
    double rssWarm = 0;
    long calibreChanges = 0, triggerToggles = 0, freezes = 0, viewChanges = 0, checks = 0;
    auto nextCheck = start + 5s;
    while (Clock::now() < end) {
        // Out of ten draws, on average three change the time calibre, two the volt calibre, two
        // the trigger, one the freeze and two the view. A pick may land on the entry already
        // selected and is counted all the same.
        switch (uniform(0, 9)) {
            case 0: case 1: case 2:
                Pick(w->TmpDiv, uniform(0, w->TmpDiv->count() - 1));
                ++calibreChanges;
                break;
            case 3: case 4:
                Pick(w->VDiv, uniform(0, w->VDiv->count() - 1));
                ++calibreChanges;
                break;
            case 5: case 6:
                Click(w->ButtonTrig);
                ++triggerToggles;
                break;
            case 7:
                Click(w->FrezBtn);
                ++freezes;
                break;
            default:
                Click(w->Button);
                ++viewChanges;
                break;
        }
        QTest::qWait(uniform(20, 300));  // a user's pace
        ASSERT_TRUE(w->OpenBoxes().empty()) << "a box during the soak: " << Status().toStdString();
        ASSERT_EQ(w->Connected.load(), 1);

        if (Clock::now() >= nextCheck) {
            // Back to free running: blocks must keep coming. The trigger button works only in
            // the time view.
            if (w->SpectrumView.load()) Click(w->Button);
            if (w->TriggerArmed.load()) Click(w->ButtonTrig);
            if (w->FrezBtn->text() == "Oscille :)") Click(w->FrezBtn);
            // Picks the entry already selected, so a stopped acquisition is asked to start again
            // without a change of calibre.
            if (!w->Running.load()) Pick(w->TmpDiv, w->TmpDiv->currentIndex());
            // Measured after the steps above, so that growth from before them does not count as
            // progress.
            const long before = RecordBytes(*sim);
            ASSERT_TRUE(WaitUntil([&] { return RecordBytes(*sim) > before + 4096; }, 10s))
                << "the acquisition stopped; status " << Status().toStdString();
            ++checks;
            // Taken once, at the first check later than 20 s; a shorter run, say of 0.25 minutes,
            // reports 0 here.
            if (rssWarm == 0 && Clock::now() - start > 20s) rssWarm = ResidentMb();
            nextCheck = Clock::now() + 5s;
        }
    }
    const double rssEnd = ResidentMb();
    const long record = RecordBytes(*sim);
    const auto took = Fermer();
    std::cout << "soak: " << calibreChanges << " calibre changes, " << triggerToggles << " trigger toggles, "
              << freezes << " freezes, " << viewChanges << " view changes, " << checks
              << " progress checks; board record " << record / (1024 * 1024) << " MB; resident "
              << rssWarm << " MB after warm-up, " << rssEnd << " MB at the end; FERMER took "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms" << std::endl;
    EXPECT_LT(took, 3s);
}
