/*
 * Holds the constant tables behind a KEL parameter block and the functions that fill, copy and
 * encode one. KelParamInitDefault zeroes the block, sets the mode's defaults, and only then
 * derives the coil calibration block from the finished survey block. KelCoilCalEncode turns such a
 * calibration block into its wire body, while the two duration estimates depend on nothing but a
 * cycle count and a mode. No function keeps state between calls: results go through the caller's
 * pointers or point into the constant tables.
 */
#include "processing/kel_param.h"

#include <cstdio>
#include <cstring>

#include "foundation/byte_order.h"
#include "foundation/ex_time.h"

// Row order is the order on the wire, not tag order: AUTH (68) comes first and GAIN1 (69) precedes
// LPFR (62). Keep KEL_PARAM_TLV_NUM equal to the number of rows, since a missing row would compile
// as a zeroed entry, which reads as tag 0 of type u8.
const KelTlvField KEL_PARAM_TLVS[KEL_PARAM_TLV_NUM] = {
    {KEL_TAG_AUTH, KEL_WIRE_BOOL, 0},
    {KEL_TAG_AUMT, KEL_WIRE_BOOL, 0},
    {KEL_TAG_TIME, KEL_WIRE_FLOAT, 0},
    {KEL_TAG_SRVY, KEL_WIRE_STRING, 0},
    {KEL_TAG_SITE, KEL_WIRE_STRING, 0},
    {KEL_TAG_FILE, KEL_WIRE_STRING, 0},
    {KEL_TAG_COIL_ID, KEL_WIRE_S8, 0},
    {KEL_TAG_HXSN, KEL_WIRE_STRING, 0},
    {KEL_TAG_HYSN, KEL_WIRE_STRING, 0},
    {KEL_TAG_HZSN, KEL_WIRE_STRING, 0},
    {KEL_TAG_EXLN, KEL_WIRE_FLOAT, 0},
    {KEL_TAG_EYLN, KEL_WIRE_FLOAT, 0},
    {KEL_TAG_MTSR, KEL_WIRE_U8, 0},
    {KEL_TAG_STIM, KEL_WIRE_I32, 0},
    {KEL_TAG_ETIM, KEL_WIRE_I32, 0},
    {KEL_TAG_SMP_HIGH, KEL_WIRE_U8, 0},
    {KEL_TAG_SMP_MID, KEL_WIRE_U8, 0},
    {KEL_TAG_HSMP, KEL_WIRE_U16, 0},
    {KEL_TAG_EGN, KEL_WIRE_U8, 0},
    {KEL_TAG_HGN, KEL_WIRE_U8, 0},
    {KEL_TAG_HATT, KEL_WIRE_U8, 0},
    {KEL_TAG_LFRQ, KEL_WIRE_U8, 0},
    {KEL_TAG_SAMPLE_RATE, KEL_WIRE_U32, 0},
    {KEL_TAG_RESERVED_VALUE, KEL_WIRE_DOUBLE, 0},
    {KEL_TAG_RESERVED_BYTES, KEL_WIRE_BYTES, KEL_CH_NUM},
    {KEL_TAG_GAIN1, KEL_WIRE_BYTES, KEL_CH_NUM},
    {KEL_TAG_GAIN2, KEL_WIRE_BYTES, KEL_CH_NUM},
    {KEL_TAG_ATT, KEL_WIRE_BYTES, KEL_CH_NUM},
    {KEL_TAG_LPFR, KEL_WIRE_U8, 0},
    {KEL_TAG_NREF, KEL_WIRE_U8, 0},
    {KEL_TAG_TCHN, KEL_WIRE_U8, 0},
    {KEL_TAG_EAZM, KEL_WIRE_FLOAT, 0},
    {KEL_TAG_HAZM, KEL_WIRE_FLOAT, 0},
    {KEL_TAG_DECL, KEL_WIRE_FLOAT, 0},
};

namespace {

// Invented coil types. AMT pages offer the high-frequency coils, MT pages the low-frequency ones.
const KelCoilType kCoilTypes[KEL_COIL_TYPE_NUM] = {
    {0, "AHFA", "VX-AH10"},
    {1, "MLFA", "VX-ML20"},
    {2, "AHFB", "VX-AH12"},
    {3, "AHFC", "VX-AH15"},
    {4, "MLFB", "VX-ML25"},
    {5, "AHFD", "VX-AH18"},
    {6, "MLFC", "VX-ML30"},
};
// Listed in display order, so the AMT codes appear as AHFA, AHFC, AHFB, AHFD. Every id here must
// also have a row in kCoilTypes.
const int kAmtCoilIds[] = {0, 3, 2, 5};
const int kMtCoilIds[] = {1, 6, 4};
// Each default must exist in kCoilTypes, because KelDefaultCoilCode dereferences the lookup result
// without a null test.
constexpr int kAmtCoilId = 0;
constexpr int kMtCoilId = 1;

// Until the operator or the instrument says otherwise, a recording ends at this local time.
constexpr DateTime kDefaultEnd = {1, 1, 1, 1, 1, 30, 1, 20};

// Values that differ between the modes; mtsr must stay 0 for AMT and non-zero for MT, as
// KelTimeBlock defines it.
struct ModeDefaults {
    float dipole_m;
    uint32_t sample_rate;
    uint8_t mtsr, smp_high, smp_mid;
    uint16_t hsmp;
};
constexpr ModeDefaults kAmt = {20.0f, 24000, 0, 1, 2, 30};
constexpr ModeDefaults kMt = {80.0f, 2400, 1, 2, 8, 180};

constexpr uint8_t kTchnDefault = 5;
// Both default counts equal the upper limits the header gives, KEL_COIL_CAL_CYCLES_MAX and
// KEL_BOX_CAL_CYCLES_MAX.
constexpr int32_t kCoilCalCycles = 10;
constexpr int32_t kBoxCalCycles = 6;
constexpr float kAumtMinutes = 30.0f;

// Copies at most 8 characters. The field is cleared first, so the ninth byte is a NUL even when
// strncpy cuts a longer text.
void copy_str(char (&dst)[KEL_STR_SIZE], const char *src)
{
    memset(dst, 0, sizeof(dst));
    strncpy(dst, src, KEL_STR_SIZE - 1);
}

} // namespace

const KelCoilType *KelCoilTypeGet(int id)
{
    // Matches on the id field rather than indexing, so an id outside the table falls through to
    // null.
    for (const KelCoilType &t : kCoilTypes) {
        if (t.id == id)
            return &t;
    }
    return nullptr;
}

const int *KelCoilTypeIds(bool is_amt, int *n)
{
    *n = is_amt ? int(sizeof(kAmtCoilIds) / sizeof(kAmtCoilIds[0])) : int(sizeof(kMtCoilIds) / sizeof(kMtCoilIds[0]));
    // The array is static and stays owned here; callers must not free it.
    return is_amt ? kAmtCoilIds : kMtCoilIds;
}

int KelDefaultCoilId(bool is_amt)
{
    return is_amt ? kAmtCoilId : kMtCoilId;
}

const char *KelDefaultCoilCode(bool is_amt)
{
    return KelCoilTypeGet(KelDefaultCoilId(is_amt))->code;
}

void KelCoilCalFromSurvey(KelCoilCalBlock *cal, const KelSurveyBlock *survey)
{
    // Clears the padding after the 31 bytes of members as well, so blocks built from equal surveys
    // are equal byte for byte.
    memset(cal, 0, sizeof(*cal));
    cal->coil_id = survey->coil_id;
    memcpy(cal->HXSN, survey->HXSN, KEL_STR_SIZE);
    memcpy(cal->HYSN, survey->HYSN, KEL_STR_SIZE);
    memcpy(cal->HZSN, survey->HZSN, KEL_STR_SIZE);
}

void KelParamInitDefault(KelParam *prm, bool is_amt)
{
    const ModeDefaults &d = is_amt ? kAmt : kMt;
    // Whatever is not assigned below stays 0: the azimuths, declination, LPFR, NREF, the reserved
    // values, calibrated, AUTH and AUMT.
    memset(prm, 0, sizeof(*prm));
    // The clock is read once, so the date in FILE and the start time in STIM come from the same
    // instant.
    const time_t now = ex_time_now_minus8h();
    const DateTime today = ex_time_to_datetime(now);

    KelSurveyBlock &s = prm->survey;
    copy_str(s.SRVY, "PJ");
    copy_str(s.SITE, "001");
    // Month 3, day 7 gives "0307A", five characters that fit the nine-byte field.
    snprintf(s.FILE, sizeof(s.FILE), "%02d%02dA", today.month, today.day);
    s.coil_id = KelDefaultCoilId(is_amt);
    copy_str(s.HXSN, KelDefaultCoilCode(is_amt));
    copy_str(s.HYSN, KelDefaultCoilCode(is_amt));
    copy_str(s.HZSN, KelDefaultCoilCode(is_amt));
    s.EXLN = d.dipole_m;
    s.EYLN = d.dipole_m;

    KelGainBlock &g = prm->gain;
    g.EGN = 1;
    g.HGN = 1;
    g.HATT = 1;
    g.LFRQ = 0;
    g.sample_rate = d.sample_rate;
    memset(g.gain1, 1, sizeof(g.gain1));
    memset(g.gain2, 1, sizeof(g.gain2));
    memset(g.att, 1, sizeof(g.att));

    KelTimeBlock &t = prm->time;
    t.MTSR = d.mtsr;
    t.STIM = static_cast<int32_t>(now);
    t.ETIM = static_cast<int32_t>(ex_datetime_to_time(kDefaultEnd));
    t.smp_high = d.smp_high;
    t.smp_mid = d.smp_mid;
    t.HSMP = d.hsmp;

    prm->filter.TCHN = kTchnDefault;

    // Must follow the survey assignments above; earlier, it would copy a zero coil id and empty
    // probe numbers.
    KelCoilCalFromSurvey(&prm->coil_cal, &prm->survey);
    prm->coil_cal_cycles = kCoilCalCycles;
    prm->box_cal_cycles = kBoxCalCycles;
    prm->TIME = kAumtMinutes;
}

void KelCoilCalEncode(const KelCoilCalBlock *cal, uint8_t out[KEL_COIL_CAL_BLOCK_SIZE])
{
    // Written member by member, so struct padding and host byte order never reach the wire: 4 id
    // bytes plus 3 x 9 probe bytes fill the 31 exactly. The unsigned cast keeps the bits of a
    // negative id.
    byte_order::put_le32(out, static_cast<uint32_t>(cal->coil_id));
    const char *probes[] = {cal->HXSN, cal->HYSN, cal->HZSN};
    uint8_t *p = out + 4;
    for (const char *probe : probes) {
        memcpy(p, probe, KEL_STR_SIZE);
        // Ends the text even if the source field has no NUL, at the cost of its ninth byte.
        p[KEL_STR_SIZE - 1] = 0;
        p += KEL_STR_SIZE;
    }
}

namespace {

// Seconds per cycle and the fixed part of a calibration, as the instrument runs it.
struct CalTime {
    int64_t per_cycle;
    int64_t fixed;
};
constexpr CalTime kBoxAmt = {10, 228};
constexpr CalTime kBoxMt = {8, 183};
constexpr CalTime kCoilAmt = {119, 172};
constexpr CalTime kCoilMt = {327, 140};

// A typed count can be negative or huge: the estimate stays a duration.
uint32_t cal_secs(const CalTime &t, int cycles)
{
    // The 64-bit factor keeps the product from overflowing for any int count. Ten AMT coil cycles
    // give 119 x 10 + 172 = 1362 s, while -100 AMT box cycles give -772, which becomes 0.
    const int64_t secs = t.per_cycle * cycles + t.fixed;
    if (secs < 0)
        return 0;
    if (secs > static_cast<int64_t>(UINT32_MAX))
        return UINT32_MAX;
    return static_cast<uint32_t>(secs);
}

}  // namespace

uint32_t KelBoxCalSecs(int cycles, bool amt_rate)
{
    return cal_secs(amt_rate ? kBoxAmt : kBoxMt, cycles);
}

uint32_t KelCoilCalSecs(int cycles, bool amt_rate)
{
    return cal_secs(amt_rate ? kCoilAmt : kCoilMt, cycles);
}
