// The live raw monitor on an acquisition object whose spool holds scripted counts: millivolts and
// statistics, at most 32 samples a channel a tick, the window of one show length, hidden panels,
// pause and resume, the control states, the DAX preset, the channels named and shown by each
// method's layout, the rate, a stream ended under it; a simulated station streaming through get
// raw end to end; and its picture in Chinese and in English (VEXA_SHOT_DIR names the folder).
#include "views/wdt_monitor_ts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/acq/geo_acq.h"
#include "core/acq/geo_acq_csamt.h"
#include "core/acq/geo_acq_sip.h"
#include "core/meas/geo_meas.h"
#include "core/fake_addr_dev.h"
#include "core/geo_acq_test.h"
#include "core/global_jobs.h"
#include "core/live_acq_station.h"
#include "core/raw_feed.h"
#include "core/station/board.h"
#include "core/station/dev.h"
#include "processing/pub_define.h"
#include "sim/sim_acq.h"
#include "views/plot_monitor.h"
#include "views/wdt_monitor_ch.h"
#include "plot_fixture.h"
#include "widget_shot.h"

namespace {

using test_util::eventually;

constexpr int kCh = 6;
constexpr uint32_t kBoardMask = 1u << BOARD_TYPE_AD1282;
constexpr uint32_t kMethodMask = 1u << GEO_SIP;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

// The station's current object becomes a SIP object on the 1 kHz board (six channels).
void BuildSip(const CDevPtr &dev)
{
    dev->BuildBoardsAndAcqs(kBoardMask, kMethodMask);
    dev->SetGeoType(GEO_SIP);
}

// A monitor given one station on the fake transport (online; requests go out and are never
// answered), whose spool the test fills through the reply path, in a working folder of its own.
struct Rig {
    explicit Rig(const char *base, bool built = true)
        : work("vexa_mon_ts"), st(base), dev(std::make_shared<CDev>(nullptr, st.name()))
    {
        if (built) {
            BuildSip(dev);
            acq = dev->GetGeoAcqCurrent();
        }
        mon.SetDevs({dev});
    }
    ~Rig()
    {
        if (acq)
            acq->StopMonitorRaw();
    }
    template <class W>
    W *get(const char *name) const
    {
        W *w = mon.findChild<W *>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QPushButton *start_btn() const { return get<QPushButton>("btnStart"); }
    QPushButton *pause_btn() const { return get<QPushButton>("btnPauseOrRestore"); }
    WdtMonitorCh *panel(int i) const { return get<WdtMonitorCh>(QStringLiteral("plotCH%1").arg(i + 1).toLatin1().constData()); }
    PlotMonitor *plot(int i) const { return panel(i)->GetPlot(); }
    QString label(int i, const char *name) const { return panel(i)->findChild<QLabel *>(QLatin1String(name))->text(); }
    // Started as the operator starts it, the station's stream found at index at.
    void start_at(uint32_t at)
    {
        start_btn()->click();
        ASSERT_TRUE(mon.IsRunning());
        ASSERT_EQ(core_test::raw_restart(*acq, at), 0);
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            mon.onTimer();
    }

    test_util::WorkDir work;
    core_test::FakeDev st;
    CDevPtr dev;
    CGeoAcqPtr acq;
    WdtMonitorTs mon;
};

// The station's SIP record holds these channel types and electrode numbers; the monitor is given the
// station again, as a dialog does on binding.
void SetSipLayout(Rig &rig, const std::vector<int> &types, const std::vector<int> &sites)
{
    auto sip = std::dynamic_pointer_cast<CGeoAcqSip>(rig.dev->GetGeoAcqCurrent());
    ASSERT_NE(sip, nullptr);
    SipPrmCh rec = sip->GetParamDev();
    for (int i = 0; i < kCh; ++i) {
        rec.ch_type[i] = types[size_t(i)];
        rec.site_no[i] = int16_t(sites[size_t(i)]);
    }
    sip->SetParamDev(rec);
    rig.mon.SetDevs({rig.dev});
}

QString box_text(const Rig &rig, int i)
{
    return rig.get<QCheckBox>(QStringLiteral("chkCH%1").arg(i + 1).toLatin1().constData())->text();
}

bool box_checked(const Rig &rig, int i)
{
    return rig.get<QCheckBox>(QStringLiteral("chkCH%1").arg(i + 1).toLatin1().constData())->isChecked();
}

std::vector<int64_t> keys_of(const PlotMonitor *plot, int ch)
{
    std::vector<int64_t> out;
    auto data = plot->GetCurve(ch)->data();
    for (auto it = data->constBegin(); it != data->constEnd(); ++it)
        out.push_back(int64_t(it->key));
    return out;
}

double sim_mv(int64_t key, int ch)
{
    return double(PubAdcToVolt(sim::raw_sample(uint32_t(key), ch))) * 1000.0;
}

// The curve holds keys from..to - 1, one apart, each the simulator's count in millivolts.
void ExpectSimCurve(const PlotMonitor *plot, int ch, int64_t from, int64_t to)
{
    auto data = plot->GetCurve(ch)->data();
    ASSERT_EQ(data->size(), int(to - from)) << ch;
    int64_t key = from;
    for (auto it = data->constBegin(); it != data->constEnd(); ++it, ++key) {
        ASSERT_EQ(int64_t(it->key), key) << ch;
        ASSERT_EQ(it->value, sim_mv(key, ch)) << ch << " " << key;
    }
}

void ExpectWindow(const PlotMonitor *plot, int64_t start, int64_t end)
{
    EXPECT_EQ(plot->xAxis->range().lower, double(start));
    EXPECT_EQ(plot->xAxis->range().upper, double(end));
    EXPECT_EQ(plot->xAxis2->range(), plot->xAxis->range()) << "the top axis mirrors the bottom one";
    EXPECT_EQ(plot->yAxis2->range(), plot->yAxis->range()) << "the right axis mirrors the left one";
}

TEST(WdtMonitorTs, CountsShownInMillivoltsWithTheirStatistics)
{
    struct Row {
        int32_t count;
        const char *std_text, *min_text, *max_text;
    } rows[] = {
        {1, "STD:0.0000mV", "MIN:0.0003mV", "MAX:0.0003mV"},
        {8388607, "STD:0.0000mV", "MIN:2499.8050mV", "MAX:2499.8050mV"},
        {-8388608, "STD:0.0000mV", "MIN:-2499.8052mV", "MAX:-2499.8052mV"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.count);
        Rig rig("mon1");
        EXPECT_EQ(rig.label(0, "lbStd"), QStringLiteral("STD:0.0000mV"));
        rig.start_at(5000);
        ASSERT_EQ(core_test::raw_append(*rig.acq, {r.count, 0, 0, 0, 0, 0}), 0);
        rig.ticks(1);
        const PlotMonitor *plot = rig.plot(0);
        ASSERT_EQ(plot->GetCurve(0)->data()->size(), 1);
        EXPECT_EQ(plot->GetCurve(0)->data()->constBegin()->key, 5000.0);
        EXPECT_NEAR(plot->GetCurve(0)->data()->constBegin()->value, r.count * 2.98e-4, std::fabs(r.count) * 1e-10);
        EXPECT_EQ(rig.label(0, "lbStd"), QLatin1String(r.std_text));
        EXPECT_EQ(rig.label(0, "lbMin"), QLatin1String(r.min_text));
        EXPECT_EQ(rig.label(0, "lbMax"), QLatin1String(r.max_text));
        EXPECT_EQ(rig.label(1, "lbMax"), QStringLiteral("MAX:0.0000mV"));
        ExpectWindow(plot, 5000, 5000 + 1024);
        EXPECT_EQ(plot->GetCurve(0)->name(), QStringLiteral("CH:0"));
        EXPECT_EQ(rig.plot(5)->GetCurve(5)->name(), QStringLiteral("CH:5"));
    }
}

TEST(WdtMonitorTs, AFastStreamIsShownInOrderBehindItsSpool)
{
    Rig rig("mon2");
    rig.start_at(700);
    ASSERT_EQ(core_test::raw_append(*rig.acq, core_test::sim_records(700, 40)), 0);
    // 40 samples: 32, then 8, then nothing more.
    for (int shown : {32, 40, 40}) {
        rig.ticks(1);
        for (int ch = 0; ch < kCh; ++ch)
            ExpectSimCurve(rig.plot(ch), ch, 700, 700 + shown);
        ExpectWindow(rig.plot(0), 700, 700 + 1024);
    }

    // 4000 samples at once: ten ticks (a second) show 320 more while the spool holds them all.
    ASSERT_EQ(core_test::raw_append(*rig.acq, core_test::sim_records(740, 3960)), 0);
    EXPECT_EQ(rig.acq->GetRawNext(), 4700u);
    rig.ticks(10);
    ExpectSimCurve(rig.plot(3), 3, 700, 1060);
    ExpectWindow(rig.plot(3), 700, 1724);
    // Catching up, the window stays one show length wide and follows the newest sample once the data
    // passes it; the curve keeps three windows.
    int64_t end = 1060;
    while (end < 4700) {
        rig.ticks(1);
        end += 32;
        const PlotMonitor *plot = rig.plot(3);
        ASSERT_EQ(plot->xAxis->range().size(), 1024.0) << end;
        ASSERT_EQ(plot->xAxis->range().upper, double(std::max<int64_t>(std::min<int64_t>(end, 4700), 700 + 1024))) << end;
    }
    for (int ch = 0; ch < kCh; ++ch)
        ExpectSimCurve(rig.plot(ch), ch, 4700 - 3 * 1024, 4700);
    // The statistics are the last show length's.
    const std::deque<double> &kept = rig.plot(2)->GetWindow().GetKept(2);
    ASSERT_EQ(kept.size(), 1024u);
    double lo = sim_mv(4700 - 1024, 2);
    for (int64_t k = 4700 - 1024; k < 4700; ++k)
        lo = std::min(lo, sim_mv(k, 2));
    EXPECT_EQ(rig.label(2, "lbMin"), QString::asprintf("MIN:%.4fmV", lo));
}

TEST(WdtMonitorTs, HiddenPanelsKeepReading)
{
    Rig rig("mon3");
    SetSipLayout(rig, {1, 1, 0, 1, 1, 0}, {0, 1, 0, 2, 3, 0});
    const char *titles[kCh] = {"通道1-E1", "通道2-E2", "通道3", "通道4-E3", "通道5-E4", "通道6"};
    const bool shown[kCh] = {true, true, false, true, true, false};
    for (int i = 0; i < kCh; ++i) {
        EXPECT_EQ(rig.panel(i)->isHidden(), !shown[i]) << i;
        EXPECT_EQ(rig.label(i, "lbTitle"), QString::fromUtf8(titles[i])) << i;
    }
    rig.get<QCheckBox>("chkCH1")->click();
    EXPECT_TRUE(rig.panel(0)->isHidden());
    rig.get<QCheckBox>("chkCH3")->click();
    EXPECT_FALSE(rig.panel(2)->isHidden());

    rig.start_at(0);
    ASSERT_EQ(core_test::raw_append(*rig.acq, core_test::sim_records(0, 40)), 0);
    rig.ticks(1);
    for (int ch = 0; ch < kCh; ++ch)
        ExpectSimCurve(rig.plot(ch), ch, 0, 32);
    rig.acq->Lock();
    float v;
    uint32_t first = 0;
    EXPECT_EQ(rig.acq->ReadRawCh(0, &v, 1, &first), 1);
    rig.acq->Unlock();
    EXPECT_EQ(first, 32u) << "the hidden channel's read position moved on";
}

TEST(WdtMonitorTs, PauseAndResumeContinueTheKeys)
{
    Rig rig("mon4");
    rig.start_at(100);
    ASSERT_EQ(core_test::raw_append(*rig.acq, core_test::sim_records(100, 50)), 0);
    rig.ticks(2);
    EXPECT_EQ(rig.pause_btn()->text(), QStringLiteral("暂  停"));

    rig.pause_btn()->click();
    EXPECT_FALSE(rig.mon.IsRunning());
    EXPECT_EQ(rig.pause_btn()->text(), QStringLiteral("恢  复"));
    EXPECT_FALSE(rig.acq->IsRawFileOpen());
    EXPECT_FALSE(g_job_geo_acq->HasCmdOfDev(QString::fromStdString(rig.st.name())));
    EXPECT_TRUE(rig.start_btn()->isEnabled());
    rig.ticks(3);
    ExpectSimCurve(rig.plot(0), 0, 100, 150);

    // The station still holds what came meanwhile: the stream goes on from where it stopped.
    rig.pause_btn()->click();
    EXPECT_TRUE(rig.mon.IsRunning());
    EXPECT_TRUE(rig.acq->IsRawFileOpen());
    EXPECT_TRUE(g_job_geo_acq->HasCmdOfDev(QString::fromStdString(rig.st.name())));
    ASSERT_EQ(rig.acq->GetRawNext(), 150u);
    ASSERT_EQ(core_test::raw_append(*rig.acq, core_test::sim_records(150, 50)), 0);
    rig.ticks(2);
    for (int ch = 0; ch < kCh; ++ch)
        ExpectSimCurve(rig.plot(ch), ch, 100, 200);
    ExpectWindow(rig.plot(0), 100, 1124);
}

TEST(WdtMonitorTs, BadStreamsDrawnOrStandStill)
{
    Rig rig("mon5");
    rig.start_at(3000);
    ASSERT_EQ(core_test::raw_append(*rig.acq, core_test::sim_records(3000, 64)), 0);
    rig.ticks(2);
    // A stream that stops: the plots stand still.
    rig.ticks(3);
    ExpectSimCurve(rig.plot(1), 1, 3000, 3064);
    ExpectWindow(rig.plot(1), 3000, 4024);
    // The station restarts lower down: its samples are drawn where their keys fall, and the spool's
    // records past them (zero-filled up to where the stream began) are read as they stand.
    ASSERT_EQ(core_test::raw_restart(*rig.acq, 1000), 0);
    ASSERT_EQ(core_test::raw_append(*rig.acq, core_test::sim_records(1000, 16)), 0);
    rig.ticks(1);
    const std::vector<int64_t> keys = keys_of(rig.plot(1), 1);
    ASSERT_EQ(keys.size(), 64u + 32u);
    EXPECT_EQ(keys.front(), 1000);
    EXPECT_EQ(keys[31], 1031);
    EXPECT_EQ(keys[32], 3000);
    auto data = rig.plot(1)->GetCurve(1)->data();
    EXPECT_EQ(data->at(15)->value, sim_mv(1015, 1));
    EXPECT_EQ(data->at(16)->value, 0.0);
    ExpectWindow(rig.plot(1), 1000, 2024);
}

TEST(WdtMonitorTs, ShowLengthFromItsEdit)
{
    struct Row {
        const char *text;
        int len;
        const char *shown;
    } rows[] = {{"16", 16, "16"}, {"0", 1024, "1024"}, {"-5", 1024, "1024"}, {"abc", 1024, "1024"}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        Rig rig("mon6");
        rig.get<QLineEdit>("edtShowLen")->setText(QLatin1String(r.text));
        rig.start_at(0);
        EXPECT_EQ(rig.get<QLineEdit>("edtShowLen")->text(), QLatin1String(r.shown));
        ASSERT_EQ(core_test::raw_append(*rig.acq, core_test::sim_records(0, 64)), 0);
        rig.ticks(2);
        EXPECT_EQ(rig.plot(4)->GetShowLen(), r.len);
        ExpectWindow(rig.plot(4), std::max(0, 64 - r.len), std::max(64, r.len));
    }
}

TEST(WdtMonitorTs, DaxPreset)
{
    struct Row {
        bool third_only;
        bool checked[kCh];
        bool enabled[kCh];
    } rows[] = {
        {true, {false, false, true, false, false, false}, {false, false, true, false, false, false}},
        {false, {false, false, true, true, false, false}, {false, false, true, true, false, false}},
    };
    for (const Row &r : rows) {
        Rig rig("mon7", false);
        rig.mon.SetDaxChannels(r.third_only);
        for (int i = 0; i < kCh; ++i) {
            const QCheckBox *box = rig.get<QCheckBox>(QStringLiteral("chkCH%1").arg(i + 1).toLatin1().constData());
            EXPECT_EQ(box->isChecked(), r.checked[i]) << r.third_only << " " << i;
            EXPECT_EQ(box->isEnabled(), r.enabled[i]) << r.third_only << " " << i;
            EXPECT_EQ(rig.panel(i)->isHidden(), !r.checked[i]) << r.third_only << " " << i;
        }
    }
}

TEST(WdtMonitorTs, ControlStates)
{
    struct Row {
        bool running, online, from_index;
        bool station, start, pause, edt_start, show_len;
        const char *pause_text;
    } rows[] = {
        // Never started: nothing to resume.
        {false, true, false, true, true, false, false, true, "恢  复"},
        {false, true, true, true, true, false, true, true, "恢  复"},
        {false, false, false, true, false, false, false, true, "恢  复"},
        {false, false, true, true, false, false, true, true, "恢  复"},
        {true, true, false, false, false, true, false, false, "暂  停"},
        {true, true, true, false, false, true, false, false, "暂  停"},
        {true, false, false, false, false, false, false, false, "暂  停"},
        {true, false, true, false, false, false, false, false, "暂  停"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.running << r.online << r.from_index);
        Rig rig("mon8");
        QComboBox *type = rig.get<QComboBox>("cmbStartType");
        ASSERT_EQ(type->count(), 1);
        EXPECT_EQ(type->itemText(0), QStringLiteral("实时"));
        if (r.from_index) {
            type->addItem(QStringLiteral("index"));
            type->setCurrentIndex(1);
        }
        if (r.running)
            rig.start_btn()->click();
        ASSERT_EQ(rig.mon.IsRunning(), r.running);
        rig.st.addr().set_connected(r.online);
        rig.mon.UpdateCtrlState();
        EXPECT_EQ(rig.get<QComboBox>("cmbStation")->isEnabled(), r.station);
        EXPECT_EQ(rig.start_btn()->isEnabled(), r.start);
        EXPECT_EQ(rig.pause_btn()->isEnabled(), r.pause);
        EXPECT_EQ(rig.get<QLineEdit>("edtStart")->isEnabled(), r.edt_start);
        EXPECT_EQ(rig.get<QLineEdit>("edtShowLen")->isEnabled(), r.show_len);
        EXPECT_EQ(rig.pause_btn()->text(), QString::fromUtf8(r.pause_text));
        EXPECT_FALSE(rig.get<QLineEdit>("edtSampleRate")->isEnabled());
        if (r.running && !r.online) {
            // An offline station's ticks read nothing.
            ASSERT_EQ(core_test::raw_restart(*rig.acq, 0), 0);
            ASSERT_EQ(core_test::raw_append(*rig.acq, core_test::sim_records(0, 8)), 0);
            rig.ticks(2);
            EXPECT_EQ(rig.plot(0)->GetCurve(0)->data()->size(), 0);
        }
    }
}

// The index is the station's 32-bit sample count: a long recording's samples past 2^31 are reached,
// and what is no such index streams from the first sample.
TEST(WdtMonitorTs, StartFromAnIndex)
{
    const struct {
        const char *text;
        uint32_t from;
    } rows[] = {{"640", 640u}, {"3000000000", 3000000000u}, {"4294967295", 4294967295u},
                {"4294967296", 0u}, {"-1", 0u}, {"abc", 0u}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text);
        Rig rig("mon9");
        QComboBox *type = rig.get<QComboBox>("cmbStartType");
        type->addItem(QStringLiteral("index"));
        type->setCurrentIndex(1);
        rig.get<QLineEdit>("edtStart")->setText(QString::fromLatin1(r.text));
        rig.start_btn()->click();
        EXPECT_EQ(rig.acq->GetRawStart(), r.from);
        EXPECT_EQ(rig.acq->GetRawNext(), r.from);
    }
}

// A station that rebuilds its objects while its stream runs: the stop ends the stream of the object
// the monitor started (its spool closed), not the station's new current one, and a pause over the
// rebuild resumes nothing of the dropped object.
TEST(WdtMonitorTs, StopAndPauseGoThroughTheObjectStarted)
{
    for (const bool pause_first : {false, true}) {
        SCOPED_TRACE(pause_first ? "paused" : "running");
        Rig r(pause_first ? "mon-rebuild-p" : "mon-rebuild");
        r.start_btn()->click();
        ASSERT_TRUE(r.mon.IsRunning());
        ASSERT_TRUE(r.acq->IsRawFileOpen());
        if (pause_first)
            r.pause_btn()->click();
        r.dev->BuildBoardsAndAcqs(kBoardMask, kMethodMask | (1u << GEO_MT));
        const CGeoAcqPtr rebuilt = r.dev->GetGeoAcqCurrent();
        ASSERT_NE(rebuilt, r.acq);
        if (pause_first) {
            r.pause_btn()->click();
            EXPECT_FALSE(r.mon.IsRunning()) << "resumed the dropped object's stream";
            EXPECT_FALSE(rebuilt->IsRawFileOpen());
        } else {
            r.mon.onStopMonitor();
            EXPECT_FALSE(r.mon.IsRunning());
        }
        EXPECT_FALSE(r.acq->IsRawFileOpen()) << "the started object's spool stayed open";
        EXPECT_FALSE(rebuilt->IsRawFileOpen());
    }
}

TEST(WdtMonitorTs, NoStationOrNoObject)
{
    // An empty list: nothing chosen, nothing bound, nothing to start.
    Rig empty("mon10");
    empty.mon.SetDevs({});
    EXPECT_EQ(empty.get<QComboBox>("cmbStation")->count(), 0);
    for (int i = 0; i < kCh; ++i)
        EXPECT_EQ(empty.plot(i)->GetGeoAcq(), nullptr) << i;
    EXPECT_FALSE(empty.start_btn()->isEnabled());
    EXPECT_FALSE(empty.pause_btn()->isEnabled());
    ASSERT_TRUE(QMetaObject::invokeMethod(&empty.mon, "on_btnStart_clicked"));
    ASSERT_TRUE(QMetaObject::invokeMethod(&empty.mon, "on_btnPauseOrRestore_clicked"));
    EXPECT_FALSE(empty.mon.IsRunning());
    empty.mon.onStopMonitor();
    empty.ticks(1);

    // An online station without a current object (not built yet): start and pause do nothing.
    Rig bare("mon11", false);
    EXPECT_TRUE(bare.start_btn()->isEnabled());
    bare.start_btn()->click();
    EXPECT_FALSE(bare.mon.IsRunning());
    bare.pause_btn()->click();
    EXPECT_FALSE(bare.mon.IsRunning());
    EXPECT_EQ(bare.pause_btn()->text(), QStringLiteral("恢  复"));
    bare.ticks(1);
}

TEST(WdtMonitorTs, StopMonitorOnlyWhileRunning)
{
    Rig rig("mon12");
    // The stream of someone else's start: a monitor that is not running leaves it alone.
    rig.acq->StartMonitorRaw(true);
    rig.mon.onStopMonitor();
    EXPECT_TRUE(rig.acq->IsRawFileOpen());
    rig.acq->StopMonitorRaw();

    rig.start_at(100);
    ASSERT_EQ(core_test::raw_append(*rig.acq, core_test::sim_records(100, 50)), 0);
    rig.ticks(2);
    ASSERT_TRUE(rig.acq->IsRawFileOpen());
    rig.mon.onStopMonitor();
    EXPECT_FALSE(rig.acq->IsRawFileOpen());
    // A request whose send had begun is ended by its send thread.
    EXPECT_TRUE(eventually([&] { return !g_job_geo_acq->HasCmdOfDev(QString::fromStdString(rig.st.name())); }));
    // Stopped, and shown so: Start is offered, there is nothing to resume, the choice is open.
    EXPECT_FALSE(rig.mon.IsRunning());
    EXPECT_TRUE(rig.start_btn()->isEnabled());
    EXPECT_FALSE(rig.pause_btn()->isEnabled());
    EXPECT_EQ(rig.pause_btn()->text(), QStringLiteral("恢  复"));
    EXPECT_TRUE(rig.get<QComboBox>("cmbStation")->isEnabled());
    rig.ticks(2);
    EXPECT_FALSE(rig.acq->IsRawFileOpen()) << "a tick does not bring the stream back";
    // A new start begins at the station's live edge with empty plots, not at the old index.
    rig.start_btn()->click();
    EXPECT_TRUE(rig.mon.IsRunning());
    EXPECT_EQ(rig.acq->GetRawNext(), 0xFFFFFFFFu) << "asks for the station's current sample";
    EXPECT_EQ(rig.plot(0)->GetCurve(0)->data()->size(), 0);
    rig.pause_btn()->click();
}

TEST(WdtMonitorTs, ChoosingAStationByName)
{
    Rig a("monA");
    Rig b("monB");
    a.mon.SetDevs({a.dev, b.dev});
    EXPECT_EQ(a.plot(0)->GetGeoAcq(), a.acq);
    a.mon.SetCurrentDev(b.dev);
    EXPECT_EQ(a.get<QComboBox>("cmbStation")->currentIndex(), 1);
    EXPECT_EQ(a.plot(5)->GetGeoAcq(), b.acq);
    // While running the choice is closed.
    a.start_btn()->click();
    a.mon.SetCurrentDev(a.dev);
    EXPECT_EQ(a.get<QComboBox>("cmbStation")->currentIndex(), 1);
    a.pause_btn()->click();

    // The list given again with the dialog's station: the box follows it, also from the second
    // station back to the first, and a stream of the station left behind stops.
    a.mon.SetDevs({a.dev, b.dev}, a.dev);
    EXPECT_EQ(a.get<QComboBox>("cmbStation")->currentIndex(), 0);
    EXPECT_EQ(a.mon.GetCurrentDev(), a.dev);
    a.start_btn()->click();
    ASSERT_TRUE(a.acq->IsRawFileOpen());
    a.mon.SetDevs({a.dev, b.dev}, a.dev);
    EXPECT_TRUE(a.mon.IsRunning()) << "the same station streams on";
    a.mon.SetDevs({a.dev, b.dev}, b.dev);
    EXPECT_EQ(a.get<QComboBox>("cmbStation")->currentIndex(), 1);
    EXPECT_EQ(a.plot(0)->GetGeoAcq(), b.acq);
    EXPECT_FALSE(a.mon.IsRunning());
    EXPECT_FALSE(a.acq->IsRawFileOpen());
    EXPECT_FALSE(a.pause_btn()->isEnabled()) << "nothing of this station to resume";
}

// One spool for every station: while one monitor streams, another station's start and resume are
// refused and the monitor says so by not running; once the first pauses, the second streams.
TEST(WdtMonitorTs, AStartRefusedWhileAnotherStationStreams)
{
    Rig a("monSpoolA");
    Rig b("monSpoolB");
    a.start_btn()->click();
    ASSERT_TRUE(a.mon.IsRunning());
    b.start_btn()->click();
    EXPECT_FALSE(b.mon.IsRunning());
    EXPECT_FALSE(b.acq->IsRawFileOpen());
    EXPECT_TRUE(b.start_btn()->isEnabled());
    EXPECT_FALSE(b.pause_btn()->isEnabled()) << "nothing of a stream to pause or resume";

    a.pause_btn()->click();
    b.start_btn()->click();
    EXPECT_TRUE(b.mon.IsRunning());
    a.pause_btn()->click();
    EXPECT_FALSE(a.mon.IsRunning()) << "resumed into the spool another stream writes";
    EXPECT_FALSE(a.acq->IsRawFileOpen());
    EXPECT_TRUE(a.pause_btn()->isEnabled()) << "still paused, to be resumed later";
    b.pause_btn()->click();
    a.pause_btn()->click();
    EXPECT_TRUE(a.mon.IsRunning());
    a.pause_btn()->click();
}

// Each method's layout names the boxes and shows the channels it records, whatever the form says: KEL
// lays out none and keeps the instrument's names with Hz and channel 6 off; array SIP names its
// electric channels by electrode number and its current channel; DAX (its preset first, as its
// dialog gives it) its one electric channel; CSAMT, with E on channels 1 and 3 and H on 6, those as
// its results name them (Ex numbered along the line, Hy).
TEST(WdtMonitorTs, ChannelsNamedAndShownByTheMethodsLayout)
{
    const auto sip = [](Rig &r, std::vector<int> types, std::vector<int> sites) {
        BuildSip(r.dev);
        r.acq = r.dev->GetGeoAcqCurrent();
        SetSipLayout(r, types, sites);
    };
    struct Row {
        const char *name;
        std::function<void(Rig &)> build;
        const char *titles[kCh];
        bool checked[kCh];
    } rows[] = {
        {"kel",
         [](Rig &r) {
             r.dev->BuildBoardsAndAcqs(kBoardMask, 1u << GEO_MT);
             r.dev->SetGeoType(GEO_MT);
             r.acq = r.dev->GetGeoAcqCurrent();
             r.mon.SetDevs({r.dev});
         },
         {"通道1-Hx", "通道2-Hy", "通道3-Hz", "通道4-Ex", "通道5-Ey", "通道6"},
         {true, true, false, true, true, false}},
        {"array sip", [&](Rig &r) { sip(r, {1, 1, 1, 1, 3, 0}, {0, 1, 2, 3, 0, 0}); },
         {"通道1-E1", "通道2-E2", "通道3-E3", "通道4-E4", "通道5-I", "通道6"},
         {true, true, true, true, true, false}},
        {"dax",
         [&](Rig &r) {
             r.mon.SetDaxChannels(true);
             sip(r, {0, 0, 1, 0, 0, 0}, {0, 0, 4, 0, 0, 0});
         },
         {"通道1", "通道2", "通道3-E5", "通道4", "通道5", "通道6"},
         {false, false, true, false, false, false}},
        {"csamt",
         [](Rig &r) {
             r.dev->BuildBoardsAndAcqs(kBoardMask, 1u << GEO_CSAMT);
             r.dev->SetGeoType(GEO_CSAMT);
             auto csamt = std::dynamic_pointer_cast<CGeoAcqCsamt>(r.dev->GetGeoAcqCurrent());
             ASSERT_NE(csamt, nullptr);
             CsamtPrmCh lay;
             CsamtPubInitPrmCh(&lay);
             lay.ch_type[0] = CSAMT_CH_E;
             lay.ch_type[2] = CSAMT_CH_E;
             lay.site_no[2] = 1;
             lay.ch_type[5] = CSAMT_CH_H;
             csamt->SetPrmCh(lay);
             csamt->ApplyParamDev();
             r.acq = csamt;
             r.mon.SetDevs({r.dev});
         },
         {"通道1-Ex1", "通道2", "通道3-Ex2", "通道4", "通道5", "通道6-Hy"},
         {true, false, true, false, false, true}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig("monlay", false);
        row.build(rig);
        for (int i = 0; i < kCh; ++i) {
            EXPECT_EQ(box_text(rig, i), QString::fromUtf8(row.titles[i])) << i;
            EXPECT_EQ(rig.label(i, "lbTitle"), QString::fromUtf8(row.titles[i])) << i;
            EXPECT_EQ(box_checked(rig, i), row.checked[i]) << i;
            EXPECT_EQ(rig.panel(i)->isHidden(), !row.checked[i]) << i;
        }
    }

    // The operator's choice stands while the layout does; a new layout is shown as it is.
    Rig rig("monlay2", false);
    sip(rig, {1, 1, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0});
    rig.get<QCheckBox>("chkCH1")->click();
    rig.ticks(3);
    EXPECT_FALSE(box_checked(rig, 0));
    EXPECT_TRUE(rig.panel(0)->isHidden());
    auto acq = std::dynamic_pointer_cast<CGeoAcqSip>(rig.acq);
    SipPrmCh rec = acq->GetParamDev();
    rec.ch_type[5] = SIP_CH_CURRENT;
    acq->SetParamDev(rec);
    rig.ticks(1);
    EXPECT_TRUE(box_checked(rig, 0));
    EXPECT_EQ(box_text(rig, 5), QStringLiteral("通道6-I"));
    EXPECT_FALSE(rig.panel(5)->isHidden());
    EXPECT_EQ(rig.label(5, "lbTitle"), QStringLiteral("通道6-I"));
}

// The box beside "Sample rate" shows the station's rate (the method's: the SIP block's here), not how
// many samples it has counted, from the choice on; a station without an object shows none.
TEST(WdtMonitorTs, SampleRateIsTheRate)
{
    Rig rig("monrate");
    auto *rate = rig.get<QLineEdit>("edtSampleRate");
    auto acq = std::dynamic_pointer_cast<CGeoAcqSip>(rig.acq);
    SipPrmMeas m = acq->GetParamMeas();
    m.samplerate = 2400;
    acq->CopyParamMeas(m);
    rig.ticks(1);
    EXPECT_EQ(rate->text(), QStringLiteral("2400 Hz"));
    rig.start_at(3829);
    ASSERT_EQ(core_test::raw_append(*rig.acq, core_test::sim_records(3829, 10), 17709), 0);
    rig.ticks(2);
    EXPECT_EQ(rate->text(), QStringLiteral("2400 Hz"));
    Rig bare("monrate2", false);
    bare.ticks(1);
    EXPECT_TRUE(bare.get<QLineEdit>("edtSampleRate")->text().isEmpty());
}

// A clear of the whole "geo acq" job (a method's start or stop) leaves the monitor's stream alone;
// a stream that ends under the monitor anyway (here the station's commands removed) is shown
// stopped at the next tick: Start offered, nothing to resume, the spool closed.
TEST(WdtMonitorTs, AStreamEndedUnderItShowsStopped)
{
    Rig rig("monend");
    rig.start_btn()->click();
    ASSERT_TRUE(rig.mon.IsRunning());
    ClearGeoAcqJob();
    rig.ticks(1);
    EXPECT_TRUE(rig.mon.IsRunning());
    EXPECT_TRUE(rig.acq->IsMonitorRawLive());
    rig.acq->ClearDevCmds();
    // The removed command ends on the job's thread; the tick after that shows it.
    ASSERT_TRUE(eventually([&] { return !rig.acq->IsMonitorRawLive(); }));
    rig.ticks(1);
    EXPECT_FALSE(rig.mon.IsRunning());
    EXPECT_TRUE(rig.start_btn()->isEnabled());
    EXPECT_FALSE(rig.pause_btn()->isEnabled());
    EXPECT_EQ(rig.pause_btn()->text(), QStringLiteral("恢  复"));
    EXPECT_FALSE(rig.acq->IsRawFileOpen());
}

// ---- End to end: a discovered simulated station streams through get raw ----

TEST(WdtMonitorTsLive, StreamShownSampleForSampleUntilStopped)
{
    test_util::WorkDir work("vexa_mon_live");
    core_test::LiveAcqStation live("monlive");
    sim::RawScript script;
    script.total = 1000;
    live.acq_sim.set_raw(script);
    ASSERT_TRUE(live.found());
    BuildSip(live.dev);
    const CGeoAcqPtr acq = live.dev->GetGeoAcqCurrent();
    ASSERT_NE(acq, nullptr);
    WdtMonitorTs mon;
    mon.SetDevs({live.dev});
    mon.findChild<QPushButton *>(QStringLiteral("btnStart"))->click();
    // "实时": the stream starts at the station's current sample.
    ASSERT_TRUE(eventually([&] { return acq->GetRawStart() == 1000; }));
    script.total = 1000 + 500;
    live.acq_sim.set_raw(script);

    std::vector<const PlotMonitor *> plots;
    for (int i = 0; i < kCh; ++i)
        plots.push_back(mon.findChild<WdtMonitorCh *>(QStringLiteral("plotCH%1").arg(i + 1))->GetPlot());
    ASSERT_TRUE(eventually([&] {
        mon.onTimer();
        for (int ch = 0; ch < kCh; ++ch)
            if (plots[size_t(ch)]->GetCurve(ch)->data()->size() < 500)
                return false;
        return true;
    }));
    for (int ch = 0; ch < kCh; ++ch)
        ExpectSimCurve(plots[size_t(ch)], ch, 1000, 1500);
    EXPECT_EQ(acq->GetRawTotal(), 1500u);
    EXPECT_EQ(mon.findChild<QLineEdit *>(QStringLiteral("edtSampleRate"))->text(), QStringLiteral("15 Hz"));

    // Stopping leaves no get raw of the station queued; one whose send had begun may still arrive.
    mon.findChild<QPushButton *>(QStringLiteral("btnPauseOrRestore"))->click();
    const QString name = QString::fromStdString(live.st.name);
    ASSERT_TRUE(eventually([&] { return !g_job_geo_acq->HasCmdOfDev(name); }));
    const int after_stop = live.acq_sim.raw_requests();
    EXPECT_FALSE(eventually([&] { return live.acq_sim.raw_requests() > after_stop + 1; }, std::chrono::milliseconds(300)));
    EXPECT_FALSE(acq->IsRawFileOpen());
}

// ---- Its picture ----

// Six channels of slow waves with some noise, 2000 samples from index 48000.
void StreamSixChannels(Rig &rig)
{
    SetSipLayout(rig, {1, 1, 1, 1, 1, 3}, {0, 1, 2, 3, 4, 0});
    rig.start_at(48000);
    std::vector<int32_t> counts;
    for (int k = 0; k < 2000; ++k)
        for (int ch = 0; ch < kCh; ++ch)
            counts.push_back(int32_t((ch + 1) * 300000 * std::sin(k * (ch + 1) * 0.01) + (k * 7919 % 20000) - 10000));
    ASSERT_EQ(core_test::raw_append(*rig.acq, counts, 2000), 0);
    rig.ticks(2000 / MONITOR_SAMPLES_PER_TICK + 1);
    rig.mon.resize(1100, 900);
    rig.mon.show();
    QCoreApplication::processEvents();
}

TEST(WdtMonitorTsShot, SixChannelsStreaming)
{
    {
        Rig rig("monshot");
        StreamSixChannels(rig);
        // The block's rate, not the 50000 samples the station has counted.
        EXPECT_EQ(rig.get<QLineEdit>("edtSampleRate")->text(), QStringLiteral("15 Hz"));
        test_util::SaveWidgetShot(rig.mon, QStringLiteral("monitor_ts_zh.png"));
    }
    {
        views_test::English en;
        Rig rig("monshot");
        EXPECT_EQ(rig.start_btn()->text(), QStringLiteral("Start"));
        StreamSixChannels(rig);
        EXPECT_EQ(rig.label(0, "lbTitle"), QStringLiteral("Ch1-E1"));
        EXPECT_EQ(rig.label(5, "lbTitle"), QStringLiteral("Ch6-I"));
        EXPECT_EQ(rig.pause_btn()->text(), QStringLiteral("Pause"));
        test_util::SaveWidgetShot(rig.mon, QStringLiteral("monitor_ts_en.png"));
    }
}

}  // namespace
