// Named, checkable list entries and their managers: the station position items of the position
// views and the calibration files of the CSAMT method. GUI thread only; nothing here locks.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class CItem : public QObject {
    Q_OBJECT
public:
    explicit CItem(QObject *parent = nullptr);
    CItem(const QString &name, QObject *parent = nullptr);
    CItem(const CItem &item, QObject *parent);
    CItem &operator=(const CItem &item);

    const QString &GetName() const { return m_name; }
    void SetName(const QString &name) { m_name = name; }
    int GetChecked() const { return m_checked; }
    void SetChecked(int checked) { m_checked = checked; }
    int GetUserValue() const { return m_user; }
    void SetUserValue(int value) { m_user = value; }

protected:
    QString m_name;
    int m_checked = 1;
    int m_user = 0;
};

// An item read from a file; its name is the file name with its extension.
class CItemFile : public CItem {
    Q_OBJECT
public:
    explicit CItemFile(QObject *parent = nullptr);

    virtual QStringList GetExtensions() const = 0;
    // A new, empty item of the same kind, without parent.
    virtual CItemFile *New() const = 0;
    virtual QString GetNameOf(const QString &path) const;
    virtual bool DoLoad(const QString &path) = 0;

    void SetPath(const QString &path);
    // False for a missing or empty file, and for one DoLoad refuses; GetRefusal then says why.
    bool Load(const QString &path);
    // Why the last Load failed, for the operator; empty after one that loaded.
    const QString &GetRefusal() const { return m_refusal; }
    bool IsFile(const QString &path) const;
    const QString &GetDir() const { return m_dir; }
    QString GetBaseName() const;

protected:
    QString m_dir; // ends in "/"
    QString m_refusal; // set by DoLoad where it refuses a file
};

class CMgrItem : public QObject {
    Q_OBJECT
public:
    explicit CMgrItem(QObject *parent = nullptr);
    ~CMgrItem() override;

    int GetCount() const { return static_cast<int>(m_items.size()); }
    const QString &GetTitle() const { return m_title; }
    // Null for an index outside the list.
    CItem *GetItem(int index) const;
    void Add(CItem *item, bool owned);
    void Clear();

    void RemoveAt(int index);
    void Remove(CItem *item);
    // Returns how many were removed.
    int RemoveByName(const QString &name, bool ignore_case = false);
    CItem *FindByName(const QString &name, bool ignore_case = false) const;
    int IndexOf(const CItem *item) const; // -1 when absent
    bool Contains(const CItem *item) const { return IndexOf(item) >= 0; }
    int RemoveChecked();
    void GetChecked(std::vector<CItem *> *out) const;
    int GetCheckedCount() const;

protected:
    // Replaces the item at index, deleting the old one when it was owned.
    void ReplaceAt(int index, CItem *item, bool owned);

    std::vector<std::pair<CItem *, bool>> m_items; // (item, owned)
    QString m_title;
};

// Loads files into items made from the prototype, which it owns.
class CMgrItemFile : public CMgrItem {
    Q_OBJECT
public:
    CMgrItemFile(CItemFile *prototype, QObject *parent = nullptr);
    ~CMgrItemFile() override;

    CItemFile *FindByPath(const QString &path) const;
    // A file whose name is listed already is read into a new item that takes the old one's place
    // only when it loads, so a failed re-import keeps the calibration that was there.
    bool LoadFile(const QString &path);
    // Every path, a failure not stopping the others; one dataChanged() whatever the outcome. True
    // when every file loaded; else GetRefusals names each file that did not, with why.
    bool DoLoadFiles(const QStringList &paths);
    // One line per file the last DoLoadFiles, LoadFileAndNotify or LoadDir refused: its path and why.
    const QStringList &GetRefusals() const { return m_refusals; }
    // The first item whose name without its four-character extension is name, ignoring case.
    CItemFile *DoFindByBaseName(const QString &name) const;

    bool LoadFileAndNotify(const QString &path);
    // The folder's readable files of the prototype's extensions, by name.
    bool LoadDir(const QString &dir);
    void SetPrototype(CItemFile *prototype);
    int GetMaxBaseNameLength() const;

signals:
    void dataChanged();

protected:
    CItemFile *m_prototype;
    QStringList m_refusals;
};
