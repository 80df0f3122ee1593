// Stations of a method survey: what a SIP or CSAMT station answers (its own parameter record before
// any set, the start that keeps its body), and, for trying a centre by hand, the ground they measure:
// spectra that grow one stack block at a time from what the start asked (harmonics, channels,
// electrodes, frequency table) over a ground whose apparent resistivity a centre can compute, the
// common results that ground resistance and self potential end with, and the files a station holds.
// Written from the wire layouts and the physics alone, sharing nothing with src/.
//
//   sim::AcqStation acq(inst);  sim::serve_sip(acq, sim::SipParams{});     // a test's SIP station
//   sim::survey_sip(acq, inst.name());                                    // ... that measures a ground
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_acq.h"
#include "sim/sim_files.h"
#include "sim/sim_sip.h"

namespace sim {

constexpr uint8_t kCodeCsamtSetParam = 81;
constexpr uint8_t kCodeCsamtStart = 82;
constexpr int32_t kMethodSip = 2;
constexpr int32_t kMethodCsamt = 3;

// The order of harmonic h of a waveform: square 2h + 1, pseudo random 2^h, spread spectrum h + 1,
// double frequency 9^h (others: 1).
double harm_order(int waveform, int h);

// A station of the SIP method, idle: get-parameter (90) answers own until a set (91) or a start (92)
// brings another set, whose body it keeps; the start runs an acquisition until stopped.
void serve_sip(AcqStation &acq, const SipParams &own);
// A station of the CSAMT method, idle: 80 answers own until a start (82) brings another set, whose
// body it keeps; the start runs an acquisition.
void serve_csamt(AcqStation &acq, const CsamtParams &own);
// The CSAMT fields found among a start's or a reply's items; absent ones keep their defaults.
CsamtParams parse_csamt(const std::vector<Tlv> &items);

// A half-space of resistivity rho (ohm m) with a constant phase (rad, negative: the voltage lags the
// current) at every frequency; its amplitude falls with frequency as such a ground's does.
struct SipGround {
    double rho = 100.0;
    double phase = -0.020;
    double noise = 0.002;  // SpectScript::noise

    // The complex resistivity's amplitude at f Hz.
    double rho_at(double f) const;
};

// The current of harmonic h that a centre without a current-measuring station assumes (amperes):
// square wave curr / (2h + 1), any other waveform curr, both at phase 0.
double sip_harm_current(int waveform, int h, double curr);
// The geometric factor of a four-electrode array, 2 pi / |1/AM - 1/AN - 1/BM + 1/BN| (0 when the
// electrodes give none).
double geo_factor(double ax, double ay, double bx, double by, double mx, double my, double nx, double ny);
// The spectra station measures over ground for a SIP start with the body p: each electric channel
// the voltage rho I / K of its electrodes (M at first_pole + mn x site, N mn further, on the line
// ay + vd2ab), the current channel (type 3) the current times volt_to_curr, each channel at the
// harmonics of p; blocks 0.
SpectScript sip_spectra(const SipParams &p, const SipGround &ground);

// Horizontal layers over a half-space: resistivities (ohm m), one more than thicknesses (m).
struct LayeredGround {
    std::vector<double> rho = {100.0, 15.0, 800.0};
    std::vector<double> thick = {150.0, 400.0};
    double noise = 0.01;

    // Apparent resistivity (ohm m) and impedance phase (rad) of a plane wave at f Hz.
    std::array<double, 2> at(double f) const;
};

// The magnetic field a CSAMT station measures at harmonic h of a waveform (the same at every station,
// so that an electric channel computes with a coil on another station).
double csamt_h_amplitude(int waveform, int h);
// The spectra of a CSAMT start with the body p over ground: block b is entry b % freq_num of stack
// b / freq_num; each magnetic channel carries csamt_h_amplitude at phase 0, each electric channel the
// field whose Cagniard resistivity ((E / H)^2 / 5f, E in mV/km over mn, H x 1000) and phase are the
// ground's at the harmonic's frequency; blocks 0.
SpectScript csamt_spectra(const CsamtParams &p, const LayeredGround &ground);

// How long each scripted task of a survey station runs.
struct SurveyTiming {
    int block_ms = 3000;         // one stack block (SIP) or frequency entry (CSAMT)
    int ground_res_ms = 4000;
    int self_potential_ms = 4000;
    // A SIP start ends by itself, the station idle and holding its blocks, once this many stack
    // blocks are in (0: it runs until stopped).
    int sip_stacks = 0;
};
// The station behind acq measures a ground: SIP starts grow SIP spectra (until stopped, or up to
// sip_stacks), CSAMT starts walk their frequency table twice (two stacks) and end; ground resistance
// and self potential end with their results; the raw stream grows while acquiring; GPS and task time
// run.
void survey_sip(AcqStation &acq, const SurveyTiming &t = SurveyTiming{}, const SipGround &g = SipGround{});
void survey_csamt(AcqStation &acq, const SurveyTiming &t = SurveyTiming{}, const LayeredGround &g = LayeredGround{});

// Bytes of a recorded file: a steady pattern that differs per seed.
std::vector<uint8_t> file_bytes(size_t n, uint32_t seed);
// What a station in the field holds: in each method folder ("MT/DATA", "MT/CLB", "AMT/DATA",
// "AMT/CLB", "CSAMT/DATA", "SIP/DATA", "log") a few data files of plausible sizes stamped in the
// last day before now (seconds since 1970), one of them with a Chinese name, and in "MT/DATA" one of
// big_bytes.
void sample_files(FileTree &tree, int32_t now, size_t big_bytes);

} // namespace sim
