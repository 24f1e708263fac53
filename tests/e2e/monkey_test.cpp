// A monkey at the controls: a seeded random run of user actions against the simulated board,
// which now and then is swapped for a faulty one or pulled out. After every action the window
// must still tell the truth about the instrument; at the end FERMER must end it all.
//
// Replay a failure with TARNVALE_MONKEY_SEED=<the printed seed>; TARNVALE_MONKEY_ACTIONS sets
// the length of the run.
#include <array>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "instrument/calibres.h"
#include "tests/e2e/scope_fixture.h"
#include "tests/support/wait.h"
#include "window/widgets.h"

using namespace std::chrono_literals;

namespace {

uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 10);
    return end && *end == '\0' ? n : fallback;
}

// A readout's number, without its unit; nullopt when the text is not "<number><unit>".
std::optional<double> Reading(const QString& text, const QString& unit) {
    if (!text.endsWith(unit)) return std::nullopt;
    QString number = text.left(text.size() - unit.size());
    number.replace(',', '.');  // whatever the locale's separator
    bool ok = false;
    const double v = number.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

class Monkey : public ScopeTest {
public:
    void Run(uint64_t seed, uint64_t actions);

private:
    using Action = void (Monkey::*)();
    struct Weighted {
        const char* Name;
        Action Do;
        int Weight;
    };

    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    // A board behind the port name: mostly a sound one, sometimes with a fault.
    void SwapBoard() {
        const std::string n = std::to_string(Uniform(0, 8));
        const std::vector<std::vector<std::string>> boards = {
            {},
            {},
            {},
            {},
            {"--unpaced"},
            {"--unpaced"},
            {"--signal", "square", "--freq", "2000"},
            {"--silent-after", n},
            {"--hang-after", n},
            {"--hangup-after", n},
            {"--short-block"},
            {"--wrong-echo"},
            {"--extra-greeting-byte"},
            {"--dies-when-armed"},
            {"--silent"},
            // Now and then: stray, garbled, short or late answers, then a board that behaves.
            {"--stray-after", n},
            {"--stray-after", n, "--stray-count", std::to_string(Uniform(1, 2000))},
            {"--garble-after", n},
            {"--short-after", n},
            {"--late-greeting", std::to_string(Uniform(501, 1500))},
        };
        std::vector<std::string> options = boards[Uniform(0, int(boards.size()) - 1)];
        Note("board " + Join(options));
        StartBoardAtLink(std::move(options));  // the port disappears under the scope first
        ++stats_.Boards;
    }
    void PullBoard() {
        sim.reset();
        ++stats_.Pulls;
    }
    void OuvreCom() { Click(w->Ouvre_Com); }
    // Twice before the control thread can disable it.
    void OuvreComTwice() {
        Click(w->Ouvre_Com);
        Click(w->Ouvre_Com);
    }
    void Freeze() { Click(w->FrezBtn); }
    void Trigger() { Click(w->ButtonTrig); }
    void View() { Click(w->Button); }
    void NoCursor() { Click(w->Button_Nocurseur); }
    void Cursor1() { Click(w->Button_Curseur1); }
    void Cursor2() { Click(w->Button_Curseur2); }
    void TimeCalibre() { Pick(w->TmpDiv, Uniform(0, w->TmpDiv->count() - 1)); }
    void VoltCalibre() { Pick(w->VDiv, Uniform(0, w->VDiv->count() - 1)); }
    void TriggerLevel() { w->ScrollBar_Trigger->setValue(Uniform(w->ScrollBar_Trigger->minimum(), w->ScrollBar_Trigger->maximum())); }
    void Sensitivity() { w->ScrollBar_Sensible->setValue(Uniform(w->ScrollBar_Sensible->minimum(), w->ScrollBar_Sensible->maximum())); }
    QPoint OnScreen() { return {Uniform(0, w->Im_Curseur->width() - 1), Uniform(0, w->Im_Curseur->height() - 1)}; }
    void MouseMove() { QTest::mouseMove(w->Im_Curseur, OnScreen()); }
    void MouseClick() { QTest::mouseClick(w->Im_Curseur, Qt::LeftButton, {}, OnScreen()); }
    void AnswerBox() {
        const auto boxes = w->OpenBoxes();
        if (boxes.empty()) return;
        QMessageBox* box = boxes[Uniform(0, int(boxes.size()) - 1)];
        const auto buttons = box->buttons();
        if (buttons.isEmpty()) return;
        buttons[Uniform(0, int(buttons.size()) - 1)]->click();
        ++stats_.BoxesAnswered;
    }
    void Pause() { QTest::qWait(Uniform(1, 40)); }  // the user looks at the screen a while

    // The board behaves again, whatever it sent before; one "Recommencer" or "Ouvre Com" must
    // then bring acquisition back.
    void EndWithTheBoardBehaving();
    QMessageBox* RetryBox() const {
        for (QMessageBox* box : w->OpenBoxes())
            for (QAbstractButton* b : box->buttons())
                if (b->text() == "Recommencer") return box;
        return nullptr;
    }
    // What the window shows agrees with the instrument, once the workers' updates have landed.
    void CheckInvariants();
    void CheckReadouts();
    void Note(std::string what) {
        recent_.push_back(std::to_string(step_) + ": " + std::move(what));
        if (recent_.size() > 25) recent_.pop_front();
    }
    std::string Recent() const {
        std::string s;
        for (const auto& r : recent_) s += "  " + r + "\n";
        return s;
    }
    static std::string Join(const std::vector<std::string>& v) {
        std::string s;
        for (const auto& x : v) s += (s.empty() ? "" : " ") + x;
        return s.empty() ? "sound" : s;
    }

    std::mt19937_64 rng_;
    uint64_t step_ = 0;
    std::deque<std::string> recent_;
    double maxVolts_ = 0;
    double maxSeconds_ = 0;
    struct {
        uint64_t Connected = 0, Armed = 0, Spectrum = 0, BoxesAnswered = 0, Boards = 0, Pulls = 0;
    } stats_;  // how much of the instrument the run reached
};

void Monkey::CheckInvariants() {
    const auto trigOk = [&] {
        return w->ButtonTrig->text() == (w->TriggerArmed.load() ? "Desactiver Trigger" : "Activer Trigger");
    };
    ASSERT_TRUE(WaitUntil(trigOk, 5s)) << "ButtonTrig reads " << w->ButtonTrig->text().toStdString()
                                       << " with TriggerArmed " << w->TriggerArmed.load() << "\n" << Recent();
    const auto enabledOk = [&] {
        const bool connected = w->Connected.load() != 0;
        return w->TmpDiv->isEnabled() == connected && w->VDiv->isEnabled() == connected &&
               (!connected || !w->Ouvre_Com->isEnabled());
    };
    ASSERT_TRUE(WaitUntil(enabledOk, 5s))
        << "Connected " << w->Connected.load() << ", TmpDiv " << w->TmpDiv->isEnabled() << ", VDiv "
        << w->VDiv->isEnabled() << ", Ouvre_Com " << w->Ouvre_Com->isEnabled() << "\n" << Recent();
    CheckReadouts();
}

void Monkey::CheckReadouts() {
    struct Field {
        QLineEdit* Edit;
        std::vector<QString> Units;
        double Min, Max;
        std::vector<QString> Blanks;  // texts that stand for "nothing to show", besides the form's
    };
    const Field fields[] = {
        {w->Edit_periode, {" s"}, 0, maxSeconds_, {"", "--- s"}},
        // A rolling run that has no sample yet (just resumed) has no extremes either.
        {w->EditMin, {" V"}, -maxVolts_, maxVolts_, {"", "--- V"}},
        {w->EditMax, {" V"}, -maxVolts_, maxVolts_, {"", "--- V"}},
        {w->Edit1, {""}, 0, 1e7, {""}},
        {w->Edit2, {""}, -maxVolts_, maxVolts_, {""}},
        {w->DeltaX, {" s", " Hz"}, -1e7, 1e7, {""}},
        {w->DeltaY, {" V"}, 0, 2 * maxVolts_, {""}},  // cursors may be a whole screen apart
    };
    for (const Field& f : fields) {
        const QString text = f.Edit->text();
        // Before its first update an edit shows its own name, as the form has it.
        if (text == f.Edit->objectName() || std::find(f.Blanks.begin(), f.Blanks.end(), text) != f.Blanks.end())
            continue;
        std::optional<double> v;
        for (const QString& unit : f.Units)
            if (!v) v = Reading(text, unit);
        ASSERT_TRUE(v.has_value()) << f.Edit->objectName().toStdString() << " reads \"" << text.toStdString()
                                   << "\"\n" << Recent();
        EXPECT_TRUE(*v >= f.Min && *v <= f.Max)
            << f.Edit->objectName().toStdString() << " reads " << text.toStdString() << "\n" << Recent();
    }
}

void Monkey::EndWithTheBoardBehaving() {
    // A board that hung up, or was pulled out, comes back as a sound one.
    if (!sim || !sim->Behave()) StartBoardAtLink({});
    Note("the board behaves");
    // Whatever was under way comes to its end first: an open, a capture, a block that fails on
    // bytes the board sent while it misbehaved. Boxes that only inform are answered; a retry is
    // the one action left to the user.
    size_t mark = Blocks();
    const auto settled = [&] {
        for (QMessageBox* box : w->OpenBoxes())
            if (box != RetryBox() && !Press(box, "OK")) Press(box, "Annuler");
        if (RetryBox()) return true;
        if (!w->Connected.load()) {
            mark = Blocks();
            return w->Ouvre_Com->isEnabled();
        }
        // Connected: acquiring, not frozen or waiting for a trigger.
        if (w->TriggerArmed.load()) Click(w->ButtonTrig);
        if (!w->Running.load()) Click(w->FrezBtn);
        return Blocks() >= mark + 3;
    };
    ASSERT_TRUE(WaitUntil(settled, 20s))
        << "Connected " << int(w->Connected.load()) << ", Ouvre_Com " << w->Ouvre_Com->isEnabled() << ", boxes "
        << w->OpenBoxes().size() << ", status " << Status().toStdString() << "\n" << Recent();
    if (w->Connected.load() && !RetryBox()) return;  // it never lost the board, or found it again
    if (QMessageBox* retry = RetryBox()) {
        Note("Recommencer");
        ASSERT_TRUE(Press(retry, "Recommencer"));
    } else {
        Note("Ouvre Com");
        Click(w->Ouvre_Com);
    }
    ASSERT_TRUE(WaitUntil([&] { return Status() == Connected(); }, 10s))
        << "status " << Status().toStdString() << "\n" << Recent();
    EXPECT_TRUE(WaitForBlocks(Blocks() + 3)) << "no acquisition after one action on a board that behaves\n" << Recent();
}

void Monkey::Run(uint64_t seed, uint64_t actions) {
    rng_.seed(seed);
    for (const TVoltCalibre& v : kVoltCalibres) maxVolts_ = std::max(maxVolts_, 128 * v.VoltsPerCount + 0.005);
    // A period is at most a screen's width.
    for (const TTimeCalibre& t : kTimeCalibres) maxSeconds_ = std::max(maxSeconds_, 2 * 500 * t.HalfPixelPeriod);

    StartBoardAtLink({});
    StartScope(Link());
    // Faults are rare enough that most of the run is spent with a board connected.
    const Weighted all[] = {
        {"Ouvre Com", &Monkey::OuvreCom, 50},       {"Ouvre Com twice", &Monkey::OuvreComTwice, 10},
        {"freeze", &Monkey::Freeze, 50},
        {"trigger", &Monkey::Trigger, 50},          {"FFT/Courbe", &Monkey::View, 30},
        {"No Curseur", &Monkey::NoCursor, 20},      {"Curseur 1", &Monkey::Cursor1, 20},
        {"Curseur 2", &Monkey::Cursor2, 20},        {"time calibre", &Monkey::TimeCalibre, 40},
        {"volt calibre", &Monkey::VoltCalibre, 40}, {"trigger level", &Monkey::TriggerLevel, 40},
        {"sensitivity", &Monkey::Sensitivity, 30},  {"mouse move", &Monkey::MouseMove, 100},
        {"mouse click", &Monkey::MouseClick, 40},   {"answer box", &Monkey::AnswerBox, 60},
        {"pause", &Monkey::Pause, 100},             {"swap board", &Monkey::SwapBoard, 3},
        {"pull board", &Monkey::PullBoard, 1},
    };
    std::vector<int> weights;
    for (const Weighted& a : all) weights.push_back(a.Weight);
    std::discrete_distribution<int> pick(weights.begin(), weights.end());

    for (step_ = 0; step_ < actions; ++step_) {
        const Weighted& a = all[pick(rng_)];
        Note(a.Name);
        (this->*a.Do)();
        if (HasFatalFailure()) return;
        QCoreApplication::processEvents();
        CheckInvariants();
        if (HasFailure()) return;
        stats_.Connected += w->Connected.load() != 0;
        stats_.Armed += w->TriggerArmed.load() != 0;
        stats_.Spectrum += w->SpectrumView.load() != 0;
    }
    EndWithTheBoardBehaving();
    if (HasFailure()) return;
    std::cout << "steps connected " << stats_.Connected << ", armed " << stats_.Armed << ", in the spectrum view "
              << stats_.Spectrum << "; boxes answered " << stats_.BoxesAnswered << ", boards swapped " << stats_.Boards
              << ", pulled out " << stats_.Pulls << std::endl;
    EXPECT_LT(Fermer(), 3s) << Recent();
}

TEST_F(Monkey, RandomUserActionsWithFaultsKeepTheWindowTruthfulAndFermerEndsIt) {
    const uint64_t seed = EnvNumber("TARNVALE_MONKEY_SEED", std::random_device{}());
    const uint64_t actions = EnvNumber("TARNVALE_MONKEY_ACTIONS", 3000);
    std::cout << "monkey seed " << seed << ", " << actions << " actions (replay: TARNVALE_MONKEY_SEED=" << seed
              << ")" << std::endl;
    RecordProperty("seed", std::to_string(seed));
    Run(seed, actions);
    if (HasFailure()) std::cout << "failed with seed " << seed << std::endl;
}

}  // namespace
