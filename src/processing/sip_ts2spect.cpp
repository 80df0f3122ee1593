/*
 * Turns recorded time series into harmonic spectra, one set per block of whole periods, and stores
 * them in a spectrum array. The parameters come first: period length, block length, bins and file
 * checks are derived from them on demand. A conversion checks layout and channels, opens the
 * recording and an optional reference, reads both in step, transforms block after block and yields
 * one item per harmonic. The list conversions then put the items of a recording in its own array
 * channel. Files, transform and work buffers are members, so one object runs one conversion at a
 * time.
 */
#include "processing/sip_ts2spect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/clog.h"
#include "processing/pub_define.h"
#include "processing/result.h"
#include "processing/sip_prm.h"
#include "processing/spect_algo.h"

namespace {

// Keeps the order of first appearance. Several result channels may belong to one device, which
// then appears in the list a single time.
void add_once(std::vector<int> *list, int value)
{
    if (std::find(list->begin(), list->end(), value) == list->end())
        list->push_back(value);
}

} // namespace

CSipTs2Spect::CSipTs2Spect() = default;
CSipTs2Spect::~CSipTs2Spect() = default;

void CSipTs2Spect::SetParam(int sample_rate, float freq_value, int harm_num, int waveform)
{
    m_sample_rate = sample_rate;
    m_freq_value = freq_value;
    m_harm_num = harm_num;
    m_waveform = waveform;
}

void CSipTs2Spect::SetPeriodsPerBlock(int periods)
{
    // Zero or a negative count becomes 1, so the bin and block arithmetic can rely on a positive
    // number of periods.
    m_periods = std::max(1, periods);
}

void CSipTs2Spect::ResetLists()
{
    m_converted.clear();
    m_failed.clear();
}

int CSipTs2Spect::GetPeriodLen() const
{
    // Written as a negated comparison so that a frequency that is not a number is refused as well.
    if (!(m_freq_value > 0.0f) || m_sample_rate <= 0)
        return 0;
    // 15 Hz at 0.25 Hz gives 60 samples. 2400 Hz at 7 Hz gives 342.86, rounded to 343; 343 x 7 =
    // 2401 is off by 1, within the 2.4 allowed below, so 343 is taken. 15 Hz at 4 Hz rounds 3.75
    // to 4, and 16 against 15 is refused.
    const double len = std::round(static_cast<double>(m_sample_rate) / m_freq_value);
    if (len < 1.0 || len > static_cast<double>(SMT_MAX_ROWS))
        return 0;
    const double rate = static_cast<double>(m_sample_rate);
    if (std::fabs(len * m_freq_value - rate) > std::fabs(rate * 1e-3))
        return 0;
    return static_cast<int>(len);
}

int CSipTs2Spect::GetBlockLen() const
{
    // The product is formed in 64 bits because a large period count would overflow an int before
    // the limit could be checked.
    const int64_t n = static_cast<int64_t>(GetPeriodLen()) * m_periods;
    return n > SMT_MAX_ROWS ? 0 : static_cast<int>(n);
}

int CSipTs2Spect::GetHarmBin(int i) const
{
    const int n = GetBlockLen();
    if (n <= 0 || i < 0 || !PubHarmOrderFits(m_waveform, i))
        return -1;
    // A block holds m_periods base periods, so the base frequency lies at bin m_periods and order
    // o at m_periods x o. With 4 periods of 60 samples (n = 240), order 3 falls on bin 12; bins
    // from 120 on are refused.
    const int64_t bin = static_cast<int64_t>(m_periods) * PubGetHarmOrder(m_waveform, i);
    return bin < 0 || bin >= n / 2 ? -1 : static_cast<int>(bin);
}

bool CSipTs2Spect::CheckLayout() const
{
    // Passing this check is what lets the conversion divide by the block length and index the
    // transform with the bins without testing them again.
    if (m_harm_num <= 0 || GetBlockLen() <= 0) {
        CLOG_WARN("SIP conversion refused: %d harmonics, %d Hz holds no whole period of %g Hz", m_harm_num,
                  m_sample_rate, static_cast<double>(m_freq_value));
        return false;
    }
    for (int i = 0; i < m_harm_num; ++i) {
        if (GetHarmBin(i) < 0) {
            CLOG_WARN("SIP conversion refused: harmonic %d of waveform %d lies past a block of %d samples", i,
                      m_waveform, GetBlockLen());
            return false;
        }
    }
    return true;
}

bool CSipTs2Spect::MatchesParam(CFormatSmt *smt, const std::string &path) const
{
    const SipPrmMeas &m = smt->GetPrmMeas();
    const float a = m.base_freq;
    const float b = m_freq_value;
    // Rate and harmonic count must be equal, while the frequency may differ by 1e-4 of the file's
    // value: 0.000025 Hz for a 0.25 Hz file. A frequency that is not a number fails the comparison
    // and is refused.
    if (m.samplerate == m_sample_rate && m.harm_num == m_harm_num && std::fabs(a - b) <= std::fabs(a * 1e-4f))
        return true;
    CLOG_WARN("SMT file %s refused: %d Hz, %g Hz, %d harmonics where %d Hz, %g Hz, %d are converted", path.c_str(),
              m.samplerate, static_cast<double>(a), m.harm_num, m_sample_rate, static_cast<double>(b), m_harm_num);
    return false;
}

bool CSipTs2Spect::Load(CFormatSmt *smt, const std::string &path)
{
    // A file that opens but does not match stays open on return. CheckFile and ConvertFile
    // therefore close the rows whatever the result.
    if (path.empty() || !smt->OpenRows(path.c_str())) {
        CLOG_WARN("SMT file '%s' could not be read", path.c_str());
        return false;
    }
    return MatchesParam(smt, path);
}

bool CSipTs2Spect::CheckFile(const std::string &path)
{
    const bool ok = CheckLayout() && Load(&m_smt_sig, path);
    m_smt_sig.CloseRows();
    return ok;
}

void CSipTs2Spect::PrepareFft(int n)
{
    // Recordings of one layout share the block length, so the transform and its buffers are built
    // once and reused until the length changes.
    if (n == m_fft_len && m_fft_coeff)
        return;
    m_fft_coeff.reset(new fft_cfg(static_cast<size_t>(n), false));
    m_fft_len = n;
    const size_t len = static_cast<size_t>(n);
    m_fft_work_in.resize(len);
    m_fft_work_out.resize(len);
    m_sig.resize(len);
    m_ref.resize(len);
}

void CSipTs2Spect::BlockSpect(const float *samples, std::vector<complex_t> *harm)
{
    // The transform of fft_real_forward, fed from the samples and read at the harmonic bins only:
    // of the n values of a long block a few are kept, so nothing else is copied.
    const size_t n = static_cast<size_t>(m_fft_len);
    for (size_t k = 0; k < n; ++k)
        m_fft_work_in[k] = fft_cfg::cpx_t(samples[k], 0.0);
    m_fft_coeff->transform(m_fft_work_in.data(), m_fft_work_out.data());
    // A cosine of amplitude A adds up to A x n / 2 at its bin in an unscaled transform. The factor
    // 2 / n brings that back to A, and m_scale converts it to the wanted unit.
    const double f = m_scale * 2.0 / m_fft_len;
    harm->resize(m_bins.size());
    for (size_t i = 0; i < m_bins.size(); ++i) {
        const fft_cfg::cpx_t &c = m_fft_work_out[static_cast<size_t>(m_bins[i])];
        (*harm)[i].re = static_cast<float>(f * c.real());
        (*harm)[i].im = static_cast<float>(f * c.imag());
    }
}

int CSipTs2Spect::ConvertFile(const SipTsSource &src, const SipTsSource *ref, std::vector<SpectItem> *out)
{
    // ConvertBlocks returns from many places with files open and items half written. Closing and
    // clearing here covers all of them, so on -1 the caller finds an empty vector.
    const int blocks = ConvertBlocks(src, ref, out);
    m_smt_sig.CloseRows();
    m_smt_ref.CloseRows();
    if (blocks < 0)
        out->clear();
    return blocks;
}

int CSipTs2Spect::ConvertBlocks(const SipTsSource &src, const SipTsSource *ref, std::vector<SpectItem> *out)
{
    if (!CheckLayout())
        return -1;
    // Both channels are checked before any file is opened, because they later select a column
    // within rows of MAX_CH_NUM values. A missing reference is passed over.
    for (const SipTsSource *s : {&src, ref}) {
        if (s != nullptr && (s->ch < 0 || s->ch >= MAX_CH_NUM)) {
            CLOG_WARN("SIP conversion refused: %s has no channel %d", s->path.c_str(), s->ch);
            return -1;
        }
    }
    if (!Load(&m_smt_sig, src.path))
        return -1;
    bool with_ref = false;
    int rows = m_smt_sig.GetRowsInFile();
    if (ref != nullptr) {
        if (!Load(&m_smt_ref, ref->path))
            return -1;
        // A reference that opens but holds no rows counts as no reference: the blocks then get
        // weight 1 and coherences of 0. Otherwise the shorter of the two recordings sets the
        // number of blocks.
        with_ref = m_smt_ref.GetRowsInFile() > 0;
        if (with_ref)
            rows = std::min(rows, m_smt_ref.GetRowsInFile());
    }

    const int n = GetBlockLen();
    // Rows after the last whole block are dropped: 1000 rows with n = 240 give 4 blocks and leave
    // 40 rows unused.
    const int blocks = rows / n;
    if (blocks > SPECT_MAX_BLOCKS) {
        CLOG_WARN("SIP conversion refused: %s holds %d blocks, at most %d are kept", src.path.c_str(), blocks,
                  SPECT_MAX_BLOCKS);
        return -1;
    }
    m_bins.resize(static_cast<size_t>(m_harm_num));
    for (int i = 0; i < m_harm_num; ++i)
        m_bins[static_cast<size_t>(i)] = GetHarmBin(i);
    // A recording shorter than one block sizes nothing: a block may be very long.
    if (blocks == 0) {
        out->clear();
        return 0;
    }
    PrepareFft(n);
    // The rows of whole blocks, about a chunk of the file at a time (at least one block, at most
    // what the file holds).
    const int chunk_blocks = std::max(1, std::min(blocks, static_cast<int>(SMT_CHUNK_ROWS) / n));
    const size_t chunk_values = static_cast<size_t>(chunk_blocks) * static_cast<size_t>(n) * MAX_CH_NUM;
    m_rows_sig.resize(chunk_values);
    m_rows_ref.resize(with_ref ? chunk_values : 0);

    // Every field of every item is set below: the caller's vector is only sized.
    out->resize(static_cast<size_t>(blocks) * static_cast<size_t>(m_harm_num));
    for (int k0 = 0; k0 < blocks; k0 += chunk_blocks) {
        // The last run may be shorter: 10 blocks read 4 at a time come as 4, 4 and 2.
        const int count = std::min(chunk_blocks, blocks - k0);
        const int chunk_rows = count * n;
        // Both files advance by the same number of rows, which keeps block k of the signal beside
        // block k of the reference.
        if (!m_smt_sig.ReadRows(chunk_rows, m_rows_sig.data()) ||
            (with_ref && !m_smt_ref.ReadRows(chunk_rows, m_rows_ref.data()))) {
            CLOG_WARN("SIP conversion failed: %s or its reference ended before block %d of %d", src.path.c_str(),
                      k0, blocks);
            return -1;
        }
        for (int j = 0; j < count; ++j) {
            // The rows hold MAX_CH_NUM values each, so block j starts j x n rows into the buffer.
            const size_t at = static_cast<size_t>(j) * static_cast<size_t>(n) * MAX_CH_NUM;
            const float *sig_rows = m_rows_sig.data() + at;
            m_smt_sig.GetChDataOf(sig_rows, src.ch, n, m_sig.data());
            const bool over = CFormatSmt::IsOverRangeOf(sig_rows, src.ch, n);
            BlockSpect(m_sig.data(), &m_harm_sig);
            // A sample that is no number, or one too large for its gain, gives spectra that are no
            // numbers: they are no measurement, so the block is neither valid nor good.
            bool finite = true;
            for (const complex_t &h : m_harm_sig)
                finite = finite && std::isfinite(h.re) && std::isfinite(h.im);
            float weight = 1.0f;
            float coh_ts = 0.0f;
            float coh_sp = 0.0f;
            if (with_ref) {
                m_smt_ref.GetChDataOf(m_rows_ref.data() + at, ref->ch, n, m_ref.data());
                BlockSpect(m_ref.data(), &m_harm_ref);
                // The sign is dropped, so a recording with reversed polarity is rated like one
                // with the right polarity.
                coh_ts = std::fabs(algo_corr_coef(m_sig.data(), m_ref.data(), n));
                coh_sp = std::fabs(SpectAlgoCoherence(&m_harm_sig, &m_harm_ref));
                // The weight follows the time-domain correlation; coh_sp is stored beside it but
                // does not enter here. A correlation that is not a number gets the curve's small
                // fixed weight.
                weight = SpectWeightOfCoh(coh_ts);
            }
            // Items are block-major: with 16 harmonics, harmonic 3 of block 5 is item 5 x 16 + 3 =
            // 83. store_items takes the index apart the same way.
            const size_t first = static_cast<size_t>(k0 + j) * static_cast<size_t>(m_harm_num);
            for (int i = 0; i < m_harm_num; ++i) {
                SpectItem &it = (*out)[first + static_cast<size_t>(i)];
                it.cpx = m_harm_sig[static_cast<size_t>(i)];
                it.m_valid = finite;
                // Being over range makes a block bad but leaves it valid, so its values still
                // count as received. Spectra that are not finite lose both.
                it.judge = over || !finite ? 1 : 0;
                it.weight = weight;
                it.coh_ts = coh_ts;
                it.coh_sp = coh_sp;
            }
        }
    }
    return blocks;
}

namespace {

// Stores the block-major items of one conversion into channel ch of out from stack block first.
bool store_items(const std::vector<SpectItem> &items, int harm_num, int ch, int first, CSpectArray *out)
{
    // Relies on harm_num above 0, which a successful ConvertFile has already established. Space is
    // reserved up front so that the item index below lies inside the array.
    const int blocks = static_cast<int>(items.size()) / harm_num;
    if (!out->DoReserveCalNum(first + blocks))
        return false;
    for (size_t j = 0; j < items.size(); ++j) {
        const int jj = static_cast<int>(j);
        // With 16 harmonics, item 35 is harmonic 3 (35 % 16) of block 2 (35 / 16).
        out->DoSetItemOf(ch, 0, jj % harm_num, first + jj / harm_num, items[j]);
    }
    return true;
}

} // namespace

bool CSipTs2Spect::ConvertStations(const std::vector<SipTsSource> &list, const SipTsSource *ref, CSpectArray *out)
{
    // The array starts with no stack blocks and grows to the longest recording. Shorter recordings
    // leave reset items, which are not valid, in the later blocks.
    if (!out->DoInit(static_cast<int>(list.size()), 1, m_harm_num, 0, -1, 2))
        return false;
    std::vector<SpectItem> items;
    for (size_t i = 0; i < list.size(); ++i) {
        if (ConvertFile(list[i], ref, &items) < 0 || !store_items(items, m_harm_num, static_cast<int>(i), 0, out))
            return false;
    }
    return true;
}

bool CSipTs2Spect::ConvertWithResult(const std::vector<SipTsSource> &list, const SipTsSource *ref,
                                     CResult *result, CSpectArray *src, CSpectArray *out, bool bookkeeping)
{
    const int ch_num = result->GetChNum();
    // Entries are matched to channels by position, so too few would leave a channel without a
    // recording. Extra entries are accepted and merely get empty lines in out.
    if (static_cast<int>(list.size()) < ch_num) {
        CLOG_WARN("SIP conversion refused: %d recordings for %d result channels", static_cast<int>(list.size()),
                  ch_num);
        return false;
    }
    if (!out->DoInit(static_cast<int>(list.size()), 1, m_harm_num, 0, -1, 2))
        return false;
    bool ok = true;
    std::vector<SpectItem> items;
    for (int i = 0; i < ch_num; ++i) {
        const ResChInfo info = result->GetChInfo(i);
        if (info.ch_type != SIP_CH_ELECTRIC)
            continue;
        const int blocks = ConvertFile(list[static_cast<size_t>(i)], ref, &items);
        if (blocks < 0)
            ok = false;
        // A recording that converts to 0 blocks is booked as failed although it does not by itself
        // make the result false. A device with several channels can end up in both lists.
        if (bookkeeping)
            add_once(blocks > 0 ? &m_converted : &m_failed, info.idx_dev);
        if (blocks > 0) {
            // The store stands before the && so that it still runs when an earlier channel has
            // already failed.
            ok = store_items(items, m_harm_num, i, 0, out) && ok;
            continue;
        }
        // Nothing converted: the instrument's own spectra of the channel stand in.
        const int harm = std::min(m_harm_num, src->DoGetBuffHarmNum());
        if (i >= src->DoGetBuffChNum() || src->DoGetBuffFreqNum() < 1) {
            CLOG_WARN("SIP conversion: no source spectra for result channel %d", i);
            ok = false;
            continue;
        }
        // The count before growth is where the copied blocks begin. If out holds 10 blocks and the
        // source uses 6, they go to blocks 10 to 15, leaving the blocks converted for other
        // channels as they are.
        const int used = src->DoGetCalNumUsed();
        const int first = out->DoGetBuffCalNum();
        if (used <= 0)
            continue;
        if (!out->DoAddCalBlocks(used)) {
            ok = false;
            continue;
        }
        for (int b = 0; b < used; ++b)
            for (int h = 0; h < harm; ++h)
                out->DoSetItemOf(i, 0, h, first + b, src->DoGetItemOf(i, 0, h, b));
    }
    return ok;
}
