// The server-program update dialog: the request refused in the checks' order with its warning, the
// file dialog and the path it remembers for the program's run, and uploads end to end to a simulated
// station found by discovery (success box, progress, a station's wrong count, files that must send
// nothing), with pictures in both languages.
#include "tools/dlg_dev_server_update.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "core/cmd_catalog.h"
#include "core/cmd_tx.h"
#include "core/file/server_update.h"
#include "core/global_jobs.h"
#include "core/live_acq_station.h"
#include "core/station/dev_mgr.h"
#include "foundation/md5.h"
#include "sim/sim_files.h"
#include "ui/dev_table_fixture.h"
#include "ui/ui_wait_window.h"
#include "views/modal_answers.h"
#include "views/plot_fixture.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using Bytes = std::vector<uint8_t>;
using view_test::Dialogs;

const char kOk[] = "文件升级成功,请重启仪器和控制软件！";
const char kFailed[] = "文件升级失败!";

void set_version(const CDev &dev, uint8_t a, uint8_t b, uint8_t c)
{
    dev.m_info->UpdateVerInfo([&](DevVerInfo &v) {
        const uint8_t triple[3] = {a, b, c};
        v.SetVersion(0, triple);
    });
}

template <class W>
W *child(QWidget &dlg, const char *name)
{
    W *w = dlg.findChild<W *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Sets the two fields and presses start; the one box it opened as "title|text". at_box runs while
// the box is open.
QString start(DlgDevServerUpdate &dlg, const QString &version, const QString &path,
              const std::function<void()> &at_box = nullptr)
{
    Dialogs dialogs;
    dialogs.answers = {[&at_box](QDialog *) {
        if (at_box)
            at_box();
        return int(QMessageBox::Ok);
    }};
    child<QLineEdit>(dlg, "edtVerSoftUpdate")->setText(version);
    child<QLineEdit>(dlg, "edtFilePath")->setText(path);
    child<QPushButton>(dlg, "btn_start_update")->click();
    EXPECT_EQ(dialogs.seen.size(), 1u);
    return dialogs.seen.empty() ? QString() : dialogs.seen[0].title + "|" + dialogs.seen[0].text;
}

TEST(DlgDevServerUpdate, RefusesInTheChecksOrder)
{
    struct Row {
        bool online;
        int version[3];  // -1: not reported yet
        const char *wanted, *path, *box;
    } rows[] = {
        {false, {2, 9, 1}, "3.0.0", "/x", "警告|设备已离线！"},
        {true, {2, 9, 0}, "3.0.0", "/x", "警告|当前仪器软件版本不支持该功能！\n请联系厂商将版本升级至2.9.1或以上。"},
        {true, {-1, 0, 0}, "3.0.0", "/x", "警告|当前仪器软件版本不支持该功能！\n请联系厂商将版本升级至2.9.1或以上。"},
        {true, {2, 9, 1}, "2.9", "/x", "警告|新版本号格式错误！"},
        {true, {2, 9, 1}, "2a9b1", "/x", "警告|新版本号格式错误！"},
        {true, {2, 9, 1}, "2.9.1", "/x", "警告|新版本不得低于当前版本！"},
        {true, {2, 9, 1}, "3.0.0", "", "警告|升级文件为空！"},
        // Past every check: the missing file ends it.
        {true, {2, 9, 1}, "3.0.0", "/nonexistent/Norvad", "警告|文件升级失败!"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.box);
        ui_test::Stations st;
        const CDevPtr dev = st.add("supd");
        st.set_online(dev, r.online);
        if (r.version[0] >= 0)
            set_version(*dev, uint8_t(r.version[0]), uint8_t(r.version[1]), uint8_t(r.version[2]));
        DlgDevServerUpdate dlg(nullptr, &st.mgr);
        EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("仪器服务升级"));
        ASSERT_EQ(dlg.GetCurrDev(), dev);
        EXPECT_EQ(child<QLineEdit>(dlg, "edtVerSoftVer")->text(),
                  r.version[0] >= 0 ? QStringLiteral("%1.%2.%3").arg(r.version[0]).arg(r.version[1]).arg(r.version[2])
                                    : QString());
        EXPECT_EQ(start(dlg, QString::fromUtf8(r.wanted), QString::fromUtf8(r.path)), QString::fromUtf8(r.box));
        EXPECT_TRUE(st.fake(dev).addr().sent().empty()) << "nothing goes out before the checks pass";
    }
}

TEST(DlgDevServerUpdate, ChoosesAFileAndRemembersItsPath)
{
    ui_test::Stations st;
    st.add("supd");
    test_util::TempDir tmp("vexa_supd_choose");
    const std::string file = tmp.write("Norvad_v3", "x");
    EXPECT_TRUE(DlgDevServerUpdate::LastPath().isEmpty());
    {
        DlgDevServerUpdate dlg(nullptr, &st.mgr);
        Dialogs dialogs;
        dialogs.answers = {Dialogs::Return(QDialog::Rejected), Dialogs::Choose(file)};
        child<QPushButton>(dlg, "btn_choose")->click();
        EXPECT_TRUE(child<QLineEdit>(dlg, "edtFilePath")->text().isEmpty());
        child<QPushButton>(dlg, "btn_choose")->click();
        ASSERT_EQ(dialogs.seen.size(), 2u);
        EXPECT_EQ(dialogs.seen[0].title, QStringLiteral("Open Norvad"));
        EXPECT_EQ(dialogs.seen[0].filters, QStringList(QStringLiteral("Files (Norvad*)")));
        EXPECT_EQ(child<QLineEdit>(dlg, "edtFilePath")->text(), QString::fromStdString(file));
    }
    EXPECT_EQ(DlgDevServerUpdate::LastPath(), QString::fromStdString(file));
    DlgDevServerUpdate again(nullptr, &st.mgr);
    Dialogs dialogs;
    dialogs.answers = {Dialogs::Return(QDialog::Rejected)};
    child<QPushButton>(again, "btn_choose")->click();
    ASSERT_EQ(dialogs.seen.size(), 1u);
    EXPECT_EQ(dialogs.seen[0].directory, QString::fromStdString(tmp.dir()));
}

struct UpdateStation {
    UpdateStation() : st("supd", core_test::live_ports())
    {
        tree.install(st.inst);
        found = st.wait_found() != nullptr;
        dev = mgr.AddDev(QString::fromStdString(st.name));
        set_version(*dev, 2, 9, 1);
    }
    static size_t uploads_in(const sim::Record &rec)
    {
        size_t n = 0;
        for (const sim::Request &r : rec.requests)
            n += r.frame.code == sim::kCodeFileUpload;
        return n;
    }
    size_t uploads() const { return uploads_in(st.inst.snapshot()); }
    // The count once at least n chunks have arrived (or the wait ran out): a chunk the centre has
    // written is read by the station's own thread, which a loaded machine may run only later.
    size_t uploads_arrived(size_t n)
    {
        st.inst.wait_until([n](const sim::Record &rec) { return uploads_in(rec) >= n; }, std::chrono::seconds(10));
        return uploads();
    }

    sim::FileTree tree;  // outlives the station's thread
    core_test::DiscoveredStation st;
    bool found = false;
    CDevMgr mgr;
    CDevPtr dev;
};

Bytes mod251(size_t n)
{
    Bytes v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i % 251);
    return v;
}

TEST(DlgDevServerUpdate, UploadsToASimulatedStation)
{
    UpdateStation s;
    ASSERT_TRUE(s.found);
    test_util::TempDir tmp("vexa_supd_dlg");
    ASSERT_EQ(mkdir(tmp.path("新程序").c_str(), 0700), 0);
    const Bytes content = mod251(20481);
    const std::string path = tmp.write("新程序/Norvad", std::string(content.begin(), content.end()));

    DlgDevServerUpdate dlg(nullptr, &s.mgr);
    ASSERT_EQ(dlg.GetCurrDev(), s.dev);
    auto *bar = child<QProgressBar>(dlg, "progressBarTrans");
    EXPECT_EQ(start(dlg, QStringLiteral("3.0.0"), QString::fromStdString(path)), QString::fromUtf8("提示|") + kOk);
    const sim::Upload up = s.tree.upload("Norvad");
    EXPECT_EQ(up.data, content);
    EXPECT_EQ(up.offsets, (std::vector<uint32_t>{0, 20480}));
    EXPECT_EQ(up.version, "3.0.0");
    Bytes digest(MD5_DIGEST_SIZE);
    md5(content.data(), content.size(), digest.data());
    EXPECT_EQ(up.md5, digest);
    EXPECT_EQ(bar->maximum(), 20481);
    EXPECT_EQ(bar->value(), 20481);
    EXPECT_TRUE(child<QPushButton>(dlg, "btn_start_update")->isEnabled());
    EXPECT_TRUE(child<QWidget>(dlg, "wdtDevChoose")->isEnabled());

    // The last chunk's count is wrong: the first chunk stays taken, the upload fails.
    s.tree.set_upload_fault(sim::UploadFault{-1});
    EXPECT_EQ(start(dlg, QStringLiteral("3.0.1"), QString::fromStdString(path)), QString::fromUtf8("警告|") + kFailed);
    EXPECT_EQ(bar->value(), 20480);
    s.tree.set_upload_fault(sim::UploadFault{});

    // Files that are not sent at all; the bar starts again from 0.
    const std::string fifo = tmp.path("Norvad.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = tmp.write("Norvad.big", "");
    ASSERT_EQ(truncate(big.c_str(), off_t(SERVER_UPDATE_MAX_BYTES) + 1), 0);
    const size_t sent_before = s.uploads();
    for (const std::string &p : {tmp.write("Norvad.empty", ""), tmp.dir(), fifo, big}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(start(dlg, QStringLiteral("3.0.0"), QString::fromStdString(p)), QString::fromUtf8("警告|") + kFailed);
        EXPECT_EQ(bar->value(), 0);
    }
    EXPECT_EQ(s.uploads(), sent_before);

    for (const bool english : {false, true}) {
        std::unique_ptr<views_test::English> en(english ? new views_test::English : nullptr);
        DlgDevServerUpdate shown(nullptr, &s.mgr);
        child<QLineEdit>(shown, "edtVerSoftUpdate")->setText(QStringLiteral("3.0.0"));
        child<QLineEdit>(shown, "edtFilePath")->setText(QString::fromStdString(path));
        test_util::SaveWidgetShot(shown, english ? QStringLiteral("server_update_en.png")
                                                 : QStringLiteral("server_update_zh.png"));
    }
}

// A station that takes the chunk in and never answers: the progress window names the station and
// the update, and its Cancel ends the whole update at once (not after the minute of a time-out per
// chunk); nothing more is sent and the failure is told.
TEST(DlgDevServerUpdate, SilentStationUpdateIsCancelled)
{
    UpdateStation s;
    ASSERT_TRUE(s.found);
    test_util::TempDir tmp("vexa_supd_mute");
    const Bytes content = mod251(50000);
    const std::string path = tmp.write("Norvad", std::string(content.begin(), content.end()));
    s.st.inst.set_hook([](const sim::Request &, sim::Reply &reply) {
        reply.action = sim::Reply::Action::Drop;
        return true;
    });
    UiWaitWindowInstall();
    QString shown;
    UiSetWaitHook([&](CUiWaitWindow *win, uint64_t ms) {
        shown = win->Text();
        return ms >= 500;
    });
    DlgDevServerUpdate dlg(nullptr, &s.mgr);
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(start(dlg, QStringLiteral("3.0.0"), QString::fromStdString(path)), QString::fromUtf8("警告|") + kFailed);
    EXPECT_LT(took.elapsed(), 5000) << "the cancel did not end the update";
    UiSetWaitHook(nullptr);
    s.st.inst.set_hook(nullptr);
    EXPECT_TRUE(shown.contains(QString::fromStdString(s.st.name))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("升级服务程序"))) << shown.toStdString();
    EXPECT_EQ(s.uploads(), 1u) << "chunks went on after the cancel";
    EXPECT_TRUE(child<QPushButton>(dlg, "btn_start_update")->isEnabled());
}

// Three other stations hold their replies, so every address slot of the flow control is busy and
// the update's chunk cannot leave; then the updated station itself holds its reply to the chunk.
// Each time the failure is told once the chunk's time-out has passed, and nothing more is sent to
// the station after that, even once the replies go; the retry then sends the file from its start,
// with no chunk of the failed updates among its chunks.
TEST(DlgDevServerUpdate, AFailedUpdateSendsNothingMoreAndItsRetryStartsClean)
{
    core_test::DiscoveredStation others[] = {{"supd-held", core_test::live_ports()},
                                             {"supd-held", core_test::live_ports()},
                                             {"supd-held", core_test::live_ports()}};
    UpdateStation s;
    ASSERT_TRUE(s.found);
    std::vector<dev_addr_dev *> other_addrs;
    for (core_test::DiscoveredStation &o : others) {
        other_addrs.push_back(o.wait_found());
        ASSERT_NE(other_addrs.back(), nullptr);
    }
    test_util::TempDir tmp("vexa_supd_held");
    const Bytes content = mod251(50000);
    const QString path = QString::fromStdString(tmp.write("Norvad", std::string(content.begin(), content.end())));
    const auto hold = [](sim::Instrument &inst, bool on) {
        sim::Faults f = inst.faults();
        f.hold = on;
        inst.set_faults(f);
        if (!on)
            inst.release();
    };
    // A request to the updated station on the update's job, answered: a chunk still queued on the
    // job would have gone before it.
    const auto round_trip = [&s] {
        auto cmd = std::make_shared<CCmdTx>(QString::fromStdString(s.st.name), s.dev->GetAddr(),
                                            CMD_CODE_TASK_STOP, QStringLiteral("round trip"));
        return job_run_cmd(g_job_config_dev, cmd) == 0;
    };
    DlgDevServerUpdate dlg(nullptr, &s.mgr);
    dlg.SetChunkTimeoutMs(200);
    ASSERT_EQ(dlg.GetCurrDev(), s.dev);
    const QString failed = QString::fromUtf8("警告|") + kFailed;

    // Queued behind the busy slots.
    std::vector<std::shared_ptr<CCmdTx>> held;
    for (size_t i = 0; i < 3; ++i) {
        hold(others[i].inst, true);
        held.push_back(std::make_shared<CCmdTx>(QString::fromStdString(others[i].name), other_addrs[i],
                                                CMD_CODE_TASK_STOP, QStringLiteral("held")));
        g_job_get_info->AddCmd(held.back(), true);
        ASSERT_TRUE(others[i].inst.wait_requests(1, std::chrono::seconds(10)));
    }
    size_t at_box = 99;
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(start(dlg, QStringLiteral("3.0.0"), path, [&] { at_box = s.uploads(); }), failed);
    EXPECT_LT(took.elapsed(), 3000);
    EXPECT_EQ(at_box, 0u);
    for (size_t i = 0; i < 3; ++i) {
        hold(others[i].inst, false);
        EXPECT_EQ(held[i]->Wait(10000), CMD_WAIT_OK);
    }
    ASSERT_TRUE(round_trip());
    EXPECT_EQ(s.uploads(), 0u) << "the chunk of the failed update left when the slots freed";

    // Sent, its reply held.
    hold(s.st.inst, true);
    EXPECT_EQ(start(dlg, QStringLiteral("3.0.0"), path, [&] { at_box = s.uploads_arrived(1); }), failed);
    EXPECT_EQ(at_box, 1u);
    hold(s.st.inst, false);
    ASSERT_TRUE(round_trip());
    EXPECT_EQ(s.uploads(), 1u) << "a chunk went after the failure was told";

    // A request ends at the first time-out tick after it left, however short its time-out: with
    // the short one a reply slower than that tick would fail the retry, so the retry awaits its
    // replies with the usual time-out.
    dlg.SetChunkTimeoutMs(CMD_TX_TIMEOUT_MS);
    EXPECT_EQ(start(dlg, QStringLiteral("3.0.1"), path), QString::fromUtf8("提示|") + kOk);
    const sim::Upload up = s.tree.upload("Norvad");
    EXPECT_EQ(up.offsets, (std::vector<uint32_t>{0, 0, 20480, 40960}));
    EXPECT_EQ(up.data, content);
    EXPECT_EQ(up.version, "3.0.1");
}

}  // namespace
