/*
 * Feeds whole input lines to the command interpreter and compares the text that the handlers
 * append to an output string. The commands are registered once for the suite and shared by its
 * tests, and their order matters: it sets the order of the help listing and decides which of two
 * equal names runs. Handlers see only the words after the command name.
 */
#include "foundation/cli.h"
#include "foundation/cstring.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes its arguments joined by "|", so a test sees exactly how the line was split.
int echo_handler(CliArgs *args, CString *out)
{
    for (u32 i = 0; i < cli_argc(args); ++i)
        cstring_appendf(out, "%s%s", i ? "|" : "", cli_arg_str(args, i, "?"));
    // The count makes "no arguments" visible as "#0" and shows stray empty words.
    cstring_appendf(out, "#%u", cli_argc(args));
    return 0;
}

int second_echo(CliArgs *, CString *out)
{
    cstring_appendf(out, "second");
    return 0;
}

// Reads one argument of each type with a default, then edits the list. For "get 12 ff 1.25 w" the
// shift drops "12", removing index 1 drops "1.25", and index 99 is out of range and ignored, which
// leaves two words with "ff" in front.
int getters_handler(CliArgs *args, CString *out)
{
    cstring_appendf(out, "%d %X %.2f %s", cli_arg_int(args, 0, -1), cli_arg_hex(args, 1, 0xEE),
                    cli_arg_float(args, 2, -2.5f), cli_arg_str(args, 3, "none"));
    cli_arg_shift(args);
    cli_arg_remove(args, 1);
    cli_arg_remove(args, 99);
    cstring_appendf(out, " / %u %s", cli_argc(args), cli_arg_str(args, 0, "none"));
    return 0;
}

class Cli : public ::testing::Test {
protected:
    // Sets up the special cases the tests rely on: a name registered twice, a hidden command (the
    // final true), commands without brief or usage, and one without a handler.
    static void SetUpTestSuite()
    {
        cli_init();
        cli_cmd_add("echo", echo_handler, "Echo the words.", "echo [words]");
        cli_cmd_add("echo", second_echo, "Shadowed.", nullptr);
        cli_cmd_add_ex("secret", echo_handler, nullptr, nullptr, true);
        cli_cmd_add("get", getters_handler, nullptr, nullptr);
        cli_cmd_add("nohandler", nullptr, "Has no handler.", nullptr);
    }
    static void TearDownTestSuite() { cli_deinit(); }

    static std::string run(const char *line) { return test_util::cli_output(line); }
};

// A line of blanks or line ends alone is silently accepted, while an unknown name and a command
// with a null handler give the same message.
TEST_F(Cli, InputLines)
{
    const struct {
        const char *line;
        const char *expected;
    } rows[] = {
        {"", ""},
        {"  \t ", ""},
        {"\t\t", ""},
        {"\r\n", ""},
        {" echo a", "No such command!\n"}, // a leading blank leaves the command word empty
        {"\techo a", "No such command!\n"},
        {"nosuch", "No such command!\n"},
        {"nosuch a b\n", "No such command!\n"},
        {"ech", "No such command!\n"},      // names match exactly
        {"echo", "#0"},
        {"echo\r\n", "#0"},
        {"echo x", "x#1"},                   // one character at the very end
        {"echo a  b\tc\r\n", "a|b|c#3"},
        {"echo   lead trail   ", "lead|trail#2"},
        {"secret w", "w#1"},                 // hidden commands still run
        {"nohandler", "No such command!\n"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(run(r.line), r.expected) << '"' << r.line << '"';
}

TEST_F(Cli, HelpListsVisibleCommandsOnly)
{
    // The name column is padded to 20 characters. The hidden "secret" is left out, and so is "?",
    // although help on that name finds it.
    const std::string expected = std::string("Command             Brief\n") + std::string(39, '-') + "\n" +
                                 "echo                Echo the words.\n"
                                 "echo                Shadowed.\n"
                                 "get                 No brief.\n"
                                 "nohandler           Has no handler.\n";
    EXPECT_EQ(run("help"), expected);
    EXPECT_EQ(run("?\n"), expected);
}

TEST_F(Cli, HelpOnOneCommand)
{
    EXPECT_EQ(run("help echo\n"), "Brief:\tEcho the words.\nUsage:\techo [words]\n");
    // Null brief and usage texts are replaced by fixed wording. Being hidden affects the listing
    // only, not help on the name.
    EXPECT_EQ(run("? secret"), "Brief:\tNo brief.\nUsage:\tNo help.\n");
    EXPECT_EQ(run("help ?"), "Brief:\tNo brief.\nUsage:\tNo help.\n");
    EXPECT_EQ(run("help nosuch"), "No such command!\n");
}

TEST_F(Cli, FirstRegisteredNameWins)
{
    // The brief tells the two "echo" entries apart: the search has to stop at the first.
    const CliCmd *cmd = cli_cmd_find("echo");
    ASSERT_NE(cmd, nullptr);
    EXPECT_STREQ(cmd->brief, "Echo the words.");
    EXPECT_EQ(cli_cmd_find("ech"), nullptr);
    EXPECT_EQ(cli_cmd_find(nullptr), nullptr);
}

TEST_F(Cli, ArgumentGetters)
{
    const struct {
        const char *line;
        const char *expected;
    } rows[] = {
        {"get 12 ff 1.25 w", "12 FF 1.25 w / 2 ff"},
        {"get", "-1 EE -2.50 none / 0 none"},
        {"get x zz abc", "0 0 -2.50 none / 1 zz"}, // not numbers: atoi/strtoul give 0, the float keeps its default
    };
    for (const auto &r : rows)
        EXPECT_EQ(run(r.line), r.expected) << r.line;
}

TEST_F(Cli, QuitHandler)
{
    CString *out = cstring_new();
    EXPECT_FALSE(cli_quit_requested());
    // Called directly with null arguments, as it needs only the output string. The check before it
    // relies on no earlier test having asked to quit.
    cli_quit(nullptr, out);
    EXPECT_STREQ(cstring_data(out), "Bye...\n");
    EXPECT_TRUE(cli_quit_requested());
    cstring_free(out);
}

} // namespace
