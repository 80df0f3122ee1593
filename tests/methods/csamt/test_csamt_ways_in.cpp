// Every way a value enters the CSAMT dialog besides the typed fields its own sweep tries: while two
// simulated stations acquire, every field and cell of the dialog typed and every press it offers
// made (the frequency-table import answered with a good table), which must leave the running
// survey's block and the layouts the stations were sent as they were and send nothing that changes
// a station; and the frequency-table import fed a table the page exports and then that table with
// each of its numbers in turn made NaN, infinite or outside its range, which must be refused in a
// box naming the file and the key, with nothing sent and nothing stored. The calibration import
// brings measured coil responses, no parameters: the sweep names it and leaves it.
#include "methods/csamt/dlg_csamt_main.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <QPushButton>
#include <QTest>

#include "core/cmd_catalog.h"
#include "core/csamt_station.h"
#include "core/meas/geo_meas_csamt.h"
#include "methods/csamt/wdt_csamt_param.h"
#include "methods/param_files.h"
#include "processing/csamt_prm.h"
#include "test_util.h"
#include "ui/field_sweep.h"
#include "ui/ui_wait_window.h"
#include "widget_child.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using test_util::Child;

template <class T>
QByteArray Bytes(const T &v)
{
    return QByteArray(reinterpret_cast<const char *>(&v), int(sizeof v));
}

void SetTable(CsamtPrmMeas *m, std::initializer_list<CsamtFreqItem> items)
{
    m->waveform = 0;
    m->harm_num = 2;
    m->freq_table.freq_num = int(items.size());
    int i = 0;
    for (const CsamtFreqItem &it : items)
        m->freq_table.items[i++] = it;
}

// Two electric and a magnetic channel with its coil, sites numbered.
void LayOut(csamt_test::CsamtStation &st, int first_site)
{
    CsamtPrmCh ch = st.acq->GetPrmCh();
    for (int c = 0; c < MAX_CH_NUM; ++c) {
        ch.ch_type[c] = c < 4 ? CSAMT_CH_E : CSAMT_CH_H;
        ch.site_no[c] = int16_t(first_site + c);
        snprintf(ch.coil_name[c], sizeof ch.coil_name[c], "%s", c < 4 ? "" : "K7");
        snprintf(ch.cal_coil_name[c], sizeof ch.cal_coil_name[c], "%s", c < 4 ? "K7" : "");
    }
    st.acq->SetPrmCh(ch);
}

QByteArray FtbOf(const CsamtPrmMeas &m, test_util::TempDir &tmp)
{
    const std::string path = tmp.path("sample.FTB");
    EXPECT_TRUE(CsamtFtbExport(path.c_str(), &m));
    return QByteArray::fromStdString(test_util::TempDir::read(path));
}

size_t Changing(const csamt_test::CsamtStation &st)
{
    size_t n = 0;
    for (const sim::Request &q : st.st.inst.snapshot().requests) {
        switch (q.frame.code) {
        case CMD_CODE_SWITCH_BOARD:
        case CMD_CODE_TASK_STOP:
        case CMD_CODE_CONFIG_DEV:
        case CMD_CODE_ACQ_START_TEST:
        case CMD_CODE_ACQ_START_SELF_CHECK:
        case CMD_CODE_ACQ_START_GROUND_RES:
        case CMD_CODE_ACQ_START_SELF_POTENTIAL:
        case CMD_CODE_CSAMT_SET_PARAM:
        case CMD_CODE_CSAMT_START:
            ++n;
            break;
        default:
            break;
        }
    }
    return n;
}

TEST(CsamtWaysIn, ARunningSurveyKeepsItsParametersWhateverIsTypedOrPressed)
{
    test_util::TempDir tmp("vexa_csamt_run_sweep");
    csamt_test::CsamtStation a("127.0.0.71"), b("127.0.0.72");
    ASSERT_TRUE(a.found());
    ASSERT_TRUE(b.found());
    LayOut(a, 0);
    LayOut(b, 4);
    CGeoMeasCsamt meas;
    meas.AddGeoAcq(a.acq);
    meas.AddGeoAcq(b.acq);
    meas.LoadParamFromGeoAcq();
    SetTable(meas.GetParamMeasEdit(), {{2400, 8.0f, 8, 16.0f}, {150, 1.0f, 256, 16.0f}});
    DlgCsamtMain dlg(&meas, nullptr);
    UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
    Child<QPushButton>(&dlg, "btnStartAcq")->click();
    ASSERT_EQ(a.count(CMD_CODE_CSAMT_START), 1u);
    ASSERT_EQ(b.count(CMD_CODE_CSAMT_START), 1u);
    ASSERT_TRUE(meas.HasBusyDev());

    field_sweep::RunPage run;
    run.root = &dlg;
    run.leave = {Child<QPushButton>(&dlg, "btnStopAcq")};
    run.state = [&] {
        QByteArray s = Bytes(*meas.GetParamMeasApplied());
        for (const auto *st : {&a, &b})
            s += Bytes(st->acq->GetParamMeas()) + Bytes(st->acq->GetPrmChSent());
        return s;
    };
    run.sent = [&] { return Changing(a) + Changing(b); };
    run.running = [&] { return meas.HasBusyDev(); };
    run.dir = QString::fromStdString(tmp.dir());
    CsamtPrmMeas other = *meas.GetParamMeasEdit();
    SetTable(&other, {{24000, 1000.0f, 100, 16.0f}});
    run.files[QStringLiteral("FTB")] = {{FtbOf(other, tmp)}, nullptr};
    const std::vector<field_sweep::RunOutcome> outcomes = field_sweep::RunSweep(run);
    UiSetWaitHook(nullptr);
    std::set<QString> fields, presses;
    for (const field_sweep::RunOutcome &o : outcomes) {
        (o.field.isEmpty() ? presses : fields).insert(o.field.isEmpty() ? o.press : o.field);
        EXPECT_TRUE(o.ok) << o.Describe();
    }
    QStringList f(fields.begin(), fields.end()), p(presses.begin(), presses.end());
    std::printf("run | CSAMT, running | fields: %s\nrun | CSAMT, running | presses: %s\n",
                qPrintable(f.join(QStringLiteral(", "))), qPrintable(p.join(QStringLiteral(", "))));
    Child<QPushButton>(&dlg, "btnStopAcq")->click();
    meas.ClearGeoAcqs();
}

TEST(CsamtWaysIn, TheFrequencyTableImportRefusesAValueThatDoesNotFitByTheFileAndItsKey)
{
    test_util::TempDir tmp("vexa_csamt_import_sweep");
    csamt_test::CsamtStation a("127.0.0.73");
    ASSERT_TRUE(a.found());
    LayOut(a, 0);
    CGeoMeasCsamt meas;
    meas.AddGeoAcq(a.acq);
    meas.LoadParamFromGeoAcq();
    SetTable(meas.GetParamMeasEdit(), {{2400, 8.0f, 8, 16.0f}, {150, 1.0f, 256, 16.0f}});
    DlgCsamtMain dlg(&meas, nullptr);
    auto *param = dlg.findChild<WdtCsamtParam *>();
    ASSERT_NE(param, nullptr);
    param->UpdateParam(false);
    const CsamtPrmMeas held = *meas.GetParamMeasEdit();
    const CsamtPrmCh layout = a.acq->GetPrmCh();

    field_sweep::ImportPage page;
    page.root = param;
    page.before = [&] {
        *meas.GetParamMeasEdit() = held;
        a.acq->SetPrmCh(layout);
        param->UpdateParam(false);
    };
    page.state = [&] { return Bytes(*meas.GetParamMeasEdit()) + Bytes(a.acq->GetPrmCh()); };
    page.sent = [&] { return a.st.inst.snapshot().requests.size() - a.count(CMD_CODE_GET_INFO); };
    page.dir = QString::fromStdString(tmp.dir());
    CsamtPrmMeas other = held;
    other.mn = 25.0f;
    other.line_dist = 4000.0f;
    SetTable(&other, {{24000, 1000.0f, 100, 16.0f}, {2400, 4.0f, 16, 20.0f}, {150, 0.5f, 64, 16.0f}});
    page.files[QStringLiteral("FTB")] = {{FtbOf(other, tmp)}, param_files::FtbBad};
    page.not_parameters[QStringLiteral("CLC")] = QStringLiteral("measured coil calibrations, looked up per value");
    const std::vector<field_sweep::ImportOutcome> outcomes = field_sweep::ImportSweep(page);
    std::set<QString> buttons;
    int refused = 0;
    for (const field_sweep::ImportOutcome &o : outcomes) {
        buttons.insert(o.button);
        refused += !o.key.isEmpty() && !o.as_clean;
        EXPECT_TRUE(o.ok) << o.Describe();
    }
    std::printf("imports | CSAMT | %zu files tried, %d refused by name\n", outcomes.size(), refused);
    EXPECT_EQ(buttons.count(QStringLiteral("btnImportFreqTabel")), 1u);
    EXPECT_EQ(buttons.count(QStringLiteral("btnAddClc")), 1u);
    EXPECT_GT(refused, 0);
    meas.ClearGeoAcqs();
}

}  // namespace
