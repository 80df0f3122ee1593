// The cloud password change dialog against the simulated relay: the checks in their order, the
// relay's answer, what the proxy and the settings file keep afterwards, and what travels.
#include "tools/dlg_login_password_mgr.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "core/config/cfg_xml.h"
#include "tools/cloud_fixture.h"
#include "ui/qt_print.h"
#include "ui/ui_modal.h"

namespace {


// Both tests share one pair of private directories, made once for the suite, while each test gets
// its relay by reference from start_cloud and builds its own proxy and dialog. A test drives the
// dialog through run(), which returns the message shown, and reads what reached the relay through
// changes().
class DlgLoginPasswordMgrTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Before the first use of the settings and the key store.
        user = new test_util::PrivateUserDirs("vexa_pwd_user", true);
        work = new test_util::WorkDir("vexa_pwd_work");
    }
    // Deleted in the reverse order of their creation, once the last test of the suite has
    // finished.
    static void TearDownTestSuite()
    {
        delete work;
        delete user;
    }
    DlgLoginPasswordMgrTest() : relay(tools_test::start_cloud("vexa_dlg_pwd_log")) {}
    ~DlgLoginPasswordMgrTest() override { UiSetModalHook(nullptr); }

    // Fills the three fields, presses the button and returns the text of the message box that
    // follows. Every press must end in exactly one box, whether a check fails, the relay refuses
    // or the change succeeds.
    QString run(DlgLoginPasswordMgr &dlg, const char *old_pwd, const char *new_pwd, const char *sure)
    {
        dlg.findChild<QLineEdit *>(QStringLiteral("edt_old"))->setText(QString::fromUtf8(old_pwd));
        dlg.findChild<QLineEdit *>(QStringLiteral("edt_new"))->setText(QString::fromUtf8(new_pwd));
        dlg.findChild<QLineEdit *>(QStringLiteral("edt_new_sure"))->setText(QString::fromUtf8(sure));
        QString text;
        int shown = 0;
        // Set before the click, because the box opens and is answered inside click(). The lambda
        // holds references to this function's locals, so it has to be removed before they go out
        // of scope.
        UiSetModalHook([&](QDialog *d) {
            ++shown;
            auto *box = qobject_cast<QMessageBox *>(d);
            EXPECT_NE(box, nullptr);
            if (box) {
                text = box->text();
                EXPECT_EQ(box->windowTitle(), QString::fromUtf8("提示"));
            }
            return int(QMessageBox::Ok);
        });
        dlg.findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
        UiSetModalHook(nullptr);
        EXPECT_EQ(shown, 1);
        return text;
    }
    // Counts the password change requests in the relay's record; each comparison adds 0 or 1.
    size_t changes() const
    {
        size_t n = 0;
        for (const sim::Request &r : relay.inst.snapshot().requests)
            n += r.frame.code == sim::kRelayCodePwd;
        return n;
    }

    static test_util::PrivateUserDirs *user;
    static test_util::WorkDir *work;
    sim::Relay &relay;
};
test_util::PrivateUserDirs *DlgLoginPasswordMgrTest::user = nullptr;
test_util::WorkDir *DlgLoginPasswordMgrTest::work = nullptr;

TEST_F(DlgLoginPasswordMgrTest, ChecksRelayAnswerAndWhatIsKept)
{
    const QString key = QString::fromLatin1(CFG_KEY_CLOUD_PASSWORD);
    // The settings start with the password the proxy logs on with, so a refused change can be told
    // from an accepted one in both places.
    GetCfgCenter()->SaveSecretString(key, QString::fromStdString(tools_test::kPwd));
    CCloudProxy proxy;
    ASSERT_EQ(proxy.LogOn(relay.host(), tools_test::kUser, tools_test::kPwd), 1);

    DlgLoginPasswordMgr dlg(&proxy);
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("云用户密码修改"));
    auto *old_edit = dlg.findChild<QLineEdit *>(QStringLiteral("edt_old"));
    ASSERT_NE(old_edit, nullptr);
    EXPECT_TRUE(old_edit->isEnabled());
    EXPECT_TRUE(old_edit->text().isEmpty()) << "the stored password is never shown";
    for (const char *name : {"edt_old", "edt_new", "edt_new_sure"})
        EXPECT_EQ(dlg.findChild<QLineEdit *>(QString::fromLatin1(name))->echoMode(), QLineEdit::Password) << name;

    // Each row gets past the checks above it and stops at its own, so the messages also fix the
    // order. In the fourth row the new password equals the old one and the repeat differs as well,
    // yet "same as the old" is reported, so that check comes before the comparison of the two
    // entries. Three spaces count as an empty password.
    struct Case {
        const char *old_pwd, *new_pwd, *sure, *message;
    } checks[] = {
        {"", "n3w", "n3w", "旧密码错误！"},
        {"wrong", "n3w", "n3w", "旧密码错误！"},
        {"s3cret", "   ", "   ", "新密码为空！"},
        {"s3cret", "s3cret", "other", "新密码与旧密码相同！"},
        {"s3cret", "n3w", "", "请再次输入新密码！"},
        {"s3cret", "n3w", "n3x", "新密码两次输入不一致！"},
    };
    for (const Case &c : checks) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(run(dlg, c.old_pwd, c.new_pwd, c.sure), QString::fromUtf8(c.message));
    }
    EXPECT_EQ(changes(), 0u) << "a failed check sends nothing";

    // The relay says no: nothing kept.
    relay.set_pwd_result(0);
    // The repeat with spaces around it still matches "n3w", and the request goes out: the count
    // rises from 0 to 1.
    EXPECT_EQ(run(dlg, "s3cret", "n3w", " n3w "), QString::fromUtf8("修改失败！"));
    EXPECT_EQ(changes(), 1u);
    EXPECT_EQ(proxy.GetPassword(), tools_test::kPwd);
    EXPECT_EQ(GetCfgCenter()->GetSecretString(key, QString()), QString::fromStdString(tools_test::kPwd));

    // The relay takes it: the proxy and the settings keep the new one, sealed.
    relay.set_pwd_result(1);
    // Spaces around the old password do not make it wrong either.
    EXPECT_EQ(run(dlg, " s3cret ", "n3w", "n3w"), QString::fromUtf8("修改成功！"));
    EXPECT_EQ(relay.password_of(tools_test::kUser), "n3w");
    EXPECT_EQ(proxy.GetPassword(), "n3w");
    EXPECT_EQ(GetCfgCenter()->GetSecretString(key, QString()), QStringLiteral("n3w"));
    const std::string file = test_util::TempDir::read(work->path("cfg_center.xml"));
    EXPECT_NE(file.find("CloudLoginPassWord protected=\"1\""), std::string::npos) << file;
    EXPECT_EQ(file.find("n3w"), std::string::npos) << "never in the clear";

    // Only the user and the new password travelled, as tags 0 and 2.
    const sim::Frame f = relay.inst.snapshot().requests.back().frame;
    // The accepted change is the newest request at this point; another exchange with the relay
    // before this snapshot would put a different frame at the back.
    ASSERT_EQ(f.params.size(), 2u);
    EXPECT_EQ(f.params[0].tag, 0);
    EXPECT_EQ(f.params[0].as_str(), tools_test::kUser);
    EXPECT_EQ(f.params[1].tag, 2);
    EXPECT_EQ(f.params[1].as_str(), "n3w");

    // The old password is now the new one.
    EXPECT_EQ(run(dlg, "s3cret", "n3z", "n3z"), QString::fromUtf8("旧密码错误！"));
    tools_test::save_shot(dlg, "dlg_login_password_mgr.png");
    // Gives the account its initial password again, since the relay is not owned by this test.
    relay.add_user(tools_test::kUser, tools_test::kPwd);
}

TEST_F(DlgLoginPasswordMgrTest, NoLogOnChangesNothing)
{
    // A proxy that never logged on has no relay to ask: the change fails without a request.
    CCloudProxy proxy;
    DlgLoginPasswordMgr dlg(&proxy);
    // Compared as a difference, so changes recorded earlier do not matter.
    const size_t before = changes();
    // An empty old password is accepted here, unlike in the logged-on test, so the failure comes
    // from the change itself.
    EXPECT_EQ(run(dlg, "", "n3w", "n3w"), QString::fromUtf8("修改失败！"));
    EXPECT_EQ(changes(), before);
}

} // namespace
