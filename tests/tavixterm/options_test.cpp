// tavixterm's option scanner, usage text and program folder.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "host/platform.h"
#include "host/testing.h"
#include "host/utf8.h"
#include "tavixterm/options.h"

namespace {

// Drives the option scanner, the usage text and the install folder inside the test process. A
// usage error ends through ttyExit, which Scan and UsageText point at a function that throws
// UsageExit, so the exit comes back as a status to compare. Both swap ttyExit and ttyUsageOutput,
// which are process-wide, and put them back before returning. The folder test does the same with
// ttyProgramPath and has to reset the remembered folder after each change.
struct UsageExit {
    int status;
};

// Leaves by unwinding to the catch in Scan or UsageText, so nothing after the exit call runs.
void throw_exit(int status)
{
    throw UsageExit{status};
}

/* One scan of a whole argument vector: the options as "c=value" or
   "#row=value" texts, then "end@index" or "usage". */
std::vector<std::string> Scan(std::vector<std::string> args)
{
    // The program name takes index 0, so "end@" counts it: for -q a.tvx -n the scan ends at 2, the
    // index of a.tvx.
    args.insert(args.begin(), "tavixterm");
    std::vector<char *> argv;
    // The pointers lead into the strings of args, which must not grow or change from here on.
    for (std::string &a : args)
        argv.push_back(a.data());
    // argv ends with a null pointer as main's does; the count passed below leaves it out.
    argv.push_back(nullptr);
    std::vector<std::string> out;
    void (*saved)(int) = ttyExit;
    ttyExit = throw_exit;
    FILE *savedUsage = ttyUsageOutput;
    static FILE *discard = hosttest_tmpfile();
    ttyUsageOutput = discard;
    // The scan position outlives a call, so without this a case would go on from where the one
    // before stopped.
    mgetopt_reset();
    try {
        for (;;) {
            // Set again for each call, so a row never carries over from the option before.
            int row = -1;
            int c = mgetopt_long((int)args.size(), argv.data(), ttyOptionString, ttyLongOptions, &row, "x",
                                 "[file]");
            if (c == -1) {
                out.push_back("end@" + std::to_string(moptind));
                break;
            }
            // A result of 0 means a long option, known only by its row: --secure-mode=enable
            // becomes "#17=enable", while -w3 becomes "w=3".
            std::string item = c == 0 ? "#" + std::to_string(row) : std::string(1, (char)c);
            if (moptarg != nullptr)
                item += "=" + std::string(moptarg);
            out.push_back(item);
        }
    } catch (const UsageExit &e) {
        // Options read before the error stay in front of this entry.
        out.push_back("usage " + std::to_string(e.status));
    }
    // Reached after a normal end and after the catch alike.
    ttyUsageOutput = savedUsage;
    ttyExit = saved;
    return out;
}

using V = std::vector<std::string>;

TEST(TavixtermOptions, Scanner)
{
    struct Case {
        const char *name;
        V args;
        V expected;
    };
    // The # numbers are rows of ttyLongOptions, and a row matches when its name is a prefix of the
    // argument. Order therefore matters: secure-readspec is row 7 and secure-read row 8, and the
    // other way round the shorter name would take both.
    const Case cases[] = {
        {"a cluster of letters", {"-nq", "f"}, {"n", "q", "end@2"}},
        {"value in the same argument", {"-w3"}, {"w=3", "end@2"}},
        {"value in the next argument", {"-w", "3", "f"}, {"w=3", "end@3"}},
        {"a value after letters of a cluster", {"-qe2"}, {"q", "e=2", "end@2"}},
        {"missing value", {"-w"}, {"usage 1"}},
        {"unknown letter", {"-y"}, {"usage 1"}},
        {"a colon is no option", {"-:"}, {"usage 1"}},
        {"help becomes usage through -?", {"-?"}, {"usage 1"}},
        {"a lone dash ends and is consumed", {"-q", "-", "f"}, {"q", "end@3"}},
        {"a lone double dash ends and is consumed", {"--", "-q"}, {"end@2"}},
        {"the first non-option ends the scan", {"-q", "a.tvx", "-n"}, {"q", "end@2"}},
        {"no arguments", {}, {"end@1"}},
        {"readspec is its own row", {"--secure-readspec=f"}, {"#7=f", "end@2"}},
        {"read does not match readspec", {"--secure-read=f"}, {"#8=f", "end@2"}},
        {"a row's name only has to be a prefix", {"--historyfilex=a"}, {"#0=a", "end@2"}},
        {"corvalis4.5 is taken by corvalis4", {"--corvalis4.5"}, {"#20", "end@2"}},
        {"required value from the next argument", {"--historyfile", "f", "g"}, {"#0=f", "end@3"}},
        {"required value missing", {"--historyfile"}, {"usage 1"}},
        {"no value allowed", {"--keep-debug-info=1"}, {"usage 1"}},
        {"no value given", {"--keep-debug-info", "x"}, {"#26", "end@2"}},
        {"optional value absent", {"--secure-mode", "x"}, {"#17", "end@2"}},
        {"optional value present", {"--secure-mode=enable"}, {"#17=enable", "end@2"}},
        {"unknown long option", {"--nothing"}, {"usage 1"}},
        {"kernel binary", {"--kernel-binary=k", "-M"}, {"#18=k", "M", "end@3"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Scan(c.args), c.expected) << c.name;
}

TEST(TavixtermOptions, TheLongTableHoldsItsRowsInOrder)
{
    int n = 0;
    while (ttyLongOptions[n].name != nullptr)
        n++;
    // The closing row with the null name is not counted.
    EXPECT_EQ(n, TTY_LONG_OPTION_COUNT);
    EXPECT_STREQ(ttyLongOptions[TTY_OPT_KERNEL_BINARY].name, "kernel-binary");
    EXPECT_STREQ(ttyLongOptions[28].name, "java-mem-limit");
}

std::string UsageText(const char *program)
{
    FILE *capture = hosttest_tmpfile();
    FILE *saved = ttyUsageOutput;
    ttyUsageOutput = capture;
    void (*savedExit)(int) = ttyExit;
    ttyExit = throw_exit;
    // Stays -1 if ttyUsage returns instead of exiting, which fails the check below.
    int status = -1;
    try {
        ttyUsage(program, ttyOptionString, "[file]");
    } catch (const UsageExit &e) {
        status = e.status;
    }
    ttyExit = savedExit;
    ttyUsageOutput = saved;
    EXPECT_EQ(status, 1);
    // The same stream was just written, and C wants a repositioning before it is read.
    rewind(capture);
    std::string text;
    for (int c; (c = fgetc(capture)) != EOF;)
        text += (char)c;
    fclose(capture);
    return text;
}

// The name prog gives the one line and nothing more; a path ending in tavixterm.exe gives that
// line with the option list after it.
TEST(TavixtermOptions, Usage)
{
    const std::string line = "Usage: prog [-aBFMmNnPqrstuz] [-A...] [-b...] [-c...] [-D...] [-e...] [-g...] "
                             "[-h...] [-I...] [-i...] [-L...] [-l...] [-O...] [-p...] [-T...] [-U...] [-V...] "
                             "[-w...] [file]\n";
    EXPECT_EQ(UsageText("prog"), line);
    std::string full = UsageText("/opt/bin/tavixterm.exe");
    EXPECT_EQ(full.rfind("Usage: /opt/bin/tavixterm.exe [-aBFMmNnPqrstuz]", 0), 0u);
    EXPECT_NE(full.find("\n\n-a\t\t\t   turn on Assertions (equivalent to -A 1)\n"), std::string::npos);
    EXPECT_NE(full.find("--strip-debug-info         strip debugging information from procedures\n"
                        "\nSome options may be disabled"),
              std::string::npos);
    // The closing sentence is 61 characters with its line feed.
    EXPECT_EQ(full.substr(full.size() - 61), "Please see the help page ?tavix for more details on options.\n");
}

TEST(TavixtermOptions, InstallRoot)
{
    const std::string sep(1, HOST_DIR_SEPARATOR);
    char cwd[4096];
    ASSERT_NE(getcwdUTF8(cwd, sizeof cwd), nullptr);
    struct Case {
        const char *program;
        std::string expected;
    };
    const Case cases[] = {
        {"/opt/tavix/bin/tavixterm", sep + "opt" + sep + "tavix" + sep + "bin"},
        {"C:\\Tavix\\bin\\tavixterm.exe", "C:" + sep + "Tavix" + sep + "bin"},
        {"./tavixterm", cwd},
        {"bin/tavixterm", std::string(cwd) + sep + "bin"},
    };
    // A set TAVIX_ROOT wins over the program path, so it has to be gone for these cases.
    hosttest_set_env("TAVIX_ROOT", nullptr);
    const char *saved = ttyProgramPath;
    for (const Case &c : cases) {
        ttyProgramPath = c.program;
        ttyInstallRootReset();
        std::string want = c.expected;
        // The working directory may come with the other separator, so the expected text is brought
        // to the host's.
        for (char &ch : want)
            if (ch == '/' || ch == '\\')
                ch = HOST_DIR_SEPARATOR;
        EXPECT_EQ(ttyInstallRoot(), want) << c.program;
    }
    hosttest_set_env("TAVIX_ROOT", "/elsewhere/root");
    ttyInstallRootReset();
    EXPECT_STREQ(ttyInstallRoot(), "/elsewhere/root");
    // Cleared and reset so that later tests do not get /elsewhere/root.
    hosttest_set_env("TAVIX_ROOT", nullptr);
    ttyInstallRootReset();
    ttyProgramPath = saved;
}

} // namespace
