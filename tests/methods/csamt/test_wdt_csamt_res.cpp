// The CSAMT results page over a measurement whose result the test fills by hand: the frequency view
// first, the pages the combo switches, the frequency box of the applied table rebuilt on every show,
// the total and remaining time, and the CRS save from the button and on every result final, with
// its boxes answered through the modal hook; pictures of each page in Chinese and English.
#include "methods/csamt/wdt_csamt_res.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <cmath>
#include <map>
#include <memory>

#include <sys/stat.h>

#include "methods/csamt/wdt_csamt_show_freq.h"
#include "views/custom_plot.h"
#include "methods/csamt/wdt_csamt_show_space.h"
#include "processing/csamt_prm.h"
#include "file_size_limit.h"
#include "test_util.h"
#include "views/modal_answers.h"
#include "views/plot_fixture.h"
#include "views/res_fixture.h"
#include "widget_child.h"
#include "widget_shot.h"

namespace {

using view_test::Dialogs;

// Entries (2400 Hz, 8 Hz, 8) and (150 Hz, 1 Hz, 256), square wave, 2 harmonics, 16 s pauses.
struct Survey {
    Survey()
    {
        views_test::SetCsamtTable(meas.GetParamMeasApplied(), {{2400, 8.0f, 8, 16.0f}, {150, 1.0f, 256, 16.0f}}, 2);
        views_test::FillCsamtResult(&meas, 4, 2);
    }
    CsamtPrmMeas &prm() { return *meas.GetParamMeasApplied(); }
    CGeoMeasCsamt meas;
};

using test_util::Child;
using test_util::Items;

std::string SaveBytes(CGeoMeasCsamt *meas)
{
    char *buf = nullptr;
    size_t n = 0;
    FILE *f = open_memstream(&buf, &n);
    EXPECT_TRUE(meas->SaveResToFile(f));
    fclose(f);
    std::string out(buf, n);
    free(buf);
    return out;
}

TEST(WdtCsamtRes, PagesFrequencyBoxAndTimes)
{
    Survey s;
    WdtCsamtRes page(&s.meas);
    auto *show_type = Child<QComboBox>(&page, "cmbShowType");
    auto *freq = Child<QComboBox>(&page, "cmbFreq");
    QWidget *pages[] = {Child<QWidget>(&page, "grbShowTable"), Child<QWidget>(&page, "wdtShowFreq"),
                        Child<QWidget>(&page, "wdtShowSpace")};
    EXPECT_EQ(show_type->currentIndex(), int(WdtCsamtRes::PAGE_FREQ));
    EXPECT_EQ(Items(show_type), (QStringList{QString::fromUtf8("数据表格"), QString::fromUtf8("频域视图"),
                                             QString::fromUtf8("空间视图")}));
    page.resize(1100, 640);
    page.show();
    for (int p = 0; p < 3; ++p) {
        show_type->setCurrentIndex(p);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(pages[i]->isVisible(), i == p) << p << " " << i;
    }

    EXPECT_EQ(Items(freq), (QStringList{"8Hz(1-1)", "24Hz(1-2)", "1Hz(2-1)", "3Hz(2-2)"}));
    EXPECT_EQ(Child<QLabel>(&page, "lbTotalTime")->text(), QString::fromUtf8("4分49秒"));
    // Shown, the remaining time is already the idle stations' 0, not the form's placeholder.
    EXPECT_EQ(Child<QLabel>(&page, "lbLeftTime")->text(), QString::fromUtf8("0秒"));
    page.onTimer1S();
    EXPECT_EQ(Child<QLabel>(&page, "lbLeftTime")->text(), QString::fromUtf8("0秒"));

    // Every show rebuilds the box from the applied block; a shorter list starts from its first entry.
    freq->setCurrentIndex(3);
    s.prm().harm_num = 1;
    page.hide();
    page.show();
    EXPECT_EQ(Items(freq), (QStringList{"8Hz(1-1)", "1Hz(2-1)"}));
    EXPECT_EQ(freq->currentIndex(), 0);
    ASSERT_EQ(page.FreqPairs().size(), 2);
    EXPECT_EQ(page.FreqPairs()[1], qMakePair(1, 0));

    // An empty table: no entry, no pair read, the table still answers.
    s.prm().freq_table.freq_num = 0;
    page.hide();
    page.show();
    EXPECT_EQ(freq->count(), 0);
    EXPECT_TRUE(page.FreqPairs().isEmpty());
    page.onUpdateResList();
    EXPECT_EQ(Child<QLabel>(&page, "lbTotalTime")->text(), QString::fromUtf8("0秒"));
}

// Sixteen stations of two channels each report a result, each in its own pass of the event loop as
// their replies come: the shown plots are drawn once at the page's next tick, the hidden view not at
// all until it is shown, and a tick with no news draws nothing.
TEST(WdtCsamtRes, RedrawsOnceATickWhateverTheStationsReporting)
{
    constexpr int kStations = 16;
    CGeoMeasCsamt meas;
    views_test::SetCsamtTable(meas.GetParamMeasApplied(), {{2400, 8.0f, 8, 16.0f}, {150, 1.0f, 256, 16.0f}}, 2);
    views_test::FillCsamtResult(&meas, 2 * kStations, 2);
    WdtCsamtRes page(&meas);
    // The test is the clock.
    for (QTimer *t : page.findChildren<QTimer *>())
        if (t->interval() == 1000)
            t->stop();
    page.resize(1100, 640);
    page.show();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    std::map<QCustomPlot *, int> replots;
    for (QCustomPlot *p : page.findChildren<QCustomPlot *>())
        QObject::connect(p, &QCustomPlot::afterReplot, [&replots, p] { ++replots[p]; });
    auto count = [&](bool visible) {
        int n = 0;
        for (QCustomPlot *p : page.findChildren<QCustomPlot *>())
            n += p->isVisible() == visible ? replots[p] : 0;
        return n;
    };
    const int shown_plots = int(Child<QWidget>(&page, "wdtShowFreq")->findChildren<QCustomPlot *>().size());
    ASSERT_GT(shown_plots, 0);

    // The last station's first point changes: both plots, drawn one after the other, show it.
    constexpr int kRow = 2 * kStations - 1;
    ResItem changed = meas.GetResult()->GetResItem(kRow, 0, 0);
    changed.stat[RES_APP].value = 4321.0f;
    changed.stat[RES_APP_PH].value = 0.5f;
    meas.GetResult()->SetResItem(kRow, 0, 0, changed);
    for (int station = 0; station < kStations; ++station) {
        emit meas.resultUpdated();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(count(true) + count(false), 0) << "drawn per station";
    page.onTimer1S();
    QCoreApplication::processEvents();
    EXPECT_EQ(count(true), shown_plots);
    EXPECT_EQ(count(false), 0) << "the hidden view was drawn";
    auto *freq_view = Child<CWdtCsamtShowFreq>(&page, "wdtShowFreq");
    auto holds = [](const std::vector<QCPGraph *> &graphs, double value) {
        // The row's line curve, which holds every measured point.
        const QCPGraph *g = graphs.at(size_t(3 * kRow + 2));
        for (int i = 0; i < g->dataCount(); ++i)
            if (std::fabs(g->data()->at(i)->value - value) < 1e-3)
                return true;
        return false;
    };
    EXPECT_TRUE(holds(freq_view->GetGraphsAmp(), 4321.0));
    EXPECT_TRUE(holds(freq_view->GetGraphsPh(), 0.5 * 180.0 / M_PI));
    page.onTimer1S();
    QCoreApplication::processEvents();
    EXPECT_EQ(count(true), shown_plots) << "a tick without news drew again";

    // The space view, stale since the reports, is drawn when shown, and not again at the tick.
    replots.clear();
    Child<QComboBox>(&page, "cmbShowType")->setCurrentIndex(WdtCsamtRes::PAGE_SPACE);
    QCoreApplication::processEvents();
    const int on_show = count(true);
    EXPECT_GE(on_show, shown_plots);
    page.onTimer1S();
    QCoreApplication::processEvents();
    EXPECT_EQ(count(true), on_show);
}

TEST(WdtCsamtRes, SaveFromTheButtonAndOnceWhenAllFinal)
{
    test_util::WorkDir work("vexa_crs");
    Survey s;
    snprintf(s.prm().file_name, sizeof s.prm().file_name, "%s", "../../x");
    WdtCsamtRes page(&s.meas);
    page.show();
    auto *save = Child<QPushButton>(&page, "btnSaveToFile");
    Dialogs dialogs;

    // Cancel: nothing written, no box. The station's name never leads out of the working folder.
    dialogs.answers = {Dialogs::Return(QDialog::Rejected)};
    save->click();
    ASSERT_EQ(dialogs.seen.size(), 1u);
    EXPECT_EQ(dialogs.seen[0].title, QString::fromUtf8("保存CRS文件"));
    EXPECT_EQ(dialogs.seen[0].filters, QStringList{QString::fromUtf8("CRS文件 (*.CRS)")});
    EXPECT_EQ(dialogs.seen[0].proposed, QDir::currentPath() + QStringLiteral("/x.CRS"));
    EXPECT_TRUE(QDir(work.dir().c_str()).entryList(QDir::Files).isEmpty());

    // Every result final: the dialog opens by itself; the file holds what the measurement writes.
    const std::string path = work.dir() + "/a.CRS";
    dialogs.answers = {Dialogs::Choose(path), Dialogs::Return(QMessageBox::Ok)};
    emit s.meas.resAllCalOk();
    ASSERT_EQ(dialogs.seen.size(), 3u);
    EXPECT_EQ(dialogs.seen[2].text, QString::fromUtf8("文件保存成功！"));
    EXPECT_EQ(test_util::TempDir::read(path), SaveBytes(&s.meas));
    EXPECT_FALSE(SaveBytes(&s.meas).empty());

    // A name held by a device (replaced at the operator's word) or a folder cannot be opened; a disk
    // that fills during the write (a file size limit as its stand-in) loses the write: a warning
    // each, nothing half written, the results kept for another save.
    ASSERT_EQ(mkdir((work.dir() + "/b.CRS").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((work.dir() + "/p.CRS").c_str(), 0600), 0);
    dialogs.answers = {Dialogs::Choose(work.dir() + "/p.CRS"), Dialogs::Return(QMessageBox::Yes),
                       Dialogs::Return(QMessageBox::Ok),
                       Dialogs::Choose(work.dir() + "/b.CRS"), Dialogs::Return(QMessageBox::Ok),
                       Dialogs::Choose(work.dir() + "/c.CRS"), Dialogs::Return(QMessageBox::Ok)};
    save->click();
    save->click();
    {
        test_util::FileSizeLimit limit(16);
        ASSERT_TRUE(limit.set());
        save->click();
    }
    ASSERT_EQ(dialogs.seen.size(), 10u);
    EXPECT_EQ(dialogs.seen[4].text, QString::fromUtf8("p.CRS 已存在。\n要替换它吗？"));
    EXPECT_EQ(dialogs.seen[5].text, QString::fromUtf8("文件%1打开失败！").arg(QString::fromStdString(work.dir() + "/p.CRS")));
    EXPECT_EQ(dialogs.seen[7].text, QString::fromUtf8("文件%1打开失败！").arg(QString::fromStdString(work.dir() + "/b.CRS")));
    EXPECT_EQ(dialogs.seen[9].text, QString::fromUtf8("文件%1写入失败！").arg(QString::fromStdString(work.dir() + "/c.CRS")));
    EXPECT_EQ(dialogs.seen[9].icon, int(QMessageBox::Warning));
    EXPECT_EQ(QDir(work.dir().c_str()).entryList(QDir::Files), QStringList{QStringLiteral("a.CRS")});

    // The same results save again; a name typed without the extension gets it, so that the open
    // dialogs (filter *.CRS) list the file.
    dialogs.answers = {Dialogs::Choose(work.dir() + "/c"), Dialogs::Return(QMessageBox::Ok)};
    save->click();
    ASSERT_EQ(dialogs.seen.size(), 12u);
    EXPECT_EQ(dialogs.seen[11].text, QString::fromUtf8("文件保存成功！"));
    EXPECT_EQ(test_util::TempDir::read(work.dir() + "/c.CRS"), SaveBytes(&s.meas));
    EXPECT_EQ(QDir(work.dir().c_str()).entryList({QStringLiteral("*.CRS")}, QDir::Files),
              (QStringList{QStringLiteral("a.CRS"), QStringLiteral("c.CRS")}));
}

TEST(WdtCsamtRes, Pictures)
{
    for (bool english : {false, true}) {
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        Survey s;
        WdtCsamtRes page(&s.meas);
        page.resize(1200, 700);
        page.show();
        auto *show_type = Child<QComboBox>(&page, "cmbShowType");
        const char *names[] = {"table", "freq", "space"};
        for (int p = 0; p < 3; ++p) {
            show_type->setCurrentIndex(p);
            page.onUpdateShowResult();
            QCoreApplication::processEvents(); // the splitter lays out the page it now shows
            test_util::SaveWidgetShot(page, QStringLiteral("csamt_res_%1_%2.png")
                                                .arg(QLatin1String(names[p]))
                                                .arg(english ? QStringLiteral("en") : QStringLiteral("zh")));
        }
        EXPECT_EQ(Child<QPushButton>(&page, "btnSaveToFile")->text(),
                  english ? QStringLiteral("Save to file") : QString::fromUtf8("保存到文件"));
    }
}

} // namespace
