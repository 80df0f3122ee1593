// The array SIP parameter page over a measurement of three stations made here: its defaults before
// and after binding, what shows and what is enabled for each array, B check box and busy state, the
// proposed file names, the default current electrodes, the electrode numbering on the page's own
// record copies, the on-electrode warning, and a load that selects the first item for values no
// list offers and remembers the current-measuring station. Pictures in Chinese and English.
#include "methods/sip/wdt_sip_param.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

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
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <vector>

#include "core/acq/geo_acq_sip.h"
#include "core/acq/sip_tables.h"
#include "methods/sip/wdt_dax_param.h"
#include "core/meas/geo_meas_sip.h"
#include "core/station/dev.h"
#include "core/file_path.h"
#include "file_size_limit.h"
#include "test_util.h"
#include "views/modal_answers.h"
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
    explicit Fixture(int n = 3)
    {
        stations.emplace_back("S0", std::vector<int>{1, 1, 1, 1, 1, 1});
        stations.emplace_back("S1", std::vector<int>{0, 0, 0, 3, 0, 0});
        stations.emplace_back("S2", std::vector<int>{1, 1, 0, 0, 1, 1});
        stations.resize(size_t(n), Station("S0", std::vector<int>(MAX_CH_NUM, 1)));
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

    // The block of a new measurement: waveform 2 with 3 harmonics is no entry, shown as an item of
    // its own; 0.25 Hz.
    f.Bind();
    const char *bound[] = {"扩频波（3个谐波）", "1/4", "中梯装置", "25mV/A"};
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
            // B's label follows the check box even while busy; B, as every other field, is
            // locked while busy: the stations take it only at a start.
            EXPECT_EQ(f.Enabled("edtPosBx"), r.bx_en && !busy);
            EXPECT_EQ(f.Enabled("edtPosBy"), r.by_en && !busy);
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

TEST(WdtSipParam, LoadSelectsFirstItemsKeepsAWaveOffTheListAndTheCurrentStation)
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
    // A wave the list lacks is its own item after the list's; a base frequency shows the first.
    EXPECT_EQ(f.Cmb("cmbSigType")->currentIndex(), SipWaveTypeList().size());
    EXPECT_EQ(f.Cmb("cmbSigType")->currentText(), QString::fromUtf8("多频波（7个谐波）"));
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

std::vector<int> Types(const Station &s)
{
    const SipPrmCh r = s.acq->GetParamDev();
    return std::vector<int>(r.ch_type, r.ch_type + MAX_CH_NUM);
}

const std::vector<int> kCurr{0, 0, 0, 3, 0, 0}, kMeas{1, 1, 1, 1, 1, 1};

TEST(WdtSipParam, SaveSwitchesTheCurrentStationAndSelectsEveryChannel)
{
    Fixture f;
    f.prm()->curr_by_station = 1;
    std::snprintf(f.prm()->curr_station, sizeof f.prm()->curr_station, "%s", "S1");
    f.Bind();
    for (const Station &s : f.stations) {
        AcqCommPrm c = s.acq->GetCommPrm();
        c.gr_mode = 1;
        c.ch_sel_present = 0;
        s.acq->SetCommPrm(c);
    }
    f.Type("edtProjName", QStringLiteral("GQ7"));
    f.Cmb("cmbCurrStationName")->setCurrentIndex(2); // saves and loads
    EXPECT_EQ(Types(f.stations[1]), kMeas) << "the station the block named measures again";
    EXPECT_EQ(Types(f.stations[2]), kCurr);
    EXPECT_EQ(f.Edit("edtProjName")->text(), QStringLiteral("GQ7")) << "the reload shows what was saved";
    EXPECT_STREQ(f.prm()->project_name, "GQ7");
    EXPECT_STREQ(f.stations[0].acq->GetParamMeas().project_name, "GQ7");
    EXPECT_STREQ(f.prm()->curr_station, "S2");
    for (const Station &s : f.stations) {
        const AcqCommPrm c = s.acq->GetCommPrm();
        EXPECT_EQ(c.gr_mode, 0);
        EXPECT_EQ(c.ch_sel_present, 1);
        EXPECT_EQ(std::vector<int>(c.ch_sel, c.ch_sel + GEO_ACQ_CH_NUM), std::vector<int>(GEO_ACQ_CH_NUM, 1));
    }
    QTest::mouseClick(f.W_<QRadioButton>("rdCurrValue"), Qt::LeftButton);
    EXPECT_EQ(Types(f.stations[2]), kMeas);
    EXPECT_EQ(f.page.GetIdxCurrLast(), -1);
    EXPECT_EQ(f.prm()->curr_by_station, 0);
}

// A file in the test's folder; the dialogs answered in order.
struct ArbFixture : Fixture {
    ArbFixture() : tmp("vexa_sip_arb")
    {
        Bind();
        Cmb("cmbSipLayout")->setCurrentIndex(SIP_ALL_GRADIENT);
    }
    // Clicks the button with the dialogs answered: a file with those bytes chosen (none: cancel).
    view_test::Dialogs::Seen Import(const char *button, const char *bytes, int boxes = 1)
    {
        view_test::Dialogs d;
        if (bytes)
            d.answers.push_back(view_test::Dialogs::Choose(tmp.write("in.csv", bytes)));
        else
            d.answers.push_back(view_test::Dialogs::Return(QDialog::Rejected));
        for (int i = 0; i < boxes; ++i)
            d.answers.push_back(view_test::Dialogs::Return(QMessageBox::Ok));
        W_<QPushButton>(button)->click();
        EXPECT_TRUE(d.answers.empty()) << button;
        return d.seen.empty() ? view_test::Dialogs::Seen{} : d.seen.back();
    }
    QString TableText(const char *view)
    {
        QAbstractItemModel *m = W_<QTableView>(view)->model();
        QStringList rows;
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < m->columnCount(); ++c)
                cells.append(m->data(m->index(r, c)).toString());
            rows.append(cells.join(QLatin1Char(',')));
        }
        return rows.join(QLatin1Char(';'));
    }
    test_util::TempDir tmp;
};

// A channel file giving every channel of S0, S1 and S2: CH1 between E1 and E2, the others as given.
std::string FullChannels(const char *others = "E2,E1")
{
    std::string f;
    for (const char *s : {"S0", "S1", "S2"}) {
        for (int c = 1; c <= MAX_CH_NUM; ++c)
            f += std::string(s) + ",CH" + std::to_string(c) + "," + (c == 1 ? "E1,E2" : others) + "\n";
    }
    return f;
}

TEST(WdtSipParam, LayoutImports)
{
    ArbFixture f;
    {
        view_test::Dialogs d;
        d.answers.push_back(view_test::Dialogs::Return(QMessageBox::Ok));
        f.W_<QPushButton>("btnImportPwPoint")->click();
        ASSERT_EQ(d.seen.size(), 1u) << "no file dialog";
        EXPECT_EQ(d.seen[0].text, QString::fromUtf8("请先导入供电点配置!"));
    }
    const struct {
        const char *button;
        const char *bytes; // nullptr: the dialog cancelled
        const char *msg;
        int icon;
    } cases[] = {
        {"btnImportPw", nullptr, "文件打开失败！", QMessageBox::Warning},
        {"btnImportPw", "\n,,\n", "数据为空,请检查导入配置是否正确.", QMessageBox::Warning},
        {"btnImportPw", "供电点,A电极,B电极\n P1, A1 ,B1\n\nP3,A3,B3,\n", "导入完成", QMessageBox::Information},
        {"btnImportPwPoint", nullptr, "文件打开失败！", QMessageBox::Warning},
        {"btnImportPwPoint", "B1,5,6\nA3,1,2\nA1,-9,0\nB3,7,8\n", "导入完成", QMessageBox::Information},
        {"btnImportChannelPoleCfg", nullptr, "文件打开失败！", QMessageBox::Warning},
    };
    for (const auto &c : cases) {
        const view_test::Dialogs::Seen seen = f.Import(c.button, c.bytes);
        EXPECT_EQ(seen.text, QString::fromUtf8(c.msg)) << c.button;
        EXPECT_EQ(seen.icon, c.icon) << c.button;
        EXPECT_EQ(seen.title, QString::fromUtf8("提示")) << c.button;
    }
    EXPECT_EQ(f.Cmb("cmbSipPw")->count(), 2);
    EXPECT_EQ(f.Cmb("cmbSipPw")->itemText(0), QStringLiteral(" P1"));
    EXPECT_EQ(f.Edit("edtPosAx")->text(), QStringLiteral("-9"));
    EXPECT_EQ(f.Edit("edtPosBx")->text(), QStringLiteral("5"));
    EXPECT_EQ(f.Edit("edtPosBy")->text(), QStringLiteral("6"));
    f.Cmb("cmbSipPw")->setCurrentIndex(1);
    EXPECT_EQ(f.Edit("edtPosAx")->text(), QStringLiteral("1")) << "P3 places both of its electrodes";
    EXPECT_EQ(f.Edit("edtPosBx")->text(), QStringLiteral("7"));

    // A heading of words is no row; the rows come in the table's order, six for each station.
    EXPECT_EQ(f.Import("btnImportDevChannelCfg", ("dev,ch,m,n\n" + FullChannels()).c_str()).text, QString::fromUtf8("导入完成"));
    EXPECT_EQ(f.stations[0].acq->GetChPoleCfgs().size(), 6u);
    EXPECT_EQ(f.stations[2].acq->GetChPoleCfgs().size(), 6u);
    EXPECT_TRUE(f.TableText("tbDevChannelLay").startsWith(QStringLiteral("S0,CH1,E1,E2;S0,CH2,E2,E1;")));
    EXPECT_EQ(f.Import("btnImportChannelPoleCfg", "\xEF\xBB\xBFname,x,y\nE1, 10 ,0\n\xE7\x94\xB5,1,2\nE2,20,0\n").text,
              QString::fromUtf8("导入完成"));
    // A first line whose coordinates are words is the columns' heading, no electrode.
    EXPECT_EQ(f.TableText("tbDevPolePointLay"), QString::fromUtf8("E1,10,0;电,1,2;E2,20,0"));
    EXPECT_EQ(f.stations[1].acq->GetPolePoints().size(), 3u);

    // Each file refused leaves the page, its lists and the stations' as they were, by its line.
    f.Cmb("cmbSipPw")->setCurrentIndex(0);
    const QString pairs_shown = f.Cmb("cmbSipPw")->itemText(0) + f.Cmb("cmbSipPw")->itemText(1);
    const QString channels_shown = f.TableText("tbDevChannelLay"), poles_shown = f.TableText("tbDevPolePointLay");
    const std::vector<SipChPoleCfg> cfgs = f.stations[0].acq->GetChPoleCfgs();
    const std::vector<SipPolePoint> poles = f.stations[0].acq->GetPolePoints();
    std::string ch_missing = FullChannels();
    ch_missing.erase(ch_missing.find("S0,CH2,E2,E1\n"), 13);
    const struct {
        const char *button;
        std::string bytes;
        const char *refusal;
    } refused[] = {
        {"btnImportPw", "P1,A1,B1\nP2,,B2", "供电点配置第2行的A电极为空！"},
        {"btnImportPw", "P1,A1,B1\nP1,A2,B2", "供电点配置第2行的供电点：“P1”与第1行重复！"},
        {"btnImportPwPoint", "A1,12O.5,1O\nB1,500,0\nA3,0,0\nB3,0,0", "供电点A1的X(m)：“12O.5”不是有效的数字！"},
        {"btnImportPwPoint", "A1,120.5\nB1,500,0\nA3,0,0\nB3,0,0", "供电点坐标配置第1行的Y(m)为空！"},
        {"btnImportPwPoint", "A1,,100,7\nB1,500,0\nA3,0,0\nB3,0,0", "供电点坐标配置第1行的X(m)为空！"},
        {"btnImportPwPoint", "A1,1,1\nA3,0,0\nB3,0,0", "供电点坐标配置缺少B1：供电点P1的B电极！"},
        {"btnImportDevChannelCfg", FullChannels() + "SIP-9,CH1,E1,E2\n", "仪器通道电极配置第19行的仪器号：“SIP-9”不是本测量的采集站！"},
        {"btnImportDevChannelCfg", "S0,CH9,E1,E2\n" + FullChannels(), "仪器通道电极配置第1行的通道号：“CH9”不是通道CH1～CH6！"},
        {"btnImportDevChannelCfg", ch_missing + "S0,CH1,E2,E1\n", "仪器通道电极配置第18行的通道号：“CH1”与第1行重复！"},
        {"btnImportDevChannelCfg", ch_missing, "仪器通道电极配置缺少采集站S0的CH2！"},
        {"btnImportChannelPoleCfg", "E1,0,0\nE2,1,1,1\n", "电极坐标配置第2行多出一列：“1”！"},
        {"btnImportChannelPoleCfg", "E1,0,0\nE3,1,1\n", "电极坐标配置缺少E2：采集站S0第CH1通道的N电极！"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.refusal);
        const view_test::Dialogs::Seen seen = f.Import(r.button, r.bytes.c_str());
        EXPECT_EQ(seen.text.toStdString(), (QString::fromUtf8("配置文件错误，导入失败！\n") + QString::fromUtf8(r.refusal) +
                                            QString::fromUtf8("\n文件：") + QString::fromStdString(f.tmp.path("in.csv")))
                                               .toStdString());
        EXPECT_EQ(seen.icon, QMessageBox::Warning);
        EXPECT_EQ(f.Cmb("cmbSipPw")->itemText(0) + f.Cmb("cmbSipPw")->itemText(1), pairs_shown);
        EXPECT_EQ(f.Edit("edtPosAx")->text(), QStringLiteral("-9"));
        EXPECT_EQ(f.Edit("edtPosBx")->text(), QStringLiteral("5"));
        EXPECT_EQ(f.TableText("tbDevChannelLay"), channels_shown) << "the table shows what the page holds";
        EXPECT_EQ(f.TableText("tbDevPolePointLay"), poles_shown);
        EXPECT_EQ(f.stations[0].acq->GetChPoleCfgs().size(), cfgs.size());
        EXPECT_EQ(f.stations[0].acq->GetPolePoints().size(), poles.size());
    }

    // The page's save places S0's channels from its rows.
    f.page.UpdateParam(true);
    const SipPrmCh r = f.stations[0].acq->GetParamDev();
    EXPECT_FLOAT_EQ(r.mx[0], 10.0f);
    EXPECT_FLOAT_EQ(r.nx[0], 20.0f);
    EXPECT_FLOAT_EQ(r.mx[1], 20.0f);
    EXPECT_FLOAT_EQ(r.nx[5], 10.0f);
    EXPECT_FLOAT_EQ(f.prm()->first_pole, 10.0f) << "x of the first electrode point";
    EXPECT_EQ(f.meas.GetNameList().size(), 3u);

    // Pairs whose points the coordinates held do not give: the page holds none for them, and a
    // start asks for them.
    EXPECT_EQ(f.Import("btnImportPw", "P7,A7,B7\n").text, QString::fromUtf8("导入完成"));
    EXPECT_EQ(f.Edit("edtPosAx")->text(), QStringLiteral("-9")) << "nothing placed";
    EXPECT_EQ(f.page.CheckParam(), QString::fromUtf8("供电点坐标配置为空!"));

    // A file one byte over the maximum is refused whole.
    const std::string big = f.tmp.write("big.csv", "");
    ASSERT_EQ(truncate(big.c_str(), off_t(SIP_CSV_MAX_BYTES) + 1), 0);
    view_test::Dialogs d;
    d.answers = {view_test::Dialogs::Choose(big), view_test::Dialogs::Return(QMessageBox::Ok)};
    f.W_<QPushButton>("btnImportChannelPoleCfg")->click();
    ASSERT_EQ(d.seen.size(), 2u);
    EXPECT_EQ(d.seen[1].text, QString::fromUtf8("文件打开失败！"));
    EXPECT_EQ(f.stations[1].acq->GetPolePoints().size(), 3u);
}

TEST(WdtSipParam, SpmExportAndImport)
{
    ArbFixture f;
    std::snprintf(f.prm()->file_name, sizeof f.prm()->file_name, "%s", "../../x");
    f.prm()->layout_type = SIP_ALL_GRADIENT;
    f.page.UpdateParam(false);
    const std::string spm = f.tmp.path("a.SPM");
    {
        // Cancelled: nothing changes, the directory included.
        view_test::Dialogs d;
        d.answers = {view_test::Dialogs::Return(QDialog::Rejected)};
        f.W_<QPushButton>("btnOutputPrm")->click();
        d.answers = {view_test::Dialogs::Return(QDialog::Rejected)};
        f.W_<QPushButton>("btnImportPrm")->click();
        ASSERT_EQ(d.seen.size(), 2u);
        EXPECT_EQ(d.seen[0].title, QString::fromUtf8("保存SIP参数"));
        EXPECT_EQ(d.seen[0].filters, QStringList{QString::fromUtf8("SPM文件 (*.SPM)")});
        EXPECT_EQ(d.seen[1].title, QString::fromUtf8("打开SIP参数"));
        EXPECT_EQ(d.seen[1].filters, QStringList{QString::fromUtf8("SPM文件 (*.SPM)")});
        // Only the name's last component; with no folder chosen yet, in the dialog's own folder,
        // never the root of the file system.
        EXPECT_EQ(QFileInfo(d.seen[1].proposed).fileName(), QStringLiteral("x")) << d.seen[1].proposed.toStdString();
        EXPECT_NE(d.seen[1].proposed, QStringLiteral("/x"));
    }
    EXPECT_EQ(f.Import("btnImportChannelPoleCfg", "E1,10,0\nE2,20,0\n").text, QString::fromUtf8("导入完成"));
    EXPECT_EQ(f.Import("btnImportDevChannelCfg", FullChannels().c_str()).text, QString::fromUtf8("导入完成"));
    f.Type("edtProjName", QStringLiteral("P1"));
    {
        view_test::Dialogs d;
        d.answers = {view_test::Dialogs::Choose(spm), view_test::Dialogs::Return(QMessageBox::Ok)};
        f.W_<QPushButton>("btnOutputPrm")->click();
        ASSERT_EQ(d.seen.size(), 2u);
        EXPECT_EQ(d.seen[1].text, QString::fromUtf8("参数导出成功！"));
    }
    EXPECT_FLOAT_EQ(f.stations[0].acq->GetParamDev().mx[0], 10.0f) << "the export saves the page first";
    // Changed after the export, then brought back by the import with the electrode tables rebuilt.
    f.Type("edtProjName", QStringLiteral("P2"));
    f.page.UpdateParam(true);
    SipPrmCh r = f.stations[0].acq->GetParamDev();
    r.mx[0] = 99.0f;
    f.stations[0].acq->SetParamDev(r);
    f.meas.SetNameList({});
    // Electrodes elsewhere imported since: the file's take their place.
    EXPECT_EQ(f.Import("btnImportChannelPoleCfg", "E1,99,0\nE2,98,0\n").text, QString::fromUtf8("导入完成"));
    {
        view_test::Dialogs d;
        d.answers = {view_test::Dialogs::Choose(spm), view_test::Dialogs::Return(QMessageBox::Ok)};
        f.W_<QPushButton>("btnImportPrm")->click();
        ASSERT_EQ(d.seen.size(), 2u);
        EXPECT_EQ(FilePathOf(d.seen[0].proposed).toStdString(), f.tmp.dir()) << "the last directory";
        EXPECT_EQ(d.seen[1].text, QString::fromUtf8("参数导入成功！"));
    }
    EXPECT_EQ(f.Edit("edtProjName")->text(), QStringLiteral("P1"));
    EXPECT_FLOAT_EQ(f.stations[0].acq->GetParamDev().mx[0], 10.0f);
    EXPECT_EQ(f.TableText("tbDevPolePointLay"), QStringLiteral("E1,10,0;E2,20,0"));
    EXPECT_TRUE(f.TableText("tbDevChannelLay").startsWith(QStringLiteral("S0,CH1,E1,E2;S0,CH2,E2,E1;")))
        << f.TableText("tbDevChannelLay").toStdString();
    // The tables the import rebuilt are what the page holds: a save places the electrodes where the
    // file and the tables shown have them, never where the electrodes imported before had them.
    f.page.UpdateParam(true);
    EXPECT_FLOAT_EQ(f.stations[0].acq->GetParamDev().mx[0], 10.0f);
    EXPECT_FLOAT_EQ(f.stations[0].acq->GetParamDev().nx[0], 20.0f);
    ASSERT_EQ(f.meas.GetNameList().size(), 2u);
    EXPECT_FLOAT_EQ(f.meas.GetNameList()[0].x, 10.0f);
    EXPECT_EQ(f.stations[1].acq->GetPolePoints().size(), 2u);

    // A measurement of two of the file's stations takes each one's record by its name; the file's
    // third station goes to nobody.
    Fixture two(2);
    two.Bind();
    two.Type("edtProjName", QStringLiteral("unsaved"));
    {
        view_test::Dialogs d;
        d.answers = {view_test::Dialogs::Choose(spm), view_test::Dialogs::Return(QMessageBox::Ok)};
        two.W_<QPushButton>("btnImportPrm")->click();
        ASSERT_EQ(d.seen.size(), 2u);
        EXPECT_EQ(d.seen[1].text, QString::fromUtf8("参数导入成功！"));
    }
    EXPECT_EQ(two.Edit("edtProjName")->text(), QStringLiteral("P1"));
    for (int i = 0; i < 2; ++i) {
        const SipPrmCh got = two.stations[size_t(i)].acq->GetParamDev(), want = f.stations[size_t(i)].acq->GetParamDev();
        EXPECT_EQ(memcmp(got.ch_type, want.ch_type, sizeof got.ch_type), 0) << i;
        EXPECT_STREQ(got.name, want.name);
    }

    // A measurement that lists S0 twice, which the file names once: the first S0 takes its record,
    // the second keeps its own (position would give it another station's layout), and the import
    // names it.
    Fixture four(4);
    four.Bind();
    four.Type("edtProjName", QStringLiteral("unsaved"));
    const SipPrmCh second_held = four.stations[3].acq->GetParamDev();
    {
        view_test::Dialogs d;
        d.answers = {view_test::Dialogs::Choose(spm), view_test::Dialogs::Return(QMessageBox::Ok)};
        four.W_<QPushButton>("btnImportPrm")->click();
        ASSERT_EQ(d.seen.size(), 2u);
        EXPECT_EQ(d.seen[1].text,
                  QString::fromUtf8("参数导入成功！\n文件中没有采集站S0的记录：这些采集站保留各自的参数。"));
        EXPECT_EQ(d.seen[1].icon, QMessageBox::Information);
    }
    EXPECT_EQ(four.Edit("edtProjName")->text(), QStringLiteral("P1"));
    EXPECT_FLOAT_EQ(four.stations[0].acq->GetParamDev().mx[0], 10.0f);
    const SipPrmCh second = four.stations[3].acq->GetParamDev();
    EXPECT_EQ(second.use_coord, second_held.use_coord);
    EXPECT_EQ(memcmp(second.mx, second_held.mx, sizeof second.mx), 0) << "the second S0 keeps its own electrodes";
    EXPECT_EQ(memcmp(second.site_no, second_held.site_no, sizeof second.site_no), 0);

    // A name typed without the extension gets it: the import's filter (*.SPM) lists the file.
    {
        view_test::Dialogs d;
        d.answers = {view_test::Dialogs::Choose(f.tmp.path("L101A")), view_test::Dialogs::Return(QMessageBox::Ok)};
        f.W_<QPushButton>("btnOutputPrm")->click();
        ASSERT_EQ(d.seen.size(), 2u);
        EXPECT_EQ(d.seen[1].text, QString::fromUtf8("参数导出成功！"));
        EXPECT_FALSE(test_util::TempDir::read(f.tmp.path("L101A.SPM")).empty());
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(f.tmp.path("L101A"))));
    }
}

// The SPM export is written beside its name and renamed over it: a disk that fills half-way leaves
// the survey's old set-up whole with no temporary, and a FIFO, folder or device under the name is
// refused with the message, never fed nor praised. A folder that cannot take the file is named.
TEST(WdtSipParam, SpmExportIsWholeOrNothing)
{
    ArbFixture f;
    f.page.UpdateParam(false);
    const std::string old = f.tmp.write("old.SPM", std::string(6000, 'o'));
    {
        view_test::Dialogs d;
        // Replaced at the operator's word.
        d.answers = {view_test::Dialogs::Choose(old), view_test::Dialogs::Return(QMessageBox::Yes),
                     view_test::Dialogs::Return(QMessageBox::Ok)};
        {
            test_util::FileSizeLimit full(64);
            ASSERT_TRUE(full.set());
            f.W_<QPushButton>("btnOutputPrm")->click();
        }
        ASSERT_EQ(d.seen.size(), 3u);
        EXPECT_EQ(d.seen[1].text, QString::fromUtf8("old.SPM 已存在。\n要替换它吗？"));
        EXPECT_EQ(d.seen[2].text, QString::fromUtf8("文件%1写入失败！").arg(QString::fromStdString(old)));
        EXPECT_EQ(test_util::TempDir::read(old), std::string(6000, 'o')) << "the old set-up was cut";
        EXPECT_EQ(QDir(QString::fromStdString(f.tmp.dir())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("old.SPM")})
            << "a temporary was left";
    }
    // A FIFO with a reader waiting: an export written in place would feed it.
    const std::string fifo = f.tmp.path("p.SPM");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::string folder = f.tmp.path("d.SPM");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // The FIFO, which exists as no folder does, is replaced at the operator's word.
    const struct {
        std::string path;
        bool asked;
        QString msg;
    } fails[] = {
        {fifo, true, QString::fromUtf8("文件%1写入失败！").arg(QString::fromStdString(fifo))},
        {folder, false, QString::fromUtf8("文件%1写入失败！").arg(QString::fromStdString(folder))},
        {"/proc/vexa_none.SPM", false, QString::fromUtf8("文件/proc/vexa_none.SPM打开失败！")},
    };
    for (const auto &c : fails) {
        SCOPED_TRACE(c.path);
        view_test::Dialogs d;
        d.answers = {view_test::Dialogs::Choose(c.path), view_test::Dialogs::Return(QMessageBox::Ok)};
        if (c.asked)
            d.answers.insert(d.answers.begin() + 1, view_test::Dialogs::Return(QMessageBox::Yes));
        f.W_<QPushButton>("btnOutputPrm")->click();
        ASSERT_EQ(d.seen.size(), c.asked ? 3u : 2u);
        EXPECT_EQ(d.seen.back().text, c.msg);
        EXPECT_EQ(d.seen.back().icon, QMessageBox::Warning);
    }
    char byte = 0;
    EXPECT_LE(read(reader, &byte, 1), 0) << "the FIFO received the parameters";
    close(reader);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(folder)).isDir());
}

// Both SIP parameter pages save and reload on every keystroke of MN, the point (first electrode)
// and the distance to AB. A number is typed through states that read as another number ("12." reads
// 12, "-" reads 0): the reload must leave them so the operator's next key lands on what was typed,
// and the saved records must carry the whole number. The general format shows once editing ends.
TEST(SipParamPages, TypedDecimalsAndSignsReachTheRecordsAndShowWhenEditingEnds)
{
    using BlockValue = float (*)(const SipPrmMeas &);
    using RecordValue = float (*)(const SipPrmCh &);
    // SIP: station S0's channel 0 sits at site 40 from a first electrode at 0 with MN 20.
    // DAX: MN 10 around a point at 40, channel 2 from the point on.
    const struct Row {
        bool dax;
        const char *edit;
        const char *typed;
        const char *shown_at_end;
        BlockValue block;   // the number the block stores for the edit (null: the records only)
        RecordValue record; // the same number as station 0's record carries it
    } rows[] = {
        {false, "edtMN", "12.5", "12.5", [](const SipPrmMeas &p) { return p.mn; },
         [](const SipPrmCh &r) { return r.nx[0] - r.mx[0]; }},
        {false, "edtMN", "20.50", "20.5", [](const SipPrmMeas &p) { return p.mn; },
         [](const SipPrmCh &r) { return r.mx[0] / 40.0f; }},
        {false, "edtPosFirstPole", "-12.6", "-12.6", [](const SipPrmMeas &p) { return p.first_pole; },
         [](const SipPrmCh &r) { return r.mx[0] - 40.0f * 20.0f; }},
        {false, "edtDistLine2AB", "-12.6", "-12.6", nullptr, [](const SipPrmCh &r) { return r.vd2ab; }},
        {false, "edtDistLine2AB", "12.", "12", nullptr, [](const SipPrmCh &r) { return r.vd2ab; }},
        {true, "edtMN", "12.5", "12.5", [](const SipPrmMeas &p) { return p.mn; },
         [](const SipPrmCh &r) { return r.nx[2] - r.mx[2]; }},
        {true, "edtMN", "20.50", "20.5", [](const SipPrmMeas &p) { return p.mn; },
         [](const SipPrmCh &r) { return r.mx[3] - r.mx[2]; }},
        {true, "edtPosFirstPole", "-12.6", "-12.6", [](const SipPrmMeas &p) { return p.first_pole + 2.0f * p.mn; },
         [](const SipPrmCh &r) { return r.mx[2]; }},
        {true, "edtDistLine2AB", "12.5", "12.5", nullptr, [](const SipPrmCh &r) { return r.vd2ab; }},
        {true, "edtDistLine2AB", "-1e1", "-10", nullptr, [](const SipPrmCh &r) { return r.vd2ab; }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.dax ? "DAX " : "SIP ") + row.edit + " " + row.typed);
        Fixture f(1);
        WdtDaxParam dax;
        QWidget *page = &f.page;
        if (row.dax) {
            f.prm()->mn = 10.0f;
            f.prm()->first_pole = 20.0f;
            dax.SetGeoMeas(&f.meas);
            page = &dax;
        } else {
            f.Bind();
        }
        auto *edit = page->findChild<QLineEdit *>(QString::fromLatin1(row.edit));
        ASSERT_NE(edit, nullptr);
        // Another edit the keystrokes reload, left in a form of its number no load shows.
        auto *other = page->findChild<QLineEdit *>(
            QString::fromLatin1(std::string(row.edit) == "edtDistLine2AB" ? "edtMN" : "edtDistLine2AB"));
        ASSERT_NE(other, nullptr);
        const QString other_shown = other->text();
        other->setText(other_shown + QStringLiteral(".0"));

        edit->clear();
        QTest::keyClicks(edit, QString::fromLatin1(row.typed));
        EXPECT_EQ(edit->text().toStdString(), row.typed) << "rewritten under the operator's keys";
        EXPECT_EQ(other->text().toStdString(), other_shown.toStdString()) << "the other edit shows the reloaded number";
        const float want = QString::fromLatin1(row.typed).toFloat();
        if (row.block) {
            EXPECT_NEAR(row.block(*f.prm()), want, 1e-3f);
        }
        EXPECT_NEAR(row.record(f.stations[0].acq->GetParamDev()), want, 1e-3f);

        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(edit->text().toStdString(), row.shown_at_end);
        if (row.dax && std::string(row.edit) == "edtPosFirstPole") {
            EXPECT_TRUE(dax.GetFileName().endsWith(QStringLiteral("N13S1"))) << dax.GetFileName().toStdString();
        }
        // A load of its own rewrites every edit (a trailing blank still reads as the number).
        QTest::keyClicks(edit, QStringLiteral(" "));
        ASSERT_EQ(edit->text().toStdString(), std::string(row.shown_at_end) + " ");
        if (row.dax)
            dax.UpdateParam(false);
        else
            f.page.UpdateParam(false);
        EXPECT_EQ(edit->text().toStdString(), row.shown_at_end);
    }
}

// The array page saves the whole page into the block and every station's record at each keystroke
// of MN (and of the point and the distance to AB). The operator types an MN of 0 or -20 m, or a
// current of 0 or -5 A and then MN 20 again: the start refuses each by name (the spacing and the
// current must be above 0), yet the keystroke save took it: the block held MN 0 (or -20) and S0's
// channels were placed with it (every electrode on the first one, or walking backwards), or the block
// held the current typed. A value outside its range must leave block and records as they were, as
// text that is no number does.
TEST(WdtSipParam, NumbersOutsideTheirRangeTypedNeverReachTheBlockOrTheRecords)
{
    const struct {
        const char *edit;
        const char *text;
        bool then_mn;  // MN typed again as it was, which saves the page
    } rows[] = {
        {"edtMN", "0", false},
        {"edtMN", "-20", false},
        {"edtCurrValue", "0", true},
        {"edtCurrValue", "-5", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.edit) + " = " + row.text);
        Fixture f(1);
        f.Bind();
        f.Type("edtCurrValue", QStringLiteral("5"));
        f.Type("edtMN", QStringLiteral("20"));
        ASSERT_TRUE(f.page.CheckValues().isEmpty()) << f.page.CheckValues().toStdString();
        const SipPrmMeas held = *f.prm();
        ASSERT_FLOAT_EQ(held.mn, 20.0f);
        ASSERT_FLOAT_EQ(held.curr_value, 5.0f);
        const SipPrmCh rec = f.stations[0].acq->GetParamDev();
        ASSERT_FLOAT_EQ(rec.nx[0] - rec.mx[0], 20.0f);

        f.Type(row.edit, QString::fromLatin1(row.text));
        if (row.then_mn)
            f.Type("edtMN", QStringLiteral("20"));
        // The start names the field: the text is outside the field's range.
        EXPECT_FALSE(f.page.CheckValues().isEmpty());
        EXPECT_EQ(f.prm()->mn, held.mn);
        EXPECT_EQ(f.prm()->curr_value, held.curr_value);
        const SipPrmCh after = f.stations[0].acq->GetParamDev();
        EXPECT_EQ(after.mx[0], rec.mx[0]);
        EXPECT_EQ(after.nx[0], rec.nx[0]);
    }
}

// Keys land where the operator put them, and Ctrl+Z takes back the last one, on the fields both SIP
// pages save and reload at every keystroke (MN, the point, the distance to AB). "20" with the cursor
// after the 2 and "55" typed is 2550; a reload under the keys that moves the cursor to the end makes
// it 2505, a number nobody typed that goes into the block and the records at once. Ctrl+Z after "5"
// typed at the end of "20" gives 20 back, in the field and in the block.
TEST(SipParamPages, KeysLandWhereTypedAndUndoTakesBackTheLastOne)
{
    // The number each field puts into the block or into station 0's record.
    using Stored = float (*)(Fixture &);
    const struct Row {
        bool dax;
        const char *edit;
        Stored stored;
    } rows[] = {
        {false, "edtMN", [](Fixture &f) { return f.meas.GetParamMeasSip()->mn; }},
        {false, "edtPosFirstPole", [](Fixture &f) { return f.meas.GetParamMeasSip()->first_pole; }},
        {false, "edtDistLine2AB", [](Fixture &f) { return f.stations[0].acq->GetParamDev().vd2ab; }},
        {true, "edtMN", [](Fixture &f) { return f.meas.GetParamMeasSip()->mn; }},
        {true, "edtPosFirstPole",
         [](Fixture &f) { return f.meas.GetParamMeasSip()->first_pole + 2.0f * f.meas.GetParamMeasSip()->mn; }},
        {true, "edtDistLine2AB", [](Fixture &f) { return f.stations[0].acq->GetParamDev().vd2ab; }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.dax ? "DAX " : "SIP ") + row.edit);
        Fixture f(1);
        WdtDaxParam dax;
        QWidget *page = &f.page;
        f.prm()->mn = 20.0f;
        if (row.dax) {
            f.prm()->first_pole = 20.0f;
            dax.SetGeoMeas(&f.meas);
            page = &dax;
        } else {
            f.Bind();
        }
        auto *edit = page->findChild<QLineEdit *>(QString::fromLatin1(row.edit));
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        edit->setText(QStringLiteral("20"));
        ASSERT_EQ(edit->text().toStdString(), "20");

        edit->setCursorPosition(1);
        QTest::keyClicks(edit, QStringLiteral("55"));
        EXPECT_EQ(edit->text().toStdString(), "2550") << "the cursor moved under the operator's keys";
        EXPECT_NEAR(row.stored(f), 2550.0f, 1e-3f);

        edit->setText(QStringLiteral("20"));
        edit->setCursorPosition(2);
        QTest::keyClick(edit, Qt::Key_5);
        ASSERT_EQ(edit->text().toStdString(), "205");
        EXPECT_NEAR(row.stored(f), 205.0f, 1e-3f);
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(edit->text().toStdString(), "20") << "Ctrl+Z did not take back the key";
        EXPECT_NEAR(row.stored(f), 20.0f, 1e-3f);
    }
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
        ArbFixture a;
        a.Import("btnImportPw", "P1,A1,B1\nP2,A2,B1\n");
        a.Import("btnImportPwPoint", "A1,-100,0\nA2,-50,0\nB1,1000,0\n");
        a.Import("btnImportDevChannelCfg", "S0,CH1,E1,E2\nS0,CH2,E2,E3\nS2,CH1,E3,E4\n");
        a.Import("btnImportChannelPoleCfg", "E1,0,0\nE2,20,0\nE3,40,0\nE4,60,5\n");
        test_util::SaveWidgetShot(a.page, QStringLiteral("sip_param_arb_tables_%1.png").arg(lang));
    }
}

} // namespace
