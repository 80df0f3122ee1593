// The report of a press over a whole field, as the dialogs show it (CAcqRun::FailText through
// UiMessage): stations told several things at once, each thing naming many of them. The box fits a
// small screen, its buttons on it, with the whole report in its details.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QString>

#include <memory>
#include <string>

#include "core/acq/acq_run.h"
#include "core/station/dev.h"
#include "foundation/err.h"
#include "ui/ui_modal.h"

namespace {

class UiModalFieldReport : public testing::Test {
protected:
    void TearDown() override { UiSetModalHook(nullptr); }
};

TEST_F(UiModalFieldReport, ASwitchCancelledOverAWholeFieldFitsASmallScreen)
{
    // 256 stations: switched before the Cancel, cut off by it, not sent their switch, silent from
    // the start, fallen silent, and refused with two codes of their own.
    const AcqDevFail kinds[] = {
        {nullptr, uint16_t(ERR_JOB_ABORTED), AcqFail::Switched},
        {nullptr, uint16_t(ERR_JOB_ABORTED), AcqFail::Cancelled},
        {nullptr, uint16_t(ERR_JOB_ABORTED), AcqFail::NotSent},
        {nullptr, uint16_t(ERR_CMD_REQ_TIMEOUT), AcqFail::NotSent},
        {nullptr, uint16_t(ERR_CMD_REQ_TIMEOUT), AcqFail::NoAnswer},
        {nullptr, uint16_t(ERR_PARAM_ERROR), AcqFail::Refused},
        {nullptr, uint16_t(ERR_STATE_NOT_OK), AcqFail::Refused},
    };
    constexpr int kKinds = int(sizeof kinds / sizeof kinds[0]);
    AcqRunReport report;
    for (int i = 0; i < 256; ++i) {
        AcqDevFail f = kinds[i % kKinds];
        f.dev = std::make_shared<CDev>(nullptr, "field-d" + std::to_string(i));
        report.fails.push_back(f);
    }
    report.code = report.fails.front().code;
    report.cancelled = true;
    const QString text = CAcqRun::FailText(QStringLiteral("进入测量模式"), report);
    ASSERT_EQ(text.count(QLatin1Char('\n')), kKinds) << "one line for each thing that happened";
    int height = 0;
    bool details_whole = false;
    UiSetModalHook([&](QDialog *dlg) {
        auto *box = qobject_cast<QMessageBox *>(dlg);
        if (box) {
            box->adjustSize();
            height = box->sizeHint().height();
            details_whole = box->detailedText() == text;
        }
        return int(QMessageBox::Ok);
    });
    UiMessage(nullptr, text);
    EXPECT_GT(height, 0);
    EXPECT_LT(height, 600) << "a box taller than a small screen, its OK off it";
    EXPECT_TRUE(details_whole) << "the whole report is in the details";
}

}  // namespace
