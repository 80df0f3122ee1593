#include "processing/sip_ref.h"

#include <cmath>

#include "processing/sip_prm.h"

namespace {

constexpr int kSipMethod = 2;      // the spectrum array's method code of SIP
constexpr int kAllChannels = -1;   // the channel mask that makes every channel valid
// Row k stands for 2^(k + kFirstExp) Hz, so the row order of both tables hangs on this value: row
// 4 is 2^-4 = 1/16 Hz, the row SIP_REF_FREQ_OTHER names.
constexpr int kFirstExp = -8;      // row 0 is 2^-8 Hz
// The phase table is in mrad, while RefHarm hands out radians.
constexpr float kMradPerRad = 1000.0f;

} // namespace

// Angles are wrapped into one turn, about -3142 to 3142 mrad, so neighbouring entries may jump by
// almost a full turn. Interpolating between rows or columns would need unwrapping first.
const float g_sip_ref_phase[SIP_REF_FREQ_NUM][SIP_REF_HARM_NUM] = {
    // 1/256 Hz
    {-2828.95f, 874.34f, 2477.21f, 2225.66f, 2468.9f, 1319.48f, -2501.66f, -1725.66f,
     -1132.38f, -2904.94f, 1937.78f, -852.12f, -2649.01f, -2528.91f, -203.64f, 2188.37f},
    // 1/128 Hz
    {351.07f, 951.06f, -549.26f, 2379.12f, -480.82f, 1549.7f, 908.5f, -1418.74f,
     2354.54f, -2521.08f, -781.72f, -391.61f, 991.55f, -1991.91f, -2769.75f, 2802.12f},
    // 1/64 Hz
    {428.48f, 1105.92f, -316.97f, 2688.84f, -93.7f, 2014.25f, 1450.53f, -799.28f,
     3051.37f, -1746.98f, 69.95f, 537.45f, 1997.93f, -907.75f, -1608.29f, -2242.07f},
    // 1/32 Hz
    {582.89f, 1414.72f, 146.22f, -2976.74f, 678.3f, 2940.64f, 2531.31f, 435.91f,
     -1842.22f, -202.97f, 1768.34f, 2390.23f, -2278.06f, 1253.84f, 707.7f, 228.32f},
    // 1/16 Hz
    {891.67f, 2032.29f, 1072.59f, -1741.57f, 2222.25f, -1489.79f, -1590.33f, 2906.24f,
     936.91f, 2884.94f, -1118.13f, -187.46f, 1736.23f, -706.26f, -943.61f, -1114.2f},
    // 1/8 Hz
    {1509.24f, -3015.73f, 2925.33f, 728.75f, -973.03f, 2215.7f, 2732.73f, 1563.7f,
     211.96f, 2777.57f, -607.93f, 940.33f, -2801.59f, 1656.68f, 2036.92f, 2483.9f},
    // 1/4 Hz
    {2744.44f, -545.33f, 347.75f, -613.63f, -1080.21f, -2939.47f, -1187.23f, -1121.07f,
     -1237.61f, 2563.19f, 412.9f, -3086.83f, 689.65f, 99.93f, 1715.37f, -2885.63f},
    // 1/2 Hz
    {-2021.97f, 943.55f, 1847.33f, 934.44f, 547.5f, -1208.25f, 665.37f, 866.27f,
     894.53f, -1435.34f, 2856.04f, -480.49f, -2820.25f, 3043.22f, -1452.03f, 404.71f},
    // 1 Hz
    {420.5f, -339.72f, -3076.32f, -1311.23f, 989.86f, 1922.65f, 199.02f, 3082.6f,
     -492.78f, -145.82f, 536.86f, -127.14f, 203.96f, 2453.67f, 626.63f, -1132.69f},
    // 2 Hz
    {-862.81f, -2585.45f, 54.48f, 904.97f, 2279.23f, 2275.82f, -390.74f, 1544.96f,
     -2982.12f, 2693.16f, 2418.19f, 793.88f, 161.97f, 1445.67f, -1350.9f, 2199.1f},
    // 4 Hz
    {-3108.4f, -368.97f, 408.07f, -632.12f, -1164.29f, -3085.52f, -1397.78f, -1405.35f,
     -1616.22f, 2042.91f, -386.26f, 1439.69f, 2050.84f, 503.63f, 1840.18f, -2902.49f},
    // 8 Hz
    {-33.32f, -188.86f, -2377.47f, -148.01f, 2478.47f, 2711.9f, -2612.81f, 361.88f,
     -2876.85f, -2156.58f, -1122.23f, -1662.89f, 20.18f, 2389.47f, 906.44f, -491.94f},
    // 16 Hz
    {-712.72f, -1423.78f, 841.39f, -1818.82f, 264.57f, 735.4f, -460.33f, 2179.48f,
     -1964.33f, -678.19f, -358.22f, -1335.79f, -645.24f, 1287.18f, -910.33f, -1742.83f},
    // 32 Hz
    {-1949.85f, -3099.06f, -1141.77f, -10.11f, 1731.83f, 1049.15f, -1578.23f, 910.81f,
     1808.05f, 1175.07f, 2343.3f, -1021.3f, -1691.8f, -2146.48f, 2787.37f, 35.9f},
    // 64 Hz
    {2661.32f, -1283.81f, -818.24f, -1265.67f, -2681.69f, 1383.19f, 1294.17f, 2715.62f,
     2223.23f, -991.72f, -2652.91f, -477.02f, 2664.7f, 1467.29f, -2711.53f, -1761.73f},
};

// Every factor is above 0, the smallest being 0.07817 (32 Hz, harmonic 13). A zero here would make
// SipRefDivides refuse that row for any voltage.
const float g_sip_ref_amp[SIP_REF_FREQ_NUM][SIP_REF_HARM_NUM] = {
    // 1/256 Hz
    {0.3735f, 0.3315f, 0.3152f, 0.2961f, 0.3263f, 0.3224f, 0.1782f, 0.3178f,
     0.2885f, 0.1531f, 0.4106f, 0.1874f, 0.1252f, 0.1395f, 0.3115f, 0.1421f},
    // 1/128 Hz
    {0.3751f, 0.333f, 0.3165f, 0.2974f, 0.3277f, 0.3237f, 0.1789f, 0.3191f,
     0.2896f, 0.1538f, 0.4123f, 0.1882f, 0.1257f, 0.1401f, 0.3128f, 0.1427f},
    // 1/64 Hz
    {0.375f, 0.3329f, 0.3165f, 0.2973f, 0.3276f, 0.3236f, 0.1789f, 0.319f,
     0.2895f, 0.1537f, 0.4121f, 0.1881f, 0.1257f, 0.14f, 0.3127f, 0.1426f},
    // 1/32 Hz
    {0.375f, 0.3329f, 0.3165f, 0.2973f, 0.3276f, 0.3236f, 0.1789f, 0.319f,
     0.2896f, 0.1538f, 0.4125f, 0.1883f, 0.1259f, 0.1403f, 0.3135f, 0.143f},
    // 1/16 Hz
    {0.375f, 0.3328f, 0.3164f, 0.2973f, 0.3277f, 0.3239f, 0.1792f, 0.3199f,
     0.2907f, 0.1545f, 0.4147f, 0.1895f, 0.1267f, 0.1413f, 0.3159f, 0.1443f},
    // 1/8 Hz
    {0.3749f, 0.3328f, 0.3167f, 0.2981f, 0.3292f, 0.3259f, 0.1805f, 0.3227f,
     0.294f, 0.1567f, 0.4221f, 0.1934f, 0.1298f, 0.1454f, 0.3267f, 0.1499f},
    // 1/4 Hz
    {0.3734f, 0.3323f, 0.3173f, 0.2995f, 0.3326f, 0.3312f, 0.1849f, 0.3339f,
     0.3068f, 0.1654f, 0.4508f, 0.2094f, 0.1427f, 0.1623f, 0.3709f, 0.1734f},
    // 1/2 Hz
    {0.0916f, 0.15f, 0.1913f, 0.2119f, 0.258f, 0.2717f, 0.1568f, 0.2882f,
     0.2675f, 0.1444f, 0.3924f, 0.1809f, 0.1219f, 0.1367f, 0.3071f, 0.1407f},
    // 1 Hz
    {0.1689f, 0.2372f, 0.2656f, 0.2686f, 0.3078f, 0.3112f, 0.1746f, 0.3147f,
     0.2879f, 0.1539f, 0.4152f, 0.1906f, 0.128f, 0.1433f, 0.3214f, 0.1472f},
    // 2 Hz
    {0.2673f, 0.3007f, 0.3043f, 0.2933f, 0.3279f, 0.3279f, 0.183f, 0.3293f,
     0.302f, 0.1621f, 0.4388f, 0.2026f, 0.1371f, 0.1546f, 0.3497f, 0.1618f},
    // 4 Hz
    {0.3387f, 0.3283f, 0.3205f, 0.3069f, 0.3453f, 0.3485f, 0.1974f, 0.3618f,
     0.3371f, 0.1827f, 0.4784f, 0.1269f, 0.08935f, 0.1899f, 0.4269f, 0.09928f},
    // 8 Hz
    {0.3692f, 0.3348f, 0.3189f, 0.2982f, 0.32f, 0.164f, 0.1636f, 0.3179f,
     0.292f, 0.1553f, 0.4138f, 0.1714f, 0.1146f, 0.1409f, 0.3173f, 0.1446f},
    // 16 Hz
    {0.3773f, 0.3339f, 0.1604f, 0.2963f, 0.3311f, 0.295f, 0.1801f, 0.3236f,
     0.2672f, 0.1519f, 0.4216f, 0.1885f, 0.1264f, 0.1446f, 0.314f, 0.1345f},
    // 32 Hz
    {0.3761f, 0.3317f, 0.2884f, 0.3015f, 0.3238f, 0.3243f, 0.1847f, 0.3007f,
     0.3014f, 0.1628f, 0.2217f, 0.2032f, 0.1375f, 0.07817f, 0.3521f, 0.1621f},
    // 64 Hz
    {0.3736f, 0.3375f, 0.317f, 0.2802f, 0.3469f, 0.3494f, 0.09983f, 0.3624f,
     0.3427f, 0.1833f, 0.476f, 0.2516f, 0.177f, 0.1885f, 0.4266f, 0.1004f},
};

// Tries the rows one by one. The exact float comparison works because powers of two have no
// rounding error: 0.25 Hz is 2^-2 and gives row 6, while 0.3 Hz matches nothing.
int sip_base_freq_index(float base_freq)
{
    for (int k = 0; k < SIP_REF_FREQ_NUM; ++k) {
        if (base_freq == std::ldexp(1.0f, k + kFirstExp))
            return k;
    }
    // Zero, negative values and NaN also end here, so the result can index the tables without a
    // further check.
    return SIP_REF_FREQ_OTHER;
}

namespace {

// Harmonic i of the synthetic current as SipRefFill stores it.
void RefHarm(int i, int harm_num, int waveform, float x, int freq_idx, float *amp, float *ph)
{
    // Callers may pass any row number; this keeps the table reads below in range for both
    // SipRefDivides and SipRefFill.
    if (freq_idx < 0 || freq_idx >= SIP_REF_FREQ_NUM)
        freq_idx = SIP_REF_FREQ_OTHER;
    *amp = x;
    *ph = 0.0f;
    // For the square wave, x = 0.5 gives harmonic 2 the amplitude 0.5 / 5 = 0.1. For the
    // spread-spectrum wave in row 6, harmonic 0 gets 0.5 * 0.3734 = 0.1867 at 2.74444 rad. The
    // test for exactly 16 harmonics also bounds i by the table width; with another count the wave
    // keeps the flat amplitude x set above.
    if (waveform == SIP_WAVE_SQUARE) {
        *amp = x / static_cast<float>(2 * i + 1);
    } else if (waveform == SIP_WAVE_SPREAD_SPECTRUM && harm_num == SIP_REF_HARM_NUM) {
        *amp = x * g_sip_ref_amp[freq_idx][i];
        *ph = g_sip_ref_phase[freq_idx][i] / kMradPerRad;
    }
}

} // namespace

// Walks the same harmonics SipRefFill would write, without needing an array, so it can be asked
// beforehand. A harm_num of 0 gives true, as there is nothing to divide by.
bool SipRefDivides(int harm_num, int waveform, float x, int freq_idx)
{
    for (int i = 0; i < harm_num; ++i) {
        float amp = 0.0f, ph = 0.0f;
        RefHarm(i, harm_num, waveform, x, freq_idx, &amp, &ph);
        // The negated comparison also catches NaN, which amp <= 0 would let through. The
        // reciprocal is tested per harmonic because x alone may pass: a square wave with x = 1e-38
        // has 1/x = 1e38, but harmonic 2 is 2e-39 and its reciprocal 5e38 is past the largest
        // float, about 3.4e38.
        if (!(amp > 0.0f) || !std::isfinite(1.0f / amp))
            return false;
    }
    return true;
}

bool SipRefFill(CSpectArray *ref, int ch_num, int harm_num, int blocks, int waveform, float x, int freq_idx)
{
    // The shape comes first, since the loops below write by index into the new dimensions; a
    // refusal returns before the lock is taken.
    if (!ref->DoInit(ch_num, 1, harm_num, blocks, kAllChannels, kSipMethod))
        return false;
    // One lock spans the whole fill, which is why the items go in through the NoLock call. A
    // return added inside the loops would have to unlock first.
    ref->DoLock();
    for (int i = 0; i < harm_num; ++i) {
        float amp = 0.0f, ph = 0.0f;
        RefHarm(i, harm_num, waveform, x, freq_idx, &amp, &ph);
        // An item depends on the harmonic alone, so it is built once here and copied to all blocks
        // and channels.
        SpectItem item;
        item.Init();
        complex_polar(&item.cpx, amp, ph);
        item.m_valid = true;
        for (int b = 0; b < blocks; ++b) {
            for (int ch = 0; ch < ch_num; ++ch)
                ref->DoSetItemOfNoLock(ch, 0, i, b, item);
        }
    }
    ref->DoUnlock();
    return true;
}
