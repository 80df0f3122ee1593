// Every way a value enters the KEL dialogs besides the typed fields their own sweeps try: while a
// simulated station records a time series, every field of the dialog typed and every press it
// offers made (the TBL import answered with a good table), which must leave the blocks the station
// was sent as they were and send nothing that changes it; and the TBL import of the MT and AMT
// parameter pages fed a table the page exports and then that table with each of its number records
// in turn made NaN, infinite or outside its field, which must be refused in a box naming the file and
// the key, or reach nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/acq/geo_acq_kel.h"
#include "core/cmd_catalog.h"
#include "core/station/board.h"
#include "core/text_forms.h"
#include "methods/kel/dlg_kel_main.h"
#include "methods/kel/dlg_kel_set_param.h"
#include "methods/kel/kel_station.h"
#include "methods/param_files.h"
#include "processing/kel_param.h"
#include "processing/tbl_file.h"
#include "test_util.h"
#include "ui/field_sweep.h"
#include "ui/ui_wait_window.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using kel_test::child;

template <class T>
QByteArray Bytes(const T &v)
{
    return QByteArray(reinterpret_cast<const char *>(&v), int(sizeof v));
}

KelParam ParamOfAcq(const CGeoAcqKel &acq)
{
    KelParam p = {};
    p.survey = acq.GetSurveyBlock();
    p.gain = acq.GetGainBlock();
    p.time = acq.GetTimeBlock();
    p.filter = acq.GetFilterBlock();
    p.AUTH = acq.GetAuth() ? 1 : 0;
    p.AUMT = acq.GetAumt() ? 1 : 0;
    p.TIME = acq.GetAumtTime();
    return p;
}

// The blocks the station was sent (or will be), as bytes.
QByteArray KelState(const CGeoAcqKel &acq)
{
    return Bytes(acq.GetSurveyBlock()) + Bytes(acq.GetGainBlock()) + Bytes(acq.GetTimeBlock()) +
           Bytes(acq.GetFilterBlock()) + Bytes(acq.GetAuth()) + Bytes(acq.GetAumt()) + Bytes(acq.GetAumtTime());
}

QByteArray TblOf(const KelParam &p, test_util::TempDir &tmp)
{
    const std::string path = tmp.path("sample.TBL");
    EXPECT_TRUE(KelParamWriteTbl(path.c_str(), p));
    return QByteArray::fromStdString(test_util::TempDir::read(path));
}

// Sets, starts, stops, switches and configurations.
size_t Changing(const kel_test::KelStation &a)
{
    size_t n = 0;
    for (const sim::Request &q : a.st.inst.snapshot().requests) {
        switch (q.frame.code) {
        case CMD_CODE_SWITCH_BOARD:
        case CMD_CODE_TASK_STOP:
        case CMD_CODE_CONFIG_DEV:
        case CMD_CODE_ACQ_START_TEST:
        case CMD_CODE_ACQ_START_SELF_CHECK:
        case CMD_CODE_KEL_SET_PARAM:
        case CMD_CODE_KEL_START_TS:
        case CMD_CODE_KEL_START_CAL_BOX:
        case CMD_CODE_KEL_START_CAL_COIL:
            ++n;
            break;
        default:
            break;
        }
    }
    return n;
}

// A time series recording on an MT station: whatever is typed or pressed in the dialog, the blocks
// it was started with stay, and nothing that changes the station is sent.
TEST(KelWaysIn, ARecordingStationKeepsItsParametersWhateverIsTypedOrPressed)
{
    test_util::WorkDir work("vexa_kel_run_sweep");
    test_util::TempDir tmp("vexa_kel_run_files");
    kel_test::KelStation a("kelrun", kel_test::kAmtAndMt);
    ASSERT_TRUE(a.found());
    DlgKelMain dlg(false);
    dlg.SetDevList({a.dev});
    DlgKelSetParam *page = dlg.findChild<DlgKelSetParam *>();
    ASSERT_NE(page, nullptr);
    child<QComboBox>(dlg, "cmbTaskType")->setCurrentIndex(0);
    child<QLineEdit>(*page, "edtFileName")->setText(QStringLiteral("RUN7"));
    {
        kel_test::Boxes boxes;
        kel_test::press_start(dlg);
        ASSERT_TRUE(boxes.texts.empty()) << boxes.texts.front().toStdString();
    }
    ASSERT_EQ(a.count(CMD_CODE_KEL_START_TS), 1u);
    ASSERT_FALSE(a.dev->IsTaskIdle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->IsWatchingAutoGain(); }, 5000));
    const std::shared_ptr<CGeoAcqKel> acq = a.mt;

    field_sweep::RunPage run;
    run.root = &dlg;
    run.leave = {child<QPushButton>(dlg, "btnStartAcq")};
    run.state = [&] { return KelState(*acq); };
    run.sent = [&] { return Changing(a); };
    run.running = [&] { return !a.dev->IsTaskIdle(); };
    run.dir = QString::fromStdString(tmp.dir());
    // A good table of the other values than those the station was sent.
    KelParam other = ParamOfAcq(*acq);
    other.survey.EXLN += 10.0f;
    other.filter.EAZM = 33.0f;
    run.files[QStringLiteral("TBL")] = {{TblOf(other, tmp)}, nullptr};
    UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
    const std::vector<field_sweep::RunOutcome> outcomes = field_sweep::RunSweep(run);
    UiSetWaitHook(nullptr);
    std::set<QString> fields, presses;
    for (const field_sweep::RunOutcome &o : outcomes) {
        (o.field.isEmpty() ? presses : fields).insert(o.field.isEmpty() ? o.press : o.field);
        EXPECT_TRUE(o.ok) << o.Describe();
    }
    QStringList f(fields.begin(), fields.end()), p(presses.begin(), presses.end());
    std::printf("run | KEL MT, recording | fields: %s\nrun | KEL MT, recording | presses: %s\n",
                qPrintable(f.join(QStringLiteral(", "))), qPrintable(p.join(QStringLiteral(", "))));
    EXPECT_EQ(presses.count(QStringLiteral("btnOutputTbl")), 1u) << "the export during the run was tried";
    EXPECT_EQ(fields.count(QStringLiteral("edtExLen")), 1u);

    kel_test::Boxes boxes;
    kel_test::press_start(dlg);
    EXPECT_TRUE(a.dev->IsTaskIdle());
}

// The operator presses "Import TBL" on an idle station and takes a while choosing the file; meanwhile
// the station begins recording on its own (its power-on acquisition after a restart, or a scheduled
// start), and the centre's status poll reports it running before the file is chosen. The import
// checks the station's state only before its file dialog, and then replaced the blocks of the
// recording station with the table's (EXLN 10 m longer, EAZM 33): the export during the run then
// writes the table's values, not what the station records with. A table must not replace the blocks
// of a station that records when the table is taken.
TEST(KelWaysIn, AStationThatBeginsRecordingWhileTheTableIsChosenKeepsItsBlocks)
{
    test_util::TempDir tmp("vexa_kel_import_race");
    kel_test::KelStation a("kelrace", kel_test::kAmtAndMt, GEO_MT);
    ASSERT_TRUE(a.found());
    ASSERT_TRUE(a.dev->IsTaskIdle());
    DlgKelSetParam dlg(false);
    dlg.SetDev(a.dev);
    const QByteArray held = KelState(*a.mt);
    KelParam other = ParamOfAcq(*a.mt);
    other.survey.EXLN += 10.0f;
    other.filter.EAZM = 33.0f;
    const std::string path = tmp.write("other.TBL", TblOf(other, tmp).toStdString());
    std::vector<QString> boxes;
    UiSetModalHook([&](QDialog *d) {
        if (auto *fd = qobject_cast<QFileDialog *>(d)) {
            // While the file is chosen the station begins a time series, and the poll sees it.
            sim::StatusBlock st = a.acq_sim.status();
            st.task_type = GEO_ACQ_TASK_ACQ;
            st.job_state = DEV_JOB_RUNNING;
            a.acq_sim.set_status(st);
            a.get_info();
            EXPECT_FALSE(a.dev->IsTaskIdle());
            fd->selectFile(QString::fromStdString(path));
            return int(QDialog::Accepted);
        }
        auto *box = qobject_cast<QMessageBox *>(d);
        boxes.push_back(box ? box->text() : d->windowTitle());
        return int(QMessageBox::Ok);
    });
    child<QPushButton>(dlg, "btnImportTbl")->click();
    UiSetModalHook(nullptr);
    EXPECT_EQ(a.mt->GetSurveyBlock().EXLN, other.survey.EXLN - 10.0f);
    EXPECT_NE(a.mt->GetFilterBlock().EAZM, 33.0f);
    EXPECT_TRUE(KelState(*a.mt) == held) << "the recording station's blocks were replaced";
    dlg.reject();
}

// The TBL import of both parameter pages over an idle station: each number made bad, and each record
// the import cannot take (cut, twice, left out, of another type, a name too long); and a recorder's
// own table, taken with the defaults of the records it lacks.
TEST(KelWaysIn, TheTblImportRefusesAValueThatDoesNotFitByTheFileAndItsKey)
{
    for (const bool amt : {false, true}) {
        SCOPED_TRACE(amt ? "AMT" : "MT");
        test_util::TempDir tmp("vexa_kel_import_sweep");
        kel_test::KelStation a(amt ? "kelimpa" : "kelimpm", kel_test::kAmtAndMt, amt ? GEO_AMT : GEO_MT);
        ASSERT_TRUE(a.found());
        DlgKelSetParam dlg(amt);
        dlg.SetDev(a.dev);
        const std::shared_ptr<CGeoAcqKel> acq = amt ? a.amt : a.mt;
        const KelParam held = ParamOfAcq(*acq);

        field_sweep::ImportPage page;
        page.root = &dlg;
        page.leave = {child<QPushButton>(dlg, "btnSetParam")};
        page.before = [&] {
            acq->SetAuth(held.AUTH != 0);
            acq->SetAumt(held.AUMT != 0, held.TIME);
            acq->SetTimeBlock(held.time);
            acq->SetGainBlock(held.gain);
            acq->SetSurveyBlock(held.survey);
            acq->SetFilterBlock(held.filter);
            dlg.ExchangeParam(false);
        };
        page.state = [&] { return KelState(*acq); };
        page.sent = [&] { return kel_test::SweepRequests(a); };
        page.dir = QString::fromStdString(tmp.dir());
        // The page's own table of other values than those it holds.
        KelParam other = held;
        other.survey.EXLN += 10.0f;
        other.filter.EAZM = 33.0f;
        page.files[QStringLiteral("TBL")] = {{TblOf(other, tmp)}, [](const QByteArray &good) {
                                                 std::vector<field_sweep::BadFile> bad = param_files::TblBad(good);
                                                 const std::vector<field_sweep::BadFile> records =
                                                     param_files::TblRecordsBad(good);
                                                 bad.insert(bad.end(), records.begin(), records.end());
                                                 return bad;
                                             }};
        // A recorder's own table: the 140 records before the centre's, whose flags, stage gains,
        // attenuations and duration the readers default. Taken as the centre's table of those
        // defaults.
        KelParam defaults = other;
        defaults.AUTH = 0;
        defaults.AUMT = 0;
        defaults.TIME = kTblAumtOffMinutes;
        for (int i = 0; i < KEL_CH_NUM; ++i) {
            defaults.gain.gain1[i] = 1;
            defaults.gain.gain2[i] = 1;
            defaults.gain.att[i] = 1;
        }
        const QByteArray centre = TblOf(defaults, tmp);
        const int recorder = TBL_TEMPLATE_RECORDS - 22;
        ASSERT_EQ(centre.size(), TBL_TEMPLATE_RECORDS * TBL_RECORD_SIZE);
        ASSERT_EQ(centre.at(recorder * TBL_RECORD_SIZE), '\3') << "the centre's records begin with the marker";
        page.same[QStringLiteral("TBL")] = {
            {QStringLiteral("a recorder's table of 140 records"), centre.left(recorder * TBL_RECORD_SIZE), centre}};
        const std::vector<field_sweep::ImportOutcome> outcomes = field_sweep::ImportSweep(page);
        std::set<QString> buttons;
        int refused = 0;
        for (const field_sweep::ImportOutcome &o : outcomes) {
            buttons.insert(o.button);
            refused += !o.key.isEmpty() && !o.as_clean;
            EXPECT_TRUE(o.ok) << o.Describe();
        }
        std::printf("imports | KEL %s parameters | %zu files tried, %d refused by name\n", amt ? "AMT" : "MT",
                    outcomes.size(), refused);
        EXPECT_EQ(std::count_if(outcomes.begin(), outcomes.end(),
                                [](const field_sweep::ImportOutcome &o) { return o.note.startsWith(QLatin1String("a valid file")); }),
                  1) << "the recorder's table is fed";
        EXPECT_EQ(buttons.count(QStringLiteral("btnImportTbl")), 1u);
        EXPECT_GT(refused, 0);
    }
}

}  // namespace

namespace {

// The table with its record under key (a time) set to the date given.
QByteArray WithTime(const QByteArray &good, const char *key, int year, int month, int day)
{
    QByteArray file = good;
    for (int at = 0; at + TBL_RECORD_SIZE <= file.size(); at += TBL_RECORD_SIZE) {
        TblRecord rec;
        TblRecordFromBytes(&rec, reinterpret_cast<const uint8_t *>(file.constData() + at));
        if (std::string(rec.key, strnlen(rec.key, TBL_KEY_LEN)) != key || rec.type != TBL_TYPE_TIME)
            continue;
        DateTime t = {};
        t.second = 0;
        t.minute = 0;
        t.hour = 12;
        t.day = uint8_t(day);
        t.month = uint8_t(month);
        t.year = uint8_t(year % 100);
        t.one = 1;
        t.century = uint8_t(year / 100);
        memset(rec.value, 0, sizeof rec.value);
        memcpy(rec.value, &t, sizeof t);
        uint8_t b[TBL_RECORD_SIZE];
        TblRecordToBytes(&rec, b);
        file.replace(at, TBL_RECORD_SIZE, reinterpret_cast<const char *>(b), TBL_RECORD_SIZE);
    }
    return file;
}

}  // namespace

// A table's start or end time that no instrument counts in its 32-bit seconds is refused by its
// key like any number outside its field: it is never taken as another time the page then shows
// and sends (the last second the instruments count, or the first).
TEST(KelWaysIn, TheTblImportRefusesATimeTheStationsCannotCount)
{
    const struct {
        const char *key;
        int year;
    } rows[] = {{"STIM", 2050}, {"ETIM", 2050}, {"STIM", 2099}, {"ETIM", 1900}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.key) + " in " + std::to_string(row.year));
        test_util::TempDir tmp("vexa_kel_import_time");
        kel_test::KelStation a("keltime", kel_test::kAmtAndMt, GEO_MT);
        ASSERT_TRUE(a.found());
        DlgKelSetParam dlg(false);
        dlg.SetDev(a.dev);
        const KelParam held = ParamOfAcq(*a.mt);
        ASSERT_TRUE(dlg.CheckFields().isEmpty()) << dlg.CheckFields().toStdString();
        const std::string path =
            tmp.write("far.TBL", WithTime(TblOf(held, tmp), row.key, row.year, 6, 1).toStdString());
        std::vector<QString> boxes;
        UiSetModalHook([&](QDialog *d) {
            if (auto *fd = qobject_cast<QFileDialog *>(d)) {
                fd->selectFile(QString::fromStdString(path));
                return int(QDialog::Accepted);
            }
            auto *box = qobject_cast<QMessageBox *>(d);
            boxes.push_back(box ? box->text() : d->windowTitle());
            return int(QMessageBox::Ok);
        });
        child<QPushButton>(dlg, "btnImportTbl")->click();
        UiSetModalHook(nullptr);
        const KelTimeBlock now = a.mt->GetTimeBlock();
        EXPECT_EQ(now.STIM, held.time.STIM) << "start taken as " << now.STIM;
        EXPECT_EQ(now.ETIM, held.time.ETIM) << "end taken as " << now.ETIM;
        EXPECT_EQ(boxes.size(), 1u);
        if (!boxes.empty())
            EXPECT_TRUE(boxes[0].contains(QString::fromLatin1(row.key))) << boxes[0].toStdString();
        dlg.reject();
    }
}

namespace {

// The table with its record under key (a time) set to the date and time given, part by part, as the
// bytes of a TBL hold them: nothing keeps a part within its calendar.
QByteArray WithDateTime(const QByteArray &good, const char *key, const int (&v)[6])
{
    QByteArray file = good;
    for (int at = 0; at + TBL_RECORD_SIZE <= file.size(); at += TBL_RECORD_SIZE) {
        TblRecord rec;
        TblRecordFromBytes(&rec, reinterpret_cast<const uint8_t *>(file.constData() + at));
        if (std::string(rec.key, strnlen(rec.key, TBL_KEY_LEN)) != key || rec.type != TBL_TYPE_TIME)
            continue;
        DateTime t = {};
        t.year = uint8_t(v[0] % 100);
        t.century = uint8_t(v[0] / 100);
        t.month = uint8_t(v[1]);
        t.day = uint8_t(v[2]);
        t.hour = uint8_t(v[3]);
        t.minute = uint8_t(v[4]);
        t.second = uint8_t(v[5]);
        t.one = 1;
        memset(rec.value, 0, sizeof rec.value);
        memcpy(rec.value, &t, sizeof t);
        uint8_t b[TBL_RECORD_SIZE];
        TblRecordToBytes(&rec, b);
        file.replace(at, TBL_RECORD_SIZE, reinterpret_cast<const char *>(b), TBL_RECORD_SIZE);
    }
    return file;
}

}  // namespace

// The operator imports a TBL whose start or end is no date of the calendar (30 February, a 13th
// month, day 0, hour 24, minute 60): the page refuses such a time typed by name, and the import must
// refuse it by its key, the blocks keeping their times. (Seen: the import takes it without a word,
// rolled over into another date, e.g. 2026/02/30 12:00:00 becomes 2026/03/02 12:00:00, which the page
// then shows and "Set parameters" sends.)
TEST(KelWaysIn, TheTblImportRefusesATimeThatIsNoDateOfTheCalendar)
{
    const struct {
        const char *key;
        int parts[6];
    } rows[] = {
        {"STIM", {2026, 2, 30, 12, 0, 0}}, {"ETIM", {2026, 13, 1, 12, 0, 0}}, {"STIM", {2026, 6, 0, 12, 0, 0}},
        {"ETIM", {2026, 6, 1, 24, 0, 0}},  {"STIM", {2026, 6, 1, 12, 60, 0}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.key) + " " + std::to_string(row.parts[0]) + "/" + std::to_string(row.parts[1]) +
                     "/" + std::to_string(row.parts[2]) + " " + std::to_string(row.parts[3]) + ":" +
                     std::to_string(row.parts[4]));
        test_util::TempDir tmp("vexa_kel_import_date");
        kel_test::KelStation a("keldate", kel_test::kAmtAndMt, GEO_MT);
        ASSERT_TRUE(a.found());
        DlgKelSetParam dlg(false);
        dlg.SetDev(a.dev);
        const KelParam held = ParamOfAcq(*a.mt);
        const std::string path =
            tmp.write("date.TBL", WithDateTime(TblOf(held, tmp), row.key, row.parts).toStdString());
        std::vector<QString> boxes;
        UiSetModalHook([&](QDialog *d) {
            if (auto *fd = qobject_cast<QFileDialog *>(d)) {
                fd->selectFile(QString::fromStdString(path));
                return int(QDialog::Accepted);
            }
            auto *box = qobject_cast<QMessageBox *>(d);
            boxes.push_back(box ? box->text() : d->windowTitle());
            return int(QMessageBox::Ok);
        });
        child<QPushButton>(dlg, "btnImportTbl")->click();
        UiSetModalHook(nullptr);
        const KelTimeBlock now = a.mt->GetTimeBlock();
        EXPECT_EQ(now.STIM, held.time.STIM) << "start taken as " << TimeToText(TimePlus8h(now.STIM)).toStdString();
        EXPECT_EQ(now.ETIM, held.time.ETIM) << "end taken as " << TimeToText(TimePlus8h(now.ETIM)).toStdString();
        EXPECT_EQ(boxes.size(), 1u);
        if (!boxes.empty())
            EXPECT_TRUE(boxes[0].contains(QString::fromLatin1(row.key))) << boxes[0].toStdString();
        dlg.reject();
    }
}

namespace {

// The table with its int record under key set to v.
QByteArray WithInt(const QByteArray &good, const char *key, int32_t v)
{
    QByteArray file = good;
    for (int at = 0; at + TBL_RECORD_SIZE <= file.size(); at += TBL_RECORD_SIZE) {
        TblRecord rec;
        TblRecordFromBytes(&rec, reinterpret_cast<const uint8_t *>(file.constData() + at));
        if (std::string(rec.key, strnlen(rec.key, TBL_KEY_LEN)) != key || rec.type != TBL_TYPE_INT)
            continue;
        memset(rec.value, 0, sizeof rec.value);
        memcpy(rec.value, &v, sizeof v);
        uint8_t b[TBL_RECORD_SIZE];
        TblRecordToBytes(&rec, b);
        file.replace(at, TBL_RECORD_SIZE, reinterpret_cast<const char *>(b), TBL_RECORD_SIZE);
    }
    return file;
}

}  // namespace

// A gain the page's lists do not offer, though its byte holds it, is refused by its key at the
// import or kept: the page never shows the gain it held before and sends that instead.
TEST(KelWaysIn, TheTblImportRefusesOrKeepsAGainOffThePagesLists)
{
    const struct {
        const char *key;
        uint8_t KelGainBlock::*field;
        int32_t v;
    } rows[] = {{"EGN", &KelGainBlock::EGN, 7}, {"HGN", &KelGainBlock::HGN, 7}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.key) + " " + std::to_string(row.v));
        test_util::TempDir tmp("vexa_kel_import_gain");
        kel_test::KelStation a("kelgain", kel_test::kAmtAndMt, GEO_MT);
        ASSERT_TRUE(a.found());
        DlgKelSetParam dlg(false);
        dlg.SetDev(a.dev);
        const KelParam held = ParamOfAcq(*a.mt);
        const std::string path = tmp.write("gain.TBL", WithInt(TblOf(held, tmp), row.key, row.v).toStdString());
        std::vector<QString> boxes;
        UiSetModalHook([&](QDialog *d) {
            if (auto *fd = qobject_cast<QFileDialog *>(d)) {
                fd->selectFile(QString::fromStdString(path));
                return int(QDialog::Accepted);
            }
            auto *box = qobject_cast<QMessageBox *>(d);
            boxes.push_back(box ? box->text() : d->windowTitle());
            return int(QMessageBox::Ok);
        });
        child<QPushButton>(dlg, "btnImportTbl")->click();
        UiSetModalHook(nullptr);
        const uint8_t taken = a.mt->GetGainBlock().*row.field;
        if (taken != uint8_t(row.v)) {
            EXPECT_EQ(taken, held.gain.*row.field);
            EXPECT_EQ(boxes.size(), 1u);
            continue;
        }
        // What "Set parameters" stores before it sends.
        dlg.ExchangeParam(true);
        EXPECT_EQ(int(a.mt->GetGainBlock().*row.field), row.v) << "the table's gain became another";
        dlg.reject();
    }
}

// A table carries the low-pass filter, the reference and the notch filter as the numbers their codes
// stand for (LPFR 160/162/164, NREF 2/3/4, LFRQ 50/60/0). The operator imports a table in which one
// of them is a number no code stands for: it must be refused by the file and its key, and the block
// keep the station's code, as for a gain or a time no field holds. (Seen: no box; the block takes
// the reader's fallback code, LPFR 0, NREF 2 or LFRQ 0, which the page never shows and "Set
// parameters" then sends in place of the station's 2, 1 and 1.)
TEST(KelWaysIn, TheTblImportRefusesACodedNumberNoCodeStandsFor)
{
    const struct {
        const char *key;
        int32_t v;
        std::function<int(const KelParam &)> get;
    } rows[] = {
        {"LPFR", 999, [](const KelParam &p) { return int(p.filter.LPFR); }},
        {"NREF", 9, [](const KelParam &p) { return int(p.filter.NREF); }},
        {"LFRQ", 55, [](const KelParam &p) { return int(p.gain.LFRQ); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.key) + " " + std::to_string(row.v));
        test_util::TempDir tmp("vexa_kel_import_code");
        kel_test::KelStation a("kelcode", kel_test::kAmtAndMt, GEO_MT);
        ASSERT_TRUE(a.found());
        // Codes other than the reader's fallbacks, as the station may hold them.
        KelFilterBlock f = a.mt->GetFilterBlock();
        f.LPFR = 2;
        f.NREF = 1;
        a.mt->SetFilterBlock(f);
        KelGainBlock g = a.mt->GetGainBlock();
        g.LFRQ = 1;
        a.mt->SetGainBlock(g);
        DlgKelSetParam dlg(false);
        dlg.SetDev(a.dev);
        const KelParam held = ParamOfAcq(*a.mt);
        const std::string path = tmp.write("code.TBL", WithInt(TblOf(held, tmp), row.key, row.v).toStdString());
        std::vector<QString> boxes;
        UiSetModalHook([&](QDialog *d) {
            if (auto *fd = qobject_cast<QFileDialog *>(d)) {
                fd->selectFile(QString::fromStdString(path));
                return int(QDialog::Accepted);
            }
            auto *box = qobject_cast<QMessageBox *>(d);
            boxes.push_back(box ? box->text() : d->windowTitle());
            return int(QMessageBox::Ok);
        });
        child<QPushButton>(dlg, "btnImportTbl")->click();
        UiSetModalHook(nullptr);
        EXPECT_EQ(row.get(ParamOfAcq(*a.mt)), row.get(held)) << "the block took another code";
        EXPECT_EQ(boxes.size(), 1u) << "boxes";
        if (!boxes.empty())
            EXPECT_TRUE(boxes.front().contains(QString::fromLatin1(row.key))) << boxes.front().toStdString();
        dlg.reject();
    }
}

// Every choice of the MT and AMT parameter pages a table carries as a number, drawn on and off the
// page's list, through the TBL import: the page takes it, shows it as it is (an item of its own where
// the list lacks it, as for a station's own set, whose export must import again) and stores it again
// at its next set; never another item.
TEST(KelWaysIn, EveryChoiceATableCarriesOnAndOffThePagesLists)
{
    struct Row {
        const char *key;
        std::function<int(const KelParam &)> get;
        std::vector<int32_t> on;
        std::vector<int32_t> off;
    };
    for (const bool amt : {false, true}) {
        const Row rows[] = {
            // -1 and -2 stand for the board's gain step and its square.
            {"EGN", [](const KelParam &p) { return int(p.gain.EGN); }, {1, -1, -2}, {0, 2, 7, 255}},
            {"HGN", [](const KelParam &p) { return int(p.gain.HGN); }, {1, -1, -2}, {0, 2, 7, 255}},
            {"TCHN", [](const KelParam &p) { return int(p.filter.TCHN); }, {5, 6}, {0, 4, 7}},
        };
        for (const Row &row : rows) {
            for (const bool on : {true, false}) {
                for (int32_t v : on ? row.on : row.off) {
                    test_util::TempDir tmp("vexa_kel_import_list");
                    kel_test::KelStation a("kellist", kel_test::kAmtAndMt, amt ? GEO_AMT : GEO_MT);
                    ASSERT_TRUE(a.found());
                    CGeoAcqKel &acq = amt ? *a.amt : *a.mt;
                    ASSERT_NE(acq.GetBoard(), nullptr);
                    const int step = acq.GetBoard()->GetBoardCode();
                    v = v == -1 ? step : (v == -2 ? step * step : v);
                    SCOPED_TRACE(std::string(amt ? "AMT " : "MT ") + row.key + " " + std::to_string(v));
                    DlgKelSetParam dlg(amt);
                    dlg.SetDev(a.dev);
                    // The page's own block first, so that every other choice is on its lists.
                    dlg.ExchangeParam(true);
                    const KelParam held = ParamOfAcq(acq);
                    const std::string path =
                        tmp.write("list.TBL", WithInt(TblOf(held, tmp), row.key, v).toStdString());
                    std::vector<QString> boxes;
                    UiSetModalHook([&](QDialog *d) {
                        if (auto *fd = qobject_cast<QFileDialog *>(d)) {
                            fd->selectFile(QString::fromStdString(path));
                            return int(QDialog::Accepted);
                        }
                        auto *box = qobject_cast<QMessageBox *>(d);
                        boxes.push_back(box ? box->text() : d->windowTitle());
                        return int(QMessageBox::Ok);
                    });
                    child<QPushButton>(dlg, "btnImportTbl")->click();
                    UiSetModalHook(nullptr);
                    EXPECT_TRUE(boxes.empty()) << boxes.front().toStdString();
                    EXPECT_EQ(row.get(ParamOfAcq(acq)), v) << "not taken";
                    if (!on) {
                        const QComboBox *box =
                            child<QComboBox>(dlg, row.key == std::string("TCHN") ? "cmbInputMode"
                                                  : row.key == std::string("EGN") ? "cmbEGain"
                                                                                  : "cmbHGain");
                        ASSERT_NE(box, nullptr);
                        EXPECT_EQ(box->currentText(), QString::number(v));
                    }
                    dlg.ExchangeParam(true);
                    EXPECT_EQ(row.get(ParamOfAcq(acq)), v) << "the table's choice became another";
                    dlg.reject();
                }
            }
        }
    }
}

namespace {

// The table with its double record under key set to v.
QByteArray WithDouble(const QByteArray &good, const char *key, double v)
{
    QByteArray file = good;
    for (int at = 0; at + TBL_RECORD_SIZE <= file.size(); at += TBL_RECORD_SIZE) {
        TblRecord rec;
        TblRecordFromBytes(&rec, reinterpret_cast<const uint8_t *>(file.constData() + at));
        if (std::string(rec.key, strnlen(rec.key, TBL_KEY_LEN)) != key || rec.type != TBL_TYPE_DOUBLE)
            continue;
        memset(rec.value, 0, sizeof rec.value);
        memcpy(rec.value, &v, sizeof v);
        uint8_t b[TBL_RECORD_SIZE];
        TblRecordToBytes(&rec, b);
        file.replace(at, TBL_RECORD_SIZE, reinterpret_cast<const char *>(b), TBL_RECORD_SIZE);
    }
    return file;
}

}  // namespace

// A table keeps an attenuation as its factor (1/divisor), the block as the divisor's byte. A factor
// whose divisor that byte cannot hold (1/300, 1/256), or one that is no attenuation at all (-0.5,
// 0), is refused by its key: it never becomes another divisor (300 wraps to 44, 256 to none) that
// the page then shows as the table's and "Set parameters" sends.
TEST(KelWaysIn, TheTblImportRefusesAnAttenuationItsDivisorByteCannotHold)
{
    const struct {
        const char *key;
        double factor;
    } rows[] = {{"ATT1", 1.0 / 300}, {"ATT1", 1.0 / 256}, {"HATT", 1.0 / 300}, {"ATT2", -0.5}, {"HATT", 0.0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.key) + " " + std::to_string(row.factor));
        test_util::TempDir tmp("vexa_kel_import_att");
        kel_test::KelStation a("kelatt", kel_test::kAmtAndMt, GEO_MT);
        ASSERT_TRUE(a.found());
        DlgKelSetParam dlg(false);
        dlg.SetDev(a.dev);
        dlg.ExchangeParam(true);
        const KelParam held = ParamOfAcq(*a.mt);
        const QByteArray state = KelState(*a.mt);
        const std::string path =
            tmp.write("att.TBL", WithDouble(TblOf(held, tmp), row.key, row.factor).toStdString());
        std::vector<QString> boxes;
        UiSetModalHook([&](QDialog *d) {
            if (auto *fd = qobject_cast<QFileDialog *>(d)) {
                fd->selectFile(QString::fromStdString(path));
                return int(QDialog::Accepted);
            }
            auto *box = qobject_cast<QMessageBox *>(d);
            boxes.push_back(box ? box->text() : d->windowTitle());
            return int(QMessageBox::Ok);
        });
        child<QPushButton>(dlg, "btnImportTbl")->click();
        UiSetModalHook(nullptr);
        const KelGainBlock now = a.mt->GetGainBlock();
        EXPECT_EQ(int(now.HATT), int(held.gain.HATT)) << "HATT taken as divisor " << int(now.HATT);
        for (int i = 0; i < KEL_CH_NUM; ++i)
            EXPECT_EQ(int(now.att[i]), int(held.gain.att[i])) << "ATT" << i + 1 << " taken as divisor " << int(now.att[i]);
        EXPECT_TRUE(KelState(*a.mt) == state) << "the block changed";
        EXPECT_EQ(boxes.size(), 1u) << "no word of the table's " << row.key;
        if (!boxes.empty())
            EXPECT_TRUE(boxes[0].contains(QString::fromLatin1(row.key))) << boxes[0].toStdString();
        dlg.reject();
    }
}

// The AMT page measures for the duration a table keeps under TIME when its automatic MT is on, and
// takes only one above 0 typed. A table's duration of 0 or below is refused by its key at the
// import like any value outside its field: it never reaches the block for the page to show and
// the export to write again.
TEST(KelWaysIn, TheTblImportRefusesAnAutomaticMtDurationThePageRefuses)
{
    for (const float secs : {-5.0f, 0.0f}) {
        SCOPED_TRACE(secs);
        test_util::TempDir tmp("vexa_kel_import_aumt");
        kel_test::KelStation a("kelaumt", kel_test::kAmtAndMt, GEO_AMT);
        ASSERT_TRUE(a.found());
        DlgKelSetParam dlg(true);
        dlg.SetDev(a.dev);
        dlg.ExchangeParam(true);
        const KelParam held = ParamOfAcq(*a.amt);
        const QByteArray state = KelState(*a.amt);
        KelParam file = held;
        file.AUMT = 1;
        file.TIME = secs;
        const std::string path = tmp.write("aumt.TBL", TblOf(file, tmp).toStdString());
        std::vector<QString> boxes;
        UiSetModalHook([&](QDialog *d) {
            if (auto *fd = qobject_cast<QFileDialog *>(d)) {
                fd->selectFile(QString::fromStdString(path));
                return int(QDialog::Accepted);
            }
            auto *box = qobject_cast<QMessageBox *>(d);
            boxes.push_back(box ? box->text() : d->windowTitle());
            return int(QMessageBox::Ok);
        });
        child<QPushButton>(dlg, "btnImportTbl")->click();
        UiSetModalHook(nullptr);
        EXPECT_EQ(a.amt->GetAumtTime(), held.TIME) << "the duration taken as " << a.amt->GetAumtTime();
        EXPECT_TRUE(KelState(*a.amt) == state) << "the block changed";
        EXPECT_EQ(boxes.size(), 1u) << "no word of the table's TIME";
        if (!boxes.empty())
            EXPECT_TRUE(boxes[0].contains(QStringLiteral("TIME"))) << boxes[0].toStdString();
        dlg.reject();
    }
}

// The operator imports a TBL whose attenuation factors no divisor gives: 2 (a gain, not an
// attenuation) for ATT1 and HATT, and 0.3 (between 1/3 and 1/4) for ATT2. The import must refuse
// the file by its key, and the block keep its attenuations. It takes the file without a word and
// the block holds divisors 1, 1 and 3: the file's 2 and 0.3 become 1 and 1/3, which the page shows
// and "Set parameters" sends.
TEST(KelWaysIn, AnAttenuationNoDivisorGivesIsRefusedByItsKey)
{
    test_util::TempDir tmp("vexa_kel_att_factor");
    const struct {
        const char *key;
        double factor;
    } cases[] = {{"ATT1", 2.0}, {"HATT", 2.0}, {"ATT2", 0.3}};
    for (const auto &c : cases) {
        KelParam base;
        KelParamInitDefault(&base, false);
        base.gain.att[0] = 8;
        base.gain.att[1] = 8;
        base.gain.HATT = 8;
        const std::string path = tmp.path(std::string(c.key) + ".TBL");
        ASSERT_TRUE(KelParamWriteTbl(path.c_str(), base));
        CTblFile t;
        t.Init(false);
        ASSERT_GT(t.ReadFile(path.c_str()), 0);
        ASSERT_TRUE(t.SetDouble(c.key, c.factor));
        ASSERT_TRUE(t.WriteFile(path.c_str()));

        KelParam read = base;
        std::string key, value;
        const int n = KelParamReadTbl(path.c_str(), &read, &key, &value);
        EXPECT_EQ(n, TBL_READ_BAD_VALUE) << c.key;
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(int(read.gain.att[0]), 8) << c.key;
        EXPECT_EQ(int(read.gain.att[1]), 8) << c.key;
        EXPECT_EQ(int(read.gain.HATT), 8) << c.key;
    }
}

// The operator's centre runs in a zone with summer time (Europe/Berlin). An MT station holds a start
// in the hour the change back to winter time repeats: 2027/10/31 02:30, the first (summer time) or
// the second, in instrument seconds eight hours behind. The page shows "2027/10/31 02:30:00" for
// both; the page read back with nothing touched (as "Set parameters" does) must keep the station's
// own second. Reading the shown text back gives only one of the two, so one station's start moves
// by an hour, whichever the C library picks.
TEST(KelWaysIn, AStationsStartInTheRepeatedHourOfASummerTimeZoneStaysWhereItIs)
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
    for (const int32_t at : {1824942600, 1824946200}) {
        SCOPED_TRACE(at);
        kel_test::KelStation a("keldst", kel_test::kAmtAndMt, GEO_MT);
        sim::KelParams own;
        own.stim = int32_t(at - TIME_8H_SECS);
        own.etim = own.stim + 86400;
        a.acq_sim.set_kel(own);
        ASSERT_TRUE(a.found());
        ASSERT_EQ(a.mt->GetParam(true), 0);
        ASSERT_EQ(a.mt->GetTimeBlock().STIM, own.stim);
        DlgKelSetParam dlg(false);
        dlg.SetDev(a.dev);
        EXPECT_EQ(child<QLineEdit>(dlg, "edtStartTime")->text(), QStringLiteral("2027/10/31 02:30:00"));
        dlg.ExchangeParam(true);
        EXPECT_EQ(a.mt->GetTimeBlock().STIM, own.stim)
            << "start read back as " << a.mt->GetTimeBlock().STIM << ", an hour from the station's";
        dlg.reject();
    }
}
