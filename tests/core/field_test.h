// A field of many simulated stations at field round trips with the main window's poll running, as
// it runs inside the progress window's waits: the fixture of the tests of a press over such a field
// (a start, a switch of method, a cancel). Header-only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/acq/acq_run.h"
#include "core/acq/geo_acq_sip.h"
#include "core/cmd.h"
#include "core/cmds_sent.h"
#include "core/field_station.h"
#include "core/global_jobs.h"
#include "core/meas/geo_meas.h"
#include "core/meas/geo_meas_sip.h"
#include "core/poll_info.h"
#include "core/station/dev_mgr.h"
#include "core/wait_watch.h"
#include "platform/plat_clock.h"
#include "test_util.h"

namespace core_test {

constexpr int kFieldStations = 64;

// Every request the global jobs ended while it is installed, with the moment the centre last wrote
// its frame: what a press sent after the operator's Cancel, on the centre's own clock, however late
// a loaded station reads it. Installed on every global job as their sink; a command let go of by a
// press may end after its test, so an instance lives as long as the program.
struct Writes : CItfCmdInfo {
    void Install(bool on)
    {
        for (CJob *job : g_vt_jobs)
            job->SetItfCmdInfo(on ? this : nullptr);
    }
    // With the command's lock held: reads only what the command fixed or holds in atomics.
    void OnCmdFinished(CCmd *cmd, bool) override
    {
        const uint64_t at = cmd->WrittenMs();
        if (at == 0)
            return;
        std::lock_guard<std::mutex> hold(mu);
        const std::string station = cmd->GetTargetName().toStdString();
        written.push_back({cmd->GetCode(), station, cmd->GetLogName().toStdString() + " to " + station, at});
    }
    // The requests (of that code; any: -1) a press wrote too late, as "request to station, ms after
    // the Cancel" lines: any written after the press ended (ended_ms), and any written after the
    // operator's Cancel (cancelled_ms) but of a step other than the one under way (step_codes). The
    // press withdraws that step's requests still queued once the watch's tick has returned, and a
    // busy machine may run a send of one before: that much of a step under way is no fault. All
    // times plat_mono_ms.
    std::vector<std::string> Late(uint64_t cancelled_ms, uint64_t ended_ms, const std::set<int> &step_codes,
                                  int code = -1)
    {
        std::lock_guard<std::mutex> hold(mu);
        std::vector<std::string> out;
        for (const Written &w : written) {
            if (code >= 0 && w.code != code)
                continue;
            if (w.at > ended_ms || (w.at > cancelled_ms && !step_codes.count(w.code)))
                out.push_back(w.what + ", " + std::to_string(w.at - cancelled_ms) + " ms after the Cancel" +
                              (w.at > ended_ms ? ", after the press ended" : ""));
        }
        return out;
    }
    // Whether a request of that code was written to the station.
    bool Sent(int code, const std::string &station)
    {
        std::lock_guard<std::mutex> hold(mu);
        for (const Written &w : written) {
            if (w.code == code && w.station == station)
                return true;
        }
        return false;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(mu);
        written.clear();
    }
    struct Written {
        int code;
        std::string station;
        std::string what;
        uint64_t at;
    };
    std::mutex mu;
    std::vector<Written> written;
};

// Short until-turned polls: the simulated stations turn at once.
inline AcqRunOpts QuickStart() { return AcqRunOpts::Start(20, 200); }
inline AcqRunOpts QuickStop() { return AcqRunOpts::Stop(20, 200); }

// The main window's 1 s poll of every listed station, as it runs inside the progress window's
// waits, and an operator who presses Cancel once the press has lasted cancel_ms.
struct PollWatch : CWaitWatch {
    explicit PollWatch(int64_t cancel_ms = -1) : cancel_ms(cancel_ms) { old = wait_watch_set(this); }
    ~PollWatch() override { wait_watch_set(old); }
    bool OnWaitTick(const WaitWhat &, uint64_t elapsed_ms) override
    {
        const uint64_t now = plat_mono_ms();
        if (now - last_poll_ms >= 1000) {
            Poll();
            last_poll_ms = now;
        }
        if (cancel_ms < 0 || elapsed_ms < uint64_t(cancel_ms))
            return false;
        if (!cancelled) {
            cancelled = true;
            cancelled_at = std::chrono::steady_clock::now();
            cancelled_ms = plat_mono_ms();
        }
        return true;
    }
    void OnWaitEnd() override {}
    static void Poll()
    {
        PollDevInfo(CDevMgr::Instance(), CCmdsSent::Instance(), g_job_get_info, nullptr);
    }
    const int64_t cancel_ms;
    CWaitWatch *old = nullptr;
    uint64_t last_poll_ms = 0;
    bool cancelled = false;
    std::chrono::steady_clock::time_point cancelled_at;
    uint64_t cancelled_ms = 0;  // plat_mono_ms, the clock of CCmd::WrittenMs
};

class FieldTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        for (int i = 0; i < kFieldStations; ++i)
            s_st.push_back(new FieldStation);
        std::vector<CDevPtr> devs;
        for (FieldStation *s : s_st) {
            s_found = s->Found();
            if (!s_found)
                return;
            devs.push_back(s->dev);
            s_meas.AddGeoAcq(s->acq);
        }
        CDevMgr::Instance()->SetDevList(devs);
    }
    static void TearDownTestSuite()
    {
        s_meas.ClearGeoAcqs();
        CDevMgr::Instance()->SetDevList({});
        for (FieldStation *s : s_st) {
            if (s->dev) {
                for (int m = 0; m < GEO_METHOD_NUM; ++m)
                    if (const CGeoAcqPtr a = s->dev->GetGeoAcq(m))
                        a->ClearDevCmds();
            }
            delete s;
        }
        s_st.clear();
    }
    void SetUp() override { ASSERT_TRUE(s_found); }
    void TearDown() override
    {
        for (FieldStation *s : s_st)
            s->SetRoundTrip(0, false);
        g_job_get_info->ClearCmds();
        ClearGeoAcqJob();
        EXPECT_TRUE(test_util::eventually([] { return CCmdsSent::Instance()->GetSentCnt() == 0; }));
    }

    // The first n stations ticked, the last silent of them silent, every station's replies after
    // delay_ms; the others stay listed and polled.
    static void Field(int n, int delay_ms, int silent)
    {
        for (int i = 0; i < kFieldStations; ++i) {
            FieldStation &s = *s_st[size_t(i)];
            s.dev->m_checked = i < n ? 1 : 0;
            s.SetRoundTrip(delay_ms, i < n && i >= n - silent);
            s.Forget();
        }
    }
    static FieldStation &St(int i) { return *s_st[size_t(i)]; }

    static inline std::vector<FieldStation *> s_st;
    static inline bool s_found = false;
    static inline CGeoMeasSip s_meas;
};

struct FieldRow {
    int n;
    int delay_ms;
    int silent;
};

inline std::string FieldLabel(const FieldRow &r)
{
    return std::to_string(r.n) + " stations at " + std::to_string(r.delay_ms) + " ms, " + std::to_string(r.silent) +
           " silent";
}

}  // namespace core_test
