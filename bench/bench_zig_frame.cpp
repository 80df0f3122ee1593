// Throughput of the radio frame layer.
//   BM_FrameEncodeDecode: the pure codec, one full-size receive packet (the largest frame the module
//     sends) escaped and read back.
//   BM_PayloadThroughModule/<frames>/<paced>: payload bytes per second from the queue through the
//     writer, the serial line and the simulated module, with the module's report freeing each slot.
//     A pseudo-terminal does not enforce the baud rate: unpaced, the module reads as fast as the
//     bytes come; paced, it reads no faster than 115200 baud (8N1, 10 bits a byte) delivers, which
//     is the anchor line_limit_Bps. line_use is the bytes the writer put on the line per second
//     over that limit: the writer keeps a paced line busy when it is near 1. The payload can reach
//     at most about 0.9 of the limit, the rest being the API frame, its header and its escapes.
#include "bench_smoke.h"
#include "foundation/thread.h"
#include "link/tty.h"
#include "link/zig_end.h"
#include "link/zig_frame.h"
#include "sim/sim_radio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

constexpr size_t kFragment = 253;   // the largest fragment the radio carries
constexpr size_t kRfHeader = 3;     // packet id and index ahead of the fragment
constexpr double kLineLimit = 115200.0 / 10.0;

std::vector<uint8_t> tx_request(size_t payload)
{
    std::vector<uint8_t> d{ZIG_FT_TX_REQUEST, 0, 0x00, 0x13, 0xA2, 0x00, 0x40, 0xA1, 0xB2, 0x01, 0xFF, 0xFE, 0, 0};
    for (size_t i = 0; i < payload; ++i)
        d.push_back(static_cast<uint8_t>(i * 31)); // includes the bytes that need escaping
    return d;
}

std::vector<uint8_t> rx_packet(size_t payload)
{
    std::vector<uint8_t> d{ZIG_FT_RX_PACKET, 0x00, 0x13, 0xA2, 0x00, 0x40, 0xA1, 0xB2, 0x01, 0x5A, 0x17, 0x01};
    for (size_t i = 0; i < payload; ++i)
        d.push_back(static_cast<uint8_t>(i * 31));
    return d;
}

void BM_FrameEncodeDecode(benchmark::State &state)
{
    const std::vector<uint8_t> data = rx_packet(kRfHeader + kFragment);
    uint8_t wire[ZIG_FRAME_WIRE_MAX];
    zig_frame_parser parser;
    zig_frame_parser_reset(&parser);
    for (auto _ : state) {
        const size_t n = zig_frame_encode(data.data(), data.size(), wire, sizeof wire);
        int frames = 0;
        for (size_t i = 0; i < n; ++i)
            frames += zig_frame_parse_byte(&parser, wire[i]) == ZIG_PARSE_FRAME;
        benchmark::DoNotOptimize(frames);
        if (frames != 1)
            state.SkipWithError("frame lost in the round trip");
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFragment));
}
BENCHMARK(BM_FrameEncodeDecode);

void BM_PayloadThroughModule(benchmark::State &state)
{
    const size_t batch = static_cast<size_t>(state.range(0));
    const bool paced = state.range(1) != 0;
    thread_init();
    zig_frame_init();
    sim::SimRadio radio;
    if (paced)
        radio.set_line_rate(static_cast<uint32_t>(kLineLimit));
    const tty_t port = tty_open(radio.port_path().c_str());
    if (port == TTY_INVALID) {
        state.SkipWithError("cannot open the simulated module");
        zig_frame_deinit();
        return;
    }
    tty_set_speed(port, 115200);
    tty_set_parity(port, 8, 1, 'N');
    zig_host *host = zig_host_new(port, 900);
    zig_end *end = zig_end_new("BENCH", nullptr, ZIG_ADDR16_UNKNOWN);
    end->host = host;
    set_end_state(end, ZIG_END_CONNECTED);
    zig_frame_threads_start(host);

    const std::vector<uint8_t> frame = tx_request(kRfHeader + kFragment);
    size_t sent = 0;
    const u32 wire_before = host->cnt.tx_bytes.load();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (size_t i = 0; i < batch; ++i)
            zig_buf_frame(host, ZIG_TX_DATA, frame.data(), static_cast<u16>(frame.size()), end);
        sent += batch;
        if (!radio.wait_frames_of_type(sim::xbee::kTxRequest, sent, 60000)) {
            state.SkipWithError("frames did not arrive");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(sent));
    state.counters["payload_Bps"] =
        benchmark::Counter(static_cast<double>(sent * kFragment), benchmark::Counter::kIsRate);
    state.counters["line_limit_Bps"] = kLineLimit;
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double wire_bps = static_cast<double>(host->cnt.tx_bytes.load() - wire_before) / secs;
    state.counters["wire_Bps"] = wire_bps;
    state.counters["line_use"] = wire_bps / kLineLimit;
    state.counters["payload_of_line"] = static_cast<double>(sent * kFragment) / secs / kLineLimit;

    zig_frame_threads_stop(host);
    zig_host_free(host);
    tty_close(port);
    zig_end_free(end);
    zig_frame_deinit();
}
BENCHMARK(BM_PayloadThroughModule)
    ->Apply([](bench_smoke::Family *b) { bench_smoke::Cases(b, {{10, 0}, {100, 0}, {100, 1}}, {{10, 0}, {10, 1}}); })
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return bench_smoke::RunBenchmarks(argc, argv);
}
