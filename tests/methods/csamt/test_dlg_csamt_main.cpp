// The CSAMT dialog as the main window makes it for one entry: titled, without parent, holding the
// measurement it was made with; its station table and pages; the start checks with their boxes; and
// the start and stop of two discovered simulated stations, one request each, the buttons following
// the stations' task state. Pictures of each tab in Chinese and English.
#include "methods/csamt/dlg_csamt_main.h"

#include <gtest/gtest.h>

#include <memory>

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

#include "core/cmd_catalog.h"
#include "core/csamt_station.h"
#include "core/live_acq_station.h"
#include "core/meas/geo_meas_csamt.h"
#include "methods/csamt/wdt_csamt_res.h"
#include "ui/ui_wait_window.h"
#include "views/modal_answers.h"
#include "views/plot_fixture.h"
#include "widget_shot.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using view_test::Dialogs;

template <class T>
T *Child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

void SetTable(CsamtPrmMeas *m, std::initializer_list<CsamtFreqItem> items)
{
    m->waveform = 0;
    m->harm_num = 2;
    m->freq_table.freq_num = int(items.size());
    int i = 0;
    for (const CsamtFreqItem &it : items)
        m->freq_table.items[i++] = it;
}

TEST(DlgCsamtMain, TitledAndHoldsItsMeasurement)
{
    CGeoMeasCsamt meas;
    DlgCsamtMain dlg(&meas, nullptr);
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("CSAMT测量"));
    EXPECT_EQ(dlg.parentWidget(), nullptr);
    EXPECT_EQ(dlg.GetGeoMeas(), &meas);
    auto *tabs = Child<QTabWidget>(&dlg, "tabRight");
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), QString::fromUtf8("参数设置"));
    EXPECT_EQ(tabs->tabText(1), QString::fromUtf8("采集结果"));
    EXPECT_EQ(tabs->tabText(2), QString::fromUtf8("时序监控"));
    EXPECT_TRUE(Child<QGroupBox>(&dlg, "grpStationList")->title().startsWith(QString::fromUtf8("采集站，共")));
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowMaximizeButtonHint);
    // No station busy: only start; the remaining time reads 0.
    EXPECT_TRUE(Child<QPushButton>(&dlg, "btnStartAcq")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(&dlg, "btnStopAcq")->isEnabled());
    dlg.findChild<WdtCsamtRes *>()->onTimer1S();
    EXPECT_EQ(Child<QLabel>(&dlg, "lbLeftTime")->text(), QString::fromUtf8("0秒"));
}

TEST(DlgCsamtMain, StartRefusalsAndTheRoadOfTwoStations)
{
    csamt_test::CsamtStation a("127.0.0.61"), b("127.0.0.62");
    ASSERT_TRUE(a.found());
    ASSERT_TRUE(b.found());
    CGeoMeasCsamt meas;
    meas.AddGeoAcq(a.acq);
    meas.AddGeoAcq(b.acq);
    meas.LoadParamFromGeoAcq();
    DlgCsamtMain dlg(&meas, nullptr);
    auto *start = Child<QPushButton>(&dlg, "btnStartAcq");
    auto *stop = Child<QPushButton>(&dlg, "btnStopAcq");
    UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
    Dialogs dialogs;

    // Refusals name their reason and send nothing; exactly 10 s at 24000 Hz and long entries at
    // other rates start.
    const struct {
        std::vector<CsamtFreqItem> items;
        const char *box;
    } refused[] = {
        {{}, "频率表不能为空，请先设置频率表"},
        {{{2400, 8.0f, 8, 16.0f}, {24000, 1000.0f, 10001, 1.0f}}, "24000Hz采样率最多只能采集10S，请修改1000Hz信号的周期数！"},
    };
    for (const auto &row : refused) {
        CsamtPrmMeas *m = meas.GetParamMeasEdit();
        m->freq_table.freq_num = int(row.items.size());
        for (size_t i = 0; i < row.items.size(); ++i)
            m->freq_table.items[i] = row.items[i];
        dialogs.answers = {Dialogs::Return(QMessageBox::Ok)};
        const size_t before = dialogs.seen.size();
        start->click();
        ASSERT_EQ(dialogs.seen.size(), before + 1);
        EXPECT_EQ(dialogs.seen.back().text, QString::fromUtf8(row.box));
        EXPECT_EQ(dialogs.seen.back().title, QString::fromUtf8("提示"));
    }
    EXPECT_EQ(a.count(CMD_CODE_CSAMT_START), 0u);

    SetTable(meas.GetParamMeasEdit(), {{2400, 8.0f, 8, 16.0f}, {150, 1.0f, 256, 16.0f}, {24000, 1000.0f, 10000, 1.0f}});
    start->click();
    EXPECT_TRUE(dialogs.answers.empty());
    EXPECT_EQ(dialogs.seen.size(), 2u) << "a start that succeeds tells nothing";
    EXPECT_EQ(a.count(CMD_CODE_CSAMT_START), 1u);
    EXPECT_EQ(b.count(CMD_CODE_CSAMT_START), 1u);
    EXPECT_EQ(meas.GetParamMeasApplied()->freq_table.freq_num, 3);
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(stop->isEnabled());

    stop->click();
    EXPECT_EQ(a.count(CMD_CODE_TASK_STOP), 1u);
    EXPECT_EQ(b.count(CMD_CODE_TASK_STOP), 1u);
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_EQ(dialogs.seen.size(), 2u);

    // Escape leaves the acquisition alone: no stop is sent.
    dlg.show();
    dlg.reject();
    EXPECT_EQ(a.count(CMD_CODE_TASK_STOP), 1u);
    UiSetWaitHook(nullptr);
    meas.ClearGeoAcqs();
}

TEST(DlgCsamtMain, Pictures)
{
    for (bool english : {false, true}) {
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        CGeoMeasCsamt meas;
        SetTable(meas.GetParamMeasEdit(), {{2400, 8.0f, 8, 16.0f}, {150, 1.0f, 256, 16.0f}});
        DlgCsamtMain dlg(&meas, nullptr);
        dlg.setWindowState(Qt::WindowNoState);
        dlg.resize(1400, 760);
        dlg.show();
        auto *tabs = Child<QTabWidget>(&dlg, "tabRight");
        const char *names[] = {"param", "res", "monitor"};
        for (int t = 0; t < 3; ++t) {
            tabs->setCurrentIndex(t);
            QCoreApplication::processEvents();
            test_util::SaveWidgetShot(dlg, QStringLiteral("dlg_csamt_main_%1_%2.png")
                                               .arg(QLatin1String(names[t]))
                                               .arg(english ? QStringLiteral("en") : QStringLiteral("zh")));
        }
        EXPECT_EQ(Child<QPushButton>(&dlg, "btnStartAcq")->text(),
                  english ? QStringLiteral("Start") : QString::fromUtf8("启动采集"));
        dlg.reject();
    }
}

} // namespace
