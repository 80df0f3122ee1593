/*
 * Sets up a simulated station for a SIP or CSAMT survey and computes the spectra it would measure
 * over a model ground. serve_sip and serve_csamt give the station its parameter codes and its own
 * parameters; survey_sip and survey_csamt attach a shape function that parses a parameter list and
 * turns it into amplitudes and phases per channel and harmonic. The spectra are the forward form
 * of the resistivity formulas, so a centre that inverts them should find the model's resistivity
 * again, apart from noise. Separate helpers fill a file tree with repeatable sample data.
 */
#include "sim/sim_survey.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Magnetic permeability of free space in H/m, used for the ground as well.
constexpr double kMu0 = 4e-7 * kPi;
constexpr int kChannels = 6;
constexpr uint8_t kSipChElectric = 1;
constexpr uint8_t kSipChCurrent = 3;
constexpr uint8_t kCsamtStacks = 2;   // a centre keeps two stacks of every entry
constexpr uint32_t kSipRawRate = 150;
constexpr uint32_t kCsamtRawRate = 2400;
constexpr uint8_t kSipTagSamplerate = 57;

uint32_t le32_at(const std::vector<uint8_t> &v, size_t at)
{
    // Does not check the size, so the caller must make sure that at + 4 bytes exist. Widening
    // before the shift keeps a top byte of 0x80 or more out of the sign bit of an int.
    return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}

float float_at(const std::vector<uint8_t> &v, size_t at)
{
    const uint32_t u = le32_at(v, at);
    float f;
    // Copying the bits avoids reading an integer through a float pointer, which the language does
    // not allow.
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// The NUL-ended names packed one after the other in a layout item.
std::vector<std::string> names_of(const std::vector<uint8_t> &block)
{
    std::vector<std::string> out;
    std::string cur;
    for (uint8_t b : block) {
        if (b == 0) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(char(b));
        }
    }
    // Text after the last NUL is dropped: 61 00 62 gives only "a".
    return out;
}

// Ground resistance (ohm) and self potential (V, ac and dc) of a station's six electrodes pairs.
CommResScript ground_res_results()
{
    CommResScript r;
    r.ground_mask = 0x3F;
    // The values differ per channel, so swapped channels show up: 850, 1205, 1470 and so on. The
    // mask above sets bits 0 to 5.
    for (int c = 0; c < kResValueNum; ++c)
        r.ground[size_t(c)] = float(850.0 + 310.0 * c + 45.0 * (c % 2));
    return r;
}

CommResScript self_potential_results()
{
    CommResScript r;
    r.volt_mask = 0x3F;
    for (int c = 0; c < kResValueNum; ++c) {
        r.ac[size_t(c)] = float(0.0012 + 0.0003 * c);
        // The dc values run from -0.018 upwards and change sign between c = 2 (-0.004) and c = 3
        // (0.003), so both signs occur.
        r.dc[size_t(c)] = float(-0.018 + 0.007 * c);
    }
    return r;
}

// A method's set, get-parameter and start codes.
struct MethodCodes {
    uint8_t set, get, start;
};

void serve_method(AcqStation &acq, int32_t method, MethodCodes codes, std::vector<Tlv> own)
{
    acq.set_param_codes(codes.set, codes.get);
    acq.set_start_task(codes.start, kTaskAcq);
    acq.keep_start_params(codes.start);
    acq.set_params(std::move(own));
    // The status is read, changed and written back so that only the method differs and the other
    // fields stay as they were.
    StatusBlock s = acq.status();
    s.method = method;
    acq.set_status(s);
}

void common_scripts(AcqStation &acq, const SurveyTiming &t)
{
    StartScript gr;
    gr.tasks = {kTaskGroundRes};
    gr.run_ms = t.ground_res_ms;
    gr.ends_with_res = true;
    gr.res = ground_res_results();
    acq.set_start_script(kCodeStartGroundRes, gr);
    StartScript sp;
    sp.tasks = {kTaskSelfPotential};
    sp.run_ms = t.self_potential_ms;
    sp.ends_with_res = true;
    sp.res = self_potential_results();
    acq.set_start_script(kCodeStartSelfPotential, sp);
    acq.set_live_clock(true);
}

} // namespace

double harm_order(int waveform, int h)
{
    // Multiple of the base frequency for harmonic h, counted from 0: waveform 0 gives 1, 3, 5;
    // waveform 1 gives 1, 2, 4; waveform 2 gives 1, 2, 3; waveform 3 gives 1, 9, 81. Another
    // waveform gives 1 for each h.
    switch (waveform) {
    case 0: return 2.0 * h + 1.0;
    case 1: return std::pow(2.0, h);
    case 2: return h + 1.0;
    case 3: return std::pow(9.0, h);
    default: return 1.0;
    }
}

void serve_sip(AcqStation &acq, const SipParams &own)
{
    serve_method(acq, kMethodSip, {kCodeSipSetParam, kCodeSipGetParam, kCodeSipStart}, own.tlvs());
}

void serve_csamt(AcqStation &acq, const CsamtParams &own)
{
    serve_method(acq, kMethodCsamt, {kCodeCsamtSetParam, kCodeCsamtGetParam, kCodeCsamtStart}, own.tlvs());
}

CsamtParams parse_csamt(const std::vector<Tlv> &items)
{
    CsamtParams p;
    // Indexes, sites and names of the channels come as separate parallel items in any order, so
    // they are collected here and joined after the loop.
    std::vector<uint8_t> e_idx, e_sites, h_idx;
    std::vector<std::string> e_names, h_names;
    for (const Tlv &t : items) {
        switch (t.tag) {
        case 40: p.project = t.as_str(); break;
        case 41: p.line_no = t.as_s32(); break;
        case 42: p.line_dist = t.as_f32(); break;
        case 43: p.a_pos = t.as_f32(); break;
        case 44: p.b_pos = t.as_f32(); break;
        case 45: p.mn = t.as_f32(); break;
        case 46: p.first_pole = t.as_f32(); break;
        case 47: p.start_time = t.as_s32(); break;
        case 48: p.file = t.as_str(); break;
        case 49: p.harm_num = int8_t(t.as_u8()); break;
        case 53: p.waveform = int8_t(t.as_u8()); break;
        case 50: p.freq_num = int16_t(t.as_u16()); break;
        case 51:
            p.entries.clear();
            // An entry takes 16 bytes: integer, float, integer, float. Only whole entries are
            // read, so 40 bytes give two and the last 8 are ignored.
            for (size_t at = 0; at + 16 <= t.value.size(); at += 16)
                p.entries.push_back({int32_t(le32_at(t.value, at)), float_at(t.value, at + 4),
                                     int32_t(le32_at(t.value, at + 8)), float_at(t.value, at + 12)});
            break;
        case 71: e_idx = t.value; break;
        case 72: e_sites = t.value; break;
        case 74: e_names = names_of(t.value); break;
        case 76: h_idx = t.value; break;
        case 78: h_names = names_of(t.value); break;
        default: break;
        }
    }
    // Cleared even when the message has no channel items, so the channels come only from the
    // message, while absent single values keep their defaults.
    p.e.clear();
    for (size_t i = 0; i < e_idx.size(); ++i) {
        // The index list decides how many channels there are. Site i sits in bytes 2i and 2i + 1;
        // a channel beyond the end of the sites gets 0, and one beyond the names gets an empty
        // name.
        const uint16_t site = 2 * i + 1 < e_sites.size() ? uint16_t(e_sites[2 * i] | e_sites[2 * i + 1] << 8) : 0;
        p.e.push_back({e_idx[i], site, i < e_names.size() ? e_names[i] : std::string()});
    }
    p.h.clear();
    for (size_t i = 0; i < h_idx.size(); ++i)
        p.h.push_back({h_idx[i], i < h_names.size() ? h_names[i] : std::string()});
    return p;
}

// With a phase of -pi/20 the exponent is -0.1, so a rho of 100 becomes about 79.4 at 10 Hz. A
// frequency of 0 or less gives rho itself, which avoids a zero raised to a negative power.
double SipGround::rho_at(double f) const
{
    // A constant phase phi belongs to a resistivity that goes as f^(2 phi / pi) (from 1 Hz on).
    return f > 0 ? rho * std::pow(f, 2.0 * phase / kPi) : rho;
}

double sip_harm_current(int waveform, int h, double curr)
{
    // The harmonics of a square wave fall off as one over their order, so 5 A gives 5, 1.67 and 1
    // A for waveform 0. Other waveforms carry the full current in each harmonic.
    return waveform == 0 ? curr / (2.0 * h + 1.0) : curr;
}

double geo_factor(double ax, double ay, double bx, double by, double mx, double my, double nx, double ny)
{
    const double am = std::hypot(mx - ax, my - ay), an = std::hypot(nx - ax, ny - ay);
    const double bm = std::hypot(mx - bx, my - by), bn = std::hypot(nx - bx, ny - by);
    // A zero distance means that two electrodes coincide and its reciprocal would be infinite. The
    // result 0 tells the caller there is no usable factor.
    if (am <= 0 || an <= 0 || bm <= 0 || bn <= 0)
        return 0.0;
    // Factor of a four-electrode array on a flat half-space. With A and B at -1000 and 1000, M at
    // 0 and N at 20 on one line, g is about 4.0e-5 and the factor about 157017 m. M and N at equal
    // potential give g = 0 and so the result 0.
    const double g = std::fabs(1 / am - 1 / an - 1 / bm + 1 / bn);
    return g > 0 && std::isfinite(g) ? 2 * kPi / g : 0.0;
}

SpectScript sip_spectra(const SipParams &p, const SipGround &ground)
{
    SpectScript s;
    s.method = uint32_t(kMethodSip);
    s.ch_num = kChannels;
    s.freq_num = 1;
    // At least one harmonic, so that the arrays are not empty even if the parameters ask for 0.
    s.harm_num = std::max(1, int(p.harm_num));
    s.same_every_block = true;
    s.noise = ground.noise;
    // The noise depends on the first site, so stations at different sites differ and a rerun
    // repeats. Adding 1 keeps the seed from being 0 when a site is given.
    s.noise_seed = p.site_no.empty() ? 0u : uint32_t(uint16_t(p.site_no[0])) + 1;
    s.ch_mask = 0;
    s.amp.assign(size_t(kChannels * s.harm_num), 0.0);
    s.phase.assign(s.amp.size(), 0.0);
    for (int c = 0; c < kChannels && c < p.ch_num; ++c) {
        const uint8_t type = size_t(c) < p.ch_type.size() ? p.ch_type[size_t(c)] : 0;
        // A channel of another type stays out of the mask and keeps zeros in the arrays, so the
        // positions of the other channels do not move.
        if (type != kSipChElectric && type != kSipChCurrent)
            continue;
        s.ch_mask |= 1u << c;
        const double site = size_t(c) < p.site_no.size() ? p.site_no[size_t(c)] : c;
        // M lies at first_pole plus mn times the site, and N one mn further: with mn 20 and
        // first_pole 0, site 3 has M at 60 and N at 80. The line runs along x, vd2ab away from A.
        const double mx = p.first_pole + p.mn * site, y = p.ay + p.vd2ab;
        const double k = geo_factor(p.ax, p.ay, p.bx, p.by, mx, y, mx + p.mn, y);
        for (int h = 0; h < s.harm_num; ++h) {
            const size_t at = size_t(c * s.harm_num + h);
            const double amps = sip_harm_current(p.waveform, h, p.curr_value);
            if (type == kSipChCurrent) {
                // A current channel records the current times the conversion factor, so 5 with
                // 0.025 gives 0.125. Its phase stays 0, which makes it the reference for the
                // electric channels.
                s.amp[at] = amps * p.volt_to_curr;
            } else {
                const double f = p.base_freq * harm_order(p.waveform, h);
                // Inverts rho = k V / I. With rho 100, 5 A and k = 157017 the voltage is about
                // 0.0032 V. Without a usable factor a fixed 1 mV per ampere keeps the channel from
                // reading zero.
                s.amp[at] = k > 0 ? ground.rho_at(f) * amps / k : 1e-3 * amps;
                s.phase[at] = ground.phase;
            }
        }
    }
    return s;
}

std::array<double, 2> LayeredGround::at(double f) const
{
    using C = std::complex<double>;
    // f must be above 0, as the result is divided by w. rho must hold one entry more than thick,
    // the last being the half-space under the layers.
    const double w = 2 * kPi * f;
    const C iwm(0.0, w * kMu0);
    // From the half-space up: each layer's impedance seen from its top.
    C z = std::sqrt(iwm * rho.back());
    for (size_t j = thick.size(); j-- > 0;) {
        const C zeta = std::sqrt(iwm * rho[j]);
        const C k = std::sqrt(iwm / rho[j]);
        const C t = std::tanh(k * thick[j]);
        // Carries the impedance from the bottom of layer j to its top. For a layer thick against
        // the skin depth t tends to 1 and z to zeta, so what lies below no longer shows.
        z = zeta * (z + zeta * t) / (zeta + z * t);
    }
    // Apparent resistivity and phase in radians; std::norm is already the squared magnitude. With
    // no layers this gives back rho and pi/4.
    return {{std::norm(z) / (w * kMu0), std::arg(z)}};
}

double csamt_h_amplitude(int waveform, int h)
{
    (void)waveform;
    // The field falls with the harmonic: 1e-4, 5e-5 and so on. The electric amplitude is scaled by
    // the same value, so it cancels when a centre forms E / H.
    return 1e-4 / (h + 1.0);
}

SpectScript csamt_spectra(const CsamtParams &p, const LayeredGround &ground)
{
    SpectScript s;
    s.method = uint32_t(kMethodCsamt);
    s.ch_num = kChannels;
    // Without entries one frequency block remains, filled with zeros, so the arrays keep a valid
    // size.
    s.freq_num = std::max<int>(1, int(p.entries.size()));
    s.harm_num = std::max(1, int(p.harm_num));
    s.same_every_block = true;
    s.noise = ground.noise;
    s.noise_seed = p.e.empty() ? 0u : uint32_t(p.e[0].site) + 1;
    s.ch_mask = 0;
    const size_t n = size_t(s.freq_num * kChannels * s.harm_num);
    s.amp_f.assign(n, 0.0);
    s.phase_f.assign(n, 0.0);
    // Order is frequency, then channel, then harmonic. With 3 harmonics, f = 1, c = 2 and h = 1
    // give (6 + 2) * 3 + 1 = 25.
    auto at = [&s](int f, int c, int h) { return size_t((f * kChannels + c) * s.harm_num + h); };
    for (const CsamtHCh &hc : p.h) {
        if (hc.idx >= kChannels)
            continue;
        s.ch_mask |= 1u << hc.idx;
        for (int f = 0; f < int(p.entries.size()); ++f)
            for (int h = 0; h < s.harm_num; ++h)
                s.amp_f[at(f, hc.idx, h)] = csamt_h_amplitude(p.waveform, h);
    }
    for (const CsamtECh &ec : p.e) {
        if (ec.idx >= kChannels)
            continue;
        s.ch_mask |= 1u << ec.idx;
        for (int f = 0; f < int(p.entries.size()); ++f) {
            for (int h = 0; h < s.harm_num; ++h) {
                // Solving the relation below for |e| gives sqrt(5 f rho) |h| mn / 1000. For rho
                // 100 at 10 Hz with mn 20 and |h| 1e-4 that is about 1.41e-4.
                const double hz = double(p.entries[size_t(f)].frequency) * harm_order(p.waveform, h);
                // A frequency of 0 would divide by zero in the ground model, so 1 Hz is used
                // there; the amplitude still becomes 0 through the factor hz.
                const std::array<double, 2> rp = ground.at(hz > 0 ? hz : 1.0);
                // (E / H)^2 / 5f = rho with E = |e| 1e6 / mn and H = |h| 1000.
                s.amp_f[at(f, ec.idx, h)] =
                    std::sqrt(5.0 * hz * rp[0]) * csamt_h_amplitude(p.waveform, h) * double(p.mn) / 1000.0;
                s.phase_f[at(f, ec.idx, h)] = rp[1];
            }
        }
    }
    return s;
}

void survey_sip(AcqStation &acq, const SurveyTiming &t, const SipGround &g)
{
    SpectGrowth grow;
    // g is captured by value because the station keeps the function and calls it after this one
    // has returned. Each call parses the parameters it is given, so the spectra follow them and
    // not the values set at setup.
    grow.shape = [g](const std::vector<Tlv> &params) { return sip_spectra(SipParams::parse(params), g); };
    grow.step_ms = t.block_ms;
    grow.max_stacks = t.sip_stacks;
    // With a stack count of 0 the run is not set to end by itself.
    grow.end_when_full = t.sip_stacks > 0;
    acq.set_spect_growth(kCodeSipStart, grow);
    common_scripts(acq, t);
    RawScript raw;
    raw.rate_from_params = true;
    raw.rate_tag = kSipTagSamplerate;
    raw.rate_hz = kSipRawRate;
    raw.while_recording = true;
    acq.set_raw(raw);
}

void survey_csamt(AcqStation &acq, const SurveyTiming &t, const LayeredGround &g)
{
    SpectGrowth grow;
    grow.shape = [g](const std::vector<Tlv> &params) { return csamt_spectra(parse_csamt(params), g); };
    grow.step_ms = t.block_ms;
    grow.max_stacks = kCsamtStacks;
    // Unlike the SIP survey, this one is always set to end once its two stacks are full.
    grow.end_when_full = true;
    acq.set_spect_growth(kCodeCsamtStart, grow);
    common_scripts(acq, t);
    RawScript raw;
    raw.rate_hz = kCsamtRawRate;
    raw.while_recording = true;
    acq.set_raw(raw);
}

std::vector<uint8_t> file_bytes(size_t n, uint32_t seed)
{
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        // Linear congruential generator modulo 2^32. Its lowest bits repeat after short periods,
        // so the byte is taken from bits 16 to 23. The same size and seed always give the same
        // bytes, which lets a test rebuild a file to compare a download.
        x = x * 1103515245u + 12345u;
        v[i] = uint8_t(x >> 16);
    }
    return v;
}

void sample_files(FileTree &tree, int32_t now, size_t big_bytes)
{
    // Names carry the local date and hour they were recorded at, as a station names them.
    auto stamp = [](int32_t t, const char *fmt) {
        const std::time_t tt = t;
        std::tm tm{};
        // Local time makes the names depend on the time zone of the machine running the test.
        localtime_r(&tt, &tm);
        char buf[64];
        std::strftime(buf, sizeof buf, fmt, &tm);
        return std::string(buf);
    };
    constexpr int32_t kHour = 3600;
    uint32_t seed = 1;
    auto add = [&](const char *dir, const std::string &name, size_t size, int32_t hours_ago) {
        const int32_t t = now - hours_ago * kHour;
        // The seed goes up with each file, so contents differ between files; inserting one in the
        // middle changes the bytes of those after it.
        tree.add(dir, name, file_bytes(size, seed++), t);
    };
    // Ages of 20, 15, 10 and 5 hours with sizes from 180000 to 465000 bytes. The hours are given
    // twice, for the name and for the file's time, and must agree.
    for (int i = 0; i < 4; ++i)
        add("MT/DATA", stamp(now - (20 - 5 * i) * kHour, "%Y%m%d_%H0000.ts"), 180000 + 95000 * size_t(i), 20 - 5 * i);
    add("MT/DATA", stamp(now - 3 * kHour, "测点A3_%Y%m%d.ts"), 264000, 3);
    // The caller chooses this size, so a test can make one transfer long enough to watch or
    // interrupt.
    add("MT/DATA", stamp(now - 2 * kHour, "%Y%m%d_%H0000_long.ts"), big_bytes, 2);
    add("MT/CLB", "HX11.clb", 8192, 22);
    add("MT/CLB", "BOX2451.cal", 4096, 22);
    for (int i = 0; i < 3; ++i)
        add("AMT/DATA", stamp(now - (18 - 6 * i) * kHour, "%Y%m%d_%H0000.ts"), 420000 + 60000 * size_t(i), 18 - 6 * i);
    add("AMT/CLB", "HX11.clc", 6144, 21);
    add("CSAMT/DATA", stamp(now - 9 * kHour, "L12_%Y%m%d.csa"), 96000, 9);
    add("CSAMT/DATA", stamp(now - 4 * kHour, "L13_%Y%m%d.csa"), 112000, 4);
    add("SIP/DATA", stamp(now - 7 * kHour, "P1_L101_%Y%m%d.srs"), 52000, 7);
    add("SIP/DATA", stamp(now - 6 * kHour, "剖面2_%Y%m%d.srs"), 61000, 6);
    add("log", stamp(now - 1 * kHour, "%Y-%m-%d.log"), 23000, 1);
}

} // namespace sim
