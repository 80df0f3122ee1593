// "get info" (code 53): asks one station for some or all of its information blocks. The reply fills
// the station's information record and keeps its boards, acquisition objects and current method in
// step with what the instrument reports. The main window's periodic poll, the information update
// and the until-idle timer job send it.
//
// The creator asks for blocks with one-byte flags (value 1) in the s8 map under the block tags.
// The reply is decoded on "Cmd_Recv" with the job's and the command's locks held; the record's
// setters take its lock one at a time, then the station's build and method switch take the
// station's lock.
#ifndef VEXA_CORE_CMD_TX_GET_INFO_H
#define VEXA_CORE_CMD_TX_GET_INFO_H

#include <cstdint>
#include <memory>

#include "core/cmd_tx.h"
#include "core/station/dev.h"

// Block tags, in the request (flags) and in the reply (the blocks).
enum GetInfoTag : uint8_t {
    GET_INFO_TAG_SYS = 0,
    GET_INFO_TAG_GPS = 1,
    GET_INFO_TAG_VER = 2,
    GET_INFO_TAG_STATUS = 3,
    GET_INFO_TAG_CFG = 4,
    // Reply only.
    GET_INFO_TAG_SOFT_VER = 5,     // 3 bytes: major, minor, patch of the control software
    GET_INFO_TAG_PROTO_VER = 6,    // u16
    GET_INFO_TAG_BLOB_LEN = 7,     // u32
    GET_INFO_TAG_BLOB_DATA = 8,    // bytes
    GET_INFO_TAG_BLOB_METHOD = 9,  // u32
};

enum : uint32_t {
    GET_INFO_FLAG_ASK = 1,
    GET_INFO_SOFT_VER_LEN = 3,
    // The largest spectrum block mask a station may announce: a length from the peer sizes an
    // allocation, and an allocation that fails ends the program.
    DEV_BLOB_MAX_LEN = 64 * 1024,
    // The reply time-out of the periodic poll: above the round trip of a get info over the radio,
    // far below the overtime of other requests, so that a silent station holds its place in the
    // window of requests in flight only briefly.
    POLL_INFO_TIMEOUT_MS = 5000,
};

class CCmdTxGetInfo : public CCmdTx {
public:
    // To the station's address entry under its name; relayed when that entry is the cloud relay's.
    explicit CCmdTxGetInfo(const CDevPtr &dev);

    const CDevPtr &GetDev() const { return m_dev; }

    // Makes it a poll (the periodic one, a press's status ask, the polls until a task state): its own
    // reply time-out (POLL_INFO_TIMEOUT_MS), and its outcome paces the station's next polls
    // (CDev::IsPollDue). Before it is queued.
    void SetPoll();
    bool IsPoll() const { return m_poll; }
    uint32_t GetTimeoutMs() const override;
    uint16_t ProcResp(const cmd_t *resp) override;
    uint16_t ProcOT() override;

    // Stores the reply into the station (StoreReply); always accepted.
    uint16_t DoGetDataFromResp(const cmd_t *resp) override;

    // The decoding of a result-0 reply into a station:
    // - protocol version (tag 6, 0 when absent) other than 8: only the version word and the
    //   control software version go into the version block, and the status block gets error 37
    //   with the "software not compatible" alarm;
    // - version 8: each block present is stored in the order system, GPS, version, configuration
    //   (then the station builds from its masks), status (then the station follows the reported
    //   method once built, unless it is being switched: CDev::IsSwitching); a short block is zero-filled, a long one cut; then the spectrum block
    //   mask is replaced from tags 9, 7 and 8 (method 6 and length 0 when absent), unless its
    //   length passes DEV_BLOB_MAX_LEN, which keeps the old mask and logs a warning.
    //   asked_ms is when the request left the centre (CDevInfo::SetStatus); a reply older than the
    //   status held is not taken.
    static void StoreReply(CDev &dev, const cmd_t *resp, uint64_t asked_ms = 0);

private:
    const CDevPtr m_dev;
    bool m_poll = false;  // set before the command is queued, read-only afterwards
    const uint64_t m_made_ms;
};

typedef std::shared_ptr<CCmdTxGetInfo> CCmdTxGetInfoPtr;

#endif
