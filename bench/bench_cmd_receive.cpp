// Frame reader throughput: streams of frames with 16 B, 1 KiB and 60 KiB bodies fed to
// cmd_receive in 16 KiB chunks (a typical socket read), beside its anchor in the same iteration,
// alternately: a memcpy of the same stream, in the same chunks, into one buffer of a frame's size
// (the reader, too, copies each frame into a buffer of its own, which the allocator hands back for
// the next). The reader copies each body once, into the frame buffer its parameters then refer
// into, and sums it in the same pass, so for large bodies it should reach at least half of memcpy
// (ratio = reader rate / memcpy rate, the median of the iterations, goal >= 0.5); small bodies are
// bound by the per-frame records.
// Run: ./bench_cmd_receive
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "bench_smoke.h"
#include "foundation/clog.h"
#include "link/cmd.h"
#include "link/dev_addr.h"
#include "link/fake_addr.h"

namespace {

constexpr uint8_t kSlot = 29;
constexpr size_t kChunk = 16 * 1024;
const size_t kStreamTarget = bench_smoke::Pick<size_t>(4 * 1024 * 1024, 256 * 1024);

size_t g_frames;

void count_and_free(CObj *entry)
{
    ++g_frames;
    cobj_free(entry);
}

dev_addr_item *reader()
{
    static dev_addr_item *item = [] {
        clog_set_level(CLOG_LV_ERR + 1);
        fake::register_type(kSlot, "BENCH", 199);
        cmd_set_recv_sink(count_and_free);
        fake::Addr addr(kSlot);
        return addr.attach(dev_addr_mgr_add_own("bench", 13));
    }();
    return item;
}

// Frames whose body (one byte-string parameter) is exactly `body` bytes long.
std::vector<uint8_t> stream_of(size_t body, size_t *frames, size_t *frame_size)
{
    uint32_t value = uint32_t(body - 1 - tlv_len_size(uint32_t(body)));
    if (1 + tlv_len_size(value) + value != body)
        value = uint32_t(body - 2 - tlv_len_size(uint32_t(body)));  // a shorter length part
    std::vector<uint8_t> payload(value, 0x5A);
    cmd_t *c = cmd_new(nullptr, 59, 1, 0);
    cmd_set_bytes(c, 1, payload.data(), value);
    cmd_fill_head(c);
    std::vector<uint8_t> one(cmd_sizeof(c));
    cmd_to_data(c, one.data());
    cmd_free(c);
    std::vector<uint8_t> out;
    *frame_size = one.size();
    *frames = 0;
    while (out.size() < kStreamTarget) {
        out.insert(out.end(), one.begin(), one.end());
        ++*frames;
    }
    return out;
}

// The anchor: the stream's chunks copied into a buffer of one frame, a frame after another.
void copy_frames(const std::vector<uint8_t> &stream, size_t frame_size, std::vector<uint8_t> *frame)
{
    size_t at = 0;  // within the current frame
    for (size_t pos = 0; pos < stream.size();) {
        const size_t n = std::min({kChunk - pos % kChunk, frame_size - at, stream.size() - pos});
        memcpy(frame->data() + at, stream.data() + pos, n);
        pos += n;
        at = (at + n) % frame_size;
    }
    benchmark::DoNotOptimize(frame->data());
    benchmark::ClobberMemory();
}

void BM_CmdReceive(benchmark::State &state)
{
    dev_addr_item *item = reader();
    size_t frames = 0, frame_size = 0;
    std::vector<uint8_t> stream = stream_of(size_t(state.range(0)), &frames, &frame_size);
    std::vector<uint8_t> frame(frame_size);
    std::vector<double> ratios;
    double reader_s = 0, memcpy_s = 0;
    g_frames = 0;
    for (auto _ : state) {
        const bool reader_first = ratios.size() % 2 == 0;
        double m = 0;
        if (!reader_first) {
            const auto t0 = std::chrono::steady_clock::now();
            copy_frames(stream, frame_size, &frame);
            m = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t pos = 0; pos < stream.size(); pos += kChunk) {
            size_t n = std::min(kChunk, stream.size() - pos);
            cmd_receive(item, stream.data() + pos, uint32_t(n));
        }
        const double r = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (reader_first) {
            const auto t1 = std::chrono::steady_clock::now();
            copy_frames(stream, frame_size, &frame);
            m = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        }
        reader_s += r;
        memcpy_s += m;
        ratios.push_back(m / r);
    }
    if (g_frames != frames * size_t(state.iterations()))
        state.SkipWithError("frames lost");
    state.SetBytesProcessed(int64_t(stream.size()) * state.iterations());
    const double bytes = double(stream.size()) * double(state.iterations());
    std::sort(ratios.begin(), ratios.end());
    state.counters["reader_MBps"] = bytes / reader_s / 1e6;
    state.counters["memcpy_MBps"] = bytes / memcpy_s / 1e6;
    state.counters["ratio"] = ratios[ratios.size() / 2];
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_max"] = ratios.back();
}

}  // namespace

BENCHMARK(BM_CmdReceive)->Arg(16)->Arg(1024)->Arg(60 * 1024)->UseRealTime();
int main(int argc, char **argv)
{
    return bench_smoke::RunBenchmarks(argc, argv);
}
