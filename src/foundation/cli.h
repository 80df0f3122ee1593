// Console command interpreter: modules register named commands; a line is split into a command word
// and argument words, and the first command of that name writes its answer into a text buffer.
// The command table has no lock: every command is registered during start-up, before lines run.
#pragma once

#include "foundation/ex_types.h"

struct CList;
struct CObjType;
struct CString;

// The argument words of one line (each a "str" item, in line order); lives for one handler call.
struct CliArgs {
    CList *words;
};

typedef int (*CliHandler)(CliArgs *args, CString *out);

struct CliCmd {
    u8 hidden;          // left out of the command list of "help"
    const char *name;   // borrowed
    const char *brief;  // borrowed; "No brief." when none was given
    const char *usage;  // borrowed; "No help." when none was given
    CliHandler handler;
};

extern const CObjType cobj_type_cli; // "cli"

// Command table, banner and prompt; registers "help" and "?" (hidden). A second call does nothing.
void cli_init();
// Releases the prompt, the banner and the command table.
void cli_deinit();

// The texts are borrowed for the life of the table (string literals in practice).
void cli_cmd_add(const char *name, CliHandler handler, const char *brief, const char *usage);
void cli_cmd_add_ex(const char *name, CliHandler handler, const char *brief, const char *usage, bool hidden);
// First command whose name equals name exactly (borrowed), or null.
CliCmd *cli_cmd_find(const char *name);

// Runs one line; the answer is appended to out. A line of separators only writes nothing; an unknown
// or empty command word writes "No such command!\n".
void cli_exec(const char *line, CString *out);

// Argument getters; index 0 is the first word after the command word.
u32 cli_argc(const CliArgs *args);
// Borrowed for the handler call.
const char *cli_arg_str(const CliArgs *args, u32 index, const char *def);
int cli_arg_int(const CliArgs *args, u32 index, int def);
u32 cli_arg_hex(const CliArgs *args, u32 index, u32 def);
float cli_arg_float(const CliArgs *args, u32 index, float def);
void cli_arg_remove(CliArgs *args, u32 index);
void cli_arg_shift(CliArgs *args);

// The handler of "help" and "?".
int cli_help(CliArgs *args, CString *out);

// Standard-input loop for a stand-alone console: prompt, line (at most 255 characters), answer, until
// a handler asks to quit.
void cli_loop();
// A handler that writes "Bye...\n" and ends cli_loop.
int cli_quit(CliArgs *args, CString *out);
bool cli_quit_requested();
CString *cli_banner();
CString *cli_prompt();
void cli_print_banner();
