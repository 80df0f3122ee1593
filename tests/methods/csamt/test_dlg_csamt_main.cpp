// The CSAMT dialog as the main window makes it for one entry: titled, without parent, holding the
// measurement it was made with; its station table and pages; the start checks with their boxes; and
// the start and stop of two discovered simulated stations, one request each, the buttons following
// the stations' task state; every typed field and cell of the parameter page swept with texts that
// are no number or time. Pictures of each tab in Chinese and English.
//
// Then the survey end to end over two discovered simulated stations entered as the main window
// enters them: the layout and table as the operator sets them on the parameter page, the start's
// block and layout, spectra of a known ground released one stack block at a time and fetched by the
// dialog's ticks, the results table and frequency view after each block, the CRS file saved by
// itself once every point is final, the dialog closed and opened again over the same results (with
// pictures of every tab and result view), the monitor's stream ended by the close button and by
// Escape while the acquisition runs on, and the stop; the save once every point is settled when
// some can never be final; both one-second timers asking each station once a tick; the numbers
// filled from the stations kept to every digit through the page, an FTB, the start and the CRS; and
// the result view shown as chosen over generated swaps (ui/page_swaps.h).
#include "methods/csamt/dlg_csamt_main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QScreen>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "core/cmd_catalog.h"
#include "core/csamt_station.h"
#include "core/enter_mode.h"
#include "core/live_acq_station.h"
#include "core/meas/geo_meas_csamt.h"
#include "core/station/dev_info.h"
#include "core/station/dev_mgr.h"
#include "core/text_forms.h"
#include "foundation/byte_order.h"
#include "foundation/err.h"
#include "link/csamt_prm_codec.h"
#include "methods/csamt/model_csamt_dev_lay.h"
#include "methods/csamt/model_csamt_freq_table.h"
#include "methods/csamt/wdt_csamt_param.h"
#include "methods/csamt/wdt_csamt_res.h"
#include "methods/csamt/wdt_csamt_show_freq.h"
#include "processing/format_crs.h"
#include "test_util.h"
#include "ui/field_sweep.h"
#include "ui/number_digits.h"
#include "ui/page_swaps.h"
#include "ui/sweep_summary.h"
#include "ui/ui_wait_window.h"
#include "views/modal_answers.h"
#include "views/plot_fixture.h"
#include "views/res_fixture.h"
#include "views/wdt_monitor_ts.h"
#include "widget_child.h"
#include "widget_shot.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using view_test::Dialogs;

using test_util::Child;
using test_util::Items;

void SetTable(CsamtPrmMeas *m, std::initializer_list<CsamtFreqItem> items)
{
    m->waveform = 0;
    m->harm_num = 2;
    m->freq_table.freq_num = int(items.size());
    int i = 0;
    for (const CsamtFreqItem &it : items)
        m->freq_table.items[i++] = it;
}

TEST(DlgCsamtMain, TitledAndHoldsItsMeasurement)
{
    CGeoMeasCsamt meas;
    DlgCsamtMain dlg(&meas, nullptr);
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("CSAMT测量"));
    EXPECT_EQ(dlg.parentWidget(), nullptr);
    EXPECT_EQ(dlg.GetGeoMeas(), &meas);
    auto *tabs = Child<QTabWidget>(&dlg, "tabRight");
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), QString::fromUtf8("参数设置"));
    EXPECT_EQ(tabs->tabText(1), QString::fromUtf8("采集结果"));
    EXPECT_EQ(tabs->tabText(2), QString::fromUtf8("时序监控"));
    EXPECT_TRUE(Child<QGroupBox>(&dlg, "grpStationList")->title().startsWith(QString::fromUtf8("采集站，共")));
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowMaximizeButtonHint);
    // No station busy: only start; the remaining time reads 0.
    EXPECT_TRUE(Child<QPushButton>(&dlg, "btnStartAcq")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(&dlg, "btnStopAcq")->isEnabled());
    dlg.findChild<WdtCsamtRes *>()->onTimer1S();
    EXPECT_EQ(Child<QLabel>(&dlg, "lbLeftTime")->text(), QString::fromUtf8("0秒"));
}

TEST(DlgCsamtMain, StartRefusalsAndTheRoadOfTwoStations)
{
    csamt_test::CsamtStation a("127.0.0.61"), b("127.0.0.62");
    ASSERT_TRUE(a.found());
    ASSERT_TRUE(b.found());
    CGeoMeasCsamt meas;
    meas.AddGeoAcq(a.acq);
    meas.AddGeoAcq(b.acq);
    meas.LoadParamFromGeoAcq();
    DlgCsamtMain dlg(&meas, nullptr);
    auto *start = Child<QPushButton>(&dlg, "btnStartAcq");
    auto *stop = Child<QPushButton>(&dlg, "btnStopAcq");
    UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
    Dialogs dialogs;

    // Refusals name their reason and send nothing; exactly 10 s at 24000 Hz and long entries at
    // other rates start.
    const struct {
        std::vector<CsamtFreqItem> items;
        const char *box;
    } refused[] = {
        {{}, "频率表不能为空，请先设置频率表"},
        {{{2400, 8.0f, 8, 16.0f}, {24000, 1000.0f, 10001, 1.0f}}, "24000Hz采样率最多只能采集10S，请修改1000Hz信号的周期数！"},
    };
    for (const auto &row : refused) {
        CsamtPrmMeas *m = meas.GetParamMeasEdit();
        m->freq_table.freq_num = int(row.items.size());
        for (size_t i = 0; i < row.items.size(); ++i)
            m->freq_table.items[i] = row.items[i];
        dialogs.answers = {Dialogs::Return(QMessageBox::Ok)};
        const size_t before = dialogs.seen.size();
        start->click();
        ASSERT_EQ(dialogs.seen.size(), before + 1);
        EXPECT_EQ(dialogs.seen.back().text, QString::fromUtf8(row.box));
        EXPECT_EQ(dialogs.seen.back().title, QString::fromUtf8("提示"));
    }
    EXPECT_EQ(a.count(CMD_CODE_CSAMT_START), 0u);

    SetTable(meas.GetParamMeasEdit(), {{2400, 8.0f, 8, 16.0f}, {150, 1.0f, 256, 16.0f}, {24000, 1000.0f, 10000, 1.0f}});
    start->click();
    EXPECT_TRUE(dialogs.answers.empty());
    EXPECT_EQ(dialogs.seen.size(), 2u) << "a start that succeeds tells nothing";
    EXPECT_EQ(a.count(CMD_CODE_CSAMT_START), 1u);
    EXPECT_EQ(b.count(CMD_CODE_CSAMT_START), 1u);
    EXPECT_EQ(meas.GetParamMeasApplied()->freq_table.freq_num, 3);
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(stop->isEnabled());

    stop->click();
    EXPECT_EQ(a.count(CMD_CODE_TASK_STOP), 1u);
    EXPECT_EQ(b.count(CMD_CODE_TASK_STOP), 1u);
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_EQ(dialogs.seen.size(), 2u);

    // Escape leaves the acquisition alone: no stop is sent.
    dlg.show();
    dlg.reject();
    EXPECT_EQ(a.count(CMD_CODE_TASK_STOP), 1u);
    UiSetWaitHook(nullptr);
    meas.ClearGeoAcqs();
}

// Starts that cannot measure: an entry of no frequency or no cycles names its row, a position that
// is no number or a spacing not above 0 names its field, and nothing is sent; a start time gone by
// asks whether to start now: Cancel sends nothing, Yes starts soon after the stations' GPS time.
TEST(DlgCsamtMain, StartsThatCannotMeasureAreRefusedNamingTheFieldOrRow)
{
    csamt_test::CsamtStation a("127.0.0.63");
    ASSERT_TRUE(a.found());
    CGeoMeasCsamt meas;
    meas.AddGeoAcq(a.acq);
    meas.LoadParamFromGeoAcq();
    DlgCsamtMain dlg(&meas, nullptr);
    auto *start = Child<QPushButton>(&dlg, "btnStartAcq");
    UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
    Dialogs dialogs;
    auto edit = [&](const char *name) { return Child<QLineEdit>(&dlg, name); };
    const CsamtFreqItem good = {2400, 8.0f, 8, 16.0f};
    auto press = [&](const char *why) {
        dialogs.answers = {Dialogs::Return(QMessageBox::Ok)};
        const size_t before = dialogs.seen.size();
        start->click();
        ASSERT_EQ(dialogs.seen.size(), before + 1) << why;
        EXPECT_EQ(dialogs.seen.back().text.toStdString(), why);
        EXPECT_EQ(a.count(CMD_CODE_CSAMT_START), 0u) << why;
    };

    const struct {
        CsamtFreqItem item;
        const char *box;
    } entries[] = {
        {{150, 0.0f, 256, 16.0f}, "频率表第2行的频率必须大于0！"},
        {{150, -1.0f, 256, 16.0f}, "频率表第2行的频率必须大于0！"},
        {{150, NAN, 256, 16.0f}, "频率表第2行的频率必须大于0！"},
        {{150, INFINITY, 256, 16.0f}, "频率表第2行的频率必须大于0！"},
        {{150, 1.0f, 0, 16.0f}, "频率表第2行的周期数必须大于0！"},
        {{150, 1.0f, -4, 16.0f}, "频率表第2行的周期数必须大于0！"},
    };
    for (const auto &row : entries) {
        SetTable(meas.GetParamMeasEdit(), {good, row.item});
        press(row.box);
    }
    // Typed into the table: text that is no number is refused as it is typed, the cell keeps the
    // frequency held, and the entry stays as it was.
    SetTable(meas.GetParamMeasEdit(), {good, good});
    auto *table = Child<QTableView>(&dlg, "tbFreqTable");
    for (const char *text : {"nan", "inf", "1e39", "abc"}) {
        const QModelIndex freq = table->model()->index(0, 1);
        EXPECT_FALSE(table->model()->setData(freq, QString::fromLatin1(text))) << text;
        EXPECT_EQ(freq.data().toString(), QStringLiteral("8")) << text;
        EXPECT_EQ(meas.GetParamMeasEdit()->freq_table.items[0].frequency, 8.0f) << text;
    }

    SetTable(meas.GetParamMeasEdit(), {good});
    const struct {
        const char *edit;
        const char *text;
        const char *box;
    } fields[] = {
        {"edtPowerAx", "nan", "A点坐标：“nan”不是有效的数字！"},
        {"edtPowerAx", "1e39", "A点坐标：“1e39”不是有效的数字！"},
        {"edtPowerBx", "abc", "B点坐标：“abc”不是有效的数字！"},
        {"edtProjLinePosY", "1e400", "收发距：“1e400”不是有效的数字！"},
        {"edtMNLen", "inf", "电极距：“inf”不是有效的数字！"},
        {"edtMNLen", "0", "电极距必须大于0！"},
        {"edtMNLen", "-20", "电极距必须大于0！"},
        {"edtFirstPolePosX", "-inf", "首电极坐标：“-inf”不是有效的数字！"},
    };
    for (const auto &row : fields) {
        QLineEdit *e = edit(row.edit);
        const QString was = e->text();
        e->setText(QString::fromLatin1(row.text));
        press(row.box);
        e->setText(was);
    }

    // The stations' clock past the start time typed: Cancel sends nothing, Yes starts soon after it.
    const time_t typed = TextToTime(edit("edtAcqStartTime")->text());
    const uint32_t gps = uint32_t(typed + 600);
    DevGpsInfo g{};
    byte_order::put_le32(g.bytes + 21, gps);
    a.dev->m_info->SetGpsInfo(g);
    ASSERT_EQ(meas.GetMaxGpsTime(), gps);
    dialogs.answers = {Dialogs::Return(QMessageBox::Cancel)};
    start->click();
    ASSERT_FALSE(dialogs.seen.empty());
    EXPECT_EQ(dialogs.seen.back().text.toStdString(),
              QString::fromUtf8("启动时间%1已过（GPS时间%2），是否立即启动？")
                  .arg(TimeToText(typed), TimeToText(time_t(gps)))
                  .toStdString());
    EXPECT_EQ(dialogs.seen.back().buttons, int(QMessageBox::Yes | QMessageBox::Cancel));
    EXPECT_EQ(a.count(CMD_CODE_CSAMT_START), 0u);
    dialogs.answers = {Dialogs::Return(QMessageBox::Yes)};
    start->click();
    EXPECT_EQ(a.count(CMD_CODE_CSAMT_START), 1u);
    // Two seconds for the one station and twenty after its clock.
    const time_t soon = time_t(gps) + 22;
    EXPECT_EQ(meas.GetParamMeasApplied()->start_time, int32_t(soon));
    EXPECT_EQ(edit("edtAcqStartTime")->text(), TimeToText(soon));
    Child<QPushButton>(&dlg, "btnStopAcq")->click();
    dlg.reject();
    UiSetWaitHook(nullptr);
    meas.ClearGeoAcqs();
}

// Every field of the parameter page, found rather than listed, the layout and frequency tables'
// cells included: each text that is no number or time typed, the focus moved to the start, the
// start pressed. The page refuses it in one box naming the field (a cell: its row) and the text, and
// no request reaches the station; names and fixed choices may take any text. The station answers a
// start with an error, so that a start that does go out leaves it idle for the next trial.
TEST(DlgCsamtMain, EveryTypedFieldIsRefusedByNameAndNothingSent)
{
    csamt_test::CsamtStation a("127.0.0.64");
    ASSERT_TRUE(a.found());
    a.st.inst.set_hook([](const sim::Request &req, sim::Reply &reply) {
        if (req.frame.code != CMD_CODE_CSAMT_START)
            return false;
        reply.set_result(ERR_PARAM_ERROR);
        return true;
    });
    CsamtPrmCh ch = a.acq->GetPrmCh();
    for (int c = 0; c < MAX_CH_NUM; ++c) {
        ch.ch_type[c] = c < 4 ? CSAMT_CH_E : CSAMT_CH_H;
        ch.site_no[c] = int16_t(c);
    }
    a.acq->SetPrmCh(ch);
    CGeoMeasCsamt meas;
    meas.AddGeoAcq(a.acq);
    meas.LoadParamFromGeoAcq();
    SetTable(meas.GetParamMeasEdit(), {{2400, 8.0f, 8, 16.0f}, {150, 1.0f, 256, 16.0f}});
    DlgCsamtMain dlg(&meas, nullptr);
    UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });

    field_sweep::Page page;
    page.root = dlg.findChild<WdtCsamtParam *>();
    ASSERT_NE(page.root, nullptr);
    // The start, and the export that stores the page into the edit copy first.
    page.buttons = {Child<QPushButton>(&dlg, "btnStartAcq"), Child<QPushButton>(&dlg, "btnOutputFreqTable")};
    // The edit copy and the station's layouts: a refused press stores nothing.
    page.state = [&] {
        const CsamtPrmCh work = a.acq->GetPrmCh(), sent = a.acq->GetPrmChSent();
        return QByteArray(reinterpret_cast<const char *>(meas.GetParamMeasEdit()), sizeof(CsamtPrmMeas)) +
               QByteArray(reinterpret_cast<const char *>(&work), sizeof work) +
               QByteArray(reinterpret_cast<const char *>(&sent), sizeof sent);
    };
    // Every request but the state polls: a start or a parameter set carries the typed values.
    page.sent = [&] {
        const sim::Record r = a.st.inst.snapshot();
        return size_t(std::count_if(r.requests.begin(), r.requests.end(),
                                    [](const sim::Request &q) { return q.frame.code != CMD_CODE_GET_INFO; }));
    };
    const auto *freq = Child<QTableView>(&dlg, "tbFreqTable");
    page.allowed = [&](const field_sweep::Field &f, const QString &) {
        if (f.IsCell() && f.widget == freq)
            return f.cell.column() == ModelCsamtFreqTable::COL_RATE;
        if (f.IsCell())
            return f.cell.column() != ModelCsamtDevLay::COL_SITE;
        return f.name == QLatin1String("edtProjName") || f.name == QLatin1String("edtFileName");
    };
    // Whole numbers outside what the harmonics and the sites can be.
    page.more = [](const field_sweep::Field &f) {
        if (f.name == QLatin1String("edtCalHarmNum"))
            return QStringList{QStringLiteral("65"), QStringLiteral("-1")};
        if (f.IsCell() && f.cell.column() == ModelCsamtDevLay::COL_SITE)
            return QStringList{QStringLiteral("0"), QStringLiteral("-3"), QStringLiteral("32769")};
        return QStringList();
    };
    page.tables = QStringList{QStringLiteral("tbChPos"), QStringLiteral("tbFreqTable")};
    // What the cells show once the page has filled its tables.
    dlg.show();
    const QStringList empty = field_sweep::AwaitTables(page);
    ASSERT_TRUE(empty.isEmpty()) << "no rows: " << empty.join(QStringLiteral(", ")).toStdString();
    std::map<QString, QString> shown;
    for (const field_sweep::Field &f : field_sweep::Find(page.root))
        shown[f.name] = f.Text();
    std::vector<field_sweep::Outcome> outcomes = field_sweep::Sweep(page);
    UiSetWaitHook(nullptr);

    // Starts are the only requests a press sends: the n-th start went out with the outcome that
    // counted it.
    const std::vector<sim::Request> starts = a.requests(CMD_CODE_CSAMT_START);
    size_t start_at = 0;
    std::set<QString> tried;
    for (field_sweep::Outcome &o : outcomes) {
        tried.insert(o.field);
        start_at += o.sent;
        // A frequency-table cell refuses text that is no number as it is typed and keeps showing its
        // value, which the start then sends.
        if (o.field.startsWith(QLatin1String("tbFreqTable")) && !o.allowed)
            o.ok = o.pressed && !o.changed && shown.count(o.field) && o.kept == shown[o.field];
        // The harmonics' validator keeps keys out: what it let through ("1" of "1O") is a number the
        // field shows, and the start sends that number.
        if (o.field == QLatin1String("edtCalHarmNum") && o.typed != o.text && !o.typed.isEmpty() &&
            o.button == QLatin1String("btnStartAcq")) {
            ASSERT_TRUE(o.sent == 1 && start_at <= starts.size()) << o.Describe();
            const std::vector<uint8_t> harm = core_test::tag_value(starts[start_at - 1], CSAMT_TAG_HARM_NUM);
            ASSERT_EQ(harm.size(), 1u);
            o.ok = o.sent == 1 && int(int8_t(harm[0])) == o.typed.toInt();
        }
        EXPECT_TRUE(o.ok) << o.Describe();
    }
    EXPECT_EQ(start_at, starts.size());
    field_sweep::PrintSummary("CSAMT", outcomes);
    for (const char *name : {"edtProjLineName", "edtAcqStartTime", "edtCalHarmNum", "edtPowerAx", "edtMNLen",
                             "edtFirstPolePosX", "tbChPos[0,3]", "tbFreqTable[0,1]"})
        EXPECT_EQ(tried.count(QString::fromLatin1(name)), 1u) << name;
    EXPECT_GT(a.count(CMD_CODE_CSAMT_START), 0u) << "the names reached the station: the start works";
    meas.ClearGeoAcqs();
}

TEST(DlgCsamtMain, Pictures)
{
    for (bool english : {false, true}) {
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        CGeoMeasCsamt meas;
        SetTable(meas.GetParamMeasEdit(), {{2400, 8.0f, 8, 16.0f}, {150, 1.0f, 256, 16.0f}});
        DlgCsamtMain dlg(&meas, nullptr);
        dlg.setWindowState(Qt::WindowNoState);
        dlg.resize(1400, 760);
        dlg.show();
        auto *tabs = Child<QTabWidget>(&dlg, "tabRight");
        const char *names[] = {"param", "res", "monitor"};
        for (int t = 0; t < 3; ++t) {
            tabs->setCurrentIndex(t);
            QCoreApplication::processEvents();
            test_util::SaveWidgetShot(dlg, QStringLiteral("dlg_csamt_main_%1_%2.png")
                                               .arg(QLatin1String(names[t]))
                                               .arg(english ? QStringLiteral("en") : QStringLiteral("zh")));
        }
        EXPECT_EQ(Child<QPushButton>(&dlg, "btnStartAcq")->text(),
                  english ? QStringLiteral("Start") : QString::fromUtf8("启动采集"));
        dlg.reject();
    }
}

// --- the survey end to end -------------------------------------------------------------------

constexpr double kPi = 3.14159265358979323846;
// Coil C1's magnetic spectrum, and the electric spectra of a half-space of 100 ohm m and of a
// two-layer ground (100 ohm m, 200 m, over 10 ohm m) with MN 20 m, with the two-layer resistivity
// and phase (degrees): worked out apart from the centre in tests/core/csamt_expected.py.
constexpr double kHAmp = 0.002;
constexpr double kHPh = 0.3;
constexpr double kHalfPh = 0.3 + kPi / 4;
struct Ground {
    double half_e, two_e, two_ph, two_rho, two_deg;
};
// [entry][harmonic]: entry 0 of 8 Hz gives 8 and 24 Hz, entry 1 of 1 Hz gives 1 and 3 Hz.
const Ground kGround[2][2] = {
    {{2.529822e-3, 1.083218e-3, 1.305223, 18.3338, 57.59506}, {4.381780e-3, 2.261043e-3, 1.381413, 26.6267, 61.96041}},
    {{8.944272e-4, 3.163919e-4, 1.184047, 12.513, 50.65218}, {1.549193e-3, 5.931653e-4, 1.240404, 14.6602, 53.88118}},
};
// Channels: station 1 carries E on 3 and 4, station 2 the same and coil C1 on 0.
constexpr uint32_t kMaskA = 0x18;
constexpr uint32_t kMaskB = 0x19;
const char *const kNoRepeat = "not queued: the previous one has not ended";

// What both stations hold before the survey: the table (pauses left to the parameter page), square
// wave, 2 harmonics, MN 20 m, a data file name that climbs out of any folder, and electric channels 3
// and 4 numbered 0 and 1 without compute coils.
sim::CsamtParams StationParams(std::vector<sim::CsamtEntry> entries = {{2400, 8.0f, 8, 0.0f}, {150, 1.0f, 256, 0.0f}},
                               int8_t harm_num = 2)
{
    sim::CsamtParams p;
    p.waveform = 0;
    p.harm_num = harm_num;
    p.freq_num = int16_t(entries.size());
    p.entries = std::move(entries);
    p.mn = 20.0f;
    p.first_pole = 0.0f;
    p.file = "../../x";
    p.e = {{3, 0, ""}, {4, 1, ""}};
    p.h = {};
    return p;
}

// The spectra of a station with these channels over freq_num entries of two harmonics, two stack
// blocks each, the blocks hidden held back: channel 0 the magnetic field, 3 the half-space, 4 the
// two-layer ground, the same in every stack block. Entries past the first two repeat the first.
sim::SpectScript Spectra(uint32_t ch_mask, std::vector<int> hidden, int freq_num = 2)
{
    sim::SpectScript s;
    s.method = GEO_CSAMT;
    s.ch_mask = ch_mask;
    s.freq_num = freq_num;
    s.harm_num = 2;
    s.blocks = 2 * freq_num;
    s.same_every_block = true;
    s.hidden = std::move(hidden);
    s.amp_f.assign(size_t(freq_num * 6 * 2), 0.0);
    s.phase_f.assign(s.amp_f.size(), 0.0);
    for (int f = 0; f < freq_num; ++f)
        for (int h = 0; h < 2; ++h) {
            const Ground &g = kGround[f < 2 ? f : 0][h];
            auto at = [&](int ch) { return size_t((f * 6 + ch) * 2 + h); };
            s.amp_f[at(0)] = kHAmp;
            s.phase_f[at(0)] = kHPh;
            s.amp_f[at(3)] = g.half_e;
            s.phase_f[at(3)] = kHalfPh;
            s.amp_f[at(4)] = g.two_e;
            s.phase_f[at(4)] = g.two_ph;
        }
    return s;
}

// Two discovered CSAMT stations entered as the main window enters them (the 80 of each, the block of
// station 1 loaded) and the station list in use.
struct Survey {
    explicit Survey(const char *base, const sim::CsamtParams &p = StationParams()) : a(base, p), b(base, p) {}
    ~Survey()
    {
        meas.ClearGeoAcqs();
        CDevMgr::Instance()->SetDevList({});
        UiSetWaitHook(nullptr);
    }
    bool Enter()
    {
        if (!a.found() || !b.found())
            return false;
        CDevMgr::Instance()->SetDevList({a.dev, b.dev});
        LoadDevsToMeas(&meas, {a.dev, b.dev}, GEO_CSAMT);
        meas.LoadParamFromGeoAcq();
        // The progress window of a press is never cancelled here.
        UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
        return meas.GetGeoAcqCnt() == 2;
    }
    // Each station holds its spectra of the script; its next "get info" announces them.
    void Announce(const std::vector<int> &hidden, int freq_num = 2, uint32_t mask_b = kMaskB)
    {
        a.acq_sim.set_spect(Spectra(kMaskA, hidden, freq_num));
        b.acq_sim.set_spect(Spectra(mask_b, hidden, freq_num));
        a.get_info();
        b.get_info();
    }
    int Count(int k, int f, int h) { return meas.GetResult()->GetResItem(k, f, h).stat[RES_APP].count; }
    // Every point of the four channels, two entries and two harmonics stacked n times.
    bool AllCounted(int n)
    {
        for (int k = 0; k < 4; ++k)
            for (int f = 0; f < 2; ++f)
                for (int h = 0; h < 2; ++h)
                    if (Count(k, f, h) != n)
                        return false;
        return true;
    }

    csamt_test::CsamtStation a, b;
    CGeoMeasCsamt meas;
};

// The operator on the parameter page: station 2's channel 0 magnetic with coil C1, then the compute
// coils and the numbering by their column headers.
void SetLayout(DlgCsamtMain &dlg)
{
    auto *view = Child<QTableView>(&dlg, "tbChPos");
    QAbstractItemModel *m = view->model();
    ASSERT_TRUE(m->setData(m->index(MAX_CH_NUM, ModelCsamtDevLay::COL_TYPE), QString::fromUtf8("磁道")));
    ASSERT_TRUE(m->setData(m->index(MAX_CH_NUM, ModelCsamtDevLay::COL_COIL), QStringLiteral("C1")));
    emit view->horizontalHeader()->sectionClicked(ModelCsamtDevLay::COL_CAL_COIL);
    emit view->horizontalHeader()->sectionClicked(ModelCsamtDevLay::COL_SITE);
}

// The dialog's tick until done holds (each tick polls only where a station has news); false after
// about 10 s.
template <class Pred>
bool TickUntil(DlgCsamtMain &dlg, Pred done)
{
    for (int i = 0; i < 100; ++i) {
        dlg.onTimer1S();
        if (QTest::qWaitFor(done, 100))
            return true;
    }
    return false;
}

// Every cell of the results table for every entry of the frequency box, row after row.
QStringList TableTexts(WdtCsamtRes *page)
{
    auto *freq = Child<QComboBox>(page, "cmbFreq");
    QAbstractItemModel *m = Child<QTableView>(page, "tbResult")->model();
    QStringList out;
    for (int i = 0; i < freq->count(); ++i) {
        freq->setCurrentIndex(i);
        for (int r = 0; r < m->rowCount(); ++r)
            for (int c = 0; c < m->columnCount(); ++c)
                out << m->index(r, c).data().toString();
    }
    return out;
}

// Starts the monitor's stream of station 1 (the first of the list), lets it run, leaves the
// dialog by leave, and checks that the stream ended and the acquisition did not.
template <class Leave>
void LeaveWithMonitorRunning(Survey &s, DlgCsamtMain &dlg, Leave leave)
{
    auto *monitor = dlg.findChild<WdtMonitorTs *>();
    ASSERT_NE(monitor, nullptr);
    Child<QTabWidget>(&dlg, "tabRight")->setCurrentIndex(2);
    ASSERT_EQ(monitor->GetCurrentDev(), s.a.dev);
    const size_t before = s.a.count(CMD_CODE_ACQ_GET_RAW);
    Child<QPushButton>(monitor, "btnStart")->click();
    ASSERT_TRUE(monitor->IsRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.a.count(CMD_CODE_ACQ_GET_RAW) >= before + 3; }, 10000));
    leave();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(monitor->IsRunning());
    const size_t at_close = s.a.count(CMD_CODE_ACQ_GET_RAW);
    // Two round trips on the same connection: a request still queued would have gone before them.
    s.a.get_info();
    s.a.get_info();
    EXPECT_LE(s.a.count(CMD_CODE_ACQ_GET_RAW), at_close + 1) << "the stream ran on";
    EXPECT_EQ(s.a.count(CMD_CODE_TASK_STOP), 0u);
    EXPECT_EQ(s.b.count(CMD_CODE_TASK_STOP), 0u);
    EXPECT_TRUE(s.meas.HasBusyDev());
}

// Station 1 laid out with E on channels 1 and 3 and H on 6 (coil C1) and numbered: its monitor names
// and shows those channels as the results name them, and streams while the operator starts and stops
// the survey, raw requests reaching the station after each press with the monitor live; pictures of
// the monitor in both languages.
TEST(DlgCsamtMainLive, MonitorNamesTheLayoutAndStreamsAcrossThePresses)
{
    test_util::WorkDir work("vexa_csamt_monitor");
    Survey s("csmon");
    ASSERT_TRUE(s.Enter());
    sim::RawScript raw;
    raw.total = 100;
    raw.rate_hz = 2000;
    s.a.acq_sim.set_raw(raw);
    Dialogs dialogs;
    const char *const zh[MAX_CH_NUM] = {"通道1-Ex1", "通道2", "通道3-Ex2", "通道4", "通道5", "通道6-Hy"};
    const char *const en[MAX_CH_NUM] = {"Ch1-Ex1", "Ch2", "Ch3-Ex2", "Ch4", "Ch5", "Ch6-Hy"};
    const bool shown[MAX_CH_NUM] = {true, false, true, false, false, true};
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "en" : "zh");
        std::unique_ptr<views_test::English> lang;
        if (english)
            lang = std::make_unique<views_test::English>();
        DlgCsamtMain dlg(&s.meas, nullptr);
        dlg.setWindowState(Qt::WindowNoState);
        dlg.resize(test_util::kScreenWidth, test_util::kScreenHeight - test_util::kScreenDecoration);
        dlg.show();
        auto *monitor = dlg.findChild<WdtMonitorTs *>();
        ASSERT_NE(monitor, nullptr);
        ASSERT_EQ(monitor->GetCurrentDev(), s.a.dev);
        const auto streams = [&](const char *when) {
            const size_t before = s.a.count(CMD_CODE_ACQ_GET_RAW);
            EXPECT_TRUE(QTest::qWaitFor([&] { return s.a.count(CMD_CODE_ACQ_GET_RAW) >= before + 3; }, 10000))
                << "no raw request " << when;
            monitor->onTimer();
            EXPECT_TRUE(monitor->IsRunning()) << when;
        };
        Child<QTabWidget>(&dlg, "tabRight")->setCurrentIndex(2);
        Child<QPushButton>(monitor, "btnStart")->click();
        ASSERT_TRUE(monitor->IsRunning());
        streams("before the start");
        if (!english) {
            auto *view = Child<QTableView>(&dlg, "tbChPos");
            QAbstractItemModel *m = view->model();
            const char *types[MAX_CH_NUM] = {"电道", "无效", "电道", "无效", "无效", "磁道"};
            for (int c = 0; c < MAX_CH_NUM; ++c)
                ASSERT_TRUE(m->setData(m->index(c, ModelCsamtDevLay::COL_TYPE), QString::fromUtf8(types[c]))) << c;
            ASSERT_TRUE(m->setData(m->index(5, ModelCsamtDevLay::COL_COIL), QStringLiteral("C1")));
            emit view->horizontalHeader()->sectionClicked(ModelCsamtDevLay::COL_SITE);
            Child<QPushButton>(&dlg, "btnStartAcq")->click();
            ASSERT_TRUE(s.meas.HasBusyDev());
            EXPECT_TRUE(dialogs.seen.empty());
            streams("after the start");
        }
        monitor->onTimer();
        for (int c = 0; c < MAX_CH_NUM; ++c) {
            auto *box = Child<QCheckBox>(monitor, QStringLiteral("chkCH%1").arg(c + 1).toLatin1().constData());
            EXPECT_EQ(box->text(), english ? QString::fromLatin1(en[c]) : QString::fromUtf8(zh[c])) << c;
            EXPECT_EQ(box->isChecked(), shown[c]) << c;
        }
        EXPECT_FALSE(Child<QLineEdit>(monitor, "edtSampleRate")->text().isEmpty());
        QTest::qWait(300);
        test_util::SaveWidgetShot(dlg, QStringLiteral("dlg_csamt_monitor_%1.png").arg(english ? "en" : "zh"));
        if (english) {
            Child<QPushButton>(&dlg, "btnStopAcq")->click();
            ASSERT_FALSE(s.meas.HasBusyDev());
            streams("after the stop");
        }
        dlg.reject();
        EXPECT_FALSE(monitor->IsRunning());
    }
}

TEST(DlgCsamtMainLive, SurveyBlockByBlock)
{
    test_util::WorkDir work("vexa_csamt_survey");
    Survey s("csroad");
    ASSERT_TRUE(s.Enter());
    Dialogs dialogs;
    auto dlg = std::make_unique<DlgCsamtMain>(&s.meas, nullptr);
    dlg->show();

    SetLayout(*dlg);
    int site = 0;
    for (csamt_test::CsamtStation *st : {&s.a, &s.b}) {
        const CsamtPrmCh ch = st->acq->GetPrmCh();
        for (int c : {3, 4}) {
            EXPECT_EQ(ch.site_no[c], site++) << st->st.name << " " << c;
            EXPECT_STREQ(ch.cal_coil_name[c], "C1") << st->st.name << " " << c;
        }
    }
    const CsamtFreqTable &edit = s.meas.GetParamMeasEdit()->freq_table;
    EXPECT_FLOAT_EQ(edit.items[0].gap, 16.0f);
    EXPECT_FLOAT_EQ(edit.items[1].gap, 16.0f);
    EXPECT_EQ(Child<QLabel>(dlg.get(), "lbFreqTbTotalTime")->text(), QString::fromUtf8("4分49秒"));

    // One start per station with the whole block and the station's layout.
    Child<QPushButton>(dlg.get(), "btnStartAcq")->click();
    EXPECT_TRUE(dialogs.seen.empty());
    sim::CsamtParams sent = StationParams();
    for (sim::CsamtEntry &e : sent.entries)
        e.gap = 16.0f;
    std::vector<uint8_t> table;
    for (const sim::Tlv &t : sent.tlvs())
        if (t.tag == 51)
            table = t.value;
    ASSERT_EQ(table.size(), 2u * 16u);
    const struct {
        csamt_test::CsamtStation *st;
        std::vector<int> tags;
        std::vector<uint8_t> sites, e_coils, h_idx, h_coils;
    } starts[] = {
        // Station 1 has no magnetic channel: of the H side only its count (0) goes.
        {&s.a, {70, 71, 72, 73, 74, 75}, {0, 0, 1, 0}, {'C', '1', 0, 'C', '1', 0}, {}, {}},
        {&s.b, {70, 71, 72, 73, 74, 75, 76, 77, 78}, {2, 0, 3, 0}, {'C', '1', 0, 'C', '1', 0}, {0}, {'C', '1', 0}},
    };
    for (const auto &want : starts) {
        SCOPED_TRACE(want.st->st.name);
        const std::vector<sim::Request> got = want.st->requests(CMD_CODE_CSAMT_START);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(core_test::tag_value(got[0], 51), table);
        std::vector<int> tags = core_test::sorted_tags(got[0].frame);
        tags.erase(std::remove_if(tags.begin(), tags.end(), [](int t) { return t < 70 || t > 78; }), tags.end());
        EXPECT_EQ(tags, want.tags);
        EXPECT_EQ(core_test::tag_value(got[0], 72), want.sites);
        EXPECT_EQ(core_test::tag_value(got[0], 74), want.e_coils);
        EXPECT_EQ(core_test::tag_value(got[0], 76), want.h_idx);
        EXPECT_EQ(core_test::tag_value(got[0], 78), want.h_coils);
    }

    auto *tabs = Child<QTabWidget>(dlg.get(), "tabRight");
    tabs->setCurrentIndex(1);
    auto *page = dlg->findChild<WdtCsamtRes *>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Child<QLabel>(page, "lbTotalTime")->text(), QString::fromUtf8("4分49秒"));
    Child<QComboBox>(page, "cmbShowType")->setCurrentIndex(WdtCsamtRes::PAGE_TABLE);
    auto *freq = Child<QComboBox>(page, "cmbFreq");
    ASSERT_EQ(Items(freq), (QStringList{"8Hz(1-1)", "24Hz(1-2)", "1Hz(2-1)", "3Hz(2-2)"}));
    auto *view = page->findChild<CWdtCsamtShowFreq *>();
    ASSERT_NE(view, nullptr);
    QAbstractItemModel *cells = Child<QTableView>(page, "tbResult")->model();
    ASSERT_EQ(cells->rowCount(), 4) << "(1, 3), (1, 4), (2, 3), (2, 4)";
    const std::vector<double> freqs = {1, 3, 8, 24};
    const int kStar = 0, kDisc = 1;

    // Stack block 0 of both entries: a star at every frequency of every position, nothing final.
    s.Announce({2, 3});
    ASSERT_TRUE(TickUntil(*dlg, [&] { return s.AllCounted(1); }));
    // The frequency view, out of sight behind the table, is drawn when it is shown.
    auto *shown_as = Child<QComboBox>(page, "cmbShowType");
    shown_as->setCurrentIndex(WdtCsamtRes::PAGE_FREQ);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(views_test::Keys(view->GetGraphsAmp().at(size_t(r * 3 + kStar))), freqs) << r;
        EXPECT_TRUE(views_test::Keys(view->GetGraphsAmp().at(size_t(r * 3 + kDisc))).empty()) << r;
        EXPECT_EQ(cells->index(r, 3).data().toString(), QStringLiteral("0/2")) << r;
    }
    shown_as->setCurrentIndex(WdtCsamtRes::PAGE_TABLE);
    EXPECT_TRUE(dialogs.seen.empty());

    // Stack block 1: every point final, and the save dialog opens by itself once.
    const std::string crs = work.path("survey.CRS");
    dialogs.answers = {Dialogs::Choose(crs), Dialogs::Return(QMessageBox::Ok)};
    s.Announce({});
    ASSERT_TRUE(TickUntil(*dlg, [&] { return s.AllCounted(2); }));
    shown_as->setCurrentIndex(WdtCsamtRes::PAGE_FREQ);
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(views_test::Keys(view->GetGraphsAmp().at(size_t(r * 3 + kDisc))), freqs) << r;
    shown_as->setCurrentIndex(WdtCsamtRes::PAGE_TABLE);
    for (int i = 0; i < 4; ++i) {
        freq->setCurrentIndex(i);
        const Ground &g = kGround[i / 2][i % 2];
        SCOPED_TRACE(freq->currentText().toStdString());
        for (int r = 0; r < 4; ++r) {
            EXPECT_EQ(cells->index(r, 3).data().toString(), QStringLiteral("2/2")) << r;
            const QString rho = cells->index(r, 6).data().toString();
            const QString phase = cells->index(r, 8).data().toString();
            if (r % 2 == 0) {
                EXPECT_EQ(rho, QStringLiteral("1.000E+02")) << r;
                EXPECT_EQ(phase, QStringLiteral("45.00")) << r;
            } else {
                EXPECT_NEAR(rho.toDouble(), g.two_rho, g.two_rho * 1e-3) << r << " " << rho.toStdString();
                EXPECT_NEAR(phase.toDouble(), g.two_deg, 0.006) << r << " " << phase.toStdString();
            }
        }
    }
    ASSERT_EQ(dialogs.seen.size(), 2u);
    EXPECT_EQ(dialogs.seen[0].title, QString::fromUtf8("保存CRS文件"));
    EXPECT_EQ(dialogs.seen[0].proposed, QDir::currentPath() + QStringLiteral("/x.CRS")) << "only the name's last part";
    EXPECT_EQ(dialogs.seen[1].text, QString::fromUtf8("文件保存成功！"));

    // The file reads back as the measurement holds it.
    {
        CCsamtRes res;
        CsamtPrmMeas prm;
        memset(&prm, 0, sizeof prm);
        std::vector<CsamtPrmCh> chs;
        FILE *f = fopen(crs.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(FormatCrsRead(f, &res, &prm, &chs, true));
        fclose(f);
        EXPECT_EQ(memcmp(&prm, s.meas.GetParamMeasApplied(), sizeof prm), 0);
        ASSERT_EQ(chs.size(), 2u);
        const CsamtPrmCh sent_a = s.a.acq->GetPrmChSent(), sent_b = s.b.acq->GetPrmChSent();
        EXPECT_EQ(memcmp(&chs[0], &sent_a, sizeof sent_a), 0);
        EXPECT_EQ(memcmp(&chs[1], &sent_b, sizeof sent_b), 0);
        ASSERT_EQ(res.GetChNum(), 4);
        for (int k = 0; k < 4; ++k)
            for (int fi = 0; fi < 2; ++fi)
                for (int h = 0; h < 2; ++h) {
                    const ResItem got = res.GetResItem(k, fi, h);
                    const ResItem want = s.meas.GetResult()->GetResItem(k, fi, h);
                    EXPECT_EQ(memcmp(got.stat, want.stat, sizeof got.stat), 0) << k << " " << fi << " " << h;
                }
    }
    // Later ticks find nothing new: no second save.
    for (int i = 0; i < 3; ++i)
        dlg->onTimer1S();
    QTest::qWait(50);
    EXPECT_EQ(dialogs.seen.size(), 2u);

    // The close button ends the monitor's stream, not the acquisition.
    const QStringList shown = TableTexts(page);
    EXPECT_EQ(shown.size(), 4 * 4 * 10);
    LeaveWithMonitorRunning(s, *dlg, [&] { dlg->close(); });
    dlg.reset();

    // Opened again as the main window opens it: the same results, in Chinese and in English, and
    // pictures of every tab and result view. The English one is left by Escape with the monitor
    // streaming.
    for (bool english : {false, true}) {
        SCOPED_TRACE(english);
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        const QString lang = english ? QStringLiteral("en") : QStringLiteral("zh");
        s.meas.LoadParamFromGeoAcq();
        dlg = std::make_unique<DlgCsamtMain>(&s.meas, nullptr);
        dlg->setWindowState(Qt::WindowNoState);
        dlg->resize(1400, 760);
        dlg->show();
        dlg->onTimer1S();
        tabs = Child<QTabWidget>(dlg.get(), "tabRight");
        test_util::SaveWidgetShot(*dlg, QStringLiteral("dlg_csamt_survey_param_%1.png").arg(lang));
        tabs->setCurrentIndex(1);
        page = dlg->findChild<WdtCsamtRes *>();
        auto *show_type = Child<QComboBox>(page, "cmbShowType");
        const char *names[] = {"table", "freq", "space"};
        for (int p = 0; p < WdtCsamtRes::PAGE_NUM; ++p) {
            show_type->setCurrentIndex(p);
            QCoreApplication::processEvents();
            test_util::SaveWidgetShot(*dlg, QStringLiteral("dlg_csamt_survey_%1_%2.png").arg(QLatin1String(names[p])).arg(lang));
        }
        EXPECT_EQ(TableTexts(page), shown);
        tabs->setCurrentIndex(2);
        test_util::SaveWidgetShot(*dlg, QStringLiteral("dlg_csamt_survey_monitor_%1.png").arg(lang));
        if (english)
            LeaveWithMonitorRunning(s, *dlg, [&] { QTest::keyClick(dlg.get(), Qt::Key_Escape); });
        else
            dlg->reject();
        dlg.reset();
    }
    EXPECT_EQ(dialogs.seen.size(), 2u) << "reopening saves nothing";

    // Stop: one 51 per station, and the buttons follow.
    s.meas.LoadParamFromGeoAcq();
    dlg = std::make_unique<DlgCsamtMain>(&s.meas, nullptr);
    auto *start = Child<QPushButton>(dlg.get(), "btnStartAcq");
    auto *stop = Child<QPushButton>(dlg.get(), "btnStopAcq");
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
    stop->click();
    EXPECT_EQ(s.a.count(CMD_CODE_TASK_STOP), 1u);
    EXPECT_EQ(s.b.count(CMD_CODE_TASK_STOP), 1u);
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_EQ(dialogs.seen.size(), 2u);
}

// Points that can never be final do not hold the save back: a third entry whose second harmonic
// (90 Hz) lies above half its rate of 150 Hz, where the station measures no magnetic field, and an
// electric channel computed with a coil that no station carries.
// A survey left running when its dialog closed (Escape), then entered again as the main window enters
// a method: both stations enter as they are, with no switch, no poll until idle and nothing started,
// and the new dialog opens over the running survey: Start off, Stop on, the points measured before
// the close, which go on as blocks arrive; its Stop stops both stations.
TEST(DlgCsamtMainLive, ReopenedOverTheRunningSurvey)
{
    test_util::WorkDir work("vexa_csamt_reopen");
    Survey s("csreopen");
    ASSERT_TRUE(s.Enter());
    Dialogs dialogs;
    std::vector<float> measured;
    auto values = [&] {
        std::vector<float> v;
        for (int k = 0; k < 4; ++k)
            v.push_back(s.meas.GetResult()->GetResItem(k, 0, 0).stat[RES_APP].value);
        return v;
    };
    {
        auto dlg = std::make_unique<DlgCsamtMain>(&s.meas, nullptr);
        dlg->show();
        SetLayout(*dlg);
        Child<QPushButton>(dlg.get(), "btnStartAcq")->click();
        ASSERT_TRUE(dialogs.seen.empty());
        s.Announce({2, 3});
        ASSERT_TRUE(TickUntil(*dlg, [&] { return s.AllCounted(1); }));
        measured = values();
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
        ASSERT_FALSE(dlg->isVisible());
    }
    ASSERT_TRUE(s.meas.HasBusyDev());

    // The centre has read both stations' configuration, as the main window's table has.
    for (csamt_test::CsamtStation *st : {&s.a, &s.b}) {
        st->dev->m_info->m_cfg_valid.store(true);
        st->st.inst.clear_record();
    }
    const EnterModeChoice choice = SwitchDevsToMode({s.a.dev, s.b.dev}, GEO_CSAMT, false, &s.meas, g_job_get_info, true);
    EXPECT_EQ(choice.enter, (std::vector<CDevPtr>{s.a.dev, s.b.dev}));
    EXPECT_EQ(choice.running, choice.enter);
    EXPECT_TRUE(choice.failed.empty());
    s.meas.LoadParamFromGeoAcq();
    for (csamt_test::CsamtStation *st : {&s.a, &s.b})
        for (int code : {CMD_CODE_SWITCH_BOARD, CMD_CODE_CSAMT_START, CMD_CODE_TASK_STOP, CMD_CODE_GET_INFO})
            EXPECT_EQ(st->count(code), 0u) << st->st.name << " code " << code;

    auto dlg = std::make_unique<DlgCsamtMain>(&s.meas, nullptr);
    dlg->show();
    EXPECT_FALSE(Child<QPushButton>(dlg.get(), "btnStartAcq")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(dlg.get(), "btnStopAcq")->isEnabled());
    EXPECT_TRUE(s.AllCounted(1)) << "the points measured before the close";
    EXPECT_EQ(values(), measured);
    const std::string crs = work.path("reopened.CRS");
    dialogs.answers = {Dialogs::Choose(crs), Dialogs::Return(QMessageBox::Ok)};
    s.Announce({});
    EXPECT_TRUE(TickUntil(*dlg, [&] { return s.AllCounted(2); })) << "the survey goes on in the reopened dialog";
    Child<QPushButton>(dlg.get(), "btnStopAcq")->click();
    EXPECT_EQ(s.a.count(CMD_CODE_TASK_STOP), 1u);
    EXPECT_EQ(s.b.count(CMD_CODE_TASK_STOP), 1u);
    EXPECT_FALSE(s.meas.HasBusyDev());
    EXPECT_TRUE(Child<QPushButton>(dlg.get(), "btnStartAcq")->isEnabled());
    EXPECT_EQ(dialogs.seen.size(), 2u) << "the save once every point settled, and no failure box";
    dlg->reject();
}

TEST(DlgCsamtMainLive, SaveOnceEveryPointIsSettled)
{
    test_util::WorkDir work("vexa_csamt_settle");
    Survey s("cssettle", StationParams({{2400, 8.0f, 8, 0.0f}, {150, 1.0f, 256, 0.0f}, {150, 30.0f, 30, 0.0f}}));
    ASSERT_TRUE(s.Enter());
    Dialogs dialogs;
    DlgCsamtMain dlg(&s.meas, nullptr);
    dlg.show();
    SetLayout(dlg);
    QAbstractItemModel *lay = Child<QTableView>(&dlg, "tbChPos")->model();
    ASSERT_TRUE(lay->setData(lay->index(4, ModelCsamtDevLay::COL_CAL_COIL), QStringLiteral("C9")));
    Child<QPushButton>(&dlg, "btnStartAcq")->click();
    ASSERT_EQ(s.b.count(CMD_CODE_CSAMT_START), 1u);
    Child<QTabWidget>(&dlg, "tabRight")->setCurrentIndex(1);

    const int rows[] = {0, 2, 3};
    auto counted = [&](int n) {
        for (int k : rows)
            for (int f = 0; f < 3; ++f)
                for (int h = 0; h < 2; ++h)
                    if (!(f == 2 && h == 1) && s.Count(k, f, h) != n)
                        return false;
        return true;
    };
    auto announce = [&](const std::vector<int> &hidden) {
        for (auto [st, mask] : {std::make_pair(&s.a, kMaskA), std::make_pair(&s.b, kMaskB)}) {
            sim::SpectScript sp = Spectra(mask, hidden, 3);
            sp.amp_f[size_t((2 * 6 + 0) * 2 + 1)] = 0.0;
            st->acq_sim.set_spect(sp);
            st->get_info();
        }
    };
    announce({3, 4, 5});
    ASSERT_TRUE(TickUntil(dlg, [&] { return counted(1); }));
    EXPECT_TRUE(dialogs.seen.empty());

    dialogs.answers = {Dialogs::Return(QDialog::Rejected)};
    announce({});
    ASSERT_TRUE(TickUntil(dlg, [&] { return counted(2); }));
    for (int i = 0; i < 3; ++i)
        dlg.onTimer1S();
    QTest::qWait(50);
    ASSERT_EQ(dialogs.seen.size(), 1u);
    EXPECT_EQ(dialogs.seen[0].title, QString::fromUtf8("保存CRS文件"));
    EXPECT_EQ(s.Count(1, 0, 0), 0) << "the channel of coil C9";
    EXPECT_EQ(s.Count(0, 2, 1), 0) << "90 Hz";
    EXPECT_TRUE(QDir(QString::fromStdString(work.dir())).entryList(QDir::Files).filter(".CRS").isEmpty());
}

// Every number of the parameter page that the centre fills (from a station's block, an FTB, the
// frequency table), each drawn with seven significant digits and a fraction: the page shows texts
// that read back as the very values when it is filled from the stations, when the dialog is opened
// again, after an FTB export and import, after another cell of the layout and of the frequency table
// is edited (which reads every field back), in each station's start and in the CRS saved at the end.
TEST(DlgCsamtMainLive, EveryNumberTheCentreFillsKeepsItsDigitsToTheWireAndTheFile)
{
    test_util::WorkDir work("vexa_csamt_digits");
    const unsigned seed = digits_test::Seed(20261217u);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VEXA_DIGITS_SEED)");
    std::mt19937 rng(seed);
    const struct Field {
        const char *edit;
        float CsamtPrmMeas::*block;
        float sim::CsamtParams::*station;
        int int_digits;
        bool negative;
    } fields[] = {
        {"edtPowerAx", &CsamtPrmMeas::a_pos, &sim::CsamtParams::a_pos, 4, true},
        {"edtPowerBx", &CsamtPrmMeas::b_pos, &sim::CsamtParams::b_pos, 4, false},
        {"edtProjLinePosY", &CsamtPrmMeas::line_dist, &sim::CsamtParams::line_dist, 5, false},
        {"edtMNLen", &CsamtPrmMeas::mn, &sim::CsamtParams::mn, 2, false},
        {"edtFirstPolePosX", &CsamtPrmMeas::first_pole, &sim::CsamtParams::first_pole, 3, true},
    };
    sim::CsamtParams p = StationParams({{2400, digits_test::SevenDigits(rng, 1), 8, 0.0f},
                                        {150, digits_test::SevenDigits(rng, 1), 256, 0.0f}});
    for (const Field &f : fields)
        p.*f.station = digits_test::SevenDigits(rng, f.int_digits, f.negative);
    Survey s("csdigits", p);
    ASSERT_TRUE(s.Enter());
    Dialogs dialogs;
    auto dlg = std::make_unique<DlgCsamtMain>(&s.meas, nullptr);
    dlg->show();
    auto expect_values = [&](const CsamtPrmMeas &m, const std::string &where) {
        for (const Field &f : fields)
            EXPECT_EQ(m.*f.block, p.*f.station) << where << " " << f.edit;
        ASSERT_EQ(m.freq_table.freq_num, 2) << where;
        for (int r = 0; r < 2; ++r)
            EXPECT_EQ(m.freq_table.items[r].frequency, p.entries[size_t(r)].frequency) << where << " row " << r;
    };
    auto check = [&](const std::string &when) {
        SCOPED_TRACE(when);
        for (const Field &f : fields)
            EXPECT_TRUE(digits_test::ReadsBackAs(Child<QLineEdit>(dlg.get(), f.edit)->text(), p.*f.station)) << f.edit;
        QAbstractItemModel *table = Child<QTableView>(dlg.get(), "tbFreqTable")->model();
        for (int r = 0; r < 2; ++r)
            EXPECT_TRUE(digits_test::ReadsBackAs(table->index(r, ModelCsamtFreqTable::COL_FREQ).data().toString(),
                                                 p.entries[size_t(r)].frequency))
                << "frequency of row " << r;
        // The page stores itself as a start would.
        dlg->findChild<WdtCsamtParam *>()->UpdateParam(true);
        expect_values(*s.meas.GetParamMeasEdit(), "the edit copy");
    };
    check("filled from the stations");

    dlg->reject();
    dlg = std::make_unique<DlgCsamtMain>(&s.meas, nullptr);
    dlg->show();
    check("opened again");

    const std::string ftb = work.path("digits.FTB");
    dialogs.answers = {Dialogs::Choose(ftb)};
    Child<QPushButton>(dlg.get(), "btnOutputFreqTable")->click();
    dialogs.answers = {Dialogs::Choose(ftb)};
    Child<QPushButton>(dlg.get(), "btnImportFreqTabel")->click();
    // A box would be a dialog nobody answers, and fail.
    ASSERT_TRUE(dialogs.answers.empty());
    check("exported and imported");

    // Other cells: the layout (which reads every field back) and the cycles of the first entry.
    SetLayout(*dlg);
    QAbstractItemModel *table = Child<QTableView>(dlg.get(), "tbFreqTable")->model();
    ASSERT_TRUE(table->setData(table->index(0, ModelCsamtFreqTable::COL_CYCLES), QStringLiteral("8")));
    check("other cells edited");

    Child<QPushButton>(dlg.get(), "btnStartAcq")->click();
    for (csamt_test::CsamtStation *st : {&s.a, &s.b}) {
        SCOPED_TRACE(st->st.name);
        const std::vector<sim::Request> starts = st->requests(CMD_CODE_CSAMT_START);
        ASSERT_EQ(starts.size(), 1u);
        const sim::CsamtParams sent = sim::parse_csamt(starts[0].frame.params);
        for (const Field &f : fields)
            EXPECT_EQ(sent.*f.station, p.*f.station) << f.edit << " sent " << digits_test::Text(sent.*f.station);
        ASSERT_EQ(sent.entries.size(), 2u);
        for (size_t r = 0; r < 2; ++r)
            EXPECT_EQ(sent.entries[r].frequency, p.entries[r].frequency) << "row " << r;
    }
    expect_values(*s.meas.GetParamMeasApplied(), "the running block");

    // Every point measured: the CRS saved by itself holds the block whole.
    const std::string crs = work.path("digits.CRS");
    dialogs.answers = {Dialogs::Choose(crs), Dialogs::Return(QMessageBox::Ok)};
    s.Announce({});
    ASSERT_TRUE(TickUntil(*dlg, [&] { return s.AllCounted(2); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.answers.empty(); }, 5000));
    FILE *f = std::fopen(crs.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    CCsamtRes res;
    CsamtPrmMeas saved{};
    std::vector<CsamtPrmCh> chs;
    EXPECT_TRUE(FormatCrsRead(f, &res, &saved, &chs, true));
    std::fclose(f);
    expect_values(saved, "the CRS");
    Child<QPushButton>(dlg.get(), "btnStopAcq")->click();
    dlg->reject();
}

// The result view on screen is the one chosen, in both languages, over generated runs of what an
// operator and the stations do: a view chosen, another tab, the dialog closed or left by Escape and
// opened again, the station list changed, a fresh dialog. After each step the chosen view is the one
// visible and no other, and "Start", the tab bar and (on the results tab) the view box are each the
// widget at their own centre.
TEST(DlgCsamtMainLive, TheResultViewShownIsTheOneChosen)
{
    test_util::WorkDir work("vexa_csamt_swap");
    Survey s("csswap");
    ASSERT_TRUE(s.Enter());
    Dialogs dialogs;
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "en" : "zh");
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        std::unique_ptr<DlgCsamtMain> dlg;
        int expected = WdtCsamtRes::PAGE_FREQ;
        auto open = [&] {
            // Within the offscreen screen, so that the screen finds each control.
            const QRect screen = QApplication::primaryScreen()->availableGeometry();
            dlg->resize(screen.width() - 8, screen.height() - 8);
            dlg->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        };
        auto fresh = [&] {
            dlg.reset();
            dlg = std::make_unique<DlgCsamtMain>(&s.meas, nullptr);
            expected = WdtCsamtRes::PAGE_FREQ;
            open();
        };
        auto check = [&](const std::string &when) {
            SCOPED_TRACE(when);
            auto *tabs = Child<QTabWidget>(dlg.get(), "tabRight");
            auto *res = dlg->findChild<WdtCsamtRes *>();
            auto *combo = Child<QComboBox>(res, "cmbShowType");
            const std::vector<QWidget *> pages = {Child<QWidget>(res, "grbShowTable"), Child<QWidget>(res, "wdtShowFreq"),
                                                  Child<QWidget>(res, "wdtShowSpace")};
            EXPECT_EQ(combo->currentIndex(), expected);
            std::vector<QWidget *> controls = {Child<QPushButton>(dlg.get(), "btnStartAcq"), tabs->tabBar()};
            const bool on_results = tabs->currentWidget()->isAncestorOf(res);
            if (on_results)
                controls.push_back(combo);
            ui_test::ExpectOnlyPageShown(*dlg, pages, on_results ? pages[size_t(expected)] : nullptr, controls);
        };
        fresh();
        Child<QTabWidget>(dlg.get(), "tabRight")->setCurrentIndex(1);
        check("a fresh dialog on its results");
        const std::vector<ui_test::SwapStep> steps = {
            {"view",
             [&](std::mt19937 &rng) {
                 expected = ui_test::Draw(rng, 3);
                 Child<QComboBox>(dlg->findChild<WdtCsamtRes *>(), "cmbShowType")->setCurrentIndex(expected);
             }},
            {"tab", [&](std::mt19937 &rng) { Child<QTabWidget>(dlg.get(), "tabRight")->setCurrentIndex(ui_test::Draw(rng, 3)); }},
            {"close+reopen",
             [&](std::mt19937 &) {
                 dlg->close();
                 open();
             }},
            {"escape+reopen",
             [&](std::mt19937 &) {
                 QTest::keyClick(dlg.get(), Qt::Key_Escape);
                 EXPECT_FALSE(dlg->isVisible());
                 open();
             }},
            {"stations",
             [&](std::mt19937 &rng) {
                 // The main window's list changes (a station found or lost); the dialog's tick shows it.
                 const int n = ui_test::Draw(rng, 3);
                 CDevMgr::Instance()->SetDevList(n == 0 ? std::vector<CDevPtr>{s.a.dev} : n == 1 ? std::vector<CDevPtr>{s.b.dev, s.a.dev}
                                                                                            : std::vector<CDevPtr>{s.a.dev, s.b.dev});
                 dlg->onTimer1S();
             }},
            {"new-dialog",
             [&](std::mt19937 &rng) {
                 fresh();
                 Child<QTabWidget>(dlg.get(), "tabRight")->setCurrentIndex(ui_test::Draw(rng, 3));
             }},
        };
        ui_test::RunSwapSteps(ui_test::SwapSeed(english ? 20261221u : 20261222u), 40, steps, check);
        dlg->reject();
    }
}

// Ten ticks of the page's timer and of the dialog's, a new stack block announced before each: one
// spectrum request per station a tick, and never a request refused because the other timer's is
// still on its way.
TEST(DlgCsamtMainLive, BothTimersAskEachStationOnceATick)
{
    test_util::WorkDir work("vexa_csamt_ticks");
    // Five entries of 2 harmonics, two stack blocks each: ten blocks.
    std::vector<sim::CsamtEntry> entries;
    for (float f : {8.0f, 16.0f, 32.0f, 64.0f, 128.0f})
        entries.push_back({2400, f, 8, 0.0f});
    Survey s("cstick", StationParams(entries));
    ASSERT_TRUE(s.Enter());
    Dialogs dialogs;
    DlgCsamtMain dlg(&s.meas, nullptr);
    // The test is the clock.
    for (QTimer *t : dlg.findChildren<QTimer *>())
        if (t->interval() == 1000)
            t->stop();
    Child<QPushButton>(&dlg, "btnStartAcq")->click();
    ASSERT_EQ(s.a.count(CMD_CODE_CSAMT_START), 1u);
    auto *page = dlg.findChild<WdtCsamtRes *>();
    ASSERT_NE(page, nullptr);
    test_util::LogCapture &log = test_util::LogCapture::get();
    const size_t refused = log.count(kNoRepeat);
    const size_t before_a = s.a.count(CMD_CODE_ACQ_GET_SPECT), before_b = s.b.count(CMD_CODE_ACQ_GET_SPECT);

    for (int tick = 0; tick < 10; ++tick) {
        SCOPED_TRACE(tick);
        std::vector<int> hidden;
        for (int b = tick + 1; b < 10; ++b)
            hidden.push_back(b);
        s.Announce(hidden, 5, kMaskA); // no magnetic channel: nothing is computed
        page->onTimer1S();
        dlg.onTimer1S();
        // The block is stored on both stations before the next tick, as a second apart.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return s.a.acq->GetSpectArray().DoIsValidOf(3, tick % 5, 0, tick / 5) &&
                       s.b.acq->GetSpectArray().DoIsValidOf(3, tick % 5, 0, tick / 5);
            },
            10000));
        EXPECT_EQ(s.a.count(CMD_CODE_ACQ_GET_SPECT), before_a + size_t(tick) + 1);
        EXPECT_EQ(s.b.count(CMD_CODE_ACQ_GET_SPECT), before_b + size_t(tick) + 1);
    }
    s.a.get_info();
    s.b.get_info();
    EXPECT_EQ(s.a.count(CMD_CODE_ACQ_GET_SPECT), before_a + 10);
    EXPECT_EQ(s.b.count(CMD_CODE_ACQ_GET_SPECT), before_b + 10);
    EXPECT_EQ(log.count(kNoRepeat), refused);
    EXPECT_TRUE(dialogs.seen.empty());
}

// Two stations of one survey, the first's parameter reply refused for a frequency of -3.5 Hz (its
// electric channels at sites 10 and 11). The page is filled from the station whose reply was taken
// and names the refused station and value above it; a start is refused in a box naming the station
// and sends nothing; the operator types that station's layout in the table, and the warning
// goes once every value the start sends that station is typed (one typed cell leaves the others as
// the centre's default layout, which a start must not send), and the start sends both stations the
// survey, the first its layout as typed. In Chinese and in English, with pictures of the warning, the
// box and the layout typed.
TEST(DlgCsamtMain, ARefusedReplyIsShownAndBlocksTheStartUntilTheStationsLayoutIsTyped)
{
    for (const bool english : {false, true}) {
        std::unique_ptr<views_test::English> en(english ? new views_test::English : nullptr);
        const QString lang = english ? QStringLiteral("en") : QStringLiteral("zh");
        sim::CsamtParams survey = StationParams();
        survey.project = "SURVEY7";
        survey.line_no = 505;
        survey.first_pole = 500.0f;
        survey.mn = 40.0f;
        sim::CsamtParams bad = survey;
        bad.entries[1].frequency = -3.5f;
        bad.e = {{3, 10, ""}, {4, 11, ""}};
        csamt_test::CsamtStation a(english ? "csrefen" : "csrefzh", bad), b(english ? "csrefen" : "csrefzh", survey);
        ASSERT_TRUE(a.found());
        ASSERT_TRUE(b.found());
        CDevMgr::Instance()->SetDevList({a.dev, b.dev});
        CGeoMeasCsamt meas;
        LoadDevsToMeas(&meas, {a.dev, b.dev}, GEO_CSAMT);
        meas.LoadParamFromGeoAcq();
        const QString name = QString::fromStdString(a.dev->m_name);

        QStringList told;
        UiSetModalHook([&](QDialog *d) {
            auto *box = qobject_cast<QMessageBox *>(d);
            if (!box)
                return int(QDialog::Rejected);
            told << box->text();
            if (box->standardButtons() & QMessageBox::Yes)
                return int(QMessageBox::Yes);
            box->show();
            test_util::SaveWidgetShot(*box, QStringLiteral("csamt_reply_refused_box_%1.png").arg(lang));
            box->hide();
            return int(QMessageBox::Ok);
        });
        UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
        {
            DlgCsamtMain dlg(&meas, nullptr);
            dlg.setWindowState(Qt::WindowNoState);
            dlg.resize(1400, 760);
            dlg.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
            EXPECT_EQ(Child<QLineEdit>(&dlg, "edtProjName")->text(), QStringLiteral("SURVEY7"));
            EXPECT_EQ(Child<QLineEdit>(&dlg, "edtProjLineName")->text(), QStringLiteral("505"));
            EXPECT_EQ(Child<QLineEdit>(&dlg, "edtFirstPolePosX")->text(), QStringLiteral("500"));
            EXPECT_EQ(Child<QLineEdit>(&dlg, "edtMNLen")->text(), QStringLiteral("40"));
            auto *warning = Child<QLabel>(&dlg, "lbReplyRefused");
            EXPECT_TRUE(warning->isVisible());
            EXPECT_EQ(warning->text().toStdString(),
                      (english ? QStringLiteral("The parameters station %1 replied were refused: The value \"-3.5\" of "
                                                "items[1].frequency is out of range!\nThis page holds none of that "
                                                "station's parameters: before starting, type each of its channels (kind, "
                                                "site and coils) in the layout table, or read its parameters again.")
                               : QString::fromUtf8("仪器%1回复的参数未被接受：items[1].frequency的值“-3.5”超出范围！\n"
                                                   "本页没有该仪器的参数，启动前请在通道布置表中输入其每个通道（类型、电道编号和磁棒），或重新读取其参数。"))
                          .arg(name)
                          .toStdString());
            test_util::SaveWidgetShot(dlg, QStringLiteral("csamt_reply_refused_page_%1.png").arg(lang));

            Child<QPushButton>(&dlg, "btnStartAcq")->click();
            ASSERT_EQ(told.size(), 1) << told.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(told[0].toStdString(),
                      (english ? QStringLiteral("The parameters station %1 replied were refused and this page holds none "
                                                "of its parameters: nothing was started.\nType each of its channels (kind, "
                                                "site and coils) in the layout table, or read its parameters again, "
                                                "before starting.")
                               : QString::fromUtf8("仪器%1回复的参数未被接受，本页没有其参数，未启动。\n"
                                                   "请在通道布置表中输入其每个通道（类型、电道编号和磁棒），或重新读取其参数后再启动。"))
                          .arg(name)
                          .toStdString());
            for (csamt_test::CsamtStation *st : {&a, &b}) {
                EXPECT_EQ(st->count(CMD_CODE_CSAMT_START), 0u) << st->st.name;
                EXPECT_EQ(st->count(CMD_CODE_CSAMT_SET_PARAM), 0u) << st->st.name;
            }

            // The operator types the first station's electric channels and their sites (shown one
            // up): its other channels would still go out as the centre's default layout.
            auto *lay = Child<QTableView>(&dlg, "tbChPos")->model();
            const QString e_kind = ModelCsamtDevLay::tr("电道"), none = ModelCsamtDevLay::tr("无效");
            for (int row : {3, 4})
                EXPECT_TRUE(lay->setData(lay->index(row, ModelCsamtDevLay::COL_TYPE), e_kind));
            EXPECT_TRUE(lay->setData(lay->index(3, ModelCsamtDevLay::COL_SITE), QStringLiteral("11")));
            EXPECT_TRUE(lay->setData(lay->index(4, ModelCsamtDevLay::COL_SITE), QStringLiteral("12")));
            EXPECT_TRUE(warning->isVisible()) << "CH1-3, CH6 and the compute coils are the centre's";
            told.clear();
            Child<QPushButton>(&dlg, "btnStartAcq")->click();
            EXPECT_EQ(told.size(), 1) << "refused in a box";
            for (csamt_test::CsamtStation *st : {&a, &b})
                EXPECT_EQ(st->count(CMD_CODE_CSAMT_START), 0u) << st->st.name;
            // Every value the start sends the station typed: the kind of each channel, and the compute
            // coil of each electric one.
            for (int row : {0, 1, 2, 5})
                EXPECT_TRUE(lay->setData(lay->index(row, ModelCsamtDevLay::COL_TYPE), none));
            EXPECT_TRUE(lay->setData(lay->index(3, ModelCsamtDevLay::COL_CAL_COIL), QString()));
            EXPECT_TRUE(warning->isVisible()) << "CH5's compute coil is still the centre's";
            EXPECT_TRUE(lay->setData(lay->index(4, ModelCsamtDevLay::COL_CAL_COIL), QString()));
            EXPECT_FALSE(warning->isVisible());
            test_util::SaveWidgetShot(dlg, QStringLiteral("csamt_reply_refused_typed_%1.png").arg(lang));
            told.clear();
            Child<QPushButton>(&dlg, "btnStartAcq")->click();
            for (csamt_test::CsamtStation *st : {&a, &b}) {
                const std::vector<sim::Request> starts = st->requests(CMD_CODE_CSAMT_START);
                ASSERT_EQ(starts.size(), 1u) << st->st.name << " " << told.join(QLatin1Char('|')).toStdString();
                const sim::CsamtParams p = sim::parse_csamt(starts[0].frame.params);
                EXPECT_EQ(p.project, "SURVEY7");
                EXPECT_EQ(p.line_no, 505);
                EXPECT_EQ(p.first_pole, 500.0f);
                EXPECT_EQ(p.mn, 40.0f);
                ASSERT_EQ(p.e.size(), 2u);
                EXPECT_EQ(p.e[0].site, st == &a ? 10 : 0) << st->st.name;
                EXPECT_EQ(p.e[1].site, st == &a ? 11 : 1) << st->st.name;
                if (st == &a) {
                    EXPECT_EQ(int(p.e[0].idx), 3);
                    EXPECT_EQ(int(p.e[1].idx), 4);
                    EXPECT_TRUE(p.h.empty()) << "no magnetic channel typed";
                }
            }
            Child<QPushButton>(&dlg, "btnStopAcq")->click();
            dlg.reject();
        }
        UiSetModalHook(nullptr);
        UiSetWaitHook(nullptr);
        meas.ClearGeoAcqs();
        CDevMgr::Instance()->SetDevList({});
    }
}

} // namespace
