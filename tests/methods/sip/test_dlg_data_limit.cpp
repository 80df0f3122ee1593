// The SIP data-limits dialog run as the results page runs it: what OK takes from the three rows and
// what the page then saves, the defaults restored at once, Cancel, the edits following their boxes,
// every typed bound swept with texts that are no number, and its pictures in Chinese and English.
#include "methods/sip/dlg_data_limit.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/config/cfg_data_limit.h"
#include "core/text_forms.h"
#include "processing/data_limit.h"
#include "test_util.h"
#include "ui/field_sweep.h"
#include "ui/sweep_summary.h"
#include "ui/ui_modal.h"
#include "views/plot_fixture.h"

namespace {

template <class W>
W *child(QWidget &dlg, const char *name)
{
    W *w = dlg.findChild<W *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Runs the dialog through the modal entry point with act in the operator's place; the result.
int run(CDlgDataLimit &dlg, const std::function<void(QDialog *)> &act)
{
    UiSetModalHook([&](QDialog *d) {
        act(d);
        return d->result();
    });
    const int r = UiExecModal(&dlg);
    UiSetModalHook(nullptr);
    return r;
}

class DlgDataLimitTest : public testing::Test {
protected:
    void TearDown() override { UiSetModalHook(nullptr); }
};

TEST_F(DlgDataLimitTest, OkTakesTheTickedRowsAndThePageSavesThem)
{
    test_util::WorkDir work("vexa_data_limit");
    DataLimit limit;
    limit.SetErr(DATA_LIMIT_FS, 0.04f);
    limit.ClearErr(DATA_LIMIT_FS);
    CDlgDataLimit dlg(&limit);
    // The bounds in percent and milliradians, one decimal.
    EXPECT_EQ(child<QLineEdit>(dlg, "edtAppErr")->text(), "1.0");
    EXPECT_EQ(child<QLineEdit>(dlg, "edtCpErr")->text(), "5.0");
    EXPECT_EQ(child<QLineEdit>(dlg, "edtFsErr")->text(), "4.0");

    const int r = run(dlg, [](QDialog *d) {
        child<QLineEdit>(*d, "edtAppErr")->setText("2.5");
        child<QLineEdit>(*d, "edtCpErr")->setText("7.5");
        child<QCheckBox>(*d, "chkErrCp")->click(); // off: its bound stays
        child<QCheckBox>(*d, "chkErrFs")->click();
        child<QLineEdit>(*d, "edtFsErr")->setText("3.5");
        child<QPushButton>(*d, "btnOk")->click();
    });
    EXPECT_EQ(r, QDialog::Accepted);
    EXPECT_TRUE(limit.GetRatioValid(DATA_LIMIT_APP));
    EXPECT_FLOAT_EQ(limit.GetRatioValue(DATA_LIMIT_APP), 0.025f);
    EXPECT_FALSE(limit.GetErrValid(DATA_LIMIT_CP));
    EXPECT_FLOAT_EQ(limit.GetErrValue(DATA_LIMIT_CP), 0.005f);
    EXPECT_TRUE(limit.GetErrValid(DATA_LIMIT_FS));
    EXPECT_FLOAT_EQ(limit.GetErrValue(DATA_LIMIT_FS), 0.035f);

    // The page, not the dialog, saves after an OK.
    EXPECT_EQ(test_util::TempDir::read("cfg_center.xml"), "");
    ASSERT_TRUE(CfgSaveDataLimit(GetCfgCenter(), limit));
    const std::string text = test_util::TempDir::read("cfg_center.xml");
    EXPECT_NE(text.find("<app_err_valid>TRUE</app_err_valid>"), std::string::npos) << text;
    EXPECT_NE(text.find("<app_err_value>0.025</app_err_value>"), std::string::npos) << text;
    EXPECT_NE(text.find("<cp_err_valid>FALSE</cp_err_valid>"), std::string::npos) << text;
}

// Bounds with more digits than one decimal shows (as an earlier OK or the settings file gave them):
// OK on the dialog untouched keeps each bound as it was (to the float's precision: the bound is
// typed in percent or milliradians), and a bound one decimal carries keeps its one-decimal text.
TEST_F(DlgDataLimitTest, OkOnTheUntouchedDialogMovesNoBound)
{
    const struct {
        float app, cp, fs;
    } rows[] = {{0.01234567f, 0.001234567f, 0.04567891f}, {0.3456789f, 0.0005f, 0.07f}, {0.01f, 0.005f, 0.04f}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.app);
        DataLimit limit;
        limit.SetRatio(DATA_LIMIT_APP, row.app);
        limit.SetErr(DATA_LIMIT_CP, row.cp);
        limit.SetErr(DATA_LIMIT_FS, row.fs);
        CDlgDataLimit dlg(&limit);
        const QString shown = child<QLineEdit>(dlg, "edtAppErr")->text();
        EXPECT_EQ(run(dlg, [](QDialog *d) { child<QPushButton>(*d, "btnOk")->click(); }), QDialog::Accepted);
        EXPECT_FLOAT_EQ(limit.GetRatioValue(DATA_LIMIT_APP), row.app) << shown.toStdString();
        EXPECT_FLOAT_EQ(limit.GetErrValue(DATA_LIMIT_CP), row.cp);
        EXPECT_FLOAT_EQ(limit.GetErrValue(DATA_LIMIT_FS), row.fs);
    }
    DataLimit limit;
    limit.SetErr(DATA_LIMIT_CP, 0.005f);
    CDlgDataLimit dlg(&limit);
    EXPECT_EQ(child<QLineEdit>(dlg, "edtCpErr")->text(), "5.0");
}

TEST_F(DlgDataLimitTest, RestoreDefaultsHoldsThroughCancel)
{
    DataLimit limit;
    limit.ClearRatio(DATA_LIMIT_APP);
    limit.SetErr(DATA_LIMIT_CP, 0.02f);
    limit.SetErr(DATA_LIMIT_FS, 0.03f);
    limit.SetMax(DATA_LIMIT_APP, 9.0f);
    CDlgDataLimit dlg(&limit);
    EXPECT_FALSE(child<QCheckBox>(dlg, "chkErrApp")->isChecked());
    EXPECT_EQ(child<QLineEdit>(dlg, "edtCpErr")->text(), "20.0");

    const int r = run(dlg, [&](QDialog *d) {
        child<QPushButton>(*d, "btnRestoreDefault")->click();
        // The record changes at once and the rows show it.
        EXPECT_TRUE(limit.GetRatioValid(DATA_LIMIT_APP));
        EXPECT_FALSE(limit.GetMaxValid(DATA_LIMIT_APP));
        EXPECT_TRUE(child<QCheckBox>(*d, "chkErrApp")->isChecked());
        EXPECT_TRUE(child<QCheckBox>(*d, "chkErrCp")->isChecked());
        EXPECT_FALSE(child<QCheckBox>(*d, "chkErrFs")->isChecked());
        EXPECT_EQ(child<QLineEdit>(*d, "edtAppErr")->text(), "1.0");
        EXPECT_EQ(child<QLineEdit>(*d, "edtCpErr")->text(), "5.0");
        EXPECT_EQ(child<QLineEdit>(*d, "edtFsErr")->text(), "0.0");
        EXPECT_FALSE(child<QLineEdit>(*d, "edtFsErr")->isEnabled());
        child<QLineEdit>(*d, "edtCpErr")->setText("9");
        child<QPushButton>(*d, "btnCancel")->click();
    });
    EXPECT_EQ(r, QDialog::Rejected);
    const DataLimit defaults;
    for (int i = 0; i < DATA_LIMIT_NUM; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(limit.GetRatioValid(i), defaults.GetRatioValid(i));
        EXPECT_EQ(limit.GetRatioValue(i), defaults.GetRatioValue(i));
        EXPECT_EQ(limit.GetErrValid(i), defaults.GetErrValid(i));
        EXPECT_EQ(limit.GetErrValue(i), defaults.GetErrValue(i));
        EXPECT_EQ(limit.GetMaxValid(i), defaults.GetMaxValid(i));
    }
    // After Cancel, it shows the defaults restored, not the edit thrown away.
    EXPECT_EQ(child<QLineEdit>(dlg, "edtCpErr")->text(), "5.0");
}

// The operator edits a row, or unticks a box, then leaves with Cancel or Escape: the record keeps its
// limits. Reopened (the results page keeps one dialog and opens it again), the dialog must show those
// limits, not the edits thrown away: an OK pressed on the reopened dialog as shown would otherwise
// store, and the page save to the settings file, a bound the operator cancelled.
TEST_F(DlgDataLimitTest, ReopenedAfterCancelOrEscapeShowsTheRecordAndOkMovesNothing)
{
    const struct {
        const char *what;
        bool escape;
        std::function<void(QDialog *)> edit;
    } cases[] = {
        {"typed phase bound, Cancel", false,
         [](QDialog *d) { child<QLineEdit>(*d, "edtCpErr")->setText("9"); }},
        {"typed phase bound, Escape", true,
         [](QDialog *d) { child<QLineEdit>(*d, "edtCpErr")->setText("9"); }},
        {"unticked resistivity bound, Cancel", false,
         [](QDialog *d) { child<QCheckBox>(*d, "chkErrApp")->click(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DataLimit limit;
        limit.SetRatio(DATA_LIMIT_APP, 0.01f);
        limit.SetErr(DATA_LIMIT_CP, 0.02f);
        limit.ClearErr(DATA_LIMIT_FS);
        CDlgDataLimit dlg(&limit);
        const int r = run(dlg, [&](QDialog *d) {
            c.edit(d);
            if (c.escape)
                d->reject();
            else
                child<QPushButton>(*d, "btnCancel")->click();
        });
        EXPECT_EQ(r, QDialog::Rejected);
        EXPECT_FLOAT_EQ(limit.GetErrValue(DATA_LIMIT_CP), 0.02f);
        EXPECT_TRUE(limit.GetRatioValid(DATA_LIMIT_APP));

        QString cp_shown, app_shown;
        bool app_ticked = false;
        EXPECT_EQ(run(dlg,
                      [&](QDialog *d) {
                          cp_shown = child<QLineEdit>(*d, "edtCpErr")->text();
                          app_shown = child<QLineEdit>(*d, "edtAppErr")->text();
                          app_ticked = child<QCheckBox>(*d, "chkErrApp")->isChecked();
                          child<QPushButton>(*d, "btnOk")->click();
                      }),
                  QDialog::Accepted);
        EXPECT_EQ(cp_shown.toStdString(), "20.0");
        EXPECT_EQ(app_shown.toStdString(), "1.0");
        EXPECT_TRUE(app_ticked);
        EXPECT_TRUE(limit.GetErrValid(DATA_LIMIT_CP));
        EXPECT_FLOAT_EQ(limit.GetErrValue(DATA_LIMIT_CP), 0.02f);
        EXPECT_TRUE(limit.GetRatioValid(DATA_LIMIT_APP));
        EXPECT_FLOAT_EQ(limit.GetRatioValue(DATA_LIMIT_APP), 0.01f);
    }
}

// Every bound the operator can type into, found rather than listed: each text that is no number
// typed, the focus moved to OK, OK pressed. One box names the row by its box's text and the text,
// the dialog stays open and the record keeps its limits (nothing for the page to save).
TEST_F(DlgDataLimitTest, EveryTypedBoundIsRefusedByNameAndNothingStored)
{
    DataLimit limit;
    limit.SetErr(DATA_LIMIT_FS, 0.04f);
    const DataLimit before = limit;
    CDlgDataLimit dlg(&limit);
    auto same = [&] {
        for (int i = 0; i < DATA_LIMIT_NUM; ++i) {
            if (limit.GetRatioValid(i) != before.GetRatioValid(i) || limit.GetRatioValue(i) != before.GetRatioValue(i) ||
                limit.GetErrValid(i) != before.GetErrValid(i) || limit.GetErrValue(i) != before.GetErrValue(i))
                return false;
        }
        return true;
    };
    field_sweep::Page page;
    page.root = &dlg;
    page.buttons = {child<QPushButton>(dlg, "btnOk")};
    page.sent = [&] { return size_t(!same()) + size_t(dlg.result() == QDialog::Accepted); };
    std::vector<field_sweep::Outcome> outcomes = field_sweep::Sweep(page);
    std::set<QString> tried;
    for (field_sweep::Outcome &o : outcomes) {
        tried.insert(o.field);
        // Each bound sits beside its check box, which names the row.
        for (const char *row : {"chkErrApp", "chkErrCp", "chkErrFs"}) {
            QCheckBox *c = child<QCheckBox>(dlg, row);
            if (o.field == QString::fromLatin1("edt%1Err").arg(QString::fromLatin1(row + 6)))
                o.label = c->text();
        }
        field_sweep::Judge(&o);
        EXPECT_TRUE(o.ok) << o.Describe();
    }
    field_sweep::PrintSummary("SIP data limits", outcomes);
    EXPECT_EQ(tried, (std::set<QString>{"edtAppErr", "edtCpErr", "edtFsErr"}));
    EXPECT_TRUE(same());
    dlg.close();
}

// A bound typed above 0 is a bound above 0 once OK takes it into the record's unit: the smallest
// numbers a float holds pass as above 0 in percent or milliradians, but a hundredth or a thousandth
// of them is 0, the bound OK refuses (it fails every channel it judges). Either OK refuses the text
// by name and the record keeps its limits, or the record holds a bound above 0 and reopened, the
// dialog's OK takes it again.
TEST_F(DlgDataLimitTest, ABoundTypedAboveZeroIsKeptAboveZero)
{
    const struct {
        const char *edit;
        int idx;
        bool ratio;
    } rows[] = {{"edtAppErr", DATA_LIMIT_APP, true}, {"edtCpErr", DATA_LIMIT_CP, false}, {"edtFsErr", DATA_LIMIT_FS, false}};
    for (const auto &row : rows) {
        for (const char *text : {"1e-44", "1e-45"}) {
            SCOPED_TRACE(std::string(row.edit) + " " + text);
            DataLimit limit;
            limit.SetErr(DATA_LIMIT_FS, 0.04f);
            const float held = row.ratio ? limit.GetRatioValue(row.idx) : limit.GetErrValue(row.idx);
            // The dialog's OK pressed with text typed (none: as it opened); every box answered Ok
            // and noted. Accepted or not.
            std::vector<QString> boxes;
            auto ok_with = [&](CDlgDataLimit &dlg, const char *typed) {
                UiSetModalHook([&](QDialog *d) {
                    if (auto *box = qobject_cast<QMessageBox *>(d)) {
                        boxes.push_back(box->text());
                        return int(QMessageBox::Ok);
                    }
                    if (typed)
                        child<QLineEdit>(*d, row.edit)->setText(QString::fromLatin1(typed));
                    child<QPushButton>(*d, "btnOk")->click();
                    if (d->result() != QDialog::Accepted)
                        child<QPushButton>(*d, "btnCancel")->click();
                    return d->result();
                });
                const int r = UiExecModal(&dlg);
                UiSetModalHook(nullptr);
                return r == QDialog::Accepted;
            };
            CDlgDataLimit dlg(&limit);
            const bool took = ok_with(dlg, text);
            const float stored = row.ratio ? limit.GetRatioValue(row.idx) : limit.GetErrValue(row.idx);
            if (!took) {
                EXPECT_EQ(boxes.size(), 1u);
                EXPECT_EQ(stored, held) << "refused, the record keeps its bound";
                continue;
            }
            EXPECT_TRUE(boxes.empty());
            EXPECT_GT(stored, 0.0f) << "OK took \"" << text << "\" and stored " << stored;
            CDlgDataLimit again(&limit);
            const QString shown = child<QLineEdit>(again, row.edit)->text();
            EXPECT_TRUE(ok_with(again, nullptr)) << "reopened, the dialog shows \"" << shown.toStdString()
                                                 << "\" and its own OK refuses it: "
                                                 << (boxes.empty() ? std::string() : boxes.back().toStdString());
        }
    }
}

// A bound read from the settings file at start is one the dialog shows and its OK takes again: the
// file keeps ratios and radians, the dialog shows them in percent and milliradians, and a bound that
// fits a float as a ratio can be past a float once scaled. Either the file's bound is not taken (the
// limit keeps its default) or the dialog, opened untouched, shows a number and OK keeps the bound.
TEST_F(DlgDataLimitTest, ABoundFromTheSettingsFileReopensAsANumberOkTakes)
{
    const struct {
        const char *key;
        const char *value;
        const char *edit;
        int idx;
        bool ratio;
    } rows[] = {
        {"app_err", "1e37", "edtAppErr", DATA_LIMIT_APP, true},
        {"cp_err", "1e36", "edtCpErr", DATA_LIMIT_CP, false},
        {"fs_err", "3.4028235e38", "edtFsErr", DATA_LIMIT_FS, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.key) + " " + row.value);
        test_util::TempDir dir("vexa_data_limit_cfg");
        dir.write("cfg.xml", std::string("<Configs><SIPThreshold><") + row.key + "_valid>TRUE</" + row.key +
                                 "_valid><" + row.key + "_value>" + row.value + "</" + row.key +
                                 "_value></SIPThreshold></Configs>");
        CCfgXml cfg(QString::fromStdString(dir.path("cfg.xml")));
        DataLimit limit;
        const DataLimit fresh;
        CfgLoadDataLimit(&cfg, &limit);
        auto bound = [&](const DataLimit &l) { return row.ratio ? l.GetRatioValue(row.idx) : l.GetErrValue(row.idx); };
        if (bound(limit) == bound(fresh))
            continue; // not taken at start
        const float loaded = bound(limit);
        std::vector<QString> boxes;
        CDlgDataLimit dlg(&limit);
        const QString shown = child<QLineEdit>(dlg, row.edit)->text();
        float typed = 0.0f;
        EXPECT_TRUE(TextToFloat(shown, &typed)) << "the settings file's " << row.key << "_value " << row.value
                                                << " is taken and the dialog shows \"" << shown.toStdString() << "\"";
        UiSetModalHook([&](QDialog *d) {
            if (auto *box = qobject_cast<QMessageBox *>(d)) {
                boxes.push_back(box->text());
                return int(QMessageBox::Ok);
            }
            child<QPushButton>(*d, "btnOk")->click();
            if (d->result() != QDialog::Accepted)
                child<QPushButton>(*d, "btnCancel")->click();
            return d->result();
        });
        const int r = UiExecModal(&dlg);
        UiSetModalHook(nullptr);
        EXPECT_EQ(r, QDialog::Accepted) << "OK on the untouched dialog refused \"" << shown.toStdString() << "\": "
                                        << (boxes.empty() ? std::string() : boxes.back().toStdString());
        EXPECT_EQ(bound(limit), loaded);
    }
}

TEST_F(DlgDataLimitTest, EachEditIsEnabledOnlyWithItsBox)
{
    DataLimit limit;
    CDlgDataLimit dlg(&limit);
    const struct {
        const char *box;
        const char *edit;
    } rows[] = {{"chkErrApp", "edtAppErr"}, {"chkErrCp", "edtCpErr"}, {"chkErrFs", "edtFsErr"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.box);
        QCheckBox *box = child<QCheckBox>(dlg, row.box);
        QLineEdit *edit = child<QLineEdit>(dlg, row.edit);
        EXPECT_EQ(edit->isEnabled(), box->isChecked());
        box->click();
        EXPECT_EQ(edit->isEnabled(), box->isChecked());
        box->click();
        EXPECT_EQ(edit->isEnabled(), box->isChecked());
    }
}

TEST_F(DlgDataLimitTest, PicturesInChineseAndEnglish)
{
    for (bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Chinese");
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        DataLimit limit;
        CDlgDataLimit dlg(&limit);
        dlg.show();
        EXPECT_EQ(dlg.windowTitle(), "Dialog");
        EXPECT_EQ(child<QPushButton>(dlg, "btnRestoreDefault")->text(),
                  english ? QStringLiteral("Restore defaults") : QString::fromUtf8("恢复默认"));
        EXPECT_EQ(child<QCheckBox>(dlg, "chkErrFs")->text(),
                  english ? QStringLiteral("Frequency dispersion error (%)") : QString::fromUtf8("频散率误差(%)"));
        test_util::SaveWidgetShot(dlg, english ? QStringLiteral("data_limit_en.png") : QStringLiteral("data_limit_zh.png"));
    }
}

} // namespace
