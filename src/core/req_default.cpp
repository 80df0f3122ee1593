#include "core/req_default.h"

#include "core/cmd_catalog.h"
#include "link/cmd.h"
#include "link/dev_addr.h"
#include "link/sock.h"
#include "link/tlv.h"

int OnReqDefault(const cmd_t *req, cmd_t *resp)
{
    if (cmd_get_code(req) != CMD_CODE_GET_INFO)
        return 1;
    uint8_t mac[REQ_MAC_BYTES] = {};
    // Only the bytes the adapter lookup wrote are formatted: without an adapter the text is empty.
    char text[REQ_MAC_TEXT_SIZE] = {};
    const int n = socket_get_mac2(0, mac, sizeof mac);
    if (n > 0)
        socket_mac_to_str(mac, n, text, sizeof text);
    if (cmd_param_contain(req, REQ_INFO_TAG_MAC))
        cmd_set_str(resp, REQ_INFO_TAG_MAC, text);
    if (cmd_param_contain(req, REQ_INFO_TAG_CLASS))
        cmd_set_s16(resp, REQ_INFO_TAG_CLASS, int16_t(DEV_CLASS_CENTRE));
    return 1;
}

void OnDevChangeNone(dev_addr_dev *dev)
{
    (void)dev;
}
