// What the single-station SIP page works out without its widgets: the file name it proposes, the
// measuring point stepped, the save into the block, the station's record and its ground-resistance
// channel selection (single and dual mode), and the load back, with blocks the lists do not offer,
// a measurement without a station and a project or file name longer than its field refused.
#include "core/acq/dax_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/acq/geo_acq_sip.h"
#include "core/meas/geo_meas_sip.h"
#include "core/station/dev.h"
#include "core/station/dev_info.h"
#include "foundation/byte_order.h"

namespace {

// A station of that name with a SIP object and a GPS time, alone in a measurement.
struct OneStation {
    explicit OneStation(uint32_t gps)
        : dev(std::make_shared<CDev>(nullptr, "dax_a")), acq(std::make_shared<CGeoAcqSip>(dev.get()))
    {
        DevGpsInfo g{};
        byte_order::put_le32(g.bytes + 21, gps);
        dev->m_info->SetGpsInfo(g);
        meas.AddGeoAcq(acq);
    }
    ~OneStation() { meas.ClearGeoAcqs(); }
    std::shared_ptr<CDev> dev;
    std::shared_ptr<CGeoAcqSip> acq;
    CGeoMeasSip meas;
};

DaxPageValues PointValues(int ch_mode)
{
    DaxPageValues v;
    v.proj_name = QStringLiteral("QS");
    v.line_no = QStringLiteral("101");
    v.wave_idx = 3; // three-order square wave
    v.base_freq_idx = SIP_BASE_FREQ_START;
    v.curr_value = QStringLiteral("5");
    v.ax = QStringLiteral("-1000");
    v.bx = QStringLiteral("1000");
    v.mn = QStringLiteral("10");
    v.point = QStringLiteral("40");
    v.file_name = QStringLiteral("QS101F16P40S1");
    v.dist_ab = QStringLiteral("2.5");
    v.ch_mode = ch_mode;
    return v;
}

TEST(DaxPage, FileNamesAndSteps)
{
    const struct {
        float f, point;
        const char *name;
    } names[] = {
        {0.0625f, 40.0f, "QS101F16P40S1"},
        {0.0625f, -12.6f, "QS101F16N13S1"},
        {8.0f, 40.0f, "QS101H8P40S1"},
        {0.00390625f, 0.4f, "QS101F256P0S1"},
    };
    for (const auto &r : names)
        EXPECT_EQ(DaxPageFileName(QStringLiteral("QS"), QStringLiteral("101"), r.f, r.point), QString::fromUtf8(r.name));

    // A step from text that is no number (or a spacing not above 0) is refused by name, never taken
    // from 0; the point is untouched then.
    const struct {
        const char *point, *mn;
        int step;
        const char *to;
        const char *refusal;
    } steps[] = {
        {"40", "10", 1, "50", ""},
        {"40", "10", -1, "30", ""},
        {"0.1", "0.2", 1, "0.3", ""},
        {" -5 ", "2.5", 1, "-2.5", ""},
        {"x", "10", 1, "", "首电极坐标(m)：“x”不是有效的数字！"},
        {"abc", "20", 1, "", "首电极坐标(m)：“abc”不是有效的数字！"},
        {"nan", "20", 1, "", "首电极坐标(m)：“nan”不是有效的数字！"},
        {"40", "", -1, "", "电极距(m)：“”不是有效的数字！"},
        {"40", "1e39", 1, "", "电极距(m)：“1e39”不是有效的数字！"},
        {"40", "0", 1, "", "电极距(m)必须大于0！"},
        {"40", "-10", 1, "", "电极距(m)必须大于0！"},
        {"3e38", "3e38", 1, "", "首电极坐标(m)：“inf”不是有效的数字！"},
        // A point the block cannot hold with the spacing: its first electrode is past a float.
        {"0", "2e38", 1, "", "首电极坐标(m)的值“2e+38”超出范围！"},
        // Its first electrode fits, but the layout's last N (four spacings on) is past a float.
        {"3.3e38", "1e37", 1, "", "首电极坐标(m)的值“3.4e+38”超出范围！"},
        // A spacing too small to divide by.
        {"40", "1e-40", 1, "", "电极距(m)的值“1e-40”超出范围！"},
    };
    for (const auto &r : steps) {
        QString next = QStringLiteral("held");
        const QString refused = DaxPageStepPoint(QString::fromUtf8(r.point), QString::fromUtf8(r.mn), r.step, &next);
        EXPECT_EQ(refused.toStdString(), std::string(r.refusal)) << r.point << " " << r.mn;
        EXPECT_EQ(next, *r.refusal ? QStringLiteral("held") : QString::fromUtf8(r.to)) << r.point << " " << r.step;
    }
}

TEST(DaxPage, SaveLaysOutThePointOnChannelTwoAndSelectsTheDaxChannels)
{
    const struct {
        int ch_mode;
        std::vector<int32_t> types;
        std::vector<uint8_t> sel;
    } rows[] = {
        {DAX_CH_SINGLE, {0, 0, 1, 0, 0, 0}, {0, 0, 1, 0, 0, 0}},
        {DAX_CH_DUAL, {0, 0, 1, 1, 0, 0}, {0, 0, 1, 1, 0, 0}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.ch_mode);
        OneStation one(1000);
        SipPrmMeas *prm = one.meas.GetParamMeasSip();
        prm->ay = 7.0f;
        prm->by = 9.0f;
        prm->layout_type = SIP_POLE3_SOUNDING;
        prm->curr_by_station = 1;
        AcqCommPrm comm = one.acq->GetCommPrm();
        comm.ch_sel[0] = 1;
        one.acq->SetCommPrm(comm);
        QVector<SipPrmCh> recs;
        DaxPageSave(&one.meas, PointValues(row.ch_mode), &recs);

        EXPECT_EQ(prm->start_time, 1024) << "1000 + 2 + 20 raised to the 16 s period";
        EXPECT_EQ(prm->samplerate, 15);
        EXPECT_EQ(prm->cycle_num, 2);
        EXPECT_EQ(prm->waveform, SIP_WAVE_SQUARE);
        EXPECT_EQ(prm->harm_num, 3);
        EXPECT_EQ(prm->layout_type, SIP_MID_GRADIENT);
        EXPECT_FLOAT_EQ(prm->first_pole, 20.0f);
        EXPECT_FLOAT_EQ(prm->mn, 10.0f);
        EXPECT_FLOAT_EQ(prm->ax, -1000.0f);
        EXPECT_FLOAT_EQ(prm->bx, 1000.0f);
        EXPECT_FLOAT_EQ(prm->ay, 7.0f) << "left as it was";
        EXPECT_FLOAT_EQ(prm->by, 9.0f) << "left as it was";
        EXPECT_EQ(prm->curr_by_station, 0);
        EXPECT_STREQ(prm->curr_station, "dax_a");
        EXPECT_FLOAT_EQ(prm->volt_to_curr, 0.025f);
        EXPECT_FLOAT_EQ(prm->curr_value, 5.0f);
        EXPECT_STREQ(prm->file_name, "QS101F16P40S1");

        // The station holds the block and its record as laid out.
        const SipPrmMeas held = one.acq->GetParamMeas();
        EXPECT_EQ(std::memcmp(&held, prm, sizeof held), 0);
        const SipPrmCh r = one.acq->GetParamDev();
        ASSERT_EQ(recs.size(), 1);
        EXPECT_EQ(std::memcmp(&r, &recs[0], sizeof r), 0);
        EXPECT_EQ(std::vector<int32_t>(r.ch_type, r.ch_type + MAX_CH_NUM), row.types);
        EXPECT_EQ(r.site_no[2], 2);
        EXPECT_FLOAT_EQ(r.mx[2], 40.0f);
        EXPECT_FLOAT_EQ(r.nx[2], 50.0f);
        EXPECT_FLOAT_EQ(r.mx[3], 50.0f);
        EXPECT_FLOAT_EQ(r.nx[3], 60.0f);
        EXPECT_FLOAT_EQ(r.vd2ab, 2.5f);
        EXPECT_FLOAT_EQ(r.my[2], 2.5f);
        EXPECT_EQ(r.use_coord, 1);

        const AcqCommPrm c = one.acq->GetCommPrm();
        EXPECT_EQ(c.gr_mode, 1);
        EXPECT_EQ(c.ch_sel_present, 1);
        EXPECT_EQ(std::vector<uint8_t>(c.ch_sel, c.ch_sel + GEO_ACQ_CH_NUM), row.sel);

        // Loaded back: the point two spacings after the first electrode, the mode from channel 3.
        QVector<SipPrmCh> loaded;
        const DaxPageValues v = DaxPageLoad(&one.meas, &loaded);
        EXPECT_EQ(v.point, QStringLiteral("40"));
        EXPECT_EQ(v.mn, QStringLiteral("10"));
        EXPECT_EQ(v.ch_mode, row.ch_mode);
        EXPECT_TRUE(v.has_station);
        EXPECT_EQ(v.dist_ab, QStringLiteral("2.5"));
        EXPECT_EQ(v.wave_idx, 3);
        EXPECT_EQ(v.base_freq_idx, SIP_BASE_FREQ_START);
        EXPECT_EQ(v.proj_name, QStringLiteral("QS"));
        EXPECT_EQ(v.line_no, QStringLiteral("101"));
        EXPECT_EQ(v.curr_value, QStringLiteral("5"));
        EXPECT_EQ(v.file_name, QStringLiteral("QS101F16P40S1"));
    }
}

TEST(DaxPage, LoadOfUnlistedValuesEmptyMeasurementsAndLongTexts)
{
    // A block whose base frequency no entry offers shows item 0; a wave none offers is kept as the
    // item after the list's, for the save to write back.
    const int held = SipWaveTypeList().size();
    const struct {
        int32_t waveform, harm_num;
        float base_freq;
        int wave_idx, freq_idx;
    } blocks[] = {
        {SIP_WAVE_SQUARE, 3, 0.3f, 3, 0},
        {SIP_WAVE_SQUARE, 7, 8.0f, held, 11},
        {9, 16, 0.0625f, held, 4},
    };
    for (const auto &b : blocks) {
        OneStation one(0);
        SipPrmMeas *prm = one.meas.GetParamMeasSip();
        prm->waveform = b.waveform;
        prm->harm_num = b.harm_num;
        prm->base_freq = b.base_freq;
        QVector<SipPrmCh> recs;
        const DaxPageValues v = DaxPageLoad(&one.meas, &recs);
        EXPECT_EQ(v.wave_idx, b.wave_idx) << b.waveform << " " << b.harm_num;
        if (b.wave_idx == held) {
            EXPECT_EQ(v.wave_held.waveform, b.waveform);
            EXPECT_EQ(v.wave_held.harm_num, b.harm_num);
        }
        EXPECT_EQ(v.base_freq_idx, b.freq_idx) << b.base_freq;
    }

    // Without a station: no record, nobody named, the station fields left to the page.
    {
        CGeoMeasSip meas;
        QVector<SipPrmCh> recs;
        DaxPageSave(&meas, PointValues(DAX_CH_DUAL), &recs);
        EXPECT_TRUE(recs.isEmpty());
        EXPECT_STREQ(meas.GetParamMeasSip()->curr_station, "");
        EXPECT_EQ(meas.GetParamMeasSip()->start_time, 32) << "no station, no GPS time: 20 raised to the 16 s period";
        const DaxPageValues v = DaxPageLoad(&meas, &recs);
        EXPECT_FALSE(v.has_station);
        EXPECT_TRUE(v.dist_ab.isEmpty());
    }

    // A project or file name typed longer than its field (255 bytes and the NUL) is refused by its
    // label and the text; the save keeps the block's names, never a name cut short.
    const struct {
        const char *label;
        QString DaxPageValues::*text;
    } rows[] = {{"工区", &DaxPageValues::proj_name}, {"文件名", &DaxPageValues::file_name}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.label);
        OneStation one(0);
        QVector<SipPrmCh> recs;
        DaxPageSave(&one.meas, PointValues(DAX_CH_SINGLE), &recs);
        DaxPageValues v = PointValues(DAX_CH_SINGLE);
        ASSERT_EQ(DaxPageCheckValues(v, &one.meas), QString());
        v.*r.text = QString(100, QChar(0x4E2D)); // three bytes each: 300
        for (CGeoMeasSip *meas : {&one.meas, static_cast<CGeoMeasSip *>(nullptr)}) {
            const QString refused = DaxPageCheckValues(v, meas);
            EXPECT_TRUE(refused.contains(QString::fromUtf8(r.label)) && refused.contains(v.*r.text))
                << "refusal: \"" << refused.toStdString() << "\"";
        }
        DaxPageSave(&one.meas, v, &recs);
        EXPECT_STREQ(one.meas.GetParamMeasSip()->project_name, "QS");
        EXPECT_STREQ(one.meas.GetParamMeasSip()->file_name, "QS101F16P40S1");
    }
}

} // namespace
