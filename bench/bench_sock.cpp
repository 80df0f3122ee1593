// TCP transport throughput on loopback against simulated stations: request/response round trips
// through the whole command layer, and bulk frames beside a plain blocking socket moving the same
// bytes. Run alone: ./bench_sock
#include "foundation/csem.h"
#include "link/cmd.h"
#include "link/cmd_routine.h"
#include "link/cutils.h"
#include "link/dev_addr.h"
#include "link/sock.h"
#include "link/tlv.h"
#include "sim/sim_instrument.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint8_t kCodeEcho = 70;
constexpr uint8_t kCodeSink = 71;
constexpr uint8_t kTagData = 2;
constexpr size_t kBulkBody = 20 * 1024;
constexpr int kBulkFrames = 100;
constexpr uint32_t kTimeoutMs = 60000;

CSem *g_done = nullptr;  // one unit per reply
int on_resp(cmd_t *)
{
    sem_up(g_done);
    return 0;
}
void on_timeout(cmd_t *) { sem_up(g_done); }

struct World {
    std::vector<std::unique_ptr<sim::Instrument>> stations;
    std::vector<dev_addr_dev *> devs;

    World()
    {
        cutils_init(0);
        g_done = sem_new(0);
        cmd_routine_regist_resp(kCodeEcho, on_resp, on_timeout);
    }
    dev_addr_dev *station(size_t i)
    {
        while (stations.size() <= i) {
            std::string name = "bench" + std::to_string(stations.size());
            auto st = std::make_unique<sim::Instrument>(name);
            st->start();
            st->set_handler(kCodeSink, [](const sim::Request &, sim::Reply &r) { r.action = sim::Reply::Action::Drop; });
            dev_addr_dev *dev = dev_addr_mgr_add_own(name.c_str(), DEV_CLASS_INSTRUMENT);
            CObj *v = sock_addr_new_text("127.0.0.1", st->port(), SOCK_MODE_CLIENT);
            dev_addr_add(dev, DEV_ADDR_TYPE_ETHERNET, v, true);
            cobj_free(v);
            stations.push_back(std::move(st));
            devs.push_back(dev);
        }
        return devs[i];
    }
    static World &get()
    {
        static World w;
        return w;
    }
};

void send_echo(dev_addr_dev *dev)
{
    cmd_send_req(cmd_new(dev, kCodeEcho, dev_addr_next_cmd_idx(dev), kTimeoutMs));
}

// range(0): stations; range(1): requests in flight (spread over the stations).
void BM_RoundTrip(benchmark::State &state)
{
    World &w = World::get();
    const size_t stations = size_t(state.range(0));
    const int inflight = int(state.range(1));
    for (size_t i = 0; i < stations; ++i)
        w.station(i);
    for (int i = 0; i < inflight; ++i)
        send_echo(w.devs[size_t(i) % stations]);
    size_t next = 0;
    for (auto _ : state) {
        sem_down(g_done);
        send_echo(w.devs[next++ % stations]);
    }
    for (int i = 0; i < inflight; ++i)
        sem_down(g_done);
    state.SetItemsProcessed(state.iterations());
    state.counters["round_trips/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoundTrip)->Args({1, 1})->Args({1, 6})->Args({6, 6})->UseRealTime();

// The frame of one bulk block, as the transport writes it.
std::vector<uint8_t> bulk_frame(dev_addr_dev *dev)
{
    std::vector<uint8_t> body(kBulkBody, 0x3C);
    cmd_t *c = cmd_new(dev, kCodeSink, 1, 0);
    cmd_set_bytes(c, kTagData, body.data(), uint32_t(body.size()));
    cmd_fill_head(c);
    std::vector<uint8_t> frame(cmd_sizeof(c));
    cmd_to_data(c, frame.data());
    cmd_free(c);
    return frame;
}

// Frames of 20 KiB bodies through the command layer until the station has parsed all of them.
void BM_BulkFrames(benchmark::State &state)
{
    World &w = World::get();
    dev_addr_dev *dev = w.station(0);
    sim::Instrument &st = *w.stations[0];
    std::vector<uint8_t> body(kBulkBody, 0x3C);
    size_t frame_size = bulk_frame(dev).size();
    for (auto _ : state) {
        st.clear_record();
        for (int i = 0; i < kBulkFrames; ++i) {
            cmd_t *c = cmd_new(dev, kCodeSink, dev_addr_next_cmd_idx(dev), 0);
            cmd_set_bytes(c, kTagData, body.data(), uint32_t(body.size()));
            if (cmd_send_req(c) != 0) {
                state.SkipWithError("send failed");
                return;
            }
        }
        if (!st.wait_requests(kBulkFrames, std::chrono::seconds(60))) {
            state.SkipWithError("station did not get every frame");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBulkFrames * int64_t(frame_size));
}
BENCHMARK(BM_BulkFrames)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same bytes over a plain blocking socket to a thread that echoes them back.
void BM_BlockingSocketEcho(benchmark::State &state)
{
    World &w = World::get();
    std::vector<uint8_t> frame = bulk_frame(w.station(0));
    const size_t total = frame.size() * kBulkFrames;

    int lst = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(lst, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    listen(lst, 1);
    socklen_t len = sizeof(a);
    getsockname(lst, reinterpret_cast<sockaddr *>(&a), &len);
    std::thread echo([lst] {
        int fd = accept(lst, nullptr, nullptr);
        int nodelay = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof(nodelay));
        std::vector<uint8_t> buf(64 * 1024);
        for (;;) {
            ssize_t n = read(fd, buf.data(), buf.size());
            if (n <= 0)
                break;
            for (ssize_t off = 0; off < n;) {
                ssize_t m = write(fd, buf.data() + off, size_t(n - off));
                if (m <= 0)
                    break;
                off += m;
            }
        }
        close(fd);
    });
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
        state.SkipWithError("connect failed");
    } else {
        for (auto _ : state) {
            std::thread reader([&] {
                std::vector<uint8_t> buf(64 * 1024);
                size_t got = 0;
                while (got < total) {
                    ssize_t n = read(fd, buf.data(), buf.size());
                    if (n <= 0)
                        break;
                    got += size_t(n);
                }
            });
            for (int i = 0; i < kBulkFrames; ++i) {
                for (size_t off = 0; off < frame.size();) {
                    ssize_t m = write(fd, frame.data() + off, frame.size() - off);
                    if (m <= 0)
                        break;
                    off += size_t(m);
                }
            }
            reader.join();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total));
    shutdown(fd, SHUT_RDWR);
    close(fd);
    echo.join();
    close(lst);
}
BENCHMARK(BM_BlockingSocketEcho)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
