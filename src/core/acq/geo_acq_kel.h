// The KEL method's acquisition object, in one of its two modes: AMT (method slot 0) or MT (slot 1).
// It owns the mode's KEL parameter block (processing/kel_param.h), filled at construction from the
// mode's default TBL table, encodes and decodes it for the commands 62, 63 and 66 and sends the KEL
// commands on "geo acq". The time block's MTSR byte (0 for the AMT rates) decides which board it
// runs on.
//
// Threads: EncodeParam on the job's send thread, DecodeParam and SetCalibrated on "Cmd_Recv", the
// accessors on the GUI thread. The five blocks are guarded by the acquisition lock (CGeoAcq::Lock);
// the single values (flags, cycle counts, TIME and a copy of MTSR) are atomics, since the GUI reads
// them without a lock while "Cmd_Recv" writes them.
#ifndef VEXA_CORE_ACQ_GEO_ACQ_KEL_H
#define VEXA_CORE_ACQ_GEO_ACQ_KEL_H

#include <atomic>
#include <optional>
#include <string>

#include "core/acq/geo_acq.h"
#include "core/cmd_catalog.h"
#include "processing/kel_param.h"

class CGeoAcqKel : public CGeoAcq {
    Q_OBJECT
public:
    // Loads the mode's defaults (LoadDefaultParam).
    CGeoAcqKel(CDev *dev, bool is_amt);

    // --- CGeoAcq ---
    // The KEL method has no measurement-level block.
    void SetParamMeas(const void *meas) override { (void)meas; }
    // MTSR 0 (AMT rates): the 10 kHz board only; otherwise the 1 kHz board before the 10 kHz one.
    const std::vector<AcqBoard> &GetAcqBoards() const override;
    // AUTH (68), AUMT (72), TIME (73), then the survey (40-48), time (49-54), gain (55-61, 69-71)
    // and filter (62-67) blocks, under the lock. On the job's send thread.
    void EncodeParam(cmd_t *req) override;
    // The same tags into the block, under the lock; always 0. An absent AUTH or AUMT reads false and
    // an absent TIME 30.0; any other absent tag keeps its field. Texts are cut to 8 characters. On
    // "Cmd_Recv".
    uint16_t DecodeParam(const cmd_t *resp) override;
    uint8_t GetCmdCodeGetParam() override { return CMD_CODE_KEL_GET_PARAM; }
    uint8_t GetCmdCodeSetParam() override { return CMD_CODE_KEL_SET_PARAM; }
    uint8_t GetCmdCodeStart() override { return CMD_CODE_KEL_START_TS; }
    // The gain block's sample rate (the station's own once its parameters were read). Lock held.
    uint32_t GetRawRateNoLock() const override { return m_gain.sample_rate; }

    bool IsAmt() const { return m_is_amt; }
    // The time block's MTSR is 0.
    bool IsAmtRate() const { return m_mtsr.load() == 0; }

    // --- blocks: copies taken and given under the acquisition lock ---
    KelSurveyBlock GetSurveyBlock() const;
    KelGainBlock GetGainBlock() const;
    KelTimeBlock GetTimeBlock() const;
    KelFilterBlock GetFilterBlock() const;
    KelCoilCalBlock GetCoilCalBlock() const;
    // Replace the block only when some field differs.
    void SetSurveyBlock(const KelSurveyBlock &block);
    void SetGainBlock(const KelGainBlock &block);
    void SetTimeBlock(const KelTimeBlock &block);
    void SetFilterBlock(const KelFilterBlock &block);
    // Always replaces.
    void SetCoilCalBlock(const KelCoilCalBlock &block);

    // --- single values (no lock) ---
    // The instrument reported a completed box calibration (the KEL info reply); false until then.
    void SetCalibrated(bool calibrated) { m_calibrated.store(calibrated); }
    bool IsCalibrated() const { return m_calibrated.load(); }
    void SetCoilCalCycles(int cycles) { m_coil_cal_cycles.store(cycles); }
    int GetCoilCalCycles() const { return m_coil_cal_cycles.load(); }
    void SetBoxCalCycles(int cycles) { m_box_cal_cycles.store(cycles); }
    int GetBoxCalCycles() const { return m_box_cal_cycles.load(); }
    // Automatic gain.
    void SetAuth(bool on) { m_auth.store(on); }
    bool GetAuth() const { return m_auth.load(); }
    // Automatic MT acquisition and its duration in minutes.
    void SetAumt(bool on, float minutes);
    bool GetAumt() const { return m_aumt.load(); }
    float GetAumtTime() const { return m_time.load(); }

    // --- senders: each builds a new command and queues it at the tail of "geo acq"; with wait it
    // returns once the command has ended: 0, the station's code, ERR_CMD_REQ_TIMEOUT (overtime) or
    // ERR_JOB_ABORTED (cancel); see CGeoAcq::SendCmd. The starts write their task type into the
    // station first. ---
    using CGeoAcq::SendCmd;
    // 63; the reply fills the block and marks the parameters known.
    uint16_t SendCmdGetParam(bool wait, CCmdPtr *queued = nullptr);
    // 62 with the block.
    uint16_t SendCmdSetParam(bool wait, CCmdPtr *queued = nullptr);
    // 66 with the block and nothing else; task type 2, the station's block mask emptied as by Start.
    uint16_t SendCmdStartTs(bool wait, CCmdPtr *queued = nullptr);
    // 67 with the box calibration cycles; task type 21.
    uint16_t SendCmdStartCalBox(bool wait, CCmdPtr *queued = nullptr);
    // 68 with the coil calibration block and cycles; task type 22.
    uint16_t SendCmdStartCalCoil(bool wait, CCmdPtr *queued = nullptr);
    // 72; the reply sets the calibrated flag.
    uint16_t SendCmdGetKelInfo(bool wait, CCmdPtr *queued = nullptr);
    // The station's power-on settings (acquire at power-on, automatic gain at power-on; no gain keeps
    // the block's own), sent before the parameters when either differs from the stored configuration
    // block as its bytes stand: "config dev" (54) with the antenna and default method kept, on "geo
    // acq", awaited. 0 when nothing needed sending, else the outcome as for the senders; the reply
    // updates the block. A station whose block was never received holds no antenna or method to
    // keep: nothing is sent and ERR_STATE_NOT_OK comes back (ConfigWanted tells it beforehand).
    uint16_t ApplyConfig(bool power_on_acq, std::optional<bool> auto_gain);
    // Whether ApplyConfig with these settings has anything to send; false without a station.
    bool ConfigWanted(bool power_on_acq, std::optional<bool> auto_gain) const;

    // Starts a task of the KEL dialog: 2 the time series (66), 21 the box calibration (67), 22 the
    // coil calibration (68, refused with ERR_STATE_NOT_OK and nothing sent while the instrument has
    // not reported a box calibration), 6 the test (55). Any other type sends nothing and answers 0.
    // With wait, waits for the start command as the senders do, and a start that does not end well
    // is logged with the station and its outcome; without, the command queued is handed back
    // through queued (none for a refusal).
    uint16_t StartTask(uint32_t task_type, bool wait = true, CCmdPtr *queued = nullptr);

    // CGeoAcq::GetReplyRefused, with the reply as it was decoded (every value it brought, the
    // refused ones too). Takes the lock.
    bool GetReplyRefused(std::string *key, std::string *value, KelParam *reply = nullptr) const;

    // The file name the station last recorded under, as far as the centre knows: the FILE of its
    // last time-series start it accepted, else the FILE its own parameters last brought (63);
    // empty until either. Storing the page into the block ("Set parameters") leaves it alone.
    std::string GetLastFileName() const;
    void SetLastFileName(const std::string &name);

private:
    // The mode's defaults from a fresh TBL table; the constructor's, under the lock.
    void LoadDefaultParam();
    // A share of this object as a KEL object; empty when no shared pointer holds it.
    std::shared_ptr<CGeoAcqKel> ShareKel();

    const bool m_is_amt;
    // Under the lock.
    KelSurveyBlock m_survey{};
    KelGainBlock m_gain{};
    KelTimeBlock m_time_block{};
    KelFilterBlock m_filter{};
    KelCoilCalBlock m_coil_cal{};
    // Written with the time block, under the lock; read without it.
    std::atomic<uint8_t> m_mtsr{0};
    std::atomic<bool> m_calibrated{false};
    std::atomic<int32_t> m_coil_cal_cycles{0};
    std::atomic<int32_t> m_box_cal_cycles{0};
    std::atomic<bool> m_auth{false};
    std::atomic<bool> m_aumt{false};
    std::atomic<float> m_time{0.0f};
    // Under the lock.
    std::string m_last_file;
    // Under the lock: the reply refused (GetReplyRefused).
    KelParam m_refused_reply{};
};

#endif
