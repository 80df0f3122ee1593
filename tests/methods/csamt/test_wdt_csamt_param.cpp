// The CSAMT parameter page over a measurement of two offline stations: pauses and the total from the
// harmonics typed, the table buttons at the table's bounds, the harmonics held to what the centre
// lays out, the start times from the stations' GPS clock in UTC and in Shanghai, FTB import and
// export with their failures, calibration files loaded and cleared with the results recomputed, a
// waveform the combo does not offer, the choice cells keeping what they hold however they are edited,
// and pictures in Chinese and English. Boxes and file dialogs are
// answered through the modal hook.
#include "methods/csamt/wdt_csamt_param.h"

#include <gtest/gtest.h>

#include <QBrush>
#include <QFileInfo>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <sys/stat.h>

#include "core/clx_files.h"
#include "core/live_acq_station.h"
#include "core/text_forms.h"
#include "csamt_page_fixture.h"
#include "methods/csamt/model_csamt_dev_lay.h"
#include "methods/csamt/model_csamt_freq_table.h"
#include "processing/csamt_prm.h"
#include "test_util.h"
#include "ui/cell_editor.h"
#include "views/modal_answers.h"
#include "views/plot_fixture.h"
#include "widget_shot.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using csamt_page_test::Survey;
using view_test::Dialogs;
using Freq = ModelCsamtFreqTable;

// Pins the time zone for one case and gives back the build's own afterwards.
class Zone {
public:
    explicit Zone(const char *tz)
    {
        setenv("TZ", tz, 1);
        tzset();
    }
    ~Zone()
    {
        setenv("TZ", "Asia/Shanghai", 1);
        tzset();
    }
};

// A page over two stations whose edit copy holds the table given, with 2 harmonics.
struct Page {
    explicit Page(std::initializer_list<CsamtFreqItem> items = {}) : s({"csamt-a", "csamt-b"})
    {
        CsamtPrmMeas *m = Edit();
        m->harm_num = 2;
        m->freq_table.freq_num = 0;
        for (const CsamtFreqItem &it : items)
            CsamtPubFreqAppend(&m->freq_table, it);
        w = std::make_unique<WdtCsamtParam>(&s.meas);
        w->resize(1180, 640);
    }
    template <class T>
    T *Get(const char *name) const
    {
        T *c = w->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    QLineEdit *Edt(const char *name) const { return Get<QLineEdit>(name); }
    QString Label(const char *name) const { return Get<QLabel>(name)->text(); }
    void Click(const char *name) const { Get<QPushButton>(name)->click(); }
    QTableView *FreqView() const { return Get<QTableView>("tbFreqTable"); }
    QAbstractItemModel *FreqModel() const { return FreqView()->model(); }
    QAbstractItemModel *LayModel() const { return Get<QTableView>("tbChPos")->model(); }
    QString FreqText(int row, int col) const { return FreqModel()->index(row, col).data().toString(); }
    // The frequency row the operator clicks last.
    void ClickRow(int row) const { emit FreqView()->clicked(FreqModel()->index(row, 0)); }
    CsamtPrmMeas *Edit() { return s.meas.GetParamMeasEdit(); }
    int Rows() { return Edit()->freq_table.freq_num; }

    Survey s;
    std::unique_ptr<WdtCsamtParam> w;
};

const CsamtFreqItem kLow = {150, 1.0f, 256, 0.0f};
const CsamtFreqItem kHigh = {24000, 8.0f, 8, 0.0f};

TEST(WdtCsamtParam, PausesAndTotalFromTheHarmonicsTyped)
{
    Page p({kLow, kHigh});
    // 150 x 256 samples: k = 7 s below 256 s of signal, so the pause is 16 s and the entry 272 s;
    // 24000 samples above 2400 Hz: k = 4, pause 20 s. 272 + 1 + 20 = 293 s.
    EXPECT_FLOAT_EQ(p.Edit()->freq_table.items[0].gap, 16.0f);
    EXPECT_EQ(p.FreqText(0, Freq::COL_SECS), QStringLiteral("272"));
    EXPECT_FLOAT_EQ(p.Edit()->freq_table.items[1].gap, 20.0f);
    EXPECT_EQ(p.Label("lbFreqTbTotalTime"), QString::fromUtf8("4分53秒"));
    EXPECT_EQ(p.Edt("edtCalHarmNum")->text(), QStringLiteral("2"));

    // A change of the harmonics recomputes every pause at once, not the block's harm_num.
    QSignalSpy changed(p.w.get(), &WdtCsamtParam::paramChanged);
    p.Edt("edtCalHarmNum")->setText(QStringLiteral("10"));
    EXPECT_FLOAT_EQ(p.Edit()->freq_table.items[1].gap, 40.0f);
    EXPECT_FLOAT_EQ(p.Edit()->freq_table.items[0].gap, 16.0f);
    EXPECT_EQ(p.Label("lbFreqTbTotalTime"), QString::fromUtf8("5分13秒"));
    EXPECT_EQ(p.Edit()->harm_num, 2);
    EXPECT_EQ(changed.count(), 0);

    // An entry edited to 0 Hz takes no time and the total stays finite.
    ASSERT_TRUE(p.FreqModel()->setData(p.FreqModel()->index(1, Freq::COL_FREQ), QStringLiteral("0")));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(p.FreqText(1, Freq::COL_SECS), QStringLiteral("0"));
    EXPECT_EQ(p.FreqText(1, Freq::COL_SAMPLES), QStringLiteral("0"));
    EXPECT_EQ(p.Label("lbFreqTbTotalTime"), QString::fromUtf8("4分32秒"));

    // The harmonics the instruments can carry: "300" cannot be typed, and a save keeps what it held
    // for what setText put past the validator (a start refuses it by name).
    QLineEdit *harm = p.Edt("edtCalHarmNum");
    harm->clear();
    QTest::keyClicks(harm, QStringLiteral("300"));
    EXPECT_EQ(harm->text(), QStringLiteral("30"));
    QTest::keyClicks(harm, QStringLiteral("-"));
    EXPECT_EQ(harm->text(), QStringLiteral("30"));
    const int32_t held = p.Edit()->harm_num;
    harm->setText(QStringLiteral("300"));
    p.w->UpdateParam(true);
    EXPECT_EQ(p.Edit()->harm_num, held);
    EXPECT_EQ(p.w->CheckParam().toStdString(), QString::fromUtf8("计算谐波数：“300”超出范围0～64！").toStdString());
    harm->setText(QStringLiteral("12"));
    p.w->UpdateParam(true);
    EXPECT_EQ(p.Edit()->harm_num, 12);
}

TEST(WdtCsamtParam, TableButtonsAtTheTableBounds)
{
    Page p;
    QSignalSpy changed(p.w.get(), &WdtCsamtParam::paramChanged);
    QSignalSpy reset(p.FreqModel(), &QAbstractItemModel::modelReset);
    p.Click("btnDeleteItem");
    EXPECT_EQ(p.Rows(), 0);
    EXPECT_EQ(changed.count(), 0) << "delete on an empty table does nothing";

    // Row 0 is current at the start: insert on an empty table makes the first entry.
    p.Click("btnInsertItem");
    ASSERT_EQ(p.Rows(), 1);
    const CsamtFreqItem &first = p.Edit()->freq_table.items[0];
    EXPECT_EQ(first.samplerate, 150);
    EXPECT_FLOAT_EQ(first.frequency, 1.0f);
    EXPECT_EQ(first.cycle_num, 256);
    EXPECT_FLOAT_EQ(first.gap, 16.0f);
    EXPECT_EQ(p.FreqModel()->rowCount(), 1);
    EXPECT_EQ(p.Label("lbFreqTbTotalTime"), QString::fromUtf8("4分32秒"));
    p.Click("btnAppendItem");
    p.FreqModel()->setData(p.FreqModel()->index(1, Freq::COL_RATE), QStringLiteral("2400"));
    ASSERT_EQ(p.Rows(), 2);

    // Insert at the last row + 1 appends; insert at 0 goes first.
    p.ClickRow(1);
    p.FreqModel()->setData(p.FreqModel()->index(1, Freq::COL_RATE), QStringLiteral("24000"));
    p.Click("btnInsertItem"); // before the 24000 entry
    EXPECT_EQ(p.Edit()->freq_table.items[1].samplerate, 150);
    EXPECT_EQ(p.Edit()->freq_table.items[2].samplerate, 24000);
    ASSERT_EQ(p.Rows(), 3);

    // Delete the last entry: no current row after it, so delete and insert do nothing.
    p.ClickRow(2);
    p.Click("btnDeleteItem");
    ASSERT_EQ(p.Rows(), 2);
    const int before = changed.count();
    p.Click("btnDeleteItem");
    p.Click("btnInsertItem");
    EXPECT_EQ(p.Rows(), 2);
    EXPECT_EQ(changed.count(), before);
    // Delete inside the table keeps the row current.
    p.ClickRow(0);
    p.Click("btnDeleteItem");
    p.Click("btnDeleteItem");
    EXPECT_EQ(p.Rows(), 0);

    // A full table takes no more.
    for (int i = 0; i < CSAMT_MAX_FREQ_NUM; ++i)
        p.Click("btnAppendItem");
    EXPECT_EQ(p.Rows(), CSAMT_MAX_FREQ_NUM);
    const int full = changed.count();
    p.Click("btnAppendItem");
    p.ClickRow(5);
    p.Click("btnInsertItem");
    EXPECT_EQ(p.Rows(), CSAMT_MAX_FREQ_NUM);
    EXPECT_EQ(changed.count(), full);
    p.Click("btnClearItems");
    EXPECT_EQ(p.Rows(), 0);
    EXPECT_EQ(p.FreqModel()->rowCount(), 0);
    EXPECT_EQ(p.Label("lbFreqTbTotalTime"), QString::fromUtf8("0秒"));
    p.Click("btnInsertItem");
    EXPECT_EQ(p.Rows(), 0) << "clear leaves no current row";
    EXPECT_GE(reset.count(), CSAMT_MAX_FREQ_NUM) << "row count changes are announced";
}

TEST(WdtCsamtParam, StartTimesFromTheStationsGpsClock)
{
    for (const char *tz : {"UTC", "Asia/Shanghai"}) {
        Zone zone(tz);
        SCOPED_TRACE(tz);
        Page p({kLow});
        // Shown in instrument seconds, as the station table beside the page shows them.
        const time_t noon = TextToTime(QStringLiteral("2026/12/16 12:00:00"));
        p.s.SetGps(0, uint32_t(noon) - 100);
        p.s.SetGps(1, uint32_t(noon) + 29);
        p.w->UpdateGpsTime();
        EXPECT_EQ(p.Label("lbGpsTime"), QString::fromStdString(p.s.devs[1]->m_info->GetGpsTimeStr()));
        EXPECT_EQ(p.Label("lbGpsTime"), QStringLiteral("2026/12/16 12:00:29"));

        const struct {
            int at;
            const char *start;
            int sent; // seconds after noon
        } rows[] = {{29, "2026/12/16 12:01:00", 60}, {30, "2026/12/16 12:01:00", 60}, {31, "2026/12/16 12:02:00", 120}};
        for (const auto &r : rows) {
            p.s.SetGps(1, uint32_t(noon + r.at));
            p.w->UpdateGpsTime();
            p.Click("btnUpdateAcqStartTime");
            EXPECT_EQ(p.Edt("edtAcqStartTime")->text(), QString::fromUtf8(r.start)) << r.at;
            p.w->UpdateParam(true);
            EXPECT_EQ(p.Edit()->start_time, int32_t(noon + r.sent)) << r.at;
        }

        // A table of 600 s (584 s of signal, 16 s of pause): the next multiple of 600 s at least
        // 6 s ahead, which is the GPS time + 6 when that is a multiple.
        p.Edt("edtCalHarmNum")->setText(QStringLiteral("0"));
        p.FreqModel()->setData(p.FreqModel()->index(0, Freq::COL_RATE), QStringLiteral("2400"));
        p.FreqModel()->setData(p.FreqModel()->index(0, Freq::COL_CYCLES), QStringLiteral("584"));
        ASSERT_EQ(p.Label("lbFreqTbTotalTime"), QString::fromUtf8("10分0秒"));
        const time_t g = (noon / 600 + 1) * 600 - 6;
        p.s.SetGps(1, uint32_t(g));
        p.w->UpdateGpsTime();
        p.Click("btnSetInterCycle");
        EXPECT_EQ(p.Edt("edtAcqStartTime")->text(), TimeToText(g + 6));
        p.s.SetGps(1, uint32_t(g + 1));
        p.w->UpdateGpsTime();
        p.Click("btnSetInterCycle");
        EXPECT_EQ(p.Edt("edtAcqStartTime")->text(), TimeToText(g + 606));

        // An empty table has no cycle: the start stays.
        p.Click("btnClearItems");
        p.Edt("edtAcqStartTime")->setText(QStringLiteral("2026/12/16 13:00:00"));
        p.Click("btnSetInterCycle");
        EXPECT_EQ(p.Edt("edtAcqStartTime")->text(), QStringLiteral("2026/12/16 13:00:00"));
    }
}

TEST(WdtCsamtParam, FieldsReachTheEditCopyAtASaveOrALayoutEdit)
{
    Page p({kLow});
    CsamtPrmMeas *m = p.Edit();
    // Waveform 3, which a station may send, selects nothing and is kept.
    m->waveform = 3;
    m->line_no = 7;
    p.w->UpdateParam(false);
    auto *cmb = p.Get<QComboBox>("cmbFreqType");
    EXPECT_EQ(cmb->count(), 3);
    EXPECT_EQ(cmb->currentIndex(), -1);
    EXPECT_EQ(p.Edt("edtProjLineName")->text(), QStringLiteral("7"));
    p.w->UpdateParam(true);
    EXPECT_EQ(m->waveform, 3);
    cmb->setCurrentIndex(1);

    // Typing reaches the copy only at a save; text that is no number and a line that is no whole
    // number keep the values held.
    p.Edt("edtPowerAx")->setText(QStringLiteral("abc"));
    p.Edt("edtPowerBx")->setText(QStringLiteral("250.5"));
    p.Edt("edtProjLineName")->setText(QStringLiteral("x9"));
    p.Edt("edtProjName")->setText(QString::fromUtf8("工区甲"));
    p.Edt("edtFileName")->setText(QStringLiteral("line9"));
    EXPECT_EQ(m->line_no, 7);
    QSignalSpy changed(p.w.get(), &WdtCsamtParam::paramChanged);
    p.Edt("edtMNLen")->setText(QStringLiteral("25"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FLOAT_EQ(m->a_pos, -1000.0f);
    EXPECT_FLOAT_EQ(m->b_pos, 250.5f);
    EXPECT_EQ(m->line_no, 7);
    EXPECT_FLOAT_EQ(m->mn, 25.0f);
    EXPECT_STREQ(m->project_name, "工区甲");
    EXPECT_STREQ(m->file_name, "line9");
    EXPECT_EQ(m->waveform, 1);

    // The layout's M positions follow; a header click numbers the electric channels.
    p.s.SetE(0, 0, 5);
    p.s.SetE(1, 3, 9);
    p.Edt("edtFirstPolePosX")->setText(QStringLiteral("100"));
    QAbstractItemModel *lay = p.LayModel();
    EXPECT_EQ(lay->index(0, ModelCsamtDevLay::COL_M_POS).data().toString(), QStringLiteral("225"));
    p.Get<QTableView>("tbChPos")->horizontalHeader()->sectionClicked(ModelCsamtDevLay::COL_SITE);
    EXPECT_EQ(lay->index(0, ModelCsamtDevLay::COL_SITE).data().toString(), QStringLiteral("1"));
    EXPECT_EQ(lay->index(9, ModelCsamtDevLay::COL_SITE).data().toString(), QStringLiteral("2"));
    // A layout edit saves the fields and tells the dialog.
    p.Edt("edtPowerAx")->setText(QStringLiteral("-5"));
    ASSERT_TRUE(lay->setData(lay->index(9, ModelCsamtDevLay::COL_SITE), QStringLiteral("4")));
    EXPECT_FLOAT_EQ(m->a_pos, -5.0f);
    EXPECT_EQ(changed.count(), 3);
}

// The spacing field saves the page into the edit copy at every keystroke (the layout's M positions
// follow it). The operator types an MN of 0 or -5 m: the start and the frequency-table export refuse
// it by name (MN must be above 0), yet the keystroke stored it in the edit copy, and the layout's
// M column showed every electric channel at the first electrode (or walking backwards from it). A
// value outside its range must leave the edit copy as it was, as text that is no number does.
TEST(WdtCsamtParam, AnMnOutsideItsRangeTypedNeverReachesTheEditCopy)
{
    for (const char *text : {"0", "-5"}) {
        SCOPED_TRACE(text);
        Page p({kLow});
        p.s.SetE(0, 0, 2);
        p.Edt("edtMNLen")->setText(QStringLiteral("20"));
        p.Edt("edtFirstPolePosX")->setText(QStringLiteral("100"));
        ASSERT_FLOAT_EQ(p.Edit()->mn, 20.0f);
        ASSERT_TRUE(p.w->CheckParam().isEmpty()) << p.w->CheckParam().toStdString();
        QAbstractItemModel *lay = p.LayModel();
        ASSERT_EQ(lay->index(0, ModelCsamtDevLay::COL_M_POS).data().toString(), QStringLiteral("140"));

        p.Edt("edtMNLen")->setText(QString::fromLatin1(text));
        // The start names the field: the spacing typed is outside its range.
        EXPECT_FALSE(p.w->CheckParam().isEmpty());
        EXPECT_EQ(p.Edit()->mn, 20.0f);
        EXPECT_EQ(lay->index(0, ModelCsamtDevLay::COL_M_POS).data().toString().toStdString(), "140");
    }
}

// The operator has MN 20 and the first electrode at 100 on the page, an electric channel at site 2
// (M at 140), and imports a frequency table exported on another line (MN 35, first electrode 0).
// The import brings the table; the page's fields stay, and a save keeps them. But the import put the
// file's spacing and first electrode into the edit copy too, and the layout's M column, which reads
// the edit copy, showed 70 beside the fields' 20 and 100, until the next keystroke moved it back:
// the page showed two different lines at once. What the page shows must be what the copy holds.
TEST(WdtCsamtParam, AFrequencyTableImportLeavesThePageShowingWhatTheCopyHolds)
{
    test_util::TempDir dir("vexa_csamt_ftb_line");
    CsamtPrmMeas other;
    CsamtPubInitPrmMeas(&other);
    other.mn = 35.0f;
    other.first_pole = 0.0f;
    other.freq_table.freq_num = 0;
    CsamtPubFreqAppend(&other.freq_table, kHigh);
    const std::string file = dir.path("line.FTB");
    ASSERT_TRUE(CsamtFtbExport(file.c_str(), &other));

    Page p({kLow});
    p.s.SetE(0, 0, 2);
    p.Edt("edtMNLen")->setText(QStringLiteral("20"));
    p.Edt("edtFirstPolePosX")->setText(QStringLiteral("100"));
    QAbstractItemModel *lay = p.LayModel();
    ASSERT_EQ(lay->index(0, ModelCsamtDevLay::COL_M_POS).data().toString().toStdString(), "140");

    Dialogs dialogs;
    dialogs.answers = {Dialogs::Choose(file)};
    p.Click("btnImportFreqTabel");
    ASSERT_EQ(p.Rows(), 1);
    ASSERT_EQ(p.Edit()->freq_table.items[0].samplerate, kHigh.samplerate);
    const std::string mn = p.Edt("edtMNLen")->text().toStdString();
    const std::string first = p.Edt("edtFirstPolePosX")->text().toStdString();
    const std::string m_pos = lay->index(0, ModelCsamtDevLay::COL_M_POS).data().toString().toStdString();
    // The fields and the copy agree, and the M column is the fields' first electrode and two spacings.
    EXPECT_EQ(FloatToText(p.Edit()->mn).toStdString(), mn);
    EXPECT_EQ(FloatToText(p.Edit()->first_pole).toStdString(), first);
    EXPECT_EQ(m_pos, FloatToText(TextFloatValue(QString::fromStdString(first)) +
                                 2.0f * TextFloatValue(QString::fromStdString(mn)))
                         .toStdString())
        << "MN " << mn << ", first electrode " << first;
}

TEST(WdtCsamtParam, FrequencyTableFilesInAndOut)
{
    test_util::TempDir dir("vexa_csamt_ftb");
    CsamtPrmMeas other;
    CsamtPubInitPrmMeas(&other);
    snprintf(other.project_name, sizeof other.project_name, "%s", "from-file");
    other.freq_table.freq_num = 0;
    CsamtPubFreqAppend(&other.freq_table, kHigh);
    CsamtPubFreqAppend(&other.freq_table, {2400, 4.0f, 16, 20.0f});
    const std::string good = dir.path("two.FTB");
    ASSERT_TRUE(CsamtFtbExport(good.c_str(), &other));
    std::ifstream in(good, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string cut = dir.write("cut.FTB", bytes.str().substr(0, bytes.str().size() - 5));

    Page p({kLow});
    p.Edt("edtProjName")->setText(QString::fromUtf8("工区甲"));
    Dialogs dialogs;
    QSignalSpy changed(p.w.get(), &WdtCsamtParam::paramChanged);

    // A truncated file: refused, the table as it was.
    dialogs.answers = {Dialogs::Choose(cut), Dialogs::Return(QMessageBox::Ok)};
    p.Click("btnImportFreqTabel");
    ASSERT_EQ(dialogs.seen.size(), 2u);
    EXPECT_EQ(dialogs.seen[0].title, QString::fromUtf8("导入频率表"));
    EXPECT_EQ(dialogs.seen[0].filters, QStringList{QString::fromUtf8("频率表文件 (*.FTB)")});
    EXPECT_EQ(dialogs.seen[1].title, QString::fromUtf8("警告"));
    EXPECT_EQ(dialogs.seen[1].text, QString::fromUtf8("导入频率表失败！"));
    ASSERT_EQ(p.Rows(), 1);
    EXPECT_EQ(p.Edit()->freq_table.items[0].samplerate, 150);

    // A file that is not there.
    const std::string none = dir.path("none.FTB");
    dialogs.answers = {Dialogs::Choose(none), Dialogs::Return(QMessageBox::Ok)};
    p.Click("btnImportFreqTabel");
    ASSERT_EQ(dialogs.seen.size(), 4u);
    EXPECT_EQ(dialogs.seen[3].text, QString::fromUtf8("文件%1打开失败！").arg(QString::fromStdString(none)));

    // A sound file brings its table; the page's project fields stay and are what a save keeps.
    dialogs.answers = {Dialogs::Choose(good)};
    p.Click("btnImportFreqTabel");
    EXPECT_EQ(dialogs.seen.size(), 5u);
    ASSERT_EQ(p.Rows(), 2);
    EXPECT_EQ(p.FreqModel()->rowCount(), 2);
    EXPECT_EQ(p.FreqText(1, Freq::COL_RATE), QStringLiteral("2400"));
    EXPECT_EQ(p.Edt("edtProjName")->text(), QString::fromUtf8("工区甲"));
    EXPECT_EQ(changed.count(), 3);
    p.w->UpdateParam(true);
    EXPECT_STREQ(p.Edit()->project_name, "工区甲");
    EXPECT_EQ(p.Edit()->freq_table.freq_num, 2);

    // Export: the edit copy as it is; a folder that is not there cannot take it.
    const std::string out = dir.path("out.FTB");
    dialogs.answers = {Dialogs::Choose(out)};
    p.Click("btnOutputFreqTable");
    ASSERT_EQ(dialogs.seen.size(), 6u);
    EXPECT_EQ(dialogs.seen[5].title, QString::fromUtf8("导出频率表"));
    EXPECT_EQ(dialogs.seen[5].accept_mode, int(QFileDialog::AcceptSave));
    CsamtPrmMeas back{};
    ASSERT_TRUE(CsamtFtbImport(out.c_str(), &back));
    EXPECT_STREQ(back.project_name, "工区甲");
    ASSERT_EQ(back.freq_table.freq_num, 2);
    EXPECT_EQ(memcmp(back.freq_table.items, p.Edit()->freq_table.items, 2 * sizeof(CsamtFreqItem)), 0);
    const std::string lost = dir.path("missing/out.FTB");
    dialogs.answers = {Dialogs::Choose(lost), Dialogs::Return(QMessageBox::Ok)};
    p.Click("btnOutputFreqTable");
    ASSERT_EQ(dialogs.seen.size(), 8u);
    EXPECT_EQ(dialogs.seen[7].text, QString::fromUtf8("文件%1打开失败！").arg(QString::fromStdString(lost)));
    // A name that is a folder: nothing written.
    ASSERT_EQ(mkdir(dir.path("folder.FTB").c_str(), 0700), 0);
    dialogs.answers = {Dialogs::Choose(dir.path("folder.FTB")), Dialogs::Return(QMessageBox::Ok)};
    p.Click("btnOutputFreqTable");
    ASSERT_EQ(dialogs.seen.size(), 10u);
    EXPECT_EQ(dialogs.seen[9].text, QString::fromUtf8("导出频率表失败！"));
    // No name chosen: nothing.
    dialogs.answers = {Dialogs::Return(QDialog::Rejected)};
    p.Click("btnOutputFreqTable");
    EXPECT_EQ(dialogs.seen.size(), 11u);
    // A name typed without the extension gets it: the import's filter (*.FTB) lists the file.
    dialogs.answers = {Dialogs::Choose(dir.path("plain"))};
    p.Click("btnOutputFreqTable");
    EXPECT_EQ(dialogs.seen.size(), 12u);
    EXPECT_TRUE(CsamtFtbImport(dir.path("plain.FTB").c_str(), &back));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.path("plain"))));
}

// The operator types a number into a cell of the frequency table that no entry can measure with (a
// frequency of 0 or below, no cycles, a rate of 0): the cell takes it, in the warning colour, and a
// start refuses the row. "Export frequency table" is pressed: it must refuse the row as the start
// does and write nothing, for the page's own import refuses such a file by its key. (Seen: no box,
// the FTB is written with the value, and importing it back fails with items[0].<key>.)
TEST(WdtCsamtParam, AnExportRefusesATableCellThatTheStartAndTheImportRefuse)
{
    const struct {
        int col;
        const char *text;
    } rows[] = {{Freq::COL_FREQ, "-5"}, {Freq::COL_FREQ, "0"}, {Freq::COL_CYCLES, "0"}, {Freq::COL_RATE, "0"}};
    for (const auto &r : rows) {
        SCOPED_TRACE(std::to_string(r.col) + " \"" + r.text + "\"");
        test_util::TempDir dir("vexa_csamt_ftb_cell");
        Page p({kLow, kHigh});
        ASSERT_TRUE(p.FreqModel()->setData(p.FreqModel()->index(0, r.col), QString::fromLatin1(r.text)));
        const CsamtFreqItem held = p.Edit()->freq_table.items[0];
        const std::string out = dir.path("cell.FTB");
        std::vector<QString> boxes;
        UiSetModalHook([&](QDialog *d) {
            if (auto *fd = qobject_cast<QFileDialog *>(d)) {
                fd->selectFile(QString::fromStdString(out));
                return int(QDialog::Accepted);
            }
            auto *box = qobject_cast<QMessageBox *>(d);
            boxes.push_back(box ? box->text() : d->windowTitle());
            return int(QMessageBox::Ok);
        });
        p.Click("btnOutputFreqTable");
        UiSetModalHook(nullptr);
        EXPECT_EQ(boxes.size(), 1u) << "the row is refused by a box";
        const bool written = QFileInfo::exists(QString::fromStdString(out));
        EXPECT_FALSE(written) << "a file was written";
        if (written) {
            CsamtPrmMeas back{};
            std::string key, value;
            EXPECT_TRUE(CsamtFtbImport(out.c_str(), &back, &key, &value))
                << "the page's own import refuses what its export wrote: " << key << " = " << value;
        }
        EXPECT_EQ(memcmp(&p.Edit()->freq_table.items[0], &held, sizeof held), 0);
    }
}

TEST(WdtCsamtParam, CalibrationFilesLoadAndClearAndTheResultsFollow)
{
    test_util::TempDir dir("vexa_csamt_clc");
    const std::string k7 = dir.write("K7.CLC", clx_test::File(true, {{0, 10.0f, {{1.0f, 0.0f}}}}));
    const std::string bad = dir.write("K8.CLC", "not a calibration file");
    Page p({kLow});
    p.s.SetH(0, 2, "K7");
    p.s.SetE(1, 0, 0, "K7");
    p.s.At(0)->ApplyParamDev();
    p.s.At(1)->ApplyParamDev();
    p.s.meas.ApplyParamMeas();
    p.w->UpdateParam(false);
    CResult *res = p.s.meas.GetResult();
    ASSERT_EQ(res->GetChNum(), 0) << "not laid out yet";
    QAbstractItemModel *lay = p.LayModel();
    const QModelIndex coil = lay->index(2, ModelCsamtDevLay::COL_COIL);
    auto warned = [&] { return coil.data(Qt::ForegroundRole).value<QBrush>().color() == QColor(176, 23, 31); };
    EXPECT_TRUE(warned());

    Dialogs dialogs;
    dialogs.answers = {Dialogs::Return(QDialog::Rejected)};
    p.Click("btnAddClc");
    EXPECT_EQ(res->GetChNum(), 0) << "nothing chosen, nothing recomputed";
    dialogs.answers = {[&](QDialog *d) {
                           auto *fd = qobject_cast<QFileDialog *>(d);
                           fd->setDirectory(QString::fromStdString(dir.dir()));
                           fd->selectFile(QStringLiteral("\"K7.CLC\" \"K8.CLC\""));
                           return int(QDialog::Accepted);
                       },
                       Dialogs::Return(QMessageBox::Ok)};
    p.Click("btnAddClc");
    ASSERT_EQ(dialogs.seen.size(), 3u);
    EXPECT_EQ(dialogs.seen[1].title, QString::fromUtf8("导入标定"));
    EXPECT_EQ(dialogs.seen[1].filters, QStringList{QStringLiteral("files(*.CLC)")});
    EXPECT_EQ(dialogs.seen[1].file_mode, int(QFileDialog::ExistingFiles));
    EXPECT_EQ(dialogs.seen[2].title, QString::fromUtf8("警告"));
    // The refusal names the file that failed and why; the one that loaded is not in it.
    EXPECT_TRUE(dialogs.seen[2].text.startsWith(QString::fromUtf8("导入标定文件失败！\n"))) << dialogs.seen[2].text.toStdString();
    EXPECT_TRUE(dialogs.seen[2].text.contains(QStringLiteral("K8.CLC"))) << dialogs.seen[2].text.toStdString();
    EXPECT_TRUE(dialogs.seen[2].text.contains(QString::fromUtf8("短于132字节的文件头"))) << dialogs.seen[2].text.toStdString();
    EXPECT_FALSE(dialogs.seen[2].text.contains(QStringLiteral("K7.CLC")));
    // The file that loaded stays, its coil turns normal, and the results were computed again over
    // the stations' sent layouts.
    EXPECT_EQ(p.Label("lbClcNum"), QStringLiteral("1"));
    EXPECT_FALSE(warned());
    EXPECT_EQ(res->GetChNum(), 1);
    EXPECT_EQ(res->GetFreqNum(), 1);

    p.s.SetE(1, 1, 1, "K7");
    p.s.At(1)->ApplyParamDev();
    p.Click("btnEmptyClc");
    EXPECT_EQ(p.Label("lbClcNum"), QStringLiteral("0"));
    EXPECT_TRUE(warned());
    EXPECT_EQ(res->GetChNum(), 2);
}

// How an operator sees a calibration file refused for ending inside a record, in both languages
// (VEXA_SHOT_DIR names where the pictures go): the file's path and the record it ends in.
TEST(WdtCsamtParam, ACutCalibrationFileIsRefusedByItsRecordInBothLanguages)
{
    test_util::TempDir dir("vexa_csamt_clc_cut");
    const std::string whole = clx_test::File(true, {{0, 10.0f, {{1.0f, 0.0f}}}, {0, 100.0f, {{2.0f, 0.5f}}}});
    const std::string path = dir.write("K7.CLC", whole.substr(0, whole.size() - 7));
    for (const bool english : {false, true}) {
        std::unique_ptr<views_test::English> en(english ? new views_test::English : nullptr);
        const QString lang = english ? QStringLiteral("en") : QStringLiteral("zh");
        Page p({kLow});
        p.w->show();
        Dialogs dialogs;
        dialogs.answers = {Dialogs::Choose(path), [&lang](QDialog *d) {
                               d->show();
                               test_util::SaveWidgetShot(*d, QStringLiteral("csamt_clc_cut_box_%1.png").arg(lang));
                               d->hide();
                               return int(QMessageBox::Ok);
                           }};
        p.Click("btnAddClc");
        ASSERT_EQ(dialogs.seen.size(), 2u);
        EXPECT_EQ(dialogs.seen[1].text.toStdString(),
                  (english ? QStringLiteral("A calibration file could not be loaded!\n%1: The file ends inside record 2: "
                                            "it holds 25 of the record's 32 bytes (NCHN 1)!")
                           : QString::fromUtf8("导入标定文件失败！\n%1：文件在第2个记录中结束：该记录只有25字节，应为32字节（NCHN为1）！"))
                      .arg(QString::fromStdString(path))
                      .toStdString());
        EXPECT_EQ(p.Label("lbClcNum"), QStringLiteral("0"));
    }
}

// Pictures with a filled table and layout: VEXA_SHOT_DIR names where they go.
// The kind and rate cells edit through a list: a value the list lacks (a kind the station reports,
// a rate the table holds) is shown as it is and kept when the editor opens and closes, and a text
// that names no kind or rate is refused, the cell keeping its value. A choice still takes.
TEST(WdtCsamtParam, ChoiceCellsKeepWhatTheyHoldWhateverWayTheyAreEdited)
{
    using cell_test::Way;
    const int kAny = -1;
    const struct {
        const char *name;
        bool kind;  // the kind cell of station 0 CH1, else the rate cell of row 1
        int held;
        Way way;
        const char *text;
        int stored;  // kAny: what was held
        const char *shown;  // what the editor shows on opening (OpenClose and Typed)
    } rows[] = {
        {"electric, opened", true, CSAMT_CH_E, Way::OpenClose, "", kAny, "电道"},
        {"current, opened", true, 3, Way::OpenClose, "", kAny, "电流"},
        {"kind 9, opened", true, 9, Way::OpenClose, "", kAny, "9"},
        {"no kind, opened", true, CSAMT_CH_NONE, Way::OpenClose, "", kAny, "无效"},
        {"current, typed abc", true, 3, Way::Typed, "abc", kAny, "电流"},
        {"electric, pasted abc", true, CSAMT_CH_E, Way::Pasted, "abc", kAny, ""},
        {"current, pasted abc", true, 3, Way::Pasted, "abc", kAny, ""},
        {"electric, pasted empty", true, CSAMT_CH_E, Way::Pasted, "", kAny, ""},
        {"electric, pasted a number", true, CSAMT_CH_E, Way::Pasted, "2", kAny, ""},
        {"current, magnetic chosen", true, 3, Way::Choose, "磁道", CSAMT_CH_H, ""},
        {"electric, current pasted", true, CSAMT_CH_E, Way::Pasted, "电流", 3, ""},
        {"rate 2400, opened", false, 2400, Way::OpenClose, "", kAny, "2400"},
        {"rate 1234, opened", false, 1234, Way::OpenClose, "", kAny, "1234"},
        {"rate 1234, typed abc", false, 1234, Way::Typed, "abc", kAny, "1234"},
        {"rate 1234, pasted abc", false, 1234, Way::Pasted, "abc", kAny, ""},
        {"rate 1234, pasted empty", false, 1234, Way::Pasted, "", kAny, ""},
        {"rate 1234, 150 chosen", false, 1234, Way::Choose, "150", 150, ""},
    };
    Page p({kLow, kHigh});
    p.w->show();
    QTableView *lay = p.Get<QTableView>("tbChPos");
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.name) + ", " + cell_test::WayName(r.way));
        if (r.kind) {
            CsamtPrmCh ch = p.s.At(0)->GetPrmCh();
            ch.ch_type[0] = r.held;
            p.s.At(0)->SetPrmCh(ch);
        } else {
            p.Edit()->freq_table.items[1].samplerate = r.held;
        }
        QTableView *view = r.kind ? lay : p.FreqView();
        const QModelIndex cell =
            r.kind ? view->model()->index(0, ModelCsamtDevLay::COL_TYPE) : view->model()->index(1, Freq::COL_RATE);
        const QString before = cell.data().toString();
        const cell_test::Opened o = cell_test::Edit(view, cell, r.way, QString::fromUtf8(r.text));
        if (r.way == Way::OpenClose || r.way == Way::Typed) {
            EXPECT_TRUE(o.opened);
            EXPECT_EQ(o.shown, QString::fromUtf8(r.shown));
        }
        const int now = r.kind ? p.s.At(0)->GetPrmCh().ch_type[0] : p.Edit()->freq_table.items[1].samplerate;
        EXPECT_EQ(now, r.stored == kAny ? r.held : r.stored);
        if (r.stored == kAny)
            EXPECT_EQ(cell.data().toString(), before);
        EXPECT_EQ(view->indexWidget(cell), nullptr) << "the editor stayed open";
    }
}

// The operator types a project name and a file name of 300 bytes (the block's fields hold 255 and
// the NUL), then a spacing: the keystroke saves the page. The start has no word for either, and the
// edit copy (which the start sends to every station and an FTB export writes) holds the first 255
// bytes, a name nobody typed. The MT page refuses such a name by its field; here it must be refused
// by name too, and the copy keep the names it held.
TEST(WdtCsamtParam, ANameLongerThanItsFieldIsRefusedByNameNotCut)
{
    const struct {
        const char *edit;
        const char *label;
    } names[] = {{"edtProjName", "label_proj"}, {"edtFileName", "label_file"}};
    for (const auto &n : names) {
        SCOPED_TRACE(n.edit);
        Page p({kLow});
        p.s.SetE(0, 0, 2);
        p.Edt("edtProjName")->setText(QStringLiteral("zone"));
        p.Edt("edtFileName")->setText(QStringLiteral("line9"));
        p.Edt("edtMNLen")->setText(QStringLiteral("21"));
        ASSERT_STREQ(p.Edit()->project_name, "zone");
        ASSERT_STREQ(p.Edit()->file_name, "line9");
        ASSERT_TRUE(p.w->CheckParam().isEmpty()) << p.w->CheckParam().toStdString();

        const QString typed(300, QLatin1Char('n'));
        p.Edt(n.edit)->setText(typed);
        p.Edt("edtMNLen")->setText(QStringLiteral("25"));
        const QString refused = p.w->CheckParam();
        EXPECT_TRUE(refused.contains(p.Label(n.label))) << "refusal: \"" << refused.toStdString() << "\"";
        EXPECT_STREQ(p.Edit()->project_name, "zone");
        EXPECT_STREQ(p.Edit()->file_name, "line9");
    }
}

TEST(WdtCsamtParam, PicturesInChineseAndEnglish)
{
    for (const QString &lang : {QStringLiteral("zh"), QStringLiteral("en")}) {
        std::unique_ptr<views_test::English> en;
        if (lang == QLatin1String("en"))
            en = std::make_unique<views_test::English>();
        Page p({kLow, {2400, 64.0f, 32, 0.0f}, kHigh, {24000, 1024.0f, 128, 0.0f}, {1000, 0.0f, 8, 0.0f}});
        p.s.SetE(0, 0, 0, "K1");
        p.s.SetE(0, 1, 1, "K1");
        p.s.SetH(0, 2, "K1");
        p.s.SetH(0, 3, "K2");
        p.s.SetE(1, 0, 2, "K3");
        p.s.SetE(1, 1, 3, "K1");
        p.s.SetGps(0, 1797422400);
        p.Edit()->mn = 20.0f;
        p.Edit()->first_pole = 100.0f;
        snprintf(p.Edit()->project_name, CSAMT_PRM_TEXT_SIZE, "%s", "测区一");
        snprintf(p.Edit()->file_name, CSAMT_PRM_TEXT_SIZE, "%s", "L100");
        p.w->UpdateParam(false);
        p.w->UpdateGpsTime();
        p.w->show();
        // The stretched header sections are laid out on the next pass of the event loop.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(p.Get<QComboBox>("cmbFreqType")->itemText(1),
                  lang == QLatin1String("en") ? QStringLiteral("Pseudo-random wave") : QString::fromUtf8("伪随机波"));
        test_util::SaveWidgetShot(*p.w, QStringLiteral("csamt_param_%1.png").arg(lang));
    }
}

} // namespace
