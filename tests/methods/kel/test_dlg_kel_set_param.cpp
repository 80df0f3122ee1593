// The KEL parameter page: what it shows of a station's KEL parameter block and what it stores back,
// the sampling schedule with its volume per hour, the GPS-synchronised times, and, against simulated
// stations found by discovery, the power-on settings and parameters it sends, its warnings, the TBL
// import and export and the automatic-gain watch, and every typed field tried with text that is no
// number or time (ui/field_sweep.h); the numbers filled from a station kept to every digit through
// the page, a TBL and "Set parameters". Time texts follow TZ=Asia/Shanghai (set by the build).
#include "methods/kel/dlg_kel_set_param.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "core/acq/geo_acq_kel.h"
#include "core/live_acq_station.h"
#include "core/station/board.h"
#include "core/station/cmd_tx_dev.h"
#include "core/text_forms.h"
#include "foundation/byte_order.h"
#include "methods/kel/kel_station.h"
#include "processing/kel_schedule.h"
#include "views/plot_fixture.h"
#include "widget_shot.h"
#include "processing/tbl_file.h"
#include "ui/number_digits.h"
#include "ui/page_swaps.h"
#include "ui/silent_waits.h"
#include "ui/ui_util.h"
#include "views/modal_answers.h"
#include "views/plot_fixture.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using view_test::Dialogs;

constexpr uint32_t kBoards1k = 1u << BOARD_TYPE_AD1282;
constexpr uint32_t kBoards10k = 1u << BOARD_TYPE_AK5576;
constexpr uint32_t kKelMethods = (1u << GEO_AMT) | (1u << GEO_MT);
constexpr uint16_t kRefused = 2;

template <class W>
W *child(QWidget &dlg, const char *name)
{
    W *w = dlg.findChild<W *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

QString text_of(QWidget &dlg, const char *name)
{
    return child<QLineEdit>(dlg, name)->text();
}

QStringList items_of(QComboBox *cmb)
{
    QStringList out;
    for (int i = 0; i < cmb->count(); ++i)
        out << cmb->itemText(i);
    return out;
}

void set_status(CDev &dev, uint32_t board_type, uint8_t job_state = 0)
{
    dev.m_info->UpdateStatus([&](DevStatus &s) {
        byte_order::put_le32(s.bytes + 12, board_type);
        s.SetJobState(job_state);
    });
}

void set_config(CDev &dev, uint8_t power_on_acq, uint8_t auto_gain)
{
    DevCfgInfo cfg = dev.m_info->GetCfgInfo();
    cfg.SetGpsAntenna(1);
    cfg.SetDefaultMethod(GEO_MT);
    cfg.SetPowerOnAcq(power_on_acq);
    cfg.bytes[25] = auto_gain;
    dev.m_info->SetCfgInfo(cfg);
}

// A page of one mode bound to a station whose KEL objects sit on the boards of board_mask and whose
// status block names status_board. The station is offline unless given.
struct Page {
    Page(bool amt, uint32_t board_mask, uint32_t status_board, CDevPtr station = nullptr)
        : dev(station ? station : std::make_shared<CDev>(nullptr, "kelpage")), dlg(amt)
    {
        dev->BuildBoardsAndAcqs(board_mask, kKelMethods);
        set_status(*dev, status_board);
        acq = dev->GetGeoAcqKel(amt);
        EXPECT_NE(acq, nullptr);
        EXPECT_NE(acq->GetBoard(), nullptr);
    }
    void show() { dlg.SetDev(dev); }
    QLineEdit *edit(const char *name) { return child<QLineEdit>(dlg, name); }
    QComboBox *combo(const char *name) { return child<QComboBox>(dlg, name); }

    CDevPtr dev;
    std::shared_ptr<CGeoAcqKel> acq;
    DlgKelSetParam dlg;
};

TEST(DlgKelSetParam, FormBeforeAStationIsBound)
{
    for (bool amt : {true, false}) {
        SCOPED_TRACE(amt ? "AMT" : "MT");
        DlgKelSetParam dlg(amt);
        EXPECT_EQ(dlg.size(), QSize(809, 703));
        EXPECT_EQ(items_of(child<QComboBox>(dlg, "cmbInputMode")),
                  QStringList({QString::fromUtf8("2电道+3磁道"), QString::fromUtf8("6电道")}));
        EXPECT_EQ(items_of(child<QComboBox>(dlg, "cmbNotchFilter")),
                  QStringList({"50Hz", "60Hz", QString::fromUtf8("无")}));
        const QStringList coils = items_of(child<QComboBox>(dlg, "cmbCoilType"));
        ASSERT_EQ(coils.size(), amt ? 4 : 3);
        EXPECT_EQ(coils[0], amt ? QStringLiteral("AHFA(VX-AH10)") : QStringLiteral("MLFA(VX-ML20)"));
        EXPECT_EQ(text_of(dlg, "edtCoilHx"), coils[0].left(4)) << "the first coil type is selected";
        EXPECT_EQ(items_of(child<QComboBox>(dlg, "cmbFrequency")),
                  amt ? QStringList({QString::fromUtf8("高(10,10,30)"), QString::fromUtf8("中(5,5,30)"),
                                     QString::fromUtf8("低(1,1,30)"), QString::fromUtf8("自定义")})
                      : QStringList({QString::fromUtf8("高(2,8,60)"), QString::fromUtf8("中(2,8,120)"),
                                     QString::fromUtf8("低(2,8,180)"), QString::fromUtf8("自定义")}));
        EXPECT_EQ(child<QComboBox>(dlg, "cmbEGain")->count(), 0);
        EXPECT_EQ(text_of(dlg, "edtStartTime"), QStringLiteral("1971/01/01 01:01:01"));
        EXPECT_FALSE(dlg.IsWatchingAutoGain());
        // Unbound: nothing stored, the set button off, a sync button does nothing.
        dlg.ExchangeParam(true);
        dlg.UpdateEnables();
        EXPECT_FALSE(child<QPushButton>(dlg, "btnSetParam")->isEnabled());
        EXPECT_EQ(child<QCheckBox>(dlg, "cbAutoMt")->isHidden(), !amt);
        child<QPushButton>(dlg, "btnSyncTimeStart")->click();
        EXPECT_EQ(text_of(dlg, "edtStartTime"), QStringLiteral("1971/01/01 01:01:01"));
        EXPECT_FALSE(dlg.IsSameFileName());
    }

    // An AMT object on a station with the 1 kHz board only has no board: nothing shown or stored.
    auto dev = std::make_shared<CDev>(nullptr, "kel-noboard");
    dev->BuildBoardsAndAcqs(kBoards1k, kKelMethods);
    const auto amt = dev->GetGeoAcqKel(true);
    ASSERT_NE(amt, nullptr);
    EXPECT_EQ(amt->GetBoard(), nullptr);
    DlgKelSetParam dlg(true);
    dlg.SetDev(dev);
    EXPECT_TRUE(text_of(dlg, "edtProjName").isEmpty());
    EXPECT_EQ(child<QLabel>(dlg, "lbDataSizeEachHour")->text(), QStringLiteral("1.5MB"));
    child<QLineEdit>(dlg, "edtProjName")->setText(QStringLiteral("X"));
    dlg.ExchangeParam(true);
    EXPECT_STREQ(amt->GetSurveyBlock().SRVY, "PJ");
}

TEST(DlgKelSetParam, AutomaticGainRowsShowTheStagesOfTheBoard)
{
    struct Row {
        bool amt;
        uint32_t boards;
        uint32_t status_board;
        QStringList gain_items;
        std::vector<const char *> rows;  // Hx, Hy, Hz, Ex, Ey
    } rows[] = {
        {true, kBoards10k, BOARD_TYPE_AK5576, {"1", "3", "9"}, {"3*1", "9*1", "1*1", "5*1", "1*1"}},
        {false, kBoards1k, BOARD_TYPE_AD1282, {"1", "4", "16"}, {"3", "9", "1", "5", "1"}},
    };
    const char *gains[] = {"cmbHGainAuth_1", "cmbHGainAuth_2", "cmbHGainAuth_3", "cmbEGainAuth_1", "cmbEGainAuth_2"};
    const char *atts[] = {"cmbHAttAuth_1", "cmbHAttAuth_2", "cmbHAttAuth_3", "cmbEAttAuth_1", "cmbEAttAuth_2"};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.amt ? "AMT" : "MT");
        Page p(r.amt, r.boards, r.status_board);
        KelGainBlock g = p.acq->GetGainBlock();
        const uint8_t first[KEL_CH_NUM] = {3, 9, 1, 5, 1, 7};
        const uint8_t att[KEL_CH_NUM] = {10, 0, 1, 1, 20, 30};
        memcpy(g.gain1, first, sizeof(first));
        memset(g.gain2, 1, sizeof(g.gain2));
        memcpy(g.att, att, sizeof(att));
        p.acq->SetGainBlock(g);
        p.acq->SetAuth(true);
        p.show();
        EXPECT_EQ(items_of(p.combo("cmbEGain")), r.gain_items);
        EXPECT_EQ(items_of(p.combo("cmbHGain")), r.gain_items);
        EXPECT_EQ(p.combo("cmbGainAuth")->currentIndex(), 1);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(text_of(p.dlg, gains[i]), QString::fromLatin1(r.rows[size_t(i)])) << gains[i];
        const char *att_texts[] = {"衰减1/10", "不衰减", "不衰减", "不衰减", "衰减1/20"};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(text_of(p.dlg, atts[i]), QString::fromUtf8(att_texts[i])) << atts[i];
        EXPECT_TRUE(p.combo("cmbEGain")->isHidden());
        EXPECT_FALSE(p.edit("cmbHGainAuth_1")->isHidden());
        EXPECT_FALSE(p.combo("cmbNotchFilter")->isEnabled());

        // Storing sends the instrument's choice back as 1 on every channel, and manual gain hides the rows.
        p.dlg.ExchangeParam(true);
        const KelGainBlock stored = p.acq->GetGainBlock();
        for (int ch = 0; ch < KEL_CH_NUM; ++ch) {
            EXPECT_EQ(stored.gain1[ch], 1);
            EXPECT_EQ(stored.gain2[ch], 1);
            EXPECT_EQ(stored.att[ch], 1);
        }
        p.combo("cmbGainAuth")->setCurrentIndex(0);
        EXPECT_FALSE(p.combo("cmbEGain")->isHidden());
        EXPECT_TRUE(p.edit("cmbHGainAuth_1")->isHidden());
        EXPECT_TRUE(p.combo("cmbNotchFilter")->isEnabled());
    }
}

TEST(DlgKelSetParam, ShowAndStoreTheBlocks)
{
    // Six electric channels: coil widgets off, manual gain forced, stored as TCHN 6 and AUTH 0.
    {
        Page p(true, kBoards10k, BOARD_TYPE_AK5576);
        KelFilterBlock f = p.acq->GetFilterBlock();
        f.TCHN = 6;
        p.acq->SetFilterBlock(f);
        p.acq->SetAuth(true);
        p.show();
        EXPECT_EQ(p.combo("cmbInputMode")->currentIndex(), 1);
        for (const char *name : {"cmbCoilType", "edtCoilHx", "edtCoilHy", "edtCoilHz", "cmbHGain", "cmbHAtt", "edtEyLen"})
            EXPECT_FALSE(child<QWidget>(p.dlg, name)->isEnabled()) << name;
        EXPECT_EQ(p.combo("cmbGainAuth")->currentIndex(), 0);
        EXPECT_FALSE(p.combo("cmbGainAuth")->isEnabled());
        p.dlg.ExchangeParam(true);
        EXPECT_EQ(p.acq->GetFilterBlock().TCHN, 6);
        EXPECT_FALSE(p.acq->GetAuth());
    }
    // The mode's sampling flag and the automatic MT recording.
    struct AumtRow {
        bool amt;
        bool checked;
        const char *time;
        uint8_t mtsr;
        bool aumt;
        float stored_time;
    } aumt_rows[] = {
        // Off, or on the MT page, which does not show it: the duration held goes back as it is.
        {false, true, "45", 1, false, 12.0f},
        {true, false, "45", 0, false, 12.0f},
        {true, true, "45.5", 0, true, 45.5f},
        // A duration that is no number or not above 0 is never stored: the object keeps its own.
        {true, true, "abc", 0, true, 12.0f},
        {true, true, "-5", 0, true, 12.0f},
        {true, true, "nan", 0, true, 12.0f},
    };
    for (const AumtRow &r : aumt_rows) {
        SCOPED_TRACE(std::string(r.amt ? "AMT " : "MT ") + r.time);
        Page p(r.amt, kBoards1k | kBoards10k, BOARD_TYPE_AD1282);
        p.acq->SetAumt(true, 12.0f);
        p.show();
        if (r.amt) {
            EXPECT_EQ(p.edit("edtAcqTime")->text(), QStringLiteral("12"));
            EXPECT_TRUE(child<QCheckBox>(p.dlg, "cbAutoMt")->isChecked());
        }
        child<QCheckBox>(p.dlg, "cbAutoMt")->setChecked(r.checked);
        p.edit("edtAcqTime")->setText(QString::fromLatin1(r.time));
        p.dlg.ExchangeParam(true);
        EXPECT_EQ(p.acq->GetTimeBlock().MTSR, r.mtsr);
        EXPECT_EQ(p.acq->GetAumt(), r.aumt);
        EXPECT_EQ(p.acq->GetAumtTime(), r.stored_time);
    }
    // The magnetic attenuation: offered only when the board's device ini reports one; one the block
    // holds is shown and stored as it is, offered or not.
    for (uint8_t ini : {uint8_t(1), uint8_t(10)}) {
        SCOPED_TRACE(int(ini));
        Page p(false, kBoards1k, BOARD_TYPE_AD1282);
        p.acq->GetBoard()->SetIniAtt(&ini);
        KelGainBlock g = p.acq->GetGainBlock();
        g.HATT = 10;
        p.acq->SetGainBlock(g);
        p.show();
        QComboBox *att = p.combo("cmbHAtt");
        EXPECT_EQ(att->count(), 2);
        EXPECT_EQ(att->currentIndex(), 1);
        EXPECT_EQ(att->itemText(1), QString::fromUtf8("衰减1/10"));
        p.dlg.ExchangeParam(true);
        EXPECT_EQ(p.acq->GetGainBlock().HATT, 10);
    }
}

TEST(DlgKelSetParam, TextsCoilsAndValuesOutsideThePageLists)
{
    Page p(true, kBoards10k, BOARD_TYPE_AK5576);
    KelSurveyBlock s = p.acq->GetSurveyBlock();
    s.coil_id = 99;
    strcpy(s.HXSN, "X1");
    strcpy(s.HYSN, "Y2");
    strcpy(s.HZSN, "Z3");
    s.EXLN = 80.0f;
    s.EYLN = 12.5f;
    p.acq->SetSurveyBlock(s);
    KelGainBlock g = p.acq->GetGainBlock();
    g.EGN = 9;
    g.HGN = 7;  // not among 1, 3, 9
    g.LFRQ = 1;
    p.acq->SetGainBlock(g);
    p.show();
    // A coil id that names no type shows as its number, and the stored probe numbers stay shown.
    EXPECT_EQ(p.combo("cmbCoilType")->currentText(), QStringLiteral("99"));
    EXPECT_EQ(p.edit("edtCoilHx")->text(), QStringLiteral("X1"));
    EXPECT_EQ(p.edit("edtCoilHz")->text(), QStringLiteral("Z3"));
    EXPECT_EQ(p.edit("edtExLen")->text(), QStringLiteral("80"));
    EXPECT_EQ(p.edit("edtEyLen")->text(), QStringLiteral("12.5"));
    EXPECT_EQ(p.combo("cmbEGain")->currentText(), QStringLiteral("9"));
    EXPECT_EQ(p.combo("cmbHGain")->currentText(), QStringLiteral("7")) << "a gain off the list shows as itself";
    EXPECT_EQ(p.combo("cmbNotchFilter")->currentIndex(), 1);
    g.LFRQ = 7;
    p.acq->SetGainBlock(g);
    p.dlg.ExchangeParam(false);
    EXPECT_EQ(p.combo("cmbNotchFilter")->currentText(), QStringLiteral("7")) << "a notch code no name stands for";

    // Another coil type puts its code into the three probe numbers.
    p.combo("cmbCoilType")->setCurrentIndex(2);
    EXPECT_EQ(p.edit("edtCoilHx")->text(), QStringLiteral("AHFB"));
    EXPECT_EQ(p.edit("edtCoilHy")->text(), QStringLiteral("AHFB"));
    EXPECT_EQ(p.edit("edtCoilHz")->text(), QStringLiteral("AHFB"));

    // Three Chinese characters are 9 bytes, one past the field: refused by name below, never cut.
    const KelSurveyBlock sv_held = p.acq->GetSurveyBlock();
    p.edit("edtProjName")->setText(QString::fromUtf8("项目名"));
    p.edit("edtFileName")->setText(QStringLiteral("ABCDEFGHIJ"));
    // The band edits take only what their byte holds: the third digit of 300 is refused.
    p.combo("cmbFrequency")->setCurrentIndex(KEL_FREQ_PRESET_CUSTOM);
    p.edit("edtHightFreq")->clear();
    QTest::keyClicks(p.edit("edtHightFreq"), QStringLiteral("300"));
    EXPECT_EQ(p.edit("edtHightFreq")->text(), QStringLiteral("30"));
    p.edit("edtMidFreq")->setText(QStringLiteral("x"));
    p.edit("edtInterval")->setText(QStringLiteral("70000"));
    p.edit("edtExLen")->setText(QStringLiteral("abc"));
    p.edit("edtStartTime")->setText(QStringLiteral("2026/12/15 20:00:00"));
    const float ex_held = p.acq->GetSurveyBlock().EXLN;
    const KelTimeBlock tm_held = p.acq->GetTimeBlock();
    p.dlg.ExchangeParam(true);
    const KelSurveyBlock sv = p.acq->GetSurveyBlock();
    EXPECT_EQ(memcmp(sv.SRVY, sv_held.SRVY, sizeof sv.SRVY), 0) << sv.SRVY;
    EXPECT_EQ(memcmp(sv.FILE, sv_held.FILE, sizeof sv.FILE), 0) << sv.FILE;
    EXPECT_EQ(sv.coil_id, 2);
    EXPECT_STREQ(sv.HXSN, "AHFB");
    // Text that is no number, or a number past its field, is never stored: the start refuses it by
    // name, and the block keeps its own value meanwhile.
    EXPECT_EQ(sv.EXLN, ex_held);
    const KelTimeBlock tm = p.acq->GetTimeBlock();
    EXPECT_EQ(tm.smp_high, 30);
    EXPECT_EQ(tm.smp_mid, tm_held.smp_mid);
    EXPECT_EQ(tm.HSMP, tm_held.HSMP) << "neither held at the field's end nor wrapped";
    EXPECT_EQ(p.dlg.CheckFields().toStdString(), "Ex长度(m)：“abc”不是有效的数字！");
    p.edit("edtExLen")->setText(QStringLiteral("80"));
    p.edit("edtMidFreq")->setText(QStringLiteral("8"));
    p.edit("edtInterval")->setText(QStringLiteral("60"));
    EXPECT_EQ(p.dlg.CheckFields().toStdString(), "项目名：“项目名”超过8个字节！");
    p.edit("edtProjName")->setText(QString::fromUtf8("项目"));
    EXPECT_EQ(p.dlg.CheckFields().toStdString(), "文件名：“ABCDEFGHIJ”超过8个字节！");
    EXPECT_EQ(tm.STIM, TextToTime(QStringLiteral("2026/12/15 12:00:00")));
    EXPECT_EQ(p.acq->GetGainBlock().HGN, 7);
    EXPECT_EQ(p.acq->GetGainBlock().LFRQ, 7);
    // Compared with the name the station last recorded under, never with the block the page has
    // just been stored into: unknown, nothing is the same.
    EXPECT_FALSE(p.dlg.IsSameFileName());
    p.acq->SetLastFileName("ABCDEFGH");
    EXPECT_FALSE(p.dlg.IsSameFileName()) << "ABCDEFGHIJ is refused, not taken for its first 8 bytes";
    p.edit("edtFileName")->setText(QStringLiteral("ABCDEFGH"));
    EXPECT_TRUE(p.dlg.IsSameFileName());
    p.edit("edtFileName")->setText(QStringLiteral("ABCDEFGX"));
    EXPECT_FALSE(p.dlg.IsSameFileName());
}

TEST(DlgKelSetParam, PresetsAndVolumePerHour)
{
    struct Row {
        bool amt;
        uint8_t high, mid;
        uint16_t interval;
        int preset;
        const char *volume;
    } rows[] = {
        {false, 2, 8, 180, 2, "1.6MB"},   // 1,710,000 B
        {false, 2, 8, 60, 0, "3.3MB"},    // 3,510,000 B
        {true, 10, 10, 30, 0, "48.9MB"},  // 51,300,000 B
        {true, 1, 1, 30, 2, "11.8MB"},    // 12,420,000 B
        {true, 1, 2, 30, 3, "13.9MB"},    // 14,580,000 B
        {true, 1, 2, 0, 3, "0B"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.amt ? "AMT " : "MT ") + std::to_string(r.interval));
        Page p(r.amt, kBoards1k | kBoards10k, BOARD_TYPE_AD1282);
        const std::vector<uint32_t> rates = p.acq->GetSampleRates();
        EXPECT_EQ(rates, r.amt ? std::vector<uint32_t>({150, 2400, 24000}) : std::vector<uint32_t>({15, 150, 2400}));
        KelTimeBlock t = p.acq->GetTimeBlock();
        t.smp_high = r.high;
        t.smp_mid = r.mid;
        t.HSMP = r.interval;
        p.acq->SetTimeBlock(t);
        p.show();
        EXPECT_EQ(p.combo("cmbFrequency")->currentIndex(), r.preset);
        EXPECT_EQ(child<QLabel>(p.dlg, "lbDataSizeEachHour")->text(), QString::fromLatin1(r.volume));
        EXPECT_EQ(p.edit("edtHightFreq")->isEnabled(), r.preset == KEL_FREQ_PRESET_CUSTOM);
        EXPECT_EQ(p.edit("edtInterval")->text(), QString::number(r.interval));
    }

    // A preset chosen sets the three values and locks them; typing in the custom edits changes
    // neither the held values nor the volume until they are stored and shown again.
    Page p(true, kBoards10k, BOARD_TYPE_AK5576);
    p.show();
    p.combo("cmbFrequency")->setCurrentIndex(1);
    EXPECT_EQ(p.edit("edtHightFreq")->text(), QStringLiteral("5"));
    EXPECT_EQ(p.edit("edtMidFreq")->text(), QStringLiteral("5"));
    EXPECT_EQ(p.edit("edtInterval")->text(), QStringLiteral("30"));
    EXPECT_FALSE(p.edit("edtMidFreq")->isEnabled());
    EXPECT_EQ(child<QLabel>(p.dlg, "lbDataSizeEachHour")->text(), QStringLiteral("28.3MB"));  // 29,700,000 B
    p.combo("cmbFrequency")->setCurrentIndex(KEL_FREQ_PRESET_CUSTOM);
    EXPECT_TRUE(p.edit("edtMidFreq")->isEnabled());
    EXPECT_EQ(p.edit("edtMidFreq")->text(), QStringLiteral("5"));
    p.edit("edtMidFreq")->setText(QStringLiteral("10"));
    p.edit("edtHightFreq")->setText(QStringLiteral("10"));
    EXPECT_EQ(child<QLabel>(p.dlg, "lbDataSizeEachHour")->text(), QStringLiteral("28.3MB"));
    p.dlg.ExchangeParam(true);
    p.dlg.ExchangeParam(false);
    EXPECT_EQ(p.combo("cmbFrequency")->currentIndex(), 0);
    EXPECT_EQ(child<QLabel>(p.dlg, "lbDataSizeEachHour")->text(), QStringLiteral("48.9MB"));
}

TEST(DlgKelSetParam, GpsSyncAndTheStopTimeWarning)
{
    Page p(false, kBoards1k, BOARD_TYPE_AD1282);
    p.show();
    struct Row {
        const char *gps_local;  // the station's GPS time as the page shows it (8 h ahead)
        const char *shown;
    } rows[] = {{"2026/12/15 12:34:56", "2026/12/15 12:35:00"}, {"2026/12/15 12:34:00", "2026/12/15 12:35:00"}};
    for (const Row &r : rows) {
        DevGpsInfo gps = p.dev->m_info->GetGpsInfo();
        byte_order::put_le32(gps.bytes + 21, uint32_t(TextToTime(QString::fromLatin1(r.gps_local)) - TIME_8H_SECS));
        p.dev->m_info->SetGpsInfo(gps);
        child<QPushButton>(p.dlg, "btnSyncTimeStart")->click();
        child<QPushButton>(p.dlg, "btnSyncTimeStop")->click();
        EXPECT_EQ(p.edit("edtStartTime")->text(), QString::fromLatin1(r.shown));
        EXPECT_EQ(p.edit("edtStopTime")->text(), QString::fromLatin1(r.shown));
    }

    struct Warn {
        const char *stop;
        bool warned;
    } warns[] = {{"2026/12/15 12:35:04", true}, {"2026/12/15 12:35:05", false}, {"2026/12/15 12:34:00", true}};
    for (const Warn &w : warns) {
        p.edit("edtStopTime")->setText(QString::fromLatin1(w.stop));
        p.dlg.UpdateEnables();
        EXPECT_EQ(p.edit("edtStopTime")->styleSheet(), w.warned ? QString::fromLatin1(UI_WARN_STYLE) : QString())
            << w.stop;
    }
}

// A station found by discovery with both KEL modes on both boards, answering config dev (54),
// set parameters (62, remembered) and get parameters (63, the last set's).
struct KelStation {
    explicit KelStation(const char *base) : st(base, core_test::live_ports()), acq_sim(st.inst)
    {
        acq_sim.set_param_codes(CMD_CODE_KEL_SET_PARAM, CMD_CODE_KEL_GET_PARAM);
    }
    ~KelStation()
    {
        st.inst.set_hook(nullptr);
        if (dev)
            for (bool amt : {true, false})
                if (auto acq = dev->GetGeoAcqKel(amt))
                    acq->ClearDevCmds();
    }
    bool found()
    {
        if (!st.wait_found())
            return false;
        dev = std::make_shared<CDev>(nullptr, st.name);
        return dev->IsOnline();
    }
    std::vector<sim::Request> requests() const { return st.inst.snapshot().requests; }
    std::vector<int> codes() const
    {
        std::vector<int> out;
        for (const sim::Request &r : requests())
            out.push_back(r.frame.code);
        return out;
    }
    // The next request of that code is answered with the result code.
    void refuse(uint8_t code, uint16_t result)
    {
        st.inst.set_hook([code, result](const sim::Request &req, sim::Reply &reply) {
            if (req.frame.code != code)
                return false;
            reply.set_result(result);
            return true;
        });
    }

    core_test::DiscoveredStation st;
    sim::AcqStation acq_sim;
    CDevPtr dev;
};

class DlgKelSetParamLive : public testing::Test {
protected:
    std::vector<QString> boxes() const
    {
        std::vector<QString> out;
        for (const Dialogs::Seen &s : dialogs.seen)
            out.push_back(s.title + "|" + s.text);
        return out;
    }
    Dialogs dialogs;
};

TEST_F(DlgKelSetParamLive, PowerOnSettingsGoFirstAndOnlyWhenTheyDiffer)
{
    KelStation s("kelset");
    ASSERT_TRUE(s.found());
    Page p(true, kBoards10k, BOARD_TYPE_AK5576, s.dev);
    set_config(*s.dev, 0, 0);
    p.show();
    EXPECT_TRUE(child<QPushButton>(p.dlg, "btnSetParam")->isEnabled());
    p.combo("cmbStartAuth")->setCurrentIndex(1);
    p.combo("cmbGainAuth")->setCurrentIndex(1);
    p.edit("edtProjName")->setText(QStringLiteral("SENT"));
    child<QPushButton>(p.dlg, "btnSetParam")->click();
    ASSERT_EQ(s.codes(), std::vector<int>({CMD_CODE_CONFIG_DEV, CMD_CODE_KEL_SET_PARAM}));
    const std::vector<sim::Request> sent = s.requests();
    const sim::Frame &cfg = sent[0].frame;
    EXPECT_EQ(core_test::sorted_tags(cfg), std::vector<int>({0, 1, 2, 7}));
    EXPECT_EQ(cfg.find(CFG_DEV_REQ_GPS_ANTENNA)->as_u8(), 1);
    EXPECT_EQ(cfg.find(CFG_DEV_REQ_DEF_METHOD)->as_s32(), GEO_MT);
    EXPECT_EQ(cfg.find(CFG_DEV_REQ_POWER_ON_ACQ)->as_u8(), 1);
    EXPECT_EQ(cfg.find(CFG_DEV_REQ_AUTO_GAIN)->as_u8(), 1);
    const sim::Tlv *srvy = sent[1].frame.find(KEL_TAG_SRVY);
    ASSERT_NE(srvy, nullptr);
    EXPECT_EQ(srvy->as_str(), "SENT");
    EXPECT_TRUE(p.acq->GetAuth());
    EXPECT_TRUE(dialogs.seen.empty());

    // Settings that match the station's: only the parameters. Six electric channels force manual
    // gain, so the station's automatic gain is switched off on the way.
    struct Row {
        uint8_t power_on, auto_gain;
        int start_auth, gain_auth, input_mode;
        std::vector<int> codes;
    } rows[] = {
        {1, 1, 1, 1, 0, {CMD_CODE_KEL_SET_PARAM}},
        {0, 0, 0, 0, 0, {CMD_CODE_KEL_SET_PARAM}},
        {1, 1, 1, 1, 1, {CMD_CODE_CONFIG_DEV, CMD_CODE_KEL_SET_PARAM}},
    };
    for (const Row &r : rows) {
        s.st.inst.clear_record();
        set_config(*s.dev, r.power_on, r.auto_gain);
        p.show();
        p.combo("cmbStartAuth")->setCurrentIndex(r.start_auth);
        p.combo("cmbGainAuth")->setCurrentIndex(r.gain_auth);
        p.combo("cmbInputMode")->setCurrentIndex(r.input_mode);
        p.dlg.UpdateEnables();
        child<QPushButton>(p.dlg, "btnSetParam")->click();
        EXPECT_EQ(s.codes(), r.codes);
        if (r.codes.size() == 2) {
            EXPECT_EQ(s.requests()[0].frame.find(CFG_DEV_REQ_AUTO_GAIN)->as_u8(), 0);
        }
    }
}

// A station configured with automatic gain at power-on but no acquisition at power-on (its own
// configuration, which the page shows as "no" and a manual gain), and parameters whose gain is
// manual. The operator changes nothing and presses "Set parameters": only the parameters go out;
// the station's power-on settings are what it holds and stay so. (Seen: a configuration goes out
// first, carrying automatic gain off, which nobody chose.)
TEST_F(DlgKelSetParamLive, AnUntouchedSetLeavesTheStationsPowerOnGainAlone)
{
    for (const bool amt : {false, true}) {
        SCOPED_TRACE(amt ? "AMT" : "MT");
        sim::KelParams kp;
        kp.mtsr = amt ? 0 : 1;
        kp.auth = false;
        kp.egn = kp.hgn = kp.hatt = 1;
        kp.coil_id = int8_t(KelDefaultCoilId(amt));
        KelStation s(amt ? "kelpwr-a" : "kelpwr-m");
        s.acq_sim.set_kel(kp);
        ASSERT_TRUE(s.found());
        Page p(amt, kBoards10k, BOARD_TYPE_AK5576, s.dev);
        set_config(*s.dev, 0, 1);
        ASSERT_EQ(p.acq->SendCmdGetParam(true), 0);
        p.show();
        EXPECT_EQ(p.combo("cmbStartAuth")->currentIndex(), 0);
        EXPECT_EQ(p.combo("cmbGainAuth")->currentIndex(), 0);
        s.st.inst.clear_record();
        child<QPushButton>(p.dlg, "btnSetParam")->click();
        EXPECT_TRUE(dialogs.seen.empty());
        EXPECT_EQ(s.codes(), std::vector<int>({CMD_CODE_KEL_SET_PARAM}));
        for (const sim::Request &q : s.requests())
            if (q.frame.code == CMD_CODE_CONFIG_DEV && q.frame.find(CFG_DEV_REQ_AUTO_GAIN))
                ADD_FAILURE() << "sent automatic gain at power-on " << int(q.frame.find(CFG_DEV_REQ_AUTO_GAIN)->as_u8());
    }
}

// A station whose configuration block the centre has not received yet (the page shows "no" for the
// power-on acquisition, as it would for a block of zeros). The operator chooses acquisition at
// power-on and presses "Set parameters": the configuration request carries the GPS antenna and the
// default method too, which nobody chose here and the centre does not know; it must not go out with
// zeros for them, as the configuration dialog sends none to such a station. (Seen: CONFIG_DEV goes
// out with GPS antenna 0 and default method 0.)
TEST_F(DlgKelSetParamLive, PowerOnSettingsOfAStationWhoseConfigurationWasNeverReadSendNoZeros)
{
    KelStation s("kelnocfg");
    ASSERT_TRUE(s.found());
    ASSERT_FALSE(s.dev->m_info->m_cfg_valid.load());
    Page p(false, kBoards10k, BOARD_TYPE_AK5576, s.dev);
    p.show();
    p.combo("cmbStartAuth")->setCurrentIndex(1);
    s.st.inst.clear_record();
    dialogs.answers = {Dialogs::Return(QMessageBox::Ok)};
    child<QPushButton>(p.dlg, "btnSetParam")->click();
    for (const sim::Request &q : s.requests()) {
        if (q.frame.code != CMD_CODE_CONFIG_DEV)
            continue;
        const sim::Tlv *gps = q.frame.find(CFG_DEV_REQ_GPS_ANTENNA);
        const sim::Tlv *method = q.frame.find(CFG_DEV_REQ_DEF_METHOD);
        ADD_FAILURE() << "configuration sent with GPS antenna " << (gps ? int(gps->as_u8()) : -1)
                      << " and default method " << (method ? method->as_s32() : -1);
    }
}

TEST_F(DlgKelSetParamLive, OfflineBusyAndRefusedStationsAreWarnedByName)
{
    KelStation s("kelwarn");
    ASSERT_TRUE(s.found());
    Page p(false, kBoards1k, BOARD_TYPE_AD1282, s.dev);
    set_config(*s.dev, 0, 0);
    const QString name = QString::fromStdString(s.st.name);

    // Busy.
    set_status(*s.dev, BOARD_TYPE_AD1282, 2);
    p.show();
    dialogs.answers = {Dialogs::Return(QMessageBox::Ok)};
    p.dlg.UpdateEnables();
    EXPECT_FALSE(child<QPushButton>(p.dlg, "btnSetParam")->isEnabled());
    QMetaObject::invokeMethod(&p.dlg, "on_btnSetParam_clicked");
    EXPECT_EQ(boxes(), std::vector<QString>({QString::fromUtf8("设置提示|无法设置仪器%1，请先停止任务！").arg(name)}));
    EXPECT_TRUE(s.codes().empty());
    set_status(*s.dev, BOARD_TYPE_AD1282, 0);
    p.dlg.UpdateEnables();
    EXPECT_TRUE(child<QPushButton>(p.dlg, "btnSetParam")->isEnabled());

    // A refused configuration is warned, and the parameters still go out; a refused set too.
    p.combo("cmbStartAuth")->setCurrentIndex(1);
    s.refuse(CMD_CODE_CONFIG_DEV, kRefused);
    dialogs.seen.clear();
    dialogs.answers = {Dialogs::Return(QMessageBox::Ok)};
    child<QPushButton>(p.dlg, "btnSetParam")->click();
    EXPECT_EQ(s.codes(), std::vector<int>({CMD_CODE_CONFIG_DEV, CMD_CODE_KEL_SET_PARAM}));
    EXPECT_EQ(boxes(), std::vector<QString>({QString::fromUtf8("设置提示|仪器%1的开机设置失败：%2")
                                                 .arg(name, ErrCodeText(kRefused))}));
    s.st.inst.clear_record();
    p.combo("cmbStartAuth")->setCurrentIndex(0);
    s.refuse(CMD_CODE_KEL_SET_PARAM, kRefused);
    dialogs.seen.clear();
    dialogs.answers = {Dialogs::Return(QMessageBox::Ok)};
    child<QPushButton>(p.dlg, "btnSetParam")->click();
    EXPECT_EQ(s.codes(), std::vector<int>({CMD_CODE_KEL_SET_PARAM}));
    EXPECT_EQ(boxes(), std::vector<QString>({QString::fromUtf8("设置提示|仪器%1的参数设置失败：%2")
                                                 .arg(name, ErrCodeText(kRefused))}));

    // Offline: a station of that name that no discovery connects.
    auto gone = std::make_shared<CDev>(nullptr, "kel-never-online");
    Page off(false, kBoards1k, BOARD_TYPE_AD1282, gone);
    off.show();
    dialogs.seen.clear();
    dialogs.answers = {Dialogs::Return(QMessageBox::Ok)};
    QMetaObject::invokeMethod(&off.dlg, "on_btnSetParam_clicked");
    EXPECT_EQ(boxes(), std::vector<QString>({QString::fromUtf8("设置提示|无法设置,仪器kel-never-online已离线！")}));
}

// A station that takes every request in and never answers, with power-on settings to change: the
// configuration is the only wait (the operator's cancel standing in for its overtime), the
// parameters are not sent after it, and one box tells it.
TEST_F(DlgKelSetParamLive, SilentStationCostsOneWaitAndOneBox)
{
    KelStation s("kelmute");
    ASSERT_TRUE(s.found());
    Page p(false, kBoards1k, BOARD_TYPE_AD1282, s.dev);
    set_config(*s.dev, 0, 0);
    p.show();
    p.combo("cmbStartAuth")->setCurrentIndex(1);
    ui_test::SilentWaits silent(s.st.inst);
    dialogs.answers = {Dialogs::Return(QMessageBox::Ok)};
    child<QPushButton>(p.dlg, "btnSetParam")->click();
    EXPECT_EQ(silent.Cut(), 1) << "the silent station was waited on more than once";
    EXPECT_EQ(s.codes(), std::vector<int>({CMD_CODE_CONFIG_DEV}));
    EXPECT_EQ(boxes(), std::vector<QString>({QString::fromUtf8("设置提示|仪器%1的开机设置失败：%2")
                                                 .arg(QString::fromStdString(s.st.name), ErrCodeText(ERR_JOB_ABORTED))}));
}

TEST_F(DlgKelSetParamLive, TblExportThenImportAndRefusedFiles)
{
    test_util::TempDir dir("vexa_kel_tbl");
    KelStation s("keltbl");
    ASSERT_TRUE(s.found());
    Page p(true, kBoards10k, BOARD_TYPE_AK5576, s.dev);
    KelFilterBlock f = p.acq->GetFilterBlock();
    f.LPFR = 2;
    f.NREF = 1;
    f.DECL = 4.5f;
    f.EAZM = 30.0f;
    p.acq->SetFilterBlock(f);
    p.show();
    p.edit("edtProjName")->setText(QStringLiteral("TBLPJ"));
    p.combo("cmbCoilType")->setCurrentIndex(3);
    p.combo("cmbFrequency")->setCurrentIndex(1);
    child<QCheckBox>(p.dlg, "cbAutoMt")->setChecked(true);
    p.edit("edtAcqTime")->setText(QStringLiteral("40"));

    const std::string file = dir.path("page.TBL");
    dialogs.answers = {Dialogs::Choose(file), Dialogs::Return(QMessageBox::Ok)};
    child<QPushButton>(p.dlg, "btnOutputTbl")->click();
    ASSERT_EQ(dialogs.seen.size(), 2u);
    EXPECT_EQ(dialogs.seen[0].title, QString::fromUtf8("保存TBL文件"));
    EXPECT_EQ(dialogs.seen[0].accept_mode, int(QFileDialog::AcceptSave));
    EXPECT_EQ(dialogs.seen[0].filters, QStringList({QString::fromUtf8("TBL文件 (*.TBL)")}));
    EXPECT_EQ(dialogs.seen[1].title + "|" + dialogs.seen[1].text, QString::fromUtf8("TBL导出提示信息|导出成功！"));
    KelParam exported = {};
    exported.survey = p.acq->GetSurveyBlock();
    exported.gain = p.acq->GetGainBlock();
    exported.time = p.acq->GetTimeBlock();
    exported.filter = p.acq->GetFilterBlock();
    EXPECT_STREQ(exported.survey.SRVY, "TBLPJ");

    // Other values held, then the file read back: everything returns, the codes and the declination
    // the page does not show as well.
    KelSurveyBlock sv = p.acq->GetSurveyBlock();
    strcpy(sv.SRVY, "OTHER");
    p.acq->SetSurveyBlock(sv);
    p.acq->SetAumt(false, 30.0f);
    dialogs.seen.clear();
    dialogs.answers = {Dialogs::Choose(file)};
    child<QPushButton>(p.dlg, "btnImportTbl")->click();
    ASSERT_EQ(dialogs.seen.size(), 1u) << "no box after a good import";
    EXPECT_EQ(dialogs.seen[0].title, QString::fromUtf8("打开TBL文件"));
    const KelSurveyBlock isv = p.acq->GetSurveyBlock();
    EXPECT_STREQ(isv.SRVY, "TBLPJ");
    EXPECT_EQ(isv.coil_id, exported.survey.coil_id);
    EXPECT_STREQ(isv.HXSN, exported.survey.HXSN);
    const KelTimeBlock itm = p.acq->GetTimeBlock();
    EXPECT_EQ(itm.STIM, exported.time.STIM);
    EXPECT_EQ(itm.smp_high, 5);
    EXPECT_EQ(itm.HSMP, 30);
    const KelGainBlock ign = p.acq->GetGainBlock();
    EXPECT_EQ(memcmp(&exported.gain, &ign, sizeof(ign)), 0);
    const KelFilterBlock ifl = p.acq->GetFilterBlock();
    EXPECT_EQ(ifl.EAZM, 30.0f);
    EXPECT_EQ(ifl.TCHN, exported.filter.TCHN);
    EXPECT_EQ(ifl.LPFR, 2);
    EXPECT_EQ(ifl.NREF, 1);
    EXPECT_EQ(ifl.DECL, 4.5f);
    EXPECT_TRUE(p.acq->GetAumt());
    EXPECT_EQ(p.acq->GetAumtTime(), 40.0f);
    EXPECT_EQ(p.edit("edtProjName")->text(), QStringLiteral("TBLPJ")) << "the import is shown";
    EXPECT_TRUE(s.codes().empty()) << "the station gets the imported values only with 设置参数";

    // Refused files: the block stays as it is.
    const std::string over = dir.path("over.TBL");
    const std::string empty = dir.path("empty.TBL");
    std::ofstream(over, std::ios::binary) << std::string(25 * 301, '\0');
    std::ofstream(empty, std::ios::binary).flush();
    // A whole table of the other mode: its rate would go out under this page's mode.
    const std::string other_mode = dir.path("mt.TBL");
    KelParam mt = exported;
    mt.time.MTSR = 1;
    strcpy(mt.survey.SRVY, "MTPJ");
    ASSERT_TRUE(KelParamWriteTbl(other_mode.c_str(), mt));
    for (const std::string &bad : {over, empty, other_mode}) {
        SCOPED_TRACE(bad);
        dialogs.seen.clear();
        dialogs.answers = {Dialogs::Choose(bad), Dialogs::Return(QMessageBox::Ok)};
        child<QPushButton>(p.dlg, "btnImportTbl")->click();
        ASSERT_EQ(dialogs.seen.size(), 2u);
        EXPECT_EQ(dialogs.seen[1].title + "|" + dialogs.seen[1].text, QString::fromUtf8("TBL导入提示信息|导入失败！"));
        EXPECT_STREQ(p.acq->GetSurveyBlock().SRVY, "TBLPJ");
    }
    // An export that cannot be created.
    dialogs.seen.clear();
    dialogs.answers = {Dialogs::Choose(dir.path("no/such/folder/x.TBL")), Dialogs::Return(QMessageBox::Ok)};
    child<QPushButton>(p.dlg, "btnOutputTbl")->click();
    ASSERT_EQ(dialogs.seen.size(), 2u);
    EXPECT_EQ(dialogs.seen[1].title + "|" + dialogs.seen[1].text, QString::fromUtf8("TBL导出提示信息|导出失败！"));
    // A dialog closed without a choice does nothing.
    dialogs.seen.clear();
    dialogs.answers = {Dialogs::Return(QDialog::Rejected)};
    child<QPushButton>(p.dlg, "btnImportTbl")->click();
    EXPECT_EQ(dialogs.seen.size(), 1u);
}

// What the page shows, by widget name: every edit's text, every list's choice, every tick, and
// whether the stop is marked red (as the main dialog's refresh marks it).
std::map<std::string, std::string> shown(DlgKelSetParam &dlg)
{
    dlg.UpdateEnables();
    std::map<std::string, std::string> out;
    for (QLineEdit *e : dlg.findChildren<QLineEdit *>())
        if (!e->objectName().isEmpty())
            out[e->objectName().toStdString()] = e->text().toStdString();
    for (QComboBox *c : dlg.findChildren<QComboBox *>())
        out[c->objectName().toStdString()] = c->currentText().toStdString();
    for (QCheckBox *b : dlg.findChildren<QCheckBox *>())
        out[b->objectName().toStdString()] = b->isChecked() ? "ticked" : "clear";
    out["stop red"] = child<QLineEdit>(dlg, "edtStopTime")->styleSheet() == QLatin1String(UI_WARN_STYLE) ? "red" : "plain";
    return out;
}

// The page shows what was expected, told widget by widget.
void expect_shown(DlgKelSetParam &dlg, const std::map<std::string, std::string> &expect)
{
    const std::map<std::string, std::string> now = shown(dlg);
    ASSERT_EQ(now.size(), expect.size());
    for (const auto &e : expect)
        EXPECT_EQ(now.at(e.first), e.second) << e.first;
}

// Every number of the page that the centre fills from a station or a TBL (the dipole lengths and, on
// the AMT page, the duration), drawn with seven significant digits and a fraction: the page shows
// texts that read back as the very values when it is filled from the station, shown again, after a
// TBL export and import and after other fields are edited; "Set parameters" sends them whole and the
// TBL exported after it holds them whole.
TEST_F(DlgKelSetParamLive, EveryNumberTheCentreFillsKeepsItsDigitsToTheWireAndTheFile)
{
    test_util::TempDir dir("vexa_kel_digits");
    const unsigned seed = digits_test::Seed(20261218u);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VEXA_DIGITS_SEED)");
    std::mt19937 rng(seed);
    for (const bool amt : {false, true}) {
        SCOPED_TRACE(amt ? "AMT" : "MT");
        sim::KelParams kp;
        kp.mtsr = amt ? 0 : 1;
        kp.aumt = amt;
        // Choices the page's lists offer: the page's own import refuses a table of others.
        kp.egn = kp.hgn = kp.hatt = 1;
        kp.coil_id = int8_t(KelDefaultCoilId(amt));
        kp.exln = digits_test::SevenDigits(rng, 3);
        kp.eyln = digits_test::SevenDigits(rng, 3);
        kp.time = digits_test::SevenDigits(rng, 2);
        KelStation s(amt ? "keldig-a" : "keldig-m");
        s.acq_sim.set_kel(kp);
        ASSERT_TRUE(s.found());
        Page p(amt, kBoards10k, BOARD_TYPE_AK5576, s.dev);
        // Entering the mode reads the station's parameters.
        ASSERT_EQ(p.acq->SendCmdGetParam(true), 0);
        struct Field {
            const char *edit;
            float want;
            uint8_t tag;
            float KelParam::*tbl;
        };
        std::vector<Field> fields = {{"edtExLen", kp.exln, KEL_TAG_EXLN, nullptr}, {"edtEyLen", kp.eyln, KEL_TAG_EYLN, nullptr}};
        if (amt)
            fields.push_back({"edtAcqTime", kp.time, KEL_TAG_TIME, &KelParam::TIME});
        auto held = [&](const KelParam &prm, const Field &f) {
            return f.tbl ? prm.*f.tbl : f.tag == KEL_TAG_EXLN ? prm.survey.EXLN : prm.survey.EYLN;
        };
        auto check = [&](const std::string &when) {
            SCOPED_TRACE(when);
            KelParam block = {};
            block.survey = p.acq->GetSurveyBlock();
            block.TIME = p.acq->GetAumtTime();
            for (const Field &f : fields) {
                EXPECT_TRUE(digits_test::ReadsBackAs(p.edit(f.edit)->text(), f.want)) << f.edit;
                EXPECT_EQ(held(block, f), f.want) << f.edit << " held " << digits_test::Text(held(block, f));
            }
        };
        auto export_tbl = [&](const std::string &file) {
            dialogs.answers = {Dialogs::Choose(file), Dialogs::Return(QMessageBox::Ok)};
            child<QPushButton>(p.dlg, "btnOutputTbl")->click();
            ASSERT_TRUE(dialogs.answers.empty());
            EXPECT_EQ(dialogs.seen.back().text, QString::fromUtf8("导出成功！"));
            KelParam back = {};
            ASSERT_GT(KelParamReadTbl(file.c_str(), &back), 0);
            for (const Field &f : fields)
                EXPECT_EQ(held(back, f), f.want) << f.edit << " in the TBL " << digits_test::Text(held(back, f));
        };
        p.show();
        check("filled from the station");
        p.show();
        check("shown again");

        const std::string file = dir.path(amt ? "amt.TBL" : "mt.TBL");
        export_tbl(file);
        check("exported");
        dialogs.answers = {Dialogs::Choose(file)};
        child<QPushButton>(p.dlg, "btnImportTbl")->click();
        ASSERT_TRUE(dialogs.answers.empty());
        check("imported");

        p.edit("edtProjName")->setText(QStringLiteral("DIGITS"));
        p.combo("cmbFrequency")->setCurrentIndex(1);
        check("other fields edited");

        s.st.inst.clear_record();
        child<QPushButton>(p.dlg, "btnSetParam")->click();
        const std::vector<sim::Request> sets = core_test::requests_of(s.st, CMD_CODE_KEL_SET_PARAM);
        ASSERT_EQ(sets.size(), 1u);
        for (const Field &f : fields) {
            const sim::Tlv *t = sets[0].frame.find(f.tag);
            ASSERT_NE(t, nullptr) << f.edit;
            EXPECT_EQ(t->as_f32(), f.want) << f.edit << " sent " << digits_test::Text(t->as_f32());
        }
        check("set");
        export_tbl(dir.path(amt ? "amt_set.TBL" : "mt_set.TBL"));
    }
}

// A station holds a magnetic declination, a low-pass code and a reference code of its own (3 degrees,
// 2 and 1; the page shows none of them). The operator exports its parameters as a TBL, imports that
// very file again, changes nothing and presses "Set parameters": every value goes back as the station
// holds it. (Seen: the export writes DECL 0, LPFR and NREF as fixed codes whatever the block holds,
// the import takes those, and KEL_SET_PARAM carries declination 0, values nobody chose and no box
// told of.)
TEST_F(DlgKelSetParamLive, AnExportedTblImportedAgainSendsTheStationsOwnDeclinationBack)
{
    test_util::TempDir dir("vexa_kel_decl");
    for (const bool amt : {false, true}) {
        SCOPED_TRACE(amt ? "AMT" : "MT");
        sim::KelParams kp;
        kp.mtsr = amt ? 0 : 1;
        kp.egn = kp.hgn = kp.hatt = 1;
        kp.coil_id = int8_t(KelDefaultCoilId(amt));
        kp.decl = 3.0f;
        kp.lpfr = 2;
        kp.nref = 1;
        KelStation s(amt ? "keldecl-a" : "keldecl-m");
        s.acq_sim.set_kel(kp);
        ASSERT_TRUE(s.found());
        Page p(amt, kBoards10k, BOARD_TYPE_AK5576, s.dev);
        set_config(*s.dev, 0, 0);
        ASSERT_EQ(p.acq->SendCmdGetParam(true), 0);
        ASSERT_EQ(p.acq->GetFilterBlock().DECL, 3.0f);
        ASSERT_EQ(int(p.acq->GetFilterBlock().LPFR), 2);
        ASSERT_EQ(int(p.acq->GetFilterBlock().NREF), 1);
        p.show();
        const std::string file = dir.path(amt ? "amt.TBL" : "mt.TBL");
        dialogs.answers = {Dialogs::Choose(file), Dialogs::Return(QMessageBox::Ok)};
        child<QPushButton>(p.dlg, "btnOutputTbl")->click();
        ASSERT_TRUE(dialogs.answers.empty());
        dialogs.answers = {Dialogs::Choose(file)};
        child<QPushButton>(p.dlg, "btnImportTbl")->click();
        ASSERT_TRUE(dialogs.answers.empty());
        const KelFilterBlock held = p.acq->GetFilterBlock();
        EXPECT_EQ(held.DECL, 3.0f) << "DECL held after the import " << held.DECL;
        EXPECT_EQ(int(held.LPFR), 2) << "LPFR held after the import";
        EXPECT_EQ(int(held.NREF), 1) << "NREF held after the import";
        s.st.inst.clear_record();
        child<QPushButton>(p.dlg, "btnSetParam")->click();
        const std::vector<sim::Request> sets = core_test::requests_of(s.st, CMD_CODE_KEL_SET_PARAM);
        ASSERT_EQ(sets.size(), 1u);
        const sim::Tlv *t = sets[0].frame.find(KEL_TAG_DECL);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->as_f32(), 3.0f) << "sent declination " << t->as_f32();
        for (const auto &c : {std::make_pair(uint8_t(KEL_TAG_LPFR), 2), std::make_pair(uint8_t(KEL_TAG_NREF), 1)}) {
            const sim::Tlv *code = sets[0].frame.find(c.first);
            ASSERT_NE(code, nullptr) << int(c.first);
            EXPECT_EQ(int(code->as_u8()), c.second) << "tag " << int(c.first);
        }
    }
}

// A station reports automatic MT off with a duration of its own (45.5 minutes): the MT page does not
// show the duration, the AMT page shows it beside the unticked box. The operator changes nothing and
// presses "Set parameters": the duration goes back as the station holds it, and the AMT page goes on
// showing it. (Seen: both pages send 30, the page's default, and the AMT page then shows "30".)
TEST_F(DlgKelSetParamLive, AnUntouchedSetSendsTheStationsOwnDurationBack)
{
    for (const bool amt : {false, true}) {
        SCOPED_TRACE(amt ? "AMT" : "MT");
        sim::KelParams kp;
        kp.mtsr = amt ? 0 : 1;
        kp.aumt = false;
        kp.time = 45.5f;
        kp.egn = kp.hgn = kp.hatt = 1;
        kp.coil_id = int8_t(KelDefaultCoilId(amt));
        KelStation s(amt ? "keldur-a" : "keldur-m");
        s.acq_sim.set_kel(kp);
        ASSERT_TRUE(s.found());
        Page p(amt, kBoards10k, BOARD_TYPE_AK5576, s.dev);
        set_config(*s.dev, 0, 0);
        ASSERT_EQ(p.acq->SendCmdGetParam(true), 0);
        ASSERT_EQ(p.acq->GetAumtTime(), 45.5f);
        p.show();
        if (amt) {
            EXPECT_FALSE(child<QCheckBox>(p.dlg, "cbAutoMt")->isChecked());
            EXPECT_EQ(p.edit("edtAcqTime")->text(), QStringLiteral("45.5"));
        }
        s.st.inst.clear_record();
        child<QPushButton>(p.dlg, "btnSetParam")->click();
        EXPECT_TRUE(dialogs.seen.empty());
        const std::vector<sim::Request> sets = core_test::requests_of(s.st, CMD_CODE_KEL_SET_PARAM);
        ASSERT_EQ(sets.size(), 1u);
        const sim::Tlv *t = sets[0].frame.find(KEL_TAG_TIME);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->as_f32(), 45.5f) << "sent " << t->as_f32();
        EXPECT_EQ(p.acq->GetAumtTime(), 45.5f) << "held " << p.acq->GetAumtTime();
        p.show();
        if (amt)
            EXPECT_EQ(p.edit("edtAcqTime")->text(), QStringLiteral("45.5"));
    }
}

// A station set to acquire at power-on with automatic gain (its configuration), whose parameters
// hold manual gain (AUTH 0), with two electric and three magnetic channels or with six electric
// ones. The operator changes nothing and presses "Set parameters". The station's power-on settings
// must stay as it holds them (no configuration request), and the parameters go back with AUTH 0.
// (Seen, six electric channels: the page forces the gain box to manual after it noted "automatic"
// as shown, so the untouched press counts as a change and a CONFIG_DEV goes out first carrying
// automatic gain at power-on 0, which nobody chose. Five channels: the gain box shows the power-on
// "automatic", and KEL_SET_PARAM carries AUTH 1 for parameters that hold 0.)
TEST_F(DlgKelSetParamLive, AnUntouchedSetLeavesTheStationsPowerOnAutoGainAndItsManualGain)
{
    for (const bool amt : {false, true}) {
        for (const uint8_t tchn : {uint8_t(6), uint8_t(5)}) {
            SCOPED_TRACE(std::string(amt ? "AMT" : "MT") + " TCHN " + std::to_string(tchn));
            sim::KelParams kp;
            kp.mtsr = amt ? 0 : 1;
            kp.auth = false;
            kp.tchn = tchn;
            kp.egn = kp.hgn = kp.hatt = 1;
            kp.coil_id = int8_t(KelDefaultCoilId(amt));
            const std::string name = std::string(amt ? "kelag-a" : "kelag-m") + std::to_string(tchn);
            KelStation s(name.c_str());
            s.acq_sim.set_kel(kp);
            ASSERT_TRUE(s.found());
            Page p(amt, kBoards10k, BOARD_TYPE_AK5576, s.dev);
            set_config(*s.dev, 1, 1);
            ASSERT_EQ(p.acq->SendCmdGetParam(true), 0);
            ASSERT_FALSE(p.acq->GetAuth());
            p.show();
            s.st.inst.clear_record();
            child<QPushButton>(p.dlg, "btnSetParam")->click();
            EXPECT_TRUE(dialogs.seen.empty());
            for (const sim::Request &q : core_test::requests_of(s.st, CMD_CODE_CONFIG_DEV)) {
                const sim::Tlv *ag = q.frame.find(CFG_DEV_REQ_AUTO_GAIN);
                ADD_FAILURE() << "configuration sent, automatic gain at power-on " << (ag ? int(ag->as_u8()) : -1);
            }
            EXPECT_EQ(s.dev->m_info->GetCfgInfo().PowerOnAutoGain(), 1);
            const std::vector<sim::Request> sets = core_test::requests_of(s.st, CMD_CODE_KEL_SET_PARAM);
            ASSERT_EQ(sets.size(), 1u);
            const sim::Tlv *auth = sets[0].frame.find(KEL_TAG_AUTH);
            ASSERT_NE(auth, nullptr);
            EXPECT_EQ(int(auth->as_u8()), 0) << "sent AUTH " << int(auth->as_u8());
        }
    }
}

// The operator types a name one byte past what its field holds (8 bytes): three Chinese characters
// (9 bytes), or nine letters, and presses "Set parameters". The page must refuse the field by name
// and send nothing, as the coil calibration page warns of such a probe number and the CSAMT layout
// refuses such a coil name. (Seen: no box; the station is sent the name cut to its first 8 bytes,
// "项目" for "项目名", "ABCDEFGH" for "ABCDEFGHI", a name nobody typed.)
TEST_F(DlgKelSetParamLive, ANameLongerThanItsFieldIsRefusedByNameNotCut)
{
    const struct {
        const char *edit;
        const char *label;
        const char *typed;
        uint8_t tag;
    } rows[] = {
        {"edtProjName", "项目名", "项目名", KEL_TAG_SRVY},
        {"edtPointName", "测点号", "测点号一", KEL_TAG_SITE},
        {"edtFileName", "文件名", "ABCDEFGHI", KEL_TAG_FILE},
        {"edtCoilHz", "Hz探头号", "探头号", KEL_TAG_HZSN},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.edit) + " \"" + r.typed + "\"");
        sim::KelParams kp;
        kp.tchn = 5;  // three magnetic channels: the probe numbers are typed
        kp.egn = kp.hgn = kp.hatt = 1;
        kp.coil_id = int8_t(KelDefaultCoilId(false));
        KelStation s("kelname");
        s.acq_sim.set_kel(kp);
        ASSERT_TRUE(s.found());
        Page p(false, kBoards10k, BOARD_TYPE_AK5576, s.dev);
        set_config(*s.dev, 0, 0);
        ASSERT_EQ(p.acq->SendCmdGetParam(true), 0);
        p.show();
        ASSERT_TRUE(p.edit(r.edit)->isEnabled());
        const KelSurveyBlock held = p.acq->GetSurveyBlock();
        p.edit(r.edit)->setText(QString::fromUtf8(r.typed));
        s.st.inst.clear_record();
        dialogs.answers = {Dialogs::Return(QMessageBox::Ok)};
        child<QPushButton>(p.dlg, "btnSetParam")->click();
        const std::vector<sim::Request> sets = core_test::requests_of(s.st, CMD_CODE_KEL_SET_PARAM);
        EXPECT_TRUE(sets.empty()) << "sent";
        for (const sim::Request &q : sets)
            if (const sim::Tlv *t = q.frame.find(r.tag))
                ADD_FAILURE() << "the station was sent \"" << t->as_str() << "\" for \"" << r.typed << "\"";
        EXPECT_EQ(dialogs.seen.size(), 1u) << "no box named the field";
        if (!dialogs.seen.empty())
            EXPECT_TRUE(dialogs.seen[0].text.contains(QString::fromUtf8(r.label))) << dialogs.seen[0].text.toStdString();
        const KelSurveyBlock now = p.acq->GetSurveyBlock();
        EXPECT_EQ(memcmp(&now, &held, sizeof held), 0) << "the block changed";
        dialogs.seen.clear();
        dialogs.answers.clear();
    }
}

// The angles of the filter block, which the page does not show, as a station's reply brings them:
// no number, infinite, or past the TBL's -360..360. The reply is refused as it arrives and the block
// keeps the angle it held; the page holds nothing of the station then. Neither "Set parameters" nor
// the export sends or writes the centre's angle as the station's: untouched they name the first
// empty field, typed they name the station's angle that does not fit. A TBL taken whole gives every
// value, and its angle goes out.
TEST_F(DlgKelSetParamLive, AnAngleAStationRepliesThatDoesNotFitGoesToNoStationAndNoFile)
{
    test_util::TempDir dir("vexa_kel_reply_angles");
    struct Case {
        const char *key;
        uint8_t tag;
        float sim::KelParams::*field;
        float KelFilterBlock::*held;
        float value;
        const char *edit;   // the page's field for the angle
        const char *label;  // as a refusal names it
    };
    const Case cases[] = {
        {"EAZM", KEL_TAG_EAZM, &sim::KelParams::eazm, &KelFilterBlock::EAZM, std::numeric_limits<float>::quiet_NaN(),
         "edtEazm", "电道方位角(°)"},
        {"HAZM", KEL_TAG_HAZM, &sim::KelParams::hazm, &KelFilterBlock::HAZM, std::numeric_limits<float>::infinity(),
         "edtHazm", "磁道方位角(°)"},
        {"DECL", KEL_TAG_DECL, &sim::KelParams::decl, &KelFilterBlock::DECL, -1e30f, "edtDecl", "磁偏角(°)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + std::to_string(c.value));
        sim::KelParams kp;
        kp.*c.field = c.value;
        KelStation s((std::string("kelang-") + c.key).c_str());
        s.acq_sim.set_kel(kp);
        ASSERT_TRUE(s.found());
        Page p(false, kBoards10k, BOARD_TYPE_AK5576, s.dev);
        const float held = p.acq->GetFilterBlock().*c.held;
        EXPECT_EQ(p.acq->SendCmdGetParam(true), ERR_PARAM_ERROR);
        EXPECT_EQ(p.acq->GetFilterBlock().*c.held, held) << "the block keeps the angle it held";
        p.show();
        EXPECT_TRUE(p.dlg.RefusedText().contains(QString::fromLatin1(c.key))) << p.dlg.RefusedText().toStdString();

        const std::string file = dir.path(std::string(c.key) + ".TBL");
        auto press = [&](const char *button, std::initializer_list<Dialogs::Answer> answers) {
            s.st.inst.clear_record();
            dialogs.seen.clear();
            dialogs.answers.assign(answers.begin(), answers.end());
            child<QPushButton>(p.dlg, button)->click();
            dialogs.answers.clear();
            return core_test::requests_of(s.st, CMD_CODE_KEL_SET_PARAM);
        };
        // Untouched: the first field the page shows empty is named; nothing sent, no file written.
        EXPECT_TRUE(press("btnSetParam", {Dialogs::Return(QMessageBox::Ok)}).empty());
        ASSERT_EQ(dialogs.seen.size(), 1u);
        EXPECT_TRUE(dialogs.seen[0].text.contains(QStringLiteral("Ex"))) << dialogs.seen[0].text.toStdString();
        press("btnOutputTbl", {Dialogs::Return(QMessageBox::Ok)});
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file)));
        // Typed, the angle's field left empty: the station's own angle is what would go back, and it
        // does not fit; the refusal names the field that replaces it.
        const std::pair<const char *, const char *> typed[] = {
            {"edtExLen", "70"}, {"edtEyLen", "71"}, {"edtStartTime", "2026/12/20 08:00:00"},
            {"edtStopTime", "2026/12/21 08:00:00"}, {"edtHightFreq", "2"}, {"edtMidFreq", "8"}, {"edtInterval", "60"}};
        for (const auto &t : typed)
            p.edit(t.first)->setText(QString::fromLatin1(t.second));
        EXPECT_TRUE(press("btnSetParam", {Dialogs::Return(QMessageBox::Ok)}).empty());
        ASSERT_EQ(dialogs.seen.size(), 1u);
        EXPECT_TRUE(dialogs.seen[0].text.contains(QString::fromUtf8(c.label))) << dialogs.seen[0].text.toStdString();
        EXPECT_EQ(p.acq->GetFilterBlock().*c.held, held);
        // Past a turn, typed: refused by the field too.
        p.edit(c.edit)->setText(QStringLiteral("361"));
        EXPECT_TRUE(press("btnSetParam", {Dialogs::Return(QMessageBox::Ok)}).empty());
        ASSERT_EQ(dialogs.seen.size(), 1u);
        EXPECT_TRUE(dialogs.seen[0].text.contains(QString::fromUtf8(c.label)) &&
                    dialogs.seen[0].text.contains(QStringLiteral("361")))
            << dialogs.seen[0].text.toStdString();
        // The angle typed as well: the page is whole, and "Save TBL" writes it with the typed angle.
        p.edit(c.edit)->setText(QStringLiteral("12"));
        const std::string typed_file = dir.path(std::string(c.key) + "_typed.TBL");
        press("btnOutputTbl", {Dialogs::Choose(typed_file), Dialogs::Return(QMessageBox::Ok)});
        ASSERT_EQ(dialogs.seen.size(), 2u) << "the file dialog, then the outcome";
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(typed_file))) << dialogs.seen[1].text.toStdString();
        KelParam written;
        KelParamInitDefault(&written, false);
        EXPECT_GT(KelParamReadTbl(typed_file.c_str(), &written), 0);
        EXPECT_EQ(written.filter.*c.held, 12.0f);
        EXPECT_TRUE(p.dlg.RefusedText().isEmpty()) << "the page holds the operator's values";

        // A TBL taken whole: its angle goes out.
        KelParam whole;
        KelParamInitDefault(&whole, false);
        whole.filter.*c.held = 42.5f;
        ASSERT_TRUE(KelParamWriteTbl(file.c_str(), whole));
        press("btnImportTbl", {Dialogs::Choose(file)});
        EXPECT_TRUE(dialogs.seen.size() == 1u) << "no box after an import";
        EXPECT_TRUE(p.dlg.RefusedText().isEmpty());
        const std::vector<sim::Request> sets = press("btnSetParam", {Dialogs::Return(QMessageBox::Ok)});
        ASSERT_EQ(sets.size(), 1u);
        const sim::Tlv *t = sets[0].frame.find(c.tag);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->as_f32(), 42.5f);
    }
}

// The gain rows the page swaps in place, on screen as chosen over generated runs in both modes and
// languages: manual or automatic gain chosen, the input mode changed (six electric channels take
// the manual rows), the page closed and shown again, another station bound, and a station whose
// block holds automatic gain. After each step the manual rows are visible exactly when the gain is
// manual and the automatic rows exactly when it is automatic, and "Set parameters" and the gain
// choice are each the widget at their own centre.
TEST(DlgKelSetParam, TheGainRowsShownAreTheOnesChosen)
{
    for (const bool amt : {false, true}) {
        for (const bool english : {false, true}) {
            SCOPED_TRACE(std::string(amt ? "AMT " : "MT ") + (english ? "en" : "zh"));
            std::unique_ptr<views_test::English> en;
            if (english)
                en = std::make_unique<views_test::English>();
            Page a(amt, kBoards10k, BOARD_TYPE_AK5576);
            Page b(amt, kBoards10k, BOARD_TYPE_AK5576);
            b.dlg.close();
            Page &p = a;
            const QRect screen = QApplication::primaryScreen()->availableGeometry();
            auto open = [&] {
                p.dlg.setGeometry(screen.adjusted(4, 4, -4, -4));
                p.dlg.show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.dlg));
            };
            p.show();
            open();
            auto check = [&](const std::string &when) {
                SCOPED_TRACE(when);
                QComboBox *gain = p.combo("cmbGainAuth");
                const bool automatic = p.combo("cmbInputMode")->currentIndex() == 0 && gain->currentIndex() != 0;
                const std::vector<QWidget *> manual = {p.combo("cmbEGain"), p.combo("cmbHGain"), p.combo("cmbHAtt")};
                const std::vector<QWidget *> autos = {child<QWidget>(p.dlg, "cmbEGainAuth_1"), child<QWidget>(p.dlg, "cmbHGainAuth_1"),
                                                      child<QWidget>(p.dlg, "cmbHAttAuth_3"), child<QWidget>(p.dlg, "cmbEAttAuth_2")};
                for (QWidget *w : manual)
                    EXPECT_EQ(w->isVisible(), !automatic) << w->objectName().toStdString();
                for (QWidget *w : autos)
                    EXPECT_EQ(w->isVisible(), automatic) << w->objectName().toStdString();
                ui_test::ExpectOnlyPageShown(p.dlg, {}, nullptr, {child<QPushButton>(p.dlg, "btnSetParam"), gain});
            };
            check("shown");
            const std::vector<ui_test::SwapStep> steps = {
                {"gain",
                 [&](std::mt19937 &rng) {
                     // As the operator can: six electric channels lock the choice at manual.
                     const int index = ui_test::Draw(rng, 2);
                     if (p.combo("cmbGainAuth")->isEnabled())
                         p.combo("cmbGainAuth")->setCurrentIndex(index);
                 }},
                {"input",
                 [&](std::mt19937 &rng) {
                     p.combo("cmbInputMode")->setCurrentIndex(ui_test::Draw(rng, 2));
                     p.dlg.UpdateEnables();
                 }},
                {"close+show",
                 [&](std::mt19937 &) {
                     p.dlg.close();
                     open();
                 }},
                {"station",
                 [&](std::mt19937 &rng) {
                     // The other station's block, automatic gain or not, bound to the shown page.
                     Page &other = (&p == &a) ? b : a;
                     other.acq->SetAuth(ui_test::Draw(rng, 2) != 0);
                     p.dlg.SetDev(other.dev);
                     p.dlg.UpdateEnables();
                 }},
                {"block",
                 [&](std::mt19937 &rng) {
                     p.acq->SetAuth(ui_test::Draw(rng, 2) != 0);
                     p.show();
                     p.dlg.UpdateEnables();
                 }},
            };
            ui_test::RunSwapSteps(ui_test::SwapSeed(20261227u + (amt ? 2u : 0u) + (english ? 1u : 0u)), 30, steps, check);
            p.dlg.close();
        }
    }
}

// Bytes that are no TBL but fill as many records as one: the same seed each run.
std::string random_bytes(size_t n)
{
    std::mt19937 rng(20261215);
    std::string out(n, '\0');
    for (char &c : out)
        c = char(rng() & 0xff);
    return out;
}

// The offset of the record of that key in a file's bytes.
size_t record_at(const std::string &bytes, const char *key)
{
    for (size_t at = 0; at + TBL_RECORD_SIZE <= bytes.size(); at += TBL_RECORD_SIZE)
        if (strncmp(bytes.data() + at, key, TBL_KEY_LEN) == 0)
            return at;
    ADD_FAILURE() << "no " << key;
    return 0;
}

// A TBL of the page's own values but the project name, the start and the stop, cut at several places
// or replaced by bytes of another kind, imported on an MT page whose coil is not the list's first and
// whose magnetic channel is attenuated. A file that holds no record of the table's keys is refused
// with "导入失败！"; one cut inside a record is refused by the key of the record cut, and one cut
// between records by the first key it lacks: the page and the block stay as they were, every value.
TEST(DlgKelSetParam, TblImportOfCutAndForeignFiles)
{
    test_util::TempDir dir("vexa_kel_cut");
    const QString pageStart = QStringLiteral("2026/12/15 12:00:00"), pageStop = QStringLiteral("2026/12/16 12:00:00");
    const QString fileStart = QStringLiteral("2026/12/20 08:00:00"), fileStop = QStringLiteral("2026/12/21 08:00:00");
    auto setUp = [&](Page &p) {
        uint8_t ini = 10;
        p.acq->GetBoard()->SetIniAtt(&ini);
        p.show();
        p.combo("cmbCoilType")->setCurrentIndex(2);
        p.combo("cmbHAtt")->setCurrentIndex(1);
        p.edit("edtStartTime")->setText(pageStart);
        p.edit("edtStopTime")->setText(pageStop);
        p.dlg.ExchangeParam(true);
        p.dlg.ExchangeParam(false);
    };

    std::string whole;
    {
        Page p(false, kBoards1k, BOARD_TYPE_AD1282);
        setUp(p);
        KelParam prm = {};
        prm.survey = p.acq->GetSurveyBlock();
        prm.gain = p.acq->GetGainBlock();
        prm.time = p.acq->GetTimeBlock();
        prm.filter = p.acq->GetFilterBlock();
        prm.TIME = p.acq->GetAumtTime();
        strcpy(prm.survey.SRVY, "CUTPJ");
        prm.time.STIM = int32_t(TextToTime(fileStart) - TIME_8H_SECS);
        prm.time.ETIM = int32_t(TextToTime(fileStop) - TIME_8H_SECS);
        ASSERT_TRUE(KelParamWriteTbl(dir.path("whole.TBL").c_str(), prm));
        std::ifstream in(dir.path("whole.TBL"), std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_EQ(whole.size(), size_t(TBL_TEMPLATE_RECORDS * TBL_RECORD_SIZE));
    }
    // A text of the table's size: its own dump, picked in the file dialog by mistake.
    std::string text;
    {
        CTblFile t;
        t.Init(false);
        ASSERT_EQ(t.ReadFile(dir.path("whole.TBL").c_str()), TBL_TEMPLATE_RECORDS);
        ASSERT_TRUE(t.DumpText(dir.path("dump").c_str()));
        std::ifstream in(dir.path("dump_1.txt"), std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_GE(text.size(), whole.size());
        text.resize(whole.size());
    }

    const size_t stim = record_at(whole, "STIM"), etim = record_at(whole, "ETIM");
    struct Row {
        const char *name;
        std::string bytes;
        bool taken;
        const char *said;  // after "导入失败！"; "" for that alone
    } rows[] = {
        {"inside the first record", whole.substr(0, 10), false, "\n文件在INMD的记录中截断！"},
        {"inside the first records", whole.substr(0, 4 * TBL_RECORD_SIZE + 10), false, "\n文件在EGN的记录中截断！"},
        {"inside the start", whole.substr(0, stim + 12), false, "\n文件在STIM的记录中截断！"},
        {"inside the stop's key", whole.substr(0, etim + 2), false, "\n文件在ET的记录中截断！"},
        {"one record short", whole.substr(0, whole.size() - TBL_RECORD_SIZE), false, "\n缺少TIME，或其类型不对！"},
        {"whole", whole, true, ""},
        {"random bytes", random_bytes(whole.size()), false, ""},
        {"a text", text, false, ""},
        {"empty", std::string(), false, ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Page p(false, kBoards1k, BOARD_TYPE_AD1282);
        setUp(p);
        std::map<std::string, std::string> expect = shown(p.dlg);
        ASSERT_EQ(expect["edtStartTime"], pageStart.toStdString());
        ASSERT_EQ(expect["cmbHAtt"], "衰减1/10");
        ASSERT_EQ(p.combo("cmbCoilType")->currentIndex(), 2);
        const KelSurveyBlock sv = p.acq->GetSurveyBlock();
        const KelTimeBlock tm = p.acq->GetTimeBlock();
        const KelGainBlock gn = p.acq->GetGainBlock();

        const std::string file = dir.write("cut.TBL", r.bytes);
        Dialogs dialogs;
        dialogs.answers = {Dialogs::Choose(file), Dialogs::Return(QMessageBox::Ok)};
        child<QPushButton>(p.dlg, "btnImportTbl")->click();
        if (!r.taken) {
            ASSERT_EQ(dialogs.seen.size(), 2u) << "a refused file is told";
            const QString said = QString::fromUtf8(r.said);
            EXPECT_EQ((dialogs.seen[1].title + "|" + dialogs.seen[1].text).toStdString(),
                      (QString::fromUtf8("TBL导入提示信息|导入失败！") + said +
                       (said.isEmpty() ? QString() : QString::fromUtf8("\n文件：") + QString::fromStdString(file)))
                          .toStdString());
            const KelSurveyBlock sv2 = p.acq->GetSurveyBlock();
            const KelTimeBlock tm2 = p.acq->GetTimeBlock();
            const KelGainBlock gn2 = p.acq->GetGainBlock();
            EXPECT_EQ(memcmp(&sv, &sv2, sizeof(sv)), 0);
            EXPECT_EQ(memcmp(&tm, &tm2, sizeof(tm)), 0);
            EXPECT_EQ(memcmp(&gn, &gn2, sizeof(gn)), 0);
        } else {
            EXPECT_EQ(dialogs.seen.size(), 1u) << "no box after an import";
            expect["edtProjName"] = "CUTPJ";
            expect["edtStartTime"] = fileStart.toStdString();
            expect["edtStopTime"] = fileStop.toStdString();
        }
        expect_shown(p.dlg, expect);
        EXPECT_EQ(p.acq->GetGainBlock().sample_rate, gn.sample_rate) << "the rate is the page's mode's";
    }
}

// A stop the page marks red gives no recording: "设置参数" names the field and sends nothing, neither
// the power-on settings nor the parameters; a stop past the margin goes out.
TEST_F(DlgKelSetParamLive, AStopMarkedRedIsRefusedByNameAndNothingIsSent)
{
    KelStation s("kelred");
    ASSERT_TRUE(s.found());
    Page p(false, kBoards1k, BOARD_TYPE_AD1282, s.dev);
    set_config(*s.dev, 0, 0);
    p.show();
    p.combo("cmbStartAuth")->setCurrentIndex(1);  // would go out first
    const int32_t held = p.acq->GetTimeBlock().ETIM;
    struct Row {
        const char *start, *stop;
        bool sent;
    } rows[] = {
        {"2026/12/15 12:00:00", "2026/12/15 12:00:04", false},
        {"2026/12/15 12:00:00", "2026/12/15 11:00:00", false},
        {"1901/12/14 12:45:52", "1901/12/14 12:45:52", false},
        {"2026/12/15 12:00:00", "2026/12/15 12:00:05", true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.stop);
        s.st.inst.clear_record();
        p.edit("edtStartTime")->setText(QString::fromLatin1(r.start));
        p.edit("edtStopTime")->setText(QString::fromLatin1(r.stop));
        EXPECT_EQ(shown(p.dlg)["stop red"], r.sent ? "plain" : "red");
        dialogs.seen.clear();
        if (!r.sent)
            dialogs.answers = {Dialogs::Return(QMessageBox::Ok)};
        child<QPushButton>(p.dlg, "btnSetParam")->click();
        if (r.sent) {
            EXPECT_TRUE(dialogs.seen.empty());
            EXPECT_EQ(s.codes(), std::vector<int>({CMD_CODE_CONFIG_DEV, CMD_CODE_KEL_SET_PARAM}));
            EXPECT_EQ(p.acq->GetTimeBlock().ETIM, TextToTime(QString::fromLatin1(r.stop)) - TIME_8H_SECS);
        } else {
            EXPECT_EQ(boxes(), std::vector<QString>({QString::fromUtf8("设置提示|停止时间(Local)必须比开始时间(Local)晚4秒以上！")}));
            EXPECT_TRUE(s.codes().empty()) << "sent with a stop marked red";
            EXPECT_EQ(p.acq->GetTimeBlock().ETIM, held);
        }
    }
}

// How an operator sees a refused import, the refusal of a red stop and of a start that is no time,
// and a table refused by its key (cut inside a record, a project name too long), in both languages.
TEST(DlgKelSetParam, ScreenshotsOfARefusedImportARedStopAndATimeThatIsNone)
{
    test_util::TempDir dir("vexa_kel_refused");
    const std::string junk = dir.write("junk.TBL", random_bytes(TBL_TEMPLATE_RECORDS * TBL_RECORD_SIZE));
    for (const bool english : {false, true}) {
        std::unique_ptr<views_test::English> en(english ? new views_test::English : nullptr);
        const QString lang = english ? QStringLiteral("en") : QStringLiteral("zh");
        auto shot = [](const QString &name) {
            return [name](QDialog *d) {
                d->show();
                test_util::SaveWidgetShot(*d, name);
                d->hide();
                return int(QMessageBox::Ok);
            };
        };
        Page p(false, kBoards1k, BOARD_TYPE_AD1282);
        p.show();
        Dialogs dialogs;
        dialogs.answers = {Dialogs::Choose(junk), shot(QStringLiteral("kel_import_refused_box_%1.png").arg(lang))};
        child<QPushButton>(p.dlg, "btnImportTbl")->click();
        p.dlg.UpdateEnables();
        test_util::SaveWidgetShot(p.dlg, QStringLiteral("kel_import_refused_page_%1.png").arg(lang));

        p.edit("edtStopTime")->setText(p.edit("edtStartTime")->text());
        p.dlg.UpdateEnables();
        dialogs.answers = {shot(QStringLiteral("kel_stop_refused_box_%1.png").arg(lang))};
        QMetaObject::invokeMethod(&p.dlg, "on_btnSetParam_clicked");
        ASSERT_EQ(dialogs.seen.size(), 3u);
        EXPECT_EQ(dialogs.seen[1].text, english ? QStringLiteral("Import failed!") : QString::fromUtf8("导入失败！"));
        EXPECT_EQ(dialogs.seen[2].text, english ? QStringLiteral("Stop (local) must be more than 4 s after Start (local)!")
                                                : QString::fromUtf8("停止时间(Local)必须比开始时间(Local)晚4秒以上！"));

        p.edit("edtStartTime")->setText(QStringLiteral("2026/12/20 1O:00:00"));
        dialogs.answers = {shot(QStringLiteral("kel_time_refused_box_%1.png").arg(lang))};
        QMetaObject::invokeMethod(&p.dlg, "on_btnSetParam_clicked");
        ASSERT_EQ(dialogs.seen.size(), 4u);
        EXPECT_EQ(dialogs.seen[3].text.toStdString(),
                  english ? "Start (local): \"2026/12/20 1O:00:00\" is not a valid time!"
                          : "开始时间(Local)：“2026/12/20 1O:00:00”不是有效的时间！");
        EXPECT_EQ(p.edit("edtStartTime")->text(), QStringLiteral("2026/12/20 1O:00:00"));

        // A table cut inside EXLN's record, and one whose project name is past the block's 8 bytes.
        KelParam whole;
        KelParamInitDefault(&whole, false);
        const std::string good = dir.path("good.TBL");
        ASSERT_TRUE(KelParamWriteTbl(good.c_str(), whole));
        std::ifstream in(good, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string cut = dir.write("cut.TBL", bytes.substr(0, record_at(bytes, "EXLN") + 12));
        const size_t srvy = record_at(bytes, "SRVY");
        bytes.replace(srvy + 12, 13, std::string("ABCDEFGHIJKL") + '\0');
        const std::string named = dir.write("named.TBL", bytes);
        // A site of 12 characters in its own 8-character record: no GetString copy shows all of it.
        bytes.replace(srvy + 12, 13, std::string("PJ") + std::string(11, '\0'));
        const size_t site = record_at(bytes, "SITE");
        ASSERT_EQ(bytes[site + 11], char(TBL_TYPE_STR8));
        bytes.replace(site + 12, 13, std::string("SITE00000012") + '\0');
        const std::string site_named = dir.write("site.TBL", bytes);
        dialogs.answers = {Dialogs::Choose(cut),        shot(QStringLiteral("kel_tbl_cut_box_%1.png").arg(lang)),
                           Dialogs::Choose(named),      shot(QStringLiteral("kel_tbl_name_box_%1.png").arg(lang)),
                           Dialogs::Choose(site_named), shot(QStringLiteral("kel_tbl_site_box_%1.png").arg(lang))};
        child<QPushButton>(p.dlg, "btnImportTbl")->click();
        child<QPushButton>(p.dlg, "btnImportTbl")->click();
        child<QPushButton>(p.dlg, "btnImportTbl")->click();
        ASSERT_EQ(dialogs.seen.size(), 10u);
        EXPECT_EQ(dialogs.seen[5].text.toStdString(),
                  (english ? QStringLiteral("Import failed!\nThe file ends inside the record of EXLN!\nFile: %1")
                           : QString::fromUtf8("导入失败！\n文件在EXLN的记录中截断！\n文件：%1"))
                      .arg(QString::fromStdString(cut))
                      .toStdString());
        EXPECT_EQ(dialogs.seen[7].text.toStdString(),
                  (english ? QStringLiteral("Import failed!\nSRVY: \"ABCDEFGHIJKL\" is longer than 8 bytes!\nFile: %1")
                           : QString::fromUtf8("导入失败！\nSRVY：“ABCDEFGHIJKL”超过8个字节！\n文件：%1"))
                      .arg(QString::fromStdString(named))
                      .toStdString());
        EXPECT_EQ(dialogs.seen[9].text.toStdString(),
                  (english ? QStringLiteral("Import failed!\nSITE: \"SITE00000012\" is longer than 8 bytes!\nFile: %1")
                           : QString::fromUtf8("导入失败！\nSITE：“SITE00000012”超过8个字节！\n文件：%1"))
                      .arg(QString::fromStdString(site_named))
                      .toStdString());
    }
}

TEST_F(DlgKelSetParamLive, AutoGainWatchFetchesOnceWhenTheStationRecords)
{
    KelStation s("kelwatch");
    ASSERT_TRUE(s.found());
    Page p(true, kBoards10k, BOARD_TYPE_AK5576, s.dev);
    // What the instrument chose, held by the station for the get-parameter reply.
    KelGainBlock chosen = p.acq->GetGainBlock();
    chosen.gain1[0] = 9;
    chosen.gain2[0] = 3;
    chosen.att[3] = 10;
    p.acq->SetGainBlock(chosen);
    p.acq->SetAuth(true);
    ASSERT_EQ(p.acq->SendCmdSetParam(true), 0);
    KelGainBlock plain = chosen;
    memset(plain.gain1, 1, sizeof(plain.gain1));
    memset(plain.gain2, 1, sizeof(plain.gain2));
    memset(plain.att, 1, sizeof(plain.att));
    p.acq->SetGainBlock(plain);
    s.st.inst.clear_record();

    s.dev->SetTaskType(3);
    p.show();
    p.dlg.StartAutoGainWatch();
    EXPECT_TRUE(p.dlg.IsWatchingAutoGain());
    EXPECT_EQ(p.edit("cmbHGainAuth_1")->text(), QStringLiteral("1*1"));
    // Ticks while the automatic gain runs send nothing and keep watching.
    for (int tick = 0; tick < 2; ++tick)
        QMetaObject::invokeMethod(&p.dlg, "onTimer1S");
    EXPECT_TRUE(p.dlg.IsWatchingAutoGain());
    EXPECT_TRUE(s.codes().empty());
    // Recording: the page's own timer fetches the chosen gains once and stops.
    s.dev->SetTaskType(2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !p.dlg.IsWatchingAutoGain(); }, 5000));
    EXPECT_EQ(s.codes(), std::vector<int>({CMD_CODE_KEL_GET_PARAM}));
    EXPECT_EQ(p.edit("cmbHGainAuth_1")->text(), QStringLiteral("9*3"));
    EXPECT_EQ(p.edit("cmbEAttAuth_1")->text(), QString::fromUtf8("衰减1/10"));

    // Manual gain selected: no watch.
    p.combo("cmbGainAuth")->setCurrentIndex(0);
    p.dlg.StartAutoGainWatch();
    EXPECT_FALSE(p.dlg.IsWatchingAutoGain());
}

// A station found already in its automatic gain (switched on at power-on) is watched from the first
// binding of the page, as from any later one.
TEST(DlgKelSetParam, FirstBindingToAStationInAutoGainWatchesIt)
{
    for (bool amt : {true, false}) {
        SCOPED_TRACE(amt ? "AMT" : "MT");
        Page p(amt, kBoards1k | kBoards10k, amt ? BOARD_TYPE_AK5576 : BOARD_TYPE_AD1282);
        set_config(*p.dev, 1, 1);
        p.dev->SetTaskType(3);
        p.show();
        EXPECT_EQ(p.combo("cmbGainAuth")->currentIndex(), 1);
        EXPECT_TRUE(p.dlg.IsWatchingAutoGain());
    }
}

TEST(DlgKelSetParam, Screenshots)
{
    for (const bool english : {false, true}) {
        std::unique_ptr<views_test::English> en(english ? new views_test::English : nullptr);
        const QString lang = english ? QStringLiteral("en") : QStringLiteral("zh");
        for (bool amt : {true, false}) {
            for (bool autoGain : {false, true}) {
                Page p(amt, kBoards1k | kBoards10k, amt ? BOARD_TYPE_AK5576 : BOARD_TYPE_AD1282);
                p.acq->SetAuth(autoGain);
                KelGainBlock g = p.acq->GetGainBlock();
                g.gain1[0] = 3;
                g.att[1] = 10;
                p.acq->SetGainBlock(g);
                p.show();
                p.dlg.UpdateEnables();
                test_util::SaveWidgetShot(p.dlg, QStringLiteral("kel_set_param_%1_%2_%3.png")
                                                     .arg(amt ? "amt" : "mt", autoGain ? "auto" : "manual", lang));
            }
        }
    }
}

// The parameter page on its own: "Set parameters" and the TBL export, on the AMT page with automatic
// MT on (its duration goes out) and on the MT page.
TEST(DlgKelSetParamSweep, EveryFieldThatIsNoNumberOrTimeIsRefusedByName)
{
    test_util::WorkDir work("vexa_kel_sweep_param");
    for (const bool amt : {true, false}) {
        SCOPED_TRACE(amt ? "AMT" : "MT");
        QElapsedTimer clock;
        clock.start();
        kel_test::KelStation a(amt ? "kelswa" : "kelswm", kel_test::kAmtAndMt, amt ? GEO_AMT : GEO_MT);
        ASSERT_TRUE(a.found());
        DlgKelSetParam dlg(amt);
        dlg.SetDev(a.dev);
        // The band values are typed only with the custom density.
        kel_test::child<QComboBox>(dlg, "cmbFrequency")->setCurrentIndex(KEL_FREQ_PRESET_CUSTOM);
        if (amt)
            kel_test::child<QCheckBox>(dlg, "cbAutoMt")->setChecked(true);
        QLineEdit *start = kel_test::child<QLineEdit>(dlg, "edtStartTime");
        QLineEdit *stop = kel_test::child<QLineEdit>(dlg, "edtStopTime");

        field_sweep::Page page;
        page.root = &dlg;
        page.buttons = {kel_test::child<QPushButton>(dlg, "btnSetParam"), kel_test::child<QPushButton>(dlg, "btnOutputTbl")};
        page.sent = [&a] { return kel_test::SweepRequests(a); };
        page.before = [&] {
            start->setText(kel_test::SweepStart());
            stop->setText(kel_test::SweepStop());
        };
        page.allowed = [](const field_sweep::Field &f, const QString &) { return kel_test::SweepFreeText(f); };
        page.more = [](const field_sweep::Field &f) {
            // A run of automatic MT must last some minutes.
            return f.name == QStringLiteral("edtAcqTime") ? QStringList{QStringLiteral("-5"), QStringLiteral("0")}
                                                          : QStringList();
        };
        const std::vector<field_sweep::Outcome> outcomes = field_sweep::Sweep(page);
        // Ex and Ey lengths, start, stop, the three band values, and the AMT duration.
        kel_test::ExpectSweep(amt ? "AMT parameters" : "MT parameters", outcomes, amt ? 14u : 13u);
        std::printf("[sweep] %s parameter page: %zu presses in %lld ms\n", amt ? "AMT" : "MT", outcomes.size(),
                    static_cast<long long>(clock.elapsed()));
    }
}

} // namespace

namespace {

// The choice boxes a station's answer fills, in the order of the table test below.
enum KeptField { kEgn, kHgn, kHatt, kLfrq, kTchn, kCoil, kKeptFields };

const struct {
    const char *combo;
    const char *key;  // in a refusal
    uint8_t tag;
} kKept[kKeptFields] = {
    {"cmbEGain", "EGN", KEL_TAG_EGN},       {"cmbHGain", "HGN", KEL_TAG_HGN},
    {"cmbHAtt", "HATT", KEL_TAG_HATT},      {"cmbNotchFilter", "LFRQ", KEL_TAG_LFRQ},
    {"cmbInputMode", "TCHN", KEL_TAG_TCHN}, {"cmbCoilType", "HNOM", KEL_TAG_COIL_ID},
};

void SetKept(sim::KelParams *kp, int field, int v)
{
    switch (field) {
    case kEgn: kp->egn = uint8_t(v); break;
    case kHgn: kp->hgn = uint8_t(v); break;
    case kHatt: kp->hatt = uint8_t(v); break;
    case kLfrq: kp->lfrq = uint8_t(v); break;
    case kTchn: kp->tchn = uint8_t(v); break;
    default: kp->coil_id = int8_t(v); break;
    }
}

std::array<int, kKeptFields> KeptOf(const sim::KelParams &kp)
{
    return {kp.egn, kp.hgn, kp.hatt, kp.lfrq, kp.tchn, kp.coil_id};
}

std::array<int, kKeptFields> KeptOf(const KelParam &p)
{
    return {p.gain.EGN, p.gain.HGN, p.gain.HATT, p.gain.LFRQ, p.filter.TCHN, p.survey.coil_id};
}

// The text a box shows for a value: the list's own text, or the value itself where no name stands
// for it.
QString KeptText(int field, int v)
{
    switch (field) {
    case kHatt:
        return v == 0 || v == 1 ? QString::fromUtf8("不衰减") : QString::fromUtf8("衰减1/%1").arg(v);
    case kLfrq: {
        const char *names[] = {"50Hz", "60Hz", "无"};
        return v >= 0 && v < 3 ? QString::fromUtf8(names[v]) : QString::number(v);
    }
    case kTchn:
        return v == 5 ? QString::fromUtf8("2电道+3磁道") : v == 6 ? QString::fromUtf8("6电道") : QString::number(v);
    case kCoil: {
        const KelCoilType *t = KelCoilTypeGet(v);
        return t ? QStringLiteral("%1(%2)").arg(QLatin1String(t->code), QLatin1String(t->model)) : QString::number(v);
    }
    default:
        return QString::number(v);
    }
}

}  // namespace

// Every choice box a station's answer fills (EGN, HGN, HATT, the notch filter, the input mode and the
// coil type), with the value drawn on and off the page's list on both modes, the others the
// simulated station's own (off the MT lists themselves): the page shows what the station holds, and
// "Set parameters" and the TBL export write it back as it is, until the operator picks another item,
// which then replaces it. A table keeps the notch and the coil type as values of fixed lists: a code
// it cannot hold is refused at the export by its key, and no file is written.
TEST_F(DlgKelSetParamLive, AStationsOwnChoicesAreShownAndWrittenBackAsTheyAre)
{
    test_util::TempDir dir("vexa_kel_keep");
    int files = 0;
    for (const bool amt : {false, true}) {
        SCOPED_TRACE(amt ? "AMT" : "MT");
        KelStation s(amt ? "kelkeep-a" : "kelkeep-m");
        ASSERT_TRUE(s.found());
        Page p(amt, amt ? kBoards10k : kBoards1k, amt ? BOARD_TYPE_AK5576 : BOARD_TYPE_AD1282, s.dev);
        const uint8_t ini = 10;
        p.acq->GetBoard()->SetIniAtt(&ini);
        const int step = p.acq->GetBoard()->GetBoardCode();
        ASSERT_EQ(step, amt ? 3 : 4);
        const std::vector<int> coils = amt ? std::vector<int>{0, 3, 2, 5} : std::vector<int>{1, 6, 4};
        const std::vector<int> on[kKeptFields] = {
            {1, step, step * step}, {1, step, step * step}, {1, ini}, {0, 1, 2}, {5, 6}, coils};
        const std::vector<int> off[kKeptFields] = {
            {2, 7, 255}, {2, 7}, {0, 4}, {3, 7}, {0, 4}, {amt ? 1 : 3, 9}};

        // What the station was sent last, and the table exported (or the refusal, naming its key).
        auto expect_written = [&](const std::array<int, kKeptFields> &want, const std::string &when) {
            SCOPED_TRACE(when);
            const std::vector<sim::Request> sets = core_test::requests_of(s.st, CMD_CODE_KEL_SET_PARAM);
            ASSERT_EQ(sets.size(), 1u);
            for (int g = 0; g < kKeptFields; ++g) {
                const sim::Tlv *t = sets[0].frame.find(kKept[g].tag);
                ASSERT_NE(t, nullptr) << kKept[g].key;
                const int sent = g == kCoil ? int(int8_t(t->as_u8())) : int(t->as_u8());
                EXPECT_EQ(sent, want[size_t(g)]) << kKept[g].key << " sent";
            }
            const std::string file = dir.path("keep" + std::to_string(++files) + ".TBL");
            dialogs.seen.clear();
            dialogs.answers = {Dialogs::Choose(file), Dialogs::Return(QMessageBox::Ok)};
            child<QPushButton>(p.dlg, "btnOutputTbl")->click();
            ASSERT_TRUE(dialogs.answers.empty());
            const QString box = dialogs.seen.back().text;
            const char *unheld = want[kLfrq] > 2 ? "LFRQ" : !KelCoilTypeGet(want[kCoil]) ? "HNOM" : nullptr;
            if (unheld) {
                EXPECT_TRUE(box.startsWith(QString::fromUtf8("导出失败！")) && box.contains(QLatin1String(unheld)))
                    << box.toStdString();
                EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file)));
                return;
            }
            EXPECT_EQ(box.toStdString(), "导出成功！");
            KelParam back = {};
            ASSERT_GT(KelParamReadTbl(file.c_str(), &back), 0);
            const std::array<int, kKeptFields> read = KeptOf(back);
            for (int g = 0; g < kKeptFields; ++g) {
                // A table stores an attenuation as its factor: a divisor of 0 sets none, as 1 does.
                const int w = g == kHatt && want[size_t(g)] == 0 ? 1 : want[size_t(g)];
                EXPECT_EQ(read[size_t(g)], w) << kKept[g].key << " in the table";
            }
        };

        for (int f = 0; f < kKeptFields; ++f) {
            for (const bool listed : {true, false}) {
                for (const int v : listed ? on[f] : off[f]) {
                    SCOPED_TRACE(std::string(kKept[f].key) + " = " + std::to_string(v) + (listed ? " listed" : " off the list"));
                    sim::KelParams kp;
                    kp.mtsr = amt ? 0 : 1;
                    SetKept(&kp, f, v);
                    s.acq_sim.set_kel(kp);
                    ASSERT_EQ(p.acq->SendCmdGetParam(true), 0);
                    p.show();
                    std::array<int, kKeptFields> want = KeptOf(kp);
                    for (int g = 0; g < kKeptFields; ++g)
                        EXPECT_EQ(p.combo(kKept[g].combo)->currentText().toStdString(),
                                  KeptText(g, want[size_t(g)]).toStdString())
                            << kKept[g].combo << " shown";

                    s.st.inst.clear_record();
                    child<QPushButton>(p.dlg, "btnSetParam")->click();
                    expect_written(want, "set as shown");

                    // Another item of the list picked replaces the value; the rest stay as held.
                    const int pick = on[f][0] != v ? on[f][0] : on[f][1];
                    QComboBox *box = p.combo(kKept[f].combo);
                    box->setCurrentIndex(box->findText(KeptText(f, pick)));
                    ASSERT_EQ(box->currentText(), KeptText(f, pick));
                    want[size_t(f)] = pick;
                    s.st.inst.clear_record();
                    child<QPushButton>(p.dlg, "btnSetParam")->click();
                    expect_written(want, "another item picked");
                }
            }
        }
    }
}

// The page over a station whose own set is off its lists (gain 2, attenuation 1/4, the other
// mode's coil), in Chinese and in English, saved for a look (VEXA_SHOT_DIR names the folder).
TEST_F(DlgKelSetParamLive, PicturesOfAStationsOwnChoicesOffTheLists)
{
    KelStation s("kelkeep-shot");
    ASSERT_TRUE(s.found());
    sim::KelParams kp;
    kp.mtsr = 1;
    SetKept(&kp, kEgn, 2);
    SetKept(&kp, kHatt, 4);
    SetKept(&kp, kCoil, 3);
    s.acq_sim.set_kel(kp);
    for (const bool english : {false, true}) {
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        Page p(false, kBoards1k, BOARD_TYPE_AD1282, s.dev);
        ASSERT_EQ(p.acq->SendCmdGetParam(true), 0);
        p.show();
        EXPECT_EQ(p.combo("cmbEGain")->currentText(), QStringLiteral("2"));
        test_util::SaveWidgetShot(p.dlg, english ? QStringLiteral("kel_own_choices_en.png")
                                                 : QStringLiteral("kel_own_choices_zh.png"));
    }
}
