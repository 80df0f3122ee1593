// The centre's answers to requests that instruments send it. Every request frame an instrument
// sends ends in OnReqDefault: start-up registers it as the command layer's routine for every code
// without one of its own, and the centre registers no other.
#ifndef VEXA_CORE_REQ_DEFAULT_H
#define VEXA_CORE_REQ_DEFAULT_H

#include <cstdint>

struct cmd_t;
struct dev_addr_dev;

enum : uint8_t {
    // In a "get info" asked of the centre: the physical address of its first adapter, as text.
    REQ_INFO_TAG_MAC = 10,
    // ... and the centre's own device class (s16).
    REQ_INFO_TAG_CLASS = 11,
};

enum : int {
    REQ_MAC_BYTES = 6,
    REQ_MAC_TEXT_SIZE = 24,  // six bytes as "xx-" texts, with room to spare
};

// On "Cmd_Recv". A "get info" (code 53) gets tag 10 when it asks for it (the "%02x" bytes of the
// first adapter that is not 127.0.0.1 joined by '-', or an empty text when there is none) and
// tag 11 = 5 when it asks for that; any other code an empty response. Always 1: send the response.
int OnReqDefault(const cmd_t *req, cmd_t *resp);

// The address layer's change callback: the centre does nothing when a device's connection changes.
void OnDevChangeNone(dev_addr_dev *dev);

#endif
