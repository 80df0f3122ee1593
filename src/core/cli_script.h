// Console scripts: a text file whose lines the console runs one after another through the centre's
// own command interpreter. A script is only read, never executed by the system, whatever its name
// (".bat" by custom); "sh" lines go to the named instrument's console, as typed ones do. The file is
// bounded before it sizes anything: a script over CLI_SCRIPT_MAX_BYTES or CLI_SCRIPT_MAX_LINES is
// refused whole. Any thread.
#ifndef VEXA_CORE_CLI_SCRIPT_H
#define VEXA_CORE_CLI_SCRIPT_H

#include <cstdint>

#include <QByteArray>
#include <QString>
#include <QStringList>

enum : uint32_t {
    // A script is typed by hand: a megabyte is far beyond any real one.
    CLI_SCRIPT_MAX_BYTES = 1u << 20,
    CLI_SCRIPT_MAX_LINES = 10000,
};

enum CliScriptResult : int {
    CLI_SCRIPT_OK = 0,
    CLI_SCRIPT_OPEN_FAILED = 1,   // missing, unreadable, or not a regular file
    CLI_SCRIPT_TOO_LARGE = 2,
    CLI_SCRIPT_TOO_MANY_LINES = 3,
};

// The lines of a script's bytes (decoded as core/text_decode.h says): split at line feeds, a
// carriage return before one dropped, no line after a final line feed. *lines is left empty unless
// the result is CLI_SCRIPT_OK.
CliScriptResult cli_script_lines(const QByteArray &bytes, QStringList *lines, uint32_t max_bytes = CLI_SCRIPT_MAX_BYTES,
                                 uint32_t max_lines = CLI_SCRIPT_MAX_LINES);
// Reads the file at path (UTF-8 path) and splits it as above. Other text files (the SIP layout
// tables) share the reader with maxima of their own.
CliScriptResult cli_script_read(const QString &path, QStringList *lines, uint32_t max_bytes = CLI_SCRIPT_MAX_BYTES,
                                uint32_t max_lines = CLI_SCRIPT_MAX_LINES);

enum : int {
    // What the console shows of one printed text: an instrument's console reply may be tens of
    // kilobytes of anything, and the pane lays out every character it is given on the GUI thread.
    CLI_SHOW_MAX_CHARS = 16384,
    // What the pane takes per turn of the event loop, so that it repaints between slices.
    CLI_SHOW_SLICE_CHARS = 4096,
};

// The text as the console pane shows it: line ends as line feeds (CR LF and a lone CR alike), every
// other control character (C0 but tab, DEL, C1) as U+FFFD, and a text over CLI_SHOW_MAX_CHARS cut
// there with a last line that says how many characters were left out.
QString cli_shown_text(const QString &text);

#endif
