// What the array SIP survey and the single-station measurement (DAX) hold of a station they share:
// generated sequences of runs of either over simulated stations, a restart of the centre over a
// running survey among them, each checked after every step against what each measurement itself
// measured; and the common-results poll after a run of fewer channels than the one before.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "core/acq/geo_acq_sip.h"
#include "core/meas/geo_meas_sip.h"
#include "core/meas/sip_run.h"
#include "core/station/dev.h"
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

enum Step { ArrayIp, ArrayGround, ArraySp, DaxIp, DaxGround, DaxSp, Restart, StepNum };
const char *const kStepNames[StepNum] = {"array IP", "array ground", "array SP", "DAX IP",
                                         "DAX ground", "DAX SP", "restart"};

enum Kind { Ground, Volt, KindNum };

// One station's common results of one kind as a run gave them.
struct CommVals {
    uint32_t mask = 0;
    std::array<float, ACQ_RES_VALUE_NUM> a{};  // ground ohms, or ac volts
    std::array<float, ACQ_RES_VALUE_NUM> b{};  // dc volts
};

// What one measurement must show: only what its own runs measured.
struct Own {
    double rho = 0.0;  // its last IP run's ground; 0: none since it was made
    bool has_record = false;
    std::vector<SipPrmCh> records;  // per station of its list, the record it ran with
    // Per station of its list and kind: its own last run of that kind.
    std::vector<std::array<bool, KindNum>> ran;
    std::vector<std::array<CommVals, KindNum>> comm;
};

struct Fail {
    std::string what;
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
            st.emplace_back(new sip_test::SipStation(("sipseq_" + std::string(1, char('a' + i))).c_str(), p));
        }
    }
    ~Sequences()
    {
        if (array)
            array->ClearGeoAcqs();
        if (dax)
            dax->ClearGeoAcqs();
    }

    bool Found()
    {
        for (auto &s : st) {
            if (!s->found())
                return false;
        }
        return true;
    }

    // A new centre: new station objects and measurements, as after a start of the program; the
    // array's records are what the stations answer.
    void NewCentre()
    {
        if (array)
            array->ClearGeoAcqs();
        if (dax)
            dax->ClearGeoAcqs();
        array.reset();
        dax.reset();
        ClearGeoAcqJob();
        for (auto &s : st) {
            s->acq->ClearDevCmds();
            s->dev = std::make_shared<CDev>(nullptr, s->st.name);
            s->dev->BuildBoardsAndAcqs(sip_test::kBothBoards, sip_test::kSipOnly);
            s->dev->SetGeoType(GEO_SIP);
            s->acq = std::dynamic_pointer_cast<CGeoAcqSip>(s->dev->GetGeoAcq(GEO_SIP));
            s->get_info();
        }
        array.reset(new CGeoMeasSip);
        for (auto &s : st)
            array->AddGeoAcq(s->acq);
        array->GetParamAll(true);
        array->LoadParamFromGeoAcq();
        dax.reset(new CGeoMeasSip);
        dax->AddGeoAcq(st[kShared]->acq);
        dax->LoadParamFromGeoAcq();
        array_own = Own();
        dax_own = Own();
        array_own.records.resize(kStations);
        array_own.ran.assign(kStations, {false, false});
        array_own.comm.resize(kStations);
        dax_own.records.resize(1);
        dax_own.ran.assign(1, {false, false});
        dax_own.comm.resize(1);
        taken_since_start = {};
        for (auto &s : st)
            s->acq->SetParamDev(ArrayRecord(int(&s - &st[0])));
    }

    // A fresh state of every simulated station: idle, nothing held.
    void ResetStations()
    {
        for (auto &s : st) {
            s->acq_sim.set_comm_res(sim::CommResScript{});
            sim::survey_sip(s->acq_sim, timing, sim::SipGround{});
        }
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

    SipPrmCh DaxRecord() const
    {
        SipPrmCh r = ArrayRecord(kShared);
        r.site_no[0] = 20;
        r.site_no[1] = 21;
        return r;
    }

    // The dialogs write their own records back when they open (the array page its layout, the
    // DAX page the single point), as the centre does before each of their runs.
    void OpenArray()
    {
        for (int i = 0; i < kStations; ++i)
            st[size_t(i)]->acq->SetParamDev(ArrayRecord(i));
    }
    void OpenDax() { st[kShared]->acq->SetParamDevDax(DaxRecord()); }

    // ---- the steps ----

    bool RunIp(CGeoMeasSip &m, Own &own, double rho, const std::vector<int> &idx, Fail *f, bool resume = false)
    {
        sim::SipGround g;
        g.rho = rho;
        for (int i : idx) {
            if (!resume)
                sim::survey_sip(st[size_t(i)]->acq_sim, timing, g);
        }
        if (!resume) {
            const AcqRunReport r = SipRunStart(m, SipStartKind::Sip, AcqRunOpts::Start(20, 150));
            if (!r.Ok())
                return Failed(f, "the IP start failed");
        } else if (!SipRunResume(m)) {
            return Failed(f, "nothing to resume");
        }
        own.rho = rho;
        own.has_record = true;
        for (size_t k = 0; k < idx.size(); ++k)
            own.records[k] = &m == dax.get() ? DaxRecord() : ArrayRecord(idx[k]);
        CResult *res = m.GetResult();
        const bool filled = test_util::eventually(
            [&] {
                for (int i : idx)
                    st[size_t(i)]->get_info();
                m.PollResults(true);
                QCoreApplication::processEvents();
                for (int ch = 0; ch < res->GetChNum(); ++ch)
                    for (int h = 0; h < res->GetHarmNum(); ++h)
                        if (res->GetResItem(ch, 0, h).stat[RES_APP].count < 1)
                            return false;
                return res->GetChNum() > 0;
            },
            std::chrono::milliseconds(15000));
        const AcqRunReport stop = SipRunStop(m, AcqRunOpts::Stop(20, 150));
        QCoreApplication::processEvents();
        if (!filled)
            return Failed(f, "the run's results never filled");
        if (!stop.Ok())
            return Failed(f, "the stop failed");
        return true;
    }

    // A ground-resistance or self-potential run of m on the stations idx with values of its own.
    bool RunComm(CGeoMeasSip &m, Own &own, Kind kind, const std::vector<int> &idx, int step, uint32_t mask, Fail *f)
    {
        for (int i = 0; i < m.GetGeoAcqCnt(); ++i) {
            AcqCommPrm prm = m.GetGeoAcq(i)->GetCommPrm();
            prm.ch_sel_present = 1;
            std::fill(std::begin(prm.ch_sel), std::end(prm.ch_sel), uint8_t(1));
            m.GetGeoAcq(i)->SetCommPrm(prm);
        }
        std::vector<CommVals> want(idx.size());
        for (size_t k = 0; k < idx.size(); ++k) {
            CommVals &v = want[k];
            v.mask = mask;
            for (int c = 0; c < ACQ_RES_VALUE_NUM; ++c) {
                v.a[size_t(c)] = kind == Ground ? float(100 * (step + 1) + 10 * idx[k] + c) + 0.5f
                                                : float(0.001 * (step + 1) + 0.0001 * (idx[k] * 6 + c));
                v.b[size_t(c)] = kind == Ground ? 0.0f : -float(0.002 * (step + 1) + 0.0001 * (idx[k] * 6 + c));
            }
            sim::StartScript s;
            s.tasks = {kind == Ground ? uint32_t(GEO_ACQ_TASK_GROUND_RES) : uint32_t(GEO_ACQ_TASK_SELF_POTENTIAL)};
            s.run_ms = kind == Ground ? timing.ground_res_ms : timing.self_potential_ms;
            s.ends_with_res = true;
            if (kind == Ground) {
                s.res.ground_mask = mask;
                std::copy(v.a.begin(), v.a.end(), s.res.ground.begin());
            } else {
                s.res.volt_mask = mask;
                std::copy(v.a.begin(), v.a.end(), s.res.ac.begin());
                std::copy(v.b.begin(), v.b.end(), s.res.dc.begin());
            }
            st[size_t(idx[k])]->acq_sim.set_start_script(
                kind == Ground ? sim::kCodeStartGroundRes : sim::kCodeStartSelfPotential, s);
        }
        const AcqRunReport r = SipRunStart(m, kind == Ground ? SipStartKind::GroundRes : SipStartKind::SelfPotential,
                                           AcqRunOpts::Start(20, 150));
        if (!r.Ok())
            return Failed(f, std::string(kind == Ground ? "ground" : "SP") + " start failed");
        for (size_t k = 0; k < idx.size(); ++k) {
            own.ran[k][kind] = true;
            own.comm[k][kind] = want[k];
        }
        for (int i : idx)
            taken_since_start[size_t(i)][kind] = true;
        // Until the measurement shows every station's new values.
        const bool shown = test_util::eventually(
            [&] {
                for (int i : idx)
                    st[size_t(i)]->get_info();
                m.PollResults(true);
                QCoreApplication::processEvents();
                for (size_t k = 0; k < idx.size(); ++k) {
                    if (st[size_t(idx[k])]->acq_sim.status().job_state != sim::kJobIdle)
                        return false;
                    if (!SameComm(m.CommResOf(*st[size_t(idx[k])]->acq), kind, want[k]))
                        return false;
                }
                return true;
            },
            std::chrono::milliseconds(10000));
        m.SetRetPollAll(false);
        if (!shown)
            return Failed(f, "the run's common results were never shown as its own");
        return true;
    }

    // The centre killed while the array survey acquires, started again, the array reopened over the
    // running survey and stopped.
    bool RunRestart(double rho, Fail *f)
    {
        OpenArray();
        sim::SipGround g;
        g.rho = rho;
        for (auto &s : st)
            sim::survey_sip(s->acq_sim, timing, g);
        if (!SipRunStart(*array, SipStartKind::Sip, AcqRunOpts::Start(20, 150)).Ok())
            return Failed(f, "the survey start failed");
        NewCentre();
        std::vector<int> all = {0, 1, 2};
        return RunIp(*array, array_own, rho, all, f, true);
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

    // Appends to out what of m differs from own.
    void Check(const char *who, CGeoMeasSip &m, const Own &own, const std::vector<int> &idx, std::string *out)
    {
        auto note = [&](const std::string &s) { *out += std::string(who) + ": " + s + "\n"; };
        auto rows_ok = [&](const char *when) {
            CResult *res = m.GetResult();
            for (int ch = 0; ch < res->GetChNum(); ++ch) {
                const ResChInfo info = res->GetChInfo(ch);
                for (int h = 0; h < res->GetHarmNum(); ++h) {
                    const ResItem it = res->GetResItem(ch, 0, h);
                    const double want = sim::SipGround{own.rho}.rho_at(m.GetFreq(0, h));
                    if (own.rho == 0.0 && it.stat[RES_APP].count != 0) {
                        note(std::string(when) + " rows of station " + std::to_string(info.idx_dev) +
                             " hold values of no run of its own");
                        return;
                    }
                    if (own.rho != 0.0 && (it.stat[RES_APP].count < 1 ||
                                           std::fabs(it.stat[RES_APP].value - want) > want * kRhoTolerance)) {
                        std::ostringstream s;
                        s << when << " rows of station " << info.idx_dev << " channel " << info.idx_dev_ch << ": "
                          << it.stat[RES_APP].value << " from " << it.stat[RES_APP].count << " blocks, its run "
                          << want;
                        note(s.str());
                        return;
                    }
                }
                if (own.has_record) {
                    const SipPrmCh &rec = own.records[size_t(info.idx_dev)];
                    if (info.site_no != rec.site_no[info.idx_dev_ch]) {
                        note(std::string(when) + " layout of station " + std::to_string(info.idx_dev) +
                             " from another record");
                        return;
                    }
                }
            }
        };
        rows_ok("the");
        // Common results, kind by kind.
        for (size_t k = 0; k < idx.size(); ++k) {
            const AcqCommRes res = m.CommResOf(*st[size_t(idx[k])]->acq);
            for (int kind = 0; kind < KindNum; ++kind) {
                const char *kname = kind == Ground ? "ground resistance" : "self potential";
                if (own.ran[k][size_t(kind)]) {
                    if (!SameComm(res, Kind(kind), own.comm[k][size_t(kind)]))
                        note(std::string(kname) + " of station " + std::to_string(k) + " is not its own run's");
                } else if (taken_since_start[size_t(idx[k])][size_t(kind)]) {
                    const uint32_t mask = res.words[kind == Ground ? ACQ_RES_GROUND_MASK : ACQ_RES_VOLT_MASK];
                    if (mask != 0)
                        note(std::string(kname) + " of station " + std::to_string(k) + " from a run not its own");
                }
            }
        }
        // The SRS read back.
        FILE *file = std::tmpfile();
        if (!file || !m.SaveResToFile(file)) {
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
                    int items = 0;
                    for (int h = 0; h < srs.m_spect_volt.DoGetBuffHarmNum(); ++h)
                        for (int b = 0; b < srs.m_spect_volt.DoGetCalNumUsed(); ++b)
                            items += srs.m_spect_volt.DoGetItemOf(r, 0, h, b).m_valid ? 1 : 0;
                    if ((own.rho != 0.0) != (items > 0))
                        note("SRS spectra of station " + std::to_string(k) + ": " + std::to_string(items) +
                             " items");
                    if (own.has_record && k < srs.m_vt_prm_dev.size() &&
                        (srs.m_vt_prm_dev[k].site_no[0] != own.records[k].site_no[0] ||
                         srs.m_vt_prm_dev[k].site_no[1] != own.records[k].site_no[1]))
                        note("SRS record of station " + std::to_string(k) + " is another's");
                    const int c = info.idx_dev_ch;
                    if (c < 0 || c >= ACQ_RES_VALUE_NUM || size_t(r) >= srs.m_groud_r.size() ||
                        size_t(r) >= srs.m_sp_ac.size())
                        continue;
                    for (int kind = 0; kind < KindNum; ++kind) {
                        const bool valid = kind == Ground ? srs.m_valid_groud_r[size_t(r)] : srs.m_valid_sp[size_t(r)];
                        const char *kname = kind == Ground ? "ground resistance" : "self potential";
                        if (own.ran[k][size_t(kind)]) {
                            const CommVals &v = own.comm[k][size_t(kind)];
                            const bool want_valid = (v.mask >> c) & 1u;
                            const bool same = kind == Ground
                                                  ? srs.m_groud_r[size_t(r)] == v.a[size_t(c)]
                                                  : srs.m_sp_ac[size_t(r)] == v.a[size_t(c)] &&
                                                        srs.m_sp_dc[size_t(r)] == v.b[size_t(c)];
                            if (valid != want_valid || (valid && !same))
                                note(std::string("SRS ") + kname + " of station " + std::to_string(k) +
                                     " is not its own run's");
                        } else if (taken_since_start[size_t(idx[k])][size_t(kind)] && valid) {
                            note(std::string("SRS ") + kname + " of station " + std::to_string(k) +
                                 " from a run not its own");
                        }
                    }
                }
            }
        }
        // A recomputation from what the measurement holds.
        m.RecalAllResults();
        rows_ok("recomputed");
    }

    // Runs steps; an empty text when every check held, else what failed first.
    std::string RunSequence(const std::vector<std::pair<Step, uint32_t>> &steps, uint32_t seed)
    {
        std::mt19937 rng(seed);
        ResetStations();
        NewCentre();
        const std::vector<int> all = {0, 1, 2};
        const std::vector<int> shared = {kShared};
        for (size_t n = 0; n < steps.size(); ++n) {
            const Step step = steps[n].first;
            const double rho = 50.0 * double(1 + rng() % 60);
            const uint32_t mask = steps[n].second;
            Fail f;
            bool ok = true;
            switch (step) {
            case ArrayIp:
                OpenArray();
                ok = RunIp(*array, array_own, rho, all, &f);
                break;
            case ArrayGround:
                OpenArray();
                ok = RunComm(*array, array_own, Ground, all, int(n), mask, &f);
                break;
            case ArraySp:
                OpenArray();
                ok = RunComm(*array, array_own, Volt, all, int(n), mask, &f);
                break;
            case DaxIp:
                OpenDax();
                ok = RunIp(*dax, dax_own, rho, shared, &f);
                break;
            case DaxGround:
                OpenDax();
                ok = RunComm(*dax, dax_own, Ground, shared, int(n), mask, &f);
                break;
            case DaxSp:
                OpenDax();
                ok = RunComm(*dax, dax_own, Volt, shared, int(n), mask, &f);
                break;
            case Restart:
                ok = RunRestart(rho, &f);
                break;
            case StepNum:
                break;
            }
            std::string out;
            if (!ok)
                out = "the step itself: " + f.what + "\n";
            Check("array", *array, array_own, all, &out);
            Check("DAX", *dax, dax_own, shared, &out);
            if (!out.empty())
                return "after step " + std::to_string(n + 1) + " (" + kStepNames[step] + "):\n" + out;
        }
        return std::string();
    }

    static bool Failed(Fail *f, const std::string &what)
    {
        f->what = what;
        return false;
    }

    sim::SurveyTiming timing;
    std::vector<std::unique_ptr<sip_test::SipStation>> st;
    std::unique_ptr<CGeoMeasSip> array;
    std::unique_ptr<CGeoMeasSip> dax;
    Own array_own;
    Own dax_own;
    // Per station, the kinds some measurement has started there since the centre started.
    std::array<std::array<bool, KindNum>, kStations> taken_since_start{};
};

std::string Describe(const std::vector<std::pair<Step, uint32_t>> &steps)
{
    std::string s;
    for (const auto &p : steps) {
        if (!s.empty())
            s += ", ";
        s += kStepNames[p.first];
        if (p.first == ArrayGround || p.first == ArraySp || p.first == DaxGround || p.first == DaxSp) {
            char m[16];
            std::snprintf(m, sizeof m, " 0x%02X", unsigned(p.second));
            s += m;
        }
    }
    return s;
}

unsigned EnvOr(const char *name, unsigned fallback)
{
    const char *v = std::getenv(name);
    return v && *v ? unsigned(std::strtoul(v, nullptr, 10)) : fallback;
}

// Sequences of three to six steps drawn at random (VEXA_SIP_OWN_SEED and VEXA_SIP_OWN_RUNS choose
// them), after the three the centre was seen to get wrong: after every step each measurement's
// rows, common results, SRS and recomputation hold its own runs' values and nothing of the other's.
TEST(SipOwnership, GeneratedSequencesKeepEachMeasurementsOwn)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());

    std::vector<std::pair<std::vector<std::pair<Step, uint32_t>>, uint32_t>> runs = {
        // Common results through the other kind of start, both ways, and a grounding kept.
        {{{ArrayGround, 0x3F}, {DaxSp, 0x3F}, {ArraySp, 0x3F}}, 1},
        {{{DaxGround, 0x3F}, {ArraySp, 0x3F}, {DaxIp, 0}}, 2},
        {{{ArrayGround, 0x3F}, {DaxGround, 0x0F}, {ArraySp, 0x3F}}, 3},
        // A survey resumed after a restart, then a DAX run on its station.
        {{{Restart, 0}, {DaxIp, 0}, {ArraySp, 0x3F}}, 4},
        // The record a measurement ran with, while the other page writes its own.
        {{{ArrayIp, 0}, {DaxGround, 0x3F}, {DaxIp, 0}}, 5},
        {{{DaxIp, 0}, {ArrayGround, 0x3F}, {ArrayIp, 0}}, 6},
    };
    const unsigned base = EnvOr("VEXA_SIP_OWN_SEED", 20261216u);
    const unsigned count = EnvOr("VEXA_SIP_OWN_RUNS", 60u);
    const uint32_t masks[] = {0x3F, 0x0F, 0x03, 0x30};
    for (unsigned k = 0; k < count; ++k) {
        const uint32_t seed = base + k;
        std::mt19937 rng(seed);
        std::vector<std::pair<Step, uint32_t>> steps(3 + rng() % 4);
        for (auto &s : steps)
            s = {Step(rng() % StepNum), masks[rng() % 4]};
        runs.emplace_back(steps, seed);
    }
    int failed = 0;
    for (const auto &r : runs) {
        const std::string out = seq.RunSequence(r.first, r.second);
        if (!out.empty()) {
            ++failed;
            ADD_FAILURE() << "seed " << r.second << ", sequence " << Describe(r.first) << "\n" << out;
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
    ASSERT_TRUE(seq.RunComm(*seq.array, seq.array_own, Ground, {0, 1, 2}, 0, 0x3F, &f)) << f.what;
    sip_test::SipStation &s = *seq.st[kShared];
    // The same measurement again, now over four channels: what it shows must be the new run's.
    CGeoMeasSip &m = *seq.dax;
    ASSERT_TRUE(seq.RunComm(m, seq.dax_own, Ground, {kShared}, 1, 0x0F, &f)) << f.what;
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

} // namespace
