// The five jobs that carry all of the application's instrument traffic for the life of the main
// window: four command jobs picked by role, and the timer job that polls stations until their tasks
// are idle. The main window creates them in its constructor and deletes them in its destructor.
//
// Threads: the variables are written only by CreateGlobalJobs and DeleteGlobalJobs on the GUI
// thread while no other thread uses them; the jobs themselves are used from any thread.
#ifndef VEXA_CORE_GLOBAL_JOBS_H
#define VEXA_CORE_GLOBAL_JOBS_H

#include <string>
#include <vector>

#include "core/job.h"
#include "core/job_timer.h"

inline constexpr char GLOBAL_JOB_CLI[] = "CLI";

enum : uint32_t {
    GLOBAL_JOB_LIMIT = 10,
};

// "geo acq": acquisition commands of the acquisition objects, measurements and method dialogs.
extern CJob *g_job_geo_acq;
// "CLI": the console dialog's script lines.
extern CJob *g_job_cli;
// "config dev": the configuration dialog and the server-program upload.
extern CJob *g_job_config_dev;
// "get info": the periodic and on-demand "get info", "switch board", "get device ini" and the
// cloud relay's requests.
extern CJob *g_job_get_info;
// "unknown", wanted state 1: waiting for stations to become idle or busy.
extern CJobTimerUntilTaskIdle *g_job_until_task_idle;
// The five in the order above, the timer job last.
extern std::vector<CJob *> g_vt_jobs;

// Makes and starts the five jobs (fail fast off) and fills g_vt_jobs. Their threads take the next
// numbers of the job thread counter in this order, so before any other job has started they are
// "geo acq cmd send 0" ... "get info cmd send 3", "unknown  timer 4", "unknown cmd send 5". Call once,
// after CCmdsSent::Instance() (the registry's routines must follow every code-specific one).
void CreateGlobalJobs();
// Deletes the five in the order above (their threads end, their commands leave the registry) and
// empties the variables. Call once, when nothing sends any more.
void DeleteGlobalJobs();

// Whether any of the five holds a queued or a sent command for that station. Takes each job's lock
// in turn, never two at once.
bool IsDevBusyInJobs(const std::string &name);
// The same for the commands no press queued (CCmd::IsUrgent).
bool IsDevBusyOutsidePress(const std::string &name);
// Whether the four command jobs are finished.
bool AreGlobalJobsIdle();

#endif
