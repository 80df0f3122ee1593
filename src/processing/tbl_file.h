// The TBL parameter file of the KEL recorders: a table of 25-byte records under four-letter keys,
// read and written as the recorder model "MTU5A" expects it, and its translation to and from the KEL
// parameter blocks. Every KEL acquisition object takes its defaults from a table built for its mode;
// the parameter page imports and exports tables through the same class.
//
// Locking: every file and group operation takes the table's lock for its whole run; the lookups and
// typed accessors take no lock (they run inside those operations, or on a table the caller alone
// holds). The lock is not recursive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/csem.h"
#include "foundation/ex_time.h"
#include "processing/kel_param.h"

enum TblValueType : uint8_t {
    TBL_TYPE_INT = 0,
    TBL_TYPE_DOUBLE = 1,
    TBL_TYPE_STR8 = 2,   // at most 8 characters and the NUL
    TBL_TYPE_STR12 = 4,  // at most 12 characters and the NUL
    TBL_TYPE_TIME = 5,   // the 8 bytes of a DateTime
};

// The duration, in minutes, that goes with an automatic MT recording switched off.
constexpr float kTblAumtOffMinutes = 30.0f;

enum {
    TBL_RECORD_SIZE = 25,
    TBL_KEY_SIZE = 5,     // four characters and the NUL
    TBL_KEY_LEN = 4,      // the bytes Find compares
    TBL_VALUE_SIZE = 13,
    TBL_MAX_RECORDS = 300,
    TBL_TEMPLATE_RECORDS = 162,
    TBL_STR8_LEN = 8,
    TBL_STR12_LEN = 12,
};

// One record: key, attribute word and a 32-bit word the recorder keeps (both carried unchanged),
// the value type and 13 value bytes (int: i32 little-endian in bytes 0-3; double: f64 in 0-7;
// string: NUL-terminated text; time: the 8 bytes of a DateTime).
struct TblRecord {
    char key[TBL_KEY_SIZE];
    uint16_t attr;
    int32_t word;
    uint8_t type;
    uint8_t value[TBL_VALUE_SIZE];
};

void TblRecordFromBytes(TblRecord *rec, const uint8_t in[TBL_RECORD_SIZE]);
void TblRecordToBytes(const TblRecord *rec, uint8_t out[TBL_RECORD_SIZE]);

// A code map between an int record's value and a one-byte code of the parameter blocks, with a
// fallback pair for values (or codes) that no listed pair has.
struct TblMapPair {
    int32_t value;
    uint8_t code;
};

struct TblMapCode {
    const TblMapPair *pairs;
    int count;
    TblMapPair fallback;
};

class CTblFile {
public:
    // "LPFR" of an MT table (MTSR nonzero) and of an AMT table, "LFRQ" (notch filter in Hz), "NREF".
    static const TblMapCode MapLpfrMt;
    static const TblMapCode MapLpfrAmt;
    static const TblMapCode MapLfrq;
    static const TblMapCode MapNref;
    // Maps the recorder defines for keys the centre does not edit.
    static const TblMapCode MapPow3;
    static const TblMapCode MapPow3Low;
    static const TblMapCode MapPow4;
    static const TblMapCode MapPow4Second;
    static const TblMapCode MapList8;
    static const TblMapCode MapList3;
    static const TblMapCode MapBoolA;
    static const TblMapCode MapBoolB;
    static const TblMapCode MapBoolC;

    CTblFile() = default;
    ~CTblFile();
    CTblFile(const CTblFile &) = delete;
    CTblFile &operator=(const CTblFile &) = delete;

    // Makes the lock and builds the mode's default table (BuildDefault).
    void Init(bool is_amt);
    // The mode's template with its default values, and the fixed defaults of the blocks written
    // through the group writers. "Now" is the instrument clock.
    void BuildDefault(bool is_amt);

    // Replaces the table with the file's records and returns their count; -1 (table unchanged) when
    // the file cannot be opened or holds more than TBL_MAX_RECORDS records. A tail shorter than a
    // record is ignored.
    int ReadFile(const char *path);
    // Writes the records in table order; false when the file cannot be created or a write or the
    // close fails (a full disk is a failed export, never a good one).
    bool WriteFile(const char *path);
    // The same on open streams (the caller owns them).
    int ReadStream(FILE *f);
    bool WriteStream(FILE *f);

    int Count() const { return m_count; }
    const TblRecord *At(int i) const { return i >= 0 && i < m_count ? &m_rec[i] : nullptr; }

    // The first record whose first four key bytes equal the first four bytes of key (a shorter key
    // counts its NUL, so "EGN" never finds "EGNC"); null when none.
    TblRecord *Find(const char *key);
    const TblRecord *Find(const char *key) const;

    // Typed access by key. A getter reads a record only when its type is the getter's; a setter
    // succeeds only when the record exists with the matching type.
    bool GetInt(const char *key, int32_t *out) const;
    bool GetDouble(const char *key, double *out) const;
    int32_t GetIntOr(const char *key, int32_t def) const;
    double GetDoubleOr(const char *key, double def) const;
    bool GetU16(const char *key, uint16_t *out) const;
    // Copies the text of a type-2 or type-4 record into buf (size bytes, NUL-terminated); a text that
    // lost its NUL is cut at 8 or 12 characters, and one longer than buf holds at size - 1. A reader
    // of a file checks GetStoredText first: cut, a name is another name.
    bool GetString(const char *key, char *buf, size_t size) const;
    // The text of a type-2 or type-4 record as far as it runs in the 13 value bytes (to its NUL, or
    // all 13 without one); false when there is no such record. Longer than its type's 8 or 12
    // characters, it lacks its NUL: the file holds more than the record takes.
    bool GetStoredText(const char *key, std::string *text) const;
    DateTime GetTime(const char *key, DateTime def) const;
    // The time of a type-5 record into *out; false (nothing stored) when there is none.
    bool GetTimeIf(const char *key, DateTime *out) const;
    bool IsMtRate() const;
    bool SetInt(const char *key, int32_t v);
    bool SetU16(const char *key, uint16_t v);
    bool SetDouble(const char *key, double v);
    // Keeps 8 (type 2) or 12 (type 4) characters.
    bool SetString(const char *key, const char *text);
    bool SetTime(const char *key, DateTime t);
    // Stores raw value bytes by the record's own type (at most that type's size).
    bool SetValue(const char *key, const void *bytes, size_t n);
    // The record keeps these times together: the first sample ("FTIM", "STIM", "TSYN"), the last
    // ("LTIM", "ETIM", "NUTC", "LFIX"), and the two single ones.
    bool SetTimeFirst(DateTime t);
    bool SetTimeLast(DateTime t);
    bool SetTimeHtim(DateTime t);
    bool SetTimeEtmh(DateTime t);
    bool SetTotal(int32_t v);
    // Copies the records into another table (under both locks, this one first).
    void CopyTo(CTblFile *other) const;
    void Lock() const;
    void Unlock() const;

    // A code map read: the code of the record's value. False when no listed pair matched (the
    // fallback code is stored) and when the key is missing or not an int (nothing stored).
    bool MapRead(const char *key, const TblMapCode &map, uint8_t *code) const;
    // A code map write: the value of the code. False when no listed pair matched (the fallback value
    // is stored) and when the key is missing or not an int (nothing stored).
    bool MapWrite(const char *key, const TblMapCode &map, uint8_t code);

    // Group readers: a field whose key is missing or of another type keeps its value unless stated.
    // A flag the table lacks is off; TIME missing with AUMT off is kTblAumtOffMinutes.
    bool ReadAuthGroup(bool *auth, bool *aumt, float *time);
    // True when the six texts were read. The coil type only from a table with HasCoilValues.
    bool ReadSurveyGroup(KelSurveyBlock *out);
    bool ReadTimeGroup(KelTimeBlock *out);
    // The LFRQ map's answer. HATT, a stage gain or an attenuation the table lacks reads 1; the sample rate
    // follows MTSR.
    bool ReadGainGroup(KelGainBlock *out);
    // True when both the LPFR and the NREF map matched.
    bool ReadFilterGroup(KelFilterBlock *out);
    // The coil type whose preset row matches "HNOM", "HAMP", "CCMN", "CCMX" and "CPHC";
    // PUB_COIL_PRESET_NONE when none does.
    int GetCoilId() const;
    // All five of those keys are double records: only then does the table name a coil type.
    bool HasCoilValues() const;
    // At least one record carries a key of the templates with that key's value type (takes the lock).
    bool HasTableRecord() const;
    // Whether key's first four bytes are a key of the templates (no lock: a lookup).
    static bool HasKeyOfTable(const char *key);
    // The first key the group readers take whose value its field cannot hold (takes the lock): a
    // double that is not finite, past a float, or an angle outside -360 to 360 degrees; an int
    // outside the byte or word it is stored in; an LPFR (by the table's mode), NREF (after an LPFR)
    // or LFRQ number that no code of its list stands for. False with *key and *value (the value as
    // text) set; true when every such value fits.
    bool CheckReadValues(std::string *key, std::string *value) const;

    // Group writers: each stops at the first key that is missing or of another type and answers
    // false, leaving the keys after it unwritten.
    bool WriteAuth(bool auth);
    bool WriteAumt(bool aumt, double time);
    bool WriteSurveyGroup(const KelSurveyBlock &in);
    bool WriteTimeGroup(const KelTimeBlock &in);
    // The LFRQ map's answer.
    bool WriteGainGroup(const KelGainBlock &in);
    // The block's LPFR (by the table's mode) and NREF codes as their lists' numbers, TCHN, the angles
    // and the declination; RQST the recorder's fixed 21. False as well when a code's list lacks it
    // (its fallback number is written, and the keys after it).
    bool WriteFilterGroup(const KelFilterBlock &in);
    // The preset row of the id into the keys of the coil's nominal values that exist.
    void WriteCoilId(int id);

    // Two text views of the table, "<base>_1.txt" (one line per record) and "<base>_2.txt" (the
    // records as initialiser lists by type), lines ending in CR LF. False when a file cannot be
    // written.
    bool DumpText(const char *base) const;

    // The two templates, for the tests that check them: TBL_TEMPLATE_RECORDS records each.
    static const TblRecord *AmtTemplate();
    static const TblRecord *MtTemplate();

private:
    void LoadTemplate(bool is_amt);
    void WriteCoilIdNoLock(int id);

    CSem *m_lock = nullptr;
    TblRecord m_rec[TBL_MAX_RECORDS] = {};
    int m_count = 0;
};

// The parameter page's TBL import: the file's records read into a table built on the MT template,
// then the AUTH, time, gain, survey and filter groups read into *prm, starting from its values.
// The file is taken whole or not at all. Returns the record count; -1 when the file cannot be
// opened, holds more than TBL_MAX_RECORDS records or holds no record of the table's keys
// (CTblFile::HasTableRecord: it is no TBL). Else a refusal, with *key naming the key and *value
// the value when given, for a file that:
//   TBL_READ_CUT       ends inside a record (a file cut short): the key of the record cut, as far
//                      as it is there, else the last whole record's;
//   TBL_READ_TWICE     holds a key of the table twice (a reader would take the first);
//   TBL_READ_LACKS     lacks a key the groups read and do not default, or holds a key with another
//                      value type; the groups default HATT and the centre's records after the
//                      recorder's own (AUTH, the stage gains, ATT1 to ATT6, AUMT, TIME), which a
//                      recorder's table of 140 records ends without, but a table holding some of
//                      those records lacks the first of the others (it was cut between records);
//   TBL_READ_TOO_LONG  holds a name longer than its block field takes (KEL_STR_SIZE - 1 bytes), its
//                      text in *value: cut, it would be another name;
//   TBL_READ_BAD_VALUE holds a value the groups take that does not fit its field (CheckReadValues).
// *prm changes only when the count is above 0: an empty or refused file leaves it whole.
enum : int {
    TBL_READ_BAD_VALUE = -2,
    TBL_READ_CUT = -3,
    TBL_READ_TWICE = -4,
    TBL_READ_LACKS = -5,
    TBL_READ_TOO_LONG = -6,
};
int KelParamReadTbl(const char *path, KelParam *prm, std::string *key = nullptr, std::string *value = nullptr);
int KelParamReadTblStream(FILE *f, KelParam *prm, std::string *key = nullptr, std::string *value = nullptr);
// The export: a table on the template of the block's own mode (AMT when MTSR is 0), AUTH, AUMT with
// TIME, the time, gain, survey and filter groups written into it, then the file. False when the file
// cannot be created or written whole.
bool KelParamWriteTbl(const char *path, const KelParam &prm);
// Whether every value of the block fits its field as a table read gives it; else false, with the
// first key that does not and its value. For a block a station sent, before it is sent or exported
// again.
bool KelParamCheckValues(const KelParam &prm, std::string *key, std::string *value);
// Whether a table holds the block's coil type, notch filter, low-pass filter and reference as they
// are (the file keeps them as the values of fixed lists and writes another for a code a list lacks);
// else false, with the key and the block's code. For an export, which must not write a choice the
// block does not hold.
bool KelParamTblHolds(const KelParam &prm, std::string *key, std::string *value);
