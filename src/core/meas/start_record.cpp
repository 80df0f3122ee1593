/*
 * Keeps a measurement's last start as a text file of "key value" lines, so that a later read can
 * tell which stations were listed and which acknowledged. Writing resolves the folder, encodes
 * free text as hex and hands the finished text over in one save. Reading splits the file into
 * lines and takes them with a cursor in the order they were written, so writer and reader must
 * change together. One failed check discards the whole record: the caller gets a complete one or
 * none.
 */
#include "core/meas/start_record.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/clog.h"
#include "foundation/ex_file.h"
#include "platform/plat_file.h"

namespace {

// Compared as a whole line, so a file whose first line differs in even one byte, such as a
// carriage return before the line end, is refused.
constexpr char kMagic[] = "VEXA SIP LAST START 1";
constexpr char kSurveyName[] = "sip_last_start.txt";
constexpr char kSingleName[] = "dax_last_start.txt";

// Names and the folder may hold any byte: written as hex, so no byte of theirs ends a line.
std::string Hex(const std::string &text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, because a plain char of 0x80 or more may be negative and would index before the
    // digits. Byte 0xE9 becomes "e9".
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Takes lowercase digits only, as Hex writes them. Empty text decodes to an empty string and
// succeeds, so a caller that needs a name must test for that itself. After a failure out may hold
// the bytes decoded so far.
bool Unhex(const std::string &hex, std::string *out)
{
    if (hex.size() % 2 != 0 || hex.size() / 2 > START_RECORD_TEXT_MAX)
        return false;
    auto nibble = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    out->clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]);
        const int lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out->push_back(char(hi * 16 + lo));
    }
    return true;
}

// A decimal integer within [lo, hi], the whole text.
bool Number(const std::string &text, int64_t lo, int64_t hi, int64_t *out)
{
    // Twenty characters are just enough for the longest int64_t, "-9223372036854775808".
    if (text.empty() || text.size() > 20)
        return false;
    // strtoll reports overflow only through errno and never clears it, so an old error would
    // refuse a good number. The end test below refuses "12x".
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size() || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// The folder as one path, every link resolved: the same folder reached another way is the same.
bool FolderOf(const std::string &folder, std::string *out)
{
    return plat_path_resolve(folder.empty() ? "." : folder.c_str(), out);
}

}  // namespace

std::string start_record_path(const std::string &folder, bool single)
{
    return (folder.empty() ? std::string(".") : folder) + "/" + (single ? kSingleName : kSurveyName);
}

bool start_record_write(const std::string &folder, const AttribStartRecord &rec)
{
    std::string where;
    if (!FolderOf(folder, &where)) {
        CLOG_WARN("last start not recorded: the working folder %s cannot be resolved", folder.c_str());
        return false;
    }
    // Each line here has its counterpart in start_record_read, in this same order.
    std::string text = std::string(kMagic) + "\n";
    text += "folder " + Hex(where) + "\n";
    text += std::string("measurement ") + (rec.single ? "single" : "survey") + "\n";
    text += "file " + Hex(rec.file_name) + "\n";
    text += "start_time " + std::to_string(rec.start_time) + "\n";
    text += "sent_ms " + std::to_string(rec.sent_ms) + "\n";
    text += std::string("answers ") + (rec.answered ? "seen" : "unseen") + "\n";
    text += std::string("repeats ") + (rec.repeats ? "yes" : "no") + "\n";
    for (const std::string &name : rec.listed)
        text += "listed " + Hex(name) + "\n";
    for (const std::string &name : rec.acked)
        text += "station " + Hex(name) + "\n";
    text += "end\n";
    const std::string path = start_record_path(folder, rec.single);
    return ex_file_save_bytes(path.c_str(), text.data(), text.size());
}

void start_record_remove(const std::string &folder, bool single)
{
    const std::string path = start_record_path(folder, single);
    // A record that is already absent is the state wanted, so it is not logged.
    if (plat_file_remove(path.c_str()) != 0 && errno != ENOENT)
        CLOG_WARN("last start record %s not removed: %s", path.c_str(), std::strerror(errno));
}

std::optional<AttribStartRecord> start_record_read(const std::string &folder, bool single)
{
    const std::string path = start_record_path(folder, single);
    std::vector<uint8_t> bytes;
    // Cleared so that the ENOENT tested below can only come from this read.
    errno = 0;
    const int rc = plat_file_read_regular(path.c_str(), START_RECORD_BYTES_MAX, &bytes);
    if (rc != 0) {
        if (!(rc == -1 && errno == ENOENT))
            CLOG_WARN("last start record %s not read (%d): the resume goes by the stations' records", path.c_str(),
                      rc);
        return std::nullopt;
    }
    auto damaged = [&](const char *why) {
        CLOG_WARN("last start record %s is no evidence (%s): the resume goes by the stations' records",
                  path.c_str(), why);
        return std::nullopt;
    };
    std::vector<std::string> lines;
    std::string line;
    for (uint8_t b : bytes) {
        if (b == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(char(b));
        }
    }
    // A record cut short lacks its last line end.
    if (!line.empty())
        return damaged("cut short");
    // The value of line i, which must start with key and a space.
    size_t at = 0;
    // The cursor moves only on a match, so a failed call leaves the line in place.
    auto field = [&](const char *key, std::string *value) {
        if (at >= lines.size())
            return false;
        const std::string prefix = std::string(key) + " ";
        if (lines[at].compare(0, prefix.size(), prefix) != 0)
            return false;
        *value = lines[at++].substr(prefix.size());
        return true;
    };
    // An empty file passes the cut-short test and is refused here.
    if (lines.empty() || lines[0] != kMagic)
        return damaged("not a record of this kind");
    at = 1;
    std::string value, written_for, here;
    if (!field("folder", &value) || !Unhex(value, &written_for))
        return damaged("no folder");
    // Both sides are resolved paths, so a link to the same folder still matches.
    if (!FolderOf(folder, &here) || written_for != here)
        return damaged("written for another folder");
    AttribStartRecord rec;
    if (!field("measurement", &value) || (value != "single" && value != "survey"))
        return damaged("no measurement");
    rec.single = value == "single";
    if (rec.single != single)
        return damaged("of the other measurement");
    if (!field("file", &value) || !Unhex(value, &rec.file_name) || rec.file_name.size() >= SIP_PRM_TEXT_SIZE)
        return damaged("no file name");
    int64_t n = 0;
    // The int32_t range makes the cast below lossless; negative times are accepted.
    if (!field("start_time", &value) || !Number(value, INT32_MIN, INT32_MAX, &n))
        return damaged("no start time");
    rec.start_time = int32_t(n);
    if (!field("sent_ms", &value) || !Number(value, 0, INT64_MAX, &n))
        return damaged("no sending time");
    rec.sent_ms = n;
    if (!field("answers", &value) || (value != "seen" && value != "unseen"))
        return damaged("no answers");
    rec.answered = value == "seen";
    if (!field("repeats", &value) || (value != "yes" && value != "no"))
        return damaged("no word on the start before");
    rec.repeats = value == "yes";
    // The stations under key.
    auto names = [&](const char *key, std::vector<std::string> *out) {
        const std::string prefix = std::string(key) + " ";
        // Stops at the first line with another key and leaves it for the next step; no station at
        // all is valid.
        while (at < lines.size() && lines[at].compare(0, prefix.size(), prefix) == 0) {
            std::string name;
            if (!field(key, &value) || !Unhex(value, &name) || name.empty() ||
                out->size() >= START_RECORD_STATIONS_MAX)
                return false;
            out->push_back(name);
        }
        return true;
    };
    if (!names("listed", &rec.listed))
        return damaged("a listed station without a name, or too many");
    if (!names("station", &rec.acked))
        return damaged("a station without a name, or too many");

    // Acknowledgements cannot be known if no answers were seen; listed stations may still be
    // present.
    if (!rec.answered && !rec.acked.empty())
        return damaged("stations of unseen answers");
    // With two listed stations and one acknowledged there are 12 lines and the cursor stands at
    // 11. The count is tested first, so lines[at] is not read past the end. A stray or misplaced
    // line also ends up here.
    if (at + 1 != lines.size() || lines[at] != "end")
        return damaged("no end");
    return rec;
}
