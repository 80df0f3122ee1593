// The self-check page: the input modes and their items, cross-talk against THD and attenuation, the
// measured channels, the settings shown and saved, the poll of a simulated station until its
// verdicts arrive (unjudged items as blanks), the stored verdicts of every item, a stopped check, an
// unbound page, the numbers shown kept to every digit, and the page's pictures in Chinese and in
// English.
#include "views/wdt_dev_self_check.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include "core/live_acq_station.h"
#include "core/station/acq_ch_prm.h"
#include "dev_page_fixture.h"
#include "plot_fixture.h"
#include "ui/number_digits.h"
#include "ui/ui_util.h"
#include "widget_shot.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

const char *const kChecks[] = {"chkCheckNoise",    "chkCheckFpgaSig", "chkCheckGain",
                               "chkCheckAttrGain", "chkCheckThd",     "chkCheckCrossTalk"};
const char *const kRets[] = {"lbRetInputNoise", "lbRetFpgaSig", "lbRetGain",
                             "lbRetAttrGain",   "lbRetThd",     "lbRetCrossTalk"};

struct Page {
    Page() { page.resize(620, 480); }
    template <typename T>
    T *w(const char *name) const
    {
        T *found = page.findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QCheckBox *chk(int i) const { return w<QCheckBox>(kChecks[i]); }
    QLabel *ret(int i) const { return w<QLabel>(kRets[i]); }
    // 'x' checked, '.' not, per item in the order of the result words.
    QString checked() const
    {
        QString out;
        for (int i = 0; i < SELF_CHECK_TYPE_NUM; ++i)
            out += chk(i)->isChecked() ? QLatin1Char('x') : QLatin1Char('.');
        return out;
    }
    QString enabled() const
    {
        QString out;
        for (int i = 0; i < SELF_CHECK_TYPE_NUM; ++i)
            out += chk(i)->isEnabled() && ret(i)->isEnabled() ? QLatin1Char('e') : QLatin1Char('.');
        return out;
    }
    QStringList results() const
    {
        QStringList out;
        for (int i = 0; i < SELF_CHECK_TYPE_NUM; ++i)
            out << ret(i)->text();
        return out;
    }
    bool details_enabled() const
    {
        return w<QComboBox>("cmbCrossTalkSigChIdx")->isEnabled() && w<QLineEdit>("edtCrossTalkResist")->isEnabled();
    }
    void set_checked(const char *pattern) const
    {
        for (int i = 0; i < SELF_CHECK_TYPE_NUM; ++i)
            chk(i)->setChecked(pattern[i] == 'x');
    }

    CWdtDevSelfCheck page;
};

const QString kWait = QStringLiteral("待检测");

QString SelfCheckRefusal(const CWdtDevSelfCheck &page)
{
    return page.CheckParam();
}

TEST(WdtDevSelfCheck, ModesChooseTheirItems)
{
    Page p;
    EXPECT_EQ(p.checked(), QStringLiteral("......"));
    EXPECT_FALSE(p.page.HasCheckedItem());
    // No mode chosen: the external-signal parts are the ones enabled.
    p.page.UpdateCtrlState();
    EXPECT_EQ(p.enabled(), QStringLiteral("...eee"));
    EXPECT_TRUE(p.w<QLineEdit>("edtOutSigFreq")->isEnabled());
    EXPECT_FALSE(p.details_enabled());

    p.w<QRadioButton>("radioInputOpen")->click();
    EXPECT_EQ(p.checked(), QStringLiteral(".xx..."));
    EXPECT_EQ(p.enabled(), QStringLiteral(".ee..."));
    EXPECT_FALSE(p.w<QLineEdit>("edtOutSigFreq")->isEnabled());
    EXPECT_TRUE(p.page.HasCheckedItem());
    p.chk(1)->setChecked(false);
    p.chk(2)->setChecked(false);
    p.chk(0)->setChecked(true);  // an item of another mode does not count
    EXPECT_FALSE(p.page.HasCheckedItem());

    // Cross-talk never runs with THD or attenuation.
    p.w<QRadioButton>("radioInputSig")->click();
    EXPECT_EQ(p.checked(), QStringLiteral("...xx."));
    EXPECT_EQ(p.enabled(), QStringLiteral("...eee"));
    EXPECT_FALSE(p.details_enabled());
    p.chk(5)->click();
    EXPECT_EQ(p.checked(), QStringLiteral(".....x"));
    EXPECT_TRUE(p.details_enabled());
    EXPECT_TRUE(p.page.HasCheckedItem());
    p.chk(4)->click();
    EXPECT_EQ(p.checked(), QStringLiteral("....x."));
    EXPECT_FALSE(p.details_enabled());
    p.chk(5)->click();
    p.chk(3)->click();
    EXPECT_EQ(p.checked(), QStringLiteral("...x.."));
    EXPECT_FALSE(p.details_enabled());

    // Leaving the signal mode clears cross-talk; no mode ever checks it.
    p.chk(5)->click();
    p.w<QRadioButton>("radioInputShort")->click();
    EXPECT_EQ(p.checked(), QStringLiteral("x....."));
    EXPECT_EQ(p.enabled(), QStringLiteral("e....."));
    p.w<QRadioButton>("radioInputSig")->click();
    EXPECT_EQ(p.checked(), QStringLiteral("...xx."));

    auto *ch = p.w<QComboBox>("cmbCrossTalkSigChIdx");
    ASSERT_EQ(ch->count(), 6);
    const struct {
        int sel;
        const char *measured;
    } rows[] = {{2, "1  2  4  5  6  "}, {0, "2  3  4  5  6  "}, {5, "1  2  3  4  5  "}};
    for (const auto &r : rows) {
        ch->setCurrentIndex(r.sel);
        EXPECT_EQ(p.w<QLabel>("lbCrossTalkMeasChs")->text(), QString::fromLatin1(r.measured));
    }
}

TEST(WdtDevSelfCheck, SettingsShownAndSaved)
{
    views_test::BuiltStation st(views_test::kBoard1k);
    const CGeoAcqPtr acq = st.Kel(false);
    acq->Lock();
    SelfCheckPrm *prm = acq->GetSelfCheckPrm();
    ASSERT_EQ(prm->input_mode, uint32_t(SELF_CHECK_NONE));
    acq->Unlock();

    // New settings: the short mode, the defaults, signal channel 6.
    Page p;
    p.page.SetGeoAcq(acq);
    EXPECT_TRUE(p.w<QRadioButton>("radioInputShort")->isChecked());
    EXPECT_EQ(p.checked(), QStringLiteral("......"));
    EXPECT_EQ(p.w<QLineEdit>("edtOutSigFreq")->text(), QStringLiteral("20"));
    EXPECT_EQ(p.w<QLineEdit>("edtOutSigAmp")->text(), QStringLiteral("100"));
    EXPECT_EQ(p.w<QLineEdit>("edtCrossTalkResist")->text(), QStringLiteral("500"));
    EXPECT_EQ(p.w<QComboBox>("cmbCrossTalkSigChIdx")->currentText(), QStringLiteral("6"));
    EXPECT_EQ(p.w<QLabel>("lbCrossTalkMeasChs")->text(), QStringLiteral("1  2  3  4  5  "));
    EXPECT_EQ(p.enabled(), QStringLiteral("e....."));

    // Saved: the calibration signal is always 20 Hz, a text that is no number keeps the value held.
    p.w<QRadioButton>("radioInputSig")->click();
    p.chk(5)->click();
    p.w<QLineEdit>("edtOutSigFreq")->setText(QStringLiteral("12.5"));
    p.w<QLineEdit>("edtOutSigAmp")->setText(QStringLiteral("abc"));
    p.w<QLineEdit>("edtCrossTalkResist")->setText(QStringLiteral("1000"));
    p.w<QComboBox>("cmbCrossTalkSigChIdx")->setCurrentIndex(2);
    acq->Lock();
    prm->cal_freq = 48.0f;
    acq->Unlock();
    p.page.UpdateParam(true);
    acq->Lock();
    EXPECT_EQ(prm->input_mode, uint32_t(SELF_CHECK_EXT_SIGNAL));
    EXPECT_EQ(prm->cal_freq, 20.0f);
    EXPECT_EQ(prm->ext_freq, 12.5f);
    EXPECT_EQ(prm->ext_amp, 100.0f);
    EXPECT_EQ(prm->ext_res, 1000.0f);
    EXPECT_EQ(prm->crosstalk_ch, 2);
    EXPECT_EQ(prm->crosstalk_check, 1);
    EXPECT_EQ(prm->att_check + prm->thd_check + prm->noise_check + prm->cal_check + prm->gain_check, 0);
    acq->Unlock();

    // Shown again on a fresh page.
    Page q;
    q.page.SetGeoAcq(acq);
    EXPECT_TRUE(q.w<QRadioButton>("radioInputSig")->isChecked());
    EXPECT_EQ(q.checked(), QStringLiteral(".....x"));
    EXPECT_TRUE(q.details_enabled());
    EXPECT_EQ(q.w<QLineEdit>("edtOutSigFreq")->text(), QStringLiteral("12.5"));
    EXPECT_EQ(q.w<QLabel>("lbCrossTalkMeasChs")->text(), QStringLiteral("1  2  4  5  6  "));

    // No mode chosen, as the form starts: the external-signal mode is stored. Unbound, nothing is.
    auto *modes = q.page.findChild<QButtonGroup *>(QStringLiteral("grpInputMode"));
    ASSERT_NE(modes, nullptr);
    modes->setExclusive(false);
    for (QAbstractButton *b : modes->buttons())
        b->setChecked(false);
    acq->Lock();
    prm->input_mode = SELF_CHECK_OPEN;
    acq->Unlock();
    q.page.UpdateParam(true);
    acq->Lock();
    EXPECT_EQ(prm->input_mode, uint32_t(SELF_CHECK_EXT_SIGNAL));
    prm->input_mode = SELF_CHECK_OPEN;
    acq->Unlock();
    q.page.SetGeoAcq(CGeoAcqPtr());
    q.page.UpdateParam(true);
    acq->Lock();
    EXPECT_EQ(prm->input_mode, uint32_t(SELF_CHECK_OPEN));
    acq->Unlock();
}

// The page is bound to station A (signal channel 3) and then to station B, which holds a signal
// channel the list does not offer (the tenth). The operator touches nothing and the page is saved for
// B's start: B must keep its own channel. The combo keeps A's choice, and B is given channel 3.
TEST(WdtDevSelfCheck, AnotherStationsSignalChannelOffTheListIsNotTheLastStations)
{
    views_test::BuiltStation a(views_test::kBoard1k);
    views_test::BuiltStation b(views_test::kBoard1k);
    const CGeoAcqPtr acq_a = a.Kel(false);
    const CGeoAcqPtr acq_b = b.Kel(false);
    for (const auto &held : {std::make_pair(acq_a, 2), std::make_pair(acq_b, 9)}) {
        held.first->Lock();
        held.first->GetSelfCheckPrm()->input_mode = SELF_CHECK_EXT_SIGNAL;
        held.first->GetSelfCheckPrm()->crosstalk_ch = uint8_t(held.second);
        held.first->Unlock();
    }
    Page p;
    p.page.SetGeoAcq(acq_a);
    ASSERT_EQ(p.w<QComboBox>("cmbCrossTalkSigChIdx")->currentText(), QStringLiteral("3"));
    p.page.SetGeoAcq(acq_b);
    p.page.UpdateParam(true);
    acq_b->Lock();
    EXPECT_EQ(int(acq_b->GetSelfCheckPrm()->crosstalk_ch), 9);
    acq_b->Unlock();
}

// Each signal field typed with what Qt's own reading takes for a number ("nan", "inf", "1e39") or
// text that is none: the save keeps every value held, and the check names the field and the text.
TEST(WdtDevSelfCheck, ASignalValueThatIsNoNumberKeepsTheSettingAndIsRefusedByName)
{
    views_test::BuiltStation st(views_test::kBoard1k);
    const CGeoAcqPtr acq = st.Kel(false);
    Page p;
    p.page.SetGeoAcq(acq);
    p.w<QRadioButton>("radioInputSig")->click();
    p.chk(5)->click();
    const struct {
        const char *edit;
        const char *label;
    } fields[] = {{"edtOutSigFreq", "频率(Hz)"}, {"edtOutSigAmp", "振幅(mV)"}, {"edtCrossTalkResist", "外接电阻(Ω)"}};
    for (const auto &f : fields) {
        for (const char *text : {"nan", "inf", "-inf", "1e39", "abc", ""}) {
            SCOPED_TRACE(std::string(f.edit) + " \"" + text + "\"");
            p.page.UpdateParam(false);
            acq->Lock();
            const SelfCheckPrm held = *acq->GetSelfCheckPrm();
            acq->Unlock();
            p.w<QLineEdit>(f.edit)->setText(QString::fromUtf8(text));
            p.page.UpdateParam(true);
            acq->Lock();
            const SelfCheckPrm saved = *acq->GetSelfCheckPrm();
            acq->Unlock();
            EXPECT_EQ(saved.ext_freq, held.ext_freq);
            EXPECT_EQ(saved.ext_amp, held.ext_amp);
            EXPECT_EQ(saved.ext_res, held.ext_res);
            EXPECT_EQ(SelfCheckRefusal(p.page).toStdString(),
                      QString::fromUtf8("%1：“%2”不是有效的数字！").arg(QString::fromUtf8(f.label), QString::fromUtf8(text)).toStdString());
        }
    }
    p.page.UpdateParam(false);
    EXPECT_EQ(SelfCheckRefusal(p.page), QString());
}

// A signal of no frequency or amplitude (0, -0 or below), or a crosstalk resistance of none, gives
// the station nothing to judge: the save keeps the value held and the check names the field.
TEST(WdtDevSelfCheck, ASignalValueAtOrBelowZeroKeepsTheSettingAndIsRefusedByName)
{
    views_test::BuiltStation st(views_test::kBoard1k);
    const CGeoAcqPtr acq = st.Kel(false);
    Page p;
    p.page.SetGeoAcq(acq);
    p.w<QRadioButton>("radioInputSig")->click();
    p.chk(5)->click();
    const struct {
        const char *edit;
        const char *label;
    } fields[] = {{"edtOutSigFreq", "频率(Hz)"}, {"edtOutSigAmp", "振幅(mV)"}, {"edtCrossTalkResist", "外接电阻(Ω)"}};
    for (const auto &f : fields) {
        for (const char *text : {"0", "-0", "-20", "0e5"}) {
            SCOPED_TRACE(std::string(f.edit) + " \"" + text + "\"");
            p.page.UpdateParam(false);
            acq->Lock();
            const SelfCheckPrm held = *acq->GetSelfCheckPrm();
            acq->Unlock();
            p.w<QLineEdit>(f.edit)->setText(QString::fromUtf8(text));
            EXPECT_EQ(SelfCheckRefusal(p.page).toStdString(),
                      QString::fromUtf8("%1必须大于0！").arg(QString::fromUtf8(f.label)).toStdString());
            p.page.UpdateParam(true);
            acq->Lock();
            const SelfCheckPrm saved = *acq->GetSelfCheckPrm();
            acq->Unlock();
            EXPECT_EQ(saved.ext_freq, held.ext_freq);
            EXPECT_EQ(saved.ext_amp, held.ext_amp);
            EXPECT_EQ(saved.ext_res, held.ext_res);
        }
    }
    p.page.UpdateParam(false);
    EXPECT_EQ(SelfCheckRefusal(p.page), QString());
}

// The station page's external signal and crosstalk resistance, held with seven significant digits
// and a fraction: shown on the page, stored again and shown on a fresh page, each stays the very
// value.
TEST(WdtDevSelfCheck, NumbersShownKeepEveryDigit)
{
    const unsigned seed = digits_test::Seed(20261226u);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VEXA_DIGITS_SEED)");
    std::mt19937 rng(seed);
    views_test::BuiltStation st(views_test::kBoard1k);
    const CGeoAcqPtr acq = st.Kel(false);
    const struct {
        const char *edit;
        float SelfCheckPrm::*held;
        float want;
    } fields[] = {
        {"edtOutSigFreq", &SelfCheckPrm::ext_freq, digits_test::SevenDigits(rng, 2)},
        {"edtOutSigAmp", &SelfCheckPrm::ext_amp, digits_test::SevenDigits(rng, 3)},
        {"edtCrossTalkResist", &SelfCheckPrm::ext_res, digits_test::SevenDigits(rng, 4)},
    };
    acq->Lock();
    SelfCheckPrm *prm = acq->GetSelfCheckPrm();
    prm->input_mode = SELF_CHECK_EXT_SIGNAL;
    prm->crosstalk_check = 1;
    for (const auto &f : fields)
        prm->*f.held = f.want;
    acq->Unlock();
    for (const char *when : {"shown", "stored and shown again"}) {
        SCOPED_TRACE(when);
        Page p;
        p.page.SetGeoAcq(acq);
        for (const auto &f : fields)
            EXPECT_TRUE(digits_test::ReadsBackAs(p.w<QLineEdit>(f.edit)->text(), f.want)) << f.edit;
        p.page.UpdateParam(true);
        acq->Lock();
        for (const auto &f : fields)
            EXPECT_EQ(prm->*f.held, f.want) << f.edit << " held " << digits_test::Text(prm->*f.held);
        acq->Unlock();
    }
}

// Every item's stored verdict, checked or not; only a failure is in the warning style.
TEST(WdtDevSelfCheck, StoredVerdictsOfEveryItem)
{
    views_test::BuiltStation st(views_test::kBoard1k);
    const CGeoAcqPtr acq = st.Kel(false);
    Page p;
    p.page.ShowResults();  // unbound: nothing
    EXPECT_EQ(p.results(), QStringList(QVector<QString>(6, kWait).toList()));
    p.page.SetGeoAcq(acq);
    p.w<QRadioButton>("radioInputSig")->click();
    const int32_t words[] = {5, 1, 2, 0, 3, 1, 2};
    acq->Lock();
    for (int i = 0; i < 7; ++i)
        acq->GetCommRes()->words[ACQ_RES_SELF_CHECK_MASK + i] = uint32_t(words[i]);
    acq->Unlock();
    SetWarnStyle(p.ret(0), true);
    p.page.ShowResults();
    EXPECT_EQ(p.results(), (QStringList{"已通过", "未通过", "  ", "", "已通过", "未通过"}));
    const QString warn = QString::fromLatin1(UI_WARN_STYLE);
    const bool warned[] = {false, true, false, false, false, true};
    for (int i = 0; i < SELF_CHECK_TYPE_NUM; ++i)
        EXPECT_EQ(p.ret(i)->styleSheet(), warned[i] ? warn : QString()) << kRets[i];
}

TEST(WdtDevSelfCheck, StopCheckEndsARunningPollOnly)
{
    Page p;
    p.w<QRadioButton>("radioInputOpen")->click();
    p.page.StopCheck();
    EXPECT_EQ(p.results(), QStringList(QVector<QString>(6, kWait).toList()));
    p.page.StartPoll();
    EXPECT_TRUE(p.page.IsPolling());
    p.page.onTimer();  // unbound: nothing asked, nothing shown
    EXPECT_EQ(p.ret(1)->text(), kWait);
    p.page.StopCheck();
    EXPECT_FALSE(p.page.IsPolling());
    EXPECT_EQ(p.results(), (QStringList{kWait, "检测已终止", "检测已终止", kWait, kWait, kWait}));
}

// A discovered simulated station runs the check the page set up; the page polls it until the
// verdicts arrive. Items of a mode not chosen are not shown; an unjudged item shows blanks.
TEST(WdtDevSelfCheck, PollsASimulatedStationUntilItsVerdicts)
{
    core_test::LiveAcqStation s("selfpage");
    ASSERT_TRUE(s.found());
    s.get_info();
    sim::SelfCheckScript script;
    script.run_ms = 1500;
    script.res.self_check_mask = 0x3F;
    script.res.self_check = {1, 2, 2, 0, 1, 2};
    s.acq_sim.set_self_check(script);

    Page p;
    p.page.SetGeoAcq(s.acq);
    p.w<QRadioButton>("radioInputSig")->click();
    p.set_checked("xx.xxx");  // noise shows in every mode; the open-mode items only in theirs
    p.page.UpdateParam(true);
    ASSERT_EQ(s.acq->StartSelfCheck(true), 0);
    const std::vector<sim::Request> reqs = s.st.inst.snapshot().requests;
    ASSERT_FALSE(reqs.empty());
    ASSERT_EQ(reqs.back().frame.code, CMD_CODE_ACQ_START_SELF_CHECK);
    ASSERT_NE(reqs.back().frame.find(0), nullptr);
    EXPECT_EQ(reqs.back().frame.find(0)->as_u8(), SELF_CHECK_EXT_SIGNAL);

    p.page.StartPoll();
    p.page.onTimer();  // still running: no result yet
    EXPECT_EQ(p.results(), (QStringList{"检测中", "检测中", kWait, "检测中", "检测中", "检测中"}));
    EXPECT_TRUE(p.page.IsPolling());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            s.get_info();  // the main window's periodic report brings the end of the run
            return !p.page.IsPolling();
        },
        15000));
    EXPECT_EQ(p.results(), (QStringList{"已通过", "检测中", kWait, "  ", "已通过", "未通过"}));
    EXPECT_EQ(p.ret(5)->styleSheet(), QString::fromLatin1(UI_WARN_STYLE));
    EXPECT_GE(s.received(CMD_CODE_ACQ_GET_RET), 2u);
}

// A tick asks and returns: the reply shows when it comes, however long the station takes.
TEST(WdtDevSelfCheck, ATickAsksWithoutWaitingForTheReply)
{
    core_test::LiveAcqStation s("selfwait");
    ASSERT_TRUE(s.found());
    sim::CommResScript res;
    res.self_check_mask = 0x3F;
    res.self_check = {1, 2, 2, 0, 1, 2};
    s.acq_sim.set_comm_res(res);
    s.get_info();

    Page p;
    p.page.SetGeoAcq(s.acq);
    p.w<QRadioButton>("radioInputSig")->click();
    p.set_checked("xx.xxx");
    p.page.StartPoll();
    sim::Faults held = s.st.inst.faults();
    held.hold = true;
    s.st.inst.set_faults(held);
    p.page.onTimer();
    EXPECT_TRUE(s.acq->IsGetRetPending()) << "the tick waited for its reply";
    EXPECT_EQ(p.results(), (QStringList{"检测中", "检测中", kWait, "检测中", "检测中", "检测中"}));
    p.page.onTimer();  // one request at a time
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.received(CMD_CODE_ACQ_GET_RET) >= 1; }, 5000));
    EXPECT_EQ(s.received(CMD_CODE_ACQ_GET_RET), 1u);

    s.st.inst.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.page.IsPolling(); }, 5000));
    EXPECT_EQ(p.results(), (QStringList{"已通过", "检测中", kWait, "  ", "已通过", "未通过"}));
}

TEST(WdtDevSelfCheck, Pictures)
{
    views_test::BuiltStation st(views_test::kBoard1k);
    const CGeoAcqPtr acq = st.Kel(false);
    for (const bool english : {false, true}) {
        std::unique_ptr<views_test::English> en(english ? new views_test::English : nullptr);
        Page p;
        p.page.SetGeoAcq(acq);
        p.w<QRadioButton>("radioInputSig")->click();
        p.chk(5)->click();
        EXPECT_EQ(p.w<QRadioButton>("radioInputSig")->text(),
                  english ? QStringLiteral("External signal    ") : QStringLiteral("外接信号源    "));
        test_util::SaveWidgetShot(p.page, english ? QStringLiteral("dev_self_check_en.png")
                                                  : QStringLiteral("dev_self_check_zh.png"));
    }
}

}  // namespace
