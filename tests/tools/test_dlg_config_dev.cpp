// The instrument configuration dialog against simulated stations found by discovery: the warning
// with nothing checked, an unchanged row sending nothing, one changed antenna sent with the three
// tags, busy stations named, a silent station named by its overtime while the others are configured,
// clicks queued during the wait dropped, the table reloaded at the next tick after the reply; a station
// never read named and sent nothing; every station checked again however the dialog ends; pictures in
// both languages. Every editable cell is a fixed choice.
#include "tools/dlg_config_dev.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "core/config_station.h"
#include "core/station/cmd_tx_dev.h"
#include "core/station/dev_mgr.h"
#include "core/station/dev_text.h"
#include "core/text_forms.h"
#include "foundation/err.h"
#include "ui/field_sweep.h"
#include "ui/item_delegates.h"
#include "ui/ui_wait_window.h"
#include "ui/dev_table_fixture.h"
#include "views/modal_answers.h"
#include "views/plot_fixture.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using test_util::eventually;
using view_test::Dialogs;

template <class W>
W *child(QWidget &dlg, const char *name)
{
    W *w = dlg.findChild<W *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

using core_test::CfgStation;

QString seen_text(const Dialogs::Seen &s)
{
    return s.title + "|" + s.text;
}

// Every value the dialog sends is chosen from a list: each editable cell it has, found rather than
// listed, lies in a column whose editor is a combo box of fixed choices. A column typed into, added
// later, fails here until a sweep of what it sends is written for it.
TEST(DlgConfigDev, EveryEditableCellIsAFixedChoice)
{
    CDevMgr mgr;
    CfgStation one("cfgsweep", sim::kJobIdle);
    ASSERT_TRUE(one.found(&mgr) && one.get_info());
    DlgConfigDev dlg(nullptr, &mgr);
    auto *table = child<QTableView>(dlg, "tbRawConfig");
    dlg.show();
    const std::vector<field_sweep::Field> fields = field_sweep::Find(&dlg);
    EXPECT_FALSE(fields.empty());
    for (const field_sweep::Field &f : fields) {
        ASSERT_TRUE(f.IsCell()) << f.name.toStdString();
        EXPECT_NE(qobject_cast<CItemCmb *>(table->itemDelegateForColumn(f.cell.column())), nullptr)
            << f.name.toStdString() << " (" << f.label.toStdString() << ")";
    }
    dlg.close();
}

TEST(DlgConfigDev, ConfiguresSimulatedStations)
{
    CDevMgr mgr;
    CfgStation changed("cfgd", sim::kJobIdle), same("cfgd", sim::kJobIdle), busy1("cfgd", sim::kJobRunning),
        busy2("cfgd", sim::kJobRunning), silent("cfgd", sim::kJobIdle);
    CfgStation *all[] = {&changed, &same, &busy1, &busy2, &silent};
    for (CfgStation *s : all)
        ASSERT_TRUE(s->found(&mgr) && s->get_info()) << s->st.name;

    DlgConfigDev dlg(nullptr, &mgr);
    EXPECT_EQ(dlg.windowTitle(), text("配置仪器"));
    auto *table = child<QTableView>(dlg, "tbRawConfig");
    QAbstractItemModel *model = table->model();
    ASSERT_EQ(model->rowCount(), 5);
    auto *btn = child<QPushButton>(dlg, "btnConfigAll");
    auto cell = [&](int row, int col) { return model->index(row, col); };
    auto sent_total = [&] {
        size_t n = 0;
        for (CfgStation *s : all)
            n += s->configs().size();
        return n;
    };
    for (CfgStation *s : all)
        EXPECT_EQ(s->dev->m_checked.load(), 0) << "a load unchecks";

    {
        Dialogs dialogs;
        dialogs.answers = {Dialogs::Return(QMessageBox::Ok)};
        btn->click();
        ASSERT_EQ(dialogs.seen.size(), 1u);
        EXPECT_EQ(seen_text(dialogs.seen[0]), text("配置提示|配置前请先选中设备！"));
    }
    // A checked station whose row is as it reports: nothing goes out, nothing is said.
    ASSERT_TRUE(model->setData(cell(1, CModelDevConfig::COL_CHECK), Qt::Checked, Qt::CheckStateRole));
    {
        Dialogs dialogs;
        btn->click();
        EXPECT_TRUE(dialogs.seen.empty());
    }
    EXPECT_EQ(sent_total(), 0u);

    // The antenna of one station, power-on acquisition of the busy and the silent ones.
    const QString internal = QString::fromStdString(InExtName(true));
    ASSERT_TRUE(model->setData(cell(0, CModelDevConfig::COL_GPS_ANTENNA), internal, Qt::EditRole));
    EXPECT_EQ(changed.dev->m_checked.load(), 1) << "an edit checks its station";
    const QString yes = QString::fromStdString(YesNoName(true));
    for (int row : {2, 3, 4})
        ASSERT_TRUE(model->setData(cell(row, CModelDevConfig::COL_POWER_ON_ACQ), yes, Qt::EditRole));
    EXPECT_EQ(model->data(cell(0, CModelDevConfig::COL_GPS_ANTENNA), Qt::BackgroundRole), QVariant(QColor(Qt::yellow)));

    // The silent station takes the request, never answers and then goes away; a click the operator
    // made during the wait must not press again once it has ended.
    sim::Faults drop;
    drop.drop = true;
    silent.st.inst.set_faults(drop);
    changed.st.inst.set_hook([btn](const sim::Request &req, sim::Reply &) {
        if (req.frame.code == CMD_CODE_CONFIG_DEV)
            QMetaObject::invokeMethod(btn, "click", Qt::QueuedConnection);
        return false;
    });
    std::thread closer([&] {
        if (eventually([&] { return silent.configs().size() == 1; }))
            silent.st.inst.stop();
    });
    {
        Dialogs dialogs;
        dialogs.answers = {Dialogs::Return(QMessageBox::Ok), Dialogs::Return(QMessageBox::Ok)};
        btn->click();
        closer.join();
        ASSERT_EQ(dialogs.seen.size(), 2u);
        EXPECT_EQ(seen_text(dialogs.seen[0]),
                  text("配置提示|仪器") + QString::fromStdString(silent.st.name) + text("配置失败！请求命令超时"));
        EXPECT_EQ(seen_text(dialogs.seen[1]), text("配置提示|无法配置仪器") +
                                                  QString::fromStdString(busy1.st.name + " " + busy2.st.name) +
                                                  text("，请先停止任务！"));
    }
    changed.st.inst.set_hook(nullptr);
    EXPECT_TRUE(btn->isEnabled());
    const std::vector<sim::Frame> sent = changed.configs();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(core_test::sorted_tags(sent[0]), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(sent[0].find(CFG_DEV_REQ_GPS_ANTENNA)->as_u8(), 1);
    EXPECT_EQ(sent[0].find(CFG_DEV_REQ_DEF_METHOD)->as_s32(), sim::DevConfig().default_method);
    EXPECT_EQ(sent[0].find(CFG_DEV_REQ_POWER_ON_ACQ)->as_u8(), 0);
    for (CfgStation *s : {&same, &busy1, &busy2})
        EXPECT_TRUE(s->configs().empty()) << s->st.name;
    EXPECT_EQ(changed.dev->m_info->GetCfgInfo().GpsAntenna(), 1);

    // An edit not sent yet; the next tick reloads every row from what the stations report.
    const QString external = QString::fromStdString(InExtName(false));
    ASSERT_TRUE(model->setData(cell(1, CModelDevConfig::COL_GPS_ANTENNA), internal, Qt::EditRole));
    EXPECT_TRUE(QTest::qWaitFor([&] { return same.dev->m_checked.load() == 0; }, 4 * DLG_CONFIG_DEV_UPDATE_MS));
    EXPECT_EQ(model->data(cell(0, CModelDevConfig::COL_GPS_ANTENNA)).toString(), internal);
    EXPECT_FALSE(model->data(cell(0, CModelDevConfig::COL_GPS_ANTENNA), Qt::BackgroundRole).isValid());
    EXPECT_EQ(model->data(cell(1, CModelDevConfig::COL_GPS_ANTENNA)).toString(), external);
    EXPECT_EQ(model->data(cell(2, CModelDevConfig::COL_POWER_ON_ACQ)).toString(),
              QString::fromStdString(YesNoName(false)));
}

// However the dialog ends, every station of its list is checked again: a load unchecked them all,
// and the main table shares the flag.
TEST(DlgConfigDev, EveryWayOutChecksEveryStation)
{
    ui_test::Stations st;
    const CDevPtr a = st.add("cfgq"), b = st.add("cfgq");
    const std::pair<const char *, std::function<void(DlgConfigDev &)>> ways[] = {
        {"quit", [](DlgConfigDev &d) { child<QPushButton>(d, "btnQuit")->click(); }},
        {"close button", [](DlgConfigDev &d) { d.close(); }},
        {"escape", [](DlgConfigDev &d) { QTest::keyClick(&d, Qt::Key_Escape); }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.first);
        DlgConfigDev dlg(nullptr, &st.mgr);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        EXPECT_EQ(a->m_checked.load() + b->m_checked.load(), 0);
        a->m_info->SetCfgInfo(DevCfgInfo{});  // a report the next tick would reload
        way.second(dlg);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(a->m_checked.load(), 1);
        EXPECT_EQ(b->m_checked.load(), 1);
        // A tick that comes before the dialog is gone reloads nothing, so unchecks nothing.
        dlg.onTimerUpdate();
        EXPECT_EQ(a->m_checked.load(), 1);
    }
}

TEST(DlgConfigDev, Pictures)
{
    ui_test::Stations st;
    const CDevPtr reported = st.add("cfgp"), edited = st.add("cfgp"), offline = st.add("cfgp");
    st.add("cfgp");  // never reported: empty cells
    DevCfgInfo cfg{};
    cfg.SetGpsAntenna(1);
    cfg.SetDefaultMethod(GEO_SIP);
    cfg.SetPowerOnAcq(1);
    byte_order::put_le32(cfg.bytes + 17, 0x3f);
    for (const CDevPtr &d : {reported, edited, offline})
        d->m_info->SetCfgInfo(cfg);
    st.set_online(offline, false);
    for (const bool english : {false, true}) {
        std::unique_ptr<views_test::English> en(english ? new views_test::English : nullptr);
        DlgConfigDev dlg(nullptr, &st.mgr);
        QAbstractItemModel *model = child<QTableView>(dlg, "tbRawConfig")->model();
        model->setData(model->index(1, CModelDevConfig::COL_DEFAULT_METHOD), QString::fromStdString(GeoTypeName(GEO_CSAMT)),
                       Qt::EditRole);
        EXPECT_EQ(child<QPushButton>(dlg, "btnQuit")->text(), english ? QString("Quit") : text("退   出"));
        test_util::SaveWidgetShot(dlg, english ? QStringLiteral("config_dev_en.png") : QStringLiteral("config_dev_zh.png"));
    }
}

// A silent station's wait shows itself: the operator's cancel ends it at once, the station is named
// with the cancel, and a reply that comes later changes nothing.
TEST(DlgConfigDev, ASilentStationsWaitIsCancelled)
{
    CDevMgr mgr;
    CfgStation silent("cfgc", sim::kJobIdle);
    ASSERT_TRUE(silent.found(&mgr) && silent.get_info());
    DlgConfigDev dlg(nullptr, &mgr);
    QAbstractItemModel *model = child<QTableView>(dlg, "tbRawConfig")->model();
    ASSERT_TRUE(model->setData(model->index(0, CModelDevConfig::COL_GPS_ANTENNA),
                               QString::fromStdString(InExtName(true)), Qt::EditRole));
    sim::Faults hold;
    hold.hold = true;
    silent.st.inst.set_faults(hold);
    QString shown;
    UiSetWaitHook([&](CUiWaitWindow *win, uint64_t ms) {
        shown = win->Text();
        return ms >= 400;
    });
    {
        Dialogs dialogs;
        dialogs.answers = {Dialogs::Return(QMessageBox::Ok)};
        child<QPushButton>(dlg, "btnConfigAll")->click();
        ASSERT_EQ(dialogs.seen.size(), 1u);
        EXPECT_EQ(seen_text(dialogs.seen[0]), text("配置提示|仪器") + QString::fromStdString(silent.st.name) +
                                                  text("配置失败！") + ErrCodeText(ERR_JOB_ABORTED));
    }
    UiSetWaitHook(nullptr);
    EXPECT_TRUE(shown.contains(QString::fromStdString(silent.st.name))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(text("配置仪器"))) << shown.toStdString();
    EXPECT_TRUE(g_job_config_dev->IsFinished()) << "the cancelled request was withdrawn";
    silent.st.inst.release();
}


// A station found but whose configuration the centre has not read yet (its first poll not answered):
// the row shows empty cells. Choosing power-on acquisition there and pressing "configure" must not
// send an antenna and a default method that nobody chose and the station does not hold: the zeros of
// a block never read would replace the station's own.
TEST(DlgConfigDev, ARowNeverReadSendsNoValueNobodyChose)
{
    CDevMgr mgr;
    sim::DevConfig own;
    own.gps_antenna = 1;
    own.default_method = 2;
    own.method_mask = 0x4;
    CfgStation unread("cfgunread", sim::kJobIdle);
    unread.report(own, sim::kJobIdle);
    ASSERT_TRUE(unread.found(&mgr));
    ASSERT_TRUE(unread.dev->IsOnline());
    ASSERT_FALSE(unread.dev->m_info->m_cfg_valid.load());

    DlgConfigDev dlg(nullptr, &mgr);
    dlg.show();
    auto *table = child<QTableView>(dlg, "tbRawConfig");
    QAbstractItemModel *model = table->model();
    ASSERT_EQ(model->rowCount(), 1);
    const QModelIndex acq = model->index(0, CModelDevConfig::COL_POWER_ON_ACQ);
    EXPECT_TRUE(model->data(acq).toString().isEmpty()) << "a row never read shows nothing";

    // The operator's choice, through the cell's own editor.
    table->setCurrentIndex(acq);
    table->edit(acq);
    auto *cmb = table->viewport()->findChild<QComboBox *>();
    ASSERT_NE(cmb, nullptr);
    const int yes = cmb->findText(QString::fromStdString(YesNoName(true)));
    ASSERT_GE(yes, 0);
    cmb->setCurrentIndex(yes);
    QTest::keyClick(cmb, Qt::Key_Return);
    QCoreApplication::processEvents();

    {
        Dialogs dialogs;
        dialogs.answers = {Dialogs::Return(QMessageBox::Ok), Dialogs::Return(QMessageBox::Ok)};
        child<QPushButton>(dlg, "btnConfigAll")->click();
        for (const Dialogs::Seen &s : dialogs.seen)
            std::printf("box: %s\n", seen_text(s).toStdString().c_str());
        // Refused by the station's name, until the poll has read what it holds.
        ASSERT_EQ(dialogs.seen.size(), 1u);
        EXPECT_EQ(seen_text(dialogs.seen[0]),
                  text("配置提示|仪器") + QString::fromStdString(unread.st.name) + text("：尚未收到配置"));
    }
    EXPECT_TRUE(unread.configs().empty());
    for (const sim::Frame &f : unread.configs()) {
        EXPECT_EQ(f.find(CFG_DEV_REQ_GPS_ANTENNA)->as_u8(), own.gps_antenna)
            << "the station's antenna replaced by one nobody chose";
        EXPECT_EQ(f.find(CFG_DEV_REQ_DEF_METHOD)->as_s32(), own.default_method)
            << "the station's default method replaced by one nobody chose";
    }
    dlg.close();
}

}  // namespace
