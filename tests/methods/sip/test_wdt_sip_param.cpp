// The array SIP parameter page over a measurement of three stations made here: its defaults before
// and after binding, what shows and what is enabled for each array, B check box and busy state, the
// proposed file names, the default current electrodes, the electrode numbering on the page's own
// record copies, the on-electrode warning, and a load that selects the first item for values no
// list offers and remembers the current-measuring station. Pictures in Chinese and English.
#include "methods/sip/wdt_sip_param.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

#include <cstdio>
#include <memory>
#include <vector>

#include "core/acq/geo_acq_sip.h"
#include "core/meas/geo_meas_sip.h"
#include "core/station/dev.h"
#include "views/plot_fixture.h"

namespace {

struct Station {
    Station(const char *name, std::vector<int> types)
        : dev(std::make_shared<CDev>(nullptr, name)), acq(std::make_shared<CGeoAcqSip>(dev.get()))
    {
        SipPrmCh r = acq->GetParamDev();
        for (int c = 0; c < MAX_CH_NUM; ++c) {
            r.ch_type[c] = types[size_t(c)];
            r.site_no[c] = int16_t(40 + c);
        }
        r.vd2ab = 50.0f;
        acq->SetParamDev(r);
    }
    std::shared_ptr<CDev> dev;
    std::shared_ptr<CGeoAcqSip> acq;
};

// Stations S0 (six electric channels), S1 (the current channel only) and S2 (four electric), the
// block the measurement starts with, MN 20 m from a first electrode at 0.
struct Fixture {
    Fixture()
    {
        stations.emplace_back("S0", std::vector<int>{1, 1, 1, 1, 1, 1});
        stations.emplace_back("S1", std::vector<int>{0, 0, 0, 3, 0, 0});
        stations.emplace_back("S2", std::vector<int>{1, 1, 0, 0, 1, 1});
        for (const Station &s : stations)
            meas.AddGeoAcq(s.acq);
        prm()->mn = 20.0f;
        prm()->first_pole = 0.0f;
    }
    SipPrmMeas *prm() { return meas.GetParamMeasSip(); }
    void Bind()
    {
        page.SetGeoMeas(&meas);
        page.resize(1200, 700);
        page.show();
    }
    template <class W>
    W *W_(const char *name)
    {
        W *w = page.findChild<W *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QLineEdit *Edit(const char *name) { return W_<QLineEdit>(name); }
    QComboBox *Cmb(const char *name) { return W_<QComboBox>(name); }
    bool Shown(const char *name) { return W_<QWidget>(name)->isVisibleTo(&page); }
    bool Enabled(const char *name) { return W_<QWidget>(name)->isEnabled(); }
    void Type(const char *name, const QString &text)
    {
        QLineEdit *e = Edit(name);
        e->clear();
        QTest::keyClicks(e, text);
    }
    QString Cell(int row, int col)
    {
        QAbstractItemModel *m = W_<QTableView>("tbDevLay")->model();
        return m->data(m->index(row, col)).toString();
    }
    QString Column(int col)
    {
        QString s;
        QAbstractItemModel *m = W_<QTableView>("tbDevLay")->model();
        for (int r = 0; r < m->rowCount(); ++r)
            s += (Cell(r, col).isEmpty() ? QStringLiteral("-") : Cell(r, col)) + QLatin1Char(' ');
        return s.trimmed();
    }
    void ClickHeader(int section)
    {
        QHeaderView *h = W_<QTableView>("tbDevLay")->horizontalHeader();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(h->sectionViewportPosition(section) + 5, h->height() / 2));
    }

    std::vector<Station> stations;
    CGeoMeasSip meas;
    WdtSipParam page;
};

TEST(WdtSipParam, DefaultsBeforeAndAfterBinding)
{
    Fixture f;
    EXPECT_EQ(f.page.windowTitle(), QStringLiteral("Form"));
    const char *combos[] = {"cmbSigType", "cmbSigBaseFreq", "cmbSipLayout", "cmbCurrResist"};
    const char *unbound[] = {"五阶扩频波", "1/16", "中梯装置", "25mV/A"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f.Cmb(combos[i])->currentText(), QString::fromUtf8(unbound[i])) << combos[i];
    EXPECT_EQ(f.Edit("edtCurrValue")->text(), QStringLiteral("5"));
    for (const char *w : {"tbDevLay", "tbDevChannelLay", "tbDevPolePointLay", "edtPosAy", "edtPosBy", "cb_posB", "cmbSipPw"})
        EXPECT_TRUE(f.Shown(w)) << w;
    f.page.UpdateParam(false); // unbound: nothing to load, nothing breaks
    f.page.UpdateParam(true);

    // The block of a new measurement: waveform 2 with 3 harmonics is no entry, 0.25 Hz.
    f.Bind();
    const char *bound[] = {"五阶扩频波", "1/4", "中梯装置", "25mV/A"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f.Cmb(combos[i])->currentText(), QString::fromUtf8(bound[i])) << combos[i];
    EXPECT_EQ(f.Edit("edtCurrValue")->text(), QStringLiteral("5"));
    EXPECT_TRUE(f.Shown("tbDevLay"));
    EXPECT_TRUE(f.Shown("edtMN"));
    EXPECT_FALSE(f.Shown("tbDevChannelLay"));
    EXPECT_FALSE(f.Shown("tbDevPolePointLay"));
    EXPECT_EQ(f.Cmb("cmbCurrStationName")->count(), 3);
    EXPECT_EQ(f.Cmb("cmbCurrStationName")->itemText(2), QStringLiteral("S2"));
    EXPECT_EQ(f.Edit("edtDistLine2AB")->text(), QStringLiteral("50"));
    EXPECT_EQ(f.page.GetIdxCurrLast(), -1);
    EXPECT_EQ(f.W_<QTableView>("tbDevLay")->model()->rowCount(), 18);
}

TEST(WdtSipParam, VisibleAndEnabledByArrayCheckBoxAndBusy)
{
    Fixture f;
    f.Bind();
    const struct {
        int layout;
        bool pos_b;
        const char *line;
        bool cb_shown, ay_shown, by_shown, lay_shown, bx_en, by_en;
    } rows[] = {
        {0, false, "测线号:", false, false, false, true, true, false},
        {0, true, "测线号:", false, false, false, true, true, true},
        {1, false, "测线号:", true, false, true, true, false, false},
        {1, true, "测线号:", true, false, true, true, true, true},
        {2, false, "测线号:", false, false, false, true, true, false},
        // The arbitrary array checks B itself.
        {3, false, "区块号:", false, true, true, false, true, true},
    };
    for (bool busy : {false, true}) {
        for (const auto &r : rows) {
            SCOPED_TRACE(testing::Message() << "layout " << r.layout << " B " << r.pos_b << " busy " << busy);
            f.stations[0].dev->SetTaskIdle(true);
            f.Cmb("cmbSipLayout")->setCurrentIndex(r.layout);
            f.W_<QCheckBox>("cb_posB")->setChecked(r.pos_b);
            f.stations[0].dev->SetTaskIdle(!busy);
            f.page.UpdateUiState();
            EXPECT_EQ(f.W_<QLabel>("lbLine")->text(), QString::fromUtf8(r.line));
            EXPECT_EQ(f.Shown("cb_posB"), r.cb_shown);
            EXPECT_EQ(f.Shown("edtPosAy"), r.ay_shown);
            EXPECT_EQ(f.Shown("cmbSipPw"), r.ay_shown);
            EXPECT_EQ(f.Shown("edtPosBy"), r.by_shown);
            EXPECT_EQ(f.Shown("tbDevLay"), r.lay_shown);
            EXPECT_EQ(f.Shown("edtDistLine2AB"), r.lay_shown);
            EXPECT_EQ(f.Shown("tbDevChannelLay"), !r.lay_shown);
            EXPECT_EQ(f.Shown("btnImportChannelPoleCfg"), !r.lay_shown);
            // B follows the check box even while busy; the rest is locked while busy.
            EXPECT_EQ(f.Enabled("edtPosBx"), r.bx_en);
            EXPECT_EQ(f.Enabled("edtPosBy"), r.by_en);
            EXPECT_EQ(f.Enabled("lbLayoutBx"), r.by_en);
            EXPECT_EQ(f.Enabled("edtPosAx"), !busy);
            EXPECT_EQ(f.Enabled("cmbSipLayout"), !busy);
            EXPECT_EQ(f.Enabled("btnImportPrm"), !busy);
            EXPECT_TRUE(f.Enabled("btnOutputPrm"));
            EXPECT_EQ(f.Enabled("edtCurrValue"), !busy) << "current typed in";
            EXPECT_FALSE(f.Enabled("cmbCurrStationName"));
            QAbstractItemModel *m = f.W_<QTableView>("tbDevLay")->model();
            EXPECT_EQ(bool(m->flags(m->index(0, 3)) & Qt::ItemIsEditable), !busy);
        }
    }
    // The check box drives the B widgets by itself.
    f.stations[0].dev->SetTaskIdle(true);
    f.Cmb("cmbSipLayout")->setCurrentIndex(SIP_POLE3_SOUNDING);
    f.W_<QCheckBox>("cb_posB")->setChecked(false);
    EXPECT_FALSE(f.Enabled("edtPosBx"));
    f.W_<QCheckBox>("cb_posB")->setChecked(true);
    EXPECT_TRUE(f.Enabled("edtPosBx"));
    EXPECT_TRUE(f.Enabled("edtPosBy"));
}

TEST(WdtSipParam, FileNamesAndDefaultCurrentElectrodes)
{
    Fixture f;
    f.Bind();
    f.Edit("edtProjName")->setText(QStringLiteral("GQ"));
    f.Edit("edtPosFirstPole")->setText(QStringLiteral("-150"));
    f.Cmb("cmbSigBaseFreq")->setCurrentText(QStringLiteral("1/16"));
    f.Type("edtLineNo", QStringLiteral("101"));
    EXPECT_EQ(f.page.GetFileName(), QStringLiteral("GQ101F16N150S1"));

    f.Edit("edtLineNo")->setText(QStringLiteral("7"));
    f.Cmb("cmbSipLayout")->setCurrentIndex(SIP_POLE4_SOUNDING);
    f.Edit("edtPosAx")->setText(QStringLiteral("35.6"));
    f.Cmb("cmbSigBaseFreq")->setCurrentText(QStringLiteral("2"));
    EXPECT_EQ(f.page.GetFileName(), QStringLiteral("GQ7H2P36S1"));
    f.Cmb("cmbSigBaseFreq")->setCurrentText(QStringLiteral("1/256"));
    f.Type("edtPosAx", QStringLiteral("-0.4"));
    EXPECT_EQ(f.page.GetFileName(), QStringLiteral("GQ7F256N0S1"));

    // A changed array places B; the file name that follows sees the A just kept.
    f.Cmb("cmbSipLayout")->setCurrentIndex(SIP_MID_GRADIENT);
    f.Edit("edtPosAx")->setText(QStringLiteral("-1000"));
    f.Cmb("cmbSipLayout")->setCurrentIndex(SIP_POLE4_SOUNDING);
    EXPECT_EQ(f.Edit("edtPosAy")->text(), QStringLiteral("50"));
    EXPECT_EQ(f.Edit("edtPosBx")->text(), QStringLiteral("999000"));
    EXPECT_EQ(f.Edit("edtPosBy")->text(), QStringLiteral("50"));
    EXPECT_EQ(f.page.GetFileName(), QStringLiteral("GQ7F256N1000S1"));
    f.Cmb("cmbSipLayout")->setCurrentIndex(SIP_POLE3_SOUNDING);
    EXPECT_EQ(f.Edit("edtPosBy")->text(), QStringLiteral("1.00005e+06"));
}

TEST(WdtSipParam, NumberingOnTheHeaderAndTheElectrodeWarning)
{
    Fixture f;
    f.Bind();
    const QString before = f.Column(3);
    EXPECT_EQ(before, QStringLiteral("41 42 43 44 45 46 - - - - - - 41 42 - - 45 46"));
    for (int s : {0, 2, 4, 6}) {
        f.ClickHeader(s);
        EXPECT_EQ(f.Column(3), before) << s;
    }
    f.stations[1].dev->SetTaskIdle(false);
    f.ClickHeader(3);
    EXPECT_EQ(f.Column(3), before) << "busy";
    f.stations[1].dev->SetTaskIdle(true);

    f.ClickHeader(3);
    EXPECT_EQ(f.Column(3), QStringLiteral("1 2 3 4 5 6 - - - - - - 7 8 - - 9 10"));
    EXPECT_EQ(f.Cell(16, 4), QStringLiteral("160"));
    EXPECT_EQ(f.Cell(16, 5), QStringLiteral("180"));
    EXPECT_EQ(f.stations[2].acq->GetParamDev().site_no[4], 44) << "the station's own record waits for a save";

    // Station 2's channel 4 now has N at 180; channel 2 (not in use, site 42) at M 840 never warns.
    const struct {
        const char *edit, *x;
        bool red;
    } rows[] = {{"edtPosAx", "180.0005", true}, {"edtPosAx", "180.002", false}, {"edtPosBx", "179.9995", true},
                {"edtPosAx", "840", false},     {"edtPosBx", "0", true}};
    for (const auto &r : rows) {
        f.Type(r.edit, QString::fromLatin1(r.x));
        EXPECT_EQ(f.Edit(r.edit)->styleSheet().contains(QStringLiteral("176,23,31")), r.red) << r.edit << " " << r.x;
    }
}

TEST(WdtSipParam, LoadSelectsFirstItemsAndTheCurrentStation)
{
    Fixture f;
    SipPrmMeas *p = f.prm();
    p->waveform = 1;
    p->harm_num = 7;
    p->base_freq = 0.3f;
    p->volt_to_curr = 0.025f;
    p->layout_type = SIP_POLE4_SOUNDING;
    p->ay = 7.0f; // a load takes the block's A, not the array's default
    p->curr_by_station = 1;
    std::snprintf(p->curr_station, sizeof p->curr_station, "%s", "S1");
    std::snprintf(p->project_name, sizeof p->project_name, "%s", "工区");
    p->line_no = 12;
    f.Bind();
    EXPECT_EQ(f.Cmb("cmbSigType")->currentIndex(), 0);
    EXPECT_EQ(f.Cmb("cmbSigBaseFreq")->currentText(), QStringLiteral("1/256"));
    EXPECT_EQ(f.Cmb("cmbCurrResist")->currentText(), QStringLiteral("25mV/A"));
    EXPECT_EQ(f.Cmb("cmbSipLayout")->currentIndex(), SIP_POLE4_SOUNDING);
    EXPECT_EQ(f.Edit("edtPosAy")->text(), QStringLiteral("7"));
    EXPECT_EQ(f.Edit("edtProjName")->text(), QString::fromUtf8("工区"));
    EXPECT_EQ(f.Edit("edtLineNo")->text(), QStringLiteral("12"));
    EXPECT_TRUE(f.W_<QRadioButton>("rdCurrStationName")->isChecked());
    EXPECT_FALSE(f.W_<QRadioButton>("rdCurrValue")->isChecked());
    EXPECT_EQ(f.Cmb("cmbCurrStationName")->currentText(), QStringLiteral("S1"));
    EXPECT_TRUE(f.Enabled("cmbCurrStationName"));
    EXPECT_FALSE(f.Enabled("edtCurrValue"));
    EXPECT_EQ(f.page.GetIdxCurrLast(), 1);
    EXPECT_EQ(f.Cell(6, 0), QStringLiteral("S2")) << "the current station is hidden";

    // The connections are back after the load.
    f.Cmb("cmbSipLayout")->setCurrentIndex(SIP_MID_GRADIENT);
    EXPECT_EQ(f.Edit("edtPosAy")->text(), QStringLiteral("50"));
}

TEST(WdtSipParam, Pictures)
{
    for (bool english : {false, true}) {
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        Fixture f;
        std::snprintf(f.prm()->project_name, sizeof f.prm()->project_name, "%s", "GQ");
        f.Bind();
        const QString lang = english ? QStringLiteral("en") : QStringLiteral("zh");
        EXPECT_EQ(f.W_<QLabel>("lbLine")->text(), english ? QStringLiteral("Line no.:") : QString::fromUtf8("测线号:"));
        test_util::SaveWidgetShot(f.page, QStringLiteral("sip_param_mid_%1.png").arg(lang));
        f.Cmb("cmbSipLayout")->setCurrentIndex(SIP_ALL_GRADIENT);
        test_util::SaveWidgetShot(f.page, QStringLiteral("sip_param_arb_%1.png").arg(lang));
    }
}

} // namespace
