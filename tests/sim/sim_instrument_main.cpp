// Simulated stations for trying the centre by hand, for manual runs and for benchmarks, until SIGINT
// or SIGTERM. Loopback only: every station listens on a 127.x.y.z address.
// Prints one line "NAME HOST PORT" per station (and "NAME udp UDP_PORT" when discovery is on); --help
// tells the options.
#include "sim/sim_instrument.h"
#include "sim/sim_acq.h"

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kDefaultClass = 13;
// The centre's own ports: discovery queries, their answers, the stations' TCP port.
constexpr uint16_t kCentreBcPort = 55655;
constexpr uint16_t kCentreReplyPort = 55656;
constexpr uint16_t kCentreStationPort = 55657;
// --count puts station n on 127.0.NET.n (NET from --net), apart from 127.0.0.1.
constexpr uint32_t kCountNet = 201;
constexpr uint32_t kCountMax = 254;
// The KEL scripts: the modes' methods and default rates, and how long each task runs.
constexpr int kMethodAmt = 0;
constexpr int kMethodMt = 1;
constexpr uint32_t kMtRate = 2400;
constexpr uint32_t kAmtRate = 24000;
constexpr int kAutoGainMs = 3000;
constexpr int kCalMs = 8000;
constexpr int kTestMs = 10000;

const char kUsage[] =
    "usage: sim_instrument_main [options] [NAME[:CLASS[:PORT[:UDP_PORT:REPLY_PORT]]] ...]\n"
    "\n"
    "Simulated instruments that speak the centre's protocol on loopback, until Ctrl-C.\n"
    "\n"
    "  NAME[:CLASS[:PORT[:UDP_PORT:REPLY_PORT]]]\n"
    "        one station on 127.0.0.1 (class 13, a free TCP port unless given; with UDP_PORT and\n"
    "        REPLY_PORT it also answers discovery queries on UDP_PORT towards REPLY_PORT)\n"
    "  --count N       N stations NAME-1 .. NAME-N (NAME from --prefix) on their own loopback\n"
    "                  addresses 127.0.NET.1 .. 127.0.NET.N, at the centre's ports (TCP 55657,\n"
    "                  discovery 55655, answers to 55656), so that a centre on this computer\n"
    "                  finds each of them; at most 254\n"
    "  --prefix NAME   names of the --count stations (default \"sim\")\n"
    "  --net NET       the third number of their addresses, 1 to 254 (default 201)\n"
    "  --configured    answer \"get info\" as a configured station: both boards, methods AMT, MT,\n"
    "                  SIP and CSAMT, GPS locked (on by default with --count)\n"
    "  --bare          answer \"get info\" with empty blocks (the default without --count)\n"
    "  --method M      the method a configured station reports: 0 AMT, 1 MT (default), 2 SIP,\n"
    "                  3 CSAMT\n"
    "  --task T:S:SEC  its task: type T (2 an acquisition, 0 initialisation), job state S (0 idle,\n"
    "                  1 waiting, 2 running), SEC seconds since it started; default idle\n"
    "  --alarm WORD    its alarm word (bit 28: low voltage), decimal or 0x hexadecimal\n"
    "  --kel           configured stations that run a KEL MT survey: parameters answered before\n"
    "                  any set, a start runs automatic gain for 3 s then records until stopped,\n"
    "                  the raw stream grows at the parameters' sample rate while recording, the\n"
    "                  box and coil calibrations end after 8 s and set the calibrated flag, an\n"
    "                  acquisition test ends after 10 s\n"
    "  --amt           the same in the AMT mode (method 0)\n"
    "  --help          this text\n"
    "\n"
    "Try the centre with three stations, one of them running a SIP acquisition with an alarm:\n"
    "  sim_instrument_main --count 2 &\n"
    "  sim_instrument_main --count 1 --net 202 --prefix busy --method 2 --task 2:2:310 \\\n"
    "      --alarm 0x10000000 &\n"
    "Or two stations for an MT survey:\n"
    "  sim_instrument_main --count 2 --prefix KEL --kel &\n";

bool parse_u32(const std::string &s, uint32_t *out)
{
    if (s.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (*end != '\0' || errno != 0 || v > 0xFFFFFFFFull)
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

bool parse_u16(const std::string &s, uint16_t *out)
{
    uint32_t v = 0;
    if (!parse_u32(s, &v) || v > 0xFFFF)
        return false;
    *out = static_cast<uint16_t>(v);
    return true;
}

std::vector<std::string> split(const std::string &text, char sep)
{
    std::vector<std::string> f;
    std::stringstream ss(text);
    for (std::string part; std::getline(ss, part, sep);)
        f.push_back(part);
    return f;
}

int usage_error(const char *what)
{
    std::fprintf(stderr, "sim_instrument_main: %s\n\n%s", what, kUsage);
    return 2;
}

struct Options {
    uint32_t count = 0;
    uint32_t net = kCountNet;
    std::string prefix = "sim";
    int configured = -1;  // -1: as --count decides
    sim::StationReport report{12.6f, 35.2f, uint8_t(0x03 | (8 << 3)), 0, 1, 0, 0, 0, 0};
    std::vector<std::string> named;
    int kel = -1;  // -1: none; else the KEL mode's method (0 AMT, 1 MT)
};

// 0 when the options were read, else the exit status (1 after --help).
int parse(int argc, char **argv, Options *o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 1;
        } else if (arg == "--configured") {
            o->configured = 1;
        } else if (arg == "--bare") {
            o->configured = 0;
        } else if (arg == "--kel" || arg == "--amt") {
            o->kel = arg == "--amt" ? kMethodAmt : kMethodMt;
        } else if (arg == "--count" || arg == "--net" || arg == "--prefix" || arg == "--method" || arg == "--task" ||
                   arg == "--alarm") {
            if (!has_value)
                return usage_error((arg + " needs a value").c_str());
            const std::string v = argv[++i];
            uint32_t n = 0;
            if (arg == "--count") {
                if (!parse_u32(v, &o->count) || o->count == 0 || o->count > kCountMax)
                    return usage_error("--count takes 1 to 254");
            } else if (arg == "--net") {
                if (!parse_u32(v, &o->net) || o->net == 0 || o->net > kCountMax)
                    return usage_error("--net takes 1 to 254");
            } else if (arg == "--prefix") {
                if (v.empty() || v.find(':') != std::string::npos)
                    return usage_error("--prefix takes a name without ':'");
                o->prefix = v;
            } else if (arg == "--method") {
                if (!parse_u32(v, &n) || n > 3)
                    return usage_error("--method takes 0 to 3");
                o->report.method = int32_t(n);
            } else if (arg == "--task") {
                const std::vector<std::string> f = split(v, ':');
                uint32_t type = 0, state = 0, secs = 0;
                if (f.size() != 3 || !parse_u32(f[0], &type) || !parse_u32(f[1], &state) || state > 0xFF ||
                    !parse_u32(f[2], &secs))
                    return usage_error("--task takes TYPE:STATE:SECONDS");
                o->report.task_type = type;
                o->report.job_state = uint8_t(state);
                o->report.task_time = secs;
            } else if (!parse_u32(v, &o->report.alarm)) {
                return usage_error("--alarm takes a number");
            }
        } else if (arg.compare(0, 2, "--") == 0) {
            return usage_error(("unknown option " + arg).c_str());
        } else {
            o->named.push_back(arg);
        }
    }
    if (o->count == 0 && o->named.empty())
        return usage_error("no station named and no --count");
    if (o->kel >= 0) {
        if (o->configured == 0)
            return usage_error("--kel and --amt need configured stations");
        o->configured = 1;
        o->report.method = o->kel;
    }
    return 0;
}

// The KEL scripts of a station: what an operator meets in an MT (or AMT) survey.
std::unique_ptr<sim::AcqStation> kel_station(sim::Instrument &inst, const Options &o)
{
    auto acq = std::make_unique<sim::AcqStation>(inst);
    acq->set_info(sim::configured_info(o.report));
    sim::StatusBlock st;
    st.alarm = o.report.alarm;
    st.method = o.report.method;
    st.task_type = o.report.task_type;
    st.job_state = o.report.job_state;
    st.task_time = o.report.task_time;
    acq->set_status(st);
    sim::KelParams p;
    const bool amt = o.kel == kMethodAmt;
    p.mtsr = amt ? 0 : 1;
    p.sample_rate = amt ? kAmtRate : kMtRate;
    acq->set_kel(p);
    sim::StartScript rec;
    rec.tasks = {sim::kTaskAutoGain, sim::kTaskAcq};
    rec.step_ms = kAutoGainMs;
    acq->set_start_script(sim::kCodeKelStartTs, rec);
    sim::StartScript cal;
    cal.run_ms = kCalMs;
    cal.sets_calibrated = true;
    cal.tasks = {sim::kTaskCalBox};
    acq->set_start_script(sim::kCodeKelStartCalBox, cal);
    cal.tasks = {sim::kTaskCalCoil};
    acq->set_start_script(sim::kCodeKelStartCalCoil, cal);
    sim::StartScript test;
    test.tasks = {sim::kTaskTest};
    test.run_ms = kTestMs;
    acq->set_start_script(sim::kCodeStartTest, test);
    sim::RawScript raw;
    raw.rate_from_params = true;
    raw.rate_hz = p.sample_rate;
    raw.while_recording = true;
    acq->set_raw(raw);
    return acq;
}

} // namespace

int main(int argc, char **argv)
{
    Options opt;
    if (const int r = parse(argc, argv, &opt))
        return r == 1 ? 0 : r;
    const bool configured = opt.configured < 0 ? opt.count > 0 : opt.configured == 1;

    // Block the stop signals before any station thread exists, so only sigwait sees them.
    sigset_t stop_sigs;
    sigemptyset(&stop_sigs);
    sigaddset(&stop_sigs, SIGINT);
    sigaddset(&stop_sigs, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_sigs, nullptr);

    std::vector<std::unique_ptr<sim::Instrument>> stations;
    // Declared after the stations: each is destroyed (handing its codes back) before its station.
    std::vector<std::unique_ptr<sim::AcqStation>> acqs;
    auto add = [&](const std::string &name, const std::string &host, uint16_t cls, uint16_t port, bool discovery,
                   uint16_t udp, uint16_t reply) {
        auto st = std::make_unique<sim::Instrument>(name, cls);
        st->set_host(host);
        if (configured)
            st->set_info_reply(sim::configured_info(opt.report));
        // After st: freed first on every way out, as it hands the station's codes back.
        std::unique_ptr<sim::AcqStation> acq;
        if (opt.kel >= 0)
            acq = kel_station(*st, opt);
        if (int e = st->start(port)) {
            std::fprintf(stderr, "%s: cannot listen on %s:%u: %s\n", name.c_str(), host.c_str(), port,
                         std::strerror(e));
            return false;
        }
        std::printf("%s %s %u\n", name.c_str(), host.c_str(), st->port());
        if (discovery) {
            if (int e = st->start_discovery(udp, reply)) {
                std::fprintf(stderr, "%s: cannot bind udp port %u: %s\n", name.c_str(), udp, std::strerror(e));
                return false;
            }
            std::printf("%s udp %u\n", name.c_str(), st->discovery_port());
        }
        stations.push_back(std::move(st));
        if (acq)
            acqs.push_back(std::move(acq));
        return true;
    };

    for (const std::string &entry : opt.named) {
        const std::vector<std::string> f = split(entry, ':');
        uint16_t cls = kDefaultClass, port = 0, udp = 0, reply = 0;
        const bool ok = !f.empty() && !f[0].empty() && f.size() != 4 && f.size() <= 5 &&
                        (f.size() < 2 || parse_u16(f[1], &cls)) && (f.size() < 3 || parse_u16(f[2], &port)) &&
                        (f.size() < 5 || (parse_u16(f[3], &udp) && parse_u16(f[4], &reply)));
        if (!ok)
            return usage_error(("bad station " + entry).c_str());
        if (!add(f[0], "127.0.0.1", cls, port, f.size() == 5, udp, reply))
            return 1;
    }
    for (uint32_t n = 1; n <= opt.count; ++n) {
        const std::string host = "127.0." + std::to_string(opt.net) + "." + std::to_string(n);
        if (!add(opt.prefix + "-" + std::to_string(n), host, kDefaultClass, kCentreStationPort, true, kCentreBcPort,
                 kCentreReplyPort))
            return 1;
    }
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stop_sigs, &sig);
    return 0;
}
