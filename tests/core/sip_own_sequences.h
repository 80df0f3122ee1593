// The model the array SIP survey's and the single-station measurement's ownership tests share: three
// simulated SIP stations, the two measurements over them as the dialogs drive them (starts, stops,
// common runs, restarts of the centre, "Get results", the page set up), and after every step a check
// of each measurement's rows, layout, common results, SRS and parameter file against what its own
// runs were seen to produce. Header-only, one program's test file includes it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QCoreApplication>

#include "core/acq/acq_run.h"
#include "core/acq/attribution.h"
#include "core/acq/geo_acq_kel.h"
#include "core/acq/geo_acq_sip.h"
#include "core/cmd_catalog.h"
#include "core/meas/geo_meas_csamt.h"
#include "core/meas/geo_meas_sip.h"
#include "core/meas/sip_run.h"
#include "core/meas/start_record.h"
#include "core/station/dev.h"
#include "core/wait_watch.h"
#include "foundation/ex_file.h"
#include "processing/format_srs.h"
#include "processing/pub_define.h"
#include "sip_station.h"
#include "test_util.h"


namespace sip_seq {


constexpr int kStations = 3;
constexpr int kShared = 2;  // the station the single-station measurement takes
constexpr int kElectric = 2;  // electric channels of every record (0 and 1)
constexpr double kRhoTolerance = 0.03;

enum Kind { Ground, Volt, KindNum };
enum Who { Array, Dax, WhoNum };
const char *const kWhoNames[WhoNum] = {"array", "DAX"};

// The steps a sequence draws from. Each names what the operator does and how the station answers.
// Params: the stations' parameters read again (as entering a method reads those it does not know),
// at any moment. Page: the operator sets the page up for the next run (another current, point, A,
// names and electrode list) and starts nothing; the page is put back before the next step.
// Self-check: the self-check tool's start on the shared station, outside both SIP dialogs. Enter: the
// stations of the survey left out of its last entry are ticked and it is entered again over all of
// them, in any order, then resumed or "Get results" pressed. Rerun: the survey runs without GPS time
// under the page's file name, runs again so (the stations' records of both runs one) with one
// station refusing, unticked or out of reach, running on or stopped, and the centre is restarted.
enum StepKind {
    IpStep,
    CommStep,
    RestartStep,
    GetResultsStep,
    ParamsStep,
    PageStep,
    SelfCheckStep,
    EnterStep,
    RerunStep,
    StepKindNum
};
// Unanswered: the station takes the start, its answer comes late and the operator cancels the
// wait. Left out: one station of the list is not ticked for the start. Runs on: taken, and the
// dialog closed while the stations acquire on. Refused late: the stations refuse the start, the
// refusal coming after the operator cancelled the wait; they go on with what they ran. Ends closed:
// taken, the dialog closed (nothing polls) and the run ends by itself, its last blocks unfetched.
// Refused on one, running on: one station refuses (it holds the run before), the others take it and
// the dialog is closed while they acquire on. Cancelled while asked: the stations are slow to tell
// their status and the operator cancels the press before every station was asked: nothing is sent
// (the stations would take a start that came), and the run before stays whole. Unanswered, polled:
// as unanswered, and the dialog's polls fetch blocks of the run the stations took unseen (numbered
// from the first again) before anything reads their parameters.
enum IpHow {
    IpFull,
    IpStopEarly,
    IpRefuseAll,
    IpRefuseOne,
    IpUnanswered,
    IpLeaveOut,
    IpRunsOn,
    IpRefusedLate,
    IpEndsClosed,
    IpRefuseOneRunsOn,
    IpCancelledAsking,
    IpUnansweredPolled,
    IpHowNum
};
// Stop refused: the station refuses the stop and its run ends by itself; "Get results" then.
// Ends unpolled: the dialog is closed while the run goes on, and only the main window's status
// poll sees it end; its values are fetched by whatever comes next. Stop cancelled: the stop's
// answer comes late, the operator cancels the wait, and the station then takes the stop; refused
// after the cancel: it then refuses it, and its run goes on and ends by itself.
enum CommHow {
    CommEnds,
    CommRefused,
    CommStopEarly,
    CommStopMid,
    CommUnanswered,
    CommStopRefused,
    CommEndsUnpolled,
    CommStopCancelled,
    CommStopCancelledRefused,
    CommHowNum
};
// A restart between runs, or while a run of either measurement acquires, or while a common run
// goes on; then either dialog is opened first, resuming or pressing "Get results".
enum RestartWhen { RestartIdle, RestartMidIp, RestartMidComm, RestartWhenNum };

constexpr uint16_t kRefusal = 6;  // any result the station answers a start it does not take with

struct Step {
    StepKind kind = IpStep;
    Who who = Array;
    int how = 0;          // IpHow, CommHow or RestartWhen
    Kind comm = Ground;
    uint32_t mask = 0x3F;
    bool clears = false;  // the station empties the kind's values when the run starts
    bool status_first = true;  // the status reply comes before the result poll in each tick
    int refused = 0;      // IpRefuseOne, IpLeaveOut: the station index of the measurement's list
    Who first = Array;    // after a restart: the dialog opened first
    bool get_results = false;  // after a restart: "Get results" rather than a resume
    int run_ms = 300;     // common runs that end by themselves
    uint32_t sel = 0x3F;  // the channels a ground-resistance start selects
    bool merges = false;  // the station keeps what it held of the channels the run did not measure
    bool late = false;    // a run that ends shows itself idle a report before it stores its values
    bool late_entry = false;  // after a restart: the survey entered before its stations answered
    bool empties = false;  // a common or self-check start the station takes empties its blocks
    bool no_gps = false;   // an IP start without GPS time: every such start has one start time
    bool new_file = false; // an IP start under a file name of its own (else the page's, overwritten)
    bool repeat = false;   // a common run gives the very values the stations hold (a fixed resolution)
    // After a restart, or entered again: the survey's list in the main window's order (a permutation
    // of its stations, 0-5), and the stations the first entry after a restart lists (bits of the
    // list's positions; all when 0).
    int order = 0;
    uint32_t part = 0;
    // A common start that the station at the list's position refused is not sent to it: the operator
    // unticked it, or it is out of radio reach (back after the step). IP left out: out of reach
    // rather than unticked.
    int skip = 0;  // Skip
    // After a restart: the stations (bits of their indexes) out of radio reach as the centre starts
    // again; they come back once the dialogs were opened, their parameters are read, and each dialog
    // resumes or presses "Get results" again.
    uint32_t away = 0;
    bool runs_on = false;  // rerun: the rerun acquires on through the restart
};
enum Skip { SkipNone, SkipUnticked, SkipAway };

// The survey's three stations in the order-th of their six orders.
std::vector<int> SurveyOrder(int order)
{
    std::vector<int> list = {kShared, 0, 1};
    for (int k = 0; k < order % 6; ++k)
        std::next_permutation(list.begin(), list.end());
    return list;
}

std::string Describe(const Step &st)
{
    static const char *const ip[] = {"IP", "IP stopped early", "IP refused", "IP refused on one", "IP unanswered",
                                     "IP leaving out", "IP running on", "IP refused late",
                                     "IP ending closed", "IP refused on one, running on",
                                     "IP cancelled while the stations are asked", "IP unanswered, polled"};
    static const char *const comm[] = {"ends", "refused", "stopped early", "stopped mid-run", "unanswered",
                                       "stop refused", "ends unpolled", "stop cancelled, then taken",
                                       "stop cancelled, then refused"};
    static const char *const when[] = {"between runs", "mid-IP", "mid common run"};
    char buf[200];
    switch (st.kind) {
    case IpStep:
        std::snprintf(buf, sizeof buf, "%s %s%s%s%s%s", kWhoNames[st.who], ip[st.how],
                      st.how == IpRefuseOne || st.how == IpLeaveOut || st.how == IpRefuseOneRunsOn
                          ? (" #" + std::to_string(st.refused)).c_str()
                                                                      : "",
                      st.how == IpLeaveOut && st.skip == SkipAway ? " (out of reach)" : "",
                      st.no_gps ? ", no GPS time" : "", st.new_file ? ", a new file" : "");
        break;
    case CommStep:
        std::snprintf(buf, sizeof buf, "%s %s 0x%02X on 0x%02X %s%s%s%s, %d ms", kWhoNames[st.who],
                      st.comm == Ground ? "ground" : "SP", unsigned(st.mask), unsigned(st.sel), comm[st.how],
                      st.clears ? ", clears" : "", st.merges ? ", keeps the others" : st.late ? ", values after idle" : "",
                      st.status_first ? "" : ", poll first", st.run_ms);
        if (st.empties)
            std::snprintf(buf + std::strlen(buf), sizeof buf - std::strlen(buf), ", empties the blocks");
        if (st.repeat)
            std::snprintf(buf + std::strlen(buf), sizeof buf - std::strlen(buf), ", the same values again");
        if (st.skip != SkipNone)
            std::snprintf(buf + std::strlen(buf), sizeof buf - std::strlen(buf), ", not sent to #%d (%s)", st.refused,
                          st.skip == SkipAway ? "out of reach" : "unticked");
        break;
    case RestartStep: {
        std::string list;
        const std::vector<int> order = SurveyOrder(st.order);
        for (size_t k = 0; k < order.size(); ++k) {
            if (st.part == 0 || ((st.part >> k) & 1u))
                list += (list.empty() ? "" : ",") + std::to_string(order[k]);
        }
        std::snprintf(buf, sizeof buf, "restart %s (%s%s%s), %s first, %s%s, the survey entered over %s",
                      when[st.how], kWhoNames[st.who], st.how == RestartMidIp && st.no_gps ? ", no GPS time" : "",
                      st.how == RestartMidIp && st.new_file ? ", a new file" : "", kWhoNames[st.first],
                      st.get_results ? "Get results" : "resume",
                      st.late_entry ? ", the survey entered before its stations answered" : "", list.c_str());
        if (st.away != 0) {
            std::string away;
            for (int i = 0; i < kStations; ++i)
                if ((st.away >> i) & 1u)
                    away += (away.empty() ? "" : ",") + std::to_string(i);
            std::snprintf(buf + std::strlen(buf), sizeof buf - std::strlen(buf), ", %s out of reach until then",
                          away.c_str());
        }
        break;
    }
    case EnterStep: {
        if (st.who == Dax) {
            std::snprintf(buf, sizeof buf, "the single-station measurement entered over #%d, %s", st.order % kStations,
                          st.get_results ? "Get results" : "resume");
            break;
        }
        std::string list;
        for (int i : SurveyOrder(st.order))
            list += (list.empty() ? "" : ",") + std::to_string(i);
        std::snprintf(buf, sizeof buf, "the survey entered again over %s, %s", list.c_str(),
                      st.get_results ? "Get results" : "resume");
        break;
    }
    case GetResultsStep:
        std::snprintf(buf, sizeof buf, "%s Get results", kWhoNames[st.who]);
        break;
    case ParamsStep:
        std::snprintf(buf, sizeof buf, "parameters read again");
        break;
    case PageStep:
        std::snprintf(buf, sizeof buf, "%s page set up for the next run", kWhoNames[st.who]);
        break;
    case SelfCheckStep:
        std::snprintf(buf, sizeof buf, "self-check on the shared station%s", st.empties ? ", empties the blocks" : "");
        break;
    case RerunStep: {
        static const char *const skips[] = {"refused", "unticked", "out of reach"};
        std::snprintf(buf, sizeof buf,
                      "the survey without GPS time, then again under its name with #%d %s for it, %s; restart, "
                      "%s first, %s",
                      st.refused, skips[st.how == IpRefuseOne ? 0 : st.skip == SkipAway ? 2 : 1],
                      st.runs_on ? "running on" : "stopped", kWhoNames[st.first],
                      st.get_results ? "Get results" : "resume");
        break;
    }
    case StepKindNum:
        buf[0] = 0;
        break;
    }
    return buf;
}

struct Fail {
    std::string what;
};

// One station's common results of one kind as a run gave them; mask 0: missing. Pending: the run
// ended while nothing fetched its values, so they may still be missing; once "Get results" of
// the measurement has fetched them they must be there.
struct CommVals {
    uint32_t mask = 0;
    bool pending = false;
    std::array<float, ACQ_RES_VALUE_NUM> a{};  // ground ohms, or ac volts
    std::array<float, ACQ_RES_VALUE_NUM> b{};  // dc volts
};

// What tells a run apart by its records: its start time and data file, whose layout it is, and the
// block it was started with. Two runs of one stamp are one run to the centre (their blocks are
// computed alike).
struct Stamp {
    int32_t time = 0;
    std::string file = "test";
    Who who = Array;
    // The rest of the block the start sent (the current above all): two starts of one start time and
    // file under different pages are two runs, told apart by their blocks.
    SipPrmMeas meas{};
    // The start time and file name alone, as the centre's record of a start names its run.
    bool SameName(const Stamp &o) const { return time == o.time && file == o.file && who == o.who; }
    bool operator==(const Stamp &o) const { return SameName(o) && SipPrmMeasSame(meas, o.meas); }
    bool operator!=(const Stamp &o) const { return !(*this == o); }
};

// Blocks the centre set aside while nobody held the station: the run the array was shaped for, and
// the method starts the station had acknowledged in this centre when it was.
struct Parked {
    Stamp stamp;
    int epoch = 0;
    double rho = 0.0;
};
constexpr size_t kParkedMax = 4;  // runs set aside per station, the oldest dropped past them

// What one measurement must show of one station: only what its own runs were seen to produce.
struct Own {
    double rho = 0.0;   // the blocks of that run; 0: missing
    int site0 = -1;     // the first site number of the record it runs with; -1: not checked
    int electric = -1;  // its first electric channel
    std::array<CommVals, KindNum> comm{};
    int run = 0;        // the station's run its last start, acknowledged there, began; 0: none
    Stamp stamp;        // that run, and the station's acknowledged method starts then
    int epoch = 0;
    // Of a run that ended by itself: the blocks it made there (-1: not followed); pending while
    // nothing has fetched them since (its "Get results", or any start on the station, must).
    int blocks = -1;
    bool blocks_pending = false;
};

// What the station itself holds and runs, and what the centre has of it.
struct Truth {
    Stamp stamp;         // the run it holds (whose layout its record is: the last start it took)
    double rho = 0.0;    // its blocks' ground; 0: none
    int holder = -1;     // the measurement whose part the centre fills from the station (-1: none)
    bool param_known = true;  // the centre knows the station's parameters (read since the last doubt)
    int run = 0;         // the start whose run it holds (a serial; 0: one from before the centre)
    bool running = false;  // acquiring when its parameters were last read or its start taken
    int starts = 0;      // the method starts it acknowledged in this centre
    // The centre's array of the station: the run it is shaped for, the starts then, and while nobody
    // holds it the blocks of that run it keeps (0: none; a holder's are the holder's rows).
    Stamp shape;
    int shape_epoch = 0;
    double arr_rho = 0.0;
    // What the centre set aside of its runs while nobody held it, oldest first: each goes to the
    // measurement whose run it is, at its next resume or "Get results".
    std::vector<Parked> parked;
};

// Cancels every wait of this thread once it has lasted 100 ms: the operator's Cancel in the
// progress window.
struct CancelWaits : CWaitWatch {
    bool OnWaitTick(const WaitWhat &, uint64_t elapsed_ms) override { return elapsed_ms >= 100; }
    void OnWaitEnd() override {}
};

// Station i drops its connections and keeps quiet to discovery (its radio out of reach), or comes
// back; true once the centre sees it so.
bool SetReachable(sip_test::SipStation &s, bool reachable)
{
    sim::Faults f = s.st.inst.faults();
    f.discovery_silent = !reachable;
    s.st.inst.set_faults(f);
    if (!reachable)
        s.st.inst.close_connections();
    return test_util::eventually([&] { return s.dev->IsOnline() == reachable; },
                                 std::chrono::milliseconds(15000));
}

class Sequences {
public:
    Sequences()
    {
        timing.block_ms = 60;
        timing.ground_res_ms = 90;
        timing.self_potential_ms = 90;
        for (int i = 0; i < kStations; ++i) {
            sim::SipParams p;
            p.waveform = SIP_WAVE_SQUARE;
            p.harm_num = 3;
            p.base_freq = 0.25f;
            p.first_pole = 0.0f;
            p.vd2ab = 0.0f;
            p.ch_type = {1, 1, 0, 0, 0, 0};
            for (int c = 0; c < 6; ++c)
                p.site_no[size_t(c)] = int16_t(2 * i + c);
            records.push_back(p);
            st.emplace_back(new sip_test::SipStation(("sipseq_" + std::string(1, char('a' + i))).c_str(), p));
        }
    }
    ~Sequences()
    {
        for (auto &m : meas) {
            if (m)
                m->ClearGeoAcqs();
        }
    }

    bool Found()
    {
        for (auto &s : st) {
            if (!s->found())
                return false;
        }
        return true;
    }

    // The methods each station offers (its acquisition objects): SIP alone, or SIP beside others.
    uint32_t methods = sip_test::kSipOnly;

    CGeoMeasSip &M(Who w) { return *meas[w]; }
    // The stations each measurement lists, in its order: the survey's as the main window last
    // entered it (at first the shared station first, so that its block after a restart could be read
    // from a station the single-station run holds).
    std::vector<int> List(Who w) const { return w == Array ? survey : std::vector<int>{dax}; }
    Own &O(Who w, int i) { return own[w][size_t(i)]; }
    bool Listed(Who w, int i) const
    {
        const std::vector<int> list = List(w);
        return std::find(list.begin(), list.end(), i) != list.end();
    }
    // The station whose acquisition object is w's idx-th.
    int StationAt(Who w, int idx)
    {
        const CGeoAcqPtr acq = M(w).GetGeoAcq(idx);
        for (int i = 0; i < kStations; ++i) {
            if (acq && st[size_t(i)]->acq == acq)
                return i;
        }
        return -1;
    }
    bool Acquiring(int i) const
    {
        const sim::StatusBlock b = st[size_t(i)]->acq_sim.status();
        return b.job_state != sim::kJobIdle && b.task_type == sim::kTaskAcq;
    }

    // The main window's status poll of station i (nothing reaches one out of reach).
    void Info(int i)
    {
        if (!away[size_t(i)])
            st[size_t(i)]->get_info();
    }
    // Station i out of radio reach, or back; true once the centre sees it so.
    bool SetAway(int i, bool out)
    {
        away[size_t(i)] = out;
        return SetReachable(*st[size_t(i)], !out);
    }
    std::array<bool, kStations> away{};
    // Faults of station i's simulator; one out of reach stays so.
    void SetFaults(int i, sim::Faults f)
    {
        f.discovery_silent = away[size_t(i)];
        st[size_t(i)]->st.inst.set_faults(f);
    }

    // The centre reads the parameters of station i: the part that held the array keeps a copy of it
    // (or, with none holding it, what the array held of its run is set aside), and the array is shaped
    // for the run the station reports.
    void ReadParams(int i)
    {
        Truth &t = truth[size_t(i)];
        Detach(i);
        t.shape = t.stamp;
        t.shape_epoch = t.starts;
        t.arr_rho = 0.0;
        t.param_known = true;
        t.running = Acquiring(i);
    }
    // The array is let go of before it is reshaped, or as a start may have been taken unseen: its
    // holder keeps a copy of it, or with none what it holds is set aside.
    void Detach(int i)
    {
        Truth &t = truth[size_t(i)];
        if (t.holder >= 0)
            t.arr_rho = O(Who(t.holder), i).rho;
        else
            Park(i);
        t.holder = -1;
    }
    void Park(int i)
    {
        Truth &t = truth[size_t(i)];
        if (t.arr_rho == 0.0)
            return;
        std::vector<Parked> &p = t.parked;
        p.erase(std::remove_if(p.begin(), p.end(),
                               [&](const Parked &e) { return e.stamp == t.shape && e.epoch == t.shape_epoch; }),
                p.end());
        p.push_back({t.shape, t.shape_epoch, t.arr_rho});
        if (p.size() > kParkedMax)
            p.erase(p.begin());
    }
    // w's part of station i lets go of the array: it holds nothing of the station.
    void Release(Who w, int i)
    {
        Truth &t = truth[size_t(i)];
        if (t.holder == int(w)) {
            t.arr_rho = O(w, i).rho;
            t.holder = -1;
        }
        O(w, i).rho = 0.0;
    }

    // A new centre: new station objects and measurements, as after a start of the program; every
    // station's parameters read as entering the method reads them, the survey over the stations
    // of entry (its list when empty). What the measurements must show follows from the stations' own
    // records.
    // answered false: the survey's dialog is made while the stations' answers to the get-parameter
    // request come late and the operator cancels that wait (a loaded radio), so that it is laid out
    // before it knows any station's run; the single-station one reads them as usual.
    void NewCentre(bool answered = true, const std::vector<int> &entry = {})
    {
        if (!entry.empty())
            survey = entry;
        for (auto &m : meas) {
            if (m)
                m->ClearGeoAcqs();
            m.reset();
        }
        ClearGeoAcqJob();
        for (auto &s : st) {
            s->acq->ClearDevCmds();
            s->dev = std::make_shared<CDev>(nullptr, s->st.name);
            s->dev->BuildBoardsAndAcqs(sip_test::kBothBoards, methods);
            s->dev->SetGeoType(GEO_SIP);
            s->acq = std::dynamic_pointer_cast<CGeoAcqSip>(s->dev->GetGeoAcq(GEO_SIP));
            if (!away[size_t(&s - &st[0])])
                s->get_info();
        }
        for (int i = 0; i < kStations; ++i) {
            Truth &t = truth[size_t(i)];
            t.holder = -1;
            t.starts = 0;
            t.parked.clear();
            t.arr_rho = 0.0;
            // Out of reach, its run is not known until it comes back and is read.
            if (away[size_t(i)]) {
                t.shape = Stamp{-1, "", Array};
                t.param_known = false;
                t.running = false;
            } else {
                ReadParams(i);
            }
        }
        started = {};
        for (int w = 0; w < WhoNum; ++w) {
            own[w].assign(kStations, Own());
            has_resumed[w] = false;
            meas[w].reset(new CGeoMeasSip);
            meas[w]->SetSingleStation(w == Dax);
            meas[w]->SetRecordFolder(record_dir.dir());
            for (int i : List(Who(w)))
                meas[w]->AddGeoAcq(st[size_t(i)]->acq);
            if (!answered && w == Array) {
                for (int i : List(Array)) {
                    sim::Faults late;
                    late.code_delay_ms[sim::kCodeSipGetParam] = 600;
                    SetFaults(i, late);
                }
                CancelWaits cancel;
                CWaitWatch *before = wait_watch_set(&cancel);
                meas[w]->GetParamAll(true);
                wait_watch_set(before);
                meas[w]->LoadParamFromGeoAcq();
                resumed_over[w] = Heard(Array);
                std::this_thread::sleep_for(std::chrono::milliseconds(800));
                for (int i : List(Array))
                    SetFaults(i, sim::Faults());
                continue;
            }
            // A get-parameter request lost to a loaded machine is asked again, as entering the
            // method again would.
            for (int tries = 0; tries < 3; ++tries) {
                bool known = true;
                for (int i : List(Who(w)))
                    known = known && (away[size_t(i)] || st[size_t(i)]->acq->IsParamKnown());
                if (known)
                    break;
                meas[w]->GetParamAll(true);
            }
            meas[w]->LoadParamFromGeoAcq();
            // It resumes the run of its own its listed stations run or hold (none while the survey's
            // stations have not answered).
            Choose(Who(w));
        }
    }

    // w's listed stations, each with whether the centre knows its record, as a set.
    std::vector<std::pair<int, bool>> Heard(Who w) const
    {
        std::vector<std::pair<int, bool>> heard;
        for (int i : List(w))
            heard.emplace_back(i, truth[size_t(i)].param_known);
        std::sort(heard.begin(), heard.end());
        return heard;
    }

    // The centre's record of w's last start is of run s; lists station i (the start concerned it);
    // names it as having taken it.
    bool Speaks(Who w, const Stamp &s) const { return start_rec[w].valid && start_rec[w].stamp.SameName(s); }
    bool Concerns(Who w, int i, const Stamp &s) const
    {
        const StartRec &r = start_rec[w];
        return Speaks(w, s) && std::find(r.listed.begin(), r.listed.end(), i) != r.listed.end();
    }
    bool Named(Who w, int i, const Stamp &s) const
    {
        const StartRec &r = start_rec[w];
        return Concerns(w, i, s) && r.answered && std::find(r.acked.begin(), r.acked.end(), i) != r.acked.end();
    }
    // The run w resumes takes what station i holds of it: where the centre's record is of that run
    // and lists the station, a station it names (answers unseen: where the start repeated the one
    // before, one running it; else as the stations' records tell); else not one idle on it while
    // another station of the list runs it.
    bool ResumeTakes(Who w, int i) const
    {
        const Truth &t = truth[size_t(i)];
        if (Concerns(w, i, resumed[w])) {
            if (start_rec[w].answered)
                return Named(w, i, resumed[w]);
            if (start_rec[w].repeats)
                return t.running;
        }
        if (t.running)
            return true;
        for (int j : List(w)) {
            const Truth &o = truth[size_t(j)];
            if (j != i && o.param_known && o.stamp == resumed[w] && o.running)
                return false;
        }
        return true;
    }

    // The run w resumes, chosen over its list as the rules choose it: among the runs of its kind
    // its stations report, those they are running, else all; the latest start, then the run most of
    // them hold, then the last by the records' own order (file name, then the rest of the block).
    // Chosen afresh, as if all were heard at once, when the list or the stations whose records are
    // known changed; else the run resumed stays unless its stations run another and none runs it. Another run than the one resumed before: what w took of that one
    // it lets go.
    void Choose(Who w)
    {
        const std::vector<std::pair<int, bool>> heard = Heard(w);
        const bool afresh = !has_resumed[w] || resumed_over[w] != heard;
        resumed_over[w] = heard;
        struct Cand {
            Stamp stamp;
            bool running;
            bool named;
        };
        std::vector<Cand> cands;
        bool any_running = false;
        for (int i : List(w)) {
            const Truth &t = truth[size_t(i)];
            if (t.stamp.who != w || !t.param_known)
                continue;
            cands.push_back({t.stamp, t.running, Named(w, i, t.stamp)});
            any_running = any_running || t.running;
        }
        // The run of the operator's last start, by the stations the centre's record names, first.
        bool any_named = false;
        for (const Cand &c : cands)
            any_named = any_named || ((c.running || !any_running) && c.named);
        auto in_pool = [&](const Cand &c) { return (c.running || !any_running) && (!any_named || c.named); };
        if (!afresh) {
            if (!any_running)
                return;
            for (const Cand &c : cands) {
                if (c.running && c.stamp == resumed[w])
                    return;
            }
        }
        auto holders = [&](const Stamp &s) {
            int n = 0;
            for (const Cand &c : cands)
                n += in_pool(c) && c.stamp == s ? 1 : 0;
            return n;
        };
        const Cand *best = nullptr;
        for (const Cand &c : cands) {
            if (!in_pool(c))
                continue;
            if (!best || c.stamp.time > best->stamp.time ||
                (c.stamp.time == best->stamp.time &&
                 (holders(c.stamp) > holders(best->stamp) ||
                  (holders(c.stamp) == holders(best->stamp) && AttribRunBefore(best->stamp.meas, c.stamp.meas)))))
                best = &c;
        }
        if (!best || (has_resumed[w] && resumed[w] == best->stamp))
            return;
        const bool had = has_resumed[w];
        resumed[w] = best->stamp;
        has_resumed[w] = true;
        if (!had)
            return;
        for (int i = 0; i < kStations; ++i)
            Release(w, i);
    }

    // A resume (which does something only while a station of w's list is busy) or "Get results" of
    // w: the stations no measurement holds whose record is w's layout and whose run is the one w
    // resumes (any while it resumes none) are w's, with what they hold. Once it has started in this
    // centre, its run is the one it started: it takes back only a station still holding the run its
    // own acknowledged start began there. Blocks of its run set aside while nobody held the station
    // are its own.
    void Claim(Who w, bool resume)
    {
        const std::vector<int> list = List(w);
        bool busy = false;
        for (int i : list)
            busy = busy || !st[size_t(i)]->dev->IsTaskIdle();
        if (resume && !busy)
            return;
        if (!started[w])
            Choose(w);
        for (int i : list) {
            // One out of reach is not taken, nor given what was set aside of it, until a claim
            // after it is back.
            if (away[size_t(i)])
                continue;
            Truth &t = truth[size_t(i)];
            Own &o = O(w, i);
            auto mine = [&](const Parked &p) {
                if (p.stamp.who != w)
                    return false;
                if (started[w])
                    return o.run != 0 && p.epoch == o.epoch && p.stamp == o.stamp;
                return p.epoch == 0 && has_resumed[w] && p.stamp == resumed[w] && ResumeTakes(w, i);
            };
            // The latest of them, filled from the others (one run, one ground).
            const Parked *taken = nullptr;
            Parked found;
            for (auto it = t.parked.begin(); it != t.parked.end();) {
                if (mine(*it)) {
                    found = *it;
                    taken = &found;
                    it = t.parked.erase(it);
                } else {
                    ++it;
                }
            }
            const bool live = t.holder == -1 && t.stamp.who == w && t.param_known &&
                              (started[w] ? o.run != 0 && o.stamp == t.stamp
                                          : !has_resumed[w] || (t.stamp == resumed[w] && ResumeTakes(w, i)));
            if (!live && !taken)
                continue;
            if (live)
                t.holder = w;
            const bool parked_of_now = taken && (!live || taken->stamp == t.stamp);
            if (live && t.rho != 0.0)
                o.rho = t.rho;
            else if (live && t.arr_rho != 0.0)
                o.rho = t.arr_rho;  // the array holds what was fetched before the station emptied
            else if (parked_of_now)
                o.rho = taken->rho;
            else if (!(live && o.rho != 0.0))
                o.rho = t.rho;
            // (Else the station emptied its blocks since: the copy the measurement kept fills its
            // array again.)
            if (parked_of_now)
                o.blocks = -1;  // the model does not follow block counts through a copy set aside
            o.site0 = w == Dax ? kDaxCh : 2 * i;
            o.electric = w == Dax ? kDaxCh : 0;
        }
    }

    // Stations idle and empty, every start taken.
    void ResetStations()
    {
        for (auto &s : st) {
            s->acq->Stop(true);
            sim::serve_sip(s->acq_sim, records[size_t(&s - &st[0])]);
            s->acq_sim.set_spect(sim::SpectScript{});
            s->acq_sim.set_comm_res(sim::CommResScript{});
            sim::survey_sip(s->acq_sim, timing, sim::SipGround{});
            s->acq_sim.set_start_script(sim::kCodeSipStart, sim::StartScript{});
        }
        truth.assign(kStations, Truth());
        for (int w = 0; w < WhoNum; ++w) {
            start_record_remove(record_dir.dir(), w == Dax);
            start_rec[size_t(w)] = StartRec();
        }
        survey = {kShared, 0, 1};
        dax = kShared;
        gps_starts = 0;
        files = 0;
    }

    // What the stations held before the centre started: yesterday's survey blocks on every
    // station and common results of as many channels as mask.
    bool HeldBefore(double rho, uint32_t mask)
    {
        NewCentre();
        OpenArray();
        if (!RunIpRaw(Array, rho, IpFull, -1))
            return false;
        for (auto &s : st) {
            sim::CommResScript res;
            res.ground_mask = mask;
            res.volt_mask = mask;
            for (int c = 0; c < ACQ_RES_VALUE_NUM; ++c) {
                res.ground[size_t(c)] = 11.0f + float(c);
                res.ac[size_t(c)] = 0.011f;
                res.dc[size_t(c)] = -0.011f;
            }
            s->acq_sim.set_comm_res(res);
        }
        return true;
    }

    SipPrmCh ArrayRecord(int i) const
    {
        SipPrmCh r;
        SipPubInitPrmCh(&r);
        std::snprintf(r.name, sizeof r.name, "%s", st[size_t(i)]->st.name.c_str());
        for (int c = 0; c < MAX_CH_NUM; ++c) {
            r.ch_type[c] = c < kElectric ? SIP_CH_ELECTRIC : 0;
            r.site_no[c] = int16_t(2 * i + c);
        }
        r.use_coord = 0;
        r.vd2ab = 0.0f;
        return r;
    }

    // The single-station layout around its measuring channel, on the line the simulator measures.
    SipPrmCh DaxRecord() const
    {
        SipPrmCh r = ArrayRecord(dax);
        const SipPrmMeas *m = meas[Dax]->GetParamMeasSip();
        SipPrmChInitSingle(true, m->first_pole + float(kDaxCh) * m->mn, m->mn, &r);
        return r;
    }

    // The dialogs write their own records back when they open (the array page its layout, the
    // DAX page the single point), as the centre does before each of their runs.
    void OpenArray()
    {
        for (int i = 0; i < kStations; ++i)
            st[size_t(i)]->acq->SetParamDev(ArrayRecord(i));
    }
    // The single-station page writes its point and a current of its own.
    void OpenDax()
    {
        st[size_t(dax)]->acq->SetParamDevDax(DaxRecord());
        M(Dax).GetParamMeasSip()->curr_value = kDaxCurrent;
    }
    void Open(Who w) { w == Array ? OpenArray() : OpenDax(); }

    // One tick of the dialog: the stations' status and the result poll, in either order.
    void Tick(Who w, bool status_first)
    {
        if (status_first)
            for (int i : List(w))
                Info(i);
        M(w).PollResults(true);
        // A request sent before this tick (a press of "Get results") is not waited for by the
        // poll, which only skips the station; on a loaded machine its reply comes ticks later.
        test_util::eventually([&] {
            for (int i : List(w))
                if (st[size_t(i)]->acq->IsGetSpectPending() || st[size_t(i)]->acq->IsGetRetPending())
                    return false;
            return true;
        });
        if (!status_first)
            for (int i : List(w))
                Info(i);
        QCoreApplication::processEvents();
    }

    // ---- the steps ----

    // An IP start of w over its list; the truth and w's expectations follow what the stations took.
    bool RunIpRaw(Who w, double rho, int how, int refused_k, bool stop = true, bool wait = true)
    {
        const std::vector<int> list = List(w);
        if (refused_k >= 0)
            refused_k %= int(list.size());
        sim::SipGround g;
        g.rho = rho;
        std::vector<bool> refuses(list.size(), how == IpRefuseAll || how == IpRefusedLate);
        if (how == IpRefuseOne || how == IpRefuseOneRunsOn)
            refuses[size_t(refused_k)] = true;
        // Nothing reaches them: none takes the start, though each would.
        const bool asking_cancelled = how == IpCancelledAsking;
        std::vector<bool> left(list.size(), false);
        if (how == IpLeaveOut)
            left[size_t(refused_k)] = true;
        for (size_t k = 0; k < list.size(); ++k) {
            auto &sim = st[size_t(list[k])]->acq_sim;
            sim::StartScript refuse;
            refuse.refuse = refuses[k] ? kRefusal : 0;
            sim.set_start_script(sim::kCodeSipStart, refuse);
            sim::SurveyTiming t = timing;
            if (how == IpStopEarly)
                t.block_ms = 60000;
            if (how == IpEndsClosed)
                t.sip_stacks = 12;
            sim::survey_sip(sim, t, g);
        }
        // A start first fetches what its stations hold of the runs before it.
        for (size_t k = 0; k < list.size() && !asking_cancelled; ++k)
            if (!left[k])
                SettleBlocks(list[k]);
        for (size_t k = 0; k < list.size(); ++k) {
            if (left[k] && next_leave_away) {
                if (!SetAway(list[k], true))
                    return false;
                continue;
            }
            st[size_t(list[k])]->dev->m_checked = left[k] ? 0 : 1;
        }
        // With GPS time each start has a start time of its own; without, every start the same one. A
        // new file name, or the page's again (the operator answered "overwrite").
        SipPrmMeas *page = M(w).GetParamMeasSip();
        page->start_time = next_no_gps ? kNoGpsTime : kGpsTime + 60 * ++gps_starts;
        if (next_new_file)
            std::snprintf(page->file_name, sizeof page->file_name, "R%02d", ++files);
        const Stamp stamp{page->start_time, std::string(page->file_name, strnlen(page->file_name, sizeof page->file_name)),
                          w, *page};
        const bool unanswered = how == IpUnanswered || how == IpRefusedLate || how == IpUnansweredPolled;
        if (asking_cancelled)
            StartCancelledAsking(w, SipStartKind::Sip);
        else
            Start(w, SipStartKind::Sip, unanswered, sim::kCodeSipStart);
        if (asking_cancelled)
            refuses.assign(list.size(), true);
        // A press no station acknowledged and whose starts a Cancel caught none of on their way
        // started nothing w holds: its run before stays whole. One whose starts reached the
        // stations before the Cancel began a run, answered or not, refused late or not: w holds
        // nothing of the run before, and what a station may have taken unseen is nobody's.
        bool acked = false;
        for (size_t k = 0; k < list.size(); ++k)
            acked = acked || (!refuses[k] && !left[k] && !unanswered);
        const bool began = acked || unanswered;
        if (began)
            started[w] = true;
        // The centre's record: the stations that took it; its answers unseen; or, a start that
        // started nothing, the record before. Cancelled while asked, nothing was made ready.
        // Every station of the list, ticked or not, in reach or not; and whether it repeats the
        // record before.
        StartRec r;
        r.valid = true;
        r.stamp = stamp;
        r.listed = list;
        r.repeats = start_rec[w].valid && start_rec[w].stamp.SameName(stamp);
        if (acked) {
            r.answered = true;
            for (size_t k = 0; k < list.size(); ++k)
                if (!refuses[k] && !left[k])
                    r.acked.push_back(list[k]);
            start_rec[w] = r;
        } else if (unanswered) {
            start_rec[w] = r;
        }
        ++last_run;
        for (size_t k = 0; k < list.size(); ++k) {
            const int i = list[k];
            Own &o = O(w, i);
            Truth &t = truth[size_t(i)];
            o.site0 = w == Dax ? kDaxCh : 2 * i;
            o.electric = w == Dax ? kDaxCh : 0;
            const bool took = !refuses[k] && !left[k];
            // A start that may have been taken unseen lets go of the array first: its holder keeps
            // a copy, or what it held is set aside; the array is then of no known run until the
            // station's parameters are read again.
            if (unanswered) {
                Detach(i);
                t.shape = Stamp{-1, "", Array};
                t.arr_rho = 0.0;
            }
            if (took && !unanswered) {
                // Acknowledged: what nobody held is set aside (a holder keeps a copy of its own),
                // and the array is shaped for the new run.
                if (t.holder < 0)
                    Park(i);
                ++t.starts;
                t.shape = stamp;
                t.shape_epoch = t.starts;
                t.arr_rho = 0.0;
                t.holder = int(w);
                t.param_known = true;
                t.running = true;
                o.rho = how != IpStopEarly ? rho : 0.0;
                o.run = last_run;
                o.stamp = stamp;
                o.epoch = t.starts;
            } else if (began) {
                // It holds nothing of this run there.
                Release(w, i);
                o.run = 0;
            }
            if (took) {
                t.stamp = stamp;
                t.rho = how == IpStopEarly ? 0.0 : rho;
                t.run = last_run;
            }
            if (unanswered)
                t.param_known = false;
            if (began) {
                o.blocks = -1;
                o.blocks_pending = false;
            }
        }
        // Nor of the stations it held that its list no longer names.
        for (int i = 0; began && i < kStations; ++i) {
            if (!Listed(w, i)) {
                Release(w, i);
                O(w, i).run = 0;
            }
        }
        // The dialog's polls while the stations acquire the run they took unseen: its blocks enter
        // an array nobody holds, shaped for the run before, and are nobody's.
        if (how == IpUnansweredPolled) {
            for (int t = 0; t < 3; ++t)
                Tick(w, true);
        }
        bool filled = true;
        if (wait && acked && (how == IpFull || how == IpRefuseOne || how == IpLeaveOut || how == IpRunsOn ||
                     how == IpRefuseOneRunsOn ||
                     how == IpEndsClosed)) {
            CResult *res = M(w).GetResult();
            filled = test_util::eventually(
                [&] {
                    Tick(w, true);
                    for (int ch = 0; ch < res->GetChNum(); ++ch) {
                        const ResChInfo info = res->GetChInfo(ch);
                        if (refuses[size_t(info.idx_dev)] || left[size_t(info.idx_dev)])
                            continue;
                        for (int h = 0; h < res->GetHarmNum(); ++h)
                            if (res->GetResItem(ch, 0, h).stat[RES_APP].count < 1)
                                return false;
                    }
                    return res->GetChNum() > 0;
                },
                std::chrono::milliseconds(15000));
        }
        if (how == IpEndsClosed) {
            SipRunClose(M(w));
            const bool ended = test_util::eventually(
                [&] {
                    for (int i : list)
                        Info(i);
                    return !M(w).HasBusyDev();
                },
                std::chrono::milliseconds(15000));
            QCoreApplication::processEvents();
            for (size_t k = 0; k < list.size() && ended; ++k) {
                O(w, list[k]).blocks = st[size_t(list[k])]->acq_sim.spect().blocks;
                O(w, list[k]).blocks_pending = true;
            }
            filled = filled && ended;
        }
        if (stop && !unanswered && how != IpRunsOn && how != IpEndsClosed && how != IpRefuseOneRunsOn) {
            SipRunStop(M(w), AcqRunOpts::Stop(20, 150));
            QCoreApplication::processEvents();
        }
        for (size_t k = 0; k < list.size(); ++k) {
            st[size_t(list[k])]->acq_sim.set_start_script(sim::kCodeSipStart, sim::StartScript{});
            st[size_t(list[k])]->dev->m_checked = 1;
            if (away[size_t(list[k])])
                filled = SetAway(list[k], false) && filled;
        }
        return filled;
    }

    // The operator types the next run's current, point, A, names and electrode list into w's page:
    // whatever w holds of its runs stays as it was.
    void EditPage(Who w)
    {
        PutPageBack();
        CGeoMeasSip &m = M(w);
        edited = w;
        page_before = *m.GetParamMeasSip();
        names_before = m.GetNameList();
        SipPrmMeas *p = m.GetParamMeasSip();
        p->curr_value = p->curr_value * 3.0f + 1.0f;
        p->first_pole += 7.0f;
        p->ax -= 11.0f;
        std::snprintf(p->project_name, sizeof p->project_name, "NEXT");
        std::snprintf(p->file_name, sizeof p->file_name, "NEXT%d", int(w));
        SipPolePoint e{};
        std::snprintf(e.name, sizeof e.name, "E9");
        e.x = 5.0f;
        e.y = 1.0f;
        m.SetNameList({e});
    }
    // The page as it was before EditPage, so that the model's next runs measure what it expects.
    void PutPageBack()
    {
        if (edited < 0)
            return;
        *M(Who(edited)).GetParamMeasSip() = page_before;
        M(Who(edited)).SetNameList(names_before);
        edited = -1;
    }
    int edited = -1;
    SipPrmMeas page_before{};
    std::vector<SipPolePoint> names_before;

    // A start of w; unanswered: the station takes it, its answer comes late and the wait is
    // cancelled.
    AcqRunReport Start(Who w, SipStartKind kind, bool unanswered, uint8_t code)
    {
        if (!unanswered)
            return SipRunStart(M(w), kind, AcqRunOpts::Start(20, 150));
        for (int i : List(w)) {
            sim::Faults late;
            late.code_delay_ms[code] = 600;
            SetFaults(i, late);
        }
        CancelWaits cancel;
        CWaitWatch *before = wait_watch_set(&cancel);
        const AcqRunReport r = SipRunStart(M(w), kind, AcqRunOpts::Start(20, 150));
        wait_watch_set(before);
        for (int i : List(w))
            SetFaults(i, sim::Faults());
        // The late answer holds back every reply behind it on its connection: the next step begins
        // once it has gone (and the station has measured a while).
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        return r;
    }

    // A start of w whose stations are slow to tell their status: the operator cancels it before
    // every station was asked.
    AcqRunReport StartCancelledAsking(Who w, SipStartKind kind)
    {
        for (int i : List(w)) {
            sim::Faults slow;
            slow.code_delay_ms[sim::kCodeGetInfo] = 600;
            SetFaults(i, slow);
        }
        CancelWaits cancel;
        CWaitWatch *before = wait_watch_set(&cancel);
        const AcqRunReport r = SipRunStart(M(w), kind, AcqRunOpts::Start(20, 150));
        wait_watch_set(before);
        for (int i : List(w))
            SetFaults(i, sim::Faults());
        // The late status replies hold back every reply behind them on their connection.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        return r;
    }

    // A start over station i fetches what the station holds first: the blocks of an ended run are
    // then all in, in whichever part keeps them.
    void SettleBlocks(int i)
    {
        // Nobody holds them: the centre fetches the run the station reports where its array is
        // shaped for that run; they are set aside, for that run's measurement, when a start takes
        // the array.
        Truth &t = truth[size_t(i)];
        if (t.holder == -1 && t.param_known && t.shape == t.stamp && t.rho != 0.0)
            t.arr_rho = t.rho;
        for (int w = 0; w < WhoNum; ++w) {
            if (Listed(Who(w), i) && !own[w].empty())
                O(Who(w), i).blocks_pending = false;
        }
    }

    // The stations empty their blocks when they take a start of code (a new run of blocks that never
    // grows while the sequence lasts).
    void Empties(const std::vector<int> &list, uint8_t code)
    {
        for (int i : list) {
            sim::SpectScript none = st[size_t(i)]->acq_sim.spect();
            sim::SpectGrowth g;
            g.shape = [none](const std::vector<sim::Tlv> &) { return none; };
            g.step_ms = 600000;
            st[size_t(i)]->acq_sim.set_spect_growth(code, g);
        }
    }
    // (skipped: a station of list the start was not sent to.)
    void Emptied(const std::vector<int> &list, uint8_t code, bool taken, int skipped = -1)
    {
        for (int i : list) {
            st[size_t(i)]->acq_sim.set_spect_growth(code, sim::SpectGrowth{});
            if (taken && i != skipped)
                truth[size_t(i)].rho = 0.0;
        }
    }

    // The self-check tool on the shared station, outside both SIP dialogs: it fetches what the
    // station holds first, starts, and waits until the check has ended.
    bool RunSelfCheck(const Step &step, Fail *f)
    {
        sip_test::SipStation &s = *st[kShared];
        sim::SelfCheckScript check;
        check.run_ms = 300;
        check.res.self_check_mask = 0x3F;
        for (int k = 0; k < ACQ_RES_VALUE_NUM; ++k)
            check.res.self_check[size_t(k)] = 1;
        s.acq_sim.set_self_check(check);
        SettleBlocks(kShared);
        for (int w = 0; w < WhoNum; ++w) {
            SettlePending(Who(w), Ground);
            SettlePending(Who(w), Volt);
        }
        if (step.empties)
            Empties({kShared}, sim::kCodeStartSelfCheck);
        const CGeoAcqPtr acq = s.acq;
        const AcqRunReport started = AcqStartAfterFetch(
            *acq, [acq](const CDevPtr &, CCmdPtr *queued) { return acq->StartSelfCheck(false, queued); },
            AcqRunOpts::Start(20, 150));
        if (step.empties)
            Emptied({kShared}, sim::kCodeStartSelfCheck, started.Ok());
        if (!started.Ok())
            return Failed(f, "the self-check was not started: " + CAcqRun::StatusText("start", started).toStdString());
        const bool ended = test_util::eventually(
            [&] {
                Info(kShared);
                return s.dev->IsTaskIdle();
            },
            std::chrono::milliseconds(10000));
        return ended || Failed(f, "the self-check never ended");
    }

    // A start of kind by w first fetches what its stations hold of the kind and the centre lacks:
    // the values the other measurement's run left unfetched on a shared station come in then,
    // and are that run's.
    void SettlePending(Who w, Kind kind, int skipped = -1)
    {
        const Who o = w == Array ? Dax : Array;
        for (int i : List(o)) {
            if (Listed(w, i) && i != skipped)
                O(o, i).comm[kind].pending = false;
        }
    }

    // A ground-resistance or self-potential start of w, answered as the step says.
    bool RunComm(const Step &step, int n, Fail *f)
    {
        const Who w = step.who;
        const std::vector<int> list = List(w);
        // Self potential measures every channel; ground resistance those the page selects.
        const uint32_t sel = step.comm == Ground ? step.sel : 0x3Fu;
        // The station the start is not sent to (unticked, or out of reach), if any; nor does the
        // start fetch what it holds.
        const int skipped = step.skip != SkipNone && list.size() > 1 ? list[size_t(step.refused) % list.size()] : -1;
        std::vector<int> sent;
        for (int i : list)
            if (i != skipped)
                sent.push_back(i);
        for (int i : sent)
            SettleBlocks(i);
        for (int i = 0; i < M(w).GetGeoAcqCnt(); ++i) {
            AcqCommPrm prm = M(w).GetGeoAcq(i)->GetCommPrm();
            prm.ch_sel_present = 1;
            for (int c = 0; c < GEO_ACQ_CH_NUM; ++c)
                prm.ch_sel[c] = uint8_t((sel >> c) & 1u);
            M(w).GetGeoAcq(i)->SetCommPrm(prm);
        }
        std::vector<CommVals> want(list.size());
        for (size_t k = 0; k < list.size(); ++k) {
            CommVals &v = want[k];
            // Sent nothing, it holds nothing of this press's run: its values of the run before are
            // not this run's (a press that started nothing anywhere shows nothing of any either).
            if (list[k] == skipped)
                continue;
            // A station that keeps what it held measures every channel it was asked for (its old
            // value of one it skipped could not be told from a new one); one that replaces what it
            // held may report fewer, but not none (it would then keep what it held).
            v.mask = step.merges || (step.mask & sel) == 0 ? sel : step.mask & sel;
            // A station of fixed resolution on unchanged ground gives the very values it holds again.
            const sim::CommResScript held = st[size_t(list[k])]->acq_sim.comm_res();
            const uint32_t held_mask = step.comm == Ground ? held.ground_mask : held.volt_mask;
            for (int c = 0; c < ACQ_RES_VALUE_NUM; ++c) {
                v.a[size_t(c)] = step.comm == Ground ? float(100 * (n + 1) + 10 * list[k] + c) + 0.5f
                                                     : float(0.001 * (n + 1) + 0.0001 * (list[k] * 6 + c));
                v.b[size_t(c)] = step.comm == Ground ? 0.0f : -float(0.002 * (n + 1) + 0.0001 * (list[k] * 6 + c));
                if (step.repeat && ((held_mask >> c) & 1u)) {
                    v.a[size_t(c)] = step.comm == Ground ? held.ground[size_t(c)] : held.ac[size_t(c)];
                    v.b[size_t(c)] = step.comm == Ground ? 0.0f : held.dc[size_t(c)];
                }
            }
            sim::StartScript s;
            s.tasks = {step.comm == Ground ? uint32_t(GEO_ACQ_TASK_GROUND_RES) : uint32_t(GEO_ACQ_TASK_SELF_POTENTIAL)};
            // A run whose stop went unanswered is the run's only once a status asked after the stop
            // shows it still going: it lasts past the cancelled wait. (One that ended meanwhile may
            // as well have taken the stop: its values cannot be told to be its own.)
            s.run_ms = step.how == CommEnds || step.how == CommStopRefused || step.how == CommEndsUnpolled
                           ? step.run_ms + 300
                           : step.how == CommStopCancelledRefused ? step.run_ms + 2500 : 60000;
            s.ends_with_res = true;
            s.clears_res = step.clears;
            s.merges_res = step.merges;
            s.res_after_idle_reports = step.late ? 1 : 0;
            s.refuse = step.how == CommRefused ? kRefusal : 0;
            if (step.comm == Ground) {
                s.res.ground_mask = v.mask;
                std::copy(v.a.begin(), v.a.end(), s.res.ground.begin());
            } else {
                s.res.volt_mask = v.mask;
                std::copy(v.a.begin(), v.a.end(), s.res.ac.begin());
                std::copy(v.b.begin(), v.b.end(), s.res.dc.begin());
            }
            st[size_t(list[k])]->acq_sim.set_start_script(
                step.comm == Ground ? sim::kCodeStartGroundRes : sim::kCodeStartSelfPotential, s);
        }
        const uint8_t code = step.comm == Ground ? sim::kCodeStartGroundRes : sim::kCodeStartSelfPotential;
        if (step.empties)
            Empties(list, code);
        if (skipped >= 0 && step.skip == SkipUnticked)
            st[size_t(skipped)]->dev->m_checked = 0;
        if (skipped >= 0 && step.skip == SkipAway && !SetAway(skipped, true))
            return Failed(f, "the station never went out of reach");
        Start(w, step.comm == Ground ? SipStartKind::GroundRes : SipStartKind::SelfPotential,
              step.how == CommUnanswered, code);
        if (skipped >= 0)
            st[size_t(skipped)]->dev->m_checked = 1;
        if (step.empties)
            Emptied(list, code, step.how != CommRefused, skipped);
        SettlePending(w, step.comm, skipped);
        // A ground-resistance or self-potential run, answered or not, leaves the stations' blocks
        // and records as they were: who holds them stays as it was. A press no station
        // acknowledged and whose starts reached none before the Cancel (refused everywhere) started
        // nothing: w shows the run before as it was. Answers the Cancel cut off began a run whose
        // values are nobody's: w shows them missing.
        const bool its = step.how == CommEnds || step.how == CommStopRefused || step.how == CommEndsUnpolled
                         || step.how == CommStopCancelledRefused;
        const bool started_any = step.how != CommRefused && list.size() > (skipped >= 0 ? 1u : 0u);
        for (size_t k = 0; k < list.size() && started_any; ++k) {
            O(w, list[k]).comm[step.comm] = its ? want[k] : CommVals();
            O(w, list[k]).comm[step.comm].pending = step.how == CommEndsUnpolled && list[k] != skipped;
        }
        if (step.how == CommEndsUnpolled) {
            // The dialog closes: no result is fetched; the status poll alone sees the runs end.
            M(w).SetSpectPollAll(false);
            M(w).SetRetPollAll(false);
            const bool ended = test_util::eventually(
                [&] {
                    for (int i : list)
                        Info(i);
                    for (int i : sent)
                        if (!st[size_t(i)]->dev->IsTaskIdle())
                            return false;
                    return true;
                },
                std::chrono::milliseconds(10000));
            for (int i : list)
                st[size_t(i)]->acq_sim.set_start_script(
                    step.comm == Ground ? sim::kCodeStartGroundRes : sim::kCodeStartSelfPotential, sim::StartScript{});
            if (skipped >= 0 && away[size_t(skipped)] && !SetAway(skipped, false))
                return Failed(f, "the station never came back in reach");
            return ended ? true : Failed(f, "the unpolled run never ended");
        }
        bool ok = true;
        const bool cancelled = step.how == CommStopCancelled || step.how == CommStopCancelledRefused;
        if (step.how == CommStopRefused || cancelled) {
            for (int t = 0; t < 3; ++t)
                Tick(w, step.status_first);
            for (int i : list) {
                if (step.how != CommStopCancelled) {
                    st[size_t(i)]->st.inst.set_hook([](const sim::Request &req, sim::Reply &reply) {
                        if (req.frame.code != sim::kCodeTaskStop)
                            return false;
                        reply.set_result(kRefusal);
                        return true;
                    });
                }
                if (cancelled) {
                    sim::Faults late;
                    late.code_delay_ms[sim::kCodeTaskStop] = 600;
                    SetFaults(i, late);
                }
            }
            {
                CancelWaits cancel;
                CWaitWatch *before = wait_watch_set(cancelled ? &cancel : wait_watch_get());
                SipRunStop(M(w), AcqRunOpts::Stop(20, 10));
                wait_watch_set(before);
            }
            if (cancelled)
                std::this_thread::sleep_for(std::chrono::milliseconds(800));
            for (int i : list) {
                st[size_t(i)]->st.inst.set_hook({});
                SetFaults(i, sim::Faults());
            }
        }
        if (step.how == CommStopRefused || step.how == CommStopCancelledRefused) {
            // The run goes on and ends by itself; "Get results" then fetches what it measured.
            // Only the stations the start reached: one it was not sent to may still run a run before.
            test_util::eventually([&] {
                for (int i : list)
                    Info(i);
                for (int i : sent)
                    if (!st[size_t(i)]->dev->IsTaskIdle())
                        return false;
                return true;
            });
            Claim(w, false);
            SipRunPollOnce(M(w));
        }
        switch (step.how) {
        case CommStopRefused:
        case CommStopCancelledRefused:
        case CommEnds:
            // Many ticks: until the run ended and w shows every station's values, then a few more.
            ok = test_util::eventually(
                [&] {
                    Tick(w, step.status_first);
                    for (size_t k = 0; k < list.size(); ++k) {
                        // One the start was not sent to may still be acquiring from a step before.
                        if (list[k] != skipped && st[size_t(list[k])]->acq_sim.status().job_state != sim::kJobIdle)
                            return false;
                        if (!SameComm(M(w).CommResOf(*st[size_t(list[k])]->acq), step.comm, want[k]))
                            return false;
                    }
                    return true;
                },
                std::chrono::milliseconds(10000));
            if (!ok)
                f->what = "the run's common results were never shown as its own";
            break;
        case CommStopMid:
            for (int t = 0; t < 5; ++t)
                Tick(w, step.status_first);
            SipRunStop(M(w), AcqRunOpts::Stop(20, 150));
            break;
        case CommStopEarly:
            SipRunStop(M(w), AcqRunOpts::Stop(20, 150));
            break;
        default:
            break;
        }
        for (int t = 0; t < 4; ++t)
            Tick(w, !step.status_first);
        M(w).SetRetPollAll(false);
        for (int i : list) {
            sim::StartScript none;
            st[size_t(i)]->acq_sim.set_start_script(sim::kCodeStartGroundRes, none);
            st[size_t(i)]->acq_sim.set_start_script(sim::kCodeStartSelfPotential, none);
        }
        if (skipped >= 0 && away[size_t(skipped)] && !SetAway(skipped, false))
            return Failed(f, "the station never came back in reach");
        return ok;
    }

    // The stations of the survey left out are ticked and it is entered again over all of them in
    // the step's order, or the single-station measurement entered over one station (its next run
    // there may share the record of its run on another), then resumed or "Get results" pressed.
    void RunEnter(const Step &step)
    {
        if (step.who == Dax)
            Enter(Dax, {step.order % kStations}, step.get_results);
        else
            Enter(Array, SurveyOrder(step.order), step.get_results);
    }
    // w entered again over list (the single-station measurement over its first): those whose
    // parameters are not known are read, the results laid out over the new list, then a resume or
    // "Get results".
    void Enter(Who w, const std::vector<int> &list, bool get_results)
    {
        if (w == Array)
            survey = list;
        else
            dax = list.front();
        CGeoMeasSip &m = M(w);
        m.ClearGeoAcqs();
        for (int i : List(w))
            m.AddGeoAcq(st[size_t(i)]->acq);
        for (int i : List(w)) {
            if (!truth[size_t(i)].param_known)
                ReadParams(i);
        }
        m.GetParamAll(true);
        m.RecalAllResults();
        Open(w);
        Claim(w, !get_results);
        if (get_results)
            SipRunPollOnce(m);
        else
            SipRunResume(m);
        for (int t = 0; t < 3; ++t)
            Tick(w, true);
    }

    // The centre killed (between runs, or while a run goes on), started again, and the dialogs
    // opened in the order the step says.
    // The survey's run without GPS time under the page's file name, then its rerun so with one
    // station refusing it, unticked or out of reach for it, and a restart between runs (the rerun
    // running on or stopped): the stations' records of the two runs are one.
    bool RunRerun(const Step &step, double rho, Fail *f)
    {
        Open(Array);
        next_no_gps = true;
        next_new_file = false;
        if (!RunIpRaw(Array, rho, IpFull, -1))
            return Failed(f, "the first run's results never filled");
        next_no_gps = true;
        next_leave_away = step.how == IpLeaveOut && step.skip == SkipAway;
        const int how = step.how == IpRefuseOne && step.runs_on ? IpRefuseOneRunsOn : step.how;
        const bool filled = RunIpRaw(Array, rho * 2.0, how, step.refused, !step.runs_on);
        next_no_gps = false;
        next_leave_away = false;
        if (!filled)
            return Failed(f, "the rerun's results never filled");
        if (step.runs_on)
            SipRunClose(M(Array));
        Step r = step;
        r.kind = RestartStep;
        r.who = Array;
        r.how = RestartIdle;
        return RunRestart(r, rho, f);
    }

    bool RunRestart(const Step &step, double rho, Fail *f)
    {
        const Who w = step.who;
        bool running_ip = false;
        if (step.how == RestartMidIp) {
            // It acquires on: its blocks come after the restart.
            Open(w);
            RunIpRaw(w, rho, IpFull, -1, false, false);
            running_ip = true;
        } else if (step.how == RestartMidComm) {
            Open(w);
            Step c = step;
            c.kind = CommStep;
            c.how = CommEnds;
            c.run_ms = 400;
            for (int i : List(w)) {
                sim::StartScript s;
                s.tasks = {uint32_t(GEO_ACQ_TASK_GROUND_RES)};
                s.run_ms = 400;
                s.ends_with_res = true;
                s.res.ground_mask = 0x3F;
                s.res.ground.fill(999.5f);
                st[size_t(i)]->acq_sim.set_start_script(sim::kCodeStartGroundRes, s);
                AcqCommPrm prm = st[size_t(i)]->acq->GetCommPrm();
                prm.ch_sel_present = 1;
                std::fill(std::begin(prm.ch_sel), std::end(prm.ch_sel), uint8_t(1));
                st[size_t(i)]->acq->SetCommPrm(prm);
            }
            SipRunStart(M(w), SipStartKind::GroundRes, AcqRunOpts::Start(20, 150));
        }
        // The survey entered over the stations the step lists, in the main window's order.
        std::vector<int> entry;
        const std::vector<int> order = SurveyOrder(step.order);
        for (size_t k = 0; k < order.size(); ++k) {
            if (step.part == 0 || ((step.part >> k) & 1u))
                entry.push_back(order[k]);
        }
        for (int i = 0; i < kStations; ++i)
            if (((step.away >> i) & 1u) && !SetAway(i, true))
                return Failed(f, "a station never went out of reach");
        NewCentre(!step.late_entry, entry);
        // Entered again, the survey reads the parameters its first entry gave up on; its page was
        // filled before they came, with a fresh station's block, which the operator then sets to
        // what the stations report (the model's next runs measure with it).
        if (step.late_entry) {
            M(Array).GetParamAll(true);
            *M(Array).GetParamMeasSip() = st[size_t(List(Array)[0])]->acq->GetParamMeas();
        }
        auto open_dialogs = [&] {
            for (Who d : {step.first, step.first == Array ? Dax : Array}) {
                Open(d);
                Claim(d, !step.get_results);
                if (step.get_results)
                    SipRunPollOnce(M(d));
                else
                    SipRunResume(M(d));
                for (int t = 0; t < 3; ++t)
                    Tick(d, true);
            }
        };
        open_dialogs();
        if (step.away != 0) {
            // Back in reach: the main window polls them, the dialogs read the parameters they lack,
            // and each resumes or presses "Get results" again.
            for (int i = 0; i < kStations; ++i) {
                if (!away[size_t(i)])
                    continue;
                if (!SetAway(i, false))
                    return Failed(f, "a station never came back in reach");
                Info(i);
                if (Listed(Array, i) || Listed(Dax, i))
                    ReadParams(i);
            }
            for (Who d : {Array, Dax})
                M(d).GetParamAll(true);
            open_dialogs();
        }
        if (running_ip) {
            // The run's owner by its record fills with the run's blocks until stopped.
            CGeoMeasSip &m = M(w);
            const std::vector<int> list = List(w);
            const bool filled = test_util::eventually(
                [&] {
                    Tick(w, true);
                    CResult *res = m.GetResult();
                    m.RecalAllResults();
                    for (int ch = 0; ch < res->GetChNum(); ++ch) {
                        const int i = StationAt(w, res->GetChInfo(ch).idx_dev);
                        if (i >= 0 && O(w, i).rho != 0.0 && res->GetResItem(ch, 0, 0).stat[RES_APP].count < 1)
                            return false;
                    }
                    return res->GetChNum() > 0;
                },
                std::chrono::milliseconds(15000));
            SipRunStop(m, AcqRunOpts::Stop(20, 150));
            if (!filled)
                return Failed(f, "the resumed run's results never filled");
        }
        if (step.how == RestartMidComm) {
            for (int i : List(w))
                st[size_t(i)]->acq_sim.set_start_script(sim::kCodeStartGroundRes, sim::StartScript{});
            test_util::eventually([&] {
                for (int i : List(w))
                    Info(i);
                return !M(w).HasBusyDev();
            });
        }
        return true;
    }

    // ---- the checks ----

    static bool SameComm(const AcqCommRes &res, Kind kind, const CommVals &v)
    {
        const uint32_t mask = res.words[kind == Ground ? ACQ_RES_GROUND_MASK : ACQ_RES_VOLT_MASK] & 0x3Fu;
        if (mask != v.mask)
            return false;
        for (int c = 0; c < ACQ_RES_VALUE_NUM; ++c) {
            if (!((mask >> c) & 1u))
                continue;
            if (kind == Ground && res.Float(ACQ_RES_GROUND + c) != v.a[size_t(c)])
                return false;
            if (kind == Volt &&
                (res.Float(ACQ_RES_AC + c) != v.a[size_t(c)] || res.Float(ACQ_RES_DC + c) != v.b[size_t(c)]))
                return false;
        }
        return true;
    }

    // Appends to out what of w differs from what it must show.
    void Check(Who w, std::string *out)
    {
        CGeoMeasSip &m = M(w);
        // In the order of w's list, as its results and files number the stations.
        std::vector<Own> mine;
        for (int i : List(w))
            mine.push_back(O(w, i));
        auto note = [&](const std::string &s) { *out += std::string(kWhoNames[w]) + ": " + s + "\n"; };
        // The stations of which the centre has fetched a block of their runs: their rows show one
        // (set before the SRS is written; a run whose start has only just reached its station, which
        // has made no block yet, has nothing to show).
        std::vector<bool> fetched(mine.size(), false);
        // exact: every row of a station fetched from holds its run's value; else a row may also
        // still be empty.
        auto rows_ok = [&](const char *when, bool exact) {
            CResult *res = m.GetResult();
            for (int ch = 0; ch < res->GetChNum(); ++ch) {
                const ResChInfo info = res->GetChInfo(ch);
                const Own &o = mine[size_t(info.idx_dev)];
                for (int h = 0; h < res->GetHarmNum(); ++h) {
                    const ResItem it = res->GetResItem(ch, 0, h);
                    const double want = sim::SipGround{o.rho}.rho_at(m.GetFreq(0, h));
                    const bool has = it.stat[RES_APP].count > 0;
                    std::ostringstream s;
                    s << when << " rows of station " << info.idx_dev << " channel " << info.idx_dev_ch << ": "
                      << (has ? std::to_string(it.stat[RES_APP].value) : std::string("missing")) << ", its own "
                      << (o.rho == 0.0 ? std::string("missing") : std::to_string(want));
                    if ((o.rho == 0.0 && has) || (o.rho != 0.0 && exact && !has && fetched[size_t(info.idx_dev)]) ||
                        (has && o.rho != 0.0 && std::fabs(it.stat[RES_APP].value - want) > want * kRhoTolerance)) {
                        note(s.str());
                        return;
                    }
                }
                if (o.rho != 0.0 && (info.site_no != o.site0 + (info.idx_dev_ch - o.electric))) {
                    note(std::string(when) + " layout of station " + std::to_string(info.idx_dev) + ": site " +
                         std::to_string(info.site_no) + " on channel " + std::to_string(info.idx_dev_ch));
                    return;
                }
            }
        };
        rows_ok("the", false);
        // An ended run's rows hold every block it made there once something fetched them, and never
        // more.
        for (size_t k = 0; k < mine.size(); ++k) {
            if (mine[k].blocks < 0 || mine[k].rho == 0.0)
                continue;
            const int idx = m.FindGeoAcqIdx(st[size_t(List(w)[k])]->st.name);
            CResult *res = m.GetResult();
            int most = 0;
            for (int ch = 0; ch < res->GetChNum(); ++ch)
                if (res->GetChInfo(ch).idx_dev == idx)
                    most = std::max(most, int(res->GetResItem(ch, 0, 0).stat[RES_APP].count));
            if (most > mine[k].blocks || (!mine[k].blocks_pending && most != mine[k].blocks))
                note("station " + std::to_string(k) + ": rows computed " + std::to_string(most) + " times, its run made " +
                     std::to_string(mine[k].blocks) + " blocks" + (mine[k].blocks_pending ? " (not fetched yet)" : ""));
        }
        // Where a run of w's goes on filling on the station, w's rows fill from it; nowhere else.
        for (size_t k = 0; k < mine.size(); ++k) {
            const int i = List(w)[k];
            const bool fills = m.OwnsSpect(*st[size_t(i)]->acq);
            if (fills != (truth[size_t(i)].holder == int(w)))
                note("station " + std::to_string(k) + (fills ? " fills its rows" : " no longer fills its rows") +
                     ", its run's holder being " +
                     (truth[size_t(i)].holder < 0 ? std::string("nobody") : kWhoNames[truth[size_t(i)].holder]));
        }
        for (size_t k = 0; k < mine.size(); ++k) {
            const AcqCommRes res = m.CommResOf(*st[size_t(List(w)[k])]->acq);
            for (int kind = 0; kind < KindNum; ++kind) {
                const CommVals &v = mine[k].comm[size_t(kind)];
                if (v.pending && SameComm(res, Kind(kind), CommVals()))
                    continue;
                if (!SameComm(res, Kind(kind), v))
                    note(std::string(kind == Ground ? "ground resistance" : "self potential") + " of station " +
                         std::to_string(k) + ": mask 0x" +
                         QString::number(res.words[kind == Ground ? ACQ_RES_GROUND_MASK : ACQ_RES_VOLT_MASK], 16)
                             .toStdString() +
                         ", its own 0x" + QString::number(mine[k].comm[size_t(kind)].mask, 16).toStdString());
            }
        }
        // The SRS read back: it holds of a station's run what the centre has fetched of it.
        {
            CResult *res = m.GetResult();
            for (int ch = 0; ch < res->GetChNum(); ++ch) {
                const size_t k = size_t(res->GetChInfo(ch).idx_dev);
                for (int h = 0; h < res->GetHarmNum() && k < fetched.size(); ++h)
                    fetched[k] = fetched[k] || res->GetResItem(ch, 0, h).stat[RES_APP].count > 0;
            }
        }
        FILE *file = std::tmpfile();
        if (!file || !m.SaveResToFile(file)) {
            bool any = false;
            for (const Own &o : mine)
                any = any || o.rho != 0.0;
            if (any)
                note("no SRS written");
            if (file)
                std::fclose(file);
        } else {
            std::rewind(file);
            CFormatSRS srs;
            const bool read = srs.Read(file);
            std::fclose(file);
            if (!read) {
                note("the SRS does not read back");
            } else {
                for (int r = 0; r < srs.m_res.GetChNum(); ++r) {
                    const ResChInfo info = srs.m_res.GetChInfo(r);
                    const size_t k = size_t(info.idx_dev);
                    if (k >= mine.size())
                        continue;
                    const Own &o = mine[k];
                    int items = 0;
                    for (int h = 0; h < srs.m_spect_volt.DoGetBuffHarmNum(); ++h)
                        for (int b = 0; b < srs.m_spect_volt.DoGetCalNumUsed(); ++b)
                            items += srs.m_spect_volt.DoGetItemOf(r, 0, h, b).m_valid ? 1 : 0;
                    if ((o.rho == 0.0 && items > 0) || (o.rho != 0.0 && fetched[k] && items == 0)) {
                        const auto &acq = st[size_t(List(w)[k])]->acq;
                        note("SRS spectra of station " + std::to_string(k) + ": " + std::to_string(items) +
                             " items (rows filled " + std::to_string(fetched[k]) + ", taken " + std::to_string(acq->IsSpectTaken()) + ", its own " +
                             std::to_string(m.OwnsSpect(*acq)) + ", parameters known " +
                             std::to_string(acq->IsParamKnown()) + ", online " +
                             std::to_string(acq->GetDev()->IsOnline()) + ")");
                    }
                    if (o.rho != 0.0 && k < srs.m_vt_prm_dev.size() &&
                        srs.m_vt_prm_dev[k].site_no[o.electric] != o.site0)
                        note("SRS record of station " + std::to_string(k) + " is another's");
                    const int c = info.idx_dev_ch;
                    if (c < 0 || c >= ACQ_RES_VALUE_NUM || size_t(r) >= srs.m_groud_r.size() ||
                        size_t(r) >= srs.m_sp_ac.size())
                        continue;
                    for (int kind = 0; kind < KindNum; ++kind) {
                        const bool valid = kind == Ground ? srs.m_valid_groud_r[size_t(r)] : srs.m_valid_sp[size_t(r)];
                        const CommVals &v = o.comm[size_t(kind)];
                        const bool want_valid = (v.mask >> c) & 1u;
                        if (v.pending && !valid)
                            continue;
                        const bool same = kind == Ground ? srs.m_groud_r[size_t(r)] == v.a[size_t(c)]
                                                         : srs.m_sp_ac[size_t(r)] == v.a[size_t(c)] &&
                                                               srs.m_sp_dc[size_t(r)] == v.b[size_t(c)];
                        if (valid != want_valid || (valid && !same))
                            note(std::string("SRS ") + (kind == Ground ? "ground resistance" : "self potential") +
                                 " of station " + std::to_string(k) + " channel " + std::to_string(c) +
                                 " is not its own run's");
                    }
                }
            }
        }
        // The survey's parameter file: its own layouts, never the single-station run's.
        if (w == Array) {
            FILE *spm = std::tmpfile();
            if (!spm || !m.ExportParamFile(spm)) {
                note("no parameter file written");
            } else {
                std::rewind(spm);
                SipPrmMeas block;
                const int32_t version = ex_fread_s32(spm, -1);
                const bool read_block = version == FILE_SPM_VER && SipPubReadPrmMeas(spm, &block);
                const int32_t count = read_block ? ex_fread_s32(spm, -1) : -1;
                const bool head = count == int32_t(mine.size());
                for (int k = 0; head && k < count; ++k) {
                    SipPrmCh rec;
                    if (!SipPubReadPrmCh(spm, &rec)) {
                        note("the parameter file does not read back");
                        break;
                    }
                    bool any = false;
                    for (int c = 0; c < MAX_CH_NUM; ++c)
                        any = any || rec.ch_type[c] != SIP_CH_NONE;
                    if (any && (SipPrmChIsSingleLayout(&rec) || rec.site_no[0] != 2 * List(w)[size_t(k)]))
                        note("the parameter file's record of station " + std::to_string(k) + " is another's");
                }
                if (!head)
                    note("the parameter file's head does not read back");
            }
            if (spm)
                std::fclose(spm);
        }
        // A recomputation from what the measurement holds.
        m.RecalAllResults();
        rows_ok("recomputed", true);
    }

    // Runs steps after what the stations held before the centre started; an empty text when every
    // check held, else what failed first.
    std::string RunSequence(const std::vector<Step> &steps, uint32_t seed, uint32_t held_mask)
    {
        std::mt19937 rng(seed);
        edited = -1;
        ResetStations();
        if (held_mask != 0 && !HeldBefore(50.0 * double(1 + rng() % 60), held_mask))
            return "the survey held before never filled";
        NewCentre();
        for (size_t n = 0; n < steps.size(); ++n) {
            const Step &step = steps[n];
            const double rho = 50.0 * double(1 + rng() % 60);
            Fail f;
            bool ok = true;
            PutPageBack();
            next_no_gps = step.no_gps;
            next_new_file = step.new_file;
            next_leave_away = step.kind == IpStep && step.skip == SkipAway;
            switch (step.kind) {
            case IpStep:
                Open(step.who);
                ok = RunIpRaw(step.who, rho, step.how, step.refused);
                if (!ok)
                    f.what = "the run's results never filled";
                break;
            case CommStep:
                Open(step.who);
                ok = RunComm(step, int(n), &f);
                break;
            case RestartStep:
                ok = RunRestart(step, rho, &f);
                break;
            case GetResultsStep:
                Open(step.who);
                Claim(step.who, false);
                SipRunPollOnce(M(step.who));
                for (int t = 0; t < 5; ++t)
                    Tick(step.who, true);
                M(step.who).SetSpectPollAll(false);
                M(step.who).SetRetPollAll(false);
                // What a run left unfetched is fetched now, and is its own.
                for (int i : List(step.who)) {
                    for (CommVals &v : O(step.who, i).comm)
                        v.pending = false;
                    O(step.who, i).blocks_pending = false;
                }
                break;
            case ParamsStep:
                // The arrays are shaped for what the stations report: whoever held them keeps
                // what it had, and nobody fills from them until a start or a claim. Read again, a
                // station's record tells whose run it holds, as after a restart.
                for (auto &s : st)
                    s->acq->GetParam(true);
                for (int i = 0; i < kStations; ++i)
                    ReadParams(i);
                // The model does not follow block counts across a reshape.
                for (auto &mine : own)
                    for (Own &o : mine)
                        o.blocks = -1;
                break;
            case PageStep:
                EditPage(step.who);
                break;
            case SelfCheckStep:
                ok = RunSelfCheck(step, &f);
                break;
            case EnterStep:
                RunEnter(step);
                break;
            case RerunStep:
                ok = RunRerun(step, rho, &f);
                break;
            case StepKindNum:
                break;
            }
            next_no_gps = false;
            next_new_file = false;
            next_leave_away = false;
            std::string out;
            if (!ok)
                out = "the step itself: " + f.what + "\n";
            // The operator's next look comes after the event loop ran.
            QCoreApplication::processEvents();
            Check(Array, &out);
            Check(Dax, &out);
            if (!out.empty())
                return "after step " + std::to_string(n + 1) + " (" + Describe(step) + "):\n" + out;
        }
        return std::string();
    }

    static bool Failed(Fail *f, const std::string &what)
    {
        f->what = what;
        return false;
    }

    static constexpr int kDaxCh = 2;  // the single-station layout's measuring channel
    static constexpr float kDaxCurrent = 10.0f;  // the survey's is the stations' own 5 A
    sim::SurveyTiming timing;
    std::vector<sim::SipParams> records;  // each station's own, as it was first found
    std::vector<std::unique_ptr<sip_test::SipStation>> st;
    std::unique_ptr<CGeoMeasSip> meas[WhoNum];
    std::vector<Own> own[WhoNum];
    std::vector<Truth> truth;
    std::array<bool, WhoNum> started{};  // it has started an IP run since the centre started
    // What the centre's record of w's last IP start holds (start_record.h): of that start's run, with
    // the stations that acknowledged it, or with its answers unseen; none: no record.
    struct StartRec {
        bool valid = false;
        bool answered = false;
        Stamp stamp;
        std::vector<int> acked;
        std::vector<int> listed;
        bool repeats = false;  // its run's record is the one of the start before
    };
    std::array<StartRec, WhoNum> start_rec{};
    test_util::TempDir record_dir{"vexa_sip_seq_records"};
    // The run it resumes before it has started here (none yet: has_resumed false), and its list then
    // with whether their records were known.
    std::array<bool, WhoNum> has_resumed{};
    std::array<Stamp, WhoNum> resumed{};
    std::array<std::vector<std::pair<int, bool>>, WhoNum> resumed_over{};
    std::vector<int> survey = {kShared, 0, 1};  // the survey's list as last entered
    int dax = kShared;  // the station the single-station measurement was last entered over
    int last_run = 0;  // the serial of the last IP start (Truth::run, Own::run)
    // The next IP start has no GPS time, or a file of its own; the starts with GPS time so far, and
    // the files named.
    bool next_no_gps = false;
    bool next_new_file = false;
    bool next_leave_away = false;  // the next IP start's left-out station is out of reach
    int gps_starts = 0;
    int files = 0;
    static constexpr int32_t kNoGpsTime = 1700000000;  // every start without GPS time
    static constexpr int32_t kGpsTime = 1750000000;    // the first with it; each later one a minute on
};



// A sequence of steps, the seed of its grounds, and the common results the stations held before.
struct SequenceRow {
    std::vector<Step> steps;
    uint32_t seed;
    uint32_t held;
};

// Runs each sequence from fresh stations; a failure names its seed, what the stations held and
// its steps (and base, the seed the draws came from).
void RunAll(Sequences &seq, const std::vector<SequenceRow> &runs, std::optional<unsigned> base = std::nullopt)
{
    int failed = 0;
    for (const SequenceRow &r : runs) {
        const std::string out = seq.RunSequence(r.steps, r.seed, r.held);
        if (out.empty())
            continue;
        ++failed;
        std::string d;
        for (const Step &s : r.steps)
            d += (d.empty() ? "" : "; ") + Describe(s);
        ADD_FAILURE() << "seed " << r.seed << ", held 0x" << std::hex << r.held << std::dec << ", sequence " << d << "\n"
                      << out;
    }
    EXPECT_EQ(failed, 0) << "of " << runs.size() << " sequences"
                         << (base ? " (base seed " + std::to_string(*base) + ")" : std::string());
}

// The steps of the tables of sequences found before, by name.
namespace rows {

inline Step ip(Who w, int how, int refused = 0)
{
    Step s;
    s.kind = IpStep;
    s.who = w;
    s.how = how;
    s.refused = refused;
    return s;
}

inline Step comm(Who w, Kind k, int how, uint32_t mask, bool clears = false, bool status_first = true)
{
    Step s;
    s.kind = CommStep;
    s.who = w;
    s.comm = k;
    s.how = how;
    s.mask = mask;
    s.clears = clears;
    s.status_first = status_first;
    return s;
}

inline Step sel(Step s, uint32_t channels)
{
    s.sel = channels;
    return s;
}

inline Step late(Step s)
{
    s.late = true;
    return s;
}

inline Step restart(Who w, int when, Who first, bool get_results)
{
    Step s;
    s.kind = RestartStep;
    s.who = w;
    s.how = when;
    s.first = first;
    s.get_results = get_results;
    return s;
}

inline Step ground_on(Who w, uint32_t channels)
{
    Step s = comm(w, Ground, CommEnds, 0x3F);
    s.sel = channels;
    s.merges = true;
    return s;
}

// A run that measures only the channels of mask among those it selects, over a station that
// keeps what it held of the others.
inline Step fewer(Who w, Kind k, uint32_t mask, uint32_t channels)
{
    Step s = comm(w, k, CommEnds, mask);
    s.sel = channels;
    s.merges = true;
    return s;
}

inline Step params()
{
    Step s;
    s.kind = ParamsStep;
    return s;
}

inline Step get(Who w)
{
    Step s;
    s.kind = GetResultsStep;
    s.who = w;
    return s;
}

inline Step page(Who w)
{
    Step s;
    s.kind = PageStep;
    s.who = w;
    return s;
}

inline Step late_entry(Step s)
{
    s.late_entry = true;
    return s;
}

inline Step self_check(bool empties)
{
    Step s;
    s.kind = SelfCheckStep;
    s.empties = empties;
    return s;
}

inline Step empties(Step s)
{
    s.empties = true;
    return s;
}

inline Step no_gps(Step s)
{
    s.no_gps = true;
    return s;
}

inline Step new_file(Step s)
{
    s.new_file = true;
    return s;
}

inline Step repeat(Step s)
{
    s.repeat = true;
    return s;
}

// After the restart the survey is entered over the list positions of part (all when 0) of its
// order-th list.
inline Step listed(Step s, int order, uint32_t part)
{
    s.order = order;
    s.part = part;
    return s;
}

// The common start is not sent to the station at list position k: unticked, or out of reach.
inline Step skip(Step s, int how, int k)
{
    s.skip = how;
    s.refused = k;
    return s;
}

// The stations (bits of their indexes) out of reach as the centre starts again.
inline Step away(Step s, uint32_t stations)
{
    s.away = stations;
    return s;
}

inline Step enter(int order, bool get_results)
{
    Step s;
    s.kind = EnterStep;
    s.order = order;
    s.get_results = get_results;
    return s;
}

}  // namespace rows

// The most stacks any row of station i shows in w's results.
int ComputedOf(Sequences &seq, Who w, int i)
{
    CGeoMeasSip &m = seq.M(w);
    const int idx = m.FindGeoAcqIdx(seq.st[size_t(i)]->st.name);
    CResult *res = m.GetResult();
    int most = 0;
    for (int ch = 0; ch < res->GetChNum(); ++ch)
        if (res->GetChInfo(ch).idx_dev == idx)
            most = std::max(most, int(res->GetResItem(ch, 0, 0).stat[RES_APP].count));
    return most;
}

// The stacks of station i that each SRS row of w's saved file holds (one entry a row of it).
std::vector<int> SavedStacksOf(Sequences &seq, Who w, int i)
{
    CGeoMeasSip &m = seq.M(w);
    const int idx = m.FindGeoAcqIdx(seq.st[size_t(i)]->st.name);
    std::vector<int> out;
    FILE *file = std::tmpfile();
    if (!file || !m.SaveResToFile(file)) {
        if (file)
            std::fclose(file);
        return out;
    }
    std::rewind(file);
    CFormatSRS srs;
    const bool read = srs.Read(file);
    std::fclose(file);
    if (!read)
        return out;
    for (int r = 0; r < srs.m_res.GetChNum(); ++r) {
        if (srs.m_res.GetChInfo(r).idx_dev != idx)
            continue;
        int stacked = 0;
        for (int b = 0; b < srs.m_spect_volt.DoGetCalNumUsed(); ++b)
            stacked += srs.m_spect_volt.DoGetItemOf(r, 0, 0, b).m_valid ? 1 : 0;
        out.push_back(stacked);
    }
    return out;
}





}  // namespace sip_seq
