/*
 * Builds, copies and compares the record of one file on a station, and joins its paths. The name
 * is held twice, as text and as the bytes the station listed: the text serves messages, the bytes
 * serve requests and identity. The two copy operations must carry the same members.
 */
#include "core/file/trans_file_info.h"

#include <cstring>

#include "link/dev_addr.h"

CTransFileInfo::CTransFileInfo(dev_addr_dev *addr, const QString &name)
    : m_addr(addr), m_name(name), m_name_raw(name.toUtf8())
{
}

// Written out because std::atomic cannot be copied, which deletes the compiler's own version. A
// member added to the class must be added here and in operator= too, or copies lose it.
CTransFileInfo::CTransFileInfo(const CTransFileInfo &other)
    : m_station(other.m_station),
      m_addr(other.m_addr),
      m_dir(other.m_dir),
      m_name(other.m_name),
      m_name_raw(other.m_name_raw),
      m_size(other.m_size),
      m_time(other.m_time),
      m_selected(other.IsSelected() ? 1 : 0)
{
    std::memcpy(m_raw, other.m_raw, sizeof m_raw);
}

CTransFileInfo &CTransFileInfo::operator=(const CTransFileInfo &other)
{
    if (this == &other)
        return *this;
    m_station = other.m_station;
    m_addr = other.m_addr;
    m_dir = other.m_dir;
    m_name = other.m_name;
    m_name_raw = other.m_name_raw;
    m_size = other.m_size;
    std::memcpy(m_raw, other.m_raw, sizeof m_raw);
    m_time = other.m_time;
    SetSelected(other.IsSelected());
    return *this;
}

void CTransFileInfo::SetRaw(const uint8_t raw[TRANS_FILE_RAW_SIZE])
{
    std::memcpy(m_raw, raw, sizeof m_raw);
}

QString CTransFileInfo::GetPath() const
{
    return m_dir + QLatin1Char('/') + m_name;
}

QByteArray CTransFileInfo::GetPathRaw() const
{
    // The directory is held only as text and is encoded here, while the name's listed bytes pass
    // through untouched.
    return m_dir.toUtf8() + '/' + m_name_raw;
}

int CTransFileInfo::GetMaxDataLen() const
{
    return m_addr ? dev_addr_max_data_len(m_addr) : 0;
}

bool CTransFileInfo::IsSame(const CTransFileInfo &other) const
{
    // Raw names are compared because different bytes can decode to the same text; by m_name two
    // such files would count as one.
    return m_addr == other.m_addr && m_dir == other.m_dir && m_name_raw == other.m_name_raw;
}
