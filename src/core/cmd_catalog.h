// Command catalogue: every command code the centre sends to instruments, with the class that builds
// it, the log name it is constructed with and the job that sends it. The request kinds take their
// codes and log names from here, so the numbers the instruments and the centre share live in one
// place. Code 1 (the remote console) is sent by the command layer's "sh" without a command
// object and has no row. Codes travel in the low 7 bits of the frame's code field; a reply carries its request's code.
#ifndef VEXA_CORE_CMD_CATALOG_H
#define VEXA_CORE_CMD_CATALOG_H

#include <cstddef>
#include <cstdint>

enum CmdCode : int {
    CMD_CODE_FILE_CNT = 28,
    CMD_CODE_FILE_INFO = 29,
    CMD_CODE_FILE_DOWNLOAD = 30,
    CMD_CODE_FILE_BACKUP = 31,
    // The file operation that deletes, the one code the program gives the file-operation request.
    CMD_CODE_FILE_DELETE = 35,
    CMD_CODE_SWITCH_BOARD = 50,
    CMD_CODE_TASK_STOP = 51,
    CMD_CODE_ACQ_GET_RAW = 52,
    CMD_CODE_GET_INFO = 53,
    CMD_CODE_CONFIG_DEV = 54,
    CMD_CODE_ACQ_START_TEST = 55,
    CMD_CODE_GET_DEVICE_INI = 56,
    CMD_CODE_ACQ_START_SELF_CHECK = 57,
    CMD_CODE_ACQ_GET_RET = 58,
    CMD_CODE_ACQ_GET_SPECT = 59,
    CMD_CODE_ACQ_START_GROUND_RES = 60,
    CMD_CODE_ACQ_START_SELF_POTENTIAL = 61,
    CMD_CODE_KEL_SET_PARAM = 62,
    CMD_CODE_KEL_GET_PARAM = 63,
    CMD_CODE_KEL_START_TS = 66,
    CMD_CODE_KEL_START_CAL_BOX = 67,
    CMD_CODE_KEL_START_CAL_COIL = 68,
    CMD_CODE_KEL_GET_INFO = 72,
    CMD_CODE_CSAMT_GET_PARAM = 80,
    CMD_CODE_CSAMT_SET_PARAM = 81,
    CMD_CODE_CSAMT_START = 82,
    CMD_CODE_SIP_GET_PARAM = 90,
    CMD_CODE_SIP_SET_PARAM = 91,
    CMD_CODE_SIP_START = 92,
    CMD_CODE_SELF_CHECK_GET_FUN = 93,
    CMD_CODE_CLOUD_CONNECT_ST = 100,
    CMD_CODE_CLOUD_GET_ST_LIST = 102,
    CMD_CODE_CLOUD_PWD_MGR = 106,
    CMD_CODE_FILE_SEND_CONTENT = 109,
    // The file-operation request takes its code from its creator.
    CMD_CODE_FROM_CREATOR = -1,
    CMD_CODE_WIRE_MIN = 1,
    CMD_CODE_WIRE_MAX = 127,
};

// Log names the request kinds are constructed with.
inline constexpr char CMD_LOG_GET_FILE_CNT[] = "get file cnt";
inline constexpr char CMD_LOG_GET_FILE_INFO[] = "get file info";
inline constexpr char CMD_LOG_DOWNLOAD_FILES[] = "download files";
inline constexpr char CMD_LOG_FILE_DEAL[] = "file deal comm";
inline constexpr char CMD_LOG_SWITCH_BOARD[] = "switch board";
inline constexpr char CMD_LOG_STOP_ACQ[] = "stop acq";
inline constexpr char CMD_LOG_GET_TS[] = "get ts";
inline constexpr char CMD_LOG_GET_INFO[] = "get info";
inline constexpr char CMD_LOG_CONFIG_DEV[] = "config dev";
inline constexpr char CMD_LOG_START_ACQ[] = "start acq";
inline constexpr char CMD_LOG_GET_DEVICE_INI[] = "get device ini";
inline constexpr char CMD_LOG_GET_RET[] = "get ret";
inline constexpr char CMD_LOG_GET_SPECT[] = "get spect";
inline constexpr char CMD_LOG_SET_PARAM[] = "set param";
inline constexpr char CMD_LOG_GET_PARAM[] = "get param";
inline constexpr char CMD_LOG_GET_KEL_INFO[] = "Get KEL info";
inline constexpr char CMD_LOG_GET_SELFCHECK[] = "get selfcheck";
inline constexpr char CMD_LOG_CONNECT_ST[] = "connect st";
// The password request shares the station-list request's label.
inline constexpr char CMD_LOG_GET_ST_LIST[] = "get st list";
inline constexpr char CMD_LOG_SEND_FILE[] = "send file";

// Jobs that send them: three global jobs, the file jobs and the until-idle timer job.
inline constexpr char CMD_JOB_GEO_ACQ[] = "geo acq";
inline constexpr char CMD_JOB_GET_INFO[] = "get info";
inline constexpr char CMD_JOB_CONFIG_DEV[] = "config dev";
inline constexpr char CMD_JOB_FILE_LIST[] = "file-list job";
inline constexpr char CMD_JOB_DOWNLOAD[] = "download job";
inline constexpr char CMD_JOB_FILE_OP[] = "file-operation job";
inline constexpr char CMD_JOB_UNTIL_IDLE[] = "until-idle timer job";

struct CmdCatalogEntry {
    int code;               // CMD_CODE_FROM_CREATOR when the creator chooses it
    const char *cls;        // class that builds the request
    const char *log_name;   // null when the creator gives it
    const char *job;        // null when nothing in the program sends it
    const char *job2;       // a second job that sends it, or null
    bool timeout_by_chunk;  // reply time-out grows with the chunk asked for (else 60000 ms)
};

// The whole table, in code order (the creator-coded row first); *count receives its length.
const CmdCatalogEntry *cmd_catalog(size_t *count);
// The row of a code, null for a code the centre does not send.
const CmdCatalogEntry *cmd_catalog_find(int code);
// Log name of a code: "" for an unknown code or one whose creator names it.
const char *cmd_catalog_log_name(int code);

#endif
