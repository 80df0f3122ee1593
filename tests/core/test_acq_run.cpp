// The one press of a start or a stop that the dialogs share, end to end over simulated stations: the
// stations that answered are polled until they turn, each failed station is named once with why
// (refused by the station, never turned), a failed start gives its task type back, a station that
// did not answer is not polled; a wait watch sees the stations and may cancel, which ends the press
// at once with 33, withdraws what is still awaited and lets a late reply pass unharmed; and the
// slices of a watched wait.
#include "core/acq/acq_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "core/acq/geo_acq.h"
#include "core/cmd_catalog.h"
#include "core/global_jobs.h"
#include "core/job.h"
#include "core/text_forms.h"
#include "core/live_acq_station.h"
#include "core/wait_watch.h"
#include "foundation/err.h"
#include "test_util.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using Live = core_test::LiveAcqStation;

// Cancels once the activity has lasted cancel_ms; notes what it was shown.
struct TestWatch : CWaitWatch {
    explicit TestWatch(uint64_t cancel_ms) : cancel_ms(cancel_ms) { old = wait_watch_set(this); }
    ~TestWatch() override { wait_watch_set(old); }
    bool OnWaitTick(const WaitWhat &what, uint64_t elapsed_ms) override
    {
        ++ticks;
        last = what;
        return elapsed_ms >= cancel_ms;
    }
    void OnWaitEnd() override { ++ends; }
    const uint64_t cancel_ms;
    CWaitWatch *old = nullptr;
    int ticks = 0;
    int ends = 0;
    WaitWhat last;
};

AcqSend StartOf(const std::vector<Live *> &lives)
{
    return [lives](const CDevPtr &dev, CCmdPtr *queued) -> uint16_t {
        for (Live *l : lives) {
            if (l->dev == dev)
                return l->acq->Start(false, queued);
        }
        return ERR_STATE_NOT_OK;
    };
}

// Answers the start as accepted but never runs the task.
void accept_but_stay_idle(Live &l)
{
    l.st.inst.set_hook([](const sim::Request &req, sim::Reply &reply) {
        if (req.frame.code != CMD_CODE_SIP_START)
            return false;
        reply.set_result(0);
        return true;
    });
}

QString name(const Live &l)
{
    return QString::fromStdString(l.st.name);
}

TEST(AcqRunLive, EachFailedStationNamedOnceAndTheRestPolledUntilBusy)
{
    Live ok("runok"), refused("runref"), stays("runstay");
    for (Live *l : {&ok, &refused, &stays}) {
        ASSERT_TRUE(l->found());
        l->dev->SetTaskType(GEO_ACQ_TASK_TEST);
    }
    refused.st.inst.set_hook([](const sim::Request &req, sim::Reply &reply) {
        if (req.frame.code != CMD_CODE_SIP_START)
            return false;
        reply.set_result(ERR_PARAM_ERROR);
        return true;
    });
    accept_but_stay_idle(stays);

    const AcqRunReport r = AcqRun({stays.dev, nullptr, refused.dev, ok.dev}, StartOf({&ok, &refused, &stays}),
                                  ACQ_WANT_BUSY, AcqRunOpts::Start(50, 6));
    EXPECT_FALSE(r.Ok());
    EXPECT_FALSE(r.Cancelled());
    EXPECT_EQ(r.done, std::vector<CDevPtr>({ok.dev}));
    ASSERT_EQ(r.fails.size(), 2u);
    EXPECT_EQ(r.fails[0].dev, stays.dev);
    EXPECT_EQ(r.fails[0].how, AcqFail::NotTurned);
    EXPECT_EQ(r.fails[0].code, ERR_STATE_NOT_OK);
    EXPECT_EQ(r.fails[1].dev, refused.dev);
    EXPECT_EQ(r.fails[1].how, AcqFail::Refused);
    EXPECT_EQ(r.fails[1].code, ERR_PARAM_ERROR);
    EXPECT_EQ(r.code, ERR_STATE_NOT_OK) << "the first failure in list order";
    EXPECT_FALSE(ok.dev->IsTaskIdle());
    EXPECT_EQ(refused.received(CMD_CODE_GET_INFO), 0u) << "a station whose start failed was polled";
    // The refused start gave its task type back; the accepted one keeps the new one.
    EXPECT_EQ(refused.dev->GetTaskType(), uint32_t(GEO_ACQ_TASK_TEST));
    EXPECT_EQ(ok.dev->GetTaskType(), uint32_t(GEO_ACQ_TASK_ACQ));

    const QString text = CAcqRun::FailText(QStringLiteral("启动"), r);
    EXPECT_EQ(text, QStringLiteral("启动未成功：\n仪器%1：任务状态未改变\n仪器%2：被拒绝：%3")
                        .arg(name(stays), name(refused), ErrCodeText(ERR_PARAM_ERROR)));
    EXPECT_EQ(CAcqRun::StatusText(QStringLiteral("启动"), r),
              QStringLiteral("启动失败：%1 任务状态未改变；%2 被拒绝：%3")
                  .arg(name(stays), name(refused), ErrCodeText(ERR_PARAM_ERROR)));

    // At field scale the box has one line for each thing that happened, not one per station.
    AcqRunReport field;
    QStringList cut, silent;
    for (int i = 0; i < 256; ++i) {
        const auto dev = std::make_shared<CDev>(nullptr, "f" + std::to_string(i));
        const bool quiet = i % 4 == 0;
        field.fails.push_back({dev, uint16_t(quiet ? ERR_CMD_REQ_TIMEOUT : ERR_JOB_ABORTED),
                               quiet ? AcqFail::NoAnswer : AcqFail::Cancelled});
        (quiet ? silent : cut) << QString::fromStdString(dev->m_name);
    }
    field.code = ERR_CMD_REQ_TIMEOUT;
    EXPECT_EQ(CAcqRun::FailText(QStringLiteral("启动"), field),
              QStringLiteral("启动未成功：\n仪器%1（64台）：无应答\n仪器%2（192台）：等待已取消")
                  .arg(silent.join(QStringLiteral("、")), cut.join(QStringLiteral("、"))));

    // A press that succeeds tells nothing.
    const AcqRunReport stop = AcqRun(
        {ok.dev}, [&ok](const CDevPtr &, CCmdPtr *queued) { return ok.acq->Stop(false, queued); }, ACQ_WANT_IDLE,
        AcqRunOpts::Stop(50, 40));
    EXPECT_TRUE(stop.Ok());
    EXPECT_TRUE(CAcqRun::FailText(QStringLiteral("停止"), stop).isEmpty());
    EXPECT_TRUE(ok.dev->IsTaskIdle());
    // A station without an acquisition object is not sent anything.
    const auto bare = std::make_shared<CDev>(nullptr, "run-bare");
    const AcqRunReport none = AcqStop({bare});
    ASSERT_EQ(none.fails.size(), 1u);
    EXPECT_EQ(none.fails[0].how, AcqFail::NotSent);
}

// The operator cancels the wait for a station whose reply is parked: the press ends at once with 33,
// the request is withdrawn, the polls are skipped, the start's task type goes back, and the reply
// that comes later changes nothing: the station answers the next request as usual.
TEST(AcqRunLive, CancelEndsThePressAtOnceAndALateReplyPassesUnharmed)
{
    Live slow("runslow"), ok("runcok");
    ASSERT_TRUE(slow.found());
    ASSERT_TRUE(ok.found());
    slow.dev->SetTaskType(GEO_ACQ_TASK_TEST);
    slow.hold(true);
    AcqRunReport r;
    const auto begun = std::chrono::steady_clock::now();
    {
        TestWatch watch(300);
        CWaitStep step(QStringLiteral("启动"));
        r = AcqRun({slow.dev, ok.dev}, StartOf({&slow, &ok}), ACQ_WANT_BUSY, AcqRunOpts::Start(50, 40));
        EXPECT_GT(watch.ticks, 0);
        EXPECT_EQ(watch.ends, 0) << "the watch went before its step ended";
        EXPECT_EQ(watch.last.step, QStringLiteral("启动"));
        EXPECT_TRUE(watch.last.stations.contains(name(slow)));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
    EXPECT_TRUE(r.Cancelled());
    EXPECT_EQ(r.code, ERR_JOB_ABORTED);
    ASSERT_FALSE(r.fails.empty());
    EXPECT_EQ(r.fails[0].dev, slow.dev);
    EXPECT_EQ(r.fails[0].how, AcqFail::Cancelled);
    EXPECT_EQ(CAcqRun::ReasonText(r.fails[0]), QStringLiteral("等待已取消"));
    EXPECT_FALSE(g_job_geo_acq->HasCmdOfDev(name(slow))) << "the cancelled request stayed queued";
    EXPECT_EQ(slow.dev->GetTaskType(), uint32_t(GEO_ACQ_TASK_TEST));
    EXPECT_EQ(slow.received(CMD_CODE_GET_INFO), 0u);

    slow.hold(false);
    ASSERT_TRUE(test_util::eventually([&] { return slow.st.inst.snapshot().stats.replies >= 1; }));
    EXPECT_EQ(slow.acq->GetParam(true), 0) << "the late reply disturbed the next request";
    ok.acq->Stop(true);
    slow.acq->Stop(true);
}

// A watched wait runs in slices and ends on its step, its time-out or the watch's cancel; without a
// watch the step gets the whole time left in one call.
TEST(WaitWatch, SlicesTimeOutAndCancel)
{
    struct Row {
        bool watched;
        int done_after;  // calls of the step until it reports done; 0: never
        int timeout_ms;
        WaitEnd end;
    } rows[] = {
        {false, 1, -1, WAIT_END_DONE},
        {false, 0, 60, WAIT_END_TIMEOUT},
        {true, 3, -1, WAIT_END_DONE},
        {true, 0, 60, WAIT_END_TIMEOUT},
        {true, 0, -1, WAIT_END_CANCELLED},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.watched << " " << row.done_after << " " << row.timeout_ms);
        // Only the row that is to be cancelled has a watch that cancels: a slow machine may spend
        // 100 ms in the other rows' slices, and their ends must not depend on it.
        std::unique_ptr<TestWatch> watch;
        if (row.watched)
            watch = std::make_unique<TestWatch>(row.end == WAIT_END_CANCELLED ? 100 : UINT64_MAX);
        int calls = 0;
        std::vector<int> slices;
        const WaitEnd end = wait_watched(
            [&](int slice_ms) {
                slices.push_back(slice_ms);
                ++calls;
                if (row.done_after > 0 && calls >= row.done_after)
                    return true;
                // A blocking step's slice, shortened.
                std::this_thread::sleep_for(std::chrono::milliseconds(slice_ms < 0 ? 10 : std::min(slice_ms, 20)));
                return false;
            },
            row.timeout_ms, {QStringLiteral("st-a")});
        EXPECT_EQ(end, row.end);
        if (!row.watched && row.done_after == 1) {
            EXPECT_EQ(slices, std::vector<int>({-1}));
        }
        for (int s : slices)
            EXPECT_LE(s, row.watched ? int(WAIT_WATCH_SLICE_MS) : (row.timeout_ms < 0 ? -1 : row.timeout_ms));
        if (watch) {
            EXPECT_EQ(watch->ends, 1);
            if (watch->ticks > 0) {
                EXPECT_EQ(watch->last.stations, QStringList({QStringLiteral("st-a")}));
            }
        }
    }
    EXPECT_EQ(wait_watch_get(), nullptr);
}

}  // namespace
