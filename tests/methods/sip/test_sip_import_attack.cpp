// Hand-made layout files of the arbitrary array that an import must take whole or refuse by name:
// files a field operator's spreadsheet or editor writes that the imports' line rules did not meet.
// A file said "Import complete" must have given the page every line it holds; a file refused
// leaves the page's list as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

#include "core/geo_acq_test.h"
#include "core/meas/geo_meas_sip.h"
#include "core/sip_station.h"
#include "methods/sip/dlg_sip_main.h"
#include "methods/sip/wdt_sip_param.h"
#include "processing/sip_prm.h"
#include "test_util.h"
#include "ui/ui_modal.h"
#include "views/modal_answers.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

QStringList Items(const QComboBox &c)
{
    QStringList out;
    for (int i = 0; i < c.count(); ++i)
        out << c.itemText(i);
    return out;
}

// A current-point pair file is taken whole ("Import complete" and the list offers each of its
// pairs by name, in its order) or refused with the list as it was. Both a pair's first line whose
// names hold no digit and a file whose lines end in a lone CR (a spreadsheet's "CSV (Macintosh)")
// hold two pairs; a UTF-8 file damaged by one stray byte names its pairs as written, or is refused.
TEST(SipImportAttack, APairFileIsTakenWholeOrRefused)
{
    sip_test::ThreeStations three("sipatk");
    ASSERT_TRUE(three.Found());
    test_util::TempDir tmp("vexa_sip_import_attack");
    DlgSipMain dlg;
    dlg.SetGeoMeas(&three.meas);
    auto *param = dlg.findChild<WdtSipParam *>();
    ASSERT_NE(param, nullptr);
    auto *layout = param->findChild<QComboBox *>(QStringLiteral("cmbSipLayout"));
    auto *pairs = param->findChild<QComboBox *>(QStringLiteral("cmbSipPw"));
    auto *import = param->findChild<QPushButton *>(QStringLiteral("btnImportPw"));
    ASSERT_TRUE(layout && pairs && import);
    UiSetModalHook([](QDialog *) { return int(QMessageBox::Ok); });
    layout->setCurrentIndex(SIP_ALL_GRADIENT);
    UiSetModalHook(nullptr);

    const struct {
        const char *name;
        std::string bytes;
        QStringList pairs;  // what the list offers when the file is taken
    } files[] = {
        {"a first pair of names without digits", "PA,AW,BW\nPB,AE,BE\n", {"PA", "PB"}},
        {"the same under a heading", "供电点,A电极,B电极\nPA,AW,BW\nPB,AE,BE\n", {"PA", "PB"}},
        {"lines ending in a lone CR", "P1,A1,B1\rP2,A2,B2\r", {"P1", "P2"}},
        {"lone CRs, the last line without", "P1,A1,B1\rP2,A2,B2", {"P1", "P2"}},
        // UTF-8 names, and one byte that is no character of any encoding (a damaged copy).
        {"UTF-8 with a stray byte", "供电1,A1,B1\n供电2,A2,B2\nP3,A3,B3\xff\n",
         {QString::fromUtf8("供电1"), QString::fromUtf8("供电2"), QString::fromUtf8("P3")}},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        // The page holds a pair list of its own before each file.
        {
            view_test::Dialogs d;
            d.answers = {view_test::Dialogs::Choose(tmp.write("held.csv", "H1,HA1,HB1\n")),
                         view_test::Dialogs::Return(QMessageBox::Ok)};
            import->click();
            ASSERT_TRUE(d.answers.empty());
            ASSERT_EQ(Items(*pairs), QStringList{QStringLiteral("H1")});
        }
        view_test::Dialogs d;
        d.answers = {view_test::Dialogs::Choose(tmp.write("pairs.csv", f.bytes)),
                     view_test::Dialogs::Return(QMessageBox::Ok)};
        import->click();
        ASSERT_TRUE(d.answers.empty());
        ASSERT_EQ(d.seen.size(), 2u);
        const QString said = d.seen[1].text;
        if (said == QString::fromUtf8("导入完成"))
            EXPECT_EQ(Items(*pairs).join(QLatin1Char('|')).toStdString(), f.pairs.join(QLatin1Char('|')).toStdString())
                << "\"Import complete\" over a file whose pairs the list does not offer";
        else
            EXPECT_EQ(Items(*pairs), QStringList{QStringLiteral("H1")}) << "refused (" << said.toStdString()
                                                                        << ") yet the list changed";
    }
    dlg.reject();
}

// A current-point file whose line names its point with a NUL inside (a damaged file) names another
// point than any line before: the file is refused by that line, or it places A where the file's own
// line for A1 puts it. Seen: the name is stored cut at the NUL, so "A1<NUL>old" is taken as A1 and
// the pair takes that line's x.
TEST(SipImportAttack, APointNamedWithANulIsNoOtherPoint)
{
    using namespace std::string_literals;
    sip_test::ThreeStations three("sipatknul");
    ASSERT_TRUE(three.Found());
    test_util::TempDir tmp("vexa_sip_import_attack_nul");
    DlgSipMain dlg;
    dlg.SetGeoMeas(&three.meas);
    auto *param = dlg.findChild<WdtSipParam *>();
    ASSERT_NE(param, nullptr);
    auto *layout = param->findChild<QComboBox *>(QStringLiteral("cmbSipLayout"));
    auto *ax = param->findChild<QLineEdit *>(QStringLiteral("edtPosAx"));
    ASSERT_TRUE(layout && ax);
    UiSetModalHook([](QDialog *) { return int(QMessageBox::Ok); });
    layout->setCurrentIndex(SIP_ALL_GRADIENT);
    UiSetModalHook(nullptr);
    auto import = [&](const char *button, const std::string &bytes) {
        view_test::Dialogs d;
        d.answers = {view_test::Dialogs::Choose(tmp.write("in.csv", bytes)), view_test::Dialogs::Return(QMessageBox::Ok)};
        param->findChild<QPushButton *>(QString::fromLatin1(button))->click();
        EXPECT_TRUE(d.answers.empty());
        return d.seen.size() == 2u ? d.seen[1].text : QString();
    };
    ASSERT_EQ(import("btnImportPw", "P1,A1,B1\n"), QString::fromUtf8("导入完成"));
    ASSERT_EQ(import("btnImportPwPoint", "A1,-100.5,3\nB1,1000,-2.5\n"), QString::fromUtf8("导入完成"));
    ASSERT_EQ(ax->text(), QStringLiteral("-100.5"));
    const QString said = import("btnImportPwPoint", "A1\0old,512,0\nA1,-200.5,3\nB1,1000,-2.5\n"s);
    if (said == QString::fromUtf8("导入完成"))
        EXPECT_EQ(ax->text().toStdString(), "-200.5") << "the file's A1 is at -200.5";
    else
        EXPECT_EQ(ax->text().toStdString(), "-100.5") << "refused (" << said.toStdString() << ") yet A moved";
    dlg.reject();
}

// With the last station measuring the current, its channels measure no potential: a channel file
// that gives every channel of the other stations, and none of that one, gives every channel the
// page needs. It is taken ("导入完成"), and the start has all it needs; or, were the station's rows
// needed, the start would say so. Seen: refused for lacking that station's CH1.
TEST(SipImportAttack, AChannelFileNeedsNoRowsForTheCurrentStation)
{
    sip_test::ThreeStations three("sipatkcur");
    ASSERT_TRUE(three.Found());
    test_util::TempDir tmp("vexa_sip_import_attack_cur");
    DlgSipMain dlg;
    dlg.SetGeoMeas(&three.meas);
    auto *param = dlg.findChild<WdtSipParam *>();
    ASSERT_NE(param, nullptr);
    UiSetModalHook([](QDialog *) { return int(QMessageBox::Ok); });
    param->findChild<QComboBox *>(QStringLiteral("cmbSipLayout"))->setCurrentIndex(SIP_ALL_GRADIENT);
    param->findChild<QRadioButton *>(QStringLiteral("rdCurrStationName"))->click();
    param->findChild<QComboBox *>(QStringLiteral("cmbCurrStationName"))->setCurrentIndex(2);
    UiSetModalHook(nullptr);
    auto import = [&](const char *button, const std::string &bytes) {
        view_test::Dialogs d;
        d.answers = {view_test::Dialogs::Choose(tmp.write("in.csv", bytes)), view_test::Dialogs::Return(QMessageBox::Ok)};
        param->findChild<QPushButton *>(QString::fromLatin1(button))->click();
        EXPECT_TRUE(d.answers.empty());
        return d.seen.size() == 2u ? d.seen[1].text.toStdString() : std::string();
    };
    std::string channels;
    for (int s = 0; s < 2; ++s)
        for (int c = 1; c <= 6; ++c)
            channels += three.s[s].dev->m_name + ",CH" + std::to_string(c) + ",E" + std::to_string(s * 6 + c) + ",E" +
                        std::to_string(s * 6 + c + 1) + "\n";
    std::string poles;
    for (int e = 1; e <= 13; ++e)
        poles += "E" + std::to_string(e) + "," + std::to_string(e * 10) + ",0\n";
    EXPECT_EQ(import("btnImportPw", "P1,A1,B1\n"), "导入完成");
    EXPECT_EQ(import("btnImportPwPoint", "A1,-1000,0\nB1,1000,0\n"), "导入完成");
    EXPECT_EQ(import("btnImportDevChannelCfg", channels), "导入完成");
    EXPECT_EQ(import("btnImportChannelPoleCfg", poles), "导入完成");
    EXPECT_EQ(param->CheckParam().toStdString(), "");
    dlg.reject();
}

// An SPM file of version 2 ends with its electrode list: a copy cut anywhere in that list (or before
// it) is a file cut short, refused as any other cut, with the block as it was. Only the file taken
// whole says "参数导入成功！" and brings its project name.
TEST(SipImportAttack, AParameterFileCutInItsElectrodeListIsRefused)
{
    sip_test::ThreeStations three("sipatkspm");
    ASSERT_TRUE(three.Found());
    test_util::TempDir tmp("vexa_sip_import_attack_spm");
    DlgSipMain dlg;
    dlg.SetGeoMeas(&three.meas);
    auto *param = dlg.findChild<WdtSipParam *>();
    ASSERT_NE(param, nullptr);
    std::string whole;
    {
        const std::string path = tmp.path("export.SPM");
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(three.meas.ExportParamFile(f));
        std::fclose(f);
        whole = test_util::TempDir::read(path);
    }
    // The file's project name made its own: version, block version, then the name's length (with
    // its NUL) and bytes.
    ASSERT_GT(whole.size(), 12u);
    int32_t len = 0;
    std::memcpy(&len, whole.data() + 8, 4);
    ASSERT_GT(len, 0);
    const std::string original = whole;
    const std::string name("CUTPJ", 6);
    const int32_t name_len = int32_t(name.size());
    whole = whole.substr(0, 8) + std::string(reinterpret_cast<const char *>(&name_len), 4) + name +
            whole.substr(12 + size_t(len));
    const std::string held = three.meas.GetParamMeasSip()->project_name;
    ASSERT_NE(held, "CUTPJ");
    // The list of an empty layout: its version and its count of points, the file's last 8 bytes.
    const struct {
        const char *name;
        std::string bytes;
        bool taken;
    } rows[] = {
        {"without its electrode list", whole.substr(0, whole.size() - 8), false},
        {"cut inside the list's version", whole.substr(0, whole.size() - 6), false},
        {"cut before the list's count", whole.substr(0, whole.size() - 4), false},
        {"cut one byte before its end", whole.substr(0, whole.size() - 1), false},
        {"whole", whole, true},
    };
    QPushButton *import = param->findChild<QPushButton *>(QStringLiteral("btnImportPrm"));
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        // The survey's own set-up again before each file.
        {
            view_test::Dialogs d;
            d.answers = {view_test::Dialogs::Choose(tmp.write("held.SPM", original)),
                         view_test::Dialogs::Return(QMessageBox::Ok)};
            import->click();
            ASSERT_TRUE(d.answers.empty());
            ASSERT_EQ(std::string(three.meas.GetParamMeasSip()->project_name), held);
        }
        view_test::Dialogs d;
        d.answers = {view_test::Dialogs::Choose(tmp.write("cut.SPM", r.bytes)),
                     view_test::Dialogs::Return(QMessageBox::Ok)};
        import->click();
        ASSERT_TRUE(d.answers.empty());
        ASSERT_EQ(d.seen.size(), 2u);
        const std::string proj = three.meas.GetParamMeasSip()->project_name;
        if (r.taken) {
            EXPECT_EQ(d.seen[1].text, QString::fromUtf8("参数导入成功！"));
            EXPECT_EQ(proj, "CUTPJ");
        } else {
            EXPECT_NE(d.seen[1].text, QString::fromUtf8("参数导入成功！")) << "a file cut short said imported";
            EXPECT_EQ(proj, held) << "the block took a file cut short";
        }
    }
    dlg.reject();
}

} // namespace
