/*
 * Keeps a table of named commands and runs text lines against it. cli_exec splits a line at
 * blanks, finds the command by its first word and hands the remaining words to the handler, which
 * appends its reply to a string; cli_loop feeds it from standard input and prints the reply. The
 * table, banner and prompt are shared module state created by cli_init, so commands can be added
 * only after that call. The quit flag set by cli_quit ends the loop.
 */
#include "foundation/cli.h"

#include "foundation/clist.h"
#include "foundation/cobj.h"
#include "foundation/cstring.h"
#include "foundation/ex_mem.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Includes the line ending, so the newline that fgets leaves in the buffer never becomes part of a
// word.
const char kSeparators[] = " \t\r\n";
const char kNoSuchCommand[] = "No such command!\n";
const char kNoBrief[] = "No brief.";
const char kNoUsage[] = "No help.";
const int kHelpNameWidth = 20;
const int kHelpRuleWidth = 39;
const size_t kLoopLineMax = 255;

CList *g_cmds = nullptr;
CString *g_banner = nullptr;
CString *g_prompt = nullptr;
std::atomic<bool> g_quit{false};

// Frees only the record. Its name, brief and usage are borrowed pointers, so the texts given at
// registration must outlive the table.
void cli_cmd_free(void *payload)
{
    ex_free(payload);
}

bool is_separator(char c)
{
    // strchr also finds the terminating zero, so without the first test the scans in cli_exec
    // would run past the end of the line.
    return c != 0 && std::strchr(kSeparators, c) != nullptr;
}

// list_get takes an int, so an index above its range is refused rather than turned negative.
CObj *arg_item(const CliArgs *args, u32 index)
{
    if (!args || !args->words || index > 0x7FFFFFFFu)
        return nullptr;
    return list_get(args->words, static_cast<int>(index));
}

} // namespace

const CObjType cobj_type_cli = {"cli", sizeof(CliCmd), 0, nullptr, nullptr, cli_cmd_free, nullptr, nullptr, nullptr};

// A repeated call returns early and leaves the registered commands in place.
void cli_init()
{
    if (g_cmds)
        return;
    g_cmds = list_new();
    g_banner = cstring_new();
    g_prompt = cstring_new();
    g_quit = false;
    cli_cmd_add_ex("help", cli_help, nullptr, nullptr, true);
    cli_cmd_add_ex("?", cli_help, nullptr, nullptr, true);
}

// Clearing the pointers lets cli_init build everything anew and makes lookups in between find
// nothing.
void cli_deinit()
{
    cstring_free(g_prompt);
    cstring_free(g_banner);
    list_free(g_cmds);
    g_prompt = nullptr;
    g_banner = nullptr;
    g_cmds = nullptr;
}

void cli_cmd_add(const char *name, CliHandler handler, const char *brief, const char *usage)
{
    cli_cmd_add_ex(name, handler, brief, usage, false);
}

// Missing texts are replaced here, so cli_help can print them unchecked. Names are not tested for
// duplicates; cli_cmd_find returns the one registered first.
void cli_cmd_add_ex(const char *name, CliHandler handler, const char *brief, const char *usage, bool hidden)
{
    if (!g_cmds || !name)
        return;
    CliCmd *cmd = static_cast<CliCmd *>(ex_malloc(sizeof(CliCmd)));
    cmd->hidden = hidden ? 1 : 0;
    cmd->name = name;
    cmd->brief = brief ? brief : kNoBrief;
    cmd->usage = usage ? usage : kNoUsage;
    cmd->handler = handler;
    list_push_back(g_cmds, cobj_new(cmd, &cobj_type_cli));
}

CliCmd *cli_cmd_find(const char *name)
{
    if (!g_cmds || !name)
        return nullptr;
    CListIter it;
    for (list_iter_begin(&it, g_cmds); !list_iter_end(&it); list_iter_next(&it)) {
        CliCmd *cmd = static_cast<CliCmd *>(list_iter_item(&it)->payload);
        if (std::strcmp(cmd->name, name) == 0)
            return cmd;
    }
    return nullptr;
}

// For "set a 5" the command is "set" and the arguments are "a" and "5", so index 0 is the first
// word after the command. A blank line produces no output at all.
void cli_exec(const char *line, CString *out)
{
    if (!line || !out)
        return;
    const char *p = line;
    while (is_separator(*p))
        ++p;
    if (!*p)
        return;

    // The command word starts at the very beginning: a leading blank leaves it empty.
    const char *word_end = line;
    while (*word_end && !is_separator(*word_end))
        ++word_end;
    const std::string word(line, word_end);

    CliArgs args{list_new()};
    const char *q = word_end;
    for (;;) {
        while (is_separator(*q))
            ++q;
        if (!*q)
            break;
        const char *start = q;
        while (*q && !is_separator(*q))
            ++q;
        list_push_back(args.words, cobj_str_new(std::string(start, q).c_str()));
    }

    CliCmd *cmd = word.empty() ? nullptr : cli_cmd_find(word.c_str());
    if (cmd && cmd->handler)
        cmd->handler(&args, out);
    else
        cstring_appendf(out, "%s", kNoSuchCommand);
    // The words die here, so a handler must copy any argument text it wants to keep.
    list_free(args.words);
}

u32 cli_argc(const CliArgs *args)
{
    return args ? list_count(args->words) : 0;
}

const char *cli_arg_str(const CliArgs *args, u32 index, const char *def)
{
    CObj *item = arg_item(args, index);
    return item ? cobj_str_get(item) : def;
}

// The default covers only a missing word; one that is not a number gives 0.
int cli_arg_int(const CliArgs *args, u32 index, int def)
{
    const char *word = cli_arg_str(args, index, nullptr);
    return word ? std::atoi(word) : def;
}

// Reads base 16 with or without a 0x prefix: "1F" gives 31.
u32 cli_arg_hex(const CliArgs *args, u32 index, u32 def)
{
    const char *word = cli_arg_str(args, index, nullptr);
    return word ? static_cast<u32>(std::strtoul(word, nullptr, 16)) : def;
}

// Unlike the integer forms, this also falls back to the default when the word does not start with
// a number.
float cli_arg_float(const CliArgs *args, u32 index, float def)
{
    const char *word = cli_arg_str(args, index, nullptr);
    float value = def;
    if (word && std::sscanf(word, "%f", &value) != 1)
        value = def;
    return value;
}

void cli_arg_remove(CliArgs *args, u32 index)
{
    if (arg_item(args, index))
        list_remove_at(args->words, static_cast<int>(index));
}

// Later words move down one place, so a handler can drop a subcommand and pass the rest on with
// indexes starting at 0.
void cli_arg_shift(CliArgs *args)
{
    cli_arg_remove(args, 0);
}

// Hidden commands are left out of the listing, yet asking for one by name still shows its texts.
int cli_help(CliArgs *args, CString *out)
{
    if (cli_argc(args) == 0) {
        cstring_appendf(out, "%-*s%s\n", kHelpNameWidth, "Command", "Brief");
        cstring_appendf(out, "%s\n", std::string(kHelpRuleWidth, '-').c_str());
        CListIter it;
        for (list_iter_begin(&it, g_cmds); !list_iter_end(&it); list_iter_next(&it)) {
            const CliCmd *cmd = static_cast<const CliCmd *>(list_iter_item(&it)->payload);
            if (!cmd->hidden)
                cstring_appendf(out, "%-*s%s\n", kHelpNameWidth, cmd->name, cmd->brief);
        }
        return 0;
    }
    const CliCmd *cmd = cli_cmd_find(cli_arg_str(args, 0, ""));
    if (cmd)
        cstring_appendf(out, "Brief:\t%s\nUsage:\t%s\n", cmd->brief, cmd->usage);
    else
        cstring_appendf(out, "%s", kNoSuchCommand);
    return 0;
}

int cli_quit(CliArgs *, CString *out)
{
    cstring_appendf(out, "Bye...\n");
    g_quit = true;
    return 0;
}

bool cli_quit_requested()
{
    return g_quit;
}

CString *cli_banner()
{
    return g_banner;
}

CString *cli_prompt()
{
    return g_prompt;
}

void cli_print_banner()
{
    if (g_banner)
        std::printf("%s", cstring_data(g_banner));
}

// Ends on the quit flag or at end of input. The flag is tested between lines, so a loop waiting in
// fgets notices it only after that read returns.
void cli_loop()
{
    char line[kLoopLineMax + 1];
    CString *out = cstring_new();
    while (!g_quit) {
        if (g_prompt)
            std::printf("%s", cstring_data(g_prompt));
        // The prompt need not end in a newline, so it is flushed explicitly before waiting for
        // input.
        std::fflush(stdout);
        if (!std::fgets(line, sizeof(line), stdin))
            break;
        cstring_clear(out);
        cli_exec(line, out);
        std::printf("%s", cstring_data(out));
    }
    std::fflush(stdout);
    cstring_free(out);
}
