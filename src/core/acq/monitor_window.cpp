/*
 * Turns batches of raw samples into each channel's curve points and statistics, plus one window
 * shared by all channels. A refresh runs Begin, then Take for each channel that got samples, then
 * End. Begin clears the fresh points and sets a provisional end, Take pushes that end forward, and
 * End alone places the window and trims the kept values. The channel furthest ahead therefore
 * decides where the window lies.
 */
#include "core/acq/monitor_window.h"

#include <algorithm>
#include <cmath>

namespace {

// GetNew and GetKept return references, so a channel that is not followed needs an empty object
// that outlives the call.
const std::vector<MonitorPoint> kNoPoints;
const std::deque<double> kNoValues;

}  // namespace

void CMonitorWindow::SetShowLen(int len)
{
    m_show_len = len > 0 ? len : MONITOR_SHOW_LEN_DEFAULT;
}

void CMonitorWindow::AddChannel(int ch)
{
    // Indexing the map inserts an empty channel, or leaves a followed one with its values.
    m_ch[ch];
}

std::vector<int> CMonitorWindow::GetChannels() const
{
    std::vector<int> out;
    for (const auto &c : m_ch)
        out.push_back(c.first);
    return out;
}

void CMonitorWindow::Reset()
{
    // Only the contents are replaced, so the channels stay followed. With no window placed, the
    // next Begin takes the raw start as it comes, without extending it.
    for (auto &c : m_ch)
        c.second = Channel();
    m_win_start = 0;
    m_win_end = 0;
    m_has_window = false;
}

bool CMonitorWindow::Refresh(int max_new)
{
    // Every raw call of the object asserts its board: a station may offer a method without one.
    if (!m_acq || max_new <= 0 || !m_acq->GetBoard())
        return false;
    m_buf.resize(size_t(max_new));
    Begin(m_acq->GetRawStart());
    for (const auto &c : m_ch) {
        // A negative channel would turn into a huge number in the unsigned cast below.
        if (c.first < 0)
            continue;
        uint32_t first = 0;
        // The lock covers only the copy into m_buf; converting and storing happen after it is
        // released.
        m_acq->Lock();
        const int n = m_acq->ReadRawCh(uint32_t(c.first), m_buf.data(), max_new, &first);
        m_acq->Unlock();
        Take(c.first, first, m_buf.data(), n);
    }
    return End();
}

void CMonitorWindow::Begin(uint32_t raw_start)
{
    // The raw start stays where it was until a restart or a new start moves it; a moved one lies
    // near the data it restarted.
    if (!m_has_window)
        m_raw_start = int64_t(raw_start);
    else if (raw_start != uint32_t(uint64_t(m_raw_start)))
        m_raw_start = Extend(raw_start, m_win_end);
    m_end = m_raw_start + m_show_len;
    m_any_new = false;
    for (auto &c : m_ch)
        c.second.fresh.clear();
}

void CMonitorWindow::Take(int ch, uint32_t first, const float *volts, int n)
{
    auto it = m_ch.find(ch);
    if (it == m_ch.end() || n <= 0)
        return;
    Channel &c = it->second;
    // A channel's first batch has no previous end to be measured from, so the raw start serves as
    // its reference.
    const int64_t key0 = Extend(first, c.has_key ? c.next_key : m_raw_start);
    c.fresh.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const double mv = double(volts[i]) * 1000.0;
        c.fresh.push_back(MonitorPoint{key0 + i, mv});
        c.kept.push_back(mv);
    }
    c.next_key = key0 + n;
    c.has_key = true;
    m_end = std::max(m_end, c.next_key);
    m_any_new = true;
}

bool CMonitorWindow::End()
{
    if (!m_any_new)
        return false;
    // The window sits at the raw start until the data passes its end, then follows the newest
    // sample.
    m_win_start = m_raw_start + m_show_len >= m_end ? m_raw_start : m_end - m_show_len;
    m_win_end = m_win_start + m_show_len;
    m_has_window = true;
    // Channels without new samples are visited too, so a shortened show length trims them as well.
    for (auto &c : m_ch) {
        std::deque<double> &kept = c.second.kept;
        if (kept.size() > size_t(m_show_len))
            kept.erase(kept.begin(), kept.end() - m_show_len);
        c.second.stats = StatsOf(kept);
    }
    return true;
}

const std::vector<MonitorPoint> &CMonitorWindow::GetNew(int ch) const
{
    auto it = m_ch.find(ch);
    return it == m_ch.end() ? kNoPoints : it->second.fresh;
}

MonitorStats CMonitorWindow::GetStats(int ch) const
{
    auto it = m_ch.find(ch);
    return it == m_ch.end() ? MonitorStats() : it->second.stats;
}

const std::deque<double> &CMonitorWindow::GetKept(int ch) const
{
    auto it = m_ch.find(ch);
    return it == m_ch.end() ? kNoValues : it->second.kept;
}

int64_t CMonitorWindow::Extend(uint32_t index, int64_t near)
{
    // The difference modulo 2^32, taken as the signed step nearest to zero.
    const uint32_t d = index - uint32_t(uint64_t(near));
    // With near at 4294967290, index 4 gives d = 10 and key 4294967300, past the wrap. With near
    // at 150, index 100 gives d = 2^32 - 50, which becomes a step of -50 and key 100.
    return d < 0x80000000u ? near + int64_t(d) : near + int64_t(d) - (int64_t(1) << 32);
}

MonitorStats CMonitorWindow::StatsOf(const std::deque<double> &values)
{
    MonitorStats s;
    if (values.empty())
        return s;
    double sum = 0.0;
    s.min_mv = values.front();
    s.max_mv = values.front();
    for (double v : values) {
        sum += v;
        s.min_mv = std::min(s.min_mv, v);
        s.max_mv = std::max(s.max_mv, v);
    }
    const double mean = sum / double(values.size());
    double sq = 0.0;
    // The deviations need the finished mean, hence a second pass: values 1 and 3 have mean 2,
    // squares summing to 2, and a deviation of 1.
    for (double v : values)
        sq += (v - mean) * (v - mean);
    s.std_mv = std::sqrt(sq / double(values.size()));
    return s;
}
