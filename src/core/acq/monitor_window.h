// The reading side of the live raw monitor: what one plot of it shows of an acquisition object's
// raw spool. Each refresh takes a few new samples of every followed channel under the object's
// lock, turns their 32-bit sample indexes into 64-bit keys, keeps the newest show length of values
// for the statistics, and places the window of exactly one show length that the plot's key axis
// shows. The plots (views/plot_monitor.h) only draw what it gives.
//
// Keys are 64-bit and each read's first index is taken as the one nearest the channel's previous
// end, so a stream keeps a continuous window when its indexes pass 2^31 (about a day at 24 kHz) or
// wrap at 2^32; a station that restarts lower down gives lower keys, drawn where they fall.
//
// GUI thread only (one object per plot); the acquisition object it reads is shared with "Cmd_Recv",
// which writes the spool under the same lock.
#ifndef VEXA_CORE_ACQ_MONITOR_WINDOW_H
#define VEXA_CORE_ACQ_MONITOR_WINDOW_H

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "core/acq/geo_acq.h"

enum : int {
    MONITOR_SHOW_LEN_DEFAULT = 1024,  // samples, also what a show length of 0 or below becomes
    MONITOR_WINDOWS_KEPT = 3,         // show lengths of curve a plot keeps for dragging back
};

struct MonitorPoint {
    int64_t key;  // sample index
    double mv;
};

// Over the kept values; all 0 while none are kept.
struct MonitorStats {
    double min_mv = 0.0;
    double max_mv = 0.0;
    double std_mv = 0.0;  // population: divided by the number of values
};

class CMonitorWindow {
public:
    CMonitorWindow() = default;

    // The object read from; none reads nothing. Shared, so that a station rebuilding its objects
    // never leaves the monitor reading a freed one.
    void SetGeoAcq(const CGeoAcqPtr &acq) { m_acq = acq; }
    const CGeoAcqPtr &GetGeoAcq() const { return m_acq; }

    // A show length of 0 or below is taken as MONITOR_SHOW_LEN_DEFAULT.
    void SetShowLen(int len);
    int GetShowLen() const { return m_show_len; }

    // Follows channel ch of the object (0-5); again for a followed channel changes nothing.
    void AddChannel(int ch);
    // Ascending.
    std::vector<int> GetChannels() const;

    // Forgets every channel's values and keys and the window.
    void Reset();

    // One refresh from the bound object: up to max_new samples of every channel in ascending
    // order, each read under the object's lock. False when no channel had anything new (window and
    // statistics unchanged), also without an object, without its board, or for max_new of 0.
    bool Refresh(int max_new);

    // The steps of a refresh, for samples at hand: Begin with the object's raw start, Take for each
    // channel that got samples (first: the index of volts[0]), End.
    void Begin(uint32_t raw_start);
    void Take(int ch, uint32_t first, const float *volts, int n);
    bool End();

    // The window of the last refresh with new data: end - start is the show length. Both 0 before
    // the first.
    int64_t GetWindowStart() const { return m_win_start; }
    int64_t GetWindowEnd() const { return m_win_end; }
    // A plot keeps its curves from this key on (MONITOR_WINDOWS_KEPT show lengths).
    int64_t GetCurveStart() const { return m_win_start - int64_t(MONITOR_WINDOWS_KEPT - 1) * m_show_len; }

    // What the last refresh took of ch, in read order; empty when it took nothing.
    const std::vector<MonitorPoint> &GetNew(int ch) const;
    // The statistics of ch's kept values as the last refresh with new data left them.
    MonitorStats GetStats(int ch) const;
    // ch's kept values: at most the show length, oldest first.
    const std::deque<double> &GetKept(int ch) const;

private:
    struct Channel {
        std::deque<double> kept;
        std::vector<MonitorPoint> fresh;
        int64_t next_key = 0;  // the key after the last one taken
        bool has_key = false;
        MonitorStats stats;
    };

    // The 64-bit key of index nearest to near.
    static int64_t Extend(uint32_t index, int64_t near);
    static MonitorStats StatsOf(const std::deque<double> &values);

    CGeoAcqPtr m_acq;
    int m_show_len = MONITOR_SHOW_LEN_DEFAULT;
    std::map<int, Channel> m_ch;
    std::vector<float> m_buf;
    // The refresh under way.
    int64_t m_raw_start = 0;
    int64_t m_end = 0;
    bool m_any_new = false;
    // The last window; once one is placed, a raw start that moved is read near its end.
    int64_t m_win_start = 0;
    int64_t m_win_end = 0;
    bool m_has_window = false;
};

#endif
