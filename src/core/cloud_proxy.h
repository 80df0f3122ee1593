// The centre's client of the cloud relay: a TCP peer on SOCK_PORT_RELAY that speaks the command
// protocol, logs users on, lists the stations it knows (code 102), connects chosen ones (code 100),
// after which they are aliases of the relay's address entry, and changes a user's password (106).
//
// Every count and array in a relay reply is bounded by CLOUD_ST_MAX and by the bytes present, and
// only entries present in every array of a reply are used: the relay is a peer outside the centre.
// The proxy's records and the rows' connected flags have no lock: a reply writes them on
// "Cmd_Recv" while the caller waits on that very command, and the caller reads them after the wait.
#ifndef VEXA_CORE_CLOUD_PROXY_H
#define VEXA_CORE_CLOUD_PROXY_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "core/cmd_tx.h"

class CJob;
struct cmd_t;
struct dev_addr_dev;

enum : uint32_t {
    CLOUD_ST_NAME_SIZE = 10,     // name bytes of a record; a 10-byte name has no NUL inside
    CLOUD_ST_TEXT_OFF = 10,
    CLOUD_ST_TEXT_SIZE = 24,
    CLOUD_ST_STATE_OFF = 34,     // u16, little-endian
    CLOUD_ST_POWER_OFF = 36,     // u8, 1 = powered on
    CLOUD_ST_TIME_OFF = 40,      // u32, little-endian, seconds since 1970
    CLOUD_ST_INFO_SIZE = 44,
    // Most stations one relay reply may list or answer; a larger count is refused.
    CLOUD_ST_MAX = 4096,
};

// Tags of the relay commands.
enum : uint8_t {
    CLOUD_TAG_USER = 0,          // 102 and 106 requests
    CLOUD_TAG_PASSWORD = 1,      // 102 request
    CLOUD_TAG_NEW_PASSWORD = 2,  // 106 request
    CLOUD_TAG_COUNT = 0,         // 102 and 100: u32 count, both directions
    CLOUD_TAG_NAMES = 1,         // 102 reply, 100 both directions: names each followed by a NUL
    CLOUD_TAG_STATES = 2,        // 102 reply: u16 state words; 100 reply: u16 statuses
    CLOUD_TAG_TIMES = 3,         // 102 reply: u32 online times
    CLOUD_TAG_STATUS = 4,        // 102 reply: log-on status, 0 = refused
    CLOUD_TAG_PWD_RESULT = 0,    // 106 reply: u32, 1 = changed
};

// One station the relay knows, in its 44-byte layout (fields above), zero-filled before use.
struct StInfo {
    uint8_t raw[CLOUD_ST_INFO_SIZE];
};

// Readers of a record's fields, byte by byte.
std::string st_info_name(const StInfo &st);        // up to 10 bytes, to the first NUL
std::string st_info_text(const StInfo &st);
uint16_t st_info_state(const StInfo &st);
uint8_t st_info_power(const StInfo &st);
uint32_t st_info_online_time(const StInfo &st);

// One row of the cloud station table: the connect command, the table model and the list dialog share
// it. Owned by the dialog's list; the command and the model only point to rows.
struct StationInCloud {
    QString name;
    uint8_t ticked = 0;
    uint8_t powered = 0;
    uint8_t connected = 0;
    uint32_t online_time = 0;
    QString text;
};

// A list reply (code 102) as read, already cut to the entries present in every array.
struct CloudStList {
    uint32_t n = 0;               // the count the relay gave
    int32_t status = 0;           // log-on status
    std::vector<std::string> names;
    std::vector<uint32_t> times;
    std::vector<uint16_t> states;
};
// Fills out from a result-0 reply. 0, or ERR_PARAM_ERROR (logged) for a count over CLOUD_ST_MAX, in
// which case only the status is read. Any thread; touches nothing else.
uint16_t cloud_read_st_list(const cmd_t *resp, CloudStList *out);

// A connect reply (code 100), cut the same way.
struct CloudConnectReply {
    uint32_t n = 0;
    std::vector<std::string> names;
    std::vector<uint16_t> statuses;
};
uint16_t cloud_read_connect(const cmd_t *resp, CloudConnectReply *out);

// Whether a station is reachable through a relay: the entry found under its name (alias first) was
// made by connecting to an address (class 14) and is online under that name. A station reachable
// only by its own discovered entry is not.
bool cloud_is_st_connected(const QString &name);

// The address layer's connect callback: a station that connects under its own entry takes its name
// back from any relay holding it as an alias (dropped with a warning), since lookups resolve
// aliases first and the relay would otherwise keep the station's commands. Installed by the first
// log-on (relay aliases exist only after one); runs on the connecting thread, outside the layer's
// locks.
void cloud_on_dev_connected(dev_addr_dev *dev);

class CCloudProxy {
public:
    CCloudProxy();
    virtual ~CCloudProxy();
    // The proxy owns its records; a log-on is handed on with TakeLogOn.
    CCloudProxy(const CCloudProxy &) = delete;
    CCloudProxy &operator=(const CCloudProxy &) = delete;

    // The job the relay commands go on (not owned): the global "get info" job unless one is set.
    void SetJob(CJob *job) { m_job = job; }
    CJob *GetJob() const;

    // Connects to the relay at server:SOCK_PORT_RELAY (or reuses its entry, reconnecting it when
    // offline), sends the log-on and list request on the job and waits for that command, bounded
    // by its time-out. -1 when no connection could be made or the command failed, else the relay's
    // log-on status. Texts are UTF-8, sent byte for byte. Blocks the calling (GUI) thread.
    int LogOn(const std::string &server, const std::string &user, const std::string &password);

    int GetStCount() const { return int(m_vt_info.size()); }
    const StInfo &GetStInfo(int idx) const;
    dev_addr_dev *GetDevAddr() const { return m_dev; }
    const std::string &GetServer() const { return m_server; }
    const std::string &GetUser() const { return m_user; }
    const std::string &GetPassword() const { return m_password; }
    int32_t GetStatus() const { return m_status; }

    // A new zero-filled record: the name cut to 10 bytes, power flag 1, the time and state word.
    void AddStation(const std::string &name, uint32_t online_time, uint16_t state);
    void ClearStations();
    void SetStatus(int32_t value) { m_status = value; }
    // Replaces the list by copies of count records.
    void SetStations(const StInfo *records, int count);
    // After a password change the relay accepted.
    void SetPassword(const std::string &password) { m_password = password; }
    // Copies the log-on of another proxy (relay entry, server, user, password, status), not its
    // records.
    void TakeLogOn(const CCloudProxy &other);

private:
    std::vector<std::unique_ptr<StInfo>> m_vt_info;
    dev_addr_dev *m_dev = nullptr;
    std::string m_server;
    std::string m_user;
    std::string m_password;
    int32_t m_status = 0;
    CJob *m_job = nullptr;
};

// Log-on and station list (code 102) for a proxy, on the proxy's relay entry.
class CCmdTxCloudGetStList : public CCmdTx {
public:
    explicit CCmdTxCloudGetStList(CCloudProxy *cloud);
    void DoSetDataToReq(cmd_t *req) override;
    uint16_t DoGetDataFromResp(const cmd_t *resp) override;

private:
    CCloudProxy *const m_cloud;  // not owned
};

// Connect the ticked rows (code 100). The rows are the caller's and must outlive the command.
class CCmdTxCloudConnectSt : public CCmdTx {
public:
    CCmdTxCloudConnectSt(dev_addr_dev *relay, std::vector<StationInCloud *> *vt_st);
    void DoSetDataToReq(cmd_t *req) override;
    uint16_t DoGetDataFromResp(const cmd_t *resp) override;
    int GetAskedCount() const { return int(m_vt_st.size()); }

private:
    std::vector<StationInCloud *> m_vt_st;  // the ticked rows, in list order
};

// Password change (code 106). GetResult is the relay's answer, 1 = changed.
class CCmdTxCloudPwdMgr : public CCmdTx {
public:
    CCmdTxCloudPwdMgr(dev_addr_dev *relay, const std::string &user, const std::string &new_password);
    void DoSetDataToReq(cmd_t *req) override;
    uint16_t DoGetDataFromResp(const cmd_t *resp) override;
    uint32_t GetResult() const;

private:
    const std::string m_user;
    const std::string m_new_password;
    uint32_t m_result = 0;  // under the command's lock
};

#endif
