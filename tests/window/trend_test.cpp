// The trend of a measurement as a user reaches it: Mesures's context menu, the plot of every
// picture counted, and the span of the measures log being written.
#include <cmath>
#include <set>

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/support/window_fixture.h"
#include "window/export_actions.h"
#include "window/measures_log.h"
#include "window/measures_window.h"
#include "window/trend_window.h"

using display::Measure;

namespace {

std::vector<int> Square(int swing) {
    std::vector<int> v(kScreenSamples);
    for (int i = 0; i < kScreenSamples; ++i) v[size_t(i)] = (i % 100) < 50 ? 128 + swing : 128 - swing;
    return v;
}

class TrendTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        w->TimeIndex = 3;  // "1 ms"
        w->VoltIndex = 0;
        e = window::ExportsOf(*w);
        e->OpenMeasures();
        m = e->Measures();
        ASSERT_NE(m, nullptr);
    }
    QAction* TrendAction(QMenu& menu, const QString& name) {
        auto* trends = menu.findChild<QMenu*>(QStringLiteral("MenuTendance"));
        if (!trends) return nullptr;
        for (QAction* a : trends->actions())
            if (a->text() == name + QStringLiteral("…")) return a;
        return nullptr;
    }
    window::ExportActions* e = nullptr;
    window::TMesures* m = nullptr;
};

}  // namespace

// Right-click in Mesures, "Tendance" ▸ "Crête à crête…": the plot shows each picture's value, at
// its height on the value axis, the newest at the right.
TEST_F(TrendTest, MesuresContextMenuOpensThePlotOfEveryPictureCounted) {
    ShowFrame(Square(20));
    QMenu menu;
    m->FillContextMenu(menu);
    QStringList names;
    for (QAction* a : menu.findChild<QMenu*>(QStringLiteral("MenuTendance"))->actions()) names << a->text();
    EXPECT_EQ(names.size(), 14) << "the time view's measurements";
    EXPECT_TRUE(names.contains(QString::fromUtf8("Montée…")));
    QAction* peak = TrendAction(menu, QString::fromUtf8("Crête à crête"));
    ASSERT_NE(peak, nullptr);
    peak->trigger();
    window::TTendance* t = m->Tendance();
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->isVisible());
    EXPECT_EQ(t->windowTitle(), QString::fromUtf8("Tendance — Crête à crête"));

    for (int swing : {30, 40, 20}) ShowFrame(Square(swing));
    window::TTrendPlot* plot = t->Plot;
    const double perCount = w->VoltCalibres[0].VoltsPerCount;
    // The screen's first frame, counted as Mesures opened, then the four shown.
    const std::vector<double> expected{0.0, 40 * perCount, 60 * perCount, 80 * perCount, 40 * perCount};
    std::vector<double> values;
    ASSERT_TRUE(WaitUntil([&] {
        values.clear();
        for (const auto& p : plot->Points()) values.push_back(p.Low);
        return values == expected;
    })) << ::testing::PrintToString(values);
    // Less than 10 minutes measured: the time axis from the first value to now.
    EXPECT_EQ(plot->From(), plot->Points().front().Seconds);
    EXPECT_LT(plot->To() - plot->From(), 600.0);

    // Drawn: the line's blue at the highest value's height, in the plot's area.
    const QImage image = plot->grab().toImage();
    const QRect area = plot->Area();
    const double y = area.bottom() - (80 * perCount - plot->Lowest()) / (plot->Highest() - plot->Lowest()) * (area.height() - 1);
    bool found = false;
    for (int x = area.left(); x <= area.right() && !found; ++x)
        for (int dy = -1; dy <= 1; ++dy)
            if (image.pixelColor(x, int(std::lround(y)) + dy) == QColor(0, 128, 255)) found = true;
    EXPECT_TRUE(found);
}

// "Tout le journal des mesures" is offered while a log is written, and then reaches back to its start.
TEST_F(TrendTest, TheWholeLogSpanReachesBackToTheLogsStart) {
    ShowFrame(Square(20));
    m->OpenTrend(Measure::Frequency);
    window::TTendance* t = m->Tendance();
    ASSERT_NE(t, nullptr);
    auto* model = qobject_cast<QStandardItemModel*>(t->Etendue->model());
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->item(1)->isEnabled());

    TempFolder folder{"tarnvale-trend"};
    ASSERT_TRUE(m->Log->Start(folder.File("mesures.csv")));
    const auto started = *m->Log->Started();
    t->Etendue->setCurrentIndex(1);
    ShowFrame(Square(30));
    ASSERT_TRUE(WaitUntil([&] { return model->item(1)->isEnabled(); }));
    EXPECT_NEAR(t->Plot->From(), std::chrono::duration<double>(started.time_since_epoch()).count(), 1e-3);
    // Only the pictures since the log's start.
    ASSERT_EQ(t->Plot->Points().size(), 1u);
    EXPECT_NEAR(t->Plot->Points()[0].Low, 1.0 / (100 * w->TimeCalibres[3].SecondsPerSample()), 0.5);
    m->StopLog();
}
