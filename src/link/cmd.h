// Command frames of the instrument protocol: the in-memory record `cmd_t`, the writer that turns
// a record into a frame and hands it to the device's best address, and the per-address reader that
// turns a received byte stream back into records and hands them to the command layer.
//
// Frame: 0xAA, a 10-byte header (16-bit fields big-endian) ending in its checksum, then, when the
// body length is not 0, the serialised TLV list and a body checksum.
#ifndef VEXA_LINK_CMD_H
#define VEXA_LINK_CMD_H

#include <cstdint>

#include "foundation/cobj.h"
#include "link/tlv.h"

struct dev_addr_dev;
struct dev_addr_item;

enum : uint32_t {
    CMD_START_BYTE = 0xAA,
    CMD_HEAD_SIZE = 10,          // header bytes 0-9, checksum included
    CMD_HEAD_SUM_SIZE = 9,       // bytes the header checksum covers
    CMD_FRAME_MIN = 11,          // start byte and header, no body
    CMD_BODY_MAX = 65535,        // the 16-bit length field
    CMD_PKT_TYPE_CENTRE = 2,     // every frame the centre originates
    CMD_PKT_TYPE_SHIFT = 5,
    CMD_PKT_TYPE_LOW_MASK = 0x1F,  // header byte 0 below the packet type: zero in our frames
    CMD_RESP_FLAG = 0x80,        // header byte 4
    CMD_CODE_MASK = 0x7F,
    CMD_ERR_NO_ADDR = 900,       // the device has no connected address
};

// The header as held in memory: index, reserved word and body length in host order.
struct cmd_head_t {
    uint8_t type;       // bits 7-5 packet type, bits 4-0 zero
    uint8_t result;     // 0 in a request; the responder's result in a response
    uint16_t idx;
    uint8_t code;       // bit 7 response flag, bits 6-0 command code
    uint16_t reserved;
    uint16_t len;       // body length
    uint8_t checksum;
};

// Called with (request, response) once the response built for a received request has been sent,
// or when its handler decided not to send it.
typedef void (*cmd_done_cb)(cmd_t *req, cmd_t *resp);

// A command record, owned by whoever holds it; cmd_free releases it with its parameters.
struct cmd_t {
    dev_addr_dev *dev;      // where it goes to or came from; not owned
    cmd_head_t head;
    tlv_list *tlvp;         // null until the first parameter
    uint32_t timeout_ms;    // 0: no response awaited
    cmd_done_cb done;
};

// Frame reader of one address; lives in the address item, guarded by its receive lock.
enum cmd_recv_step : uint8_t {
    CMD_RECV_HUNT = 0,      // looking for the start byte
    CMD_RECV_HEAD = 1,
    CMD_RECV_HEAD_OK = 2,   // passed through within one call
    CMD_RECV_BODY = 3,
    CMD_RECV_DONE = 4,      // passed through within one call
};

struct cmd_recv_state {
    uint8_t state;
    uint8_t head[CMD_HEAD_SIZE];
    uint8_t head_cnt;
    uint8_t *body;          // body and its checksum byte, allocated once per frame
    uint32_t body_need;     // body length + 1
    uint32_t body_got;
    uint8_t body_sum;       // low byte of the sum of the body bytes received so far
    // The run of bytes skipped while hunting for a start byte, told in one log line when the run
    // ends: a peer's garbage must not cost a line per byte on the thread that reads every link.
    uint32_t skipped;
    uint8_t skip_first;     // the first byte of the run
};

// A received frame on its way to the command layer (item kind "CmdRecv"): the record and the body
// it was parsed from, into which the record's byte strings refer, so the record lives no longer
// than the item. Freeing the item frees both.
struct cmd_recv_entry {
    cmd_t *cmd;
    uint8_t *body;
    uint32_t body_size;
};
extern const CObjType cmd_recv_type;

// Where complete frames go. The sink takes the "CmdRecv" item; it runs on the transport's receiving
// thread with the address's receive lock held, so it only queues. Without a sink frames are dropped.
typedef void (*cmd_recv_sink)(CObj *entry);
void cmd_set_recv_sink(cmd_recv_sink sink);

// --- records ---------------------------------------------------------------------------------
// A request: packet type 2, result 0, response flag clear, no parameters.
cmd_t *cmd_new(dev_addr_dev *dev, uint8_t code, uint16_t idx, uint32_t timeout_ms);
// The response to a received request: same device and index, its packet type, the code with the
// response flag, result 0, no parameters, timeout 0, no completion callback.
cmd_t *cmd_new_resp(const cmd_t *req);
// A record with the same device, header, timeout and callback and a fresh copy of the list.
cmd_t *cmd_copy(const cmd_t *src);
void cmd_free(cmd_t *cmd);  // null is ignored

void cmd_set_pkt_type(cmd_t *cmd, uint8_t type);
uint8_t cmd_get_pkt_type(const cmd_t *cmd);
static inline uint8_t cmd_get_code(const cmd_t *cmd) { return cmd->head.code & CMD_CODE_MASK; }
static inline uint16_t cmd_get_idx(const cmd_t *cmd) { return cmd->head.idx; }
static inline bool cmd_is_resp(const cmd_t *cmd) { return (cmd->head.code & CMD_RESP_FLAG) != 0; }
static inline uint8_t cmd_get_head_result(const cmd_t *cmd) { return cmd->head.result; }
static inline void cmd_set_head_result(cmd_t *cmd, uint8_t r) { cmd->head.result = r; }
static inline bool cmd_head_result_ok(const cmd_t *cmd) { return cmd->head.result == 0; }
static inline void cmd_set_reserved(cmd_t *cmd, uint16_t r) { cmd->head.reserved = r; }
static inline void cmd_set_done_cb(cmd_t *cmd, cmd_done_cb cb) { cmd->done = cb; }
// Packet type of a raw frame (start byte included), at least 2 bytes.
static inline uint8_t cmd_data_pkt_type(const uint8_t *frame) { return uint8_t(frame[1] >> CMD_PKT_TYPE_SHIFT); }

// --- writing ---------------------------------------------------------------------------------
// Body length := serialised size of the list, header checksum. ERR_CMD_LENGTH_ERROR (header left
// unchanged) when the list does not fit the 16-bit length field.
uint16_t cmd_fill_head(cmd_t *cmd);
// Frame size for the current header: 11 without body, else body length + 12.
uint32_t cmd_sizeof(const cmd_t *cmd);
// Writes the frame into `buf` of cmd_sizeof bytes (cmd_fill_head first).
void cmd_to_data(const cmd_t *cmd, uint8_t *buf);
// Builds the frame and sends it over the device's best address; the record stays the caller's.
// 0 when the whole frame was accepted; 900 without a connected address; ERR_CMD_LENGTH_ERROR for
// a body beyond 65535 bytes; ERR_CMD_SEND_FAILED when fewer bytes were accepted; another code a
// transport reports (negated).
uint16_t cmd_send(cmd_t *cmd);
// The same for n frames of one device, written in one go where its best address carries a byte
// stream (otherwise one after the other); the records stay the caller's. results[i] is what
// cmd_send would have returned for frame i, except that a write that does not take the whole run
// fails every frame of it: none is known to have left whole. A frame whose body does not fit fails
// alone and is left out of the run.
void cmd_send_joined(cmd_t *const *cmds, uint32_t n, uint16_t *results);

// --- reading ---------------------------------------------------------------------------------
// Feeds one received chunk into the address's reader under its receive lock. A frame may be split
// anywhere across chunks; a chunk may hold several frames. Runs on the transport's receiving thread.
void cmd_receive(dev_addr_item *item, const uint8_t *bytes, uint32_t count);
// The same with the address's receive lock already held by the caller, who checked under it that
// the bytes belong to the address's current stream.
void cmd_receive_locked(dev_addr_item *item, const uint8_t *bytes, uint32_t count);
// Releases a reader's partial frame (address teardown).
void cmd_recv_state_clear(cmd_recv_state *rs);

// Hex dumps to the log.
void cmd_print_cmd(const cmd_t *cmd);
void cmd_print_data_body(const uint8_t *body, uint32_t len);

#endif
