// Hand-made layout files of the arbitrary array that an import must take whole or refuse by name:
// files a field operator's spreadsheet or editor writes that the imports' line rules did not meet.
// A file said "Import complete" must have given the page every line it holds; a file refused
// leaves the page's list as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QTest>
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
#include "ui/field_sweep.h"
#include "test_util.h"
#include "ui/ui_modal.h"
#include "views/modal_answers.h"
#include "views/plot_fixture.h"
#include "widget_shot.h"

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

// ---- the sweep: each kind of damage above, generated over every line of the four layout files and
// over the SPM file ----

// A file made of a good one, and what must become of it.
struct Damaged {
    enum Outcome {
        REFUSED, // refused, the box naming one of needles; the page and the stations as they were
        SAME,    // "Import complete", and the page and the stations as the good file left them
        EITHER,  // refused as above, or taken: a file cut at a line's end is a shorter whole file
        TAKEN,   // "Import complete", and check() holds
    };
    std::string what;
    std::string bytes;
    Outcome outcome = REFUSED;
    QStringList needles;
    std::function<std::string()> check;
};

// A good layout file of whole lines (each ended by a line feed, no heading) and its shape.
struct LayoutFile {
    const char *button;
    std::string good;
    int cols;
    std::string heading;  // the columns' own names
};

std::vector<std::string> SplitLines(const std::string &text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::string JoinLines(const std::vector<std::string> &lines, const std::string &end = "\n")
{
    std::string out;
    for (const std::string &l : lines)
        out += l + end;
    return out;
}

// The line numbered l (from 0) with text inserted at the end of its field c.
std::string InsertInField(const std::string &line, int c, const std::string &text)
{
    size_t at = 0;
    for (int i = 0; i < c; ++i)
        at = line.find(',', at) + 1;
    const size_t end = line.find(',', at);
    return line.substr(0, end) + text + (end == std::string::npos ? std::string() : line.substr(end));
}

QString LineNo(size_t l)
{
    return QString::fromUtf8("第%1行").arg(l + 1);
}

// Every damage of the kinds the hand-made files showed, over every line of the file: the line ends
// a spreadsheet or an old editor writes, a heading, a first line whose digits were mistyped into
// letters (a data line that failed to read is no heading), a stray byte that is no character of
// the file's encoding, a NUL inside a name, and the file cut after every byte.
std::vector<Damaged> DamagedOf(const LayoutFile &f, const std::function<std::string()> &first_misread)
{
    std::vector<Damaged> out;
    const std::vector<std::string> lines = SplitLines(f.good);
    std::string lone_cr = JoinLines(lines, "\r");
    out.push_back({"CR LF line ends", JoinLines(lines, "\r\n"), Damaged::SAME, {}, nullptr});
    out.push_back({"lone CR line ends", lone_cr, Damaged::SAME, {}, nullptr});
    lone_cr.pop_back();
    out.push_back({"lone CR line ends, the last line without", lone_cr, Damaged::SAME, {}, nullptr});
    out.push_back({"a heading of the columns' names", f.heading + "\n" + f.good, Damaged::SAME, {}, nullptr});
    {
        std::vector<std::string> m = lines;
        for (char &ch : m[0]) {
            if (ch >= '0' && ch <= '9')
                ch = "OlZEASGTBq"[ch - '0'];
        }
        Damaged d{"the first line's digits mistyped as letters", JoinLines(m), Damaged::REFUSED,
                  {LineNo(0), QString::fromUtf8("缺少")}, nullptr};
        if (first_misread) {
            d.outcome = Damaged::TAKEN;
            d.check = first_misread;
        }
        out.push_back(d);
    }
    const char stray[] = {'\xFF', '\x80', '\xC3'};
    for (size_t l = 0; l < lines.size(); ++l) {
        for (size_t b = 0; b < sizeof stray; ++b) {
            std::vector<std::string> m = lines;
            const int c = int((l + b) % size_t(f.cols));
            m[l] = InsertInField(m[l], c, std::string(1, stray[b]));
            out.push_back({"a stray byte in line " + std::to_string(l + 1) + " column " + std::to_string(c + 1),
                           JoinLines(m), Damaged::REFUSED, {LineNo(l)}, nullptr});
        }
        std::vector<std::string> m = lines;
        const int c = f.cols == 4 ? int(l % 4) : 0;
        m[l] = InsertInField(m[l], c, std::string("\0old", 4));
        out.push_back({"a NUL in the name of line " + std::to_string(l + 1) + " column " + std::to_string(c + 1),
                       JoinLines(m), Damaged::REFUSED, {LineNo(l)}, nullptr});
    }
    for (size_t len = 1; len < f.good.size(); ++len) {
        const std::string cut = f.good.substr(0, len);
        Damaged d{"cut after byte " + std::to_string(len), cut, Damaged::EITHER, {LineNo(0), QString::fromUtf8("缺少")}, nullptr};
        if (cut.back() != '\n') {
            // The line cut short: refused by it unless it still holds every column (its last cut);
            // a coordinate cut into no number is refused by its point or electrode.
            const size_t l = size_t(std::count(cut.begin(), cut.end(), '\n'));
            const std::string part = cut.substr(cut.rfind('\n') == std::string::npos ? 0 : cut.rfind('\n') + 1);
            const QStringList fields = QString::fromUtf8(part.c_str()).split(QLatin1Char(','));
            bool whole = fields.size() >= f.cols;
            for (int c = 0; whole && c < f.cols; ++c)
                whole = !fields[c].trimmed().isEmpty();
            d.needles = QStringList{LineNo(l)};
            if (!whole)
                d.outcome = Damaged::REFUSED;
            else
                d.needles << QString::fromUtf8("缺少") << fields[0].trimmed() + QString::fromUtf8("的");
        }
        out.push_back(d);
    }
    return out;
}

// The page and what it holds: the fields, the tables and the pair list shown, the block and every
// station's record and lists.
QByteArray PageHolds(WdtSipParam *param, CGeoMeasSip &meas)
{
    QByteArray b = field_sweep::PageShown(param);
    const QComboBox *pw = param->findChild<QComboBox *>(QStringLiteral("cmbSipPw"));
    for (int i = 0; i < pw->count(); ++i)
        b += pw->itemText(i).toUtf8() + '\n';
    b += QByteArray(reinterpret_cast<const char *>(meas.GetParamMeasSip()), int(sizeof(SipPrmMeas)));
    for (int i = 0; i < meas.GetGeoAcqCnt(); ++i) {
        const std::shared_ptr<CGeoAcqSip> acq = meas.GetGeoAcqSip(i);
        const SipPrmCh rec = acq->GetParamDev();
        b += QByteArray(reinterpret_cast<const char *>(&rec), int(sizeof rec));
        for (const SipPolePoint &p : acq->GetPolePoints())
            b += QByteArray(reinterpret_cast<const char *>(&p), int(sizeof p));
        for (const SipChPoleCfg &c : acq->GetChPoleCfgs())
            b += QByteArray(reinterpret_cast<const char *>(&c), int(sizeof c));
    }
    for (const SipPolePoint &p : meas.GetNameList())
        b += QByteArray(reinterpret_cast<const char *>(&p), int(sizeof p));
    return b;
}

// Each import of the arbitrary array, with every damaged file made of its good one: refused by the
// line it cannot take (or the name it lacks) with the page and the stations as they were, or taken
// whole. The current is measured by the third station, whose channels need no electrodes. Then the
// SPM file the page exports, cut after every byte of its end and at a stride before: refused, and
// nothing taken.
TEST(SipImportAttack, EveryKindOfDamageOverEveryLineOfEachImport)
{
    sip_test::ThreeStations three("sipsweep");
    ASSERT_TRUE(three.Found());
    test_util::TempDir tmp("vexa_sip_import_sweep_attack");
    DlgSipMain dlg;
    dlg.SetGeoMeas(&three.meas);
    auto *param = dlg.findChild<WdtSipParam *>();
    ASSERT_NE(param, nullptr);
    UiSetModalHook([](QDialog *) { return int(QMessageBox::Ok); });
    param->findChild<QComboBox *>(QStringLiteral("cmbSipLayout"))->setCurrentIndex(SIP_ALL_GRADIENT);
    param->findChild<QRadioButton *>(QStringLiteral("rdCurrStationName"))->click();
    param->findChild<QComboBox *>(QStringLiteral("cmbCurrStationName"))->setCurrentIndex(2);
    UiSetModalHook(nullptr);
    auto *pw = param->findChild<QComboBox *>(QStringLiteral("cmbSipPw"));
    auto *channel_table = param->findChild<QAbstractItemView *>(QStringLiteral("tbDevChannelLay"));
    ASSERT_TRUE(pw && channel_table);

    // UTF-8 names (a field computer's Chinese) in every file, so that each is read as UTF-8.
    std::string channels, poles;
    for (int s = 0; s < 3; ++s) {
        for (int c = 1; c <= 6; ++c)
            channels += three.s[s].dev->m_name + ",CH" + std::to_string(c) + ",电" + std::to_string(s * 6 + c) + ",电" +
                        std::to_string(s * 6 + c + 1) + "\n";
    }
    for (int e = 1; e <= 19; ++e)
        poles += "电" + std::to_string(e) + "," + std::to_string(e * 10) + ".5,-" + std::to_string(e) + "\n";
    const LayoutFile files[] = {
        {"btnImportPw", "供电1,甲1,乙1\n供电2,甲2,乙2\n", 3, "供电点,A电极,B电极"},
        {"btnImportPwPoint", "甲1,-100.5,3\n乙1,1000,-2.5\n甲2,-50,1.5\n乙2,500,2\n", 3, "name,x,y"},
        {"btnImportDevChannelCfg", channels, 4, "仪器号,通道号,M电极,N电极"},
        {"btnImportChannelPoleCfg", poles, 3, "电极,X(m),Y(m)"},
    };
    struct Pressed {
        QString said;
        QByteArray holds;
    };
    auto press = [&](const char *button, const std::string &bytes) {
        view_test::Dialogs d;
        d.answers = {view_test::Dialogs::Choose(tmp.write("in.csv", bytes)), view_test::Dialogs::Return(QMessageBox::Ok)};
        param->findChild<QPushButton *>(QString::fromLatin1(button))->click();
        EXPECT_TRUE(d.answers.empty()) << button;
        return Pressed{d.seen.size() == 2u ? d.seen[1].text : QString(), PageHolds(param, three.meas)};
    };
    const QString complete = QString::fromUtf8("导入完成");
    QByteArray good_holds;
    auto restore = [&] {
        for (const LayoutFile &f : files)
            EXPECT_EQ(press(f.button, f.good).said, complete) << f.button;
        good_holds = PageHolds(param, three.meas);
    };
    restore();
    ASSERT_EQ(param->CheckParam().toStdString(), "");

    auto items = [&] {
        QStringList out;
        for (int i = 0; i < pw->count(); ++i)
            out << pw->itemText(i);
        return out.join(QLatin1Char('|')).toStdString();
    };
    // The pair file's lines are names only: with its digits mistyped, its first line is a pair still.
    const std::function<std::string()> pair_misread = [&] {
        return items() == "供电l|供电2" ? std::string() : "the list offers " + items();
    };
    size_t tried = 0, refused = 0;
    for (const LayoutFile &f : files) {
        SCOPED_TRACE(f.button);
        std::vector<Damaged> damaged = DamagedOf(f, std::string(f.button) == "btnImportPw" ? pair_misread : nullptr);
        if (std::string(f.button) == "btnImportDevChannelCfg") {
            const std::vector<std::string> lines = SplitLines(f.good);
            const auto rows = [&](size_t from, size_t to, size_t skip = SIZE_MAX) {
                std::vector<std::string> m;
                for (size_t l = from; l < to; ++l) {
                    if (l != skip)
                        m.push_back(lines[l]);
                }
                return JoinLines(m);
            };
            // The station measuring the current may be left out, whole; a channel that measures
            // potential may not, and a station given in part is no station whose rows the table
            // can place by their order.
            damaged.push_back({"the current-measuring station left out", rows(0, 12), Damaged::TAKEN, {}, [&] {
                                   const std::string check = param->CheckParam().toStdString();
                                   const int shown = channel_table->model()->rowCount();
                                   return check.empty() && shown == 12 ? std::string()
                                                                       : check + " rows " + std::to_string(shown);
                               }});
            damaged.push_back({"a measuring channel left out", rows(0, 18, 9), Damaged::REFUSED,
                               {QString::fromUtf8("缺少采集站%1的CH4").arg(QString::fromStdString(three.s[1].dev->m_name))},
                               nullptr});
            damaged.push_back({"the current-measuring station given in part", rows(0, 17), Damaged::REFUSED,
                               {QString::fromUtf8("缺少采集站%1的CH6").arg(QString::fromStdString(three.s[2].dev->m_name))},
                               nullptr});
        }
        for (const Damaged &d : damaged) {
            SCOPED_TRACE(d.what);
            ++tried;
            const Pressed p = press(f.button, d.bytes);
            const bool taken = p.said == complete;
            bool named = false;
            for (const QString &n : d.needles)
                named = named || p.said.contains(n);
            switch (d.outcome) {
            case Damaged::REFUSED:
                EXPECT_FALSE(taken);
                EXPECT_TRUE(named) << p.said.toStdString();
                break;
            case Damaged::SAME:
                EXPECT_TRUE(taken) << p.said.toStdString();
                EXPECT_TRUE(p.holds == good_holds) << "taken, yet the page holds another layout";
                break;
            case Damaged::EITHER:
                EXPECT_TRUE(taken || named) << p.said.toStdString();
                break;
            case Damaged::TAKEN:
                EXPECT_TRUE(taken) << p.said.toStdString();
                EXPECT_EQ(d.check(), "");
                break;
            }
            if (!taken) {
                ++refused;
                EXPECT_TRUE(p.holds == good_holds) << "refused (" << p.said.toStdString() << "), yet the page changed";
            } else if (p.holds != good_holds) {
                restore();
            }
            if (HasFailure())
                return;
        }
    }
    std::printf("layout files | %zu damaged files tried, %zu refused\n", tried, refused);
    EXPECT_GT(refused, tried / 2);

    // The SPM file as the page exports it, cut: each refused with nothing taken.
    std::string spm;
    {
        const std::string path = tmp.path("survey.SPM");
        FILE *out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_TRUE(three.meas.ExportParamFile(out));
        std::fclose(out);
        spm = test_util::TempDir::read(path);
    }
    auto *import_prm = param->findChild<QPushButton *>(QStringLiteral("btnImportPrm"));
    auto import_spm = [&](const std::string &bytes) {
        view_test::Dialogs d;
        d.answers = {view_test::Dialogs::Choose(tmp.write("in.SPM", bytes)), view_test::Dialogs::Return(QMessageBox::Ok)};
        import_prm->click();
        EXPECT_TRUE(d.answers.empty());
        return d.seen.size() == 2u ? d.seen[1].text : QString();
    };
    const QString imported = QString::fromUtf8("参数导入成功！");
    ASSERT_EQ(import_spm(spm), imported);
    const QByteArray spm_holds = PageHolds(param, three.meas);
    // Every byte of the last records and the electrode list, a stride before.
    const size_t tail_from = spm.size() > 2048 ? spm.size() - 2048 : 0;
    size_t cuts = 0;
    for (size_t len = 0; len < spm.size(); len += len < tail_from ? 13 : 1) {
        SCOPED_TRACE("SPM cut after byte " + std::to_string(len));
        ++cuts;
        EXPECT_NE(import_spm(spm.substr(0, len)), imported);
        EXPECT_TRUE(PageHolds(param, three.meas) == spm_holds) << "a file cut short changed the page";
        if (HasFailure())
            return;
    }
    std::printf("SPM | %zu cuts of %zu bytes refused\n", cuts, spm.size());
    dlg.reject();
}

// The refusal of a layout file by a character no name has, as the operator sees it in Chinese and
// in English: a pair file with a stray byte, and an electrode file with a NUL inside a name. The
// page keeps showing what it held.
TEST(SipImportAttack, PicturesOfAFileRefusedForACharacter)
{
    using namespace std::string_literals;
    sip_test::ThreeStations three("sipatkshot");
    ASSERT_TRUE(three.Found());
    test_util::TempDir tmp("vexa_sip_import_attack_shot");
    DlgSipMain dlg;
    dlg.resize(1280, 760);
    auto *param = dlg.findChild<WdtSipParam *>();
    dlg.SetGeoMeas(&three.meas);
    ASSERT_NE(param, nullptr);
    UiSetModalHook([](QDialog *) { return int(QMessageBox::Ok); });
    param->findChild<QComboBox *>(QStringLiteral("cmbSipLayout"))->setCurrentIndex(SIP_ALL_GRADIENT);
    UiSetModalHook(nullptr);
    {
        view_test::Dialogs d;
        d.answers = {view_test::Dialogs::Choose(tmp.write("good.csv", "供电1,A1,B1\n")), view_test::Dialogs::Return(QMessageBox::Ok)};
        param->findChild<QPushButton *>(QStringLiteral("btnImportPw"))->click();
        ASSERT_TRUE(d.answers.empty());
    }
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const std::string pairs = tmp.write("pairs.csv", "供电1,A1,B1\n供电2,A2\xff,B2\n");
    const std::string poles = tmp.write("poles.csv", "E1,0,0\nE2\0old,20,0\n"s);
    for (const bool english : {false, true}) {
        std::unique_ptr<views_test::English> en;
        if (english)
            en = std::make_unique<views_test::English>();
        const struct {
            const char *button;
            const std::string &path;
            const char *shot;
            const char *zh;
            const char *en;
        } cases[] = {
            {"btnImportPw", pairs, "sip_pair_stray_byte_refused",
             "配置文件错误，导入失败！\n供电点配置第2行的A电极含有无法识别的字符！\n文件：%1",
             "Configuration file error: import failed!\nCurrent-point pairs, row 2, A electrode holds a character that "
             "cannot be read!\nFile: %1"},
            {"btnImportChannelPoleCfg", poles, "sip_pole_nul_refused",
             "配置文件错误，导入失败！\n电极坐标配置第2行的电极含有无法识别的字符！\n文件：%1",
             "Configuration file error: import failed!\nElectrode coordinates, row 2, Electrode holds a character that "
             "cannot be read!\nFile: %1"},
        };
        for (const auto &c : cases) {
            const QByteArray shown = field_sweep::PageShown(param);
            view_test::Dialogs d;
            QString text;
            d.answers = {view_test::Dialogs::Choose(c.path), [&](QDialog *box) {
                             text = qobject_cast<QMessageBox *>(box)->text();
                             box->show();
                             test_util::SaveWidgetShot(*box, QStringLiteral("%1_%2.png").arg(QLatin1String(c.shot),
                                                                                            english ? "en" : "zh"));
                             box->hide();
                             return int(QMessageBox::Ok);
                         }};
            param->findChild<QPushButton *>(QString::fromLatin1(c.button))->click();
            ASSERT_TRUE(d.answers.empty()) << c.button;
            EXPECT_EQ(text.toStdString(),
                      QString::fromUtf8(english ? c.en : c.zh).arg(QString::fromStdString(c.path)).toStdString());
            EXPECT_TRUE(field_sweep::PageShown(param) == shown) << c.button << ": the page shows what it held";
        }
    }
    dlg.reject();
}

} // namespace
