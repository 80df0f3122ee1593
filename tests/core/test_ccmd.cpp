// Command base, local commands and console lines: completion, waiting, cancelling, keys, and the
// echo of console lines through the sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/cmd.h"
#include "core/gated_local_cmd.h"
#include "foundation/cli.h"
#include "foundation/cstring.h"
#include "foundation/err.h"

namespace {

// A local command whose Run returns a chosen result.
class LocalCmd : public CCmdLocal {
public:
    explicit LocalCmd(uint16_t result = 0) : CCmdLocal(QStringLiteral("test local")), m_result(result) {}
    uint16_t Run() override { return m_result; }

private:
    uint16_t m_result;
};

// Made before any test runs, so it is the first local command of the process.
const CmdKey g_first_key = LocalCmd().GetKey();

struct Finished {
    bool ok;
    uint16_t err;  // the command's error code as the sink saw it
};

class Recorder : public CItfCmdInfo {
public:
    void OnCmdInfo(const QString &text) override
    {
        std::lock_guard<std::mutex> g(m);
        infos.push_back(text.toStdString());
    }
    // Runs with the command's lock held, so the unlocked getter is the one to use.
    void OnCmdFinished(CCmd *cmd, bool ok) override
    {
        std::lock_guard<std::mutex> g(m);
        finished.push_back({ok, cmd->GetErrCodeNoLock()});
    }
    std::mutex m;
    std::vector<std::string> infos;
    std::vector<Finished> finished;
};

TEST(CmdKeyTest, OrdersByAddressThenCodeThenIndex)
{
    dev_addr_dev *lo = reinterpret_cast<dev_addr_dev *>(uintptr_t(0x1000));
    dev_addr_dev *hi = reinterpret_cast<dev_addr_dev *>(uintptr_t(0x2000));
    struct Row {
        CmdKey a, b;
    } rows[] = {
        {{lo, 90, 9}, {hi, 10, 1}},   // address decides before code and index
        {{lo, 10, 9}, {lo, 90, 1}},   // then the code
        {{lo, 53, 1}, {lo, 53, 2}},   // then the index
        {{nullptr, 1000, 7}, {lo, 1, 1}},
    };
    for (const Row &r : rows) {
        EXPECT_TRUE(r.a < r.b) << r.a.code << "/" << r.a.idx;
        EXPECT_FALSE(r.b < r.a) << r.a.code << "/" << r.a.idx;
        EXPECT_NE(r.a, r.b);
    }
    CmdKey k{lo, 53, 4};
    EXPECT_FALSE(k < k);
    EXPECT_EQ(k, (CmdKey{lo, 53, 4}));
}

TEST(CmdTest, FinishTwiceWithoutResetReleasesOnce)
{
    Recorder sink;
    LocalCmd cmd;
    cmd.SetItfCmdInfo(&sink);
    cmd.Lock();
    cmd.Finish(true);
    cmd.Finish(true);
    cmd.Unlock();

    EXPECT_EQ(sink.finished.size(), 2u);  // the sink hears both
    EXPECT_EQ(cmd.Wait(0), CMD_WAIT_OK);
    EXPECT_EQ(cmd.Wait(0), CMD_WAIT_TIMEOUT);

    // After a reset the next completion can be waited for again.
    cmd.Lock();
    cmd.Reset();
    cmd.Finish(false);
    cmd.Unlock();
    EXPECT_EQ(cmd.Wait(0), CMD_WAIT_FAILED);

    // A completion nobody took is forgotten by the next execution and by a re-queue, so a later
    // waiter is not woken with an old outcome.
    cmd.Lock();
    cmd.Finish(true);
    cmd.Reset();
    cmd.Unlock();
    EXPECT_EQ(cmd.Wait(0), CMD_WAIT_TIMEOUT);
    cmd.Lock();
    cmd.Finish(true);
    cmd.Unlock();
    cmd.Rearm();
    EXPECT_EQ(cmd.Wait(0), CMD_WAIT_TIMEOUT);
    EXPECT_FALSE(cmd.IsDone());
    // ... and a cancel of the re-queued command still wakes its waiter.
    cmd.CancelLocked();
    EXPECT_EQ(cmd.Wait(0), CMD_WAIT_FAILED);
}

// The clear without a subclass's reset: the outcome goes, and so does a completion nobody waited for.
TEST(CmdTest, ClearForgetsTheOutcome)
{
    LocalCmd cmd(ERR_PARAM_ERROR);
    EXPECT_EQ(cmd.Exec(), ERR_PARAM_ERROR);
    EXPECT_TRUE(cmd.IsFailed());
    EXPECT_TRUE(cmd.IsDone());
    cmd.Clear();
    EXPECT_EQ(cmd.GetErrCode(), 0);
    EXPECT_FALSE(cmd.IsFailed());
    EXPECT_FALSE(cmd.IsDone());
    EXPECT_EQ(cmd.Wait(0), CMD_WAIT_TIMEOUT) << "the old completion would wake a new waiter";
    cmd.Lock();
    cmd.Finish(true);
    cmd.Unlock();
    EXPECT_EQ(cmd.Wait(0), CMD_WAIT_OK);
}

// A command that has more to send while chunks_left is positive.
class ChunkedCmd : public CCmdLocal {
public:
    ChunkedCmd() : CCmdLocal(QStringLiteral("chunked")) {}
    uint16_t Run() override { return 0; }
    bool HasMore() override { return chunks_left > 0; }
    int chunks_left = 0;  // under the lock
};

TEST(CmdTest, ChunkWithMoreTellsTheSinkButHoldsTheWaiter)
{
    Recorder sink;
    ChunkedCmd cmd;
    cmd.SetItfCmdInfo(&sink);
    struct Row {
        int chunks_left;
        bool ok;
        bool more;
        int wait;
    } rows[] = {
        {2, true, true, CMD_WAIT_TIMEOUT},
        {1, true, true, CMD_WAIT_TIMEOUT},
        {0, true, false, CMD_WAIT_OK},      // the last chunk ends the command
        {3, false, false, CMD_WAIT_FAILED}, // a failure ends it whatever is left
    };
    for (const Row &r : rows) {
        cmd.Lock();
        cmd.Reset();
        cmd.chunks_left = r.chunks_left;
        cmd.Finish(r.ok);
        cmd.Unlock();
        EXPECT_EQ(cmd.IsMorePending(), r.more) << r.chunks_left << r.ok;
        EXPECT_EQ(cmd.Wait(0), r.wait) << r.chunks_left << r.ok;
    }
    EXPECT_EQ(sink.finished.size(), 4u);
}

TEST(CmdTest, WaitReportsTheOutcome)
{
    struct Row {
        const char *what;
        bool run;
        uint16_t result;
        int timeout_ms;
        int expect;
    } rows[] = {
        {"unfinished, no time", false, 0, 0, CMD_WAIT_TIMEOUT},
        {"unfinished, short wait", false, 0, 20, CMD_WAIT_TIMEOUT},
        {"succeeded, bounded", true, 0, 0, CMD_WAIT_OK},
        {"succeeded, unbounded", true, 0, -1, CMD_WAIT_OK},
        {"failed, bounded", true, 5, 0, CMD_WAIT_FAILED},
        // An unbounded wait must not turn a failure into success.
        {"failed, unbounded", true, 5, -1, CMD_WAIT_FAILED},
    };
    for (const Row &r : rows) {
        LocalCmd cmd(r.result);
        if (r.run) {
            EXPECT_EQ(cmd.Exec(), r.result) << r.what;
        }
        EXPECT_EQ(cmd.Wait(r.timeout_ms), r.expect) << r.what;
    }
}

TEST(CmdTest, LocalFailureBecomesErrorAndTellsTheSink)
{
    Recorder sink;
    LocalCmd bad(ERR_PARAM_ERROR);
    bad.SetItfCmdInfo(&sink);
    EXPECT_EQ(bad.Exec(), ERR_PARAM_ERROR);
    EXPECT_EQ(bad.GetErrCode(), ERR_PARAM_ERROR);
    EXPECT_TRUE(bad.IsFailed());
    // The command is treated as answered at once: the default reply handling keeps the error.
    EXPECT_EQ(bad.ProcResp(nullptr), ERR_PARAM_ERROR);
    ASSERT_EQ(sink.finished.size(), 1u);
    EXPECT_FALSE(sink.finished[0].ok);
    EXPECT_EQ(sink.finished[0].err, ERR_PARAM_ERROR);

    LocalCmd good;
    EXPECT_EQ(good.Exec(), 0);
    EXPECT_FALSE(good.IsFailed());
    EXPECT_EQ(good.ProcResp(nullptr), 0);
}

TEST(CmdTest, CancelSetsAbortedBeforeCompletion)
{
    LocalCmd bare;  // no sink
    bare.CancelLocked();
    EXPECT_TRUE(bare.IsFailed());
    EXPECT_EQ(bare.GetErrCode(), ERR_JOB_ABORTED);
    EXPECT_EQ(bare.Wait(0), CMD_WAIT_FAILED);

    Recorder sink;
    LocalCmd told;
    told.SetItfCmdInfo(&sink);
    told.CancelLocked();
    ASSERT_EQ(sink.finished.size(), 1u);
    EXPECT_FALSE(sink.finished[0].ok);
    EXPECT_EQ(sink.finished[0].err, ERR_JOB_ABORTED);
}

TEST(CmdTest, WaiterWokenByCancelReadsAborted)
{
    LocalCmd cmd;
    int waited = 99;
    uint16_t err = 0;
    std::thread waiter([&] {
        waited = cmd.Wait(-1);
        err = cmd.GetErrCode();
    });
    cmd.CancelLocked();
    waiter.join();
    EXPECT_EQ(waited, CMD_WAIT_FAILED);
    EXPECT_EQ(err, ERR_JOB_ABORTED);
}

using core_test::GatedLocalCmd;

TEST(CmdLocalTest, CancelledWhileItRunsStaysCancelled)
{
    // The console job's clear reaches a line that is still running: the end of its run must not
    // turn the cancel back into a success.
    Recorder sink;
    GatedLocalCmd cmd;
    cmd.SetItfCmdInfo(&sink);
    uint16_t r = 99;
    std::thread runner([&] { r = cmd.Exec(); });
    cmd.wait_running();
    cmd.CancelLocked();
    cmd.let_end();
    runner.join();

    EXPECT_EQ(r, ERR_JOB_ABORTED);
    EXPECT_TRUE(cmd.IsFailed());
    EXPECT_EQ(cmd.GetErrCode(), ERR_JOB_ABORTED);
    EXPECT_EQ(cmd.Wait(0), CMD_WAIT_FAILED);
    ASSERT_EQ(sink.finished.size(), 1u);  // one end, the cancel's
    EXPECT_FALSE(sink.finished[0].ok);
}

TEST(CmdLocalTest, IndexesComeFromOneCounter)
{
    EXPECT_EQ(g_first_key.idx, 1u);
    EXPECT_EQ(g_first_key.addr, nullptr);
    EXPECT_EQ(g_first_key.code, CMD_CODE_LOCAL);

    LocalCmd a, b;
    CmdKey ka = a.GetKeyLocked(), kb = b.GetKeyLocked();
    EXPECT_EQ(kb.idx, ka.idx + 1);
    EXPECT_EQ(ka.addr, nullptr);
    EXPECT_EQ(kb.code, CMD_CODE_LOCAL);
    EXPECT_FALSE(a.IsRemote());
    EXPECT_TRUE(a.GetTargetName().isEmpty());

    a.NewIdx();
    EXPECT_EQ(a.GetKeyLocked().idx, kb.idx + 1);
}

TEST(CmdLocalTest, CounterIsDistinctAcrossThreads)
{
    const int kThreads = 4, kEach = 200;
    std::vector<std::vector<uint32_t>> got(kThreads);
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                got[t].push_back(CCmdLocal::TakeIdx());
        });
    for (std::thread &t : ts)
        t.join();
    std::vector<uint32_t> all;
    for (auto &v : got)
        all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.back() - all.front(), uint32_t(kThreads * kEach - 1));
}

// Console command that writes its argument words back.
int cli_say(CliArgs *args, CString *out)
{
    for (u32 i = 0; i < cli_argc(args); ++i)
        cstring_appendf(out, "<%s>", cli_arg_str(args, i, ""));
    return 0;
}

void start_cli()
{
    static std::once_flag once;
    std::call_once(once, [] {
        cli_init();
        cli_cmd_add("say", cli_say, "writes its words back", nullptr);
    });
}

TEST(CmdLocalCliTest, EchoesTheLineThenTheOutput)
{
    start_cli();
    struct Row {
        const char *line;
        const char *echo;
        bool empty_output;
        const char *output_has;
    } rows[] = {
        {"   help", "VEXA > help\n", false, "say"},
        {"  say a  b", "VEXA > say a  b\n", false, "<a><b>"},
        {"    ", "VEXA > \n", true, nullptr},
        {"", "VEXA > \n", true, nullptr},
        // Only spaces are stripped; an unknown command is reported in the output, not as a failure.
        {" nosuchcmd x", "VEXA > nosuchcmd x\n", false, "No such command!"},
    };
    for (const Row &r : rows) {
        Recorder sink;
        CCmdLocalCli cmd(QString::fromUtf8(r.line));
        cmd.SetItfCmdInfo(&sink);
        EXPECT_EQ(cmd.GetLogName(), QStringLiteral("Undefined"));
        EXPECT_EQ(cmd.Exec(), 0) << r.line;
        EXPECT_EQ(cmd.Wait(0), CMD_WAIT_OK) << r.line;
        ASSERT_EQ(sink.infos.size(), 2u) << r.line;
        EXPECT_EQ(sink.infos[0], r.echo);
        if (r.empty_output) {
            EXPECT_EQ(sink.infos[1], "\n") << r.line;
        } else {
            EXPECT_NE(sink.infos[1].find(r.output_has), std::string::npos) << sink.infos[1];
            EXPECT_EQ(sink.infos[1].back(), '\n');
        }
    }
}

TEST(CmdLocalCliTest, RunsWithoutASink)
{
    start_cli();
    CCmdLocalCli cmd(QStringLiteral("help"));
    EXPECT_EQ(cmd.Exec(), 0);
    EXPECT_EQ(cmd.Wait(0), CMD_WAIT_OK);
}

}  // namespace
