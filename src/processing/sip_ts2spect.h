// SIP spectra computed on the computer from recorded SMT time series instead of taken from the
// instruments: one channel is cut into blocks of whole base-frequency periods, each block is
// transformed, and the values at the harmonic bins fill a CSpectArray in the instruments' layout. With
// a reference recording of the transmitted current every block is rated by its time-domain
// correlation and spectral coherence with the reference.
//
// Files are outside input: a file that does not open, does not match the parameters or whose
// harmonics do not fit the block is reported (false, -1) with a log line, never asserted. Plain C++,
// one object per thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/algo.h"
#include "processing/format_smt.h"
#include "processing/spect_array.h"

class CResult;

// One recording: an SMT file and the channel (0 to 5) taken from it.
struct SipTsSource {
    std::string path;
    int ch = 0;
};

class CSipTs2Spect {
public:
    CSipTs2Spect();
    virtual ~CSipTs2Spect();
    CSipTs2Spect(const CSipTs2Spect &) = delete;
    CSipTs2Spect &operator=(const CSipTs2Spect &) = delete;

    void SetParam(int sample_rate, float freq_value, int harm_num, int waveform);
    void SetScale(double scale) { m_scale = scale; }
    // Base-frequency periods in one transformed block (at least 1).
    void SetPeriodsPerBlock(int periods);

    // Samples in one base-frequency period, 0 when the rate holds no whole number of periods
    // (L x base frequency off the rate by more than 1e-3 relative).
    int GetPeriodLen() const;
    // Samples in one block, 0 as GetPeriodLen.
    int GetBlockLen() const;
    // Transform bin of harmonic i in a block, -1 when its order is refused or the bin does not lie
    // below half the block (past it the transform holds no new value).
    int GetHarmBin(int i) const;

    // Whether path names an SMT file that opens and matches the parameters, and the parameters give
    // whole periods and harmonic bins within the block.
    bool CheckFile(const std::string &path);

    // Converts src's channel (rated against ref's when ref is given) into blocks x harmonic count
    // items, block-major. A block over range is judged bad; one whose spectra are not all finite (a
    // sample that is no number, or too large) is judged bad and its items are not valid, so no
    // stacking takes them. Returns the number of blocks, -1 on an error (logged).
    int ConvertFile(const SipTsSource &src, const SipTsSource *ref, std::vector<SpectItem> *out);

    // One array line per list entry (channel i from entry i, frequency 0, the harmonic count).
    // False at the first entry that cannot be converted or stored.
    bool ConvertStations(const std::vector<SipTsSource> &list, const SipTsSource *ref, CSpectArray *out);

    // List entry i belongs to result channel i. Each electric channel (ch_type 1) is converted; one
    // that gives no blocks takes source channel i's items into stack blocks appended after those out
    // already holds. With bookkeeping its idx_dev joins the converted or the failed list (once).
    // False when the parts do not fit together or a conversion or a growth failed; the other
    // channels are still done.
    bool ConvertWithResult(const std::vector<SipTsSource> &list, const SipTsSource *ref, CResult *result,
                           CSpectArray *src, CSpectArray *out, bool bookkeeping);

    std::vector<int> GetConverted() const { return m_converted; }
    std::vector<int> GetFailed() const { return m_failed; }
    void ResetLists();

private:
    bool MatchesParam(CFormatSmt *smt, const std::string &path) const;
    bool CheckLayout() const;
    // Opens path for block reading and checks it against the parameters.
    bool Load(CFormatSmt *smt, const std::string &path);
    // ConvertFile without closing the files.
    int ConvertBlocks(const SipTsSource &src, const SipTsSource *ref, std::vector<SpectItem> *out);
    // Makes the transform and its buffers for n samples when n differs from the last length.
    void PrepareFft(int n);
    // Transforms a block of samples and leaves the harmonic values in harm.
    void BlockSpect(const float *samples, std::vector<complex_t> *harm);

    double m_scale = 1.0;
    int m_sample_rate = 15;
    float m_freq_value = 0.25f;
    int m_harm_num = 16;
    int m_waveform = 2;
    int m_periods = 1;

    std::unique_ptr<fft_cfg> m_fft_coeff;
    int m_fft_len = 0;
    // Work buffers of m_fft_len values, kept from block to block.
    std::vector<fft_cfg::cpx_t> m_fft_work_in;
    std::vector<fft_cfg::cpx_t> m_fft_work_out;
    std::vector<float> m_sig;
    std::vector<float> m_ref;
    std::vector<complex_t> m_harm_sig;
    std::vector<complex_t> m_harm_ref;
    std::vector<int> m_bins;
    // The rows of a run of whole blocks of each file, as the file holds them; kept from call to call.
    std::vector<float> m_rows_sig;
    std::vector<float> m_rows_ref;

    CFormatSmt m_smt_sig; // read block by block: an hour at 2400 Hz is 207 MB a file
    CFormatSmt m_smt_ref;

    std::vector<int> m_converted;
    std::vector<int> m_failed;
};
