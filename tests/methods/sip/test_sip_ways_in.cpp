// Every way a value enters the array SIP and DAX dialogs besides the typed fields their own sweeps
// try and the files they import: while simulated stations acquire, every field and cell of the
// dialog typed and every press it offers made (buttons, header sections, choices), which must leave
// the running survey's block, the stations' records and electrodes as the start gave them and send
// nothing that changes a station; a station's answer, which goes back to no station unchecked; and
// every choice of the pages' lists on and off them.
#include "sip_ways_in.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using namespace sip_ways_in;

// The array survey running on three stations, mid-gradient and then arbitrary: every field typed
// and every press made leaves the survey's parameters as its start gave them.
TEST(SipWaysIn, ARunningArraySurveyKeepsItsParametersWhateverIsTypedOrPressed)
{
    for (const bool arb : {false, true}) {
        SCOPED_TRACE(arb ? "arbitrary" : "mid-gradient");
        sip_test::ThreeStations three(arb ? "siprunarb" : "siprun");
        ASSERT_TRUE(three.Found());
        test_util::TempDir tmp("vexa_sip_run_sweep");
        DlgSipMain dlg;
        dlg.SetGeoMeas(&three.meas);
        auto *param = dlg.findChild<WdtSipParam *>();
        ASSERT_NE(param, nullptr);
        std::vector<std::shared_ptr<CGeoAcqSip>> acqs;
        for (auto &st : three.s)
            acqs.push_back(st.acq);
        StartArraySurvey(three, dlg, *param, arb, tmp);
        ArbCsv csv;
        for (auto &st : three.s) {
            st.get_info();
            ASSERT_EQ(st.count(CMD_CODE_SIP_START), 1u);
        }
        ASSERT_TRUE(three.meas.HasBusyDev());
        param->UpdateUiState();

        field_sweep::RunPage page;
        page.root = &dlg;
        page.leave = {Child<QPushButton>(dlg, "btnStopAcq")};
        page.state = [&] { return SipState(three.meas, acqs); };
        page.sent = [&] {
            size_t n = 0;
            for (auto &st : three.s)
                n += Changing(st);
            return n;
        };
        page.running = [&] { return three.meas.HasBusyDev(); };
        page.dir = QString::fromStdString(tmp.dir());
        page.files[QStringLiteral("SPM")] = {{SpmOf(three.meas, tmp)}, nullptr};
        page.files[QStringLiteral("CSV")] = {{csv.points, csv.poles, csv.pw}, nullptr};
        UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
        const std::vector<field_sweep::RunOutcome> outcomes = field_sweep::RunSweep(page);
        UiSetWaitHook(nullptr);
        ASSERT_FALSE(outcomes.empty());
        ExpectRunPasses(outcomes, arb ? "array SIP, arbitrary, running" : "array SIP, running");

        YesToAll yes;
        dlg.onBtnStopAcq();
        dlg.reject();
    }
}

// The single-station survey running: the same.
TEST(SipWaysIn, ARunningSingleStationSurveyKeepsItsParametersWhateverIsTypedOrPressed)
{
    sip_test::SipStation st("daxrun");
    ASSERT_TRUE(st.found());
    test_util::TempDir tmp("vexa_dax_run_sweep");
    CGeoMeasSip meas;
    meas.AddGeoAcq(st.acq);
    ASSERT_EQ(meas.GetParamAll(true), 0);
    meas.LoadParamFromGeoAcq();
    DlgDaxMain dlg;
    dlg.SetGeoMeas(&meas);
    auto *param = dlg.findChild<WdtDaxParam *>();
    ASSERT_NE(param, nullptr);
    StartSingleStation(dlg, *param);
    st.get_info();
    ASSERT_EQ(st.count(CMD_CODE_SIP_START), 1u);
    ASSERT_TRUE(meas.HasBusyDev());

    field_sweep::RunPage page;
    page.root = &dlg;
    page.leave = {Child<QPushButton>(dlg, "btnStopAcq")};
    page.state = [&] { return SipState(meas, {st.acq}); };
    page.sent = [&] { return Changing(st); };
    page.running = [&] { return meas.HasBusyDev(); };
    page.dir = QString::fromStdString(tmp.dir());
    UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
    const std::vector<field_sweep::RunOutcome> outcomes = field_sweep::RunSweep(page);
    UiSetWaitHook(nullptr);
    ASSERT_FALSE(outcomes.empty());
    ExpectRunPasses(outcomes, "DAX, running");

    YesToAll yes;
    dlg.onBtnStopAcq();
    dlg.reject();
    meas.ClearGeoAcqs();
}

// What a station answered to the get-parameter code, taken into the page, must not go back to
// it or to any station unchecked: a start made on the page as the station filled it either sends
// only numbers that fit, or is refused in a box and sends nothing. The values here are ones the
// page does not show (A's and B's distance off the line of a single point, a typed current while
// a station records it) or shows outside what its cells take (a channel type, a site number).
TEST(SipWaysIn, AStationsAnswerGoesBackToNoStationUnchecked)
{
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char *what;
        std::function<void(sim::SipParams *, const std::string &curr_station)> bad;
        int station = 0;  // the station whose answer it is; -1: every station's
    };
    const Case dax_cases[] = {
        {"ay NaN", [&](sim::SipParams *p, const std::string &) { p->ay = nan; }},
        {"by +inf", [&](sim::SipParams *p, const std::string &) { p->by = inf; }},
    };
    for (const Case &c : dax_cases) {
        SCOPED_TRACE(std::string("single station, ") + c.what);
        sip_test::SipStation st("daxans");
        ASSERT_TRUE(st.found());
        sim::SipParams own;
        own.ch_type = {0, 0, 1, 0, 0, 0};
        c.bad(&own, std::string());
        st.acq_sim.set_params(own.tlvs());
        CGeoMeasSip meas;
        meas.AddGeoAcq(st.acq);
        // The answer is refused as it arrives: the block keeps what it held.
        EXPECT_EQ(meas.GetParamAll(true), ERR_PARAM_ERROR);
        meas.LoadParamFromGeoAcq();
        DlgDaxMain dlg;
        dlg.SetGeoMeas(&meas);
        view_test::Dialogs d;
        for (int i = 0; i < 3; ++i)
            d.answers.push_back(view_test::Dialogs::Return(QMessageBox::Ok));
        UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
        dlg.onBtnStartAcqSip();
        UiSetWaitHook(nullptr);
        std::vector<sim::Request> sent = st.requests(CMD_CODE_SIP_START);
        for (const sim::Request &q : st.requests(CMD_CODE_SIP_SET_PARAM))
            sent.push_back(q);
        for (const sim::Request &q : sent)
            EXPECT_EQ(FirstUnfit(sim::SipParams::parse(q.frame.params)), "") << "sent to the station";
        if (sent.empty())
            EXPECT_EQ(d.seen.size(), 1u) << "a refused start says why";
        if (!sent.empty()) {
            YesToAll yes;
            dlg.onBtnStopAcq();
        }
        dlg.reject();
        meas.ClearGeoAcqs();
    }

    const Case array_cases[] = {
        {"current typed NaN, recorded by a station",
         [&](sim::SipParams *p, const std::string &curr) {
             p->curr_by_station = 1;
             p->curr_station = curr;
             p->curr_value = nan;
         },
         -1},
        {"channel type 9", [&](sim::SipParams *p, const std::string &) { p->ch_type[1] = 9; }},
        {"site number -1", [&](sim::SipParams *p, const std::string &) { p->site_no[2] = -1; }},
        {"line distance NaN at the third station, which records no potential",
         [&](sim::SipParams *p, const std::string &) {
             p->ch_type = {3, 0, 0, 0, 0, 0};
             p->vd2ab = nan;
         },
         2},
    };
    for (const Case &c : array_cases) {
        SCOPED_TRACE(std::string("array, ") + c.what);
        sip_test::ThreeStations three("sipans");
        ASSERT_TRUE(three.Found());
        for (int i = 0; i < 3; ++i) {
            sim::SipParams own;
            own.site_no = {int16_t(6 * i), int16_t(6 * i + 1), int16_t(6 * i + 2), int16_t(6 * i + 3),
                           int16_t(6 * i + 4), int16_t(6 * i + 5)};
            if (i == c.station || c.station < 0)
                c.bad(&own, three.s[2].st.name);
            three.s[i].acq_sim.set_params(own.tlvs());
        }
        EXPECT_EQ(three.meas.GetParamAll(true), ERR_PARAM_ERROR);
        three.meas.LoadParamFromGeoAcq();
        DlgSipMain dlg;
        dlg.SetGeoMeas(&three.meas);
        view_test::Dialogs d;
        for (int i = 0; i < 3; ++i)
            d.answers.push_back(view_test::Dialogs::Return(QMessageBox::Ok));
        UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
        dlg.onBtnStartAcqSip();
        UiSetWaitHook(nullptr);
        size_t n = 0;
        for (auto &st : three.s) {
            std::vector<sim::Request> sent = st.requests(CMD_CODE_SIP_START);
            for (const sim::Request &q : st.requests(CMD_CODE_SIP_SET_PARAM))
                sent.push_back(q);
            n += sent.size();
            for (const sim::Request &q : sent)
                EXPECT_EQ(FirstUnfit(sim::SipParams::parse(q.frame.params)), "") << "sent to " << st.st.name;
        }
        if (n == 0)
            EXPECT_EQ(d.seen.size(), 1u) << "a refused start says why";
        if (n != 0) {
            YesToAll yes;
            dlg.onBtnStopAcq();
        }
        dlg.reject();
    }
}

// Values that each pass their field's check but whose sum does not fit a float: the single-station
// page stores its first electrode as the measuring point less two spacings. A start either sends
// only finite numbers or is refused in a box and sends nothing, and the field typed into shows
// what was typed.
TEST(SipWaysIn, FieldsThatFitGiveABlockThatFits)
{
    const struct {
        const char *point;
        const char *mn;
    } dax_rows[] = {{"0", "3e38"}, {"-3e38", "1e38"}, {"3e38", "3e38"}, {"-3", "1e8"}};
    for (const auto &row : dax_rows) {
        SCOPED_TRACE(std::string("single station, point ") + row.point + ", spacing " + row.mn);
        sip_test::SipStation st("daxsum");
        ASSERT_TRUE(st.found());
        CGeoMeasSip meas;
        meas.AddGeoAcq(st.acq);
        ASSERT_EQ(meas.GetParamAll(true), 0);
        meas.LoadParamFromGeoAcq();
        DlgDaxMain dlg;
        dlg.SetGeoMeas(&meas);
        auto *param = dlg.findChild<WdtDaxParam *>();
        ASSERT_NE(param, nullptr);
        std::vector<QString> boxes;
        {
            YesToAll yes;
            Type(Child<QLineEdit>(*param, "edtMN"), QString::fromLatin1(row.mn));
            Type(Child<QLineEdit>(*param, "edtPosFirstPole"), QString::fromLatin1(row.point));
            // What the operator typed stays in the field while typing: no keystroke's save and
            // reload writes another number (or "nan") into it.
            EXPECT_EQ(Child<QLineEdit>(*param, "edtPosFirstPole")->text().toStdString(), row.point);
            UiSetModalHook([&](QDialog *d) {
                auto *box = qobject_cast<QMessageBox *>(d);
                boxes.push_back(box ? box->text() : d->windowTitle());
                return box && (box->standardButtons() & QMessageBox::Yes) ? int(QMessageBox::Yes) : int(QMessageBox::Ok);
            });
            dlg.onBtnStartAcqSip();
        }
        const std::vector<sim::Request> sent = st.requests(CMD_CODE_SIP_START);
        for (const sim::Request &q : sent)
            EXPECT_EQ(FirstUnfit(sim::SipParams::parse(q.frame.params)), "") << "sent to the station";
        if (sent.empty())
            EXPECT_FALSE(boxes.empty()) << "a refused start says why";
        if (!sent.empty()) {
            YesToAll yes;
            dlg.onBtnStopAcq();
        }
        dlg.reject();
        meas.ClearGeoAcqs();
    }
}

// The start time a SIP start sends is made of the stations' latest GPS time: one past what the
// instruments' signed seconds hold (a station's answer, 2046 here) must not give a start before
// it. Either the start is refused in a box and sends nothing, or every start sent lies after the
// GPS time, single-station and array alike.
TEST(SipWaysIn, AStartTimeFromAGpsTimeThatDoesNotFit)
{
    const uint32_t gps = 0x90000000u;
    for (const bool array : {false, true}) {
        SCOPED_TRACE(array ? "array" : "single station");
        std::vector<QString> boxes;
        auto answer = [&] {
            UiSetModalHook([&](QDialog *d) {
                auto *box = qobject_cast<QMessageBox *>(d);
                boxes.push_back(box ? box->text() : d->windowTitle());
                return box && (box->standardButtons() & QMessageBox::Yes) ? int(QMessageBox::Yes) : int(QMessageBox::Ok);
            });
            UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
        };
        std::vector<sim::Request> sent;
        if (!array) {
            sip_test::SipStation st("daxgps");
            ASSERT_TRUE(st.found());
            st.set_gps(gps);
            CGeoMeasSip meas;
            meas.AddGeoAcq(st.acq);
            ASSERT_EQ(meas.GetParamAll(true), 0);
            meas.LoadParamFromGeoAcq();
            DlgDaxMain dlg;
            dlg.SetGeoMeas(&meas);
            answer();
            dlg.onBtnStartAcqSip();
            sent = st.requests(CMD_CODE_SIP_START);
            if (!sent.empty()) {
                YesToAll yes;
                dlg.onBtnStopAcq();
            }
            dlg.reject();
            meas.ClearGeoAcqs();
        } else {
            sip_test::ThreeStations three("sipgps");
            ASSERT_TRUE(three.Found());
            for (auto &st : three.s)
                st.set_gps(gps);
            DlgSipMain dlg;
            dlg.SetGeoMeas(&three.meas);
            auto *param = dlg.findChild<WdtSipParam *>();
            ASSERT_NE(param, nullptr);
            {
                YesToAll yes;
                TypeMidGradient(*param);
            }
            answer();
            dlg.onBtnStartAcqSip();
            for (auto &st : three.s)
                for (const sim::Request &q : st.requests(CMD_CODE_SIP_START))
                    sent.push_back(q);
            if (!sent.empty()) {
                YesToAll yes;
                dlg.onBtnStopAcq();
            }
            dlg.reject();
        }
        UiSetModalHook(nullptr);
        UiSetWaitHook(nullptr);
        for (const sim::Request &q : sent) {
            const sim::SipParams p = sim::SipParams::parse(q.frame.params);
            EXPECT_GT(int64_t(p.start_time), int64_t(gps))
                << "the stations' GPS time " << gps << ", the start sent " << p.start_time;
        }
        if (sent.empty())
            EXPECT_FALSE(boxes.empty()) << "a refused start says why";
    }
}

// The single-station page places its measuring channel from the point to one spacing past it, and
// in its two-channel mode the second from one spacing past the point to two. A point and a spacing
// whose first electrode (point - 2 spacings) the block holds can still put those electrodes past a
// float. A start either leaves every electric channel of the station's record, with which its
// results are computed, within a float, or is refused in a box and sends nothing.
TEST(SipWaysIn, EveryElectrodeOfASingleStationFitsAsTheFirstDoes)
{
    const struct {
        const char *point;
        const char *mn;
    } rows[] = {{"3e38", "3e38"}, {"3.4e38", "1e36"}};
    for (const int mode : {DAX_CH_SINGLE, DAX_CH_DUAL}) {
        for (const auto &row : rows) {
            SCOPED_TRACE(std::string(mode == DAX_CH_DUAL ? "two channels" : "one channel") + ", point " + row.point +
                         ", spacing " + row.mn);
            sip_test::SipStation st("daxtwo");
            ASSERT_TRUE(st.found());
            CGeoMeasSip meas;
            meas.AddGeoAcq(st.acq);
            ASSERT_EQ(meas.GetParamAll(true), 0);
            meas.LoadParamFromGeoAcq();
            DlgDaxMain dlg;
            dlg.SetGeoMeas(&meas);
            auto *param = dlg.findChild<WdtDaxParam *>();
            ASSERT_NE(param, nullptr);
            std::vector<QString> boxes;
            {
                YesToAll yes;
                Child<QComboBox>(*param, "cmbDaxChnnel")->setCurrentIndex(mode);
                Type(Child<QLineEdit>(*param, "edtMN"), QString::fromLatin1(row.mn));
                Type(Child<QLineEdit>(*param, "edtPosFirstPole"), QString::fromLatin1(row.point));
                UiSetModalHook([&](QDialog *d) {
                    auto *box = qobject_cast<QMessageBox *>(d);
                    boxes.push_back(box ? box->text() : d->windowTitle());
                    return box && (box->standardButtons() & QMessageBox::Yes) ? int(QMessageBox::Yes) : int(QMessageBox::Ok);
                });
                dlg.onBtnStartAcqSip();
            }
            const std::vector<sim::Request> sent = st.requests(CMD_CODE_SIP_START);
            if (!sent.empty()) {
                const SipPrmCh rec = st.acq->GetParamDev();
                int electric = 0;
                for (int c = 0; c < MAX_CH_NUM; ++c) {
                    if (rec.ch_type[c] != SIP_CH_ELECTRIC)
                        continue;
                    ++electric;
                    EXPECT_TRUE(std::isfinite(rec.mx[c]) && std::isfinite(rec.nx[c]))
                        << "channel " << c << " held with M at " << rec.mx[c] << ", N at " << rec.nx[c];
                }
                EXPECT_EQ(electric, mode == DAX_CH_DUAL ? 2 : 1);
            }
            if (sent.empty())
                EXPECT_FALSE(boxes.empty()) << "a refused start says why";
            if (!sent.empty()) {
                YesToAll yes;
                dlg.onBtnStopAcq();
            }
            dlg.reject();
            meas.ClearGeoAcqs();
        }
    }
}

// A typed current above 0 is a current a result can be computed with: every apparent resistivity is
// the channel's voltage over it, and one so small that the quotient is past a float gives results
// that are no number. Either the start is refused in a box naming the current and sends nothing, or
// every point computed holds a finite apparent resistivity.
TEST(SipWaysIn, ATypedCurrentThatFitsGivesResultsThatFit)
{
    for (const char *current : {"5", "1e-38", "1e-44"}) {
        SCOPED_TRACE(std::string("current ") + current);
        sip_test::SipStation st("sipcurr");
        ASSERT_TRUE(st.found());
        CGeoMeasSip meas;
        meas.AddGeoAcq(st.acq);
        DlgSipMain dlg;
        dlg.SetGeoMeas(&meas);
        dlg.resize(1280, 760);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        auto *param = dlg.findChild<WdtSipParam *>();
        ASSERT_NE(param, nullptr);
        std::vector<QString> boxes;
        {
            YesToAll yes;
            Child<QRadioButton>(*param, "rdCurrValue")->click();
            Type(Child<QLineEdit>(*param, "edtLineNo"), QStringLiteral("7"));
            Type(Child<QLineEdit>(*param, "edtMN"), QStringLiteral("20"));
            Type(Child<QLineEdit>(*param, "edtCurrValue"), QString::fromLatin1(current));
            UiSetModalHook([&](QDialog *d) {
                auto *box = qobject_cast<QMessageBox *>(d);
                boxes.push_back(box ? box->text() : d->windowTitle());
                return box && (box->standardButtons() & QMessageBox::Yes) ? int(QMessageBox::Yes) : int(QMessageBox::Ok);
            });
            dlg.onBtnStartAcqSip();
        }
        if (st.count(CMD_CODE_SIP_START) == 0) {
            EXPECT_FALSE(boxes.empty()) << "a refused start says why";
            dlg.reject();
            meas.ClearGeoAcqs();
            continue;
        }
        const int harm = meas.GetParamMeasSip()->harm_num;
        sim::SpectScript sp;
        sp.harm_num = harm;
        sp.blocks = 3;
        sp.same_every_block = true;
        sp.amp.assign(size_t(6 * harm), 1e-3);
        st.acq_sim.set_spect(sp);
        YesToAll yes;
        // Every channel's voltages of the three blocks are in: each point is as computed as it gets.
        const bool measured = QTest::qWaitFor(
            [&] {
                st.get_info();
                dlg.onTimer1S();
                for (int ch = 0; ch < 6; ++ch) {
                    if (meas.GetResult()->GetResItem(ch, 0, 0).stat[RES_E_AMP].count < 3)
                        return false;
                }
                return true;
            },
            int(test_util::kWait.count()));
        ASSERT_TRUE(measured);
        for (int ch = 0; ch < 6; ++ch) {
            const StatValue rho = meas.GetResult()->GetResItem(ch, 0, 0).stat[RES_APP];
            EXPECT_TRUE(rho.count > 0 && std::isfinite(rho.value))
                << "channel " << ch << ": " << rho.count << " apparent resistivities (" << rho.value
                << ") from 3 voltages over a typed current of " << current << " A";
        }
        dlg.onBtnStopAcq();
        dlg.reject();
        meas.ClearGeoAcqs();
    }
}

// The same for a station's answer: a base frequency or ratio off the page's lists is refused as it
// arrives, or the page keeps it; it never becomes the lists' first item at the next save.
TEST(SipWaysIn, AStationsValueOffThePagesListsIsRefusedOrKept)
{
    const struct {
        const char *key;
        float sim::SipParams::*sent;
        float SipPrmMeas::*held;
        float v;
    } rows[] = {{"base_freq", &sim::SipParams::base_freq, &SipPrmMeas::base_freq, 3.0f},
                {"volt_to_curr", &sim::SipParams::volt_to_curr, &SipPrmMeas::volt_to_curr, 0.3f}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.key) + " " + std::to_string(row.v));
        sip_test::SipStation st("sipansoff");
        ASSERT_TRUE(st.found());
        sim::SipParams own;
        own.*row.sent = row.v;
        st.acq_sim.set_params(own.tlvs());
        CGeoMeasSip meas;
        meas.AddGeoAcq(st.acq);
        if (meas.GetParamAll(true) != 0) {
            meas.ClearGeoAcqs();
            continue;
        }
        meas.LoadParamFromGeoAcq();
        {
            DlgSipMain dlg;
            dlg.SetGeoMeas(&meas);
            auto *param = dlg.findChild<WdtSipParam *>();
            ASSERT_NE(param, nullptr);
            EXPECT_EQ(meas.GetParamMeasSip()->*row.held, row.v) << "the answer was taken";
            YesToAll yes;
            param->UpdateParam(true);
            EXPECT_EQ(meas.GetParamMeasSip()->*row.held, row.v) << "the station's value became another";
            dlg.reject();
        }
        meas.ClearGeoAcqs();
    }
}

// Every choice of the array SIP and single-station SIP pages' lists, drawn on and off its list,
// through each way it enters the block (a parameter file, a station's answer): a value on the list
// is taken and the page keeps it through a save; one off it is refused by its key and the block
// keeps what it held, never shown as another item and stored as that.
TEST(SipWaysIn, EveryChoiceOnAndOffThePagesListsThroughEveryWayIn)
{
    const SipListField fields[] = {
        {"base_freq", &SipPrmMeas::base_freq, &sim::SipParams::base_freq, {1.0f / 256, 0.0625f, 64.0f},
         {3.0f, 0.3f, 128.0f, 1.0f / 512}, true},
        {"volt_to_curr", &SipPrmMeas::volt_to_curr, &sim::SipParams::volt_to_curr, {0.0125f, 0.125f, 1.0f},
         {0.3f, 0.05f, 2.0f}, false},
    };
    for (const SipListField &field : fields) {
        for (const bool on : {true, false}) {
            for (const float v : on ? field.on : field.off) {
                for (const bool dax : {false, true}) {
                    if (dax && !field.dax)
                        continue;
                    SCOPED_TRACE(std::string(field.key) + " " + std::to_string(v) + (on ? " on" : " off") +
                                 (dax ? " single-station" : " array"));
                    // A parameter file.
                    {
                        sip_test::SipStation st("siplistfile");
                        ASSERT_TRUE(st.found());
                        test_util::TempDir tmp("vexa_sip_list_file");
                        CGeoMeasSip meas;
                        meas.AddGeoAcq(st.acq);
                        ASSERT_EQ(meas.GetParamAll(true), 0);
                        meas.LoadParamFromGeoAcq();
                        ThroughPage(meas, dax);
                        const SipPrmMeas held = *meas.GetParamMeasSip();
                        meas.GetParamMeasSip()->*field.held = v;
                        const QByteArray file = SpmOf(meas, tmp);
                        *meas.GetParamMeasSip() = held;
                        const std::string path = tmp.write("list.SPM", file.toStdString());
                        FILE *f = std::fopen(path.c_str(), "rb");
                        ASSERT_NE(f, nullptr);
                        std::string key, value;
                        const bool taken = meas.ImportParamFile(f, &key, &value);
                        std::fclose(f);
                        EXPECT_EQ(taken, on) << "file: " << key << " = " << value;
                        if (!on)
                            EXPECT_EQ(key, field.key);
                        ThroughPage(meas, dax);
                        EXPECT_EQ(meas.GetParamMeasSip()->*field.held, on ? v : held.*field.held) << "file";
                        meas.ClearGeoAcqs();
                    }
                    // A station's answer.
                    {
                        sip_test::SipStation st("siplistans");
                        ASSERT_TRUE(st.found());
                        const float before = st.acq->GetParamMeas().*field.held;
                        sim::SipParams own;
                        own.*field.sent = v;
                        st.acq_sim.set_params(own.tlvs());
                        CGeoMeasSip meas;
                        meas.AddGeoAcq(st.acq);
                        EXPECT_EQ(meas.GetParamAll(true), on ? 0 : ERR_PARAM_ERROR) << "answer";
                        EXPECT_EQ(st.acq->GetParamMeas().*field.held, on ? v : before) << "answer";
                        if (on) {
                            meas.LoadParamFromGeoAcq();
                            ThroughPage(meas, dax);
                            EXPECT_EQ(meas.GetParamMeasSip()->*field.held, v) << "answer, page saved";
                        }
                        meas.ClearGeoAcqs();
                    }
                }
            }
        }
    }
}

// A waveform with a harmonic count the pages' wave list does not offer (a square wave of 5, a
// spread-spectrum wave of 3, which the simulated station holds by default), as a parameter file or a
// station's answer brings it: it is refused by its key, or the page keeps it through a save. (Seen:
// both ways take it, the page shows the list's first item, "五阶扩频波", and the next save or start
// stores and sends the spread-spectrum wave of 16 harmonics nobody chose.)
TEST(SipWaysIn, AWaveOffThePagesListIsRefusedOrKept)
{
    const struct {
        int8_t waveform;
        int32_t harm_num;
    } rows[] = {{SIP_WAVE_SQUARE, 5}, {SIP_WAVE_SPREAD_SPECTRUM, 3}, {SIP_WAVE_PSEUDO_RANDOM, 4}};
    for (const auto &row : rows) {
        for (const bool dax : {false, true}) {
            SCOPED_TRACE("waveform " + std::to_string(row.waveform) + ", " + std::to_string(row.harm_num) +
                         " harmonics" + (dax ? ", single-station" : ", array"));
            // A parameter file.
            {
                sip_test::SipStation st("sipwavefile");
                ASSERT_TRUE(st.found());
                test_util::TempDir tmp("vexa_sip_wave_file");
                CGeoMeasSip meas;
                meas.AddGeoAcq(st.acq);
                ASSERT_EQ(meas.GetParamAll(true), 0);
                meas.LoadParamFromGeoAcq();
                ThroughPage(meas, dax);
                const SipPrmMeas held = *meas.GetParamMeasSip();
                meas.GetParamMeasSip()->waveform = row.waveform;
                meas.GetParamMeasSip()->harm_num = row.harm_num;
                const QByteArray file = SpmOf(meas, tmp);
                *meas.GetParamMeasSip() = held;
                const std::string path = tmp.write("wave.SPM", file.toStdString());
                FILE *f = std::fopen(path.c_str(), "rb");
                ASSERT_NE(f, nullptr);
                std::string key, value;
                const bool taken = meas.ImportParamFile(f, &key, &value);
                std::fclose(f);
                if (taken) {
                    ThroughPage(meas, dax);
                    EXPECT_EQ(int(meas.GetParamMeasSip()->waveform), int(row.waveform)) << "file: the wave became another";
                    EXPECT_EQ(meas.GetParamMeasSip()->harm_num, row.harm_num) << "file: the wave became another";
                } else {
                    EXPECT_TRUE(key == "waveform" || key == "harm_num") << key;
                    EXPECT_EQ(meas.GetParamMeasSip()->waveform, held.waveform);
                    EXPECT_EQ(meas.GetParamMeasSip()->harm_num, held.harm_num);
                }
                meas.ClearGeoAcqs();
            }
            // A station's answer.
            {
                sip_test::SipStation st("sipwaveans");
                ASSERT_TRUE(st.found());
                sim::SipParams own;
                own.waveform = row.waveform;
                own.harm_num = row.harm_num;
                st.acq_sim.set_params(own.tlvs());
                CGeoMeasSip meas;
                meas.AddGeoAcq(st.acq);
                if (meas.GetParamAll(true) == 0) {
                    meas.LoadParamFromGeoAcq();
                    ThroughPage(meas, dax);
                    EXPECT_EQ(int(meas.GetParamMeasSip()->waveform), int(row.waveform)) << "answer: the wave became another";
                    EXPECT_EQ(meas.GetParamMeasSip()->harm_num, row.harm_num) << "answer: the wave became another";
                }
                meas.ClearGeoAcqs();
            }
        }
    }
}

// A line array the start accepts gives every electric channel a geometric factor, as the arbitrary
// array's start requires: a spacing that the float of a first electrode far along the line cannot
// hold puts N on M, and A on the first electrode puts M on the source; either start is refused by
// name, or sent with factors that give results.
TEST(SipWaysIn, ALineArrayTheStartAcceptsGivesEveryChannelAFactor)
{
    const struct {
        const char *first;
        const char *mn;
        const char *ax;
    } rows[] = {{"3456789", "0.1", "-1000"}, {"100000", "0.001", "-1000"}, {"0", "10", "0"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string("first electrode ") + row.first + ", spacing " + row.mn + ", Ax " + row.ax);
        sip_test::ThreeStations three("sipfactor");
        ASSERT_TRUE(three.Found());
        DlgSipMain dlg;
        dlg.SetGeoMeas(&three.meas);
        auto *param = dlg.findChild<WdtSipParam *>();
        ASSERT_NE(param, nullptr);
        QString refused;
        {
            YesToAll yes;
            TypeMidGradient(*param);
            Type(Child<QLineEdit>(*param, "edtPosAx"), QString::fromLatin1(row.ax));
            Type(Child<QLineEdit>(*param, "edtPosFirstPole"), QString::fromLatin1(row.first));
            Type(Child<QLineEdit>(*param, "edtMN"), QString::fromLatin1(row.mn));
            refused = param->CheckParam();
            if (refused.isEmpty())
                param->UpdateParam(true);
        }
        if (!refused.isEmpty())
            continue;
        const SipPrmMeas meas = *three.meas.GetParamMeasSip();
        for (auto &st : three.s) {
            const SipPrmCh rec = st.acq->GetParamDev();
            for (int c = 0; c < MAX_CH_NUM; ++c) {
                if (rec.ch_type[c] != SIP_CH_ELECTRIC)
                    continue;
                const float k = SipPubCalK(c, &meas, &rec, false);
                EXPECT_TRUE(std::isfinite(k) && k > 0.0f)
                    << st.dev->m_name << " channel " << c + 1 << ": K " << k << ", M " << rec.mx[c] << ", N "
                    << rec.nx[c] << " accepted by the start";
            }
        }
        dlg.reject();
    }
}

// The single-station page places its measuring channels around the point as the line arrays do
// along their line: a spacing that the float of a point far along the line cannot hold puts N on M,
// and A on the point puts M on the source. Either start is refused in a box naming the station and
// channel, and sends nothing, or every measuring channel the results are computed with has a factor.
TEST(SipWaysIn, ASingleStationTheStartAcceptsGivesEveryChannelAFactor)
{
    const struct {
        const char *point;
        const char *mn;
        const char *ax;
    } rows[] = {{"3456789", "0.1", "-1000"}, {"100000", "0.001", "-1000"}, {"40", "10", "40"}};
    for (const int mode : {DAX_CH_SINGLE, DAX_CH_DUAL}) {
        for (const auto &row : rows) {
            SCOPED_TRACE(std::string(mode == DAX_CH_DUAL ? "two channels" : "one channel") + ", point " + row.point +
                         ", spacing " + row.mn + ", Ax " + row.ax);
            sip_test::SipStation st("daxfactor");
            ASSERT_TRUE(st.found());
            CGeoMeasSip meas;
            meas.AddGeoAcq(st.acq);
            ASSERT_EQ(meas.GetParamAll(true), 0);
            meas.LoadParamFromGeoAcq();
            DlgDaxMain dlg;
            dlg.SetGeoMeas(&meas);
            auto *param = dlg.findChild<WdtDaxParam *>();
            ASSERT_NE(param, nullptr);
            std::vector<QString> boxes;
            {
                YesToAll yes;
                Child<QComboBox>(*param, "cmbDaxChnnel")->setCurrentIndex(mode);
                Type(Child<QLineEdit>(*param, "edtPosAx"), QString::fromLatin1(row.ax));
                Type(Child<QLineEdit>(*param, "edtMN"), QString::fromLatin1(row.mn));
                Type(Child<QLineEdit>(*param, "edtPosFirstPole"), QString::fromLatin1(row.point));
                UiSetModalHook([&](QDialog *d) {
                    auto *box = qobject_cast<QMessageBox *>(d);
                    boxes.push_back(box ? box->text() : d->windowTitle());
                    return box && (box->standardButtons() & QMessageBox::Yes) ? int(QMessageBox::Yes) : int(QMessageBox::Ok);
                });
                dlg.onBtnStartAcqSip();
            }
            const std::vector<sim::Request> sent = st.requests(CMD_CODE_SIP_START);
            if (sent.empty()) {
                ASSERT_EQ(boxes.size(), 1u) << "a refused start says why";
                EXPECT_TRUE(boxes[0].contains(QString::fromStdString(st.dev->m_name))) << boxes[0].toStdString();
            } else {
                const SipPrmMeas m = *meas.GetParamMeasSip();
                const SipPrmCh rec = st.acq->GetParamDev();
                for (int c = 0; c < MAX_CH_NUM; ++c) {
                    if (rec.ch_type[c] != SIP_CH_ELECTRIC)
                        continue;
                    const float k = SipPubCalK(c, &m, &rec, false);
                    EXPECT_TRUE(std::isfinite(k) && k > 0.0f)
                        << "channel " << c + 1 << ": K " << k << ", M " << rec.mx[c] << ", N " << rec.nx[c];
                }
                YesToAll yes;
                dlg.onBtnStopAcq();
            }
            dlg.reject();
            meas.ClearGeoAcqs();
        }
    }
}

// A channel whose site was typed so far along the line that its electrodes lie past a float, and
// whose station then measures the current: it measures no potential any more, so every start check
// passes it, yet it kept the electrodes it was given. The page's export writes a file its own import
// takes, with every electrode the file holds within a float.
TEST(SipWaysIn, AChannelSwitchedToTheCurrentLeavesNoElectrodePastAFloat)
{
    sip_test::ThreeStations three("sipswitch");
    ASSERT_TRUE(three.Found());
    test_util::TempDir tmp("vexa_sip_switch_export");
    const std::string path = tmp.path("page.SPM");
    DlgSipMain dlg;
    dlg.SetGeoMeas(&three.meas);
    auto *param = dlg.findChild<WdtSipParam *>();
    ASSERT_NE(param, nullptr);
    std::vector<QString> exported;
    {
        FileAndBoxes answers(path);
        TypeMidGradient(*param);
        // B far enough that every channel on a line of this spacing has a factor.
        Type(Child<QLineEdit>(*param, "edtPosBx"), QStringLiteral("1e36"));
        Type(Child<QLineEdit>(*param, "edtMN"), QStringLiteral("1.2e34"));
        auto *table = Child<QTableView>(*param, "tbDevLay");
        emit table->horizontalHeader()->sectionClicked(SIP_LAY_COL_SITE);
        // The last station's second channel at site 30000: 30000 x 1.2e34 m is past a float.
        ASSERT_TRUE(table->model()->setData(table->model()->index(2 * SIP_PAGE_CH_ROWS + 1, SIP_LAY_COL_SITE),
                                            QStringLiteral("30000")));
        Child<QRadioButton>(*param, "rdCurrStationName")->click();
        Child<QComboBox>(*param, "cmbCurrStationName")->setCurrentIndex(2);
        answers.boxes.clear();
        Child<QPushButton>(*param, "btnOutputPrm")->click();
        exported = answers.boxes;
    }
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_EQ(exported[0], QStringLiteral("参数导出成功！"));
    for (const auto &st : three.s) {
        const SipPrmCh rec = st.acq->GetParamDev();
        for (int c = 0; c < MAX_CH_NUM; ++c)
            EXPECT_TRUE(std::isfinite(rec.mx[c]) && std::isfinite(rec.nx[c]))
                << st.dev->m_name << " channel " << c + 1 << " (type " << rec.ch_type[c] << ", site "
                << rec.site_no[c] + 1 << ") held at M " << rec.mx[c] << ", N " << rec.nx[c];
    }
    FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string key, value;
    EXPECT_TRUE(three.meas.ImportParamFile(f, &key, &value)) << "the page's own export refused: " << key << " = "
                                                             << value;
    std::fclose(f);
    dlg.reject();
}

}  // namespace
