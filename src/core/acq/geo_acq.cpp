#include "core/acq/geo_acq.h"

#include "foundation/csem.h"
#include "foundation/ex_assert.h"
#include "foundation/ex_time.h"
#include "core/station/board.h"
#include "core/station/dsp_prm.h"

CGeoAcq::CGeoAcq(CDev *dev) : m_dev(dev), m_lock(sem_new_mutex())
{
    EX_ASSERT(m_lock != nullptr);
    SelfCheckPrmInit(&m_self_check);
}

CGeoAcq::~CGeoAcq()
{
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
