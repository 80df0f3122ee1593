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

#include <climits>
#include <cstdlib>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "core/cmd_catalog.h"
#include "core/cmd_tx_get_info.h"
#include "core/global_jobs.h"
#include "core/csamt_station.h"
#include "core/meas/geo_meas_csamt.h"
#include "foundation/err.h"
#include "methods/csamt/model_csamt_freq_table.h"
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

// A survey running with MN 20 and a table of 2400 Hz and 150 Hz: the operator types MN 35 on the page
// and presses "export frequency table". The file is what the stations acquire with, as an export
// during a run of the other methods writes: not a spacing that takes effect at no start yet, which
// the next import would bring back as the run's.
TEST(CsamtWaysIn, AnExportDuringARunWritesTheRunningParameters)
{
    test_util::TempDir tmp("vexa_csamt_run_export");
    csamt_test::CsamtStation a("127.0.0.73");
    ASSERT_TRUE(a.found());
    LayOut(a, 0);
    CGeoMeasCsamt meas;
    meas.AddGeoAcq(a.acq);
    meas.LoadParamFromGeoAcq();
    SetTable(meas.GetParamMeasEdit(), {{2400, 8.0f, 8, 16.0f}, {150, 1.0f, 256, 16.0f}});
    meas.GetParamMeasEdit()->mn = 20.0f;
    DlgCsamtMain dlg(&meas, nullptr);
    dlg.show();
    UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
    Child<QPushButton>(&dlg, "btnStartAcq")->click();
    ASSERT_EQ(a.count(CMD_CODE_CSAMT_START), 1u);
    ASSERT_TRUE(meas.HasBusyDev());
    const CsamtPrmMeas running = *meas.GetParamMeasApplied();
    ASSERT_FLOAT_EQ(running.mn, 20.0f);

    auto *mn = Child<QLineEdit>(&dlg, "edtMNLen");
    const bool editable = mn->isEnabled() && !mn->isReadOnly();
    if (editable) {
        mn->selectAll();
        QTest::keyClicks(mn, QStringLiteral("35"));
    }
    field_sweep::detail::Answers answers;
    answers.save_dir = QString::fromStdString(tmp.dir());
    answers.Install();
    Child<QPushButton>(&dlg, "btnOutputFreqTable")->click();
    UiSetWaitHook(nullptr);
    ASSERT_EQ(answers.saved, 1) << "no file was asked for; boxes: " << answers.boxes.join("; ").toStdString();
    CsamtPrmMeas written;
    CsamtPubInitPrmMeas(&written);
    const QString path = QDir(answers.save_dir).filePath(QStringLiteral("saved1.FTB"));
    ASSERT_TRUE(CsamtFtbImport(QFile::encodeName(path).constData(), &written)) << path.toStdString();
    EXPECT_FLOAT_EQ(written.mn, running.mn) << "the file holds MN as typed during the run ("
                                            << (editable ? "editable" : "not editable") << ")";
    EXPECT_TRUE(answers.warnings.isEmpty()) << answers.warnings.join("; ").toStdString();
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


// What a station answered to the get-parameter code must not go back to it unchecked: a start
// made on the page as the station filled it either sends only what the program's own frequency
// table file and the layout's cells take (a rate the stations offer and above 0, an electric
// channel's site from 0), or is refused in a box and sends nothing. The rate is a cell whose
// editor offers only the stations' rates, and the site is shown one up.
TEST(CsamtWaysIn, AStationsAnswerGoesBackToNoStationUnchecked)
{
    const struct {
        const char *what;
        std::function<void(sim::CsamtParams *)> bad;
    } cases[] = {
        {"a rate of 0", [](sim::CsamtParams *p) { p->entries[0].samplerate = 0; }},
        {"a rate of -2400", [](sim::CsamtParams *p) { p->entries[1].samplerate = -2400; }},
        {"an electric site 65535", [](sim::CsamtParams *p) { p->e[1].site = 0xFFFF; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sim::CsamtParams own;
        c.bad(&own);
        csamt_test::CsamtStation a("127.0.0.74", own);
        ASSERT_TRUE(a.found());
        CGeoMeasCsamt meas;
        meas.AddGeoAcq(a.acq);
        // The answer is refused as it arrives: the block keeps what it held.
        EXPECT_EQ(meas.GetParamAll(true), ERR_PARAM_ERROR);
        meas.LoadParamFromGeoAcq();
        DlgCsamtMain dlg(&meas, nullptr);
        UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
        std::vector<QString> boxes;
        UiSetModalHook([&](QDialog *d) {
            auto *box = qobject_cast<QMessageBox *>(d);
            boxes.push_back(box ? box->text() : d->windowTitle());
            // A start time gone by: start at once.
            return box && (box->standardButtons() & QMessageBox::Yes) ? int(QMessageBox::Yes) : int(QMessageBox::Ok);
        });
        Child<QPushButton>(&dlg, "btnStartAcq")->click();
        std::vector<sim::Request> sent = a.requests(CMD_CODE_CSAMT_START);
        for (const sim::Request &q : a.requests(CMD_CODE_CSAMT_SET_PARAM))
            sent.push_back(q);
        for (const sim::Request &q : sent) {
            const sim::CsamtParams p = sim::parse_csamt(q.frame.params);
            for (size_t i = 0; i < p.entries.size(); ++i) {
                const int32_t r = p.entries[i].samplerate;
                EXPECT_TRUE(r == 150 || r == 2400 || r == 24000) << "entry " << i << " sent with the rate " << r;
            }
            for (const sim::CsamtECh &e : p.e)
                EXPECT_LE(e.site, uint16_t(SHRT_MAX)) << "channel " << int(e.idx) << " sent with the site " << e.site;
        }
        if (sent.empty())
            EXPECT_FALSE(boxes.empty()) << "a refused start says why";
        if (!sent.empty())
            Child<QPushButton>(&dlg, "btnStopAcq")->click();
        UiSetModalHook(nullptr);
        UiSetWaitHook(nullptr);
        meas.ClearGeoAcqs();
    }
}

// Values that each pass their field's check but whose electrode positions do not fit a float: an
// electric channel's M lies at the first electrode plus its site times the spacing, N one spacing
// further, and the results and their file carry both. A start either sends a layout whose every
// electric channel's M and N are finite, or is refused in a box and sends nothing.
TEST(CsamtWaysIn, FieldsThatFitGiveElectrodesThatFit)
{
    const struct {
        const char *mn;
        const char *first;
    } rows[] = {{"1e37", "3.4e38"}, {"3e38", "0"}, {"2e38", "-3e38"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string("spacing ") + row.mn + ", first electrode " + row.first);
        csamt_test::CsamtStation a("127.0.0.75");
        ASSERT_TRUE(a.found());
        LayOut(a, 0);
        CGeoMeasCsamt meas;
        meas.AddGeoAcq(a.acq);
        meas.LoadParamFromGeoAcq();
        SetTable(meas.GetParamMeasEdit(), {{2400, 8.0f, 8, 16.0f}, {150, 1.0f, 256, 16.0f}});
        DlgCsamtMain dlg(&meas, nullptr);
        auto type = [&](const char *name, const char *text) {
            QLineEdit *e = Child<QLineEdit>(&dlg, name);
            e->selectAll();
            QTest::keyClick(e, Qt::Key_Delete);
            QTest::keyClicks(e, QString::fromLatin1(text));
        };
        type("edtMNLen", row.mn);
        type("edtFirstPolePosX", row.first);
        UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
        std::vector<QString> boxes;
        UiSetModalHook([&](QDialog *d) {
            auto *box = qobject_cast<QMessageBox *>(d);
            boxes.push_back(box ? box->text() : d->windowTitle());
            return box && (box->standardButtons() & QMessageBox::Yes) ? int(QMessageBox::Yes) : int(QMessageBox::Ok);
        });
        Child<QPushButton>(&dlg, "btnStartAcq")->click();
        const std::vector<sim::Request> sent = a.requests(CMD_CODE_CSAMT_START);
        for (const sim::Request &q : sent) {
            const sim::CsamtParams p = sim::parse_csamt(q.frame.params);
            for (const sim::CsamtECh &e : p.e) {
                const float m = p.first_pole + p.mn * float(e.site);
                const float n = m + p.mn;
                EXPECT_TRUE(std::isfinite(m) && std::isfinite(n))
                    << "channel " << int(e.idx) << " (site " << e.site << ") sent with M at " << m << " and N at "
                    << n << " (first electrode " << p.first_pole << ", spacing " << p.mn << ")";
            }
        }
        // What the results are computed with: the measurement's own positions of its channels.
        if (!sent.empty()) {
            for (int c = 0; c < 4; ++c) {
                ResChInfo info;
                meas.GetChInfo(0, c, &info);
                EXPECT_TRUE(std::isfinite(info.m_pos)) << "channel " << c << " has its M at " << info.m_pos;
            }
        }
        if (sent.empty())
            EXPECT_FALSE(boxes.empty()) << "a refused start says why";
        if (!sent.empty())
            Child<QPushButton>(&dlg, "btnStopAcq")->click();
        UiSetModalHook(nullptr);
        UiSetWaitHook(nullptr);
        meas.ClearGeoAcqs();
    }
}

// A frequency cell that takes a number above 0 whose entry then records more samples than the
// table's own count can hold: the "samples" cell shows 0 and the total time stops at its largest
// value. A start either sends entries whose sample counts the table shows, or is refused in a box
// naming the row and sends nothing.
TEST(CsamtWaysIn, AFrequencyThatFitsGivesAnEntryThatFits)
{
    for (const char *freq : {"1e-6", "1e-30"}) {
        SCOPED_TRACE(std::string("frequency ") + freq);
        csamt_test::CsamtStation a("127.0.0.76");
        ASSERT_TRUE(a.found());
        LayOut(a, 0);
        CGeoMeasCsamt meas;
        meas.AddGeoAcq(a.acq);
        meas.LoadParamFromGeoAcq();
        SetTable(meas.GetParamMeasEdit(), {{2400, 8.0f, 8, 16.0f}, {150, 1.0f, 256, 16.0f}});
        DlgCsamtMain dlg(&meas, nullptr);
        QAbstractItemModel *table = Child<QTableView>(&dlg, "tbFreqTable")->model();
        ASSERT_TRUE(table->setData(table->index(0, ModelCsamtFreqTable::COL_FREQ), QString::fromLatin1(freq), Qt::EditRole));
        const QString shown = table->index(0, ModelCsamtFreqTable::COL_SAMPLES).data().toString();
        UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
        std::vector<QString> boxes;
        UiSetModalHook([&](QDialog *d) {
            auto *box = qobject_cast<QMessageBox *>(d);
            boxes.push_back(box ? box->text() : d->windowTitle());
            return box && (box->standardButtons() & QMessageBox::Yes) ? int(QMessageBox::Yes) : int(QMessageBox::Ok);
        });
        Child<QPushButton>(&dlg, "btnStartAcq")->click();
        const std::vector<sim::Request> sent = a.requests(CMD_CODE_CSAMT_START);
        for (const sim::Request &q : sent) {
            const sim::CsamtParams p = sim::parse_csamt(q.frame.params);
            for (size_t i = 0; i < p.entries.size(); ++i) {
                const sim::CsamtEntry &e = p.entries[i];
                const double samples = double(e.samplerate) * double(e.cycle_num) / double(e.frequency);
                EXPECT_LT(samples, double(INT32_MAX))
                    << "entry " << i << " sent at " << e.frequency << " Hz: " << samples
                    << " samples, the table shows \"" << shown.toStdString() << "\"";
            }
        }
        if (sent.empty())
            EXPECT_FALSE(boxes.empty()) << "a refused start says why";
        if (!sent.empty())
            Child<QPushButton>(&dlg, "btnStopAcq")->click();
        UiSetModalHook(nullptr);
        UiSetWaitHook(nullptr);
        meas.ClearGeoAcqs();
    }
}

// The stations' GPS time past what the instruments' signed seconds hold (a station's answer, 2046
// here): the start time typed lies before it, and "start at once" must not send a start time
// before the GPS time (the typed one kept, or one cut to 2038). Either the start is refused in a
// box and sends nothing, or every start sent lies after the GPS time.
TEST(CsamtWaysIn, AStartTimeFromAGpsTimeThatDoesNotFit)
{
    const uint32_t gps = 0x90000000u;
    csamt_test::CsamtStation a("127.0.0.77");
    ASSERT_TRUE(a.found());
    LayOut(a, 0);
    sim::InfoReply info;
    sim::GpsBlock block;
    block.flags = 1 | (8 << 3);
    block.time = gps;
    info.blocks[sim::kInfoTagGps] = block.bytes();
    a.acq_sim.set_info(info);
    {
        auto cmd = std::make_shared<CCmdTxGetInfo>(a.dev);
        cmd->SetParamS8(GET_INFO_TAG_STATUS, 1);
        cmd->SetParamS8(GET_INFO_TAG_GPS, 1);
        g_job_get_info->AddCmd(cmd, true);
        ASSERT_EQ(cmd->Wait(int(test_util::kWait.count())), CMD_WAIT_OK);
    }
    CGeoMeasCsamt meas;
    meas.AddGeoAcq(a.acq);
    ASSERT_EQ(meas.GetMaxGpsTime(), gps);
    meas.LoadParamFromGeoAcq();
    SetTable(meas.GetParamMeasEdit(), {{2400, 8.0f, 8, 16.0f}, {150, 1.0f, 256, 16.0f}});
    DlgCsamtMain dlg(&meas, nullptr);
    UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
    std::vector<QString> boxes;
    UiSetModalHook([&](QDialog *d) {
        auto *box = qobject_cast<QMessageBox *>(d);
        boxes.push_back(box ? box->text() : d->windowTitle());
        return box && (box->standardButtons() & QMessageBox::Yes) ? int(QMessageBox::Yes) : int(QMessageBox::Ok);
    });
    Child<QPushButton>(&dlg, "btnStartAcq")->click();
    const std::vector<sim::Request> sent = a.requests(CMD_CODE_CSAMT_START);
    for (const sim::Request &q : sent) {
        const sim::CsamtParams p = sim::parse_csamt(q.frame.params);
        EXPECT_GT(int64_t(p.start_time), int64_t(gps)) << "the station's GPS time " << gps << ", the start sent "
                                                       << p.start_time;
    }
    if (sent.empty())
        EXPECT_FALSE(boxes.empty()) << "a refused start says why";
    if (!sent.empty())
        Child<QPushButton>(&dlg, "btnStopAcq")->click();
    UiSetModalHook(nullptr);
    UiSetWaitHook(nullptr);
    meas.ClearGeoAcqs();
}

// The operator's centre runs in a zone with summer time (Europe/Berlin). A station holds a start in
// the hour the change back to winter time repeats: 2027/10/31 02:30, either the first (summer time,
// 1824942600) or the second (1824946200). The page shows "2027/10/31 02:30:00" for both; the
// operator touches nothing and presses Start. The station must get its own second back. Reading the
// shown text back can give only one of the two, so one of these stations gets a start an hour off,
// whichever the C library picks.
TEST(CsamtWaysIn, AStationsStartInTheRepeatedHourOfASummerTimeZoneGoesBackUnmoved)
{
    struct Zone {
        Zone()
        {
            setenv("TZ", "Europe/Berlin", 1);
            tzset();
        }
        ~Zone()
        {
            setenv("TZ", "Asia/Shanghai", 1);
            tzset();
        }
    } zone;
    const struct {
        const char *base;
        int32_t start;
    } rows[] = {{"127.0.0.78", 1824942600}, {"127.0.0.79", 1824946200}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.start);
        sim::CsamtParams own;
        own.start_time = r.start;
        csamt_test::CsamtStation a(r.base, own);
        ASSERT_TRUE(a.found());
        CGeoMeasCsamt meas;
        meas.AddGeoAcq(a.acq);
        ASSERT_EQ(meas.GetParamAll(true), 0);
        meas.LoadParamFromGeoAcq();
        ASSERT_EQ(meas.GetParamMeasEdit()->start_time, own.start_time);
        DlgCsamtMain dlg(&meas, nullptr);
        EXPECT_EQ(Child<QLineEdit>(&dlg, "edtAcqStartTime")->text(), QStringLiteral("2027/10/31 02:30:00"));
        UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
        std::vector<QString> boxes;
        UiSetModalHook([&](QDialog *d) {
            auto *box = qobject_cast<QMessageBox *>(d);
            boxes.push_back(box ? box->text() : d->windowTitle());
            return int(QMessageBox::Cancel);
        });
        Child<QPushButton>(&dlg, "btnStartAcq")->click();
        const std::vector<sim::Request> sent = a.requests(CMD_CODE_CSAMT_START);
        EXPECT_EQ(sent.size(), 1u) << (boxes.empty() ? QString() : boxes.front()).toStdString();
        for (const sim::Request &q : sent) {
            EXPECT_EQ(sim::parse_csamt(q.frame.params).start_time, own.start_time)
                << "the station's start, untouched, sent back moved";
        }
        EXPECT_EQ(meas.GetParamMeasEdit()->start_time, own.start_time);
        if (!sent.empty())
            Child<QPushButton>(&dlg, "btnStopAcq")->click();
        UiSetModalHook(nullptr);
        UiSetWaitHook(nullptr);
        meas.ClearGeoAcqs();
    }
}

}  // namespace
