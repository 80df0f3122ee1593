/*
 * Keeps a settings file as an XML tree in memory: the constructor reads and parses it once, and
 * slash-separated keys then name elements below the root. Getters fall back to the caller's
 * default when the text is missing or does not read, and they add the missing elements on the way.
 * Set calls change only the tree, while Save calls also rewrite the whole file. A file that was
 * refused or did not parse is first copied aside, and a failed copy stops the save. Passwords pass
 * through a replaceable secret box and are stored as marked Base64 text.
 */
#include "core/config/cfg_xml.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "foundation/clog.h"
#include "foundation/ex_file.h"
#include "platform/plat_file.h"
#include "platform/secret/plat_secret.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace {

// Base64 of the largest sealed value, with room for its padding.
constexpr int kSecretTextMax = (PLAT_SECRET_SEALED_MAX + 2) / 3 * 4;

// A short write counts as a failure, as does the -1 of a write error, so Save reports both.
bool plain_write(QIODevice *dev, const QByteArray &bytes)
{
    return dev->write(bytes) == bytes.size();
}

CfgXmlWriter g_writer = nullptr;

const CfgSecretBox kKeyStore = {plat_secret_seal, plat_secret_open};
// Points to the box in use and is never null, so sealing and opening need no check.
const CfgSecretBox *g_box = &kKeyStore;

// The shortest text that reads back as the very value: a setting read at the next start is the one
// saved, whatever its digits (six significant digits would move a seven-digit bound at each restart).
QString shortest_text(double v)
{
    // The shortest text of a double takes at most 24 characters, so the conversion cannot run out
    // of room.
    char buf[64];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

// A float's own shortest text where it reads back (as GetDouble reads, then as a float) as the
// float, else the double's, which reads back exactly.
QString shortest_text(float v)
{
    // The float 0.1f becomes "0.1" here, where the double overload would write
    // 0.10000000149011612. Reading goes through a double first, and that second rounding is why
    // the text is tried before it is used.
    char buf[64];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
    const QString text = QString::fromLatin1(buf, int(r.ptr - buf));
    bool ok = false;
    const double back = text.toDouble(&ok);
    return ok && static_cast<float>(back) == v ? text : shortest_text(static_cast<double>(v));
}

// The element is a handle to a shared node, so passing it by value still empties the one in the
// tree.
void clear_children(QDomElement element)
{
    while (element.hasChildNodes())
        element.removeChild(element.firstChild());
}

// Each failure returns an empty string, which GetSecretString turns into the caller's default. The
// log names the key but never the stored text.
QString open_secret(const QString &key, const QString &text)
{
    std::vector<uint8_t> sealed;
    if (!CfgSecretDecode(text, &sealed)) {
        CLOG_WARN("the stored password under %s is no sealed value; it has to be typed again",
                  key.toUtf8().constData());
        return QString();
    }
    std::vector<uint8_t> plain;
    const int rc = g_box->open(sealed.data(), sealed.size(), &plain);
    if (rc != PLAT_SECRET_OK) {
        CLOG_WARN("the stored password under %s cannot be unsealed here (%d); it has to be typed again",
                  key.toUtf8().constData(), rc);
        return QString();
    }
    const QString value = QString::fromUtf8(reinterpret_cast<const char *>(plain.data()), static_cast<int>(plain.size()));
    // The unsealed bytes are wiped as soon as the string has been built from them.
    plat_secret_wipe(plain.data(), plain.size());
    return value;
}

}  // namespace

// With null, Save goes back to plain_write.
void CfgXmlSetWriter(CfgXmlWriter writer)
{
    g_writer = writer;
}

// Only the pointer is kept, so the box must outlive its use here. Null brings back the platform's
// key store.
void CfgXmlSetSecretBox(const CfgSecretBox *box)
{
    g_box = box ? box : &kKeyStore;
}

// The output is cleared first and filled last, so a false return leaves it empty.
bool CfgSecretDecode(const QString &text, std::vector<uint8_t> *sealed)
{
    sealed->clear();
    // Over-long text is refused before anything is decoded.
    if (text.size() > kSecretTextMax)
        return false;
    for (const QChar c : text) {
        // Past this check the Latin-1 conversion cannot alter a character.
        if (c.unicode() > 0x7F)
            return false;
    }
    // "QQ==" and "QR==" differ only in spare bits and stand for the same byte, but encoding that
    // byte gives "QQ==", so the comparison with the re-encoded text refuses the second.
    const QByteArray b64 = text.toLatin1();
    const QByteArray::FromBase64Result r =
        QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
    // Only the canonical text of the bytes is accepted: every changed character is a changed value,
    // also in the spare bits of the last one.
    if (!r || r.decoded.toBase64() != b64)
        return false;
    const auto *p = reinterpret_cast<const uint8_t *>(r.decoded.constData());
    const size_t n = static_cast<size_t>(r.decoded.size());
    if (!plat_secret_store_of(p, n))
        return false;
    sealed->assign(p, p + n);
    return true;
}

namespace {

// Deepest element nesting of the bytes, counted without building anything and without recursion;
// stops once it passes CFG_DEPTH_MAX.
int nesting_depth(const QByteArray &bytes)
{
    // For <a><b/></a> the result is 2. A syntax error ends the loop as the end of the data does,
    // and the depth seen so far is returned; setContent then reports the error.
    QXmlStreamReader r(bytes);
    int depth = 0;
    int deepest = 0;
    while (!r.atEnd() && deepest <= CFG_DEPTH_MAX) {
        const QXmlStreamReader::TokenType t = r.readNext();
        if (t == QXmlStreamReader::StartElement)
            deepest = std::max(deepest, ++depth);
        else if (t == QXmlStreamReader::EndElement)
            --depth;
    }
    return deepest;
}

}  // namespace

// The checks run from cheap to costly: size while reading, nesting, then the parse. A file that
// fails one of these three sets m_unparsed, which makes the next Save copy it aside first. The
// object is usable either way, since GetRoot makes a root when the document has none.
CCfgXml::CCfgXml(const QString &file_name) : m_file_name(file_name), m_root_tag(QString::fromLatin1(CFG_ROOT_TAG))
{
    std::vector<uint8_t> raw;
    const int rc = plat_file_read_regular(QFile::encodeName(file_name).constData(), size_t(CFG_FILE_MAX), &raw);
    if (rc == PLAT_FILE_NOT_REGULAR) {
        CLOG_WARN("settings file %s is no regular file: defaults are used", file_name.toUtf8().constData());
        return;
    }
    if (rc == PLAT_FILE_TOO_LARGE) {
        m_unparsed = true;
        CLOG_WARN("settings file %s is over %lld bytes: defaults are used, it is kept as %s%s at the next save",
                  file_name.toUtf8().constData(), static_cast<long long>(CFG_FILE_MAX),
                  file_name.toUtf8().constData(), CFG_BAD_SUFFIX);
        return;
    }
    // An empty file has nothing to keep aside, so m_unparsed stays false.
    if (rc != 0 || raw.empty())
        return;
    const QByteArray bytes(reinterpret_cast<const char *>(raw.data()), static_cast<int>(raw.size()));
    // This has to come before setContent, which would build the whole tree, however deep.
    if (nesting_depth(bytes) > CFG_DEPTH_MAX) {
        m_unparsed = true;
        CLOG_WARN("settings file %s nests deeper than %d levels: defaults are used, it is kept as %s%s at the next save",
                  file_name.toUtf8().constData(), CFG_DEPTH_MAX, file_name.toUtf8().constData(), CFG_BAD_SUFFIX);
        return;
    }
    QString err;
    int line = 0;
    int col = 0;
    if (!setContent(bytes, &err, &line, &col)) {
        m_unparsed = true;
        CLOG_WARN("settings file %s does not parse (line %d, column %d: %s); it is kept as %s%s at the next save",
                  file_name.toUtf8().constData(), line, col, err.toUtf8().constData(),
                  file_name.toUtf8().constData(), CFG_BAD_SUFFIX);
    }
}

// True means that Save may write. When the file has disappeared since it was read, there is
// nothing to copy and the save goes on.
bool CCfgXml::KeepUnparsedFile()
{
    if (!m_unparsed)
        return true;
    if (QFileInfo::exists(m_file_name)) {
        const QString bad = m_file_name + QString::fromLatin1(CFG_BAD_SUFFIX);
        if (!ex_file_copy(QFile::encodeName(m_file_name).constData(), QFile::encodeName(bad).constData())) {
            // Overwriting it now would lose what the operator may still want to recover.
            CLOG_WARN("cannot keep the unparsed settings file as %s; it is not overwritten", bad.toUtf8().constData());
            return false;
        }
    }
    // Cleared only after the copy succeeded, so a failed one is tried again at the next save. Left
    // set, it would make the second save copy the new settings over the file kept aside.
    m_unparsed = false;
    return true;
}

bool CCfgXml::Save()
{
    // Must come before the write, which replaces the very content to be kept.
    if (!KeepUnparsedFile())
        return false;
    const QByteArray bytes = toByteArray(CFG_INDENT);
    return ex_file_save(QFile::encodeName(m_file_name).constData(), [&bytes](FILE *f) {
        QFile out;
        // The FILE belongs to ex_file_save, so the QFile wrapped around it must not close it.
        if (!out.open(f, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
            return false;
        // The flush is part of the result, because an error can show up only when buffered bytes
        // are written out.
        return (g_writer ? g_writer : plain_write)(&out, bytes) && out.flush();
    });
}

// The parsed document's root is taken whatever its tag; m_root_tag serves only a document without
// one. The handle is cached, so later calls go straight to it.
QDomElement CCfgXml::GetRoot()
{
    if (m_root.isNull()) {
        m_root = documentElement();
        if (m_root.isNull()) {
            m_root = createElement(m_root_tag);
            appendChild(m_root);
        }
    }
    return m_root;
}

// Looks at direct children only and takes the first match, so a later duplicate of a tag is never
// read or changed.
QDomElement CCfgXml::FindChild(QDomNode parent, const QString &tag) const
{
    // Not firstChildElement(tag): an empty tag would match any element there.
    for (QDomNode n = parent.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isElement() && n.toElement().tagName() == tag)
            return n.toElement();
    }
    return QDomElement();
}

QDomElement CCfgXml::GetOrAddChild(QDomNode parent, const QString &tag)
{
    QDomElement e = FindChild(parent, tag);
    if (e.isNull()) {
        e = createElement(tag);
        parent.appendChild(e);
    }
    return e;
}

// "A/B" leads to element B in A below the root, and each level that is missing is made on the way
// down.
QDomElement CCfgXml::GetOrAddElement(const QString &key)
{
    QDomElement e = GetRoot();
    for (const QString &part : key.split('/', Qt::KeepEmptyParts))
        e = GetOrAddChild(e, part);
    return e;
}

// Unlike GetOrAddElement, this adds nothing and returns a null element when a level is missing.
// Being const, it cannot call GetRoot, so it takes the document's own root while none is cached.
QDomElement CCfgXml::FindElement(const QString &key) const
{
    QDomElement e = m_root.isNull() ? documentElement() : m_root;
    for (const QString &part : key.split('/', Qt::KeepEmptyParts)) {
        if (e.isNull())
            break;
        e = FindChild(e, part);
    }
    return e;
}

// Changes the first text node in place, which leaves child elements alone; an element without text
// gets a new node.
void CCfgXml::SetNodeText(QDomElement element, const QString &text)
{
    for (QDomNode n = element.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isText()) {
            n.setNodeValue(text);
            return;
        }
    }
    element.appendChild(createTextNode(text));
}

// Reading a missing key adds its empty elements to the tree, and the next save writes them.
// Missing and empty keys therefore read the same.
QString CCfgXml::GetText(const QString &key)
{
    return GetOrAddElement(key).text();
}

QString CCfgXml::GetString(const QString &key, const QString &def)
{
    const QString t = GetText(key);
    return t.isEmpty() ? def : t;
}

// Text such as "12.5", or 3000000000, which is past an int, does not read as a whole and gives the
// default.
int CCfgXml::GetInt(const QString &key, int def)
{
    bool ok = false;
    const int v = GetText(key).toInt(&ok, 10);
    return ok ? v : def;
}

// Upper and lower case count the same. Other text, the empty text of a missing key included, gives
// def.
bool CCfgXml::ParseBool(const QString &text, bool def)
{
    const QString up = text.toUpper();
    if (up == QLatin1String(CFG_FALSE))
        return false;
    if (up == QLatin1String(CFG_TRUE))
        return true;
    return def;
}

QString CCfgXml::BoolText(bool v)
{
    return QString::fromLatin1(v ? CFG_TRUE : CFG_FALSE);
}

bool CCfgXml::GetBool(const QString &key, bool def)
{
    return ParseBool(GetText(key), def);
}

double CCfgXml::GetDouble(const QString &key, double def)
{
    const QString text = GetText(key);
    // A key without a value is normal and takes the default without a log line; only text that
    // does not read is reported.
    if (text.isEmpty())
        return def;
    // Qt's reading takes "nan" and "inf": no setting holds such a value, and one edited in by hand
    // keeps the default, told by its file and key.
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (ok && std::isfinite(v))
        return v;
    CLOG_WARN("settings file %s: %s = \"%s\" is no number; the default %g is kept", m_file_name.toUtf8().constData(),
              key.toUtf8().constData(), text.toUtf8().constData(), def);
    return def;
}

// A caller that must know whether the file was written uses a Set call and then Save, whose result
// is not passed on here.
void CCfgXml::SetValue(const QString &key, const QString &text, bool save)
{
    SetNodeText(GetOrAddElement(key), text);
    if (save)
        Save();
}

void CCfgXml::SetString(const QString &key, const QString &v)
{
    SetValue(key, v, false);
}

void CCfgXml::SetInt(const QString &key, int v)
{
    SetValue(key, QString::number(v), false);
}

void CCfgXml::SetBool(const QString &key, bool v)
{
    SetValue(key, BoolText(v), false);
}

void CCfgXml::SetDouble(const QString &key, double v)
{
    SetValue(key, shortest_text(v), false);
}

// Calling SetDouble with a float would store the digits of the widened value, so floats have their
// own setter.
void CCfgXml::SetFloat(const QString &key, float v)
{
    SetValue(key, shortest_text(v), false);
}

// Each Save call rewrites the whole file, including changes made earlier by Set calls; for several
// values, Set calls and one Save write it once.
void CCfgXml::SaveString(const QString &key, const QString &v)
{
    SetValue(key, v, true);
}

void CCfgXml::SaveInt(const QString &key, int v)
{
    SetValue(key, QString::number(v), true);
}

void CCfgXml::SaveBool(const QString &key, bool v)
{
    SetValue(key, BoolText(v), true);
}

void CCfgXml::SaveDouble(const QString &key, double v)
{
    SetValue(key, shortest_text(v), true);
}

// Seals before it touches the element, so on failure the old content stays and the caller decides
// what becomes of it.
bool CCfgXml::StoreSecret(QDomElement element, const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    std::vector<uint8_t> sealed;
    const int rc = g_box->seal(reinterpret_cast<const uint8_t *>(utf8.constData()),
                                    static_cast<size_t>(utf8.size()), &sealed);
    // Comes before the result is checked, so the UTF-8 copy is wiped on failure too.
    plat_secret_wipe(utf8.data(), static_cast<size_t>(utf8.size()));
    if (rc != PLAT_SECRET_OK) {
        CLOG_WARN("cannot seal a password: no key of the user's (%d)", rc);
        return false;
    }
    const QByteArray b64 = QByteArray(reinterpret_cast<const char *>(sealed.data()), static_cast<int>(sealed.size())).toBase64();
    // Every old piece of text goes, not only the first: none of it may stay in the clear.
    clear_children(element);
    // The mark is how GetSecretString tells sealed text from a password stored in the clear.
    element.setAttribute(QString::fromLatin1(CFG_ATTR_PROTECTED), QString::fromLatin1(CFG_PROTECTED_MARK));
    SetNodeText(element, QString::fromLatin1(b64));
    return true;
}

// Marked text is opened, unmarked text is taken as the password itself and sealed on this first
// read, and an empty element gives def. Reading can therefore rewrite the file.
QString CCfgXml::GetSecretString(const QString &key, const QString &def)
{
    QDomElement e = GetOrAddElement(key);
    const QString text = e.text();
    QString value;
    if (e.attribute(QString::fromLatin1(CFG_ATTR_PROTECTED)) == QLatin1String(CFG_PROTECTED_MARK)) {
        if (!text.isEmpty())
            value = open_secret(key, text);
    } else if (!text.isEmpty()) {
        // Written before passwords were sealed: seal it now, leaving it as it was when that fails.
        value = text;
        if (StoreSecret(e, value))
            Save();
        else
            CLOG_WARN("the password under %s stays unprotected for now", key.toUtf8().constData());
    }
    return value.isEmpty() ? def : value;
}

// When sealing fails, the old password goes as well as the new one, and the save still runs so
// that the file no longer holds it.
void CCfgXml::SaveSecretString(const QString &key, const QString &text)
{
    QDomElement e = GetOrAddElement(key);
    if (!StoreSecret(e, text)) {
        // Better typed again than written in the clear.
        clear_children(e);
        // With text and mark both gone, the key reads as one never set.
        e.removeAttribute(QString::fromLatin1(CFG_ATTR_PROTECTED));
    }
    Save();
}

// Removes the element with everything below it, from the tree only. A key has at least one part,
// so the cached root itself is never removed, and a missing key is not created first.
void CCfgXml::RemoveKey(const QString &key)
{
    QDomElement e = FindElement(key);
    if (!e.isNull())
        e.parentNode().removeChild(e);
}

QStringList CCfgXml::GetWorkspaces()
{
    const QString v = GetString(QString::fromLatin1(CFG_KEY_WORKSPACES), QString());
    // Splitting an empty string while keeping empty parts would give one workspace with an empty
    // name instead of none.
    if (v.isEmpty())
        return QStringList();
    return v.split(QLatin1Char(CFG_WORKSPACES_SEP), Qt::KeepEmptyParts);
}

// Callers share this one tree, so a value set by one is seen by the others at once, and a save by
// one writes the pending changes of all.
CCfgXml *GetCfgCenter()
{
    // Made on first use, at start-up, and kept for the whole run.
    static CCfgXml *cfg = new CCfgXml(QString::fromLatin1(CFG_CENTER_FILE));
    return cfg;
}
