// The five global jobs, in a program of their own: the job thread counter is process-wide, so no job
// may start before them. Their thread names, the stations they count as busy, and their deletion.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/cmd_catalog.h"
#include "core/cmd_tx.h"
#include "core/global_jobs.h"
#include "core/station/dev.h"
#include "platform/plat_clock.h"
#include "sim/sim_info.h"
#include "core/sim_station.h"
#include "test_util.h"

namespace {

using test_util::kWait;

const char *const kThreadNames[] = {"geo acq cmd send 0", "CLI cmd send 1", "config dev cmd send 2",
                                    "get info cmd send 3", "unknown  timer 4", "unknown cmd send 5"};

// The names of the console's thread listing, in start order.
std::vector<std::string> listed_threads()
{
    std::istringstream in(test_util::cli_output("thread"));
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        // "%-3d%-24s": the id's column, then the name padded with blanks.
        if (line.size() <= 3 || line[0] < '0' || line[0] > '9')
            continue;
        std::string name = line.substr(3);
        name.erase(name.find_last_not_of(' ') + 1);
        names.push_back(name);
    }
    return names;
}

TEST(GlobalJobs, ThreadsBusyStationsAndDeletion)
{
    core_test::start_tcp_library("vexa_global_jobs_log");
    const core_test::DiscoveryPorts ports = core_test::DiscoveryPorts::free();
    core_test::DiscoveredStation st("busy", ports), other("idle", ports);
    core_test::Discovery discovery(ports);
    ASSERT_NE(st.wait_found(), nullptr);
    auto dev = std::make_shared<CDev>(nullptr, st.name);

    CreateGlobalJobs();
    ASSERT_EQ(g_vt_jobs, (std::vector<CJob *>{g_job_geo_acq, g_job_cli, g_job_config_dev, g_job_get_info,
                                              g_job_until_task_idle}));
    EXPECT_EQ(g_job_cli->GetName().toStdString(), "CLI");
    // The last six threads started, after those of the library and of discovery.
    const std::vector<std::string> names = listed_threads();
    ASSERT_GE(names.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(names.end() - 6, names.end()),
              std::vector<std::string>(std::begin(kThreadNames), std::end(kThreadNames)));
    EXPECT_TRUE(AreGlobalJobsIdle());

    // A stop still waiting in "geo acq".
    EXPECT_FALSE(IsDevBusyInJobs(st.name));
    sim::Faults hold;
    hold.hold = true;
    st.inst.set_faults(hold);
    auto stop = std::make_shared<CCmdTx>(QString::fromStdString(st.name), dev->GetAddr(), CMD_CODE_TASK_STOP,
                                         QString::fromLatin1(CMD_LOG_STOP_ACQ));
    g_job_geo_acq->AddCmd(stop, true);
    EXPECT_TRUE(IsDevBusyInJobs(st.name));
    EXPECT_FALSE(IsDevBusyInJobs(other.name));
    EXPECT_FALSE(AreGlobalJobsIdle());
    ASSERT_TRUE(st.inst.wait_until([](const sim::Record &r) { return r.stats.held == 1; }, kWait));
    EXPECT_TRUE(IsDevBusyInJobs(st.name));
    st.inst.release();
    EXPECT_EQ(g_job_geo_acq->WaitFinished(), 0);
    EXPECT_FALSE(IsDevBusyInJobs(st.name));

    // Polled by the timer job: its replies take long enough to be seen in flight.
    sim::Faults slow;
    slow.code_delay_ms[sim::kCodeGetInfo] = 300;
    st.inst.set_faults(slow);
    sim::InfoReply busy_then_idle;
    busy_then_idle.status_script = sim::status_busy_then_idle(sim::StatusBlock(), 1);
    st.inst.set_info_reply(busy_then_idle);
    st.inst.clear_record();
    std::atomic<int> result{-1};
    std::thread poller(
        [&] { result = g_job_until_task_idle->AddGetInfoTimers({dev}, plat_mono_ms(), 50, 16); });
    ASSERT_TRUE(st.inst.wait_requests(1, kWait));
    EXPECT_TRUE(IsDevBusyInJobs(st.name));
    poller.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(st.inst.snapshot().requests.size(), 2u);
    EXPECT_FALSE(IsDevBusyInJobs(st.name));
    EXPECT_TRUE(AreGlobalJobsIdle());

    DeleteGlobalJobs();
    EXPECT_TRUE(g_vt_jobs.empty());
    EXPECT_EQ(g_job_until_task_idle, nullptr);
    for (const std::string &name : listed_threads()) {
        EXPECT_EQ(name.find(" cmd send "), std::string::npos) << name;
        EXPECT_EQ(name.find("  timer "), std::string::npos) << name;
    }
}

}  // namespace
