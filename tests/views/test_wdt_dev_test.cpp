// The device test page on a station's KEL objects: the lists a binding fills, the record shown and
// saved back (times 8 hours ahead on screen), values outside the lists, the data per hour, the stop
// time mark, the GPS-synchronised times from a discovered simulated station's own report, an
// object without board, and the page's pictures in Chinese and in English.
#include "views/wdt_dev_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include "core/live_acq_station.h"
#include "core/station/acq_ch_prm.h"
#include "core/text_forms.h"
#include "dev_page_fixture.h"
#include "plot_fixture.h"
#include "sim/sim_info.h"
#include "ui/item_delegates.h"
#include "ui/ui_util.h"
#include "views/model_ch_param.h"
#include "views/table_view_ch_param.h"
#include "widget_shot.h"

namespace {

using views_test::BuiltStation;
using views_test::WithPrm;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

// 2020/01/01 10:00:00 in Shanghai (ctest pins TZ), on the instrument's clock.
constexpr int32_t kT = 1577844000 - TIME_8H_SECS;

struct Page {
    Page()
    {
        page.resize(720, 560);
    }
    template <typename T>
    T *w(const char *name) const
    {
        T *found = page.findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QComboBox *cmb(const char *name) const { return w<QComboBox>(name); }
    QLineEdit *edt(const char *name) const { return w<QLineEdit>(name); }
    QStringList items(const char *name) const
    {
        QStringList out;
        for (int i = 0; i < cmb(name)->count(); ++i)
            out << cmb(name)->itemText(i);
        return out;
    }
    QString text(const char *name) const { return cmb(name)->currentText(); }
    bool time_controls_enabled() const
    {
        return edt("edtStartTime")->isEnabled() && edt("edtStopTime")->isEnabled() &&
               w<QPushButton>("btnSyncTimeStart")->isEnabled() && w<QPushButton>("btnSyncTimeStop")->isEnabled();
    }
    bool time_controls_disabled() const
    {
        return !edt("edtStartTime")->isEnabled() && !edt("edtStopTime")->isEnabled() &&
               !w<QPushButton>("btnSyncTimeStart")->isEnabled() && !w<QPushButton>("btnSyncTimeStop")->isEnabled();
    }

    CWdtDevTest page;
};

TEST(WdtDevTest, RecordShownAndSavedBack)
{
    BuiltStation st(views_test::kBoard1k);
    const CGeoAcqPtr acq = st.Kel(false);
    WithPrm(acq, [](AcqChPrm *p) {
        p->sample_rate = 2400;
        p->dsp_notch = 1;
        p->timed = 1;
        p->save = 1;
        p->start_time = kT;
        p->end_time = kT + 3600;
        AcqChPrmSetName(p, "测试01");
        p->cal_freq = 436.3636f;
        p->extra_present = 1;
        AcqChPrmSetAtt(p, 2, 8);
    });
    Page p;
    p.page.SetGeoAcq(acq);

    EXPECT_EQ(p.items("cmbSampleRate"), (QStringList{"15", "150", "2400"}));
    EXPECT_EQ(p.items("cmbDspNotch"), (QStringList{"50Hz", "60Hz", "无"}));
    EXPECT_EQ(p.items("cmbAcqType"), (QStringList{"非同步采集", "GPS同步采集"}));
    EXPECT_EQ(p.items("cmbDataSave"), (QStringList{"不保存", "保存测试数据"}));
    EXPECT_EQ(p.items("cmbClbFreq"), (QStringList{"0", "0.09375", "0.234375", "0.375", "2.5", "20", "24", "48",
                                                  "240", "436.3636", "480"}));
    EXPECT_EQ(p.text("cmbSampleRate"), QStringLiteral("2400"));
    EXPECT_EQ(p.text("cmbDspNotch"), QStringLiteral("60Hz"));
    EXPECT_EQ(p.text("cmbAcqType"), QStringLiteral("GPS同步采集"));
    EXPECT_EQ(p.text("cmbDataSave"), QStringLiteral("保存测试数据"));
    EXPECT_EQ(p.text("cmbClbFreq"), QStringLiteral("436.3636"));
    EXPECT_EQ(p.edt("edtStartTime")->text(), QStringLiteral("2020/01/01 10:00:00"));
    EXPECT_EQ(p.edt("edtStopTime")->text(), QStringLiteral("2020/01/01 11:00:00"));
    EXPECT_EQ(p.edt("edtDataSaveName")->text(), QStringLiteral("测试01"));
    EXPECT_TRUE(p.time_controls_enabled());
    EXPECT_TRUE(p.edt("edtDataSaveName")->isEnabled());
    // Six channels at 2400 Hz: 207,360,000 bytes an hour.
    EXPECT_EQ(p.w<QLabel>("lbDataRate")->text(), QStringLiteral("197.8MB"));
    EXPECT_EQ(p.page.Model()->index(2, 1).data().toString(), QStringLiteral("1/8"));

    // Saved unchanged: the same record, without the extended flag.
    p.page.UpdateParam(true);
    WithPrm(acq, [](AcqChPrm *r) {
        EXPECT_EQ(r->sample_rate, 2400u);
        EXPECT_EQ(r->dsp_notch, 1);
        EXPECT_EQ(r->timed, 1);
        EXPECT_EQ(r->save, 1);
        EXPECT_EQ(r->start_time, kT);
        EXPECT_EQ(r->end_time, kT + 3600);
        EXPECT_STREQ(r->file_name, "测试01");
        EXPECT_FLOAT_EQ(r->cal_freq, 436.3636f);
        EXPECT_EQ(r->extra_present, 0);
    });

    // The operator's choices.
    p.cmb("cmbSampleRate")->setCurrentIndex(1);
    EXPECT_EQ(p.w<QLabel>("lbDataRate")->text(), QStringLiteral("12.4MB"));
    p.cmb("cmbDspNotch")->setCurrentIndex(2);
    p.cmb("cmbAcqType")->setCurrentIndex(0);
    EXPECT_TRUE(p.time_controls_disabled());
    p.cmb("cmbDataSave")->setCurrentIndex(0);
    EXPECT_FALSE(p.edt("edtDataSaveName")->isEnabled());
    p.edt("edtStartTime")->setText(QStringLiteral("2020/01/02 08:30:00"));
    p.edt("edtDataSaveName")->setText(QStringLiteral("abc"));
    p.cmb("cmbClbFreq")->setCurrentIndex(4);
    p.page.UpdateParam(true);
    WithPrm(acq, [](AcqChPrm *r) {
        EXPECT_EQ(r->sample_rate, 150u);
        EXPECT_EQ(r->dsp_notch, 2);
        EXPECT_EQ(r->timed, 0);
        EXPECT_EQ(r->save, 0);
        EXPECT_EQ(r->start_time, kT + 86400 - 90 * 60);
        EXPECT_STREQ(r->file_name, "abc");
        EXPECT_FLOAT_EQ(r->cal_freq, 2.5f);
    });

    views_test::ExpectCalFreqsFoundAgain(p.page, p.cmb("cmbClbFreq"), acq);
}

// An instrument's values that no item offers leave each combo where it was: on a first binding that
// is no choice, and a save with no choice keeps the record's value.
TEST(WdtDevTest, ValuesOutsideTheListsKeepTheCombosAndTheRecord)
{
    BuiltStation st(views_test::kBoard10k);
    const CGeoAcqPtr acq = st.Kel(true);
    WithPrm(acq, [](AcqChPrm *p) {
        p->sample_rate = 1234;
        p->dsp_notch = 5;
        p->timed = 7;
        p->save = 3;
        p->cal_freq = 100.0f;
    });
    Page p;
    p.page.SetGeoAcq(acq);
    for (const char *name : {"cmbSampleRate", "cmbDspNotch", "cmbAcqType", "cmbDataSave", "cmbClbFreq"})
        EXPECT_EQ(p.cmb(name)->currentIndex(), -1) << name;
    EXPECT_EQ(p.w<QLabel>("lbDataRate")->text(), QStringLiteral("0B"));
    EXPECT_TRUE(p.time_controls_disabled());
    p.page.UpdateParam(true);
    WithPrm(acq, [](AcqChPrm *r) {
        EXPECT_EQ(r->sample_rate, 1234u);
        EXPECT_EQ(r->dsp_notch, 5);
        EXPECT_EQ(r->timed, 7);
        EXPECT_EQ(r->save, 3);
        EXPECT_FLOAT_EQ(r->cal_freq, 100.0f);
    });

    // Chosen but not stored, then bound again to a record that holds such values: the page shows
    // what the record holds, never a choice it does not hold.
    p.cmb("cmbSampleRate")->setCurrentIndex(2);
    p.cmb("cmbDspNotch")->setCurrentIndex(1);
    p.cmb("cmbClbFreq")->setCurrentIndex(5);
    p.page.SetGeoAcq(acq);
    for (const char *name : {"cmbSampleRate", "cmbDspNotch", "cmbClbFreq"})
        EXPECT_EQ(p.cmb(name)->currentIndex(), -1) << name;
}

// The MT/AMT dialog binds its device-test page to each station the operator selects. Station A
// is shown with values the lists offer; the operator selects station B, whose sample rate, notch,
// acquisition kind, saving and calibration frequency no item offers, touches nothing and starts the
// test: B's record must keep its own values. The combos keep A's choices, and the start sends A's
// values to B, which nobody chose for it.
TEST(WdtDevTest, AnotherStationsValuesOutsideTheListsAreNotReplacedByTheLastStations)
{
    BuiltStation a(views_test::kBoard10k);
    BuiltStation b(views_test::kBoard10k);
    const CGeoAcqPtr acq_a = a.Kel(true);
    const CGeoAcqPtr acq_b = b.Kel(true);
    const uint32_t listed = acq_a->GetSampleRates().front();
    WithPrm(acq_a, [listed](AcqChPrm *p) {
        p->sample_rate = listed;
        p->dsp_notch = 1;
        p->timed = 0;
        p->save = 0;
        p->cal_freq = 20.0f;
    });
    WithPrm(acq_b, [](AcqChPrm *p) {
        p->sample_rate = 1234;
        p->dsp_notch = 5;
        p->timed = 7;
        p->save = 3;
        p->cal_freq = 100.0f;
    });
    Page p;
    p.page.SetGeoAcq(acq_a);
    ASSERT_EQ(p.text("cmbSampleRate"), QString::number(listed));
    p.page.SetGeoAcq(acq_b);
    p.page.UpdateParam(true);
    WithPrm(acq_b, [](AcqChPrm *r) {
        EXPECT_EQ(r->sample_rate, 1234u);
        EXPECT_EQ(r->dsp_notch, 5);
        EXPECT_EQ(r->timed, 7);
        EXPECT_EQ(r->save, 3);
        EXPECT_FLOAT_EQ(r->cal_freq, 100.0f);
    });
}

// A stop marked red is also refused at the start, naming both times, when the test is synchronised
// on them.
TEST(WdtDevTest, StopTimeMarkedAndRefusedUnlessMoreThanFourSecondsAfterStart)
{
    BuiltStation st(views_test::kBoard10k);
    Page p;
    p.page.SetGeoAcq(st.Kel(true));
    p.page.findChild<QComboBox *>(QStringLiteral("cmbAcqType"))->setCurrentIndex(CWdtDevTest::ACQ_GPS_SYNC);
    p.edt("edtStartTime")->setText(QStringLiteral("2020/01/01 10:00:00"));
    const struct {
        const char *stop;
        bool marked;
    } rows[] = {
        {"2020/01/01 10:00:04", true},
        {"2020/01/01 10:00:05", false},
        {"2020/01/01 09:00:00", true},
        {"2020/01/02 10:00:00", false},
    };
    for (const auto &r : rows) {
        p.edt("edtStopTime")->setText(QString::fromLatin1(r.stop));
        p.page.UpdateCtrlState();
        EXPECT_EQ(p.edt("edtStopTime")->styleSheet(), r.marked ? QString::fromLatin1(UI_WARN_STYLE) : QString())
            << r.stop;
        EXPECT_EQ(p.page.CheckFields().toStdString(),
                  r.marked ? "停止时间(Local)必须比开始时间(Local)晚4秒以上！" : "")
            << r.stop;
    }
}

// The times come from what a discovered simulated station reports of its GPS clock, on objects it
// made from its own configuration block.
TEST(WdtDevTest, SyncButtonsTakeTheNextMinuteOfTheStationsGpsClock)
{
    core_test::DiscoveredStation sim_st("devtest", core_test::live_ports());
    ASSERT_NE(sim_st.wait_found(), nullptr);
    auto dev = std::make_shared<CDev>(nullptr, sim_st.name);
    auto report = [&](uint32_t gps_time) {
        sim::InfoReply info;
        sim::GpsBlock gps;
        gps.time = gps_time;
        info.blocks[sim::kInfoTagGps] = gps.bytes();
        sim::CfgBlock cfg;
        cfg.board_mask = views_test::kBoard1k;
        cfg.method_mask = views_test::kKelMethods;
        info.blocks[sim::kInfoTagCfg] = cfg.bytes();
        sim_st.inst.set_info_reply(info);
        auto cmd = std::make_shared<CCmdTxGetInfo>(dev);
        cmd->SetParamS8(GET_INFO_TAG_GPS, 1);
        cmd->SetParamS8(GET_INFO_TAG_CFG, 1);
        g_job_get_info->AddCmd(cmd, true);
        ASSERT_EQ(cmd->Wait(int(test_util::kWait.count())), CMD_WAIT_OK);
    };
    report(uint32_t(kT));
    const CGeoAcqPtr mt = dev->GetGeoAcq(GEO_MT);
    ASSERT_TRUE(mt && mt->GetBoard());
    Page p;
    p.page.SetGeoAcq(mt);
    p.cmb("cmbAcqType")->setCurrentIndex(CWdtDevTest::ACQ_GPS_SYNC);
    p.edt("edtStopTime")->setText(QStringLiteral("2020/01/01 09:00:00"));
    p.page.UpdateCtrlState();
    ASSERT_EQ(p.edt("edtStopTime")->styleSheet(), QString::fromLatin1(UI_WARN_STYLE));

    p.w<QPushButton>("btnSyncTimeStart")->click();
    EXPECT_EQ(p.edt("edtStartTime")->text(), QStringLiteral("2020/01/01 10:01:00"));
    report(uint32_t(kT + 59));
    p.w<QPushButton>("btnSyncTimeStop")->click();
    EXPECT_EQ(p.edt("edtStopTime")->text(), QStringLiteral("2020/01/01 10:01:00"));
    // The mark waits for the owner's next refresh.
    EXPECT_EQ(p.edt("edtStopTime")->styleSheet(), QString::fromLatin1(UI_WARN_STYLE));

    p.page.UpdateParam(true);
    WithPrm(mt, [](AcqChPrm *r) {
        EXPECT_EQ(r->timed, 1);
        EXPECT_EQ(r->start_time, kT + 60);
        EXPECT_EQ(r->end_time, kT + 60);
    });
}

// Nothing to show: the page keeps what it showed and the lists stay empty, whatever is clicked.
TEST(WdtDevTest, ObjectWithoutBoardLeavesThePageAsItWas)
{
    BuiltStation st(views_test::kBoard1k);
    const CGeoAcqPtr boardless = st.Kel(true);
    ASSERT_FALSE(boardless->GetBoard());
    st.SetGpsTime(uint32_t(kT));
    Page p;
    for (const CGeoAcqPtr &acq : {boardless, CGeoAcqPtr()}) {
        p.page.SetGeoAcq(acq);
        EXPECT_EQ(p.cmb("cmbSampleRate")->count(), 0);
        EXPECT_EQ(p.cmb("cmbClbFreq")->count(), 0);
        EXPECT_EQ(p.w<QLabel>("lbDataRate")->text(), QStringLiteral("1.5MB"));
        EXPECT_EQ(p.page.Model()->rowCount(), 0);
        p.w<QPushButton>("btnSyncTimeStart")->click();
        EXPECT_EQ(p.edt("edtStartTime")->text(), QStringLiteral("1971/01/01 01:01:01"));
        p.page.UpdateParam(true);
    }

    // Bound before, the page keeps showing the earlier record.
    p.page.SetGeoAcq(st.Kel(false));
    ASSERT_EQ(p.page.Model()->columnCount(), 3);
    p.page.SetGeoAcq(boardless);
    EXPECT_EQ(p.page.Model()->columnCount(), 3);
    EXPECT_EQ(p.cmb("cmbSampleRate")->count(), 3);
}

// A binding to another board announces the new shape once, and the table follows it.
TEST(WdtDevTest, BindingAnnouncesTheTablesShape)
{
    BuiltStation st1k(views_test::kBoard1k);
    BuiltStation st10k(views_test::kBoard10k);
    Page p;
    qRegisterMetaType<QList<QPersistentModelIndex>>();
    qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
    QSignalSpy layout(p.page.Model(), &QAbstractItemModel::layoutChanged);
    auto *table = p.w<CTableViewChParam>("tbChParam");
    p.page.SetGeoAcq(st1k.Kel(false));
    EXPECT_EQ(layout.count(), 1);
    EXPECT_EQ(table->horizontalHeader()->count(), 3);
    p.page.SetGeoAcq(st10k.Kel(true));
    EXPECT_EQ(layout.count(), 2);
    EXPECT_EQ(table->horizontalHeader()->count(), 4);
    EXPECT_EQ(table->verticalHeader()->count(), 6);
    EXPECT_NE(qobject_cast<CItemCmb *>(table->itemDelegateForColumn(3)), nullptr);
    EXPECT_EQ(p.items("cmbSampleRate"), (QStringList{"150", "2400", "24000"}));
}

TEST(WdtDevTest, Pictures)
{
    BuiltStation st(views_test::kBoard10k);
    const CGeoAcqPtr acq = st.Kel(true);
    WithPrm(acq, [](AcqChPrm *p) {
        p->sample_rate = 2400;
        p->timed = 1;
        p->save = 1;
        p->start_time = kT;
        p->end_time = kT + 3600;
        AcqChPrmSetAtt(p, 0, 8);
        AcqChPrmSetInput(p, 1, 1);
        AcqChPrmSetGain(p, 2, 0, 9);
    });
    {
        Page p;
        p.page.SetGeoAcq(acq);
        test_util::SaveWidgetShot(p.page, QStringLiteral("dev_test_zh.png"));
    }
    {
        views_test::English en;
        Page p;
        p.page.SetGeoAcq(acq);
        EXPECT_EQ(p.w<QGroupBox>("groupBox")->title(), QStringLiteral("Acquisition"));
        EXPECT_EQ(p.text("cmbAcqType"), QStringLiteral("GPS synchronised"));
        EXPECT_EQ(p.page.Model()->index(1, 0).data().toString(), QStringLiteral("Calibration signal"));
        test_util::SaveWidgetShot(p.page, QStringLiteral("dev_test_en.png"));
    }
}

// The operator saves the test data under a file name of 300 bytes (the record holds 255 and the
// NUL). The start asks the page's check first: it has no word for the name, and the save cuts it to
// 255 bytes, which the start sends as the file the station writes: a name nobody typed. The MT
// page's names are refused by their field; this one must be too, and the record keep its own.
TEST(WdtDevTest, AFileNameLongerThanItsFieldIsRefusedByNameNotCut)
{
    BuiltStation st(views_test::kBoard1k);
    const CGeoAcqPtr acq = st.Kel(false);
    WithPrm(acq, [](AcqChPrm *p) {
        p->save = 1;
        AcqChPrmSetName(p, "test01");
    });
    Page p;
    p.page.SetGeoAcq(acq);
    ASSERT_TRUE(p.edt("edtDataSaveName")->isEnabled());
    ASSERT_TRUE(p.page.CheckFields().isEmpty());

    p.edt("edtDataSaveName")->setText(QString(300, QLatin1Char('n')));
    const QString refused = p.page.CheckFields();
    const QString label = p.w<QLabel>("label_6")->text().trimmed();
    EXPECT_TRUE(refused.contains(label.left(label.size() - 1))) << "refusal: \"" << refused.toStdString() << "\"";
    p.page.UpdateParam(true);
    WithPrm(acq, [](AcqChPrm *r) { EXPECT_STREQ(r->file_name, "test01"); });
}

}  // namespace
