/*
 * Opens, saves and exports measurement files by path around the Read, Write and Export that each
 * kind supplies, and provides the buffered text writer and row helpers for exports. A binary save
 * goes to a temporary file that is renamed over the target only after the write and the close both
 * succeed. The text writer collects formatted lines in a memory block and remembers the first
 * failure, so callers may print many lines and ask once, through Finish.
 */
#include "processing/format.h"

#include <climits>
#include <cstring>
#include <fstream>

#include "foundation/clog.h"
#include "foundation/ex_file.h"
#include "platform/plat_file.h"

namespace {

// Exports gather their lines into blocks of this size before a write.
constexpr size_t kOutBlock = 64 * 1024;

// Indexed by waveform number. CSAMT accepts only the first three entries and SIP all four, so the
// order matters and a SIP-only name must stay after the shared ones.
const char *const kWaveformNames[] = {"square wave", "pseudo random wave", "spread spectrum wave",
                                      "double frequency wave"};
constexpr int kCsamtWaveforms = 3;
constexpr int kSipWaveforms = 4;
constexpr int kSampleChannels = 6; // the channels of a station

// The folder part of a path ("." without one) and the name part.
void split_path(const std::string &path, std::string *dir, std::string *name)
{
    // Only '/' separates. A file directly under the root, such as /a.CMT, needs the folder "/"
    // spelled out, since the text before its slash is empty.
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        *dir = ".";
        *name = path;
    } else {
        *dir = slash == 0 ? "/" : path.substr(0, slash);
        *name = path.substr(slash + 1);
    }
}

} // namespace

bool CFormat::Open(const char *path)
{
    const long size = ex_file_size(path);
    // The size is set before Read runs, so Read can use it; sizes beyond the 32-bit range are held
    // at INT32_MAX. It changes even if the file then cannot be opened, while m_path keeps the
    // earlier path.
    m_size = size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
    FILE *f = ex_fopen(path, "rb");
    if (!f)
        return false;
    const bool ok = Read(f);
    m_path = path;
    fclose(f);
    return ok;
}

bool CFormat::ExportToFile(const char *path)
{
    FILE *f = ex_fopen(path, "wb");
    if (!f)
        return false;
    const bool ok = Export(f);
    // fclose stands first so that the stream is closed even after a failed export; buffered data
    // may fail to reach the disk only at this point.
    return fclose(f) == 0 && ok;
}

bool FormatWriteReplacing(const char *path, const std::function<bool(FILE *)> &write)
{
    if (plat_path_kind(path) == PLAT_PATH_OTHER) {
        CLOG_WARN("%s not written: the name holds something other than a file", path);
        return false;
    }
    std::string dir, name;
    split_path(path, &dir, &name);
    std::string tmp;
    // Created in the target's own folder, so the rename stays within one directory. For a.CMT the
    // name starts with ".a.CMT.".
    const plat_file_t fd = plat_file_create_unique(dir.c_str(), ("." + name + ".").c_str(), &tmp);
    if (fd == PLAT_FILE_INVALID)
        return false;
    FILE *f = plat_file_stream(fd);
    // Without a stream the descriptor is still ours to close; once a stream exists, fclose closes
    // both.
    if (!f) {
        plat_file_close(fd);
        plat_file_remove(tmp.c_str());
        return false;
    }
    bool ok = write(f);
    ok = fclose(f) == 0 && ok;
    if (ok && plat_file_rename(tmp.c_str(), path) == 0)
        return true;
    // Reached when the write, the close or the rename failed; the temporary file is removed in
    // each case.
    plat_file_remove(tmp.c_str());
    return false;
}

bool CFormat::Save(const char *path)
{
    return FormatWriteReplacing(path, [this](FILE *f) { return Write(f); });
}

std::string CFormat::GetExportPath(const std::string &path) const
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot counts only after the last slash: run.1/a has no extension and, for CMT, gives
    // run.1/a_CMT.txt.
    const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (has_ext ? path.substr(0, dot) : path) + "_" + GetExtension() + ".txt";
}

CFormatOut::CFormatOut(FILE *f) : m_f(f), m_block(new char[kOutBlock]), m_size(kOutBlock) {}

// Empties the block even when the write fails, so that Printf has room again; the lost text is
// reported through m_ok.
void CFormatOut::Drain()
{
    if (m_used && m_ok && fwrite(m_block.get(), 1, m_used, m_f) != m_used)
        m_ok = false;
    m_used = 0;
}

void CFormatOut::Printf(const char *fmt, ...)
{
    if (!m_ok)
        return;
    // The first pass tries the space left, the second follows a drain and, if needed, a larger
    // block. With 65,500 of 65,536 bytes used, a 100-character line does not fit in 36, so the
    // block is written out and the line formatted again from its start. The argument list is
    // restarted each pass because vsnprintf consumes it.
    for (int pass = 0; pass < 2; ++pass) {
        va_list ap;
        va_start(ap, fmt);
        const int n = vsnprintf(m_block.get() + m_used, m_size - m_used, fmt, ap);
        va_end(ap);
        if (n < 0) {
            m_ok = false;
            return;
        }
        // Strictly less, because vsnprintf needs one more byte for the terminating zero; m_used
        // leaves that byte out, so it is overwritten by the next line.
        if (static_cast<size_t>(n) < m_size - m_used) {
            m_used += static_cast<size_t>(n);
            return;
        }
        // Must precede the reset below, which frees the block holding the text not yet written.
        Drain();
        if (static_cast<size_t>(n) >= m_size) {
            m_size = static_cast<size_t>(n) + 1;
            m_block.reset(new char[m_size]);
        }
    }
}

// Must be called before the file is closed: nothing else writes the last partly filled block.
bool CFormatOut::Finish()
{
    Drain();
    if (fflush(m_f) != 0 || ferror(m_f))
        m_ok = false;
    return m_ok;
}

// "ch1(mV)" has 7 characters and the padding adds 11, matching the 18-wide columns of
// FormatSampleRow; change both together.
void FormatSampleTitles(CFormatOut &out)
{
    out.Printf("%-10s", "data_id");
    for (int c = 1; c <= kSampleChannels; ++c)
        out.Printf("ch%d(mV)%-11s", c, "");
    out.Printf("\n");
}

// Reads exactly six values from volts. 0.0015 V prints as 1.500000E+00.
void FormatSampleRow(CFormatOut &out, int row_no, const float *volts)
{
    constexpr float kMilli = 1000.0f;
    out.Printf("%-10d%-18.6E%-18.6E%-18.6E%-18.6E%-18.6E%-18.6E\n", row_no, static_cast<double>(volts[0] * kMilli),
               static_cast<double>(volts[1] * kMilli), static_cast<double>(volts[2] * kMilli),
               static_cast<double>(volts[3] * kMilli), static_cast<double>(volts[4] * kMilli),
               static_cast<double>(volts[5] * kMilli));
}

const char *FormatWaveformName(int waveform, bool sip)
{
    const int known = sip ? kSipWaveforms : kCsamtWaveforms;
    return waveform >= 0 && waveform < known ? kWaveformNames[waveform] : "";
}

bool CFormatTxt::Open(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        return false;
    m_path = path;
    return Read(in);
}

bool CFormatTxt::Save(const std::string &path)
{
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out)
        return false;
    const bool ok = Write(out);
    out.flush();
    return ok && out.good();
}

// Jumps from the start of one token to the next, skipping whole runs of separators. With
// separators space and comma, " a,,b" gives a and b; text made only of separators gives an empty
// list.
void CFormatTxt::Split(const std::string &text, const std::string &seps, std::vector<std::string> *out)
{
    out->clear();
    size_t at = text.find_first_not_of(seps);
    while (at != std::string::npos) {
        const size_t end = text.find_first_of(seps, at);
        out->push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? end : text.find_first_not_of(seps, end);
    }
}
