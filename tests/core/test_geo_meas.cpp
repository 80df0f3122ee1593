// The measurement over stations: its station list and signal relays, the self-potential start time,
// the order of the result polls, the common-result text, the SIP and CSAMT layouts, and a start,
// poll and stop over three simulated stations that leaves a fourth, ticked one alone.
#include "core/meas/geo_meas.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <QSignalSpy>

#include "core/acq/cmd_tx_acq.h"
#include "core/acq/geo_acq_csamt.h"
#include "core/acq/geo_acq_sip.h"
#include "core/cmd_catalog.h"
#include "core/cmd_tx_get_info.h"
#include "core/cmds_sent.h"
#include "core/fake_addr_dev.h"
#include "core/geo_acq_test.h"
#include "core/global_jobs.h"
#include "core/meas/geo_meas_csamt.h"
#include "core/meas/meas_hold.h"
#include "core/meas/geo_meas_sip.h"
#include "core/meas/sip_run.h"
#include "core/station/board.h"
#include "core/station/dev.h"
#include "core/station/dev_mgr.h"
#include "foundation/byte_order.h"
#include "foundation/err.h"
#include "processing/result.h"
#include "sim/sim_acq.h"
#include "live_acq_station.h"
#include "sim_station.h"

namespace {

using core_test::FakeDev;
using core_test::GeoAcqTest;
using core_test::ch_record;
using test_util::eventually;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

// A station on the fake transport (nothing answers) with a test object on the 1 kHz board.
struct FakeSt {
    explicit FakeSt(const char *base)
        : st(base), dev(std::make_shared<CDev>(nullptr, st.name())), acq(std::make_shared<GeoAcqTest>(dev.get()))
    {
        acq->SetBoard(std::make_shared<CBoardAd1282>(), 2);
    }
    ~FakeSt()
    {
        acq->ClearDevCmds();
    }
    void set_gps_time(uint32_t t)
    {
        DevGpsInfo g{};
        byte_order::put_le32(g.bytes + 21, t);
        dev->m_info->SetGpsInfo(g);
    }
    // The status block's result masks (self-check, ac/dc, ground resistance).
    void set_masks(uint32_t self_check, uint32_t volt, uint32_t ground)
    {
        dev->m_info->UpdateStatus([&](DevStatus &s) {
            byte_order::put_le32(s.bytes + 27, self_check);
            byte_order::put_le32(s.bytes + 31, volt);
            byte_order::put_le32(s.bytes + 35, ground);
        });
    }
    std::vector<sim::Frame> sent(int code) const
    {
        std::vector<sim::Frame> out;
        for (const sim::RxFrame &f : st.frames()) {
            if (f.frame.code == code)
                out.push_back(f.frame);
        }
        return out;
    }
    FakeDev st;
    std::shared_ptr<CDev> dev;
    std::shared_ptr<GeoAcqTest> acq;
};

// What a self-potential press sends once the start time is prepared, without the fetch before it
// (nothing answers on the fake transport): the start to every active station, not awaited.
uint16_t PrepareAndSendSelfPotential(CGeoMeas &meas, uint8_t value)
{
    const uint16_t refused = meas.PrepareSelfPotential(value);
    if (refused != 0)
        return refused;
    for (const CGeoAcqPtr &acq : meas.GetActiveGeoAcqs()) {
        const uint16_t r = acq->StartSelfPotential(false);
        if (r != 0)
            return r;
    }
    return 0;
}

// A SIP measurement whose computation counts its calls and reports a change.
class CountingMeas : public CGeoMeasSip {
public:
    int calls = 0;
    bool DoCalResult(CGeoAcq *acq) override
    {
        (void)acq;
        ++calls;
        return true;
    }
};

TEST(GeoMeas, StationListAndSignalRelays)
{
    FakeSt a("lista"), b("listb");
    CountingMeas meas;
    EXPECT_EQ(meas.GetGeoAcq(0), nullptr);
    meas.AddGeoAcq(a.acq);
    meas.AddGeoAcq(b.acq);
    meas.AddGeoAcq(a.acq);
    ASSERT_EQ(meas.GetGeoAcqCnt(), 2);
    EXPECT_EQ(meas.GetGeoAcq(-1), nullptr);
    EXPECT_EQ(meas.GetGeoAcq(2), nullptr);
    EXPECT_EQ(meas.GetGeoAcq(1), b.acq);
    EXPECT_EQ(meas.IndexOf(b.acq.get()), 1);
    EXPECT_EQ(meas.FindGeoAcqIdx(b.st.name()), 1);
    EXPECT_EQ(meas.FindGeoAcq(a.st.name()), a.acq);
    EXPECT_EQ(meas.FindGeoAcqIdx("nobody"), -1);

    // Connected once: one computation and one relay per signal, also for the station added twice
    // (whose blocks are the measurement's: it started there).
    meas.TakeStation(*a.acq);
    QSignalSpy results(&meas, &CGeoMeas::resultUpdated);
    QSignalSpy comm(&meas, &CGeoMeas::commResUpdated);
    emit a.acq->spectUpdated(a.acq.get());
    emit a.acq->commResUpdated(a.acq.get());
    EXPECT_EQ(meas.calls, 1);
    EXPECT_EQ(results.count(), 1);
    ASSERT_EQ(comm.count(), 1);
    EXPECT_EQ(comm.at(0).at(0).value<CGeoAcq *>(), a.acq.get());

    // A private copy connects nothing; clearing disconnects.
    CountingMeas copy;
    copy.SetGeoAcqs({a.acq, b.acq});
    EXPECT_EQ(copy.GetGeoAcqCnt(), 2);
    meas.ClearGeoAcqs();
    EXPECT_EQ(meas.GetGeoAcqCnt(), 0);
    emit b.acq->spectUpdated(b.acq.get());
    EXPECT_EQ(meas.calls, 1);
    EXPECT_EQ(copy.calls, 0);
}

// While a save holds the results, the stations' blocks wait; its end computes each station that
// reported, one dropped meanwhile left out, and announces the change once for them all.
TEST(GeoMeas, AHoldsEndComputesTheWaitingStationsAndAnnouncesOnce)
{
    FakeSt a("holda"), b("holdb"), c("holdc");
    CountingMeas meas;
    for (FakeSt *f : {&a, &b, &c})
        meas.AddGeoAcq(f->acq);
    QSignalSpy results(&meas, &CGeoMeas::resultUpdated);
    {
        const CMeasResultHold hold(&meas);
        for (FakeSt *f : {&a, &b, &a, &c})
            emit f->acq->spectUpdated(f->acq.get());
        EXPECT_EQ(meas.calls, 0);
        meas.SetGeoAcqs({a.acq, b.acq});
    }
    EXPECT_EQ(meas.calls, 2);
    EXPECT_EQ(results.count(), 1);
}

TEST(GeoMeas, SelfPotentialStartTimeAfterTheLatestGpsTime)
{
    FakeSt s[3] = {FakeSt("spa"), FakeSt("spb"), FakeSt("spc")};
    const uint32_t gps[3] = {1000, 1500, 1200};
    CGeoMeasSip meas;
    for (int i = 0; i < 3; ++i) {
        s[i].set_gps_time(gps[i]);
        meas.AddGeoAcq(s[i].acq);
    }
    EXPECT_EQ(meas.GetMaxGpsTime(), 1500u);
    // The station with the latest time is not ticked: it still counts for the time and the count.
    s[1].dev->m_checked = 0;
    EXPECT_EQ(PrepareAndSendSelfPotential(meas, 1), 0);
    for (int i : {0, 2}) {
        EXPECT_EQ(s[i].acq->GetCommPrm().sp_start_time, 1511) << i;
        EXPECT_EQ(s[i].acq->GetCommPrm().sp_flag_g, 1) << i;
        ASSERT_TRUE(eventually([&] { return s[i].sent(CMD_CODE_ACQ_START_SELF_POTENTIAL).size() == 1; }));
        const std::vector<sim::Frame> frames = s[i].sent(CMD_CODE_ACQ_START_SELF_POTENTIAL);
        const sim::Tlv *t = frames[0].find(ACQ_SP_TAG_START_TIME);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->as_s32(), 1511);
    }
    EXPECT_EQ(s[1].acq->GetCommPrm().sp_start_time, 0);
    EXPECT_TRUE(s[1].sent(CMD_CODE_ACQ_START_SELF_POTENTIAL).empty());
    EXPECT_EQ(CGeoMeasSip().GetMaxGpsTime(), 0u);
}

// A station's GPS time is the one number the self-potential start time is made of: one that the
// instruments' signed seconds cannot follow with a start (past 2038, or so near the end of the
// 32 bits that the delay wraps) must not turn into a start time before it. Either the start is
// refused and nothing is sent, or every start sent lies after the GPS time.
TEST(GeoMeas, SelfPotentialStartTimeFromAGpsTimeThatDoesNotFit)
{
    for (const uint32_t gps : {0x90000000u, 0xFFFFFFF0u, uint32_t(INT32_MAX) - 5u}) {
        SCOPED_TRACE(gps);
        FakeSt s("spfar");
        s.set_gps_time(gps);
        CGeoMeasSip meas;
        meas.AddGeoAcq(s.acq);
        const uint16_t r = PrepareAndSendSelfPotential(meas, 1);
        if (r != 0) {
            EXPECT_TRUE(s.sent(CMD_CODE_ACQ_START_SELF_POTENTIAL).empty());
            continue;
        }
        ASSERT_TRUE(eventually([&] { return s.sent(CMD_CODE_ACQ_START_SELF_POTENTIAL).size() == 1; }));
        const std::vector<sim::Frame> frames = s.sent(CMD_CODE_ACQ_START_SELF_POTENTIAL);
        const sim::Tlv *t = frames[0].find(ACQ_SP_TAG_START_TIME);
        ASSERT_NE(t, nullptr);
        EXPECT_GT(int64_t(t->as_s32()), int64_t(gps)) << "the station's GPS time " << gps << ", the start sent "
                                                      << t->as_s32();
    }
}

// The results poll asks the current-measuring station first. Three other stations hold every slot
// of the in-flight window with requests nobody answers, so the poll's requests queue up; each
// slot freed lets exactly the next one out, which shows their order.
TEST(GeoMeas, PollResultsAsksTheCurrentStationFirst)
{
    FakeSt s[4] = {FakeSt("polla"), FakeSt("pollb"), FakeSt("pollc"), FakeSt("polld")};
    CGeoMeasSip meas;
    for (FakeSt &f : s) {
        meas.AddGeoAcq(f.acq);
        f.set_masks(0, 0x1, 0);
    }
    SipPrmMeas *prm = meas.GetParamMeasSip();
    prm->curr_by_station = 1;
    std::snprintf(prm->curr_station, sizeof prm->curr_station, "%s", s[2].st.name().c_str());
    ASSERT_EQ(meas.GetGeoAcqCurr(), s[2].acq);
    meas.SetRetPollAll(true);

    FakeDev fill[3] = {FakeDev("filla"), FakeDev("fillb"), FakeDev("fillc")};
    for (FakeDev &f : fill) {
        auto cmd = std::make_shared<CCmdTx>(QString::fromStdString(f.name()), f.dev, core_test::kCodeSilent,
                                            QStringLiteral("silent"));
        g_job_get_info->AddCmd(cmd, true);
        ASSERT_TRUE(eventually([&] { return f.frames().size() == 1; }));
    }

    EXPECT_EQ(meas.PollResults(false), 0);
    auto asked = [&] {
        std::vector<int> who;
        for (int i = 0; i < 4; ++i) {
            if (!s[i].sent(CMD_CODE_ACQ_GET_RET).empty())
                who.push_back(i);
        }
        return who;
    };
    // All held back until a slot frees.
    EXPECT_FALSE(eventually([&] { return !asked().empty(); }, std::chrono::milliseconds(100)));
    const std::vector<int> expect[3] = {{2}, {0, 2}, {0, 1, 2}};
    for (int k = 0; k < 3; ++k) {
        fill[k].inject(FakeDev::reply_to(fill[k].frames()[0].frame, {}));
        ASSERT_TRUE(eventually([&] { return asked() == expect[k]; })) << k;
    }
    // No fourth slot: the last station still waits.
    EXPECT_FALSE(eventually([&] { return asked().size() > 3; }, std::chrono::milliseconds(100)));
}

TEST(GeoMeas, CommonResultText)
{
    FakeSt a("txt");
    const std::string n = "st";
    a.acq->SetChRecord(0, ch_record(n, 0, 1, 4, 10.0f, 20.0f));
    a.acq->SetChRecord(1, ch_record(n, 1, 2, 9, 0.0f, 0.0f));  // not electric: no row
    a.acq->SetChRecord(3, ch_record(n, 3, 1, 5, 20.0f, 30.5f));
    a.acq->Lock();
    uint32_t *w = a.acq->GetCommRes()->words;
    w[ACQ_RES_GROUND_MASK] = 0x8;
    w[ACQ_RES_GROUND + 3] = byte_order::float_bits(500.0f);
    w[ACQ_RES_GROUND + 0] = byte_order::float_bits(7000.0f);  // its bit is clear: "*"
    w[ACQ_RES_VOLT_MASK] = 0x1;
    w[ACQ_RES_AC + 0] = byte_order::float_bits(0.0125f);
    w[ACQ_RES_DC + 0] = byte_order::float_bits(-0.003f);
    w[ACQ_RES_AC + 3] = byte_order::float_bits(1.0f);
    a.acq->Unlock();
    CGeoMeasSip meas;
    meas.AddGeoAcq(a.acq);
    core_test::own_comm_res(meas, *a.acq);

    test_util::TempDir dir("vexa_comm_res");
    const std::string path = dir.path("sp101.txt");
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    meas.SaveCommResFile(f);
    std::fclose(f);
    const std::string golden = "site_no   MN/2(m)       station_ch    groud_r(KΩ)  ac(mV)        dc(mV)        \n"
                               "5         15.000        st_0          *             12.50         -3.00         \n"
                               "6         25.250        st_3          0.50          *             *             \n";
    EXPECT_EQ(test_util::TempDir::read(path), golden);
}

TEST(GeoMeas, SipLayoutOverTheElectricChannels)
{
    FakeSt a("sipa"), b("sipb");
    a.acq->SetChRecord(0, ch_record("a", 0, 1, 0, 0, 0));
    a.acq->SetChRecord(2, ch_record("a", 2, 1, 2, 5.0f, 0));
    a.acq->SetChRecord(3, ch_record("a", 3, 3, 0, 0, 0));
    b.acq->SetChRecord(5, ch_record("b", 5, 1, 7, 0, 0));
    CGeoMeasSip meas;
    meas.AddGeoAcq(a.acq);
    meas.AddGeoAcq(b.acq);
    meas.SetSingleFreq(1);  // the per-harmonic result for every waveform
    SipPrmMeas *p = meas.GetParamMeasSip();
    p->base_freq = 1.0f;
    p->harm_num = 3;
    p->mn = 20.0f;
    p->first_pole = 100.0f;
    const struct {
        int waveform;
        float f[3];
    } rows[] = {{SIP_WAVE_SQUARE, {1, 3, 5}}, {SIP_WAVE_SPREAD_SPECTRUM, {1, 2, 3}}, {SIP_WAVE_PSEUDO_RANDOM, {1, 2, 4}},
                {7, {0, 0, 0}}};
    for (const auto &r : rows) {
        p->waveform = r.waveform;
        meas.InitResult();
        CResult *res = meas.GetResult();
        ASSERT_EQ(res->GetChNum(), 3);
        ASSERT_EQ(res->GetHarmNum(), 3);
        for (int h = 0; h < 3; ++h)
            EXPECT_FLOAT_EQ(res->GetFreq(0, h), r.f[h]) << r.waveform << " " << h;
    }
    const ResChInfo c1 = meas.GetResult()->GetChInfo(1);
    EXPECT_EQ(c1.name, a.st.name());
    EXPECT_EQ(c1.idx_dev, 0);
    EXPECT_EQ(c1.idx_dev_ch, 2);
    EXPECT_EQ(c1.site_no, 2);
    EXPECT_FLOAT_EQ(c1.mn, 20.0f);
    EXPECT_FLOAT_EQ(c1.m_pos, 5.0f);
    EXPECT_EQ(meas.GetResult()->GetChInfo(2).idx_dev, 1);
    EXPECT_EQ(meas.GetResult()->GetChInfo(2).idx_dev_ch, 5);
    EXPECT_EQ(meas.GetResChCnt(), 3);
    EXPECT_FLOAT_EQ(meas.GetPolePos(2), 140.0f);
    EXPECT_EQ(meas.GetProgressText(0), QStringLiteral("已计算0次"));

    // Recomputing lays the result out again, computes the stations and announces it once.
    QSignalSpy spy(&meas, &CGeoMeas::resultUpdated);
    p->harm_num = 2;
    meas.RecalAllResults();
    EXPECT_EQ(meas.GetResult()->GetHarmNum(), 2);
    EXPECT_EQ(spy.count(), 1);
}

TEST(GeoMeas, LoadParamFromStationZero)
{
    CGeoMeasSip sip;
    CGeoMeasCsamt csamt;
    const int harm_default = sip.GetParamMeasSip()->harm_num;
    sip.LoadParamFromGeoAcq();  // no station: nothing changes
    EXPECT_STREQ(sip.GetParamMeasSip()->file_name, "test");

    FakeSt other("ldx");
    FakeSt st("ld");
    auto sip_acq = std::make_shared<CGeoAcqSip>(st.dev.get());
    auto csamt_acq = std::make_shared<CGeoAcqCsamt>(st.dev.get());
    SipPrmMeas sp;
    SipPubInitPrmMeas(&sp);
    sp.harm_num = 4;
    std::snprintf(sp.file_name, sizeof sp.file_name, "line9");
    sip_acq->SetParamMeas(&sp);
    CsamtPrmMeas cp{};
    CsamtPubInitPrmMeas(&cp);
    cp.harm_num = 2;
    cp.freq_table.freq_num = 2;
    cp.freq_table.items[0].frequency = 8.0f;
    cp.freq_table.items[1].frequency = 64.0f;
    csamt_acq->SetParamMeas(&cp);

    // Station 0 of another method leaves the block alone.
    sip.AddGeoAcq(other.acq);
    sip.AddGeoAcq(sip_acq);
    sip.LoadParamFromGeoAcq();
    EXPECT_EQ(sip.GetParamMeasSip()->harm_num, harm_default);
    sip.ClearGeoAcqs();
    sip.AddGeoAcq(sip_acq);
    sip.SetSingleFreq(1);
    sip.LoadParamFromGeoAcq();
    EXPECT_EQ(sip.GetParamMeasSip()->harm_num, 4);
    EXPECT_STREQ(sip.GetParamMeasSip()->file_name, "line9");
    EXPECT_EQ(sip.GetResult()->GetHarmNum(), 4);

    csamt.AddGeoAcq(csamt_acq);
    csamt.LoadParamFromGeoAcq();
    EXPECT_EQ(csamt.GetParamMeasApplied()->freq_table.freq_num, 2);
    EXPECT_EQ(csamt.GetParamMeasEdit()->harm_num, 2);
    EXPECT_EQ(csamt.GetResult()->GetFreqNum(), 2);
    EXPECT_FLOAT_EQ(csamt.GetResult()->GetFreq(1, 1), 64.0f * 3);  // square wave: order 3
    // Starting applies the edited block.
    csamt.GetParamMeasEdit()->harm_num = 1;
    csamt.ApplyParamMeas();
    EXPECT_EQ(csamt.GetParamMeasApplied()->harm_num, 1);
    EXPECT_EQ(csamt.GetProgressText(0), QStringLiteral("0/2"));
}

// ---- End to end: discovered simulated stations, the global jobs ----

using core_test::live_ports;
using Live = core_test::LiveAcqStation;

// A measurement that lets go of its stations while their requests are in flight; their replies
// come later.
TEST(GeoMeasLive, ClearedStationsLeaveNothingInFlight)
{
    test_util::WorkDir work("vexa_meas_clear");
    for (core_test::InFlight what : {core_test::InFlight::RawStream, core_test::InFlight::GetParam}) {
        SCOPED_TRACE(core_test::to_string(what));
        Live a(what == core_test::InFlight::RawStream ? "clrraw" : "clrprm");
        ASSERT_TRUE(a.found());
        CGeoMeasSip meas;
        meas.AddGeoAcq(a.acq);
        const std::weak_ptr<CGeoAcq> old = a.acq;
        core_test::start_held(a, *a.acq, what);

        a.acq.reset();
        meas.ClearGeoAcqs();
        EXPECT_EQ(meas.GetGeoAcqCnt(), 0);
        core_test::expect_dropped_cleanly(a, old);
    }
}

// A call waits for its own requests only: a raw stream of a station outside the measurement, whose
// request is queued again for as long as it runs, does not hold up the measurement's stop.
TEST(GeoMeasLive, StopWaitsForItsOwnRequestsOnly)
{
    test_util::WorkDir work("vexa_meas_own");
    Live streaming("ownraw"), measured("ownstop");
    ASSERT_TRUE(streaming.found());
    ASSERT_TRUE(measured.found());
    streaming.acq_sim.set_raw(sim::RawScript{});
    ASSERT_EQ(streaming.acq->StartMonitorRaw(true), 0);
    ASSERT_TRUE(eventually([&] { return streaming.received(CMD_CODE_ACQ_GET_RAW) >= 2; }));
    CGeoMeasSip meas;
    meas.AddGeoAcq(measured.acq);
    auto stop = std::async(std::launch::async, [&] { return SipRunStop(meas).code; });
    EXPECT_EQ(stop.wait_for(test_util::kWait), std::future_status::ready);
    streaming.acq->StopMonitorRaw();
    EXPECT_EQ(stop.get(), 0);
    EXPECT_EQ(measured.received(CMD_CODE_TASK_STOP), 1u);
    meas.ClearGeoAcqs();
}

// What a call returns is its own: a refusal of an earlier, unrelated request is not, and a start
// that sent nothing fails at once without polling.
TEST(GeoMeasLive, OutcomesAreThoseOfTheCallsOwnRequests)
{
    Live refused("ownref"), st("owngr");
    ASSERT_TRUE(refused.found());
    ASSERT_TRUE(st.found());
    refused.st.inst.set_hook([](const sim::Request &req, sim::Reply &reply) {
        if (req.frame.code != CMD_CODE_SIP_GET_PARAM)
            return false;
        reply.set_result(ERR_PARAM_ERROR);
        return true;
    });
    EXPECT_EQ(refused.acq->GetParam(true), ERR_PARAM_ERROR);
    refused.st.inst.set_hook(nullptr);

    CGeoMeasSip empty;
    EXPECT_EQ(SipRunStart(empty, SipStartKind::Sip).code, 0);
    EXPECT_EQ(SipRunStop(empty).code, 0);
    EXPECT_EQ(empty.PollResults(true), 0);
    EXPECT_EQ(empty.GetParamAll(true), 0);

    // No channel selection: nothing to send, so nothing to poll.
    CGeoMeasSip meas;
    meas.AddGeoAcq(st.acq);
    EXPECT_EQ(SipRunStart(meas, SipStartKind::GroundRes).code, ERR_PARAM_ERROR);
    EXPECT_EQ(st.received(CMD_CODE_ACQ_START_GROUND_RES), 0u);
    EXPECT_EQ(st.received(CMD_CODE_GET_INFO), 0u);
    meas.ClearGeoAcqs();
}

TEST(GeoMeasLive, StartPollAndStopLeaveOtherTickedStationsAlone)
{
    Live s[3] = {Live("mesa"), Live("mesb"), Live("mesc")};
    core_test::DiscoveredStation outside("mesout", live_ports());
    for (Live &l : s)
        ASSERT_TRUE(l.found());
    ASSERT_NE(outside.wait_found(), nullptr);
    // Ticked and idle in the station manager's list, but not in the measurement.
    const CDevPtr out_dev = CDevMgr::Instance()->AddDev(QString::fromStdString(outside.name));
    ASSERT_NE(out_dev, nullptr);
    std::vector<CDevPtr> checked;
    CDevMgr::Instance()->GetCheckedDevs(checked);
    ASSERT_NE(std::find(checked.begin(), checked.end(), out_dev), checked.end());

    CGeoMeasSip meas;
    for (Live &l : s) {
        meas.AddGeoAcq(l.acq);
        sim::SpectScript sp;
        sp.harm_num = 2;
        sp.blocks = 2;
        l.acq_sim.set_spect(sp);
        sim::CommResScript res;
        res.volt_mask = 0x3;
        res.ac = {0.5f, 0.25f};
        res.dc = {-0.5f, 0.125f};
        l.acq_sim.set_comm_res(res);
    }
    meas.GetParamMeasSip()->harm_num = 2;

    EXPECT_EQ(SipRunStart(meas, SipStartKind::Sip).code, 0);
    for (Live &l : s) {
        EXPECT_EQ(l.received(CMD_CODE_SIP_START), 1u);
        EXPECT_EQ(l.acq_sim.status().job_state, sim::kJobRunning);
        EXPECT_FALSE(l.dev->IsTaskIdle()) << "the until-busy poll brought the running state";
        EXPECT_TRUE(l.acq->GetSpectArray().DoIsSameSize(6, 1, 2)) << "the block went to every station";
    }
    EXPECT_TRUE(meas.HasBusyDev());

    // Spectra and common results, once the stations' reports name them.
    for (Live &l : s)
        l.get_info();
    meas.SetSpectPollAll(true);
    meas.SetRetPollAll(true);
    EXPECT_EQ(meas.PollResults(true), 0);
    for (Live &l : s) {
        EXPECT_EQ(l.received(CMD_CODE_ACQ_GET_RET), 1u);
        EXPECT_GE(l.received(CMD_CODE_ACQ_GET_SPECT), 1u);
        l.acq->Lock();
        const AcqCommRes res = *l.acq->GetCommRes();
        l.acq->Unlock();
        EXPECT_EQ(res.words[ACQ_RES_VOLT_MASK], 0x3u);
        EXPECT_FLOAT_EQ(res.Float(ACQ_RES_DC + 1), 0.125f);
        CSpectArray &spect = l.acq->GetSpectArray();
        const int len = spect.DoGetBlockMaskLen();
        std::vector<uint8_t> lack(size_t(len), 0);
        EXPECT_EQ(spect.DoGetMaskOf(false, lack.data(), len, -1), 0) << "every block held full";
    }
    // Nothing new: nothing asked.
    EXPECT_EQ(meas.PollResults(true), 0);
    for (Live &l : s)
        EXPECT_EQ(l.received(CMD_CODE_ACQ_GET_RET), 1u);

    EXPECT_EQ(SipRunStop(meas).code, 0);
    for (Live &l : s) {
        EXPECT_EQ(l.received(CMD_CODE_TASK_STOP), 1u);
        EXPECT_TRUE(l.dev->IsTaskIdle()) << "the until-idle poll brought the idle state";
    }
    EXPECT_FALSE(meas.HasBusyDev());
    size_t polls = 0;
    for (const sim::Request &r : outside.inst.snapshot().requests)
        polls += r.frame.code == CMD_CODE_GET_INFO;
    EXPECT_EQ(polls, 0u);
    CDevMgr::Instance()->RemoveAllDevs();
}

}  // namespace

namespace {

// The short polls of the dialogs that start one station: 50 ms apart, at most 80 of them. A station
// that turns busy late ends them as soon as a poll sees it; one that never does ends them at their
// count.
TEST(GeoMeasLive, ShortPollsFollowALateStart)
{
    Live late("polllate"), never("pollnever");
    ASSERT_TRUE(late.found());
    ASSERT_TRUE(never.found());

    auto poll = std::async(std::launch::async, [&] { return PollDevsUntilIdle(0, {late.dev}, 50, 80); });
    // Ten polls at 50 ms: a poll at the default period would not have come back yet.
    ASSERT_TRUE(eventually([&] { return late.received(CMD_CODE_GET_INFO) >= 10; }));
    sim::StatusBlock busy = late.acq_sim.status();
    busy.job_state = sim::kJobRunning;
    late.acq_sim.set_status(busy);
    EXPECT_EQ(poll.get(), 0);
    EXPECT_LT(late.received(CMD_CODE_GET_INFO), 80u);
    EXPECT_FALSE(late.dev->IsTaskIdle());

    // It answered every poll but stayed idle: named, with the outcome of a state never reached.
    // Every one of the 80 polls asked for goes out, however loaded the machine (a firing that finds
    // the previous poll still running waits for it), and the 80th never before 79 periods.
    std::vector<CDevPtr> failed;
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(PollDevsUntilIdle(0, {never.dev}, 50, 80, &failed), ERR_STATE_NOT_OK);
    EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(79 * 50))
        << "the polls ended before their count";
    EXPECT_EQ(never.received(CMD_CODE_GET_INFO), 80u);
    EXPECT_EQ(failed, std::vector<CDevPtr>({never.dev})) << "a station that never turned is named";
    EXPECT_TRUE(never.dev->IsTaskIdle());
}

}  // namespace
