#include "foundation/thread.h"

#include "foundation/cli.h"
#include "foundation/clist.h"
#include "foundation/clog.h"
#include "foundation/cobj.h"
#include "foundation/csem.h"
#include "foundation/cstring.h"
#include "foundation/err.h"
#include "foundation/ex_file.h"
#include "foundation/ex_mem.h"
#include "platform/plat_clock.h"
#include "platform/plat_thread.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

const int k_listing_rule = 53;

// Made by thread_init, released by thread_deinit; its list lock guards every walk and change.
std::atomic<CList *> g_reg{nullptr};
u32 g_next_id = 0;  // registry lock
thread_local ThreadRec *t_self = nullptr;

char *copy_name(const char *name)
{
    const size_t n = name ? std::strlen(name) : 0;
    char *s = static_cast<char *>(ex_malloc(n + 1));
    if (n)
        std::memcpy(s, name, n);
    return s;
}

void rec_delete(ThreadRec *rec)
{
    ex_free(rec->name);
    delete rec;
}

void request_stop(ThreadRec *rec)
{
    {
        // Set under the wake mutex so a thread between its check and its wait cannot miss it.
        std::lock_guard<std::mutex> lk(rec->wake_mtx);
        rec->stop_req.store(true);
        // A thread blocked on a semaphore sleeps without time slices; the unit raised here is taken
        // back by the waiter, so the semaphore's count is what its producers made it.
        if (rec->waiting_on != nullptr && !rec->stop_posted && sem_up(rec->waiting_on) != 0)
            rec->stop_posted = true;
        if (rec->stop_hook != nullptr)
            rec->stop_hook(rec->stop_hook_arg);
    }
    rec->wake_cv.notify_all();
}

// The record is unlinked and is not the calling thread's own: ask its thread to stop, join it (no
// registry lock held, so the thread can finish its own bookkeeping), release the record.
void release_unlinked(ThreadRec *rec)
{
    request_stop(rec);
    if (rec->handle)
        plat_thread_join(rec->handle);
    rec_delete(rec);
}

void thread_type_free(void *payload)
{
    release_unlinked(static_cast<ThreadRec *>(payload));
}

const CObjType k_thread_type = {
    "thread", sizeof(ThreadRec), 0, nullptr, nullptr, thread_type_free, nullptr, nullptr, nullptr,
};

ThreadRec *rec_of(CObj *item)
{
    return static_cast<ThreadRec *>(item->payload);
}

// Unlinks the first record for which match holds. Registry lock held by the caller. Returns the
// record when the caller now owns it (to stop, join and release), null when there was none or it
// is the calling thread's own, which is only marked stopped and left to thread_entry.
template <class Match>
ThreadRec *unlink_owned(CList *reg, Match match)
{
    CListIter it;
    for (list_iter_begin(&it, reg); !list_iter_end(&it); list_iter_next(&it)) {
        ThreadRec *rec = rec_of(list_iter_item(&it));
        if (!match(rec))
            continue;
        CObj *item = list_iter_take(&it);
        ex_free(item);  // the record itself lives on; only the item wrapper goes
        if (rec == t_self) {
            rec->stopped_by_self = true;
            request_stop(rec);
            return nullptr;
        }
        return rec;
    }
    return nullptr;
}

// The entry's result ends the thread as its exit code. Nothing keeps it past the thread: the record
// goes with the thread, and a thread that ends on its own is detached, whose code the system drops.
uint16_t thread_entry(void *arg)
{
    ThreadRec *rec = static_cast<ThreadRec *>(arg);
    t_self = rec;
    rec->os_tid.store(plat_thread_os_id());
    const uint16_t exit_code = rec->entry(rec);

    // Whoever unlinks the record owns it: this thread when its entry returned on its own (or it asked
    // for its own stop, which marks it); otherwise a stopper has it and is joining this thread.
    // Without a registry, thread_deinit has taken every record and marked only its caller's own.
    CList *reg = g_reg.load();
    if (reg) {
        list_lock(reg);
        unlink_owned(reg, [rec](const ThreadRec *r) { return r == rec; });
    }
    const bool own = rec->stopped_by_self;
    if (own) {
        plat_thread_detach(rec->handle);
        rec->handle = nullptr;
    }
    if (reg)
        list_unlock(reg);
    t_self = nullptr;
    if (own)
        rec_delete(rec);
    return exit_code;
}

} // namespace

int thread_cli_show(CliArgs *, CString *out)
{
    CList *reg = g_reg.load();
    if (!reg)
        return 0;
    cstring_appendf(out, "%-3s%-24s\n", "ID", "Name");
    for (int i = 0; i < k_listing_rule; ++i)
        cstring_appendf(out, "-");
    cstring_appendf(out, "\n");
    list_lock(reg);
    CListIter it;
    for (list_iter_begin(&it, reg); !list_iter_end(&it); list_iter_next(&it)) {
        const ThreadRec *rec = rec_of(list_iter_item(&it));
        cstring_appendf(out, "%-3d%-24s\n", int(rec->id), rec->name);
    }
    list_unlock(reg);
    return 0;
}

void thread_init()
{
    if (g_reg.load())
        return;
    g_reg.store(list_new());
    cli_cmd_add("thread", thread_cli_show, "Show thread information.", "thread<CR>");
}

void thread_deinit()
{
    CList *reg = g_reg.load();
    if (!reg)
        return;
    list_lock(reg);
    // Unlinked under the lock, so threads that end meanwhile find nothing to release and leave their
    // records to us; our own record is only marked.
    CList *mine = list_new();
    while (CObj *item = list_pop_front(reg)) {
        ThreadRec *rec = rec_of(item);
        if (rec == t_self) {
            rec->stopped_by_self = true;
            request_stop(rec);
            ex_free(item);
        } else {
            list_push_back(mine, item);
        }
    }
    g_reg.store(nullptr);
    list_unlock(reg);
    // Joined before the registry goes: a thread that ends now may still be taking its lock.
    list_free(mine);  // stops, joins and releases each through the "thread" kind
    list_free(reg);
}

uint16_t thread_new(const char *name, ThreadEntry entry, void *arg)
{
    return thread_new_id(name, entry, arg, nullptr);
}

uint16_t thread_new_id(const char *name, ThreadEntry entry, void *arg, uint32_t *id)
{
    if (id)
        *id = THREAD_NO_ID;
    CList *reg = g_reg.load();
    if (!reg) {
        CLOG_ERR("Start thread failed:%s", "no thread registry");
        return ERR_TH_CREATE_FAILED;
    }
    ThreadRec *rec = new ThreadRec();
    rec->name = copy_name(name);
    rec->handle = nullptr;
    rec->os_tid.store(0);
    rec->arg = arg;
    rec->entry = entry;
    rec->stop_req.store(false);
    rec->stopped_by_self = false;

    // The lock covers the creation, so the new thread cannot finish and look for its record before
    // the handle is in it.
    list_lock(reg);
    rec->id = g_next_id++;
    if (id)
        *id = rec->id;
    list_push_back(reg, cobj_new(rec, &k_thread_type));
    const int err = plat_thread_create(&rec->handle, rec->name, thread_entry, rec);
    list_unlock(reg);

    if (err != 0) {
        char text[128];
        CLOG_ERR("Start thread failed:%s", plat_error_text(err, text, sizeof text));
        ex_assert_report("0", clog_src_name(__FILE__), __LINE__);
        return ERR_TH_CREATE_FAILED;
    }
    return 0;
}

void *thread_get_arg(ThreadRec *rec)
{
    return rec ? rec->arg : nullptr;
}

void thread_stop(const char *name)
{
    CList *reg = g_reg.load();
    if (!reg || !name)
        return;
    list_lock(reg);
    ThreadRec *rec = unlink_owned(reg, [name](const ThreadRec *r) { return std::strcmp(r->name, name) == 0; });
    list_unlock(reg);
    if (rec)
        release_unlinked(rec);
}

void thread_remove(uint32_t id)
{
    CList *reg = g_reg.load();
    if (!reg)
        return;
    list_lock(reg);
    ThreadRec *rec = unlink_owned(reg, [id](const ThreadRec *r) { return r->id == id; });
    list_unlock(reg);
    if (rec)
        release_unlinked(rec);
}

bool thread_should_stop(const ThreadRec *rec)
{
    return rec && rec->stop_req.load();
}

ThreadRec *thread_current()
{
    return t_self;
}

bool thread_sleep_ms(ThreadRec *rec, uint32_t ms)
{
    if (!rec) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return false;
    }
    std::unique_lock<std::mutex> lk(rec->wake_mtx);
    return rec->wake_cv.wait_for(lk, std::chrono::milliseconds(ms), [rec] { return rec->stop_req.load(); });
}

void thread_set_stop_hook(ThreadRec *rec, void (*hook)(void *), void *arg)
{
    if (!rec)
        return;
    std::lock_guard<std::mutex> lk(rec->wake_mtx);
    rec->stop_hook = hook;
    rec->stop_hook_arg = arg;
    if (hook != nullptr && rec->stop_req.load())
        hook(arg);
}

int thread_wait_sem(ThreadRec *rec, CSem *sem, int ms)
{
    if (!rec)
        return ms < 0 ? sem_down(sem) : sem_down_timeout(sem, u32(ms));
    {
        std::lock_guard<std::mutex> lk(rec->wake_mtx);
        if (rec->stop_req.load())
            return THREAD_WAIT_STOPPED;
        rec->waiting_on = sem;
        rec->stop_posted = false;
    }
    const int r = ms < 0 ? sem_down(sem) : sem_down_timeout(sem, u32(ms));
    bool posted = false;
    {
        std::lock_guard<std::mutex> lk(rec->wake_mtx);
        rec->waiting_on = nullptr;
        posted = rec->stop_posted;
        rec->stop_posted = false;
    }
    if (!posted)
        return r;
    // The stop's unit is still there when the wait ended otherwise; take it back. A unit taken in
    // its place (ours or a producer's) leaves the count as the producers made it.
    if (r != 0)
        (void)sem_try_down(sem);
    return THREAD_WAIT_STOPPED;
}
