// --time and --volts in the window: the calibres are picked as the user picks them, once the
// board is open, and the board gets them.
#include <algorithm>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/startup.h"
#include "instrument/calibres.h"
#include "platform/sync.h"
#include "tests/support/sim_process.h"
#include "tests/support/wait.h"
#include "window/fenetre.h"

namespace {

bool Received(const SimProcess& sim, const std::vector<unsigned>& bytes) {
    std::vector<unsigned> rx;
    for (const auto& e : sim.Records())
        if (e.Kind == "rx") rx.push_back(e.Byte);
    return std::search(rx.begin(), rx.end(), bytes.begin(), bytes.end()) != rx.end();
}

}  // namespace

// A window whose control thread, once the board is open, holds back (at most 2 s) before it
// starts acquiring until a calibre has been picked: a pick that came before the acquisition
// would be undone by the opening's Start.
class SlowToAcquire : public TFenetre {
public:
    SlowToAcquire() {
        QObject::connect(TmpDiv, &QComboBox::activated, [this] { picked_.Set(); });
        QObject::connect(VDiv, &QComboBox::activated, [this] { picked_.Set(); });
    }
    void PortOpened(const std::string& port) override {
        platform::WaitForSingle(picked_, 2000);
        TFenetre::PortOpened(port);
    }

private:
    platform::Event picked_{platform::Event::Reset::Manual};
};

TEST(StartCalibres, TheWindowStartsAtTheCalibresOfTimeAndVoltsAndTheBoardGetsThem) {
    constexpr int kTime = 3;  // "1 ms"
    ASSERT_STREQ(kTimeCalibreItems[kTime], "1 ms");
    const TTimeCalibre& t = kTimeCalibres[kTime];
    const struct {
        const char* what;
        bool slow;
        QStringList volts;  // the option, if any
        int kVolts;
    } cases[] = {
        {"both calibres", false, {"--volts", "1,25V"}, 2},
        // One pick alone: no later pick can make up for one undone.
        {"the time alone, the control thread slow to start acquiring", true, {}, kInitialVoltIndex},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool slow = c.slow;
        const int kVolts = c.kVolts;
        SimProcess sim({"--unpaced"});
        ASSERT_TRUE(sim.Started()) << sim.Error();
        app::TStartupOptions options;
        QString error;
        ASSERT_TRUE(app::ParseStartupOptions(
            QStringList{"tarnvale", "--port", QString::fromStdString(sim.PortPath()), "--open", "--time", "1 ms"} + c.volts,
            &options, &error))
            << error.toStdString();

        bool picked = false;
        QString time, volts;
        int timeItem = -1, voltItem = -1;
        app::TStartupHooks hooks;
        hooks.SplashMs = 10;
        hooks.ShowException = [](const QString& m) { ADD_FAILURE() << m.toStdString(); };
        hooks.CreateMainWindow = [&] {
            TFenetre* w = slow ? new SlowToAcquire() : new TFenetre();
            QTimer::singleShot(0, w, [&, w] {
                // The board is asked for blocks at those calibres: the voltage letter, then the
                // time letter and its count.
                picked = WaitUntil(
                    [&] {
                        return w->TimeIndex == kTime && w->VoltIndex == kVolts &&
                               Received(sim, {unsigned(kVoltCalibres[kVolts].Letter), unsigned(t.Letter),
                                              unsigned(t.Argument)});
                    },
                    std::chrono::seconds(20));
                time = w->TmpDiv->currentText();
                volts = w->VDiv->currentText();
                timeItem = w->TmpDivItem;
                voltItem = w->VDivItem;
                w->Button1Click();
            });
            return w;
        };
        EXPECT_EQ(app::RunApplication(*qApp, options, hooks), 0);
        EXPECT_TRUE(picked) << "the board was not asked for blocks at the calibres given";
        EXPECT_EQ(time, "1 ms");
        EXPECT_EQ(volts, QString::fromUtf8(kVoltCalibreItems[size_t(kVolts)]));
        EXPECT_EQ(timeItem, kTime);
        EXPECT_EQ(voltItem, kVolts);
    }
}

TEST(StartCalibres, NamesAreTheCapturesAndAnUnknownOneIsRefusedWithTheList) {
    struct Case {
        QStringList args;
        bool ok;
        std::vector<const char*> said;
    } cases[] = {
        {{"tarnvale", "--time", "0,5MS", "--volts", "156 mv"}, true, {}},
        {{"tarnvale", "--time", "3 ms"}, false, {"\"3 ms\"", "\"0.15 ms\"", "\"10 s\""}},
        {{"tarnvale", "--volts", "10 V"}, false, {"\"10 V\"", "\"5 V\"", "\"156 mV\""}},
        {{"tarnvale", "--trigger", "0.5"}, false, {"--capture"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        app::TStartupOptions o;
        QString error;
        EXPECT_EQ(app::ParseStartupOptions(c.args, &o, &error), c.ok) << error.toStdString();
        for (const char* words : c.said) EXPECT_TRUE(error.contains(QString::fromUtf8(words))) << error.toStdString();
    }
}
