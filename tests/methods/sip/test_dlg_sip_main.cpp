// The array SIP and DAX dialogs as the main window makes them: titled, parented, unbound until the
// window binds them, and run through the one modal entry point. The array SIP dialog's form, and its
// buttons over three simulated SIP stations: the overwrite question, the SIP and ground-resistance starts,
// the button states while busy, the stop with its save offer, and the close actions from reject.
#include "methods/sip/dlg_sip_main.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

#include "core/cmd_catalog.h"
#include "core/geo_acq_test.h"
#include "core/meas/geo_meas_sip.h"
#include "core/sip_station.h"
#include "methods/sip/dlg_dax_main.h"
#include "methods/sip/wdt_sip_param.h"
#include "ui/ui_modal.h"
#include "views/modal_answers.h"
#include "views/plot_fixture.h"
#include "widget_shot.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

TEST(DlgSipMain, TitledParentedAndUnboundUntilTheWindowBindsThem)
{
    QWidget window;
    struct Row {
        const char *title;
        std::function<QDialog *()> make;
        std::function<bool(QDialog *)> unbound;
    } rows[] = {
        {"阵列SIP测量", [&] { return new DlgSipMain(&window); },
         [](QDialog *d) {
             auto *s = static_cast<DlgSipMain *>(d);
             return s->GetGeoMeas() == nullptr && s->m_last_file_name.isEmpty();
         }},
        {"单站SIP测量", [&] { return new DlgDaxMain(&window); },
         [](QDialog *d) {
             auto *s = static_cast<DlgDaxMain *>(d);
             return s->GetGeoMeas() == nullptr && s->m_last_file_name.isEmpty();
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.title);
        std::unique_ptr<QDialog> dlg(row.make());
        EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8(row.title));
        EXPECT_EQ(dlg->parentWidget(), &window);
        EXPECT_TRUE(row.unbound(dlg.get()));
        QDialog *shown = nullptr;
        UiSetModalHook([&](QDialog *d) {
            shown = d;
            return int(QDialog::Rejected);
        });
        EXPECT_EQ(UiExecModal(dlg.get()), int(QDialog::Rejected));
        UiSetModalHook(nullptr);
        EXPECT_EQ(shown, dlg.get());
    }
}

TEST(DlgSipMain, FormAndTheHiddenTimer)
{
    DlgSipMain dlg;
    auto *tabs = dlg.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    ASSERT_NE(tabs, nullptr);
    const char *pages[] = {"参数设置", "采集结果", "时序监控", "通道信息", "站点分布"};
    ASSERT_EQ(tabs->count(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tabs->tabText(i), QString::fromUtf8(pages[i]));
    for (const char *name : {"btnStartAcqSip", "btnStartAcqGroudR", "btnStartAcqSP", "btnStartGetResult", "btnStopAcq"})
        EXPECT_NE(dlg.findChild<QPushButton *>(QString::fromLatin1(name)), nullptr) << name;
    // Unbound and hidden: the tick does nothing (bound-or-abort comes after the visibility check).
    dlg.onTimer1S();
}

TEST(DlgSipMain, ButtonsOverThreeStations)
{
    sip_test::ThreeStations three("dlgsip");
    ASSERT_TRUE(three.Found());
    auto &s = three.s;
    CGeoMeasSip &meas = three.meas;
    DlgSipMain dlg;
    dlg.SetGeoMeas(&meas);
    auto *tabs = dlg.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    auto *param = dlg.findChild<WdtSipParam *>();
    auto button = [&](const char *name) { return dlg.findChild<QPushButton *>(QString::fromLatin1(name)); };
    view_test::Dialogs boxes;

    // The same file name as the last start asks first, Cancel the default; Cancel sends nothing.
    ASSERT_TRUE(param->CheckParam().isEmpty());
    dlg.m_last_file_name = param->GetFileName();
    boxes.answers.push_back(view_test::Dialogs::Return(QMessageBox::Cancel));
    dlg.onBtnStartAcqSip();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_TRUE(boxes.seen[0].text.contains(param->GetFileName()));
    EXPECT_EQ(boxes.seen[0].buttons, int(QMessageBox::Yes | QMessageBox::Cancel));
    for (auto &st : s)
        EXPECT_EQ(st.count(CMD_CODE_SIP_START), 0u);
    // Yes: one 92 each, both polls on, the results in front.
    boxes.answers.push_back(view_test::Dialogs::Return(QMessageBox::Yes));
    dlg.onBtnStartAcqSip();
    for (auto &st : s) {
        EXPECT_EQ(st.count(CMD_CODE_SIP_START), 1u);
        EXPECT_TRUE(st.acq->GetSpectPoll());
        EXPECT_TRUE(st.acq->GetRetPoll());
    }
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_TRUE(meas.HasBusyDev());
    boxes.answers.push_back(view_test::Dialogs::Return(QDialog::Rejected));
    dlg.onBtnStopAcq();
    EXPECT_FALSE(meas.HasBusyDev());

    // Ground resistance: one 60 each, the common results in front, only stop and fetch enabled.
    dlg.onBtnStartAcqGroudR();
    for (auto &st : s)
        EXPECT_EQ(st.count(CMD_CODE_ACQ_START_GROUND_RES), 1u);
    EXPECT_EQ(tabs->currentIndex(), 3);
    EXPECT_TRUE(meas.HasBusyDev());
    EXPECT_FALSE(button("btnStartAcqSip")->isEnabled());
    EXPECT_FALSE(button("btnStartAcqGroudR")->isEnabled());
    EXPECT_FALSE(button("btnStartAcqSP")->isEnabled());
    EXPECT_TRUE(button("btnStopAcq")->isEnabled());
    EXPECT_TRUE(button("btnStartGetResult")->isEnabled());

    // Stop: 51 each, polling off, then the save offer (cancelled here).
    const size_t before = boxes.seen.size();
    boxes.answers.push_back(view_test::Dialogs::Return(QDialog::Rejected));
    dlg.onBtnStopAcq();
    for (auto &st : s) {
        EXPECT_EQ(st.count(CMD_CODE_TASK_STOP), 2u);
        EXPECT_FALSE(st.acq->GetRetPoll());
    }
    EXPECT_EQ(boxes.seen.size(), before + 1) << "the save offer";
    EXPECT_FALSE(meas.HasBusyDev());
    EXPECT_TRUE(button("btnStartAcqSip")->isEnabled());
    EXPECT_FALSE(button("btnStopAcq")->isEnabled());

    // Fetch turns polling on; reject (Escape) turns it off again.
    dlg.onBtnStartGetResult();
    for (auto &st : s)
        EXPECT_TRUE(st.acq->GetSpectPoll());
    dlg.reject();
    for (auto &st : s) {
        EXPECT_FALSE(st.acq->GetSpectPoll());
        EXPECT_FALSE(st.acq->GetRetPoll());
    }
}

// Pictures of every page over three stations, in Chinese and in English.
TEST(DlgSipMain, PicturesOfEveryPage)
{
    sip_test::ThreeStations three("shotsip");
    ASSERT_TRUE(three.Found());
    CGeoMeasSip &meas = three.meas;
    for (const bool english : {false, true}) {
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        DlgSipMain dlg;
        dlg.SetGeoMeas(&meas);
        dlg.resize(test_util::kScreenWidth, test_util::kScreenHeight - test_util::kScreenDecoration);
        auto *tabs = dlg.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            test_util::SaveWidgetShot(dlg, QStringLiteral("dlg_sip_main_%1_%2.png").arg(i).arg(english ? "en" : "zh"));
        }
        dlg.reject();
    }
}

}  // namespace
