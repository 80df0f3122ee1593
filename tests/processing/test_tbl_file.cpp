// The TBL table: its file, its templates, the code maps and the group readers and writers that move
// the KEL parameter blocks in and out of it. Time texts follow TZ=Asia/Shanghai (set by the build).
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "block_bytes.h"
#include "platform/plat_clock.h"
#include "proc_log.h"
#include "processing/csamt_prm.h"
#include "processing/tbl_file.h"
#include "test_util.h"

namespace {

using proc_test::Bytes;
using proc_test::MemFile;

// The records of a recorder's own table: the template's, less the centre's after them.
constexpr int kRecorderRecords = 140;

// The recorder's key order, written out from the file format's description.
const char *const kKeyOrder =
    "INMD SGIN EGNC HGNC EGN HGN ACDC ACDH LPFR LFRQ V5SR MTSR LCHP L2NS L3NS L4NS DDAT SRL2 SRL3 "
    "SRL4 SRL5 MXSC TCMB TALS TXPR TBVO TBVI INIT TDSP RQST MODE DISK XDOS SNUM VER HW CPUT SITE "
    "CMPY SRVY PMIT LOUT SITN SITF ATYP FILE FNAM FLEN AQST STIM ETIM HTIM ETMH HSMP CPTH EPTH DPTH "
    "SPTH SWRT TOTL BADR NOBF SATR FTIM LTIM STDE STDH CALS CCLS CALR BAT1 BAT2 BAT3 TEMP TMAX GFPG "
    "FFPG DSP CHEX CHEY CHHX CHHY CHHZ TCHN EXAC EXDC EYAC EYDC HXAC HXDC HYAC HYDC HZAC HZDC DXAC "
    "DXDC DYAC DYDC EXPR EXNR EYPR EYNR GNDR MAXR POTS EXR EYR EAZM EXLN EYLN HAZM HXSN HYSN HZSN "
    "DECL NREF TSTV TSTR INPR FSCV CCLT PZLT CFMN CFMX CCMN CCMX HATT HNOM HAMP CPHC NUTC NSAT LFIX "
    "TSYN CLST OCTR TERR ELEV LATG LNGG \\3 AUTH HG10 HG11 HG20 HG21 HG30 HG31 EG10 EG11 EG20 EG21 "
    "EG30 EG31 ATT1 ATT2 ATT3 ATT4 ATT5 ATT6 AUMT TIME";
const char *const kDoubles =
    "EXAC EXDC EYAC EYDC HXAC HXDC HYAC HYDC HZAC HZDC DXAC DXDC DYAC DYDC EXPR EXNR EYPR EYNR GNDR "
    "MAXR EAZM EXLN EYLN HAZM DECL TSTV TSTR INPR FSCV CFMN CFMX CCMN CCMX HATT HNOM HAMP CPHC ATT1 "
    "ATT2 ATT3 ATT4 ATT5 ATT6 TIME";
const char *const kStr8 = "VER HW CPUT SITE SITN SITF FILE CALR HXSN HYSN HZSN";
const char *const kStr12 = "CMPY SRVY PMIT LOUT CPTH EPTH DPTH SPTH SWRT LATG LNGG";
const char *const kTimes = "TDSP STIM ETIM HTIM ETMH FTIM LTIM NUTC LFIX TSYN";
const char *const kAttr2 =
    "INMD SGIN EGNC HGNC ACDC ACDH LPFR LFRQ MTSR LCHP L2NS L3NS L4NS DDAT TBVO SITE FILE FNAM FLEN "
    "STIM HTIM ETMH HSMP MAXR CCLT PZLT CCMN CCMX HNOM HAMP CPHC";
const char *const kAttrFixed =
    "TXPR RQST XDOS CMPY SRVY PMIT LOUT SITN SITF ATYP ETIM DXAC DXDC DYAC DYDC EXR EYR EAZM EXLN "
    "EYLN HAZM HXSN HYSN HZSN DECL NREF TIME";

std::vector<std::string> words(const char *s)
{
    std::istringstream in(s);
    std::vector<std::string> out;
    std::string w;
    while (in >> w)
        out.push_back(w == "\\3" ? std::string(1, '\3') : w);
    return out;
}

bool in_list(const char *list, const std::string &key)
{
    for (const std::string &w : words(list))
        if (w == key)
            return true;
    return false;
}

std::string key_of(const TblRecord &r)
{
    return std::string(r.key, strnlen(r.key, TBL_KEY_LEN));
}

// A record as the file stores it.
Bytes &record(Bytes &b, const char *key, uint8_t type, const std::vector<uint8_t> &value,
              uint16_t attr = 0)
{
    char k[TBL_KEY_SIZE] = {};
    strncpy(k, key, TBL_KEY_LEN);
    for (char c : k)
        b.u8(static_cast<uint8_t>(c));
    b.u8(static_cast<uint8_t>(attr)).u8(static_cast<uint8_t>(attr >> 8)).s32(0).u8(type);
    for (size_t i = 0; i < TBL_VALUE_SIZE; ++i)
        b.u8(i < value.size() ? value[i] : 0);
    return b;
}

std::vector<uint8_t> f64_bytes(double v)
{
    Bytes b;
    b.f64(v);
    const std::string s = b.str();
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> i32_bytes(int32_t v)
{
    Bytes b;
    b.s32(v);
    const std::string s = b.str();
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> text_bytes(const std::string &t)
{
    return std::vector<uint8_t>(t.begin(), t.end());
}

std::string read_all(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TblTest : public ::testing::Test {
protected:
    void SetUp() override { proc_test::start_log(); }
    std::string path(const char *name) const { return m_dir.dir() + "/" + name; }
    test_util::TempDir m_dir{"vexa_tbl"};
};

TEST_F(TblTest, TemplatesFollowTheRecorderKeyListAttributesAndTypes)
{
    const std::vector<std::string> order = words(kKeyOrder);
    ASSERT_EQ(order.size(), static_cast<size_t>(TBL_TEMPLATE_RECORDS));
    for (bool amt : {true, false}) {
        SCOPED_TRACE(amt ? "AMT" : "MT");
        const TblRecord *t = amt ? CTblFile::AmtTemplate() : CTblFile::MtTemplate();
        int counts[6] = {};
        for (int i = 0; i < TBL_TEMPLATE_RECORDS; ++i) {
            const std::string key = key_of(t[i]);
            ASSERT_EQ(key, order[static_cast<size_t>(i)]) << "record " << i;
            uint8_t type = TBL_TYPE_INT;
            if (in_list(kDoubles, key))
                type = TBL_TYPE_DOUBLE;
            else if (in_list(kStr8, key))
                type = TBL_TYPE_STR8;
            else if (in_list(kStr12, key))
                type = TBL_TYPE_STR12;
            else if (in_list(kTimes, key))
                type = TBL_TYPE_TIME;
            EXPECT_EQ(t[i].type, type) << key;
            uint16_t attr = 0;
            if (key == "\3")
                attr = 3;
            else if (in_list(kAttr2, key))
                attr = 2;
            else if (in_list(kAttrFixed, key))
                attr = 65535;
            EXPECT_EQ(t[i].attr, attr) << key;
            EXPECT_EQ(t[i].word, 0) << key;
            ASSERT_LT(t[i].type, 6);
            ++counts[t[i].type];
        }
        EXPECT_EQ(counts[TBL_TYPE_INT], 86);
        EXPECT_EQ(counts[TBL_TYPE_DOUBLE], 44);
        EXPECT_EQ(counts[TBL_TYPE_STR8], 11);
        EXPECT_EQ(counts[TBL_TYPE_STR12], 11);
        EXPECT_EQ(counts[TBL_TYPE_TIME], 10);
    }
    // The modes differ in their values, not in their keys.
    int32_t mt_amt = -1, mt_mt = -1;
    CTblFile amt, mt;
    amt.Init(true);
    mt.Init(false);
    ASSERT_TRUE(amt.GetInt("MTSR", &mt_amt));
    ASSERT_TRUE(mt.GetInt("MTSR", &mt_mt));
    EXPECT_EQ(mt_amt, 0);
    EXPECT_EQ(mt_mt, 1);
}

TEST_F(TblTest, FileSizeGivesTheRecordCountAndTooManyRecordsAreRefused)
{
    struct Row {
        size_t bytes;
        int expect;
    } rows[] = {{0, 0}, {7500, 300}, {7510, 300}, {7525, -1}, {49, 1}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.bytes);
        const std::string file = path("sized.tbl");
        {
            std::ofstream out(file, std::ios::binary);
            Bytes one;
            const std::string rec = record(one, "ABCD", TBL_TYPE_INT, i32_bytes(7)).str();
            std::string all;
            while (all.size() < row.bytes)
                all += rec;
            all.resize(row.bytes);
            out << all;
        }
        CTblFile t;
        t.Init(true);
        EXPECT_EQ(t.ReadFile(file.c_str()), row.expect);
        if (row.expect < 0) {
            EXPECT_EQ(t.Count(), TBL_TEMPLATE_RECORDS) << "a refused file leaves the table as it was";
            EXPECT_EQ(proc_test::logged("TBL file refused: 301 records"), 1u);
        } else {
            EXPECT_EQ(t.Count(), row.expect);
        }
    }
    CTblFile t;
    t.Init(true);
    EXPECT_EQ(t.ReadFile(path("missing.tbl").c_str()), -1);
    EXPECT_EQ(t.Count(), TBL_TEMPLATE_RECORDS);
}

TEST_F(TblTest, FindComparesTheWholeFourByteKey)
{
    Bytes b;
    record(b, "EGNC", TBL_TYPE_INT, i32_bytes(5));
    record(b, "EGN", TBL_TYPE_INT, i32_bytes(9));
    MemFile in(b.str());
    CTblFile t;
    t.Init(true);
    ASSERT_EQ(t.ReadStream(in.f), 2);
    EXPECT_EQ(t.GetIntOr("EGN", -1), 9);
    EXPECT_EQ(t.GetIntOr("EGNC", -1), 5);
    EXPECT_EQ(t.Find("EG"), nullptr);
    EXPECT_EQ(t.GetIntOr("EGNCX", -1), 5) << "a longer key compares its first four bytes";
}

// Each group written into a table, saved, read into another table and read back gives the same
// block, in both modes.
TEST_F(TblTest, GroupsRoundTripThroughAFileInBothModes)
{
    for (bool amt : {true, false}) {
        SCOPED_TRACE(amt ? "AMT" : "MT");
        CTblFile out;
        out.Init(amt);

        KelSurveyBlock sv = {};
        strcpy(sv.SRVY, "NORTH12");
        strcpy(sv.SITE, "L07S");
        strcpy(sv.FILE, "0612A");
        sv.coil_id = amt ? 3 : 4;
        strcpy(sv.HXSN, "X1234");
        strcpy(sv.HYSN, "Y5678");
        strcpy(sv.HZSN, "Z9012");
        sv.EXLN = 35.5f;
        sv.EYLN = 42.25f;
        KelTimeBlock tm = {};
        tm.MTSR = amt ? 0 : 1;
        tm.STIM = 1700000000;
        tm.ETIM = 1700086400;
        tm.smp_high = 3;
        tm.smp_mid = 9;
        tm.HSMP = 600;
        KelGainBlock gn = {};
        gn.EGN = 4;
        gn.HGN = 2;
        gn.HATT = 8;
        gn.LFRQ = 1;
        for (int i = 0; i < KEL_CH_NUM; ++i) {
            gn.gain1[i] = static_cast<uint8_t>(i + 1);
            gn.gain2[i] = static_cast<uint8_t>(10 + i);
            gn.att[i] = static_cast<uint8_t>(1 << i);
        }
        KelFilterBlock fl = {};
        fl.LPFR = 2;
        fl.NREF = 1;
        fl.TCHN = 6;
        fl.EAZM = 12.5f;
        fl.HAZM = -3.25f;
        fl.DECL = -4.75f;
        ASSERT_TRUE(out.WriteSurveyGroup(sv));
        ASSERT_TRUE(out.WriteTimeGroup(tm));
        ASSERT_TRUE(out.WriteGainGroup(gn));
        ASSERT_TRUE(out.WriteFilterGroup(fl));
        ASSERT_TRUE(out.WriteAuth(true));
        ASSERT_TRUE(out.WriteAumt(true, 45.0));
        const std::string file = path(amt ? "amt.tbl" : "mt.tbl");
        ASSERT_TRUE(out.WriteFile(file.c_str()));

        CTblFile in;
        in.Init(!amt);  // the file decides, not the table it is read into
        ASSERT_EQ(in.ReadFile(file.c_str()), TBL_TEMPLATE_RECORDS);
        KelSurveyBlock sv2 = {};
        KelTimeBlock tm2 = {};
        KelGainBlock gn2 = {};
        KelFilterBlock fl2 = {};
        fl2.NREF = 9;
        EXPECT_TRUE(in.ReadSurveyGroup(&sv2));
        EXPECT_TRUE(in.ReadTimeGroup(&tm2));
        EXPECT_TRUE(in.ReadGainGroup(&gn2));
        EXPECT_TRUE(in.ReadFilterGroup(&fl2));
        EXPECT_EQ(memcmp(&sv, &sv2, sizeof(sv)), 0);
        EXPECT_EQ(memcmp(&tm, &tm2, sizeof(tm)), 0);
        gn.sample_rate = amt ? 24000 : 2400;
        EXPECT_EQ(memcmp(&gn, &gn2, sizeof(gn)), 0);
        EXPECT_EQ(fl2.LPFR, 2);
        EXPECT_EQ(fl2.NREF, 1);
        EXPECT_EQ(fl2.TCHN, 6);
        EXPECT_FLOAT_EQ(fl2.EAZM, 12.5f);
        EXPECT_FLOAT_EQ(fl2.HAZM, -3.25f);
        EXPECT_EQ(fl2.DECL, -4.75f);
        bool auth = false, aumt = false;
        float time = 0;
        EXPECT_TRUE(in.ReadAuthGroup(&auth, &aumt, &time));
        EXPECT_TRUE(auth);
        EXPECT_TRUE(aumt);
        EXPECT_FLOAT_EQ(time, 45.0f);
        char text[16];
        ASSERT_TRUE(in.GetString("HW", text, sizeof(text)));
        EXPECT_STREQ(text, "MTU5A");
        ASSERT_TRUE(in.GetString("VER", text, sizeof(text)));
        EXPECT_STREQ(text, "2d9d8");
    }
}

// The filter group writes the block's codes as the numbers of the mode's lists and its own
// declination; RQST, which the block lacks, is the recorder's fixed 21. A code a list lacks writes
// the list's fallback number, says false, and the keys after it are written all the same.
TEST_F(TblTest, ExportedFilterGroupWritesTheBlocksCodesAndDeclination)
{
    const struct {
        bool amt;
        uint8_t lpfr, nref;
        int32_t lpfr_file, nref_file;
        bool listed;
    } rows[] = {
        {true, 0, 0, 16, 2, true},   {true, 2, 1, 20, 3, true},   {false, 1, 2, 162, 4, true},
        {false, 2, 0, 164, 2, true}, {false, 3, 0, 162, 2, false}, {true, 0, 5, 16, 4, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.amt ? "AMT" : "MT") + " LPFR " + std::to_string(row.lpfr) + " NREF " +
                     std::to_string(row.nref));
        CTblFile t;
        t.Init(row.amt);
        KelFilterBlock fl = {};
        fl.LPFR = row.lpfr;
        fl.NREF = row.nref;
        fl.DECL = 5.5f;
        fl.TCHN = 5;
        ASSERT_TRUE(t.SetInt("RQST", 0));
        EXPECT_EQ(t.WriteFilterGroup(fl), row.listed);
        EXPECT_EQ(t.GetIntOr("LPFR", -1), row.lpfr_file);
        EXPECT_EQ(t.GetIntOr("NREF", -1), row.nref_file);
        EXPECT_EQ(t.GetIntOr("RQST", -1), 21);
        EXPECT_EQ(t.GetDoubleOr("DECL", -1), 5.5);
    }
}

// A table keeps the low-pass filter and the reference as numbers of fixed lists: a code a list lacks
// would come back as another, so the export is refused by that key and the block's code.
TEST_F(TblTest, AnExportRefusesAFilterCodeNoNumberStandsFor)
{
    const struct {
        bool amt;
        uint8_t lpfr, nref;
        const char *key;
    } rows[] = {
        {true, 2, 2, nullptr}, {false, 1, 0, nullptr}, {false, 3, 1, "LPFR"},
        {true, 255, 1, "LPFR"}, {false, 0, 3, "NREF"}, {true, 1, 200, "NREF"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.amt ? "AMT" : "MT") + " LPFR " + std::to_string(row.lpfr) + " NREF " +
                     std::to_string(row.nref));
        KelParam prm;
        KelParamInitDefault(&prm, row.amt);
        prm.filter.LPFR = row.lpfr;
        prm.filter.NREF = row.nref;
        std::string key, value;
        EXPECT_EQ(KelParamTblHolds(prm, &key, &value), row.key == nullptr);
        if (row.key) {
            EXPECT_EQ(key, row.key);
            EXPECT_EQ(value, std::to_string(std::string(row.key) == "LPFR" ? row.lpfr : row.nref));
        }
    }
}

TEST_F(TblTest, CodeMapsFallBackAndSayWhetherAPairMatched)
{
    CTblFile t;
    t.Init(false);
    // An unlisted LPFR reads as the fallback code and leaves NREF alone.
    ASSERT_TRUE(t.SetInt("LPFR", 163));
    KelFilterBlock fl = {};
    fl.LPFR = 2;
    fl.NREF = 7;
    EXPECT_FALSE(t.ReadFilterGroup(&fl));
    EXPECT_EQ(fl.LPFR, 0);
    EXPECT_EQ(fl.NREF, 7);
    // A listed LPFR and an unlisted NREF: the fallback code, and still false.
    ASSERT_TRUE(t.SetInt("LPFR", 164));
    ASSERT_TRUE(t.SetInt("NREF", 9));
    EXPECT_FALSE(t.ReadFilterGroup(&fl));
    EXPECT_EQ(fl.LPFR, 2);
    EXPECT_EQ(fl.NREF, 2);

    // An unlisted code writes the fallback value.
    KelGainBlock gn = {};
    ASSERT_TRUE(t.ReadGainGroup(&gn));
    gn.LFRQ = 3;
    EXPECT_FALSE(t.WriteGainGroup(gn));
    EXPECT_EQ(t.GetIntOr("LFRQ", -1), 50);
    gn.LFRQ = 2;
    EXPECT_TRUE(t.WriteGainGroup(gn));
    EXPECT_EQ(t.GetIntOr("LFRQ", -1), 0);

    // A missing or mistyped key stores nothing.
    uint8_t code = 99;
    EXPECT_FALSE(t.MapRead("NONE", CTblFile::MapNref, &code));
    EXPECT_FALSE(t.MapRead("DECL", CTblFile::MapNref, &code));
    EXPECT_EQ(code, 99);
    EXPECT_FALSE(t.MapWrite("DECL", CTblFile::MapNref, 0));
    EXPECT_EQ(t.GetDoubleOr("DECL", -1), 0.0);
}

TEST_F(TblTest, AGroupWriterStopsAtAMistypedKey)
{
    CTblFile t;
    t.Init(true);
    // HGN turned into a double: EGN is written, HGN and everything after it is not.
    t.Find("HGN")->type = TBL_TYPE_DOUBLE;
    KelGainBlock gn = {};
    gn.EGN = 7;
    gn.HATT = 4;
    for (int i = 0; i < KEL_CH_NUM; ++i)
        gn.gain1[i] = gn.gain2[i] = gn.att[i] = 3;
    EXPECT_FALSE(t.WriteGainGroup(gn));
    EXPECT_EQ(t.GetIntOr("EGN", -1), 7);
    EXPECT_EQ(t.GetDoubleOr("HATT", -1), 1.0);
    EXPECT_EQ(t.GetIntOr("HG10", -1), 1);
    EXPECT_EQ(t.GetDoubleOr("ATT1", -1), 1.0);

    // A survey group whose SITE is missing writes only the coil type.
    CTblFile s;
    s.Init(true);
    memcpy(s.Find("SITE")->key, "XXXX", 4);
    KelSurveyBlock sv = {};
    strcpy(sv.SRVY, "P2");
    strcpy(sv.SITE, "9");
    strcpy(sv.FILE, "0101B");
    sv.coil_id = 2;
    strcpy(sv.HXSN, "H1");
    char before[16];
    ASSERT_TRUE(s.GetString("FILE", before, sizeof(before)));
    EXPECT_FALSE(s.WriteSurveyGroup(sv));
    EXPECT_EQ(s.GetCoilId(), 2);
    char text[16];
    ASSERT_TRUE(s.GetString("FILE", text, sizeof(text)));
    EXPECT_STREQ(text, before);
    ASSERT_TRUE(s.GetString("SRVY", text, sizeof(text)));
    EXPECT_STREQ(text, "P2");
}

TEST_F(TblTest, CoilIdComesFromTheNominalValues)
{
    CTblFile t;
    t.Init(true);
    for (int id = 0; id < PUB_COIL_PRESET_NUM; ++id) {
        t.WriteCoilId(id);
        EXPECT_EQ(t.GetCoilId(), id);
    }
    PubCoilPreset row;
    PubCoilPresetGet(&row, 3);
    t.WriteCoilId(3);
    ASSERT_TRUE(t.SetDouble("HNOM", row.values[0] + 2e-6));
    EXPECT_EQ(t.GetCoilId(), PUB_COIL_PRESET_NONE);
    // A table without the keys reads them as 0, which no preset row has.
    CTblFile empty;
    empty.Init(true);
    MemFile none{std::string()};
    ASSERT_EQ(empty.ReadStream(none.f), 0);
    EXPECT_EQ(empty.GetCoilId(), PUB_COIL_PRESET_NONE);
}

TEST_F(TblTest, DefaultTableHoldsTheFixedBlocksOfItsMode)
{
    // 2026-03-05 12:00:00 in Shanghai is 04:00:00 UTC; the instrument clock runs 8 h behind.
    static const int64_t kNowUs = 1772683200LL * 1000000;
    plat_set_wall_clock([] { return kNowUs; });
    CTblFile amt, mt;
    amt.Init(true);
    mt.Init(false);
    plat_set_wall_clock(nullptr);

    KelSurveyBlock sv = {};
    KelTimeBlock tm = {};
    ASSERT_TRUE(amt.ReadSurveyGroup(&sv));
    amt.ReadTimeGroup(&tm);
    EXPECT_STREQ(sv.SRVY, "PJ");
    EXPECT_STREQ(sv.SITE, "001");
    EXPECT_STREQ(sv.FILE, "0305A");
    EXPECT_EQ(sv.coil_id, KelDefaultCoilId(true));
    EXPECT_STREQ(sv.HXSN, KelDefaultCoilCode(true));
    EXPECT_FLOAT_EQ(sv.EXLN, 20.0f);
    EXPECT_EQ(tm.MTSR, 0);
    EXPECT_EQ(tm.STIM, 1772683200 - 28800);
    const DateTime end = amt.GetTime("ETIM", DateTime{});
    EXPECT_EQ(end.century * 100 + end.year, 2030);
    EXPECT_EQ(end.month, 1);
    EXPECT_EQ(end.hour, 1);
    EXPECT_EQ(end.second, 1);
    EXPECT_EQ(tm.smp_high, 1);
    EXPECT_EQ(tm.smp_mid, 2);
    EXPECT_EQ(tm.HSMP, 30);

    ASSERT_TRUE(mt.ReadSurveyGroup(&sv));
    mt.ReadTimeGroup(&tm);
    EXPECT_EQ(sv.coil_id, KelDefaultCoilId(false));
    EXPECT_FLOAT_EQ(sv.EYLN, 80.0f);
    EXPECT_EQ(tm.MTSR, 1);
    EXPECT_EQ(tm.smp_high, 2);
    EXPECT_EQ(tm.smp_mid, 8);
    EXPECT_EQ(tm.HSMP, 180);
    KelGainBlock gn = {};
    ASSERT_TRUE(mt.ReadGainGroup(&gn));
    EXPECT_EQ(gn.sample_rate, 2400u);
    EXPECT_EQ(gn.HATT, 1);
    bool auth = true, aumt = true;
    float time = 0;
    mt.ReadAuthGroup(&auth, &aumt, &time);
    EXPECT_FALSE(auth);
    EXPECT_FALSE(aumt);
    EXPECT_FLOAT_EQ(time, 30.0f);
}

TEST_F(TblTest, BadRecordsReadWithoutStopping)
{
    Bytes b;
    record(b, "SRVY", TBL_TYPE_STR12, text_bytes("ABCDEFGHIJKLM"));  // 13 bytes, no NUL
    record(b, "SITE", TBL_TYPE_STR8, text_bytes("123456789ABCD"));
    record(b, "FILE", TBL_TYPE_INT, i32_bytes(5));                   // a text key of another type
    record(b, "HATT", TBL_TYPE_DOUBLE, f64_bytes(0.0));
    record(b, "ATT1", TBL_TYPE_DOUBLE, f64_bytes(-1.0));
    record(b, "ATT2", TBL_TYPE_DOUBLE, f64_bytes(std::numeric_limits<double>::quiet_NaN()));
    record(b, "ATT3", TBL_TYPE_DOUBLE, f64_bytes(1e-12));
    record(b, "ATT4", TBL_TYPE_DOUBLE, f64_bytes(0.25));
    record(b, "ATT5", TBL_TYPE_DOUBLE, f64_bytes(1.0 / 300));  // divisor 300 keeps its low byte
    record(b, "ATT6", TBL_TYPE_INT, i32_bytes(8));             // not a double: 1
    record(b, "EGN", TBL_TYPE_DOUBLE, f64_bytes(4.0));         // not an int: kept
    record(b, "STIM", TBL_TYPE_TIME, {200, 200, 200, 200, 200, 200, 200, 200});
    MemFile in(b.str());
    CTblFile t;
    t.Init(true);
    ASSERT_EQ(t.ReadStream(in.f), 12);

    char text[32];
    ASSERT_TRUE(t.GetString("SRVY", text, sizeof(text)));
    EXPECT_STREQ(text, "ABCDEFGHIJKL");
    ASSERT_TRUE(t.GetString("SITE", text, sizeof(text)));
    EXPECT_STREQ(text, "12345678");
    EXPECT_FALSE(t.GetString("FILE", text, sizeof(text)));
    int32_t i = 0;
    EXPECT_FALSE(t.GetInt("HATT", &i));

    KelSurveyBlock sv = {};
    EXPECT_FALSE(t.ReadSurveyGroup(&sv));
    EXPECT_STREQ(sv.SRVY, "ABCDEFGH") << "a 12-character project name reads as its first 8";
    EXPECT_STREQ(sv.SITE, "12345678");
    EXPECT_STREQ(sv.FILE, "");

    KelGainBlock gn = {};
    gn.EGN = 6;
    t.ReadGainGroup(&gn);
    EXPECT_EQ(gn.EGN, 6);
    EXPECT_EQ(gn.HATT, 1);
    const uint8_t att[KEL_CH_NUM] = {1, 1, 1, 4, 300 & 0xff, 1};
    for (int k = 0; k < KEL_CH_NUM; ++k)
        EXPECT_EQ(gn.att[k], att[k]) << "ATT" << k + 1;

    KelTimeBlock tm = {};
    EXPECT_TRUE(t.ReadTimeGroup(&tm));  // out-of-range time bytes convert without stopping
}

TEST_F(TblTest, AStageByteOfZeroStoresNoAttenuation)
{
    // A divisor byte of 0 sets no stage: its factor is 1, never 1/0, and it reads back as divisor 1.
    CTblFile t;
    t.Init(true);
    KelGainBlock gn = {};
    t.ReadGainGroup(&gn);
    gn.HATT = 0;
    gn.att[0] = 0;
    gn.att[1] = 4;
    ASSERT_TRUE(t.WriteGainGroup(gn));
    double d = 0.0;
    ASSERT_TRUE(t.GetDouble("HATT", &d));
    EXPECT_EQ(d, 1.0);
    ASSERT_TRUE(t.GetDouble("ATT1", &d));
    EXPECT_EQ(d, 1.0);
    ASSERT_TRUE(t.GetDouble("ATT2", &d));
    EXPECT_EQ(d, 0.25);
    KelGainBlock back = {};
    t.ReadGainGroup(&back);
    EXPECT_EQ(back.HATT, 1);
    EXPECT_EQ(back.att[0], 1);
    EXPECT_EQ(back.att[1], 4);
    // A stored factor whose divisor byte is 0 (1/256) reads as no attenuation as well.
    ASSERT_TRUE(t.SetDouble("ATT3", 1.0 / 256));
    t.ReadGainGroup(&back);
    EXPECT_EQ(back.att[2], 1);
}

TEST_F(TblTest, AFailedWriteIsReportedAsFailed)
{
    CTblFile t;
    t.Init(true);
    EXPECT_FALSE(t.WriteFile("/dev/full"));
    EXPECT_FALSE(t.WriteFile(path("no/such/folder/x.tbl").c_str()));
    EXPECT_TRUE(t.WriteFile(path("ok.tbl").c_str()));
    EXPECT_EQ(read_all(path("ok.tbl")).size(), static_cast<size_t>(TBL_TEMPLATE_RECORDS * TBL_RECORD_SIZE));
}

TEST_F(TblTest, DumpTextListsEveryRecordInBothForms)
{
    Bytes b;
    record(b, "EGN", TBL_TYPE_INT, i32_bytes(4), 2);
    record(b, "DECL", TBL_TYPE_DOUBLE, f64_bytes(1.5), 65535);
    record(b, "SITE", TBL_TYPE_STR8, text_bytes("A1"));
    record(b, "STIM", TBL_TYPE_TIME, {5, 4, 3, 15, 6, 26, 1, 20});
    record(b, "ODD", 9, {});
    MemFile in(b.str());
    CTblFile t;
    t.Init(true);
    ASSERT_EQ(t.ReadStream(in.f), 5);
    const std::string base = path("dump");
    ASSERT_TRUE(t.DumpText(base.c_str()));
    EXPECT_EQ(read_all(base + "_1.txt"),
              "Total items in TBL file is 5\r\n"
              "EGN   2         0       0    4\r\n"
              "DECL  65535     0       1    1.500000\r\n"
              "SITE  0         0       2    A1\r\n"
              "STIM  0         0       5    2026-06-15 03:04:05 Week 1\r\n"
              "ODD   0         0       9    wrong type!\r\n");
    const std::string second = read_all(base + "_2.txt");
    EXPECT_EQ(second.rfind("Total items in TBL file is 5\r\nTable Entry type:\r\n", 0), 0u);
    for (const char *line : {"{\"EGN\", 4},\r\n", "double value type:\r\n{\"DECL\", 1.500000},\r\n",
                             "string[9] value type:\r\n{\"SITE\", \"A1\"},\r\n",
                             "string[13] value type:\r\ntime struct value type:\r\n"
                             "{\"STIM\", {5, 4, 3, 15, 6, 26, 1, 20}},\r\n"})
        EXPECT_NE(second.find(line), std::string::npos) << line;
}

}  // namespace

namespace {

// The fields of two parameter blocks, compared one by one (the structs have padding).
void expect_same_blocks(const KelParam &a, const KelParam &b)
{
    EXPECT_STREQ(a.survey.SRVY, b.survey.SRVY);
    EXPECT_STREQ(a.survey.SITE, b.survey.SITE);
    EXPECT_STREQ(a.survey.FILE, b.survey.FILE);
    EXPECT_EQ(a.survey.coil_id, b.survey.coil_id);
    EXPECT_STREQ(a.survey.HXSN, b.survey.HXSN);
    EXPECT_STREQ(a.survey.HYSN, b.survey.HYSN);
    EXPECT_STREQ(a.survey.HZSN, b.survey.HZSN);
    EXPECT_EQ(a.survey.EXLN, b.survey.EXLN);
    EXPECT_EQ(a.survey.EYLN, b.survey.EYLN);
    EXPECT_EQ(a.time.MTSR, b.time.MTSR);
    EXPECT_EQ(a.time.STIM, b.time.STIM);
    EXPECT_EQ(a.time.ETIM, b.time.ETIM);
    EXPECT_EQ(a.time.smp_high, b.time.smp_high);
    EXPECT_EQ(a.time.smp_mid, b.time.smp_mid);
    EXPECT_EQ(a.time.HSMP, b.time.HSMP);
    EXPECT_EQ(memcmp(&a.gain, &b.gain, sizeof(a.gain)), 0) << "the gain block has no padding";
    EXPECT_EQ(a.filter.TCHN, b.filter.TCHN);
    EXPECT_EQ(a.filter.EAZM, b.filter.EAZM);
    EXPECT_EQ(a.filter.HAZM, b.filter.HAZM);
    EXPECT_EQ(a.filter.LPFR, b.filter.LPFR);
    EXPECT_EQ(a.filter.NREF, b.filter.NREF);
    EXPECT_EQ(a.filter.DECL, b.filter.DECL);
    EXPECT_EQ(a.AUTH, b.AUTH);
    EXPECT_EQ(a.AUMT, b.AUMT);
    EXPECT_EQ(a.TIME, b.TIME);
}

} // namespace

TEST_F(TblTest, ParameterImportAndExportKeepTheBlocks)
{
    for (bool amt : {true, false}) {
        SCOPED_TRACE(amt ? "AMT" : "MT");
        KelParam out;
        KelParamInitDefault(&out, amt);
        strcpy(out.survey.SRVY, "EAST");
        strcpy(out.survey.SITE, "L9");
        strcpy(out.survey.FILE, "1231B");
        out.survey.coil_id = amt ? 5 : 6;
        strcpy(out.survey.HXSN, "HX77");
        strcpy(out.survey.HYSN, "HY123456");
        strcpy(out.survey.HZSN, "HZ8");
        out.survey.EXLN = 55.5f;
        out.survey.EYLN = 98.76543f;
        out.time.STIM = 1800000000;
        out.time.ETIM = 1800003600;
        out.time.smp_high = 7;
        out.time.smp_mid = 13;
        out.time.HSMP = 999;
        out.gain.EGN = 16;
        out.gain.HGN = 19;
        out.gain.HATT = 10;
        out.gain.LFRQ = 2;
        for (int i = 0; i < KEL_CH_NUM; ++i) {
            out.gain.gain1[i] = uint8_t(2 + i);
            out.gain.gain2[i] = uint8_t(20 + i);
            out.gain.att[i] = uint8_t(3 + i);
        }
        out.filter.LPFR = 2;
        out.filter.NREF = 1;
        out.filter.DECL = 3.5f;
        out.filter.TCHN = 6;
        out.filter.EAZM = 12.34567f;
        out.filter.HAZM = 90.0f;
        out.AUTH = 1;
        out.AUMT = 1;
        out.TIME = 45.5f;
        const std::string file = path("page.tbl");
        ASSERT_TRUE(KelParamWriteTbl(file.c_str(), out));

        CTblFile t;
        t.Init(!amt);
        ASSERT_EQ(t.ReadFile(file.c_str()), TBL_TEMPLATE_RECORDS);
        EXPECT_EQ(t.GetIntOr("MTSR", -1), amt ? 0 : 1) << "the template of the block's own mode";
        EXPECT_EQ(t.GetIntOr("LPFR", -1), amt ? 20 : 164);
        EXPECT_EQ(t.GetIntOr("NREF", -1), 3);
        EXPECT_EQ(t.GetDoubleOr("DECL", -1), 3.5);
        EXPECT_EQ(t.GetIntOr("RQST", -1), 21);

        KelParam in;
        KelParamInitDefault(&in, !amt);  // the file decides, not the block it is read into
        in.filter.NREF = 2;
        ASSERT_EQ(KelParamReadTbl(file.c_str(), &in), TBL_TEMPLATE_RECORDS);
        expect_same_blocks(out, in);
    }
}

TEST_F(TblTest, ARefusedOrEmptyImportLeavesTheParameters)
{
    Bytes one;
    const std::string rec = record(one, "EGN", TBL_TYPE_INT, i32_bytes(9)).str();
    std::string over;
    for (int i = 0; i < TBL_MAX_RECORDS + 1; ++i)
        over += rec;
    // Whole records, none of them of the table: a key it lacks, a key of the table with another
    // value type (a text of the right length reads like that).
    Bytes foreign;
    record(foreign, "ABCD", TBL_TYPE_INT, i32_bytes(9));
    record(foreign, "EGN", TBL_TYPE_STR8, text_bytes("9"));
    struct Row {
        const char *name;
        std::string bytes;
        bool create;
        int expect;
    } rows[] = {
        {"empty.tbl", "", true, 0},
        {"over.tbl", over, true, -1},
        {"missing.tbl", "", false, -1},
        {"foreign.tbl", foreign.str(), true, -1},
        {"one.tbl", rec, true, TBL_READ_LACKS},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = path(row.name);
        if (row.create)
            std::ofstream(file, std::ios::binary) << row.bytes;
        KelParam prm;
        KelParamInitDefault(&prm, true);
        prm.AUTH = 1;
        prm.gain.EGN = 4;
        prm.gain.HATT = 10;
        prm.gain.sample_rate = 2400;
        prm.survey.coil_id = 3;
        prm.time.STIM = 1800000000;
        prm.time.ETIM = 1800003600;
        const KelParam before = prm;
        EXPECT_EQ(KelParamReadTbl(file.c_str(), &prm), row.expect);
        // One record of the table is no table: nothing is taken, not even that record.
        expect_same_blocks(before, prm);
    }
}

// A table is taken whole or not at all, and a refusal names its key: a file cut inside a record
// (the record's key as far as the file holds it), a key of the table there twice (the readers would
// take the first), a key the groups read missing or of another value type, and a project name of 9
// to 12 characters (a 12-character field the block's 8 bytes would cut). The block stays whole.
TEST_F(TblTest, AnImportTakesTheWholeTableOrNothing)
{
    KelParam start;
    KelParamInitDefault(&start, false);
    const std::string clean_file = path("whole.tbl");
    ASSERT_TRUE(KelParamWriteTbl(clean_file.c_str(), start));
    const std::string clean = read_all(clean_file);
    auto at = [&clean](const char *key) {
        for (size_t i = 0; i + TBL_RECORD_SIZE <= clean.size(); i += TBL_RECORD_SIZE)
            if (strncmp(clean.data() + i, key, TBL_KEY_LEN) == 0)
                return i;
        ADD_FAILURE() << key;
        return size_t(0);
    };
    auto without = [&](const char *key) { return std::string(clean).erase(at(key), TBL_RECORD_SIZE); };
    auto twice = [&](const char *key, double v) {
        TblRecord r;
        TblRecordFromBytes(&r, reinterpret_cast<const uint8_t *>(clean.data() + at(key)));
        memcpy(r.value, &v, sizeof v);
        uint8_t b[TBL_RECORD_SIZE];
        TblRecordToBytes(&r, b);
        return clean + std::string(reinterpret_cast<const char *>(b), TBL_RECORD_SIZE);
    };
    auto retyped = [&](const char *key, uint8_t type) {
        std::string b = clean;
        b[at(key) + 11] = char(type);
        return b;
    };
    auto named = [&](const char *key, const std::string &text) {
        std::string b = clean;
        std::string value(TBL_VALUE_SIZE, '\0');
        value.replace(0, text.size(), text);
        b.replace(at(key) + 12, TBL_VALUE_SIZE, value);
        return b;
    };
    const struct {
        const char *name;
        std::string bytes;
        int refusal;
        const char *key;
        const char *value;
    } rows[] = {
        {"cut inside EXLN's value", clean.substr(0, at("EXLN") + 20), TBL_READ_CUT, "EXLN", ""},
        {"cut after EXLN's first key byte", clean.substr(0, at("EXLN") + 1), TBL_READ_CUT, "E", ""},
        {"cut after 2000 bytes (80 records)", clean.substr(0, 2000), TBL_READ_LACKS, "HXSN", ""},
        {"cut after 2010 bytes", clean.substr(0, 2010), TBL_READ_CUT, "CHHX", ""},
        {"EXLN twice", twice("EXLN", 1.0), TBL_READ_TWICE, "EXLN", ""},
        {"no EXLN", without("EXLN"), TBL_READ_LACKS, "EXLN", ""},
        // The centre's records after the recorder's own, given in part: the table was cut.
        {"no ATT6", without("ATT6"), TBL_READ_LACKS, "ATT6", ""},
        {"no AUTH", without("AUTH"), TBL_READ_LACKS, "AUTH", ""},
        {"AUTH a double", retyped("AUTH", TBL_TYPE_DOUBLE), TBL_READ_LACKS, "AUTH", ""},
        {"no L4NS in an MT table", without("L4NS"), TBL_READ_LACKS, "L4NS", ""},
        {"EXLN an int", retyped("EXLN", TBL_TYPE_INT), TBL_READ_LACKS, "EXLN", ""},
        {"a project of 9", named("SRVY", "ABCDEFGHI"), TBL_READ_TOO_LONG, "SRVY", "ABCDEFGHI"},
        {"a project of 12", named("SRVY", "ABCDEFGHIJKL"), TBL_READ_TOO_LONG, "SRVY", "ABCDEFGHIJKL"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string file = path("bad.tbl");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << r.bytes;
        KelParam prm = start;
        std::string key, value;
        EXPECT_EQ(KelParamReadTbl(file.c_str(), &prm, &key, &value), r.refusal);
        EXPECT_EQ(key, r.key);
        EXPECT_EQ(value, r.value);
        expect_same_blocks(start, prm);
    }
    // A project of 8 fits; a key the readers do not take may be missing.
    for (const std::string &fits : {named("SRVY", "ABCDEFGH"), without("TOTL"), without("LATG")}) {
        const std::string file = path("fits.tbl");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << fits;
        KelParam prm = start;
        EXPECT_GT(KelParamReadTbl(file.c_str(), &prm), 0);
    }
}

namespace {

// Every value an import may take, bit for bit (a NaN compares as itself).
std::string param_bits(const KelParam &p)
{
    std::ostringstream o;
    auto f = [&o](float v) {
        uint32_t b = 0;
        memcpy(&b, &v, sizeof b);
        o << b << ' ';
    };
    o << int(p.AUTH) << ' ' << int(p.AUMT) << ' ';
    f(p.TIME);
    o << p.survey.SRVY << '|' << p.survey.SITE << '|' << p.survey.FILE << '|' << p.survey.HXSN << '|' << p.survey.HYSN
      << '|' << p.survey.HZSN << '|' << p.survey.coil_id << ' ';
    f(p.survey.EXLN);
    f(p.survey.EYLN);
    o << int(p.time.MTSR) << ' ' << p.time.STIM << ' ' << p.time.ETIM << ' ' << int(p.time.smp_high) << ' '
      << int(p.time.smp_mid) << ' ' << p.time.HSMP << ' ';
    const auto *g = reinterpret_cast<const uint8_t *>(&p.gain);
    for (size_t i = 0; i < sizeof p.gain; ++i)
        o << int(g[i]) << ',';
    o << ' ' << int(p.filter.LPFR) << ' ' << int(p.filter.NREF) << ' ' << int(p.filter.TCHN) << ' ';
    f(p.filter.EAZM);
    f(p.filter.HAZM);
    f(p.filter.DECL);
    return o.str();
}

} // namespace

// A table as the page exports it, then each of its number records in turn made NaN, infinite, past a
// float, or outside the byte, word or angle it goes into, whether the page shows it or not. The import
// refuses the file naming that key and leaves the block whole, or takes exactly what the clean file
// gives: the value reaches nothing.
TEST_F(TblTest, EveryNumberOfAnImportedTableFitsItsFieldOrTheFileIsRefusedByKey)
{
    for (bool amt : {true, false}) {
        SCOPED_TRACE(amt ? "AMT" : "MT");
        KelParam start;
        KelParamInitDefault(&start, amt);
        // Codes other than the reader's fallbacks, so that a number taken as its fallback shows.
        start.filter.LPFR = 2;
        start.filter.NREF = 1;
        start.gain.LFRQ = 1;
        const std::string clean_file = path("clean.tbl");
        ASSERT_TRUE(KelParamWriteTbl(clean_file.c_str(), start));
        const std::string clean = read_all(clean_file);
        ASSERT_EQ(clean.size() % TBL_RECORD_SIZE, 0u);
        KelParam taken = start;
        ASSERT_GT(KelParamReadTbl(clean_file.c_str(), &taken), 0);
        const std::string clean_bits = param_bits(taken);

        // No double record holds these; the angles and the ints that go into a byte or a word have
        // narrower ranges; no code stands for these low-pass, reference or notch numbers. The other
        // ints are flags, whose every value has a meaning.
        const std::vector<double> never = {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300};
        const std::vector<double> angle = {400.0, -400.0, -1e30};
        const std::vector<int32_t> byte = {256, 300, -1, INT32_MIN};
        const std::vector<int32_t> word = {65536, 70000, -1};
        const std::vector<int32_t> unlisted = {55, 161, -1};
        const char *const angles = "EAZM HAZM DECL";
        const char *const bytes_keys = "MTSR L2NS L3NS L4NS EGN HGN TCHN HG10 HG11 HG20 HG21 HG30 HG31 EG10 EG11 EG20 EG21 EG30 EG31";
        int refused = 0;
        for (size_t at = 0; at < clean.size(); at += TBL_RECORD_SIZE) {
            TblRecord rec;
            TblRecordFromBytes(&rec, reinterpret_cast<const uint8_t *>(clean.data() + at));
            const std::string key = key_of(rec);
            std::vector<double> dbl;
            std::vector<int32_t> ints;
            if (rec.type == TBL_TYPE_DOUBLE) {
                dbl = never;
                if (in_list(angles, key))
                    dbl.insert(dbl.end(), angle.begin(), angle.end());
            } else if (rec.type == TBL_TYPE_INT && in_list(bytes_keys, key)) {
                ints = byte;
            } else if (rec.type == TBL_TYPE_INT && key == "HSMP") {
                ints = word;
            } else if (rec.type == TBL_TYPE_INT && in_list("LPFR NREF LFRQ", key)) {
                ints = unlisted;
            }
            for (size_t i = 0; i < dbl.size() + ints.size(); ++i) {
                TblRecord bad = rec;
                memset(bad.value, 0, sizeof bad.value);
                if (rec.type == TBL_TYPE_DOUBLE)
                    memcpy(bad.value, &dbl[i], sizeof(double));
                else
                    memcpy(bad.value, &ints[i], sizeof(int32_t));
                uint8_t bytes[TBL_RECORD_SIZE];
                TblRecordToBytes(&bad, bytes);
                std::string file_bytes = clean;
                file_bytes.replace(at, TBL_RECORD_SIZE, reinterpret_cast<const char *>(bytes), TBL_RECORD_SIZE);
                const std::string file = path("bad.tbl");
                std::ofstream(file, std::ios::binary | std::ios::trunc) << file_bytes;
                KelParam prm = start;
                std::string said_key, said_value;
                const int got = KelParamReadTbl(file.c_str(), &prm, &said_key, &said_value);
                const std::string trace = key + " = " + (rec.type == TBL_TYPE_DOUBLE ? std::to_string(dbl[i]) : std::to_string(ints[i]));
                if (got == TBL_READ_BAD_VALUE) {
                    ++refused;
                    EXPECT_EQ(said_key, key) << trace;
                    EXPECT_FALSE(said_value.empty()) << trace;
                    EXPECT_EQ(param_bits(prm), param_bits(start)) << trace << ": the block changed on a refusal";
                } else {
                    EXPECT_GT(got, 0) << trace;
                    EXPECT_EQ(param_bits(prm), clean_bits) << trace << ": the value was taken";
                }
            }
        }
        // The keys the page never shows are among the refused: the angles, the sampling values.
        EXPECT_GT(refused, 0);
    }
}


// The import over generated damage: a table as the page exports it in either mode, cut at every
// byte or followed by the start of another record, is refused (a cut inside a record by the record's
// key) and the block keeps every value. Cuts between records lack a key the groups read, or end
// the centre's records part way; a prefix the import takes ends after every key the groups read
// and before the centre's records (the recorder's own table, or less of what nobody reads), and
// gives what the recorder's own table gives.
TEST_F(TblTest, AnImportedTableCutAtAnyByteOrLengthenedIsRefused)
{
    for (bool amt : {true, false}) {
        SCOPED_TRACE(amt ? "AMT" : "MT");
        KelParam start;
        KelParamInitDefault(&start, amt);
        const std::string file = path("whole.tbl");
        ASSERT_TRUE(KelParamWriteTbl(file.c_str(), start));
        const std::string clean = read_all(file);
        const std::string start_bits = param_bits(start);
        std::vector<std::string> damaged;
        for (size_t n = 1; n < clean.size(); ++n)
            damaged.push_back(clean.substr(0, n));
        for (size_t n = 1; n < TBL_RECORD_SIZE; ++n)
            damaged.push_back(clean + clean.substr(0, n));
        // What the recorder's own table gives: the most a prefix may give.
        KelParam own = start;
        {
            MemFile in(clean.substr(0, size_t(kRecorderRecords) * TBL_RECORD_SIZE));
            ASSERT_EQ(KelParamReadTblStream(in.f, &own), kRecorderRecords);
        }
        int taken = 0;
        for (const std::string &bytes : damaged) {
            MemFile in(bytes);
            KelParam prm = start;
            std::string key, value;
            const int got = KelParamReadTblStream(in.f, &prm, &key, &value);
            if (got > 0) {
                // Records after the last one the readers take, up to the centre's, may be missing:
                // nothing read is lost.
                ++taken;
                EXPECT_EQ(bytes.size() % TBL_RECORD_SIZE, 0u) << bytes.size() << " bytes";
                EXPECT_LE(got, kRecorderRecords) << bytes.size() << " bytes";
                EXPECT_EQ(param_bits(prm), param_bits(own)) << bytes.size() << " bytes";
                continue;
            }
            const bool inside = bytes.size() % TBL_RECORD_SIZE != 0;
            EXPECT_EQ(got, inside ? TBL_READ_CUT : TBL_READ_LACKS) << bytes.size() << " bytes";
            EXPECT_FALSE(key.empty()) << bytes.size() << " bytes";
            EXPECT_EQ(param_bits(prm), start_bits) << bytes.size() << " bytes: the block took part of the file";
        }
        EXPECT_GT(taken, 0);
    }
}

// A recorder's own table: the template's records up to the centre's (its marker record, AUTH, the
// twelve stage gains, ATT1 to ATT6, AUMT, TIME). The readers default what it lacks: the flags off,
// the gains and attenuations 1, the duration of an automatic MT recording that is off; every other
// value is the file's. A cut record, a key twice and a name too long are still refused in it, and
// HATT left out as well reads 1.
TEST_F(TblTest, ARecordersOwnTableTakesTheDefaultsOfWhatItLacks)
{
    for (bool amt : {true, false}) {
        SCOPED_TRACE(amt ? "AMT" : "MT");
        KelParam file_prm;
        KelParamInitDefault(&file_prm, amt);
        file_prm.gain.HATT = 4;
        file_prm.survey.EXLN = 77.5f;
        for (int i = 0; i < KEL_CH_NUM; ++i)
            file_prm.gain.gain1[i] = 9;
        const std::string full_file = path("full.tbl");
        ASSERT_TRUE(KelParamWriteTbl(full_file.c_str(), file_prm));
        const std::string full = read_all(full_file);
        const std::string own = full.substr(0, size_t(kRecorderRecords) * TBL_RECORD_SIZE);
        ASSERT_EQ(own[own.size() - TBL_RECORD_SIZE], 'L') << "the recorder's last record is LNGG";
        ASSERT_EQ(full[own.size()], '\3') << "the centre's records begin with the marker";

        // What the page held before: other flags, gains, attenuations and duration.
        KelParam held = file_prm;
        held.AUTH = 1;
        held.AUMT = 1;
        held.TIME = 45.0f;
        held.gain.HATT = 8;
        for (int i = 0; i < KEL_CH_NUM; ++i) {
            held.gain.gain1[i] = 3;
            held.gain.gain2[i] = 4;
            held.gain.att[i] = 5;
        }
        KelParam want = file_prm;
        want.AUTH = 0;
        want.AUMT = 0;
        want.TIME = kTblAumtOffMinutes;
        for (int i = 0; i < KEL_CH_NUM; ++i) {
            want.gain.gain1[i] = 1;
            want.gain.gain2[i] = 1;
            want.gain.att[i] = 1;
        }
        {
            MemFile in(own);
            KelParam prm = held;
            ASSERT_EQ(KelParamReadTblStream(in.f, &prm), kRecorderRecords);
            EXPECT_EQ(param_bits(prm), param_bits(want));
        }
        {
            const size_t hatt = own.find("HATT");
            ASSERT_NE(hatt, std::string::npos);
            MemFile in(std::string(own).erase(hatt, TBL_RECORD_SIZE));
            KelParam prm = held;
            ASSERT_EQ(KelParamReadTblStream(in.f, &prm), kRecorderRecords - 1);
            EXPECT_EQ(prm.gain.HATT, 1);
        }
        const size_t exln = own.find("EXLN"), srvy = own.find("SRVY");
        ASSERT_NE(exln, std::string::npos);
        ASSERT_NE(srvy, std::string::npos);
        const std::string long_name =
            std::string(own).replace(srvy + 12, TBL_VALUE_SIZE, std::string("ABCDEFGHIJKL") + std::string(1, '\0'));
        const struct {
            const char *what;
            std::string bytes;
            int refusal;
            const char *key;
        } refused[] = {
            {"cut inside a record", own.substr(0, own.size() - 5), TBL_READ_CUT, "LNGG"},
            {"EXLN twice", own + own.substr(exln, TBL_RECORD_SIZE), TBL_READ_TWICE, "EXLN"},
            {"a project of 12", long_name, TBL_READ_TOO_LONG, "SRVY"},
            {"EXLN left out", std::string(own).erase(exln, TBL_RECORD_SIZE), TBL_READ_LACKS, "EXLN"},
        };
        for (const auto &r : refused) {
            SCOPED_TRACE(r.what);
            MemFile in(r.bytes);
            KelParam prm = held;
            std::string key;
            EXPECT_EQ(KelParamReadTblStream(in.f, &prm, &key), r.refusal);
            EXPECT_EQ(key, r.key);
            EXPECT_EQ(param_bits(prm), param_bits(held));
        }
    }
}

// Every text record of the table, in either text type, given 0 to 13 characters (13 leaves no NUL
// in the value): a name the survey block takes is refused by its key with its whole text once it is
// longer than the block's 8 characters, whatever the record's own width; a name that fits is taken
// as it is; a text the block does not take changes nothing.
TEST_F(TblTest, EveryTextOfAnImportedTableIsTakenWholeOrRefusedByKey)
{
    KelParam start;
    KelParamInitDefault(&start, false);
    const std::string file = path("whole.tbl");
    ASSERT_TRUE(KelParamWriteTbl(file.c_str(), start));
    const std::string clean = read_all(file);
    KelParam clean_prm = start;
    {
        MemFile in(clean);
        ASSERT_GT(KelParamReadTblStream(in.f, &clean_prm), 0);
    }
    const std::string clean_bits = param_bits(clean_prm);
    // The block field a text key goes into; none for the texts the import does not take.
    auto field = [](KelParam &p, const std::string &k) -> const char * {
        if (k == "SRVY") return p.survey.SRVY;
        if (k == "SITE") return p.survey.SITE;
        if (k == "FILE") return p.survey.FILE;
        if (k == "HXSN") return p.survey.HXSN;
        if (k == "HYSN") return p.survey.HYSN;
        if (k == "HZSN") return p.survey.HZSN;
        return nullptr;
    };
    std::vector<std::string> keys = words(kStr8);
    for (const std::string &k : words(kStr12))
        keys.push_back(k);
    int refused = 0;
    for (const std::string &k : keys) {
        size_t at = std::string::npos;
        for (size_t i = 0; i + TBL_RECORD_SIZE <= clean.size(); i += TBL_RECORD_SIZE)
            if (strncmp(clean.data() + i, k.c_str(), TBL_KEY_LEN) == 0)
                at = i;
        ASSERT_NE(at, std::string::npos) << k;
        for (uint8_t type : {uint8_t(TBL_TYPE_STR8), uint8_t(TBL_TYPE_STR12)}) {
            for (size_t len = 0; len <= TBL_VALUE_SIZE; ++len) {
                std::string text;
                for (size_t i = 0; i < len; ++i)
                    text += char('A' + i);
                std::string bytes = clean;
                bytes[at + 11] = char(type);
                std::string value = text;
                value.resize(TBL_VALUE_SIZE, '\0');
                bytes.replace(at + 12, TBL_VALUE_SIZE, value);
                const std::string trace = k + " type " + std::to_string(type) + ": \"" + text + "\"";
                MemFile in(bytes);
                KelParam prm = start;
                std::string said_key, said_value;
                const int got = KelParamReadTblStream(in.f, &prm, &said_key, &said_value);
                const char *taken = field(prm, k);
                if (taken && len > KEL_STR_SIZE - 1) {
                    ++refused;
                    EXPECT_EQ(got, TBL_READ_TOO_LONG) << trace;
                    EXPECT_EQ(said_key, k) << trace;
                    EXPECT_EQ(said_value, text) << trace << ": the refusal shows the whole text";
                    EXPECT_EQ(param_bits(prm), param_bits(start)) << trace << ": the block changed on a refusal";
                } else if (taken) {
                    EXPECT_EQ(got, TBL_TEMPLATE_RECORDS) << trace;
                    EXPECT_EQ(std::string(taken), text) << trace;
                } else {
                    EXPECT_EQ(got, TBL_TEMPLATE_RECORDS) << trace;
                    EXPECT_EQ(param_bits(prm), clean_bits) << trace;
                }
            }
        }
    }
    EXPECT_EQ(refused, 6 * 2 * 5) << "six names, two types, 9 to 13 characters";
}
