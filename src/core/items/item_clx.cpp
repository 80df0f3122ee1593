/*
 * Reads, writes and builds box and coil calibrations and answers what complex value a channel has
 * at a given rate and frequency. Loading or building fills the header and records, from which the
 * coil flag and scale are derived. A lookup interpolates between records, except that a coil below
 * 7.5 Hz answers from a nominal response or from a model fitted to its low records. Spectrum
 * correction inverts these lookups into tables kept per channel, rate and length, and the exports
 * print the same data as text. Fits and tables are caches over the header and records, dropped
 * when a load, a build or a new header replaces what they came from.
 */
#include "core/items/item_clx.h"

#include "core/text_forms.h"
#include "foundation/clog.h"
#include "foundation/ex_file.h"
#include "foundation/ex_time.h"
#include "processing/coil_model.h"

#include <QFile>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <cstring>

const char CLX_NOMINAL_COIL_CODE[] = "MLFA";

namespace {

// Below this frequency a coil answers from its nominal response or fitted model instead of by
// interpolation. The fit itself takes records up to kFitBelowHz, so those between 7.5 and 35 Hz
// also shape the model.
const float kModelBelowHz = 7.5f;
const double kFitBelowHz = 35.0;
// A nominal value at or below this counts as zero, which makes the item a box and not a coil.
const double kCoilHnomMin = 1e-6;

// Assembles the value byte by byte, lowest first, so the result does not depend on the host's byte
// order or on p being aligned. The bytes 02 08 give 0x0802, which is 2050. T must be 2, 4 or 8
// bytes wide, as the last branch copies eight bytes.
template <typename T> T GetLe(const uint8_t *p)
{
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    T out;
    // The bits are copied through an unsigned integer of the same width, so a float or double
    // keeps its exact pattern instead of being converted as a number.
    if (sizeof(T) == 2) {
        const uint16_t u = static_cast<uint16_t>(v);
        memcpy(&out, &u, 2);
    } else if (sizeof(T) == 4) {
        const uint32_t u = static_cast<uint32_t>(v);
        memcpy(&out, &u, 4);
    } else {
        memcpy(&out, &v, 8);
    }
    return out;
}

// The inverse of GetLe, with the same limit to types of 2, 4 or 8 bytes. Going through the
// unsigned type keeps a negative int16 at two bytes: -1 becomes FF FF.
template <typename T> void PutLe(uint8_t *p, T value)
{
    uint64_t v = 0;
    if (sizeof(T) == 2) {
        uint16_t u;
        memcpy(&u, &value, 2);
        v = u;
    } else if (sizeof(T) == 4) {
        uint32_t u;
        memcpy(&u, &value, 4);
        v = u;
    } else {
        memcpy(&v, &value, 8);
    }
    for (size_t i = 0; i < sizeof(T); ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Copies the full width and adds no terminator, so a field that uses all 12 bytes has no NUL. Read
// it through FieldText, not as a C string.
void TextField(char *field, const uint8_t *in)
{
    memcpy(field, in, CLX_TEXT_SIZE);
}

// A text field as a string, cut at its NUL or at the field's end.
QString FieldText(const char *field)
{
    return QString::fromLatin1(field, static_cast<int>(strnlen(field, CLX_TEXT_SIZE)));
}

// The sample-rate class of the records measured at rate s; 0 for a rate of none of them.
int ModeOfRate(int s)
{
    // The result 0 is not an error: DoInterpCal takes it as no filter and then uses records of any
    // mode.
    switch (s) {
    case 15: return 5;
    case 150: return 4;
    case 2400: return 3;
    case 24000: return 2;
    default: return 0;
    }
}

// Tells whether two frequencies are the same within a millionth of the first, so that repeated
// records do not become a pair with almost no distance between them to divide by.
bool Near(float a, float b)
{
    return std::fabs(a - b) <= std::fabs(a) * 1e-6f;
}

// Refers to a record without copying it; null means not found yet, and freq() may be called only
// once r is set. It stays valid only while the record list is unchanged.
struct Point {
    const ClxRecord *r = nullptr;
    float freq() const { return r->freq; }
};

// Extends the arctangent to the full circle in degrees. For re = -1 and im = 1 the arctangent
// gives -45, and adding 180 gives 135. The zero test comes first because the quotient would divide
// by re.
double PhaseDeg(double re, double im)
{
    if (re == 0.0)
        return im >= 0.0 ? 90.0 : -90.0;
    double p = std::atan(im / re);
    if (re < 0.0)
        p += im >= 0.0 ? M_PI : -M_PI;
    return p * 180.0 / M_PI;
}

} // namespace

// Goes field by field because the file is packed: HATT lies at byte 76, which is not a multiple of
// eight, so a compiler that aligns doubles to eight bytes pads the struct there and a block copy
// would shift the last fields. The offsets must match those in ClxHeaderToBytes.
void ClxHeaderFromBytes(ClxFileHeader *h, const uint8_t in[CLX_HEADER_SIZE])
{
    memcpy(h->UTC, in, 8);
    h->SNUM = GetLe<int16_t>(in + 8);
    h->NCHN = GetLe<int16_t>(in + 10);
    h->header_len = GetLe<int16_t>(in + 12);
    h->w14 = GetLe<int16_t>(in + 14);
    h->kind = GetLe<int16_t>(in + 16);
    h->block_len = GetLe<int16_t>(in + 18);
    TextField(h->HW, in + 20);
    TextField(h->VER, in + 32);
    h->d44 = GetLe<int32_t>(in + 44);
    h->d48 = GetLe<int32_t>(in + 48);
    h->LFRQ = GetLe<int32_t>(in + 52);
    h->d56 = GetLe<int32_t>(in + 56);
    h->LPFR = GetLe<int32_t>(in + 60);
    TextField(h->HSN, in + 64);
    h->HATT = GetLe<double>(in + 76);
    h->HNOM = GetLe<double>(in + 84);
    h->CPHC = GetLe<double>(in + 92);
    h->b100 = in[100];
    memcpy(h->reserved, in + 101, sizeof h->reserved);
}

// Must mirror ClxHeaderFromBytes offset for offset. The fields without a described meaning and the
// reserved bytes are written back too, so loading and saving keeps them.
void ClxHeaderToBytes(const ClxFileHeader &h, uint8_t out[CLX_HEADER_SIZE])
{
    memcpy(out, h.UTC, 8);
    PutLe(out + 8, h.SNUM);
    PutLe(out + 10, h.NCHN);
    PutLe(out + 12, h.header_len);
    PutLe(out + 14, h.w14);
    PutLe(out + 16, h.kind);
    PutLe(out + 18, h.block_len);
    memcpy(out + 20, h.HW, CLX_TEXT_SIZE);
    memcpy(out + 32, h.VER, CLX_TEXT_SIZE);
    PutLe(out + 44, h.d44);
    PutLe(out + 48, h.d48);
    PutLe(out + 52, h.LFRQ);
    PutLe(out + 56, h.d56);
    PutLe(out + 60, h.LPFR);
    memcpy(out + 64, h.HSN, CLX_TEXT_SIZE);
    PutLe(out + 76, h.HATT);
    PutLe(out + 84, h.HNOM);
    PutLe(out + 92, h.CPHC);
    out[100] = h.b100;
    memcpy(out + 101, h.reserved, sizeof h.reserved);
}

ClxFileHeader ClxMakeHeader(bool coil, bool mt)
{
    ClxFileHeader h;
    // Clears the fields not set below and also ends the text fields with NULs, since the text
    // copied into them is shorter than 12 bytes.
    memset(&h, 0, sizeof h);
    ex_datetime_to_bytes(ex_time_to_datetime(ex_time_now()), h.UTC);
    h.NCHN = coil ? 1 : 5;
    h.header_len = CLX_HEADER_SIZE;
    h.kind = coil ? 2050 : 2049;
    h.block_len = CLX_CHANNEL_BLOCK_SIZE;
    // The instrument's own files hold "VEXA-PRO" and then the int16 83, which reads as an "S".
    memcpy(h.HW, "VEXA-PRO", 8);
    h.HW[8] = 83;
    snprintf(h.VER, sizeof h.VER, "%dd%dd%d", 2, 9, 8);
    h.d44 = 4;
    h.d48 = 11;
    h.LFRQ = 50;
    h.LPFR = mt ? 160 : 16;
    h.HSN[0] = '0';
    h.HATT = coil ? 0.233 : 1.0;
    // The nominal value decides the kind of item later: 1000 makes SetCoilFromHeader see a coil, 0
    // a box. The kind field is not consulted for that.
    h.HNOM = coil ? 1000.0 : 0.0;
    return h;
}

CItemFileClx::CItemFileClx(QObject *parent) : CItemFile(parent)
{
    // The header struct has no initial values of its own. A zero NCHN makes lookups on an item
    // that was not loaded fail cleanly instead of reading an undefined count.
    memset(&m_header, 0, sizeof m_header);
}

QStringList CItemFileClx::GetExtensions() const
{
    return {tr("CLB"), tr("CLC")};
}

CItemFile *CItemFileClx::New() const
{
    return new CItemFileClx;
}

// Resets everything derived from a file together, so no fit, table or log flag of the previous
// calibration can answer for the next. The item's name, which IsNominalCoil depends on, is left
// alone.
void CItemFileClx::DoClear()
{
    memset(&m_header, 0, sizeof m_header);
    m_records.clear();
    m_corr.clear();
    m_models.clear();
    m_models_unfit.clear();
    m_scale = 1.0;
    m_coil = false;
    m_no_value_logged = false;
}

// Must run after each change of the header, because lookups and correction tables rely on both
// members. With HNOM 1000 the scale is -1000, so a coil value of 0.5 stands for -500 in
// GetCorrTable; a box keeps its values as they are.
void CItemFileClx::SetCoilFromHeader()
{
    m_coil = m_header.HNOM > kCoilHnomMin;
    m_scale = m_coil ? -m_header.HNOM : 1.0;
}

void CItemFileClx::SetHeader(const ClxFileHeader &h)
{
    m_header = h;
    // Tables and fits may have been made under another channel count or scale, so they go, and are
    // made again on demand. The records stay, which is why a record can hold fewer channels than
    // the new header states.
    m_corr.clear();
    m_models.clear();
    m_models_unfit.clear();
    SetCoilFromHeader();
}

// Empties the item first and stores the header only after all checks have passed, so a refused
// file leaves an empty item and not a mixture. A file with a header and no records is accepted;
// its lookups then find nothing, apart from a nominal coil's below 7.5 Hz.
bool CItemFileClx::DoLoad(const QString &path)
{
    DoClear();
    // A larger file holds more records than any channel count allows: it would be refused below.
    constexpr size_t kMaxBytes =
        CLX_HEADER_SIZE + (CLX_MAX_RECORDS + 1) * size_t(CLX_RECORD_HEAD_SIZE + CLX_CHANNEL_BLOCK_SIZE * CLX_MAX_CHANNELS);
    std::vector<uint8_t> all;
    if (ex_file_read(QFile::encodeName(path).constData(), kMaxBytes, &all) != 0) {
        CLOG_WARN("calibration %s: cannot be read", qPrintable(path));
        m_refusal = tr("文件无法读取，或超过标定文件的最大长度！");
        return false;
    }
    if (all.size() < CLX_HEADER_SIZE) {
        CLOG_WARN("calibration %s: %zu bytes, shorter than its header", qPrintable(path), all.size());
        m_refusal = tr("文件只有%1字节，短于%2字节的文件头！").arg(all.size()).arg(CLX_HEADER_SIZE);
        return false;
    }
    const uint8_t *bytes = all.data();
    ClxFileHeader h;
    ClxHeaderFromBytes(&h, bytes);
    // The count has to be checked before the record size is computed from it: a negative value
    // would turn into a huge size_t.
    if (h.NCHN < 0 || h.NCHN > CLX_MAX_CHANNELS) {
        CLOG_WARN("calibration %s: channel count %d outside 0 to %d", qPrintable(path), h.NCHN, CLX_MAX_CHANNELS);
        m_refusal = tr("通道数NCHN为%1，不在0到%2之间！").arg(h.NCHN).arg(CLX_MAX_CHANNELS);
        return false;
    }
    // With five channels a record takes 8 + 24 * 5 = 128 bytes. With no channels it still takes 8,
    // so the division below cannot be by zero.
    const size_t rec_size = CLX_RECORD_HEAD_SIZE + CLX_CHANNEL_BLOCK_SIZE * static_cast<size_t>(h.NCHN);
    const size_t body = static_cast<size_t>(all.size()) - CLX_HEADER_SIZE;
    const size_t count = body / rec_size;
    // The file has no record count: a copy cut short, or one with bytes after its records, ends
    // inside a record, and the frequencies it lacks would leave the calibration without a word.
    if (body % rec_size != 0) {
        CLOG_WARN("calibration %s: ends %zu bytes into record %zu of %zu bytes", qPrintable(path), body % rec_size,
                  count + 1, rec_size);
        m_refusal = tr("文件在第%1个记录中结束：该记录只有%2字节，应为%3字节（NCHN为%4）！")
                        .arg(count + 1)
                        .arg(body % rec_size)
                        .arg(rec_size)
                        .arg(h.NCHN);
        return false;
    }
    if (count > CLX_MAX_RECORDS) {
        CLOG_WARN("calibration %s: %zu records, more than %d", qPrintable(path), count, CLX_MAX_RECORDS);
        m_refusal = tr("文件有%1个记录，多于%2个！").arg(count).arg(CLX_MAX_RECORDS);
        return false;
    }
    m_records.reserve(count);
    const uint8_t *p = bytes + CLX_HEADER_SIZE;
    for (size_t i = 0; i < count; ++i, p += rec_size) {
        ClxRecord r;
        // The head is packed: mode at 0, the frequency at 2 and carried at 6. Each channel follows
        // with six floats, so the imaginary part of channel 1 lies at 8 + 24 + 4 = 36.
        r.mode = GetLe<int16_t>(p);
        r.freq = GetLe<float>(p + 2);
        r.carried = GetLe<int16_t>(p + 6);
        r.ch.resize(static_cast<size_t>(h.NCHN));
        for (int c = 0; c < h.NCHN; ++c)
            for (int k = 0; k < 6; ++k)
                r.ch[static_cast<size_t>(c)][static_cast<size_t>(k)] =
                    GetLe<float>(p + CLX_RECORD_HEAD_SIZE + CLX_CHANNEL_BLOCK_SIZE * c + 4 * k);
        m_records.push_back(std::move(r));
    }
    m_header = h;
    SetCoilFromHeader();
    return true;
}

bool CItemFileClx::DoSave(const QString &path) const
{
    const int n = m_header.NCHN;
    // The reader refuses such a count: a file written with it would never load again.
    if (n < 0 || n > CLX_MAX_CHANNELS || m_records.size() > CLX_MAX_RECORDS) {
        CLOG_WARN("calibration %s not saved: %d channels and %zu records (at most %d and %d)", qPrintable(path), n,
                  m_records.size(), CLX_MAX_CHANNELS, CLX_MAX_RECORDS);
        return false;
    }
    // Has to agree with the size DoLoad derives from the same NCHN, since the file holds nothing
    // else that tells where a record ends.
    const size_t rec_size = CLX_RECORD_HEAD_SIZE + CLX_CHANNEL_BLOCK_SIZE * static_cast<size_t>(n);
    std::vector<uint8_t> out(CLX_HEADER_SIZE + rec_size * m_records.size(), 0);
    ClxHeaderToBytes(m_header, out.data());
    uint8_t *rec = out.data() + CLX_HEADER_SIZE;
    for (const ClxRecord &r : m_records) {
        PutLe(rec, r.mode);
        PutLe(rec + 2, r.freq);
        PutLe(rec + 6, r.carried);
        for (int c = 0; c < n; ++c)
            for (int k = 0; k < 6; ++k) {
                // The header's channel count rules the layout: channels a record lacks are written
                // as zeros, and those beyond the count are left out.
                const float v = static_cast<size_t>(c) < r.ch.size() ? r.ch[static_cast<size_t>(c)][static_cast<size_t>(k)] : 0.0f;
                PutLe(rec + CLX_RECORD_HEAD_SIZE + CLX_CHANNEL_BLOCK_SIZE * c + 4 * k, v);
            }
        rec += rec_size;
    }
    return ex_file_save_bytes(QFile::encodeName(path).constData(), out.data(), out.size());
}

// An empty list counts as one mode; the loop does not run, so front() is not called on it.
bool CItemFileClx::IsOneMode() const
{
    for (const ClxRecord &r : m_records)
        if (r.mode != m_records.front().mode)
            return false;
    return true;
}

// Decided by the item's name and not by the header, so renaming the item changes which response it
// gives below 7.5 Hz. Upper and lower case are treated alike.
bool CItemFileClx::IsNominalCoil() const
{
    return m_name.toUpper().startsWith(QLatin1String(CLX_NOMINAL_COIL_CODE));
}

void CItemFileClx::NoValue(int c, float f, const char *why)
{
    // Building one correction table can fail at every bin, so the first failure is logged and the
    // rest stay silent until DoClear resets the flag.
    if (m_no_value_logged)
        return;
    m_no_value_logged = true;
    CLOG_WARN("calibration %s: no value for channel %d at %g Hz (%s)", qPrintable(m_name), c, static_cast<double>(f), why);
}

// Picks the source of the value: the nominal response or the fitted model for a coil below 7.5 Hz,
// otherwise DoInterpCal. The output is written only on success, and failures pass through NoValue.
bool CItemFileClx::DoGetCalValue(int c, int s, float f, std::complex<double> *out)
{
    if (c < 0 || c >= m_header.NCHN) {
        NoValue(c, f, "no such channel");
        return false;
    }
    // Without a record below 35 Hz to fit, the records answer at every frequency.
    if (f < kModelBelowHz && m_coil && (IsNominalCoil() || DoFitLowFreq(c))) {
        std::complex<double> m;
        if (IsNominalCoil()) {
            m = DoGetNominalValue(f);
        } else if (!DoGetModelValue(c, f, &m)) {
            // There is no fallback to interpolation here: records that the model failed to match
            // are not extrapolated towards low frequencies instead.
            NoValue(c, f, "the coil model does not fit the records");
            return false;
        }
        // The caller divides by the value, as by an interpolated one.
        const double a = std::abs(m);
        if (!(a > 0.0) || !std::isfinite(a)) {
            NoValue(c, f, "a model amplitude of 0 or below, or not a number");
            return false;
        }
        *out = m;
        return true;
    }
    if (!DoInterpCal(c, s, f, out)) {
        NoValue(c, f, "no record or an amplitude of 0 or below");
        return false;
    }
    return true;
}

// Interpolates amplitude and phase separately and linearly over frequency, between the two records
// around f or, outside the measured range, along the line through the two nearest. With amplitudes
// 3 at 12 Hz and 4 at 16 Hz, f = 20 gives 4 + 4 * 1 / 4 = 5.
bool CItemFileClx::DoInterpCal(int c, int s, float f, std::complex<double> *out) const
{
    // A coil uses its records whatever rate they were measured at, while a box at a known rate
    // uses only those of that rate's mode.
    const int mode = m_coil ? 0 : ModeOfRate(s);
    const size_t ci = static_cast<size_t>(c);
    // A record added or kept across a header change may carry fewer channels than the header counts.
    auto use = [&](const ClxRecord &r) { return (mode == 0 || r.mode == mode) && c >= 0 && ci < r.ch.size(); };

    // DoFindBracket: the highest frequency not above f and the lowest above it.
    Point lo, hi;
    for (const ClxRecord &r : m_records) {
        // Skips a record at nearly the same frequency as one already chosen, so of such duplicates
        // the first in the list is used while it remains the choice.
        if (!use(r) || (lo.r && Near(r.freq, lo.freq())) || (hi.r && Near(r.freq, hi.freq())))
            continue;
        if (r.freq <= f && (!lo.r || r.freq > lo.freq()))
            lo.r = &r;
        else if (r.freq > f && (!hi.r || r.freq < hi.freq()))
            hi.r = &r;
    }
    if (!lo.r || !hi.r) {
        // DoFindNearest: the two records nearest to f, for extrapolation.
        lo = Point();
        hi = Point();
        for (const ClxRecord &r : m_records) {
            if (!use(r) || (lo.r && Near(r.freq, lo.freq())) || (hi.r && Near(r.freq, hi.freq())))
                continue;
            const float d = std::fabs(r.freq - f);
            // The former nearest record moves to second place before the new one is stored. For f
            // = 20 and records at 8, 12 and 16 Hz, the pair ends as lo = 16 and hi = 12, so lo
            // need not be the lower frequency from here on.
            if (!lo.r || d < std::fabs(lo.freq() - f)) {
                hi = lo;
                lo.r = &r;
            } else if (!hi.r || d < std::fabs(hi.freq() - f)) {
                hi.r = &r;
            }
        }
    }
    if (!lo.r)
        return false;
    // A single usable frequency gives its own value everywhere.
    if (!hi.r)
        hi = lo;

    const float f1 = lo.freq(), f2 = hi.freq();
    const std::complex<float> z1(lo.r->ch[ci][0], lo.r->ch[ci][1]);
    const std::complex<float> z2(hi.r->ch[ci][0], hi.r->ch[ci][1]);
    const float a1 = std::abs(z1), a2 = std::abs(z2);
    float p1 = std::arg(z1), p2 = std::arg(z2);
    const float pi = static_cast<float>(M_PI);
    float a = a1, p;
    if (f1 != f2)
        a = a1 + (f - f1) * (a1 - a2) / (f1 - f2);
    // Brings the phases within half a turn of each other so that interpolation takes the short way
    // round. For 170 and -170 degrees the second becomes 190, and halfway between is 180; without
    // this it would be 0, the opposite direction.
    if (p1 - p2 > pi)
        p2 += 2 * pi;
    else if (p1 - p2 < -pi)
        p1 += 2 * pi;
    p = f1 != f2 ? p1 + (f - f1) * (p1 - p2) / (f1 - f2) : p1;
    // An amplitude of 0 or below (or none at all) is no calibration: the caller would divide by it.
    if (!(a > 0.0f))
        return false;
    *out = std::polar(static_cast<double>(a), static_cast<double>(p));
    return true;
}

// True means that a fit was made, not that it holds; DoGetModelValue checks m_models_unfit for
// that. An unfit model must still count here, or DoGetCalValue would go on to interpolate instead
// of refusing.
bool CItemFileClx::DoFitLowFreq(int c)
{
    if (m_models.contains(c))
        return true;
    std::vector<double> fs;
    std::vector<std::complex<double>> vs;
    const size_t ci = static_cast<size_t>(c);
    for (const ClxRecord &r : m_records) {
        // A record that is no number says nothing of the coil; the fit leaves it out as well.
        if (ci < r.ch.size() && r.freq < kFitBelowHz && std::isfinite(r.freq) && std::isfinite(r.ch[ci][0]) &&
            std::isfinite(r.ch[ci][1])) {
            fs.push_back(r.freq);
            vs.emplace_back(r.ch[ci][0], r.ch[ci][1]);
        }
    }
    if (fs.empty())
        return false;
    std::array<double, 3> p;
    const double rms = ClxFitModel(fs, vs, &p[0], &p[1], &p[2]);
    // Stored before it is judged, so a poor fit is neither computed nor warned about a second
    // time. A channel without usable records stores nothing and is searched again at the next
    // call.
    m_models.insert(c, p);
    double level = 0.0;
    if (!ClxFitHolds(fs, vs, rms, &level)) {
        m_models_unfit.insert(c);
        CLOG_WARN("calibration %s: the coil model of channel %d does not stand for its %d records below %g Hz (RMS "
                  "error %g against an RMS amplitude of %g, at most %g of it taken): no value below %g Hz",
                  qPrintable(m_name), c, static_cast<int>(fs.size()), kFitBelowHz, rms, level, CLX_FIT_MAX_REL_ERROR,
                  static_cast<double>(kModelBelowHz));
    }
    return true;
}

bool CItemFileClx::DoGetModelValue(int c, float f, std::complex<double> *out)
{
    if (!DoFitLowFreq(c) || m_models_unfit.contains(c))
        return false;
    const std::array<double, 3> &p = m_models[c];
    *out = ClxModelValue(p[0], p[1], p[2], f);
    return true;
}

std::complex<double> CItemFileClx::DoGetNominalValue(double f) const
{
    return ClxNominalValue(f, m_header.HNOM);
}

// Samples the calibration at ten points per decade, as the step factor is the tenth root of ten.
// Frequencies without a value are left out, so the curve can have gaps or be empty.
std::vector<ClxCurvePoint> CItemFileClx::GetResponseCurve(int c)
{
    const bool amt = m_coil && m_header.LPFR <= 18;
    const int rates_amt[] = {150, 2400, 24000};
    const int rates_mt[] = {15, 150, 2400};
    const int *rates = amt ? rates_amt : rates_mt;
    double f = amt ? 0.1 : 0.001;
    std::vector<ClxCurvePoint> curve;
    for (int i = 0; i < 3; ++i) {
        // The frequency runs on from one rate to the next, so the curve never steps back. For the
        // AMT set the first rate serves up to 0.45 * 150 = 67.5 Hz, the next up to 1080 Hz and the
        // last up to 10800 Hz.
        for (; f < 0.45 * rates[i]; f *= 1.2589254117941673) {
            std::complex<double> v;
            if (DoGetCalValue(c, rates[i], static_cast<float>(f), &v))
                curve.push_back({f, std::abs(v), std::arg(v) * 180.0 / M_PI});
        }
    }
    return curve;
}

namespace {

// Writes the lines, each ending in CR LF, as Latin-1 text.
bool WriteText(const QString &path, const QString &text)
{
    const QByteArray b = text.toLatin1();
    return ex_file_save_bytes(QFile::encodeName(path).constData(), b.constData(), static_cast<size_t>(b.size()));
}

} // namespace

// Exports channel 0 alone, in three columns of width 15. When there is no value at all, the file
// holds just the heading.
bool CItemFileClx::ExportCurve(const QString &path)
{
    QString text;
    QTextStream ts(&text);
    ts.setFieldWidth(15);
    ts << "Freq" << "Amp" << "Ph";
    // The field width stays in force for later writes, so it is set to 0 before the line end;
    // otherwise CR LF would be padded with spaces too.
    ts.setFieldWidth(0);
    ts << "\r\n";
    for (const ClxCurvePoint &p : GetResponseCurve(0)) {
        ts.setFieldWidth(15);
        ts << p.freq << p.amp << p.phase_deg;
        ts.setFieldWidth(0);
        ts << "\r\n";
    }
    ts.flush();
    return WriteText(path, text);
}

bool CItemFileClx::ExportText(const QString &path)
{
    QString text;
    QTextStream ts(&text);
    auto line = [&](const char *label, const QString &value) {
        ts.setFieldWidth(10);
        ts << label;
        ts.setFieldWidth(0);
        ts << value << "\r\n";
    };
    auto num = [](double v, const char *fmt) { return QString::asprintf(fmt, v); };
    DateTime dt = ex_datetime_from_bytes(m_header.UTC);
    line("FILE: ", m_name);
    line("UTC: ", TimeToText(ex_datetime_to_time(dt)));
    line("SNUM: ", QString::number(m_header.SNUM));
    line("NCHN: ", QString::number(m_header.NCHN));
    line("HW: ", FieldText(m_header.HW));
    line("VER: ", FieldText(m_header.VER));
    line("LFRQ: ", QString::number(m_header.LFRQ));
    line("LPFR: ", QString::number(m_header.LPFR));
    if (m_header.HNOM > 0.0) {
        line("HSN: ", FieldText(m_header.HSN));
        line("HATT: ", num(m_header.HATT, "%g"));
        line("HNOM: ", num(m_header.HNOM, "%g"));
        line("CPHC: ", num(m_header.CPHC, "%g"));
        std::array<double, 3> p = {0.0, 0.0, 0.0};
        // Fits the channel now if no lookup has done so yet. Without usable low records the three
        // parameters are printed as zeros.
        if (DoFitLowFreq(0))
            p = m_models[0];
        line("A: ", num(p[0], "%g"));
        line("LC: ", num(p[1], "%g"));
        line("RC: ", num(p[2], "%g"));
    }
    const int n = m_header.NCHN;
    // Prints one heading and the chosen records: all of them, or those of one mode. In the second
    // case records of mode 2 above 11500 Hz are left out.
    auto table = [&](int mode, bool all) {
        ts.setFieldWidth(5);
        ts << "Mode";
        ts.setFieldWidth(10);
        ts << "Freq";
        ts.setFieldWidth(8);
        for (int c = 1; c <= n; ++c)
            ts << QString("Amp%1").arg(c);
        ts.setFieldWidth(3);
        ts << " ";
        ts.setFieldWidth(8);
        for (int c = 1; c <= n; ++c)
            ts << QString("Ph%1").arg(c);
        ts.setFieldWidth(3);
        ts << " ";
        ts.setFieldWidth(7);
        for (int c = 1; c <= n; ++c)
            ts << QString("Err%1").arg(c);
        ts.setFieldWidth(0);
        ts << "\r\n";
        for (const ClxRecord &r : m_records) {
            if (!all && (r.mode != mode || (mode == 2 && r.freq > 11500.0f)))
                continue;
            ts.setFieldWidth(5);
            ts << mode;
            ts.setFieldWidth(10);
            ts << static_cast<double>(r.freq);
            ts.setFieldWidth(8);
            for (const auto &b : r.ch)
                ts << num(std::hypot(b[0], b[1]), "%.4lf");
            ts.setFieldWidth(3);
            ts << " ";
            ts.setFieldWidth(8);
            for (const auto &b : r.ch)
                ts << num(PhaseDeg(b[0], b[1]), "%.2lf");
            ts.setFieldWidth(3);
            ts << " ";
            ts.setFieldWidth(7);
            for (const auto &b : r.ch)
                ts << num(b[2], "%.4lf");
            ts.setFieldWidth(0);
            ts << "\r\n";
        }
    };
    if (IsOneMode()) {
        table(-1, true);
    } else {
        // Modes 5 to 2 run from the lowest sample rate to the highest, each with its own heading,
        // even if it has no records. Records of other modes do not appear in such a file.
        for (int mode : {5, 4, 3, 2})
            table(mode, false);
    }
    ts.flush();
    return WriteText(path, text);
}

// Builds a table on first use and then returns the stored one. The reference points into m_corr,
// so do not keep it across DoLoad, BuildFromCurve or SetHeader, which clear that map.
const std::vector<std::complex<double>> &CItemFileClx::GetCorrTable(int c, int s, int n)
{
    auto &per_ch = m_corr[c];
    const QPair<int, int> key(s, n);
    auto it = per_ch.find(key);
    if (it != per_ch.end())
        return it.value();
    // Starts with ones, so a bin without a calibration passes through unchanged, as does bin 0,
    // which the loop leaves out.
    std::vector<std::complex<double>> t(static_cast<size_t>(std::max(n / 2, 0)), 1.0);
    for (int k = 1; k < n / 2; ++k) {
        std::complex<double> v;
        // Bin k lies at k * s / n Hz: for s = 2400 and n = 1200, bin 30 is at 60 Hz. The
        // conversion to double comes first, so the division keeps its fraction and the product
        // cannot overflow an int.
        if (DoGetCalValue(c, s, static_cast<float>(static_cast<double>(k) * s / n), &v))
            t[static_cast<size_t>(k)] = 1.0 / (m_coil ? v * m_scale : v);
    }
    return per_ch.insert(key, std::move(t)).value();
}

std::complex<double> CItemFileClx::GetCorrFactor(int c, int s, int n, int k)
{
    // Stops bad arguments before GetCorrTable, which would otherwise store an entry for a channel
    // that does not exist. A bin outside the table also gets 1, meaning no correction.
    if (c < 0 || c >= m_header.NCHN || n <= 0)
        return 1.0;
    const auto &t = GetCorrTable(c, s, n);
    return k >= 0 && static_cast<size_t>(k) < t.size() ? t[static_cast<size_t>(k)] : 1.0;
}

// Multiplies in place, so calling it twice corrects twice. The caller must supply at least n/2
// bins.
void CItemFileClx::ApplyCorr(int c, int s, int n, std::complex<double> *bins)
{
    if (c < 0 || c >= m_header.NCHN || n <= 0)
        return;
    const auto &t = GetCorrTable(c, s, n);
    for (size_t k = 0; k < t.size(); ++k)
        bins[k] *= t[k];
}

// Replaces whatever the item held with one record per point, as many as the shortest of the three
// lists has. Amplitudes must not be negative, which std::polar does not define.
void CItemFileClx::BuildFromCurve(const std::vector<double> &freq, const std::vector<double> &amp,
                                  const std::vector<double> &phase_deg, double hnom, const char *serial)
{
    DoClear();
    m_header = ClxMakeHeader(true, false);
    m_header.HNOM = hnom;
    memset(m_header.HSN, 0, sizeof m_header.HSN);
    // Copies at most 11 characters; the field was cleared just before, so a longer serial is cut
    // and still ends in a NUL.
    strncpy(m_header.HSN, serial, sizeof m_header.HSN - 1);
    const size_t n = std::min({freq.size(), amp.size(), phase_deg.size()});
    for (size_t i = 0; i < n; ++i) {
        const std::complex<double> z = std::polar(amp[i], phase_deg[i] * M_PI / 180.0);
        const float re = static_cast<float>(z.real()), im = static_cast<float>(z.imag());
        // Mode -1 matches no sample rate, so these records are found at the known rates only if
        // the item counts as a coil, which needs hnom above 1e-6.
        m_records.push_back({-1, static_cast<float>(freq[i]), 1, {{re, im, 0.0f, 0.0f, re, im}}});
    }
    SetCoilFromHeader();
}

CMgrItemFileClx::CMgrItemFileClx(CItemFile *prototype, QObject *parent) : CMgrItemFile(prototype, parent)
{
    m_title = tr("标定文件");
}
