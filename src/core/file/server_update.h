// Uploading a new build of the instrument-side server program to one station: the checks of the
// operator's request, the file read once into memory, its MD5 digest and the chunks (code 109) sent
// one at a time, each awaited. The digest is of exactly the bytes sent, so the instrument checks what
// it received; it detects transfer damage, not who made the file. The centre never runs, loads or
// unpacks the file. GUI thread in the program (the dialog blocks between chunks); any thread that is
// not the job's own.
#ifndef VEXA_CORE_FILE_SERVER_UPDATE_H
#define VEXA_CORE_FILE_SERVER_UPDATE_H

#include <cstdint>
#include <functional>
#include <vector>

#include <QString>

#include "core/cmd_tx.h"
#include "foundation/md5.h"

class CJob;
struct dev_addr_dev;

enum : uint32_t {
    SERVER_UPDATE_CHUNK_MAX = 20480,
    // The offsets are u32 and the file is held in memory: far above any server program's size.
    SERVER_UPDATE_MAX_BYTES = 64u << 20,
};

// Stations below version 2.9.1 cannot take an upload.
constexpr uint32_t SERVER_UPDATE_MIN_VERSION[] = {2, 9, 1};

// Why a request is refused, in the order the checks run.
enum ServerUpdateCheck : int {
    SERVER_UPDATE_CHECK_OK = 0,
    SERVER_UPDATE_CHECK_OFFLINE,
    SERVER_UPDATE_CHECK_UNSUPPORTED,   // the station's version is below SERVER_UPDATE_MIN_VERSION
    SERVER_UPDATE_CHECK_BAD_VERSION,   // the new version is not three digits joined by dots
    SERVER_UPDATE_CHECK_NOT_HIGHER,    // the new version is not above the station's
    SERVER_UPDATE_CHECK_NO_FILE,       // no file named
};

// A version text as its fields: decimal numbers joined by dots ("2.10.1" -> 2, 10, 1). False for text
// that is no such list (empty, a field without digits or beyond 32 bits, any other character).
bool server_update_version_fields(const QString &text, std::vector<uint32_t> *fields);
// -1, 0 or 1 as version a is below, equal to or above b, field by field from the first, a missing
// field counting as 0 (2.9 equals 2.9.0).
int server_update_version_compare(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b);
// current: the station's version without its "V" (empty before it reported one); wanted: as typed.
ServerUpdateCheck server_update_check(bool online, const QString &current, const QString &wanted,
                                      const QString &path);

enum ServerUpdateLoad : int {
    SERVER_UPDATE_LOAD_OK = 0,
    SERVER_UPDATE_LOAD_UNREADABLE,
    SERVER_UPDATE_LOAD_NOT_REGULAR,    // a folder, FIFO, device...
    SERVER_UPDATE_LOAD_EMPTY,
    SERVER_UPDATE_LOAD_TOO_LARGE,      // over SERVER_UPDATE_MAX_BYTES
};

// The file as it will be sent.
struct ServerUpdateFile {
    QString name;  // without its folder: the instrument is never told this computer's folders
    std::vector<uint8_t> data;
    uint8_t md5[MD5_DIGEST_SIZE] = {};
};

// Reads the file at path once (a readable regular file of 1 to SERVER_UPDATE_MAX_BYTES bytes) and
// digests those bytes. *out is filled only for SERVER_UPDATE_LOAD_OK; a failure is logged.
ServerUpdateLoad server_update_load(const QString &path, ServerUpdateFile *out);

// Called after each chunk the station took, with the bytes taken so far.
using ServerUpdateProgress = std::function<void(uint32_t sent)>;

// Sends the file to the station (its name and address entry) in chunks of at most
// SERVER_UPDATE_CHUNK_MAX bytes on job, each with the total size, the file's name, the version
// text and the digest, and each awaited before the next: its reply within chunk_timeout_ms, and the
// wait a little longer, so that the link's own time-out ends a chunk that left. A chunk counts only
// when the reply's tag 0 equals its length; the first that does not (an error reply, a reply without
// the tag, no reply in time, a cancel) ends the upload, and nothing is retried: a chunk whose wait
// ended is withdrawn (never sent if it had not left, its reply ignored if it had). Returns the bytes
// taken: the whole size when the upload succeeded.
uint32_t server_update_send(CJob *job, const QString &station, dev_addr_dev *addr, const ServerUpdateFile &file,
                            const QString &version, const ServerUpdateProgress &progress = nullptr,
                            uint32_t chunk_timeout_ms = CMD_TX_TIMEOUT_MS);

#endif
