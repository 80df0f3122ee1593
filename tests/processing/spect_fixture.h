// Spectrum arrays for the processing tests and benchmarks, filled the way "get spect" replies fill
// them: one stack block at a time through the block mask, which leaves weights and coherences as
// they are. SIP arrays have one frequency, so a stack block is a block.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "processing/result.h"
#include "processing/sip_prm.h"
#include "processing/sip_spect2res.h"
#include "processing/spect_algo.h"
#include "processing/spect_array.h"

namespace proc_test {

// The value of (channel, harmonic) in a block.
using BlockValues = std::function<complex_t(int ch, int h)>;

inline int mask_of(const std::vector<int> &channels)
{
    int mask = 0;
    for (int c : channels)
        mask |= 1 << c;
    return mask;
}

// An array of ch_num channels of which `channels` (ascending) are delivered, one frequency.
inline void shape(CSpectArray &a, int ch_num, const std::vector<int> &channels, int harm_num)
{
    a.DoInit(ch_num, 1, harm_num, 0, mask_of(channels), 2);
}

// Stores stack block idx_cal as one reply; `channels` are the array's delivered channels.
inline int store_block(CSpectArray &a, const std::vector<int> &channels, int idx_cal, const BlockValues &value,
                       uint8_t judge = 0)
{
    const int harm_num = a.DoGetBuffHarmNum();
    std::vector<complex_t> v;
    for (int c : channels) {
        for (int h = 0; h < harm_num; ++h)
            v.push_back(value(c, h));
    }
    std::vector<uint8_t> judges(v.size(), judge);
    std::vector<uint8_t> mask(static_cast<size_t>(idx_cal / 8 + 1), 0);
    mask[static_cast<size_t>(idx_cal / 8)] = static_cast<uint8_t>(1u << (idx_cal % 8));
    if (!a.DoReserveCalNum(idx_cal + 1))
        return -1;
    return a.DoSetSpectOfMask(v.data(), judges.data(), static_cast<u32>(v.size()), mask.data(),
                              static_cast<int>(mask.size()));
}

// A SIP station's array (MAX_CH_NUM channels, u_ch delivered) and the current station's, whose
// current is channel 3 of 4.
struct SipArrays {
    static constexpr int kCurrentCh = 3;

    SipArrays(const std::vector<int> &u_ch, int harm_num) : u_channels(u_ch)
    {
        shape(u, MAX_CH_NUM, u_channels, harm_num);
        shape(i, kCurrentCh + 1, {kCurrentCh}, harm_num);
    }
    int store_u(int idx_cal, const BlockValues &value) { return store_block(u, u_channels, idx_cal, value); }
    int store_i(int idx_cal, const std::function<complex_t(int h)> &value)
    {
        return store_block(i, {kCurrentCh}, idx_cal, [&](int, int h) { return value(h); });
    }

    CSpectArray u;
    CSpectArray i;
    std::vector<int> u_channels;
};

// What the SIP measurement does with a station when its spectra arrive: weights the blocks from where
// the last update stopped, then computes every point (harm_per_point harmonics each) of every voltage
// channel, relating each point to the next and the last to the first.
class SipDriver {
public:
    // points[c][p]: point p of channel c; freq[p]: the frequency of point p.
    void Update(SipArrays &s, int type, float k, const std::vector<float> &freq, int harm_per_point,
                std::vector<std::vector<ResItem>> *points)
    {
        Update(s.u, s.u_channels, s.i, type, k, freq, harm_per_point, points);
    }
    // A station array u whose voltage channels are u_channels, against the current station's i.
    void Update(CSpectArray &u, const std::vector<int> &u_channels, CSpectArray &i, int type, float k,
                const std::vector<float> &freq, int harm_per_point, std::vector<std::vector<ResItem>> *points)
    {
        const int next = SpectAlgoCohWithRef(&u, &i, SipArrays::kCurrentCh, m_start);
        SpectAlgoWeight(&u, m_start, u.DoGetCalNumUsed() - 1, type);
        m_start = next;
        const int point_num = static_cast<int>(freq.size());
        points->resize(u_channels.size());
        for (size_t c = 0; c < u_channels.size(); ++c) {
            const int ch = u_channels[c];
            (*points)[c].resize(static_cast<size_t>(point_num));
            for (int p = 0; p < point_num; ++p) {
                ResItem &item = (*points)[c][static_cast<size_t>(p)];
                item.Init();
                SipComposeSpect(&u, ch, p * harm_per_point, harm_per_point, &m_u);
                SipComposeSpect(&i, SipArrays::kCurrentCh, p * harm_per_point, harm_per_point, &m_c);
                SipComposeSpectRatio(&u, &i, ch, SipArrays::kCurrentCh, p * harm_per_point, harm_per_point, &m_z);
                item.bad = static_cast<u8>(SpectItemsGetJudge(m_u));
                SipCalResItem(k, m_u, m_c, m_z, &item);
                const bool last = p + 1 == point_num;
                const int other = last ? 0 : p + 1;
                SipComposeSpectRatio(&u, &i, ch, SipArrays::kCurrentCh, other * harm_per_point, harm_per_point,
                                     &m_z_other);
                if (last)
                    SipCalResRelation(freq[static_cast<size_t>(p)] / freq[0], m_z, m_z_other, &item);
                else
                    SipCalResRelation(freq[static_cast<size_t>(p) + 1] / freq[static_cast<size_t>(p)], m_z_other, m_z, &item);
            }
        }
    }
    int start() const { return m_start; }

private:
    int m_start = 0;
    std::vector<SpectItem> m_u;
    std::vector<SpectItem> m_c;
    std::vector<SpectItem> m_z;
    std::vector<SpectItem> m_z_other;
};

} // namespace proc_test
