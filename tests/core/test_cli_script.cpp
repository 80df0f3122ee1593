// Console scripts: lines as the interpreter gets them, the bounds that refuse a script whole, and
// paths that are not readable regular files.
#include "core/cli_script.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QTextCodec>

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

using test_util::TempDir;

// These tests drive three functions with tables of inputs: cli_script_lines splits bytes already
// in memory, cli_script_read does the same for a path, and cli_shown_text prepares a string for
// display. The first two return a CliScriptResult and fill a list owned by the caller, so the
// tests check that list after a refusal as well as after success.
TEST(CliScript, Lines)
{
    // A final line feed closes the last line instead of opening an empty one, so "\n" gives one
    // empty line and "" gives none. A carriage return is dropped only before a line feed, which
    // leaves "a\rb\n" as one line.
    struct Row {
        QByteArray in;
        QStringList want;
    } rows[] = {
        {"", {}},
        {"\n", {""}},
        {"help", {"help"}},
        {"help\n", {"help"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\n\n  b\nc", {"a", "", "  b", "c"}},
        {"a\rb\n", {"a\rb"}},
        {"help; touch x\n$(touch x)\n", {"help; touch x", "$(touch x)"}},
    };
    for (const Row &r : rows) {
        // The old entry shows up in the comparison if the call appends to the list or leaves it
        // untouched.
        QStringList got{"stale"};
        EXPECT_EQ(cli_script_lines(r.in, &got), CLI_SCRIPT_OK) << r.in.toStdString();
        EXPECT_EQ(got, r.want) << r.in.toStdString();
    }
}

TEST(CliScript, BoundsRefuseTheWholeScript)
{
    // Adding "x" after the maximum number of line feeds makes one more line, although it has no
    // line feed of its own. The runs of 'a' are a single line, so only the byte limit can refuse
    // them.
    struct Row {
        QByteArray in;
        CliScriptResult want;
        int lines;
    } rows[] = {
        {QByteArray(int(CLI_SCRIPT_MAX_LINES), '\n'), CLI_SCRIPT_OK, int(CLI_SCRIPT_MAX_LINES)},
        {QByteArray(int(CLI_SCRIPT_MAX_LINES) + 1, '\n'), CLI_SCRIPT_TOO_MANY_LINES, 0},
        {QByteArray(int(CLI_SCRIPT_MAX_LINES), '\n') + "x", CLI_SCRIPT_TOO_MANY_LINES, 0},
        {QByteArray(int(CLI_SCRIPT_MAX_BYTES), 'a'), CLI_SCRIPT_OK, 1},
        {QByteArray(int(CLI_SCRIPT_MAX_BYTES) + 1, 'a'), CLI_SCRIPT_TOO_LARGE, 0},
    };
    for (const Row &r : rows) {
        QStringList got{"stale"};
        EXPECT_EQ(cli_script_lines(r.in, &got), r.want) << r.in.size();
        EXPECT_EQ(got.size(), r.lines) << r.in.size();
    }
}

TEST(CliScript, ReadsFilesOnly)
{
    TempDir tmp("vexa_cli_script");
    const std::string fifo = tmp.path("s.bat.fifo");
    // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = tmp.write("big.bat", "");
    // Extends the empty file to one byte over the limit without writing its content.
    ASSERT_EQ(truncate(big.c_str(), off_t(CLI_SCRIPT_MAX_BYTES) + 1), 0);
    const QByteArray gb = QTextCodec::codecForName("GB18030")->fromUnicode(QString::fromUtf8("help 中文\r\nlog\r\n"));
    const std::string script = tmp.write("中文.bat", gb.toStdString());
    struct Row {
        std::string path;
        CliScriptResult want;
        QStringList lines;
    } rows[] = {
        {script, CLI_SCRIPT_OK, {QString::fromUtf8("help 中文"), "log"}},
        {tmp.path("missing.bat"), CLI_SCRIPT_OPEN_FAILED, {}},
        {tmp.dir(), CLI_SCRIPT_OPEN_FAILED, {}},
        {fifo, CLI_SCRIPT_OPEN_FAILED, {}},
        {big, CLI_SCRIPT_TOO_LARGE, {}},
    };
    for (const Row &r : rows) {
        QStringList got;
        EXPECT_EQ(cli_script_read(QString::fromStdString(r.path), &got), r.want) << r.path;
        EXPECT_EQ(got, r.lines) << r.path;
    }
}

// What the console shows of a printed text: line ends kept as line feeds, other controls visible as
// U+FFFD, and nothing beyond CLI_SHOW_MAX_CHARS, cut on a character boundary.
TEST(CliScript, ShownTextHasNoControlsAndIsBounded)
{
    const QString fffd{QChar(QChar::ReplacementCharacter)};
    // Tab passes unchanged although it is a control character. The escape character is replaced
    // but the "[2J" after it stays as ordinary text.
    struct Row {
        QString in;
        QString want;
    } rows[] = {
        {"a\r\nb\rc\nd\te", "a\nb\nc\nd\te"},
        {QString::fromUtf8("x\x01\x1b[2Jy\x7f"), "x" + fffd + fffd + "[2Jy" + fffd},
        {QString(QChar(0x85)) + QString::fromUtf8("中"), fffd + QString::fromUtf8("中")},
        {QString(), QString()},
    };
    for (const Row &r : rows)
        EXPECT_EQ(cli_shown_text(r.in), r.want) << r.in.toStdString();

    const QString at_max(CLI_SHOW_MAX_CHARS, QLatin1Char('a'));
    EXPECT_EQ(cli_shown_text(at_max), at_max);
    const QString over = at_max + "bcd";
    EXPECT_EQ(cli_shown_text(over), at_max + "\n[3 characters not shown]");
    // A pair of surrogates astride the bound is left out whole.
    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The string is two units over the bound, yet the note says 3: the cut moves back to
    // CLI_SHOW_MAX_CHARS - 1, leaving out both surrogates and the "b".
    const QString astride = QString(CLI_SHOW_MAX_CHARS - 1, QLatin1Char('a')) + pair + "b";
    EXPECT_EQ(cli_shown_text(astride), QString(CLI_SHOW_MAX_CHARS - 1, QLatin1Char('a')) + "\n[3 characters not shown]");
}

}  // namespace
