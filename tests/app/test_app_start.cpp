// The parts of start-up that decide something without starting the centre: the locale that calls
// for the English translation, the translation itself, and the stations the settings name.
#include "app/app_start.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTranslator>
#include <QXmlStreamReader>

#include "core/station/dev_info.h"
#include "core/station/dev_mgr.h"
#include "test_util.h"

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

// The Chinese UI takes Qt's own texts in Chinese too: a message box's buttons read 是/否/确定.
TEST(AppStart, QtOwnTextsInChinese)
{
    QTranslator qt;
    ASSERT_TRUE(AppLoadQtChinese(&qt)) << "qttranslations5-l10n is installed by scripts/setup.sh";
    ASSERT_TRUE(QCoreApplication::installTranslator(&qt));
    EXPECT_TRUE(QCoreApplication::translate("QPlatformTheme", "&Yes").startsWith(QString::fromUtf8("是")));
    EXPECT_TRUE(QCoreApplication::translate("QPlatformTheme", "&No").startsWith(QString::fromUtf8("否")));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), QString::fromUtf8("确定"));
    QCoreApplication::removeTranslator(&qt);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("OK"));
}

// Calls fn(context, source) for every message of a translation source file; false when it does not
// read as one.
template <class Fn>
bool ForEachMessage(const QString &path, Fn fn)
{
    QFile ts(path);
    if (!ts.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader xml(&ts);
    QString context;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name"))
            context = xml.readElementText();
        else if (xml.name() == QLatin1String("source"))
            fn(context, xml.readElementText());
    }
    return !xml.hasError();
}

const QRegularExpression &ChineseText()
{
    static const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fff}\\x{3000}-\\x{303f}\\x{ff00}-\\x{ffef}]"));
    return chinese;
}

// Every text of the translation source, by its context, has an English text in the built-in file.
TEST(AppStart, EnglishForEveryChineseText)
{
    InitAppResources();
    QTranslator tr;
    ASSERT_TRUE(tr.load(QString::fromLatin1(APP_TRANSLATION), QString(), QString(), QString()));
    int texts = 0;
    int chinese_texts = 0;
    EXPECT_TRUE(ForEachMessage(QStringLiteral(VEXA_APP_TS_FILE), [&](const QString &context, const QString &source) {
        const QString english = tr.translate(context.toUtf8().constData(), source.toUtf8().constData());
        ++texts;
        if (source.contains(ChineseText()))
            ++chinese_texts;
        EXPECT_FALSE(english.isEmpty()) << context.toStdString() << ": " << source.toStdString();
        EXPECT_FALSE(english.contains(ChineseText())) << english.toStdString();
    }));
    EXPECT_GT(chinese_texts, 200) << texts;
    // The main window's texts come from its form and its code alike.
    EXPECT_EQ(tr.translate("CWdtMain", "管理采集站"), QStringLiteral("Manage stations"));
    EXPECT_EQ(tr.translate("QObject", "程序已经运行，无法重复打开！"),
              QStringLiteral("The program is already running and cannot be opened twice!"));
}

// The texts the program's code and forms hand to tr() as the translation tool finds them today, each
// with an English text in the built-in file under the context it is looked up in: a text added to
// the code without its English fails here.
TEST(AppStart, EnglishForEveryTextOfTheProgram)
{
    InitAppResources();
    QTranslator tr;
    ASSERT_TRUE(tr.load(QString::fromLatin1(APP_TRANSLATION), QString(), QString(), QString()));
    test_util::TempDir dir("vexa_app_lupdate");
    const QString found = QString::fromStdString(dir.path("found.ts"));
    QProcess lupdate;
    lupdate.start(QStringLiteral(APP_LUPDATE), {QStringLiteral("-silent"), QStringLiteral("-recursive"),
                                                 QStringLiteral(APP_SRC_DIR), QStringLiteral("-ts"), found});
    ASSERT_TRUE(lupdate.waitForFinished(120000));
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAllStandardError().toStdString();
    int texts = 0;
    ASSERT_TRUE(ForEachMessage(found, [&](const QString &context, const QString &source) {
        ++texts;
        const QString english = tr.translate(context.toUtf8().constData(), source.toUtf8().constData());
        EXPECT_FALSE(english.isEmpty()) << context.toStdString() << ": " << source.toStdString();
    }));
    EXPECT_GT(texts, 200);
    // The method dialogs' titles, in their own classes' contexts.
    EXPECT_EQ(tr.translate("DlgSipMain", "阵列SIP测量"), QStringLiteral("Array SIP"));
    EXPECT_EQ(tr.translate("CWdtMain", "请选择一台设备！"), QStringLiteral("Please select exactly one station!"));
}

// A station's task state in English reads as words, with the task's progress after a comma.
TEST(AppStart, EnglishTaskStateReadsAsWords)
{
    InitAppResources();
    QTranslator tr;
    ASSERT_TRUE(tr.load(QString::fromLatin1(APP_TRANSLATION), QString(), QString(), QString()));
    QCoreApplication::installTranslator(&tr);
    struct Row {
        int32_t method;
        uint32_t task_type;
        uint8_t job;
        uint32_t task_time;
        const char *task, *job_text;
    } rows[] = {
        {2, 2, 2, 1005, "SIP acquisition running, 0h16m45s", "running, 0h16m45s"},
        {2, 0, 0, 0, "Initialisation done", "done"},
        {3, 7, 1, 0, "Self-check waiting", "waiting"},
    };
    for (const Row &r : rows) {
        DevStatus st{};
        st.SetMethod(r.method);
        st.SetTaskType(r.task_type);
        st.SetJobState(r.job);
        byte_order::put_le32(st.bytes + 23, r.task_time);  // the task time in seconds
        CDevInfo info;
        info.SetStatus(st);
        EXPECT_EQ(info.GetTaskStateStr(), r.task);
        EXPECT_EQ(info.GetJobStateStr(), r.job_text);
    }
    QCoreApplication::removeTranslator(&tr);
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
