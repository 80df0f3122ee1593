// Helpers of the request and reply tables on the fake transport: a request's parameters as they
// left, a reply handed to a command as the command layer would hand it over (body written by the
// simulator's encoder, read by the centre's TLV reader), and parameters as comparable texts.
// Header-only.
//
//   EXPECT_EQ(items(core_test::request(st, cmd)), items({sim::Tlv::u8(0, 3)}));
//   EXPECT_EQ(core_test::answer(cmd, {sim::Tlv::u8(1, 8)}), 0);
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cmd_tx.h"
#include "core/fake_addr_dev.h"
#include "link/cmd.h"
#include "link/tlv.h"
#include "sim/sim_wire.h"

namespace core_test {

// "tag:kind:hex" per item, so a table compares whole bodies and shows where they differ.
inline std::vector<std::string> items(const std::vector<sim::Tlv> &params)
{
    std::vector<std::string> out;
    for (const sim::Tlv &t : params) {
        std::string s = std::to_string(t.tag) + (t.bytes ? ":b:" : ":s:");
        char hex[3];
        for (uint8_t b : t.value) {
            std::snprintf(hex, sizeof hex, "%02x", b);
            s += hex;
        }
        out.push_back(s);
    }
    return out;
}

// Sends the request; the parameters of the frame that went out.
inline std::vector<sim::Tlv> request(FakeDev &st, CCmdTx &c)
{
    EXPECT_EQ(c.Send(), 0);
    std::vector<sim::RxFrame> f = st.frames();
    if (f.empty())
        return {};
    EXPECT_EQ(f.back().frame.code, c.GetCode());
    return f.back().frame.params;
}

// Hands the command a reply with these parameters; its outcome.
inline uint16_t answer(CCmdTx &c, const std::vector<sim::Tlv> &params)
{
    const CmdKey k = c.GetKeyLocked();
    cmd_t *r = cmd_new(k.addr, uint8_t(k.code), uint16_t(k.idx), 0);
    r->head.code |= CMD_RESP_FLAG;
    const std::vector<uint8_t> body = sim::tlv_encode(params);
    if (!body.empty()) {
        r->tlvp = tlvp_new();
        tlvp_parse(r->tlvp, body.data(), uint32_t(body.size()));
    }
    const uint16_t e = c.ProcResp(r);
    cmd_free(r);
    return e;
}

}  // namespace core_test
