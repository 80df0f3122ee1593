// The CSAMT measurement over stations: the applied measurement block (that of the running or last
// started measurement, from which the result's frequencies and geometry come), the copy the
// parameter page edits, and the result laid out over the stations' electric channels. The
// apparent-resistivity computation, the coil calibrations and the result file come with the CSAMT
// method; until then no station's spectra change a result.
#ifndef VEXA_CORE_MEAS_GEO_MEAS_CSAMT_H
#define VEXA_CORE_MEAS_GEO_MEAS_CSAMT_H

#include "core/meas/geo_meas.h"
#include "processing/csamt_prm.h"
#include "processing/result.h"

class CGeoMeasCsamt : public CGeoMeas {
    Q_OBJECT
public:
    // Both blocks the defaults (CsamtPubInitPrmMeas), empty result.
    CGeoMeasCsamt();
    ~CGeoMeasCsamt() override;

    // first_pole + mn x n (n taken as unsigned 16-bit).
    float GetPolePos(int n) override;
    // Station name and indexes, the channel record's site number and type, MN, the position of
    // that site and the line distance.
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
    int GetChType(int idx_dev, int idx_dev_ch) override;
    int GetChSiteNo(int idx_dev, int idx_dev_ch) override;
    float GetDistMN() override { return m_param_meas.mn; }

    CsamtPrmMeas *GetParamMeasApplied() { return &m_param_meas; }
    CsamtPrmMeas *GetParamMeasEdit() { return &m_param_meas_edit; }
    // Lays the result out again; the computation comes with the method.
    void RecalAllResults();

private:
    CsamtPrmMeas m_param_meas{};
    CsamtPrmMeas m_param_meas_edit{};
    CCsamtRes m_res_csamt;
};

#endif
