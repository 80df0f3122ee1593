// The SIP data limits in a settings file: saved and read back, missing keys, values that do not
// read, and a file that cannot be written. Each case has its own temporary file.
#include "core/config/cfg_data_limit.h"

#include <gtest/gtest.h>

#include <QIODevice>

#include "foundation/clog.h"
#include "test_util.h"

namespace {

// The six values of the three limits a file keeps.
struct Kept {
    bool app_on;
    float app;
    bool cp_on;
    float cp;
    bool fs_on;
    float fs;
};

Kept kept(const DataLimit &l)
{
    return {l.GetRatioValid(DATA_LIMIT_APP), l.GetRatioValue(DATA_LIMIT_APP), l.GetErrValid(DATA_LIMIT_CP),
            l.GetErrValue(DATA_LIMIT_CP),    l.GetErrValid(DATA_LIMIT_FS),    l.GetErrValue(DATA_LIMIT_FS)};
}

void expect_kept(const DataLimit &l, const Kept &want)
{
    const Kept got = kept(l);
    EXPECT_EQ(got.app_on, want.app_on);
    EXPECT_FLOAT_EQ(got.app, want.app);
    EXPECT_EQ(got.cp_on, want.cp_on);
    EXPECT_FLOAT_EQ(got.cp, want.cp);
    EXPECT_EQ(got.fs_on, want.fs_on);
    EXPECT_FLOAT_EQ(got.fs, want.fs);
}

QString qpath(const test_util::TempDir &dir)
{
    return QString::fromStdString(dir.path("cfg.xml"));
}

TEST(CfgDataLimit, SavedLimitsReadBackIntoFreshDefaults)
{
    test_util::TempDir dir("vexa_cfg_limit");
    DataLimit limit;
    limit.ClearRatio(DATA_LIMIT_APP); // off, its bound kept
    limit.SetErr(DATA_LIMIT_CP, 0.0075f);
    limit.SetErr(DATA_LIMIT_FS, 0.03f);
    {
        CCfgXml cfg(qpath(dir));
        EXPECT_TRUE(CfgSaveDataLimit(&cfg, limit));
    }
    const std::string text = test_util::TempDir::read(dir.path("cfg.xml"));
    EXPECT_NE(text.find("<app_err_valid>FALSE</app_err_valid>"), std::string::npos) << text;
    EXPECT_NE(text.find("<app_err_value>0.01</app_err_value>"), std::string::npos) << text;
    EXPECT_NE(text.find("<cp_err_valid>TRUE</cp_err_valid>"), std::string::npos) << text;
    EXPECT_NE(text.find("<cp_err_value>0.0075</cp_err_value>"), std::string::npos) << text;
    EXPECT_NE(text.find("<fs_err_value>0.03</fs_err_value>"), std::string::npos) << text;

    // Read into a record whose values all differ from the file's.
    DataLimit back;
    back.SetRatio(DATA_LIMIT_APP, 0.5f);
    back.ClearErr(DATA_LIMIT_CP);
    CCfgXml cfg(qpath(dir));
    CfgLoadDataLimit(&cfg, &back);
    // A limit the file holds off keeps the record's bound.
    expect_kept(back, {false, 0.5f, true, 0.0075f, true, 0.03f});
    // Items the file does not keep are left alone.
    EXPECT_FALSE(back.GetMinValid(DATA_LIMIT_APP));
    EXPECT_FALSE(back.GetErrValid(DATA_LIMIT_APP));
}

// Bounds with more digits than six carry, saved and read at the next start: each is the very float
// saved (a bound cut to six digits moved, and values near it were judged the other way after a
// restart), up to the largest the dialog can show.
TEST(CfgDataLimit, BoundsOfEveryDigitReadBackAsTheVeryFloats)
{
    const Kept rows[] = {
        {true, 0.012345678f, true, 0.0012345671f, true, 0.045678912f},
        {true, 1.0f / 3.0f, true, 7.654321e-5f, true, 123.45678f},
        // Near the largest the dialog can show in percent as a float.
        {true, 0.099999994f, true, 0.10000001f, true, 3.4e36f},
    };
    for (const Kept &row : rows) {
        SCOPED_TRACE(row.app);
        test_util::TempDir dir("vexa_cfg_limit");
        DataLimit limit;
        limit.SetRatio(DATA_LIMIT_APP, row.app);
        limit.SetErr(DATA_LIMIT_CP, row.cp);
        limit.SetErr(DATA_LIMIT_FS, row.fs);
        {
            CCfgXml cfg(qpath(dir));
            ASSERT_TRUE(CfgSaveDataLimit(&cfg, limit));
        }
        CCfgXml cfg(qpath(dir));
        DataLimit back;
        CfgLoadDataLimit(&cfg, &back);
        const Kept got = kept(back);
        const std::string text = test_util::TempDir::read(dir.path("cfg.xml"));
        EXPECT_EQ(got.app, row.app) << text;
        EXPECT_EQ(got.cp, row.cp) << text;
        EXPECT_EQ(got.fs, row.fs) << text;
    }
}

TEST(CfgDataLimit, MissingOrUnreadableKeysKeepTheRecord)
{
    struct Case {
        const char *what;
        const char *xml;
        Kept want;
    };
    const Case cases[] = {
        {"no file", nullptr, {true, 0.01f, true, 0.005f, false, 0.0f}},
        {"a file without the keys", "<Configs><Devs>a</Devs></Configs>", {true, 0.01f, true, 0.005f, false, 0.0f}},
        {"texts that are no flag or number",
         "<Configs><SIPThreshold><app_err_valid>yes</app_err_valid><app_err_value>0,02</app_err_value>"
         "<cp_err_valid>TRUE</cp_err_valid><cp_err_value>abc</cp_err_value>"
         "<fs_err_valid>true</fs_err_valid><fs_err_value></fs_err_value></SIPThreshold></Configs>",
         {true, 0.01f, true, 0.005f, false, 0.0f}},
        // Switched on with no bound: a bound of 0 would fail every value, so the held limit stays.
        {"one key only", "<Configs><SIPThreshold><fs_err_valid>TRUE</fs_err_valid></SIPThreshold></Configs>",
         {true, 0.01f, true, 0.005f, false, 0.0f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        test_util::TempDir dir("vexa_cfg_limit");
        if (c.xml)
            dir.write("cfg.xml", c.xml);
        CCfgXml cfg(qpath(dir));
        DataLimit limit;
        CfgLoadDataLimit(&cfg, &limit);
        expect_kept(limit, c.want);
    }
}

// Bounds Qt's own reading would take, or that judge every value failed: each is left out at start,
// the limit held (flag and bound) stays, and the log names the file and the key.
TEST(CfgDataLimit, ABoundThatIsNoNumberAboveZeroKeepsTheLimitHeldAndIsLoggedByKey)
{
    static bool sink = [] {
        clog_init(false);
        clog_add_sink("capture", &test_util::LogCapture::write, nullptr);
        return true;
    }();
    (void)sink;
    const char *const bads[] = {"nan", "-5", "1e400", "inf", "-inf", "0", "1e39"};
    for (const char *bad : bads) {
        SCOPED_TRACE(bad);
        test_util::TempDir dir("vexa_cfg_limit");
        const std::string xml = std::string("<Configs><SIPThreshold>") +
                                "<app_err_valid>TRUE</app_err_valid><app_err_value>" + bad + "</app_err_value>" +
                                "<cp_err_valid>TRUE</cp_err_valid><cp_err_value>" + bad + "</cp_err_value>" +
                                "<fs_err_valid>TRUE</fs_err_valid><fs_err_value>" + bad + "</fs_err_value>" +
                                "</SIPThreshold></Configs>";
        dir.write("cfg.xml", xml);
        test_util::LogCapture::get().clear();
        CCfgXml cfg(qpath(dir));
        DataLimit limit;
        CfgLoadDataLimit(&cfg, &limit);
        // The defaults: the ratio of item 1 and the error of item 2 on, item 3 off.
        expect_kept(limit, {true, 0.01f, true, 0.005f, false, 0.0f});
        for (const char *key : {"app_err_value", "cp_err_value", "fs_err_value"}) {
            EXPECT_EQ(test_util::LogCapture::get().count(std::string(key) + " = \"" + bad + "\""), 1u)
                << key << "\n" << test_util::LogCapture::get().text();
        }
        EXPECT_EQ(test_util::LogCapture::get().count(dir.path("cfg.xml")), 3u) << test_util::LogCapture::get().text();
    }
}

TEST(CfgDataLimit, AFileThatCannotBeWrittenIsReportedAndKept)
{
    test_util::TempDir dir("vexa_cfg_limit");
    dir.write("cfg.xml", "<Configs><Devs>a</Devs></Configs>");
    CfgXmlSetWriter([](QIODevice *, const QByteArray &) { return false; });
    CCfgXml cfg(qpath(dir));
    DataLimit limit;
    limit.SetErr(DATA_LIMIT_FS, 0.02f);
    EXPECT_FALSE(CfgSaveDataLimit(&cfg, limit));
    CfgXmlSetWriter(nullptr);
    EXPECT_EQ(test_util::TempDir::read(dir.path("cfg.xml")), "<Configs><Devs>a</Devs></Configs>");
    // The values wait in memory for the next save.
    DataLimit again;
    CfgLoadDataLimit(&cfg, &again);
    EXPECT_TRUE(again.GetErrValid(DATA_LIMIT_FS));
    EXPECT_FLOAT_EQ(again.GetErrValue(DATA_LIMIT_FS), 0.02f);
}

} // namespace
