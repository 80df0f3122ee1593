// Device-address layer: which address a frame leaves by, name and alias resolution, classes,
// command indexes, the state functions, and discovery inserting addresses while senders walk them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "link/cmd.h"
#include "link/dev_addr.h"
#include "link/fake_addr.h"

namespace {

// Slot numbers for the fake transports. Slot 31 is left unregistered on purpose, and one test
// relies on that.
constexpr uint8_t kHigh = 21;  // plays ETHERNET
constexpr uint8_t kLow = 22;   // plays ZigBEE
constexpr uint8_t kNever = 23; // priority 0

// Devices live in one registry shared by the whole process and are not removed between tests.
// Tests therefore take fresh names from unique() and look for their own names in the global lists
// instead of comparing whole lists.
class DevAddrTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fake::register_type(kHigh, "FAKE_TCP", DEV_ADDR_PRIO_ETHERNET);
        fake::register_type(kLow, "FAKE_ZIG", DEV_ADDR_PRIO_ZIGBEE);
        fake::register_type(kNever, "FAKE_OFF", 0);
    }
    static std::string unique(const char *base)
    {
        // The counter runs on across calls and tests, so even a loop in one test gets a new device
        // each time: the first call might give "best-BestAddressTable-1", the next one ends in 2.
        static int n = 0;
        return std::string(base) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
               std::to_string(++n);
    }
    // Takes over the list: the texts are copied out first because freeing the list ends the use of
    // its items.
    static std::vector<std::string> names(CList *list)
    {
        std::vector<std::string> out;
        for (CListNode *n = list->head; n != nullptr; n = n->next)
            out.emplace_back(cobj_str_get(n->item));
        dev_addr_list_free(list);
        return out;
    }
    static bool contains(const std::vector<std::string> &v, const std::string &s)
    {
        for (const std::string &x : v)
            if (x == s)
                return true;
        return false;
    }
};

TEST_F(DevAddrTest, BestAddressTable)
{
    struct Addr {
        uint8_t slot;
        bool connected;
    };
    struct Row {
        const char *name;
        std::vector<Addr> added;  // in insertion order (the newest ends up first)
        int winner;               // index into `added`, -1 for none
    };
    // The first two rows hold the same connected addresses in opposite order, so TCP must win by
    // priority and not by position. Insertion order decides only between equal priorities, as in
    // the row with two connected TCP addresses, where index 1 was added last.
    const std::vector<Row> rows = {
        {"TCP and radio connected: TCP", {{kLow, true}, {kHigh, true}}, 1},
        {"TCP added first still wins", {{kHigh, true}, {kLow, true}}, 0},
        {"TCP closed: radio", {{kHigh, false}, {kLow, true}}, 1},
        {"two TCP connected: the newest", {{kHigh, true}, {kHigh, true}}, 1},
        {"two TCP, only the older connected", {{kHigh, true}, {kHigh, false}}, 0},
        {"priority 0 is never chosen", {{kNever, true}}, -1},
        {"priority 0 beside a radio", {{kNever, true}, {kLow, true}}, 1},
        {"nothing connected", {{kHigh, false}, {kLow, false}}, -1},
        {"no address at all", {}, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new device for each row, since addresses from an earlier row would otherwise compete
        // in this one.
        dev_addr_dev *dev = dev_addr_mgr_add_own(unique("best").c_str(), 13);
        std::vector<fake::Addr> addrs;
        std::vector<dev_addr_item *> items;
        for (const Addr &a : row.added) {
            addrs.emplace_back(a.slot);
            items.push_back(addrs.back().attach(dev));
            addrs.back().set_connected(a.connected);
        }
        EXPECT_EQ(dev_addr_best_addr(dev), row.winner < 0 ? nullptr : items[size_t(row.winner)]);
        const uint8_t frame[] = {0xAA, 1, 2, 3};
        int r = dev_addr_send(dev, frame, sizeof frame);
        // A send returns the number of bytes written, here 4, or -900 when no address can be used.
        EXPECT_EQ(r, row.winner < 0 ? -900 : int(sizeof frame));
        for (size_t i = 0; i < addrs.size(); ++i)
            EXPECT_EQ(addrs[i].sent().size(), int(i) == row.winner ? sizeof frame : 0u) << "address " << i;
        // Only the first address gets the special limit, so the exact value is checked just for
        // rows where it wins. Without a winner the result must be -900 even though this address
        // has a limit.
        if (!addrs.empty())
            addrs[0].set_max_len(777);
        int max = dev_addr_max_data_len(dev);
        if (row.winner < 0) {
            EXPECT_EQ(max, -900);
        } else if (row.winner == 0) {
            EXPECT_EQ(max, 777);
        }
        // Online and sendable are different questions: a connected address of priority 0 makes the
        // device online, yet it is never picked for sending.
        bool any = std::any_of(row.added.begin(), row.added.end(), [](const Addr &a) { return a.connected; });
        EXPECT_EQ(dev_addr_is_online(dev, nullptr), any) << "online asks for any connected address";
    }
}

TEST_F(DevAddrTest, FailoverFollowsTheConnectionState)
{
    dev_addr_dev *dev = dev_addr_mgr_add_own(unique("failover").c_str(), 13);
    fake::Addr tcp(kHigh), zig(kLow);
    tcp.attach(dev);
    zig.attach(dev);
    tcp.set_connected(true);
    zig.set_connected(true);
    // The same command is sent three times, so the address has to be chosen anew at each send and
    // not when the command is created. The command stays with the test, which frees it at the end.
    cmd_t *c = cmd_new(dev, 53, dev_addr_next_cmd_idx(dev), 0);
    EXPECT_EQ(cmd_send(c), 0);
    tcp.set_connected(false);
    EXPECT_EQ(cmd_send(c), 0);
    zig.set_connected(false);
    // cmd_send reports the missing connection as positive 900, unlike dev_addr_send, which returns
    // -900.
    EXPECT_EQ(cmd_send(c), 900);
    // One write each shows that a frame goes out by the chosen address only and is not repeated on
    // the other.
    EXPECT_EQ(tcp.writes().size(), 1u);
    EXPECT_EQ(zig.writes().size(), 1u);
    cmd_free(c);
}

TEST_F(DevAddrTest, ClassesAndAliasesResolveNamesForRoutingButNotForDiscovery)
{
    const std::string relay_name = unique("10.0.0.9:55660");
    const std::string station = unique("st07");
    dev_addr_dev *relay = dev_addr_mgr_add(relay_name.c_str(), DEV_CLASS_BY_IP);
    EXPECT_EQ(dev_addr_get_class(relay), DEV_CLASS_BY_IP);
    EXPECT_EQ(dev_addr_mgr_add(relay_name.c_str(), 0), relay);
    EXPECT_EQ(dev_addr_get_class(relay), DEV_CLASS_BY_IP) << "class 0 keeps the stored class";

    // Added twice on purpose. The single delete further down must be enough to release the name,
    // so a repeated alias may not be stored a second time.
    dev_addr_alias_add(relay, station.c_str());
    dev_addr_alias_add(relay, station.c_str());

    // Discovery finds an instrument of the same name on the LAN: it gets an entry of its own and
    // the relay keeps its class.
    dev_addr_dev *lan = dev_addr_mgr_add_own(station.c_str(), DEV_CLASS_INSTRUMENT);
    ASSERT_NE(lan, relay);
    EXPECT_EQ(dev_addr_get_class(relay), DEV_CLASS_BY_IP);
    EXPECT_STREQ(dev_addr_dev_name(lan), station.c_str());
    // The "own" functions compare device names only and skip aliases, so they reach the LAN device
    // while the plain ones reach the relay by the same text.
    EXPECT_EQ(dev_addr_mgr_add_own(station.c_str(), 0), lan);
    EXPECT_EQ(dev_addr_find_dev_own(station.c_str()), lan);

    // Routing resolves the alias first, even though a device has that very name.
    EXPECT_EQ(dev_addr_find_dev(station.c_str()), relay);
    EXPECT_EQ(dev_addr_mgr_add(station.c_str(), 0), relay);
    // The alias is resolved before the class is stored, so the class lands on the relay and not on
    // the LAN device of that name.
    EXPECT_EQ(dev_addr_mgr_add(station.c_str(), DEV_CLASS_INSTRUMENT), relay);
    EXPECT_EQ(dev_addr_get_class(relay), DEV_CLASS_INSTRUMENT) << "class 13 overwrites";

    // The relay's reply says the station is gone: the name now reaches the LAN instrument.
    dev_addr_alias_del(relay, station.c_str());
    EXPECT_EQ(dev_addr_find_dev(station.c_str()), lan);
    dev_addr_alias_add(relay, station.c_str());
    // Clearing needs no names and must drop the alias that was just put back.
    dev_addr_alias_clear(relay);
    EXPECT_FALSE(dev_addr_has_alias(relay, station.c_str()));
    EXPECT_EQ(dev_addr_find_dev(unique("nobody").c_str()), nullptr);
}

TEST_F(DevAddrTest, OnlineByNameAndTheNameLists)
{
    const std::string relay_name = unique("relay"), alias = unique("st11"), idle_name = unique("radio-node");
    dev_addr_dev *relay = dev_addr_mgr_add(relay_name.c_str(), DEV_CLASS_BY_IP);
    dev_addr_alias_add(relay, alias.c_str());
    fake::Addr conn(kHigh);
    conn.attach(relay);
    dev_addr_dev *node = dev_addr_mgr_add_own(idle_name.c_str(), 0);
    fake::Addr idle(kLow);
    idle.attach(node);
    // Online but not connected: such a device appears in the idle list and in the full list, but
    // counts as offline for dev_addr_is_online_by_name and is missing from the online list.
    idle.set_online_idle();

    EXPECT_FALSE(dev_addr_is_online(relay, nullptr));
    conn.set_connected(true);
    EXPECT_TRUE(dev_addr_is_online(relay, nullptr));
    EXPECT_TRUE(dev_addr_is_online(relay, ""));
    EXPECT_TRUE(dev_addr_is_online(relay, relay_name.c_str()));
    EXPECT_TRUE(dev_addr_is_online(relay, alias.c_str()));
    EXPECT_FALSE(dev_addr_is_online(relay, "someone-else"));
    EXPECT_TRUE(dev_addr_is_online_by_name(alias.c_str()));
    EXPECT_FALSE(dev_addr_is_online_by_name(idle_name.c_str()));

    std::vector<std::string> online = names(dev_addr_list_online());
    auto a = std::find(online.begin(), online.end(), alias);
    auto r = std::find(online.begin(), online.end(), relay_name);
    ASSERT_TRUE(a != online.end() && r != online.end());
    // The neighbouring positions also show that one device adds its alias and its own name side by
    // side.
    EXPECT_EQ(a + 1, r) << "aliases first, then the device's own name";
    EXPECT_FALSE(contains(online, idle_name));
    std::vector<std::string> idle_names = names(dev_addr_list_online_idle());
    EXPECT_TRUE(contains(idle_names, idle_name));
    EXPECT_FALSE(contains(idle_names, relay_name));
    EXPECT_TRUE(contains(names(dev_addr_list_all()), idle_name));

    // Radio rediscovery: only the online (not connected) addresses go offline.
    dev_addr_set_state_all(DEV_ADDR_ST_ONLINE);
    EXPECT_TRUE(conn.connected());
    EXPECT_FALSE(contains(names(dev_addr_list_online_idle()), idle_name));
}

TEST_F(DevAddrTest, AddingAnAddressTwiceKeepsOneAndReconnectsOnlyWhenClosed)
{
    dev_addr_dev *dev = dev_addr_mgr_add_own(unique("disc").c_str(), 13);
    fake::Addr a(kHigh);
    dev_addr_item *first = a.attach(dev, true);
    EXPECT_EQ(a.connects(), 1);
    EXPECT_EQ(a.attach(dev, true), first) << "an equal value finds the same address";
    EXPECT_EQ(a.connects(), 1) << "a connected address is left alone";
    // The address stays in the list when its connection closes, so the next attach finds the same
    // item and only has to reconnect it.
    a.set_connected(false);
    a.attach(dev, true);
    EXPECT_EQ(a.connects(), 2) << "a closed one is connected again";
    EXPECT_EQ(dev_addr_get(dev, kHigh), first);
    EXPECT_EQ(dev_addr_item_dev(first), dev);

    // Take-over: an equal value stays the caller's; a new one is kept by the layer.
    CObj *dup_value = a.value();
    // The layer returns the existing item and does not keep the duplicate, so it must be freed
    // here. The value passed for the new address below must not be, because the layer now holds
    // it.
    EXPECT_EQ(dev_addr_add_takeover(dev, kHigh, dup_value, false), first);
    cobj_free(dup_value);
    fake::Addr b(kLow);
    dev_addr_item *zig = dev_addr_add_takeover(dev, kLow, b.value(), false);
    ASSERT_NE(zig, nullptr);
    // A null value matches by type alone.
    EXPECT_EQ(dev_addr_find(dev, kLow, nullptr), zig);

    EXPECT_FALSE(dev_addr_connect_type(dev, kNever)) << "no address of that type: refused, not fatal";
    b.set_connect_succeeds(false);
    EXPECT_FALSE(dev_addr_connect_type(dev, kLow));
    b.set_connect_succeeds(true);
    EXPECT_TRUE(dev_addr_connect_type(dev, kLow));
    EXPECT_TRUE(dev_addr_is_connected_by(dev, kLow));
    EXPECT_EQ(dev_addr_find_connected(dev, kLow), zig);
    CObj *v = a.value();
    // No type is registered in slot 31, so the add is refused and the value remains the test's to
    // free.
    EXPECT_EQ(dev_addr_add(dev, 31, v, false), nullptr) << "empty slot";
    cobj_free(v);
}

TEST_F(DevAddrTest, CommandIndexWrapsPastZero)
{
    dev_addr_dev *dev = dev_addr_mgr_add_own(unique("idx").c_str(), 0);
    EXPECT_EQ(dev_addr_next_cmd_idx(dev), 1);
    EXPECT_EQ(dev_addr_next_cmd_idx(dev), 2);
    // Set just below the 16-bit limit to reach the wrap quickly: 0xFFFE gives 0xFFFF, and the next
    // step would be 0, which is skipped in favour of 1.
    dev->cmd_idx = 0xFFFE;
    EXPECT_EQ(dev_addr_next_cmd_idx(dev), 0xFFFF);
    EXPECT_EQ(dev_addr_next_cmd_idx(dev), 1);
}

// The callback is given nothing but the device, so its result has to be kept in a global.
std::atomic<dev_addr_dev *> g_changed{nullptr};
void on_change(dev_addr_dev *dev) { g_changed.store(dev); }

TEST_F(DevAddrTest, ClassTableAndChangeCallback)
{
    // Only 13 lies inside the class table. 32 and 65535 are ignored when added, so asking for them
    // later still answers false, as it does for 14, which was not added.
    dev_addr_accept_class(13);
    dev_addr_accept_class(32);
    dev_addr_accept_class(65535);
    EXPECT_TRUE(dev_addr_is_class_accepted(13));
    EXPECT_FALSE(dev_addr_is_class_accepted(14));
    EXPECT_FALSE(dev_addr_is_class_accepted(32));
    EXPECT_FALSE(dev_addr_is_class_accepted(65535));
    dev_addr_set_local_class(DEV_CLASS_CENTRE);
    EXPECT_EQ(dev_addr_get_local_class(), DEV_CLASS_CENTRE);

    dev_addr_dev *dev = dev_addr_mgr_add_own(unique("closing").c_str(), 13);
    fake::Addr a(kHigh);
    dev_addr_item *item = a.attach(dev);
    dev_addr_notify_change(item);  // no callback installed: nothing happens
    dev_addr_set_change_cb(on_change);
    dev_addr_notify_change(item);
    EXPECT_EQ(g_changed.load(), dev);
    // The callback is global, so it is removed here to keep later tests from reaching it.
    dev_addr_set_change_cb(nullptr);
}

std::atomic<int> g_connects{0};
std::atomic<dev_addr_dev *> g_connected{nullptr};
std::atomic<bool> g_reentered{false};
// Looks the device up from another thread: that would hang if the layer still held the manager lock
// or the address's connect lock.
void on_connect(dev_addr_dev *dev)
{
    g_connected.store(dev);
    ++g_connects;
    // A separate thread is needed because a recursive lock would let the calling thread in again
    // and hide the fact that it is held.
    std::thread other([dev] {
        dev_addr_item *item = dev_addr_get(dev, kHigh);
        // The lookup goes through the manager and the connect call through the address. The
        // address is already connected, so this must succeed without calling on_connect again,
        // which would start another round of threads.
        g_reentered.store(dev_addr_find_dev(dev_addr_dev_name(dev)) == dev && dev_addr_connect_type(dev, kHigh) &&
                          item != nullptr);
    });
    // Waiting here keeps the connect call from returning before g_reentered is set, so the test
    // can read it right afterwards.
    other.join();
}

TEST_F(DevAddrTest, ConnectCallbackRunsOncePerConnectOutsideTheLocks)
{
    dev_addr_dev *dev = dev_addr_mgr_add_own(unique("joining").c_str(), 13);
    fake::Addr a(kHigh);
    // Set before attaching, because attach with true tries to connect at once.
    a.set_connect_succeeds(false);
    dev_addr_set_connect_cb(on_connect);
    dev_addr_item *item = a.attach(dev, true);
    EXPECT_EQ(g_connects.load(), 0) << "a failed connect is not reported";

    a.set_connect_succeeds(true);
    EXPECT_TRUE(dev_addr_connect_type(dev, kHigh));
    EXPECT_EQ(g_connects.load(), 1);
    EXPECT_EQ(g_connected.load(), dev);
    EXPECT_TRUE(g_reentered.load());
    EXPECT_TRUE(dev_addr_connect_type(dev, kHigh));
    EXPECT_EQ(g_connects.load(), 1) << "an address already connected is not reported again";

    // A transport that attaches a connection itself reports it.
    dev_addr_notify_connect(item);
    // The notify call reports each time it is used, without checking whether this connection was
    // reported before; the count goes from 1 to 2.
    EXPECT_EQ(g_connects.load(), 2);
    dev_addr_set_connect_cb(nullptr);
    dev_addr_notify_connect(item);
    EXPECT_EQ(g_connects.load(), 2);
}

// Discovery inserts addresses while the send path walks the list without the manager lock.
TEST_F(DevAddrTest, SendersWalkAddressesWhileDiscoveryInserts)
{
    // One low-priority address is connected from the start, so the sender has a working route
    // during all the insertions.
    dev_addr_dev *dev = dev_addr_mgr_add_own(unique("busy").c_str(), 13);
    fake::Addr first(kLow);
    first.attach(dev);
    first.set_connected(true);
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread sender([&] {
        const uint8_t b[] = {0xAA};
        while (!stop.load()) {
            if (dev_addr_send(dev, b, 1) == 1)
                sent.fetch_add(1);
            dev_addr_max_data_len(dev);
            dev_addr_is_online(dev, nullptr);
        }
    });
    std::vector<fake::Addr> added;
    // Room for all 200 means the vector never moves its elements while the sender thread is
    // running.
    added.reserve(200);
    for (int i = 0; i < 200; ++i) {
        // Odd steps add the high-priority type, so the last one, i = 199, is kHigh. Once
        // connected, it must win over the kLow address used so far; the others stay unconnected.
        added.emplace_back(i % 2 ? kHigh : kLow);
        added.back().attach(dev);
        if (i % 50 == 0)
            std::this_thread::yield();
    }
    added.back().set_connected(true);
    // The sender must come to use the newly connected address.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Ends as soon as the new address has carried a byte. The deadline turns a sender that never
    // switches into a failed check instead of an endless wait.
    while (added.back().sent().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // The thread uses dev, stop and sent, so it is stopped and joined before the final checks and
    // before these variables go away.
    stop.store(true);
    sender.join();
    EXPECT_FALSE(added.back().sent().empty());
    EXPECT_GT(sent.load(), 0);
}

}  // namespace
