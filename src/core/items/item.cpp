/*
 * Keeps lists of named items, some owned and some borrowed, and loads items from files into them.
 * Each pointer is stored with an owned flag, and whatever takes an item out of the list deletes it
 * only when that flag is set. CMgrItemFile gets new items by calling New on a prototype it owns,
 * and collects the reason for each failed load in m_refusals. A file whose name is already listed
 * replaces the old item in its place. Loading emits dataChanged; adding and removing do not, so
 * their caller must tell whoever shows the list.
 */
#include "core/items/item.h"

#include "core/file_path.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

CItem::CItem(QObject *parent) : QObject(parent) {}

CItem::CItem(const QString &name, QObject *parent) : QObject(parent), m_name(name) {}

// A QObject cannot be copied, so the base is built afresh with the given parent; the source's
// parent and signal connections do not come along.
CItem::CItem(const CItem &item, QObject *parent)
    : QObject(parent), m_name(item.m_name), m_checked(item.m_checked), m_user(item.m_user)
{
}

CItem &CItem::operator=(const CItem &item)
{
    if (this != &item) {
        m_name = item.m_name;
        m_checked = item.m_checked;
        m_user = item.m_user;
    }
    return *this;
}

CItemFile::CItemFile(QObject *parent) : CItem(parent) {}

QString CItemFile::GetNameOf(const QString &path) const
{
    return FileNameOf(path);
}

void CItemFile::SetPath(const QString &path)
{
    // "a/b.dat" gives "a/" and "b.dat"; a bare "b.dat" gives the folder "./".
    m_dir = FilePathOf(path) + "/";
    m_name = GetNameOf(path);
}

bool CItemFile::Load(const QString &path)
{
    SetPath(path);
    // A reason left by an earlier load must not be reported for this one. DoLoad may set its own,
    // and the general text below is used only when it did not.
    m_refusal.clear();
    // The size of a missing file reads as 0, so one test covers missing and empty.
    if (QFileInfo(path).size() <= 0) {
        m_refusal = tr("文件不存在或为空！");
        return false;
    }
    if (DoLoad(path))
        return true;
    if (m_refusal.isEmpty())
        m_refusal = tr("文件无法读取！");
    return false;
}

bool CItemFile::IsFile(const QString &path) const
{
    // GetNameOf above drops the folder, so "x/a.dat" and "y/a.dat" count as the same file, and
    // loading the second replaces the first.
    return m_name == GetNameOf(path);
}

QString CItemFile::GetBaseName() const
{
    return FileBaseNameOf(m_name);
}

CMgrItem::CMgrItem(QObject *parent) : QObject(parent), m_title(tr("名称")) {}

CMgrItem::~CMgrItem()
{
    Clear();
}

CItem *CMgrItem::GetItem(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_items[static_cast<size_t>(index)].first;
}

// With owned set, the item must come from new and must not be listed as owned twice, or it would
// be deleted twice.
void CMgrItem::Add(CItem *item, bool owned)
{
    m_items.emplace_back(item, owned);
}

void CMgrItem::Clear()
{
    for (auto &e : m_items)
        if (e.second)
            delete e.first;
    m_items.clear();
}

void CMgrItem::RemoveAt(int index)
{
    if (index < 0 || index >= GetCount())
        return;
    auto it = m_items.begin() + index;
    if (it->second)
        delete it->first;
    m_items.erase(it);
}

void CMgrItem::Remove(CItem *item)
{
    // IndexOf gives -1 for an item that is not listed, and RemoveAt ignores that index.
    RemoveAt(IndexOf(item));
}

int CMgrItem::RemoveByName(const QString &name, bool ignore_case)
{
    const Qt::CaseSensitivity cs = ignore_case ? Qt::CaseInsensitive : Qt::CaseSensitive;
    int n = 0;
    // Runs from the end because RemoveAt moves later items down by one; going forwards, the second
    // of two neighbours with this name would be skipped.
    for (int i = GetCount() - 1; i >= 0; --i) {
        if (m_items[static_cast<size_t>(i)].first->GetName().compare(name, cs) == 0) {
            RemoveAt(i);
            ++n;
        }
    }
    return n;
}

CItem *CMgrItem::FindByName(const QString &name, bool ignore_case) const
{
    const Qt::CaseSensitivity cs = ignore_case ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (const auto &e : m_items)
        if (e.first->GetName().compare(name, cs) == 0)
            return e.first;
    return nullptr;
}

int CMgrItem::IndexOf(const CItem *item) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].first == item)
            return static_cast<int>(i);
    return -1;
}

int CMgrItem::RemoveChecked()
{
    int n = 0;
    // From the end, as in RemoveByName, so that no index still to be visited shifts.
    for (int i = GetCount() - 1; i >= 0; --i) {
        if (m_items[static_cast<size_t>(i)].first->GetChecked()) {
            RemoveAt(i);
            ++n;
        }
    }
    return n;
}

void CMgrItem::GetChecked(std::vector<CItem *> *out) const
{
    // Adds to *out without clearing it. The pointers are borrowed: an owned item's pointer is dead
    // once the item leaves the manager.
    for (const auto &e : m_items)
        if (e.first->GetChecked())
            out->push_back(e.first);
}

int CMgrItem::GetCheckedCount() const
{
    return static_cast<int>(std::count_if(m_items.begin(), m_items.end(),
                                          [](const std::pair<CItem *, bool> &e) { return e.first->GetChecked() != 0; }));
}

void CMgrItem::ReplaceAt(int index, CItem *item, bool owned)
{
    // The index is not checked, so the caller must pass a valid one. The item must not be the
    // owned one already in this place, which is deleted before the new pair is stored.
    auto &e = m_items[static_cast<size_t>(index)];
    if (e.second)
        delete e.first;
    e = {item, owned};
}

CMgrItemFile::CMgrItemFile(CItemFile *prototype, QObject *parent) : CMgrItem(parent), m_prototype(prototype) {}

CMgrItemFile::~CMgrItemFile()
{
    // The listed items go after this, when the base destructor calls Clear.
    delete m_prototype;
}

CItemFile *CMgrItemFile::FindByPath(const QString &path) const
{
    for (const auto &e : m_items) {
        // The cast relies on this list holding nothing but CItemFile objects, though Add accepts
        // any CItem.
        auto *f = static_cast<CItemFile *>(e.first);
        if (f->IsFile(path))
            return f;
    }
    return nullptr;
}

bool CMgrItemFile::LoadFile(const QString &path)
{
    // The new item is loaded before the old one is looked up, so a failed load leaves the listed
    // item as it was.
    CItemFile *item = m_prototype->New();
    if (!item->Load(path)) {
        m_refusals << tr("%1：%2").arg(QDir::toNativeSeparators(path), item->GetRefusal());
        delete item;
        return false;
    }
    // When no item has the name, FindByPath gives null and IndexOf then -1, which means append.
    const int old = IndexOf(FindByPath(path));
    if (old >= 0)
        ReplaceAt(old, item, true);
    else
        Add(item, true);
    return true;
}

bool CMgrItemFile::DoLoadFiles(const QStringList &paths)
{
    m_refusals.clear();
    bool all = true;
    // LoadFile stands left of && so that it runs for every path; the other way round, the first
    // failure would stop the loading of the rest.
    for (const QString &p : paths)
        all = LoadFile(p) && all;
    // One signal for the whole batch, sent even when no file loaded, unlike in LoadFileAndNotify.
    emit dataChanged();
    return all;
}

CItemFile *CMgrItemFile::DoFindByBaseName(const QString &name) const
{
    for (const auto &e : m_items) {
        const QString &n = e.first->GetName();
        // Cuts exactly four characters, the length of a dot and a three-letter suffix: "site.dat"
        // is found as "Site", and "a.b.dat" as "a.b". Shorter names are passed over.
        if (n.size() >= 4 && n.left(n.size() - 4).compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<CItemFile *>(e.first);
    }
    return nullptr;
}

bool CMgrItemFile::LoadFileAndNotify(const QString &path)
{
    m_refusals.clear();
    const bool ok = LoadFile(path);
    if (ok)
        emit dataChanged();
    return ok;
}

bool CMgrItemFile::LoadDir(const QString &dir)
{
    QStringList filters;
    for (const QString &ext : m_prototype->GetExtensions())
        filters << tr("*.%1").arg(ext);
    QStringList paths;
    const QFileInfoList files = QDir(dir).entryInfoList(filters, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &fi : files)
        paths << fi.absoluteFilePath();
    // A folder with no matching file still clears the old refusals, emits dataChanged and returns
    // true.
    return DoLoadFiles(paths);
}

// Takes ownership in every case, so the caller must not use its pointer afterwards: it may already
// be deleted.
void CMgrItemFile::SetPrototype(CItemFile *prototype)
{
    // Without this test, passing the prototype already held would reach the class comparison,
    // match itself and be deleted while still in use.
    if (prototype == m_prototype)
        return;
    // The manager owns whichever prototype it keeps; one of the same class changes nothing.
    if (qstrcmp(prototype->metaObject()->className(), m_prototype->metaObject()->className()) == 0) {
        delete prototype;
        return;
    }
    delete m_prototype;
    m_prototype = prototype;
}

int CMgrItemFile::GetMaxBaseNameLength() const
{
    int n = 0;
    for (const auto &e : m_items)
        n = std::max(n, static_cast<int>(FileBaseNameOf(e.first->GetName()).size()));
    return n;
}
