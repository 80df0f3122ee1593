// SIP spectral processing: composes the harmonics that form one result frequency into one series of
// per-stack-block values, divides voltage by current, and turns the series into the statistics of a
// result point: voltage and current amplitude and phase, apparent resistivity K |U/I| and its phase,
// and the two-frequency phase relation (CP) and frequency effect (FS).
//
// Series are vectors of SpectItem in stack-block order; a composed element carries the judge, weight
// and coherences of its first harmonic's item. Elements of weight 0 (blocks the coherence pass could
// not rate, spect_algo.h) are left out of every composition. An element whose value or amplitude is
// not a finite number (a ratio over a zero current, a modulus beyond the float range) keeps its place
// in the series, so that two series of the same blocks still pair position by position, and is left
// out of every statistic. Everything runs on the caller's thread; the array operations take the
// arrays' locks (voltage before current).
#pragma once

#include <vector>

#include "processing/result.h"
#include "processing/spect_array.h"

// What SipGetAmpOrPh takes of each element.
enum SipValueMode {
    SIP_VALUE_AMP = 0, // the modulus as a float
    SIP_VALUE_PH = 1,  // the phase, unwrapped to within pi of the first finite one
};

// Composes arr_num series (asserts at least one) position by position over the shortest: amplitude
// the plain mean of the moduli, phase the mean of the phases unwrapped against the first series'. A
// position where an element has weight 0 is left out.
void SipComposeHarmItems(const std::vector<SpectItem> *arr, int arr_num, std::vector<SpectItem> *out);

// Composes harmonics harm_idx_begin .. + harm_num_composed - 1 of frequency 0 of one channel, one
// element per stack block in which every one of them has arrived. Asserts the harmonic range lies
// within the array's.
void SipComposeSpect(CSpectArray *spect, int idx_ch, int harm_idx_begin, int harm_num_composed,
                     std::vector<SpectItem> *out);

// Composes the ratios voltage / current of the same harmonics, pairing the voltage and current items
// of one stack block; a block missing on either side is skipped. The arrays may be one array. Asserts
// equal harmonic counts and the harmonic range.
void SipComposeSpectRatio(CSpectArray *spect_u, CSpectArray *spect_i, int idx_ch_u, int idx_ch_i,
                          int harm_idx_begin, int harm_num_composed, std::vector<SpectItem> *out);

// Element k of u over element k of i, for k below the shorter length: {u_k / i_k, valid, judge 0,
// weight and coherences of u_k}.
void SipSpectDivide(const std::vector<SpectItem> &u, const std::vector<SpectItem> &i, std::vector<SpectItem> *out);

// The weights of a series in order (asserts an output).
void SipGetWeights(const std::vector<SpectItem> &items, std::vector<float> *vt_weight);

// Amplitudes or phases of a series (SipValueMode; another mode asserts); an element that is not a
// finite number stays one.
void SipGetAmpOrPh(const std::vector<SpectItem> &items, int mode, std::vector<float> *out);

// Statistics 0 and 1 (voltage amplitude and phase, weighted by u's weights), 6 and 7 (current, no
// weights), 2 and 3 (K x |z| and the phase of z, weighted by z's weights). A series with nothing to
// count leaves its statistics at the reset value, as does statistic 2 when k is no geometric factor
// (algo_geo_k_usable).
void SipCalResItem(float k, const std::vector<SpectItem> &u, const std::vector<SpectItem> &i,
                   const std::vector<SpectItem> &z, ResItem *item);

// The phase relation of one element pair (statistic 8 below), or NaN where it is no angle (a phase
// that is not a number, or a ratio so close to 1 that the quotient leaves every turn).
float SipPhaseRelation(float ph_low, float ph_high, float ratio_h2l);

// Statistics 8 (CP: per element the low phase unwrapped against the high one, then
// (high - R x low) / (R - 1) in (-pi, pi]) and 9 (FS: (|zl| - |zh|) / |zl|), both weighted by zl's
// weights, over the shorter series. R = f_high / f_low must exceed 1; otherwise (a result of a single
// point relates it to itself) both stay at the reset value.
void SipCalResRelation(float ratio_h2l, const std::vector<SpectItem> &zh, const std::vector<SpectItem> &zl,
                       ResItem *item);
