// The cloud station list dialog against the simulated relay: the list a log-on brought, connecting
// the ticked stations (nothing sent when there is nothing to do, a partial failure warned about),
// and its model checked by QAbstractItemModelTester in Fatal mode through binding, rebuilding,
// ticking and connecting.
#include "tools/dlg_cloud_show.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>

#include "link/dev_addr.h"
#include "tools/cloud_fixture.h"
#include "tools/model_station_in_cloud.h"
#include "ui/qt_print.h"
#include "ui/ui_modal.h"

namespace {


class DlgCloudShowTest : public testing::Test {
protected:
    DlgCloudShowTest() : relay(tools_test::start_cloud("vexa_dlg_cloud_log")) {}
    ~DlgCloudShowTest() override { UiSetModalHook(nullptr); }

    // Message boxes the dialog opened, answered at once.
    void catch_boxes()
    {
        UiSetModalHook([this](QDialog *d) {
            auto *box = qobject_cast<QMessageBox *>(d);
            EXPECT_NE(box, nullptr);
            if (box) {
                boxes.push_back(box->text());
                titles.push_back(box->windowTitle());
            }
            return int(QMessageBox::Ok);
        });
    }
    QString cell(DlgCloudShow &dlg, int row, int col)
    {
        return dlg.Model()->data(dlg.Model()->index(row, col)).toString();
    }
    void tick(DlgCloudShow &dlg, int row)
    {
        EXPECT_TRUE(dlg.Model()->setData(dlg.Model()->index(row, 0), Qt::Checked, Qt::CheckStateRole));
    }
    size_t connects() const
    {
        size_t n = 0;
        for (const sim::Request &r : relay.inst.snapshot().requests)
            n += r.frame.code == sim::kRelayCodeConnect;
        return n;
    }
    void press_connect(DlgCloudShow &dlg) { dlg.findChild<QPushButton *>(QStringLiteral("btnConnectStation"))->click(); }

    sim::Relay &relay;
    std::vector<QString> boxes;
    std::vector<QString> titles;
};

TEST_F(DlgCloudShowTest, ListConnectAndWarnings)
{
    CCloudProxy proxy;  // on the global "get info" job
    ASSERT_EQ(proxy.GetJob(), g_job_get_info);
    ASSERT_EQ(proxy.LogOn(relay.host(), tools_test::kUser, tools_test::kPwd), 1);
    dev_addr_alias_clear(proxy.GetDevAddr());

    DlgCloudShow dlg(nullptr);
    QAbstractItemModelTester tester(dlg.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(dlg.findChild<QTableView *>(QStringLiteral("tbStationList"))->model(), dlg.Model());
    EXPECT_EQ(dlg.Model()->rowCount(), 0);

    dlg.SetProxy(&proxy);
    EXPECT_EQ(dlg.windowTitle(), QString::fromStdString("云平台" + relay.host()));
    ASSERT_EQ(dlg.Model()->rowCount(), 3);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(cell(dlg, r, 1), QString::fromUtf8("已开机"));
        EXPECT_EQ(cell(dlg, r, 3), QString::fromUtf8("未连接"));
    }
    EXPECT_EQ(dlg.Model()->headerData(1, Qt::Vertical).toString(), QStringLiteral("st-b"));
    EXPECT_EQ(cell(dlg, 0, 2), QStringLiteral("2023/11/15 06:13:20"));

    // Nothing ticked: nothing sent, nothing said.
    catch_boxes();
    const size_t before = connects();
    press_connect(dlg);
    EXPECT_EQ(connects(), before);
    EXPECT_TRUE(boxes.empty());

    // Two ticked, the relay connects the first and answers 5 for the second.
    relay.set_connect_status("st-b", 5);
    tick(dlg, 0);
    tick(dlg, 1);
    press_connect(dlg);
    EXPECT_EQ(connects(), before + 1);
    EXPECT_EQ(cell(dlg, 0, 3), QString::fromUtf8("已连接"));
    EXPECT_EQ(cell(dlg, 1, 3), QString::fromUtf8("未连接"));
    EXPECT_EQ(cell(dlg, 2, 3), QString::fromUtf8("未连接"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], QString::fromUtf8("部分设备连接失败！"));
    EXPECT_EQ(titles[0], QString::fromUtf8("提示"));
    EXPECT_TRUE(dev_addr_is_online_by_name("st-a"));
    tools_test::save_shot(dlg, "dlg_cloud_show.png");

    // Only a row that reads connected ticked: nothing to do.
    dlg.Model()->setData(dlg.Model()->index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
    boxes.clear();
    press_connect(dlg);
    EXPECT_EQ(connects(), before + 1);
    EXPECT_TRUE(boxes.empty());

    // A later connect of st-c alone drops st-a's alias: its row is asked again and reads so.
    relay.set_connect_status("st-b", 0);
    dlg.Model()->setData(dlg.Model()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    tick(dlg, 2);
    press_connect(dlg);
    EXPECT_EQ(cell(dlg, 2, 3), QString::fromUtf8("已连接"));
    EXPECT_EQ(cell(dlg, 0, 3), QString::fromUtf8("未连接"));
    EXPECT_TRUE(boxes.empty());

    // A new list from a second log-on rebuilds the rows, none ticked; st-c still reads connected.
    relay.set_stations({{"st-c", 5, 0}, {"st-d", 6, 0}});
    ASSERT_EQ(proxy.LogOn(relay.host(), tools_test::kUser, tools_test::kPwd), 1);
    dlg.SetProxy(&proxy);
    ASSERT_EQ(dlg.Model()->rowCount(), 2);
    EXPECT_EQ(cell(dlg, 0, 3), QString::fromUtf8("已连接"));
    EXPECT_EQ(cell(dlg, 1, 3), QString::fromUtf8("未连接"));
    EXPECT_TRUE(dlg.IsAllCheckedConnected());
    dev_addr_alias_clear(proxy.GetDevAddr());
}

TEST_F(DlgCloudShowTest, AFailedConnectMarksNothing)
{
    CCloudProxy proxy;
    ASSERT_EQ(proxy.LogOn(relay.host(), tools_test::kUser, tools_test::kPwd), 1);
    dev_addr_alias_clear(proxy.GetDevAddr());
    DlgCloudShow dlg(&proxy);
    EXPECT_EQ(dlg.windowTitle(), QString::fromStdString("云平台" + relay.host()));
    EXPECT_EQ(dlg.Model()->rowCount(), 0) << "the constructor titles but builds no rows";
    dlg.SetProxy(&proxy);
    catch_boxes();
    // The relay refuses the whole command.
    relay.inst.set_handler(sim::kRelayCodeConnect, [](const sim::Request &, sim::Reply &r) { r.set_result(7); });
    tick(dlg, 0);
    press_connect(dlg);
    EXPECT_EQ(cell(dlg, 0, 3), QString::fromUtf8("未连接"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], QString::fromUtf8("部分设备连接失败！"));
}

} // namespace
