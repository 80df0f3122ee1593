// The array SIP and CSAMT dialogs at field scale: the real dialogs, offscreen, over N simulated
// stations found by discovery (the dialog tests' stations), each station announcing a block per round
// to the "get info" the main window sends, the dialog's own ticks fetching spectra and results, the
// results page in front as an operator watches it. Per round, on the GUI thread (the one this program
// measures from): its processor time per result update and per round (and as a share of a core over
// the round's wall time), the lateness of a 50 ms timer (p50, p99, max), the points final, and the
// resident size per 100 blocks held (a block: one station's stack block).
//
//   CSAMT: stations of electric channels 3 and 4 computed with coil C1, which the first station
//          carries on channel 0, 40 entries of 5 harmonics (points: stations x 2 x 40 x 5); a round releases one entry's two stack blocks
//          on every station, so after round r, r x 10 points per station are final. After the rounds
//          every block is released: every point must be final and the CRS saved by itself.
//   SIP:   stations of 6 electric channels, 3 harmonics, a block per station per round; after the
//          rounds the stations hold --held blocks each, then the Stop with its SRS save: the longest
//          the GUI thread did not come back to its event loop meanwhile. The file dialog is answered
//          after choose_ms with its event loop running, as its own loop runs while an operator
//          chooses (0: at once, which joins its opening and the save's first slice into one block).
//
// Goals beside the figures (field scale, 64 stations): CSAMT GUI thread <= 10 % of a core, lateness
// p99 <= 100 ms, max <= 300 ms, every point final and the CRS saved; SIP GUI thread <= 5 %, lateness
// p99 <= 50 ms, max <= 300 ms, the Stop's save blocking <= 300 ms.
//
// The SIP line: 6 electrodes a station every 20 m from 0, A and B one line's length beyond its ends,
// so that the line is the middle third of AB (where a gradient array measures) and no electrode
// lies on a source, at any station count.
//
// A run whose press was refused, that left a station out (not started, its blocks missing from the
// results), or whose survey did not end (points not final, the file not saved) prints FAILED with
// the reason instead of its summary and ends with status 1; the table ends with status 1 when one
// of its runs did.
//
// Run: ./bench_field_scale                 every method at 16, 32, 64 stations, one process each
//      ./bench_field_scale csamt 64 [rounds] [round_ms] [before]
//      ./bench_field_scale sip 64 [rounds] [round_ms] [held] [choose_ms]
// By default 5 rounds of 2 s (CSAMT: 3.5 times the field's block every 7 s) or 1 s (SIP: 32 times a
// field rate), 300 blocks held before the SIP Stop, 300 ms in its file dialog; about a minute and a
// half for the whole table on two cores. CSAMT's `before` entries are released (and left to settle,
// unmeasured) before the rounds: with 34 the rounds are the last of the survey, its plots nearly
// full, as the field sees them most of the time. VEXA_BENCH_SMOKE=1 (bench_smoke.h): the table at 16
// stations only, 2 short rounds, 10 blocks held, and the same defaults for a run with fewer
// arguments.
// Pin it (taskset -c 2,3) on a shared machine; the figures are the GUI thread's own.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "bench_counts.h"
#include "bench_smoke.h"
#include "tmp_guard.h"
#include "core/csamt_station.h"
#include "core/enter_mode.h"
#include "core/meas/geo_meas_csamt.h"
#include "core/sip_station.h"
#include "core/station/dev_mgr.h"
#include "foundation/clog.h"
#include "methods/csamt/dlg_csamt_main.h"
#include "methods/csamt/model_csamt_dev_lay.h"
#include "methods/sip/dlg_sip_main.h"
#include "methods/sip/model_sip_dev_lay.h"
#include "ui/ui_wait_window.h"
#include "views/modal_answers.h"

namespace {

constexpr int kLateTickMs = 50;
constexpr int kCsamtEntries = 40;
constexpr int kCsamtHarms = 5;
constexpr int kCsamtStacks = 2;
constexpr int kSipHarms = 3;
constexpr int kSipChannels = 6;
constexpr long kSipMn = 20;
constexpr long kSipFirstPole = 0;
constexpr int kFinaleMs = 120000;
// A field rate: a block per station every 32 s (SIP at 1/16 Hz, two periods).
constexpr double kFieldBlockSecs = 32.0;
constexpr double kSurveyHours = 10.0;

struct Goals {
    double gui_pct, p99_ms, max_ms;
};
constexpr Goals kCsamtGoals{10.0, 100.0, 300.0};
constexpr Goals kSipGoals{5.0, 50.0, 300.0};
constexpr double kStopGoalMs = 300.0;

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double ResidentMb()
{
    long pages = 0, resident = 0;
    if (FILE *f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double Quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

// How late a 50 ms timer of the GUI thread fires, each time it fires.
class Lateness {
public:
    Lateness()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double now = double(m_clock.nsecsElapsed()) / 1e6;
            m_samples.push_back(std::max(0.0, now - m_last - kLateTickMs));
            m_last = now;
        });
        m_clock.start();
        m_timer.start(kLateTickMs);
    }
    // The samples since the last call.
    std::vector<double> Take()
    {
        std::vector<double> out;
        out.swap(m_samples);
        return out;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0.0;
    std::vector<double> m_samples;
};

// The event loop runs for ms, or until done holds (checked every 50 ms); true when it held.
template <class Done>
bool RunLoop(int ms, Done done)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (done())
            return true;
        QEventLoop loop;
        QTimer::singleShot(kLateTickMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

// The main window's periodic "get info": sent, not awaited (its replies come when they come).
void PostGetInfo(const CDevPtr &dev, std::vector<std::shared_ptr<CCmdTxGetInfo>> *keep)
{
    auto cmd = std::make_shared<CCmdTxGetInfo>(dev);
    cmd->SetParamS8(GET_INFO_TAG_STATUS, 1);
    g_job_get_info->AddCmd(cmd, true);
    keep->push_back(cmd);
}

struct Round {
    double wall_s = 0, cpu_s = 0;
    int updates = 0;
    std::vector<double> late;
    long final_points = 0, want_final = 0, points = 0;
    double rss_mb = 0;
    long blocks_held = 0;
};

void PrintHeader()
{
    std::printf("%-6s %4s %6s %7s %8s %7s %8s %8s %8s %8s %8s %13s %9s\n", "method", "N", "round", "wall_s",
                "gui_ms", "gui_%", "upd", "ms/upd", "late50", "late99", "lateMax", "final/want", "kB/100bl");
}

void PrintRound(const char *method, int n, const std::string &label, const Round &r, double kb_per_100)
{
    std::printf("%-6s %4d %6s %7.2f %8.1f %7.1f %8d %8.2f %8.1f %8.1f %8.1f %6ld/%-6ld %9.1f\n", method, n,
                label.c_str(), r.wall_s, 1e3 * r.cpu_s, r.wall_s > 0 ? 100.0 * r.cpu_s / r.wall_s : 0.0, r.updates,
                r.updates > 0 ? 1e3 * r.cpu_s / r.updates : 0.0, Quantile(r.late, 0.5), Quantile(r.late, 0.99),
                r.late.empty() ? 0.0 : *std::max_element(r.late.begin(), r.late.end()), r.final_points, r.want_final,
                kb_per_100);
    std::fflush(stdout);
}

// The rounds' medians and worst, with the goals beside: one line to compare runs by.
void PrintSummary(const char *method, int n, const std::vector<Round> &rounds, const Goals &g, const std::string &extra)
{
    std::vector<double> pct, per_upd, p99, mx;
    for (const Round &r : rounds) {
        pct.push_back(r.wall_s > 0 ? 100.0 * r.cpu_s / r.wall_s : 0.0);
        per_upd.push_back(r.updates > 0 ? 1e3 * r.cpu_s / r.updates : 0.0);
        p99.push_back(Quantile(r.late, 0.99));
        mx.push_back(r.late.empty() ? 0.0 : *std::max_element(r.late.begin(), r.late.end()));
    }
    const double worst = mx.empty() ? 0.0 : *std::max_element(mx.begin(), mx.end());
    std::printf("SUMMARY %-5s N=%-3d gui%%=%.1f (%.1f-%.1f, goal <= %.0f)  ms/update=%.2f  late p99=%.1f ms "
                "(goal <= %.0f)  max=%.1f ms (goal <= %.0f)  %s\n",
                method, n, Quantile(pct, 0.5), pct.empty() ? 0.0 : *std::min_element(pct.begin(), pct.end()),
                pct.empty() ? 0.0 : *std::max_element(pct.begin(), pct.end()), g.gui_pct, Quantile(per_upd, 0.5),
                Quantile(p99, 0.5), g.p99_ms, worst, g.max_ms, extra.c_str());
    std::fflush(stdout);
}

// With VEXA_SHOT_DIR set, a picture of the dialog as the rounds leave it, to look at.
void SaveShot(QWidget *dlg, const char *method, int n)
{
    const QString dir = qEnvironmentVariable("VEXA_SHOT_DIR");
    if (!dir.isEmpty())
        dlg->grab().save(QStringLiteral("%1/field_scale_%2_%3.png").arg(dir).arg(QLatin1String(method)).arg(n));
}

// Measures one round: the caller's announce, then the event loop for round_ms.
template <class Announce, class Final>
Round MeasureRound(Lateness &late, int *updates, int round_ms, Announce announce, Final final_points)
{
    Round r;
    late.Take();
    *updates = 0;
    QElapsedTimer wall;
    wall.start();
    const double c0 = ThreadCpuSeconds();
    announce();
    RunLoop(round_ms, [] { return false; });
    r.cpu_s = ThreadCpuSeconds() - c0;
    r.wall_s = double(wall.nsecsElapsed()) / 1e9;
    r.updates = *updates;
    r.late = late.Take();
    r.final_points = final_points();
    r.rss_mb = ResidentMb();
    return r;
}

void HeldLine(const char *method, int n, double kb_per_100)
{
    const double blocks_10h = kSurveyHours * 3600.0 / kFieldBlockSecs * n;
    std::printf("HELD    %-5s N=%-3d %.1f kB per 100 blocks held; a %.0f-hour survey at a block per station every "
                "%.0f s (%.0f blocks) holds %.0f MB\n",
                method, n, kb_per_100, kSurveyHours, kFieldBlockSecs, blocks_10h,
                kb_per_100 * blocks_10h / 100.0 / 1024.0);
}

// The run's failure, printed in place of its summary, and the status to end with.
int Failed(const char *method, int n, const std::string &why)
{
    std::printf("FAILED  %-5s N=%-3d %s\n", method, n, why.c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "bench_field_scale: %s at %d stations failed: %s\n", method, n, why.c_str());
    return 1;
}

// Empty when every station received a request of code, else how many did not and the first few.
template <class Stations> std::string NotStarted(const Stations &st, int code)
{
    constexpr int kNamed = 5;
    std::string names;
    int left = 0;
    for (const auto &s : st) {
        if (s->count(code) == 0 && left++ < kNamed)
            names += (names.empty() ? "" : ", ") + s->st.name;
    }
    if (left == 0)
        return std::string();
    return std::to_string(left) + " of " + std::to_string(st.size()) + " stations not started (" + names +
           (left > kNamed ? ", ..." : "") + ")";
}

// The boxes the dialog showed beyond the expected ones, for a failure's reason.
std::string ShownBeyond(const view_test::Dialogs &dialogs, size_t expected)
{
    std::string out;
    for (size_t i = expected; i < dialogs.seen.size(); ++i)
        out += " [" + dialogs.seen[i].title.toStdString() + ": " + dialogs.seen[i].text.toStdString() + "]";
    return out;
}

// --- CSAMT ---------------------------------------------------------------------------------------

// Entries from 1 Hz to 1000 Hz at 24000 Hz, two seconds each: every harmonic up to the 9th lies
// below half the rate.
std::vector<sim::CsamtEntry> CsamtEntries()
{
    std::vector<sim::CsamtEntry> out;
    for (int i = 0; i < kCsamtEntries; ++i) {
        const float f = float(std::round(std::pow(1000.0, double(i) / (kCsamtEntries - 1)) * 100.0) / 100.0);
        out.push_back({24000, f, std::max(1, int(std::lround(2.0 * f))), 0.0f});
    }
    return out;
}

sim::CsamtParams CsamtStationParams(int station)
{
    sim::CsamtParams p;
    p.waveform = 0;
    p.harm_num = kCsamtHarms;
    p.entries = CsamtEntries();
    p.freq_num = int16_t(p.entries.size());
    p.mn = 20.0f;
    p.first_pole = 0.0f;
    p.file = "field";
    p.e = {{3, uint16_t(2 * station), "C1"}, {4, uint16_t(2 * station + 1), "C1"}};
    if (station == 0)
        p.h = {{0, "C1"}};
    else
        p.h = {};
    return p;
}

// Every block held, those of entries past released_entries left out of the mask.
sim::SpectScript CsamtSpectra(int station, int released_entries)
{
    sim::SpectScript s;
    s.method = GEO_CSAMT;
    s.ch_mask = station == 0 ? 0x19 : 0x18;
    s.freq_num = kCsamtEntries;
    s.harm_num = kCsamtHarms;
    s.blocks = kCsamtStacks * kCsamtEntries;
    s.same_every_block = true;
    for (int b = 0; b < s.blocks; ++b)
        if (b % kCsamtEntries >= released_entries)
            s.hidden.push_back(b);
    s.amp_f.assign(size_t(kCsamtEntries * 6 * kCsamtHarms), 0.0);
    s.phase_f.assign(s.amp_f.size(), 0.0);
    for (int f = 0; f < kCsamtEntries; ++f)
        for (int h = 0; h < kCsamtHarms; ++h) {
            auto at = [&](int ch) { return size_t((f * 6 + ch) * kCsamtHarms + h); };
            s.amp_f[at(0)] = 0.002;
            s.phase_f[at(0)] = 0.3;
            for (int ch : {3, 4}) {
                s.amp_f[at(ch)] = 2.5e-3 / (1 + h);
                s.phase_f[at(ch)] = 0.3 + 0.785;
            }
        }
    return s;
}

// The survey file gone, the stations' commands and the measurement cleared, the device table empty:
// the next run starts from nothing.
template <class Stations, class Meas> int EndRun(Stations &st, Meas &meas, const std::string &file)
{
    std::remove(file.c_str());
    for (auto &s : st)
        s->acq->ClearDevCmds();
    meas.ClearGeoAcqs();
    CDevMgr::Instance()->SetDevList({});
    UiSetWaitHook(nullptr);
    return 0;
}

int RunCsamt(int n, int rounds, int round_ms, int before)
{
    std::vector<std::unique_ptr<csamt_test::CsamtStation>> st;
    for (int i = 0; i < n; ++i)
        st.push_back(std::make_unique<csamt_test::CsamtStation>("fc", CsamtStationParams(i)));
    std::vector<CDevPtr> devs;
    for (auto &s : st) {
        if (!s->found()) {
            std::fprintf(stderr, "station %s not found\n", s->st.name.c_str());
            return 1;
        }
        devs.push_back(s->dev);
    }
    CGeoMeasCsamt meas;
    CDevMgr::Instance()->SetDevList(devs);
    LoadDevsToMeas(&meas, devs, GEO_CSAMT);
    meas.LoadParamFromGeoAcq();
    UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
    view_test::Dialogs dialogs;
    const std::string crs = QDir::tempPath().toStdString() + "/bench_field_scale_" + std::to_string(getpid()) + ".CRS";
    std::remove(crs.c_str());
    int updates = 0;
    std::string failure;
    QObject::connect(&meas, &CGeoMeas::resultUpdated, [&updates] { ++updates; });
    {
        DlgCsamtMain dlg(&meas, nullptr);
        dlg.setWindowState(Qt::WindowNoState);
        dlg.resize(1400, 760);
        dlg.show();
        if (!QTest::qWaitForWindowExposed(&dlg))
            std::fprintf(stderr, "the dialog was not exposed\n");
        dlg.findChild<QPushButton *>("btnStartAcq")->click();
        if (!dialogs.seen.empty())
            return Failed("csamt", n, "the start was refused:" + ShownBeyond(dialogs, 0));
        const std::string left_out = NotStarted(st, CMD_CODE_CSAMT_START);
        if (!left_out.empty())
            return Failed("csamt", n, left_out);
        // Electric channels 3 and 4 of every station.
        if (meas.GetResult()->GetChNum() != 2 * n)
            return Failed("csamt", n,
                          "the results hold " + std::to_string(meas.GetResult()->GetChNum()) + " channels, not " +
                              std::to_string(2 * n));
        dlg.findChild<QTabWidget *>("tabRight")->setCurrentIndex(1);
        const long points = long(meas.GetResult()->GetChNum()) * kCsamtEntries * kCsamtHarms;
        auto final_points = [&] {
            long done = 0;
            CResult *res = meas.GetResult();
            for (int k = 0; k < res->GetChNum(); ++k)
                for (int f = 0; f < kCsamtEntries; ++f)
                    for (int h = 0; h < kCsamtHarms; ++h)
                        done += res->GetResItem(k, f, h).stat[RES_APP].count >= kCsamtStacks;
            return done;
        };
        Lateness late;
        std::vector<std::shared_ptr<CCmdTxGetInfo>> keep;
        before = std::max(0, std::min(before, kCsamtEntries - rounds));
        if (before > 0) {
            for (size_t i = 0; i < st.size(); ++i) {
                st[i]->acq_sim.set_spect(CsamtSpectra(int(i), before));
                PostGetInfo(st[i]->dev, &keep);
            }
            const long want = long(before) * 2 * kCsamtHarms * n;
            if (!RunLoop(kFinaleMs, [&] { return final_points() >= want; }))
                return Failed("csamt", n,
                              "the entries released before the rounds did not become final (" +
                                  std::to_string(final_points()) + "/" + std::to_string(want) + ")");
            RunLoop(3000, [] { return false; });
        }
        RunLoop(500, [] { return false; });
        const double rss0 = ResidentMb();
        std::vector<Round> all;
        double kb_per_100 = 0;
        double rss1 = rss0;
        for (int r = 0; r < rounds; ++r) {
            Round rd = MeasureRound(late, &updates, round_ms,
                                    [&] {
                                        keep.clear();
                                        for (size_t i = 0; i < st.size(); ++i) {
                                            st[i]->acq_sim.set_spect(CsamtSpectra(int(i), before + r + 1));
                                            PostGetInfo(st[i]->dev, &keep);
                                        }
                                    },
                                    final_points);
            rd.points = points;
            rd.want_final = long(before + r + 1) * 2 * kCsamtHarms * n;
            rd.blocks_held = long(r + 1) * kCsamtStacks * n;
            kb_per_100 = 1024.0 * (rd.rss_mb - rss0) / double(rd.blocks_held) * 100.0;
            if (r == 0)
                rss1 = rd.rss_mb;
            PrintRound("csamt", n, std::to_string(r + 1), rd, kb_per_100);
            all.push_back(rd);
        }
        SaveShot(&dlg, "csamt", n);
        // The rest of the survey at once: every point final, the CRS saved by itself.
        dialogs.answers = {view_test::Dialogs::Choose(crs), view_test::Dialogs::Return(QMessageBox::Ok)};
        QElapsedTimer t;
        t.start();
        keep.clear();
        for (size_t i = 0; i < st.size(); ++i) {
            st[i]->acq_sim.set_spect(CsamtSpectra(int(i), kCsamtEntries));
            PostGetInfo(st[i]->dev, &keep);
        }
        RunLoop(kFinaleMs, [&] { return final_points() == points && dialogs.seen.size() >= 2; });
        const bool saved = access(crs.c_str(), F_OK) == 0;
        if (final_points() != points || !saved || dialogs.seen.size() != 2)
            failure = "the survey did not end: " + std::to_string(final_points()) + "/" + std::to_string(points) +
                      " points final, CRS " + (saved ? "saved" : "NOT saved") + ShownBeyond(dialogs, 2);
        // Every block of the survey held, over those of the first round (whose results allocate
        // what later blocks reuse).
        kb_per_100 = 1024.0 * (ResidentMb() - rss1) / double(long(kCsamtStacks * kCsamtEntries - kCsamtStacks) * n) * 100.0;
        std::vector<double> fl = late.Take();
        char extra[256];
        std::snprintf(extra, sizeof extra, "finale: %ld/%ld final, CRS %s after %.1f s (late max %.0f ms)",
                      final_points(), points, saved ? "saved" : "NOT saved", double(t.elapsed()) / 1e3,
                      fl.empty() ? 0.0 : *std::max_element(fl.begin(), fl.end()));
        if (failure.empty()) {
            PrintSummary("csamt", n, all, kCsamtGoals, extra);
            // A CSAMT survey holds its table's blocks, however long it runs.
            std::printf("HELD    csamt N=%-3d %.1f kB per 100 blocks held; the whole table (%d blocks a station) "
                        "holds %.0f MB\n",
                        n, kb_per_100, kCsamtStacks * kCsamtEntries,
                        kb_per_100 * kCsamtStacks * kCsamtEntries * n / 100.0 / 1024.0);
        }
        dialogs.answers.clear();
        dlg.reject();
    }
    EndRun(st, meas, crs);
    return failure.empty() ? 0 : Failed("csamt", n, failure);
}

// --- SIP -------------------------------------------------------------------------------------

sim::SpectScript SipSpectra(int station, int blocks)
{
    sim::SpectScript sp;
    sp.harm_num = kSipHarms;
    sp.blocks = blocks;
    sp.ch_mask = 0x3F;
    sp.same_every_block = true;
    sp.amp.assign(size_t(kSipChannels * kSipHarms), 0.0);
    for (int c = 0; c < kSipChannels; ++c)
        for (int h = 0; h < kSipHarms; ++h)
            sp.amp[size_t(c * kSipHarms + h)] = 1e-3 * (1 + station % 7 + c) / (2 * h + 1);
    return sp;
}

template <class W>
W *ChildOf(QWidget *w, const char *name)
{
    W *c = w->findChild<W *>(QString::fromLatin1(name));
    if (!c)
        std::fprintf(stderr, "no %s\n", name);
    return c;
}

void Type(QWidget *dlg, const char *name, const char *text)
{
    QLineEdit *e = ChildOf<QLineEdit>(dlg, name);
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    QTest::keyClicks(e, QString::fromUtf8(text));
}

void Choose(QWidget *dlg, const char *name, const char *text)
{
    QComboBox *c = ChildOf<QComboBox>(dlg, name);
    c->setCurrentIndex(c->findText(QString::fromUtf8(text)));
}

int RunSip(int n, int rounds, int round_ms, int held, int choose_ms)
{
    std::vector<std::unique_ptr<sip_test::SipStation>> st;
    for (int i = 0; i < n; ++i)
        st.push_back(std::make_unique<sip_test::SipStation>("fs"));
    CGeoMeasSip meas;
    std::vector<CDevPtr> devs;
    for (auto &s : st) {
        if (!s->found()) {
            std::fprintf(stderr, "station %s not found\n", s->st.name.c_str());
            return 1;
        }
        meas.AddGeoAcq(s->acq);
        devs.push_back(s->dev);
    }
    CDevMgr::Instance()->SetDevList(devs);
    UiSetWaitHook([](CUiWaitWindow *, uint64_t) { return false; });
    view_test::Dialogs dialogs;
    const std::string srs = QDir::tempPath().toStdString() + "/bench_field_scale_" + std::to_string(getpid()) + ".SRS";
    int updates = 0;
    std::string failure;
    QObject::connect(&meas, &CGeoMeas::resultUpdated, [&updates] { ++updates; });
    {
        DlgSipMain dlg;
        dlg.SetGeoMeas(&meas);
        dlg.resize(1280, 760);
        dlg.show();
        if (!QTest::qWaitForWindowExposed(&dlg))
            std::fprintf(stderr, "the dialog was not exposed\n");
        dlg.findChild<QTabWidget *>("tabWidget")->setCurrentIndex(0);
        Choose(&dlg, "cmbSigType", "三阶方波");
        Choose(&dlg, "cmbSigBaseFreq", "1/16");
        ChildOf<QRadioButton>(&dlg, "rdCurrValue")->click();
        Type(&dlg, "edtCurrValue", "5");
        Choose(&dlg, "cmbCurrResist", "25mV/A");
        Choose(&dlg, "cmbSipLayout", "中梯装置");
        const long line_m = long(n) * kSipChannels * kSipMn;
        Type(&dlg, "edtPosAx", std::to_string(kSipFirstPole - line_m).c_str());
        Type(&dlg, "edtPosBx", std::to_string(kSipFirstPole + 2 * line_m).c_str());
        Type(&dlg, "edtMN", std::to_string(kSipMn).c_str());
        Type(&dlg, "edtPosFirstPole", std::to_string(kSipFirstPole).c_str());
        QHeaderView *header = ChildOf<QTableView>(&dlg, "tbDevLay")->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(header->sectionViewportPosition(SIP_LAY_COL_SITE) + 5, header->height() / 2));
        ChildOf<QPushButton>(&dlg, "btnStartAcqSip")->click();
        if (!dialogs.seen.empty())
            return Failed("sip", n, "the start was refused:" + ShownBeyond(dialogs, 0));
        const std::string left_out = NotStarted(st, CMD_CODE_SIP_START);
        if (!left_out.empty())
            return Failed("sip", n, left_out);
        const int chs = meas.GetResult()->GetChNum();
        if (chs != n * kSipChannels)
            return Failed("sip", n,
                          "the results hold " + std::to_string(chs) + " channels, not " +
                              std::to_string(n * kSipChannels));
        // Every channel measures (the current is typed), so a block brings a value to each of a
        // station's channels and harmonics.
        const long every_point = long(chs) * kSipHarms;
        auto counted = [&](int blocks) {
            long done = 0;
            for (int ch = 0; ch < chs; ++ch)
                for (int h = 0; h < kSipHarms; ++h)
                    done += meas.GetResult()->GetResItem(ch, 0, h).stat[RES_APP].count >= blocks;
            return done;
        };
        Lateness late;
        RunLoop(500, [] { return false; });
        const double rss0 = ResidentMb();
        std::vector<Round> all;
        std::vector<std::shared_ptr<CCmdTxGetInfo>> keep;
        double kb_per_100 = 0;
        double rss1 = rss0;
        for (int r = 0; r < rounds; ++r) {
            Round rd = MeasureRound(late, &updates, round_ms,
                                    [&] {
                                        keep.clear();
                                        for (int i = 0; i < n; ++i) {
                                            st[size_t(i)]->acq_sim.set_spect(SipSpectra(i, r + 1));
                                            PostGetInfo(st[size_t(i)]->dev, &keep);
                                        }
                                    },
                                    [&] { return counted(r + 1); });
            rd.want_final = every_point;
            rd.blocks_held = long(r + 1) * n;
            kb_per_100 = 1024.0 * (rd.rss_mb - rss0) / double(rd.blocks_held) * 100.0;
            PrintRound("sip", n, std::to_string(r + 1), rd, kb_per_100);
            if (r == 0)
                rss1 = rd.rss_mb;
            all.push_back(rd);
        }
        dlg.findChild<QTabWidget *>("tabWidget")->setCurrentIndex(1);
        RunLoop(1100, [] { return false; });
        SaveShot(&dlg, "sip", n);
        // The blocks of a long survey, then the Stop with its SRS save.
        QElapsedTimer t;
        t.start();
        if (held > rounds) {
            keep.clear();
            for (int i = 0; i < n; ++i) {
                st[size_t(i)]->acq_sim.set_spect(SipSpectra(i, held));
                PostGetInfo(st[size_t(i)]->dev, &keep);
            }
        }
        // Every station's blocks, the rounds' last ones too: a station whose blocks never came was
        // left out of what the figures stand for.
        RunLoop(kFinaleMs, [&] { return counted(std::max(held, rounds)) >= every_point; });
        const long held_final = counted(std::max(held, rounds));
        if (held_final != every_point)
            failure = "not every station's blocks came (" + std::to_string(held_final) + "/" +
                      std::to_string(every_point) + " points of " + std::to_string(std::max(held, rounds)) +
                      " blocks)";
        const double fetch_s = double(t.elapsed()) / 1e3;
        const double rss_held = ResidentMb();
        const long blocks = long(std::max(held, rounds)) * n;
        // Over the blocks after the first round's: the first results allocate what every later
        // block reuses.
        const double kb_held = 1024.0 * (rss_held - rss1) / double(blocks - n) * 100.0;
        late.Take();
        const view_test::Dialogs::Answer choose = view_test::Dialogs::Choose(srs);
        dialogs.answers = {[&](QDialog *d) {
                               RunLoop(choose_ms, [] { return false; });
                               return choose(d);
                           },
                           view_test::Dialogs::Return(QMessageBox::Ok)};
        QElapsedTimer stop;
        stop.start();
        ChildOf<QPushButton>(&dlg, "btnStopAcq")->click();
        const double stop_ms = double(stop.nsecsElapsed()) / 1e6;
        RunLoop(200, [] { return false; });
        std::vector<double> sl = late.Take();
        const double block_ms = std::max(sl.empty() ? 0.0 : *std::max_element(sl.begin(), sl.end()), 0.0);
        const bool saved = access(srs.c_str(), F_OK) == 0;
        if (failure.empty() && (!saved || dialogs.seen.size() != 2))
            failure = std::string("the Stop did not end the survey: SRS ") + (saved ? "saved" : "NOT saved") +
                      ShownBeyond(dialogs, 2);
        char extra[320];
        std::snprintf(extra, sizeof extra,
                      "held %d blocks x %d (%ld/%ld counted, %.1f s); Stop %.0f ms (%d ms choosing), GUI blocked "
                      "%.0f ms (goal <= %.0f), SRS %s",
                      std::max(held, rounds), n, held_final, every_point, fetch_s, stop_ms, choose_ms, block_ms,
                      kStopGoalMs, saved ? "saved" : "NOT saved");
        if (failure.empty()) {
            PrintSummary("sip", n, all, kSipGoals, extra);
            HeldLine("sip", n, blocks > long(rounds) * n ? kb_held : kb_per_100);
        }
        dialogs.answers.clear();
        dlg.reject();
    }
    EndRun(st, meas, srs);
    return failure.empty() ? 0 : Failed("sip", n, failure);
}

} // namespace

int main(int argc, char **argv)
{
    const bool smoke = bench_smoke::On();
    if (argc < 3) {
        // One process per method and size: discovery addresses, the global jobs and the resident
        // size start afresh each time. A smoke run keeps the smallest field scale: a layout that
        // fails only past a few stations fails there too.
        const char *rounds = argc > 1 ? argv[1] : nullptr;
        PrintHeader();
        std::fflush(stdout);  // ahead of the children's lines
        int failed = 0;
        for (const char *method : {"sip", "csamt"})
            for (int n : smoke ? std::vector<int>{16} : std::vector<int>{16, 32, 64}) {
                std::string cmd = std::string("'") + argv[0] + "' " + method + " " + std::to_string(n);
                if (rounds)
                    cmd += std::string(" ") + rounds;
                if (std::system(cmd.c_str()) != 0) {
                    std::printf("%s at %d stations failed\n", method, n);
                    ++failed;
                }
            }
        return failed == 0 ? 0 : 1;
    }
    if ((std::strcmp(argv[1], "sip") != 0 && std::strcmp(argv[1], "csamt") != 0) || std::atoi(argv[2]) < 1) {
        std::fprintf(stderr, "usage: %s [sip|csamt STATIONS [ROUNDS [ROUND_MS [HELD|BEFORE [CHOOSE_MS]]]]]\n", argv[0]);
        return 2;
    }
    bench_counts::QtRuntimeDir runtime;
    bench_counts::WorkFolder work;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    clog_set_level(CLOG_LV_ERR + 1);
    QApplication app(argc, argv);
    core_test::start_library();
    CCmdsSent::Instance();
    CreateGlobalJobs();
    core_test::live_ports();
    // As the program runs: every wait of the GUI thread watched by the progress window.
    UiWaitWindowInstall();
    const std::string method = argv[1];
    const int n = std::atoi(argv[2]);
    const bool csamt = method == "csamt";
    const int rounds = argc > 3 ? std::atoi(argv[3]) : (smoke ? 2 : 5);
    const int round_ms = argc > 4 ? std::atoi(argv[4]) : (csamt ? 2000 : 1000) / (smoke ? 2 : 1);
    const int held = argc > 5 ? std::atoi(argv[5]) : (smoke ? 10 : 300);
    const int choose_ms = argc > 6 ? std::atoi(argv[6]) : (smoke ? 50 : 300);
    const int rc = csamt ? RunCsamt(n, rounds, round_ms, argc > 5 ? std::atoi(argv[5]) : 0)
                         : RunSip(n, rounds, round_ms, held, choose_ms);
    std::fflush(nullptr);
    runtime.Remove();
    work.Remove();
    // The stations' and jobs' threads run on: leave without static destructors, and so without the
    // handler that removes the run's temporary folder.
    tmp_guard_remove_own();
    std::_Exit(rc);
}
