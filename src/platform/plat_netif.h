// Network adapters of the host: the first IPv4 address and mask of every adapter that is up, with
// its description and physical address. Discovery queries each adapter's directed broadcast address.
// Tests replace the system's list with their own adapters (a loopback adapter, say), so that no
// datagram reaches a real network.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    PLAT_NETIF_MAX = 32,           // adapters one listing returns at most
    PLAT_NETIF_NAME_MAX = 32,      // with the NUL
    PLAT_NETIF_DESC_MAX = 64,      // with the NUL
    PLAT_NETIF_MAC_MAX = 8,
};

struct PlatNetif {
    char name[PLAT_NETIF_NAME_MAX];  // the system's interface name ("eth0")
    // The interface name, or "Bluetooth network adapter (<name>)" for a Bluetooth network link, so
    // that callers can leave Bluetooth links out by description.
    char desc[PLAT_NETIF_DESC_MAX];
    uint32_t addr_be;                // network byte order
    uint32_t mask_be;
    uint8_t mac[PLAT_NETIF_MAC_MAX];
    size_t mac_len;                  // 0 when the adapter has none
};

// Fills out with at most max adapters in the system's order: interfaces that are up and hold an IPv4
// address, with the first of them (labelled aliases such as "eth0:1" count as the device's own);
// loopback is left out (it is no adapter of the local network). Returns the count, or -1 with *err
// set when the system's list cannot be read. Any thread.
int plat_netif_list(PlatNetif *out, int max, int *err);

// Test hook: later listings return a copy of these count adapters instead of the system's (at most
// PLAT_NETIF_MAX); a negative count restores the system's list. Any thread.
void plat_netif_inject(const PlatNetif *list, int count);

// The injected side of plat_sock_get_mac: while adapters are injected, *len becomes the physical
// address length of the index-th of them whose address is not 127.0.0.1 (0 when there is none or it
// has no address), at most size bytes of it copied to buf, and true is returned; false without an
// injection. Any thread.
bool plat_netif_injected_mac(int index, uint8_t *buf, size_t size, int *len);

// Fills an adapter record from texts (name, description, dotted address and mask); false when an
// address text is not IPv4. For tests and for callers holding texts.
bool plat_netif_make(PlatNetif *out, const char *name, const char *desc, const char *addr, const char *mask);
