// --trigger-mode, --trigger-slope, --trigger-position and --trigger-level in the window: applied
// once the window is shown, through the menu's entry points, so that the menu and the trigger bar
// show them; a wrong value is refused with the command line.
#include <vector>

#include <QAction>
#include <QApplication>
#include <QScrollBar>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/startup.h"
#include "display/trigger_options.h"
#include "display/trigger_state.h"
#include "headless/calibre_names.h"
#include "instrument/calibres.h"
#include "window/fenetre.h"
#include "window/trigger_actions.h"

namespace {

// What one run of the window showed: the trigger state in force, and beside it what the bar and
// the menu display, so that the two can be compared.
struct Seen {
    display::TriggerMode mode = display::TriggerMode::Auto;
    display::TriggerSettings settings;
    int bar = -1;
    bool normalChecked = false, fallingChecked = false, halfChecked = false;
};

// Parses the arguments behind a program name, runs the application with them, reads the trigger
// state from inside the event loop and closes the window.
Seen RunWindow(const QStringList& args) {
    app::TStartupOptions options;
    QString error;
    EXPECT_TRUE(app::ParseStartupOptions(QStringList{"tarnvale"} + args, &options, &error)) << error.toStdString();
    Seen seen;
    app::TStartupHooks hooks;
    hooks.SplashMs = 10;
    hooks.ShowException = [](const QString& m) { ADD_FAILURE() << m.toStdString(); };
    hooks.CreateMainWindow = [&] {
        // The pointer is captured by value because the lambda runs after this hook has returned;
        // the result can be captured by reference, since it outlives RunApplication.
        auto* w = new TFenetre();
        // Once the loop runs: after the start options were applied.
        QTimer::singleShot(0, w, [&, w] {
            seen.mode = display::CurrentTriggerMode(*w);
            seen.settings = display::CurrentTrigger(*w);
            seen.bar = w->ScrollBar_Trigger->value();
            // With no trigger actions the three flags stay false, and the test that expects them
            // checked fails instead of crashing.
            if (auto* t = window::TriggersOf(*w)) {
                seen.normalChecked = t->Mode[1]->isChecked();
                seen.fallingChecked = t->Slope[1]->isChecked();
                seen.halfChecked = t->Position[2]->isChecked();
            }
            w->Button1Click();
        });
        return w;
    };
    EXPECT_EQ(app::RunApplication(*qApp, options, hooks), 0);
    return seen;
}

}  // namespace

TEST(StartTrigger, TheWindowStartsInTheModeSlopePositionAndLevelGivenAndItsMenuShowsThem) {
    // The level is written with a decimal comma and the calibre with a point, so both spellings go
    // through the parser here.
    const Seen s = RunWindow({"--volts", "2.5 V", "--trigger-mode", "normal", "--trigger-slope", "descendant",
                              "--trigger-position", "50", "--trigger-level", "1,5 V"});
    QString unused;
    const int volts = *headless::VoltCalibreNamed("2.5 V", &unused);
    const auto bar = display::TriggerBarOfVolts(1.5, kVoltCalibres[size_t(volts)].VoltsPerCount);
    ASSERT_TRUE(bar);
    EXPECT_EQ(s.mode, display::TriggerMode::Normal);
    EXPECT_EQ(s.settings.Slope, display::TriggerSlope::Falling);
    EXPECT_EQ(s.settings.Column, display::TriggerColumnOfPercent(50));
    EXPECT_EQ(s.bar, *bar) << "the level at the start calibre, not the one selected before the board opens";
    // The bar runs against the counts: a bar at 100 means a level of 156.
    EXPECT_EQ(s.settings.Level, 256 - *bar);
    EXPECT_TRUE(s.normalChecked);
    EXPECT_TRUE(s.fallingChecked);
    EXPECT_TRUE(s.halfChecked);
}

TEST(StartTrigger, WithoutTheOptionsTheWindowStaysInAuto) {
    const Seen s = RunWindow({});
    EXPECT_EQ(s.mode, display::TriggerMode::Auto);
    EXPECT_EQ(s.settings.Slope, display::TriggerSlope::Rising);
    EXPECT_EQ(s.settings.Column, 0);
}

// Parsing alone has to refuse these values, so no window is made.
TEST(StartTrigger, AWrongValueIsRefusedWithTheReason) {
    const struct {
        QStringList args;
        const char* said;
    } cases[] = {
        {{"--trigger-mode", "rapide"}, "auto, normal ou unique"},
        {{"--trigger-slope", "haut"}, "montant ou descendant"},
        {{"--trigger-position", "95"}, "de 0 à 90"},
        {{"--trigger-level", "beaucoup"}, "en volts"},
        {{"--volts", "156 mV", "--trigger-level", "5"}, "impossible au calibre 156 mV"},
    };
    // The last case needs both options together: at "156 mV" a count is about 4.9 mV and 0 V is
    // count 128, so the range ends near 0.63 V and 5 V lies far outside it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        app::TStartupOptions options;
        QString error;
        EXPECT_FALSE(app::ParseStartupOptions(QStringList{"tarnvale"} + c.args, &options, &error));
        // The text is matched as UTF-8 because one of the messages holds an accented letter.
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.said))) << error.toStdString();
    }
}
