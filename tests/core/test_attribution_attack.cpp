// Sequences over simulated stations where the survey takes what another run produced: a common run
// that a station did not take (out of reach, unticked) must leave that station missing, never the
// run before's values, and a stop a station out of reach never got must not cost its run its values;
// after a restart the survey must resume the run its stations are running once they tell it, not
// stay on an older run a station it heard first still holds.
#include <gtest/gtest.h>

#include "sip_own_sequences.h"

namespace {

using namespace sip_seq;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

// Every station of the survey measures all six channels when a start of kind comes, each run giving
// value + channel (for self potential the ac value, the dc value its negative).
void ScriptComm(Sequences &seq, Kind kind, float value, int run_ms = 300)
{
    for (auto &s : seq.st) {
        sim::StartScript sc;
        sc.tasks = {uint32_t(kind == Ground ? GEO_ACQ_TASK_GROUND_RES : GEO_ACQ_TASK_SELF_POTENTIAL)};
        sc.run_ms = run_ms;
        sc.ends_with_res = true;
        for (int ch = 0; ch < ACQ_RES_VALUE_NUM; ++ch) {
            sc.res.ground[size_t(ch)] = value + float(ch);
            sc.res.ac[size_t(ch)] = value + float(ch);
            sc.res.dc[size_t(ch)] = -(value + float(ch));
        }
        (kind == Ground ? sc.res.ground_mask : sc.res.volt_mask) = 0x3F;
        s->acq_sim.set_start_script(kind == Ground ? sim::kCodeStartGroundRes : sim::kCodeStartSelfPotential, sc);
    }
}

int MaskWord(Kind kind)
{
    return kind == Ground ? ACQ_RES_GROUND_MASK : ACQ_RES_VOLT_MASK;
}

int FirstWord(Kind kind)
{
    return kind == Ground ? ACQ_RES_GROUND : ACQ_RES_AC;
}

void SelectAll(CGeoMeasSip &m)
{
    for (int i = 0; i < m.GetGeoAcqCnt(); ++i) {
        AcqCommPrm prm = m.GetGeoAcq(i)->GetCommPrm();
        prm.ch_sel_present = 1;
        std::fill(std::begin(prm.ch_sel), std::end(prm.ch_sel), uint8_t(1));
        m.GetGeoAcq(i)->SetCommPrm(prm);
    }
}

// The survey's dialog ticks until every station it reaches is idle and the centre holds what they
// hold.
bool SettleSurvey(Sequences &seq, const std::vector<int> &reached)
{
    return test_util::eventually(
        [&] {
            for (int i : reached)
                seq.st[size_t(i)]->get_info();
            seq.M(Array).PollResults(true);
            QCoreApplication::processEvents();
            for (int i : reached) {
                if (!seq.st[size_t(i)]->dev->IsTaskIdle() || seq.st[size_t(i)]->acq->IsGetRetPending())
                    return false;
            }
            return true;
        },
        std::chrono::milliseconds(15000));
}

// The survey's first ground-resistance (or self-potential) run on its three stations measures every
// channel; then the operator presses the same button again and SIP-3 does not take it: it refuses
// it, or it has dropped out of radio reach (the centre sends it nothing and tells it as not
// answering), or the operator has unticked it in the main window (sent nothing). The other two
// measure anew. The survey's page and the SRS it saves hold the second run, whose values on SIP-3
// are missing every way; out of reach or unticked they are today the first run's, shown and saved
// as though SIP-3 had measured them in this run.
TEST(AttributionAttack, ACommonRunThatSkipsAStationShowsNoneOfItsOldValuesThere)
{
    int argc = 1;
    char arg0[] = "test_attribution_attack";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    sip_test::SipStation &s = *seq.st[kShared];
    enum How { Refuses, OutOfReach, Unticked };
    const struct Row {
        const char *what;
        Kind kind;
        How how;
    } rows[] = {
        {"ground resistance, SIP-3 refuses the start", Ground, Refuses},
        {"ground resistance, SIP-3 out of reach", Ground, OutOfReach},
        {"ground resistance, SIP-3 unticked", Ground, Unticked},
        {"self potential, SIP-3 out of reach", Volt, OutOfReach},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const SipStartKind start = r.kind == Ground ? SipStartKind::GroundRes : SipStartKind::SelfPotential;
        const uint8_t code = r.kind == Ground ? sim::kCodeStartGroundRes : sim::kCodeStartSelfPotential;
        seq.ResetStations();
        seq.NewCentre();
        ASSERT_TRUE(SetReachable(s, true));
        seq.OpenArray();
        CGeoMeasSip &m = seq.M(Array);
        SelectAll(m);

        ScriptComm(seq, r.kind, 300.5f);
        const AcqRunReport first = SipRunStart(m, start, AcqRunOpts::Start(20, 150));
        ASSERT_EQ(first.acked.size(), 3u);
        ASSERT_TRUE(SettleSurvey(seq, {0, 1, kShared}));
        const AcqCommRes before = m.CommResOf(*s.acq);
        ASSERT_EQ(before.words[MaskWord(r.kind)] & 0x3Fu, 0x3Fu) << "the first run's values on SIP-3";
        ASSERT_EQ(before.Float(FirstWord(r.kind)), 300.5f);

        ScriptComm(seq, r.kind, 888.5f);
        switch (r.how) {
        case Refuses: {
            sim::StartScript no;
            no.refuse = kRefusal;
            s.acq_sim.set_start_script(code, no);
            break;
        }
        case OutOfReach:
            ASSERT_TRUE(SetReachable(s, false));
            break;
        case Unticked:
            s.dev->m_checked = 0;
            break;
        }
        const size_t sent_before = s.count(code);
        const AcqRunReport second = SipRunStart(m, start, AcqRunOpts::Start(20, 150));
        ASSERT_EQ(second.acked.size(), 2u);
        if (r.how != Refuses)
            ASSERT_EQ(s.count(code), sent_before) << "a start reached SIP-3";
        ASSERT_TRUE(SettleSurvey(seq, {0, 1}));
        for (int i : {0, 1}) {
            const AcqCommRes res = m.CommResOf(*seq.st[size_t(i)]->acq);
            EXPECT_EQ(res.Float(FirstWord(r.kind)), 888.5f) << "station " << i << " shows the second run";
        }
        const AcqCommRes now = m.CommResOf(*s.acq);
        EXPECT_EQ(now.words[MaskWord(r.kind)] & 0x3Fu, 0u)
            << "SIP-3 shows values the second run never measured there (first value "
            << now.Float(FirstWord(r.kind)) << ")";
        SipRunClose(m);
        s.dev->m_checked = 1;
        ASSERT_TRUE(SetReachable(s, true));
    }
}

// The survey's second ground-resistance run on its three stations, which give the very values of
// the first again, seen running everywhere; SIP-3 then
// drops out of radio reach and the operator presses "Stop": the others stop, SIP-3 is sent nothing
// and its run goes on and ends by itself. Back in reach, it shows idle and "Get results" fetches
// what it measured: those values are the run's, as the run ended by itself. A stop that never left
// the centre is no stop the station may have taken unseen.
TEST(AttributionAttack, AStopThatNeverReachedAStationLeavesItsRunItsValues)
{
    int argc = 1;
    char arg0[] = "test_attribution_attack";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    sip_test::SipStation &s = *seq.st[kShared];
    seq.ResetStations();
    seq.NewCentre();
    seq.OpenArray();
    CGeoMeasSip &m = seq.M(Array);
    SelectAll(m);
    // A first run gives the values the second gives again (a fixed resolution): only the second's
    // end by itself tells they are its own.
    ScriptComm(seq, Ground, 512.5f);
    ASSERT_EQ(SipRunStart(m, SipStartKind::GroundRes, AcqRunOpts::Start(20, 150)).acked.size(), 3u);
    ASSERT_TRUE(SettleSurvey(seq, {0, 1, kShared}));
    ASSERT_EQ(m.CommResOf(*s.acq).words[ACQ_RES_GROUND_MASK] & 0x3Fu, 0x3Fu);
    ScriptComm(seq, Ground, 512.5f, 2500);
    const AcqRunReport started = SipRunStart(m, SipStartKind::GroundRes, AcqRunOpts::Start(20, 150));
    ASSERT_EQ(started.acked.size(), 3u);
    ASSERT_TRUE(test_util::eventually(
        [&] {
            s.get_info();
            m.PollResults(true);
            QCoreApplication::processEvents();
            return !s.dev->IsTaskIdle() && s.dev->m_info->GetStatus().TaskType() == GEO_ACQ_TASK_GROUND_RES;
        },
        std::chrono::milliseconds(5000)));

    ASSERT_TRUE(SetReachable(s, false));
    const size_t stops = s.count(sim::kCodeTaskStop);
    SipRunStop(m, AcqRunOpts::Stop(20, 150));
    ASSERT_EQ(s.count(sim::kCodeTaskStop), stops) << "a stop reached SIP-3";
    ASSERT_TRUE(test_util::eventually([&] { return s.acq_sim.status_now().job_state == sim::kJobIdle; },
                                      std::chrono::milliseconds(10000)));
    ASSERT_TRUE(SetReachable(s, true));
    SipRunPollOnce(m);
    EXPECT_TRUE(test_util::eventually(
        [&] {
            s.get_info();
            m.PollResults(true);
            QCoreApplication::processEvents();
            const AcqCommRes res = m.CommResOf(*s.acq);
            return (res.words[ACQ_RES_GROUND_MASK] & 0x3Fu) == 0x3Fu && res.Float(ACQ_RES_GROUND) == 512.5f;
        },
        std::chrono::milliseconds(5000)))
        << "SIP-3's run ended by itself, its values missing (mask 0x" << std::hex
        << m.CommResOf(*s.acq).words[ACQ_RES_GROUND_MASK] << ")";
    SipRunClose(m);
}

// The most stacks any row of station i shows in m's results.
int Computed(CGeoMeasSip &m, sip_test::SipStation &s)
{
    const int idx = m.FindGeoAcqIdx(s.st.name);
    CResult *res = m.GetResult();
    int most = 0;
    for (int ch = 0; ch < res->GetChNum(); ++ch)
        if (res->GetChInfo(ch).idx_dev == idx)
            most = std::max(most, int(res->GetResItem(ch, 0, 0).stat[RES_APP].count));
    return most;
}

// The survey's run under one file, then a run under another that station 0 refuses (it holds the
// first) while SIP-2 and SIP-3 run on with it; without GPS time (one start time for both). The
// centre is killed and started again while SIP-2 and SIP-3 are out of radio reach: entering "Array
// SIP" over all three reads station 0's parameters alone, and the dialog resumes. SIP-2 and SIP-3
// come back, their parameters are read and the operator presses "Get results". The survey must now
// resume the run two of its three stations are running: they fill with it, station 0's rows stay
// empty, its file name is the running run's. Today it stays on the run station 0 holds for good,
// the list never having changed: the running run is in no file and its stations show "Computed 0
// times".
TEST(AttributionAttack, ARestartWithTheRunningStationsOutOfReachResumesTheRunTheyRunOnceBack)
{
    int argc = 1;
    char arg0[] = "test_attribution_attack";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    seq.ResetStations();
    seq.NewCentre();
    seq.Open(Array);
    seq.next_no_gps = true;
    seq.next_new_file = true;
    ASSERT_TRUE(seq.RunIpRaw(Array, 300.0, IpFull, -1));
    const std::vector<int> list = seq.List(Array);
    const int k0 = int(std::find(list.begin(), list.end(), 0) - list.begin());
    ASSERT_TRUE(seq.RunIpRaw(Array, 700.0, IpRefuseOne, k0, false));
    const std::string running_file = seq.M(Array).GetParamMeasSip()->file_name;

    // The centre killed; SIP-2 and SIP-3 out of reach as it starts again.
    for (auto &old : seq.meas) {
        if (old)
            old->ClearGeoAcqs();
        old.reset();
    }
    ClearGeoAcqJob();
    const std::vector<int> away = {1, kShared};
    for (int i : away)
        ASSERT_TRUE(SetReachable(*seq.st[size_t(i)], false));
    for (int i = 0; i < kStations; ++i) {
        sip_test::SipStation &s = *seq.st[size_t(i)];
        s.acq->ClearDevCmds();
        s.dev = std::make_shared<CDev>(nullptr, s.st.name);
        s.dev->BuildBoardsAndAcqs(sip_test::kBothBoards, sip_test::kSipOnly);
        s.dev->SetGeoType(GEO_SIP);
        s.acq = std::dynamic_pointer_cast<CGeoAcqSip>(s.dev->GetGeoAcq(GEO_SIP));
    }
    ASSERT_TRUE(test_util::eventually([&] { return seq.st[0]->dev->IsOnline(); }, std::chrono::milliseconds(15000)));
    seq.st[0]->get_info();
    CGeoMeasSip m;
    for (int i : {0, 1, kShared})
        m.AddGeoAcq(seq.st[size_t(i)]->acq);
    m.GetParamAll(true);
    m.LoadParamFromGeoAcq();
    ASSERT_TRUE(seq.st[0]->acq->IsParamKnown());
    ASSERT_FALSE(seq.st[1]->acq->IsParamKnown());
    seq.OpenArray();
    SipRunPollOnce(m);
    for (int t = 0; t < 3; ++t) {
        seq.st[0]->get_info();
        m.PollResults(true);
        QCoreApplication::processEvents();
    }

    // Back in reach: their state and parameters read, "Get results".
    for (int i : away)
        ASSERT_TRUE(SetReachable(*seq.st[size_t(i)], true));
    for (auto &s : seq.st)
        s->get_info();
    m.GetParamAll(true);
    ASSERT_TRUE(seq.st[1]->acq->IsParamKnown());
    ASSERT_TRUE(seq.st[kShared]->acq->IsParamKnown());
    for (int i : away)
        ASSERT_FALSE(seq.st[size_t(i)]->dev->IsTaskIdle()) << "station " << i << " acquires the run on";
    SipRunPollOnce(m);
    for (int i : away) {
        sip_test::SipStation &s = *seq.st[size_t(i)];
        EXPECT_TRUE(test_util::eventually(
            [&] {
                for (auto &each : seq.st)
                    each->get_info();
                m.PollResults(true);
                QCoreApplication::processEvents();
                return Computed(m, s) > 0;
            },
            std::chrono::milliseconds(15000)))
            << "station " << i << " runs the run, never resumed";
    }
    EXPECT_EQ(Computed(m, *seq.st[0]), 0) << "station 0's blocks are the run before's";
    EXPECT_EQ(std::string(m.GetRunParamSip()->file_name), running_file);
    SipRunStop(m, AcqRunOpts::Stop(20, 150));
    SipRunClose(m);
    m.ClearGeoAcqs();
}

}  // namespace
