// Start-up time of the centre: from starting the program to its main window shown, against an empty
// Qt window shown by the same program, each a fresh process per run (start-up runs once per process).
// The child says "shown" on its standard output once the window is shown and the events that
// showing queued are processed; the time runs from the spawn to that line, so loading the program
// counts on both sides. Radio scan pinned: VEXA_RADIO_PORT names a path that does not exist, so no
// serial port is probed. The centre's child has the host's adapters replaced by loopback (its
// discovery reaches no real network) and a working folder of its own, kept across runs as the
// operator's is (the first, unmeasured, run writes the settings).
//
//   empty:    the anchor alone: QApplication, a QWidget shown.
//   centre:   the program's start-up up to the main window shown, each run paired with a run of the
//             anchor (the first of the pair taking turns); vs_empty is the median of the pairs'
//             ratios with its range (vs_empty_min, _max), bound 1.5.
//   Both also give the median time of each step (<step>_ms): load (from the spawn to main, the
//   program's loading and its static constructors), qapp (the QApplication), then the steps the
//   start-up reports (CAppStartup's on_step) or, for the anchor, the window shown.
//   idle:     the centre started as above, without any station, left alone: the context switches
//             of all its threads per second over kIdleMs once it has settled (wakeups_per_s,
//             bound 20), and its share of one core.
// The working folder is made under TMPDIR and removed at the end.
// Run: ./bench_app_start
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QString>
#include <QWidget>
#include <QWindow>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_start.h"
#include "app/wdt_main.h"
#include "bench_app_util.h"
#include "bench_counts.h"
#include "bench_smoke.h"

extern char **environ;

namespace {

using bench_app::Fail;
using bench_app::InjectLoopbackAdapter;

constexpr double kBound = 1.5;
constexpr double kIdleBound = 20;
const int kIdleSettleMs = bench_smoke::Pick(1000, 200);
const int kIdleMs = bench_smoke::Pick(3000, 500);
constexpr char kChildFlag[] = "--child";
constexpr char kIdleLine[] = "idle ";

void RunLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The idle child's report: "idle <wake-ups per second> <share of one core>".
void SayIdle()
{
    RunLoop(kIdleSettleMs);
    const bench_counts::Counts c0 = bench_counts::Now();
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    RunLoop(kIdleMs);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const bench_counts::Counts d = bench_counts::Now() - c0;
    std::printf("%s%.3f %.5f\n", kIdleLine, double(d.switches) / secs, (CpuSeconds() - cpu0) / secs);
    std::fflush(stdout);
}

// The child's step clock: each step's milliseconds since the one before, from main.
constexpr char kStepsLine[] = "steps";
std::string g_steps;
std::chrono::steady_clock::time_point g_mark;

void MarkStep(const char *name)
{
    const auto now = std::chrono::steady_clock::now();
    std::string key = name;
    for (char &ch : key) {
        if (ch == ' ')
            ch = '_';
    }
    char text[64];
    std::snprintf(text, sizeof text, " %s=%.3f", key.c_str(), std::chrono::duration<double, std::milli>(now - g_mark).count());
    g_steps += text;
    g_mark = now;
}

void SayShown(QWidget *w)
{
    while (w->windowHandle() == nullptr || !w->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    w->repaint();
    MarkStep("window");
    std::printf("shown\n%s%s\n", kStepsLine, g_steps.c_str());
    std::fflush(stdout);
}

// The child: "--child empty" or "--child centre <folder>".
[[noreturn]] void RunChild(int argc, char **argv)
{
    g_mark = std::chrono::steady_clock::now();
    const std::string kind = argv[2];
    QApplication app(argc, argv);
    MarkStep("qapp");
    if (kind == "empty") {
        QWidget w;
        w.show();
        SayShown(&w);
        AppExit(0);
    }
    if ((kind != "centre" && kind != "idle") || argc < 4)
        Fail("unknown child");
    InjectLoopbackAdapter();
    AppStartOptions opt;
    const std::vector<uint16_t> udp = net_test::free_ports(2, SOCK_DGRAM);
    opt.bc_port = udp[0];
    opt.reply_port = udp[1];
    opt.dev_port = net_test::free_port(SOCK_STREAM);
    opt.instance_key = QStringLiteral("vexa_bench_app_start_%1").arg(getpid());
    opt.work_dir = QString::fromLocal8Bit(argv[3]);
    opt.on_step = MarkStep;
    CAppStartup startup(opt);
    if (startup.Start(&app, QStringLiteral("zh_CN")) != 0)
        Fail("start-up failed");
    SayShown(startup.MainWindow());
    if (kind == "idle")
        SayIdle();
    AppExit(0);
}

std::string g_self;
std::string g_work;

// Spawns a child of the kind and returns the seconds until it said "shown"; *rest (when not null)
// receives the lines (as many as asked) the child says after it, before it ends.
double SpawnOnce(const std::vector<std::string> &args, std::string *rest = nullptr, long lines = 1)
{
    int out[2];
    if (pipe(out) != 0)
        Fail("no pipe", true);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(g_self.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    errno = posix_spawn(&pid, g_self.c_str(), &fa, nullptr, argv.data(), environ);
    if (errno != 0)
        Fail("spawn failed", true);
    close(out[1]);
    std::string got;
    char buf[256];
    while (got.find("shown\n") == std::string::npos) {
        const ssize_t n = read(out[0], buf, sizeof(buf));
        if (n <= 0)
            Fail("the child ended before its window was shown");
        got.append(buf, size_t(n));
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (rest != nullptr) {
        got.erase(0, got.find("shown\n") + 6);
        for (ssize_t n = 1; n > 0 && std::count(got.begin(), got.end(), '\n') < lines;) {
            n = read(out[0], buf, sizeof(buf));
            if (n > 0)
                got.append(buf, size_t(n));
        }
        *rest = got;
    }
    close(out[0]);
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Fail("the child failed");
    return s;
}

// Adds the figures of a "steps name=ms ..." line to *steps; the time before main is what the
// spawn took beyond them.
void AddSteps(const std::string &line, double total_s, std::map<std::string, std::vector<double>> *steps)
{
    if (line.rfind(kStepsLine, 0) != 0)
        Fail("the child said no steps");
    std::istringstream in(line.substr(std::strlen(kStepsLine)));
    double sum = 0;
    for (std::string item; in >> item;) {
        const size_t eq = item.find('=');
        if (eq == std::string::npos)
            Fail("a step without its time");
        const double ms = std::atof(item.c_str() + eq + 1);
        (*steps)[item.substr(0, eq)].push_back(ms);
        sum += ms;
    }
    (*steps)["load"].push_back(total_s * 1e3 - sum);
}

// Adds the step figures of steps to the state's counters (medians, in ms).
void PutSteps(benchmark::State &state, std::map<std::string, std::vector<double>> &steps)
{
    for (auto &st : steps)
        state.counters[st.first + "_ms"] = bench_counts::Median(st.second);
}

void BM_Empty(benchmark::State &state)
{
    const std::vector<std::string> args = {kChildFlag, "empty"};
    SpawnOnce(args);  // warm-up: page cache
    std::map<std::string, std::vector<double>> steps;
    std::vector<double> shown;
    for (auto _ : state) {
        std::string line;
        const double s = SpawnOnce(args, &line);
        AddSteps(line, s, &steps);
        state.SetIterationTime(s);
        shown.push_back(s * 1e3);
    }
    state.counters["shown_ms"] = bench_counts::Median(shown);
    PutSteps(state, steps);
}

// Each iteration is a pair: the empty window and the centre, one after the other, the first of the
// pair taking turns, so that load that comes and goes weighs on both sides of each ratio.
void BM_Centre(benchmark::State &state)
{
    const std::vector<std::string> empty = {kChildFlag, "empty"};
    const std::vector<std::string> centre = {kChildFlag, "centre", g_work};
    SpawnOnce(empty);
    SpawnOnce(centre);  // warm-up: page cache, and the centre's settings written once
    std::map<std::string, std::vector<double>> steps;
    std::vector<double> ratios, shown, empty_ms;
    for (auto _ : state) {
        const bool empty_first = state.iterations() % 2 == 0;
        double e = empty_first ? SpawnOnce(empty) : 0;
        std::string line;
        const double s = SpawnOnce(centre, &line);
        if (!empty_first)
            e = SpawnOnce(empty);
        AddSteps(line, s, &steps);
        state.SetIterationTime(s);
        ratios.push_back(s / e);
        shown.push_back(s * 1e3);
        empty_ms.push_back(e * 1e3);
    }
    state.counters["shown_ms"] = bench_counts::Median(shown);
    state.counters["empty_shown_ms"] = bench_counts::Median(empty_ms);
    state.counters["vs_empty"] = bench_counts::Median(ratios);
    state.counters["vs_empty_min"] = ratios.front();
    state.counters["vs_empty_max"] = ratios.back();
    state.counters["bound"] = kBound;
    PutSteps(state, steps);
}

void BM_Idle(benchmark::State &state)
{
    std::vector<double> wakeups;
    std::vector<double> core;
    for (auto _ : state) {
        std::string lines;
        SpawnOnce({kChildFlag, "idle", g_work}, &lines, 2);
        const std::string line = lines.substr(lines.find('\n') + 1);
        double w = 0;
        double c = 0;
        if (line.rfind(kIdleLine, 0) != 0 || std::sscanf(line.c_str() + std::strlen(kIdleLine), "%lf %lf", &w, &c) != 2)
            Fail("the idle child said no figures");
        wakeups.push_back(w);
        core.push_back(c);
        state.SetIterationTime(double(kIdleMs) / 1e3);
    }
    state.counters["wakeups_per_s"] = bench_counts::Median(wakeups);
    state.counters["bound"] = kIdleBound;
    state.counters["core_pct"] = bench_counts::Median(core) * 100.0;
}

} // namespace

BENCHMARK(BM_Empty)->Name("empty")->Iterations(bench_smoke::Iters(10))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Centre)->Name("centre")->Iterations(bench_smoke::Iters(10))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Idle)->Name("idle")->Iterations(bench_smoke::Iters(3))->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 3 && std::strcmp(argv[1], kChildFlag) == 0)
        RunChild(argc, argv);

    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        Fail("cannot find the program's own path", true);
    g_self.assign(self, size_t(n));
    g_work = bench_app::MakeTempFolder("vexa_bench_app_start");
    bench_counts::QtRuntimeDir runtime;  // the children's
    setenv("VEXA_RADIO_PORT", (g_work + "/no-radio").c_str(), 1);

    const int rc = bench_smoke::RunBenchmarks(argc, argv);
    bench_app::RemoveTree(g_work);
    return rc;
}
