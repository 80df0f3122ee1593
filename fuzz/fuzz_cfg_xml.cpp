// Arbitrary bytes as the settings file through the loader, the key walks, the per-station channel
// walks and the writer, and the stored password's text (from the file, and the whole input as
// text) through the protected-value decoder and the unsealing with a fixed key. The user's key
// store is never asked.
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

void decode(const QString &text)
{
    static const uint8_t kKey[PLAT_SECRET_KEY_BYTES] = {0x5A};
    std::vector<uint8_t> sealed;
    std::vector<uint8_t> plain;
    if (CfgSecretDecode(text, &sealed))
        (void)plat_secret_open_with(kKey, sealed.data(), sealed.size(), &plain);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzz_input_path("fuzz_cfg_xml", ".xml");
    static const bool quiet = (clog_set_level(CLOG_LV_ERR + 1), true);
    (void)quiet;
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
    return 0;
}
