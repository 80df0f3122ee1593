// Every way a value enters the array SIP and DAX dialogs besides the typed fields their own sweeps
// try: while simulated stations acquire, every field and cell of the dialog typed and every press it
// offers made (buttons, header sections, choices), which must leave the running survey's block,
// the stations' records and electrodes as the start gave them and send nothing that changes a
// station; and every import the parameter page offers (the SPM file, the four CSV layouts of the
// arbitrary array) fed a good file and then that file with each of its numbers in turn made NaN,
// infinite or outside its range, and each layout file with each kind of line it cannot take, which
// must be refused in a box naming the file and the key (or the line and column, or the name the file
// lacks), with nothing sent, nothing stored and the page as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QTableView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "core/acq/dax_page.h"
#include "core/acq/geo_acq_sip.h"
#include "core/cmd_catalog.h"
#include "core/geo_acq_test.h"
#include "core/meas/geo_meas_sip.h"
#include "core/sip_station.h"
#include "foundation/err.h"
#include "foundation/ex_file.h"
#include "methods/param_files.h"
#include "methods/sip/dlg_dax_main.h"
#include "methods/sip/dlg_sip_main.h"
#include "methods/sip/model_sip_dev_lay.h"
#include "methods/sip/sip_refusals.h"
#include "methods/sip/wdt_dax_param.h"
#include "methods/sip/wdt_sip_param.h"
#include "processing/format_srs.h"
#include "test_util.h"
#include "ui/field_sweep.h"
#include "ui/ui_modal.h"
#include "ui/ui_wait_window.h"
#include "views/modal_answers.h"
#include "views/plot_fixture.h"
#include "widget_shot.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using sip_refusal_test::Type;

template <class W>
W *Child(QWidget &w, const char *name)
{
    W *c = w.findChild<W *>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

QByteArray Bytes(const void *p, size_t n)
{
    return QByteArray(reinterpret_cast<const char *>(p), int(n));
}

// The measurement's block, and each station's block, record, electrodes and channel electrodes,
// and the measurement's electrode list.
QByteArray SipState(CGeoMeasSip &meas, const std::vector<std::shared_ptr<CGeoAcqSip>> &acqs)
{
    QByteArray b = Bytes(meas.GetParamMeasSip(), sizeof(SipPrmMeas));
    for (const auto &acq : acqs) {
        const SipPrmMeas m = acq->GetParamMeas();
        const SipPrmCh rec = acq->GetParamDev();
        b += Bytes(&m, sizeof m) + Bytes(&rec, sizeof rec);
        for (const SipPolePoint &p : acq->GetPolePoints())
            b += Bytes(&p, sizeof p);
        for (const SipChPoleCfg &c : acq->GetChPoleCfgs())
            b += Bytes(&c, sizeof c);
    }
    for (const SipPolePoint &p : meas.GetNameList())
        b += Bytes(&p, sizeof p);
    return b;
}

// Requests that change a station's parameters or its task: sets, starts, stops, switches.
bool ChangesAStation(uint8_t code)
{
    switch (code) {
    case CMD_CODE_SWITCH_BOARD:
    case CMD_CODE_TASK_STOP:
    case CMD_CODE_CONFIG_DEV:
    case CMD_CODE_ACQ_START_TEST:
    case CMD_CODE_ACQ_START_SELF_CHECK:
    case CMD_CODE_ACQ_START_GROUND_RES:
    case CMD_CODE_ACQ_START_SELF_POTENTIAL:
    case CMD_CODE_KEL_SET_PARAM:
    case CMD_CODE_KEL_START_TS:
    case CMD_CODE_KEL_START_CAL_BOX:
    case CMD_CODE_KEL_START_CAL_COIL:
    case CMD_CODE_CSAMT_SET_PARAM:
    case CMD_CODE_CSAMT_START:
    case CMD_CODE_SIP_SET_PARAM:
    case CMD_CODE_SIP_START:
        return true;
    default:
        return false;
    }
}

size_t Changing(const sip_test::SipStation &st)
{
    const sim::Record r = st.st.inst.snapshot();
    return size_t(std::count_if(r.requests.begin(), r.requests.end(),
                                [](const sim::Request &q) { return ChangesAStation(q.frame.code); }));
}

// Every request but the state polls.
size_t Sent(const sip_test::SipStation &st)
{
    const sim::Record r = st.st.inst.snapshot();
    return size_t(std::count_if(r.requests.begin(), r.requests.end(),
                                [](const sim::Request &q) { return q.frame.code != CMD_CODE_GET_INFO; }));
}

QByteArray ReadFile(const std::string &path)
{
    return QByteArray::fromStdString(test_util::TempDir::read(path));
}

// The measurement as an SPM file.
QByteArray SpmOf(CGeoMeasSip &meas, test_util::TempDir &tmp)
{
    const std::string path = tmp.path("sample.SPM");
    FILE *f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (!f)
        return QByteArray();
    EXPECT_TRUE(meas.ExportParamFile(f));
    fclose(f);
    return ReadFile(path);
}

// The arbitrary array's four CSV layouts: current-point pairs, current points, the stations'
// channel electrodes, the electrodes.
struct ArbCsv {
    QByteArray pw = "P1,A1,B1\n";
    QByteArray points = "A1,-100.5,3\nB1,1000,-2.5\n";
    QByteArray channels;
    QByteArray poles = "E1,0,0\nE2,20,0.5\nE3,40,1\n";
};

void ExpectImportsPass(const std::vector<field_sweep::ImportOutcome> &outcomes, const char *page,
                       std::set<QString> *buttons)
{
    int refused = 0;
    for (const field_sweep::ImportOutcome &o : outcomes) {
        buttons->insert(o.button);
        refused += !o.key.isEmpty() && !o.as_clean;
        EXPECT_TRUE(o.ok) << page << ": " << o.Describe();
    }
    EXPECT_GT(refused, 0) << page << ": no bad file was refused";
    std::printf("imports | %s | %zu files tried, %d refused by name\n", page, outcomes.size(), refused);
}

void ExpectRunPasses(const std::vector<field_sweep::RunOutcome> &outcomes, const char *page)
{
    std::set<QString> fields, presses;
    for (const field_sweep::RunOutcome &o : outcomes) {
        if (!o.field.isEmpty())
            fields.insert(o.field);
        else
            presses.insert(o.press);
        EXPECT_TRUE(o.ok) << page << ": " << o.Describe();
    }
    QStringList f(fields.begin(), fields.end()), p(presses.begin(), presses.end());
    std::printf("run | %s | fields: %s\nrun | %s | presses: %s\n", page, qPrintable(f.join(QStringLiteral(", "))),
                page, qPrintable(p.join(QStringLiteral(", "))));
}

// What the measurement holds of its run: the SRS file it saves (the run's block, the stations'
// records, spectra, rows and common results) and the rows it shows.
QByteArray RunHeld(CGeoMeasSip &meas, test_util::TempDir &tmp)
{
    const std::string path = tmp.path("held.SRS");
    FILE *f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (!f)
        return QByteArray();
    EXPECT_TRUE(meas.SaveResToFile(f));
    fclose(f);
    QByteArray b = ReadFile(path);
    CResult *res = meas.GetResult();
    for (int c = 0; c < res->GetChNum(); ++c) {
        const ResChInfo info = res->GetChInfo(c);
        b += Bytes(&info.m_pos, sizeof info.m_pos) + Bytes(&info.mn, sizeof info.mn);
        for (int h = 0; h < res->GetHarmNum(); ++h) {
            const ResItem it = res->GetResItem(c, 0, h);
            b += Bytes(&it.stat[RES_APP].value, sizeof(double)) + Bytes(&it.stat[RES_APP_PH].value, sizeof(double));
        }
        b += QByteArray::number(res->GetFreq(0, 0), 'g', 17);
    }
    return b;
}

// What of the ended run's SRS differs between two saves, by part ("" when nothing).
std::string SrsDiff(CGeoMeasSip &meas, const std::function<void()> &edit)
{
    auto save = [&](CFormatSRS *srs) {
        FILE *f = std::tmpfile();
        if (!f)
            return false;
        const bool ok = meas.SaveResToFile(f);
        std::rewind(f);
        const bool read = ok && srs->Read(f);
        std::fclose(f);
        return read;
    };
    CFormatSRS a, b;
    if (!save(&a))
        return "no SRS before";
    edit();
    if (!save(&b))
        return "no SRS after";
    std::string out;
    if (std::memcmp(&a.m_prm_meas, &b.m_prm_meas, sizeof a.m_prm_meas) != 0)
        out += "block (current by station " + std::to_string(a.m_prm_meas.curr_by_station) + " -> " +
               std::to_string(b.m_prm_meas.curr_by_station) + ", layout " + std::to_string(a.m_prm_meas.layout_type) +
               " -> " + std::to_string(b.m_prm_meas.layout_type) + "); ";
    for (size_t i = 0; i < a.m_vt_prm_dev.size() && i < b.m_vt_prm_dev.size(); ++i)
        if (std::memcmp(&a.m_vt_prm_dev[i], &b.m_vt_prm_dev[i], sizeof a.m_vt_prm_dev[i]) != 0)
            out += "record of station " + std::to_string(i) + "; ";
    if (a.m_vt_pw_point.size() != b.m_vt_pw_point.size())
        out += "electrode list size " + std::to_string(a.m_vt_pw_point.size()) + " -> " +
               std::to_string(b.m_vt_pw_point.size()) + "; ";
    for (size_t i = 0; i < a.m_vt_pw_point.size() && i < b.m_vt_pw_point.size(); ++i)
        if (a.m_vt_pw_point[i].x != b.m_vt_pw_point[i].x || a.m_vt_pw_point[i].y != b.m_vt_pw_point[i].y)
            out += std::string("electrode ") + a.m_vt_pw_point[i].name + " x " + std::to_string(a.m_vt_pw_point[i].x) +
                   " -> " + std::to_string(b.m_vt_pw_point[i].x) + "; ";
    if (a.m_res.GetChNum() != b.m_res.GetChNum())
        out += "rows " + std::to_string(a.m_res.GetChNum()) + " -> " + std::to_string(b.m_res.GetChNum()) + "; ";
    if (a.m_spect_curr.DoGetCalNumUsed() != b.m_spect_curr.DoGetCalNumUsed())
        out += "current blocks " + std::to_string(a.m_spect_curr.DoGetCalNumUsed()) + " -> " +
               std::to_string(b.m_spect_curr.DoGetCalNumUsed()) + "; ";
    return out;
}

// The stations hold blocks of the run just started (every channel, the block's harmonics): fetched
// and computed, then the run is stopped.
void MeasureThenStop(CGeoMeasSip &meas, std::vector<sip_test::SipStation *> sts, QDialog &dlg,
                     const std::function<void()> &stop)
{
    sim::SpectScript sp;
    sp.harm_num = meas.GetRunParamSip()->harm_num;
    sp.blocks = 2;
    sp.same_every_block = true;
    for (sip_test::SipStation *st : sts) {
        // The channels the station's record measures on.
        const SipPrmCh rec = st->acq->GetParamDev();
        sp.ch_mask = 0;
        for (int c = 0; c < MAX_CH_NUM; ++c)
            sp.ch_mask |= rec.ch_type[c] != SIP_CH_NONE ? 1u << c : 0u;
        st->acq_sim.set_spect(sp);
    }
    for (sip_test::SipStation *st : sts)
        st->get_info();
    ASSERT_EQ(meas.PollResults(true), 0) << "harmonics " << sp.harm_num;
    for (sip_test::SipStation *st : sts)
        meas.DoCalResult(st->acq.get());
    (void)dlg;
    stop();
    for (sip_test::SipStation *st : sts)
        st->get_info();
    ASSERT_FALSE(meas.HasBusyDev());
}

// The channel electrode table holds six rows alike for each station: its first row's cells stand
// for the others in a sweep.
std::function<bool(const field_sweep::Field &)> OtherChannelRows(QWidget &dlg)
{
    QPointer<QTableView> channels = dlg.findChild<QTableView *>(QStringLiteral("tbDevChannelLay"));
    return [channels](const field_sweep::Field &f) { return f.IsCell() && f.widget == channels && f.cell.row() > 0; };
}

// The page after a run ended: every field typed and every press but the starts made (the next point
// typed or stepped, another frequency, an import, an export) leaves the ended run's results, rows
// and saved file as it measured them.
void ExpectEndedRunKept(QDialog &dlg, CGeoMeasSip &meas, const std::function<size_t()> &changing,
                        test_util::TempDir &tmp, const char *what)
{
    field_sweep::RunPage page;
    page.root = &dlg;
    // The starts (the channel calibration among them) begin another run; the calculation type
    // chooses which of the run's results is shown.
    for (const char *b : {"btnStopAcq", "btnStartAcqSip", "btnStartAcqGroudR", "btnStartAcqSP", "btnStartGetResult"})
        page.leave.push_back(Child<QPushButton>(dlg, b));
    for (const char *b : {"btnCalibrateCh", "cmbCalType"}) {
        if (QWidget *w = dlg.findChild<QWidget *>(QString::fromLatin1(b)))
            page.leave.push_back(w);
    }
    page.state = [&] { return RunHeld(meas, tmp); };
    page.sent = changing;
    page.running = [&] { return !meas.HasBusyDev(); };
    page.leave_field = OtherChannelRows(dlg);
    page.dir = QString::fromStdString(tmp.dir());
    page.files[QStringLiteral("SPM")] = {{SpmOf(meas, tmp)}, nullptr};
    page.files[QStringLiteral("CSV")] = {{ArbCsv().points, ArbCsv().poles, ArbCsv().pw}, nullptr};
    ASSERT_GT(meas.GetResult()->GetChNum(), 0) << what << ": the run has no rows to keep";
    UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
    const std::vector<field_sweep::RunOutcome> outcomes = field_sweep::RunSweep(page);
    UiSetWaitHook(nullptr);
    ASSERT_FALSE(outcomes.empty());
    ExpectRunPasses(outcomes, what);
}

// The array page set up for a start over three stations: typed values, the current typed.
void TypeMidGradient(WdtSipParam &param)
{
    Child<QRadioButton>(param, "rdCurrValue")->click();
    Type(Child<QLineEdit>(param, "edtLineNo"), QStringLiteral("7"));
    Type(Child<QLineEdit>(param, "edtCurrValue"), QStringLiteral("5"));
    Type(Child<QLineEdit>(param, "edtPosAx"), QStringLiteral("-1000"));
    Type(Child<QLineEdit>(param, "edtPosBx"), QStringLiteral("1000"));
    Type(Child<QLineEdit>(param, "edtMN"), QStringLiteral("10"));
    Type(Child<QLineEdit>(param, "edtPosFirstPole"), QStringLiteral("0"));
    Type(Child<QLineEdit>(param, "edtDistLine2AB"), QStringLiteral("0"));
}

// Every box answered Yes or Ok while a start goes out.
struct YesToAll {
    YesToAll()
    {
        UiSetModalHook([](QDialog *d) {
            auto *box = qobject_cast<QMessageBox *>(d);
            if (box && (box->standardButtons() & QMessageBox::Yes))
                return int(QMessageBox::Yes);
            return box ? int(QMessageBox::Ok) : int(QDialog::Rejected);
        });
        UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
    }
    ~YesToAll()
    {
        UiSetModalHook(nullptr);
        UiSetWaitHook(nullptr);
    }
};

// The array page over three stations set up and started: mid-gradient, or arbitrary with its four CSV
// layouts imported; every box answered Yes or Ok.
void StartArraySurvey(sip_test::ThreeStations &three, DlgSipMain &dlg, WdtSipParam &param, bool arb,
                      test_util::TempDir &tmp)
{
    ArbCsv csv;
    csv.channels = QByteArray::fromStdString(sip_refusal_test::ChannelFile(
        {three.s[0].dev->m_name, three.s[1].dev->m_name, three.s[2].dev->m_name},
        {{three.s[0].dev->m_name + ",CH2", "E2,E3"}}, "E1,E2"));
    YesToAll yes;
    TypeMidGradient(param);
    if (arb) {
        Child<QComboBox>(param, "cmbSipLayout")->setCurrentIndex(SIP_ALL_GRADIENT);
        view_test::Dialogs d;
        const std::pair<const char *, QByteArray> imports[] = {{"btnImportPw", csv.pw},
                                                               {"btnImportPwPoint", csv.points},
                                                               {"btnImportDevChannelCfg", csv.channels},
                                                               {"btnImportChannelPoleCfg", csv.poles}};
        for (const auto &imp : imports) {
            d.answers = {view_test::Dialogs::Choose(tmp.write("in.csv", imp.second.toStdString())),
                         view_test::Dialogs::Return(QMessageBox::Ok)};
            Child<QPushButton>(param, imp.first)->click();
            ASSERT_TRUE(d.answers.empty()) << imp.first;
        }
        UiSetModalHook([](QDialog *dl) {
            auto *box = qobject_cast<QMessageBox *>(dl);
            return box && (box->standardButtons() & QMessageBox::Yes) ? int(QMessageBox::Yes) : int(QMessageBox::Ok);
        });
    }
    ASSERT_TRUE(param.CheckParam().isEmpty()) << param.CheckParam().toStdString();
    dlg.onBtnStartAcqSip();
}

// The single-station page typed and started; every box answered Yes or Ok.
void StartSingleStation(DlgDaxMain &dlg, WdtDaxParam &param)
{
    YesToAll yes;
    Child<QComboBox>(param, "cmbSigType")->setCurrentIndex(3);
    Type(Child<QLineEdit>(param, "edtLineNo"), QStringLiteral("7"));
    Type(Child<QLineEdit>(param, "edtPosAx"), QStringLiteral("-1000"));
    Type(Child<QLineEdit>(param, "edtPosBx"), QStringLiteral("1000"));
    Type(Child<QLineEdit>(param, "edtMN"), QStringLiteral("10"));
    Type(Child<QLineEdit>(param, "edtDistLine2AB"), QStringLiteral("0"));
    Type(Child<QLineEdit>(param, "edtPosFirstPole"), QStringLiteral("40"));
    Type(Child<QLineEdit>(param, "edtCurrValue"), QStringLiteral("5"));
    ASSERT_TRUE(param.CheckParam().isEmpty()) << param.CheckParam().toStdString();
    dlg.onBtnStartAcqSip();
}

// The array survey running on three stations, mid-gradient and then arbitrary: every field typed
// and every press made leaves the survey's parameters as its start gave them.
TEST(SipWaysIn, ARunningArraySurveyKeepsItsParametersWhateverIsTypedOrPressed)
{
    for (const bool arb : {false, true}) {
        SCOPED_TRACE(arb ? "arbitrary" : "mid-gradient");
        sip_test::ThreeStations three(arb ? "siprunarb" : "siprun");
        ASSERT_TRUE(three.Found());
        test_util::TempDir tmp("vexa_sip_run_sweep");
        DlgSipMain dlg;
        dlg.SetGeoMeas(&three.meas);
        auto *param = dlg.findChild<WdtSipParam *>();
        ASSERT_NE(param, nullptr);
        std::vector<std::shared_ptr<CGeoAcqSip>> acqs;
        for (auto &st : three.s)
            acqs.push_back(st.acq);
        StartArraySurvey(three, dlg, *param, arb, tmp);
        ArbCsv csv;
        for (auto &st : three.s) {
            st.get_info();
            ASSERT_EQ(st.count(CMD_CODE_SIP_START), 1u);
        }
        ASSERT_TRUE(three.meas.HasBusyDev());
        param->UpdateUiState();

        field_sweep::RunPage page;
        page.root = &dlg;
        page.leave = {Child<QPushButton>(dlg, "btnStopAcq")};
        page.state = [&] { return SipState(three.meas, acqs); };
        page.sent = [&] {
            size_t n = 0;
            for (auto &st : three.s)
                n += Changing(st);
            return n;
        };
        page.running = [&] { return three.meas.HasBusyDev(); };
        page.dir = QString::fromStdString(tmp.dir());
        page.files[QStringLiteral("SPM")] = {{SpmOf(three.meas, tmp)}, nullptr};
        page.files[QStringLiteral("CSV")] = {{csv.points, csv.poles, csv.pw}, nullptr};
        UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
        const std::vector<field_sweep::RunOutcome> outcomes = field_sweep::RunSweep(page);
        UiSetWaitHook(nullptr);
        ASSERT_FALSE(outcomes.empty());
        ExpectRunPasses(outcomes, arb ? "array SIP, arbitrary, running" : "array SIP, running");

        YesToAll yes;
        dlg.onBtnStopAcq();
        dlg.reject();
    }
}

// The single-station survey running: the same.
TEST(SipWaysIn, ARunningSingleStationSurveyKeepsItsParametersWhateverIsTypedOrPressed)
{
    sip_test::SipStation st("daxrun");
    ASSERT_TRUE(st.found());
    test_util::TempDir tmp("vexa_dax_run_sweep");
    CGeoMeasSip meas;
    meas.AddGeoAcq(st.acq);
    ASSERT_EQ(meas.GetParamAll(true), 0);
    meas.LoadParamFromGeoAcq();
    DlgDaxMain dlg;
    dlg.SetGeoMeas(&meas);
    auto *param = dlg.findChild<WdtDaxParam *>();
    ASSERT_NE(param, nullptr);
    StartSingleStation(dlg, *param);
    st.get_info();
    ASSERT_EQ(st.count(CMD_CODE_SIP_START), 1u);
    ASSERT_TRUE(meas.HasBusyDev());

    field_sweep::RunPage page;
    page.root = &dlg;
    page.leave = {Child<QPushButton>(dlg, "btnStopAcq")};
    page.state = [&] { return SipState(meas, {st.acq}); };
    page.sent = [&] { return Changing(st); };
    page.running = [&] { return meas.HasBusyDev(); };
    page.dir = QString::fromStdString(tmp.dir());
    UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
    const std::vector<field_sweep::RunOutcome> outcomes = field_sweep::RunSweep(page);
    UiSetWaitHook(nullptr);
    ASSERT_FALSE(outcomes.empty());
    ExpectRunPasses(outcomes, "DAX, running");

    YesToAll yes;
    dlg.onBtnStopAcq();
    dlg.reject();
    meas.ClearGeoAcqs();
}

// Every import of the array page, mid-gradient (the SPM file) and arbitrary (the SPM file and the
// four CSV layouts, whose bad lines are tried too: each file is taken whole or refused by the line,
// the column or the name it cannot give), over three idle stations.
TEST(SipWaysIn, EveryImportRefusesAValueThatDoesNotFitByTheFileAndItsKey)
{
    std::set<QString> buttons;
    for (const bool arb : {false, true}) {
        SCOPED_TRACE(arb ? "arbitrary" : "mid-gradient");
        sip_test::ThreeStations three(arb ? "sipimparb" : "sipimp");
        ASSERT_TRUE(three.Found());
        test_util::TempDir tmp("vexa_sip_import_sweep");
        DlgSipMain dlg;
        dlg.SetGeoMeas(&three.meas);
        auto *param = dlg.findChild<WdtSipParam *>();
        ASSERT_NE(param, nullptr);
        std::vector<std::shared_ptr<CGeoAcqSip>> acqs;
        for (auto &st : three.s)
            acqs.push_back(st.acq);
        ArbCsv csv;
        csv.channels = QByteArray::fromStdString(sip_refusal_test::ChannelFile(
            {three.s[0].dev->m_name, three.s[1].dev->m_name, three.s[2].dev->m_name},
            {{three.s[0].dev->m_name + ",CH2", "E2,E3"}, {three.s[1].dev->m_name + ",CH1", "E1,E3"}}, "E1,E2"));
        {
            YesToAll yes;
            TypeMidGradient(*param);
            if (arb)
                Child<QComboBox>(*param, "cmbSipLayout")->setCurrentIndex(SIP_ALL_GRADIENT);
        }
        field_sweep::ImportPage page;
        page.root = param;
        if (arb) {
            // The tables an import of the arbitrary array needs first, imported again before each
            // trial: the current-point pairs before the points, the channels and the electrodes.
            page.setup = {{Child<QPushButton>(*param, "btnImportPw"), csv.pw},
                          {Child<QPushButton>(*param, "btnImportPwPoint"), csv.points},
                          {Child<QPushButton>(*param, "btnImportDevChannelCfg"), csv.channels},
                          {Child<QPushButton>(*param, "btnImportChannelPoleCfg"), csv.poles}};
        }
        // The baseline every trial starts from: the page saved once its tables are in.
        QByteArray baseline;
        std::vector<SipPrmCh> records;
        std::vector<std::vector<SipPolePoint>> points;
        std::vector<SipPolePoint> names;
        page.before = [&] {
            if (baseline.isEmpty())
                return;
            memcpy(three.meas.GetParamMeasSip(), baseline.constData(), sizeof(SipPrmMeas));
            for (size_t i = 0; i < acqs.size(); ++i) {
                acqs[i]->SetParamDev(records[i]);
                acqs[i]->CopyParamMeas(*three.meas.GetParamMeasSip());
                acqs[i]->SetPolePoints(points[i]);
            }
            three.meas.SetNameList(names);
            param->UpdateParam(false);
        };
        {
            YesToAll yes;
            if (arb) {
                view_test::Dialogs d;
                for (const auto &s : page.setup) {
                    d.answers = {view_test::Dialogs::Choose(tmp.write("setup.csv", s.second.toStdString())),
                                 view_test::Dialogs::Return(QMessageBox::Ok)};
                    s.first->click();
                }
                UiSetModalHook(nullptr);
            }
            ASSERT_TRUE(param->CheckParam().isEmpty()) << param->CheckParam().toStdString();
            param->UpdateParam(true);
        }
        baseline = Bytes(three.meas.GetParamMeasSip(), sizeof(SipPrmMeas));
        for (const auto &acq : acqs) {
            records.push_back(acq->GetParamDev());
            points.push_back(acq->GetPolePoints());
        }
        names = three.meas.GetNameList();
        page.state = [&] { return SipState(three.meas, acqs); };
        page.sent = [&] {
            size_t n = 0;
            for (auto &st : three.s)
                n += Sent(st);
            return n;
        };
        page.dir = QString::fromStdString(tmp.dir());
        page.files[QStringLiteral("SPM")] = {{SpmOf(three.meas, tmp)}, param_files::SpmBad};
        page.files[QStringLiteral("CSV")] = {{csv.points, csv.poles, csv.pw, csv.channels}, field_sweep::CsvNumbersBad};
        if (arb) {
            // Each layout file, its numbers and its lines made bad: every line is read, and a file
            // with one it cannot take is refused by its line, or by the name it lacks.
            auto kind = [](const QByteArray &sample, const field_sweep::CsvShape &shape) {
                return field_sweep::FileKind{{sample}, [shape](const QByteArray &good) {
                                                 std::vector<field_sweep::BadFile> bad = field_sweep::CsvNumbersBad(good);
                                                 const std::vector<field_sweep::BadFile> lines = field_sweep::CsvLinesBad(good, shape);
                                                 bad.insert(bad.end(), lines.begin(), lines.end());
                                                 return bad;
                                             }};
            };
            const auto by_name = [](const QStringList &cells) { return QStringList{cells.value(0).trimmed()}; };
            const QString xy[] = {QStringLiteral("X(m)"), QStringLiteral("Y(m)")};
            page.by_button[QStringLiteral("btnImportPw")] =
                kind(csv.pw, {{QString::fromUtf8("供电点"), QString::fromUtf8("A电极"), QString::fromUtf8("B电极")}, false, 0, {}, nullptr});
            page.by_button[QStringLiteral("btnImportPwPoint")] =
                kind(csv.points, {{QString::fromUtf8("供电点"), xy[0], xy[1]}, false, 0, {}, by_name});
            page.by_button[QStringLiteral("btnImportDevChannelCfg")] = kind(
                csv.channels,
                {{QString::fromUtf8("仪器号"), QString::fromUtf8("通道号"), QString::fromUtf8("M电极"), QString::fromUtf8("N电极")},
                 false,
                 1,
                 {{0, QStringLiteral("SIP-9")}, {1, QStringLiteral("CH9")}},
                 [](const QStringList &cells) { return QStringList{cells.value(0).trimmed(), cells.value(1).trimmed()}; }});
            page.by_button[QStringLiteral("btnImportChannelPoleCfg")] =
                kind(csv.poles, {{QString::fromUtf8("电极"), xy[0], xy[1]}, false, 0, {}, by_name});
            // The pairs and the points held are the page's own lists: the list of pairs stands for them.
            page.state = [&] {
                QByteArray b = SipState(three.meas, acqs);
                auto *pw = Child<QComboBox>(*param, "cmbSipPw");
                for (int i = 0; i < pw->count(); ++i)
                    b += pw->itemText(i).toUtf8() + '\n';
                return b;
            };
        }
        const std::vector<field_sweep::ImportOutcome> outcomes = field_sweep::ImportSweep(page);
        ExpectImportsPass(outcomes, arb ? "array SIP, arbitrary" : "array SIP", &buttons);
        dlg.reject();
    }
    for (const char *b : {"btnImportPrm", "btnImportPw", "btnImportPwPoint", "btnImportDevChannelCfg",
                          "btnImportChannelPoleCfg"})
        EXPECT_EQ(buttons.count(QString::fromLatin1(b)), 1u) << b;
}

// The refusal of an SPM file whose electrode spacing is NaN, as the operator sees it in Chinese and
// in English: the file, the key and the value.
TEST(SipWaysIn, PicturesOfAnImportRefusedByItsKey)
{
    sip_test::ThreeStations three("sipshot");
    ASSERT_TRUE(three.Found());
    test_util::TempDir tmp("vexa_sip_import_shot");
    DlgSipMain dlg;
    dlg.SetGeoMeas(&three.meas);
    auto *param = dlg.findChild<WdtSipParam *>();
    ASSERT_NE(param, nullptr);
    QByteArray bad;
    for (const field_sweep::BadFile &b : param_files::SpmBad(SpmOf(three.meas, tmp))) {
        if (b.key == QLatin1String("mn") && b.value == QLatin1String("nan"))
            bad = b.bytes;
    }
    ASSERT_FALSE(bad.isEmpty());
    const std::string path = tmp.write("survey.SPM", bad.toStdString());
    const SipPrmMeas before = *three.meas.GetParamMeasSip();
    for (const bool english : {false, true}) {
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        view_test::Dialogs d;
        QString text;
        d.answers = {view_test::Dialogs::Choose(path), [&](QDialog *box) {
                         text = qobject_cast<QMessageBox *>(box)->text();
                         box->adjustSize();
                         test_util::SaveWidgetShot(*box, QStringLiteral("sip_spm_refused_%1.png").arg(english ? "en" : "zh"));
                         return int(QMessageBox::Ok);
                     }};
        Child<QPushButton>(*param, "btnImportPrm")->click();
        ASSERT_TRUE(d.answers.empty());
        const QString file = QString::fromStdString(path);
        EXPECT_EQ(text.toStdString(),
                  (english ? QStringLiteral("The value \"nan\" of mn is out of range!\nFile: %1").arg(file)
                           : QString::fromUtf8("mn的值“nan”超出范围！\n文件：%1").arg(file))
                      .toStdString());
    }
    EXPECT_EQ(memcmp(three.meas.GetParamMeasSip(), &before, sizeof before), 0);
    dlg.reject();
}


// The refusal of a layout file by its line, as the operator sees it in Chinese and in English: a
// channel file naming a station the survey lacks, and a current-point file whose line is short. The
// page keeps showing what it held: the channel table and A and B.
TEST(SipWaysIn, PicturesOfALayoutFileRefusedByItsLine)
{
    sip_test::ThreeStations three("siplineshot");
    ASSERT_TRUE(three.Found());
    test_util::TempDir tmp("vexa_sip_line_shot");
    DlgSipMain dlg;
    dlg.SetGeoMeas(&three.meas);
    dlg.resize(1280, 760);
    auto *param = dlg.findChild<WdtSipParam *>();
    ASSERT_NE(param, nullptr);
    const std::vector<std::string> names = {three.s[0].dev->m_name, three.s[1].dev->m_name, three.s[2].dev->m_name};
    ArbCsv csv;
    csv.channels = QByteArray::fromStdString(sip_refusal_test::ChannelFile(names, {}, "E1,E2"));
    {
        YesToAll yes;
        TypeMidGradient(*param);
        Child<QComboBox>(*param, "cmbSipLayout")->setCurrentIndex(SIP_ALL_GRADIENT);
        view_test::Dialogs d;
        const std::pair<const char *, QByteArray> imports[] = {{"btnImportPw", csv.pw},
                                                               {"btnImportPwPoint", csv.points},
                                                               {"btnImportDevChannelCfg", csv.channels},
                                                               {"btnImportChannelPoleCfg", csv.poles}};
        for (const auto &imp : imports) {
            d.answers = {view_test::Dialogs::Choose(tmp.write("good.csv", imp.second.toStdString())),
                         view_test::Dialogs::Return(QMessageBox::Ok)};
            Child<QPushButton>(*param, imp.first)->click();
            ASSERT_TRUE(d.answers.empty()) << imp.first;
        }
        UiSetModalHook(nullptr);
    }
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const std::string channels = tmp.write("channels.csv", sip_refusal_test::ChannelFile(names, {}, "E1,E2") + "SIP-9,CH1,E1,E2\n");
    const std::string points = tmp.write("points.csv", "A1,-100.5\nB1,1000,-2.5\n");
    for (const bool english : {false, true}) {
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        const char *lang = english ? "en" : "zh";
        const QByteArray shown = field_sweep::PageShown(param);
        const struct {
            const char *button;
            const std::string &path;
            const char *shot;
            const char *zh;
            const char *en;
        } cases[] = {
            {"btnImportDevChannelCfg", channels, "sip_channel_line_refused",
             "配置文件错误，导入失败！\n仪器通道电极配置第19行的仪器号：“SIP-9”不是本测量的采集站！\n文件：%1",
             "Configuration file error: import failed!\nInstrument channel electrodes, row 19, Instrument: \"SIP-9\" is no station of this survey!\nFile: %1"},
            {"btnImportPwPoint", points, "sip_point_line_refused",
             "配置文件错误，导入失败！\n供电点坐标配置第1行的Y(m)为空！\n文件：%1",
             "Configuration file error: import failed!\nCurrent-point coordinates, row 1, Y(m) is empty!\nFile: %1"},
        };
        for (const auto &c : cases) {
            view_test::Dialogs d;
            QString text;
            d.answers = {view_test::Dialogs::Choose(c.path), [&](QDialog *box) {
                             text = qobject_cast<QMessageBox *>(box)->text();
                             // Shown, as the operator sees it: the box lays its lines out then.
                             box->show();
                             test_util::SaveWidgetShot(*box, QStringLiteral("%1_%2.png").arg(QLatin1String(c.shot), QLatin1String(lang)));
                             box->hide();
                             return int(QMessageBox::Ok);
                         }};
            Child<QPushButton>(*param, c.button)->click();
            ASSERT_TRUE(d.answers.empty()) << c.button;
            EXPECT_EQ(text.toStdString(),
                      QString::fromUtf8(english ? c.en : c.zh).arg(QString::fromStdString(c.path)).toStdString());
            EXPECT_EQ(field_sweep::PageShown(param), shown) << c.button << ": the page shows what it held";
        }
        test_util::SaveWidgetShot(*param, QStringLiteral("sip_page_after_refusals_%1.png").arg(QLatin1String(lang)));
    }
    dlg.reject();
}

// The first number of a SIP start or parameter set that the program's own parameter file would
// refuse ("" when all fit): the block's coordinates, spacing, current and sensitivity, the base
// frequency, and each station channel's type, site and line distance.
std::string FirstUnfit(const sim::SipParams &p)
{
    const struct {
        const char *key;
        float v;
        bool above_zero;
    } floats[] = {{"ax", p.ax, false},           {"ay", p.ay, false},
                  {"bx", p.bx, false},           {"by", p.by, false},
                  {"base_freq", p.base_freq, true}, {"mn", p.mn, true},
                  {"first_pole", p.first_pole, false}, {"volt_to_curr", p.volt_to_curr, true},
                  {"curr_value", p.curr_value, p.curr_by_station == 0}, {"vd2ab", p.vd2ab, false}};
    for (const auto &f : floats) {
        if (!std::isfinite(f.v) || (f.above_zero && !(f.v > 0.0f)))
            return std::string(f.key) + " " + std::to_string(f.v);
    }
    for (size_t c = 0; c < p.ch_type.size(); ++c) {
        if (p.ch_type[c] > SIP_CH_CURRENT)
            return "ch_type[" + std::to_string(c) + "] " + std::to_string(p.ch_type[c]);
    }
    for (size_t c = 0; c < p.site_no.size(); ++c) {
        if (p.site_no[c] < 0)
            return "site_no[" + std::to_string(c) + "] " + std::to_string(p.site_no[c]);
    }
    return std::string();
}

// What a station answered to the get-parameter code, taken into the page, must not go back to
// it or to any station unchecked: a start made on the page as the station filled it either sends
// only numbers that fit, or is refused in a box and sends nothing. The values here are ones the
// page does not show (A's and B's distance off the line of a single point, a typed current while
// a station records it) or shows outside what its cells take (a channel type, a site number).
TEST(SipWaysIn, AStationsAnswerGoesBackToNoStationUnchecked)
{
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char *what;
        std::function<void(sim::SipParams *, const std::string &curr_station)> bad;
        int station = 0;  // the station whose answer it is; -1: every station's
    };
    const Case dax_cases[] = {
        {"ay NaN", [&](sim::SipParams *p, const std::string &) { p->ay = nan; }},
        {"by +inf", [&](sim::SipParams *p, const std::string &) { p->by = inf; }},
    };
    for (const Case &c : dax_cases) {
        SCOPED_TRACE(std::string("single station, ") + c.what);
        sip_test::SipStation st("daxans");
        ASSERT_TRUE(st.found());
        sim::SipParams own;
        own.ch_type = {0, 0, 1, 0, 0, 0};
        c.bad(&own, std::string());
        st.acq_sim.set_params(own.tlvs());
        CGeoMeasSip meas;
        meas.AddGeoAcq(st.acq);
        // The answer is refused as it arrives: the block keeps what it held.
        EXPECT_EQ(meas.GetParamAll(true), ERR_PARAM_ERROR);
        meas.LoadParamFromGeoAcq();
        DlgDaxMain dlg;
        dlg.SetGeoMeas(&meas);
        view_test::Dialogs d;
        for (int i = 0; i < 3; ++i)
            d.answers.push_back(view_test::Dialogs::Return(QMessageBox::Ok));
        UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
        dlg.onBtnStartAcqSip();
        UiSetWaitHook(nullptr);
        std::vector<sim::Request> sent = st.requests(CMD_CODE_SIP_START);
        for (const sim::Request &q : st.requests(CMD_CODE_SIP_SET_PARAM))
            sent.push_back(q);
        for (const sim::Request &q : sent)
            EXPECT_EQ(FirstUnfit(sim::SipParams::parse(q.frame.params)), "") << "sent to the station";
        if (sent.empty())
            EXPECT_EQ(d.seen.size(), 1u) << "a refused start says why";
        if (!sent.empty()) {
            YesToAll yes;
            dlg.onBtnStopAcq();
        }
        dlg.reject();
        meas.ClearGeoAcqs();
    }

    const Case array_cases[] = {
        {"current typed NaN, recorded by a station",
         [&](sim::SipParams *p, const std::string &curr) {
             p->curr_by_station = 1;
             p->curr_station = curr;
             p->curr_value = nan;
         },
         -1},
        {"channel type 9", [&](sim::SipParams *p, const std::string &) { p->ch_type[1] = 9; }},
        {"site number -1", [&](sim::SipParams *p, const std::string &) { p->site_no[2] = -1; }},
        {"line distance NaN at the third station, which records no potential",
         [&](sim::SipParams *p, const std::string &) {
             p->ch_type = {3, 0, 0, 0, 0, 0};
             p->vd2ab = nan;
         },
         2},
    };
    for (const Case &c : array_cases) {
        SCOPED_TRACE(std::string("array, ") + c.what);
        sip_test::ThreeStations three("sipans");
        ASSERT_TRUE(three.Found());
        for (int i = 0; i < 3; ++i) {
            sim::SipParams own;
            own.site_no = {int16_t(6 * i), int16_t(6 * i + 1), int16_t(6 * i + 2), int16_t(6 * i + 3),
                           int16_t(6 * i + 4), int16_t(6 * i + 5)};
            if (i == c.station || c.station < 0)
                c.bad(&own, three.s[2].st.name);
            three.s[i].acq_sim.set_params(own.tlvs());
        }
        EXPECT_EQ(three.meas.GetParamAll(true), ERR_PARAM_ERROR);
        three.meas.LoadParamFromGeoAcq();
        DlgSipMain dlg;
        dlg.SetGeoMeas(&three.meas);
        view_test::Dialogs d;
        for (int i = 0; i < 3; ++i)
            d.answers.push_back(view_test::Dialogs::Return(QMessageBox::Ok));
        UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
        dlg.onBtnStartAcqSip();
        UiSetWaitHook(nullptr);
        size_t n = 0;
        for (auto &st : three.s) {
            std::vector<sim::Request> sent = st.requests(CMD_CODE_SIP_START);
            for (const sim::Request &q : st.requests(CMD_CODE_SIP_SET_PARAM))
                sent.push_back(q);
            n += sent.size();
            for (const sim::Request &q : sent)
                EXPECT_EQ(FirstUnfit(sim::SipParams::parse(q.frame.params)), "") << "sent to " << st.st.name;
        }
        if (n == 0)
            EXPECT_EQ(d.seen.size(), 1u) << "a refused start says why";
        if (n != 0) {
            YesToAll yes;
            dlg.onBtnStopAcq();
        }
        dlg.reject();
    }
}

// Values that each pass their field's check but whose sum does not fit a float: the single-station
// page stores its first electrode as the measuring point less two spacings. A start either sends
// only finite numbers or is refused in a box and sends nothing, and the field typed into shows
// what was typed.
TEST(SipWaysIn, FieldsThatFitGiveABlockThatFits)
{
    const struct {
        const char *point;
        const char *mn;
    } dax_rows[] = {{"0", "3e38"}, {"-3e38", "1e38"}, {"3e38", "3e38"}, {"-3", "1e8"}};
    for (const auto &row : dax_rows) {
        SCOPED_TRACE(std::string("single station, point ") + row.point + ", spacing " + row.mn);
        sip_test::SipStation st("daxsum");
        ASSERT_TRUE(st.found());
        CGeoMeasSip meas;
        meas.AddGeoAcq(st.acq);
        ASSERT_EQ(meas.GetParamAll(true), 0);
        meas.LoadParamFromGeoAcq();
        DlgDaxMain dlg;
        dlg.SetGeoMeas(&meas);
        auto *param = dlg.findChild<WdtDaxParam *>();
        ASSERT_NE(param, nullptr);
        std::vector<QString> boxes;
        {
            YesToAll yes;
            Type(Child<QLineEdit>(*param, "edtMN"), QString::fromLatin1(row.mn));
            Type(Child<QLineEdit>(*param, "edtPosFirstPole"), QString::fromLatin1(row.point));
            // What the operator typed stays in the field while typing: no keystroke's save and
            // reload writes another number (or "nan") into it.
            EXPECT_EQ(Child<QLineEdit>(*param, "edtPosFirstPole")->text().toStdString(), row.point);
            UiSetModalHook([&](QDialog *d) {
                auto *box = qobject_cast<QMessageBox *>(d);
                boxes.push_back(box ? box->text() : d->windowTitle());
                return box && (box->standardButtons() & QMessageBox::Yes) ? int(QMessageBox::Yes) : int(QMessageBox::Ok);
            });
            dlg.onBtnStartAcqSip();
        }
        const std::vector<sim::Request> sent = st.requests(CMD_CODE_SIP_START);
        for (const sim::Request &q : sent)
            EXPECT_EQ(FirstUnfit(sim::SipParams::parse(q.frame.params)), "") << "sent to the station";
        if (sent.empty())
            EXPECT_FALSE(boxes.empty()) << "a refused start says why";
        if (!sent.empty()) {
            YesToAll yes;
            dlg.onBtnStopAcq();
        }
        dlg.reject();
        meas.ClearGeoAcqs();
    }
}

// The start time a SIP start sends is made of the stations' latest GPS time: one past what the
// instruments' signed seconds hold (a station's answer, 2046 here) must not give a start before
// it. Either the start is refused in a box and sends nothing, or every start sent lies after the
// GPS time, single-station and array alike.
TEST(SipWaysIn, AStartTimeFromAGpsTimeThatDoesNotFit)
{
    const uint32_t gps = 0x90000000u;
    for (const bool array : {false, true}) {
        SCOPED_TRACE(array ? "array" : "single station");
        std::vector<QString> boxes;
        auto answer = [&] {
            UiSetModalHook([&](QDialog *d) {
                auto *box = qobject_cast<QMessageBox *>(d);
                boxes.push_back(box ? box->text() : d->windowTitle());
                return box && (box->standardButtons() & QMessageBox::Yes) ? int(QMessageBox::Yes) : int(QMessageBox::Ok);
            });
            UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
        };
        std::vector<sim::Request> sent;
        if (!array) {
            sip_test::SipStation st("daxgps");
            ASSERT_TRUE(st.found());
            st.set_gps(gps);
            CGeoMeasSip meas;
            meas.AddGeoAcq(st.acq);
            ASSERT_EQ(meas.GetParamAll(true), 0);
            meas.LoadParamFromGeoAcq();
            DlgDaxMain dlg;
            dlg.SetGeoMeas(&meas);
            answer();
            dlg.onBtnStartAcqSip();
            sent = st.requests(CMD_CODE_SIP_START);
            if (!sent.empty()) {
                YesToAll yes;
                dlg.onBtnStopAcq();
            }
            dlg.reject();
            meas.ClearGeoAcqs();
        } else {
            sip_test::ThreeStations three("sipgps");
            ASSERT_TRUE(three.Found());
            for (auto &st : three.s)
                st.set_gps(gps);
            DlgSipMain dlg;
            dlg.SetGeoMeas(&three.meas);
            auto *param = dlg.findChild<WdtSipParam *>();
            ASSERT_NE(param, nullptr);
            {
                YesToAll yes;
                TypeMidGradient(*param);
            }
            answer();
            dlg.onBtnStartAcqSip();
            for (auto &st : three.s)
                for (const sim::Request &q : st.requests(CMD_CODE_SIP_START))
                    sent.push_back(q);
            if (!sent.empty()) {
                YesToAll yes;
                dlg.onBtnStopAcq();
            }
            dlg.reject();
        }
        UiSetModalHook(nullptr);
        UiSetWaitHook(nullptr);
        for (const sim::Request &q : sent) {
            const sim::SipParams p = sim::SipParams::parse(q.frame.params);
            EXPECT_GT(int64_t(p.start_time), int64_t(gps))
                << "the stations' GPS time " << gps << ", the start sent " << p.start_time;
        }
        if (sent.empty())
            EXPECT_FALSE(boxes.empty()) << "a refused start says why";
    }
}

// The single-station page places its measuring channel from the point to one spacing past it, and
// in its two-channel mode the second from one spacing past the point to two. A point and a spacing
// whose first electrode (point - 2 spacings) the block holds can still put those electrodes past a
// float. A start either leaves every electric channel of the station's record, with which its
// results are computed, within a float, or is refused in a box and sends nothing.
TEST(SipWaysIn, EveryElectrodeOfASingleStationFitsAsTheFirstDoes)
{
    const struct {
        const char *point;
        const char *mn;
    } rows[] = {{"3e38", "3e38"}, {"3.4e38", "1e36"}};
    for (const int mode : {DAX_CH_SINGLE, DAX_CH_DUAL}) {
        for (const auto &row : rows) {
            SCOPED_TRACE(std::string(mode == DAX_CH_DUAL ? "two channels" : "one channel") + ", point " + row.point +
                         ", spacing " + row.mn);
            sip_test::SipStation st("daxtwo");
            ASSERT_TRUE(st.found());
            CGeoMeasSip meas;
            meas.AddGeoAcq(st.acq);
            ASSERT_EQ(meas.GetParamAll(true), 0);
            meas.LoadParamFromGeoAcq();
            DlgDaxMain dlg;
            dlg.SetGeoMeas(&meas);
            auto *param = dlg.findChild<WdtDaxParam *>();
            ASSERT_NE(param, nullptr);
            std::vector<QString> boxes;
            {
                YesToAll yes;
                Child<QComboBox>(*param, "cmbDaxChnnel")->setCurrentIndex(mode);
                Type(Child<QLineEdit>(*param, "edtMN"), QString::fromLatin1(row.mn));
                Type(Child<QLineEdit>(*param, "edtPosFirstPole"), QString::fromLatin1(row.point));
                UiSetModalHook([&](QDialog *d) {
                    auto *box = qobject_cast<QMessageBox *>(d);
                    boxes.push_back(box ? box->text() : d->windowTitle());
                    return box && (box->standardButtons() & QMessageBox::Yes) ? int(QMessageBox::Yes) : int(QMessageBox::Ok);
                });
                dlg.onBtnStartAcqSip();
            }
            const std::vector<sim::Request> sent = st.requests(CMD_CODE_SIP_START);
            if (!sent.empty()) {
                const SipPrmCh rec = st.acq->GetParamDev();
                int electric = 0;
                for (int c = 0; c < MAX_CH_NUM; ++c) {
                    if (rec.ch_type[c] != SIP_CH_ELECTRIC)
                        continue;
                    ++electric;
                    EXPECT_TRUE(std::isfinite(rec.mx[c]) && std::isfinite(rec.nx[c]))
                        << "channel " << c << " held with M at " << rec.mx[c] << ", N at " << rec.nx[c];
                }
                EXPECT_EQ(electric, mode == DAX_CH_DUAL ? 2 : 1);
            }
            if (sent.empty())
                EXPECT_FALSE(boxes.empty()) << "a refused start says why";
            if (!sent.empty()) {
                YesToAll yes;
                dlg.onBtnStopAcq();
            }
            dlg.reject();
            meas.ClearGeoAcqs();
        }
    }
}

// A typed current above 0 is a current a result can be computed with: every apparent resistivity is
// the channel's voltage over it, and one so small that the quotient is past a float gives results
// that are no number. Either the start is refused in a box naming the current and sends nothing, or
// every point computed holds a finite apparent resistivity.
TEST(SipWaysIn, ATypedCurrentThatFitsGivesResultsThatFit)
{
    for (const char *current : {"5", "1e-38", "1e-44"}) {
        SCOPED_TRACE(std::string("current ") + current);
        sip_test::SipStation st("sipcurr");
        ASSERT_TRUE(st.found());
        CGeoMeasSip meas;
        meas.AddGeoAcq(st.acq);
        DlgSipMain dlg;
        dlg.SetGeoMeas(&meas);
        dlg.resize(1280, 760);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        auto *param = dlg.findChild<WdtSipParam *>();
        ASSERT_NE(param, nullptr);
        std::vector<QString> boxes;
        {
            YesToAll yes;
            Child<QRadioButton>(*param, "rdCurrValue")->click();
            Type(Child<QLineEdit>(*param, "edtLineNo"), QStringLiteral("7"));
            Type(Child<QLineEdit>(*param, "edtMN"), QStringLiteral("20"));
            Type(Child<QLineEdit>(*param, "edtCurrValue"), QString::fromLatin1(current));
            UiSetModalHook([&](QDialog *d) {
                auto *box = qobject_cast<QMessageBox *>(d);
                boxes.push_back(box ? box->text() : d->windowTitle());
                return box && (box->standardButtons() & QMessageBox::Yes) ? int(QMessageBox::Yes) : int(QMessageBox::Ok);
            });
            dlg.onBtnStartAcqSip();
        }
        if (st.count(CMD_CODE_SIP_START) == 0) {
            EXPECT_FALSE(boxes.empty()) << "a refused start says why";
            dlg.reject();
            meas.ClearGeoAcqs();
            continue;
        }
        const int harm = meas.GetParamMeasSip()->harm_num;
        sim::SpectScript sp;
        sp.harm_num = harm;
        sp.blocks = 3;
        sp.same_every_block = true;
        sp.amp.assign(size_t(6 * harm), 1e-3);
        st.acq_sim.set_spect(sp);
        YesToAll yes;
        // Every channel's voltages of the three blocks are in: each point is as computed as it gets.
        const bool measured = QTest::qWaitFor(
            [&] {
                st.get_info();
                dlg.onTimer1S();
                for (int ch = 0; ch < 6; ++ch) {
                    if (meas.GetResult()->GetResItem(ch, 0, 0).stat[RES_E_AMP].count < 3)
                        return false;
                }
                return true;
            },
            int(test_util::kWait.count()));
        ASSERT_TRUE(measured);
        for (int ch = 0; ch < 6; ++ch) {
            const StatValue rho = meas.GetResult()->GetResItem(ch, 0, 0).stat[RES_APP];
            EXPECT_TRUE(rho.count > 0 && std::isfinite(rho.value))
                << "channel " << ch << ": " << rho.count << " apparent resistivities (" << rho.value
                << ") from 3 voltages over a typed current of " << current << " A";
        }
        dlg.onBtnStopAcq();
        dlg.reject();
        meas.ClearGeoAcqs();
    }
}

// A parameter file's value that the page offers no choice for (a base frequency or a voltage to
// current ratio off its lists) is either refused by its key, or kept: the page never shows another
// item for it and then stores that item at the next save or start.
TEST(SipWaysIn, AnImportedValueOffThePagesListsIsRefusedOrKept)
{
    const struct {
        const char *key;
        float SipPrmMeas::*field;
        float v;
    } rows[] = {{"base_freq", &SipPrmMeas::base_freq, 3.0f}, {"volt_to_curr", &SipPrmMeas::volt_to_curr, 0.3f}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.key) + " " + std::to_string(row.v));
        sip_test::ThreeStations three("sipofflist");
        ASSERT_TRUE(three.Found());
        test_util::TempDir tmp("vexa_sip_off_list");
        DlgSipMain dlg;
        dlg.SetGeoMeas(&three.meas);
        auto *param = dlg.findChild<WdtSipParam *>();
        ASSERT_NE(param, nullptr);
        YesToAll yes;
        TypeMidGradient(*param);
        param->UpdateParam(true);
        SipPrmMeas *prm = three.meas.GetParamMeasSip();
        const SipPrmMeas held = *prm;
        prm->*row.field = row.v;
        const QByteArray file = SpmOf(three.meas, tmp);
        *prm = held;
        const std::string path = tmp.write("off.SPM", file.toStdString());
        FILE *f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::string key, value;
        const bool taken = three.meas.ImportParamFile(f, &key, &value);
        std::fclose(f);
        if (!taken) {
            EXPECT_EQ(key, row.key);
            continue;
        }
        // What the import button and then a start do with the page.
        param->UpdateParam(false);
        param->UpdateParam(true);
        EXPECT_EQ(three.meas.GetParamMeasSip()->*row.field, row.v) << "the file's value became another";
        dlg.reject();
    }
}

// A parameter file that names as the current station one that is not in the survey (a file of
// another crew's stations, with the same count), imported by the page's button: it is refused by its
// key, the block and the stations keeping theirs, or the page keeps the name and the stations'
// channels as the file holds them. (Seen: it is taken, the page shows the survey's first station as
// the current one, and the next save stores that station's name and turns its six electric channels
// into one current channel and five unused ones, which nobody chose.)
TEST(SipWaysIn, AnImportedCurrentStationNotInTheSurveyIsRefusedOrKept)
{
    sip_test::ThreeStations three("sipcurrname");
    ASSERT_TRUE(three.Found());
    test_util::TempDir tmp("vexa_sip_curr_name");
    DlgSipMain dlg;
    dlg.SetGeoMeas(&three.meas);
    auto *param = dlg.findChild<WdtSipParam *>();
    ASSERT_NE(param, nullptr);
    std::vector<QString> boxes;
    {
        YesToAll yes;
        TypeMidGradient(*param);
        param->UpdateParam(true);
    }
    SipPrmMeas *prm = three.meas.GetParamMeasSip();
    ASSERT_EQ(prm->curr_by_station, 0);
    const SipPrmMeas held = *prm;
    prm->curr_by_station = 1;
    snprintf(prm->curr_station, sizeof prm->curr_station, "%s", "ZZZ");
    const QByteArray file = SpmOf(three.meas, tmp);
    *prm = held;
    const std::string path = tmp.write("curr.SPM", file.toStdString());
    std::vector<SipPrmCh> before;
    for (int i = 0; i < 3; ++i)
        before.push_back(three.s[i].acq->GetParamDev());
    UiSetModalHook([&](QDialog *d) {
        if (auto *fd = qobject_cast<QFileDialog *>(d)) {
            fd->selectFile(QString::fromStdString(path));
            return int(QDialog::Accepted);
        }
        auto *box = qobject_cast<QMessageBox *>(d);
        boxes.push_back(box ? box->text() : d->windowTitle());
        return int(QMessageBox::Ok);
    });
    Child<QPushButton>(*param, "btnImportPrm")->click();
    UiSetModalHook(nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    if (boxes[0].contains(QLatin1String("curr_station"))) {
        EXPECT_TRUE(boxes[0].contains(QLatin1String("ZZZ"))) << boxes[0].toStdString();
        EXPECT_EQ(memcmp(three.meas.GetParamMeasSip(), &held, sizeof held), 0) << "the refused file changed the block";
        for (int i = 0; i < 3; ++i) {
            const SipPrmCh now = three.s[i].acq->GetParamDev();
            EXPECT_EQ(memcmp(&now, &before[size_t(i)], sizeof now), 0) << "station " << i + 1;
        }
        dlg.reject();
        return;
    }
    // Taken: what a start then does with the page.
    YesToAll yes;
    param->UpdateParam(true);
    EXPECT_STREQ(three.meas.GetParamMeasSip()->curr_station, "ZZZ") << "the file's current station became another";
    const SipPrmCh first_after = three.s[0].acq->GetParamDev();
    for (int c = 0; c < MAX_CH_NUM; ++c)
        EXPECT_EQ(first_after.ch_type[c], before[0].ch_type[c]) << "channel " << c + 1 << " of the first station";
    dlg.reject();
}

// Electrode names longer than their field (255 bytes and the NUL), imported by the arbitrary array's
// electrode and channel tables: three names that differ only in their last character, past the
// field's end. The operator imports the four tables and types nothing. Each import refuses such a
// name by its table, or the names are kept whole; either way no electrode may take another's
// position. (Seen: all four imports say they succeeded, every name is cut to the same 255 bytes,
// and the next save places CH1's N and both electrodes of CH2 at E1's (0, 0) in the station's
// record; the start then refuses CH1 for having no geometric factor, naming neither the table nor
// the name that was cut.)
TEST(SipWaysIn, ElectrodeNamesLongerThanTheirFieldAreRefusedNotCut)
{
    sip_test::ThreeStations three("siplongpole");
    ASSERT_TRUE(three.Found());
    test_util::TempDir tmp("vexa_sip_long_pole");
    DlgSipMain dlg;
    dlg.SetGeoMeas(&three.meas);
    auto *param = dlg.findChild<WdtSipParam *>();
    ASSERT_NE(param, nullptr);
    const std::string stem(SIP_PRM_TEXT_SIZE - 1, 'E');
    const std::string e1 = stem + "1", e2 = stem + "2", e3 = stem + "3";
    const std::string dev = three.s[0].dev->m_name;
    ArbCsv csv;
    csv.channels = QByteArray::fromStdString(sip_refusal_test::ChannelFile(
        {dev, three.s[1].dev->m_name, three.s[2].dev->m_name}, {{dev + ",CH1", e1 + "," + e2}, {dev + ",CH2", e2 + "," + e3}},
        e1 + "," + e2));
    csv.poles = QByteArray::fromStdString(e1 + ",0,0\n" + e2 + ",20,0.5\n" + e3 + ",40,1\n");
    std::vector<QString> boxes;
    {
        YesToAll yes;
        TypeMidGradient(*param);
        Child<QComboBox>(*param, "cmbSipLayout")->setCurrentIndex(SIP_ALL_GRADIENT);
    }
    const SipPrmCh before = three.s[0].acq->GetParamDev();
    const std::pair<const char *, QByteArray> imports[] = {{"btnImportPw", csv.pw},
                                                           {"btnImportPwPoint", csv.points},
                                                           {"btnImportDevChannelCfg", csv.channels},
                                                           {"btnImportChannelPoleCfg", csv.poles}};
    for (const auto &imp : imports) {
        const std::string path = tmp.write("in.csv", imp.second.toStdString());
        UiSetModalHook([&](QDialog *d) {
            if (auto *fd = qobject_cast<QFileDialog *>(d)) {
                fd->selectFile(QString::fromStdString(path));
                return int(QDialog::Accepted);
            }
            auto *box = qobject_cast<QMessageBox *>(d);
            boxes.push_back(QString::fromLatin1(imp.first) + ": " + (box ? box->text() : d->windowTitle()));
            return int(QMessageBox::Ok);
        });
        Child<QPushButton>(*param, imp.first)->click();
        UiSetModalHook(nullptr);
    }
    {
        YesToAll yes;
        param->UpdateParam(true);
    }
    const SipPrmCh rec = three.s[0].acq->GetParamDev();
    std::string said;
    for (const QString &b : boxes)
        said += "\n  " + b.left(160).toStdString();
    if (memcmp(&rec, &before, sizeof rec) == 0)
        return;  // refused: the record kept what it held
    ASSERT_EQ(rec.use_coord, 1) << said;
    const struct {
        const char *what;
        float got, want;
    } electrodes[] = {
        {"CH1 M x", rec.mx[0], 0.0f},  {"CH1 N x", rec.nx[0], 20.0f}, {"CH1 N y", rec.ny[0], 0.5f},
        {"CH2 M x", rec.mx[1], 20.0f}, {"CH2 N x", rec.nx[1], 40.0f}, {"CH2 N y", rec.ny[1], 1.0f},
    };
    for (const auto &e : electrodes)
        EXPECT_EQ(e.got, e.want) << e.what << " of " << dev << " is another electrode's; the imports said:" << said;
    dlg.reject();
}

// The same for a station's answer: a base frequency or ratio off the page's lists is refused as it
// arrives, or the page keeps it; it never becomes the lists' first item at the next save.
TEST(SipWaysIn, AStationsValueOffThePagesListsIsRefusedOrKept)
{
    const struct {
        const char *key;
        float sim::SipParams::*sent;
        float SipPrmMeas::*held;
        float v;
    } rows[] = {{"base_freq", &sim::SipParams::base_freq, &SipPrmMeas::base_freq, 3.0f},
                {"volt_to_curr", &sim::SipParams::volt_to_curr, &SipPrmMeas::volt_to_curr, 0.3f}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.key) + " " + std::to_string(row.v));
        sip_test::SipStation st("sipansoff");
        ASSERT_TRUE(st.found());
        sim::SipParams own;
        own.*row.sent = row.v;
        st.acq_sim.set_params(own.tlvs());
        CGeoMeasSip meas;
        meas.AddGeoAcq(st.acq);
        if (meas.GetParamAll(true) != 0) {
            meas.ClearGeoAcqs();
            continue;
        }
        meas.LoadParamFromGeoAcq();
        {
            DlgSipMain dlg;
            dlg.SetGeoMeas(&meas);
            auto *param = dlg.findChild<WdtSipParam *>();
            ASSERT_NE(param, nullptr);
            EXPECT_EQ(meas.GetParamMeasSip()->*row.held, row.v) << "the answer was taken";
            YesToAll yes;
            param->UpdateParam(true);
            EXPECT_EQ(meas.GetParamMeasSip()->*row.held, row.v) << "the station's value became another";
            dlg.reject();
        }
        meas.ClearGeoAcqs();
    }
}

}  // namespace

namespace {

// A choice of the SIP pages' lists as the block holds it, with values the lists offer and values
// they do not; every page that shows the field (the single-station page shows no sensor ratio: it
// always sends its own).
struct SipListField {
    const char *key;
    float SipPrmMeas::*held;
    float sim::SipParams::*sent;
    std::vector<float> on;
    std::vector<float> off;
    bool dax;
};

// The block through the page of the array or the single-station dialog: loaded, then saved as a
// set or a start would.
void ThroughPage(CGeoMeasSip &meas, bool dax)
{
    YesToAll yes;
    if (dax) {
        DlgDaxMain dlg;
        dlg.SetGeoMeas(&meas);
        dlg.findChild<WdtDaxParam *>()->UpdateParam(true);
        dlg.reject();
    } else {
        DlgSipMain dlg;
        dlg.SetGeoMeas(&meas);
        dlg.findChild<WdtSipParam *>()->UpdateParam(true);
        dlg.reject();
    }
}

}  // namespace

// Every choice of the array SIP and single-station SIP pages' lists, drawn on and off its list,
// through each way it enters the block (a parameter file, a station's answer): a value on the list
// is taken and the page keeps it through a save; one off it is refused by its key and the block
// keeps what it held, never shown as another item and stored as that.
TEST(SipWaysIn, EveryChoiceOnAndOffThePagesListsThroughEveryWayIn)
{
    const SipListField fields[] = {
        {"base_freq", &SipPrmMeas::base_freq, &sim::SipParams::base_freq, {1.0f / 256, 0.0625f, 64.0f},
         {3.0f, 0.3f, 128.0f, 1.0f / 512}, true},
        {"volt_to_curr", &SipPrmMeas::volt_to_curr, &sim::SipParams::volt_to_curr, {0.0125f, 0.125f, 1.0f},
         {0.3f, 0.05f, 2.0f}, false},
    };
    for (const SipListField &field : fields) {
        for (const bool on : {true, false}) {
            for (const float v : on ? field.on : field.off) {
                for (const bool dax : {false, true}) {
                    if (dax && !field.dax)
                        continue;
                    SCOPED_TRACE(std::string(field.key) + " " + std::to_string(v) + (on ? " on" : " off") +
                                 (dax ? " single-station" : " array"));
                    // A parameter file.
                    {
                        sip_test::SipStation st("siplistfile");
                        ASSERT_TRUE(st.found());
                        test_util::TempDir tmp("vexa_sip_list_file");
                        CGeoMeasSip meas;
                        meas.AddGeoAcq(st.acq);
                        ASSERT_EQ(meas.GetParamAll(true), 0);
                        meas.LoadParamFromGeoAcq();
                        ThroughPage(meas, dax);
                        const SipPrmMeas held = *meas.GetParamMeasSip();
                        meas.GetParamMeasSip()->*field.held = v;
                        const QByteArray file = SpmOf(meas, tmp);
                        *meas.GetParamMeasSip() = held;
                        const std::string path = tmp.write("list.SPM", file.toStdString());
                        FILE *f = std::fopen(path.c_str(), "rb");
                        ASSERT_NE(f, nullptr);
                        std::string key, value;
                        const bool taken = meas.ImportParamFile(f, &key, &value);
                        std::fclose(f);
                        EXPECT_EQ(taken, on) << "file: " << key << " = " << value;
                        if (!on)
                            EXPECT_EQ(key, field.key);
                        ThroughPage(meas, dax);
                        EXPECT_EQ(meas.GetParamMeasSip()->*field.held, on ? v : held.*field.held) << "file";
                        meas.ClearGeoAcqs();
                    }
                    // A station's answer.
                    {
                        sip_test::SipStation st("siplistans");
                        ASSERT_TRUE(st.found());
                        const float before = st.acq->GetParamMeas().*field.held;
                        sim::SipParams own;
                        own.*field.sent = v;
                        st.acq_sim.set_params(own.tlvs());
                        CGeoMeasSip meas;
                        meas.AddGeoAcq(st.acq);
                        EXPECT_EQ(meas.GetParamAll(true), on ? 0 : ERR_PARAM_ERROR) << "answer";
                        EXPECT_EQ(st.acq->GetParamMeas().*field.held, on ? v : before) << "answer";
                        if (on) {
                            meas.LoadParamFromGeoAcq();
                            ThroughPage(meas, dax);
                            EXPECT_EQ(meas.GetParamMeasSip()->*field.held, v) << "answer, page saved";
                        }
                        meas.ClearGeoAcqs();
                    }
                }
            }
        }
    }
}

// A waveform with a harmonic count the pages' wave list does not offer (a square wave of 5, a
// spread-spectrum wave of 3, which the simulated station holds by default), as a parameter file or a
// station's answer brings it: it is refused by its key, or the page keeps it through a save. (Seen:
// both ways take it, the page shows the list's first item, "五阶扩频波", and the next save or start
// stores and sends the spread-spectrum wave of 16 harmonics nobody chose.)
TEST(SipWaysIn, AWaveOffThePagesListIsRefusedOrKept)
{
    const struct {
        int8_t waveform;
        int32_t harm_num;
    } rows[] = {{SIP_WAVE_SQUARE, 5}, {SIP_WAVE_SPREAD_SPECTRUM, 3}, {SIP_WAVE_PSEUDO_RANDOM, 4}};
    for (const auto &row : rows) {
        for (const bool dax : {false, true}) {
            SCOPED_TRACE("waveform " + std::to_string(row.waveform) + ", " + std::to_string(row.harm_num) +
                         " harmonics" + (dax ? ", single-station" : ", array"));
            // A parameter file.
            {
                sip_test::SipStation st("sipwavefile");
                ASSERT_TRUE(st.found());
                test_util::TempDir tmp("vexa_sip_wave_file");
                CGeoMeasSip meas;
                meas.AddGeoAcq(st.acq);
                ASSERT_EQ(meas.GetParamAll(true), 0);
                meas.LoadParamFromGeoAcq();
                ThroughPage(meas, dax);
                const SipPrmMeas held = *meas.GetParamMeasSip();
                meas.GetParamMeasSip()->waveform = row.waveform;
                meas.GetParamMeasSip()->harm_num = row.harm_num;
                const QByteArray file = SpmOf(meas, tmp);
                *meas.GetParamMeasSip() = held;
                const std::string path = tmp.write("wave.SPM", file.toStdString());
                FILE *f = std::fopen(path.c_str(), "rb");
                ASSERT_NE(f, nullptr);
                std::string key, value;
                const bool taken = meas.ImportParamFile(f, &key, &value);
                std::fclose(f);
                if (taken) {
                    ThroughPage(meas, dax);
                    EXPECT_EQ(int(meas.GetParamMeasSip()->waveform), int(row.waveform)) << "file: the wave became another";
                    EXPECT_EQ(meas.GetParamMeasSip()->harm_num, row.harm_num) << "file: the wave became another";
                } else {
                    EXPECT_TRUE(key == "waveform" || key == "harm_num") << key;
                    EXPECT_EQ(meas.GetParamMeasSip()->waveform, held.waveform);
                    EXPECT_EQ(meas.GetParamMeasSip()->harm_num, held.harm_num);
                }
                meas.ClearGeoAcqs();
            }
            // A station's answer.
            {
                sip_test::SipStation st("sipwaveans");
                ASSERT_TRUE(st.found());
                sim::SipParams own;
                own.waveform = row.waveform;
                own.harm_num = row.harm_num;
                st.acq_sim.set_params(own.tlvs());
                CGeoMeasSip meas;
                meas.AddGeoAcq(st.acq);
                if (meas.GetParamAll(true) == 0) {
                    meas.LoadParamFromGeoAcq();
                    ThroughPage(meas, dax);
                    EXPECT_EQ(int(meas.GetParamMeasSip()->waveform), int(row.waveform)) << "answer: the wave became another";
                    EXPECT_EQ(meas.GetParamMeasSip()->harm_num, row.harm_num) << "answer: the wave became another";
                }
                meas.ClearGeoAcqs();
            }
        }
    }
}

namespace {

// A box's text, a file dialog accepted with path: every dialog an export or import opens.
struct FileAndBoxes {
    explicit FileAndBoxes(const std::string &path)
    {
        UiSetModalHook([this, path](QDialog *d) {
            if (auto *fd = qobject_cast<QFileDialog *>(d)) {
                fd->selectFile(QString::fromStdString(path));
                return int(QDialog::Accepted);
            }
            auto *box = qobject_cast<QMessageBox *>(d);
            boxes.push_back(box ? box->text() : d->windowTitle());
            return box && (box->standardButtons() & QMessageBox::Yes) ? int(QMessageBox::Yes) : int(QMessageBox::Ok);
        });
        UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
    }
    ~FileAndBoxes()
    {
        UiSetModalHook(nullptr);
        UiSetWaitHook(nullptr);
    }
    std::vector<QString> boxes;
};

}  // namespace

// What the page lets through its export is what its import takes back: with a station measuring
// the current, its channels keep the site numbers they had, and a spacing whose electric channels
// all lie within a float places that station's unused electrodes past it; a spacing that the float
// of a far first electrode cannot hold gives channels the import refuses for want of a factor. The
// export either refuses the page by name or writes a file that the same page imports again.
TEST(SipWaysIn, AnExportedParameterFileImportsAgain)
{
    const struct {
        int curr;
        const char *mn;
        const char *first;
    } rows[] = {{2, "2.5e37", "0"}, {2, "2e37", "1e37"}, {2, "0.1", "3456789"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string("current station ") + std::to_string(row.curr) + ", spacing " + row.mn +
                     ", first electrode " + row.first);
        sip_test::ThreeStations three("sipexpimp");
        ASSERT_TRUE(three.Found());
        test_util::TempDir tmp("vexa_sip_export_import");
        const std::string path = tmp.path("page.SPM");
        DlgSipMain dlg;
        dlg.SetGeoMeas(&three.meas);
        auto *param = dlg.findChild<WdtSipParam *>();
        ASSERT_NE(param, nullptr);
        std::vector<QString> exported;
        {
            FileAndBoxes answers(path);
            TypeMidGradient(*param);
            // The stations' electrodes numbered on from one another, then the last measuring the
            // current: its channels keep the numbers past the others'.
            emit Child<QTableView>(*param, "tbDevLay")->horizontalHeader()->sectionClicked(SIP_LAY_COL_SITE);
            Child<QRadioButton>(*param, "rdCurrStationName")->click();
            Child<QComboBox>(*param, "cmbCurrStationName")->setCurrentIndex(row.curr);
            Type(Child<QLineEdit>(*param, "edtPosFirstPole"), QString::fromLatin1(row.first));
            Type(Child<QLineEdit>(*param, "edtMN"), QString::fromLatin1(row.mn));
            answers.boxes.clear();
            Child<QPushButton>(*param, "btnOutputPrm")->click();
            exported = answers.boxes;
        }
        ASSERT_EQ(exported.size(), 1u);
        FILE *f = std::fopen(path.c_str(), "rb");
        if (!f) {
            // Refused before a file was chosen: by name, not as an export that succeeded.
            EXPECT_NE(exported[0], QStringLiteral("参数导出成功！"));
            continue;
        }
        EXPECT_EQ(exported[0], QStringLiteral("参数导出成功！"));
        std::string key, value;
        EXPECT_TRUE(three.meas.ImportParamFile(f, &key, &value)) << "the page's own export refused: " << key << " = "
                                                                 << value;
        std::fclose(f);
        dlg.reject();
    }
}

// A line array the start accepts gives every electric channel a geometric factor, as the arbitrary
// array's start requires: a spacing that the float of a first electrode far along the line cannot
// hold puts N on M, and A on the first electrode puts M on the source; either start is refused by
// name, or sent with factors that give results.
TEST(SipWaysIn, ALineArrayTheStartAcceptsGivesEveryChannelAFactor)
{
    const struct {
        const char *first;
        const char *mn;
        const char *ax;
    } rows[] = {{"3456789", "0.1", "-1000"}, {"100000", "0.001", "-1000"}, {"0", "10", "0"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string("first electrode ") + row.first + ", spacing " + row.mn + ", Ax " + row.ax);
        sip_test::ThreeStations three("sipfactor");
        ASSERT_TRUE(three.Found());
        DlgSipMain dlg;
        dlg.SetGeoMeas(&three.meas);
        auto *param = dlg.findChild<WdtSipParam *>();
        ASSERT_NE(param, nullptr);
        QString refused;
        {
            YesToAll yes;
            TypeMidGradient(*param);
            Type(Child<QLineEdit>(*param, "edtPosAx"), QString::fromLatin1(row.ax));
            Type(Child<QLineEdit>(*param, "edtPosFirstPole"), QString::fromLatin1(row.first));
            Type(Child<QLineEdit>(*param, "edtMN"), QString::fromLatin1(row.mn));
            refused = param->CheckParam();
            if (refused.isEmpty())
                param->UpdateParam(true);
        }
        if (!refused.isEmpty())
            continue;
        const SipPrmMeas meas = *three.meas.GetParamMeasSip();
        for (auto &st : three.s) {
            const SipPrmCh rec = st.acq->GetParamDev();
            for (int c = 0; c < MAX_CH_NUM; ++c) {
                if (rec.ch_type[c] != SIP_CH_ELECTRIC)
                    continue;
                const float k = SipPubCalK(c, &meas, &rec, false);
                EXPECT_TRUE(std::isfinite(k) && k > 0.0f)
                    << st.dev->m_name << " channel " << c + 1 << ": K " << k << ", M " << rec.mx[c] << ", N "
                    << rec.nx[c] << " accepted by the start";
            }
        }
        dlg.reject();
    }
}

// The single-station page places its measuring channels around the point as the line arrays do
// along their line: a spacing that the float of a point far along the line cannot hold puts N on M,
// and A on the point puts M on the source. Either start is refused in a box naming the station and
// channel, and sends nothing, or every measuring channel the results are computed with has a factor.
TEST(SipWaysIn, ASingleStationTheStartAcceptsGivesEveryChannelAFactor)
{
    const struct {
        const char *point;
        const char *mn;
        const char *ax;
    } rows[] = {{"3456789", "0.1", "-1000"}, {"100000", "0.001", "-1000"}, {"40", "10", "40"}};
    for (const int mode : {DAX_CH_SINGLE, DAX_CH_DUAL}) {
        for (const auto &row : rows) {
            SCOPED_TRACE(std::string(mode == DAX_CH_DUAL ? "two channels" : "one channel") + ", point " + row.point +
                         ", spacing " + row.mn + ", Ax " + row.ax);
            sip_test::SipStation st("daxfactor");
            ASSERT_TRUE(st.found());
            CGeoMeasSip meas;
            meas.AddGeoAcq(st.acq);
            ASSERT_EQ(meas.GetParamAll(true), 0);
            meas.LoadParamFromGeoAcq();
            DlgDaxMain dlg;
            dlg.SetGeoMeas(&meas);
            auto *param = dlg.findChild<WdtDaxParam *>();
            ASSERT_NE(param, nullptr);
            std::vector<QString> boxes;
            {
                YesToAll yes;
                Child<QComboBox>(*param, "cmbDaxChnnel")->setCurrentIndex(mode);
                Type(Child<QLineEdit>(*param, "edtPosAx"), QString::fromLatin1(row.ax));
                Type(Child<QLineEdit>(*param, "edtMN"), QString::fromLatin1(row.mn));
                Type(Child<QLineEdit>(*param, "edtPosFirstPole"), QString::fromLatin1(row.point));
                UiSetModalHook([&](QDialog *d) {
                    auto *box = qobject_cast<QMessageBox *>(d);
                    boxes.push_back(box ? box->text() : d->windowTitle());
                    return box && (box->standardButtons() & QMessageBox::Yes) ? int(QMessageBox::Yes) : int(QMessageBox::Ok);
                });
                dlg.onBtnStartAcqSip();
            }
            const std::vector<sim::Request> sent = st.requests(CMD_CODE_SIP_START);
            if (sent.empty()) {
                ASSERT_EQ(boxes.size(), 1u) << "a refused start says why";
                EXPECT_TRUE(boxes[0].contains(QString::fromStdString(st.dev->m_name))) << boxes[0].toStdString();
            } else {
                const SipPrmMeas m = *meas.GetParamMeasSip();
                const SipPrmCh rec = st.acq->GetParamDev();
                for (int c = 0; c < MAX_CH_NUM; ++c) {
                    if (rec.ch_type[c] != SIP_CH_ELECTRIC)
                        continue;
                    const float k = SipPubCalK(c, &m, &rec, false);
                    EXPECT_TRUE(std::isfinite(k) && k > 0.0f)
                        << "channel " << c + 1 << ": K " << k << ", M " << rec.mx[c] << ", N " << rec.nx[c];
                }
                YesToAll yes;
                dlg.onBtnStopAcq();
            }
            dlg.reject();
            meas.ClearGeoAcqs();
        }
    }
}

// A channel whose site was typed so far along the line that its electrodes lie past a float, and
// whose station then measures the current: it measures no potential any more, so every start check
// passes it, yet it kept the electrodes it was given. The page's export writes a file its own import
// takes, with every electrode the file holds within a float.
TEST(SipWaysIn, AChannelSwitchedToTheCurrentLeavesNoElectrodePastAFloat)
{
    sip_test::ThreeStations three("sipswitch");
    ASSERT_TRUE(three.Found());
    test_util::TempDir tmp("vexa_sip_switch_export");
    const std::string path = tmp.path("page.SPM");
    DlgSipMain dlg;
    dlg.SetGeoMeas(&three.meas);
    auto *param = dlg.findChild<WdtSipParam *>();
    ASSERT_NE(param, nullptr);
    std::vector<QString> exported;
    {
        FileAndBoxes answers(path);
        TypeMidGradient(*param);
        // B far enough that every channel on a line of this spacing has a factor.
        Type(Child<QLineEdit>(*param, "edtPosBx"), QStringLiteral("1e36"));
        Type(Child<QLineEdit>(*param, "edtMN"), QStringLiteral("1.2e34"));
        auto *table = Child<QTableView>(*param, "tbDevLay");
        emit table->horizontalHeader()->sectionClicked(SIP_LAY_COL_SITE);
        // The last station's second channel at site 30000: 30000 x 1.2e34 m is past a float.
        ASSERT_TRUE(table->model()->setData(table->model()->index(2 * SIP_PAGE_CH_ROWS + 1, SIP_LAY_COL_SITE),
                                            QStringLiteral("30000")));
        Child<QRadioButton>(*param, "rdCurrStationName")->click();
        Child<QComboBox>(*param, "cmbCurrStationName")->setCurrentIndex(2);
        answers.boxes.clear();
        Child<QPushButton>(*param, "btnOutputPrm")->click();
        exported = answers.boxes;
    }
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_EQ(exported[0], QStringLiteral("参数导出成功！"));
    for (const auto &st : three.s) {
        const SipPrmCh rec = st.acq->GetParamDev();
        for (int c = 0; c < MAX_CH_NUM; ++c)
            EXPECT_TRUE(std::isfinite(rec.mx[c]) && std::isfinite(rec.nx[c]))
                << st.dev->m_name << " channel " << c + 1 << " (type " << rec.ch_type[c] << ", site "
                << rec.site_no[c] + 1 << ") held at M " << rec.mx[c] << ", N " << rec.nx[c];
    }
    FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string key, value;
    EXPECT_TRUE(three.meas.ImportParamFile(f, &key, &value)) << "the page's own export refused: " << key << " = "
                                                             << value;
    std::fclose(f);
    dlg.reject();
}

// The array survey after its run ended, mid-gradient and arbitrary, and the single-station survey
// after its run ended: the page set up for the next run (a field typed, an electrode, a current point
// or a channel's electrodes typed or imported anew) changes nothing of the run that ended: not its
// rows, not its saved file (the electrode list the SRS carries among them).
TEST(SipWaysIn, AnEndedArrayRunKeepsItsResultsWhateverIsTypedOrPressed)
{
    for (const bool arb : {false, true}) {
        SCOPED_TRACE(arb ? "arbitrary" : "mid-gradient");
        sip_test::ThreeStations three(arb ? "sipendarb" : "sipended");
        ASSERT_TRUE(three.Found());
        test_util::TempDir tmp("vexa_sip_ended_sweep");
        DlgSipMain dlg;
        dlg.SetGeoMeas(&three.meas);
        auto *param = dlg.findChild<WdtSipParam *>();
        ASSERT_NE(param, nullptr);
        StartArraySurvey(three, dlg, *param, arb, tmp);
        UiSetModalHook(nullptr);
        ASSERT_TRUE(three.meas.HasBusyDev());
        MeasureThenStop(three.meas, {&three.s[0], &three.s[1], &three.s[2]}, dlg, [&] {
            YesToAll yes;
            dlg.onBtnStopAcq();
        });
        if (arb) {
            // The next run's electrodes imported: other coordinates of the same names.
            const QByteArray poles = "E1,5,0\nE2,25,0.5\nE3,45,1\n";
            view_test::Dialogs d;
            d.answers = {view_test::Dialogs::Choose(tmp.write("next.csv", poles.toStdString())),
                         view_test::Dialogs::Return(QMessageBox::Ok)};
            EXPECT_EQ(SrsDiff(three.meas, [&] {
                          Child<QPushButton>(*param, "btnImportChannelPoleCfg")->click();
                          param->UpdateParam(true);
                      }),
                      "")
                << "the next run's electrodes imported: the ended run's saved SRS changed";
            EXPECT_TRUE(d.answers.empty());
        }
        ExpectEndedRunKept(dlg, three.meas, [&] {
            size_t n = 0;
            for (auto &st : three.s)
                n += Changing(st);
            return n;
        }, tmp, arb ? "array SIP, arbitrary, ended" : "array SIP, ended");
        dlg.reject();
    }
}

TEST(SipWaysIn, AnEndedSingleStationRunKeepsItsResultsWhateverIsTypedOrPressed)
{
    sip_test::SipStation st("daxended");
    ASSERT_TRUE(st.found());
    test_util::TempDir tmp("vexa_dax_ended_sweep");
    CGeoMeasSip meas;
    meas.AddGeoAcq(st.acq);
    ASSERT_EQ(meas.GetParamAll(true), 0);
    meas.LoadParamFromGeoAcq();
    DlgDaxMain dlg;
    dlg.SetGeoMeas(&meas);
    auto *param = dlg.findChild<WdtDaxParam *>();
    ASSERT_NE(param, nullptr);
    StartSingleStation(dlg, *param);
    ASSERT_TRUE(meas.HasBusyDev());
    MeasureThenStop(meas, {&st}, dlg, [&] {
        YesToAll yes;
        dlg.onBtnStopAcq();
    });
    ExpectEndedRunKept(dlg, meas, [&] { return Changing(st); }, tmp, "DAX, ended");
    dlg.reject();
    meas.ClearGeoAcqs();
}

// The operator imports a parameter file written for a survey of another station count (one station
// here, three in the survey): the import says it failed ("参数导入失败！请检查采集站数量是否匹配！"),
// so the page must show and hold what it held, and a start send that. (Seen: the file's measurement
// block is taken all the same; the page then shows its A position, project and line, and the next
// save or start sends them, though the operator was told nothing was imported.)
TEST(SipWaysIn, AParameterFileOfAnotherStationCountChangesNothing)
{
    test_util::TempDir tmp("vexa_sip_count");
    sim::SipParams other_own;
    sip_test::SipStation other("sipcountone", other_own);
    ASSERT_TRUE(other.found());
    CGeoMeasSip one;
    one.AddGeoAcq(other.acq);
    ASSERT_EQ(one.GetParamAll(true), 0);
    one.LoadParamFromGeoAcq();
    one.GetParamMeasSip()->ax = -777.0f;
    one.GetParamMeasSip()->line_no = 999;
    snprintf(one.GetParamMeasSip()->project_name, sizeof one.GetParamMeasSip()->project_name, "%s", "OTHER");
    const std::string path = tmp.write("one.SPM", SpmOf(one, tmp).toStdString());
    one.ClearGeoAcqs();

    sip_test::ThreeStations three("sipcountthree");
    ASSERT_TRUE(three.Found());
    DlgSipMain dlg;
    dlg.SetGeoMeas(&three.meas);
    auto *param = dlg.findChild<WdtSipParam *>();
    ASSERT_NE(param, nullptr);
    {
        YesToAll yes;
        TypeMidGradient(*param);
        param->UpdateParam(true);
    }
    const SipPrmMeas held = *three.meas.GetParamMeasSip();
    const QString ax_shown = Child<QLineEdit>(*param, "edtPosAx")->text();
    std::vector<QString> boxes;
    {
        FileAndBoxes files(path);
        Child<QPushButton>(*param, "btnImportPrm")->click();
        boxes = files.boxes;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], QString::fromUtf8("参数导入失败！请检查采集站数量是否匹配！"));
    EXPECT_EQ(Child<QLineEdit>(*param, "edtPosAx")->text(), ax_shown) << "the page shows the refused file's A";
    EXPECT_EQ(three.meas.GetParamMeasSip()->ax, held.ax) << "held " << three.meas.GetParamMeasSip()->ax;
    EXPECT_EQ(three.meas.GetParamMeasSip()->line_no, held.line_no);
    EXPECT_STREQ(three.meas.GetParamMeasSip()->project_name, held.project_name);
    dlg.reject();
}
