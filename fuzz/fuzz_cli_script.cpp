// Console scripts: arbitrary file bytes through the script reader, then every line through the
// interpreter on a table holding only "help" and a recording command. No line holds a line feed,
// a script never yields more than its bound of lines, and the recorder sees only the words of a
// line that began with its name.
// Run: ./fuzz_cli_script [corpus dir]
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <QByteArray>
#include <QStringList>

#include "core/cli_script.h"
#include "foundation/cli.h"
#include "foundation/clog.h"
#include "foundation/cstring.h"

namespace {

int g_recorded = 0;

int rec_cmd(CliArgs *args, CString *out)
{
    ++g_recorded;
    for (u32 i = 0; i < cli_argc(args); ++i) {
        const char *w = cli_arg_str(args, i, nullptr);
        if (w == nullptr || std::strchr(w, '\n') != nullptr)
            __builtin_trap();
        cstring_appendf(out, "%s;", w);
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        clog_set_level(CLOG_LV_ERR + 1);
        cli_init();
        cli_cmd_add("rec", rec_cmd, "records its words", "rec ...<CR>");
        return true;
    }();
    (void)ready;
    QStringList lines;
    const CliScriptResult r =
        cli_script_lines(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)), &lines);
    if (r != CLI_SCRIPT_OK) {
        if (!lines.isEmpty())
            __builtin_trap();
        return 0;
    }
    if (uint64_t(lines.size()) > CLI_SCRIPT_MAX_LINES)
        __builtin_trap();
    for (const QString &line : lines) {
        if (line.contains(QLatin1Char('\n')))
            __builtin_trap();
        QByteArray text = line.toUtf8();
        text.append('\n');
        const int before = g_recorded;
        CString *out = cstring_new();
        cli_exec(text.constData(), out);
        cstring_free(out);
        if (g_recorded != before && !line.startsWith(QLatin1String("rec")))
            __builtin_trap();
    }
    return 0;
}
