// What the array SIP survey and the single-station measurement (DAX) hold of a station they share:
// generated sequences of runs of either over simulated stations, a restart of the centre over a
// running survey among them, each checked after every step against what each measurement itself
// measured; and the common-results poll after a run of fewer channels than the one before.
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
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "core/acq/acq_run.h"
#include "core/acq/geo_acq_kel.h"
#include "core/acq/geo_acq_sip.h"
#include "core/cmd_catalog.h"
#include "core/meas/geo_meas_csamt.h"
#include "core/meas/geo_meas_sip.h"
#include "core/meas/sip_run.h"
#include "core/station/dev.h"
#include "core/wait_watch.h"
#include "foundation/ex_file.h"
#include "processing/format_srs.h"
#include "processing/pub_define.h"
#include "sip_station.h"
#include "test_util.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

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
// Self-check: the self-check tool's start on the shared station, outside both SIP dialogs.
enum StepKind { IpStep, CommStep, RestartStep, GetResultsStep, ParamsStep, PageStep, SelfCheckStep, StepKindNum };
// Unanswered: the station takes the start, its answer comes late and the operator cancels the
// wait. Left out: one station of the list is not ticked for the start. Runs on: taken, and the
// dialog closed while the stations acquire on. Refused late: the stations refuse the start, the
// refusal coming after the operator cancelled the wait; they go on with what they ran. Ends closed:
// taken, the dialog closed (nothing polls) and the run ends by itself, its last blocks unfetched.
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
};

std::string Describe(const Step &st)
{
    static const char *const ip[] = {"IP", "IP stopped early", "IP refused", "IP refused on one", "IP unanswered",
                                     "IP leaving out", "IP running on", "IP refused late",
                                     "IP ending closed"};
    static const char *const comm[] = {"ends", "refused", "stopped early", "stopped mid-run", "unanswered",
                                       "stop refused", "ends unpolled", "stop cancelled, then taken",
                                       "stop cancelled, then refused"};
    static const char *const when[] = {"between runs", "mid-IP", "mid common run"};
    char buf[200];
    switch (st.kind) {
    case IpStep:
        std::snprintf(buf, sizeof buf, "%s %s%s", kWhoNames[st.who], ip[st.how],
                      st.how == IpRefuseOne || st.how == IpLeaveOut ? (" #" + std::to_string(st.refused)).c_str()
                                                                      : "");
        break;
    case CommStep:
        std::snprintf(buf, sizeof buf, "%s %s 0x%02X on 0x%02X %s%s%s%s, %d ms", kWhoNames[st.who],
                      st.comm == Ground ? "ground" : "SP", unsigned(st.mask), unsigned(st.sel), comm[st.how],
                      st.clears ? ", clears" : "", st.merges ? ", keeps the others" : st.late ? ", values after idle" : "",
                      st.status_first ? "" : ", poll first", st.run_ms);
        if (st.empties)
            std::snprintf(buf + std::strlen(buf), sizeof buf - std::strlen(buf), ", empties the blocks");
        break;
    case RestartStep:
        std::snprintf(buf, sizeof buf, "restart %s (%s), %s first, %s%s", when[st.how], kWhoNames[st.who],
                      kWhoNames[st.first], st.get_results ? "Get results" : "resume",
                      st.late_entry ? ", the survey entered before its stations answered" : "");
        break;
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

// What one measurement must show of one station: only what its own runs were seen to produce.
struct Own {
    double rho = 0.0;   // the blocks of that run; 0: missing
    int site0 = -1;     // the first site number of the record it runs with; -1: not checked
    int electric = -1;  // its first electric channel
    std::array<CommVals, KindNum> comm{};
    int run = 0;        // the station's run its last start, acknowledged there, began; 0: none
    // Of a run that ended by itself: the blocks it made there (-1: not followed); pending while
    // nothing has fetched them since (its "Get results", or any start on the station, must).
    int blocks = -1;
    bool blocks_pending = false;
};

// What the station itself holds and runs.
struct Truth {
    Who record = Array;  // whose layout its record is (the last start it took)
    double rho = 0.0;    // its blocks' ground; 0: none
    int holder = -1;     // the measurement whose part the centre fills from the station (-1: none)
    bool param_known = true;  // the centre knows the station's parameters (read since the last doubt)
    int run = 0;         // the start whose run it holds (a serial; 0: one from before the centre)
    // The blocks of a run the centre fetched while no measurement held the station (every start
    // fetches first): the measurement whose run it was takes them at its next resume or "Get
    // results", wherever the station's record has gone since. rho 0: none.
    Who secured_for = Array;
    double secured_rho = 0.0;
    int secured_run = 0;
};

// Cancels every wait of this thread once it has lasted 100 ms: the operator's Cancel in the
// progress window.
struct CancelWaits : CWaitWatch {
    bool OnWaitTick(const WaitWhat &, uint64_t elapsed_ms) override { return elapsed_ms >= 100; }
    void OnWaitEnd() override {}
};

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
    // The survey lists the shared station first, so that its block after a restart could be read
    // from a station the single-station run holds.
    std::vector<int> List(Who w) const
    {
        return w == Array ? std::vector<int>{kShared, 0, 1} : std::vector<int>{kShared};
    }

    // A new centre: new station objects and measurements, as after a start of the program; every
    // station's parameters read as entering the method reads them. What the measurements must show
    // follows from the stations' own records.
    // answered false: the survey's dialog is made while the stations' answers to the get-parameter
    // request come late and the operator cancels that wait (a loaded radio), so that it is laid out
    // before it knows any station's run; the single-station one reads them as usual.
    void NewCentre(bool answered = true)
    {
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
            s->get_info();
        }
        for (int w = 0; w < WhoNum; ++w) {
            meas[w].reset(new CGeoMeasSip);
            meas[w]->SetSingleStation(w == Dax);
            for (int i : List(Who(w)))
                meas[w]->AddGeoAcq(st[size_t(i)]->acq);
            if (!answered && w == Array) {
                for (int i : List(Array)) {
                    sim::Faults late;
                    late.code_delay_ms[sim::kCodeSipGetParam] = 600;
                    st[size_t(i)]->st.inst.set_faults(late);
                }
                CancelWaits cancel;
                CWaitWatch *before = wait_watch_set(&cancel);
                meas[w]->GetParamAll(true);
                wait_watch_set(before);
                meas[w]->LoadParamFromGeoAcq();
                std::this_thread::sleep_for(std::chrono::milliseconds(800));
                for (int i : List(Array))
                    st[size_t(i)]->st.inst.set_faults(sim::Faults());
                own[w].assign(List(Who(w)).size(), Own());
                continue;
            }
            // A get-parameter request lost to a loaded machine is asked again, as entering the
            // method again would.
            for (int tries = 0; tries < 3; ++tries) {
                bool known = true;
                for (int i : List(Who(w)))
                    known = known && st[size_t(i)]->acq->IsParamKnown();
                if (known)
                    break;
                meas[w]->GetParamAll(true);
            }
            meas[w]->LoadParamFromGeoAcq();
            own[w].assign(List(Who(w)).size(), Own());
        }
        // Nothing of the stations is fetched yet: a resume or "Get results" brings it (Claim).
        for (Truth &t : truth) {
            t.holder = -1;
            t.param_known = true;
            t.secured_rho = 0.0;
        }
        started = {};
        // Each resumes the latest run of its own the stations report (none while the survey's
        // stations have not answered).
        for (int w = 0; w < WhoNum; ++w)
            resumed[w] = answered || w != Array ? LatestRun(Who(w)) : 0;
    }

    int LatestRun(Who w) const
    {
        int latest = 0;
        for (int i : List(w)) {
            const Truth &t = truth[size_t(i)];
            if (t.record == w && t.param_known)
                latest = std::max(latest, t.run);
        }
        return latest;
    }

    // A resume (which does something only while a station of w's list is busy) or "Get results" of
    // w: the stations no measurement holds whose record is w's layout are w's, with what they hold.
    // Once it has started in this centre, its run is the one it started: it takes back only a
    // station still holding the run its own acknowledged start began there.
    void Claim(Who w, bool resume)
    {
        const std::vector<int> list = List(w);
        bool busy = false;
        for (int i : list)
            busy = busy || !st[size_t(i)]->dev->IsTaskIdle();
        if (resume && !busy)
            return;
        if (!started[w] && resumed[w] == 0)
            resumed[w] = LatestRun(w);
        for (size_t k = 0; k < list.size(); ++k) {
            Truth &t = truth[size_t(list[k])];
            // Its own run's blocks set aside by a start while nobody held the station.
            const int of = started[w] ? own[w][k].run : resumed[w];
            const bool secured = t.secured_rho != 0.0 && t.secured_for == w && of != 0 && t.secured_run == of;
            const bool live = t.holder == -1 && t.record == w && t.param_known &&
                              !(started[w] && (own[w][k].run == 0 || own[w][k].run != t.run));
            if (!live && !secured)
                continue;
            if (live)
                t.holder = w;
            if (live && t.rho != 0.0)
                own[w][k].rho = t.rho;
            else if (secured && (!live || t.secured_run == t.run))
                own[w][k].rho = t.secured_rho;
            else if (!(live && own[w][k].rho != 0.0))
                own[w][k].rho = t.rho;
            // (Else the station emptied its blocks since: the copy the measurement kept fills its
            // array again.)
            if (secured && (!live || t.secured_run == t.run)) {
                t.secured_rho = 0.0;
                // The model does not follow block counts through a copy set aside.
                own[w][k].blocks = -1;
            }
            own[w][k].site0 = w == Dax ? kDaxCh : 2 * list[k];
            own[w][k].electric = w == Dax ? kDaxCh : 0;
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
        SipPrmCh r = ArrayRecord(kShared);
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
        st[kShared]->acq->SetParamDevDax(DaxRecord());
        M(Dax).GetParamMeasSip()->curr_value = kDaxCurrent;
    }
    void Open(Who w) { w == Array ? OpenArray() : OpenDax(); }

    // One tick of the dialog: the stations' status and the result poll, in either order.
    void Tick(Who w, bool status_first)
    {
        if (status_first)
            for (int i : List(w))
                st[size_t(i)]->get_info();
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
                st[size_t(i)]->get_info();
        QCoreApplication::processEvents();
    }

    // ---- the steps ----

    // An IP start of w over its list; the truth and w's expectations follow what the stations took.
    bool RunIpRaw(Who w, double rho, int how, int refused_k, bool stop = true, bool wait = true)
    {
        const std::vector<int> list = List(w);
        sim::SipGround g;
        g.rho = rho;
        std::vector<bool> refuses(list.size(), how == IpRefuseAll || how == IpRefusedLate);
        if (how == IpRefuseOne)
            refuses[size_t(refused_k)] = true;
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
        for (size_t k = 0; k < list.size(); ++k)
            if (!left[k])
                SettleBlocks(list[k]);
        for (size_t k = 0; k < list.size(); ++k)
            st[size_t(list[k])]->dev->m_checked = left[k] ? 0 : 1;
        const bool unanswered = how == IpUnanswered || how == IpRefusedLate;
        Start(w, SipStartKind::Sip, unanswered, sim::kCodeSipStart);
        started[w] = true;
        ++last_run;
        for (size_t k = 0; k < list.size(); ++k) {
            Own &o = own[w][k];
            Truth &t = truth[size_t(list[k])];
            o.site0 = w == Dax ? kDaxCh : 2 * list[k];
            o.electric = w == Dax ? kDaxCh : 0;
            const bool took = !refuses[k] && !left[k];
            o.rho = took && how != IpStopEarly && how != IpUnanswered ? rho : 0.0;
            o.run = took && how != IpUnanswered ? last_run : 0;
            o.blocks = -1;
            o.blocks_pending = false;
            if (took) {
                t.record = w;
                t.rho = how == IpStopEarly ? 0.0 : rho;
                t.holder = int(w);
                t.run = last_run;
            } else if (t.holder == w) {
                t.holder = -1;
            }
        }
        if (unanswered)
            Unanswered(list);
        bool filled = true;
        if (wait && (how == IpFull || how == IpRefuseOne || how == IpLeaveOut || how == IpRunsOn ||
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
                        st[size_t(i)]->get_info();
                    return !M(w).HasBusyDev();
                },
                std::chrono::milliseconds(15000));
            QCoreApplication::processEvents();
            for (size_t k = 0; k < list.size() && ended; ++k) {
                own[w][k].blocks = st[size_t(list[k])]->acq_sim.spect().blocks;
                own[w][k].blocks_pending = true;
            }
            filled = filled && ended;
        }
        if (stop && !unanswered && how != IpRunsOn && how != IpEndsClosed) {
            SipRunStop(M(w), AcqRunOpts::Stop(20, 150));
            QCoreApplication::processEvents();
        }
        for (size_t k = 0; k < list.size(); ++k) {
            st[size_t(list[k])]->acq_sim.set_start_script(sim::kCodeSipStart, sim::StartScript{});
            st[size_t(list[k])]->dev->m_checked = 1;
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
            st[size_t(i)]->st.inst.set_faults(late);
        }
        CancelWaits cancel;
        CWaitWatch *before = wait_watch_set(&cancel);
        const AcqRunReport r = SipRunStart(M(w), kind, AcqRunOpts::Start(20, 150));
        wait_watch_set(before);
        for (int i : List(w))
            st[size_t(i)]->st.inst.set_faults(sim::Faults());
        // The late answer holds back every reply behind it on its connection: the next step begins
        // once it has gone (and the station has measured a while).
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        return r;
    }

    // A start over station i fetches what the station holds first: the blocks of an ended run are
    // then all in, in whichever part keeps them.
    void SettleBlocks(int i)
    {
        // Nobody holds them: the centre fetches the run the station reports where it knows the
        // station's parameters, and keeps them for that run's measurement.
        Truth &t = truth[size_t(i)];
        if (t.holder == -1 && t.param_known && t.rho != 0.0 &&
            !(t.secured_rho != 0.0 && t.secured_run == t.run && t.secured_for == t.record)) {
            t.secured_for = t.record;
            t.secured_rho = t.rho;
            t.secured_run = t.run;
        }
        for (int w = 0; w < WhoNum; ++w) {
            const std::vector<int> list = List(Who(w));
            for (size_t k = 0; k < list.size() && k < own[w].size(); ++k)
                if (list[k] == i)
                    own[w][k].blocks_pending = false;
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
    void Emptied(const std::vector<int> &list, uint8_t code, bool taken)
    {
        for (int i : list) {
            st[size_t(i)]->acq_sim.set_spect_growth(code, sim::SpectGrowth{});
            if (taken)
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
            return Failed(f, "the self-check was not started");
        const bool ended = test_util::eventually(
            [&] {
                s.get_info();
                return s.dev->IsTaskIdle();
            },
            std::chrono::milliseconds(10000));
        return ended || Failed(f, "the self-check never ended");
    }

    // Whatever the stations of an unanswered start hold is nobody's: the model forgets who holds them.
    void Unanswered(const std::vector<int> &list)
    {
        for (int i : list) {
            truth[size_t(i)].holder = -1;
            truth[size_t(i)].param_known = false;
        }
    }

    // A start of kind by w first fetches what its stations hold of the kind and the centre lacks:
    // the values the other measurement's run left unfetched on a shared station come in then,
    // and are that run's.
    void SettlePending(Who w, Kind kind)
    {
        const Who o = w == Array ? Dax : Array;
        const std::vector<int> mine = List(w);
        const std::vector<int> theirs = List(o);
        for (size_t k = 0; k < theirs.size(); ++k) {
            if (std::find(mine.begin(), mine.end(), theirs[k]) != mine.end())
                own[o][k].comm[kind].pending = false;
        }
    }

    // A ground-resistance or self-potential start of w, answered as the step says.
    bool RunComm(const Step &step, int n, Fail *f)
    {
        const Who w = step.who;
        const std::vector<int> list = List(w);
        // Self potential measures every channel; ground resistance those the page selects.
        const uint32_t sel = step.comm == Ground ? step.sel : 0x3Fu;
        for (int i : list)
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
            // A station that keeps what it held measures every channel it was asked for (its old
            // value of one it skipped could not be told from a new one); one that replaces what it
            // held may report fewer, but not none (it would then keep what it held).
            v.mask = step.merges || (step.mask & sel) == 0 ? sel : step.mask & sel;
            for (int c = 0; c < ACQ_RES_VALUE_NUM; ++c) {
                v.a[size_t(c)] = step.comm == Ground ? float(100 * (n + 1) + 10 * list[k] + c) + 0.5f
                                                     : float(0.001 * (n + 1) + 0.0001 * (list[k] * 6 + c));
                v.b[size_t(c)] = step.comm == Ground ? 0.0f : -float(0.002 * (n + 1) + 0.0001 * (list[k] * 6 + c));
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
        Start(w, step.comm == Ground ? SipStartKind::GroundRes : SipStartKind::SelfPotential,
              step.how == CommUnanswered, code);
        if (step.empties)
            Emptied(list, code, step.how != CommRefused);
        SettlePending(w, step.comm);
        // A ground-resistance or self-potential run, answered or not, leaves the stations' blocks
        // and records as they were: who holds them stays as it was.
        const bool its = step.how == CommEnds || step.how == CommStopRefused || step.how == CommEndsUnpolled
                         || step.how == CommStopCancelledRefused;
        for (size_t k = 0; k < list.size(); ++k) {
            own[w][k].comm[step.comm] = its ? want[k] : CommVals();
            own[w][k].comm[step.comm].pending = step.how == CommEndsUnpolled;
        }
        if (step.how == CommEndsUnpolled) {
            // The dialog closes: no result is fetched; the status poll alone sees the runs end.
            M(w).SetSpectPollAll(false);
            M(w).SetRetPollAll(false);
            const bool ended = test_util::eventually(
                [&] {
                    for (int i : list)
                        st[size_t(i)]->get_info();
                    for (int i : list)
                        if (!st[size_t(i)]->dev->IsTaskIdle())
                            return false;
                    return true;
                },
                std::chrono::milliseconds(10000));
            for (int i : list)
                st[size_t(i)]->acq_sim.set_start_script(
                    step.comm == Ground ? sim::kCodeStartGroundRes : sim::kCodeStartSelfPotential, sim::StartScript{});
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
                    st[size_t(i)]->st.inst.set_faults(late);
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
                st[size_t(i)]->st.inst.set_faults(sim::Faults());
            }
        }
        if (step.how == CommStopRefused || step.how == CommStopCancelledRefused) {
            // The run goes on and ends by itself; "Get results" then fetches what it measured.
            test_util::eventually([&] {
                for (int i : list)
                    st[size_t(i)]->get_info();
                return !M(w).HasBusyDev();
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
                        if (st[size_t(list[k])]->acq_sim.status().job_state != sim::kJobIdle)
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
        return ok;
    }

    // The centre killed (between runs, or while a run goes on), started again, and the dialogs
    // opened in the order the step says.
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
        NewCentre(!step.late_entry);
        // Entered again, the survey reads the parameters its first entry gave up on; its page was
        // filled before they came, with a fresh station's block, which the operator then sets to
        // what the stations report (the model's next runs measure with it).
        if (step.late_entry) {
            M(Array).GetParamAll(true);
            *M(Array).GetParamMeasSip() = st[size_t(List(Array)[0])]->acq->GetParamMeas();
        }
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
        if (running_ip) {
            // The run's owner by its record fills with the run's blocks until stopped.
            CGeoMeasSip &m = M(w);
            const std::vector<int> list = List(w);
            const bool filled = test_util::eventually(
                [&] {
                    Tick(w, true);
                    CResult *res = m.GetResult();
                    m.RecalAllResults();
                    for (int ch = 0; ch < res->GetChNum(); ++ch)
                        if (res->GetResItem(ch, 0, 0).stat[RES_APP].count < 1)
                            return false;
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
                    st[size_t(i)]->get_info();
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
        const std::vector<Own> &mine = own[w];
        auto note = [&](const std::string &s) { *out += std::string(kWhoNames[w]) + ": " + s + "\n"; };
        // exact: every row holds its run's value; else a row may also still be empty.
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
                    if ((o.rho == 0.0 && has) || (o.rho != 0.0 && exact && !has) ||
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
        // The SRS read back.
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
                    if ((o.rho != 0.0) != (items > 0)) {
                        const auto &acq = st[size_t(List(w)[k])]->acq;
                        note("SRS spectra of station " + std::to_string(k) + ": " + std::to_string(items) +
                             " items (taken " + std::to_string(acq->IsSpectTaken()) + ", its own " +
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
                for (Own &o : own[step.who]) {
                    for (CommVals &v : o.comm)
                        v.pending = false;
                    o.blocks_pending = false;
                }
                break;
            case ParamsStep:
                // The arrays are shaped for what the stations report: whoever held them keeps
                // what it had, and nobody fills from them until a start or a claim.
                for (auto &s : st)
                    s->acq->GetParam(true);
                // Read again, a station's record tells whose run it holds, as after a restart.
                for (Truth &t : truth) {
                    t.holder = -1;
                    t.param_known = true;
                }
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
            case StepKindNum:
                break;
            }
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
    std::array<int, WhoNum> resumed{};   // the run it resumes before it has started here (0: none)
    int last_run = 0;  // the serial of the last IP start (Truth::run, Own::run)
};

// The sanitizer builds run the same steps several times slower; they draw fewer sequences, the plain
// build the most.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define VEXA_SIP_OWN_SANITIZED 1
#endif
#endif
#ifdef VEXA_SIP_OWN_SANITIZED
constexpr unsigned kRuns = 40;
#else
constexpr unsigned kRuns = 120;
#endif

unsigned EnvOr(const char *name, unsigned fallback)
{
    const char *v = std::getenv(name);
    return v && *v ? unsigned(std::strtoul(v, nullptr, 10)) : fallback;
}

Step DrawStep(std::mt19937 &rng)
{
    static const uint32_t masks[] = {0x3F, 0x0F, 0x03, 0x30};
    Step s;
    s.kind = StepKind(rng() % StepKindNum);
    s.who = Who(rng() % WhoNum);
    switch (s.kind) {
    case IpStep:
        s.how = int(rng() % IpHowNum);
        s.refused = s.who == Array ? int(rng() % kStations) : 0;
        // The single-station run has one station: leaving it out leaves no start.
        if (s.how == IpLeaveOut && s.who == Dax)
            s.how = IpRefuseOne;
        break;
    case CommStep:
        s.how = int(rng() % CommHowNum);
        s.comm = Kind(rng() % KindNum);
        s.mask = masks[rng() % 4];
        s.clears = rng() % 2 == 0;
        s.status_first = rng() % 2 == 0;
        s.sel = masks[rng() % 4] | 0x04u;
        s.merges = rng() % 2 == 0;
        s.run_ms = 150 + int(rng() % 400);
        s.late = !s.merges && rng() % 2 == 0;
        s.empties = rng() % 3 == 0;
        break;
    case SelfCheckStep:
        s.empties = rng() % 2 == 0;
        break;
    case RestartStep:
        s.how = int(rng() % RestartWhenNum);
        s.first = Who(rng() % WhoNum);
        s.get_results = rng() % 2 == 0;
        s.late_entry = rng() % 3 == 0;
        break;
    default:
        break;
    }
    return s;
}

// Sequences of three to six steps drawn at random (VEXA_SIP_OWN_SEED and VEXA_SIP_OWN_RUNS choose
// them) over stations that may hold a survey and common results from before the centre started:
// starts taken, refused on one station or all, stopped before anything was measured or mid-run,
// common runs over many poll ticks with the status before or after the result poll, on stations that
// clear their values at a start or keep them, restarts between runs or while either measurement's
// run goes on, either dialog opened first after one, resuming or pressing "Get results". After every
// step each measurement's rows, layout, common results, SRS and recomputation hold exactly its own
// runs' values, or nothing where nothing can be told to be its own.
TEST(SipOwnership, GeneratedSequencesKeepEachMeasurementsOwn)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());

    struct Run {
        std::vector<Step> steps;
        uint32_t seed;
        uint32_t held;
    };
    auto ip = [](Who w, int how, int refused = 0) {
        Step s;
        s.kind = IpStep;
        s.who = w;
        s.how = how;
        s.refused = refused;
        return s;
    };
    auto comm = [](Who w, Kind k, int how, uint32_t mask, bool clears = false, bool status_first = true) {
        Step s;
        s.kind = CommStep;
        s.who = w;
        s.comm = k;
        s.how = how;
        s.mask = mask;
        s.clears = clears;
        s.status_first = status_first;
        return s;
    };
    auto sel = [](Step s, uint32_t channels) {
        s.sel = channels;
        return s;
    };
    auto late = [](Step s) {
        s.late = true;
        return s;
    };
    auto restart = [](Who w, int when, Who first, bool get_results) {
        Step s;
        s.kind = RestartStep;
        s.who = w;
        s.how = when;
        s.first = first;
        s.get_results = get_results;
        return s;
    };
    auto ground_on = [&comm](Who w, uint32_t sel) {
        Step s = comm(w, Ground, CommEnds, 0x3F);
        s.sel = sel;
        s.merges = true;
        return s;
    };
    // A run that measures only the channels of mask among those it selects, over a station that
    // keeps what it held of the others.
    auto fewer = [&comm](Who w, Kind k, uint32_t mask, uint32_t sel) {
        Step s = comm(w, k, CommEnds, mask);
        s.sel = sel;
        s.merges = true;
        return s;
    };
    auto params = [] {
        Step s;
        s.kind = ParamsStep;
        return s;
    };
    auto get = [](Who w) {
        Step s;
        s.kind = GetResultsStep;
        s.who = w;
        return s;
    };
    auto page = [](Who w) {
        Step s;
        s.kind = PageStep;
        s.who = w;
        return s;
    };
    auto late_entry = [](Step s) {
        s.late_entry = true;
        return s;
    };
    auto self_check = [](bool empties) {
        Step s;
        s.kind = SelfCheckStep;
        s.empties = empties;
        return s;
    };
    auto empties = [](Step s) {
        s.empties = true;
        return s;
    };
    std::vector<Run> runs = {
        // The first common run of a new centre over values held from before, ending by itself.
        {{comm(Array, Ground, CommEnds, 0x3F), comm(Dax, Volt, CommEnds, 0x3F)}, 1, 0x3F},
        // Refused and stopped common starts leave the other's values and give the starter none.
        {{comm(Array, Ground, CommEnds, 0x3F), comm(Dax, Ground, CommStopEarly, 0x3F),
          comm(Dax, Ground, CommRefused, 0x3F)}, 2, 0},
        // Restarts while the single-station run holds a survey station, either dialog first.
        {{ip(Array, IpFull), restart(Dax, RestartMidIp, Array, false), ip(Dax, IpFull)}, 3, 0},
        {{ip(Array, IpFull), restart(Array, RestartMidIp, Dax, false)}, 4, 0},
        // "Get results" after a restart, then the other measurement takes a station.
        {{ip(Array, IpFull), restart(Array, RestartIdle, Array, true), ip(Dax, IpStopEarly)}, 5, 0},
        // A refused IP start on the shared station keeps the other's blocks.
        {{ip(Dax, IpFull), ip(Array, IpRefuseOne, 0)}, 6, 0},
        {{ip(Array, IpFull), restart(Array, RestartIdle, Dax, false), get(Array), ip(Dax, IpFull)}, 7, 0},
        // A start the station takes unseen, a station left out of a start, a stop refused.
        {{ip(Array, IpFull), ip(Dax, IpUnanswered), get(Array)}, 8, 0},
        {{comm(Array, Ground, CommEnds, 0x3F), comm(Dax, Ground, CommUnanswered, 0x0F), get(Array)}, 9, 0x3F},
        {{ip(Array, IpFull), ip(Array, IpLeaveOut, 0), get(Array)}, 10, 0},
        // After a restart, the survey's block is its own run's, not the single-station run's.
        {{ip(Array, IpFull), ip(Dax, IpFull), restart(Array, RestartIdle, Array, true)}, 13, 0},
        // Parameters read again after a run: each keeps its blocks.
        {{ip(Array, IpFull), params(), get(Array), ip(Dax, IpFull)}, 14, 0},
        // A grounding of one channel over a station that keeps what it held of the others.
        {{ground_on(Dax, 0x04)}, 15, 0x3F},
        {{comm(Array, Ground, CommEnds, 0x3F), comm(Array, Ground, CommStopRefused, 0x0F)}, 11, 0},
        {{ip(Dax, IpUnanswered), restart(Dax, RestartMidComm, Dax, true)}, 12, 0},
        // A self-potential run that measures two of the six channels, and a grounding that measures
        // two of the three it selects, over stations that keep the values held from before.
        {{fewer(Array, Volt, 0x03, 0x3F)}, 16, 0x3F},
        {{fewer(Dax, Ground, 0x30, 0x34)}, 17, 0x0F},
        // A run that ended while its dialog was closed keeps its values through the next start of
        // another task, whoever makes it, and loses them to the next run of its kind on a station
        // whose values were not fetched.
        {{comm(Array, Ground, CommEndsUnpolled, 0x3F), ip(Dax, IpFull), get(Array)}, 18, 0x3F},
        {{comm(Array, Volt, CommEndsUnpolled, 0x3F), ip(Array, IpFull), comm(Array, Ground, CommEnds, 0x0F),
          get(Array)},
         19, 0},
        {{comm(Dax, Ground, CommEndsUnpolled, 0x0F), comm(Array, Ground, CommStopEarly, 0x3F), get(Dax)}, 20, 0x30},
        // Stations that show a run's end a report before they store its values: the values are the
        // run's, and the other measurement's next start does not take them.
        {{late(comm(Array, Ground, CommEnds, 0x3F)), get(Array)}, 21, 0},
        {{late(comm(Array, Ground, CommEndsUnpolled, 0x3F)), comm(Dax, Ground, CommStopEarly, 0x3F), get(Array)},
         22,
         0x3F},
        // A run that cleared the values held before and stores one channel after its end, unpolled:
        // the centre, which saw the station drop the old value, fetches the new one for that run
        // before the other measurement's start.
        {{ip(Array, IpFull), late(sel(comm(Array, Ground, CommEndsUnpolled, 0x0F, true), 0x34)),
          comm(Dax, Ground, CommEnds, 0x3F)},
         23,
         0x0F},
        // The other measurement's start refused with its refusal after the operator gave up on it,
        // over a run still acquiring: read again, the station reports the very run the start that
        // it acknowledged began, and that measurement takes it back; the one that was refused
        // takes nothing.
        {{ip(Array, IpRunsOn), ip(Dax, IpRefusedLate), params(), get(Array), get(Dax)}, 24, 0},
        {{ip(Dax, IpRunsOn), ip(Array, IpRefusedLate), params(), get(Dax), get(Array)}, 25, 0},
        // A run the station took unanswered, or one begun before the last start of its measurement
        // there, is not taken back.
        {{ip(Array, IpRunsOn), ip(Array, IpUnanswered), params(), get(Array)}, 26, 0},
        {{ip(Array, IpRunsOn), ip(Array, IpRefusedLate), params(), get(Array)}, 27, 0},
        // A run ended with its dialog closed, its last blocks unfetched: the other measurement's
        // start, a ground start or the run's own "Get results" leaves it every block it made.
        {{ip(Array, IpEndsClosed), ip(Dax, IpFull), get(Array)}, 28, 0},
        {{ip(Dax, IpEndsClosed), ip(Array, IpFull), get(Dax)}, 29, 0},
        {{ip(Array, IpEndsClosed), comm(Dax, Ground, CommEnds, 0x3F), get(Array)}, 30, 0},
        {{ip(Array, IpEndsClosed), ip(Dax, IpRefuseAll), get(Array)}, 31, 0},
        {{params(), ip(Dax, IpEndsClosed), ip(Array, IpUnanswered), get(Dax), ip(Dax, IpUnanswered)}, 32, 0x3F},
        // A stop whose wait the operator cancelled: refused after that, the run goes on and its
        // values are its own, over values held before that the centre had or had not seen; taken
        // after that, the run measured nothing.
        {{comm(Array, Ground, CommStopCancelledRefused, 0x3F)}, 33, 0x3F},
        {{comm(Dax, Volt, CommEnds, 0x3F), comm(Dax, Volt, CommStopCancelledRefused, 0x3F)}, 34, 0},
        {{comm(Array, Ground, CommEnds, 0x3F), comm(Array, Ground, CommStopCancelled, 0x3F)}, 35, 0x3F},
        // The page set up for the next run after a run ended leaves the run its values, rows and
        // file; a survey entered after a restart before its stations answered takes its run back
        // with that run's block.
        {{ip(Array, IpFull), page(Array), ip(Dax, IpFull), page(Dax), get(Array)}, 36, 0},
        {{comm(Dax, Ground, CommEnds, 0x3F), page(Dax), page(Array)}, 37, 0x3F},
        {{ip(Array, IpFull), late_entry(restart(Array, RestartIdle, Array, true))}, 38, 0},
        {{ip(Array, IpFull), late_entry(restart(Array, RestartIdle, Array, false)), page(Array)}, 39, 0},
        // A run ended with its dialog closed, its last blocks unfetched, then a restart (the dialogs
        // reopened over idle stations resume nothing) or a start the centre never saw answered and
        // the parameters read again: a start on the shared station that empties or replaces its
        // blocks, before the survey's "Get results", leaves the survey every block of its run.
        {{ip(Array, IpEndsClosed), restart(Array, RestartIdle, Dax, false), self_check(true), get(Array)}, 40, 0},
        {{ip(Array, IpEndsClosed), restart(Array, RestartIdle, Dax, false), ip(Dax, IpFull), get(Array)}, 41, 0},
        {{ip(Array, IpEndsClosed), restart(Array, RestartIdle, Array, false),
          empties(comm(Dax, Ground, CommEnds, 0x3F)), get(Array)},
         42, 0},
        {{ip(Array, IpEndsClosed), restart(Array, RestartIdle, Array, false),
          empties(comm(Array, Ground, CommEnds, 0x3F)), get(Array)},
         43, 0},
        {{ip(Array, IpEndsClosed), ip(Dax, IpRefusedLate), params(), self_check(true), get(Array)}, 44, 0},
        {{ip(Array, IpEndsClosed), ip(Dax, IpRefusedLate), params(), empties(comm(Dax, Ground, CommEnds, 0x3F)),
          get(Array)},
         45, 0},
        // Yesterday's survey on the stations: the single-station run's start after the restart sets
        // the survey's blocks on the shared station aside for it.
        {{ip(Dax, IpFull), get(Array), self_check(false)}, 46, 0x3F},
        // The survey started again with the very block of the run before (no GPS time, the same
        // file): the run before's blocks, fetched and set aside at that start, are never its own.
        {{params(), ip(Array, IpStopEarly), get(Array)}, 47, 0x30},
        {{ip(Array, IpEndsClosed), restart(Array, RestartIdle, Array, false), ip(Array, IpStopEarly), get(Array)},
         48, 0},
        // A start that empties the station after the survey fetched its blocks, the parameters read
        // again: "Get results" keeps what the survey had.
        {{ip(Array, IpFull), self_check(true), params(), get(Array)}, 49, 0},
    };
    const unsigned base = EnvOr("VEXA_SIP_OWN_SEED", 20261217u);
    const unsigned count = EnvOr("VEXA_SIP_OWN_RUNS", kRuns);
    const uint32_t helds[] = {0, 0x3F, 0x0F, 0x30};
    for (unsigned k = 0; k < count; ++k) {
        const uint32_t seed = base + k;
        std::mt19937 rng(seed);
        std::vector<Step> steps(3 + rng() % 4);
        for (Step &s : steps)
            s = DrawStep(rng);
        runs.push_back({steps, seed, helds[rng() % 4]});
    }
    int failed = 0;
    for (const Run &r : runs) {
        const std::string out = seq.RunSequence(r.steps, r.seed, r.held);
        if (!out.empty()) {
            ++failed;
            std::string d;
            for (const Step &s : r.steps)
                d += (d.empty() ? "" : "; ") + Describe(s);
            ADD_FAILURE() << "seed " << r.seed << ", held 0x" << std::hex << r.held << std::dec << ", sequence " << d
                          << "\n"
                          << out;
        }
    }
    EXPECT_EQ(failed, 0) << "of " << runs.size() << " sequences (base seed " << base << ")";
}

// A ground-resistance run of four channels after one of six: the poll stops once the centre holds
// what the station holds, and the new run's values are the ones shown.
TEST(SipOwnership, PollAfterARunOfFewerChannelsEnds)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    seq.ResetStations();
    seq.NewCentre();
    Fail f;
    Step six;
    six.kind = CommStep;
    six.who = Array;
    six.comm = Ground;
    six.how = CommEnds;
    six.mask = 0x3F;
    ASSERT_TRUE(seq.RunComm(six, 0, &f)) << f.what;
    sip_test::SipStation &s = *seq.st[kShared];
    // The other measurement, now over four channels: what it shows must be the new run's.
    Step four = six;
    four.who = Dax;
    four.mask = 0x0F;
    seq.OpenDax();
    ASSERT_TRUE(seq.RunComm(four, 1, &f)) << f.what;
    CGeoMeasSip &m = seq.M(Dax);
    m.SetRetPollAll(true);
    const size_t before = s.count(CMD_CODE_ACQ_GET_RET);
    for (int tick = 0; tick < 20; ++tick) {
        s.get_info();
        m.PollResults(true);
        QCoreApplication::processEvents();
    }
    EXPECT_LE(s.count(CMD_CODE_ACQ_GET_RET) - before, 1u) << "get-results requests that asked for nothing";
    const AcqCommRes res = m.CommResOf(*s.acq);
    EXPECT_EQ(res.words[ACQ_RES_GROUND_MASK], 0x0Fu);
    EXPECT_EQ(res.Float(ACQ_RES_GROUND + 0), 200.5f + 10 * kShared) << "the new run's value";
    // A station that measures again after its results were dropped (a restart) is asked anew.
    s.acq_sim.set_comm_res(sim::CommResScript{});
    s.get_info();
    m.PollResults(true);
    sim::CommResScript again;
    again.ground_mask = 0x03;
    again.ground.fill(77.0f);
    s.acq_sim.set_comm_res(again);
    ASSERT_TRUE(test_util::eventually([&] {
        s.get_info();
        m.PollResults(true);
        QCoreApplication::processEvents();
        s.acq->Lock();
        const AcqCommRes live = *s.acq->GetCommRes();
        s.acq->Unlock();
        return (live.words[ACQ_RES_GROUND_MASK] & 0x03u) == 0x03u && live.Float(ACQ_RES_GROUND) == 77.0f;
    })) << "the station's new values were never fetched";
    m.SetRetPollAll(false);
}

// A ground-resistance run that ends by itself, over stations holding values from before: what the
// centre fetches after it saw the run go and end is the run's, also where the station wrote each new
// value in place while it measured (its channel's bit staying set). A value that is still the very
// one the centre saw held before the start cannot be told from one the station kept: it is missing,
// never the old value as the run's. The survey's page, and its common-results text, show that.
TEST(SipOwnership, ValuesARunWritesInPlaceAreItsOwn)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    struct Case {
        const char *what;
        bool fetched_before;  // the centre fetched the held values before the start
        bool in_place;        // the station writes the new values as soon as the run starts
        float held;
        float measured;
        uint32_t measures = 0x3F;  // the channels the station measures; it keeps what it held of the others
    };
    const Case cases[] = {
        {"new centre, values written in place mid-run", false, true, 11.0f, 220.5f},
        {"values fetched before, written in place mid-run", true, true, 11.0f, 220.5f},
        {"values fetched before, the run gives the very value held", true, false, 11.0f, 11.0f, 0x00},
        {"new centre, the station measures four of the six channels", false, false, 11.0f, 220.5f, 0x0F},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        seq.ResetStations();
        for (auto &s : seq.st) {
            sim::CommResScript held;
            held.ground_mask = 0x3F;
            held.ground.fill(c.held);
            s->acq_sim.set_comm_res(held);
        }
        seq.NewCentre();
        CGeoMeasSip &m = seq.M(Array);
        if (c.fetched_before) {
            m.SetRetPollAll(true);
            for (int t = 0; t < 3; ++t)
                seq.Tick(Array, true);
            m.SetRetPollAll(false);
        }
        sim::CommResScript measured;
        measured.ground_mask = c.measures;
        measured.ground.fill(c.measured);
        for (auto &s : seq.st) {
            AcqCommPrm prm = s->acq->GetCommPrm();
            prm.ch_sel_present = 1;
            for (int ch = 0; ch < GEO_ACQ_CH_NUM; ++ch)
                prm.ch_sel[ch] = 1;
            s->acq->SetCommPrm(prm);
            sim::StartScript run;
            run.tasks = {uint32_t(GEO_ACQ_TASK_GROUND_RES)};
            run.run_ms = 1500;
            run.ends_with_res = true;
            run.res = measured;
            run.merges_res = true;
            s->acq_sim.set_start_script(sim::kCodeStartGroundRes, run);
        }
        const AcqRunReport report = SipRunStart(m, SipStartKind::GroundRes, AcqRunOpts::Start(20, 150));
        ASSERT_EQ(report.acked.size(), size_t(kStations));
        if (c.in_place) {
            for (auto &s : seq.st) {
                sim::CommResScript now = measured;
                for (int ch = 0; ch < ACQ_RES_VALUE_NUM; ++ch)
                    now.ground[size_t(ch)] = ((c.measures >> ch) & 1u) ? c.measured : c.held;
                now.ground_mask = 0x3F;
                s->acq_sim.set_comm_res(now);
            }
        }
        for (int t = 0; t < 3; ++t)
            seq.Tick(Array, true);
        ASSERT_TRUE(test_util::eventually([&] {
            seq.Tick(Array, true);
            for (auto &s : seq.st) {
                if (!s->dev->IsTaskIdle())
                    return false;
            }
            return true;
        })) << "the runs ended";
        for (int t = 0; t < 5; ++t)
            seq.Tick(Array, true);
        for (int i = 0; i < kStations; ++i) {
            CGeoAcqSip &acq = *seq.st[size_t(i)]->acq;
            acq.Lock();
            const AcqCommRes live = *acq.GetCommRes();
            acq.Unlock();
            // The centre has fetched the run's values from the station ...
            EXPECT_EQ(live.words[ACQ_RES_GROUND_MASK], 0x3Fu) << "station " << i;
            EXPECT_EQ(live.Float(ACQ_RES_GROUND + 0), c.measured) << "station " << i << ": fetched";
            // ... and they are the survey's: the run's channels, none of what the station held before.
            const AcqCommRes res = m.CommResOf(acq);
            EXPECT_EQ(res.words[ACQ_RES_GROUND_MASK], c.measures) << "station " << i << ": the run's channels";
            if (c.measures & 1u)
                EXPECT_EQ(res.Float(ACQ_RES_GROUND + 0), c.measured) << "station " << i;
        }
        // The text file: the ground column (kOhm) of each electric row holds the run's value, or
        // "*" where it has none.
        const std::string text = m.CommResText();
        char want[32] = "*";
        if (c.measures & 1u)
            std::snprintf(want, sizeof want, "%.2f", double(c.measured) / 1000.0);
        std::istringstream lines(text);
        std::string line;
        std::getline(lines, line);  // the header
        int rows = 0;
        while (std::getline(lines, line)) {
            std::istringstream cols(line);
            std::string site, mid, name, ground;
            cols >> site >> mid >> name >> ground;
            EXPECT_EQ(ground, want) << line;
            ++rows;
        }
        EXPECT_EQ(rows, kStations * kElectric) << text;
        m.SetRetPollAll(false);
    }
}

// A ground-resistance run of the survey that ended by itself while no dialog polled (the operator
// closed the dialog during the run; the main window's status poll saw it go and end) is the
// survey's: its values are there after the next start of either measurement, whatever that start
// is, and "Get results" of the survey shows them.
TEST(SipOwnership, AGroundRunEndedUnpolledKeepsItsValuesThroughTheNextStart)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    enum Next { SurveyIp, SurveySp, DaxIp };
    struct Case {
        const char *what;
        Next next;
    };
    const Case cases[] = {
        {"the survey's IP start next", SurveyIp},
        {"the survey's self-potential start next", SurveySp},
        {"the single-station IP start on the shared station next", DaxIp},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        seq.ResetStations();
        seq.NewCentre();
        CGeoMeasSip &m = seq.M(Array);
        seq.OpenArray();
        std::vector<float> measured;
        for (int i = 0; i < kStations; ++i) {
            auto &s = seq.st[size_t(i)];
            AcqCommPrm prm = s->acq->GetCommPrm();
            prm.ch_sel_present = 1;
            for (int ch = 0; ch < GEO_ACQ_CH_NUM; ++ch)
                prm.ch_sel[ch] = 1;
            s->acq->SetCommPrm(prm);
            sim::StartScript run;
            run.tasks = {uint32_t(GEO_ACQ_TASK_GROUND_RES)};
            run.run_ms = 400;
            run.ends_with_res = true;
            run.res.ground_mask = 0x3F;
            run.res.ground.fill(220.5f + float(i));
            measured.push_back(220.5f + float(i));
            s->acq_sim.set_start_script(sim::kCodeStartGroundRes, run);
        }
        const AcqRunReport report = SipRunStart(m, SipStartKind::GroundRes, AcqRunOpts::Start(20, 150));
        ASSERT_TRUE(report.Ok());
        ASSERT_EQ(report.done.size(), size_t(kStations)) << "each station was seen running";
        // The dialog closed while the stations measure; the main window's status poll goes on.
        SipRunClose(m);
        ASSERT_TRUE(test_util::eventually([&] {
            for (auto &s : seq.st)
                s->get_info();
            for (auto &s : seq.st)
                if (!s->dev->IsTaskIdle())
                    return false;
            return true;
        })) << "the runs ended";
        for (auto &s : seq.st)
            s->acq_sim.set_start_script(sim::kCodeStartGroundRes, sim::StartScript{});
        // The next start, as the step says.
        switch (c.next) {
        case SurveyIp:
            seq.OpenArray();
            ASSERT_TRUE(seq.RunIpRaw(Array, 400.0, IpFull, -1));
            break;
        case SurveySp: {
            for (auto &s : seq.st) {
                sim::StartScript sp;
                sp.tasks = {uint32_t(GEO_ACQ_TASK_SELF_POTENTIAL)};
                sp.run_ms = 200;
                sp.ends_with_res = true;
                sp.res.volt_mask = 0x3F;
                sp.res.ac.fill(0.5f);
                sp.res.dc.fill(-0.5f);
                s->acq_sim.set_start_script(sim::kCodeStartSelfPotential, sp);
            }
            ASSERT_TRUE(SipRunStart(m, SipStartKind::SelfPotential, AcqRunOpts::Start(20, 150)).Ok());
            for (int t = 0; t < 10; ++t)
                seq.Tick(Array, true);
            SipRunClose(m);
            break;
        }
        case DaxIp:
            seq.OpenDax();
            ASSERT_TRUE(seq.RunIpRaw(Dax, 400.0, IpFull, -1));
            SipRunClose(seq.M(Dax));
            break;
        }
        // The survey's "Get results", then its ticks.
        seq.OpenArray();
        SipRunPollOnce(m);
        for (int t = 0; t < 6; ++t)
            seq.Tick(Array, true);
        for (int i = 0; i < kStations; ++i) {
            CGeoAcqSip &acq = *seq.st[size_t(i)]->acq;
            acq.Lock();
            const AcqCommRes live = *acq.GetCommRes();
            acq.Unlock();
            // The station still holds the run's values and the centre has them ...
            EXPECT_EQ(live.words[ACQ_RES_GROUND_MASK] & 0x3Fu, 0x3Fu) << "station " << i;
            EXPECT_EQ(live.Float(ACQ_RES_GROUND + 0), measured[size_t(i)]) << "station " << i << ": fetched";
            // ... and they are the survey's run's.
            const AcqCommRes res = m.CommResOf(acq);
            EXPECT_EQ(res.words[ACQ_RES_GROUND_MASK] & 0x3Fu, 0x3Fu) << "station " << i << ": its own run's channels";
            EXPECT_EQ(res.Float(ACQ_RES_GROUND + 0), measured[size_t(i)]) << "station " << i;
        }
        // The SRS of the survey's IP run read back: each row's grounding is the survey's run's.
        if (c.next == SurveyIp) {
            FILE *file = std::tmpfile();
            ASSERT_NE(file, nullptr);
            ASSERT_TRUE(m.SaveResToFile(file));
            std::rewind(file);
            CFormatSRS srs;
            ASSERT_TRUE(srs.Read(file));
            std::fclose(file);
            ASSERT_EQ(srs.m_res.GetChNum(), kStations * kElectric);
            for (int r = 0; r < srs.m_res.GetChNum(); ++r) {
                const ResChInfo info = srs.m_res.GetChInfo(r);
                const float want = measured[size_t(seq.List(Array)[size_t(info.idx_dev)])];
                EXPECT_TRUE(srs.m_valid_groud_r[size_t(r)]) << "SRS row " << r << " has no grounding";
                if (srs.m_valid_groud_r[size_t(r)])
                    EXPECT_EQ(srs.m_groud_r[size_t(r)], want) << "SRS row " << r;
            }
        }
        SipRunClose(m);
    }
}

// A run the centre saw go, whose end it learns before the station has stored the run's values: the
// station reports itself idle first and its values a moment later (or no status has shown the end
// yet when the next start is sent). Those values are that run's: its "Get results" shows them; and
// the next start of that kind, over the station that keeps its values when a run starts and is
// stopped before it measured anything, has none of its own there, never the run before's.
TEST(SipOwnership, ValuesStoredAfterTheEndWasSeenStayTheRunsThatEnded)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    // How the centre learns of the end before the next step: a status showing the station idle
    // without the run's values (the station stores them just after); or no status at all (only the
    // core's start, the dialogs wait for the station to show idle).
    enum Seen { IdleBeforeValues, NoStatus };
    enum Then { NextStart, GetResults };
    struct Case {
        const char *what;
        Who first;
        Who next;
        Kind kind;
        Seen seen;
        Then then;
    };
    const Case cases[] = {
        {"survey ground, idle shown before the values, its Get results", Array, Array, Ground, IdleBeforeValues,
         GetResults},
        {"single-station ground, idle shown before the values, its Get results", Dax, Dax, Ground, IdleBeforeValues,
         GetResults},
        {"survey ground, idle shown before the values, single-station ground stopped", Array, Dax, Ground,
         IdleBeforeValues, NextStart},
        {"single-station ground, idle shown before the values, survey ground stopped", Dax, Array, Ground,
         IdleBeforeValues, NextStart},
        {"survey self potential, idle shown before the values, single-station one stopped", Array, Dax, Volt,
         IdleBeforeValues, NextStart},
        {"single-station ground, idle shown before the values, its own next stopped", Dax, Dax, Ground,
         IdleBeforeValues, NextStart},
        {"survey ground, no status since, single-station ground stopped", Array, Dax, Ground, NoStatus, NextStart},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        seq.ResetStations();
        seq.NewCentre();
        sip_test::SipStation &s = *seq.st[kShared];
        const uint8_t code = c.kind == Ground ? sim::kCodeStartGroundRes : sim::kCodeStartSelfPotential;
        const SipStartKind start = c.kind == Ground ? SipStartKind::GroundRes : SipStartKind::SelfPotential;
        const uint32_t task = c.kind == Ground ? uint32_t(GEO_ACQ_TASK_GROUND_RES) : uint32_t(GEO_ACQ_TASK_SELF_POTENTIAL);
        const int mask = c.kind == Ground ? ACQ_RES_GROUND_MASK : ACQ_RES_VOLT_MASK;
        const int first_word = c.kind == Ground ? ACQ_RES_GROUND : ACQ_RES_AC;
        auto values = [&](float v) {
            sim::CommResScript r;
            if (c.kind == Ground) {
                r.ground_mask = 0x3F;
                r.ground.fill(v);
            } else {
                r.volt_mask = 0x3F;
                r.ac.fill(v / 1000.0f);
                r.dc.fill(-v / 1000.0f);
            }
            return r;
        };
        auto script = [&](int run_ms, float v) {
            sim::StartScript run;
            run.tasks = {task};
            run.run_ms = run_ms;
            run.ends_with_res = true;
            run.res = values(v);
            return run;
        };
        for (auto &st : seq.st) {
            AcqCommPrm prm = st->acq->GetCommPrm();
            prm.ch_sel_present = 1;
            for (int ch = 0; ch < GEO_ACQ_CH_NUM; ++ch)
                prm.ch_sel[ch] = 1;
            st->acq->SetCommPrm(prm);
        }
        // The first run, seen going; then its dialog is closed.
        seq.Open(c.first);
        for (int i : seq.List(c.first))
            seq.st[size_t(i)]->acq_sim.set_start_script(code, script(-1, 220.5f));
        ASSERT_TRUE(SipRunStart(seq.M(c.first), start, AcqRunOpts::Start(20, 150)).Ok());
        ASSERT_FALSE(s.dev->IsTaskIdle()) << "the centre saw the shared station run";
        SipRunClose(seq.M(c.first));
        // It ends by itself on every station: idle first, its values stored just after.
        for (auto &st : seq.st) {
            if (st->acq_sim.status().job_state == sim::kJobIdle)
                continue;
            st->acq_sim.set_start_script(code, sim::StartScript{});
            sim::StatusBlock idle = st->acq_sim.status();
            idle.job_state = sim::kJobIdle;
            st->acq_sim.set_status(idle);
            if (c.seen == IdleBeforeValues)
                st->get_info();
            st->acq_sim.set_comm_res(values(220.5f));
        }
        if (c.seen == IdleBeforeValues)
            ASSERT_TRUE(s.dev->IsTaskIdle());
        if (c.then == GetResults) {
            // "Get results" of the measurement that ran it, and its ticks.
            SipRunPollOnce(seq.M(c.first));
            for (int t = 0; t < 4; ++t)
                seq.Tick(c.first, true);
            const AcqCommRes res = seq.M(c.first).CommResOf(*s.acq);
            EXPECT_EQ(res.words[mask] & 0x3Fu, 0x3Fu) << "the run's values, stored after its end, are lost";
            if (res.words[mask] & 1u)
                EXPECT_EQ(res.Float(first_word), values(220.5f).ground[0] + values(220.5f).ac[0]);
            SipRunClose(seq.M(c.first));
            continue;
        }
        // The next start of that kind: the station takes it, keeps what it held, and is stopped
        // before it measured anything.
        seq.Open(c.next);
        for (int i : seq.List(c.next))
            seq.st[size_t(i)]->acq_sim.set_start_script(code, script(-1, 330.5f));
        ASSERT_TRUE(SipRunStart(seq.M(c.next), start, AcqRunOpts::Start(20, 150)).Ok());
        for (int t = 0; t < 4; ++t)
            seq.Tick(c.next, true);
        SipRunStop(seq.M(c.next), AcqRunOpts::Stop(20, 150));
        for (int t = 0; t < 2; ++t)
            seq.Tick(c.next, true);
        const AcqCommRes res = seq.M(c.next).CommResOf(*s.acq);
        EXPECT_EQ(res.words[mask] & 0x3Fu, 0u)
            << "the stopped run shows the run before's value " << res.Float(first_word) << " as its own";
        SipRunClose(seq.M(c.next));
        for (auto &st : seq.st)
            st->acq_sim.set_start_script(code, sim::StartScript{});
    }
}

// A ground-resistance run of the survey over six selected channels that measured four: its claim on
// what the station stores later lasts while the two it never gave are missing. A run the centre did
// not start (the operator's shell command from the console) then measures on the shared station, and
// the centre sees it go and end. What that run stores is not the survey's, whether the station
// writes its values in place or clears them when it starts: the survey keeps its four channels and
// its values, and the other two stay missing.
TEST(SipOwnership, AGroundRunTheCentreDidNotStartIsNotTheEndedRunsOwn)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    struct Case {
        const char *what;
        bool clears;  // the console's run empties the station's ground values when it starts
    };
    const Case cases[] = {
        {"the console's run writes in place", false},
        {"the console's run clears the values at its start", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        seq.ResetStations();
        seq.NewCentre();
        seq.OpenArray();
        CGeoMeasSip &m = seq.M(Array);
        for (int i = 0; i < kStations; ++i) {
            auto &s = seq.st[size_t(i)];
            AcqCommPrm prm = s->acq->GetCommPrm();
            prm.ch_sel_present = 1;
            for (int ch = 0; ch < GEO_ACQ_CH_NUM; ++ch)
                prm.ch_sel[ch] = 1;
            s->acq->SetCommPrm(prm);
            sim::StartScript run;
            run.tasks = {uint32_t(GEO_ACQ_TASK_GROUND_RES)};
            run.run_ms = 300;
            run.ends_with_res = true;
            run.res.ground_mask = 0x0F;
            run.res.ground.fill(220.5f + float(i));
            s->acq_sim.set_start_script(sim::kCodeStartGroundRes, run);
        }
        ASSERT_TRUE(SipRunStart(m, SipStartKind::GroundRes, AcqRunOpts::Start(20, 150)).Ok());
        ASSERT_TRUE(test_util::eventually([&] {
            seq.Tick(Array, true);
            for (auto &s : seq.st)
                if (!s->dev->IsTaskIdle())
                    return false;
            return true;
        })) << "the runs ended";
        for (int t = 0; t < 4; ++t)
            seq.Tick(Array, true);
        sip_test::SipStation &s = *seq.st[kShared];
        const float own = 220.5f + float(kShared);
        {
            const AcqCommRes res = m.CommResOf(*s.acq);
            ASSERT_EQ(res.words[ACQ_RES_GROUND_MASK] & 0x3Fu, 0x0Fu) << "the survey's run, before the console's";
            ASSERT_EQ(res.Float(ACQ_RES_GROUND + 0), own);
        }
        for (auto &st : seq.st)
            st->acq_sim.set_start_script(sim::kCodeStartGroundRes, sim::StartScript{});
        // The console's run on the shared station, seen going by the survey's open dialog ...
        if (c.clears)
            s.acq_sim.set_comm_res(sim::CommResScript{});
        sim::StatusBlock busy = s.acq_sim.status();
        busy.job_state = sim::kJobRunning;
        busy.task_type = uint32_t(GEO_ACQ_TASK_GROUND_RES);
        s.acq_sim.set_status(busy);
        for (int t = 0; t < 3; ++t)
            seq.Tick(Array, true);
        ASSERT_FALSE(s.dev->IsTaskIdle()) << "the centre saw the console's run";
        // ... and ending with all six channels measured.
        sim::CommResScript theirs;
        theirs.ground_mask = 0x3F;
        theirs.ground.fill(999.0f);
        s.acq_sim.set_comm_res(theirs);
        sim::StatusBlock idle = s.acq_sim.status();
        idle.job_state = sim::kJobIdle;
        s.acq_sim.set_status(idle);
        for (int t = 0; t < 6; ++t)
            seq.Tick(Array, true);
        s.acq->Lock();
        const AcqCommRes live = *s.acq->GetCommRes();
        s.acq->Unlock();
        EXPECT_EQ(live.words[ACQ_RES_GROUND_MASK] & 0x30u, 0x30u) << "the console run's values were fetched";
        const AcqCommRes res = m.CommResOf(*s.acq);
        EXPECT_EQ(res.words[ACQ_RES_GROUND_MASK] & 0x3Fu, 0x0Fu)
            << "the survey shows channels its run never measured (the console run's " << res.Float(ACQ_RES_GROUND + 5)
            << ")";
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_EQ(res.Float(ACQ_RES_GROUND + ch), own) << "channel " << ch << ": the console run's value as the survey's";
        SipRunClose(m);
    }
}

// The status asked for before a ground-resistance start does not tell what the station holds: it is
// the first to show the run before ended and the station stores that run's values just after
// answering it, or the station stored them unseen and the ask goes unanswered (the operator cancels
// the wait for it). The single-station
// start that follows, over a station that keeps its values when it starts, is stopped before it
// measured anything: it has nothing of its own there, never the survey run's values.
TEST(SipOwnership, ValuesStoredJustAfterTheStatusAskedBeforeAStartAreNotTheNewRuns)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    enum Ask { StaleReport, Unanswered };
    struct Case {
        const char *what;
        Ask ask;
    };
    const Case cases[] = {
        {"the ask is answered idle, the values stored just after", StaleReport},
        {"the values stored unseen, the ask unanswered and its wait cancelled", Unanswered},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        seq.ResetStations();
        seq.NewCentre();
        seq.OpenArray();
        CGeoMeasSip &m = seq.M(Array);
        for (auto &s : seq.st) {
            AcqCommPrm prm = s->acq->GetCommPrm();
            prm.ch_sel_present = 1;
            for (int ch = 0; ch < GEO_ACQ_CH_NUM; ++ch)
                prm.ch_sel[ch] = 1;
            s->acq->SetCommPrm(prm);
            sim::StartScript run;
            run.tasks = {uint32_t(GEO_ACQ_TASK_GROUND_RES)};
            run.run_ms = 300;
            run.ends_with_res = true;
            run.res.ground_mask = 0x3F;
            run.res.ground.fill(220.5f);
            run.res_after_idle_reports = c.ask == StaleReport ? 1 : 0;
            s->acq_sim.set_start_script(sim::kCodeStartGroundRes, run);
        }
        const AcqRunReport first = SipRunStart(m, SipStartKind::GroundRes, AcqRunOpts::Start(20, 150));
        ASSERT_TRUE(first.Ok());
        ASSERT_EQ(first.done.size(), size_t(kStations)) << "each station was seen running";
        // The survey's dialog closed while the stations measure; no status comes until the next start.
        SipRunClose(m);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        sip_test::SipStation &s = *seq.st[kShared];
        sim::StartScript next;
        next.tasks = {uint32_t(GEO_ACQ_TASK_GROUND_RES)};
        next.run_ms = -1;
        next.ends_with_res = true;
        next.res.ground_mask = 0x3F;
        next.res.ground.fill(330.5f);
        s.acq_sim.set_start_script(sim::kCodeStartGroundRes, next);
        seq.OpenDax();
        CGeoMeasSip &d = seq.M(Dax);
        if (c.ask == Unanswered) {
            // The reply to the next status request is lost; the ones after it come.
            auto lost = std::make_shared<int>(1);
            s.st.inst.set_hook([lost](const sim::Request &req, sim::Reply &reply) {
                if (req.frame.code != sim::kCodeGetInfo || *lost == 0)
                    return false;
                --*lost;
                reply.action = sim::Reply::Action::Drop;
                return true;
            });
        }
        // The operator gives up waiting for the lost reply.
        CancelWaits cancel;
        CWaitWatch *before = c.ask == Unanswered ? wait_watch_set(&cancel) : nullptr;
        const size_t starts_before = s.count(sim::kCodeStartGroundRes);
        const AcqRunReport started = SipRunStart(d, SipStartKind::GroundRes, AcqRunOpts::Start(20, 150));
        if (c.ask == Unanswered)
            wait_watch_set(before);
        s.st.inst.set_hook({});
        if (c.ask == Unanswered) {
            // A station that did not answer the ask costs no second wait: its start is not sent.
            ASSERT_GE(s.st.inst.snapshot().stats.dropped, 1u) << "the ask was answered";
            ASSERT_EQ(started.fails.size(), 1u);
            EXPECT_EQ(started.fails[0].how, AcqFail::NotSent);
            EXPECT_EQ(s.count(sim::kCodeStartGroundRes), starts_before) << "the start went out after all";
        } else {
            ASSERT_TRUE(started.Ok());
            ASSERT_EQ(s.count(sim::kCodeStartGroundRes), starts_before + 1);
        }
        for (int t = 0; t < 4; ++t)
            seq.Tick(Dax, true);
        SipRunStop(d, AcqRunOpts::Stop(20, 150));
        for (int t = 0; t < 3; ++t)
            seq.Tick(Dax, true);
        s.acq->Lock();
        const AcqCommRes live = *s.acq->GetCommRes();
        s.acq->Unlock();
        EXPECT_EQ(live.Float(ACQ_RES_GROUND + 0), 220.5f) << "the station holds the survey run's values";
        const AcqCommRes res = d.CommResOf(*s.acq);
        EXPECT_EQ(res.words[ACQ_RES_GROUND_MASK] & 0x3Fu, 0u)
            << "the stopped single-station run shows the survey run's " << res.Float(ACQ_RES_GROUND + 0)
            << " as its own";
        SipRunClose(d);
        // The survey shows its own run's value there or none, never the other's.
        seq.OpenArray();
        SipRunPollOnce(m);
        for (int t = 0; t < 4; ++t)
            seq.Tick(Array, true);
        const AcqCommRes survey = m.CommResOf(*s.acq);
        if (survey.words[ACQ_RES_GROUND_MASK] & 1u)
            EXPECT_EQ(survey.Float(ACQ_RES_GROUND + 0), 220.5f);
        SipRunClose(m);
        s.acq_sim.set_start_script(sim::kCodeStartGroundRes, sim::StartScript{});
    }
}

// The survey's run is stopped while its dialog is closed, SIP-3 holding more of its blocks than the
// centre fetched. A ground-resistance run is then started on SIP-3, by the single-station measurement
// or by the survey itself: no acquisition start, so the station's blocks and record stay the
// survey's. Whether that start is answered in time, answered after the operator gave up on it (the
// station running it, or refusing it), the survey's "Get results" afterwards fetches every block its
// own run made on SIP-3.
TEST(SipOwnership, AGroundStartLeavesTheSurveyItsUnfetchedBlocks)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    struct Case {
        const char *what;
        Who who;
        bool late;
        bool refused;
    };
    const Case cases[] = {
        {"the single-station ground start answered", Dax, false, false},
        {"the single-station ground start answered late, its wait cancelled, the station running it", Dax, true,
         false},
        {"the single-station ground start refused late, its wait cancelled", Dax, true, true},
        {"the survey's own ground start answered late, its wait cancelled, the stations running it", Array, true,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        seq.ResetStations();
        seq.NewCentre();
        seq.OpenArray();
        CGeoMeasSip &m = seq.M(Array);
        sip_test::SipStation &s = *seq.st[kShared];
        const int idx = m.FindGeoAcqIdx(s.st.name);
        ASSERT_GE(idx, 0);
        auto computed = [&] {
            CResult *res = m.GetResult();
            int most = 0;
            for (int ch = 0; ch < res->GetChNum(); ++ch)
                if (res->GetChInfo(ch).idx_dev == idx)
                    most = std::max(most, int(res->GetResItem(ch, 0, 0).stat[RES_APP].count));
            return most;
        };
        ASSERT_TRUE(seq.RunIpRaw(Array, 400.0, IpFull, -1, false, true));
        // The dialog closed while the run goes on, then the run stopped (the main window's stop).
        SipRunClose(m);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        SipRunStop(m, AcqRunOpts::Stop(20, 150));
        s.get_info();
        const int blocks = s.acq_sim.spect().blocks;
        ASSERT_GT(blocks, computed()) << "every block of the survey's run was fetched already";

        seq.Open(c.who);
        CGeoMeasSip &d = seq.M(c.who);
        for (auto &each : seq.st) {
            AcqCommPrm prm = each->acq->GetCommPrm();
            prm.ch_sel_present = 1;
            for (int ch = 0; ch < GEO_ACQ_CH_NUM; ++ch)
                prm.ch_sel[ch] = 1;
            each->acq->SetCommPrm(prm);
        }
        sim::StartScript ground;
        ground.tasks = {uint32_t(GEO_ACQ_TASK_GROUND_RES)};
        ground.run_ms = 300;
        ground.ends_with_res = true;
        ground.res.ground_mask = 0x3F;
        ground.res.ground.fill(515.5f);
        ground.refuse = c.refused ? kRefusal : 0;
        s.acq_sim.set_start_script(sim::kCodeStartGroundRes, ground);
        seq.Start(c.who, SipStartKind::GroundRes, c.late, sim::kCodeStartGroundRes);
        ASSERT_TRUE(test_util::eventually([&] {
            for (auto &each : seq.st)
                each->get_info();
            return !d.HasBusyDev();
        }));
        SipRunStop(d, AcqRunOpts::Stop(20, 150));
        SipRunClose(d);
        s.acq_sim.set_start_script(sim::kCodeStartGroundRes, sim::StartScript{});
        ASSERT_EQ(s.acq_sim.spect().blocks, blocks) << "a ground run changed the station's blocks";

        // "Array SIP" again: entering reads what it does not know, the dialog resumes, then "Get
        // results".
        seq.OpenArray();
        m.GetParamAll(true);
        SipRunResume(m);
        SipRunPollOnce(m);
        test_util::eventually(
            [&] {
                seq.Tick(Array, true);
                return computed() >= blocks;
            },
            std::chrono::milliseconds(4000));
        EXPECT_EQ(computed(), blocks) << "the survey's rows of SIP-3 lack blocks its own run made there";
        FILE *file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(m.SaveResToFile(file));
        std::rewind(file);
        CFormatSRS srs;
        ASSERT_TRUE(srs.Read(file));
        std::fclose(file);
        for (int r = 0; r < srs.m_res.GetChNum(); ++r) {
            if (srs.m_res.GetChInfo(r).idx_dev != idx)
                continue;
            int stacked = 0;
            for (int b = 0; b < srs.m_spect_volt.DoGetCalNumUsed(); ++b)
                stacked += srs.m_spect_volt.DoGetItemOf(r, 0, 0, b).m_valid ? 1 : 0;
            EXPECT_EQ(stacked, blocks) << "SRS row " << r << ": blocks of SIP-3 saved";
        }
        SipRunClose(m);
    }
}

// The survey acquires on all its stations and its dialog is closed. The single-station measurement's
// start on SIP-3 is refused by the station, its answer coming in time or after the operator gave up
// on it: SIP-3 goes on with the survey's run, its record the survey's layout. The survey reopened (its stations'
// parameters read again, as entering reads what it does not know) and polled: its rows of SIP-3 go
// on filling with its own run's blocks, as those of the other stations do.
TEST(SipOwnership, ALateRefusedStartOfTheOtherLeavesTheRunningSurveyItsStation)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "the refusal after the operator gave up" : "the refusal answered in time");
        seq.ResetStations();
        seq.NewCentre();
        seq.OpenArray();
        CGeoMeasSip &m = seq.M(Array);
        sip_test::SipStation &s = *seq.st[kShared];
        auto computed = [&](int station) {
            const int idx = m.FindGeoAcqIdx(seq.st[size_t(station)]->st.name);
            CResult *res = m.GetResult();
            int most = 0;
            for (int ch = 0; ch < res->GetChNum(); ++ch)
                if (res->GetChInfo(ch).idx_dev == idx)
                    most = std::max(most, int(res->GetResItem(ch, 0, 0).stat[RES_APP].count));
            return most;
        };
        ASSERT_TRUE(seq.RunIpRaw(Array, 400.0, IpFull, -1, false, true));
        SipRunClose(m);

        seq.OpenDax();
        sim::StartScript refuse;
        refuse.refuse = kRefusal;
        s.acq_sim.set_start_script(sim::kCodeSipStart, refuse);
        seq.Start(Dax, SipStartKind::Sip, late, sim::kCodeSipStart);
        s.acq_sim.set_start_script(sim::kCodeSipStart, sim::StartScript{});
        SipRunClose(seq.M(Dax));
        s.get_info();
        ASSERT_FALSE(s.dev->IsTaskIdle()) << "SIP-3 goes on with the survey's run";

        seq.OpenArray();
        m.GetParamAll(true);
        SipRunResume(m);
        const int at = computed(kShared);
        for (int t = 0; t < 15; ++t) {
            seq.Tick(Array, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
        SipRunStop(m, AcqRunOpts::Stop(20, 150));
        SipRunPollOnce(m);
        for (int t = 0; t < 5; ++t)
            seq.Tick(Array, true);
        const int blocks = s.acq_sim.spect().blocks;
        EXPECT_GT(computed(0), at + 5) << "the survey's other stations went on";
        EXPECT_EQ(computed(kShared), blocks)
            << "the survey's rows of SIP-3 stopped at " << at << " of its " << blocks << " blocks";
        SipRunClose(m);
    }
}

// The survey acquires and nothing polls for a while (the dialog's ticks come once a second); the
// operator stops it and saves at once: every block its stations measured is in, on every station.
TEST(SipOwnership, AStopFetchesWhatTheRunMeasuredSinceTheLastPoll)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    for (const int quiet_ms : {0, 200, 700}) {
        SCOPED_TRACE("no poll for " + std::to_string(quiet_ms) + " ms before the stop");
        seq.ResetStations();
        seq.NewCentre();
        seq.OpenArray();
        CGeoMeasSip &m = seq.M(Array);
        ASSERT_TRUE(seq.RunIpRaw(Array, 400.0, IpFull, -1, false, true));
        std::this_thread::sleep_for(std::chrono::milliseconds(quiet_ms));
        SipRunStop(m, AcqRunOpts::Stop(20, 150));
        QCoreApplication::processEvents();
        CResult *res = m.GetResult();
        for (int i = 0; i < 3; ++i) {
            const int idx = m.FindGeoAcqIdx(seq.st[size_t(i)]->st.name);
            int most = 0;
            for (int ch = 0; ch < res->GetChNum(); ++ch)
                if (res->GetChInfo(ch).idx_dev == idx)
                    most = std::max(most, int(res->GetResItem(ch, 0, 0).stat[RES_APP].count));
            EXPECT_EQ(most, seq.st[size_t(i)]->acq_sim.spect().blocks) << "station " << i;
        }
        SipRunClose(m);
    }
}

} // namespace

namespace {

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

}  // namespace

// The survey acquires and nothing polls for a while; the operator presses "Stop", which saves at
// once. The stations take the stop, but SIP-3 refuses the first request for the blocks it made since
// the last poll (busy closing its file), once or every time. The stop's report is what the dialog
// tells before its save says "File saved.": either every block the run made is in, or the report
// tells the stop as not done on SIP-3; never a success over a file that lacks the run's last blocks.
TEST(SipOwnership, AStopWhoseLastBlocksWereRefusedIsNotToldAsDone)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    for (const int refusals : {1, 1000}) {
        SCOPED_TRACE(refusals == 1 ? "refused once" : "refused every time");
        seq.ResetStations();
        seq.NewCentre();
        seq.OpenArray();
        CGeoMeasSip &m = seq.M(Array);
        ASSERT_TRUE(seq.RunIpRaw(Array, 400.0, IpFull, -1, false, true));
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        sip_test::SipStation &s = *seq.st[kShared];
        auto refused = std::make_shared<std::atomic<int>>(0);
        s.st.inst.set_hook([refused, refusals](const sim::Request &req, sim::Reply &reply) {
            if (req.frame.code != sim::kCodeGetSpect || refused->load() >= refusals)
                return false;
            ++*refused;
            reply.set_result(kRefusal);
            return true;
        });
        const AcqRunReport r = SipRunStop(m, AcqRunOpts::Stop(20, 150));
        s.st.inst.set_hook({});
        QCoreApplication::processEvents();
        ASSERT_GE(refused->load(), 1) << "the stop asked SIP-3 for no blocks";
        if (refusals > 1) {
            EXPECT_FALSE(r.Ok()) << "every request for SIP-3's last blocks refused, the stop told as done";
            EXPECT_TRUE(std::any_of(r.fails.begin(), r.fails.end(),
                                    [&](const AcqDevFail &f) { return f.dev == s.dev; }))
                << "the report does not name SIP-3";
        }
        for (int i = 0; i < kStations; ++i) {
            const int blocks = seq.st[size_t(i)]->acq_sim.spect().blocks;
            const std::vector<int> saved = SavedStacksOf(seq, Array, i);
            ASSERT_FALSE(saved.empty());
            for (const int n : saved) {
                if (i != kShared)
                    EXPECT_EQ(n, blocks) << "blocks of station " << i << " (whose requests were all answered) in the "
                                         << "survey's file";
                else if (n != blocks)
                    EXPECT_FALSE(r.Ok()) << "the stop was told as done on every station while the survey's file holds "
                                         << n << " of the " << blocks << " blocks SIP-3 made";
            }
        }
        SipRunClose(m);
    }
}

// One measurement's run goes on with its dialog closed (the operator went to the other one) and ends
// by itself, its last blocks not yet fetched. The other measurement's start on the shared station,
// which the station takes, begins a run of new blocks there. The first measurement, reopened and
// polled, must hold and save every block its own run made on that station, as it does on the
// stations nobody else took.
TEST(SipOwnership, TheOthersStartOnASharedStationLeavesTheRunItsUnfetchedBlocks)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    seq.timing.sip_stacks = 40;
    for (const Who first : {Array, Dax}) {
        const Who other = first == Array ? Dax : Array;
        SCOPED_TRACE(std::string(kWhoNames[first]) + " run, then the " + kWhoNames[other] + " start");
        seq.ResetStations();
        seq.NewCentre();
        seq.Open(first);
        CGeoMeasSip &m = seq.M(first);
        sip_test::SipStation &s = *seq.st[kShared];
        ASSERT_TRUE(seq.RunIpRaw(first, 400.0, IpRunsOn, -1, false, true));
        SipRunClose(m);
        ASSERT_TRUE(test_util::eventually(
            [&] {
                for (auto &each : seq.st)
                    each->get_info();
                return !m.HasBusyDev();
            },
            std::chrono::milliseconds(15000)))
            << "the run never ended by itself";
        const int blocks = s.acq_sim.spect().blocks;
        ASSERT_GT(blocks, ComputedOf(seq, first, kShared)) << "every block of the run was fetched already";

        seq.Open(other);
        ASSERT_TRUE(seq.RunIpRaw(other, 250.0, IpFull, -1));
        SipRunClose(seq.M(other));

        // Reopened: entering reads what it does not know, the dialog resumes, then "Get results".
        seq.Open(first);
        m.GetParamAll(true);
        SipRunResume(m);
        SipRunPollOnce(m);
        test_util::eventually(
            [&] {
                seq.Tick(first, true);
                return ComputedOf(seq, first, kShared) >= blocks;
            },
            std::chrono::milliseconds(4000));
        if (first == Array) {
            EXPECT_EQ(ComputedOf(seq, first, 0), seq.st[0]->acq_sim.spect().blocks)
                << "a station nobody else took";
        }
        EXPECT_EQ(ComputedOf(seq, first, kShared), blocks)
            << "the " << kWhoNames[first] << "'s rows of SIP-3 lack blocks its own run made there";
        for (const int saved : SavedStacksOf(seq, first, kShared))
            EXPECT_EQ(saved, blocks) << "blocks of SIP-3 in the " << kWhoNames[first] << "'s SRS";
        SipRunClose(m);
    }
}

// The survey's ground-resistance run ends by itself while its dialog is closed: the main window's
// status poll sees it end, its values not yet fetched. Then a SIP start on SIP-3, the single-station
// measurement's or the survey's own, on a station that empties its common results when an
// acquisition starts. The values were the survey's run's before that start emptied them: the
// survey, polled again, must show and save them on SIP-3 as on the other stations, whether or not
// the station clears its values at a start.
TEST(SipOwnership, ASipStartOverAnEndedGroundRunLeavesTheRunItsValues)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    struct Case {
        const char *what;
        Who starter;
        bool clears;
    };
    const Case cases[] = {
        {"the single-station SIP start, the station keeping its values", Dax, false},
        {"the single-station SIP start, the station emptying them", Dax, true},
        {"the survey's own SIP start, the station emptying them", Array, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        seq.ResetStations();
        seq.NewCentre();
        seq.OpenArray();
        CGeoMeasSip &m = seq.M(Array);
        for (int i = 0; i < kStations; ++i) {
            sip_test::SipStation &s = *seq.st[size_t(i)];
            AcqCommPrm prm = s.acq->GetCommPrm();
            prm.ch_sel_present = 1;
            for (int ch = 0; ch < GEO_ACQ_CH_NUM; ++ch)
                prm.ch_sel[ch] = 1;
            s.acq->SetCommPrm(prm);
            sim::StartScript ground;
            ground.tasks = {uint32_t(GEO_ACQ_TASK_GROUND_RES)};
            ground.run_ms = 500;
            ground.ends_with_res = true;
            ground.res.ground_mask = 0x3F;
            for (int ch = 0; ch < ACQ_RES_VALUE_NUM; ++ch)
                ground.res.ground[size_t(ch)] = 300.5f + float(10 * i + ch);
            s.acq_sim.set_start_script(sim::kCodeStartGroundRes, ground);
        }
        const AcqRunReport r = SipRunStart(m, SipStartKind::GroundRes, AcqRunOpts::Start(20, 150));
        ASSERT_EQ(r.acked.size(), size_t(kStations));
        // The dialog closed while the run goes on; the main window's status poll sees it end.
        SipRunClose(m);
        ASSERT_TRUE(test_util::eventually(
            [&] {
                for (auto &each : seq.st)
                    each->get_info();
                return !m.HasBusyDev();
            },
            std::chrono::milliseconds(10000)));
        for (auto &each : seq.st)
            each->acq_sim.set_start_script(sim::kCodeStartGroundRes, sim::StartScript{});

        // The SIP start, on a station that may empty its common results when it starts.
        seq.Open(c.starter);
        CGeoMeasSip &d = seq.M(c.starter);
        for (int i : seq.List(c.starter)) {
            sim::StartScript acq;
            acq.tasks = {uint32_t(GEO_ACQ_TASK_ACQ)};
            acq.clears_res = c.clears;
            acq.res.ground_mask = 0x3F;
            acq.res.volt_mask = 0x3F;
            seq.st[size_t(i)]->acq_sim.set_start_script(sim::kCodeSipStart, acq);
        }
        seq.Start(c.starter, SipStartKind::Sip, false, sim::kCodeSipStart);
        for (int t = 0; t < 3; ++t)
            seq.Tick(c.starter, true);
        SipRunStop(d, AcqRunOpts::Stop(20, 150));
        SipRunClose(d);
        for (auto &each : seq.st)
            each->acq_sim.set_start_script(sim::kCodeSipStart, sim::StartScript{});

        // "Array SIP" again, "Get results".
        seq.OpenArray();
        m.GetParamAll(true);
        SipRunResume(m);
        SipRunPollOnce(m);
        for (int t = 0; t < 4; ++t)
            seq.Tick(Array, true);
        for (int i = 0; i < kStations; ++i) {
            const AcqCommRes res = m.CommResOf(*seq.st[size_t(i)]->acq);
            EXPECT_EQ(res.words[ACQ_RES_GROUND_MASK] & 0x3Fu, 0x3Fu)
                << "station " << i << ": the survey's ground resistances are missing";
            for (int ch = 0; ch < ACQ_RES_VALUE_NUM && (res.words[ACQ_RES_GROUND_MASK] >> ch & 1u); ++ch)
                EXPECT_EQ(res.Float(ACQ_RES_GROUND + ch), 300.5f + float(10 * i + ch)) << "station " << i;
        }
        SipRunClose(m);
    }
}

// The survey's ground-resistance run ends by itself while its dialog is closed: the main window's
// status poll sees it end, its values not yet fetched. The operator then opens the self-check tool
// on SIP-3 and starts a self-check, which the station takes; when it ends the tool fetches its
// results. The station's self-check writes its common results anew: only its own items (what it held
// of the grounding is gone), or with a grounding figure of its own. "Array SIP" again, "Get
// results": SIP-3 must show and save the survey run's ground resistances, as the other stations do;
// never the self-check's figures as the run's.
TEST(SipOwnership, ASelfCheckOverAnEndedGroundRunLeavesTheRunItsValues)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    struct Case {
        const char *what;
        uint32_t check_ground;  // the channels the self-check itself reports a grounding of
    };
    const Case cases[] = {
        {"a self-check whose results replace all the station held", 0x00},
        {"a self-check that reports a grounding figure of its own", 0x3F},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        seq.ResetStations();
        seq.NewCentre();
        seq.OpenArray();
        CGeoMeasSip &m = seq.M(Array);
        for (int i = 0; i < kStations; ++i) {
            sip_test::SipStation &s = *seq.st[size_t(i)];
            AcqCommPrm prm = s.acq->GetCommPrm();
            prm.ch_sel_present = 1;
            for (int ch = 0; ch < GEO_ACQ_CH_NUM; ++ch)
                prm.ch_sel[ch] = 1;
            s.acq->SetCommPrm(prm);
            sim::StartScript ground;
            ground.tasks = {uint32_t(GEO_ACQ_TASK_GROUND_RES)};
            ground.run_ms = 500;
            ground.ends_with_res = true;
            ground.res.ground_mask = 0x3F;
            for (int ch = 0; ch < ACQ_RES_VALUE_NUM; ++ch)
                ground.res.ground[size_t(ch)] = 300.5f + float(10 * i + ch);
            s.acq_sim.set_start_script(sim::kCodeStartGroundRes, ground);
        }
        const AcqRunReport r = SipRunStart(m, SipStartKind::GroundRes, AcqRunOpts::Start(20, 150));
        ASSERT_EQ(r.acked.size(), size_t(kStations));
        SipRunClose(m);
        ASSERT_TRUE(test_util::eventually(
            [&] {
                for (auto &each : seq.st)
                    each->get_info();
                return !m.HasBusyDev();
            },
            std::chrono::milliseconds(10000)));
        for (auto &each : seq.st)
            each->acq_sim.set_start_script(sim::kCodeStartGroundRes, sim::StartScript{});

        // The self-check tool on SIP-3: its start, its status poll until the station is idle, then
        // its fetch of the results.
        sip_test::SipStation &s = *seq.st[kShared];
        sim::SelfCheckScript check;
        check.run_ms = 300;
        check.res.self_check_mask = 0x3F;
        for (int k = 0; k < ACQ_RES_VALUE_NUM; ++k)
            check.res.self_check[size_t(k)] = 1;
        check.res.ground_mask = c.check_ground;
        for (int ch = 0; ch < ACQ_RES_VALUE_NUM; ++ch)
            check.res.ground[size_t(ch)] = 999.5f + float(ch);
        s.acq_sim.set_self_check(check);
        const CGeoAcqPtr acq = s.acq;
        const AcqRunReport started = AcqStartAfterFetch(
            *acq, [acq](const CDevPtr &, CCmdPtr *queued) { return acq->StartSelfCheck(false, queued); },
            AcqRunOpts::Start(20, 150));
        ASSERT_TRUE(started.Ok()) << "the self-check was not started";
        ASSERT_TRUE(test_util::eventually(
            [&] {
                s.get_info();
                return s.dev->IsTaskIdle();
            },
            std::chrono::milliseconds(10000)));
        s.acq->SendGetRet(true);
        QCoreApplication::processEvents();

        // "Array SIP" again, "Get results".
        seq.OpenArray();
        m.GetParamAll(true);
        SipRunResume(m);
        SipRunPollOnce(m);
        for (int t = 0; t < 4; ++t)
            seq.Tick(Array, true);
        for (int i = 0; i < kStations; ++i) {
            const AcqCommRes res = m.CommResOf(*seq.st[size_t(i)]->acq);
            const uint32_t mask = res.words[ACQ_RES_GROUND_MASK] & 0x3Fu;
            for (int ch = 0; ch < ACQ_RES_VALUE_NUM && ((mask >> ch) & 1u); ++ch) {
                EXPECT_NE(res.Float(ACQ_RES_GROUND + ch), 999.5f + float(ch))
                    << "station " << i << " channel " << ch << ": the self-check's figure shown as the survey run's";
                EXPECT_EQ(res.Float(ACQ_RES_GROUND + ch), 300.5f + float(10 * i + ch))
                    << "station " << i << " channel " << ch;
            }
            EXPECT_EQ(mask, 0x3Fu) << "station " << i << ": the survey run's ground resistances are missing";
        }
        // Its SRS, read back: SIP-3's rows hold the run's ground resistances, never the self-check's.
        FILE *file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(m.SaveResToFile(file));
        std::rewind(file);
        CFormatSRS srs;
        const bool read = srs.Read(file);
        std::fclose(file);
        ASSERT_TRUE(read);
        const int idx = m.FindGeoAcqIdx(s.st.name);
        int rows = 0;
        for (int r = 0; r < srs.m_res.GetChNum() && size_t(r) < srs.m_groud_r.size(); ++r) {
            const ResChInfo info = srs.m_res.GetChInfo(r);
            if (info.idx_dev != idx)
                continue;
            ++rows;
            const int ch = info.idx_dev_ch;
            EXPECT_TRUE(srs.m_valid_groud_r[size_t(r)]) << "SIP-3 channel " << ch << ": saved as missing";
            if (srs.m_valid_groud_r[size_t(r)])
                EXPECT_EQ(srs.m_groud_r[size_t(r)], 300.5f + float(10 * kShared + ch))
                    << "SIP-3 channel " << ch << " in the survey's SRS";
        }
        EXPECT_GT(rows, 0) << "the survey's SRS has no row of SIP-3";
        SipRunClose(m);
    }
}

// Two survey runs at different base frequencies, the second refused by SIP-3, which keeps the first's
// blocks (in this centre the survey then shows SIP-3 empty). The centre is killed and started again;
// "Array SIP", "Get results". Each row the survey then shows and saves must come from blocks
// measured at the frequencies it is shown and saved at: never one run's blocks under another run's
// frequencies.
TEST(SipOwnership, AfterARestartTheSurveyShowsNoBlocksUnderAnotherRunsFrequencies)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    seq.ResetStations();
    seq.NewCentre();
    seq.OpenArray();
    const float first = seq.M(Array).GetParamMeasSip()->base_freq;
    ASSERT_TRUE(seq.RunIpRaw(Array, 400.0, IpFull, -1));
    const float second = first * 4.0f;
    seq.M(Array).GetParamMeasSip()->base_freq = second;
    std::snprintf(seq.M(Array).GetParamMeasSip()->file_name, sizeof seq.M(Array).GetParamMeasSip()->file_name,
                  "%s", "second");
    ASSERT_TRUE(seq.RunIpRaw(Array, 800.0, IpRefuseOne, 0));  // the survey lists SIP-3 first
    ASSERT_EQ(ComputedOf(seq, Array, kShared), 0) << "in this centre SIP-3 is not the second run's";
    // The base frequency each station's blocks were measured at.
    const float measured_at[kStations] = {second, second, first};

    seq.NewCentre();
    seq.OpenArray();
    CGeoMeasSip &m = seq.M(Array);
    SipRunPollOnce(m);
    for (int t = 0; t < 6; ++t)
        seq.Tick(Array, true);
    const float shown = m.GetParamMeasSip()->base_freq;
    for (int i = 0; i < kStations; ++i) {
        if (ComputedOf(seq, Array, i) == 0)
            continue;
        EXPECT_EQ(shown, measured_at[i]) << "station " << i << ": its rows (\"Computed "
                                         << ComputedOf(seq, Array, i) << " times\") are shown at base frequency "
                                         << shown << " Hz, its blocks measured at " << measured_at[i] << " Hz";
    }
    FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(m.SaveResToFile(file));
    std::rewind(file);
    CFormatSRS srs;
    ASSERT_TRUE(srs.Read(file));
    std::fclose(file);
    for (int i = 0; i < kStations; ++i) {
        const int idx = m.FindGeoAcqIdx(seq.st[size_t(i)]->st.name);
        for (int r = 0; r < srs.m_res.GetChNum(); ++r) {
            if (srs.m_res.GetChInfo(r).idx_dev != idx)
                continue;
            int items = 0;
            for (int b = 0; b < srs.m_spect_volt.DoGetCalNumUsed(); ++b)
                items += srs.m_spect_volt.DoGetItemOf(r, 0, 0, b).m_valid ? 1 : 0;
            if (items > 0) {
                EXPECT_EQ(srs.m_prm_meas.base_freq, measured_at[i])
                    << "SRS row " << r << " (station " << i << "): saved under " << srs.m_prm_meas.base_freq
                    << " Hz";
            }
        }
    }
    SipRunClose(m);
}

// One measurement's run ends by itself with its dialog closed, its last blocks on SIP-3 not yet
// fetched. The other measurement's start over SIP-3 first fetches them; the station is slow to send
// them, and the operator presses Cancel in the progress window while that fetch waits. The blocks
// are still the first run's, on the station or in the centre: the first measurement, reopened with
// "Get results", must show and save every block its run made on SIP-3, whether or not the
// cancelled start went on to reach the station. The same when the station answers that block
// request with an error rather than late.
TEST(SipOwnership, ACancelWhileTheStartFetchesHeldBlocksLeavesTheRunItsBlocks)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    for (const bool refused : {false, true})
    for (const Who first : {Dax, Array}) {
        const Who other = first == Array ? Dax : Array;
        SCOPED_TRACE(std::string(kWhoNames[first]) + " run ended closed, the " + kWhoNames[other] + " start " +
                     (refused ? "over SIP-3 refusing the block request" : "cancelled while it fetches SIP-3's blocks"));
        seq.ResetStations();
        seq.NewCentre();
        seq.Open(first);
        CGeoMeasSip &m = seq.M(first);
        sip_test::SipStation &s = *seq.st[kShared];
        ASSERT_TRUE(seq.RunIpRaw(first, 400.0, IpEndsClosed, -1));
        const int blocks = s.acq_sim.spect().blocks;
        ASSERT_GT(blocks, ComputedOf(seq, first, kShared)) << "every block of the run was fetched already";

        // The other's start: SIP-3 answers the block request late and the operator cancels the
        // wait, or it answers it with an error.
        seq.Open(other);
        if (refused) {
            s.st.inst.set_hook([](const sim::Request &req, sim::Reply &reply) {
                if (req.frame.code != sim::kCodeGetSpect)
                    return false;
                reply.set_result(kRefusal);
                return true;
            });
            SipRunStart(seq.M(other), SipStartKind::Sip, AcqRunOpts::Start(20, 150));
            s.st.inst.set_hook({});
        } else {
            sim::Faults slow;
            slow.code_delay_ms[sim::kCodeGetSpect] = 600;
            s.st.inst.set_faults(slow);
            CancelWaits cancel;
            CWaitWatch *before = wait_watch_set(&cancel);
            SipRunStart(seq.M(other), SipStartKind::Sip, AcqRunOpts::Start(20, 150));
            wait_watch_set(before);
            s.st.inst.set_faults(sim::Faults());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        for (auto &each : seq.st)
            each->get_info();
        SipRunStop(seq.M(other), AcqRunOpts::Stop(20, 150));
        SipRunClose(seq.M(other));
        QCoreApplication::processEvents();

        // Reopened: entering reads what it does not know, the dialog resumes, then "Get results".
        seq.Open(first);
        m.GetParamAll(true);
        SipRunResume(m);
        SipRunPollOnce(m);
        test_util::eventually(
            [&] {
                seq.Tick(first, true);
                return ComputedOf(seq, first, kShared) >= blocks;
            },
            std::chrono::milliseconds(4000));
        EXPECT_EQ(ComputedOf(seq, first, kShared), blocks)
            << "the " << kWhoNames[first] << "'s rows of SIP-3 (\"Computed " << ComputedOf(seq, first, kShared)
            << " times\") lack blocks its own run made there";
        const std::vector<int> saved = SavedStacksOf(seq, first, kShared);
        EXPECT_FALSE(saved.empty()) << "no SIP-3 row in the " << kWhoNames[first] << "'s saved file";
        for (const int n : saved)
            EXPECT_EQ(n, blocks) << "blocks of SIP-3 in the " << kWhoNames[first] << "'s saved file";
        SipRunClose(m);
    }
}

// The same over common results: one measurement's ground-resistance run ends by itself while its
// dialog is closed (the main window's status poll sees it end), its values not yet fetched. The
// other's ground-resistance start over SIP-3 first fetches them; the station is slow to send them,
// and the operator presses Cancel while that fetch waits. The station empties its values when a
// run starts. The first measurement, reopened with "Get results", must show its run's values on
// SIP-3 as on the stations the other did not start.
TEST(SipOwnership, ACancelWhileTheStartFetchesHeldValuesLeavesTheRunItsValues)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    for (const Who first : {Dax, Array}) {
        const Who other = first == Array ? Dax : Array;
        SCOPED_TRACE(std::string(kWhoNames[first]) + " ground run ended unpolled, the " + kWhoNames[other] +
                     " ground start cancelled while it fetches SIP-3's values");
        seq.ResetStations();
        seq.NewCentre();
        seq.Open(first);
        Step g;
        g.kind = CommStep;
        g.who = first;
        g.comm = Ground;
        g.how = CommEndsUnpolled;
        g.mask = 0x3F;
        g.sel = 0x3F;
        Fail f;
        ASSERT_TRUE(seq.RunComm(g, 0, &f)) << f.what;
        // Both lists name SIP-3 first.
        const CommVals want = seq.own[first][0].comm[Ground];
        ASSERT_EQ(want.mask, 0x3Fu);

        // The other's ground start: every station takes it and empties its values; SIP-3 answers
        // the value request late, and the operator cancels the wait.
        seq.Open(other);
        for (int i : seq.List(other)) {
            sim::StartScript s;
            s.tasks = {uint32_t(GEO_ACQ_TASK_GROUND_RES)};
            s.run_ms = 300;
            s.ends_with_res = true;
            s.clears_res = true;
            s.res.ground_mask = 0x3F;
            s.res.ground.fill(777.5f);
            seq.st[size_t(i)]->acq_sim.set_start_script(sim::kCodeStartGroundRes, s);
        }
        for (int i = 0; i < seq.M(other).GetGeoAcqCnt(); ++i) {
            AcqCommPrm prm = seq.M(other).GetGeoAcq(i)->GetCommPrm();
            prm.ch_sel_present = 1;
            std::fill(std::begin(prm.ch_sel), std::end(prm.ch_sel), uint8_t(1));
            seq.M(other).GetGeoAcq(i)->SetCommPrm(prm);
        }
        sip_test::SipStation &s = *seq.st[kShared];
        sim::Faults slow;
        slow.code_delay_ms[sim::kCodeGetRet] = 600;
        s.st.inst.set_faults(slow);
        {
            CancelWaits cancel;
            CWaitWatch *before = wait_watch_set(&cancel);
            SipRunStart(seq.M(other), SipStartKind::GroundRes, AcqRunOpts::Start(20, 150));
            wait_watch_set(before);
        }
        s.st.inst.set_faults(sim::Faults());
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        test_util::eventually([&] {
            for (auto &each : seq.st)
                each->get_info();
            return !seq.M(other).HasBusyDev();
        });
        SipRunClose(seq.M(other));
        for (auto &each : seq.st)
            each->acq_sim.set_start_script(sim::kCodeStartGroundRes, sim::StartScript{});

        // Reopened: "Get results", a few ticks.
        seq.Open(first);
        SipRunResume(seq.M(first));
        SipRunPollOnce(seq.M(first));
        for (int t = 0; t < 5; ++t)
            seq.Tick(first, true);
        const AcqCommRes res = seq.M(first).CommResOf(*s.acq);
        EXPECT_TRUE(Sequences::SameComm(res, Ground, want))
            << "the " << kWhoNames[first] << "'s ground resistance of SIP-3: mask 0x" << std::hex
            << res.words[ACQ_RES_GROUND_MASK] << std::dec << ", channel 0 " << res.Float(ACQ_RES_GROUND)
            << "; its run measured 0x3f, channel 0 " << want.a[0];
        SipRunClose(seq.M(first));
    }
}

namespace {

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

}  // namespace

// The single-station measurement runs ground resistance on SIP-3 (its dialog closed: the main
// window's status poll follows the station). SIP-3 then drops out of radio reach, and the operator
// starts the survey (ground resistance, or SIP) over SIP-1..3: SIP-3 is ticked but offline, so the
// centre sends it nothing and tells it as not answering. SIP-3 comes back, still holding (or still
// measuring, then ending) the single-station run's values, which no start of the survey touched.
// The single-station dialog reopened with "Get results" must show SIP-3's ground resistances of its
// own run: a start that never left the centre is no evidence of another run there.
TEST(SipOwnership, AStartThatSkippedAnOfflineStationLeavesTheOtherRunItsValues)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    struct Case {
        const char *what;
        SipStartKind survey;
        bool ended;  // the single-station run ended before SIP-3 went offline
    };
    const Case cases[] = {
        {"its run ended unfetched, then the survey's ground start", SipStartKind::GroundRes, true},
        {"its run going on, then the survey's SIP start", SipStartKind::Sip, false},
        {"its run going on, then the survey's ground start", SipStartKind::GroundRes, false},
    };
    sip_test::SipStation &s = *seq.st[kShared];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        seq.ResetStations();
        seq.NewCentre();
        ASSERT_TRUE(SetReachable(s, true));
        for (int w = 0; w < WhoNum; ++w) {
            for (int i = 0; i < seq.M(Who(w)).GetGeoAcqCnt(); ++i) {
                AcqCommPrm prm = seq.M(Who(w)).GetGeoAcq(i)->GetCommPrm();
                prm.ch_sel_present = 1;
                std::fill(std::begin(prm.ch_sel), std::end(prm.ch_sel), uint8_t(1));
                seq.M(Who(w)).GetGeoAcq(i)->SetCommPrm(prm);
            }
        }
        // The single-station ground run on SIP-3.
        seq.OpenDax();
        CGeoMeasSip &d = seq.M(Dax);
        sim::StartScript mine;
        mine.tasks = {uint32_t(GEO_ACQ_TASK_GROUND_RES)};
        mine.run_ms = c.ended ? 300 : 2500;
        mine.ends_with_res = true;
        mine.res.ground_mask = 0x3F;
        for (int ch = 0; ch < ACQ_RES_VALUE_NUM; ++ch)
            mine.res.ground[size_t(ch)] = 520.5f + float(ch);
        s.acq_sim.set_start_script(sim::kCodeStartGroundRes, mine);
        const AcqRunReport started = SipRunStart(d, SipStartKind::GroundRes, AcqRunOpts::Start(20, 150));
        ASSERT_EQ(started.acked.size(), 1u);
        SipRunClose(d);
        s.acq_sim.set_start_script(sim::kCodeStartGroundRes, sim::StartScript{});
        if (c.ended) {
            ASSERT_TRUE(test_util::eventually(
                [&] {
                    s.get_info();
                    return s.dev->IsTaskIdle();
                },
                std::chrono::milliseconds(10000)));
        } else {
            s.get_info();
            ASSERT_FALSE(s.dev->IsTaskIdle());
        }

        // SIP-3 out of reach; the survey's start over SIP-1..3.
        ASSERT_TRUE(SetReachable(s, false));
        seq.OpenArray();
        CGeoMeasSip &m = seq.M(Array);
        for (int i = 0; i < 2; ++i) {
            sim::StartScript theirs;
            theirs.tasks = {uint32_t(GEO_ACQ_TASK_GROUND_RES)};
            theirs.run_ms = 300;
            theirs.ends_with_res = true;
            theirs.res.ground_mask = 0x3F;
            theirs.res.ground.fill(888.5f);
            seq.st[size_t(i)]->acq_sim.set_start_script(sim::kCodeStartGroundRes, theirs);
        }
        const size_t sent_before = s.count(sim::kCodeStartGroundRes) + s.count(sim::kCodeSipStart);
        const AcqRunReport r = SipRunStart(m, c.survey, AcqRunOpts::Start(20, 150));
        ASSERT_EQ(r.acked.size(), 2u);
        ASSERT_EQ(s.count(sim::kCodeStartGroundRes) + s.count(sim::kCodeSipStart), sent_before)
            << "a start reached the offline station";
        // Its ticks while SIP-3 is away: the status of the two it reaches, and the result poll.
        for (int t = 0; t < 3; ++t) {
            seq.st[0]->get_info();
            seq.st[1]->get_info();
            m.PollResults(true);
        }
        SipRunStop(m, AcqRunOpts::Stop(20, 150));
        SipRunClose(m);

        // SIP-3 back; its run ends by itself if it had not.
        ASSERT_TRUE(SetReachable(s, true));
        ASSERT_TRUE(test_util::eventually(
            [&] {
                s.get_info();
                return s.dev->IsTaskIdle();
            },
            std::chrono::milliseconds(10000)));
        ASSERT_EQ(s.acq_sim.status().job_state, sim::kJobIdle);

        // "DAX" reopened: entering reads what it does not know, the dialog resumes, "Get results".
        seq.OpenDax();
        d.GetParamAll(true);
        SipRunResume(d);
        SipRunPollOnce(d);
        for (int t = 0; t < 5; ++t)
            seq.Tick(Dax, true);
        const AcqCommRes res = d.CommResOf(*s.acq);
        EXPECT_EQ(res.words[ACQ_RES_GROUND_MASK] & 0x3Fu, 0x3Fu)
            << "the single-station's ground resistances of SIP-3 are missing (mask 0x" << std::hex
            << res.words[ACQ_RES_GROUND_MASK] << std::dec << ")";
        for (int ch = 0; ch < ACQ_RES_VALUE_NUM && (res.words[ACQ_RES_GROUND_MASK] >> ch & 1u); ++ch)
            EXPECT_EQ(res.Float(ACQ_RES_GROUND + ch), 520.5f + float(ch)) << "channel " << ch;
        SipRunClose(d);
    }
}

// Yesterday's survey ran on SIP-1..3 at 1 Hz with the square wave; the stations are idle and hold its
// blocks. The centre is started again and "Array SIP" entered while the stations' answers to the
// get-parameter request come late: the operator cancels that wait, and the dialog opens knowing no
// station's run. The operator closes it and enters again (entering reads what it does not know), then
// presses "Get results". The rows the survey then shows and the SRS it saves hold those blocks: they
// must be shown and saved with the block of the run that measured them (its waveform and base
// frequency, hence its harmonics' frequencies and apparent resistivities), or not at all.
TEST(SipOwnership, ASurveyEnteredBeforeItsStationsAnsweredShowsItsBlocksWithTheirRunsBlock)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    seq.ResetStations();
    seq.NewCentre();
    seq.OpenArray();
    constexpr double kRho = 400.0;
    constexpr float kRunFreq = 1.0f;
    SipPrmMeas *page = seq.M(Array).GetParamMeasSip();
    ASSERT_EQ(page->waveform, SIP_WAVE_SQUARE);
    page->base_freq = kRunFreq;
    ASSERT_TRUE(seq.RunIpRaw(Array, kRho, IpFull, -1));

    seq.NewCentre(false);
    seq.OpenArray();
    CGeoMeasSip &m = seq.M(Array);
    m.GetParamAll(true);
    SipRunResume(m);
    SipRunPollOnce(m);
    for (int t = 0; t < 6; ++t)
        seq.Tick(Array, true);

    // The stations it took back: their blocks are what it shows and saves.
    int taken = 0;
    for (int i = 0; i < kStations; ++i)
        taken += m.OwnsSpect(*seq.st[size_t(i)]->acq) ? 1 : 0;
    if (taken == 0)
        return;  // nothing attributed: missing is allowed
    const SipPrmMeas shown = *m.GetRunParamSip();
    EXPECT_EQ(shown.waveform, SIP_WAVE_SQUARE) << "the survey's rows are computed for waveform " << shown.waveform;
    EXPECT_EQ(shown.base_freq, kRunFreq) << "the survey's rows are computed at base frequency " << shown.base_freq
                                         << " Hz, its blocks measured at " << kRunFreq << " Hz";
    CResult *res = m.GetResult();
    for (int ch = 0; ch < res->GetChNum(); ++ch) {
        const ResItem it = res->GetResItem(ch, 0, 0);
        if (it.stat[RES_APP].count == 0)
            continue;
        const double want = sim::SipGround{kRho}.rho_at(kRunFreq);
        EXPECT_NEAR(it.stat[RES_APP].value, want, want * kRhoTolerance)
            << "row " << ch << " (station " << res->GetChInfo(ch).idx_dev << ") at " << m.GetFreq(0, 0) << " Hz";
    }
    FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(m.SaveResToFile(file));
    std::rewind(file);
    CFormatSRS srs;
    ASSERT_TRUE(srs.Read(file));
    std::fclose(file);
    int items = 0;
    for (int r = 0; r < srs.m_res.GetChNum(); ++r)
        for (int b = 0; b < srs.m_spect_volt.DoGetCalNumUsed(); ++b)
            items += srs.m_spect_volt.DoGetItemOf(r, 0, 0, b).m_valid ? 1 : 0;
    if (items > 0) {
        EXPECT_EQ(srs.m_prm_meas.waveform, SIP_WAVE_SQUARE)
            << "the SRS holds " << items << " items of the run's blocks under waveform " << srs.m_prm_meas.waveform;
        EXPECT_EQ(srs.m_prm_meas.base_freq, kRunFreq)
            << "the SRS holds " << items << " items of the run's blocks under base frequency "
            << srs.m_prm_meas.base_freq << " Hz";
    }
    SipRunClose(m);
}

// Two survey runs of one point under one file name (the operator answered "overwrite"), at 5 A and
// then at 10 A; the stations have no GPS fix, so both starts carry the same start time. SIP-3 refuses
// the second and keeps the first's blocks. The centre is killed and started again; "Array SIP",
// "Get results". Each row the survey then shows must be its blocks' apparent resistivity computed
// with the current they were measured with: never one run's blocks under another run's current.
TEST(SipOwnership, AfterARestartTheSurveyShowsNoBlocksUnderAnotherRunsCurrent)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    seq.ResetStations();
    seq.NewCentre();
    seq.OpenArray();
    SipPrmMeas *page = seq.M(Array).GetParamMeasSip();
    page->curr_by_station = 0;
    page->curr_value = 5.0f;
    const int32_t start_time = page->start_time;
    ASSERT_TRUE(seq.RunIpRaw(Array, 400.0, IpFull, -1));
    page->curr_value = 10.0f;
    ASSERT_EQ(page->start_time, start_time);
    ASSERT_TRUE(seq.RunIpRaw(Array, 800.0, IpRefuseOne, 0));  // the survey lists SIP-3 first
    // The ground each station's blocks were measured over (each with its own run's current).
    const double measured[kStations] = {800.0, 800.0, 400.0};

    seq.NewCentre();
    seq.OpenArray();
    CGeoMeasSip &m = seq.M(Array);
    SipRunPollOnce(m);
    for (int t = 0; t < 6; ++t)
        seq.Tick(Array, true);
    CResult *res = m.GetResult();
    for (int ch = 0; ch < res->GetChNum(); ++ch) {
        const ResChInfo info = res->GetChInfo(ch);
        const ResItem it = res->GetResItem(ch, 0, 0);
        if (it.stat[RES_APP].count == 0)
            continue;
        int i = 0;
        while (i < kStations && m.FindGeoAcqIdx(seq.st[size_t(i)]->st.name) != info.idx_dev)
            ++i;
        ASSERT_LT(i, kStations);
        const double want = sim::SipGround{measured[i]}.rho_at(m.GetFreq(0, 0));
        EXPECT_NEAR(it.stat[RES_APP].value, want, want * kRhoTolerance)
            << "station " << i << " channel " << info.idx_dev_ch << ": shown with the current "
            << m.GetRunParamSip()->curr_value << " A";
    }
    SipRunClose(m);
}


// The survey's self-potential run ends by itself while its dialog is closed (the main window's status
// poll sees it end), its values not yet fetched. "Self potential" again: on SIP-3 the start's fetch
// of what the station holds is refused (busy), so the start is not sent there and the report says
// so; or that fetch is answered and SIP-3 refuses the start itself. Either way the new run measured
// nothing on SIP-3: the survey's page and SRS show SIP-3 as missing beside the new run's values on
// the other stations, never the run before's values as this run's (and not one or the other
// depending on when the old values happened to be fetched).
TEST(SipOwnership, ASelfPotentialStartNotSentToOneStationShowsNoOldValuesThere)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    struct Case {
        const char *what;
        uint8_t refused_code;  // the request SIP-3 refuses in the second start
    };
    const Case cases[] = {
        {"the station refuses the start itself", sim::kCodeStartSelfPotential},
        {"the station refuses the start's fetch of its held values", sim::kCodeGetRet},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        seq.ResetStations();
        seq.NewCentre();
        seq.OpenArray();
        CGeoMeasSip &m = seq.M(Array);
        auto script = [&](float base) {
            for (int i = 0; i < kStations; ++i) {
                sim::StartScript sp;
                sp.tasks = {uint32_t(GEO_ACQ_TASK_SELF_POTENTIAL)};
                sp.run_ms = 400;
                sp.ends_with_res = true;
                sp.res.volt_mask = 0x3F;
                for (int ch = 0; ch < ACQ_RES_VALUE_NUM; ++ch) {
                    sp.res.ac[size_t(ch)] = base + 0.001f * float(10 * i + ch);
                    sp.res.dc[size_t(ch)] = -base - 0.001f * float(10 * i + ch);
                }
                seq.st[size_t(i)]->acq_sim.set_start_script(sim::kCodeStartSelfPotential, sp);
            }
        };
        script(0.1f);
        AcqRunReport r = SipRunStart(m, SipStartKind::SelfPotential, AcqRunOpts::Start(20, 150));
        ASSERT_EQ(r.acked.size(), size_t(kStations));
        SipRunClose(m);
        ASSERT_TRUE(test_util::eventually([&] {
            for (auto &each : seq.st)
                each->get_info();
            return !m.HasBusyDev();
        }));

        script(0.5f);
        sip_test::SipStation &s = *seq.st[kShared];
        auto refused = std::make_shared<std::atomic<int>>(0);
        const uint8_t code = c.refused_code;
        s.st.inst.set_hook([refused, code](const sim::Request &req, sim::Reply &reply) {
            if (req.frame.code != code || refused->load() >= 1)
                return false;
            ++*refused;
            reply.set_result(kRefusal);
            return true;
        });
        r = SipRunStart(m, SipStartKind::SelfPotential, AcqRunOpts::Start(20, 150));
        s.st.inst.set_hook({});
        ASSERT_EQ(refused->load(), 1) << "SIP-3 was not asked what the case refuses";
        ASSERT_EQ(r.acked.size(), size_t(kStations - 1));
        EXPECT_TRUE(std::any_of(r.fails.begin(), r.fails.end(), [&](const AcqDevFail &f) { return f.dev == s.dev; }));
        ASSERT_TRUE(test_util::eventually([&] {
            seq.Tick(Array, true);
            return !m.HasBusyDev();
        }));
        for (int t = 0; t < 5; ++t)
            seq.Tick(Array, true);
        for (int i = 0; i < kStations; ++i) {
            const AcqCommRes res = m.CommResOf(*seq.st[size_t(i)]->acq);
            const uint32_t mask = res.words[ACQ_RES_VOLT_MASK] & 0x3Fu;
            if (i != kShared) {
                EXPECT_EQ(mask, 0x3Fu) << "station " << i;
                EXPECT_FLOAT_EQ(res.Float(ACQ_RES_AC), 0.5f + 0.001f * float(10 * i)) << "station " << i;
                continue;
            }
            EXPECT_EQ(mask, 0u) << "SIP-3, where the new run was not started, shows ac " << res.Float(ACQ_RES_AC)
                                << " dc " << res.Float(ACQ_RES_DC) << " (the run before's) as the new run's";
        }
        FILE *file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(m.SaveResToFile(file));
        std::rewind(file);
        CFormatSRS srs;
        const bool read = srs.Read(file);
        std::fclose(file);
        ASSERT_TRUE(read);
        const int idx = m.FindGeoAcqIdx(s.st.name);
        for (int row = 0; row < srs.m_res.GetChNum() && size_t(row) < srs.m_valid_sp.size(); ++row) {
            if (srs.m_res.GetChInfo(row).idx_dev == idx)
                EXPECT_FALSE(srs.m_valid_sp[size_t(row)])
                    << "SIP-3 row " << row << " saved with ac " << srs.m_sp_ac[size_t(row)] << " in the new run's SRS";
        }
        SipRunClose(m);
    }
}



// The blocks' side: the survey's run ends by itself with its dialog closed, most of SIP-3's blocks
// not yet fetched. The operator runs a self-check on SIP-3 from the self-check tool; the station
// keeps its blocks, or empties them when the self-check starts (as a station may at any start:
// a SIP start fetches what it holds first for that reason). "Array SIP", "Get results": SIP-3's
// rows must hold every block the survey's run made there, either way.
TEST(SipOwnership, ASelfCheckLeavesTheSurveyItsUnfetchedBlocks)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    for (const bool empties : {false, true}) {
        SCOPED_TRACE(empties ? "the station empties its blocks at the self-check's start" : "the station keeps them");
        seq.ResetStations();
        seq.NewCentre();
        seq.OpenArray();
        CGeoMeasSip &m = seq.M(Array);
        ASSERT_TRUE(seq.RunIpRaw(Array, 400.0, IpEndsClosed, -1, false, true));
        sip_test::SipStation &s = *seq.st[kShared];
        const int blocks = s.acq_sim.spect().blocks;
        ASSERT_LT(ComputedOf(seq, Array, kShared), blocks) << "every block of the run was fetched already";
        if (empties) {
            sim::SpectScript none = s.acq_sim.spect();
            sim::SpectGrowth g;
            g.shape = [none](const std::vector<sim::Tlv> &) { return none; };
            g.step_ms = 600000;
            s.acq_sim.set_spect_growth(sim::kCodeStartSelfCheck, g);
        }
        sim::SelfCheckScript check;
        check.run_ms = 300;
        check.res.self_check_mask = 0x3F;
        s.acq_sim.set_self_check(check);
        const CGeoAcqPtr acq = s.acq;
        const AcqRunReport started = AcqStartAfterFetch(
            *acq, [acq](const CDevPtr &, CCmdPtr *queued) { return acq->StartSelfCheck(false, queued); },
            AcqRunOpts::Start(20, 150));
        ASSERT_TRUE(started.Ok()) << "the self-check was not started";
        ASSERT_TRUE(test_util::eventually([&] {
            s.get_info();
            return s.dev->IsTaskIdle();
        }));
        s.acq->SendGetRet(true);
        s.acq_sim.set_spect_growth(sim::kCodeStartSelfCheck, sim::SpectGrowth{});

        seq.OpenArray();
        m.GetParamAll(true);
        SipRunResume(m);
        SipRunPollOnce(m);
        for (int t = 0; t < 6; ++t)
            seq.Tick(Array, true);
        EXPECT_EQ(ComputedOf(seq, Array, kShared), blocks) << "SIP-3's rows in the survey";
        for (const int n : SavedStacksOf(seq, Array, kShared))
            EXPECT_EQ(n, blocks) << "blocks of SIP-3 in the survey's SRS";
        SipRunClose(m);
    }
}

// The survey's run ends by itself while its dialog is closed, SIP-3 holding more of its blocks than
// the centre fetched. The centre is then restarted (power loss) and, before any "Get results", the
// operator starts something else on SIP-3 that empties the station's blocks when it starts: a
// self-check from the self-check dialog, a ground-resistance run of the single-station measurement
// or of the survey itself (reopened over idle stations, so its resume took nothing), or a
// single-station SIP run (whose start replaces them). The station's own record is still the
// survey's layout, so the blocks are the survey's run's: the start fetches them first, as every
// start of this centre does, and the survey's "Get results" afterwards shows and saves every block
// its run made on SIP-3.
TEST(SipOwnership, AStartAfterARestartLeavesTheSurveyItsUnfetchedBlocks)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    enum What { SelfCheck, DaxGround, DaxSip, SurveyGround };
    struct Case {
        const char *what;
        What start;
        bool empties;  // the station empties its blocks at that start
    };
    const Case cases[] = {
        {"a self-check over a station that keeps its blocks", SelfCheck, false},
        {"a self-check over a station that empties its blocks", SelfCheck, true},
        {"a single-station ground start over a station that empties its blocks", DaxGround, true},
        {"a single-station SIP run, which makes blocks of its own there", DaxSip, false},
        {"the survey reopened (its stations idle) and its own ground start, over a station that empties its "
         "blocks",
         SurveyGround, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        seq.ResetStations();
        seq.NewCentre();
        seq.OpenArray();
        ASSERT_TRUE(seq.RunIpRaw(Array, 400.0, IpEndsClosed, -1, false, true));
        const int blocks = seq.st[kShared]->acq_sim.spect().blocks;
        ASSERT_LT(ComputedOf(seq, Array, kShared), blocks) << "every block of the run was fetched already";

        seq.NewCentre();
        sip_test::SipStation &s = *seq.st[kShared];
        const uint8_t code = c.start == SelfCheck ? sim::kCodeStartSelfCheck : sim::kCodeStartGroundRes;
        if (c.empties) {
            sim::SpectScript none = s.acq_sim.spect();
            sim::SpectGrowth g;
            g.shape = [none](const std::vector<sim::Tlv> &) { return none; };
            g.step_ms = 600000;
            s.acq_sim.set_spect_growth(code, g);
        }
        if (c.start == DaxSip) {
            seq.OpenDax();
            ASSERT_TRUE(seq.RunIpRaw(Dax, 250.0, IpFull, -1));
            SipRunClose(seq.M(Dax));
        } else if (c.start == SelfCheck) {
            sim::SelfCheckScript check;
            check.run_ms = 300;
            check.res.self_check_mask = 0x3F;
            s.acq_sim.set_self_check(check);
            const CGeoAcqPtr acq = s.acq;
            const AcqRunReport started = AcqStartAfterFetch(
                *acq, [acq](const CDevPtr &, CCmdPtr *queued) { return acq->StartSelfCheck(false, queued); },
                AcqRunOpts::Start(20, 150));
            ASSERT_TRUE(started.Ok()) << "the self-check was not started";
        } else {
            if (c.start == SurveyGround) {
                seq.OpenArray();
                seq.M(Array).GetParamAll(true);
                SipRunResume(seq.M(Array));
            } else {
                seq.OpenDax();
            }
            for (auto &each : seq.st) {
                AcqCommPrm prm = each->acq->GetCommPrm();
                prm.ch_sel_present = 1;
                for (int ch = 0; ch < GEO_ACQ_CH_NUM; ++ch)
                    prm.ch_sel[ch] = 1;
                each->acq->SetCommPrm(prm);
                sim::StartScript ground;
                ground.tasks = {uint32_t(GEO_ACQ_TASK_GROUND_RES)};
                ground.run_ms = 300;
                ground.ends_with_res = true;
                ground.res.ground_mask = 0x3F;
                ground.res.ground.fill(220.5f);
                each->acq_sim.set_start_script(sim::kCodeStartGroundRes, ground);
            }
            ASSERT_TRUE(SipRunStart(seq.M(c.start == SurveyGround ? Array : Dax), SipStartKind::GroundRes, AcqRunOpts::Start(20, 150)).Ok())
                << "the ground run was not started";
        }
        ASSERT_TRUE(test_util::eventually([&] {
            for (auto &each : seq.st)
                each->get_info();
            return std::all_of(seq.st.begin(), seq.st.end(), [](const auto &each) { return each->dev->IsTaskIdle(); });
        }));
        if (c.start == DaxGround || c.start == SurveyGround)
            SipRunClose(seq.M(c.start == SurveyGround ? Array : Dax));
        s.acq_sim.set_spect_growth(code, sim::SpectGrowth{});

        // "Array SIP", "Get results".
        CGeoMeasSip &m = seq.M(Array);
        seq.OpenArray();
        m.GetParamAll(true);
        SipRunPollOnce(m);
        for (int t = 0; t < 6; ++t)
            seq.Tick(Array, true);
        EXPECT_EQ(ComputedOf(seq, Array, kShared), blocks) << "SIP-3's rows in the survey";
        for (const int n : SavedStacksOf(seq, Array, kShared))
            EXPECT_EQ(n, blocks) << "blocks of SIP-3 in the survey's SRS";
        SipRunClose(m);
    }
}

// The survey's run ends by itself while its dialog is closed, SIP-3 holding more of its blocks than
// the centre fetched. A single-station SIP start on SIP-3 is answered late, the operator cancels the
// wait and the station refuses it: it still holds the survey's record, block and blocks. Entering
// the single-station method again reads SIP-3's parameters (unknown since), and the operator starts
// something on SIP-3 that empties the station's blocks when it starts: a self-check, or a
// single-station ground-resistance run. No restart: the survey holds the blocks it fetched, and the
// start fetches the rest first. The survey's "Get results" afterwards shows and saves every block
// its run made on SIP-3, never fewer than it had already fetched.
TEST(SipOwnership, AStartAfterTheParametersWereReadAgainLeavesTheSurveyItsBlocks)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    enum What { SelfCheck, DaxGround };
    struct Case {
        const char *what;
        What start;
    };
    const Case cases[] = {
        {"a self-check over a station that empties its blocks", SelfCheck},
        {"a single-station ground start over a station that empties its blocks", DaxGround},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        seq.ResetStations();
        seq.NewCentre();
        seq.OpenArray();
        CGeoMeasSip &m = seq.M(Array);
        ASSERT_TRUE(seq.RunIpRaw(Array, 400.0, IpEndsClosed, -1, false, true));
        sip_test::SipStation &s = *seq.st[kShared];
        const int blocks = s.acq_sim.spect().blocks;
        const int fetched = ComputedOf(seq, Array, kShared);
        ASSERT_LT(fetched, blocks) << "every block of the run was fetched already";

        // A single-station SIP start on SIP-3 whose answer comes late: the operator cancels the wait
        // and the station then refuses it, going on holding the survey's run. The single-station
        // dialog, entered again, reads the parameters it no longer knows.
        seq.OpenDax();
        seq.RunIpRaw(Dax, 250.0, IpRefusedLate, -1);
        SipRunClose(seq.M(Dax));
        seq.M(Dax).GetParamAll(true);
        ASSERT_TRUE(s.acq->IsParamKnown());
        const uint8_t code = c.start == SelfCheck ? sim::kCodeStartSelfCheck : sim::kCodeStartGroundRes;
        sim::SpectScript none = s.acq_sim.spect();
        sim::SpectGrowth g;
        g.shape = [none](const std::vector<sim::Tlv> &) { return none; };
        g.step_ms = 600000;
        s.acq_sim.set_spect_growth(code, g);
        if (c.start == SelfCheck) {
            sim::SelfCheckScript check;
            check.run_ms = 300;
            check.res.self_check_mask = 0x3F;
            s.acq_sim.set_self_check(check);
            const CGeoAcqPtr acq = s.acq;
            ASSERT_TRUE(AcqStartAfterFetch(
                            *acq, [acq](const CDevPtr &, CCmdPtr *queued) { return acq->StartSelfCheck(false, queued); },
                            AcqRunOpts::Start(20, 150))
                            .Ok())
                << "the self-check was not started";
        } else {
            seq.OpenDax();
            AcqCommPrm prm = s.acq->GetCommPrm();
            prm.ch_sel_present = 1;
            for (int ch = 0; ch < GEO_ACQ_CH_NUM; ++ch)
                prm.ch_sel[ch] = 1;
            s.acq->SetCommPrm(prm);
            sim::StartScript ground;
            ground.tasks = {uint32_t(GEO_ACQ_TASK_GROUND_RES)};
            ground.run_ms = 300;
            ground.ends_with_res = true;
            ground.res.ground_mask = 0x3F;
            ground.res.ground.fill(220.5f);
            s.acq_sim.set_start_script(sim::kCodeStartGroundRes, ground);
            ASSERT_TRUE(SipRunStart(seq.M(Dax), SipStartKind::GroundRes, AcqRunOpts::Start(20, 150)).Ok())
                << "the ground run was not started";
        }
        ASSERT_TRUE(test_util::eventually([&] {
            s.get_info();
            return s.dev->IsTaskIdle();
        }));
        if (c.start == DaxGround)
            SipRunClose(seq.M(Dax));
        s.acq_sim.set_spect_growth(code, sim::SpectGrowth{});

        EXPECT_GE(ComputedOf(seq, Array, kShared), fetched) << "SIP-3's rows in the survey before it was reopened";

        // "Array SIP", "Get results".
        seq.OpenArray();
        m.GetParamAll(true);
        SipRunResume(m);
        SipRunPollOnce(m);
        for (int t = 0; t < 6; ++t)
            seq.Tick(Array, true);
        EXPECT_EQ(ComputedOf(seq, Array, kShared), blocks)
            << "SIP-3's rows in the survey (it had fetched " << fetched << " itself)";
        for (const int n : SavedStacksOf(seq, Array, kShared))
            EXPECT_EQ(n, blocks) << "blocks of SIP-3 in the survey's SRS (it had fetched " << fetched << " itself)";
        SipRunClose(m);
    }
}

// As above, without any other start: the survey's run ended with its dialog closed, a single-station
// start on SIP-3 was refused after the operator cancelled its wait, and the single-station dialog
// read SIP-3's parameters again. The survey is reopened and "Get results" is pressed while SIP-3
// refuses every request for its blocks (busy). The survey's rows and save keep at least the blocks
// it had fetched of its run: a refused fetch brings nothing, and takes nothing away.
TEST(SipOwnership, ARefusedGetResultsKeepsTheBlocksTheSurveyHad)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    seq.ResetStations();
    seq.NewCentre();
    seq.OpenArray();
    CGeoMeasSip &m = seq.M(Array);
    ASSERT_TRUE(seq.RunIpRaw(Array, 400.0, IpEndsClosed, -1, false, true));
    sip_test::SipStation &s = *seq.st[kShared];
    const int fetched = ComputedOf(seq, Array, kShared);
    ASSERT_GT(fetched, 0) << "the survey fetched nothing of SIP-3 while its dialog was open";

    seq.OpenDax();
    seq.RunIpRaw(Dax, 250.0, IpRefusedLate, -1);
    SipRunClose(seq.M(Dax));
    seq.M(Dax).GetParamAll(true);
    ASSERT_GE(ComputedOf(seq, Array, kShared), fetched) << "SIP-3's rows in the survey before it was reopened";

    auto refused = std::make_shared<std::atomic<int>>(0);
    s.st.inst.set_hook([refused](const sim::Request &req, sim::Reply &reply) {
        if (req.frame.code != sim::kCodeGetSpect)
            return false;
        ++*refused;
        reply.set_result(kRefusal);
        return true;
    });
    seq.OpenArray();
    m.GetParamAll(true);
    SipRunResume(m);
    SipRunPollOnce(m);
    for (int t = 0; t < 4; ++t)
        seq.Tick(Array, true);
    // (It asks only for what it lacks: the single-station start fetched SIP-3's blocks for the
    // survey before it was sent.)
    EXPECT_GE(ComputedOf(seq, Array, kShared), fetched) << "SIP-3's rows in the survey after \"Get results\"";
    for (const int n : SavedStacksOf(seq, Array, kShared))
        EXPECT_GE(n, fetched) << "blocks of SIP-3 in the survey's SRS after \"Get results\"";
    s.st.inst.set_hook({});
    SipRunClose(m);
}

// The survey's ground-resistance run goes on over its three stations. The single-station dialog's
// "Start" or "Ground resistance" is pressed on SIP-3 meanwhile: the answer comes late, the operator
// cancels the wait, and the station then refuses the start (it is busy) and goes on with the
// survey's ground run, which the survey's dialog, reopened, sees go on and end by itself.
// - After a SIP start, a status asked after it shows the ground run still going: the station refused
//   it, and the run's values on SIP-3 are the survey's, as on the other stations.
// - After a ground start, the station's status cannot tell a refusal from a new ground run it took
//   (same task, maybe other channels): SIP-3's values are missing in the survey, never shown as its.
TEST(SipOwnership, ALateRefusedStartLeavesTheRunningGroundRunItsValues)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    struct Case {
        const char *what;
        SipStartKind kind;
        uint8_t code;
        bool told_refused;  // a status can tell the start refused
    };
    const Case cases[] = {
        {"a single-station SIP start refused late", SipStartKind::Sip, sim::kCodeSipStart, true},
        {"a single-station ground start refused late", SipStartKind::GroundRes, sim::kCodeStartGroundRes, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        seq.ResetStations();
        seq.NewCentre();
        seq.OpenArray();
        CGeoMeasSip &m = seq.M(Array);
        for (int i = 0; i < kStations; ++i) {
            auto &each = seq.st[size_t(i)];
            AcqCommPrm prm = each->acq->GetCommPrm();
            prm.ch_sel_present = 1;
            for (int ch = 0; ch < GEO_ACQ_CH_NUM; ++ch)
                prm.ch_sel[ch] = 1;
            each->acq->SetCommPrm(prm);
            sim::StartScript ground;
            ground.tasks = {uint32_t(GEO_ACQ_TASK_GROUND_RES)};
            ground.run_ms = 3000;
            ground.ends_with_res = true;
            ground.res.ground_mask = 0x3F;
            ground.res.ground.fill(220.5f + float(i));
            each->acq_sim.set_start_script(sim::kCodeStartGroundRes, ground);
            // Yesterday's grounding, held on every channel: only the run's end tells its values.
            sim::CommResScript before;
            before.ground_mask = 0x3F;
            before.ground.fill(11.0f);
            each->acq_sim.set_comm_res(before);
            each->get_info();
        }
        ASSERT_TRUE(SipRunStart(m, SipStartKind::GroundRes, AcqRunOpts::Start(20, 150)).Ok());
        for (int t = 0; t < 2; ++t)
            seq.Tick(Array, true);
        sip_test::SipStation &s = *seq.st[kShared];
        ASSERT_FALSE(s.dev->IsTaskIdle()) << "the ground run ended before the single-station start";

        seq.OpenDax();
        sim::StartScript refuse;
        refuse.refuse = kRefusal;
        s.acq_sim.set_start_script(c.code, refuse);
        const AcqRunReport r = seq.Start(Dax, c.kind, true, c.code);
        EXPECT_FALSE(r.Ok());
        SipRunClose(seq.M(Dax));
        s.get_info();
        ASSERT_FALSE(s.dev->IsTaskIdle()) << "the station did not go on with the ground run";
        // "Array SIP" again: a station still measures, so the dialog resumes.
        ASSERT_TRUE(SipRunResume(m));

        ASSERT_TRUE(test_util::eventually(
            [&] {
                seq.Tick(Array, true);
                return std::all_of(seq.st.begin(), seq.st.end(), [](const auto &each) { return each->dev->IsTaskIdle(); });
            },
            std::chrono::milliseconds(8000)))
            << "the ground runs never ended";
        for (int t = 0; t < 4; ++t)
            seq.Tick(Array, true);
        for (int i = 0; i < kStations; ++i) {
            SCOPED_TRACE(seq.st[size_t(i)]->st.name);
            const AcqCommRes res = m.CommResOf(*seq.st[size_t(i)]->acq);
            if (i == kShared && !c.told_refused) {
                EXPECT_EQ(res.words[ACQ_RES_GROUND_MASK] & 0x3Fu, 0u) << "values nobody can tell to be the survey's";
                continue;
            }
            EXPECT_EQ(res.words[ACQ_RES_GROUND_MASK] & 0x3Fu, 0x3Fu) << "the survey's ground values there";
            EXPECT_EQ(res.Float(ACQ_RES_GROUND + 0), 220.5f + float(i));
        }
        SipRunClose(m);
    }
}

// The survey's run ends by itself while its dialog is closed, its stations holding more of its blocks
// than the centre fetched (400 Ohm m ground). The centre is restarted (power loss) and "Array SIP" is
// reopened over idle stations, so its resume takes nothing. Without "Get results" the operator starts
// the survey again with the page as it was: stations without a GPS time give every start the same
// start time, so the new run's block and records equal the old one's (the ground now 800 Ohm m). The
// start fetches the old run's blocks first and sets them aside; they are the run before's, never the
// new run's. Then either the operator stops the new run before any block was measured and presses
// "Get results", or closes the dialog while the new run goes on and reopens it (a resume). The rows
// and the SRS must hold only the new run's blocks: none after the early stop, and 800 Ohm m values
// while it runs on. Seen: the old run's blocks fill the new run's array ("Computed N times" with no
// block measured, rows at 400 Ohm m) and, once there, stand for the new run's own blocks of the same
// index, which are never fetched.
TEST(SipOwnership, ARunsBlocksSetAsideAtTheNextStartOfTheSameBlockAreNotThatRunsOwn)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    enum Then { StoppedThenGetResults, RunsOnThenReopened };
    struct Case {
        const char *what;
        Then then;
    };
    const Case cases[] = {
        {"the new run stopped before a block was measured, then Get results", StoppedThenGetResults},
        {"the new run going on, the dialog closed and reopened (resume)", RunsOnThenReopened},
    };
    constexpr double kOldRho = 400.0;
    constexpr double kNewRho = 800.0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        seq.ResetStations();
        seq.NewCentre();
        seq.OpenArray();
        ASSERT_TRUE(seq.RunIpRaw(Array, kOldRho, IpEndsClosed, -1, false, true));
        const int old_blocks = seq.st[kShared]->acq_sim.spect().blocks;
        ASSERT_LT(ComputedOf(seq, Array, kShared), old_blocks) << "every block of the run was fetched already";

        seq.NewCentre();
        CGeoMeasSip &m = seq.M(Array);
        seq.OpenArray();
        EXPECT_FALSE(SipRunResume(m)) << "a resume over idle stations";
        if (c.then == StoppedThenGetResults) {
            ASSERT_TRUE(seq.RunIpRaw(Array, kNewRho, IpStopEarly, -1));
            for (auto &s : seq.st)
                ASSERT_EQ(s->acq_sim.spect().blocks, 0) << "the stopped run measured a block";
            // "Get results".
            SipRunPollOnce(m);
            for (int t = 0; t < 6; ++t)
                seq.Tick(Array, true);
            for (int i = 0; i < kStations; ++i) {
                EXPECT_EQ(ComputedOf(seq, Array, i), 0)
                    << "station " << i << "'s rows of a run that measured no block";
                for (const int n : SavedStacksOf(seq, Array, i))
                    EXPECT_EQ(n, 0) << "blocks of station " << i << " in the SRS of a run that measured none";
            }
            continue;
        }
        // Only a few blocks of the new run are in when the dialog is closed: the old run had more.
        ASSERT_TRUE(seq.RunIpRaw(Array, kNewRho, IpRunsOn, -1, false, true));
        SipRunClose(m);
        // "Array SIP" again while the stations run: the resume.
        ASSERT_TRUE(SipRunResume(m));
        for (int t = 0; t < 4; ++t)
            seq.Tick(Array, true);
        SipRunStop(m, AcqRunOpts::Stop(20, 150));
        QCoreApplication::processEvents();
        CResult *res = m.GetResult();
        const double want = sim::SipGround{kNewRho}.rho_at(m.GetFreq(0, 0));
        for (int ch = 0; ch < res->GetChNum(); ++ch) {
            const ResItem it = res->GetResItem(ch, 0, 0);
            if (it.stat[RES_APP].count == 0)
                continue;
            EXPECT_NEAR(it.stat[RES_APP].value, want, want * kRhoTolerance)
                << "row " << ch << " (station " << res->GetChInfo(ch).idx_dev << "), "
                << it.stat[RES_APP].count << " blocks, of the run over " << kNewRho << " Ohm m";
        }
        for (int i = 0; i < kStations; ++i)
            EXPECT_LE(ComputedOf(seq, Array, i), seq.st[size_t(i)]->acq_sim.spect().blocks)
                << "station " << i << "'s rows count more blocks than the new run measured";
        SipRunClose(m);
    }
}

namespace {

// The starts that go through another acquisition object of a station the survey shares: each as its
// dialog sends it.
struct OtherStart {
    const char *what;
    int method;      // the object the start goes through
    uint8_t code;    // its start code
    uint32_t task;   // the task type the station runs it as; 0: the simulator knows the code already
    std::function<AcqRunReport(const CGeoAcqPtr &acq)> start;
};

AcqRunReport KelStart(const CGeoAcqPtr &acq, uint32_t task)
{
    const auto kel = std::dynamic_pointer_cast<CGeoAcqKel>(acq);
    return AcqStartAfterFetch(
        *kel, [kel, task](const CDevPtr &, CCmdPtr *queued) { return kel->StartTask(task, false, queued); },
        AcqRunOpts::Start(20, 150));
}

const OtherStart kOtherStarts[] = {
    // The AMT page's acquisition test, and the aviation survey's start: the test alone.
    {"AMT acquisition test", GEO_AMT, sim::kCodeStartTest, 0,
     [](const CGeoAcqPtr &acq) { return KelStart(acq, GEO_ACQ_TASK_TEST); }},
    {"MT time series", GEO_MT, CMD_CODE_KEL_START_TS, sim::kTaskAcq,
     [](const CGeoAcqPtr &acq) { return KelStart(acq, GEO_ACQ_TASK_ACQ); }},
    {"AMT box calibration", GEO_AMT, CMD_CODE_KEL_START_CAL_BOX, sim::kTaskCalBox,
     [](const CGeoAcqPtr &acq) { return KelStart(acq, GEO_ACQ_TASK_CAL_BOX); }},
    // The CSAMT page's start over its stations, SIP-3 among them.
    {"CSAMT start", GEO_CSAMT, CMD_CODE_CSAMT_START, sim::kTaskAcq,
     [](const CGeoAcqPtr &acq) {
         CGeoMeasCsamt csamt;
         csamt.AddGeoAcq(acq);
         std::vector<CDevPtr> unseen;
         const AcqRunReport r = csamt.StartActiveAfterFetch(
             std::nullopt, [&csamt] { csamt.PrepareStart(); },
             [](CGeoAcq &a, CCmdPtr *queued) { return a.Start(false, queued); }, AcqRunOpts::Start(20, 150),
             &unseen);
         csamt.TakeStarted(r.acked, unseen);
         csamt.ClearGeoAcqs();
         return r;
     }},
};

}  // namespace

// The survey's run ends by itself while "Array SIP" is closed, SIP-3 holding more of its blocks than
// the centre fetched. No restart: the survey holds SIP-3. SIP-3 also offers AMT, MT and CSAMT, and the
// operator starts a task of one of them on it (an acquisition test from the AMT page or the aviation
// survey, a time series, a calibration, a CSAMT acquisition), a start that empties the station's SIP
// blocks. Like the self-check tool's start, it must fetch what SIP-3 holds first (or not be sent):
// the survey's "Get results" afterwards shows and saves every block its run made on SIP-3. Seen: the
// start went out without fetching, and the survey kept only the blocks it had fetched during the
// run, in its rows and its SRS, with "Get results" and the save reporting success.
TEST(SipOwnership, AnotherMethodsStartLeavesTheSurveyItsUnfetchedBlocks)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    seq.methods = sip_test::kSipOnly | (1u << GEO_AMT) | (1u << GEO_MT) | (1u << GEO_CSAMT);
    for (const OtherStart &row : kOtherStarts) {
        SCOPED_TRACE(row.what);
        seq.ResetStations();
        seq.NewCentre();
        seq.OpenArray();
        CGeoMeasSip &m = seq.M(Array);
        ASSERT_TRUE(seq.RunIpRaw(Array, 400.0, IpEndsClosed, -1, false, true));
        sip_test::SipStation &s = *seq.st[kShared];
        const int blocks = s.acq_sim.spect().blocks;
        const int fetched = ComputedOf(seq, Array, kShared);
        ASSERT_LT(fetched, blocks) << "every block of the run was fetched already";

        const CGeoAcqPtr acq = s.dev->GetGeoAcq(row.method);
        ASSERT_TRUE(acq && acq->GetBoard()) << "SIP-3 offers no such acquisition";
        if (row.task != 0)
            s.acq_sim.set_start_task(row.code, row.task);
        sim::SpectScript none = s.acq_sim.spect();
        sim::SpectGrowth g;
        g.shape = [none](const std::vector<sim::Tlv> &) { return none; };
        g.step_ms = 600000;
        s.acq_sim.set_spect_growth(row.code, g);
        s.st.inst.clear_record();
        const AcqRunReport started = row.start(acq);
        // The blocks were there to fetch: the start goes out after them, and empties the station.
        EXPECT_TRUE(started.Ok()) << CAcqRun::StatusText(QStringLiteral("start"), started).toStdString();
        EXPECT_EQ(s.count(row.code), 1u) << "starts received";
        if (started.Ok()) {
            const AcqRunReport stopped = AcqRun(
                {s.dev}, [acq](const CDevPtr &, CCmdPtr *queued) { return acq->Stop(false, queued); }, ACQ_WANT_IDLE,
                AcqRunOpts::Stop(20, 150));
            EXPECT_TRUE(stopped.Ok()) << "the task was not stopped";
        }
        ASSERT_TRUE(test_util::eventually([&] {
            s.get_info();
            return s.dev->IsTaskIdle();
        }));
        s.acq_sim.set_spect_growth(row.code, sim::SpectGrowth{});

        // "Array SIP", "Get results".
        seq.OpenArray();
        SipRunResume(m);
        SipRunPollOnce(m);
        for (int t = 0; t < 6; ++t)
            seq.Tick(Array, true);
        EXPECT_EQ(ComputedOf(seq, Array, kShared), blocks)
            << "SIP-3's rows in the survey (it had fetched " << fetched << " during the run)";
        for (const int n : SavedStacksOf(seq, Array, kShared))
            EXPECT_EQ(n, blocks) << "blocks of SIP-3 in the survey's SRS (it had fetched " << fetched << ")";
        SipRunClose(m);
    }
}
