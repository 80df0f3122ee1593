// Station notifications: a station announces itself to UDP port 55659 with a 240-byte request and
// gets a 95-byte acknowledgement echoing it; and the block of 44-byte station information records
// (the layout the cloud relay's station list uses). The program does not start these endpoints; the
// codecs and endpoints are kept complete so that a peer's datagram can never stop the program:
// anything malformed is refused with a result code.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint32_t {
    ST_NOTIFY_PORT = 55659,             // requests
    ST_NOTIFY_RESP_PORT = 55661,        // the response listener
    PACKET_LEN_REQ = 240,
    PACKET_REQ_BODY_LEN = 235,
    PACKET_LEN_RESP = 95,
    PACKET_RESP_BODY_LEN = 90,
    ST_NAME_SIZE = 32,                  // name field of a request
    MAX_ST_NAME_LEN = 10,               // a request's name holds at most 9 characters and a NUL
    ST_NOTIFY_IP_SIZE = 24,
    ST_INFO_BLOCK_SIZE = 44,            // one record of a station information block
};

enum : uint8_t {
    ST_NOTIFY_REQ_START = 0xAB,
    ST_NOTIFY_RESP_START = 0xAC,
    ST_NOTIFY_VERSION = 1,
};

// One station, as a request announces it and as a station information block holds it.
struct st_notify_info {
    char station_str[MAX_ST_NAME_LEN + 1];  // NUL-terminated; a block's record may fill all 10
    char ip[ST_NOTIFY_IP_SIZE];              // the sender's address text, set by the receiver
    uint16_t state;                          // the station's state word
    uint8_t power;                           // power flag
    uint32_t online_time;                    // seconds since 1970; only a block carries it
};

// --- requests and responses ---------------------------------------------------------------------
// Writes the request for info into buf: PACKET_LEN_REQ, or 0 when max_size is too small or the name
// has MAX_ST_NAME_LEN characters or more (no receiver would accept it).
size_t st_notify_req_build(const st_notify_info *info, uint8_t *buf, size_t max_size);
// Checks a received request and fills info (name, state, power; ip and online_time cleared).
// 0, or ERR_CMD_LENGTH_ERROR (not 240 bytes), ERR_CMD_START_BYTES_ERROR, ERR_CHECKSUM_ERROR or
// ERR_PARAM_ERROR (body length not 235, or a name of 10 characters or more); info is then untouched.
int st_notify_req_parse(const uint8_t *data, size_t len, st_notify_info *info);

// Writes the response to a valid request (at least PACKET_LEN_RESP - 1 bytes of it) into buf:
// PACKET_LEN_RESP, or 0 when the request is too short or max_size too small.
size_t st_notify_resp_build(const uint8_t *req, size_t req_len, uint8_t *buf, size_t max_size);
// 0, or ERR_CMD_LENGTH_ERROR (not 95 bytes), ERR_CMD_START_BYTES_ERROR, ERR_CHECKSUM_ERROR or
// ERR_PARAM_ERROR (body length not 90).
int st_notify_resp_parse(const uint8_t *data, size_t len);

// Low byte of the bitwise NOT of the byte sum: the check byte of both datagrams.
uint8_t st_notify_checksum(const uint8_t *data, size_t len);

// --- station information blocks -----------------------------------------------------------------
// Writes count records one after another: count * ST_INFO_BLOCK_SIZE bytes, or 0 when they do not
// fit into max_size. Names are cut to 10 bytes.
size_t st_info_block_encode(const st_notify_info *recs, size_t count, uint8_t *buf, size_t max_size);
// Reads a block into at most max_count records; *count gets the number read. 0, or ERR_PARAM_ERROR
// when size is not a multiple of ST_INFO_BLOCK_SIZE or the block holds more than max_count records.
int st_info_block_decode(const uint8_t *block, size_t size, st_notify_info *recs, size_t max_count, size_t *count);

// --- endpoints ----------------------------------------------------------------------------------
// Runs on the receiver's thread for each valid request; info is lent for the call.
typedef void (*st_notify_cb)(const st_notify_info *info, void *arg);

// Starts the receiver on a thread named thread_name: bound to 0.0.0.0 at port (ST_NOTIFY_PORT in
// the field), it hands each valid request to cb and answers the sender with the response; invalid
// datagrams are logged and dropped. The thread ends on thread_stop(thread_name), after a bind
// failure (ERR_SOCK_BIND_FAILED) or a socket error that receiving again cannot cure. Returns the
// result of the thread start.
uint16_t st_notify_rx_start(const char *thread_name, uint16_t port, st_notify_cb cb, void *arg);

// Listens on 0.0.0.0 at port (ST_NOTIFY_RESP_PORT in the field) until the first valid response:
// 0 then. ERR_SOCK_OPEN_FAILED or ERR_SOCK_BIND_FAILED when the socket cannot be made, and
// ERR_PROGRESS_CANCELED when the calling thread is asked to stop, ERR_ERROR after a socket error
// that receiving again cannot cure. Blocks the caller.
int st_notify_resp_listen(uint16_t port);
