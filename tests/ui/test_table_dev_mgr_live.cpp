// The live device table end to end: three stations found by discovery (simulated instruments on
// loopback) are polled by get info on a job whose finished commands ask the table for a refresh
// through a queued call, as the main window does; the table shows what they reported and keeps up
// with a second poll. Its picture is saved (grab()) for a look: VEXA_SHOT_DIR names the folder,
// else it goes to a temporary one. A program of its own: it starts the library with TCP and
// discovery, which the other table tests never start.
#include "ui/table_dev_mgr.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QMetaObject>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "core/cmd_catalog.h"
#include "core/cmd_tx_get_info.h"
#include "core/job.h"
#include "core/sim_station.h"
#include "core/station/dev_mgr.h"
#include "foundation/err.h"
#include "sim/sim_info.h"
#include "test_util.h"
#include "ui/model_dev_mgr.h"
#include "ui/qt_print.h"

namespace {

// Hands each finished get info on to the table, from whichever thread finished it.
class RefreshSink : public CItfCmdInfo {
public:
    explicit RefreshSink(TableDevMgr *view) : m_view(view) {}
    void OnCmdFinished(CCmd *cmd, bool) override
    {
        if (cmd->GetCode() == CMD_CODE_GET_INFO)
            QMetaObject::invokeMethod(m_view, "onRefreshRequest", Qt::QueuedConnection);
    }

private:
    TableDevMgr *m_view;
};

using core_test::Report;

TEST(TableDevMgrLive, PolledStationsInTheTable)
{
    core_test::start_tcp_library("vexa_table_live_log");
    const core_test::DiscoveryPorts ports = core_test::DiscoveryPorts::free();
    std::vector<std::unique_ptr<core_test::DiscoveredStation>> sts;
    for (int i = 0; i < 3; ++i)
        sts.push_back(std::make_unique<core_test::DiscoveredStation>("live", ports));
    const Report reports[3] = {
        // Running a SIP acquisition, GPS locked with 8 satellites and the leap second.
        {12.6f, 35.2f, uint8_t(0x03 | (8 << 3)), 0, GEO_SIP, 2, 2, 0, 310},
        // Voltage too low (alarm 3 is bit 28), GPS lock lost.
        {10.9f, 41.0f, 0x04, 1u << 28, GEO_MT, 6, 0, 0, 0},
        // A failed task: error 2313, GPS never locked.
        {12.1f, -3.5f, 0x00, 0, GEO_CSAMT, 2, 0, 2313, 0},
    };
    for (int i = 0; i < 3; ++i)
        sts[size_t(i)]->inst.set_info_reply(core_test::info_reply_of(reports[i]));
    core_test::Discovery discovery(ports);
    for (const auto &st : sts)
        ASSERT_NE(st->wait_found(), nullptr) << st->name;

    // What the main window's timer does with stations that connect for the first time.
    CDevMgr mgr;
    mgr.AddDevs(mgr.GetNewOnlineNames());
    std::vector<CDevPtr> devs;
    for (const auto &st : sts) {
        devs.push_back(mgr.FindDev(QString::fromStdString(st->name)));
        ASSERT_NE(devs.back(), nullptr);
    }

    TableDevMgr view;
    ModelDevMgr *model = new ModelDevMgr(&mgr, &view);
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model->SetLocaleName(QStringLiteral("zh_CN"));
    model->SetShowCols({ModelDevMgr::COL_CHECK, ModelDevMgr::COL_NAME, ModelDevMgr::COL_NET_TYPE,
                        ModelDevMgr::COL_IP, ModelDevMgr::COL_GEO_TYPE, ModelDevMgr::COL_TASK_STATE,
                        ModelDevMgr::COL_ALARM, ModelDevMgr::COL_ERR_CODE, ModelDevMgr::COL_VOLTAGE,
                        ModelDevMgr::COL_TEMPERATURE, ModelDevMgr::COL_GPS_LOCK, ModelDevMgr::COL_GPS_SAT,
                        ModelDevMgr::COL_VER_CTRL, ModelDevMgr::COL_DISK_FREE});
    view.SetModel(model);
    view.SetRefreshInterval(200);
    view.resize(1250, 180);
    view.show();
    view.onRefresh();
    ASSERT_EQ(model->rowCount(), 3);

    RefreshSink sink(&view);
    CJob job(QStringLiteral("get info"), &sink, 10);
    job.Start(false);
    auto poll = [&] {
        std::vector<CCmdTxPtr> cmds;
        for (const CDevPtr &dev : devs) {
            auto cmd = std::make_shared<CCmdTxGetInfo>(dev);
            for (uint8_t tag = GET_INFO_TAG_SYS; tag <= GET_INFO_TAG_CFG; ++tag)
                cmd->SetParamS8(tag, GET_INFO_FLAG_ASK);
            job.AddCmd(cmd, true);
            cmds.push_back(cmd);
        }
        return cmds;
    };
    auto cell = [&](int station, int id) {
        int row = 0;
        while (row < model->rowCount() && model->GetDevAt(model->index(row, 0)) != devs[size_t(station)])
            ++row;
        return model->index(row, model->GetShowCols()->indexOf(id));
    };
    auto text = [&](int station, int id) { return cell(station, id).data().toString(); };
    // A poll's replies all in, then the refresh they asked for: the table as the operator sees it.
    QSignalSpy refreshed(model, &QAbstractItemModel::dataChanged);
    auto poll_and_show = [&] {
        poll();
        EXPECT_EQ(job.WaitFinished(), 0);
        const int before = refreshed.count(); // the requests are queued behind this
        EXPECT_TRUE(QTest::qWaitFor([&] { return refreshed.count() > before; }, int(test_util::kWait.count())));
        // Every text fits its column: nothing is cut short.
        const QAbstractItemView &as_view = view; // where the measure is public
        for (int c = 0; c < model->columnCount(); ++c)
            EXPECT_LE(as_view.sizeHintForColumn(c), view.columnWidth(c)) << model->GetShowCols()->at(c);
    };
    auto is = [&](int station, int id, const char *want) {
        EXPECT_EQ(text(station, id), QString::fromUtf8(want)) << station << " " << id;
    };

    poll_and_show();
    is(0, ModelDevMgr::COL_TASK_STATE, "SIP采集执行中,0h05m10s");
    is(0, ModelDevMgr::COL_GPS_SAT, "8");
    is(0, ModelDevMgr::COL_NET_TYPE, "以太网");
    is(0, ModelDevMgr::COL_VER_CTRL, "V2.1.7");
    is(1, ModelDevMgr::COL_ALARM, "电压过低");
    is(1, ModelDevMgr::COL_IP, sts[1]->ip.c_str());
    is(2, ModelDevMgr::COL_ERR_CODE, err_find(2313));
    is(2, ModelDevMgr::COL_TEMPERATURE, "-3.5");
    EXPECT_EQ(cell(1, ModelDevMgr::COL_CHECK).data(Qt::BackgroundRole), QVariant(ModelDevMgr::ColorAlarmRow()));
    EXPECT_EQ(cell(2, ModelDevMgr::COL_ERR_CODE).data(Qt::ForegroundRole), QVariant(ModelDevMgr::ColorProblem()));
    EXPECT_EQ(cell(2, ModelDevMgr::COL_GPS_LOCK).data(Qt::ForegroundRole), QVariant(ModelDevMgr::ColorProblem()));
    EXPECT_EQ(cell(0, ModelDevMgr::COL_GPS_LOCK).data(Qt::ForegroundRole), QVariant());

    // The next second's poll: new values, one of them wider than before.
    Report later = reports[0];
    later.voltage = 1234.5f;
    later.task_time = 311;
    sts[0]->inst.set_info_reply(core_test::info_reply_of(later));
    poll_and_show();
    is(0, ModelDevMgr::COL_VOLTAGE, "1234.50");
    is(0, ModelDevMgr::COL_TASK_STATE, "SIP采集执行中,0h05m11s");

    const QPixmap shot = view.grab();
    ASSERT_FALSE(shot.isNull());
    std::unique_ptr<test_util::TempDir> tmp;
    QString dir = qEnvironmentVariable("VEXA_SHOT_DIR");
    if (dir.isEmpty()) {
        tmp = std::make_unique<test_util::TempDir>("vexa_table_shot");
        dir = QString::fromStdString(tmp->dir());
    }
    const QString file = QDir(dir).filePath(QStringLiteral("device_table.png"));
    EXPECT_TRUE(shot.save(file)) << file.toStdString();
}

} // namespace
