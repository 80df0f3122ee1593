// Simulated stations for trying the centre by hand, for manual runs and for benchmarks, until SIGINT
// or SIGTERM. Loopback only: every station listens on a 127.x.y.z address.
// Prints one line "NAME HOST PORT" per station (and "NAME udp UDP_PORT" when discovery is on); --help
// tells the options.
#include "sim/sim_instrument.h"
#include "sim/sim_acq.h"
#include "sim/sim_files.h"
#include "sim/sim_survey.h"

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <pthread.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Given to a named station whose entry leaves the class out, and to each --count station.
constexpr uint16_t kDefaultClass = 13;
// The centre's own ports: discovery queries, their answers, the stations' TCP port.
constexpr uint16_t kCentreBcPort = 55655;
constexpr uint16_t kCentreReplyPort = 55656;
constexpr uint16_t kCentreStationPort = 55657;
// --count puts station n on 127.0.NET.n (NET from --net), apart from 127.0.0.1.
constexpr uint32_t kCountNet = 201;
// Bounds --net as well as --count, since each becomes one number of 127.0.NET.n; 0 and 255 are
// left out.
constexpr uint32_t kCountMax = 254;
// The KEL scripts: the modes' methods and default rates, and how long each task runs.
constexpr int kMethodAmt = 0;
// These two values are also what Options::kel holds. As AMT is 0, the code tests for a KEL mode
// with kel >= 0, never with kel as a truth value.
constexpr int kMethodMt = 1;
constexpr uint32_t kMtRate = 2400;
constexpr uint32_t kAmtRate = 24000;
constexpr int kAutoGainMs = 3000;
constexpr int kCalMs = 8000;
constexpr int kTestMs = 10000;
// The survey scripts: a SIP stack block, a CSAMT frequency entry.
constexpr int kSipBlockMs = 3000;
constexpr int kCsamtEntryMs = 2000;
// Sets both the number of channels of a SIP station and the step between the first sites of
// neighbouring stations, and places the CSAMT coil on the last channel.
constexpr int kChannels = 6;
// The file trees: the large file, and how long a content reply takes (a field link, not loopback).
constexpr size_t kBigFileBytes = 8u * 1024 * 1024;
// Set for the file content code alone, where it stands in place of the general delay and is not
// added to it.
constexpr int kContentDelayMs = 40;

// Printed to stdout for --help and to stderr after a usage error. The ports, limits and durations
// are written out here by hand, so a change to one of the constants above needs the same change in
// this text.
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
    "  --sip           configured stations of an array SIP (or DAX) survey over a half-space of\n"
    "                  100 ohm m with a phase of -20 mrad: their parameters (pseudo random wave, 5\n"
    "                  harmonics, base 1/4 Hz, station n on sites 6n-5 to 6n) answered before any\n"
    "                  set; a SIP start runs until stopped and adds a stack block of spectra every\n"
    "                  3 s at the start's harmonics and channels (the current station's current\n"
    "                  channel included); ground resistance and self potential end after 4 s with\n"
    "                  their results; the raw stream grows while acquiring; the GPS time runs\n"
    "  --csamt         configured stations of a CSAMT survey over layered ground (100 ohm m, 150 m\n"
    "                  thick; 15 ohm m, 400 m; 800 ohm m below): their parameters (7 entries from\n"
    "                  4096 Hz to 1 Hz, 3 harmonics; station 1 has electric channels 1-4 and the\n"
    "                  coil K1 on channel 6, the others electric channels only) answered before any\n"
    "                  set; a start walks its frequency table, one entry every 2 s, twice (two\n"
    "                  stacks), then ends; otherwise as --sip\n"
    "  --files         every station holds files: a few in each method folder (MT/DATA, MT/CLB,\n"
    "                  AMT/DATA, AMT/CLB, CSAMT/DATA, SIP/DATA, log) from the last day, one with a\n"
    "                  Chinese name, an 8 MiB one in MT/DATA; a content reply takes 40 ms, as over a\n"
    "                  field link (on by default with --count)\n"
    "  --no-files      no files (the default without --count)\n"
    "  --delay MS      every reply leaves MS milliseconds after its request (a field link's round\n"
    "                  trip; replies on one connection keep their order)\n"
    "  --silent-after SEC\n"
    "                  the stations answer discovery and requests for SEC seconds, then no request\n"
    "                  any more (their connections stay open): stations the centre lists that have\n"
    "                  gone silent\n"
    "  --help          this text\n"
    "\n"
    "Try the centre with three stations, one of them running a SIP acquisition with an alarm:\n"
    "  sim_instrument_main --count 2 &\n"
    "  sim_instrument_main --count 1 --net 202 --prefix busy --method 2 --task 2:2:310 \\\n"
    "      --alarm 0x10000000 &\n"
    "Or two stations for an MT survey:\n"
    "  sim_instrument_main --count 2 --prefix KEL --kel &\n"
    "An array SIP over three stations (DAX: take one of them), CSAMT over two:\n"
    "  sim_instrument_main --count 3 --prefix SIP --sip &\n"
    "  sim_instrument_main --count 2 --net 203 --prefix CS --csamt &\n";

// Reads a whole string as a number up to 0xFFFFFFFF and writes *out only on success, so a default
// already stored there survives a refused value.
bool parse_u32(const std::string &s, uint32_t *out)
{
    // An empty string has to be refused here: strtoull would convert nothing and leave end on the
    // terminating zero, which the check below takes for a complete number.
    if (s.empty())
        return false;
    char *end = nullptr;
    // strtoull sets errno on overflow but never clears it, so a value left by an earlier call
    // would make a good number fail.
    errno = 0;
    // Base 0 lets the prefix choose: 0x10000000 is read as hexadecimal, 310 as decimal, and a
    // leading zero means octal, so 010 gives 8.
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    // end stops at the first character that is not part of the number, so "12x" fails on the x.
    // "-1" wraps to the largest 64-bit value and fails the range test.
    if (*end != '\0' || errno != 0 || v > 0xFFFFFFFFull)
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

bool parse_u16(const std::string &s, uint16_t *out)
{
    // Parsed into a local first, so 65536, which fits parse_u32 but not 16 bits, is refused
    // without touching *out.
    uint32_t v = 0;
    if (!parse_u32(s, &v) || v > 0xFFFF)
        return false;
    *out = static_cast<uint16_t>(v);
    return true;
}

// Empty fields between separators are kept, but a separator at the very end adds none: "A::5"
// gives three fields, "A:13:" gives two, and an empty text gives no field at all. Callers must
// check the size before they index.
std::vector<std::string> split(const std::string &text, char sep)
{
    std::vector<std::string> f;
    std::stringstream ss(text);
    for (std::string part; std::getline(ss, part, sep);)
        f.push_back(part);
    return f;
}

// Returns the exit status 2, so that callers can report and leave in one statement. It must differ
// from the 1 that parse returns after --help, which main turns into success.
int usage_error(const char *what)
{
    // The message goes through %s because it may contain the user's own argument, where a percent
    // sign must not act as a format.
    std::fprintf(stderr, "sim_instrument_main: %s\n\n%s", what, kUsage);
    return 2;
}

// Filled by parse, then only read while the stations are built. A field at -1 means that no option
// decided it, which lets main tell "not given" from an explicit no.
struct Options {
    uint32_t count = 0;
    uint32_t net = kCountNet;
    std::string prefix = "sim";
    int configured = -1;  // -1: as --count decides
    // In the order of StationReport: 12.6 volts, 35.2 degrees, GPS flags, no alarm, method 1 (MT),
    // then an idle task without error. The flag byte is 3 + 64 = 67: the two low bits set and 8
    // satellites from bit 3.
    sim::StationReport report{12.6f, 35.2f, uint8_t(0x03 | (8 << 3)), 0, 1, 0, 0, 0, 0};
    std::vector<std::string> named;
    int kel = -1;  // -1: none; else the KEL mode's method (0 AMT, 1 MT)
    int survey = -1;  // -1: none; else the survey's method (2 SIP, 3 CSAMT)
    int files = -1;   // -1: as --count decides
    uint32_t delay_ms = 0;        // every reply this long after its request
    int32_t silent_after_s = -1;  // -1: never; else the stations answer nothing from then on
};

// 0 when the options were read, else the exit status (1 after --help).
int parse(int argc, char **argv, Options *o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Tells whether argv[i + 1] exists; the options that take a value check it before they
        // advance i.
        const bool has_value = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 1;
        } else if (arg == "--configured") {
            o->configured = 1;
        } else if (arg == "--bare") {
            o->configured = 0;
        } else if (arg == "--kel" || arg == "--amt" || arg == "--sip" || arg == "--csamt") {
            // The four modes exclude each other, and giving the same one twice is refused too,
            // since the first has already set its field.
            if (o->kel >= 0 || o->survey >= 0)
                return usage_error("choose one of --kel, --amt, --sip and --csamt");
            if (arg == "--sip" || arg == "--csamt")
                o->survey = arg == "--sip" ? sim::kMethodSip : sim::kMethodCsamt;
            else
                o->kel = arg == "--amt" ? kMethodAmt : kMethodMt;
        } else if (arg == "--files" || arg == "--no-files") {
            o->files = arg == "--files" ? 1 : 0;
        } else if (arg == "--count" || arg == "--net" || arg == "--prefix" || arg == "--method" || arg == "--task" ||
                   arg == "--alarm" || arg == "--delay" || arg == "--silent-after") {
            // The joined string is a temporary that lives until the end of the full expression, so
            // its c_str() stays valid during the call.
            if (!has_value)
                return usage_error((arg + " needs a value").c_str());
            // Advancing i consumes the value, so the loop does not read it again as an option or a
            // station name. The next argument is taken whatever it looks like, leading dashes
            // included.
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
                // The size test comes first, as the indexing after it relies on three fields. The
                // state is limited to 255 before the cast below, which would otherwise turn 256
                // into 0, the idle state.
                if (f.size() != 3 || !parse_u32(f[0], &type) || !parse_u32(f[1], &state) || state > 0xFF ||
                    !parse_u32(f[2], &secs))
                    return usage_error("--task takes TYPE:STATE:SECONDS");
                // The report changes only once all three parts have been read, so it never holds
                // half a task.
                o->report.task_type = type;
                o->report.job_state = uint8_t(state);
                o->report.task_time = secs;
            } else if (arg == "--delay") {
                if (!parse_u32(v, &o->delay_ms) || o->delay_ms > 60000)
                    return usage_error("--delay takes 0 to 60000 milliseconds");
            } else if (arg == "--silent-after") {
                if (!parse_u32(v, &n) || n > 86400)
                    return usage_error("--silent-after takes 0 to 86400 seconds");
                // 0 is a valid value and silences the stations as soon as they are up; only the
                // default of -1 means never. The limit of 86400 keeps the cast in range.
                o->silent_after_s = int32_t(n);
            } else if (!parse_u32(v, &o->report.alarm)) {
                // Only --alarm is left of the options that take a value. A new one added to the
                // list above without a branch of its own would end up here and set the alarm word.
                return usage_error("--alarm takes a number");
            }
        } else if (arg.compare(0, 2, "--") == 0) {
            return usage_error(("unknown option " + arg).c_str());
        } else {
            // Kept as plain text; main splits and checks the entry when it comes to build that
            // station.
            o->named.push_back(arg);
        }
    }
    if (o->count == 0 && o->named.empty())
        return usage_error("no station named and no --count");
    // Done after the loop so that the order of the options does not matter: --bare before or after
    // --kel is refused either way.
    if (o->kel >= 0 || o->survey >= 0) {
        if (o->configured == 0)
            return usage_error("--kel, --amt, --sip and --csamt need configured stations");
        o->configured = 1;
        // The mode decides the method, so it replaces a value given with --method: --method 0
        // --sip reports 2.
        o->report.method = o->kel >= 0 ? o->kel : o->survey;
    }
    return 0;
}

// The status a configured station starts with, from the options.
sim::StatusBlock start_status(const Options &o)
{
    // Takes over alarm, method and task from the report, so that the status agrees with the info
    // blocks, which are built from the same report. Fields not assigned here keep the defaults of
    // StatusBlock.
    sim::StatusBlock st;
    st.alarm = o.report.alarm;
    st.method = o.report.method;
    st.task_type = o.report.task_type;
    st.job_state = o.report.job_state;
    st.task_time = o.report.task_time;
    return st;
}

// The KEL scripts of a station: what an operator meets in an MT (or AMT) survey.
std::unique_ptr<sim::AcqStation> kel_station(sim::Instrument &inst, const Options &o)
{
    // Builds the scripted behaviour on top of a station that has not been started yet. The result
    // works on inst, so it must be destroyed before inst is.
    auto acq = std::make_unique<sim::AcqStation>(inst);
    acq->set_info(sim::configured_info(o.report));
    acq->set_status(start_status(o));
    sim::KelParams p;
    const bool amt = o.kel == kMethodAmt;
    p.mtsr = amt ? 0 : 1;
    p.sample_rate = amt ? kAmtRate : kMtRate;
    acq->set_kel(p);
    // A start first runs automatic gain for 3000 ms and then goes on to the acquisition. No run
    // time is set here, unlike in the scripts below, because the recording lasts until it is
    // stopped.
    sim::StartScript rec;
    rec.tasks = {sim::kTaskAutoGain, sim::kTaskAcq};
    rec.step_ms = kAutoGainMs;
    acq->set_start_script(sim::kCodeKelStartTs, rec);
    // One script object serves both calibrations: only the task list is replaced before the second
    // call, so the 8 s and the calibrated flag apply to the coil as well as to the box.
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
    // The stream follows the sample rate in the parameters; rate_hz is given the same starting
    // number, 2400 for MT or 24000 for AMT, so the two agree from the beginning.
    raw.rate_from_params = true;
    raw.rate_hz = p.sample_rate;
    raw.while_recording = true;
    acq->set_raw(raw);
    return acq;
}

// The record of the index-th SIP station (from 0): a mid-gradient line, its six channels on the
// sites that follow the previous station's.
sim::SipParams sip_record(int index)
{
    sim::SipParams p;
    p.project = "P1";
    p.line_no = 101;
    p.ax = -1000.0f;
    p.bx = 1000.0f;
    p.layout_type = 0;
    p.waveform = 1;
    p.harm_num = 5;
    p.base_freq = 0.25f;
    p.file_name = "L101";
    p.mn = 20.0f;
    p.first_pole = -180.0f;
    p.ch_num = kChannels;
    // One entry per channel: this list and site_no must both match ch_num.
    p.ch_type.assign(kChannels, 1);
    // Emptied first so that it ends up with exactly six entries, whatever a new SipParams holds.
    // Sites count from 0 here: index 1 gives 6 to 11, which the help text, counting from 1, calls
    // sites 7 to 12.
    p.site_no.clear();
    for (int c = 0; c < kChannels; ++c)
        p.site_no.push_back(int16_t(kChannels * index + c));
    return p;
}

// The record of the index-th CSAMT station: the first carries the coil every electric channel
// computes with.
sim::CsamtParams csamt_record(int index)
{
    sim::CsamtParams p;
    p.project = "P7";
    p.line_no = 12;
    p.line_dist = 4500.0f;
    p.mn = 25.0f;
    p.file = "L12";
    p.harm_num = 3;
    p.waveform = 1;
    // The second value of each entry is its frequency, falling from 4096 Hz to 1 Hz.
    p.entries = {{24000, 4096.0f, 256, 10.0f}, {24000, 1024.0f, 128, 10.0f}, {24000, 256.0f, 64, 10.0f},
                 {2400, 64.0f, 32, 10.0f},     {2400, 16.0f, 16, 10.0f},     {150, 4.0f, 8, 10.0f},
                 {150, 1.0f, 4, 10.0f}};
    // Taken from the list, so that adding or removing an entry cannot leave the count behind.
    p.freq_num = int16_t(p.entries.size());
    constexpr int kE = 4;
    p.e.clear();
    // Four electric channels per station, with sites that continue from station to station: index
    // 0 has sites 0 to 3, index 1 has 4 to 7. Each names the coil K1, also on stations that do not
    // carry it.
    for (int c = 0; c < kE; ++c)
        p.e.push_back({uint8_t(c), uint16_t(kE * index + c), "K1"});
    p.h.clear();
    // Only the first station of the process gets the coil, on channel byte 5, which is channel 6
    // when counted from 1.
    if (index == 0)
        p.h.push_back({uint8_t(kChannels - 1), "K1"});
    return p;
}

std::unique_ptr<sim::AcqStation> survey_station(sim::Instrument &inst, const Options &o, int index)
{
    auto acq = std::make_unique<sim::AcqStation>(inst);
    acq->set_info(sim::configured_info(o.report));
    acq->set_status(start_status(o));
    sim::SurveyTiming t;
    // survey holds SIP or CSAMT whenever this function is called, so the else branch is CSAMT.
    if (o.survey == sim::kMethodSip) {
        t.block_ms = kSipBlockMs;
        sim::serve_sip(*acq, sip_record(index));
        sim::survey_sip(*acq, t);
    } else {
        // By the help text a start walks the table twice, so the seven entries of csamt_record
        // take 7 x 2 x 2 s = 28 s.
        t.block_ms = kCsamtEntryMs;
        sim::serve_csamt(*acq, csamt_record(index));
        sim::survey_csamt(*acq, t);
    }
    return acq;
}

} // namespace

// Reads the options, builds and starts the stations one after another, then sleeps until a stop
// signal while the stations' own threads do the work. Leaving by any return destroys the local
// objects in reverse order of declaration, which is what the order of the three vectors below
// relies on.
int main(int argc, char **argv)
{
    Options opt;
    // parse returns 1 after --help, which is a success for the shell; a usage error keeps its
    // status 2.
    if (const int r = parse(argc, argv, &opt))
        return r == 1 ? 0 : r;
    // An explicit option wins, otherwise --count decides. The choice holds for the whole process:
    // with --count 2 and a named station, the named one is configured too.
    const bool configured = opt.configured < 0 ? opt.count > 0 : opt.configured == 1;
    const bool files = opt.files < 0 ? opt.count > 0 : opt.files == 1;

    // Block the stop signals before any station thread exists, so only sigwait sees them.
    sigset_t stop_sigs;
    sigemptyset(&stop_sigs);
    sigaddset(&stop_sigs, SIGINT);
    sigaddset(&stop_sigs, SIGTERM);
    // A new thread inherits the mask of the thread that creates it, so the station threads have
    // both signals blocked as well. A signal that arrives during the setup stays pending and is
    // taken by the wait at the end.
    pthread_sigmask(SIG_BLOCK, &stop_sigs, nullptr);

    // Declared before the stations: a tree outlives the thread of the station it serves.
    std::vector<std::unique_ptr<sim::FileTree>> trees;
    std::vector<std::unique_ptr<sim::Instrument>> stations;
    // Declared after the stations: each is destroyed (handing its codes back) before its station.
    std::vector<std::unique_ptr<sim::AcqStation>> acqs;
    // Builds, starts and stores one station. On failure it prints the reason and returns false;
    // the station in hand is then freed here and the earlier ones when main returns.
    auto add = [&](const std::string &name, const std::string &host, uint16_t cls, uint16_t port, bool discovery,
                   uint16_t udp, uint16_t reply) {
        auto st = std::make_unique<sim::Instrument>(name, cls);
        st->set_host(host);
        if (configured)
            st->set_info_reply(sim::configured_info(opt.report));
        // After st: freed first on every way out, as it hands the station's codes back.
        std::unique_ptr<sim::AcqStation> acq;
        // Scripts, files and delays are all installed before start(), so that the first request
        // already meets them. The survey index is the number of stations stored so far, counted
        // over named and --count stations together.
        if (opt.kel >= 0)
            acq = kel_station(*st, opt);
        else if (opt.survey >= 0)
            acq = survey_station(*st, opt, int(stations.size()));
        if (files) {
            auto tree = std::make_unique<sim::FileTree>();
            sim::sample_files(*tree, int32_t(std::time(nullptr)), kBigFileBytes);
            tree->install(*st);
            sim::Faults f = st->faults();
            f.code_delay_ms[sim::kCodeFileContent] = kContentDelayMs;
            st->set_faults(f);
            // Stored before start() is tried, so that if it fails, the station is destroyed while
            // its tree still exists.
            trees.push_back(std::move(tree));
        }
        if (opt.delay_ms > 0) {
            // Changes a copy of the current faults; a fresh Faults would lose the delay set for
            // file contents. That one also keeps its precedence: with --delay 200 a content reply
            // still leaves after 40 ms.
            sim::Faults f = st->faults();
            f.delay_ms = int(opt.delay_ms);
            st->set_faults(f);
        }
        if (int e = st->start(port)) {
            std::fprintf(stderr, "%s: cannot listen on %s:%u: %s\n", name.c_str(), host.c_str(), port,
                         std::strerror(e));
            return false;
        }
        // Prints the port the station really listens on, which differs from the requested one when
        // that was 0.
        std::printf("%s %s %u\n", name.c_str(), host.c_str(), st->port());
        if (discovery) {
            // Has to follow start(), as start_discovery requires. With UDP port 0 a free one is
            // taken, so the line below prints the actual port.
            if (int e = st->start_discovery(udp, reply)) {
                std::fprintf(stderr, "%s: cannot bind udp port %u: %s\n", name.c_str(), udp, std::strerror(e));
                return false;
            }
            std::printf("%s udp %u\n", name.c_str(), st->discovery_port());
        }
        // Moving the pointer does not move the station itself, so the reference that acq was built
        // with stays valid.
        stations.push_back(std::move(st));
        if (acq)
            acqs.push_back(std::move(acq));
        return true;
    };

    for (const std::string &entry : opt.named) {
        const std::vector<std::string> f = split(entry, ':');
        uint16_t cls = kDefaultClass, port = 0, udp = 0, reply = 0;
        // One, two, three or five fields are accepted; four would give a UDP port without its
        // reply port. The size tests guard each index. An empty field in the middle is an error
        // and not a default: "A::57657" fails on its class.
        const bool ok = !f.empty() && !f[0].empty() && f.size() != 4 && f.size() <= 5 &&
                        (f.size() < 2 || parse_u16(f[1], &cls)) && (f.size() < 3 || parse_u16(f[2], &port)) &&
                        (f.size() < 5 || (parse_u16(f[3], &udp) && parse_u16(f[4], &reply)));
        // Entries are checked one at a time, so stations named before a bad one have already
        // started; they are destroyed on return.
        if (!ok)
            return usage_error(("bad station " + entry).c_str());
        if (!add(f[0], "127.0.0.1", cls, port, f.size() == 5, udp, reply))
            return 1;
    }
    for (uint32_t n = 1; n <= opt.count; ++n) {
        // With the default net, station 3 gets 127.0.201.3. An address of its own is what lets
        // every station listen on the same TCP port.
        const std::string host = "127.0." + std::to_string(opt.net) + "." + std::to_string(n);
        if (!add(opt.prefix + "-" + std::to_string(n), host, kDefaultClass, kCentreStationPort, true, kCentreBcPort,
                 kCentreReplyPort))
            return 1;
    }
    // Output to a pipe or file is buffered, and the process now sleeps until it is stopped;
    // without the flush a script waiting for the station lines would not see them.
    std::fflush(stdout);

    int sig = 0;
    if (opt.silent_after_s >= 0) {
        // Found and connected first; then listed in the centre but answering nothing.
        timespec wait{opt.silent_after_s, 0};
        siginfo_t info;
        // A positive result is a stop signal that came before the time was up, and ends the
        // program at once. On timeout the call returns -1 and the stations go silent.
        if (sigtimedwait(&stop_sigs, &info, &wait) > 0)
            return 0;
        for (const auto &st : stations) {
            // Only drop is changed, so the delays stay as set. Requests are still received and
            // recorded, connections remain open, and discovery queries are still answered.
            sim::Faults f = st->faults();
            f.drop = true;
            st->set_faults(f);
        }
        // Tells a script that reads the output that the silent phase has begun; flushed for the
        // same reason as the station lines.
        std::printf("silent\n");
        std::fflush(stdout);
    }
    // Sleeps until one of the blocked signals arrives or is found pending. Since the signal is
    // taken here and does not kill the process, main returns normally and the destructors run.
    sigwait(&stop_sigs, &sig);
    return 0;
}
