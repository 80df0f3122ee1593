// The acquisition commands on the fake transport: the request bytes each builds from its object, and
// what each reply reader stores (reply bodies written by the simulator's encoder, read by the
// centre's TLV reader), with the object's signals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <QSignalSpy>

#include "core/acq/cmd_tx_acq.h"
#include "core/cmd_case.h"
#include "core/fake_addr_dev.h"
#include "core/geo_acq_test.h"
#include "core/station/dev.h"
#include "foundation/byte_order.h"
#include "foundation/err.h"
#include "link/cmd.h"
#include "link/tlv.h"
#include "processing/sip_prm.h"

using core_test::FakeDev;
using core_test::items;
using core_test::GeoAcqTest;
using sim::Tlv;

namespace {

class Env : public ::testing::Environment {
public:
    void SetUp() override { core_test::start_library(); }
};
// Built during static initialisation, so the library is started before any test body runs. gtest
// takes ownership of the object, so nothing here may delete it.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new Env);

// Borrows the encoder's own f64 byte layout: each double goes through Tlv::f64 with a dummy tag 0,
// and only the value bytes are kept, 8 per number, back to back in list order.
std::vector<uint8_t> le_doubles(std::initializer_list<double> v)
{
    std::vector<uint8_t> out;
    for (double d : v) {
        const std::vector<uint8_t> b = Tlv::f64(0, d).value;
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Packs each word low byte first, 4 bytes a word with no separators, so 11 becomes 0B 00 00 00.
// Fewer words than a mask has bits make the short replies of the results table.
std::vector<uint8_t> le_words(std::initializer_list<uint32_t> v)
{
    std::vector<uint8_t> out;
    for (uint32_t w : v)
        out.insert(out.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)});
    return out;
}

// The result block is made of 32-bit words, so a float is expected by its bit pattern. The
// comparison is then exact, and floats and masks can share one table.
uint32_t fbits(float f)
{
    return byte_order::float_bits(f);
}

// A station on the fake transport with a test acquisition object on the 1 kHz board.
struct Rig {
    // The initialiser order follows the member order below and must stay so: the device needs the
    // station's name, and the acquisition object is handed the device's raw pointer. Destruction
    // runs the other way, so the object goes before the device it points to.
    explicit Rig(const char *base, bool board = true)
        : st(base), dev(std::make_shared<CDev>(nullptr, st.name())), acq(std::make_shared<GeoAcqTest>(dev.get()))
    {
        if (board)
            acq->SetBoard(std::make_shared<CBoardAd1282>(), 2);
    }

    std::vector<Tlv> request(CCmdTx &c) { return core_test::request(st, c); }
    static uint16_t answer(CCmdTx &c, const std::vector<Tlv> &params) { return core_test::answer(c, params); }
    // The three masks are adjacent 32-bit little-endian words of the status block, at offsets 27,
    // 31 and 35. They start at odd offsets, so they are written bytewise through put_le32, not
    // through a cast pointer.
    void set_status_masks(uint32_t self_check, uint32_t volt, uint32_t ground)
    {
        dev->m_info->UpdateStatus([&](DevStatus &s) {
            byte_order::put_le32(s.bytes + 27, self_check);
            byte_order::put_le32(s.bytes + 31, volt);
            byte_order::put_le32(s.bytes + 35, ground);
        });
    }
    // An empty mask is passed as a null pointer with length 0. Otherwise the block points into the
    // by-value vector, which lives only until this function returns.
    void set_blob(uint32_t method, std::vector<uint8_t> mask)
    {
        DevBlob b{method, uint32_t(mask.size()), mask.empty() ? nullptr : mask.data()};
        dev->m_info->SetBlob(b);
    }

    FakeDev st;
    std::shared_ptr<CDev> dev;
    std::shared_ptr<GeoAcqTest> acq;
};

// Shapes the test object's array: 6 channels of which mask carry values, harm harmonics, 2 stack
// blocks.
void shape(GeoAcqTest &acq, int harm, int mask = 0x3F)
{
    // The whole parameter block is initialised first, so harm_num is the only field that differs
    // from the defaults. With the default mask 0x3F, bits 0 to 5, a block holds 6 x harm values: 6
    // for one harmonic, 120 for twenty.
    SipPrmMeas m;
    SipPubInitPrmMeas(&m);
    m.harm_num = harm;
    acq.ch_mask = mask;
    acq.SetParamMeas(&m);
}

// Tags 3, 4, 6 and 15 depend on the flags of the record; the other tags go out in every row. The
// file name is set in every row too, so the rows without save also show that tag 6 is left out.
TEST(CmdTxAcq, StartTestRequestFromTheTestRecord)
{
    struct Row {
        const char *what;
        uint8_t timed, save, save_list;
        std::vector<int> tags;
    } rows[] = {
        {"defaults", 0, 0, 0, {8, 9, 0, 13, 1, 2, 14, 5, 7, 10, 11, 12}},
        {"timed", 1, 0, 0, {8, 9, 0, 13, 1, 2, 14, 3, 4, 5, 7, 10, 11, 12}},
        {"saved", 0, 1, 0, {8, 9, 0, 13, 1, 2, 14, 5, 6, 7, 10, 11, 12}},
        {"save list", 0, 0, 1, {8, 9, 0, 13, 1, 2, 14, 5, 3, 15, 7, 10, 11, 12}},
        {"timed and save list: start time once", 1, 0, 1, {8, 9, 0, 13, 1, 2, 14, 3, 4, 5, 15, 7, 10, 11, 12}},
    };
    for (const Row &r : rows) {
        Rig rig("test55");
        // The test record is edited through a pointer into the object, so the lock is held from
        // before the pointer is taken until the last read through it.
        rig.acq->Lock();
        AcqChPrm *p = rig.acq->GetTestPrm();
        p->timed = r.timed;
        p->save = r.save;
        p->extra_present = r.save_list;
        p->cal_freq = 2.5f;
        AcqChPrmSetAtt(p, 2, 8);
        AcqChPrmSetGain(p, 5, 0, 4);
        AcqChPrmSetExtra(p, 1, 0);
        AcqChPrmSetName(p, "tfile");
        // The two times are read back from the record, since this test does not set them; the
        // timed and save-list rows must send exactly these values.
        const int32_t start = p->start_time, end = p->end_time;
        rig.acq->Unlock();

        CCmdTxAcqStartTest cmd(rig.acq);
        const std::vector<Tlv> got = rig.request(cmd);
        // The tag order is compared on its own before the values, so a missing or misplaced tag
        // shows up as a short list of numbers.
        std::vector<int> tags;
        for (const Tlv &t : got)
            tags.push_back(t.tag);
        EXPECT_EQ(tags, r.tags) << r.what;

        std::vector<Tlv> want = {Tlv::u8(8, 6),        Tlv::u8(9, 1),  Tlv::u32(0, 4800), Tlv::u32(13, 15),
                                 Tlv::u8(1, 0),        Tlv::u8(2, r.timed), Tlv::u8(14, r.save_list)};
        if (r.timed) {
            want.push_back(Tlv::s32(3, start));
            want.push_back(Tlv::s32(4, end));
        }
        want.push_back(Tlv::u8(5, r.save));
        if (r.save)
            want.push_back(Tlv::str(6, "tfile"));
        // The save list needs the start time as well. When the timed part has already sent tag 3
        // it must not be sent again, so it is added here only for an untimed record. Tag 15 then
        // has one byte per channel, with the 0 set for channel 1 above.
        if (r.save_list) {
            if (!r.timed)
                want.push_back(Tlv::s32(3, start));
            want.push_back(Tlv::raw(15, {1, 0, 1, 1, 1, 1}));
        }
        // The per-channel arrays are indexed from 0: the 8 set for channel 2 is the third byte of
        // tag 11, and the 4 set for channel 5 is the last byte of tag 12. Channels left alone keep
        // 1 in both.
        want.push_back(Tlv::f32(7, 2.5f));
        want.push_back(Tlv::raw(10, {0, 0, 0, 0, 0, 0}));
        want.push_back(Tlv::raw(11, {1, 1, 8, 1, 1, 1}));
        want.push_back(Tlv::raw(12, {1, 1, 1, 1, 1, 4}));
        EXPECT_EQ(items(got), items(want)) << r.what;
    }
}

TEST(CmdTxAcq, StartRequestsByCode)
{
    // One rig serves all rows, so settings carry over from row to row. The noise_check set by the
    // shorted row is still 1 in the open row, yet tag 13 is not expected there: the input mode
    // decides which fields are sent.
    Rig rig("starts");
    struct Row {
        const char *what;
        // A plain function pointer is enough because the setters capture nothing; each gets the
        // shared rig as its argument and changes it before the command is built.
        void (*set)(Rig &);
        int code;
        std::vector<Tlv> want;
    } rows[] = {
        {"self-check, none chosen: the mode only",
         [](Rig &) {}, CMD_CODE_ACQ_START_SELF_CHECK, {Tlv::u8(0, 3)}},
        {"self-check, input shorted",
         [](Rig &g) {
             g.acq->Lock();
             g.acq->GetSelfCheckPrm()->input_mode = SELF_CHECK_SHORTED;
             g.acq->GetSelfCheckPrm()->noise_check = 1;
             g.acq->Unlock();
         },
         CMD_CODE_ACQ_START_SELF_CHECK, {Tlv::u8(0, 0), Tlv::u8(13, 1)}},
        {"self-check, input open: the board's attenuations",
         [](Rig &g) {
             // A self-check request starts with the input mode in tag 0, followed by that mode's
             // own tags: 13 for shorted, 1 to 5 for open, 6 to 12 for external. Flags that are not
             // set are still sent, as 0.
             g.acq->Lock();
             SelfCheckPrm *p = g.acq->GetSelfCheckPrm();
             p->input_mode = SELF_CHECK_OPEN;
             p->cal_freq = 4.0f;
             p->cal_check = 1;
             g.acq->Unlock();
         },
         CMD_CODE_ACQ_START_SELF_CHECK,
         {Tlv::u8(0, 1), Tlv::f32(1, 4.0f), Tlv::u8(2, 1), Tlv::u8(3, 0), Tlv::u8(4, 1), Tlv::raw(5, {1})}},
        {"self-check, external source",
         [](Rig &g) {
             g.acq->Lock();
             SelfCheckPrm *p = g.acq->GetSelfCheckPrm();
             p->input_mode = SELF_CHECK_EXT_SIGNAL;
             p->ext_freq = 8.0f;
             p->ext_amp = 100.0f;
             p->thd_check = 1;
             p->crosstalk_ch = 3;
             p->ext_res = 1000.0f;
             g.acq->Unlock();
         },
         CMD_CODE_ACQ_START_SELF_CHECK,
         {Tlv::u8(0, 2), Tlv::f32(6, 8.0f), Tlv::f32(7, 100.0f), Tlv::u8(8, 0), Tlv::u8(9, 1), Tlv::u8(10, 0),
          Tlv::u8(11, 3), Tlv::f32(12, 1000.0f)}},
        {"ground resistance",
         [](Rig &g) {
             // The common parameters are changed on a copy and written back with SetCommPrm, so no
             // lock is taken here, unlike the self-check rows that write through a pointer.
             AcqCommPrm p = g.acq->GetCommPrm();
             p.ch_sel_present = 1;
             const uint8_t sel[6] = {1, 0, 1, 1, 0, 0};
             std::copy(sel, sel + 6, p.ch_sel);
             g.acq->SetCommPrm(p);
         },
         CMD_CODE_ACQ_START_GROUND_RES,
         {Tlv::u32(0, 2400), Tlv::f32(1, 75.0f), Tlv::u32(2, 75), Tlv::u8(3, 1), Tlv::u8(4, 0),
          Tlv::raw(5, {1, 0, 1, 1, 0, 0})}},
        {"self potential",
         [](Rig &g) {
             AcqCommPrm p = g.acq->GetCommPrm();
             // Only the start time and the flag are set, and they come out as tags 0 and 3. Tags 1
             // and 2 carry the values the object already held.
             p.sp_start_time = 1511;
             p.sp_flag_g = 1;
             g.acq->SetCommPrm(p);
         },
         CMD_CODE_ACQ_START_SELF_POTENTIAL, {Tlv::s32(0, 1511), Tlv::u32(1, 10), Tlv::u32(2, 15), Tlv::u8(3, 1)}},
        {"another code: nothing of its own", [](Rig &) {}, 68, {}},
    };
    for (const Row &r : rows) {
        r.set(rig);
        std::unique_ptr<CCmdTx> cmd;
        // Self-check has its own command class. Every other code, including 68, goes through the
        // general start command, which picks the fields by code and writes none for a code it has
        // no fields for.
        if (r.code == CMD_CODE_ACQ_START_SELF_CHECK)
            cmd = std::make_unique<CCmdTxAcqStartSelfCheck>(rig.acq);
        else
            cmd = std::make_unique<CCmdTxAcqStart>(r.code, rig.acq);
        EXPECT_EQ(items(rig.request(*cmd)), items(r.want)) << r.what;
        // The command is cancelled before its unique_ptr destroys it, and before the next row
        // sends another one through the same station.
        cmd->CancelLocked();
    }
}

TEST(CmdTxAcq, MethodBlockGoesWithTheMethodsCodes)
{
    Rig rig("method");
    SipPrmMeas prm = rig.acq->GetPrm();
    prm.harm_num = 7;
    // Setting the parameters from this side does not make them known: IsParamKnown is still false
    // further down, until a reply has been decoded.
    rig.acq->SetPrm(prm);
    CCmdTxAcqStart start(rig.acq->GetCmdCodeStart(), rig.acq);
    CCmdTxAcqSetParam set(rig.acq->GetCmdCodeSetParam(), rig.acq);
    CCmdTxAcqGetParam get(rig.acq->GetCmdCodeGetParam(), rig.acq);
    for (CCmdTx *c : std::initializer_list<CCmdTx *>{&start, &set}) {
        const std::vector<Tlv> got = rig.request(*c);
        ASSERT_FALSE(got.empty()) << c->GetCode();
        EXPECT_EQ(got.front().tag, SIP_TAG_PROJECT_NAME) << c->GetCode();
        // Apart from the project name, which must come first, the order of the method's tags is
        // left open, so the whole request is searched for the harmonic count.
        bool harm = false;
        for (const Tlv &t : got)
            harm = harm || (t.tag == SIP_TAG_HARM_NUM && t.as_s32() == 7);
        EXPECT_TRUE(harm) << c->GetCode();
    }
    EXPECT_TRUE(rig.request(get).empty());

    // The reply goes through the method's decoder; only an accepted one makes the block known.
    EXPECT_FALSE(rig.acq->IsParamKnown());
    // The reply says 9 while the object holds 7, so reading 9 afterwards proves that the decoder
    // wrote the block.
    EXPECT_EQ(Rig::answer(get, {Tlv::s32(SIP_TAG_HARM_NUM, 9)}), 0);
    EXPECT_TRUE(rig.acq->IsParamKnown());
    EXPECT_EQ(rig.acq->GetPrm().harm_num, 9);
}

// Each tag asks for the bits the station reports and the centre does not hold yet: 0x07 without
// 0x05 gives 0x02, 0x3F without 0x3F gives 0, and the ground mask 0x21 is asked for whole because
// none of its bits are held.
TEST(CmdTxAcq, GetResultsAsksForWhatTheCentreLacks)
{
    Rig rig("ret58");
    rig.set_status_masks(0x07, 0x3F, 0x21);
    rig.acq->Lock();
    rig.acq->GetCommRes()->words[ACQ_RES_SELF_CHECK_MASK] = 0x05;
    rig.acq->GetCommRes()->words[ACQ_RES_VOLT_MASK] = 0x3F;
    rig.acq->Unlock();
    CCmdTxAcqGetRet cmd(rig.acq);
    EXPECT_EQ(items(rig.request(cmd)), items({Tlv::s32(0, 0x02), Tlv::s32(1, 0), Tlv::s32(2, 0x21)}));

    CCmdTxAcqGetRaw raw(rig.acq);
    EXPECT_EQ(items(rig.request(raw)), items({Tlv::u32(0, 0), Tlv::u32(1, 64)}));
    CCmdTxSelfCheckGetFunStatus fun(rig.acq);
    EXPECT_TRUE(rig.request(fun).empty());
}

// Each group of the result block is a mask word followed by one word per channel: 0 with 1
// onwards, 7 with 8 onwards for ac and 14 onwards for dc, and 20 with 21 onwards. Values arrive
// packed, one for each set bit from the lowest up, so mask 0b101 puts the second ac value, 2.5,
// into word 10 for channel 2, not into word 9.
TEST(CmdTxAcq, GetResultsReplyTable)
{
    // The pattern has bits set in every byte, so a mask word of exactly 5 afterwards shows that
    // the reply replaces the old mask and does not add to it.
    const uint32_t kOld = 0xEEEEEEEE;
    struct Row {
        const char *what;
        std::vector<Tlv> params;
        // A stored mask keeps only the bits whose values came complete. Six bytes hold one whole
        // 4-byte value, so mask 0x3 is stored as 0x1 and the two spare bytes are dropped.
        std::vector<std::pair<int, uint32_t>> changed;  // every other word keeps kOld
        // The signal follows stored words, not the final mask: ac without dc leaves the mask at 0
        // but still signals once, while a reply with only zero masks does not signal.
        int signal_count;
    } rows[] = {
        {"ac/dc mask 0b101: words 8, 10, 14, 16 and 7",
         {Tlv::s32(2, 5), Tlv::raw(3, le_words({fbits(1.5f), fbits(2.5f), 9, 9, 9, 9})),
          Tlv::raw(4, le_words({fbits(-0.25f), fbits(3.0f), 9, 9, 9, 9}))},
         {{7, 5}, {8, fbits(1.5f)}, {10, fbits(2.5f)}, {14, fbits(-0.25f)}, {16, fbits(3.0f)}},
         1},
        {"all masks 0: nothing, no signal", {Tlv::s32(0, 0), Tlv::s32(2, 0), Tlv::s32(5, 0)}, {}, 0},
        {"no tags at all", {}, {}, 0},
        {"self-check 0b111 with two values: the third keeps its word and its bit is left out",
         {Tlv::s32(0, 7), Tlv::raw(1, le_words({11, 22}))},
         {{0, 3}, {1, 11}, {2, 22}},
         1},
        {"a value string cut inside a value", {Tlv::s32(5, 0x3), Tlv::raw(6, {1, 0, 0, 0, 2, 0})}, {{20, 1}, {21, 1}}, 1},
        {"bits above 5 carry no value and stay in the mask",
         {Tlv::s32(5, 0x41), Tlv::raw(6, le_words({fbits(500.0f)}))},
         {{20, 0x41}, {21, fbits(500.0f)}},
         1},
        {"ac without dc: the words that came are stored, the bit waits for both",
         {Tlv::s32(2, 1), Tlv::raw(3, le_words({fbits(1.0f)}))},
         {{7, 0}, {8, fbits(1.0f)}},
         1},
    };
    for (const Row &r : rows) {
        Rig rig("ret58r");
        rig.acq->Lock();
        for (uint32_t &w : rig.acq->GetCommRes()->words)
            w = kOld;
        rig.acq->Unlock();
        QSignalSpy spy(rig.acq.get(), &CGeoAcq::commResUpdated);
        CCmdTxAcqGetRet cmd(rig.acq);
        rig.request(cmd);
        EXPECT_EQ(Rig::answer(cmd, r.params), 0) << r.what;
        EXPECT_EQ(spy.count(), r.signal_count) << r.what;

        // All words are compared, not just the changed ones, so a write into a neighbouring group
        // fails the row too.
        std::vector<uint32_t> want(ACQ_RES_WORD_NUM, kOld);
        for (const auto &c : r.changed)
            want[size_t(c.first)] = c.second;
        // The words are copied out under the lock and compared after it is released.
        rig.acq->Lock();
        const std::vector<uint32_t> got(rig.acq->GetCommRes()->words, rig.acq->GetCommRes()->words + ACQ_RES_WORD_NUM);
        rig.acq->Unlock();
        EXPECT_EQ(got, want) << r.what;
    }
}

// The request takes the station's mask, drops the blocks already full and asks for the lowest ones
// left. With 0xFF and blocks 0 to 2 full, 0xF8 remains, and its two lowest bits give 0x18 with 2 x
// 6 = 12 values. Blocks of 120 values go one at a time.
TEST(CmdTxAcq, GetSpectraBlocksPerRequest)
{
    struct Row {
        const char *what;
        int harm;
        int reserve;                    // stack blocks held (one frequency)
        // The mask sent is as long as the array's own: 24 blocks make 3 bytes. A one-byte station
        // mask counts as 0 for the other two, and with blocks 0 to 7 full nothing is left to ask
        // for, so the count is 0.
        std::vector<uint8_t> blob;      // the station's mask
        int full;                       // blocks 0 .. full - 1 already full in the array
        std::vector<Tlv> want;
    } rows[] = {
        {"6 channels x 1 harmonic: 2 blocks", 1, 8, {0xFF}, 0,
         {Tlv::u32(1, 1), Tlv::raw(0, {0x03}), Tlv::u32(2, 12)}},
        {"20 harmonics: 1 block", 20, 8, {0xFE}, 0, {Tlv::u32(1, 1), Tlv::raw(0, {0x02}), Tlv::u32(2, 120)}},
        {"full blocks are not asked for", 1, 8, {0xFF}, 3, {Tlv::u32(1, 1), Tlv::raw(0, {0x18}), Tlv::u32(2, 12)}},
        {"a blob mask shorter than the array's clears the bytes beyond it", 1, 24, {0xFF}, 8,
         {Tlv::u32(1, 3), Tlv::raw(0, {0, 0, 0}), Tlv::u32(2, 0)}},
        {"no values per block: nothing to ask", 0, 0, {0xFF}, 0, {Tlv::u32(1, 0), Tlv::u32(2, 0)}},
    };
    for (const Row &r : rows) {
        Rig rig("spect59");
        shape(*rig.acq, r.harm);
        CSpectArray &a = rig.acq->GetSpectArray();
        a.DoReserveCalNum(r.reserve);
        // Fills the leading blocks through the array's own setter. For 3 blocks of 6 values that
        // is 18 items and the mask 0x07; the byte count is rounded up, so 8 blocks still need one
        // byte.
        if (r.full > 0) {
            const int n = r.full * a.DoGetItemNumEachBlock();
            std::vector<complex_t> cpx(size_t(n), complex_t{1.0, 0.0});
            std::vector<u8> judge(size_t(n), 0);
            std::vector<uint8_t> m(size_t((r.full + 7) / 8), 0);
            for (int b = 0; b < r.full; ++b)
                m[size_t(b / 8)] |= uint8_t(1u << (b % 8));
            // The setter returns the number of blocks it stored. The test stops here if that is
            // wrong, because the expected request rests on these blocks being full.
            ASSERT_EQ(a.DoSetSpectOfMask(cpx.data(), judge.data(), u32(n), m.data(), int(m.size())), r.full);
        }
        rig.set_blob(GeoAcqTest::kGeoType, r.blob);
        CCmdTxAcqGetSpect cmd(rig.acq);
        EXPECT_EQ(items(rig.request(cmd)), items(r.want)) << r.what;
    }
}

// A reply is checked as a whole before anything is stored. In the not-a-number row only the first
// of 12 values is bad, yet none of them ends up in the array and no signal is sent.
TEST(CmdTxAcq, GetSpectraReplyTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Two blocks asked for (6 channels x 1 harmonic): values 12 x 16 bytes, judges 12.
    auto values = [](int n, double first = 1.0) {
        std::vector<uint8_t> v;
        for (int i = 0; i < n; ++i) {
            const std::vector<uint8_t> d = le_doubles({i == 0 ? first : 0.5 * i, -1.0 * i});
            v.insert(v.end(), d.begin(), d.end());
        }
        return v;
    };
    // Item 1 alone gets a non-zero judge, which the check at the end looks for; n must therefore
    // be at least 2.
    auto judges = [](int n) {
        std::vector<uint8_t> j(size_t(n), 0);
        j[1] = 3;
        return j;
    };
    struct Row {
        const char *what;
        std::vector<Tlv> params;
        // The count must equal blocks x 6, so 11 or 7 is refused. Value and judge strings may be
        // longer than the count needs, and the rest is ignored, but never shorter.
        uint16_t err;
        int valid;      // items holding a value afterwards
        int signal_count;
        // Only an accepted reply that leaves some of the blocks missing sends the command back. A
        // refused reply does not, and neither does an empty one with mask length 0.
        bool more;      // blocks still missing: goes back into the job
        // Rows that leave this out ask for both blocks. The row with 0x01 asks for block 0 only,
        // so a reply with block 1 is refused although the array has room for it.
        uint8_t blob = 0x03;  // the station's mask: the blocks asked for
    } rows[] = {
        {"both blocks", {Tlv::u32(1, 1), Tlv::raw(0, {0x03}), Tlv::u32(2, 12), Tlv::raw(3, values(12)),
                         Tlv::raw(4, judges(12))}, 0, 12, 1, false},
        {"the first block: the second is still missing",
         {Tlv::u32(1, 1), Tlv::raw(0, {0x01}), Tlv::u32(2, 6), Tlv::raw(3, values(6)), Tlv::raw(4, judges(6))}, 0, 6,
         1, true},
        {"longer value strings than the count need", {Tlv::u32(1, 1), Tlv::raw(0, {0x01}), Tlv::u32(2, 6),
                                                      Tlv::raw(3, values(8)), Tlv::raw(4, judges(8))}, 0, 6, 1, true},
        {"mask length 0: nothing to store", {Tlv::u32(1, 0)}, 0, 0, 0, false},
        {"a count short of the blocks", {Tlv::u32(1, 1), Tlv::raw(0, {0x03}), Tlv::u32(2, 11),
                                         Tlv::raw(3, values(11)), Tlv::raw(4, judges(11))}, ERR_PARAM_ERROR, 0, 0, false},
        {"a count over the blocks", {Tlv::u32(1, 1), Tlv::raw(0, {0x01}), Tlv::u32(2, 7), Tlv::raw(3, values(7)),
                                     Tlv::raw(4, judges(7))}, ERR_PARAM_ERROR, 0, 0, false},
        {"values shorter than the count", {Tlv::u32(1, 1), Tlv::raw(0, {0x03}), Tlv::u32(2, 12),
                                           Tlv::raw(3, values(11)), Tlv::raw(4, judges(12))}, ERR_PARAM_ERROR, 0, 0, false},
        {"judges shorter than the count", {Tlv::u32(1, 1), Tlv::raw(0, {0x03}), Tlv::u32(2, 12),
                                           Tlv::raw(3, values(12)), Tlv::raw(4, judges(11))}, ERR_PARAM_ERROR, 0, 0, false},
        {"a block beyond the array", {Tlv::u32(1, 1), Tlv::raw(0, {0x07}), Tlv::u32(2, 18), Tlv::raw(3, values(18)),
                                      Tlv::raw(4, judges(18))}, ERR_PARAM_ERROR, 0, 0, false},
        {"a block the array holds but the request did not name", {Tlv::u32(1, 1), Tlv::raw(0, {0x03}),
                                                                  Tlv::u32(2, 12), Tlv::raw(3, values(12)),
                                                                  Tlv::raw(4, judges(12))}, ERR_PARAM_ERROR, 0, 0,
         false, 0x01},
        {"a mask longer than asked", {Tlv::u32(1, 2), Tlv::raw(0, {0x01, 0x01}), Tlv::u32(2, 12),
                                      Tlv::raw(3, values(12)), Tlv::raw(4, judges(12))}, ERR_PARAM_ERROR, 0, 0, false},
        {"a mask shorter than its length", {Tlv::u32(1, 2), Tlv::raw(0, {0x01}), Tlv::u32(2, 6),
                                            Tlv::raw(3, values(6)), Tlv::raw(4, judges(6))}, ERR_PARAM_ERROR, 0, 0, false},
        {"a value that is not a number", {Tlv::u32(1, 1), Tlv::raw(0, {0x03}), Tlv::u32(2, 12),
                                          Tlv::raw(3, values(12, nan)), Tlv::raw(4, judges(12))}, ERR_PARAM_ERROR, 0,
         0, false},
        {"an infinite value", {Tlv::u32(1, 1), Tlv::raw(0, {0x03}), Tlv::u32(2, 12),
                               Tlv::raw(3, values(12, std::numeric_limits<double>::infinity())),
                               Tlv::raw(4, judges(12))}, ERR_PARAM_ERROR, 0, 0, false},
    };
    for (const Row &r : rows) {
        Rig rig("spect59r");
        shape(*rig.acq, 1);
        rig.set_blob(GeoAcqTest::kGeoType, {r.blob});
        QSignalSpy spy(rig.acq.get(), &CGeoAcq::spectUpdated);
        CCmdTxAcqGetSpect cmd(rig.acq);
        // Two blocks make 12 values, one makes 6. The request is asserted first because the reply
        // is judged against the mask that was asked for.
        const uint32_t asked = r.blob == 0x03 ? 12 : 6;
        ASSERT_EQ(items(rig.request(cmd)), items({Tlv::u32(1, 1), Tlv::raw(0, {r.blob}), Tlv::u32(2, asked)}))
            << r.what;
        EXPECT_EQ(Rig::answer(cmd, r.params), r.err) << r.what;
        EXPECT_EQ(cmd.GetErrCode(), r.err) << r.what;
        EXPECT_EQ(rig.acq->GetSpectArray().DoGetItemNumOfValid(true), r.valid) << r.what;
        EXPECT_EQ(spy.count(), r.signal_count) << r.what;
        EXPECT_EQ(cmd.IsMorePending(), r.more) << r.what;
        // Every row that stores something includes block 0. Its second item is the one to look at,
        // as its real part, imaginary part and judge are all non-zero.
        if (r.valid > 0) {
            // Block 0, channel 1: the second value and its judge.
            const SpectItem it = rig.acq->GetSpectArray().DoGetItemOf(1, 0, 0, 0);
            EXPECT_EQ(it.cpx.re, 0.5) << r.what;
            EXPECT_EQ(it.cpx.im, -1.0) << r.what;
            EXPECT_EQ(it.judge, 3) << r.what;
        }
    }
}

// The flags are stored in tag order, and a tag that is missing takes its default: 1 for tags 0 and
// 1, 0 for tag 2. A reply with tag 2 alone therefore gives 1, 1, 1.
TEST(CmdTxAcq, SelfCheckFunctionStatusReply)
{
    struct Row {
        std::vector<Tlv> params;
        std::vector<uint8_t> flags;
    } rows[] = {
        {{}, {1, 1, 0}},
        {{Tlv::u8(0, 0), Tlv::u8(1, 0), Tlv::u8(2, 1)}, {0, 0, 1}},
        {{Tlv::u8(2, 1)}, {1, 1, 1}},
    };
    for (const Row &r : rows) {
        Rig rig("fun93");
        CCmdTxSelfCheckGetFunStatus cmd(rig.acq);
        rig.request(cmd);
        EXPECT_EQ(Rig::answer(cmd, r.params), 0);
        EXPECT_EQ(rig.acq->GetSelfCheckFunFlags(), r.flags);
    }
}

}  // namespace
