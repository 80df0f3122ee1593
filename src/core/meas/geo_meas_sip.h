// The SIP measurement over stations (array SIP and single-station SIP "DAX"): its measurement block
// and its per-harmonic result, laid out over the stations' electric channels. The SIP computation,
// the composed result, the result file and the parameter file come with the SIP method; until then
// no station's spectra change a result.
#ifndef VEXA_CORE_MEAS_GEO_MEAS_SIP_H
#define VEXA_CORE_MEAS_GEO_MEAS_SIP_H

#include "core/meas/geo_meas.h"
#include "processing/result.h"
#include "processing/sip_prm.h"

class CGeoMeasSip : public CGeoMeas {
    Q_OBJECT
public:
    // Default block (SipPubInitPrmMeas), empty result.
    CGeoMeasSip();
    ~CGeoMeasSip() override;

    // first_pole + mn x n.
    float GetPolePos(int n) override;
    // Station name and indexes, the channel record's site number, M position and type, MN.
    void GetChInfo(int idx_dev, int idx_dev_ch, ResChInfo *info) override;
    // "已计算%1次": the samples of the first point's apparent resistivity of that result channel.
    QString GetProgressText(int idx_ch) override;
    // Station 0's measurement block (when there is a station 0), then InitResult.
    void LoadParamFromGeoAcq() override;
    // With curr_by_station 1: the station named curr_station (empty when none has that name).
    CGeoAcqPtr GetGeoAcqCurr() override;
    const void *GetParamMeas() override { return &m_param_meas; }
    // The SIP computation is not built yet: nothing changes.
    bool DoCalResult(CGeoAcq *acq) override;
    int GetFreqNum() override { return 1; }
    // harm_num; a negative count lays out nothing.
    int GetHarmNum() override;
    // base_freq x the order of harmonic idx_harm for the waveform; 0 for a waveform or harmonic
    // whose order is not defined (a block from a station may carry anything).
    float GetFreq(int idx_freq, int idx_harm) override;
    // ch_type and site_no of the station's channel record.
    int GetChType(int idx_dev, int idx_dev_ch) override;
    int GetChSiteNo(int idx_dev, int idx_dev_ch) override;
    float GetDistMN() override { return m_param_meas.mn; }

    // The block, edited in place on the GUI thread.
    SipPrmMeas *GetParamMeasSip() { return &m_param_meas; }
    // Lays the result out again and computes it from every station's stored spectra but the
    // current-measuring station's; emits resultUpdated when a result changed.
    void RecalAllResults();

private:
    SipPrmMeas m_param_meas;
    CResultSip m_res_sip;
};

#endif
