// The KEL parameter block of one station's acquisition object in one mode (AMT or MT): the survey,
// gain, time and filter blocks that travel as TLV parameters of the get-parameter (63),
// set-parameter (62) and start (66) commands, the coil calibration block of command 68, and the
// further settings. Also the coil-type table from which the coil combo boxes and the default probe
// numbers come. Plain data: the acquisition object guards its copy with its own lock.
//
// Only the coil calibration block travels whole, as a 31-byte body (KelCoilCalEncode); the other
// blocks travel field by field under the tags below, so their structs are not a wire layout.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    KEL_STR_SIZE = 9,  // the survey texts: at most 8 characters and the NUL
    KEL_CH_NUM = 6,    // per-channel gain and attenuation bytes
    KEL_COIL_CAL_BLOCK_SIZE = 31,
};

// TLV tags of the KEL parameters (commands 62, 63, 66) and of the calibration commands.
enum KelTag : uint8_t {
    KEL_TAG_SRVY = 40,
    KEL_TAG_SITE = 41,
    KEL_TAG_FILE = 42,
    KEL_TAG_COIL_ID = 43,
    KEL_TAG_HXSN = 44,
    KEL_TAG_HYSN = 45,
    KEL_TAG_HZSN = 46,
    KEL_TAG_EXLN = 47,
    KEL_TAG_EYLN = 48,
    KEL_TAG_MTSR = 49,
    KEL_TAG_STIM = 50,
    KEL_TAG_ETIM = 51,
    KEL_TAG_SMP_HIGH = 52,
    KEL_TAG_SMP_MID = 53,
    KEL_TAG_HSMP = 54,
    KEL_TAG_EGN = 55,
    KEL_TAG_HGN = 56,
    KEL_TAG_HATT = 57,
    KEL_TAG_LFRQ = 58,
    KEL_TAG_SAMPLE_RATE = 59,
    KEL_TAG_RESERVED_VALUE = 60,
    KEL_TAG_RESERVED_BYTES = 61,
    KEL_TAG_LPFR = 62,
    KEL_TAG_NREF = 63,
    KEL_TAG_TCHN = 64,
    KEL_TAG_EAZM = 65,
    KEL_TAG_HAZM = 66,
    KEL_TAG_DECL = 67,
    KEL_TAG_AUTH = 68,
    KEL_TAG_GAIN1 = 69,
    KEL_TAG_GAIN2 = 70,
    KEL_TAG_ATT = 71,
    KEL_TAG_AUMT = 72,
    KEL_TAG_TIME = 73,
    // Command 68: the coil calibration block (bytes) and the cycles (u32); command 67: the box
    // calibration cycles (i32).
    KEL_TAG_COIL_CAL_BLOCK = 0,
    KEL_TAG_CAL_CYCLES = 1,
    // Reply of the KEL info command (72): the calibrated flag, one byte.
    KEL_TAG_CALIBRATED = 0,
};

// How the command layer writes a parameter: u8, s8 and bool one byte; u16, u32 and i32 in network
// byte order; float and double little-endian IEEE; a string its characters and one NUL; bytes
// exactly their length.
enum KelWireType : uint8_t {
    KEL_WIRE_U8,
    KEL_WIRE_S8,
    KEL_WIRE_BOOL,
    KEL_WIRE_U16,
    KEL_WIRE_U32,
    KEL_WIRE_I32,
    KEL_WIRE_FLOAT,
    KEL_WIRE_DOUBLE,
    KEL_WIRE_STRING,
    KEL_WIRE_BYTES,
};

struct KelTlvField {
    uint8_t tag;      // KelTag
    KelWireType type;
    uint8_t len;      // bytes of a KEL_WIRE_BYTES value; 0 for the others
};

// The KEL parameter TLVs in the order the set-parameter and start requests carry them: AUTH, AUMT,
// TIME, then the survey, time, gain and filter blocks.
enum { KEL_PARAM_TLV_NUM = 34 };
extern const KelTlvField KEL_PARAM_TLVS[KEL_PARAM_TLV_NUM];

struct KelSurveyBlock {
    char SRVY[KEL_STR_SIZE]; // project name
    char SITE[KEL_STR_SIZE]; // site number
    char FILE[KEL_STR_SIZE]; // file name
    int32_t coil_id;         // coil type id; one signed byte on the wire
    char HXSN[KEL_STR_SIZE]; // probe numbers of the three coils
    char HYSN[KEL_STR_SIZE];
    char HZSN[KEL_STR_SIZE];
    float EXLN;              // electric dipole lengths (m)
    float EYLN;
};

struct KelGainBlock {
    uint8_t EGN;  // electric gain
    uint8_t HGN;  // magnetic gain
    uint8_t HATT; // magnetic attenuation divisor
    uint8_t LFRQ; // notch filter: 0 for 50 Hz, 1 for 60 Hz, 2 for none
    uint32_t sample_rate;    // Hz
    double reserved_value;   // carried between the instrument and the TBL file, with no meaning here
    uint8_t reserved_bytes[KEL_CH_NUM];
    uint8_t gain1[KEL_CH_NUM]; // first-stage gains, channels H1 H2 H3 E1 E2 E3
    uint8_t gain2[KEL_CH_NUM]; // second-stage gains, same order
    uint8_t att[KEL_CH_NUM];   // attenuation divisors, channels 1 to 6
};

struct KelTimeBlock {
    uint8_t MTSR;     // sampling mode: 0 AMT, non-zero MT
    int32_t STIM;     // start and stop, instrument seconds
    int32_t ETIM;
    uint8_t smp_high; // high-frequency sampling value
    uint8_t smp_mid;  // mid-frequency sampling value
    uint16_t HSMP;    // sampling interval
};

struct KelFilterBlock {
    uint8_t LPFR; // low-pass code 0 to 2
    uint8_t NREF; // code 0 to 2
    uint8_t TCHN; // channels: 5 (two electric, three magnetic) or 6 (six electric)
    float EAZM;
    float HAZM;
    float DECL;
};

struct KelCoilCalBlock {
    int32_t coil_id;
    char HXSN[KEL_STR_SIZE];
    char HYSN[KEL_STR_SIZE];
    char HZSN[KEL_STR_SIZE];
};

struct KelParam {
    KelSurveyBlock survey;
    KelGainBlock gain;
    KelTimeBlock time;
    KelFilterBlock filter;
    KelCoilCalBlock coil_cal;
    int32_t coil_cal_cycles;
    int32_t box_cal_cycles;
    uint8_t calibrated; // the instrument reported a completed box calibration
    uint8_t AUTH;       // automatic gain
    uint8_t AUMT;       // automatic MT acquisition
    float TIME;         // its duration (minutes)
};

// The coil types: ids 0 to KEL_COIL_TYPE_NUM - 1, each with the four-letter code that serves as a
// probe number and a model name. The nominal values of each type are the coil preset row of the same
// id (processing/csamt_prm.h).
enum { KEL_COIL_TYPE_NUM = 7, KEL_COIL_CODE_LEN = 4 };

struct KelCoilType {
    int32_t id;
    const char *code;
    const char *model;
};

// Null for an id outside the table.
const KelCoilType *KelCoilTypeGet(int id);
// The ids the coil combo boxes offer in a mode, in their order; *n receives the count.
const int *KelCoilTypeIds(bool is_amt, int *n);
// The mode's default coil type and its code (the default probe number).
int KelDefaultCoilId(bool is_amt);
const char *KelDefaultCoilCode(bool is_amt);

// The defaults of a new acquisition object of the mode. STIM is now on the instrument clock, ETIM
// local 2030-01-01 01:01:01 on the computer clock, and FILE "MMDDA" from the instrument clock's
// month and day (local time).
void KelParamInitDefault(KelParam *prm, bool is_amt);
// A coil calibration block of the survey block's coil type and probe numbers.
void KelCoilCalFromSurvey(KelCoilCalBlock *cal, const KelSurveyBlock *survey);

// The 31-byte body of command 68: the id as i32 little-endian, then the Hx, Hy and Hz probe numbers of
// 9 bytes each. A probe field lacking its NUL keeps its first 8 characters.
void KelCoilCalEncode(const KelCoilCalBlock *cal, uint8_t out[KEL_COIL_CAL_BLOCK_SIZE]);

// The calibration cycle counts the instrument accepts; a count outside is still sent, only marked.
enum {
    KEL_BOX_CAL_CYCLES_MIN = 1,
    KEL_BOX_CAL_CYCLES_MAX = 6,
    KEL_COIL_CAL_CYCLES_MIN = 1,
    KEL_COIL_CAL_CYCLES_MAX = 10,
};

// Estimated seconds of a box or coil calibration of that many cycles, at the AMT rates (the time
// block's MTSR 0) or the MT rates. A count that would give less than nothing gives 0, and the
// estimate stops at the largest u32.
uint32_t KelBoxCalSecs(int cycles, bool amt_rate);
uint32_t KelCoilCalSecs(int cycles, bool amt_rate);
