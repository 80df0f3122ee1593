/*
 * Creates, starts and deletes a fixed set of jobs and tells whether they have work. The named
 * pointers and g_vt_jobs refer to the same objects: starting, deleting and the station queries go
 * through the vector, the idle query through four of the names. Before creation and after deletion
 * the vector is empty and the names are null, so the queries answer not busy and idle.
 */
#include "core/global_jobs.h"

#include <QString>

#include "core/cmd_catalog.h"

CJob *g_job_geo_acq = nullptr;
CJob *g_job_cli = nullptr;
CJob *g_job_config_dev = nullptr;
CJob *g_job_get_info = nullptr;
CJobTimerUntilTaskIdle *g_job_until_task_idle = nullptr;
std::vector<CJob *> g_vt_jobs;

namespace {

const uint8_t kWantIdle = 1;

CJob *new_command_job(const char *name)
{
    return new CJob(QString::fromLatin1(name), nullptr, GLOBAL_JOB_LIMIT);
}

}  // namespace

void CreateGlobalJobs()
{
    g_job_geo_acq = new_command_job(CMD_JOB_GEO_ACQ);
    g_job_cli = new_command_job(GLOBAL_JOB_CLI);
    g_job_config_dev = new_command_job(CMD_JOB_CONFIG_DEV);
    g_job_get_info = new_command_job(CMD_JOB_GET_INFO);
    g_job_until_task_idle = new CJobTimerUntilTaskIdle(kWantIdle);

    g_vt_jobs = {g_job_geo_acq, g_job_cli, g_job_config_dev, g_job_get_info, g_job_until_task_idle};
    // In this order: the thread numbers follow the starts.
    for (CJob *job : g_vt_jobs)
        job->Start(false);
}

void DeleteGlobalJobs()
{
    // The globals are emptied before the first delete, so code that runs while the jobs end finds
    // no pointer to a deleted one.
    std::vector<CJob *> jobs;
    jobs.swap(g_vt_jobs);
    g_job_geo_acq = g_job_cli = g_job_config_dev = g_job_get_info = nullptr;
    g_job_until_task_idle = nullptr;
    for (CJob *job : jobs)
        delete job;
}

bool IsDevBusyInJobs(const std::string &name)
{
    const QString n = QString::fromStdString(name);
    for (CJob *job : g_vt_jobs) {
        if (job->HasCmdOfDev(n))
            return true;
    }
    return false;
}

bool IsDevBusyOutsidePress(const std::string &name)
{
    const QString n = QString::fromStdString(name);
    for (CJob *job : g_vt_jobs) {
        // With true, urgent commands are passed over: a station whose only work came from a press
        // counts as free here.
        if (job->HasCmdOfDev(n, true))
            return true;
    }
    return false;
}

bool AreGlobalJobsIdle()
{
    // The timer job is left out, so stations may still be polled when this returns true.
    for (CJob *job : {g_job_cli, g_job_config_dev, g_job_get_info, g_job_geo_acq}) {
        if (job && !job->IsFinished())
            return false;
    }
    return true;
}
