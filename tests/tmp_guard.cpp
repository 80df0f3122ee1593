// Linked into every test program, test peer, benchmark and fuzz target: before anything else runs,
// the program makes a temporary folder of its own under the temporary folder it was given and points
// TMPDIR (and gtest's TEST_TMPDIR) there, and removes it with all it holds when the program ends. So
// fixed names under the temporary folder (log folders, daily logs, per-process input files) are never
// shared by two runs at once, and a run leaves the temporary folder as it found it. A program started
// by one that made its folder (a simulated peer, a child of a test) shares its parent's folder.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tmp_guard.h"

namespace {

const char kOwnerVar[] = "VEXA_RUN_TMPDIR";
constexpr int kOpenDirs = 16;

// Plain storage: this runs before the program's static objects are made.
char g_dir[4096];
pid_t g_owner = 0;

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    std::remove(path);
    return 0;
}

// Only the process that made the folder removes it: a forked child ending first must not take it
// from its parent.
void remove_own_dir()
{
    if (g_dir[0] != '\0' && getpid() == g_owner)
        nftw(g_dir, remove_entry, kOpenDirs, FTW_DEPTH | FTW_PHYS);
}

__attribute__((constructor(101))) void make_own_dir()
{
    if (std::getenv(kOwnerVar) != nullptr)
        return;
    const char *base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vexa_run_XXXXXX";
    // The plain temporary folder serves, as before, when no folder of its own can be made.
    if (tmpl.size() >= sizeof g_dir || mkdtemp(&tmpl[0]) == nullptr)
        return;
    std::snprintf(g_dir, sizeof g_dir, "%s", tmpl.c_str());
    g_owner = getpid();
    setenv("TMPDIR", g_dir, 1);
    setenv("TEST_TMPDIR", (tmpl + "/").c_str(), 1);
    setenv(kOwnerVar, g_dir, 1);
    std::atexit(remove_own_dir);
}

} // namespace

void tmp_guard_remove_own()
{
    remove_own_dir();
    g_dir[0] = '\0';
}
