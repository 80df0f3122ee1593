/*
 * Serves an in-memory directory tree to a simulated station's file commands: counting, describing,
 * reading, deleting and uploading. Tests fill the tree, attach it to an instrument with install,
 * and from then on the handlers answer requests out of the same maps the tests inspect, with one
 * mutex guarding both sides. Content replies can be distorted per path or parked as finished
 * frames that a test sends later in an order it picks. Uploads are assembled under their names,
 * apart from the tree, so an uploaded file does not show up in counts or reads.
 */
#include "sim/sim_files.h"

#include <algorithm>

namespace sim {

namespace {

// Tag numbers repeat because their meaning depends on the command and direction: a content offset
// is tag 1 in the request but tag 0 in the reply.
constexpr uint8_t kTagDir = 0;
constexpr uint8_t kTagCount = 0;
constexpr uint8_t kTagIndex = 1;
constexpr uint8_t kTagName = 1;
constexpr uint8_t kTagSize = 2;
constexpr uint8_t kTagTime = 4;
constexpr uint8_t kTagPath = 125;         // the request's path, in the tag replies use for results
constexpr uint8_t kTagReqOffset = 1;
constexpr uint8_t kTagReqSize = 2;
constexpr uint8_t kTagRespOffset = 0;
constexpr uint8_t kTagRespSize = 1;
constexpr uint8_t kTagRespData = 2;
constexpr uint8_t kTagDelDir = 124;
constexpr uint8_t kTagDelName = 123;
constexpr uint8_t kTagUpOffset = 0;
constexpr uint8_t kTagUpTotal = 1;
constexpr uint8_t kTagUpChunk = 2;
constexpr uint8_t kTagUpVersion = 3;
constexpr uint8_t kTagUpName = 4;
constexpr uint8_t kTagUpMd5 = 5;
constexpr uint8_t kTagUpResp = 0;
// The station's room for uploads: an offset beyond it is refused, not allocated.
constexpr size_t kUploadMax = 64u << 20;
constexpr uint16_t kResultNoSpace = 28;

// A missing tag reads as an empty string here and as 0 in u32_of, so handlers cannot tell an
// absent field from one sent empty or zero.
std::string str_of(const Frame &f, uint8_t tag)
{
    const Tlv *t = f.find(tag);
    return t ? t->as_str() : std::string();
}

uint32_t u32_of(const Frame &f, uint8_t tag)
{
    const Tlv *t = f.find(tag);
    return t ? t->as_u32() : 0;
}

} // namespace

// Replacing a file of the same name keeps its position, so the indexes that on_info serves stay
// valid for the whole directory.
void FileTree::add(const std::string &dir, const std::string &name, std::vector<uint8_t> data, int32_t time)
{
    std::lock_guard<std::mutex> lk(m_mu);
    std::vector<SimFile> &files = m_dirs[dir];
    for (SimFile &f : files) {
        if (f.name == name) {
            f.data = std::move(data);
            f.time = time;
            return;
        }
    }
    files.push_back(SimFile{name, std::move(data), time});
}

void FileTree::add_dir(const std::string &dir)
{
    std::lock_guard<std::mutex> lk(m_mu);
    // The subscript alone creates an empty entry; a directory that already exists keeps its files.
    m_dirs[dir];
}

void FileTree::install(Instrument &inst)
{
    // The handlers capture this, so the tree must stay alive as long as the instrument can call
    // them.
    inst.set_handler(kCodeFileCnt, [this](const Request &q, Reply &r) { on_count(q, r); });
    inst.set_handler(kCodeFileInfo, [this](const Request &q, Reply &r) { on_info(q, r); });
    inst.set_handler(kCodeFileContent, [this](const Request &q, Reply &r) { on_content(q, r); });
    inst.set_handler(kCodeFileDelete, [this](const Request &q, Reply &r) { on_delete(q, r); });
    inst.set_handler(kCodeFileUpload, [this](const Request &q, Reply &r) { on_upload(q, r); });
}

bool FileTree::has(const std::string &dir, const std::string &name) const
{
    std::lock_guard<std::mutex> lk(m_mu);
    return find_path(dir + "/" + name) != nullptr;
}

size_t FileTree::count(const std::string &dir) const
{
    std::lock_guard<std::mutex> lk(m_mu);
    auto it = m_dirs.find(dir);
    return it == m_dirs.end() ? 0 : it->second.size();
}

void FileTree::set_content_fault(const std::string &path, const ContentFault &f)
{
    std::lock_guard<std::mutex> lk(m_mu);
    m_faults[path] = f;
}

void FileTree::park_content(bool on)
{
    std::lock_guard<std::mutex> lk(m_mu);
    m_park = on;
}

size_t FileTree::parked() const
{
    std::lock_guard<std::mutex> lk(m_mu);
    return m_parked.size();
}

// Takes the whole batch under the lock but sends after releasing it, so handlers needing the mutex
// are not held up by the sending. Parking stays on, and later reads start a new batch.
void FileTree::release_reversed(Instrument &inst)
{
    std::vector<Frame> out;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        out.swap(m_parked);
    }
    for (auto it = out.rbegin(); it != out.rend(); ++it)
        inst.send_frame(*it);
}

// Sends the oldest n parked replies in arrival order and leaves the rest; n larger than the queue
// sends them all.
void FileTree::send_parked(Instrument &inst, size_t n)
{
    std::vector<Frame> out;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        n = std::min(n, m_parked.size());
        out.assign(m_parked.begin(), m_parked.begin() + std::ptrdiff_t(n));
        m_parked.erase(m_parked.begin(), m_parked.begin() + std::ptrdiff_t(n));
    }
    for (const Frame &f : out)
        inst.send_frame(f);
}

Upload FileTree::upload(const std::string &name) const
{
    std::lock_guard<std::mutex> lk(m_mu);
    auto it = m_uploads.find(name);
    return it == m_uploads.end() ? Upload() : it->second;
}

std::vector<std::pair<uint32_t, uint32_t>> FileTree::content_requests() const
{
    std::lock_guard<std::mutex> lk(m_mu);
    return m_content_reqs;
}

// Parked replies are discarded unsent. Content faults, uploads and the upload hook stay in place.
void FileTree::clear_record()
{
    std::lock_guard<std::mutex> lk(m_mu);
    m_content_reqs.clear();
    m_parked.clear();
    m_park = false;
}

// The caller must hold m_mu and use the pointer only while holding it, since adding or deleting
// files can move or destroy the entry.
const SimFile *FileTree::find_path(const std::string &path) const
{
    for (const auto &d : m_dirs) {
        for (const SimFile &f : d.second) {
            if (d.first + "/" + f.name == path)
                return &f;
        }
    }
    return nullptr;
}

void FileTree::on_count(const Request &req, Reply &reply)
{
    std::lock_guard<std::mutex> lk(m_mu);
    auto it = m_dirs.find(str_of(req.frame, kTagDir));
    // An unknown directory counts as 0 files rather than failing, unlike on_info, which answers it
    // with kResultNoFile.
    reply.params.push_back(Tlv::u32(kTagCount, it == m_dirs.end() ? 0 : uint32_t(it->second.size())));
}

void FileTree::on_info(const Request &req, Reply &reply)
{
    std::lock_guard<std::mutex> lk(m_mu);
    auto it = m_dirs.find(str_of(req.frame, kTagDir));
    const uint32_t index = u32_of(req.frame, kTagIndex);
    if (it == m_dirs.end() || index >= it->second.size()) {
        reply.set_result(kResultNoFile);
        return;
    }
    const SimFile &f = it->second[index];
    reply.params.push_back(Tlv::str(kTagName, f.name));
    reply.params.push_back(Tlv::u32(kTagSize, uint32_t(f.data.size())));
    reply.params.push_back(Tlv::s32(kTagTime, f.time));
}

void FileTree::on_content(const Request &req, Reply &reply)
{
    const std::string path = str_of(req.frame, kTagPath);
    const uint32_t offset = u32_of(req.frame, kTagReqOffset);
    const uint32_t asked = u32_of(req.frame, kTagReqSize);
    std::lock_guard<std::mutex> lk(m_mu);
    m_content_reqs.emplace_back(offset, asked);
    const SimFile *f = find_path(path);
    if (!f) {
        reply.set_result(kResultNoFile);
        return;
    }
    // Clamping the start keeps the subtraction below from wrapping. An offset past the end gives
    // an empty data block, not an error.
    const size_t from = std::min<size_t>(offset, f->data.size());
    size_t n = std::min({size_t(asked), f->data.size() - from, kContentMax});
    uint32_t announced = uint32_t(n);
    auto fault = m_faults.find(path);
    if (fault != m_faults.end()) {
        // With 100 bytes to send, short_by 10 and announce_extra 5, the reply carries 90 bytes but
        // announces 95. The fault stays registered and applies to each later read of the path.
        n -= std::min<size_t>(n, fault->second.short_by);
        announced = uint32_t(n) + fault->second.announce_extra;
    }
    reply.params.push_back(Tlv::u32(kTagRespOffset, offset));
    reply.params.push_back(Tlv::u32(kTagRespSize, announced));
    const auto first = f->data.begin() + std::ptrdiff_t(from);
    reply.params.push_back(Tlv::raw(kTagRespData, std::vector<uint8_t>(first, first + std::ptrdiff_t(n))));
    if (m_park) {
        // The parked frame copies the request's packet type, index and code so it still matches
        // that request when sent later; Drop keeps the normal reply from going out now.
        Frame resp;
        resp.pkt_type = req.frame.pkt_type;
        resp.index = req.frame.index;
        resp.response = true;
        resp.code = req.frame.code;
        resp.params = std::move(reply.params);
        m_parked.push_back(std::move(resp));
        reply.params.clear();
        reply.action = Reply::Action::Drop;
    }
}

void FileTree::on_delete(const Request &req, Reply &reply)
{
    const std::string dir = str_of(req.frame, kTagDelDir);
    const std::string name = str_of(req.frame, kTagDelName);
    std::lock_guard<std::mutex> lk(m_mu);
    auto it = m_dirs.find(dir);
    if (it != m_dirs.end()) {
        std::vector<SimFile> &files = it->second;
        for (auto f = files.begin(); f != files.end(); ++f) {
            if (f->name == name) {
                // Later files move down one index, so a listing by index under way sees them
                // shifted. The emptied directory itself remains.
                files.erase(f);
                return;
            }
        }
    }
    reply.set_result(kResultNoFile);
}

void FileTree::on_upload(const Request &req, Reply &reply)
{
    const Frame &f = req.frame;
    const uint32_t offset = u32_of(f, kTagUpOffset);
    const Tlv *chunk = f.find(kTagUpChunk);
    const Tlv *md5 = f.find(kTagUpMd5);
    const size_t len = chunk ? chunk->value.size() : 0;
    const size_t end = size_t(offset) + len;
    // Checked before anything is stored, so a refused chunk leaves no trace in the upload record.
    if (end > kUploadMax) {
        reply.set_result(kResultNoSpace);
        return;
    }
    uint32_t count = uint32_t(len);
    std::function<void(uint32_t)> hook;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        Upload &up = m_uploads[str_of(f, kTagUpName)];
        up.total = u32_of(f, kTagUpTotal);
        up.version = str_of(f, kTagUpVersion);
        up.md5 = md5 ? md5->value : std::vector<uint8_t>();
        up.offsets.push_back(offset);
        if (chunk) {
            // Growing to the chunk's end zero-fills gaps, so chunks may come in any order: 4 bytes
            // at offset 8 of an empty upload give 12 bytes, the first 8 zero. A repeated chunk
            // overwrites its range.
            if (up.data.size() < end)
                up.data.resize(end);
            std::copy(chunk->value.begin(), chunk->value.end(), up.data.begin() + std::ptrdiff_t(offset));
        }
        // Only the chunk ending exactly at the announced total gets the altered count: 100 bytes
        // with last_count_off -1 are acknowledged as 99.
        if (end == up.total)
            count = uint32_t(int64_t(count) + m_upload_fault.last_count_off);
        hook = m_upload_hook;
    }
    // Runs on a copy outside the lock, so the hook may call back into the tree without deadlock.
    // The chunk is already stored, but its reply is not yet filled in.
    if (hook)
        hook(offset);
    reply.params.push_back(Tlv::u32(kTagUpResp, count));
}

void FileTree::set_upload_fault(const UploadFault &f)
{
    std::lock_guard<std::mutex> lk(m_mu);
    m_upload_fault = f;
}

void FileTree::on_upload_chunk(std::function<void(uint32_t offset)> hook)
{
    std::lock_guard<std::mutex> lk(m_mu);
    m_upload_hook = std::move(hook);
}

} // namespace sim
