// The SIP results page with results set by hand: the table's frequency list and current fields, the
// space plot's curves, the pass rate, the controls, the coalesced redraw, the SRS save with its
// dialogs answered, the error limits kept to every digit through a restart, and its pictures in
// Chinese and English.
#include "methods/sip/wdt_sip_res.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QDir>

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/acq/geo_acq_sip.h"
#include "core/config/cfg_data_limit.h"
#include "core/config/cfg_xml.h"
#include "core/meas/geo_meas_sip.h"
#include "core/station/dev.h"
#include "methods/sip/dlg_data_limit.h"
#include "methods/sip/wdt_res_plot_sip.h"
#include "methods/sip/wdt_sip_method.h"
#include "methods/sip/wdt_sip_res_table.h"
#include "processing/sip_res_view.h"
#include "test_util.h"
#include "views/modal_answers.h"
#include "views/model_plot_sel.h"
#include "views/model_res.h"
#include "views/plot_fixture.h"
#include "views/res_fixture.h"
#include "widget_shot.h"

namespace {

using view_test::Dialogs;

struct Station {
    explicit Station(const char *name)
        : dev(std::make_shared<CDev>(nullptr, name)), acq(std::make_shared<CGeoAcqSip>(dev.get()))
    {
        SipPrmCh r = acq->GetParamDev();
        for (int c = 0; c < MAX_CH_NUM; ++c) {
            r.ch_type[c] = c < 2 ? SIP_CH_ELECTRIC : SIP_CH_NONE;
            r.site_no[c] = int16_t(c);
        }
        acq->SetParamDev(r);
    }
    std::shared_ptr<CDev> dev;
    std::shared_ptr<CGeoAcqSip> acq;
};

// Two stations of two electric channels, a square wave of three harmonics, the result then filled
// by hand over ch_num channels.
struct Fixture {
    explicit Fixture(int ch_num = 3, int waveform = SIP_WAVE_SQUARE)
    {
        for (Station *s : {&a, &b})
            meas.AddGeoAcq(s->acq);
        SipPrmMeas *p = meas.GetParamMeasSip();
        p->waveform = waveform;
        p->harm_num = 3;
        p->mn = 10.0f;
        p->first_pole = 0.0f;
        p->curr_value = 2.5f;
        meas.ApplyParamToAll();
        if (ch_num > 0)
            views_test::FillSipResult(&meas, ch_num, 3);
    }
    void Bind()
    {
        page.SetGeoMeas(&meas);
        page.resize(1100, 600);
        page.show();
        QApplication::processEvents();
    }
    QString Rate() const { return page.findChild<QLabel *>("lbPassRate")->text(); }
    void SetStat(int c, int type, StatValue v)
    {
        ResItem it = meas.GetResult()->GetResItem(c, 0, 0);
        it.stat[type] = v;
        meas.GetResult()->SetResItem(c, 0, 0, it);
    }

    test_util::WorkDir work{"vexa_sip_res"};
    Station a{"S1"}, b{"S2"};
    CGeoMeasSip meas;
    WdtSipRes page;
};

TEST(WdtSipResTable, FrequencyListKeepsItsPositionAndShowsTheTypedCurrent)
{
    Fixture fx;
    CWdtSipResTable table;
    DataLimit limit;
    table.InitModel(&limit);
    table.SetGeoMeas(&fx.meas);
    QComboBox *cmb = table.GetCmbFreq();
    cmb->clear(); // nothing chosen: the first item
    table.UpdateFreqList();
    ASSERT_EQ(cmb->count(), 3);
    EXPECT_EQ(cmb->itemText(0), "1Hz");
    EXPECT_EQ(cmb->itemText(2), "5Hz");
    EXPECT_EQ(cmb->currentIndex(), 0);
    cmb->setCurrentIndex(2);
    table.UpdateFreqList();
    EXPECT_EQ(cmb->currentIndex(), 2);
    table.onUpdateResList();
    EXPECT_EQ(table.GetEdtCurrent()->text(), "2.5000");
    // Result channel 3 holds the current sensor: 1.5 / 3 A at harmonic 2, times V/A, in mV.
    const double mv = 1.5 / 3.0 * double(fx.meas.GetParamMeasSip()->volt_to_curr) * 1000.0;
    fx.meas.GetParamMeasSip()->curr_by_station = 1;
    views_test::FillSipResult(&fx.meas, 4, 3);
    table.onUpdateResList();
    EXPECT_NEAR(table.GetEdtSigCAmp()->text().toDouble(), mv, 1e-3);
    EXPECT_EQ(table.GetEdtCurrent()->text(), "1.5000");
    EXPECT_EQ(table.GetModel()->columnCount(), int(ModelRes::SipDisplayItems().size()));
    // A harmonic count of 0 shows the first point and divides by nothing.
    fx.meas.GetParamMeasSip()->harm_num = 0;
    table.onUpdateResList();
}

// The delegate's measurements of cells: what fitting the columns costs.
class CountingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &opt, const QModelIndex &at) const override
    {
        ++hints;
        return QStyledItemDelegate::sizeHint(opt, at);
    }
    mutable int hints = 0;
};

// Forty channels updated again and again are not measured again cell by cell, yet every value stays
// whole: a wider value widens its column, new rows are fitted, and a column the operator narrows
// wraps its title in a higher header. The table is narrow, so no shared-out room hides a cut value.
TEST(WdtSipResTable, ColumnsRefitForNewRowsOrAWiderValueOnly)
{
    constexpr int kChannels = 40;
    Fixture fx(kChannels);
    CWdtSipResTable table;
    DataLimit limit;
    table.InitModel(&limit);
    table.SetGeoMeas(&fx.meas);
    CountingDelegate delegate;
    QTableView *view = table.GetTbRes();
    view->setItemDelegate(&delegate);
    table.resize(300, 400);
    table.show();
    table.UpdateFreqList();
    table.onUpdateResList();
    QApplication::processEvents();
    EXPECT_EQ(views_test::FirstCutCell(view), "");
    const int cells = kChannels * table.GetModel()->columnCount();

    const std::vector<int> ids = ModelRes::SipDisplayItems();
    const int app = int(std::find(ids.begin(), ids.end(), int(RES_ID_APP)) - ids.begin());
    delegate.hints = 0;
    for (int i = 0; i < 50; ++i) {
        for (int c = 0; c < kChannels; ++c)
            fx.SetStat(c, RES_APP, {100.0f + 0.01f * float(i + c), 2.0f, 0.5f, 4});
        table.onUpdateResList();
    }
    EXPECT_LT(delegate.hints, cells) << "50 updates of values as wide as before: cells measured again";
    EXPECT_EQ(views_test::FirstCutCell(view), "");

    const int app_width = view->columnWidth(app);
    fx.SetStat(7, RES_APP, {-123456789.0f, 2.0f, 0.5f, 4});
    table.onUpdateResList();
    EXPECT_GT(view->columnWidth(app), app_width);
    EXPECT_EQ(views_test::FirstCutCell(view), "");

    // Rows of wider names: measured again.
    views_test::FillSipResult(&fx.meas, kChannels + 20, 3);
    for (int c = 0; c < kChannels + 20; ++c) {
        ResChInfo info = fx.meas.GetResult()->GetChInfo(c);
        info.name = "Station-with-a-long-name-" + std::to_string(c);
        fx.meas.GetResult()->SetChInfo(c, info);
    }
    table.onUpdateResList();
    EXPECT_EQ(views_test::FirstCutCell(view), "");

    // With room to spare the columns share it out; a column the operator narrows then wraps its
    // title onto more lines, and the header grows to show them.
    table.resize(1800, 400);
    QApplication::processEvents();
    EXPECT_EQ(views_test::FirstCutCell(view), "");
    QHeaderView *header = view->horizontalHeader();
    const int high = header->minimumHeight();
    header->resizeSection(app, 1);
    EXPECT_GT(header->minimumHeight(), high);
    EXPECT_EQ(table.GetModel()->headerData(app, Qt::Horizontal, Qt::ToolTipRole),
              table.GetModel()->headerData(app, Qt::Horizontal, Qt::DisplayRole));
}

TEST(WdtResPlotSpaceSip, OneCurvePerHarmonicLeavingUncomputedChannelsOut)
{
    Fixture fx(4);
    fx.SetStat(1, RES_APP, {5.0f, 0.0f, 0.0f, 0});
    CWdtResPlotSpaceSip plot;
    plot.SetGeoMeas(&fx.meas);
    plot.Init();
    plot.UpdateSelModel();
    plot.onUpdateResPlot();
    auto *model = static_cast<ModelPlotSelFreq *>(plot.GetSelModel());
    ASSERT_EQ(model->rowCount(), 3);
    for (int h = 0; h < 3; ++h)
        EXPECT_FLOAT_EQ(model->GetItem(0, h).freq, float(2 * h + 1)) << h;
    const std::vector<QCPGraph *> &g = plot.GetGraphsAmp();
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(views_test::Keys(g[0]), (std::vector<double>{0.0, 20.0, 30.0})) << "channel 1 left out";
    EXPECT_EQ(views_test::Keys(g[1]).size(), 4u);
    EXPECT_EQ(plot.GetPlotAmp()->xAxis->label(), "M位置(m)");
    ASSERT_TRUE(model->setData(model->index(1, PLOT_SEL_CHECK), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_TRUE(plot.GetGraphsAmp()[0]->visible());
    EXPECT_FALSE(plot.GetGraphsAmp()[1]->visible());
    EXPECT_TRUE(plot.GetGraphsAmp()[2]->visible());
    EXPECT_FALSE(plot.GetGraphsPh()[1]->visible());
}

TEST(WdtResPlotFreqSip, OneCurvePerChannelOverReversedLogFrequency)
{
    Fixture fx(3);
    fx.SetStat(2, RES_APP, {5.0f, 0.0f, 0.0f, 0});
    CWdtResPlotFreqSip plot;
    plot.SetGeoMeas(&fx.meas);
    plot.Init();
    plot.UpdateSelModel();
    plot.onUpdateResPlot();
    ASSERT_EQ(plot.GetSelModel()->rowCount(), 3);
    ASSERT_EQ(plot.GetGraphsAmp().size(), 3u);
    EXPECT_EQ(views_test::Keys(plot.GetGraphsAmp()[0]), (std::vector<double>{1.0, 3.0, 5.0}));
    EXPECT_EQ(views_test::Keys(plot.GetGraphsAmp()[2]), (std::vector<double>{3.0, 5.0}));
    EXPECT_EQ(plot.GetPlotAmp()->xAxis->label(), "频率(Hz)");
    EXPECT_TRUE(plot.GetPlotAmp()->xAxis->rangeReversed());
    EXPECT_EQ(plot.GetPlotAmp()->xAxis->scaleType(), QCPAxis::stLogarithmic);
}

TEST(WdtSipRes, PassRate)
{
    struct Row {
        const char *what;
        int ch_num;
        bool nan_err;
        const char *rate;
    } rows[] = {
        {"2 of 3 within", 3, false, "  合格率：66.7%"},
        {"a NaN error at point 0", 3, true, "  合格率：33.3%"},
        {"no block yet", 0, false, "  合格率：0.0%"},
    };
    for (const Row &r : rows) {
        Fixture fx(r.ch_num);
        fx.page.GetDataLimit()->SetMax(DATA_LIMIT_APP, 115.0f); // channel 2 (120) out
        if (r.nan_err)
            fx.SetStat(0, RES_CP, {-0.01f, 0.0f, std::numeric_limits<float>::quiet_NaN(), 4});
        fx.Bind();
        EXPECT_EQ(fx.Rate(), QString::fromUtf8(r.rate)) << r.what;
    }
}

TEST(WdtSipRes, ControlsStackingAndCoalescedRedraw)
{
    Fixture fx;
    fx.page.GetDataLimit()->SetMax(DATA_LIMIT_APP, 115.0f);
    fx.Bind();
    auto *cal = fx.page.findChild<QComboBox *>("cmbCalType");
    auto *stack = fx.page.findChild<QComboBox *>("cmbStackType");
    EXPECT_FALSE(cal->isEnabled()) << "square wave";
    EXPECT_EQ(stack->currentIndex(), 1);
    EXPECT_EQ(fx.Rate(), "  合格率：66.7%");

    // The updates of one poll pass: one redraw.
    const int before = fx.page.GetRedrawCount();
    for (int i = 0; i < 5; ++i)
        emit fx.meas.resultUpdated();
    EXPECT_EQ(fx.page.GetRedrawCount(), before);
    QApplication::processEvents();
    EXPECT_EQ(fx.page.GetRedrawCount(), before + 1);

    // Stacking change: every result computed again from the stations' spectra (none here), then
    // table and rate follow.
    stack->setCurrentIndex(0);
    EXPECT_EQ(fx.meas.GetStackType(), SIP_STACK_PLAIN);
    QApplication::processEvents();
    EXPECT_EQ(fx.page.GetRedrawCount(), before + 2);
    EXPECT_EQ(fx.Rate(), "  合格率：0.0%");

    // The spread spectrum lets the operator choose the composed or the single-frequency result.
    fx.meas.GetParamMeasSip()->waveform = SIP_WAVE_SPREAD_SPECTRUM;
    fx.page.hide();
    fx.page.show();
    EXPECT_TRUE(cal->isEnabled());
    cal->setCurrentIndex(1);
    EXPECT_EQ(fx.meas.GetSingleFreq(), 1);
}

// Only the view in sight is drawn on a result: the plot behind the table waits until it is shown.
TEST(WdtSipRes, TheViewOutOfSightIsDrawnWhenShown)
{
    Fixture fx;
    fx.Bind();
    emit fx.meas.resultUpdated();
    QApplication::processEvents();
    EXPECT_TRUE(fx.page.GetResPlot()->GetGraphsAmp().empty()) << "the plot behind the table was drawn";
    fx.page.findChild<QComboBox *>("cmbShowType")->setCurrentIndex(1);
    EXPECT_EQ(fx.page.GetResPlot()->GetGraphsAmp().size(), 3u);
}

TEST(WdtSipRes, SaveToFile)
{
    Fixture fx;
    std::snprintf(fx.meas.GetParamMeasSip()->file_name, SIP_PRM_TEXT_SIZE, "%s", "../../x");
    fx.Bind();
    test_util::TempDir dir("vexa_sip_res_save");
    const std::string path = dir.path("r.SRS");
    {
        Dialogs d;
        d.answers = {Dialogs::Choose(path), Dialogs::Return(QMessageBox::Ok)};
        fx.page.findChild<QPushButton *>("btnSaveToFile")->click();
        ASSERT_EQ(d.seen.size(), 2u);
        EXPECT_EQ(d.seen[0].title, QString::fromUtf8("保存SRS文件"));
        EXPECT_EQ(d.seen[0].filters, QStringList{QString::fromUtf8("SRS文件 (*.SRS)")});
        // Only the name's last component; with no folder chosen yet, in the dialog's own folder,
        // never the root of the file system.
        // The name is offered with the format's extension.
        EXPECT_EQ(QFileInfo(d.seen[0].proposed).fileName(), "x.SRS") << d.seen[0].proposed.toStdString();
        EXPECT_NE(d.seen[0].proposed, "/x.SRS");
        EXPECT_EQ(d.seen[1].text, "文件保存成功！");
        EXPECT_EQ(d.seen[1].title, "提示");
    }
    CFormatSRS back;
    FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(back.Read(f));
    std::fclose(f);
    EXPECT_EQ(back.m_prm_meas.harm_num, 3);
    EXPECT_EQ(fx.page.GetLastDir(), QString::fromStdString(dir.dir()));
    {
        // Cancelled: nothing written, the folder kept and proposed again.
        Dialogs d;
        d.answers = {Dialogs::Return(QDialog::Rejected)};
        fx.page.onSaveResToFile();
        ASSERT_EQ(d.seen.size(), 1u);
        EXPECT_EQ(d.seen[0].proposed, QString::fromStdString(dir.path("x.SRS")));
    }
    EXPECT_EQ(fx.page.GetLastDir(), QString::fromStdString(dir.dir()));
    EXPECT_FALSE(test_util::TempDir::read(dir.path("x")).size() > 0);
    {
        // A FIFO under the name, even when the operator would replace it, is refused, never fed.
        const std::string fifo = dir.path("p.SRS");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        Dialogs d;
        d.answers = {Dialogs::Choose(fifo), Dialogs::Return(QMessageBox::Yes), Dialogs::Return(QMessageBox::Ok)};
        fx.page.onSaveResToFile();
        ASSERT_EQ(d.seen.size(), 3u);
        EXPECT_EQ(d.seen[1].text, QString::fromUtf8("p.SRS 已存在。\n要替换它吗？"));
        EXPECT_EQ(d.seen[2].text, QString::fromUtf8("文件%1写入失败！").arg(QString::fromStdString(fifo)));
        EXPECT_EQ(d.seen[2].icon, int(QMessageBox::Warning));
    }
    {
        // "L101A" typed: saved as L101A.SRS, which the conversion's open filter (*.SRS) lists.
        Dialogs d;
        d.answers = {Dialogs::Choose(dir.path("L101A")), Dialogs::Return(QMessageBox::Ok)};
        fx.page.onSaveResToFile();
        ASSERT_EQ(d.seen.size(), 2u);
        EXPECT_EQ(d.seen[1].text, "文件保存成功！");
        EXPECT_EQ(QDir(QString::fromStdString(dir.dir())).entryList({QStringLiteral("*.SRS")}, QDir::Files),
                  (QStringList{QStringLiteral("L101A.SRS"), QStringLiteral("r.SRS")}));
    }
    {
        // "L1.5" typed with L1.5.SRS there: asked about L1.5.SRS, the file that would be written.
        // "No" keeps it byte for byte and saves nothing; the dialog offers the name typed again.
        const std::string older = std::string("an older line") + '\0' + "\r\n";
        const std::string kept = dir.write("L1.5.SRS", older);
        Dialogs d;
        d.answers = {Dialogs::Choose(dir.path("L1.5")), Dialogs::Return(QMessageBox::No),
                     Dialogs::Return(QDialog::Rejected)};
        fx.page.onSaveResToFile();
        ASSERT_EQ(d.seen.size(), 3u) << d.seen.back().text.toStdString();
        EXPECT_EQ(d.seen[1].text, QString::fromUtf8("L1.5.SRS 已存在。\n要替换它吗？"));
        EXPECT_EQ(d.seen[1].title, QString::fromUtf8("保存SRS文件"));
        EXPECT_EQ(d.seen[1].buttons, int(QMessageBox::Yes | QMessageBox::No));
        EXPECT_TRUE(d.seen[2].file_dialog);
        EXPECT_EQ(d.seen[2].proposed, QString::fromStdString(dir.path("L1.5")));
        EXPECT_EQ(test_util::TempDir::read(kept), older);
        // "Yes" replaces it.
        d.answers = {Dialogs::Choose(dir.path("L1.5")), Dialogs::Return(QMessageBox::Yes),
                     Dialogs::Return(QMessageBox::Ok)};
        fx.page.onSaveResToFile();
        ASSERT_EQ(d.seen.size(), 6u);
        EXPECT_EQ(d.seen[5].text, "文件保存成功！");
        CFormatSRS replaced;
        FILE *rf = std::fopen(kept.c_str(), "rb");
        ASSERT_NE(rf, nullptr);
        EXPECT_TRUE(replaced.Read(rf));
        std::fclose(rf);
    }
}

// One result, one CP: a phase relation near pi (3.1 rad) shows as about -41.6 mrad in the table,
// on the plot and in the SRS text export of the file the page saves.
TEST(WdtSipRes, CpIsTheSameInTheTableThePlotAndTheSrsExport)
{
    Fixture fx;
    fx.SetStat(0, RES_CP, {3.1f, 0.002f, 0.004f, 4});
    fx.Bind();
    const double want = (3.1 - M_PI) * 1000.0;

    ModelRes *model = fx.page.GetResTable()->GetModel();
    const std::vector<int> ids = ModelRes::SipDisplayItems();
    const auto col = std::find(ids.begin(), ids.end(), int(RES_ID_CP));
    ASSERT_NE(col, ids.end());
    const QString cell = model->data(model->index(0, int(col - ids.begin()))).toString();
    EXPECT_NEAR(cell.toDouble(), want, 0.005) << cell.toStdString();

    fx.page.findChild<QComboBox *>("cmbShowType")->setCurrentIndex(1);
    QApplication::processEvents();
    const std::vector<QCPGraph *> &cp = fx.page.GetResPlot()->GetGraphsPh();
    ASSERT_FALSE(cp.empty());
    ASSERT_EQ(views_test::Keys(cp[0]).front(), 0.0) << "channel 0 at M 0 m";
    const double plotted = views_test::Values(cp[0]).front();
    EXPECT_NEAR(plotted, want, 0.005);

    test_util::TempDir dir("vexa_sip_res_cp");
    const std::string path = dir.path("cp.SRS");
    {
        Dialogs d;
        d.answers = {Dialogs::Choose(path), Dialogs::Return(QMessageBox::Ok)};
        fx.page.onSaveResToFile();
        ASSERT_EQ(d.seen.size(), 2u);
    }
    CFormatSRS back;
    FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(back.Read(f));
    std::fclose(f);
    const std::string txt = dir.path("cp.txt");
    ASSERT_TRUE(back.ExportToFile(txt.c_str()));
    const std::string text = test_util::TempDir::read(txt);
    // The first row of the per-harmonic table: site 1.
    const size_t at = text.find("\n         1", text.find("1th frequency"));
    ASSERT_NE(at, std::string::npos) << text;
    int site = 0;
    float m_pos = 0, vd2ab = 0, app = 0, err = 0, exported = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "%d %f %f %e %f %f", &site, &m_pos, &vd2ab, &app, &err, &exported), 6);
    EXPECT_NEAR(exported, want, 0.05);
    EXPECT_NEAR(exported, plotted, 0.05);
    EXPECT_NEAR(cell.toDouble(), plotted, 0.005);
}

// A result without an electric channel makes no SRS file that reads again: the page says so before
// it asks for a name, and writes nothing.
TEST(WdtSipRes, SaveWithoutAnElectricChannelSaysWhy)
{
    Fixture fx(0);
    for (Station *st : {&fx.a, &fx.b}) {
        SipPrmCh r = st->acq->GetParamDev();
        for (int c = 0; c < MAX_CH_NUM; ++c)
            r.ch_type[c] = c == 3 ? SIP_CH_CURRENT : SIP_CH_NONE;
        st->acq->SetParamDev(r);
    }
    fx.meas.ApplyParamToAll();
    ASSERT_EQ(fx.meas.GetResult()->GetChNum(), 0);
    fx.Bind();
    Dialogs d;
    d.answers = {Dialogs::Return(QMessageBox::Ok)};
    fx.page.findChild<QPushButton *>("btnSaveToFile")->click();
    ASSERT_EQ(d.seen.size(), 1u) << "no file dialog";
    EXPECT_EQ(d.seen[0].text, "结果中没有电场通道（或频点），SRS文件未保存：这样的文件无法再读入。");
    EXPECT_EQ(d.seen[0].icon, int(QMessageBox::Warning));
}

TEST(WdtSipRes, ErrorSettingsJudgeAgainAndAreSaved)
{
    Fixture fx;
    fx.Bind();
    EXPECT_EQ(fx.Rate(), "  合格率：100.0%");
    {
        // Cancelled: the limits as they were, nothing saved.
        Dialogs d;
        d.answers = {Dialogs::Return(QDialog::Rejected)};
        fx.page.findChild<QPushButton *>("btnErrSet")->click();
        EXPECT_EQ(fx.Rate(), "  合格率：100.0%");
        EXPECT_EQ(test_util::TempDir::read("cfg_center.xml"), "");
    }
    Dialogs d;
    // A resistivity error bound of 0.4 %: every channel's 0.5 % fails.
    d.answers = {[](QDialog *dlg) {
        dlg->findChild<QLineEdit *>("edtAppErr")->setText("0.4");
        dlg->findChild<QPushButton *>("btnOk")->click();
        return dlg->result();
    }};
    fx.page.findChild<QPushButton *>("btnErrSet")->click();
    EXPECT_EQ(fx.Rate(), "  合格率：0.0%");
    EXPECT_NEAR(fx.page.GetDataLimit()->GetRatioValue(DATA_LIMIT_APP), 0.004f, 1e-6);
    EXPECT_NE(test_util::TempDir::read("cfg_center.xml").find("SIPThreshold"), std::string::npos);
}

// Bounds typed with seven digits: after OK and a restart (the settings file read again by a fresh
// page), the page judges with the very bounds typed and its dialog shows texts that store them.
TEST(WdtSipRes, ErrorSettingsKeepEveryDigitThroughARestart)
{
    test_util::WorkDir work{"vexa_sip_res_digits"};
    DataLimit typed;
    {
        WdtSipRes page;
        Dialogs d;
        d.answers = {[](QDialog *dlg) {
            for (const char *box : {"chkErrApp", "chkErrCp", "chkErrFs"}) {
                if (!dlg->findChild<QCheckBox *>(box)->isChecked())
                    dlg->findChild<QCheckBox *>(box)->click();
            }
            dlg->findChild<QLineEdit *>("edtAppErr")->setText("1.234567");
            dlg->findChild<QLineEdit *>("edtCpErr")->setText("7.654321");
            dlg->findChild<QLineEdit *>("edtFsErr")->setText("4.567891");
            dlg->findChild<QPushButton *>("btnOk")->click();
            return dlg->result();
        }};
        page.findChild<QPushButton *>("btnErrSet")->click();
        ASSERT_TRUE(d.answers.empty());
        typed = *page.GetDataLimit();
    }
    EXPECT_EQ(typed.GetRatioValue(DATA_LIMIT_APP), 1.234567f / 100.0f);
    EXPECT_EQ(typed.GetErrValue(DATA_LIMIT_CP), 7.654321f / 1000.0f);
    EXPECT_TRUE(typed.GetErrValid(DATA_LIMIT_FS));
    // The centre started again: its settings come from the file alone.
    CCfgXml file(QString::fromLatin1(CFG_CENTER_FILE));
    DataLimit restarted;
    CfgLoadDataLimit(&file, &restarted);
    const std::string text = test_util::TempDir::read("cfg_center.xml");
    EXPECT_EQ(restarted.GetRatioValue(DATA_LIMIT_APP), typed.GetRatioValue(DATA_LIMIT_APP)) << text;
    EXPECT_EQ(restarted.GetErrValue(DATA_LIMIT_CP), typed.GetErrValue(DATA_LIMIT_CP)) << text;
    EXPECT_EQ(restarted.GetErrValue(DATA_LIMIT_FS), typed.GetErrValue(DATA_LIMIT_FS)) << text;
    EXPECT_TRUE(restarted.GetErrValid(DATA_LIMIT_FS));
    // Shown again after the restart, OK on the untouched dialog keeps them.
    CDlgDataLimit dlg(&restarted);
    EXPECT_EQ(dlg.findChild<QLineEdit *>("edtAppErr")->text(), "1.234567");
    EXPECT_EQ(dlg.findChild<QLineEdit *>("edtCpErr")->text(), "7.654321");
    EXPECT_EQ(dlg.findChild<QLineEdit *>("edtFsErr")->text(), "4.567891");
}

// "恢复默认" changes the limits at once, and a later Cancel keeps them: the page then judges and
// saves what its record holds. Here the pass rate stayed at the old limits' figure and the settings
// file kept them, so the next start judged with limits the operator had replaced.
TEST(WdtSipRes, DefaultsRestoredThenCancelledAreJudgedAndSaved)
{
    Fixture fx;
    fx.Bind();
    {
        Dialogs d;
        d.answers = {[](QDialog *dlg) {
            dlg->findChild<QLineEdit *>("edtAppErr")->setText("0.4");
            dlg->findChild<QPushButton *>("btnOk")->click();
            return dlg->result();
        }};
        fx.page.findChild<QPushButton *>("btnErrSet")->click();
        ASSERT_TRUE(d.answers.empty());
    }
    ASSERT_EQ(fx.Rate(), "  合格率：0.0%");
    Dialogs d;
    d.answers = {[](QDialog *dlg) {
        dlg->findChild<QPushButton *>("btnRestoreDefault")->click();
        dlg->findChild<QPushButton *>("btnCancel")->click();
        return dlg->result();
    }};
    fx.page.findChild<QPushButton *>("btnErrSet")->click();
    ASSERT_TRUE(d.answers.empty());
    const DataLimit &held = *fx.page.GetDataLimit();
    const DataLimit defaults;
    ASSERT_EQ(held.GetRatioValue(DATA_LIMIT_APP), defaults.GetRatioValue(DATA_LIMIT_APP));
    // What the page shows is what its record judges.
    const double rate = SipPassRate(fx.meas.GetResult(), held);
    EXPECT_EQ(fx.Rate().toStdString(), QStringLiteral("  合格率：%1%").arg(rate, 0, 'f', 1).toStdString());
    EXPECT_EQ(fx.Rate().toStdString(), "  合格率：100.0%");
    // And what a restart reads is what it holds.
    CCfgXml file(QString::fromLatin1(CFG_CENTER_FILE));
    DataLimit restarted;
    CfgLoadDataLimit(&file, &restarted);
    EXPECT_EQ(restarted.GetRatioValue(DATA_LIMIT_APP), held.GetRatioValue(DATA_LIMIT_APP))
        << test_util::TempDir::read("cfg_center.xml");
}

TEST(WdtSipRes, PicturesInChineseAndEnglish)
{
    for (bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Chinese");
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        Fixture fx(6);
        fx.Bind();
        const QString lang = english ? "en" : "zh";
        test_util::SaveWidgetShot(fx.page, "sip_res_table_" + lang + ".png");
        fx.page.findChild<QComboBox *>("cmbShowType")->setCurrentIndex(1);
        QApplication::processEvents();
        ASSERT_EQ(fx.page.GetResPlot()->GetGraphsAmp().size(), 3u);
        test_util::SaveWidgetShot(fx.page, "sip_res_space_" + lang + ".png");
        // Many stations: every value whole, the titles wrapped in their columns.
        Fixture many(64);
        many.Bind();
        EXPECT_EQ(views_test::FirstCutCell(many.page.GetResTable()->GetTbRes()), "");
        test_util::SaveWidgetShot(many.page, "sip_res_table_64_" + lang + ".png");
        WdtSipMethod method;
        method.show();
        test_util::SaveWidgetShot(method, "sip_method_" + lang + ".png");
    }
}

} // namespace
