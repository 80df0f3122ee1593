// The array SIP and DAX dialogs as the main window makes them: titled, parented, unbound until the
// window binds them, and run through the one modal entry point. The array SIP dialog's form, and its
// buttons over three simulated SIP stations: the overwrite question, the SIP and ground-resistance starts,
// the button states while busy, the stop with its save offer, and the close actions from reject; every
// typed field and cell of the parameter page swept with texts that are no number; the numbers filled
// from the stations kept to every digit through the page, an SPM, the start and the SRS; the views
// and layout controls shown as chosen over generated swaps (ui/page_swaps.h).
#include "methods/sip/dlg_sip_main.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>
#include <set>
#include <vector>

#include "core/cmd_catalog.h"
#include "core/geo_acq_test.h"
#include "core/meas/geo_meas_sip.h"
#include "core/meas/sip_run.h"
#include "core/station/dev.h"
#include "core/station/dev_info.h"
#include "core/acq/cmd_tx_acq.h"
#include "core/acq/sip_page.h"
#include "core/sip_station.h"
#include "methods/sip/model_sip_dev_lay.h"
#include "methods/sip/wdt_res_plot_sip.h"
#include "methods/sip/wdt_sip_res.h"
#include "methods/sip/wdt_sip_res_table.h"
#include "core/global_jobs.h"
#include "core/job.h"
#include "core/station/dev_mgr.h"
#include "core/text_forms.h"
#include "foundation/err.h"
#include "processing/format_srs.h"
#include "processing/proc_log.h"
#include "processing/pub_define.h"
#include "sim/sim_info.h"
#include "test_util.h"
#include "views/model_res.h"
#include "methods/sip/dlg_dax_main.h"
#include "methods/sip/sip_refusals.h"
#include "methods/sip/wdt_sip_param.h"
#include "ui/ui_modal.h"
#include "ui/field_sweep.h"
#include "ui/number_digits.h"
#include "ui/page_swaps.h"
#include "ui/sweep_summary.h"
#include "ui/ui_wait_window.h"
#include "views/modal_answers.h"
#include "views/plot_fixture.h"
#include "views/wdt_monitor_ts.h"
#include "widget_shot.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

TEST(DlgSipMain, TitledParentedAndUnboundUntilTheWindowBindsThem)
{
    QWidget window;
    struct Row {
        const char *title;
        std::function<QDialog *()> make;
        std::function<bool(QDialog *)> unbound;
    } rows[] = {
        {"阵列SIP测量", [&] { return new DlgSipMain(&window); },
         [](QDialog *d) {
             auto *s = static_cast<DlgSipMain *>(d);
             return s->GetGeoMeas() == nullptr && s->m_last_file_name.isEmpty();
         }},
        {"单站SIP测量", [&] { return new DlgDaxMain(&window); },
         [](QDialog *d) {
             auto *s = static_cast<DlgDaxMain *>(d);
             return s->GetGeoMeas() == nullptr && s->m_last_file_name.isEmpty();
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.title);
        std::unique_ptr<QDialog> dlg(row.make());
        EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8(row.title));
        EXPECT_EQ(dlg->parentWidget(), &window);
        EXPECT_TRUE(row.unbound(dlg.get()));
        QDialog *shown = nullptr;
        UiSetModalHook([&](QDialog *d) {
            shown = d;
            return int(QDialog::Rejected);
        });
        EXPECT_EQ(UiExecModal(dlg.get()), int(QDialog::Rejected));
        UiSetModalHook(nullptr);
        EXPECT_EQ(shown, dlg.get());
    }
}

TEST(DlgSipMain, FormAndTheHiddenTimer)
{
    DlgSipMain dlg;
    auto *tabs = dlg.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    ASSERT_NE(tabs, nullptr);
    const char *pages[] = {"参数设置", "采集结果", "时序监控", "通道信息", "站点分布"};
    ASSERT_EQ(tabs->count(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tabs->tabText(i), QString::fromUtf8(pages[i]));
    for (const char *name : {"btnStartAcqSip", "btnStartAcqGroudR", "btnStartAcqSP", "btnStartGetResult", "btnStopAcq"})
        EXPECT_NE(dlg.findChild<QPushButton *>(QString::fromLatin1(name)), nullptr) << name;
    // Unbound and hidden: the tick does nothing (bound-or-abort comes after the visibility check).
    dlg.onTimer1S();
}

TEST(DlgSipMain, ButtonsOverThreeStations)
{
    sip_test::ThreeStations three("dlgsip");
    ASSERT_TRUE(three.Found());
    auto &s = three.s;
    CGeoMeasSip &meas = three.meas;
    DlgSipMain dlg;
    dlg.SetGeoMeas(&meas);
    auto *tabs = dlg.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    auto *param = dlg.findChild<WdtSipParam *>();
    auto button = [&](const char *name) { return dlg.findChild<QPushButton *>(QString::fromLatin1(name)); };
    view_test::Dialogs boxes;

    // The same file name as the last start asks first, Cancel the default; Cancel sends nothing.
    ASSERT_TRUE(param->CheckParam().isEmpty());
    dlg.m_last_file_name = param->GetFileName();
    boxes.answers.push_back(view_test::Dialogs::Return(QMessageBox::Cancel));
    dlg.onBtnStartAcqSip();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_TRUE(boxes.seen[0].text.contains(param->GetFileName()));
    EXPECT_EQ(boxes.seen[0].buttons, int(QMessageBox::Yes | QMessageBox::Cancel));
    for (auto &st : s)
        EXPECT_EQ(st.count(CMD_CODE_SIP_START), 0u);
    // Yes: one 92 each, both polls on, the results in front.
    boxes.answers.push_back(view_test::Dialogs::Return(QMessageBox::Yes));
    dlg.onBtnStartAcqSip();
    for (auto &st : s) {
        EXPECT_EQ(st.count(CMD_CODE_SIP_START), 1u);
        EXPECT_TRUE(st.acq->GetSpectPoll());
        EXPECT_TRUE(st.acq->GetRetPoll());
    }
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_TRUE(meas.HasBusyDev());
    boxes.answers.push_back(view_test::Dialogs::Return(QDialog::Rejected));
    dlg.onBtnStopAcq();
    EXPECT_FALSE(meas.HasBusyDev());

    // Ground resistance: one 60 each, the common results in front, only stop and fetch enabled.
    dlg.onBtnStartAcqGroudR();
    for (auto &st : s)
        EXPECT_EQ(st.count(CMD_CODE_ACQ_START_GROUND_RES), 1u);
    EXPECT_EQ(tabs->currentIndex(), 3);
    EXPECT_TRUE(meas.HasBusyDev());
    EXPECT_FALSE(button("btnStartAcqSip")->isEnabled());
    EXPECT_FALSE(button("btnStartAcqGroudR")->isEnabled());
    EXPECT_FALSE(button("btnStartAcqSP")->isEnabled());
    EXPECT_TRUE(button("btnStopAcq")->isEnabled());
    EXPECT_TRUE(button("btnStartGetResult")->isEnabled());

    // Stop: 51 each, polling off, then the save offer (cancelled here).
    const size_t before = boxes.seen.size();
    boxes.answers.push_back(view_test::Dialogs::Return(QDialog::Rejected));
    dlg.onBtnStopAcq();
    for (auto &st : s) {
        EXPECT_EQ(st.count(CMD_CODE_TASK_STOP), 2u);
        EXPECT_FALSE(st.acq->GetRetPoll());
    }
    EXPECT_EQ(boxes.seen.size(), before + 1) << "the save offer";
    EXPECT_FALSE(meas.HasBusyDev());
    EXPECT_TRUE(button("btnStartAcqSip")->isEnabled());
    EXPECT_FALSE(button("btnStopAcq")->isEnabled());

    // Fetch turns polling on; reject (Escape) turns it off again.
    dlg.onBtnStartGetResult();
    for (auto &st : s)
        EXPECT_TRUE(st.acq->GetSpectPoll());
    dlg.reject();
    for (auto &st : s) {
        EXPECT_FALSE(st.acq->GetSpectPoll());
        EXPECT_FALSE(st.acq->GetRetPoll());
    }
}

// Geometric factors of the mid-gradient road below (A -1000 m, B 1000 m, MN 20 m from 0 m), site by
// site, from the independent script sip_mid_gradient_k.py beside this test (printed to 0.1).
const double kRoadK[18] = {157016.8, 156640.3, 155889.6, 154769.6, 153287.3, 151452.1, 149275.4, 146770.8, 143953.4,
                           140840.4, 137450.1, 133802.3, 129918.0, 125818.9, 121527.5, 117066.7, 112460.0, 107730.8};
constexpr double kRho = 100.0;
constexpr double kTypedAmps = 5.0;

// The square wave's harmonic h (0, 1, 2) carries 5 / (2h + 1) A of the typed 5 A.
double HarmAmps(int h) { return kTypedAmps / (2 * h + 1); }

// The dialog over three discovered stations, shown, with the boxes answered.
struct Road {
    explicit Road(const char *base) : three(base) {}
    bool Start()
    {
        if (!three.Found())
            return false;
        dlg.SetGeoMeas(&three.meas);
        dlg.resize(1280, 760);
        dlg.show();
        return QTest::qWaitForWindowExposed(&dlg);
    }
    template <class W>
    W *Child(const char *name)
    {
        W *w = dlg.findChild<W *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void Type(const char *name, const char *text)
    {
        QLineEdit *e = Child<QLineEdit>(name);
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, QString::fromUtf8(text));
    }
    void Choose(const char *name, const char *text)
    {
        QComboBox *c = Child<QComboBox>(name);
        const int i = c->findText(QString::fromUtf8(text));
        ASSERT_GE(i, 0) << text;
        c->setCurrentIndex(i);
    }
    // The station's GPS block says time, at a position of its own.
    void SetGps(sip_test::SipStation &st, uint32_t time, double lat) { st.set_gps(time, lat); }
    // One tick of the shown dialog, then the results of its poll pass computed and drawn.
    bool TickUntil(const std::function<bool()> &done)
    {
        for (auto &st : three.s)
            st.get_info();
        dlg.onTimer1S();
        return QTest::qWaitFor(done, int(test_util::kWait.count()));
    }
    // Ticks, each with the stations' status, until done holds.
    bool TicksUntil(const std::function<bool()> &done)
    {
        return QTest::qWaitFor(
            [&] {
                for (auto &st : three.s)
                    st.get_info();
                dlg.onTimer1S();
                return done();
            },
            int(test_util::kWait.count()));
    }
    int RhoCount(int ch, int harm) { return three.meas.GetResult()->GetResItem(ch, 0, harm).stat[RES_APP].count; }

    sip_test::ThreeStations three;
    view_test::Dialogs boxes;
    DlgSipMain dlg;
};

// The ground under the road: U_h = rho I_h / K at phase 0 on every electric channel, the same in every
// block; blocks of them advertised.
sim::SpectScript RoadSpectra(int station, int blocks)
{
    sim::SpectScript sp;
    sp.harm_num = 3;
    sp.blocks = blocks;
    sp.ch_mask = 0x3F;
    sp.same_every_block = true;
    sp.amp.assign(6 * 3, 0.0);
    for (int c = 0; c < 6; ++c)
        for (int h = 0; h < 3; ++h)
            sp.amp[size_t(c * 3 + h)] = kRho * HarmAmps(h) / kRoadK[station * 6 + c];
    return sp;
}

// The survey road as an operator drives it: ground resistance and self potential first, then the
// page typed for a mid-gradient road, the SIP start, blocks arriving over the ticks, a fetch, and
// the stop with the SRS saved and read back.
TEST(DlgSipMain, SurveyRoadFromThePageToTheSavedFile)
{
    test_util::WorkDir work("vexa_sip_road");
    Road road("siproad");
    auto &s = road.three.s;
    CGeoMeasSip &meas = road.three.meas;
    // GPS 1000 is the latest of the three.
    const uint32_t gps_times[3] = {990, 1000, 995};
    // Each common run measures its values and ends by itself.
    for (int i = 0; i < 3; ++i) {
        sim::StartScript ground, volt;
        ground.tasks = {GEO_ACQ_TASK_GROUND_RES};
        volt.tasks = {GEO_ACQ_TASK_SELF_POTENTIAL};
        for (sim::StartScript *run : {&ground, &volt}) {
            run->run_ms = 200;
            run->ends_with_res = true;
        }
        ground.res.ground_mask = 0x3F;
        volt.res.volt_mask = 0x3F;
        for (int c = 0; c < 6; ++c) {
            ground.res.ground[size_t(c)] = float(1000 * (i + 1) + c);
            volt.res.ac[size_t(c)] = 0.5f + c;
            volt.res.dc[size_t(c)] = -0.25f - c;
        }
        s[i].acq_sim.set_start_script(sim::kCodeStartGroundRes, ground);
        s[i].acq_sim.set_start_script(sim::kCodeStartSelfPotential, volt);
    }
    ASSERT_TRUE(road.Start());
    for (int i = 0; i < 3; ++i)
        road.SetGps(s[i], gps_times[i], 3012.0 + i);
    auto *tabs = road.Child<QTabWidget>("tabWidget");

    // Ground resistance: one 60 each, not the KEL mode, every channel selected; the common results
    // page in front and the stations' resistances fetched by the tick.
    road.Child<QPushButton>("btnStartAcqGroudR")->click();
    for (auto &st : s) {
        const std::vector<sim::Request> starts = st.requests(CMD_CODE_ACQ_START_GROUND_RES);
        ASSERT_EQ(starts.size(), 1u);
        const sim::Tlv *mode = starts[0].frame.find(ACQ_GR_TAG_MODE);
        const sim::Tlv *sel = starts[0].frame.find(ACQ_GR_TAG_CH_SEL);
        ASSERT_TRUE(mode && sel);
        EXPECT_EQ(mode->as_u8(), 0);
        EXPECT_EQ(sel->value, std::vector<uint8_t>(6, 1));
    }
    EXPECT_EQ(tabs->currentIndex(), 3);
    // The survey's own values, once the runs ended.
    auto word = [&](int i, int w) { return meas.CommResOf(*s[i].acq).words[w]; };
    auto all_words = [&](int w) { return word(0, w) == 0x3F && word(1, w) == 0x3F && word(2, w) == 0x3F; };
    EXPECT_TRUE(road.TicksUntil([&] { return all_words(ACQ_RES_GROUND_MASK); }));
    ASSERT_TRUE(road.TicksUntil([&] { return !meas.HasBusyDev(); }));

    // Self potential: one 61 each, all starting at the latest GPS time + 2 x 3 stations + 5 s.
    road.Child<QPushButton>("btnStartAcqSP")->click();
    for (auto &st : s) {
        const std::vector<sim::Request> starts = st.requests(CMD_CODE_ACQ_START_SELF_POTENTIAL);
        ASSERT_EQ(starts.size(), 1u);
        const sim::Tlv *at = starts[0].frame.find(ACQ_SP_TAG_START_TIME);
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(at->as_s32(), 1000 + 2 * 3 + 5);
    }
    EXPECT_TRUE(road.TicksUntil([&] { return all_words(ACQ_RES_VOLT_MASK); }));
    ASSERT_TRUE(road.TicksUntil([&] { return !meas.HasBusyDev(); }));

    // The page typed: square wave at 1/16 Hz, 5 A typed at 25 mV/A, mid-gradient A -1000, B 1000,
    // MN 20 from 0, the electrodes numbered by the header.
    tabs->setCurrentIndex(0);
    road.Choose("cmbSigType", "三阶方波");
    road.Choose("cmbSigBaseFreq", "1/16");
    road.Child<QRadioButton>("rdCurrValue")->click();
    road.Type("edtCurrValue", "5");
    road.Choose("cmbCurrResist", "25mV/A");
    road.Choose("cmbSipLayout", "中梯装置");
    road.Type("edtPosAx", "-1000");
    road.Type("edtPosBx", "1000");
    road.Type("edtMN", "20");
    road.Type("edtPosFirstPole", "0");
    QHeaderView *header = road.Child<QTableView>("tbDevLay")->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(SIP_LAY_COL_SITE) + 5, header->height() / 2));
    road.Child<QPushButton>("btnStartAcqSip")->click();
    EXPECT_TRUE(road.boxes.answers.empty());
    EXPECT_EQ(tabs->currentIndex(), 1);

    // One 92 each with the measurement block and the station's own channel block.
    std::set<int> tags;
    for (int t = 40; t <= 59; ++t)
        tags.insert(t);
    for (int t = 80; t <= 83; ++t)
        tags.insert(t);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::vector<sim::Request> starts = s[i].requests(CMD_CODE_SIP_START);
        ASSERT_EQ(starts.size(), 1u);
        std::set<int> sent_tags;
        for (const sim::Tlv &t : starts[0].frame.params)
            sent_tags.insert(t.tag);
        EXPECT_EQ(sent_tags, tags);
        const sim::SipParams p = sim::SipParams::parse(starts[0].frame.params);
        EXPECT_EQ(p.start_time, 1040) << "GPS 1000 + 2 x 3 + 20, up to a whole 16 s period";
        EXPECT_EQ(p.samplerate, 15);
        EXPECT_EQ(p.cycle_num, 2);
        EXPECT_EQ(p.harm_num, 3);
        EXPECT_EQ(p.waveform, SIP_WAVE_SQUARE);
        EXPECT_FLOAT_EQ(p.base_freq, 0.0625f);
        EXPECT_EQ(p.layout_type, SIP_MID_GRADIENT);
        EXPECT_FLOAT_EQ(p.ax, -1000.0f);
        EXPECT_FLOAT_EQ(p.bx, 1000.0f);
        EXPECT_FLOAT_EQ(p.mn, 20.0f);
        EXPECT_FLOAT_EQ(p.first_pole, 0.0f);
        EXPECT_EQ(p.curr_by_station, 0);
        EXPECT_FLOAT_EQ(p.curr_value, 5.0f);
        EXPECT_FLOAT_EQ(p.volt_to_curr, 0.025f);
        EXPECT_EQ(p.ch_type, std::vector<uint8_t>(6, SIP_CH_ELECTRIC));
        std::vector<int16_t> sites;
        for (int c = 0; c < 6; ++c)
            sites.push_back(int16_t(6 * i + c));
        EXPECT_EQ(p.site_no, sites);
    }
    ASSERT_EQ(meas.GetResult()->GetChNum(), 18);

    // Blocks arrive tick after tick: every site's rho_a is the ground's, CP and FS 0, phase 0.
    for (int blocks = 1; blocks <= 3; ++blocks) {
        SCOPED_TRACE(blocks);
        for (int i = 0; i < 3; ++i)
            s[i].acq_sim.set_spect(RoadSpectra(i, blocks));
        ASSERT_TRUE(road.TickUntil([&] {
            for (int ch = 0; ch < 18; ++ch)
                if (road.RhoCount(ch, 0) < blocks)
                    return false;
            return true;
        }));
        for (int ch = 0; ch < 18; ++ch) {
            for (int h = 0; h < 3; ++h) {
                const ResItem it = meas.GetResult()->GetResItem(ch, 0, h);
                EXPECT_EQ(it.stat[RES_APP].count, blocks) << ch << " " << h;
                EXPECT_NEAR(it.stat[RES_APP].value, kRho, kRho * 1e-4) << "site " << ch << " harmonic " << h;
                EXPECT_NEAR(it.stat[RES_APP_PH].value, 0.0, 1e-6) << ch << " " << h;
                EXPECT_NEAR(it.stat[RES_CP].value, 0.0, 1e-6) << ch << " " << h;
                EXPECT_NEAR(it.stat[RES_FS].value, 0.0, 1e-6) << ch << " " << h;
            }
        }
    }
    // The table at each harmonic's frequency, and the pass rate.
    auto *page_res = road.dlg.findChild<WdtSipRes *>();
    CWdtSipResTable *table = page_res->GetResTable();
    QComboBox *freq = table->GetCmbFreq();
    const char *freqs[] = {"0.0625Hz", "0.1875Hz", "0.3125Hz"};
    ASSERT_EQ(freq->count(), 3);
    const std::vector<int> cols = table->GetModel()->GetDisplayItems();
    const auto col = [&](int id) { return int(std::find(cols.begin(), cols.end(), id) - cols.begin()); };
    for (int h = 0; h < 3; ++h) {
        EXPECT_EQ(freq->itemText(h), QString::fromLatin1(freqs[h]));
        freq->setCurrentIndex(h);
        table->onUpdateResList();
        ModelRes *m = table->GetModel();
        ASSERT_EQ(m->rowCount(), 18);
        for (int r = 0; r < 18; ++r) {
            EXPECT_NEAR(m->index(r, col(RES_ID_APP)).data().toDouble(), kRho, kRho * 1e-4) << r;
            EXPECT_NEAR(m->index(r, col(RES_ID_CP)).data().toDouble(), 0.0, 1e-9) << r;
            EXPECT_NEAR(m->index(r, col(RES_ID_FS)).data().toDouble(), 0.0, 1e-9) << r;
        }
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return page_res->findChild<QLabel *>("lbPassRate")->text() == QString::fromUtf8("  合格率：100.0%"); },
        int(test_util::kWait.count())))
        << page_res->findChild<QLabel *>("lbPassRate")->text().toStdString();

    // "获取结果": polling on and one pass that asks each station for what it holds.
    SipRunClose(meas);
    for (auto &st : s)
        st.acq_sim.set_spect(RoadSpectra(int(&st - s), 4));
    size_t asked[3];
    for (int i = 0; i < 3; ++i) {
        s[i].get_info();
        asked[i] = s[i].count(CMD_CODE_ACQ_GET_SPECT);
    }
    road.Child<QPushButton>("btnStartGetResult")->click();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(s[i].acq->GetSpectPoll() && s[i].acq->GetRetPoll());
        EXPECT_TRUE(QTest::qWaitFor([&] { return s[i].count(CMD_CODE_ACQ_GET_SPECT) > asked[i]; },
                                    int(test_util::kWait.count())))
            << i;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return road.RhoCount(17, 0) == 4; }, int(test_util::kWait.count())));

    // "停止采集": 51 each, polling off, the SRS saved where the operator said.
    const std::string path = work.path("road.SRS");
    road.boxes.answers.push_back(view_test::Dialogs::Choose(path));
    road.boxes.answers.push_back(view_test::Dialogs::Return(QMessageBox::Ok));
    road.Child<QPushButton>("btnStopAcq")->click();
    EXPECT_TRUE(road.boxes.answers.empty());
    for (auto &st : s) {
        EXPECT_EQ(st.count(CMD_CODE_TASK_STOP), 1u) << "the common runs ended by themselves";
        EXPECT_FALSE(st.acq->GetSpectPoll() || st.acq->GetRetPoll());
    }
    CFormatSRS back;
    FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(back.Read(f));
    std::fclose(f);
    EXPECT_EQ(back.m_prm_meas.waveform, SIP_WAVE_SQUARE);
    EXPECT_FLOAT_EQ(back.m_prm_meas.base_freq, 0.0625f);
    EXPECT_EQ(back.m_prm_meas.start_time, 1040);
    EXPECT_FLOAT_EQ(back.m_prm_meas.curr_value, 5.0f);
    ASSERT_EQ(back.m_vt_prm_dev.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(back.m_vt_prm_dev[size_t(i)].name, s[i].dev->m_name.c_str());
        const DevGpsInfo gps = s[i].dev->m_info->GetGpsInfo();
        EXPECT_NE(gps.Latitude(), 0.0);
        EXPECT_DOUBLE_EQ(back.m_gps_lat[size_t(i)], gps.Latitude()) << i;
        EXPECT_DOUBLE_EQ(back.m_gps_lon[size_t(i)], gps.Longitude()) << i;
        EXPECT_FLOAT_EQ(back.m_gps_alti[size_t(i)], 42.0f) << i;
    }
    ASSERT_EQ(back.m_res.GetChNum(), 18);
    ASSERT_EQ(back.m_spect_volt.DoGetBuffChNum(), 18);
    for (int r = 0; r < 18; ++r) {
        EXPECT_NEAR(back.m_res.GetResItem(r, 0, 0).stat[RES_APP].value, kRho, kRho * 1e-4) << r;
        const int i = r / 6, c = r % 6;
        EXPECT_TRUE(back.m_valid_groud_r[size_t(r)]) << r;
        EXPECT_FLOAT_EQ(back.m_groud_r[size_t(r)], float(1000 * (i + 1) + c)) << r;
        EXPECT_TRUE(back.m_valid_sp[size_t(r)]) << r;
        EXPECT_FLOAT_EQ(back.m_sp_ac[size_t(r)], 0.5f + c) << r;
        EXPECT_FLOAT_EQ(back.m_sp_dc[size_t(r)], -0.25f - c) << r;
    }
    // The typed current's reference, in volts over the 25 mV/A sensor, brought back to amperes.
    ASSERT_EQ(back.m_spect_curr.DoGetBuffChNum(), 1);
    ASSERT_GE(back.m_spect_curr.DoGetCalNumUsed(), 1);
    for (int h = 0; h < 3; ++h) {
        const SpectItem it = back.m_spect_curr.DoGetItemOf(0, 0, h, 0);
        ASSERT_TRUE(it.m_valid) << h;
        EXPECT_NEAR(it.GetAmp(), HarmAmps(h), HarmAmps(h) * 1e-4) << h;
    }
    road.dlg.reject();
}

// A station measuring the current on its channel 3 (I x 0.025 V at a phase of its own per harmonic)
// and a ground whose phase is -20 mrad at every frequency: the voltages lag the current by 20 mrad,
// so the result's phase is -20 mrad and the phase relation CP +20 mrad, and the current is I again.
TEST(DlgSipMain, CurrentStationAndAConstantPhaseGround)
{
    Road road("sipcur");
    auto &s = road.three.s;
    CGeoMeasSip &meas = road.three.meas;
    ASSERT_TRUE(road.Start());
    road.Choose("cmbSigType", "三阶方波");
    road.Choose("cmbSigBaseFreq", "1/16");
    road.Child<QRadioButton>("rdCurrStationName")->click();
    road.Choose("cmbCurrStationName", s[2].st.name.c_str());
    road.Choose("cmbCurrResist", "25mV/A");
    road.Child<QPushButton>("btnStartAcqSip")->click();
    const std::vector<sim::Request> starts = s[2].requests(CMD_CODE_SIP_START);
    ASSERT_EQ(starts.size(), 1u);
    const sim::SipParams sent = sim::SipParams::parse(starts[0].frame.params);
    EXPECT_EQ(sent.curr_by_station, 1);
    EXPECT_EQ(sent.curr_station, s[2].st.name);
    EXPECT_EQ(sent.ch_type, (std::vector<uint8_t>{0, 0, 0, SIP_CH_CURRENT, 0, 0}));
    ASSERT_EQ(meas.GetGeoAcqCurrIdx(), 2);
    ASSERT_EQ(meas.GetResult()->GetChNum(), 12);

    constexpr double kGroundPhase = -0.020;
    auto current_phase = [](int h) { return 0.3 + 0.45 * h; };
    for (int i = 0; i < 3; ++i) {
        sim::SpectScript sp;
        sp.harm_num = 3;
        sp.blocks = 2;
        sp.same_every_block = true;
        sp.amp.assign(6 * 3, 0.0);
        sp.phase.assign(6 * 3, 0.0);
        sp.ch_mask = i == 2 ? 0x08 : 0x3F;
        for (int c = 0; c < 6; ++c) {
            for (int h = 0; h < 3; ++h) {
                const size_t k = size_t(c * 3 + h);
                if (i == 2) {
                    sp.amp[k] = HarmAmps(h) * 0.025;
                    sp.phase[k] = current_phase(h);
                } else {
                    sp.amp[k] = 1e-3 * HarmAmps(h);
                    sp.phase[k] = current_phase(h) + kGroundPhase;
                }
            }
        }
        s[i].acq_sim.set_spect(sp);
    }
    ASSERT_TRUE(road.TickUntil([&] {
        for (int ch = 0; ch < 12; ++ch)
            if (meas.GetResult()->GetResItem(ch, 0, 0).stat[RES_APP_PH].count < 2)
                return false;
        return true;
    }));
    for (int ch = 0; ch < 12; ++ch) {
        for (int h = 0; h < 3; ++h) {
            const ResItem it = meas.GetResult()->GetResItem(ch, 0, h);
            EXPECT_EQ(it.stat[RES_APP_PH].count, 2) << ch << " " << h;
            EXPECT_NEAR(it.stat[RES_APP_PH].value, kGroundPhase, 1e-5) << ch << " " << h;
            EXPECT_NEAR(it.stat[RES_I_AMP].value, HarmAmps(h), HarmAmps(h) * 1e-4) << ch << " " << h;
            if (it.stat[RES_CP].count > 0) {
                EXPECT_NEAR(it.stat[RES_CP].value, -kGroundPhase, 1e-5) << ch << " " << h;
            }
        }
        EXPECT_GT(meas.GetResult()->GetResItem(ch, 0, 0).stat[RES_CP].count, 0) << ch;
    }
    // The results page: the sensor's 125 mV at 25 mV/A is the 5 A the resistivities used.
    CWdtSipResTable *table = road.dlg.findChild<WdtSipRes *>()->GetResTable();
    table->GetCmbFreq()->setCurrentIndex(0);
    table->onUpdateResList();
    EXPECT_NEAR(table->GetEdtSigCAmp()->text().toDouble(), kTypedAmps * 25.0, 1e-2);
    EXPECT_NEAR(table->GetEdtCurrent()->text().toDouble(), kTypedAmps, 1e-3);
    road.boxes.answers.push_back(view_test::Dialogs::Return(QDialog::Rejected));
    road.Child<QPushButton>("btnStopAcq")->click();
    road.dlg.reject();
}

// A station that refuses the SIP start is logged and named in one box, shows idle and is left out of
// the until-busy poll while the others acquire; the tick of the hidden dialog asks nothing; closing and
// Escape end the monitor's stream, switch polling off and leave nothing in the "geo acq" job.
TEST(DlgSipMain, RefusedStartHiddenTickAndTheCloseActions)
{
    test_util::WorkDir work("vexa_sip_close");
    proc_test::start_log();
    Road road("sipref");
    auto &s = road.three.s;
    ASSERT_TRUE(road.Start());
    CDevMgr::Instance()->SetDevList({s[0].dev, s[1].dev, s[2].dev});
    road.dlg.SetGeoMeas(&road.three.meas);
    s[1].st.inst.set_hook([](const sim::Request &req, sim::Reply &reply) {
        if (req.frame.code != CMD_CODE_SIP_START)
            return false;
        reply.set_result(ERR_PARAM_ERROR);
        return true;
    });
    const size_t info_before = s[1].count(CMD_CODE_GET_INFO);
    road.boxes.answers.push_back(view_test::Dialogs::Return(QMessageBox::Ok));
    road.Child<QPushButton>("btnStartAcqSip")->click();
    s[1].st.inst.set_hook({});
    ASSERT_EQ(road.boxes.seen.size(), 1u) << "a refused start is told once";
    const QString told = road.boxes.seen[0].text;
    EXPECT_TRUE(told.startsWith(QString::fromUtf8("激电采集"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QString::fromStdString(s[1].st.name) + QString::fromUtf8("：被拒绝")))
        << told.toStdString();
    for (int i : {0, 2})
        EXPECT_FALSE(told.contains(QString::fromStdString(s[i].st.name))) << i;
    EXPECT_TRUE(test_util::LogCapture::get().has("SIP start not done on " + s[1].st.name));
    for (int i : {0, 2})
        EXPECT_FALSE(test_util::LogCapture::get().has("not done on " + s[i].st.name)) << i;
    EXPECT_FALSE(s[0].dev->IsTaskIdle());
    EXPECT_TRUE(s[1].dev->IsTaskIdle());
    EXPECT_FALSE(s[2].dev->IsTaskIdle());
    // The status asked before the start, none of the until-busy polls.
    EXPECT_EQ(s[1].count(CMD_CODE_GET_INFO), info_before + 1) << "left out of the until-busy poll";
    const struct {
        const char *name;
        bool enabled;
    } buttons[] = {{"btnStartAcqSip", false}, {"btnStartAcqGroudR", false}, {"btnStartAcqSP", false},
                   {"btnStopAcq", true},      {"btnStartGetResult", true}};
    for (const auto &b : buttons)
        EXPECT_EQ(road.Child<QPushButton>(b.name)->isEnabled(), b.enabled) << b.name;

    // A block is due at station 0: the hidden dialog's tick leaves it there, the shown one asks.
    sim::SpectScript sp = RoadSpectra(0, 1);
    s[0].acq_sim.set_spect(sp);
    s[0].get_info();
    road.dlg.hide();
    const size_t spect_before = s[0].count(CMD_CODE_ACQ_GET_SPECT);
    road.dlg.onTimer1S();
    s[0].get_info();
    s[0].get_info();
    EXPECT_EQ(s[0].count(CMD_CODE_ACQ_GET_SPECT), spect_before) << "the hidden tick polled";
    road.dlg.show();
    road.dlg.onTimer1S();
    EXPECT_TRUE(QTest::qWaitFor([&] { return s[0].count(CMD_CODE_ACQ_GET_SPECT) > spect_before; },
                                int(test_util::kWait.count())));

    // The monitor streaming on its page, then the dialog closed by Escape, and again by close().
    sim::RawScript raw;
    raw.total = 100000;
    for (auto &st : s)
        st.acq_sim.set_raw(raw);
    auto *tabs = road.Child<QTabWidget>("tabWidget");
    auto *monitor = road.dlg.findChild<WdtMonitorTs *>();
    ASSERT_NE(monitor, nullptr);
    const std::function<void()> closes[] = {[&] { QTest::keyClick(&road.dlg, Qt::Key_Escape); },
                                            [&] { road.dlg.close(); }};
    for (const auto &close : closes) {
        road.dlg.show();
        tabs->setCurrentIndex(2);
        road.dlg.onBtnStartGetResult();
        ASSERT_TRUE(monitor->GetCurrentDev());
        sip_test::SipStation *streamed = nullptr;
        for (auto &st : s)
            if (st.dev == monitor->GetCurrentDev())
                streamed = &st;
        ASSERT_NE(streamed, nullptr);
        const int raw_before = streamed->acq_sim.raw_requests();
        monitor->findChild<QPushButton *>(QStringLiteral("btnStart"))->click();
        ASSERT_TRUE(monitor->IsRunning());
        ASSERT_TRUE(QTest::qWaitFor([&] { return streamed->acq_sim.raw_requests() >= raw_before + 3; },
                                    int(test_util::kWait.count())));
        close();
        EXPECT_FALSE(road.dlg.isVisible());
        EXPECT_FALSE(monitor->IsRunning());
        for (auto &st : s)
            EXPECT_FALSE(st.acq->GetSpectPoll() || st.acq->GetRetPoll());
        EXPECT_TRUE(QTest::qWaitFor([] { return g_job_geo_acq->IsFinished(); }, int(test_util::kWait.count())))
            << "the job cleared";
        const int at_close = streamed->acq_sim.raw_requests();
        // Two round trips on the same connection: a request still queued would have gone before them,
        // and the dialog's events still run.
        QTest::qWait(50);
        streamed->get_info();
        streamed->get_info();
        EXPECT_LE(streamed->acq_sim.raw_requests(), at_close + 1) << "the stream ran on after the close";
    }
    road.boxes.answers.push_back(view_test::Dialogs::Return(QDialog::Rejected));
    road.dlg.show();
    road.dlg.onBtnStopAcq();
    road.dlg.reject();
    CDevMgr::Instance()->SetDevList({});
}

// One of three stations stops answering while they acquire. The stop costs one overtime, and before
// the save is offered one box names that station and why, and it alone; the save then holds every
// station as measured, and the silent station still reads as acquiring, which is the last it told.
TEST(DlgSipMain, StopWithASilentStationIsToldBeforeTheSave)
{
    test_util::WorkDir work("vexa_sip_silent");
    Road road("sipsil");
    auto &s = road.three.s;
    ASSERT_TRUE(road.Start());
    road.Child<QPushButton>("btnStartAcqSip")->click();
    ASSERT_TRUE(road.boxes.seen.empty());
    for (auto &st : s)
        ASSERT_FALSE(st.dev->IsTaskIdle());
    s[1].st.inst.set_hook([](const sim::Request &, sim::Reply &reply) {
        reply.action = sim::Reply::Action::Drop;
        return true;
    });
    const std::string path = work.path("silent.SRS");
    road.boxes.answers.push_back(view_test::Dialogs::Return(QMessageBox::Ok));
    road.boxes.answers.push_back(view_test::Dialogs::Choose(path));
    road.boxes.answers.push_back(view_test::Dialogs::Return(QMessageBox::Ok));
    road.Child<QPushButton>("btnStopAcq")->click();
    s[1].st.inst.set_hook({});
    ASSERT_GE(road.boxes.seen.size(), 2u);
    const view_test::Dialogs::Seen &box = road.boxes.seen[0];
    EXPECT_FALSE(box.file_dialog) << "the save came first";
    EXPECT_EQ(box.title, QString::fromUtf8("提示"));
    EXPECT_TRUE(box.text.startsWith(QString::fromUtf8("停止采集"))) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QString::fromStdString(s[1].st.name) + QString::fromUtf8("：无应答")))
        << box.text.toStdString();
    for (int i : {0, 2})
        EXPECT_FALSE(box.text.contains(QString::fromStdString(s[i].st.name))) << i;
    EXPECT_TRUE(road.boxes.seen[1].file_dialog);
    EXPECT_TRUE(road.boxes.answers.empty());
    EXPECT_TRUE(s[0].dev->IsTaskIdle());
    EXPECT_TRUE(s[2].dev->IsTaskIdle());
    EXPECT_FALSE(s[1].dev->IsTaskIdle()) << "the silent station was never seen to stop";
    EXPECT_TRUE(road.Child<QPushButton>("btnStopAcq")->isEnabled()) << "it can be stopped again";
    CFormatSRS back;
    FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(back.Read(f));
    std::fclose(f);
    ASSERT_EQ(back.m_vt_prm_dev.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_STREQ(back.m_vt_prm_dev[size_t(i)].name, s[i].dev->m_name.c_str());
    EXPECT_EQ(back.m_res.GetChNum(), road.three.meas.GetResult()->GetChNum());
    road.dlg.reject();
}

// Clicks that reach the dialog while a start still waits (station a answers late): the held start
// button drops a mouse click, and the slots reached all the same (a signal queued before the hold)
// return at once. Each station gets one start, and the press ends with the buttons of a busy survey.
TEST(DlgSipMain, ClickQueuedWhileAStartWaitsSendsNothing)
{
    Road road("sipdbl");
    auto &s = road.three.s;
    ASSERT_TRUE(road.Start());
    // The wait lets the program's timers run, as on the operator's screen; it is never cancelled.
    UiWaitWindowInstall();
    UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
    sim::Faults late;
    late.code_delay_ms[uint8_t(CMD_CODE_SIP_START)] = 700;
    s[0].st.inst.set_faults(late);
    QPushButton *start = road.Child<QPushButton>("btnStartAcqSip");
    bool pressing = false;
    int clicked = 0;
    QTimer::singleShot(200, &road.dlg, [&] {
        if (!pressing)
            return;
        ++clicked;
        EXPECT_FALSE(start->isEnabled()) << "held while the start waits";
        QTest::mouseClick(start, Qt::LeftButton);
        road.dlg.onBtnStartAcqSip();
        road.dlg.onBtnStartAcqGroudR();
        road.dlg.onBtnStopAcq();
    });
    pressing = true;
    start->click();
    pressing = false;
    s[0].st.inst.set_faults(sim::Faults());
    UiSetWaitHook(nullptr);
    EXPECT_EQ(clicked, 1) << "the clicks did not come while the start waited";
    for (auto &st : s) {
        EXPECT_EQ(st.count(CMD_CODE_SIP_START), 1u) << st.st.name;
        EXPECT_EQ(st.count(CMD_CODE_ACQ_START_GROUND_RES), 0u) << st.st.name;
        EXPECT_EQ(st.count(CMD_CODE_TASK_STOP), 0u) << st.st.name;
    }
    EXPECT_TRUE(road.boxes.seen.empty());
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(road.Child<QPushButton>("btnStopAcq")->isEnabled());
    road.boxes.answers.push_back(view_test::Dialogs::Return(QDialog::Rejected));
    road.Child<QPushButton>("btnStopAcq")->click();
    road.dlg.reject();
}

// The stations hold the last run under its file name; the operator types another, presses the SIP
// start, and the press starts nothing: every station refuses it, or the operator cancels it while the
// stations are asked. The stations still hold the last run under the old name, so a start with that
// name typed again asks before it overwrites it, as it did before the press.
TEST(DlgSipMain, APressThatStartsNothingKeepsTheOverwriteQuestion)
{
    Road road("sipask");
    auto &s = road.three.s;
    ASSERT_TRUE(road.Start());
    UiWaitWindowInstall();
    WdtSipParam *param = road.dlg.findChild<WdtSipParam *>();
    ASSERT_NE(param, nullptr);
    ASSERT_TRUE(param->CheckParam().isEmpty());
    // As the main window sets it: the name the stations' own record holds.
    const QString held = param->GetFileName();
    road.dlg.m_last_file_name = held;
    struct Row {
        const char *what;
        bool refuse;  // else the status replies are slow and the operator cancels while they come
    } rows[] = {{"refused everywhere", true}, {"cancelled while the stations are asked", false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        road.Type("edtFileName", "NEXT01");
        for (auto &st : s) {
            const bool refuse = row.refuse;
            st.st.inst.set_hook([refuse](const sim::Request &req, sim::Reply &reply) {
                if (!refuse || req.frame.code != CMD_CODE_SIP_START)
                    return false;
                reply.set_result(ERR_PARAM_ERROR);
                return true;
            });
            sim::Faults f;
            if (!row.refuse)
                f.code_delay_ms[uint8_t(CMD_CODE_GET_INFO)] = 1500;
            st.st.inst.set_faults(f);
        }
        const bool cancel = !row.refuse;
        UiSetWaitHook([cancel](CUiWaitWindow *, uint64_t elapsed_ms) { return cancel && elapsed_ms >= 400; });
        road.boxes.answers.push_back(view_test::Dialogs::Return(QMessageBox::Ok));
        road.Child<QPushButton>("btnStartAcqSip")->click();
        UiSetWaitHook(nullptr);
        ASSERT_EQ(road.boxes.seen.size(), 1u) << "the press that started nothing is told";
        road.boxes.seen.clear();
        for (auto &st : s) {
            st.st.inst.set_hook({});
            st.st.inst.set_faults(sim::Faults());
            ASSERT_TRUE(st.dev->IsTaskIdle()) << st.st.name << " started";
        }
        std::vector<size_t> starts;
        for (auto &st : s)
            starts.push_back(st.count(CMD_CODE_SIP_START));

        // The old name again: the stations would overwrite the run they hold under it.
        road.Type("edtFileName", held.toUtf8().constData());
        road.boxes.answers.push_back(view_test::Dialogs::Return(QMessageBox::Cancel));
        road.Child<QPushButton>("btnStartAcqSip")->click();
        EXPECT_EQ(road.boxes.seen.size(), 1u) << "no question before the run held under the name is overwritten";
        if (!road.boxes.seen.empty()) {
            EXPECT_TRUE(road.boxes.seen[0].text.contains(held)) << road.boxes.seen[0].text.toStdString();
        }
        road.boxes.seen.clear();
        road.boxes.answers.clear();
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(s[i].count(CMD_CODE_SIP_START), starts[i]) << s[i].st.name << " was started over its run";
        if (road.three.meas.HasBusyDev()) {
            road.boxes.answers.push_back(view_test::Dialogs::Return(QDialog::Rejected));
            road.Child<QPushButton>("btnStopAcq")->click();
            road.boxes.seen.clear();
            road.boxes.answers.clear();
        }
        road.dlg.m_last_file_name = held;
    }
    road.dlg.reject();
}

// Pictures, in Chinese and in English, of a dialog shown again over a survey that runs on (Start off,
// Stop on, the results measured so far) and of the box that names a station that did not stop.
TEST(DlgSipMain, PicturesOfTheReopenedSurveyAndTheFailedStop)
{
    Road road("sipshow");
    auto &s = road.three.s;
    CGeoMeasSip &meas = road.three.meas;
    ASSERT_TRUE(road.Start());
    CDevMgr::Instance()->SetDevList({s[0].dev, s[1].dev, s[2].dev});
    road.dlg.SetGeoMeas(&meas);
    road.Choose("cmbSigType", "三阶方波");
    road.Child<QRadioButton>("rdCurrValue")->click();
    road.Type("edtCurrValue", "5");
    road.Child<QPushButton>("btnStartAcqSip")->click();
    for (int i = 0; i < 3; ++i)
        s[i].acq_sim.set_spect(RoadSpectra(i, 2));
    ASSERT_TRUE(road.TickUntil([&] {
        return meas.GetResult()->GetChNum() > 0 && meas.GetResult()->GetResItem(0, 0, 0).stat[RES_APP_PH].count == 2;
    }));
    road.dlg.reject();
    for (auto &st : s)
        ASSERT_FALSE(st.dev->IsTaskIdle());
    // Station b goes silent for the stops below, which stop the others.
    for (const bool stop : {false, true}) {
        for (const bool english : {false, true}) {
            SCOPED_TRACE(english ? "en" : "zh");
            const QString lang = english ? QStringLiteral("en") : QStringLiteral("zh");
            std::unique_ptr<views_test::English> en;
            if (english)
                en = std::make_unique<views_test::English>();
            DlgSipMain dlg;
            dlg.SetGeoMeas(&meas);
            dlg.show();
            dlg.setWindowState(dlg.windowState() & ~Qt::WindowMaximized);
            dlg.resize(test_util::kScreenWidth, test_util::kScreenHeight - test_util::kScreenDecoration);
            dlg.findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(1);
            dlg.findChild<WdtSipRes *>()->GetResTable()->onUpdateResList();
            QApplication::processEvents();
            EXPECT_FALSE(dlg.findChild<QPushButton *>(QStringLiteral("btnStartAcqSip"))->isEnabled());
            EXPECT_TRUE(dlg.findChild<QPushButton *>(QStringLiteral("btnStopAcq"))->isEnabled());
            if (!stop) {
                test_util::SaveWidgetShot(dlg, QStringLiteral("sip_reopened_%1.png").arg(lang));
                dlg.reject();
                continue;
            }
            view_test::Dialogs boxes;
            QString told;
            boxes.answers.push_back([&](QDialog *box) {
                told = static_cast<QMessageBox *>(box)->text();
                box->show();
                QApplication::processEvents();
                test_util::SaveWidgetShot(*box, QStringLiteral("sip_stop_failed_%1.png").arg(lang));
                box->hide();
                return int(QMessageBox::Ok);
            });
            boxes.answers.push_back(view_test::Dialogs::Return(QDialog::Rejected));
            s[1].st.inst.set_hook([](const sim::Request &, sim::Reply &reply) {
                reply.action = sim::Reply::Action::Drop;
                return true;
            });
            dlg.onBtnStopAcq();
            s[1].st.inst.set_hook({});
            s[1].get_info();
            EXPECT_TRUE(boxes.answers.empty());
            EXPECT_TRUE(told.contains(QString::fromStdString(s[1].st.name))) << told.toStdString();
            EXPECT_FALSE(told.contains(QString::fromStdString(s[0].st.name))) << told.toStdString();
            if (english) {
                EXPECT_TRUE(told.contains(QStringLiteral("did not succeed:"))) << told.toStdString();
                EXPECT_TRUE(told.contains(QStringLiteral("no answer"))) << told.toStdString();
            }
            dlg.reject();
        }
    }
    // The loop's answers took the hook with them.
    view_test::Dialogs last;
    last.answers.push_back(view_test::Dialogs::Return(QDialog::Rejected));
    road.dlg.onBtnStopAcq();
    EXPECT_TRUE(last.answers.empty());
    EXPECT_FALSE(meas.HasBusyDev());
    CDevMgr::Instance()->SetDevList({});
}

// Starts that cannot measure, over three stations: a typed current, an electrode spacing, a position
// of A or B, or a station channel's electrode position that no station can measure with is refused
// in a box naming the field or the row, before anything is sent. Pictures of the box in both
// languages.
TEST(DlgSipMain, StartsThatCannotMeasureAreRefusedNamingTheField)
{
    sip_test::ThreeStations three("sipbad");
    ASSERT_TRUE(three.Found());
    auto &s = three.s;
    DlgSipMain dlg;
    dlg.SetGeoMeas(&three.meas);
    auto *param = dlg.findChild<WdtSipParam *>();
    ASSERT_NE(param, nullptr);
    auto edit = [&](const char *name) { return param->findChild<QLineEdit *>(QString::fromLatin1(name)); };
    const auto type = sip_refusal_test::Type;
    auto sent = [&] {
        size_t n = 0;
        for (auto &st : s)
            n += st.count(CMD_CODE_SIP_START);
        return n;
    };
    param->findChild<QRadioButton *>(QStringLiteral("rdCurrValue"))->click();
    auto good = [&] {
        type(edit("edtCurrValue"), QStringLiteral("5"));
        type(edit("edtPosAx"), QStringLiteral("-1000"));
        type(edit("edtPosBx"), QStringLiteral("1000"));
        type(edit("edtMN"), QStringLiteral("10"));
        type(edit("edtPosFirstPole"), QStringLiteral("0"));
        type(edit("edtDistLine2AB"), QStringLiteral("0"));
    };
    good();
    ASSERT_TRUE(param->CheckParam().isEmpty()) << param->CheckParam().toStdString();

    using namespace sip_refusal_test;
    const QString cur = QString::fromUtf8("电流(A)");
    const QString mn = QString::fromUtf8("电极距(m)");
    std::vector<Row> rows = CurrentRows(cur);
    rows.insert(rows.end(), {
        // The spacing saves as it is typed: text that is no number stays as typed and is named.
        {"edtMN", "nan", NotNumber(mn, "nan")},
        {"edtMN", "1e39", NotNumber(mn, "1e39")},
        {"edtMN", "abc", NotNumber(mn, "abc")},
        {"edtMN", "0", NotAboveZero(mn)},
        {"edtMN", "-10", NotAboveZero(mn)},
        {"edtPosAx", "nan", NotNumber(QStringLiteral("Ax(m)"), "nan")},
        {"edtPosAx", "-inf", NotNumber(QStringLiteral("Ax(m)"), "-inf")},
        {"edtPosAx", "1e40", NotNumber(QStringLiteral("Ax(m)"), "1e40")},
        {"edtPosAx", "abc", NotNumber(QStringLiteral("Ax(m)"), "abc")},
        {"edtPosBx", "1e400", NotNumber(QStringLiteral("Bx(m)"), "1e400")},
    });
    // A first electrode or a line distance typed as no number saves and loads the page back, as
    // the spacing does.
    const QString first = QString::fromUtf8("首电极坐标(m)");
    const QString dist = QString::fromUtf8("A点垂距(m)");
    for (const char *text : {"nan", "inf", "1e39", "abc"}) {
        rows.push_back({"edtPosFirstPole", text, NotNumber(first, text)});
        rows.push_back({"edtDistLine2AB", text, NotNumber(dist, text)});
    }
    view_test::Dialogs boxes;
    ExpectRefused(rows, edit, good, [&] { dlg.onBtnStartAcqSip(); }, sent, boxes, true);
    // Text that is no number in one field stays through the reload that typing in another runs.
    for (const char *name : {"edtPosAx", "edtCurrValue", "edtPosFirstPole", "edtDistLine2AB"}) {
        SCOPED_TRACE(name);
        good();
        type(edit(name), QStringLiteral("abc"));
        type(edit(name == std::string("edtPosFirstPole") ? "edtMN" : "edtPosFirstPole"), QStringLiteral("5"));
        EXPECT_EQ(edit(name)->text(), QStringLiteral("abc"));
        boxes.answers.push_back(view_test::Dialogs::Return(QMessageBox::Ok));
        const size_t seen = boxes.seen.size();
        dlg.onBtnStartAcqSip();
        ASSERT_EQ(boxes.seen.size(), seen + 1);
        EXPECT_TRUE(boxes.seen.back().text.contains(QStringLiteral("“abc”"))) << boxes.seen.back().text.toStdString();
        EXPECT_EQ(sent(), 0u);
    }
    // What a field shows of a number is what it stores, never NaN for no number.
    type(edit("edtMN"), QStringLiteral("12"));
    EXPECT_EQ(edit("edtMN")->text(), FloatToText(three.meas.GetParamMeasSip()->mn));
    EXPECT_FALSE(std::isnan(three.meas.GetParamMeasSip()->first_pole));

    // A station record holding no number where an electrode stands (from a parameter file or an
    // instrument): the row is named.
    good();
    SipPrmCh rec = s[1].acq->GetParamDev();
    rec.nx[2] = NAN;
    s[1].acq->SetParamDev(rec);
    dlg.SetGeoMeas(&three.meas);
    boxes.answers.push_back(view_test::Dialogs::Return(QMessageBox::Ok));
    dlg.onBtnStartAcqSip();
    ASSERT_FALSE(boxes.seen.empty());
    EXPECT_EQ(boxes.seen.back().text.toStdString(),
              QString::fromUtf8("采集站%1第3通道的电极位置不是有效的数字！").arg(QString::fromStdString(s[1].dev->m_name)).toStdString());
    EXPECT_EQ(sent(), 0u);
    rec.nx[2] = rec.mx[2] + 10.0f;
    s[1].acq->SetParamDev(rec);
    dlg.SetGeoMeas(&three.meas);

    // The box of a refused start as the operator sees it, in both languages.
    for (const bool english : {false, true}) {
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        good();
        type(edit("edtCurrValue"), QStringLiteral("-3x"));
        const QString text = ShotOfRefusal(boxes, [&] { dlg.onBtnStartAcqSip(); },
                                           QStringLiteral("sip_refused_start_%1.png").arg(english ? "en" : "zh"));
        EXPECT_EQ(text.toStdString(), english ? std::string("Current (A): \"-3x\" is not a number!")
                                              : NotNumber(cur, "-3x").toStdString());
    }
    EXPECT_EQ(sent(), 0u);
    // Once every field can measure, the start goes to every station.
    good();
    boxes.answers.clear();
    dlg.m_last_file_name.clear();
    dlg.onBtnStartAcqSip();
    for (auto &st : s)
        EXPECT_EQ(st.count(CMD_CODE_SIP_START), 1u);
    boxes.answers.push_back(view_test::Dialogs::Return(QDialog::Rejected));
    dlg.onBtnStopAcq();
    dlg.reject();
}

// B typed exactly onto a measuring electrode: the channel has no geometric factor, so the IP start
// is refused naming it, but ground resistance and self potential use no factor and go to every
// station.
TEST(DlgSipMain, AnElectrodeOnBHoldsBackOnlyTheIpStart)
{
    const struct {
        const char *what;
        std::function<void(DlgSipMain &)> press;
        uint8_t code;
    } starts[] = {
        {"ground resistance", [](DlgSipMain &d) { d.onBtnStartAcqGroudR(); }, CMD_CODE_ACQ_START_GROUND_RES},
        {"self potential", [](DlgSipMain &d) { d.onBtnStartAcqSP(); }, CMD_CODE_ACQ_START_SELF_POTENTIAL},
    };
    for (const auto &start : starts) {
        SCOPED_TRACE(start.what);
        sip_test::ThreeStations three("sipgeo");
        ASSERT_TRUE(three.Found());
        DlgSipMain dlg;
        dlg.SetGeoMeas(&three.meas);
        auto *param = dlg.findChild<WdtSipParam *>();
        ASSERT_NE(param, nullptr);
        auto edit = [&](const char *name) { return param->findChild<QLineEdit *>(QString::fromLatin1(name)); };
        QStringList boxes;
        UiSetModalHook([&](QDialog *d) {
            auto *box = qobject_cast<QMessageBox *>(d);
            boxes << (box ? box->text() : d->windowTitle());
            return int(QMessageBox::Ok);
        });
        sip_refusal_test::Type(edit("edtPosAx"), QStringLiteral("-1000"));
        sip_refusal_test::Type(edit("edtMN"), QStringLiteral("10"));
        sip_refusal_test::Type(edit("edtPosFirstPole"), QStringLiteral("0"));
        sip_refusal_test::Type(edit("edtDistLine2AB"), QStringLiteral("0"));
        // Every channel stands between 0 and 10: B at 10 is on each N.
        const SipPrmCh rec = three.s[0].acq->GetParamDev();
        ASSERT_EQ(rec.nx[0], 10.0f);
        sip_refusal_test::Type(edit("edtPosBx"), FloatToText(rec.nx[0]));
        boxes.clear();
        dlg.onBtnStartAcqSip();
        ASSERT_FALSE(boxes.isEmpty());
        EXPECT_TRUE(boxes.last().contains(QString::fromUtf8("无法计算装置系数"))) << boxes.last().toStdString();
        for (auto &st : three.s)
            EXPECT_EQ(st.count(CMD_CODE_SIP_START), 0u);
        boxes.clear();
        start.press(dlg);
        for (auto &st : three.s)
            EXPECT_EQ(st.count(start.code), 1u) << st.dev->m_name << ": " << boxes.join(QLatin1Char('|')).toStdString();
        UiSetModalHook(nullptr);
        view_test::Dialogs stop;
        stop.answers.push_back(view_test::Dialogs::Return(QDialog::Rejected));
        dlg.onBtnStopAcq();
        dlg.reject();
    }
}

// The ground-resistance and self-potential starts of a station refused by the station: it stays idle
// for the next trial of a sweep.
void RefuseCommonStarts(sip_test::SipStation &st)
{
    sim::StartScript refused;
    refused.refuse = ERR_PARAM_ERROR;
    st.acq_sim.set_start_script(sim::kCodeStartGroundRes, refused);
    st.acq_sim.set_start_script(sim::kCodeStartSelfPotential, refused);
}

// Every field of the parameter page, found rather than listed, the layout table's cells included:
// each text that is no number typed, the focus moved to the start, the start pressed. A field is
// refused in one box naming it and the text, and no request reaches a station; the project and file
// names and the channel kinds may take any text. A layout cell refuses such text as it is typed and
// keeps showing its value, which a start then sends. The stations answer a start with an error, so
// that a start that does go out leaves them idle for the next trial.
TEST(DlgSipMain, EveryTypedFieldIsRefusedByNameAndNothingSent)
{
    // One station: its six layout rows stand for any other's.
    sip_test::SipStation one("sipsweep");
    ASSERT_TRUE(one.found());
    one.st.inst.set_hook([](const sim::Request &req, sim::Reply &reply) {
        if (req.frame.code != CMD_CODE_SIP_START)
            return false;
        reply.set_result(ERR_PARAM_ERROR);
        return true;
    });
    RefuseCommonStarts(one);
    CGeoMeasSip meas;
    meas.AddGeoAcq(one.acq);
    DlgSipMain dlg;
    dlg.SetGeoMeas(&meas);
    auto *param = dlg.findChild<WdtSipParam *>();
    ASSERT_NE(param, nullptr);
    auto edit = [&](const char *name) { return param->findChild<QLineEdit *>(QString::fromLatin1(name)); };
    param->findChild<QRadioButton *>(QStringLiteral("rdCurrValue"))->click();
    const auto type = sip_refusal_test::Type;
    type(edit("edtLineNo"), QStringLiteral("7"));
    type(edit("edtCurrValue"), QStringLiteral("5"));
    type(edit("edtPosAx"), QStringLiteral("-1000"));
    type(edit("edtPosBx"), QStringLiteral("1000"));
    type(edit("edtMN"), QStringLiteral("10"));
    type(edit("edtPosFirstPole"), QStringLiteral("0"));
    type(edit("edtDistLine2AB"), QStringLiteral("0"));
    ASSERT_TRUE(param->CheckParam().isEmpty()) << param->CheckParam().toStdString();
    UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });

    field_sweep::Page page;
    page.root = param;
    // The export and the ground-resistance and self-potential starts besides the start.
    page.buttons = {dlg.findChild<QPushButton *>(QStringLiteral("btnStartAcqSip")),
                    param->findChild<QPushButton *>(QStringLiteral("btnOutputPrm")),
                    dlg.findChild<QPushButton *>(QStringLiteral("btnStartAcqGroudR")),
                    dlg.findChild<QPushButton *>(QStringLiteral("btnStartAcqSP"))};
    for (QAbstractButton *b : page.buttons)
        ASSERT_NE(b, nullptr);
    page.state = [&] {
        const SipPrmCh rec = one.acq->GetParamDev();
        return QByteArray(reinterpret_cast<const char *>(meas.GetParamMeasSip()), sizeof(SipPrmMeas)) +
               QByteArray(reinterpret_cast<const char *>(&rec), sizeof rec);
    };
    // Every request but the state polls.
    page.sent = [&] {
        const sim::Record r = one.st.inst.snapshot();
        return size_t(std::count_if(r.requests.begin(), r.requests.end(),
                                    [](const sim::Request &q) { return q.frame.code != CMD_CODE_GET_INFO; }));
    };
    auto *lay = param->findChild<QTableView *>(QStringLiteral("tbDevLay"));
    ASSERT_NE(lay, nullptr);
    page.tables = QStringList{QStringLiteral("tbDevLay")};
    // What the cells show once the page has filled its table.
    dlg.show();
    const QStringList empty = field_sweep::AwaitTables(page);
    ASSERT_TRUE(empty.isEmpty()) << "no rows: " << empty.join(QStringLiteral(", ")).toStdString();
    std::map<QString, QString> shown;
    for (const field_sweep::Field &f : field_sweep::Find(param)) {
        if (f.IsCell())
            shown[f.name] = f.Text();
    }
    page.allowed = [&](const field_sweep::Field &f, const QString &) {
        if (f.IsCell())
            return f.widget == lay && f.cell.column() == SIP_LAY_COL_TYPE;
        return f.name == QLatin1String("edtProjName") || f.name == QLatin1String("edtFileName");
    };
    std::vector<field_sweep::Outcome> outcomes = field_sweep::Sweep(page);
    UiSetWaitHook(nullptr);

    std::set<QString> tried;
    for (field_sweep::Outcome &o : outcomes) {
        tried.insert(o.field);
        // A cell's editor keeps out keys a site cannot hold ("1400" of "1e400"): the cell shows the
        // whole number it took, which is what goes out.
        bool whole = false;
        const int site = o.kept.toInt(&whole);
        if (o.cell && !o.allowed)
            o.ok = o.pressed && shown.count(o.field) &&
                   (o.kept == shown[o.field] || (o.kept != o.text && whole && site >= SIP_PAGE_SITE_MIN && site <= SIP_PAGE_SITE_MAX));
        // The typed current sits beside its radio button, not a label: the page names it "电流(A)".
        if (o.field == QLatin1String("edtCurrValue") && o.label.isEmpty()) {
            o.label = QString::fromUtf8("电流(A)");
            field_sweep::Judge(&o);
        }
        EXPECT_TRUE(o.ok) << o.Describe();
    }
    field_sweep::PrintSummary("array SIP", outcomes);
    for (const char *name : {"edtLineNo", "edtPosFirstPole", "edtDistLine2AB", "edtMN", "edtPosAx", "edtCurrValue"})
        EXPECT_EQ(tried.count(QString::fromLatin1(name)), 1u) << name;
    EXPECT_EQ(tried.count(QStringLiteral("tbDevLay[0,3]")), 1u) << "a site cell";

    // A line that is no number proposes no file name from it.
    const QString proposed = edit("edtFileName")->text();
    type(edit("edtLineNo"), QStringLiteral("abc"));
    EXPECT_EQ(edit("edtFileName")->text(), proposed);
    type(edit("edtLineNo"), QStringLiteral("8"));
    EXPECT_TRUE(edit("edtFileName")->text().contains(QStringLiteral("8"))) << edit("edtFileName")->text().toStdString();
    dlg.reject();
    meas.ClearGeoAcqs();
}

// The arbitrary array: its tables imported as the operator imports them, then every field and cell
// of the page swept as above. An electrode coordinate a channel uses is refused in one box naming
// the electrode, the coordinate and the text; the names in the tables may take any text (the page's
// own checks name an electrode no point carries).
TEST(DlgSipMain, ArbitraryArrayEveryTypedFieldIsRefusedByNameAndNothingSent)
{
    sip_test::ThreeStations three("siparb");
    ASSERT_TRUE(three.Found());
    for (auto &st : three.s) {
        st.st.inst.set_hook([](const sim::Request &req, sim::Reply &reply) {
            if (req.frame.code != CMD_CODE_SIP_START)
                return false;
            reply.set_result(ERR_PARAM_ERROR);
            return true;
        });
        RefuseCommonStarts(st);
    }
    DlgSipMain dlg;
    dlg.SetGeoMeas(&three.meas);
    auto *param = dlg.findChild<WdtSipParam *>();
    ASSERT_NE(param, nullptr);
    auto edit = [&](const char *name) { return param->findChild<QLineEdit *>(QString::fromLatin1(name)); };
    param->findChild<QRadioButton *>(QStringLiteral("rdCurrValue"))->click();
    param->findChild<QComboBox *>(QStringLiteral("cmbSipLayout"))->setCurrentIndex(SIP_ALL_GRADIENT);
    test_util::TempDir tmp("vexa_sip_arb_sweep");
    const std::pair<const char *, std::string> imports[] = {
        {"btnImportPw", "P1,A1,B1\n"},
        {"btnImportPwPoint", "A1,-100,0\nB1,1000,0\n"},
        {"btnImportDevChannelCfg",
         sip_refusal_test::ChannelFile({three.s[0].dev->m_name, three.s[1].dev->m_name, three.s[2].dev->m_name}, {}, "E1,E2")},
        {"btnImportChannelPoleCfg", "E1,0,0\nE2,20,0\nE9,5,5\n"},
    };
    for (const auto &imp : imports) {
        view_test::Dialogs d;
        d.answers = {view_test::Dialogs::Choose(tmp.write("in.csv", imp.second)), view_test::Dialogs::Return(QMessageBox::Ok)};
        param->findChild<QPushButton *>(QString::fromLatin1(imp.first))->click();
        ASSERT_TRUE(d.answers.empty()) << imp.first;
    }
    const auto type = sip_refusal_test::Type;
    type(edit("edtLineNo"), QStringLiteral("7"));
    type(edit("edtCurrValue"), QStringLiteral("5"));
    ASSERT_TRUE(param->CheckParam().isEmpty()) << param->CheckParam().toStdString();
    UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });

    field_sweep::Page page;
    page.root = param;
    page.buttons = {dlg.findChild<QPushButton *>(QStringLiteral("btnStartAcqSip")),
                    param->findChild<QPushButton *>(QStringLiteral("btnOutputPrm")),
                    dlg.findChild<QPushButton *>(QStringLiteral("btnStartAcqGroudR")),
                    dlg.findChild<QPushButton *>(QStringLiteral("btnStartAcqSP"))};
    // The block, the stations' records and electrodes, and the measurement's electrode list.
    page.state = [&] {
        QByteArray b(reinterpret_cast<const char *>(three.meas.GetParamMeasSip()), sizeof(SipPrmMeas));
        for (auto &st : three.s) {
            const SipPrmCh rec = st.acq->GetParamDev();
            b += QByteArray(reinterpret_cast<const char *>(&rec), sizeof rec);
            for (const SipPolePoint &p : st.acq->GetPolePoints())
                b += QByteArray(reinterpret_cast<const char *>(&p), sizeof p);
        }
        for (const SipPolePoint &p : three.meas.GetNameList())
            b += QByteArray(reinterpret_cast<const char *>(&p), sizeof p);
        return b;
    };
    page.sent = [&] {
        size_t n = 0;
        for (auto &st : three.s) {
            const sim::Record r = st.st.inst.snapshot();
            n += size_t(std::count_if(r.requests.begin(), r.requests.end(),
                                      [](const sim::Request &q) { return q.frame.code != CMD_CODE_GET_INFO; }));
        }
        return n;
    };
    auto *poles = param->findChild<QTableView *>(QStringLiteral("tbDevPolePointLay"));
    ASSERT_NE(poles, nullptr);
    page.allowed = [&](const field_sweep::Field &f, const QString &) {
        // The electrode E9 no channel uses places nothing.
        if (f.IsCell())
            return f.widget != poles || f.cell.column() == 0 || f.cell.row() == 2;
        return f.name == QLatin1String("edtProjName") || f.name == QLatin1String("edtFileName");
    };
    // Each station has six channel rows alike: the first one's cells stand for them all.
    auto *channels = param->findChild<QTableView *>(QStringLiteral("tbDevChannelLay"));
    page.leave = [channels](const field_sweep::Field &f) { return f.IsCell() && f.widget == channels && f.cell.row() > 0; };
    page.tables = QStringList{QStringLiteral("tbDevPolePointLay")};
    std::vector<field_sweep::Outcome> outcomes = field_sweep::Sweep(page);
    UiSetWaitHook(nullptr);
    std::set<QString> tried;
    for (field_sweep::Outcome &o : outcomes) {
        tried.insert(o.field);
        if (o.field == QLatin1String("edtCurrValue") && o.label.isEmpty()) {
            o.label = QString::fromUtf8("电流(A)");
            field_sweep::Judge(&o);
        }
        EXPECT_TRUE(o.ok) << o.Describe();
    }
    field_sweep::PrintSummary("array SIP, arbitrary", outcomes);
    for (const char *name : {"edtLineNo", "edtPosAx", "edtPosAy", "edtPosBy", "tbDevPolePointLay[0,1]", "tbDevPolePointLay[1,2]"})
        EXPECT_EQ(tried.count(QString::fromLatin1(name)), 1u) << name;
    dlg.reject();
}

// Seven significant digits and a fraction, as projected coordinates have them, through every way
// the arbitrary array's numbers take: the current points imported into A and B, the electrodes
// imported into their table, both written into an SPM and read back, another cell of the table
// edited (which reads every row again), and the start: the page, the SIP_START each station
// received and the SRS saved after the run carry each value whole.
TEST(DlgSipMain, ArbitraryArrayCoordinatesKeepEveryDigitToTheWireAndTheFile)
{
    test_util::WorkDir work("vexa_sip_digits");
    Road road("sipdig");
    auto &s = road.three.s;
    ASSERT_TRUE(road.Start());
    for (int i = 0; i < 3; ++i)
        road.SetGps(s[i], 1000, 3012.0 + i);
    auto *param = road.dlg.findChild<WdtSipParam *>();
    ASSERT_NE(param, nullptr);
    road.Child<QTabWidget>("tabWidget")->setCurrentIndex(0);
    road.Child<QRadioButton>("rdCurrValue")->click();
    road.Child<QComboBox>("cmbSipLayout")->setCurrentIndex(SIP_ALL_GRADIENT);
    const float ax = 511345.5f, bx = 513845.5f, y = 3456789.5f;
    struct {
        const char *name;
        float x, y;
    } electrodes[] = {{"E1", 512345.5f, 3456789.5f}, {"E2", 512365.5f, 3456789.5f}, {"E3", 3456789.5f, 511345.5f}};
    std::string poles;
    for (const auto &e : electrodes)
        poles += std::string(e.name) + "," + QString::number(double(e.x), 'f', 1).toStdString() + "," +
                 QString::number(double(e.y), 'f', 1).toStdString() + "\n";
    const std::pair<const char *, std::string> imports[] = {
        {"btnImportPw", "P1,A1,B1\n"},
        {"btnImportPwPoint", "A1,511345.5,3456789.5\nB1,513845.5,3456789.5\n"},
        {"btnImportDevChannelCfg", sip_refusal_test::ChannelFile({s[0].dev->m_name, s[1].dev->m_name, s[2].dev->m_name}, {}, "E1,E2")},
        {"btnImportChannelPoleCfg", poles},
    };
    for (const auto &imp : imports) {
        road.boxes.answers = {view_test::Dialogs::Choose(work.write(std::string(imp.first) + ".csv", imp.second)),
                              view_test::Dialogs::Return(QMessageBox::Ok)};
        road.Child<QPushButton>(imp.first)->click();
        ASSERT_TRUE(road.boxes.answers.empty()) << imp.first;
    }
    road.Type("edtLineNo", "7");
    road.Type("edtCurrValue", "5");
    auto value = [&](const char *edit) { return TextFloatValue(road.Child<QLineEdit>(edit)->text()); };
    auto expect_page = [&](const char *when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(value("edtPosAx"), ax) << road.Child<QLineEdit>("edtPosAx")->text().toStdString();
        EXPECT_EQ(value("edtPosAy"), y) << road.Child<QLineEdit>("edtPosAy")->text().toStdString();
        EXPECT_EQ(value("edtPosBx"), bx) << road.Child<QLineEdit>("edtPosBx")->text().toStdString();
        EXPECT_EQ(value("edtPosBy"), y) << road.Child<QLineEdit>("edtPosBy")->text().toStdString();
        QAbstractItemModel *table = road.Child<QTableView>("tbDevPolePointLay")->model();
        ASSERT_EQ(table->rowCount(), 3);
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(table->index(r, 0).data().toString(), QString::fromLatin1(electrodes[r].name));
            EXPECT_EQ(TextFloatValue(table->index(r, 1).data().toString()), electrodes[r].x)
                << electrodes[r].name << " x " << table->index(r, 1).data().toString().toStdString();
            EXPECT_EQ(TextFloatValue(table->index(r, 2).data().toString()), electrodes[r].y)
                << electrodes[r].name << " y " << table->index(r, 2).data().toString().toStdString();
        }
    };
    expect_page("imported");
    ASSERT_TRUE(param->CheckParam().isEmpty()) << param->CheckParam().toStdString();

    // Written into an SPM and read back: the page is filled again from the file.
    const std::string spm = work.path("digits.SPM");
    road.boxes.answers = {view_test::Dialogs::Choose(spm), view_test::Dialogs::Return(QMessageBox::Ok)};
    road.Child<QPushButton>("btnOutputPrm")->click();
    ASSERT_TRUE(road.boxes.answers.empty());
    road.boxes.answers = {view_test::Dialogs::Choose(spm), view_test::Dialogs::Return(QMessageBox::Ok)};
    road.Child<QPushButton>("btnImportPrm")->click();
    ASSERT_TRUE(road.boxes.answers.empty());
    expect_page("exported and imported");

    // Another electrode's name edited: every row is read again from the table.
    QAbstractItemModel *table = road.Child<QTableView>("tbDevPolePointLay")->model();
    ASSERT_TRUE(table->setData(table->index(2, 0), QStringLiteral("E9"), Qt::EditRole));
    electrodes[2].name = "E9";
    expect_page("another cell edited");

    // The start: each station receives A and B whole.
    road.Child<QPushButton>("btnStartAcqSip")->click();
    EXPECT_TRUE(road.boxes.answers.empty());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::vector<sim::Request> starts = s[i].requests(CMD_CODE_SIP_START);
        ASSERT_EQ(starts.size(), 1u);
        const sim::SipParams p = sim::SipParams::parse(starts[0].frame.params);
        EXPECT_EQ(p.layout_type, SIP_ALL_GRADIENT);
        EXPECT_EQ(p.ax, ax);
        EXPECT_EQ(p.ay, y);
        EXPECT_EQ(p.bx, bx);
        EXPECT_EQ(p.by, y);
    }
    expect_page("started");

    // A block measured, the run stopped and saved: the SRS holds A, B and the electrodes whole.
    for (int i = 0; i < 3; ++i)
        s[i].acq_sim.set_spect(RoadSpectra(i, 1));
    ASSERT_TRUE(road.TickUntil([&] { return road.three.meas.HasSrsResult(); }));
    const std::string path = work.path("digits.SRS");
    road.boxes.answers = {view_test::Dialogs::Choose(path), view_test::Dialogs::Return(QMessageBox::Ok)};
    road.Child<QPushButton>("btnStopAcq")->click();
    EXPECT_TRUE(road.boxes.answers.empty());
    CFormatSRS back;
    FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(back.Read(f));
    std::fclose(f);
    EXPECT_EQ(back.m_prm_meas.ax, ax);
    EXPECT_EQ(back.m_prm_meas.ay, y);
    EXPECT_EQ(back.m_prm_meas.bx, bx);
    EXPECT_EQ(back.m_prm_meas.by, y);
    ASSERT_FALSE(back.m_vt_prm_dev.empty());
    const SipPrmCh &rec = back.m_vt_prm_dev[0];
    EXPECT_STREQ(rec.name, s[0].dev->m_name.c_str());
    EXPECT_EQ(rec.mx[0], electrodes[0].x);
    EXPECT_EQ(rec.my[0], electrodes[0].y);
    EXPECT_EQ(rec.nx[0], electrodes[1].x);
    EXPECT_EQ(rec.ny[0], electrodes[1].y);
    road.dlg.reject();
}

// A survey set up for the arbitrary array, whose first electrode point (a reference far off, at
// 512345.5) lies apart from the channels' electrodes (from -180), switched to mid-gradient: the
// first electrode the page shows, its layout table, each station's SIP_START and the SRS saved after
// the run tell one line, every channel's electrodes from that first electrode at the spacing shown.
TEST(DlgSipMain, AnArbitrarySurveySwitchedToMidGradientTellsOneGeometry)
{
    test_util::WorkDir work("vexa_sip_switch_line");
    Road road("sipline");
    auto &s = road.three.s;
    ASSERT_TRUE(road.Start());
    for (int i = 0; i < 3; ++i)
        road.SetGps(s[i], 1000, 3012.0 + i);
    auto *param = road.dlg.findChild<WdtSipParam *>();
    ASSERT_NE(param, nullptr);
    road.Child<QTabWidget>("tabWidget")->setCurrentIndex(0);
    road.Child<QRadioButton>("rdCurrValue")->click();
    road.Child<QComboBox>("cmbSipLayout")->setCurrentIndex(SIP_ALL_GRADIENT);
    const std::pair<const char *, std::string> imports[] = {
        {"btnImportPw", "P1,A1,B1\n"},
        {"btnImportPwPoint", "A1,-1000,0\nB1,1000,0\n"},
        {"btnImportDevChannelCfg",
         sip_refusal_test::ChannelFile({s[0].dev->m_name, s[1].dev->m_name, s[2].dev->m_name}, {}, "E1,E2")},
        {"btnImportChannelPoleCfg", "REF,512345.5,0\nE1,-180,0\nE2,-170,0\n"},
    };
    for (const auto &imp : imports) {
        road.boxes.answers = {view_test::Dialogs::Choose(work.write(std::string(imp.first) + ".csv", imp.second)),
                              view_test::Dialogs::Return(QMessageBox::Ok)};
        road.Child<QPushButton>(imp.first)->click();
        ASSERT_TRUE(road.boxes.answers.empty()) << imp.first;
    }
    road.Type("edtLineNo", "7");
    road.Type("edtCurrValue", "5");
    ASSERT_TRUE(param->CheckParam().isEmpty()) << param->CheckParam().toStdString();
    // Saved as the arbitrary array and shown again, as a dialog opened over these stations shows
    // them: the stations' records hold the tables' coordinates, the block the first point's x.
    param->UpdateParam(true);
    param->UpdateParam(false);
    ASSERT_EQ(s[0].acq->GetParamDev().mx[0], -180.0f);

    road.Child<QComboBox>("cmbSipLayout")->setCurrentIndex(SIP_MID_GRADIENT);
    const float first = TextFloatValue(road.Child<QLineEdit>("edtPosFirstPole")->text());
    const float mn = TextFloatValue(road.Child<QLineEdit>("edtMN")->text());
    EXPECT_EQ(first, 512345.5f);
    auto *lay = road.Child<QTableView>("tbDevLay")->model();
    ASSERT_GT(lay->rowCount(), 0);
    for (int r = 0; r < lay->rowCount(); ++r) {
        const QString site = lay->index(r, SIP_LAY_COL_SITE).data().toString();
        if (site.isEmpty())
            continue;  // no electric channel
        const float m = PubGetPolePos(first, mn, site.toInt() - 1);
        EXPECT_EQ(lay->index(r, SIP_LAY_COL_M).data().toString(), FloatToText(m)) << "row " << r << " site " << site.toStdString();
        EXPECT_EQ(lay->index(r, SIP_LAY_COL_N).data().toString(), FloatToText(m + mn)) << "row " << r;
    }

    // The start: the block's first electrode and spacing, and the stations' sites.
    road.Child<QPushButton>("btnStartAcqSip")->click();
    road.boxes.answers.clear();
    std::vector<std::vector<int16_t>> sites(3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::vector<sim::Request> starts = s[i].requests(CMD_CODE_SIP_START);
        ASSERT_EQ(starts.size(), 1u);
        const sim::SipParams p = sim::SipParams::parse(starts[0].frame.params);
        EXPECT_EQ(p.layout_type, SIP_MID_GRADIENT);
        EXPECT_EQ(p.first_pole, first);
        EXPECT_EQ(p.mn, mn);
        sites[size_t(i)] = p.site_no;
    }

    // A block measured, the run stopped and saved: the SRS places each channel where the start did.
    for (int i = 0; i < 3; ++i)
        s[i].acq_sim.set_spect(RoadSpectra(i, 1));
    ASSERT_TRUE(road.TickUntil([&] { return road.three.meas.HasSrsResult(); }));
    const std::string path = work.path("line.SRS");
    road.boxes.answers = {view_test::Dialogs::Choose(path), view_test::Dialogs::Return(QMessageBox::Ok)};
    road.Child<QPushButton>("btnStopAcq")->click();
    road.boxes.answers.clear();
    CFormatSRS back;
    FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(back.Read(f));
    std::fclose(f);
    EXPECT_EQ(back.m_prm_meas.layout_type, SIP_MID_GRADIENT);
    EXPECT_EQ(back.m_prm_meas.first_pole, first);
    EXPECT_EQ(back.m_prm_meas.mn, mn);
    ASSERT_EQ(back.m_vt_prm_dev.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const SipPrmCh &rec = back.m_vt_prm_dev[i];
        for (int c = 0; c < MAX_CH_NUM; ++c) {
            if (rec.ch_type[c] != SIP_CH_ELECTRIC)
                continue;
            EXPECT_EQ(rec.site_no[c], sites[i].at(size_t(c))) << "station " << i << " CH" << c + 1;
            const float m = PubGetPolePos(first, mn, rec.site_no[c]);
            EXPECT_EQ(rec.mx[c], m) << "station " << i << " CH" << c + 1 << ": M apart from the line the start sent";
            EXPECT_EQ(rec.nx[c], m + mn) << "station " << i << " CH" << c + 1;
        }
    }
    road.dlg.reject();
}

// Every number of the SIP page that the centre fills from the stations' blocks, in each layout of
// positions along the line, drawn with seven significant digits and a fraction: A, B, their
// distances off the line, the spacing, the first electrode, the current and each station's distance
// to AB (its field and its cells). The page shows texts that read back as the very values when it is
// filled, when the dialog is opened again, after an SPM export and import and after another cell is
// edited; each station's SIP_START and the SRS saved after the run carry them whole.
template <class W>
W *Child(QWidget &w, const char *name)
{
    W *c = w.findChild<W *>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

TEST(DlgSipMain, EveryNumberTheCentreFillsKeepsItsDigitsToTheWireAndTheFile)
{
    test_util::WorkDir work("vexa_sip_digits_all");
    const unsigned seed = digits_test::Seed(20261219u);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VEXA_DIGITS_SEED)");
    std::mt19937 rng(seed);
    struct Field {
        const char *edit;
        float sim::SipParams::*station;
        float SipPrmMeas::*block;
        int int_digits;
        bool negative;
    };
    const Field fields[] = {
        {"edtPosAx", &sim::SipParams::ax, &SipPrmMeas::ax, 4, true},
        {"edtPosAy", &sim::SipParams::ay, &SipPrmMeas::ay, 3, false},
        {"edtPosBx", &sim::SipParams::bx, &SipPrmMeas::bx, 4, false},
        {"edtPosBy", &sim::SipParams::by, &SipPrmMeas::by, 3, false},
        {"edtMN", &sim::SipParams::mn, &SipPrmMeas::mn, 2, false},
        {"edtPosFirstPole", &sim::SipParams::first_pole, &SipPrmMeas::first_pole, 3, false},
        {"edtCurrValue", &sim::SipParams::curr_value, &SipPrmMeas::curr_value, 1, false},
    };
    for (const int layout : {SIP_MID_GRADIENT, SIP_POLE3_SOUNDING, SIP_POLE4_SOUNDING}) {
        SCOPED_TRACE("layout " + std::to_string(layout));
        Road road(("sipdg" + std::to_string(layout)).c_str());
        auto &s = road.three.s;
        sim::SipParams own;
        own.layout_type = int8_t(layout);
        own.curr_by_station = 0;
        for (const Field &f : fields)
            own.*f.station = digits_test::SevenDigits(rng, f.int_digits, f.negative);
        float vd2ab[3];
        for (int i = 0; i < 3; ++i)
            vd2ab[i] = digits_test::SevenDigits(rng, 3, i == 1);
        // Off the arbitrary array A and B lie as the layout puts them: at the first station's
        // distance to AB on the mid-gradient line, A on the line in the soundings.
        own.ay = layout == SIP_MID_GRADIENT ? vd2ab[0] : 0.0f;
        if (layout == SIP_MID_GRADIENT)
            own.by = vd2ab[0];
        for (int i = 0; i < 3; ++i) {
            sim::SipParams mine = own;
            mine.vd2ab = vd2ab[i];
            for (int c = 0; c < 6; ++c)
                mine.site_no[size_t(c)] = int16_t(6 * i + c);
            sim::serve_sip(s[i].acq_sim, mine);
        }
        ASSERT_TRUE(road.three.Found());
        CGeoMeasSip &meas = road.three.meas;
        // As the main window prepares the dialog on the first entry.
        ASSERT_EQ(meas.GetParamAll(true), 0);
        meas.LoadParamFromGeoAcq();
        for (int i = 0; i < 3; ++i)
            road.SetGps(s[i], 1000, 3012.0 + i);
        auto dlg = std::make_unique<DlgSipMain>();
        auto open = [&] {
            dlg->SetGeoMeas(&meas);
            dlg->resize(1280, 760);
            dlg->show();
            Child<QTabWidget>(*dlg, "tabWidget")->setCurrentIndex(0);
        };
        auto expect_block = [&](const SipPrmMeas &m, const std::string &where) {
            EXPECT_EQ(m.layout_type, layout) << where;
            for (const Field &f : fields)
                EXPECT_EQ(m.*f.block, own.*f.station) << where << " " << f.edit << " " << digits_test::Text(m.*f.block);
        };
        auto check = [&](const std::string &when) {
            SCOPED_TRACE(when);
            for (const Field &f : fields)
                EXPECT_TRUE(digits_test::ReadsBackAs(Child<QLineEdit>(*dlg, f.edit)->text(), own.*f.station)) << f.edit;
            EXPECT_TRUE(digits_test::ReadsBackAs(Child<QLineEdit>(*dlg, "edtDistLine2AB")->text(), vd2ab[0]));
            QAbstractItemModel *lay = Child<QTableView>(*dlg, "tbDevLay")->model();
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(digits_test::ReadsBackAs(lay->index(i * 6, SIP_LAY_COL_DIST_AB).data().toString(), vd2ab[i]))
                    << "the distance cell of station " << i;
            // The page stored as a start stores it.
            ASSERT_TRUE(dlg->findChild<WdtSipParam *>()->CheckParam().isEmpty())
                << dlg->findChild<WdtSipParam *>()->CheckParam().toStdString();
            dlg->findChild<WdtSipParam *>()->UpdateParam(true);
            expect_block(*meas.GetParamMeasSip(), "the block");
        };
        open();
        check("filled from the stations");

        dlg->reject();
        dlg = std::make_unique<DlgSipMain>();
        open();
        check("opened again");

        const std::string spm = work.path("digits" + std::to_string(layout) + ".SPM");
        road.boxes.answers = {view_test::Dialogs::Choose(spm), view_test::Dialogs::Return(QMessageBox::Ok)};
        Child<QPushButton>(*dlg, "btnOutputPrm")->click();
        road.boxes.answers = {view_test::Dialogs::Choose(spm), view_test::Dialogs::Return(QMessageBox::Ok)};
        Child<QPushButton>(*dlg, "btnImportPrm")->click();
        ASSERT_TRUE(road.boxes.answers.empty());
        check("exported and imported");

        // Another cell: the second station's distance to AB, typed as it shows.
        QAbstractItemModel *lay = Child<QTableView>(*dlg, "tbDevLay")->model();
        const QModelIndex other = lay->index(6, SIP_LAY_COL_DIST_AB);
        ASSERT_TRUE(lay->setData(other, other.data().toString(), Qt::EditRole));
        check("another cell edited");

        Child<QPushButton>(*dlg, "btnStartAcqSip")->click();
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const std::vector<sim::Request> starts = s[i].requests(CMD_CODE_SIP_START);
            ASSERT_EQ(starts.size(), 1u);
            const sim::SipParams p = sim::SipParams::parse(starts[0].frame.params);
            EXPECT_EQ(p.layout_type, layout);
            for (const Field &f : fields)
                EXPECT_EQ(p.*f.station, own.*f.station) << f.edit << " sent " << digits_test::Text(p.*f.station);
            EXPECT_EQ(p.vd2ab, vd2ab[i]) << "sent " << digits_test::Text(p.vd2ab);
        }

        for (int i = 0; i < 3; ++i)
            s[i].acq_sim.set_spect(RoadSpectra(i, 1));
        const std::string path = work.path("digits" + std::to_string(layout) + ".SRS");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (auto &st : s)
                    st.get_info();
                dlg->onTimer1S();
                return meas.HasSrsResult();
            },
            int(test_util::kWait.count())));
        road.boxes.answers = {view_test::Dialogs::Choose(path), view_test::Dialogs::Return(QMessageBox::Ok)};
        Child<QPushButton>(*dlg, "btnStopAcq")->click();
        EXPECT_TRUE(road.boxes.answers.empty());
        CFormatSRS back;
        FILE *file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(back.Read(file));
        std::fclose(file);
        expect_block(back.m_prm_meas, "the SRS");
        ASSERT_EQ(back.m_vt_prm_dev.size(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(back.m_vt_prm_dev[size_t(i)].vd2ab, vd2ab[i]) << "station " << i << " in the SRS";
        dlg->reject();
    }
}

// What the SIP dialog swaps in place, on screen as chosen in both languages over generated runs: the
// result view (table or space view) and, on the parameter page, the controls of the layout chosen
// (the arbitrary array's tables, or the line's spacing and station table), across other tabs, the
// dialog closed or left by Escape and opened again, the station list changed and a fresh dialog.
// After each step the chosen view is the one visible and no other, the layout's controls are shown
// and the other layout's are not, and "IP acquisition", the tab bar and the boxes that choose are
// each the widget at their own centre.
TEST(DlgSipMain, ThePagesShownAreTheOnesChosen)
{
    test_util::WorkDir work("vexa_sip_swap");
    sip_test::ThreeStations three("sipswap");
    ASSERT_TRUE(three.Found());
    CDevMgr::Instance()->SetDevList({three.s[0].dev, three.s[1].dev, three.s[2].dev});
    view_test::Dialogs boxes;
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "en" : "zh");
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        std::unique_ptr<DlgSipMain> dlg;
        int view = 0;
        auto open = [&] {
            dlg->SetGeoMeas(&three.meas);
            // Within the offscreen screen, so that the screen finds each control.
            const QRect screen = QApplication::primaryScreen()->availableGeometry();
            dlg->setWindowState(Qt::WindowNoState);
            dlg->setGeometry(screen.adjusted(4, 4, -4, -4));
            dlg->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        };
        auto fresh = [&] {
            dlg.reset();
            dlg = std::make_unique<DlgSipMain>();
            view = 0;
            open();
        };
        auto check = [&](const std::string &when) {
            SCOPED_TRACE(when);
            auto *tabs = Child<QTabWidget>(*dlg, "tabWidget");
            auto *res = dlg->findChild<WdtSipRes *>();
            auto *param = dlg->findChild<WdtSipParam *>();
            auto *views = Child<QComboBox>(*res, "cmbShowType");
            auto *layout = Child<QComboBox>(*param, "cmbSipLayout");
            EXPECT_EQ(views->currentIndex(), view);
            const std::vector<QWidget *> pages = {Child<QWidget>(*res, "wdtResTable"), res->findChild<CWdtResPlotSpaceSip *>()};
            std::vector<QWidget *> controls = {Child<QPushButton>(*dlg, "btnStartAcqSip"), tabs->tabBar()};
            const bool on_results = tabs->currentWidget()->isAncestorOf(res);
            const bool on_param = tabs->currentWidget()->isAncestorOf(param);
            if (on_results)
                controls.push_back(views);
            if (on_param)
                controls.push_back(layout);
            ui_test::ExpectOnlyPageShown(*dlg, pages, on_results ? pages[size_t(view)] : nullptr, controls);
            // The layout's own controls: those of the other layout are hidden, those of this one
            // shown with the page.
            const bool arb = layout->currentIndex() == SIP_ALL_GRADIENT;
            const std::vector<QWidget *> line = {Child<QWidget>(*param, "tbDevLay"), Child<QWidget>(*param, "edtMN"),
                                                 Child<QWidget>(*param, "edtPosFirstPole")};
            const std::vector<QWidget *> array = {Child<QWidget>(*param, "tbDevChannelLay"),
                                                  Child<QWidget>(*param, "tbDevPolePointLay"),
                                                  Child<QWidget>(*param, "btnImportPw")};
            for (QWidget *w : arb ? line : array)
                EXPECT_FALSE(w->isVisible()) << "the other layout's " << w->objectName().toStdString() << " is shown";
            for (QWidget *w : arb ? array : line)
                EXPECT_EQ(w->isVisible(), on_param) << w->objectName().toStdString();
        };
        fresh();
        check("a fresh dialog");
        const std::vector<ui_test::SwapStep> steps = {
            {"view",
             [&](std::mt19937 &rng) {
                 view = ui_test::Draw(rng, 2);
                 Child<QComboBox>(*dlg->findChild<WdtSipRes *>(), "cmbShowType")->setCurrentIndex(view);
             }},
            {"layout",
             [&](std::mt19937 &rng) {
                 boxes.answers = {view_test::Dialogs::Return(QMessageBox::Ok)};
                 Child<QComboBox>(*dlg->findChild<WdtSipParam *>(), "cmbSipLayout")->setCurrentIndex(ui_test::Draw(rng, 4));
                 // The arbitrary array asks for its current points when none are imported.
                 boxes.answers.clear();
             }},
            {"tab", [&](std::mt19937 &rng) { Child<QTabWidget>(*dlg, "tabWidget")->setCurrentIndex(ui_test::Draw(rng, 5)); }},
            {"close+reopen",
             [&](std::mt19937 &) {
                 dlg->close();
                 open();
             }},
            {"escape+reopen",
             [&](std::mt19937 &) {
                 QTest::keyClick(dlg.get(), Qt::Key_Escape);
                 EXPECT_FALSE(dlg->isVisible());
                 open();
             }},
            {"stations",
             [&](std::mt19937 &rng) {
                 const int n = ui_test::Draw(rng, 3);
                 std::vector<CDevPtr> list = {three.s[0].dev, three.s[1].dev, three.s[2].dev};
                 list.resize(size_t(n + 1));
                 CDevMgr::Instance()->SetDevList(list);
                 dlg->onTimer1S();
             }},
            {"new-dialog", [&](std::mt19937 &) { fresh(); }},
        };
        ui_test::RunSwapSteps(ui_test::SwapSeed(english ? 20261223u : 20261224u), 40, steps, check);
        dlg->reject();
    }
    CDevMgr::Instance()->SetDevList({});
}

// The array SIP survey after a DAX run on one of its stations: DAX writes its two channels into the
// record both share, and the array page gives the station its array layout back before the start,
// so that the survey records every array channel. A station whose record holds DAX's layout with no
// array layout known is named on the page.
TEST(DlgSipMain, ArraySurveyAfterADaxRunRecordsEveryArrayChannel)
{
    sip_test::SipStation a("daxthen_a");
    sip_test::SipStation b("daxthen_b");
    ASSERT_TRUE(a.found());
    ASSERT_TRUE(b.found());
    view_test::Dialogs boxes;
    const std::vector<uint8_t> six = {1, 1, 1, 1, 1, 1};

    // The array layout first: the page shows and keeps six channels on each station.
    CGeoMeasSip array;
    array.AddGeoAcq(a.acq);
    array.AddGeoAcq(b.acq);
    ASSERT_EQ(array.GetParamAll(true), 0);
    array.LoadParamFromGeoAcq();
    DlgSipMain sip;
    sip.SetGeoMeas(&array);
    auto *lay = sip.findChild<QTableView *>(QStringLiteral("tbDevLay"));
    ASSERT_NE(lay, nullptr);
    auto rows_of_type = [&](const QString &type) {
        int n = 0;
        for (int r = 0; r < lay->model()->rowCount(); ++r)
            n += lay->model()->index(r, SIP_LAY_COL_TYPE).data().toString() == type ? 1 : 0;
        return n;
    };
    const QString electric = ModelSipDevLay::ChTypeName(SIP_CH_ELECTRIC);
    EXPECT_EQ(rows_of_type(electric), 12);

    // DAX on station a in two-channel mode, started and stopped.
    CGeoMeasSip dax;
    dax.AddGeoAcq(a.acq);
    dax.LoadParamFromGeoAcq();
    {
        DlgDaxMain dlg;
        dlg.SetGeoMeas(&dax);
        dlg.findChild<QComboBox *>(QStringLiteral("cmbDaxChnnel"))->setCurrentIndex(1);
        dlg.m_last_file_name.clear();
        dlg.onBtnStartAcqSip();
        ASSERT_EQ(a.count(CMD_CODE_SIP_START), 1u);
        EXPECT_EQ(sim::SipParams::parse(a.requests(CMD_CODE_SIP_START).back().frame.params).ch_type,
                  (std::vector<uint8_t>{0, 0, 1, 1, 0, 0}));
        boxes.answers.push_back(view_test::Dialogs::Return(QDialog::Rejected));
        dlg.onBtnStopAcq();
        dlg.reject();
    }
    dax.ClearGeoAcqs();

    // Back in the array survey: both stations show and record six channels.
    sip.SetGeoMeas(&array);
    EXPECT_EQ(rows_of_type(electric), 12);
    sip.m_last_file_name.clear();
    sip.onBtnStartAcqSip();
    for (sip_test::SipStation *st : {&a, &b}) {
        ASSERT_EQ(st->count(CMD_CODE_SIP_START), st == &a ? 2u : 1u) << st->st.name;
        EXPECT_EQ(sim::SipParams::parse(st->requests(CMD_CODE_SIP_START).back().frame.params).ch_type, six)
            << st->st.name;
    }
    auto *note = sip.findChild<QLabel *>(QStringLiteral("lbDaxLayout"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isHidden()) << "the array layout was known";
    boxes.answers.push_back(view_test::Dialogs::Return(QDialog::Rejected));
    sip.onBtnStopAcq();
    sip.reject();
    array.ClearGeoAcqs();

    // A station whose instrument keeps DAX's layout from before, its array layout never known here:
    // the page names it above the layout table.
    sim::SipParams kept;
    kept.ch_type = {0, 0, 1, 1, 0, 0};
    sip_test::SipStation c("daxkept", kept);
    ASSERT_TRUE(c.found());
    CGeoMeasSip other;
    other.AddGeoAcq(c.acq);
    ASSERT_EQ(other.GetParamAll(true), 0);
    DlgSipMain sip2;
    sip2.SetGeoMeas(&other);
    auto *note2 = sip2.findChild<QLabel *>(QStringLiteral("lbDaxLayout"));
    ASSERT_NE(note2, nullptr);
    EXPECT_FALSE(note2->isHidden());
    EXPECT_TRUE(note2->text().contains(QString::fromStdString(c.dev->m_name))) << note2->text().toStdString();
    other.ClearGeoAcqs();
}

// The monitor streaming one of three stations while the operator starts and stops the survey: the
// presses clear the "geo acq" job but leave the monitor's stream, so raw requests keep reaching the
// station after the start and after the stop and the monitor stays live; the results headers carry
// their whole titles as tooltips for columns narrowed below them.
TEST(DlgSipMain, TheMonitorStreamsAcrossAStartAndAStop)
{
    test_util::WorkDir work("vexa_sip_stream");
    Road road("sipstream");
    auto &s = road.three.s;
    ASSERT_TRUE(road.Start());
    CDevMgr::Instance()->SetDevList({s[0].dev, s[1].dev, s[2].dev});
    road.dlg.SetGeoMeas(&road.three.meas);
    sim::RawScript raw;
    raw.total = 100;
    raw.rate_hz = 2000;
    for (auto &st : s)
        st.acq_sim.set_raw(raw);
    road.Child<QTabWidget>("tabWidget")->setCurrentIndex(2);
    auto *monitor = road.dlg.findChild<WdtMonitorTs *>();
    ASSERT_NE(monitor, nullptr);
    sip_test::SipStation *streamed = nullptr;
    for (auto &st : s)
        if (st.dev == monitor->GetCurrentDev())
            streamed = &st;
    ASSERT_NE(streamed, nullptr);
    const auto streams = [&](const char *when) {
        const int before = streamed->acq_sim.raw_requests();
        EXPECT_TRUE(QTest::qWaitFor([&] { return streamed->acq_sim.raw_requests() >= before + 3; },
                                    int(test_util::kWait.count())))
            << "no raw request " << when;
        monitor->onTimer();
        EXPECT_TRUE(monitor->IsRunning()) << when;
    };
    monitor->findChild<QPushButton *>(QStringLiteral("btnStart"))->click();
    ASSERT_TRUE(monitor->IsRunning());
    streams("before the start");
    road.Child<QPushButton>("btnStartAcqSip")->click();
    for (auto &st : s)
        ASSERT_FALSE(st.dev->IsTaskIdle());
    streams("after the start");
    road.boxes.answers.push_back(view_test::Dialogs::Return(QDialog::Rejected)); // the save offer
    road.Child<QPushButton>("btnStopAcq")->click();
    for (auto &st : s)
        ASSERT_TRUE(st.dev->IsTaskIdle());
    streams("after the stop");

    QAbstractItemModel *res = road.dlg.findChild<CWdtSipResTable *>()->GetTbRes()->model();
    for (int c = 0; c < res->columnCount(); ++c)
        EXPECT_EQ(res->headerData(c, Qt::Horizontal, Qt::ToolTipRole), res->headerData(c, Qt::Horizontal)) << c;
    road.dlg.reject();
    CDevMgr::Instance()->SetDevList({});
}

// Pictures of every page over three stations, in Chinese and in English, of the dialog shown as the
// operator sees it on a 1280 x 800 field laptop: the station list titled with its count from the first
// paint, and every page fitting the room the dialog gives it, with no sideways scrolling.
TEST(DlgSipMain, PicturesOfEveryPage)
{
    sip_test::ThreeStations three("shotsip");
    ASSERT_TRUE(three.Found());
    CGeoMeasSip &meas = three.meas;
    CDevMgr::Instance()->SetDevList({three.s[0].dev, three.s[1].dev, three.s[2].dev});
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "en" : "zh");
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        const QString title = english ? QStringLiteral("Stations, 3 in total") : QStringLiteral("采集站，共3台");
        DlgSipMain dlg;
        auto *group = dlg.findChild<QGroupBox *>(QStringLiteral("grpStationList"));
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->title().toStdString(), title.toStdString()) << "made";
        dlg.SetGeoMeas(&meas);
        EXPECT_EQ(group->title().toStdString(), title.toStdString()) << "bound";
        EXPECT_LE(dlg.minimumSizeHint().width(), test_util::kScreenWidth);
        dlg.show();
        // The offscreen screen is smaller than the laptop's: the laptop's size is set rather than maximised.
        dlg.setWindowState(dlg.windowState() & ~Qt::WindowMaximized);
        dlg.resize(test_util::kScreenWidth, test_util::kScreenHeight - test_util::kScreenDecoration);
        QApplication::processEvents();
        test_util::ExpectFitsScreen(dlg, QStringLiteral("the array SIP dialog"));
        EXPECT_EQ(dlg.findChild<QTableView *>(QStringLiteral("tbDevList"))->model()->rowCount(), 3);
        auto *tabs = dlg.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QApplication::processEvents();
            auto *scroll = qobject_cast<QScrollArea *>(tabs->currentWidget());
            ASSERT_NE(scroll, nullptr);
            EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible())
                << tabs->tabText(i).toStdString() << " needs " << scroll->widget()->minimumSizeHint().width()
                << " px of " << scroll->viewport()->width();
            test_util::SaveWidgetShot(dlg, QStringLiteral("dlg_sip_main_%1_%2.png").arg(i).arg(english ? "en" : "zh"));
        }
        dlg.reject();
    }
    CDevMgr::Instance()->SetDevList({});
}

}  // namespace
