// The acquisition side of a simulated station: answers to the device commands (stop, configuration,
// device ini), the starts, the self-check function status, the common results and the spectra, from
// a scripted state that the station's "get info" reply advertises (status block and spectrum block
// mask). Written from the wire layouts alone (TLV scalars big-endian, values inside byte strings
// little-endian, one spectrum block = per valid channel in ascending order, one value per harmonic),
// sharing nothing with src/.
//
//   sim::Instrument inst("st");  sim::AcqStation acq(inst);
//   sim::SpectScript s;  s.harm_num = 3;  s.blocks = 4;  acq.set_spect(s);   // blob: 4 blocks held
//   ... the centre polls 53 and fetches 59 ...;  acq.spect().value(ch, harm, block)
#pragma once

#include "sim/sim_instrument.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// Codes this station answers.
constexpr uint8_t kCodeSwitchBoard = 50;
constexpr uint8_t kCodeTaskStop = 51;
constexpr uint8_t kCodeGetRaw = 52;
constexpr uint8_t kCodeConfigDev = 54;
constexpr uint8_t kCodeStartTest = 55;
constexpr uint8_t kCodeDeviceIni = 56;
constexpr uint8_t kCodeStartSelfCheck = 57;
constexpr uint8_t kCodeGetRet = 58;
constexpr uint8_t kCodeGetSpect = 59;
constexpr uint8_t kCodeStartGroundRes = 60;
constexpr uint8_t kCodeStartSelfPotential = 61;
constexpr uint8_t kCodeSelfCheckFun = 93;
// The KEL method's codes: set and get parameters, the time-series start, the box and coil
// calibration starts and the KEL info read.
constexpr uint8_t kCodeKelSetParam = 62;
constexpr uint8_t kCodeKelGetParam = 63;
constexpr uint8_t kCodeKelStartTs = 66;
constexpr uint8_t kCodeKelStartCalBox = 67;
constexpr uint8_t kCodeKelStartCalCoil = 68;
constexpr uint8_t kCodeKelGetInfo = 72;
// Get-parameter codes of SIP and CSAMT, answered (with the last set's parameters, none at first)
// until a test names its own pair with set_param_codes.
constexpr uint8_t kCodeSipGetParam = 90;
constexpr uint8_t kCodeCsamtGetParam = 80;

// Task types of the status block that the starts set.
constexpr uint32_t kTaskAcq = 2;
constexpr uint32_t kTaskGroundRes = 4;
constexpr uint32_t kTaskSelfPotential = 5;
constexpr uint32_t kTaskTest = 6;
constexpr uint32_t kTaskSelfCheck = 7;
constexpr uint32_t kTaskAutoGain = 3;
constexpr uint32_t kTaskCalBox = 21;
constexpr uint32_t kTaskCalCoil = 22;
constexpr uint8_t kJobIdle = 0;
constexpr uint8_t kJobWaiting = 1;
constexpr uint8_t kJobRunning = 2;

constexpr size_t kSpectValueSize = 16;   // two little-endian doubles: real, imaginary
constexpr int kResValueNum = 6;          // values per result mask (bits 0-5)

// The spectra the station holds for one method. Block b is frequency b % freq_num of stack block
// b / freq_num; the station holds blocks 0 .. blocks - 1 and advertises them in its block mask.
struct SpectScript {
    uint32_t method = 2;
    int ch_num = 6;
    uint32_t ch_mask = 0x3F;            // channels that carry values
    int freq_num = 1;
    int harm_num = 1;
    int blocks = 0;
    std::vector<double> amp;            // ch_num x harm_num at ch x harm_num + harm; empty: 1.0
    std::vector<double> phase;          // radians, same layout; empty: 0.0
    // Per frequency entry as well: freq_num x ch_num x harm_num at
    // (freq x ch_num + ch) x harm_num + harm; when set they take the place of amp and phase.
    std::vector<double> amp_f;
    std::vector<double> phase_f;
    // Every stack block carries the same values (a steady ground) instead of amplitude x (b + 1).
    bool same_every_block = false;
    // Blocks held but left out of the advertised mask (and of replies) until a later set_spect.
    std::vector<int> hidden;
    uint8_t judge = 0;                  // every value's judge byte
    // Scatter of a field measurement: each value's amplitude off by up to this fraction and its
    // phase by up to this many radians, the same for a given channel, harmonic and block (0: none).
    double noise = 0.0;
    uint32_t noise_seed = 0;            // tells the scatter of one station from another's

    // The value of a channel and harmonic in block b (frequency entry b % freq_num): amplitude x
    // (b + 1) at the phase, so a value stored in the wrong block or slot shows; the amplitude alone
    // with same_every_block.
    std::array<double, 2> value(int ch, int harm, int block) const;
    // Values a block carries: valid channels x harmonics.
    int values_per_block() const;
    // The advertised block mask: ceil(blocks / 8) bytes, bits 0 .. blocks - 1 set but the hidden.
    std::vector<uint8_t> mask() const;
};

// How the next get-spectra replies go wrong (each fault applies to that many replies, then none).
enum class SpectFault {
    None,
    Short,        // one value fewer than the blocks need (the item count says so too)
    OverLong,     // one value more than the blocks need
    ExtraBlock,   // the reply also names a held block that was not asked for
    NonFinite,    // the first value's real part is NaN
};

// The common results the station holds: self-check results, ac and dc voltages, ground resistances;
// each mask names the entries (bits 0-5) that hold a value. The status block advertises the masks.
struct CommResScript {
    uint32_t self_check_mask = 0;
    std::array<int32_t, kResValueNum> self_check{};
    uint32_t volt_mask = 0;
    std::array<float, kResValueNum> ac{};
    std::array<float, kResValueNum> dc{};
    uint32_t ground_mask = 0;
    std::array<float, kResValueNum> ground{};
};

// The raw time series the station streams (52). It holds samples first .. total - 1; sample
// (index, ch) is raw_sample(index, ch), sent in width bytes, least significant first. A request for
// index i asking n samples is answered with i itself (tag 0), min(n, total - i) samples (none below
// first or at the end), the width, the channel count and the total; a reply without samples says in
// tag 1 where the stream goes on (first below it, total at the end).
struct RawScript {
    uint32_t first = 0;
    uint32_t total = 0;
    uint8_t width = 3;
    uint8_t ch_num = 6;
    // One-shot: the next request is answered with no samples and this stream start (a restart
    // lower down); negative: none.
    int64_t restart_at = -1;
    // The stream grows by rate_hz samples a second from set_raw on (0: it stays as set); with
    // while_recording only while the station runs an acquisition (task type 2, job running).
    uint32_t rate_hz = 0;
    bool while_recording = false;
    // The rate is the sample rate (tag rate_tag, an unsigned 32-bit value: KEL's 59, SIP's 57) of
    // the parameters the station holds, when they carry one; rate_hz otherwise.
    bool rate_from_params = false;
    uint8_t rate_tag = 59;
};

// A 24-bit count that differs per index and channel and takes both signs.
int32_t raw_sample(uint32_t index, int ch);

// How the station takes a "switch board" (s8 tags 0 method, 1 board type, 2 DSP type): apply_ms
// after the request it reports the new method, board and DSP type with job state 1 (waiting) and
// answers the request; busy_ms after that it reports idle. Until then its status replies still
// show what it reported before, so a station with a long apply_ms answers the switch late.
// With answer_first the request is answered at once and the station reports job state 1 with the
// old method until the switch applies: a switch acknowledged before it is applied.
struct SwitchScript {
    int apply_ms = 0;
    int busy_ms = 0;
    bool answer_first = false;
};

// The configuration the "config dev" reply reports (its tags 1-3, 8, 9, 5-7).
struct DevConfig {
    uint8_t gps_antenna = 0;
    int8_t default_method = 2;
    uint8_t power_on_acq = 0;
    int8_t reserved6 = 0;
    int8_t reserved7 = 0;
    uint32_t board_mask = 1;
    uint32_t method_mask = 0x4;
    int32_t reserved21 = 0;
};

// A self-check (57) that runs run_ms after its start, then reports idle with error code error and
// the results res (mask and verdict words).
struct SelfCheckScript {
    int run_ms = 0;
    uint16_t error = 0;
    CommResScript res;
};

// The KEL parameter set a station holds, written as the TLVs of the get-parameter reply (63) in the
// order the centre sends them: tags 68, 72, 73, then 40-48, 49-54, 55-61 with 69-71, 62-67.
// Integers big-endian, floats and doubles little-endian, texts with their NUL, arrays as they are.
struct KelParams {
    bool auth = false;            // 68
    bool aumt = false;            // 72
    float time = 30.0f;           // 73, minutes
    std::string srvy = "SV01";    // 40-42
    std::string site = "S17";
    std::string file = "0704B";
    int8_t coil_id = 3;           // 43, one byte
    std::string hxsn = "HX11";    // 44-46
    std::string hysn = "HY12";
    std::string hzsn = "HZ13";
    float exln = 55.5f;           // 47-48
    float eyln = 66.25f;
    uint8_t mtsr = 1;             // 49
    int32_t stim = 1700000000;    // 50-51
    int32_t etim = 1700086400;
    uint8_t smp_high = 4;         // 52-54
    uint8_t smp_mid = 16;
    uint16_t hsmp = 240;
    uint8_t egn = 2;              // 55-58
    uint8_t hgn = 3;
    uint8_t hatt = 4;
    uint8_t lfrq = 1;
    uint32_t sample_rate = 2400;  // 59
    double reserved_value = 1.5;  // 60
    std::array<uint8_t, 6> reserved_bytes = {{9, 8, 7, 6, 5, 4}};  // 61
    std::array<uint8_t, 6> gain1 = {{3, 9, 1, 5, 1, 2}};           // 69
    std::array<uint8_t, 6> gain2 = {{1, 2, 1, 2, 1, 2}};           // 70
    std::array<uint8_t, 6> att = {{1, 10, 1, 10, 1, 10}};          // 71
    uint8_t lpfr = 2;             // 62-64
    uint8_t nref = 1;
    uint8_t tchn = 6;
    float eazm = 12.5f;           // 65-67
    float hazm = -7.25f;
    float decl = 3.0f;

    std::vector<Tlv> tlvs() const;
};

// A CSAMT station's parameters as its get-parameter reply (80) carries them and its start (82)
// sends them: the measurement block (40 project, 41 line, 42-46 distances and positions, 47 start
// time, 48 file, 49 harmonics and 53 waveform as signed bytes, 50 the entry count as a signed
// 16-bit value, 51 the entries, 16 little-endian bytes each) and the channel layout (70 E count,
// 71 E indexes, 72 E site numbers as little-endian u16, 73 the length of 74, 74 the E compute coils
// one after the other with their NULs; 75-78 the same for the H channels and their coils, without
// site numbers). Counts and lists go out as given, so a test can build forms a centre must refuse.
struct CsamtEntry {
    int32_t samplerate;
    float frequency;
    int32_t cycle_num;
    float gap;
};
struct CsamtECh {
    uint8_t idx;
    uint16_t site;
    std::string cal_coil;
};
struct CsamtHCh {
    uint8_t idx;
    std::string coil;
};
struct CsamtParams {
    std::string project = "P7";
    bool send_project = true;     // tag 40
    int32_t line_no = 12;
    float line_dist = 4500.0f;
    float a_pos = -1500.0f;
    float b_pos = 1500.0f;
    float mn = 25.0f;
    float first_pole = 50.0f;
    int32_t start_time = 1700000000;
    std::string file = "F7";
    bool send_file = true;        // tag 48
    int8_t harm_num = 3;
    int8_t waveform = 1;
    int16_t freq_num = 2;
    std::vector<CsamtEntry> entries = {{2400, 16.0f, 8, 20.0f}, {24000, 1024.0f, 64, 16.0f}};  // 51 when not empty
    std::vector<CsamtECh> e = {{0, 7, "H1"}, {2, 8, "H1"}};
    std::vector<CsamtHCh> h = {{5, "H1"}};

    std::vector<Tlv> tlvs() const;
};

// How a start code runs: the task types it shows in turn, each for step_ms (the last one stays),
// and run_ms after the start the station reports idle (negative: it runs until stopped).
struct StartScript {
    std::vector<uint32_t> tasks;
    int step_ms = 0;
    int run_ms = -1;
    // A run that ends sets the KEL calibrated flag (a calibration that completed).
    bool sets_calibrated = false;
    // A run that ends brings these common results: each of its masks that is not 0 replaces that
    // part (self-check, voltages, ground resistances) of what the station held.
    bool ends_with_res = false;
    CommResScript res;
    // The start empties the parts of the common results that res names, and those of its own kind
    // (a station that clears its values when a run starts rather than when it ends).
    bool clears_res = false;
    // Not 0: the station refuses the start with this result and nothing changes.
    uint16_t refuse = 0;
    // The results of a run that ends replace only the channels res names, and the station keeps
    // what it held of the others.
    bool merges_res = false;
    // Not 0: the station answers that many status requests showing itself idle before it stores
    // the results of a run that ended (its values come a report after its end).
    int res_after_idle_reports = 0;
};

// How the spectra of a start code come: shaped by shape from the start's body, then one more block
// (the next frequency entry of the stack under way) every step_ms while the start runs, at most
// max_stacks stacks of every entry (0: no bound); with end_when_full the station reports idle once the
// last block is in. A stop keeps the blocks made so far.
struct SpectGrowth {
    std::function<SpectScript(const std::vector<Tlv> &start_params)> shape;
    int step_ms = 3000;
    int max_stacks = 0;
    bool end_when_full = false;
};

class AcqStation {
public:
    // Takes over the handlers of the codes above (and of extra start codes, see set_start_task) and
    // publishes the get-info reply; inst must outlive the object, which hands the codes back.
    explicit AcqStation(Instrument &inst);
    ~AcqStation();
    AcqStation(const AcqStation &) = delete;
    AcqStation &operator=(const AcqStation &) = delete;

    // The rest of the get-info reply (configuration block and the like); the status block and the
    // block mask tags are this object's.
    void set_info(InfoReply base);
    void set_status(const StatusBlock &s);
    // As the last status reply showed it (a switch takes effect when a reply is made).
    StatusBlock status() const;
    // As a status reply made now would show it: a scripted run whose time is up has ended (a test
    // awaits a run ending while nothing reaches the station).
    StatusBlock status_now();
    // Each also publishes what the status block and the block mask advertise.
    void set_spect(const SpectScript &s);
    SpectScript spect() const;
    void set_spect_fault(SpectFault f, int replies = 1);
    void set_comm_res(const CommResScript &r);
    // The common results it holds now.
    CommResScript comm_res() const;
    // Flags of the self-check function status (93); send false leaves the tags out.
    void set_fun_status(std::array<uint8_t, 3> flags, bool send = true);
    // From the next self-check start on; a start also clears the error code of an earlier check.
    void set_self_check(const SelfCheckScript &s);
    // The device ini (56): board type and attenuation; send false leaves the tags out.
    void set_device_ini(uint8_t board_type, uint8_t att, bool send = true);
    DevConfig config() const;
    // A start code and the task type it sets (with job state 2); the codes 55, 57, 60, 61 are
    // registered already. A method's set and get parameter codes: the get answers the parameters of
    // the last set.
    void set_start_task(uint8_t code, uint32_t task_type);
    void set_param_codes(uint8_t set_code, uint8_t get_code);
    // The parameters the get-parameter codes answer from now on (a station's own record before any
    // set, or a refused form a test builds).
    void set_params(std::vector<Tlv> params);
    // A start of code (registered by set_start_task) also keeps its request body as the parameters
    // the get-parameter codes answer, as an instrument keeps the block it was started with.
    void keep_start_params(uint8_t code);
    // Registers the KEL codes 62, 63, 66, 67, 68 and 72: 63 answers p until a set (62) or a
    // time-series start (66) brings another set, whose request body it then gives back; 66 sets
    // task type 2, 67 type 21 and 68 type 22 unless a start script says otherwise; 72 answers the
    // calibrated flag (see set_kel_calibrated).
    void set_kel(const KelParams &p);
    // The flag of the next KEL info replies (72, TLV 0); send false leaves the tag out.
    void set_kel_calibrated(bool calibrated, bool send = true);
    // From the next start of code on (any start code, registered or not).
    void set_start_script(uint8_t code, const StartScript &s);
    // From the next start of code on.
    void set_spect_growth(uint8_t code, const SpectGrowth &g);
    // The GPS block's time follows the computer's clock and a running task's time counts from its
    // start, as a station in the field reports them.
    void set_live_clock(bool on);
    void set_raw(const RawScript &r);
    RawScript raw() const;
    // Get-raw requests answered so far.
    int raw_requests() const;
    // Also sets the reply delay of code 50 on the instrument to apply_ms.
    void set_switch(const SwitchScript &s);

private:
    void install(uint8_t code, void (AcqStation::*fn)(const Request &, Reply &));
    // Pushes the get-info reply built from the state; m_mu held.
    void publish_locked();
    // A switch that is due takes effect (and publishes); m_mu held.
    void advance_switch_locked();
    // A scripted self-check that is due ends (and publishes); m_mu held.
    void advance_self_check_locked();
    // The scripted start under way moves on (and publishes); m_mu held.
    void advance_start_locked();
    // The results of m_started stored as a run that ended brings them.
    void store_res_locked();
    // A growing raw stream takes the samples made since it was last looked at (the scripted start
    // moved on first); m_mu held.
    void advance_raw_locked();
    // The same with the status as it stands; m_mu held.
    void count_raw_locked();
    // A growing spectrum takes the blocks due (and publishes); m_mu held.
    void advance_spect_locked();
    // The live clock's GPS time and task time (and publishes); m_mu held.
    void advance_clock_locked();
    void on_info(const Request &req, Reply &reply);
    void on_switch(const Request &req, Reply &reply);
    void on_stop(const Request &req, Reply &reply);
    void on_start(const Request &req, Reply &reply);
    void on_config(const Request &req, Reply &reply);
    void on_device_ini(const Request &req, Reply &reply);
    void on_fun_status(const Request &req, Reply &reply);
    void on_get_ret(const Request &req, Reply &reply);
    void on_get_spect(const Request &req, Reply &reply);
    void on_set_param(const Request &req, Reply &reply);
    void on_get_param(const Request &req, Reply &reply);
    void on_get_raw(const Request &req, Reply &reply);
    void on_kel_start_ts(const Request &req, Reply &reply);
    void on_kel_info(const Request &req, Reply &reply);

    Instrument &m_inst;
    std::vector<uint8_t> m_codes;       // codes whose handlers this object installed
    mutable std::mutex m_mu;            // guards everything below
    InfoReply m_base;
    StatusBlock m_status;
    SpectScript m_spect;
    SpectFault m_fault = SpectFault::None;
    int m_fault_left = 0;
    CommResScript m_res;
    std::array<uint8_t, 3> m_fun = {{1, 1, 0}};
    bool m_fun_send = true;
    uint8_t m_board_type = 0;
    uint8_t m_att = 1;
    bool m_ini_send = true;
    DevConfig m_config;
    std::map<uint8_t, uint32_t> m_start_task;
    std::vector<uint8_t> m_keep_start_params;   // start codes whose body becomes m_params
    uint8_t m_get_param_code = 0;
    std::vector<Tlv> m_params;          // of the last set-parameter request
    RawScript m_raw;
    int m_raw_requests = 0;
    std::chrono::steady_clock::time_point m_raw_at;   // the growth counted up to here
    uint64_t m_raw_carry = 0;                         // samples x 1e6 not yet whole
    using Clock = std::chrono::steady_clock;
    SwitchScript m_switch;
    // The switch under way: what it reports once applied, and when it applies and ends.
    bool m_switch_pending = false;
    bool m_switch_applied = false;
    StatusBlock m_switch_to;
    Clock::time_point m_switch_apply_at;
    Clock::time_point m_switch_idle_at;
    bool m_check_scripted = false;
    bool m_check_running = false;
    SelfCheckScript m_check;
    Clock::time_point m_check_end_at;
    bool m_kel_calibrated = false;
    bool m_kel_calibrated_send = true;
    std::map<uint8_t, StartScript> m_start_script;
    bool m_start_running = false;
    StartScript m_started;              // the script of the start under way
    int m_res_late_left = 0;            // idle status replies before m_started's results are stored
    Clock::time_point m_started_at;
    std::map<uint8_t, SpectGrowth> m_growth;
    bool m_growing = false;
    SpectGrowth m_grow;                 // of the start under way
    Clock::time_point m_grow_at;
    bool m_live_clock = false;
    Clock::time_point m_task_at;        // the last start
};

} // namespace sim
