// Hand-made TBL files that the KEL parameter page must take whole or refuse by key: a name record
// whose text is longer than the block field it goes into, in any of the record's text types.
#include "methods/kel/dlg_kel_set_param.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "core/acq/geo_acq_kel.h"
#include "core/station/board.h"
#include "core/station/dev.h"
#include "foundation/byte_order.h"
#include "processing/tbl_file.h"
#include "test_util.h"
#include "views/modal_answers.h"

namespace {

constexpr uint32_t kBoards1k = 1u << BOARD_TYPE_AD1282;
constexpr uint32_t kKelMethods = (1u << GEO_AMT) | (1u << GEO_MT);

// An MT page bound to an offline station whose KEL objects sit on a 1 kHz board.
struct Page {
    Page() : dev(std::make_shared<CDev>(nullptr, "kelatk")), dlg(false)
    {
        dev->BuildBoardsAndAcqs(kBoards1k, kKelMethods);
        dev->m_info->UpdateStatus([](DevStatus &s) {
            byte_order::put_le32(s.bytes + 12, BOARD_TYPE_AD1282);
            s.SetJobState(0);
        });
        acq = dev->GetGeoAcqKel(false);
        dlg.SetDev(dev);
    }
    QString Text(const char *name) { return dlg.findChild<QLineEdit *>(QString::fromLatin1(name))->text(); }

    CDevPtr dev;
    std::shared_ptr<CGeoAcqKel> acq;
    DlgKelSetParam dlg;
};

size_t RecordAt(const std::string &bytes, const char *key)
{
    for (size_t at = 0; at + TBL_RECORD_SIZE <= bytes.size(); at += TBL_RECORD_SIZE)
        if (strncmp(bytes.data() + at, key, TBL_KEY_LEN) == 0)
            return at;
    ADD_FAILURE() << "no " << key;
    return 0;
}

// The record of key retyped and given value's bytes (at most the 13 value bytes; the rest NUL).
std::string WithText(std::string bytes, const char *key, uint8_t type, const std::string &value)
{
    const size_t at = RecordAt(bytes, key);
    bytes[at + 11] = char(type);
    std::string v = value;
    v.resize(TBL_VALUE_SIZE, '\0');
    bytes.replace(at + 12, TBL_VALUE_SIZE, v);
    return bytes;
}

// A name of 9 to 13 characters in a record of either text type, with or without its NUL, is longer
// than the block field (8 bytes) it would go into: the import refuses the file by that key in a
// box, and the page and the block keep their own, as a name typed one byte too long is refused.
TEST(KelTblImportAttack, ANameLongerThanItsFieldIsRefusedInEveryTextType)
{
    test_util::TempDir dir("vexa_kel_tbl_attack");
    std::string whole;
    {
        Page p;
        KelParam prm = {};
        prm.survey = p.acq->GetSurveyBlock();
        prm.gain = p.acq->GetGainBlock();
        prm.time = p.acq->GetTimeBlock();
        prm.filter = p.acq->GetFilterBlock();
        prm.TIME = p.acq->GetAumtTime();
        ASSERT_TRUE(KelParamWriteTbl(dir.path("whole.TBL").c_str(), prm));
        std::ifstream in(dir.path("whole.TBL"), std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_EQ(whole.size(), size_t(TBL_TEMPLATE_RECORDS * TBL_RECORD_SIZE));
    }
    const struct {
        const char *name;
        const char *key;
        const char *edit;
        uint8_t type;
        std::string value;
    } rows[] = {
        // Controls: a name of 8 characters fits.
        {"the survey, 8 characters in a 12-character record", "SRVY", "edtProjName", TBL_TYPE_STR12, "SURVEY-8"},
        {"the site, 8 characters in an 8-character record", "SITE", "edtPointName", TBL_TYPE_STR8, "SITE0008"},
        {"the survey, 10 characters in a 12-character record", "SRVY", "edtProjName", TBL_TYPE_STR12, "SURVEY-010"},
        {"the survey, 10 characters in an 8-character record", "SRVY", "edtProjName", TBL_TYPE_STR8, "SURVEY-010"},
        {"the site, 12 characters in an 8-character record", "SITE", "edtPointName", TBL_TYPE_STR8, "SITE00000012"},
        {"the file, 13 characters and no NUL in an 8-character record", "FILE", "edtFileName", TBL_TYPE_STR8,
         "FILE000000013"},
        {"a coil, 9 characters in an 8-character record", "HXSN", "edtCoilHx", TBL_TYPE_STR8, "COIL00009"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        Page p;
        const QString before = p.Text(r.edit);
        const KelSurveyBlock held = p.acq->GetSurveyBlock();
        const std::string file = dir.write("named.TBL", WithText(whole, r.key, r.type, r.value));
        view_test::Dialogs d;
        d.answers = {view_test::Dialogs::Choose(file), view_test::Dialogs::Return(QMessageBox::Ok)};
        p.dlg.findChild<QPushButton *>(QStringLiteral("btnImportTbl"))->click();
        if (r.value.size() <= 8) {
            EXPECT_EQ(d.seen.size(), 1u) << "a file that fits is taken without a box";
            EXPECT_EQ(p.Text(r.edit).toStdString(), r.value);
            continue;
        }
        d.answers.clear();
        if (d.seen.size() != 2u) {
            ADD_FAILURE() << "taken without a word; the page shows \"" << p.Text(r.edit).toStdString()
                          << "\" for the file's \"" << r.value << "\"";
            continue;
        }
        EXPECT_TRUE(d.seen[1].text.contains(QString::fromLatin1(r.key))) << d.seen[1].text.toStdString();
        EXPECT_EQ(p.Text(r.edit), before);
        const KelSurveyBlock now = p.acq->GetSurveyBlock();
        EXPECT_EQ(memcmp(&now, &held, sizeof now), 0) << "the block took part of the file";
    }
}

} // namespace
