// What the array SIP parameter page works out without its widgets: the values it shows of a block
// (lists that offer none of the block's values fall back to their first item), the file name it
// proposes, the default current electrodes, the electrode numbering and line geometry written into
// the page's record copies, the warning distance of a current electrode, and the rows and site
// numbers of the channel layout table; the save's start time, sample rate and cycles and values, the
// current-measuring station switched, the arbitrary array's electrode positions and its check, and
// the typed names: refused when longer than their fields, kept byte for byte when left as shown.
#include "core/acq/sip_page.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/acq/geo_acq_sip.h"
#include "core/acq/sip_tables.h"
#include "core/text_forms.h"

namespace {

SipPrmCh Rec(std::vector<int> types, int16_t site = 99)
{
    SipPrmCh r;
    SipPubInitPrmCh(&r);
    for (int c = 0; c < MAX_CH_NUM; ++c) {
        r.ch_type[c] = types[size_t(c)];
        r.site_no[c] = site;
        r.mx[c] = r.nx[c] = -7.0f;
    }
    return r;
}

// A base frequency or ratio off the lists shows the first item; a wave off the list (the default
// block's spread spectrum of 3 harmonics among them) is kept as an item of its own and stored back
// unchanged, or as the list's item once one is picked.
TEST(SipPage, ValuesOfABlockFallBackToTheFirstItemOrKeepTheirWave)
{
    const int held = SipWaveTypeList().size();
    SipPrmMeas prm;
    SipPubInitPrmMeas(&prm);
    SipPageValues v = SipPageLoadValues(prm);
    EXPECT_EQ(v.wave_idx, held) << "waveform 2 with 3 harmonics is no entry";
    EXPECT_EQ(v.wave_held.waveform, SIP_WAVE_SPREAD_SPECTRUM);
    EXPECT_EQ(v.wave_held.harm_num, 3);
    EXPECT_TRUE(v.wave_held.name.contains(QLatin1Char('3'))) << v.wave_held.name.toStdString();
    {
        SipPrmMeas back;
        SipPubInitPrmMeas(&back);
        back.waveform = SIP_WAVE_SQUARE;
        back.harm_num = 3;
        SipPageStoreValues(v, QString(), &back);
        EXPECT_EQ(back.waveform, SIP_WAVE_SPREAD_SPECTRUM);
        EXPECT_EQ(back.harm_num, 3);
        SipPageValues picked = v;
        picked.wave_idx = 3; // "三阶方波"
        SipPageStoreValues(picked, QString(), &back);
        EXPECT_EQ(back.waveform, SIP_WAVE_SQUARE);
        EXPECT_EQ(back.harm_num, 3);
    }
    EXPECT_EQ(v.base_freq_idx, 6) << "0.25 Hz";
    EXPECT_EQ(v.ui_ratio_idx, 1);
    EXPECT_EQ(v.layout_type, 0);
    EXPECT_EQ(v.curr_value, QStringLiteral("5"));

    prm.waveform = 1;
    prm.harm_num = 7;
    prm.base_freq = 0.3f;
    prm.volt_to_curr = 0.025f;
    prm.layout_type = 9;
    prm.line_no = -12;
    prm.ax = 1000050.0f;
    std::memset(prm.project_name, 'a', sizeof prm.project_name); // no NUL: the field ends the text
    std::snprintf(prm.curr_station, sizeof prm.curr_station, "%s", "站2");
    v = SipPageLoadValues(prm);
    EXPECT_EQ(v.wave_idx, held);
    EXPECT_EQ(v.wave_held.waveform, 1);
    EXPECT_EQ(v.wave_held.harm_num, 7);
    EXPECT_EQ(v.base_freq_idx, 0);
    EXPECT_EQ(v.ui_ratio_idx, 1);
    EXPECT_EQ(v.layout_type, 0);
    EXPECT_EQ(v.line_no, QStringLiteral("-12"));
    EXPECT_EQ(v.ax, QStringLiteral("1.00005e+06"));
    EXPECT_EQ(v.proj_name, QString(int(sizeof prm.project_name), QLatin1Char('a')));
    EXPECT_EQ(v.curr_station, QString::fromUtf8("站2"));

    prm.waveform = 0;
    prm.harm_num = 3;
    prm.base_freq = 8.0f;
    prm.volt_to_curr = 1.0f;
    prm.layout_type = SIP_ALL_GRADIENT;
    v = SipPageLoadValues(prm);
    EXPECT_EQ(v.wave_idx, 3);
    EXPECT_EQ(v.base_freq_idx, 11);
    EXPECT_EQ(v.ui_ratio_idx, 4);
    EXPECT_EQ(v.layout_type, SIP_ALL_GRADIENT);
}

TEST(SipPage, FileNames)
{
    const struct {
        const char *proj, *line;
        float f;
        int layout;
        float first, ax;
        const char *name;
    } rows[] = {
        {"GQ", "101", 0.0625f, SIP_MID_GRADIENT, -150.0f, 35.0f, "GQ101F16N150S1"},
        {"GQ", "7", 2.0f, SIP_POLE4_SOUNDING, 12.0f, 35.6f, "GQ7H2P36S1"},
        {"GQ", "7", 1.0f / 256, SIP_POLE4_SOUNDING, 12.0f, -0.4f, "GQ7F256N0S1"},
        {"", "", 64.0f, SIP_MID_GRADIENT, 0.5f, -3.0f, "H64P1S1"},
        {"区", "3", 1.0f, SIP_ALL_GRADIENT, 0.0f, -2.5f, "区3H1N3S1"},
        // A position typed past what an int holds is still a name, not undefined arithmetic.
        {"GQ", "7", 2.0f, SIP_POLE3_SOUNDING, 0.0f, 1e30f, nullptr},
    };
    for (const auto &r : rows) {
        const QString name = SipPageFileName(QString::fromUtf8(r.proj), QString::fromUtf8(r.line), r.f, r.layout,
                                             r.first, r.ax);
        if (r.name) {
            EXPECT_EQ(name, QString::fromUtf8(r.name));
        } else {
            EXPECT_TRUE(name.startsWith(QStringLiteral("GQ7H2P1000000"))) << name.toStdString();
            EXPECT_TRUE(name.endsWith(QStringLiteral("S1")));
        }
    }
}

TEST(SipPage, DefaultCurrentElectrodes)
{
    const struct {
        int layout;
        const char *ay, *bx, *by;
    } rows[] = {
        {SIP_MID_GRADIENT, "50", "999000", "50"},
        {SIP_POLE4_SOUNDING, "50", "999000", "50"},
        {SIP_POLE3_SOUNDING, "50", "999000", "1.00005e+06"},
    };
    for (const auto &r : rows) {
        const SipAbDefault ab = SipPageDefaultAb(r.layout, 50.0f, -1000.0f);
        EXPECT_EQ(FloatToText(ab.ay), QString::fromUtf8(r.ay)) << r.layout;
        EXPECT_EQ(FloatToText(ab.bx), QString::fromUtf8(r.bx)) << r.layout;
        EXPECT_EQ(FloatToText(ab.by), QString::fromUtf8(r.by)) << r.layout;
    }
}

TEST(SipPage, NumberingCountsElectricChannelsOnly)
{
    QVector<SipPrmCh> recs{Rec({1, 1, 1, 1, 1, 1}), Rec({0, 0, 0, 3, 0, 0}), Rec({1, 1, 0, 0, 1, 1})};
    SipPageNumberElectrodes(&recs, 0.0f, 20.0f);
    const int want[3][6] = {{0, 1, 2, 3, 4, 5}, {99, 99, 99, 99, 99, 99}, {6, 7, 99, 99, 8, 9}};
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(recs[s].use_coord, 1);
        for (int c = 0; c < MAX_CH_NUM; ++c) {
            EXPECT_EQ(recs[s].site_no[c], want[s][c]) << s << " " << c;
            EXPECT_FLOAT_EQ(recs[s].nx[c], recs[s].mx[c] + 20.0f);
            EXPECT_EQ(recs[s].my[c], 0.0f);
        }
    }
    EXPECT_FLOAT_EQ(recs[2].mx[4], 160.0f);
    EXPECT_FLOAT_EQ(recs[2].nx[4], 180.0f);
}

TEST(SipPage, LineParameters)
{
    QVector<SipPrmCh> recs{Rec({1, 1, 1, 1, 1, 1}, 2), Rec({1, 0, 0, 0, 0, 0}, 0)};
    SipPageApplyLineParam(&recs, true, 100.0f, 10.0f, 35.0f);
    for (const SipPrmCh &r : recs) {
        EXPECT_EQ(r.vd2ab, 35.0f);
        EXPECT_EQ(r.mx[0], -7.0f) << "the distance alone";
    }
    SipPageApplyLineParam(&recs, false, 100.0f, 10.0f, 50.0f);
    EXPECT_EQ(recs[0].vd2ab, 35.0f) << "the positions alone";
    EXPECT_FLOAT_EQ(recs[0].mx[0], 120.0f);
    EXPECT_FLOAT_EQ(recs[0].nx[0], 130.0f);
    EXPECT_FLOAT_EQ(recs[1].mx[0], 100.0f);
}

TEST(SipPage, CurrentElectrodeOnAMeasuringOne)
{
    QVector<SipPrmCh> recs{Rec({2, 0, 0, 0, 0, 0}), Rec({0, 1, 0, 0, 0, 0})};
    recs[0].mx[0] = 500.0f; // a magnetic channel's electrodes never count
    recs[1].mx[1] = 80.0f;
    recs[1].nx[1] = 100.0f;
    const struct {
        float x;
        bool on;
    } rows[] = {{100.0005f, true}, {99.9995f, true}, {100.002f, false}, {80.0f, true}, {500.0f, false}, {90.0f, false}};
    for (const auto &r : rows)
        EXPECT_EQ(SipPageIsOnElectrode(recs, r.x), r.on) << r.x;
    EXPECT_FALSE(SipPageIsOnElectrode({}, 0.0f));
}

TEST(SipPage, LayoutRowsHideTheCurrentStation)
{
    const struct {
        int stations, curr, rows;
        std::vector<int> station_of; // rows 0, 5, 6, 11, 12
    } cases[] = {
        {3, 1, 12, {0, 0, 2, 2, -1}},
        {3, -1, 18, {0, 0, 1, 1, 2}},
        {3, 0, 12, {1, 1, 2, 2, -1}},
        {1, 0, 0, {-1, -1, -1, -1, -1}},
        {0, -1, 0, {-1, -1, -1, -1, -1}},
        // A current station past the list hides none that is there.
        {2, 5, 6, {0, 0, 1, 1, -1}},
    };
    const int rows[] = {0, 5, 6, 11, 12};
    for (const auto &c : cases) {
        EXPECT_EQ(SipPageRowCount(c.stations, c.curr), c.rows) << c.stations << " " << c.curr;
        for (size_t i = 0; i < 5; ++i)
            EXPECT_EQ(SipPageStationOfRow(rows[i], c.stations, c.curr), c.station_of[i]) << c.curr << " row " << rows[i];
    }
    EXPECT_EQ(SipPageStationOfRow(-1, 3, -1), -1);
}

TEST(SipPage, DuplicateSitesAcrossStations)
{
    QVector<SipPrmCh> recs{Rec({1, 1, 0, 0, 0, 0}), Rec({0, 0, 0, 3, 0, 0}), Rec({1, 2, 0, 0, 0, 0})};
    for (int s = 0; s < 3; ++s) {
        for (int c = 0; c < MAX_CH_NUM; ++c)
            recs[s].site_no[c] = int16_t(10 * s + c);
    }
    recs[2].site_no[0] = 1;  // electric, as station 0's channel 1
    recs[2].site_no[1] = 0;  // magnetic: matches nothing from its side
    recs[1].site_no[3] = 0;  // the hidden current station's channel is no electrode
    EXPECT_TRUE(SipPageIsSiteNoDuplicated(recs, 0, 1));
    EXPECT_TRUE(SipPageIsSiteNoDuplicated(recs, 2, 0));
    EXPECT_FALSE(SipPageIsSiteNoDuplicated(recs, 0, 0));
    recs[0].ch_type[1] = SIP_CH_NONE;
    EXPECT_FALSE(SipPageIsSiteNoDuplicated(recs, 2, 0)) << "a channel not in use holds no electrode";
}

TEST(SipPage, TypedSiteNumbers)
{
    const struct {
        int typed;
        SipSiteStore result;
        int site;
    } rows[] = {
        {5, SIP_SITE_STORED, 4},     {3, SIP_SITE_SAME, 2},      {32768, SIP_SITE_STORED, 32767},
        {32769, SIP_SITE_REFUSED, 2}, {40000, SIP_SITE_REFUSED, 2}, {0, SIP_SITE_REFUSED, 2},
        {-3, SIP_SITE_REFUSED, 2},    {1, SIP_SITE_STORED, 0},
    };
    for (const auto &r : rows) {
        SipPrmCh rec = Rec({1, 1, 1, 1, 1, 1}, 2);
        EXPECT_EQ(SipPageStoreSiteNo(&rec, 1, r.typed, 0.0f, 20.0f), r.result) << r.typed;
        EXPECT_EQ(rec.site_no[1], r.site) << r.typed;
        if (r.result == SIP_SITE_STORED) {
            EXPECT_FLOAT_EQ(rec.mx[1], 20.0f * float(r.site)) << r.typed;
            EXPECT_FLOAT_EQ(rec.nx[1], rec.mx[1] + 20.0f) << r.typed;
        } else {
            EXPECT_EQ(rec.mx[1], -7.0f) << r.typed;
        }
        EXPECT_EQ(rec.site_no[0], 2) << "other channels untouched";
    }
    SipPrmCh rec = Rec({1, 1, 1, 1, 1, 1}, -5);
    EXPECT_EQ(SipPageStoreSiteNo(&rec, 0, -4, 0.0f, 20.0f), SIP_SITE_SAME) << "a stored negative number shown again";
}


TEST(SipPage, StartTimeOnAPeriodBoundaryBelowOneHertz)
{
    const struct {
        uint32_t gps;
        int stations;
        float f;
        int32_t start;
    } cases[] = {
        {1000, 2, 1.0f / 16, 1024}, // already a multiple of 16
        {1000, 3, 1.0f / 16, 1040}, // 1026 raised
        {1000, 1, 2.0f, 1022},      // not raised at or above 1 Hz
        {0, 0, 1.0f / 256, 256},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SipPageStartTime(c.gps, c.stations, c.f), c.start) << c.gps << " " << c.stations << " " << c.f;
    // A start time past what the instruments' signed seconds hold is refused by name, never held
    // or wrapped to a time before the stations' own.
    EXPECT_EQ(SipPageCheckStartTime(1000, 2, 1.0f / 16), QString());
    EXPECT_EQ(SipPageCheckStartTime(uint32_t(INT32_MAX) - 22, 1, 2.0f), QString());
    for (const uint32_t gps : {uint32_t(INT32_MAX) - 21, 0x90000000u, 0xFFFFFFF0u}) {
        EXPECT_GT(SipPageStartTime(gps, 1, 2.0f), int64_t(gps));
        EXPECT_TRUE(SipPageCheckStartTime(gps, 1, 2.0f).startsWith(QString::fromUtf8("启动时间的值“"))) << gps;
    }
}

// A typed current is divided by, harmonic by harmonic of the synthetic current it stands for: one
// so small that a reciprocal is past a float gives no result, with any waveform and sensor ratio.
TEST(SipPage, ATypedCurrentTooSmallToDivideBy)
{
    const int waves = SipWaveTypeList().size();
    const int ratios = SipUiRatioList().size();
    for (int w = 0; w < waves; ++w) {
        for (int r = 0; r < ratios; ++r) {
            EXPECT_TRUE(SipPageCurrentDivides(5.0f, w, SIP_BASE_FREQ_START, r)) << w << " " << r;
            EXPECT_TRUE(SipPageCurrentDivides(1e-3f, w, SIP_BASE_FREQ_START, r)) << w << " " << r;
            EXPECT_FALSE(SipPageCurrentDivides(1e-39f, w, SIP_BASE_FREQ_START, r)) << w << " " << r;
            EXPECT_FALSE(SipPageCurrentDivides(1e-44f, w, SIP_BASE_FREQ_START, r)) << w << " " << r;
        }
        // The sensor's 25 mV/A make 1e-38 A a voltage whose reciprocal is past a float.
        EXPECT_FALSE(SipPageCurrentDivides(1e-38f, w, SIP_BASE_FREQ_START, SIP_UI_RATIO_START)) << w;
    }
    SipPrmMeas prm;
    SipPubInitPrmMeas(&prm);
    SipPageValues v = SipPageLoadValues(prm);
    v.curr_value = QStringLiteral("1e-38");
    EXPECT_EQ(SipPageCheckValues(v, QStringLiteral("0"), {}, prm), QString::fromUtf8("电流(A)的值“1e-38”超出范围！"));
    v.curr_by_station = true;
    EXPECT_EQ(SipPageCheckValues(v, QStringLiteral("0"), {}, prm), QString()) << "a measured current is no typed one";
}

TEST(SipPage, SampleRateAndCyclesOfEveryBaseFrequency)
{
    const QVector<float> freqs = SipBaseFreqList();
    const int rates[] = {15, 15, 15, 15, 15, 15, 15, 150, 150, 150, 150, 2400, 2400, 2400, 2400};
    const int cycles[] = {1, 1, 1, 1, 2, 4, 8, 4, 8, 16, 32, 8, 16, 32, 64};
    ASSERT_EQ(freqs.size(), 15);
    for (int i = 0; i < freqs.size(); ++i) {
        const SipRateCycle rc = SipPageRateCycle(freqs[i]);
        EXPECT_EQ(rc.samplerate, rates[i]) << i;
        EXPECT_EQ(rc.cycle_num, cycles[i]) << i;
    }
}

TEST(SipPage, StoredValuesOfWaveformFrequencyAndArray)
{
    SipPrmMeas prm;
    SipPubInitPrmMeas(&prm);
    SipPageValues v;
    v.wave_idx = 0;      // "五阶扩频波"
    v.base_freq_idx = 5; // "1/8"
    v.ay = v.by = QStringLiteral("7");
    v.layout_type = SIP_MID_GRADIENT;
    prm.line_no = 101;
    v.line_no = QStringLiteral("x");
    v.curr_value = QStringLiteral("2.5");
    v.curr_by_station = true;
    v.curr_station = QString::fromUtf8("站1");
    SipPageStoreValues(v, QStringLiteral("35"), &prm);
    EXPECT_EQ(prm.waveform, SIP_WAVE_SPREAD_SPECTRUM);
    EXPECT_EQ(prm.harm_num, 16);
    EXPECT_EQ(prm.samplerate, 15);
    EXPECT_EQ(prm.cycle_num, 4);
    EXPECT_FLOAT_EQ(prm.ay, 35.0f);
    EXPECT_FLOAT_EQ(prm.by, 35.0f);
    EXPECT_EQ(prm.line_no, 101) << "a line that is no number keeps the block's; the start refuses it";
    EXPECT_FLOAT_EQ(prm.curr_value, 2.5f);
    EXPECT_EQ(prm.curr_by_station, 1);
    EXPECT_STREQ(prm.curr_station, "站1");

    v.wave_idx = 3;       // "三阶方波"
    v.base_freq_idx = 11; // "8"
    v.layout_type = SIP_POLE4_SOUNDING;
    SipPageStoreValues(v, QStringLiteral("35"), &prm);
    EXPECT_EQ(prm.waveform, SIP_WAVE_SQUARE);
    EXPECT_EQ(prm.harm_num, 3);
    EXPECT_EQ(prm.samplerate, 2400);
    EXPECT_EQ(prm.cycle_num, 8);
    EXPECT_FLOAT_EQ(prm.ay, 0.0f);
    EXPECT_FLOAT_EQ(prm.by, 7.0f);

    v.layout_type = SIP_ALL_GRADIENT;
    SipPageStoreValues(v, QStringLiteral("35"), &prm);
    EXPECT_FLOAT_EQ(prm.ay, 7.0f);

    // 300 bytes of three-byte characters are no name the field holds: the block keeps its own
    // (ANameLongerThanItsFieldIsRefusedByNameNotCut has the refusal).
    std::memcpy(prm.project_name, "held", 5);
    v.proj_name = QString(100, QChar(0x5DE5));
    SipPageStoreValues(v, QString(), &prm);
    EXPECT_STREQ(prm.project_name, "held");
}

// The page shows a block and stores it back: every number of the block, with seven significant
// digits and a fraction, comes back as it was, in each array.
TEST(SipPage, ABlockShownAndStoredBackKeepsEveryDigit)
{
    for (const int layout : {SIP_MID_GRADIENT, SIP_POLE3_SOUNDING, SIP_POLE4_SOUNDING, SIP_ALL_GRADIENT}) {
        SCOPED_TRACE(layout);
        SipPrmMeas prm;
        SipPubInitPrmMeas(&prm);
        prm.layout_type = layout;
        prm.ax = 511345.5f;
        prm.bx = 513845.5f;
        prm.ay = layout == SIP_POLE3_SOUNDING || layout == SIP_POLE4_SOUNDING ? 0.0f : 3456789.5f;
        prm.by = 3456789.5f;
        prm.mn = 12.34567f;
        prm.first_pole = 512345.5f;
        prm.curr_value = 2.345678f;
        const SipPageValues v = SipPageLoadValues(prm);
        SipPrmMeas back = prm;
        back.ax = back.bx = back.ay = back.by = back.mn = back.first_pole = back.curr_value = -1.0f;
        SipPageStoreValues(v, FloatToText(prm.ay), &back);
        EXPECT_EQ(back.ax, prm.ax) << v.ax.toStdString();
        EXPECT_EQ(back.bx, prm.bx) << v.bx.toStdString();
        EXPECT_EQ(back.ay, prm.ay) << v.ay.toStdString();
        EXPECT_EQ(back.by, prm.by) << v.by.toStdString();
        EXPECT_EQ(back.mn, prm.mn) << v.mn.toStdString();
        EXPECT_EQ(back.first_pole, prm.first_pole) << v.first_pole.toStdString();
        EXPECT_EQ(back.curr_value, prm.curr_value) << v.curr_value.toStdString();
    }
}

// A station reports a base frequency or current-sensor ratio a hair off a list item (1/256 Hz +
// 7.5e-7, 12.5 mV/A + 9e-7): the check every block passes on its way in (a station's reply, an SPM
// import) takes it as offered, the page shows the item, and the operator, touching nothing, starts:
// the save writes the item's value, and the station's own base frequency or ratio goes back
// changed. A value taken in must either be refused by its key or come back as it was held.
TEST(SipPage, AnOfferedValueOffTheItemComesBackAsHeldOrIsRefused)
{
    const struct {
        const char *key;
        float base_freq, volt_to_curr;
    } cases[] = {
        {"base_freq", std::ldexp(1.0f, -8) + 7.5e-7f, SipUiRatioList().at(0)},
        {"base_freq", std::ldexp(1.0f, -7) + 9e-7f, SipUiRatioList().at(0)},
        {"volt_to_curr", std::ldexp(1.0f, -4), 0.0125f + 9e-7f},
    };
    for (const auto &c : cases) {
        SipPrmMeas prm;
        SipPubInitPrmMeas(&prm);
        prm.base_freq = c.base_freq;
        prm.volt_to_curr = c.volt_to_curr;
        std::string key, value;
        const bool offered = SipListsOffer(prm, &key, &value);
        SipPrmMeas back = prm;
        SipPageStoreValues(SipPageLoadValues(prm), QString(), &back);
        if (!offered) {
            EXPECT_EQ(key, c.key);
            continue;
        }
        EXPECT_EQ(back.base_freq, prm.base_freq) << c.key << ": taken as offered";
        EXPECT_EQ(back.volt_to_curr, prm.volt_to_curr) << c.key << ": taken as offered";
    }
}

TEST(SipPage, SwitchingTheCurrentStation)
{
    QVector<SipPrmCh> recs(3, Rec({1, 0, 1, 0, 1, 1}));
    int last = -1;
    SipPageSwitchCurrStation(&recs, 0, SIP_CURR_CH, &last);
    const std::vector<int> curr{0, 0, 0, 3, 0, 0}, meas{1, 1, 1, 1, 1, 1}, kept{1, 0, 1, 0, 1, 1};
    auto types = [&recs](int i) { return std::vector<int>(recs[i].ch_type, recs[i].ch_type + MAX_CH_NUM); };
    EXPECT_EQ(types(0), curr);
    EXPECT_EQ(last, 0);
    SipPageSwitchCurrStation(&recs, 2, SIP_CURR_CH, &last);
    EXPECT_EQ(types(0), meas);
    EXPECT_EQ(types(1), kept);
    EXPECT_EQ(types(2), curr);
    SipPageSwitchCurrStation(&recs, -1, SIP_CURR_CH, &last);
    EXPECT_EQ(types(2), meas);
    EXPECT_EQ(last, -1);
}

SipChPoleCfg Row(const char *dev, const char *ch, const char *m, const char *n)
{
    return SipChPoleCfgOf({QString::fromUtf8(dev), QString::fromUtf8(ch), QString::fromUtf8(m), QString::fromUtf8(n)});
}

SipPolePoint Pt(const char *name, float x, float y)
{
    return SipPolePointOf({QString::fromUtf8(name), QString::number(double(x)), QString::number(double(y))});
}

TEST(SipPage, ElectrodePositionsOfTheArbitraryArray)
{
    SipPrmCh rec = Rec({1, 1, 1, 1, 1, 1});
    rec.use_coord = 0;
    SipPrmCh untouched = rec;
    SipPageFillChPolePos(&untouched, {Row("S0", "CH1", "E1", "E2")}, {});
    EXPECT_EQ(untouched.use_coord, 0) << "no points: nothing placed";
    std::snprintf(rec.name, sizeof rec.name, "%s", " S0 ");
    QVector<SipChPoleCfg> rows;
    for (int i = 0; i < 8; ++i)
        rows.append(Row("S0", "CH", i < 7 ? "E1" : "E9", "E2"));
    rows[1] = Row("S0", "CH2", "E2", "nowhere");
    rows.insert(0, Row("S9", "CH1", "E2", "E2"));
    const QVector<SipPolePoint> points{Pt("E1", 10, 1), Pt("E2", 20, 2)};
    SipPageFillChPolePos(&rec, rows, points);
    EXPECT_FLOAT_EQ(rec.mx[0], 10.0f);
    EXPECT_FLOAT_EQ(rec.my[0], 1.0f);
    EXPECT_FLOAT_EQ(rec.nx[0], 20.0f);
    EXPECT_FLOAT_EQ(rec.mx[1], 20.0f);
    EXPECT_FLOAT_EQ(rec.nx[1], 0.0f) << "a name no point has";
    EXPECT_FLOAT_EQ(rec.ny[1], 0.0f);
    EXPECT_FLOAT_EQ(rec.mx[5], 10.0f) << "the seventh and eighth rows reach no channel";
    EXPECT_EQ(rec.use_coord, 1) << "a station would otherwise place them by site number";

    SipPrmMeas prm;
    SipPubInitPrmMeas(&prm);
    prm.layout_type = SIP_ALL_GRADIENT;
    prm.first_pole = 5.0f;
    QVector<SipPrmCh> recs{rec};
    recs[0].vd2ab = 9.0f;
    SipPageSyncLayout(&prm, &recs, rows, {});
    EXPECT_FLOAT_EQ(prm.first_pole, 0.0f) << "no electrode points";
    EXPECT_FLOAT_EQ(recs[0].vd2ab, 0.0f);
    SipPageSyncLayout(&prm, &recs, rows, points);
    EXPECT_FLOAT_EQ(prm.first_pole, 10.0f);
}

// A cell of the two layout tables edited into a name longer than its field keeps the name the row
// held (cut, it could be another electrode's), the row's other cells taken as typed; the start
// refuses the cell by its table, row and column.
TEST(SipPage, ATableNameLongerThanItsFieldKeepsTheNameHeldAndIsRefusedByItsCell)
{
    const QString too_long = QString(SIP_PRM_TEXT_SIZE - 1, QLatin1Char('E')) + QLatin1Char('2');
    const QString fits = too_long.left(SIP_PRM_TEXT_SIZE - 1);
    const SipChPoleCfg held_ch = Row("S0", "CH1", "E1", "E2");
    const SipChPoleCfg ch = SipChPoleCfgOf({"S0", "CH2", "E3", too_long}, &held_ch);
    EXPECT_STREQ(ch.ch_name, "CH2");
    EXPECT_STREQ(ch.m_name, "E3");
    EXPECT_STREQ(ch.n_name, "E2") << "the name held";
    EXPECT_EQ(QString::fromUtf8(SipChPoleCfgOf({"S0", "CH2", "E3", fits}, &held_ch).n_name), fits);
    const SipPolePoint held_pt = Pt("E2", 20, 0.5f);
    const SipPolePoint pt = SipPolePointOf({too_long, "7", "8"}, &held_pt);
    EXPECT_STREQ(pt.name, "E2");
    EXPECT_FLOAT_EQ(pt.x, 7.0f);

    const QVector<QStringList> ch_rows{{"S0", "CH1", "E1", "E2"}, {"S0", "CH2", "E2", "E3"}};
    const QVector<QStringList> pole_rows{{"E1", "0", "0"}, {"E2", "20", "0.5"}};
    EXPECT_EQ(SipPageCheckTableNames(ch_rows, pole_rows), QString());
    const struct {
        int table, row, col;
        const char *label;
    } cells[] = {
        {0, 1, 3, "仪器通道电极配置第2行的N电极"},
        {0, 0, 0, "仪器通道电极配置第1行的仪器号"},
        {1, 1, 0, "电极坐标配置第2行的电极"},
    };
    for (const auto &c : cells) {
        QVector<QStringList> tables[] = {ch_rows, pole_rows};
        tables[c.table][c.row][c.col] = too_long;
        EXPECT_EQ(SipPageCheckTableNames(tables[0], tables[1]),
                  QString::fromUtf8(c.label) + QString::fromUtf8("：“%1”超过255个字节！").arg(too_long));
        tables[c.table][c.row][c.col] = fits;
        EXPECT_EQ(SipPageCheckTableNames(tables[0], tables[1]), QString()) << c.label;
    }
}

TEST(SipPage, CheckOfTheArbitraryArray)
{
    const QVector<SipPwCfg> pw(1);
    const QVector<SipPolePoint> pts{Pt("E1", 1, 0), Pt("E2", 2, 0)};
    const QVector<SipPolePoint> on_a{Pt("E1", -100, 0), Pt("E2", 2, 0)};
    const QVector<SipChPoleCfg> unset{Row("S0", "CH1", "E1", "E2"), Row("S0", "CH2", "E1", ""), Row("S1", "CH1", "", "x")};
    const QVector<SipChPoleCfg> unknown{Row("S0", "CH1", "E1", "E2"), Row("S0", "CH2", "E1", "E7"), Row("S0", "CH3", "E1", "E2"),
                                        Row("S0", "CH4", "E1", "E2"), Row("S0", "CH5", "E1", "E2"), Row("S0", "CH6", "E1", "E2")};
    QVector<SipChPoleCfg> one;
    for (int c = 1; c <= MAX_CH_NUM; ++c)
        one.append(Row("S0", QStringLiteral("CH%1").arg(c).toUtf8().constData(), "E1", "E2"));
    const QVector<SipChPoleCfg> first_only{Row("S0", "CH1", "E1", "E2")};
    SipPrmCh s0 = Rec({1, 1, 1, 1, 1, 1});
    std::snprintf(s0.name, sizeof s0.name, "%s", "S0");
    SipPrmCh s0_off = s0;
    for (int c = 0; c < MAX_CH_NUM; ++c)
        s0_off.ch_type[c] = c == 0 ? SIP_CH_NONE : SIP_CH_CURRENT;
    SipPrmCh s1 = s0;
    std::snprintf(s1.name, sizeof s1.name, "%s", "S1");
    const QVector<SipPrmCh> recs{s0}, recs_off{s0_off}, joined{s0, s1};
    const struct {
        int layout;
        QVector<SipPwCfg> pw;
        QVector<SipPolePoint> pw_point, pole;
        QVector<SipChPoleCfg> ch;
        QVector<SipPrmCh> recs;
        const char *msg;
    } cases[] = {
        {SIP_POLE4_SOUNDING, {}, {}, {}, {}, recs, ""},
        {SIP_ALL_GRADIENT, {}, {}, {}, {}, recs, "供电点配置为空!"},
        {SIP_ALL_GRADIENT, pw, {}, {}, {}, recs, "供电点坐标配置为空!"},
        {SIP_ALL_GRADIENT, pw, pts, {}, {}, recs, "电极坐标配置为空!"},
        {SIP_ALL_GRADIENT, pw, pts, pts, unset, recs, "设备S0第CH2通道电极未设置!"},
        {SIP_ALL_GRADIENT, pw, pts, pts, unknown, recs, "设备S0第CH2通道电极E7不在电极坐标配置中!"},
        {SIP_ALL_GRADIENT, pw, pts, pts, one, recs, ""},
        // A measuring channel the table has no row for keeps no electrodes of its record's.
        {SIP_ALL_GRADIENT, pw, pts, pts, first_only, recs, "设备S0第CH2通道电极未设置!"},
        {SIP_ALL_GRADIENT, pw, pts, pts, one, joined, "设备S1第CH1通道电极未设置!"},
        {SIP_ALL_GRADIENT, pw, pts, pts, first_only, recs_off, ""},
        {SIP_ALL_GRADIENT, pw, pts, on_a, one, recs, "设备S0第CH1通道的电极位置无法计算装置系数!"},
        {SIP_ALL_GRADIENT, pw, pts, on_a, one, recs_off, ""}, // no channel measures a potential
    };
    SipPrmMeas meas;
    SipPubInitPrmMeas(&meas);
    meas.ax = -100.0f;
    meas.bx = 100.0f;
    meas.ay = meas.by = 0.0f;
    for (const auto &c : cases) {
        meas.layout_type = c.layout;
        EXPECT_EQ(SipPageCheckParam(meas, c.recs, c.pw, c.pw_point, c.pole, c.ch), QString::fromUtf8(c.msg)) << c.msg;
    }
}

} // namespace

// The page loaded from a block and stored back untouched leaves its names byte for byte, whatever
// code page the station wrote them in.
TEST(SipPage, NamesLoadedAndStoredBackUntouchedKeepTheirBytes)
{
    SipPrmMeas prm;
    SipPubInitPrmMeas(&prm);
    const char gbk[] = "\xB2\xE2\xCA\xD4";
    std::memcpy(prm.project_name, gbk, sizeof gbk);
    std::memcpy(prm.file_name, "P\xFF" "7", 4);
    std::memset(prm.curr_station, 'S', sizeof prm.curr_station);  // filled, no NUL
    const SipPrmMeas before = prm;
    SipPageStoreValues(SipPageLoadValues(prm), QStringLiteral("0"), &prm);
    EXPECT_EQ(std::memcmp(before.project_name, prm.project_name, sizeof prm.project_name), 0);
    EXPECT_EQ(std::memcmp(before.file_name, prm.file_name, sizeof prm.file_name), 0);
    EXPECT_EQ(std::memcmp(before.curr_station, prm.curr_station, sizeof prm.curr_station), 0);
    SipPageValues v = SipPageLoadValues(prm);
    v.file_name = QString::fromUtf8("测试1");
    SipPageStoreValues(v, QStringLiteral("0"), &prm);
    EXPECT_STREQ(prm.file_name, "测试1");
}

// A typed project or file name longer than its field (255 bytes and the NUL) is refused by its label
// and the text, and the save keeps the block's name rather than one cut short; a name that fills
// the field without a NUL, loaded and left as shown, passes and goes back as it was.
TEST(SipPage, ANameLongerThanItsFieldIsRefusedByNameNotCut)
{
    const struct {
        const char *label;
        QString SipPageValues::*text;
        char (SipPrmMeas::*field)[SIP_PRM_TEXT_SIZE];
    } rows[] = {
        {"工区", &SipPageValues::proj_name, &SipPrmMeas::project_name},
        {"文件名", &SipPageValues::file_name, &SipPrmMeas::file_name},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.label);
        SipPrmMeas prm;
        SipPubInitPrmMeas(&prm);
        SprintfStr(prm.project_name, sizeof prm.project_name, QStringLiteral("zone"));
        SprintfStr(prm.file_name, sizeof prm.file_name, QStringLiteral("line9"));
        SipPageValues v = SipPageLoadValues(prm);
        ASSERT_EQ(SipPageCheckValues(v, QStringLiteral("0"), {}, prm), QString());

        // 1 + 85 x 3 = 256 bytes: one past the field, though only 86 characters.
        const QString typed = QStringLiteral("a") + QString(85, QChar(0x6d4b));
        v.*r.text = typed;
        const QString refused = SipPageCheckValues(v, QStringLiteral("0"), {}, prm);
        EXPECT_TRUE(refused.contains(QString::fromUtf8(r.label)) && refused.contains(typed))
            << "refusal: \"" << refused.toStdString() << "\"";
        SipPageStoreValues(v, QStringLiteral("0"), &prm);
        EXPECT_STREQ(prm.project_name, "zone");
        EXPECT_STREQ(prm.file_name, "line9");

        // One character less is 253 bytes: taken whole.
        v.*r.text = typed.left(85);
        EXPECT_EQ(SipPageCheckValues(v, QStringLiteral("0"), {}, prm), QString());
        SipPageStoreValues(v, QStringLiteral("0"), &prm);
        EXPECT_EQ(QString::fromUtf8(prm.*r.field), typed.left(85));

        // A station's name that fills its field: shown as 256 characters, and no typed name.
        std::memset(prm.*r.field, 'S', SIP_PRM_TEXT_SIZE);
        const SipPrmMeas before = prm;
        v = SipPageLoadValues(prm);
        EXPECT_EQ(SipPageCheckValues(v, QStringLiteral("0"), {}, prm), QString());
        SipPageStoreValues(v, QStringLiteral("0"), &prm);
        EXPECT_EQ(std::memcmp(before.*r.field, prm.*r.field, SIP_PRM_TEXT_SIZE), 0);
    }
}
