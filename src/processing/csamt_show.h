// What the CSAMT result plots draw, kept free of Qt so that every build checks it: which points a
// curve takes by their sample counts, the points of one measuring position over frequency and of one
// frequency point along the line, and the harmonics of a frequency table that can be shown at all.
// Plain functions without state; the result is read through its own locking accessors.
#pragma once

#include <string>
#include <vector>

#include "processing/csamt_prm.h"
#include "processing/result.h"

// Bits of a count rule; a rule is their sum, and a point is taken when any of its bits takes the
// count of the point's statistic (StatValue::count, read unsigned as the file stores it).
enum CsamtCountRule {
    CSAMT_COUNT_NONE = 1,     // count 0: not measured yet
    CSAMT_COUNT_ONCE = 2,     // count not 0: measured at least once
    CSAMT_COUNT_FINAL = 4,    // count above 1: both measurements of the point are in
    CSAMT_COUNT_MEASURED = 6, // every measured point
};

// Harmonics of one frequency entry a list looks at: a block read from a station or a file may name
// any count, while a survey uses a handful.
enum { CSAMT_SHOW_MAX_HARMS = 1024 };

bool CsamtCountAccepted(int rule, int count);

// One harmonic of the frequency table: its frequency (Hz), entry and harmonic index.
struct CsamtHarmEntry {
    float freq;
    int idx_freq;
    int idx_harm;
};

// The harmonics of prm's table that exist and lie at or below half their entry's sample rate
// (CsamtPubIsHarmValid), in table order: entry by entry, harmonic by harmonic. The entries and
// harmonics visited are bounded to the table (CSAMT_MAX_FREQ_NUM) and to CSAMT_SHOW_MAX_HARMS.
void CsamtListValidHarms(const CsamtPrmMeas &prm, std::vector<CsamtHarmEntry> *out);

// The frequency box's entry of a harmonic, "<freq>Hz(<entry>-<harmonic>)" counted from 1, the
// frequency in the shortest of six significant digits: "1024Hz(1-1)".
std::string CsamtFreqBoxText(const CsamtHarmEntry &entry);

// The points of result channel ch over frequency for one statistic type (ResValueType), in display
// units (ResValueToShow of value, ResErrToShow of err): for each valid harmonic of prm that the
// result also has, the harmonic's frequency when the statistic's count passes rule; ascending in
// frequency. A channel
// the result does not have (it was laid out again with fewer) gives no points; a frequency that is
// not finite is left out, so that the order is total.
void CsamtCollectFreqPoints(CResult *res, const CsamtPrmMeas &prm, int ch, int rule, int type, std::vector<double> *x,
                            std::vector<double> *y, std::vector<double> *err);

// The points of one frequency point (idx_freq, idx_harm) along the line: for each result channel in
// result order whose statistic passes rule, the channel's M position (ResChInfo::m_pos) against the
// value, in display units. Not sorted; a position that is not finite is left out. A pair outside the
// result's shape reads as unmeasured items.
void CsamtCollectSpacePoints(CResult *res, int idx_freq, int idx_harm, int rule, int type, std::vector<double> *x,
                             std::vector<double> *y, std::vector<double> *err);
