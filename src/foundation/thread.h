// Named, registered threads. Every thread of the program starts here; the registry lists them for the
// console command "thread" and lets an owner stop one by name.
//
// Stopping is cooperative: thread_stop sets the record's stop flag, wakes the thread's waits and
// joins it. A thread is never killed, because a killed thread may hold the log's, the allocator's or a
// list's lock and hang everybody else. Contract for every entry function: check thread_should_stop
// (or use the waits below, which return early on a stop) at least every 100 ms, and return when it
// is set. Blocking reads (serial, sockets) use short time-outs and check the flag between them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

struct CliArgs;
struct CSem;
struct CString;
struct PlatThread;
struct ThreadRec;

// The entry receives its own record; its result is the thread's exit code.
typedef uint16_t (*ThreadEntry)(ThreadRec *rec);

// Owned by the registry; an entry function may use its own record until it returns.
struct ThreadRec {
    char *name;                     // full name; the OS sees at most 15 characters of it
    PlatThread *handle;             // null when the thread could not be created
    std::atomic<uint32_t> os_tid;   // the kernel's id, filled in by the thread itself as it starts
    uint32_t id;                    // registry number: 0 for the process's first thread, never reused
    void *arg;                      // the caller's argument, borrowed
    ThreadEntry entry;

    // Internal: stop request and the wake-up of thread_sleep_ms and thread_wait_sem.
    std::atomic<bool> stop_req;
    std::mutex wake_mtx;
    std::condition_variable wake_cv;
    CSem *waiting_on = nullptr;     // wake_mtx: the semaphore thread_wait_sem blocks on, if any
    bool stop_posted = false;       // wake_mtx: the stop raised waiting_on to wake the thread
    void (*stop_hook)(void *) = nullptr;  // wake_mtx: wakes a wait of another kind on a stop
    void *stop_hook_arg = nullptr;
    bool stopped_by_self;           // registry lock: thread_stop named the calling thread itself
};

// Result of thread_wait_sem when a stop was asked before a unit could be taken.
enum { THREAD_WAIT_STOPPED = 2 };
// An id no record ever has.
constexpr uint32_t THREAD_NO_ID = UINT32_MAX;

// Creates the registry and registers the console command "thread". A second call does nothing.
void thread_init();
// Stops and joins every registered thread (except the calling one) and releases the registry.
void thread_deinit();

// Starts a thread running entry(rec). 0 on success; ERR_TH_CREATE_FAILED when the system refuses,
// after a log line and an assertion report; the record then stays listed without a thread until
// thread_stop names it or the registry is released. Any thread.
uint16_t thread_new(const char *name, ThreadEntry entry, void *arg);
// As thread_new, and *id (when not null) receives the record's registry id, or THREAD_NO_ID when no
// record was made, so that an owner of several threads of one name can stop exactly its own with
// thread_remove.
uint16_t thread_new_id(const char *name, ThreadEntry entry, void *arg, uint32_t *id);

void *thread_get_arg(ThreadRec *rec);

// Stops the first thread (in start order) whose name equals name, byte for byte: sets its stop flag,
// wakes its waits, waits for its entry to return and releases the record. Nothing happens when no
// thread has that name. Called by the thread itself it only sets the flag; the record is released
// when the entry returns. Must not be called while holding a lock the stopped thread needs to reach
// its next stop check.
void thread_stop(const char *name);

// Unlinks and releases the record with that registry id; a thread's own exit uses it. An id of a
// running thread other than the caller is stopped and joined as by thread_stop.
void thread_remove(uint32_t id);

// Handler of the console command "thread": the registry's ids and full names in start order.
int thread_cli_show(CliArgs *args, CString *out);

// True once the owner asked the thread to end. Any thread; rec may be null (never stopped).
bool thread_should_stop(const ThreadRec *rec);

// The record of the calling thread, or null on a thread not started by thread_new (the GUI thread).
// Lets code deep in a call (a serial read loop, for one) check the stop flag of whoever runs it.
ThreadRec *thread_current();

// Sleeps up to ms milliseconds, returning at once when a stop is asked. True when the thread should
// stop. rec may be null: a plain sleep.
bool thread_sleep_ms(ThreadRec *rec, uint32_t ms);

// Lets the calling thread's own wait of another kind (an event loop) end on a stop without polling:
// a stop calls hook(arg), on the stopping thread and under the record's wake lock, so the hook
// must only signal (and take no lock the stopper may hold). A null hook removes it; remove it before
// what arg points to goes. When a stop was already asked, the hook is called at once.
void thread_set_stop_hook(ThreadRec *rec, void (*hook)(void *), void *arg);

// sem_down_timeout that also wakes for a stop: 0 when a unit was taken, 1 when ms ran out, -1 on a
// failure of the wait, THREAD_WAIT_STOPPED when a stop was asked first. ms < 0 waits without limit
// (until a unit or a stop). rec may be null: a plain wait.
int thread_wait_sem(ThreadRec *rec, CSem *sem, int ms);
