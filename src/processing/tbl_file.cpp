#include "processing/tbl_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "foundation/byte_order.h"
#include "foundation/clog.h"
#include "foundation/ex_file.h"
#include "foundation/version.h"
#include "processing/csamt_prm.h"

using byte_order::bits_double;
using byte_order::double_bits;
using byte_order::get_le16;
using byte_order::get_le32;
using byte_order::get_le64;
using byte_order::put_le16;
using byte_order::put_le32;
using byte_order::put_le64;

namespace {

// Record layout.
constexpr size_t kOffKey = 0;
constexpr size_t kOffAttr = 5;
constexpr size_t kOffWord = 7;
constexpr size_t kOffType = 11;
constexpr size_t kOffValue = 12;

constexpr uint16_t kAttrNone = 0;
constexpr uint16_t kAttrEdit = 2;
constexpr uint16_t kAttrFixed = 65535;
constexpr uint16_t kAttrMarker = 3;

// The recorder model and the version format the recorder reads from a table the centre wrote.
constexpr const char *kHardware = "MTU5A";
constexpr const char *kVersionFormat = "%dd%dd%d";

// The fixed RQST of an exported filter group (the block has no such field); other readers of the
// file expect it.
constexpr int32_t kExportRqst = 21;

// Sample rates a gain group reads, by the table's mode.
constexpr uint32_t kRateMt = 2400;
constexpr uint32_t kRateAmt = 24000;

// BuildDefault's blocks.
constexpr uint8_t kDefTchn = 5;
constexpr float kDefDipoleAmt = 20.0f;
constexpr float kDefDipoleMt = 80.0f;
constexpr uint8_t kDefSmpHighAmt = 1, kDefSmpMidAmt = 2;
constexpr uint8_t kDefSmpHighMt = 2, kDefSmpMidMt = 8;
constexpr uint16_t kDefHsmpAmt = 30, kDefHsmpMt = 180;
constexpr double kDefAumtTime = 30.0;

// Whether the record names a date of the calendar and a time of its day. mktime would take 30
// February, a 13th month, day 0, hour 24 or minute 60 rolled over into another date, which nobody
// chose; a wall-clock time skipped by a change to summer time comes back as another hour.
bool IsCalendarTime(const DateTime &t)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = t.century * 100 + t.year;
    if (t.month < 1 || t.month > 12 || t.hour > 23 || t.minute > 59 || t.second > 59)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int days = kDays[t.month - 1] + (t.month == 2 && leap ? 1 : 0);
    if (t.day < 1 || t.day > days)
        return false;
    const DateTime back = ex_time_to_datetime(ex_datetime_to_time(t));
    return back.day == t.day && back.hour == t.hour && back.minute == t.minute;
}

struct KeyDef {
    const char *key;
    uint16_t attr;
    uint8_t type;
};

constexpr uint8_t I = TBL_TYPE_INT, D = TBL_TYPE_DOUBLE, S8 = TBL_TYPE_STR8, S12 = TBL_TYPE_STR12,
                  T = TBL_TYPE_TIME;
constexpr uint16_t E = kAttrEdit, F = kAttrFixed, N = kAttrNone;
const char kMarkerKey[] = {3, 0};

// The keys in the recorder's order, with their attribute words and value types.
const KeyDef kKeys[TBL_TEMPLATE_RECORDS] = {
    {"INMD", E, I}, {"SGIN", E, I}, {"EGNC", E, I}, {"HGNC", E, I}, {"EGN", N, I},
    {"HGN", N, I}, {"ACDC", E, I}, {"ACDH", E, I}, {"LPFR", E, I}, {"LFRQ", E, I},
    {"V5SR", N, I}, {"MTSR", E, I}, {"LCHP", E, I}, {"L2NS", E, I}, {"L3NS", E, I},
    {"L4NS", E, I}, {"DDAT", E, I}, {"SRL2", N, I}, {"SRL3", N, I}, {"SRL4", N, I},
    {"SRL5", N, I}, {"MXSC", N, I}, {"TCMB", N, I}, {"TALS", N, I}, {"TXPR", F, I},
    {"TBVO", E, I}, {"TBVI", N, I}, {"INIT", N, I}, {"TDSP", N, T}, {"RQST", F, I},
    {"MODE", N, I}, {"DISK", N, I}, {"XDOS", F, I}, {"SNUM", N, I}, {"VER", N, S8},
    {"HW", N, S8}, {"CPUT", N, S8}, {"SITE", E, S8}, {"CMPY", F, S12}, {"SRVY", F, S12},
    {"PMIT", F, S12}, {"LOUT", F, S12}, {"SITN", F, S8}, {"SITF", F, S8}, {"ATYP", F, I},
    {"FILE", E, S8}, {"FNAM", E, I}, {"FLEN", E, I}, {"AQST", N, I}, {"STIM", E, T},
    {"ETIM", F, T}, {"HTIM", E, T}, {"ETMH", E, T}, {"HSMP", E, I}, {"CPTH", N, S12},
    {"EPTH", N, S12}, {"DPTH", N, S12}, {"SPTH", N, S12}, {"SWRT", N, S12}, {"TOTL", N, I},
    {"BADR", N, I}, {"NOBF", N, I}, {"SATR", N, I}, {"FTIM", N, T}, {"LTIM", N, T},
    {"STDE", N, I}, {"STDH", N, I}, {"CALS", N, I}, {"CCLS", N, I}, {"CALR", N, S8},
    {"BAT1", N, I}, {"BAT2", N, I}, {"BAT3", N, I}, {"TEMP", N, I}, {"TMAX", N, I},
    {"GFPG", N, I}, {"FFPG", N, I}, {"DSP", N, I}, {"CHEX", N, I}, {"CHEY", N, I},
    {"CHHX", N, I}, {"CHHY", N, I}, {"CHHZ", N, I}, {"TCHN", N, I}, {"EXAC", N, D},
    {"EXDC", N, D}, {"EYAC", N, D}, {"EYDC", N, D}, {"HXAC", N, D}, {"HXDC", N, D},
    {"HYAC", N, D}, {"HYDC", N, D}, {"HZAC", N, D}, {"HZDC", N, D}, {"DXAC", F, D},
    {"DXDC", F, D}, {"DYAC", F, D}, {"DYDC", F, D}, {"EXPR", N, D}, {"EXNR", N, D},
    {"EYPR", N, D}, {"EYNR", N, D}, {"GNDR", N, D}, {"MAXR", E, D}, {"POTS", N, I},
    {"EXR", F, I}, {"EYR", F, I}, {"EAZM", F, D}, {"EXLN", F, D}, {"EYLN", F, D},
    {"HAZM", F, D}, {"HXSN", F, S8}, {"HYSN", F, S8}, {"HZSN", F, S8}, {"DECL", F, D},
    {"NREF", F, I}, {"TSTV", N, D}, {"TSTR", N, D}, {"INPR", N, D}, {"FSCV", N, D},
    {"CCLT", E, I}, {"PZLT", E, I}, {"CFMN", N, D}, {"CFMX", N, D}, {"CCMN", E, D},
    {"CCMX", E, D}, {"HATT", N, D}, {"HNOM", E, D}, {"HAMP", E, D}, {"CPHC", E, D},
    {"NUTC", N, T}, {"NSAT", N, I}, {"LFIX", N, T}, {"TSYN", N, T}, {"CLST", N, I},
    {"OCTR", N, I}, {"TERR", N, I}, {"ELEV", N, I}, {"LATG", N, S12}, {"LNGG", N, S12},
    {kMarkerKey, kAttrMarker, I}, {"AUTH", N, I}, {"HG10", N, I}, {"HG11", N, I},
    {"HG20", N, I}, {"HG21", N, I}, {"HG30", N, I}, {"HG31", N, I}, {"EG10", N, I},
    {"EG11", N, I}, {"EG20", N, I}, {"EG21", N, I}, {"EG30", N, I}, {"EG31", N, I},
    {"ATT1", N, D}, {"ATT2", N, D}, {"ATT3", N, D}, {"ATT4", N, D}, {"ATT5", N, D},
    {"ATT6", N, D}, {"AUMT", N, I}, {"TIME", F, D},
};

// The modes' default values, one list per value type, each naming every key of its type. These
// are the centre's own choice (the recorder accepts any); BuildDefault then writes its fixed values
// over the keys of the parameter blocks.
struct IntDef {
    const char *key;
    int32_t amt, mt;
};
struct DoubleDef {
    const char *key;
    double amt, mt;
};
struct TextDef {
    const char *key;
    const char *amt, *mt;
};
struct TimeDef {
    const char *key;
};

const IntDef kIntDefs[] = {
    {"INMD", 0, 0}, {"SGIN", 0, 0}, {"EGNC", 1, 1}, {"HGNC", 1, 1}, {"EGN", 1, 1},
    {"HGN", 1, 1}, {"ACDC", 1, 1}, {"ACDH", 1, 1}, {"LPFR", 16, 160}, {"LFRQ", 50, 50},
    {"V5SR", 0, 0}, {"MTSR", 0, 1}, {"LCHP", 0, 0}, {"L2NS", 1, 1}, {"L3NS", 2, 2},
    {"L4NS", 8, 8}, {"DDAT", 1, 1}, {"SRL2", 0, 0}, {"SRL3", 0, 0}, {"SRL4", 0, 0},
    {"SRL5", 0, 0}, {"MXSC", 0, 0}, {"TCMB", 0, 0}, {"TALS", 0, 0}, {"TXPR", 0, 0},
    {"TBVO", 0, 0}, {"TBVI", 0, 0}, {"INIT", 0, 0}, {"RQST", 21, 21}, {"MODE", 0, 0},
    {"DISK", 0, 0}, {"XDOS", 0, 0}, {"SNUM", 0, 0}, {"ATYP", 0, 0}, {"FNAM", 0, 0},
    {"FLEN", 0, 0}, {"AQST", 0, 0}, {"HSMP", 30, 180}, {"TOTL", 0, 0}, {"BADR", 0, 0},
    {"NOBF", 0, 0}, {"SATR", 0, 0}, {"STDE", 0, 0}, {"STDH", 0, 0}, {"CALS", 0, 0},
    {"CCLS", 0, 0}, {"BAT1", 0, 0}, {"BAT2", 0, 0}, {"BAT3", 0, 0}, {"TEMP", 0, 0},
    {"TMAX", 0, 0}, {"GFPG", 0, 0}, {"FFPG", 0, 0}, {"DSP", 0, 0}, {"CHEX", 1, 1},
    {"CHEY", 1, 1}, {"CHHX", 1, 1}, {"CHHY", 1, 1}, {"CHHZ", 1, 1}, {"TCHN", 5, 5},
    {"POTS", 0, 0}, {"EXR", 0, 0}, {"EYR", 0, 0}, {"NREF", 2, 2}, {"CCLT", 0, 0},
    {"PZLT", 0, 0}, {"NSAT", 0, 0}, {"CLST", 0, 0}, {"OCTR", 0, 0}, {"TERR", 0, 0},
    {"ELEV", 0, 0}, {kMarkerKey, 0, 0}, {"AUTH", 0, 0}, {"HG10", 1, 1}, {"HG11", 1, 1},
    {"HG20", 1, 1}, {"HG21", 1, 1}, {"HG30", 1, 1}, {"HG31", 1, 1}, {"EG10", 1, 1},
    {"EG11", 1, 1}, {"EG20", 1, 1}, {"EG21", 1, 1}, {"EG30", 1, 1}, {"EG31", 1, 1},
    {"AUMT", 0, 0},
};

const DoubleDef kDoubleDefs[] = {
    {"EXAC", 0, 0}, {"EXDC", 0, 0}, {"EYAC", 0, 0}, {"EYDC", 0, 0}, {"HXAC", 0, 0},
    {"HXDC", 0, 0}, {"HYAC", 0, 0}, {"HYDC", 0, 0}, {"HZAC", 0, 0}, {"HZDC", 0, 0},
    {"DXAC", 0, 0}, {"DXDC", 0, 0}, {"DYAC", 0, 0}, {"DYDC", 0, 0}, {"EXPR", 0, 0},
    {"EXNR", 0, 0}, {"EYPR", 0, 0}, {"EYNR", 0, 0}, {"GNDR", 0, 0}, {"MAXR", 0, 0},
    {"EAZM", 0, 0}, {"EXLN", 20, 80}, {"EYLN", 20, 80}, {"HAZM", 0, 0}, {"DECL", 0, 0},
    {"TSTV", 0, 0}, {"TSTR", 0, 0}, {"INPR", 0, 0}, {"FSCV", 0, 0}, {"CFMN", 0, 0},
    {"CFMX", 0, 0}, {"CCMN", 0, 0}, {"CCMX", 0, 0}, {"HATT", 1, 1}, {"HNOM", 0, 0},
    {"HAMP", 0, 0}, {"CPHC", 0, 0}, {"ATT1", 1, 1}, {"ATT2", 1, 1}, {"ATT3", 1, 1},
    {"ATT4", 1, 1}, {"ATT5", 1, 1}, {"ATT6", 1, 1}, {"TIME", 30, 30},
};

const TextDef kStr8Defs[] = {
    {"VER", "", ""}, {"HW", "MTU5A", "MTU5A"}, {"CPUT", "", ""}, {"SITE", "001", "001"},
    {"SITN", "", ""}, {"SITF", "", ""}, {"FILE", "", ""}, {"CALR", "", ""},
    {"HXSN", "", ""}, {"HYSN", "", ""}, {"HZSN", "", ""},
};

const TextDef kStr12Defs[] = {
    {"CMPY", "", ""}, {"SRVY", "PJ", "PJ"}, {"PMIT", "", ""}, {"LOUT", "", ""},
    {"CPTH", "", ""}, {"EPTH", "", ""}, {"DPTH", "", ""}, {"SPTH", "", ""},
    {"SWRT", "", ""}, {"LATG", "", ""}, {"LNGG", "", ""},
};

// Every time key of both modes starts at 2020/01/01 00:00:00.
const TimeDef kTimeDefs[] = {
    {"TDSP"}, {"STIM"}, {"ETIM"}, {"HTIM"}, {"ETMH"},
    {"FTIM"}, {"LTIM"}, {"NUTC"}, {"LFIX"}, {"TSYN"},
};
constexpr DateTime kTimeDefault = {0, 0, 0, 1, 1, 20, 1, 20};

// The stage gains of a gain group, in the block's channel order H1 H2 H3 E1 E2 E3.
const char *const kGain1Keys[KEL_CH_NUM] = {"HG10", "HG20", "HG30", "EG10", "EG20", "EG30"};
const char *const kGain2Keys[KEL_CH_NUM] = {"HG11", "HG21", "HG31", "EG11", "EG21", "EG31"};
const char *const kAttKeys[KEL_CH_NUM] = {"ATT1", "ATT2", "ATT3", "ATT4", "ATT5", "ATT6"};
// The coil preset values in the order of a preset row.
const char *const kCoilKeys[PUB_COIL_PRESET_KEYS] = {"HNOM", "HAMP", "CCMN", "CCMX", "CPHC"};

const TblMapPair kPairsLpfrMt[] = {{160, 0}, {162, 1}, {164, 2}};
const TblMapPair kPairsLpfrAmt[] = {{16, 0}, {18, 1}, {20, 2}};
const TblMapPair kPairsLfrq[] = {{50, 0}, {60, 1}, {0, 2}};
const TblMapPair kPairsNref[] = {{2, 0}, {3, 1}, {4, 2}};
const TblMapPair kPairsPow3[] = {{9, 0}, {27, 1}, {81, 2}};
const TblMapPair kPairsPow3Low[] = {{1, 0}, {3, 1}, {9, 2}};
const TblMapPair kPairsPow4[] = {{4, 0}, {16, 1}, {64, 2}};
const TblMapPair kPairsList8[] = {{2, 0}, {7, 1}, {8, 2}, {20, 3}, {21, 4}, {22, 5}, {23, 6}, {24, 7}};
const TblMapPair kPairsList3[] = {{2, 0}, {3, 1}, {5, 2}};
const TblMapPair kPairsBool[] = {{0, 0}, {1, 1}};

template <size_t n>
constexpr int count_of(const TblMapPair (&)[n])
{
    return static_cast<int>(n);
}

bool key_equals(const char *rec_key, const char *key)
{
    // Compare the first four bytes, stopping after a NUL on both sides: "EGN" and "EGN\0" match,
    // "EGN" and "EGNC" do not.
    for (int i = 0; i < TBL_KEY_LEN; ++i) {
        if (rec_key[i] != key[i])
            return false;
        if (key[i] == '\0')
            return true;
    }
    return true;
}

int32_t rec_int(const TblRecord &r)
{
    return static_cast<int32_t>(get_le32(r.value));
}

double rec_double(const TblRecord &r)
{
    return bits_double(get_le64(r.value));
}

void put_int(TblRecord *r, int32_t v)
{
    memset(r->value, 0, sizeof(r->value));
    put_le32(r->value, static_cast<uint32_t>(v));
}

void put_double(TblRecord *r, double v)
{
    memset(r->value, 0, sizeof(r->value));
    put_le64(r->value, double_bits(v));
}

size_t text_cap(uint8_t type)
{
    return type == TBL_TYPE_STR8 ? TBL_STR8_LEN : TBL_STR12_LEN;
}

void put_text(TblRecord *r, const char *text)
{
    memset(r->value, 0, sizeof(r->value));
    const size_t cap = text_cap(r->type);
    size_t n = 0;
    while (n < cap && text[n] != '\0')
        ++n;
    memcpy(r->value, text, n);
}

// A text field of a block: at most 8 characters and the NUL.
void copy_block_text(char (&dst)[KEL_STR_SIZE], const char *src)
{
    size_t n = 0;
    while (n < KEL_STR_SIZE - 1 && src[n] != '\0')
        ++n;
    memcpy(dst, src, n);
    memset(dst + n, 0, KEL_STR_SIZE - n);
}

// An attenuation stored as its factor (1/divisor): the divisor's low byte. A factor of 0 or below,
// not a number, or one whose divisor does not fit 32 bits has no divisor: it reads as 1.
// A stage's divisor byte from the factor a table stores (the low byte of the rounded divisor); 1
// where that byte would be 0, so that nothing is ever divided by it.
uint8_t divisor_of(double factor)
{
    if (!(factor > 0.0))
        return 1;
    const double d = 1.0 / factor + 0.5;
    if (!(d < 4294967296.0))
        return 1;
    const uint8_t b = static_cast<uint8_t>(static_cast<uint32_t>(d));
    return b == 0 ? 1 : b;
}

// The factor a table stores for a stage's divisor: a divisor byte of 0 sets no stage and stores 1.
double factor_of(uint8_t divisor)
{
    return divisor == 0 ? 1.0 : 1.0 / divisor;
}

int32_t narrow_time(time_t t)
{
    if (t > INT32_MAX)
        return INT32_MAX;
    if (t < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(t);
}

struct LockGuard {
    const CTblFile &t;
    explicit LockGuard(const CTblFile &tbl) : t(tbl) { t.Lock(); }
    ~LockGuard() { t.Unlock(); }
};

}  // namespace

const TblMapCode CTblFile::MapLpfrMt = {kPairsLpfrMt, count_of(kPairsLpfrMt), {162, 0}};
const TblMapCode CTblFile::MapLpfrAmt = {kPairsLpfrAmt, count_of(kPairsLpfrAmt), {18, 0}};
const TblMapCode CTblFile::MapLfrq = {kPairsLfrq, count_of(kPairsLfrq), {50, 0}};
const TblMapCode CTblFile::MapNref = {kPairsNref, count_of(kPairsNref), {4, 2}};
const TblMapCode CTblFile::MapPow3 = {kPairsPow3, count_of(kPairsPow3), {27, 1}};
const TblMapCode CTblFile::MapPow3Low = {kPairsPow3Low, count_of(kPairsPow3Low), {3, 1}};
const TblMapCode CTblFile::MapPow4 = {kPairsPow4, count_of(kPairsPow4), {16, 1}};
const TblMapCode CTblFile::MapPow4Second = {kPairsPow4, count_of(kPairsPow4), {16, 1}};
const TblMapCode CTblFile::MapList8 = {kPairsList8, count_of(kPairsList8), {2, 0}};
const TblMapCode CTblFile::MapList3 = {kPairsList3, count_of(kPairsList3), {5, 2}};
const TblMapCode CTblFile::MapBoolA = {kPairsBool, count_of(kPairsBool), {0, 0}};
const TblMapCode CTblFile::MapBoolB = {kPairsBool, count_of(kPairsBool), {0, 0}};
const TblMapCode CTblFile::MapBoolC = {kPairsBool, count_of(kPairsBool), {0, 0}};

void TblRecordFromBytes(TblRecord *rec, const uint8_t in[TBL_RECORD_SIZE])
{
    memcpy(rec->key, in + kOffKey, TBL_KEY_SIZE);
    rec->attr = get_le16(in + kOffAttr);
    rec->word = static_cast<int32_t>(get_le32(in + kOffWord));
    rec->type = in[kOffType];
    memcpy(rec->value, in + kOffValue, TBL_VALUE_SIZE);
}

void TblRecordToBytes(const TblRecord *rec, uint8_t out[TBL_RECORD_SIZE])
{
    memcpy(out + kOffKey, rec->key, TBL_KEY_SIZE);
    put_le16(out + kOffAttr, rec->attr);
    put_le32(out + kOffWord, static_cast<uint32_t>(rec->word));
    out[kOffType] = rec->type;
    memcpy(out + kOffValue, rec->value, TBL_VALUE_SIZE);
}

namespace {

TblRecord *find_in(TblRecord *recs, int count, const char *key)
{
    for (int i = 0; i < count; ++i)
        if (key_equals(recs[i].key, key))
            return &recs[i];
    return nullptr;
}

std::vector<TblRecord> build_template(bool is_amt)
{
    std::vector<TblRecord> recs(TBL_TEMPLATE_RECORDS);
    for (int i = 0; i < TBL_TEMPLATE_RECORDS; ++i) {
        TblRecord &r = recs[static_cast<size_t>(i)];
        memset(&r, 0, sizeof(r));
        memcpy(r.key, kKeys[i].key, strnlen(kKeys[i].key, TBL_KEY_LEN));
        r.attr = kKeys[i].attr;
        r.type = kKeys[i].type;
    }
    TblRecord *base = recs.data();
    for (const IntDef &d : kIntDefs)
        if (TblRecord *r = find_in(base, TBL_TEMPLATE_RECORDS, d.key))
            if (r->type == TBL_TYPE_INT)
                put_int(r, is_amt ? d.amt : d.mt);
    for (const DoubleDef &d : kDoubleDefs)
        if (TblRecord *r = find_in(base, TBL_TEMPLATE_RECORDS, d.key))
            if (r->type == TBL_TYPE_DOUBLE)
                put_double(r, is_amt ? d.amt : d.mt);
    for (const TextDef &d : kStr8Defs)
        if (TblRecord *r = find_in(base, TBL_TEMPLATE_RECORDS, d.key))
            if (r->type == TBL_TYPE_STR8)
                put_text(r, is_amt ? d.amt : d.mt);
    for (const TextDef &d : kStr12Defs)
        if (TblRecord *r = find_in(base, TBL_TEMPLATE_RECORDS, d.key))
            if (r->type == TBL_TYPE_STR12)
                put_text(r, is_amt ? d.amt : d.mt);
    for (const TimeDef &d : kTimeDefs)
        if (TblRecord *r = find_in(base, TBL_TEMPLATE_RECORDS, d.key))
            if (r->type == TBL_TYPE_TIME)
                ex_datetime_to_bytes(kTimeDefault, r->value);
    if (TblRecord *r = find_in(base, TBL_TEMPLATE_RECORDS, "HATT"))
        put_double(r, 1.0);
    return recs;
}

}  // namespace

const TblRecord *CTblFile::AmtTemplate()
{
    static const std::vector<TblRecord> t = build_template(true);
    return t.data();
}

const TblRecord *CTblFile::MtTemplate()
{
    static const std::vector<TblRecord> t = build_template(false);
    return t.data();
}

CTblFile::~CTblFile()
{
    if (m_lock)
        sem_free(m_lock);
}

void CTblFile::Lock() const
{
    if (m_lock)
        sem_down(m_lock);
}

void CTblFile::Unlock() const
{
    if (m_lock)
        sem_up(m_lock);
}

void CTblFile::Init(bool is_amt)
{
    if (!m_lock)
        m_lock = sem_new_mutex();
    BuildDefault(is_amt);
}

void CTblFile::LoadTemplate(bool is_amt)
{
    const TblRecord *t = is_amt ? AmtTemplate() : MtTemplate();
    memcpy(m_rec, t, sizeof(TblRecord) * TBL_TEMPLATE_RECORDS);
    m_count = TBL_TEMPLATE_RECORDS;
}

void CTblFile::BuildDefault(bool is_amt)
{
    const DateTime now = ex_time_to_datetime(ex_time_now_minus8h());
    DateTime end = ex_datetime_default();
    end.century = 20;
    end.year = 30;

    KelTimeBlock tm = {};
    KelSurveyBlock sv = {};
    KelGainBlock gn = {};
    KelFilterBlock fl = {};
    {
        LockGuard g(*this);
        LoadTemplate(is_amt);

        tm.MTSR = is_amt ? 0 : 1;
        tm.STIM = narrow_time(ex_datetime_to_time(now));
        tm.ETIM = narrow_time(ex_datetime_to_time(end));
        tm.smp_high = is_amt ? kDefSmpHighAmt : kDefSmpHighMt;
        tm.smp_mid = is_amt ? kDefSmpMidAmt : kDefSmpMidMt;
        tm.HSMP = is_amt ? kDefHsmpAmt : kDefHsmpMt;

        copy_block_text(sv.SRVY, "PJ");
        copy_block_text(sv.SITE, "001");
        snprintf(sv.FILE, sizeof(sv.FILE), "%02d%02dA", now.month % 100, now.day % 100);
        sv.coil_id = KelDefaultCoilId(is_amt);
        const char *code = KelDefaultCoilCode(is_amt);
        copy_block_text(sv.HXSN, code);
        copy_block_text(sv.HYSN, code);
        copy_block_text(sv.HZSN, code);
        sv.EXLN = sv.EYLN = is_amt ? kDefDipoleAmt : kDefDipoleMt;

        gn.EGN = gn.HGN = gn.HATT = 1;
        gn.LFRQ = 0;
        for (int i = 0; i < KEL_CH_NUM; ++i)
            gn.gain1[i] = gn.gain2[i] = gn.att[i] = 1;

        fl.LPFR = fl.NREF = 0;
        fl.TCHN = kDefTchn;
    }
    WriteAuth(false);
    WriteAumt(false, kDefAumtTime);
    WriteSurveyGroup(sv);
    WriteTimeGroup(tm);
    WriteGainGroup(gn);
    WriteFilterGroup(fl);
}

int CTblFile::ReadFile(const char *path)
{
    FILE *f = ex_fopen_read(path);
    if (!f)
        return -1;
    const int n = ReadStream(f);
    fclose(f);
    return n;
}

int CTblFile::ReadStream(FILE *f)
{
    if (fseek(f, 0, SEEK_END) != 0)
        return -1;
    const long size = ftell(f);
    if (size < 0 || fseek(f, 0, SEEK_SET) != 0)
        return -1;
    const long count = size / TBL_RECORD_SIZE;
    if (count > TBL_MAX_RECORDS) {
        CLOG_WARN("TBL file refused: %ld records, at most %d", count, TBL_MAX_RECORDS);
        return -1;
    }
    TblRecord recs[TBL_MAX_RECORDS];
    int got = 0;
    uint8_t buf[TBL_RECORD_SIZE];
    // A file that shrinks under the read keeps the records that arrived whole.
    while (got < count && fread(buf, 1, sizeof(buf), f) == sizeof(buf))
        TblRecordFromBytes(&recs[got++], buf);
    LockGuard g(*this);
    memcpy(m_rec, recs, sizeof(TblRecord) * static_cast<size_t>(got));
    m_count = got;
    return got;
}

bool CTblFile::WriteFile(const char *path)
{
    return ex_file_save(path, [this](FILE *f) { return WriteStream(f); });
}

bool CTblFile::WriteStream(FILE *f)
{
    LockGuard g(*this);
    uint8_t buf[TBL_RECORD_SIZE];
    for (int i = 0; i < m_count; ++i) {
        TblRecordToBytes(&m_rec[i], buf);
        if (fwrite(buf, 1, sizeof(buf), f) != sizeof(buf))
            return false;
    }
    return fflush(f) == 0;
}

TblRecord *CTblFile::Find(const char *key)
{
    return find_in(m_rec, m_count, key);
}

const TblRecord *CTblFile::Find(const char *key) const
{
    return const_cast<CTblFile *>(this)->Find(key);
}

bool CTblFile::GetInt(const char *key, int32_t *out) const
{
    const TblRecord *r = Find(key);
    if (!r || r->type != TBL_TYPE_INT)
        return false;
    *out = rec_int(*r);
    return true;
}

bool CTblFile::GetDouble(const char *key, double *out) const
{
    const TblRecord *r = Find(key);
    if (!r || r->type != TBL_TYPE_DOUBLE)
        return false;
    *out = rec_double(*r);
    return true;
}

int32_t CTblFile::GetIntOr(const char *key, int32_t def) const
{
    int32_t v = def;
    GetInt(key, &v);
    return v;
}

double CTblFile::GetDoubleOr(const char *key, double def) const
{
    double v = def;
    GetDouble(key, &v);
    return v;
}

bool CTblFile::GetU16(const char *key, uint16_t *out) const
{
    const TblRecord *r = Find(key);
    if (!r || r->type != TBL_TYPE_INT)
        return false;
    *out = get_le16(r->value);
    return true;
}

bool CTblFile::GetString(const char *key, char *buf, size_t size) const
{
    const TblRecord *r = Find(key);
    if (!r || (r->type != TBL_TYPE_STR8 && r->type != TBL_TYPE_STR12) || size == 0)
        return false;
    const size_t cap = text_cap(r->type);
    size_t n = 0;
    while (n < cap && r->value[n] != 0)
        ++n;
    if (n > size - 1)
        n = size - 1;
    memcpy(buf, r->value, n);
    buf[n] = '\0';
    return true;
}

bool CTblFile::GetStoredText(const char *key, std::string *text) const
{
    const TblRecord *r = Find(key);
    if (!r || (r->type != TBL_TYPE_STR8 && r->type != TBL_TYPE_STR12))
        return false;
    const char *v = reinterpret_cast<const char *>(r->value);
    text->assign(v, strnlen(v, TBL_VALUE_SIZE));
    return true;
}

DateTime CTblFile::GetTime(const char *key, DateTime def) const
{
    GetTimeIf(key, &def);
    return def;
}

bool CTblFile::GetTimeIf(const char *key, DateTime *out) const
{
    const TblRecord *r = Find(key);
    if (!r || r->type != TBL_TYPE_TIME)
        return false;
    *out = ex_datetime_from_bytes(r->value);
    return true;
}

bool CTblFile::IsMtRate() const
{
    int32_t v = 0;
    return GetInt("MTSR", &v) && v != 0;
}

bool CTblFile::SetInt(const char *key, int32_t v)
{
    TblRecord *r = Find(key);
    if (!r || r->type != TBL_TYPE_INT)
        return false;
    put_int(r, v);
    return true;
}

bool CTblFile::SetU16(const char *key, uint16_t v)
{
    TblRecord *r = Find(key);
    if (!r || r->type != TBL_TYPE_INT)
        return false;
    put_int(r, v);
    return true;
}

bool CTblFile::SetDouble(const char *key, double v)
{
    TblRecord *r = Find(key);
    if (!r || r->type != TBL_TYPE_DOUBLE)
        return false;
    put_double(r, v);
    return true;
}

bool CTblFile::SetString(const char *key, const char *text)
{
    TblRecord *r = Find(key);
    if (!r || (r->type != TBL_TYPE_STR8 && r->type != TBL_TYPE_STR12))
        return false;
    put_text(r, text);
    return true;
}

bool CTblFile::SetTime(const char *key, DateTime t)
{
    TblRecord *r = Find(key);
    if (!r || r->type != TBL_TYPE_TIME)
        return false;
    memset(r->value, 0, sizeof(r->value));
    ex_datetime_to_bytes(t, r->value);
    return true;
}

bool CTblFile::SetValue(const char *key, const void *bytes, size_t n)
{
    TblRecord *r = Find(key);
    if (!r)
        return false;
    size_t cap;
    switch (r->type) {
    case TBL_TYPE_INT: cap = 4; break;
    case TBL_TYPE_DOUBLE: cap = 8; break;
    case TBL_TYPE_STR8: cap = TBL_STR8_LEN; break;
    case TBL_TYPE_STR12: cap = TBL_STR12_LEN; break;
    case TBL_TYPE_TIME: cap = EX_DATETIME_BYTES; break;
    default: return false;
    }
    memset(r->value, 0, sizeof(r->value));
    memcpy(r->value, bytes, n < cap ? n : cap);
    return true;
}

bool CTblFile::SetTimeFirst(DateTime t)
{
    bool ok = SetTime("FTIM", t);
    ok = SetTime("STIM", t) && ok;
    return SetTime("TSYN", t) && ok;
}

bool CTblFile::SetTimeLast(DateTime t)
{
    bool ok = SetTime("LTIM", t);
    ok = SetTime("ETIM", t) && ok;
    ok = SetTime("NUTC", t) && ok;
    return SetTime("LFIX", t) && ok;
}

bool CTblFile::SetTimeHtim(DateTime t)
{
    return SetTime("HTIM", t);
}

bool CTblFile::SetTimeEtmh(DateTime t)
{
    return SetTime("ETMH", t);
}

bool CTblFile::SetTotal(int32_t v)
{
    return SetInt("TOTL", v);
}

void CTblFile::CopyTo(CTblFile *other) const
{
    if (other == this)
        return;
    LockGuard mine(*this);
    LockGuard theirs(*other);
    memcpy(other->m_rec, m_rec, sizeof(TblRecord) * static_cast<size_t>(m_count));
    other->m_count = m_count;
}

bool CTblFile::MapRead(const char *key, const TblMapCode &map, uint8_t *code) const
{
    int32_t v;
    if (!GetInt(key, &v))
        return false;
    for (int i = 0; i < map.count; ++i) {
        if (map.pairs[i].value == v) {
            *code = map.pairs[i].code;
            return true;
        }
    }
    *code = map.fallback.code;
    return false;
}

bool CTblFile::MapWrite(const char *key, const TblMapCode &map, uint8_t code)
{
    TblRecord *r = Find(key);
    if (!r || r->type != TBL_TYPE_INT)
        return false;
    for (int i = 0; i < map.count; ++i) {
        if (map.pairs[i].code == code) {
            put_int(r, map.pairs[i].value);
            return true;
        }
    }
    put_int(r, map.fallback.value);
    return false;
}

bool CTblFile::ReadAuthGroup(bool *auth, bool *aumt, float *time)
{
    LockGuard g(*this);
    // The recorder's own tables end before these centre records: a flag it lacks is off, and the
    // duration of an automatic MT recording that is off is the one the page stores with it off.
    int32_t v = 0;
    *auth = GetInt("AUTH", &v) && v != 0;
    *aumt = GetInt("AUMT", &v) && v != 0;
    double t;
    if (GetDouble("TIME", &t))
        *time = static_cast<float>(t);
    else if (!*aumt)
        *time = kTblAumtOffMinutes;
    return true;
}

bool CTblFile::ReadSurveyGroup(KelSurveyBlock *out)
{
    LockGuard g(*this);
    char buf[KEL_STR_SIZE];
    int texts = 0;
    auto text = [&](const char *key, char (&dst)[KEL_STR_SIZE]) {
        if (!GetString(key, buf, sizeof(buf)))
            return false;
        copy_block_text(dst, buf);
        ++texts;
        return true;
    };
    const bool srvy = text("SRVY", out->SRVY);
    const bool site = text("SITE", out->SITE);
    const bool file = srvy && site && text("FILE", out->FILE);
    // A table cut before the coil's values says nothing of the coil: it would read as no known coil.
    if (HasCoilValues())
        out->coil_id = GetCoilId();
    if (file && text("HXSN", out->HXSN) && text("HYSN", out->HYSN))
        text("HZSN", out->HZSN);
    double d;
    if (GetDouble("EXLN", &d))
        out->EXLN = static_cast<float>(d);
    if (GetDouble("EYLN", &d))
        out->EYLN = static_cast<float>(d);
    return texts == 6;
}

bool CTblFile::ReadTimeGroup(KelTimeBlock *out)
{
    LockGuard g(*this);
    int32_t v;
    if (GetInt("MTSR", &v))
        out->MTSR = static_cast<uint8_t>(v);
    // A time the table lacks keeps the block's: an all-zero date would narrow to 1901, and a stop
    // taken from the start would record nothing.
    DateTime t;
    if (GetTimeIf("STIM", &t))
        out->STIM = narrow_time(ex_datetime_to_time(t));
    if (GetTimeIf("ETIM", &t))
        out->ETIM = narrow_time(ex_datetime_to_time(t));
    const bool mt = out->MTSR != 0;
    if (GetInt(mt ? "L3NS" : "L2NS", &v))
        out->smp_high = static_cast<uint8_t>(v);
    if (GetInt(mt ? "L4NS" : "L3NS", &v))
        out->smp_mid = static_cast<uint8_t>(v);
    uint16_t h;
    if (GetU16("HSMP", &h))
        out->HSMP = h;
    return true;
}

bool CTblFile::ReadGainGroup(KelGainBlock *out)
{
    LockGuard g(*this);
    int32_t v;
    if (GetInt("EGN", &v))
        out->EGN = static_cast<uint8_t>(v);
    if (GetInt("HGN", &v))
        out->HGN = static_cast<uint8_t>(v);
    double d;
    out->HATT = GetDouble("HATT", &d) ? divisor_of(d) : 1;
    for (int i = 0; i < KEL_CH_NUM; ++i) {
        out->gain1[i] = GetInt(kGain1Keys[i], &v) ? static_cast<uint8_t>(v) : 1;
        out->gain2[i] = GetInt(kGain2Keys[i], &v) ? static_cast<uint8_t>(v) : 1;
        out->att[i] = GetDouble(kAttKeys[i], &d) ? divisor_of(d) : 1;
    }
    const bool lfrq = MapRead("LFRQ", MapLfrq, &out->LFRQ);
    if (GetInt("MTSR", &v))
        out->sample_rate = v != 0 ? kRateMt : kRateAmt;
    out->reserved_value = 0;
    memset(out->reserved_bytes, 0, sizeof(out->reserved_bytes));
    return lfrq;
}

bool CTblFile::ReadFilterGroup(KelFilterBlock *out)
{
    LockGuard g(*this);
    const bool lpfr = MapRead("LPFR", IsMtRate() ? MapLpfrMt : MapLpfrAmt, &out->LPFR);
    int32_t v;
    if (GetInt("TCHN", &v))
        out->TCHN = static_cast<uint8_t>(v);
    const bool nref = lpfr && MapRead("NREF", MapNref, &out->NREF);
    double d;
    if (GetDouble("EAZM", &d))
        out->EAZM = static_cast<float>(d);
    if (GetDouble("HAZM", &d))
        out->HAZM = static_cast<float>(d);
    if (GetDouble("DECL", &d))
        out->DECL = static_cast<float>(d);
    return lpfr && nref;
}

bool CTblFile::CheckReadValues(std::string *key, std::string *value) const
{
    LockGuard g(*this);
    const double kFloatMax = double(std::numeric_limits<float>::max());
    struct Range {
        const char *key;
        double lo;
        double hi;
    };
    // Doubles stored as floats, and the angles of the filter block.
    const Range doubles[] = {
        {"TIME", -kFloatMax, kFloatMax}, {"EXLN", -kFloatMax, kFloatMax}, {"EYLN", -kFloatMax, kFloatMax},
        {"EAZM", -360.0, 360.0},         {"HAZM", -360.0, 360.0},         {"DECL", -360.0, 360.0},
        {"HATT", -kFloatMax, kFloatMax}, {"ATT1", -kFloatMax, kFloatMax}, {"ATT2", -kFloatMax, kFloatMax},
        {"ATT3", -kFloatMax, kFloatMax}, {"ATT4", -kFloatMax, kFloatMax}, {"ATT5", -kFloatMax, kFloatMax},
        {"ATT6", -kFloatMax, kFloatMax}, {"HNOM", -kFloatMax, kFloatMax}, {"HAMP", -kFloatMax, kFloatMax},
        {"CCMN", -kFloatMax, kFloatMax}, {"CCMX", -kFloatMax, kFloatMax}, {"CPHC", -kFloatMax, kFloatMax},
    };
    for (const Range &r : doubles) {
        double d = 0.0;
        if (GetDouble(r.key, &d) && !(std::isfinite(d) && d >= r.lo && d <= r.hi)) {
            char text[64];
            snprintf(text, sizeof(text), "%.17g", d);
            *key = r.key;
            *value = text;
            return false;
        }
    }
    // Attenuations are stored as factors and sent as the divisor's byte: a factor whose divisor
    // the byte cannot hold would wrap or be read as no attenuation, and one that is no 1/n (a gain
    // of 2, 0.3) would be rounded to another. The file writes 1/n with six digits at least.
    for (const char *k : {"HATT", "ATT1", "ATT2", "ATT3", "ATT4", "ATT5", "ATT6"}) {
        double f = 0.0;
        if (!GetDouble(k, &f))
            continue;
        const double d = f > 0.0 ? std::floor(1.0 / f + 0.5) : 0.0;
        if (!(d >= 1.0 && d <= 255.0) || !(std::fabs(f * d - 1.0) <= 1e-4)) {
            char text[64];
            snprintf(text, sizeof(text), "%.17g", f);
            *key = k;
            *value = text;
            return false;
        }
    }
    // An automatic MT acquisition of no duration: the page refuses one typed.
    int32_t aumt = 0;
    double minutes = 0.0;
    if (GetInt("AUMT", &aumt) && aumt != 0 && GetDouble("TIME", &minutes) && !(minutes > 0.0)) {
        char text[64];
        snprintf(text, sizeof(text), "%.17g", minutes);
        *key = "TIME";
        *value = text;
        return false;
    }
    // Ints stored in a byte or a word.
    const Range ints[] = {
        {"MTSR", 0, 255}, {"L2NS", 0, 255}, {"L3NS", 0, 255}, {"L4NS", 0, 255}, {"HSMP", 0, 65535},
        {"EGN", 0, 255},  {"HGN", 0, 255},  {"TCHN", 0, 255}, {"HG10", 0, 255}, {"HG20", 0, 255},
        {"HG30", 0, 255}, {"EG10", 0, 255}, {"EG20", 0, 255}, {"EG30", 0, 255}, {"HG11", 0, 255},
        {"HG21", 0, 255}, {"HG31", 0, 255}, {"EG11", 0, 255}, {"EG21", 0, 255}, {"EG31", 0, 255},
    };
    for (const Range &r : ints) {
        int32_t v = 0;
        if (GetInt(r.key, &v) && !(v >= r.lo && v <= r.hi)) {
            *key = r.key;
            *value = std::to_string(v);
            return false;
        }
    }
    // The low-pass filter, the reference and the notch filter travel as the numbers their codes
    // stand for. The reader takes a number no code stands for as its list's fallback code, which
    // nobody chose. The low-pass list is that of the table's mode, and the reference is read only
    // after a low-pass number of that list.
    int32_t v = 0;
    const bool lpfr = GetInt("LPFR", &v);
    const struct {
        const char *key;
        const TblMapCode &map;
        bool read;
    } coded[] = {
        {"LPFR", IsMtRate() ? MapLpfrMt : MapLpfrAmt, true},
        {"NREF", MapNref, lpfr},
        {"LFRQ", MapLfrq, true},
    };
    for (const auto &c : coded) {
        if (!c.read || !GetInt(c.key, &v))
            continue;
        bool listed = false;
        for (int i = 0; i < c.map.count; ++i)
            listed = listed || c.map.pairs[i].value == v;
        if (!listed) {
            *key = c.key;
            *value = std::to_string(v);
            return false;
        }
    }
    // A time that is no date of the calendar would be taken rolled over into another; and the
    // stations count their times in signed 32-bit seconds: a date past them would be taken as their
    // last or first second. Neither is what anybody chose.
    for (const char *k : {"STIM", "ETIM"}) {
        DateTime t;
        if (!GetTimeIf(k, &t))
            continue;
        const time_t secs = ex_datetime_to_time(t);
        if (!IsCalendarTime(t) || secs > time_t(INT32_MAX) || secs < time_t(INT32_MIN)) {
            char text[EX_DATETIME_TEXT_SIZE] = {};
            ex_datetime_format(t, text);
            *key = k;
            *value = text;
            return false;
        }
    }
    return true;
}

bool CTblFile::HasCoilValues() const
{
    double v;
    for (const char *key : kCoilKeys)
        if (!GetDouble(key, &v))
            return false;
    return true;
}

bool CTblFile::HasKeyOfTable(const char *key)
{
    for (const KeyDef &k : kKeys)
        if (key_equals(key, k.key))
            return true;
    return false;
}

bool CTblFile::HasTableRecord() const
{
    LockGuard g(*this);
    for (int i = 0; i < m_count; ++i)
        for (const KeyDef &k : kKeys)
            if (key_equals(m_rec[i].key, k.key) && m_rec[i].type == k.type)
                return true;
    return false;
}

int CTblFile::GetCoilId() const
{
    double v[PUB_COIL_PRESET_KEYS];
    for (int i = 0; i < PUB_COIL_PRESET_KEYS; ++i)
        v[i] = GetDoubleOr(kCoilKeys[i], 0.0);
    return PubCoilPresetFind(v[0], v[1], v[2], v[3], v[4]);
}

bool CTblFile::WriteAuth(bool auth)
{
    LockGuard g(*this);
    return SetInt("AUTH", auth ? 1 : 0);
}

bool CTblFile::WriteAumt(bool aumt, double time)
{
    LockGuard g(*this);
    return SetInt("AUMT", aumt ? 1 : 0) && SetDouble("TIME", time);
}

void CTblFile::WriteCoilIdNoLock(int id)
{
    PubCoilPreset row;
    PubCoilPresetGet(&row, id);
    for (int i = 0; i < PUB_COIL_PRESET_KEYS; ++i)
        SetDouble(kCoilKeys[i], row.values[i]);
}

void CTblFile::WriteCoilId(int id)
{
    LockGuard g(*this);
    WriteCoilIdNoLock(id);
}

bool CTblFile::WriteSurveyGroup(const KelSurveyBlock &in)
{
    LockGuard g(*this);
    // The block's texts may have lost their NUL; the record keeps at most its own width anyway.
    char buf[KEL_STR_SIZE];
    auto text = [&](const char *key, const char (&src)[KEL_STR_SIZE]) {
        copy_block_text(buf, src);
        return SetString(key, buf);
    };
    if (!text("SRVY", in.SRVY) || !text("SITE", in.SITE)) {
        WriteCoilIdNoLock(in.coil_id);
        return false;
    }
    const bool file = text("FILE", in.FILE);
    WriteCoilIdNoLock(in.coil_id);
    if (!file)
        return false;
    char ver[TBL_STR8_LEN + 1];
    snprintf(ver, sizeof(ver), kVersionFormat, static_cast<int>(VEXA_VERSION_MAJOR),
             static_cast<int>(VEXA_VERSION_MINOR), static_cast<int>(VEXA_VERSION_PATCH));
    return text("HXSN", in.HXSN) && text("HYSN", in.HYSN) && text("HZSN", in.HZSN) &&
           SetDouble("EXLN", in.EXLN) && SetDouble("EYLN", in.EYLN) && SetString("HW", kHardware) &&
           SetString("VER", ver);
}

bool CTblFile::WriteTimeGroup(const KelTimeBlock &in)
{
    LockGuard g(*this);
    const bool mt = in.MTSR != 0;
    return SetInt("MTSR", in.MTSR) && SetTime("STIM", ex_time_to_datetime(in.STIM)) &&
           SetTime("ETIM", ex_time_to_datetime(in.ETIM)) &&
           SetInt(mt ? "L3NS" : "L2NS", in.smp_high) && SetInt(mt ? "L4NS" : "L3NS", in.smp_mid) &&
           SetInt("HSMP", in.HSMP);
}

bool CTblFile::WriteGainGroup(const KelGainBlock &in)
{
    LockGuard g(*this);
    if (!SetInt("EGN", in.EGN) || !SetInt("HGN", in.HGN) || !SetDouble("HATT", factor_of(in.HATT)))
        return false;
    for (int i = 0; i < KEL_CH_NUM; ++i)
        if (!SetInt(kGain1Keys[i], in.gain1[i]) || !SetInt(kGain2Keys[i], in.gain2[i]))
            return false;
    for (int i = 0; i < KEL_CH_NUM; ++i)
        if (!SetDouble(kAttKeys[i], factor_of(in.att[i])))
            return false;
    return MapWrite("LFRQ", MapLfrq, in.LFRQ);
}

bool CTblFile::WriteFilterGroup(const KelFilterBlock &in)
{
    LockGuard g(*this);
    // The block's own codes and declination: a table imported again must give back what the
    // station held. A code its list lacks writes the list's fallback (KelParamTblHolds refuses such
    // an export) and the keys after it are written all the same: KelParamCheckValues judges the
    // declination and the angles of this table.
    bool listed = true;
    auto code = [&](const char *key, const TblMapCode &map, uint8_t c) {
        const TblRecord *r = Find(key);
        if (!r || r->type != TBL_TYPE_INT)
            return false;
        listed = MapWrite(key, map, c) && listed;
        return true;
    };
    return code("LPFR", IsMtRate() ? MapLpfrMt : MapLpfrAmt, in.LPFR) && SetInt("TCHN", in.TCHN) &&
           SetDouble("EAZM", in.EAZM) && SetDouble("HAZM", in.HAZM) && SetDouble("DECL", in.DECL) &&
           code("NREF", MapNref, in.NREF) && SetInt("RQST", kExportRqst) && listed;
}

namespace {

// The printable key: at most four characters.
std::string key_text(const TblRecord &r)
{
    size_t n = 0;
    while (n < TBL_KEY_LEN && r.key[n] != '\0')
        ++n;
    return std::string(r.key, n);
}

std::string value_text(const TblRecord &r)
{
    char buf[64];
    switch (r.type) {
    case TBL_TYPE_INT: snprintf(buf, sizeof(buf), "%d", rec_int(r)); break;
    case TBL_TYPE_DOUBLE: snprintf(buf, sizeof(buf), "%f", rec_double(r)); break;
    case TBL_TYPE_STR8:
    case TBL_TYPE_STR12: {
        const size_t cap = text_cap(r.type);
        size_t n = 0;
        while (n < cap && r.value[n] != 0)
            ++n;
        return std::string(reinterpret_cast<const char *>(r.value), n);
    }
    case TBL_TYPE_TIME: {
        const DateTime t = ex_datetime_from_bytes(r.value);
        struct tm tm;
        ex_datetime_to_tm(t, &tm);
        tm.tm_isdst = -1;
        mktime(&tm);  // for the day of the week
        snprintf(buf, sizeof(buf), "%d-%02d-%02d %02d:%02d:%02d Week %d", t.century * 100 + t.year,
                 t.month, t.day, t.hour, t.minute, t.second, tm.tm_wday);
        break;
    }
    default: return "wrong type!";
    }
    return buf;
}

}  // namespace

bool CTblFile::DumpText(const char *base) const
{
    LockGuard g(*this);
    const std::string b(base);
    const bool ok1 = ex_file_save((b + "_1.txt").c_str(), [this](FILE *f1) {
        fprintf(f1, "Total items in TBL file is %d\r\n", m_count);
        for (int i = 0; i < m_count; ++i) {
            const TblRecord &r = m_rec[i];
            fprintf(f1, "%-6s%-10u%-8d%-5u%s\r\n", key_text(r).c_str(), r.attr, r.word, r.type,
                    value_text(r).c_str());
        }
        return true;
    });
    if (!ok1)
        return false;

    return ex_file_save((b + "_2.txt").c_str(), [this](FILE *f2) {
        fprintf(f2, "Total items in TBL file is %d\r\n", m_count);
        fprintf(f2, "Table Entry type:\r\n");
        for (int i = 0; i < m_count; ++i) {
            const TblRecord &r = m_rec[i];
            fprintf(f2, "{\"%s\", %u, %d, %u},\r\n", key_text(r).c_str(), r.attr, r.word, r.type);
        }
        struct Group {
            uint8_t type;
            const char *title;
        };
        const Group groups[] = {{TBL_TYPE_INT, "int value type:"},
                                {TBL_TYPE_DOUBLE, "double value type:"},
                                {TBL_TYPE_STR8, "string[9] value type:"},
                                {TBL_TYPE_STR12, "string[13] value type:"},
                                {TBL_TYPE_TIME, "time struct value type:"}};
        for (const Group &grp : groups) {
            fprintf(f2, "%s\r\n", grp.title);
            for (int i = 0; i < m_count; ++i) {
                const TblRecord &r = m_rec[i];
                if (r.type != grp.type)
                    continue;
                if (r.type == TBL_TYPE_TIME) {
                    fprintf(f2, "{\"%s\", {%u, %u, %u, %u, %u, %u, %u, %u}},\r\n", key_text(r).c_str(),
                            r.value[0], r.value[1], r.value[2], r.value[3], r.value[4], r.value[5],
                            r.value[6], r.value[7]);
                } else if (r.type == TBL_TYPE_STR8 || r.type == TBL_TYPE_STR12) {
                    fprintf(f2, "{\"%s\", \"%s\"},\r\n", key_text(r).c_str(), value_text(r).c_str());
                } else {
                    fprintf(f2, "{\"%s\", %s},\r\n", key_text(r).c_str(), value_text(r).c_str());
                }
            }
        }
        return true;
    });
}

namespace {

// The key of a record's first bytes as text: up to four characters, each byte outside printable
// ASCII as '?' (a damaged file's key goes into a message).
std::string shown_key(const char *bytes, size_t n)
{
    std::string k;
    for (size_t i = 0; i < n && i < TBL_KEY_LEN && bytes[i] != '\0'; ++i)
        k += (bytes[i] >= 0x20 && bytes[i] < 0x7f) ? bytes[i] : '?';
    return k;
}

struct Needed {
    const char *key;
    uint8_t type;  // TBL_TYPE_STR8 stands for either text type
};

// Every key the group readers take a value from and keep the page's value for when it is missing,
// with its value type; the sampling keys by mode. A table lacking one would send the page's value
// as the file's.
const Needed kNeeded[] = {
    {"MTSR", TBL_TYPE_INT},
    {"STIM", TBL_TYPE_TIME},   {"ETIM", TBL_TYPE_TIME},   {"HSMP", TBL_TYPE_INT},    {"EGN", TBL_TYPE_INT},
    {"HGN", TBL_TYPE_INT},
    {"LFRQ", TBL_TYPE_INT},    {"SRVY", TBL_TYPE_STR8},   {"SITE", TBL_TYPE_STR8},   {"FILE", TBL_TYPE_STR8},
    {"HXSN", TBL_TYPE_STR8},   {"HYSN", TBL_TYPE_STR8},   {"HZSN", TBL_TYPE_STR8},   {"HNOM", TBL_TYPE_DOUBLE},
    {"HAMP", TBL_TYPE_DOUBLE}, {"CCMN", TBL_TYPE_DOUBLE}, {"CCMX", TBL_TYPE_DOUBLE}, {"CPHC", TBL_TYPE_DOUBLE},
    {"EXLN", TBL_TYPE_DOUBLE}, {"EYLN", TBL_TYPE_DOUBLE}, {"LPFR", TBL_TYPE_INT},    {"TCHN", TBL_TYPE_INT},
    {"NREF", TBL_TYPE_INT},    {"EAZM", TBL_TYPE_DOUBLE}, {"HAZM", TBL_TYPE_DOUBLE}, {"DECL", TBL_TYPE_DOUBLE},
};
// The keys the group readers default when missing (a flag off, a gain or attenuation of 1, the
// duration of an automatic MT recording that is off): HATT, and the centre's records after the
// recorder's own (with the marker record before them), which its tables of 140 records end
// without. Given, each must still be of its type.
const Needed kDefaulted[] = {
    {"AUTH", TBL_TYPE_INT},    {"AUMT", TBL_TYPE_INT},    {"TIME", TBL_TYPE_DOUBLE}, {"HATT", TBL_TYPE_DOUBLE},
    {"HG10", TBL_TYPE_INT},    {"HG11", TBL_TYPE_INT},    {"HG20", TBL_TYPE_INT},    {"HG21", TBL_TYPE_INT},
    {"HG30", TBL_TYPE_INT},    {"HG31", TBL_TYPE_INT},    {"EG10", TBL_TYPE_INT},    {"EG11", TBL_TYPE_INT},
    {"EG20", TBL_TYPE_INT},    {"EG21", TBL_TYPE_INT},    {"EG30", TBL_TYPE_INT},    {"EG31", TBL_TYPE_INT},
    {"ATT1", TBL_TYPE_DOUBLE}, {"ATT2", TBL_TYPE_DOUBLE}, {"ATT3", TBL_TYPE_DOUBLE}, {"ATT4", TBL_TYPE_DOUBLE},
    {"ATT5", TBL_TYPE_DOUBLE}, {"ATT6", TBL_TYPE_DOUBLE},
};
const char *const kNames[] = {"SRVY", "SITE", "FILE", "HXSN", "HYSN", "HZSN"};

// Why a table read whole cannot be taken: a key twice, a key the readers need missing or of another
// type, a name past its block field; 0 with nothing set when none.
int whole_table_refusal(const CTblFile &t, std::string *key, std::string *value)
{
    for (int i = 0; i < t.Count(); ++i) {
        const TblRecord *r = t.At(i);
        const TblRecord *first = t.Find(r->key);
        // A key of the table twice: the readers take the first, and the second says otherwise.
        if (first != r && t.HasKeyOfTable(r->key)) {
            *key = shown_key(r->key, TBL_KEY_LEN);
            return TBL_READ_TWICE;
        }
    }
    const bool mt = t.IsMtRate();
    for (const char *k : {mt ? "L3NS" : "L2NS", mt ? "L4NS" : "L3NS"}) {
        int32_t v = 0;
        if (!t.GetInt(k, &v)) {
            *key = k;
            return TBL_READ_LACKS;
        }
    }
    auto other_type = [](const TblRecord *r, uint8_t type) {
        const bool text = type == TBL_TYPE_STR8;
        return text ? (r->type != TBL_TYPE_STR8 && r->type != TBL_TYPE_STR12) : r->type != type;
    };
    for (const Needed &n : kNeeded) {
        const TblRecord *r = t.Find(n.key);
        if (!r || other_type(r, n.type)) {
            *key = n.key;
            return TBL_READ_LACKS;
        }
    }
    for (const Needed &n : kDefaulted) {
        const TblRecord *r = t.Find(n.key);
        if (r && other_type(r, n.type)) {
            *key = n.key;
            return TBL_READ_LACKS;
        }
    }
    // The centre's records after the recorder's own come whole or not at all: a recorder's table
    // ends before them, and a table holding some of them was cut short between two records (the
    // defaults would stand in for the gains it lost).
    const bool centre = t.Find(kMarkerKey) != nullptr || std::any_of(std::begin(kDefaulted), std::end(kDefaulted),
                                                                     [&t](const Needed &n) {
                                                                         return std::strcmp(n.key, "HATT") != 0 &&
                                                                                t.Find(n.key) != nullptr;
                                                                     });
    if (centre) {
        for (const Needed &n : kDefaulted) {
            if (!t.Find(n.key)) {
                *key = n.key;
                return TBL_READ_LACKS;
            }
        }
        if (!t.Find(kMarkerKey)) {
            *key = shown_key(kMarkerKey, TBL_KEY_LEN);
            return TBL_READ_LACKS;
        }
    }
    // The whole stored text, not GetString's copy: that stops at the record type's width, and a
    // name of 9 to 13 characters in an 8-character record would pass as its first 8.
    for (const char *k : kNames) {
        std::string text;
        if (t.GetStoredText(k, &text) && text.size() > KEL_STR_SIZE - 1) {
            *key = k;
            *value = text;
            return TBL_READ_TOO_LONG;
        }
    }
    return 0;
}

}  // namespace

int KelParamReadTblStream(FILE *f, KelParam *prm, std::string *key, std::string *value)
{
    CTblFile t;
    t.Init(false);
    const int n = t.ReadStream(f);
    if (n < 0)
        return n;
    std::string bad_key, bad_value;
    int refusal = 0;
    // A tail shorter than a record is a file cut short: the records it lacks say nothing, and the
    // readers would keep the page's values for them without a word.
    if (fseek(f, 0, SEEK_END) == 0) {
        const long size = ftell(f);
        const long tail = size >= 0 ? size % TBL_RECORD_SIZE : 0;
        char bytes[TBL_KEY_LEN] = {};
        if (tail > 0 && fseek(f, size - tail, SEEK_SET) == 0) {
            const size_t got = fread(bytes, 1, size_t(tail < TBL_KEY_LEN ? tail : TBL_KEY_LEN), f);
            bad_key = shown_key(bytes, got);
            if (bad_key.empty() && n > 0)
                bad_key = shown_key(t.At(n - 1)->key, TBL_KEY_LEN);
            refusal = TBL_READ_CUT;
        }
    }
    // Bytes of another kind (a text, a damaged file) give whole records all the same; none of them
    // holds a key of the table, and reading them would only put the group readers' fallbacks in.
    if (n > 0 && !t.HasTableRecord()) {
        CLOG_WARN("TBL import refused: none of %d records holds a key of the table", n);
        return -1;
    }
    if (refusal == 0 && n == 0)
        return 0;
    if (refusal == 0)
        refusal = whole_table_refusal(t, &bad_key, &bad_value);
    // A value its field cannot hold would be narrowed or wrapped into the block without a word.
    if (refusal == 0 && !t.CheckReadValues(&bad_key, &bad_value))
        refusal = TBL_READ_BAD_VALUE;
    if (refusal != 0) {
        CLOG_WARN("TBL import refused (%d): %s %s", refusal, bad_key.c_str(), bad_value.c_str());
        if (key)
            *key = bad_key;
        if (value)
            *value = bad_value;
        return refusal;
    }
    KelParam p = *prm;
    bool auth = p.AUTH != 0;
    bool aumt = p.AUMT != 0;
    t.ReadAuthGroup(&auth, &aumt, &p.TIME);
    p.AUTH = auth ? 1 : 0;
    p.AUMT = aumt ? 1 : 0;
    t.ReadTimeGroup(&p.time);
    t.ReadGainGroup(&p.gain);
    t.ReadSurveyGroup(&p.survey);
    t.ReadFilterGroup(&p.filter);
    *prm = p;
    return n;
}

int KelParamReadTbl(const char *path, KelParam *prm, std::string *key, std::string *value)
{
    FILE *f = ex_fopen_read(path);
    if (!f)
        return -1;
    const int n = KelParamReadTblStream(f, prm, key, value);
    fclose(f);
    return n;
}

namespace {

void FillTbl(CTblFile *t, const KelParam &prm)
{
    t->Init(prm.time.MTSR == 0);
    // The templates hold every key these write; a group that stops short still leaves the
    // template's value in the file.
    t->WriteAuth(prm.AUTH != 0);
    t->WriteAumt(prm.AUMT != 0, prm.TIME);
    t->WriteTimeGroup(prm.time);
    t->WriteGainGroup(prm.gain);
    t->WriteSurveyGroup(prm.survey);
    t->WriteFilterGroup(prm.filter);
}

}  // namespace

bool KelParamWriteTbl(const char *path, const KelParam &prm)
{
    CTblFile t;
    FillTbl(&t, prm);
    return t.WriteFile(path);
}

bool KelParamTblHolds(const KelParam &prm, std::string *key, std::string *value)
{
    CTblFile t;
    FillTbl(&t, prm);
    KelParam back = prm;
    t.ReadSurveyGroup(&back.survey);
    t.ReadGainGroup(&back.gain);
    t.ReadFilterGroup(&back.filter);
    const struct {
        const char *key;
        int held;
        int read;
    } codes[] = {
        {"HNOM", prm.survey.coil_id, back.survey.coil_id},
        {"LFRQ", prm.gain.LFRQ, back.gain.LFRQ},
        {"LPFR", prm.filter.LPFR, back.filter.LPFR},
        {"NREF", prm.filter.NREF, back.filter.NREF},
    };
    for (const auto &c : codes) {
        if (c.held != c.read) {
            *key = c.key;
            *value = std::to_string(c.held);
            return false;
        }
    }
    return true;
}

bool KelParamCheckValues(const KelParam &prm, std::string *key, std::string *value)
{
    CTblFile t;
    FillTbl(&t, prm);
    return t.CheckReadValues(key, value);
}
