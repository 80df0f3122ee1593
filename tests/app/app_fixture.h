// What the app dialog tests share: the program's settings file and user folders in a temporary
// place for the whole program (GetCfgCenter reads "./cfg_center.xml" once and keeps it), and the
// picture of a dialog saved for a look (VEXA_SHOT_DIR names the folder, else a temporary one).
// Header-only.
#pragma once

#include <memory>
#include <string>

#include <unistd.h>

#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/app_start.h"
#include "core/sim_station.h"
#include "test_util.h"
#include "widget_shot.h"

namespace app_test {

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

} // namespace app_test
