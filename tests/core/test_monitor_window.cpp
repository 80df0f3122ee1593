// The reading side of the live raw monitor: the window it places as keys arrive (indexes passing
// 2^31 and wrapping at 2^32 fed to it directly), its statistics, and its reads of an acquisition
// object's spool, also while "Cmd_Recv" writes it.
#include "core/acq/monitor_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "core/acq/geo_acq_sip.h"
#include "core/fake_addr_dev.h"
#include "core/geo_acq_test.h"
#include "core/station/board.h"
#include "core/station/dev.h"
#include "processing/pub_define.h"
#include "sim/sim_acq.h"
#include "live_acq_station.h"
#include "raw_feed.h"

namespace {

constexpr int kCh = 6;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

// One refresh of a scenario: the raw start, the reads of channel 0 (first index, count), and the
// window and first new key expected after it.
struct Step {
    uint32_t raw_start;
    std::vector<std::pair<uint32_t, int>> reads;
    int64_t win_start;
    int64_t first_key;
};

TEST(MonitorWindow, WindowOfOneShowLengthFollowsTheNewestKey)
{
    constexpr int kLen = 16;
    const int64_t k2_31 = int64_t(1) << 31;
    const int64_t k2_32 = int64_t(1) << 32;
    struct Scenario {
        const char *what;
        std::vector<Step> steps;
    } scenarios[] = {
        {"a fresh stream sits at the raw start, then scrolls",
         {{1000, {{1000, 1}}, 1000, 1000},
          {1000, {{1001, 15}}, 1000, 1001},
          {1000, {{1016, 1}}, 1001, 1016},
          {1000, {}, 1001, -1}}},
        {"indexes passing 2^31",
         {{0x7FFFFFF8u, {{0x7FFFFFF8u, 8}}, k2_31 - 8, k2_31 - 8},
          {0x7FFFFFF8u, {{0x80000000u, 8}}, k2_31 - 8, k2_31},
          {0x7FFFFFF8u, {{0x80000008u, 8}}, k2_31, k2_31 + 8}}},
        {"indexes wrapping at 2^32",
         {{0xFFFFFFF8u, {{0xFFFFFFF8u, 8}}, k2_32 - 8, k2_32 - 8},
          {0xFFFFFFF8u, {{0u, 8}}, k2_32 - 8, k2_32},
          {0xFFFFFFF8u, {{8u, 8}}, k2_32, k2_32 + 8}}},
        {"a raw start left 2^31 behind the data stays behind",
         {{10, {{10, 1}}, 10, 10},
          {10, {{10 + 0x7FFFFFF0u, 16}}, k2_31 - 16 + 10 + 16 - kLen, k2_31 - 16 + 10},
          {10, {{10 + 0x80000010u, 16}}, 10 + k2_31 + 32 - kLen, 10 + k2_31 + 16}}},
        {"a station restarting lower down",
         {{5000, {{5000, 32}}, 5016, 5000},
          {4000, {{4000, 4}}, 4000, 4000},
          {4000, {{4004, 20}}, 4008, 4004}}},
    };
    std::vector<float> volts(64, 0.001f);
    for (const Scenario &sc : scenarios) {
        SCOPED_TRACE(sc.what);
        CMonitorWindow w;
        w.SetShowLen(kLen);
        w.AddChannel(0);
        w.AddChannel(3);
        int64_t win_start = 0;
        for (size_t i = 0; i < sc.steps.size(); ++i) {
            const Step &st = sc.steps[i];
            SCOPED_TRACE(i);
            w.Begin(st.raw_start);
            for (const auto &rd : st.reads)
                w.Take(0, rd.first, volts.data(), rd.second);
            EXPECT_EQ(w.End(), !st.reads.empty());
            EXPECT_EQ(w.GetWindowStart(), st.win_start);
            EXPECT_EQ(w.GetWindowEnd(), st.win_start + kLen);
            EXPECT_EQ(w.GetCurveStart(), st.win_start - 2 * kLen);
            const std::vector<MonitorPoint> &fresh = w.GetNew(0);
            if (st.reads.empty()) {
                EXPECT_TRUE(fresh.empty());
                EXPECT_EQ(w.GetWindowStart(), win_start) << "nothing new: the window stays";
                continue;
            }
            ASSERT_FALSE(fresh.empty());
            EXPECT_EQ(fresh.front().key, st.first_key);
            for (size_t k = 1; k < fresh.size(); ++k)
                ASSERT_EQ(fresh[k].key, fresh[k - 1].key + 1) << k;
            EXPECT_TRUE(w.GetNew(3).empty());
            win_start = w.GetWindowStart();
        }
    }
}

TEST(MonitorWindow, PopulationStatisticsOfTheNewestShowLength)
{
    CMonitorWindow w;
    w.SetShowLen(4);
    for (int ch : {5, 0, 2})
        w.AddChannel(ch);
    EXPECT_EQ(w.GetChannels(), (std::vector<int>{0, 2, 5}));
    const float six[] = {0.001f, 0.002f, 0.003f, 0.004f, 0.005f, 0.006f};
    const float one[] = {2.98e-7f};
    w.Begin(0);
    w.Take(0, 0, six, 6);
    w.Take(2, 0, one, 1);
    ASSERT_TRUE(w.End());

    // The oldest two are dropped: 3, 4, 5, 6 mV.
    EXPECT_EQ(w.GetKept(0).size(), 4u);
    const MonitorStats s0 = w.GetStats(0);
    EXPECT_NEAR(s0.min_mv, 3.0, 1e-4);
    EXPECT_NEAR(s0.max_mv, 6.0, 1e-4);
    EXPECT_NEAR(s0.std_mv, std::sqrt(1.25), 1e-4);
    const MonitorStats s2 = w.GetStats(2);
    EXPECT_DOUBLE_EQ(s2.min_mv, double(2.98e-7f) * 1000.0);
    EXPECT_DOUBLE_EQ(s2.max_mv, s2.min_mv);
    EXPECT_EQ(s2.std_mv, 0.0);
    const MonitorStats s5 = w.GetStats(5);
    EXPECT_EQ(s5.min_mv, 0.0);
    EXPECT_EQ(s5.max_mv, 0.0);
    EXPECT_EQ(s5.std_mv, 0.0);

    // A show length of 0 or below is the default; a reset forgets values and window.
    for (int len : {0, -3}) {
        w.SetShowLen(len);
        EXPECT_EQ(w.GetShowLen(), MONITOR_SHOW_LEN_DEFAULT) << len;
    }
    w.Reset();
    EXPECT_TRUE(w.GetKept(0).empty());
    EXPECT_EQ(w.GetStats(0).max_mv, 0.0);
    EXPECT_EQ(w.GetWindowEnd(), 0);
}

// ---- Reads of an acquisition object's spool ----

// A station on the fake transport with a test object on the 1 kHz board (six channels), its raw
// stream started as the monitor starts it, in a working folder of its own.
struct Rig {
    explicit Rig(const char *base)
        : work("vexa_mon"), st(base), dev(std::make_shared<CDev>(nullptr, st.name())),
          acq(std::make_shared<core_test::GeoAcqTest>(dev.get()))
    {
        acq->SetBoard(std::make_shared<CBoardAd1282>(), 2);
        acq->SetRawStart(0xFFFFFFFFu);
        acq->StartMonitorRaw(true);
        w.SetGeoAcq(acq);
        for (int ch = 0; ch < kCh; ++ch)
            w.AddChannel(ch);
    }
    ~Rig()
    {
        acq->StopMonitorRaw();
    }
    test_util::WorkDir work;
    core_test::FakeDev st;
    std::shared_ptr<CDev> dev;
    std::shared_ptr<core_test::GeoAcqTest> acq;
    CMonitorWindow w;
};

// Every point is the simulator's count of its key in millivolts, keys one apart.
void ExpectSimPoints(const std::vector<MonitorPoint> &pts, int ch)
{
    for (size_t i = 0; i < pts.size(); ++i) {
        if (i > 0) {
            ASSERT_EQ(pts[i].key, pts[i - 1].key + 1) << ch << " " << i;
        }
        ASSERT_EQ(pts[i].mv, double(PubAdcToVolt(sim::raw_sample(uint32_t(pts[i].key), ch))) * 1000.0) << ch << " " << i;
    }
}

TEST(MonitorWindowAcq, EveryChannelReadFromItsPosition)
{
    Rig rig("monread");
    EXPECT_FALSE(rig.w.Refresh(32)) << "the stream has not found the station's current sample yet";
    ASSERT_EQ(core_test::raw_restart(*rig.acq, 200), 0);
    ASSERT_EQ(core_test::raw_append(*rig.acq, core_test::sim_records(200, 40)), 0);
    for (int take : {32, 8}) {
        ASSERT_TRUE(rig.w.Refresh(32));
        for (int ch = 0; ch < kCh; ++ch) {
            const std::vector<MonitorPoint> &pts = rig.w.GetNew(ch);
            ASSERT_EQ(int(pts.size()), take) << ch;
            EXPECT_EQ(pts.front().key, take == 32 ? 200 : 232);
            ExpectSimPoints(pts, ch);
        }
        EXPECT_EQ(rig.w.GetWindowStart(), 200);
        EXPECT_EQ(rig.w.GetWindowEnd(), 200 + MONITOR_SHOW_LEN_DEFAULT);
    }
    EXPECT_FALSE(rig.w.Refresh(32));
    EXPECT_FALSE(rig.w.Refresh(0));
    EXPECT_EQ(rig.w.GetKept(4).size(), 40u);

    // A stopped stream closes the spool: nothing more to read, the window stays.
    rig.acq->StopMonitorRaw();
    EXPECT_FALSE(rig.w.Refresh(32));
    EXPECT_EQ(rig.w.GetWindowStart(), 200);
}

TEST(MonitorWindowAcq, NothingReadWithoutAnObjectOrItsBoard)
{
    CMonitorWindow w;
    w.AddChannel(0);
    EXPECT_FALSE(w.Refresh(32));
    // A station may offer a method for which it has no board: its object has none.
    w.SetGeoAcq(std::make_shared<CGeoAcqSip>(nullptr));
    EXPECT_FALSE(w.Refresh(32));
}

TEST(MonitorWindowAcq, ReadsWhileTheSpoolIsWritten)
{
    Rig rig("monrace");
    constexpr uint32_t kStart = 1000;
    constexpr uint32_t kRecords = 1500;
    ASSERT_EQ(core_test::raw_restart(*rig.acq, kStart), 0);
    // "Cmd_Recv"'s side: replies of a few records at a time.
    std::thread writer([&] {
        for (uint32_t k = kStart; k < kStart + kRecords; k += 5)
            ASSERT_EQ(core_test::raw_append(*rig.acq, core_test::sim_records(k, 5)), 0);
    });
    std::vector<size_t> taken(kCh, 0);
    const bool all = test_util::eventually([&] {
        if (rig.w.Refresh(32)) {
            for (int ch = 0; ch < kCh; ++ch) {
                const std::vector<MonitorPoint> &pts = rig.w.GetNew(ch);
                if (pts.empty())
                    continue;
                EXPECT_EQ(pts.front().key, int64_t(kStart + taken[size_t(ch)])) << ch;
                ExpectSimPoints(pts, ch);
                taken[size_t(ch)] += pts.size();
            }
        }
        for (size_t n : taken)
            if (n < kRecords)
                return false;
        return true;
    });
    writer.join();
    EXPECT_TRUE(all);
    EXPECT_EQ(rig.w.GetWindowEnd(), int64_t(kStart + kRecords));
}

}  // namespace
