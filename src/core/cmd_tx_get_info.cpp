#include "core/cmd_tx_get_info.h"

#include <cstring>
#include <vector>

#include <QString>

#include "core/acq/geo_acq.h"
#include "core/cmd_catalog.h"
#include "core/station/dev_info.h"
#include "foundation/clog.h"
#include "foundation/err.h"
#include "foundation/ex_assert.h"
#include "platform/plat_clock.h"
#include "link/tlv.h"

namespace {

// A block of the reply, when present: at most its size from the tag, zeros for what it lacks.
template <class Block> bool take_block(const cmd_t *resp, uint8_t tag, Block *out)
{
    if (!cmd_param_contain(resp, tag))
        return false;
    std::memset(out->bytes, 0, Block::kSize);
    cmd_get_bytes(resp, tag, out->bytes, uint32_t(Block::kSize));
    return true;
}

void store_incompatible(CDevInfo &info, uint16_t version, const uint8_t soft[GET_INFO_SOFT_VER_LEN])
{
    info.UpdateVerInfo([&](DevVerInfo &v) {
        v.SetProtocolVersion(version);
        v.SetVersion(0, soft);
    });
    info.UpdateStatus([](DevStatus &s) {
        s.SetErrCode(ERR_SOFT_NOT_COMPATIBLE);
        uint32_t word = s.AlarmWord();
        SetAlarmBit(&word, DEV_ALARM_SOFT_INCOMPATIBLE, true);
        s.SetAlarmWord(word);
    });
}

void store_blob(CDevInfo &info, const cmd_t *resp)
{
    const uint32_t method = cmd_get_u32(resp, GET_INFO_TAG_BLOB_METHOD, GEO_NONE);
    const uint32_t len = cmd_get_u32(resp, GET_INFO_TAG_BLOB_LEN, 0);
    if (len > DEV_BLOB_MAX_LEN) {
        CLOG_WARN("spectrum block mask of %u bytes refused (at most %u)", unsigned(len), unsigned(DEV_BLOB_MAX_LEN));
        return;
    }
    // The announced length sizes the mask; the copy takes no more than the reply holds.
    std::vector<uint8_t> data(len, 0);
    if (len != 0)
        cmd_get_bytes(resp, GET_INFO_TAG_BLOB_DATA, data.data(), len);
    DevBlob blob;
    blob.method = method;
    blob.len = len;
    blob.data = len != 0 ? data.data() : nullptr;
    info.SetBlob(blob);
}

}  // namespace

CCmdTxGetInfo::CCmdTxGetInfo(const CDevPtr &dev)
    : CCmdTx(QString::fromStdString(dev->m_name), dev->GetAddr(), CMD_CODE_GET_INFO,
             QString::fromLatin1(CMD_LOG_GET_INFO)),
      m_dev(dev),
      m_made_ms(plat_mono_ms())
{
}

void CCmdTxGetInfo::SetPoll()
{
    m_poll = true;
}

uint32_t CCmdTxGetInfo::GetTimeoutMs() const
{
    return m_poll ? POLL_INFO_TIMEOUT_MS : CCmdTx::GetTimeoutMs();
}

uint16_t CCmdTxGetInfo::ProcResp(const cmd_t *resp)
{
    // Any reply, an error result included, shows the station is listening.
    if (m_poll)
        m_dev->OnPollAnswered();
    return CCmdTx::ProcResp(resp);
}

uint16_t CCmdTxGetInfo::ProcOT()
{
    if (m_poll)
        m_dev->OnPollMissed();
    return CCmdTx::ProcOT();
}

uint16_t CCmdTxGetInfo::DoGetDataFromResp(const cmd_t *resp)
{
    // Placed by when its ask left: a poll made before another ask may leave after it.
    const uint64_t written = WrittenMs();
    StoreReply(*m_dev, resp, written != 0 ? written : m_made_ms);
    return 0;
}

void CCmdTxGetInfo::StoreReply(CDev &dev, const cmd_t *resp, uint64_t asked_ms)
{
    const uint16_t version = cmd_get_u16(resp, GET_INFO_TAG_PROTO_VER, 0);
    uint8_t soft[GET_INFO_SOFT_VER_LEN] = {0, 0, 0};
    cmd_get_bytes(resp, GET_INFO_TAG_SOFT_VER, soft, GET_INFO_SOFT_VER_LEN);
    CDevInfo *info = dev.m_info.get();
    EX_ASSERT(info != nullptr);

    if (version != DEV_INFO_PROTOCOL_VERSION) {
        // Software the centre cannot read: nothing else of the reply is taken; the station shows
        // the error and the alarm.
        store_incompatible(*info, version, soft);
        return;
    }

    DevSysInfo sys;
    if (take_block(resp, GET_INFO_TAG_SYS, &sys))
        info->SetSysInfo(sys);
    DevGpsInfo gps;
    if (take_block(resp, GET_INFO_TAG_GPS, &gps))
        info->SetGpsInfo(gps);
    DevVerInfo ver;
    if (take_block(resp, GET_INFO_TAG_VER, &ver))
        info->SetVerInfo(ver);
    // Before the status block, so that a method reported in the same reply finds the station built.
    DevCfgInfo cfg;
    if (take_block(resp, GET_INFO_TAG_CFG, &cfg)) {
        info->SetCfgInfo(cfg);
        dev.BuildBoardsAndAcqs(cfg.BoardMask(), cfg.MethodMask());
    }
    DevStatus status;
    const bool has_status = take_block(resp, GET_INFO_TAG_STATUS, &status);
    // A reply to an ask that left before the one of the status held now tells nothing newer.
    const bool newer = has_status && info->SetStatus(status, asked_ms);
    if (newer) {
        // A station being switched keeps the method the switch made current: this reply may have
        // left the instrument before the switch reached it.
        dev.FollowReportedMethod(status.Method());
    }
    store_blob(*info, resp);
    // A common run's end is known from the status alone, while no result poll runs.
    if (newer) {
        for (int method = 0; method < GEO_METHOD_NUM; ++method) {
            if (const CGeoAcqPtr acq = dev.GetGeoAcq(method))
                acq->ObserveStatus();
        }
    }
}
