// The self-check dialog against a simulated station found by discovery: the item rules of the
// form, the start bodies per input condition, the watch of a running check until its verdicts, the
// error text on failed items, the function flags hiding groups, an empty choice warned about, and
// a reopened dialog resuming the watch of a check still running; every typed field swept with texts
// that are no number; the external signal's numbers kept to every digit to the start.
#include "tools/dlg_self_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "core/cmd_catalog.h"
#include "core/cmd_tx_get_info.h"
#include "core/live_acq_station.h"
#include "foundation/err.h"
#include "tools/dlg_calibrate_coil.h"
#include "tools/dlg_calibrate_dev.h"
#include "core/acq/cmd_tx_acq.h"
#include "ui/number_digits.h"
#include "ui/field_sweep.h"
#include "ui/sweep_summary.h"
#include "ui/ui_modal.h"
#include "ui/silent_waits.h"
#include "ui/ui_wait_window.h"
#include "views/plot_fixture.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

// A station on the SIP board whose current acquisition object the dialog drives.
struct CheckStation {
    explicit CheckStation(const char *base) : st(base, core_test::live_ports()), acq_sim(st.inst) {}
    bool found()
    {
        if (!st.wait_found())
            return false;
        dev = std::make_shared<CDev>(nullptr, st.name);
        dev->BuildBoardsAndAcqs(1, 1u << GEO_SIP);
        dev->SetGeoType(GEO_SIP);
        return dev->GetGeoAcqCurrent() != nullptr;
    }
    void get_info()
    {
        auto cmd = std::make_shared<CCmdTxGetInfo>(dev);
        cmd->SetParamS8(GET_INFO_TAG_STATUS, 1);
        g_job_get_info->AddCmd(cmd, true);
        ASSERT_EQ(cmd->Wait(int(test_util::kWait.count())), CMD_WAIT_OK);
    }
    // The main window's periodic "get info" brings the end of a check; here the test asks.
    bool wait_watch_end(const DlgSelfCheck &dlg)
    {
        return QTest::qWaitFor(
            [&] {
                get_info();
                return !dlg.IsWatching();
            },
            10000);
    }
    std::vector<sim::Request> requests(int code) const
    {
        std::vector<sim::Request> out;
        for (const sim::Request &r : st.inst.snapshot().requests)
            if (r.frame.code == code)
                out.push_back(r);
        return out;
    }
    ~CheckStation()
    {
        if (dev && dev->GetGeoAcqCurrent())
            dev->GetGeoAcqCurrent()->ClearDevCmds();
    }

    core_test::DiscoveredStation st;
    sim::AcqStation acq_sim;
    CDevPtr dev;
};

template <class W>
W *child(QWidget &dlg, const char *name)
{
    W *w = dlg.findChild<W *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

QString ret(QWidget &dlg, const char *name)
{
    return child<QLabel>(dlg, name)->text();
}

class DlgSelfCheckTest : public testing::Test {
protected:
    ~DlgSelfCheckTest() override { UiSetModalHook(nullptr); }
    void catch_boxes()
    {
        UiSetModalHook([this](QDialog *d) {
            if (auto *box = qobject_cast<QMessageBox *>(d))
                boxes.push_back(box->windowTitle() + "|" + box->text());
            return int(QMessageBox::Ok);
        });
    }
    std::vector<QString> boxes;
};

TEST_F(DlgSelfCheckTest, FormRules)
{
    DlgSelfCheck dlg;
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("仪器自检"));
    auto *sig = child<QRadioButton>(dlg, "radioInputSig");
    auto *attr = child<QCheckBox>(dlg, "chkCheckAttrGain");
    auto *thd = child<QCheckBox>(dlg, "chkCheckThd");
    auto *cross = child<QCheckBox>(dlg, "chkCheckCrossTalk");
    auto *cmb = child<QComboBox>(dlg, "cmbCrossTalkSigChIdx");
    EXPECT_EQ(sig->text(), QString::fromUtf8("外接信号源    "));
    ASSERT_EQ(cmb->count(), 6);

    sig->click();
    EXPECT_TRUE(attr->isChecked());
    EXPECT_TRUE(thd->isChecked());
    EXPECT_FALSE(cross->isChecked());
    EXPECT_FALSE(cmb->isEnabled());
    cross->click();
    EXPECT_FALSE(attr->isChecked());
    EXPECT_FALSE(thd->isChecked());
    EXPECT_TRUE(cmb->isEnabled());
    thd->click();
    EXPECT_FALSE(cross->isChecked());
    EXPECT_FALSE(cmb->isEnabled());

    struct Row {
        int idx;
        const char *chs;
    } rows[] = {{5, "1  2  3  4  5  "}, {0, "2  3  4  5  6  "}, {2, "1  2  4  5  6  "}};
    for (const Row &r : rows) {
        cmb->setCurrentIndex(r.idx);
        EXPECT_EQ(child<QLabel>(dlg, "lbCrossTalkMeasChs")->text(), QString::fromLatin1(r.chs));
    }

    // Another input: only its group is enabled, cross-talk cleared.
    cross->click();
    child<QRadioButton>(dlg, "radioInputOpen")->click();
    EXPECT_FALSE(cross->isChecked());
    EXPECT_TRUE(child<QCheckBox>(dlg, "chkCheckGain")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(dlg, "chkCheckGain")->isEnabled());
    EXPECT_FALSE(attr->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(dlg, "chkCheckNoise")->isEnabled());

    // The two calibration forms, bare.
    DlgCalibrateDev cal_dev;
    DlgCalibrateCoil cal_coil;
    EXPECT_EQ(cal_dev.windowTitle(), QString::fromUtf8("标定仪器"));
    EXPECT_EQ(cal_coil.windowTitle(), QString::fromUtf8("标定磁棒"));
    for (const bool english : {false, true}) {
        std::unique_ptr<views_test::English> en(english ? new views_test::English : nullptr);
        const QString lang = english ? QStringLiteral("en") : QStringLiteral("zh");
        DlgCalibrateDev d;
        DlgCalibrateCoil c;
        test_util::SaveWidgetShot(d, QStringLiteral("calibrate_dev_%1.png").arg(lang));
        test_util::SaveWidgetShot(c, QStringLiteral("calibrate_coil_%1.png").arg(lang));
    }
}

TEST(SelfCheckRules, Verdicts)
{
    const std::array<int32_t, SELF_CHECK_TYPE_NUM> w{1, 2, 1, 0, 2, 7};
    struct Row {
        uint32_t mask;
        std::vector<int> items;
    } rows[] = {
        {0, {}},
        {0x01, {0}},
        {0x04, {1, 2}},
        {0x02, {1}},
        {0x10, {3, 4}},
        {0x08, {3, 4}},
        {0x20, {5}},
        {0x3F, {0, 1, 2, 3, 4, 5}},
    };
    for (const Row &r : rows) {
        std::vector<int> got;
        for (const SelfCheckShown &v : SelfCheckVerdicts(r.mask, w)) {
            got.push_back(v.item);
            EXPECT_EQ(v.word, w[size_t(v.item)]);
        }
        EXPECT_EQ(got, r.items) << r.mask;
    }
    EXPECT_TRUE(SelfCheckHasItem(SELF_CHECK_OPEN, {false, false, true, false, false, false}));
    EXPECT_FALSE(SelfCheckHasItem(SELF_CHECK_OPEN, {true, false, false, true, true, true}));
    EXPECT_FALSE(SelfCheckHasItem(SELF_CHECK_NONE, {true, true, true, true, true, true}));
}

TEST_F(DlgSelfCheckTest, ChecksAgainstASimulatedStation)
{
    CheckStation s("selfchk");
    ASSERT_TRUE(s.found());
    s.get_info();
    s.acq_sim.set_fun_status({1, 1, 1});
    catch_boxes();

    // An idle station reporting mask 0: the checked items wait for a check.
    DlgSelfCheck dlg;
    dlg.SetDevs({s.dev});
    EXPECT_EQ(dlg.GetCurrDev(), s.dev);
    EXPECT_FALSE(dlg.IsWatching());
    EXPECT_FALSE(child<QGroupBox>(dlg, "grpInputSig")->isHidden());
    EXPECT_EQ(child<QLineEdit>(dlg, "edtOutSigFreq")->text(), "20");
    EXPECT_EQ(child<QLineEdit>(dlg, "edtOutSigAmp")->text(), "100");
    EXPECT_EQ(child<QLineEdit>(dlg, "edtCrossTalkResist")->text(), "500");
    EXPECT_EQ(child<QLabel>(dlg, "lbCrossTalkMeasChs")->text(), "1  2  3  4  5  ");
    child<QRadioButton>(dlg, "radioInputShort")->click();
    s.get_info();
    dlg.SetDevs({s.dev});
    EXPECT_EQ(ret(dlg, "lbRetInputNoise"), QString::fromUtf8("待检测"));
    EXPECT_EQ(s.requests(CMD_CODE_ACQ_GET_RET).size(), 2u) << "the last verdicts, once per showing";

    // No item of the chosen input: a warning, nothing sent.
    child<QCheckBox>(dlg, "chkCheckNoise")->setChecked(false);
    child<QPushButton>(dlg, "btnStart")->click();
    EXPECT_EQ(boxes, std::vector<QString>{QString::fromUtf8("提示|检测项目为空！")});
    EXPECT_TRUE(s.requests(CMD_CODE_ACQ_START_SELF_CHECK).empty());

    // Each input's start body carries its mode word (tag 0) and its items; the run ends with the
    // instrument's verdicts. Word 7 is no verdict: the THD label keeps what it had.
    sim::SelfCheckScript script;
    script.run_ms = 300;
    script.res.self_check_mask = 0x3F;
    script.res.self_check = {1, 2, 1, 1, 7, 2};
    s.acq_sim.set_self_check(script);
    struct Run {
        const char *radio;
        uint32_t mode;
        std::vector<int> tags;
    } runs[] = {{"radioInputShort", 0, {0, 13}},
                {"radioInputOpen", 1, {0, 1, 2, 3, 4, 5}},
                {"radioInputSig", 2, {0, 6, 7, 8, 9, 10, 11, 12}}};
    for (const Run &r : runs) {
        SCOPED_TRACE(r.radio);
        child<QRadioButton>(dlg, r.radio)->click();
        const size_t before = s.requests(CMD_CODE_ACQ_START_SELF_CHECK).size();
        child<QPushButton>(dlg, "btnStart")->click();
        const auto starts = s.requests(CMD_CODE_ACQ_START_SELF_CHECK);
        ASSERT_EQ(starts.size(), before + 1);
        std::vector<int> tags;
        for (const sim::Tlv &t : starts.back().frame.params)
            tags.push_back(t.tag);
        EXPECT_EQ(tags, r.tags);
        ASSERT_NE(starts.back().frame.find(0), nullptr);
        EXPECT_EQ(uint32_t(starts.back().frame.find(0)->as_u8()), r.mode);
        EXPECT_TRUE(dlg.IsWatching());
        EXPECT_TRUE(s.dev->GetGeoAcqCurrent()->GetRetPoll());
        EXPECT_EQ(child<QPushButton>(dlg, "btnStart")->text(), QString::fromUtf8("停止自检"));
        EXPECT_TRUE(s.wait_watch_end(dlg));
        EXPECT_EQ(child<QPushButton>(dlg, "btnStart")->text(), QString::fromUtf8("启动自检"));
        // The verdicts are in: the station's results are no longer polled.
        EXPECT_FALSE(s.dev->GetGeoAcqCurrent()->GetRetPoll());
    }
    EXPECT_EQ(ret(dlg, "lbRetInputNoise"), QString::fromUtf8("已通过"));
    EXPECT_EQ(ret(dlg, "lbRetFpgaSig"), QString::fromUtf8("未通过"));
    EXPECT_EQ(ret(dlg, "lbRetGain"), QString::fromUtf8("已通过"));
    EXPECT_EQ(ret(dlg, "lbRetAttrGain"), QString::fromUtf8("已通过"));
    EXPECT_EQ(ret(dlg, "lbRetThd"), QString::fromUtf8("检测中...")) << "word 7 leaves the label";
    EXPECT_EQ(ret(dlg, "lbRetCrossTalk"), QString::fromUtf8("未通过"));
    EXPECT_EQ(child<QLabel>(dlg, "lbRetInputNoise")->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(child<QLabel>(dlg, "lbRetCrossTalk")->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(dlg.GetItemMask(), (std::array<uint8_t, SELF_CHECK_TYPE_NUM>{1, 1, 1, 1, 1, 1}));
    for (const bool english : {false, true}) {
        std::unique_ptr<views_test::English> en(english ? new views_test::English : nullptr);
        DlgSelfCheck shown;
        shown.SetDevs({s.dev});
        test_util::SaveWidgetShot(shown, english ? QStringLiteral("self_check_en.png") : QStringLiteral("self_check_zh.png"));
    }

    // An error ending the check shows its replaced name on the failed items.
    script.error = ERR_ACQ_DSP_READ_CHECK_FAILED;
    s.acq_sim.set_self_check(script);
    child<QPushButton>(dlg, "btnStart")->click();
    EXPECT_TRUE(s.wait_watch_end(dlg));
    EXPECT_EQ(ret(dlg, "lbRetCrossTalk"), QString::fromUtf8("硬件检测阈值未配置"));
    EXPECT_EQ(ret(dlg, "lbRetAttrGain"), QString::fromUtf8("已通过"));

    // The function flags hide the groups the instrument does not offer.
    s.acq_sim.set_fun_status({1, 0, 0});
    dlg.SetDevs({s.dev});
    EXPECT_FALSE(child<QGroupBox>(dlg, "grpInputShort")->isHidden());
    EXPECT_TRUE(child<QGroupBox>(dlg, "grpInputOpen")->isHidden());
    EXPECT_TRUE(child<QGroupBox>(dlg, "grpInputSig")->isHidden());
    s.acq_sim.set_fun_status({0, 0, 0}, false);
    dlg.SetDevs({s.dev});
    EXPECT_FALSE(child<QGroupBox>(dlg, "grpInputOpen")->isHidden()) << "a reply without flags: defaults";
    EXPECT_TRUE(child<QGroupBox>(dlg, "grpInputSig")->isHidden());
}

TEST_F(DlgSelfCheckTest, ReopeningResumesTheWatchAndStopEndsIt)
{
    CheckStation s("selfchk");
    ASSERT_TRUE(s.found());
    s.get_info();
    sim::SelfCheckScript script;
    script.run_ms = 60000;
    s.acq_sim.set_self_check(script);

    DlgSelfCheck dlg;
    dlg.SetDevs({s.dev});
    child<QRadioButton>(dlg, "radioInputShort")->click();
    child<QPushButton>(dlg, "btnStart")->click();
    ASSERT_TRUE(dlg.IsWatching());

    // Shown anew for the station still checking: watched again.
    DlgSelfCheck again;
    again.SetDevs({s.dev});
    EXPECT_TRUE(again.IsWatching());
    EXPECT_EQ(child<QPushButton>(again, "btnStart")->text(), QString::fromUtf8("停止自检"));

    // Stop: the station reports idle, the watch ends with mask 0.
    child<QPushButton>(again, "btnStart")->click();
    EXPECT_FALSE(s.requests(CMD_CODE_TASK_STOP).empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !again.IsWatching(); }, 10000));
    EXPECT_TRUE(s.dev->IsTaskIdle());
    EXPECT_EQ(child<QPushButton>(again, "btnStart")->text(), QString::fromUtf8("启动自检"));
}

// Stop pressed twice while the station answers slowly: the click queued during the first one's wait
// is dropped, and the check does not start again.
// Every field the operator can type into with the external signal and the crosstalk chosen, found
// rather than listed: each text that is no number typed, the focus moved to the start, the start
// pressed. One box names the field and the text, and no start reaches the station.
TEST_F(DlgSelfCheckTest, EveryTypedFieldIsRefusedByNameAndNothingSent)
{
    CheckStation s("selfsweep");
    ASSERT_TRUE(s.found());
    s.get_info();
    s.acq_sim.set_fun_status({1, 1, 1});
    // A start that does go out is refused by the station, which stays idle for the next trial.
    s.st.inst.set_hook([](const sim::Request &req, sim::Reply &reply) {
        if (req.frame.code != CMD_CODE_ACQ_START_SELF_CHECK)
            return false;
        reply.set_result(ERR_PARAM_ERROR);
        return true;
    });
    DlgSelfCheck dlg;
    dlg.SetDevs({s.dev});
    child<QRadioButton>(dlg, "radioInputSig")->click();
    if (!child<QCheckBox>(dlg, "chkCheckCrossTalk")->isChecked())
        child<QCheckBox>(dlg, "chkCheckCrossTalk")->click();
    ASSERT_TRUE(child<QLineEdit>(dlg, "edtCrossTalkResist")->isEnabled());

    field_sweep::Page page;
    page.root = &dlg;
    page.buttons = {child<QPushButton>(dlg, "btnStart")};
    // The state and verdict polls ask; anything else carries what was typed.
    page.sent = [&] {
        const sim::Record r = s.st.inst.snapshot();
        return size_t(std::count_if(r.requests.begin(), r.requests.end(), [](const sim::Request &q) {
            return q.frame.code != CMD_CODE_GET_INFO && q.frame.code != CMD_CODE_ACQ_GET_RET;
        }));
    };
    const std::vector<field_sweep::Outcome> outcomes = field_sweep::Sweep(page);
    std::set<QString> tried;
    for (const field_sweep::Outcome &o : outcomes) {
        tried.insert(o.field);
        EXPECT_TRUE(o.ok) << o.Describe();
    }
    field_sweep::PrintSummary("self-check", outcomes);
    EXPECT_EQ(tried, (std::set<QString>{"edtOutSigFreq", "edtOutSigAmp", "edtCrossTalkResist"}));
    EXPECT_TRUE(s.requests(CMD_CODE_ACQ_START_SELF_CHECK).empty());
}

// The external signal's frequency and amplitude and the crosstalk resistance the dialog is filled
// with, drawn with seven significant digits and a fraction: the fields read back as the very values
// when filled, when the dialog is shown again and after another item is ticked, and the start sends
// them whole.
TEST_F(DlgSelfCheckTest, EveryNumberTheCentreFillsKeepsItsDigitsToTheWire)
{
    const unsigned seed = digits_test::Seed(20261225u);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VEXA_DIGITS_SEED)");
    std::mt19937 rng(seed);
    CheckStation s("selfdigits");
    ASSERT_TRUE(s.found());
    s.get_info();
    s.acq_sim.set_fun_status({1, 1, 1});
    sim::SelfCheckScript script;
    script.run_ms = 200;
    s.acq_sim.set_self_check(script);
    catch_boxes();
    const struct {
        const char *edit;
        float SelfCheckPrm::*held;
        uint8_t tag;
        float want;
    } fields[] = {
        {"edtOutSigFreq", &SelfCheckPrm::ext_freq, ACQ_SC_TAG_EXT_FREQ, digits_test::SevenDigits(rng, 2)},
        {"edtOutSigAmp", &SelfCheckPrm::ext_amp, ACQ_SC_TAG_EXT_AMP, digits_test::SevenDigits(rng, 3)},
        {"edtCrossTalkResist", &SelfCheckPrm::ext_res, ACQ_SC_TAG_EXT_RES, digits_test::SevenDigits(rng, 4)},
    };
    const CGeoAcqPtr acq = s.dev->GetGeoAcqCurrent();
    acq->Lock();
    SelfCheckPrm *prm = acq->GetSelfCheckPrm();
    prm->input_mode = SELF_CHECK_EXT_SIGNAL;
    prm->crosstalk_check = 1;
    for (const auto &f : fields)
        prm->*f.held = f.want;
    acq->Unlock();
    DlgSelfCheck dlg;
    auto check = [&](const std::string &when) {
        SCOPED_TRACE(when);
        for (const auto &f : fields)
            EXPECT_TRUE(digits_test::ReadsBackAs(child<QLineEdit>(dlg, f.edit)->text(), f.want)) << f.edit;
    };
    dlg.SetDevs({s.dev});
    check("filled");
    dlg.SetDevs({s.dev});
    check("shown again");
    child<QCheckBox>(dlg, "chkCheckThd")->click();
    check("another item ticked");
    child<QPushButton>(dlg, "btnStart")->click();
    EXPECT_TRUE(boxes.empty()) << boxes.front().toStdString();
    const auto starts = s.requests(CMD_CODE_ACQ_START_SELF_CHECK);
    ASSERT_EQ(starts.size(), 1u);
    for (const auto &f : fields) {
        const sim::Tlv *t = starts[0].frame.find(f.tag);
        ASSERT_NE(t, nullptr) << f.edit;
        EXPECT_EQ(t->as_f32(), f.want) << f.edit << " sent " << digits_test::Text(t->as_f32());
    }
    acq->Lock();
    for (const auto &f : fields)
        EXPECT_EQ(prm->*f.held, f.want) << f.edit << " held";
    acq->Unlock();
    EXPECT_TRUE(s.wait_watch_end(dlg));
}

// The station holds a cross-talk signal channel the dialog's list does not offer (the eighth). The
// operator opens the self-check on it, touches nothing and presses "Start": the channel must go out
// as the station holds it, or the start be refused by name with nothing sent. The combo keeps its
// first item instead, and the start sends channel 1, which nobody chose.
TEST_F(DlgSelfCheckTest, ASignalChannelTheListDoesNotOfferIsNotSentAsTheFirst)
{
    CheckStation s("selfxtalk");
    ASSERT_TRUE(s.found());
    s.get_info();
    s.acq_sim.set_fun_status({1, 1, 1});
    sim::SelfCheckScript script;
    script.run_ms = 200;
    s.acq_sim.set_self_check(script);
    catch_boxes();
    const CGeoAcqPtr acq = s.dev->GetGeoAcqCurrent();
    acq->Lock();
    SelfCheckPrm *prm = acq->GetSelfCheckPrm();
    prm->input_mode = SELF_CHECK_EXT_SIGNAL;
    prm->crosstalk_check = 1;
    prm->crosstalk_ch = 7;
    acq->Unlock();
    DlgSelfCheck dlg;
    dlg.SetDevs({s.dev});
    child<QPushButton>(dlg, "btnStart")->click();
    const auto starts = s.requests(CMD_CODE_ACQ_START_SELF_CHECK);
    if (starts.empty()) {
        EXPECT_FALSE(boxes.empty()) << "nothing sent and nothing said";
        return;
    }
    const sim::Tlv *t = starts[0].frame.find(ACQ_SC_TAG_CROSSTALK_CH);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(int(t->as_u8()), 7) << "the station's signal channel sent changed";
    acq->Lock();
    EXPECT_EQ(int(prm->crosstalk_ch), 7) << "held";
    acq->Unlock();
    EXPECT_TRUE(s.wait_watch_end(dlg));
}

// Two stations: the first offers every input, the second only the shorted one. The operator opens
// the self-check on the first and steps to the second with the chooser's "next" button: the page
// must show the second station's inputs. (Seen: the external-signal and open groups stay shown, as
// the first station's flags left them; choosing the external signal there and pressing "start"
// sends the second station a self-check of input 2, which it does not offer.)
TEST_F(DlgSelfCheckTest, TheInputsShownAreTheChosenStationsOwn)
{
    CheckStation a("selffuna"), b("selffunb");
    ASSERT_TRUE(a.found());
    ASSERT_TRUE(b.found());
    a.get_info();
    b.get_info();
    a.acq_sim.set_fun_status({1, 1, 1});
    b.acq_sim.set_fun_status({1, 0, 0});
    sim::SelfCheckScript script;
    script.run_ms = 200;
    b.acq_sim.set_self_check(script);
    catch_boxes();
    DlgSelfCheck dlg;
    dlg.SetDevs({a.dev, b.dev});
    ASSERT_EQ(dlg.GetCurrDev(), a.dev);
    ASSERT_FALSE(child<QGroupBox>(dlg, "grpInputSig")->isHidden());
    child<QPushButton>(dlg, "btnNextDev")->click();
    ASSERT_EQ(dlg.GetCurrDev(), b.dev);
    EXPECT_FALSE(child<QGroupBox>(dlg, "grpInputShort")->isHidden());
    EXPECT_TRUE(child<QGroupBox>(dlg, "grpInputOpen")->isHidden()) << "the second station offers no open input";
    EXPECT_TRUE(child<QGroupBox>(dlg, "grpInputSig")->isHidden()) << "the second station offers no external signal";
    // What the page shown lets the operator do.
    if (child<QGroupBox>(dlg, "grpInputSig")->isHidden())
        return;
    child<QRadioButton>(dlg, "radioInputSig")->click();
    child<QPushButton>(dlg, "btnStart")->click();
    for (const sim::Request &r : b.requests(CMD_CODE_ACQ_START_SELF_CHECK)) {
        ASSERT_NE(r.frame.find(0), nullptr);
        EXPECT_EQ(int(r.frame.find(0)->as_u8()), int(SELF_CHECK_SHORTED))
            << "a self-check of an input the station does not offer was sent";
    }
    if (!b.requests(CMD_CODE_ACQ_START_SELF_CHECK).empty())
        EXPECT_TRUE(b.wait_watch_end(dlg));
}

// Stepping to another station shows that station's verdicts, not the last one's; and once its flags
// no longer offer the input the page still shows (read meanwhile by another view), the start refuses
// it in one box, sends nothing and hides the group.
TEST_F(DlgSelfCheckTest, AnotherStationShowsItsOwnVerdictsAndAnInputNoLongerOfferedIsNotSent)
{
    CheckStation a("selfverda"), b("selfverdb");
    ASSERT_TRUE(a.found());
    ASSERT_TRUE(b.found());
    a.get_info();
    b.get_info();
    a.acq_sim.set_fun_status({1, 1, 1});
    b.acq_sim.set_fun_status({1, 1, 1});
    sim::SelfCheckScript script;
    script.run_ms = 200;
    script.res.self_check_mask = 0x01;
    script.res.self_check = {1, 0, 0, 0, 0, 0};
    a.acq_sim.set_self_check(script);
    catch_boxes();
    DlgSelfCheck dlg;
    dlg.SetDevs({a.dev, b.dev});
    child<QRadioButton>(dlg, "radioInputShort")->click();
    child<QPushButton>(dlg, "btnStart")->click();
    ASSERT_TRUE(a.wait_watch_end(dlg));
    ASSERT_EQ(ret(dlg, "lbRetInputNoise"), QString::fromUtf8("已通过"));

    const size_t asked = b.requests(CMD_CODE_ACQ_GET_RET).size();
    child<QPushButton>(dlg, "btnNextDev")->click();
    ASSERT_EQ(dlg.GetCurrDev(), b.dev);
    EXPECT_EQ(b.requests(CMD_CODE_ACQ_GET_RET).size(), asked + 1) << "the chosen station's verdicts are read";
    EXPECT_EQ(ret(dlg, "lbRetInputNoise"), QString::fromUtf8("待检测")) << "the other station's verdict stays";

    b.acq_sim.set_fun_status({1, 0, 0});
    b.dev->GetGeoAcqCurrent()->SendGetSelfCheckStatus(true);
    ASSERT_FALSE(child<QGroupBox>(dlg, "grpInputSig")->isHidden());
    child<QRadioButton>(dlg, "radioInputSig")->click();
    child<QPushButton>(dlg, "btnStart")->click();
    EXPECT_TRUE(b.requests(CMD_CODE_ACQ_START_SELF_CHECK).empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].contains(QString::fromStdString(b.dev->m_name)) && boxes[0].contains(QString::fromUtf8("外接信号源")))
        << boxes[0].toStdString();
    EXPECT_TRUE(child<QGroupBox>(dlg, "grpInputSig")->isHidden());
}

TEST_F(DlgSelfCheckTest, StopPressedTwiceDoesNotStartAgain)
{
    CheckStation s("selftwice");
    ASSERT_TRUE(s.found());
    s.get_info();
    sim::SelfCheckScript script;
    script.run_ms = 60000;
    s.acq_sim.set_self_check(script);
    catch_boxes();
    DlgSelfCheck dlg;
    dlg.SetDevs({s.dev});
    child<QRadioButton>(dlg, "radioInputShort")->click();
    QPushButton *start = child<QPushButton>(dlg, "btnStart");
    start->click();
    ASSERT_EQ(s.requests(CMD_CODE_ACQ_START_SELF_CHECK).size(), 1u);
    ASSERT_FALSE(s.dev->IsTaskIdle());

    sim::Faults slow = s.st.inst.faults();
    slow.code_delay_ms[CMD_CODE_TASK_STOP] = 400;
    s.st.inst.set_faults(slow);
    ASSERT_TRUE(QMetaObject::invokeMethod(start, "click", Qt::QueuedConnection));
    ASSERT_TRUE(QMetaObject::invokeMethod(start, "click", Qt::QueuedConnection));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return s.requests(CMD_CODE_TASK_STOP).size() == 1 && start->isEnabled(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(s.requests(CMD_CODE_ACQ_START_SELF_CHECK).size(), 1u) << "the queued click started the check again";
    EXPECT_TRUE(s.dev->IsTaskIdle());
    EXPECT_EQ(start->text(), QString::fromUtf8("启动自检"));
    EXPECT_TRUE(boxes.empty());
}

// Opening the dialog on a station that takes every request in and never answers: the results' read
// is the only wait (the operator's cancel standing in for its overtime); the check functions are not
// asked of a station that has just not answered, and the dialog opens with the groups last known.
TEST_F(DlgSelfCheckTest, OpeningOnASilentStationWaitsOnce)
{
    CheckStation s("selfchk");
    ASSERT_TRUE(s.found());
    s.get_info();
    catch_boxes();
    s.st.inst.clear_record();
    ui_test::SilentWaits silent(s.st.inst);
    DlgSelfCheck dlg;
    dlg.SetDevs({s.dev});
    EXPECT_EQ(silent.Cut(), 1) << "the silent station was waited on more than once";
    EXPECT_EQ(s.requests(CMD_CODE_ACQ_GET_RET).size(), 1u);
    EXPECT_TRUE(s.requests(CMD_CODE_SELF_CHECK_GET_FUN).empty());
    EXPECT_FALSE(child<QGroupBox>(dlg, "grpInputShort")->isHidden());
    EXPECT_TRUE(boxes.empty());
}

// A start to a station that has gone silent since the dialog opened: one wait (the ask of what it
// holds, which comes first; cancelled here in place of its overtime), no start sent over what it may
// hold, no watch of a check that never began, and one box naming the station.
TEST_F(DlgSelfCheckTest, SilentStationStartIsWaitedOnceAndTold)
{
    CheckStation s("selfmute");
    ASSERT_TRUE(s.found());
    s.get_info();
    catch_boxes();
    DlgSelfCheck dlg;
    dlg.SetDevs({s.dev});
    child<QRadioButton>(dlg, "radioInputShort")->click();
    s.st.inst.clear_record();
    ui_test::SilentWaits silent(s.st.inst);
    child<QPushButton>(dlg, "btnStart")->click();
    EXPECT_EQ(silent.Cut(), 1);
    EXPECT_EQ(s.requests(CMD_CODE_ACQ_START_SELF_CHECK).size(), 0u);
    EXPECT_FALSE(dlg.IsWatching());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].contains(QString::fromUtf8("启动自检"))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QString::fromStdString(s.st.name))) << boxes[0].toStdString();
}

// A check whose verdicts the station does not give: it ran to its end, but the request for its
// results goes unanswered. The item must not read as passed on the strength of the check before,
// whose verdicts the centre still holds: here the noise check failed at the station and the dialog
// showed "已通过".
TEST_F(DlgSelfCheckTest, AVerdictNotFetchedIsNotTheLastChecksPass)
{
    CheckStation s("selfstale");
    ASSERT_TRUE(s.found());
    s.get_info();
    catch_boxes();
    DlgSelfCheck dlg;
    dlg.SetDevs({s.dev});
    child<QRadioButton>(dlg, "radioInputShort")->click();

    sim::SelfCheckScript script;
    script.run_ms = 300;
    script.res.self_check_mask = 0x01;
    script.res.self_check = {1, 0, 0, 0, 0, 0};
    s.acq_sim.set_self_check(script);
    child<QPushButton>(dlg, "btnStart")->click();
    ASSERT_TRUE(s.wait_watch_end(dlg));
    ASSERT_EQ(ret(dlg, "lbRetInputNoise"), QString::fromUtf8("已通过"));

    // The next check fails; its results are asked for and never given.
    script.res.self_check = {2, 0, 0, 0, 0, 0};
    s.acq_sim.set_self_check(script);
    s.st.inst.set_hook([](const sim::Request &req, sim::Reply &reply) {
        if (req.frame.code != CMD_CODE_ACQ_GET_RET)
            return false;
        reply.action = sim::Reply::Action::Drop;
        return true;
    });
    UiWaitWindowInstall();
    int cut = 0;
    UiSetWaitHook([&cut](CUiWaitWindow *, uint64_t ms) {
        if (ms < 600)
            return false;
        ++cut;
        return true;
    });
    const size_t asked = s.requests(CMD_CODE_ACQ_GET_RET).size();
    child<QPushButton>(dlg, "btnStart")->click();
    ASSERT_TRUE(dlg.IsWatching());
    const bool ended = s.wait_watch_end(dlg);
    UiSetWaitHook(nullptr);
    s.st.inst.set_hook(nullptr);
    ASSERT_TRUE(ended);
    ASSERT_GT(s.requests(CMD_CODE_ACQ_GET_RET).size(), asked) << "the verdicts were asked for";
    EXPECT_NE(ret(dlg, "lbRetInputNoise").toStdString(), "已通过")
        << "the station failed this check and gave no verdict; cut waits: " << cut;
}

// An online station whose boards are not known yet: the start sends nothing, and is told once, naming
// the station, as every start that does not reach its station is.
TEST_F(DlgSelfCheckTest, StationWithoutAcquisitionObjectSendsNothing)
{
    CheckStation s("selfchk");
    ASSERT_TRUE(s.st.wait_found());
    s.dev = std::make_shared<CDev>(nullptr, s.st.name);
    ASSERT_TRUE(s.dev->IsOnline());
    catch_boxes();
    DlgSelfCheck dlg;
    dlg.SetDevs({s.dev});
    child<QRadioButton>(dlg, "radioInputShort")->click();
    child<QPushButton>(dlg, "btnStart")->click();
    ASSERT_EQ(boxes.size(), 1u) << "a start that reached no station is told nowhere";
    EXPECT_TRUE(boxes[0].contains(QString::fromUtf8("启动自检"))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QString::fromStdString(s.st.name))) << boxes[0].toStdString();
    EXPECT_FALSE(dlg.IsWatching());
    EXPECT_TRUE(s.requests(CMD_CODE_ACQ_START_SELF_CHECK).empty());
    EXPECT_TRUE(s.requests(CMD_CODE_ACQ_GET_RET).empty());
}

} // namespace

// An external signal of no frequency or amplitude (0, or below) gives no attenuation, distortion or
// crosstalk to judge, and no crosstalk is measured over a resistance of none or less: the start
// refuses the field by name and sends nothing.
TEST_F(DlgSelfCheckTest, AnExternalSignalOfNoFrequencyIsRefusedByName)
{
    const struct {
        const char *field;
        const char *label;
        const char *typed;
    } rows[] = {{"edtOutSigFreq", "频率(Hz)", "0"},
                {"edtOutSigFreq", "频率(Hz)", "-20"},
                {"edtOutSigFreq", "频率(Hz)", "-0"},
                {"edtOutSigAmp", "振幅(mV)", "0"},
                {"edtOutSigAmp", "振幅(mV)", "-100"},
                {"edtCrossTalkResist", "外接电阻(Ω)", "0"},
                {"edtCrossTalkResist", "外接电阻(Ω)", "-500"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.field) + " " + row.typed);
        CheckStation s("selfnofreq");
        ASSERT_TRUE(s.found());
        s.get_info();
        s.acq_sim.set_fun_status({1, 1, 1});
        s.st.inst.set_hook([](const sim::Request &req, sim::Reply &reply) {
            if (req.frame.code != CMD_CODE_ACQ_START_SELF_CHECK)
                return false;
            reply.set_result(ERR_PARAM_ERROR);
            return true;
        });
        boxes.clear();
        catch_boxes();
        DlgSelfCheck dlg;
        dlg.SetDevs({s.dev});
        child<QRadioButton>(dlg, "radioInputSig")->click();
        if (!child<QCheckBox>(dlg, "chkCheckCrossTalk")->isChecked())
            child<QCheckBox>(dlg, "chkCheckCrossTalk")->click();
        ASSERT_TRUE(child<QLineEdit>(dlg, row.field)->isEnabled());
        child<QLineEdit>(dlg, row.field)->setText(QString::fromLatin1(row.typed));
        child<QPushButton>(dlg, "btnStart")->click();
        EXPECT_TRUE(s.requests(CMD_CODE_ACQ_START_SELF_CHECK).empty());
        EXPECT_EQ(boxes.size(), 1u);
        if (!boxes.empty())
            EXPECT_TRUE(boxes[0].contains(QString::fromUtf8(row.label))) << boxes[0].toStdString();
        UiSetModalHook(nullptr);
    }
}
