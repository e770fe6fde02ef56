/*
** The read-evaluate loop and its callbacks, and the exits.
**
** Signal handlers and console events may arrive at any time, also while
** stdio holds its locks: they only restore the terminal and leave with
** _exit, never through exit and its handlers (a hangup that finds the run
** waiting for a key, where nothing is under way, saves the command history
** first). Before that, a run that is connected gets one chance to take the
** kernel down with it; a second signal, or one while the kernel is being
** started, ends the kernel process directly.
*/
#include "tavixterm/spine.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <exception>
#include <mutex>
#include <string>

#include "connection/evaluate.h"
#include "connection/ifvars.h"
#include "connection/kernel.h"
#include "connection/streamtable.h"
#include "core/constants.h"
#include "core/exceptions.h"
#include "core/hashtab.h"
#include "core/longstring.h"
#include "core/memarea.h"
#include "core/numbers.h"
#include "core/parser.h"
#include "core/uniquetab.h"
#include "host/console.h"
#include "host/signals.h"
#include "host/spawn.h"
#include "host/textfile.h"
#include "tavixterm/echolog.h"
#include "tavixterm/history.h"
#include "tavixterm/keys.h"
#include "tavixterm/line_buffer.h"
#include "tavixterm/messages.h"
#include "tavixterm/output.h"
#include "tavixterm/pager.h"
#include "tavixterm/seams.h"
#include "tavixterm/state.h"
#include "tavixterm/stream_handlers.h"
#include "tavixterm/stream_output.h"

extern "C" {
char ttyMessage[TTY_MESSAGE_SIZE];
int ttyParseOnly = 0;
}

namespace {

/* The console line state. The column belongs to the console line, not to
   the statement: a statement that begins after another one on the same line
   counts from the line's start, where its caret and the recalled line's
   cursor are measured. The first-line flag belongs to the statement, which
   begins on the line of its first character that is not white space: the
   line feed that ended the line of the statement before (the parser never
   reads past a terminator) and blank lines are not lines of it. */
struct ConsoleLine {
    int firstLine = 1;
    int lineEnded = 0;
    int64_t column = 0;
    int begun = 0;   /* the statement has read something other than white space */
} g_console;

bool white(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

/* The input choice of the run, as ttyOpenInput was given it. */
int g_standardInput = 0;
int g_fallback = 0;
/* "quit" was fed at the end of input during the statement being read. A
   statement that takes it in and still wants more (a string or quoted name
   left open where the preprocessor lost track, as one that an escaped
   character code opened) meets the end of input then, rather than "quit"
   after "quit" for ever. */
int g_quitFed = 0;

/* Set once an exit is under way, so that a second signal does not start a
   second one. */
volatile sig_atomic_t g_exiting = 0;
int g_pendingStatus = 0;

void evaluate_stop(void)
{
    if (ttyKernel == nullptr || !IsKernelAlive(ttyKernel))
        return;
    TavixEvaluateDAG(ttyKernel, new1(HDR(STOP)), 0, 1, nullptr, nullptr, nullptr);
}

/* The kernel of the run, or the one being started for it. */
void kill_kernel(int code)
{
    TavixKernel *k = ttyKernel;
    HostProcessInfo *info = k != nullptr ? getTavixKernelProcInfo(k) : getStartingKernelProcInfo();
    if (info != nullptr)
        host_process_terminate(info, code);
}

} // namespace

/* ---- ends ---- */

int ttyExiting(void)
{
    return g_exiting;
}

int ttyPendingStatus(void)
{
    return g_pendingStatus;
}

void ttyEndRun(int status)
{
    /* Whatever ends a console session keeps the lines typed in it. */
    if (ttyInputMode == TTY_INPUT_CONSOLE)
        historySave(nullptr);
    /* Results that never reached standard output (its reader gone where no
       signal ends the process for it, as on Windows or with SIGPIPE
       ignored; a full disk), or never reached the file output was
       redirected to or the echo log, make a run that would have ended well
       a failed one, said so, and never a silent success. */
    if ((ttyEndRedirection() | echoLogEndRun()) != 0 && status == 0)
        status = 1;
    errno = 0;
    bool lost = fflush(stdout) != 0 || ferror(stdout);
    if (lost && status == 0) {
        ttySayLostOutput(nullptr, errno);
        status = 1;
    }
    fflush(stderr);
    host_console_restore();
    exit(status);
}

void ttyQuit(int status)
{
    if (ttyConnected) {
        /* The kernel's STOP stream answers this STOP; it must not replace the
           status of the exit under way. */
        g_pendingStatus = status;
        g_exiting = 1;
        evaluate_stop();
    }
    ttyEndRun(status);
}

void ttyStartupFailure(const char *message)
{
    fprintf(stderr, "tavix: %s\n\n", message);
    ttyQuit(1);
}

namespace {
[[noreturn]] void option_value_error(const char *option, const char *expected, const char *given)
{
    fprintf(stderr, "invalid value for option %s:\n", option);
    fprintf(stderr, "\t%s expected, \"%s\" given\n", expected, given != nullptr ? given : "");
    ttyQuit(1);
}
} // namespace

void ttyOptionValueError(int letter, const char *expected, const char *given)
{
    const char option[2] = {(char)letter, 0};
    option_value_error(option, expected, given);
}

void ttyLongOptionValueError(const char *name, const char *expected, const char *given)
{
    option_value_error((std::string("--") + name).c_str(), expected, given);
}

void ttyParseFatal(void *, int64_t)
{
    ttyEndRun(2);
}

/* ---- signals ---- */

void ttyFatalSignal(int signal)
{
    int code = 64 + signal;
    if (ttyConnected) {
        ttyConnected = 0;
        host_console_restore();
        /* The kernel notices the closed connection and ends; a stop request
           from here could wait on the socket the loop is using. */
        host_exit_now(2);
    }
    kill_kernel(code);
    host_console_restore();
    host_exit_now(code);
}

int ttyConsoleCtrlHandler(int event)
{
    if (event != HOST_CONSOLE_BREAK && event != HOST_CONSOLE_CLOSE && event != HOST_CONSOLE_LOGOFF &&
        event != HOST_CONSOLE_SHUTDOWN)
        return 0;
    if (ttyConnected) {
        ttyConnected = 0;
        /* A closed terminal window is how most console sessions end: the
           lines typed in one are kept when it closes at the prompt, where
           the handler interrupts nothing that the save would use. */
        if (ttyInputMode == TTY_INPUT_CONSOLE && ttyWaitingForKey())
            historySave(nullptr);
        host_console_restore();
        host_exit_now(3);
    }
    kill_kernel(64);
    host_console_restore();
    return 0;
}

namespace {
/* The process was started with interrupts ignored, as a shell starts a
   job in the background: the Ctrl-C typed for the job in the foreground
   reaches it too, and must neither end it nor interrupt its evaluations. */
bool g_interruptStartedIgnored = false;
} // namespace

void ttyInstallSignalHandlers(void)
{
    host_keep_child_statuses();
    host_file_limit_as_error();
    host_console_events_install(ttyConsoleCtrlHandler);
    /* Asked by ignoring it meanwhile: an interrupt while asking is lost
       rather than taken for a fatal one. */
    int interrupt = host_signal_number(HOST_SIGNAL_INTERRUPT);
    HostSignalKept kept;
    g_interruptStartedIgnored = host_signal_ignore_keeping(interrupt, &kept) &&
                                host_signal_is_ignored(host_signal_kept_handler(&kept));
    if (!g_interruptStartedIgnored)
        host_signal_install(interrupt, ttyFatalSignal);
    host_signal_install(host_signal_number(HOST_SIGNAL_TERMINATE), ttyFatalSignal);
    host_signal_install(host_signal_number(HOST_SIGNAL_ABORT), ttyFatalSignal);
}

void ttyInstallSigint(void)
{
    int number = host_signal_number(HOST_SIGNAL_INTERRUPT);
    HostSignalProc previous = host_signal_install(number, ttySigintHandler);
    if (g_interruptStartedIgnored || host_signal_is_ignored(previous)) {
        fputs("ignored\n", stderr);
        host_signal_ignore(number);
    }
}

/* ---- parser callbacks ---- */

int ttyConsoleChar(void *context)
{
    pagerLineReset(context);   // each console line starts a fresh page
    if (g_console.lineEnded) {
        g_console.lineEnded = 0;
        if (g_console.begun)
            g_console.firstLine = 0;
        g_console.column = 0;
    }
    const char *prompt = defaultLumoVariables.quiet ? "" : defaultLumoVariables.prompt;
    int c = ttyEditorOps.editLine(prompt, 1, 1);
    if (c < 0)
        return -1;
    if (c == '\n')
        g_console.lineEnded = 1;
    if (!white(c))
        g_console.begun = 1;
    g_console.column++;
    return c;
}

int ttyGetChar(void *context)
{
    while (ttyInputMode != TTY_INPUT_CONSOLE) {
        int c = ttySourceOps.nextChar(context);
        if (c >= 0)
            return c;
        if (ttySourceOps.failed(context))
            ttyQuit(1);
        if (ttyFallBackToConsole())
            break;
        if (g_quitFed)
            return -1;
        g_quitFed = 1;
        ttySourceOps.echoLine(context, "quit\n");
        ttySourceOps.pushString(context, "quit\n");
    }
    return ttyConsoleChar(context);
}

int ttyFallBackToConsole(void)
{
    if (!g_fallback)
        return 0;
    if (g_standardInput) {
        int error = 0;
        if (!host_reopen_console_input(&error)) {
            fprintf(stderr, "tavix: got %d when trying to open \"%s\"\n", error, host_console_input_name());
            ttyEndRun(3);
        }
    }
    ttyInputMode = TTY_INPUT_CONSOLE;
    return 1;
}

int ttyOpenInput(void *context, const char *path, int standardInput, int fallback)
{
    g_standardInput = standardInput;
    g_fallback = fallback;
    int result;
    if (path != nullptr) {
        ttyInputMode = TTY_INPUT_FILE;
        result = ttySourceOps.pushFile(context, path);
    } else if (!standardInput) {
        ttyInputMode = TTY_INPUT_CONSOLE;
        return TTY_SOURCE_OK;
    } else {
        ttyInputMode = TTY_INPUT_STDIN;
        result = ttySourceOps.pushStream(context, stdin, nullptr);
    }
    if (result == TTY_SOURCE_EMPTY) {
        ttySourceOps.echoLine(context, "quit\n");
        ttySourceOps.pushString(context, "quit\n");
        return TTY_SOURCE_OK;
    }
    return result;
}

namespace {

void show_char(void *context, const std::string &text)
{
    ALGEB call = newFUNCTION(naminstall("INTERFACE_CHAR"), new2(HDR(EXPSEQ), strinstall(text.c_str())));
    StreamDAG(nullptr, call, context);
}

} // namespace

void ttySyntaxError(void *context, int64_t, const char *message)
{
    if (ttyInputMode != TTY_INPUT_CONSOLE) {
        ttySourceOps.syntaxError(context, message);
        return;
    }
    ttyEditorOps.discardEditLine();
    /* The rest of the line is gone: the next statement starts a new one. */
    g_console.lineEnded = 1;
    std::string text = "syntax error, " + msgLiteralTemplate(message) + ":";
    ALGEB args = new3(HDR(EXPSEQ), ImmInt(2), strinstall(text.c_str()));
    StreamDAG(nullptr, newFUNCTION(naminstall("INTERFACE_EXCEPT"), args), context);
    std::string line = ttyEditorOps.lineText();
    line = line.substr(0, line.find('\n'));
    // The column counts the bytes read of the line; the editor's cursor and
    // the console step by characters, as the editor takes them: a byte that
    // makes no character (a stray continuation byte among them) is one of
    // its own, drawn "?".
    std::string caret;
    int64_t steps = 2;
    const int64_t length = (int64_t)line.size();
    for (int64_t i = 0; i <= g_console.column - 3; i += lineBufCharacterBytes(line.data(), length, i)) {
        steps++;
        caret += i < length && line[(size_t)i] == '\t' ? '\t' : ' ';
    }
    caret += "^\n";
    // A console that has ended types nothing more: the line brought back
    // would be entered as it is, fail again and come back again, for ever.
    // A line played back from the history is no line to mend: the keys
    // would wait for the playback to end and bring back the line typed last.
    const bool played = ttyEditorOps.linePlayed != nullptr && ttyEditorOps.linePlayed();
    if (ttyEditorOps.takesRecalledKeys && !played && defaultLumoVariables.errorCursor && g_console.firstLine &&
        host_console_is_terminal(w_unit) && !ttyConsoleEnded()) {
        keyQueueRecall((int)steps);
        return;
    }
    show_char(context, line + "\n");
    show_char(context, caret);
}

void ttySyntaxWarning(void *context, int64_t, const char *message)
{
    if (ttyInputMode != TTY_INPUT_CONSOLE) {
        ttySourceOps.syntaxWarning(context, message);
        return;
    }
    ALGEB args = new3(HDR(EXPSEQ), ImmInt(3), naminstall(msgLiteralTemplate(message).c_str()));
    StreamDAG(nullptr, newFUNCTION(naminstall("INTERFACE_WARN"), args), context);
}

int64_t ttySourcePosition(void *context, int64_t *lineStart, const char **fileName)
{
    return ttySourceOps.position(context, lineStart, fileName);
}

ALGEB ttyRowQuery(void *, int64_t row)
{
    return row == 0 ? Newint(0) : 0;
}

/* ---- the loop ---- */

namespace {

const ALGEB kStatementBuckets = 512;

/* The tables the last reset put in force. Each statement starts with empty
   ones; while a table is still in force and the area that holds it has not
   been freed, emptying it in place gives the same as a new one, without
   three fresh allocations of a page each for every statement. */
struct StatementTables {
    ALGEB put = 0, names = 0, strings = 0;
} g_tables;

ALGEB empty_table(ALGEB last, ALGEB current)
{
    if (last == 0 || last != current || DAGLength(last) != kStatementBuckets + 1)
        return newhashtab(kStatementBuckets);
    memset(DAGWords(last) + 1, 0, (size_t)kStatementBuckets * sizeof(ALGEB));
    return last;
}

} // namespace

void ttyResetStatement(void)
{
    g_console.firstLine = 1;
    g_console.begun = 0;
    g_quitFed = 0;
    g_tables.put = puttab = empty_table(g_tables.put, puttab);
    g_tables.names = lumoEngineState.nametab = empty_table(g_tables.names, lumoEngineState.nametab);
    g_tables.strings = lumoEngineState.strtab = empty_table(g_tables.strings, lumoEngineState.strtab);
}

void ttyReadEvalLoop(ParseTavixData *record, int firstFlags, int evaluate, int poll, void *context)
{
    QueryInterruptProc pollKeys = poll ? ttyPollKeys : nullptr;
    int flags = firstFlags;
    for (;;) {
        ttyResetStatement();
        int64_t terminator = 0;
        int passFlags = flags | (defaultLumoVariables.incompleteStringWarning == 0 ? PARSE_NOT_INTERACTIVE : 0);
        ALGEB statement = ParseTavix(record, passFlags, &terminator, context);
        ttyTakeInterrupt();
        flags = statement != 0 ? 0 : PARSE_RESET;
        if (statement != 0) {
            if (IsNodeOfType(statement, CONTROL) && DAGLength(statement) > 1 && DAGElem(statement, 1) == ImmInt(1))
                return;
            if (evaluate) {
                TavixEvaluateDAG(ttyKernel, statement, terminator != 0, 1, nullptr, context, pollKeys);
                ttyErrorRuleAfterStatement();
            }
            if (IsNodeOfType(statement, STOP))
                return;
        }
        if (TotalSizeDAGArea() > 2000000) {
            FreeDAGArea();
            g_tables = StatementTables();
            InitializeOpenTavixAPI();
        }
        if (evaluate && !IsKernelAlive(ttyKernel)) {
            ttyFlushBeforeError();
            fprintf(stderr, "tavix: %s\n\n", "fatal error, lost connection to kernel\n");
            if (ttyConnected)
                evaluate_stop();
            ttyEndRun(5);
        }
    }
}

/* ---- uncaught exceptions ---- */

namespace orvandel::tavix {

std::mutex &report_mutex()
{
    static std::mutex m;
    return m;
}

void terminate_handler()
{
    static const char stars[] =
        "\n********************************************************************************\n";
    std::lock_guard<std::mutex> lock(report_mutex());
    fputs(stars, stdout);
    fputs("orvandel::tavix::terminate_handler called\n", stdout);
    if (std::exception_ptr e = std::current_exception()) {
        std::string name, text;
        try {
            std::rethrow_exception(e);
        } catch (const parse_error &x) {
            name = "orvandel::tavix::parse_error", text = x.what();
        } catch (const eof_error &x) {
            name = "orvandel::tavix::eof_error", text = x.what();
        } catch (const plot_error &x) {
            name = "orvandel::tavix::plot_error", text = x.what();
        } catch (const help_error &x) {
            name = "orvandel::tavix::help_error", text = x.what();
        } catch (const output_error &x) {
            name = "orvandel::tavix::output_error", text = x.what();
        } catch (const std::runtime_error &x) {
            name = "std::runtime_error", text = x.what();
        } catch (const std::exception &x) {
            name = "std::exception", text = x.what();
        } catch (...) {
            name = "unknown exception";
        }
        printf("%s\n", name.c_str());
        if (!text.empty())
            printf("\t%s\n", text.c_str());
    }
    fputs(stars, stdout);
    fflush(stdout);
    host_console_restore();
}

namespace {
const bool g_terminateInstalled = (std::set_terminate(terminate_handler), true);
}

} // namespace orvandel::tavix
