// The file transfer dialog end to end against simulated stations found by discovery, each with an
// in-memory file tree, boxes answered through the modal hook and a temporary working folder: the
// form and its directories per mode, listing (at once when shown, not after SetDevs, offline
// stations, interrupted), choosing by date and by header, downloads (existing files, a sub-folder
// per station, unticking a queued file, interrupting), deletes, hostile names and a dropped
// connection as the dialog meets them, jobs that outlive a new show, and pictures in both languages.
#include "tools/dlg_download_file.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include "core/cmd_catalog.h"
#include "core/live_acq_station.h"
#include "core/station/dev_mgr.h"
#include "sim/sim_files.h"
#include "views/modal_answers.h"
#include "views/plot_fixture.h"

namespace {

class Env : public core_test::GlobalJobsEnv {
public:
    void SetUp() override
    {
        // File times are shown and chosen as local dates.
        setenv("TZ", "Asia/Shanghai", 1);
        tzset();
        core_test::GlobalJobsEnv::SetUp();
    }
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new Env);

using Bytes = std::vector<uint8_t>;
using view_test::Dialogs;
constexpr int kWaitMs = 20000;

Bytes pattern(size_t n, uint8_t seed = 7)
{
    Bytes v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(seed + i * 31 + i / 253);
    return v;
}

std::string text_of(const Bytes &b)
{
    return std::string(b.begin(), b.end());
}

int32_t at(const char *local)
{
    return int32_t(QDateTime::fromString(QString::fromUtf8(local), QStringLiteral("yyyy/MM/dd HH:mm:ss")).toSecsSinceEpoch());
}

template <class W>
W *child(QWidget &dlg, const char *name)
{
    W *w = dlg.findChild<W *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// A discovered station with a file tree (which outlives the station's thread) and its CDev.
struct Station {
    explicit Station(const char *base) : st(base, core_test::live_ports())
    {
        tree.install(st.inst);
        dev = std::make_shared<CDev>(nullptr, st.name);
    }
    std::vector<sim::Request> requests(uint8_t code) const
    {
        std::vector<sim::Request> out;
        for (const sim::Request &r : st.inst.snapshot().requests) {
            if (r.frame.code == code)
                out.push_back(r);
        }
        return out;
    }
    // The directory each count request asked for.
    std::vector<std::string> listed() const
    {
        std::vector<std::string> out;
        for (const sim::Request &r : requests(sim::kCodeFileCnt))
            out.push_back(r.frame.find(0)->as_str());
        return out;
    }
    void hold()
    {
        sim::Faults f = st.inst.faults();
        f.hold = true;
        st.inst.set_faults(f);
    }
    QString name() const { return QString::fromStdString(st.name); }

    sim::FileTree tree;
    core_test::DiscoveredStation st;
    bool found = false;
    CDevPtr dev;
};

// The stations in use while it lives.
struct InUse {
    explicit InUse(const std::vector<CDevPtr> &devs) { CDevMgr::Instance()->SetDevList(devs); }
    ~InUse() { CDevMgr::Instance()->SetDevList({}); }
};

bool idle(DlgDownloadFile &dlg)
{
    return QTest::qWaitFor([&] { return !dlg.IsJobRunning(); }, kWaitMs);
}

QTableView *dev_table(DlgDownloadFile &dlg)
{
    return child<QTableView>(dlg, "tableDevDir");
}

QTableView *batch_table(DlgDownloadFile &dlg)
{
    return child<QTableView>(dlg, "tableTransFile");
}

// "name:ticked" of every row of a table.
std::vector<std::string> rows(QTableView *table)
{
    std::vector<std::string> out;
    const QAbstractItemModel *m = table->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        const bool on = m->index(r, ModelTransFile::COL_CHECK).data(Qt::CheckStateRole).toInt() == Qt::Checked;
        out.push_back(m->index(r, ModelTransFile::COL_NAME).data().toString().toStdString() + (on ? ":1" : ":0"));
    }
    return out;
}

void set_folder(DlgDownloadFile &dlg, const std::string &path)
{
    QTreeView *tree = child<QTreeView>(dlg, "treeLocalDir");
    auto *model = static_cast<QFileSystemModel *>(tree->model());
    const QModelIndex idx = model->index(QString::fromStdString(path));
    ASSERT_TRUE(idx.isValid()) << path;
    tree->setCurrentIndex(idx);
}

// Every entry below the folder ("a", "sub/b"), sorted.
std::vector<std::string> tree_of(const std::string &dir, const std::string &rel = "")
{
    std::vector<std::string> out;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return out;
    while (dirent *e = readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..")
            continue;
        out.push_back(rel + n);
        struct stat st;
        if (lstat((dir + "/" + n).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            for (const std::string &sub : tree_of(dir + "/" + n, rel + n + "/"))
                out.push_back(sub);
        }
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// Ticks the listed files of those names and unticks the others.
void tick_only(DlgDownloadFile &dlg, const std::set<QString> &names)
{
    QAbstractItemModel *listing = dev_table(dlg)->model();
    for (int r = 0; r < listing->rowCount(); ++r) {
        const bool on = names.count(listing->index(r, ModelTransFile::COL_NAME).data().toString()) > 0;
        listing->setData(listing->index(r, ModelTransFile::COL_CHECK), on ? Qt::Checked : Qt::Unchecked,
                         Qt::CheckStateRole);
    }
}

// Every text the running jobs put into the info label, in order.
struct Infos {
    explicit Infos(DlgDownloadFile &dlg)
    {
        QObject::connect(&dlg, &DlgDownloadFile::updateCmdInfo, &dlg,
                         [this](const QString &t) { texts.push_back(t.toStdString()); }, Qt::QueuedConnection);
    }
    bool has(const std::string &t) const { return std::find(texts.begin(), texts.end(), t) != texts.end(); }
    std::vector<std::string> texts;
};


// The stations of the live tests, started together so that one round of discovery finds them all;
// each test has its own.
class DlgDownloadFileLive : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        for (const char *base : {"dl-list", "dl-list", "dl-emb", "dl-emb", "dl-stop", "dl-down", "dl-untick", "dl-del",
                                 "dl-again", "dl-host", "dl-shot", "dl-en"})
            s_stations.push_back(std::make_unique<Station>(base));
        for (auto &st : s_stations)
            st->found = st->st.wait_found() != nullptr;
    }
    static void TearDownTestSuite() { s_stations.clear(); }
    // The n-th station of that base name.
    static Station &St(const char *base, int n = 0)
    {
        for (auto &st : s_stations) {
            if (st->st.name.rfind(std::string(base) + "-d", 0) == 0 && n-- == 0)
                return *st;
        }
        throw std::runtime_error(base);
    }

private:
    static inline std::vector<std::unique_ptr<Station>> s_stations;
};

TEST(DlgDownloadFile, FormAndDirectoriesPerMode)
{
    InUse in_use({});
    struct Row {
        int mode;
        std::vector<std::string> entries;
    } table[] = {
        {-1, {"MT/DATA", "MT/CLB", "AMT/DATA", "CSAMT/DATA", "AMT&CSAMT/CLB", "SIP/DATA", "log"}},
        {0, {"AMT/DATA", "AMT&CSAMT/CLB", "log"}},
        {1, {"MT/DATA", "MT/CLB", "log"}},
        {4, {"log"}},
        {5, {"log"}},
        {6, {"log"}},
    };
    for (const Row &r : table) {
        SCOPED_TRACE(r.mode);
        DlgDownloadFile dlg(r.mode);
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("文件传输"));
        EXPECT_TRUE(dlg.windowFlags() & Qt::WindowMaximizeButtonHint);
        EXPECT_FALSE(dlg.windowFlags() & Qt::WindowContextHelpButtonHint);
        QComboBox *cmb = child<QComboBox>(dlg, "cmbGeoMethod");
        std::vector<std::string> entries;
        for (int i = 0; i < cmb->count(); ++i)
            entries.push_back(cmb->itemText(i).toStdString());
        EXPECT_EQ(entries, r.entries);
        EXPECT_EQ(cmb->currentIndex(), 0);
        EXPECT_TRUE(dev_table(dlg)->isColumnHidden(ModelTransFile::COL_DIR));
        EXPECT_TRUE(batch_table(dlg)->isColumnHidden(ModelTransFile::COL_TIME));
        EXPECT_TRUE(child<QPushButton>(dlg, "btnAddTransFile")->isHidden());
        EXPECT_TRUE(child<QGroupBox>(dlg, "grpTransFiles")->isHidden());
        EXPECT_EQ(child<QGroupBox>(dlg, "grpDevFiles")->title(), QStringLiteral("仪器目录(共0个文件，已选0，总共0B)"));
        EXPECT_EQ(child<QLabel>(dlg, "labelTransInfo")->text(), QStringLiteral("传输信息显示栏"));
        const QDate today = QDate::currentDate();
        EXPECT_EQ(child<QLineEdit>(dlg, "edtEndDate")->text(), today.toString(QStringLiteral("yyyy/MM/dd")));
        EXPECT_EQ(child<QLineEdit>(dlg, "edtStartDate")->text(),
                  today.addDays(-1).toString(QStringLiteral("yyyy/MM/dd")));
    }
}

// The stand-alone dialog lists the first station's "MT/DATA" when shown, every file ticked; an
// offline station lists nothing; the combined calibration entry lists "AMT/CLB"; dates choose both
// ends included; a header click unticks the date box before it toggles or sorts.
TEST_F(DlgDownloadFileLive, ListsChoosesAndSorts)
{
    test_util::WorkDir work("vexa_dl_list");
    Station &a = St("dl-list", 0), &b = St("dl-list", 1);
    ASSERT_TRUE(a.found);
    ASSERT_TRUE(b.found);
    a.tree.add("MT/DATA", "b.dat", pattern(300), at("2026/12/14 23:59:59"));
    a.tree.add("MT/DATA", "a.dat", pattern(2000), at("2026/12/15 00:00:00"));
    a.tree.add("MT/DATA", "c.dat", pattern(10), at("2026/12/16 23:59:59"));
    a.tree.add("MT/DATA", "d.dat", pattern(20), at("2026/12/17 00:00:00"));
    b.tree.add("AMT/CLB", "coil.clb", pattern(5));
    const auto off = std::make_shared<CDev>(nullptr, "dl-list-offline");
    InUse in_use({a.dev, off, b.dev});

    DlgDownloadFile dlg(-1);
    QComboBox *cmb = child<QComboBox>(dlg, "cmbDevName");
    ASSERT_EQ(cmb->count(), 3);
    EXPECT_EQ(cmb->itemText(1), QStringLiteral("dl-list-offline(offline)"));
    EXPECT_EQ(dlg.GetCurrDev(), a.dev);
    EXPECT_TRUE(a.listed().empty()) << "nothing before the dialog shows";
    dlg.show();
    ASSERT_TRUE(idle(dlg));
    EXPECT_EQ(a.listed(), std::vector<std::string>{"MT/DATA"});
    EXPECT_EQ(rows(dev_table(dlg)), (std::vector<std::string>{"b.dat:1", "a.dat:1", "c.dat:1", "d.dat:1"}));
    EXPECT_EQ(child<QGroupBox>(dlg, "grpDevFiles")->title(), QStringLiteral("仪器目录(共4个文件，已选4，总共2.3KB)"));
    EXPECT_EQ(child<QPushButton>(dlg, "btnFlushDevDir")->text(), QStringLiteral("刷  新"));
    EXPECT_EQ(child<QLabel>(dlg, "labelTransInfo")->text(),
              QStringLiteral("仪器%1目录MT/DATA下共有4个文件，已刷新4个。").arg(a.name()));

    QCheckBox *by_date = child<QCheckBox>(dlg, "cbDate");
    QLineEdit *start = child<QLineEdit>(dlg, "edtStartDate");
    QLineEdit *end = child<QLineEdit>(dlg, "edtEndDate");
    start->setText(QStringLiteral("2026/12/15"));
    end->setText(QStringLiteral("2026/12/16"));
    by_date->setChecked(true);
    EXPECT_EQ(rows(dev_table(dlg)), (std::vector<std::string>{"b.dat:0", "a.dat:1", "c.dat:1", "d.dat:0"}));
    EXPECT_EQ(child<QGroupBox>(dlg, "grpDevFiles")->title(), QStringLiteral("仪器目录(共4个文件，已选2，总共2.0KB)"));
    // Unticking the box keeps the choice; a start after the end unticks it at once and keeps it too.
    by_date->setChecked(false);
    start->setText(QStringLiteral("2026/12/17"));
    by_date->setChecked(true);
    EXPECT_FALSE(by_date->isChecked());
    EXPECT_EQ(rows(dev_table(dlg)), (std::vector<std::string>{"b.dat:0", "a.dat:1", "c.dat:1", "d.dat:0"}));

    // Header clicks: the date box goes off first; names ascending, sizes ascending, times newest first.
    start->setText(QStringLiteral("2026/12/15"));
    by_date->setChecked(true);
    QHeaderView *header = dev_table(dlg)->horizontalHeader();
    emit header->sectionClicked(ModelTransFile::COL_NAME);
    EXPECT_FALSE(by_date->isChecked());
    EXPECT_EQ(rows(dev_table(dlg)), (std::vector<std::string>{"a.dat:1", "b.dat:0", "c.dat:1", "d.dat:0"}));
    emit header->sectionClicked(ModelTransFile::COL_SIZE);
    EXPECT_EQ(rows(dev_table(dlg)), (std::vector<std::string>{"c.dat:1", "d.dat:0", "b.dat:0", "a.dat:1"}));
    emit header->sectionClicked(ModelTransFile::COL_TIME);
    EXPECT_EQ(rows(dev_table(dlg)), (std::vector<std::string>{"d.dat:0", "c.dat:1", "a.dat:1", "b.dat:0"}));
    emit header->sectionClicked(ModelTransFile::COL_CHECK);
    EXPECT_EQ(rows(dev_table(dlg)), (std::vector<std::string>{"d.dat:1", "c.dat:1", "a.dat:1", "b.dat:1"}));

    // The offline station: an empty list, nothing asked.
    cmb->setCurrentIndex(1);
    EXPECT_FALSE(dlg.IsJobRunning());
    EXPECT_TRUE(rows(dev_table(dlg)).empty());
    // The combined calibration entry names the instrument's "AMT/CLB".
    cmb->setCurrentIndex(2);
    ASSERT_TRUE(idle(dlg));
    child<QComboBox>(dlg, "cmbGeoMethod")->setCurrentIndex(4);
    ASSERT_TRUE(idle(dlg));
    EXPECT_EQ(b.listed(), (std::vector<std::string>{"MT/DATA", "AMT/CLB"}));
    EXPECT_EQ(rows(dev_table(dlg)), std::vector<std::string>{"coil.clb:1"});
}

// An embedding dialog's stations: nothing lists until the page is shown, then its station's first
// directory of the method.
TEST_F(DlgDownloadFileLive, EmbeddedListsOnlyWhenShown)
{
    test_util::WorkDir work("vexa_dl_embed");
    Station &a = St("dl-emb", 0), &b = St("dl-emb", 1);
    ASSERT_TRUE(a.found);
    ASSERT_TRUE(b.found);
    b.tree.add("AMT/DATA", "x.ts", pattern(5));
    DlgDownloadFile page(0);
    page.SetDevs(b.dev, {a.dev, b.dev});
    EXPECT_EQ(page.GetCurrDev(), b.dev);
    child<QPushButton>(page, "btnFlushDevDir")->click();
    child<QComboBox>(page, "cmbGeoMethod")->setCurrentIndex(1);
    child<QComboBox>(page, "cmbDevName")->setCurrentIndex(0);
    child<QComboBox>(page, "cmbDevName")->setCurrentIndex(1);
    EXPECT_FALSE(page.IsJobRunning());
    EXPECT_TRUE(a.listed().empty());
    EXPECT_TRUE(b.listed().empty());
    child<QComboBox>(page, "cmbGeoMethod")->setCurrentIndex(0);
    page.show();
    ASSERT_TRUE(idle(page));
    EXPECT_EQ(b.listed(), std::vector<std::string>{"AMT/DATA"});
    EXPECT_EQ(rows(dev_table(page)), std::vector<std::string>{"x.ts:1"});
    EXPECT_TRUE(a.listed().empty());
}

// A listing stopped by its button keeps the files listed so far.
TEST_F(DlgDownloadFileLive, InterruptedListingKeepsItsFiles)
{
    test_util::WorkDir work("vexa_dl_stop");
    Station &a = St("dl-stop");
    ASSERT_TRUE(a.found);
    for (const char *n : {"1", "2", "3", "4"})
        a.tree.add("MT/DATA", n, pattern(5));
    // The third record is never answered.
    a.st.inst.set_hook([](const sim::Request &req, sim::Reply &reply) {
        if (req.frame.code != sim::kCodeFileInfo || req.frame.find(1)->as_u32() < 2)
            return false;
        reply.action = sim::Reply::Action::Drop;
        return true;
    });
    InUse in_use({a.dev});
    DlgDownloadFile dlg(-1);
    dlg.show();
    QPushButton *flush = child<QPushButton>(dlg, "btnFlushDevDir");
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.requests(sim::kCodeFileInfo).size() == 3; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows(dev_table(dlg)).size() == 2; }, kWaitMs));
    EXPECT_EQ(flush->text(), QStringLiteral("中 断"));
    EXPECT_FALSE(child<QPushButton>(dlg, "btnStationDownload")->isEnabled());
    EXPECT_FALSE(child<QComboBox>(dlg, "cmbDevName")->isEnabled());
    flush->click();
    EXPECT_FALSE(dlg.IsJobRunning());
    EXPECT_EQ(flush->text(), QStringLiteral("刷  新"));
    EXPECT_TRUE(child<QPushButton>(dlg, "btnStationDownload")->isEnabled());
    EXPECT_EQ(rows(dev_table(dlg)), (std::vector<std::string>{"1:1", "2:1"}));
    a.st.inst.set_hook(nullptr);
}

// Downloads from the station buttons into a chosen folder: the overwrite question's three answers,
// a sub-folder per station, the batch emptied by downloaded files while the listing keeps them.
TEST_F(DlgDownloadFileLive, DownloadsWithExistingFiles)
{
    test_util::WorkDir work("vexa_dl_down");
    Station &a = St("dl-down");
    ASSERT_TRUE(a.found);
    a.tree.add("MT/DATA", "a.dat", pattern(100));
    a.tree.add("MT/DATA", "b.dat", pattern(50000, 9));
    a.tree.add("MT/DATA", "c.dat", pattern(7, 11));
    InUse in_use({a.dev});
    test_util::TempDir out("vexa_dl_out");
    out.write("a.dat", "old");

    Dialogs dialogs;
    DlgDownloadFile dlg(-1);
    dlg.show();
    ASSERT_TRUE(idle(dlg));
    set_folder(dlg, out.dir());
    QPushButton *down = child<QPushButton>(dlg, "btnStationDownload");

    struct Row {
        int answer;
        std::vector<std::string> fetched;  // content requests, by file
        std::string a_content;
    } table[] = {
        {QMessageBox::Cancel, {}, "old"},
        {QMessageBox::No, {"MT/DATA/b.dat", "MT/DATA/c.dat"}, "old"},
        {QMessageBox::Yes, {"MT/DATA/a.dat", "MT/DATA/b.dat", "MT/DATA/c.dat"}, text_of(pattern(100))},
    };
    for (const Row &r : table) {
        SCOPED_TRACE(r.answer);
        a.st.inst.clear_record();
        dialogs.seen.clear();
        dialogs.answers = {Dialogs::Return(r.answer)};
        down->click();
        ASSERT_TRUE(idle(dlg));
        ASSERT_EQ(dialogs.seen.size(), 1u);
        const int existing = r.answer == QMessageBox::Yes ? 3 : 1;
        EXPECT_EQ(dialogs.seen[0].text, QStringLiteral("本地目录中%1存在%2个重复的文件！")
                                            .arg(QString::fromStdString(out.dir()))
                                            .arg(existing));
        EXPECT_EQ(dialogs.seen[0].icon, int(QMessageBox::NoIcon));
        EXPECT_EQ(dialogs.seen[0].buttons, int(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel));
        std::set<std::string> fetched;
        for (const sim::Request &q : a.requests(sim::kCodeFileContent))
            fetched.insert(q.frame.find(125)->as_str());
        EXPECT_EQ(fetched, std::set<std::string>(r.fetched.begin(), r.fetched.end()));
        EXPECT_EQ(test_util::TempDir::read(out.path("a.dat")), r.a_content);
        if (r.answer == QMessageBox::Cancel) {
            EXPECT_EQ(rows(batch_table(dlg)).size(), 3u) << "the station button filled the batch";
            continue;
        }
        EXPECT_EQ(test_util::TempDir::read(out.path("b.dat")), text_of(pattern(50000, 9)));
        EXPECT_EQ(test_util::TempDir::read(out.path("c.dat")), text_of(pattern(7, 11)));
        // Downloaded files leave the batch only.
        EXPECT_EQ(rows(batch_table(dlg)).size(), size_t(3 - r.fetched.size()));
        EXPECT_EQ(rows(dev_table(dlg)), (std::vector<std::string>{"a.dat:1", "b.dat:1", "c.dat:1"}));
        EXPECT_EQ(child<QProgressBar>(dlg, "progressBarTrans")->value(),
                  child<QProgressBar>(dlg, "progressBarTrans")->maximum());
    }
    EXPECT_EQ(child<QLabel>(dlg, "labelTransInfo")->text(), QStringLiteral("文件下载完成！共3个文件，下载成功3个。"));

    // One sub-folder per station, made when missing; no question, as nothing exists there.
    dialogs.seen.clear();
    child<QCheckBox>(dlg, "chkAutoMakeDir")->setChecked(true);
    down->click();
    ASSERT_TRUE(idle(dlg));
    EXPECT_TRUE(dialogs.seen.empty());
    const std::string sub = a.st.name + "/";
    EXPECT_EQ(tree_of(out.dir()), (std::vector<std::string>{"a.dat", "b.dat", "c.dat", a.st.name, sub + "a.dat",
                                                            sub + "b.dat", sub + "c.dat"}));
    EXPECT_EQ(test_util::TempDir::read(out.path(sub + "b.dat")), text_of(pattern(50000, 9)));
    EXPECT_TRUE(child<QGroupBox>(dlg, "grpTransFiles")->isHidden()) << "every file left the batch";
}

// Unticking a file still to come in the batch table makes the running download skip it;
// interrupting a download empties the batch and leaves no file under its real name.
TEST_F(DlgDownloadFileLive, UntickAndInterruptADownload)
{
    test_util::WorkDir work("vexa_dl_untick");
    Station &a = St("dl-untick");
    ASSERT_TRUE(a.found);
    for (const char *n : {"a.dat", "b.dat", "c.dat"})
        a.tree.add("MT/DATA", n, pattern(100));
    InUse in_use({a.dev});
    test_util::TempDir out("vexa_dl_untick_out");
    DlgDownloadFile dlg(-1);
    dlg.show();
    ASSERT_TRUE(idle(dlg));
    set_folder(dlg, out.dir());
    QPushButton *down = child<QPushButton>(dlg, "btnStationDownload");

    a.tree.park_content(true);
    down->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.tree.parked() == 1; }, kWaitMs));
    QAbstractItemModel *batch = batch_table(dlg)->model();
    ASSERT_EQ(rows(batch_table(dlg)), (std::vector<std::string>{"a.dat:1", "b.dat:1", "c.dat:1"}));
    EXPECT_TRUE(batch->setData(batch->index(2, ModelTransFile::COL_CHECK), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(child<QGroupBox>(dlg, "grpTransFiles")->title(), QStringLiteral("批处理目标(共3个文件，已选2，总共200B)"));
    a.tree.park_content(false);
    a.tree.send_parked(a.st.inst, 1);
    ASSERT_TRUE(idle(dlg));
    EXPECT_EQ(tree_of(out.dir()), (std::vector<std::string>{"a.dat", "b.dat"}));
    EXPECT_EQ(rows(batch_table(dlg)), std::vector<std::string>{"c.dat:0"});

    // Interrupted in the middle of a file: the batch goes, nothing carries the file's name.
    a.tree.add("MT/DATA", "big.dat", pattern(200000));
    child<QPushButton>(dlg, "btnFlushDevDir")->click();
    ASSERT_TRUE(idle(dlg));
    QAbstractItemModel *listing = dev_table(dlg)->model();
    for (int r = 0; r < 3; ++r)
        listing->setData(listing->index(r, ModelTransFile::COL_CHECK), Qt::Unchecked, Qt::CheckStateRole);
    ASSERT_EQ(rows(dev_table(dlg)), (std::vector<std::string>{"a.dat:0", "b.dat:0", "c.dat:0", "big.dat:1"}));
    a.tree.clear_record();
    a.tree.park_content(true);
    down->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.tree.parked() == 5; }, kWaitMs));
    a.tree.send_parked(a.st.inst, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return child<QProgressBar>(dlg, "progressBarTrans")->value() > 0; }, kWaitMs));
    EXPECT_EQ(down->text(), QStringLiteral("中 断"));
    down->click();
    EXPECT_FALSE(dlg.IsJobRunning());
    EXPECT_EQ(down->text(), QStringLiteral("下  载"));
    // Said to be interrupted with the files that came whole, and the bar shows that, not 100 %.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return child<QLabel>(dlg, "labelTransInfo")->text() == QStringLiteral("文件下载已中断！共1个文件，完整下载0个。");
    }, kWaitMs)) << child<QLabel>(dlg, "labelTransInfo")->text().toStdString();
    EXPECT_EQ(child<QProgressBar>(dlg, "progressBarTrans")->maximum(), 1);
    EXPECT_EQ(child<QProgressBar>(dlg, "progressBarTrans")->value(), 0);
    EXPECT_TRUE(rows(batch_table(dlg)).empty());
    EXPECT_TRUE(child<QGroupBox>(dlg, "grpTransFiles")->isHidden());
    EXPECT_EQ(tree_of(out.dir()), (std::vector<std::string>{"a.dat", "b.dat"}));
    a.tree.clear_record();
}

// Deletes: the question with the ticked count, files gone from both tables and the station; a
// delete with nothing ticked still asks (0) and ends at once; an interrupted delete keeps its batch.
TEST_F(DlgDownloadFileLive, Deletes)
{
    test_util::WorkDir work("vexa_dl_del");
    Station &a = St("dl-del");
    ASSERT_TRUE(a.found);
    for (const char *n : {"a.dat", "b.dat", "c.dat"})
        a.tree.add("MT/DATA", n, pattern(10));
    InUse in_use({a.dev});
    Dialogs dialogs;
    DlgDownloadFile dlg(-1);
    dlg.show();
    ASSERT_TRUE(idle(dlg));
    QPushButton *del = child<QPushButton>(dlg, "btnStationDel");
    QAbstractItemModel *listing = dev_table(dlg)->model();
    listing->setData(listing->index(1, ModelTransFile::COL_CHECK), Qt::Unchecked, Qt::CheckStateRole);

    dialogs.answers = {Dialogs::Return(QMessageBox::Cancel)};
    del->click();
    EXPECT_FALSE(dlg.IsJobRunning());
    EXPECT_TRUE(a.requests(sim::kCodeFileDelete).empty());

    dialogs.answers = {Dialogs::Return(QMessageBox::Ok)};
    del->click();
    ASSERT_TRUE(idle(dlg));
    ASSERT_EQ(dialogs.seen.size(), 2u);
    for (const Dialogs::Seen &s : dialogs.seen) {
        EXPECT_EQ(s.title, QStringLiteral("删除提示"));
        EXPECT_EQ(s.text, QStringLiteral("文件删除后无法恢复，确定删除仪器中的2个文件？"));
        EXPECT_EQ(s.icon, int(QMessageBox::Warning));
        EXPECT_EQ(s.buttons, int(QMessageBox::Ok | QMessageBox::Cancel));
    }
    EXPECT_EQ(a.requests(sim::kCodeFileDelete).size(), 2u);
    EXPECT_EQ(a.tree.count("MT/DATA"), 1u);
    EXPECT_TRUE(a.tree.has("MT/DATA", "b.dat"));
    EXPECT_EQ(rows(dev_table(dlg)), std::vector<std::string>{"b.dat:0"});
    EXPECT_TRUE(rows(batch_table(dlg)).empty());
    EXPECT_EQ(child<QLabel>(dlg, "labelTransInfo")->text(), QStringLiteral("删除文件:共2个文件，已成功处理2个。"));

    // Nothing ticked: asked with 0, and over at once.
    dialogs.seen.clear();
    dialogs.answers = {Dialogs::Return(QMessageBox::Ok)};
    del->click();
    ASSERT_TRUE(idle(dlg));
    ASSERT_EQ(dialogs.seen.size(), 1u);
    EXPECT_EQ(dialogs.seen[0].text, QStringLiteral("文件删除后无法恢复，确定删除仪器中的0个文件？"));
    EXPECT_EQ(del->text(), QStringLiteral("删  除"));
    EXPECT_TRUE(del->isEnabled());

    // Interrupted: the batch stays.
    listing->setData(listing->index(0, ModelTransFile::COL_CHECK), Qt::Checked, Qt::CheckStateRole);
    a.hold();
    dialogs.answers = {Dialogs::Return(QMessageBox::Ok)};
    del->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.requests(sim::kCodeFileDelete).size() == 3; }, kWaitMs));
    EXPECT_EQ(del->text(), QStringLiteral("中 断"));
    del->click();
    EXPECT_FALSE(dlg.IsJobRunning());
    EXPECT_EQ(rows(batch_table(dlg)), std::vector<std::string>{"b.dat:1"});
    EXPECT_FALSE(child<QGroupBox>(dlg, "grpTransFiles")->isHidden());
    a.st.inst.release();
}

// Shown again while a listing, a download or a delete runs: the job runs to its end, then the
// listing follows.
TEST_F(DlgDownloadFileLive, ShownAgainLetsTheJobEnd)
{
    test_util::WorkDir work("vexa_dl_again");
    Station &a = St("dl-again");
    ASSERT_TRUE(a.found);
    for (const char *n : {"a.dat", "b.dat"})
        a.tree.add("MT/DATA", n, pattern(3000));
    InUse in_use({a.dev});
    test_util::TempDir out("vexa_dl_again_out");
    Dialogs dialogs;
    DlgDownloadFile dlg(-1);

    // A listing.
    a.hold();
    dlg.show();
    ASSERT_TRUE(dlg.IsJobRunning());
    dlg.hide();
    dlg.show();
    a.st.inst.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.listed().size() == 2 && !dlg.IsJobRunning(); }, kWaitMs));
    EXPECT_EQ(a.requests(sim::kCodeFileInfo).size(), 4u) << "the first listing ran to its end";
    EXPECT_EQ(rows(dev_table(dlg)).size(), 2u);

    // A download.
    set_folder(dlg, out.dir());
    a.hold();
    child<QPushButton>(dlg, "btnStationDownload")->click();
    dlg.hide();
    dlg.show();
    EXPECT_TRUE(dlg.IsJobRunning());
    a.st.inst.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.listed().size() == 3 && !dlg.IsJobRunning(); }, kWaitMs));
    EXPECT_EQ(tree_of(out.dir()), (std::vector<std::string>{"a.dat", "b.dat"}));

    // A delete.
    a.hold();
    dialogs.answers = {Dialogs::Return(QMessageBox::Ok)};
    child<QPushButton>(dlg, "btnStationDel")->click();
    dlg.hide();
    dlg.show();
    EXPECT_TRUE(dlg.IsJobRunning());
    a.st.inst.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.listed().size() == 4 && !dlg.IsJobRunning(); }, kWaitMs));
    EXPECT_EQ(a.tree.count("MT/DATA"), 0u);
    EXPECT_TRUE(rows(dev_table(dlg)).empty());
}

// Names from the station as the dialog meets them: refused and reported, nothing written outside the
// chosen folder, the other files downloaded; no folder chosen writes nothing; a connection dropped
// in the middle of a file leaves nothing under its name.
TEST_F(DlgDownloadFileLive, HostileNamesNoFolderAndADroppedConnection)
{
    test_util::WorkDir work("vexa_dl_hostile");
    Station &a = St("dl-host");
    ASSERT_TRUE(a.found);
    a.tree.add("MT/DATA", "../../x", pattern(10));
    a.tree.add("MT/DATA", "ok.dat", pattern(10));
    a.tree.add("MT/DATA", std::string("bad\x01.dat"), pattern(10));
    InUse in_use({a.dev});
    test_util::TempDir out("vexa_dl_hostile_out");
    ASSERT_EQ(mkdir(out.path("in").c_str(), 0700), 0);
    DlgDownloadFile dlg(-1);
    Infos infos(dlg);
    dlg.show();
    ASSERT_TRUE(idle(dlg));
    set_folder(dlg, out.path("in"));
    child<QPushButton>(dlg, "btnStationDownload")->click();
    ASSERT_TRUE(idle(dlg));
    EXPECT_TRUE(infos.has("文件名../../x不合法，取消下载！"));
    EXPECT_TRUE(infos.has("文件名bad?.dat不合法，取消下载！"));
    EXPECT_EQ(child<QLabel>(dlg, "labelTransInfo")->text(),
              QStringLiteral("文件下载完成！共3个文件，下载成功1个，下载失败2个。"));
    EXPECT_EQ(tree_of(out.dir()), (std::vector<std::string>{"in", "in/ok.dat"}));
    EXPECT_EQ(tree_of(work.dir()), std::vector<std::string>{});

    // No folder: the job says so and writes nothing.
    child<QTreeView>(dlg, "treeLocalDir")->setCurrentIndex(QModelIndex());
    child<QPushButton>(dlg, "btnStationDownload")->click();
    ASSERT_TRUE(idle(dlg));
    EXPECT_EQ(child<QLabel>(dlg, "labelTransInfo")->text(), QStringLiteral("未选择下载目录！"));
    EXPECT_EQ(tree_of(out.dir()), (std::vector<std::string>{"in", "in/ok.dat"}));
    EXPECT_EQ(tree_of(work.dir()), std::vector<std::string>{});

    // The station drops its side while chunks of a file are out.
    a.tree.add("MT/DATA", "big.dat", pattern(300000));
    child<QPushButton>(dlg, "btnFlushDevDir")->click();
    ASSERT_TRUE(idle(dlg));
    tick_only(dlg, {"big.dat"});
    set_folder(dlg, out.path("in"));
    a.tree.park_content(true);
    child<QPushButton>(dlg, "btnStationDownload")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.tree.parked() == 5; }, kWaitMs));
    a.tree.send_parked(a.st.inst, 1);
    // A chunk queued after that reply may reach the station once discovery has connected it again:
    // it is answered, not parked for good, so the job ends on the chunks the close took.
    a.tree.park_content(false);
    a.st.inst.close_connections();
    ASSERT_TRUE(idle(dlg));
    EXPECT_TRUE(infos.has("文件big.dat下载失败！"));
    EXPECT_EQ(tree_of(out.dir()), (std::vector<std::string>{"in", "in/ok.dat"}));
    a.tree.clear_record();
}

// The English interface: the listing, a delete with a name the station must never be sent and an
// interrupted download all speak English, the refused name is told and nothing goes out for it.
// Pictures of each.
TEST_F(DlgDownloadFileLive, MessagesInEnglish)
{
    test_util::WorkDir work("vexa_dl_en");
    Station &a = St("dl-en");
    ASSERT_TRUE(a.found);
    a.tree.add("MT/DATA", "..", pattern(10));
    a.tree.add("MT/DATA", "a.dat", pattern(10));
    a.tree.add("MT/DATA", "big.dat", pattern(200000));
    InUse in_use({a.dev});
    views_test::English en;
    test_util::TempDir out("vexa_dl_en_out");
    Dialogs dialogs;
    DlgDownloadFile dlg(-1);
    Infos infos(dlg);
    dlg.resize(1000, 620);
    dlg.show();
    ASSERT_TRUE(idle(dlg));
    QLabel *info = child<QLabel>(dlg, "labelTransInfo");
    EXPECT_EQ(info->text(), QStringLiteral("Station %1, folder MT/DATA: 3 files, 3 listed.").arg(a.name()));

    // Delete ".." and "a.dat": only a.dat goes out.
    tick_only(dlg, {"..", "a.dat"});
    a.st.inst.clear_record();
    dialogs.answers = {Dialogs::Return(QMessageBox::Ok)};
    child<QPushButton>(dlg, "btnStationDel")->click();
    ASSERT_TRUE(idle(dlg));
    QCoreApplication::processEvents();
    const std::vector<sim::Request> dels = a.requests(sim::kCodeFileDelete);
    ASSERT_EQ(dels.size(), 1u) << "a refused name was sent";
    EXPECT_EQ(dels[0].frame.find(123)->as_str(), "a.dat");
    EXPECT_TRUE(a.tree.has("MT/DATA", ".."));
    EXPECT_TRUE(infos.has("File name .. is not allowed: not sent!"));
    EXPECT_EQ(info->text(), QStringLiteral("Delete files: 2 files, 1 done. Names not allowed, not sent: .."));
    EXPECT_EQ(child<QProgressBar>(dlg, "progressBarTrans")->value(), 1);
    EXPECT_EQ(child<QProgressBar>(dlg, "progressBarTrans")->maximum(), 2);
    test_util::SaveWidgetShot(dlg, QStringLiteral("download_file_delete_refused_en.png"));

    // A download interrupted in the middle of its file.
    set_folder(dlg, out.dir());
    tick_only(dlg, {"big.dat"});
    a.tree.clear_record();
    a.tree.park_content(true);
    QPushButton *down = child<QPushButton>(dlg, "btnStationDownload");
    down->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.tree.parked() == 5; }, kWaitMs));
    a.tree.send_parked(a.st.inst, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return child<QProgressBar>(dlg, "progressBarTrans")->value() > 0; }, kWaitMs));
    EXPECT_TRUE(infos.has(QStringLiteral("1 files, 0 downloaded. Downloading file big.dat of station %1...").arg(a.name()).toStdString()));
    down->click();
    EXPECT_FALSE(dlg.IsJobRunning());
    EXPECT_TRUE(QTest::qWaitFor([&] { return info->text() == QStringLiteral("Download interrupted! 1 files, 0 downloaded whole."); },
                                kWaitMs))
        << info->text().toStdString();
    EXPECT_EQ(child<QProgressBar>(dlg, "progressBarTrans")->value(), 0);
    test_util::SaveWidgetShot(dlg, QStringLiteral("download_file_interrupted_en.png"));
    a.tree.park_content(false);
    a.tree.clear_record();
}

// Pictures of the stand-alone dialog listing and during a download, in Chinese and in English.
TEST_F(DlgDownloadFileLive, Pictures)
{
    test_util::WorkDir work("vexa_dl_shots");
    Station &a = St("dl-shot");
    ASSERT_TRUE(a.found);
    const char *names[] = {"20261215_000000.ts", "20261215_120000.ts", "20261216_000000.ts", "station.log",
                           "20261216_080000.ts"};
    int i = 0;
    for (const char *n : names)
        a.tree.add("MT/DATA", n, pattern(size_t(4000 + 150000 * i)), at("2026/12/15 08:00:00") + 3600 * 7 * i), ++i;
    const auto off = std::make_shared<CDev>(nullptr, "dl-shot-offline");
    InUse in_use({a.dev, off});
    for (const bool english : {false, true}) {
        std::unique_ptr<views_test::English> en(english ? new views_test::English : nullptr);
        test_util::TempDir out("vexa_dl_shot_out");
        DlgDownloadFile dlg(-1);
        dlg.resize(1000, 620);
        dlg.show();
        ASSERT_TRUE(idle(dlg));
        set_folder(dlg, out.dir());
        test_util::SaveWidgetShot(dlg, english ? QStringLiteral("download_file_list_en.png")
                                               : QStringLiteral("download_file_list_zh.png"));
        a.tree.park_content(true);
        child<QPushButton>(dlg, "btnStationDownload")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return a.tree.parked() == 1; }, kWaitMs));
        a.tree.send_parked(a.st.inst, 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return a.tree.parked() == 5; }, kWaitMs));
        a.tree.send_parked(a.st.inst, 2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return child<QProgressBar>(dlg, "progressBarTrans")->value() > 0; }, kWaitMs));
        test_util::SaveWidgetShot(dlg, english ? QStringLiteral("download_file_busy_en.png")
                                               : QStringLiteral("download_file_busy_zh.png"));
        child<QPushButton>(dlg, "btnStationDownload")->click();
        EXPECT_FALSE(dlg.IsJobRunning());
        a.tree.clear_record();
    }
}

}  // namespace
