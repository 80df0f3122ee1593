// Which run the array SIP survey and the single-station measurement resume after the centre was
// started again: the run their stations are running, whatever the order of the main window's list,
// with or without GPS time (without it every start has one start time), and again when a first entry
// over part of the stations is followed by one over the others; never an older run a station still
// holds, whose blocks are that run's.
#include <gtest/gtest.h>

#include "sip_own_sequences.h"

namespace {

using namespace sip_seq;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

constexpr double kOldRho = 300.0;
constexpr double kNewRho = 700.0;

// The rows of w's station i, each computed from at least one block of its run, until the bound.
bool FillsWithItsRun(Sequences &seq, Who w, int i)
{
    return test_util::eventually(
        [&] {
            seq.Tick(w, true);
            return ComputedOf(seq, w, i) > 0;
        },
        std::chrono::milliseconds(15000));
}

// The survey's first run on its three stations, then a second that station 0 refuses (it still
// holds the first) while the others run on with it; each under a file name of its own, with or
// without GPS time. The centre is killed and started again, "Array SIP" entered as the row says:
// over all three with station 0 listed first or last, or first over station 0 alone ("Get results")
// and then, the others ticked, over all three. The survey resumes the run its stations are running:
// they fill with it, station 0's rows stay empty, and its results carry the running run's block.
TEST(SipOwnership, AfterARestartTheSurveyResumesTheRunItsStationsRun)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership_resume";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    struct Row {
        const char *what;
        bool gps;
        std::vector<int> entry;  // the survey's first entry after the restart
        bool ticked_later;       // then entered again over all three
    };
    const Row rows[] = {
        {"no GPS time, the station holding the run before listed first", false, {0, 1, kShared}, false},
        {"no GPS time, listed last", false, {kShared, 1, 0}, false},
        {"GPS time, a first entry over the station holding the run before, the others ticked later", true, {0}, true},
        {"no GPS time, a first entry over it, the others ticked later", false, {0}, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        seq.ResetStations();
        seq.NewCentre();
        seq.Open(Array);
        seq.next_no_gps = !r.gps;
        seq.next_new_file = true;
        ASSERT_TRUE(seq.RunIpRaw(Array, kOldRho, IpFull, -1));
        const std::vector<int> list = seq.List(Array);
        const int k0 = int(std::find(list.begin(), list.end(), 0) - list.begin());
        ASSERT_TRUE(seq.RunIpRaw(Array, kNewRho, IpRefuseOne, k0, false));
        const std::string running_file = seq.M(Array).GetParamMeasSip()->file_name;
        seq.next_no_gps = false;
        seq.next_new_file = false;

        seq.NewCentre(true, r.entry);
        seq.Open(Array);
        std::string out;
        if (r.ticked_later) {
            seq.Claim(Array, false);
            SipRunPollOnce(seq.M(Array));
            ASSERT_TRUE(FillsWithItsRun(seq, Array, 0)) << "the first entry takes the run station 0 holds";
            seq.Check(Array, &out);
            EXPECT_EQ(out, "") << "the first entry";
            out.clear();
            seq.Enter(Array, {0, 1, kShared}, false);
        } else {
            seq.Claim(Array, true);
            SipRunResume(seq.M(Array));
        }
        for (int i : {1, kShared})
            EXPECT_TRUE(FillsWithItsRun(seq, Array, i)) << "station " << i << " runs the run resumed";
        EXPECT_EQ(ComputedOf(seq, Array, 0), 0) << "station 0's blocks are the run before's";
        EXPECT_EQ(std::string(seq.M(Array).GetRunParamSip()->file_name), running_file);
        seq.Check(Array, &out);
        seq.Check(Dax, &out);
        EXPECT_EQ(out, "");
        SipRunStop(seq.M(Array), AcqRunOpts::Stop(20, 150));
    }
}

// The single-station measurement ran on station 0 and ended; it then runs on station 1, with or
// without GPS time, under a file of its own. The centre is killed and started again, the
// single-station method entered over station 0 first ("Get results": its run there), then over
// station 1: it resumes the run station 1 is running, and fills with it.
TEST(SipOwnership, AfterARestartTheSingleStationMeasurementResumesTheRunItsStationRuns)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership_resume";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    for (const bool gps : {false, true}) {
        SCOPED_TRACE(gps ? "GPS time" : "no GPS time");
        seq.ResetStations();
        seq.dax = 0;
        seq.NewCentre();
        seq.Open(Dax);
        seq.next_no_gps = !gps;
        seq.next_new_file = true;
        ASSERT_TRUE(seq.RunIpRaw(Dax, kOldRho, IpFull, -1));
        seq.Enter(Dax, {1}, false);
        seq.Open(Dax);
        ASSERT_TRUE(seq.RunIpRaw(Dax, kNewRho, IpFull, -1, false));
        const std::string running_file = seq.M(Dax).GetParamMeasSip()->file_name;
        seq.next_no_gps = false;
        seq.next_new_file = false;

        seq.dax = 0;
        seq.NewCentre();
        seq.Open(Dax);
        seq.Claim(Dax, false);
        SipRunPollOnce(seq.M(Dax));
        ASSERT_TRUE(FillsWithItsRun(seq, Dax, 0)) << "the first entry takes the run station 0 holds";
        std::string out;
        seq.Check(Dax, &out);
        EXPECT_EQ(out, "") << "the first entry";
        out.clear();
        seq.Enter(Dax, {1}, false);
        EXPECT_TRUE(FillsWithItsRun(seq, Dax, 1)) << "the run station 1 runs, resumed";
        EXPECT_EQ(std::string(seq.M(Dax).GetRunParamSip()->file_name), running_file);
        seq.Check(Dax, &out);
        seq.Check(Array, &out);
        EXPECT_EQ(out, "");
        SipRunStop(seq.M(Dax), AcqRunOpts::Stop(20, 150));
    }
}

// The survey run without GPS time on its three stations, then again under the same file name (the
// operator answered "overwrite"): the stations' records of both runs are one in every value. Station
// 0 refuses the rerun, is unticked for it or out of reach; the rerun runs on or is stopped; the centre
// is killed and started again, once or twice, and the survey resumed or "Get results" pressed. Only
// the stations that took the rerun are its: station 0's run-1 blocks stay out of its rows and its SRS.
// The centre's record of the start damaged or removed before the rerun is written anew by it; damaged
// after it, the stations' records alone say no more than that an idle station on the running run's
// record is not the run's.
TEST(SipOwnership, AfterARestartARerunUnderOneNameWithoutGpsTimeHoldsOnlyTheStationsThatTookIt)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership_resume";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    enum Left { Refused, Unticked, Away };
    enum Record { Kept, RemovedBefore, DamagedBefore, DamagedAfter };
    struct Row {
        const char *what;
        Left left;
        bool runs_on;
        Record record;
        int restarts;
    };
    const Row rows[] = {
        {"refused, the rerun running", Refused, true, Kept, 1},
        {"refused, every station stopped", Refused, false, Kept, 1},
        {"unticked, the rerun running", Unticked, true, Kept, 1},
        {"unticked, every station stopped", Unticked, false, Kept, 1},
        {"out of reach, the rerun running", Away, true, Kept, 1},
        {"out of reach, every station stopped", Away, false, Kept, 1},
        {"refused, stopped, the record removed between the runs", Refused, false, RemovedBefore, 1},
        {"refused, stopped, the record damaged between the runs", Refused, false, DamagedBefore, 1},
        {"refused, running, the record damaged after the rerun", Refused, true, DamagedAfter, 1},
        {"refused, stopped, two restarts in a row", Refused, false, Kept, 2},
        {"out of reach, running, two restarts in a row", Away, true, Kept, 2},
    };
    const std::string record = start_record_path(seq.record_dir.dir(), false);
    auto damage = [&] {
        FILE *f = std::fopen(record.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fputs("VEXA SIP LAST", f);  // a head that is no longer its own
        std::fclose(f);
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        seq.ResetStations();
        seq.NewCentre();
        seq.Open(Array);
        seq.next_no_gps = true;
        ASSERT_TRUE(seq.RunIpRaw(Array, kOldRho, IpFull, -1));
        if (r.record == RemovedBefore)
            start_record_remove(seq.record_dir.dir(), false);
        if (r.record == DamagedBefore)
            damage();
        const std::vector<int> list = seq.List(Array);
        const int k0 = int(std::find(list.begin(), list.end(), 0) - list.begin());
        seq.next_no_gps = true;
        seq.next_leave_away = r.left == Away;
        const int how = r.left == Refused ? (r.runs_on ? IpRefuseOneRunsOn : IpRefuseOne) : IpLeaveOut;
        ASSERT_TRUE(seq.RunIpRaw(Array, kNewRho, how, k0, !r.runs_on));
        seq.next_no_gps = false;
        seq.next_leave_away = false;
        if (r.record == DamagedAfter) {
            damage();
            seq.start_rec[Array].valid = false;
        }
        for (int n = 0; n < r.restarts; ++n) {
            SCOPED_TRACE("restart " + std::to_string(n + 1));
            seq.NewCentre();
            seq.Open(Array);
            seq.Claim(Array, r.runs_on);
            if (r.runs_on)
                SipRunResume(seq.M(Array));
            else
                SipRunPollOnce(seq.M(Array));
            for (int i : {1, kShared})
                EXPECT_TRUE(FillsWithItsRun(seq, Array, i)) << "station " << i << " took the rerun";
            EXPECT_EQ(ComputedOf(seq, Array, 0), 0) << "station 0's blocks are the first run's";
            for (int stacks : SavedStacksOf(seq, Array, 0))
                EXPECT_EQ(stacks, 0) << "the SRS holds station 0's first-run blocks";
            std::string out;
            seq.Check(Array, &out);
            seq.Check(Dax, &out);
            EXPECT_EQ(out, "");
        }
        SipRunStop(seq.M(Array), AcqRunOpts::Stop(20, 150));
    }
}

// A station clock gone back: the survey's last run, which station 0 refused, has an earlier start
// time than the run station 0 still holds. Every station stopped, the centre restarted and "Get
// results" pressed: the operator's last run is resumed, not the one of the latest start time.
TEST(SipOwnership, AfterARestartTheSurveyResumesTheOperatorsLastRunWhateverTheStationsClocks)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership_resume";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    seq.ResetStations();
    seq.NewCentre();
    seq.Open(Array);
    seq.gps_starts = 100;
    seq.next_new_file = true;
    ASSERT_TRUE(seq.RunIpRaw(Array, kOldRho, IpFull, -1));
    const std::vector<int> list = seq.List(Array);
    const int k0 = int(std::find(list.begin(), list.end(), 0) - list.begin());
    seq.gps_starts = 0;  // the clock the start time was taken from gone back
    seq.next_new_file = true;
    ASSERT_TRUE(seq.RunIpRaw(Array, kNewRho, IpRefuseOne, k0));
    const std::string last_file = seq.M(Array).GetParamMeasSip()->file_name;
    seq.next_new_file = false;

    seq.NewCentre();
    seq.Open(Array);
    seq.Claim(Array, false);
    SipRunPollOnce(seq.M(Array));
    for (int i : {1, kShared})
        EXPECT_TRUE(FillsWithItsRun(seq, Array, i)) << "station " << i << " holds the last run";
    EXPECT_EQ(ComputedOf(seq, Array, 0), 0) << "station 0 holds the run before";
    EXPECT_EQ(std::string(seq.M(Array).GetRunParamSip()->file_name), last_file);
    std::string out;
    seq.Check(Array, &out);
    seq.Check(Dax, &out);
    EXPECT_EQ(out, "");
}

// The centre killed while the rerun's acknowledgements come: its record of that start was written
// before it was sent, whole, and names nobody. Started again, the stations running the rerun are its,
// the one idle on the same record is not.
TEST(SipOwnership, ACentreKilledWhileTheAnswersComeResumesOnlyTheStationsRunning)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership_resume";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    seq.ResetStations();
    seq.NewCentre();
    seq.Open(Array);
    seq.next_no_gps = true;
    ASSERT_TRUE(seq.RunIpRaw(Array, kOldRho, IpFull, -1));
    seq.next_no_gps = false;
    // The rerun made ready and sent to stations 1 and 2; the answers never reach the measurement.
    CGeoMeasSip &m = seq.M(Array);
    m.PrepareStart();
    for (int i : {1, kShared}) {
        sim::SipGround g;
        g.rho = kNewRho;
        sim::survey_sip(seq.st[size_t(i)]->acq_sim, seq.timing, g);
        seq.st[size_t(i)]->acq->Start(true);
    }
    ASSERT_TRUE(test_util::eventually([&] { return seq.Acquiring(1) && seq.Acquiring(kShared); },
                                      std::chrono::milliseconds(15000)));
    const std::optional<AttribStartRecord> left = start_record_read(seq.record_dir.dir(), false);
    ASSERT_TRUE(left.has_value()) << "the record on disk is whole";
    EXPECT_FALSE(left->answered);

    seq.NewCentre();
    seq.Open(Array);
    SipRunResume(seq.M(Array));
    for (int i : {1, kShared})
        EXPECT_TRUE(FillsWithItsRun(seq, Array, i)) << "station " << i << " runs the rerun";
    EXPECT_EQ(ComputedOf(seq, Array, 0), 0) << "station 0 idle on the first run";
    SipRunStop(seq.M(Array), AcqRunOpts::Stop(20, 150));
}

}  // namespace
