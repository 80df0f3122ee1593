// The user's secret key and the sealing of small secrets with it (the stored cloud password).
// Linux has no per-user data protection of its own: the key is a random secretbox key kept in the
// Secret Service (the desktop keyring) when one answers within PLAT_SECRET_WAIT_MS, else in a key file
// only the user may read, in the user's data folder. A key is made once and never replaced: a store
// holding an unusable key is reported, not overwritten. A sealed value names the store of its key,
// so it opens only for the same user on the same computer.
// Sealed layout: the store byte, the nonce, the secretbox ciphertext (MAC first, then the bytes).
// The store is asked only by seal and open, never when the program starts. Any one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum {
    PLAT_SECRET_KEY_BYTES = 32,
    PLAT_SECRET_NONCE_BYTES = 24,
    PLAT_SECRET_MAC_BYTES = 16,
    PLAT_SECRET_HEAD_BYTES = 1 + PLAT_SECRET_NONCE_BYTES,
    // The secrets are passwords; anything larger is refused rather than sized from a file.
    PLAT_SECRET_PLAIN_MAX = 4096,
    PLAT_SECRET_SEALED_MAX = PLAT_SECRET_HEAD_BYTES + PLAT_SECRET_MAC_BYTES + PLAT_SECRET_PLAIN_MAX,
    // How long the Secret Service may take to answer one request before the key file is used.
    PLAT_SECRET_WAIT_MS = 5000,
};

// The first byte of a sealed value.
enum PlatSecretStore : uint8_t {
    PLAT_SECRET_STORE_SERVICE = 1,
    PLAT_SECRET_STORE_FILE = 2,
};

enum PlatSecretResult {
    PLAT_SECRET_OK = 0,
    PLAT_SECRET_NO_KEY = 1,    // the named store holds no key, or did not answer
    PLAT_SECRET_BAD_KEY = 2,   // a key is there but unusable (size, a key file others may read); kept as is
    PLAT_SECRET_FORMAT = 3,    // not a sealed value: too short, too long, unknown store byte
    PLAT_SECRET_MISMATCH = 4,  // sealed with another key, or changed since
    PLAT_SECRET_FAILED = 5,    // the system failed: no random source, no data folder, a file error
};

// Seals n bytes with the user's key, making the key on its first use; *sealed receives the layout
// above. The Secret Service is tried first, then the key file.
int plat_secret_seal(const uint8_t *plain, size_t n, std::vector<uint8_t> *sealed);
// Opens what plat_secret_seal made; asks only the store the value names and never makes a key.
int plat_secret_open(const uint8_t *sealed, size_t n, std::vector<uint8_t> *plain);

// The same with a key of the caller's (tests, the fuzz target).
int plat_secret_seal_with(uint8_t store, const uint8_t key[PLAT_SECRET_KEY_BYTES], const uint8_t *plain,
                          size_t n, std::vector<uint8_t> *sealed);
int plat_secret_open_with(const uint8_t key[PLAT_SECRET_KEY_BYTES], const uint8_t *sealed, size_t n,
                          std::vector<uint8_t> *plain);
// The store a sealed value names, or 0 when the bytes cannot be a sealed value.
uint8_t plat_secret_store_of(const uint8_t *sealed, size_t n);

// Where the key file is or would be: "<data folder>/VEXACenter/secret.key", the data folder being
// $XDG_DATA_HOME or else ~/.local/share. Empty when no home folder is known.
std::string plat_secret_key_file();
// Test seam: how long one Secret Service request may take (PLAT_SECRET_WAIT_MS by default), for a
// service that a sanitizer build on a loaded machine answers slowly. Any thread.
void plat_secret_set_wait_ms(int ms);
// Overwrites n bytes with zeros in a way the compiler keeps.
void plat_secret_wipe(void *p, size_t n);
