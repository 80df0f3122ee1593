// The device parameter page of the aviation survey on a station's KEL objects: the record shown and
// saved back (times 8 hours ahead on screen, the three flags forced), the calibration frequency found
// from its float, the saved channels of a record of more than six channels, a file name too long for
// its field, the data per hour, the start time from the station's GPS clock, an empty binding, and
// the page's pictures in Chinese and in English.
#include "methods/kel/wdt_dev_set_param.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/station/acq_ch_prm.h"
#include "core/station/board.h"
#include "core/text_forms.h"
#include "views/dev_page_fixture.h"
#include "views/model_ch_param.h"
#include "views/plot_fixture.h"
#include "widget_shot.h"

namespace {

using views_test::BuiltStation;
using views_test::WithPrm;

// 2020/01/01 10:00:00 in Shanghai (ctest pins TZ), on the instrument's clock.
constexpr int32_t kT = 1577844000 - TIME_8H_SECS;

struct Page {
    Page() { page.resize(720, 720); }
    template <typename T>
    T *w(const char *name) const
    {
        T *found = page.findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QComboBox *cmb(const char *name) const { return w<QComboBox>(name); }
    QLineEdit *edt(const char *name) const { return w<QLineEdit>(name); }
    QString text(const char *name) const { return cmb(name)->currentText(); }
    QString boxes() const
    {
        QString out;
        for (const char *name : {"cb1", "cb2", "cb3", "cb4", "cb5", "cb6"})
            out += w<QCheckBox>(name)->isChecked() ? QLatin1Char('x') : QLatin1Char('.');
        return out;
    }
    void set_boxes(const char *pattern) const
    {
        const char *names[] = {"cb1", "cb2", "cb3", "cb4", "cb5", "cb6"};
        for (int i = 0; i < 6; ++i)
            w<QCheckBox>(names[i])->setChecked(pattern[i] == 'x');
    }

    CWdtDevSetParam page;
};

std::string Extra(const AcqChPrm *r)
{
    std::string out;
    for (uint8_t ch = 0; ch < r->ch_num; ++ch)
        out += AcqChPrmGetExtra(r, ch) ? 'x' : '.';
    return out;
}

TEST(WdtDevSetParam, RecordShownAndSavedBackWithTheFlagsForced)
{
    BuiltStation st(views_test::kBoard1k);
    const CGeoAcqPtr acq = st.Kel(false);
    WithPrm(acq, [](AcqChPrm *p) {
        p->sample_rate = 2400;
        p->dsp_notch = 1;
        p->cal_freq = 0;
        p->start_time = kT;
        p->timed = 1;
        p->save = 0;
        p->extra_present = 0;
        AcqChPrmSetName(p, "航测01");
    });
    Page p;
    p.page.SetGeoAcq(acq);

    EXPECT_EQ(p.text("cmbSampleRate_ali"), QStringLiteral("2400"));
    EXPECT_EQ(p.text("cmbDspNotch_ali"), QStringLiteral("60Hz"));
    EXPECT_EQ(p.text("cmbClbFreq_ali"), QStringLiteral("0"));
    EXPECT_EQ(p.cmb("cmbDspNotch_ali")->count(), 3);
    EXPECT_EQ(p.cmb("cmbClbFreq_ali")->count(), 11);
    EXPECT_EQ(p.boxes(), QStringLiteral("xxxxxx"));  // a new record saves every channel
    EXPECT_EQ(p.edt("edtStartTime")->text(), QStringLiteral("2020/01/01 10:00:00"));
    EXPECT_EQ(p.edt("edtDataSaveName_ali")->text(), QStringLiteral("航测01"));
    EXPECT_EQ(p.w<QLabel>("lbDataRate_2")->text(), QStringLiteral("197.8MB"));
    EXPECT_EQ(p.page.Model()->rowCount(), 6);
    {
        acq->Lock();
        EXPECT_EQ(p.page.GetChPrm(), acq->GetTestPrm());
        acq->Unlock();
    }

    // Saved unchanged: the same values, the time back on the instrument's clock, the flags forced.
    p.page.UpdateParam(true);
    WithPrm(acq, [](AcqChPrm *r) {
        EXPECT_EQ(r->sample_rate, 2400u);
        EXPECT_EQ(r->dsp_notch, 1);
        EXPECT_EQ(r->start_time, kT);
        EXPECT_STREQ(r->file_name, "航测01");
        EXPECT_EQ(r->cal_freq, 0.0f);
        EXPECT_EQ(r->timed, 0);
        EXPECT_EQ(r->save, 1);
        EXPECT_EQ(r->extra_present, 1);
        EXPECT_EQ(Extra(r), "xxxxxx");
    });

    // The operator's choices; six channels at 150 Hz are 12,960,000 bytes an hour.
    p.cmb("cmbSampleRate_ali")->setCurrentIndex(1);
    EXPECT_EQ(p.w<QLabel>("lbDataRate_2")->text(), QStringLiteral("12.4MB"));
    p.cmb("cmbDspNotch_ali")->setCurrentIndex(2);
    p.cmb("cmbClbFreq_ali")->setCurrentIndex(9);
    p.edt("edtStartTime")->setText(QStringLiteral("2020/01/02 08:30:00"));
    p.set_boxes("x.x..x");
    p.page.UpdateParam(true);
    WithPrm(acq, [](AcqChPrm *r) {
        EXPECT_EQ(r->sample_rate, 150u);
        EXPECT_EQ(r->dsp_notch, 2);
        EXPECT_FLOAT_EQ(r->cal_freq, 436.3636f);
        EXPECT_EQ(r->start_time, kT + 86400 - 90 * 60);
        EXPECT_EQ(Extra(r), "x.x..x");
    });

    // Shown again from the record on a fresh page.
    Page q;
    q.page.SetGeoAcq(acq);
    EXPECT_EQ(q.boxes(), QStringLiteral("x.x..x"));
    EXPECT_EQ(q.text("cmbClbFreq_ali"), QStringLiteral("436.3636"));
    EXPECT_EQ(q.text("cmbDspNotch_ali"), QStringLiteral("无"));
    EXPECT_EQ(q.edt("edtStartTime")->text(), QStringLiteral("2020/01/02 08:30:00"));
}

// Every item is found again from its float record, 436.3636 included, and a save sends it back
// unchanged.
TEST(WdtDevSetParam, CalibrationFrequencyFoundFromItsFloat)
{
    BuiltStation st(views_test::kBoard10k);
    const CGeoAcqPtr acq = st.Kel(true);
    Page p;
    p.page.SetGeoAcq(acq);
    views_test::ExpectCalFreqsFoundAgain(p.page, p.cmb("cmbClbFreq_ali"), acq);
    EXPECT_EQ(p.cmb("cmbClbFreq_ali")->count(), 11);
}

// Values no item offers leave each combo where it was, and a save with nothing chosen keeps the
// record's value rather than sending 0 Hz or notch 255.
TEST(WdtDevSetParam, ValuesOutsideTheListsKeepTheRecord)
{
    BuiltStation st(views_test::kBoard10k);
    const CGeoAcqPtr acq = st.Kel(true);
    WithPrm(acq, [](AcqChPrm *p) {
        p->sample_rate = 1234;
        p->dsp_notch = 5;
        p->cal_freq = 100.0f;
    });
    Page p;
    p.page.SetGeoAcq(acq);
    for (const char *name : {"cmbSampleRate_ali", "cmbDspNotch_ali", "cmbClbFreq_ali"})
        EXPECT_EQ(p.cmb(name)->currentIndex(), -1) << name;
    p.page.UpdateParam(true);
    WithPrm(acq, [](AcqChPrm *r) {
        EXPECT_EQ(r->sample_rate, 1234u);
        EXPECT_EQ(r->dsp_notch, 5);
        EXPECT_FLOAT_EQ(r->cal_freq, 100.0f);
        EXPECT_EQ(r->save, 1);
    });
}

// The aviation survey binds this one page to each station the operator selects. Station A is shown
// with values its lists offer; the operator selects station B, whose sample rate, notch and
// calibration frequency no item offers, touches nothing and starts the test: B's record must keep
// its own values. The combos keep A's choices instead, and the start sends A's rate, notch and
// frequency to B, which nobody chose for it.
TEST(WdtDevSetParam, AnotherStationsValuesOutsideTheListsAreNotReplacedByTheLastStations)
{
    BuiltStation a(views_test::kBoard10k);
    BuiltStation b(views_test::kBoard10k);
    const CGeoAcqPtr acq_a = a.Kel(true);
    const CGeoAcqPtr acq_b = b.Kel(true);
    const uint32_t listed = acq_a->GetSampleRates().front();
    WithPrm(acq_a, [listed](AcqChPrm *p) {
        p->sample_rate = listed;
        p->dsp_notch = 1;
        p->cal_freq = 20.0f;
    });
    WithPrm(acq_b, [](AcqChPrm *p) {
        p->sample_rate = 1234;
        p->dsp_notch = 5;
        p->cal_freq = 100.0f;
    });
    Page p;
    p.page.SetGeoAcq(acq_a);
    ASSERT_EQ(p.text("cmbSampleRate_ali"), QString::number(listed));
    p.page.SetGeoAcq(acq_b);
    p.page.UpdateParam(true);
    WithPrm(acq_b, [](AcqChPrm *r) {
        EXPECT_EQ(r->sample_rate, 1234u);
        EXPECT_EQ(r->dsp_notch, 5);
        EXPECT_FLOAT_EQ(r->cal_freq, 100.0f);
    });
}

// Eight channels: the six boxes set and show the first six flags; the last two stay as they were.
class Board8 : public CBoardAd1282 {
public:
    int GetChCnt() const override { return 8; }
};

TEST(WdtDevSetParam, RecordOfMoreThanSixChannelsUsesTheFirstSix)
{
    BuiltStation st(views_test::kBoard1k);
    const CGeoAcqPtr acq = st.Kel(true);
    ASSERT_FALSE(acq->GetBoard());
    acq->SetBoard(std::make_shared<Board8>(), st.Kel(false)->GetDspType());
    WithPrm(acq, [](AcqChPrm *r) {
        ASSERT_EQ(r->ch_num, 8);
        AcqChPrmSetExtra(r, 1, 0);
        AcqChPrmSetExtra(r, 7, 0);
    });
    Page p;
    p.page.SetGeoAcq(acq);
    EXPECT_EQ(p.boxes(), QStringLiteral("x.xxxx"));
    EXPECT_EQ(p.page.Model()->rowCount(), 8);
    p.set_boxes(".x....");
    p.page.UpdateParam(true);
    WithPrm(acq, [](AcqChPrm *r) { EXPECT_EQ(Extra(r), ".x....x."); });
}

// The field counts bytes of UTF-8, not characters: a name of 101 characters and 301 bytes is refused
// by the field's label, the record keeps its own name; one of 85 characters and 253 bytes is taken
// whole.
TEST(WdtDevSetParam, AFileNameLongerThanItsFieldIsRefusedByNameNotCut)
{
    const struct {
        int wide;  // characters of three bytes after the "a"
        bool fits;
    } rows[] = {{100, false}, {84, true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.wide);
        BuiltStation st(views_test::kBoard1k);
        const CGeoAcqPtr acq = st.Kel(false);
        WithPrm(acq, [](AcqChPrm *r) { AcqChPrmSetName(r, "test01"); });
        Page p;
        p.page.SetGeoAcq(acq);
        ASSERT_TRUE(p.page.CheckFields().isEmpty()) << p.page.CheckFields().toStdString();

        const QString name = QStringLiteral("a") + QString(row.wide, QChar(0x6d4b));
        p.edt("edtDataSaveName_ali")->setText(name);
        const QString refused = p.page.CheckFields();
        const QString label = p.w<QLabel>("label_4")->text().trimmed();
        if (row.fits)
            EXPECT_TRUE(refused.isEmpty()) << refused.toStdString();
        else
            EXPECT_TRUE(refused.contains(label.left(label.size() - 1)) && refused.contains(name))
                << "refusal: \"" << refused.toStdString() << "\"";
        p.page.UpdateParam(true);
        WithPrm(acq, [&](AcqChPrm *r) { EXPECT_EQ(QString::fromUtf8(r->file_name), row.fits ? name : QStringLiteral("test01")); });
    }
}

// The next whole minute after the station's GPS clock, on the computer's clock, as the device test
// page takes it; the record takes it on the next save, back on the instrument's clock.
TEST(WdtDevSetParam, TimeSyncTakesTheNextMinuteOfTheGpsClock)
{
    BuiltStation st(views_test::kBoard1k);
    const CGeoAcqPtr acq = st.Kel(false);
    Page p;
    p.page.SetGeoAcq(acq);
    int32_t before = 0;
    WithPrm(acq, [&](AcqChPrm *r) { before = r->start_time; });
    const struct {
        int32_t gps;  // seconds after kT, instrument clock
        const char *shown;
    } rows[] = {
        {2 * 3600 + 34 * 60 + 56, "2020/01/01 12:35:00"},
        {2 * 3600 + 34 * 60, "2020/01/01 12:35:00"},
        {14 * 3600 - 1, "2020/01/02 00:00:00"},
    };
    for (const auto &r : rows) {
        st.SetGpsTime(uint32_t(kT + r.gps));
        p.w<QPushButton>("btnTimeSync")->click();
        EXPECT_EQ(p.edt("edtStartTime")->text(), QString::fromLatin1(r.shown)) << r.gps;
    }
    WithPrm(acq, [&](AcqChPrm *r) { EXPECT_EQ(r->start_time, before); });  // not written before a save
    p.page.UpdateParam(true);
    WithPrm(acq, [](AcqChPrm *r) { EXPECT_EQ(r->start_time, kT + 14 * 3600); });
}

// Nothing to show: whatever is clicked, the page keeps what it showed and the record is untouched.
TEST(WdtDevSetParam, EmptyBindingChangesNothing)
{
    BuiltStation st(views_test::kBoard1k);
    st.SetGpsTime(uint32_t(kT));
    const CGeoAcqPtr boardless = st.Kel(true);
    ASSERT_FALSE(boardless->GetBoard());
    Page p;
    for (const CGeoAcqPtr &acq : {CGeoAcqPtr(), boardless}) {
        p.page.SetGeoAcq(acq);
        EXPECT_EQ(p.cmb("cmbSampleRate_ali")->count(), 0);
        EXPECT_EQ(p.cmb("cmbClbFreq_ali")->count(), 0);
        EXPECT_EQ(p.w<QLabel>("lbDataRate_2")->text(), QStringLiteral("1.5MB"));
        EXPECT_EQ(p.boxes(), QStringLiteral("xx.xx."));
        p.w<QPushButton>("btnTimeSync")->click();
        EXPECT_EQ(p.edt("edtStartTime")->text(), QString());
        p.page.UpdateParam(true);
        p.page.onCmbSamplerateChanged(QStringLiteral("2400"));
        EXPECT_EQ(p.w<QLabel>("lbDataRate_2")->text(), QStringLiteral("1.5MB"));
        EXPECT_EQ(p.page.GetChPrm(), nullptr);
    }

    // Bound before, the page keeps showing the earlier station's lists and record.
    const CGeoAcqPtr mt = st.Kel(false);
    p.page.SetGeoAcq(mt);
    const QString name = p.edt("edtDataSaveName_ali")->text();
    ASSERT_NE(name, QStringLiteral("kept"));
    p.edt("edtDataSaveName_ali")->setText(QStringLiteral("kept"));
    p.page.SetGeoAcq(CGeoAcqPtr());
    EXPECT_EQ(p.cmb("cmbSampleRate_ali")->count(), 3);
    EXPECT_EQ(p.text("cmbSampleRate_ali"), QStringLiteral("15"));
    EXPECT_EQ(p.edt("edtDataSaveName_ali")->text(), QStringLiteral("kept"));
    EXPECT_EQ(p.page.Model()->rowCount(), 6);
    p.page.UpdateParam(true);
    WithPrm(mt, [&](AcqChPrm *r) {
        EXPECT_EQ(QString::fromUtf8(r->file_name), name);
        EXPECT_EQ(r->extra_present, 0);
    });
}

TEST(WdtDevSetParam, Pictures)
{
    BuiltStation st(views_test::kBoard10k);
    const CGeoAcqPtr acq = st.Kel(true);
    WithPrm(acq, [](AcqChPrm *p) {
        p->sample_rate = 2400;
        p->start_time = kT;
        p->cal_freq = 20.0f;
        AcqChPrmSetName(p, "flight_01");
        AcqChPrmSetExtra(p, 2, 0);
        AcqChPrmSetExtra(p, 5, 0);
        AcqChPrmSetAtt(p, 0, 8);
        AcqChPrmSetInput(p, 1, 1);
    });
    {
        Page p;
        p.page.SetGeoAcq(acq);
        test_util::SaveWidgetShot(p.page, QStringLiteral("dev_set_param_zh.png"));
    }
    {
        views_test::English en;
        Page p;
        p.page.SetGeoAcq(acq);
        EXPECT_EQ(p.w<QGroupBox>("groupBox_2")->title(), QStringLiteral("Data storage"));
        EXPECT_EQ(p.w<QCheckBox>("cb1")->text(), QStringLiteral("Channel 1-Hx"));
        EXPECT_EQ(p.text("cmbDspNotch_ali"), QStringLiteral("50Hz"));
        test_util::SaveWidgetShot(p.page, QStringLiteral("dev_set_param_en.png"));
    }
}

}  // namespace
