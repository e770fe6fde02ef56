/*
** tavixterm's entry: two passes over the options (the first finds the
** kernel and installs the signal handlers before any kernel is started,
** the second acts on everything else and stops at the first error), the
** connection, the start-up output, the statement input and the loop.
*/
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "connection/evaluate.h"
#include "connection/ifvars.h"
#include "connection/interface_version.h"
#include "connection/kernel.h"
#include "connection/syscmd.h"
#include "core/constants.h"
#include "core/memarea.h"
#include "core/parser.h"
#include "core/uniquetab.h"
#include "host/console.h"
#include "host/platform.h"
#include "host/process.h"
#include "host/program_args.h"
#include "host/signals.h"
#include "tavixterm/keys.h"
#include "tavixterm/options.h"
#include "tavixterm/preprocessor.h"
#include "tavixterm/seams.h"
#include "tavixterm/spine.h"
#include "tavixterm/state.h"

namespace {

// Used twice in main, in the interface version string and in the set-up of defaultLumoVariables,
// so that both report the same build.
const char kBuildText[] = "Jun 04 2026, Build ID 2018217";
const char kFilePlaceholder[] = "[file]";
/* History and echo file names must fit a 260-byte field. */
const int kPathLimit = 259;
/* A file argument longer than this is refused rather than opened cut. */
const size_t kFileArgumentLimit = 1023;
/* The largest history size interface(historysize) takes. */
const unsigned long long kHistorySizeLimit = 1000000;

/* Reads an option's number as "%lld" does, refusing what is not one of
   0..max (a negative number counts as a huge one). */
bool read_level(const char *text, unsigned long long max, long long *out)
{
    long long value;
    // A null text is refused before sscanf can read it. As the conversion stops at the first
    // character that doesn't fit, "2x" reads as 2, while "x2" converts nothing and is refused.
    if (text == nullptr || sscanf(text, "%lld", &value) != 1)
        return false;
    if ((unsigned long long)value > max)
        return false;
    *out = value;
    // The caller's variable is written on this path only, so a refused value leaves it as it was.
    return true;
}

/* -p takes a port 1-65535 and nothing else. */
bool read_port(const char *text, int *out)
{
    if (text == nullptr || *text == 0)
        return false;
    long value = 0;
    for (const char *p = text; *p; p++) {
        if (*p < '0' || *p > '9')
            return false;
        // The limit is tested after each digit, so value is at most 65535 before the
        // multiplication and at most 655359 after it; a long row of digits cannot overflow.
        // "70000" goes 7, 70, 700, 7000, 70000 and is refused at the last step.
        value = value * 10 + (*p - '0');
        if (value > 65535)
            return false;
    }
    // Only zeros get this far with a value below 1: "0" and "000" pass the digit test and are
    // refused here, while "0080" gives 80.
    if (value < 1)
        return false;
    *out = (int)value;
    return true;
}

// The field must have IF_PATH_SIZE bytes. strncpy writes no terminator when the value fills the
// space, hence the zero stored in the last byte.
void copy_field(char *field, const char *value)
{
    strncpy(field, value, IF_PATH_SIZE - 1);
    field[IF_PATH_SIZE - 1] = 0;
}

// Sets one file name of the interface variables, and with echo also opens the file. No result is
// returned: a failure goes to ttyStartupFailure, and the code after the length check relies on
// that call not coming back.
void path_option(const char *value, char *field, bool echo)
{
    if (strlen(value) > (size_t)kPathLimit) {
        snprintf(ttyMessage, sizeof ttyMessage, "Error: filename cannot exceed %d characters", kPathLimit);
        ttyStartupFailure(ttyMessage);
    }
    // The word none empties the field, which also undoes an earlier option of the same kind, and
    // returns before the echo file would be opened.
    if (strcmp(value, "none") == 0) {
        field[0] = 0;
        return;
    }
    // The name has to be stored first, because InitializeEchoFile is handed the variables record
    // and not the name.
    copy_field(field, value);
    if (echo && !InitializeEchoFile(&defaultLumoVariables)) {
        snprintf(ttyMessage, sizeof ttyMessage, "Error: cannot open \"%s\" for writing", value);
        ttyStartupFailure(ttyMessage);
    }
}

// Checks one -l sub-option and keeps nothing of it; a bad one ends in ttyStartupFailure. A null
// value gives first the value 0 and so falls to the usage text.
void latex_option(const char *value)
{
    /* Checked as the filter would check it; the filter itself comes later. */
    char first = value != nullptr ? value[0] : 0;
    // The value proper starts after the letter and the character behind it: "s=80" gives "80",
    // while "s" and "s=" both give an empty text.
    const char *rest = value != nullptr && strlen(value) > 2 ? value + 2 : "";
    switch (first) {
    case '4': case 'l': case '5': case 'm': case '6': case 't':
        break;
    case 'p':
        // A bare "p" is accepted, since the root is optional. A root of exactly IF_PATH_SIZE
        // characters is refused because its terminator would no longer fit.
        if (value[1] == '=' && strlen(rest) >= (size_t)IF_PATH_SIZE)
            ttyStartupFailure("invalid plot file root");
        break;
    case 's':
        // atoi gives 0 for an empty text or one without a number, so "s" alone is refused along
        // with "s=9"; 10 is the smallest width taken.
        if (atoi(rest) <= 9)
            ttyStartupFailure("invalid screen width");
        break;
    case 'w':
        // Here a missing number passes, unlike the screen width: atof gives 0 for it, and only a
        // negative width is refused.
        if (atof(rest) < 0)
            ttyStartupFailure("invalid LaTeX width");
        break;
    default: {
        // Help that was asked for leaves out the complaint but takes the same way out as an error,
        // so either one ends the run.
        std::string help = first == '?' || first == 'h' ? "" : "invalid latex sub-option\n\n";
        help += std::string("Usage: ") + ttyProgramPath + " ... -l subOpt ...\n\n" +
                "-l l                 LaTeX Tavix output\n" + "-l m                 .m format Tavix output\n" +
                "-l t                 TTY Tavix output\n" + "-l p                 enable plotting\n" +
                "-l p=plotRoot        root for plot file names\n" +
                "-l w=latexWidth      LaTeX output width in inches\n" +
                "-l s=screenWidth     character output width\n" +
                "-l ? or -l h         show this help information\n\n" +
                "Any number of LaTeX options may be specified (each\n" + "preceded by a new \"-l\" flag).\n";
        ttyStartupFailure(help.c_str());
    }
    }
}

// Tells an archive from a statement file, ignoring case. The name needs something before the
// ending: "a.TLA" counts, a bare ".tla" does not.
bool ends_with_tla(const std::string &path)
{
    if (path.size() <= 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    // tolower is defined only for EOF and unsigned char values, so a byte above 127 must not reach
    // it as a negative char.
    for (char &c : tail)
        c = (char)tolower((unsigned char)c);
    return tail == ".tla";
}

} // namespace

/* The run's argument vector and input context live until the process ends,
   whichever exit ends it (stores to globals seen outside this file stay). */
char **ttyRunArguments = nullptr;
void *ttyRunContext = nullptr;

int main(int rawArgc, char **rawArgv)
{
    host_open_standard_streams();
    int argc = 0;
    char **argv = ttyRunArguments = host_program_arguments(rawArgc, rawArgv, &argc);
    if (argv == nullptr) {
        fputs("tavix: the command line cannot be read\n\n", stderr);
        return 1;
    }
    ttyProgramPath = argv[0] != nullptr ? argv[0] : "tavixterm";
    host_console_utf8_output();

    char version[256];
    snprintf(version, sizeof version, "Command-line Interface, %s, %s, %s", "Tavix 2026.1", "Windows", kBuildText);
    SetInterfaceVersion(version);
    initializeLumoVariables(&defaultLumoVariables, kBuildText);
    CreateDAGArea();
    InitializeOpenTavixAPI();

    std::string kernel = "kernhost";
    bool kernelChosen = false;
    // The argument vector itself is changed, so both passes, the kernel start and ppCommandLine,
    // which all get argv, see the same "-?".
    for (int i = 1; i < argc; i++)
        if (strcmp(argv[i], "-help") == 0 || strcmp(argv[i], "--help") == 0)
            argv[i] = (char *)"-?";

    /* Pass 1: where the kernel is, before anything is started. */
    std::string host;
    int port = 0;
    // The option scanner keeps its place in globals such as moptind, so each walk over the
    // arguments has to start with a reset.
    mgetopt_reset();
    for (int row = -1, c; (c = mgetopt_long(argc, argv, ttyOptionString, ttyLongOptions, &row, ttyProgramPath,
                                            kFilePlaceholder)) != -1;) {
        // A result of 0 stands for a long option, with row as its index in ttyLongOptions. If the
        // kernel is named more than once, by this option or by -M, the last one on the command
        // line wins.
        if (c == 0 && row == TTY_OPT_KERNEL_BINARY) {
            kernel = moptarg;
            kernelChosen = true;
        } else if (c == 'M') {
            kernel = "kernhostalt" HOST_PROGRAM_SUFFIX;
            kernelChosen = true;
        } else if (c == 'h') {
            host = moptarg;
        } else if (c == 'p') {
            if (!read_port(moptarg, &port))
                ttyOptionValueError('p', "Port number (1 to 65535)", moptarg);
        } else if (c == 'z') {
            disable_syscalls();
        }
    }
    ttyInstallSignalHandlers();
    if (!kernelChosen) {
        // An unchosen kernel takes over whatever follows the first dot of the program's own file
        // name: "bin/tavixterm.exe" gives "kernhost.exe". The folders are skipped first, so that a
        // dot in one of them doesn't count.
        const char *p = ttyProgramPath;
        const char *base = p;
        for (const char *q = p; *q; q++)
            if (*q == '/' || *q == '\\')
                base = q + 1;
        if (const char *dot = strchr(base, '.'))
            kernel += dot;
    }

    /* Pass 2: everything else; the first error ends the run. */
    bool latexFilter = false;
    mgetopt_reset();
    for (int row = -1, c; (c = mgetopt_long(argc, argv, ttyOptionString, ttyLongOptions, &row, ttyProgramPath,
                                            kFilePlaceholder)) != -1;) {
        long long level;
        switch (c) {
        case 0:
            /* The two numbers are held to what interface() accepts for
               them: the history size sizes the ring before any line is
               read, and a value interface() refuses would read back. */
            if (row == TTY_OPT_HISTORYSIZE) {
                if (!read_level(moptarg, kHistorySizeLimit, &level))
                    ttyLongOptionValueError("historysize", "Command history size (0 to 1000000)", moptarg);
                defaultLumoVariables.historySize = (SWORD)level;
            } else if (row == TTY_OPT_HISTORYFILE) {
                path_option(moptarg, defaultLumoVariables.historyFile, false);
            } else if (row == TTY_OPT_ECHOFILE) {
                path_option(moptarg, defaultLumoVariables.echoFile, true);
            } else if (row == TTY_OPT_STATUS) {
                if (!read_level(moptarg, 2, &level))
                    ttyLongOptionValueError("status", "Status level (0, 1, or 2)", moptarg);
                defaultLumoVariables.status = (SWORD)level;
            } else if (strncmp(ttyLongOptions[row].name, "secure", 6) == 0) {
                // The comparison covers six letters only, so each long option whose name begins
                // with "secure" lands here.
                disable_syscalls();
            }
            break;
        case 'F':
            defaultLumoVariables.filterMode = 0;
            break;
        case 'P':
            ttyParseOnly = 1;
            break;
        case 'V':
            if (!read_level(moptarg, 1, &level))
                ttyOptionValueError('V', "Verbose level (0 or 1)", moptarg);
            defaultLumoVariables.verboseLevel = (SWORD)level;
            break;
        case 'e':
            if (!read_level(moptarg, 3, &level))
                ttyOptionValueError('e', "Errorbreak level (0, 1, 2, or 3)", moptarg);
            defaultLumoVariables.errorBreak = (SWORD)level;
            break;
        case 'w':
            if (!read_level(moptarg, 4, &level))
                ttyOptionValueError('w', "Warning level (0 to 4)", moptarg);
            defaultLumoVariables.warningLevel = (SWORD)level;
            break;
        case 'l':
            latexFilter = true;
            ttyMessage[0] = 0;
            latex_option(moptarg);
            break;
        case 'n':
            defaultLumoVariables.numberLines = 1;
            break;
        case 'q':
            defaultLumoVariables.quiet = 1;
            break;
        case 't':
            // The zero stored next cuts the trailing blank, leaving the four characters "#-->" as
            // the prompt.
            strcpy(defaultLumoVariables.prompt, "#--> ");
            defaultLumoVariables.prompt[4] = 0;
            defaultLumoVariables.prettyPrint = 0;
            defaultLumoVariables.testMode = 1;
            defaultLumoVariables.status = 1;
            defaultLumoVariables.helpBrowser = 't';
            break;
        case 'u':
            host_stdout_binary();
            break;
        // Options dealt with elsewhere pass through here: -M, -h, -p and -z belong to pass 1, and
        // -D, -U and -I wait for ppCommandLine.
        default:
            break;
        }
    }
    if (latexFilter)
        ttyStartupFailure("LaTeX filter mode is not built yet");

    /* The connection. */
    mgetopt_reset();
    // An empty host is passed as null and port stays 0 unless -p set it. ttyMessage is the buffer
    // for the reason of a failure, which the null check below then shows.
    TavixKernel *k = TavixClientInitialize(host.empty() ? nullptr : host.c_str(), port, 0, 0, nullptr, ttyMessage,
                                           argc, argv, kernel.c_str(), nullptr, 1);
    if (k == nullptr)
        ttyStartupFailure(ttyMessage);
    ttyKernel = k;
    ttyConnected = 1;

    /* The macros and include folders of -D, -U and -I, before any input is
       open; the first argument that is not an option is the file argument. */
    void *context = ttyRunContext = ttySourceOps.newContext();
    ppCommandLine(static_cast<InputContext *>(context), argc, argv, 1);
    ttyStreamOps.setupStreamTable();

    std::string file;
    bool haveFile = moptind < argc;
    if (haveFile) {
        file = argv[moptind];
        // The size test keeps size() - 2 from wrapping round for a lone quote; a pair of quotes
        // with nothing between them leaves an empty name.
        if (file.size() >= 2 && file[0] == '"') {
            file = file.substr(1, file.size() - 2);
        }
        if (file.size() > kFileArgumentLimit) {
            snprintf(ttyMessage, sizeof ttyMessage, "error, could not open \"%s\" for input\n", file.c_str());
            ttyStartupFailure(ttyMessage);
        }
        // The folder keeps its separator: "lib/run" stores "lib/". A name without a separator
        // leaves worksheetDirectory untouched.
        size_t cut = file.find_last_of("\\/");
        if (cut != std::string::npos) {
            std::string dir = file.substr(0, cut + 1);
            strncpy(defaultLumoVariables.worksheetDirectory, dir.c_str(), IF_DIRECTORY_SIZE - 1);
        }
    }

    TavixEvaluateDAG(ttyKernel, lumoEngineState.null, 1, 1, nullptr, nullptr, nullptr);

    bool stdinTerminal = host_console_is_terminal(stdin) != 0;
    bool filter = defaultLumoVariables.filterMode != 0;
    if (haveFile && ends_with_tla(file)) {
        ttyResetStatement();
        ttyTakeInterrupt();
        // Builds the call tarch(open, "file"), with open as a name and the path as a string. An
        // archive is handed to the kernel this way and the run then quits, without opening a
        // statement input or entering the loop.
        ALGEB args = new3(HDR(EXPSEQ), naminstall("open"), strinstall(file.c_str()));
        TavixEvaluateDAG(ttyKernel, newFUNCTION(naminstall("tarch"), args), 1, 1, nullptr, context, ttyPollKeys);
        ttyQuit(0);
    } else if (haveFile) {
        if (ttyOpenInput(context, file.c_str(), 0, !filter) != TTY_SOURCE_OK) {
            snprintf(ttyMessage, sizeof ttyMessage, "error, could not open \"%s\" for input\n", file.c_str());
            ttyStartupFailure(ttyMessage);
        }
    } else if (ttyOpenInput(context, nullptr, !stdinTerminal, stdinTerminal || !filter) != TTY_SOURCE_OK) {
        // Only redirected input that cannot be opened ends the run; with a terminal the program
        // carries on to the loop.
        if (!stdinTerminal)
            ttyStartupFailure("error, could not read from standard input\n");
    }

    ParseTavixData record;
    // The parser pulls its input through ttyGetChar and reports through the other callbacks. The
    // last argument is true only when statements are typed at a terminal, with no file argument.
    MakeParseTavixData(&record, ttyGetChar, ttyParseFatal, ttySyntaxError, ttySyntaxWarning,
                       ttyRowQuery, ttySourcePosition, nullptr, !haveFile && stdinTerminal);
    ttyReadEvalLoop(&record, 1, !ttyParseOnly, 1, context);

    // The result must be fetched while the context still exists, as the next two calls close its
    // sources and free it. It becomes the exit status, 1 for a failure and 0 otherwise.
    int failed = ttySourceOps.failed(context);
    ttySourceOps.closeAll(context);
    ttySourceOps.freeContext(context);
    ttyQuit(failed ? 1 : 0);
}
