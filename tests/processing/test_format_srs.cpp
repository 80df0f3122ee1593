#include "processing/format_srs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "processing/format_smt.h"
#include "proc_log.h"
#include "test_format_file.h"
#include "test_util.h"

namespace {

using proc_test::Bytes;
using proc_test::MemFile;
using proc_test::pad;
using proc_test::written;

const float kHalfPi = static_cast<float>(M_PI / 2);

// text right-justified in a field of width bytes (as "%<width>s" prints it).
std::string rj(const std::string &text, size_t width)
{
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

SipPrmMeas meas(int waveform)
{
    SipPrmMeas m;
    SipPubInitPrmMeas(&m);
    strcpy(m.project_name, "proj");
    strcpy(m.file_name, "f1");
    m.line_no = 7;
    m.ax = -500.0f;
    m.ay = 3.0f;
    m.bx = 500.0f;
    m.by = -3.0f;
    m.layout_type = SIP_POLE3_SOUNDING;
    m.waveform = waveform;
    m.base_freq = 4.0f;
    m.harm_num = 1;
    m.start_time = 0;
    m.samplerate = 2400;
    m.mn = 10.0f;
    m.first_pole = -20.0f;
    m.curr_by_station = 1;
    strcpy(m.curr_station, "cur");
    m.volt_to_curr = 0.05f;
    return m;
}

SipPrmCh station(const char *name, int16_t first_site, bool use_coord)
{
    SipPrmCh c;
    SipPubInitPrmCh(&c);
    strcpy(c.name, name);
    c.ch_num = 3;
    c.vd2ab = 12.5f;
    for (int i = 0; i < MAX_CH_NUM; ++i) {
        c.site_no[i] = static_cast<int16_t>(first_site + i);
        c.mx[i] = use_coord ? 100.0f + i : 0.0f;
        c.nx[i] = use_coord ? 105.0f + i : 0.0f;
        c.my[i] = use_coord ? 1.0f : 0.0f;
    }
    c.use_coord = use_coord ? 1 : 0;
    return c;
}

ResChInfo ch_info(int idx_dev, int idx_dev_ch, int site_no, float m_pos)
{
    ResChInfo info;
    info.idx_dev = idx_dev;
    info.idx_dev_ch = idx_dev_ch;
    info.site_no = site_no;
    info.mn = 10.0f;
    info.m_pos = m_pos;
    info.vd2ab = 12.5f;
    info.ch_type = SIP_CH_ELECTRIC;
    return info;
}

ResItem item(int count, float app, float cp, u8 bad)
{
    ResItem it;
    it.Init();
    it.bad = bad;
    it.stat[RES_APP] = {app, 1.0f, app / 20.0f, count};
    it.stat[RES_APP_PH] = {-2.0f, 0.0f, 0.003f, count};
    it.stat[RES_CP] = {cp, 0.0f, 0.01f, count};
    it.stat[RES_FS] = {0.02f, 0.0f, 0.001f, count};
    return it;
}

// Three result channels over two stations: (st1 ch 1, CP 2.0 folded), (st2 ch 3, CP pi/2 kept, bad),
// (st1 ch 2, no samples: no row).
void fill_results(CResultSip &res, float freq)
{
    res.Init(3, 1, 1);
    res.SetChInfo(0, ch_info(0, 0, 3, 10.0f));
    res.SetChInfo(1, ch_info(1, 2, 5, 30.0f));
    res.SetChInfo(2, ch_info(0, 1, 4, 20.0f));
    res.SetFreq(0, 0, freq);
    res.SetResItem(0, 0, 0, item(3, 100.0f, 2.0f, 0));
    res.SetResItem(1, 0, 0, item(3, 50.0f, kHalfPi, 1));
    res.SetResItem(2, 0, 0, item(0, 70.0f, 0.5f, 0));
}

// A filled object of two stations: the export fixture, and with extras (a second harmonic, stack
// blocks, GPS, a 255-character point name) the round-trip one.
void fill(CFormatSRS &srs, int waveform, bool extras)
{
    srs.SetPrmMeas(meas(waveform));
    srs.m_vt_prm_dev = {station("st1", 3, true), station("st2", 5, true)};
    srs.m_gps_lon = {116.25, extras ? 116.5 : 0.0};
    srs.m_gps_lat = {39.75, extras ? 40.125 : 0.0};
    srs.m_gps_alti = {50.5f, extras ? -3.25f : 0.0f};
    SipPwPoint a{}, b{};
    strcpy(a.name, "A1");
    a.x = -500.0f;
    a.y = 3.0f;
    memset(b.name, 'b', 255);
    b.x = 500.0f;
    b.y = -3.0f;
    srs.m_vt_pw_point = {a};
    if (extras)
        srs.m_vt_pw_point.push_back(b);
    fill_results(srs.m_res, 4.0f);
    fill_results(srs.m_res_composed, 10.0f);
    if (extras) {
        srs.m_res.Init(3, 1, 2);
        srs.m_res.SetFreq(0, 1, 12.0f);
        srs.m_res.SetResItem(2, 0, 1, item(5, 80.0f, -0.25f, 0));
    }
    srs.m_valid_sp = {true, false, true};
    srs.m_sp_ac = {0.0015f, 9.0f, 0.0f};
    srs.m_sp_dc = {-0.0025f, 9.0f, 0.001f};
    srs.m_valid_groud_r = {true, false, false};
    srs.m_groud_r = {2500.0f, 9.0f, 1.0f};

    CSpectArray curr, volt;
    const int cal = extras ? 3 : 1;
    EXPECT_TRUE(curr.DoInit(1, 1, 1, cal, -1, 0));
    curr.DoSetSpectOf(0, 0, 0, 0, complex_t{3.0, 4.0}, 0);
    EXPECT_TRUE(volt.DoInit(3, 1, srs.m_res.GetHarmNum(), cal, -1, 0));
    if (extras) {
        volt.DoSetSpectOf(2, 0, 1, 2, complex_t{-1.0, 0.5}, 3);
        curr.DoSetSpectOf(0, 0, 0, 1, complex_t{0.0, -2.0}, 0);
    }
    srs.SetSpectCurr(curr);
    srs.SetSpectVolt(volt);
}

std::string exported_all(CFormatSRS &srs)
{
    return written([&](FILE *f) { EXPECT_TRUE(srs.ExportAll(f)); });
}

void pin_tz()
{
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
}

// ---------------------------------------------------------------- hand-built files

// The parts of a file, each a field a test may spoil.
struct SrsFile {
    int32_t version = 5;
    std::vector<SipPrmCh> stations = {station("st1", 3, false)};
    int64_t acq_num = -1; // -1: the station count
    int32_t list_ver = 4;
    std::vector<std::string> points = {"A1"};
    int64_t point_count = -1; // -1: the point count
    int res_ch = 2;
    int res_idx_dev = 0; // station of result channel 1
    int64_t n = -1;      // -1: res_ch
    bool spectra = true;
};

std::string srs_bytes(const SrsFile &s)
{
    const SipPrmMeas m = meas(SIP_WAVE_SQUARE);
    Bytes head;
    head.s32(s.version).u32(static_cast<uint32_t>(s.acq_num == -1 ? static_cast<int64_t>(s.stations.size()) : s.acq_num));
    std::string out = head.str() + written([&](FILE *f) { SipPubWritePrmMeas(f, &m); });
    for (const SipPrmCh &ch : s.stations) {
        out += written([&](FILE *f) { SipPubWritePrmCh(f, &ch); });
        if (s.version >= 2)
            out += Bytes().f64(116.5).f64(39.25).f32(50.0f).str();
    }
    if (s.version >= 4) {
        Bytes list;
        list.s32(s.list_ver).s32(static_cast<int32_t>(s.point_count == -1 ? static_cast<int64_t>(s.points.size())
                                                                         : s.point_count));
        for (const std::string &name : s.points)
            list.text(name).f32(1.5f).f32(-2.5f);
        out += list.str();
    }
    if (!s.spectra)
        return out;
    CSpectArray curr, volt;
    curr.DoInit(1, 1, 1, 1, -1, 0);
    volt.DoInit(s.res_ch, 1, 1, 1, -1, 0);
    CResultSip res;
    res.Init(s.res_ch, 1, 1);
    for (int c = 0; c < s.res_ch; ++c)
        res.SetChInfo(c, ch_info(c == 1 ? s.res_idx_dev : 0, c, 3 + c, 0.0f));
    res.SetResItem(0, 0, 0, item(2, 100.0f, 0.1f, 0));
    out += written([&](FILE *f) {
        curr.DoWrite(f);
        volt.DoWrite(f);
        res.Write(f);
        res.Write(f);
    });
    if (s.version >= 2) {
        Bytes tail;
        tail.u32(static_cast<uint32_t>(s.n == -1 ? s.res_ch : s.n));
        for (int c = 0; c < s.res_ch; ++c)
            tail.u8(1).f32(0.001f * (c + 1)).f32(-0.002f).u8(c == 0).f32(3000.0f);
        out += tail.str();
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------- round trip

TEST(FormatSrs, RoundTripRestoresEveryMember)
{
    pin_tz();
    CFormatSRS src;
    fill(src, SIP_WAVE_SPREAD_SPECTRUM, true);
    test_util::TempDir dir("vexa_srs");
    const std::string path = dir.path("m.SRS");
    ASSERT_TRUE(src.Save(path.c_str()));

    CFormatSRS back;
    ASSERT_TRUE(back.Open(path.c_str()));
    EXPECT_EQ(back.GetVersion(), 5);
    EXPECT_EQ(back.GetExportPath(path), dir.path("m_SRS.txt"));
    // Every stored member: the copy writes what the source writes once it holds what a read derives
    // (the electrode positions and line number of its result channels).
    for (CResultSip *res : {&src.m_res, &src.m_res_composed}) {
        res->SetPosAB(-500.0f, 3.0f, 500.0f, -3.0f);
        for (int c = 0; c < 3; ++c) {
            ResChInfo info = res->GetChInfo(c);
            info.reserved = 7;
            res->SetChInfo(c, info);
        }
    }
    const std::string src_bytes = written([&](FILE *f) { EXPECT_TRUE(src.Write(f)); });
    const std::string back_bytes = written([&](FILE *f) { EXPECT_TRUE(back.Write(f)); });
    EXPECT_TRUE(src_bytes == back_bytes) << src_bytes.size() << " bytes against " << back_bytes.size();

    ASSERT_EQ(back.m_vt_prm_dev.size(), 2u);
    EXPECT_STREQ(back.m_vt_prm_dev[1].name, "st2");
    EXPECT_EQ(back.m_gps_lon, (std::vector<double>{116.25, 116.5}));
    EXPECT_EQ(back.m_gps_lat, (std::vector<double>{39.75, 40.125}));
    EXPECT_EQ(back.m_gps_alti, (std::vector<float>{50.5f, -3.25f}));
    ASSERT_EQ(back.m_vt_pw_point.size(), 2u);
    EXPECT_STREQ(back.m_vt_pw_point[0].name, "A1");
    EXPECT_EQ(std::string(back.m_vt_pw_point[1].name), std::string(255, 'b'));
    EXPECT_FLOAT_EQ(back.m_vt_pw_point[1].y, -3.0f);
    EXPECT_EQ(back.m_valid_sp, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(back.m_valid_groud_r, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(back.m_sp_dc, (std::vector<float>{-0.0025f, 9.0f, 0.001f}));
    EXPECT_EQ(back.m_spect_volt.DoGetItemOf(2, 0, 1, 2).judge, 3);
    EXPECT_EQ(back.m_spect_curr.DoGetCalNumUsed(), 2);
    EXPECT_FLOAT_EQ(back.m_res.GetFreq(0, 1), 12.0f);
    EXPECT_EQ(back.m_res.GetResItem(2, 0, 1).stat[RES_APP].count, 5);

    // What the file does not carry comes from the parameters and the station records.
    for (CResultSip *res : {&back.m_res, &back.m_res_composed}) {
        EXPECT_FLOAT_EQ(res->GetPosAx(), -500.0f);
        EXPECT_FLOAT_EQ(res->GetPosAy(), 3.0f);
        EXPECT_FLOAT_EQ(res->GetPosBx(), 500.0f);
        EXPECT_FLOAT_EQ(res->GetPosBy(), -3.0f);
        const char *names[] = {"st1", "st2", "st1"};
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(res->GetChInfo(c).name, names[c]);
            EXPECT_EQ(res->GetChInfo(c).reserved, 7);
        }
    }
}

// ---------------------------------------------------------------- versions

TEST(FormatSrs, EachVersionReadsItsParts)
{
    for (int version = 1; version <= 5; ++version) {
        SCOPED_TRACE(version);
        SrsFile s;
        s.version = version;
        MemFile in(srs_bytes(s));
        CFormatSRS srs;
        // What the object held before (an earlier file's, or the measurement's) is replaced: a part
        // the version lacks reads as absent.
        SipPwPoint held{};
        strcpy(held.name, "held");
        srs.m_vt_pw_point = {held};
        srs.m_gps_lon = {9.0};
        srs.m_gps_alti = {9.0f};
        ASSERT_TRUE(srs.Read(in.f));
        EXPECT_EQ(srs.GetVersion(), version);
        ASSERT_EQ(srs.m_gps_lon.size(), 1u);
        EXPECT_EQ(srs.m_gps_lon[0], version >= 2 ? 116.5 : 0.0);
        EXPECT_FLOAT_EQ(srs.m_gps_alti[0], version >= 2 ? 50.0f : 0.0f);
        ASSERT_EQ(srs.m_vt_pw_point.size(), version >= 4 ? 1u : 0u);
        if (version >= 4) {
            EXPECT_STREQ(srs.m_vt_pw_point[0].name, "A1");
        }
        ASSERT_EQ(srs.m_valid_sp.size(), 2u);
        EXPECT_EQ(srs.m_valid_sp[1], version >= 2);
        EXPECT_FLOAT_EQ(srs.m_sp_ac[1], version >= 2 ? 0.002f : 0.0f);

        // Coordinates from the site numbers where the record carries none.
        const SipPrmCh &dev = srs.m_vt_prm_dev[0];
        EXPECT_EQ(dev.use_coord, 1);
        for (int c = 0; c < 3; ++c) {
            EXPECT_FLOAT_EQ(dev.mx[c], -20.0f + 10.0f * (3 + c));
            EXPECT_FLOAT_EQ(dev.nx[c], dev.mx[c] + 10.0f);
            EXPECT_EQ(dev.my[c], 0.0f);
            EXPECT_EQ(dev.ny[c], 0.0f);
        }
        EXPECT_EQ(dev.mx[3], 0.0f); // beyond ch_num
    }

    // A record with its own coordinates keeps them.
    SrsFile own;
    own.stations = {station("st1", 3, true)};
    MemFile in(srs_bytes(own));
    CFormatSRS srs;
    ASSERT_TRUE(srs.Read(in.f));
    EXPECT_FLOAT_EQ(srs.m_vt_prm_dev[0].mx[1], 101.0f);
    EXPECT_FLOAT_EQ(srs.m_vt_prm_dev[0].my[1], 1.0f);
}

TEST(FormatSrs, Version1ExportShowsNoChannelValues)
{
    SrsFile s;
    s.version = 1;
    const std::string bytes = srs_bytes(s);
    const std::string row_tail = rj("st1_1", 10) + rj("0", 6) + rj("0", 6);
    {
        MemFile in(bytes);
        CFormatSRS srs;
        ASSERT_TRUE(srs.Read(in.f));
        const std::string text = exported_all(srs);
        EXPECT_NE(text.find(row_tail + rj("*", 14) + rj("*", 14) + rj("*", 14) + "\n"), std::string::npos) << text;
    }
    // Values the object held before (the measurement's own, here) are not the file's: a version-1
    // file has none, and neither has its export.
    MemFile in(bytes);
    CFormatSRS srs;
    srs.m_valid_sp = {true, true};
    srs.m_sp_ac = {0.25f, 0.0f};
    srs.m_sp_dc = {-0.5f, 0.0f};
    srs.m_valid_groud_r = {true, true};
    srs.m_groud_r = {1000.0f, 0.0f};
    ASSERT_TRUE(srs.Read(in.f));
    EXPECT_EQ(srs.m_valid_sp, (std::vector<bool>{false, false}));
    EXPECT_EQ(srs.m_valid_groud_r, (std::vector<bool>{false, false}));
    const std::string text = exported_all(srs);
    EXPECT_NE(text.find(row_tail + rj("*", 14) + rj("*", 14) + rj("*", 14) + "\n"), std::string::npos) << text;
}

// ---------------------------------------------------------------- refusals

TEST(FormatSrs, ForeignFilesAreRefusedWithoutStopping)
{
    proc_test::start_log();
    struct Case {
        const char *what;
        SrsFile file;
    };
    std::vector<Case> cases;
    auto add = [&](const char *what, auto spoil) {
        SrsFile s;
        spoil(s);
        cases.push_back({what, s});
    };
    add("version 6", [](SrsFile &s) { s.version = 6; });
    add("version 0", [](SrsFile &s) { s.version = 0; });
    add("list version 5", [](SrsFile &s) { s.list_ver = 5; });
    add("a 256-character point name", [](SrsFile &s) { s.points = {"A1", std::string(256, 'x')}; });
    add("n unlike the result's channels", [](SrsFile &s) { s.n = 3; });
    add("a channel of a station without record", [](SrsFile &s) { s.res_idx_dev = 1; });
    add("a negative station index", [](SrsFile &s) { s.res_idx_dev = -1; });
    add("stations beyond the file", [](SrsFile &s) { s.acq_num = 0xFFFFFFF0u; });
    add("stations beyond the maximum", [](SrsFile &s) { s.acq_num = SRS_MAX_STATIONS + 1; });
    add("points beyond the file", [](SrsFile &s) { s.point_count = 0x7FFFFFFF; });
    add("a negative point count", [](SrsFile &s) { s.point_count = -2; });
    add("a point cut short", [](SrsFile &s) {
        s.point_count = 2;
        s.spectra = false;
    });
    add("no spectra", [](SrsFile &s) { s.spectra = false; });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MemFile in(srs_bytes(c.file));
        CFormatSRS srs;
        EXPECT_FALSE(srs.Read(in.f));
        // What was read stays exportable.
        EXPECT_FALSE(written([&](FILE *f) { EXPECT_TRUE(srs.ExportAll(f)); }).empty());
    }

    // Nested counts beyond the file: a spectrum block asking for more items than follow.
    std::string bytes = srs_bytes(SrsFile());
    SrsFile no_spectra;
    no_spectra.spectra = false;
    const size_t at = srs_bytes(no_spectra).size();
    const std::string huge = Bytes().u32(0x7FFFFFFFu).str();
    bytes.replace(at + 24, 4, huge); // the item count of the current spectra
    MemFile in(bytes);
    CFormatSRS srs;
    EXPECT_FALSE(srs.Read(in.f));

    // A file cut anywhere before its channel values (n and two channels of 14 bytes) is refused;
    // cut within them, it reads with the values it holds.
    const std::string good = srs_bytes(SrsFile());
    const size_t values_at = good.size() - 2 * 14;
    for (size_t len = 0; len < good.size(); len += 5) {
        MemFile cut(good.substr(0, len));
        CFormatSRS part;
        EXPECT_EQ(part.Read(cut.f), len >= values_at) << len;
    }
}

// ---------------------------------------------------------------- exports

namespace {

const char kTableHead[] = "   site_no      m_pos(m)      VD2AB(m)      App(Ω·m)        Err(%)      CP(mrad)  Err(mrad)"
                          "      FS(%)    Err(%)    Dev_ch  R_PH IsBad     sp_ac(mV)     sp_dc(mV)   GroudR(KΩ)\n";

std::string head(const char *waveform)
{
    return std::string("file name: f1\n"
                       "project name: proj\n"
                       "line no: 7\n"
                       "power A position: -500.000000\n"
                       "power B position: 500.000000\n"
                       "layout type: SIP_POLE3_SOUNDING\n"
                       "MN(m): 10.000000\n"
                       "first pole position: -20.000000\n"
                       "start time: 1970/01/01 08:00:00\n"
                       "harmonic number: 1\n"
                       "waveform: ") +
           waveform +
           "\n"
           "base frequency: 4.000000\n"
           "start time: 1970/01/01 08:00:00\n"
           "samplerate:2400\n"
           "electric current station: cur\n"
           "voltage to electric current：50.000000mV/A\n";
}

std::string table(const char *freq)
{
    return std::string("1th frequency: ") + freq + "Hz\n" + kTableHead +
           // CP 2.0 folded to 2.0 - pi with R_PH 1; app err2 100 / 20 = 5 %.
           rj("4", 10) + rj("10.000", 14) + rj("12.500", 14) + rj("1.000E+02", 14) + rj("5.00", 14) +
           rj("-1141.6", 14) + rj("10.0", 11) + rj("2.0", 11) + rj("0.10", 10) + rj("st1_1", 10) + rj("1", 6) +
           rj("0", 6) + rj("1.50", 14) + rj("-2.50", 14) + rj("2.50", 14) + "\n" +
           // pi/2 itself stays; no valid values of its own.
           rj("6", 10) + rj("30.000", 14) + rj("12.500", 14) + rj("5.000E+01", 14) + rj("5.00", 14) +
           rj("1570.8", 14) + rj("10.0", 11) + rj("2.0", 11) + rj("0.10", 10) + rj("st2_3", 10) + rj("0", 6) +
           rj("1", 6) + rj("*", 14) + rj("*", 14) + rj("*", 14) + "\n" + "\n";
}

const char kSpectra[] = "\ncurrent spectrum\n"
                        "amp unit: A\n"
                        "ph unit: mrad\n"
                        "ch_num: 1\n"
                        "freq_num: 1\n"
                        "harm_num: 1\n"
                        "max_cal_num:1\n"
                        "valid_mask: -1\n"
                        "geo_type: 0\n"
                        "item_num:1\n"
                        "ch_idx=0,  dev_ch=cur_4\n"
                        "   idx_cal     judge  coh_ts  coh_sp    Amp-F00H00 Ph-F00H00\n"
                        "         0      good   0.000   0.000     5.000E+00    927.30\n"
                        "\nvoltage spectrum\n"
                        "amp unit: V\n"
                        "ph unit: mrad\n"
                        "ch_num: 3\n"
                        "freq_num: 1\n"
                        "harm_num: 1\n"
                        "max_cal_num:0\n"
                        "valid_mask: -1\n"
                        "geo_type: 0\n"
                        "item_num:3\n"
                        "ch_idx=0,  dev_ch=st1_1, site_no=4, m_pos=10.000000\n"
                        "   idx_cal     judge  coh_ts  coh_sp    Amp-F00H00 Ph-F00H00\n"
                        "ch_idx=1,  dev_ch=st2_3, site_no=6, m_pos=30.000000\n"
                        "   idx_cal     judge  coh_ts  coh_sp    Amp-F00H00 Ph-F00H00\n"
                        "ch_idx=2,  dev_ch=st1_2, site_no=5, m_pos=20.000000\n"
                        "   idx_cal     judge  coh_ts  coh_sp    Amp-F00H00 Ph-F00H00\n";

} // namespace

TEST(FormatSrs, ExportAllGolden)
{
    pin_tz();
    CFormatSRS srs;
    fill(srs, SIP_WAVE_SPREAD_SPECTRUM, false);
    // Names come from the station records, as a read sets them.
    for (CResultSip *res : {&srs.m_res, &srs.m_res_composed})
        for (int c = 0; c < 3; ++c) {
            ResChInfo info = res->GetChInfo(c);
            info.name = info.idx_dev ? "st2" : "st1";
            res->SetChInfo(c, info);
        }
    EXPECT_EQ(exported_all(srs), head("spread spectrum wave") + "\nresult for composed frequency\n" +
                                     table("10.000000") + "\nresult for signal frequency\n" + table("4.000000") +
                                     kSpectra);

    // Any other waveform: the signal-frequency table alone; Export follows the flag.
    srs.m_prm_meas.waveform = SIP_WAVE_SQUARE;
    srs.m_prm_meas.curr_by_station = 0;
    srs.m_prm_meas.curr_value = 1.5f;
    std::string h = head("square wave");
    h.replace(h.find("electric current station"), std::string::npos, "electric current value: 1.500000A\n");
    bool ok = false;
    EXPECT_EQ(proc_test::exported(srs, &ok), h + "\nresult for signal frequency\n" + table("4.000000") + kSpectra);
    EXPECT_TRUE(ok);

    // A label count unlike the array's lines: the dump is exported whole.
    CSpectArray two;
    ASSERT_TRUE(two.DoInit(2, 1, 1, 1, -1, 0));
    srs.SetSpectVolt(two);
    std::string text = exported_all(srs);
    EXPECT_NE(text.find("ch_idx=1,  dev_ch=st2_3, site_no=6, m_pos=30.000000\n"), std::string::npos);
    CSpectArray five;
    ASSERT_TRUE(five.DoInit(5, 1, 1, 1, -1, 0));
    srs.SetSpectVolt(five);
    text = exported_all(srs);
    EXPECT_NE(text.find("ch_idx=4,  \n   idx_cal"), std::string::npos);
}

TEST(FormatSrs, ExportResOnlyGolden)
{
    CFormatSRS srs;
    fill(srs, SIP_WAVE_SQUARE, false);
    srs.SetExportResOnly(true);
    const std::string list_head = "     iFreq      freq(Hz)      iSeq      m_pos(m)      App(Ω·m)        Err(%)"
                                  "      PH(mrad)  Err(mrad)      CP(mrad)  Err(mrad)      FS(%)    Err(%)    Dev_ch"
                                  "  R_PH     sp_ac(mV)     sp_dc(mV)   GroudR(KΩ)\n";
    auto rows = [](const char *freq) {
        // The resistivity phase -2.0 folds to pi - 2.0 without touching R_PH; CP folds as in the table.
        return rj("0", 10) + rj(freq, 14) + rj("4", 10) + rj("10.000", 14) + rj("1.000E+02", 14) + rj("5.00", 14) +
               rj("1141.6", 14) + rj("3.0", 11) + rj("-1141.6", 14) + rj("10.0", 11) + rj("2.0", 11) +
               rj("0.10", 10) + rj("_1", 10) + rj("1", 6) + rj("1.50", 14) + rj("-2.50", 14) + rj("2.50", 14) +
               "\n" + rj("0", 10) + rj(freq, 14) + rj("6", 10) + rj("30.000", 14) + rj("5.000E+01", 14) +
               rj("5.00", 14) + rj("1141.6", 14) + rj("3.0", 11) + rj("1570.8", 14) + rj("10.0", 11) +
               rj("2.0", 11) + rj("0.10", 10) + rj("_3", 10) + rj("0", 6) + rj("*", 14) + rj("*", 14) +
               rj("*", 14) + "\n";
    };
    bool ok = false;
    EXPECT_EQ(proc_test::exported(srs, &ok), "\nresult for composed frequency\n" + list_head + rows("10.000") +
                                                 "\nresult for signal frequency\n" + list_head + rows("4.000"));
    EXPECT_TRUE(ok);
}

TEST(FormatSrs, WritesToAFullDiskAreReportedAsFailures)
{
    CFormatSRS srs;
    fill(srs, SIP_WAVE_SPREAD_SPECTRUM, true);
    for (int what = 0; what < 3; ++what) {
        SCOPED_TRACE(what);
        FILE *full = fopen("/dev/full", "wb");
        ASSERT_NE(full, nullptr);
        EXPECT_FALSE(what == 0 ? srs.Write(full) : what == 1 ? srs.ExportAll(full) : srs.ExportResOnly(full));
        fclose(full);
    }
    EXPECT_FALSE(srs.ExportToFile("/dev/full"));
}

TEST(FormatSrs, AFewBytesDeclaringHugeSpectraExportAsFewBytes)
{
    // Version 5 with one station and one supply point, both spectrum blocks declaring 2^25 items and
    // holding none, two empty results: what the export prints must follow what the file holds.
    const SipPrmMeas m = meas(SIP_WAVE_SQUARE);
    const SipPrmCh st = station("st1", 3, false);
    Bytes b;
    b.s32(5).u32(1);
    std::string bytes = b.str() + written([&](FILE *f) {
                            SipPubWritePrmMeas(f, &m);
                            SipPubWritePrmCh(f, &st);
                        });
    Bytes rest;
    // One supply point whose 208-character name brings the file to the 585 bytes of the case found.
    rest.f64(116.5).f64(39.25).f32(50.0f).s32(4).s32(1).text(std::string(208, 'P')).f32(1.0f).f32(2.0f);
    rest.s32(3).s32(1).s32(1).s32(1 << 25).s32(-1).u32(2).u32(0);
    rest.s32(3).s32(1 << 10).s32(1 << 5).s32(1 << 10).s32(-1).u32(2).u32(0);
    for (int r = 0; r < 2; ++r)
        rest.s32(5).s32(0).s32(0).s32(0).f32(0).f32(0).f32(0).f32(0).u32(0).u32(0).u32(TYPE_CNT);
    rest.u32(0);
    bytes += rest.str();
    EXPECT_EQ(bytes.size(), 585u);
    CFormatSRS srs;
    MemFile in(bytes);
    ASSERT_TRUE(srs.Read(in.f));
    test_util::TempDir dir("vexa_srs");
    const std::string out = dir.path("huge_SRS.txt");
    ASSERT_TRUE(srs.ExportToFile(out.c_str()));
    const std::string text = test_util::TempDir::read(out);
    EXPECT_LT(text.size(), 1u << 20);
    EXPECT_NE(text.find("harm_num: 33554432\n"), std::string::npos);
}

TEST(FormatSrsDeathTest, WriteChecksItsSizes)
{
    CFormatSRS srs;
    fill(srs, SIP_WAVE_SQUARE, false);
    srs.m_gps_lat.pop_back();
    EXPECT_DEATH(written([&](FILE *f) { srs.Write(f); }), "m_gps_lat.size\\(\\) == acq_num");
    fill(srs, SIP_WAVE_SQUARE, false);
    srs.m_groud_r.push_back(1.0f);
    EXPECT_DEATH(written([&](FILE *f) { srs.Write(f); }), "m_groud_r.size\\(\\) == ch_num");
    EXPECT_DEATH(srs.SetPrmDev(2, station("x", 0, false)), "idx_dev>=0 && idx_dev<m_vt_prm_dev.size\\(\\)");
}

// ---------------------------------------------------------------- frame from a time-series file

TEST(FormatSrs, LoadFromSmtBuildsAOneStationFrame)
{
    SipPrmMeas m = meas(SIP_WAVE_SPREAD_SPECTRUM);
    m.harm_num = 9;
    SipPrmCh ch = station("st9", 2, false);
    ch.ch_num = 6;
    Bytes tail;
    for (int c = 0; c < MAX_CH_NUM; ++c)
        tail.f32(1.0f);
    tail.f64(116.5).f64(39.25).f32(50.0f).s32(0x25).s32(0x12); // sp of channels 1, 3, 6; R of 2, 5
    for (int c = 0; c < MAX_CH_NUM; ++c)
        tail.f32(0.001f * c).f32(-0.002f).f32(100.0f * c);
    tail.s32(1699971200);
    const std::string bytes = Bytes().u8('#').u8('#').s32(3).str() + written([&](FILE *f) {
                                  SipPubWritePrmMeas(f, &m);
                                  SipPubWritePrmCh(f, &ch);
                              }) +
                              tail.str();
    MemFile in(bytes);
    CFormatSmt smt;
    ASSERT_TRUE(smt.Read(in.f));

    CFormatSRS srs;
    ASSERT_TRUE(srs.LoadFromSmt(smt));
    ASSERT_EQ(srs.m_vt_prm_dev.size(), 1u);
    EXPECT_STREQ(srs.m_vt_prm_dev[0].name, "st9");
    EXPECT_EQ(srs.m_gps_lat, std::vector<double>{39.25});
    EXPECT_TRUE(srs.m_vt_pw_point.empty());
    ASSERT_EQ(srs.m_res.GetChNum(), 6);
    ASSERT_EQ(srs.m_res.GetHarmNum(), 9);
    ASSERT_EQ(srs.m_res_composed.GetHarmNum(), 2);
    for (int j = 0; j < 9; ++j)
        EXPECT_FLOAT_EQ(srs.m_res.GetFreq(0, j), 4.0f * (j + 1)); // spread spectrum: order j + 1
    EXPECT_FLOAT_EQ(srs.m_res_composed.GetFreq(0, 0), 10.0f);
    EXPECT_FLOAT_EQ(srs.m_res_composed.GetFreq(0, 1), 26.0f);
    for (CResultSip *res : {&srs.m_res, &srs.m_res_composed}) {
        EXPECT_FLOAT_EQ(res->GetPosBy(), -3.0f);
        for (int c = 0; c < 6; ++c) {
            const ResChInfo info = res->GetChInfo(c);
            EXPECT_EQ(info.name, "st9");
            EXPECT_EQ(info.idx_dev, 0);
            EXPECT_EQ(info.idx_dev_ch, c);
            EXPECT_EQ(info.site_no, 2 + c);
            EXPECT_FLOAT_EQ(info.m_pos, -20.0f + 10.0f * (2 + c));
            EXPECT_FLOAT_EQ(info.vd2ab, 12.5f);
            EXPECT_EQ(info.ch_type, SIP_CH_ELECTRIC);
            EXPECT_EQ(info.reserved, 7);
        }
    }
    EXPECT_EQ(srs.m_valid_sp, (std::vector<bool>{true, false, true, false, false, true}));
    EXPECT_EQ(srs.m_valid_groud_r, (std::vector<bool>{false, true, false, false, true, false}));
    EXPECT_FLOAT_EQ(srs.m_groud_r[5], 500.0f);
    EXPECT_FLOAT_EQ(srs.m_sp_ac[2], 0.002f);
    // The frame holds no sample counts yet: its tables have no rows.
    const std::string text = exported_all(srs);
    EXPECT_NE(text.find("9th frequency: 36.000000Hz\n"), std::string::npos);
    EXPECT_EQ(text.find("st9_"), std::string::npos);

    // Its spectrum arrays have no shape yet: a file written now would never open again, so none is.
    test_util::TempDir dir("vexa_srs");
    EXPECT_FALSE(srs.Save(dir.path("frame.SRS").c_str()));
    EXPECT_NE(access(dir.path("frame.SRS").c_str(), F_OK), 0);
    srs.m_spect_curr.DoInit(1, 1, 9, 1, -1, 2);
    srs.m_spect_volt.DoInit(6, 1, 9, 1, -1, 2);
    ASSERT_TRUE(srs.Save(dir.path("frame.SRS").c_str()));
    CFormatSRS back;
    EXPECT_TRUE(back.Open(dir.path("frame.SRS").c_str()));
    EXPECT_EQ(back.m_valid_groud_r, srs.m_valid_groud_r);

    // A harmonic count no result could hold leaves the object as it was.
    smt.GetPrmMeas().harm_num = 0x7FFFFFFF;
    EXPECT_FALSE(srs.LoadFromSmt(smt));
    EXPECT_EQ(srs.m_res.GetHarmNum(), 9);
}
