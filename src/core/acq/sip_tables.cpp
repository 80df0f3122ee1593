/*
 * Builds the waveform, base-frequency and sensor-ratio lists and matches a parameter block's
 * values against them. An item index is the link between a list, its texts and a stored value, so
 * the value and text functions must keep the same order and length. Waveforms are matched exactly
 * on two integers, frequencies and ratios within a float tolerance. Lookups for display fall back
 * to item 0, while the check of what the lists offer needs a search that reports a miss.
 */
#include "core/acq/sip_tables.h"

#include <cmath>
#include <cstdio>

#include <QCoreApplication>

#include "processing/sip_prm.h"

namespace {

constexpr int kBaseFreqNum = 15;
constexpr int kFirstExp = -8;        // the first base frequency is 2^-8 Hz
// Absolute, not relative: far below the smallest gap between entries (1/256 Hz, 0.0125 V/A), so at
// most one can match. At 32 and 64 Hz neighbouring floats lie further apart than this, so only the
// exact value matches there.
constexpr float kMatchTol = 1e-6f;   // a block's value matches an entry this close

} // namespace

QVector<SipWaveType> SipWaveTypeList()
{
    const struct {
        const char *name;
        int32_t waveform;
        int32_t harm_num;
    } rows[] = {
        {QT_TRANSLATE_NOOP("SipWaveType", "五阶扩频波"), SIP_WAVE_SPREAD_SPECTRUM, 16},
        {QT_TRANSLATE_NOOP("SipWaveType", "三阶多频波"), SIP_WAVE_PSEUDO_RANDOM, 3},
        {QT_TRANSLATE_NOOP("SipWaveType", "五阶多频波"), SIP_WAVE_PSEUDO_RANDOM, 5},
        {QT_TRANSLATE_NOOP("SipWaveType", "三阶方波"), SIP_WAVE_SQUARE, 3},
        {QT_TRANSLATE_NOOP("SipWaveType", "9倍双频波"), SIP_WAVE_DOUBLE_FREQ, 2},
    };
    QVector<SipWaveType> list;
    // The table holds only marked source texts; translating here, on each call, lets the names
    // follow the current language.
    for (const auto &r : rows)
        list.append({QCoreApplication::translate("SipWaveType", r.name), r.waveform, r.harm_num});
    return list;
}

QVector<float> SipBaseFreqList()
{
    QVector<float> list;
    for (int k = 0; k < kBaseFreqNum; ++k)
        list.append(std::ldexp(1.0f, k + kFirstExp));
    return list;
}

QStringList SipBaseFreqTexts()
{
    QStringList texts;
    for (int k = 0; k < kBaseFreqNum; ++k) {
        const int e = k + kFirstExp;
        // The exponent's sign picks the form: k = 4 gives e = -4 and "1/16", k = 8 gives e = 0 and
        // "1".
        texts << (e < 0 ? QStringLiteral("1/%1").arg(1 << -e) : QString::number(1 << e));
    }
    return texts;
}

QVector<float> SipUiRatioList()
{
    return {0.0125f, 0.025f, 0.0625f, 0.125f, 1.0f};
}

QStringList SipUiRatioTexts()
{
    return {QStringLiteral("12.5mV/A"), QStringLiteral("25mV/A"), QStringLiteral("62.5mV/A"),
            QStringLiteral("125mV/A"), QStringLiteral("1000mV/A")};
}

int SipWaveTypeIndex(const QVector<SipWaveType> &list, int32_t waveform, int32_t harm_num)
{
    for (int i = 0; i < list.size(); ++i) {
        // The waveform alone is ambiguous: the pseudo-random one stands in the list with 3 and
        // with 5 harmonics.
        if (list[i].waveform == waveform && list[i].harm_num == harm_num)
            return i;
    }
    return -1;
}

SipWaveType SipWaveTypeHeld(int32_t waveform, int32_t harm_num)
{
    const char *name = nullptr;
    switch (waveform) {
    case SIP_WAVE_SQUARE: name = QT_TRANSLATE_NOOP("SipWaveType", "方波"); break;
    case SIP_WAVE_PSEUDO_RANDOM: name = QT_TRANSLATE_NOOP("SipWaveType", "多频波"); break;
    case SIP_WAVE_SPREAD_SPECTRUM: name = QT_TRANSLATE_NOOP("SipWaveType", "扩频波"); break;
    case SIP_WAVE_DOUBLE_FREQ: name = QT_TRANSLATE_NOOP("SipWaveType", "双频波"); break;
    default: break;
    }
    // A waveform outside the four cases is named by its number, so it can still be told apart.
    const QString wave = name ? QCoreApplication::translate("SipWaveType", name)
                              : QCoreApplication::translate("SipWaveType", "波形%1").arg(waveform);
    return {QCoreApplication::translate("SipWaveType", "%1（%2个谐波）").arg(wave).arg(harm_num), waveform, harm_num};
}

int SipValueIndex(const QVector<float> &list, float value)
{
    for (int i = 0; i < list.size(); ++i) {
        if (std::fabs(list[i] - value) < kMatchTol)
            return i;
    }
    return 0;
}

float SipListValueKeeping(const QVector<float> &list, int idx, float held, float fallback)
{
    if (idx < 0 || idx >= list.size())
        return fallback;
    // Both tests are needed. For a held 3 Hz SipValueIndex also gives 0, its answer for no match;
    // the tolerance test then fails and choosing item 0 stores 1/256 Hz, not 3.
    return std::fabs(list[idx] - held) < kMatchTol && SipValueIndex(list, held) == idx ? held : list[idx];
}

namespace {

// The entry within the match tolerance of value; -1 when none is.
int FindValue(const QVector<float> &list, float value)
{
    for (int i = 0; i < list.size(); ++i) {
        if (std::fabs(list[i] - value) < kMatchTol)
            return i;
    }
    return -1;
}

bool Refuse(const char *k, double v, std::string *key, std::string *value)
{
    char text[64];
    // Nine significant digits tell any two floats apart, so a value just off an entry does not
    // print as that entry.
    snprintf(text, sizeof text, "%.9g", v);
    *key = k;
    *value = text;
    return false;
}

} // namespace

bool SipListsOffer(const SipPrmMeas &prm, std::string *key, std::string *value)
{
    // FindValue rather than SipValueIndex, whose 0 could mean either the first entry or none. On
    // success key and value stay untouched.
    if (FindValue(SipBaseFreqList(), prm.base_freq) < 0)
        return Refuse("base_freq", double(prm.base_freq), key, value);
    if (FindValue(SipUiRatioList(), prm.volt_to_curr) < 0)
        return Refuse("volt_to_curr", double(prm.volt_to_curr), key, value);
    return true;
}
