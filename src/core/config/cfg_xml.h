// The settings file: "./cfg_center.xml" for the centre (GetCfgCenter), or a file of the caller's.
// A key is a path of nested element names joined by "/" under the root element ("Configs" when the
// centre made the file; an existing file's root keeps its name); its value is the text of the
// innermost element. Reading a missing key adds its empty elements in memory, and every save
// rewrites the whole file. Numbers are written and read in the C locale.
//
// Saves are atomic: the file is replaced whole or not at all. A file that did not parse is kept as
// "<file>.bad" before the first save overwrites it. The cloud password is stored sealed with the
// user's key (platform/secret), as Base64 under the attribute protected="1"; it never reaches the log.
//
// Used on the GUI thread only; there is no lock.
#ifndef VEXA_CORE_CONFIG_CFG_XML_H
#define VEXA_CORE_CONFIG_CFG_XML_H

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <vector>

class QIODevice;

inline constexpr char CFG_CENTER_FILE[] = "./cfg_center.xml";
inline constexpr char CFG_ROOT_TAG[] = "Configs";
inline constexpr char CFG_BAD_SUFFIX[] = ".bad";
inline constexpr char CFG_TRUE[] = "TRUE";
inline constexpr char CFG_FALSE[] = "FALSE";
inline constexpr char CFG_ATTR_PROTECTED[] = "protected";
inline constexpr char CFG_PROTECTED_MARK[] = "1";
inline constexpr int CFG_INDENT = 4;
// A settings file beyond these is no file this program wrote (its keys nest a few levels and hold
// short texts): it is treated as one that does not parse. Deep nesting would also overflow the
// stack of the writer at the next save.
inline constexpr qint64 CFG_FILE_MAX = 1 << 20;
inline constexpr int CFG_DEPTH_MAX = 32;

// The keys of the centre's file.
inline constexpr char CFG_KEY_DEVS[] = "Devs";
inline constexpr char CFG_KEY_DEV_MGR_COLS[] = "DevMgrCols";
inline constexpr char CFG_KEY_CLOUD_IP[] = "CloudIpFinal";
inline constexpr char CFG_KEY_CLOUD_USER[] = "CloudLoginUser";
inline constexpr char CFG_KEY_CLOUD_PASSWORD[] = "CloudLoginPassWord";
inline constexpr char CFG_KEY_SIP_APP_ERR_VALID[] = "SIPThreshold/app_err_valid";
inline constexpr char CFG_KEY_SIP_APP_ERR_VALUE[] = "SIPThreshold/app_err_value";
inline constexpr char CFG_KEY_SIP_CP_ERR_VALID[] = "SIPThreshold/cp_err_valid";
inline constexpr char CFG_KEY_SIP_CP_ERR_VALUE[] = "SIPThreshold/cp_err_value";
inline constexpr char CFG_KEY_SIP_FS_ERR_VALID[] = "SIPThreshold/fs_err_valid";
inline constexpr char CFG_KEY_SIP_FS_ERR_VALUE[] = "SIPThreshold/fs_err_value";
inline constexpr char CFG_KEY_WORKSPACES[] = "Workspaces";
inline constexpr char CFG_WORKSPACES_SEP = '$';

class CCfgXml : public QDomDocument {
public:
    // Reads file_name when it can be opened; a missing or unreadable file gives an empty document.
    explicit CCfgXml(const QString &file_name);

    // Writes the whole document (indent 4) over the file. False, with the file untouched and the
    // values kept in memory for the next save, when it cannot be written.
    bool Save();

    // The cached root; else the document element; else a new root element "Configs".
    QDomElement GetRoot();
    // The first child element of parent named tag (case-sensitive), appended when there is none.
    QDomElement GetOrAddChild(QDomNode parent, const QString &tag);
    // The key's element, its missing parts created (empty parts kept).
    QDomElement GetOrAddElement(const QString &key);
    // Sets the element's first direct text child, appending one when it has none.
    void SetNodeText(QDomElement element, const QString &text);

    // The file the settings are read from and saved to.
    const QString &FileName() const { return m_file_name; }
    // All character data inside the key's element.
    QString GetText(const QString &key);
    // The key's text, or def when that text is empty.
    QString GetString(const QString &key, const QString &def);
    // The whole text as a decimal integer, or def.
    int GetInt(const QString &key, int def);
    // "TRUE"/"FALSE" in any letter case, untrimmed; anything else gives def.
    bool GetBool(const QString &key, bool def);
    // The text as a finite number; def for no text, and (logged with the file and the key) for text
    // that is no finite number.
    double GetDouble(const QString &key, double def);

    void SetValue(const QString &key, const QString &text, bool save);
    // Set* keep the value in memory ("%d", "TRUE"/"FALSE", and for reals the shortest text that
    // reads back as the value: a float's own where the value is a float); Save* also save.
    void SetString(const QString &key, const QString &v);
    void SetInt(const QString &key, int v);
    void SetBool(const QString &key, bool v);
    void SetDouble(const QString &key, double v);
    void SetFloat(const QString &key, float v);
    void SaveString(const QString &key, const QString &v);
    void SaveInt(const QString &key, int v);
    void SaveBool(const QString &key, bool v);
    void SaveDouble(const QString &key, double v);

    // The password under key: unsealed when the element carries protected="1" ("" when it cannot be:
    // another user, computer or key, a changed or non-Base64 text), else the clear text of an older
    // file, which is then sealed and saved in its place. def when the result is empty.
    QString GetSecretString(const QString &key, const QString &def);
    // Seals text with the user's key, stores it with the mark and saves. When it cannot be sealed,
    // the key is emptied and saved instead, so no password is ever written in the clear.
    void SaveSecretString(const QString &key, const QString &text);

    // The first child element of parent named tag; a null element when there is none.
    QDomElement FindChild(QDomNode parent, const QString &tag) const;
    // The key's element, or a null element as soon as a part is missing; creates nothing.
    QDomElement FindElement(const QString &key) const;
    // Removes the key's element with everything below it; does not save.
    void RemoveKey(const QString &key);
    // "Workspaces" split at "$", empty parts kept; an empty value gives an empty list.
    QStringList GetWorkspaces();

    static bool ParseBool(const QString &text, bool def);
    static QString BoolText(bool v);

private:
    // Seals text into element; false (element untouched) when the user's key cannot be had.
    bool StoreSecret(QDomElement element, const QString &text);
    bool KeepUnparsedFile();

    QString m_file_name;
    QDomElement m_root;
    QString m_root_tag;
    bool m_unparsed = false;  // the file was there but did not parse
};

// The centre's settings on "./cfg_center.xml", loaded on the first call and never destroyed.
CCfgXml *GetCfgCenter();

// The sealed bytes of a stored protected value: strict Base64 of a sealed layout (platform/secret).
// False for anything else, including a text whose Base64 is not the canonical form of its bytes.
bool CfgSecretDecode(const QString &text, std::vector<uint8_t> *sealed);

// Test seam: writes the document's bytes into the opened temporary file of a save; false fails the
// save. Null restores the plain write.
typedef bool (*CfgXmlWriter)(QIODevice *dev, const QByteArray &bytes);
void CfgXmlSetWriter(CfgXmlWriter writer);

// Test seam: where the stored password is sealed and opened (same contracts and results as
// plat_secret_seal and plat_secret_open), so that a test or fuzz target can walk the password key
// without asking the user's key store. Null restores the key store.
struct CfgSecretBox {
    int (*seal)(const uint8_t *plain, size_t n, std::vector<uint8_t> *sealed);
    int (*open)(const uint8_t *sealed, size_t n, std::vector<uint8_t> *plain);
};
void CfgXmlSetSecretBox(const CfgSecretBox *box);

#endif
