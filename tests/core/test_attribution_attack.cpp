// Sequences that attribute common results to a run that did not measure them: each row is a press of
// the survey that some station did not take, and what the survey then shows and saves for that
// station must be missing, never what an earlier run measured there.
#include <gtest/gtest.h>

#include "sip_own_sequences.h"

namespace {

using namespace sip_seq;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

// Every station of the survey measures all six channels when a ground-resistance start comes, each
// run giving value + channel.
void ScriptGround(Sequences &seq, float value, int run_ms)
{
    for (auto &s : seq.st) {
        sim::StartScript sc;
        sc.tasks = {uint32_t(GEO_ACQ_TASK_GROUND_RES)};
        sc.run_ms = run_ms;
        sc.ends_with_res = true;
        sc.res.ground_mask = 0x3F;
        for (int ch = 0; ch < ACQ_RES_VALUE_NUM; ++ch)
            sc.res.ground[size_t(ch)] = value + float(ch);
        s->acq_sim.set_start_script(sim::kCodeStartGroundRes, sc);
    }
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

// The survey's first ground-resistance run on its three stations measures every channel; then the
// operator presses "Ground resistance" again and SIP-3 does not take it: it refuses it, or it has
// dropped out of radio reach, so that the centre sends it nothing and tells it as not answering. The
// other two measure anew. The survey's page and the SRS it saves hold the second run, whose values
// on SIP-3 are missing either way; with SIP-3 out of reach they are today the first run's, shown
// and saved as though SIP-3 had measured them in this run.
TEST(AttributionAttack, AGroundRunThatSkipsAStationShowsNoneOfItsOldValuesThere)
{
    int argc = 1;
    char arg0[] = "test_attribution_attack";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    sip_test::SipStation &s = *seq.st[kShared];
    for (const bool offline : {false, true}) {
        SCOPED_TRACE(offline ? "SIP-3 out of reach" : "SIP-3 refuses the start");
        seq.ResetStations();
        seq.NewCentre();
        ASSERT_TRUE(SetReachable(s, true));
        seq.OpenArray();
        CGeoMeasSip &m = seq.M(Array);
        SelectAll(m);

        ScriptGround(seq, 300.5f, 300);
        const AcqRunReport first = SipRunStart(m, SipStartKind::GroundRes, AcqRunOpts::Start(20, 150));
        ASSERT_EQ(first.acked.size(), 3u);
        ASSERT_TRUE(SettleSurvey(seq, {0, 1, kShared}));
        const AcqCommRes before = m.CommResOf(*s.acq);
        ASSERT_EQ(before.words[ACQ_RES_GROUND_MASK] & 0x3Fu, 0x3Fu) << "the first run's values on SIP-3";
        ASSERT_EQ(before.Float(ACQ_RES_GROUND), 300.5f);

        ScriptGround(seq, 888.5f, 300);
        if (offline) {
            ASSERT_TRUE(SetReachable(s, false));
        } else {
            sim::StartScript no;
            no.refuse = kRefusal;
            s.acq_sim.set_start_script(sim::kCodeStartGroundRes, no);
        }
        const size_t sent_before = s.count(sim::kCodeStartGroundRes);
        const AcqRunReport second = SipRunStart(m, SipStartKind::GroundRes, AcqRunOpts::Start(20, 150));
        ASSERT_EQ(second.acked.size(), 2u);
        if (offline)
            ASSERT_EQ(s.count(sim::kCodeStartGroundRes), sent_before) << "a start reached the offline station";
        ASSERT_TRUE(SettleSurvey(seq, {0, 1}));
        for (int i : {0, 1}) {
            const AcqCommRes res = m.CommResOf(*seq.st[size_t(i)]->acq);
            EXPECT_EQ(res.Float(ACQ_RES_GROUND), 888.5f) << "station " << i << " shows the second run";
        }
        const AcqCommRes now = m.CommResOf(*s.acq);
        EXPECT_EQ(now.words[ACQ_RES_GROUND_MASK] & 0x3Fu, 0u)
            << "SIP-3 shows ground resistances the second run never measured there (first value "
            << now.Float(ACQ_RES_GROUND) << ")";
        SipRunClose(m);
        ASSERT_TRUE(SetReachable(s, true));
    }
}

}  // namespace
