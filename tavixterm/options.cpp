/*
** The option scanner and its tables. There is no reordering of arguments:
** the first argument that is not an option ends the scan and is the file
** argument, and everything after it is left for the kernel. A long option
** matches the first row whose name is a prefix of the text after "--", so
** the rows' order decides (secure-readspec must come before secure-read).
*/
#include "tavixterm/options.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "host/platform.h"
#include "host/utf8.h"

extern "C" {

// A colon after a letter means that the letter takes a value. The scanner looks letters up here
// and ttyUsage builds its option summary from the same kind of string, so a letter added here
// shows up in both.
const char ttyOptionString[] = "aA:b:BFc:D:e:g:h:I:i:L:l:MmNnO:p:PqrsT:tuU:V:w:z";

// Rows are also addressed by position: the TTY_OPT_ numbers in options.h must follow any row that
// moves (kernel-binary is row 18). No row has a flag pointer and each value is 0, so a match
// returns 0 and only the row number tells the options apart. The null name ends the search.
const MOption ttyLongOptions[TTY_LONG_OPTION_COUNT + 1] = {
    {"historyfile", MOPT_REQUIRED, nullptr, 0},      {"historysize", MOPT_REQUIRED, nullptr, 0},
    {"echofile", MOPT_REQUIRED, nullptr, 0},         {"status", MOPT_REQUIRED, nullptr, 0},
    {"setsort", MOPT_REQUIRED, nullptr, 0},          {"hfloat", MOPT_REQUIRED, nullptr, 0},
    {"kflag", MOPT_REQUIRED, nullptr, 0},            {"secure-readspec", MOPT_REQUIRED, nullptr, 0},
    {"secure-read", MOPT_REQUIRED, nullptr, 0},      {"secure-noread", MOPT_REQUIRED, nullptr, 0},
    {"secure-writespec", MOPT_REQUIRED, nullptr, 0}, {"secure-write", MOPT_REQUIRED, nullptr, 0},
    {"secure-nowrite", MOPT_REQUIRED, nullptr, 0},   {"secure-extcallspec", MOPT_REQUIRED, nullptr, 0},
    {"secure-extcall", MOPT_REQUIRED, nullptr, 0},   {"secure-noextcall", MOPT_REQUIRED, nullptr, 0},
    {"secure-syscall", MOPT_OPTIONAL, nullptr, 0},   {"secure-mode", MOPT_OPTIONAL, nullptr, 0},
    {"kernel-binary", MOPT_REQUIRED, nullptr, 0},    {"max-list-assign", MOPT_REQUIRED, nullptr, 0},
    {"corvalis4", MOPT_OPTIONAL, nullptr, 0},        {"corvalis4.5", MOPT_OPTIONAL, nullptr, 0},
    {"grid", MOPT_REQUIRED, nullptr, 0},             {"init-commit-mem", MOPT_REQUIRED, nullptr, 0},
    {"ideal-mem-usage", MOPT_REQUIRED, nullptr, 0},  {"init-reserve-mem", MOPT_REQUIRED, nullptr, 0},
    {"keep-debug-info", MOPT_NO_VALUE, nullptr, 0},  {"strip-debug-info", MOPT_NO_VALUE, nullptr, 0},
    {"java-mem-limit", MOPT_REQUIRED, nullptr, 0},   {nullptr, 0, nullptr, 0},
};

// Points into argv or is null, never a copy, so a value lives as long as the argument it came
// from.
const char *moptarg = nullptr;
// Starts at 1 to pass over the program name in argv[0].
int moptind = 1;
// While this is empty, ttyInstallRoot comes out as the current directory.
const char *ttyProgramPath = "";
FILE *ttyUsageOutput = nullptr;

static void exit_process(int status)
{
    exit(status);
}
void (*ttyExit)(int status) = exit_process;

} // extern "C"

namespace {

/* The position inside a cluster of short letters; null between arguments. */
const char *g_cluster = nullptr;

// Printed in this order by ttyUsage, each entry bringing its own line feed; the last three are a
// closing note rather than options.
const char *const kHelpLines[] = {
    "-a\t\t\t   turn on Assertions (equivalent to -A 1)\n",
    "-A n\t\t\t   Assertion level (0, 1, or 2)\n",
    "-b dir[,dir...]\t\t   liBrary directories\n",
    "-B \t\t           default liBrary directories\n",
    "-c command\t           execute command on startup\n",
    "-D name[=value] \t   Define preprocessor macro\n",
    "-e n\t\t\t   Errorbreak level (0, 1, 2, or 3)\n",
    "-F\t\t\t   non-Filter mode (don't exit on EOF)\n",
    "-h\t\t\t   displays usage help text\n",
    "-i file\t\t\t   read Initialization file during startup\n",
    "-I dir[,dir...] \t   specify preprocessor Include directories\n",
    "-L file\t\t\t   Log library reads to file\n",
    "-l option\t\t   LaTeX filter option (see -l h for help)\n",
    "-n                         Number echoed input lines\n",
    "-P\t\t\t   Parse only; do not execute commands\n",
    "-q\t\t\t   Quiet mode; do not display prompts or echo input\n",
    "-s\t\t\t   Skip initialization files\n",
    "-t\t\t\t   Test mode (special prompts, no bytes-used messages)\n",
    "-T cpu,data,stack,core\t   resource limiTs (in seconds and kBytes)\n",
    "-U name\t\t\t   Undefine preprocessor macro\n",
    "-u\t\t\t   output with Unix line-endings\n",
    "-w n\t\t\t   Warning level (0 to 4)\n",
    "-z\t\t\t   secure mode; disables some commands\n",
    "--setsort=option           set sort order (0 to 8)\n",
    "--kernel-binary=executable select an alternate kernel\n",
    "--echofile=file            session log file\n",
    "--historyfile=file         command history file\n",
    "--historysize=size         command history size\n",
    "--secure-read=list         readable files\n",
    "--secure-noread=list       non-readable files\n",
    "--secure-write=list        writeable files\n",
    "--secure-nowrite=list      non-writeable files\n",
    "--secure-extcall=list      allowed external libraries\n",
    "--secure-noextcall=list    denied external libraries\n",
    "--secure-readspec=file     file spec for readable files\n",
    "--secure-writespec=file    file spec for writeable files\n",
    "--secure-extcallspec=file  file spec for external libraries\n",
    "--secure-syscall=flag      allow calls to system (enable or disable)\n",
    "--secure-mode=flag         activate security (enable or disable)\n",
    "--strip-debug-info         strip debugging information from procedures\n",
    "\nSome options may be disabled, modified, or otherwise preprocessed\n",
    "by the script your system administrator has set up to run Tavix.\n",
    "Please see the help page ?tavix for more details on options.\n",
};

// Gives the scanner's error paths one result, the same -1 that ends the options.
int usage(const char *programName, const char *options, const char *placeholder)
{
    ttyUsage(programName, options, placeholder);
    return -1; /* only when the exit hook returns */
}

// Handles one "--" argument. The argument is consumed before it is looked up, so a rejected one is
// not met again on a later call.
int long_option(int argc, char **argv, const MOption *table, int *rowOut, const char *programName,
                const char *options, const char *placeholder)
{
    const char *text = argv[moptind] + 2;
    moptind++;
    // The first "=" splits name from value, so the value may itself contain "=".
    const char *equals = strchr(text, '=');
    int row = 0;
    for (; table[row].name != nullptr; row++)
        if (strncmp(table[row].name, text, strlen(table[row].name)) == 0)
            break;
    // The search stopped on the null row: no name in the table begins the text.
    if (table[row].name == nullptr)
        return usage(programName, options, placeholder);
    const MOption &option = table[row];
    switch (option.hasValue) {
    case MOPT_NO_VALUE:
        if (equals != nullptr)
            return usage(programName, options, placeholder);
        moptarg = nullptr;
        break;
    // "--historysize=50" and "--historysize 50" both give "50". In the second form the next
    // argument is taken whatever it looks like, even with a leading "-".
    case MOPT_REQUIRED:
        if (equals != nullptr)
            moptarg = equals + 1;
        else if (moptind < argc && argv[moptind] != nullptr)
            moptarg = argv[moptind++];
        else
            return usage(programName, options, placeholder);
        break;
    // A value counts only when joined by "="; the next argument is left alone, since it may be the
    // file argument.
    case MOPT_OPTIONAL:
        moptarg = equals != nullptr ? equals + 1 : nullptr;
        break;
    default:
        fprintf(stderr, "Error in mgetopt_long: invalid long option parameter for %s\n", option.name);
        return -1;
    }
    if (rowOut != nullptr)
        *rowOut = row;
    // A row with a flag pointer stores its value there and returns 0; a row without one returns
    // the value itself.
    if (option.flag != nullptr) {
        *option.flag = option.value;
        return 0;
    }
    return option.value;
}

} // namespace

// Needed before scanning another argument list: the cluster pointer would otherwise still point
// into the old one.
extern "C" void mgetopt_reset(void)
{
    moptind = 1;
    moptarg = nullptr;
    g_cluster = nullptr;
}

// Returns one option per call and keeps its place between calls in moptind and g_cluster. While a
// cluster such as "-qs" is being read, moptind stays on it and moves on only with the last letter.
extern "C" int mgetopt_long(int argc, char **argv, const char *options, const MOption *longOptions,
                            int *rowOut, const char *programName, const char *placeholder)
{
    moptarg = nullptr;
    if (g_cluster == nullptr || *g_cluster == 0) {
        g_cluster = nullptr;
        // moptind is left on the argument that ended the scan, so the caller finds the file
        // argument there.
        if (moptind >= argc || argv[moptind] == nullptr || argv[moptind][0] != '-')
            return -1;
        const char *arg = argv[moptind];
        // A lone "-" or "--" also ends the scan but is itself consumed.
        if (strcmp(arg, "-") == 0 || strcmp(arg, "--") == 0) {
            moptind++;
            return -1;
        }
        if (arg[1] == '-') {
            if (longOptions == nullptr) {
                moptind++;
                return -1;
            }
            return long_option(argc, argv, longOptions, rowOut, programName, options, placeholder);
        }
        g_cluster = arg + 1;
    }
    int letter = (unsigned char)*g_cluster++;
    // The colon is excluded because strchr would find the value markers in the options string and
    // accept "-:" as an option.
    const char *at = letter != ':' ? strchr(options, letter) : nullptr;
    if (at == nullptr) {
        // An unknown letter drops the rest of its cluster too.
        g_cluster = nullptr;
        moptind++;
        return usage(programName, options, placeholder);
    }
    if (at[1] != ':') {
        if (*g_cluster == 0) {
            g_cluster = nullptr;
            moptind++;
        }
        return letter;
    }
    // The rest of the cluster is the value when there is any: "-e2" gives "2" and moves one
    // argument on, while "-e 2" takes the next argument and moves two. So a letter with a value
    // can only be the last one in a cluster, as in "-qe2".
    if (*g_cluster != 0) {
        moptarg = g_cluster;
        moptind++;
    } else if (moptind + 1 < argc && argv[moptind + 1] != nullptr) {
        moptarg = argv[moptind + 1];
        moptind += 2;
    } else {
        g_cluster = nullptr;
        moptind++;
        return usage(programName, options, placeholder);
    }
    g_cluster = nullptr;
    return letter;
}

// Lists the letters without a value in one bracket, then each letter with a value in its own:
// "aA:b" gives "[-ab] [-A...]". The long help follows only when the program name contains one of
// the two names tested below.
extern "C" void ttyUsage(const char *programName, const char *options, const char *placeholder)
{
    std::string line = std::string("Usage: ") + (programName ? programName : "") + " [-";
    for (const char *p = options; *p; p++)
        if (*p != ':' && p[1] != ':')
            line += *p;
    line += "]";
    for (const char *p = options; *p; p++)
        if (*p != ':' && p[1] == ':')
            line += std::string(" [-") + *p + "...]";
    line += std::string(" ") + (placeholder ? placeholder : "") + "\n";
    if (programName != nullptr && (strstr(programName, "tavixTTY") || strstr(programName, "tavixterm"))) {
        line += "\n";
        for (const char *h : kHelpLines)
            line += h;
    }
    FILE *out = ttyUsageOutput != nullptr ? ttyUsageOutput : stderr;
    fputs(line.c_str(), out);
    // Flushed before the exit hook runs, as a hook need not go through exit.
    fflush(out);
    ttyExit(1);
}

namespace {
std::string g_installRoot;
// A separate flag, because an empty string can be a valid cached result.
bool g_installRootKnown = false;

bool is_separator(char c)
{
    return c == '/' || c == '\\';
}
} // namespace

// Clearing the string invalidates pointers that ttyInstallRoot returned earlier.
extern "C" void ttyInstallRootReset(void)
{
    g_installRootKnown = false;
    g_installRoot.clear();
}

// The result belongs to the cache; callers must not free it.
extern "C" const char *ttyInstallRoot(void)
{
    if (g_installRootKnown)
        return g_installRoot.c_str();
    g_installRootKnown = true;
    char *fromEnv = getenvUTF8("TAVIX_ROOT");
    if (fromEnv != nullptr) {
        g_installRoot = fromEnv;
        // The environment text is ours to free once it has been copied.
        free(fromEnv);
        return g_installRoot.c_str();
    }
    std::string path = ttyProgramPath ? ttyProgramPath : "";
    // Absolute means a leading separator or a drive form such as "C:\"; both kinds of slash count
    // on every host.
    bool absolute = (!path.empty() && is_separator(path[0])) ||
                    (path.size() >= 3 && path[1] == ':' && is_separator(path[2]));
    if (!absolute) {
        char cwd[4096];
        const char *here = getcwdUTF8(cwd, sizeof cwd);
        std::string rel = path;
        // Drops a leading "./", so "./bin/tavixterm" started in "/opt" becomes
        // "/opt/bin/tavixterm".
        if (!rel.empty() && rel[0] == '.')
            rel = rel.substr(rel.size() >= 2 ? 2 : 1);
        path = std::string(here ? here : "") + HOST_DIR_SEPARATOR + rel;
    }
    // Must come before the cut below, which looks for the host's separator only.
    for (char &c : path)
        if (is_separator(c))
            c = HOST_DIR_SEPARATOR;
    // Cuts off the program's file name: "/opt/bin/tavixterm" gives "/opt/bin".
    size_t cut = path.find_last_of(HOST_DIR_SEPARATOR);
    g_installRoot = cut == std::string::npos ? path : path.substr(0, cut);
    return g_installRoot.c_str();
}
