// The two plain records an acquisition object fills from its pages and sends to the instrument:
// the test and channel parameters of an acquisition (start-test command) and the settings of a
// self-check (self-check start command). Neither has a lock: the acquisition object's lock guards
// them.
#ifndef VEXA_CORE_STATION_ACQ_CH_PRM_H
#define VEXA_CORE_STATION_ACQ_CH_PRM_H

#include <cstdint>

enum {
    ACQ_CH_PRM_NAME_SIZE = 256, // the file name and its NUL
};

// n channels, m gain stages. Owns its four arrays; made by AcqChPrmNew, freed by AcqChPrmFree.
struct AcqChPrm {
    uint32_t base_rate;   // the board's base sample rate, Hz
    uint32_t sample_rate; // Hz
    uint8_t dsp_notch;    // index of the DSP notch filter (mains frequency)
    uint8_t timed;        // start_time and end_time apply
    int32_t start_time;   // seconds
    int32_t end_time;     // seconds
    uint8_t save;         // the data are saved to file_name
    char file_name[ACQ_CH_PRM_NAME_SIZE];
    float cal_freq;       // calibration signal, Hz
    uint8_t ch_num;       // n
    uint8_t stage_num;    // m
    uint8_t *input;       // n: 0 external input, other internal calibration signal
    uint8_t *att;         // n: attenuation divisor
    uint8_t *gain;        // n x m: gain index of channel c, stage s at s x n + c
    uint8_t extra_present; // the channel save list is sent
    uint8_t *extra;       // n: non-zero when the channel's data are saved
};

// Zero-filled record with input 0, attenuation 1, gain index 1 and save 1 for every channel.
AcqChPrm *AcqChPrmNew(uint8_t ch_num, uint8_t stage_num);
// Null is ignored.
void AcqChPrmFree(AcqChPrm *prm);

// A channel not below n or a stage not below m is a caller's fault: reported, then a read gives 0
// and a write changes nothing.
uint8_t AcqChPrmGetInput(const AcqChPrm *prm, uint8_t ch);
void AcqChPrmSetInput(AcqChPrm *prm, uint8_t ch, uint8_t value);
uint8_t AcqChPrmGetAtt(const AcqChPrm *prm, uint8_t ch);
void AcqChPrmSetAtt(AcqChPrm *prm, uint8_t ch, uint8_t value);
uint8_t AcqChPrmGetGain(const AcqChPrm *prm, uint8_t ch, uint8_t stage);
void AcqChPrmSetGain(AcqChPrm *prm, uint8_t ch, uint8_t stage, uint8_t value);
uint8_t AcqChPrmGetExtra(const AcqChPrm *prm, uint8_t ch);
void AcqChPrmSetExtra(AcqChPrm *prm, uint8_t ch, uint8_t value);
// Copies name cut to 255 bytes, always NUL-terminated; null stores the empty name.
void AcqChPrmSetName(AcqChPrm *prm, const char *name);

// Input modes of a self-check.
enum SelfCheckMode : uint32_t {
    SELF_CHECK_SHORTED = 0,
    SELF_CHECK_OPEN = 1,
    SELF_CHECK_EXT_SIGNAL = 2,
    SELF_CHECK_NONE = 3, // none chosen
};

// A member of the acquisition object; owns att_list (att_num bytes, the board's attenuation
// choices). The self-check start sends the input mode and the fields of that mode only.
struct SelfCheckPrm {
    uint32_t input_mode;
    // Input shorted.
    uint8_t noise_check;
    // Input open.
    float cal_freq;      // calibration signal, Hz
    uint8_t cal_check;
    uint8_t gain_check;
    uint8_t att_num;
    uint8_t *att_list;
    // External signal source.
    float ext_freq;      // Hz
    float ext_amp;       // mV
    uint8_t att_check;
    uint8_t thd_check;
    uint8_t crosstalk_check;
    uint8_t crosstalk_ch; // signal channel, from 0
    float ext_res;       // ohm
};

// Writes every default (no list, count 0); a list the record held is not freed.
void SelfCheckPrmInit(SelfCheckPrm *prm);
// Keeps the list when n equals the stored count, else replaces it by n zero-filled bytes; then
// copies the n bytes (when given). Returns n.
int SelfCheckPrmSetList(SelfCheckPrm *prm, uint8_t n, const uint8_t *bytes);
// Frees the list; the record then holds none (count 0).
void SelfCheckPrmFree(SelfCheckPrm *prm);
// Frees dst's list, copies every field and gives dst its own copy of the list.
void SelfCheckPrmCopy(const SelfCheckPrm *src, SelfCheckPrm *dst);

#endif
