// The CSAMT parameter records: the survey settings with the table of transmitted frequencies, and one
// station's six channels (electric channels with their site numbers, magnetic channels with their
// coils). The CSAMT pages fill them, the parameter codec in link/csamt_prm_codec.h carries them to the
// instruments, and the CMT, CRS and FTB files store them. Plain data: no lock.
#pragma once

#include <cstdint>

#include "processing/sip_prm.h" // MAX_CH_NUM

enum {
    CSAMT_MAX_FREQ_NUM = 128,
    CSAMT_PRM_TEXT_SIZE = 256,     // the fixed text fields, NUL included
    CSAMT_COIL_NAME_MAX_LEN = 9,   // characters of a coil name, without its NUL
    CSAMT_COIL_NAME_SIZE = CSAMT_COIL_NAME_MAX_LEN + 1,
    CSAMT_FILE_VER = 1,            // version of the file form of both records
};

// Channel kinds of CsamtPrmCh::ch_type.
enum CsamtChType {
    CSAMT_CH_NONE = 0,
    CSAMT_CH_E = 1, // electric
    CSAMT_CH_H = 2, // magnetic (induction coil)
};

// One transmitted frequency (16 bytes in every block and file).
struct CsamtFreqItem {
    int32_t samplerate; // Hz
    float frequency;    // Hz
    int32_t cycle_num;  // periods recorded
    float gap;          // interval after this frequency (s)
};

struct CsamtFreqTable {
    int32_t freq_num; // entries in use, 0 to CSAMT_MAX_FREQ_NUM
    CsamtFreqItem items[CSAMT_MAX_FREQ_NUM];
};

// Fields in the order of the file form; texts are NUL-terminated within their fixed buffers.
struct CsamtPrmMeas {
    char project_name[CSAMT_PRM_TEXT_SIZE];
    int32_t line_no;
    float line_dist;  // transmitter-receiver offset, distance of the line from AB (m)
    float a_pos;      // power A position (m)
    float b_pos;      // power B position (m)
    float mn;         // M-N distance (m)
    float first_pole; // position of the first electrode (m)
    int32_t start_time; // instrument seconds (computer seconds since 1970 minus 28800)
    char file_name[CSAMT_PRM_TEXT_SIZE];
    int32_t harm_num; // harmonics computed per frequency
    int32_t waveform; // 0 square, 1 pseudo random, 2 spread spectrum
    CsamtFreqTable freq_table;
};

// One station, six channels.
struct CsamtPrmCh {
    int32_t ch_type[MAX_CH_NUM]; // CsamtChType
    int16_t site_no[MAX_CH_NUM]; // site of each E channel, counted from 0
    char coil_name[MAX_CH_NUM][CSAMT_COIL_NAME_SIZE];     // H channel: the coil connected to it
    char cal_coil_name[MAX_CH_NUM][CSAMT_COIL_NAME_SIZE]; // E channel: the coil whose H channel its results use
};

// The defaults of a new measurement; the frequency entries are left as they are (freq_num becomes 0).
void CsamtPubInitPrmMeas(CsamtPrmMeas *prm);
// Every field zero: all channels unused, site numbers 0, names empty.
void CsamtPubInitPrmCh(CsamtPrmCh *prm);
