#include "core/station/dev_mgr.h"

#include <algorithm>

#include <QFile>
#include <QTextStream>

#include "core/text_decode.h"
#include "foundation/clist.h"
#include "foundation/cobj.h"
#include "foundation/ex_assert.h"
#include "foundation/ex_file.h"
#include "foundation/ex_time.h"
#include "link/dev_addr.h"

namespace {

QStringList names_of(CList *list)
{
    QStringList names;
    if (list == nullptr)
        return names;
    for (CListNode *n = list->head; n != nullptr; n = n->next)
        names << QString::fromUtf8(cobj_str_get(n->item));
    dev_addr_list_free(list);
    return names;
}

} // namespace

CDevMgr *CDevMgr::Instance()
{
    // Start-up makes it on the GUI thread before anything else asks; never destroyed.
    static CDevMgr *s_mgr = new CDevMgr();
    return s_mgr;
}

CDevMgr::CDevMgr() : m_thread(std::this_thread::get_id()), m_in_use(&m_all)
{
}

CDevMgr::~CDevMgr() = default;

void CDevMgr::CheckThread() const
{
    EX_ASSERT(std::this_thread::get_id() == m_thread);
}

CDevPtr CDevMgr::FindIn(const std::vector<CDevPtr> &list, const std::string &name)
{
    for (const CDevPtr &dev : list) {
        if (dev->m_name == name)
            return dev;
    }
    return nullptr;
}

void CDevMgr::Erase(std::vector<CDevPtr> &list, const CDevPtr &dev)
{
    list.erase(std::remove(list.begin(), list.end(), dev), list.end());
}

// ---- The list in use ----

int CDevMgr::GetDevCnt() const
{
    return static_cast<int>(InUse().size());
}

CDevPtr CDevMgr::GetDev(int idx) const
{
    if (idx < 0 || idx >= GetDevCnt())
        return nullptr;
    return InUse()[static_cast<size_t>(idx)];
}

int CDevMgr::GetDevs(std::vector<CDevPtr> &out) const
{
    out = InUse();
    return static_cast<int>(out.size());
}

int CDevMgr::GetCheckedDevs(std::vector<CDevPtr> &out) const
{
    out.clear();
    for (const CDevPtr &dev : InUse()) {
        if (dev->m_checked.load() != 0)
            out.push_back(dev);
    }
    return static_cast<int>(out.size());
}

QStringList CDevMgr::GetDevNames() const
{
    QStringList names;
    for (const CDevPtr &dev : InUse())
        names << QString::fromStdString(dev->m_name);
    return names;
}

CDevPtr CDevMgr::FindDev(const QString &name) const
{
    return FindIn(InUse(), name.toStdString());
}

bool CDevMgr::IsFull() const
{
    return GetDevCnt() >= DEV_MGR_FULL_CNT;
}

// ---- Names from the address layer ----

QStringList CDevMgr::GetOnlineNames() const
{
    return names_of(dev_addr_list_online());
}

QStringList CDevMgr::GetOnlineIdleNames() const
{
    return names_of(dev_addr_list_online_idle());
}

QStringList CDevMgr::GetNewOnlineNames()
{
    CheckThread();
    QStringList fresh;
    for (const QString &name : GetOnlineNames()) {
        if (m_names_seen.contains(name))
            continue;
        m_names_seen << name;
        fresh << name;
    }
    return fresh;
}

// ---- Making and adding ----

CDevPtr CDevMgr::CreateDev(const QString &name)
{
    return std::make_shared<CDev>(this, name.toStdString());
}

CDevPtr CDevMgr::AddDev(const QString &name)
{
    CheckThread();
    const std::string utf8 = name.toStdString();
    CDevPtr dev = FindIn(InUse(), utf8);
    if (dev == nullptr && utf8.empty())
        return nullptr;
    const bool sel_in_use = m_in_use == &m_sel;
    if (dev == nullptr && sel_in_use) {
        // A station of the all list seen during a method dialog joins the dialog's list: one
        // station per name, and it stays in the all list after the dialog.
        dev = FindIn(m_all, utf8);
        if (dev != nullptr)
            m_sel.push_back(dev);
    }
    if (dev == nullptr) {
        dev = CreateDev(name);
        InUse().push_back(dev);
        if (sel_in_use)
            m_all.push_back(dev);
        return dev;
    }
    // Follow the device that now holds the name, an alias taking precedence.
    if (dev_addr_dev *addr = dev_addr_find_dev(utf8.c_str()))
        dev->SetAddr(addr);
    return dev;
}

void CDevMgr::AddDevs(const QStringList &names)
{
    for (const QString &name : names)
        AddDev(name);
}

void CDevMgr::AddDevsFromAddrList(const CList *names)
{
    if (names == nullptr)
        return;
    for (CListNode *n = names->head; n != nullptr; n = n->next)
        AddDev(QString::fromUtf8(cobj_str_get(n->item)));
}

bool CDevMgr::AddKnownDev(const QString &name)
{
    CheckThread();
    const CDevPtr dev = FindDev(name);
    if (dev == nullptr || std::find(InUse().begin(), InUse().end(), dev) != InUse().end())
        return false;
    InUse().push_back(dev);
    return true;
}

void CDevMgr::SetDevList(const std::vector<CDevPtr> &devs)
{
    CheckThread();
    ++m_generation;
    InUse() = devs;
}

// ---- Which list is in use ----

void CDevMgr::UseSelDevs(const std::vector<CDevPtr> &devs)
{
    CheckThread();
    ++m_generation;
    m_sel = devs;
    m_in_use = &m_sel;
}

void CDevMgr::UseAllDevs()
{
    CheckThread();
    ++m_generation;
    m_in_use = &m_all;
    m_sel.clear();
}

// ---- Removing ----

void CDevMgr::OnDevRemoved(const CDevPtr &)
{
}

void CDevMgr::RemoveAllDevs()
{
    CheckThread();
    ++m_generation;
    for (const CDevPtr &dev : m_all) {
        OnDevRemoved(dev);
        dev->MarkRemoved();
    }
    m_removed.insert(m_removed.end(), m_all.begin(), m_all.end());
    m_all.clear();
    m_sel.clear();
}

void CDevMgr::RemoveDev(const CDevPtr &dev)
{
    CheckThread();
    if (dev == nullptr)
        return;
    Erase(m_all, dev);
    Erase(m_sel, dev);
    OnDevRemoved(dev);
    dev->MarkRemoved();
    m_removed.push_back(dev);
}

void CDevMgr::RemoveDevs(const QStringList &names)
{
    for (const QString &name : names)
        RemoveDev(FindDev(name));
}

void CDevMgr::KeepOnly(const QStringList &names)
{
    CheckThread();
    ++m_generation;
    std::vector<CDevPtr> kept;
    for (const QString &name : names) {
        const CDevPtr dev = FindIn(InUse(), name.toStdString());
        if (dev != nullptr && std::find(kept.begin(), kept.end(), dev) == kept.end())
            kept.push_back(dev);
    }
    const std::vector<CDevPtr> before = InUse();
    for (const CDevPtr &dev : before) {
        if (std::find(kept.begin(), kept.end(), dev) == kept.end())
            RemoveDev(dev);
    }
    // Rebuilt in the order of names: a kept station goes back in place, AddDev then finds it there
    // (and follows an alias that took its name) or makes a station for a new name.
    InUse().clear();
    for (const QString &name : names) {
        if (name.isEmpty() || FindIn(InUse(), name.toStdString()) != nullptr)
            continue;
        const CDevPtr dev = FindIn(kept, name.toStdString());
        if (dev != nullptr)
            InUse().push_back(dev);
        AddDev(name);
    }
}

void CDevMgr::PurgeRemoved(bool aged)
{
    CheckThread();
    if (!aged) {
        m_removed.clear();
        return;
    }
    const int64_t now = ex_time_now();
    m_removed.erase(std::remove_if(m_removed.begin(), m_removed.end(),
                                   [now](const CDevPtr &dev) {
                                       return int64_t{dev->GetRemovedTime()} + DEV_MGR_PURGE_AGE_S < now;
                                   }),
                    m_removed.end());
}

void CDevMgr::ClearDevs()
{
    CheckThread();
    ++m_generation;
    m_all.clear();
    PurgeRemoved(false);
}

void CDevMgr::SetDevs(const QStringList &names)
{
    ClearDevs();
    AddDevs(names);
}

// ---- Station-name files ----

QStringList CDevMgr::ReadDevFile(const QString &path)
{
    QStringList names;
    std::vector<uint8_t> bytes;
    if (ex_file_read(QFile::encodeName(path).constData(), DEV_MGR_FILE_MAX, &bytes) != 0)
        return names;
    const QByteArray raw = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes.data()), static_cast<int>(bytes.size()));
    // A crew's editor saves the list in GB18030 as readily as in UTF-8.
    QString text = DecodeText(raw);
    QTextStream in(&text, QIODevice::ReadOnly);
    while (!in.atEnd())
        names << ParseDevLine(in.readLine());
    names.removeDuplicates();
    return names;
}

QStringList CDevMgr::ParseDevLine(const QString &line)
{
    // Split by hand: a regular expression matches nothing in text that is not valid UTF-16 (a file
    // read as UTF-16 through its byte-order mark can hold a lone surrogate), and a name would then
    // keep its blanks.
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(QLatin1Char('#')) || trimmed.startsWith(QLatin1Char(';')))
        return {};
    if (trimmed.isEmpty())
        return {QString()};  // a blank line is one empty name, as the list it came from has it
    QStringList names;
    QString name;
    // The blanks are the ASCII ones a regular expression's \s stands for: a no-break or full-width
    // space stays inside a name.
    const auto blank = [](QChar c) {
        const ushort u = c.unicode();
        return u == ' ' || (u >= '\t' && u <= '\r');
    };
    for (const QChar c : trimmed) {
        if (!blank(c)) {
            name += c;
        } else if (!name.isEmpty()) {
            names << name;
            name.clear();
        }
    }
    if (!name.isEmpty())
        names << name;
    names.removeDuplicates();
    return names;
}

QString DevNamesText(const std::vector<CDevPtr> &devs)
{
    QStringList names;
    for (const CDevPtr &dev : devs)
        names << QString::fromStdString(dev->m_name);
    return names.join(QLatin1Char(' '));
}
