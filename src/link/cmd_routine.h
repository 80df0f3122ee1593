// Dispatcher of the command protocol: routines keyed by command code, the requests that wait for
// their response, and the three threads "Cmd_Recv" (dispatches every received frame), "Cmd_OT_Check"
// (counts waiting requests down every 500 ms) and "Cmd_OT_Proc" (runs the timeout handlers).
// Also the console command "sh", which runs a command line on an instrument.
//
// Lock order: pending list, then timeout list. No layer lock is held while a handler runs or while
// a frame is sent, so handlers may send requests of their own.
#ifndef VEXA_LINK_CMD_ROUTINE_H
#define VEXA_LINK_CMD_ROUTINE_H

#include <cstdint>

#include "link/cmd.h"

struct CList;
struct CliArgs;
struct CString;

enum : uint32_t {
    CMD_CODE_DEFAULT = 0,          // the routine for every code without one of its own
    CMD_CODE_REMOTE_CLI = 1,       // remote console
    CMD_TAG_CLI_LINE = 0,          // string: the command line / its output in the reply
    CMD_TAG_TARGET_NAME = 122,     // string: the station a relayed request is meant for
    CMD_OT_TICK_MS = 500,          // "Cmd_OT_Check" period
    CMD_REMOTE_CLI_TIMEOUT_MS = 15000,
    CMD_REMOTE_CLI_LINE_MAX = 512, // command line of "sh", NUL included
};

// A request handler fills `resp` (parameters, result byte, completion callback) and returns
// nonzero to have it sent. A response handler receives a response to one of our requests, a
// timeout handler the request that got none; the return value of a response handler is not used.
// None may keep the record after returning: the layer frees it. They run on "Cmd_Recv" (request,
// response) or "Cmd_OT_Proc" (timeout) with none of the layer's locks held.
typedef int (*cmd_req_handler)(const cmd_t *req, cmd_t *resp);
typedef int (*cmd_resp_handler)(cmd_t *resp);
typedef void (*cmd_ot_handler)(cmd_t *req);

// One routine (item kind "CmdRoutine"); any handler slot may be empty.
struct cmd_routine {
    uint8_t code;  // CMD_CODE_DEFAULT for the default routine
    cmd_req_handler req;
    cmd_ot_handler ot;
    cmd_resp_handler resp;
};

// Called with every response built for a received request, before it is sent (or not).
typedef void (*cmd_resp_observer)(const cmd_t *resp);

// Creates the tables, lists and queue, registers the console command "sh" and the code-1 response
// routine, plugs into the frame reader and starts "Cmd_Recv", "Cmd_OT_Check" and "Cmd_OT_Proc" in
// that order. Needs the thread registry and the console interpreter started. A second call while
// running does nothing.
void cmd_init();
// Stops the three threads, unplugs from the frame reader, ends every request still waiting for
// its response through its timeout handler (on the calling thread), and frees every table, list
// and queued frame. No cmd_send_req or "sh" may be running and no transport may be delivering
// frames.
void cmd_deinit();

// Registration. Finding any routine for the code (its own or the table's default) is a fault of
// the program's start-up order: it is logged and the program ends with exit code -1. So a table's
// default routine must be registered after every specific one. Any thread; the tables are locked.
void cmd_routine_regist_req(uint8_t code, cmd_req_handler req);
void cmd_routine_regist_resp(uint8_t code, cmd_resp_handler resp, cmd_ot_handler ot);
void cmd_routine_regist(CList *table, uint8_t code, cmd_req_handler req, cmd_ot_handler ot, cmd_resp_handler resp);
// The routine for the code (exact code first, else the default) copied into *out; false when the
// table has neither. Takes the table's lock.
bool cmd_routine_find(CList *table, uint8_t code, cmd_routine *out);
// The two tables (null before cmd_init); lent.
CList *cmd_routine_req_table();
CList *cmd_routine_resp_table();

// Sends a request and takes the record in every case. With a timeout of 0 it is sent and freed at
// once. Otherwise it waits on the pending list until its response (response handler on "Cmd_Recv")
// or its expiry (timeout handler on "Cmd_OT_Proc"), never both. Returns cmd_send's result; on a
// failed send the request is dropped and no handler runs. Any thread.
uint16_t cmd_send_req(cmd_t *req);

// cmd_send_req in three steps, so that a sender may write several requests together:
// cmd_req_file takes the record and files it as pending but not yet sent (a response that comes as
// soon as the frame is out finds it; the time-out does not run yet); cmd_req_write writes the frames
// of n filed requests, those of one device that follow each other in one write (cmd_send_joined),
// and gives each its result; cmd_req_settle then marks each one sent, or drops it after a failed
// write (no handler runs). Every filed ticket must be settled. A ticket's record must not be read
// once its frame is written: its response may already have freed it.
struct cmd_req_ticket {
    cmd_t *req;    // null once settled
    uint64_t seq;  // 0: no response awaited; the record stays the ticket's until settled
};
// 0, or the error of a record that was refused and freed (the ticket is then empty).
uint16_t cmd_req_file(cmd_t *req, cmd_req_ticket *t);
void cmd_req_write(const cmd_req_ticket *t, uint32_t n, uint16_t *results);
void cmd_req_settle(cmd_req_ticket *t, uint16_t result);

void cmd_set_resp_observer(cmd_resp_observer fn);

// The console command "sh ni cli_cmd argv...": runs the command line on the station named ni and
// appends its output; blocks the calling thread up to 15 s.
int cmd_cli_sh(CliArgs *args, CString *out);
// Appends the output a remote console reply carries (its line parameter, up to its length or its
// first NUL) to out. On "Cmd_Recv" for the waiting "sh"; any thread.
void cmd_cli_resp_append(const cmd_t *resp, CString *out);

#endif
