// One centre at a time: a second start while the first runs answers the box and ends with -1 (exit
// status 255) before anything else starts; a start after an instance was killed runs, and a normal
// run leaves through its event loop with status 0 and no fault report. Each centre is a process of
// its own (app_start_child) with its own key, folder and discovery ports; none reaches a radio.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <memory>
#include <string>

#include <unistd.h>

#include "core/sim_station.h"
#include "test_util.h"

namespace {

const int kBound = int(test_util::kWait.count());

class Centre {
public:
    Centre(const QString &key, const std::string &folder, const char *mode)
    {
        const core_test::DiscoveryPorts ports = core_test::DiscoveryPorts::free();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VEXA_RADIO_PORT"), QStringLiteral("/nonexistent/vexa-radio"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_proc.setProcessEnvironment(env);
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start(QStringLiteral(APP_START_CHILD),
                     {key, QString::fromStdString(folder), QString::number(ports.bc), QString::number(ports.reply),
                      QString::number(ports.dev), QString::fromLatin1(mode)});
        EXPECT_TRUE(m_proc.waitForStarted(kBound));
    }
    ~Centre()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(kBound);
        }
    }

    // The next line of its output; empty when none came in time.
    std::string Line()
    {
        while (!m_proc.canReadLine()) {
            if (!m_proc.waitForReadyRead(kBound))
                return std::string();
        }
        return m_proc.readLine().trimmed().toStdString();
    }
    // Its exit status once it has ended; -1000 when it ran on or crashed.
    int Status()
    {
        if (!m_proc.waitForFinished(kBound) || m_proc.exitStatus() != QProcess::NormalExit)
            return -1000;
        return m_proc.exitCode();
    }
    void Kill()
    {
        m_proc.kill();
        m_proc.waitForFinished(kBound);
    }

private:
    QProcess m_proc;
};

// The files the centre's log and fault reports wrote in folder, concatenated.
std::string LogText(const std::string &folder)
{
    std::string text;
    QDirIterator it(QString::fromStdString(folder), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        text += test_util::TempDir::read(it.next().toStdString());
    return text;
}

TEST(AppInstance, OneCentreAtATime)
{
    const QString key = QStringLiteral("vexa_test_instance_%1").arg(getpid());
    test_util::TempDir first_dir("vexa_first");
    test_util::TempDir second_dir("vexa_second");
    test_util::TempDir third_dir("vexa_third");

    auto first = std::make_unique<Centre>(key, first_dir.dir(), "stay");
    EXPECT_EQ(first->Line(), "ready|以太网") << "no radio module: Ethernet alone";

    Centre second(key, second_dir.dir(), "stay");
    EXPECT_EQ(second.Line(), "box|打开程序失败|程序已经运行，无法重复打开！");
    EXPECT_EQ(second.Status(), 255);
    EXPECT_TRUE(QDir(QString::fromStdString(second_dir.dir())).isEmpty()) << "nothing started";

    // A cleaner of the temporary folder, as runs during a survey of several days, removes what it
    // finds there under the key: still one centre at a time.
    QString flat = key;
    flat.remove(QLatin1Char('_'));
    QDirIterator tmp(QDir::tempPath(), QDir::Files | QDir::System | QDir::Hidden);
    while (tmp.hasNext()) {
        const QString path = tmp.next();
        if (tmp.fileName().contains(key) || tmp.fileName().contains(flat))
            QFile::remove(path);
    }
    test_util::TempDir cleaned_dir("vexa_cleaned");
    Centre after_clean(key, cleaned_dir.dir(), "stay");
    EXPECT_EQ(after_clean.Status(), 255);

    // Killed, it holds nothing any more; the next start runs.
    first->Kill();
    first.reset();
    Centre third(key, third_dir.dir(), "quit");
    EXPECT_EQ(third.Line(), "ready|以太网");
    EXPECT_EQ(third.Status(), 0);
    const std::string log = LogText(third_dir.dir());
    EXPECT_NE(log.find("Socket port:"), std::string::npos) << "discovery started";
    EXPECT_EQ(log.find("ASSERT INFO"), std::string::npos);
    EXPECT_EQ(log.find("Catch Signal"), std::string::npos);
}

} // namespace
