// Requests that act on a station as a whole: its power-on configuration ("config dev", 54), stopping
// its task ("stop acq", 51) and the description of the board it runs ("get device ini", 56). Each
// goes to the station's name and device-address entry; the replies run on "Cmd_Recv" with the job's
// and the command's locks held and update the station's records through their locked setters.
#ifndef VEXA_CORE_STATION_CMD_TX_DEV_H
#define VEXA_CORE_STATION_CMD_TX_DEV_H

#include <functional>
#include <memory>

#include "core/cmd_tx.h"

class CDev;
class CGeoAcq;

// Tags of the configuration request (the creator sets them in the typed maps) and of its reply,
// which numbers them differently.
enum : uint8_t {
    CFG_DEV_REQ_GPS_ANTENNA = 0,   // bool
    CFG_DEV_REQ_DEF_METHOD = 1,    // s32
    CFG_DEV_REQ_POWER_ON_ACQ = 2,  // bool
    CFG_DEV_REQ_AUTO_GAIN = 7,     // bool, automatic gain at power-on
    CFG_DEV_TAG_GPS_ANTENNA = 1,   // flag -> byte 0
    CFG_DEV_TAG_DEF_METHOD = 2,    // signed byte, widened -> bytes 1-4
    CFG_DEV_TAG_POWER_ON_ACQ = 3,  // flag -> byte 5
    CFG_DEV_TAG_BOARD_MASK = 5,    // u32 -> bytes 13-16
    CFG_DEV_TAG_METHOD_MASK = 6,   // u32 -> bytes 17-20
    CFG_DEV_TAG_RESERVED21 = 7,    // 32-bit integer -> bytes 21-24
    CFG_DEV_TAG_RESERVED6 = 8,     // signed byte -> byte 6
    CFG_DEV_TAG_RESERVED7 = 9,     // signed byte -> byte 7
    DEV_INI_TAG_BOARD_TYPE = 0,    // u8, 0 when absent
    DEV_INI_TAG_ATT = 1,           // u8, 1 when absent
};

// Overwrites the bytes of the stored configuration block that the reply's tags name (absent tags
// leave theirs); the station's boards and acquisition objects stay as they are until the next
// "get info" brings the block.
class CCmdTxConfigDev : public CCmdTx {
public:
    explicit CCmdTxConfigDev(const std::shared_ptr<CDev> &dev);
    // The power-on automatic gain to set. The reply does not carry it back, so an accepted request
    // stores it in the station's block itself.
    void SetAutoGain(bool on);
    uint16_t DoGetDataFromResp(const cmd_t *resp) override;

private:
    const std::shared_ptr<CDev> m_dev;
    int m_auto_gain = -1; // -1: not part of this request
};

// No parameters; the reply marks the station idle until its next status report, then calls the
// function given to OnAcked (set before the command is first queued), on "Cmd_Recv".
class CCmdTxTaskStop : public CCmdTx {
public:
    explicit CCmdTxTaskStop(const std::shared_ptr<CDev> &dev);
    void OnAcked(std::function<void()> fn) { m_on_acked = std::move(fn); }
    uint16_t DoGetDataFromResp(const cmd_t *resp) override;

private:
    const std::shared_ptr<CDev> m_dev;
    std::function<void()> m_on_acked;
};

// No parameters; the reply's board type must be that of the board of the acquisition object the
// request was made for (the station's object of that method when it was built), whose board then
// stores the attenuation. No object, no board or another type: 2, nothing stored.
class CCmdTxGetDeviceIni : public CCmdTx {
public:
    CCmdTxGetDeviceIni(const std::shared_ptr<CDev> &dev, int method);
    uint16_t DoGetDataFromResp(const cmd_t *resp) override;

private:
    const std::shared_ptr<CDev> m_dev;
    const std::shared_ptr<CGeoAcq> m_acq;  // null when the station had no object of the method
};

#endif
