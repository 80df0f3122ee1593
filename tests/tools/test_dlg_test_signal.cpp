// The ZigBee signal test dialog: with no node nothing can start; with a node of the simulated module
// on a pseudo-terminal the "DB" answers show as strengths in the fields and the node's list line,
// a lost request as "???", and closing ends the test. No field can be typed into.
#include "tools/dlg_test_signal.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "core/fake_addr_dev.h"
#include "link/dev_addr.h"
#include "link/zig_end.h"
#include "link/zig_host.h"
#include "sim/sim_radio.h"
#include "ui/field_sweep.h"
#include "views/plot_fixture.h"

namespace {

using test_util::eventually;

template <class W>
W *child(QWidget *dlg, const char *name)
{
    W *w = dlg->findChild<W *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

void tick(DlgTestSignal *dlg, int n = 1)
{
    for (int i = 0; i < n; ++i)
        QMetaObject::invokeMethod(dlg, "onTimer100MS");
}

TEST(DlgTestSignal, NoNodeNothingToDo)
{
    core_test::start_library();
    DlgTestSignal *dlg = DlgTestSignal::GetInstance();
    EXPECT_EQ(DlgTestSignal::GetInstance(), dlg);
    EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8("ZigBee信号测试"));
    dlg->ResetShow();
    EXPECT_EQ(child<QListWidget>(dlg, "listEnd")->count(), 0);
    EXPECT_EQ(dlg->Test().GetSel(), -1);
    for (const char *b : {"btnStartOrStop", "btnUpdateRoute", "btnFlush"})
        EXPECT_FALSE(child<QPushButton>(dlg, b)->isEnabled()) << b;
    EXPECT_EQ(child<QPushButton>(dlg, "btnFlush")->text(), QString::fromUtf8("刷新节点"));
    EXPECT_EQ(child<QLabel>(dlg, "lbRouteInfo")->text(), QString()) << "no route measured, none shown";
    child<QPushButton>(dlg, "btnStartOrStop")->click();
    EXPECT_EQ(dlg->Test().GetState(), ZIG_SIGNAL_IDLE);
}

// Nothing typed goes to a node: every edit shows a count or a strength. A field that could be typed
// into, added later, fails here until a sweep of what it sends is written for it.
TEST(DlgTestSignal, NoFieldToTypeInto)
{
    core_test::start_library();
    DlgTestSignal *dlg = DlgTestSignal::GetInstance();
    dlg->ResetShow();
    for (const field_sweep::Field &f : field_sweep::Find(dlg))
        ADD_FAILURE() << "a field to type into: " << f.name.toStdString();
    EXPECT_FALSE(dlg->findChildren<QLineEdit *>().isEmpty()) << "the shown counts are read-only edits";
}

TEST(DlgTestSignal, StrengthsOfASimulatedNode)
{
    core_test::start_library();
    zigbee_init();
    {
        sim::SimRadio radio;
        radio.set_at("NI", {'W', '0', '2'});
        const sim::SimNode node{"SX1", 0x0013A20040006001ull, 0x6001, 50, 1};
        radio.add_node(node);
        radio.set_remote_at("DB", {40});
        ASSERT_NE(zig_add_host_node(radio.port_path().c_str(), ZIG_BAUD, true), nullptr);
        ASSERT_TRUE(eventually([] {
            dev_addr_dev *dev = dev_addr_find_dev_own("SX1");
            return dev && dev_addr_find(dev, DEV_ADDR_TYPE_ZIGBEE, nullptr) && zig_end_find("SX1", nullptr);
        }));

        DlgTestSignal *dlg = DlgTestSignal::GetInstance();
        dlg->Timer()->stop(); // the test ticks
        dlg->ResetShow();
        auto *list = child<QListWidget>(dlg, "listEnd");
        ASSERT_EQ(list->count(), 1);
        EXPECT_EQ(list->item(0)->text(), "SX1 (70dB)");
        EXPECT_EQ(child<QLineEdit>(dlg, "edtDBRecvCurr")->text(), "70dB") << "the strength discovery found";
        auto *start = child<QPushButton>(dlg, "btnStartOrStop");
        ASSERT_TRUE(start->isEnabled());
        start->click();
        EXPECT_EQ(start->text(), QString::fromUtf8("停止测试"));
        EXPECT_FALSE(list->isEnabled());
        EXPECT_FALSE(child<QPushButton>(dlg, "btnUpdateRoute")->isEnabled());
        ASSERT_TRUE(eventually([&] { return dlg->Test().GetInfo(0).received == 1; }));
        tick(dlg);
        EXPECT_EQ(child<QLineEdit>(dlg, "edtDBRecvCurr")->text(), "80dB");
        EXPECT_EQ(child<QLineEdit>(dlg, "edtDBRecvAvg")->text(), "80dB");
        EXPECT_EQ(list->item(0)->text(), "SX1 (80dB)");
        EXPECT_EQ(child<QLineEdit>(dlg, "edtCntSent")->text(), "1");
        EXPECT_EQ(child<QLineEdit>(dlg, "edtCntRecv")->text(), "1");
        EXPECT_EQ(child<QLineEdit>(dlg, "edtCntLost")->text(), "0");
        for (const bool english : {false, true}) {
            std::unique_ptr<views_test::English> en(english ? new views_test::English : nullptr);
            QCoreApplication::processEvents();
            test_util::SaveWidgetShot(*dlg, english ? QStringLiteral("test_signal_en.png") : QStringLiteral("test_signal_zh.png"));
        }

        // A request that is never answered: "???" after its wait.
        radio.set_remote_at_silent(true);
        tick(dlg, ZIG_SIGNAL_SEND_EVERY_TICKS - 1);
        ASSERT_EQ(dlg->Test().GetInfo(0).sent, 2);
        tick(dlg, ZIG_SIGNAL_REPLY_WAIT_MS / ZIG_SIGNAL_TICK_MS + 1);
        EXPECT_EQ(child<QLineEdit>(dlg, "edtCntLost")->text(), "1");
        EXPECT_EQ(child<QLineEdit>(dlg, "edtDBRecvCurr")->text(), "???");

        dlg->close();
        EXPECT_EQ(dlg->Test().GetState(), ZIG_SIGNAL_IDLE);
        EXPECT_EQ(start->text(), QString::fromUtf8("停止测试")) << "the controls follow at the next tick";
        tick(dlg);
        EXPECT_EQ(start->text(), QString::fromUtf8("开始测试"));
        EXPECT_TRUE(list->isEnabled());
        zigbee_deinit();
    }
}


// Escape hides the dialog as the close button does: the test must end with it. Left running, the
// hidden dialog goes on sending the node a request every few ticks and counting lost ones that
// nobody sees, and the next opening shows a test the operator believes ended.
TEST(DlgTestSignal, EscapeEndsTheTest)
{
    core_test::start_library();
    zigbee_init();
    {
        sim::SimRadio radio;
        radio.set_at("NI", {'W', '0', '3'});
        const sim::SimNode node{"SX2", 0x0013A20040006002ull, 0x6002, 50, 1};
        radio.add_node(node);
        radio.set_remote_at("DB", {40});
        ASSERT_NE(zig_add_host_node(radio.port_path().c_str(), ZIG_BAUD, true), nullptr);
        ASSERT_TRUE(eventually([] {
            dev_addr_dev *dev = dev_addr_find_dev_own("SX2");
            return dev && dev_addr_find(dev, DEV_ADDR_TYPE_ZIGBEE, nullptr) && zig_end_find("SX2", nullptr);
        }));

        DlgTestSignal *dlg = DlgTestSignal::GetInstance();
        dlg->Timer()->stop(); // the test ticks
        dlg->ResetShow();
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
        // This node's line (a node of an earlier test may still be listed).
        auto *list = child<QListWidget>(dlg, "listEnd");
        int row = -1;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text().startsWith(QStringLiteral("SX2")))
                row = i;
        ASSERT_GE(row, 0);
        list->setCurrentRow(row);
        auto *start = child<QPushButton>(dlg, "btnStartOrStop");
        ASSERT_TRUE(start->isEnabled());
        start->click();
        ASSERT_EQ(dlg->Test().GetState(), ZIG_SIGNAL_TESTING);
        ASSERT_TRUE(eventually([&] { return dlg->Test().GetInfo(row).received == 1; }));

        QTest::keyClick(dlg, Qt::Key_Escape);
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(dlg->Test().GetState(), ZIG_SIGNAL_IDLE) << "the test runs on behind the hidden dialog";
        const int sent = dlg->Test().GetInfo(row).sent;
        tick(dlg, 3 * ZIG_SIGNAL_SEND_EVERY_TICKS);
        EXPECT_EQ(dlg->Test().GetInfo(row).sent, sent) << "the hidden dialog went on sending";
        dlg->Test().StopTest();
        zigbee_deinit();
    }
}

} // namespace
