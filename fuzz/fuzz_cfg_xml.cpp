// Arbitrary bytes as the settings file through the loader, the key walks, the per-station channel
// walks and the writer, and the stored password's text (from the file, and the whole input as
// text) through the protected-value decoder and the unsealing with a fixed key. The password key is
// also walked as the program walks it (read, an older clear text sealed in place, stored again),
// with a fixed key in memory standing in for the user's key store, which is never asked, and no
// save reaching the disk: whatever is read back is what was stored, and no clear text stays.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include <QString>

#include "core/config/cfg_dev_param.h"
#include "core/config/cfg_xml.h"
#include "foundation/clog.h"
#include "input_file.h"
#include "platform/secret/plat_secret.h"

namespace {

const uint8_t kKey[PLAT_SECRET_KEY_BYTES] = {0x5A};

void decode(const QString &text)
{
    std::vector<uint8_t> sealed;
    std::vector<uint8_t> plain;
    if (CfgSecretDecode(text, &sealed))
        (void)plat_secret_open_with(kKey, sealed.data(), sealed.size(), &plain);
}

int seal_in_memory(const uint8_t *plain, size_t n, std::vector<uint8_t> *sealed)
{
    return plat_secret_seal_with(PLAT_SECRET_STORE_FILE, kKey, plain, n, sealed);
}

int open_in_memory(const uint8_t *sealed, size_t n, std::vector<uint8_t> *plain)
{
    return plat_secret_open_with(kKey, sealed, n, plain);
}

// Saves fail before anything is committed: the input file stays as it was.
bool no_write(QIODevice *, const QByteArray &)
{
    return false;
}

void trap_unless(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// The password key after a walk: empty, or sealed under the mark and opening to `value`.
void check_stored(CCfgXml &cfg, const QString &value)
{
    const QDomElement e = cfg.FindElement(QString::fromLatin1(CFG_KEY_CLOUD_PASSWORD));
    trap_unless(!e.isNull());
    if (e.text().isEmpty())
        return;
    trap_unless(e.attribute(QString::fromLatin1(CFG_ATTR_PROTECTED)) == QLatin1String(CFG_PROTECTED_MARK));
    std::vector<uint8_t> sealed;
    std::vector<uint8_t> plain;
    trap_unless(CfgSecretDecode(e.text(), &sealed));
    trap_unless(open_in_memory(sealed.data(), sealed.size(), &plain) == PLAT_SECRET_OK);
    trap_unless(QString::fromUtf8(reinterpret_cast<const char *>(plain.data()), static_cast<int>(plain.size())) ==
                value);
}

void walk_secret(CCfgXml &cfg)
{
    const QString key = QString::fromLatin1(CFG_KEY_CLOUD_PASSWORD);
    const QString def = QStringLiteral("def");
    const QDomElement before = cfg.FindElement(key);
    const bool was_clear = !before.isNull() && !before.text().isEmpty() &&
                           before.attribute(QString::fromLatin1(CFG_ATTR_PROTECTED)) != QLatin1String(CFG_PROTECTED_MARK);
    const QString clear = was_clear ? before.text() : QString();

    const QString got = cfg.GetSecretString(key, def);
    if (was_clear) {
        // An older clear text is handed out as it was, and sealed in its place when it can be.
        trap_unless(got == clear);
        const QDomElement after = cfg.FindElement(key);
        if (after.attribute(QString::fromLatin1(CFG_ATTR_PROTECTED)) == QLatin1String(CFG_PROTECTED_MARK))
            check_stored(cfg, clear);
        else
            trap_unless(clear.toUtf8().size() > PLAT_SECRET_PLAIN_MAX);
    }

    // What is stored is what is read back; what cannot be sealed is dropped, never kept in the clear.
    cfg.SaveSecretString(key, got);
    const bool sealable = got.toUtf8().size() <= PLAT_SECRET_PLAIN_MAX;
    check_stored(cfg, sealable ? got : QString());
    trap_unless(cfg.GetSecretString(key, def) == (sealable ? got : def));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzz_input_path("fuzz_cfg_xml", ".xml");
    static const bool quiet = (clog_set_level(CLOG_LV_ERR + 1), true);
    (void)quiet;
    static const CfgSecretBox box = {seal_in_memory, open_in_memory};
    static const bool boxed = (CfgXmlSetSecretBox(&box), CfgXmlSetWriter(no_write), true);
    (void)boxed;
    if (!fuzz_input_to_file(path, data, size))
        return 0;

    CCfgXml cfg(QString::fromStdString(path));
    (void)cfg.GetString(QString::fromLatin1(CFG_KEY_DEVS), QString()).split(',');
    (void)cfg.GetBool(QString::fromLatin1(CFG_KEY_SIP_APP_ERR_VALID), false);
    (void)cfg.GetDouble(QString::fromLatin1(CFG_KEY_SIP_APP_ERR_VALUE), 0.0);
    (void)cfg.GetInt(QStringLiteral("DevList/D1/Chs/CH0/Gain"), 1);
    (void)cfg.GetWorkspaces();
    const QDomElement pw = cfg.FindElement(QString::fromLatin1(CFG_KEY_CLOUD_PASSWORD));
    if (!pw.isNull())
        decode(pw.text());
    decode(QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size)));
    walk_secret(cfg);
    cfg.RemoveKey(QString::fromLatin1(CFG_KEY_DEVS));
    cfg.SetDouble(QString::fromLatin1(CFG_KEY_SIP_FS_ERR_VALUE), 0.5);
    (void)cfg.toByteArray(CFG_INDENT);

    CCfgDevParam dev(QString::fromStdString(path));
    for (const QString &st : {QStringLiteral("D1"), QStringLiteral("1"), QString()}) {
        for (int ch = 0; ch < 3; ++ch) {
            (void)dev.GetChGain(st, ch);
            (void)dev.GetChValid(st, ch);
        }
        (void)dev.GetC(st);
        (void)dev.GetMN(st);
        (void)dev.GetY(st);
    }
    dev.SetChParam(QStringLiteral("1"), 0, 2, false);
    dev.SetDevReals(QStringLiteral("1"), 1.0, 5.0, 0.0);
    (void)dev.toByteArray(CFG_INDENT);
    // A file that did not parse is kept aside at the first save, before the write is refused.
    std::remove((path + CFG_BAD_SUFFIX).c_str());
    std::remove(path.c_str());
    return 0;
}
