// The common base of the data and result files (CMT, CRS, SMT, SRS): each kind names its extension,
// reads and writes its binary form on an open file and writes a text export; the base opens, saves
// and exports by path. Also the checked text writer the exports share, and a separate base for
// formats kept as text streams.
// A format object belongs to the thread that uses it; nothing here takes a lock.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/plat_locale.h"

class CFormat {
public:
    CFormat() = default;
    virtual ~CFormat() = default;
    CFormat(const CFormat &) = delete;
    CFormat &operator=(const CFormat &) = delete;

    // The extension without its dot ("CMT").
    virtual std::string GetExtension() const = 0;
    // The binary form from the current position, in place of everything an earlier read left (one
    // object may read file after file); false, with what was read so far kept, when the file is
    // short, damaged or foreign.
    virtual bool Read(FILE *f) = 0;
    // The binary form; false when a write (or the final flush) did not go through.
    virtual bool Write(FILE *f) = 0;
    // The text export; false when a write (or the final flush) did not go through.
    virtual bool Export(FILE *f) = 0;

    // Stores the file's size, reads it and stores its path (also when Read fails); false when it
    // cannot be opened, is no regular file (refused at once) or Read fails.
    bool Open(const char *path);
    // Writes the export as Save writes the binary form.
    bool ExportToFile(const char *path);
    // Writes the binary form under a temporary name in path's folder and puts it in place of path
    // only once Write succeeded (ex_file_save): a failed save leaves path as it was, and a kind that
    // copies from the file it opened may save onto that very file.
    bool Save(const char *path);

    std::string GetPath() const { return m_path; }
    int32_t GetSize() const { return m_size; }
    // Where the export of the file at path goes: the path without its extension, "_", this kind's
    // extension and ".txt" (a.CMT gives a_CMT.txt).
    std::string GetExportPath(const std::string &path) const;

protected:
    std::string m_path; // the file last opened
    int32_t m_size = 0; // its size in bytes
};

// The text side of the exports: lines formatted under the C numeric locale (a '.' whatever the
// program's locale), gathered into large blocks, every write checked. Ok() turns false at the first
// write that failed and stays so; Finish writes the rest and flushes.
class CFormatOut {
public:
    explicit CFormatOut(FILE *f);
    CFormatOut(const CFormatOut &) = delete;
    CFormatOut &operator=(const CFormatOut &) = delete;

    void Printf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    bool Ok() const { return m_ok; }
    // True when every write and the flush went through.
    bool Finish();

private:
    void Drain();

    FILE *m_f;
    PlatCNumericScope m_c_numbers;
    std::unique_ptr<char[]> m_block; // not cleared: only what was formatted into it is written
    size_t m_size;
    size_t m_used = 0;
    bool m_ok = true;
};

// The sample part of the time-series exports (CMT, SMT): the column titles, and one row of six
// values in volts, printed in millivolts after its number.
void FormatSampleTitles(CFormatOut &out);
void FormatSampleRow(CFormatOut &out, int row_no, const float *volts);

// Names the exports print; an unknown value gives the empty name.
const char *FormatWaveformName(int waveform, bool sip); // the SIP waveforms include "double frequency wave"

// A base for formats read and written as text streams. Nothing creates one yet.
class CFormatTxt {
public:
    CFormatTxt() = default;
    virtual ~CFormatTxt() = default;

    virtual std::string GetExtension() const { return "txt"; }
    virtual bool Read(std::istream &in) = 0;
    virtual bool Write(std::ostream &out) = 0;

    // False, with the path of the last file kept, when it cannot be read whole (no regular file, or
    // too large); else stores the path and returns Read.
    bool Open(const std::string &path);
    // Writes the file whole or not at all (ex_file_save); false when Write or the save fails.
    bool Save(const std::string &path);
    std::string GetPath() const { return m_path; }

    // The tokens of text between any of the characters of seps; no empty token (separators in a row
    // or at either end make none). out is cleared first.
    static void Split(const std::string &text, const std::string &seps, std::vector<std::string> *out);

protected:
    std::string m_path;
};
