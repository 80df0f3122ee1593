// The station manager dialog end to end: stations found by discovery (simulated instruments on
// loopback), the two tick lists and OK / Cancel on the station manager, the 100 ms refresh, the
// network rescan without a radio module and with a simulated one, and the cloud log-on against the
// simulated relay on a loopback host of its own, with the messages, the settings it writes and the
// stations it ticks.
#include "app/dlg_dev_mgr.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <QCheckBox>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "core/config/cfg_xml.h"
#include "core/global_jobs.h"
#include "core/sim_station.h"
#include "core/station/dev_mgr.h"
#include "link/dev_addr.h"
#include "link/zig_addr.h"
#include "link/zig_end.h"
#include "link/zig_host.h"
#include "sim/sim_radio.h"
#include "sim/sim_relay.h"
#include "tools/dlg_cloud_show.h"
#include "tools/model_station_in_cloud.h"
#include "ui/qt_print.h"
#include "ui/ui_modal.h"
#include "ui/widget_dev_list.h"

namespace {

// The relay gets this account in SetUpTestSuite, so a log-on passes only with this pair. The
// password must also be text that occurs nowhere else in the settings file, because one test
// searches the raw file to prove it is absent.
const QString kUser = "ops";
const QString kPwd = "s3cret-pw";

// The radio port the scan may open: a path where nothing is, until a test sets a module's.
class Settings : public app_test::PrivateSettings {
public:
    // The private settings are set up before the radio port is redirected and torn down after it,
    // so the two steps nest.
    Settings() : PrivateSettings("vexa_dev_mgr") {}
    void SetUp() override
    {
        PrivateSettings::SetUp();
        m_radio = std::make_unique<test_util::ScopedEnv>("VEXA_RADIO_PORT", "/nonexistent/vexa-radio");
    }
    void TearDown() override
    {
        m_radio.reset();
        PrivateSettings::TearDown();
    }

private:
    std::unique_ptr<test_util::ScopedEnv> m_radio;
};
// Registered during static initialisation, because googletest runs an environment's SetUp before
// the first suite's SetUpTestSuite, and that suite already uses the settings. googletest owns the
// object and deletes it, so nothing here does.
auto *const g_env = ::testing::AddGlobalTestEnvironment(new Settings);

QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// Answers every box and dialog in the operator's place: message boxes with OK (their texts kept),
// other dialogs with Rejected (their titles kept).
struct Answers {
    // The hook captures this object, so it must stay where it is while installed. Only one may be
    // alive at a time, since the destructor of either would take the hook away from both.
    Answers()
    {
        UiSetModalHook([this](QDialog *dlg) {
            // A QMessageBox is itself a QDialog, so it has to be picked out first. Otherwise its
            // text would be lost and it would be answered with Rejected.
            if (auto *box = qobject_cast<QMessageBox *>(dlg)) {
                boxes << box->text();
                titles << box->windowTitle();
                return int(QMessageBox::Ok);
            }
            // The title is kept before on_dialog runs, so a dialog is recorded even if the
            // callback stops early at a failed assertion.
            dialogs << dlg->windowTitle();
            if (on_dialog)
                on_dialog(dlg);
            // The caller gets Rejected whatever button on_dialog pressed in the dialog, so a test
            // can only see effects the dialog has already had by then.
            return int(QDialog::Rejected);
        });
    }
    // Without this the hook would keep calling into a destroyed object at the next dialog.
    ~Answers() { UiSetModalHook(nullptr); }
    QStringList boxes;
    QStringList titles;
    QStringList dialogs;
    std::function<void(QDialog *)> on_dialog;
};

// Three discovered stations and one relay are shared by the whole suite, while the station manager
// and the cloud settings are put back before each test. A test that changes shared state beyond
// those, such as the radio or the address table, leaves it for the tests after it.
class DevMgrDlg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        core_test::start_tcp_library("vexa_dev_mgr_log");
        zigbee_init();
        CreateGlobalJobs();
        // The same ports go to the discovery and to each simulated station, which is how they find
        // each other; ANewStationAppearsAtTheNextTick uses them again for its late station.
        s_ports = core_test::DiscoveryPorts::free();
        s_discovery = new core_test::Discovery(s_ports);
        for (int i = 0; i < 3; ++i)
            s_online.push_back(std::make_unique<core_test::DiscoveredStation>("dm", s_ports));
        // Waiting is a loop of its own, so all three stations are already running while the first
        // is awaited and the waits overlap instead of adding up.
        for (auto &st : s_online)
            ASSERT_NE(st->wait_found(), nullptr) << st->name;
        s_relay = new sim::Relay();
        ASSERT_EQ(s_relay->start(), 0);
        s_relay->add_user(kUser.toStdString(), kPwd.toStdString());
    }
    static void TearDownTestSuite()
    {
        // Taken down in the reverse order of creation: the stations go before the discovery that
        // found them.
        delete s_relay;
        s_online.clear();
        delete s_discovery;
    }
    void SetUp() override
    {
        mgr = CDevMgr::Instance();
        // The manager is a singleton that outlives each test, so the stations of the test before
        // have to be dropped here.
        mgr->KeepOnly({});
        cfg()->RemoveKey(CFG_KEY_CLOUD_USER);
        cfg()->RemoveKey(CFG_KEY_CLOUD_PASSWORD);
        // The log-on rows overwrite this address or remove it, so each test is given the relay's
        // own again.
        cfg()->SaveString(CFG_KEY_CLOUD_IP, q(s_relay->host()));
    }
    static CCfgXml *cfg() { return GetCfgCenter(); }
    // The raw bytes on disk, not the values held in memory, so a test can prove what was written
    // and what was not.
    static std::string file() { return test_util::TempDir::read(app_test::PrivateSettings::CfgPath()); }
    static QString name(int i) { return q(s_online[size_t(i)]->name); }

    static WidgetDevList *online(DlgDevMgr &d) { return d.findChild<WidgetDevList *>("grpDevOnline"); }
    static WidgetDevList *show(DlgDevMgr &d) { return d.findChild<WidgetDevList *>("grpDevShow"); }
    template <class W>
    static W *get(DlgDevMgr &d, const char *object)
    {
        W *w = d.findChild<W *>(object);
        // A wrong object name is reported here by that name, before the caller uses the pointer.
        EXPECT_NE(w, nullptr) << object;
        return w;
    }
    // The operator ticks or unticks a box of a list.
    static void click(WidgetDevList *list, const QString &n)
    {
        // The box is pressed with click() and not set with setChecked(), so it sends the same
        // signals as a real press. It toggles, so a second call for the same name unticks. The
        // name must equal the box text exactly.
        for (QCheckBox *box : list->Boxes()) {
            if (box->text() == n) {
                box->click();
                return;
            }
        }
        ADD_FAILURE() << "no box " << n.toStdString();
    }

    static inline core_test::DiscoveryPorts s_ports;
    static inline core_test::Discovery *s_discovery = nullptr;
    static inline std::vector<std::unique_ptr<core_test::DiscoveredStation>> s_online;
    static inline sim::Relay *s_relay = nullptr;
    CDevMgr *mgr = nullptr;
};

TEST_F(DevMgrDlg, OpensWithTheStationsInUseAndOnline)
{
    // One station that is online and one that is not: the first must show up in both lists, the
    // second in the show list only.
    mgr->AddDevs({name(0), "dm-offline"});
    cfg()->SetString(CFG_KEY_CLOUD_USER, "someone");
    DlgDevMgr d;
    EXPECT_EQ(d.windowTitle(), "设置显示设备");
    const QStringList on = online(d)->GetNames(WidgetDevList::NAMES_ALL);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(on.contains(name(i))) << i;
    EXPECT_FALSE(on.contains("dm-offline"));
    EXPECT_EQ(online(d)->GetNames(WidgetDevList::NAMES_CHECKED), QStringList{name(0)});
    EXPECT_EQ(show(d)->GetNames(WidgetDevList::NAMES_ALL), (QStringList{name(0), "dm-offline"}));
    EXPECT_EQ(show(d)->CheckedCount(), 2);
    EXPECT_EQ(show(d)->title(), "(选中2台, 共2台)");
    // isHidden() is used because the dialog has not been shown at this point: isVisible() would be
    // false for every button, while isHidden() is true only for those hidden on purpose.
    EXPECT_TRUE(online(d)->ClearButton()->isHidden());
    EXPECT_FALSE(online(d)->SelAllButton()->isHidden());
    EXPECT_TRUE(show(d)->SelAllButton()->isHidden());
    EXPECT_TRUE(show(d)->DeSelAllButton()->isHidden());
    EXPECT_FALSE(show(d)->ClearButton()->isHidden());
    EXPECT_EQ(get<QLineEdit>(d, "edtCloudState")->text(), "未登录！");
    EXPECT_FALSE(get<QPushButton>(d, "btnLogInfoChange")->isEnabled());
    EXPECT_EQ(get<QLineEdit>(d, "edt_name")->text(), "someone");
    EXPECT_EQ(get<QLineEdit>(d, "edt_pwd")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(get<QLabel>(d, "lbDevRouter")->text(), "") << "no radio node reachable";
    d.resize(830, 618);
    app_test::SaveShot(&d, "device_manager.png");
}

// As the operator sees it at its form's size, in Chinese and in English: every text shown whole, the
// English ones with no Chinese left; a picture of each for a look.
TEST_F(DevMgrDlg, EveryTextReadableInBothLanguages)
{
    mgr->AddDevs({name(0), "dm-offline"});
    cfg()->SetString(CFG_KEY_CLOUD_USER, "someone");
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Chinese");
        // The language is switched before the dialog is built, so its texts are made in that
        // language, and switched back only after the dialog is gone.
        app_test::English en(english);
        DlgDevMgr d;
        d.resize(830, 618);
        app_test::ExpectReadableShown(&d, english, english ? "device_manager_en.png" : "device_manager_zh.png");
        if (english) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Shown stations"));
        }
    }
}

TEST_F(DevMgrDlg, TheOnlineListFeedsTheShowList)
{
    DlgDevMgr d;
    // A tick in the online list adds the station to the show list already ticked; the second press
    // takes the tick away but leaves the entry.
    click(online(d), name(1));
    EXPECT_EQ(show(d)->GetNames(WidgetDevList::NAMES_CHECKED), QStringList{name(1)});
    click(online(d), name(1));
    EXPECT_EQ(show(d)->GetNames(WidgetDevList::NAMES_ALL), QStringList{name(1)}) << "unticked, still listed";
    EXPECT_EQ(show(d)->CheckedCount(), 0);
    // A tick in the show list acts on the show list alone.
    click(show(d), name(1));
    EXPECT_EQ(show(d)->CheckedCount(), 1);
    EXPECT_TRUE(online(d)->GetNames(WidgetDevList::NAMES_CHECKED).isEmpty());

    online(d)->SelAllButton()->click();
    // The station pressed above is still in the show list, so equal counts also prove that
    // selecting all ticks the existing entry and adds no second one.
    EXPECT_EQ(show(d)->CheckedCount(), online(d)->Boxes().size());
    show(d)->ClearButton()->click();
    EXPECT_TRUE(show(d)->Boxes().isEmpty());
    EXPECT_EQ(online(d)->CheckedCount(), 0) << "clearing the show list unticks the online list";
}

TEST_F(DevMgrDlg, OkAndCancel)
{
    mgr->AddDevs({name(0), name(1)});
    // Both pointers are held through the test, so the kept station can be compared by identity and
    // the dropped one still asked for its state after the manager has let it go.
    const CDevPtr kept = mgr->FindDev(name(0));
    const CDevPtr dropped = mgr->FindDev(name(1));
    // New stations start with 1, so a 0 that survives OK shows that the station was kept and not
    // made afresh.
    kept->m_checked = 0;
    {
        // Cancel changes nothing, whatever was ticked.
        DlgDevMgr d;
        show(d)->ClearButton()->click();
        click(online(d), name(2));
        get<QPushButton>(d, "btnCancel")->click();
    }
    EXPECT_EQ(mgr->GetDevNames(), (QStringList{name(0), name(1)}));
    {
        DlgDevMgr d;
        // The ticks here mean "in use" and do not depend on m_checked: the first station has 0
        // there and still counts as ticked. Names 0 and 1 are listed at opening; 1 loses its tick
        // and 2 is appended, which leaves 0 and 2 in that order.
        click(show(d), name(1));        // untick
        click(online(d), name(2));      // a new one
        get<QPushButton>(d, "btnOk")->click();
    }
    EXPECT_EQ(mgr->GetDevNames(), (QStringList{name(0), name(2)}));
    EXPECT_EQ(mgr->GetDev(0), kept) << "the same station object";
    EXPECT_EQ(kept->m_checked.load(), 0) << "with its own tick";
    EXPECT_EQ(mgr->GetDev(1)->m_checked.load(), 1) << "a new station starts ticked";
    EXPECT_TRUE(dropped->IsRemoved());
    {
        DlgDevMgr d;
        show(d)->ClearButton()->click();
        get<QPushButton>(d, "btnOk")->click();
    }
    EXPECT_EQ(mgr->GetDevCnt(), 0);
}

TEST_F(DevMgrDlg, ANewStationAppearsAtTheNextTick)
{
    DlgDevMgr d;
    // Counted now and compared as a difference, so the test does not depend on how many stations
    // other tests left online.
    const int before = online(d)->Boxes().size();
    core_test::DiscoveredStation late("dm", s_ports);
    ASSERT_NE(late.wait_found(), nullptr);
    // The slot is called directly, so the refresh happens at a known moment and the test need not
    // wait for the timer.
    d.onTimer100MS();
    const QStringList all = online(d)->GetNames(WidgetDevList::NAMES_ALL);
    ASSERT_EQ(all.size(), before + 1);
    EXPECT_EQ(all.last(), q(late.name));
    EXPECT_FALSE(online(d)->GetNames(WidgetDevList::NAMES_CHECKED).contains(q(late.name)));
    EXPECT_FALSE(show(d)->HasDev(q(late.name)));
}

TEST_F(DevMgrDlg, IsIpv4Text)
{
    // The rows pin the rule down to three dots and a length of 7 to 15. "1.2.3." has the dots but
    // 6 characters, "1.2.3.4567890123" has 16, "1.2.345" has two dots and "1.2.3.4.5" has four.
    const struct {
        const char *text;
        bool ok;
    } rows[] = {
        {"1.2.3.4", true},          {"a.b.c.d", true},           {"1.2.3.456789012", true},  // 15
        {"1.2.3.", false},          {"1.2.3.4567890123", false}, {"1.2.345", false},
        {"1.2.3.4.5", false},       {"", false},
    };
    for (const auto &r : rows)
        EXPECT_EQ(IsIpv4Text(r.text), r.ok) << r.text;
    // Seven characters and three dots are enough, although one part is empty and another holds a
    // letter.
    EXPECT_TRUE(IsIpv4Text("1..2.3x")) << "the parts are not checked";
}

// A scan time that is no whole number of 0 or more is refused by the field's name, and nothing is
// scanned: the stations stay as they were.
TEST_F(DevMgrDlg, ARescanTimeThatIsNoWholeNumberIsRefusedByName)
{
    for (const char *time : {"x", "-3", "1.5", "30s", ""}) {
        SCOPED_TRACE(std::string("\"") + time + "\"");
        DlgDevMgr d;
        Answers answers;
        online(d)->SetDevs({}, false);
        get<QLineEdit>(d, "edtFlushWaitTime")->setText(QString::fromUtf8(time));
        get<QPushButton>(d, "btnFlushOnline")->click();
        // This one is fatal because the text is read by index next.
        ASSERT_EQ(answers.boxes.size(), 1);
        EXPECT_TRUE(answers.boxes[0].contains(QString::fromUtf8("刷新时间"))) << answers.boxes[0].toStdString();
        // The radio host is global to the process, so this holds only while no module has been
        // opened. The test that opens the simulated one therefore stands after this test and the
        // next.
        EXPECT_FALSE(zig_host_exists()) << "a radio module was searched for";
        EXPECT_EQ(online(d)->CheckedCount(), 0);
    }
}

TEST_F(DevMgrDlg, RescanWithoutARadioModule)
{
    for (const char *time : {"0"}) {
        SCOPED_TRACE(time);
        DlgDevMgr d;
        Answers answers;
        // Emptied first, so the stations found in the list afterwards can only have been put there
        // by the rescan.
        online(d)->SetDevs({}, false);
        get<QLineEdit>(d, "edtFlushWaitTime")->setText(time);
        QElapsedTimer t;
        t.start();
        get<QPushButton>(d, "btnFlushOnline")->click();
        EXPECT_LT(t.elapsed(), 1000) << "no progress steps";
        EXPECT_FALSE(zig_host_exists());
        // Merged at once: discovered stations are connected over TCP and stay so.
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(online(d)->HasDev(name(i))) << i;
        EXPECT_EQ(online(d)->CheckedCount(), 0);
        EXPECT_TRUE(answers.boxes.isEmpty());
    }
}

TEST_F(DevMgrDlg, RescanWithASimulatedModule)
{
    sim::SimRadio radio;
    ASSERT_TRUE(radio.ok());
    // The name is what the label must show at the end, and the address must differ from the stale
    // node's further down.
    sim::SimNode router{"R-scan", 0x0013A20040B1C201ull, 0x3301, 40, 1};
    radio.add_node(router);
    // Replaces the path that Settings points to nowhere. It has to be set before the button is
    // pressed, because the module is searched for during the rescan.
    test_util::ScopedEnv port("VEXA_RADIO_PORT", radio.port_path().c_str());
    DlgDevMgr d;
    get<QLineEdit>(d, "edtFlushWaitTime")->setText("1");
    QElapsedTimer t;
    t.start();
    get<QPushButton>(d, "btnFlushOnline")->click();
    // Only a lower bound of 900 ms is checked, since a loaded machine may take longer.
    EXPECT_GE(t.elapsed(), 6 * DLG_DEV_MGR_SCAN_STEP_MS) << "1 s is 6 steps of 150 ms";
    ASSERT_TRUE(zig_host_exists()) << "the module was searched for and opened";
    // Node discovery for the scan time: "AG", "NT" with 900 ms, "ND".
    ASSERT_TRUE(radio.wait_until(
        [](const std::vector<sim::SimFrame> &frames) {
            for (const sim::SimFrame &f : frames) {
                // In an AT command frame, bytes 2 and 3 are the two letters of the command and a
                // parameter follows them. A frame of exactly 4 bytes thus carries none.
                if (f.type() == sim::xbee::kAtCommand && f.data.size() >= 4 && f.data[2] == 'N' && f.data[3] == 'D')
                    return true;
            }
            return false;
        },
        int(test_util::kWait.count())));
    // In that order among the module's other queries (the radio's information thread asks too): "AG",
    // "NT" set to a time, a bare "ND".
    const std::vector<std::pair<std::string, bool>> want = {{"AG", true}, {"NT", false}, {"ND", true}};
    size_t next = 0;
    for (const sim::SimFrame &f : radio.frames_of_type(sim::xbee::kAtCommand)) {
        // Moves on only when the frame is the next one wanted, so foreign queries in between are
        // skipped. A bare "AG" takes next from 0 to 1, an "NT" with a value to 2 and a bare "ND"
        // to 3; a wrong order never reaches 3.
        if (next < want.size() && f.data.size() >= 4 && std::string(f.data.begin() + 2, f.data.begin() + 4) == want[next].first &&
            (f.data.size() == 4) == want[next].second)
            ++next;
    }
    EXPECT_EQ(next, want.size());
    // The router answered the discovery: reachable, not connected, it is the relay label's.
    EXPECT_TRUE(test_util::eventually([&] {
        d.onTimer100MS();
        return d.findChild<QLabel *>("lbDevRouter")->text() == "  R-scan";
    }));

    // A node connected over the radio that no longer answers goes offline with the next scan and
    // stays in the online list. Nothing sent to it is delivered any more.
    radio.set_default_tx_status(sim::SimRadio::kSilent);
    // The router's address except for the last byte, 0x99 in place of 0x01, so no simulated node
    // owns it.
    const u8 stale[ZIG_ADDR64_LEN] = {0x00, 0x13, 0xA2, 0x00, 0x40, 0xB1, 0xC2, 0x99};
    zig_end *end = zig_end_for_host(zig_host_first(), "dm-radio", stale, 0x3399);
    ASSERT_NE(end, nullptr);
    dev_addr_item *item = dev_addr_get(dev_addr_find_dev("dm-radio"), DEV_ADDR_TYPE_ZIGBEE);
    ASSERT_NE(item, nullptr);
    // The connected state is set by hand through the address type's own operations, since no
    // simulated station stands behind this address to bring it about.
    dev_addr_type_get(DEV_ADDR_TYPE_ZIGBEE)->ops.set_state(dev_addr_item_value(item), DEV_ADDR_ST_CONNECTED);
    ASSERT_TRUE(dev_addr_is_online_by_name("dm-radio"));
    d.onTimer100MS();
    EXPECT_TRUE(online(d)->HasDev("dm-radio"));
    // With 0 seconds there are no progress steps, and the state is checked straight after the
    // press: the node must be offline by the time the rescan returns.
    get<QLineEdit>(d, "edtFlushWaitTime")->setText("0");
    get<QPushButton>(d, "btnFlushOnline")->click();
    EXPECT_FALSE(dev_addr_is_online_by_name("dm-radio"));
    EXPECT_EQ(zig_end_state(end), ZIG_END_OFFLINE);
    EXPECT_TRUE(online(d)->HasDev("dm-radio"));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(dev_addr_is_online_by_name(s_online[size_t(i)]->name.c_str())) << "TCP stations stay";
}

TEST_F(DevMgrDlg, CloudLogOnChecksAndFailures)
{
    // One failing log-on for each row. box is compared with the whole list of messages, so a
    // second message would fail as well.
    struct Row {
        const char *what;
        QString user, pwd;
        const char *server;  // "CloudIpFinal"; null: the key missing
        const char *box;     // the one message, "" for none
        const char *saved_ip;
    };
    // These strings must outlive the rows, which hold only pointers into them.
    const std::string relay = s_relay->host();
    const std::string four_dots = relay + ".1";
    const std::string nobody = sim::relay_free_host();
    const Row rows[] = {
        {"both empty", "", "", relay.c_str(), "登录用户名为空！", relay.c_str()},
        {"blank user", "  ", kPwd, relay.c_str(), "登录用户名为空！", relay.c_str()},
        {"no password", kUser, " ", relay.c_str(), "登录密码为空！", relay.c_str()},
        {"two dots", kUser, kPwd, "127.0.55", "IP格式输入错误，请检查配置文件！", "127.0.55"},
        {"four dots", kUser, kPwd, four_dots.c_str(), "IP格式输入错误，请检查配置文件！", four_dots.c_str()},
        {"letters pass the text test, not the connect", kUser, kPwd, "a.b.c.d", "登录失败！", "a.b.c.d"},
        {"nobody listens", kUser, kPwd, nobody.c_str(), "登录失败！", nobody.c_str()},
        {"refused password", kUser, "wrong", relay.c_str(), "登录失败！用户名或密码错误!", relay.c_str()},
        {"no address set: the default, saved whatever comes", kUser, kPwd, nullptr, "登录失败！",
         DLG_DEV_MGR_CLOUD_DEFAULT_IP},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        if (r.server)
            cfg()->SaveString(CFG_KEY_CLOUD_IP, r.server);
        else {
            cfg()->RemoveKey(CFG_KEY_CLOUD_IP);
            cfg()->Save();
            // Makes sure the file holds no address, so finding the default there afterwards proves
            // that the log-on wrote it.
            ASSERT_EQ(file().find(CFG_KEY_CLOUD_IP), std::string::npos);
        }
        // The relay is shared and its counters run on through all tests, so only the difference
        // over this log-on tells anything.
        const size_t accepted = s_relay->inst.snapshot().stats.accepted;
        const size_t requests = s_relay->inst.snapshot().requests.size();
        DlgDevMgr d;
        Answers answers;
        get<QLineEdit>(d, "edt_name")->setText(r.user);
        get<QLineEdit>(d, "edt_pwd")->setText(r.pwd);
        get<QPushButton>(d, "btnLogOnCloud")->click();
        EXPECT_EQ(answers.boxes, QStringList{QString::fromUtf8(r.box)});
        EXPECT_EQ(answers.titles, QStringList{"提示"});
        EXPECT_TRUE(answers.dialogs.isEmpty());
        EXPECT_EQ(get<QLineEdit>(d, "edtCloudState")->text(), "未登录！");
        EXPECT_FALSE(get<QPushButton>(d, "btnLogInfoChange")->isEnabled());
        EXPECT_EQ(d.CloudProxy().GetStatus(), 0);
        const std::string bytes = file();
        EXPECT_NE(bytes.find(std::string("<CloudIpFinal>") + r.saved_ip + "</CloudIpFinal>"), std::string::npos)
            << bytes;
        // A second settings object reads the file afresh, so values held only in memory by the
        // shared one cannot pass for saved ones.
        CCfgXml saved(QString::fromStdString(app_test::PrivateSettings::CfgPath()));
        EXPECT_EQ(saved.GetText(CFG_KEY_CLOUD_USER), "") << "nothing saved after a failure";
        EXPECT_EQ(saved.GetText(CFG_KEY_CLOUD_PASSWORD), "");
        // Picks the rows refused before any connection: a message that names the IP, or a user or
        // password that is blank once trimmed. "a.b.c.d" passes the text check and fails later
        // with a message without "IP", so it is not held to this.
        if (std::string(r.box).find("IP") != std::string::npos || r.user.trimmed().isEmpty() || r.pwd.trimmed().isEmpty()) {
            EXPECT_EQ(s_relay->inst.snapshot().stats.accepted, accepted) << "no connection tried";
            EXPECT_EQ(s_relay->inst.snapshot().requests.size(), requests);
        }
    }
}

TEST_F(DevMgrDlg, CloudLogOnSucceeds)
{
    // A station reached through the relay already (its entry has the relay's class), one the
    // operator connects in the station list, one only listed.
    core_test::Station via("dm-cloud");
    core_test::Station listed_earlier("dm-cloud");
    s_relay->set_stations({{"dm-off", 10, 1}, {via.name, 20, 2}, {listed_earlier.name, 30, 3}, {"dm-relayed", 40, 4}});
    DlgDevMgr d;
    // Listed without a tick on purpose: after the log-on it must be ticked in its old place, ahead
    // of the stations added then.
    show(d)->AddDev(q(listed_earlier.name), false);
    Answers answers;
    QString state_when_listed, user_saved_when_listed;
    // Runs while the log-on is still inside the modal call, which is the only moment to see the
    // state between logging on and saving. The values are copied out and compared after the call
    // has returned.
    answers.on_dialog = [&](QDialog *dlg) {
        auto *list = qobject_cast<DlgCloudShow *>(dlg);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->parent(), &d);
        state_when_listed = get<QLineEdit>(d, "edtCloudState")->text();
        user_saved_when_listed = CCfgXml(QString::fromStdString(app_test::PrivateSettings::CfgPath())).GetText(CFG_KEY_CLOUD_USER);
        ASSERT_EQ(list->Items().size(), 4u);
        EXPECT_EQ(list->Items()[3]->name, "dm-relayed");
        // Row 3 is the fourth station given to the relay, as the name check above confirms.
        // Ticking goes through the model as the view would do it, and the button then connects the
        // ticked row.
        EXPECT_TRUE(list->Model()->setData(list->Model()->index(3, 0), Qt::Checked, Qt::CheckStateRole));
        list->findChild<QPushButton *>("btnConnectStation")->click();
    };
    // The blanks and the tab around the input must be gone from what the proxy holds, as checked
    // below.
    get<QLineEdit>(d, "edt_name")->setText(" " + kUser + " ");
    get<QLineEdit>(d, "edt_pwd")->setText(kPwd + "\t");
    get<QPushButton>(d, "btnLogOnCloud")->click();

    EXPECT_TRUE(answers.boxes.isEmpty()) << answers.boxes.join("|").toStdString();
    EXPECT_EQ(answers.dialogs, QStringList{"云平台" + q(s_relay->host())});
    EXPECT_EQ(state_when_listed, "云平台已登录!") << "logged on before the list shows";
    EXPECT_EQ(user_saved_when_listed, "") << "saved only after the list is closed";
    EXPECT_EQ(get<QLineEdit>(d, "edtCloudState")->text(), "云平台已登录!");
    EXPECT_TRUE(get<QPushButton>(d, "btnLogInfoChange")->isEnabled());
    EXPECT_EQ(d.CloudProxy().GetServer(), s_relay->host());
    EXPECT_EQ(d.CloudProxy().GetUser(), kUser.toStdString());
    EXPECT_EQ(d.CloudProxy().GetPassword(), kPwd.toStdString());
    EXPECT_GT(d.CloudProxy().GetStatus(), 0);
    ASSERT_NE(d.CloudProxy().GetDevAddr(), nullptr);
    EXPECT_EQ(d.CloudProxy().GetStCount(), 0) << "the records stay with the log-on's own proxy";

    // Reachable stations are to be worked on; the one only listed is not added.
    EXPECT_TRUE(dev_addr_is_online_by_name("dm-relayed"));
    // The order shows how the list is filled: the entry from before keeps its place and gets its
    // tick, then the reachable stations follow in the relay's order.
    EXPECT_EQ(show(d)->GetNames(WidgetDevList::NAMES_CHECKED),
              (QStringList{q(listed_earlier.name), q(via.name), "dm-relayed"}));
    EXPECT_FALSE(show(d)->HasDev("dm-off"));

    // The credentials after success, the password only sealed.
    const std::string bytes = file();
    EXPECT_NE(bytes.find("<CloudLoginUser>ops</CloudLoginUser>"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("protected=\"1\""), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find(kPwd.toStdString()), std::string::npos) << "never in the clear";
    // The same setting read through the secret accessor gives the password back, so the sealed
    // form in the file can be opened again.
    EXPECT_EQ(cfg()->GetSecretString(CFG_KEY_CLOUD_PASSWORD, QString()), kPwd);

    // The password button opens the change on the dialog's own log-on.
    answers.dialogs.clear();
    // The callback has to be replaced, since the first one insists on the cloud station list and
    // would fail on this dialog.
    answers.on_dialog = [&](QDialog *dlg) { EXPECT_EQ(dlg->parent(), &d); };
    get<QPushButton>(d, "btnLogInfoChange")->click();
    EXPECT_EQ(answers.dialogs, QStringList{"云用户密码修改"});

    // A later failure logs off again.
    answers.dialogs.clear();
    // The user field still holds the name from before, so only the password is wrong.
    get<QLineEdit>(d, "edt_pwd")->setText("wrong");
    get<QPushButton>(d, "btnLogOnCloud")->click();
    EXPECT_EQ(answers.boxes, QStringList{"登录失败！用户名或密码错误!"});
    EXPECT_TRUE(answers.dialogs.isEmpty());
    EXPECT_EQ(get<QLineEdit>(d, "edtCloudState")->text(), "未登录！");
    EXPECT_FALSE(get<QPushButton>(d, "btnLogInfoChange")->isEnabled());
    EXPECT_EQ(cfg()->GetSecretString(CFG_KEY_CLOUD_PASSWORD, QString()), kPwd) << "not overwritten";

    // The next showing starts logged off, with the stored credentials.
    DlgDevMgr next;
    EXPECT_EQ(get<QLineEdit>(next, "edtCloudState")->text(), "未登录！");
    EXPECT_FALSE(get<QPushButton>(next, "btnLogInfoChange")->isEnabled());
    EXPECT_EQ(get<QLineEdit>(next, "edt_name")->text(), kUser);
    EXPECT_EQ(get<QLineEdit>(next, "edt_pwd")->text(), kPwd);
    // Done while d is alive, because the address comes from its proxy.
    dev_addr_alias_clear(d.CloudProxy().GetDevAddr());
}

TEST_F(DevMgrDlg, TestSignalButtonRunsTheOneSignalTestDialog)
{
    DlgDevMgr d;
    Answers answers;
    QDialog *first = nullptr;
    // The second press overwrites the pointer, and it is read only after both presses have
    // returned, so the test relies on the dialog outliving its showing.
    answers.on_dialog = [&](QDialog *dlg) { first = dlg; };
    get<QPushButton>(d, "btnTestSignal")->click();
    get<QPushButton>(d, "btnTestSignal")->click();
    EXPECT_EQ(answers.dialogs, (QStringList{"ZigBee信号测试", "ZigBee信号测试"}));
    EXPECT_NE(first, nullptr);
    // Having no parent, the signal test dialog is not deleted along with the station manager
    // dialog that opened it.
    EXPECT_EQ(first->parent(), nullptr);
}

} // namespace
