// The CSAMT measurement over stations: the applied measurement block (that of the running or last
// started measurement, from which the result's frequencies and geometry come), the copy the
// parameter page edits, the loaded coil calibration files, and the result laid out over the
// electric channels of the stations' sent layouts (one result channel per electric channel, in
// station and then channel order). The layout operations of the parameter page (numbering the
// electric channels, choosing the compute coil) work on the stations' working layouts.
// GUI thread only; the stations' layouts are copied under their own locks.
#ifndef VEXA_CORE_MEAS_GEO_MEAS_CSAMT_H
#define VEXA_CORE_MEAS_GEO_MEAS_CSAMT_H

#include <cstdio>
#include <memory>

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
    // When station 0 is a CSAMT station: its block becomes the applied and the edited one, then
    // InitResult. Nothing changes otherwise.
    void LoadParamFromGeoAcq() override;
    const void *GetParamMeas() override { return &m_param_meas; }
    // The CSAMT computation is not built yet: nothing changes.
    bool DoCalResult(CGeoAcq *acq) override;
    // The edited block becomes the applied one.
    void ApplyParamMeas() override;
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
    // Lays the result out again; the computation comes with the method.
    void RecalAllResults();
    // The CRS body into a file the caller opened (and closes): the result, the applied block and
    // every station's sent layout in station order. False when a write or the flush failed.
    bool SaveResToFile(FILE *f);

private:
    CsamtPrmMeas m_param_meas{};
    CsamtPrmMeas m_param_meas_edit{};
    CCsamtRes m_res_csamt;
    CMgrItemFileClx m_mgr_clx;
};

#endif
