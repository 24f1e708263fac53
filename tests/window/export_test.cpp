// The screen's context menu, its shortcuts, the files it saves and the Mesures window, on a
// window without a board: the test puts the frame into the instrument as a block would. The
// measurements log of Mesures: a line per picture, ended whole by closing, FERMER or a failed write.
#include <cerrno>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTest>

#include <unistd.h>

#include <gtest/gtest.h>

#include "acquisition/controller.h"
#include "display/frame_csv.h"
#include "display/frame_measures.h"
#include "display/spectrum.h"
#include "display/trigger_state.h"
#include "display/view_toggle.h"
#include "platform/frame_mailbox.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/support/window_fixture.h"
#include "window/export_actions.h"
#include "window/fenetre.h"
#include "window/measures_log.h"
#include "window/statistics_panel.h"
#include "window/measures_window.h"
#include "window/statistics_panel.h"
#include "window/settings.h"
#include "window/widgets.h"

namespace fs = std::filesystem;

namespace {

// A square wave of `samples` counts a period, half of them high, `swing` counts either side.
std::vector<int> Square(int period, int swing, int high = -1) {
    // A negative `high` means half the period. Square(80, 40, 20) is therefore high for 20 samples
    // in 80, a quarter of the time, at 168 counts and low at 88.
    if (high < 0) high = period / 2;
    std::vector<int> v(kScreenSamples);
    for (int i = 0; i < kScreenSamples; ++i) v[size_t(i)] = (i + 7) % period < high ? 128 + swing : 128 - swing;
    return v;
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string and no failure, so
// callers can poll a file that is still being written.
std::string Content(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text without its date line (two saves of one frame differ only there).
std::string Undated(const std::string& csv) {
    // Each line is put back with a newline, so a missing newline at the end of the file would not
    // show in this comparison. rfind with position 0 tests only the start of the line.
    std::istringstream in(csv);
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("# date", 0) != 0) out += line + "\n";
    return out;
}

// Replaces the save dialog by a function that records the suggested path and returns `answer`, so
// a test can check both where the dialog would open and what is done with the choice.
class ExportTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        e = window::ExportsOf(*w);
        ASSERT_NE(e, nullptr);
        e->ChooseFile = [this](const QString&, const QString& suggested, const QString&) {
            suggestions.push_back(suggested);
            return answer;
        };
    }
    QString Path(const char* name) const { return folder.File(name); }

    TempFolder folder{"tarnvale-export"};
    // Refers to a path inside `folder`, so it must stay declared after it: members are built in
    // the order of declaration.
    const fs::path& dir = folder.Path();
    window::ExportActions* e = nullptr;
    QString answer;
    QStringList suggestions;
};

}  // namespace

TEST_F(ExportTest, RightClickOnTheScreenOpensTheMenuWithItsFrenchItemsAndShortcuts) {
    Show();
    // The event carries the position twice, in the widget's coordinates and in the screen's, as a
    // real click would. Sending it directly avoids depending on a window system to deliver a mouse
    // click.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(100, 100), w->Im_Curseur->mapToGlobal(QPoint(100, 100)));
    QApplication::sendEvent(w->Im_Curseur, &click);
    ASSERT_TRUE(WaitUntil([&] { return e->Menu->isVisible(); }));
    QStringList items;
    for (QAction* a : e->Menu->actions())
        if (!a->isSeparator()) items << a->text() + " | " + a->shortcut().toString(QKeySequence::PortableText);
    // The whole list is compared, so adding, moving or renaming an item, or changing its shortcut,
    // has to be matched here. The items without a shortcut end in a bare separator.
    EXPECT_EQ(items, (QStringList{QString::fromUtf8("Enregistrer la trame (CSV)… | Ctrl+S"),
                                  QString::fromUtf8("Enregistrer l'image (PNG)… | Ctrl+Shift+S"),
                                  QString::fromUtf8("Copier l'image | Ctrl+C"), QString::fromUtf8("Mesures… | Ctrl+M"),
                                  QString::fromUtf8("Enregistrer en continu… | Ctrl+R"),
                                  QString::fromUtf8("Garder comme référence | "),
                                  QString::fromUtf8("Charger une référence… | "),
                                  QString::fromUtf8("Effacer la référence | "), QString::fromUtf8("Moyenne | "), QString::fromUtf8("Persistance | "),
                                  QString::fromUtf8("Trame précédente | Alt+Left"),
                                  QString::fromUtf8("Trame suivante | Alt+Right"),
                                  QString::fromUtf8("Trame la plus récente | Alt+End"),
                                  QString::fromUtf8("Ouvrir un enregistrement… | Ctrl+O"),
                                  QString::fromUtf8("Retour au direct | Esc"),
                                  QString::fromUtf8("Exporter l'enregistrement… | "),
                                  QString::fromUtf8("Exporter ce qui est affiché… | "),
                                  QString::fromUtf8("Contrôle à distance… | "),
                                  QString::fromUtf8("Déclenchement | ")}));
    // The trigger's submenu: the mode, the slope, the position, and the steps to an event.
    QMenu* trigger = e->Menu->actions().back()->menu();
    // The submenu is found as the menu of the last action, so the trigger entry has to stay at the
    // end of the context menu.
    ASSERT_NE(trigger, nullptr);
    QStringList triggerItems;
    for (QAction* a : trigger->actions())
        if (!a->isSeparator())
            triggerItems << a->text() + (a->isChecked() ? " * | " : " | ") +
                                a->shortcut().toString(QKeySequence::PortableText);
    EXPECT_EQ(triggerItems,
              (QStringList{QString::fromUtf8("Auto * | "), QString::fromUtf8("Normal | "), QString::fromUtf8("Unique | "),
                           QString::fromUtf8("Front montant * | "), QString::fromUtf8("Front descendant | "),
                           QString::fromUtf8("Début * | "), QString::fromUtf8("10 % | "), QString::fromUtf8("50 % | "),
                           QString::fromUtf8("90 % | "),
                           QString::fromUtf8("Déclenchement précédent | Ctrl+Alt+Left"),
                           QString::fromUtf8("Déclenchement suivant | Ctrl+Alt+Right")}));
    e->Menu->hide();
    EXPECT_FALSE(w->PlacingCursor1.load() || w->Cursor1Placed.load()) << "a right click is no cursor click";
}

TEST_F(ExportTest, ThePngAndTheCopyAreTheScreenPixelForPixel) {
    Show();
    // Trace, grid, trigger line and a placed cursor: all of it must be in the picture.
    w->Cursor1X = 120;
    w->Cursor1Y = 60;
    w->Cursor1Placed = 1;
    w->TriggerPosition = 100;
    // The cursor and the trigger position are set before this, because the picture it waits for is
    // the one compared below.
    ShowFrame(Square(90, 40));
    answer = Path("ecran.png");
    e->SaveScreenPng();
    // The saved file, the grabbed widget and the clipboard can come in different image formats.
    // All are brought to RGB32, so that the comparisons are about the colours only.
    const QImage png = QImage(answer).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(png.size(), QSize(kScreenWidth, kScreenHeight));
    // What the window paints: the bevel's inside, from its second row.
    const QImage shown =
        w->Ombre3D->grab(QRect(0, 1, kScreenWidth, kScreenHeight)).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(png, shown);
    // The second source is the front picture of the screen itself, cut to the visible size.
    // Agreement with both the widget and this buffer shows that the export adds and loses nothing
    // on the way.
    EXPECT_EQ(png, w->Screen->Front().copy(0, 0, kScreenWidth, kScreenHeight));
    int trace = 0, cursor = 0;
    for (int y = 0; y < png.height(); ++y)
        for (int x = 0; x < png.width(); ++x) {
            // A comparison adds 0 or 1, so these are counts of points in the pen's exact colour.
            // They guard against three pictures that are equal only because they are all blank.
            trace += png.pixel(x, y) == w->TracePen.Rgb();
            cursor += png.pixel(x, y) == w->Cursor1Pen.Rgb();
        }
    EXPECT_GT(trace, kScreenWidth) << "no trace in the picture";
    EXPECT_GT(cursor, kScreenWidth) << "no cursor in the picture";
    e->CopyScreen();
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), png);
}

TEST_F(ExportTest, TheCsvIsTheFrameOfTheMomentOfTheClickAndTheDialogStartsWhereTheLastSaveWent) {
    ShowFrame(Square(100, 30));
    w->TimeIndex = 4;
    // Taken before the dialog runs and compared with the file afterwards. The action must
    // therefore copy the frame first and ask for the name second.
    const auto expected = display::TakeSnapshot(*w);
    ASSERT_TRUE(expected.has_value());
    // What comes in while the user picks the file is not in it.
    e->ChooseFile = [this](const QString&, const QString& suggested, const QString&) {
        suggestions.push_back(suggested);
        // Stands in for a block arriving while the dialog is open: the samples are overwritten
        // under the same lock a writer of the display uses. If the frame were read after the
        // dialog, the file would hold 200 throughout.
        platform::WaitForSingle(w->DisplayLock, platform::kInfinite);
        for (int i = 1; i <= kScreenSamples; ++i) w->ScreenSample(i) = 200;
        w->DisplayLock.Release();
        return Path("trame.csv");
    };
    e->SaveFrameCsv();
    // The two texts are made at different moments, so the date line is removed from both before
    // they are compared.
    EXPECT_EQ(Undated(Content(dir / "trame.csv")), Undated(display::FrameCsv(*expected)));
    ASSERT_EQ(suggestions.size(), 1);
    EXPECT_TRUE(suggestions[0].endsWith(".csv"));

    fs::create_directory(dir / "autre");
    e->ChooseFile = [this](const QString&, const QString& suggested, const QString&) {
        suggestions.push_back(suggested);
        return answer;
    };
    answer = Path("autre/image.png");
    e->SaveScreenPng();
    e->SaveFrameCsv();
    // One suggestion comes from the first save and two from the later pair. The PNG dialog starts
    // where the CSV went, and the CSV dialog then starts in "autre", where the PNG went: all saves
    // share one last folder.
    ASSERT_EQ(suggestions.size(), 3);
    EXPECT_EQ(QFileInfo(suggestions[1]).absolutePath(), QString::fromStdString(dir.string()));
    EXPECT_EQ(QFileInfo(suggestions[2]).absolutePath(), QString::fromStdString((dir / "autre").string()));
    EXPECT_EQ(window::RememberedFolder(), QString::fromStdString((dir / "autre").string()))
        << "kept for the next run";
}

TEST_F(ExportTest, AFailedSaveShowsTheSystemsReasonInABoxAndLeavesNoFile) {
    ShowFrame(Square(100, 30));
    struct Case {
        const char* what;
        std::function<void()> save;
        const char* name;
        const char* text;
        const char* reason;
    } cases[] = {
        {"CSV into a folder that vanished", [this] { e->SaveFrameCsv(); }, "parti/trame.csv",
         "Pb à l'enregistrement de la trame", "n'existe pas"},
        {"PNG onto a folder", [this] { e->SaveScreenPng(); }, "dossier<b>", "Pb à l'enregistrement de l'image",
         "c'est un dossier"},
        // Refused even for root, whom rename() would let replace it.
        {"CSV over a read-only file", [this] { e->SaveFrameCsv(); }, "lecture-seule.csv",
         "Pb à l'enregistrement de la trame", "permission refusée"},
    };
    fs::create_directory(dir / "dossier<b>");
    std::ofstream(dir / "lecture-seule.csv") << "à garder\n";
    fs::permissions(dir / "lecture-seule.csv", fs::perms(0444));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The names are joined to the test folder here: "parti" was never created, "dossier<b>" is
        // a folder, and the read-only file already has content that must survive.
        answer = Path(c.name);
        c.save();
        QMessageBox* box = nullptr;
        ASSERT_TRUE(WaitUntil([&] { return !w->OpenBoxes().empty() && (box = w->OpenBoxes().front()); }));
        EXPECT_EQ(box->windowTitle(), "Pb !");
        EXPECT_EQ(box->text(), QString::fromUtf8(c.text));
        // The box has to give both the full path and the reason, so that the user can tell which
        // save failed and why.
        EXPECT_TRUE(box->informativeText().contains(answer)) << box->informativeText().toStdString();
        EXPECT_TRUE(box->informativeText().contains(QString::fromUtf8(c.reason))) << box->informativeText().toStdString();
        // A name from outside is shown as typed, never as markup.
        int labels = 0;
        for (QLabel* l : box->findChildren<QLabel*>()) {
            if (l->text() != box->informativeText()) continue;
            ++labels;
            EXPECT_EQ(l->textFormat(), Qt::PlainText);
        }
        // Exactly one label must carry the text; zero would mean that the format check in the loop
        // had looked at nothing.
        EXPECT_EQ(labels, 1);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        box->close();
        ASSERT_TRUE(WaitUntil([&] { return w->OpenBoxes().empty(); }));
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // The folder must hold just the two entries made above. A temporary or partly written file
    // left by a failed save would appear as a third name.
    EXPECT_EQ(names, (std::vector<std::string>{"dossier<b>", "lecture-seule.csv"})) << "nothing written, no part of anything";
    EXPECT_TRUE(fs::is_empty(dir / "dossier<b>"));
    // The size is compared in bytes through std::string, as the accented letter takes more than
    // one byte in UTF-8.
    EXPECT_EQ(fs::file_size(dir / "lecture-seule.csv"), std::string("à garder\n").size());
}

TEST_F(ExportTest, ShortcutsReachTheirActionsAndLeaveTheControlsKeysAlone) {
    Show();
    ShowFrame(Square(100, 30));
    // The spies count how often each action fires, whatever it then does, so a shortcut that
    // steals a key is seen even when its action has no visible result.
    QSignalSpy csv(e->SaveCsv, &QAction::triggered), png(e->SavePng, &QAction::triggered),
        copy(e->CopyPicture, &QAction::triggered), measures(e->ShowMeasures, &QAction::triggered);
    // The order is CSV, PNG, copy, measures; the expected vectors below rely on it.
    const auto counts = [&] { return std::vector<qsizetype>{csv.size(), png.size(), copy.size(), measures.size()}; };

    // The controls' own keys, each where it does something.
    struct Key {
        const char* what;
        QWidget* target;
        Qt::Key key;
        std::function<QString()> state;  // changes when the control took the key
    };
    QScrollBar* trig = w->ScrollBar_Trigger;
    QScrollBar* sens = w->ScrollBar_Sensible;
    QLineEdit* port = w->PortComChoix->lineEdit();
    const auto value = [](QScrollBar* s) { return [s] { return QString::number(s->value()); }; };
    // The cursor position is part of the state because Home, End and Left move it without changing
    // the text.
    const auto text = [port] { return port->text() + "|" + QString::number(port->cursorPosition()); };
    const auto focus = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); };
    int frozen = 0;
    QObject::connect(w->FrezBtn, &QPushButton::clicked, [&] { ++frozen; });
    const std::vector<Key> keys = {
        {"Up", trig, Qt::Key_Up, value(trig)},           {"Down", trig, Qt::Key_Down, value(trig)},
        {"PageUp", trig, Qt::Key_PageUp, value(trig)},   {"PageDown", trig, Qt::Key_PageDown, value(trig)},
        {"Home", trig, Qt::Key_Home, value(trig)},       {"End", trig, Qt::Key_End, value(trig)},
        {"Right", sens, Qt::Key_Right, value(sens)},     {"Left", sens, Qt::Key_Left, value(sens)},
        {"S", port, Qt::Key_S, text},                    {"C", port, Qt::Key_C, text},
        {"M", port, Qt::Key_M, text},                    {"Home in the port box", port, Qt::Key_Home, text},
        {"End in the port box", port, Qt::Key_End, text}, {"Left in the port box", port, Qt::Key_Left, text},
        {"Space", w->FrezBtn, Qt::Key_Space, [&] { return QString::number(frozen); }},
        {"Tab", w->FrezBtn, Qt::Key_Tab, focus},
    };
    for (const Key& k : keys) {
        SCOPED_TRACE(k.what);
        // The key goes to a widget that really has the focus, since shortcuts and the Tab case
        // depend on it.
        k.target->setFocus();
        ASSERT_TRUE(WaitUntil([&] { return k.target->hasFocus(); }));
        // Home and End move nothing from where they already are: start elsewhere.
        if (k.target == trig) trig->setValue(k.key == Qt::Key_Home ? 200 : 100);
        // Two characters in, the cursor can move to the left as well as to the end, so the three
        // movement keys change the state.
        if (k.target == port) port->setCursorPosition(2);
        const QString before = k.state();
        QTest::keyClick(k.target, k.key);
        EXPECT_NE(k.state(), before) << "the control did not get its key";
        // Checked after each key, so the first key that also fires an action is named by the
        // trace.
        EXPECT_EQ(counts(), (std::vector<qsizetype>{0, 0, 0, 0}));
    }

    // Ctrl+C in a text box copies its text, as everywhere.
    port->setFocus();
    // Copying needs a selection. The clipboard must then hold the text, and the picture action
    // must not have fired, though both use Ctrl+C.
    port->selectAll();
    QTest::keyClick(port, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), port->text());
    EXPECT_EQ(copy.size(), 0);

    // Elsewhere, the four shortcuts.
    w->FrezBtn->setFocus();
    struct Shortcut {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        // The counts are cumulative: each row is the one before with a single 1 added, which shows
        // that a shortcut fires its own action once and no other.
        std::vector<qsizetype> after;
    } shortcuts[] = {
        {Qt::Key_S, Qt::ControlModifier, {1, 0, 0, 0}},
        {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, {1, 1, 0, 0}},
        {Qt::Key_C, Qt::ControlModifier, {1, 1, 1, 0}},
        {Qt::Key_M, Qt::ControlModifier, {1, 1, 1, 1}},
    };
    for (const Shortcut& s : shortcuts) {
        QTest::keyClick(w->FrezBtn, s.key, s.mods);
        EXPECT_EQ(counts(), s.after);
    }
    // Only the two save actions open a dialog; the copy and the measures window do not add a
    // suggestion.
    EXPECT_EQ(suggestions.size(), 2) << "each save asked where to save";
    EXPECT_TRUE(e->Measures()->isVisible());
}

TEST_F(ExportTest, WithBothCursorsPlacedMesuresMeasuresBetweenThemAndSaysSo) {
    Show();
    w->TimeIndex = 4;  // "2.5 ms": 50 us a sample
    w->VoltIndex = 2;
    // High for 20 samples of 80 at 50 us each: 1 ms high, 3 ms low, a period of 4 ms.
    ShowFrame(Square(80, 40, 20));
    e->OpenMeasures();
    window::TMesures* m = e->Measures();
    ASSERT_TRUE(m->isVisible());
    EXPECT_FALSE(m->Porte->isVisibleTo(m));
    EXPECT_NE(m->Frequence->text(), "---");
    // The pulse measurements of the square (+-40 counts of 0.039 V, high 20 samples of 80, its
    // edges from one sample to the next): levels, widths, transitions under a sample, edges.
    const QStringList pulses = {"1.560 V", "-1.560 V", "3.120 V", "< 1 échantillon (50.00 µs)", "< 1 échantillon (50.00 µs)",
                                "1.000 ms", "3.000 ms", "0.0 %", "0.0 %"};
    for (int k = 0; k < pulses.size(); ++k) {
        EXPECT_TRUE(m->Impulsions[size_t(k)]->isVisibleTo(m)) << k;
        EXPECT_EQ(m->Impulsions[size_t(k)]->text(), pulses[k]) << k;
    }
    EXPECT_TRUE(m->Impulsions[9]->text().endsWith(QStringLiteral(" descendants"))) << m->Impulsions[9]->text().toStdString();
    // 40 samples between the cursors: 2 ms, no whole period of the 4 ms square.
    w->Cursor1X = 50;
    // The first cursor stands to the right of the second, so the range between them must not
    // depend on their order.
    w->Cursor2X = 10;
    w->Cursor1Placed = 1;
    w->Cursor2Placed = 1;
    ShowFrame(Square(80, 40, 20));
    EXPECT_TRUE(m->Porte->isVisibleTo(m));
    EXPECT_EQ(m->Porte->text(), QStringLiteral("entre les curseurs, 2.000 ms"));
    // Half a period lies between the cursors, so no frequency can be found there, although the
    // same signal gave one over the whole screen.
    EXPECT_EQ(m->Frequence->text(), "---");
    // Cursors gone: the whole screen again.
    w->Cursor1Placed = 0;
    // Removing one cursor is enough to leave the range, as measuring between them needs both.
    ShowFrame(Square(80, 40, 20));
    EXPECT_FALSE(m->Porte->isVisibleTo(m));
    EXPECT_NE(m->Frequence->text(), "---");
}

TEST_F(ExportTest, MesuresShowsTheFrameOnTheScreenAndFollowsEachPicture) {
    Show();
    w->TimeIndex = 4;  // "2.5 ms": 50 us a sample
    w->VoltIndex = 2;  // "1.25 V": 0.039 V a count
    ShowFrame(Square(80, 40, 20));
    e->OpenMeasures();
    window::TMesures* m = e->Measures();
    ASSERT_TRUE(m->isVisible());
    EXPECT_FALSE(m->isModal());
    EXPECT_EQ(m->windowTitle(), "Mesures");
    // Takes the number before the first space, without regard to the unit. The callers rely on
    // values that need no prefix, or check the unit themselves.
    const auto number = [](QLabel* l) { return l->text().section(' ', 0, 0).toDouble(); };
    // 80 samples of 50 us: 250 Hz; 80 counts peak to peak; a quarter of the time high.
    EXPECT_TRUE(m->Frequence->text().endsWith(" Hz")) << m->Frequence->text().toStdString();
    // The tolerance is a quarter of a percent, 0.625 Hz, while the volt texts are compared
    // exactly.
    EXPECT_NEAR(number(m->Frequence), 250.0, 250.0 / 400);
    EXPECT_EQ(m->CreteACrete->text(), "3.120 V");
    EXPECT_EQ(m->RapportCyclique->text(), "25.0 %");
    // The square is always 40 counts from the centre, high or low, so its effective value is 40 x
    // 0.039 = 1.56 V whatever the share of time it is high.
    EXPECT_NEAR(number(m->Efficace), 40 * 0.039, 0.001);
    EXPECT_TRUE(m->Frequence->isVisibleTo(m));
    EXPECT_FALSE(m->RaieFrequence->isVisibleTo(m));

    // Without a crossing there is no period: the frequency and the duty cycle become dashes, while
    // the peak to peak is a true zero and is shown as one.
    ShowFrame(std::vector<int>(kScreenSamples, 128));
    EXPECT_EQ(m->Frequence->text(), "---");
    EXPECT_EQ(m->RapportCyclique->text(), "---");
    EXPECT_EQ(m->CreteACrete->text(), "0.000 V");

    // The spectrum view: 64 samples a period make 8 whole periods in the transform's 512, its
    // line 8 (312.5 Hz), 4/pi of the square's height.
    ShowFrame(Square(64, 40));
    ButtonClick(*w);
    Repaint();
    EXPECT_FALSE(m->Frequence->isVisibleTo(m));
    ASSERT_TRUE(m->RaieFrequence->isVisibleTo(m));
    // 20 kHz over 512 points: lines 39.06 Hz apart.
    EXPECT_EQ(m->RaieFrequence->text(), "312.5 Hz (raies tous les 39.06 Hz)");
    // The first harmonic of a square is 4/pi of its height: 1.273 x 1.56 V = 1.986 V. The period
    // fits the transform a whole number of times, so the line stands clear at one place.
    EXPECT_NEAR(number(m->RaieHauteur), 4 / M_PI * 40 * 0.039, 0.02);
}

// A centred signal's mean is the sum of a few hundred volts that cancel: about 1e-17 V, not a
// value. Below the last digit of the calibre's resolution, volts are 0.
TEST(MeasureTexts, VoltsBelowTheLastDigitOfTheCalibresResolutionAreZero) {
    // The digit meant is the last one when the resolution is shown with four significant digits:
    // 0.1562 V is 156.2 mV, so 0.1 mV; 0.0049 V is 4.900 mV, so 1 uV.
    EXPECT_DOUBLE_EQ(window::LastDigitOf(0.1562), 1e-4);
    EXPECT_DOUBLE_EQ(window::LastDigitOf(0.0049), 1e-6);
    // The values lie on both sides of the limit: 3e-5 is below 1e-4 and becomes zero, 1.2e-4 is
    // above it and is kept. The limit goes by magnitude, so a small negative value gives zero
    // without a sign.
    struct Case {
        double value, perCount;
        const char* text;
    } cases[] = {{1.3e-17, 0.1562, "0.000 V"}, {-3e-5, 0.1562, "0.000 V"},  {1.2e-4, 0.1562, "120.0 µV"},
                 {-0.0234, 0.1562, "-23.40 mV"}, {4e-7, 0.0049, "0.000 V"}, {2e-6, 0.0049, "2.000 µV"}};
    for (const Case& c : cases)
        EXPECT_EQ(window::WithPrefix(c.value, "V", window::LastDigitOf(c.perCount)), QString::fromUtf8(c.text)) << c.value;
}

TEST_F(ExportTest, MesuresShowsTheMeanOfACentredSignalAsZeroVolts) {
    Show();
    w->TimeIndex = 4;
    w->VoltIndex = 0;  // "5 V": 0.1562 V a count
    // A centred triangle: its samples cancel, but their sum in floating point leaves a crumb.
    std::vector<int> triangle(kScreenSamples);
    // The distance from 50 runs from 0 to 50, and over 100 samples the distances add up to 2500, a
    // mean of 25. Taking off 25 centres a whole period on 128, with swings of 25 either way.
    for (int i = 0; i < kScreenSamples; ++i) triangle[size_t(i)] = 128 + std::abs((i + 25) % 100 - 50) - 25;
    ShowFrame(triangle);
    const auto frame = display::TakeSnapshot(*w);
    ASSERT_TRUE(frame.has_value());
    const double mean = display::MeasureShown(*frame).MeanV;
    // Confirms the premise before the texts are checked: if the signal were not centred, the zero
    // shown would prove nothing about small remainders.
    ASSERT_LT(std::fabs(mean), 1e-12) << "not a centred signal";
    e->OpenMeasures();
    EXPECT_EQ(e->Measures()->Moyenne->text(), "0.000 V") << "the mean is " << mean << " V";
    // And so do its statistics.
    const auto* stats = e->Measures()->Statistics();
    EXPECT_EQ(stats->Cell(display::Measure::Mean, window::TStatisticsPanel::Mean)->text(), "0.000 V");
}

// Resumed at a rolling calibre, the run has no sample until the board's first answer: no value
// is shown, and none is counted.
TEST_F(ExportTest, ARollingRunWithNoSampleYetIsNeitherMeasuredNorCounted) {
    Show();
    w->TimeIndex = 12;  // "1s"
    // Starting the run at this calibre leaves nothing to measure until a sample arrives, and
    // without a board none does.
    acquisition::StartRun(*w);
    e->OpenMeasures();
    window::TMesures* m = e->Measures();
    ASSERT_TRUE(m->isVisible());
    Repaint();
    EXPECT_EQ(m->CreteACrete->text(), "---");
    EXPECT_EQ(m->Moyenne->text(), "---");
    // The dashes alone are not enough: a picture counted with no samples would spoil the
    // statistics of the whole run.
    EXPECT_EQ(m->Statistics()->Statistics().Of(display::Measure::PeakToPeak).Count(), 0);
}

// The data lines of a measurements log, split into fields.
std::vector<QStringList> MeasureLines(const std::string& text) {
    // Skips the comment lines and the line of column names. Splitting on commas keeps empty
    // fields, so a row with missing values still has its full number of columns.
    std::vector<QStringList> rows;
    for (const QString& line : QString::fromStdString(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.startsWith(QLatin1Char('#')) && !line.startsWith(QStringLiteral("time_s,")))
            rows.push_back(line.split(QLatin1Char(',')));
    return rows;
}

TEST_F(ExportTest, TheMeasuresLogWritesALinePerFrameAndEndsWholeOnClosingOrFermer) {
    // Runs the same log twice, ended first by closing Mesures and then by FERMER, because both
    // ways out must finish the file.
    for (const bool fermer : {false, true}) {
        SCOPED_TRACE(fermer ? "FERMER" : "closing Mesures");
        Show();
        // Set by hand so that the suggested path can be checked against a known folder.
        window::RememberFolder(QString::fromStdString(dir.string()));
        w->TimeIndex = 4;  // 50 us a sample
        w->VoltIndex = 2;
        ShowFrame(Square(80, 40, 20));
        e->OpenMeasures();
        window::TMesures* m = e->Measures();
        EXPECT_EQ(m->Enregistrer->text(), QString::fromUtf8("Enregistrer les mesures…"));
        answer = Path(fermer ? "fermer.csv" : "mesures.csv");
        suggestions.clear();
        QTest::mouseClick(m->Enregistrer, Qt::LeftButton);
        ASSERT_EQ(suggestions.size(), 1);
        // The name holds the date and time down to the second, so the pattern checks its form and
        // not its value.
        const QRegularExpression name(QStringLiteral("/tarnvale-mesures-\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.csv$"));
        EXPECT_TRUE(name.match(suggestions[0]).hasMatch()) << suggestions[0].toStdString();
        EXPECT_TRUE(suggestions[0].startsWith(QString::fromStdString(dir.string())));
        ASSERT_TRUE(m->Log->Logging());
        EXPECT_EQ(m->Enregistrer->text(), QString::fromUtf8("Arrêter l'enregistrement des mesures"));
        // Lines reach the file while Mesures renews (flushed within a second), whole; a line
        // each new frame.
        int k = 0;
        // The swing changes between 40 and 41 so that successive frames differ. The wait is for
        // rows seen in the file itself, which lag behind the pictures until the log is flushed.
        ASSERT_TRUE(WaitUntil([&] {
            ShowFrame(Square(80, 40 + ++k % 2, 20));
            return MeasureLines(Content(answer.toStdString())).size() >= 2;
        }, std::chrono::seconds(10)));
        ShowFrame(std::vector<int>(kScreenSamples, 128));  // a flat line: no frequency
        if (fermer)
            w->Button1Click();
        else
            m->close();
        EXPECT_FALSE(m->Log->Logging());
        EXPECT_EQ(m->Enregistrer->text(), QString::fromUtf8("Enregistrer les mesures…"));
        const std::string text = Content(answer.toStdString());
        ASSERT_FALSE(text.empty());
        // The last character is the newline, so stopping did not cut a line in two.
        EXPECT_EQ(text.back(), '\n');
        EXPECT_TRUE(text.starts_with("# Tarnvale ")) << text;
        const auto rows = MeasureLines(text);
        // Two rows were seen before the flat frame, which adds at least one more. That last row
        // must reach the file through the stop itself.
        ASSERT_GE(rows.size(), 3u);
        double last = -1;
        for (const QStringList& r : rows) {
            ASSERT_EQ(r.size(), 19) << r.join(',').toStdString();
            // The first column is the time. It may repeat but must not go back, and starting from
            // -1 lets a first time of 0 pass.
            EXPECT_GE(r[0].toDouble(), last);
            last = r[0].toDouble();
        }
        // 80 samples of 50 us: 250 Hz, a quarter high, 4 ms; then the flat line with none.
        EXPECT_NEAR(rows.front()[1].toDouble(), 250.0, 250.0 / 400);
        // Column 5 holds the duty cycle as a fraction, 20 / 80 = 0.25, and column 6 the period in
        // seconds, 80 x 50 us = 0.004.
        EXPECT_NEAR(rows.front()[5].toDouble(), 0.25, 0.01);
        EXPECT_NEAR(rows.front()[6].toDouble(), 0.004, 1e-5);
        // A quarter high: 1 ms wide, 3 ms apart, its edges steps between two samples.
        EXPECT_NEAR(rows.front()[14].toDouble(), 0.001, 1e-5);
        EXPECT_NEAR(rows.front()[15].toDouble(), 0.003, 1e-5);
        // An edge shorter than one sample is written as a bound, "<" and the 50 us between
        // samples, and not as a number that was not measured.
        EXPECT_EQ(rows.front()[12], QStringLiteral("<5e-05"));
        // The flat frame has no period, so the fields that depend on one are left empty and the
        // other columns keep their places.
        EXPECT_EQ(rows.back()[1], QString()) << rows.back().join(',').toStdString();
        EXPECT_EQ(rows.back()[5], QString());
        EXPECT_EQ(rows.back()[6], QString());
        EXPECT_EQ(rows.back()[2].toDouble(), 0.0);
    }
}

// A picture without a new frame (a cursor moved over the screen, the view switched, the board
// lost and the mouse moved to its box) was logged again, a duplicate of the line before it.
TEST_F(ExportTest, APictureOfAFrameAlreadyLoggedAddsNoLine) {
    Show();
    w->TimeIndex = 4;
    ShowFrame(Square(80, 40, 20));
    e->OpenMeasures();
    window::TMesures* m = e->Measures();
    answer = Path("une-ligne-par-trame.csv");
    m->ToggleLog();
    ASSERT_TRUE(m->Log->Logging());
    // Publishes without touching the screen samples: the frame looks the same, but a new block has
    // come in, and that is what must make a new line.
    const auto publish = [&] {  // a block with the same samples, as a steady signal gives
        TBlockRecord b{};
        b.Length = 1;
        w->Blocks->Publish(b, b.UsedBytes());
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        // The count is cumulative over the steps, so their order matters and a step that must add
        // nothing repeats the number before it.
        size_t lines;  // logged by then
    } steps[] = {
        {"the frame shown as the log starts", [&] { Repaint(); }, 1},
        {"pictures of the same frame", [&] { for (int i = 0; i < 3; ++i) Repaint(); }, 1},
        {"the view switched there and back", [&] {
             // Both switches are waited for, so pictures really are drawn in the spectrum view and
             // again in the normal one; none of them is a new frame.
             w->Button->click();
             ASSERT_TRUE(WaitUntil([&] { return m->RaieFrequence->isVisible(); }));
             w->Button->click();
             ASSERT_TRUE(WaitUntil([&] { return m->Frequence->isVisible(); }));
         }, 1},
        {"a new block, the same samples", [&] { publish(); Repaint(); }, 2},
        {"other samples", [&] { ShowFrame(Square(40, 30, 20)); }, 3},
        {"Normal: a block without a crossing, the frame held", [&] {
             // In Normal mode a block that does not trigger leaves the old frame on the screen.
             // The log must follow the frame shown, so this block adds no line although it is new.
             display::SetTriggerMode(*w, display::TriggerMode::Normal);
             publish();
             Repaint();
         }, 3},
        {"Normal: a new trigger, the same samples", [&] {
             // A changed trigger time marks the frame as new even when its samples are the same.
             // This is the counterpart of the step before, where a block came without a trigger.
             w->TriggerLastNs = 123;
             Repaint();
         }, 4},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // A fatal assertion in a step or in Repaint ends only that function. Without this check
        // the later steps would go on from a state that was not reached.
        if (HasFatalFailure()) return;
        EXPECT_EQ(m->Log->Lines(), step.lines);
    }
    m->StopLog();
    const auto rows = MeasureLines(Content(answer.toStdString()));
    // The file must agree with the counter: the four lines counted in the last step, and none
    // added by stopping.
    EXPECT_EQ(rows.size(), 4u);
}

TEST_F(ExportTest, AFailedMeasuresLogWriteShowsTheReasonAndStopsIt) {
    Show();
    ShowFrame(Square(80, 40));
    e->OpenMeasures();
    window::TMesures* m = e->Measures();
    size_t used = 0;
    // Takes the place of the log's write and passes data on to the real one until the limit, then
    // answers as a full disk would, with -1 and ENOSPC. The limit comes before the write, so the
    // refused piece leaves nothing in the file.
    m->Log->WriteForTests = [&used](int f, const void* d, size_t n) -> ssize_t {
        if (used + n > 400) {  // room for the header, hardly more
            errno = ENOSPC;
            return -1;
        }
        used += n;
        return ::write(f, d, n);
    };
    answer = Path("plein.csv");
    m->ToggleLog();
    ASSERT_TRUE(m->Log->Logging());
    QMessageBox* box = nullptr;
    int k = 0;
    // Lines have to pile up beyond the 400 bytes before a write fails, so frames are fed in until
    // the box appears. The changing swing makes each one new to the log.
    ASSERT_TRUE(WaitUntil([&] {
        ShowFrame(Square(80, 40 + ++k % 2));  // a new frame, a new line
        return !w->OpenBoxes().empty() && (box = w->OpenBoxes().front());
    }, std::chrono::seconds(10)));
    EXPECT_EQ(box->windowTitle(), "Pb !");
    EXPECT_EQ(box->text(), QString::fromUtf8("Pb à l'enregistrement des mesures"));
    EXPECT_TRUE(box->informativeText().contains(QString::fromUtf8("plus de place sur le disque")))
        << box->informativeText().toStdString();
    // The failure must stop the log by itself and put the button back to its first text, so that
    // the user can start again elsewhere.
    EXPECT_FALSE(m->Log->Logging());
    EXPECT_EQ(m->Enregistrer->text(), QString::fromUtf8("Enregistrer les mesures…"));
    const std::string text = Content(answer.toStdString());
    // The failed write may come before or after the first lines were stored, so an empty file is
    // accepted, but a file with content must end with a whole line.
    EXPECT_TRUE(text.empty() || text.back() == '\n');
    box->close();
}

TEST(MeasureTexts, FourSignificantDigitsWithAPrefix) {
    // The prefix is chosen after rounding to four digits: 999.75 stays as 999.8 Hz, but 999.96
    // would round to 1000 and becomes 1.000 kHz. Zero takes no prefix, and a negative value is
    // scaled by its magnitude.
    struct Case {
        double value;
        const char* unit;
        const char* text;
    } cases[] = {{999.75, "Hz", "999.8 Hz"}, {999.96, "Hz", "1.000 kHz"}, {1234.6, "Hz", "1.235 kHz"},
                 {0.0234, "V", "23.40 mV"},  {-2.5, "V", "-2.500 V"},      {0.0, "V", "0.000 V"},
                 {1.5e6, "Hz", "1.500 MHz"}, {12.0, "V", "12.00 V"}};
    for (const Case& c : cases) EXPECT_EQ(window::WithPrefix(c.value, c.unit), QString::fromUtf8(c.text)) << c.value;
}
