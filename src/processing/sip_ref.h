// The synthetic current of the SIP methods: the spectrum a current-measuring station would record on
// its current channel (channel 3) when no station records the transmitted current, built from the
// typed-in current, the current sensor's ratio and the waveform. For the spread-spectrum waveform of
// 16 harmonics each harmonic's share of the current and its phase depend on the base frequency and
// come from two measured tables; other waveforms have fixed shares.
// Plain functions and constant tables; the array filled keeps its own lock.
#pragma once

#include "processing/spect_array.h"

enum {
    SIP_REF_FREQ_NUM = 15,   // base frequencies 2^(k - 8) Hz, k = 0 .. 14 (1/256 .. 64 Hz)
    SIP_REF_HARM_NUM = 16,   // harmonics of the spread-spectrum waveform the tables describe
    SIP_REF_FREQ_OTHER = 4,  // the row of any other base frequency (1/16 Hz)
};

// Phase of each harmonic of the transmitted current (mrad), by base-frequency row and harmonic.
extern const float g_sip_ref_phase[SIP_REF_FREQ_NUM][SIP_REF_HARM_NUM];
// Amplitude of each harmonic as a factor of the current, same rows and columns.
extern const float g_sip_ref_amp[SIP_REF_FREQ_NUM][SIP_REF_HARM_NUM];

// The table row of a base frequency: k when it equals 2^(k - 8) Hz exactly, else SIP_REF_FREQ_OTHER.
int sip_base_freq_index(float base_freq);

// Shapes ref as ch_num channels x 1 frequency x harm_num harmonics x blocks stack blocks (every
// channel valid, SIP method) and stores harmonic i in every channel and block, valid, judged good,
// weight 1: with x the sensor voltage (current x sensor ratio), the square wave x / (2i + 1) at phase
// 0; the spread-spectrum wave of 16 harmonics x times the amplitude table at the phase table's
// angle, both of row freq_idx (a row outside the tables reads as SIP_REF_FREQ_OTHER); any other case
// x at phase 0. False, ref unchanged, for a shape the array refuses.
bool SipRefFill(CSpectArray *ref, int ch_num, int harm_num, int blocks, int waveform, float x, int freq_idx);
// Whether every harmonic SipRefFill would store for x is above 0 with a finite reciprocal: a voltage
// divided by one that is not gives no number.
bool SipRefDivides(int harm_num, int waveform, float x, int freq_idx);
