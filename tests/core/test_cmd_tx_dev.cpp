// The device commands on the fake transport: what the configuration, stop and device-ini replies
// store into the station's records (reply bodies written by the simulator's encoder).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/acq/geo_acq.h"
#include "core/cmd_case.h"
#include "core/station/board.h"
#include "core/station/cmd_tx_dev.h"
#include "core/station/dev.h"
#include "foundation/byte_order.h"
#include "foundation/err.h"

using core_test::FakeDev;
using sim::Tlv;

namespace {

class Env : public ::testing::Environment {
public:
    void SetUp() override { core_test::start_library(); }
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new Env);

// Board mask bits and method mask bits of a configuration block.
constexpr uint32_t kBoard1k = 1u << BOARD_TYPE_AD1282;
constexpr uint32_t kBoard10k = 1u << BOARD_TYPE_AK5576;
constexpr uint32_t kMethodSip = 1u << GEO_SIP;
constexpr uint32_t kMethodCsamt = 1u << GEO_CSAMT;

// The station is declared first because the device takes its name. Boards and acquisition objects
// are not made here; each test that needs them calls BuildBoardsAndAcqs.
struct Station {
    explicit Station(const char *base) : st(base), dev(std::make_shared<CDev>(nullptr, st.name())) {}
    FakeDev st;
    std::shared_ptr<CDev> dev;
};

// The reply is merged into the stored block tag by tag, so a missing tag leaves its bytes as they
// were. 32-bit fields are little-endian: 0x0C0B0A09 of tag 6 lands as 9, 10, 11, 12 at offsets 17
// to 20. Tag 2 is one signed byte widened to 32 bits at offsets 1 to 4, so -1 fills all four with
// 0xFF.
TEST(CmdTxDev, ConfigurationReplyTable)
{
    // A stored block with every byte set to its offset + 1.
    DevCfgInfo before;
    for (size_t i = 0; i < DevCfgInfo::kSize; ++i)
        before.bytes[i] = uint8_t(i + 1);
    struct Row {
        const char *what;
        std::vector<Tlv> params;
        // Pairs of byte offset and new value, laid over a copy of the stored block to get the
        // expected one.
        std::vector<std::pair<size_t, uint8_t>> changed;  // every other byte stays
    } rows[] = {
        {"only tag 2 = -1: the default method becomes all bits set",
         {Tlv::s8(2, -1)},
         {{1, 0xFF}, {2, 0xFF}, {3, 0xFF}, {4, 0xFF}}},
        {"tag 2 = 3 widens to a 32-bit 3", {Tlv::s8(2, 3)}, {{1, 3}, {2, 0}, {3, 0}, {4, 0}}},
        {"no tags: nothing changes", {}, {}},
        {"every tag",
         {Tlv::u8(1, 1), Tlv::s8(2, 2), Tlv::u8(3, 0), Tlv::s8(8, -2), Tlv::s8(9, 7), Tlv::u32(5, 0x03),
          Tlv::u32(6, 0x0C0B0A09), Tlv::s32(7, -1)},
         {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0xFE}, {7, 7},
          {13, 3}, {14, 0}, {15, 0}, {16, 0}, {17, 9}, {18, 10}, {19, 11}, {20, 12},
          {21, 0xFF}, {22, 0xFF}, {23, 0xFF}, {24, 0xFF}}},
    };
    for (const Row &r : rows) {
        Station s("cfg54");
        s.dev->m_info->SetCfgInfo(before);
        // The boards and objects are built from the masks of the same block, so the device agrees
        // with its record before the reply comes.
        s.dev->BuildBoardsAndAcqs(before.BoardMask(), before.MethodMask());
        CCmdTxConfigDev cmd(s.dev);
        cmd.SetParamS32(1, 2);
        core_test::request(s.st, cmd);
        EXPECT_EQ(core_test::answer(cmd, r.params), 0) << r.what;

        DevCfgInfo want = before;
        for (const auto &c : r.changed)
            want.bytes[c.first] = c.second;
        const DevCfgInfo got = s.dev->m_info->GetCfgInfo();
        EXPECT_EQ(std::vector<uint8_t>(got.bytes, got.bytes + DevCfgInfo::kSize),
                  std::vector<uint8_t>(want.bytes, want.bytes + DevCfgInfo::kSize))
            << r.what;
    }
}

// The reply changes the masks in the record only. The objects keep the shape of the last
// BuildBoardsAndAcqs call, so the SIP object stays the same one and no CSAMT object appears,
// although the record now names that method.
TEST(CmdTxDev, ConfigurationReplyLeavesTheBoardsAlone)
{
    Station s("cfgboards");
    s.dev->BuildBoardsAndAcqs(kBoard1k, kMethodSip);
    CGeoAcqPtr before = s.dev->GetGeoAcq(GEO_SIP);
    // Without this stop, two null pointers would compare equal below and the test would pass with
    // no object at all.
    ASSERT_NE(before, nullptr);
    CCmdTxConfigDev cmd(s.dev);
    core_test::request(s.st, cmd);
    EXPECT_EQ(core_test::answer(cmd, {Tlv::u32(5, kBoard10k), Tlv::u32(6, kMethodCsamt)}), 0);
    EXPECT_EQ(s.dev->m_info->GetCfgInfo().BoardMask(), kBoard10k);
    EXPECT_EQ(s.dev->GetGeoAcq(GEO_SIP), before);
    EXPECT_EQ(s.dev->GetGeoAcq(GEO_CSAMT), nullptr);
}

// An accepted stop turns the job state to idle but keeps the task type, which is still 2
// afterwards.
TEST(CmdTxDev, StopReplyMarksTheStationIdle)
{
    Station s("stop51");
    s.dev->SetTaskType(2);
    s.dev->SetTaskIdle(false);
    s.dev->m_info->UpdateStatus([](DevStatus &b) { b.SetJobState(DEV_JOB_RUNNING); });
    CCmdTxTaskStop cmd(s.dev);
    EXPECT_TRUE(core_test::request(s.st, cmd).empty());
    EXPECT_EQ(core_test::answer(cmd, {}), 0);
    EXPECT_EQ(s.dev->m_info->GetStatus().JobState(), DEV_JOB_IDLE);
    EXPECT_EQ(s.dev->GetTaskType(), 2u);

    // A refused stop leaves the task running.
    CCmdTxTaskStop refused(s.dev);
    // The accepted stop above has left the state idle, so it is set to running again; otherwise
    // the refused one would have nothing to preserve. The result code 7 in the reply comes back as
    // the command's error.
    s.dev->m_info->UpdateStatus([](DevStatus &b) { b.SetJobState(DEV_JOB_RUNNING); });
    core_test::request(s.st, refused);
    EXPECT_EQ(core_test::answer(refused, {Tlv::u16(sim::kTagResult, 7)}), 7);
    EXPECT_EQ(s.dev->m_info->GetStatus().JobState(), DEV_JOB_RUNNING);
}

// Tag 0 names the board type and must fit the board of the object asked for: 1 is refused on the 1
// kHz board and accepted on the 10 kHz one. Without tags the 1 kHz board is accepted and gets
// attenuation 1.
TEST(CmdTxDev, DeviceIniReplyTable)
{
    struct Row {
        const char *what;
        uint32_t boards, methods;
        int method;                 // the object the request is made for
        int current;                // the station's current method when the reply comes
        std::vector<Tlv> params;
        uint16_t err;
        // No board has type -1, so in the refused rows no board may have received an attenuation.
        int stored_on;              // board type that got the attenuation, -1 none
        uint8_t att;
    } rows[] = {
        {"no tags on a 1 kHz board: attenuation 1", kBoard1k, kMethodSip, GEO_SIP, GEO_SIP, {}, 0,
         BOARD_TYPE_AD1282, 1},
        {"board type 1 on a 1 kHz board", kBoard1k, kMethodSip, GEO_SIP, GEO_SIP, {Tlv::u8(0, 1), Tlv::u8(1, 4)},
         ERR_PARAM_ERROR, -1, 0},
        {"the 10 kHz board of the object asked for, not the current one", kBoard1k | kBoard10k,
         kMethodSip | kMethodCsamt, GEO_CSAMT, GEO_SIP, {Tlv::u8(0, 1), Tlv::u8(1, 8)}, 0, BOARD_TYPE_AK5576, 8},
        {"an object without a board", 0, kMethodSip, GEO_SIP, GEO_SIP, {Tlv::u8(0, 0)}, ERR_PARAM_ERROR, -1, 0},
        {"no object of the method", kBoard1k, kMethodSip, GEO_CSAMT, GEO_SIP, {}, ERR_PARAM_ERROR, -1, 0},
    };
    for (const Row &r : rows) {
        Station s("ini56");
        s.dev->BuildBoardsAndAcqs(r.boards, r.methods);
        // The current method is switched between building the command and answering it. The reply
        // must go to the method the command was made for, whatever the station has moved on to.
        s.dev->SetGeoType(r.method);
        CCmdTxGetDeviceIni cmd(s.dev, r.method);
        s.dev->SetGeoType(r.current);
        EXPECT_TRUE(core_test::request(s.st, cmd).empty()) << r.what;
        EXPECT_EQ(core_test::answer(cmd, r.params), r.err) << r.what;

        // Both methods are looked at in every row, so an attenuation put on the other method's
        // board fails as well. A method without an object or without a board has nothing to check
        // and is skipped.
        for (int m : {GEO_SIP, GEO_CSAMT}) {
            CGeoAcqPtr acq = s.dev->GetGeoAcq(m);
            std::shared_ptr<CBoard> b = acq ? acq->GetBoard() : nullptr;
            if (!b)
                continue;
            const bool stored = b->GetBoardType() == r.stored_on && m == r.method;
            EXPECT_EQ(b->HasIniAtt(), stored) << r.what << " method " << m;
            if (stored) {
                EXPECT_EQ(b->GetIniAtt(), r.att) << r.what;
            }
        }
    }
}

}  // namespace
