// What the cloud dialog tests share: the command library with the global jobs (so the proxy sends on
// "get info" as in the program), a simulated relay on the test program's own loopback host, a proxy
// logged on to it, and the saving of a dialog's picture (VEXA_SHOT_DIR names the folder, else a
// temporary one). Header-only.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QWidget>

#include "core/cloud_proxy.h"
#include "core/global_jobs.h"
#include "core/sim_station.h"
#include "sim/sim_relay.h"
#include "test_util.h"
#include "widget_shot.h"

namespace tools_test {

const std::string kUser = "ops";
const std::string kPwd = "s3cret";

// The library, the global jobs and a relay (at an address of its own) listing st-a, st-b and st-c;
// once per program.
inline sim::Relay &start_cloud(const char *log_folder)
{
    static sim::Relay *relay = nullptr;
    if (relay == nullptr) {
        core_test::start_tcp_library(log_folder);
        CreateGlobalJobs();
        relay = new sim::Relay();
        EXPECT_EQ(relay->start(), 0);
    }
    relay->reset_handlers();
    relay->add_user(kUser, kPwd);
    relay->set_stations({{"st-a", 1700000000, 1}, {"st-b", 1700000100, 2}, {"st-c", 1700000200, 3}});
    return *relay;
}

// Saves the widget's picture as name in the shot folder.
inline void save_shot(QWidget &w, const char *name)
{
    test_util::SaveWidgetShot(w, QString::fromLatin1(name));
}

} // namespace tools_test
