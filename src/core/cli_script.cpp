/*
 * Turns a script file into a list of lines under byte and line limits, and separately makes text
 * fit to show. Reading a file ends in the same splitter that takes bytes directly, so both follow
 * the same line rules. The output list is cleared first and filled only on success, so a refusal
 * leaves it empty.
 */
#include "core/cli_script.h"

#include <algorithm>

#include <vector>

#include "core/text_decode.h"
#include "foundation/clog.h"
#include "platform/plat_file.h"

CliScriptResult cli_script_lines(const QByteArray &bytes, QStringList *lines, uint32_t max_bytes, uint32_t max_lines)
{
    lines->clear();
    if (uint64_t(bytes.size()) > max_bytes)
        return CLI_SCRIPT_TOO_LARGE;
    // Counted before the text is split, so that no list of lines is built for a refused script.
    const QString text = DecodeText(bytes);
    if (uint64_t(text.count(QLatin1Char('\n'))) > max_lines)
        return CLI_SCRIPT_TOO_MANY_LINES;
    QStringList out = text.split(QLatin1Char('\n'));
    // A final line feed ends the last line and starts no new one: "a\nb\n" is two lines, and an
    // empty text is none.
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    // Catches a last line without a line feed: with a limit of 2, "a\nb\nc" passes the count above
    // but has three lines.
    if (uint64_t(out.size()) > max_lines)
        return CLI_SCRIPT_TOO_MANY_LINES;
    for (QString &line : out) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    *lines = std::move(out);
    return CLI_SCRIPT_OK;
}

CliScriptResult cli_script_read(const QString &path, QStringList *lines, uint32_t max_bytes, uint32_t max_lines)
{
    lines->clear();
    std::vector<uint8_t> bytes;
    const int rc = plat_file_read_regular(path.toUtf8().constData(), max_bytes, &bytes);
    if (rc == PLAT_FILE_TOO_LARGE) {
        CLOG_WARN("file %s is over %u bytes", path.toUtf8().constData(), unsigned(max_bytes));
        return CLI_SCRIPT_TOO_LARGE;
    }
    if (rc != 0)
        return CLI_SCRIPT_OPEN_FAILED;
    return cli_script_lines(QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size())), lines,
                            max_bytes, max_lines);
}

QString cli_shown_text(const QString &text)
{
    QString out;
    out.reserve(std::min(text.size(), int(CLI_SHOW_MAX_CHARS)));
    int i = 0;
    for (; i < text.size() && out.size() < CLI_SHOW_MAX_CHARS; ++i) {
        const ushort c = text.at(i).unicode();
        // CR LF and a lone CR both become one line feed.
        if (c == '\r') {
            out += QLatin1Char('\n');
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else if (c == '\n' || c == '\t') {
            out += QChar(c);
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            out += QChar(QChar::ReplacementCharacter);
        } else {
            out += QChar(c);
        }
    }
    // A cut between the halves of a surrogate pair would leave half a character.
    if (i < text.size() && !out.isEmpty() && out.at(out.size() - 1).isHighSurrogate()) {
        out.chop(1);
        // Steps back so that the dropped half is counted among the characters not shown.
        --i;
    }
    if (i < text.size())
        out += QStringLiteral("\n[%1 characters not shown]").arg(text.size() - i);
    return out;
}
