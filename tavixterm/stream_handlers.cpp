/*
** tavixterm's stream handlers: everything the kernel sends during an
** evaluation is shown or answered here, one handler per stream, installed by
** ttySetupStreamTable in one table. Each handler reads its payload
** defensively (a lone expression counts as a sequence of one) and never
** trusts an element's type; what cannot be shown is said, not dropped.
*/
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "connection/colours.h"
#include "connection/ifvars.h"
#include "connection/kernel.h"
#include "connection/resulthandler.h"
#include "connection/streamtable.h"
#include "core/constants.h"
#include "core/errors.h"
#include "core/exceptions.h"
#include "core/hashtab.h"
#include "core/lineprinter.h"
#include "core/numbers.h"
#include "core/uniquetab.h"
#include "core/utf8.h"
#include "help/tty_help.h"
#include "host/console.h"
#include "host/console_info.h"
#include "host/utf8.h"
#include "layout/common_margin.h"
#include "layout/layout.h"
#include "plot/plot.h"
#include "tavixterm/charts.h"
#include "tavixterm/commands.h"
#include "tavixterm/input_sources.h"
#include "tavixterm/line_editor.h"
#include "tavixterm/messages.h"
#include "tavixterm/output.h"
#include "tavixterm/seams.h"
#include "tavixterm/source_reports.h"
#include "tavixterm/spine.h"
#include "tavixterm/state.h"
#include "tavixterm/stream_handlers.h"
#include "tavixterm/stream_output.h"
#include "tavixterm/syntax.h"

namespace {

/* Page height of a 2-D result: the layout never breaks it into pages. */
const int32_t kResultPageHeight = 999999;
/* Page width of a 2-D result when the screen width is 0 (infinite). */
const int32_t kUnboundedWidth = 16383;

/* Elements of a payload: a lone expression is a sequence of one. */
struct Elements {
    ALGEB seq;
    SWORD count;
    explicit Elements(ALGEB x)
        : seq(x), count(IsNodeOfType(x, EXPSEQ) ? (SWORD)DAGLength(x) - 1 : x != 0 ? 1 : 0)
    {
    }
    /* Element i (from 1), or 0 past the end. */
    ALGEB operator[](SWORD i) const
    {
        if (i < 1 || i > count)
            return 0;
        return IsNodeOfType(seq, EXPSEQ) ? DAGElem(seq, (size_t)i) : seq;
    }
};

const char *text_of(ALGEB x)
{
    return x != 0 && (IsNodeOfType(x, NAME) || IsNodeOfType(x, STRING)) ? NodeText(x) : nullptr;
}

bool is_integer(ALGEB x)
{
    return x != 0 && (IsImmInt(x) || IsNodeOfType(x, INTPOS) || IsNodeOfType(x, INTNEG));
}

bool is_numeric(ALGEB x)
{
    return is_integer(x) || IsHFloatWord(x) || IsNodeOfType(x, HFLOAT) || IsNodeOfType(x, FLOAT);
}


void print_char(void *context, int ch)
{
    ttyPrintChar(context, ch);
}

/* The line printer's writer for results: an interrupt ends the print where
   it is. The text of an expression whose parts are shared is printed whole
   at every use, so forty assignments make one of 2^40 characters, and the
   printer never stops by itself. The empty message leaves it silently. */
void printed_char(void *context, int ch)
{
    if (ttyInterrupted)
        userror("");
    ttyPrintChar(context, ch);
}

void printed_error(void *context, const char *message)
{
    if (message != nullptr && message[0] != '\0')
        ttyPrintError(context, message);
}

int64_t help_colour(void *context, int slot)
{
    return ttySetColour(context, slot);
}

ALGEB error_answer(ALGEB seq)
{
    return new2(HDR(ERROR), seq);
}

/* The line printer's width: the screen's less one, 0 (no wrapping) for a
   screen of no width. */
int line_width(void)
{
    int64_t w = defaultLumoVariables.screenWidth;
    return w > 1 && w - 1 <= INT_MAX ? (int)(w - 1) : 0;
}

ALGEB name_true(void)
{
    return naminstall("true");
}

/* ---- results and printed output ---- */

ALGEB null_handler(void *, ALGEB)
{
    return GetNULL();
}

ALGEB lprint_handler(void *context, ALGEB x)
{
    ttySetColour(context, TTY_SLOT_NORMAL);
    Elements e(x);
    bool oneString = e.count == 1 && IsNodeOfType(e[1], STRING);
    int width = oneString ? 0 : line_width();
    int options = ttyColourOutput() && defaultLumoVariables.ansiLinePrint ? PRINT_COLOURS : 0;
    PrintTavix(x, printed_char, printed_error, width, options, 0, context);
    ttyPrintChar(context, '\n');
    return GetNULL();
}

/* A result laid out on the unbounded page is held until the layout is
   done; an interrupt still stops it at a line feed. */
int hold_char(void *held, int ch)
{
    if (holdLaidChar(held, ch) != 0)
        return 1;
    return ch == '\n' && ttyInterrupted ? 1 : 0;
}

/* The layout centres a result on the unbounded page, some eight thousand
   blanks right of the left edge: hundreds of screen rows for "1". The page
   stays (it keeps a long result from being broken); the margin goes. */
int lay_out_unbounded(ALGEB expr, XPPArgs *args, void *context)
{
    LaidEvents held;
    int code = xppChar(expr, args, hold_char, holdLaidColour, 1, &held);
    if (held.lost)
        return XPP_OUT_OF_MEMORY;
    dropCommonMargin(held.events);
    for (const LaidEvent &e : held.events) {
        if (e.colour) {
            ttySetColour(context, e.value);
        } else if (ttyXppChar(context, e.value) != 0) {
            break;
        }
    }
    return code;
}

ALGEB print_handler(void *context, ALGEB x)
{
    if (ttyInterrupted)
        return GetNULL();
    if (defaultLumoVariables.prettyPrint < 1)
        return lprint_handler(context, x);
    ttySetColour(context, TTY_SLOT_NORMAL);
    /* The layout records the labels it made here; nobody reads them. */
    static LabelRecord scratch;
    XPPArgs args;
    DefaultXPPArgs(1, &args, &defaultLumoVariables);
    int64_t screen = defaultLumoVariables.screenWidth;
    int64_t width = screen == 0 ? kUnboundedWidth : screen;
    Elements e(x);
    if (e.count == 1 && IsNodeOfType(e[1], STRING)) {
        // Its width as the layout measures it, a column a code point: its
        // bytes would make the page wider, and the string centred on it
        // far right of where it fits.
        const char *text = NodeText(e[1]);
        int64_t own = 6 + (int64_t)utf8Characters(text, strlen(text));
        width = screen > own ? screen : own;
    }
    args.pageWidth = width > INT32_MAX ? INT32_MAX : (int32_t)width;
    args.pageHeight = kResultPageHeight;
    args.firstIndent = 0;
    args.continuationIndent = args.indentamount;
    args.labelStore = &scratch;
    int code = args.pageWidth == kUnboundedWidth
                   ? lay_out_unbounded(PrintDenormalize(x), &args, context)
                   : xppChar(PrintDenormalize(x), &args, ttyXppChar, ttySetColour, 1, context);
    ttyPrintChar(context, '\n');
    if (code != 0)
        ttyShowException(context, new3(HDR(EXPSEQ), ImmInt(3), strinstall(XPPErrorMessage((unsigned)code))));
    return GetNULL();
}

/* INFO and DIAG: the elements in a colour; the two differ in the separator
   and in whether the colour ends before or after the line feed. */
ALGEB list_output(void *context, ALGEB x, int slot, const char *separator, bool colourFirst)
{
    ttySetColour(context, slot);
    int width = line_width();
    /* The printer walks a sequence's elements; a lone expression is one. */
    if (!IsNodeOfType(x, EXPSEQ))
        x = x != 0 ? new2(HDR(EXPSEQ), x) : GetNULL();
    PrintTavixList(x, 1, separator, printed_char, printed_error, width, PRINT_UNQUOTED_TOP, 0, context);
    if (colourFirst)
        ttySetColour(context, TTY_SLOT_NORMAL);
    ttyPrintChar(context, '\n');
    if (!colourFirst)
        ttySetColour(context, TTY_SLOT_NORMAL);
    return GetNULL();
}

ALGEB info_handler(void *context, ALGEB x)
{
    return list_output(context, x, TTY_SLOT_USERINFO, "   ", false);
}

ALGEB diag_handler(void *context, ALGEB x)
{
    return list_output(context, x, TTY_SLOT_TRACE, "", true);
}

/* ---- CHAR and DEBUG ---- */

/* "(*", digits, "*) " and nothing more. */
bool line_number_prefix(const char *t)
{
    if (strncmp(t, "(*", 2) != 0)
        return false;
    const char *p = t + 2;
    const char *digits = p;
    while (*p >= '0' && *p <= '9')
        p++;
    return p > digits && strcmp(p, "*) ") == 0;
}

void plain_text(void *context, const char *text, bool colours)
{
    if (text[0] == '\0')
        return;
    if (colours)
        ttySetColour(context, TTY_SLOT_PRINTF);
    ttyPrintString(context, text);
    if (colours)
        ttySetColour(context, TTY_SLOT_NORMAL);
}

/* The highlighter's lexical state from one "syntax" text to the next. */
int g_syntaxState = 0;

ALGEB char_handler(void *context, ALGEB x)
{
    Elements e(x);
    const char *text = text_of(e[1]);
    if (text == nullptr)
        return GetNULL();
    const char *mode = text_of(e[2]);
    mode = mode != nullptr ? mode : "";
    bool colours = ttyColourOutput() != 0;
    if (strcmp(mode, "flush") == 0) {
        plain_text(context, text, colours);
        ttyFlushOutput();
    } else if (strcmp(mode, "syntax") == 0 && colours) {
        bool prefix = strcmp(text, defaultLumoVariables.prompt) == 0 || line_number_prefix(text);
        std::string scratch(strlen(text) + 1, '\0');
        g_syntaxState = syntaxEchoLine(prefix ? text : nullptr, prefix ? nullptr : text, 0, 1, print_char,
                                       scratch.data(), (int)scratch.size(), g_syntaxState, context);
    } else if (strcmp(mode, "syntax") == 0) {
        plain_text(context, text, false);
    } else if (strcmp(mode, "pagedhelp") == 0) {
        const char *topic = "";
        ALGEB t = e[3];
        if (t != 0 && IsNodeOfType(t, EQUATION) && IsNodeOfType(DAGElem(t, 1), STRING) &&
            strcmp(NodeText(DAGElem(t, 1)), "topic") == 0 && IsNodeOfType(DAGElem(t, 2), STRING))
            topic = NodeText(DAGElem(t, 2));
        ttyCurrentHelpTopic = topic;
        ttyPagedHelp(text, colours, context);
        ttyCurrentHelpTopic = nullptr;
    } else {
        plain_text(context, text, colours);
    }
    return GetNULL();
}

ALGEB debug_handler(void *context, ALGEB x)
{
    const char *text = text_of(Elements(x)[1]);
    if (text == nullptr)
        return GetNULL();
    if (defaultLumoVariables.ansiColour && !ttyUnitIsTerminal() && strchr(text, 0x1b) != nullptr) {
        /* A pipe or file gets the text without its escape sequences. */
        for (const char *p = text; *p != '\0'; p++) {
            if (*p != 0x1b) {
                ttyPrintChar(context, (unsigned char)*p);
                continue;
            }
            while (p[1] != '\0' && !((p[1] >= 'a' && p[1] <= 'z') || (p[1] >= 'A' && p[1] <= 'Z')))
                p++;
            if (p[1] != '\0')
                p++;
        }
        return GetNULL();
    }
    ttySetColour(context, TTY_SLOT_DEBUGGER);
    ttyPrintString(context, text);
    ttySetColour(context, TTY_SLOT_NORMAL);
    return GetNULL();
}

/* ---- messages ---- */

ALGEB warn_handler(void *context, ALGEB x)
{
    Elements e(x);
    ALGEB level = e[1];
    bool sound = e.count >= 2 && text_of(e[2]) != nullptr &&
                 ((IsImmInt(level) && ImmValue(level) >= 0) || IsNodeOfType(level, INTPOS));
    if (!sound) {
        /* The first element names the kind; a warning, however malformed,
           is never the fatal kind that ends the run. */
        ALGEB kind = e.count >= 1 && e[1] != ImmInt(7) ? e[1] : ImmInt(0);
        return ttyShowException(context, new3(HDR(EXPSEQ), kind, naminstall("invalid WARNING structure")));
    }
    /* A level beyond a machine word is above every warnlevel. */
    if (!IsImmInt(level) || defaultLumoVariables.warningLevel < ImmValue(level))
        return GetNULL();
    MessageText m;
    msgInit(&m);
    formatMessage(&m, x, "Warning");
    msgWrap(&m, defaultLumoVariables.screenWidth);
    ttySetColour(context, TTY_SLOT_WARNING);
    ttyPrintString(context, m.text);
    ttySetColour(context, TTY_SLOT_NORMAL);
    msgDispose(&m);
    return GetNULL();
}

ALGEB except_handler(void *context, ALGEB x)
{
    if (ttyInputMode == TTY_INPUT_CONSOLE)
        return ttyShowException(context, x);
    srcExceptHandler(static_cast<InputContext *>(context), x);
    /* The error ends the file under errorbreak; the run's status says so. */
    ttyErrorRule();
    return GetNULL();
}

ALGEB shown_error(void *context, int kind, const char *message)
{
    return ttyShowException(context, new3(HDR(EXPSEQ), ImmInt(kind), naminstall(message)));
}

ALGEB intr_handler(void *context, ALGEB)
{
    return shown_error(context, 4, "Interrupted");
}

ALGEB callback_handler(void *context, ALGEB)
{
    return shown_error(context, 0, "callback is only available in OpenTavix");
}

ALGEB spread_handler(void *, ALGEB)
{
    return error_answer(new2(HDR(EXPSEQ), strinstall("spreadsheets not supported in TTY interface")));
}

ALGEB component_handler(void *, ALGEB)
{
    return error_answer(new2(HDR(EXPSEQ), strinstall("DevozareZazer is not supported in this interface")));
}

ALGEB applet_handler(void *, ALGEB)
{
    return name_true();
}

/* ---- interface settings ---- */

ALGEB set_handler(void *context, ALGEB x)
{
    SWORD wasOn = defaultLumoVariables.ansiColour;
    ALGEB answer = setinterface(x, &defaultLumoVariables);
    if (wasOn && !defaultLumoVariables.ansiColour && ttyUnitIsTerminal()) {
        /* Leaves the console in its own colours. */
        char reset[COLOUR_SEQUENCE_SIZE];
        defaultLumoVariables.ansiColour = 1;
        ColourToANSI(reset, -1);
        ttyPrintString(context, reset);
        ttyFlushOutput();
        defaultLumoVariables.ansiColour = 0;
    }
    return answer;
}

ALGEB get_handler(void *context, ALGEB x)
{
    Elements e(x);
    const char *name = e.count == 1 && IsNodeOfType(e[1], NAME) ? NodeText(e[1]) : "";
    if (strcmp(name, "showcolors") == 0 || strcmp(name, "showcolours") == 0) {
        showColors(print_char, context);
        return ImmInt(25);
    }
    if (strcmp(name, "showtermcolors") == 0 || strcmp(name, "showtermcolours") == 0) {
        showTermColors(print_char, context);
        return ImmInt(25);
    }
    return getinterface(x, &defaultLumoVariables);
}

/* ---- status line and logo ---- */

void put_megabytes(void *context, long long bytes)
{
    char text[64];
    snprintf(text, sizeof text, "%lld.%01lldMB", bytes / 1048576, (bytes % 1048576) / 104857);
    ttyPrintString(context, text);
}

/* A frontcore error; with no error procedure in force it was written to
   standard error, and the handler answers as if all went well. */
ALGEB raise(const char *message)
{
    ttyFlushBeforeError();
    userror(message);
    return GetNULL();
}

long long bytes_of(ALGEB words)
{
    return (long long)LongLongValue(MultiplyInt(words, 8));
}

ALGEB status_handler(void *context, ALGEB x)
{
    Elements e(x);
    if (!IsNodeOfType(x, EXPSEQ) || e.count < 3)
        return raise("too few arguments to stream handler");
    const IFVars &v = defaultLumoVariables;
    if (v.quiet || v.status <= 0)
        return GetNULL();
    if (!is_integer(e[1]))
        return raise("integer expected for bytes used parameter");
    if (!is_integer(e[2]))
        return raise("integer expected for bytes alloc parameter");
    if (!is_numeric(e[3]))
        return raise("numeric value expected for time parameter");
    if (v.testMode && e[1] != ImmInt(1) && e[1] != ImmInt(2))
        w_unit = stderr;
    bool colour = w_unit != stderr && ttyColourOutput();
    if (colour)
        ttySetColour(context, TTY_SLOT_STATUS);
    long long used = bytes_of(e[1]), alloc = bytes_of(e[2]);
    char text[128];
    if (v.status == 2) {
        ttyPrintString(context, "memory used=");
        put_megabytes(context, used);
        ttyPrintString(context, ", alloc=");
        put_megabytes(context, alloc);
    } else {
        snprintf(text, sizeof text, "bytes used=%lld, alloc=%lld", used, alloc);
        ttyPrintString(context, text);
    }
    if (v.verboseLevel != 0 && e.count >= 6 && is_integer(e[6])) {
        ttyPrintString(context, ", reclaimed=");
        if (v.status == 2) {
            put_megabytes(context, bytes_of(e[6]));
        } else {
            snprintf(text, sizeof text, "%lld", bytes_of(e[6]));
            ttyPrintString(context, text);
        }
    }
    snprintf(text, sizeof text, ", time=%1.2f\n", FloatValue(e[3]));
    ttyPrintString(context, text);
    if (colour)
        ttySetColour(context, TTY_SLOT_NORMAL);
    return GetNULL();
}

/* The emblem: a lantern on its post, the notices beside it. */
const char *const kEmblemTop = ".-^-.";
const char *const kEmblemRest[] = {
    "   /  T  \\    Copyright (c) 2026 the Tavix developers.\n",
    "   \\  X  /    All rights reserved.\n",
    "    '-.-'     Tavix is a trademark of the Tavix developers.\n",
};

ALGEB logo_handler(void *context, ALGEB x)
{
    const IFVars &v = defaultLumoVariables;
    const char *version = text_of(Elements(x)[1]);
    if (v.quiet || v.testMode || version == nullptr)
        return GetNULL();
    ttySetColour(context, TTY_SLOT_STARTUP);
    ttyPrintString(context, "    ");
    ttyPrintString(context, kEmblemTop);
    ttyPrintString(context, "     Tavix 2026 (");
    ttyPrintString(context, version);
    ttyPrintString(context, ")\n");
    for (const char *line : kEmblemRest)
        ttyPrintString(context, line);
    ttyPrintString(context, "      |       Type ? for help.\n");
    ttySetColour(context, TTY_SLOT_NORMAL);
    return GetNULL();
}

/* ---- plots and help ---- */

ALGEB plot(void *context, ALGEB x, int dimension)
{
    IFVars *copy = newIFVars();
    if (copy == nullptr || !CopyIFVars(copy, &defaultLumoVariables)) {
        deleteIFVars(copy);
        ttyPlotError(context, "out of memory");
        return GetNULL();
    }
    char *tester = getenvUTF8("TESTERTMP");
    if ((defaultLumoVariables.testMode || tester != nullptr) && !ttyUnitIsTerminal())
        copy->screenWidth -= 1;
    free(tester);
    copy->screenHeight -= 1;
    PrintPlot(x, nullptr, ttyPlotError, 0, copy, dimension, context);
    deleteIFVars(copy);
    return GetNULL();
}

ALGEB plot_handler(void *context, ALGEB x)
{
    return plot(context, x, 2);
}

ALGEB plot3d_handler(void *context, ALGEB x)
{
    return plot(context, x, 3);
}

/* Requests being shown; help output does not nest. */
int g_helpDepth = 0;

ALGEB help_handler(void *context, ALGEB x)
{
    pagerReset();
    /* A request that arrives while one is shown (from inside its output)
       would tear the help session it runs in: it is answered and dropped. */
    if (g_helpDepth > 0)
        return GetNULL();
    struct Depth {
        Depth() { g_helpDepth++; }
        ~Depth() { g_helpDepth--; }
    } depth;
    ttyHelpBeginOutput();
    ProcessTTYHelp(x, ttyHelpOutputChar, help_colour, ttyHelpError, defaultLumoVariables.screenWidth - 1, context);
    ttyHelpEndOutput(context);
    return GetNULL();
}

/* ---- the run ---- */

ALGEB start_handler(void *, ALGEB)
{
    if (lumoEngineState.nametab != 0)
        clearhash(lumoEngineState.nametab, 1);
    if (lumoEngineState.strtab != 0)
        clearhash(lumoEngineState.strtab, 1);
    if (puttab != 0)
        clearhash(puttab, 1);
    return GetNULL();
}

ALGEB stop_handler(void *, ALGEB x)
{
    Elements e(x);
    SWORD status = IsImmInt(e[1]) ? ImmValue(e[1]) : 0;
    const char *message = text_of(e[2]);
    std::string saved = message != nullptr ? message : "";
    ttyErrorRuleAfterStatement();
    TavixClientQuit(ttyKernel);
    if (message != nullptr) {
        ttyFlushBeforeError();
        fprintf(stderr, "%s\n", saved.c_str());
    }
    /* Our own STOP of an exit under way keeps that exit's status. */
    ttyEndRun(ttyExiting() ? ttyPendingStatus() : ttyErrorBreakFlag ? 4 : (int)status);
}

/* The file REDIRECT opened, and its name; only that one is ever closed. */
FILE *g_redirected = nullptr;
std::string g_redirectedName;
/* Whether output redirected in this run was lost. */
bool g_redirectedLost = false;

/* Closes the file REDIRECT opened. Output that never reached it (a full
   disk, a file grown past the size allowed) is said on standard error when
   the file is closed, and the run ends as a failed one: the session went
   on without those results, and nothing else would tell. */
void close_redirected()
{
    FILE *file = g_redirected;
    if (file == nullptr)
        return;
    g_redirected = nullptr;
    int error = ttyCloseWritten(file);
    if (error != 0) {
        ttyFlushBeforeError();
        ttySayLostOutput(g_redirectedName.c_str(), error);
        g_redirectedLost = true;
    }
}

ALGEB redirect_handler(void *, ALGEB x)
{
    /* A status line in test mode may have moved the unit to standard error
       meanwhile; the file is closed all the same, not left open unseen. */
    close_redirected();
    w_unit = stdout;
    Elements e(x);
    const char *name = text_of(e[1]);
    if (e.count != 2 || name == nullptr)
        return name_true();
    FILE *file = fopenUTF8(name, IsZeroFlag(e[2]) ? "wt" : "at");
    if (file == nullptr)
        return naminstall("false");
    w_unit = g_redirected = file;
    g_redirectedName = name;
    ttyUnitChanged();
    if (host_stream_text_mode(stdout)) {
        host_stream_binary_mode(stdout);
        host_stream_binary_mode(file);
    }
    return name_true();
}

/* What the system error procedure caught. */
struct SystemError {
    ALGEB message = 0;
};

ALGEB system_error(const char *message, void *data)
{
    static_cast<SystemError *>(data)->message = strinstall(message != nullptr ? message : "");
    throw orvandel::tavix::output_error();
}

ALGEB system_handler(void *, ALGEB x)
{
    Elements e(x);
    const char *op = IsNodeOfType(e[1], NAME) ? NodeText(e[1]) : "";
    const char *argument = text_of(e[2]);
    if (argument == nullptr)
        return GetNULL();
    if (strcmp(op, "currentdir") == 0) {
        if (chdirUTF8(argument) == 0)
            return GetNULL();
        return error_answer(
            new3(HDR(EXPSEQ), strinstall("failed to change directory to \"%1\""), strinstall(argument)));
    }
    bool shell = strcmp(op, "system") == 0;
    if (!shell && strcmp(op, "ssystem") != 0)
        return GetNULL();
    fflush(stdout);
    SystemError caught;
    ALGEB answer = 0;
    try {
        ErrorProcGuard guard(system_error, &caught);
        /* The console is raw while the kernel evaluates; the command gets
           it as a shell would give it, or what is typed to it is not shown
           and cannot be edited. */
        if (shell) {
            std::string command = argument;
            answer = NewInteger(ttyCallsys(command.data()));
        } else {
            ALGEB limit = e[3];
            answer = ttySsystem(argument, IsImmInt(limit) ? (int)ImmValue(limit) : 0);
        }
    } catch (const orvandel::tavix::output_error &) {
        return error_answer(new2(HDR(EXPSEQ), caught.message));
    }
    return answer;
}

/* ---- input requests ---- */

/* READLINE and DEBUG_READLINE: the next line of the file being read, else
   of the console; the answer holds the whole line with its line feed. */
ALGEB read_line(void *context, ALGEB x, bool debugger)
{
    const IFVars &v = defaultLumoVariables;
    if (ttyInputMode != TTY_INPUT_CONSOLE) {
        InputContext *input = static_cast<InputContext *>(context);
        ALGEB line = debugger ? srcDebugReadline(input, x) : srcReadline(input, x);
        if (line != 0)
            return line;
        if (!ttyFallBackToConsole()) {
            srcEchoLine(0, "quit\n", debugger ? v.debuggerPrompt : v.prompt, nullptr);
            return naminstall("quit\n");
        }
    }
    Elements e(x);
    bool promptFlag = e.count >= 1 && IsZeroFlag(e[1]);
    const char *prompt = debugger ? (v.quiet ? "" : v.debuggerPrompt) : promptFlag && !v.quiet ? v.prompt : "";
    ttySaveEditLine();
    std::string line;
    for (;;) {
        /* The editor in force (the seam's, until the line editor is in it). */
        int c = ttyEditorOps.editLine(prompt, promptFlag, 0);
        if (c < 0)
            break;
        line.push_back((char)c);
        if (c == '\n')
            break;
    }
    ttyRestoreEditLine();
    return naminstall(line.c_str());
}

ALGEB readline_handler(void *context, ALGEB x)
{
    return read_line(context, x, false);
}

ALGEB debug_readline_handler(void *context, ALGEB x)
{
    return read_line(context, x, true);
}

struct Row {
    const char *name;
    StreamHandler handler;
};

/* The table in its order; EXCEPT comes twice and the second stays. */
const Row kRows[] = {
    {"DONE", null_handler},
    {"RESULT", print_handler},
    {"CHAR", char_handler},
    {"DEBUG", debug_handler},
    {"EXCEPT", ttyShowException},
    {"LPRINT", lprint_handler},
    {"DIAG", diag_handler},
    {"SET", set_handler},
    {"START", start_handler},
    {"HELP", help_handler},
    {"STOP", stop_handler},
    {"STATUS", status_handler},
    {"LOGO", logo_handler},
    {"GET", get_handler},
    {"WARN", warn_handler},
    {"PRINT", print_handler},
    {"REDIRECT", redirect_handler},
    {"INFO", info_handler},
    {"PLOT", plot_handler},
    {"PLOT3D", plot3d_handler},
    {"CALLBACK", callback_handler},
    {"INTR", intr_handler},
    {"SPREAD", spread_handler},
    {"TAVIXLETPIPE", applet_handler},
    {"TAVIXLET_STATUS", applet_handler},
    {"RESTART", null_handler},
    {"SYSTEM", system_handler},
    {"SECURITY", null_handler},
    {"COMPONENTGET", component_handler},
    {"COMPONENTSET", component_handler},
    {"READLINE", readline_handler},
    {"DEBUG_READLINE", debug_readline_handler},
    {"EXCEPT", except_handler},
};

} // namespace

extern "C" int ttyEndRedirection(void)
{
    if (w_unit == g_redirected && w_unit != nullptr)
        w_unit = stdout;
    close_redirected();
    return g_redirectedLost ? -1 : 0;
}

extern "C" void ttySetupStreamTable(void)
{
    CreateDefaultStreamTable(50);
    for (const Row &r : kRows)
        AddStreamHandler(nullptr, r.name, r.handler);
    w_unit = stdout;
    ttyUnitChanged();
    IFVars &v = defaultLumoVariables;
    v.screenWidth = 0;
    v.screenHeight = 0;
    if (host_console_is_terminal(stdout))
        ttyConsoleSize(&v);
    if (v.screenHeight == 0)
        v.screenHeight = 24;
    if (v.screenWidth == 0)
        v.screenWidth = 80;
    v.ansiLinePrint = 1;
    v.ansiEditing = 1;
    v.ansiColour = 1;
    if (host_console_is_terminal(w_unit))
        v.screenWidth -= 1;
    srcInputHooks.ttyFormatException = ttyFormatException;
    ttyInstallSigint();
}

TtyStreamOps ttyStreamOps = {ttySetupStreamTable};
