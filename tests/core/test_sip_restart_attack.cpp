// Restarts of the centre against its own record of the survey's last start: a centre killed while
// the answers come whose run then ends or is stopped, a record copied in from another folder or
// removed, a start every station refuses after a restart, a clock gone back with the survey entered
// over part of its stations first, the survey and the single-station measurement rerunning under one
// name on a shared station, and every cut of the record file. What the stations' own records tell is
// never lost to the centre's record, and a station's older run under the same name never enters the
// rerun's rows or its SRS.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "sip_own_sequences.h"

namespace {

using namespace sip_seq;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

constexpr double kOldRho = 300.0;
constexpr double kNewRho = 700.0;
constexpr double kDaxRho = 500.0;

bool FillsWithItsRun(Sequences &seq, Who w, int i)
{
    return test_util::eventually(
        [&] {
            seq.Tick(w, true);
            return ComputedOf(seq, w, i) > 0;
        },
        std::chrono::milliseconds(15000));
}

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The survey's run 1 is stopped; its next start is made ready and sent to every station, each of
// which takes it, but the centre is killed before it sees any answer: its record names nobody.
// What happens to the run then differs by row; the centre is started again and "Get results"
// pressed (after a first restart that resumed the run, in one row). The start time (GPS time) or
// the file name is the new run's alone: no station holds an older run on that record, so the
// stations' records alone give every station to it. The centre's record, which knows nothing of
// who took the start, must not take that away once the stations are idle.
TEST(SipRestartAttack, AKillWhileTheAnswersComeLosesNothingTheStationsRecordsTell)
{
    int argc = 1;
    char arg0[] = "test_sip_restart_attack";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    enum Then { EndsByItself, StoppedAfterARestart };
    struct Row {
        const char *what;
        bool gps;
        Then then;
    };
    const Row rows[] = {
        {"GPS time, the run ends by itself", true, EndsByItself},
        {"no GPS time, a file of its own, the run ends by itself", false, EndsByItself},
        {"GPS time, resumed after a first restart and stopped there, then a second restart", true,
         StoppedAfterARestart},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        seq.ResetStations();
        seq.NewCentre();
        seq.Open(Array);
        seq.next_no_gps = !r.gps;
        seq.next_new_file = true;
        ASSERT_TRUE(seq.RunIpRaw(Array, kOldRho, IpFull, -1));
        seq.next_no_gps = false;
        seq.next_new_file = false;

        CGeoMeasSip &m = seq.M(Array);
        SipPrmMeas *page = m.GetParamMeasSip();
        page->start_time = r.gps ? Sequences::kGpsTime + 60 * 50 : Sequences::kNoGpsTime;
        std::snprintf(page->file_name, sizeof page->file_name, "KILLED");
        m.PrepareStart();
        for (int i = 0; i < kStations; ++i) {
            sim::SipGround g;
            g.rho = kNewRho;
            sim::SurveyTiming t = seq.timing;
            if (r.then == EndsByItself)
                t.sip_stacks = 6;
            sim::survey_sip(seq.st[size_t(i)]->acq_sim, t, g);
            seq.st[size_t(i)]->acq->Start(true);
        }
        const std::optional<AttribStartRecord> left = start_record_read(seq.record_dir.dir(), false);
        ASSERT_TRUE(left.has_value());
        ASSERT_FALSE(left->answered) << "the centre was killed before the answers";
        if (r.then == EndsByItself) {
            ASSERT_TRUE(test_util::eventually(
                [&] {
                    // (The station's run moves on as it is asked.)
                    for (int i = 0; i < kStations; ++i)
                        seq.Info(i);
                    for (int i = 0; i < kStations; ++i)
                        if (seq.Acquiring(i) || seq.st[size_t(i)]->acq_sim.spect().blocks < 6)
                            return false;
                    return true;
                },
                std::chrono::milliseconds(15000)))
                << "every station ran the new run to its end";
        } else {
            ASSERT_TRUE(test_util::eventually(
                [&] {
                    for (int i = 0; i < kStations; ++i)
                        if (!seq.Acquiring(i))
                            return false;
                    return true;
                },
                std::chrono::milliseconds(15000)));
            seq.NewCentre();
            seq.Open(Array);
            SipRunResume(seq.M(Array));
            for (int i = 0; i < kStations; ++i)
                EXPECT_TRUE(FillsWithItsRun(seq, Array, i)) << "first restart: station " << i << " runs it";
            SipRunStop(seq.M(Array), AcqRunOpts::Stop(20, 150));
            ASSERT_TRUE(test_util::eventually(
                [&] {
                    for (int i = 0; i < kStations; ++i)
                        if (seq.Acquiring(i))
                            return false;
                    return true;
                },
                std::chrono::milliseconds(15000)));
        }

        seq.NewCentre();
        seq.Open(Array);
        SipRunPollOnce(seq.M(Array));
        EXPECT_EQ(std::string(seq.M(Array).GetRunParamSip()->file_name), "KILLED") << "the run resumed";
        test_util::eventually(
            [&] {
                seq.Tick(Array, true);
                for (int i = 0; i < kStations; ++i)
                    if (ComputedOf(seq, Array, i) == 0)
                        return false;
                return true;
            },
            std::chrono::milliseconds(15000));
        for (int i = 0; i < kStations; ++i) {
            EXPECT_GT(ComputedOf(seq, Array, i), 0)
                << "station " << i << " holds the only run of its record, yet its blocks are missing";
            int stacks = 0;
            for (int s : SavedStacksOf(seq, Array, i))
                stacks += s;
            EXPECT_GT(stacks, 0) << "the SRS lacks station " << i;
        }
    }
}

// The survey without GPS time under one name on its three stations, then again with station 0
// refusing the rerun that runs on; the centre's record is then replaced before the restart: by one
// written in another folder for the same run naming every station (a folder copied back), or
// removed. Neither is evidence: station 0, idle on the running run's record, stays out, and the
// stations that run it lose nothing.
TEST(SipRestartAttack, ARecordOfAnotherFolderOrNoneGivesTheRerunOnlyItsRunningStations)
{
    int argc = 1;
    char arg0[] = "test_sip_restart_attack";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    test_util::TempDir other("vexa_sip_restart_attack_other");
    for (const bool copied : {true, false}) {
        SCOPED_TRACE(copied ? "a record copied from another folder" : "the record removed");
        seq.ResetStations();
        seq.NewCentre();
        seq.Open(Array);
        seq.next_no_gps = true;
        ASSERT_TRUE(seq.RunIpRaw(Array, kOldRho, IpFull, -1));
        const std::vector<int> list = seq.List(Array);
        const int k0 = int(std::find(list.begin(), list.end(), 0) - list.begin());
        seq.next_no_gps = true;
        ASSERT_TRUE(seq.RunIpRaw(Array, kNewRho, IpRefuseOneRunsOn, k0, false));
        seq.next_no_gps = false;
        SipRunClose(seq.M(Array));

        const std::optional<AttribStartRecord> rerun = start_record_read(seq.record_dir.dir(), false);
        ASSERT_TRUE(rerun.has_value());
        ASSERT_TRUE(rerun->answered);
        const std::string path = start_record_path(seq.record_dir.dir(), false);
        if (copied) {
            AttribStartRecord all = *rerun;
            all.acked.clear();
            for (int i = 0; i < kStations; ++i)
                all.acked.push_back(seq.st[size_t(i)]->st.name);
            ASSERT_TRUE(start_record_write(other.dir(), all));
            WriteAll(path, ReadAll(start_record_path(other.dir(), false)));
            ASSERT_FALSE(start_record_read(seq.record_dir.dir(), false).has_value());
        } else {
            start_record_remove(seq.record_dir.dir(), false);
        }
        seq.start_rec[Array].valid = false;

        seq.NewCentre();
        seq.Open(Array);
        seq.Claim(Array, true);
        SipRunResume(seq.M(Array));
        for (int i : {1, kShared})
            EXPECT_TRUE(FillsWithItsRun(seq, Array, i)) << "station " << i << " runs the rerun";
        EXPECT_EQ(ComputedOf(seq, Array, 0), 0) << "station 0's run-1 blocks computed into the rerun";
        for (int stacks : SavedStacksOf(seq, Array, 0))
            EXPECT_EQ(stacks, 0) << "the rerun's SRS holds station 0's run-1 blocks";
        std::string out;
        seq.Check(Array, &out);
        seq.Check(Dax, &out);
        EXPECT_EQ(out, "");
        SipRunStop(seq.M(Array), AcqRunOpts::Stop(20, 150));
    }
}

// A station clock gone back: the operator's last run (station 0 refused it) has an earlier start
// time than the run station 0 still holds. Every station stopped, the centre restarted; the survey
// is first entered over station 0 alone ("Get results": the run it holds is the only one there),
// then over all three: it must end on the operator's last run, station 0 out of it.
TEST(SipRestartAttack, AClockGoneBackWithTheSurveyEnteredOverPartFirstEndsOnTheOperatorsLastRun)
{
    int argc = 1;
    char arg0[] = "test_sip_restart_attack";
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
    seq.gps_starts = 0;
    ASSERT_TRUE(seq.RunIpRaw(Array, kNewRho, IpRefuseOne, k0));
    const std::string last_file = seq.M(Array).GetParamMeasSip()->file_name;
    seq.next_new_file = false;

    seq.NewCentre(true, {0});
    seq.Open(Array);
    seq.Claim(Array, false);
    SipRunPollOnce(seq.M(Array));
    std::string out;
    seq.Check(Array, &out);
    EXPECT_EQ(out, "") << "entered over station 0 alone";
    out.clear();
    seq.Enter(Array, {0, 1, kShared}, true);
    for (int i : {1, kShared})
        EXPECT_TRUE(FillsWithItsRun(seq, Array, i)) << "station " << i << " holds the last run";
    EXPECT_EQ(std::string(seq.M(Array).GetRunParamSip()->file_name), last_file);
    EXPECT_EQ(ComputedOf(seq, Array, 0), 0) << "station 0's older run computed into the last";
    for (int stacks : SavedStacksOf(seq, Array, 0))
        EXPECT_EQ(stacks, 0) << "the SRS holds station 0's older run";
    seq.Check(Array, &out);
    seq.Check(Dax, &out);
    EXPECT_EQ(out, "");
}

// The survey without GPS time on the three stations; the single-station measurement then runs on
// the shared station without GPS time; the survey reruns under its name with the shared station
// unticked, running on. Restarted, the survey resumes the rerun on stations 0 and 1 and leaves the
// shared station out (it holds the single-station run); the single-station measurement, "Get
// results" pressed, takes its own run there. Each SRS holds only its own run's blocks.
TEST(SipRestartAttack, BothMeasurementsRerunningOnASharedStationKeepTheirOwnRunsAcrossARestart)
{
    int argc = 1;
    char arg0[] = "test_sip_restart_attack";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    seq.ResetStations();
    seq.NewCentre();
    seq.Open(Array);
    seq.next_no_gps = true;
    ASSERT_TRUE(seq.RunIpRaw(Array, kOldRho, IpFull, -1));
    seq.Open(Dax);
    seq.next_no_gps = true;
    ASSERT_TRUE(seq.RunIpRaw(Dax, kDaxRho, IpFull, -1));
    seq.Open(Array);
    const std::vector<int> list = seq.List(Array);
    const int ks = int(std::find(list.begin(), list.end(), kShared) - list.begin());
    seq.next_no_gps = true;
    ASSERT_TRUE(seq.RunIpRaw(Array, kNewRho, IpLeaveOut, ks, false));
    seq.next_no_gps = false;
    SipRunClose(seq.M(Array));

    seq.NewCentre();
    seq.Open(Array);
    seq.Claim(Array, true);
    SipRunResume(seq.M(Array));
    for (int i : {0, 1})
        EXPECT_TRUE(FillsWithItsRun(seq, Array, i)) << "station " << i << " runs the rerun";
    EXPECT_EQ(ComputedOf(seq, Array, kShared), 0) << "the shared station's blocks are not the survey's";
    for (int stacks : SavedStacksOf(seq, Array, kShared))
        EXPECT_EQ(stacks, 0) << "the survey's SRS holds the shared station's blocks";
    seq.Open(Dax);
    seq.Claim(Dax, false);
    SipRunPollOnce(seq.M(Dax));
    EXPECT_TRUE(FillsWithItsRun(seq, Dax, kShared)) << "the single-station run on the shared station";
    std::string out;
    seq.Check(Array, &out);
    seq.Check(Dax, &out);
    EXPECT_EQ(out, "");
    SipRunStop(seq.M(Array), AcqRunOpts::Stop(20, 150));
}

// The single-station measurement without GPS time on station 0, then, entered over station 1, again
// under the same file name: the centre's record names station 1 for that start. Every station
// stopped, the centre restarted, the single-station measurement entered over station 0 ("Get
// results"): station 0 holds the run before, the only run there, and a single-station result over
// it cannot mix another station's run in; its blocks are that run's and must not be lost. Entered
// over station 1 then, it shows the last run.
TEST(SipRestartAttack, TheSingleStationRunBeforeARerunElsewhereUnderOneNameIsNotLost)
{
    int argc = 1;
    char arg0[] = "test_sip_restart_attack";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    seq.ResetStations();
    seq.dax = 0;
    seq.NewCentre();
    seq.Open(Dax);
    seq.next_no_gps = true;
    ASSERT_TRUE(seq.RunIpRaw(Dax, kOldRho, IpFull, -1));
    seq.Enter(Dax, {1}, false);
    seq.Open(Dax);
    seq.next_no_gps = true;
    ASSERT_TRUE(seq.RunIpRaw(Dax, kNewRho, IpFull, -1));
    seq.next_no_gps = false;

    seq.dax = 0;
    seq.NewCentre();
    seq.Open(Dax);
    SipRunPollOnce(seq.M(Dax));
    EXPECT_TRUE(FillsWithItsRun(seq, Dax, 0)) << "station 0's own single-station run, entered over it alone";
    seq.Enter(Dax, {1}, true);
    EXPECT_TRUE(FillsWithItsRun(seq, Dax, 1)) << "station 1's run, the last";
}

// The survey without GPS time under one name, then again with station 0 refusing the rerun that
// runs on; the centre restarted and the rerun resumed; there the operator presses start again and
// every station refuses it (the stations go on with the rerun). The record must still speak of the
// rerun: a second restart resumes it on stations 1 and 2 alone.
TEST(SipRestartAttack, AStartEveryStationRefusesAfterARestartKeepsTheRecordOfTheRerun)
{
    int argc = 1;
    char arg0[] = "test_sip_restart_attack";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    seq.ResetStations();
    seq.NewCentre();
    seq.Open(Array);
    seq.next_no_gps = true;
    ASSERT_TRUE(seq.RunIpRaw(Array, kOldRho, IpFull, -1));
    const std::vector<int> list = seq.List(Array);
    const int k0 = int(std::find(list.begin(), list.end(), 0) - list.begin());
    seq.next_no_gps = true;
    ASSERT_TRUE(seq.RunIpRaw(Array, kNewRho, IpRefuseOneRunsOn, k0, false));
    SipRunClose(seq.M(Array));
    const std::string before = ReadAll(start_record_path(seq.record_dir.dir(), false));

    seq.NewCentre();
    seq.Open(Array);
    seq.Claim(Array, true);
    SipRunResume(seq.M(Array));
    for (int i : {1, kShared})
        EXPECT_TRUE(FillsWithItsRun(seq, Array, i)) << "first restart: station " << i;
    seq.next_no_gps = true;
    seq.RunIpRaw(Array, kOldRho, IpRefuseAll, -1, false);
    seq.next_no_gps = false;
    SipRunClose(seq.M(Array));
    EXPECT_EQ(ReadAll(start_record_path(seq.record_dir.dir(), false)), before)
        << "a start that started nothing rewrote the record";

    seq.NewCentre();
    seq.Open(Array);
    seq.Claim(Array, true);
    SipRunResume(seq.M(Array));
    for (int i : {1, kShared})
        EXPECT_TRUE(FillsWithItsRun(seq, Array, i)) << "second restart: station " << i << " runs the rerun";
    EXPECT_EQ(ComputedOf(seq, Array, 0), 0) << "station 0's run-1 blocks computed into the rerun";
    for (int stacks : SavedStacksOf(seq, Array, 0))
        EXPECT_EQ(stacks, 0) << "the rerun's SRS holds station 0's run-1 blocks";
    std::string out;
    seq.Check(Array, &out);
    seq.Check(Dax, &out);
    EXPECT_EQ(out, "");
    SipRunStop(seq.M(Array), AcqRunOpts::Stop(20, 150));
}

// Every cut of a whole record, at any byte (a centre killed while a copy of the folder was made, a
// disk filled), is no evidence; the whole one is.
TEST(SipRestartAttack, EveryCutOfTheRecordIsNoEvidence)
{
    test_util::TempDir dir("vexa_sip_restart_attack_cut");
    AttribStartRecord rec;
    rec.file_name = "RERUN";
    rec.start_time = 26;
    rec.sent_ms = 1766000000123;
    rec.answered = true;
    rec.acked = {"SIP-2", "SIP-3"};
    ASSERT_TRUE(start_record_write(dir.dir(), rec));
    const std::string path = start_record_path(dir.dir(), false);
    const std::string whole = ReadAll(path);
    ASSERT_FALSE(whole.empty());
    for (size_t n = 0; n < whole.size(); ++n) {
        WriteAll(path, whole.substr(0, n));
        EXPECT_FALSE(start_record_read(dir.dir(), false).has_value()) << "cut to " << n << " bytes";
    }
    WriteAll(path, whole);
    const std::optional<AttribStartRecord> back = start_record_read(dir.dir(), false);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->acked, rec.acked);
}

}  // namespace
