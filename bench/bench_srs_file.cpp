// The SRS result file at survey size: 500 result channels over 84 stations, 16 harmonics and 500
// stack blocks (a voltage array of 4 million items, about 120 MB of spectra), in a temporary folder on
// /dev/shm (tmpfs) when there is one, else under TMPDIR, removed at the end.
//
// - BM_SrsWrite: CFormatSRS::Save of the whole object over the file of the round before (a new file
//   beside it, written, closed and renamed over it) beside the same work done with plain fwrites of
//   the same bytes in 1 MiB chunks, the two taking turns to go first; both timings take in the open,
//   the close and the rename that frees the old file. Also the voltage array's DoWrite alone
//   (spect_s), where nearly all of the bytes are. Figures are medians of the rounds. Bound: rate ratio
//   (Save / plain) >= 0.5.
// - BM_SrsRead: CFormatSRS::Open of the file by an object that has read it before (its storage mapped
//   and reused) beside a plain read of it in 1 MiB chunks into one reused buffer, the two taking turns
//   to go first; also the voltage array's DoRead alone, where nearly all of the bytes are. Figures are
//   medians of the rounds. Bound: rate ratio (Read / plain) >= 0.5.
// - BM_SrsReadFirst: a fresh object's first Open beside a plain read into fresh memory of the file's
//   size: both pay for mapping about 120 MB, which on a virtual machine costs more than the reading.
//   Bound: rate ratio >= 0.5.
// - BM_SrsExport: ExportAll to a sink that notes the heap in use at every block it is handed, for a
//   tenth of the stack blocks and for all of them: the heap the export holds over what was held
//   before must not grow with the output (it streams). Its rate is reported, without a bound.
// Run: ./bench_srs_file
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "foundation/clog.h"
#include "processing/format_srs.h"
#include "bench_counts.h"
#include "bench_heap_watch.h"

namespace {

const int kChannels = bench_smoke::Pick(500, 50);
constexpr int kHarms = 16;
const int kCals = bench_smoke::Pick(500, 20);
constexpr size_t kChunk = 1u << 20;
constexpr double kRateBound = 0.5;

template <class F> double seconds_of(F &&f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A measured survey of cals stack blocks.
void fill(CFormatSRS &srs, int cals)
{
    SipPrmMeas m;
    SipPubInitPrmMeas(&m);
    m.harm_num = kHarms;
    m.waveform = SIP_WAVE_SPREAD_SPECTRUM;
    srs.SetPrmMeas(m);
    const int stations = (kChannels + MAX_CH_NUM - 1) / MAX_CH_NUM;
    srs.m_vt_prm_dev.resize(static_cast<size_t>(stations));
    for (int i = 0; i < stations; ++i) {
        SipPrmCh ch;
        SipPubInitPrmCh(&ch);
        snprintf(ch.name, sizeof ch.name, "st%d", i + 1);
        srs.SetPrmDev(i, ch);
    }
    srs.m_gps_lon.assign(static_cast<size_t>(stations), 116.0);
    srs.m_gps_lat.assign(static_cast<size_t>(stations), 40.0);
    srs.m_gps_alti.assign(static_cast<size_t>(stations), 50.0f);
    for (CResultSip *res : {&srs.m_res, &srs.m_res_composed}) {
        const int harms = res == &srs.m_res ? kHarms : kHarms / 4;
        res->Init(kChannels, 1, harms);
        for (int c = 0; c < kChannels; ++c) {
            ResChInfo info;
            info.idx_dev = c / MAX_CH_NUM;
            info.idx_dev_ch = c % MAX_CH_NUM;
            info.site_no = c;
            info.m_pos = 10.0f * c;
            res->SetChInfo(c, info);
            for (int h = 0; h < harms; ++h) {
                ResItem it;
                it.Init();
                for (StatValue &s : it.stat)
                    s = {0.5f + c, 0.01f, 0.02f, cals};
                res->SetResItem(c, 0, h, it);
            }
        }
        for (int h = 0; h < harms; ++h)
            res->SetFreq(0, h, 4.0f * (h + 1));
    }
    srs.m_valid_sp.assign(kChannels, true);
    srs.m_sp_ac.assign(kChannels, 0.001f);
    srs.m_sp_dc.assign(kChannels, -0.002f);
    srs.m_valid_groud_r.assign(kChannels, true);
    srs.m_groud_r.assign(kChannels, 1500.0f);

    CSpectArray volt, curr;
    if (!volt.DoInit(kChannels, 1, kHarms, cals, -1, 2) || !curr.DoInit(1, 1, kHarms, cals, -1, 2))
        abort();
    volt.DoLock();
    for (int k = 0; k < cals; ++k)
        for (int h = 0; h < kHarms; ++h)
            for (int c = 0; c < kChannels; ++c) {
                SpectItem it;
                it.Init();
                it.cpx = complex_t{1e-3 * (c + 1), -1e-4 * (h + 1)};
                it.m_valid = true;
                it.coh_ts = 0.9f;
                volt.DoSetItemOfNoLock(c, 0, h, k, it);
            }
    volt.DoUnlock();
    for (int k = 0; k < cals; ++k)
        for (int h = 0; h < kHarms; ++h)
            curr.DoSetSpectOf(0, 0, h, k, complex_t{2.0, 0.5}, 0);
    srs.SetSpectVolt(volt);
    srs.SetSpectCurr(curr);
}

struct Folder {
    std::string dir;
    Folder()
    {
        clog_set_level(CLOG_LV_ERR + 1);
        struct stat st;
        const char *tmp = getenv("TMPDIR");
        const std::string base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm"
                                 : tmp && *tmp                                        ? tmp
                                                                                      : "/tmp";
        std::string tmpl = base + "/vexa_bench_srs_XXXXXX";
        if (!mkdtemp(&tmpl[0]))
            abort();
        dir = tmpl;
    }
    ~Folder()
    {
        for (const char *name : {"/s.SRS", "/plain.bin", "/volt.bin"})
            remove((dir + name).c_str());
        remove(dir.c_str());
    }
    std::string path(const char *name) const { return dir + "/" + name; }
};

Folder &folder()
{
    static Folder f;
    return f;
}

CFormatSRS &survey()
{
    static CFormatSRS *srs = [] {
        CFormatSRS *s = new CFormatSRS;
        fill(*s, kCals);
        return s;
    }();
    return *srs;
}

long file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// What a save does, with plain writes: a new file beside path, the bytes, the close, the rename
// over the old file.
void plain_save(const std::string &path, size_t bytes, const std::vector<char> &buf)
{
    const std::string tmp = path + ".new";
    FILE *f = fopen(tmp.c_str(), "wb");
    if (!f)
        abort();
    for (size_t done = 0; done < bytes;) {
        const size_t n = std::min(buf.size(), bytes - done);
        if (fwrite(buf.data(), 1, n, f) != n)
            abort();
        done += n;
    }
    if (fclose(f) != 0 || rename(tmp.c_str(), path.c_str()) != 0)
        abort();
}

size_t plain_read(const std::string &path, std::vector<char> &buf)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        abort();
    size_t n, total = 0;
    while ((n = fread(buf.data(), 1, buf.size(), f)) > 0)
        total += n;
    fclose(f);
    benchmark::DoNotOptimize(total);
    return total;
}

template <class Body> double timed_file(const std::string &path, const char *mode, Body body)
{
    FILE *f = fopen(path.c_str(), mode);
    if (!f)
        abort();
    const double t = seconds_of([&] {
        if (!body(f))
            abort();
    });
    if (fclose(f) != 0)
        abort();
    return t;
}

// Runs a and b, each going first every other round, so that neither finds the other's traces more
// often.
template <class A, class B> void in_turns(size_t round, A a, B b)
{
    if (round % 2 == 0) {
        a();
        b();
    } else {
        b();
        a();
    }
}

// The medians of the rounds of the SRS operation (name "write" or "read"), of the plain one beside it
// and of the voltage array's part alone.
void report(benchmark::State &state, const std::string &name, double bytes, std::vector<double> &t_srs,
            std::vector<double> &t_plain, std::vector<double> &t_spect)
{
    const double srs_s = bench_counts::Median(t_srs);
    const double plain_s = bench_counts::Median(t_plain);
    state.counters["file_MB"] = bytes / 1e6;
    state.counters[name + "_s"] = srs_s;
    state.counters["spect_s"] = bench_counts::Median(t_spect);
    state.counters["plain_s"] = plain_s;
    state.counters[name + "_MBps"] = bytes / srs_s / 1e6;
    state.counters["plain_MBps"] = bytes / plain_s / 1e6;
    state.counters["ratio"] = plain_s / srs_s;
    state.counters["bound"] = kRateBound;
}

void BM_SrsWrite(benchmark::State &state)
{
    CFormatSRS &srs = survey();
    const std::string path = folder().path("s.SRS");
    std::vector<char> buf(kChunk, 'x');
    std::vector<double> t_write, t_plain, t_spect;
    double bytes = 0;
    auto write = [&] {
        t_write.push_back(seconds_of([&] {
            if (!srs.Save(path.c_str()))
                abort();
        }));
        bytes = static_cast<double>(file_size(path));
    };
    auto plain = [&] {
        t_plain.push_back(
            seconds_of([&] { plain_save(folder().path("plain.bin"), static_cast<size_t>(bytes), buf); }));
    };
    for (auto _ : state) {
        in_turns(t_write.size(), write, plain); // the first round takes the file's size first
        t_spect.push_back(
            timed_file(folder().path("volt.bin"), "wb", [&](FILE *f) { return srs.m_spect_volt.DoWrite(f); }));
    }
    report(state, "write", bytes, t_write, t_plain, t_spect);
}
BENCHMARK(BM_SrsWrite)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iters(5));

// The file's bytes read in 1 MiB chunks into memory the process has not touched yet, as a fresh
// object's storage is: both then pay for mapping it.
double plain_read_fresh(const std::string &path, size_t bytes)
{
    std::unique_ptr<char[]> mem;
    const double t = timed_file(path, "rb", [&](FILE *f) {
        mem.reset(new char[bytes]);
        size_t done = 0;
        for (size_t n; done < bytes && (n = fread(mem.get() + done, 1, std::min(kChunk, bytes - done), f)) > 0;)
            done += n;
        return done == bytes;
    });
    benchmark::DoNotOptimize(mem);
    return t;
}

// The survey's file, written once.
const std::string &survey_file()
{
    static const std::string path = [] {
        const std::string p = folder().path("s.SRS");
        timed_file(p, "wb", [](FILE *f) { return survey().Write(f); });
        timed_file(folder().path("volt.bin"), "wb", [](FILE *f) { return survey().m_spect_volt.DoWrite(f); });
        return p;
    }();
    return path;
}

double open_of(CFormatSRS &srs, const std::string &path)
{
    return seconds_of([&] {
        if (!srs.Open(path.c_str()) || srs.m_spect_volt.DoGetItemNum() != kChannels * kHarms * kCals)
            abort();
    });
}

void BM_SrsRead(benchmark::State &state)
{
    const std::string &path = survey_file();
    const double bytes = static_cast<double>(file_size(path));
    std::vector<char> buf(kChunk);
    auto plain = [&] { return seconds_of([&] { plain_read(path, buf); }); };
    CFormatSRS srs;
    open_of(srs, path); // maps the object's storage, which every later read of the file reuses
    std::vector<double> t_read, t_plain, t_spect;
    for (auto _ : state) {
        in_turns(
            t_read.size(), [&] { t_read.push_back(open_of(srs, path)); }, [&] { t_plain.push_back(plain()); });
        t_spect.push_back(
            timed_file(folder().path("volt.bin"), "rb", [&](FILE *f) { return srs.m_spect_volt.DoRead(f); }));
    }
    report(state, "read", bytes, t_read, t_plain, t_spect);
}
BENCHMARK(BM_SrsRead)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iters(5));

// A fresh object's first read, which also maps its storage, beside a plain read into fresh memory of
// the file's size. Apart from BM_SrsRead: returning a quarter of a gigabyte after every round would
// disturb the reads there.
void BM_SrsReadFirst(benchmark::State &state)
{
    const std::string &path = survey_file();
    const size_t bytes = static_cast<size_t>(file_size(path));
    std::vector<double> t_first, t_plain;
    for (auto _ : state) {
        {
            CFormatSRS fresh;
            t_first.push_back(open_of(fresh, path));
        }
        t_plain.push_back(plain_read_fresh(path, bytes));
    }
    const double first = bench_counts::Median(t_first);
    const double plain_s = bench_counts::Median(t_plain);
    state.counters["first_read_s"] = first;
    state.counters["plain_s"] = plain_s;
    state.counters["ratio"] = plain_s / first;
    state.counters["bound"] = kRateBound;
}
BENCHMARK(BM_SrsReadFirst)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iters(3));

void BM_SrsExport(benchmark::State &state)
{
    CFormatSRS tenth;
    fill(tenth, kCals / 10);
    ExportHeap part, full;
    for (auto _ : state) {
        part = watch_export_heap([&](FILE *f) { return tenth.ExportAll(f); });
        full = watch_export_heap([&](FILE *f) { return survey().ExportAll(f); });
    }
    state.counters["out_MB_tenth"] = part.out_mb;
    state.counters["out_MB_full"] = full.out_mb;
    state.counters["heap_kb_tenth"] = part.heap_kb;
    state.counters["heap_kb_full"] = full.heap_kb;
    state.counters["export_MBps"] = full.out_mb / full.seconds;
}
BENCHMARK(BM_SrsExport)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iters(1));

} // namespace

int main(int argc, char **argv)
{
    return bench_smoke::RunBenchmarks(argc, argv);
}
