/*
 * Exercises the measurement and station parameters of a survey: their defaults, their versioned
 * binary records, and the geometric factor and geometry check computed from both together.
 * fixed_default_meas pins the wall clock while the defaults are made, which gives the start time a
 * known value. meas_bytes and ch_bytes assemble records by hand, including older versions, and
 * round trips are compared over the whole struct. The geometry tests begin with the defaults and
 * then place the electrodes through the layout type, the pole flag and the positions of each row.
 */
#include "processing/sip_prm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "block_bytes.h"
#include "foundation/algo.h"
#include "platform/plat_clock.h"
#include "proc_log.h"

namespace {

// The instrument clock of the defaults reads the injected wall clock.
constexpr int64_t kWallS = 1700000000;
// The injected clock counts microseconds, while start_time is in seconds and stored as a 32-bit
// integer.
int64_t fixed_wall()
{
    return kWallS * 1000000;
}

using proc_test::Bytes;
using proc_test::MemFile;
using proc_test::written;

// The clock is injected just for the call that reads it and removed before returning, so no later
// test runs on the fixed time.
SipPrmMeas fixed_default_meas()
{
    plat_set_wall_clock(fixed_wall);
    SipPrmMeas m;
    SipPubInitPrmMeas(&m);
    plat_set_wall_clock(nullptr);
    return m;
}

// A measurement record of the given version, from the layout; the current sensitivity only where
// the version carries it.
Bytes meas_bytes(int32_t version, const std::string &project)
{
    // The values differ from the defaults throughout, so a field the reader passed over would show
    // its default instead. Texts vary in length, so the position of what follows them is not
    // fixed.
    Bytes b;
    b.s32(version).text(project).s32(7).f32(-500.0f).f32(1.5f).f32(500.0f).f32(-1.5f).s32(SIP_POLE3_SOUNDING);
    b.s32(SIP_WAVE_SQUARE).f32(4.0f).s32(5).s32(1234567).text("line7").s32(2400).s32(16).f32(10.0f).f32(-20.0f);
    b.u8(1).text("cur");
    if (version >= 3)
        b.f32(0.05f);
    return b.f32(7.5f);
}

// A station record of version 3 or 4 with four channels of types 1, 2, 3, 1 at sites 10 to 13.
Bytes ch_bytes(int32_t version)
{
    Bytes b;
    b.s32(version).text("st1").s32(4).f32(12.5f);
    const int32_t types[] = {1, 2, 3, 1};
    // Type and site alternate channel by channel, 4 + 2 bytes each, although SipPrmCh holds them
    // in separate arrays. The coordinates of version 4 follow the same pattern: M x, M y, N x, N y
    // for one channel, then for the next.
    for (int i = 0; i < 4; ++i)
        b.s32(types[i]).s16(static_cast<int16_t>(10 + i));
    if (version >= 4) {
        b.u8(1);
        for (int i = 0; i < 4; ++i)
            b.f32(float(i)).f32(1.0f).f32(float(i) + 20.0f).f32(2.0f);
    }
    return b;
}

} // namespace

TEST(SipPrm, MeasDefaultsStartNowOnTheInstrumentClock)
{
    SipPrmMeas m;
    // The fill pattern makes a field that the initialiser leaves alone stand out, where fresh
    // memory might happen to hold zeros.
    memset(&m, 0x5A, sizeof(m));
    plat_set_wall_clock(fixed_wall);
    SipPubInitPrmMeas(&m);
    plat_set_wall_clock(nullptr);

    EXPECT_STREQ(m.project_name, "");
    EXPECT_EQ(m.line_no, 101);
    EXPECT_FLOAT_EQ(m.ax, -1000.0f);
    EXPECT_FLOAT_EQ(m.ay, 0.0f);
    EXPECT_FLOAT_EQ(m.bx, 1000.0f);
    EXPECT_FLOAT_EQ(m.by, 0.0f);
    EXPECT_EQ(m.layout_type, SIP_MID_GRADIENT);
    EXPECT_EQ(m.waveform, SIP_WAVE_SPREAD_SPECTRUM);
    EXPECT_FLOAT_EQ(m.base_freq, 0.25f);
    EXPECT_EQ(m.harm_num, 3);
    // 28800 seconds are eight hours: the default start is the injected wall time less that much.
    EXPECT_EQ(m.start_time, kWallS - 28800);
    EXPECT_STREQ(m.file_name, "test");
    EXPECT_EQ(m.samplerate, 15);
    EXPECT_EQ(m.cycle_num, 8);
    EXPECT_FLOAT_EQ(m.mn, 20.0f);
    EXPECT_FLOAT_EQ(m.first_pole, 0.0f);
    EXPECT_EQ(m.curr_by_station, 0);
    EXPECT_STREQ(m.curr_station, "");
    EXPECT_FLOAT_EQ(m.volt_to_curr, 0.025f);
    EXPECT_FLOAT_EQ(m.curr_value, 5.0f);
}

TEST(SipPrm, ChDefaultsClearEverythingElse)
{
    SipPrmCh c;
    memset(&c, 0x5A, sizeof(c));
    SipPubInitPrmCh(&c);

    EXPECT_STREQ(c.name, "");
    EXPECT_EQ(c.ch_num, MAX_CH_NUM);
    EXPECT_FLOAT_EQ(c.vd2ab, 0.0f);
    EXPECT_EQ(c.use_coord, 0);
    for (int i = 0; i < MAX_CH_NUM; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c.ch_type[i], SIP_CH_ELECTRIC);
        EXPECT_EQ(c.site_no[i], 0);
        EXPECT_EQ(c.mx[i], 0.0f);
        EXPECT_EQ(c.my[i], 0.0f);
        EXPECT_EQ(c.nx[i], 0.0f);
        EXPECT_EQ(c.ny[i], 0.0f);
    }
}

TEST(SipPrmFile, DefaultMeasWritesItsFixtureAndReadsBack)
{
    const SipPrmMeas m = fixed_default_meas();
    Bytes want;
    want.s32(4).text("").s32(101).f32(-1000.0f).f32(0.0f).f32(1000.0f).f32(0.0f).s32(0).s32(2).f32(0.25f).s32(3);
    want.s32(int32_t(kWallS - 28800)).text("test").s32(15).s32(8).f32(20.0f).f32(0.0f).u8(0).text("");
    want.f32(0.025f).f32(5.0f);
    // 69 bytes are numbers and 19 are texts: a text takes five bytes beyond its characters, so the
    // two empty ones take 5 each and the four letters of the file name take 9.
    ASSERT_EQ(want.size(), 88u);

    const std::string out = written([&](FILE *f) { EXPECT_EQ(SipPubWritePrmMeas(f, &m), 88u); });
    EXPECT_EQ(out, want.str());

    MemFile in(out);
    SipPrmMeas r;
    memset(&r, 0x5A, sizeof(r));
    ASSERT_TRUE(SipPubReadPrmMeas(in.f, &r));
    // The comparison also covers the bytes behind each text's end and any padding, so initialiser
    // and reader both have to set the struct as a whole. A new field that either of them missed
    // would fail here.
    EXPECT_EQ(memcmp(&r, &m, sizeof(r)), 0);
}

// Texts that fill their 256-byte fields (255 characters) and every other field changed.
TEST(SipPrmFile, FullTextsAndEveryFieldReadBack)
{
    SipPrmMeas m = fixed_default_meas();
    // 255 characters leave the 256th byte as the initialiser set it, and that zero ends the text.
    memset(m.project_name, 'p', 255);
    memset(m.file_name, 'f', 255);
    memset(m.curr_station, 'c', 255);
    m.line_no = -3;
    m.layout_type = SIP_ALL_GRADIENT;
    m.waveform = SIP_WAVE_DOUBLE_FREQ;
    m.base_freq = 0.125f;
    m.curr_by_station = 1;
    m.volt_to_curr = 0.1f;
    m.curr_value = 2.5f;
    MemFile in(written([&](FILE *f) { SipPubWritePrmMeas(f, &m); }));
    SipPrmMeas r;
    ASSERT_TRUE(SipPubReadPrmMeas(in.f, &r));
    EXPECT_EQ(std::string(r.project_name), std::string(255, 'p'));
    EXPECT_EQ(memcmp(&r, &m, sizeof(r)), 0);

    SipPrmCh c;
    SipPubInitPrmCh(&c);
    memset(c.name, 'n', 255);
    c.vd2ab = -40.0f;
    c.use_coord = 1;
    for (int i = 0; i < MAX_CH_NUM; ++i) {
        c.ch_type[i] = i % 4;
        c.site_no[i] = static_cast<int16_t>(100 - i);
        c.mx[i] = float(i);
        c.my[i] = -float(i);
        c.nx[i] = float(i) + 0.5f;
        c.ny[i] = 3.0f;
    }
    // The parts are the version (4), the name (255 + 5), ch_num and vd2ab (8), six pairs of type
    // and site (36), use_coord (1) and four floats for each of six channels (96). A change of
    // MAX_CH_NUM changes these numbers.
    const std::string ch_out = written([&](FILE *f) { EXPECT_EQ(SipPubWritePrmCh(f, &c), 4u + 260 + 8 + 36 + 1 + 96); });
    MemFile ch_in(ch_out);
    SipPrmCh rc;
    ASSERT_TRUE(SipPubReadPrmCh(ch_in.f, &rc));
    EXPECT_EQ(memcmp(&rc, &c, sizeof(rc)), 0);
}

// Versions up to 2 predate the current sensitivity: their instruments used 125 mV/A.
TEST(SipPrmFile, OlderMeasVersionsReadTheirOwnFields)
{
    const struct {
        int32_t version;
        float volt_to_curr;
    } rows[] = {{1, 0.125f}, {2, 0.125f}, {3, 0.05f}, {4, 0.05f}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.version);
        MemFile in(meas_bytes(row.version, "old").str());
        SipPrmMeas r;
        ASSERT_TRUE(SipPubReadPrmMeas(in.f, &r));
        EXPECT_STREQ(r.project_name, "old");
        EXPECT_EQ(r.layout_type, SIP_POLE3_SOUNDING);
        EXPECT_STREQ(r.file_name, "line7");
        EXPECT_STREQ(r.curr_station, "cur");
        EXPECT_FLOAT_EQ(r.volt_to_curr, row.volt_to_curr);
        // curr_value comes right after the sensitivity in the record, so reading 7.5 also shows
        // that no bytes were consumed for the sensitivity in versions 1 and 2.
        EXPECT_FLOAT_EQ(r.curr_value, 7.5f);
    }
}

TEST(SipPrmFile, Version3ChEndsAfterTheSites)
{
    MemFile in(ch_bytes(3).str());
    SipPrmCh r;
    memset(&r, 0x5A, sizeof(r));
    ASSERT_TRUE(SipPubReadPrmCh(in.f, &r));
    EXPECT_STREQ(r.name, "st1");
    EXPECT_EQ(r.ch_num, 4);
    EXPECT_FLOAT_EQ(r.vd2ab, 12.5f);
    // The record describes four of six channels. The other two get the default type and site, and
    // the coordinates and use_coord, which start with version 4, get zeros. The fill pattern above
    // shows that the reader sets these itself instead of relying on a prepared struct.
    const int32_t types[] = {1, 2, 3, 1, SIP_CH_ELECTRIC, SIP_CH_ELECTRIC};
    for (int i = 0; i < MAX_CH_NUM; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.ch_type[i], types[i]);
        EXPECT_EQ(r.site_no[i], i < 4 ? 10 + i : 0);
        EXPECT_EQ(r.mx[i], 0.0f);
        EXPECT_EQ(r.my[i], 0.0f);
        EXPECT_EQ(r.nx[i], 0.0f);
        EXPECT_EQ(r.ny[i], 0.0f);
    }
    EXPECT_EQ(r.use_coord, 0);

    MemFile in4(ch_bytes(4).str());
    ASSERT_TRUE(SipPubReadPrmCh(in4.f, &r));
    EXPECT_EQ(r.use_coord, 1);
    EXPECT_FLOAT_EQ(r.nx[3], 23.0f);
}

TEST(SipPrmFile, ChEndingInsideTheFourthSiteKeepsThreeChannels)
{
    proc_test::start_log();
    std::string bytes = ch_bytes(3).str();
    // A version 3 record ends with the 2-byte site of its last channel, so dropping one byte cuts
    // that number in half.
    bytes.resize(bytes.size() - 1);
    MemFile in(bytes);
    SipPrmCh r;
    // Unlike a refused result block, a refused station record leaves its readable part in the
    // struct: the name and three sites, with the fourth at its default 0. A caller that wants to
    // keep its old settings has to read into a copy.
    EXPECT_FALSE(SipPubReadPrmCh(in.f, &r));
    EXPECT_EQ(proc_test::logged("SIP station record refused: the file ends inside a site_no"), 1u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(r.site_no[i], 10 + i) << i;
    EXPECT_EQ(r.site_no[3], 0);
    EXPECT_STREQ(r.name, "st1");
}

// K worked by hand. Mid-gradient, A -1000 and B 1000 on the station's line, M at 0 and N at 20:
// 1/AM - 1/AN - 1/BM + 1/BN = 1/980 - 1/1020 = 40 / 999600, so K = 2 pi x 24990.
// A -30 and B 30 with the station's line 40 m off, M at -10 and N at 10: AM = BN = 20 sqrt 5 and
// AN = BM = 40 sqrt 2, so K = 2 pi / (2 / (20 sqrt 5) - 2 / (40 sqrt 2)) = 670.8.
// Pole-3 with A at 0, M at 10 and N at 30: 1/10 - 1/30 = 1/15, K = 30 pi (B a million metres away).
TEST(SipPrmFile, CalKTakesTheLayoutsPoints)
{
    proc_test::start_log();
    const double pi = std::acos(-1.0);
    const double offset_k = 2 * pi / (2 / (20 * std::sqrt(5.0)) - 2 / (40 * std::sqrt(2.0)));
    const struct {
        int32_t layout;
        bool pole;
        float ax, bx, vd2ab, mx;
        double k;
        const char *log;
    } rows[] = {
        {SIP_MID_GRADIENT, false, -1000.0f, 1000.0f, 0.0f, 0.0f, 49980.0 * pi,
         "=====>idx_dev_ch=2 Ax=-1000.0000 Ay=5.0000 Bx=1000.0000 By=5.0000 Mx=0.000000 My=5.000000 Nx=20.000000 Ny=5.000000"},
        {SIP_MID_GRADIENT, false, -30.0f, 30.0f, 40.0f, -10.0f, offset_k,
         "Mx=-10.000000 My=45.000000 Nx=10.000000 Ny=45.000000"},
        // The pole flag only counts in the pole-3 layout.
        {SIP_MID_GRADIENT, true, -1000.0f, 1000.0f, 0.0f, 0.0f, 49980.0 * pi, nullptr},
        {SIP_POLE3_SOUNDING, true, 0.0f, 5000.0f, 0.0f, 10.0f, 30.0 * pi,
         "=====>idx_dev_ch=2 Ax=0.0000 Ay=5.0000 Bx=5000.0000 By=5.0000 Mx=10.000000 My=5.000000 Nx=30.000000"},
        {SIP_POLE3_SOUNDING, false, -1000.0f, 1000.0f, 0.0f, 0.0f, 49980.0 * pi, nullptr},
        // All-gradient: the channel's own M (0, 5) and N (20, 5), whatever mn and vd2ab say.
        {SIP_ALL_GRADIENT, false, -1000.0f, 1000.0f, 77.0f, 0.0f, 49980.0 * pi, "Mx=0.000000 My=5.000000 Nx=20.000000"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.layout << " pole " << row.pole << " mx " << row.mx);
        SipPrmMeas m = fixed_default_meas();
        m.layout_type = row.layout;
        m.ax = row.ax;
        m.bx = row.bx;
        // The 45 logged as My in the second row is this 5 plus the offset of 40 in vd2ab.
        m.ay = m.by = 5.0f;
        // If the all-gradient layout used mn, N would be logged at 99 instead of the channel's own
        // 20.
        m.mn = row.layout == SIP_ALL_GRADIENT ? 99.0f : 20.0f;
        SipPrmCh c;
        SipPubInitPrmCh(&c);
        c.vd2ab = row.vd2ab;
        c.mx[2] = row.mx;
        c.my[2] = 5.0f;
        c.nx[2] = row.mx + 20.0f;
        c.ny[2] = 5.0f;
        test_util::LogCapture::get().clear();
        // The bound is relative to K. In the pole row, a B really taken at 5000 would change K by
        // about 1.2e-5 of itself, from 1/4970 - 1/4990 against 1/15. That is just past the 1e-5
        // allowed, so a looser bound could no longer tell whether B was left out.
        EXPECT_NEAR(SipPubCalK(2, &m, &c, row.pole), row.k, row.k * 1e-5);
        if (row.log) {
            EXPECT_EQ(proc_test::logged(row.log), 1u);
        }
    }
}

// The check the layout refuses a site with, on the electrodes SipPubCalK places: where it finds a
// fault there is no factor to compute an apparent resistivity from.
TEST(SipPrm, GeometryCheckOfAStationChannel)
{
    // With mn = 20, M at 980 puts N at 1000, exactly on B. M at the x of A passes when vd2ab = 3
    // keeps it 3 m away. M at (50, 10) and N at (50, -10) are equally far from A and equally far
    // from B, so the four terms of the factor cancel and dividing by their sum would give no
    // finite K.
    const struct {
        const char *what;
        int layout;
        bool pole;
        float mx, my, nx, ny; // with mid-gradient and pole-3 only mx counts: M at (mx, vd2ab)
        float vd2ab;
        int fault;
    } rows[] = {
        {"mid-gradient", SIP_MID_GRADIENT, false, 0, 0, 0, 0, 0, ALGO_GEO_OK},
        {"mid-gradient, M at A", SIP_MID_GRADIENT, false, -1000, 0, 0, 0, 0, ALGO_GEO_M_AT_SOURCE},
        {"mid-gradient, M at A's x off the line", SIP_MID_GRADIENT, false, -1000, 0, 0, 0, 3, ALGO_GEO_OK},
        {"mid-gradient, N at B", SIP_MID_GRADIENT, false, 980, 0, 0, 0, 0, ALGO_GEO_N_AT_SOURCE},
        {"pole-3, M at A", SIP_POLE3_SOUNDING, true, -1000, 0, 0, 0, 0, ALGO_GEO_M_AT_SOURCE},
        {"all-gradient", SIP_ALL_GRADIENT, false, -20, 0, 20, 0, 0, ALGO_GEO_OK},
        {"all-gradient, M at N", SIP_ALL_GRADIENT, false, 20, 5, 20, 5, 0, ALGO_GEO_M_AT_N},
        {"all-gradient, M and N mirrored across AB", SIP_ALL_GRADIENT, false, 50, 10, 50, -10, 0, ALGO_GEO_NO_VOLTAGE},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        SipPrmMeas m = fixed_default_meas();
        m.layout_type = row.layout;
        m.ax = -1000.0f;
        m.bx = 1000.0f;
        m.ay = m.by = 0.0f;
        m.mn = 20.0f;
        SipPrmCh c;
        SipPubInitPrmCh(&c);
        c.vd2ab = row.vd2ab;
        c.mx[1] = row.mx;
        c.my[1] = row.my;
        c.nx[1] = row.nx;
        c.ny[1] = row.ny;
        // The check and the factor have to agree on every row: K is NaN exactly where a fault is
        // named, and algo_geo_k_usable gives the same verdict from K alone. A new kind of fault
        // has to be handled in both functions to keep this.
        EXPECT_EQ(SipPubCheckGeo(1, &m, &c, row.pole), row.fault);
        // No number, so that no product of it passes for an apparent resistivity.
        const float k = SipPubCalK(1, &m, &c, row.pole);
        EXPECT_EQ(std::isnan(k), row.fault != ALGO_GEO_OK) << k;
        EXPECT_EQ(algo_geo_k_usable(k), row.fault == ALGO_GEO_OK) << k;
    }
}
