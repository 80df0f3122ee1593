// The one list of stations of the program: it makes stations by name, keeps the list of all
// stations and the list chosen for an open method dialog, says which of the two is in use, and
// keeps every station it took out of its lists alive (jobs, commands and measurements may still
// hold them).
//
// GUI thread only: no lock. The manager remembers the thread that made it, and every operation
// that changes a list checks it. Other threads work on CDevPtr copies handed to them.
#ifndef VEXA_CORE_STATION_DEV_MGR_H
#define VEXA_CORE_STATION_DEV_MGR_H

#include <cstdint>
#include <thread>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "core/station/dev.h"

struct CList;

enum : int {
    DEV_MGR_FULL_CNT = 50,        // IsFull
    DEV_MGR_PURGE_AGE_S = 9,      // PurgeRemoved keeps stations removed this recently
};

class CDevMgr : public QObject {
    Q_OBJECT
public:
    // The program's manager, made on first use (start-up, GUI thread) and never destroyed.
    static CDevMgr *Instance();
    // A manager of its own, for tests: the names-seen list never shrinks, so tests sharing one
    // manager would depend on their order.
    CDevMgr();
    ~CDevMgr() override;

    // --- the list in use ---
    int GetDevCnt() const;
    // Empty for an index below 0 or not below the count.
    CDevPtr GetDev(int idx) const;
    // Replace out's contents; return the count.
    int GetDevs(std::vector<CDevPtr> &out) const;
    int GetCheckedDevs(std::vector<CDevPtr> &out) const;
    QStringList GetDevNames() const;
    // The first station of that name, or empty.
    CDevPtr FindDev(const QString &name) const;
    // 50 stations or more.
    bool IsFull() const;
    // Bumped by every change that replaces the list in use or sets its order (SetDevList, UseSelDevs,
    // UseAllDevs, RemoveAllDevs, ClearDevs, KeepOnly); adding or removing single stations leaves it. A table
    // that keeps an order of its own takes the manager's order again when it sees a new one.
    uint64_t GetGeneration() const { return m_generation; }

    // --- names from the address layer, whatever the lists hold ---
    // Names and aliases of every device with a connected address.
    QStringList GetOnlineNames() const;
    // ... with an address that is reachable but not connected.
    QStringList GetOnlineIdleNames() const;
    // The online names never returned before by this manager, in the address layer's order; each is
    // remembered, so a name comes back at most once in the manager's life.
    QStringList GetNewOnlineNames();

    // --- making and adding ---
    virtual CDevPtr CreateDev(const QString &name);
    // The station of that name in the list in use; found there, it follows the address-layer device
    // now holding the name (alias first). While the chosen list is in use a station of the all list
    // joins it; only a name in neither list makes a station, which then joins both (the all list
    // alone when it is the one in use). Empty for an empty name, nothing changed.
    CDevPtr AddDev(const QString &name);
    void AddDevs(const QStringList &names);
    // A list of "str" items as the address layer lists names.
    void AddDevsFromAddrList(const CList *names);
    // Appends the station FindDev finds to the list in use unless it is there already; true when
    // it appended.
    bool AddKnownDev(const QString &name);
    // Replaces the contents of the list in use.
    void SetDevList(const std::vector<CDevPtr> &devs);

    // --- which list is in use ---
    // The chosen list becomes a copy of devs and the list in use.
    void UseSelDevs(const std::vector<CDevPtr> &devs);
    // The all list is in use again; the chosen list is emptied.
    void UseAllDevs();

    // --- removing ---
    // Called for each station taken out of the lists.
    virtual void OnDevRemoved(const CDevPtr &dev);
    // Every station of the all list is marked removed and kept in the removed list; both lists are
    // emptied. The names already seen stay seen.
    void RemoveAllDevs();
    // Takes the station out of both lists (every occurrence) into the removed list; empty ignored.
    void RemoveDev(const CDevPtr &dev);
    void RemoveDevs(const QStringList &names);
    // The list in use becomes the stations of names, in that order (empty and repeated names
    // skipped). A station already listed under a name stays the same object with its checked flag,
    // parameters and results; a new name is added as AddDev adds it; every other station is removed
    // as RemoveDev removes it.
    void KeepOnly(const QStringList &names);
    // With aged set, drops the stations removed more than DEV_MGR_PURGE_AGE_S seconds ago; without,
    // every removed station.
    void PurgeRemoved(bool aged);
    // Empties the all list and drops every removed station.
    void ClearDevs();
    void SetDevs(const QStringList &names);

    void SetSpareFlag(uint8_t flag) { m_spare_flag = flag; }

    // --- a station-name file: one or more names a line, comments begin with # or ; ---
    // The names of the file's lines, each once; empty when it cannot be opened.
    static QStringList ReadDevFile(const QString &path);
    // The trimmed line split at runs of white space, each name once; a comment gives none, a blank
    // line one empty name.
    static QStringList ParseDevLine(const QString &line);

private:
    void CheckThread() const;
    std::vector<CDevPtr> &InUse() { return *m_in_use; }
    const std::vector<CDevPtr> &InUse() const { return *m_in_use; }
    static CDevPtr FindIn(const std::vector<CDevPtr> &list, const std::string &name);
    static void Erase(std::vector<CDevPtr> &list, const CDevPtr &dev);

    const std::thread::id m_thread;
    std::vector<CDevPtr> *m_in_use;
    std::vector<CDevPtr> m_all;
    std::vector<CDevPtr> m_removed;
    std::vector<CDevPtr> m_sel;
    QStringList m_names_seen;
    uint8_t m_spare_flag = 0;
    uint64_t m_generation = 0;
};

// The stations' names for a message naming them: the first, then one blank and each further name.
QString DevNamesText(const std::vector<CDevPtr> &devs);

#endif
