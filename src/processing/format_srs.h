// The SRS file: the complete result of one SIP measurement over several stations. The measurement
// parameters, each station's channel record and GPS position, the supply points, the current and
// voltage spectra, the results at the signal frequencies and at the composed frequencies, and the
// self-potential and grounding-resistance values of every result channel. The SIP measurement owns
// one as its working store and fills the members directly before it saves; the conversion tool opens
// a file and writes its text export.
// A CFormatSRS belongs to the thread that uses it; the result containers and spectrum arrays keep
// their own locks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "processing/format.h"
#include "processing/result.h"
#include "processing/sip_prm.h"
#include "processing/spect_array.h"

class CFormatSmt;

enum {
    SRS_FILE_VER = 5,                   // the version Write writes; Read takes 1 to 5
    SRS_PW_LIST_VER = SIP_TS_FILE_VER,  // the supply-point list's own version
    // Stations a file may name (bounded by the bytes left as well); the supply points are bounded by
    // the point list (processing/sip_point_list.h).
    SRS_MAX_STATIONS = 4096,
};

class CFormatSRS : public CFormat {
public:
    CFormatSRS();
    ~CFormatSRS() override;

    std::string GetExtension() const override { return "SRS"; }
    // Versions 1 to 5. A file of a version read replaces every member the file form holds, whatever
    // an earlier read or the caller left there: a part its version lacks reads as absent (GPS
    // positions 0, no supply points, no valid channel values). m_export_res_only stays. False at a
    // short mandatory part, a newer version or list version, a supply-point name that does not fit,
    // a channel count other than that of m_res, a result channel whose station has no record, or a
    // count larger than the bytes left could hold. A version refused changes nothing; a later
    // refusal keeps what was read of this file, the spectra and results (each replaced whole by its
    // block) staying as they were until their blocks have read.
    bool Read(FILE *f) override;
    // Version 5. The vectors must match acq_num and the channel count of m_res (asserts). False,
    // with nothing written, when a spectrum array has no shape (the reader would refuse the file),
    // or when a write or the final flush did not go through.
    bool Write(FILE *f) override;
    // ExportResOnly when m_export_res_only is set, else ExportAll.
    bool Export(FILE *f) override;
    // The head, the result tables (the composed one first, with the spread-spectrum waveform only),
    // then the current and voltage spectra. Streamed; false when a write or the flush failed.
    bool ExportAll(FILE *f);
    // The composed then the signal-frequency results as lists.
    bool ExportResOnly(FILE *f);

    void SetPrmMeas(const SipPrmMeas &prm);
    // idx_dev must name a station held (asserts).
    void SetPrmDev(int idx_dev, const SipPrmCh &prm);
    void SetExportResOnly(bool res_only) { m_export_res_only = res_only; }
    int GetVersion() const { return m_version; }
    void SetSpectCurr(const CSpectArray &spect);
    void SetSpectVolt(const CSpectArray &spect);

    // A one-station frame without spectra from a SIP time-series file's header: six result channels,
    // the signal frequencies of the waveform's harmonics and harm_num / 4 composed frequencies, the
    // station's self-potential and grounding values valid as its masks say. False, the object
    // unchanged, for a harmonic count no result could hold. The spectrum arrays are left as they are
    // (a fresh object's are unshaped, which Write refuses).
    bool LoadFromSmt(CFormatSmt &smt);
    // The result channel record of station channel idx_dev_ch of dev (station 0).
    ResChInfo MakeChInfo(const SipPrmCh &dev, int idx_dev_ch) const;
    // Composed frequency i: (4i + 2.5) x base_freq.
    static float GetComposedFreq(float base_freq, int i);

    // The working store the SIP measurement reads and fills.
    SipPrmMeas m_prm_meas;
    bool m_export_res_only = false;
    CResultSip m_res;          // signal frequencies: one frequency, one point per harmonic
    CResultSip m_res_composed; // composed frequencies (spread-spectrum waveform)
    CSpectArray m_spect_volt;  // one line per result channel
    CSpectArray m_spect_curr;  // one line
    // Per result channel of m_res.
    std::vector<bool> m_valid_sp;
    std::vector<float> m_sp_ac; // V
    std::vector<float> m_sp_dc; // V
    std::vector<bool> m_valid_groud_r;
    std::vector<float> m_groud_r; // ohm
    // Per station.
    std::vector<SipPrmCh> m_vt_prm_dev;
    std::vector<double> m_gps_lon;
    std::vector<double> m_gps_lat;
    std::vector<float> m_gps_alti;
    std::vector<SipPwPoint> m_vt_pw_point;
    int m_version = SRS_FILE_VER; // after a read, the file's

private:
    // Empties the stations, GPS positions, supply points and channel values before a read; the
    // measurement block, spectra and results are replaced whole by their own readers.
    void ClearFile();
    // After the blocks are read: A and B positions, channel names from the station records, line number.
    bool FinishResults();
    void ExportResTable(CFormatOut &out, CResultSip &res);
    void ExportResList(CFormatOut &out, CResultSip &res);
};
