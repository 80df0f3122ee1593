#include "processing/sip_prm.h"

#include <cstring>

#include "foundation/ex_time.h"

void SipPubInitPrmMeas(SipPrmMeas *prm)
{
    // Zeroed first so that the unused tails of the text buffers never carry stale bytes.
    memset(prm, 0, sizeof(*prm));
    prm->line_no = 101;
    prm->ax = -1000.0f;
    prm->ay = 0.0f;
    prm->bx = 1000.0f;
    prm->by = 0.0f;
    prm->layout_type = SIP_MID_GRADIENT;
    prm->waveform = SIP_WAVE_SPREAD_SPECTRUM;
    prm->base_freq = 0.25f;
    prm->harm_num = 3;
    prm->start_time = static_cast<int32_t>(ex_time_now_minus8h());
    strcpy(prm->file_name, "test");
    prm->samplerate = 15;
    prm->cycle_num = 8;
    prm->mn = 20.0f;
    prm->first_pole = 0.0f;
    prm->curr_by_station = 0;
    prm->volt_to_curr = 0.025f;
    prm->curr_value = 5.0f;
}

void SipPubInitPrmCh(SipPrmCh *prm)
{
    memset(prm, 0, sizeof(*prm));
    prm->ch_num = MAX_CH_NUM;
    for (int i = 0; i < MAX_CH_NUM; ++i)
        prm->ch_type[i] = SIP_CH_ELECTRIC;
}
