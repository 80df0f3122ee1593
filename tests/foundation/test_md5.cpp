// Expected digests are the published RFC 1321 / RFC 2104 / RFC 2202 vectors, and for the files
// values from python3 hashlib.
#include "foundation/md5.h"

#include <gtest/gtest.h>

#include "test_util.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Writes the high half of each byte first, as digests are usually printed: 0xd4 becomes "d4".
std::string hex(const uint8_t d[MD5_DIGEST_SIZE])
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < MD5_DIGEST_SIZE; ++i) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 0xF];
    }
    return s;
}

// Gives a view, not a copy: the pointer is good only while the string lives. A temporary passed
// inside a call lasts until that call is over, which is enough for its uses below.
const uint8_t *bytes(const std::string &s)
{
    return reinterpret_cast<const uint8_t *>(s.data());
}

struct Vector {
    std::string message;
    const char *digest;
};

const Vector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, Rfc1321Vectors)
{
    // Each digest is computed and then handed back to md5_check, so the check is tested on the
    // accepting side with the same data.
    for (const Vector &v : kRfc1321) {
        uint8_t d[MD5_DIGEST_SIZE];
        md5(bytes(v.message), v.message.size(), d);
        EXPECT_EQ(hex(d), v.digest) << '"' << v.message << '"';
        EXPECT_TRUE(md5_check(bytes(v.message), v.message.size(), d));
    }
    // An all-zero digest is not that of "abc", which covers the refusing side.
    uint8_t wrong[MD5_DIGEST_SIZE] = {0};
    EXPECT_FALSE(md5_check(bytes(std::string("abc")), 3, wrong));
}

// Any split of the input into updates gives the one-shot digest; this walks the partial-block
// paths, including the fill that ends exactly at the length field (55, 56, 63, 64 bytes).
TEST(Md5, StreamingSplitsMatchOneShot)
{
    std::string data;
    // The cast keeps the value modulo 256. As 31 is odd, the 200 bytes all differ, so a block
    // taken from the wrong offset would change the digest.
    for (int i = 0; i < 200; ++i)
        data += static_cast<char>(i * 31 + 5);
    // Padding takes one byte plus 8 for the length. 55 bytes still fit one block, 55 + 1 + 8 = 64,
    // while 56 bytes push the length into a second one.
    for (size_t total : {55u, 56u, 63u, 64u, 65u, 127u, 128u, 200u}) {
        uint8_t one[MD5_DIGEST_SIZE];
        md5(bytes(data), total, one);
        // Steps below 64 fill the block buffer piecemeal, 64 passes whole blocks, and 70 leaves 6
        // bytes over after the first block.
        for (size_t step : {1u, 3u, 17u, 64u, 70u}) {
            md5_context ctx;
            md5_starts(&ctx);
            // The last update is shortened to what is left: 55 bytes in steps of 17 arrive as 17,
            // 17, 17 and 4.
            for (size_t off = 0; off < total; off += step)
                md5_update(&ctx, bytes(data) + off, std::min(step, total - off));
            // An update of zero bytes must leave the context as it is, also when a partial block
            // is waiting.
            md5_update(&ctx, bytes(data), 0);
            uint8_t d[MD5_DIGEST_SIZE];
            md5_finish(&ctx, d);
            EXPECT_EQ(hex(d), hex(one)) << "total " << total << " step " << step;
        }
    }
}

struct HmacVector {
    std::string key;
    std::string message;
    const char *mac;
};

TEST(Md5, HmacVectors)
{
    // Keys and messages are std::string with explicit lengths, so bytes such as 0xaa pass
    // unchanged. The 80-byte keys exceed the 64-byte block.
    const HmacVector vectors[] = {
        {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
        {std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
        // Keys longer than a block are hashed first.
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {std::string(80, '\xaa'),
         "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "6f630fad67cda0ee1fb1f562db3aa53e"},
    };
    for (const HmacVector &v : vectors) {
        uint8_t mac[MD5_DIGEST_SIZE];
        md5_hmac(bytes(v.key), v.key.size(), bytes(v.message), v.message.size(), mac);
        EXPECT_EQ(hex(mac), v.mac) << v.message;
    }
}

// md5_hmac_reset receives only the context, so the key given to md5_hmac_starts has to survive
// md5_hmac_finish inside it. A caller can then authenticate several messages without passing the
// key again.
TEST(Md5, HmacResetServesTheNextMessage)
{
    const std::string key = "Jefe";
    md5_context ctx;
    md5_hmac_starts(&ctx, bytes(key), key.size());
    md5_hmac_update(&ctx, bytes(std::string("some other message")), 18);
    uint8_t first[MD5_DIGEST_SIZE];
    md5_hmac_finish(&ctx, first);

    md5_hmac_reset(&ctx);
    const std::string msg = "what do ya want for nothing?";
    // The 28 characters go in as 10 and 18, so the second message also shows that a split does not
    // matter after a reset.
    md5_hmac_update(&ctx, bytes(msg), 10);
    md5_hmac_update(&ctx, bytes(msg) + 10, msg.size() - 10);
    uint8_t second[MD5_DIGEST_SIZE];
    md5_hmac_finish(&ctx, second);
    EXPECT_EQ(hex(second), "750c783e6ab0b503eaa86e310a5db738");
    // Guards against a reset that leaves the first result in place.
    EXPECT_NE(hex(first), hex(second));
}

class Md5File : public testing::Test {
protected:
    // Builds the string from a range, so zero bytes in the content reach the file instead of
    // ending it.
    std::string write_file(const std::string &name, const std::vector<uint8_t> &content)
    {
        return m_tmp.write(name, std::string(content.begin(), content.end()));
    }
    test_util::TempDir m_tmp{"vexa_md5"};
};

// Each file is checked three ways: against a fixed digest, against the one-shot function on the
// same bytes, and through md5_file_check. The fixed value matters because the other two could
// share an error.
TEST_F(Md5File, DigestAroundTheReadSize)
{
    struct Row {
        size_t size;
        const char *digest;
    };
    // Reads are 1024 bytes: one full read, and one full read plus a single byte.
    const Row rows[] = {
        {1024, "a66351d9c8f941b70a02eaf9c41e69c3"},
        {1025, "ee57403eb3428e1a0be41fad4a70b174"},
        {0, "d41d8cd98f00b204e9800998ecf8427e"},
    };
    for (const Row &r : rows) {
        std::vector<uint8_t> content(r.size);
        // The content is a fixed pattern modulo 256; changing the formula invalidates the digests
        // in the table.
        for (size_t i = 0; i < r.size; ++i)
            content[i] = static_cast<uint8_t>(i * 7 + 3);
        const std::string path = write_file("f" + std::to_string(r.size), content);

        uint8_t from_file[MD5_DIGEST_SIZE];
        ASSERT_EQ(md5_file(path.c_str(), from_file), 0);
        EXPECT_EQ(hex(from_file), r.digest) << r.size;

        uint8_t one_shot[MD5_DIGEST_SIZE];
        md5(content.data(), content.size(), one_shot);
        EXPECT_EQ(hex(from_file), hex(one_shot));
        EXPECT_TRUE(md5_file_check(path.c_str(), one_shot));
        // Flips one bit in the last byte, so a comparison that stops before byte 15 would be
        // noticed.
        one_shot[15] ^= 1;
        EXPECT_FALSE(md5_file_check(path.c_str(), one_shot));
    }
}

TEST_F(Md5File, UnreadablePathsFail)
{
    uint8_t d[MD5_DIGEST_SIZE];
    const std::string missing = m_tmp.path("missing.bin");
    // Both failures give the same code, and d is not looked at afterwards.
    EXPECT_EQ(md5_file(missing.c_str(), d), -116);
    // A directory opens but cannot be read.
    EXPECT_EQ(md5_file(m_tmp.dir().c_str(), d), -116);

    // This is the digest of no data. If md5_file_check took an unreadable file for an empty one,
    // it would accept this value.
    uint8_t empty_digest[MD5_DIGEST_SIZE];
    md5(nullptr, 0, empty_digest);
    EXPECT_FALSE(md5_file_check(missing.c_str(), empty_digest));
}

} // namespace
