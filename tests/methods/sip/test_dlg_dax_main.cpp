// The single-station SIP dialog and its parameter page: the form, the page's file name, steps, line
// geometry and electrode warning as an operator types them; over one simulated SIP station the
// overwrite question, the SIP start with the DAX channel layout, the ground-resistance start with its
// channel selection, the results of a resistive ground, the stop with the SRS save, a start never
// answered, and the close during an acquisition; the status bar and monitor on the measured station;
// the monitor streaming across a start and a stop and ended by Escape and by the close button; the
// opening size showing every result whole; every typed field of the page swept with texts that are no
// number; the numbers filled from the station kept to every digit to the start and the SRS; pictures
// of every page.
#include "methods/sip/dlg_dax_main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QScrollBar>
#include <QTableView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QApplication>
#include <QTest>

#include "core/acq/dax_page.h"
#include "core/acq/geo_acq_sip.h"
#include "core/cmd_catalog.h"
#include "core/geo_acq_test.h"
#include "core/meas/geo_meas_sip.h"
#include "core/sip_station.h"
#include "core/station/dev_mgr.h"
#include "core/text_forms.h"
#include "foundation/err.h"
#include "methods/sip/sip_refusals.h"
#include "methods/sip/wdt_dax_param.h"
#include "methods/sip/wdt_sip_res.h"
#include "processing/result.h"
#include "ui/field_sweep.h"
#include "ui/number_digits.h"
#include "ui/silent_waits.h"
#include "ui/sweep_summary.h"
#include "ui/ui_modal.h"
#include "ui/ui_wait_window.h"
#include "ui/status_bar_dev.h"
#include "ui/ui_util.h"
#include "views/modal_answers.h"
#include "views/plot_fixture.h"
#include "views/res_fixture.h"
#include "views/wdt_monitor_ts.h"
#include "widget_shot.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

// A station that is never online, with its SIP object, alone in a measurement.
struct OfflineStation {
    OfflineStation() : dev(std::make_shared<CDev>(nullptr, "dax_off")), acq(std::make_shared<CGeoAcqSip>(dev.get()))
    {
        meas.AddGeoAcq(acq);
    }
    ~OfflineStation() { meas.ClearGeoAcqs(); }
    std::shared_ptr<CDev> dev;
    std::shared_ptr<CGeoAcqSip> acq;
    CGeoMeasSip meas;
};

template <class W>
W *Child(QWidget &w, const char *name)
{
    W *c = w.findChild<W *>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

using sip_refusal_test::Type;

// The point: 40 with MN 10 on the AB line, A and B a kilometre off, 5 A of the square wave.
void TypeThePoint(QWidget &page)
{
    Child<QComboBox>(page, "cmbSigType")->setCurrentIndex(3);
    Type(Child<QLineEdit>(page, "edtPosAx"), QStringLiteral("-1000"));
    Type(Child<QLineEdit>(page, "edtPosBx"), QStringLiteral("1000"));
    Type(Child<QLineEdit>(page, "edtMN"), QStringLiteral("10"));
    Type(Child<QLineEdit>(page, "edtDistLine2AB"), QStringLiteral("0"));
    Type(Child<QLineEdit>(page, "edtPosFirstPole"), QStringLiteral("40"));
    Type(Child<QLineEdit>(page, "edtCurrValue"), QStringLiteral("5"));
}

TEST(DlgDaxMain, FormTabsAndButtons)
{
    DlgDaxMain dlg;
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowMaximizeButtonHint);
    auto *tabs = Child<QTabWidget>(dlg, "tabWidget");
    ASSERT_NE(tabs, nullptr);
    const char *pages[] = {"参数设置", "采集结果", "时序监控", "通道信息"};
    ASSERT_EQ(tabs->count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(tabs->tabText(i), QString::fromUtf8(pages[i]));
    for (const char *name : {"btnStartAcqSip", "btnStartAcqGroudR", "btnStartAcqSP", "btnStartGetResult", "btnStopAcq"})
        Child<QPushButton>(dlg, name);
    EXPECT_NE(dlg.findChild<CStatusBarDev *>(), nullptr);
    auto *page = dlg.findChild<WdtDaxParam *>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Child<QLineEdit>(*page, "edtCurrValue")->text(), QStringLiteral("5"));
    auto *mode = Child<QComboBox>(*page, "cmbDaxChnnel");
    ASSERT_EQ(mode->count(), 2);
    EXPECT_EQ(mode->itemText(0), QString::fromUtf8("单通道"));
    EXPECT_EQ(mode->itemText(1), QString::fromUtf8("双通道"));
    EXPECT_EQ(Child<QPushButton>(*page, "btnUp")->text(), QString::fromUtf8("上一测点"));
    EXPECT_EQ(Child<QPushButton>(*page, "btnNext")->text(), QString::fromUtf8("下一测点"));
    EXPECT_EQ(Child<QComboBox>(*page, "cmbSigBaseFreq")->currentText(), QStringLiteral("1/16"));
    // Unbound and hidden: the tick does nothing.
    dlg.onTimer1S();
}

// The page as an operator types into it, bound to a station's measurement.
TEST(WdtDaxParam, TypingProposesNamesStepsPointsAndKeepsTheStationInStep)
{
    OfflineStation one;
    WdtDaxParam page;
    page.SetGeoMeas(&one.meas);
    auto *proj = Child<QLineEdit>(page, "edtProjName");
    auto *line = Child<QLineEdit>(page, "edtLineNo");
    auto *point = Child<QLineEdit>(page, "edtPosFirstPole");
    auto *mn = Child<QLineEdit>(page, "edtMN");
    auto *ax = Child<QLineEdit>(page, "edtPosAx");
    auto *freq = Child<QComboBox>(page, "cmbSigBaseFreq");
    auto *mode = Child<QComboBox>(page, "cmbDaxChnnel");

    freq->setCurrentIndex(SIP_BASE_FREQ_START);
    // MN: every keystroke saves; the edit typed in shows the stored number's form when its editing
    // ends, so a trailing point or zero stays until Enter.
    Type(mn, QStringLiteral("10."));
    EXPECT_EQ(mn->text(), QStringLiteral("10."));
    QTest::keyClick(mn, Qt::Key_Return);
    EXPECT_EQ(mn->text(), QStringLiteral("10")) << "the trailing point is gone";
    mn->setText(QStringLiteral("20.50"));
    EXPECT_FLOAT_EQ(one.meas.GetParamMeasSip()->mn, 20.5f);
    QTest::keyClick(mn, Qt::Key_Return);
    EXPECT_EQ(mn->text(), QStringLiteral("20.5"));
    Type(mn, QStringLiteral("10"));

    Type(proj, QStringLiteral("QS"));
    Type(line, QStringLiteral("101"));
    Type(point, QStringLiteral("40"));
    EXPECT_EQ(page.GetFileName(), QStringLiteral("QS101F16P40S1"));
    // The point edit applies the line at once: channel 2 from 40 to 50 in the station.
    SipPrmCh r = one.acq->GetParamDev();
    EXPECT_FLOAT_EQ(r.mx[2], 40.0f);
    EXPECT_FLOAT_EQ(r.nx[2], 50.0f);
    EXPECT_FLOAT_EQ(one.meas.GetParamMeasSip()->first_pole, 20.0f);
    Type(point, QStringLiteral("-12.6"));
    EXPECT_EQ(page.GetFileName(), QStringLiteral("QS101F16N13S1"));
    freq->setCurrentIndex(11);
    EXPECT_EQ(page.GetFileName(), QStringLiteral("QS101H8N13S1"));
    freq->setCurrentIndex(SIP_BASE_FREQ_START);
    Type(point, QStringLiteral("40"));

    // Next and Up move the point by MN and propose the name; the station follows at the next apply.
    Child<QPushButton>(page, "btnNext")->click();
    EXPECT_EQ(point->text(), QStringLiteral("50"));
    EXPECT_EQ(page.GetFileName(), QStringLiteral("QS101F16P50S1"));
    EXPECT_FLOAT_EQ(one.acq->GetParamDev().mx[2], 40.0f);
    Child<QPushButton>(page, "btnUp")->click();
    Child<QPushButton>(page, "btnUp")->click();
    EXPECT_EQ(point->text(), QStringLiteral("30"));
    EXPECT_EQ(page.GetFileName(), QStringLiteral("QS101F16P30S1"));
    Type(point, QStringLiteral("40"));

    // The channel mode is saved at once, channel 3 then measures from 50 to 60.
    mode->setCurrentIndex(DAX_CH_DUAL);
    r = one.acq->GetParamDev();
    EXPECT_EQ(r.ch_type[3], SIP_CH_ELECTRIC);
    EXPECT_FLOAT_EQ(r.mx[3], 50.0f);
    EXPECT_EQ(page.GetChMode(), DAX_CH_DUAL);

    // A on a measuring electrode is shown dark red; moved off, plain again.
    Type(ax, QStringLiteral("60"));
    EXPECT_EQ(ax->styleSheet(), QString::fromLatin1(UI_WARN_STYLE));
    Type(ax, QStringLiteral("-1000"));
    EXPECT_TRUE(ax->styleSheet().isEmpty());
    // Single mode again: 60 is no electrode any more, the next check clears it.
    Type(ax, QStringLiteral("60"));
    mode->setCurrentIndex(DAX_CH_SINGLE);
    page.CheckPosWarnings();
    EXPECT_TRUE(ax->styleSheet().isEmpty());
}

// Every keystroke in the spacing, the point or the distance to AB, and every change of the channel
// mode, stores the whole page into the block and the station's record. The operator types a spacing
// of 0 or -10 m, or a current of 0 or -5 A and then switches the channel mode back and forth: each is
// a number the start refuses by name (the spacing and the current must be above 0), yet the keystroke
// save took it: the block held MN 0 (or -10) and the station's record put every electrode of
// channel 3 on the point (or past it), or the block held the current typed. A value outside its
// range must leave the block and the record as they were, as text that is no number does.
TEST(WdtDaxParam, NumbersOutsideTheirRangeTypedNeverReachTheBlockOrTheRecord)
{
    const struct {
        const char *edit;
        const char *text;
        bool then_mode;  // the channel mode switched to dual and back after the typing
    } rows[] = {
        {"edtMN", "0", false},
        {"edtMN", "-10", false},
        {"edtCurrValue", "0", true},
        {"edtCurrValue", "-5", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.edit) + " = " + row.text);
        OfflineStation one;
        WdtDaxParam page;
        page.SetGeoMeas(&one.meas);
        TypeThePoint(page);
        ASSERT_TRUE(page.CheckParam().isEmpty()) << page.CheckParam().toStdString();
        const SipPrmMeas held = *one.meas.GetParamMeasSip();
        ASSERT_FLOAT_EQ(held.mn, 10.0f);
        ASSERT_FLOAT_EQ(held.first_pole, 20.0f);
        ASSERT_FLOAT_EQ(held.curr_value, 5.0f);
        const SipPrmCh rec = one.acq->GetParamDev();
        ASSERT_FLOAT_EQ(rec.mx[2], 40.0f);
        ASSERT_FLOAT_EQ(rec.nx[2], 50.0f);

        Type(Child<QLineEdit>(page, row.edit), QString::fromLatin1(row.text));
        if (row.then_mode) {
            Child<QComboBox>(page, "cmbDaxChnnel")->setCurrentIndex(DAX_CH_DUAL);
            Child<QComboBox>(page, "cmbDaxChnnel")->setCurrentIndex(DAX_CH_SINGLE);
        }
        // The start names the field: the text is outside the field's range.
        EXPECT_FALSE(page.CheckParam().isEmpty());
        const SipPrmMeas &now = *one.meas.GetParamMeasSip();
        EXPECT_EQ(now.mn, held.mn);
        EXPECT_EQ(now.first_pole, held.first_pole);
        EXPECT_EQ(now.curr_value, held.curr_value);
        const SipPrmCh after = one.acq->GetParamDev();
        EXPECT_EQ(after.mx[2], rec.mx[2]);
        EXPECT_EQ(after.nx[2], rec.nx[2]);
    }
}

// The spectra of a resistive ground of 100 ohm-m under the typed 5 A of the three-order square wave
// on the station channels listed: U_h = rho x I_h / K, K from tests/core/sip_result_check.py.
sim::SpectScript ResistiveGround(const std::vector<std::pair<int, double>> &ch_k)
{
    sim::SpectScript sp;
    sp.harm_num = 3;
    sp.blocks = 2;
    sp.same_every_block = true;
    sp.ch_mask = 0;
    sp.amp.assign(MAX_CH_NUM * 3, 1.0);
    for (const auto &c : ch_k) {
        sp.ch_mask |= 1u << c.first;
        for (int h = 0; h < 3; ++h)
            sp.amp[size_t(c.first * 3 + h)] = 100.0 * (5.0 / (2 * h + 1)) / c.second;
    }
    return sp;
}

std::vector<uint8_t> Bytes(const sim::Request &req, uint8_t tag)
{
    const sim::Tlv *t = req.frame.find(tag);
    return t ? t->value : std::vector<uint8_t>{};
}

TEST(DlgDaxMain, TheDaxRoadOverOneStation)
{
    sim::SipParams own;
    own.file_name = "QS101F16P40S1";
    sip_test::SipStation st("daxroad", own);
    ASSERT_TRUE(st.found());
    CGeoMeasSip meas;
    meas.AddGeoAcq(st.acq);
    // As the main window prepares the dialog on the first entry.
    ASSERT_EQ(meas.GetParamAll(true), 0);
    meas.LoadParamFromGeoAcq();
    DlgDaxMain dlg;
    dlg.m_last_file_name = QString::fromUtf8(meas.GetParamMeasSip()->file_name);
    dlg.SetGeoMeas(&meas);
    auto *page = dlg.findChild<WdtDaxParam *>();
    auto *tabs = Child<QTabWidget>(dlg, "tabWidget");
    view_test::Dialogs boxes;
    test_util::TempDir dir("dax_srs");

    // The first start with the proposed name unchanged asks; Cancel changes and sends nothing.
    ASSERT_EQ(page->GetFileName(), dlg.m_last_file_name);
    const SipPrmMeas before = *meas.GetParamMeasSip();
    boxes.answers.push_back(view_test::Dialogs::Return(QMessageBox::Cancel));
    dlg.onBtnStartAcqSip();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, QString::fromUtf8("提示"));
    EXPECT_TRUE(boxes.seen[0].text.contains(QStringLiteral("“QS101F16P40S1”")));
    EXPECT_EQ(boxes.seen[0].buttons, int(QMessageBox::Yes | QMessageBox::Cancel));
    EXPECT_EQ(st.count(CMD_CODE_SIP_START), 0u);
    EXPECT_EQ(std::memcmp(&before, meas.GetParamMeasSip(), sizeof before), 0);
    EXPECT_EQ(dlg.m_last_file_name, QStringLiteral("QS101F16P40S1"));

    TypeThePoint(*page);
    auto *mode = Child<QComboBox>(*page, "cmbDaxChnnel");

    const struct {
        int ch_mode;
        std::vector<uint8_t> types;
        std::vector<std::pair<int, double>> ch_k;
    } rows[] = {
        {DAX_CH_SINGLE, {0, 0, 1, 0, 0, 0}, {{2, 312248.0}}},
        {DAX_CH_DUAL, {0, 0, 1, 1, 0, 0}, {{2, 312248.0}, {3, 311311.8}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.ch_mode);
        mode->setCurrentIndex(row.ch_mode);
        const size_t starts = st.count(CMD_CODE_SIP_START);
        const size_t stops = st.count(CMD_CODE_TASK_STOP);

        // Ground resistance on the DAX channels only.
        dlg.onBtnStartAcqGroudR();
        const std::vector<sim::Request> gr = st.requests(CMD_CODE_ACQ_START_GROUND_RES);
        ASSERT_FALSE(gr.empty());
        EXPECT_EQ(Bytes(gr.back(), 4), std::vector<uint8_t>{1});
        EXPECT_EQ(Bytes(gr.back(), 5), row.types);
        EXPECT_EQ(tabs->currentIndex(), 3);
        EXPECT_TRUE(meas.HasBusyDev());
        EXPECT_FALSE(Child<QPushButton>(dlg, "btnStartAcqSip")->isEnabled());
        EXPECT_TRUE(Child<QPushButton>(dlg, "btnStopAcq")->isEnabled());
        EXPECT_TRUE(Child<QPushButton>(dlg, "btnStartGetResult")->isEnabled());
        boxes.answers.push_back(view_test::Dialogs::Return(QDialog::Rejected)); // the save offer
        dlg.onBtnStopAcq();
        EXPECT_FALSE(meas.HasBusyDev());

        // The SIP start: a new name needs no question; the 92 carries the point's layout.
        Type(Child<QLineEdit>(*page, "edtLineNo"), QString::number(200 + row.ch_mode));
        const size_t seen = boxes.seen.size();
        dlg.onBtnStartAcqSip();
        EXPECT_EQ(boxes.seen.size(), seen);
        ASSERT_EQ(st.count(CMD_CODE_SIP_START), starts + 1);
        const sim::SipParams sent = sim::SipParams::parse(st.requests(CMD_CODE_SIP_START).back().frame.params);
        EXPECT_EQ(sent.ch_type, row.types);
        EXPECT_FLOAT_EQ(sent.first_pole, 20.0f);
        EXPECT_FLOAT_EQ(sent.mn, 10.0f);
        EXPECT_EQ(sent.curr_by_station, 0);
        EXPECT_EQ(sent.curr_station, st.dev->m_name);
        EXPECT_EQ(sent.file_name, page->GetFileName().toStdString());
        EXPECT_EQ(tabs->currentIndex(), 1);
        EXPECT_TRUE(st.acq->GetSpectPoll());

        // Blocks of a resistive ground: 100 ohm-m, phase 0 on each measuring channel.
        st.acq_sim.set_spect(ResistiveGround(row.ch_k));
        st.get_info();
        ASSERT_EQ(meas.PollResults(true), 0);
        meas.DoCalResult(st.acq.get());
        for (const auto &c : row.ch_k) {
            const int ch = meas.GetResult()->FindCh(0, c.first);
            ASSERT_GE(ch, 0) << c.first;
            for (int h = 0; h < 3; ++h) {
                const ResItem it = meas.GetResult()->GetResItem(ch, 0, h);
                EXPECT_NEAR(it.stat[RES_APP].value, 100.0, 1e-2) << c.first << " " << h;
                EXPECT_NEAR(it.stat[RES_APP_PH].value, 0.0, 1e-6) << c.first << " " << h;
            }
        }

        // Stop: 51, then the SRS saved where chosen, and read back.
        const std::string path = dir.path("dax" + std::to_string(row.ch_mode) + ".SRS");
        boxes.answers.push_back(view_test::Dialogs::Choose(path));
        boxes.answers.push_back(view_test::Dialogs::Return(QMessageBox::Ok));
        dlg.onBtnStopAcq();
        EXPECT_EQ(st.count(CMD_CODE_TASK_STOP), stops + 2);
        EXPECT_FALSE(st.acq->GetSpectPoll());
        ASSERT_EQ(boxes.seen.back().text, QString::fromUtf8("文件保存成功！"));
        CGeoMeasSip back;
        FILE *f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(back.LoadResFromFile(f), 0);
        std::fclose(f);
        EXPECT_EQ(back.GetResult()->GetChNum(), int(row.ch_k.size()));
        EXPECT_NEAR(back.GetResult()->GetResItem(0, 0, 0).stat[RES_APP].value, 100.0, 1e-2);
        EXPECT_FLOAT_EQ(back.GetParamMeasSip()->first_pole, 20.0f);
        back.ClearGeoAcqs();
    }

    // A start the station never answers costs one wait; the station stays idle, one box and the
    // status bar name the failure and the start buttons come back.
    {
        Type(Child<QLineEdit>(*page, "edtLineNo"), QStringLiteral("299"));
        ui_test::SilentWaits silent(st.st.inst);
        const size_t seen = boxes.seen.size();
        boxes.answers.push_back(view_test::Dialogs::Return(QMessageBox::Ok));
        dlg.onBtnStartAcqSip();
        EXPECT_EQ(silent.Cut(), 1);
        ASSERT_EQ(boxes.seen.size(), seen + 1);
        EXPECT_TRUE(boxes.seen.back().text.startsWith(QString::fromUtf8("激电采集")));
        EXPECT_TRUE(boxes.seen.back().text.contains(QString::fromStdString(st.dev->m_name)))
            << boxes.seen.back().text.toStdString();
    }
    EXPECT_FALSE(meas.HasBusyDev());
    auto *bar = dlg.findChild<CStatusBarDev *>();
    EXPECT_FALSE(bar->FailLabel()->isHidden());
    EXPECT_TRUE(bar->FailLabel()->text().contains(QString::fromStdString(st.dev->m_name)))
        << bar->FailLabel()->text().toStdString();
    EXPECT_TRUE(Child<QPushButton>(dlg, "btnStartAcqSip")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(dlg, "btnStopAcq")->isEnabled());

    // Enter in an edit of the shown dialog (the way a number is finished) presses no button: the
    // point stays where it was typed and nothing is started.
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    QLineEdit *point = Child<QLineEdit>(*page, "edtPosFirstPole");
    point->setFocus();
    const QString point_text = point->text();
    const size_t sip_starts = st.count(CMD_CODE_SIP_START);
    for (QPushButton *b : dlg.findChildren<QPushButton *>())
        EXPECT_FALSE(b->isDefault()) << b->objectName().toStdString();
    QTest::keyClick(point, Qt::Key_Return);
    EXPECT_EQ(point->text(), point_text);
    EXPECT_EQ(st.count(CMD_CODE_SIP_START), sip_starts);

    // Closed during an acquisition: no stop, polling off, the station still acquiring.
    Type(Child<QLineEdit>(*page, "edtLineNo"), QStringLiteral("300"));
    dlg.onBtnStartAcqSip();
    ASSERT_TRUE(meas.HasBusyDev());
    const size_t stops = st.count(CMD_CODE_TASK_STOP);
    // While it acquires the page is closed: every edit of it would save into the running block.
    EXPECT_FALSE(page->isEnabled());
    dlg.close();
    EXPECT_EQ(st.count(CMD_CODE_TASK_STOP), stops);
    EXPECT_FALSE(st.acq->GetSpectPoll());
    EXPECT_FALSE(st.acq->GetRetPoll());
    EXPECT_TRUE(meas.HasBusyDev());

    // Reopened during the acquisition, later by the GPS clock: the running block and the station's
    // record stay as they were started (a save would move the start time and rewrite the geometry).
    const SipPrmMeas running = *meas.GetParamMeasSip();
    const SipPrmCh running_ch = st.acq->GetParamDev();
    st.set_gps(5000);
    dlg.SetGeoMeas(&meas);
    dlg.show();
    EXPECT_EQ(meas.GetParamMeasSip()->start_time, running.start_time);
    EXPECT_EQ(std::memcmp(&running, meas.GetParamMeasSip(), sizeof running), 0);
    const SipPrmCh now_ch = st.acq->GetParamDev();
    EXPECT_EQ(std::memcmp(&running_ch, &now_ch, sizeof running_ch), 0);
    dlg.close();
    meas.ClearGeoAcqs();
}

// The station holds its last run under its file name; the operator types another and presses the
// SIP start, which starts nothing: the station refuses it, or the operator cancels while the station
// is asked. The station still holds the last run under the old name, so that name typed again is
// asked about before it is overwritten; a start the station takes makes the new name the one asked.
TEST(DlgDaxMain, APressThatStartsNothingKeepsTheOverwriteQuestion)
{
    sim::SipParams own;
    own.file_name = "QS101F16P40S1";
    sip_test::SipStation st("daxask", own);
    ASSERT_TRUE(st.found());
    CGeoMeasSip meas;
    meas.AddGeoAcq(st.acq);
    ASSERT_EQ(meas.GetParamAll(true), 0);
    meas.LoadParamFromGeoAcq();
    DlgDaxMain dlg;
    const QString held = QString::fromUtf8(meas.GetParamMeasSip()->file_name);
    dlg.m_last_file_name = held;
    dlg.SetGeoMeas(&meas);
    auto *page = dlg.findChild<WdtDaxParam *>();
    ASSERT_NE(page, nullptr);
    TypeThePoint(*page);
    QLineEdit *file = Child<QLineEdit>(*page, "edtFileName");
    UiWaitWindowInstall();
    view_test::Dialogs boxes;

    struct Row {
        const char *what;
        bool refuse;  // else the status reply is slow and the operator cancels while it comes
    } rows[] = {{"refused", true}, {"cancelled while the station is asked", false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Type(file, QStringLiteral("NEXT01"));
        const bool refuse = row.refuse;
        st.st.inst.set_hook([refuse](const sim::Request &req, sim::Reply &reply) {
            if (!refuse || req.frame.code != CMD_CODE_SIP_START)
                return false;
            reply.set_result(ERR_PARAM_ERROR);
            return true;
        });
        sim::Faults f;
        if (!row.refuse)
            f.code_delay_ms[uint8_t(CMD_CODE_GET_INFO)] = 1500;
        st.st.inst.set_faults(f);
        UiSetWaitHook([refuse](CUiWaitWindow *, uint64_t elapsed_ms) { return !refuse && elapsed_ms >= 400; });
        boxes.answers.push_back(view_test::Dialogs::Return(QMessageBox::Ok));
        dlg.onBtnStartAcqSip();
        UiSetWaitHook(nullptr);
        st.st.inst.set_hook({});
        st.st.inst.set_faults(sim::Faults());
        ASSERT_EQ(boxes.seen.size(), 1u) << "the press that started nothing is told";
        EXPECT_TRUE(boxes.seen[0].text.contains(QString::fromStdString(st.dev->m_name)))
            << boxes.seen[0].text.toStdString();
        ASSERT_FALSE(meas.HasBusyDev());
        boxes.seen.clear();
        const size_t starts = st.count(CMD_CODE_SIP_START);

        Type(file, held);
        boxes.answers.push_back(view_test::Dialogs::Return(QMessageBox::Cancel));
        dlg.onBtnStartAcqSip();
        EXPECT_EQ(boxes.seen.size(), 1u) << "no question before the run held under the name is overwritten";
        if (!boxes.seen.empty()) {
            EXPECT_TRUE(boxes.seen[0].text.contains(held)) << boxes.seen[0].text.toStdString();
        }
        boxes.seen.clear();
        boxes.answers.clear();
        EXPECT_EQ(st.count(CMD_CODE_SIP_START), starts) << "the station was started over its run";
    }

    // Taken by the station, the new name is the one the station holds from now on.
    Type(file, QStringLiteral("NEXT02"));
    dlg.onBtnStartAcqSip();
    EXPECT_TRUE(boxes.seen.empty());
    ASSERT_TRUE(meas.HasBusyDev());
    EXPECT_EQ(dlg.m_last_file_name, QStringLiteral("NEXT02"));
    boxes.seen.clear();
    boxes.answers.push_back(view_test::Dialogs::Return(QDialog::Rejected));  // the save offer
    dlg.onBtnStopAcq();
    EXPECT_FALSE(meas.HasBusyDev());
    dlg.close();
    meas.ClearGeoAcqs();
}

// Every number of the single-station page that the centre fills from the station's block, drawn with
// seven significant digits and a fraction: A, B, the spacing, the measuring point (the first
// electrode and two spacings), the distance to AB and the current. The page shows texts that read
// back as the very values when it is filled, when it is opened again and after another field is
// typed (each keystroke stores and reloads the page); the SIP_START and the SRS saved after the run
// carry them whole, and A's and B's distances off the line stay as loaded.
TEST(DlgDaxMain, EveryNumberTheCentreFillsKeepsItsDigitsToTheWireAndTheFile)
{
    const unsigned seed = digits_test::Seed(20261220u);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VEXA_DIGITS_SEED)");
    std::mt19937 rng(seed);
    sim::SipParams own;
    own.layout_type = SIP_MID_GRADIENT;
    own.waveform = SIP_WAVE_SQUARE;
    own.curr_by_station = 0;
    own.ax = digits_test::SevenDigits(rng, 4, true);
    own.bx = digits_test::SevenDigits(rng, 4);
    own.ay = digits_test::SevenDigits(rng, 3);
    own.by = digits_test::SevenDigits(rng, 3, true);
    own.mn = digits_test::SevenDigits(rng, 2);
    own.first_pole = digits_test::SevenDigits(rng, 3);
    own.curr_value = digits_test::SevenDigits(rng, 1);
    own.vd2ab = digits_test::SevenDigits(rng, 3);
    sip_test::SipStation st("daxdigits", own);
    ASSERT_TRUE(st.found());
    CGeoMeasSip meas;
    meas.AddGeoAcq(st.acq);
    ASSERT_EQ(meas.GetParamAll(true), 0);
    meas.LoadParamFromGeoAcq();
    DlgDaxMain dlg;
    dlg.SetGeoMeas(&meas);
    auto *page = dlg.findChild<WdtDaxParam *>();
    ASSERT_NE(page, nullptr);
    view_test::Dialogs boxes;
    test_util::TempDir dir("dax_digits");
    const struct {
        const char *edit;
        float shown;
    } fields[] = {
        {"edtPosAx", own.ax}, {"edtPosBx", own.bx}, {"edtMN", own.mn}, {"edtPosFirstPole", own.first_pole + 2.0f * own.mn},
        {"edtDistLine2AB", own.vd2ab}, {"edtCurrValue", own.curr_value},
    };
    auto expect_block = [&](const SipPrmMeas &m, const std::string &where) {
        EXPECT_EQ(m.ax, own.ax) << where;
        EXPECT_EQ(m.bx, own.bx) << where;
        EXPECT_EQ(m.ay, own.ay) << where;
        EXPECT_EQ(m.by, own.by) << where;
        EXPECT_EQ(m.mn, own.mn) << where;
        EXPECT_EQ(m.first_pole, own.first_pole) << where << " " << digits_test::Text(m.first_pole);
        EXPECT_EQ(m.curr_value, own.curr_value) << where;
    };
    auto check = [&](const std::string &when) {
        SCOPED_TRACE(when);
        for (const auto &f : fields)
            EXPECT_TRUE(digits_test::ReadsBackAs(Child<QLineEdit>(*page, f.edit)->text(), f.shown)) << f.edit;
        page->UpdateParam(true);
        expect_block(*meas.GetParamMeasSip(), "the block");
        EXPECT_EQ(st.acq->GetParamDev().vd2ab, own.vd2ab);
    };
    check("filled from the station");
    dlg.SetGeoMeas(&meas);
    check("opened again");
    Type(Child<QLineEdit>(*page, "edtLineNo"), QStringLiteral("321"));
    check("another field typed");

    dlg.onBtnStartAcqSip();
    ASSERT_EQ(st.count(CMD_CODE_SIP_START), 1u);
    const sim::SipParams sent = sim::SipParams::parse(st.requests(CMD_CODE_SIP_START).back().frame.params);
    EXPECT_EQ(sent.ax, own.ax);
    EXPECT_EQ(sent.bx, own.bx);
    EXPECT_EQ(sent.ay, own.ay);
    EXPECT_EQ(sent.by, own.by);
    EXPECT_EQ(sent.mn, own.mn);
    EXPECT_EQ(sent.first_pole, own.first_pole) << digits_test::Text(sent.first_pole);
    EXPECT_EQ(sent.curr_value, own.curr_value);
    EXPECT_EQ(sent.vd2ab, own.vd2ab);

    // Both channels of the page's dual mode: a stop tells a station whose blocks it could not fetch.
    st.acq_sim.set_spect(ResistiveGround({{2, 312248.0}, {3, 311311.8}}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            st.get_info();
            dlg.onTimer1S();
            return meas.HasSrsResult();
        },
        int(test_util::kWait.count())));
    const std::string path = dir.path("digits.SRS");
    boxes.answers = {view_test::Dialogs::Choose(path), view_test::Dialogs::Return(QMessageBox::Ok)};
    dlg.onBtnStopAcq();
    ASSERT_TRUE(boxes.answers.empty());
    CGeoMeasSip back;
    FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(back.LoadResFromFile(f), 0);
    std::fclose(f);
    expect_block(*back.GetParamMeasSip(), "the SRS");
    back.ClearGeoAcqs();
    meas.ClearGeoAcqs();
}

// A SIP start whose typed current, spacing, A and B, measuring point or distance to AB cannot
// measure is refused in a box naming the field, and nothing goes to the station. Text that is no
// number stays as typed, also when another field is typed after it (each keystroke saves and reloads
// the page), and what is stored for it is 0, never NaN. Pictures of the page and of the box.
TEST(DlgDaxMain, StartsThatCannotMeasureAreRefusedNamingTheField)
{
    sip_test::SipStation st("daxbad");
    ASSERT_TRUE(st.found());
    CGeoMeasSip meas;
    meas.AddGeoAcq(st.acq);
    ASSERT_EQ(meas.GetParamAll(true), 0);
    meas.LoadParamFromGeoAcq();
    DlgDaxMain dlg;
    dlg.SetGeoMeas(&meas);
    auto *page = dlg.findChild<WdtDaxParam *>();
    ASSERT_NE(page, nullptr);
    auto edit = [&](const char *name) { return Child<QLineEdit>(*page, name); };
    auto good = [&] {
        Type(edit("edtCurrValue"), QStringLiteral("5"));
        Type(edit("edtPosAx"), QStringLiteral("-1000"));
        Type(edit("edtPosBx"), QStringLiteral("1000"));
        Type(edit("edtMN"), QStringLiteral("10"));
        Type(edit("edtDistLine2AB"), QStringLiteral("0"));
        Type(edit("edtPosFirstPole"), QStringLiteral("40"));
    };
    auto press = [&] { dlg.onBtnStartAcqSip(); };
    auto sent = [&] { return st.count(CMD_CODE_SIP_START); };

    using namespace sip_refusal_test;
    const QString cur = QString::fromUtf8("电流大小(A)");
    const QString mn = QString::fromUtf8("电极距(m)");
    const QString point = QString::fromUtf8("首电极坐标(m)");
    const QString dist = QString::fromUtf8("A点垂距(m)");
    std::vector<Row> rows = CurrentRows(cur);
    rows.insert(rows.end(), {
        {"edtMN", "abc", NotNumber(mn, "abc")},
        {"edtMN", "nan", NotNumber(mn, "nan")},
        {"edtMN", "0", NotAboveZero(mn)},
        {"edtMN", "-10", NotAboveZero(mn)},
        {"edtPosAx", "inf", NotNumber(QStringLiteral("Ax(m)"), "inf")},
        {"edtPosAx", "1e39", NotNumber(QStringLiteral("Ax(m)"), "1e39")},
        {"edtPosBx", "nan", NotNumber(QStringLiteral("Bx(m)"), "nan")},
        {"edtPosBx", "abc", NotNumber(QStringLiteral("Bx(m)"), "abc")},
        {"edtPosFirstPole", "abc", NotNumber(point, "abc")},
        {"edtPosFirstPole", "1e400", NotNumber(point, "1e400")},
        {"edtPosFirstPole", "nan", NotNumber(point, "nan")},
        {"edtPosFirstPole", "inf", NotNumber(point, "inf")},
        {"edtDistLine2AB", "nan", NotNumber(dist, "nan")},
        {"edtDistLine2AB", "abc", NotNumber(dist, "abc")},
    });
    view_test::Dialogs boxes;
    ExpectRefused(rows, edit, good, press, sent, boxes, true);
    // Typing another field saves and reloads the page: the text that is no number stays.
    const std::vector<Row> then_spacing = {
        {"edtPosFirstPole", "abc", NotNumber(point, "abc")},
        {"edtDistLine2AB", "nan", NotNumber(dist, "nan")},
        {"edtPosAx", "abc", NotNumber(QStringLiteral("Ax(m)"), "abc")},
        {"edtCurrValue", "abc", NotNumber(cur, "abc")},
    };
    ExpectRefused(then_spacing, edit, good, [&] { Type(edit("edtMN"), QStringLiteral("20")); press(); }, sent,
                  boxes, true);
    EXPECT_EQ(edit("edtMN")->text(), FloatToText(meas.GetParamMeasSip()->mn));

    // No number is never stored, neither as NaN nor as 0: the station's record keeps the numbers it
    // held, and the proposed name stays a number.
    good();
    Type(edit("edtDistLine2AB"), QStringLiteral("12"));
    Type(edit("edtDistLine2AB"), QStringLiteral("nan"));
    Type(edit("edtPosFirstPole"), QStringLiteral("nan"));
    EXPECT_FALSE(page->GetFileName().contains(QStringLiteral("nan"))) << page->GetFileName().toStdString();
    SipPrmCh rec = st.acq->GetParamDev();
    EXPECT_FLOAT_EQ(rec.vd2ab, 12.0f);
    EXPECT_FLOAT_EQ(rec.mx[DAX_MEAS_CH], 40.0f);
    // A number shows as stored once typed, and a load shows the station's values.
    Type(edit("edtPosFirstPole"), QStringLiteral("4e1"));
    QTest::keyClick(edit("edtPosFirstPole"), Qt::Key_Return);
    EXPECT_EQ(edit("edtPosFirstPole")->text(), QStringLiteral("40"));
    Type(edit("edtPosFirstPole"), QStringLiteral("abc"));
    meas.GetParamMeasSip()->first_pole = 30.0f;
    rec = st.acq->GetParamDev();
    rec.vd2ab = 25.0f;
    st.acq->SetParamDev(rec);
    dlg.SetGeoMeas(&meas);
    EXPECT_EQ(edit("edtPosFirstPole")->text(), QStringLiteral("50"));
    EXPECT_EQ(edit("edtDistLine2AB")->text(), QStringLiteral("25"));

    // The page with a point typed as no number and the box its start shows, in both languages.
    for (const bool english : {false, true}) {
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        DlgDaxMain shown;
        shown.SetGeoMeas(&meas);
        auto *shown_page = shown.findChild<WdtDaxParam *>();
        ASSERT_NE(shown_page, nullptr);
        Type(Child<QLineEdit>(*shown_page, "edtPosFirstPole"), QStringLiteral("abc"));
        const QString lang = QString::fromLatin1(english ? "en" : "zh");
        test_util::SaveWidgetShot(shown, QStringLiteral("dax_point_no_number_%1.png").arg(lang));
        const QString text = ShotOfRefusal(boxes, [&] { shown.onBtnStartAcqSip(); },
                                           QStringLiteral("dax_refused_start_%1.png").arg(lang));
        EXPECT_EQ(text.toStdString(), english ? std::string("Measuring point (m): \"abc\" is not a number!")
                                              : NotNumber(point, "abc").toStdString());
        EXPECT_EQ(Child<QLineEdit>(*shown_page, "edtPosFirstPole")->text(), QStringLiteral("abc"));
        shown.reject();
    }
    EXPECT_EQ(sent(), 0u);
    dlg.reject();
    meas.ClearGeoAcqs();
}

// B typed exactly onto the measuring channel's M: the channel has no geometric factor, so the IP
// start is refused naming it, but ground resistance and self potential use no factor and go out.
TEST(DlgDaxMain, AnElectrodeOnBHoldsBackOnlyTheIpStart)
{
    const struct {
        const char *what;
        std::function<void(DlgDaxMain &)> press;
        uint8_t code;
    } starts[] = {
        {"ground resistance", [](DlgDaxMain &d) { d.onBtnStartAcqGroudR(); }, CMD_CODE_ACQ_START_GROUND_RES},
        {"self potential", [](DlgDaxMain &d) { d.onBtnStartAcqSP(); }, CMD_CODE_ACQ_START_SELF_POTENTIAL},
    };
    for (const auto &start : starts) {
        SCOPED_TRACE(start.what);
        sip_test::SipStation st("daxgeo");
        ASSERT_TRUE(st.found());
        CGeoMeasSip meas;
        meas.AddGeoAcq(st.acq);
        ASSERT_EQ(meas.GetParamAll(true), 0);
        meas.LoadParamFromGeoAcq();
        DlgDaxMain dlg;
        dlg.SetGeoMeas(&meas);
        auto *page = dlg.findChild<WdtDaxParam *>();
        ASSERT_NE(page, nullptr);
        QStringList boxes;
        UiSetModalHook([&](QDialog *d) {
            auto *box = qobject_cast<QMessageBox *>(d);
            boxes << (box ? box->text() : d->windowTitle());
            return int(box ? QMessageBox::Ok : QDialog::Rejected);
        });
        TypeThePoint(*page);
        const SipPrmCh rec = st.acq->GetParamDev();
        int ch = 0;
        while (ch < MAX_CH_NUM && rec.ch_type[ch] != SIP_CH_ELECTRIC)
            ++ch;
        ASSERT_LT(ch, MAX_CH_NUM);
        Type(Child<QLineEdit>(*page, "edtPosBx"), FloatToText(rec.mx[ch]));
        boxes.clear();
        dlg.m_last_file_name.clear();
        dlg.onBtnStartAcqSip();
        ASSERT_FALSE(boxes.isEmpty());
        EXPECT_TRUE(boxes.last().contains(QString::fromUtf8("无法计算装置系数"))) << boxes.last().toStdString();
        EXPECT_EQ(st.count(CMD_CODE_SIP_START), 0u);
        boxes.clear();
        start.press(dlg);
        EXPECT_EQ(st.count(start.code), 1u) << boxes.join(QLatin1Char('|')).toStdString();
        dlg.onBtnStopAcq();
        UiSetModalHook(nullptr);
        dlg.reject();
        meas.ClearGeoAcqs();
    }
}

// Every field of the parameter page, found rather than listed: each text that is no number typed,
// the focus moved to the start, the start pressed. A field is refused in one box naming it and the
// text, and no request reaches the station; the project and file names may take any text. The
// station answers a start with an error, so that a start that does go out leaves it idle for the
// next trial. A line that is no number proposes no file name.
TEST(DlgDaxMain, EveryTypedFieldIsRefusedByNameAndNothingSent)
{
    sip_test::SipStation st("daxsweep");
    ASSERT_TRUE(st.found());
    st.st.inst.set_hook([](const sim::Request &req, sim::Reply &reply) {
        if (req.frame.code != CMD_CODE_SIP_START)
            return false;
        reply.set_result(ERR_PARAM_ERROR);
        return true;
    });
    // The ground-resistance and self-potential starts are refused by the station as well: it stays
    // idle for the next trial.
    sim::StartScript refused;
    refused.refuse = ERR_PARAM_ERROR;
    st.acq_sim.set_start_script(sim::kCodeStartGroundRes, refused);
    st.acq_sim.set_start_script(sim::kCodeStartSelfPotential, refused);
    CGeoMeasSip meas;
    meas.AddGeoAcq(st.acq);
    ASSERT_EQ(meas.GetParamAll(true), 0);
    meas.LoadParamFromGeoAcq();
    DlgDaxMain dlg;
    dlg.SetGeoMeas(&meas);
    auto *param = dlg.findChild<WdtDaxParam *>();
    ASSERT_NE(param, nullptr);
    auto edit = [&](const char *name) { return Child<QLineEdit>(*param, name); };
    Type(edit("edtLineNo"), QStringLiteral("7"));
    TypeThePoint(*param);
    ASSERT_TRUE(param->CheckParam().isEmpty()) << param->CheckParam().toStdString();
    UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });

    field_sweep::Page page;
    page.root = param;
    // The step buttons and the ground-resistance and self-potential starts besides the start.
    page.buttons = {Child<QPushButton>(dlg, "btnStartAcqSip"), Child<QPushButton>(dlg, "btnNext"),
                    Child<QPushButton>(dlg, "btnUp"), Child<QPushButton>(dlg, "btnStartAcqGroudR"),
                    Child<QPushButton>(dlg, "btnStartAcqSP")};
    page.steps = {Child<QPushButton>(dlg, "btnNext"), Child<QPushButton>(dlg, "btnUp")};
    page.state = [&] {
        const SipPrmCh rec = st.acq->GetParamDev();
        return QByteArray(reinterpret_cast<const char *>(meas.GetParamMeasSip()), sizeof(SipPrmMeas)) +
               QByteArray(reinterpret_cast<const char *>(&rec), sizeof rec);
    };
    page.sent = [&] {
        const sim::Record r = st.st.inst.snapshot();
        return size_t(std::count_if(r.requests.begin(), r.requests.end(),
                                    [](const sim::Request &q) { return q.frame.code != CMD_CODE_GET_INFO; }));
    };
    page.allowed = [](const field_sweep::Field &f, const QString &) {
        return f.name == QLatin1String("edtProjName") || f.name == QLatin1String("edtFileName");
    };
    const std::vector<field_sweep::Outcome> outcomes = field_sweep::Sweep(page);
    UiSetWaitHook(nullptr);
    std::set<QString> tried;
    for (const field_sweep::Outcome &o : outcomes) {
        tried.insert(o.field);
        EXPECT_TRUE(o.ok) << o.Describe();
    }
    field_sweep::PrintSummary("DAX", outcomes);
    for (const char *name : {"edtLineNo", "edtPosFirstPole", "edtDistLine2AB", "edtMN", "edtPosAx", "edtCurrValue"})
        EXPECT_EQ(tried.count(QString::fromLatin1(name)), 1u) << name;

    const QString proposed = edit("edtFileName")->text();
    Type(edit("edtLineNo"), QStringLiteral("abc"));
    Type(edit("edtPosFirstPole"), QStringLiteral("50"));
    EXPECT_EQ(edit("edtLineNo")->text(), QStringLiteral("abc")) << "kept through the reload of the point";
    EXPECT_EQ(edit("edtFileName")->text(), proposed);
    Type(edit("edtLineNo"), QStringLiteral("8"));
    EXPECT_TRUE(edit("edtFileName")->text().startsWith(edit("edtProjName")->text() + QStringLiteral("8")))
        << edit("edtFileName")->text().toStdString();
    EXPECT_TRUE(edit("edtFileName")->text().contains(QStringLiteral("P50"))) << edit("edtFileName")->text().toStdString();
    dlg.reject();
    meas.ClearGeoAcqs();
}

TEST(DlgDaxMain, StatusBarAndMonitorShowTheMeasuredStationNotTheFirstOfTheNetwork)
{
    OfflineStation one;
    CDevMgr *mgr = CDevMgr::Instance();
    const CDevPtr other = mgr->AddDev(QStringLiteral("dax_first"));
    ASSERT_NE(other, nullptr);
    mgr->SetDevList({other, one.dev});
    DlgDaxMain dlg;
    dlg.SetGeoMeas(&one.meas);
    EXPECT_EQ(dlg.findChild<CStatusBarDev *>()->GetDev(), one.dev);
    EXPECT_EQ(dlg.findChild<WdtMonitorTs *>()->GetCurrentDev(), one.dev);
    mgr->ClearDevs();
}

TEST(DlgDaxMain, PicturesOfEveryPage)
{
    OfflineStation one;
    for (const bool english : {false, true}) {
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        DlgDaxMain dlg;
        dlg.SetGeoMeas(&one.meas);
        auto *tabs = dlg.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            test_util::SaveWidgetShot(dlg, QStringLiteral("dlg_dax_main_%1_%2.png").arg(i).arg(english ? "en" : "zh"));
        }
        dlg.reject();
    }
}

// A DAX point measured in two-channel mode over one simulated station: the station's results.
struct MeasuredPoint {
    MeasuredPoint() : st("daxshot")
    {
        if (!st.found())
            return;
        meas.AddGeoAcq(st.acq);
        if (meas.GetParamAll(true) != 0)
            return;
        meas.LoadParamFromGeoAcq();
        DlgDaxMain dlg;
        dlg.SetGeoMeas(&meas);
        auto *page = dlg.findChild<WdtDaxParam *>();
        TypeThePoint(*page);
        Child<QComboBox>(*page, "cmbDaxChnnel")->setCurrentIndex(DAX_CH_DUAL);
        dlg.onBtnStartAcqSip();
        st.acq_sim.set_spect(ResistiveGround({{2, 312248.0}, {3, 311311.8}}));
        st.get_info();
        if (meas.PollResults(true) != 0)
            return;
        meas.DoCalResult(st.acq.get());
        dlg.reject();
        ok = meas.HasBusyDev() && meas.GetResult()->GetChNum() == 2;
    }
    ~MeasuredPoint() { meas.ClearGeoAcqs(); }
    sip_test::SipStation st;
    CGeoMeasSip meas;
    bool ok = false;
};

// Every cell of the table shows its text whole, without scrolling sideways.
void ExpectCellsWhole(QTableView *view)
{
    ASSERT_GT(view->model()->rowCount(), 0);
    EXPECT_EQ(views_test::FirstCutCell(view), "");
    EXPECT_FALSE(view->horizontalScrollBar()->isVisible()) << "the table has to be scrolled sideways";
}

// The dialog opens, in either language, at a size that fits a 1280 x 800 screen and shows every
// value of a measured point whole on its results page; its monitor names the two electric channels.
TEST(DlgDaxMain, OpensShowingEveryResultWhole)
{
    MeasuredPoint point;
    ASSERT_TRUE(point.ok);
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "en" : "zh");
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        DlgDaxMain dlg;
        dlg.SetGeoMeas(&point.meas);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        test_util::ExpectFitsScreen(dlg, QStringLiteral("the DAX dialog"));
        auto *tabs = Child<QTabWidget>(dlg, "tabWidget");
        tabs->setCurrentIndex(1);
        dlg.findChild<WdtSipRes *>()->onUpdateShowResult();
        QApplication::processEvents();
        auto *table = dlg.findChild<WdtSipRes *>()->findChild<QTableView *>(QStringLiteral("tbRes"));
        ASSERT_NE(table, nullptr);
        ExpectCellsWhole(table);
        const QString lang = english ? QStringLiteral("en") : QStringLiteral("zh");
        test_util::SaveWidgetShot(dlg, QStringLiteral("dlg_dax_open_results_%1.png").arg(lang));
        tabs->setCurrentIndex(2);
        QApplication::processEvents();
        auto *ch3 = Child<QCheckBox>(dlg, "chkCH3");
        auto *ch4 = Child<QCheckBox>(dlg, "chkCH4");
        EXPECT_EQ(ch3->text(), english ? QStringLiteral("Ch3-E3") : QStringLiteral("通道3-E3"));
        EXPECT_EQ(ch4->text(), english ? QStringLiteral("Ch4-E4") : QStringLiteral("通道4-E4"));
        EXPECT_TRUE(ch3->isChecked() && ch4->isChecked());
        EXPECT_FALSE(Child<QCheckBox>(dlg, "chkCH1")->isChecked());
        test_util::SaveWidgetShot(dlg, QStringLiteral("dlg_dax_open_monitor_%1.png").arg(lang));
        dlg.reject();
    }
}

// The monitor streaming the station while the operator starts and stops: the presses leave its stream
// alone, so raw requests keep reaching the station and the monitor stays live across both; closing
// the dialog, by Escape and by its close button, ends the stream.
TEST(DlgDaxMain, TheMonitorStreamsAcrossPressesAndEndsWithTheDialog)
{
    test_util::WorkDir work("vexa_dax_monitor");
    sip_test::SipStation st("daxmon");
    ASSERT_TRUE(st.found());
    CGeoMeasSip meas;
    meas.AddGeoAcq(st.acq);
    ASSERT_EQ(meas.GetParamAll(true), 0);
    meas.LoadParamFromGeoAcq();
    sim::RawScript raw;
    raw.total = 100;
    raw.rate_hz = 2000;
    st.acq_sim.set_raw(raw);
    DlgDaxMain dlg;
    dlg.SetGeoMeas(&meas);
    view_test::Dialogs boxes;
    auto *monitor = dlg.findChild<WdtMonitorTs *>();
    ASSERT_NE(monitor, nullptr);
    ASSERT_EQ(monitor->GetCurrentDev(), st.dev);
    auto *tabs = Child<QTabWidget>(dlg, "tabWidget");
    const auto streams = [&](const char *when) {
        const size_t before = st.count(CMD_CODE_ACQ_GET_RAW);
        EXPECT_TRUE(QTest::qWaitFor([&] { return st.count(CMD_CODE_ACQ_GET_RAW) >= before + 3; },
                                    int(test_util::kWait.count())))
            << when;
        monitor->onTimer();
        EXPECT_TRUE(monitor->IsRunning()) << when;
    };
    dlg.show();
    tabs->setCurrentIndex(2);
    Child<QPushButton>(*monitor, "btnStart")->click();
    ASSERT_TRUE(monitor->IsRunning());
    streams("before the start");
    dlg.onBtnStartAcqSip();
    ASSERT_TRUE(meas.HasBusyDev());
    streams("after the start");
    boxes.answers.push_back(view_test::Dialogs::Return(QDialog::Rejected)); // the save offer
    dlg.onBtnStopAcq();
    ASSERT_FALSE(meas.HasBusyDev());
    streams("after the stop");

    const std::function<void()> closes[] = {[&] { QTest::keyClick(&dlg, Qt::Key_Escape); }, [&] { dlg.close(); }};
    for (const auto &close : closes) {
        if (!monitor->IsRunning()) {
            dlg.show();
            tabs->setCurrentIndex(2);
            Child<QPushButton>(*monitor, "btnStart")->click();
            ASSERT_TRUE(monitor->IsRunning());
            streams("reopened");
        }
        close();
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_FALSE(monitor->IsRunning());
        EXPECT_FALSE(st.acq->IsRawFileOpen());
        const size_t at_close = st.count(CMD_CODE_ACQ_GET_RAW);
        // Two round trips on the same connection: a request still queued would have gone before them.
        QTest::qWait(50);
        st.get_info();
        st.get_info();
        EXPECT_LE(st.count(CMD_CODE_ACQ_GET_RAW), at_close + 1) << "the stream ran on after the close";
    }
    meas.ClearGeoAcqs();
}

}  // namespace
