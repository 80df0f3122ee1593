// The time-series and result files at survey size, written by the benchmark into a temporary folder
// under TMPDIR that goes away at the end: an SMT hour at 2400 Hz (8.64 million rows, about 200 MB)
// and ten minutes of it, a CMT of 40 frequency entries of 48000 rows (about 46 MB), a CRS of 500
// result channels over 84 stations, 40 entries and 5 harmonics.
//
// - BM_SmtRead: CFormatSmt::Open of the whole file beside a plain read of the same file in 1 MiB
//   fread chunks into one reused buffer, alternately in the same run. The object is reused, as the
//   conversion tool reuses it, so it keeps its storage from one file to the next; the first read of
//   the process also maps fresh memory and is reported apart (first_read_s). Bound: rate ratio
//   (Read / plain) >= 0.5.
// - BM_SmtExport: the text export of one minute of it (144000 rows) to /dev/null beside formatting
//   the same rows with the same formats into a reused block of memory. Bound: time ratio
//   (export / formatting) <= 1.5. The heap the export holds at its peak, over what was held before
//   it, for one minute and for ten minutes of rows: it must not grow with the output.
// - BM_SmtWrite, BM_CrsWrite: CFormat::Save of an object holding the file (ten minutes of SMT; the
//   CRS) beside a plain write of the file's bytes in 1 MiB fwrite chunks to a new file of the same
//   folder; BM_CrsRead: CFormatCRS::Open beside a plain read of the file in 1 MiB chunks;
//   BM_CmtWrite: CFormatCMT::Save, which copies the samples from the file it opened (its Open reads
//   the two records alone: the samples stay in the file), beside a plain copy of the same file in
//   1 MiB chunks. In each, the two sides take turns to go first and the ratio is the median of the
//   iterations' (plain time / format time) with its range. Bound: >= 0.5. Beside it the same by the
//   thread's processor time (cpu_ratio), which the machine's load does not stretch; BM_CrsRead also
//   gives the open of a new object (fresh_open_ms), as the conversion and the results page open one.
// Run: ./bench_data_files
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench_smoke.h"
#include "foundation/byte_order.h"
#include "foundation/clog.h"
#include "processing/format_cmt.h"
#include "processing/format_crs.h"
#include "processing/format_smt.h"
#include "bench_counts.h"
#include "bench_heap_watch.h"

namespace {

constexpr int kRate = 2400;
// A smoke run takes a hundredth of each.
const int kHourRows = bench_smoke::Pick(kRate * 3600, kRate * 36);
const int kMinuteRows = bench_smoke::Pick(kRate * 60, kRate * 6 / 10);
const int kTenMinuteRows = bench_smoke::Pick(kRate * 600, kRate * 6);
constexpr size_t kChunk = 1u << 20;
constexpr double kReadBound = 0.5;
constexpr double kExportBound = 1.5;

template <class F> double seconds_of(F &&f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A version-2 SMT file of rows rows of six channels of slow sines, written in large blocks.
void write_smt(const std::string &path, int rows)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    SipPrmMeas m;
    SipPubInitPrmMeas(&m);
    m.samplerate = kRate;
    SipPrmCh ch;
    SipPubInitPrmCh(&ch);
    fwrite("##", 1, 2, f);
    uint8_t b[4];
    byte_order::put_le32(b, 2);
    fwrite(b, 1, 4, f);
    SipPubWritePrmMeas(f, &m);
    SipPubWritePrmCh(f, &ch);
    for (int c = 0; c < MAX_CH_NUM; ++c) {
        byte_order::put_le32(b, byte_order::float_bits(1.0f));
        fwrite(b, 1, 4, f);
    }
    std::vector<uint8_t> block;
    block.reserve(kChunk + 24);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < MAX_CH_NUM; ++c) {
            const float v = 0.5f * static_cast<float>(std::sin(0.001 * r + c));
            byte_order::put_le32(b, byte_order::float_bits(v));
            block.insert(block.end(), b, b + 4);
        }
        if (block.size() >= kChunk || r + 1 == rows) {
            if (fwrite(block.data(), 1, block.size(), f) != block.size())
                abort();
            block.clear();
        }
    }
    if (fclose(f) != 0)
        abort();
}

// The three files in a fresh folder under the temporary directory, removed at exit.
struct Files {
    std::string dir;
    std::string hour, minute, ten;
    Files()
    {
        clog_set_level(CLOG_LV_ERR + 1);
        dir = bench_counts::TempFolder("vexa_bench_smt");
        if (dir.empty())
            abort();
        hour = dir + "/hour.SMT";
        minute = dir + "/minute.SMT";
        ten = dir + "/ten.SMT";
        write_smt(hour, kHourRows);
        write_smt(minute, kMinuteRows);
        write_smt(ten, kTenMinuteRows);
    }
    ~Files()
    {
        for (const std::string &p : {hour, minute, ten, dir + "/survey.CMT", dir + "/survey.CRS"})
            remove(p.c_str());
        remove(dir.c_str());
    }
};

Files &files()
{
    static Files f;
    return f;
}

double plain_read(const std::string &path, std::vector<char> &buf)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        abort();
    size_t n;
    size_t total = 0;
    while ((n = fread(buf.data(), 1, buf.size(), f)) > 0)
        total += n;
    fclose(f);
    benchmark::DoNotOptimize(total);
    return static_cast<double>(total);
}

void BM_SmtRead(benchmark::State &state)
{
    const std::string &path = files().hour;
    CFormatSmt smt;
    const double first = seconds_of([&] {
        if (!smt.Open(path.c_str()))
            abort();
    });
    std::vector<char> buf(kChunk);
    double bytes = 0;
    double t_read = 0;
    double t_plain = 0;
    for (auto _ : state) {
        t_read += seconds_of([&] {
            if (!smt.Open(path.c_str()) || smt.GetRows() != kHourRows)
                abort();
        });
        t_plain += seconds_of([&] { bytes = plain_read(path, buf); });
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["file_MB"] = bytes / 1e6;
    state.counters["first_read_s"] = first;
    state.counters["read_s"] = t_read / n;
    state.counters["plain_s"] = t_plain / n;
    state.counters["read_MBps"] = bytes * n / t_read / 1e6;
    state.counters["plain_MBps"] = bytes * n / t_plain / 1e6;
    state.counters["ratio"] = t_plain / t_read;
    state.counters["bound"] = kReadBound;
}
BENCHMARK(BM_SmtRead)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iters(10));

// The same rows, the same formats, into a block of memory that starts over when full.
void format_rows(CFormatSmt &smt, std::vector<char> &block)
{
    std::vector<float> ch[MAX_CH_NUM];
    const int rows = smt.GetRows();
    for (int c = 0; c < MAX_CH_NUM; ++c) {
        ch[c].resize(static_cast<size_t>(rows));
        smt.GetChData(c, 0, rows, ch[c].data());
    }
    size_t used = 0;
    for (int r = 0; r < rows; ++r) {
        if (block.size() - used < 256)
            used = 0;
        used += static_cast<size_t>(snprintf(&block[used], block.size() - used,
                                             "%-10d%-18.6E%-18.6E%-18.6E%-18.6E%-18.6E%-18.6E\n", r + 1,
                                             static_cast<double>(ch[0][r] * 1000.0f), static_cast<double>(ch[1][r] * 1000.0f),
                                             static_cast<double>(ch[2][r] * 1000.0f), static_cast<double>(ch[3][r] * 1000.0f),
                                             static_cast<double>(ch[4][r] * 1000.0f), static_cast<double>(ch[5][r] * 1000.0f)));
    }
    benchmark::DoNotOptimize(block.data());
}

// Peak heap in use during the export of the file, over the heap in use before it.
double export_heap_growth_kb(const std::string &path)
{
    CFormatSmt smt;
    if (!smt.Open(path.c_str()))
        abort();
    return watch_export_heap([&](FILE *f) { return smt.Export(f); }).heap_kb;
}

void BM_SmtExport(benchmark::State &state)
{
    CFormatSmt smt;
    if (!smt.Open(files().minute.c_str()))
        abort();
    FILE *null = fopen("/dev/null", "wb");
    if (!null)
        abort();
    std::vector<char> block(64 * 1024);
    double t_export = 0;
    double t_format = 0;
    for (auto _ : state) {
        t_export += seconds_of([&] {
            if (!smt.Export(null))
                abort();
        });
        t_format += seconds_of([&] { format_rows(smt, block); });
    }
    fclose(null);
    const double n = static_cast<double>(state.iterations());
    state.counters["rows"] = kMinuteRows;
    state.counters["export_ms"] = 1e3 * t_export / n;
    state.counters["format_ms"] = 1e3 * t_format / n;
    state.counters["ratio"] = t_export / t_format;
    state.counters["bound"] = kExportBound;
    state.counters["heap_kb_1min"] = export_heap_growth_kb(files().minute);
    state.counters["heap_kb_10min"] = export_heap_growth_kb(files().ten);
}
BENCHMARK(BM_SmtExport)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iters(3));

// --- writes, and the CSAMT files -------------------------------------------------------------

constexpr double kFileBound = 0.5;
const int kCmtEntries = bench_smoke::Pick(40, 4);
constexpr int kCmtRate = 24000;  // 48000 rows an entry: 2 periods of 1 Hz
const int kCrsChannels = bench_smoke::Pick(500, 50);
const int kCrsStations = bench_smoke::Pick(84, 9);
constexpr int kCrsHarms = 5;

std::vector<char> slurp(const std::string &path)
{
    std::vector<char> out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        abort();
    std::vector<char> buf(kChunk);
    for (size_t n; (n = fread(buf.data(), 1, buf.size(), f)) > 0;)
        out.insert(out.end(), buf.data(), buf.data() + n);
    fclose(f);
    return out;
}

void plain_write(const std::string &path, const std::vector<char> &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    for (size_t pos = 0; pos < bytes.size(); pos += kChunk) {
        const size_t n = std::min(kChunk, bytes.size() - pos);
        if (fwrite(bytes.data() + pos, 1, n, f) != n)
            abort();
    }
    if (fclose(f) != 0)
        abort();
}

void plain_copy(const std::string &from, const std::string &to, std::vector<char> &buf)
{
    FILE *in = fopen(from.c_str(), "rb");
    FILE *out = fopen(to.c_str(), "wb");
    if (!in || !out)
        abort();
    for (size_t n; (n = fread(buf.data(), 1, buf.size(), in)) > 0;) {
        if (fwrite(buf.data(), 1, n, out) != n)
            abort();
    }
    fclose(in);
    if (fclose(out) != 0)
        abort();
}

CsamtPrmMeas cmt_meas()
{
    CsamtPrmMeas m;
    memset(&m, 0, sizeof(m));
    strcpy(m.project_name, "bench");
    strcpy(m.file_name, "b1");
    m.harm_num = kCrsHarms;
    m.freq_table.freq_num = kCmtEntries;
    for (int i = 0; i < kCmtEntries; ++i)
        m.freq_table.items[i] = {kCmtRate, 1.0f, 2, 1.0f};
    return m;
}

// Each side once a round, the first of the pair taking turns; adds the ratio plain / format.
// Each iteration's (plain / format) ratio, and the two sides' times.
struct Turns {
    std::vector<double> ratios, format_s, plain_s;
    // The same by the processor time of this thread: what the machine's load leaves out.
    std::vector<double> cpu_ratios, format_cpu_s, plain_cpu_s;
};

double thread_cpu_s()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Wall and thread processor seconds of f.
template <class F> std::pair<double, double> both_of(F &&f)
{
    const double c0 = thread_cpu_s();
    const double wall = seconds_of(f);
    return {wall, thread_cpu_s() - c0};
}

template <class F, class P> void take_turns(Turns *turns, F &&format, P &&plain)
{
    std::pair<double, double> f, p;
    if (turns->ratios.size() % 2 == 0) {
        f = both_of(format);
        p = both_of(plain);
    } else {
        p = both_of(plain);
        f = both_of(format);
    }
    turns->ratios.push_back(p.first / f.first);
    turns->format_s.push_back(f.first);
    turns->plain_s.push_back(p.first);
    turns->cpu_ratios.push_back(p.second / f.second);
    turns->format_cpu_s.push_back(f.second);
    turns->plain_cpu_s.push_back(p.second);
}

// The median ratio with its range, and the two sides' median times in ms (what a ratio is made of);
// beside them the same by processor time. On a loaded machine the wall times part: a side of tens
// of milliseconds is preempted, one of a millisecond mostly is not.
void put_ratio(benchmark::State &state, Turns &turns, double bytes)
{
    std::vector<double> &ratios = turns.ratios;
    std::sort(ratios.begin(), ratios.end());
    std::sort(turns.cpu_ratios.begin(), turns.cpu_ratios.end());
    state.counters["format_ms"] = bench_counts::Median(turns.format_s) * 1e3;
    state.counters["plain_ms"] = bench_counts::Median(turns.plain_s) * 1e3;
    state.counters["format_cpu_ms"] = bench_counts::Median(turns.format_cpu_s) * 1e3;
    state.counters["plain_cpu_ms"] = bench_counts::Median(turns.plain_cpu_s) * 1e3;
    state.counters["file_MB"] = bytes / 1e6;
    state.counters["ratio"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
    state.counters["ratio_min"] = ratios.empty() ? 0.0 : ratios.front();
    state.counters["ratio_max"] = ratios.empty() ? 0.0 : ratios.back();
    state.counters["cpu_ratio"] = turns.cpu_ratios.empty() ? 0.0 : turns.cpu_ratios[turns.cpu_ratios.size() / 2];
    state.counters["bound"] = kFileBound;
}

struct CsamtFiles {
    std::string cmt, crs;
    CsamtFiles()
    {
        const std::string &dir = files().dir;
        cmt = dir + "/survey.CMT";
        crs = dir + "/survey.CRS";
        const CsamtPrmMeas m = cmt_meas();
        std::vector<CsamtPrmCh> chs(kCrsStations);
        for (CsamtPrmCh &c : chs) {
            CsamtPubInitPrmCh(&c);
            for (int k = 0; k < MAX_CH_NUM; ++k)
                c.ch_type[k] = k < 4 ? CSAMT_CH_E : CSAMT_CH_H;
        }
        FILE *f = fopen(cmt.c_str(), "wb");
        if (!f)
            abort();
        CsamtPubWritePrmMeas(f, &m);
        CsamtPubWritePrmCh(f, &chs[0]);
        std::vector<uint8_t> row(MAX_CH_NUM * 4);
        for (int i = 0; i < kCmtEntries; ++i) {
            for (int r = 0; r < CsamtPubGetSamplesOf(&m.freq_table, i); ++r) {
                for (int c = 0; c < MAX_CH_NUM; ++c)
                    byte_order::put_le32(&row[size_t(c) * 4], byte_order::float_bits(0.001f * float((r + c) % 977)));
                if (fwrite(row.data(), 1, row.size(), f) != row.size())
                    abort();
            }
        }
        if (fclose(f) != 0)
            abort();

        CCsamtRes res;
        res.Init(kCrsChannels, kCmtEntries, kCrsHarms);
        for (int c = 0; c < kCrsChannels; ++c) {
            ResChInfo info;
            info.idx_dev = c / MAX_CH_NUM % kCrsStations;
            info.idx_dev_ch = c % MAX_CH_NUM;
            info.site_no = c;
            res.SetChInfo(c, info);
            for (int i = 0; i < kCmtEntries; ++i) {
                for (int j = 0; j < kCrsHarms; ++j) {
                    ResItem it;
                    it.Init();
                    it.stat[RES_E_AMP].value = 0.001f * float(1 + i + j);
                    it.stat[RES_APP].value = 100.0f + float(c);
                    it.stat[RES_APP].count = 2;
                    res.SetResItem(c, i, j, it);
                }
            }
        }
        std::vector<const CsamtPrmCh *> refs;
        for (const CsamtPrmCh &c : chs)
            refs.push_back(&c);
        f = fopen(crs.c_str(), "wb");
        if (!f || !FormatCrsWrite(f, &res, &m, refs) || fclose(f) != 0)
            abort();
    }
};

CsamtFiles &csamt_files()
{
    static CsamtFiles f;
    return f;
}

// Saves of obj, which holds the file at path, to a new file of the folder beside plain, which writes
// the same bytes there by other means.
void save_beside(benchmark::State &state, CFormat &obj, const std::string &path, const char *out_name,
                 const std::function<void(const std::string &out)> &plain)
{
    const std::string out = files().dir + "/" + out_name;
    Turns turns;
    for (auto _ : state) {
        take_turns(
            &turns,
            [&] {
                remove(out.c_str());
                if (!obj.Save(out.c_str()))
                    abort();
            },
            [&] {
                remove(out.c_str());
                plain(out);
            });
    }
    remove(out.c_str());
    put_ratio(state, turns, double(slurp(path).size()));
}

// The same, beside the file's bytes written in 1 MiB chunks.
void save_beside_plain(benchmark::State &state, CFormat &obj, const std::string &path, const char *out_name)
{
    const std::vector<char> bytes = slurp(path);
    save_beside(state, obj, path, out_name, [&](const std::string &out) { plain_write(out, bytes); });
}

void BM_SmtWrite(benchmark::State &state)
{
    CFormatSmt smt;
    if (!smt.Open(files().ten.c_str()))
        abort();
    save_beside_plain(state, smt, files().ten, "write.SMT");
}
BENCHMARK(BM_SmtWrite)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iters(6));

void BM_CmtWrite(benchmark::State &state)
{
    const std::string &path = csamt_files().cmt;
    CFormatCMT cmt;
    if (!cmt.Open(path.c_str()))
        abort();
    std::vector<char> buf(kChunk);
    save_beside(state, cmt, path, "write.CMT", [&](const std::string &out) { plain_copy(path, out, buf); });
}
BENCHMARK(BM_CmtWrite)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iters(6));

void BM_CrsRead(benchmark::State &state)
{
    const std::string &path = csamt_files().crs;
    CFormatCRS crs;
    std::vector<char> buf(kChunk);
    Turns turns;
    std::vector<double> fresh_s;
    for (auto _ : state) {
        take_turns(
            &turns,
            [&] {
                if (!crs.Open(path.c_str()) || crs.GetResult().GetChNum() != kCrsChannels)
                    abort();
            },
            [&] { plain_read(path, buf); });
        // As the conversion and the results page open a survey: a new object, its storage new.
        fresh_s.push_back(seconds_of([&] {
            CFormatCRS fresh;
            if (!fresh.Open(path.c_str()))
                abort();
        }));
    }
    put_ratio(state, turns, double(slurp(path).size()));
    state.counters["fresh_open_ms"] = bench_counts::Median(fresh_s) * 1e3;
}
BENCHMARK(BM_CrsRead)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iters(6));

void BM_CrsWrite(benchmark::State &state)
{
    CFormatCRS crs;
    if (!crs.Open(csamt_files().crs.c_str()))
        abort();
    save_beside_plain(state, crs, csamt_files().crs, "write.CRS");
}
BENCHMARK(BM_CrsWrite)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iters(6));

} // namespace

int main(int argc, char **argv)
{
    return bench_smoke::RunBenchmarks(argc, argv);
}
