/*
 * Builds and checks the fixed-size notify datagrams, converts station records to and from block
 * entries, and runs two blocking UDP endpoints on top of these codecs. The receiver thread polls
 * its socket, parses a request, lends the result to the callback and then answers with a response
 * built from the raw request bytes. The response listener shares the socket helpers but sends
 * nothing and stops at the first valid response. Integers are big-endian in the datagrams and
 * little-endian in the blocks, so the two sets of offsets and accessors must not be mixed.
 */
#include "link/st_notify.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "foundation/byte_order.h"
#include "foundation/clog.h"
#include "foundation/err.h"
#include "foundation/thread.h"
#include "platform/plat_udp.h"

using namespace byte_order;

namespace {

// A datagram is head, body and one check byte: 4 + 235 + 1 = 240 for a request, 4 + 90 + 1 = 95
// for a response. In a request the name takes bytes 4 to 35, the state 36 and 37, the power flag
// 38; the builder leaves bytes 39 to 238 zero.
constexpr size_t kOffStart = 0;
constexpr size_t kOffVersion = 1;
constexpr size_t kOffBodyLen = 2;
constexpr size_t kOffName = 4;
constexpr size_t kOffState = 36;
constexpr size_t kOffPower = 38;
constexpr size_t kHeadLen = 4;         // start, version, body length; the body follows

// Station information record.
constexpr size_t kBlkName = 0;
// The name field is bytes 0 to 9, so a 10-character name has no NUL there. Bytes 37 to 39 are zero
// padding before the time, which ends the record at 44.
constexpr size_t kBlkIp = 10;
constexpr size_t kBlkState = 34;
constexpr size_t kBlkPower = 36;
constexpr size_t kBlkTime = 40;

constexpr int kPollMs = 100;           // stop checks of the endpoint threads

// The checks shared by both datagrams: exact size, start byte, check byte, body length.
int check_packet(const uint8_t *data, size_t len, size_t want_len, uint8_t start, uint16_t body_len)
{
    // The length must be checked first: the reads below, that of the last byte included, rely on
    // it.
    if (data == nullptr || len != want_len)
        return ERR_CMD_LENGTH_ERROR;
    if (data[kOffStart] != start)
        return ERR_CMD_START_BYTES_ERROR;
    if (st_notify_checksum(data, len - 1) != data[len - 1])
        return ERR_CHECKSUM_ERROR;
    if (get_be16(data + kOffBodyLen) != body_len)
        return ERR_PARAM_ERROR;
    return ERR_OK;
}

// Allocated by st_notify_rx_start and owned by rx_thread once the thread has started; if the start
// fails, the starter frees it.
struct RxArgs {
    uint16_t port;
    st_notify_cb cb;
    void *arg;
};

// A socket bound to 0.0.0.0 at port, or -1 with the result code in *code.
int open_bound(uint16_t port, int *code)
{
    char etext[128];
    int err = 0;
    int fd = plat_udp_open(&err);
    if (fd < 0) {
        CLOG_ERR("socket open failed:%s", plat_udp_strerror(err, etext, sizeof etext));
        *code = ERR_SOCK_OPEN_FAILED;
        return -1;
    }
    if (plat_udp_bind(fd, 0, plat_udp_port_be(port), &err) != 0) {
        CLOG_ERR("Bind port:%d failed:%s", port, plat_udp_strerror(err, etext, sizeof etext));
        // The caller gets only -1, so the socket has to be closed here or it would leak.
        plat_udp_close(fd);
        *code = ERR_SOCK_BIND_FAILED;
        return -1;
    }
    return fd;
}

enum class Rx { Datagram, Again, Failed };

// Waits one poll period for a datagram (its length in *n). A quiet period and an error that passes
// ask for another try; any other error is logged and ends the endpoint.
Rx recv_one(int fd, uint8_t *buf, size_t size, uint32_t *from, uint16_t *from_port, int *n)
{
    int err = 0;
    *n = plat_udp_recv_from(fd, buf, size, kPollMs, from, from_port, &err);
    // An empty datagram (length 0) counts as received too; the exact-length check of the parser
    // refuses it.
    if (*n >= 0)
        return Rx::Datagram;
    // Left without a log line: a quiet socket comes through here about ten times a second.
    if (err == EAGAIN || err == EWOULDBLOCK)
        return Rx::Again;
    char etext[128];
    CLOG_ERR("ret=%d, recvfrom failed:%s", *n, plat_udp_strerror(err, etext, sizeof etext));
    return plat_udp_err_transient(err) ? Rx::Again : Rx::Failed;
}

uint16_t rx_thread(ThreadRec *rec)
{
    RxArgs *args = static_cast<RxArgs *>(thread_get_arg(rec));
    int code = ERR_OK;
    int fd = open_bound(args->port, &code);
    // Limits the waiting message to one per datagram received instead of one per poll.
    bool told = false;
    while (fd >= 0 && !thread_should_stop(rec)) {
        if (!told)
            CLOG_DEBUG("receiving station notify...");
        told = true;
        // One byte more than a request: the system cuts a longer datagram to the buffer, and only
        // a datagram that overflows the record can fail the exact-length check.
        uint8_t buf[PACKET_LEN_REQ + 1] = {};
        uint32_t from = 0;
        uint16_t from_port = 0;
        int n = 0;
        const Rx got = recv_one(fd, buf, sizeof buf, &from, &from_port, &n);
        if (got == Rx::Again)
            continue;
        if (got == Rx::Failed)
            break;
        told = false;
        char ip[ST_NOTIFY_IP_SIZE];
        plat_udp_ip_text(from, ip, sizeof ip);
        CLOG_DEBUG("received %dB from %s:%d", n, ip, plat_udp_port_host(from_port));
        st_notify_info info;
        int bad = st_notify_req_parse(buf, static_cast<size_t>(n), &info);
        if (bad != ERR_OK) {
            CLOG_WARN("invalid station notify from %s:%d: %s", ip, plat_udp_port_host(from_port), err_find(bad));
            continue;
        }
        // Has to follow the parse, which clears the whole of info including ip. Both arrays are
        // ST_NOTIFY_IP_SIZE bytes.
        std::memcpy(info.ip, ip, sizeof info.ip);
        // Runs before the answer goes out and on this thread, so a slow callback delays the
        // response, the next receive and the reaction to a stop.
        if (args->cb != nullptr)
            args->cb(&info, args->arg);
        uint8_t resp[PACKET_LEN_RESP];
        size_t rn = st_notify_resp_build(buf, static_cast<size_t>(n), resp, sizeof resp);
        int err = 0;
        // The answer leaves from the bound socket to the port the request came from, not to
        // ST_NOTIFY_RESP_PORT. A failed send is only logged and the loop goes on.
        int sent = plat_udp_send_to(fd, resp, rn, from, from_port, &err);
        if (sent != static_cast<int>(rn)) {
            char etext[128];
            CLOG_ERR("ret=%d, sendto failed:%s", sent, sent < 0 ? plat_udp_strerror(err, etext, sizeof etext) : "short");
        }
    }
    plat_udp_close(fd);
    delete args;
    return static_cast<uint16_t>(code);
}

} // namespace

uint8_t st_notify_checksum(const uint8_t *data, size_t len)
{
    // The head AB 01 00 EB sums to 0x197, whose low byte 0x97 inverts to 0x68. Adding the check
    // byte to the sum therefore gives a low byte of 0xFF for an intact datagram.
    uint32_t sum = 0;
    for (size_t i = 0; i < len; ++i)
        sum += data[i];
    return static_cast<uint8_t>(~sum);
}

size_t st_notify_req_build(const st_notify_info *info, uint8_t *buf, size_t max_size)
{
    if (info == nullptr || buf == nullptr || max_size < PACKET_LEN_REQ) {
        CLOG_ERR("station notify: buffer of %zu bytes, %u needed", max_size, PACKET_LEN_REQ);
        return 0;
    }
    size_t name_len = strnlen(info->station_str, sizeof info->station_str);
    // station_str has room for 10 characters, and a record decoded from a block may use them all;
    // such a name is refused here because the field of a request allows 9.
    if (name_len >= MAX_ST_NAME_LEN) {
        CLOG_ERR("station notify: name of %zu characters, at most %u", name_len, MAX_ST_NAME_LEN - 1);
        return 0;
    }
    // Clearing first gives the name its NUL padding and fixes the unused body bytes, which the
    // check byte covers as well.
    std::memset(buf, 0, PACKET_LEN_REQ);
    buf[kOffStart] = ST_NOTIFY_REQ_START;
    buf[kOffVersion] = ST_NOTIFY_VERSION;
    put_be16(buf + kOffBodyLen, PACKET_REQ_BODY_LEN);
    std::memcpy(buf + kOffName, info->station_str, name_len);
    put_be16(buf + kOffState, info->state);
    buf[kOffPower] = info->power;
    // Must come last, since it covers every byte before it.
    buf[PACKET_LEN_REQ - 1] = st_notify_checksum(buf, PACKET_LEN_REQ - 1);
    return PACKET_LEN_REQ;
}

int st_notify_req_parse(const uint8_t *data, size_t len, st_notify_info *info)
{
    int bad = check_packet(data, len, PACKET_LEN_REQ, ST_NOTIFY_REQ_START, PACKET_REQ_BODY_LEN);
    if (bad != ERR_OK)
        return bad;
    // Bounded by the name field: a field without a NUL is a name too long, never a read past it.
    size_t name_len = strnlen(reinterpret_cast<const char *>(data + kOffName), ST_NAME_SIZE);
    if (name_len >= MAX_ST_NAME_LEN)
        return ERR_PARAM_ERROR;
    // Nothing is written before all checks have passed. The clearing also supplies the NUL behind
    // the name, as at most 9 of the 11 bytes are copied.
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->station_str, data + kOffName, name_len);
    info->state = get_be16(data + kOffState);
    info->power = data[kOffPower];
    return ERR_OK;
}

size_t st_notify_resp_build(const uint8_t *req, size_t req_len, uint8_t *buf, size_t max_size)
{
    if (req == nullptr || buf == nullptr || req_len < PACKET_LEN_RESP - 1 || max_size < PACKET_LEN_RESP)
        return 0;
    buf[kOffStart] = ST_NOTIFY_RESP_START;
    buf[kOffVersion] = ST_NOTIFY_VERSION;
    put_be16(buf + kOffBodyLen, PACKET_RESP_BODY_LEN);
    // Echoes 90 body bytes, offsets 4 to 93: name, state, power and the 55 bytes after them. The
    // request's own check byte is not needed, hence the minimum of 94 bytes. memmove also allows
    // buf to be req itself.
    std::memmove(buf + kHeadLen, req + kHeadLen, PACKET_LEN_RESP - 1 - kHeadLen);
    buf[PACKET_LEN_RESP - 1] = st_notify_checksum(buf, PACKET_LEN_RESP - 1);
    return PACKET_LEN_RESP;
}

int st_notify_resp_parse(const uint8_t *data, size_t len)
{
    return check_packet(data, len, PACKET_LEN_RESP, ST_NOTIFY_RESP_START, PACKET_RESP_BODY_LEN);
}

size_t st_info_block_encode(const st_notify_info *recs, size_t count, uint8_t *buf, size_t max_size)
{
    // Dividing max_size avoids the overflow that count * ST_INFO_BLOCK_SIZE could have: 100 bytes
    // hold 100 / 44 = 2 records. A count of 0 also returns 0, the same as a refusal.
    if (count > max_size / ST_INFO_BLOCK_SIZE || (count > 0 && (recs == nullptr || buf == nullptr)))
        return 0;
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = buf + i * ST_INFO_BLOCK_SIZE;
        const st_notify_info &r = recs[i];
        std::memset(p, 0, ST_INFO_BLOCK_SIZE);
        std::memcpy(p + kBlkName, r.station_str, strnlen(r.station_str, MAX_ST_NAME_LEN));
        // The address text keeps a NUL inside its field.
        std::memcpy(p + kBlkIp, r.ip, strnlen(r.ip, ST_NOTIFY_IP_SIZE - 1));
        put_le16(p + kBlkState, r.state);
        p[kBlkPower] = r.power;
        put_le32(p + kBlkTime, r.online_time);
    }
    return count * ST_INFO_BLOCK_SIZE;
}

int st_info_block_decode(const uint8_t *block, size_t size, st_notify_info *recs, size_t max_count, size_t *count)
{
    // Cleared before the checks, so a refused block reports 0 records.
    if (count != nullptr)
        *count = 0;
    // With room for two records, 88 bytes pass and 90 are refused. An empty block is valid, even
    // with a null pointer, and yields no records.
    if (size % ST_INFO_BLOCK_SIZE != 0 || size / ST_INFO_BLOCK_SIZE > max_count || (size > 0 && block == nullptr)) {
        CLOG_WARN("station information block of %zu bytes refused (records of %u, room for %zu)", size,
                  ST_INFO_BLOCK_SIZE, max_count);
        return ERR_PARAM_ERROR;
    }
    size_t n = size / ST_INFO_BLOCK_SIZE;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t *p = block + i * ST_INFO_BLOCK_SIZE;
        st_notify_info &r = recs[i];
        // The eleventh byte of station_str is never copied over, so this zero terminates a name
        // that fills all 10 bytes.
        std::memset(&r, 0, sizeof r);
        std::memcpy(r.station_str, p + kBlkName, strnlen(reinterpret_cast<const char *>(p + kBlkName), MAX_ST_NAME_LEN));
        std::memcpy(r.ip, p + kBlkIp,
                    strnlen(reinterpret_cast<const char *>(p + kBlkIp), ST_NOTIFY_IP_SIZE - 1));
        r.state = get_le16(p + kBlkState);
        r.power = p[kBlkPower];
        r.online_time = get_le32(p + kBlkTime);
    }
    if (count != nullptr)
        *count = n;
    return ERR_OK;
}

uint16_t st_notify_rx_start(const char *thread_name, uint16_t port, st_notify_cb cb, void *arg)
{
    RxArgs *args = new (std::nothrow) RxArgs{port, cb, arg};
    if (args == nullptr)
        return ERR_TH_CREATE_FAILED;
    uint16_t r = thread_new(thread_name, rx_thread, args);
    if (r != ERR_OK)
        delete args;  // the entry never runs
    return r;
}

int st_notify_resp_listen(uint16_t port)
{
    int code = ERR_OK;
    int fd = open_bound(port, &code);
    if (fd < 0)
        return code;
    ThreadRec *self = thread_current();
    // Preset for the loop ending on a stop request; the two breaks below replace it with their own
    // result.
    code = ERR_PROGRESS_CANCELED;
    bool told = false;
    while (!thread_should_stop(self)) {
        if (!told)
            CLOG_DEBUG("receiving...");
        told = true;
        uint8_t buf[PACKET_LEN_RESP + 1] = {};  // as for requests: room to see an oversized one
        uint32_t from = 0;
        int n = 0;
        const Rx got = recv_one(fd, buf, sizeof buf, &from, nullptr, &n);
        if (got == Rx::Again)
            continue;
        if (got == Rx::Failed) {
            code = ERR_ERROR;
            break;
        }
        told = false;
        char ip[ST_NOTIFY_IP_SIZE];
        CLOG_DEBUG("received %dB from cloud %s", n, plat_udp_ip_text(from, ip, sizeof ip));
        // An invalid datagram does not end the wait; the loop goes on to the next one.
        if (st_notify_resp_parse(buf, static_cast<size_t>(n)) == ERR_OK) {
            CLOG_INFO("Response packet is ok!");
            code = ERR_OK;
            break;
        }
    }
    plat_udp_close(fd);
    return code;
}
