// The choices the SIP parameter pages (array SIP and single-station SIP) offer: the waveform table,
// the base frequencies and the current-sensor ratios, and how a parameter block finds its entry in
// them. Plain functions; the lists are made anew on each call (texts in the current language).
#ifndef VEXA_CORE_ACQ_SIP_TABLES_H
#define VEXA_CORE_ACQ_SIP_TABLES_H

#include <cstdint>
#include <string>

#include <QString>
#include <QStringList>
#include <QVector>

// One entry of a waveform list: its name, and the waveform and harmonic count of the block.
struct SipWaveType {
    QString name;
    int32_t waveform = 0;
    int32_t harm_num = 0;
};

enum : int {
    SIP_BASE_FREQ_START = 4, // "1/16": the base frequency a new page shows
    SIP_UI_RATIO_START = 1,  // "25mV/A"
};

// The five waveforms, in item order: five-order spread spectrum (16 harmonics), three- and five-order
// multi-frequency (pseudo random, 3 and 5), three-order square (3), double frequency of ratio 9 (2).
QVector<SipWaveType> SipWaveTypeList();
// The 15 base frequencies 2^(k - 8) Hz, k = 0 .. 14, and their texts "1/256" .. "64".
QVector<float> SipBaseFreqList();
QStringList SipBaseFreqTexts();
// The five current-sensor ratios in V per A and their texts "12.5mV/A" .. "1000mV/A".
QVector<float> SipUiRatioList();
QStringList SipUiRatioTexts();

// The first entry with that waveform and harmonic count; -1 when none has both.
int SipWaveTypeIndex(const QVector<SipWaveType> &list, int32_t waveform, int32_t harm_num);
// A waveform and harmonic count the list lacks (a station's or a file's, such as the spread-spectrum
// wave of 3 harmonics a fresh station holds), named by its wave and its count: the pages show it as
// an item of its own and write it back unchanged, for an entry of the list would be a wave nobody
// chose.
SipWaveType SipWaveTypeHeld(int32_t waveform, int32_t harm_num);
// The first value within 1e-6 of value; 0 when none is.
int SipValueIndex(const QVector<float> &list, float value);
// The value a page stores for item idx of list (fallback for none): held itself where idx is the
// item the page shows for held, so that a value a station or a file gave a hair off an item goes back
// as it came; the item's value where another item was chosen.
float SipListValueKeeping(const QVector<float> &list, int idx, float held, float fallback);

struct SipPrmMeas;
// Whether the pages' lists offer the block's base frequency and current-sensor ratio. False with the
// key and the value of the first they do not: a page would show another item for it and store that
// at its next save.
bool SipListsOffer(const SipPrmMeas &prm, std::string *key, std::string *value);

#endif
