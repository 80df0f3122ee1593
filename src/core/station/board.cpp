#include "core/station/board.h"

std::vector<uint8_t> CBoard::GetAttList() const
{
    std::vector<uint8_t> list{kDefaultAtt};
    if (m_has_ini != 0 && m_ini_att != kDefaultAtt)
        list.push_back(m_ini_att);
    return list;
}

void CBoard::SetIniAtt(const uint8_t *att)
{
    if (!att)
        return;
    // The value first: a reader that sees the flag also sees the attenuation.
    m_ini_att = *att;
    m_has_ini = 1;
}
