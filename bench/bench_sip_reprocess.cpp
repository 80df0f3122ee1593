// SIP re-processing on the computer.
//
// - BM_Reprocess: the SRS re-processor over 100 result channels of 16 harmonics in composed mode (4
//   points of 4 harmonics), on files of 100 and of 500 stack blocks, measured alternately in the
//   same run. The cost per stack block must stay flat: ratio (500 / 100 blocks) <= bound 5.5.
// - BM_Convert: the time-series converter on an hour of SMT at 2400 Hz with a reference recording,
//   for blocks of N = 480 (a 5 Hz base, 1 period) and N = 19200 (40 periods), beside its floor in
//   the same run: a plain read of the two files in 1 MiB chunks plus the same transforms (two per
//   block) on buffers made once. ratio (converter / floor) <= bound 1.5.
// Run: ./bench_sip_reprocess (the converter writes two files of 207 MB to /tmp and removes them)
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "foundation/algo.h"
#include "foundation/clog.h"
#include "processing/format_srs.h"
#include "processing/sip_prm.h"
#include "processing/sip_res_recalc.h"
#include "processing/sip_ts2spect.h"

namespace {

constexpr int kChannels = 100;
constexpr int kHarms = 16;
constexpr int kRate = 2400;
constexpr float kBase = 5.0f;
// A smoke run converts a minute.
const int kRows = bench_smoke::Pick(kRate * 3600, kRate * 60);

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void fill_srs(CFormatSRS &srs, int blocks)
{
    SipPrmMeas m;
    SipPubInitPrmMeas(&m);
    m.waveform = SIP_WAVE_SPREAD_SPECTRUM;
    m.harm_num = kHarms;
    srs.SetPrmMeas(m);
    SipPrmCh st;
    SipPubInitPrmCh(&st);
    srs.m_vt_prm_dev = {st};
    srs.m_res.Init(kChannels, 1, kHarms);
    srs.m_res_composed.Init(kChannels, 1, kHarms / 4);
    for (int c = 0; c < kChannels; ++c) {
        ResChInfo info;
        info.idx_dev_ch = c % MAX_CH_NUM;
        info.site_no = c + 1;
        info.m_pos = 10.0f * c;
        info.mn = 10.0f;
        info.ch_type = SIP_CH_ELECTRIC;
        srs.m_res.SetChInfo(c, info);
    }
    for (int h = 0; h < kHarms; ++h)
        srs.m_res.SetFreq(0, h, 0.25f * (h + 1));
    for (int p = 0; p < kHarms / 4; ++p)
        srs.m_res_composed.SetFreq(0, p, CFormatSRS::GetComposedFreq(0.25f, p));
    CSpectArray volt, curr;
    volt.DoInit(kChannels, 1, kHarms, blocks, -1, 2);
    curr.DoInit(1, 1, kHarms, blocks, -1, 2);
    for (int b = 0; b < blocks; ++b)
        for (int h = 0; h < kHarms; ++h) {
            curr.DoSetSpectOf(0, 0, h, b, complex_t{2.0 + 0.01 * b, 0.1 * h}, 0);
            for (int c = 0; c < kChannels; ++c)
                volt.DoSetSpectOf(c, 0, h, b, complex_t{1.0 + 0.01 * c, 0.02 * h + 0.001 * ((b * 7 + c) % 11)}, 0);
        }
    srs.SetSpectCurr(curr);
    srs.SetSpectVolt(volt);
}

void BM_Reprocess(benchmark::State &state)
{
    CFormatSRS few, many;
    fill_srs(few, bench_smoke::Pick(100, 10));
    fill_srs(many, bench_smoke::Pick(500, 50));
    CSipResRecalc r_few, r_many;
    if (!r_few.Attach(&few) || !r_many.Attach(&many)) {
        state.SkipWithError("attach failed");
        return;
    }
    double t_few = 0, t_many = 0;
    for (auto _ : state) {
        CResultSip out;
        double t0 = now();
        r_few.Recalc(true, false, &out);
        t_few += now() - t0;
        t0 = now();
        r_many.Recalc(true, false, &out);
        t_many += now() - t0;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ms_100_blocks"] = 1e3 * t_few / n;
    state.counters["ms_500_blocks"] = 1e3 * t_many / n;
    state.counters["ratio"] = t_many / t_few;
    state.counters["bound"] = 5.5;
}
BENCHMARK(BM_Reprocess)->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::MinTime(2.0));

// An hour at 2400 Hz: a spread-spectrum wave on channel 1, and its reference. False when the file
// could not be written whole (a full disk would leave a shorter hour to convert).
bool write_hour(const std::string &path, double phase)
{
    SipPrmMeas m;
    SipPubInitPrmMeas(&m);
    m.samplerate = kRate;
    m.base_freq = kBase;
    m.harm_num = kHarms;
    SipPrmCh c;
    SipPubInitPrmCh(&c);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const int32_t version = 2;
    fwrite("##", 1, 2, f);
    fwrite(&version, 4, 1, f);
    SipPubWritePrmMeas(f, &m);
    SipPubWritePrmCh(f, &c);
    const float gains[MAX_CH_NUM] = {1, 1, 1, 1, 1, 1};
    fwrite(gains, sizeof(gains), 1, f);
    std::vector<float> rows(static_cast<size_t>(kRate) * MAX_CH_NUM);
    for (int s = 0; s < kRows; s += kRate) {
        for (int k = 0; k < kRate; ++k) {
            const double t = (s + k) / static_cast<double>(kRate);
            rows[static_cast<size_t>(k) * MAX_CH_NUM] =
                static_cast<float>(0.3 * std::sin(2 * M_PI * kBase * t + phase) + 0.1 * std::sin(6 * M_PI * kBase * t));
        }
        if (fwrite(rows.data(), sizeof(float), rows.size(), f) != rows.size()) {
            fclose(f);
            return false;
        }
    }
    return fclose(f) == 0;
}

double plain_floor(const std::string &a, const std::string &b, int n)
{
    const double t0 = now();
    std::vector<char> chunk(1 << 20);
    for (const std::string &p : {a, b}) {
        FILE *f = fopen(p.c_str(), "rb");
        if (!f)
            return 0;
        while (fread(chunk.data(), 1, chunk.size(), f) == chunk.size()) {
        }
        fclose(f);
    }
    const fft_cfg cfg(static_cast<size_t>(n), false);
    std::vector<double> x(static_cast<size_t>(n));
    std::vector<complex_t> out(static_cast<size_t>(n));
    std::vector<fft_cfg::cpx_t> wi(static_cast<size_t>(n)), wo(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        x[static_cast<size_t>(k)] = std::sin(0.1 * k);
    double sink = 0;
    for (int blk = 0; blk < kRows / n; ++blk)
        for (int side = 0; side < 2; ++side) {
            fft_real_forward(&cfg, n, x.data(), out.data(), wi.data(), wo.data());
            sink += out[1].re;
        }
    benchmark::DoNotOptimize(sink);
    return now() - t0;
}

void BM_Convert(benchmark::State &state)
{
    const int periods = static_cast<int>(state.range(0));
    clog_set_level(CLOG_LV_ERR + 1);
    const char *tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vexa_bench_ts2spect_XXXXXX";
    if (!mkdtemp(&dir[0])) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string sig = dir + "/sig.SMT";
    const std::string ref = dir + "/ref.SMT";
    if (!write_hour(sig, 0.0) || !write_hour(ref, 0.4)) {
        state.SkipWithError("the recordings could not be written");
        remove(sig.c_str());
        remove(ref.c_str());
        rmdir(dir.c_str());
        return;
    }
    const SipTsSource ref_src{ref, 0};
    CSipTs2Spect conv;
    conv.SetParam(kRate, kBase, kHarms, SIP_WAVE_SPREAD_SPECTRUM);
    conv.SetPeriodsPerBlock(periods);
    const int n = conv.GetBlockLen();
    std::vector<SpectItem> items;
    double t_conv = 0, t_floor = 0;
    for (auto _ : state) {
        const double t0 = now();
        if (conv.ConvertFile({sig, 0}, &ref_src, &items) <= 0)
            state.SkipWithError("conversion failed");
        t_conv += now() - t0;
        t_floor += plain_floor(sig, ref, n);
    }
    const double iters = static_cast<double>(state.iterations());
    state.counters["N"] = n;
    state.counters["s_convert"] = t_conv / iters;
    state.counters["s_floor"] = t_floor / iters;
    state.counters["ratio"] = t_conv / t_floor;
    state.counters["bound"] = 1.5;
    remove(sig.c_str());
    remove(ref.c_str());
    rmdir(dir.c_str());
}
BENCHMARK(BM_Convert)->Arg(1)->Arg(40)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iters(2));

} // namespace

int main(int argc, char **argv)
{
    return bench_smoke::RunBenchmarks(argc, argv);
}
