// The sealing and the key file. The D-Bus session points at a socket that does not exist, so the
// Secret Service never answers and the key file of a made-up user is used.
#include "platform/secret/plat_secret.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// The permission bits with setuid, setgid and sticky, links followed. 0 also stands for a path
// that cannot be read, which the tests use as the sign that nothing is there.
mode_t mode_of(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// GoogleTest builds a new fixture for each test, so m_user is made afresh and no test meets the
// key file of another.
class PlatSecret : public testing::Test {
protected:
    std::string key_dir() const { return m_user.data_dir() + "/VEXACenter"; }
    std::string key_file() const { return key_dir() + "/secret.key"; }

    test_util::PrivateUserDirs m_user{"vexa_secret", true};
};

TEST_F(PlatSecret, SealedBytesOpenOnlyWithTheirKeyAndUnchanged)
{
    const uint8_t key[PLAT_SECRET_KEY_BYTES] = {7};
    uint8_t other[PLAT_SECRET_KEY_BYTES] = {7};
    // The two keys differ in this one byte near the end, so an opening that used only the first
    // part of the key would be caught.
    other[31] = 1;
    // The shortest and the longest length allowed, with an ordinary one between. The empty text
    // may pass a null pointer with size 0.
    for (const std::string &plain : {std::string(), std::string("pw"), std::string(PLAT_SECRET_PLAIN_MAX, 'x')}) {
        Bytes sealed, back;
        ASSERT_EQ(plat_secret_seal_with(PLAT_SECRET_STORE_FILE, key, bytes_of(plain).data(), plain.size(), &sealed),
                  PLAT_SECRET_OK);
        // Nothing is padded: "pw" seals to exactly two bytes more than the empty text.
        ASSERT_EQ(sealed.size(), PLAT_SECRET_HEAD_BYTES + PLAT_SECRET_MAC_BYTES + plain.size());
        EXPECT_EQ(sealed[0], PLAT_SECRET_STORE_FILE);
        EXPECT_EQ(plat_secret_store_of(sealed.data(), sealed.size()), PLAT_SECRET_STORE_FILE);
        ASSERT_EQ(plat_secret_open_with(key, sealed.data(), sealed.size(), &back), PLAT_SECRET_OK);
        EXPECT_EQ(back, bytes_of(plain));
        EXPECT_EQ(plat_secret_open_with(other, sealed.data(), sealed.size(), &back), PLAT_SECRET_MISMATCH);
        // back still held the plain text of the good opening above, so a refused opening has to
        // clear it.
        EXPECT_TRUE(back.empty());
        // Any changed byte of the nonce or the ciphertext, MAC included, is refused.
        for (size_t at : {size_t(1), size_t(PLAT_SECRET_HEAD_BYTES), sealed.size() - 1}) {
            // Byte 0 is left out because it names the store. For the empty text the last byte
            // belongs to the MAC, as no ciphertext follows.
            Bytes changed = sealed;
            changed[at] ^= 0x01;
            EXPECT_EQ(plat_secret_open_with(key, changed.data(), changed.size(), &back), PLAT_SECRET_MISMATCH) << at;
        }
        // One byte less than a sealed empty text can have, so the length alone decides and the
        // answer is a format error, not a mismatch.
        EXPECT_EQ(plat_secret_open_with(key, sealed.data(), PLAT_SECRET_HEAD_BYTES + PLAT_SECRET_MAC_BYTES - 1, &back),
                  PLAT_SECRET_FORMAT);
    }
    Bytes sealed;
    const Bytes too_long(PLAT_SECRET_PLAIN_MAX + 1, 'x');
    EXPECT_EQ(plat_secret_seal_with(PLAT_SECRET_STORE_FILE, key, too_long.data(), too_long.size(), &sealed),
              PLAT_SECRET_FORMAT);
    // A length of 1 is within the limit, which leaves the unknown store 3 as the only reason to
    // refuse.
    EXPECT_EQ(plat_secret_seal_with(3, key, too_long.data(), 1, &sealed), PLAT_SECRET_FORMAT);
    // Long enough for a sealed empty text, so the 0 that follows comes from the store byte and not
    // from the length.
    const uint8_t unknown_store[PLAT_SECRET_HEAD_BYTES + PLAT_SECRET_MAC_BYTES] = {3};
    EXPECT_EQ(plat_secret_store_of(unknown_store, sizeof unknown_store), 0);
    EXPECT_EQ(plat_secret_store_of(nullptr, 0), 0);
}

TEST_F(PlatSecret, TheKeyFileIsMadeOnceForTheUserAlone)
{
    EXPECT_EQ(plat_secret_key_file(), key_file());
    Bytes sealed, back;
    // Opening never makes a key.
    const uint8_t key[PLAT_SECRET_KEY_BYTES] = {};
    // Sealing with a given key yields well-formed bytes without touching the key file, so the
    // opening below gets as far as looking for the key.
    ASSERT_EQ(plat_secret_seal_with(PLAT_SECRET_STORE_FILE, key, nullptr, 0, &sealed), PLAT_SECRET_OK);
    EXPECT_EQ(plat_secret_open(sealed.data(), sealed.size(), &back), PLAT_SECRET_NO_KEY);
    EXPECT_EQ(mode_of(key_dir()), 0u);

    const Bytes pw = bytes_of("secret-pw");
    ASSERT_EQ(plat_secret_seal(pw.data(), pw.size(), &sealed), PLAT_SECRET_OK);
    EXPECT_EQ(sealed[0], PLAT_SECRET_STORE_FILE);
    EXPECT_EQ(mode_of(key_dir()), 0700u);
    EXPECT_EQ(mode_of(key_file()), 0600u);
    const std::string key_bytes = test_util::TempDir::read(key_file());
    EXPECT_EQ(key_bytes.size(), size_t(PLAT_SECRET_KEY_BYTES));
    EXPECT_EQ(key_bytes.find("secret-pw"), std::string::npos);

    Bytes again;
    ASSERT_EQ(plat_secret_seal(pw.data(), pw.size(), &again), PLAT_SECRET_OK);
    EXPECT_NE(again, sealed);  // a new nonce
    // The second sealing must reuse the key: a new one would leave the first sealed bytes
    // impossible to open.
    EXPECT_EQ(test_util::TempDir::read(key_file()), key_bytes);
    ASSERT_EQ(plat_secret_open(sealed.data(), sealed.size(), &back), PLAT_SECRET_OK);
    EXPECT_EQ(back, pw);
    // The folder is the user's alone again after someone widened it.
    ASSERT_EQ(chmod(key_dir().c_str(), 0755), 0);
    ASSERT_EQ(plat_secret_seal(pw.data(), pw.size(), &again), PLAT_SECRET_OK);
    EXPECT_EQ(mode_of(key_dir()), 0700u);
}

TEST_F(PlatSecret, AnUnusableKeyFileIsRefusedAndNeverReplaced)
{
    const Bytes pw = bytes_of("pw");
    Bytes sealed, back;
    ASSERT_EQ(plat_secret_seal(pw.data(), pw.size(), &sealed), PLAT_SECRET_OK);
    const std::string key_bytes = test_util::TempDir::read(key_file());

    // Readable by others: whoever could read it may already have the key.
    ASSERT_EQ(chmod(key_file().c_str(), 0644), 0);
    EXPECT_EQ(plat_secret_open(sealed.data(), sealed.size(), &back), PLAT_SECRET_BAD_KEY);
    // The output goes to back, because sealed is needed intact for the opening through the link at
    // the end.
    EXPECT_EQ(plat_secret_seal(pw.data(), pw.size(), &back), PLAT_SECRET_BAD_KEY);
    EXPECT_EQ(test_util::TempDir::read(key_file()), key_bytes);
    // Unlike the folder, whose mode a sealing sets right, the key file keeps the mode it was found
    // with.
    EXPECT_EQ(mode_of(key_file()), 0644u);

    // The wrong size.
    ASSERT_EQ(chmod(key_file().c_str(), 0600), 0);
    test_util::TempDir tmp("vexa_secret_short");
    ASSERT_EQ(rename(tmp.write("short", "0123").c_str(), key_file().c_str()), 0);
    // The rename brought the short file's own mode along. With 0600 set again, only the size of 4
    // bytes can be the reason to refuse.
    ASSERT_EQ(chmod(key_file().c_str(), 0600), 0);
    EXPECT_EQ(plat_secret_seal(pw.data(), pw.size(), &back), PLAT_SECRET_BAD_KEY);
    EXPECT_EQ(test_util::TempDir::read(key_file()), "0123");

    // A link in its place.
    ASSERT_EQ(unlink(key_file().c_str()), 0);
    // The link leads to the very bytes that sealed the text, so reading through it would find the
    // right key.
    ASSERT_EQ(symlink(tmp.write("k", key_bytes).c_str(), key_file().c_str()), 0);
    EXPECT_EQ(plat_secret_open(sealed.data(), sealed.size(), &back), PLAT_SECRET_BAD_KEY);
}

TEST_F(PlatSecret, WithoutAHomeOrADataFolderNothingIsSealed)
{
    Bytes sealed;
    const Bytes pw = bytes_of("pw");
    test_util::TempDir tmp("vexa_secret_nohome");
    // The data folder is set to a regular file, below which no folder can be made, so the key has
    // nowhere to go.
    test_util::ScopedEnv data("XDG_DATA_HOME", tmp.write("file", "x").c_str());
    EXPECT_EQ(plat_secret_seal(pw.data(), pw.size(), &sealed), PLAT_SECRET_FAILED);
    EXPECT_TRUE(sealed.empty());
}

}  // namespace
