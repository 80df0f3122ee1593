// The field fixture of the press tests and benchmarks: its counts follow the requests its station
// receives, and it can be torn down while requests still come in (its instrument's thread runs the
// hook that writes its members until the instrument stops; a sanitizer build shows any member
// destroyed before that).
#include "core/field_station.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/live_acq_station.h"
#include "sim/sim_wire.h"
#include "test_util.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

// A client that sends a station request frames of the given codes in turn, as fast as it answers
// them, on a thread of its own, reading and dropping the replies; until destroyed or the station
// closes.
class Flood {
public:
    Flood(const std::string &ip, uint16_t port, std::vector<uint8_t> codes, size_t limit = SIZE_MAX)
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
        m_ok = m_fd >= 0 && connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        if (m_ok)
            m_thread = std::thread([this, codes, limit] { Run(codes, limit); });
    }
    ~Flood()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
    }
    bool ok() const { return m_ok; }
    size_t sent() const { return m_sent.load(); }

private:
    void Run(const std::vector<uint8_t> &codes, size_t limit)
    {
        uint16_t index = 0;
        while (!m_stop && m_sent.load() < limit) {
            sim::Frame f;
            f.code = codes[m_sent.load() % codes.size()];
            f.index = ++index;
            const std::vector<uint8_t> bytes = sim::frame_encode(f);
            if (send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size()))
                return;
            ++m_sent;
            // Paced by the station's replies, a millisecond at most for one: the requests keep
            // coming while the station goes, and a client spinning on its socket would take the
            // core the station's threads need (a sanitizer build spent over a minute there).
            pollfd p{m_fd, POLLIN, 0};
            uint8_t drop[4096];
            int wait_ms = 1;
            while (poll(&p, 1, wait_ms) > 0 && (p.revents & POLLIN)) {
                if (recv(m_fd, drop, sizeof drop, 0) <= 0)
                    return;
                wait_ms = 0;
            }
        }
    }

    int m_fd = -1;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_sent{0};
    std::thread m_thread;
};

TEST(FieldStation, CountsEachCodeAsItsRequestsArrive)
{
    core_test::FieldStation fs;
    const std::vector<uint8_t> codes = {sim::kCodeGetInfo, sim::kCodeGetRet, sim::kCodeGetInfo};
    constexpr size_t kSent = 300;
    {
        Flood flood(fs.st.ip, fs.st.inst.port(), codes, kSent);
        ASSERT_TRUE(flood.ok());
        ASSERT_TRUE(test_util::eventually([&] { return fs.requests.load() == kSent; }))
            << fs.requests.load() << " of " << kSent << " requests arrived";
    }
    fs.Forget();
    EXPECT_EQ(fs.Count(sim::kCodeGetInfo), 2 * kSent / 3);
    EXPECT_EQ(fs.Count(sim::kCodeGetRet), kSent / 3);
    EXPECT_EQ(fs.Count(CMD_CODE_SIP_START), 0u);
    EXPECT_TRUE(fs.Every().empty());
}

// Each round tears a station down in the middle of a stream of requests.
TEST(FieldStation, TornDownWhileRequestsArrive)
{
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto fs = std::make_unique<core_test::FieldStation>();
        Flood flood(fs->st.ip, fs->st.inst.port(), {sim::kCodeGetInfo, uint8_t(CMD_CODE_SIP_START)});
        ASSERT_TRUE(flood.ok());
        ASSERT_TRUE(test_util::eventually([&] { return fs->requests.load() >= 50; }));
        const size_t before = flood.sent();
        // Requests still come while the station goes.
        ASSERT_TRUE(test_util::eventually([&] { return flood.sent() > before; }));
        fs.reset();
    }
}

}  // namespace
