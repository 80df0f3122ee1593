#include "processing/csamt_prm.h"

#include <cstring>

#include "foundation/ex_time.h"

void CsamtPubInitPrmMeas(CsamtPrmMeas *prm)
{
    memset(prm->project_name, 0, sizeof(prm->project_name));
    strcpy(prm->project_name, "aaa");
    prm->line_no = 101;
    prm->line_dist = 6000.0f;
    prm->a_pos = -1000.0f;
    prm->b_pos = 1000.0f;
    prm->mn = 20.0f;
    prm->first_pole = 0.0f;
    prm->start_time = static_cast<int32_t>(ex_time_now_minus8h());
    memset(prm->file_name, 0, sizeof(prm->file_name));
    strcpy(prm->file_name, "test");
    prm->harm_num = 2;
    prm->waveform = SIP_WAVE_SQUARE;
    prm->freq_table.freq_num = 0;
}

void CsamtPubInitPrmCh(CsamtPrmCh *prm)
{
    memset(prm, 0, sizeof(*prm));
}
