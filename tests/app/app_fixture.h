// What the app dialog tests share: the program's settings file and user folders in a temporary
// place for the whole program (GetCfgCenter reads "./cfg_center.xml" once and keeps it), and the
// picture of a dialog saved for a look (VEXA_SHOT_DIR names the folder, else a temporary one).
// Header-only.
#pragma once

#include <memory>
#include <string>

#include <unistd.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRegularExpression>
#include <QStyle>
#include <QStringList>
#include <QTranslator>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/app_start.h"
#include "core/sim_station.h"
#include "test_util.h"
#include "widget_shot.h"

// Outside any namespace: the app library's resources, which hold the English translation.
inline void AppTestInitResources()
{
    Q_INIT_RESOURCE(app);
}

namespace app_test {

// The program's built-in English translation, installed while this lives when `on` (as start-up
// installs it outside a Chinese locale).
class English {
public:
    explicit English(bool on = true) : m_on(on)
    {
        if (!m_on)
            return;
        AppTestInitResources();
        EXPECT_TRUE(m_tr.load(QString::fromLatin1(APP_TRANSLATION), QString(), QString(), QString()));
        QCoreApplication::installTranslator(&m_tr);
        QCoreApplication::installTranslator(&m_qt);
    }
    ~English()
    {
        if (!m_on)
            return;
        QCoreApplication::removeTranslator(&m_qt);
        QCoreApplication::removeTranslator(&m_tr);
    }

private:
    // A centre started in Chinese also translates Qt's own texts; an English start would not, so
    // they read in their English source here.
    class QtOwnEnglish : public QTranslator {
    public:
        QString translate(const char *context, const char *source, const char *, int) const override
        {
            for (const char *qt : {"QPlatformTheme", "QDialogButtonBox", "QMessageBox", "QFileDialog"}) {
                if (context && qstrcmp(context, qt) == 0)
                    return QString::fromUtf8(source);
            }
            return QString();
        }
        bool isEmpty() const override { return false; }
    };

    bool m_on;
    QTranslator m_tr;
    QtOwnEnglish m_qt;
};

// What an English-speaking operator could not read in the shown widget w: each visible label,
// button, group title or read-only field whose text is still Chinese or is cut by its widget's width.
inline QStringList UnreadableTexts(QWidget *w)
{
    static const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fff}\\x{3000}-\\x{303f}\\x{ff00}-\\x{ffef}]"));
    QStringList out;
    auto check = [&](QWidget *c, const QString &text, bool whole) {
        if (text.contains(chinese))
            out << QStringLiteral("%1: Chinese \"%2\"").arg(c->objectName(), text);
        if (!whole)
            out << QStringLiteral("%1: cut \"%2\" (%3 px)").arg(c->objectName(), text).arg(c->width());
    };
    if (w->windowTitle().contains(chinese))
        out << QStringLiteral("title \"%1\"").arg(w->windowTitle());
    for (QWidget *c : w->findChildren<QWidget *>()) {
        if (!c->isVisibleTo(w))
            continue;
        // A widget narrower than its smallest size hint has its text cut.
        const bool hint_fits = c->width() >= c->minimumSizeHint().width();
        if (auto *label = qobject_cast<QLabel *>(c))
            check(c, label->text(), label->wordWrap() || hint_fits);
        else if (auto *button = qobject_cast<QAbstractButton *>(c))
            check(c, button->text(), hint_fits);
        else if (auto *group = qobject_cast<QGroupBox *>(c))
            check(c, group->title(), hint_fits);
        else if (auto *edit = qobject_cast<QLineEdit *>(c); edit && !edit->isEnabled()) {
            // The field's frame and its 2-pixel text margin on each side.
            const int inner = edit->width() - 2 * (edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 2);
            check(c, edit->text(), edit->fontMetrics().horizontalAdvance(edit->text()) <= inner);
        }
    }
    return out;
}

// Register once per program, before any test reads the settings:
//   static auto *env = ::testing::AddGlobalTestEnvironment(new app_test::PrivateSettings("vexa_x"));
class PrivateSettings : public ::testing::Environment {
public:
    explicit PrivateSettings(std::string prefix) : m_prefix(std::move(prefix)) {}
    void SetUp() override
    {
        m_user = std::make_unique<test_util::PrivateUserDirs>(m_prefix + "_user", true);
        m_work = std::make_unique<test_util::WorkDir>(m_prefix + "_work");
    }
    void TearDown() override
    {
        m_work.reset();
        m_user.reset();
    }
    static std::string CfgPath() { return "./cfg_center.xml"; }

private:
    std::string m_prefix;
    std::unique_ptr<test_util::PrivateUserDirs> m_user;
    std::unique_ptr<test_util::WorkDir> m_work;
};

// Start-up options of an in-process centre on the test's own ports, single-instance key (made unique
// per process from `key`) and working folder.
inline AppStartOptions StartOptions(const core_test::DiscoveryPorts &ports, const char *key, const std::string &work_dir)
{
    AppStartOptions opt;
    opt.bc_port = ports.bc;
    opt.reply_port = ports.reply;
    opt.dev_port = ports.dev;
    opt.instance_key = QStringLiteral("%1_%2").arg(QLatin1String(key)).arg(getpid());
    opt.work_dir = QString::fromStdString(work_dir);
    return opt;
}

inline void SaveShot(QWidget *w, const QString &name)
{
    w->resize(w->size());
    test_util::SaveWidgetShot(*w, name);
}

// Shows w as the operator would see it, expects every text readable (UnreadableTexts; in Chinese,
// which the forms are written in, only cut texts count), saves its picture as `shot` and hides it.
inline void ExpectReadableShown(QWidget *w, bool english, const QString &shot)
{
    w->show();
    QCoreApplication::processEvents();
    QStringList unreadable = UnreadableTexts(w);
    if (!english)
        unreadable = unreadable.filter(QStringLiteral(": cut "));
    EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join(QLatin1Char('\n')).toStdString();
    SaveShot(w, shot);
    w->hide();
}

} // namespace app_test
