/*
 * Manages the Zigbee modules on serial ports: opens and checks them, asks them and remote nodes
 * for settings with two-letter AT commands, and gives status to callers and the "zig" console
 * command. zigbee_init must run first, since it creates the host list and handler tables that the
 * rest relies on. zig_add_host_node opens a port, lists a HostRec and starts the frame threads.
 * Answers come back through on_at_response or on_remote_at_response, which pick a handler by its
 * letters and store the result in the HostRec or the end node. Teardown unlinks a host before
 * stopping its threads.
 */
#include "link/zig_host.h"

#include "foundation/cli.h"
#include "foundation/clist.h"
#include "foundation/clog.h"
#include "foundation/csem.h"
#include "foundation/cstring.h"
#include "foundation/err.h"
#include "foundation/ex_file.h"
#include "foundation/ex_mem.h"
#include "foundation/ex_time.h"
#include "foundation/thread.h"
#include "link/tty.h"
#include "link/zig_addr.h"
#include "link/zig_frame.h"
#include "link/zig_pack.h"
#include "platform/plat_tty.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Volts per count of the analog reading: the full count 1023 stands for 38.67 V, so a reading of
// 512 gives about 19.35 V.
const double k_is_volt_scale = 38.67 / 1023.0;
const int k_cli_rule = 52;

// What the manager keeps of one opened module besides the frame layer's record.
struct HostRec {
    // Owned by the record together with path and lock; host_rec_free releases all three.
    zig_host *host;
    char *path;
    int baud;
    CSem *lock;                        // ni and addresses in the host, digital, supply_v
    std::atomic<bool> accepted{false}; // in the host list as a usable host
    std::atomic<bool> failed{false};   // its reader gave up: out of use, freed by the next opening
    // Set once the module answered the command with status 0. info_thread repeats NI, SL and SH
    // while their flag is false, so a refused answer that clears a flag gets the question asked
    // again.
    std::atomic<bool> ni_ok{false}, sl_ok{false}, sh_ok{false}, reset_ok{false};
    std::atomic<u32> nd_ms{ZIG_ND_TIME_INIT_MS};
    // Timeout last queued to the module by zig_send_nt, after clamping; 0 until one was queued. It
    // does not wait for the module's answer.
    std::atomic<u32> nt_ms{0};
    std::atomic<long> nd_req_time{0};
    // Result of the module's last good IS answer; digital and supply_v are written together under
    // lock, so that a status copy never mixes two samples.
    u16 digital = 0;
    double supply_v = 0;
    std::atomic<u32> rx_at{0}, tx_at{0};
    std::atomic<u32> tx_frame_tx{0};   // printed by "zig"; no layer counts it
    // Registry ids of the threads whose names every host shares.
    u32 tid_pack[2] = {THREAD_NO_ID, THREAD_NO_ID};  // "Zig Pack Monitor", "Zig accept Monitor"
    u32 tid_info = THREAD_NO_ID;
};

// One handler registration. cmd holds just the two letters without a terminator, so it cannot be
// used as a C string. Each table uses one of the two function pointers; an entry with both null
// marks a command whose answer is known but needs no action.
struct AtEntry {
    char cmd[2];
    zig_local_at_fn local;
    zig_remote_at_fn remote;
};

void at_entry_free(void *payload)
{
    ex_free(payload);
}

const CObjType k_at_type = {
    "ZigATCmdFun", sizeof(AtEntry), 0, nullptr, nullptr, at_entry_free, nullptr, nullptr, nullptr,
};

void host_rec_free(void *payload);

// The list items own their HostRec through this type: cobj_free on an item ends in host_rec_free,
// which joins threads and may block. It must therefore not be called with the list locked or from
// one of the host's own threads.
const CObjType k_host_type = {
    "ZigHost", sizeof(HostRec), 0, nullptr, nullptr, host_rec_free, nullptr, nullptr, nullptr,
};

// Every opened host, those still being checked included; the list's lock guards it.
CList *g_hosts = nullptr;
CList *g_local_at = nullptr;
CList *g_remote_at = nullptr;
// Hosts are numbered in opening order, failed attempts included, for the life of the process, so
// that the frame threads' names never repeat.
std::atomic<int> g_next_id{0};

HostRec *rec_of(const CObj *item)
{
    return static_cast<HostRec *>(item->payload);
}

// Maps the frame layer's host to its record by a linear search under the list lock. Gives null
// once the host is unlinked, which turns late answers into no-ops during teardown. Handlers on the
// host's own threads can go on using the result after the unlock, because host_rec_free joins
// those threads before it deletes the record. Must not be called with the list lock held unless
// that lock is recursive.
HostRec *find_rec(const zig_host *host)
{
    if (!g_hosts || !host)
        return nullptr;
    HostRec *found = nullptr;
    list_lock(g_hosts);
    for (CListNode *n = g_hosts->head; n && !found; n = n->next)
        if (rec_of(n->item)->host == host)
            found = rec_of(n->item);
    list_unlock(g_hosts);
    return found;
}

// Snapshot of the usable hosts in opening order, taken so that callers can sleep or send without
// holding the list lock. Hosts still under check and those given up are left out. The records stay
// owned by the list.
std::vector<HostRec *> accepted_recs()
{
    std::vector<HostRec *> out;
    if (!g_hosts)
        return out;
    list_lock(g_hosts);
    for (CListNode *n = g_hosts->head; n; n = n->next)
        if (rec_of(n->item)->accepted && !rec_of(n->item)->failed)
            out.push_back(rec_of(n->item));
    list_unlock(g_hosts);
    return out;
}

// Port-error hook: the host's nodes go offline; a host whose reader gave up (the adapter was
// unplugged, the line is garbage) is of no further use and leaves the list of usable hosts, so that
// the next scan opens its port again. It is freed there, not here: this runs on one of its threads.
void host_port_failed(zig_host *host)
{
    zig_end_host_failed(host);
    if (!host->reader_gone.load())
        return;
    if (HostRec *r = find_rec(host)) {
        // exchange returns the old value, so the warning is logged once even if the hook runs
        // again for the same host.
        if (!r->failed.exchange(true))
            CLOG_WARN("zigbee host %d on %s given up", host->id, r->path);
    }
}

// Frees the hosts that failed (their ports close, so that they can be opened again).
void reap_failed()
{
    if (!g_hosts)
        return;
    std::vector<CObj *> gone;
    list_lock(g_hosts);
    CListIter it;
    for (list_iter_begin(&it, g_hosts); !list_iter_end(&it); list_iter_next(&it)) {
        if (rec_of(list_iter_item(&it))->failed)
            gone.push_back(list_iter_take(&it));
    }
    list_unlock(g_hosts);
    // Outside the list lock: stopping joins "Zig Frame Rx", whose handlers look hosts up under it.
    for (CObj *item : gone)
        cobj_free(item);
}

// Stops the host's threads: its own three by their ids, then the frame layer's four, whose names
// carry the host's id. Cooperative: each thread ends at its next stop check and is joined.
void stop_threads(HostRec *r)
{
    if (r->tid_info != THREAD_NO_ID)
        thread_remove(r->tid_info);
    r->tid_info = THREAD_NO_ID;
    zig_pack_threads_stop_ids(r->tid_pack);
    zig_frame_threads_stop(r->host);
}

// Frees a host that is out of the list: threads stopped first, its end nodes offline. Senders still
// inside it (waiting for a slot, say) see it stopping and leave; nobody new gets in once its nodes
// forgot it, and it is freed only when the last has left.
void host_rec_free(void *payload)
{
    HostRec *r = static_cast<HostRec *>(payload);
    if (!r)
        return;
    // The order matters: threads are joined before anything they use is released, the end nodes
    // then drop the host so that no new sender can enter, and only after that is the user count
    // waited down to zero.
    stop_threads(r);
    zig_end_host_gone(r->host);
    while (r->host->users.load() > 0)
        ex_sleep_ms(1);
    zig_host_routes_clear(r->host);
    // Copied out because the host that holds the port number is freed before the port is closed.
    const tty_t port = r->host->port;
    zig_host_free(r->host);
    tty_close(port);
    ex_free(r->path);
    sem_free(r->lock);
    // Made with new because of its atomic members, so it needs delete, while path came from
    // ex_malloc and goes back through ex_free.
    delete r;
}

// Unlinks the host's item; the caller frees the record outside the lock, because stopping joins
// "Zig Frame Rx", whose handlers look hosts up under it.
void take_out(HostRec *r)
{
    list_lock(g_hosts);
    CListIter it;
    for (list_iter_begin(&it, g_hosts); !list_iter_end(&it); list_iter_next(&it)) {
        if (rec_of(list_iter_item(&it)) == r) {
            // Frees the list item alone, not through cobj_free, so that the record survives for
            // the caller to release.
            ex_free(list_iter_take(&it));
            break;
        }
    }
    list_unlock(g_hosts);
}

// ---- AT handler tables ----

void at_regist(CList *table, const char *letters, zig_local_at_fn local, zig_remote_at_fn remote)
{
    if (!table || !letters || !letters[0] || !letters[1])
        return;
    AtEntry *e = static_cast<AtEntry *>(ex_malloc(sizeof(AtEntry)));
    e->cmd[0] = letters[0];
    e->cmd[1] = letters[1];
    e->local = local;
    e->remote = remote;
    list_lock(table);
    list_push_back(table, cobj_new(e, &k_at_type));
    list_unlock(table);
}

// Copies the first entry for the letters (registration order); false when there is none.
bool at_find(CList *table, u8 c0, u8 c1, AtEntry *out)
{
    if (!table)
        return false;
    bool found = false;
    list_lock(table);
    for (CListNode *n = table->head; n && !found; n = n->next) {
        const AtEntry *e = static_cast<const AtEntry *>(n->item->payload);
        if (static_cast<u8>(e->cmd[0]) == c0 && static_cast<u8>(e->cmd[1]) == c1) {
            *out = *e;
            found = true;
        }
    }
    list_unlock(table);
    return found;
}

// ---- Local AT answers ----

void at_ni(zig_host *host, u8 status, const u8 *value, u16 len)
{
    HostRec *r = find_rec(host);
    if (!r)
        return;
    if (status != 0) {
        r->ni_ok = false;
        return;
    }
    char ni[ZIG_NI_MAX + 1];
    size_t n = 0;
    // The value comes without a guaranteed terminator, so copying ends at len, at ZIG_NI_MAX or at
    // a zero byte, whichever is first. The extra byte in ni leaves room for the terminator.
    while (n < len && n < size_t{ZIG_NI_MAX} && value[n] != 0) {
        ni[n] = static_cast<char>(value[n]);
        ++n;
    }
    ni[n] = '\0';
    sem_down(r->lock);
    std::memcpy(host->ni, ni, n + 1);
    sem_up(r->lock);
    // Set only after the copy is complete: is_centre_module polls this flag and reads the first
    // letter as soon as it is true.
    r->ni_ok = true;
    CLOG_INFO("Zigbee node id:%s", ni);
}

// The module reports its 64-bit address as two separate answers. SH fills bytes 0 to 3 of addr64
// and SL bytes 4 to 7, in whichever order they arrive, each with its own flag. A short answer
// changes neither the address nor the flag.
void at_addr_half(zig_host *host, u8 status, const u8 *value, u16 len, bool high)
{
    HostRec *r = find_rec(host);
    if (!r)
        return;
    std::atomic<bool> &ok = high ? r->sh_ok : r->sl_ok;
    if (status != 0) {
        ok = false;
        return;
    }
    const u16 half = ZIG_ADDR64_LEN / 2;
    if (len < half) {
        CLOG_WARN("Zigbee MAC %s address of %d bytes dropped", high ? "high" : "lower", len);
        return;
    }
    sem_down(r->lock);
    std::memcpy(host->addr64 + (high ? 0 : half), value, half);
    sem_up(r->lock);
    ok = true;
    if (high)
        CLOG_INFO("Zigbee MAC high address %02X:%02X:%02X:%02X", value[0], value[1], value[2], value[3]);
    else
        CLOG_INFO("Zigbee MAC lower address %02X:%02X:%02X:%02X", value[0], value[1], value[2], value[3]);
}

void at_sl(zig_host *host, u8 status, const u8 *value, u16 len)
{
    at_addr_half(host, status, value, len, false);
}

void at_sh(zig_host *host, u8 status, const u8 *value, u16 len)
{
    at_addr_half(host, status, value, len, true);
}

// Keeps the module's own sample. A refused or short answer leaves the previous sample in place,
// and decoding into locals first keeps the lock short.
void at_is(zig_host *host, u8 status, const u8 *value, u16 len)
{
    HostRec *r = find_rec(host);
    u16 digital;
    double volts;
    if (!r || status != 0 || !zig_is_decode(value, len, &digital, &volts))
        return;
    sem_down(r->lock);
    r->digital = digital;
    r->supply_v = volts;
    sem_up(r->lock);
}

void at_nd(zig_host *host, u8 status, const u8 *value, u16 len)
{
    zig_nd_response(host, status, value, len);
}

// Only records whether the module accepted the reset; info_thread clears the flag when it starts
// on a server host.
void at_fr(zig_host *host, u8 status, const u8 *, u16)
{
    if (HostRec *r = find_rec(host))
        r->reset_ok = status == 0;
}

// Takes the answer apart as frame id, two command letters, status and value, so "NI" arrives as
// data[1] and data[2] with the status in data[3]. Runs the handler registered for the letters,
// which gets the value without the header and must check its length itself.
void on_at_response(u8, const u8 *data, u16 len, zig_host *host)
{
    // Counted before the length check, so rx_at includes answers that are dropped as too short.
    if (HostRec *r = find_rec(host))
        ++r->rx_at;
    if (len < ZIG_AT_RESP_HEAD) {
        CLOG_WARN("AT response of %d bytes dropped", len);
        return;
    }
    const u8 c0 = data[1], c1 = data[2], status = data[3];
    AtEntry e;
    if (!at_find(g_local_at, c0, c1, &e)) {
        CLOG_WARN("No such AT cmd(%c%c) process fun!", c0, c1);
        if (status != 0)
            CLOG_ERR("cmd (%c%c) failed! status:%d", c0, c1, status);
        return;
    }
    // An entry without a function ends here quietly; it is in the table so that its answers do not
    // log the "No such AT cmd" warning.
    if (e.local)
        e.local(host, status, data + ZIG_AT_RESP_HEAD, static_cast<u16>(len - ZIG_AT_RESP_HEAD));
}

// ---- Remote AT answers ----

void remote_is(zig_end *end, u8 status, const u8 *value, u16 len)
{
    if (status != 0)
        return;
    if (len < ZIG_IS_LEN) {
        CLOG_WARN("remote IS answer of %d bytes dropped", len);
        return;
    }
    // The masks follow a leading count byte; the digital mask is big-endian, so 0x12 0x34 becomes
    // 0x1234.
    const u16 dmask = static_cast<u16>(value[1] << 8 | value[2]);
    const u8 amask = value[3];
    if (dmask != ZIG_IS_DIGITAL_MASK || amask != ZIG_IS_ANALOG_MASK) {
        CLOG_ERR("Zigbee Config Error, digital(0x%04X-%04X) angalo(0x%02x-0x%02x", ZIG_IS_DIGITAL_MASK, dmask,
                 ZIG_IS_ANALOG_MASK, amask);
        return;
    }
    u16 digital;
    double volts;
    // The result needs no check, because the length was tested above and that is the decoder's one
    // condition for a non-null value.
    zig_is_decode(value, len, &digital, &volts);
    sem_down(end->lock);
    end->info.digital_samples = digital;
    end->info.supply_v = volts;
    sem_up(end->lock);
}

// Remote counterpart of on_at_response. The header is longer because it names the node: frame id
// in byte 0, 64-bit address in 1 to 8, 16-bit address in 9 and 10, letters in 11 and 12, status in
// 13. The node is looked up by its 64-bit address, and an answer from an unknown node is dropped
// before its command is looked at.
void on_remote_at_response(u8, const u8 *data, u16 len, zig_host *host)
{
    if (HostRec *r = find_rec(host))
        ++r->rx_at;
    if (len < ZIG_REMOTE_AT_RESP_HEAD) {
        CLOG_WARN("remote AT response of %d bytes dropped", len);
        return;
    }
    zig_end *end = zig_end_find(nullptr, data + 1);
    if (!end) {
        CLOG_WARN("No such end device!");
        return;
    }
    const u8 c0 = data[11], c1 = data[12], status = data[13];
    AtEntry e;
    if (!at_find(g_remote_at, c0, c1, &e)) {
        CLOG_WARN("No such Remote AT cmd(%c%c) process fun!", c0, c1);
        return;
    }
    if (e.remote)
        e.remote(end, status, data + ZIG_REMOTE_AT_RESP_HEAD, static_cast<u16>(len - ZIG_REMOTE_AT_RESP_HEAD));
}

// Needs just the status byte; an empty frame is ignored so that data[0] is not read past the end.
void on_modem_status(u8, const u8 *data, u16 len, zig_host *)
{
    if (len < 1)
        return;
    char text[40];
    zig_modem_status_text(data[0], text, sizeof text);
    CLOG_INFO("%s", text);
}

// ---- Threads ----

HostRec *rec_arg(ThreadRec *rec)
{
    return static_cast<HostRec *>(thread_get_arg(rec));
}

// Asks the module for what is still missing, once per ZIG_INFO_PERIOD_MS, until the thread is told
// to stop. It does not end when all is known, so a flag that is cleared later leads to a new
// request. On a server host it first sets the discovery timeout and then repeats the node
// discovery until one is answered.
u16 info_thread(ThreadRec *rec)
{
    HostRec *r = rec_arg(rec);
    zig_host *h = r->host;
    if (h->server) {
        r->reset_ok = false;
        zig_send_nt(h, r->nd_ms);
    }
    h->discovery_answered = false;
    do {
        if (!r->ni_ok)
            zig_send_ni(h);
        if (!r->sl_ok)
            zig_local_at(h, "SL", nullptr, 0);
        if (!r->sh_ok)
            zig_local_at(h, "SH", nullptr, 0);
        if (h->server && !h->discovery_answered)
            zig_send_nd(h, nullptr);
    } while (!thread_sleep_ms(rec, ZIG_INFO_PERIOD_MS));
    return 0;
}

// The server check: the module's node identifier must begin with 'W' or 'w'.
bool is_centre_module(HostRec *r)
{
    zig_host *h = r->host;
    sem_down(r->lock);
    // The old name is wiped before ni_ok is cleared, so that a true flag later on belongs to a
    // name received after this point.
    h->ni[0] = '\0';
    sem_up(r->lock);
    r->ni_ok = false;
    thread_sleep_ms(thread_current(), ZIG_SERVER_NI_CHECK_MS);
    zig_send_ni(h);
    // At most ZIG_SERVER_NI_CHECKS waits of ZIG_SERVER_NI_CHECK_MS each follow the request. The
    // first answer decides; silence to the end or a stop request counts as not a centre module.
    for (int i = 0; i < ZIG_SERVER_NI_CHECKS; ++i) {
        if (thread_sleep_ms(thread_current(), ZIG_SERVER_NI_CHECK_MS))
            return false;
        if (!r->ni_ok)
            continue;
        sem_down(r->lock);
        const char first = h->ni[0];
        sem_up(r->lock);
        return first == 'W' || first == 'w';
    }
    return false;
}

void put_letters(u8 *p, const char *letters)
{
    p[0] = static_cast<u8>(letters[0]);
    p[1] = static_cast<u8>(letters[1]);
}

// Turns a pin number into its AT command: pins below 10 use 'D' and the rest 'P' with the last
// digit, so 4 gives D4 and 10, where ZIG_DIO_PINS allows it, gives P0. The two letters are not
// terminated. Returns false and writes nothing for a pin out of range.
bool dio_letters(int pin, char *letters)
{
    if (pin < 0 || pin >= ZIG_DIO_PINS)
        return false;
    letters[0] = pin < 10 ? 'D' : 'P';
    letters[1] = static_cast<char>('0' + pin % 10);
    return true;
}

} // namespace

// ---- Pure helpers --------------------------------------------------------------------------------

u16 zig_nt_units(u32 ms, u32 *recorded_ms)
{
    // The comparison guards the unsigned subtraction, which would wrap to a huge value for a
    // timeout below the base.
    const u32 units = ms < ZIG_NT_BASE_MS ? 0 : (ms - ZIG_NT_BASE_MS) / ZIG_NT_UNIT_MS;
    u32 out = units < ZIG_NT_MIN ? u32{ZIG_NT_MIN} : units;
    if (out > ZIG_NT_MAX)
        out = ZIG_NT_MAX;
    if (recorded_ms)
        *recorded_ms = out * ZIG_NT_UNIT_MS;
    return static_cast<u16>(out);
}

// Writes at most size bytes with the terminator, cutting longer text. Codes without a text of
// their own are shown as two hex digits.
void zig_modem_status_text(u8 status, char *buf, size_t size)
{
    if (!buf || size == 0)
        return;
    switch (status) {
    case ZIG_MODEM_JOINED:
        std::snprintf(buf, size, "Zigbee Join Network!");
        break;
    case ZIG_MODEM_HW_RESET:
        std::snprintf(buf, size, "Zigbee Hardware reset!");
        break;
    case ZIG_MODEM_WATCHDOG_RESET:
        std::snprintf(buf, size, "Zigbee watchdog reset!");
        break;
    default:
        std::snprintf(buf, size, "Zigbee modem status:0x%02X!", status);
        break;
    }
}

// Reads the digital lines from bytes 4 and 5 and the analog count from 6 and 7, both big-endian.
// Bytes 6 and 7 of 0x02 0x00 make 512, or about 19.35 V. Either output may be null; on false
// neither is written. The masks are not examined here, so a caller that cares must compare them
// first.
bool zig_is_decode(const u8 *value, u16 len, u16 *digital, double *volts)
{
    if (!value || len < ZIG_IS_LEN)
        return false;
    if (digital)
        *digital = static_cast<u16>(value[4] << 8 | value[5]);
    if (volts)
        *volts = (value[6] * 256 + value[7]) * k_is_volt_scale;
    return true;
}

// ---- The layer -----------------------------------------------------------------------------------

void zigbee_init()
{
    zig_addr_type_regist();
    zig_frame_init();
    zig_frame_handler_regist(ZIG_FT_RX_PACKET, zig_frame_process_rx);
    zig_frame_set_err_proc(host_port_failed);

    // Both tables must exist before the registrations below, since at_regist silently ignores a
    // null table.
    g_local_at = list_new();
    g_remote_at = list_new();
    zig_frame_handler_regist(ZIG_FT_AT_RESPONSE, on_at_response);
    zig_frame_handler_regist(ZIG_FT_REMOTE_AT_RESPONSE, on_remote_at_response);
    zig_frame_handler_regist(ZIG_FT_MODEM_STATUS, on_modem_status);
    at_regist(g_local_at, "NI", at_ni, nullptr);
    at_regist(g_local_at, "SL", at_sl, nullptr);
    at_regist(g_local_at, "SH", at_sh, nullptr);
    at_regist(g_local_at, "IS", at_is, nullptr);
    at_regist(g_local_at, "ND", at_nd, nullptr);
    at_regist(g_local_at, "FR", at_fr, nullptr);
    at_regist(g_local_at, "TP", nullptr, nullptr);
    at_regist(g_local_at, "FN", nullptr, nullptr);
    at_regist(g_remote_at, "IS", nullptr, remote_is);
    at_regist(g_remote_at, "FN", nullptr, nullptr);
    at_regist(g_remote_at, "D1", nullptr, nullptr);
    at_regist(g_remote_at, "D3", nullptr, nullptr);
    at_regist(g_remote_at, "D4", nullptr, nullptr);
    at_regist(g_remote_at, "D2", nullptr, nullptr);

    g_hosts = list_new();
    // zigbee_deinit leaves the command registered, so the check keeps a later init from adding it
    // twice. Run between the two, the command finds no host list and reports that there is no
    // device.
    if (!cli_cmd_find("zig"))
        cli_cmd_add("zig", zig_cli, "Show zigbee count/host information.",
                    "zig <CR> Show count information.\n\tzig host<CR> Show host information.\n\tzig clear<CR> "
                    "Clear count information.");

    zig_end_list_init();
    zig_frame_handler_regist(ZIG_FT_NODE_IDENT, zig_frame_process_node_ident);
    zig_frame_handler_regist(ZIG_FT_ROUTE_INFO, zig_frame_process_route);
}

void zigbee_deinit()
{
    if (g_hosts) {
        // Out of the list first, freed outside its lock: stopping joins "Zig Frame Rx", whose
        // handlers look hosts up under that lock.
        std::vector<CObj *> items;
        list_lock(g_hosts);
        while (CObj *item = list_pop_front(g_hosts))
            items.push_back(item);
        list_unlock(g_hosts);
        for (CObj *item : items)
            cobj_free(item);
        list_free(g_hosts);
        g_hosts = nullptr;
    }
    // The tables go after the hosts, because a frame thread may look up a handler until it has
    // been joined.
    list_free(g_local_at);
    list_free(g_remote_at);
    g_local_at = g_remote_at = nullptr;
    zig_frame_deinit();
}

// Opens path and returns the running host, or null with everything undone. With server set the
// module must also pass is_centre_module, so the call can block for several check periods. The
// host belongs to the list; the caller does not free it.
zig_host *zig_add_host_node(const char *path, int baud, bool server)
{
    if (!g_hosts || !path)
        return nullptr;
    // Done before tty_open: a host that gave up keeps its port open until it is reaped, and the
    // same path may be the one asked for now.
    reap_failed();
    const tty_t port = tty_open(path);
    if (port == TTY_INVALID)
        return nullptr;
    if (tty_set_speed(port, baud) || tty_set_parity(port, 8, 1, 'N') || tty_set_extra(port) || tty_set_rtscts(port)) {
        tty_close(port);
        return nullptr;
    }
    // Drops bytes buffered before the line was configured, so that the frame reader does not start
    // on stale input.
    tty_flush(port);

    // From here on the port belongs to the host and is closed by host_rec_free, not directly as in
    // the early returns above.
    zig_host *host = zig_host_new(port, g_next_id++);
    host->server = server;
    host->discovery_answered = !server;
    HostRec *r = new HostRec();
    r->host = host;
    r->path = static_cast<char *>(ex_malloc(std::strlen(path) + 1));
    std::memcpy(r->path, path, std::strlen(path) + 1);
    r->baud = baud;
    r->lock = sem_new_mutex();
    // Listed before the threads start, because handlers find the record through this list; the NI
    // answer that the server check waits for would otherwise be lost. accepted is still false, so
    // other callers do not see the host yet.
    list_lock(g_hosts);
    list_push_back(g_hosts, cobj_new(r, &k_host_type));
    list_unlock(g_hosts);

    bool ok = zig_frame_threads_start(host) == ERR_OK;
    if (ok && server && !is_centre_module(r)) {
        CLOG_WARN("it is not COM for center zigbee module!");
        ok = false;
    }
    if (!ok) {
        // Unlink first, then free: once the item is gone reap_failed cannot free the record a
        // second time.
        take_out(r);
        host_rec_free(r);
        return nullptr;
    }
    // A failure here is only logged; the host is still accepted and returned.
    if (zig_pack_threads_start(host, r->tid_pack))
        CLOG_ERR("Zigbee pack threads of %s not started", path);
    r->accepted = true;
    ZigbeeInfoThreadStart(host);
    return host;
}

// Tries the candidate ports in order and keeps the first one with a centre module. Each port that
// opens but does not qualify costs the full server check, so a scan can take long.
zig_host *zig_scan_host_port(const char *configured)
{
    const bool pinned = plat_tty_pinned();
    for (const std::string &path : plat_tty_candidates(configured)) {
        // A pinned port that is not there would otherwise leave the radio silently missing.
        if (pinned && !ex_file_exist(path.c_str()))
            CLOG_WARN("VEXA_RADIO_PORT names %s, which does not exist", path.c_str());
        if (zig_host *host = zig_add_host_node(path.c_str(), ZIG_BAUD, true))
            return host;
    }
    return nullptr;
}

bool zig_host_exists()
{
    return !accepted_recs().empty();
}

// The earliest opened host that is still usable. When it gives up, the next one in the list takes
// its place.
zig_host *zig_host_first()
{
    const std::vector<HostRec *> recs = accepted_recs();
    return recs.empty() ? nullptr : recs.front()->host;
}

u32 zig_host_count()
{
    return static_cast<u32>(accepted_recs().size());
}

// Goes through the hosts one after another and blocks the caller for both waits on each. The new
// timeout is sent before the discovery so that it can apply to it; the results of the sends are
// not checked.
void zig_hosts_rediscover(u32 ms)
{
    for (HostRec *r : accepted_recs()) {
        zig_send_ag(r->host);
        ex_sleep_ms(ZIG_REDISCOVER_AG_WAIT_MS);
        zig_send_nt(r->host, ms);
        ex_sleep_ms(ZIG_REDISCOVER_NT_WAIT_MS);
        zig_send_nd(r->host, nullptr);
    }
}

u16 ZigbeeInfoThreadStart(zig_host *host)
{
    HostRec *r = find_rec(host);
    if (!r || host->port == TTY_INVALID) {
        CLOG_ERR("Serial not open successfull!");
        return ERR_TTY_OPEN_FAILED;
    }
    // Makes a repeated call harmless: while an id is recorded no second thread is started.
    if (r->tid_info != THREAD_NO_ID)
        return ERR_OK;
    return thread_new_id(ZIG_INFO_THREAD_NAME, info_thread, r, &r->tid_info);
}

// ---- AT requests ---------------------------------------------------------------------------------

u16 zig_local_at(zig_host *host, const char *letters, const u8 *value, u16 len)
{
    if (!host || !letters || !letters[0] || !letters[1] || len > ZIG_FRAME_DATA_MAX - ZIG_LOCAL_AT_HEAD ||
        (len && !value))
        return ERR_COMM_ZIG_SEND_AT_CMD_FAILED;
    u8 frame[ZIG_FRAME_DATA_MAX];
    frame[0] = ZIG_FT_AT_CMD;
    frame[1] = ZIG_LOCAL_AT_FRAME_ID;
    put_letters(frame + 2, letters);
    if (len)
        std::memcpy(frame + ZIG_LOCAL_AT_HEAD, value, len);
    const u16 n = static_cast<u16>(ZIG_LOCAL_AT_HEAD + len);
    // zig_buf_frame reports the length it took, so anything but the full frame length counts as
    // failure and is not added to tx_at.
    if (zig_buf_frame(host, ZIG_TX_LOCAL_AT, frame, n, nullptr) != n)
        return ERR_COMM_ZIG_SEND_AT_CMD_FAILED;
    if (HostRec *r = find_rec(host))
        ++r->tx_at;
    return ERR_OK;
}

u16 zig_send_ni(zig_host *host)
{
    return zig_local_at(host, "NI", nullptr, 0);
}

// Starts a node discovery, for one node if a name is given or for all nodes if ni is null or
// empty. Names longer than ZIG_NI_MAX are cut. Only the request for all nodes updates nd_req_time.
u16 zig_send_nd(zig_host *host, const char *ni)
{
    const u16 n = ni ? static_cast<u16>(strnlen(ni, ZIG_NI_MAX)) : 0;
    const u16 rc = zig_local_at(host, "ND", reinterpret_cast<const u8 *>(ni), n);
    if (n == 0)
        if (HostRec *r = find_rec(host))
            r->nd_req_time = static_cast<long>(ex_time_now());
    return rc;
}

u16 zig_send_dn(zig_host *host, const char *ni)
{
    const u16 n = ni ? static_cast<u16>(strnlen(ni, ZIG_NI_MAX)) : 0;
    return zig_local_at(host, "DN", reinterpret_cast<const u8 *>(ni), n);
}

u16 zig_send_ag(zig_host *host)
{
    return zig_local_at(host, "AG", nullptr, 0);
}

// Sends the timeout as a 16-bit big-endian count of units; 300 units would go out as 0x01 0x2C.
// nt_ms changes only when the frame was queued, so it keeps the earlier value after a failed send.
u16 zig_send_nt(zig_host *host, u32 ms)
{
    u32 recorded = 0;
    const u16 units = zig_nt_units(ms, &recorded);
    const u8 value[2] = {static_cast<u8>(units >> 8), static_cast<u8>(units)};
    const u16 rc = zig_local_at(host, "NT", value, sizeof value);
    if (rc == ERR_OK)
        if (HostRec *r = find_rec(host))
            r->nt_ms = recorded;
    return rc;
}

u16 zig_send_reset(zig_host *host)
{
    return zig_local_at(host, "FR", nullptr, 0);
}

u16 zig_send_fn(zig_host *host)
{
    return zig_local_at(host, "FN", nullptr, 0);
}

// Drives one of the module's own pins by sending the pin's command with a one-byte level. An
// invalid pin gives ERR_PARAM_ERROR and nothing is sent.
u16 zig_set_dio(zig_host *host, int pin, bool high)
{
    char letters[2];
    if (!dio_letters(pin, letters))
        return ERR_PARAM_ERROR;
    const u8 v = high ? ZIG_DIO_HIGH : ZIG_DIO_LOW;
    return zig_local_at(host, letters, &v, 1);
}

u16 zig_power_switch(zig_host *host, bool on)
{
    return zig_set_dio(host, ZIG_POWER_PIN, on);
}

// Queues an AT command for a remote node through the host it belongs to. Both addresses precede
// the letters: the 64-bit one in bytes 2 to 9 and the 16-bit one, high byte first, in 10 and 11.
// Fails when the node has no host to send through.
u16 zig_remote_at(zig_end *end, const char *letters, const u8 *value, u16 len)
{
    if (!letters || !letters[0] || !letters[1] || len > ZIG_FRAME_DATA_MAX - ZIG_REMOTE_AT_HEAD || (len && !value))
        return ERR_COMM_ZIG_SEND_AT_CMD_FAILED;
    // Held while the frame waits for a slot: the host may be going meanwhile.
    zig_host *host = zig_end_host_acquire(end);
    if (!host)
        return ERR_COMM_ZIG_SEND_AT_CMD_FAILED;
    u8 frame[ZIG_FRAME_DATA_MAX];
    u16 addr16;
    frame[0] = ZIG_FT_REMOTE_AT;
    frame[1] = 0;  // given by the writer
    zig_end_get_addr(end, frame + 2, &addr16);
    frame[10] = static_cast<u8>(addr16 >> 8);
    frame[11] = static_cast<u8>(addr16);
    frame[12] = ZIG_REMOTE_AT_OPTIONS;
    put_letters(frame + 13, letters);
    if (len)
        std::memcpy(frame + ZIG_REMOTE_AT_HEAD, value, len);
    const u16 n = static_cast<u16>(ZIG_REMOTE_AT_HEAD + len);
    const bool queued = zig_buf_frame(host, ZIG_TX_REMOTE_AT, frame, n, end) == n;
    if (queued)
        if (HostRec *r = find_rec(host))
            ++r->tx_at;
    // Must be reached on every path after the acquire: host_rec_free waits until the user count is
    // zero, so a missed release would hang the teardown.
    zig_host_release(host);
    return queued ? ERR_OK : ERR_COMM_ZIG_SEND_AT_CMD_FAILED;
}

u16 zig_end_send_remote_at(zig_end *end, const char *letters)
{
    return zig_remote_at(end, letters, nullptr, 0);
}

u16 zig_end_set_dio(zig_end *end, int pin, bool high)
{
    char letters[2];
    if (!dio_letters(pin, letters))
        return ERR_PARAM_ERROR;
    const u8 v = high ? ZIG_DIO_HIGH : ZIG_DIO_LOW;
    return zig_remote_at(end, letters, &v, 1);
}

// Asks the node for a sample; the voltage itself arrives later through remote_is. The query time
// and count are updated only for requests that were queued.
u16 ZigEndQueryPower(zig_end *end)
{
    const u16 rc = zig_remote_at(end, "IS", nullptr, 0);
    if (rc != ERR_OK) {
        CLOG_WARN("get remote sample failed:%d", rc);
        return rc;
    }
    sem_down(end->lock);
    end->info.power_query_time = ex_time_now();
    ++end->info.power_query_cnt;
    sem_up(end->lock);
    return rc;
}

// Queues a fixed-length frame whose last ZIG_TEST_FILL bytes are 'Z'. Holds the host during the
// send in the same way as zig_remote_at, and does not add to the AT counters.
u16 zig_send_test_frame(zig_end *end)
{
    zig_host *host = zig_end_host_acquire(end);
    if (!host)
        return ERR_COMM_ZIG_FRAME_WRITE_FAILED;
    // Digi's data endpoint, cluster and profile; the payload is what the receiver checks.
    u8 frame[ZIG_TEST_FRAME_LEN] = {ZIG_FT_EXPLICIT_TX, 0};
    u16 addr16;
    zig_end_get_addr(end, frame + 2, &addr16);
    frame[10] = static_cast<u8>(addr16 >> 8);
    frame[11] = static_cast<u8>(addr16);
    frame[12] = 0xE8;  // source endpoint
    frame[13] = 0xE8;  // destination endpoint
    frame[14] = 0x00;  // cluster 0x0011
    frame[15] = 0x11;
    frame[16] = 0xC1;  // profile 0xC105
    frame[17] = 0x05;
    frame[18] = 0;     // broadcast radius
    frame[19] = 0;     // options
    std::memset(frame + ZIG_TEST_FRAME_LEN - ZIG_TEST_FILL, 'Z', ZIG_TEST_FILL);
    const bool queued = zig_buf_frame(host, ZIG_TX_TEST, frame, ZIG_TEST_FRAME_LEN, end) == ZIG_TEST_FRAME_LEN;
    zig_host_release(host);
    return queued ? ERR_OK : ERR_COMM_ZIG_FRAME_WRITE_FAILED;
}

void zig_remote_at_handler_regist(const char *letters, zig_remote_at_fn fn)
{
    at_regist(g_remote_at, letters, nullptr, fn);
}

// Tells whether answers to these letters reach a function, not merely whether they are listed.
// After zigbee_init "IS" gives true, while "D1" gives false because its entry has no function.
bool zig_remote_at_handler_has(const char *letters)
{
    AtEntry e;
    return letters && letters[0] && letters[1] && at_find(g_remote_at, u8(letters[0]), u8(letters[1]), &e) &&
           e.remote != nullptr;
}

// ---- Status --------------------------------------------------------------------------------------

bool zig_host_get_status(zig_host *host, zig_host_status *out)
{
    HostRec *r = find_rec(host);
    if (!r || !out)
        return false;
    out->id = host->id;
    out->server = host->server;
    out->ni_answered = r->ni_ok;
    out->sl_answered = r->sl_ok;
    out->sh_answered = r->sh_ok;
    out->reset_answered = r->reset_ok;
    out->discovery_answered = host->discovery_answered;
    out->port_failed = host->port_failed;
    out->nd_ms = r->nd_ms;
    out->nt_ms = r->nt_ms;
    out->nd_req_time = r->nd_req_time;
    out->rx_at = r->rx_at;
    out->tx_at = r->tx_at;
    sem_down(r->lock);
    std::memcpy(out->ni, host->ni, sizeof out->ni);
    out->ni[ZIG_NI_MAX] = '\0';
    std::memcpy(out->addr64, host->addr64, ZIG_ADDR64_LEN);
    out->addr16 = host->addr16;
    out->digital = r->digital;
    out->supply_v = r->supply_v;
    sem_up(r->lock);
    return true;
}

namespace {

// A copy of the first host's status; false when there is no host.
bool first_status(zig_host_status *st)
{
    zig_host *host = zig_host_first();
    return host != nullptr && zig_host_get_status(host, st);
}

} // namespace

// Gives 0.0 both without a host and before the first sample, so 0.0 does not tell the two apart.
double zig_host_first_voltage()
{
    zig_host_status st;
    return first_status(&st) ? st.supply_v : 0.0;
}

bool zig_host_first_failed()
{
    zig_host_status st;
    return first_status(&st) && st.port_failed;
}

bool zig_host_first_reset()
{
    zig_host_status st;
    return first_status(&st) && st.reset_answered;
}

// True means that a usable host exists, not that it has answered NI; ni_answered in the full
// status tells that. Without a host buf becomes an empty string.
bool zig_host_first_ni(char *buf, size_t size)
{
    if (buf == nullptr || size == 0)
        return false;
    zig_host_status st;
    const bool found = first_status(&st);
    std::snprintf(buf, size, "%s", found ? st.ni : "");
    return found;
}

// The string belongs to the record and is freed with it, so the caller must neither free it nor
// keep it beyond the host's life.
const char *zig_host_path(zig_host *host)
{
    const HostRec *r = find_rec(host);
    return r ? r->path : nullptr;
}

// ---- Console -------------------------------------------------------------------------------------

namespace {

struct CounterRow {
    const char *name;  // null: an empty line
    std::atomic<u32> *count;
};

// One table serves both printing and clearing, so a counter added here appears in both. The rows
// point into the live record and host and must not be kept after the command. Rows with a null
// name also have a null count and have to be tested before use.
std::vector<CounterRow> counter_rows(HostRec *r)
{
    zig_frame_counters &c = r->host->cnt;
    return {
        {"Frag Send", &c.frag_send},
        {"Frag Send OK", &c.frag_send_ok},
        {"Frag Send Failed", &c.frag_send_failed},
        {"Frag Send Retry", &c.frag_send_retry},
        {"Frag Send Timeout", &c.frag_send_timeout},
        {"Frag Send NULL", &c.frag_send_null},
        {nullptr, nullptr},
        {"Pack Recv UnFinished", &c.pack_recv_unfinished},
        {"Pack Recv OK", &c.pack_recv_ok},
        {"Pack Recv Failed", &c.pack_recv_failed},
        {"Pack Recv Timeout", &c.pack_recv_timeout},
        {nullptr, nullptr},
        {"Rx Bytes", &c.rx_bytes},
        {"Rx Frame", &c.rx_frame},
        {"Rx Frame Rx", &c.rx_frame_rx},
        {"Rx Frame Tx Status", &c.rx_frame_tx_status},
        {"Rx Frame Tx OK", &c.rx_frame_tx_ok},
        {"Rx Frame Check Failed", &c.rx_frame_check_failed},
        {"Rx Frame Unknown", &c.rx_frame_unknown},
        {"Rx AT Cmd", &r->rx_at},
        {nullptr, nullptr},
        {"Tx Bytes", &c.tx_bytes},
        {"Tx Frame", &c.tx_frame},
        {"Tx Frame Tx", &r->tx_frame_tx},
        {"Tx AT Cmd", &r->tx_at},
        {nullptr, nullptr},
        {"Route Path", &c.route_path},
        {"Route Recv", &c.route_recv},
        {"Route Path Del", &c.route_path_del},
        {"Route Path Add", &c.route_path_add},
    };
}

} // namespace

// Without an argument it prints the counters of the first usable host, and "clear" resets those
// same counters; "host" lists every usable host. Other arguments print nothing, and the result is
// 0 in each case.
int zig_cli(CliArgs *args, CString *out)
{
    const std::vector<HostRec *> recs = accepted_recs();
    if (recs.empty()) {
        cstring_appendf(out, "No zigbee host device!\n");
        return 0;
    }
    if (cli_argc(args) == 0) {
        cstring_appendf(out, "%-30s%-10s\n", "Perf", "Count");
        cstring_appendf(out, "%s\n", std::string(k_cli_rule, '-').c_str());
        for (const CounterRow &row : counter_rows(recs.front())) {
            if (row.name)
                cstring_appendf(out, "%-30s%d\n", row.name, static_cast<int>(row.count->load()));
            else
                cstring_appendf(out, "\n");
        }
        return 0;
    }
    const std::string arg = cli_arg_str(args, 0, "");
    if (arg == "clear") {
        for (const CounterRow &row : counter_rows(recs.front()))
            if (row.count)
                row.count->store(0);
        cstring_appendf(out, "Clear zigbee count info OK!\n");
    } else if (arg == "host") {
        for (HostRec *r : recs) {
            zig_host_status st;
            // Skips a host that has left the list since the snapshot was taken.
            if (!zig_host_get_status(r->host, &st))
                continue;
            char mac[ZIG_ADDR64_TEXT_SIZE];
            cstring_appendf(out, "======================= ID:%d =================\n", st.id);
            cstring_appendf(out, "Path:%s BaudRate:%d Server:%d\n", r->path, r->baud, st.server ? 1 : 0);
            cstring_appendf(out, "NI:%s Mac:%s IP:%02X:%02X\n", st.ni, zig_addr64_to_str(st.addr64, mac),
                            st.addr16 >> 8, st.addr16 & 0xFF);
        }
    }
    return 0;
}
