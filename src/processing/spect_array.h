// The spectra one station delivers for one survey method: one complex value per channel, frequency,
// harmonic and stack block, each with its validity, the instrument's bad-data verdict, a stacking
// weight and two coherence figures. Every acquisition object owns one; "get spect" replies fill it
// block by block on "Cmd_Recv" while the GUI thread weights and reads it; the SRS file stores two.
//
// Item (ch, freq, harm, cal) lies at ch + ch_num x (harm + harm_num x (freq + freq_num x cal)): the
// stack block is outermost, so the array grows by appending whole stack blocks. A "block" is one
// (frequency, stack block) pair, number freq + freq_num x cal, the unit instruments deliver; a block
// mask has block n in byte n / 8, bit n % 8. A block carries, per valid channel in ascending order, one
// value per harmonic.
//
// Locking: one non-recursive CSem. Every public operation takes it once unless it says "no lock"; the
// NoLock forms are for callers that hold it through DoLock/DoUnlock. Lock order when two arrays are
// held: the processed array, then the reference (operator=: the target, then the source).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/algo.h"
#include "foundation/ex_types.h"

struct CSem;

// One spectral value; a plain record copied by value (32 bytes).
struct SpectItem {
    complex_t cpx;  // 1 + 0i when reset
    bool m_valid;   // a value has been stored
    u8 judge;       // 0 good; non-zero: the instrument judged the block bad
    float weight;   // stacking weight, 1.0 when reset
    float coh_ts;   // time-series coherence with the reference
    float coh_sp;   // spectral coherence with the reference

    void Init();
    float GetAmp() const;
    float GetPh() const; // radians in (-pi, pi]
    void Scale(float factor);
    // Turns the phase back by angle, keeping the modulus.
    void TurnPhase(float angle);
};

// The first non-zero judge in order; 0 when all are good or there are none.
int SpectItemsGetJudge(const std::vector<SpectItem> &items);

enum {
    SPECT_BLOCK_VERSION = 3, // the block format DoWrite writes; DoRead takes 1 to 3
    // An array never holds more blocks (frequency x stack block) than this. It covers a day of SIP
    // stack blocks of 1.3 s (8 periods of a 6 Hz base) or 512 stack blocks of every entry of a full
    // 128-entry CSAMT table, and keeps a request mask within 8192 bytes. A station array of 6 channels
    // then takes at most 12 MB per harmonic.
    SPECT_MAX_BLOCKS = 65536,
    // Nor more items than this (1 GiB of items), whatever its shape: an SRS file's voltage array has
    // one channel per result channel.
    SPECT_MAX_ITEMS = 1 << 25,
};

class CSpectArray {
public:
    CSpectArray();
    virtual ~CSpectArray();
    CSpectArray(const CSpectArray &) = delete;
    // Copies the items and the five counts; takes its own lock, then other's.
    CSpectArray &operator=(const CSpectArray &other);
    // Stores the valid items of other, an array of the same shape (counts, channel mask and
    // method), where this one holds none, growing to other's stack blocks: two copies of one run's
    // blocks become one that lacks what both lack. Returns the items stored; -1, nothing changed,
    // for another shape or a growth refused. Takes other's lock, then its own, never both at once.
    int DoFillFrom(const CSpectArray &other);

    // ---- shape and counts ----
    // Sets the counts and resizes to ch x freq x harm x cal reset items (old ones reset too). A mask
    // of -1 means every channel; any other mask is cut to the channels below ch_num (asserts
    // ch_num < 32). A negative count, or a shape beyond SPECT_MAX_BLOCKS or SPECT_MAX_ITEMS, is
    // refused with a log line and leaves the array as it was (false).
    bool DoInit(int ch_num, int freq_num, int harm_num, int cal_num, int ch_valid_mask, int geo_type);
    bool DoIsSameSize(int ch_num, int freq_num, int harm_num);
    // Raised by every DoInit: what a reader built on the array's blocks holds is void once it moves.
    unsigned DoGetReshapeCount();
    // No lock: for callers that hold it or own a stable array.
    int DoGetBuffChNum() const { return m_buff_ch_num; }
    int DoGetBuffFreqNum() const { return m_buff_freq_num; }
    int DoGetBuffHarmNum() const { return m_buff_harm_num; }
    int DoGetGeoType() const { return geo_type; }
    // Stack blocks held.
    int DoGetBuffCalNum();
    int DoGetChValidNum();
    // Values a block carries: valid channels x harmonics.
    int DoGetItemNumEachBlock();
    // Stack blocks up to and including the last that holds a valid item; 0 when none.
    int DoGetCalNumUsed();
    int DoGetCalNumUsedNoLock() const;
    // Grows to at least n stack blocks of reset items, never shrinks. Growth past SPECT_MAX_BLOCKS
    // or SPECT_MAX_ITEMS is refused with a log line (false), the array unchanged.
    bool DoReserveCalNum(int n);
    // Appends n stack blocks of reset items; refused as DoReserveCalNum.
    bool DoAddCalBlocks(int n);
    // Bytes of a mask over all blocks held; 0 for an unshaped array.
    int DoGetBlockMaskLen();

    // ---- items ----
    // The item index; an index outside the items logs and stops on an assertion. No lock.
    int DoGetIndexOf(int idx_ch_dev, int idx_freq, int idx_harm, int idx_cal) const;
    SpectItem DoGetItem(int idx_item);
    SpectItem DoGetItemOf(int idx_ch_dev, int idx_freq, int idx_harm, int idx_cal);
    SpectItem DoGetItemOfNoLock(int idx_ch_dev, int idx_freq, int idx_harm, int idx_cal) const;
    void DoSetItemOf(int idx_ch_dev, int idx_freq, int idx_harm, int idx_cal, const SpectItem &item);
    void DoSetItemOfNoLock(int idx_ch_dev, int idx_freq, int idx_harm, int idx_cal, const SpectItem &item);
    // Stores {cpx, valid, judge, weight 1.0, coherences 0}.
    void DoSetSpectOf(int idx_ch_dev, int idx_freq, int idx_harm, int idx_cal, const complex_t &cpx, u8 judge);
    // Clears out, then appends the valid items of (ch, freq, harm) in stack-block order: positions in
    // out are not stack-block numbers.
    void DoGetValidItemsOf(int idx_ch_dev, int idx_freq, int idx_harm, std::vector<SpectItem> *out);

    // ---- blocks and masks ----
    // No lock; asserts a shaped frequency count.
    void DoGetFreqCalOfBlock(int idx_block, int *idx_freq, int *idx_cal) const;
    void DoGetFreqCalOfBlockLocked(int idx_block, int *idx_freq, int *idx_cal);
    // Every harmonic of every valid channel of the block holds a value. No lock.
    bool DoIsBlockFull(int idx_freq, int idx_cal) const;
    bool DoIsBlockFullLocked(int idx_freq, int idx_cal);
    // One block of cpx_num (= DoGetItemNumEachBlock, asserted) values and judges; stores value,
    // judge and validity, leaves weight and coherences. No lock.
    void DoSetBlockSpect(const complex_t *cpx, const u8 *judge, u32 cpx_num, int idx_freq, int idx_cal);
    // The reverse: a block's values and judges into the caller's arrays. No lock.
    void DoGetBlockSpect(complex_t *cpx, u8 *judge, u32 cpx_num, int idx_freq, int idx_cal) const;
    void DoGetBlockSpectLocked(complex_t *cpx, u8 *judge, u32 cpx_num, int idx_freq, int idx_cal);
    // Stores a "get spect" reply: the c-th block set in the mask (ascending) takes values and judges
    // c x n to c x n + n - 1, n = DoGetItemNumEachBlock. Returns the blocks stored; -1 with one log
    // line and nothing stored when a set block lies beyond the stack blocks held or the reply holds
    // fewer values than its mask needs.
    int DoSetSpectOfMask(const complex_t *cpx, const u8 *judge, u32 cpx_num, const u8 *mask, int mask_len);
    // 1 + the highest stack block set in the mask; 0 when none is set or the array is unshaped.
    int DoGetCalNumOfMask(const u8 *mask, int mask_len);
    // Every block set in the mask is full: true without set bits, false when one is not full or
    // not held.
    bool DoIsMaskFull(const u8 *mask, int mask_len);
    // Clears mask_len bytes of mask, then marks blocks 0, 1, ... whose fullness equals full, up to
    // the last block held, bit mask_len x 8 or max marks (max < 0: no limit). Returns the marks.
    int DoGetMaskOf(bool full, u8 *mask, int mask_len, int max);
    // The same, marking only blocks whose bit is set in among (among_len bytes; bits past them
    // are clear; none when among is null): what DoGetMaskOf then PubMaskAndLimit(among, ..., max)
    // give, without scanning the blocks behind the max-th mark.
    int DoGetMaskOfAmong(bool full, const u8 *among, int among_len, u8 *mask, int mask_len, int max);

    // ---- lock, file, text ----
    void DoLock();
    void DoUnlock();
    // The block format, version 3; false when the file took fewer bytes.
    bool DoWrite(FILE *f);
    // Versions 1 to 3. A last stack block the items do not fill is filled up with reset items. A wrong
    // version, a shape of zero or less or beyond the maxima (the filled-up items counted), more items
    // than the bytes left hold, or a fill-up larger than both the items read and 4096 items, are
    // refused with a log line and false, the array unchanged.
    bool DoRead(FILE *f);
    // Text dump of every channel, in the C numeric locale; names, when given, label the channels they
    // reach, in order, and the channels beyond them print unlabelled. An array without a whole stack
    // block prints its counts only.
    void DoPrint(FILE *f, const std::vector<std::string> *names = nullptr);

    // ---- further operations ----
    int DoGetItemNum();
    int DoGetItemNumOfValid(bool valid);
    void DoResetItems();
    // Items whose value is exactly 0 + 0i are judged bad (1).
    void DoMarkZeroBad();
    bool DoIsValid(int idx_item);
    bool DoIsValidOf(int idx_ch_dev, int idx_freq, int idx_harm, int idx_cal);
    void DoClearChValid(int idx_ch_dev);
    void DoScale(float factor);

private:
    bool IsChValid(int idx_ch) const;
    int ChValidNum() const;
    int ItemNumEachBlock() const { return ChValidNum() * m_buff_harm_num; }
    // Items of one stack block (0 when unshaped).
    int CalItemNum() const { return m_buff_ch_num * m_buff_freq_num * m_buff_harm_num; }
    int CalNum() const;
    int BlockNum() const;
    bool ReserveCal(long long cal_num, const char *what);
    // DoGetMaskOf's scan; a null among chooses every block.
    int MaskScan(bool full, const u8 *among, int among_len, u8 *mask, int mask_len, int max);

    std::vector<SpectItem> m_vt_spect;
    int m_buff_ch_num = 0;
    int m_buff_freq_num = 0;
    int m_buff_harm_num = 0;
    int ch_valid_mask = 0;
    int geo_type = 0;
    unsigned m_reshape_count = 0;
    CSem *m_sem = nullptr;
};
