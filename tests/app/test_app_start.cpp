// The parts of start-up that decide something without starting the centre: the locale that calls
// for the English translation, and the stations the settings name.
#include "app/app_start.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "core/station/dev_mgr.h"

namespace {

TEST(AppStart, EnglishOutsideAChineseMainlandLocale)
{
    struct Row {
        const char *locale;
        bool english;
    } rows[] = {
        {"zh_CN", false}, {"en_US", true}, {"zh_TW", true}, {"zh_cn", true}, {"C", true}, {"bo_CN", false},
    };
    for (const Row &r : rows)
        EXPECT_EQ(AppWantsEnglish(QString::fromLatin1(r.locale)), r.english) << r.locale;
}

TEST(AppStart, StationsNamedInTheSettings)
{
    struct Row {
        const char *devs;
        QStringList names;
    } rows[] = {
        {"A,B", {QStringLiteral("A"), QStringLiteral("B")}},
        {"B,A,B", {QStringLiteral("B"), QStringLiteral("A")}},
        {",,", {}},
        {"A,,B", {QStringLiteral("A"), QStringLiteral("B")}},
        {"", {}},
    };
    for (const Row &r : rows) {
        CDevMgr mgr;
        AppAddCfgDevs(&mgr, QString::fromLatin1(r.devs));
        EXPECT_EQ(mgr.GetDevNames(), r.names) << r.devs;
        for (int i = 0; i < mgr.GetDevCnt(); ++i)
            EXPECT_FALSE(mgr.GetDev(i)->IsOnline()) << r.devs;
    }
}

} // namespace
