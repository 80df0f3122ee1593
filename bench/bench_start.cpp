// What a press costs the operator at field scale: the array SIP start and the main window's switch
// of method over N simulated stations answering after a field round trip, with the main window's
// real poll (PollDevInfo every second) running as it runs inside the progress window's waits. Each
// press first asks every station's status and fetches what it holds; beside it, in the same run and
// over the same stations, its anchor: the same press without those asks (the starts or switches
// alone, through the same window and ahead of the poll as the press sends them). The switch pauses
// the poll as the main window does while it switches; the requests the poll queued before stay.
//
// Per row: the press's time, when the first and the last start (or switch) reached a station after
// the press, the requests each station received during the press, and the stations left out (not
// started though they answer). Goals: no answering station left out; the press within twice its
// anchor or one poll period over it, whichever is larger; a row with silent stations at most one
// poll time-out (5 s) over the same press of the same field without them (measured in the same run;
// its anchors are that field's too).
//
// Run: ./bench_start                       16, 64, 256 stations at 0, 10, 100, 250 ms, 2 silent of
//                                          64 at 10, 100 and 250 ms, and the ground-resistance
//                                          press over 64 stations holding values at 100 and 250 ms
//                                          (some fifteen minutes)
//      ./bench_start N delay_ms [silent]   one field
//      ./bench_start N delay_ms 0 held     one field of the ground-resistance press over held values
//      ./bench_start N delay_ms silent others K G
//                                          a press over the first K of N listed stations (silent of
//                                          them answering nothing), G of the others falling silent
//                                          as it begins; the full run has 8 of 64 at 100 and 250 ms,
//                                          plain, with one silent and with 2 falling silent. Beside
//                                          the press's figures: how long a station the press is not
//                                          sending to went without a poll during it (its own
//                                          answering stations, without any request), which the
//                                          main window's table shows as the station's age
//      ./bench_start comm [N...]           the ground-resistance and self-potential presses over 16, 64
//                                          and 256 stations (or those given) at 0, 10, 100 and 250 ms
//                                          (VEXA_BENCH_DELAYS="100 250" picks), every station running the
//                                          simulator's own run length (a 4 s grounding), beside their
//                                          starts alone: the press's time, the answering stations told
//                                          failed, those whose values never came, and when the last
//                                          value was in; beneath each row, when the starts reached the
//                                          stations and the requests each station received during the
//                                          press by code (where a press's time goes)
//      ./bench_start stop [N...]           the Stop at 64 and 256 stations (250 ms) after a SIP run
//                                          whose blocks the centre has not fetched, beside two anchors:
//                                          the stop alone, and the stop with the fetch of the same held
//                                          blocks through the same window, the poll off (the best the
//                                          window allows); its time, the stations whose blocks it left
//                                          unfetched or that it told failed, and how long a station
//                                          went without the main window's poll
// VEXA_BENCH_LOG=1 lets the centre's warnings through (a station cut, a request refused).
// Pin it (taskset -c 2,3) on a shared machine. Exits 1 when a station was left out or a press
// failed on a station that answers.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bench_counts.h"
#include "bench_smoke.h"
#include "tmp_guard.h"
#include "core/acq/acq_run.h"
#include "core/acq/geo_acq.h"
#include "core/cmd_catalog.h"
#include "core/cmds_sent.h"
#include "core/enter_mode.h"
#include "core/field_station.h"
#include "core/global_jobs.h"
#include "core/job.h"
#include "core/press.h"
#include "core/meas/geo_meas.h"
#include "core/meas/geo_meas_sip.h"
#include "core/meas/sip_run.h"
#include "core/poll_info.h"
#include "core/station/dev_mgr.h"
#include "core/wait_watch.h"
#include "foundation/clog.h"
#include "sim/sim_acq.h"
#include "sim/sim_survey.h"
#include "ui/ui_wait_window.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollPeriodMs = 1000;
constexpr double kSilentCostS = POLL_INFO_TIMEOUT_MS / 1e3;

struct Field {
    int n;
    int delay_ms;
    int silent;
    // The ground-resistance press over stations that each hold the values of the ground run the
    // press before started, its dialog closed before it ended: every press fetches them first (one
    // more request per station through the window while the poll runs).
    bool held = false;
    // A press over the first ticked of the n listed stations (0: all of them); gone of the others
    // fall silent as it begins.
    int ticked = 0;
    int gone = 0;
};

int Ticked(const Field &f)
{
    return f.ticked > 0 ? f.ticked : f.n;
}

struct Figures {
    double press_s = 0;
    double first_ms = -1, last_ms = -1;
    double requests = 0;  // per station
    int left_out = 0;
    bool ok = true;       // every answering station did its part
    // During the press: the longest time a listed station it was not sending to went without a
    // poll, and one of its own answering stations without any request; polls per such station.
    double out_gap_s = 0, own_gap_s = 0, out_polls = 0;
    // Per station of the press, the requests it received during the press by code.
    std::map<int, double> by_code;
};

std::vector<std::unique_ptr<core_test::FieldStation>> g_st;
CGeoMeasSip g_meas;
QTimer *g_poll = nullptr;

bool Stations(int n)
{
    while (int(g_st.size()) < n) {
        g_st.push_back(std::make_unique<core_test::FieldStation>());
        if (!g_st.back()->Found()) {
            std::fprintf(stderr, "station %s not found\n", g_st.back()->st.name.c_str());
            return false;
        }
    }
    return true;
}

void RunLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The field of n stations, listed and polled, each answering after delay_ms; the press's, the
// first ticked, the last silent of them not at all.
void Lay(const Field &f)
{
    std::vector<CDevPtr> devs;
    g_meas.ClearGeoAcqs();
    const int ticked = Ticked(f);
    for (int i = 0; i < f.n; ++i) {
        core_test::FieldStation &s = *g_st[size_t(i)];
        s.SetRoundTrip(f.delay_ms, i < ticked && i >= ticked - f.silent);
        s.dev->m_checked = i < ticked ? 1 : 0;
        devs.push_back(s.dev);
        if (i < ticked)
            g_meas.AddGeoAcq(s.acq);
    }
    CDevMgr::Instance()->SetDevList(devs);
}

// The longest stretch of [from, to] in which the station received no get info (no request at all,
// when any is set).
double Unpolled(core_test::FieldStation &s, Clock::time_point from, Clock::time_point to, bool any, int *polls)
{
    Clock::time_point last = from;
    double longest = 0;
    for (const auto &e : s.Every()) {
        if ((!any && e.first != CMD_CODE_GET_INFO) || e.second < from || e.second > to)
            continue;
        ++*polls;
        longest = std::max(longest, std::chrono::duration<double>(e.second - last).count());
        last = e.second;
    }
    return std::max(longest, std::chrono::duration<double>(to - last).count());
}

// Every station of the field idle in SIP again, quickly: the round trips off for it.
bool Reset(const Field &f)
{
    g_poll->stop();
    for (int i = 0; i < f.n; ++i)
        g_st[size_t(i)]->SetRoundTrip(0, false);
    g_job_get_info->ClearCmds();
    ClearGeoAcqJob();
    SipRunStop(g_meas, AcqRunOpts::Stop(20, 200));
    std::vector<CDevPtr> devs;
    for (int i = 0; i < f.n; ++i)
        devs.push_back(g_st[size_t(i)]->dev);
    const EnterModeChoice back = SwitchDevsToMode(devs, GEO_SIP, false, nullptr, g_job_get_info, false);
    // What the switch left queued (the boards' descriptions) ends before the next press.
    QElapsedTimer t;
    t.start();
    while (!g_job_get_info->IsFinished() && t.elapsed() < 30000)
        RunLoop(20);
    return int(back.enter.size()) == f.n;
}

// One press over the field while the poll runs; code is what it sends to every station.
Figures Measure(const Field &f, int code, bool pause_poll, const std::function<bool()> &press)
{
    Lay(f);
    g_poll->start();
    // The poll has been running for a while when the operator presses; a station gone silent has
    // been so for longer than a poll's time-out, as a listed station that stopped answering is when
    // the operator notices nothing and presses.
    RunLoop(kPollPeriodMs + 200 + (f.silent > 0 ? 2 * int(POLL_INFO_TIMEOUT_MS) : 0));
    std::vector<size_t> before;
    for (int i = 0; i < f.n; ++i) {
        g_st[size_t(i)]->Forget();
        before.push_back(g_st[size_t(i)]->requests.load());
    }
    const int ticked = Ticked(f);
    for (int i = f.n - f.gone; i < f.n; ++i)
        g_st[size_t(i)]->SetRoundTrip(f.delay_ms, true);
    if (pause_poll)
        g_poll->stop();
    Figures out;
    const Clock::time_point t0 = Clock::now();
    {
        CWaitStep step(QStringLiteral("press"));
        out.ok = press();
    }
    const Clock::time_point t1 = Clock::now();
    out.press_s = std::chrono::duration<double>(t1 - t0).count();
    g_poll->stop();
    int polls = 0, own = 0;
    for (int i = 0; i < f.n - f.gone; ++i) {
        const bool outside = i >= ticked;
        if (!outside && i >= ticked - f.silent)
            continue;
        const double gap = Unpolled(*g_st[size_t(i)], t0, t1, !outside, outside ? &polls : &own);
        (outside ? out.out_gap_s : out.own_gap_s) = std::max(outside ? out.out_gap_s : out.own_gap_s, gap);
    }
    out.out_polls = f.n - f.gone > ticked ? double(polls) / double(f.n - f.gone - ticked) : 0;
    size_t requests = 0;
    for (int i = 0; i < ticked; ++i) {
        core_test::FieldStation &s = *g_st[size_t(i)];
        requests += s.requests.load() - before[size_t(i)];
        for (const auto &e : s.Every()) {
            if (e.second >= t0 && e.second <= t1)
                out.by_code[e.first] += 1.0 / double(ticked);
        }
        const std::vector<Clock::time_point> got = s.Arrived(code);
        const bool silent = i >= ticked - f.silent;
        if (got.empty()) {
            out.left_out += silent ? 0 : 1;
            continue;
        }
        for (const Clock::time_point &t : got) {
            const double ms = std::chrono::duration<double, std::milli>(t - t0).count();
            out.first_ms = out.first_ms < 0 ? ms : std::min(out.first_ms, ms);
            out.last_ms = std::max(out.last_ms, ms);
        }
    }
    out.requests = double(requests) / double(ticked);
    return out;
}

bool Answering(const AcqRunReport &r, const Field &f)
{
    return int(r.acked.size()) == Ticked(f) - f.silent;
}

// The press's stations.
std::vector<CDevPtr> FieldDevs(const Field &f)
{
    std::vector<CDevPtr> devs;
    for (int i = 0; i < Ticked(f); ++i)
        devs.push_back(g_st[size_t(i)]->dev);
    return devs;
}

Figures SipPress(const Field &f, bool anchor)
{
    return Measure(f, CMD_CODE_SIP_START, false, [&f, anchor] {
        if (!anchor)
            return Answering(SipRunStart(g_meas, SipStartKind::Sip, SipRunOptsStart()), f);
        ClearGeoAcqJob();
        g_meas.PrepareStart();
        const AcqRunReport r = g_meas.RunActive([](CGeoAcq &acq, CCmdPtr *queued) { return acq.Start(false, queued); },
                                                ACQ_WANT_BUSY, SipRunOptsStart());
        g_meas.TakeStarted(r.acked, {}, r.Cut());
        return Answering(r, f);
    });
}

// Every station of the field holding the values of a ground run the measurement started and no
// longer polls, the round trips off for it.
bool Idle()
{
    QElapsedTimer t;
    t.start();
    while (g_meas.HasBusyDev() && t.elapsed() < 30000) {
        PollDevInfo(CDevMgr::Instance(), CCmdsSent::Instance(), g_job_get_info, nullptr);
        RunLoop(50);
    }
    return !g_meas.HasBusyDev();
}

bool Hold(const Field &f)
{
    g_poll->stop();
    if (!Idle())
        return false;
    for (int i = 0; i < f.n; ++i) {
        core_test::FieldStation &s = *g_st[size_t(i)];
        s.SetRoundTrip(0, false);
        AcqCommPrm prm = s.acq->GetCommPrm();
        prm.ch_sel_present = 1;
        for (int ch = 0; ch < GEO_ACQ_CH_NUM; ++ch)
            prm.ch_sel[ch] = 1;
        s.acq->SetCommPrm(prm);
        sim::StartScript run;
        run.tasks = {uint32_t(GEO_ACQ_TASK_GROUND_RES)};
        // The simulator's own run length, whatever a round of the window over the field takes.
        run.run_ms = sim::SurveyTiming{}.ground_res_ms;
        run.ends_with_res = true;
        run.res.ground_mask = 0x3F;
        run.res.ground.fill(100.0f + float(i));
        s.acq_sim.set_start_script(sim::kCodeStartGroundRes, run);
    }
    Lay(Field{f.n, 0, 0});
    const AcqRunReport r = SipRunStart(g_meas, SipStartKind::GroundRes, AcqRunOpts::Start(20, 200));
    SipRunClose(g_meas);
    return Idle() && int(r.acked.size()) == f.n;
}

Figures HeldPress(const Field &f, bool anchor)
{
    Figures out = Measure(f, CMD_CODE_ACQ_START_GROUND_RES, false, [&f, anchor] {
        if (!anchor)
            return Answering(SipRunStart(g_meas, SipStartKind::GroundRes, SipRunOptsStart()), f);
        ClearGeoAcqJob();
        const AcqRunReport r = g_meas.RunActive(
            [](CGeoAcq &acq, CCmdPtr *queued) { return acq.StartGroundRes(false, queued); }, ACQ_WANT_BUSY,
            SipRunOptsStart());
        g_meas.TakeCommStarted(ACQ_COMM_GROUND, r.acked, r.done, {}, r.Cut());
        return Answering(r, f);
    });
    SipRunClose(g_meas);
    return out;
}

Figures SwitchPress(const Field &f, bool anchor)
{
    return Measure(f, CMD_CODE_SWITCH_BOARD, true, [&f, anchor] {
        const std::vector<CDevPtr> checked = FieldDevs(f);
        if (!anchor) {
            const EnterModeChoice c = SwitchDevsToMode(checked, GEO_MT, false, nullptr, g_job_get_info, true);
            return int(c.enter.size()) == Ticked(f) - f.silent;
        }
        // SwitchDevsToMode's steps without what it fetches first.
        CDevSwitchMarks marks;
        EnterModeChoice c = ChooseEnterModeDevs(checked, GEO_MT, &marks);
        std::vector<CCmdPtr> sw;
        {
            const CPress press;
            sw = SendSwitchBoard(c.to_switch, GEO_MT, false, g_job_get_info);
        }
        job_wait_cmds(g_job_get_info, sw);
        std::vector<CDevPtr> failed;
        std::vector<uint16_t> codes;
        PollDevsUntilIdle(1, c.to_switch, GEO_MEAS_IDLE_POLL_MS, GEO_MEAS_IDLE_POLL_NUM, &failed, &codes);
        SendGetDeviceIni(c.enter, GEO_MT, g_job_get_info);
        PollDevsUntilIdle(1, c.enter, GEO_MEAS_IDLE_POLL_MS, GEO_MEAS_IDLE_POLL_NUM, &failed, &codes);
        return failed.empty();
    });
}

// ---- the ground-resistance and self-potential presses, and the Stop after a run with held blocks

// Every station of the field runs the kind for the simulator's own run length (a 4 s grounding),
// then idle with values of its own on six channels.
void ScriptComm(const Field &f, AcqCommKind kind)
{
    const sim::SurveyTiming timing;
    for (int i = 0; i < f.n; ++i) {
        core_test::FieldStation &s = *g_st[size_t(i)];
        AcqCommPrm prm = s.acq->GetCommPrm();
        prm.ch_sel_present = 1;
        for (int ch = 0; ch < GEO_ACQ_CH_NUM; ++ch)
            prm.ch_sel[ch] = 1;
        s.acq->SetCommPrm(prm);
        sim::StartScript run;
        run.ends_with_res = true;
        if (kind == ACQ_COMM_GROUND) {
            run.tasks = {uint32_t(GEO_ACQ_TASK_GROUND_RES)};
            run.run_ms = timing.ground_res_ms;
            run.res.ground_mask = 0x3F;
            run.res.ground.fill(200.0f + float(i));
            s.acq_sim.set_start_script(sim::kCodeStartGroundRes, run);
        } else {
            run.tasks = {uint32_t(GEO_ACQ_TASK_SELF_POTENTIAL)};
            run.run_ms = timing.self_potential_ms;
            run.res.volt_mask = 0x3F;
            run.res.ac.fill(200.0f + float(i));
            run.res.dc.fill(-200.0f - float(i));
            s.acq_sim.set_start_script(sim::kCodeStartSelfPotential, run);
        }
    }
}

// The stations of the press whose page does not show their run's values.
int ValuesMissing(const Field &f, AcqCommKind kind)
{
    int missing = 0;
    for (int i = 0; i < Ticked(f) - f.silent; ++i) {
        const AcqCommRes res = g_meas.CommResOf(*g_st[size_t(i)]->acq);
        const float want = 200.0f + float(i);
        bool ok = (res.words[kind == ACQ_COMM_GROUND ? ACQ_RES_GROUND_MASK : ACQ_RES_VOLT_MASK] & 0x3F) == 0x3F;
        for (int ch = 0; ok && ch < 6; ++ch)
            ok = res.Float((kind == ACQ_COMM_GROUND ? ACQ_RES_GROUND : ACQ_RES_AC) + ch) == want;
        missing += ok ? 0 : 1;
    }
    return missing;
}

struct CommFigures {
    Figures press;
    int told_failed = 0;  // answering stations the press told as failed
    int missing = 0;      // answering stations whose values never came
    double values_s = -1; // from the press to the last value in
};

// The kind's press (anchor: its starts alone, polled until each station turned the same way), then
// the main window's poll and the dialog's result poll until every value is in.
CommFigures CommPress(const Field &f, AcqCommKind kind, bool anchor)
{
    ScriptComm(f, kind);
    CommFigures out;
    AcqRunReport report;
    const Clock::time_point t0 = Clock::now();
    const int code = kind == ACQ_COMM_GROUND ? CMD_CODE_ACQ_START_GROUND_RES : CMD_CODE_ACQ_START_SELF_POTENTIAL;
    out.press = Measure(f, code, false, [&] {
        const SipStartKind start = kind == ACQ_COMM_GROUND ? SipStartKind::GroundRes : SipStartKind::SelfPotential;
        if (!anchor) {
            report = SipRunStart(g_meas, start, SipRunOptsStart());
        } else {
            ClearGeoAcqJob();
            if (kind == ACQ_COMM_VOLT)
                g_meas.PrepareSelfPotential(0);
            AcqRunOpts opts = SipRunOptsStart();
            opts.ran = [kind](const CDev &dev) {
                for (const auto &st : g_st) {
                    if (st->dev.get() == &dev)
                        return st->acq->CommRunEnded(kind);
                }
                return false;
            };
            report = g_meas.RunActive(
                [kind](CGeoAcq &acq, CCmdPtr *queued) {
                    return kind == ACQ_COMM_GROUND ? acq.StartGroundRes(false, queued)
                                                   : acq.StartSelfPotential(false, queued);
                },
                ACQ_WANT_BUSY, opts);
            g_meas.TakeCommStarted(kind, report.acked, report.done, {}, report.Cut());
            g_meas.SetRetPollAll(true);
        }
        return Answering(report, f);
    });
    for (const AcqDevFail &fail : report.fails) {
        for (int i = 0; i < Ticked(f) - f.silent; ++i)
            out.told_failed += fail.dev == g_st[size_t(i)]->dev ? 1 : 0;
    }
    QElapsedTimer t;
    t.start();
    while ((out.missing = ValuesMissing(f, kind)) > 0 && t.elapsed() < 180000) {
        PollDevInfo(CDevMgr::Instance(), CCmdsSent::Instance(), g_job_get_info, nullptr);
        g_meas.PollResults(false);
        RunLoop(kPollPeriodMs);
    }
    // From the press on: Measure lets the poll run a while first.
    if (out.missing == 0)
        out.values_s = std::chrono::duration<double>(Clock::now() - t0).count() - (kPollPeriodMs + 200) / 1e3;
    SipRunClose(g_meas);
    // Every station idle again before the next press.
    Idle();
    return out;
}

double Goal(const Figures &anchor);

void CommHeader()
{
    std::printf("%-6s %4s %5s | %8s %6s %6s %8s | %8s %6s %6s %8s | %6s %s\n", "press", "N", "rtt", "anch_s", "failed",
                "miss", "values_s", "press_s", "failed", "miss", "values_s", "ratio", "goal");
    std::fflush(stdout);
}

bool CommRow(const char *what, const Field &f, const CommFigures &a, const CommFigures &p)
{
    const double goal = Goal(a.press);
    std::printf("%-6s %4d %5d | %8.2f %6d %6d %8.2f | %8.2f %6d %6d %8.2f | %6.2f %s %.2f s\n", what, f.n, f.delay_ms,
                a.press.press_s, a.told_failed, a.missing, a.values_s, p.press.press_s, p.told_failed, p.missing,
                p.values_s, a.press.press_s > 0 ? p.press.press_s / a.press.press_s : 0,
                p.press.press_s <= goal ? "within" : "OVER", goal);
    // Where the time goes: when the starts reached the stations, and what each station was asked.
    for (const CommFigures *c : {&a, &p}) {
        std::string asks;
        for (const auto &e : c->press.by_code)
            asks += " " + std::to_string(e.first) + ":" + std::to_string(e.second).substr(0, 4);
        std::printf("%-6s %4d %5d | %s: starts reached the stations %.0f..%.0f ms; requests per station by code%s\n",
                    "", f.n, f.delay_ms, c == &a ? "anchor" : "press ", c->press.first_ms, c->press.last_ms,
                    asks.c_str());
    }
    std::fflush(stdout);
    return p.told_failed == 0 && p.missing == 0;
}

// A SIP run over the field whose blocks the centre has not fetched (no result poll while the
// stations measured), then the Stop, which fetches them: its time, the blocks it fetched, and how
// long a station went without the main window's poll meanwhile.
struct StopFigures {
    // The stop alone (the stops and the polls until idle, nothing fetched), and the stop with the
    // fetch of the same held blocks through the same window, the main window's poll off: the best
    // the window allows a Stop that must fetch every block.
    double stop_s = 0, anchor_s = 0, anchor_fetch_s = 0;
    int blocks_missing = 0;
    int told_failed = 0;  // stations the stop told as failed (every station answers here)
    double unpolled_s = 0;
    // Per station during the Stop: the block fetches (get spectra) and the main window's polls it
    // received, and all its requests.
    double fetches = 0, polls = 0, requests = 0;
};

StopFigures StopAfterHeld(const Field &f)
{
    StopFigures out;
    for (int pass = 0; pass < 3; ++pass) {
        const bool anchor = pass == 0;
        const bool anchor_fetch = pass == 1;
        Lay(f);
        for (int i = 0; i < f.n; ++i) {
            sim::SurveyTiming timing;
            timing.block_ms = 1000;
            sim::survey_sip(g_st[size_t(i)]->acq_sim, timing);
        }
        g_poll->start();
        const AcqRunReport r = SipRunStart(g_meas, SipStartKind::Sip, SipRunOptsStart());
        if (int(r.acked.size()) != f.n) {
            std::map<std::string, int> why;
            for (const AcqDevFail &fail : r.fails)
                ++why[CAcqRun::ReasonText(fail).toStdString() + " (" + std::to_string(fail.code) + ")"];
            std::printf("stop   %4d %5d | the SIP start before it: %zu of %d acknowledged\n", f.n, f.delay_ms,
                        r.acked.size(), f.n);
            for (const auto &w : why)
                std::printf("stop   %4d %5d |   %d stations: %s\n", f.n, f.delay_ms, w.second, w.first.c_str());
            std::fflush(stdout);
            out.blocks_missing = -1;
            return out;
        }
        // The dialog's result poll never runs here: every block made meanwhile waits for the Stop.
        // The stations stay marked for the poll, as the start leaves them: a station not marked
        // is one whose blocks the Stop is not to fetch, and a row over such stations would fetch
        // nothing and find nothing missing.
        RunLoop(3500);
        for (int i = 0; i < f.n; ++i)
            g_st[size_t(i)]->Forget();
        if (anchor_fetch)
            g_poll->stop();
        const Clock::time_point t0 = Clock::now();
        if (anchor_fetch) {
            CWaitStep step(QStringLiteral("stop"));
            ClearGeoAcqJob();
            const CPress press;
            g_meas.RunActive([](CGeoAcq &acq, CCmdPtr *queued) { return acq.Stop(false, queued); }, ACQ_WANT_IDLE,
                             SipRunOptsStop());
            g_meas.FetchAfterStop();
        } else if (anchor) {
            CWaitStep step(QStringLiteral("stop"));
            ClearGeoAcqJob();
            g_meas.RunActive([](CGeoAcq &acq, CCmdPtr *queued) { return acq.Stop(false, queued); }, ACQ_WANT_IDLE,
                             SipRunOptsStop());
        } else {
            CWaitStep step(QStringLiteral("stop"));
            const AcqRunReport stopped = SipRunStop(g_meas, SipRunOptsStop());
            out.told_failed = int(stopped.fails.size());
        }
        const Clock::time_point t1 = Clock::now();
        (anchor ? out.anchor_s : anchor_fetch ? out.anchor_fetch_s : out.stop_s) =
            std::chrono::duration<double>(t1 - t0).count();
        g_poll->stop();
        if (!anchor && !anchor_fetch) {
            for (int i = 0; i < f.n; ++i) {
                int polls = 0;
                out.unpolled_s = std::max(out.unpolled_s, Unpolled(*g_st[size_t(i)], t0, t1, false, &polls));
                for (const auto &e : g_st[size_t(i)]->Every()) {
                    if (e.second < t0 || e.second > t1)
                        continue;
                    out.requests += 1.0 / f.n;
                    out.fetches += e.first == CMD_CODE_ACQ_GET_SPECT ? 1.0 / f.n : 0;
                    out.polls += e.first == CMD_CODE_GET_INFO ? 1.0 / f.n : 0;
                }
                // What the station reported holding against what the centre has: the stop turns the
                // result poll off, after which NeedGetSpect answers no whatever is missing.
                if (g_st[size_t(i)]->acq->HasMissingSpect())
                    ++out.blocks_missing;
            }
        }
        // The blocks left for the next pass: fetched now, quickly.
        for (int i = 0; i < f.n; ++i)
            g_st[size_t(i)]->SetRoundTrip(0, false);
        SipRunStop(g_meas, AcqRunOpts::Stop(20, 200));
        SipRunClose(g_meas);
    }
    return out;
}

void Header()
{
    std::printf("%-6s %4s %5s %3s | %8s %8s %8s %7s %4s | %8s %8s %8s %7s %4s | %6s %s\n", "press", "N", "rtt",
                "sil", "anch_s", "first", "last", "req/st", "out", "press_s", "first", "last", "req/st", "out",
                "ratio", "goal");
    std::fflush(stdout);
}

// Prints the row; false when a station was left out or a press failed where it should not have.
bool Row(const char *what, const Field &f, const Figures &anchor, const Figures &press, double goal_s)
{
    const double ratio = anchor.press_s > 0 ? press.press_s / anchor.press_s : 0;
    std::printf("%-6s %4d %5d %3d | %8.2f %8.0f %8.0f %7.2f %4d | %8.2f %8.0f %8.0f %7.2f %4d | %6.2f %s %.2f s\n",
                what, f.n, f.delay_ms, f.silent, anchor.press_s, anchor.first_ms, anchor.last_ms, anchor.requests,
                anchor.left_out, press.press_s, press.first_ms, press.last_ms, press.requests, press.left_out, ratio,
                press.press_s <= goal_s ? "within" : "OVER", goal_s);
    std::fflush(stdout);
    return press.ok && press.left_out == 0 && (f.silent > 0 || (anchor.ok && anchor.left_out == 0));
}

double Goal(const Figures &anchor)
{
    return std::max(2.0 * anchor.press_s, anchor.press_s + kPollPeriodMs / 1e3);
}

}  // namespace

int main(int argc, char **argv)
{
    bench_counts::QtRuntimeDir runtime;
    bench_counts::WorkFolder work;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    clog_set_level(std::getenv("VEXA_BENCH_LOG") ? CLOG_LV_WARN : CLOG_LV_ERR + 1);
    QApplication app(argc, argv);
    core_test::start_library();
    CCmdsSent::Instance();
    CreateGlobalJobs();
    core_test::live_ports();
    // As the program runs: every wait of the GUI thread watched by the progress window, which the
    // operator never cancels here, and the main window's poll in its timer.
    UiWaitWindowInstall();
    UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
    QTimer poll;
    poll.setInterval(kPollPeriodMs);
    QObject::connect(&poll, &QTimer::timeout,
                     [] { PollDevInfo(CDevMgr::Instance(), CCmdsSent::Instance(), g_job_get_info, nullptr); });
    g_poll = &poll;

    // The ground-resistance and self-potential rows and the Stop: ./bench_start comm [N...] or
    // ./bench_start stop [N...], each over 0, 10, 100 and 250 ms (VEXA_BENCH_DELAYS="100 250" narrows).
    if (argc >= 2 && (std::string(argv[1]) == "comm" || std::string(argv[1]) == "stop")) {
        const bool stop = std::string(argv[1]) == "stop";
        std::vector<int> ns;
        for (int a = 2; a < argc; ++a)
            ns.push_back(std::atoi(argv[a]));
        if (ns.empty())
            ns = stop ? std::vector<int>{64, 256} : std::vector<int>{16, 64, 256};
        std::vector<int> delays = {0, 10, 100, 250};
        if (const char *env = std::getenv("VEXA_BENCH_DELAYS")) {
            delays.clear();
            for (const char *p = env; *p;) {
                char *end = nullptr;
                const long d = std::strtol(p, &end, 10);
                if (end == p)
                    break;
                delays.push_back(int(d));
                p = end;
            }
        }
        if (stop && !qEnvironmentVariableIsSet("VEXA_BENCH_DELAYS"))
            delays = {250};
        int rc = 0;
        if (!stop)
            CommHeader();
        for (int n : ns) {
            if (!Stations(n)) {
                rc = 1;
                break;
            }
            for (int d : delays) {
                const Field f{n, d, 0};
                if (stop) {
                    const StopFigures s = StopAfterHeld(f);
                    std::printf("stop   %4d %5d | anchors: the stop alone %.2f s, the stop and the fetch of the held "
                                "blocks without the poll %.2f s; stop %.2f s (%.2f of the fetch anchor), blocks not "
                                "fetched on %d stations, %d stations told failed, a station at most %.2f s without "
                                "the main window's poll; per station during the stop %.2f block fetches, %.2f status "
                                "asks, %.2f requests\n",
                                n, d, s.anchor_s, s.anchor_fetch_s, s.stop_s,
                                s.anchor_fetch_s > 0 ? s.stop_s / s.anchor_fetch_s : 0, s.blocks_missing,
                                s.told_failed, s.unpolled_s, s.fetches, s.polls, s.requests);
                    std::fflush(stdout);
                    rc |= s.blocks_missing != 0 || s.told_failed != 0;
                    continue;
                }
                for (AcqCommKind kind : {ACQ_COMM_GROUND, ACQ_COMM_VOLT}) {
                    const CommFigures a = CommPress(f, kind, true);
                    const CommFigures p = CommPress(f, kind, false);
                    if (!CommRow(kind == ACQ_COMM_GROUND ? "ground" : "selfp", f, a, p))
                        rc = 1;
                }
            }
        }
        if (rc != 0)
            std::printf("FAILED: a station that measured was told failed, or its values or blocks never came\n");
        std::fflush(nullptr);
        runtime.Remove();
        work.Remove();
    work.Remove();
        tmp_guard_remove_own();
        std::_Exit(rc);
    }

    std::vector<Field> fields;
    if (argc >= 3) {
        Field f{std::atoi(argv[1]), std::atoi(argv[2]), argc > 3 ? std::atoi(argv[3]) : 0,
                argc > 4 && std::string(argv[4]) == "held"};
        if (argc > 5 && std::string(argv[4]) == "others") {
            f.ticked = std::atoi(argv[5]);
            f.gone = argc > 6 ? std::atoi(argv[6]) : 0;
        }
        fields.push_back(f);
    } else if (bench_smoke::On()) {
        fields = {{8, 10, 0}, {8, 10, 1}, {8, 10, 0, true}, {8, 10, 0, false, 4, 1}};
    } else {
        for (int n : {16, 64, 256})
            for (int d : {0, 10, 100, 250}) {
                fields.push_back({n, d, 0});
                if (n == 64 && d > 0)
                    fields.push_back({n, d, 2});
            }
        for (int d : {100, 250})
            fields.push_back({64, d, 0, true});
        for (int d : {100, 250}) {
            fields.push_back({64, d, 0, false, 8, 0});
            fields.push_back({64, d, 1, false, 8, 0});
            fields.push_back({64, d, 0, false, 8, 2});
        }
    }
    int rc = 0;
    Header();
    // The anchors and the presses of the fields without silent stations, for the rows with them.
    struct Clear {
        Figures sip_anchor, sw_anchor, sip, sw;
        bool pressed = false;
    };
    std::map<std::tuple<int, int, int>, Clear> clear;
    for (const Field &f : fields) {
        if (f.n <= 0 || f.ticked < 0 || f.ticked > f.n || f.silent >= Ticked(f) || f.gone < 0 ||
            f.gone > f.n - Ticked(f) || !Stations(f.n)) {
            rc = 1;
            break;
        }
        if (f.held) {
            // The press before each left the values this one fetches first; the anchor's fetches
            // nothing.
            const Figures anchor = Hold(f) ? HeldPress(f, true) : Figures{};
            const Figures press = Hold(f) ? HeldPress(f, false) : Figures{};
            if (!Row("ground", f, anchor, press, Goal(anchor)) || anchor.press_s <= 0 || press.press_s <= 0)
                rc = 1;
            continue;
        }
        const Field open{f.n, f.delay_ms, 0, false, f.ticked, 0};
        // A silent station would hold the anchor's own start for the start's whole time-out: the
        // anchors of a row with silent stations (the press's own, or others falling silent) are
        // those of the same field without them.
        const bool faulty = f.silent > 0 || f.gone > 0;
        Clear &c = clear[{f.n, f.delay_ms, f.ticked}];
        if (!faulty || c.sip_anchor.press_s <= 0) {
            c.sip_anchor = SipPress(open, true);
            if (!Reset(open))
                rc = 1;
            c.sw_anchor = SwitchPress(open, true);
            if (!Reset(open))
                rc = 1;
        }
        // What the silent stations cost is what the press costs over the same press without them.
        if (faulty && !c.pressed) {
            c.sip = SipPress(open, false);
            if (!Reset(open))
                rc = 1;
            c.sw = SwitchPress(open, false);
            if (!Reset(open))
                rc = 1;
            c.pressed = true;
        }
        const Figures sip = SipPress(f, false);
        if (!Reset(f))
            rc = 1;
        const Figures sw = SwitchPress(f, false);
        if (!Reset(f))
            rc = 1;
        if (!faulty) {
            c.sip = sip;
            c.sw = sw;
            c.pressed = true;
        }
        const double sip_goal = f.silent ? c.sip.press_s + kSilentCostS : Goal(c.sip_anchor);
        const double sw_goal = f.silent ? c.sw.press_s + kSilentCostS : Goal(c.sw_anchor);
        if (!Row("sip", f, c.sip_anchor, sip, sip_goal))
            rc = 1;
        if (!Row("switch", f, c.sw_anchor, sw, sw_goal))
            rc = 1;
        if (faulty) {
            std::printf("%-6s %4d %5d %3d | the same presses without the silent stations: sip %.2f s, switch %.2f s\n",
                        "", f.n, f.delay_ms, 0, c.sip.press_s, c.sw.press_s);
            std::fflush(stdout);
        }
        if (Ticked(f) < f.n) {
            std::printf("%-6s %4d %5d %3d | over %d of them, %d others falling silent: the others unpolled at "
                        "most sip %.2f s, switch %.2f s (polls each %.1f, %.1f); its own without a request at "
                        "most sip %.2f s, switch %.2f s\n",
                        "", f.n, f.delay_ms, f.silent, Ticked(f), f.gone, sip.out_gap_s, sw.out_gap_s, sip.out_polls,
                        sw.out_polls, sip.own_gap_s, sw.own_gap_s);
            std::fflush(stdout);
        }
    }
    if (rc != 0)
        std::printf("FAILED: a station was left out, or a press failed where every station answers\n");
    std::fflush(nullptr);
    runtime.Remove();
    work.Remove();
    // The stations' and jobs' threads run on: leave without static destructors.
    tmp_guard_remove_own();
    std::_Exit(rc);
}
