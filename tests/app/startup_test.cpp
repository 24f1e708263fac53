/*
 * Runs the start sequence inside the test process, on the one QApplication, and checks the splash,
 * its pictures, the command line and the language of Qt's texts. Hooks give RunApplication its
 * main window, take the place of the error box and receive the name of each step as it is reached.
 * A run lasts until its window is closed, so the tests that build one post a press of its close
 * button beforehand. The splash is reached through the global Privet, which the runs share, so a
 * test must not leave an old one behind. Tests that read a resource path first build a TPrivet.
 */
#include "app/startup.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <memory>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/bonjour.h"
#include "app/jpeg_image.h"
#include "window/fenetre.h"

using app::RunApplication;
using app::TStartupHooks;
using app::TStartupOptions;

namespace {

using Clock = std::chrono::steady_clock;

// One observed step. Visibility is noted at that moment, because by the time the run is over both
// windows have changed.
struct Step {
    std::string name;
    Clock::time_point at;
    bool splashVisible;
    bool mainVisible;
};

}  // namespace

// SplashMs is left alone here, so this test waits out the default time that the other runs
// shorten.
TEST(Startup, SplashStaysTwoSecondsThenGivesWayToTheMainWindowUntilFermer) {
    std::vector<Step> steps;
    TFenetre* created = nullptr;
    TStartupHooks hooks;
    hooks.CreateMainWindow = [&] {
        created = new TFenetre();
        // Press FERMER as soon as the message loop runs.
        QTimer::singleShot(0, created, &TFenetre::Button1Click);
        return created;
    };
    hooks.ShowException = [](const QString& m) { ADD_FAILURE() << m.toStdString(); };
    hooks.Observe = [&](const char* step) {
        // Either window may not exist yet at a step, so both pointers are tested first and a
        // missing window counts as hidden.
        steps.push_back({step, Clock::now(), Privet && Privet->isVisible(), created && created->isVisible()});
    };
    const int code = RunApplication(*qApp, {}, hooks);
    EXPECT_EQ(code, 0);

    std::vector<std::string> names;
    for (const Step& s : steps) names.push_back(s.name);
    // This has to stop the test on a mismatch, since the checks below index steps 0 to 4.
    ASSERT_EQ(names, (std::vector<std::string>{"splash-shown", "main-created", "splash-hidden", "main-shown",
                                               "loop-ended"}));
    EXPECT_TRUE(steps[0].splashVisible);
    // Only a lower bound is set, so a slow machine can't fail it.
    EXPECT_GE(steps[1].at - steps[0].at, std::chrono::milliseconds(2000)) << "the main window came too early";
    EXPECT_TRUE(steps[1].splashVisible) << "the splash must still be up while the main window is built";
    EXPECT_FALSE(steps[1].mainVisible) << "the main window is created hidden";
    EXPECT_FALSE(steps[2].splashVisible);
    EXPECT_FALSE(steps[3].splashVisible) << "the splash must be gone before the main window shows";
    EXPECT_TRUE(steps[3].mainVisible);
    EXPECT_FALSE(steps[4].splashVisible) << "the splash came back";
}

TEST(Startup, AFailureWhileTheMainWindowIsBuiltShowsOneBoxAndEndsWithZero) {
    std::vector<std::string> names;
    std::vector<QString> boxes;
    TStartupHooks hooks;
    hooks.SplashMs = 10;
    // The return type is spelled out because a body that only throws would be deduced as returning
    // void.
    hooks.CreateMainWindow = []() -> TFenetre* { throw std::runtime_error("plus de mémoire"); };
    hooks.ShowException = [&](const QString& m) {
        boxes.push_back(m);
        // Checked inside the hook, the only moment when the box would be on the screen.
        EXPECT_TRUE(Privet && Privet->isVisible()) << "the splash stays behind the error box";
    };
    hooks.Observe = [&](const char* step) { names.push_back(step); };
    EXPECT_EQ(RunApplication(*qApp, {}, hooks), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], QString::fromUtf8("plus de mémoire"));
    // The list ends at the exception: no main window was made, and no loop was run.
    EXPECT_EQ(names, (std::vector<std::string>{"splash-shown", "exception-shown"}));
    // The splash may outlive the failed run. It is deleted and the pointer cleared, so that later
    // tests neither see it nor touch a dead object.
    if (Privet) {
        Privet->hide();
        delete Privet;
        Privet = nullptr;
    }
}

// The picture is larger than the window: unscaled, its last 8 columns (639 - 631) and its last row
// (161 - 160) fall outside.
TEST(Splash, IsABorderless631By160WindowShowingTheBannerUnscaled) {
    TPrivet splash;
    EXPECT_EQ(splash.size(), QSize(631, 160));
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(splash.Image->geometry(), QRect(0, 0, 639, 161));
    EXPECT_EQ(splash.Image->pixmap().size(), QSize(639, 161)) << "the banner did not load";
    EXPECT_FALSE(splash.Image->hasScaledContents());
}

TEST(Banner, IsABaselineJpegOf639By161WithThreeComponents) {
    TPrivet splash;  // registers the resources
    QFile f(QStringLiteral(":/banner.jpg"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray data = f.readAll();
    // Baseline: a SOF0 frame marker with 3 components, no progressive SOF2.
    const int sof0 = data.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GE(sof0, 0);
    EXPECT_EQ(data.indexOf(QByteArray("\xFF\xC2", 2)), -1);
    const auto* b = reinterpret_cast<const unsigned char*>(data.constData()) + sof0;
    // Counted from the marker, bytes 5 and 6 hold the height and 7 and 8 the width, high byte
    // first: 639 is 0x027F, so 2 * 256 + 127.
    EXPECT_EQ((b[5] << 8) | b[6], 161);
    EXPECT_EQ((b[7] << 8) | b[8], 639);
    EXPECT_EQ(b[9], 3);
    const QImage img = app::DecodeJpeg(data);
    EXPECT_EQ(img.size(), QSize(639, 161));
}

TEST(Banner, ABrokenPictureIsRefusedWithoutEndingTheProgram) {
    std::string why;
    EXPECT_TRUE(app::DecodeJpeg(QByteArray("not a jpeg at all"), &why).isNull());
    // Built only so that the banner can be opened from the resources below.
    TPrivet splash;
    EXPECT_FALSE(why.empty());
    QFile f(QStringLiteral(":/banner.jpg"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A cut picture decodes with its missing part filled in, or is refused: it never ends the program.
    const QImage cut = app::DecodeJpeg(f.readAll().left(600), &why);
    // Both outcomes pass, but a picture that does decode must have its full size, since the size
    // comes from the header and not from the data received.
    if (!cut.isNull()) {
        EXPECT_EQ(cut.size(), QSize(639, 161));
    }
}

TEST(Icon, TheWindowIconIsThe48PixelPictureOfTheDesktopEntry) {
    TPrivet splash;  // registers the resources
    const QImage icon(QStringLiteral(":/io.github.tarnvale.Tarnvale.png"));
    ASSERT_FALSE(icon.isNull()) << "the icon is not among the resources";
    EXPECT_EQ(icon.size(), QSize(48, 48));
    EXPECT_TRUE(icon.hasAlphaChannel()) << "its corners should be transparent";
}

TEST(StartupOptions, PortOpenAndVersionAreKnownAndAnythingElseIsRefused) {
    TStartupOptions o;
    QString error;
    ASSERT_TRUE(app::ParseStartupOptions({"tarnvale"}, &o, &error));
    EXPECT_TRUE(o.Port.isEmpty());
    EXPECT_FALSE(o.Open);
    ASSERT_TRUE(app::ParseStartupOptions({"tarnvale", "--port", "/dev/pts/7", "--open"}, &o, &error));
    EXPECT_EQ(o.Port, "/dev/pts/7");
    EXPECT_TRUE(o.Open);
    // Fresh options, so a port left from the line before can't pass for one read from the
    // "--port=" form.
    TStartupOptions p;
    ASSERT_TRUE(app::ParseStartupOptions({"tarnvale", "--port=COM2"}, &p, &error));
    EXPECT_EQ(p.Port, "COM2");
    EXPECT_FALSE(p.Version);
    TStartupOptions v;
    ASSERT_TRUE(app::ParseStartupOptions({"tarnvale", "--version"}, &v, &error));
    EXPECT_TRUE(v.Version);
    EXPECT_FALSE(v.Help);
    EXPECT_FALSE(app::ParseStartupOptions({"tarnvale", "--bogus"}, &p, &error));
    EXPECT_TRUE(error.contains("--bogus"));
}

TEST(Startup, QtsOwnTextsAreFrench) {
    // Whatever the machine's locale: the tests run under C or English.
    QStringList actions;
    TStartupHooks hooks;
    hooks.SplashMs = 0;
    hooks.CreateMainWindow = [&] {
        auto* w = new TFenetre();
        QTimer::singleShot(0, w, [w, &actions] {
            // Qt builds this menu and words it itself, so its entries show which translation is
            // loaded. The caller owns the menu.
            std::unique_ptr<QMenu> menu(w->Edit1->createStandardContextMenu());
            for (QAction* a : menu->actions())
                if (!a->isSeparator()) actions << a->text().remove('&').section('\t', 0, 0);
            w->Button1Click();
        });
        return w;
    };
    RunApplication(*qApp, TStartupOptions{}, hooks);
    // An empty list would satisfy the check that "Copy" is absent without proving anything.
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_TRUE(actions.contains("Copier")) << actions.join(", ").toStdString();
    EXPECT_FALSE(actions.contains("Copy")) << actions.join(", ").toStdString();
}
