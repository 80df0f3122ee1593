// The CMT file: the CSAMT time series of one station. The measurement parameters with their
// frequency table, the station's channel block, then for each frequency entry in table order its
// samples as rows of six float32 volts (channel 1 to 6), with no count and no terminator. The samples
// stay in the file: the export and the copy read them from the path Open stored.
#pragma once

#include <string>

#include "processing/csamt_prm.h"
#include "processing/format.h"

class CFormatCMT : public CFormat {
public:
    CFormatCMT();

    std::string GetExtension() const override { return "CMT"; }
    // The two records, in place of everything an earlier read held (a channel the file does not
    // describe is unused); the data offset becomes the position after them.
    bool Read(FILE *f) override;
    // The records held here, then the samples copied from the file last opened; false at a short
    // read or write.
    bool Write(FILE *f) override;
    // The records as text, then the samples of each entry in millivolts. A file whose samples end
    // early exports its complete rows and succeeds; false when the file cannot be opened or a write
    // fails.
    bool Export(FILE *f) override;

    CsamtPrmMeas &GetPrmMeas() { return m_prm_meas; }
    CsamtPrmCh &GetPrmCh() { return m_prm_ch; }
    long GetDataOffset() const { return m_data_offset; }

private:
    CsamtPrmMeas m_prm_meas;
    CsamtPrmCh m_prm_ch;
    long m_data_offset = 0; // position of the first sample row in the file last read
};

// The head both CSAMT exports (CMT and CRS) begin with: the survey fields, the waveform and the
// frequency table.
void FormatCsamtHead(CFormatOut &out, const CsamtPrmMeas &prm);
// Entries of the frequency table a loop may visit: freq_num within 0 to CSAMT_MAX_FREQ_NUM.
int FormatCsamtFreqNum(const CsamtPrmMeas &prm);
