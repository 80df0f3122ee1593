// Frame reader throughput: streams of frames with 16 B, 1 KiB and 60 KiB bodies fed to
// cmd_receive in 16 KiB chunks (a typical socket read), beside a memcpy of the same bytes into a
// buffer of the stream's size. The reader copies each body once, into the frame buffer its
// parameters then refer into, and sums it in the same pass, so for large bodies it should reach at
// least half of memcpy; small bodies are bound by the per-frame records.
// Run: ./bench_cmd_receive
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "foundation/clog.h"
#include "link/cmd.h"
#include "link/dev_addr.h"
#include "link/fake_addr.h"

namespace {

constexpr uint8_t kSlot = 29;
constexpr size_t kChunk = 16 * 1024;
constexpr size_t kStreamTarget = 4 * 1024 * 1024;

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
std::vector<uint8_t> stream_of(size_t body, size_t *frames)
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
    *frames = 0;
    while (out.size() < kStreamTarget) {
        out.insert(out.end(), one.begin(), one.end());
        ++*frames;
    }
    return out;
}

void BM_CmdReceive(benchmark::State &state)
{
    dev_addr_item *item = reader();
    size_t frames = 0;
    std::vector<uint8_t> stream = stream_of(size_t(state.range(0)), &frames);
    g_frames = 0;
    for (auto _ : state) {
        for (size_t pos = 0; pos < stream.size(); pos += kChunk) {
            size_t n = std::min(kChunk, stream.size() - pos);
            cmd_receive(item, stream.data() + pos, uint32_t(n));
        }
    }
    if (g_frames != frames * size_t(state.iterations()))
        state.SkipWithError("frames lost");
    state.SetBytesProcessed(int64_t(stream.size()) * state.iterations());
}

void BM_Memcpy(benchmark::State &state)
{
    size_t frames = 0;
    std::vector<uint8_t> stream = stream_of(size_t(state.range(0)), &frames);
    std::vector<uint8_t> dst(stream.size());
    for (auto _ : state) {
        for (size_t pos = 0; pos < stream.size(); pos += kChunk) {
            size_t n = std::min(kChunk, stream.size() - pos);
            memcpy(dst.data() + pos, stream.data() + pos, n);
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(stream.size()) * state.iterations());
}

}  // namespace

BENCHMARK(BM_CmdReceive)->Arg(16)->Arg(1024)->Arg(60 * 1024);
BENCHMARK(BM_Memcpy)->Arg(16)->Arg(1024)->Arg(60 * 1024);
BENCHMARK_MAIN();
