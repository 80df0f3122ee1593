#include "platform/secret/plat_secret.h"

#include "platform/plat_fault.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <libsecret/secret.h>
#include <sodium.h>

namespace {

using Key = std::array<uint8_t, PLAT_SECRET_KEY_BYTES>;

constexpr char kKeyDir[] = "VEXACenter";
constexpr char kKeyFile[] = "secret.key";
constexpr char kSchemaName[] = "org.vexa.Center.ConfigKey";
constexpr char kAttrPurpose[] = "purpose";
constexpr char kPurpose[] = "cfg_center";
constexpr char kLabel[] = "VEXA control centre configuration key";
constexpr mode_t kDirMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr mode_t kOthersBits = 0077;
constexpr size_t kHexBytes = 2 * PLAT_SECRET_KEY_BYTES + 1;

std::atomic<int> g_wait_ms{PLAT_SECRET_WAIT_MS};

// Wipes the key when it goes out of scope, on every path.
struct KeyHolder {
    Key key{};
    ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

bool sodium_ready()
{
    // sodium_init is safe to call from several threads and again; 1 means it had run before.
    return sodium_init() >= 0;
}

const SecretSchema *key_schema()
{
    static const SecretSchema schema = [] {
        SecretSchema s;
        std::memset(&s, 0, sizeof s);
        s.name = kSchemaName;
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = kAttrPurpose;
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

// Cancels one Secret Service request that has not finished within the wait: a locked keyring may
// open a prompt nobody answers, and a service that is activatable but broken may never reply.
class Deadline {
public:
    explicit Deadline(int ms) : m_cancel(g_cancellable_new())
    {
        m_thread = std::thread([this, ms] {
            std::unique_lock<std::mutex> g(m_m);
            if (!m_cv.wait_for(g, std::chrono::milliseconds(ms), [this] { return m_done; }))
                g_cancellable_cancel(m_cancel);
        });
    }
    ~Deadline()
    {
        {
            std::lock_guard<std::mutex> g(m_m);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
        g_object_unref(m_cancel);
    }
    Deadline(const Deadline &) = delete;
    Deadline &operator=(const Deadline &) = delete;

    GCancellable *cancellable() const { return m_cancel; }

private:
    std::mutex m_m;
    std::condition_variable m_cv;
    bool m_done = false;
    GCancellable *m_cancel;
    std::thread m_thread;
};

// The key kept in the Secret Service. With make set, a service that answers but holds no key gets a
// new one. NO_KEY also stands for a service that did not answer or refused to store.
int service_key(bool make, Key *key)
{
    GError *err = nullptr;
    gchar *hex = nullptr;
    {
        Deadline d(g_wait_ms.load());
        hex = secret_password_lookup_sync(key_schema(), d.cancellable(), &err, kAttrPurpose, kPurpose, nullptr);
    }
    if (err) {
        g_error_free(err);
        return PLAT_SECRET_NO_KEY;
    }
    if (hex) {
        size_t got = 0;
        const int rc = sodium_hex2bin(key->data(), key->size(), hex, std::strlen(hex), nullptr, &got, nullptr);
        secret_password_free(hex);
        return rc == 0 && got == key->size() ? PLAT_SECRET_OK : PLAT_SECRET_BAD_KEY;
    }
    if (!make)
        return PLAT_SECRET_NO_KEY;

    randombytes_buf(key->data(), key->size());
    char text[kHexBytes];
    sodium_bin2hex(text, sizeof text, key->data(), key->size());
    gboolean stored = FALSE;
    {
        Deadline d(g_wait_ms.load());
        stored = secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, kLabel, text,
                                            d.cancellable(), &err, kAttrPurpose, kPurpose, nullptr);
    }
    sodium_memzero(text, sizeof text);
    if (err)
        g_error_free(err);
    return stored ? PLAT_SECRET_OK : PLAT_SECRET_NO_KEY;
}

std::string data_home()
{
    const char *xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    std::string home;
    const char *h = std::getenv("HOME");
    if (h && h[0] == '/') {
        home = h;
    } else {
        struct passwd pw;
        struct passwd *found = nullptr;
        char buf[4096];
        if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
            home = found->pw_dir;
    }
    return home.empty() ? std::string() : home + "/.local/share";
}

// Makes the missing folders of path (the new ones readable by the user alone), then makes sure the
// last one is a folder of the user's that nobody else may enter.
bool private_dir(const std::string &path)
{
    for (size_t at = path.find('/', 1); ; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), kDirMode) != 0 && errno != EEXIST)
            return false;
        if (at == std::string::npos)
            break;
    }
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    return (st.st_mode & 07777) == kDirMode || chmod(path.c_str(), kDirMode) == 0;
}

int read_key_file(const std::string &path, Key *key)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? PLAT_SECRET_NO_KEY : errno == ELOOP ? PLAT_SECRET_BAD_KEY : PLAT_SECRET_FAILED;
    struct stat st;
    int rc = PLAT_SECRET_BAD_KEY;
    // A key others may read, or one someone else owns, protects nothing: refuse it and leave it.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & kOthersBits) == 0 &&
        st.st_size == static_cast<off_t>(key->size())) {
        size_t got = 0;
        while (got < key->size()) {
            const ssize_t r = read(fd, key->data() + got, key->size() - got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += static_cast<size_t>(r);
        }
        rc = got == key->size() ? PLAT_SECRET_OK : PLAT_SECRET_FAILED;
    }
    close(fd);
    return rc;
}

// Makes the key file. The key is written to a temporary name first and linked in place, which fails
// when the file appeared meanwhile: two programs starting together end up with the same key.
int make_key_file(const std::string &path, Key *key)
{
    std::string tmp = path + ".XXXXXX";
    const int fd = mkostemp(&tmp[0], O_CLOEXEC);
    if (fd < 0)
        return PLAT_SECRET_FAILED;
    randombytes_buf(key->data(), key->size());
    const bool written = fchmod(fd, kFileMode) == 0 && plat_write_all(fd, key->data(), key->size()) && fsync(fd) == 0;
    close(fd);
    int rc = PLAT_SECRET_FAILED;
    if (written) {
        if (link(tmp.c_str(), path.c_str()) == 0)
            rc = PLAT_SECRET_OK;
        else if (errno == EEXIST)
            rc = read_key_file(path, key);
    }
    unlink(tmp.c_str());
    return rc;
}

int file_key(bool make, Key *key)
{
    const std::string path = plat_secret_key_file();
    if (path.empty())
        return PLAT_SECRET_FAILED;
    if (!make)
        return read_key_file(path, key);
    if (!private_dir(path.substr(0, path.rfind('/'))))
        return PLAT_SECRET_FAILED;
    const int rc = read_key_file(path, key);
    return rc == PLAT_SECRET_NO_KEY ? make_key_file(path, key) : rc;
}

}  // namespace

uint8_t plat_secret_store_of(const uint8_t *sealed, size_t n)
{
    if (!sealed || n < PLAT_SECRET_HEAD_BYTES + PLAT_SECRET_MAC_BYTES || n > PLAT_SECRET_SEALED_MAX)
        return 0;
    return sealed[0] == PLAT_SECRET_STORE_SERVICE || sealed[0] == PLAT_SECRET_STORE_FILE ? sealed[0] : 0;
}

int plat_secret_seal_with(uint8_t store, const uint8_t key[PLAT_SECRET_KEY_BYTES], const uint8_t *plain,
                          size_t n, std::vector<uint8_t> *sealed)
{
    static const uint8_t kNothing = 0;
    if (n > PLAT_SECRET_PLAIN_MAX || (store != PLAT_SECRET_STORE_SERVICE && store != PLAT_SECRET_STORE_FILE))
        return PLAT_SECRET_FORMAT;
    if (!sodium_ready())
        return PLAT_SECRET_FAILED;
    sealed->assign(PLAT_SECRET_HEAD_BYTES + PLAT_SECRET_MAC_BYTES + n, 0);
    uint8_t *out = sealed->data();
    out[0] = store;
    randombytes_buf(out + 1, PLAT_SECRET_NONCE_BYTES);
    crypto_secretbox_easy(out + PLAT_SECRET_HEAD_BYTES, plain ? plain : &kNothing, n, out + 1, key);
    return PLAT_SECRET_OK;
}

int plat_secret_open_with(const uint8_t key[PLAT_SECRET_KEY_BYTES], const uint8_t *sealed, size_t n,
                          std::vector<uint8_t> *plain)
{
    plain->clear();
    if (!plat_secret_store_of(sealed, n))
        return PLAT_SECRET_FORMAT;
    if (!sodium_ready())
        return PLAT_SECRET_FAILED;
    const size_t body = n - PLAT_SECRET_HEAD_BYTES;
    // One spare byte: an empty secret still gets a buffer to write to.
    std::vector<uint8_t> out(body - PLAT_SECRET_MAC_BYTES + 1);
    if (crypto_secretbox_open_easy(out.data(), sealed + PLAT_SECRET_HEAD_BYTES, body, sealed + 1, key) != 0)
        return PLAT_SECRET_MISMATCH;
    out.pop_back();
    plain->swap(out);
    return PLAT_SECRET_OK;
}

int plat_secret_seal(const uint8_t *plain, size_t n, std::vector<uint8_t> *sealed)
{
    if (n > PLAT_SECRET_PLAIN_MAX)
        return PLAT_SECRET_FORMAT;
    if (!sodium_ready())
        return PLAT_SECRET_FAILED;
    KeyHolder k;
    uint8_t store = PLAT_SECRET_STORE_SERVICE;
    if (service_key(true, &k.key) != PLAT_SECRET_OK) {
        // A service key that is there but unusable is left alone too: the file takes over.
        store = PLAT_SECRET_STORE_FILE;
        const int rc = file_key(true, &k.key);
        if (rc != PLAT_SECRET_OK)
            return rc;
    }
    return plat_secret_seal_with(store, k.key.data(), plain, n, sealed);
}

int plat_secret_open(const uint8_t *sealed, size_t n, std::vector<uint8_t> *plain)
{
    plain->clear();
    const uint8_t store = plat_secret_store_of(sealed, n);
    if (!store)
        return PLAT_SECRET_FORMAT;
    if (!sodium_ready())
        return PLAT_SECRET_FAILED;
    KeyHolder k;
    const int rc = store == PLAT_SECRET_STORE_SERVICE ? service_key(false, &k.key) : file_key(false, &k.key);
    if (rc != PLAT_SECRET_OK)
        return rc;
    return plat_secret_open_with(k.key.data(), sealed, n, plain);
}

std::string plat_secret_key_file()
{
    const std::string home = data_home();
    return home.empty() ? std::string() : home + "/" + kKeyDir + "/" + kKeyFile;
}

void plat_secret_set_wait_ms(int ms)
{
    g_wait_ms.store(ms);
}

void plat_secret_wipe(void *p, size_t n)
{
    if (p && n)
        sodium_memzero(p, n);
}
