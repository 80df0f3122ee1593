// The CRS file: the result of one CSAMT measurement. Version 1, the station count, the measurement
// parameters with the frequency table, one channel block per station, then the result block with E
// and H amplitudes and phases and the apparent resistivity per channel, frequency and harmonic. The
// CSAMT measurement writes it with FormatCrsWrite; CFormatCRS holds one for the conversion tool.
#pragma once

#include <string>
#include <vector>

#include "processing/csamt_prm.h"
#include "processing/csamt_show.h"
#include "processing/format.h"
#include "processing/result.h"

enum {
    CRS_FILE_VER = 1,
    // Stations a file may name: the channel blocks it sizes.
    CRS_MAX_STATIONS = 4096,
    // Harmonics of a frequency entry the export looks at; a result has a handful.
    CRS_EXPORT_MAX_HARMS = CSAMT_SHOW_MAX_HARMS,
};

// Writes the file; chs are the caller's, only read. False when a write (or the flush) fails. res is
// not locked: the caller keeps it still.
bool FormatCrsWrite(FILE *f, CCsamtRes *res, const CsamtPrmMeas *prm, const std::vector<const CsamtPrmCh *> &chs);
// Reads the file into res, prm and chs. A station count other than chs's length rebuilds chs with
// that many zeroed records when allow_resize is set and fails otherwise; a count above
// CRS_MAX_STATIONS or beyond the bytes left is refused with a log line before anything is sized.
// False at a version other than 1 or the first record that does not read; what was read stays.
bool FormatCrsRead(FILE *f, CCsamtRes *res, CsamtPrmMeas *prm, std::vector<CsamtPrmCh> *chs, bool allow_resize);

using CrsFreqEntry = CsamtHarmEntry;
// The valid harmonics of the table (CsamtListValidHarms) sorted by frequency, highest or lowest
// first; equal frequencies keep table order.
void FormatCrsSortedFreqs(const CsamtPrmMeas &prm, bool highest_first, std::vector<CrsFreqEntry> *out);

class CFormatCRS : public CFormat {
public:
    CFormatCRS();
    ~CFormatCRS() override;

    std::string GetExtension() const override { return "CRS"; }
    // FormatCrsRead into zeroed records, the station list sized to the file: nothing an earlier read
    // held stays.
    bool Read(FILE *f) override;
    bool Write(FILE *f) override;
    // The measurement head, then per result channel with a valid frequency its site, pole position,
    // coil and a row for each valid harmonic of the table that was measured, highest frequency
    // first; a column whose statistic was not computed holds "*".
    bool Export(FILE *f) override;

    CCsamtRes &GetResult() { return m_res; }
    CsamtPrmMeas &GetPrmMeas() { return m_prm_meas; }
    std::vector<CsamtPrmCh> &GetPrmChs() { return m_prm_chs; }

private:
    CCsamtRes m_res;
    CsamtPrmMeas m_prm_meas;
    std::vector<CsamtPrmCh> m_prm_chs; // one per station
};
