/*
 * Counts the window's PictureShown signals and uses the count to tell when a requested picture has
 * arrived. ShowFrame writes the samples under DisplayLock, releases it, and leaves the redraw and
 * the wait to Repaint.
 */
#include "tests/support/window_fixture.h"

#include <QTest>

#include "platform/sync.h"
#include "tests/support/wait.h"

void WindowFixture::SetUp() {
    w = std::make_unique<TFenetre>();
    QObject::connect(w.get(), &TFenetre::PictureShown, [this] { ++pictures; });
}

void WindowFixture::Show() {
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
}

void WindowFixture::Repaint() {
    // Read before the signal is sent, so a picture drawn at once still counts.
    const int before = pictures;
    w->Signal(Redraw);
    ASSERT_TRUE(WaitUntil([&] { return pictures > before; }));
}

void WindowFixture::ShowFrame(const std::vector<int>& samples) {
    platform::WaitForSingle(w->DisplayLock, platform::kInfinite);
    for (int i = 0; i < kScreenSamples; ++i) w->ScreenSample(i + 1) = static_cast<uint8_t>(samples[size_t(i)]);
    w->DisplayLock.Release();
    Repaint();
}
