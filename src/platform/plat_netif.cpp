/*
 * Builds the adapter list in two passes over getifaddrs: the first takes one entry per IPv4 device
 * that is up and not loopback, the second adds hardware addresses by matching names. An injected
 * list, held in globals under a mutex, replaces the system's for the listing and serves the
 * indexed MAC lookup, until a negative count clears it. Addresses and masks stay in network byte
 * order.
 */
#include "platform/plat_netif.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>

namespace {

// Guards the flag, count and list together, so a reader never sees parts of two injections.
std::mutex g_inject_mtx;
bool g_injected = false;
int g_inject_count = 0;
PlatNetif g_inject[PLAT_NETIF_MAX];

void copy_text(char *dst, size_t size, const char *src)
{
    std::snprintf(dst, size, "%s", src != nullptr ? src : "");
}

// The kernel marks Bluetooth network links (PAN, BNEP) with DEVTYPE=bluetooth in their uevent.
bool is_bluetooth(const char *ifname)
{
    char path[128];
    std::snprintf(path, sizeof path, "/sys/class/net/%s/uevent", ifname);
    FILE *f = std::fopen(path, "r");
    // An interface whose uevent cannot be opened counts as not Bluetooth.
    if (f == nullptr)
        return false;
    bool bt = false;
    char line[128];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        // Only the 17 characters of the prefix are compared, so the newline fgets keeps does not
        // matter.
        if (std::strncmp(line, "DEVTYPE=bluetooth", 17) == 0)
            bt = true;
    }
    std::fclose(f);
    return bt;
}

int find_name(const PlatNetif *list, int n, const char *name)
{
    for (int i = 0; i < n; ++i) {
        if (std::strcmp(list[i].name, name) == 0)
            return i;
    }
    return -1;
}

} // namespace

int plat_netif_list(PlatNetif *out, int max, int *err)
{
    {
        std::lock_guard<std::mutex> lk(g_inject_mtx);
        if (g_injected) {
            // Cut to the caller's room; a negative max copies nothing and is returned as 0.
            int n = g_inject_count < max ? g_inject_count : max;
            for (int i = 0; i < n; ++i)
                out[i] = g_inject[i];
            return n < 0 ? 0 : n;
        }
    }

    ifaddrs *all = nullptr;
    if (getifaddrs(&all) != 0) {
        if (err != nullptr)
            *err = errno;
        return -1;
    }
    int n = 0;
    // An adapter is a device: labelled aliases ("eth0:1") are more addresses of eth0, and only the
    // first IPv4 address in the system's order counts.
    for (ifaddrs *a = all; a != nullptr && n < max; a = a->ifa_next) {
        // The system gives one entry per address, and an entry may have no address at all.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || a->ifa_netmask == nullptr)
            continue;
        if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        char base[PLAT_NETIF_NAME_MAX];
        copy_text(base, sizeof base, a->ifa_name);
        // Cuts the alias label: "eth0:1" becomes "eth0", which is skipped below if an earlier
        // entry already gave that device.
        base[std::strcspn(base, ":")] = '\0';
        if (find_name(out, n, base) >= 0)
            continue;
        PlatNetif &ni = out[n++];
        std::memset(&ni, 0, sizeof ni);
        copy_text(ni.name, sizeof ni.name, base);
        if (is_bluetooth(base))
            std::snprintf(ni.desc, sizeof ni.desc, "Bluetooth network adapter (%s)", base);
        else
            copy_text(ni.desc, sizeof ni.desc, base);
        ni.addr_be = reinterpret_cast<const sockaddr_in *>(a->ifa_addr)->sin_addr.s_addr;
        ni.mask_be = reinterpret_cast<const sockaddr_in *>(a->ifa_netmask)->sin_addr.s_addr;
    }
    // Physical addresses come as separate link-layer entries.
    for (ifaddrs *a = all; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_PACKET)
            continue;
        // Looks only among the adapters the first pass kept, so a device without a listed IPv4
        // address gets no entry here.
        int i = find_name(out, n, a->ifa_name);
        if (i < 0)
            continue;
        const sockaddr_ll *ll = reinterpret_cast<const sockaddr_ll *>(a->ifa_addr);
        // Cut to the room in mac, as the length comes from the link layer and varies with the kind
        // of device.
        size_t len = ll->sll_halen < size_t{PLAT_NETIF_MAC_MAX} ? ll->sll_halen : size_t{PLAT_NETIF_MAC_MAX};
        std::memcpy(out[i].mac, ll->sll_addr, len);
        out[i].mac_len = len;
    }
    freeifaddrs(all);
    return n;
}

bool plat_netif_injected_mac(int index, uint8_t *buf, size_t size, int *len)
{
    std::lock_guard<std::mutex> lk(g_inject_mtx);
    // False means no list is injected; true with *len 0 means one is, but it has no adapter at
    // this index or one without a hardware address.
    if (!g_injected)
        return false;
    *len = 0;
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    int n = 0;
    for (int i = 0; i < g_inject_count; ++i) {
        if (g_inject[i].addr_be == loopback)
            continue;
        if (n++ != index)
            continue;
        const size_t mac_len = g_inject[i].mac_len;
        // The copy is cut to the buffer while *len reports the full length, so a null buffer can
        // be used to ask for it.
        if (buf != nullptr)
            std::memcpy(buf, g_inject[i].mac, size < mac_len ? size : mac_len);
        *len = int(mac_len);
        break;
    }
    return true;
}

void plat_netif_inject(const PlatNetif *list, int count)
{
    std::lock_guard<std::mutex> lk(g_inject_mtx);
    // A negative count returns to the system's adapters, whereas 0 injects an empty list, a host
    // with no adapters.
    if (count < 0) {
        g_injected = false;
        g_inject_count = 0;
        return;
    }
    if (count > PLAT_NETIF_MAX)
        count = PLAT_NETIF_MAX;
    for (int i = 0; i < count; ++i)
        g_inject[i] = list[i];
    g_inject_count = count;
    g_injected = true;
}

bool plat_netif_make(PlatNetif *out, const char *name, const char *desc, const char *addr, const char *mask)
{
    std::memset(out, 0, sizeof *out);
    copy_text(out->name, sizeof out->name, name);
    copy_text(out->desc, sizeof out->desc, desc);
    in_addr a{}, m{};
    // On failure the name and description are already filled in, and address and mask stay 0.
    if (addr == nullptr || mask == nullptr || inet_pton(AF_INET, addr, &a) != 1 || inet_pton(AF_INET, mask, &m) != 1)
        return false;
    out->addr_be = a.s_addr;
    out->mask_be = m.s_addr;
    return true;
}
