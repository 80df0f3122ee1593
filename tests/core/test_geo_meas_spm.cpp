// The SPM parameter file of the SIP measurement: a measurement of two stations and three electrodes
// written and read back, records by station name (by position, said so, for a file of other
// stations) with the stations' own names, a station count that does not match, a version-1 file, a file that cannot be written, hand-made blocks of older
// versions, the file cut at every byte, and the file's limits.
#include "core/meas/geo_meas_sip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/acq/geo_acq_sip.h"
#include "core/station/dev.h"
#include "core/station/dev_info.h"
#include "processing/block_bytes.h"
#include "processing/proc_log.h"
#include "processing/pub_define.h"
#include "processing/sip_records.h"

namespace {

using proc_test::Bytes;
using proc_test::MemFile;
using proc_test::written;

constexpr char kRefused[] = " refused: ";

SipPolePoint point(const char *name, float x, float y)
{
    SipPolePoint p{};
    snprintf(p.name, sizeof p.name, "%s", name);
    p.x = x;
    p.y = y;
    return p;
}

// A measurement block unlike the defaults in every field.
SipPrmMeas survey_block()
{
    SipPrmMeas m;
    SipPubInitPrmMeas(&m);
    snprintf(m.project_name, sizeof m.project_name, "%s", "测线-7");
    m.line_no = 7;
    m.ax = -500.0f;
    m.ay = 3.0f;
    m.bx = 500.0f;
    m.by = -3.0f;
    m.layout_type = SIP_ALL_GRADIENT;
    m.waveform = SIP_WAVE_SQUARE;
    m.base_freq = 4.0f;
    m.harm_num = 5;
    m.start_time = 123456;
    snprintf(m.file_name, sizeof m.file_name, "%s", "f7");
    m.samplerate = 2400;
    m.cycle_num = 16;
    m.mn = 10.0f;
    m.first_pole = -20.0f;
    m.curr_by_station = 1;
    snprintf(m.curr_station, sizeof m.curr_station, "%s", "spm-b");
    m.volt_to_curr = 0.0625f;  // one of the ratios the page offers
    m.curr_value = 2.5f;
    return m;
}

// A station record whose fields all depend on k.
SipPrmCh survey_record(const char *name, int k, bool use_coord)
{
    const int n = MAX_CH_NUM;
    SipPrmCh c;
    SipPubInitPrmCh(&c);
    snprintf(c.name, sizeof c.name, "%s", name);
    c.ch_num = n;
    c.vd2ab = 1.5f * k;
    for (int i = 0; i < MAX_CH_NUM; ++i) {
        c.ch_type[i] = i < n ? (i + k) % 4 : 0;
        c.site_no[i] = static_cast<int16_t>(10 * k + i);
    }
    c.use_coord = use_coord ? 1 : 0;
    for (int i = 0; use_coord && i < n; ++i) {
        c.mx[i] = 100.0f * k + i;
        c.my[i] = -1.0f * i;
        c.nx[i] = 100.0f * k + i + 0.5f;
        c.ny[i] = 2.0f * i;
    }
    return c;
}

void expect_same_list(const std::vector<SipPolePoint> &a, const std::vector<SipPolePoint> &b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_STREQ(a[i].name, b[i].name);
        EXPECT_EQ(a[i].x, b[i].x);
        EXPECT_EQ(a[i].y, b[i].y);
    }
}

// A measurement over stations of these names, each with a SIP object of its own.
struct Survey {
    explicit Survey(std::vector<const char *> names)
    {
        for (const char *name : names) {
            devs.push_back(std::make_shared<CDev>(nullptr, name));
            acqs.push_back(std::make_shared<CGeoAcqSip>(devs.back().get()));
            meas.AddGeoAcq(acqs.back());
        }
    }
    // The file's content: the block, a record per station and three electrodes.
    void fill()
    {
        *meas.GetParamMeasSip() = survey_block();
        for (size_t i = 0; i < acqs.size(); ++i)
            acqs[i]->SetParamDev(survey_record(devs[i]->m_name.c_str(), int(i) + 1, true));
        meas.SetNameList({point("A1", 0, 0), point("电极2", 10.5f, -2), point("B3", 20, 1e6f)});
    }
    // Stations, block and list of an earlier survey that an import must replace or keep.
    void fill_old()
    {
        SipPubInitPrmMeas(meas.GetParamMeasSip());
        for (size_t i = 0; i < acqs.size(); ++i)
            acqs[i]->SetParamDev(survey_record(devs[i]->m_name.c_str(), 7 + int(i), true));
        meas.SetNameList({point("old", 1, 2)});
    }
    std::string exported()
    {
        return written([&](FILE *f) { EXPECT_TRUE(meas.ExportParamFile(f)); });
    }
    bool import(const std::string &bytes)
    {
        MemFile in(bytes);
        return meas.ImportParamFile(in.f);
    }

    std::vector<std::shared_ptr<CDev>> devs;
    std::vector<std::shared_ptr<CGeoAcqSip>> acqs;
    CGeoMeasSip meas;
};

class GeoMeasSpm : public testing::Test {
protected:
    void SetUp() override { proc_test::start_log(); }
};

TEST_F(GeoMeasSpm, ExportThenImportRestoresEverythingAndKeepsTheStationNames)
{
    Survey s({"spm-a", "spm-b"});
    s.fill();
    const std::string file = s.exported();
    const SipPrmMeas block = *s.meas.GetParamMeasSip();
    const SipPrmCh rec[] = {s.acqs[0]->GetParamDev(), s.acqs[1]->GetParamDev()};
    const std::vector<SipPolePoint> list = s.meas.GetNameList();

    s.fill_old();
    ASSERT_TRUE(s.import(file));
    proc_test::expect_same_sip_meas(*s.meas.GetParamMeasSip(), block);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const SipPrmCh back = s.acqs[i]->GetParamDev();
        proc_test::expect_same_sip_ch(back, rec[i]);
        EXPECT_STREQ(back.name, s.devs[i]->m_name.c_str());
        // Every station takes the block.
        proc_test::expect_same_sip_meas(s.acqs[i]->GetParamMeas(), block);
    }
    expect_same_list(s.meas.GetNameList(), list);

    // Into stations of other names: the records by position, the names the stations' own.
    Survey other({"other-1", "other-2"});
    other.fill_old();
    ASSERT_TRUE(other.import(file));
    for (size_t i = 0; i < 2; ++i) {
        const SipPrmCh back = other.acqs[i]->GetParamDev();
        proc_test::expect_same_sip_ch(back, rec[i]);
        EXPECT_STREQ(back.name, i == 0 ? "other-1" : "other-2");
    }
}

// Each station takes the record that names it, whatever the order of the file or the survey; only a
// file naming none of the listed stations goes by position, and the import says so. A listed station
// a file naming others lacks keeps its own record, and the import names it; a file naming one
// station twice is refused by that name with nothing taken: position would put one station's
// layout on another.
TEST_F(GeoMeasSpm, RecordsGoToTheStationsTheyName)
{
    struct Case {
        const char *what;
        std::vector<const char *> file;  // the exporting survey's stations, record k + 1 for the k-th
        std::vector<const char *> into;
        std::vector<int> took;           // for each station of into: the file's record it holds, -1 its own
        const char *note;                // in the note, or nullptr for none
    };
    const Case cases[] = {
        {"the same stations in another order", {"SIP-3", "SIP-2", "SIP-1"}, {"SIP-1", "SIP-2", "SIP-3"}, {2, 1, 0}, nullptr},
        {"names trimmed", {" SIP-2", "SIP-1 "}, {"SIP-1", "SIP-2"}, {1, 0}, nullptr},
        {"other stations, by position", {"X-1", "X-2", "X-3"}, {"SIP-1", "SIP-2", "SIP-3"}, {0, 1, 2},
         "按顺序"},
        {"stations the survey does not list go to nobody", {"SIP-9", "SIP-2", "SIP-1"}, {"SIP-1", "SIP-2"}, {2, 1},
         nullptr},
        {"a listed station the file lacks keeps its own", {"SIP-1", "SIP-2", "X-3"}, {"SIP-1", "SIP-2", "SIP-3"},
         {0, 1, -1}, "文件中没有采集站SIP-3的记录：这些采集站保留各自的参数。"},
        {"two listed stations the file lacks", {"SIP-2"}, {"SIP-1", "SIP-2", "SIP-3"}, {-1, 0, -1},
         "文件中没有采集站SIP-1, SIP-3的记录"},
        {"a station named twice", {"SIP-2", "SIP-1", "SIP-2"}, {"SIP-1", "SIP-2"}, {-1, -1}, "SIP-2的记录不止一条"},
        {"one name listed twice, named twice", {"SIP-1", "SIP-1", "SIP-2"}, {"SIP-2", "SIP-1", "SIP-1"}, {2, 0, 1},
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Survey from(c.file);
        from.fill();
        const std::string file = from.exported();
        std::vector<SipPrmCh> rec;
        for (const auto &acq : from.acqs)
            rec.push_back(acq->GetParamDev());

        Survey s(c.into);
        s.fill_old();
        std::vector<SipPrmCh> old;
        for (const auto &acq : s.acqs)
            old.push_back(acq->GetParamDev());
        MemFile in(file);
        QString note;
        const bool taken = s.meas.ImportParamFile(in.f, nullptr, nullptr, &note);
        const bool refusal = std::all_of(c.took.begin(), c.took.end(), [](int t) { return t < 0; });
        EXPECT_EQ(taken, !refusal);
        if (c.note)
            EXPECT_TRUE(note.contains(QString::fromUtf8(c.note))) << note.toStdString();
        else
            EXPECT_TRUE(note.isEmpty()) << note.toStdString();
        for (size_t i = 0; i < s.acqs.size(); ++i) {
            SCOPED_TRACE(c.into[i]);
            const SipPrmCh back = s.acqs[i]->GetParamDev();
            proc_test::expect_same_sip_ch(back, c.took[i] < 0 ? old[i] : rec[size_t(c.took[i])]);
            EXPECT_STREQ(back.name, s.devs[i]->m_name.c_str());
            // A station the file does not name keeps its own block too.
            EXPECT_EQ(s.acqs[i]->GetParamMeas().line_no == 7, c.took[i] >= 0);
        }
        EXPECT_EQ(s.meas.GetParamMeasSip()->line_no, refusal ? 101 : 7);
    }
}

TEST_F(GeoMeasSpm, MoreRecordsThanStationsTakeNothing)
{
    Survey three({"t-1", "t-2", "t-3"});
    three.fill();
    const std::string file = three.exported();

    Survey s({"spm-a", "spm-b"});
    s.fill_old();
    const SipPrmCh old[] = {s.acqs[0]->GetParamDev(), s.acqs[1]->GetParamDev()};
    const SipPrmMeas held = *s.meas.GetParamMeasSip();
    test_util::LogCapture::get().clear();
    EXPECT_FALSE(s.import(file));
    EXPECT_EQ(proc_test::logged("SPM file refused: 3 station records for 2 stations"), 1u);
    EXPECT_EQ(proc_test::logged(kRefused), 1u);
    // Refused: the page's block keeps what it held as well.
    proc_test::expect_same_sip_meas(*s.meas.GetParamMeasSip(), held);
    for (size_t i = 0; i < 2; ++i) {
        proc_test::expect_same_sip_ch(s.acqs[i]->GetParamDev(), old[i]);
        // The stations' own blocks are not touched either.
        EXPECT_EQ(s.acqs[i]->GetParamMeas().harm_num, 3);
    }
    ASSERT_EQ(s.meas.GetNameList().size(), 1u);
    EXPECT_STREQ(s.meas.GetNameList()[0].name, "old");
}

TEST_F(GeoMeasSpm, AVersionOneFileKeepsTheElectrodeList)
{
    Survey s({"spm-a", "spm-b"});
    s.fill();
    const std::string file = s.exported();
    const SipPrmCh rec = s.acqs[1]->GetParamDev();
    const size_t list_bytes = written([&](FILE *f) { CGeoMeasSip::WriteNameList(f, s.meas.GetNameList()); }).size();
    ASSERT_GT(file.size(), list_bytes);
    const std::string v1 = Bytes().s32(1).str() + file.substr(4, file.size() - 4 - list_bytes);

    s.fill_old();
    test_util::LogCapture::get().clear();
    ASSERT_TRUE(s.import(v1));
    EXPECT_EQ(proc_test::logged(kRefused), 0u);
    proc_test::expect_same_sip_ch(s.acqs[1]->GetParamDev(), rec);
    ASSERT_EQ(s.meas.GetNameList().size(), 1u);
    EXPECT_STREQ(s.meas.GetNameList()[0].name, "old");
}

TEST_F(GeoMeasSpm, AFileThatCannotBeWrittenIsReported)
{
    Survey s({"spm-a", "spm-b"});
    s.fill();
    FILE *f = fopen("/dev/full", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(s.meas.ExportParamFile(f));
    fclose(f);
}

// Blocks of older versions, made by hand from the layout: a block M of version 2 carries no sensor
// ratio, records of version 3 no coordinates.
TEST_F(GeoMeasSpm, OlderBlocksTakeTheOldRatioAndPositionsFromThePoleNumbers)
{
    Bytes b;
    b.s32(2);
    b.s32(2).text("old").s32(5).f32(-100).f32(0).f32(100).f32(0).s32(SIP_MID_GRADIENT).s32(SIP_WAVE_SQUARE);
    b.f32(1.0f).s32(3).s32(0).text("fn").s32(150).s32(8).f32(5.0f).f32(-10.0f).u8(0).text("").f32(4.0f);
    b.s32(2);
    b.s32(3).text("file-a").s32(2).f32(1.0f).s32(1).s16(3).s32(1).s16(4);
    b.s32(3).text("file-b").s32(1).f32(2.0f).s32(2).s16(6);
    b.s32(2).s32(1).text("E1").f32(1.0f).f32(2.0f);

    Survey s({"spm-a", "spm-b"});
    s.fill_old();
    ASSERT_TRUE(s.import(b.str()));
    const SipPrmMeas &m = *s.meas.GetParamMeasSip();
    EXPECT_FLOAT_EQ(m.volt_to_curr, 0.125f);
    EXPECT_FLOAT_EQ(m.curr_value, 4.0f);
    EXPECT_EQ(m.line_no, 5);
    EXPECT_FLOAT_EQ(s.acqs[0]->GetParamMeas().volt_to_curr, 0.125f);

    const SipPrmCh a = s.acqs[0]->GetParamDev();
    EXPECT_STREQ(a.name, "spm-a");
    EXPECT_EQ(a.ch_num, 2);
    EXPECT_EQ(a.site_no[1], 4);
    // Read without coordinates, then placed by their pole numbers: first_pole + mn x site.
    EXPECT_EQ(a.use_coord, 1);
    EXPECT_FLOAT_EQ(a.mx[0], 5.0f);
    EXPECT_FLOAT_EQ(a.nx[0], 10.0f);
    EXPECT_FLOAT_EQ(a.mx[1], 10.0f);
    EXPECT_FLOAT_EQ(a.my[1], 0.0f);
    const SipPrmCh bst = s.acqs[1]->GetParamDev();
    EXPECT_STREQ(bst.name, "spm-b");
    EXPECT_EQ(bst.ch_type[0], SIP_CH_MAGNETIC);
    EXPECT_FLOAT_EQ(bst.mx[0], 20.0f);
    EXPECT_FLOAT_EQ(bst.nx[0], 25.0f);
    EXPECT_FLOAT_EQ(bst.ny[0], 0.0f);
    // The station's channel records follow.
    EXPECT_FLOAT_EQ(s.acqs[0]->GetChInfo(1).m_pos, 10.0f);
    ASSERT_EQ(s.meas.GetNameList().size(), 1u);
    EXPECT_STREQ(s.meas.GetNameList()[0].name, "E1");
}

// The file cut after every byte, inside its electrode list too: nothing is taken, into a station
// or the list. One log line for each cut.
TEST_F(GeoMeasSpm, AFileCutAnywhere)
{
    Survey s({"spm-a", "spm-b"});
    s.fill();
    const std::string file = s.exported();
    s.fill_old();
    const SipPrmCh old[] = {s.acqs[0]->GetParamDev(), s.acqs[1]->GetParamDev()};
    for (size_t len = 0; len < file.size(); ++len) {
        SCOPED_TRACE(len);
        s.fill_old();
        test_util::LogCapture::get().clear();
        EXPECT_FALSE(s.import(file.substr(0, len)));
        EXPECT_EQ(proc_test::logged(kRefused), 1u);
        for (size_t i = 0; i < 2; ++i)
            proc_test::expect_same_sip_ch(s.acqs[i]->GetParamDev(), old[i]);
        ASSERT_EQ(s.meas.GetNameList().size(), 1u);
        EXPECT_STREQ(s.meas.GetNameList()[0].name, "old");
        if (HasFailure())
            break;
    }
}

// The file's limits, each put into an otherwise good file, its electrode list included: the import
// ends with false and one log line, and no station and not the list changes.
TEST_F(GeoMeasSpm, TheFilesLimits)
{
    Survey s({"spm-a", "spm-b"});
    s.fill();
    const std::string good = s.exported();
    const size_t block_at = 4;
    const size_t count_at =
        block_at + written([&](FILE *f) { SipPubWritePrmMeas(f, s.meas.GetParamMeasSip()); }).size();
    const size_t record_at = count_at + 4;
    const size_t list_at =
        good.size() - written([&](FILE *f) { CGeoMeasSip::WriteNameList(f, s.meas.GetNameList()); }).size();
    auto with_harm = [&](int harm) {
        Survey h({"h-1", "h-2"});
        h.fill();
        h.meas.GetParamMeasSip()->harm_num = harm;
        return h.exported();
    };
    auto put = [&](size_t at, int32_t v) { return good.substr(0, at) + Bytes().s32(v).str() + good.substr(at + 4); };
    auto list_of = [&](const std::string &block) { return good.substr(0, list_at) + block; };

    struct Case {
        const char *what;
        std::string file;
        const char *needle;
        bool taken; // the import's outcome (a refused file takes nothing, its block included)
    };
    const Case cases[] = {
        {"file version 0", put(0, 0), "SPM file refused: version 0", false},
        {"file version 3", put(0, 3), "SPM file refused: version 3", false},
        {"block version 5", put(block_at, 5), "SIP measurement record refused: version 5", false},
        {"harm_num 0", with_harm(0), "SPM file refused: harm_num 0 outside 1 to 64", false},
        {"harm_num above the maximum", with_harm(SIP_MAX_HARM + 1), "SPM file refused: harm_num 65", false},
        {"a negative station count", put(count_at, -1), "SPM file refused: -1 station records", false},
        {"record version 5", put(record_at, 5), "SIP station record refused: version 5", false},
        {"ch_num 7", put(record_at + 4 + 4 + strlen("spm-a") + 1, 7), "ch_num 7 outside 0 to 6", false},
        {"list version 0", list_of(Bytes().s32(0).s32(0).str()), "SPM electrode list refused: list version 0", false},
        {"list version 3", list_of(Bytes().s32(3).s32(0).str()), "SPM electrode list refused: list version 3", false},
        {"a list count beyond the bytes left", list_of(Bytes().s32(2).s32(2).text("A").f32(0).f32(0).str()),
         "SPM electrode list refused: 2 points", false},
        {"a negative list count", list_of(Bytes().s32(2).s32(-1).str()), "SPM electrode list refused: -1 points", false},
        {"a huge list count", list_of(Bytes().s32(2).s32(0x7FFFFFFF).str()), "SPM electrode list refused: 2147483647", false},
        {"a point name of 256 characters",
         list_of(Bytes().s32(2).s32(1).text(std::string(256, 'x')).f32(0).f32(0).str()),
         "SPM electrode list refused: a point name is longer", false},
    };
    const SipPrmCh rec[] = {s.acqs[0]->GetParamDev(), s.acqs[1]->GetParamDev()};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        s.fill_old();
        const SipPrmCh old[] = {s.acqs[0]->GetParamDev(), s.acqs[1]->GetParamDev()};
        test_util::LogCapture::get().clear();
        EXPECT_EQ(s.import(c.file), c.taken);
        EXPECT_EQ(proc_test::logged(c.needle), 1u) << test_util::LogCapture::get().text();
        EXPECT_EQ(proc_test::logged(kRefused), 1u);
        EXPECT_EQ(s.meas.GetParamMeasSip()->line_no, c.taken ? 7 : 101);
        for (size_t i = 0; i < 2; ++i)
            proc_test::expect_same_sip_ch(s.acqs[i]->GetParamDev(), c.taken ? rec[i] : old[i]);
        ASSERT_EQ(s.meas.GetNameList().size(), 1u);
        EXPECT_STREQ(s.meas.GetNameList()[0].name, "old");
    }
}

// The survey as a mid-gradient line: the records without coordinates, placed from first_pole at
// spacing mn; A at ax.
void on_line(Survey &b, float first_pole, float mn, float ax)
{
    SipPrmMeas *m = b.meas.GetParamMeasSip();
    m->layout_type = SIP_MID_GRADIENT;
    m->first_pole = first_pole;
    m->mn = mn;
    m->ax = ax;
    m->ay = 0.0f;
    m->by = 0.0f;
    for (const auto &acq : b.acqs) {
        SipPrmCh r = acq->GetParamDev();
        r.use_coord = 0;
        r.vd2ab = 0.0f;
        acq->SetParamDev(r);
    }
}

// N of a site as the import names it: M, then one spacing on, each rounded to a float.
std::string far_n(float first_pole, float mn, int site)
{
    char text[64];
    snprintf(text, sizeof text, "%.9g", double(PubGetPolePos(first_pole, mn, site) + mn));
    return text;
}

// A value no page stores and no start measures with, in the block, a station record or the electrode
// list: the import names its key and the value and takes nothing, the block included; an import
// while a station acquires takes nothing either.
TEST_F(GeoMeasSpm, AValueThatDoesNotFitIsRefusedByItsKeyAndNothingIsTaken)
{
    Survey s({"spm-a", "spm-b"});
    s.fill();
    const std::string good = s.exported();
    auto with = [&](const std::function<void(Survey &)> &bad) {
        Survey b({"b-1", "b-2"});
        b.fill();
        bad(b);
        return b.exported();
    };
    const struct {
        const char *key;
        std::string file;
        std::string value;
    } cases[] = {
        {"mn", with([](Survey &b) { b.meas.GetParamMeasSip()->mn = NAN; }), "nan"},
        {"base_freq", with([](Survey &b) { b.meas.GetParamMeasSip()->base_freq = 0.0f; }), "0"},
        {"volt_to_curr", with([](Survey &b) { b.meas.GetParamMeasSip()->volt_to_curr = -INFINITY; }), "-inf"},
        {"layout_type", with([](Survey &b) { b.meas.GetParamMeasSip()->layout_type = 4; }), "4"},
        {"records[1].mx[2]", with([](Survey &b) {
             SipPrmCh r = b.acqs[1]->GetParamDev();
             r.mx[2] = INFINITY;
             b.acqs[1]->SetParamDev(r);
         }), "inf"},
        {"records[0].site_no[3]", with([](Survey &b) {
             SipPrmCh r = b.acqs[0]->GetParamDev();
             r.site_no[3] = -1;
             b.acqs[0]->SetParamDev(r);
         }), "-1"},
        {"points[2].y", with([](Survey &b) {
             b.meas.SetNameList({point("A1", 0, 0), point("电极2", 10.5f, -2), point("B3", 20, NAN)});
         }), "nan"},
        // A line array's records without coordinates are placed by their sites as the stations will
        // hold them: a site that the spacing puts past a float (the first station measuring no
        // potential), an electrode on A, N rounded onto M far along the line.
        {"records[1].mx[3]", with([](Survey &b) {
             on_line(b, 0.0f, 1.5e37f, -500.0f);
             SipPrmCh r = b.acqs[0]->GetParamDev();
             for (int32_t &t : r.ch_type)
                 t = SIP_CH_NONE;
             b.acqs[0]->SetParamDev(r);
         }), "inf"},
        {"records[1].mx[3]", with([](Survey &b) { on_line(b, 0.0f, 10.0f, 230.0f); }), "230"},
        {"records[0].nx[0]", with([](Survey &b) { on_line(b, 100000.0f, 0.001f, -500.0f); }),
         far_n(100000.0f, 0.001f, 10)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        s.fill_old();
        const SipPrmMeas block = *s.meas.GetParamMeasSip();
        const SipPrmCh old[] = {s.acqs[0]->GetParamDev(), s.acqs[1]->GetParamDev()};
        MemFile in(c.file);
        std::string key, value;
        EXPECT_FALSE(s.meas.ImportParamFile(in.f, &key, &value));
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(memcmp(s.meas.GetParamMeasSip(), &block, sizeof block), 0) << "the block was taken";
        for (size_t i = 0; i < 2; ++i)
            proc_test::expect_same_sip_ch(s.acqs[i]->GetParamDev(), old[i]);
        ASSERT_EQ(s.meas.GetNameList().size(), 1u);
    }

    // A station that acquires keeps what its run was started with.
    s.fill_old();
    const SipPrmMeas block = *s.meas.GetParamMeasSip();
    DevStatus busy{};
    busy.SetJobState(2);
    s.devs[1]->m_info->SetStatus(busy);
    ASSERT_TRUE(s.meas.HasBusyDev());
    EXPECT_FALSE(s.import(good));
    EXPECT_EQ(memcmp(s.meas.GetParamMeasSip(), &block, sizeof block), 0);
    ASSERT_EQ(s.meas.GetNameList().size(), 1u);
    s.devs[1]->m_info->SetStatus(DevStatus{});
    EXPECT_TRUE(s.import(good));
}

} // namespace
