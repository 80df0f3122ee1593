// The CSAMT method's acquisition object: one station's channel layout (which channels record an
// electric or a magnetic field, the electric channels' numbers along the line, the coil on each
// magnetic channel and the coil each electric channel is computed with) and the station's copy of
// the measurement block. Both travel with every start (82) and come back from the get-parameter
// reply (80); the block shapes the station's spectrum array.
//
// The layout is held twice: the working copy the pages edit, and the sent copy that the last start
// carried or the last reply held, from which the results, the E/H pairing and the CRS file come.
// Both copies and the block are guarded by the acquisition lock; every accessor copies under it.
// Threads: EncodeParam on the job's send thread, DecodeParam on "Cmd_Recv", the rest on the GUI
// thread. The spectrum array is reshaped after the lock is let go (its own lock is never taken
// inside this object's).
#ifndef VEXA_CORE_ACQ_GEO_ACQ_CSAMT_H
#define VEXA_CORE_ACQ_GEO_ACQ_CSAMT_H

#include <string>

#include "core/acq/geo_acq.h"
#include "core/cmd_catalog.h"
#include "processing/csamt_prm.h"

class CGeoAcqCsamt : public CGeoAcq {
    Q_OBJECT
public:
    // Electric channels 3 and 4 (0-based), the others unused, names empty; working = sent. The
    // block holds the defaults of CsamtPubInitPrmMeas until a measurement or a reply sets it, so a
    // measurement that loads it before any reply gets a sound block.
    explicit CGeoAcqCsamt(CDev *dev);

    // --- CGeoAcq ---
    // The sent layout := the working layout; at every measurement start, before the starts are built.
    void ApplyParamDev() override;
    // Takes a copy of the block (a CsamtPrmMeas; null asserts), then reshapes the spectrum array: 6
    // channels, the block's frequencies and harmonics, 2 stack blocks, the channels of the sent
    // layout whose type is not 0. Every stored spectrum is dropped.
    void SetParamMeas(const void *meas) override;
    // Takes a copy of the block to send and leaves the array as it is: the stations that take the
    // start are reshaped when their measurement takes them (CGeoMeas::Take), and one that does not
    // keeps the blocks of the run before.
    void SetParamMeasToSend(const void *meas) override;
    // The 10 kHz board with DSP type 0, else the 1 kHz board with DSP type 2.
    const std::vector<AcqBoard> &GetAcqBoards() const override;
    // The block (tags 40-53), then the sent layout (70-78). A block the codec refuses goes out
    // without it, after a log line naming the station.
    void EncodeParam(cmd_t *req) override;
    // Reads block and layout into copies and checks them before anything changes: refused, with
    // ERR_PARAM_ERROR and one log line naming the station and the field, are a reply without tag 40
    // or 48, what the codec refuses, a harm_num outside 0..CSAMT_MAX_HARM, a waveform outside the
    // four, and a coil name longer than CSAMT_COIL_NAME_LIMIT bytes. Block, layouts and spectra then
    // stay as they were, and the refusal stands (GetReplyRefused). Otherwise the block and both
    // layouts become the reply's, any refusal is over, and the array is reshaped as by SetParamMeas; 0.
    uint16_t DecodeParam(const cmd_t *resp) override;
    uint8_t GetCmdCodeGetParam() override { return CMD_CODE_CSAMT_GET_PARAM; }
    uint8_t GetCmdCodeSetParam() override { return CMD_CODE_CSAMT_SET_PARAM; }
    uint8_t GetCmdCodeStart() override { return CMD_CODE_CSAMT_START; }
    // The sent layout: what the station records on each channel.
    bool GetChLayout(std::vector<AcqChInfo> *out) const override;
    // The stations sample each entry of the table at its own rate, one entry after the other from
    // the block's start time: the rate of the entry the instrument clock falls in; outside the
    // table's span the board's. Lock held.
    uint32_t GetRawRateNoLock() const override;

    // --- copies under the lock ---
    CsamtPrmMeas GetParamMeas() const;
    // The working layout, edited by the pages before a start.
    CsamtPrmCh GetPrmCh() const;
    void SetPrmCh(const CsamtPrmCh &prm);
    // The sent layout.
    CsamtPrmCh GetPrmChSent() const;
    // The block and sent layout := those given, the array as it is: what a start that no station
    // took gives back (CGeoMeasCsamt::GiveBackBeforeStart).
    void GiveBackSent(const CsamtPrmMeas &meas, const CsamtPrmCh &sent);

private:
    // The spectrum array for this block and sent layout. Without the lock.
    void ReshapeSpect(const CsamtPrmMeas &meas, const CsamtPrmCh &sent);
    // The owner's name for the log; "?" without one.
    std::string DevName() const;

    // Under the lock.
    CsamtPrmMeas m_prm_meas{};
    CsamtPrmCh m_prm_ch{};
    CsamtPrmCh m_prm_ch_sent{};
};

#endif
