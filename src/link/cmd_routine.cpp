#include "link/cmd_routine.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "foundation/cli.h"
#include "foundation/clist.h"
#include "foundation/clog.h"
#include "foundation/cobj.h"
#include "foundation/csem.h"
#include "foundation/cstring.h"
#include "foundation/err.h"
#include "foundation/ex_mem.h"
#include "foundation/thread.h"
#include "link/dev_addr.h"
#include "link/tlv.h"

namespace {

const char *const k_th_recv = "Cmd_Recv";
const char *const k_th_ot_check = "Cmd_OT_Check";
const char *const k_th_ot_proc = "Cmd_OT_Proc";

// A request waiting for its response. `seq` identifies it: the sender looks its entry up again
// after sending, when a fast response may already have freed it and a new entry may sit at the
// same address.
struct cmd_pending {
    cmd_t *req;  // owned
    uint64_t seq;
    uint8_t sent;
    time_t created;
    uint32_t remaining_ms;
    uint32_t timeout_ms;
    uint32_t losses;  // the device's count of lost connections when it was filed
};

void routine_release(void *payload) { ex_free(payload); }

void pending_release(void *payload)
{
    auto *p = static_cast<cmd_pending *>(payload);
    cmd_free(p->req);
    ex_free(p);
}

const CObjType k_routine_type = {
    "CmdRoutine", sizeof(cmd_routine), 0, nullptr, nullptr, routine_release, nullptr, nullptr, nullptr,
};
// No compare: entries are equal only to themselves.
const CObjType k_pending_type = {
    "CmdReq", sizeof(cmd_pending), 0, nullptr, nullptr, pending_release, nullptr, nullptr, nullptr,
};

// Made by cmd_init, released by cmd_deinit after the threads are gone. Each list's own lock guards
// it; the receive queue's lock is what producers take to append.
CList *g_req_tab = nullptr;
CList *g_resp_tab = nullptr;
CList *g_pending = nullptr;
CList *g_timeout = nullptr;
CList *g_recv_q = nullptr;
CSem *g_ot_event = nullptr;
CSem *g_recv_event = nullptr;
uint64_t g_next_seq = 0;  // pending list lock
std::atomic<bool> g_running{false};
std::atomic<cmd_resp_observer> g_observer{nullptr};

// Remote console. The state lives for the whole process because "sh" stays in the console's table
// after cmd_deinit. The output target belongs to the caller of "sh" and is reachable only under
// the state lock while that caller waits, so a reply that comes late never writes into a freed
// buffer; the device and index tie the target to the one request it was set for.
struct ShState {
    CSem *serial;  // one "sh" at a time
    CSem *lock;    // out, dev, idx, result
    CSem *done;
    CString *out;
    const dev_addr_dev *dev;
    uint16_t idx;
    uint8_t result;
};

ShState &sh_state()
{
    static ShState s = {sem_new_mutex(), sem_new_mutex(), sem_new(0), nullptr, nullptr, 0, 0};
    return s;
}

cmd_pending *pending_of(CObj *item) { return static_cast<cmd_pending *>(item->payload); }

// --- receive path ---------------------------------------------------------------------------------

// Runs on a transport's receiving thread with the address's receive lock held: queue and wake only.
// The wake comes after the queue's lock is released: "Cmd_Recv", woken, takes that lock first.
void recv_sink(CObj *entry)
{
    CList *q = g_recv_q;
    list_lock(q);
    list_push_back(q, entry);
    list_unlock(q);
    sem_up(g_recv_event);
}

void dispatch_resp(cmd_t *resp)
{
    const uint8_t code = cmd_get_code(resp);
    CObj *match = nullptr;
    list_lock(g_pending);
    CListIter it;
    for (list_iter_begin(&it, g_pending); !list_iter_end(&it); list_iter_next(&it)) {
        const cmd_t *req = pending_of(list_iter_item(&it))->req;
        if (req->dev == resp->dev && cmd_get_idx(req) == cmd_get_idx(resp) && cmd_get_code(req) == code) {
            match = list_iter_take(&it);
            break;
        }
    }
    list_unlock(g_pending);

    if (match == nullptr) {
        CLOG_INFO("discard resp cmd, dev:%s code:%d, cmd_idx:%d", dev_addr_dev_name(resp->dev), int(code),
                  int(cmd_get_idx(resp)));
        return;
    }
    cobj_free(match);
    cmd_routine r;
    if (cmd_routine_find(g_resp_tab, code, &r) && r.resp != nullptr)
        r.resp(resp);
    else
        CLOG_WARN("cmd code:%d can't find process routine!", int(code));
}

void dispatch_req(cmd_t *req)
{
    cmd_t *resp = cmd_new_resp(req);
    const uint8_t code = cmd_get_code(req);
    int send = 0;
    cmd_routine r;
    if (cmd_routine_find(g_req_tab, code, &r) && r.req != nullptr) {
        send = r.req(req, resp);
    } else {
        CLOG_ERR("Cmd Code:%d Routine Not Found", int(code));
        cmd_set_head_result(resp, ERR_ERROR);
    }
    cmd_resp_observer obs = g_observer.load();
    if (obs != nullptr)
        obs(resp);
    const uint16_t sent = send != 0 ? cmd_send(resp) : 0;
    if ((send == 0 || sent == 0) && resp->done != nullptr)
        resp->done(req, resp);
    cmd_free(resp);
}

uint16_t recv_main(ThreadRec *rec)
{
    for (;;) {
        const int w = thread_wait_sem(rec, g_recv_event, -1);
        if (w == THREAD_WAIT_STOPPED || thread_should_stop(rec))
            break;
        if (w != 0)
            continue;
        list_lock(g_recv_q);
        CObj *entry = list_pop_front(g_recv_q);
        list_unlock(g_recv_q);
        if (entry == nullptr)
            continue;
        cmd_t *cmd = static_cast<cmd_recv_entry *>(entry->payload)->cmd;
        if (cmd_is_resp(cmd))
            dispatch_resp(cmd);
        else
            dispatch_req(cmd);
        cobj_free(entry);
    }
    return 0;
}

// --- time-outs ------------------------------------------------------------------------------------

// Pending list lock held: the timeout list's lock nests inside it.
void move_to_timeout(CObj *item)
{
    list_lock(g_timeout);
    list_push_back(g_timeout, item);
    list_unlock(g_timeout);
    sem_up(g_ot_event);
}

uint16_t ot_check_main(ThreadRec *rec)
{
    while (!thread_sleep_ms(rec, CMD_OT_TICK_MS)) {
        list_lock(g_pending);
        CListIter it;
        for (list_iter_begin(&it, g_pending); !list_iter_end(&it); list_iter_next(&it)) {
            cmd_pending *p = pending_of(list_iter_item(&it));
            // An unsent entry belongs to a sender still inside cmd_send_req.
            if (!p->sent)
                continue;
            // A device connected again before this tick still lost the request with its connection.
            if (p->remaining_ms > CMD_OT_TICK_MS && dev_addr_is_online(p->req->dev, nullptr) &&
                dev_addr_losses(p->req->dev) == p->losses)
                p->remaining_ms -= CMD_OT_TICK_MS;
            else
                move_to_timeout(list_iter_take(&it));
        }
        list_unlock(g_pending);
    }
    return 0;
}

uint16_t ot_proc_main(ThreadRec *rec)
{
    for (;;) {
        const int w = thread_wait_sem(rec, g_ot_event, -1);
        if (w == THREAD_WAIT_STOPPED || thread_should_stop(rec))
            break;
        if (w != 0)
            continue;
        list_lock(g_timeout);
        CObj *item = list_pop_front(g_timeout);
        list_unlock(g_timeout);
        if (item == nullptr)
            continue;
        cmd_t *req = pending_of(item)->req;
        const uint8_t code = cmd_get_code(req);
        CLOG_INFO("timeout cmd, dev:%s code:%d, cmd_id:%d", dev_addr_dev_name(req->dev), int(code),
                  int(cmd_get_idx(req)));
        cmd_routine r;
        if (cmd_routine_find(g_resp_tab, code, &r) && r.ot != nullptr)
            r.ot(req);
        else
            CLOG_ERR("No such cmd(%d) timeout routine!", int(code));
        cobj_free(item);
    }
    return 0;
}

// --- remote console -------------------------------------------------------------------------------

int remote_cli_resp(cmd_t *resp)
{
    ShState &sh = sh_state();
    sem_down(sh.lock);
    if (sh.out != nullptr && sh.dev == resp->dev && sh.idx == cmd_get_idx(resp)) {
        cmd_cli_resp_append(resp, sh.out);
        sh.result = cmd_get_head_result(resp);
        sem_up(sh.done);
    }
    sem_up(sh.lock);
    return 0;
}

void free_list(CList *&list)
{
    list_free(list);
    list = nullptr;
}

// Moves every entry of the list to the back of out, under the list's lock.
void take_all(CList *list, std::vector<CObj *> *out)
{
    list_lock(list);
    while (CObj *item = list_pop_front(list))
        out->push_back(item);
    list_unlock(list);
}

}  // namespace

// --- start and stop -------------------------------------------------------------------------------

void cmd_init()
{
    if (g_running.load())
        return;
    sh_state();
    g_recv_q = list_new();
    g_req_tab = list_new();
    g_resp_tab = list_new();
    g_pending = list_new();
    g_timeout = list_new();
    g_ot_event = sem_new(0);
    g_recv_event = sem_new(0);
    g_next_seq = 0;
    g_running.store(true);

    if (cli_cmd_find("sh") == nullptr)
        cli_cmd_add("sh", cmd_cli_sh, "run remote cli command.", "sh ni cmd<CR>");
    cmd_routine_regist_resp(CMD_CODE_REMOTE_CLI, remote_cli_resp, nullptr);
    cmd_set_recv_sink(recv_sink);

    thread_new(k_th_recv, recv_main, nullptr);
    thread_new(k_th_ot_check, ot_check_main, nullptr);
    thread_new(k_th_ot_proc, ot_proc_main, nullptr);
}

void cmd_deinit()
{
    if (!g_running.load())
        return;
    cmd_set_recv_sink(nullptr);
    // The stops join, so nothing below can still be in use by the layer's threads.
    thread_stop(k_th_ot_check);
    thread_stop(k_th_ot_proc);
    thread_stop(k_th_recv);
    g_running.store(false);

    // Their senders wait for an outcome (a job, a command's waiter): each request still waiting
    // ends as a timeout, the expired ones first, with none of the layer's locks held.
    std::vector<CObj *> waiting;
    take_all(g_timeout, &waiting);
    take_all(g_pending, &waiting);
    for (CObj *item : waiting) {
        cmd_t *req = pending_of(item)->req;
        cmd_routine r;
        if (cmd_routine_find(g_resp_tab, cmd_get_code(req), &r) && r.ot != nullptr)
            r.ot(req);
        cobj_free(item);
    }

    free_list(g_recv_q);
    free_list(g_pending);
    free_list(g_timeout);
    free_list(g_req_tab);
    free_list(g_resp_tab);
    sem_free(g_ot_event);
    sem_free(g_recv_event);
    g_ot_event = nullptr;
    g_recv_event = nullptr;
}

// --- routines -------------------------------------------------------------------------------------

CList *cmd_routine_req_table() { return g_req_tab; }
CList *cmd_routine_resp_table() { return g_resp_tab; }

bool cmd_routine_find(CList *table, uint8_t code, cmd_routine *out)
{
    if (table == nullptr)
        return false;
    const cmd_routine *exact = nullptr;
    const cmd_routine *def = nullptr;
    list_lock(table);
    CListIter it;
    for (list_iter_begin(&it, table); !list_iter_end(&it); list_iter_next(&it)) {
        const auto *r = static_cast<const cmd_routine *>(list_iter_item(&it)->payload);
        if (r->code == code) {
            exact = r;
            break;
        }
        if (r->code == CMD_CODE_DEFAULT && def == nullptr)
            def = r;
    }
    const cmd_routine *found = exact ? exact : def;
    if (found != nullptr && out != nullptr)
        *out = *found;
    list_unlock(table);
    return found != nullptr;
}

void cmd_routine_regist(CList *table, uint8_t code, cmd_req_handler req, cmd_ot_handler ot, cmd_resp_handler resp)
{
    if (table == nullptr) {
        CLOG_ERR("Cmd code:%d registered before the command layer started", int(code));
        return;
    }
    // Lookup and append under one hold: defaults are registered while "Cmd_Recv" already runs.
    list_lock(table);
    bool taken = false;
    for (CListNode *n = table->head; n != nullptr && !taken; n = n->next) {
        const uint8_t c = static_cast<const cmd_routine *>(n->item->payload)->code;
        taken = c == code || c == CMD_CODE_DEFAULT;
    }
    if (taken) {
        list_unlock(table);
        CLOG_WARN("Cmd code:%d already exist proc func!", int(code));
        std::exit(-1);
    }
    auto *r = static_cast<cmd_routine *>(ex_malloc(sizeof(cmd_routine)));
    r->code = code;
    r->req = req;
    r->ot = ot;
    r->resp = resp;
    list_push_back(table, cobj_new(r, &k_routine_type));
    list_unlock(table);
}

void cmd_routine_regist_req(uint8_t code, cmd_req_handler req)
{
    cmd_routine_regist(g_req_tab, code, req, nullptr, nullptr);
}

void cmd_routine_regist_resp(uint8_t code, cmd_resp_handler resp, cmd_ot_handler ot)
{
    cmd_routine_regist(g_resp_tab, code, nullptr, ot, resp);
}

void cmd_set_resp_observer(cmd_resp_observer fn) { g_observer.store(fn); }

// --- requests -------------------------------------------------------------------------------------

uint16_t cmd_req_file(cmd_t *req, cmd_req_ticket *t)
{
    t->req = nullptr;
    t->seq = 0;
    if (req == nullptr)
        return ERR_CMD_IS_NULL;
    if (!g_running.load()) {
        CLOG_ERR("cmd code:%d not sent: command layer not started", int(cmd_get_code(req)));
        cmd_free(req);
        return ERR_CMD_SEND_FAILED;
    }
    t->req = req;
    if (req->timeout_ms == 0)
        return 0;

    auto *p = static_cast<cmd_pending *>(ex_malloc(sizeof(cmd_pending)));
    p->req = req;
    p->sent = 0;
    p->created = std::time(nullptr);
    p->remaining_ms = req->timeout_ms;
    p->timeout_ms = req->timeout_ms;
    // Before the frame leaves, so that a loss while it is written counts.
    p->losses = dev_addr_losses(req->dev);
    list_lock(g_pending);
    p->seq = ++g_next_seq;
    t->seq = p->seq;
    list_push_back(g_pending, cobj_new(p, &k_pending_type));
    list_unlock(g_pending);
    return 0;
}

void cmd_req_write(const cmd_req_ticket *t, uint32_t n, uint16_t *results)
{
    // Read before anything leaves: a frame on the wire may have its record freed by its reply.
    std::vector<cmd_t *> reqs(n);
    for (uint32_t i = 0; i < n; ++i)
        reqs[i] = t[i].req;
    std::vector<dev_addr_dev *> devs(n);
    for (uint32_t i = 0; i < n; ++i)
        devs[i] = reqs[i]->dev;
    for (uint32_t i = 0; i < n;) {
        uint32_t j = i + 1;
        while (j < n && devs[j] == devs[i])
            ++j;
        cmd_send_joined(reqs.data() + i, j - i, results + i);
        i = j;
    }
}

void cmd_req_settle(cmd_req_ticket *t, uint16_t result)
{
    if (t->req == nullptr)
        return;
    if (t->seq == 0) {
        cmd_free(t->req);
        t->req = nullptr;
        return;
    }
    t->req = nullptr;
    list_lock(g_pending);
    CListIter it;
    for (list_iter_begin(&it, g_pending); !list_iter_end(&it); list_iter_next(&it)) {
        cmd_pending *e = pending_of(list_iter_item(&it));
        if (e->seq != t->seq)
            continue;
        if (result != 0)
            list_iter_erase(&it);
        else
            e->sent = 1;
        break;
    }
    list_unlock(g_pending);
}

uint16_t cmd_send_req(cmd_t *req)
{
    cmd_req_ticket t;
    uint16_t r = cmd_req_file(req, &t);
    if (r != 0)
        return r;
    cmd_req_write(&t, 1, &r);
    cmd_req_settle(&t, r);
    return r;
}

// --- console command "sh" -------------------------------------------------------------------------

void cmd_cli_resp_append(const cmd_t *resp, CString *out)
{
    // The output need not carry a NUL: it ends at its length or its first NUL.
    const uint8_t *text = nullptr;
    const uint32_t n = cmd_get_bytes_ref(resp, CMD_TAG_CLI_LINE, &text);
    if (n != 0) {
        const void *nul = std::memchr(text, 0, n);
        const int len = int(nul ? static_cast<const uint8_t *>(nul) - text : n);
        cstring_appendf(out, "%.*s", len, reinterpret_cast<const char *>(text));
    }
}

int cmd_cli_sh(CliArgs *args, CString *out)
{
    const u32 argc = cli_argc(args);
    if (argc < 2) {
        cstring_appendf(out, "Param Error!, Usage: sh ni cli_cmd argv...\n");
        return ERR_PARAM_ERROR;
    }
    const char *ni = cli_arg_str(args, 0, "");
    dev_addr_dev *dev = dev_addr_find_dev(ni);
    if (dev == nullptr) {
        cstring_appendf(out, "No such device:%s\n", ni);
        return ERR_PARAM_ERROR;
    }

    // A line cut short could run a different command on the instrument: refuse it instead.
    CString *line = cstring_new();
    for (u32 i = 1; i < argc; ++i)
        cstring_appendf(line, "%s ", cli_arg_str(args, i, ""));
    if (cstring_len(line) + 1 > CMD_REMOTE_CLI_LINE_MAX) {
        cstring_free(line);
        cstring_appendf(out, "Param Error!, command line longer than %d bytes\n", int(CMD_REMOTE_CLI_LINE_MAX - 1));
        return ERR_PARAM_ERROR;
    }

    ShState &sh = sh_state();
    sem_down(sh.serial);
    const uint16_t idx = dev_addr_next_cmd_idx(dev);
    cmd_t *req = cmd_new(dev, CMD_CODE_REMOTE_CLI, idx, CMD_REMOTE_CLI_TIMEOUT_MS);
    cmd_set_str(req, CMD_TAG_CLI_LINE, cstring_data(line));
    cmd_set_str(req, CMD_TAG_TARGET_NAME, ni);
    cstring_free(line);

    while (sem_try_down(sh.done)) {
    }
    sem_down(sh.lock);
    sh.out = out;
    sh.dev = dev;
    sh.idx = idx;
    sh.result = 0;
    sem_up(sh.lock);

    const uint16_t r = cmd_send_req(req);
    int done = -1;
    if (r == 0)
        done = sem_down_timeout(sh.done, CMD_REMOTE_CLI_TIMEOUT_MS);

    sem_down(sh.lock);
    // A reply that landed between the end of the wait and this point has written its output.
    if (r == 0 && done != 0 && sem_try_down(sh.done))
        done = 0;
    sh.out = nullptr;
    sh.dev = nullptr;
    const uint8_t result = sh.result;
    sem_up(sh.lock);
    sem_up(sh.serial);

    if (r != 0) {
        cstring_appendf(out, "Send Cmd to remote dev failed, return code:%d\n", int(r));
        return r;
    }
    if (done != 0) {
        cstring_appendf(out, "Remote cmd exe timeout!\n");
        return ERR_CLI_REMOTE_TIMEOUT;
    }
    if (result != 0) {
        cstring_appendf(out, "Remote cmd exe error, return code:%d!\n", int(result));
        return result;
    }
    return 0;
}
