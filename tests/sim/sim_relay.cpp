#include "sim/sim_relay.h"

namespace sim {

namespace {
constexpr uint8_t kTagUser = 0;
constexpr uint8_t kTagPassword = 1;
constexpr uint8_t kTagNewPassword = 2;
constexpr uint8_t kTagCount = 0;
constexpr uint8_t kTagNames = 1;
constexpr uint8_t kTagStates = 2;
constexpr uint8_t kTagTimes = 3;
constexpr uint8_t kTagStatus = 4;

std::string str_of(const Request &req, uint8_t tag)
{
    const Tlv *t = req.frame.find(tag);
    return t ? t->as_str() : std::string();
}
} // namespace

std::vector<uint8_t> relay_names(const std::vector<std::string> &names)
{
    std::vector<uint8_t> out;
    for (const std::string &n : names) {
        out.insert(out.end(), n.begin(), n.end());
        out.push_back(0);
    }
    return out;
}

std::vector<uint8_t> relay_le16(const std::vector<uint16_t> &v)
{
    std::vector<uint8_t> out;
    for (uint16_t x : v) {
        out.push_back(uint8_t(x));
        out.push_back(uint8_t(x >> 8));
    }
    return out;
}

std::vector<uint8_t> relay_le32(const std::vector<uint32_t> &v)
{
    std::vector<uint8_t> out;
    for (uint32_t x : v)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(x >> (8 * i)));
    return out;
}

std::vector<std::string> relay_split_names(const std::vector<uint8_t> &bytes)
{
    std::vector<std::string> out;
    std::string cur;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == 0) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(char(bytes[i]));
        }
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

Relay::Relay(const std::string &host) : inst("relay", kRelayClass)
{
    inst.set_host(host);
    reset_handlers();
}

void Relay::reset_handlers()
{
    inst.set_handler(kRelayCodeList, [this](const Request &q, Reply &r) { on_list(q, r); });
    inst.set_handler(kRelayCodeConnect, [this](const Request &q, Reply &r) { on_connect(q, r); });
    inst.set_handler(kRelayCodePwd, [this](const Request &q, Reply &r) { on_pwd(q, r); });
}

Relay::~Relay() { stop(); }

int Relay::start() { return inst.start(kRelayPort); }
void Relay::stop() { inst.stop(); }

void Relay::add_user(const std::string &user, const std::string &password)
{
    std::lock_guard<std::mutex> g(m_mu);
    m_users[user] = password;
}

void Relay::set_stations(std::vector<RelayStation> list)
{
    std::lock_guard<std::mutex> g(m_mu);
    m_stations = std::move(list);
}

void Relay::set_connect_status(const std::string &name, uint16_t status)
{
    std::lock_guard<std::mutex> g(m_mu);
    m_connect_status[name] = status;
}

void Relay::set_pwd_result(uint32_t result)
{
    std::lock_guard<std::mutex> g(m_mu);
    m_pwd_result = result;
}

std::string Relay::password_of(const std::string &user)
{
    std::lock_guard<std::mutex> g(m_mu);
    auto it = m_users.find(user);
    return it == m_users.end() ? std::string() : it->second;
}

std::vector<Tlv> Relay::list_items(uint32_t status)
{
    std::lock_guard<std::mutex> g(m_mu);
    std::vector<std::string> names;
    std::vector<uint32_t> times;
    std::vector<uint16_t> states;
    for (const RelayStation &s : m_stations) {
        names.push_back(s.name);
        times.push_back(s.online_time);
        states.push_back(s.state);
    }
    return {Tlv::u32(kTagCount, uint32_t(names.size())), Tlv::u32(kTagStatus, status),
            Tlv::raw(kTagNames, relay_names(names)), Tlv::raw(kTagTimes, relay_le32(times)),
            Tlv::raw(kTagStates, relay_le16(states))};
}

void Relay::on_list(const Request &req, Reply &reply)
{
    const std::string user = str_of(req, kTagUser);
    const std::string pwd = str_of(req, kTagPassword);
    uint32_t status;
    {
        std::lock_guard<std::mutex> g(m_mu);
        auto it = m_users.find(user);
        status = (it != m_users.end() && it->second == pwd) ? 1 : 0;
    }
    if (status == 0) {
        reply.params = {Tlv::u32(kTagCount, 0), Tlv::u32(kTagStatus, 0)};
        return;
    }
    reply.params = list_items(status);
}

void Relay::on_connect(const Request &req, Reply &reply)
{
    const Tlv *names_tlv = req.frame.find(kTagNames);
    std::vector<std::string> names = names_tlv ? relay_split_names(names_tlv->value) : std::vector<std::string>();
    std::vector<uint16_t> statuses;
    {
        std::lock_guard<std::mutex> g(m_mu);
        for (const std::string &n : names) {
            auto it = m_connect_status.find(n);
            statuses.push_back(it == m_connect_status.end() ? 0 : it->second);
        }
    }
    reply.params = {Tlv::u32(kTagCount, uint32_t(names.size())), Tlv::raw(kTagNames, relay_names(names)),
                    Tlv::raw(kTagStates, relay_le16(statuses))};
}

void Relay::on_pwd(const Request &req, Reply &reply)
{
    const std::string user = str_of(req, kTagUser);
    const std::string pwd = str_of(req, kTagNewPassword);
    std::lock_guard<std::mutex> g(m_mu);
    if (m_pwd_result == 1 && m_users.count(user))
        m_users[user] = pwd;
    reply.params = {Tlv::u32(kTagCount, m_pwd_result)};
}

} // namespace sim
