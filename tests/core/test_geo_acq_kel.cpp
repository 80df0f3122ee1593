// The KEL acquisition object and its commands: the defaults from the mode's TBL table, the block
// accessors, the request bytes of every KEL code on the fake transport, the reply reader against
// good and bad replies, and the senders end to end with discovered simulated stations.
#include "core/acq/geo_acq_kel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/acq/cmd_tx_acq.h"
#include "core/acq/cmd_tx_kel.h"
#include "core/cmd_case.h"
#include "core/cmd_catalog.h"
#include "core/fake_addr_dev.h"
#include "core/global_jobs.h"
#include "core/station/board.h"
#include "core/station/cmd_tx_dev.h"
#include "core/station/dev.h"
#include "foundation/err.h"
#include "platform/plat_clock.h"
#include "processing/kel_param.h"
#include "sim/sim_acq.h"
#include "live_acq_station.h"
#include "wall_clock.h"
#include "sim_station.h"

using core_test::FakeDev;
using core_test::items;
using sim::Tlv;
using test_util::eventually;

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using core_test::WallClock;

// A station whose configuration offers both KEL modes: AMT (slot 0) and MT (slot 1).
CDevPtr kel_dev(const std::string &name)
{
    CDevPtr dev = std::make_shared<CDev>(nullptr, name);
    dev->BuildBoardsAndAcqs(3, 0x03);
    return dev;
}

void set_text(char (&field)[KEL_STR_SIZE], const std::string &s)
{
    std::memset(field, 0, KEL_STR_SIZE);
    std::strncpy(field, s.c_str(), KEL_STR_SIZE - 1);
}

// The simulator's parameter set as the object's blocks.
void put_params(CGeoAcqKel &acq, const sim::KelParams &p)
{
    KelSurveyBlock s{};
    set_text(s.SRVY, p.srvy);
    set_text(s.SITE, p.site);
    set_text(s.FILE, p.file);
    s.coil_id = uint8_t(p.coil_id);
    set_text(s.HXSN, p.hxsn);
    set_text(s.HYSN, p.hysn);
    set_text(s.HZSN, p.hzsn);
    s.EXLN = p.exln;
    s.EYLN = p.eyln;
    acq.SetSurveyBlock(s);
    acq.SetTimeBlock({p.mtsr, p.stim, p.etim, p.smp_high, p.smp_mid, p.hsmp});
    KelGainBlock g{};
    g.EGN = p.egn;
    g.HGN = p.hgn;
    g.HATT = p.hatt;
    g.LFRQ = p.lfrq;
    g.sample_rate = p.sample_rate;
    g.reserved_value = p.reserved_value;
    std::memcpy(g.reserved_bytes, p.reserved_bytes.data(), KEL_CH_NUM);
    std::memcpy(g.gain1, p.gain1.data(), KEL_CH_NUM);
    std::memcpy(g.gain2, p.gain2.data(), KEL_CH_NUM);
    std::memcpy(g.att, p.att.data(), KEL_CH_NUM);
    acq.SetGainBlock(g);
    acq.SetFilterBlock({p.lpfr, p.nref, p.tchn, p.eazm, p.hazm, p.decl});
    acq.SetAuth(p.auth);
    acq.SetAumt(p.aumt, p.time);
}

// What the object holds, as the simulator's parameter set (so that two sets compare whole).
sim::KelParams held(const CGeoAcqKel &acq)
{
    const KelSurveyBlock s = acq.GetSurveyBlock();
    const KelTimeBlock t = acq.GetTimeBlock();
    const KelGainBlock g = acq.GetGainBlock();
    const KelFilterBlock f = acq.GetFilterBlock();
    sim::KelParams p;
    p.auth = acq.GetAuth();
    p.aumt = acq.GetAumt();
    p.time = acq.GetAumtTime();
    p.srvy = s.SRVY;
    p.site = s.SITE;
    p.file = s.FILE;
    p.coil_id = int8_t(s.coil_id);
    p.hxsn = s.HXSN;
    p.hysn = s.HYSN;
    p.hzsn = s.HZSN;
    p.exln = s.EXLN;
    p.eyln = s.EYLN;
    p.mtsr = t.MTSR;
    p.stim = t.STIM;
    p.etim = t.ETIM;
    p.smp_high = t.smp_high;
    p.smp_mid = t.smp_mid;
    p.hsmp = t.HSMP;
    p.egn = g.EGN;
    p.hgn = g.HGN;
    p.hatt = g.HATT;
    p.lfrq = g.LFRQ;
    p.sample_rate = g.sample_rate;
    p.reserved_value = g.reserved_value;
    std::memcpy(p.reserved_bytes.data(), g.reserved_bytes, KEL_CH_NUM);
    std::memcpy(p.gain1.data(), g.gain1, KEL_CH_NUM);
    std::memcpy(p.gain2.data(), g.gain2, KEL_CH_NUM);
    std::memcpy(p.att.data(), g.att, KEL_CH_NUM);
    p.lpfr = f.LPFR;
    p.nref = f.NREF;
    p.tchn = f.TCHN;
    p.eazm = f.EAZM;
    p.hazm = f.HAZM;
    p.decl = f.DECL;
    return p;
}

std::vector<std::string> held_items(const CGeoAcqKel &acq)
{
    return items(held(acq).tlvs());
}

std::vector<Tlv> without(std::vector<Tlv> params, std::initializer_list<uint8_t> tags)
{
    std::vector<Tlv> out;
    for (const Tlv &t : params) {
        if (std::find(tags.begin(), tags.end(), t.tag) == tags.end())
            out.push_back(t);
    }
    return out;
}

std::vector<Tlv> replaced(std::vector<Tlv> params, const Tlv &with)
{
    for (Tlv &t : params) {
        if (t.tag == with.tag)
            t = with;
    }
    return params;
}

// The KEL objects of a station on the fake transport.
struct Rig {
    explicit Rig(const char *base) : st(base), dev(kel_dev(st.name())), amt(dev->GetGeoAcqKel(true)), mt(dev->GetGeoAcqKel(false)) {}
    std::vector<Tlv> request(CCmdTx &c) { return core_test::request(st, c); }

    FakeDev st;
    CDevPtr dev;
    std::shared_ptr<CGeoAcqKel> amt;
    std::shared_ptr<CGeoAcqKel> mt;
};

// --- the object alone ------------------------------------------------------------------------------

TEST(GeoAcqKel, DefaultsFromTheModesTable)
{
    // Three in the morning local time: the instrument's clock, eight hours back, is still on the
    // day before, so FILE shows whether the shifted clock was used.
    struct tm tm_now{};
    tm_now.tm_year = 2026 - 1900;
    tm_now.tm_mon = 2;
    tm_now.tm_mday = 1;
    tm_now.tm_hour = 3;
    tm_now.tm_isdst = -1;
    const time_t now = mktime(&tm_now);
    const time_t shifted = now - 28800;
    struct tm tm_shifted{};
    localtime_r(&shifted, &tm_shifted);
    char file[16];
    std::snprintf(file, sizeof file, "%02d%02dA", tm_shifted.tm_mon + 1, tm_shifted.tm_mday);
    ASSERT_STREQ(file, "0228A");

    WallClock clock(now);
    const CDevPtr dev = kel_dev("kel-defaults");
    for (bool is_amt : {true, false}) {
        SCOPED_TRACE(is_amt ? "AMT" : "MT");
        const std::shared_ptr<CGeoAcqKel> acq = dev->GetGeoAcqKel(is_amt);
        ASSERT_NE(acq, nullptr);
        EXPECT_STREQ(acq->metaObject()->className(), "CGeoAcqKel");
        const KelSurveyBlock s = acq->GetSurveyBlock();
        EXPECT_STREQ(s.SRVY, "PJ");
        EXPECT_STREQ(s.SITE, "001");
        EXPECT_STREQ(s.FILE, file);
        EXPECT_EQ(s.coil_id, KelDefaultCoilId(is_amt));
        EXPECT_STREQ(s.HXSN, KelDefaultCoilCode(is_amt));
        EXPECT_STREQ(s.HZSN, KelDefaultCoilCode(is_amt));
        EXPECT_EQ(s.EXLN, is_amt ? 20.0f : 80.0f);
        const KelTimeBlock t = acq->GetTimeBlock();
        EXPECT_EQ(t.MTSR, is_amt ? 0 : 1);
        EXPECT_EQ(t.STIM, int32_t(shifted));
        EXPECT_EQ(t.HSMP, is_amt ? 30 : 180);
        EXPECT_EQ(acq->GetGainBlock().sample_rate, is_amt ? 24000u : 2400u);
        EXPECT_EQ(acq->GetFilterBlock().TCHN, 5);
        EXPECT_EQ(acq->IsAmtRate(), is_amt);

        // The coil calibration block repeats the survey block's coil and probes.
        const KelCoilCalBlock cal = acq->GetCoilCalBlock();
        EXPECT_EQ(cal.coil_id, s.coil_id);
        EXPECT_STREQ(cal.HXSN, s.HXSN);
        EXPECT_STREQ(cal.HYSN, s.HYSN);
        EXPECT_STREQ(cal.HZSN, s.HZSN);

        EXPECT_FALSE(acq->IsCalibrated());
        EXPECT_EQ(acq->GetBoxCalCycles(), 6);
        EXPECT_EQ(acq->GetCoilCalCycles(), 10);
        EXPECT_FALSE(acq->GetAuth());
        EXPECT_FALSE(acq->GetAumt());
        EXPECT_EQ(acq->GetAumtTime(), 30.0f);
    }
}

TEST(GeoAcqKel, BoardsFollowTheSamplingMode)
{
    const CDevPtr dev = kel_dev("kel-boards");
    const std::shared_ptr<CGeoAcqKel> acq = dev->GetGeoAcqKel(true);
    const std::vector<AcqBoard> amt = {{BOARD_TYPE_AK5576, 0}};
    const std::vector<AcqBoard> mt = {{BOARD_TYPE_AD1282, 2}, {BOARD_TYPE_AK5576, 1}};
    EXPECT_EQ(acq->GetAcqBoards(), amt);
    EXPECT_EQ(dev->GetGeoAcqKel(false)->GetAcqBoards(), mt);

    // MT rates on the AMT object: the 1 kHz board first.
    KelTimeBlock t = acq->GetTimeBlock();
    t.MTSR = 3;
    acq->SetTimeBlock(t);
    EXPECT_FALSE(acq->IsAmtRate());
    EXPECT_EQ(acq->GetAcqBoards(), mt);
    t.MTSR = 0;
    acq->SetTimeBlock(t);
    EXPECT_EQ(acq->GetAcqBoards(), amt);
}

TEST(GeoAcqKel, SettersReplaceOnlyWhatDiffers)
{
    const CDevPtr dev = kel_dev("kel-set");
    CGeoAcqKel &acq = *dev->GetGeoAcqKel(false);
    const std::vector<std::string> before = held_items(acq);

    // The same content again: nothing changes.
    acq.SetSurveyBlock(acq.GetSurveyBlock());
    acq.SetGainBlock(acq.GetGainBlock());
    acq.SetTimeBlock(acq.GetTimeBlock());
    acq.SetFilterBlock(acq.GetFilterBlock());
    EXPECT_EQ(held_items(acq), before);

    // One field differing replaces the block.
    sim::KelParams p = held(acq);
    p.site = "S2";
    p.hsmp = 7;
    p.att[5] = 9;
    p.decl = 1.25f;
    put_params(acq, p);
    EXPECT_EQ(held_items(acq), items(p.tlvs()));

    // The coil calibration block is replaced even when only a probe differs.
    KelCoilCalBlock cal = acq.GetCoilCalBlock();
    set_text(cal.HYSN, "NEW1");
    acq.SetCoilCalBlock(cal);
    EXPECT_STREQ(acq.GetCoilCalBlock().HYSN, "NEW1");
    EXPECT_STRNE(acq.GetSurveyBlock().HYSN, "NEW1");
}

// --- requests on the fake transport ----------------------------------------------------------------

TEST(KelCommands, RequestBodies)
{
    Rig rig("kel-req");
    sim::KelParams p;
    p.auth = true;
    p.coil_id = -3;
    put_params(*rig.mt, p);
    // The simulator's own writer gives the order and the byte forms: tags 68, 72, 73, 40-54,
    // 55-61, 69-71, 62-67; integers big-endian, floats little-endian, texts with their NUL.
    const std::vector<std::string> want = items(p.tlvs());
    ASSERT_EQ(want[0], "68:s:01");
    ASSERT_EQ(want[3], "40:b:5356303100");

    CCmdTxAcqSetParam set(CMD_CODE_KEL_SET_PARAM, rig.mt);
    EXPECT_EQ(items(rig.request(set)), want);

    // 66 carries the block and nothing else, also when the typed maps hold something.
    CCmdTxAcqStartKelTs start(rig.mt);
    start.SetParamS32(1, 99);
    EXPECT_EQ(items(rig.request(start)), want);
    EXPECT_EQ(start.GetLogName(), QString::fromLatin1(CMD_LOG_START_ACQ));

    // 67: the box calibration cycles under tag 1, nothing else.
    rig.mt->SetBoxCalCycles(0x01020304);
    CCmdTxAcqStart box(CMD_CODE_KEL_START_CAL_BOX, rig.mt);
    box.SetParamS32(KEL_TAG_CAL_CYCLES, rig.mt->GetBoxCalCycles());
    EXPECT_EQ(items(rig.request(box)), items({Tlv::s32(1, 0x01020304)}));

    // 68: exactly the 31-byte block and the u32 cycles.
    KelCoilCalBlock cal{};
    cal.coil_id = 0x0605;
    set_text(cal.HXSN, "AB");
    set_text(cal.HYSN, "CDEFGHIJ");
    set_text(cal.HZSN, "K");
    rig.mt->SetCoilCalBlock(cal);
    rig.mt->SetCoilCalCycles(12);
    CCmdTxAcqStartKelCalCoil coil(rig.mt);
    std::vector<uint8_t> body = {0x05, 0x06, 0, 0};
    for (const char *probe : {"AB", "CDEFGHIJ", "K"}) {
        std::vector<uint8_t> field(KEL_STR_SIZE, 0);
        std::memcpy(field.data(), probe, std::strlen(probe));
        body.insert(body.end(), field.begin(), field.end());
    }
    ASSERT_EQ(body.size(), size_t(KEL_COIL_CAL_BLOCK_SIZE));
    EXPECT_EQ(items(rig.request(coil)), items({Tlv::raw(0, body), Tlv::u32(1, 12)}));

    CCmdTxKelGetInfo info(rig.amt);
    EXPECT_TRUE(rig.request(info).empty());
    EXPECT_EQ(info.GetLogName(), QString::fromLatin1(CMD_LOG_GET_KEL_INFO));
}

TEST(KelCommands, TextsFilledToTheBrimStillEndInTheirField)
{
    Rig rig("kel-brim");
    KelSurveyBlock s = rig.amt->GetSurveyBlock();
    std::memset(s.SITE, 'x', KEL_STR_SIZE);  // no NUL left
    rig.amt->SetSurveyBlock(s);
    CCmdTxAcqSetParam set(CMD_CODE_KEL_SET_PARAM, rig.amt);
    const std::vector<Tlv> got = rig.request(set);
    const Tlv *site = nullptr;
    for (const Tlv &t : got)
        site = t.tag == KEL_TAG_SITE ? &t : site;
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->value, std::vector<uint8_t>({'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 0}));
}

// --- replies ---------------------------------------------------------------------------------------

TEST(KelCommands, GetParamReplies)
{
    const sim::KelParams p;  // every field away from the defaults
    sim::KelParams site_cut = p;
    site_cut.site = "ABCDEFGH";

    struct Row {
        const char *what;
        std::vector<Tlv> reply;
        // The fields afterwards, given what the object held before (the station's set p with
        // AUTH and AUMT on and TIME 99).
        std::function<sim::KelParams(sim::KelParams)> want;
        uint16_t result;
    };
    const std::vector<Row> rows = {
        {"the whole set", p.tlvs(), [&](sim::KelParams) { return p; }, 0},
        {"no AUTH, AUMT or TIME", without(p.tlvs(), {68, 72, 73}),
         [&](sim::KelParams) {
             sim::KelParams w = p;
             w.auth = w.aumt = false;
             w.time = 30.0f;
             return w;
         },
         0},
        {"absent block tags keep their fields", without(p.tlvs(), {41, 50, 56, 69, 64}),
         [&](sim::KelParams before) {
             sim::KelParams w = p;
             w.site = before.site;
             w.stim = before.stim;
             w.hgn = before.hgn;
             w.gain1 = before.gain1;
             w.tchn = before.tchn;
             return w;
         },
         0},
        {"a 12-character site is cut to 8", replaced(p.tlvs(), Tlv::str(41, "ABCDEFGHIJKL")),
         [&](sim::KelParams) { return site_cut; }, 0},
        {"the coil byte is kept unsigned", replaced(p.tlvs(), Tlv::u8(43, 0xF0)),
         [&](sim::KelParams) {
             sim::KelParams w = p;
             w.coil_id = int8_t(0xF0);
             return w;
         },
         0},
        {"arrays of another length keep theirs", replaced(replaced(p.tlvs(), Tlv::raw(70, {1, 2, 3})), Tlv::raw(71, std::vector<uint8_t>(40, 7))),
         [&](sim::KelParams before) {
             sim::KelParams w = p;
             w.gain2 = before.gain2;
             w.att = before.att;
             return w;
         },
         0},
        {"a refused reply applies nothing", [&] {
             std::vector<Tlv> r = replaced(p.tlvs(), Tlv::str(41, "OTHER"));
             r.push_back(Tlv::u16(TLV_TAG_RESULT, 7));
             return r;
         }(),
         [&](sim::KelParams before) { return before; }, 7},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Rig rig("kel-get");
        sim::KelParams before = p;
        before.site = "OLD";
        before.stim = 5;
        before.hgn = 77;
        before.gain1 = {{7, 7, 7, 7, 7, 7}};
        before.gain2 = {{8, 8, 8, 8, 8, 8}};
        before.att = {{2, 2, 2, 2, 2, 2}};
        before.tchn = 5;
        before.auth = before.aumt = true;
        before.time = 99.0f;
        put_params(*rig.amt, before);
        CCmdTxAcqGetParam get(CMD_CODE_KEL_GET_PARAM, rig.amt);
        EXPECT_TRUE(rig.request(get).empty());
        EXPECT_EQ(core_test::answer(get, r.reply), r.result);
        EXPECT_EQ(held_items(*rig.amt), items(r.want(before).tlvs()));
        EXPECT_EQ(rig.amt->IsParamKnown(), r.result == 0);
        EXPECT_EQ(rig.amt->IsAmtRate(), held(*rig.amt).mtsr == 0);
    }

    // The coil type arrives as one byte and is kept as its unsigned value.
    Rig rig("kel-coil");
    CCmdTxAcqGetParam get(CMD_CODE_KEL_GET_PARAM, rig.mt);
    rig.request(get);
    EXPECT_EQ(core_test::answer(get, {Tlv::u8(KEL_TAG_COIL_ID, 0xF0)}), 0);
    EXPECT_EQ(rig.mt->GetSurveyBlock().coil_id, 0xF0);
}

// A reply carrying a value its field cannot hold (not finite, past a float, an angle outside -360 to
// 360 degrees) is refused as it arrives, as a TBL import refuses it: every block keeps what it held,
// the parameters stay unknown, and the log names the key.
TEST(KelCommands, GetParamRepliesWithValuesNoBlockHoldsAreRefusedWhole)
{
    const sim::KelParams p;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        uint8_t tag;
        float value;
        const char *key;
    } rows[] = {
        {KEL_TAG_EAZM, nan, "EAZM"},    {KEL_TAG_HAZM, inf, "HAZM"},    {KEL_TAG_DECL, -1e30f, "DECL"},
        {KEL_TAG_EAZM, 360.5f, "EAZM"}, {KEL_TAG_HAZM, -361.0f, "HAZM"}, {KEL_TAG_DECL, nan, "DECL"},
        {KEL_TAG_EXLN, nan, "EXLN"},    {KEL_TAG_EYLN, -inf, "EYLN"},    {KEL_TAG_TIME, nan, "TIME"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.key) + " = " + std::to_string(r.value));
        Rig rig("kel-bad");
        sim::KelParams before = p;
        before.site = "OLD";
        before.hgn = 77;
        before.eazm = before.hazm = before.decl = 1.0f;
        put_params(*rig.amt, before);
        CCmdTxAcqGetParam get(CMD_CODE_KEL_GET_PARAM, rig.amt);
        rig.request(get);
        const std::vector<std::string> held_before = held_items(*rig.amt);
        const std::string said = std::string("KEL parameters of ") + rig.dev->m_name + " refused: " + r.key + " = ";
        EXPECT_EQ(core_test::answer(get, replaced(p.tlvs(), Tlv::f32(r.tag, r.value))), ERR_PARAM_ERROR);
        EXPECT_EQ(held_items(*rig.amt), held_before);
        EXPECT_FALSE(rig.amt->IsParamKnown());
        EXPECT_TRUE(test_util::LogCapture::get().has(said)) << said;
    }
}

TEST(KelCommands, KelInfoReplies)
{
    struct Row {
        const char *what;
        bool before;
        std::vector<Tlv> reply;
        uint16_t result;
        bool after;
    };
    const std::vector<Row> rows = {
        {"calibrated", false, {Tlv::u8(0, 1)}, 0, true},
        {"not calibrated", true, {Tlv::u8(0, 0)}, 0, false},
        {"no TLV 0: not calibrated", true, {}, 0, false},
        {"refused: the flag stays", true, {Tlv::u8(0, 0), Tlv::u16(TLV_TAG_RESULT, 9)}, 9, true},
    };
    Rig rig("kel-info");
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        rig.mt->SetCalibrated(r.before);
        CCmdTxKelGetInfo info(rig.mt);
        rig.request(info);
        EXPECT_EQ(core_test::answer(info, r.reply), r.result);
        EXPECT_EQ(rig.mt->IsCalibrated(), r.after);
    }
}

// --- end to end ------------------------------------------------------------------------------------

// A discovered station offering both KEL modes, its simulator answering the KEL codes with p.
struct LiveKel {
    explicit LiveKel(const char *base) : st(base, core_test::live_ports()), acq_sim(st.inst) { acq_sim.set_kel(p); }
    bool found()
    {
        if (!st.wait_found())
            return false;
        dev = kel_dev(st.name);
        amt = dev->GetGeoAcqKel(true);
        mt = dev->GetGeoAcqKel(false);
        return amt && mt;
    }
    std::vector<sim::Request> requests(int code) const { return st.inst.snapshot().requests_of(uint8_t(code)); }
    void hold(bool on)
    {
        sim::Faults f = st.inst.faults();
        f.hold = on;
        st.inst.set_faults(f);
        if (!on)
            st.inst.release();
    }
    ~LiveKel()
    {
        if (amt)
            amt->ClearDevCmds();
    }

    sim::KelParams p;
    core_test::DiscoveredStation st;
    sim::AcqStation acq_sim;
    CDevPtr dev;
    std::shared_ptr<CGeoAcqKel> amt;
    std::shared_ptr<CGeoAcqKel> mt;
};

TEST(GeoAcqKelLive, ParametersGoAndComeBack)
{
    LiveKel a("kel-prm");
    ASSERT_TRUE(a.found());

    // The station's set before any set.
    EXPECT_FALSE(a.mt->IsParamKnown());
    EXPECT_EQ(a.mt->SendCmdGetParam(true), 0);
    EXPECT_EQ(held_items(*a.mt), items(a.p.tlvs()));
    EXPECT_TRUE(a.mt->IsParamKnown());
    EXPECT_FALSE(a.mt->IsAmtRate());

    // What is set comes back.
    sim::KelParams mine = a.p;
    mine.srvy = "LINE9";
    mine.egn = 8;
    mine.mtsr = 0;
    mine.eazm = 45.0f;
    mine.aumt = true;
    mine.time = 12.5f;
    put_params(*a.amt, mine);
    EXPECT_EQ(a.amt->SendCmdSetParam(true), 0);
    put_params(*a.amt, a.p);
    EXPECT_EQ(a.amt->SendCmdGetParam(true), 0);
    EXPECT_EQ(held_items(*a.amt), items(mine.tlvs()));
    EXPECT_TRUE(a.amt->IsAmtRate());

    // The calibrated flag of the KEL info read.
    a.acq_sim.set_kel_calibrated(true);
    EXPECT_EQ(a.amt->SendCmdGetKelInfo(true), 0);
    EXPECT_TRUE(a.amt->IsCalibrated());
    EXPECT_FALSE(a.mt->IsCalibrated());
    a.acq_sim.set_kel_calibrated(false, false);
    EXPECT_EQ(a.amt->SendCmdGetKelInfo(true), 0);
    EXPECT_FALSE(a.amt->IsCalibrated());
}

TEST(GeoAcqKelLive, StartsWriteTheirTaskAndCarryTheirValues)
{
    LiveKel a("kel-start");
    ASSERT_TRUE(a.found());

    // The time-series start: the KEL TLVs only, which the station keeps as its set.
    sim::KelParams mine = a.p;
    mine.site = "TS1";
    put_params(*a.mt, mine);
    EXPECT_EQ(a.mt->SendCmdStartTs(true), 0);
    EXPECT_EQ(a.dev->m_info->GetStatus().TaskType(), uint32_t(GEO_ACQ_TASK_ACQ));
    EXPECT_EQ(a.acq_sim.status().task_type, sim::kTaskAcq);
    std::vector<sim::Request> got = a.requests(CMD_CODE_KEL_START_TS);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(items(got[0].frame.params), items(mine.tlvs()));
    put_params(*a.mt, a.p);
    EXPECT_EQ(a.mt->SendCmdGetParam(true), 0);
    EXPECT_STREQ(a.mt->GetSurveyBlock().SITE, "TS1");

    // The box calibration with its cycles.
    a.mt->SetBoxCalCycles(9);
    EXPECT_EQ(a.mt->SendCmdStartCalBox(true), 0);
    EXPECT_EQ(a.dev->m_info->GetStatus().TaskType(), uint32_t(GEO_ACQ_TASK_CAL_BOX));
    EXPECT_EQ(a.acq_sim.status().task_type, sim::kTaskCalBox);
    got = a.requests(CMD_CODE_KEL_START_CAL_BOX);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(items(got[0].frame.params), items({Tlv::s32(1, 9)}));

    // The coil calibration with its block and cycles.
    a.mt->SetCoilCalCycles(4);
    EXPECT_EQ(a.mt->SendCmdStartCalCoil(true), 0);
    EXPECT_EQ(a.dev->m_info->GetStatus().TaskType(), uint32_t(GEO_ACQ_TASK_CAL_COIL));
    EXPECT_EQ(a.acq_sim.status().task_type, sim::kTaskCalCoil);
    got = a.requests(CMD_CODE_KEL_START_CAL_COIL);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].frame.params.size(), 2u);
    EXPECT_EQ(got[0].frame.params[0].value.size(), size_t(KEL_COIL_CAL_BLOCK_SIZE));
    EXPECT_EQ(items({got[0].frame.params[1]}), items({Tlv::u32(1, 4)}));

    // Each sender builds a new command: two starts queued at once are both sent.
    a.hold(true);
    EXPECT_EQ(a.mt->SendCmdStartCalBox(false), 0);
    EXPECT_EQ(a.mt->SendCmdStartCalBox(false), 0);
    a.hold(false);
    EXPECT_TRUE(eventually([&] { return a.requests(CMD_CODE_KEL_START_CAL_BOX).size() == 3; }));
}

TEST(GeoAcqKelLive, RefusedAndSilentStations)
{
    LiveKel a("kel-refuse"), b("kel-silent");
    ASSERT_TRUE(a.found());
    ASSERT_TRUE(b.found());

    a.st.inst.set_hook([](const sim::Request &req, sim::Reply &reply) {
        if (req.frame.code != CMD_CODE_KEL_START_TS)
            return false;
        reply.set_result(ERR_PARAM_ERROR);
        return true;
    });
    EXPECT_EQ(a.amt->SendCmdStartTs(true), ERR_PARAM_ERROR);
    a.st.inst.set_hook(nullptr);

    // A station that goes silent: the read ends as an overtime and nothing is applied.
    const std::vector<std::string> before = held_items(*b.amt);
    sim::Faults f;
    f.drop = true;
    b.st.inst.set_faults(f);
    auto waiting = std::async(std::launch::async, [&] { return b.amt->SendCmdGetParam(true); });
    ASSERT_TRUE(eventually([&] { return b.requests(CMD_CODE_KEL_GET_PARAM).size() == 1; }));
    b.st.inst.stop();
    EXPECT_EQ(waiting.get(), ERR_CMD_REQ_TIMEOUT);
    EXPECT_EQ(held_items(*b.amt), before);
    EXPECT_FALSE(b.amt->IsParamKnown());
}

// The parameter page's power-on step: "config dev" only when a setting differs from the stored
// block (compared as the bytes stand), with the antenna and default method kept, awaited.
TEST(GeoAcqKelLive, PowerOnSettingsSentOnlyWhenTheyDiffer)
{
    LiveKel a("kel-cfg");
    ASSERT_TRUE(a.found());
    const std::shared_ptr<CGeoAcqKel> kel = a.mt;
    // A block never received holds no antenna or method of the station's to keep: nothing goes out.
    ASSERT_FALSE(a.dev->m_info->m_cfg_valid.load());
    a.st.inst.clear_record();
    EXPECT_TRUE(kel->ConfigWanted(true, true));
    EXPECT_EQ(kel->ApplyConfig(true, true), ERR_STATE_NOT_OK);
    EXPECT_TRUE(a.st.inst.snapshot().requests.empty());
    struct Row {
        uint8_t cfg_acq, cfg_gain;
        bool acq, gain;
        bool sent;
    } rows[] = {
        {0, 0, false, false, false}, {0, 0, true, true, true}, {0, 0, false, true, true},
        {1, 1, true, true, false},   {2, 0, true, false, true}, {1, 0, false, false, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.cfg_acq) + std::to_string(r.cfg_gain) + std::to_string(r.acq) +
                     std::to_string(r.gain));
        DevCfgInfo cfg = a.dev->m_info->GetCfgInfo();
        cfg.SetGpsAntenna(1);
        cfg.SetDefaultMethod(GEO_AMT);
        cfg.SetPowerOnAcq(r.cfg_acq);
        cfg.bytes[25] = r.cfg_gain;
        a.dev->m_info->SetCfgInfo(cfg);
        a.st.inst.clear_record();
        EXPECT_EQ(kel->ApplyConfig(r.acq, r.gain), 0);
        const std::vector<sim::Request> reqs = a.st.inst.snapshot().requests;
        ASSERT_EQ(reqs.size(), r.sent ? 1u : 0u);
        if (!r.sent)
            continue;
        const sim::Frame &f = reqs[0].frame;
        EXPECT_EQ(f.code, CMD_CODE_CONFIG_DEV);
        EXPECT_EQ(core_test::sorted_tags(f), std::vector<int>({0, 1, 2, 7}));
        EXPECT_EQ(f.find(CFG_DEV_REQ_GPS_ANTENNA)->as_u8(), 1);
        EXPECT_EQ(f.find(CFG_DEV_REQ_DEF_METHOD)->as_s32(), GEO_AMT);
        EXPECT_EQ(f.find(CFG_DEV_REQ_POWER_ON_ACQ)->as_u8(), r.acq ? 1 : 0);
        EXPECT_EQ(f.find(CFG_DEV_REQ_AUTO_GAIN)->as_u8(), r.gain ? 1 : 0);
    }

    // The reply does not report the automatic gain: an accepted change is remembered, so turning it
    // back off is sent too, not taken for what the block already holds.
    DevCfgInfo cfg = a.dev->m_info->GetCfgInfo();
    cfg.SetPowerOnAcq(0);
    cfg.SetPowerOnAutoGain(0);
    a.dev->m_info->SetCfgInfo(cfg);
    a.st.inst.clear_record();
    EXPECT_EQ(kel->ApplyConfig(false, true), 0);
    EXPECT_EQ(a.dev->m_info->GetCfgInfo().PowerOnAutoGain(), 1);
    // No gain keeps the block's own: nothing to send.
    EXPECT_FALSE(kel->ConfigWanted(false, std::nullopt));
    EXPECT_EQ(kel->ApplyConfig(false, std::nullopt), 0);
    EXPECT_EQ(kel->ApplyConfig(a.dev->m_info->GetCfgInfo().PowerOnAcq() != 0, false), 0);
    EXPECT_EQ(a.dev->m_info->GetCfgInfo().PowerOnAutoGain(), 0);
    EXPECT_EQ(a.st.inst.snapshot().requests.size(), 2u);

    // A refused change gives the station's code back.
    a.st.inst.set_hook([](const sim::Request &req, sim::Reply &reply) {
        if (req.frame.code != CMD_CODE_CONFIG_DEV)
            return false;
        reply.set_result(ERR_STATE_NOT_OK);
        return true;
    });
    EXPECT_EQ(kel->ApplyConfig(true, false), ERR_STATE_NOT_OK);
    a.st.inst.set_hook(nullptr);
}

} // namespace

namespace {

// Each task of the KEL dialog sends its start, waits for it and leaves its task type in the station;
// the coil calibration waits for a calibrated instrument, and a refused start comes back as the
// station's code.
TEST(GeoAcqKelLive, StartTaskByType)
{
    LiveKel a("kel-task");
    ASSERT_TRUE(a.found());
    struct Row {
        uint32_t task;
        bool calibrated;
        uint16_t refuse;  // the station's answer to the start, 0 to accept it
        int code;         // the start sent, 0 for none
        uint16_t outcome;
    } rows[] = {
        {GEO_ACQ_TASK_ACQ, false, 0, CMD_CODE_KEL_START_TS, 0},
        {GEO_ACQ_TASK_CAL_BOX, false, 0, CMD_CODE_KEL_START_CAL_BOX, 0},
        {GEO_ACQ_TASK_CAL_COIL, false, 0, 0, ERR_STATE_NOT_OK},
        {GEO_ACQ_TASK_CAL_COIL, true, 0, CMD_CODE_KEL_START_CAL_COIL, 0},
        {GEO_ACQ_TASK_TEST, false, 0, sim::kCodeStartTest, 0},
        {GEO_ACQ_TASK_SELF_CHECK, false, 0, 0, 0},
        {GEO_ACQ_TASK_CAL_BOX, false, ERR_PARAM_ERROR, CMD_CODE_KEL_START_CAL_BOX, ERR_PARAM_ERROR},
    };
    const int starts[] = {CMD_CODE_KEL_START_TS, CMD_CODE_KEL_START_CAL_BOX, CMD_CODE_KEL_START_CAL_COIL,
                          sim::kCodeStartTest, sim::kCodeStartSelfCheck};
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "task " << r.task << " calibrated " << r.calibrated);
        a.mt->SetCalibrated(r.calibrated);
        const uint16_t refuse = r.refuse;
        const int code = r.code;
        a.st.inst.set_hook([refuse, code](const sim::Request &req, sim::Reply &reply) {
            if (refuse == 0 || req.frame.code != code)
                return false;
            reply.set_result(refuse);
            return true;
        });
        std::map<int, size_t> before;
        for (int c : starts)
            before[c] = a.requests(c).size();
        a.dev->SetTaskType(0);
        EXPECT_EQ(a.mt->StartTask(r.task), r.outcome);
        for (int c : starts)
            EXPECT_EQ(a.requests(c).size(), before[c] + (c == r.code ? 1 : 0)) << "code " << c;
        if (r.code != 0) {
            EXPECT_EQ(a.dev->GetTaskType(), r.task);
        }
        a.st.inst.set_hook(nullptr);
    }
}

}  // namespace
