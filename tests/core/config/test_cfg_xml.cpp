// The settings file and the protected password through the key file. Every case works in its own
// working folder with a made-up user whose D-Bus session cannot be reached, so the Secret Service
// never answers and no real keyring or home folder is touched.
#include "core/config/cfg_dev_param.h"
#include "core/config/cfg_xml.h"

#include "foundation/clog.h"
#include "platform/secret/plat_secret.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <clocale>
#include <memory>
#include <cstdio>
#include <sys/stat.h>

namespace {

// Held as UTF-8 bytes with letters outside ASCII, so each round trip also covers the conversion to
// QString and back. TearDown looks for exactly these bytes in the log.
const std::string kPassword = "Pässwörd-密码-1";

// The text with its "%s" replaced by the password.
std::string with_password(const std::string &text)
{
    // The text must hold a "%s", and just the first one is replaced: "a%sb" gives at = 1, so the
    // result is "a", the password, then "b" from position 3 on.
    const size_t at = text.find("%s");
    return text.substr(0, at) + kPassword + text.substr(at + 2);
}

// The path is relative, so it reads the current case's own folder. A file that does not exist
// reads as "", which the cases use to show that nothing has been saved yet.
std::string file_text()
{
    return test_util::TempDir::read("cfg_center.xml");
}

class CfgXml : public testing::Test {
protected:
    // Runs once for the suite, so the capturing sink is registered a single time; SetUp empties
    // what it caught instead of adding it again.
    static void SetUpTestSuite()
    {
        clog_init(false);
        clog_add_sink("capture", &test_util::LogCapture::write, nullptr);
    }
    // Without this, a has() check could be met by a line that an earlier case logged.
    void SetUp() override { test_util::LogCapture::get().clear(); }
    void TearDown() override
    {
        // The writer is set for the whole process. A case that leaves early through an ASSERT
        // while a failing writer is in place would otherwise hand it on to the next case.
        CfgXmlSetWriter(nullptr);
        // Whatever failed or was refused, the password itself never reaches the log.
        EXPECT_EQ(test_util::LogCapture::get().text().find(kPassword), std::string::npos);
    }

    // GoogleTest builds a new fixture object for each case, so every case starts without a
    // settings file.
    test_util::WorkDir m_work{"vexa_cfg"};
    // The true takes the D-Bus session away, which is why the sealed values below carry the key
    // file's store byte and not the service's.
    test_util::PrivateUserDirs m_user{"vexa_user", true};
};

TEST_F(CfgXml, MissingFileGivesDefaultsAndTheFirstSaveWritesEveryKeyReadSoFar)
{
    CCfgXml cfg(QStringLiteral("./cfg_center.xml"));
    // A getter that misses its key returns the default but also puts an empty element in the
    // document. The save further down therefore lists these keys in the order they were asked for,
    // with the saved key last.
    EXPECT_EQ(cfg.GetString(QStringLiteral("Devs"), QStringLiteral("none")), QStringLiteral("none"));
    EXPECT_EQ(cfg.GetInt(QStringLiteral("Count"), 7), 7);
    EXPECT_TRUE(cfg.GetBool(QStringLiteral("SIPThreshold/app_err_valid"), true));
    EXPECT_EQ(cfg.GetDouble(QStringLiteral("SIPThreshold/app_err_value"), 0.25), 0.25);
    EXPECT_TRUE(cfg.GetWorkspaces().isEmpty());
    EXPECT_EQ(file_text(), "");  // reading writes nothing

    cfg.SaveString(QStringLiteral("DevMgrCols"), QStringLiteral("0,18,3"));
    EXPECT_EQ(file_text(), "<Configs>\n"
                           "    <Devs/>\n"
                           "    <Count/>\n"
                           "    <SIPThreshold>\n"
                           "        <app_err_valid/>\n"
                           "        <app_err_value/>\n"
                           "    </SIPThreshold>\n"
                           "    <Workspaces/>\n"
                           "    <DevMgrCols>0,18,3</DevMgrCols>\n"
                           "</Configs>\n");

    // The first object would answer from its own document; a new one has to take the value from
    // the disk.
    CCfgXml again(QStringLiteral("./cfg_center.xml"));
    EXPECT_EQ(again.GetString(QStringLiteral("DevMgrCols"), QString()), QStringLiteral("0,18,3"));
}

TEST_F(CfgXml, TheSixThresholdKeysShareOneParentAndReadBack)
{
    {
        CCfgXml cfg(QStringLiteral("cfg_center.xml"));
        cfg.SetBool(QString::fromLatin1(CFG_KEY_SIP_APP_ERR_VALID), true);
        cfg.SetDouble(QString::fromLatin1(CFG_KEY_SIP_APP_ERR_VALUE), 0.01);
        cfg.SetBool(QString::fromLatin1(CFG_KEY_SIP_CP_ERR_VALID), false);
        cfg.SetDouble(QString::fromLatin1(CFG_KEY_SIP_CP_ERR_VALUE), 0.005);
        cfg.SetBool(QString::fromLatin1(CFG_KEY_SIP_FS_ERR_VALID), true);
        // A value that six fixed decimals would lose: "%f" turns 2.5e-7 into 0.000000.
        cfg.SetDouble(QString::fromLatin1(CFG_KEY_SIP_FS_ERR_VALUE), 2.5e-7);
        EXPECT_EQ(file_text(), "");  // set without saving
        ASSERT_TRUE(cfg.Save());
    }
    const std::string text = file_text();
    // The six keys are paths with the same first part, and setting each must find the parent the
    // first one made. A parent per key would hide all but the first, since reading uses the first
    // of equal siblings.
    EXPECT_EQ(test_util::count_of(text, "<SIPThreshold>"), 1u);
    EXPECT_NE(text.find("<fs_err_value>2.5e-07</fs_err_value>"), std::string::npos) << text;
    EXPECT_NE(text.find("<cp_err_valid>FALSE</cp_err_valid>"), std::string::npos) << text;

    CCfgXml cfg(QStringLiteral("cfg_center.xml"));
    EXPECT_EQ(cfg.GetRoot().firstChildElement().childNodes().count(), 6);
    // The defaults passed here differ from the stored values (false against TRUE, true against
    // FALSE, 0 against the numbers), so a key that was not found cannot pass as one that was read.
    EXPECT_TRUE(cfg.GetBool(QString::fromLatin1(CFG_KEY_SIP_APP_ERR_VALID), false));
    EXPECT_FALSE(cfg.GetBool(QString::fromLatin1(CFG_KEY_SIP_CP_ERR_VALID), true));
    EXPECT_EQ(cfg.GetDouble(QString::fromLatin1(CFG_KEY_SIP_CP_ERR_VALUE), 0), 0.005);
    EXPECT_EQ(cfg.GetDouble(QString::fromLatin1(CFG_KEY_SIP_FS_ERR_VALUE), 0), 2.5e-7);
}

TEST_F(CfgXml, AForeignRootIsKeptAndDuplicateSiblingsUseTheFirst)
{
    // The root is called Settings, not Configs: the document's root is used whatever its name, and
    // the save below writes it back under that name.
    m_work.write("cfg_center.xml",
                 "<Settings><Devs>a,b</Devs><Devs>c</Devs><Gain>12</Gain><Gain>13</Gain></Settings>");

    CCfgXml cfg(QStringLiteral("cfg_center.xml"));
    EXPECT_EQ(cfg.GetString(QStringLiteral("Devs"), QString()), QStringLiteral("a,b"));
    EXPECT_EQ(cfg.GetString(QStringLiteral("Devs"), QString()).split(','), QStringList({"a", "b"}));
    EXPECT_EQ(cfg.GetInt(QStringLiteral("Gain"), 0), 12);
    cfg.SaveInt(QStringLiteral("Gain"), 99);
    // Writing picks the same sibling as reading: the first Gain goes from 12 to 99 while the
    // second stays 13 and the order of the elements is kept.
    EXPECT_EQ(file_text(), "<Settings>\n"
                           "    <Devs>a,b</Devs>\n"
                           "    <Devs>c</Devs>\n"
                           "    <Gain>99</Gain>\n"
                           "    <Gain>13</Gain>\n"
                           "</Settings>\n");
}

TEST_F(CfgXml, ValuesConvertOrFallBackToTheDefault)
{
    const struct {
        const char *text;
        // Two columns tell a parsed flag from a fallback. Equal values mean the text was
        // understood, as "False" gives false both times; false then true means the default came
        // back, as for "1", which is a number but no flag.
        bool as_bool_def_false, as_bool_def_true;
        // Here -1 means the text was refused, so the sign is covered by "-7". "1.5" is refused as
        // an integer and not cut to 1, yet it reads as a real.
        int as_int;      // default -1
        double as_real;  // default -1
    } rows[] = {
        {"TRUE", true, true, -1, -1},
        {"true", true, true, -1, -1},
        {"tRuE", true, true, -1, -1},
        {"FALSE", false, false, -1, -1},
        {"False", false, false, -1, -1},
        {" TRUE", false, true, -1, -1},  // no trimming
        {"TRUE ", false, true, -1, -1},
        {"yes", false, true, -1, -1},
        {"1", false, true, 1, 1},
        {"", false, true, -1, -1},
        {"42", false, true, 42, 42},
        {"-7", false, true, -7, -7},
        {"0x10", false, true, -1, -1},  // decimal only
        {"1.5", false, true, -1, 1.5},
        {"1,5", false, true, -1, -1},   // the C locale's separator only
        {"2.5e-07", false, true, -1, 2.5e-7},
        {"abc", false, true, -1, -1},
    };
    CCfgXml cfg(QStringLiteral("cfg_center.xml"));
    for (const auto &r : rows) {
        const QString t = QString::fromUtf8(r.text);
        cfg.SetString(QStringLiteral("V"), t);
        EXPECT_EQ(CCfgXml::ParseBool(t, false), r.as_bool_def_false) << "'" << r.text << "'";
        EXPECT_EQ(cfg.GetBool(QStringLiteral("V"), false), r.as_bool_def_false) << "'" << r.text << "'";
        EXPECT_EQ(cfg.GetBool(QStringLiteral("V"), true), r.as_bool_def_true) << "'" << r.text << "'";
        EXPECT_EQ(cfg.GetInt(QStringLiteral("V"), -1), r.as_int) << "'" << r.text << "'";
        EXPECT_EQ(cfg.GetDouble(QStringLiteral("V"), -1), r.as_real) << "'" << r.text << "'";
    }
    // Flags are written in capitals, though reading takes them in any case.
    EXPECT_EQ(CCfgXml::BoolText(true), QStringLiteral("TRUE"));
    EXPECT_EQ(CCfgXml::BoolText(false), QStringLiteral("FALSE"));
}

// A real is written as the shortest text that reads back as it, kept in memory or saved at once,
// so that a value read at the next start is the one written; a float's own shortest text where the
// value is a float. Texts of older files ("%f" with six decimals) still read.
TEST_F(CfgXml, RealsAreWrittenWithEveryDigitTheyNeedAndReadBackAsThemselves)
{
    // Six significant digits would not do for several of these: 123456789 would become
    // 1.23457e+08, which reads back as 123457000. The text is compared as well as the value, so
    // needless digits fail too.
    const struct {
        double v;
        const char *text;
    } rows[] = {
        {0.5, "0.5"},
        {1e-5, "1e-05"},
        {123456789.0, "123456789"},
        {-0.001, "-0.001"},
        {0.0, "0"},
        {3456789.5, "3456789.5"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {-2.5e-300, "-2.5e-300"},
    };
    CCfgXml cfg(QStringLiteral("cfg_center.xml"));
    for (const auto &r : rows) {
        cfg.SetDouble(QStringLiteral("R"), r.v);
        EXPECT_EQ(cfg.GetText(QStringLiteral("R")), QString::fromLatin1(r.text)) << r.v;
        // Compared exactly, with no tolerance, because the text has to give back the same double.
        EXPECT_EQ(cfg.GetDouble(QStringLiteral("R"), -1), r.v);
        cfg.SaveDouble(QStringLiteral("S"), r.v);
        EXPECT_EQ(cfg.GetText(QStringLiteral("S")), QString::fromLatin1(r.text)) << r.v;
        EXPECT_EQ(CCfgXml(QStringLiteral("cfg_center.xml")).GetDouble(QStringLiteral("S"), -1), r.v);
    }
    // Widened to double, 0.01f is 0.009999999776482582, and that is the text SetDouble would have
    // to write. SetFloat works from the float's own digits and writes "0.01". The last two rows
    // are the largest finite float and the smallest above zero.
    const struct {
        float v;
        const char *text;
    } floats[] = {
        {0.01f, "0.01"}, {0.0075f, "0.0075"}, {0.012345678f, "0.012345678"}, {3456789.5f, "3456789.5"},
        {1.0f / 3.0f, "0.33333334"}, {3.4028235e38f, "3.4028235e+38"}, {1e-45f, "1e-45"},
    };
    for (const auto &r : floats) {
        cfg.SetFloat(QStringLiteral("F"), r.v);
        EXPECT_EQ(cfg.GetText(QStringLiteral("F")), QString::fromLatin1(r.text)) << r.v;
        // The cast is needed: "0.01" reads as the double 0.01, which differs from 0.01f widened,
        // but rounding it to float gives the very value that was set.
        EXPECT_EQ(float(cfg.GetDouble(QStringLiteral("F"), -1)), r.v) << r.text;
    }
    cfg.SaveBool(QStringLiteral("B"), false);
    EXPECT_NE(file_text().find("<B>FALSE</B>"), std::string::npos);
    // A file written with six decimals reads as it did.
    m_work.write("cfg_center.xml", "<Configs><R>0.500000</R><S>123456789.000000</S><T>1.23457e+08</T></Configs>");
    // A new object is needed, since cfg still holds its own document and not the file just written
    // over it.
    CCfgXml old(QStringLiteral("cfg_center.xml"));
    EXPECT_EQ(old.GetDouble(QStringLiteral("R"), -1), 0.5);
    EXPECT_EQ(old.GetDouble(QStringLiteral("S"), -1), 123456789.0);
    // The digits dropped when the old text was written cannot come back: 1.23457e+08 is 123457000,
    // not 123456789.
    EXPECT_EQ(old.GetDouble(QStringLiteral("T"), -1), 123457000.0);
}

// Where the environment picks a decimal comma, C formatting writes "1,5", which would read back as
// no number. Such a locale is made in a private folder when none is installed.
TEST_F(CfgXml, NumbersStayInTheCLocaleUnderADecimalCommaLocale)
{
    // The same locale goes by different names from system to system. setlocale returns null for a
    // name it does not have and leaves the current locale as it is, so the loop can simply try the
    // next.
    const char *names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8"};
    std::string active;  // a copy: the text setlocale returns dies with its next call
    for (const char *n : names) {
        if (std::setlocale(LC_NUMERIC, n)) {
            active = n;
            break;
        }
    }
    test_util::TempDir locales("vexa_locale");
    // Declared out here so that LOCPATH stays set until the case ends: the locale is chosen by
    // name once more before the reading half. Being declared after the folder, it is also undone
    // before the folder goes.
    std::unique_ptr<test_util::ScopedEnv> locpath;
    if (active.empty() && access("/usr/share/i18n/locales/de_DE", R_OK) == 0) {
        // The output folder bears the locale's own name, because setlocale looks for that name
        // below LOCPATH.
        const std::string cmd = "localedef -i de_DE -f UTF-8 " + locales.path("de_DE.UTF-8") + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0) {
            locpath = std::make_unique<test_util::ScopedEnv>("LOCPATH", locales.dir().c_str());
            if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
                active = "de_DE.UTF-8";
        }
    }
    if (active.empty())
        GTEST_SKIP() << "no decimal-comma locale is installed or can be made";

    // Shows that C formatting really writes a comma now. If it did not, the checks below would
    // pass without having tested anything.
    char c_text[16];
    std::snprintf(c_text, sizeof c_text, "%g", 1.5);
    EXPECT_STREQ(c_text, "1,5") << "the locale is not in force";

    CCfgXml cfg(QStringLiteral("cfg_center.xml"));
    cfg.SetDouble(QStringLiteral("A"), 1.5);
    cfg.SaveDouble(QStringLiteral("B"), 0.25);
    // The values were formatted and saved under the comma locale; the file's text can now be
    // checked under the plain one.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_NE(file_text().find("<A>1.5</A>"), std::string::npos) << file_text();
    EXPECT_NE(file_text().find("<B>0.25</B>"), std::string::npos) << file_text();

    // Reading is tested under the comma too: a parser bound to the locale would stop at the point
    // in "1.5".
    std::setlocale(LC_NUMERIC, active.c_str());
    CCfgXml again(QStringLiteral("cfg_center.xml"));
    EXPECT_EQ(again.GetDouble(QStringLiteral("A"), 0), 1.5);
    EXPECT_EQ(again.GetDouble(QStringLiteral("B"), 0), 0.25);
    // The locale belongs to the whole process, so it must be put back for later cases. The checks
    // since it was set are EXPECTs, which do not leave the function, so this line is reached even
    // when one fails.
    std::setlocale(LC_NUMERIC, "C");
}

TEST_F(CfgXml, WorkspacesSplitAtDollarKeepingEmptyParts)
{
    // Empty parts count: "a$b$$c" has four parts and "$" has two empty ones. The empty text is the
    // exception, giving no parts at all, where a bare QString::split would give one empty part.
    const struct {
        const char *value;
        QStringList list;
    } rows[] = {
        {"a$b$$c", {"a", "b", "", "c"}},
        {"one", {"one"}},
        {"$", {"", ""}},
        {"", {}},
    };
    CCfgXml cfg(QStringLiteral("cfg_center.xml"));
    for (const auto &r : rows) {
        cfg.SetString(QString::fromLatin1(CFG_KEY_WORKSPACES), QString::fromUtf8(r.value));
        EXPECT_EQ(cfg.GetWorkspaces(), r.list) << r.value;
    }
}

TEST_F(CfgXml, FindCreatesNothingAndRemoveTakesTheWholeSubtree)
{
    // Unlike the getters, which add the element they miss, FindElement must leave the document
    // untouched, here not even giving it a root.
    CCfgXml empty(QStringLiteral("cfg_center.xml"));
    EXPECT_TRUE(empty.FindElement(QStringLiteral("a/b")).isNull());
    EXPECT_TRUE(empty.FindElement(QString()).isNull());
    EXPECT_EQ(empty.toString(), QString());  // not even a root

    CCfgXml cfg(QStringLiteral("cfg_center.xml"));
    cfg.SetString(QStringLiteral("S/a"), QStringLiteral("1"));
    cfg.SetString(QStringLiteral("S/b"), QStringLiteral("2"));
    cfg.SetString(QStringLiteral("T"), QStringLiteral("3"));
    // Taken before the failed lookups and compared after them, so that a stray element added for
    // "S/c" or for the missing parent "X" would show.
    const QString before = cfg.toString();
    EXPECT_TRUE(cfg.FindElement(QStringLiteral("S/c")).isNull());
    EXPECT_TRUE(cfg.FindElement(QStringLiteral("X/a")).isNull());
    EXPECT_EQ(cfg.FindElement(QStringLiteral("S/b")).text(), QStringLiteral("2"));
    EXPECT_EQ(cfg.toString(), before);

    cfg.RemoveKey(QStringLiteral("S/a"));
    EXPECT_TRUE(cfg.FindElement(QStringLiteral("S/a")).isNull());
    EXPECT_EQ(cfg.FindElement(QStringLiteral("S/b")).text(), QStringLiteral("2"));
    cfg.RemoveKey(QStringLiteral("S"));
    EXPECT_TRUE(cfg.FindElement(QStringLiteral("S/b")).isNull());
    cfg.RemoveKey(QStringLiteral("missing/key"));
    // The removal of a path that does not exist must not create "missing" on the way; just T is
    // left, as S went with everything under it.
    EXPECT_EQ(cfg.toString(4), QStringLiteral("<Configs>\n    <T>3</T>\n</Configs>\n"));
    EXPECT_EQ(file_text(), "");  // removing does not save
}

TEST_F(CfgXml, SetTextKeepsOtherChildrenAndTextReadsAllCharacterData)
{
    // K has text on both sides of a child element, and E has a child but no text of its own: the
    // two shapes in which setting a text could destroy or misplace something.
    m_work.write("cfg_center.xml", "<Configs><K>one<sub>two</sub>three</K><E><x/></E></Configs>");
    CCfgXml cfg(QStringLiteral("cfg_center.xml"));
    EXPECT_EQ(cfg.GetText(QStringLiteral("K")), QStringLiteral("onetwothree"));
    cfg.SetString(QStringLiteral("K"), QStringLiteral("1"));
    cfg.SetString(QStringLiteral("E"), QStringLiteral("2"));
    // Setting replaces the first text node where there is one, so "one" becomes "1" and both <sub>
    // and "three" stay. E had none, so its text is added after <x/>.
    EXPECT_EQ(cfg.toString(-1), QStringLiteral("<Configs><K>1<sub>two</sub>three</K><E><x/>2</E></Configs>"));
}

// Writes half of the bytes before it reports failure, a harder case than writing nothing: a save
// that wrote straight into the settings file would leave it cut short.
bool failing_writer(QIODevice *dev, const QByteArray &bytes)
{
    dev->write(bytes.left(bytes.size() / 2));
    return false;
}

TEST_F(CfgXml, AFailedSaveLeavesTheOldFileWholeAndTheNextSaveWritesEverything)
{
    CCfgXml cfg(QStringLiteral("cfg_center.xml"));
    cfg.SaveString(QStringLiteral("Devs"), QStringLiteral("A1"));
    const std::string old = file_text();
    ASSERT_NE(old.find("A1"), std::string::npos);

    CfgXmlSetWriter(failing_writer);
    // Changes the document in memory alone. The failed save must not undo it, because the next
    // successful one has to carry B2 to the disk.
    cfg.SetString(QStringLiteral("Devs"), QStringLiteral("B2"));
    EXPECT_FALSE(cfg.Save());
    EXPECT_EQ(file_text(), old);
    EXPECT_EQ(QDir(QStringLiteral(".")).entryList(QDir::Files), QStringList({"cfg_center.xml"}));  // no leftovers

    CfgXmlSetWriter(nullptr);
    // Names another key on purpose: a save writes the whole document, so the B2 left over from the
    // failed attempt goes out with it.
    cfg.SaveString(QStringLiteral("DevMgrCols"), QStringLiteral("0"));
    EXPECT_NE(file_text().find("<Devs>B2</Devs>"), std::string::npos);
    EXPECT_NE(file_text().find("<DevMgrCols>0</DevMgrCols>"), std::string::npos);
}

TEST_F(CfgXml, AFileTooDeepOrTooLargeIsKeptAsBadAndTheDefaultsUsed)
{
    std::string deep = "<Configs><Devs>a</Devs>";
    for (int i = 0; i < 10000; ++i)
        deep += "<x>";
    for (int i = 0; i < 10000; ++i)
        deep += "</x>";
    deep += "</Configs>";
    // The padding alone is as long as the size limit, so the tags around it push the file over.
    const std::string large = "<Configs><Devs>a</Devs><Pad>" + std::string(size_t(CFG_FILE_MAX), 'p') + "</Pad></Configs>";
    std::string just_deep_enough = "<Configs><Devs>a</Devs>";
    // Starts at 1 because the root is a level itself: CFG_DEPTH_MAX - 1 nested elements plus
    // Configs make exactly CFG_DEPTH_MAX, the deepest file still accepted.
    for (int i = 1; i < CFG_DEPTH_MAX; ++i)
        just_deep_enough += "<x>";
    for (int i = 1; i < CFG_DEPTH_MAX; ++i)
        just_deep_enough += "</x>";
    just_deep_enough += "</Configs>";
    struct Row {
        const char *what;
        const std::string &text;
        bool refused;
    } rows[] = {{"10000 levels", deep, true}, {"over the size", large, true}, {"at the depth limit", just_deep_enough, false}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // Removes the copy an earlier row left behind, so that the check for it below speaks of
        // this row alone.
        QFile::remove(QStringLiteral("cfg_center.xml.bad"));
        m_work.write("cfg_center.xml", r.text);
        CCfgXml cfg(QStringLiteral("cfg_center.xml"));
        // Devs stands before the part that breaks the limit, yet a refused file yields the
        // default: nothing of it is used, unlike a file that merely stops parsing halfway.
        EXPECT_EQ(cfg.GetString(QStringLiteral("Devs"), QStringLiteral("def")), r.refused ? "def" : "a");
        cfg.SaveString(QStringLiteral("DevMgrCols"), QStringLiteral("1"));
        EXPECT_EQ(QFileInfo::exists(QStringLiteral("cfg_center.xml.bad")), r.refused);
        if (r.refused) {
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on a failure,
            // and these are tens of thousands of characters or more.
            EXPECT_TRUE(test_util::TempDir::read("cfg_center.xml.bad") == r.text);
            // The new file is built from an empty document; its small size shows that none of the
            // refused content was carried over.
            EXPECT_LT(file_text().size(), 200u);
        }
        CCfgXml again(QStringLiteral("cfg_center.xml"));
        EXPECT_EQ(again.GetString(QStringLiteral("DevMgrCols"), QString()), QStringLiteral("1"));
    }
}

TEST_F(CfgXml, AFileThatDoesNotParseIsKeptAsBadBeforeItIsOverwritten)
{
    // Cut off inside a closing tag, as a file whose writing was interrupted would be.
    const std::string broken = "<Configs><Devs>a,b</Devs><CloudIpFinal>1.2.3.4</Cloud";
    m_work.write("cfg_center.xml", broken);

    CCfgXml cfg(QStringLiteral("cfg_center.xml"));
    // The document holds what the parser could build before the fault.
    EXPECT_EQ(cfg.GetString(QStringLiteral("Devs"), QStringLiteral("def")), QStringLiteral("a,b"));
    EXPECT_TRUE(test_util::LogCapture::get().has("does not parse"));
    EXPECT_EQ(test_util::TempDir::read("cfg_center.xml.bad"), "");  // nothing until a save

    cfg.SaveString(QStringLiteral("Devs"), QStringLiteral("c"));
    // The copy is made by the save, just before the broken text would be lost, and holds it byte
    // for byte.
    EXPECT_EQ(test_util::TempDir::read("cfg_center.xml.bad"), broken);
    CCfgXml again(QStringLiteral("cfg_center.xml"));
    EXPECT_EQ(again.GetString(QStringLiteral("Devs"), QString()), QStringLiteral("c"));

    cfg.SaveString(QStringLiteral("Devs"), QStringLiteral("d"));  // the kept copy is not replaced by a good file
    EXPECT_EQ(test_util::TempDir::read("cfg_center.xml.bad"), broken);

    // A file with nothing in it is no broken file.
    m_work.write("empty.xml", "");
    CCfgXml empty(QStringLiteral("empty.xml"));
    empty.SaveString(QStringLiteral("Devs"), QStringLiteral("e"));
    EXPECT_FALSE(QFile::exists(QStringLiteral("empty.xml.bad")));
    EXPECT_EQ(test_util::TempDir::read("empty.xml"), "<Configs>\n    <Devs>e</Devs>\n</Configs>\n");
}

TEST_F(CfgXml, DevParamKeysAndDefaults)
{
    CCfgDevParam p(QStringLiteral("dev_param.xml"));
    // A device that is not in the file has gain 1, its channels switched on and its reals at 0,
    // except MN, which starts at 5.
    EXPECT_EQ(p.GetChGain(QStringLiteral("S01"), 2), 1);
    EXPECT_TRUE(p.GetChValid(QStringLiteral("S01"), 2));
    EXPECT_EQ(p.GetC(QStringLiteral("S01")), 0.0f);
    EXPECT_EQ(p.GetMN(QStringLiteral("S01")), 5.0f);
    EXPECT_EQ(p.GetY(QStringLiteral("S01")), 0.0f);

    p.SetChParam(QStringLiteral("S01"), 2, 8, false);
    // The reals go in as C, MN, Y. The last one needs eight digits; with six it would come back as
    // -3456790.
    p.SetDevReals(QStringLiteral("S01"), 1.5f, 2.25f, -3456789.5f);
    EXPECT_EQ(test_util::TempDir::read("dev_param.xml"), "");  // no setter saves
    ASSERT_TRUE(p.Save());
    const std::string text = test_util::TempDir::read("dev_param.xml");
    EXPECT_NE(text.find("<DS01>"), std::string::npos) << text;
    EXPECT_NE(text.find("<CH2>"), std::string::npos) << text;
    EXPECT_NE(text.find("<MN>2.25</MN>"), std::string::npos) << text;

    CCfgDevParam again(QStringLiteral("dev_param.xml"));
    // Spells out the stored path: device "S01" becomes DS01 and channel 2 becomes CH2. Files
    // already written depend on these names.
    EXPECT_EQ(again.GetText(QStringLiteral("DevList/DS01/Chs/CH2/Gain")), QStringLiteral("8"));
    EXPECT_EQ(again.GetChGain(QStringLiteral("S01"), 2), 8);
    EXPECT_FALSE(again.GetChValid(QStringLiteral("S01"), 2));
    EXPECT_EQ(again.GetY(QStringLiteral("S01")), -3456789.5f);

    // The call also creates the folder with its parents; the case starts in an empty working
    // folder, yet the path exists afterwards.
    EXPECT_EQ(CfgDevDirPath(QStringLiteral("site/a")), QStringLiteral("./config/site/a"));
    EXPECT_TRUE(QDir(QStringLiteral("./config/site/a")).exists());
}

TEST_F(CfgXml, TheCentreFileIsOneDocumentInTheWorkingFolder)
{
    CCfgXml *cfg = GetCfgCenter();
    ASSERT_NE(cfg, nullptr);
    // Every caller must get the same object: with two documents over one file, a save through one
    // would overwrite what was set through the other.
    EXPECT_EQ(GetCfgCenter(), cfg);
    cfg->SaveString(QString::fromLatin1(CFG_KEY_DEVS), QStringLiteral("S01,S02"));
    EXPECT_NE(file_text().find("<Devs>S01,S02</Devs>"), std::string::npos);
}

// --- The protected password -------------------------------------------------------------------

QString password()
{
    return QString::fromStdString(kPassword);
}

// The stored text of the password element and whether it carries the mark.
std::pair<QString, bool> stored_password(const char *file = "cfg_center.xml")
{
    // Parses the file directly and not through CCfgXml, whose GetSecretString opens the value and
    // may rewrite an older one. A file that cannot be read or parsed gives an empty text and no
    // mark.
    QDomDocument doc;
    QFile f(QString::fromLatin1(file));
    if (!f.open(QIODevice::ReadOnly) || !doc.setContent(&f))
        return {QString(), false};
    const QDomElement e = doc.documentElement().firstChildElement(QString::fromLatin1(CFG_KEY_CLOUD_PASSWORD));
    return {e.text(), e.attribute(QStringLiteral("protected")) == QStringLiteral("1")};
}

TEST_F(CfgXml, PasswordRoundTripsThroughTheKeyFileAndIsNeverWrittenInTheClear)
{
    {
        CCfgXml cfg(QStringLiteral("cfg_center.xml"));
        cfg.SaveSecretString(QString::fromLatin1(CFG_KEY_CLOUD_PASSWORD), password());
    }
    const auto [text, marked] = stored_password();
    EXPECT_TRUE(marked);
    const std::string file = file_text();
    EXPECT_EQ(file.find(kPassword), std::string::npos);
    // Base64 is a spelling and not protection, so the password must not appear in that form
    // either.
    EXPECT_EQ(file.find(QByteArray::fromStdString(kPassword).toBase64().toStdString()), std::string::npos);

    std::vector<uint8_t> sealed;
    ASSERT_TRUE(CfgSecretDecode(text, &sealed));
    // The first byte of a sealed value tells which store holds its key, so opening knows where to
    // look.
    EXPECT_EQ(sealed[0], PLAT_SECRET_STORE_FILE);  // no Secret Service answered

    const std::string key_file = m_user.data_dir() + "/VEXACenter/secret.key";
    struct stat st;
    ASSERT_EQ(stat(key_file.c_str(), &st), 0);
    // The mask takes in the special bits as well as the permissions, so the mode must be exactly
    // read and write for the owner and nothing more.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, PLAT_SECRET_KEY_BYTES);
    ASSERT_EQ(stat((m_user.data_dir() + "/VEXACenter").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    const std::string key = test_util::TempDir::read(key_file);

    CCfgXml again(QStringLiteral("cfg_center.xml"));
    EXPECT_EQ(again.GetSecretString(QString::fromLatin1(CFG_KEY_CLOUD_PASSWORD), QStringLiteral("def")), password());
    again.SaveSecretString(QString::fromLatin1(CFG_KEY_CLOUD_PASSWORD), QStringLiteral("second"));
    EXPECT_NE(stored_password().first, text);  // a fresh nonce every time
    EXPECT_EQ(test_util::TempDir::read(key_file), key);  // made once, then reused
    EXPECT_EQ(CCfgXml(QStringLiteral("cfg_center.xml"))
                  .GetSecretString(QString::fromLatin1(CFG_KEY_CLOUD_PASSWORD), QString()),
              QStringLiteral("second"));
}

TEST_F(CfgXml, AnotherUsersOrAChangedValueReadsAsTheDefault)
{
    CCfgXml cfg(QStringLiteral("cfg_center.xml"));
    cfg.SaveSecretString(QString::fromLatin1(CFG_KEY_CLOUD_PASSWORD), password());
    const QString good = stored_password().first;
    // Long enough for the edits below, which change a character at position 8, one in the middle
    // and the last four.
    ASSERT_GT(good.size(), 20);

    {
        // Another user (or computer): another key file.
        test_util::PrivateUserDirs other("vexa_other", true);
        CCfgXml theirs(QStringLiteral("cfg_center.xml"));
        EXPECT_EQ(theirs.GetSecretString(QString::fromLatin1(CFG_KEY_CLOUD_PASSWORD), QStringLiteral("def")),
                  QStringLiteral("def"));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(other.data_dir() + "/VEXACenter/secret.key")))
            << "reading never makes a key";
    }

    // Picks B where an A already stands, so the character is sure to change.
    QString middle = good;
    middle[good.size() / 2] = middle[good.size() / 2] == 'A' ? 'B' : 'A';
    QString last = good;  // the last character before the padding: its spare bits count too
    // With padding this is the character before the first '=': in "QUI=" that is 3 - 1 = 2.
    // Without padding it is the last character.
    const int at = good.indexOf('=') > 0 ? good.indexOf('=') - 1 : good.size() - 1;
    last[at] = QChar(last[at].unicode() ^ 1);
    QString first = good;  // the store byte is no longer one of the two
    // The first Base64 character holds the top six bits of the first byte. 'A' means a byte of 0
    // to 3 and 'Q' one of 64 to 67, so the swap moves the store byte far from its old value.
    first[0] = first[0] == 'A' ? 'Q' : 'A';
    const QString short_value = QString::fromLatin1(QByteArray(10, '\x02').toBase64());
    // QByteArray::fromBase64 skips foreign characters by default, so a lenient decoder would take
    // the text with a space in it for the good one. Any spelling other than the one written must
    // be refused.
    const QString tampered[] = {middle, last, first, good + "=", good.left(good.size() - 4), QStringLiteral("!!not base64!!"),
                                QStringLiteral("密码"), short_value, QString(good).insert(8, ' ')};
    for (const QString &t : tampered) {
        CCfgXml doc(QStringLiteral("cfg_center.xml"));
        // Replaces just the text node, so the element keeps its mark. Without the mark the changed
        // text would be taken for an older clear password and returned as it stands.
        doc.GetOrAddElement(QString::fromLatin1(CFG_KEY_CLOUD_PASSWORD)).firstChild().setNodeValue(t);
        EXPECT_EQ(doc.GetSecretString(QString::fromLatin1(CFG_KEY_CLOUD_PASSWORD), QStringLiteral("def")),
                  QStringLiteral("def"))
            << t.toStdString();
    }
    // The mark on an empty element: no password, nothing asked of the key store.
    CCfgXml doc(QStringLiteral("cfg_center.xml"));
    doc.GetOrAddElement(QString::fromLatin1(CFG_KEY_CLOUD_PASSWORD)).firstChild().setNodeValue(QString());
    EXPECT_EQ(doc.GetSecretString(QString::fromLatin1(CFG_KEY_CLOUD_PASSWORD), QStringLiteral("def")),
              QStringLiteral("def"));
    // The edits above were made in the memory of other objects and not saved, and the first user's
    // folders are back in force, so the original value still opens.
    EXPECT_EQ(cfg.GetSecretString(QString::fromLatin1(CFG_KEY_CLOUD_PASSWORD), QString()), password());
}

TEST_F(CfgXml, AClearPasswordOfAnOlderFileIsReadThenStoredProtected)
{
    m_work.write("cfg_center.xml", with_password("<Configs><CloudLoginUser>op</CloudLoginUser>"
                                                 "<CloudLoginPassWord>%s</CloudLoginPassWord></Configs>"));

    CCfgXml cfg(QStringLiteral("cfg_center.xml"));
    // This read also writes: on finding an unmarked password it returns it, then seals it and
    // saves the file at once, as the next checks show.
    EXPECT_EQ(cfg.GetSecretString(QString::fromLatin1(CFG_KEY_CLOUD_PASSWORD), QString()), password());
    EXPECT_EQ(file_text().find(kPassword), std::string::npos);
    EXPECT_TRUE(stored_password().second);
    EXPECT_NE(file_text().find("<CloudLoginUser>op</CloudLoginUser>"), std::string::npos);  // other keys as they were

    // A new object has to open the sealed text from the disk, which shows that the conversion kept
    // the password intact.
    CCfgXml again(QStringLiteral("cfg_center.xml"));
    EXPECT_EQ(again.GetSecretString(QString::fromLatin1(CFG_KEY_CLOUD_PASSWORD), QString()), password());
}

TEST_F(CfgXml, WithoutAnyKeyStoreNoPasswordIsWrittenInTheClear)
{
    m_work.write("cfg_center.xml", with_password("<Configs><CloudLoginPassWord>%s</CloudLoginPassWord></Configs>"));
    // The data folder is a file: no key file can be made.
    test_util::TempDir blocked("vexa_blocked");
    // Takes the place of the fixture's data folder until the case ends. No folder can be created
    // below a plain file, so making the key fails.
    test_util::ScopedEnv data("XDG_DATA_HOME", blocked.write("data", "not a folder").c_str());

    CCfgXml cfg(QStringLiteral("cfg_center.xml"));
    // An older clear value stays readable where it was; it is not made worse by the failed attempt.
    EXPECT_EQ(cfg.GetSecretString(QString::fromLatin1(CFG_KEY_CLOUD_PASSWORD), QString()), password());
    EXPECT_TRUE(test_util::LogCapture::get().has("stays unprotected"));

    // With no key to seal it, the new password is dropped and the old clear one removed with it.
    // The user has to enter it again, hence the default below.
    cfg.SaveSecretString(QString::fromLatin1(CFG_KEY_CLOUD_PASSWORD), QStringLiteral("new-secret"));
    EXPECT_EQ(file_text().find("new-secret"), std::string::npos);
    EXPECT_EQ(file_text().find(kPassword), std::string::npos);  // the old one is gone too
    EXPECT_EQ(cfg.GetSecretString(QString::fromLatin1(CFG_KEY_CLOUD_PASSWORD), QStringLiteral("def")),
              QStringLiteral("def"));
}

}  // namespace
