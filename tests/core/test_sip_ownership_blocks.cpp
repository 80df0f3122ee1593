// The spectra of the array SIP survey and the single-station measurement over stations they share:
// the blocks each measurement's runs made, through stops, restarts, the other measurement's starts,
// cancelled fetches and starts of other tasks on the shared station.
#include <gtest/gtest.h>

#include "sip_own_sequences.h"

namespace {

using namespace sip_seq;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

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

// The survey's run on SIP-1..3 is stopped and all its blocks fetched. The single-station start on
// SIP-3 is answered late, the operator cancels the wait, and the station runs it all the same, its
// blocks numbered from the first again. The single-station dialog's polls fetch some of them before
// anything reads SIP-3's parameters again; then the survey is entered (which reads them) and
// resumed: its rows of SIP-3 are computed from its own run's blocks only, none of the run the
// station took unseen.
TEST(SipOwnership, BlocksPolledAfterAnUnseenStartAreNotSetAsideAsTheRunBefore)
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
    sip_test::SipStation &s = *seq.st[kShared];
    auto computed = [&] {
        const int idx = m.FindGeoAcqIdx(s.st.name);
        CResult *res = m.GetResult();
        int most = 0;
        for (int ch = 0; ch < res->GetChNum(); ++ch)
            if (res->GetChInfo(ch).idx_dev == idx)
                most = std::max(most, int(res->GetResItem(ch, 0, 0).stat[RES_APP].count));
        return most;
    };
    ASSERT_TRUE(seq.RunIpRaw(Array, 400.0, IpFull, -1, true, true));
    SipRunPollOnce(m);
    for (int t = 0; t < 3; ++t)
        seq.Tick(Array, true);
    const int own = s.acq_sim.spect().blocks;
    ASSERT_GT(own, 0);
    ASSERT_EQ(computed(), own);
    SipRunClose(m);

    seq.OpenDax();
    {
        // Two channels, as many as the survey's record measures on SIP-3.
        SipPrmCh two = seq.DaxRecord();
        const SipPrmMeas *p = seq.M(Dax).GetParamMeasSip();
        SipPrmChInitSingle(false, p->first_pole + float(Sequences::kDaxCh) * p->mn, p->mn, &two);
        s.acq->SetParamDevDax(two);
    }
    seq.Start(Dax, SipStartKind::Sip, true, sim::kCodeSipStart);
    ASSERT_EQ(s.acq_sim.status().job_state, sim::kJobRunning) << "SIP-3 runs the start it took";
    // The single-station dialog polls while the station acquires, its parameters still unknown.
    const int valid_before = s.acq->GetSpectArray().DoGetItemNumOfValid(true);
    EXPECT_TRUE(test_util::eventually(
        [&] {
            seq.Tick(Dax, true);
            return s.acq_sim.spect().blocks > own + 1 &&
                   s.acq->GetSpectArray().DoGetItemNumOfValid(true) > valid_before;
        },
        std::chrono::milliseconds(15000)))
        << "the polls fetched blocks of the run SIP-3 took unseen";
    SipRunClose(seq.M(Dax));

    seq.OpenArray();
    m.GetParamAll(true);
    SipRunResume(m);
    for (int t = 0; t < 3; ++t)
        seq.Tick(Array, true);
    EXPECT_EQ(computed(), own) << "the survey's rows of SIP-3 took blocks of the run the station took unseen";
    SipRunClose(m);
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
    seq.next_no_gps = true;
    ASSERT_TRUE(seq.RunIpRaw(Array, 400.0, IpFull, -1));
    const int32_t start_time = page->start_time;
    page->curr_value = 10.0f;
    ASSERT_EQ(page->start_time, start_time);
    ASSERT_TRUE(seq.RunIpRaw(Array, 800.0, IpRefuseOne, 0));  // the survey lists SIP-3 first
    seq.next_no_gps = false;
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
        ASSERT_TRUE(started.Ok()) << "the self-check was not started: "
                                  << CAcqRun::StatusText("start", started).toStdString();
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
            ASSERT_TRUE(started.Ok()) << "the self-check was not started: "
                                  << CAcqRun::StatusText("start", started).toStdString();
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
            const AcqRunReport started = SipRunStart(seq.M(c.start == SurveyGround ? Array : Dax),
                                                     SipStartKind::GroundRes, AcqRunOpts::Start(20, 150));
            ASSERT_TRUE(started.Ok()) << "the ground run was not started: "
                                      << CAcqRun::StatusText("start", started).toStdString();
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
         csamt.TakeStarted(r.acked, unseen, r.Cut());
         csamt.ClearGeoAcqs();
         return r;
     }},
};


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

}  // namespace
