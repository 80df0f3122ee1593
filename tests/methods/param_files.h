// The parameter files the method pages import, as the import sweep (ui/field_sweep.h) feeds them: a
// good file of each kind walked field by field from its own layout, and for each number in it,
// shown on a page or not, the files with that number made NaN, infinite or outside the range its
// field has, and for a TBL the records it cannot take. A file's field keeps the name the file's
// layout gives it ("mn", "records[1].mx[2]", "items[0].frequency", a TBL record's key): the name a
// refusal must give. Header-only.
//
//   field_sweep::FileKind spm{{good}, param_files::SpmBad};
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>

#include "processing/tbl_file.h"
#include "ui/field_sweep.h"

namespace param_files {

const std::vector<double> kNotFinite = {std::nan(""), HUGE_VAL, -HUGE_VAL};
// A number that must be above 0: also 0 and a negative one.
const std::vector<double> kNotAboveZero = {std::nan(""), HUGE_VAL, -HUGE_VAL, 0.0, -5.0};

// A number of the file at a byte offset, of one width, and the values that do not fit its field.
struct Slot {
    std::string key;
    int at = 0;
    char type = 'i';  // 'i' int32, 'h' int16, 'f' float
    std::vector<double> bad;
};

// Reads a file the program writes field by field (little-endian; a text as its int32 length with
// the NUL, then its bytes), noting the slots of the numbers asked for. A field past the end reads as
// 0 and leaves ok() false.
class Walk {
public:
    explicit Walk(const QByteArray &bytes) : m_b(bytes) {}
    int32_t I32(const std::string &key = std::string(), std::vector<double> bad = {})
    {
        return int32_t(Take(4, 'i', key, std::move(bad)));
    }
    int16_t I16(const std::string &key = std::string(), std::vector<double> bad = {})
    {
        return int16_t(Take(2, 'h', key, std::move(bad)));
    }
    uint8_t U8() { return uint8_t(Take(1, 'b', std::string(), {})); }
    float F32(const std::string &key, std::vector<double> bad = kNotFinite)
    {
        const uint32_t bits = uint32_t(Take(4, 'f', key, std::move(bad)));
        float v = 0.0f;
        memcpy(&v, &bits, sizeof v);
        return v;
    }
    void Text()
    {
        const int32_t n = I32();
        if (n < 0 || m_at + n > m_b.size()) {
            m_ok = false;
            return;
        }
        m_at += n;
    }
    bool ok() const { return m_ok && m_at == m_b.size(); }
    const std::vector<Slot> &found() const { return m_slots; }

private:
    uint64_t Take(int width, char type, const std::string &key, std::vector<double> bad)
    {
        if (m_at + width > m_b.size()) {
            m_ok = false;
            m_at = m_b.size();
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < width; ++i)
            v |= uint64_t(uint8_t(m_b[m_at + i])) << (8 * i);
        if (!bad.empty())
            m_slots.push_back({key, m_at, type, std::move(bad)});
        m_at += width;
        return v;
    }

    const QByteArray &m_b;
    int m_at = 0;
    bool m_ok = true;
    std::vector<Slot> m_slots;
};

inline QString ValueText(double v)
{
    return QString::number(v, 'g', 9);
}

// Every slot with each of its bad values written in.
inline std::vector<field_sweep::BadFile> BadFiles(const QByteArray &good, const std::vector<Slot> &found)
{
    std::vector<field_sweep::BadFile> out;
    for (const Slot &s : found) {
        for (double v : s.bad) {
            QByteArray b = good;
            uint32_t bits = 0;
            int width = 4;
            if (s.type == 'f') {
                const float f = float(v);
                memcpy(&bits, &f, sizeof bits);
            } else if (s.type == 'h') {
                bits = uint32_t(uint16_t(int16_t(v)));
                width = 2;
            } else {
                bits = uint32_t(int32_t(v));
            }
            for (int i = 0; i < width; ++i)
                b[s.at + i] = char((bits >> (8 * i)) & 0xFF);
            out.push_back({QString::fromStdString(s.key), ValueText(v), b});
        }
    }
    return out;
}

// The SIP measurement block as the SPM, SMT and SRS files hold it (version 4).
inline void WalkSipMeas(Walk &w)
{
    w.I32();  // version
    w.Text();
    w.I32();  // line_no
    w.F32("ax");
    w.F32("ay");
    w.F32("bx");
    w.F32("by");
    const int32_t layout = w.I32("layout_type", {-1, 4});
    w.I32("waveform", {-1, 4});
    w.F32("base_freq", kNotAboveZero);
    w.I32("harm_num", {0, 65});
    w.I32();  // start_time: any second
    w.Text();
    w.I32("samplerate", {0, -1});
    w.I32("cycle_num", {0, -1});
    // The arbitrary layout places its electrodes by coordinates: its spacing is no distance.
    w.F32("mn", layout == 3 ? kNotFinite : kNotAboveZero);
    w.F32("first_pole");
    const uint8_t by_station = w.U8();
    w.Text();
    w.F32("volt_to_curr", kNotAboveZero);
    w.F32("curr_value", by_station ? kNotFinite : kNotAboveZero);
}

// The SPM file: the block, the station records, the electrode list.
inline std::vector<field_sweep::BadFile> SpmBad(const QByteArray &good)
{
    Walk w(good);
    w.I32();  // the file's version
    WalkSipMeas(w);
    const int32_t stations = w.I32();
    for (int s = 0; s < stations && s < 64; ++s) {
        const std::string at = "records[" + std::to_string(s) + "].";
        w.I32();  // version
        w.Text();
        const int32_t ch = w.I32();
        w.F32(at + "vd2ab");
        for (int c = 0; c < ch && c < 6; ++c) {
            const std::string i = "[" + std::to_string(c) + "]";
            w.I32(at + "ch_type" + i, {-1, 4});
            w.I16(at + "site_no" + i, {-1});
        }
        w.U8();
        for (int c = 0; c < ch && c < 6; ++c) {
            const std::string i = "[" + std::to_string(c) + "]";
            for (const char *k : {"mx", "my", "nx", "ny"})
                w.F32(at + k + i);
        }
    }
    w.I32();  // the list's version
    const int32_t points = w.I32();
    for (int p = 0; p < points && p < 4096; ++p) {
        const std::string at = "points[" + std::to_string(p) + "].";
        w.Text();
        w.F32(at + "x");
        w.F32(at + "y");
    }
    if (!w.ok())
        return {{QStringLiteral("(the sample does not walk as an SPM file)"), QString(), QByteArray()}};
    return BadFiles(good, w.found());
}

// The FTB file: the CSAMT measurement block with its frequency table.
inline std::vector<field_sweep::BadFile> FtbBad(const QByteArray &good)
{
    Walk w(good);
    w.I32();  // version
    w.Text();
    w.I32();  // line_no
    w.F32("line_dist");
    w.F32("a_pos");
    w.F32("b_pos");
    w.F32("mn", kNotAboveZero);
    w.F32("first_pole");
    w.I32();  // start_time
    w.Text();
    w.I32("harm_num", {-1, 65});
    w.I32("waveform", {-1, 4});
    const int32_t n = w.I32();
    for (int i = 0; i < n && i < 128; ++i) {
        const std::string at = "items[" + std::to_string(i) + "].";
        w.I32(at + "samplerate", {0, -1});
        w.F32(at + "frequency", kNotAboveZero);
        w.I32(at + "cycle_num", {0, -1});
        w.F32(at + "gap", {std::nan(""), HUGE_VAL, -1.0});
    }
    if (!w.ok())
        return {{QStringLiteral("(the sample does not walk as an FTB file)"), QString(), QByteArray()}};
    return BadFiles(good, w.found());
}

// A TBL: each number record in turn made NaN, infinite or past a float (a double record), or
// outside the byte or word it goes into (the ints of the sampling, gain and filter groups); the
// angles also outside -360 to 360 degrees; the low-pass, reference and notch numbers a number no
// code stands for. The other ints are flags, whose every value has a meaning.
inline std::vector<field_sweep::BadFile> TblBad(const QByteArray &good)
{
    const std::vector<double> never = {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300};
    const std::vector<std::string> angles = {"EAZM", "HAZM", "DECL"};
    const std::vector<std::string> atts = {"HATT", "ATT1", "ATT2", "ATT3", "ATT4", "ATT5", "ATT6"};
    const std::vector<std::string> bytes = {"MTSR", "L2NS", "L3NS", "L4NS", "EGN",  "HGN",  "TCHN",
                                            "HG10", "HG11", "HG20", "HG21", "HG30", "HG31", "EG10",
                                            "EG11", "EG20", "EG21", "EG30", "EG31"};
    const std::vector<std::string> codes = {"LPFR", "NREF", "LFRQ"};
    auto in = [](const std::vector<std::string> &list, const std::string &k) {
        for (const std::string &w : list) {
            if (w == k)
                return true;
        }
        return false;
    };
    std::vector<field_sweep::BadFile> out;
    for (int at = 0; at + TBL_RECORD_SIZE <= good.size(); at += TBL_RECORD_SIZE) {
        TblRecord rec;
        TblRecordFromBytes(&rec, reinterpret_cast<const uint8_t *>(good.constData() + at));
        const std::string key(rec.key, strnlen(rec.key, TBL_KEY_LEN));
        std::vector<double> dbl;
        std::vector<int32_t> ints;
        if (rec.type == TBL_TYPE_DOUBLE) {
            dbl = never;
            if (in(angles, key))
                dbl.insert(dbl.end(), {400.0, -400.0});
            // Attenuations are factors whose divisor a byte holds: 1/300 would wrap, the others
            // read as none.
            if (in(atts, key))
                dbl.insert(dbl.end(), {1.0 / 300.0, 1.0 / 256.0, 0.0, -0.5});
        } else if (rec.type == TBL_TYPE_INT && in(bytes, key)) {
            ints = {256, -1};
        } else if (rec.type == TBL_TYPE_INT && key == "HSMP") {
            ints = {65536, -1};
        } else if (rec.type == TBL_TYPE_INT && in(codes, key)) {
            // Between the numbers of both modes' low-pass lists (16-20, 160-164), the references
            // (2-4) and the notches (0, 50, 60): no code stands for it.
            ints = {55};
        }
        auto write = [&](const TblRecord &bad, const QString &value) {
            uint8_t b[TBL_RECORD_SIZE];
            TblRecordToBytes(&bad, b);
            QByteArray file = good;
            file.replace(at, TBL_RECORD_SIZE, reinterpret_cast<const char *>(b), TBL_RECORD_SIZE);
            out.push_back({QString::fromStdString(key), value, file});
        };
        for (double v : dbl) {
            TblRecord bad = rec;
            memset(bad.value, 0, sizeof bad.value);
            memcpy(bad.value, &v, sizeof v);
            write(bad, ValueText(v));
        }
        for (int32_t v : ints) {
            TblRecord bad = rec;
            memset(bad.value, 0, sizeof bad.value);
            memcpy(bad.value, &v, sizeof v);
            write(bad, QString::number(v));
        }
    }
    return out;
}

// A TBL's records made bad, each a file the import must refuse by the key named (or, for a record of
// a key the table does not have, take as the good file): cut inside a record (the first, EXLN's, the
// one 2000 bytes in, the last), a key given twice with another value, a key the readers need left
// out or of another value type, and a project name longer than the block's 8 bytes.
inline std::vector<field_sweep::BadFile> TblRecordsBad(const QByteArray &good)
{
    std::vector<field_sweep::BadFile> out;
    auto at = [&good](const char *key) {
        for (int i = 0; i + TBL_RECORD_SIZE <= good.size(); i += TBL_RECORD_SIZE)
            if (strncmp(good.constData() + i, key, TBL_KEY_LEN) == 0)
                return i;
        return -1;
    };
    auto key_at = [&good](int i) { return QString::fromLatin1(good.constData() + i, int(strnlen(good.constData() + i, TBL_KEY_LEN))); };
    auto record = [&good](int i) {
        TblRecord r;
        TblRecordFromBytes(&r, reinterpret_cast<const uint8_t *>(good.constData() + i));
        return r;
    };
    auto bytes_of = [](const TblRecord &r) {
        uint8_t b[TBL_RECORD_SIZE];
        TblRecordToBytes(&r, b);
        return QByteArray(reinterpret_cast<const char *>(b), TBL_RECORD_SIZE);
    };
    auto add = [&out](const QString &key, const char *what, const QByteArray &bytes, bool refuse = true) {
        out.push_back(field_sweep::BadFile(key, QString::fromLatin1(what), bytes, {key}, refuse));
    };
    const int exln = at("EXLN"), srvy = at("SRVY"), stim = at("STIM");
    if (exln < 0 || srvy < 0 || stim < 0)
        return out;
    const int last = good.size() - TBL_RECORD_SIZE;
    const int mid = 80 * TBL_RECORD_SIZE;
    add(key_at(0), "cut inside the first record", good.left(10));
    add(QStringLiteral("EXLN"), "cut inside a record", good.left(exln + 12));
    add(key_at(mid), "cut 2000 bytes in", good.left(mid + 10));
    add(key_at(last), "cut inside the last record", good.left(last + 20));
    TblRecord again = record(exln);
    double v = 0.0;
    memcpy(&v, again.value, sizeof v);
    v += 7.0;
    memcpy(again.value, &v, sizeof v);
    add(QStringLiteral("EXLN"), "the key twice", good + bytes_of(again));
    for (const int i : {exln, srvy, stim})
        add(key_at(i), "a key left out", QByteArray(good).remove(i, TBL_RECORD_SIZE));
    TblRecord retyped = record(exln);
    retyped.type = TBL_TYPE_INT;
    add(QStringLiteral("EXLN"), "a key of another type", QByteArray(good).replace(exln, TBL_RECORD_SIZE, bytes_of(retyped)));
    for (const char *name : {"ABCDEFGHI", "ABCDEFGHIJKL"}) {
        TblRecord r = record(srvy);
        memset(r.value, 0, sizeof r.value);
        memcpy(r.value, name, strlen(name));
        add(QStringLiteral("SRVY"), "a name past the block's 8 bytes", QByteArray(good).replace(srvy, TBL_RECORD_SIZE, bytes_of(r)));
    }
    TblRecord unknown = record(exln);
    memcpy(unknown.key, "ZZZZ", TBL_KEY_LEN);
    add(QStringLiteral("ZZZZ"), "a key the table does not have", good + bytes_of(unknown), false);
    return out;
}

}  // namespace param_files
