// One file an instrument keeps, as its listing reported it: where the station is reached, the
// directory and name on the instrument, the size and time, and whether the operator selected it.
// Lists of shared records pass between the file dialogs and the file jobs (core/file/job_files.h).
//
// No lock: a record is filled by its maker (a listing reply on "Cmd_Recv") before it is shared;
// afterwards only the selected flag changes. The dialog's thread writes it while a download job that
// shares the record reads it on its own thread (an operator unticks a file still to come), so the
// flag is an atomic byte; every other field is only read once shared.
#ifndef VEXA_CORE_FILE_TRANS_FILE_INFO_H
#define VEXA_CORE_FILE_TRANS_FILE_INFO_H

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

#include <QByteArray>
#include <QString>

struct dev_addr_dev;

enum : uint32_t {
    TRANS_FILE_RAW_SIZE = 16,
};

class CTransFileInfo {
public:
    // Station and directory empty, size 0, time 0, selected. The name on the instrument is the
    // name's UTF-8 bytes until SetNameRaw.
    CTransFileInfo(dev_addr_dev *addr, const QString &name);
    // A copy takes the selected flag's value at the moment of the copy.
    CTransFileInfo(const CTransFileInfo &other);
    CTransFileInfo &operator=(const CTransFileInfo &other);

    // The target name of the listing request that produced the record.
    const QString &GetStation() const { return m_station; }
    // Where the file's station is reached; not owned, lives as long as the process.
    dev_addr_dev *GetDevAddr() const { return m_addr; }
    const QString &GetDir() const { return m_dir; }
    // The name as text, for the local file and the display: two files may read the same here.
    const QString &GetName() const { return m_name; }
    // The name's bytes as the instrument listed them, which requests about the file carry.
    const QByteArray &GetNameRaw() const { return m_name_raw; }
    uint32_t GetSize() const { return m_size; }
    // Seconds, as the instrument reports them.
    int GetTime() const { return m_time; }
    bool IsSelected() const { return m_selected.load(std::memory_order_relaxed) != 0; }

    void SetStation(const QString &station) { m_station = station; }
    void SetDir(const QString &dir) { m_dir = dir; }
    void SetSize(uint32_t size) { m_size = size; }
    void SetTime(int time) { m_time = time; }
    // Any thread.
    void SetSelected(bool on) { m_selected.store(on ? 1 : 0, std::memory_order_relaxed); }
    void SetNameRaw(const QByteArray &raw) { m_name_raw = raw; }
    // Copied with the record; the program never fills them.
    void SetRaw(const uint8_t raw[TRANS_FILE_RAW_SIZE]);

    // Directory, "/", name (as text, for messages).
    QString GetPath() const;
    // Directory, "/", raw name: the path the instrument knows the file by.
    QByteArray GetPathRaw() const;
    // The largest block one send to the file's station carries (102400 over Ethernet, 2048 over
    // the radio); 0 or below when the station has no connected address.
    int GetMaxDataLen() const;
    // The same station entry (by identity), directory and raw name.
    bool IsSame(const CTransFileInfo &other) const;

private:
    QString m_station;
    dev_addr_dev *m_addr;
    QString m_dir;
    QString m_name;
    QByteArray m_name_raw;
    uint32_t m_size = 0;
    uint8_t m_raw[TRANS_FILE_RAW_SIZE] = {};
    int m_time = 0;
    // Relaxed: the flag guards nothing else; a job reads it once per record as it comes to it.
    std::atomic<uint8_t> m_selected{1};
};

typedef std::shared_ptr<CTransFileInfo> CTransFileInfoPtr;
typedef std::list<CTransFileInfoPtr> CTransFileList;

#endif
