// The CSAMT dialog's start and stop over two ticked stations, one of which has gone out of reach
// (discovery no longer finds it). The press sends it nothing, so it has not done its part: the
// operator must be told which station was not started (or not stopped), as the SIP dialog's press
// tells it, never shown a press that reads as a success.
#include "methods/csamt/dlg_csamt_main.h"

#include <gtest/gtest.h>

#include <chrono>

#include <QMessageBox>
#include <QPushButton>

#include "core/cmd_catalog.h"
#include "core/csamt_station.h"
#include "core/live_acq_station.h"
#include "core/meas/geo_meas_csamt.h"
#include "test_util.h"
#include "ui/ui_wait_window.h"
#include "views/modal_answers.h"
#include "widget_child.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using test_util::Child;
using view_test::Dialogs;

bool SetReachable(csamt_test::CsamtStation &s, bool reachable)
{
    sim::Faults f = s.st.inst.faults();
    f.discovery_silent = !reachable;
    s.st.inst.set_faults(f);
    if (!reachable)
        s.st.inst.close_connections();
    return test_util::eventually([&] { return s.dev->IsOnline() == reachable; }, std::chrono::milliseconds(20000));
}

TEST(CsamtPressOffline, ATickedStationOutOfReachIsToldNotStartedAndNotStopped)
{
    csamt_test::CsamtStation a("csoff"), b("csoff");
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
    CsamtPrmMeas *m = meas.GetParamMeasEdit();
    m->waveform = 0;
    m->harm_num = 2;
    m->freq_table.freq_num = 2;
    m->freq_table.items[0] = {2400, 8.0f, 8, 16.0f};
    m->freq_table.items[1] = {150, 1.0f, 256, 16.0f};

    // Station b, ticked, goes out of reach before the start.
    ASSERT_EQ(b.dev->m_checked.load(), 1);
    ASSERT_TRUE(SetReachable(b, false)) << "station b never went out of reach";
    dialogs.answers = {Dialogs::Return(QMessageBox::Ok), Dialogs::Return(QMessageBox::Ok)};
    start->click();
    EXPECT_EQ(a.count(CMD_CODE_CSAMT_START), 1u);
    EXPECT_EQ(b.count(CMD_CODE_CSAMT_START), 0u);
    EXPECT_EQ(dialogs.seen.size(), 1u) << "the start reads as a success, yet ticked station " << b.st.name
                                       << " was never started";
    if (!dialogs.seen.empty())
        EXPECT_TRUE(dialogs.seen.back().text.contains(QString::fromStdString(b.st.name)))
            << dialogs.seen.back().text.toStdString();

    // The stop, station b still out of reach: it was sent nothing.
    ASSERT_TRUE(stop->isEnabled());
    const size_t before = dialogs.seen.size();
    stop->click();
    EXPECT_EQ(a.count(CMD_CODE_TASK_STOP), 1u);
    EXPECT_EQ(b.count(CMD_CODE_TASK_STOP), 0u);
    EXPECT_EQ(dialogs.seen.size(), before + 1) << "the stop reads as a success, yet ticked station " << b.st.name
                                               << " was never stopped";
    if (dialogs.seen.size() > before)
        EXPECT_TRUE(dialogs.seen.back().text.contains(QString::fromStdString(b.st.name)))
            << dialogs.seen.back().text.toStdString();

    ASSERT_TRUE(SetReachable(b, true));
    UiSetWaitHook(nullptr);
    meas.ClearGeoAcqs();
}

}  // namespace
