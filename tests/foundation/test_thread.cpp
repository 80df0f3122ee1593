/*
 * Tests the thread registry: starting named threads, listing them with the "thread" command, and
 * stopping them by name, by id or all together. A test passes a Probe to its thread; the entry
 * function reports through it and then blocks, which gives the test a known state to stop or feed.
 * The semaphore "started" says that the thread runs, and "finished" says that its entry is about
 * to return. The registry is set up once for the suite and shared, so a test must leave it empty
 * and the order of the tests matters.
 */
#include "foundation/thread.h"

#include "foundation/cli.h"
#include "foundation/clog.h"
#include "foundation/csem.h"
#include "foundation/cstring.h"
#include "foundation/err.h"
#include "platform/plat_clock.h"
#include "platform/plat_thread.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// An upper bound that is reached only when something hangs, so its size does not slow a passing
// run.
const uint64_t k_bound_ms = 20000;

// Goes through the real command, so the text is what a user would see. It is copied before the
// buffer is freed.
std::string listing()
{
    CString *out = cstring_new();
    cli_exec("thread\n", out);
    std::string s = cstring_data(out);
    cstring_free(out);
    return s;
}

// A plain substring search: a name contained in another listed name would be found as well.
bool listed(const std::string &name)
{
    return listing().find(name) != std::string::npos;
}

// Waits, within a generous bound, until cond holds.
template <class Cond>
bool await(Cond cond)
{
    const uint64_t end = plat_mono_ms() + k_bound_ms;
    while (!cond()) {
        // The condition is tried before the clock is looked at, so it gets at least one chance
        // even on a very slow machine.
        if (plat_mono_ms() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What a test thread reports back.
struct Probe {
    CSem *go = sem_new(0);      // the thread waits for a unit here
    CSem *started = sem_new(0); // the thread signals it is running
    // -100 means that the wait has not returned yet; 0 stands for a taken unit and 1 for a
    // time-out.
    std::atomic<int> wait_result{-100};
    std::atomic<bool> finished{false};
    // Ids start at 0, so 0 could not serve as the mark for "not set".
    std::atomic<uint32_t> id{~0u};
    std::atomic<uint32_t> os_tid{0};
    std::atomic<bool> current_ok{false};
    // Not atomic: it is written before "started" is raised and may be read only after waiting for
    // that.
    char os_name[32] = {};
    // Has to be set before thread_new, as the thread reads it without a lock. -1 waits without a
    // time-out.
    int wait_ms = -1;
    // The thread uses these semaphores through its argument, so it must be past its last access
    // before the Probe goes out of scope.
    ~Probe()
    {
        sem_free(go);
        sem_free(started);
    }
};

uint16_t waiting_entry(ThreadRec *rec)
{
    Probe *p = static_cast<Probe *>(thread_get_arg(rec));
    p->id = rec->id;
    p->os_tid = rec->os_tid.load();
    p->current_ok = thread_current() == rec;
    plat_thread_get_name(p->os_name, sizeof p->os_name);
    // Raised after the facts above are stored, so a test that has waited for it can read them all.
    sem_up(p->started);
    p->wait_result = thread_wait_sem(rec, p->go, p->wait_ms);
    // Set last: whoever sees it true also finds the wait result in place, and the Probe is not
    // touched afterwards.
    p->finished = true;
    return 5;
}

uint16_t sleeping_entry(ThreadRec *rec)
{
    Probe *p = static_cast<Probe *>(thread_get_arg(rec));
    sem_up(p->started);
    // thread_sleep_ms tells by true that a stop cut the sleep short. The 60 s are far longer than
    // a test may take, so ending early is easy to tell from running out.
    p->wait_result = thread_sleep_ms(rec, 60000) ? 1 : 0;
    p->finished = true;
    return 0;
}

uint16_t self_stopping_entry(ThreadRec *rec)
{
    Probe *p = static_cast<Probe *>(thread_get_arg(rec));
    // Stopping its own name must not join, as a thread waiting for its own end would hang. The
    // call returns with just the stop flag set.
    thread_stop(rec->name);
    p->wait_result = thread_should_stop(rec) ? 1 : 0;
    p->finished = true;
    return 0;
}

std::string logged()
{
    return test_util::LogCapture::get().text();
}

struct Threads : ::testing::Test {
    // Runs once, before the first test. The log sink is in place before thread_init, so messages
    // from the thread layer reach LogCapture.
    static void SetUpTestSuite()
    {
        clog_init(false);
        clog_add_sink("test", &test_util::LogCapture::write, nullptr);
        cli_init();
        thread_init();
        ex_err_init();
    }
};

// ASSERT needs a function returning void and leaves only this helper, so after a failure the
// calling test still goes on.
void started(Probe &p)
{
    ASSERT_EQ(0, sem_down_timeout(p.started, k_bound_ms));
}

// Declared first so that it makes the process's first thread.
TEST_F(Threads, IdsCountFromZeroAndAreNeverReused)
{
    Probe a, b, c;
    ASSERT_EQ(0, thread_new("id a", waiting_entry, &a));
    started(a);
    EXPECT_EQ(0u, a.id.load());
    ASSERT_EQ(0, thread_new("id b", waiting_entry, &b));
    started(b);
    EXPECT_EQ(1u, b.id.load());

    sem_up(a.go);
    // Waiting until the record is gone makes the check meaningful: only then could id 0 be handed
    // out again.
    ASSERT_TRUE(await([] { return !listed("id a"); }));
    ASSERT_EQ(0, thread_new("id c", waiting_entry, &c));
    started(c);
    EXPECT_EQ(2u, c.id.load()) << "the id of an ended thread is not handed out again";
    sem_up(b.go);
    sem_up(c.go);
    ASSERT_TRUE(await([] { return !listed("id b") && !listed("id c"); }));
}

TEST_F(Threads, ListingShowsRunningThreadsAndAReturnedEntryLeavesIt)
{
    Probe p;
    const char *name = "Zig Frame Monitor(1)";
    ASSERT_EQ(0, thread_new(name, waiting_entry, &p));
    started(p);
    EXPECT_TRUE(p.current_ok.load());
    EXPECT_EQ(nullptr, thread_current()) << "the test's own thread was not started here";
    EXPECT_STREQ("Zig Frame Monit", p.os_name) << "the OS keeps 15 characters";

    char row[64];
    // The id takes 3 columns and the name is padded to 24, so this name of 20 characters is
    // followed by 4 blanks.
    std::snprintf(row, sizeof row, "%-3d%-24s\n", int(p.id.load()), name);
    const std::string want = std::string("ID Name                    \n") + std::string(53, '-') + "\n" + row;
    // Compares the full listing, so a thread left over from an earlier test would fail here.
    EXPECT_EQ(want, listing()) << "the registry keeps the full name";

    sem_up(p.go);
    ASSERT_TRUE(await([&] { return !listed(name); }));
    EXPECT_EQ(0, p.wait_result.load());
    EXPECT_EQ(std::string("ID Name                    \n") + std::string(53, '-') + "\n", listing());
}

TEST_F(Threads, StopWakesAndJoinsAThreadBlockedOnASemaphore)
{
    Probe p;
    ASSERT_EQ(0, thread_new("Cmd_Recv", waiting_entry, &p));
    started(p);
    // The thread waits without a time-out and its semaphore is not raised by the test, so only the
    // stop can end the wait.
    thread_stop("Cmd_Recv");
    // thread_stop has joined: the entry is over by the time it returns.
    EXPECT_TRUE(p.finished.load());
    EXPECT_EQ(THREAD_WAIT_STOPPED, p.wait_result.load());
    EXPECT_FALSE(listed("Cmd_Recv"));
    thread_stop("Cmd_Recv");  // nobody has the name any more: nothing happens
}

// Context switches of one thread of this process so far.
long switches_of(uint32_t os_tid)
{
    // Linux lists each thread of the process here. If the file cannot be opened, the loop does not
    // run and the result is 0.
    std::ifstream in("/proc/self/task/" + std::to_string(os_tid) + "/status");
    long n = 0;
    for (std::string line; std::getline(in, line);) {
        for (const char *key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
            // The prefix test matters: "nonvoluntary_ctxt_switches:" contains the other key, so a
            // search anywhere in the line would count it twice.
            if (line.rfind(key, 0) == 0)
                n += std::stol(line.substr(std::strlen(key)));
        }
    }
    return n;
}

TEST_F(Threads, AnIdleWaitSleepsAndItsStopLeavesTheSemaphoreAsItWas)
{
    // Both the endless and the timed wait have to sleep through, as they may take different paths.
    for (int wait_ms : {-1, int(k_bound_ms)}) {
        SCOPED_TRACE(wait_ms);
        Probe idle;
        idle.wait_ms = wait_ms;
        ASSERT_EQ(0, thread_new("idle", waiting_entry, &idle));
        started(idle);
        const uint32_t tid = idle.os_tid.load();
        // Id 0 would name no thread, and the switch count would then stay 0 and prove nothing.
        ASSERT_NE(tid, 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // into its wait
        const long before = switches_of(tid);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        // A wait cut into slices to look at the stop flag would have woken about eight times.
        EXPECT_LE(switches_of(tid) - before, 1);
        thread_stop("idle");
        EXPECT_EQ(THREAD_WAIT_STOPPED, idle.wait_result.load());
        EXPECT_FALSE(sem_try_down(idle.go)) << "the unit the stop raised is taken back";
    }
}

// Matches the hook signature, which passes its argument as a plain pointer.
void post_unit(void *sem)
{
    sem_up(static_cast<CSem *>(sem));
}

// Waits in a way the thread layer knows nothing of; only its stop hook can end the wait early.
uint16_t hooked_entry(ThreadRec *rec)
{
    Probe *p = static_cast<Probe *>(thread_get_arg(rec));
    // Installed before "started" is raised, so the stop that follows finds it in place.
    thread_set_stop_hook(rec, post_unit, p->go);
    sem_up(p->started);
    p->wait_result = sem_down_timeout(p->go, k_bound_ms);
    // Taken out before returning, because it points at a semaphore that the test frees with its
    // Probe.
    thread_set_stop_hook(rec, nullptr, nullptr);
    p->finished = true;
    return 0;
}

TEST_F(Threads, StopCallsTheThreadsStopHook)
{
    Probe p;
    ASSERT_EQ(0, thread_new("hooked", hooked_entry, &p));
    started(p);
    thread_stop("hooked");
    EXPECT_TRUE(p.finished.load());
    EXPECT_EQ(0, p.wait_result.load()) << "woken by the hook, not by its time-out";

    // A hook set after the stop was asked runs at once.
    ThreadRec late{};
    late.stop_req.store(true);
    CSem *sem = sem_new(0);
    thread_set_stop_hook(&late, post_unit, sem);
    EXPECT_TRUE(sem_try_down(sem));
    sem_free(sem);
}

TEST_F(Threads, StopWakesASleepingThreadEarly)
{
    Probe p;
    ASSERT_EQ(0, thread_new("sleeper", sleeping_entry, &p));
    started(p);
    // The clock starts once the thread runs, so the difference covers the stop and the join alone.
    const uint64_t t0 = plat_mono_ms();
    thread_stop("sleeper");
    EXPECT_TRUE(p.finished.load());
    EXPECT_EQ(1, p.wait_result.load());
    EXPECT_LT(plat_mono_ms() - t0, 30000u) << "the 60 s sleep must end on the stop";
}

TEST_F(Threads, StopOfASharedNameTakesTheFirstStartedOnly)
{
    Probe first, second;
    // "First" means the order of these calls, not which thread happened to run first. The second
    // stop then finds the remaining one.
    ASSERT_EQ(0, thread_new("twin", waiting_entry, &first));
    ASSERT_EQ(0, thread_new("twin", waiting_entry, &second));
    started(first);
    started(second);
    thread_stop("twin");
    EXPECT_TRUE(first.finished.load());
    EXPECT_FALSE(second.finished.load());
    EXPECT_TRUE(listed("twin"));
    thread_stop("twin");
    EXPECT_TRUE(second.finished.load());
    EXPECT_FALSE(listed("twin"));
}

TEST_F(Threads, WaitOnASemaphoreTakesAUnitOrTimesOut)
{
    Probe timed, fed;
    timed.wait_ms = 120;  // several stop slices
    ASSERT_EQ(0, thread_new("timed", waiting_entry, &timed));
    started(timed);
    ASSERT_TRUE(await([&] { return timed.finished.load(); }));
    EXPECT_EQ(1, timed.wait_result.load());

    fed.wait_ms = int(k_bound_ms);
    ASSERT_EQ(0, thread_new("fed", waiting_entry, &fed));
    started(fed);
    sem_up(fed.go);
    ASSERT_TRUE(await([&] { return fed.finished.load(); }));
    EXPECT_EQ(0, fed.wait_result.load());
    EXPECT_FALSE(sem_try_down(fed.go)) << "exactly one unit was taken";
    // "finished" is set slightly before the record is released, so the test waits for the listing
    // too and leaves the registry empty.
    ASSERT_TRUE(await([] { return !listed("timed") && !listed("fed"); }));
}

TEST_F(Threads, AThreadThatStopsItselfReleasesItsRecordWhenItReturns)
{
    Probe p;
    ASSERT_EQ(0, thread_new("self stop", self_stopping_entry, &p));
    // This entry does not raise "started", so the test waits for its end instead. Nobody joins it,
    // and its record has to go when the entry returns.
    ASSERT_TRUE(await([&] { return p.finished.load(); }));
    EXPECT_EQ(1, p.wait_result.load()) << "its own stop flag is set";
    ASSERT_TRUE(await([] { return !listed("self stop"); }));
}

TEST_F(Threads, FailedCreationStaysListedAndLeavesTheRegistryUsable)
{
    // Makes the next creation fail with EAGAIN, whose system text is the one searched for in the
    // log.
    plat_thread_inject_create_failures(1, EAGAIN);
    Probe never, later;
    EXPECT_EQ(ERR_TH_CREATE_FAILED, thread_new("Zig Port Rx(3)", waiting_entry, &never));
    EXPECT_TRUE(listed("Zig Port Rx(3)"));
    EXPECT_NE(std::string::npos, logged().find("Start thread failed:Resource temporarily unavailable"));

    ASSERT_EQ(0, thread_new("after failure", waiting_entry, &later));
    started(later);
    EXPECT_TRUE(listed("Zig Port Rx(3)"));
    sem_up(later.go);
    ASSERT_TRUE(await([] { return !listed("after failure"); }));

    // The record of the failed start stays until it is stopped by name; that stop must cope with
    // there being no thread to join.
    thread_stop("Zig Port Rx(3)");
    EXPECT_FALSE(listed("Zig Port Rx(3)"));
    EXPECT_FALSE(never.finished.load()) << "no thread ever ran for it";
}

TEST_F(Threads, RemoveByIdStopsAnotherThread)
{
    Probe p;
    ASSERT_EQ(0, thread_new("by id", waiting_entry, &p));
    started(p);
    thread_remove(p.id.load());
    EXPECT_TRUE(p.finished.load());
    EXPECT_FALSE(listed("by id"));
    thread_remove(p.id.load());  // gone already: nothing happens
}

TEST_F(Threads, AnOwnerStopsItsOwnThreadOfASharedNameById)
{
    Probe first, second;
    // Starting from THREAD_NO_ID shows that thread_new_id really fills in the ids.
    uint32_t first_id = THREAD_NO_ID, second_id = THREAD_NO_ID;
    ASSERT_EQ(0, thread_new_id("shared", waiting_entry, &first, &first_id));
    ASSERT_EQ(0, thread_new_id("shared", waiting_entry, &second, &second_id));
    started(first);
    started(second);
    EXPECT_EQ(first.id.load(), first_id);
    EXPECT_EQ(second.id.load(), second_id);
    // Stopping by name would have taken the first thread; the id reaches the second.
    thread_remove(second_id);
    EXPECT_TRUE(second.finished.load());
    EXPECT_FALSE(first.finished.load()) << "the other owner's thread of that name runs on";
    thread_remove(first_id);
    EXPECT_TRUE(first.finished.load());
    EXPECT_FALSE(listed("shared"));
}

uint16_t brief_entry(ThreadRec *rec)
{
    // Odd ids return on their own at once, even ids wait for their stop: stops then race both with
    // a running thread and with one that is releasing its own record.
    if (rec->id % 2 == 0)
        while (!thread_sleep_ms(rec, 1000)) {
        }
    // The argument is a shared counter here, not a Probe, and it is raised exactly once per
    // thread.
    static_cast<std::atomic<int> *>(thread_get_arg(rec))->fetch_add(1);
    return 0;
}

// Four workers start and stop 25 threads each, 100 in all, and list the registry in every third
// round. Names carry the worker number, so no worker stops another's thread.
TEST_F(Threads, ConcurrentStartsStopsAndListingsKeepTheRegistryConsistent)
{
    std::atomic<int> ended{0};
    const int per_worker = 25;
    auto worker = [&ended](int w) {
        for (int i = 0; i < per_worker; ++i) {
            const std::string name = "w" + std::to_string(w) + "-" + std::to_string(i);
            ASSERT_EQ(0, thread_new(name.c_str(), brief_entry, &ended));
            if (i % 3 == 0)
                (void)listing();
            // Follows the start directly, so the stop may arrive before the entry has begun, while
            // it runs, or after it has returned.
            thread_stop(name.c_str());
        }
    };
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back(worker, w);
    for (std::thread &t : workers)
        t.join();
    // Every thread ended exactly once, and none is left listed.
    ASSERT_TRUE(await([&] { return ended.load() == 4 * per_worker; }));
    const std::string empty = std::string("ID Name                    \n") + std::string(53, '-') + "\n";
    ASSERT_TRUE(await([&] { return listing() == empty; })) << listing();
}

// Last: it releases the registry.
TEST_F(Threads, DeinitStopsAndJoinsEveryThread)
{
    Probe a, b;
    ASSERT_EQ(0, thread_new("left a", waiting_entry, &a));
    ASSERT_EQ(0, thread_new("left b", sleeping_entry, &b));
    started(a);
    started(b);
    // Must have joined both threads on return: one is blocked on a semaphore, the other asleep for
    // 60 s, and both use Probes on this stack.
    thread_deinit();
    EXPECT_TRUE(a.finished.load());
    EXPECT_TRUE(b.finished.load());
    // Without a registry a start is refused with an error code, so the entry does not run and the
    // Probe is only a filler.
    EXPECT_EQ(ERR_TH_CREATE_FAILED, thread_new("no registry", waiting_entry, &a));
}

} // namespace
