// The computed results of one measurement: result channels, a grid of frequencies by harmonics, and
// per channel, frequency and harmonic one ResItem of ten statistics. The SIP measurement fills a
// CResultSip, the CSAMT measurement a CCsamtRes; the result views read them on the GUI thread; the
// CRS and SRS files store them in the block format of Write/Read. Also here: the statistic of a series
// of per-stack-block values (ResCalStat) and the display scaling of the ten quantities.
//
// Item (ch, freq, harm) lies at harm_num x (freq + freq_num x ch) + harm: the channel outermost.
// The items are held as their bytes in the block format Write writes, so that a block of that layout
// is read straight into them and written straight from them; an accessor decodes or encodes the
// items it touches.
// Every accessor takes the result's mutex (a lock failure throws std::system_error) unless it says
// "no lock"; Lock/Unlock let a reader take several values consistently.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ex_types.h"
#include "platform/plat_mem.h"

// One statistic, four 4-byte fields; reset to (1.0, 0, 0, 0).
struct StatValue {
    float value; // mean of the samples (weighted where weights are given)
    float err;   // standard deviation of the samples
    float err2;  // spread of four sub-series means / sqrt 2
    int count;   // samples (used unsigned)
};

// The statistics of a ResItem; ResValueToShow gives the unit each is shown in.
enum ResValueType {
    RES_E_AMP = 0,  // voltage amplitude (V; shown in mV)
    RES_E_PH = 1,   // its phase (rad; shown in degrees)
    RES_APP = 2,    // apparent resistivity (ohm-m)
    RES_APP_PH = 3, // its phase
    RES_H_AMP = 4,  // magnetic amplitude (CSAMT)
    RES_H_PH = 5,   // its phase
    RES_I_AMP = 6,  // current amplitude (A)
    RES_I_PH = 7,   // its phase
    RES_CP = 8,     // phase relation of two frequencies (rad; shown in mrad within +-pi/2)
    RES_FS = 9,     // frequency effect (fraction; shown in percent)
    TYPE_CNT = 10,
};

struct ResItem {
    u8 bad; // 0 good; else the first bad judge of the voltage series
    StatValue stat[TYPE_CNT];

    void Init();
};

// The allocator of a result's item bytes: bytes a resize adds are left unset (default-initialised)
// instead of zero-filled, since every path that grows the items sets each one after (Init and
// SetHarmNum reset them, a read takes them from the file). A survey's result is megabytes: a fill
// before the read crossed all of it once more. Blocks of RES_LARGE_BYTES or more lie in large pages,
// where a read into them runs at the pace of a read into a small buffer.
constexpr size_t RES_LARGE_BYTES = size_t(4) << 20;
template <class T> struct ResItemAlloc : std::allocator<T> {
    template <class U> struct rebind {
        using other = ResItemAlloc<U>;
    };
    ResItemAlloc() = default;
    template <class U> ResItemAlloc(const ResItemAlloc<U> &) noexcept {}
    T *allocate(size_t n)
    {
        if (n < RES_LARGE_BYTES / sizeof(T))
            return std::allocator<T>::allocate(n);
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        void *p = plat_mem_alloc_large(n * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        return static_cast<T *>(p);
    }
    void deallocate(T *p, size_t n) noexcept
    {
        if (n < RES_LARGE_BYTES / sizeof(T))
            std::allocator<T>::deallocate(p, n);
        else
            plat_mem_free_large(p, n * sizeof(T));
    }
    template <class U> void construct(U *p) noexcept { ::new (static_cast<void *>(p)) U; }
    template <class U, class... Args> void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

struct ResChInfo {
    std::string name; // station name (not stored in the block)
    int idx_dev = 0;    // station index in its measurement
    int idx_dev_ch = 0; // channel on the station (0 to 5)
    int site_no = 0;    // electrode site number
    int reserved = 0;   // line number where a file supplies one, else 0
    float mn = 0.0f;    // M-N distance (m)
    float m_pos = 0.0f; // M electrode position along the line (m)
    float vd2ab = 0.0f; // distance of the measuring line from the A-B line (m)
    int ch_type = 0;    // SipChType
};

enum {
    RES_BLOCK_VERSION = 5, // the block format Write writes; Read takes any version above 0
    // Items a block may ask for, whatever the bytes behind it.
    RES_MAX_ITEMS = 1 << 22,
};

// The number every form shows for a value of statistic type (ResValueType): the result tables,
// the plots and the text exports all take it from here, so that they agree. E and H amplitudes in
// mV, the current in A, phases in degrees, CP brought into [-pi/2, pi/2] by one step of pi and
// then in mrad, FS in percent; other types unchanged.
float ResValueToShow(float value, int type);
// The same for a spread (err or err2) of type: scaled alike, never wrapped, since a spread is no
// phase.
float ResErrToShow(float err, int type);
// The apparent resistivity's err2 in percent of its value; 0 when either is 0.
float ResAppErrToShow(const StatValue &app);
// Mean of a non-empty series (asserts), weighted when weights (at least as many) are given; phases
// are unwrapped against the first and the mean brought into (-pi, pi].
float ResMean(const std::vector<float> &values, bool phase, const std::vector<float> *weights = nullptr);
// The statistic of a series: value = ResMean, err = its population deviation (unweighted), err2 =
// the deviation of the means of the even, odd, first-half and second-half sub-series / sqrt 2.
StatValue ResCalStat(const std::vector<float> &values, bool phase, const std::vector<float> *weights = nullptr);

// ResCalStat of a series that grows at its end, kept as running sums so that a new element costs
// the same whatever the length: long-double sums of the elements shifted by the first (phases
// unwrapped to the first), per-parity sums, and the half split moved one element as the count grows
// (the second half's elements are kept for that). Elements that are not finite numbers, and with
// weights those of a weight that is not a positive finite number, are left out as the SIP statistics
// leave them out. Phases spread over pi or more no longer unwrap alike in every sub-series: the
// series then stops fitting and the caller computes it whole.
class ResRunStat {
public:
    ResRunStat() = default;
    ResRunStat(bool phase, bool weighted) : m_phase(phase), m_weighted(weighted) {}
    void Reset(bool phase, bool weighted) { *this = ResRunStat(phase, weighted); }
    // Adds one element (w is read only with weights); returns Fits().
    bool Add(float x, float w);
    bool Fits() const { return m_fits; }
    int Count() const { return static_cast<int>(m_all.n); }
    // The statistic ResCalStat gives for the elements taken, within rounding.
    StatValue Get() const;

private:
    struct Sums {
        long double wd = 0.0L; // sum of w x d
        long double w = 0.0L;  // sum of w
        long long n = 0;
        void Add(long double d, long double wt)
        {
            wd += wt * d;
            w += wt;
            ++n;
        }
        long double Mean() const { return wd / w; }
    };
    struct Elem {
        float d;
        float w;
    };
    float Out(long double mean) const;

    bool m_phase = false;
    bool m_weighted = false;
    bool m_fits = true;
    float m_x0 = 0.0f;
    long double m_min = 0.0L;
    long double m_max = 0.0L;
    long double m_s1 = 0.0L; // unweighted sum of d, for err
    long double m_s2 = 0.0L; // unweighted sum of d^2
    Sums m_all;
    Sums m_parity[2];
    Sums m_first; // the first count / 2 elements
    std::deque<Elem> m_second;
};

class CResult {
public:
    CResult();
    virtual ~CResult();
    CResult(const CResult &) = delete;
    CResult &operator=(const CResult &) = delete;

    // Sets the shape (counts non-negative; asserts): channel records kept or dropped or added empty,
    // every item reset, existing frequencies kept.
    void Init(int ch_num, int freq_num, int harm_num);
    int GetChNum();
    // Asserts the index lies within the channels.
    ResChInfo GetChInfo(int idx_ch);
    void SetChInfo(int idx_ch, const ResChInfo &info);
    // The first channel of that station channel; -1 when none.
    int FindCh(int idx_dev, int idx_dev_ch);
    // The first channel of that site; 0 when none.
    int FindChBySite(int site_no);
    // No lock.
    int GetFreqNum() const { return m_freq_num; }
    int GetHarmNum() const { return m_harm_num; }
    // Throws std::out_of_range outside the frequencies.
    float GetFreq(int idx_freq, int idx_harm);
    // Outside the shape nothing is stored.
    void SetFreq(int idx_freq, int idx_harm, float value);
    // A reset item outside the shape.
    ResItem GetResItem(int ch, int freq, int harm);
    // Outside the shape nothing is stored; else OnResItemChanged runs under the lock.
    void SetResItem(int ch, int freq, int harm, const ResItem &item);
    // Every item of channel ch, at harm_num x freq + harm, read under one hold of the lock: a
    // reader of many points takes them at the cost of one. Empty outside the channels.
    void GetChItems(int ch, std::vector<ResItem> *out);
    int GetIndexOf(int ch, int freq, int harm) const;
    float GetPosAx();
    float GetPosAy();
    float GetPosBx();
    float GetPosBy();
    // The current electrode positions, as a file that carries them elsewhere supplies them.
    void SetPosAB(float ax, float ay, float bx, float by);
    void Lock();
    void Unlock();

    // The block format, version 5; no lock: the caller keeps the result still. False when the file
    // took fewer bytes.
    bool Write(FILE *f);
    // Versions 1 to 5. A version outside them, a negative count, a record count other than ch_num, a
    // res_num other than the item count, a type_num other than TYPE_CNT, or counts that ask for more
    // than RES_MAX_ITEMS items or than the bytes left hold, is refused with a log line and false, the
    // result unchanged.
    bool Read(FILE *f);

    // ---- further operations ----
    void ResetItems();
    // Sample counts of every item of the channel to 0, values kept.
    void ClearChCount(int idx_ch);
    // A new harmonic count; every item reset.
    void SetHarmNum(int harm_num);

protected:
    // Called under the lock after every SetResItem: must not call back into the result.
    virtual void OnResItemChanged(int ch, int freq, int harm);

    int FindChNoLock(int idx_dev, int idx_dev_ch) const;
    // The item index, or -1 outside the shape.
    long long ItemIndexOf(int ch, int freq, int harm) const;

    // The bytes of an item: its bad flag, then per statistic value, err, count and err2, little-endian.
    static constexpr size_t kItemBytes = 1 + TYPE_CNT * 16;
    // No lock.
    size_t ItemCount() const { return m_ItemBytes.size() / kItemBytes; }
    u8 *ItemAt(size_t idx) { return m_ItemBytes.data() + idx * kItemBytes; }
    const u8 *ItemAt(size_t idx) const { return m_ItemBytes.data() + idx * kItemBytes; }
    // Sets the number of items; the bytes of added items are left unset.
    void ResizeItems(size_t items);

    std::vector<ResChInfo> m_VtChInfo;
    std::vector<u8, ResItemAlloc<u8>> m_ItemBytes;
    std::vector<float> m_VtFreq;
    int m_ch_num = 0;
    int m_freq_num = 0;
    int m_harm_num = 0;
    float m_ax = 0.0f;
    float m_ay = 0.0f;
    float m_bx = 0.0f;
    float m_by = 0.0f;
    std::mutex m_mutex;

private:
    void ResetItemsNoLock();
    // The item run of a block of the version, into the items as sized; under the lock.
    void ReadItems(FILE *f, int version);
};

// value of statistic type at (freq, harm) of each (result, channel), in order.
void ResCollectValues(const std::vector<std::pair<CResult *, int>> &list, int type, int freq, int harm,
                      std::vector<float> *out);

// One channel of a merge: "<station name>_<channel index + 1>", the result it comes from and its
// channel index there.
struct ResMergeCh {
    std::string name;
    CResult *res = nullptr;
    int ch = 0;
};

// The channels of the merged results whose M electrode lies at one position, in the order met.
struct ResMergePos {
    float m_pos = 0.0f;
    std::vector<ResMergeCh> chs;
};

// Merges results of one line, each read from a file, into their M positions, in the order the
// positions are first met. Every result must have the first one's harmonic count and A position,
// and with check_b its B position too: otherwise the merge is refused with a log line (false, out
// empty), since files may disagree.
bool ResMerge(const std::vector<CResult *> &results, bool check_b, std::vector<ResMergePos> *out);

class CResultSip : public CResult {
public:
    // The item of (ch, 0, 0); asserts a result of at least one channel, frequency and harmonic.
    ResItem GetFirstResItem(int ch);
    // Multiplies value, err and err2 of the apparent resistivity of every item of the channel.
    void ScaleApp(int ch, float factor);
};

class CCsamtRes : public CResult {
public:
    // Both resistivity statistics (value and phase) rest on at least two samples.
    static bool IsItemValid(const ResItem &item);
    // The item of the station channel passes IsItemValid; a channel the result lacks asserts.
    bool IsResValid(int idx_dev, int idx_dev_ch, int freq, int harm);
    bool IsAllValid();
    // Every harmonic of (ch, freq) passes. No lock.
    bool IsFreqValid(int ch, int freq) const;
    int GetValidFreqNum(int ch);
};
