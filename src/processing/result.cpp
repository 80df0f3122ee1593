/*
 * Computes the statistics of measured series and keeps them for each channel, frequency and
 * harmonic, with the block form in which they are stored and read back. CResult holds the items as
 * encoded bytes in the newest block layout, so Write puts them out as they stand and Read can fill
 * them directly; the item getters and setters decode and encode one at a time. m_mutex guards the
 * shape, the records, the frequencies and the items together, and the helpers that take no lock
 * expect it held. ResCalStat works on a whole series, while ResRunStat reaches the same kind of
 * figures sample by sample.
 */
#include "processing/result.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>

#include "foundation/algo.h"
#include "foundation/byte_order.h"
#include "foundation/clog.h"
#include "foundation/ex_assert.h"
#include "foundation/ex_file.h"
#include "processing/block_io.h"
#include "processing/proc_assert.h"
#include "processing/pub_define.h"


namespace {

constexpr double kSqrt2 = 1.4142135623730951;
constexpr long double kPi = 3.14159265358979323846L;
constexpr float kMilli = 1000.0f;
constexpr float kPercent = 100.0f;
// Bytes of the block's parts: the head up to the record count, one channel record (the line number
// from version 5 on), one statistic (err2 from version 3 on) and an item's bad flag (version 4 on).
constexpr long kHeadBytes = 4 * 4 + 4 * 4;
constexpr long kRecordBytes = 8 * 4;
constexpr long kStatBytes = 4 * 4;

long record_bytes(int version)
{
    // Before version 5 a record has no reserved field and takes 28 bytes instead of 32.
    return version > 4 ? kRecordBytes : kRecordBytes - 4;
}

long item_bytes(int version)
{
    // A statistic takes 12 bytes up to version 2 and 16 from version 3 on; the flag adds one byte
    // per item, not per statistic, from version 4 on.
    return (version > 3 ? 1 : 0) + TYPE_CNT * (version > 2 ? kStatBytes : kStatBytes - 4);
}

// A value or a spread of statistic type in its shown unit: amplitudes in milli-units except the
// current (amperes, as its table column and plot axis say), phases in degrees, CP in mrad, FS in
// percent.
float show_scaled(float v, int type)
{
    switch (type) {
    case RES_E_AMP:
    case RES_H_AMP:
    case RES_CP:
        return v * kMilli;
    case RES_E_PH:
    case RES_APP_PH:
    case RES_H_PH:
    case RES_I_PH:
        return algo_rad2deg(v);
    case RES_FS:
        return v * kPercent;
    // The current amplitude and the apparent resistivity are shown in the unit they are stored in.
    default:
        return v;
    }
}

// Where a statistic's fields lie in an item's bytes, and its count within them.
constexpr size_t kStatAt = 1;
// The count follows value and err, four bytes each; err2 comes after it at offset 12. ScaleApp
// relies on the same offsets.
constexpr size_t kCountAt = 8;

size_t stat_at(int type)
{
    // With 16 bytes per statistic, type 2 starts at 1 + 2 * 16 = 33. This holds for the stored
    // items only, not for older file layouts.
    return kStatAt + static_cast<size_t>(type) * kStatBytes;
}

// An item whole on file, of a version with a bad flag and err2 or not, into item: every field set.
template <bool kBad, bool kErr2> void decode_item(const u8 *p, ResItem *item)
{
    // p moves past the flag only when the layout has one, so the statistics start at the right
    // byte either way.
    item->bad = kBad ? *p++ : 0;
    for (StatValue &s : item->stat) {
        const u32 err = byte_order::get_le32(p + 4);
        s.value = byte_order::bits_float(byte_order::get_le32(p));
        s.err = byte_order::bits_float(err);
        s.count = static_cast<int>(byte_order::get_le32(p + kCountAt));
        // A layout without err2 gives it the value of err, so later code finds both fields set.
        s.err2 = byte_order::bits_float(kErr2 ? byte_order::get_le32(p + 12) : err);
        p += kErr2 ? kStatBytes : kStatBytes - 4;
    }
}

ResItem item_of_bytes(const u8 *p)
{
    ResItem item;
    decode_item<true, true>(p, &item);
    return item;
}

// The bytes of the newest version's item.
void encode_item(const ResItem &item, u8 *p)
{
    *p++ = item.bad;
    // The field order here, in decode_item and in the offsets above must stay the same: the stored
    // items go to file without further conversion.
    for (const StatValue &s : item.stat) {
        byte_order::put_le32(p, byte_order::float_bits(s.value));
        byte_order::put_le32(p + 4, byte_order::float_bits(s.err));
        byte_order::put_le32(p + kCountAt, static_cast<u32>(s.count));
        byte_order::put_le32(p + 12, byte_order::float_bits(s.err2));
        p += kStatBytes;
    }
}

// The bytes of a reset item.
const u8 *reset_item_bytes()
{
    // Encoded once, on the first call, and then copied by every reset, which spares encoding the
    // same item again for each place.
    static const struct Reset {
        u8 bytes[1 + TYPE_CNT * kStatBytes];
        Reset()
        {
            ResItem item;
            item.Init();
            encode_item(item, bytes);
        }
    } reset;
    return reset.bytes;
}

u32 count_at(const u8 *item, int type)
{
    return byte_order::get_le32(item + stat_at(type) + kCountAt);
}

// An item of which the file holds len bytes, fewer than the whole, over a reset item: the fields the
// bytes hold whole are taken, the later ones keep their defaults.
void decode_item_part(const u8 *p, size_t len, bool has_bad, bool has_err2, ResItem *item)
{
    item->Init();
    size_t at = 0;
    // Hands out the next n bytes, or null when fewer are left. It then moves to the end, so a
    // later, smaller field cannot pick up the remains. With 7 bytes and a flag, the flag and the
    // first value are taken; err would need bytes 5 to 8 and keeps its default.
    auto take = [&](size_t n) -> const u8 * {
        if (at + n > len) {
            at = len;
            return nullptr;
        }
        const u8 *q = p + at;
        at += n;
        return q;
    };
    auto f32 = [&](float def) {
        const u8 *q = take(4);
        return q ? byte_order::bits_float(byte_order::get_le32(q)) : def;
    };
    if (has_bad) {
        if (const u8 *q = take(1))
            item->bad = *q;
    }
    for (StatValue &s : item->stat) {
        s.value = f32(s.value);
        s.err = f32(s.err);
        if (const u8 *q = take(4))
            s.count = static_cast<int>(byte_order::get_le32(q));
        // Without err2 on file the err just decided is taken, be it read or default.
        s.err2 = has_err2 ? f32(s.err2) : s.err;
    }
}

// The plain or phase deviation of a whole series, as err and err2 take it.
float deviation(const std::vector<float> &x, bool phase)
{
    const int n = static_cast<int>(x.size());
    return phase ? algo_phase_std_dev(x.data(), n) : algo_std_dev(x.data(), n);
}

} // namespace

// ---------------------------------------------------------------- items and statistics

void ResItem::Init()
{
    bad = 0;
    // The value 1 is a placeholder; the count of 0 that goes with it marks the statistic as not
    // measured.
    for (StatValue &s : stat) {
        PubInitStatValue(&s, 1.0f, 0.0f);
    }
}

float ResValueToShow(float value, int type)
{
    // CP is wrapped while it is still in radians, before the scale to mrad. ResErrToShow does not
    // wrap, as an error is a spread and not an angle.
    if (type == RES_CP)
        value = algo_wrap_half_pi(value);
    return show_scaled(value, type);
}

float ResErrToShow(float err, int type)
{
    return show_scaled(err, type);
}

float ResAppErrToShow(const StatValue &app)
{
    // A zero value would divide by zero, so it shows 0 percent. An err2 of 5 on a value of 200
    // gives 5 * 100 / 200 = 2.5.
    if (app.err2 == 0.0f || app.value == 0.0f)
        return 0.0f;
    return app.err2 * kPercent / app.value;
}

float ResMean(const std::vector<float> &values, bool phase, const std::vector<float> *weights)
{
    const int size = static_cast<int>(values.size());
    EX_ASSERT(size > 0);
    if (weights) {
        // The length comes from values: surplus weights are ignored, but a shorter list would be
        // read past its end.
        EX_ASSERT(weights->size() >= values.size());
        return phase ? algo_phase_weighted_mean(values.data(), weights->data(), size)
                     : algo_weighted_mean(values.data(), weights->data(), size);
    }
    return phase ? algo_phase_mean(values.data(), size) : algo_mean(values.data(), size);
}

StatValue ResCalStat(const std::vector<float> &values, bool phase, const std::vector<float> *weights)
{
    StatValue s;
    PubInitStatValue(&s, 1.0f, 0.0f);
    const size_t n = values.size();
    // An empty series keeps the placeholder 1 with count 0, and never reaches ResMean, which
    // asserts on it.
    if (n == 0)
        return s;
    s.value = ResMean(values, phase, weights);
    s.count = static_cast<int>(n);
    // A single value has no spread, so both errors stay 0. It would also leave the odd positions
    // and the first half empty, and ResMean would assert on them.
    if (n == 1)
        return s;

    // Four sub-series: even and odd positions, first and second half. Their means agree when the
    // series is stationary; their spread shows drift and alternation that err alone does not.
    std::vector<float> sub_v[4];
    std::vector<float> sub_w[4];
    for (size_t i = 0; i < n; ++i) {
        const int parity = static_cast<int>(i % 2);
        // Sub-series 0 and 1 are the even and odd positions, 2 and 3 the halves, so each value
        // enters two of them. With five values the first half holds positions 0 and 1, the second
        // 2 to 4.
        const int half = i < n / 2 ? 2 : 3;
        for (int k : {parity, half}) {
            sub_v[k].push_back(values[i]);
            if (weights)
                sub_w[k].push_back((*weights)[i]);
        }
    }
    std::vector<float> means(4);
    // For the series 1, 2, 3, 4 the means are 2 and 3 by parity and 1.5 and 3.5 by halves.
    for (int k = 0; k < 4; ++k)
        means[static_cast<size_t>(k)] = ResMean(sub_v[k], phase, weights ? &sub_w[k] : nullptr);

    // The weights shape the means but not this deviation, which treats all values alike.
    s.err = deviation(values, phase);
    s.err2 = static_cast<float>(deviation(means, phase) / kSqrt2);
    return s;
}

bool ResRunStat::Add(float x, float w)
{
    // A sample that is not finite is left out whole: neither the sums nor the count change, and
    // the earlier answer is returned.
    if (!std::isfinite(x))
        return m_fits;
    // A weight of 1 turns the weighted sums into plain ones, so one set of sums serves both cases.
    // In a weighted series a weight that is zero, negative, NaN or infinite leaves its sample out.
    if (!m_weighted)
        w = 1.0f;
    else if (!(w > 0.0f) || !std::isfinite(w))
        return m_fits;
    // The first accepted sample becomes the reference: later phases are unwrapped against it and
    // every sum is taken of offsets from it.
    if (m_all.n == 0)
        m_x0 = x;
    else if (m_phase)
        x = algo_phase_unwrap(m_x0, x);
    // Offsets from the first sample are small when the series varies little, so their squares lose
    // less precision than those of the raw values.
    const long double d = static_cast<long double>(x) - m_x0;
    m_min = m_all.n == 0 ? d : std::min(m_min, d);
    m_max = m_all.n == 0 ? d : std::max(m_max, d);
    // A little inside pi: the float unwraps of the whole series must come out the same.
    if (m_phase && m_max - m_min > kPi - 1E-3)
        m_fits = false;
    // These two sums are unweighted and serve err only; the weighted sums below serve the means.
    m_s1 += d;
    m_s2 += d * d;
    // m_all.n is still the position of this sample here, which gives its parity. It must therefore
    // be used before m_all.Add counts the sample.
    m_parity[m_all.n % 2].Add(d, w);
    m_all.Add(d, w);
    m_second.push_back(Elem{static_cast<float>(d), w});
    // Each sample enters the second half, and its front moves to the first half as the middle
    // moves on. From three samples to four, n / 2 goes from 1 to 2 and one sample crosses. The
    // first half needs only its sums, so just the second half is kept sample by sample.
    while (m_first.n < m_all.n / 2) {
        m_first.Add(m_second.front().d, m_second.front().w);
        m_second.pop_front();
    }
    return m_fits;
}

float ResRunStat::Out(long double mean) const
{
    // Adds the reference back. A phase is then unwrapped against 0, since its mean was formed
    // around the first sample.
    const long double v = mean + m_x0;
    return m_phase ? algo_phase_unwrap(0.0f, static_cast<float>(v)) : static_cast<float>(v);
}

StatValue ResRunStat::Get() const
{
    StatValue s;
    PubInitStatValue(&s, 1.0f, 0.0f);
    const long long n = m_all.n;
    if (n == 0)
        return s;
    s.value = Out(m_all.Mean());
    s.count = static_cast<int>(n);
    // From two samples on none of the four sub-series is empty, so the means below have something
    // to divide by.
    if (n == 1)
        return s;
    // err: the unweighted deviation about the unweighted mean as a float, as the whole series has it.
    const float mu = static_cast<float>(m_x0 + m_s1 / n);
    // The deviation is taken about the rounded mean mu, so its offset e is worked out anew instead
    // of using m_s1 / n. The mean of (d - e) squared expands to the expression below: offsets 0,
    // 1, 2 have sums 3 and 5, and with e = 1 the variance is (5 - 6) / 3 + 1 = 2/3.
    const long double e = static_cast<long double>(mu) - m_x0;
    const long double var = (m_s2 - 2.0L * e * m_s1) / n + e * e;
    // Rounding can leave a constant series with a variance slightly below 0, which sqrt would turn
    // into NaN.
    s.err = static_cast<float>(std::sqrt(std::max(0.0L, var)));

    // The second half is all samples less the first half, so no sums of its own are carried along.
    Sums second = m_all;
    second.wd -= m_first.wd;
    second.w -= m_first.w;
    second.n -= m_first.n;
    const float means[4] = {Out(m_parity[0].Mean()), Out(m_parity[1].Mean()), Out(m_first.Mean()),
                            Out(second.Mean())};
    s.err2 = static_cast<float>((m_phase ? algo_phase_std_dev(means, 4) : algo_std_dev(means, 4)) / kSqrt2);
    return s;
}

// ---------------------------------------------------------------- CResult

CResult::CResult() = default;

CResult::~CResult() = default;

// SetResItem calls this with m_mutex held, so an implementation must not call a method that takes
// the mutex again.
void CResult::OnResItemChanged(int, int, int) {}

// Init, SetHarmNum and ResetItems call this with m_mutex held. It covers the items of the current
// size, so a resize comes first.
void CResult::ResetItemsNoLock()
{
    const size_t n = ItemCount();
    for (size_t i = 0; i < n; ++i)
        std::memcpy(ItemAt(i), reset_item_bytes(), kItemBytes);
}

// Sets the size only; the callers then give every item its content, by a reset or by ReadItems.
void CResult::ResizeItems(size_t items)
{
    m_ItemBytes.resize(items * kItemBytes);
}

void CResult::Init(int ch_num, int freq_num, int harm_num)
{
    EX_ASSERT(ch_num >= 0 && freq_num >= 0 && harm_num >= 0);
    std::lock_guard<std::mutex> g(m_mutex);
    m_ch_num = ch_num;
    m_freq_num = freq_num;
    m_harm_num = harm_num;
    // The records of channels that remain are kept; only the items are all reset.
    m_VtChInfo.resize(static_cast<size_t>(ch_num));
    ResizeItems(static_cast<size_t>(ch_num) * static_cast<size_t>(freq_num) * static_cast<size_t>(harm_num));
    // New places get 0. A frequency already held keeps its flat index, which stands for another
    // pair once harm_num differs.
    m_VtFreq.resize(static_cast<size_t>(freq_num) * static_cast<size_t>(harm_num), 0.0f);
    ResetItemsNoLock();
}

int CResult::GetChNum()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return static_cast<int>(m_VtChInfo.size());
}

ResChInfo CResult::GetChInfo(int idx_ch)
{
    std::lock_guard<std::mutex> g(m_mutex);
    // A channel index outside the records asserts here and in SetChInfo, whereas GetResItem
    // answers a bad index with a reset item.
    PROC_ASSERT(idx_ch >= 0 && static_cast<size_t>(idx_ch) < m_VtChInfo.size(), "idx_ch < m_VtChInfo.size()");
    return m_VtChInfo[static_cast<size_t>(idx_ch)];
}

void CResult::SetChInfo(int idx_ch, const ResChInfo &info)
{
    std::lock_guard<std::mutex> g(m_mutex);
    PROC_ASSERT(idx_ch >= 0 && static_cast<size_t>(idx_ch) < m_VtChInfo.size(), "idx_ch < m_VtChInfo.size()");
    m_VtChInfo[static_cast<size_t>(idx_ch)] = info;
}

// The first matching record wins if a pair occurs twice. It takes no lock, so that IsResValid can
// look up a channel and read its item under one lock.
int CResult::FindChNoLock(int idx_dev, int idx_dev_ch) const
{
    for (size_t i = 0; i < m_VtChInfo.size(); ++i) {
        if (m_VtChInfo[i].idx_dev == idx_dev && m_VtChInfo[i].idx_dev_ch == idx_dev_ch)
            return static_cast<int>(i);
    }
    return -1;
}

int CResult::FindCh(int idx_dev, int idx_dev_ch)
{
    std::lock_guard<std::mutex> g(m_mutex);
    return FindChNoLock(idx_dev, idx_dev_ch);
}

int CResult::FindChBySite(int site_no)
{
    std::lock_guard<std::mutex> g(m_mutex);
    for (size_t i = 0; i < m_VtChInfo.size(); ++i) {
        if (m_VtChInfo[i].site_no == site_no)
            return static_cast<int>(i);
    }
    // A site without a channel gives 0 and not the -1 of FindCh, so the answer is the same as for
    // a match on the first channel.
    return 0;
}

float CResult::GetFreq(int idx_freq, int idx_harm)
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Frequencies lie row by row with the harmonics side by side: with three harmonics, frequency
    // 2 and harmonic 1 are at 1 + 2 * 3 = 7. The sum is made in 64 bits so that large arguments do
    // not overflow.
    const long long idx = idx_harm + static_cast<long long>(idx_freq) * m_harm_num;
    // A negative index is thrown out here, before the cast would make it huge; one past the end
    // throws in at() below.
    if (idx < 0)
        throw std::out_of_range("CResult::GetFreq");
    return m_VtFreq.at(static_cast<size_t>(idx));
}

void CResult::SetFreq(int idx_freq, int idx_harm, float value)
{
    std::lock_guard<std::mutex> g(m_mutex);
    // An index outside the grid is ignored without a word, while GetFreq throws once the flat
    // index leaves the list.
    if (idx_freq < 0 || idx_freq >= m_freq_num || idx_harm < 0 || idx_harm >= m_harm_num)
        return;
    m_VtFreq[static_cast<size_t>(idx_harm + idx_freq * m_harm_num)] = value;
}

int CResult::GetIndexOf(int ch, int freq, int harm) const
{
    // Harmonics run fastest, then frequencies, then channels, so the items of one channel lie
    // together. With 4 frequencies and 3 harmonics, channel 1, frequency 2, harmonic 1 is 3 * (2 +
    // 4 * 1) + 1 = 19. Nothing is checked here.
    return m_harm_num * (freq + m_freq_num * ch) + harm;
}

long long CResult::ItemIndexOf(int ch, int freq, int harm) const
{
    // Each index is tested on its own, since one too large by itself can still give a valid flat
    // index: harmonic 3 of 3 would be harmonic 0 of the next frequency.
    if (ch < 0 || ch >= m_ch_num || freq < 0 || freq >= m_freq_num || harm < 0 || harm >= m_harm_num)
        return -1;
    const long long idx = static_cast<long long>(GetIndexOf(ch, freq, harm));
    return static_cast<size_t>(idx) < ItemCount() ? idx : -1;
}

ResItem CResult::GetResItem(int ch, int freq, int harm)
{
    std::lock_guard<std::mutex> g(m_mutex);
    const long long idx = ItemIndexOf(ch, freq, harm);
    if (idx < 0) {
        // The caller gets counts of 0 for an index outside the grid, just as for an item not yet
        // measured.
        ResItem reset;
        reset.Init();
        return reset;
    }
    return item_of_bytes(ItemAt(static_cast<size_t>(idx)));
}

void CResult::GetChItems(int ch, std::vector<ResItem> *out)
{
    std::lock_guard<std::mutex> g(m_mutex);
    out->clear();
    // One lock covers the whole channel, so its items belong to the same state. An unknown channel
    // or an empty grid leaves out empty.
    const long long first = ItemIndexOf(ch, 0, 0);
    const size_t n = static_cast<size_t>(m_freq_num) * static_cast<size_t>(m_harm_num);
    if (first < 0 || static_cast<size_t>(first) + n > ItemCount())
        return;
    out->resize(n);
    for (size_t i = 0; i < n; ++i)
        decode_item<true, true>(ItemAt(static_cast<size_t>(first) + i), &(*out)[i]);
}

void CResult::SetResItem(int ch, int freq, int harm, const ResItem &item)
{
    std::lock_guard<std::mutex> g(m_mutex);
    const long long idx = ItemIndexOf(ch, freq, harm);
    // An item outside the grid is dropped, and OnResItemChanged is not called for it.
    if (idx < 0)
        return;
    encode_item(item, ItemAt(static_cast<size_t>(idx)));
    OnResItemChanged(ch, freq, harm);
}

float CResult::GetPosAx()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_ax;
}

float CResult::GetPosAy()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_ay;
}

float CResult::GetPosBx()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_bx;
}

float CResult::GetPosBy()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_by;
}

void CResult::Lock()
{
    // The mutex is not recursive: the thread that holds it must not call a method that locks by
    // itself, and must release it with Unlock.
    m_mutex.lock();
}

void CResult::SetPosAB(float ax, float ay, float bx, float by)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_ax = ax;
    m_ay = ay;
    m_bx = bx;
    m_by = by;
}

void CResult::Unlock()
{
    m_mutex.unlock();
}

bool CResult::Write(FILE *f)
{
    // The mutex is not taken here, so the members must not change during the call. The block has
    // no separate count for the frequencies; a reader derives it from the shape, so the list must
    // match it.
    PROC_ASSERT(m_VtFreq.size() == static_cast<size_t>(m_freq_num) * static_cast<size_t>(m_harm_num),
               "m_VtFreq.size()==m_freq_num*m_harm_num");
    static_assert(kItemBytes == 1 + TYPE_CNT * kStatBytes, "the items are held as the block's");
    block_io::Writer out(f, static_cast<size_t>(kHeadBytes) + m_VtChInfo.size() * kRecordBytes +
                                m_VtFreq.size() * 4 + 8);
    out.S32(RES_BLOCK_VERSION);
    out.S32(m_ch_num);
    out.S32(m_freq_num);
    out.S32(m_harm_num);
    out.F32(m_ax);
    out.F32(m_ay);
    out.F32(m_bx);
    out.F32(m_by);
    out.U32(static_cast<u32>(m_VtChInfo.size()));
    for (const ResChInfo &c : m_VtChInfo) {
        out.S32(c.idx_dev);
        out.S32(c.idx_dev_ch);
        out.S32(c.site_no);
        out.S32(c.reserved);
        out.F32(c.mn);
        out.F32(c.m_pos);
        out.F32(c.vd2ab);
        out.S32(c.ch_type);
    }
    for (float v : m_VtFreq)
        out.F32(v);
    out.U32(static_cast<u32>(ItemCount()));
    out.U32(TYPE_CNT);
    size_t n = out.Finish();
    // The items are already in block layout and go out in one piece, after Finish has ended the
    // writer's part.
    if (!m_ItemBytes.empty())
        n += std::fwrite(m_ItemBytes.data(), 1, m_ItemBytes.size(), f);
    // The 4 is the record count and the 8 the two counts before the items. Anything less written
    // makes the result false.
    const size_t expect = static_cast<size_t>(kHeadBytes + 4 + 8) + m_VtChInfo.size() * kRecordBytes +
                          m_VtFreq.size() * 4 + m_ItemBytes.size();
    return n == expect;
}

bool CResult::Read(FILE *f)
{
    // A later version is read by the fields this one knows, as the fields of each version so far
    // were kept by the next.
    const s32 version = ex_fread_s32(f, 0);
    if (version <= 0) {
        CLOG_WARN("result block refused: version %d", version);
        return false;
    }
    const s32 ch_num = ex_fread_s32(f, 0);
    const s32 freq_num = ex_fread_s32(f, 0);
    const s32 harm_num = ex_fread_s32(f, 0);
    const float ax = ex_fread_float(f, 0.0f);
    const float ay = ex_fread_float(f, 0.0f);
    const float bx = ex_fread_float(f, 0.0f);
    const float by = ex_fread_float(f, 0.0f);
    // Two 32-bit counts cannot overflow a 64-bit product.
    const long long freq_total = static_cast<long long>(freq_num) * harm_num;
    // Only a bounded count is multiplied again: three counts from a file can overflow one product.
    const long long item_total = freq_total >= 0 && freq_total <= RES_MAX_ITEMS ? freq_total * ch_num : 0;
    // The counts are tested singly as well, because two negative ones have a positive product.
    // ch_num has a bound of its own since a grid without frequencies makes item_total 0 whatever
    // the number of channels.
    if (ch_num < 0 || freq_num < 0 || harm_num < 0 || ch_num > RES_MAX_ITEMS || freq_total > RES_MAX_ITEMS ||
        item_total > RES_MAX_ITEMS) {
        CLOG_WARN("result block refused: shape %d ch x %d freq x %d harm", ch_num, freq_num, harm_num);
        return false;
    }
    const long left = ex_fbytes_left(f);
    const long long need =
        4 + ch_num * record_bytes(version) + freq_total * 4 + 8 + item_total * item_bytes(version);
    // The size is compared with what the file still holds before anything is allocated, so damaged
    // counts cannot ask for memory the file does not justify.
    if (need > left) {
        CLOG_WARN("result block refused: %d ch x %d freq x %d harm need %lld bytes, %ld left", ch_num, freq_num,
                  harm_num, need, left);
        return false;
    }
    const u32 rec_num = ex_fread_u32(f, 0);
    // The file states the channel count twice, in the shape and before the records; the size test
    // above rests on the first, so both must agree.
    if (rec_num != static_cast<u32>(ch_num)) {
        CLOG_WARN("result block refused: %u channel records for %d channels", rec_num, ch_num);
        return false;
    }

    // The records and frequencies are small; they are read aside so that a refused item count leaves
    // the result as it was.
    std::vector<ResChInfo> records_in(static_cast<size_t>(ch_num));
    block_io::Reader records(f, static_cast<size_t>(record_bytes(version)), records_in.size());
    for (ResChInfo &c : records_in) {
        records.NextItem();
        c.idx_dev = records.S32(0);
        c.idx_dev_ch = records.S32(0);
        c.site_no = records.S32(0);
        // In older records mn follows site_no directly; reading this field there would shift all
        // later ones by four bytes.
        if (version > 4)
            c.reserved = records.S32(0);
        c.mn = records.F32(0.0f);
        c.m_pos = records.F32(0.0f);
        c.vd2ab = records.F32(0.0f);
        c.ch_type = records.S32(0);
    }
    std::vector<float> freqs_in(static_cast<size_t>(freq_total));
    block_io::Reader freqs(f, 4, freqs_in.size());
    for (float &v : freqs_in) {
        freqs.NextItem();
        v = freqs.F32(1.0f);
    }
    const u32 res_num = ex_fread_u32(f, 0);
    const u32 type_num = ex_fread_u32(f, 0);
    // The place of each item and its length follow from these two counts, so another value would
    // misread all that comes after. This is the last refusal, and no member has been touched yet.
    if (res_num != static_cast<u32>(item_total) || type_num != TYPE_CNT) {
        CLOG_WARN("result block refused: res_num %u for %lld items, type_num %u", res_num, item_total, type_num);
        return false;
    }

    // Nothing below can fail: the items go straight into the result's own storage, which a block of a
    // similar size reuses (a fresh megabyte for every read costs more page faults than the read takes).
    // Old items are not copied into a larger block.
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_ItemBytes.capacity() < static_cast<size_t>(item_total) * kItemBytes)
        m_ItemBytes.clear();
    ResizeItems(static_cast<size_t>(item_total));
    ReadItems(f, version);
    // The shape changes under the same lock as the items, so no other thread that takes it can
    // index new items by the old counts. The swapped-out lists are freed on return.
    m_VtChInfo.swap(records_in);
    m_VtFreq.swap(freqs_in);
    m_ch_num = ch_num;
    m_freq_num = freq_num;
    m_harm_num = harm_num;
    m_ax = ax;
    m_ay = ay;
    m_bx = bx;
    m_by = by;
    return true;
}

// Needs m_mutex held and the items already resized, as it takes their number from ItemCount. It
// reports no failure: every item ends up read or reset.
void CResult::ReadItems(FILE *f, int version)
{
    // A block of the layout the items are held in (versions 4 on) is read straight into them, in one
    // read: a survey's result is megabytes, and every further pass over it cost more than the read.
    // Older layouts are read a run at a time through a buffer that stays in the processor's cache.
    constexpr size_t kRunBytes = 128 * 1024;
    const size_t ib = static_cast<size_t>(item_bytes(version));
    const bool has_bad = version > 3;
    const bool has_err2 = version > 2;
    const size_t total = ItemCount();
    size_t done = 0;
    size_t part = 0; // bytes of the item after the last whole one, when the file ended inside it
    u8 part_bytes[kItemBytes];
    if (ib == kItemBytes) {
        const size_t got = total ? std::fread(m_ItemBytes.data(), 1, m_ItemBytes.size(), f) : 0;
        // The quotient is the number of whole items and the remainder the bytes of the one cut
        // short. When there is a remainder, done is below total, so the item it belongs to exists.
        done = got / kItemBytes;
        part = got % kItemBytes;
        if (part)
            std::memcpy(part_bytes, ItemAt(done), part);
    } else {
        // A run holds at least one item, so the loop always advances, and no more than the block
        // has. With no items the buffer is empty and the loop is not entered.
        std::vector<u8> run(std::min(total, std::max<size_t>(1, kRunBytes / ib)) * ib);
        const size_t per_run = run.size() / std::max<size_t>(1, ib);
        while (done < total) {
            const size_t m = std::min(per_run, total - done);
            const size_t got = std::fread(run.data(), 1, m * ib, f);
            const size_t whole = got / ib;
            ResItem item;
            for (size_t i = 0; i < whole; ++i) {
                // Only versions 1 to 3 come this way. None of them has the flag, so it is decoded
                // as 0 in both cases, and err2 is present in version 3 alone.
                if (has_err2)
                    decode_item<false, true>(run.data() + i * ib, &item);
                else
                    decode_item<false, false>(run.data() + i * ib, &item);
                encode_item(item, ItemAt(done + i));
            }
            done += whole;
            // A short read is the end of the data: two and a half items give whole = 2, and the
            // half is set aside for the tail below.
            if (got < m * ib) {
                part = got - whole * ib;
                std::memcpy(part_bytes, run.data() + whole * ib, part);
                break;
            }
        }
    }
    if (done == total)
        return;
    // The file ended (or failed) inside the items: what it holds of the next item is taken, and
    // every later item keeps its defaults.
    ResItem item;
    // When the file ended exactly between two items, part is 0 and this is a plain reset item.
    decode_item_part(part_bytes, part, has_bad, has_err2, &item);
    encode_item(item, ItemAt(done));
    for (size_t i = done + 1; i < total; ++i)
        std::memcpy(ItemAt(i), reset_item_bytes(), kItemBytes);
}

void CResult::ResetItems()
{
    std::lock_guard<std::mutex> g(m_mutex);
    ResetItemsNoLock();
}

void CResult::ClearChCount(int idx_ch)
{
    std::lock_guard<std::mutex> g(m_mutex);
    for (int i = 0; i < m_freq_num; ++i) {
        for (int j = 0; j < m_harm_num; ++j) {
            // An unknown channel gives -1 for every pair, so the call changes nothing.
            const long long idx = ItemIndexOf(idx_ch, i, j);
            if (idx < 0)
                continue;
            u8 *item = ItemAt(static_cast<size_t>(idx));
            // Only the counts are cleared, directly in the stored bytes; values, errors and the
            // flag stay. A count of 0 is enough for the result tables to show the cell empty.
            for (int t = 0; t < TYPE_CNT; ++t)
                byte_order::put_le32(item + stat_at(t) + kCountAt, 0);
        }
    }
}

void CResult::SetHarmNum(int harm_num)
{
    EX_ASSERT(harm_num >= 0);
    std::lock_guard<std::mutex> g(m_mutex);
    m_harm_num = harm_num;
    ResizeItems(static_cast<size_t>(m_ch_num) * static_cast<size_t>(m_freq_num) * static_cast<size_t>(harm_num));
    m_VtFreq.resize(static_cast<size_t>(m_freq_num) * static_cast<size_t>(harm_num), 0.0f);
    // Every item's place depends on harm_num, so the old contents would belong to other items and
    // are all reset.
    ResetItemsNoLock();
}

void ResCollectValues(const std::vector<std::pair<CResult *, int>> &list, int type, int freq, int harm,
                      std::vector<float> *out)
{
    out->clear();
    // One value per entry in the order of the list. An index outside a result gives the
    // placeholder 1, and the counts are not looked at. Each item is fetched under its own result's
    // lock.
    for (const auto &entry : list)
        out->push_back(entry.first->GetResItem(entry.second, freq, harm).stat[type].value);
}

bool ResMerge(const std::vector<CResult *> &results, bool check_b, std::vector<ResMergePos> *out)
{
    out->clear();
    if (results.empty())
        return true;
    CResult *first = results.front();
    const int harm_num = first->GetHarmNum();
    const float ax = first->GetPosAx(), ay = first->GetPosAy();
    const float bx = first->GetPosBx(), by = first->GetPosBy();
    for (CResult *res : results) {
        const bool same_b = !check_b || (res->GetPosBx() == bx && res->GetPosBy() == by);
        // Positions are compared exactly, so results merge only if they carry identical floats. B
        // matters only when check_b asks for it.
        if (res->GetHarmNum() != harm_num || res->GetPosAx() != ax || res->GetPosAy() != ay || !same_b) {
            CLOG_WARN("results not merged: %d harmonics, A (%g, %g), B (%g, %g) against %d, (%g, %g), (%g, %g)",
                      res->GetHarmNum(), double(res->GetPosAx()), double(res->GetPosAy()), double(res->GetPosBx()),
                      double(res->GetPosBy()), harm_num, double(ax), double(ay), double(bx), double(by));
            return false;
        }
    }
    // Merging starts after all results have passed, so a refusal leaves out empty and not half
    // filled.
    for (CResult *res : results) {
        const int ch_num = res->GetChNum();
        for (int ch = 0; ch < ch_num; ++ch) {
            const ResChInfo info = res->GetChInfo(ch);
            // Channels at exactly the same M position share one group, also across results. Groups
            // stand in the order in which their positions first occur, not sorted.
            auto pos = std::find_if(out->begin(), out->end(),
                                    [&info](const ResMergePos &p) { return p.m_pos == info.m_pos; });
            if (pos == out->end()) {
                out->push_back(ResMergePos());
                // push_back may move the list, so the iterator is taken anew.
                pos = out->end() - 1;
                pos->m_pos = info.m_pos;
            }
            ResMergeCh merged;
            merged.name = info.name + "_" + std::to_string(info.idx_dev_ch + 1);
            // A borrowed pointer: the results must outlive the merged list, and their channel
            // numbering must not change meanwhile.
            merged.res = res;
            merged.ch = ch;
            pos->chs.push_back(merged);
        }
    }
    return true;
}

// ---------------------------------------------------------------- CResultSip, CCsamtRes

ResItem CResultSip::GetFirstResItem(int ch)
{
    // These asserts catch a result without a grid, which GetResItem would answer with a reset
    // item. A wrong ch still gets that reset item.
    PROC_ASSERT(m_ch_num > 0, "m_ch_num > 0");
    PROC_ASSERT(m_freq_num > 0, "m_freq_num > 0");
    PROC_ASSERT(m_harm_num > 0, "m_harm_num > 0");
    return GetResItem(ch, 0, 0);
}

void CResultSip::ScaleApp(int ch, float factor)
{
    std::lock_guard<std::mutex> g(m_mutex);
    for (int i = 0; i < m_freq_num; ++i) {
        for (int j = 0; j < m_harm_num; ++j) {
            const long long idx = ItemIndexOf(ch, i, j);
            if (idx < 0)
                continue;
            // value, err and err2; the count between them stays.
            u8 *app = ItemAt(static_cast<size_t>(idx)) + stat_at(RES_APP);
            // All three take the same factor, so the percentage of ResAppErrToShow stays as it
            // was: 200 with err2 10 becomes 400 with 20, still 5 percent.
            for (size_t at : {size_t(0), size_t(4), size_t(12)}) {
                const float v = byte_order::bits_float(byte_order::get_le32(app + at)) * factor;
                byte_order::put_le32(app + at, byte_order::float_bits(v));
            }
        }
    }
}

bool CCsamtRes::IsItemValid(const ResItem &item)
{
    // The counts are compared as unsigned, as count_at reads them, so that this and
    // item_bytes_valid judge a negative count alike. The two must change together.
    return static_cast<u32>(item.stat[RES_APP].count) >= 2 && static_cast<u32>(item.stat[RES_APP_PH].count) >= 2;
}

namespace {

// IsItemValid of an item's bytes.
bool item_bytes_valid(const u8 *item)
{
    return count_at(item, RES_APP) >= 2 && count_at(item, RES_APP_PH) >= 2;
}

} // namespace

bool CCsamtRes::IsResValid(int idx_dev, int idx_dev_ch, int freq, int harm)
{
    std::lock_guard<std::mutex> g(m_mutex);
    const int ch = FindChNoLock(idx_dev, idx_dev_ch);
    const long long idx_res = ch < 0 ? -1 : static_cast<long long>(GetIndexOf(ch, freq, harm));
    // An unknown channel asserts through the -1. Only the flat index is tested, so keeping freq
    // and harm within the grid is up to the caller.
    PROC_ASSERT(idx_res >= 0 && static_cast<size_t>(idx_res) < ItemCount(), "idx_res>=0 && idx_res<ItemCount()");
    return item_bytes_valid(ItemAt(static_cast<size_t>(idx_res)));
}

bool CCsamtRes::IsAllValid()
{
    std::lock_guard<std::mutex> g(m_mutex);
    const size_t n = ItemCount();
    for (size_t i = 0; i < n; ++i) {
        if (!item_bytes_valid(ItemAt(i)))
            return false;
    }
    // A result without items counts as valid.
    return true;
}

bool CCsamtRes::IsFreqValid(int ch, int freq) const
{
    // Takes no lock; GetValidFreqNum calls it with m_mutex held. All harmonics must be valid, and
    // with none at all the frequency passes. An index outside the grid makes it invalid.
    for (int j = 0; j < m_harm_num; ++j) {
        const long long idx = ItemIndexOf(ch, freq, j);
        if (idx < 0 || !item_bytes_valid(ItemAt(static_cast<size_t>(idx))))
            return false;
    }
    return true;
}

int CCsamtRes::GetValidFreqNum(int ch)
{
    std::lock_guard<std::mutex> g(m_mutex);
    int n = 0;
    // Each valid frequency adds 1. An unknown channel gives 0 as long as there are harmonics to
    // test.
    for (int i = 0; i < m_freq_num; ++i)
        n += IsFreqValid(ch, i);
    return n;
}
