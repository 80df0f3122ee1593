/*
 * Turns the replies to three station-wide requests into changes of the station's local state. Each
 * constructor hands the base class the station's name, address entry, command code and log text,
 * and keeps a shared pointer so that the reply handler still has its station. The configuration
 * handler merges tags into a copy of the stored block, the stop handler changes the job state and
 * then calls a hook, and the ini handler checks the board before it stores. A handler returns 0,
 * or ERR_PARAM_ERROR when the ini reply can't be matched to a board.
 */
#include "core/station/cmd_tx_dev.h"

#include <QString>

#include "core/acq/geo_acq.h"
#include "core/cmd_catalog.h"
#include "core/station/board.h"
#include "core/station/dev.h"
#include "foundation/byte_order.h"
#include "foundation/clog.h"
#include "foundation/err.h"
#include "link/cmd.h"
#include "link/tlv.h"

namespace {

// Offsets of the configuration block bytes the reply may overwrite.
constexpr size_t kCfgGpsAntenna = 0;
// Four bytes wide (1 to 4), so the next field starts at 5.
constexpr size_t kCfgDefMethod = 1;
constexpr size_t kCfgPowerOnAcq = 5;
constexpr size_t kCfgReserved6 = 6;
constexpr size_t kCfgReserved7 = 7;
// Little-endian in bytes 13 to 16. The offset is no multiple of 4, so the value goes in through
// put_le32 rather than an integer pointer.
constexpr size_t kCfgBoardMask = 13;
constexpr size_t kCfgMethodMask = 17;
constexpr size_t kCfgReserved21 = 21;
constexpr uint8_t kIniAttAbsent = 1;

// Lets a base-class initializer run with a null station, which gives an empty name.
QString name_of(const CDev *dev)
{
    return dev ? QString::fromStdString(dev->m_name) : QString();
}

dev_addr_dev *addr_of(const CDev *dev)
{
    return dev ? dev->GetAddr() : nullptr;
}

}  // namespace

// --- config dev --------------------------------------------------------------------------------

CCmdTxConfigDev::CCmdTxConfigDev(const std::shared_ptr<CDev> &dev)
    : CCmdTx(name_of(dev.get()), dev->GetAddr(), CMD_CODE_CONFIG_DEV, QString::fromLatin1(CMD_LOG_CONFIG_DEV)),
      m_dev(dev)
{
}

// The value is kept twice: as a request parameter for the station, and in m_auto_gain for the
// reply handler.
void CCmdTxConfigDev::SetAutoGain(bool on)
{
    SetParamBool(CFG_DEV_REQ_AUTO_GAIN, on);
    m_auto_gain = on ? 1 : 0;
}

uint16_t CCmdTxConfigDev::DoGetDataFromResp(const cmd_t *resp)
{
    // Edits a local copy; other readers see nothing of it until SetCfgInfo at the end.
    DevCfgInfo cfg = m_dev->m_info->GetCfgInfo();
    uint8_t *b = cfg.bytes;
    if (cmd_param_contain(resp, CFG_DEV_TAG_GPS_ANTENNA))
        b[kCfgGpsAntenna] = cmd_get_bool(resp, CFG_DEV_TAG_GPS_ANTENNA, false) ? 1 : 0;
    // Casting to int32_t first keeps the sign: a byte 0xFF reads as -1 and is stored as FF FF FF
    // FF, not FF 00 00 00.
    if (cmd_param_contain(resp, CFG_DEV_TAG_DEF_METHOD))
        byte_order::put_le32(b + kCfgDefMethod, uint32_t(int32_t(cmd_get_s8(resp, CFG_DEV_TAG_DEF_METHOD, 0))));
    if (cmd_param_contain(resp, CFG_DEV_TAG_POWER_ON_ACQ))
        b[kCfgPowerOnAcq] = cmd_get_bool(resp, CFG_DEV_TAG_POWER_ON_ACQ, false) ? 1 : 0;
    if (cmd_param_contain(resp, CFG_DEV_TAG_RESERVED6))
        b[kCfgReserved6] = uint8_t(cmd_get_s8(resp, CFG_DEV_TAG_RESERVED6, 0));
    if (cmd_param_contain(resp, CFG_DEV_TAG_RESERVED7))
        b[kCfgReserved7] = uint8_t(cmd_get_s8(resp, CFG_DEV_TAG_RESERVED7, 0));
    if (cmd_param_contain(resp, CFG_DEV_TAG_BOARD_MASK))
        byte_order::put_le32(b + kCfgBoardMask, cmd_get_u32(resp, CFG_DEV_TAG_BOARD_MASK, 0));
    if (cmd_param_contain(resp, CFG_DEV_TAG_METHOD_MASK))
        byte_order::put_le32(b + kCfgMethodMask, cmd_get_u32(resp, CFG_DEV_TAG_METHOD_MASK, 0));
    if (cmd_param_contain(resp, CFG_DEV_TAG_RESERVED21))
        byte_order::put_le32(b + kCfgReserved21, uint32_t(cmd_get_int(resp, CFG_DEV_TAG_RESERVED21, 0)));
    // Tests for >= 0, not for nonzero, because 0 is a real request to turn the gain off.
    if (m_auto_gain >= 0)
        cfg.SetPowerOnAutoGain(uint8_t(m_auto_gain));
    m_dev->m_info->SetCfgInfo(cfg);
    return 0;
}

// --- stop acq ----------------------------------------------------------------------------------

CCmdTxTaskStop::CCmdTxTaskStop(const std::shared_ptr<CDev> &dev)
    : CCmdTx(name_of(dev.get()), addr_of(dev.get()), CMD_CODE_TASK_STOP, QString::fromLatin1(CMD_LOG_STOP_ACQ)),
      m_dev(dev)
{
}

uint16_t CCmdTxTaskStop::DoGetDataFromResp(const cmd_t *resp)
{
    (void)resp;
    // Marked idle before the hook runs, so a hook that asks IsTaskIdle sees the new state. The
    // reply's content isn't read; its arrival is enough.
    m_dev->SetTaskIdle(true);
    if (m_on_acked)
        m_on_acked();
    return 0;
}

// --- get device ini ----------------------------------------------------------------------------

CCmdTxGetDeviceIni::CCmdTxGetDeviceIni(const std::shared_ptr<CDev> &dev, int method)
    : CCmdTx(name_of(dev.get()), dev->GetAddr(), CMD_CODE_GET_DEVICE_INI,
             QString::fromLatin1(CMD_LOG_GET_DEVICE_INI)),
      m_dev(dev),
      m_acq(dev->GetGeoAcq(method))
{
}

uint16_t CCmdTxGetDeviceIni::DoGetDataFromResp(const cmd_t *resp)
{
    const uint8_t type = cmd_get_u8(resp, DEV_INI_TAG_BOARD_TYPE, 0);
    const uint8_t att = cmd_get_u8(resp, DEV_INI_TAG_ATT, kIniAttAbsent);
    const std::shared_ptr<CBoard> board = m_acq ? m_acq->GetBoard() : nullptr;
    if (!board) {
        CLOG_WARN("device ini of %s not stored: no board for the method", m_dev->m_name.c_str());
        return ERR_PARAM_ERROR;
    }
    // The attenuation is stored only on a board of the reported type. A reply without the type tag
    // reads as type 0 and is compared like any other.
    if (board->GetBoardType() != type) {
        CLOG_WARN("device ini of %s not stored: board type %u reported, %u in use", m_dev->m_name.c_str(),
                  unsigned(type), unsigned(board->GetBoardType()));
        return ERR_PARAM_ERROR;
    }
    board->SetIniAtt(&att);
    return 0;
}
