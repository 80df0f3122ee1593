/*
 * Holds spectra in one flat vector addressed by channel, harmonic, frequency and stack block, with
 * the stack block as the outermost index so that growth leaves stored items in place. One
 * frequency of one stack block forms a block, the unit in which replies arrive and masks are
 * counted. Values come in through shaping, growing and storing, or from a file in a versioned
 * block format, and the validity flag in an item tells received values from reset ones. One mutex
 * guards shape and items; the variants without a lock are for callers that already hold it.
 */
#include "processing/spect_array.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <locale>
#include <sstream>
#include <utility>

#include "foundation/clog.h"
#include "foundation/csem.h"
#include "foundation/ex_assert.h"
#include "foundation/ex_file.h"
#include "processing/block_io.h"
#include "processing/proc_assert.h"
#include "processing/pub_define.h"


namespace {

// Bytes of one item in the block format, by version: validity and value (1), then the judge (2),
// then weight and both coherences (3).
constexpr long kItemBytesV1 = 1 + 16;
constexpr long kItemBytesV2 = kItemBytesV1 + 1;
// 1 + 16 + 1 + 12 = 30 bytes, the size written today. DoWrite's order of fields and DoRead's fixed
// offsets must both add up to it.
constexpr long kItemBytesV3 = kItemBytesV2 + 3 * 4;
// Phases are dumped in milliradians.
constexpr float kMilliPerUnit = 1000.0f;
// A mask of -1 (any negative mask) means every channel.
constexpr int kAllChannels = -1;
// Reset items a block read may add to fill up its last stack block without items read to match.
constexpr long long kFillUpFree = 4096;
constexpr int kMaskBits = 8 * static_cast<int>(sizeof(int));

// Any version other than 1 or 2 is taken as 3, so the caller has to refuse unknown versions first.
long item_bytes(int version)
{
    return version == 1 ? kItemBytesV1 : version == 2 ? kItemBytesV2 : kItemBytesV3;
}

// Holds the mutex for a scope, so that early returns release it too. Code running under a guard
// calls the variants without a lock instead of taking the mutex again.
class SemGuard {
public:
    explicit SemGuard(CSem *sem) : m_sem(sem) { sem_down(m_sem); }
    ~SemGuard() { sem_up(m_sem); }
    SemGuard(const SemGuard &) = delete;
    SemGuard &operator=(const SemGuard &) = delete;

private:
    CSem *m_sem;
};

bool mask_bit(const u8 *mask, int bit)
{
    // Bit 10 is bit 2 of byte 1. The length of the mask is not checked here; callers keep bit
    // below 8 x the byte count.
    return PubBitGet8(mask[bit / 8], bit % 8) != 0;
}

// The dump's numbers, formatted like printf's "%<width>.<prec>f" and "%E" in the C locale whatever
// locale the program runs in: the text must read the same on every machine.
std::string c_number(double v, int width, int prec, bool scientific)
{
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << std::setprecision(prec) << (scientific ? std::scientific : std::fixed);
    if (scientific)
        s << std::uppercase;
    // The width applies to the next output alone, so it is set right before the number.
    s << std::setw(width) << v;
    return s.str();
}

} // namespace

// ---------------------------------------------------------------- SpectItem

void SpectItem::Init()
{
    // A reset item has amplitude 1 and phase 0, is not valid, is judged good and has weight 1.
    // Code that needs real data must look at m_valid, since the value itself looks plausible.
    cpx.re = 1.0;
    cpx.im = 0.0;
    m_valid = false;
    judge = 0;
    weight = 1.0f;
    coh_ts = 0.0f;
    coh_sp = 0.0f;
}

float SpectItem::GetAmp() const
{
    return static_cast<float>(complex_abs(&cpx));
}

float SpectItem::GetPh() const
{
    return static_cast<float>(complex_arg(&cpx));
}

void SpectItem::Scale(float factor)
{
    cpx.re *= factor;
    cpx.im *= factor;
}

// The angle is subtracted: a phase of 0.5 turned by 0.2 becomes 0.3. Amplitude and phase are
// worked out before the call, so writing the result into the same cpx does not disturb them.
void SpectItem::TurnPhase(float angle)
{
    complex_polar(&cpx, complex_abs(&cpx), complex_arg(&cpx) - angle);
}

int SpectItemsGetJudge(const std::vector<SpectItem> &items)
{
    // The first judge that is not 0 speaks for the whole set. An empty set counts as good.
    for (const SpectItem &it : items) {
        if (it.judge != 0)
            return it.judge;
    }
    return 0;
}

// Two doubles take 16 bytes, the validity and judge bytes 4 with their padding, and the three
// floats 12. One more float would stop the build here.
static_assert(sizeof(SpectItem) == 32, "items are 32-byte records");

// ---------------------------------------------------------------- CSpectArray: shape

CSpectArray::CSpectArray() : m_sem(sem_new_mutex())
{
    EX_ASSERT(m_sem != nullptr);
}

CSpectArray::~CSpectArray()
{
    sem_free(m_sem);
}

CSpectArray &CSpectArray::operator=(const CSpectArray &other)
{
    // Returning early on self-assignment avoids taking the same mutex twice; below, both locks are
    // held while the vector and its shape are copied together.
    if (this == &other)
        return *this;
    SemGuard mine(m_sem);
    SemGuard theirs(other.m_sem);
    m_vt_spect = other.m_vt_spect;
    m_buff_ch_num = other.m_buff_ch_num;
    m_buff_freq_num = other.m_buff_freq_num;
    m_buff_harm_num = other.m_buff_harm_num;
    ch_valid_mask = other.ch_valid_mask;
    geo_type = other.geo_type;
    return *this;
}

// Returns how many items were taken over, 0 when filling from itself, or -1 when the shapes differ
// or the growth is refused.
int CSpectArray::DoFillFrom(const CSpectArray &other)
{
    if (this == &other)
        return 0;
    // Other's items are taken under its lock alone, then stored under this one's: the two are never
    // held together, so two arrays filling each other (a copy kept of a station's array, the array
    // filled back from it) cannot wait on each other.
    std::vector<SpectItem> items;
    int ch = 0, freq = 0, harm = 0, mask = 0, geo = 0;
    {
        SemGuard theirs(other.m_sem);
        items = other.m_vt_spect;
        ch = other.m_buff_ch_num;
        freq = other.m_buff_freq_num;
        harm = other.m_buff_harm_num;
        mask = other.ch_valid_mask;
        geo = other.geo_type;
    }
    SemGuard mine(m_sem);
    // Mask and geometry type must agree as well as the counts, because the items are matched by
    // flat index alone.
    if (m_buff_ch_num != ch || m_buff_freq_num != freq || m_buff_harm_num != harm || ch_valid_mask != mask ||
        geo_type != geo)
        return -1;
    const long long per_cal = CalItemNum();
    if (per_cal > 0 && !ReserveCal(static_cast<long long>(items.size()) / per_cal, "fill"))
        return -1;
    int stored = 0;
    // Both bounds are needed: after the lock change either vector may be the longer one. Items
    // from the other array fill gaps and do not replace values already received here.
    for (size_t i = 0; i < items.size() && i < m_vt_spect.size(); ++i) {
        if (items[i].m_valid && !m_vt_spect[i].m_valid) {
            m_vt_spect[i] = items[i];
            ++stored;
        }
    }
    return stored;
}

bool CSpectArray::DoInit(int ch_num, int freq_num, int harm_num, int cal_num, int ch_valid_mask_in, int geo_type_in)
{
    const long long cal_items = static_cast<long long>(ch_num) * freq_num * harm_num;
    // A count of 0 is allowed, so an array can be shaped before its number of stack blocks is
    // known. The refusals and the assert come before the lock, which leaves the array unchanged
    // when the shape is refused.
    if (ch_num < 0 || freq_num < 0 || harm_num < 0 || cal_num < 0 || cal_items > SPECT_MAX_ITEMS ||
        cal_items * cal_num > SPECT_MAX_ITEMS || static_cast<long long>(freq_num) * cal_num > SPECT_MAX_BLOCKS) {
        CLOG_WARN("spect shape refused: %d ch x %d freq x %d harm x %d cal", ch_num, freq_num, harm_num, cal_num);
        return false;
    }
    int mask = ch_valid_mask_in;
    if (mask != kAllChannels) {
        // The shift below is defined only while ch_num is less than the number of bits in the
        // mask.
        PROC_ASSERT(ch_num < kMaskBits, "ch_num < sizeof(ch_valid_mask)*8");
        // Cuts off bits beyond the channel count: for 3 channels (1 << 3) - 1 = 7 keeps bits 0 to
        // 2. A stray bit would name a channel that does not exist.
        mask &= static_cast<int>((1u << ch_num) - 1u);
    }
    SemGuard g(m_sem);
    m_buff_ch_num = ch_num;
    m_buff_freq_num = freq_num;
    m_buff_harm_num = harm_num;
    ch_valid_mask = mask;
    geo_type = geo_type_in;
    // Lets a caller notice that the array was shaped anew between two of its accesses, even to the
    // same counts.
    ++m_reshape_count;
    m_vt_spect.assign(static_cast<size_t>(cal_items * cal_num), SpectItem());
    for (SpectItem &it : m_vt_spect)
        it.Init();
    return true;
}

unsigned CSpectArray::DoGetReshapeCount()
{
    SemGuard g(m_sem);
    return m_reshape_count;
}

bool CSpectArray::DoIsSameSize(int ch_num, int freq_num, int harm_num)
{
    SemGuard g(m_sem);
    return m_buff_ch_num == ch_num && m_buff_freq_num == freq_num && m_buff_harm_num == harm_num;
}

bool CSpectArray::IsChValid(int idx_ch) const
{
    // A negative mask stands for all channels, so the test on the sign must come before any bit is
    // looked at.
    return ch_valid_mask < 0 || PubBitGet(ch_valid_mask, idx_ch);
}

int CSpectArray::ChValidNum() const
{
    if (ch_valid_mask < 0)
        return m_buff_ch_num;
    int n = 0;
    // The bound on kMaskBits keeps the bit number within the mask when there are more channels
    // than bits.
    for (int c = 0; c < m_buff_ch_num && c < kMaskBits; ++c)
        n += PubBitGet(ch_valid_mask, c);
    return n;
}

int CSpectArray::CalNum() const
{
    // The number of stack blocks is not stored but follows from the vector's size, so the two
    // cannot drift apart. A shape with a zero count gives 0 instead of a division by zero.
    const int per_cal = CalItemNum();
    return per_cal > 0 ? static_cast<int>(m_vt_spect.size() / static_cast<size_t>(per_cal)) : 0;
}

int CSpectArray::BlockNum() const
{
    // A block is one frequency of one stack block. With 2 channels, 16 harmonics, 3 frequencies
    // and 4 stack blocks, 384 items / 32 = 12 blocks.
    const int per_block = m_buff_ch_num * m_buff_harm_num;
    return per_block > 0 ? static_cast<int>(m_vt_spect.size() / static_cast<size_t>(per_block)) : 0;
}

int CSpectArray::DoGetBuffCalNum()
{
    SemGuard g(m_sem);
    return CalNum();
}

int CSpectArray::DoGetChValidNum()
{
    SemGuard g(m_sem);
    return ChValidNum();
}

int CSpectArray::DoGetItemNumEachBlock()
{
    SemGuard g(m_sem);
    return ItemNumEachBlock();
}

int CSpectArray::DoGetCalNumUsed()
{
    SemGuard g(m_sem);
    return DoGetCalNumUsedNoLock();
}

// Counts up to the last stack block that holds a valid item; gaps before it are included. The
// search runs from the end, so an array that is nearly full answers quickly.
int CSpectArray::DoGetCalNumUsedNoLock() const
{
    const int per_cal = CalItemNum();
    if (per_cal <= 0)
        return 0;
    for (size_t i = m_vt_spect.size(); i > 0; --i) {
        // Rounds up to whole stack blocks. With 32 items in each and the last valid item at index
        // 40, i is 41 and (41 + 31) / 32 = 2.
        if (m_vt_spect[i - 1].m_valid)
            return static_cast<int>((i + static_cast<size_t>(per_cal) - 1) / static_cast<size_t>(per_cal));
    }
    return 0;
}

// Grows to cal_num stack blocks; the caller holds the lock.
bool CSpectArray::ReserveCal(long long cal_num, const char *what)
{
    const long long per_cal = CalItemNum();
    // Nothing shrinks here, and an array without a shape reports success without growing, as there
    // are no items to add.
    if (per_cal <= 0 || cal_num <= CalNum())
        return true;
    // cal_num is 64 bits wide so that the current count plus a large request can be compared with
    // the limits before it is narrowed.
    if (cal_num * m_buff_freq_num > SPECT_MAX_BLOCKS || cal_num * per_cal > SPECT_MAX_ITEMS) {
        CLOG_WARN("spect %s refused: %lld stack blocks of %d frequencies pass the maximum of %d blocks", what, cal_num,
                  m_buff_freq_num, SPECT_MAX_BLOCKS);
        return false;
    }
    const size_t old = m_vt_spect.size();
    m_vt_spect.resize(static_cast<size_t>(cal_num * per_cal));
    // Items added by the resize get the reset values; those before old keep their place and
    // content, because the stack block is the outermost index.
    for (size_t i = old; i < m_vt_spect.size(); ++i)
        m_vt_spect[i].Init();
    return true;
}

bool CSpectArray::DoReserveCalNum(int n)
{
    SemGuard g(m_sem);
    return ReserveCal(n, "reserve");
}

bool CSpectArray::DoAddCalBlocks(int n)
{
    SemGuard g(m_sem);
    if (n <= 0)
        return true;
    // The count is read under the same lock as the growth, so two threads adding blocks cannot
    // both start from the old count.
    return ReserveCal(static_cast<long long>(CalNum()) + n, "growth");
}

int CSpectArray::DoGetBlockMaskLen()
{
    SemGuard g(m_sem);
    // Rounded up to whole bytes: 9 blocks need (9 + 7) / 8 = 2 bytes.
    return (BlockNum() + 7) / 8;
}

// ---------------------------------------------------------------- items

int CSpectArray::DoGetIndexOf(int idx_ch_dev, int idx_freq, int idx_harm, int idx_cal) const
{
    // The channel runs fastest, then harmonic, frequency and stack block. With 4 channels, 16
    // harmonics and 3 frequencies, channel 1, harmonic 2, frequency 1, stack block 2 gives 1 + 4 x
    // (2 + 16 x (1 + 3 x 2)) = 457.
    const long long idx_spect =
        idx_ch_dev +
        static_cast<long long>(m_buff_ch_num) *
            (idx_harm + static_cast<long long>(m_buff_harm_num) * (idx_freq + static_cast<long long>(m_buff_freq_num) * idx_cal));
    const size_t spect_num = m_vt_spect.size();
    // The check covers the combined index alone. A harmonic past its count can still land on
    // another item, so callers must keep each index within its own range.
    if (idx_spect < 0 || static_cast<unsigned long long>(idx_spect) >= spect_num) {
        CLOG_ERR("fatal error in DoGetIndexOf()! idx_ch_dev=%d,idx_freq=%d,idx_harm=%d,idx_cal=%d,idx_spect=%d,spect_num=%d",
                 idx_ch_dev, idx_freq, idx_harm, idx_cal, static_cast<int>(idx_spect), static_cast<int>(spect_num));
        ex_assert_fail("idx_spect < m_vt_spect.size()", __FILE__, __LINE__);
    }
    return static_cast<int>(idx_spect);
}

SpectItem CSpectArray::DoGetItem(int idx_item)
{
    SemGuard g(m_sem);
    PROC_ASSERT(idx_item >= 0 && static_cast<size_t>(idx_item) < m_vt_spect.size(), "idx_item < m_vt_spect.size()");
    return m_vt_spect[static_cast<size_t>(idx_item)];
}

// The item is returned by value, so it can be used after the lock is released. A change reaches
// the array only through a set method.
SpectItem CSpectArray::DoGetItemOf(int idx_ch_dev, int idx_freq, int idx_harm, int idx_cal)
{
    SemGuard g(m_sem);
    return DoGetItemOfNoLock(idx_ch_dev, idx_freq, idx_harm, idx_cal);
}

// The caller must hold the lock. Taking it once around a long pass also keeps other threads from
// changing the items between two reads.
SpectItem CSpectArray::DoGetItemOfNoLock(int idx_ch_dev, int idx_freq, int idx_harm, int idx_cal) const
{
    return m_vt_spect[static_cast<size_t>(DoGetIndexOf(idx_ch_dev, idx_freq, idx_harm, idx_cal))];
}

void CSpectArray::DoSetItemOf(int idx_ch_dev, int idx_freq, int idx_harm, int idx_cal, const SpectItem &item)
{
    SemGuard g(m_sem);
    DoSetItemOfNoLock(idx_ch_dev, idx_freq, idx_harm, idx_cal, item);
}

void CSpectArray::DoSetItemOfNoLock(int idx_ch_dev, int idx_freq, int idx_harm, int idx_cal, const SpectItem &item)
{
    m_vt_spect[static_cast<size_t>(DoGetIndexOf(idx_ch_dev, idx_freq, idx_harm, idx_cal))] = item;
}

void CSpectArray::DoSetSpectOf(int idx_ch_dev, int idx_freq, int idx_harm, int idx_cal, const complex_t &cpx, u8 judge)
{
    SpectItem item;
    // Starting from a reset item puts weight and coherences back to 1 and 0, so an earlier rating
    // does not cling to the new value. DoSetBlockSpect, by contrast, leaves those fields alone.
    item.Init();
    item.cpx = cpx;
    item.m_valid = true;
    item.judge = judge;
    DoSetItemOf(idx_ch_dev, idx_freq, idx_harm, idx_cal, item);
}

void CSpectArray::DoGetValidItemsOf(int idx_ch_dev, int idx_freq, int idx_harm, std::vector<SpectItem> *out)
{
    // The result is in stack block order with the gaps closed up, so a position in out is not a
    // stack block number.
    out->clear();
    SemGuard g(m_sem);
    const int cal_num = CalNum();
    for (int k = 0; k < cal_num; ++k) {
        const SpectItem &it = m_vt_spect[static_cast<size_t>(DoGetIndexOf(idx_ch_dev, idx_freq, idx_harm, k))];
        if (it.m_valid)
            out->push_back(it);
    }
}

// ---------------------------------------------------------------- blocks and masks

void CSpectArray::DoGetFreqCalOfBlock(int idx_block, int *idx_freq, int *idx_cal) const
{
    // Frequencies run fastest within the block number: with 3 frequencies, block 7 is frequency 1
    // (7 % 3) of stack block 2 (7 / 3).
    PROC_ASSERT(m_buff_freq_num > 0, "m_buff_freq_num > 0");
    *idx_freq = idx_block % m_buff_freq_num;
    *idx_cal = idx_block / m_buff_freq_num;
}

void CSpectArray::DoGetFreqCalOfBlockLocked(int idx_block, int *idx_freq, int *idx_cal)
{
    SemGuard g(m_sem);
    DoGetFreqCalOfBlock(idx_block, idx_freq, idx_cal);
}

bool CSpectArray::DoIsBlockFull(int idx_freq, int idx_cal) const
{
    for (int c = 0; c < m_buff_ch_num; ++c) {
        // Channels outside the mask are expected to deliver nothing, so they do not count as
        // missing. With no valid channel at all the block counts as full.
        if (!IsChValid(c))
            continue;
        for (int h = 0; h < m_buff_harm_num; ++h) {
            if (!m_vt_spect[static_cast<size_t>(DoGetIndexOf(c, idx_freq, h, idx_cal))].m_valid)
                return false;
        }
    }
    return true;
}

bool CSpectArray::DoIsBlockFullLocked(int idx_freq, int idx_cal)
{
    SemGuard g(m_sem);
    return DoIsBlockFull(idx_freq, idx_cal);
}

void CSpectArray::DoSetBlockSpect(const complex_t *cpx, const u8 *judge, u32 cpx_num, int idx_freq, int idx_cal)
{
    PROC_ASSERT(cpx_num == static_cast<u32>(ItemNumEachBlock()), "cpx_num == DoGetItemNumEachBlock()");
    // The input is packed: valid channels in order, all harmonics of one before the next. With
    // channels 0 and 2 valid and 4 harmonics, cpx[5] is harmonic 1 of channel 2. The array itself
    // runs through the channels first, hence the index computed per item. The caller holds the
    // lock.
    int idx_cpx = 0;
    for (int c = 0; c < m_buff_ch_num; ++c) {
        if (!IsChValid(c))
            continue;
        for (int h = 0; h < m_buff_harm_num; ++h, ++idx_cpx) {
            PROC_ASSERT(static_cast<u32>(idx_cpx) < cpx_num, "(uint32_t)idx_cpx < cpx_num");
            const int idx_spect = DoGetIndexOf(c, idx_freq, h, idx_cal);
            SpectItem &it = m_vt_spect[static_cast<size_t>(idx_spect)];
            it.cpx = cpx[idx_cpx];
            it.judge = judge[idx_cpx];
            it.m_valid = true;
        }
    }
}

// Packs the values in the layout DoSetBlockSpect reads. Validity is not passed on: an item that
// has not arrived comes out with its reset value, so callers check the block with DoIsBlockFull
// where that matters.
void CSpectArray::DoGetBlockSpect(complex_t *cpx, u8 *judge, u32 cpx_num, int idx_freq, int idx_cal) const
{
    const int ch_valid_num = ChValidNum();
    PROC_ASSERT(cpx_num == static_cast<u32>(ch_valid_num * m_buff_harm_num), "cpx_num == ch_valid_num*m_buff_harm_num");
    int idx_cpx = 0;
    for (int c = 0; c < m_buff_ch_num; ++c) {
        if (!IsChValid(c))
            continue;
        for (int h = 0; h < m_buff_harm_num; ++h, ++idx_cpx) {
            const SpectItem &it = m_vt_spect[static_cast<size_t>(DoGetIndexOf(c, idx_freq, h, idx_cal))];
            cpx[idx_cpx] = it.cpx;
            judge[idx_cpx] = it.judge;
        }
    }
}

void CSpectArray::DoGetBlockSpectLocked(complex_t *cpx, u8 *judge, u32 cpx_num, int idx_freq, int idx_cal)
{
    SemGuard g(m_sem);
    DoGetBlockSpect(cpx, judge, cpx_num, idx_freq, idx_cal);
}

int CSpectArray::DoSetSpectOfMask(const complex_t *cpx, const u8 *judge, u32 cpx_num, const u8 *mask, int mask_len)
{
    SemGuard g(m_sem);
    // The number of values per block depends on the channel mask, so it is read under the same
    // lock that covers the store.
    const int n = ItemNumEachBlock();
    const int block_num = m_buff_freq_num * CalNum();
    const int bits = mask_len > 0 ? 8 * mask_len : 0;
    // The whole reply is checked before anything is stored: a station's reply never stops the
    // program, and half a reply would leave blocks that look received but hold the wrong values.
    long long blocks = 0;
    for (int b = 0; b < bits; ++b) {
        if (!mask_bit(mask, b))
            continue;
        // A set bit past the reserved blocks refuses the whole reply. The caller has to grow the
        // array first, for which DoGetCalNumOfMask gives the count.
        if (b >= block_num) {
            CLOG_WARN("spect reply refused: block %d beyond the %d blocks reserved", b, block_num);
            return -1;
        }
        ++blocks;
    }
    // Values left over are tolerated, too few are not. The product is 64 bits wide, so a mask with
    // many bits set cannot wrap around and pass.
    if (blocks * n > cpx_num) {
        CLOG_WARN("spect reply refused: %u values for %lld blocks of %d", cpx_num, blocks, n);
        return -1;
    }
    int c = 0;
    for (int b = 0; b < bits; ++b) {
        if (!mask_bit(mask, b))
            continue;
        // The reply carries values for the set bits only, packed without gaps, so the offset
        // follows the count of set bits and not the block number. With bits 0 and 5 set, block 5
        // is read from offset n.
        const int idx_cpx_start = c * n;
        const int cpx_num_each_block = n;
        PROC_ASSERT(idx_cpx_start + cpx_num_each_block <= static_cast<int>(cpx_num),
                     "idx_cpx_start+cpx_num_each_block <= (int)cpx_num");
        int idx_freq = 0;
        int idx_cal = 0;
        DoGetFreqCalOfBlock(b, &idx_freq, &idx_cal);
        DoSetBlockSpect(cpx + idx_cpx_start, judge + idx_cpx_start, static_cast<u32>(n), idx_freq, idx_cal);
        ++c;
    }
    return c;
}

int CSpectArray::DoGetCalNumOfMask(const u8 *mask, int mask_len)
{
    SemGuard g(m_sem);
    if (m_buff_freq_num <= 0)
        return 0;
    // Searches from the highest bit down. If bit 7 is the last one set and there are 3
    // frequencies, 7 / 3 + 1 = 3 stack blocks are needed. An empty mask gives 0.
    for (int b = 8 * mask_len - 1; b >= 0; --b) {
        if (mask_bit(mask, b))
            return b / m_buff_freq_num + 1;
    }
    return 0;
}

bool CSpectArray::DoIsMaskFull(const u8 *mask, int mask_len)
{
    SemGuard g(m_sem);
    const int block_num = BlockNum();
    for (int b = 0; b < 8 * mask_len; ++b) {
        if (!mask_bit(mask, b))
            continue;
        // A block that is not reserved cannot have arrived, so it counts as missing and not as an
        // error. A mask without set bits is full.
        if (b >= block_num || m_buff_freq_num <= 0)
            return false;
        int idx_freq = 0;
        int idx_cal = 0;
        DoGetFreqCalOfBlock(b, &idx_freq, &idx_cal);
        if (!DoIsBlockFull(idx_freq, idx_cal))
            return false;
    }
    return true;
}

int CSpectArray::DoGetMaskOf(bool full, u8 *mask, int mask_len, int max)
{
    return MaskScan(full, nullptr, 0, mask, mask_len, max);
}

int CSpectArray::DoGetMaskOfAmong(bool full, const u8 *among, int among_len, u8 *mask, int mask_len, int max)
{
    // No bytes to choose from: nothing is marked (the mask is still cleared).
    static const u8 k_none = 0;
    // In MaskScan a null selection means no restriction, so a missing one is replaced by an empty
    // one here. Otherwise asking among no blocks would mark any block that fits.
    if (among == nullptr || among_len <= 0) {
        among = &k_none;
        among_len = 0;
    }
    return MaskScan(full, among, among_len, mask, mask_len, max);
}

int CSpectArray::MaskScan(bool full, const u8 *among, int among_len, u8 *mask, int mask_len, int max)
{
    // Cleared before the early returns, so the caller's mask is in a defined state even when
    // nothing is marked.
    if (mask_len > 0)
        memset(mask, 0, static_cast<size_t>(mask_len));
    SemGuard g(m_sem);
    const int block_num = BlockNum();
    // A max of 0 marks nothing, while a negative one sets no limit.
    if (block_num == 0 || m_buff_freq_num <= 0 || mask_len <= 0 || max == 0)
        return 0;
    // Every request of a spectra poll scans the whole array here. The items of block b are the
    // ch x harm items from ch x harm x b on (DoGetIndexOf with b = freq + freq_num x cal), so a block
    // is checked at offsets worked out once instead of an index computed and checked per item.
    const size_t per_block = size_t(m_buff_ch_num) * size_t(m_buff_harm_num);
    // Offsets cover the valid channels only. For 2 valid channels and 2 harmonics they are 0, 2,
    // 1, 3, and adding per_block x b gives the items of block b.
    std::vector<size_t> offsets;
    for (int c = 0; c < m_buff_ch_num; ++c) {
        if (!IsChValid(c))
            continue;
        for (int h = 0; h < m_buff_harm_num; ++h)
            offsets.push_back(size_t(c) + size_t(m_buff_ch_num) * size_t(h));
    }
    int marked = 0;
    // The scan ends at the shortest of the array, the output mask and the selection, so neither
    // mask is accessed past its last byte.
    int end = std::min(block_num, 8 * mask_len);
    if (among != nullptr)
        end = std::min(end, 8 * among_len);
    for (int b = 0; b < end && (max < 0 || marked < max); ++b) {
        if (among != nullptr && !mask_bit(among, b))
            continue;
        const size_t base = per_block * size_t(b);
        bool is_full = true;
        if (base + per_block <= m_vt_spect.size()) {
            // Stops at the first missing item. With no valid channel the list of offsets is empty
            // and the block counts as full, as in DoIsBlockFull.
            for (size_t k = 0; k < offsets.size() && is_full; ++k)
                is_full = m_vt_spect[base + offsets[k]].m_valid;
        } else {
            int idx_freq = 0;
            int idx_cal = 0;
            DoGetFreqCalOfBlock(b, &idx_freq, &idx_cal);
            is_full = DoIsBlockFull(idx_freq, idx_cal);
        }
        // One scan serves both questions: full = true marks the blocks that have arrived, full =
        // false those still to be requested.
        if (is_full == full) {
            PubBitSet8(&mask[b / 8], b % 8, true);
            ++marked;
        }
    }
    return marked;
}

// ---------------------------------------------------------------- lock, file, text

void CSpectArray::DoLock()
{
    // For callers that need several accesses to see one state. Between DoLock and DoUnlock they
    // must use the variants without a lock.
    sem_down(m_sem);
}

void CSpectArray::DoUnlock()
{
    sem_up(m_sem);
}

bool CSpectArray::DoWrite(FILE *f)
{
    // Held until the last byte is written, so the counts in the header match the items that
    // follow.
    SemGuard g(m_sem);
    size_t n = 0;
    // The seven header fields are four bytes each and are read back by DoRead in this order.
    // Changing the layout needs a new version number and a branch there for the old one.
    n += ex_fwrite_s32(f, SPECT_BLOCK_VERSION);
    n += ex_fwrite_s32(f, m_buff_ch_num);
    n += ex_fwrite_s32(f, m_buff_freq_num);
    n += ex_fwrite_s32(f, m_buff_harm_num);
    n += ex_fwrite_s32(f, ch_valid_mask);
    n += ex_fwrite_u32(f, static_cast<u32>(geo_type));
    n += ex_fwrite_u32(f, static_cast<u32>(m_vt_spect.size()));
    block_io::Writer out(f, m_vt_spect.size() * static_cast<size_t>(kItemBytesV3));
    for (const SpectItem &it : m_vt_spect) {
        // This order fixes the places at which DoRead picks the fields out of a whole item: 0, 1,
        // 2, 10, 18, 22 and 26.
        out.U8(it.m_valid ? 1 : 0);
        out.U8(it.judge);
        out.F64(it.cpx.re);
        out.F64(it.cpx.im);
        out.F32(it.weight);
        out.F32(it.coh_ts);
        out.F32(it.coh_sp);
    }
    n += out.Finish();
    // Compares the bytes written with the expected size, so one failed write anywhere shows up
    // here. Two items make 28 + 60 = 88 bytes.
    return n == 7 * 4 + m_vt_spect.size() * static_cast<size_t>(kItemBytesV3);
}

bool CSpectArray::DoRead(FILE *f)
{
    // The default of 0 lies outside the accepted versions, so an empty or cut file is refused at
    // once.
    const s32 version = ex_fread_s32(f, 0);
    if (version < 1 || version > SPECT_BLOCK_VERSION) {
        CLOG_WARN("spect block refused: version %d", version);
        return false;
    }
    const s32 ch_num = ex_fread_s32(f, 0);
    const s32 freq_num = ex_fread_s32(f, 0);
    const s32 harm_num = ex_fread_s32(f, 0);
    s32 mask = ex_fread_s32(f, 0);
    const u32 geo = ex_fread_u32(f, 0);
    const u32 item_num = ex_fread_u32(f, 0);
    // Step by step, each within range: three counts from a file can overflow one product.
    long long cal_items = 0;
    if (ch_num > 0 && freq_num > 0 && harm_num > 0) {
        // Two 32-bit counts cannot overflow 64 bits. The third factor is applied only while the
        // product is within SPECT_MAX_ITEMS, so that step cannot overflow either.
        cal_items = static_cast<long long>(ch_num) * freq_num;
        if (cal_items <= SPECT_MAX_ITEMS)
            cal_items *= harm_num;
    }
    // Unlike DoInit, a count of 0 is refused here, which also keeps cal_items from being 0 in the
    // division below.
    if (ch_num <= 0 || freq_num <= 0 || harm_num <= 0 || cal_items > SPECT_MAX_ITEMS) {
        CLOG_WARN("spect block refused: shape %d ch x %d freq x %d harm", ch_num, freq_num, harm_num);
        return false;
    }
    // A channel mask holds kMaskBits channels: the mask operations would stop at a channel past it.
    if (mask >= 0 && ch_num > kMaskBits) {
        CLOG_WARN("spect block refused: %d channels for a channel mask of %d", ch_num, kMaskBits);
        return false;
    }
    const long left = ex_fbytes_left(f);
    // The item count is held against the bytes really left in the file before any memory is sized
    // by it. Older versions have smaller items, hence the size by version.
    if (item_num > left / item_bytes(version)) {
        CLOG_WARN("spect block refused: %u items, %ld bytes left", item_num, left);
        return false;
    }
    // Every reader of an array walks whole stack blocks: a partial last one is filled up with reset
    // items, which hold no value.
    const long long cal_num = (static_cast<long long>(item_num) + cal_items - 1) / cal_items;
    const long long held = cal_num * cal_items;
    if (held > SPECT_MAX_ITEMS || cal_num * freq_num > SPECT_MAX_BLOCKS) {
        CLOG_WARN("spect block refused: %u items fill %lld stack blocks of %lld, beyond %d items or %d blocks", item_num,
                  cal_num, cal_items, SPECT_MAX_ITEMS, SPECT_MAX_BLOCKS);
        return false;
    }
    // What is filled up takes memory no byte of the file stands for: never more than the items read,
    // beyond a small allowance.
    const long long fill = held - item_num;
    // The 28 items of that example pass. One item in a shape of 100000 per stack block would leave
    // 99999 to fill and is refused.
    if (fill > std::max<long long>(item_num, kFillUpFree)) {
        CLOG_WARN("spect block refused: %u items leave %lld of a stack block of %lld to fill", item_num, fill, cal_items);
        return false;
    }
    // Channels beyond the count cannot be valid, as DoInit ensures for the masks it is given.
    if (mask >= 0 && ch_num < kMaskBits)
        mask &= static_cast<s32>((1u << ch_num) - 1u);

    // Nothing below can fail: the items go straight into the array's own storage, which a block of a
    // similar size reuses (mapping a fresh hundred megabytes costs more than reading them).
    // Every item is overwritten: old ones are neither copied into a larger block nor constructed
    // again.
    SemGuard g(m_sem);
    if (m_vt_spect.capacity() < static_cast<size_t>(held))
        m_vt_spect.clear();
    m_vt_spect.resize(static_cast<size_t>(held));
    // Only the filled-up tail needs a reset here; the items before it are overwritten from the
    // file.
    for (size_t i = item_num; i < m_vt_spect.size(); ++i)
        m_vt_spect[i].Init();
    block_io::Reader in(f, static_cast<size_t>(item_bytes(version)), item_num);
    for (size_t i = 0; i < item_num; ++i) {
        SpectItem &it = m_vt_spect[i];
        in.NextItem();
        // Versions before 3 have a shorter item, so the fixed places below do not apply to them
        // and they are read field by field.
        const u8 *p = version >= 3 ? in.Whole() : nullptr;
        if (p) { // the written form, whole: 30 bytes at fixed places
            it.m_valid = p[0] != 0;
            it.judge = p[1];
            it.cpx.re = byte_order::bits_double(byte_order::get_le64(p + 2));
            it.cpx.im = byte_order::bits_double(byte_order::get_le64(p + 10));
            it.weight = byte_order::bits_float(byte_order::get_le32(p + 18));
            it.coh_ts = byte_order::bits_float(byte_order::get_le32(p + 22));
            it.coh_sp = byte_order::bits_float(byte_order::get_le32(p + 26));
            continue;
        }
        // Reset first, because versions 1 and 2 lack some fields: these then keep judge 0, weight
        // 1 and coherences 0 instead of what a reused item held before.
        it.Init();
        it.m_valid = in.U8(0) != 0;
        if (version >= 2)
            it.judge = in.U8(0);
        it.cpx.re = in.F64(it.cpx.re);
        it.cpx.im = in.F64(it.cpx.im);
        if (version >= 3) {
            it.weight = in.F32(it.weight);
            it.coh_ts = in.F32(it.coh_ts);
            it.coh_sp = in.F32(it.coh_sp);
        }
    }
    // The shape is set under the same lock as the items, so no other thread can pair the new items
    // with the old counts.
    m_buff_ch_num = ch_num;
    m_buff_freq_num = freq_num;
    m_buff_harm_num = harm_num;
    ch_valid_mask = mask;
    geo_type = static_cast<int>(geo);
    return true;
}

void CSpectArray::DoPrint(FILE *f, const std::vector<std::string> *names)
{
    SemGuard g(m_sem);
    // Rows stop at the last stack block with a valid item; blocks that are reserved but unused do
    // not appear.
    const int max_cal_num = DoGetCalNumUsedNoLock();
    // The channels' titles and rows print only what the items hold: a shape declared without a stack
    // block of items (a file may declare millions of channels and harmonics in a few bytes) prints
    // its counts alone.
    const int ch_shown = CalNum() > 0 ? m_buff_ch_num : 0;
    fprintf(f, "ch_num: %d\n", m_buff_ch_num);
    fprintf(f, "freq_num: %d\n", m_buff_freq_num);
    fprintf(f, "harm_num: %d\n", m_buff_harm_num);
    fprintf(f, "max_cal_num:%d\n", max_cal_num);
    fprintf(f, "valid_mask: %d\n", ch_valid_mask);
    fprintf(f, "geo_type: %d\n", geo_type);
    fprintf(f, "item_num:%d\n", static_cast<int>(m_vt_spect.size()));
    // Large enough for the longest title: five letters, two ten-digit numbers, the H and the
    // closing zero make 27 characters.
    char title[32];
    for (int c = 0; c < ch_shown; ++c) {
        fprintf(f, "ch_idx=%d,  ", c);
        // Labels come from another record (a file's result channels): lines without one print bare.
        if (names && static_cast<size_t>(c) < names->size())
            fprintf(f, "%s", (*names)[static_cast<size_t>(c)].c_str());
        fprintf(f, "\n");
        fprintf(f, "%10s%10s%8s%8s", "idx_cal", "judge", "coh_ts", "coh_sp");
        for (int i = 0; i < m_buff_freq_num; ++i) {
            for (int j = 0; j < m_buff_harm_num; ++j) {
                snprintf(title, sizeof title, "Amp-F%02dH%02d", i, j);
                fprintf(f, "%14s", title);
                snprintf(title, sizeof title, "Ph-F%02dH%02d", i, j);
                fprintf(f, "%10s", title);
            }
        }
        fprintf(f, "\n");
        for (int k = 0; k < max_cal_num; ++k) {
            fprintf(f, "%10d", k);
            for (int i = 0; i < m_buff_freq_num; ++i) {
                for (int j = 0; j < m_buff_harm_num; ++j) {
                    const SpectItem &it = m_vt_spect[static_cast<size_t>(DoGetIndexOf(c, i, j, k))];
                    // Judge and coherences appear once per row and are taken from frequency 0,
                    // harmonic 0. That item stands for the row even when others differ or when it
                    // is not valid itself.
                    if (i == 0 && j == 0) {
                        fprintf(f, "%10s%s%s", it.judge ? "bad" : "good", c_number(it.coh_ts, 8, 3, false).c_str(),
                                c_number(it.coh_sp, 8, 3, false).c_str());
                    }
                    if (it.m_valid) {
                        fprintf(f, "%s%s", c_number(it.GetAmp(), 14, 3, true).c_str(),
                                c_number(it.GetPh() * kMilliPerUnit, 10, 2, false).c_str());
                    } else {
                        // The stars take up the same 14 and 10 characters as amplitude and phase,
                        // which keeps the columns under their titles.
                        fprintf(f, "%14s%10s", "*", "*");
                    }
                }
            }
            fprintf(f, "\n");
        }
    }
}

// ---------------------------------------------------------------- further operations

int CSpectArray::DoGetItemNum()
{
    SemGuard g(m_sem);
    return static_cast<int>(m_vt_spect.size());
}

int CSpectArray::DoGetItemNumOfValid(bool valid)
{
    SemGuard g(m_sem);
    int n = 0;
    for (const SpectItem &it : m_vt_spect)
        n += it.m_valid == valid;
    return n;
}

void CSpectArray::DoResetItems()
{
    SemGuard g(m_sem);
    // Shape and number of stack blocks stay, so the space remains reserved while the used count
    // drops to 0.
    for (SpectItem &it : m_vt_spect)
        it.Init();
}

void CSpectArray::DoMarkZeroBad()
{
    SemGuard g(m_sem);
    for (SpectItem &it : m_vt_spect) {
        // Reset items have the value 1 and are not touched. A zero value is only judged bad; its
        // validity stays, so the block still counts as received.
        if (it.cpx.re == 0.0 && it.cpx.im == 0.0)
            it.judge = 1;
    }
}

bool CSpectArray::DoIsValid(int idx_item)
{
    SemGuard g(m_sem);
    PROC_ASSERT(idx_item >= 0 && static_cast<size_t>(idx_item) < m_vt_spect.size(), "idx_item < m_vt_spect.size()");
    return m_vt_spect[static_cast<size_t>(idx_item)].m_valid;
}

bool CSpectArray::DoIsValidOf(int idx_ch_dev, int idx_freq, int idx_harm, int idx_cal)
{
    SemGuard g(m_sem);
    return DoGetItemOfNoLock(idx_ch_dev, idx_freq, idx_harm, idx_cal).m_valid;
}

// Drops the channel's data but not its place in the mask. If the mask includes it, its blocks are
// no longer full and MaskScan reports them as missing again.
void CSpectArray::DoClearChValid(int idx_ch_dev)
{
    SemGuard g(m_sem);
    const int cal_num = CalNum();
    for (int k = 0; k < cal_num; ++k) {
        for (int i = 0; i < m_buff_freq_num; ++i) {
            for (int j = 0; j < m_buff_harm_num; ++j)
                m_vt_spect[static_cast<size_t>(DoGetIndexOf(idx_ch_dev, i, j, k))].m_valid = false;
        }
    }
}

void CSpectArray::DoScale(float factor)
{
    SemGuard g(m_sem);
    // Weights and coherences need no update: a common factor cancels out in the coherence
    // quotient.
    for (SpectItem &it : m_vt_spect)
        it.Scale(factor);
}
