/*
 * Pins the default acquisition parameters of both modes, the bytes of the coil calibration block,
 * and the coil, field-order and calibration-time tables that go with them. Tests that need a
 * default object get it from fixed_default, which fixes the time zone and the wall clock so that
 * dates come out as constants. The encoder test feeds such an object back through
 * KelCoilCalEncode, tying defaults and byte layout together. The time zone it sets stays in force
 * for the rest of the process, while the clock hook is replaced before it returns.
 */
#include "processing/kel_param.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "platform/plat_clock.h"
#include "processing/csamt_prm.h"

namespace {

// 2023-11-15 06:13:20 in Shanghai; the instrument clock 8 hours behind is still the 14th there.
constexpr int64_t kWallS = 1700000000;
int64_t fixed_wall()
{
    // Microseconds. kWallS is 64-bit, so the product 1.7e15 does not overflow.
    return kWallS * 1000000;
}
// Local 2030-01-01 01:01:01 in Shanghai (`TZ=Asia/Shanghai date -d "2030-01-01 01:01:01" +%s`).
constexpr int32_t kEnd2030 = 1893430861;

// Builds the defaults under a known zone and clock. Both must be in place before
// KelParamInitDefault runs, since the file name, STIM and ETIM expected below depend on them.
KelParam fixed_default(bool is_amt)
{
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    plat_set_wall_clock(fixed_wall);
    KelParam p;
    // A non-zero fill makes a field that the initialiser skips show up as 0x5A bytes instead of
    // passing as a zero default.
    memset(&p, 0x5A, sizeof(p));
    KelParamInitDefault(&p, is_amt);
    plat_set_wall_clock(nullptr);
    return p;
}

} // namespace

// The rows hold only what differs between AMT and MT; values written as literals in the loop must
// hold in both modes.
TEST(KelParam, ModeDefaults)
{
    const struct {
        bool is_amt;
        int32_t coil_id;
        float dipole;
        uint32_t rate;
        uint8_t mtsr, smp_high, smp_mid;
        uint16_t hsmp;
    } rows[] = {
        {true, 0, 20.0f, 24000, 0, 1, 2, 30},
        {false, 1, 80.0f, 2400, 1, 2, 8, 180},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.is_amt ? "AMT" : "MT");
        const KelParam p = fixed_default(row.is_amt);
        const char *code = KelDefaultCoilCode(row.is_amt);
        EXPECT_EQ(KelDefaultCoilId(row.is_amt), row.coil_id);
        EXPECT_STREQ(KelCoilTypeGet(row.coil_id)->code, code);

        EXPECT_STREQ(p.survey.SRVY, "PJ");
        EXPECT_STREQ(p.survey.SITE, "001");
        // Month and day come from the shifted clock: 06:13:20 on the 15th less 8 hours is 22:13:20
        // on the 14th, hence 1114.
        EXPECT_STREQ(p.survey.FILE, "1114A");
        EXPECT_EQ(p.survey.coil_id, row.coil_id);
        EXPECT_STREQ(p.survey.HXSN, code);
        EXPECT_STREQ(p.survey.HYSN, code);
        EXPECT_STREQ(p.survey.HZSN, code);
        EXPECT_FLOAT_EQ(p.survey.EXLN, row.dipole);
        EXPECT_FLOAT_EQ(p.survey.EYLN, row.dipole);

        EXPECT_EQ(p.gain.EGN, 1);
        EXPECT_EQ(p.gain.HGN, 1);
        EXPECT_EQ(p.gain.HATT, 1);
        EXPECT_EQ(p.gain.LFRQ, 0);
        EXPECT_EQ(p.gain.sample_rate, row.rate);
        EXPECT_EQ(p.gain.reserved_value, 0.0);
        for (int i = 0; i < KEL_CH_NUM; ++i) {
            EXPECT_EQ(p.gain.reserved_bytes[i], 0) << i;
            EXPECT_EQ(p.gain.gain1[i], 1) << i;
            EXPECT_EQ(p.gain.gain2[i], 1) << i;
            EXPECT_EQ(p.gain.att[i], 1) << i;
        }

        EXPECT_EQ(p.time.MTSR, row.mtsr);
        // 1700000000 - 28800 = 1699971200, the same 8-hour shift that gives the file name its day.
        EXPECT_EQ(p.time.STIM, int32_t(kWallS - 28800));
        EXPECT_EQ(p.time.ETIM, kEnd2030);
        EXPECT_EQ(p.time.smp_high, row.smp_high);
        EXPECT_EQ(p.time.smp_mid, row.smp_mid);
        EXPECT_EQ(p.time.HSMP, row.hsmp);

        EXPECT_EQ(p.filter.LPFR, 0);
        EXPECT_EQ(p.filter.NREF, 0);
        EXPECT_EQ(p.filter.TCHN, 5);
        EXPECT_EQ(p.filter.EAZM, 0.0f);
        EXPECT_EQ(p.filter.HAZM, 0.0f);
        EXPECT_EQ(p.filter.DECL, 0.0f);

        // A new object's coil calibration repeats the survey block's coil.
        EXPECT_EQ(p.coil_cal.coil_id, p.survey.coil_id);
        EXPECT_STREQ(p.coil_cal.HXSN, code);
        EXPECT_STREQ(p.coil_cal.HYSN, code);
        EXPECT_STREQ(p.coil_cal.HZSN, code);
        EXPECT_EQ(p.coil_cal_cycles, 10);
        EXPECT_EQ(p.box_cal_cycles, 6);
        EXPECT_EQ(p.calibrated, 0);
        EXPECT_EQ(p.AUTH, 0);
        EXPECT_EQ(p.AUMT, 0);
        EXPECT_FLOAT_EQ(p.TIME, 30.0f);
    }
}

// The layout is a 4-byte little-endian id, then three 9-byte probe fields at offsets 4, 13 and 22,
// each with room for 8 characters and a NUL.
TEST(KelParam, CoilCalBlockBytes)
{
    KelCoilCalBlock cal;
    memset(&cal, 0x5A, sizeof(cal));
    cal.coil_id = 0x01020304;
    strcpy(cal.HXSN, "HX1");
    strcpy(cal.HYSN, "12345678");
    strcpy(cal.HZSN, "");
    // One byte more than the block: it must still read 0xEE after encoding, which shows that the
    // encoder stops at its end.
    uint8_t out[KEL_COIL_CAL_BLOCK_SIZE + 1];
    memset(out, 0xEE, sizeof(out));
    KelCoilCalEncode(&cal, out);
    // The bytes after each probe's NUL are whatever the field held; compare up to the NUL.
    const uint8_t head[] = {0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(memcmp(out, head, 4), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(out + 4), "HX1");
    // Nine bytes, so the literal's own NUL is compared too: 8 characters fill the field exactly.
    EXPECT_EQ(memcmp(out + 13, "12345678", 9), 0);
    EXPECT_EQ(out[22], 0);
    EXPECT_EQ(out[KEL_COIL_CAL_BLOCK_SIZE], 0xEE);

    // The default block, whole: id 1 and the MT coil code thrice.
    const KelParam mt = fixed_default(false);
    KelCoilCalEncode(&mt.coil_cal, out);
    // The explicit length keeps the three zero bytes, where a plain C string would end after the
    // first byte.
    std::string want("\x01\x00\x00\x00", 4);
    for (int i = 0; i < 3; ++i)
        want += std::string(KelDefaultCoilCode(false)) + std::string(KEL_STR_SIZE - KEL_COIL_CODE_LEN, '\0');
    // Unlike the hand-filled block above, padding is compared as well, so the initialiser must
    // clear each probe's tail despite the 0x5A fill.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out), KEL_COIL_CAL_BLOCK_SIZE), want);

    // A probe field that lost its NUL goes out as its first 8 characters.
    memset(cal.HZSN, 'Q', sizeof(cal.HZSN));
    KelCoilCalEncode(&cal, out);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out + 22), 9), std::string("QQQQQQQQ\0", 9));
}

TEST(KelParam, CoilTypesAgreeWithThePresets)
{
    std::set<std::string> codes;
    for (int id = 0; id < KEL_COIL_TYPE_NUM; ++id) {
        const KelCoilType *t = KelCoilTypeGet(id);
        // Stops the test on null, because the next lines dereference t.
        ASSERT_NE(t, nullptr) << id;
        EXPECT_EQ(t->id, id);
        EXPECT_EQ(strlen(t->code), size_t(KEL_COIL_CODE_LEN)) << id;
        EXPECT_TRUE(t->model && *t->model) << id;
        codes.insert(t->code);
        PubCoilPreset p;
        PubCoilPresetGet(&p, id);
        EXPECT_EQ(p.id, id);
    }
    // The set drops duplicates, so a full count means no two coil types share a code.
    EXPECT_EQ(codes.size(), size_t(KEL_COIL_TYPE_NUM));
    EXPECT_EQ(KelCoilTypeGet(KEL_COIL_TYPE_NUM), nullptr);
    EXPECT_EQ(KelCoilTypeGet(-1), nullptr);

    const struct {
        bool is_amt;
        std::vector<int> ids;
    } modes[] = {{true, {0, 3, 2, 5}}, {false, {1, 6, 4}}};
    for (const auto &m : modes) {
        int n = 0;
        // The vectors compare order as well as content; each list starts with its mode's default
        // coil, 0 for AMT and 1 for MT.
        const int *ids = KelCoilTypeIds(m.is_amt, &n);
        EXPECT_EQ(std::vector<int>(ids, ids + n), m.ids);
    }
}

// The order the set-parameter and start requests carry: AUTH, AUMT, TIME, then the survey (40-48),
// time (49-54), gain (55-61, 69-71) and filter (62-67) blocks, each tag once.
TEST(KelParam, TlvOrderAndWireTypes)
{
    std::vector<int> want = {KEL_TAG_AUTH, KEL_TAG_AUMT, KEL_TAG_TIME};
    for (int tag = 40; tag <= 61; ++tag)
        want.push_back(tag);
    want.insert(want.end(), {69, 70, 71, 62, 63, 64, 65, 66, 67});
    std::vector<int> tags;
    for (const KelTlvField &f : KEL_PARAM_TLVS) {
        tags.push_back(f.tag);
        // Only byte-array fields carry a length, one byte per channel; the other types leave it 0.
        EXPECT_EQ(f.len, f.type == KEL_WIRE_BYTES ? KEL_CH_NUM : 0) << int(f.tag);
    }
    EXPECT_EQ(tags, want);
    const struct {
        uint8_t tag;
        KelWireType type;
    } spots[] = {{KEL_TAG_COIL_ID, KEL_WIRE_S8}, {KEL_TAG_STIM, KEL_WIRE_I32}, {KEL_TAG_HSMP, KEL_WIRE_U16},
                 {KEL_TAG_SAMPLE_RATE, KEL_WIRE_U32}, {KEL_TAG_RESERVED_VALUE, KEL_WIRE_DOUBLE},
                 {KEL_TAG_AUMT, KEL_WIRE_BOOL}, {KEL_TAG_DECL, KEL_WIRE_FLOAT}, {KEL_TAG_SITE, KEL_WIRE_STRING}};
    // Looks types up by tag, so this part does not depend on table order, which the comparison
    // above covers.
    for (const auto &s : spots) {
        for (const KelTlvField &f : KEL_PARAM_TLVS) {
            if (f.tag == s.tag) {
                EXPECT_EQ(f.type, s.type) << int(s.tag);
            }
        }
    }
}

// The estimated calibration times the calibration pages show, and counts a typed text can give.
TEST(KelParam, CalibrationTimeEstimates)
{
    // The unclamped rows lie on straight lines in the cycle count. Box: 228 + 10n at the AMT rate,
    // 183 + 8n otherwise; coil: 172 + 119n and 140 + 327n. For example, 6 AMT cycles give 228 + 60
    // = 288 and 172 + 714 = 886. At -20 the other box line still gives 183 - 160 = 23, while the
    // coil line falls below zero and reads 0. Results too large for 32 bits stick at UINT32_MAX
    // instead of wrapping.
    const struct {
        int cycles;
        bool amt_rate;
        uint32_t box, coil;
    } rows[] = {
        {6, true, 288, 886},
        {6, false, 231, 2102},
        {10, true, 328, 1362},
        {10, false, 263, 3410},
        {0, true, 228, 172},       // a text that is no number
        {-100, true, 0, 0},        // below nothing
        {-20, false, 23, 0},
        {INT32_MAX, false, UINT32_MAX, UINT32_MAX},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(KelBoxCalSecs(r.cycles, r.amt_rate), r.box) << r.cycles << " " << r.amt_rate;
        EXPECT_EQ(KelCoilCalSecs(r.cycles, r.amt_rate), r.coil) << r.cycles << " " << r.amt_rate;
    }
}
