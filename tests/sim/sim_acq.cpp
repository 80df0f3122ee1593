/*
 * Simulates the acquisition side of a station: it answers an Instrument's request codes from
 * scripted state and lets runs, board switches, spectra and a raw sample stream progress with
 * time. Nothing here runs on a timer; the advance_*_locked methods compare Clock::now() with
 * stored times when a request or some getters come in, and change the state then. m_mu guards the
 * scripts and the state, and methods ending in _locked expect the caller to hold it. After a
 * change that the get-info reply shows, publish_locked rebuilds that reply and hands it to the
 * instrument. A start request copies its start script into the current run, so that script must be
 * set beforehand.
 */
#include "sim/sim_acq.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

namespace sim {

namespace {

// Request and reply tags.
constexpr uint8_t kSpectTagMask = 0;      // bytes
constexpr uint8_t kSpectTagMaskLen = 1;   // u32
constexpr uint8_t kSpectTagCount = 2;     // u32, values
constexpr uint8_t kSpectTagValues = 3;    // bytes, 16 per value
constexpr uint8_t kSpectTagJudges = 4;    // bytes, 1 per value
// Get results: the request's three masks (s32) and the reply's masks and values.
constexpr uint8_t kRetReqSelfCheck = 0;
constexpr uint8_t kRetReqVolt = 1;
constexpr uint8_t kRetReqGround = 2;
constexpr uint8_t kRetSelfCheckMask = 0;
constexpr uint8_t kRetSelfCheck = 1;
// Request and reply number their tags separately: the voltage mask is asked for under tag 1 but
// answered under tag 2, the ground mask under 2 and 5.
constexpr uint8_t kRetVoltMask = 2;
constexpr uint8_t kRetAc = 3;
constexpr uint8_t kRetDc = 4;
constexpr uint8_t kRetGroundMask = 5;
constexpr uint8_t kRetGround = 6;
// Configuration request and reply.
constexpr uint8_t kCfgReqGps = 0;
constexpr uint8_t kCfgReqMethod = 1;
constexpr uint8_t kCfgReqPowerOn = 2;
// The reply tags are not the request tags: acquire at power on arrives under tag 2 and is echoed
// under tag 3, while tag 2 of the reply holds the method.
constexpr uint8_t kCfgGps = 1;
constexpr uint8_t kCfgMethod = 2;
constexpr uint8_t kCfgPowerOn = 3;
constexpr uint8_t kCfgBoardMask = 5;
constexpr uint8_t kCfgMethodMask = 6;
constexpr uint8_t kCfgReserved21 = 7;
constexpr uint8_t kCfgReserved6 = 8;
constexpr uint8_t kCfgReserved7 = 9;
constexpr uint8_t kSwitchMethod = 0;
constexpr uint8_t kSwitchBoard = 1;
constexpr uint8_t kSwitchDsp = 2;
constexpr uint8_t kIniBoard = 0;
constexpr uint8_t kIniAtt = 1;
// The configuration block of the get-info reply: the bytes the requests' tags 2 (acquire at power
// on) and 7 (automatic gain at power on) change.
constexpr uint8_t kCfgReqAutoGain = 7;
constexpr size_t kCfgBytePowerOn = 5;
constexpr size_t kCfgByteAutoGain = 25;
constexpr size_t kCfgBlockSize = 26;
constexpr uint8_t kKelTagCalibrated = 0;
constexpr size_t kGpsTimeAt = 21;           // the GPS block's time, little-endian u32

// A number in [-1, 1] fixed by its arguments.
double scatter(uint32_t seed, int ch, int harm, int block, int which)
{
    // Multiplication binds tighter than ^, so this mixes five separate products. The arguments
    // alone decide the result, which lets a test call value() again and get the same noise the
    // reply carried.
    uint32_t x = uint32_t(ch) * 0x9E3779B1u ^ uint32_t(harm) * 0x85EBCA77u ^ uint32_t(block) * 0xC2B2AE3Du ^
                 uint32_t(which) * 0x27D4EB2Fu ^ seed * 0x165667B1u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    x *= 0x297A2D39u;
    x ^= x >> 15;
    // Maps the 32-bit hash linearly: 0 gives -1.0 and 0xFFFFFFFF gives 1.0, both ends included.
    return double(x) / double(0xFFFFFFFFu) * 2.0 - 1.0;
}

void append(std::vector<uint8_t> *out, const std::vector<uint8_t> &v) { out->insert(out->end(), v.begin(), v.end()); }

// Bits count from the lowest bit of the first byte, so n = 10 is bit 2 of byte 1. A position past
// the end of the mask reads as clear, which lets callers test more bits than the mask holds.
bool bit(const std::vector<uint8_t> &mask, size_t n)
{
    return n / 8 < mask.size() && (mask[n / 8] >> (n % 8)) & 1;
}

std::vector<uint8_t> le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
uint32_t word_of(int32_t v) { return uint32_t(v); }
// Takes the bit pattern, not the rounded number: 1.0f becomes 0x3F800000 and goes out as 00 00 80
// 3F. The overload for int32_t lets packed() treat both kinds of array alike.
uint32_t word_of(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// The values of the bits set in mask (0-5), in ascending bit order, as little-endian words.
template <class T> std::vector<uint8_t> packed(uint32_t mask, const std::array<T, kResValueNum> &vals)
{
    std::vector<uint8_t> out;
    for (int j = 0; j < kResValueNum; ++j) {
        if ((mask >> j) & 1)
            append(&out, le32(word_of(vals[size_t(j)])));
    }
    return out;
}

} // namespace

// Builds one complex value as real and imaginary part from an amplitude and a phase in radians. It
// depends on the script and the indexes alone, so on_get_spect and a test that checks its reply
// get the same numbers.
std::array<double, 2> SpectScript::value(int ch, int harm, int block) const
{
    // Tables are laid out by channel, then harmonic. An index past the end of a table falls back
    // to amplitude 1 and phase 0, so an empty script still yields values.
    const size_t at = size_t(ch * harm_num + harm);
    double a = at < amp.size() ? amp[at] : 1.0;
    double p = at < phase.size() ? phase[at] : 0.0;
    // One filled per-frequency table switches both amplitude and phase over to these tables; amp
    // and phase are then ignored, even where the other table is empty. Blocks cycle through the
    // frequencies: with freq_num 3, ch_num 2 and harm_num 4, block 4, channel 1, harmonic 2 uses
    // frequency 1 and index (1 * 2 + 1) * 4 + 2 = 14.
    if (!amp_f.empty() || !phase_f.empty()) {
        const int freq = freq_num > 0 ? block % freq_num : 0;
        const size_t at_f = size_t((freq * ch_num + ch) * harm_num + harm);
        a = at_f < amp_f.size() ? amp_f[at_f] : 1.0;
        p = at_f < phase_f.size() ? phase_f[at_f] : 0.0;
    }
    // Scales by the block number plus one, so block 0 keeps its amplitude and block 2 has three
    // times it. A value filed under the wrong block then shows up as a wrong amplitude.
    if (!same_every_block)
        a *= block + 1;
    // Noise is relative for the amplitude but an absolute offset in radians for the phase. The
    // last argument of scatter gives the two different draws.
    if (noise > 0) {
        a *= 1.0 + noise * scatter(noise_seed, ch, harm, block, 0);
        p += noise * scatter(noise_seed, ch, harm, block, 1);
    }
    return {{a * std::cos(p), a * std::sin(p)}};
}

// Counts the channels set in ch_mask below ch_num, times the harmonics; higher mask bits are
// ignored. With ch_num 3, ch_mask 0b101 and harm_num 4 a block has 8 values, the number
// on_get_spect writes per block when no fault is set.
int SpectScript::values_per_block() const
{
    int n = 0;
    for (int ch = 0; ch < ch_num; ++ch)
        n += (ch_mask >> ch) & 1;
    return n * harm_num;
}

// One bit per block, lowest bit first, rounded up to whole bytes, with hidden blocks left clear.
// Ten blocks with block 3 hidden give F7 03. No blocks give an empty vector, and publish_locked
// then omits the mask's data tag.
std::vector<uint8_t> SpectScript::mask() const
{
    std::vector<uint8_t> m(size_t((blocks + 7) / 8), 0);
    for (int b = 0; b < blocks; ++b) {
        if (std::find(hidden.begin(), hidden.end(), b) == hidden.end())
            m[size_t(b / 8)] |= uint8_t(1u << (b % 8));
    }
    return m;
}

AcqStation::AcqStation(Instrument &inst) : m_inst(inst)
{
    // Filled before the loop below, which installs on_start for the codes it finds here.
    m_start_task = {{kCodeStartTest, kTaskTest},
                    {kCodeStartSelfCheck, kTaskSelfCheck},
                    {kCodeStartGroundRes, kTaskGroundRes},
                    {kCodeStartSelfPotential, kTaskSelfPotential}};
    install(kCodeGetInfo, &AcqStation::on_info);
    install(kCodeSwitchBoard, &AcqStation::on_switch);
    install(kCodeTaskStop, &AcqStation::on_stop);
    for (const auto &it : m_start_task)
        install(it.first, &AcqStation::on_start);
    install(kCodeConfigDev, &AcqStation::on_config);
    install(kCodeDeviceIni, &AcqStation::on_device_ini);
    install(kCodeSelfCheckFun, &AcqStation::on_fun_status);
    install(kCodeGetRet, &AcqStation::on_get_ret);
    install(kCodeGetSpect, &AcqStation::on_get_spect);
    install(kCodeGetRaw, &AcqStation::on_get_raw);
    install(kCodeSipGetParam, &AcqStation::on_get_param);
    install(kCodeCsamtGetParam, &AcqStation::on_get_param);
    // The instrument gets a first info reply here, so the station's state is in place before a
    // setter is called.
    std::lock_guard<std::mutex> lk(m_mu);
    publish_locked();
}

// The installed handlers capture this, so they are replaced with empty ones before the members go
// away. The instrument is held by reference and must outlive the station.
AcqStation::~AcqStation()
{
    for (uint8_t code : m_codes)
        m_inst.set_handler(code, Handler());
}

// Registers a member function as the handler of a code and remembers the code for the destructor.
// Callers do not hold m_mu here, and m_codes has no lock of its own, so setup calls that install
// handlers belong on one thread.
void AcqStation::install(uint8_t code, void (AcqStation::*fn)(const Request &, Reply &))
{
    m_codes.push_back(code);
    m_inst.set_handler(code, [this, fn](const Request &req, Reply &reply) { (this->*fn)(req, reply); });
}

// Rebuilds the whole get-info reply from m_base, m_status, m_res and m_spect. The caller holds
// m_mu and calls this after changing one of them, or get-info goes on showing the old state.
// Working on a copy of m_base keeps the extra tags from piling up from call to call.
void AcqStation::publish_locked()
{
    InfoReply info = m_base;
    // The result masks are derived from m_res, so masks passed to set_status are overwritten here.
    // Change them through set_comm_res instead.
    m_status.self_check_mask = m_res.self_check_mask;
    m_status.volt_mask = m_res.volt_mask;
    m_status.ground_mask = m_res.ground_mask;
    info.blocks[kInfoTagStatus] = m_status.bytes();
    const std::vector<uint8_t> mask = m_spect.mask();
    info.extra.push_back(Tlv::u32(kInfoTagBlobMethod, m_spect.method));
    info.extra.push_back(Tlv::u32(kInfoTagBlobLen, uint32_t(mask.size())));
    if (!mask.empty())
        info.extra.push_back(Tlv::raw(kInfoTagBlobData, mask));
    m_inst.set_info_reply(info);
}

// Replaces the base reply whole, including the configuration and GPS blocks that on_config and
// advance_clock_locked wrote into the former one.
void AcqStation::set_info(InfoReply base)
{
    std::lock_guard<std::mutex> lk(m_mu);
    m_base = std::move(base);
    publish_locked();
}

void AcqStation::set_status(const StatusBlock &s)
{
    std::lock_guard<std::mutex> lk(m_mu);
    m_status = s;
    publish_locked();
}

// Returns the state as last advanced, without looking at the clock. A run whose time has passed
// can therefore still read as running until a request or status_now moves it on.
StatusBlock AcqStation::status() const
{
    std::lock_guard<std::mutex> lk(m_mu);
    return m_status;
}

// Moves a scripted run on before reading. Board switches, the scripted self-check and spectrum
// growth are not advanced here; on_info does that.
StatusBlock AcqStation::status_now()
{
    std::lock_guard<std::mutex> lk(m_mu);
    advance_start_locked();
    return m_status;
}

void AcqStation::set_spect(const SpectScript &s)
{
    std::lock_guard<std::mutex> lk(m_mu);
    m_spect = s;
    publish_locked();
}

SpectScript AcqStation::spect() const
{
    std::lock_guard<std::mutex> lk(m_mu);
    return m_spect;
}

// Makes the next replies of on_get_spect carry the fault, one count per request. Zero replies
// turns a pending fault off.
void AcqStation::set_spect_fault(SpectFault f, int replies)
{
    std::lock_guard<std::mutex> lk(m_mu);
    m_fault = f;
    m_fault_left = replies;
}

void AcqStation::set_comm_res(const CommResScript &r)
{
    std::lock_guard<std::mutex> lk(m_mu);
    m_res = r;
    publish_locked();
}

CommResScript AcqStation::comm_res() const
{
    std::lock_guard<std::mutex> lk(m_mu);
    return m_res;
}

void AcqStation::set_fun_status(std::array<uint8_t, 3> flags, bool send)
{
    std::lock_guard<std::mutex> lk(m_mu);
    m_fun = flags;
    m_fun_send = send;
}

// Also switches the timed self-check on. Without this call a self-check start sets the station
// running with no end time of its own.
void AcqStation::set_self_check(const SelfCheckScript &s)
{
    std::lock_guard<std::mutex> lk(m_mu);
    m_check = s;
    m_check_scripted = true;
}

void AcqStation::set_device_ini(uint8_t board_type, uint8_t att, bool send)
{
    std::lock_guard<std::mutex> lk(m_mu);
    m_board_type = board_type;
    m_att = att;
    m_ini_send = send;
}

DevConfig AcqStation::config() const
{
    std::lock_guard<std::mutex> lk(m_mu);
    return m_config;
}

// The task is entered in the map before the handler is installed, so the first start request with
// this code already finds it. The lock is released before install.
void AcqStation::set_start_task(uint8_t code, uint32_t task_type)
{
    {
        std::lock_guard<std::mutex> lk(m_mu);
        m_start_task[code] = task_type;
    }
    install(code, &AcqStation::on_start);
}

void AcqStation::set_param_codes(uint8_t set_code, uint8_t get_code)
{
    {
        std::lock_guard<std::mutex> lk(m_mu);
        m_get_param_code = get_code;
    }
    install(set_code, &AcqStation::on_set_param);
    install(get_code, &AcqStation::on_get_param);
}

void AcqStation::set_params(std::vector<Tlv> params)
{
    std::lock_guard<std::mutex> lk(m_mu);
    m_params = std::move(params);
}

// From now on a start with this code stores its parameters as the current ones, where on_get_param
// reads them back. A repeated call adds no second entry.
void AcqStation::keep_start_params(uint8_t code)
{
    std::lock_guard<std::mutex> lk(m_mu);
    if (std::find(m_keep_start_params.begin(), m_keep_start_params.end(), code) == m_keep_start_params.end())
        m_keep_start_params.push_back(code);
}

void AcqStation::set_switch(const SwitchScript &s)
{
    {
        std::lock_guard<std::mutex> lk(m_mu);
        m_switch = s;
    }
    // The faults are read, changed in one entry and written back, so other faults a test has set
    // stay as they are. The reply to a switch is delayed by apply_ms unless the script answers
    // first.
    Faults f = m_inst.faults();
    f.code_delay_ms[kCodeSwitchBoard] = s.answer_first ? 0 : s.apply_ms;
    m_inst.set_faults(f);
}

// Takes a pending switch through two steps: at m_switch_apply_at the new method and board show
// with the job state waiting, and at m_switch_idle_at the station turns idle. With apply_ms 100
// and busy_ms 200, a poll at 150 ms shows waiting. A first poll at 350 ms does both steps in one
// call and shows idle at once.
void AcqStation::advance_switch_locked()
{
    if (!m_switch_pending)
        return;
    const Clock::time_point now = Clock::now();
    bool changed = false;
    if (!m_switch_applied && now >= m_switch_apply_at) {
        m_status.method = m_switch_to.method;
        m_status.board = m_switch_to.board;
        m_status.dsp = m_switch_to.dsp;
        m_status.job_state = kJobWaiting;
        m_switch_applied = true;
        changed = true;
    }
    if (m_switch_applied && now >= m_switch_idle_at) {
        m_status.job_state = kJobIdle;
        m_switch_pending = false;
        changed = true;
    }
    if (changed)
        publish_locked();
}

// Ends a scripted self-check whose time has passed. Its results replace m_res whole, so voltage
// and ground results held before are lost unless the script carries them too.
void AcqStation::advance_self_check_locked()
{
    if (!m_check_running || Clock::now() < m_check_end_at)
        return;
    m_check_running = false;
    m_status.job_state = kJobIdle;
    m_status.error = m_check.error;
    m_res = m_check.res;
    publish_locked();
}

void AcqStation::on_info(const Request &req, Reply &reply)
{
    {
        // The clock comes last because it updates task_time only while the job state is still
        // running, which the steps before it may just have ended. The lock is a scoped one, so
        // answer_default runs without m_mu.
        std::lock_guard<std::mutex> lk(m_mu);
        advance_switch_locked();
        advance_self_check_locked();
        advance_start_locked();
        advance_spect_locked();
        advance_clock_locked();
    }
    m_inst.answer_default(req, reply);
    // This reply showed the station idle without the ended run's results: stored after the last
    // such reply.
    std::lock_guard<std::mutex> lk(m_mu);
    // With res_after_idle_reports set to 1, the poll that finds the run over answers idle without
    // results, then the count drops to 0 and they are stored, so the next poll shows them.
    if (m_res_late_left > 0 && --m_res_late_left == 0) {
        store_res_locked();
        publish_locked();
    }
}

void AcqStation::on_switch(const Request &req, Reply &)
{
    // Reads the tag as a signed byte, so 0xFF and a missing tag both give -1; for board and dsp
    // that turns into 0xFFFFFFFF.
    auto s8 = [&req](uint8_t tag) {
        const Tlv *t = req.frame.find(tag);
        return t ? int32_t(int8_t(t->as_u8())) : -1;
    };
    std::lock_guard<std::mutex> lk(m_mu);
    m_switch_to.method = s8(kSwitchMethod);
    m_switch_to.board = uint32_t(s8(kSwitchBoard));
    m_switch_to.dsp = uint32_t(s8(kSwitchDsp));
    // A new request overwrites the target and both times, so a switch still pending is dropped in
    // favour of this one.
    m_switch_apply_at = Clock::now() + std::chrono::milliseconds(m_switch.apply_ms);
    m_switch_idle_at = m_switch_apply_at + std::chrono::milliseconds(m_switch.busy_ms);
    m_switch_pending = true;
    m_switch_applied = false;
    if (m_switch.answer_first) {
        m_status.job_state = kJobWaiting;
        publish_locked();
    }
    // With apply_ms 0 the new method and board are in place before this handler returns.
    advance_switch_locked();
}

void AcqStation::on_stop(const Request &, Reply &)
{
    std::lock_guard<std::mutex> lk(m_mu);
    // Samples and blocks are counted up to now while the job state is still running. After the
    // change to idle, neither a stream that grows while recording nor the spectrum would take in
    // this last stretch.
    advance_raw_locked();
    advance_spect_locked();
    // Clearing the flags, not just the job state, keeps a later advance from reaching the end of
    // the stopped run and storing its results.
    m_check_running = false;
    m_start_running = false;
    m_growing = false;
    m_status.job_state = kJobIdle;
    publish_locked();
}

// Starts a run for the codes in m_start_task. A refused start returns before anything changes, so
// a run in progress goes on. Otherwise the old run is settled, the plain running state is set, and
// then spectrum growth, the start script and the self-check script are laid over it in that order.
void AcqStation::on_start(const Request &req, Reply &reply)
{
    std::lock_guard<std::mutex> lk(m_mu);
    auto refused = m_start_script.find(req.frame.code);
    if (refused != m_start_script.end() && refused->second.refuse != 0) {
        reply.set_result(refused->second.refuse);
        return;
    }
    // A stream that grows while recording counts from the start on, not the idle time before it.
    advance_raw_locked();
    // The blocks the run before made until now stay, as a stop keeps them.
    advance_spect_locked();
    auto it = m_start_task.find(req.frame.code);
    if (it != m_start_task.end())
        m_status.task_type = it->second;
    if (std::find(m_keep_start_params.begin(), m_keep_start_params.end(), req.frame.code) !=
        m_keep_start_params.end())
        m_params = req.frame.params;
    m_status.job_state = kJobRunning;
    m_start_running = false;
    m_growing = false;
    m_task_at = Clock::now();
    if (m_live_clock)
        m_status.task_time = 0;
    auto growth = m_growth.find(req.frame.code);
    if (growth != m_growth.end() && growth->second.shape) {
        // Copied, so a later set_spect_growth does not disturb this run. The shape function
        // derives the script from the request's parameters; its blocks and hidden list are reset
        // because the blocks appear with time in advance_spect_locked.
        m_grow = growth->second;
        m_spect = m_grow.shape(req.frame.params);
        m_spect.blocks = 0;
        m_spect.hidden.clear();
        m_grow_at = m_task_at;
        m_growing = true;
    }
    auto script = m_start_script.find(req.frame.code);
    if (script != m_start_script.end() && !script->second.tasks.empty()) {
        m_started = script->second;
        m_started_at = Clock::now();
        m_start_running = true;
        // Drops results still waiting from the former run, which would otherwise be stored in the
        // middle of this one from the new script.
        m_res_late_left = 0;
        m_status.task_type = m_started.tasks.front();
        // Clears just the kinds this run is going to deliver, plus the voltage or ground kind that
        // the start code itself stands for. Clearing a mask is enough: on_get_ret sends no values
        // without their bits.
        if (m_started.clears_res) {
            const CommResScript &r = m_started.res;
            if (r.self_check_mask)
                m_res.self_check_mask = 0;
            if (r.volt_mask || req.frame.code == kCodeStartSelfPotential)
                m_res.volt_mask = 0;
            if (r.ground_mask || req.frame.code == kCodeStartGroundRes)
                m_res.ground_mask = 0;
        }
        // Applies the script at time zero: with run_ms 0 the run is over at once, and with step_ms
        // 0 it jumps to the last task.
        advance_start_locked();
    }
    if (req.frame.code == kCodeStartSelfCheck && m_check_scripted) {
        m_status.error = 0;
        m_check_running = true;
        m_check_end_at = Clock::now() + std::chrono::milliseconds(m_check.run_ms);
    }
    publish_locked();
}

// Changes just the settings whose tags are present and answers with the full configuration as it
// then stands, so a request without tags works as a plain read.
void AcqStation::on_config(const Request &req, Reply &reply)
{
    std::lock_guard<std::mutex> lk(m_mu);
    if (const Tlv *t = req.frame.find(kCfgReqGps))
        m_config.gps_antenna = t->as_u8();
    if (const Tlv *t = req.frame.find(kCfgReqMethod))
        m_config.default_method = int8_t(t->as_s32());
    if (const Tlv *t = req.frame.find(kCfgReqPowerOn))
        m_config.power_on_acq = t->as_u8();
    // The configuration block the next get-info reply carries takes the two power-on settings.
    const Tlv *power_on = req.frame.find(kCfgReqPowerOn);
    const Tlv *auto_gain = req.frame.find(kCfgReqAutoGain);
    if (power_on || auto_gain) {
        // The reference points into m_base and creates the block if it is missing. A short block
        // is padded with zeros up to 26 bytes, so both writes stay in range; a longer one keeps
        // its length.
        std::vector<uint8_t> &cfg = m_base.blocks[kInfoTagCfg];
        if (cfg.size() < kCfgBlockSize)
            cfg.resize(kCfgBlockSize, 0);
        if (power_on)
            cfg[kCfgBytePowerOn] = power_on->as_u8();
        if (auto_gain)
            cfg[kCfgByteAutoGain] = auto_gain->as_u8();
        publish_locked();
    }
    const DevConfig &c = m_config;
    reply.params = {Tlv::u8(kCfgGps, c.gps_antenna),       Tlv::s8(kCfgMethod, c.default_method),
                    Tlv::u8(kCfgPowerOn, c.power_on_acq),  Tlv::s8(kCfgReserved6, c.reserved6),
                    Tlv::s8(kCfgReserved7, c.reserved7),   Tlv::u32(kCfgBoardMask, c.board_mask),
                    Tlv::u32(kCfgMethodMask, c.method_mask), Tlv::s32(kCfgReserved21, c.reserved21)};
}

void AcqStation::on_device_ini(const Request &, Reply &reply)
{
    std::lock_guard<std::mutex> lk(m_mu);
    if (m_ini_send)
        reply.params = {Tlv::u8(kIniBoard, m_board_type), Tlv::u8(kIniAtt, m_att)};
}

void AcqStation::on_fun_status(const Request &, Reply &reply)
{
    std::lock_guard<std::mutex> lk(m_mu);
    if (!m_fun_send)
        return;
    for (uint8_t tag = 0; tag < 3; ++tag)
        reply.params.push_back(Tlv::u8(tag, m_fun[tag]));
}

// Answers the overlap of the bits asked for and the bits held. Asking 0b0111 when 0b0101 is held
// returns mask 0b0101 and two values. The three masks go out even when zero, the value tags just
// for a mask that is not; a missing request mask counts as zero.
void AcqStation::on_get_ret(const Request &req, Reply &reply)
{
    auto asked = [&req](uint8_t tag) {
        const Tlv *t = req.frame.find(tag);
        return t ? uint32_t(t->as_s32()) : 0u;
    };
    std::lock_guard<std::mutex> lk(m_mu);
    const CommResScript &r = m_res;
    const uint32_t m1 = asked(kRetReqSelfCheck) & r.self_check_mask;
    const uint32_t m2 = asked(kRetReqVolt) & r.volt_mask;
    const uint32_t m3 = asked(kRetReqGround) & r.ground_mask;
    reply.params.push_back(Tlv::s32(kRetSelfCheckMask, int32_t(m1)));
    if (m1)
        reply.params.push_back(Tlv::raw(kRetSelfCheck, packed(m1, r.self_check)));
    reply.params.push_back(Tlv::s32(kRetVoltMask, int32_t(m2)));
    if (m2) {
        reply.params.push_back(Tlv::raw(kRetAc, packed(m2, r.ac)));
        reply.params.push_back(Tlv::raw(kRetDc, packed(m2, r.dc)));
    }
    reply.params.push_back(Tlv::s32(kRetGroundMask, int32_t(m3)));
    if (m3)
        reply.params.push_back(Tlv::raw(kRetGround, packed(m3, r.ground)));
}

// Sends the asked blocks that are held, in ascending block order, then by channel, then by
// harmonic. The output mask tells the receiver which blocks these are, and an optional scripted
// fault alters the reply.
void AcqStation::on_get_spect(const Request &req, Reply &reply)
{
    const Tlv *len_t = req.frame.find(kSpectTagMaskLen);
    const Tlv *mask_t = req.frame.find(kSpectTagMask);
    const uint32_t len = len_t ? len_t->as_u32() : 0;
    std::lock_guard<std::mutex> lk(m_mu);
    const SpectScript &s = m_spect;
    const std::vector<uint8_t> held = s.mask();
    advance_spect_locked();
    std::vector<uint8_t> out(len, 0);
    for (size_t b = 0; b < size_t(len) * 8; ++b) {
        if (mask_t && bit(mask_t->value, b) && bit(held, b))
            out[b / 8] |= uint8_t(1u << (b % 8));
    }
    SpectFault fault = SpectFault::None;
    // The count drops even when the fault finds nothing to change, for example ExtraBlock when
    // every held block was asked for.
    if (m_fault_left > 0) {
        fault = m_fault;
        --m_fault_left;
    }
    // Adds the first held block that was not asked for, to both the mask and the values, so the
    // reply agrees with itself but not with the request.
    if (fault == SpectFault::ExtraBlock) {
        for (size_t b = 0; b < size_t(len) * 8; ++b) {
            if (bit(held, b) && !(mask_t && bit(mask_t->value, b))) {
                out[b / 8] |= uint8_t(1u << (b % 8));
                break;
            }
        }
    }

    std::vector<uint8_t> values;
    std::vector<uint8_t> judges;
    for (size_t b = 0; b < size_t(len) * 8; ++b) {
        if (!bit(out, b))
            continue;
        for (int ch = 0; ch < s.ch_num; ++ch) {
            // Channels missing from ch_mask take up no room in the reply, so a channel's place
            // within a block depends on the set bits below it.
            if (!((s.ch_mask >> ch) & 1))
                continue;
            for (int h = 0; h < s.harm_num; ++h) {
                const std::array<double, 2> v = s.value(ch, h, int(b));
                // Tlv::f64 serves just as an encoder here; its tag 0 is dropped and the eight
                // value bytes are kept.
                append(&values, Tlv::f64(0, v[0]).value);
                append(&values, Tlv::f64(0, v[1]).value);
                judges.push_back(s.judge);
            }
        }
    }
    // Short and OverLong change the values and the judges by one entry together. The count tag
    // still matches the data, but no longer the number the mask implies: 2 blocks of 6 values
    // arrive as 11 or 13.
    if (fault == SpectFault::Short && !judges.empty()) {
        values.resize(values.size() - kSpectValueSize);
        judges.pop_back();
    } else if (fault == SpectFault::OverLong) {
        append(&values, std::vector<uint8_t>(kSpectValueSize, 0));
        judges.push_back(0);
    } else if (fault == SpectFault::NonFinite && !values.empty()) {
        // Overwrites the first eight bytes, which are the real part of the first value. Sizes and
        // count stay right.
        const std::vector<uint8_t> nan = Tlv::f64(0, std::numeric_limits<double>::quiet_NaN()).value;
        std::copy(nan.begin(), nan.end(), values.begin());
    }

    reply.params.push_back(Tlv::u32(kSpectTagMaskLen, len));
    // A request with length zero gets back just that length, without mask, count or values.
    if (len == 0)
        return;
    reply.params.push_back(Tlv::raw(kSpectTagMask, out));
    reply.params.push_back(Tlv::u32(kSpectTagCount, uint32_t(judges.size())));
    if (!judges.empty()) {
        reply.params.push_back(Tlv::raw(kSpectTagValues, values));
        reply.params.push_back(Tlv::raw(kSpectTagJudges, judges));
    }
}

void AcqStation::on_set_param(const Request &req, Reply &)
{
    std::lock_guard<std::mutex> lk(m_mu);
    m_params = req.frame.params;
}

// Returns the stored list as it is, whichever call stored it last: set_params, set_kel, a set
// request, or a start that keeps its parameters.
void AcqStation::on_get_param(const Request &, Reply &reply)
{
    std::lock_guard<std::mutex> lk(m_mu);
    reply.params = m_params;
}

// Encodes the parameters in a fixed tag order, in which tag 53 comes between 49 and 50. The
// project and file tags can be left out by their flags, and the frequency table is left out when
// it has no entries.
std::vector<Tlv> CsamtParams::tlvs() const
{
    auto le32 = [](std::vector<uint8_t> &out, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    auto bits = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        return u;
    };
    std::vector<Tlv> out;
    if (send_project)
        out.push_back(Tlv::str(40, project));
    out.push_back(Tlv::s32(41, line_no));
    out.push_back(Tlv::f32(42, line_dist));
    out.push_back(Tlv::f32(43, a_pos));
    out.push_back(Tlv::f32(44, b_pos));
    out.push_back(Tlv::f32(45, mn));
    out.push_back(Tlv::f32(46, first_pole));
    out.push_back(Tlv::s32(47, start_time));
    if (send_file)
        out.push_back(Tlv::str(48, file));
    out.push_back(Tlv::s8(49, harm_num));
    out.push_back(Tlv::s8(53, waveform));
    out.push_back(Tlv::s16(50, freq_num));
    if (!entries.empty()) {
        // Four little-endian words per entry, so 16 bytes each; the two floats go in as their bit
        // patterns.
        std::vector<uint8_t> table;
        for (const CsamtEntry &it : entries) {
            le32(table, uint32_t(it.samplerate));
            le32(table, bits(it.frequency));
            le32(table, uint32_t(it.cycle_num));
            le32(table, bits(it.gap));
        }
        out.push_back(Tlv::raw(51, std::move(table)));
    }
    // One side of the layout: count, indexes, (site numbers,) the names' length and the names.
    auto side = [&out](uint8_t tag, const std::vector<uint8_t> &idx, const std::vector<uint8_t> *sites,
                       const std::vector<std::string> &names) {
        out.push_back(Tlv::u8(tag, uint8_t(idx.size())));
        if (idx.empty())
            return;
        out.push_back(Tlv::raw(uint8_t(tag + 1), idx));
        uint8_t next = uint8_t(tag + 2);
        if (sites)
            out.push_back(Tlv::raw(next++, *sites));
        std::vector<uint8_t> block;
        for (const std::string &n : names) {
            block.insert(block.end(), n.begin(), n.end());
            // The terminator counts towards the length sent next: the names A1 and B make a block
            // of 5 bytes. That length is a u16, so the block must stay below 65536 bytes.
            block.push_back(0);
        }
        out.push_back(Tlv::u16(next++, uint16_t(block.size())));
        out.push_back(Tlv::raw(next, std::move(block)));
    };
    std::vector<uint8_t> idx, sites;
    std::vector<std::string> names;
    for (const CsamtECh &c : e) {
        idx.push_back(c.idx);
        // Two bytes per channel, low byte first, in the same order as the indexes.
        sites.push_back(uint8_t(c.site));
        sites.push_back(uint8_t(c.site >> 8));
        names.push_back(c.cal_coil);
    }
    side(70, idx, &sites, names);
    idx.clear();
    names.clear();
    for (const CsamtHCh &c : h) {
        idx.push_back(c.idx);
        names.push_back(c.coil);
    }
    side(75, idx, nullptr, names);
    return out;
}

// Tags have their own meaning here: 43 is a signed byte for the coil, while CsamtParams sends a
// float position under the same number. A parameter list can therefore be read only by someone who
// knows which set it belongs to.
std::vector<Tlv> KelParams::tlvs() const
{
    auto bytes = [](uint8_t tag, const std::array<uint8_t, 6> &a) { return Tlv::raw(tag, {a.begin(), a.end()}); };
    return {Tlv::u8(68, auth ? 1 : 0), Tlv::u8(72, aumt ? 1 : 0), Tlv::f32(73, time),
            Tlv::str(40, srvy),        Tlv::str(41, site),         Tlv::str(42, file),
            Tlv::s8(43, coil_id),      Tlv::str(44, hxsn),         Tlv::str(45, hysn),
            Tlv::str(46, hzsn),        Tlv::f32(47, exln),         Tlv::f32(48, eyln),
            Tlv::u8(49, mtsr),         Tlv::s32(50, stim),         Tlv::s32(51, etim),
            Tlv::u8(52, smp_high),     Tlv::u8(53, smp_mid),       Tlv::u16(54, hsmp),
            Tlv::u8(55, egn),          Tlv::u8(56, hgn),           Tlv::u8(57, hatt),
            Tlv::u8(58, lfrq),         Tlv::u32(59, sample_rate),  Tlv::f64(60, reserved_value),
            bytes(61, reserved_bytes), bytes(69, gain1),           bytes(70, gain2),
            bytes(71, att),            Tlv::u8(62, lpfr),          Tlv::u8(63, nref),
            Tlv::u8(64, tchn),         Tlv::f32(65, eazm),         Tlv::f32(66, hazm),
            Tlv::f32(67, decl)};
}

// Turns on the Kel codes. Parameters and start tasks are stored first, then the handlers are
// installed, so a request that comes right after finds both.
void AcqStation::set_kel(const KelParams &p)
{
    {
        std::lock_guard<std::mutex> lk(m_mu);
        m_params = p.tlvs();
        m_get_param_code = kCodeKelGetParam;
        m_start_task[kCodeKelStartTs] = kTaskAcq;
        m_start_task[kCodeKelStartCalBox] = kTaskCalBox;
        m_start_task[kCodeKelStartCalCoil] = kTaskCalCoil;
    }
    install(kCodeKelSetParam, &AcqStation::on_set_param);
    install(kCodeKelGetParam, &AcqStation::on_get_param);
    // This start has its own handler because its parameters become the current ones, which the two
    // calibration starts do just after keep_start_params.
    install(kCodeKelStartTs, &AcqStation::on_kel_start_ts);
    install(kCodeKelStartCalBox, &AcqStation::on_start);
    install(kCodeKelStartCalCoil, &AcqStation::on_start);
    install(kCodeKelGetInfo, &AcqStation::on_kel_info);
}

void AcqStation::set_kel_calibrated(bool calibrated, bool send)
{
    std::lock_guard<std::mutex> lk(m_mu);
    m_kel_calibrated = calibrated;
    m_kel_calibrated_send = send;
}

void AcqStation::set_start_script(uint8_t code, const StartScript &s)
{
    std::lock_guard<std::mutex> lk(m_mu);
    m_start_script[code] = s;
}

// Moves a scripted run to the task its elapsed time calls for, or ends it. A negative run_ms has
// no timed end, so the run goes on until a stop or another start, or until a growing spectrum ends
// it.
void AcqStation::advance_start_locked()
{
    if (!m_start_running || m_started.tasks.empty())
        return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_started_at).count();
    if (m_started.run_ms >= 0 && elapsed >= m_started.run_ms) {
        m_start_running = false;
        m_status.job_state = kJobIdle;
        if (m_started.sets_calibrated)
            m_kel_calibrated = true;
        // The station already reports idle while the results are held back; on_info counts the
        // replies and stores them later.
        if (m_started.ends_with_res && m_started.res_after_idle_reports > 0) {
            m_res_late_left = m_started.res_after_idle_reports;
            publish_locked();
            return;
        }
        store_res_locked();
        publish_locked();
        return;
    }
    // The last task holds for the rest of the run: with two tasks and step_ms 100, at 250 ms the
    // step is 2 and is cut to index 1. A step_ms of zero selects the last task from the start.
    const size_t step = m_started.step_ms > 0 ? size_t(elapsed / m_started.step_ms) : m_started.tasks.size() - 1;
    const uint32_t task = m_started.tasks[std::min(step, m_started.tasks.size() - 1)];
    if (task != m_status.task_type) {
        m_status.task_type = task;
        publish_locked();
    }
}

// Takes the finished run's results into m_res, or does nothing if the script ends without any. The
// callers publish afterwards, since the masks shown by get-info change with it.
void AcqStation::store_res_locked()
{
    if (m_started.ends_with_res && m_started.merges_res) {
        const CommResScript &r = m_started.res;
        // Merging keeps earlier channels: a held ground mask 0b001 and a new 0b100 become 0b101,
        // and just value 2 is written. Self-check results are not merged here.
        m_res.volt_mask |= r.volt_mask;
        m_res.ground_mask |= r.ground_mask;
        for (size_t c = 0; c < r.ground.size(); ++c) {
            if ((r.volt_mask >> c) & 1u) {
                m_res.ac[c] = r.ac[c];
                m_res.dc[c] = r.dc[c];
            }
            if ((r.ground_mask >> c) & 1u)
                m_res.ground[c] = r.ground[c];
        }
    } else if (m_started.ends_with_res) {
        // Replacing works by kind: a kind with a nonzero mask takes over mask and values whole,
        // while a zero mask leaves what was held.
        const CommResScript &r = m_started.res;
        if (r.self_check_mask) {
            m_res.self_check_mask = r.self_check_mask;
            m_res.self_check = r.self_check;
        }
        if (r.volt_mask) {
            m_res.volt_mask = r.volt_mask;
            m_res.ac = r.ac;
            m_res.dc = r.dc;
        }
        if (r.ground_mask) {
            m_res.ground_mask = r.ground_mask;
            m_res.ground = r.ground;
        }
    }
}

void AcqStation::set_spect_growth(uint8_t code, const SpectGrowth &g)
{
    std::lock_guard<std::mutex> lk(m_mu);
    m_growth[code] = g;
}

void AcqStation::set_live_clock(bool on)
{
    std::lock_guard<std::mutex> lk(m_mu);
    m_live_clock = on;
    advance_clock_locked();
}

// Sets the number of blocks from the elapsed time, so it does not matter how often it is called.
// The count does not shrink during a run, and a step_ms of zero or less stops the growth.
void AcqStation::advance_spect_locked()
{
    if (!m_growing || m_status.job_state != kJobRunning || m_grow.step_ms <= 0)
        return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_grow_at).count();
    // The limit is whole stacks over the frequencies: max_stacks 2 with freq_num 3 stops at 6
    // blocks. Zero here means no limit.
    const int most = m_grow.max_stacks > 0 ? m_grow.max_stacks * std::max(m_spect.freq_num, 1) : 0;
    // With step_ms 50, 275 ms give 5 blocks. The quotient is capped before the cast so that a very
    // long run cannot overflow int.
    int due = int(std::min<long long>(elapsed / m_grow.step_ms, std::numeric_limits<int>::max()));
    if (most > 0)
        due = std::min(due, most);
    bool changed = false;
    if (due > m_spect.blocks) {
        m_spect.blocks = due;
        changed = true;
    }
    if (most > 0 && m_spect.blocks >= most) {
        m_growing = false;
        // Ending here also clears m_start_running, so the start script's own end is not reached
        // and its results are not stored.
        if (m_grow.end_when_full) {
            m_start_running = false;
            m_status.job_state = kJobIdle;
            changed = true;
        }
    }
    if (changed)
        publish_locked();
}

void AcqStation::advance_clock_locked()
{
    if (!m_live_clock)
        return;
    std::vector<uint8_t> &gps = m_base.blocks[kInfoTagGps];
    if (gps.size() < kGpsTimeAt + 4)
        gps.resize(kInfoGpsSize, 0);
    const uint32_t now = uint32_t(std::time(nullptr));
    // Rewrites four bytes of the stored GPS block in place; its other bytes stay as set_info gave
    // them.
    for (size_t i = 0; i < 4; ++i)
        gps[kGpsTimeAt + i] = uint8_t(now >> (8 * i));
    // After the run ends, task_time keeps the last value written, until a new start resets it.
    if (m_status.job_state == kJobRunning)
        m_status.task_time = uint32_t(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_task_at).count());
    publish_locked();
}

void AcqStation::on_kel_start_ts(const Request &req, Reply &reply)
{
    {
        std::lock_guard<std::mutex> lk(m_mu);
        m_params = req.frame.params;
    }
    // on_start locks m_mu itself, and a std::mutex must not be locked twice by one thread, so the
    // lock above ends before this call.
    on_start(req, reply);
}

void AcqStation::on_kel_info(const Request &, Reply &reply)
{
    std::lock_guard<std::mutex> lk(m_mu);
    // A calibration run that is due ends here and sets m_kel_calibrated first, so this reply
    // already shows it.
    advance_start_locked();
    if (m_kel_calibrated_send)
        reply.params.push_back(Tlv::u8(kKelTagCalibrated, m_kel_calibrated ? 1 : 0));
}

// The sample depends on index and channel alone, so a test can compute what it expects without
// keeping the stream. Index 1 on channel 1 gives 7919 + 104729 = 112648, returned as -112649; the
// unsigned product may wrap, which the language defines.
int32_t raw_sample(uint32_t index, int ch)
{
    // Spread over the 24-bit range, negative for odd channels.
    const int32_t mag = int32_t((index * 7919u + uint32_t(ch) * 104729u) % 0x7FFFFFu);
    return (ch % 2) ? -mag - 1 : mag;
}

// Starts counting from now with no fraction left over, so time before this call adds no samples.
void AcqStation::set_raw(const RawScript &r)
{
    std::lock_guard<std::mutex> lk(m_mu);
    m_raw = r;
    m_raw_at = Clock::now();
    m_raw_carry = 0;
}

RawScript AcqStation::raw() const
{
    std::lock_guard<std::mutex> lk(m_mu);
    const_cast<AcqStation *>(this)->advance_raw_locked();
    return m_raw;
}

// A stream tied to recording first lets the start script move on, so that count_raw_locked sees
// the current task and job state.
void AcqStation::advance_raw_locked()
{
    if (m_raw.while_recording)
        advance_start_locked();
    count_raw_locked();
}

// Adds the samples due since the last call, judged by the state at the moment of the call. Code
// that changes the job state must therefore call it before the change, as on_start and on_stop do.
void AcqStation::count_raw_locked()
{
    const Clock::time_point now = Clock::now();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - m_raw_at).count();
    // Moved on before the early returns, so an interval with rate zero or without recording is
    // dropped rather than counted later.
    m_raw_at = now;
    uint32_t rate = m_raw.rate_hz;
    // The rate comes from the current parameters; if the tag occurs more than once the last one
    // counts, and without it rate_hz applies.
    if (m_raw.rate_from_params) {
        for (const Tlv &t : m_params) {
            if (t.tag == m_raw.rate_tag)
                rate = t.as_u32(rate);
        }
    }
    if (rate == 0 || us <= 0)
        return;
    if (m_raw.while_recording && (m_status.job_state != kJobRunning || m_status.task_type != kTaskAcq))
        return;
    // The carry holds samples times a million, so fractions survive frequent polling. At 256 Hz,
    // 10000 us add 2560000: 2 samples are counted and 560000 stays for the next call.
    m_raw_carry += uint64_t(us) * rate;
    m_raw.total += uint32_t(m_raw_carry / 1000000u);
    m_raw_carry %= 1000000u;
}

int AcqStation::raw_requests() const
{
    std::lock_guard<std::mutex> lk(m_mu);
    return m_raw_requests;
}

// Serves samples from the requested index up to the current end of the stream, after bringing the
// total up to date. A request outside the range from first to total gets no samples.
void AcqStation::on_get_raw(const Request &req, Reply &reply)
{
    constexpr uint8_t kReqIndex = 0, kReqCount = 1;
    constexpr uint8_t kIndex = 0, kStart = 1, kCount = 2, kWidth = 3, kSamples = 5, kChNum = 6, kTotal = 7;
    std::lock_guard<std::mutex> lk(m_mu);
    advance_raw_locked();
    ++m_raw_requests;
    const Tlv *ti = req.frame.find(kReqIndex);
    const Tlv *tn = req.frame.find(kReqCount);
    const uint32_t index = ti ? ti->as_u32() : 0;
    const uint32_t asked = tn ? tn->as_u32() : 0;
    // Without samples, tag 1 says where the stream goes on: its first sample for a request below
    // it, the end for one at or past the end.
    uint32_t start = index < m_raw.first ? m_raw.first : m_raw.total;
    uint32_t n = 0;
    // Works once: this reply carries the restart position and no samples, and -1 returns later
    // requests to the normal path.
    if (m_raw.restart_at >= 0) {
        start = uint32_t(m_raw.restart_at);
        m_raw.restart_at = -1;
    } else if (index >= m_raw.first && index < m_raw.total) {
        // Cuts the request at the end: index 90 of 100 with 50 asked gives 10. The subtraction
        // cannot wrap, because index is below total here.
        n = std::min(asked, m_raw.total - index);
    }
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < n; ++i) {
        for (int ch = 0; ch < m_raw.ch_num; ++ch) {
            const uint32_t v = uint32_t(raw_sample(index + i, ch));
            // Sends the low width bytes, lowest first. With width 3, a sample of -1 goes out as FF
            // FF FF, and the receiver has to extend the sign.
            for (int b = 0; b < m_raw.width; ++b)
                bytes.push_back(uint8_t(v >> (8 * b)));
        }
    }
    reply.params = {Tlv::u32(kIndex, index), Tlv::u32(kStart, start), Tlv::u32(kCount, n),
                    Tlv::u8(kWidth, m_raw.width), Tlv::u8(kChNum, m_raw.ch_num), Tlv::u32(kTotal, m_raw.total)};
    if (n > 0)
        reply.params.push_back(Tlv::raw(kSamples, bytes));
}

} // namespace sim
