// What the array SIP parameter page works out without its widgets: the values it shows of a block
// (lists that offer none of the block's values fall back to their first item), the file name it
// proposes, the default current electrodes, the electrode numbering and line geometry written into
// the page's record copies, the warning distance of a current electrode, and the rows and site
// numbers of the channel layout table.
#include "core/acq/sip_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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

TEST(SipPage, ValuesOfABlockFallBackToTheFirstItem)
{
    SipPrmMeas prm;
    SipPubInitPrmMeas(&prm);
    SipPageValues v = SipPageLoadValues(prm);
    EXPECT_EQ(v.wave_idx, 0) << "waveform 2 with 3 harmonics is no entry";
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
    EXPECT_EQ(v.wave_idx, 0);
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

} // namespace
