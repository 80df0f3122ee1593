#include "core/acq/geo_acq.h"

#include <QString>

#include "core/acq/cmd_tx_acq.h"
#include "core/cmd_catalog.h"
#include "core/global_jobs.h"
#include "core/job.h"
#include "core/station/board.h"
#include "core/station/cmd_tx_dev.h"
#include "core/station/dev.h"
#include "core/station/dsp_prm.h"
#include "foundation/byte_order.h"
#include "foundation/clog.h"
#include "foundation/csem.h"
#include "foundation/err.h"
#include "foundation/ex_assert.h"
#include "foundation/ex_time.h"
#include "link/cmd.h"
#include "link/tlv.h"
#include "processing/pub_define.h"

namespace {

constexpr uint8_t kFunFlagDefault[GEO_ACQ_FUN_FLAG_NUM] = {1, 1, 0};

}  // namespace

float AcqCommRes::Float(int word) const
{
    return byte_order::bits_float(words[word]);
}

CGeoAcq::CGeoAcq(CDev *dev) : m_dev(dev), m_lock(sem_new_mutex())
{
    EX_ASSERT(m_lock != nullptr);
    SelfCheckPrmInit(&m_self_check);
    for (int i = 0; i < GEO_ACQ_CH_NUM; ++i)
        m_ch_info[i].ch_idx = i;
    m_cmd_start_test = std::make_shared<CCmdTxAcqStartTest>(this);
    m_cmd_start_self_check = std::make_shared<CCmdTxAcqStartSelfCheck>(this);
    m_cmd_start_ground_res = std::make_shared<CCmdTxAcqStart>(CMD_CODE_ACQ_START_GROUND_RES, this);
    m_cmd_start_self_potential = std::make_shared<CCmdTxAcqStart>(CMD_CODE_ACQ_START_SELF_POTENTIAL, this);
    m_cmd_stop = std::make_shared<CCmdTxTaskStop>(dev);
    m_cmd_get_spect = std::make_shared<CCmdTxAcqGetSpect>(this);
    m_cmd_get_ret = std::make_shared<CCmdTxAcqGetRet>(this);
    m_cmd_get_raw = std::make_shared<CCmdTxAcqGetRaw>(this);
    m_cmd_self_check_status = std::make_shared<CCmdTxSelfCheckGetFunStatus>(this);
}

CGeoAcq::~CGeoAcq()
{
    CloseRawFileNoLock();
    AcqChPrmFree(m_test_prm);
    SelfCheckPrmFree(&m_self_check);
    sem_free(m_lock);
}

void CGeoAcq::Lock() const
{
    sem_down(m_lock);
}

void CGeoAcq::Unlock() const
{
    sem_up(m_lock);
}

// --- board -------------------------------------------------------------------------------------

void CGeoAcq::SetBoard(const std::shared_ptr<CBoard> &board, int dsp_type)
{
    EX_ASSERT(board != nullptr);
    Lock();
    EX_ASSERT(m_board == NULL);
    m_board = board;
    m_dsp_type = dsp_type;
    InitTestPrm();
    const std::vector<uint8_t> att = m_board->GetAttList();
    SelfCheckPrmSetList(&m_self_check, static_cast<uint8_t>(att.size()), att.data());
    Unlock();
}

std::shared_ptr<CBoard> CGeoAcq::GetBoard() const
{
    Lock();
    std::shared_ptr<CBoard> board = m_board;
    Unlock();
    return board;
}

int CGeoAcq::GetDspType() const
{
    Lock();
    const int t = m_dsp_type;
    Unlock();
    return t;
}

std::vector<uint32_t> CGeoAcq::GetSampleRates() const
{
    Lock();
    std::vector<uint32_t> rates = SampleRatesNoLock();
    Unlock();
    return rates;
}

std::vector<uint32_t> CGeoAcq::SampleRatesNoLock() const
{
    EX_ASSERT(m_board != NULL);
    std::vector<uint32_t> rates;
    const int n = dsp_prm_get_num(m_dsp_type);
    for (int i = 0; i < n; ++i)
        rates.push_back(m_board->GetBaseRate() / static_cast<uint32_t>(dsp_prm_get_div(m_dsp_type, i)));
    return rates;
}

void CGeoAcq::InitTestPrm()
{
    EX_ASSERT(m_board != NULL);
    AcqChPrmFree(m_test_prm);
    m_test_prm = AcqChPrmNew(static_cast<uint8_t>(m_board->GetChCnt()), static_cast<uint8_t>(m_board->GetGainStageCnt()));
    m_test_prm->base_rate = m_board->GetBaseRate();
    const std::vector<uint32_t> rates = SampleRatesNoLock();
    m_test_prm->sample_rate = rates.empty() ? 0 : rates.front();
    m_test_prm->dsp_notch = 0;
    m_test_prm->timed = 0;
    m_test_prm->start_time = static_cast<int32_t>(ex_time_now_minus8h());
    m_test_prm->end_time = m_test_prm->start_time + GEO_ACQ_TEST_SPAN_S;
    m_test_prm->save = 0;
    AcqChPrmSetName(m_test_prm, GEO_ACQ_TEST_FILE_NAME);
    m_test_prm->cal_freq = 0.0f;
    m_test_prm->extra_present = 0;
}

// --- access ------------------------------------------------------------------------------------

AcqCommPrm CGeoAcq::GetCommPrm() const
{
    Lock();
    const AcqCommPrm p = m_comm_prm;
    Unlock();
    return p;
}

void CGeoAcq::SetCommPrm(const AcqCommPrm &prm)
{
    Lock();
    m_comm_prm = prm;
    Unlock();
}

AcqChInfo CGeoAcq::GetChInfo(int idx) const
{
    EX_ASSERT(idx >= 0 && idx < GEO_ACQ_CH_NUM);
    Lock();
    AcqChInfo info = m_ch_info[idx];
    Unlock();
    return info;
}

void CGeoAcq::SetChInfo(int idx, const AcqChInfo &info)
{
    EX_ASSERT(idx >= 0 && idx < GEO_ACQ_CH_NUM);
    Lock();
    m_ch_info[idx] = info;
    Unlock();
}

bool CGeoAcq::IsDevChecked() const
{
    return m_dev != nullptr && m_dev->m_checked.load() != 0;
}

uint16_t CGeoAcq::GetSelfCheckFunStatus(const cmd_t *resp)
{
    Lock();
    for (int i = 0; i < GEO_ACQ_FUN_FLAG_NUM; ++i)
        m_fun_flags[i] = cmd_get_u8(resp, uint8_t(i), kFunFlagDefault[i]);
    Unlock();
    return 0;
}

std::vector<uint8_t> CGeoAcq::GetSelfCheckFunFlags() const
{
    Lock();
    std::vector<uint8_t> flags(m_fun_flags, m_fun_flags + GEO_ACQ_FUN_FLAG_NUM);
    Unlock();
    return flags;
}

uint16_t CGeoAcq::DecodeParamChecked(const cmd_t *resp)
{
    const uint16_t r = DecodeParam(resp);
    if (r == 0)
        m_param_known = 1;
    return r;
}

// --- senders -----------------------------------------------------------------------------------

uint16_t CGeoAcq::SendCmd(const CCmdPtr &cmd, bool wait)
{
    CJob *job = g_job_geo_acq;
    if (!job)
        return ERR_STATE_NOT_OK;
    job->Lock();
    // A shared command still queued or awaiting its reply must not be sent again: the request
    // layer would see a request sent twice.
    if (job->HasCmd(cmd.get())) {
        job->Unlock();
        CLOG_INFO("%s to %s not queued: the previous one has not ended", cmd->GetLogName().toUtf8().constData(),
                  cmd->GetTargetName().toUtf8().constData());
        return ERR_CMD_TASK_ALREAY_START;
    }
    job->AddCmdNoLock(cmd, true);
    job->Unlock();
    if (!wait)
        return 0;
    cmd->Wait(CMD_WAIT_FOREVER);
    cmd->Lock();
    uint16_t r = cmd->GetErrCodeNoLock();
    // An overtime ends failed without a code of its own.
    if (r == 0 && cmd->IsFailedNoLock())
        r = ERR_CMD_REQ_TIMEOUT;
    cmd->Unlock();
    return r;
}

void CGeoAcq::WriteTaskType(uint32_t task)
{
    if (m_dev)
        m_dev->SetTaskType(task);
}

uint16_t CGeoAcq::StartTest(bool wait)
{
    Lock();
    const bool has_record = m_test_prm != nullptr;
    Unlock();
    if (!has_record)
        return 0;
    WriteTaskType(GEO_ACQ_TASK_TEST);
    return SendCmd(m_cmd_start_test, wait);
}

uint16_t CGeoAcq::StartSelfCheck(bool wait)
{
    WriteTaskType(GEO_ACQ_TASK_SELF_CHECK);
    return SendCmd(m_cmd_start_self_check, wait);
}

uint16_t CGeoAcq::StartGroundRes(bool wait)
{
    Lock();
    const bool has_sel = m_comm_prm.ch_sel_present != 0;
    Unlock();
    if (!has_sel) {
        CLOG_WARN("ground resistance not started: no channel selection");
        return ERR_PARAM_ERROR;
    }
    WriteTaskType(GEO_ACQ_TASK_GROUND_RES);
    return SendCmd(m_cmd_start_ground_res, wait);
}

uint16_t CGeoAcq::StartSelfPotential(bool wait)
{
    WriteTaskType(GEO_ACQ_TASK_SELF_POTENTIAL);
    return SendCmd(m_cmd_start_self_potential, wait);
}

uint16_t CGeoAcq::Start(bool wait)
{
    CCmdPtr cmd = std::make_shared<CCmdTxAcqStart>(GetCmdCodeStart(), this);
    WriteTaskType(GEO_ACQ_TASK_ACQ);
    if (m_dev) {
        DevBlob blob{};
        blob.method = uint32_t(m_dev->GetGeoType());
        m_dev->m_info->SetBlob(blob);
    }
    return SendCmd(cmd, wait);
}

uint16_t CGeoAcq::SetParam(bool wait)
{
    return SendCmd(std::make_shared<CCmdTxAcqSetParam>(GetCmdCodeSetParam(), this), wait);
}

uint16_t CGeoAcq::GetParam(bool wait)
{
    return SendCmd(std::make_shared<CCmdTxAcqGetParam>(GetCmdCodeGetParam(), this), wait);
}

uint16_t CGeoAcq::SendGetSpect(bool wait)
{
    return SendCmd(m_cmd_get_spect, wait);
}

uint16_t CGeoAcq::SendGetRet(bool wait)
{
    return SendCmd(m_cmd_get_ret, wait);
}

uint16_t CGeoAcq::SendGetSelfCheckStatus(bool wait)
{
    return SendCmd(m_cmd_self_check_status, wait);
}

uint16_t CGeoAcq::Stop(bool wait)
{
    EX_ASSERT(m_dev != NULL);
    ClearDevCmds();
    return SendCmd(m_cmd_stop, wait);
}

void CGeoAcq::ClearDevCmds()
{
    if (g_job_geo_acq && m_dev)
        g_job_geo_acq->RemoveCmdsOfDev(QString::fromStdString(m_dev->m_name));
}

// --- polling tests -----------------------------------------------------------------------------

bool CGeoAcq::NeedGetSpect(int ch_num, int freq_num, int harm_num)
{
    if (!m_spect_poll.load() || !m_spect.DoIsSameSize(ch_num, freq_num, harm_num))
        return false;
    if (!g_job_geo_acq || g_job_geo_acq->HasCmdLocked(m_cmd_get_spect.get()))
        return false;
    return HasMissingSpect();
}

bool CGeoAcq::HasMissingSpect()
{
    if (!m_dev)
        return false;
    DevBlob blob = m_dev->m_info->GetBlob();
    // The method is read under the array's lock: a measurement may reshape the array meanwhile.
    m_spect.DoLock();
    const int geo_type = m_spect.DoGetGeoType();
    m_spect.DoUnlock();
    bool missing = false;
    if (int(blob.method) == geo_type && blob.len > 0 && m_spect.DoGetItemNumEachBlock() > 0) {
        m_spect.DoReserveCalNum(m_spect.DoGetCalNumOfMask(blob.data, int(blob.len)));
        // What the next request would ask for: blocks the array can hold, does not hold full, and
        // the station names. A block beyond what the array may grow to is never asked for, so it
        // must not keep the poll going either.
        const int len = m_spect.DoGetBlockMaskLen();
        std::vector<uint8_t> lack(size_t(len), 0);
        if (len > 0 && m_spect.DoGetMaskOf(false, lack.data(), len, -1) > 0)
            missing = PubMaskAndLimit(blob.data, int(blob.len), lack.data(), len, 1) > 0;
    }
    DevBlobFree(&blob);
    return missing;
}

bool CGeoAcq::NeedGetRet()
{
    if (!m_ret_poll.load() || !m_dev)
        return false;
    if (!g_job_geo_acq || g_job_geo_acq->HasCmdLocked(m_cmd_get_ret.get()))
        return false;
    Lock();
    const DevStatus st = m_dev->m_info->GetStatus();
    const uint32_t *w = m_comm_res.words;
    const bool differs = st.SelfCheckMask() != w[ACQ_RES_SELF_CHECK_MASK] ||
                         st.VoltageMask() != w[ACQ_RES_VOLT_MASK] || st.GroundResMask() != w[ACQ_RES_GROUND_MASK];
    Unlock();
    return differs;
}
