// MD5 (RFC 1321) and HMAC-MD5 (RFC 2104) as a streaming context plus one-shot forms.
// The digest checks the integrity of files sent to instruments; it is no proof of origin.
// A context belongs to one thread; the one-shot forms use a context of their own.
#ifndef VEXA_FOUNDATION_MD5_H
#define VEXA_FOUNDATION_MD5_H

#include <cstddef>
#include <cstdint>

enum {
    MD5_DIGEST_SIZE = 16,
    MD5_BLOCK_SIZE = 64,
    // md5_file: the file could not be opened or read.
    MD5_ERR_FILE = -116,
};

struct md5_context {
    uint32_t total[2]; // bytes hashed, low and high word
    uint32_t state[4];
    uint8_t buffer[MD5_BLOCK_SIZE];
    uint8_t ipad[MD5_BLOCK_SIZE]; // HMAC only
    uint8_t opad[MD5_BLOCK_SIZE]; // HMAC only
};

void md5_starts(md5_context *ctx);
void md5_update(md5_context *ctx, const uint8_t *input, size_t length);
void md5_process(md5_context *ctx, const uint8_t block[MD5_BLOCK_SIZE]);
void md5_finish(md5_context *ctx, uint8_t digest[MD5_DIGEST_SIZE]);

void md5(const uint8_t *input, size_t length, uint8_t digest[MD5_DIGEST_SIZE]);
bool md5_check(const uint8_t *input, size_t length, const uint8_t expected[MD5_DIGEST_SIZE]);

// Path in the system code page. 0, or MD5_ERR_FILE when the file cannot be opened or read
// (the digest is then not meaningful).
int md5_file(const char *path, uint8_t digest[MD5_DIGEST_SIZE]);
bool md5_file_check(const char *path, const uint8_t expected[MD5_DIGEST_SIZE]);

void md5_hmac_starts(md5_context *ctx, const uint8_t *key, size_t key_length);
void md5_hmac_update(md5_context *ctx, const uint8_t *input, size_t length);
void md5_hmac_finish(md5_context *ctx, uint8_t mac[MD5_DIGEST_SIZE]);
// Ready for the next message under the same key.
void md5_hmac_reset(md5_context *ctx);
void md5_hmac(const uint8_t *key, size_t key_length, const uint8_t *input, size_t length,
              uint8_t mac[MD5_DIGEST_SIZE]);

#endif
