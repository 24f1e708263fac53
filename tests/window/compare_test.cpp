// The reference trace, the averaging and the statistics as the user reaches them: the screen's
// menu, its file dialog, its boxes and the Mesures window, on a window without a board.
#include <filesystem>
#include <optional>
#include <set>
#include <fstream>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include "display/comparison.h"
#include "display/frame_snapshot.h"
#include "display/reference_trace.h"
#include "display/view_toggle.h"
#include "platform/frame_mailbox.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/support/window_fixture.h"
#include "window/compare_actions.h"
#include "window/export_actions.h"
#include "window/fenetre.h"
#include "window/measures_window.h"
#include "window/statistics_panel.h"

namespace fs = std::filesystem;

namespace {

// The phase is shifted by 7 samples, so the first edge falls inside the screen: with a period of
// 100, samples 0 to 42 are high and 43 to 92 low. The levels lie `swing` counts either side of 128
// + offset, which makes the peak to peak twice the swing.
std::vector<int> Square(int period, int swing, int offset = 0) {
    std::vector<int> v(kScreenSamples);
    for (int i = 0; i < kScreenSamples; ++i)
        v[size_t(i)] = (i + 7) % period < period / 2 ? 128 + offset + swing : 128 + offset - swing;
    return v;
}

// Client points of a picture of the screen holding `colour`.
std::set<std::pair<int, int>> Lit(const QImage& picture, uint32_t colour) {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixel(x, y) == colour) out.insert({x, y});
    return out;
}

// Puts fixed answers in place of the file dialogs of both the export and the compare actions, so a
// test sets `answer` and then runs the action. Only the compare dialog records the folder it was
// asked to start in.
class CompareTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        e = window::ExportsOf(*w);
        c = window::ComparesOf(*w);
        ASSERT_NE(c, nullptr);
        e->ChooseFile = [this](const QString&, const QString&, const QString&) { return answer; };
        c->ChooseFile = [this](const QString&, const QString& start, const QString&) {
            started.push_back(start);
            return answer;
        };
        w->TimeIndex = 3;  // "1 ms"
        w->TriggerPosition = 0;
    }
    // Runs a menu action and waits for the picture it asks for.
    void Trigger(QAction* a) {
        // Taken before the action runs, so a picture drawn during trigger() is not missed. An
        // action that asks for no picture would run into the bound; such actions are triggered
        // directly.
        const int before = pictures;
        a->trigger();
        ASSERT_TRUE(WaitUntil([&] { return pictures > before; }));
    }
    // Puts the state of an item into its text, a suffix for greyed and one for checked, so that
    // one list comparison covers the order, the labels and both flags. Separators are left out.
    QStringList Items(QMenu* menu) {
        QStringList items;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) items << a->text() + (a->isEnabled() ? "" : " (grisé)") + (a->isChecked() ? " ✓" : "");
        return items;
    }

    TempFolder folder{"tarnvale-compare"};
    window::ExportActions* e = nullptr;
    window::CompareActions* c = nullptr;
    QString answer;
    QStringList started;
};

}  // namespace

TEST_F(CompareTest, TheMenuOffersTheReferenceAndTheAverageOnlyWhereTheyApply) {
    c->UpdateMenu();
    const QStringList items = Items(e->Menu);
    const qsizetype first = items.indexOf(QString::fromUtf8("Garder comme référence"));
    ASSERT_GE(first, 0);
    EXPECT_EQ(items.mid(first, 5),
              (QStringList{QString::fromUtf8("Garder comme référence"), QString::fromUtf8("Charger une référence…"),
                           QString::fromUtf8("Effacer la référence (grisé)"), QStringLiteral("Moyenne"),
                           QStringLiteral("Persistance")}));
    EXPECT_EQ(Items(c->Persisting), (QStringList{QString::fromUtf8("Aucune ✓"), "0,5 s", "2 s", "Infinie"}));
    EXPECT_EQ(Items(c->Averaging), (QStringList{QString::fromUtf8("Aucune ✓"), "4 trames", "16 trames", "64 trames"}));

    // The slow calibres have no frames to average.
    w->TimeIndex = 9;
    // The menu does not follow TimeIndex by itself here: UpdateMenu recomputes what is enabled.
    // Indexes 8 and 9 are the two sides of the limit, so an off-by-one in the rule shows up.
    c->UpdateMenu();
    EXPECT_FALSE(c->Averaging->menuAction()->isEnabled());
    EXPECT_FALSE(c->Persisting->menuAction()->isEnabled());
    w->TimeIndex = 8;
    c->UpdateMenu();
    EXPECT_TRUE(c->Averaging->menuAction()->isEnabled());
    EXPECT_TRUE(c->Persisting->menuAction()->isEnabled());

    // The index is the place in the submenu, not the number of frames: choice 2 is "16 trames",
    // and choice 0 turns averaging off, which reads back as 0.
    Trigger(c->AverageChoice[2]);
    EXPECT_EQ(display::Averaging(*w), 16);
    EXPECT_EQ(Items(c->Averaging), (QStringList{"Aucune", "4 trames", QString::fromUtf8("16 trames ✓"), "64 trames"}));
    Trigger(c->AverageChoice[0]);
    EXPECT_EQ(display::Averaging(*w), 0);

    ShowFrame(Square(100, 30));
    Trigger(c->KeepReference);
    c->UpdateMenu();
    EXPECT_TRUE(c->ClearReference->isEnabled());
    Trigger(c->ClearReference);
    EXPECT_FALSE(c->ClearReference->isEnabled());
    EXPECT_FALSE(display::ReferenceName(*w).has_value());
}

// Save the frame as CSV from the menu, load it back as the reference: the screen (and its PNG)
// shows it in the reference's grey exactly where the frame's trace was, and Mesures names it.
TEST_F(CompareTest, AFrameSavedAndLoadedBackIsTheReferenceOnTheScreenAndItsPng) {
    ShowFrame(Square(100, 30));
    const QImage frame = e->ScreenImage();
    const auto trace = Lit(frame, w->TracePen.Rgb());
    // The trace crosses the whole width and has vertical edges, so it lights more points than
    // there are columns. Without this check two empty sets could compare equal further down.
    ASSERT_GT(trace.size(), size_t(kScreenWidth));
    answer = folder.File("trame.csv");
    e->SaveFrameCsv();
    ASSERT_TRUE(fs::exists(folder.Path() / "trame.csv"));

    ShowFrame(std::vector<int>(kScreenSamples, 255));  // the live trace along the top, clear of it
    e->OpenMeasures();
    Trigger(c->LoadReference);
    // The CSV was saved through the export dialog, yet the reference dialog starts in its folder:
    // the two share the last folder used.
    EXPECT_EQ(started.back(), QString::fromStdString(folder.Path().string())) << "where the last file went";
    EXPECT_EQ(Lit(e->ScreenImage(), display::kReferencePen.Rgb()), trace);
    answer = folder.File("ecran.png");
    e->SaveScreenPng();
    EXPECT_EQ(Lit(QImage(answer).convertToFormat(QImage::Format_RGB32), display::kReferencePen.Rgb()), trace);

    window::TStatisticsPanel* panel = e->Measures()->Statistics();
    ASSERT_TRUE(WaitUntil([&] { return panel->Reference->text().contains("trame.csv"); }));
    // The calibres in the label are those in force when the frame was saved: time index 3 is "1
    // ms" and volt index 0 is "5 V".
    EXPECT_EQ(panel->Reference->text(), QString::fromUtf8("Référence : trame.csv (1 ms, 5 V)"));
    Trigger(c->ClearReference);
    EXPECT_TRUE(Lit(e->ScreenImage(), display::kReferencePen.Rgb()).empty());
    ASSERT_TRUE(WaitUntil([&] { return panel->Reference->text() == QString::fromUtf8("Référence : aucune"); }));
}

TEST_F(CompareTest, AForeignFileIsRefusedInABoxThatSaysWhyAndTheReferenceStaysAsItWas) {
    ShowFrame(Square(100, 30));
    Trigger(c->KeepReference);
    const auto kept = display::ReferenceName(*w);
    ASSERT_TRUE(kept.has_value());
    struct Case {
        const char* what;
        const char* name;
        std::string content;  // empty: a folder
        const char* reason;
    } cases[] = {
        {"a spreadsheet's CSV", "mesures<b>.csv", "t,v\n0,1\n", "pas une trame enregistrée par Tarnvale"},
        {"a folder", "dossier.csv", "", "c'est un dossier"},
        {"a file that is not there", "absent.csv", "-", "n'existe pas"},
        // Never waited for: a FIFO without a writer, a device.
        {"a FIFO", "tube.csv", "fifo", "c'est un tube"},
        {"a device", "/dev/null", "-", "c'est un périphérique"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Joining an absolute path replaces the left side, so the "/dev/null" case names the
        // device itself and not something in the test folder.
        const fs::path p = folder.Path() / k.name;
        std::optional<FifoGuard> fifo;
        // The content also selects how the path is prepared: empty makes a folder, "fifo" a named
        // pipe held by the guard, "-" creates nothing, and other text is written to a plain file.
        if (k.content.empty())
            fs::create_directory(p);
        else if (k.content == "fifo")
            fifo.emplace(p);
        else if (k.content != "-")
            std::ofstream(p) << k.content;
        answer = QString::fromStdString(p.string());
        // Triggered directly and not through the helper, because a refused load is recognised by
        // its box and not by a new picture.
        c->LoadReference->trigger();
        if (fifo) {
            EXPECT_FALSE(fifo->Needed()) << "the window thread sat in open()";
        }
        QMessageBox* box = nullptr;
        // The condition also stores the box it finds, so `box` is set once the wait has succeeded.
        // OpenBoxes must be tested first, as front() needs a non-empty list.
        ASSERT_TRUE(WaitUntil([&] { return !w->OpenBoxes().empty() && (box = w->OpenBoxes().front()); }));
        EXPECT_EQ(box->windowTitle(), "Pb !");
        EXPECT_EQ(box->text(), QString::fromUtf8("Pb au chargement de la référence"));
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_TRUE(box->informativeText().contains(answer)) << box->informativeText().toStdString();
        EXPECT_TRUE(box->informativeText().contains(QString::fromUtf8(k.reason))) << box->informativeText().toStdString();
        for (QLabel* l : box->findChildren<QLabel*>()) {
            // The file name "mesures<b>.csv" holds markup on purpose. The label inside the box
            // that shows the path must be plain text, or Qt could take the tag for formatting and
            // drop it from the name.
            if (l->text() == box->informativeText()) {
                EXPECT_EQ(l->textFormat(), Qt::PlainText);
            }
        }
        box->close();
        ASSERT_TRUE(WaitUntil([&] { return w->OpenBoxes().empty(); }));
        // Compared after each refusal, so a load that cleared the old reference before finding the
        // file unusable would fail in the case that caused it.
        EXPECT_EQ(display::ReferenceName(*w), kept);
    }
}

TEST_F(CompareTest, MesuresCountsEachPictureOnceAndStartsAgainOnRemettreAZero) {
    w->TimeIndex = 4;  // "2.5 ms": 50 us a sample
    w->VoltIndex = 2;  // "1.25 V": 0.039 V a count
    e->OpenMeasures();
    window::TStatisticsPanel* panel = e->Measures()->Statistics();
    const auto& stats = panel->Statistics();
    using display::Measure;
    panel->Reset->click();  // opening counted the picture then on the screen
    // Peak to peak 60, 80 and 100 counts; then a flat frame, which has no frequency.
    for (int swing : {30, 40, 50}) ShowFrame(Square(80, swing));
    ShowFrame(std::vector<int>(kScreenSamples, 128));
    Repaint();  // the same picture again (a mouse move while frozen)
    ASSERT_TRUE(WaitUntil([&] { return stats.Of(Measure::PeakToPeak).Count() == 4; }));
    // The flat frame adds a peak to peak of 0 but no frequency, so the two counts differ: a
    // missing value is left out and not counted as zero.
    EXPECT_EQ(stats.Of(Measure::Frequency).Count(), 3);
    // The four values are 60, 80, 100 and 0 counts: 240 x 0.039 / 4 = 2.34 V. The maximum below is
    // 100 x 0.039 = 3.900 V, and 80 samples of 50 us give the 250 Hz.
    EXPECT_NEAR(stats.Of(Measure::PeakToPeak).Mean(), (60 + 80 + 100 + 0) * 0.039 / 4, 1e-12);
    EXPECT_LT(stats.Of(Measure::Frequency).StandardDeviation(), 1e-6);
    EXPECT_EQ(panel->Cell(Measure::PeakToPeak, window::TStatisticsPanel::Maximum)->text(), "3.900 V");
    EXPECT_EQ(panel->Cell(Measure::PeakToPeak, window::TStatisticsPanel::Minimum)->text(), "0.000 V");
    EXPECT_EQ(panel->Cell(Measure::Frequency, window::TStatisticsPanel::Mean)->text(), "250.0 Hz");
    EXPECT_EQ(panel->Cell(Measure::Frequency, window::TStatisticsPanel::Pictures)->text(), "3");
    EXPECT_TRUE(panel->Cell(Measure::Frequency, window::TStatisticsPanel::Mean)->isVisibleTo(panel));
    EXPECT_FALSE(panel->Cell(Measure::LineHeight, window::TStatisticsPanel::Mean)->isVisibleTo(panel));

    panel->Reset->click();
    EXPECT_EQ(stats.Of(Measure::PeakToPeak).Count(), 0);
    EXPECT_EQ(panel->Cell(Measure::PeakToPeak, window::TStatisticsPanel::Maximum)->text(), "---");
    EXPECT_EQ(panel->Cell(Measure::PeakToPeak, window::TStatisticsPanel::Pictures)->text(), "0");
    ShowFrame(Square(80, 20));
    ASSERT_TRUE(WaitUntil([&] { return stats.Of(Measure::PeakToPeak).Count() == 1; }));
    EXPECT_EQ(panel->Cell(Measure::PeakToPeak, window::TStatisticsPanel::Mean)->text(), "1.560 V");

    // The spectrum view has its own two.
    ButtonClick(*w);
    // Switching the view changes which measures apply, and the line frequency is first counted
    // with the picture drawn in the new view.
    Repaint();
    ASSERT_TRUE(WaitUntil([&] { return stats.Of(Measure::LineFrequency).Count() == 1; }));
    EXPECT_TRUE(panel->Cell(Measure::LineHeight, window::TStatisticsPanel::Mean)->isVisibleTo(panel));
    EXPECT_FALSE(panel->Cell(Measure::Frequency, window::TStatisticsPanel::Mean)->isVisibleTo(panel));
}

// "Persistance" from the menu: the frame before shows behind the live one on the screen and in its
// PNG; "Aucune" gives back the picture without it.
TEST_F(CompareTest, PersistenceShowsTheFramesBeforeOnTheScreenAndItsPng) {
    ShowFrame(Square(100, 30));
    const QImage alone = e->ScreenImage();
    // Counts the points of faded trace. The live trace has no red at all and white has full red,
    // so the strict limits on red shut out both; the limits on green do the same.
    const auto shaded = [&](const QImage& picture) {
        size_t n = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                // The persistence's pale blues: blue full, red and green between the trace's and white.
                if (c.blue() == 255 && c.red() > 0 && c.red() < 255 && c.green() > 128 && c.green() < 255) ++n;
            }
        return n;
    };
    EXPECT_EQ(shaded(alone), 0u);
    Trigger(c->PersistenceChoice[3]);
    EXPECT_EQ(display::Persistence(*w), display::kPersistForever);
    EXPECT_EQ(Items(c->Persisting), (QStringList{"Aucune", "0,5 s", "2 s", QString::fromUtf8("Infinie ✓")}));
    // The tall square is drawn first and the original one last, so the faded points come from an
    // earlier frame and the live trace ends up the same as in `alone`. That is what allows the
    // exact comparison at the end.
    ShowFrame(Square(100, 60));
    ShowFrame(Square(100, 30));
    const QImage both = e->ScreenImage();
    // The taller square's edges and levels, where the live trace is not.
    EXPECT_GT(shaded(both), 200u);
    answer = folder.File("persistance.png");
    e->SaveScreenPng();
    QImage saved(folder.File("persistance.png"));
    ASSERT_FALSE(saved.isNull());
    // Both sides are brought to one format first, because a PNG may be read back in a different
    // one and QImage would then compare unlike pixels.
    EXPECT_TRUE(saved.convertToFormat(QImage::Format_RGB32) == both.convertToFormat(QImage::Format_RGB32));

    Trigger(c->PersistenceChoice[0]);
    EXPECT_TRUE(e->ScreenImage() == alone);
}

TEST_F(CompareTest, WithAveragingTheCsvAndMesuresReadTheAverage) {
    ShowFrame(std::vector<int>(kScreenSamples, 100));
    Trigger(c->AverageChoice[1]);  // 4 frames, from the one on the screen on
    e->OpenMeasures();
    ShowFrame(std::vector<int>(kScreenSamples, 110));
    window::TMesures* m = e->Measures();
    // (105 - 128) x 0.1562 V
    ASSERT_TRUE(WaitUntil([&] { return m->Moyenne->text() == "-3.593 V"; })) << m->Moyenne->text().toStdString();
    answer = folder.File("moyenne.csv");
    e->SaveFrameCsv();
    std::ifstream in(folder.Path() / "moyenne.csv");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Averaging over 4 frames has only two so far, 100 and 110, so the file must state the 2
    // really used and give 105 for the samples.
    EXPECT_NE(text.find("moyenne de 2 trames"), std::string::npos);
    // Sample 499 at 20 us a sample lies at 0.00998 s, and (105 - 128) x 0.1562 = -3.5926 V. The
    // line breaks in the search text make it match a whole line.
    EXPECT_NE(text.find("\n499,0.00998,-3.5926,105\n"), std::string::npos);
}
