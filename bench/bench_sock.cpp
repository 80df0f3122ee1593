// TCP transport on loopback against simulated stations, each figure beside its anchor measured in
// the same run (only ratios carry over between machines):
// - BM_JobRoundTrip: requests through a job, the in-flight registry, the command layer and TCP,
//   with one and six in flight, the station answering at once (loopback, where a round trip is
//   nearly all CPU) and after 1 and 10 ms (a field network's round trips), beside the design's
//   floor at every delay: the same threads and semaphores with no protocol work (ratio_floor). At 1
//   and 10 ms the bound is in flight / the round trip a plain client sees against the same station
//   (goal >= 0.9). At 0 ms also the raw libevent ping-pong of the same requests over one
//   connection, against a responder of its own (ratio) and against the same station
//   (ratio_same_station).
// - BM_RoundTrip: the command layer alone (no job, no registry), for comparison.
// - BM_BulkFrames: frames of 20 KiB bodies through the command layer until the simulated station
//   has parsed them, vs the same frames written by a blocking socket to the same station (one way,
//   as the frames go). ratio = frames / blocking; goal >= 0.5.
// cs_* and rw_*: context switches and read/write calls of the whole process per operation;
// cpu_us_per_rt: CPU time of the whole process (simulated station included) per job round trip.
// Run alone: ./bench_sock
#include "core/cmd_tx.h"
#include "core/cmds_sent.h"
#include "core/job.h"
#include "foundation/clog.h"
#include "foundation/csem.h"
#include "link/cmd.h"
#include "link/cmd_routine.h"
#include "link/cutils.h"
#include "link/dev_addr.h"
#include "link/sock.h"
#include "link/tlv.h"
#include "sim/sim_instrument.h"
#include "sim/sim_wire.h"
#include "bench_counts.h"
#include "bench_floor.h"
#include "bench_plain_client.h"
#include "bench_smoke.h"

#include <benchmark/benchmark.h>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/listener.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint8_t kCodeJob = 20;   // answered by the station with an empty reply
constexpr uint8_t kCodeEcho = 70;
constexpr uint8_t kCodeSink = 71;
constexpr uint8_t kTagData = 2;
constexpr size_t kBulkBody = 20 * 1024;
constexpr int kBulkFrames = 100;
constexpr uint32_t kTimeoutMs = 60000;

CSem *g_done = nullptr;  // one unit per reply or time-out
std::atomic<int> g_timeouts{0};
int on_resp(cmd_t *)
{
    sem_up(g_done);
    return 0;
}
// A request that timed out ends its wait too, but is no round trip.
void on_timeout(cmd_t *)
{
    ++g_timeouts;
    sem_up(g_done);
}

struct World {
    std::vector<std::unique_ptr<sim::Instrument>> stations;
    std::vector<dev_addr_dev *> devs;

    World()
    {
        cutils_init(0);
        clog_set_level(CLOG_LV_ERR + 1);
        g_done = sem_new(0);
        cmd_routine_regist_resp(kCodeEcho, on_resp, on_timeout);
        CCmdsSent::Instance();  // after every routine of a code of its own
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

// False when the send failed: then no handler runs, and nothing comes to wait for.
bool send_echo(dev_addr_dev *dev)
{
    return cmd_send_req(cmd_new(dev, kCodeEcho, dev_addr_next_cmd_idx(dev), kTimeoutMs)) == 0;
}

// range(0): stations; range(1): requests in flight (spread over the stations).
void BM_RoundTrip(benchmark::State &state)
{
    World &w = World::get();
    const size_t stations = size_t(state.range(0));
    const int inflight = int(state.range(1));
    for (size_t i = 0; i < stations; ++i)
        w.station(i);
    const int timeouts = g_timeouts.load();
    int outstanding = 0;
    for (int i = 0; i < inflight; ++i)
        outstanding += send_echo(w.devs[size_t(i) % stations]);
    bool sent = outstanding == inflight;
    size_t next = 0;
    for (auto _ : state) {
        if (outstanding == 0)
            break;
        sem_down(g_done);
        --outstanding;
        if (send_echo(w.devs[next++ % stations]))
            ++outstanding;
        else
            sent = false;
    }
    for (; outstanding > 0; --outstanding)
        sem_down(g_done);
    if (!sent || g_timeouts.load() != timeouts) {
        state.SkipWithError(sent ? "requests timed out" : "a send failed");
        return;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["round_trips/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoundTrip)->Args({1, 1})->Args({1, 6})->Args({6, 6})->UseRealTime();

// --- raw libevent ping-pong ------------------------------------------------------------------

// The frame bytes of a request of code and of its reply without parameters.
std::vector<uint8_t> frame_of(bool reply, uint8_t code)
{
    cmd_t *c = cmd_new(nullptr, code, 1, 0);
    if (reply)
        c->head.code |= CMD_RESP_FLAG;
    cmd_fill_head(c);
    std::vector<uint8_t> f(cmd_sizeof(c));
    cmd_to_data(c, f.data());
    cmd_free(c);
    return f;
}

struct PingPong {
    std::vector<uint8_t> req, rep;
    int total = 0;
    int sent = 0;
    int done = 0;
    event_base *client_base = nullptr;
};

void server_read(bufferevent *bev, void *arg)
{
    auto *pp = static_cast<PingPong *>(arg);
    evbuffer *in = bufferevent_get_input(bev);
    while (evbuffer_get_length(in) >= pp->req.size()) {
        evbuffer_drain(in, pp->req.size());
        bufferevent_write(bev, pp->rep.data(), pp->rep.size());
    }
}

void server_event(bufferevent *bev, short, void *) { bufferevent_free(bev); }

void server_accept(evconnlistener *l, evutil_socket_t fd, sockaddr *, int, void *arg)
{
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    bufferevent *bev = bufferevent_socket_new(evconnlistener_get_base(l), fd, BEV_OPT_CLOSE_ON_FREE);
    bufferevent_setcb(bev, server_read, nullptr, server_event, arg);
    bufferevent_enable(bev, EV_READ | EV_WRITE);
}

void client_read(bufferevent *bev, void *arg)
{
    auto *pp = static_cast<PingPong *>(arg);
    evbuffer *in = bufferevent_get_input(bev);
    while (evbuffer_get_length(in) >= pp->rep.size()) {
        evbuffer_drain(in, pp->rep.size());
        if (++pp->done == pp->total) {
            event_base_loopbreak(pp->client_base);
            return;
        }
        if (pp->sent < pp->total) {
            bufferevent_write(bev, pp->req.data(), pp->req.size());
            ++pp->sent;
        }
    }
}

// The size of the reply the station on port gives to a request of code, read off a blocking socket.
size_t reply_size_of(uint16_t port, uint8_t code)
{
    const std::vector<uint8_t> req = frame_of(false, code);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    size_t size = 0;
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 &&
        write(fd, req.data(), req.size()) == ssize_t(req.size())) {
        sim::FrameParser parser;
        std::vector<sim::RxFrame> got;
        uint8_t buf[4096];
        while (got.empty()) {
            const ssize_t n = read(fd, buf, sizeof(buf));
            if (n <= 0)
                break;
            parser.feed(buf, size_t(n), &got);
        }
        if (!got.empty())
            size = got.front().raw.size();
    }
    close(fd);
    return size;
}

// Round trips per second of request and reply frames over one connection between two event loops,
// with inflight requests outstanding. The responder is an event loop written here, or, when
// station_port is not 0, the simulated station listening there.
double libevent_pingpong_rate(int inflight, int total, uint16_t station_port = 0)
{
    PingPong pp;
    pp.req = frame_of(false, kCodeJob);
    pp.rep = frame_of(true, kCodeJob);
    pp.total = total;
    event_base *sbase = nullptr;
    evconnlistener *lst = nullptr;
    std::thread server;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (station_port != 0) {
        pp.rep.resize(reply_size_of(station_port, kCodeJob));
        if (pp.rep.empty())
            return 0;
        a.sin_port = htons(station_port);
    } else {
        sbase = event_base_new();
        lst = evconnlistener_new_bind(sbase, server_accept, &pp, LEV_OPT_CLOSE_ON_FREE | LEV_OPT_REUSEABLE, -1,
                                      reinterpret_cast<sockaddr *>(&a), sizeof(a));
        socklen_t len = sizeof(a);
        getsockname(evconnlistener_get_fd(lst), reinterpret_cast<sockaddr *>(&a), &len);
        server = std::thread([sbase] { event_base_loop(sbase, EVLOOP_NO_EXIT_ON_EMPTY); });
    }

    pp.client_base = event_base_new();
    bufferevent *bev = bufferevent_socket_new(pp.client_base, -1, BEV_OPT_CLOSE_ON_FREE);
    bufferevent_setcb(bev, client_read, nullptr, nullptr, &pp);
    bufferevent_enable(bev, EV_READ | EV_WRITE);
    bufferevent_socket_connect(bev, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    int one = 1;
    setsockopt(bufferevent_getfd(bev), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    const auto t0 = std::chrono::steady_clock::now();
    for (; pp.sent < inflight && pp.sent < total; ++pp.sent)
        bufferevent_write(bev, pp.req.data(), pp.req.size());
    event_base_dispatch(pp.client_base);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    bufferevent_free(bev);
    event_base_free(pp.client_base);
    if (sbase != nullptr) {
        event_base_loopbreak(sbase);
        server.join();
        evconnlistener_free(lst);
        event_base_free(sbase);
    }
    return pp.done / secs;
}

// Round trips per second through the design's floor (bench_floor.h), with inflight outstanding,
// against the station on port (the one the job path talks to, so that its cost and its delay weigh
// on both).
double floor_rate(int inflight, int total, uint16_t port)
{
    bench_floor::Path path;
    return path.Run(port, {frame_of(false, kCodeJob)}, inflight, total, true);
}

// range(0): requests in flight through one job to one station; range(1): the station's delay in
// ms, as a field network's round trip. Each iteration is one round of the job path, then, in turn,
// each anchor on a round of its own; figures are the medians of the rounds, with their ranges
// (_min, _max):
// - ratio_floor: against the design's floor, the same threads and semaphores with no protocol work,
//   talking to the same station (floor_rt/s).
// - at 1 and 10 ms: bound_rt/s, in flight / the round trip a plain blocking client sees against the
//   same station (rtt_us, sampled between the rounds); ratio_bound = round_trips/s / bound. The
//   path's CPU should not show: goal >= 0.9.
// - at 0 ms, where loopback's round trip is nearly all CPU: the raw libevent ping-pong against a
//   responder of its own (ratio) and against the same station (ratio_same_station).
void BM_JobRoundTrip(benchmark::State &state)
{
    World &w = World::get();
    dev_addr_dev *dev = w.station(0);
    sim::Instrument &st = *w.stations[0];
    const int inflight = int(state.range(0));
    const int delay_ms = int(state.range(1));
    {
        sim::Faults f = st.faults();
        f.delay_ms = delay_ms;
        st.set_faults(f);
    }
    // A round of about a third of a second at the bound.
    const int round = delay_ms == 0 ? 3000 * inflight : std::max(30, 300 * inflight / delay_ms);
    const QString name = QString::fromUtf8(dev_addr_dev_name(dev));
    auto make = [&] { return std::make_shared<CCmdTx>(name, dev, kCodeJob, QStringLiteral("bench")); };
    CJob job("bench", nullptr, 10);
    job.Start(false);
    bench_plain::Client plain(st.port());  // one connection for the run
    const std::vector<uint8_t> request = frame_of(false, kCodeJob);
    std::vector<double> rate, rtts, anchor, same, floor_r;
    int failed = 0;
    bench_counts::Counts used;
    for (auto _ : state) {
        // The station keeps every request it answers: emptied between rounds, its record costs the
        // same in every round.
        st.clear_record();
        std::deque<CCmdTxPtr> out;
        const bench_counts::Counts c0 = bench_counts::Now();
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < inflight; ++i) {
            out.push_back(make());
            job.AddCmd(out.back(), true);
        }
        for (int i = 0; i < round; ++i) {
            failed += out.front()->Wait(-1) != CMD_WAIT_OK;
            out.pop_front();
            if (i + inflight < round) {
                out.push_back(make());
                job.AddCmd(out.back(), true);
            }
        }
        rate.push_back(round / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        const bench_counts::Counts d = bench_counts::Now() - c0;
        used.switches += d.switches;
        used.rw_calls += d.rw_calls;
        used.cpu_s += d.cpu_s;
        st.clear_record();
        floor_r.push_back(floor_rate(inflight, round, st.port()));
        st.clear_record();
        if (delay_ms == 0) {
            anchor.push_back(libevent_pingpong_rate(inflight, round));
            same.push_back(libevent_pingpong_rate(inflight, round, st.port()));
            st.clear_record();
        } else {
            failed += !plain.Sample(10, request, &rtts);
        }
    }
    if (failed != 0)
        state.SkipWithError("requests failed");
    const double rts = double(state.iterations()) * round;
    auto put = [&](const char *key, std::vector<double> v, double scale = 1) {
        state.counters[key] = bench_counts::Median(v) * scale;
        state.counters[std::string(key) + "_min"] = v.empty() ? 0 : v.front() * scale;
        state.counters[std::string(key) + "_max"] = v.empty() ? 0 : v.back() * scale;
    };
    std::vector<double> r_floor;
    for (size_t i = 0; i < rate.size(); ++i)
        r_floor.push_back(floor_r[i] > 0 ? rate[i] / floor_r[i] : 0.0);
    state.counters["delay_ms"] = delay_ms;
    put("round_trips/s", rate);
    put("floor_rt/s", floor_r);
    put("ratio_floor", r_floor);
    if (delay_ms > 0) {
        std::vector<double> ratio_bound;
        const double rtt = bench_counts::Median(rtts);
        for (double r : rate)
            ratio_bound.push_back(r * rtt / inflight);
        state.counters["rtt_us"] = rtt * 1e6;
        state.counters["bound_rt/s"] = inflight / rtt;
        put("ratio_bound", ratio_bound);
    } else {
        std::vector<double> r_anchor, r_same;
        for (size_t i = 0; i < rate.size(); ++i) {
            r_anchor.push_back(rate[i] / anchor[i]);
            r_same.push_back(same[i] > 0 ? rate[i] / same[i] : 0.0);
        }
        state.counters["libevent_rt/s"] = bench_counts::Median(anchor);
        state.counters["libevent_station_rt/s"] = bench_counts::Median(same);
        put("ratio", r_anchor);
        put("ratio_same_station", r_same);
    }
    state.counters["cs_per_rt"] = double(used.switches) / rts;
    state.counters["rw_per_rt"] = double(used.rw_calls) / rts;
    state.counters["cpu_us_per_rt"] = used.cpu_s * 1e6 / rts;
    sim::Faults f = st.faults();
    f.delay_ms = 0;
    st.set_faults(f);
}
BENCHMARK(BM_JobRoundTrip)
    ->Apply([](bench_smoke::Family *b) { bench_smoke::Product(b, {{1, 6}, {0, 1, 10}}, {{1, 6}, {0, 1}}); })
    ->ArgNames({"inflight", "delay_ms"})
    ->Iterations(bench_smoke::Iters(5))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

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

double blocking_write_rate(sim::Instrument &st, const std::vector<uint8_t> &frame, int rounds);

// Frames of 20 KiB bodies through the command layer until the station has parsed all of them,
// beside the same bytes written to it by a blocking socket.
void BM_BulkFrames(benchmark::State &state)
{
    World &w = World::get();
    dev_addr_dev *dev = w.station(0);
    sim::Instrument &st = *w.stations[0];
    std::vector<uint8_t> body(kBulkBody, 0x3C);
    size_t frame_size = bulk_frame(dev).size();
    const bench_counts::Counts c0 = bench_counts::Now();
    const auto t0 = std::chrono::steady_clock::now();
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
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const bench_counts::Counts used = bench_counts::Now() - c0;
    const double frames = double(state.iterations()) * kBulkFrames;
    const double rate = frames * double(frame_size) / secs;
    const double anchor = blocking_write_rate(st, bulk_frame(dev), bench_smoke::Pick(20, 2));
    if (anchor <= 0) {
        state.SkipWithError("the blocking writer's frames did not all arrive");
        return;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBulkFrames * int64_t(frame_size));
    state.counters["MB/s"] = rate / 1e6;
    state.counters["blocking_MB/s"] = anchor / 1e6;
    state.counters["ratio"] = anchor > 0 ? rate / anchor : 0.0;
    state.counters["cs_per_frame"] = double(used.switches) / frames;
    state.counters["rw_per_frame"] = double(used.rw_calls) / frames;
}
BENCHMARK(BM_BulkFrames)->UseRealTime()->Unit(benchmark::kMillisecond);

// Bytes per second of rounds x kBulkFrames frames written by a plain blocking socket to the station,
// each round until the station has parsed every frame. 0 when the station cannot be reached.
double blocking_write_rate(sim::Instrument &st, const std::vector<uint8_t> &frame, int rounds)
{
    const int fd = bench_plain::ConnectLoopback(st.port());
    double rate = 0;
    if (fd >= 0) {
        const auto t0 = std::chrono::steady_clock::now();
        bool ok = true;
        for (int r = 0; r < rounds && ok; ++r) {
            st.clear_record();
            for (int i = 0; i < kBulkFrames && ok; ++i) {
                for (size_t off = 0; off < frame.size();) {
                    const ssize_t m = write(fd, frame.data() + off, frame.size() - off);
                    if (m <= 0) {
                        ok = false;
                        break;
                    }
                    off += size_t(m);
                }
            }
            ok = ok && st.wait_requests(kBulkFrames, std::chrono::seconds(60));
        }
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (ok)
            rate = double(frame.size()) * kBulkFrames * rounds / secs;
        close(fd);
    }
    return rate;
}

} // namespace

int main(int argc, char **argv)
{
    return bench_smoke::RunBenchmarks(argc, argv);
}
