#include "processing/format.h"

#include <climits>
#include <cstring>
#include <sstream>

#include "foundation/clog.h"
#include "foundation/ex_file.h"

namespace {

// Exports gather their lines into blocks of this size before a write.
constexpr size_t kOutBlock = 64 * 1024;

const char *const kWaveformNames[] = {"square wave", "pseudo random wave", "spread spectrum wave",
                                      "double frequency wave"};
constexpr int kCsamtWaveforms = 3;
constexpr int kSipWaveforms = 4;
constexpr int kSampleChannels = 6; // the channels of a station

// A text-stream file is read whole: it is never larger than this.
constexpr size_t kTxtMaxBytes = 64u << 20;

} // namespace

bool CFormat::Open(const char *path)
{
    m_size = 0;
    FILE *f = ex_fopen_read(path);
    if (!f)
        return false;
    const long size = ex_fsize(f);
    m_size = size < 0 ? 0 : size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
    const bool ok = Read(f);
    m_path = path;
    fclose(f);
    return ok;
}

bool CFormat::ExportToFile(const char *path)
{
    return ex_file_save(path, [this](FILE *f) { return Export(f); });
}

bool CFormat::Save(const char *path)
{
    return ex_file_save(path, [this](FILE *f) { return Write(f); });
}

std::string CFormat::GetExportPath(const std::string &path) const
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (has_ext ? path.substr(0, dot) : path) + "_" + GetExtension() + ".txt";
}

CFormatOut::CFormatOut(FILE *f) : m_f(f), m_block(new char[kOutBlock]), m_size(kOutBlock) {}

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
    for (int pass = 0; pass < 2; ++pass) {
        va_list ap;
        va_start(ap, fmt);
        const int n = vsnprintf(m_block.get() + m_used, m_size - m_used, fmt, ap);
        va_end(ap);
        if (n < 0) {
            m_ok = false;
            return;
        }
        if (static_cast<size_t>(n) < m_size - m_used) {
            m_used += static_cast<size_t>(n);
            return;
        }
        Drain();
        if (static_cast<size_t>(n) >= m_size) {
            m_size = static_cast<size_t>(n) + 1;
            m_block.reset(new char[m_size]);
        }
    }
}

bool CFormatOut::Finish()
{
    Drain();
    if (fflush(m_f) != 0 || ferror(m_f))
        m_ok = false;
    return m_ok;
}

void FormatSampleTitles(CFormatOut &out)
{
    out.Printf("%-10s", "data_id");
    for (int c = 1; c <= kSampleChannels; ++c)
        out.Printf("ch%d(mV)%-11s", c, "");
    out.Printf("\n");
}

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
    std::vector<uint8_t> bytes;
    if (ex_file_read(path.c_str(), kTxtMaxBytes, &bytes) != 0)
        return false;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    m_path = path;
    return Read(in);
}

bool CFormatTxt::Save(const std::string &path)
{
    std::ostringstream out;
    if (!Write(out) || !out.good())
        return false;
    const std::string text = out.str();
    return ex_file_save_bytes(path.c_str(), text.data(), text.size());
}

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
