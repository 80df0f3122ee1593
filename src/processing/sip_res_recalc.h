// Re-processing of a loaded SRS file: recomputes the SIP result points from the file's voltage and
// current spectra, channel by channel in site order or summed over groups of adjacent sites, through
// the same entry points the live measurement uses (sip_spect2res.h).
//
// The file is outside input: one whose parts do not fit together (fewer voltage lines than result
// channels, a channel without a station record, harmonic counts that do not match or divide) is
// refused at Attach with a log line. Plain C++ on the caller's thread; the file must stay unchanged
// while attached.
#pragma once

#include <vector>

#include "processing/spect_array.h"

class CFormatSRS;
class CResult;

class CSipResRecalc {
public:
    CSipResRecalc();
    virtual ~CSipResRecalc();
    CSipResRecalc(const CSipResRecalc &) = delete;
    CSipResRecalc &operator=(const CSipResRecalc &) = delete;

    // Checks the file and orders its result channels; false (logged, nothing attached) when its
    // parts disagree.
    bool Attach(CFormatSRS *file);
    // The waveform is the spread spectrum: the composed result can be recomputed.
    bool IsComposed() const { return m_composed; }
    // Harmonics composed into one point of the composed result.
    int GetHarmPerPoint() const { return m_harm_per_point; }
    // File result channels by ascending site number, a repeated site placed at the end.
    const std::vector<int> &GetChOrder() const { return m_order; }
    // Geometric factor of file result channel idx_ch, with the M-N distance mn; not a number where
    // the electrodes give none (the channel's points then carry no apparent resistivity).
    float GetK(int idx_ch, float mn) const;

    // One output channel per file result channel, in GetChOrder's order. composed picks the composed
    // result (refused without the composed mode), else the per-harmonic one. With reject_bad the
    // working series end at the first block a channel judged bad, as at a missing block. A block the
    // live coherence pass could not rate (SPECT_COH_NOT_RATED in a channel) weighs 0 and is left out
    // of every statistic, as in the live processing.
    bool Recalc(bool composed, bool reject_bad, CResult *out);
    // One output channel per group of n channels adjacent in site order (consecutive site numbers),
    // their spectra summed and their M-N distances added; groups start round(n x step) channels
    // apart (at least 1). A start whose next n channels are no such run makes no group.
    bool RecalcGroups(bool composed, bool reject_bad, int n, float step, CResult *out);

private:
    void PrepareOut(bool composed, const std::vector<std::vector<int>> &groups, CResult *out);
    // Sums the groups' voltage items block by block into m_work (channel 0).
    void BuildWork(const std::vector<int> &group, bool reject_bad);
    void CalcPoints(bool composed, float k, int idx_out, CResult *out);
    bool Run(bool composed, bool reject_bad, const std::vector<std::vector<int>> &groups, CResult *out);

    CFormatSRS *m_file = nullptr;
    bool m_composed = false;
    int m_harm_per_point = 1;
    std::vector<int> m_order;
    CSpectArray m_work; // reused from channel to channel
};
