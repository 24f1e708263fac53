// Recording from the window: Ctrl+R asks for a file and starts, the menu item then stops it,
// "Enregistrement" shows the figures; FERMER and closing that window end the file whole; a
// failed write shows the system's reason in a "Pb !" box while the blocks go on coming. The test
// publishes the blocks into the stream as the control thread would.
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/monotonic_clock.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "window/export_actions.h"
#include "window/fenetre.h"
#include "window/recording_window.h"
#include "window/settings.h"

namespace fs = std::filesystem;

namespace {

// Reads in binary so that the bytes and line ends are compared as written. A file that can't be
// opened gives an empty string, the same as an empty file.
std::string Content(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Data lines of a recording, and whether the file ends with a whole line.
size_t DataLines(const std::string& text) {
    // Comment lines starting with '#' and the column header starting with "block," are left out,
    // so one line per sample remains: three blocks of 1024 give 3072.
    size_t n = 0;
    std::istringstream in(text);
    // getline also hands back a last piece that has no newline, so a line cut short is counted
    // like a whole one. The tests check the final '\n' separately for that reason.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#' && !line.starts_with("block,")) ++n;
    return n;
}

// Fixture with a real main window whose file dialog is replaced: ChooseFile notes the suggested
// path and returns `answer`. A test sets `answer`, starts the recording, publishes blocks and then
// reads the file back from the temporary folder.
class RecordingWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        w = std::make_unique<TFenetre>();
        e = window::ExportsOf(*w);
        ASSERT_NE(e, nullptr);
        // The lambda reads `answer` when it is called, not when it is installed, so a test can
        // change it before each start.
        e->ChooseFile = [this](const QString&, const QString& suggested, const QString&) {
            suggestions.push_back(suggested);
            return answer;
        };
        // The suggested path is built on the remembered folder; setting it here lets the first
        // test check that the suggestion begins with the temporary folder.
        window::RememberFolder(QString::fromStdString(folder.Path().string()));
    }
    // The window goes while the folder it records into still exists; `e` must not be used after
    // this.
    void TearDown() override { w.reset(); }
    // A block of 1024 samples, as the control thread publishes it.
    void Publish(uint8_t value) {
        TBlockRecord b{};
        // The count of blocks published so far serves as the sequence number, so successive calls
        // leave no gap, and the first test can expect "0" in Perdus.
        b.Sequence = w->Blocks->Published();
        b.ArrivalNs = platform::MonotonicNs();
        b.RequestNs = b.ArrivalNs;  // asked for after the recording started
        b.TimeIndex = 8;
        b.Length = 1024;
        std::fill(b.Samples, b.Samples + 1024, value);
        w->Blocks->Publish(b, b.UsedBytes());
    }
    window::TEnregistrement* rec() const { return e->Recording(); }

    // Declared before `w`, so it is destroyed after it, even when TearDown has not run.
    TempFolder folder{"tarnvale-recwin"};
    std::unique_ptr<TFenetre> w;
    window::ExportActions* e = nullptr;
    QString answer;
    QStringList suggestions;
};

}  // namespace

TEST_F(RecordingWindowTest, CtrlRStartsWithADatedNameInTheLastFolderAndTheSameItemStops) {
    answer = QString::fromStdString((folder.Path() / "mesure.csv").string());
    e->Record->trigger();
    ASSERT_EQ(suggestions.size(), 1);
    // The leading slash and the final $ make the pattern cover the whole file name. Only its shape
    // is checked, not that the digits give the current time.
    const QRegularExpression name(QStringLiteral("/tarnvale-\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.csv$"));
    EXPECT_TRUE(name.match(suggestions[0]).hasMatch()) << suggestions[0].toStdString();
    EXPECT_TRUE(suggestions[0].startsWith(QString::fromStdString(folder.Path().string())));
    ASSERT_TRUE(rec()->Recording());
    EXPECT_EQ(e->Record->text(), QString::fromUtf8("Arrêter l'enregistrement"));
    // The text has changed with the state, but the shortcut must stay, since the same keys stop
    // the recording.
    EXPECT_EQ(e->Record->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    EXPECT_TRUE(rec()->isVisible());
    EXPECT_EQ(rec()->windowTitle(), QStringLiteral("Enregistrement"));
    for (int k = 0; k < 3; ++k) Publish(uint8_t(100 + k));
    // Publish returns before the block is necessarily recorded, so the test waits for the
    // recorder's own count; renewing the labels earlier could show fewer than three.
    ASSERT_TRUE(WaitUntil([&] { return rec()->Recorder().Stats().Blocks == 3; }));
    rec()->Renew();
    EXPECT_EQ(rec()->Blocs->text(), "3");
    // 3 blocks of 1024 samples make 3072.
    EXPECT_EQ(rec()->Echantillons->text(), "3072");
    EXPECT_EQ(rec()->Perdus->text(), "0");
    EXPECT_EQ(rec()->Fichier->text(), answer);
    // "---" is what a label shows without a figure; just its absence is checked here, not the
    // value.
    EXPECT_NE(rec()->Libre->text(), "---");

    e->Record->trigger();  // the same item, now "Arrêter l'enregistrement"
    EXPECT_EQ(suggestions.size(), 1) << "stopping asks for nothing";
    EXPECT_FALSE(rec()->Recording());
    EXPECT_EQ(e->Record->text(), QString::fromUtf8("Enregistrer en continu…"));
    // Read without any wait: the stop must have written and ended the file by the time trigger()
    // returns.
    const std::string text = Content(answer.toStdString());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(DataLines(text), 3u * 1024u);
}

TEST_F(RecordingWindowTest, FermerAndClosingTheWindowEndTheFileWhole) {
    // Both passes use the same main window. Closing Enregistrement alone comes first, so that the
    // main window is still there for the FERMER pass.
    for (const bool fermer : {false, true}) {
        SCOPED_TRACE(fermer ? "FERMER" : "closing Enregistrement");
        // Each pass has its own file, so the line count of the second can't be met by what the
        // first one wrote.
        answer = QString::fromStdString((folder.Path() / (fermer ? "fermer.csv" : "fenetre.csv")).string());
        e->ToggleRecording();
        ASSERT_TRUE(rec()->Recording());
        Publish(1);
        Publish(2);
        // Straight to the stop: the blocks still in the ring are written first.
        if (fermer)
            w->Button1Click();
        else
            rec()->close();
        // After FERMER the recording state is not asked for; the file alone is checked.
        if (!fermer) {
            EXPECT_FALSE(rec()->Recording());
        }
        const std::string text = Content(answer.toStdString());
        EXPECT_EQ(text.back(), '\n');
        // 2 × 1024 = 2048 lines: both blocks are there although nothing waited for them before the
        // stop.
        EXPECT_EQ(DataLines(text), 2u * 1024u);
    }
}

TEST_F(RecordingWindowTest, AFailedWriteShowsTheReasonStopsTheRecordingAndTheBlocksGoOn) {
    answer = QString::fromStdString((folder.Path() / "plein.csv").string());
    size_t used = 0;
    // Takes the place of the system's write and keeps its contract: -1 with errno set on failure,
    // otherwise the number of bytes written. `used` is captured by reference, so the recording
    // must be over before this test returns.
    rec()->WriteForTests = [&used](int f, const void* d, size_t n) -> ssize_t {
        // A write that would pass the limit fails whole and adds nothing to `used`: with 300 bytes
        // written, one of 4800 would reach 5100 and is refused. One block is enough to get there,
        // as 1024 lines of just 5 bytes already make 5120.
        if (used + n > 5000) {  // a disk with room for the header and a few lines
            errno = ENOSPC;
            return -1;
        }
        used += n;
        return ::write(f, d, n);
    };
    e->ToggleRecording();
    ASSERT_TRUE(rec()->Recording());
    Publish(7);
    QMessageBox* box = nullptr;
    // The emptiness test comes first because front() needs an element; the assignment in the
    // condition keeps the box for the checks below.
    ASSERT_TRUE(WaitUntil([&] { return !w->OpenBoxes().empty() && (box = w->OpenBoxes().front()); }));
    EXPECT_EQ(box->windowTitle(), "Pb !");
    EXPECT_EQ(box->text(), QString::fromUtf8("Pb à l'enregistrement continu"));
    EXPECT_TRUE(box->informativeText().contains(QString::fromUtf8("plus de place sur le disque")))
        << box->informativeText().toStdString();
    EXPECT_FALSE(rec()->Recording());
    EXPECT_EQ(e->Record->text(), QString::fromUtf8("Enregistrer en continu…"));
    // The count is taken after the failure, so the check below shows that publishing still works
    // with the recording stopped.
    const uint64_t before = w->Blocks->Published();
    Publish(8);  // the acquisition is not held up
    EXPECT_EQ(w->Blocks->Published(), before + 1);
    const std::string text = Content(answer.toStdString());
    // Nothing at all or whole lines may remain, but no line cut in the middle. empty() is tested
    // first because back() needs a character.
    EXPECT_TRUE(text.empty() || text.back() == '\n');
    box->close();
}

TEST_F(RecordingWindowTest, AFifoWithoutAReaderIsRefusedAtOnceWithTheReason) {
    const fs::path tube = folder.Path() / "tube.csv";
    // Opening a FIFO for writing waits for a reader unless the open is non-blocking, and then it
    // fails at once. Nobody reads this one, so a blocking open would hold the window thread; the
    // guard tells whether it had to step in.
    FifoGuard fifo(tube);
    answer = QString::fromStdString(tube.string());
    e->ToggleRecording();
    EXPECT_FALSE(fifo.Needed()) << "the window thread sat in open()";
    EXPECT_FALSE(rec()->Recording());
    QMessageBox* box = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return !w->OpenBoxes().empty() && (box = w->OpenBoxes().front()); }));
    EXPECT_EQ(box->text(), QString::fromUtf8("Pb à l'enregistrement continu"));
    EXPECT_TRUE(box->informativeText().contains(QString::fromUtf8("aucun programme ne lit ce tube")))
        << box->informativeText().toStdString();
    EXPECT_EQ(e->Record->text(), QString::fromUtf8("Enregistrer en continu…"));
    box->close();
}

TEST_F(RecordingWindowTest, AFifoWhoseReaderLeavesEndsTheRecordingAsAStopWithTheReasonShown) {
    const fs::path tube = folder.Path() / "tube.csv";
    FifoGuard fifo(tube);
    // A non-blocking open for reading succeeds without a writer, so the reader can be in place
    // before the recording starts. Without it the start would be refused, as in the test above.
    const int reader = ::open(tube.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    answer = QString::fromStdString(tube.string());
    e->ToggleRecording();
    ASSERT_TRUE(rec()->Recording());
    Publish(1);
    std::string got;
    // The pipe has to be emptied while the block is being written, since it holds a limited
    // amount. The inner loop ends when read finds nothing for now, and WaitUntil then tries again
    // until the 1024 lines are in.
    ASSERT_TRUE(WaitUntil([&] {
        char buf[65536];
        for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
        return DataLines(got) == 1024;
    }));
    ::close(reader);  // the reader leaves; the next write meets no one
    // The reader's absence shows only when something is written, so each try publishes one more
    // block until the recording has ended.
    ASSERT_TRUE(WaitUntil([&] {
        Publish(2);
        return !rec()->Recording();
    }, std::chrono::seconds(10)));
    EXPECT_EQ(e->Record->text(), QString::fromUtf8("Enregistrer en continu…"));
    EXPECT_EQ(rec()->Etat->text(), QString::fromUtf8("arrêté : le programme qui lisait le tube s'est arrêté"));
    EXPECT_TRUE(w->OpenBoxes().empty()) << "a stop, not a fault";
    EXPECT_EQ(got.back(), '\n');
}

TEST_F(RecordingWindowTest, TheStateFollowsTheAcquisitionAndAStopWhileItStandsStillEndsTheFileWithThePause) {
    struct Case {
        const char* name;
        TPauseReason why;
        bool boardLost;  // the board error's box comes, rather than the user's stop
        // `line` is the end of the file's last line, which names the cause of the pause; `state`
        // is the whole text of Etat after the stop.
        const char* line;
        const char* state;
    } cases[] = {
        {"stopped while frozen", TPauseReason::Freeze, false, ", gel", "arrêté"},
        {"the board lost", TPauseReason::Error, true, ", erreur", "arrêté : la carte est perdue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the pause left by the case before; otherwise the second recording would not begin
        // as "en cours".
        w->PausedNs = 0;
        answer = QString::fromStdString((folder.Path() / (std::string(c.name) + ".csv")).string());
        e->ToggleRecording();
        ASSERT_TRUE(rec()->Recording());
        rec()->Renew();
        EXPECT_EQ(rec()->Etat->text(), QStringLiteral("en cours"));
        EXPECT_EQ(rec()->Blocs->text(), QStringLiteral("0")) << "the last recording's figures went";
        Publish(1);
        Publish(2);
        // Both blocks must be recorded before the pause is set, as the count of 2 appears in the
        // box's text and the file.
        ASSERT_TRUE(WaitUntil([&] { return rec()->Recorder().Stats().Blocks == 2; }));
        // The reason is stored before PausedNs, so that whoever sees a time other than zero also
        // finds the reason that goes with it.
        w->PauseReason = c.why;  // as the control thread leaves it when the blocks stop
        w->PausedNs = platform::MonotonicNs();
        rec()->Renew();
        EXPECT_EQ(rec()->Etat->text(), QStringLiteral("en pause"));
        if (c.boardLost) {
            TBoxRequest lost{"Erreur pendant la communication avec la carte", "La carte ne répond plus.", "Pb !",
                             TBoxButtons::RetryCancel};
            lost.BoardFault = true;
            // Nothing else in this branch stops the recording: showing a box marked BoardFault has
            // to do it, whatever the answer, which the callback ignores.
            w->ShowBox(lost, [](TBoxAnswer) {});
            QMessageBox* box = nullptr;
            ASSERT_TRUE(WaitUntil([&] { return !w->OpenBoxes().empty() && (box = w->OpenBoxes().front()); }));
            EXPECT_EQ(box->text(), QString::fromUtf8("Erreur pendant la communication avec la carte"));
            // The stop adds its own line below the board's message, with the number of blocks
            // kept.
            EXPECT_EQ(box->informativeText(),
                      QString::fromUtf8("La carte ne répond plus.\nenregistrement arrêté, fichier conservé (2 blocs)"));
            box->close();
        } else {
            e->Record->trigger();
        }
        EXPECT_FALSE(rec()->Recording());
        EXPECT_EQ(e->Record->text(), QString::fromUtf8("Enregistrer en continu…"));
        EXPECT_EQ(rec()->Etat->text(), QString::fromUtf8(c.state));
        const std::string text = Content(answer.toStdString());
        ASSERT_FALSE(text.empty());
        // The pause line starts with '#', so DataLines passes over it and the count stays at 2 ×
        // 1024.
        EXPECT_EQ(DataLines(text), 2u * 1024u);
        // The search starts at size - 2 to step over the final newline. For "a\nb\n", of size 4,
        // it starts at 2, finds the newline at 1 and gives "b\n". With a single line rfind gives
        // npos, and npos + 1 is 0, so the whole text is taken.
        const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
        EXPECT_TRUE(last.starts_with("# pause : ") && last.ends_with(std::string(c.line) + "\n")) << last;
    }
    // A start that fails clears the last recording's figures too.
    answer = QString::fromStdString((folder.Path() / "absent" / "x.csv").string());
    // The folder "absent" was never made, so the file can't be created. Blocs then shows "---",
    // not the "0" of a recording that has started.
    e->ToggleRecording();
    EXPECT_EQ(rec()->Blocs->text(), QStringLiteral("---"));
    EXPECT_TRUE(rec()->Etat->text().startsWith(QString::fromUtf8("arrêté"))) << rec()->Etat->text().toStdString();
    for (QMessageBox* b : w->OpenBoxes()) b->close();
}
