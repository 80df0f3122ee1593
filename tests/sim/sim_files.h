// The files of a simulated station: an in-memory tree of directories that answers the file requests
// of the command protocol once installed on an Instrument. Written from the byte layout:
//
//   28 file count     request: 0 directory text            reply: 0 u32 number of files
//   29 file record    request: 0 directory, 1 u32 index    reply: 1 name text, 2 u32 size, 4 s32 time
//   30 file content   request: 125 path text ("<dir>/<name>"), 1 u32 offset, 2 u32 size
//                     reply: 0 u32 offset, 1 u32 bytes sent, 2 the bytes
//   35 delete         request: 124 directory, 123 name     reply: result only
//   109 file upload   request: 0 u32 offset, 1 u32 total, 2 chunk, 5 MD5 (16), 3 version, 4 name
//                     reply: 0 u32 bytes of the chunk taken (its length)
//
// A file or directory that does not exist is answered with result 17. A content reply serves at
// most what the file holds past the offset and what one frame can carry. Content replies may be
// shortened or over-announced per path, and parked to be sent later in reverse order.
//
// Handlers run on the station's thread; every operation here may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/sim_instrument.h"

namespace sim {

constexpr uint8_t kCodeFileCnt = 28;
constexpr uint8_t kCodeFileInfo = 29;
constexpr uint8_t kCodeFileContent = 30;
constexpr uint8_t kCodeFileDelete = 35;
constexpr uint8_t kCodeFileUpload = 109;
constexpr uint16_t kResultNoFile = 17;
// Bytes one content reply carries at most: the 16-bit body less the offset and size items (6 bytes
// each) and the data item's tag and 3-byte length part.
constexpr size_t kContentMax = kMaxBody - 2 * 6 - 4;

struct SimFile {
    std::string name;
    std::vector<uint8_t> data;
    int32_t time = 0;
};

// What the station received through 109, per file name.
struct Upload {
    uint32_t total = 0;
    std::string version;
    std::vector<uint8_t> md5;
    std::vector<uint8_t> data;            // grown to the furthest chunk's end
    std::vector<uint32_t> offsets;        // of the chunks, in arrival order
};

// Misbehaviour of the content replies of one path.
struct ContentFault {
    uint32_t short_by = 0;                // serve (and announce) this many bytes fewer than asked
    uint32_t announce_extra = 0;          // announce this many bytes more than served
};

// Misbehaviour of the upload replies.
struct UploadFault {
    int32_t last_count_off = 0;           // added to the count answered for the chunk that ends the file
};

class FileTree {
public:
    // Appends a file to a directory (made on first use); a file of that name is replaced.
    void add(const std::string &dir, const std::string &name, std::vector<uint8_t> data, int32_t time = 0);
    // An empty directory.
    void add_dir(const std::string &dir);
    // Answers 28, 29, 30, 35 and 109 on that station from now on. The tree must outlive the
    // station's thread (stop the station first).
    void install(Instrument &inst);

    bool has(const std::string &dir, const std::string &name) const;
    size_t count(const std::string &dir) const;
    void set_content_fault(const std::string &path, const ContentFault &f);
    // While on, content replies are kept back instead of sent.
    void park_content(bool on);
    size_t parked() const;
    // Sends the parked replies to every open connection of the station, the newest first.
    void release_reversed(Instrument &inst);
    // Sends the n oldest parked replies, in order; the others stay parked.
    void send_parked(Instrument &inst, size_t n);
    Upload upload(const std::string &name) const;
    void set_upload_fault(const UploadFault &f);
    // Called on the station's thread with each upload chunk's offset once it is recorded, before
    // the reply goes out: the sender is waiting for that reply meanwhile.
    void on_upload_chunk(std::function<void(uint32_t offset)> hook);
    // Offset and size of every content request, in arrival order.
    std::vector<std::pair<uint32_t, uint32_t>> content_requests() const;
    // Forgets the content requests and the parked replies, and parks no more.
    void clear_record();

private:
    void on_count(const Request &req, Reply &reply);
    void on_info(const Request &req, Reply &reply);
    void on_content(const Request &req, Reply &reply);
    void on_delete(const Request &req, Reply &reply);
    void on_upload(const Request &req, Reply &reply);
    // Under the lock; null when absent.
    const SimFile *find_path(const std::string &path) const;

    mutable std::mutex m_mu;
    std::map<std::string, std::vector<SimFile>> m_dirs;
    std::map<std::string, ContentFault> m_faults;
    std::map<std::string, Upload> m_uploads;
    UploadFault m_upload_fault;
    std::function<void(uint32_t)> m_upload_hook;
    std::vector<std::pair<uint32_t, uint32_t>> m_content_reqs;
    bool m_park = false;
    std::vector<Frame> m_parked;
};

} // namespace sim
