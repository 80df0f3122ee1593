// The protected password through a real Secret Service. CTest starts this program through
// keyring_session.sh, which gives it a D-Bus session and an unlocked keyring of its own; started any
// other way it skips, so that it never reaches the keyring of whoever runs it.
#include "core/config/cfg_xml.h"

#include "platform/secret/plat_secret.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdlib>

namespace {

const QString kKey = QString::fromLatin1(CFG_KEY_CLOUD_PASSWORD);
constexpr int kSlowServiceMs = 60000;

uint8_t store_of_saved()
{
    QDomDocument doc;
    QFile f(QStringLiteral("cfg_center.xml"));
    if (!f.open(QIODevice::ReadOnly) || !doc.setContent(&f))
        return 0;
    std::vector<uint8_t> sealed;
    if (!CfgSecretDecode(doc.documentElement().firstChildElement(kKey).text(), &sealed))
        return 0;
    return sealed[0];
}

class CfgKeyring : public testing::Test {
protected:
    void SetUp() override
    {
        const char *own = std::getenv("VEXA_TEST_KEYRING");
        if (!own || std::string(own) != "1")
            GTEST_SKIP() << "runs only inside keyring_session.sh";
        // The service answers, only slowly in a sanitizer build on a busy machine: the fallback to the
        // key file is not what this test is about.
        plat_secret_set_wait_ms(kSlowServiceMs);
    }
    void TearDown() override { plat_secret_set_wait_ms(PLAT_SECRET_WAIT_MS); }

    test_util::WorkDir m_work{"vexa_cfg_keyring"};
    // The session's bus stays; the key file, were it used, would land in this made-up home.
    test_util::PrivateUserDirs m_user{"vexa_keyring_user", false};
};

TEST_F(CfgKeyring, PasswordRoundTripsThroughTheSecretServiceAndItsKeyIsMadeOnce)
{
    const QString pw = QString::fromUtf8("云-密码-Secret");
    {
        CCfgXml cfg(QStringLiteral("cfg_center.xml"));
        cfg.SaveSecretString(kKey, pw);
    }
    EXPECT_EQ(store_of_saved(), PLAT_SECRET_STORE_SERVICE);
    EXPECT_EQ(test_util::TempDir::read("cfg_center.xml").find(pw.toStdString()), std::string::npos);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(plat_secret_key_file()))) << "the key file was used";

    CCfgXml first(QStringLiteral("cfg_center.xml"));
    EXPECT_EQ(first.GetSecretString(kKey, QStringLiteral("def")), pw);

    // A second save finds the key the first one made, so the value sealed earlier still opens.
    std::vector<uint8_t> older;
    ASSERT_TRUE(CfgSecretDecode(first.GetText(kKey), &older));
    CCfgXml second(QStringLiteral("cfg_center.xml"));
    second.SaveSecretString(kKey, QStringLiteral("next"));
    EXPECT_EQ(store_of_saved(), PLAT_SECRET_STORE_SERVICE);
    std::vector<uint8_t> plain;
    ASSERT_EQ(plat_secret_open(older.data(), older.size(), &plain), PLAT_SECRET_OK);
    EXPECT_EQ(QString::fromUtf8(reinterpret_cast<const char *>(plain.data()), static_cast<int>(plain.size())), pw);
    EXPECT_EQ(CCfgXml(QStringLiteral("cfg_center.xml")).GetSecretString(kKey, QString()), QStringLiteral("next"));

    // Another key under the same store byte: refused, not opened with whatever the service holds.
    const uint8_t other_key[PLAT_SECRET_KEY_BYTES] = {1, 2, 3};
    std::vector<uint8_t> foreign;
    ASSERT_EQ(plat_secret_seal_with(PLAT_SECRET_STORE_SERVICE, other_key, plain.data(), plain.size(), &foreign),
              PLAT_SECRET_OK);
    EXPECT_EQ(plat_secret_open(foreign.data(), foreign.size(), &plain), PLAT_SECRET_MISMATCH);
}

}  // namespace
