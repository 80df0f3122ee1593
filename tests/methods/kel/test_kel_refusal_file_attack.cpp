// The other way out of a refused MT reply: a TBL file taken whole, then "Set parameters", on the wire.
#include "methods/kel/dlg_kel_set_param.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "core/cmd_catalog.h"
#include "core/live_acq_station.h"
#include "foundation/err.h"
#include "methods/kel/kel_station.h"
#include "processing/kel_param.h"
#include "processing/tbl_file.h"
#include "test_util.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

using namespace kel_test;

// The station answers with an automatic-MT duration that is no number (refused), or with an
// electrode length that is none. A table the program wrote (EXLN 81 m, EAZM 21.5) is imported and
// "Set parameters" pressed untouched: the file taken whole replaces the refused reply, the warning
// goes, and the station is sent the file's values, no box said.
TEST(KelRefusalFileAttack, ATableTakenWholeAfterARefusedReplySetsItsValues)
{
    test_util::TempDir tmp("vexa_kel_refused_tbl");
    const struct {
        const char *name;
        void (*spoil)(sim::KelParams *);
    } rows[] = {
        {"TIME", [](sim::KelParams *p) { p->time = std::numeric_limits<float>::quiet_NaN(); }},
        {"EXLN", [](sim::KelParams *p) { p->exln = std::numeric_limits<float>::infinity(); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        KelStation a(row.name[0] == 'T' ? "keltblt" : "keltble", kAmtAndMt, GEO_MT);
        sim::KelParams own;
        row.spoil(&own);
        a.acq_sim.set_kel(own);
        ASSERT_TRUE(a.found());
        ASSERT_EQ(a.mt->GetParam(true), ERR_PARAM_ERROR);
        DlgKelSetParam dlg(false);
        dlg.SetDev(a.dev);
        QLabel *said = dlg.findChild<QLabel *>(QStringLiteral("lbReplyRefused"));
        ASSERT_NE(said, nullptr);
        ASSERT_TRUE(said->isVisibleTo(&dlg)) << "the reply is refused";

        KelParam whole;
        KelParamInitDefault(&whole, false);
        whole.survey.EXLN = 81.0f;
        whole.filter.EAZM = 21.5f;
        const std::string path = tmp.path(std::string(row.name) + ".TBL");
        ASSERT_TRUE(KelParamWriteTbl(path.c_str(), whole));
        std::vector<QString> boxes;
        UiSetModalHook([&](QDialog *d) {
            if (auto *fd = qobject_cast<QFileDialog *>(d)) {
                fd->selectFile(QString::fromStdString(path));
                return int(QDialog::Accepted);
            }
            auto *box = qobject_cast<QMessageBox *>(d);
            boxes.push_back(box ? box->text() : d->windowTitle());
            return int(QMessageBox::Ok);
        });
        child<QPushButton>(dlg, "btnImportTbl")->click();
        EXPECT_TRUE(boxes.empty()) << boxes.front().toStdString();
        EXPECT_FALSE(said->isVisibleTo(&dlg)) << said->text().toStdString();
        child<QPushButton>(dlg, "btnSetParam")->click();
        UiSetModalHook(nullptr);
        const std::vector<sim::Request> sets = a.requests(CMD_CODE_KEL_SET_PARAM);
        ASSERT_EQ(sets.size(), 1u) << (boxes.empty() ? std::string() : boxes.back().toStdString());
        EXPECT_EQ(sets[0].frame.find(KEL_TAG_EXLN)->as_f32(), 81.0f);
        EXPECT_EQ(sets[0].frame.find(KEL_TAG_EAZM)->as_f32(), 21.5f);
        const float time = sets[0].frame.find(KEL_TAG_TIME)->as_f32();
        EXPECT_TRUE(time == whole.TIME) << "sent TIME " << time;
        dlg.reject();
    }
}

} // namespace
