// What the SIP results page shows, apart from its widgets: the curves of the two SIP plots, the
// share of channels within the data limits and the current fields of the result table. Values
// come from results made by instruments or read from files: a statistic never computed (count 0)
// draws nothing and a NaN or infinite one never passes.
#pragma once

#include <vector>

class CResult;
class DataLimit;
struct ResItem;
struct SipPrmMeas;

// The result's freq_num x harm_num frequencies, (f, h) at h + f x harm_num.
std::vector<float> SipResFreqList(CResult *res);

// One curve of the space plot: statistic type of every result channel at (idx_freq, idx_harm),
// x the M position from the channel's site number, y and err (from err2) in display units.
void SipSpaceCurve(CResult *res, const SipPrmMeas &prm, int idx_freq, int idx_harm, int type,
                   std::vector<double> *x, std::vector<double> *y, std::vector<double> *err);

// One curve of the frequency plot: statistic type of result channel ch over every frequency in
// result order, x the frequency.
void SipFreqCurve(CResult *res, int ch, int type, std::vector<double> *x, std::vector<double> *y,
                  std::vector<double> *err);

// A channel passes when its point 0's apparent resistivity has been computed and the resistivity,
// phase relation and frequency effect there are finite and within limit.
bool SipChannelPasses(const ResItem &first, const DataLimit &limit);
// Passing channels of res in per cent; 0 without a result or channels.
double SipPassRate(CResult *res, const DataLimit &limit);

// Splits a position of the frequency list; false (0, 0) when harm_num is not positive.
bool SipSplitFreqIndex(int k, int harm_num, int *idx_freq, int *idx_harm);

// The three current fields of the result table.
struct SipCurrFields {
    double sig_amp_mv = 0.0;     // current sensor voltage at the chosen frequency (mV)
    double sig_amp_std_mv = 0.0; // its standard deviation (mV)
    double current_a = 0.0;      // the current (A)
};
// curr_ch is the result channel holding the current sensor; a channel the result does not have or
// a statistic never computed reads 0.
SipCurrFields SipCurrentFields(CResult *res, const SipPrmMeas &prm, int curr_ch, int idx_freq, int idx_harm);
