// The SIP method's acquisition object (array SIP and single-station SIP alike): the station's copy of
// the measurement block, its station record (channel types, electrode numbers and coordinates), the
// two layout lists the parameter page fills, the spectrum array shaped for SIP, and the method's
// codes (get 90, set 91, start 92) whose bodies carry the block (tags 40-59) and the record (80-83).
//
// Threads: EncodeParam on the job's send thread, DecodeParam on "Cmd_Recv", everything else on the
// GUI thread. The block, the record and both lists are guarded by the acquisition lock
// (CGeoAcq::Lock): the getters return copies and the setters replace whole values, so neither a
// page nor an instrument ever sees a record half written. A reshape of the spectrum array and the
// block it follows are made under one more lock of their own, taken before the others, so that a
// reply and a page applying a block at once leave an array of the block that stays.
#ifndef VEXA_CORE_ACQ_GEO_ACQ_SIP_H
#define VEXA_CORE_ACQ_GEO_ACQ_SIP_H

#include <any>
#include <mutex>
#include <string>
#include <vector>

#include "core/acq/geo_acq.h"
#include "core/cmd_catalog.h"
#include "processing/sip_prm.h"

// What the array SIP page finds in a station's record (CGeoAcqSip::GetParamDevArray).
enum SipArrayRecord {
    SIP_ARRAY_OWN,      // the record is the array layout
    SIP_ARRAY_RESTORED, // DAX wrote the record last: the array layout held before it is given
    SIP_ARRAY_DAX_ONLY, // DAX's layout, and no array layout of the station is known
};

enum : int {
    SIP_STACK_BLOCKS = 2,  // stack blocks a reshaped spectrum array starts with
    SIP_CURR_CH = 3,       // the channel a current-measuring station records the current on
};

class CGeoAcqSip : public CGeoAcq {
    Q_OBJECT
public:
    // Default block and record (six electric channels), the record named after the station (dev may
    // be null: no name); both lists empty; the spectrum array stays unshaped until a block comes.
    explicit CGeoAcqSip(CDev *dev);

    // --- CGeoAcq ---
    // The six channel records from the record and the block: site number, type, M and N from the
    // record's coordinates when it holds them, else from the site number along the line.
    void UpdateChInfo() override;
    // Takes a copy of the SipPrmMeas meas points to (not null: asserts), reshapes the spectrum array
    // to 6 channels x 1 x harm_num x 2 blocks over the channels in use (every stored spectrum
    // dropped) and rebuilds the channel records.
    void SetParamMeas(const void *meas) override;
    // The block only (CopyParamMeas): the array and its blocks stay whose they are until the
    // station acknowledged the start.
    void SetParamMeasToSend(const void *meas) override;
    // The 1 kHz board with DSP type 2, else the 10 kHz board with DSP type 1.
    const std::vector<AcqBoard> &GetAcqBoards() const override;
    // The block (tags 40-59), then the record (80-83), copied under the lock; a record whose
    // ch_num lies outside 0..6 is left out with a log line. On the send thread.
    void EncodeParam(cmd_t *req) override;
    // A get-parameter reply: the block and the record are read into copies and taken whole, the
    // array reshaped and the coordinates of a record without them set from its site numbers; 0.
    // Refused whole with ERR_PARAM_ERROR and one log line, nothing changed but the refusal kept
    // (GetReplyRefused), when the channel block does not decode (a channel count outside 1..6, types
    // or sites short of it), harm_num lies outside 1..SIP_MAX_HARM or the waveform is none of the
    // four. On "Cmd_Recv".
    uint16_t DecodeParam(const cmd_t *resp) override;
    uint8_t GetCmdCodeGetParam() override { return CMD_CODE_SIP_GET_PARAM; }
    uint8_t GetCmdCodeSetParam() override { return CMD_CODE_SIP_SET_PARAM; }
    uint8_t GetCmdCodeStart() override { return CMD_CODE_SIP_START; }
    // The station record's channel types and electrode numbers.
    bool GetChLayout(std::vector<AcqChInfo> *out) const override;
    // The block's sample rate once one is set; the board's before. Lock held.
    uint32_t GetRawRateNoLock() const override;

    // --- the block and the record: copies in and out, under the lock ---
    SipPrmMeas GetParamMeas() const;
    // Takes the block and rebuilds the channel records; the spectrum array keeps its shape and
    // contents.
    void CopyParamMeas(const SipPrmMeas &meas);
    SipPrmCh GetParamDev() const;
    // Replaces the whole record and rebuilds the channel records; the record is the station's array
    // layout from here on.
    void SetParamDev(const SipPrmCh &prm);
    // The same for the single-station (DAX) page: the station's array layout is kept apart, so
    // that the array SIP survey after a DAX run measures on the channels it had.
    void SetParamDevDax(const SipPrmCh &prm);
    // The record as the array page shows it: the record itself, or while DAX wrote it last the
    // station's array layout (the record before DAX's, or one set or read since), or DAX's record
    // when none is known (the station's first record known was DAX's layout). Says which.
    SipArrayRecord GetParamDevArray(SipPrmCh *out) const;
    // The block and record become what the station runs with.
    void OnMethodStartAcked() override;
    // What the station reported is forgotten until it reports again.
    void OnParamUnknown() override;
    // The block and record the station itself last reported (a get-parameter reply) or took with
    // an acknowledged start, which tell whose run it runs after the centre was started again; false
    // while it has reported none.
    bool GetReported(SipPrmMeas *meas, SipPrmCh *rec) const;
    // GetReported as a SipStationRun; empty while the station has reported none.
    std::any ReportedRun() const override;
    bool IsSameRun(const std::any &a, const std::any &b) const override;
    // A record without coordinates gets them from its site numbers, the block's first_pole and mn.
    void UpdatePosByPole();
    // Channel ch's record (0-5) as the block meas and the station record rec lay it out: site number,
    // type, M and N from rec's coordinates when it holds them, else from the site number along the
    // line; name is the station's.
    static AcqChInfo ChInfoOf(const SipPrmMeas &meas, const SipPrmCh &rec, int ch, const std::string &name);

    // --- the layout lists the parameter page fills (copies, under the lock) ---
    std::vector<SipPolePoint> GetPolePoints() const;
    void SetPolePoints(const std::vector<SipPolePoint> &points);
    std::vector<SipChPoleCfg> GetChPoleCfgs() const;
    void SetChPoleCfgs(const std::vector<SipChPoleCfg> &cfgs);

private:
    // The array shaped for block's harmonics over the record's channels in use; m_reshape held.
    void ReshapeSpect(const SipPrmMeas &block, const SipPrmCh &record);

    const std::string m_dev_name;
    std::mutex m_reshape;  // before the acquisition and spectrum locks
    // Under the acquisition lock.
    SipPrmMeas m_param_meas{};
    SipPrmCh m_param_dev{};
    // Whether DAX wrote m_param_dev last, and the array layout the station had (m_has_array: one is
    // known; the default record is none).
    bool m_dax_wrote = false;
    bool m_has_array = false;
    bool m_reported = false;
    SipPrmMeas m_reported_meas{};
    SipPrmCh m_reported_dev{};
    SipPrmCh m_array_dev{};
    std::vector<SipPolePoint> m_pole_points;
    std::vector<SipChPoleCfg> m_ch_pole_cfgs;
};

#endif
