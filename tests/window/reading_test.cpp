// Reading a recording in the window: the menu and its keys, entering (the file named in the status
// bar and in Mesures, the calibre boxes left alone) and leaving (the live picture as it was), the
// history's keys on its blocks, zoom by keys and by Ctrl+wheel around the pointer, pan by keys and
// by dragging, the cursors at the recording's scales, and bad files refused in a box with the
// window as it was.
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "platform/frame_mailbox.h"
#include "review/recording_view.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/support/window_fixture.h"
#include "window/export_actions.h"
#include "window/fenetre.h"
#include "window/history_actions.h"
#include "window/measures_window.h"
#include "window/reading_actions.h"
#include "window/compare_actions.h"
#include "window/trigger_actions.h"
#include "display/comparison.h"
#include "window/widgets.h"

namespace {

// Three blocks of a sine at "0.5 ms", then, after a gap, two of a slower one.
interchange::TRecording Synthetic() {
    interchange::TRecording r;
    r.Path = "/enregistrements/essai.csv";
    for (int part = 0; part < 2; ++part) {
        interchange::TRecordedRun run;
        run.TimeIndex = 2;
        run.VoltIndex = 1;
        run.SecondsPerSample = 1e-5;
        run.VoltsPerCount = 0.0781;
        const int blocks = part == 0 ? 3 : 2;
        for (int i = 0; i < blocks * 1024; ++i) {
            if (i % 1024 == 0) run.BlockStarts.push_back(size_t(i));
            run.Counts.push_back(uint8_t(128 + 80 * std::sin(2 * M_PI * i / (part == 0 ? 100.0 : 400.0))));
        }
        r.Runs.push_back(std::move(run));
    }
    return r;
}

class ReadingTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        r = window::ReadingOf(*w);
        ASSERT_NE(r, nullptr);
        r->Read = [this](const std::string& path, interchange::TRecording* out, std::string* error) {
            ++reads;
            if (path.find("mauvais") != std::string::npos) {
                *error = "ligne 12 : « 1.5,abc » ne se lit pas";
                return false;
            }
            *out = Synthetic();
            return true;
        };
        Show();
    }
    // Opens the synthetic recording as the menu would, and waits for its picture.
    void OpenIt() {
        r->ChooseOpenFile = [](const QString&, const QString&, const QString&) {
            return QStringLiteral("/enregistrements/essai.csv");
        };
        const int before = pictures;
        r->Open->trigger();
        ASSERT_TRUE(r->Reading());
        ASSERT_TRUE(WaitUntil([&] { return pictures > before; }));
    }
    QImage Screen() const { return window::ExportsOf(*w)->ScreenImage(); }
    // Runs `change` and waits for the picture after it.
    template <class F>
    void AndPicture(F change) {
        const int before = pictures;
        change();
        ASSERT_TRUE(WaitUntil([&] { return pictures > before; }));
    }
    review::TRecordingView::TPlace LeftEdge() {
        platform::WaitForSingle(w->DisplayLock, platform::kInfinite);
        const auto p = r->View()->PlaceOf(0);
        w->DisplayLock.Release();
        return p;
    }
    QString Status() const { return w->StatusBar->currentMessage(); }

    window::ReadingActions* r = nullptr;
    int reads = 0;
};

}  // namespace

TEST_F(ReadingTest, TheMenuOffersOpeningWithItsKeysAndTheReadingOnesOnlyWhileReading) {
    QMenu* menu = window::ExportsOf(*w)->Menu;
    const struct {
        QAction* action;
        const char* text;
        const char* keys;
    } items[] = {{r->Open, "Ouvrir un enregistrement…", "Ctrl+O"},
                 {r->BackToLive, "Retour au direct", "Esc"},
                 {r->ExportAll, "Exporter l'enregistrement…", ""},
                 {r->ExportShown, "Exporter ce qui est affiché…", ""}};
    for (const auto& i : items) {
        EXPECT_TRUE(menu->actions().contains(i.action)) << i.text;
        EXPECT_EQ(i.action->text(), QString::fromUtf8(i.text));
        EXPECT_EQ(i.action->shortcut().toString(), QString::fromLatin1(i.keys));
    }
    EXPECT_EQ(r->ZoomIn->shortcut().toString(), QStringLiteral("Ctrl++"));
    EXPECT_EQ(r->ZoomOut->shortcut().toString(), QStringLiteral("Ctrl+-"));
    for (QAction* a : {r->BackToLive, r->ExportAll, r->ExportShown, r->ZoomIn, r->ZoomOut, r->PanLeft, r->PanRight})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    // Ctrl+O from the keyboard asks for a file.
    int asked = 0;
    r->ChooseOpenFile = [&](const QString& caption, const QString&, const QString& filter) {
        ++asked;
        EXPECT_EQ(caption, QStringLiteral("Ouvrir un enregistrement"));
        EXPECT_TRUE(filter.contains(QStringLiteral("*.sr")));
        return QString();  // the user gives up: nothing changes
    };
    QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(r->Reading());
    EXPECT_EQ(reads, 0);
}

TEST_F(ReadingTest, EnteringNamesTheFileAndEchapGivesTheLivePictureBackAsItWas) {
    std::vector<int> frame(kScreenSamples);
    for (int i = 0; i < kScreenSamples; ++i) frame[size_t(i)] = 128 + int(40 * std::sin(i / 9.0));
    ShowFrame(frame);
    const QImage live = Screen();
    const QString liveStatus = Status(), liveTime = w->TmpDiv->currentText(), liveVolts = w->VDiv->currentText();
    const bool freezeEnabled = w->FrezBtn->isEnabled(), triggerEnabled = w->ButtonTrig->isEnabled();
    window::ExportsOf(*w)->OpenMeasures();

    OpenIt();
    // The whole recording at first.
    EXPECT_EQ(r->View()->Zoom(), r->View()->WholeZoom());
    EXPECT_TRUE(Status().startsWith(QStringLiteral(" Lecture de essai.csv : bloc 1 / 5, partie 1 / 2, ")))
        << Status().toStdString();
    EXPECT_TRUE(Status().endsWith(QStringLiteral("Échap : retour au direct"))) << Status().toStdString();
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("Tarnvale — essai.csv ("))) << w->windowTitle().toStdString();
    EXPECT_NE(Screen(), live);
    // The volts beside the grid at the recording's scale, 64 counts of 0.0781 V.
    EXPECT_EQ(w->LabelY1->text(), QStringLiteral("5.00 V"));
    EXPECT_EQ(w->LabelYM1->text(), QStringLiteral("-5.00 V"));
    // Zoomed out, the period of one sample a column would be an alias: none.
    EXPECT_TRUE(WaitUntil([&] { return w->Edit_periode->text() == QStringLiteral("--- s"); }));
    // The calibre boxes cannot hold the zoom: they stay as they were, greyed with Freeze and the trigger.
    EXPECT_EQ(w->TmpDiv->currentText(), liveTime);
    EXPECT_EQ(w->VDiv->currentText(), liveVolts);
    for (QWidget* c : {static_cast<QWidget*>(w->FrezBtn), static_cast<QWidget*>(w->ButtonTrig),
                       static_cast<QWidget*>(w->TmpDiv), static_cast<QWidget*>(w->VDiv)})
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
    window::TMesures* mesures = window::ExportsOf(*w)->Measures();
    EXPECT_TRUE(WaitUntil([&] { return mesures->windowTitle().startsWith(QStringLiteral("Mesures — essai.csv, bloc 1 / 5")); }))
        << mesures->windowTitle().toStdString();

    AndPicture([&] { QTest::keyClick(w.get(), Qt::Key_Escape); });
    EXPECT_FALSE(r->Reading());
    EXPECT_EQ(Screen(), live);
    EXPECT_EQ(Status(), liveStatus);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Tarnvale"));
    EXPECT_EQ(w->LabelY1->text(), QStringLiteral("10 V"));
    EXPECT_EQ(w->LabelYM1->text(), QStringLiteral("-10 V"));
    EXPECT_EQ(w->FrezBtn->isEnabled(), freezeEnabled);
    EXPECT_EQ(w->ButtonTrig->isEnabled(), triggerEnabled);
    EXPECT_FALSE(w->TmpDiv->isEnabled());  // as it was before: no board open
    EXPECT_EQ(w->ShownSecondsPerColumn.load(), 0.0);
    EXPECT_TRUE(WaitUntil([&] { return mesures->windowTitle() == QStringLiteral("Mesures"); }));
    // Échap is the controls' again.
    EXPECT_FALSE(r->BackToLive->isEnabled());
}

TEST_F(ReadingTest, TheHistorysKeysStepThroughItsBlocksAndArrowsPan) {
    OpenIt();
    // From the whole recording down to one sample a column, by the keys.
    while (r->View()->Zoom() > 1) AndPicture([&] { QTest::keyClick(w.get(), Qt::Key_Plus, Qt::ControlModifier); });
    AndPicture([&] { r->Pan(-1'000'000); });
    ASSERT_EQ(LeftEdge().Sample, 0u);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        size_t run;
        uint64_t sample;
        const char* where;
    } keys[] = {{Qt::Key_Right, Qt::AltModifier, 0, 1024, "bloc 2 / 5"},
                {Qt::Key_Right, Qt::AltModifier, 0, 2048, "bloc 3 / 5"},
                {Qt::Key_Right, Qt::AltModifier, 1, 0, "bloc 4 / 5"},
                {Qt::Key_Left, Qt::AltModifier, 0, 2048, "bloc 3 / 5"},
                {Qt::Key_Right, Qt::NoModifier, 0, 2098, "bloc 3 / 5"},  // a division: 50 columns
                {Qt::Key_Left, Qt::NoModifier, 0, 2048, "bloc 3 / 5"}};
    for (const auto& k : keys) {
        AndPicture([&] { QTest::keyClick(w.get(), k.key, k.mods); });
        const auto p = LeftEdge();
        EXPECT_EQ(p.Run, k.run) << k.where;
        EXPECT_EQ(p.Sample, k.sample) << k.where;
        EXPECT_TRUE(Status().contains(QString::fromUtf8(k.where))) << Status().toStdString();
    }
    // At one sample a column the cursors read the recording's 10 µs a column, not the calibre box's.
    EXPECT_DOUBLE_EQ(w->ShownSecondsPerColumn.load(), 1e-5);
    w->Im_CurseurMouseMove(100, 64);
    EXPECT_EQ(w->Edit1->text(), QStringLiteral("0.001"));
    EXPECT_EQ(w->Edit2->text(), QStringLiteral("4.9984"));  // 64 counts of the recording's 0.0781 V
    // One sample a column: a period (100 samples of 10 µs).
    EXPECT_TRUE(WaitUntil([&] { return w->Edit_periode->text() == QStringLiteral("1.0E-03 s"); }))
        << w->Edit_periode->text().toStdString();
    // And the screen at the first block of the second part, as a block of it is drawn live.
    AndPicture([&] { QTest::keyClick(w.get(), Qt::Key_Right, Qt::AltModifier); });
    EXPECT_TRUE(Status().contains(QStringLiteral("partie 2 / 2"))) << Status().toStdString();
}

TEST_F(ReadingTest, CtrlWheelZoomsAroundThePointerAndADragPansWithoutPlacingACursor) {
    OpenIt();
    const uint64_t whole = r->View()->Zoom();
    const uint64_t under = LeftEdge().Sample + 100 * whole + whole / 2;  // the middle of column 100
    const auto wheel = [&](int notches) {
        QWheelEvent e(QPointF(100.5, 80), w->Im_Curseur->mapToGlobal(QPointF(100.5, 80)), QPoint(),
                      QPoint(0, 120 * notches), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w->Im_Curseur, &e);
    };
    AndPicture([&] { wheel(1); });
    EXPECT_LT(r->View()->Zoom(), whole);
    platform::WaitForSingle(w->DisplayLock, platform::kInfinite);
    const auto p = r->View()->PlaceOf(100);
    const uint64_t zoom = r->View()->Zoom();
    w->DisplayLock.Release();
    EXPECT_LE(p.Sample, under);
    EXPECT_GT(p.Sample + zoom, under);
    AndPicture([&] { wheel(-1); });
    EXPECT_EQ(r->View()->Zoom(), whole);

    // Down to one sample a column, cursor 1 being placed: a drag of 50 pixels to the left shows
    // 50 samples later, and places nothing; a click then places it.
    while (r->View()->Zoom() > 1) AndPicture([&] { r->ZoomIn->trigger(); });
    AndPicture([&] { r->Pan(-1'000'000); });
    w->Button_Curseur1->click();
    const auto mouse = [&](QEvent::Type type, int x, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(x, 100), w->Im_Curseur->mapToGlobal(QPointF(x, 100)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(w->Im_Curseur, &e);
    };
    mouse(QEvent::MouseButtonPress, 300, Qt::LeftButton);
    for (int x = 290; x >= 250; x -= 10) AndPicture([&] { mouse(QEvent::MouseMove, x, Qt::LeftButton); });
    mouse(QEvent::MouseButtonRelease, 250, Qt::NoButton);
    EXPECT_EQ(LeftEdge().Sample, 50u);
    EXPECT_EQ(w->Cursor1Placed.load(), 0);
    mouse(QEvent::MouseButtonPress, 250, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, 250, Qt::NoButton);
    EXPECT_EQ(w->Cursor1Placed.load(), 1);
    EXPECT_EQ(LeftEdge().Sample, 50u);
}

TEST_F(ReadingTest, ABadFileIsRefusedInABoxAndTheWindowStaysAsItWas) {
    const QString liveStatus = Status();
    r->OpenFile(QStringLiteral("/enregistrements/mauvais.csv"));
    EXPECT_FALSE(r->Reading());
    ASSERT_TRUE(WaitUntil([&] { return !w->OpenBoxes().empty(); }));
    QMessageBox* box = w->OpenBoxes().front();
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Pb !"));
    EXPECT_EQ(box->text(), QStringLiteral("Pb à l'ouverture de l'enregistrement"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("/enregistrements/mauvais.csv : ligne 12 : « 1.5,abc » ne se lit pas"));
    EXPECT_EQ(Status(), liveStatus);
    box->close();

    // While reading, a bad one leaves the recording shown where it was.
    OpenIt();
    AndPicture([&] { r->ZoomIn->trigger(); });
    const QString reading = Status();
    const uint64_t first = r->View()->FirstColumn();
    r->OpenFile(QStringLiteral("/enregistrements/mauvais.csv"));
    EXPECT_TRUE(r->Reading());
    EXPECT_EQ(Status(), reading);
    EXPECT_EQ(r->View()->FirstColumn(), first);
    EXPECT_TRUE(WaitUntil([&] { return !w->OpenBoxes().empty(); }));
    // Without a reader at all, the box says so.
    r->Read = nullptr;
    for (QMessageBox* b : w->OpenBoxes()) b->close();
    r->OpenFile(QStringLiteral("/enregistrements/essai.csv"));
    ASSERT_TRUE(WaitUntil([&] { return !w->OpenBoxes().empty(); }));
    EXPECT_TRUE(w->OpenBoxes().front()->informativeText().contains(QStringLiteral("pas disponible")));
}

TEST_F(ReadingTest, ExportHandsOnTheWholeRecordingOrWhatIsShown) {
    OpenIt();
    std::vector<std::pair<std::string, interchange::TRecording>> written;
    r->Export = [&](const interchange::TRecording& rec, const std::string& path, std::string*) {
        written.emplace_back(path, rec);
        return true;
    };
    r->ChooseSaveFile = [](const QString&, const QString& suggested, const QString& filter) {
        EXPECT_TRUE(filter.contains(QStringLiteral("*.wav")));
        return suggested;
    };
    r->ExportAll->trigger();
    while (r->View()->Zoom() > 1) AndPicture([&] { r->ZoomIn->trigger(); });
    AndPicture([&] { r->Pan(-1'000'000); });
    AndPicture([&] { r->Pan(3000); });  // the last 72 samples of the first part, the gap, the second's first 427
    r->ExportShown->trigger();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_TRUE(written[0].first.ends_with("/essai.sr")) << written[0].first;
    EXPECT_EQ(written[0].second.Runs.size(), 2u);
    EXPECT_EQ(written[0].second.Runs[0].Counts.size(), 3072u);
    EXPECT_TRUE(written[1].first.ends_with("/essai-extrait.sr")) << written[1].first;
    const auto& part = written[1].second.Runs;
    ASSERT_EQ(part.size(), 2u);
    EXPECT_EQ(part[0].Counts.size(), 72u);
    EXPECT_DOUBLE_EQ(part[0].StartSeconds, 3000 * 1e-5);
    EXPECT_EQ(part[1].Counts.size(), 427u);
    const auto second = Synthetic().Runs[1].Counts;
    EXPECT_EQ(part[1].Counts, std::vector<uint8_t>(second.begin(), second.begin() + 427));
}

// The dialog opens on the filter of the name it suggests, and the status bar says what was
// written, with the real writers.
TEST_F(ReadingTest, ExportSaysWhatItWroteAndItsDialogShowsTheFormatOfTheNameItSuggests) {
    OpenIt();
    TempFolder folder("tarnvale-export");
    std::vector<std::string> suggested;
    r->ChooseSaveFile = [&](const QString&, const QString& name, const QString& filter) {
        suggested.push_back(name.toStdString());
        const QString first = filter.section(QStringLiteral(";;"), 0, 0);
        const QString ext = QStringLiteral("*.") + QFileInfo(name).suffix();
        EXPECT_TRUE(first.contains(ext)) << "suggests " << name.toStdString() << " under " << first.toStdString();
        return folder.File("essai.wav");
    };
    r->ExportAll->trigger();
    ASSERT_EQ(suggested.size(), 1u);
    EXPECT_TRUE(suggested[0].ends_with("/essai.sr")) << suggested[0];
    ASSERT_TRUE(std::filesystem::exists(folder.Path() / "essai-1.wav"));
    EXPECT_TRUE(w->OpenBoxes().empty());
    EXPECT_TRUE(Status().startsWith(QStringLiteral(" Exporté : "))) << Status().toStdString();
    EXPECT_TRUE(Status().contains(folder.File("essai-2.wav") + QStringLiteral(" : 2048 échantillons"))) << Status().toStdString();
}

TEST_F(ReadingTest, CtrlAltArrowsGoToTheRecordingsEventsAlignedAndSayWhenThereIsNone) {
    OpenIt();
    ASSERT_GT(r->View()->Zoom(), 1u);
    // The level at 0 V, rising, the crossing in the middle of the screen.
    w->ScrollBar_Trigger->setValue(128);
    window::TriggersOf(*w)->Position[2]->trigger();
    const auto press = [&](Qt::Key key) {
        AndPicture([&] { QTest::keyClick(w.get(), key, Qt::ControlModifier | Qt::AltModifier); });
    };
    // From the whole recording: its first crossing with 250 samples before it (the sine of part 1
    // rises through 0 V every 100 samples, a few of them in the band), at one sample a column, at
    // the middle column.
    press(Qt::Key_Right);
    EXPECT_EQ(r->View()->Zoom(), 1u);
    auto at = r->View()->PlaceOf(250);
    EXPECT_EQ(at.Run, 0u);
    EXPECT_NEAR(double(at.Sample), 300, 2);
    press(Qt::Key_Right);
    at = r->View()->PlaceOf(250);
    EXPECT_NEAR(double(at.Sample), 400, 2);
    // On to the last one whose screen lies within part 2 (a period of 400, 2048 samples: 1600; the
    // slower sine spends some ten samples in the band before it).
    for (int k = 0; k < 40 && !Status().contains(QStringLiteral("Aucun")); ++k)
        QTest::keyClick(w.get(), Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(Status(), QStringLiteral(" Aucun déclenchement plus récent dans l'enregistrement"));
    at = r->View()->PlaceOf(250);
    EXPECT_EQ(at.Run, 1u);
    EXPECT_NEAR(double(at.Sample), 1600, 12);
    // And back across the gap: 1200, 800, 400, then the last of part 1 (3072 samples: 2800 is the
    // last whose screen fits).
    for (int k = 0; k < 3; ++k) press(Qt::Key_Left);
    at = r->View()->PlaceOf(250);
    EXPECT_EQ(at.Run, 1u);
    EXPECT_NEAR(double(at.Sample), 400, 12);
    press(Qt::Key_Left);
    at = r->View()->PlaceOf(250);
    EXPECT_EQ(at.Run, 0u);
    EXPECT_NEAR(double(at.Sample), 2800, 2);
}

TEST_F(ReadingTest, AReferenceIsKeptAtOneSampleAColumnAndRefusedZoomedOut) {
    OpenIt();
    ASSERT_GT(r->View()->Zoom(), 1u);
    window::CompareActions* c = window::ComparesOf(*w);
    ASSERT_NE(c, nullptr);
    c->KeepReference->trigger();
    EXPECT_FALSE(display::ReferenceName(*w).has_value());
    EXPECT_TRUE(Status().startsWith(QStringLiteral(" Référence non gardée"))) << Status().toStdString();
    while (r->View()->Zoom() > 1) AndPicture([&] { QTest::keyClick(w.get(), Qt::Key_Plus, Qt::ControlModifier); });
    c->KeepReference->trigger();
    const auto name = display::ReferenceName(*w);
    ASSERT_TRUE(name.has_value());
    EXPECT_NE(name->find("essai.csv"), std::string::npos) << *name;
}
