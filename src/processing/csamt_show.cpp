/*
 * Turns a CSAMT measuring block and its results into parallel x, y and error arrays for drawing,
 * and lists the harmonics to choose from. Both collectors empty their outputs first, then read a
 * statistic, test its count against the rule, drop x values that are not finite and append through
 * one shared helper. The frequency curve copies a channel's items once and sorts at the end, while
 * the line profile reads item by item and keeps channel order.
 */
#include "processing/csamt_show.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "processing/format_cmt.h"
#include "processing/plot_data.h"

namespace {

// Appends to all three arrays together, so that index k means the same point in each. The value
// and its error go through separate display conversions; x is stored as given.
void PushPoint(double x, const StatValue &s, int type, std::vector<double> *xs, std::vector<double> *ys,
               std::vector<double> *errs)
{
    xs->push_back(x);
    ys->push_back(static_cast<double>(ResValueToShow(s.value, type)));
    errs->push_back(static_cast<double>(ResErrToShow(s.err, type)));
}

} // namespace

bool CsamtCountAccepted(int rule, int count)
{
    // Unsigned, so a stored count with the top bit set reads as large, not negative: it passes
    // ONCE and FINAL. A count of 1 passes rule 2 or 6 but not rule 4.
    const u32 n = static_cast<u32>(count);
    return ((rule & CSAMT_COUNT_NONE) != 0 && n == 0) || ((rule & CSAMT_COUNT_ONCE) != 0 && n != 0) ||
           ((rule & CSAMT_COUNT_FINAL) != 0 && n > 1);
}

void CsamtListValidHarms(const CsamtPrmMeas &prm, std::vector<CsamtHarmEntry> *out)
{
    out->clear();
    const int harms = std::min<int>(prm.harm_num, CSAMT_SHOW_MAX_HARMS);
    for (int i = 0; i < FormatCsamtFreqNum(prm); ++i) {
        for (int j = 0; j < harms; ++j) {
            if (CsamtPubIsHarmValid(&prm, i, j))
                out->push_back({CsamtPubGetHarmFreq(&prm, i, j), i, j});
        }
    }
}

std::string CsamtFreqBoxText(const CsamtHarmEntry &entry)
{
    char text[96];
    // The indices are stored from 0, so idx_freq 0 with idx_harm 2 ends in (1-3).
    std::snprintf(text, sizeof text, "%gHz(%d-%d)", static_cast<double>(entry.freq), entry.idx_freq + 1,
                  entry.idx_harm + 1);
    return text;
}

void CsamtCollectFreqPoints(CResult *res, const CsamtPrmMeas &prm, int ch, int rule, int type, std::vector<double> *x,
                            std::vector<double> *y, std::vector<double> *err)
{
    x->clear();
    y->clear();
    err->clear();
    if (ch < 0 || ch >= res->GetChNum() || type < 0 || type >= TYPE_CNT)
        return;
    // The applied block may have changed since the result was laid out: only the pairs both have.
    const int freqs = std::min(res->GetFreqNum(), FormatCsamtFreqNum(prm));
    const int harms = std::min({res->GetHarmNum(), static_cast<int>(prm.harm_num), static_cast<int>(CSAMT_SHOW_MAX_HARMS)});
    // One read of the channel: the views draw every point of hundreds of channels at a time.
    std::vector<ResItem> items;
    res->GetChItems(ch, &items);
    // Items lie entry after entry at the result's own harmonic count, not the smaller count looped
    // over. With 4 harmonics in the result, entry 2, harmonic 1 is item 9, even if prm has only 3.
    const size_t stride = static_cast<size_t>(res->GetHarmNum());
    for (int i = 0; i < freqs; ++i) {
        for (int j = 0; j < harms; ++j) {
            const size_t at = static_cast<size_t>(i) * stride + static_cast<size_t>(j);
            if (!CsamtPubIsHarmValid(&prm, i, j) || at >= items.size())
                continue;
            const StatValue s = items[at].stat[type];
            const double f = static_cast<double>(CsamtPubGetHarmFreq(&prm, i, j));
            if (CsamtCountAccepted(rule, s.count) && std::isfinite(f))
                PushPoint(f, s, type, x, y, err);
        }
    }
    // Table order need not ascend: an entry giving 1 and 3 Hz followed by one giving 2 Hz must be
    // reordered to 1, 2, 3.
    PlotSortByX(x, y, err);
}

void CsamtCollectSpacePoints(CResult *res, int idx_freq, int idx_harm, int rule, int type, std::vector<double> *x,
                             std::vector<double> *y, std::vector<double> *err)
{
    x->clear();
    y->clear();
    err->clear();
    if (type < 0 || type >= TYPE_CNT)
        return;
    const int chs = res->GetChNum();
    for (int c = 0; c < chs; ++c) {
        const StatValue s = res->GetResItem(c, idx_freq, idx_harm).stat[type];
        if (!CsamtCountAccepted(rule, s.count))
            continue;
        const double m = static_cast<double>(res->GetChInfo(c).m_pos);
        if (std::isfinite(m))
            PushPoint(m, s, type, x, y, err);
    }
}
