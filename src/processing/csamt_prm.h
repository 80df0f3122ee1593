// The CSAMT parameter records: the survey settings with the table of transmitted frequencies, and one
// station's six channels (electric channels with their site numbers, magnetic channels with their
// coils). The CSAMT pages fill them, the parameter codec in link/csamt_prm_codec.h carries them to the
// instruments, and the CMT, CRS and FTB files store them. Plain data: no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "processing/sip_prm.h" // MAX_CH_NUM

enum {
    CSAMT_MAX_FREQ_NUM = 128,
    CSAMT_PRM_TEXT_SIZE = 256,     // the fixed text fields, NUL included
    CSAMT_COIL_NAME_MAX_LEN = 9,   // characters of a coil name, without its NUL
    CSAMT_COIL_NAME_SIZE = CSAMT_COIL_NAME_MAX_LEN + 1,
    CSAMT_FILE_VER = 1,            // version of the file form of both records
    // Harmonics per frequency a block may name: they size the spectra and results, and higher orders
    // of the pseudo-random and double-frequency waves leave no frequency.
    CSAMT_MAX_HARM = 64,
    // Characters of a coil name an instrument or an operator may give; the field keeps one more so
    // that older files stay readable.
    CSAMT_COIL_NAME_LIMIT = 8,
    // Largest FTB file: two full names and a full table.
    CSAMT_FTB_MAX_BYTES = 4 + 4 + CSAMT_PRM_TEXT_SIZE + 7 * 4 + 4 + CSAMT_PRM_TEXT_SIZE + 3 * 4 + CSAMT_MAX_FREQ_NUM * 16,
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

// Whether every electric channel of ch has its M electrode (PubGetPolePos) and its N electrode (M
// plus mn) at a finite position: what the results and their files place it at.
bool CsamtPubPolesFit(float first_pole, float mn, const CsamtPrmCh *ch);

// The defaults of a new measurement; the frequency entries are left as they are (freq_num becomes 0).
void CsamtPubInitPrmMeas(CsamtPrmMeas *prm);
// Every field zero: all channels unused, site numbers 0, names empty.
void CsamtPubInitPrmCh(CsamtPrmCh *prm);

// The file form (CSAMT_FILE_VER) of both records, as the CMT, CRS and FTB files embed it. The
// writers return the bytes written; the station writer always writes all six channels. The readers
// fill the record as given, with no defaults first, and keep what they read before a field they
// cannot take; they return false, after one log line, for a short file, a version they do not know,
// a freq_num outside 0 to CSAMT_MAX_FREQ_NUM, a ch_num outside 0 to MAX_CH_NUM, a text too long for
// its field or a coil name stored without its NUL. The station reader fills the first ch_num slots.
size_t CsamtPubWritePrmMeas(FILE *f, const CsamtPrmMeas *prm);
bool CsamtPubReadPrmMeas(FILE *f, CsamtPrmMeas *prm);
size_t CsamtPubWritePrmCh(FILE *f, const CsamtPrmCh *prm);
bool CsamtPubReadPrmCh(FILE *f, CsamtPrmCh *prm);

// The field of the first value the centre cannot lay out (freq_num outside 0..CSAMT_MAX_FREQ_NUM,
// harm_num outside 0..CSAMT_MAX_HARM, a waveform outside the four, a name without its NUL); null
// when the block is sound. Borrowed static text.
const char *CsamtPubBadField(const CsamtPrmMeas *prm);

// The first value of a block read from a file that no page stores and no start measures with: a
// distance, position or gap that is not finite, an electrode spacing that is no number above 0, an
// entry's rate, frequency or cycle count that is not above 0 (or a frequency that is not finite),
// a gap below 0. False with *key (the field's name, an entry's as "items[i].field", i from 0) and
// *value (the value as text); true when every value fits. CsamtPubBadField's fields are not asked.
bool CsamtPubCheckValues(const CsamtPrmMeas *prm, std::string *key, std::string *value);

// The FTB file (the file form of the measurement block alone). The import reads a regular file of
// at most CSAMT_FTB_MAX_BYTES into a copy and replaces *prm only when the whole block was read and
// the file ends with it, CsamtPubBadField finds nothing and CsamtPubCheckValues passes; otherwise
// false, after a log line,
// with *prm untouched, and for a value that does not fit (of those two) *key and *value naming it
// when given. The
// export writes a temporary file beside path and puts it in place of path once written and closed
// whole; false, with path as it was, when a write, the close or the rename fails or path names
// something other than a regular file. Paths in the local encoding.
bool CsamtFtbImport(const char *path, CsamtPrmMeas *prm, std::string *key = nullptr, std::string *value = nullptr);
bool CsamtFtbExport(const char *path, const CsamtPrmMeas *prm);
// The stream halves of both: the block read from the current position into a copy that replaces
// *prm only when whole and sound (false, *prm untouched, otherwise); the block written and flushed
// (false on a short write or a failed flush).
bool CsamtFtbRead(FILE *f, CsamtPrmMeas *prm, std::string *key = nullptr, std::string *value = nullptr);
bool CsamtFtbWrite(FILE *f, const CsamtPrmMeas *prm);

// Timing of the frequency entries. An entry records cycle_num periods at samplerate; a frequency
// that leaves no whole sample count (0, or too many samples for an int) gives 0 samples.
// The table operations take an entry index below freq_num: the caller's duty.
int CsamtPubGetSamples(const CsamtFreqItem *item);
// Recording seconds, cycle_num / frequency, without and with the gap after it; a frequency that is
// not finite and above 0 records nothing (0 s), so that a damaged entry leaves every sum finite.
double CsamtPubGetTimeNoGap(const CsamtFreqItem *item);
double CsamtPubGetTime(const CsamtFreqItem *item);
int CsamtPubGetSamplesOf(const CsamtFreqTable *table, int idx);
double CsamtPubGetTimeOf(const CsamtFreqTable *table, int idx);
// Seconds of the whole table (freq_num entries, gaps included).
double CsamtPubGetTotalTime(const CsamtFreqTable *table);
// Seconds of the first n entries (at most freq_num), each rounded to whole seconds.
double CsamtPubGetTimeOfFirst(const CsamtFreqTable *table, int n);
// The whole table's seconds as the pages show them: truncated, and held within 0..UINT32_MAX (a
// table read from a file may carry any gap).
uint32_t CsamtPubGetTotalSecs(const CsamtFreqTable *table);

// The stations record a 24000 Hz entry in memory that holds 10 s: a table that asks for more, or an
// empty table, is not started.
enum {
    CSAMT_FAST_RATE = 24000,
    CSAMT_FAST_MAX_SECS = 10,
};
enum CsamtStartCheck {
    CSAMT_START_OK = 0,
    CSAMT_START_EMPTY = 1,    // freq_num 0 (or below)
    CSAMT_START_TOO_LONG = 2, // an entry of CSAMT_FAST_RATE over CSAMT_FAST_MAX_SECS; exactly 10 s starts
    CSAMT_START_BAD_FREQ = 3,   // an entry whose frequency is no finite number above 0
    CSAMT_START_BAD_CYCLES = 4, // an entry whose cycle count is not above 0
    CSAMT_START_BAD_SAMPLES = 5, // an entry whose samples CsamtPubGetSamples cannot count (0 shown)
};
// Whether the table can start, its entries checked in order (frequency, cycles, samples, then the
// fast-rate limit); for a refused entry, *bad_idx (when given) is its index.
CsamtStartCheck CsamtPubCheckStart(const CsamtFreqTable *table, int *bad_idx);
// Whole seconds still to record: the table's CsamtPubGetTotalSecs less the seconds since start_time
// at now_gps (both instrument seconds), never below 0; 0 when no station is busy;
// the whole table while no station has a GPS time yet (now_gps 0).
int64_t CsamtPubGetLeftSecs(const CsamtFreqTable *table, bool busy, int64_t now_gps, int64_t start_time);

// The edits of the frequency table. Append and insert do nothing (false) on a full table; insert
// takes a row from 0 to freq_num (freq_num appends) and moves the entries from there down one place;
// delete takes a row below freq_num and moves the later entries up. Other rows do nothing.
bool CsamtPubFreqAppend(CsamtFreqTable *table, const CsamtFreqItem &item);
bool CsamtPubFreqInsert(CsamtFreqTable *table, int row, const CsamtFreqItem &item);
bool CsamtPubFreqDelete(CsamtFreqTable *table, int row);
void CsamtPubFreqClear(CsamtFreqTable *table);
// The entry a page adds: 150 Hz sampling, 1 Hz, 256 periods, its gap from k (CsamtPubCalGapTime).
CsamtFreqItem CsamtPubNewFreqItem(int k);
// Every entry's gap from k.
void CsamtPubCalGapAll(int k, CsamtFreqTable *table);

// Frequency of harmonic idx_harm of entry idx_freq under the record's waveform; 0 Hz when the
// waveform is unknown or the harmonic's order does not fit an int (a record read from a file may
// name anything). idx_freq below freq_table.freq_num asserts.
float CsamtPubGetHarmFreq(const CsamtPrmMeas *prm, int idx_freq, int idx_harm);
// Whether that harmonic exists and lies at or below half the entry's sample rate.
bool CsamtPubIsHarmValid(const CsamtPrmMeas *prm, int idx_freq, int idx_harm);

// The adaptive interval: k x samples / 10000 whole seconds (integer division).
int64_t CsamtPubGetGapBase(int k, const CsamtFreqItem *item);
// Sets the entry's gap from k (the operator's whole number): the adaptive interval plus 16 s above
// 2400 Hz; at or below it, what the interval exceeds the recording by plus 16 s, at least 16 s. An
// entry whose frequency is not finite and above 0 records nothing and gets no gap (0 s).
void CsamtPubCalGapTime(int k, CsamtFreqItem *item);

// Smallest power of two not below v (1 for 0); v above 2^31 gives 0.
uint32_t PubNextPow2(uint32_t v);
// Trailing zero bits of v; v must not be 0 (asserts).
int PubCountTrailingZeros(uint32_t v);

// Nominal values of the induction-coil types, which the KEL TBL file keeps under "HNOM", "HAMP",
// "CCMN", "CCMX" and "CPHC" (the first five values) and from which it finds a coil's type id. Row i
// is the coil type id i of processing/kel_param.h.
enum {
    PUB_COIL_PRESET_NUM = 7,
    PUB_COIL_PRESET_VALUES = 7,
    PUB_COIL_PRESET_KEYS = 5,  // values compared by PubCoilPresetFind
    PUB_COIL_PRESET_NONE = 7,  // PubCoilPresetFind: no row matches
};

struct PubCoilPreset {
    int32_t id;
    double values[PUB_COIL_PRESET_VALUES];
};

// Copies the row of the id; the last row when no row has it.
void PubCoilPresetGet(PubCoilPreset *out, int id);
// Id of the first row whose five nominal values all lie within 1e-6 of these; PUB_COIL_PRESET_NONE
// otherwise.
int PubCoilPresetFind(double hnom, double hamp, double ccmn, double ccmx, double cphc);
