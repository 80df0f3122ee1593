// The parts of start-up that decide something without starting the centre: the locale that calls
// for the English translation, the translation itself, and the stations the settings name.
#include "app/app_start.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTranslator>
#include <QXmlStreamReader>

#include "core/station/dev_mgr.h"

// Outside any namespace: the resources of the app library.
static void InitAppResources()
{
    Q_INIT_RESOURCE(app);
}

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

// Every text of the translation source, by its context, has an English text in the built-in file.
TEST(AppStart, EnglishForEveryChineseText)
{
    InitAppResources();
    QTranslator tr;
    ASSERT_TRUE(tr.load(QString::fromLatin1(APP_TRANSLATION), QString(), QString(), QString()));
    QFile ts(QStringLiteral(APP_TS_FILE));
    ASSERT_TRUE(ts.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&ts);
    const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fff}\\x{3000}-\\x{303f}\\x{ff00}-\\x{ffef}]"));
    QString context;
    int texts = 0;
    int chinese_texts = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            const QString source = xml.readElementText();
            const QString english = tr.translate(context.toUtf8().constData(), source.toUtf8().constData());
            ++texts;
            if (source.contains(chinese))
                ++chinese_texts;
            EXPECT_FALSE(english.isEmpty()) << context.toStdString() << ": " << source.toStdString();
            EXPECT_FALSE(english.contains(chinese)) << english.toStdString();
        }
    }
    EXPECT_FALSE(xml.hasError());
    EXPECT_GT(chinese_texts, 200) << texts;
    // The main window's texts come from its form and its code alike.
    EXPECT_EQ(tr.translate("CWdtMain", "管理采集站"), QStringLiteral("Manage stations"));
    EXPECT_EQ(tr.translate("QObject", "程序已经运行，无法重复打开！"),
              QStringLiteral("The program is already running and cannot be opened twice!"));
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
