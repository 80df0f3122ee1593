/*
 * Computes MD5 digests and HMAC-MD5 codes over data that arrives in pieces of any size. A caller
 * runs md5_starts, then md5_update as often as needed, then md5_finish. Whole 64-byte blocks go
 * through md5_process, and a shorter rest waits in the context's buffer until more data or the
 * padding completes it. The HMAC functions share that context: they hash the inner pad and the
 * message, then the outer pad and the inner digest. The one-shot and file forms wrap these calls
 * around a context on the stack.
 */
#include "foundation/md5.h"

#include <cstdio>
#include <cstring>

#include "foundation/ex_file.h"

namespace {

const size_t kFileChunk = 1024;
const size_t kLengthOffset = 56; // where the bit count starts in the last block
const uint8_t kIpad = 0x36;
const uint8_t kOpad = 0x5C;

// Building the word from single bytes gives the same result on any byte order and needs no
// alignment. The casts come before the shifts because a byte promoted to int and shifted by 24
// could reach the sign bit.
uint32_t get_u32_le(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void put_u32_le(uint32_t v, uint8_t *p)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// n must be 1 to 31, as a shift by 32 is undefined; kShift holds values from 4 to 23.
uint32_t rotl(uint32_t x, unsigned n)
{
    return (x << n) | (x >> (32 - n));
}

// Per-round shift amounts and the sine-derived constants of RFC 1321.
const unsigned kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

} // namespace

// Resets only the count and the state. A zero count already makes the buffer empty, and ipad and
// opad must survive because the HMAC functions call this between passes.
void md5_starts(md5_context *ctx)
{
    ctx->total[0] = 0;
    ctx->total[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xEFCDAB89;
    ctx->state[2] = 0x98BADCFE;
    ctx->state[3] = 0x10325476;
}

void md5_process(md5_context *ctx, const uint8_t block[MD5_BLOCK_SIZE])
{
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = get_u32_le(block + 4 * i);

    uint32_t a = ctx->state[0];
    uint32_t b = ctx->state[1];
    uint32_t c = ctx->state[2];
    uint32_t d = ctx->state[3];
    for (unsigned i = 0; i < 64; ++i) {
        uint32_t f;
        unsigned g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each group of 16 steps reads every message word once, in its own order: here i = 16,
            // 17, 18 picks words 1, 6, 11.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // f already holds the mix of the old b, c and d, so the words can move on. The sum for b
        // still needs the old a, which is why a is replaced last.
        const uint32_t t = d;
        d = c;
        c = b;
        b = b + rotl(a + f + kSine[i] + m[g], kShift[i]);
        a = t;
    }
    ctx->state[0] += a;
    ctx->state[1] += b;
    ctx->state[2] += c;
    ctx->state[3] += d;
}

void md5_update(md5_context *ctx, const uint8_t *input, size_t length)
{
    if (length == 0)
        return;
    // Taken before the count grows, since it tells how many bytes already wait in the buffer.
    size_t fill = ctx->total[0] % MD5_BLOCK_SIZE;
    const uint32_t low = ctx->total[0];
    ctx->total[0] += static_cast<uint32_t>(length);
    ctx->total[1] += static_cast<uint32_t>(static_cast<uint64_t>(length) >> 32);
    // An unsigned sum below its old value has wrapped, so one is carried: 0xFFFFFFF0 plus 0x20
    // leaves 0x10.
    if (ctx->total[0] < low)
        ctx->total[1]++;

    if (fill != 0) {
        // With 60 bytes waiting and 100 arriving, 4 complete the buffered block, 64 are hashed
        // straight from the input and 32 are kept. A buffer filled exactly is hashed at once, so
        // it is never left full.
        const size_t room = MD5_BLOCK_SIZE - fill;
        if (length < room) {
            std::memcpy(ctx->buffer + fill, input, length);
            return;
        }
        std::memcpy(ctx->buffer + fill, input, room);
        md5_process(ctx, ctx->buffer);
        input += room;
        length -= room;
    }
    while (length >= MD5_BLOCK_SIZE) {
        md5_process(ctx, input);
        input += MD5_BLOCK_SIZE;
        length -= MD5_BLOCK_SIZE;
    }
    if (length > 0)
        std::memcpy(ctx->buffer, input, length);
}

void md5_finish(md5_context *ctx, uint8_t digest[MD5_DIGEST_SIZE])
{
    // The bit count is taken before the fill changes the byte count.
    const uint32_t high = (ctx->total[1] << 3) | (ctx->total[0] >> 29);
    const uint32_t low = ctx->total[0] << 3;
    uint8_t bits[8];
    put_u32_le(low, bits);
    put_u32_le(high, bits + 4);

    static const uint8_t kPadding[MD5_BLOCK_SIZE] = {0x80};
    const size_t used = ctx->total[0] % MD5_BLOCK_SIZE;
    // Padding is 1 to 64 bytes and ends at offset 56 of a block. With 3 bytes used it is 53, and 3
    // + 53 + 8 = 64; with 60 used it is 60, and 60 + 60 + 8 = 128, one block more.
    const size_t pad = (used < kLengthOffset) ? (kLengthOffset - used)
                                              : (MD5_BLOCK_SIZE + kLengthOffset - used);
    md5_update(ctx, kPadding, pad);
    md5_update(ctx, bits, sizeof bits);

    for (int i = 0; i < 4; ++i)
        put_u32_le(ctx->state[i], digest + 4 * i);
}

void md5(const uint8_t *input, size_t length, uint8_t digest[MD5_DIGEST_SIZE])
{
    md5_context ctx;
    md5_starts(&ctx);
    md5_update(&ctx, input, length);
    md5_finish(&ctx, digest);
    std::memset(&ctx, 0, sizeof ctx);
}

bool md5_check(const uint8_t *input, size_t length, const uint8_t expected[MD5_DIGEST_SIZE])
{
    uint8_t digest[MD5_DIGEST_SIZE];
    md5(input, length, digest);
    return std::memcmp(digest, expected, MD5_DIGEST_SIZE) == 0;
}

int md5_file(const char *path, uint8_t digest[MD5_DIGEST_SIZE])
{
    FILE *f = ex_fopen_read(path);
    if (f == nullptr)
        return MD5_ERR_FILE;

    md5_context ctx;
    md5_starts(&ctx);
    uint8_t chunk[kFileChunk];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        md5_update(&ctx, chunk, n);
    md5_finish(&ctx, digest);
    std::memset(&ctx, 0, sizeof ctx);

    // fread returns 0 both at the end and on an error, so only ferror tells them apart, and it
    // must be asked before the file is closed.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return failed ? MD5_ERR_FILE : 0;
}

// False means either a different digest or a file that could not be read.
bool md5_file_check(const char *path, const uint8_t expected[MD5_DIGEST_SIZE])
{
    uint8_t digest[MD5_DIGEST_SIZE];
    if (md5_file(path, digest) != 0)
        return false;
    return std::memcmp(digest, expected, MD5_DIGEST_SIZE) == 0;
}

void md5_hmac_starts(md5_context *ctx, const uint8_t *key, size_t key_length)
{
    uint8_t short_key[MD5_DIGEST_SIZE];
    // A key of exactly 64 bytes is used as it is; only a longer one is replaced by its digest.
    if (key_length > MD5_BLOCK_SIZE) {
        md5(key, key_length, short_key);
        key = short_key;
        key_length = MD5_DIGEST_SIZE;
    }
    std::memset(ctx->ipad, kIpad, MD5_BLOCK_SIZE);
    std::memset(ctx->opad, kOpad, MD5_BLOCK_SIZE);
    // Pad bytes beyond the key keep their fill value, which equals XOR with a key padded with
    // zeros. A key byte 0x4B gives 0x7D in ipad and 0x17 in opad.
    for (size_t i = 0; i < key_length; ++i) {
        ctx->ipad[i] = static_cast<uint8_t>(ctx->ipad[i] ^ key[i]);
        ctx->opad[i] = static_cast<uint8_t>(ctx->opad[i] ^ key[i]);
    }
    md5_starts(ctx);
    md5_update(ctx, ctx->ipad, MD5_BLOCK_SIZE);
    std::memset(short_key, 0, sizeof short_key);
}

void md5_hmac_update(md5_context *ctx, const uint8_t *input, size_t length)
{
    md5_update(ctx, input, length);
}

void md5_hmac_finish(md5_context *ctx, uint8_t mac[MD5_DIGEST_SIZE])
{
    uint8_t inner[MD5_DIGEST_SIZE];
    // The inner digest has to be taken out before md5_starts resets the state for the outer pass.
    md5_finish(ctx, inner);
    md5_starts(ctx);
    md5_update(ctx, ctx->opad, MD5_BLOCK_SIZE);
    md5_update(ctx, inner, MD5_DIGEST_SIZE);
    md5_finish(ctx, mac);
    std::memset(inner, 0, sizeof inner);
}

// Works from the ipad left by md5_hmac_starts, so the key itself is not needed again.
void md5_hmac_reset(md5_context *ctx)
{
    md5_starts(ctx);
    md5_update(ctx, ctx->ipad, MD5_BLOCK_SIZE);
}

void md5_hmac(const uint8_t *key, size_t key_length, const uint8_t *input, size_t length,
              uint8_t mac[MD5_DIGEST_SIZE])
{
    md5_context ctx;
    md5_hmac_starts(&ctx, key, key_length);
    md5_hmac_update(&ctx, input, length);
    md5_hmac_finish(&ctx, mac);
    std::memset(&ctx, 0, sizeof ctx);
}
