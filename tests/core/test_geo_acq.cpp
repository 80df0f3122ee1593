// The acquisition object as a station holds it: the board it is given, the sample rates of its DSP
// type, the test record made for that board and the self-check attenuation choices.
#include "core/acq/geo_acq_sip.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <future>
#include <memory>
#include <vector>

#include "core/cmd_catalog.h"
#include "core/cmds_sent.h"
#include "core/fake_addr_dev.h"
#include "core/geo_acq_test.h"
#include "core/global_jobs.h"
#include "core/cmd_tx_get_info.h"
#include "core/station/board.h"
#include "core/station/dev.h"
#include "foundation/byte_order.h"
#include "foundation/err.h"
#include "platform/plat_clock.h"
#include "sim/sim_acq.h"
#include "live_acq_station.h"
#include "wall_clock.h"
#include "sim_station.h"

namespace {

using core_test::WallClock;

// An acquisition object may exist before its board is known. Each getter must then give a harmless
// answer: no rates, no test record and a self-check without attenuation choices.
TEST(GeoAcq, WithoutABoard)
{
    core_test::GeoAcqTest acq(nullptr);
    EXPECT_EQ(acq.GetBoard(), nullptr);
    EXPECT_EQ(acq.GetDspType(), GEO_ACQ_DSP_TYPE_NONE);
    // Refused, not a stop of the program.
    EXPECT_TRUE(acq.GetSampleRates().empty());
    // The records are handed out as pointers into the object, so they are read between Lock and
    // Unlock.
    acq.Lock();
    acq.InitTestPrm();
    EXPECT_EQ(acq.GetTestPrm(), nullptr);
    EXPECT_EQ(acq.GetSelfCheckPrm()->att_num, 0);
    EXPECT_EQ(acq.GetSelfCheckPrm()->input_mode, SELF_CHECK_NONE);
    acq.Unlock();
}

// The same DSP type number gives other rates on the other board: type 1 starts at 15 on the 10 kHz
// board and at 1 on the 1 kHz board, where 4800 / 3200 = 1.5 loses its fraction.
TEST(GeoAcq, SampleRatesOfTheBoardAndDspType)
{
    struct Row {
        bool k10;  // the 10 kHz board, else the 1 kHz one
        int dsp;
        std::vector<uint32_t> rates;
    } rows[] = {
        {true, 1, {15, 150, 2400}},
        {true, 0, {150, 2400, 24000}},
        {false, 2, {15, 150, 2400}},
        {false, 1, {1, 15, 240}},  // integer division: 4800 / 3200
    };
    for (const Row &r : rows) {
        CGeoAcqSip acq(nullptr);
        std::shared_ptr<CBoard> board;
        if (r.k10)
            board = std::make_shared<CBoardAk5576>();
        else
            board = std::make_shared<CBoardAd1282>();
        acq.SetBoard(board, r.dsp);
        EXPECT_EQ(acq.GetSampleRates(), r.rates) << r.k10 << " " << r.dsp;
        EXPECT_EQ(acq.GetBoard(), board);
        EXPECT_EQ(acq.GetDspType(), r.dsp);
    }
}

// Giving the object a board is enough to get a filled test record; InitTestPrm is not called here.
TEST(GeoAcq, TestRecordMadeForTheBoard)
{
    const int64_t now = 1700000000;
    // A fixed clock makes the times exact: the start is 1700000000 - 28800 = 1699971200 and the
    // end, 86400 s later, is 1700057600.
    WallClock clock(now);
    auto board = std::make_shared<CBoardAk5576>();
    // This value comes back as the second self-check choice below, after the 1.
    uint8_t att = 8;
    board->SetIniAtt(&att);
    CGeoAcqSip acq(nullptr);
    acq.SetBoard(board, 1);

    acq.Lock();
    const AcqChPrm *prm = acq.GetTestPrm();
    ASSERT_NE(prm, nullptr);
    EXPECT_EQ(prm->ch_num, 6);
    EXPECT_EQ(prm->stage_num, 2);
    EXPECT_EQ(prm->base_rate, 48000u);
    // The lowest of the three rates that this board has with DSP type 1.
    EXPECT_EQ(prm->sample_rate, 15u);
    EXPECT_EQ(prm->dsp_notch, 0);
    EXPECT_EQ(prm->timed, 0);
    EXPECT_EQ(prm->start_time, now - 28800);
    EXPECT_EQ(prm->end_time, prm->start_time + 86400);
    EXPECT_EQ(prm->save, 0);
    EXPECT_STREQ(prm->file_name, "test");
    EXPECT_EQ(prm->cal_freq, 0.0f);
    EXPECT_EQ(prm->extra_present, 0);
    const SelfCheckPrm *sc = acq.GetSelfCheckPrm();
    ASSERT_EQ(sc->att_num, 2);
    EXPECT_EQ(sc->att_list[0], 1);
    EXPECT_EQ(sc->att_list[1], 8);
    acq.Unlock();
}

} // namespace

// ---- Senders, polling tests and the commands they queue on "geo acq" ----

namespace {

using core_test::FakeDev;
using core_test::GeoAcqTest;
using test_util::eventually;
using test_util::LogCapture;

// Registered while statics are initialised, so before the tests run. GoogleTest takes ownership of
// the environment, so nothing here deletes it.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

// A station on the fake transport with a test object on the 1 kHz board, spectra of 6 channels x
// 1 harmonic x 2 stack blocks.
struct FakeRig {
    // The measurement block is set after the board, and its single harmonic gives the spectra the
    // shape that the polling tests ask for.
    explicit FakeRig(const char *base)
        : st(base), dev(std::make_shared<CDev>(nullptr, st.name())), acq(std::make_shared<GeoAcqTest>(dev.get()))
    {
        acq->SetBoard(std::make_shared<CBoardAd1282>(), 2);
        SipPrmMeas m;
        SipPubInitPrmMeas(&m);
        m.harm_num = 1;
        acq->SetParamMeas(&m);
    }
    // Drops commands still queued for the station while the members are alive; they are destroyed
    // after this body.
    ~FakeRig() { acq->ClearDevCmds(); }
    // The blob points into the by-value mask, which lives until this call returns. An empty mask
    // is passed as a null pointer with length 0.
    void set_blob(uint32_t method, std::vector<uint8_t> mask)
    {
        DevBlob b{method, uint32_t(mask.size()), mask.empty() ? nullptr : mask.data()};
        dev->m_info->SetBlob(b);
    }
    // Writes three adjacent little-endian 32-bit masks into the raw status bytes, as a status from
    // the station would carry them. The offsets are not multiples of four, hence the byte-wise
    // writer.
    void set_masks(uint32_t self_check, uint32_t volt, uint32_t ground)
    {
        dev->m_info->UpdateStatus([&](DevStatus &s) {
            byte_order::put_le32(s.bytes + 27, self_check);
            byte_order::put_le32(s.bytes + 31, volt);
            byte_order::put_le32(s.bytes + 35, ground);
        });
    }
    // Counts the frames the fake station received with this code; a comparison adds 0 or 1.
    size_t sent(int code) const
    {
        size_t n = 0;
        for (const sim::RxFrame &f : st.frames())
            n += f.frame.code == code;
        return n;
    }
    // The order of these members matters: the device takes its name from the station, and the
    // acquisition object is built on a raw pointer to the device. Destruction runs in reverse, so
    // that pointer stays valid as long as its user.
    FakeDev st;
    std::shared_ptr<CDev> dev;
    std::shared_ptr<GeoAcqTest> acq;
};

TEST(GeoAcqPoll, NeedGetRetWhenAMaskDiffers)
{
    FakeRig rig("ret");
    rig.set_masks(0x3, 0x5, 0x1);
    rig.acq->Lock();
    // Fills the centre's own copy with the masks the station reports, so the comparison starts out
    // equal.
    uint32_t *w = rig.acq->GetCommRes()->words;
    w[ACQ_RES_SELF_CHECK_MASK] = 0x3;
    w[ACQ_RES_VOLT_MASK] = 0x5;
    w[ACQ_RES_GROUND_MASK] = 0x1;
    rig.acq->Unlock();
    EXPECT_FALSE(rig.acq->NeedGetRet()) << "polling off";
    rig.acq->SetRetPoll(true);
    EXPECT_FALSE(rig.acq->NeedGetRet()) << "all equal";
    // Only a value the station holds and the centre lacks is worth a request: a mask that lost
    // bits asks for nothing, until the station holds those values again (measured anew).
    struct Row {
        uint32_t sc, volt, ground;
        bool need;
    } rows[] = {{0x7, 0x5, 0x1, true}, {0x3, 0x4, 0x1, false}, {0x3, 0x4, 0x0, false}, {0x3, 0x5, 0x0, true},
                {0x2, 0x4, 0x0, false}, {0x3, 0x4, 0x1, true}};
    // The rows are steps on one object, not separate cases, so their order counts. Row 1 needs a
    // request because 0x7 has bit 2, which 0x3 lacks. Row 2 drops bit 0 of the voltage mask and
    // asks for nothing; row 4 brings that bit back and does need a request, although the centre's
    // copy still says 0x5.
    for (const Row &r : rows) {
        rig.set_masks(r.sc, r.volt, r.ground);
        EXPECT_EQ(rig.acq->NeedGetRet(), r.need) << r.sc << " " << r.volt << " " << r.ground;
    }
    // While its request waits for the reply, no second one.
    EXPECT_EQ(rig.acq->SendGetRet(false), 0);
    ASSERT_TRUE(eventually([&] { return rig.sent(CMD_CODE_ACQ_GET_RET) == 1; }));
    // The masks are still those of the last row, which did need a request, so the false comes from
    // the pending one.
    EXPECT_FALSE(rig.acq->NeedGetRet());
}

TEST(GeoAcqPoll, NeedGetSpectAndMissingSpectra)
{
    FakeRig rig("spect");
    // The block mask counts just for the method it names, so the device's type and the blob's
    // method must agree.
    rig.dev->SetGeoType(GeoAcqTest::kGeoType);
    rig.set_blob(GeoAcqTest::kGeoType, {0x0F});
    EXPECT_FALSE(rig.acq->NeedGetSpect(6, 1, 1)) << "polling off";
    rig.acq->SetSpectPoll(true);
    // The rig has one harmonic; a caller that asks with three is looking at another measurement.
    EXPECT_FALSE(rig.acq->NeedGetSpect(6, 1, 3)) << "another shape";
    EXPECT_TRUE(rig.acq->NeedGetSpect(6, 1, 1));
    // The mask named four stack blocks: the array grew to hold them.
    EXPECT_EQ(rig.acq->GetSpectArray().DoGetBuffCalNum(), 4);

    rig.set_blob(GEO_CSAMT, {0x0F});
    EXPECT_FALSE(rig.acq->HasMissingSpect()) << "the mask of another method";
    rig.set_blob(GeoAcqTest::kGeoType, {});
    EXPECT_FALSE(rig.acq->HasMissingSpect()) << "an empty mask";

    // Far beyond what an array may hold: those blocks are never asked for, so they keep no poll
    // going.
    std::vector<uint8_t> huge(SPECT_MAX_BLOCKS / 8 + 16, 0);
    // Sets the top bit of the last byte. The 16 extra bytes put that block at least 120 past
    // SPECT_MAX_BLOCKS, whatever the remainder of the division by 8.
    huge.back() = 0x80;
    rig.set_blob(GeoAcqTest::kGeoType, huge);
    EXPECT_FALSE(rig.acq->HasMissingSpect());

    // Right after a start the mask is empty until the next get info brings the new one.
    rig.set_blob(GeoAcqTest::kGeoType, {0xFF});
    EXPECT_TRUE(rig.acq->HasMissingSpect());
    EXPECT_EQ(rig.acq->Start(false), 0);
    EXPECT_FALSE(rig.acq->HasMissingSpect());
    // Start empties the mask but keeps the method, so the blob still belongs to this acquisition.
    const DevBlob blob = rig.dev->m_info->GetBlob();
    EXPECT_EQ(blob.method, uint32_t(GeoAcqTest::kGeoType));
    EXPECT_EQ(blob.len, 0u);
    EXPECT_EQ(rig.dev->GetTaskType(), uint32_t(GEO_ACQ_TASK_ACQ));

    // Queued and unanswered: no second poll, though blocks are missing.
    rig.set_blob(GeoAcqTest::kGeoType, {0xFF});
    EXPECT_EQ(rig.acq->SendGetSpect(false), 0);
    ASSERT_TRUE(eventually([&] { return rig.sent(CMD_CODE_ACQ_GET_SPECT) == 1; }));
    EXPECT_TRUE(rig.acq->HasMissingSpect());
    // Differs from HasMissingSpect by looking at the pending request as well: the blocks are
    // missing, yet no new request is due.
    EXPECT_FALSE(rig.acq->NeedGetSpect(6, 1, 1));
}

// The refusal must come before any effect: no command queued and the task type untouched. With a
// selection present, the same call goes through.
TEST(GeoAcqPoll, GroundResistanceNeedsAChannelSelection)
{
    FakeRig rig("ground");
    EXPECT_EQ(rig.acq->StartGroundRes(false), ERR_PARAM_ERROR);
    EXPECT_FALSE(g_job_geo_acq->HasCmdOfDev(QString::fromStdString(rig.st.name())));
    EXPECT_NE(rig.dev->GetTaskType(), uint32_t(GEO_ACQ_TASK_GROUND_RES));

    AcqCommPrm p = rig.acq->GetCommPrm();
    // The flag and the channel go together: the flag marks the selection as given, the array entry
    // picks the first channel.
    p.ch_sel_present = 1;
    p.ch_sel[0] = 1;
    rig.acq->SetCommPrm(p);
    EXPECT_EQ(rig.acq->StartGroundRes(false), 0);
    // The task type is set when the command is accepted for sending; the fake station has not
    // confirmed anything.
    EXPECT_EQ(rig.dev->GetTaskType(), uint32_t(GEO_ACQ_TASK_GROUND_RES));
    ASSERT_TRUE(eventually([&] { return rig.sent(CMD_CODE_ACQ_START_GROUND_RES) == 1; }));
}

TEST(GeoAcqPoll, StartTestWithoutABoardQueuesNothing)
{
    FakeDev st("noboard");
    auto dev = std::make_shared<CDev>(nullptr, st.name());
    GeoAcqTest acq(dev.get());
    // Refused with its own code: a test start that sent nothing must not read as started, or the
    // caller polls for a task the station never began.
    LogCapture::get().clear();
    // Called as a waiting sender on purpose: with nothing queued there is no reply to wait for, so
    // it has to return at once.
    EXPECT_EQ(acq.StartTest(true), ERR_PARAM_ERROR);
    EXPECT_TRUE(LogCapture::get().has("test not started: no test parameters"));
    EXPECT_FALSE(g_job_geo_acq->HasCmdOfDev(QString::fromStdString(st.name())));
    EXPECT_NE(dev->GetTaskType(), uint32_t(GEO_ACQ_TASK_TEST));
    EXPECT_TRUE(st.frames().empty());
}

}  // namespace

// ---- End to end: discovered simulated stations, the global jobs ----

namespace {

using Live = core_test::LiveAcqStation;

// A sender that waits returns one number for four different ends: 0, the station's own result
// code, the abort code or the timeout code.
TEST(GeoAcqLive, WaitingSenderReturnsTheOutcome)
{
    Live a("wait"), b("gone");
    ASSERT_TRUE(a.found());
    ASSERT_TRUE(b.found());

    // Answered.
    EXPECT_EQ(a.acq->StartTest(true), 0);
    EXPECT_EQ(a.acq_sim.status().task_type, sim::kTaskTest);

    // Refused with 7.
    a.st.inst.set_handler(CMD_CODE_ACQ_START_SELF_POTENTIAL,
                          [](const sim::Request &, sim::Reply &reply) { reply.set_result(7); });
    EXPECT_EQ(a.acq->StartSelfPotential(true), 7);

    // Cancelled by a stop while it waits for the reply; the stop goes out after it.
    a.hold(true);
    // The call blocks until its request ends, so it runs on a thread of its own while this one
    // sends the stop.
    auto waiting = std::async(std::launch::async, [&] { return a.acq->SendGetSelfCheckStatus(true); });
    // Waiting for the frame makes sure the request is in flight and not merely queued when the
    // stop cancels it.
    ASSERT_TRUE(eventually([&] { return a.received(CMD_CODE_SELF_CHECK_GET_FUN) == 1; }));
    EXPECT_EQ(a.acq->Stop(false), 0);
    EXPECT_EQ(waiting.get(), ERR_JOB_ABORTED);
    ASSERT_TRUE(eventually([&] { return a.received(CMD_CODE_TASK_STOP) == 1; }));
    a.hold(false);

    // Unanswered: the station goes away and the request ends as an overtime.
    sim::Faults f;
    // With replies dropped, the request cannot end before the station is stopped below.
    f.drop = true;
    b.st.inst.set_faults(f);
    waiting = std::async(std::launch::async, [&] { return b.acq->StartTest(true); });
    ASSERT_TRUE(eventually([&] { return b.received(CMD_CODE_ACQ_START_TEST) == 1; }));
    b.st.inst.stop();
    EXPECT_EQ(waiting.get(), ERR_CMD_REQ_TIMEOUT);
}

TEST(GeoAcqLive, MethodParametersStartAndStop)
{
    Live a("method");
    ASSERT_TRUE(a.found());
    SipPrmMeas prm = a.acq->GetPrm();
    prm.harm_num = 5;
    std::snprintf(prm.project_name, sizeof prm.project_name, "line-7");
    a.acq->SetPrm(prm);
    EXPECT_EQ(a.acq->SetParam(true), 0);

    // The station answers the block it was given; reading it back makes it known.
    prm.harm_num = 1;
    // Overwrites the local block with 1 harmonic while the station still holds 5, so the 5 read
    // back can only have come from the reply. Until then the parameters count as unknown.
    a.acq->SetPrm(prm);
    EXPECT_FALSE(a.acq->IsParamKnown());
    EXPECT_EQ(a.acq->GetParam(true), 0);
    EXPECT_TRUE(a.acq->IsParamKnown());
    EXPECT_EQ(a.acq->GetPrm().harm_num, 5);
    EXPECT_STREQ(a.acq->GetPrm().project_name, "line-7");

    a.dev->SetGeoType(GeoAcqTest::kGeoType);
    EXPECT_EQ(a.acq->Start(true), 0);
    EXPECT_EQ(a.acq_sim.status().task_type, sim::kTaskAcq);
    EXPECT_EQ(a.acq_sim.status().job_state, sim::kJobRunning);
    EXPECT_EQ(a.acq->Stop(true), 0);
    EXPECT_EQ(a.acq_sim.status().job_state, sim::kJobIdle);
    // Compares the whole list, so a missing, repeated or reordered command fails as well.
    EXPECT_EQ(a.codes(), (std::vector<int>{CMD_CODE_SIP_SET_PARAM, CMD_CODE_SIP_GET_PARAM, CMD_CODE_SIP_START,
                                           CMD_CODE_TASK_STOP}));
}

// A configuration block with other masks rebuilds the station's objects on "Cmd_Recv" while the
// old ones may have requests in flight; their replies come later.
TEST(GeoAcqLive, RebuildDropsObjectsWithRequestsInFlight)
{
    test_util::WorkDir work("vexa_acq_rebuild");
    // Each kind of pending request gets a fresh station, because the rebuild leaves the first one
    // changed.
    for (core_test::InFlight what : {core_test::InFlight::RawStream, core_test::InFlight::GetParam}) {
        SCOPED_TRACE(core_test::to_string(what));
        Live a(what == core_test::InFlight::RawStream ? "rebraw" : "rebprm");
        ASSERT_TRUE(a.found());
        a.dev->BuildBoardsAndAcqs(1, 1u << GEO_SIP);
        a.dev->SetGeoType(GEO_SIP);
        // A weak pointer lets the test watch the old object without keeping it alive; a shared one
        // would hide whether the rebuild lets go of it.
        const std::weak_ptr<CGeoAcq> old = a.dev->GetGeoAcq(GEO_SIP);
        ASSERT_FALSE(old.expired());
        // The temporary from lock() lives until the end of this statement, so it covers the call
        // and nothing after it.
        core_test::start_held(a, *old.lock(), what);

        // The first argument goes from 1 to 3 with the method mask unchanged; this difference is
        // what forces the rebuild.
        a.dev->BuildBoardsAndAcqs(3, 1u << GEO_SIP);
        core_test::expect_dropped_cleanly(a, old);
        const CGeoAcqPtr now = a.dev->GetGeoAcq(GEO_SIP);
        ASSERT_NE(now, nullptr);
        // The replacement must work on the same station, with nothing left over from its
        // predecessor's request.
        EXPECT_EQ(now->GetParam(true), 0);
    }
}

TEST(GeoAcqLive, SharedCommandIsNotQueuedTwice)
{
    Live a("twice");
    ASSERT_TRUE(a.found());
    // Held replies keep the first start pending, so the two further starts meet a command that has
    // not ended.
    a.hold(true);
    EXPECT_EQ(a.acq->StartTest(false), 0);
    ASSERT_TRUE(eventually([&] { return a.received(CMD_CODE_ACQ_START_TEST) == 1; }));
    EXPECT_EQ(a.acq->StartTest(false), ERR_CMD_TASK_ALREAY_START);
    // The refusal does not depend on waiting: this sender gets the code at once instead of joining
    // the pending command.
    EXPECT_EQ(a.acq->StartTest(true), ERR_CMD_TASK_ALREAY_START);
    a.hold(false);
    ASSERT_TRUE(eventually([&] { return !g_job_geo_acq->HasCmdOfDev(QString::fromStdString(a.st.name)); }));
    // Still one after the queue has emptied, so the refused starts were not kept for later.
    EXPECT_EQ(a.received(CMD_CODE_ACQ_START_TEST), 1u);
    // Once it has ended it goes out again.
    EXPECT_EQ(a.acq->StartTest(true), 0);
    EXPECT_EQ(a.received(CMD_CODE_ACQ_START_TEST), 2u);
}

// Both stations share one global job queue, so a stop has to pick out the commands of its own
// device. The same two requests are left pending on each, and one station is stopped.
TEST(GeoAcqLive, StopCancelsOnlyItsOwnStation)
{
    Live a("stopa"), b("stopb");
    ASSERT_TRUE(a.found());
    ASSERT_TRUE(b.found());
    a.hold(true);
    b.hold(true);
    for (Live *l : {&a, &b}) {
        l->acq_sim.set_comm_res(sim::CommResScript{});
        EXPECT_EQ(l->acq->SendGetRet(false), 0);
        EXPECT_EQ(l->acq->SendGetSelfCheckStatus(false), 0);
    }
    // The self-check request was queued second; once both stations have it, both have work in
    // flight.
    ASSERT_TRUE(eventually([&] { return a.received(CMD_CODE_SELF_CHECK_GET_FUN) == 1 && b.received(CMD_CODE_SELF_CHECK_GET_FUN) == 1; }));

    EXPECT_EQ(a.acq->Stop(false), 0);
    ASSERT_TRUE(eventually([&] { return a.received(CMD_CODE_TASK_STOP) == 1; }));
    EXPECT_EQ(a.codes(), (std::vector<int>{CMD_CODE_ACQ_GET_RET, CMD_CODE_SELF_CHECK_GET_FUN, CMD_CODE_TASK_STOP}));
    // Checked while this station's replies are still held, so its requests are pending at the
    // moment of the stop.
    EXPECT_EQ(b.received(CMD_CODE_TASK_STOP), 0u);
    a.hold(false);
    ASSERT_TRUE(eventually([&] { return !g_job_geo_acq->HasCmdOfDev(QString::fromStdString(a.st.name)); }));
    EXPECT_EQ(a.acq_sim.status().job_state, sim::kJobIdle);
    EXPECT_TRUE(a.dev->IsTaskIdle());
    // The other station's requests still wait for their replies, and end well.
    EXPECT_TRUE(g_job_geo_acq->HasCmdOfDev(QString::fromStdString(b.st.name)));
    b.hold(false);
    ASSERT_TRUE(eventually([&] { return !g_job_geo_acq->HasCmdOfDev(QString::fromStdString(b.st.name)); }));
}

TEST(GeoAcqLive, SpectraFetchedBlockByBlockUntilFull)
{
    Live a("spect");
    ASSERT_TRUE(a.found());
    sim::SpectScript s;
    s.harm_num = 2;
    // 0x2D is binary 101101, so bits 1 and 4 are clear and those channels must stay without data.
    s.ch_mask = 0x2D;  // channels 0, 2, 3, 5
    s.blocks = 9;      // 2 stack blocks are shaped, the mask names 9
    for (int ch = 0; ch < s.ch_num; ++ch) {
        for (int h = 0; h < s.harm_num; ++h) {
            // Amplitude and phase differ for each pair of channel and harmonic, so a value stored
            // in the wrong place is noticed. Channel 2, harmonic 1 gets 0.1 * 3 + 1 = 1.3 and 0.3
            // * 2 - 0.2 = 0.4.
            s.amp.push_back(0.1 * (ch + 1) + h);
            s.phase.push_back(0.3 * ch - 0.2 * h);
        }
    }
    s.judge = 0;
    a.acq_sim.set_spect(s);
    SipPrmMeas m;
    SipPubInitPrmMeas(&m);
    m.harm_num = s.harm_num;
    // Set before the block is handed over, since SetParamMeas shapes the array.
    a.acq->ch_mask = int(s.ch_mask);
    a.acq->SetParamMeas(&m);
    // Brings the station's block mask; without it the object would not know that any block is
    // missing.
    a.get_info();

    // The direct connection runs the lambda on the emitting thread, so no event loop is needed
    // here, but the counter has to be atomic.
    std::atomic<int> updates{0};
    QObject::connect(a.acq.get(), &CGeoAcq::spectUpdated, a.acq.get(), [&](CGeoAcq *) { ++updates; },
                     Qt::DirectConnection);
    // 4 channels x 2 harmonics = 8 values a block: 256 / 128 = 2 blocks a request.
    a.acq->SetSpectPoll(true);
    EXPECT_TRUE(a.acq->NeedGetSpect(6, 1, s.harm_num));
    EXPECT_EQ(a.acq->SendGetSpect(true), 0);
    // One call keeps asking until nothing is missing: 9 blocks at 2 a request go as 2 + 2 + 2 + 2
    // + 1, so 5 requests and an update for each.
    EXPECT_EQ(a.received(CMD_CODE_ACQ_GET_SPECT), 5u);
    EXPECT_EQ(updates.load(), 5);
    EXPECT_FALSE(a.acq->HasMissingSpect());
    EXPECT_FALSE(a.acq->NeedGetSpect(6, 1, s.harm_num));

    CSpectArray &arr = a.acq->GetSpectArray();
    // The array was shaped for fewer stack blocks and had to grow without losing its layout.
    ASSERT_EQ(arr.DoGetBuffCalNum(), s.blocks);
    for (int b = 0; b < s.blocks; ++b) {
        for (int ch = 0; ch < s.ch_num; ++ch) {
            for (int h = 0; h < s.harm_num; ++h) {
                const SpectItem it = arr.DoGetItemOf(ch, 0, h, b);
                if (!((s.ch_mask >> ch) & 1)) {
                    EXPECT_FALSE(it.m_valid) << b << " " << ch << " " << h;
                    continue;
                }
                const std::array<double, 2> v = s.value(ch, h, b);
                ASSERT_TRUE(it.m_valid) << b << " " << ch << " " << h;
                // Compared without a tolerance: the values must pass through request, reply and
                // storage unchanged.
                EXPECT_EQ(it.cpx.re, v[0]) << b << " " << ch << " " << h;
                EXPECT_EQ(it.cpx.im, v[1]) << b << " " << ch << " " << h;
            }
        }
    }
}

// A malformed spectra reply is refused as a whole. The blocks stay missing, so a later poll can
// fetch them, but the failed call itself does not retry.
TEST(GeoAcqLive, ShortSpectraReplyFailsAndTheNextPollAsksAgain)
{
    Live a("short");
    ASSERT_TRUE(a.found());
    sim::SpectScript s;
    s.blocks = 4;
    a.acq_sim.set_spect(s);
    SipPrmMeas m;
    SipPubInitPrmMeas(&m);
    m.harm_num = 1;
    a.acq->SetParamMeas(&m);
    a.get_info();

    struct Row {
        sim::SpectFault fault;
    } rows[] = {{sim::SpectFault::Short}, {sim::SpectFault::OverLong}, {sim::SpectFault::ExtraBlock},
                {sim::SpectFault::NonFinite}};
    for (const Row &r : rows) {
        // Set anew for each row, because it spoils a single reply: the call after the loop
        // succeeds without a reset.
        a.acq_sim.set_spect_fault(r.fault);
        const size_t before = a.received(CMD_CODE_ACQ_GET_SPECT);
        EXPECT_EQ(a.acq->SendGetSpect(true), ERR_PARAM_ERROR) << int(r.fault);
        // Not queued again at once: one request, nothing stored.
        EXPECT_EQ(a.received(CMD_CODE_ACQ_GET_SPECT), before + 1) << int(r.fault);
        // Also shows that no earlier row left a partly stored block behind.
        EXPECT_EQ(a.acq->GetSpectArray().DoGetItemNumOfValid(true), 0) << int(r.fault);
    }
    EXPECT_EQ(a.acq->SendGetSpect(true), 0);
    // All 4 blocks arrive for 6 channels with 1 harmonic each: 24 valid items.
    EXPECT_EQ(a.acq->GetSpectArray().DoGetItemNumOfValid(true), 4 * 6);
}

TEST(GeoAcqLive, CommonResultsFetchedWhenTheStatusNamesNewOnes)
{
    Live a("ret");
    ASSERT_TRUE(a.found());
    sim::CommResScript r;
    // The masks name channels by bit: 0x5 stands for channels 0 and 2, 0x3 for channels 0 and 1.
    // The values sit at those same positions in the arrays.
    r.volt_mask = 0x5;
    r.ac = {{1.5f, 0, 2.5f, 0, 0, 0}};
    r.dc = {{-0.5f, 0, 0.25f, 0, 0, 0}};
    r.ground_mask = 0x3;
    r.ground = {{500.0f, 750.0f, 0, 0, 0, 0}};
    a.acq_sim.set_comm_res(r);
    a.get_info();

    std::atomic<int> updates{0};
    QObject::connect(a.acq.get(), &CGeoAcq::commResUpdated, a.acq.get(), [&](CGeoAcq *) { ++updates; },
                     Qt::DirectConnection);
    a.acq->SetRetPoll(true);
    // The status now names bits the centre's copy lacks. Once the reply is stored the two agree,
    // and the same question below gives false.
    ASSERT_TRUE(a.acq->NeedGetRet());
    EXPECT_EQ(a.acq->SendGetRet(true), 0);
    EXPECT_EQ(updates.load(), 1);
    EXPECT_FALSE(a.acq->NeedGetRet());
    a.acq->Lock();
    // Copies the whole record under the lock, so the checks can read it after the unlock.
    const AcqCommRes res = *a.acq->GetCommRes();
    a.acq->Unlock();
    EXPECT_EQ(res.words[ACQ_RES_VOLT_MASK], 0x5u);
    // Floats are kept in the word array, one per channel from the start of their section. The
    // chosen values are exact in binary, so plain equality holds.
    EXPECT_EQ(res.Float(ACQ_RES_AC + 0), 1.5f);
    EXPECT_EQ(res.Float(ACQ_RES_AC + 2), 2.5f);
    EXPECT_EQ(res.Float(ACQ_RES_DC + 2), 0.25f);
    EXPECT_EQ(res.words[ACQ_RES_GROUND_MASK], 0x3u);
    EXPECT_EQ(res.Float(ACQ_RES_GROUND + 1), 750.0f);
    // The script gave no self-check results, so this mask has to stay empty beside the two that
    // were filled.
    EXPECT_EQ(res.words[ACQ_RES_SELF_CHECK_MASK], 0u);
}

}  // namespace
