// The SIP (and single-station SIP) parameter records: the survey and transmitter settings shared by
// all stations of a measurement, and one station's channel layout. The SIP pages fill them, the
// parameter codec in link/sip_prm_codec.h carries them to the instruments, and the SIP files store them.
// Plain data: no lock; a record belongs to whoever holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

enum {
    MAX_CH_NUM = 6,          // channels of one station
    SIP_PRM_TEXT_SIZE = 256, // the fixed text fields, NUL included
    SIP_TS_FILE_VER = 4,     // version of the file form of both records
    // Harmonics a measurement block may ask for: it sizes every station's spectrum array and both
    // results, and a block from an instrument is refused beyond it (the methods use at most 16).
    SIP_MAX_HARM = 64,
};

// Electrode layout (SipPrmMeas::layout_type).
enum SipLayoutType {
    SIP_MID_GRADIENT = 0,
    SIP_POLE3_SOUNDING = 1,
    SIP_POLE4_SOUNDING = 2,
    SIP_ALL_GRADIENT = 3, // electrode coordinates given per channel (SipPrmCh::use_coord)
};

// Transmitted waveform (SipPrmMeas::waveform); the harmonic orders follow from it.
enum SipWaveform {
    SIP_WAVE_SQUARE = 0,          // "square wave": order 2i + 1
    SIP_WAVE_PSEUDO_RANDOM = 1,   // "pseudo random wave": order 2^i
    SIP_WAVE_SPREAD_SPECTRUM = 2, // "spread spectrum wave": order i + 1
    SIP_WAVE_DOUBLE_FREQ = 3,     // "double frequency wave": order 9^i
};

// Channel kinds of SipPrmCh::ch_type.
enum SipChType {
    SIP_CH_NONE = 0,
    SIP_CH_ELECTRIC = 1,
    SIP_CH_MAGNETIC = 2,
    SIP_CH_CURRENT = 3,
};

// Fields in the order of the file form; texts are NUL-terminated within their fixed buffers.
struct SipPrmMeas {
    char project_name[SIP_PRM_TEXT_SIZE];
    int32_t line_no;
    float ax, ay; // current electrode A (m)
    float bx, by; // current electrode B (m)
    int32_t layout_type; // SipLayoutType
    int32_t waveform;    // SipWaveform
    float base_freq;     // Hz
    int32_t harm_num;    // harmonics measured per station channel
    int32_t start_time;  // instrument seconds (computer seconds since 1970 minus 28800)
    char file_name[SIP_PRM_TEXT_SIZE]; // data file name on the instruments
    int32_t samplerate;  // Hz
    int32_t cycle_num;   // base-frequency periods spanned by one stack block
    float mn;            // M-N electrode distance (m)
    float first_pole;    // position of the first electrode (m)
    uint8_t curr_by_station; // 1: a current station records the current; 0: typed in
    char curr_station[SIP_PRM_TEXT_SIZE];
    float volt_to_curr;  // current channel sensitivity (V/A)
    float curr_value;    // typed-in current (A)
};

// One station.
struct SipPrmCh {
    char name[SIP_PRM_TEXT_SIZE];
    int32_t ch_num; // channels described, 0 to MAX_CH_NUM
    float vd2ab;    // distance of the station's line from the A-B line (m)
    int32_t ch_type[MAX_CH_NUM]; // SipChType
    int16_t site_no[MAX_CH_NUM]; // counted from 0
    uint8_t use_coord; // 1: the M and N coordinates below are used (all-gradient layout)
    float mx[MAX_CH_NUM], my[MAX_CH_NUM], nx[MAX_CH_NUM], ny[MAX_CH_NUM];
};

// A named point of an electrode layout: an electrode or a current point (a station's pole points, the
// measurement's electrode list, the SPM and SRS files).
struct SipPwPoint {
    char name[SIP_PRM_TEXT_SIZE]; // UTF-8, NUL-terminated, at most 255 characters
    float x;                      // m
    float y;                      // m
};
using SipPolePoint = SipPwPoint;

// One instrument channel's electrodes, as the arbitrary layout assigns them; UTF-8 texts.
struct SipChPoleCfg {
    char dev_name[SIP_PRM_TEXT_SIZE]; // the station's device name
    char ch_name[SIP_PRM_TEXT_SIZE];  // "CH1" to "CH6"
    char m_name[SIP_PRM_TEXT_SIZE];   // electrode M
    char n_name[SIP_PRM_TEXT_SIZE];   // electrode N
};

// One current-point pair of the arbitrary layout and the point names it uses; UTF-8 texts.
struct SipPwCfg {
    char pw_name[SIP_PRM_TEXT_SIZE];
    char a_name[SIP_PRM_TEXT_SIZE];
    char b_name[SIP_PRM_TEXT_SIZE];
};

// The defaults of a new measurement; start_time becomes the current instrument time.
void SipPubInitPrmMeas(SipPrmMeas *prm);
// Zeroes the whole record, then sets the defaults of a station with six electric channels.
void SipPubInitPrmCh(SipPrmCh *prm);

// The file form (SIP_TS_FILE_VER) of both records, as the SPM, SMT and SRS files embed it. The
// writers return the bytes written. The readers set the defaults first and keep what they read
// before a field they cannot take; they return false, after one log line, for a short file, a
// version they do not know, a ch_num outside 0 to MAX_CH_NUM or a text too long for its field.
// Versions up to 2 carry no volt_to_curr (those instruments used 125 mV/A); a SipPrmCh of version 3
// or below ends after the sites, without use_coord and the coordinates.
size_t SipPubWritePrmMeas(FILE *f, const SipPrmMeas *prm);
bool SipPubReadPrmMeas(FILE *f, SipPrmMeas *prm);
size_t SipPubWritePrmCh(FILE *f, const SipPrmCh *prm);
bool SipPubReadPrmCh(FILE *f, SipPrmCh *prm);

// The first value of a block read from a file that no page stores and no start measures with: a
// coordinate, a spacing, a distance or a current that is not finite; a layout, waveform or channel
// kind outside its list; a base frequency, rate, cycle count or sensitivity not above 0; a harmonic
// count outside 1 to SIP_MAX_HARM; an electrode spacing at or below 0 (but for the arbitrary
// layout, which places its electrodes by coordinates), a typed current at or below 0; a base
// frequency, sensitivity, spacing or current so small that its reciprocal is past a float (each is
// divided by); a site below 0. False with *key (the field's name; a station record's as "records[i].field[ch]", i from 0) and
// *value (the value as text); true when every value fits.
// Without to_measure, only what no block may hold: a value that is not finite, or one outside its
// list or below 0; a station's stored block may still lack what a start needs (a fresh station's
// zeros), which the start refuses.
bool SipPubCheckPrmMeas(const SipPrmMeas &prm, std::string *key, std::string *value, bool to_measure = true);
bool SipPubCheckPrmCh(const SipPrmCh &rec, int idx, std::string *key, std::string *value);

// Whether two blocks hold the very same values, field by field (floats by their bits).
bool SipPrmMeasSame(const SipPrmMeas &a, const SipPrmMeas &b);

// The first channel in use (from_end: the last), -1 when no channel is.
int SipPrmChUsedChIdx(const SipPrmCh *prm, bool from_end);
// The last used channel's site number is below the first one's; false when no channel is used.
bool SipPrmChIsSiteDescending(const SipPrmCh *prm);
// Coordinates of all six channels from their site numbers on a straight line at y 0, then
// SipPrmChPlaceUnused; use_coord := 1.
void SipPrmChSetPosByPole(float first_pole, float mn, SipPrmCh *prm);
// Every channel that measures no potential (not SIP_CH_ELECTRIC) whose M or N is no finite number
// goes with both on the first electrode; the others are left as they are.
void SipPrmChPlaceUnused(float first_pole, SipPrmCh *prm);
// The single-station layout: six channels of spacing mn centred so that channel 2's M lies at
// m_pos, on the record's own line (y := vd2ab); channel 2 measures, channel 3 too unless
// ch3_off; use_coord := 1.
void SipPrmChInitSingle(bool ch3_off, float m_pos, float mn, SipPrmCh *prm);
// Whether the record has the single-station layout's channels: 2 measuring, 3 measuring or off, the
// others off, site numbers 0 to 5 (what the instruments keep of it).
bool SipPrmChIsSingleLayout(const SipPrmCh *prm);

// Geometric factor K of station channel idx_dev_ch (0 to MAX_CH_NUM - 1; asserts). With the
// all-gradient layout M and N are the channel's own coordinates; otherwise M lies at the channel's mx
// on the station's line (ay + vd2ab) and N mn further on. pole asks for the three-electrode factor
// (B far away) in the pole-3 sounding layout; every other case is the four-electrode factor.
// Not a number where the geometry gives no factor (SipPubCheckGeo).
float SipPubCalK(int idx_dev_ch, const SipPrmMeas *meas, const SipPrmCh *ch, bool pole);
// Whether the electrodes of station channel idx_dev_ch, placed as SipPubCalK places them, give a
// geometric factor: ALGO_GEO_OK, or the AlgoGeoFault (foundation/algo.h) that says why not, for the
// layout to refuse the site with.
int SipPubCheckGeo(int idx_dev_ch, const SipPrmMeas *meas, const SipPrmCh *ch, bool pole);
// Whether every electric channel of a station record (idx its place among the stations) gives a
// geometric factor with meas's A and B (SipPubCheckGeo, the four-electrode factor), for the line
// layouts: false with *key the electrode at fault ("records[i].mx[ch]" or "records[i].nx[ch]") and
// *value its position. The arbitrary layout always passes: its tables are checked where it starts.
bool SipPubCheckPrmGeo(const SipPrmMeas &meas, const SipPrmCh &rec, int idx, std::string *key, std::string *value);
