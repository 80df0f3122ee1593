/*
 * Speaks to a relay through commands run on a job and keeps what the replies say. A log-on finds
 * or opens the relay's address entry, installs the connect callback, runs the list command and
 * leaves the status and the station records in the proxy. The connect command turns stations the
 * relay accepted into aliases of its entry, so that lookups of their names lead to the relay, and
 * the callback drops such an alias once the station itself connects. The free reader functions
 * bound and trim a reply before the command classes act on it.
 */
#include "core/cloud_proxy.h"

#include <algorithm>
#include <cstring>

#include <QByteArray>

#include "core/cmd_catalog.h"
#include "core/global_jobs.h"
#include "core/job.h"
#include "foundation/byte_order.h"
#include "foundation/clog.h"
#include "foundation/err.h"
#include "foundation/ex_assert.h"
#include "foundation/str_list.h"
#include "link/dev_addr.h"
#include "link/sock.h"
#include "link/tlv.h"

namespace {

using byte_order::get_le16;
using byte_order::get_le32;

// At most max names, taken from the bytes present.
std::vector<std::string> read_names(const cmd_t *resp, uint8_t tag, uint32_t max)
{
    const uint8_t *p = nullptr;
    uint32_t len = cmd_get_bytes_ref(resp, tag, &p);
    std::vector<std::string> names;
    if (len > 0)
        BufToStrList(std::vector<uint8_t>(p, p + len), names);
    // The cut follows the split: with a count of 2 and five names in the field, the first two are
    // kept.
    if (names.size() > max)
        names.resize(max);
    return names;
}

// At most max whole little-endian values; a partial value at the end is left out.
template <class T, T (*Rd)(const uint8_t *)> std::vector<T> read_array(const cmd_t *resp, uint8_t tag, uint32_t max)
{
    const uint8_t *p = nullptr;
    uint32_t len = cmd_get_bytes_ref(resp, tag, &p);
    // Whole values by division: 10 bytes of u32 give 10 / 4 = 2 values and the last 2 bytes are
    // not read. An empty field gives 0, so p is not used then.
    uint32_t cnt = std::min<uint32_t>(len / uint32_t(sizeof(T)), max);
    std::vector<T> out;
    out.reserve(cnt);
    for (uint32_t i = 0; i < cnt; ++i)
        out.push_back(Rd(p + i * sizeof(T)));
    return out;
}

std::string relay_name(const std::string &server)
{
    // The port is part of the entry's name, and is_relay_name tests for the same ending; the two
    // must change together.
    return server + ":" + std::to_string(SOCK_PORT_RELAY);
}

// "<server>:55660": a relay's own entry. A station of that name would take over the entry's lookups,
// and with them another relay's log-on.
bool is_relay_name(const std::string &name)
{
    const std::string tail = ":" + std::to_string(SOCK_PORT_RELAY);
    return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

std::string utf8(const QString &s) { return s.toUtf8().toStdString(); }

}  // namespace

std::string st_info_name(const StInfo &st)
{
    const char *p = reinterpret_cast<const char *>(st.raw);
    return std::string(p, strnlen(p, CLOUD_ST_NAME_SIZE));
}

std::string st_info_text(const StInfo &st)
{
    const char *p = reinterpret_cast<const char *>(st.raw + CLOUD_ST_TEXT_OFF);
    // The length is bounded by the field: a text that fills all 24 bytes has no NUL of its own,
    // and the state word follows at offset 34.
    return std::string(p, strnlen(p, CLOUD_ST_TEXT_SIZE));
}

uint16_t st_info_state(const StInfo &st) { return get_le16(st.raw + CLOUD_ST_STATE_OFF); }
uint8_t st_info_power(const StInfo &st) { return st.raw[CLOUD_ST_POWER_OFF]; }
uint32_t st_info_online_time(const StInfo &st) { return get_le32(st.raw + CLOUD_ST_TIME_OFF); }

uint16_t cloud_read_st_list(const cmd_t *resp, CloudStList *out)
{
    *out = CloudStList();
    out->n = cmd_get_u32(resp, CLOUD_TAG_COUNT, 0);
    // Read before the count is checked, because the list command stores the status even when the
    // list is refused.
    out->status = int32_t(cmd_get_u32(resp, CLOUD_TAG_STATUS, 0));
    if (out->n > CLOUD_ST_MAX) {
        CLOG_ERR("relay lists %u stations, more than %u: refused", out->n, unsigned(CLOUD_ST_MAX));
        return ERR_PARAM_ERROR;
    }
    out->names = read_names(resp, CLOUD_TAG_NAMES, out->n);
    out->times = read_array<uint32_t, get_le32>(resp, CLOUD_TAG_TIMES, out->n);
    out->states = read_array<uint16_t, get_le16>(resp, CLOUD_TAG_STATES, out->n);
    // The arrays are parallel, so the shortest decides: 5 names, 3 times and 4 states leave 3
    // entries, and one index is then valid in all three. The field n keeps the count the relay
    // gave.
    size_t m = std::min({out->names.size(), out->times.size(), out->states.size()});
    if (m < out->n)
        CLOG_WARN("relay lists %u stations but carries %zu complete entries", out->n, m);
    out->names.resize(m);
    out->times.resize(m);
    out->states.resize(m);
    return 0;
}

uint16_t cloud_read_connect(const cmd_t *resp, CloudConnectReply *out)
{
    *out = CloudConnectReply();
    out->n = cmd_get_u32(resp, CLOUD_TAG_COUNT, 0);
    if (out->n > CLOUD_ST_MAX) {
        CLOG_ERR("relay answers %u stations, more than %u: refused", out->n, unsigned(CLOUD_ST_MAX));
        return ERR_PARAM_ERROR;
    }
    out->names = read_names(resp, CLOUD_TAG_NAMES, out->n);
    out->statuses = read_array<uint16_t, get_le16>(resp, CLOUD_TAG_STATES, out->n);
    // Names and statuses are cut to the shorter of the two, so the connect command may index both
    // with one counter.
    size_t m = std::min(out->names.size(), out->statuses.size());
    if (m < out->n)
        CLOG_WARN("relay answers %u stations but carries %zu complete entries", out->n, m);
    out->names.resize(m);
    out->statuses.resize(m);
    return 0;
}

bool cloud_is_st_connected(const QString &name)
{
    QByteArray n = name.toUtf8();
    dev_addr_dev *dev = dev_addr_find_dev(n.constData());
    // Online is asked under the station's own name, not the relay's, as the entry found may be a
    // relay holding that name as an alias.
    return dev != nullptr && dev_addr_get_class(dev) == DEV_CLASS_BY_IP && dev_addr_is_online(dev, n.constData());
}

void cloud_on_dev_connected(dev_addr_dev *dev)
{
    const char *name = dev_addr_dev_name(dev);
    if (name == nullptr)
        return;
    // Each turn removes one holder, so this ends; several relays may hold the name.
    for (dev_addr_dev *holder = dev_addr_find_dev(name); holder != nullptr && holder != dev;
         holder = dev_addr_find_dev(name)) {
        // An entry found by the name but without such an alias has nothing to remove; the next
        // lookup would return it again and the loop would not end.
        if (!dev_addr_has_alias(holder, name))
            break;
        dev_addr_alias_del(holder, name);
        CLOG_WARN("%s connected on its own: no longer reached through %s", name, dev_addr_dev_name(holder));
    }
}

// --- proxy -------------------------------------------------------------------------------------

CCloudProxy::CCloudProxy() = default;
CCloudProxy::~CCloudProxy() = default;

const StInfo &CCloudProxy::GetStInfo(int idx) const
{
    EX_ASSERT(idx >= 0 && size_t(idx) < m_vt_info.size());
    return *m_vt_info[size_t(idx)];
}

void CCloudProxy::AddStation(const std::string &name, uint32_t online_time, uint16_t state)
{
    std::unique_ptr<StInfo> st(new StInfo);
    memset(st->raw, 0, sizeof st->raw);
    // Copied without a terminator: the zero fill above ends a shorter name, while a 12-byte name
    // keeps its first 10 bytes. The cut counts bytes, not characters.
    memcpy(st->raw, name.data(), std::min<size_t>(name.size(), CLOUD_ST_NAME_SIZE));
    byte_order::put_le16(st->raw + CLOUD_ST_STATE_OFF, state);
    st->raw[CLOUD_ST_POWER_OFF] = 1;
    byte_order::put_le32(st->raw + CLOUD_ST_TIME_OFF, online_time);
    m_vt_info.push_back(std::move(st));
}

void CCloudProxy::ClearStations() { m_vt_info.clear(); }

// Null when no job is set and the global one does not exist; LogOn checks for that before it
// sends.
CJob *CCloudProxy::GetJob() const { return m_job != nullptr ? m_job : g_job_get_info; }

void CCloudProxy::SetStations(const StInfo *records, int count)
{
    // The old records are freed before the new ones are copied, so the source must not lie in this
    // proxy's own list. A count of 0 leaves the list empty.
    ClearStations();
    for (int i = 0; i < count; ++i)
        m_vt_info.emplace_back(new StInfo(records[i]));
}

void CCloudProxy::TakeLogOn(const CCloudProxy &other)
{
    // The job is not taken over either: this proxy goes on using its own or the global one. The
    // relay entry is shared as a pointer.
    m_dev = other.m_dev;
    m_server = other.m_server;
    m_user = other.m_user;
    m_password = other.m_password;
    m_status = other.m_status;
}

int CCloudProxy::LogOn(const std::string &server, const std::string &user, const std::string &password)
{
    // Installed before any connection is opened, so it is in place before a relay can hold an
    // alias. The user and password are stored ahead of the command because the request reads them
    // from the proxy.
    dev_addr_set_connect_cb(cloud_on_dev_connected);
    m_user = user;
    m_password = password;
    const std::string name = relay_name(server);

    // By its own name: an alias of that name on another relay must not receive these credentials.
    dev_addr_dev *dev = dev_addr_find_dev_own(name.c_str());
    if (dev == nullptr) {
        CLOG_INFO("connect %s...", name.c_str());
        dev = socket_connect_dev(server.c_str(), SOCK_PORT_RELAY, name.c_str());
        if (dev == nullptr)
            return -1;
        CLOG_INFO("dev_type=%d!", int(dev_addr_get_class(dev)));
    } else if (!dev_addr_is_online(dev, nullptr)) {
        CLOG_INFO("connect %s again...", name.c_str());
        // An entry that exists but is offline is reconnected in place, which keeps the same
        // pointer for whoever already holds it.
        if (!dev_addr_connect_type(dev, DEV_ADDR_TYPE_ETHERNET))
            return -1;
        CLOG_INFO("succeed!");
    }
    // Must precede the construction of the command, whose constructor takes its target from
    // GetDevAddr.
    m_dev = dev;
    CJob *job = GetJob();
    if (job == nullptr) {
        CLOG_ERR("no job to send the log-on on");
        return -1;
    }

    auto cmd = std::make_shared<CCmdTxCloudGetStList>(this);
    // The reply handler fills m_status and the records while this call waits. The server is stored
    // only after the command succeeded; a refused log-on also gets that far and returns status 0,
    // which differs from the -1 of a failure.
    if (job_run_cmd(job, cmd) != 0)
        return -1;
    m_server = server;
    return m_status;
}

// --- commands ----------------------------------------------------------------------------------

namespace {

QString entry_name(dev_addr_dev *dev) { return dev ? QString::fromUtf8(dev_addr_dev_name(dev)) : QString(); }

}  // namespace

// The base class is initialised before the assertion in the body runs, so a null proxy has to be
// tested in the initialisers too.
CCmdTxCloudGetStList::CCmdTxCloudGetStList(CCloudProxy *cloud)
    : CCmdTx(entry_name(cloud ? cloud->GetDevAddr() : nullptr), cloud ? cloud->GetDevAddr() : nullptr,
             CMD_CODE_CLOUD_GET_ST_LIST, QString::fromLatin1(CMD_LOG_GET_ST_LIST)),
      m_cloud(cloud)
{
    EX_ASSERT(cloud != NULL);
}

void CCmdTxCloudGetStList::DoSetDataToReq(cmd_t *req)
{
    cmd_set_str(req, CLOUD_TAG_USER, m_cloud->GetUser().c_str());
    cmd_set_str(req, CLOUD_TAG_PASSWORD, m_cloud->GetPassword().c_str());
}

uint16_t CCmdTxCloudGetStList::DoGetDataFromResp(const cmd_t *resp)
{
    CloudStList list;
    uint16_t r = cloud_read_st_list(resp, &list);
    // Stored ahead of the error check, so a reply with too large a count still updates the status
    // while the old records stay.
    m_cloud->SetStatus(list.status);
    if (r != 0)
        return r;
    // A reply listing nobody keeps the previous list.
    if (list.n > 0) {
        // Decided by the count the relay gave, not by the entries kept: a count of 3 with no
        // complete entry empties the list.
        m_cloud->ClearStations();
        for (size_t i = 0; i < list.names.size(); ++i)
            m_cloud->AddStation(list.names[i], list.times[i], list.states[i]);
    }
    return 0;
}

CCmdTxCloudConnectSt::CCmdTxCloudConnectSt(dev_addr_dev *relay, std::vector<StationInCloud *> *vt_st)
    : CCmdTx(entry_name(relay), relay, CMD_CODE_CLOUD_CONNECT_ST, QString::fromLatin1(CMD_LOG_CONNECT_ST))
{
    EX_ASSERT(vt_st != NULL);
    // The choice is fixed here: ticking or unticking a row later does not change the request. The
    // row pointers are copied, so the vector itself need not stay alive.
    for (StationInCloud *st : *vt_st)
        if (st->ticked)
            m_vt_st.push_back(st);
}

void CCmdTxCloudConnectSt::DoSetDataToReq(cmd_t *req)
{
    std::vector<std::string> names;
    for (const StationInCloud *st : m_vt_st)
        names.push_back(utf8(st->name));
    std::vector<uint8_t> buf;
    StrListToBuf(names, buf);
    // The count and the packed names come from the same vector and therefore agree. With no ticked
    // row the request carries count 0.
    cmd_set_u32(req, CLOUD_TAG_COUNT, uint32_t(names.size()));
    cmd_set_bytes(req, CLOUD_TAG_NAMES, buf.data(), uint32_t(buf.size()));
}

uint16_t CCmdTxCloudConnectSt::DoGetDataFromResp(const cmd_t *resp)
{
    CloudConnectReply rep;
    uint16_t r = cloud_read_connect(resp, &rep);
    if (r != 0)
        return r;
    dev_addr_dev *relay = GetDevAddr();
    // Only the stations this reply connects stay reachable through the relay.
    dev_addr_alias_clear(relay);
    for (size_t i = 0; i < rep.names.size(); ++i) {
        const std::string &name = rep.names[i];
        // A non-zero status is the relay's failure code for that station. Its row is left as it
        // was, since this handler sets the connected flag but does not clear it.
        if (rep.statuses[i] != 0) {
            CLOG_ERR("failed to connect %s, ret=%d", name.c_str(), int(rep.statuses[i]));
            continue;
        }
        if (is_relay_name(name)) {
            CLOG_WARN("relay connected %s, the name of a relay entry: refused", name.c_str());
            continue;
        }
        // The relay may alias only what the operator asked for ...
        StationInCloud *row = nullptr;
        for (StationInCloud *st : m_vt_st)
            if (utf8(st->name) == name) {
                // The first ticked row of that name is taken; of two rows with equal names, the
                // second is not marked.
                row = st;
                break;
            }
        if (row == nullptr) {
            CLOG_WARN("relay connected %s, which was not asked for: ignored", name.c_str());
            continue;
        }
        // ... and never a station reachable on its own: lookups resolve aliases first, so the
        // relay would capture that station's commands.
        dev_addr_dev *own = dev_addr_find_dev_own(name.c_str());
        // An own entry that is offline does not block the alias. Should that station connect
        // later, cloud_on_dev_connected takes the name back.
        if (own != nullptr && own != relay && dev_addr_is_online(own, nullptr)) {
            CLOG_WARN("%s is connected locally: not taken through the relay", name.c_str());
            continue;
        }
        row->connected = 1;
        dev_addr_alias_add(relay, name.c_str());
        CLOG_INFO("=====>add dev(%s) success", name.c_str());
    }
    return 0;
}

CCmdTxCloudPwdMgr::CCmdTxCloudPwdMgr(dev_addr_dev *relay, const std::string &user, const std::string &new_password)
    : CCmdTx(entry_name(relay), relay, CMD_CODE_CLOUD_PWD_MGR, QString::fromLatin1(CMD_LOG_GET_ST_LIST)),
      m_user(user), m_new_password(new_password)
{
}

void CCmdTxCloudPwdMgr::DoSetDataToReq(cmd_t *req)
{
    cmd_set_str(req, CLOUD_TAG_USER, m_user.c_str());
    cmd_set_str(req, CLOUD_TAG_NEW_PASSWORD, m_new_password.c_str());
}

uint16_t CCmdTxCloudPwdMgr::DoGetDataFromResp(const cmd_t *resp)
{
    // A reply without the tag reads as 0, not changed. The command itself still succeeds, so its
    // outcome alone does not tell whether the password was changed.
    m_result = cmd_get_u32(resp, CLOUD_TAG_PWD_RESULT, 0);
    return 0;
}

uint32_t CCmdTxCloudPwdMgr::GetResult() const
{
    // Before a reply has come this gives the initial 0, the same as a refusal, so wait for the
    // command first.
    Lock();
    uint32_t r = m_result;
    Unlock();
    return r;
}
