// Internal to src/link: what the survey parameter codecs share when they fill a command from a
// parameter block.
#pragma once

#include <cstddef>
#include <cstring>

#include "foundation/err.h"
#include "link/tlv.h"

namespace prm_codec {

// A fixed text field as a terminated text of at most N - 1 characters, even when the field lost
// its NUL.
template <size_t N> int set_text(cmd_t *cmd, uint8_t tag, const char (&field)[N])
{
    char text[N];
    const size_t n = strnlen(field, N - 1);
    memcpy(text, field, n);
    text[n] = '\0';
    return cmd_set_str(cmd, tag, text);
}

// Remembers whether any setter of a block failed (a tag already in the command); the caller then
// discards the command, so the remaining setters may still run.
struct Adder {
    int rc = 0;
    void operator()(int r)
    {
        if (rc == 0 && r != 0)
            rc = ERR_TLV_TAG_ALREADY_EXIST;
    }
};

}  // namespace prm_codec
