// The common results of the array SIP survey and the single-station measurement over stations they
// share: what each measurement's ground-resistance and self-potential runs take, through stops,
// refusals, unanswered starts, runs that end unpolled and the other measurement's starts.
#include <gtest/gtest.h>

#include "sip_own_sequences.h"

namespace {

using namespace sip_seq;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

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

// A ground-resistance run on all six channels that ends by itself, over stations holding values from
// before: what the centre fetches after it saw the run go and end is the run's, also where the
// station wrote each new value in place while it measured (its channel's bit staying set), and also
// where a value is the very one it held (a station of fixed resolution on unchanged ground measures
// it again), whether the centre had fetched the held values before the start or is newly started.
// The survey's page, and its common-results text, show that.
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
        // The channels whose value the station changes to measured; it reports the others as they
        // were (a reading that repeats).
        uint32_t measures = 0x3F;
        float Value(int ch) const { return ((measures >> ch) & 1u) ? measured : held; }
    };
    const Case cases[] = {
        {"new centre, values written in place mid-run", false, true, 11.0f, 220.5f},
        {"values fetched before, written in place mid-run", true, true, 11.0f, 220.5f},
        {"values fetched before, the run measures every channel and gets the very value again", true, false, 11.0f,
         11.0f},
        {"new centre, the run measures every channel and gets the very value again", false, false, 11.0f, 11.0f},
        {"new centre, two channels give the very value again", false, false, 11.0f, 220.5f, 0x3D},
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
        measured.ground_mask = 0x3F;
        for (int ch = 0; ch < ACQ_RES_VALUE_NUM; ++ch)
            measured.ground[size_t(ch)] = c.Value(ch);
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
        ASSERT_EQ(report.acked.size(), size_t(kStations)) << CAcqRun::StatusText("start", report).toStdString();
        if (c.in_place) {
            for (auto &s : seq.st)
                s->acq_sim.set_comm_res(measured);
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
            EXPECT_EQ(live.Float(ACQ_RES_GROUND + 0), c.Value(0)) << "station " << i << ": fetched";
            // ... and they are the survey's: every channel the run was asked to measure.
            const AcqCommRes res = m.CommResOf(acq);
            EXPECT_EQ(res.words[ACQ_RES_GROUND_MASK], 0x3Fu) << "station " << i << ": the run's channels";
            for (int ch = 0; ch < ACQ_RES_VALUE_NUM; ++ch)
                EXPECT_EQ(res.Float(ACQ_RES_GROUND + ch), c.Value(ch)) << "station " << i << " channel " << ch;
        }
        // The text file: the ground column (kOhm) of each electric row holds the run's value.
        const std::string text = m.CommResText();
        std::istringstream lines(text);
        std::string line;
        std::getline(lines, line);  // the header
        int rows = 0;
        while (std::getline(lines, line)) {
            std::istringstream cols(line);
            std::string site, mid, name, ground;
            cols >> site >> mid >> name >> ground;
            const int ch = name.empty() ? 0 : name.back() - '0';
            char want[32];
            std::snprintf(want, sizeof want, "%.2f", double(c.Value(ch)) / 1000.0);
            EXPECT_EQ(ground, want) << line;
            ++rows;
        }
        EXPECT_EQ(rows, kStations * kElectric) << text;
        m.SetRetPollAll(false);
    }
}

// Stations of fixed resolution on unchanged ground give the very values again: the survey's second
// "Ground resistance" over its three stations, and the single-station "Ground resistance" and "Self
// potential" on the station the survey ran them on just before. Each run, seen to end by itself,
// shows its values on its page and saves them in its SRS, equal as they are to the run before's; and
// the run before keeps its own.
TEST(SipOwnership, ACommonRunThatGivesTheVeryValuesAgainShowsThem)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership_comm";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    struct Row {
        const char *what;
        Who first, next;
        Kind kind;
    } rows[] = {
        {"the survey's ground resistance again", Array, Array, Ground},
        {"the single-station ground resistance after the survey's", Array, Dax, Ground},
        {"the single-station self potential after the survey's", Array, Dax, Volt},
        {"the survey's self potential after the single-station one", Dax, Array, Volt},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        seq.ResetStations();
        seq.NewCentre();
        Step run;
        run.kind = CommStep;
        run.who = r.first;
        run.comm = r.kind;
        run.how = CommEnds;
        run.mask = 0x3F;
        run.sel = 0x3F;
        Fail f;
        seq.Open(r.first);
        ASSERT_TRUE(seq.RunComm(run, 0, &f)) << f.what;
        Step again = run;
        again.who = r.next;
        again.repeat = true;
        seq.Open(r.next);
        if (!seq.RunComm(again, 1, &f)) {
            ADD_FAILURE() << f.what;
            continue;
        }
        const CommVals &before = seq.O(r.first, kShared).comm[r.kind];
        const CommVals &now = seq.O(r.next, kShared).comm[r.kind];
        ASSERT_EQ(now.mask, 0x3Fu);
        EXPECT_EQ(now.a, before.a) << "the very values again";
        std::string out;
        seq.Check(Array, &out);
        seq.Check(Dax, &out);
        EXPECT_EQ(out, "");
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
        const CommVals want = seq.O(first, kShared).comm[Ground];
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
        ASSERT_EQ(refused->load(), 1) << "SIP-3 was not asked what the case refuses: "
                                      << CAcqRun::StatusText("start", r).toStdString();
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

}  // namespace
