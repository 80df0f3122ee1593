// The CSAMT measurement over stations: the applied measurement block (that of the running or last
// started measurement, from which the result's frequencies and geometry come), the copy the
// parameter page edits, the loaded coil calibration files, and the result laid out over the
// electric channels of the stations' sent layouts (one result channel per electric channel, in
// station and then channel order). The layout operations of the parameter page (numbering the
// electric channels, choosing the compute coil) work on the stations' working layouts.
//
// Each electric channel's results come from its station's spectra paired with those of the
// magnetic channel carrying the coil its sent layout names (cal_coil_name), the magnetic spectrum
// corrected by that coil's calibration file: the Cagniard resistivity (E / H)^2 / (5 f), E in mV/km,
// and the impedance phase, beside the field amplitudes and phases. E and H items pair by stack
// block; a point from two blocks is final and stays until the next layout.
// GUI thread only; the stations' layouts are copied under their own locks, a channel's spectra
// under one hold of its array's lock, never two arrays' locks at once.
#ifndef VEXA_CORE_MEAS_GEO_MEAS_CSAMT_H
#define VEXA_CORE_MEAS_GEO_MEAS_CSAMT_H

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <QString>

#include "core/items/item_clx.h"
#include "core/meas/geo_meas.h"
#include "processing/csamt_prm.h"
#include "processing/result.h"

class CGeoAcqCsamt;

class CGeoMeasCsamt : public CGeoMeas {
    Q_OBJECT
public:
    // Both blocks the defaults (CsamtPubInitPrmMeas), empty result, no calibration file.
    CGeoMeasCsamt();
    ~CGeoMeasCsamt() override;

    // first_pole + mn x n (n taken as unsigned 16-bit): the M electrode of electric channel n.
    float GetPolePos(int n) override;
    // Station name and indexes, the sent layout's site number and type, MN, the position of that
    // site and the transmitter-receiver distance.
    void GetChInfo(int idx_dev, int idx_dev_ch, ResChInfo *info) override;
    // "%1/%2": the final frequencies of the result channel and freq_num.
    QString GetProgressText(int idx_ch) override;
    // The block of the first CSAMT station whose last parameter reply was not refused becomes the
    // applied and the edited one, then RecalAllResults, so that the spectra the stations still hold
    // show again. A station whose reply stands refused holds the centre's values, not its own, and
    // is passed over; nothing changes when no station is left.
    void LoadParamFromGeoAcq() override;
    const void *GetParamMeas() override { return &m_param_meas; }
    // The points that the station's spectra reach and that are not final: its own electric
    // channels, then every result channel whose compute coil one of its magnetic channels carries.
    // A station whose array has another shape than the applied block (an 80 reply reshapes it on
    // "Cmd_Recv") is left for this pass. Emits resAllCalOk() once per layout, after a pass that
    // stored a point, when every point is settled: final, its harmonic above half the sample rate,
    // no magnetic channel for its compute coil, or its pair refused (a calibration without a value
    // there, an electric amplitude of 0, ...). True when a point was stored.
    bool DoCalResult(CGeoAcq *acq) override;
    // The marks of the new layout: nothing refused, nothing logged, resAllCalOk() not yet sent.
    void DoAfterInitResult() override;
    // The edited block becomes the applied one.
    void ApplyParamMeas() override;
    // The applied block and every CSAMT station's block and sent layout, which a start changes
    // before it is sent and the results, rows and CRS of the run before are made from.
    void KeepBeforeStart() override;
    void GiveBackBeforeStart() override;
    // freq_num, bounded to the table (0 to CSAMT_MAX_FREQ_NUM).
    int GetFreqNum() override;
    int GetHarmNum() override;
    // The table's frequency idx_freq x the order of harmonic idx_harm; 0 where it is not defined.
    float GetFreq(int idx_freq, int idx_harm) override;
    // ch_type and site_no of the channel in the station's sent layout; 0 for a station that is not
    // a CSAMT object. idx_dev below the station count and idx_dev_ch below MAX_CH_NUM assert.
    int GetChType(int idx_dev, int idx_dev_ch) override;
    int GetChSiteNo(int idx_dev, int idx_dev_ch) override;
    float GetDistMN() override { return m_param_meas.mn; }

    CsamtPrmMeas *GetParamMeasApplied() { return &m_param_meas; }
    CsamtPrmMeas *GetParamMeasEdit() { return &m_param_meas_edit; }
    // The loaded CLC coil calibration files; owned by the measurement.
    CMgrItemFileClx *GetMgrClx() { return &m_mgr_clx; }
    // Station i as a CSAMT object; empty when it is missing or of another method.
    std::shared_ptr<CGeoAcqCsamt> GetGeoAcqCsamt(int i) const;
    // A loaded calibration file has that base name (case ignored).
    bool HasClx(const QString &coil) const;
    // Some station's working layout has a magnetic channel whose coil name is exactly coil (UTF-8).
    bool HasCoilName(const QString &coil) const;
    // Numbers the electric channels of the working layouts 0, 1, 2, ... across the stations in
    // order, each station's channels 0 to 5.
    void RenumberECh();
    // Moves every electric channel of the working layouts to the next coil: the first magnetic
    // channel's coil (stations, then channels, in order) that differs from the compute coil the
    // first electric channel with one names; that coil again when there is no other.
    void AssignCalCoils();
    // Lays the result out again (InitResult), then DoCalResult for every station in order;
    // resultUpdated() when a point was stored. After calibration files are loaded or cleared.
    void RecalAllResults() override;
    // The first magnetic channel of the sent layouts (stations, then channels, in order) whose
    // coil name is exactly coil; false when none carries it.
    bool FindHCh(const char *coil, int *idx_dev_h, int *idx_ch_h) const;
    // Calibration of the coil on that magnetic channel (sent layout) at the harmonic's frequency:
    // channel 0 of the CLC file named after the coil, any rate class, times the file's scale.
    // Without a file amplitude 1 and phase 0. False, with 1 and 0, when the file has no value
    // there: no coil file (its HNOM 0 or below, or not a number), no value from its records or its
    // model, or a value not finite or of modulus 0 (logged once per coil and layout). A null
    // station or a channel outside 0-5 asserts; idx_freq must lie within the applied block's table.
    bool GetHCal(int idx_freq, int idx_harm, CGeoAcqCsamt *acq_h, int idx_ch_dev_h, float *amp, float *phase);
    // Computes and stores one point of the electric channel from the magnetic channel's spectra;
    // false when nothing was stored (no pair, a refused pair, a channel the result lacks, or an
    // array of another shape).
    bool CalCsamtPoint(int idx_freq, int idx_harm, CGeoAcqCsamt *acq_e, int idx_ch_e, CGeoAcqCsamt *acq_h,
                       int idx_ch_h);
    // The CRS body into a file the caller opened (and closes): the result, the applied block and
    // every station's sent layout in station order. False when a write or the flush failed.
    bool SaveResToFile(FILE *f);

private:
    // What KeepBeforeStart kept: the applied block, and per station its block and sent layout.
    struct BeforeStart {
        bool kept = false;
        CsamtPrmMeas meas;
        std::vector<std::tuple<std::weak_ptr<CGeoAcqCsamt>, CsamtPrmMeas, CsamtPrmCh>> sent;
    };
    BeforeStart m_before_start;
    // What one computation pass reads once: the sent layouts, the result channels' records and the
    // channels' spectra.
    struct Pass;
    bool CalChannel(Pass &pass, int k, int dev_e, int ch_e, int dev_h, int ch_h);
    bool CalPoint(Pass &pass, int k, int f, int h, int dev_e, int ch_e, int dev_h, int ch_h, ResItem item);
    // Every point settled, in the sense of DoCalResult.
    bool AllSettled(Pass &pass);
    // GetHCal for a coil name.
    bool CalValue(const char *coil, float freq, float *amp, float *phase);

    CsamtPrmMeas m_param_meas{};
    CsamtPrmMeas m_param_meas_edit{};
    CCsamtRes m_res_csamt;
    CMgrItemFileClx m_mgr_clx;
    // Per result item of the layout: a refused pair, logged once.
    std::vector<uint8_t> m_refused;
    bool m_all_ok_sent = false;
    // Coils whose calibration file gave no value, logged once per layout.
    std::set<std::string> m_cal_none_logged;
    // Result channels whose electric amplitude was 0, logged once per layout.
    std::set<int> m_e_none_logged;
};

#endif
