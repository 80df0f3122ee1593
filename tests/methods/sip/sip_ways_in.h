// What the ways-in programs of the SIP dialogs share: the states they compare, the surveys they
// start and measure, and the answers they give the dialogs' boxes and file dialogs.
#pragma once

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


namespace sip_ways_in {

using sip_refusal_test::Type;

template <class W>
W *Child(QWidget &w, const char *name)
{
    W *c = w.findChild<W *>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

inline QByteArray Bytes(const void *p, size_t n)
{
    return QByteArray(reinterpret_cast<const char *>(p), int(n));
}

// The measurement's block, and each station's block, record, electrodes and channel electrodes,
// and the measurement's electrode list.
inline QByteArray SipState(CGeoMeasSip &meas, const std::vector<std::shared_ptr<CGeoAcqSip>> &acqs)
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
inline bool ChangesAStation(uint8_t code)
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

inline size_t Changing(const sip_test::SipStation &st)
{
    const sim::Record r = st.st.inst.snapshot();
    return size_t(std::count_if(r.requests.begin(), r.requests.end(),
                                [](const sim::Request &q) { return ChangesAStation(q.frame.code); }));
}

// Every request but the state polls.
inline size_t Sent(const sip_test::SipStation &st)
{
    const sim::Record r = st.st.inst.snapshot();
    return size_t(std::count_if(r.requests.begin(), r.requests.end(),
                                [](const sim::Request &q) { return q.frame.code != CMD_CODE_GET_INFO; }));
}

inline QByteArray ReadFile(const std::string &path)
{
    return QByteArray::fromStdString(test_util::TempDir::read(path));
}

// The measurement as an SPM file.
inline QByteArray SpmOf(CGeoMeasSip &meas, test_util::TempDir &tmp)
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

inline void ExpectImportsPass(const std::vector<field_sweep::ImportOutcome> &outcomes, const char *page,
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

inline void ExpectRunPasses(const std::vector<field_sweep::RunOutcome> &outcomes, const char *page)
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
inline QByteArray RunHeld(CGeoMeasSip &meas, test_util::TempDir &tmp)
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
inline std::string SrsDiff(CGeoMeasSip &meas, const std::function<void()> &edit)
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
inline void MeasureThenStop(CGeoMeasSip &meas, std::vector<sip_test::SipStation *> sts, QDialog &dlg,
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
inline std::function<bool(const field_sweep::Field &)> OtherChannelRows(QWidget &dlg)
{
    QPointer<QTableView> channels = dlg.findChild<QTableView *>(QStringLiteral("tbDevChannelLay"));
    return [channels](const field_sweep::Field &f) { return f.IsCell() && f.widget == channels && f.cell.row() > 0; };
}

// The page after a run ended: every field typed and every press but the starts made (the next point
// typed or stepped, another frequency, an import, an export) leaves the ended run's results, rows
// and saved file as it measured them.
inline void ExpectEndedRunKept(QDialog &dlg, CGeoMeasSip &meas, const std::function<size_t()> &changing,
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
inline void TypeMidGradient(WdtSipParam &param)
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
inline void StartArraySurvey(sip_test::ThreeStations &three, DlgSipMain &dlg, WdtSipParam &param, bool arb,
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
inline void StartSingleStation(DlgDaxMain &dlg, WdtDaxParam &param)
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

// The first number of a SIP start or parameter set that the program's own parameter file would
// refuse ("" when all fit): the block's coordinates, spacing, current and sensitivity, the base
// frequency, and each station channel's type, site and line distance.
inline std::string FirstUnfit(const sim::SipParams &p)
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
inline void ThroughPage(CGeoMeasSip &meas, bool dax)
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

}  // namespace sip_ways_in
