// CLB (instrument box) and CLC (induction coil) calibration files: a 132-byte header and one record
// per calibration frequency with a complex value per channel, looked up by channel, sample rate and
// frequency. A calibration file comes from outside: the reader bounds the channel and record counts
// and refuses what it cannot take whole. GUI thread, like the managers.
#pragma once

#include "core/items/item.h"

#include <QMap>
#include <QPair>
#include <QSet>

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

enum {
    CLX_HEADER_SIZE = 132,
    CLX_RECORD_HEAD_SIZE = 8,
    CLX_CHANNEL_BLOCK_SIZE = 24,
    CLX_MAX_CHANNELS = 64,
    CLX_MAX_RECORDS = 4096,
    CLX_TEXT_SIZE = 12,
};

struct ClxFileHeader {
    uint8_t UTC[8];      // DateTime bytes
    int16_t SNUM;
    int16_t NCHN;
    int16_t header_len;
    int16_t w14;
    int16_t kind;        // 2049 box, 2050 coil
    int16_t block_len;
    char HW[CLX_TEXT_SIZE];
    char VER[CLX_TEXT_SIZE];
    int32_t d44;
    int32_t d48;
    int32_t LFRQ;
    int32_t d56;
    int32_t LPFR;
    char HSN[CLX_TEXT_SIZE];
    double HATT;
    double HNOM;
    double CPHC;
    uint8_t b100;
    uint8_t reserved[31];
};

void ClxHeaderFromBytes(ClxFileHeader *h, const uint8_t in[CLX_HEADER_SIZE]);
void ClxHeaderToBytes(const ClxFileHeader &h, uint8_t out[CLX_HEADER_SIZE]);
// The header of a new calibration of a box or a coil, with the AMT (16) or MT (160) filter setting.
ClxFileHeader ClxMakeHeader(bool coil, bool mt);

struct ClxRecord {
    int16_t mode;      // 2: 24000 Hz, 3: 2400 Hz, 4: 150 Hz, 5: 15 Hz, -1: built from a curve
    float freq;
    int16_t carried;
    std::vector<std::array<float, 6>> ch; // re, im, error, -, re2, im2
};

struct ClxCurvePoint {
    double freq;
    double amp;
    double phase_deg;
};

class CItemFileClx : public CItemFile {
    Q_OBJECT
public:
    explicit CItemFileClx(QObject *parent = nullptr);

    QStringList GetExtensions() const override;
    CItemFile *New() const override;
    bool DoLoad(const QString &path) override;

    // The calibration of channel c for sample rate s at f. False, with *out left alone, when there
    // is no value to use: a channel at or above NCHN, no record to take, an amplitude of 0 or below
    // (or, from the coil model, not a number), or a coil model that does not fit its records. The
    // first such lookup of each load is logged.
    bool DoGetCalValue(int c, int s, float f, std::complex<double> *out);
    bool DoSave(const QString &path) const;
    bool ExportText(const QString &path);
    bool ExportCurve(const QString &path);
    std::vector<ClxCurvePoint> GetResponseCurve(int c);

    // Correction factors 1/calibration for the n/2 bins of a transform of length n at rate s; 1
    // where there is no calibration.
    const std::vector<std::complex<double>> &GetCorrTable(int c, int s, int n);
    std::complex<double> GetCorrFactor(int c, int s, int n, int k);
    void ApplyCorr(int c, int s, int n, std::complex<double> *bins);

    // The coil model of channel c below 7.5 Hz; false when the channel has no record below 35 Hz or
    // its fit does not hold (ClxFitHolds).
    bool DoGetModelValue(int c, float f, std::complex<double> *out);
    std::complex<double> DoGetNominalValue(double f) const;
    // Fits channel c once per load, leaving out records that are no numbers, and logs a fit that does
    // not hold; false when it has no such record below 35 Hz to fit.
    bool DoFitLowFreq(int c);

    // A one-channel coil item from a curve (phases in degrees).
    void BuildFromCurve(const std::vector<double> &freq, const std::vector<double> &amp,
                        const std::vector<double> &phase_deg, double hnom, const char *serial);

    const ClxFileHeader &GetHeader() const { return m_header; }
    void SetHeader(const ClxFileHeader &h);
    const std::vector<ClxRecord> &GetRecords() const { return m_records; }
    void AddRecord(const ClxRecord &r) { m_records.push_back(r); }
    double GetScale() const { return m_scale; }
    bool IsCoil() const { return m_coil; }
    bool IsCoilMt() const { return m_coil && m_header.LPFR >= 160; }
    bool IsCoilAmt() const { return m_coil && m_header.LPFR < 19; }
    bool IsOneMode() const;
    bool IsNominalCoil() const;

private:
    void DoClear();
    void SetCoilFromHeader();
    bool DoInterpCal(int c, int s, float f, std::complex<double> *out) const;
    void NoValue(int c, float f, const char *why);

    ClxFileHeader m_header;
    std::vector<ClxRecord> m_records;
    QMap<int, QMap<QPair<int, int>, std::vector<std::complex<double>>>> m_corr;
    QMap<int, std::array<double, 3>> m_models; // A, LC, RC
    QSet<int> m_models_unfit;                  // fitted, but too far off the records to stand for the coil
    double m_scale = 1.0;
    bool m_coil = false;
    bool m_no_value_logged = false;
};

// The coil type whose files answer below 7.5 Hz with the nominal response.
extern const char CLX_NOMINAL_COIL_CODE[];

class CMgrItemFileClx : public CMgrItemFile {
    Q_OBJECT
public:
    explicit CMgrItemFileClx(CItemFile *prototype, QObject *parent = nullptr);
};
