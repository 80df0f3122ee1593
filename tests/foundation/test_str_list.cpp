/*
 * Tests the packing of a list of texts into one byte buffer and back. Each text is followed by a
 * single NUL, so an empty list takes 0 bytes while a list with one empty text takes 1.
 */
#include "foundation/str_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Texts = std::vector<std::string>;

Bytes bytes_of(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

}  // namespace

TEST(StrList, PacksEachTextWithOneNulAndReadsItBack)
{
    struct Row {
        Texts list;
        std::string packed;
    } rows[] = {
        {{"dev01", "张三"}, std::string("dev01\0张三\0", 13)},
        {{}, std::string()},
        {{""}, std::string("\0", 1)},
        {{"", "a", ""}, std::string("\0a\0\0", 4)},
    };
    for (const Row &r : rows) {
        Bytes buf = {0xEE};  // resized, not appended to
        EXPECT_EQ(StrListToBuf(r.list, buf), r.packed.size());
        EXPECT_EQ(StrListBufSize(r.list), r.packed.size());
        EXPECT_EQ(buf, bytes_of(r.packed));
        Texts back;
        EXPECT_EQ(BufToStrList(buf, back), r.list.size());
        EXPECT_EQ(back, r.list);
    }
}

// The return value is the size of the whole list afterwards, not the number of texts added: one
// kept text and two new ones give 3.
TEST(StrList, UnpackAppendsAndTakesAnUnterminatedLastPieceToTheEnd)
{
    Texts list = {"kept"};
    EXPECT_EQ(BufToStrList(Bytes(), list), 1u);  // zero bytes add nothing
    EXPECT_EQ(list, Texts({"kept"}));

    // The explicit length is needed because a plain literal would end at the NUL.
    const std::string raw("ab\0cd", 5);
    EXPECT_EQ(BufToStrList(bytes_of(raw), list), 3u);
    EXPECT_EQ(list, Texts({"kept", "ab", "cd"}));

    Texts one;
    EXPECT_EQ(BufToStrList(bytes_of("no nul"), one), 1u);
    EXPECT_EQ(one, Texts({"no nul"}));
}
