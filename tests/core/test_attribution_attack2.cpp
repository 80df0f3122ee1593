// Sequences over simulated stations where what the survey resumes after a restart hangs on which
// station answered first rather than on what the stations report: two of three stations hold the
// survey's latest run, stopped, the third the run before; heard all at once the centre resumes the
// latest, heard one by one it stays on whatever the first station held.
#include <gtest/gtest.h>

#include "sip_own_sequences.h"

namespace {

using namespace sip_seq;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

// The most stacks any row of station s shows in m's results.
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

// The centre killed and started again: new station objects over the same simulated stations, those
// in away out of radio reach as it comes up.
void KillCentre(Sequences &seq, const std::vector<int> &away)
{
    for (auto &old : seq.meas) {
        if (old)
            old->ClearGeoAcqs();
        old.reset();
    }
    ClearGeoAcqJob();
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
}

// The survey's run R01 on its three stations, stopped; then R02, which station 0 refuses (it holds
// R01) while SIP-2 and SIP-3 take it, stopped too. No station runs now: station 0 holds R01, the
// other two R02, the later run (with GPS time a minute later; without, at the one start time, but
// held by two of the three). The centre is killed and started again, and the survey entered over
// all three and "Get results" pressed. Heard all at once, it takes R02: its file name, SIP-2 and
// SIP-3 filled, station 0 empty. When SIP-2 and SIP-3 are out of radio reach as it starts (or
// answer late) and come back before "Get results", the stations report the very same runs, yet
// today the survey stays on R01 for good: it shows R01's file name and station 0's old blocks,
// "Computed 0 times" on the two stations that hold the latest run, and its SRS holds R01 only. The
// order the stations were heard in decides, which no record of theirs does.
TEST(AttributionAttack2, TheRunResumedDoesNotHangOnWhichStationAnsweredFirst)
{
    int argc = 1;
    char arg0[] = "test_attribution_attack2";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    const struct Row {
        const char *what;
        bool no_gps;
        bool late;  // SIP-2 and SIP-3 out of reach as the centre starts again
    } rows[] = {
        {"GPS time, all heard at once", false, false},
        {"GPS time, SIP-2 and SIP-3 heard later", false, true},
        {"no GPS time, all heard at once", true, false},
        {"no GPS time, SIP-2 and SIP-3 heard later", true, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        seq.ResetStations();
        seq.NewCentre();
        seq.Open(Array);
        seq.next_no_gps = r.no_gps;
        seq.next_new_file = true;
        ASSERT_TRUE(seq.RunIpRaw(Array, 300.0, IpFull, -1));
        const std::string old_file = seq.M(Array).GetParamMeasSip()->file_name;
        const std::vector<int> list = seq.List(Array);
        const int k0 = int(std::find(list.begin(), list.end(), 0) - list.begin());
        seq.next_no_gps = r.no_gps;
        seq.next_new_file = true;
        ASSERT_TRUE(seq.RunIpRaw(Array, 700.0, IpRefuseOne, k0));
        const std::string latest_file = seq.M(Array).GetParamMeasSip()->file_name;
        ASSERT_NE(old_file, latest_file);
        for (auto &s : seq.st)
            ASSERT_TRUE(test_util::eventually([&] { return s->acq_sim.status_now().job_state == sim::kJobIdle; },
                                              std::chrono::milliseconds(10000)));

        const std::vector<int> away = r.late ? std::vector<int>{1, kShared} : std::vector<int>{};
        KillCentre(seq, away);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(
            test_util::eventually([&] { return seq.st[0]->dev->IsOnline(); }, std::chrono::milliseconds(15000)));
        for (int i = 0; i < kStations; ++i) {
            if (std::find(away.begin(), away.end(), i) == away.end())
                seq.st[size_t(i)]->get_info();
        }
        CGeoMeasSip m;
        for (int i : {0, 1, kShared})
            m.AddGeoAcq(seq.st[size_t(i)]->acq);
        m.GetParamAll(true);
        m.LoadParamFromGeoAcq();
        ASSERT_TRUE(seq.st[0]->acq->IsParamKnown());
        ASSERT_EQ(seq.st[1]->acq->IsParamKnown(), !r.late);
        if (r.late) {
            // The dialog up over station 0 alone; then the other two are back and read.
            SipRunPollOnce(m);
            for (int t = 0; t < 3; ++t) {
                seq.st[0]->get_info();
                m.PollResults(true);
                QCoreApplication::processEvents();
            }
            for (int i : away)
                ASSERT_TRUE(SetReachable(*seq.st[size_t(i)], true));
            for (auto &s : seq.st)
                s->get_info();
            m.GetParamAll(true);
            ASSERT_TRUE(seq.st[1]->acq->IsParamKnown());
            ASSERT_TRUE(seq.st[kShared]->acq->IsParamKnown());
        }
        SipRunPollOnce(m);
        for (int i : {1, kShared}) {
            sip_test::SipStation &s = *seq.st[size_t(i)];
            EXPECT_TRUE(test_util::eventually(
                [&] {
                    for (auto &each : seq.st)
                        each->get_info();
                    m.PollResults(true);
                    QCoreApplication::processEvents();
                    return Computed(m, s) > 0;
                },
                std::chrono::milliseconds(8000)))
                << "station " << i << " holds the latest run, shown \"Computed 0 times\"";
        }
        EXPECT_EQ(Computed(m, *seq.st[0]), 0) << "station 0's blocks are the run before's";
        EXPECT_EQ(std::string(m.GetRunParamSip()->file_name), latest_file) << "the survey resumed " << old_file;
        SipRunClose(m);
        m.ClearGeoAcqs();
    }
}

}  // namespace
