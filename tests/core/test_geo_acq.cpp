// The acquisition object as a station holds it: the board it is given, the sample rates of its DSP
// type, the test record made for that board and the self-check attenuation choices.
#include "core/acq/geo_acq_sip.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "core/cmd_catalog.h"
#include "core/cmds_sent.h"
#include "core/fake_addr_dev.h"
#include "core/geo_acq_test.h"
#include "core/global_jobs.h"
#include "core/station/board.h"
#include "core/station/dev.h"
#include "foundation/byte_order.h"
#include "foundation/err.h"
#include "platform/plat_clock.h"

namespace {

std::atomic<int64_t> g_wall_us{0};
int64_t test_wall()
{
    return g_wall_us.load();
}

class WallClock {
public:
    explicit WallClock(int64_t sec)
    {
        g_wall_us.store(sec * 1000000);
        plat_set_wall_clock(test_wall);
    }
    ~WallClock() { plat_set_wall_clock(nullptr); }
};

TEST(GeoAcq, WithoutABoard)
{
    CGeoAcqSip acq(nullptr);
    EXPECT_EQ(acq.GetBoard(), nullptr);
    EXPECT_EQ(acq.GetDspType(), GEO_ACQ_DSP_TYPE_NONE);
    acq.Lock();
    EXPECT_EQ(acq.GetTestPrm(), nullptr);
    EXPECT_EQ(acq.GetSelfCheckPrm()->att_num, 0);
    EXPECT_EQ(acq.GetSelfCheckPrm()->input_mode, SELF_CHECK_NONE);
    acq.Unlock();
}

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

TEST(GeoAcq, TestRecordMadeForTheBoard)
{
    const int64_t now = 1700000000;
    WallClock clock(now);
    auto board = std::make_shared<CBoardAk5576>();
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

class Env : public ::testing::Environment {
public:
    void SetUp() override
    {
        core_test::start_library();
        CCmdsSent::Instance();
        CreateGlobalJobs();
    }
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new Env);

// A station on the fake transport with a test object on the 1 kHz board, spectra of 6 channels x
// 1 harmonic x 2 stack blocks.
struct FakeRig {
    explicit FakeRig(const char *base)
        : st(base), dev(std::make_shared<CDev>(nullptr, st.name())), acq(std::make_shared<GeoAcqTest>(dev.get()))
    {
        acq->SetBoard(std::make_shared<CBoardAd1282>(), 2);
        SipPrmMeas m;
        SipPubInitPrmMeas(&m);
        m.harm_num = 1;
        acq->SetParamMeas(&m);
    }
    ~FakeRig() { acq->ClearDevCmds(); }
    void set_blob(uint32_t method, std::vector<uint8_t> mask)
    {
        DevBlob b{method, uint32_t(mask.size()), mask.empty() ? nullptr : mask.data()};
        dev->m_info->SetBlob(b);
    }
    void set_masks(uint32_t self_check, uint32_t volt, uint32_t ground)
    {
        dev->m_info->UpdateStatus([&](DevStatus &s) {
            byte_order::put_le32(s.bytes + 27, self_check);
            byte_order::put_le32(s.bytes + 31, volt);
            byte_order::put_le32(s.bytes + 35, ground);
        });
    }
    size_t sent(int code) const
    {
        size_t n = 0;
        for (const sim::RxFrame &f : st.frames())
            n += f.frame.code == code;
        return n;
    }
    FakeDev st;
    std::shared_ptr<CDev> dev;
    std::shared_ptr<GeoAcqTest> acq;
};

TEST(GeoAcqPoll, NeedGetRetWhenAMaskDiffers)
{
    FakeRig rig("ret");
    rig.set_masks(0x3, 0x5, 0x1);
    rig.acq->Lock();
    uint32_t *w = rig.acq->GetCommRes()->words;
    w[ACQ_RES_SELF_CHECK_MASK] = 0x3;
    w[ACQ_RES_VOLT_MASK] = 0x5;
    w[ACQ_RES_GROUND_MASK] = 0x1;
    rig.acq->Unlock();
    EXPECT_FALSE(rig.acq->NeedGetRet()) << "polling off";
    rig.acq->SetRetPoll(true);
    EXPECT_FALSE(rig.acq->NeedGetRet()) << "all equal";
    struct Row {
        uint32_t sc, volt, ground;
    } rows[] = {{0x7, 0x5, 0x1}, {0x3, 0x4, 0x1}, {0x3, 0x5, 0x0}};
    for (const Row &r : rows) {
        rig.set_masks(r.sc, r.volt, r.ground);
        EXPECT_TRUE(rig.acq->NeedGetRet()) << r.sc << " " << r.volt << " " << r.ground;
    }
    // While its request waits for the reply, no second one.
    EXPECT_EQ(rig.acq->SendGetRet(false), 0);
    ASSERT_TRUE(eventually([&] { return rig.sent(CMD_CODE_ACQ_GET_RET) == 1; }));
    EXPECT_FALSE(rig.acq->NeedGetRet());
}

TEST(GeoAcqPoll, NeedGetSpectAndMissingSpectra)
{
    FakeRig rig("spect");
    rig.dev->SetGeoType(GeoAcqTest::kGeoType);
    rig.set_blob(GeoAcqTest::kGeoType, {0x0F});
    EXPECT_FALSE(rig.acq->NeedGetSpect(6, 1, 1)) << "polling off";
    rig.acq->SetSpectPoll(true);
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
    huge.back() = 0x80;
    rig.set_blob(GeoAcqTest::kGeoType, huge);
    EXPECT_FALSE(rig.acq->HasMissingSpect());

    // Right after a start the mask is empty until the next get info brings the new one.
    rig.set_blob(GeoAcqTest::kGeoType, {0xFF});
    EXPECT_TRUE(rig.acq->HasMissingSpect());
    EXPECT_EQ(rig.acq->Start(false), 0);
    EXPECT_FALSE(rig.acq->HasMissingSpect());
    const DevBlob blob = rig.dev->m_info->GetBlob();
    EXPECT_EQ(blob.method, uint32_t(GeoAcqTest::kGeoType));
    EXPECT_EQ(blob.len, 0u);
    EXPECT_EQ(rig.dev->GetTaskType(), uint32_t(GEO_ACQ_TASK_ACQ));

    // Queued and unanswered: no second poll, though blocks are missing.
    rig.set_blob(GeoAcqTest::kGeoType, {0xFF});
    EXPECT_EQ(rig.acq->SendGetSpect(false), 0);
    ASSERT_TRUE(eventually([&] { return rig.sent(CMD_CODE_ACQ_GET_SPECT) == 1; }));
    EXPECT_TRUE(rig.acq->HasMissingSpect());
    EXPECT_FALSE(rig.acq->NeedGetSpect(6, 1, 1));
}

TEST(GeoAcqPoll, GroundResistanceNeedsAChannelSelection)
{
    FakeRig rig("ground");
    EXPECT_EQ(rig.acq->StartGroundRes(false), ERR_PARAM_ERROR);
    EXPECT_FALSE(g_job_geo_acq->HasCmdOfDev(QString::fromStdString(rig.st.name())));
    EXPECT_NE(rig.dev->GetTaskType(), uint32_t(GEO_ACQ_TASK_GROUND_RES));

    AcqCommPrm p = rig.acq->GetCommPrm();
    p.ch_sel_present = 1;
    p.ch_sel[0] = 1;
    rig.acq->SetCommPrm(p);
    EXPECT_EQ(rig.acq->StartGroundRes(false), 0);
    EXPECT_EQ(rig.dev->GetTaskType(), uint32_t(GEO_ACQ_TASK_GROUND_RES));
    ASSERT_TRUE(eventually([&] { return rig.sent(CMD_CODE_ACQ_START_GROUND_RES) == 1; }));
}

TEST(GeoAcqPoll, StartTestWithoutABoardQueuesNothing)
{
    FakeDev st("noboard");
    auto dev = std::make_shared<CDev>(nullptr, st.name());
    GeoAcqTest acq(dev.get());
    EXPECT_EQ(acq.StartTest(true), 0);
    EXPECT_FALSE(g_job_geo_acq->HasCmdOfDev(QString::fromStdString(st.name())));
    EXPECT_TRUE(st.frames().empty());
}

}  // namespace
