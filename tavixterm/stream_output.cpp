/*
** The handlers' output functions, the exception display and the error rule.
** Colour switches are whole escape sequences written through the same
** character path as the text, so that the console sink, the echo log and a
** redirected file each see them in order; a file or pipe never gets them,
** as colours are shown only on a terminal.
*/
#include "tavixterm/stream_output.h"

#include <stdlib.h>

#include <string>

#include "connection/client_api.h"
#include "connection/colours.h"
#include "connection/kernel.h"
#include "core/longstring.h"
#include "core/numbers.h"
#include "core/uniquetab.h"
#include "help/tty_help.h"
#include "host/console.h"
#include "host/console_info.h"
#include "host/socket.h"
#include "tavixterm/messages.h"
#include "tavixterm/output.h"
#include "tavixterm/spine.h"
#include "tavixterm/state.h"

int ttyErrorBreakFlag = 0;

namespace {

/* The prefix of an exception kind; null for none. */
const char *kind_prefix(ALGEB kind)
{
    if (!IsImmInt(kind))
        return "Error";
    switch (SWORD k = ImmValue(kind)) {
    case 0:
        return "Error";
    case 2:
    case 4:
        return nullptr;
    case 3:
        return "Printing error";
    case 5:
        return "Plotting error";
    case 6:
        return "Help error";
    case 7:
        return "Tavix initialization error";
    default:
        return k >= 100 ? nullptr : "System error";
    }
}

bool text_node(ALGEB x)
{
    return IsNodeOfType(x, STRING) || IsNodeOfType(x, NAME);
}

/* An error from a printer, plot or help call shown as its kind. */
void show_kind(void *context, int kind, const char *message)
{
    ttyShowMessage(context, kind, message);
}

int64_t help_colour(void *context, int slot)
{
    return ttySetColour(context, slot);
}

SWORD help_width(void)
{
    return defaultLumoVariables.screenWidth - 1;
}

} // namespace

/* The output unit last asked about and its answer: asking the terminal
   driver for every coloured stretch costs a system call a message. */
FILE *g_checkedUnit = nullptr;
int g_unitIsTerminal = 0;

extern "C" int ttyUnitIsTerminal(void)
{
    FILE *unit = w_unit != nullptr ? w_unit : stdout;
    if (unit != g_checkedUnit) {
        g_unitIsTerminal = host_console_is_terminal(unit);
        g_checkedUnit = unit;
    }
    return g_unitIsTerminal;
}

extern "C" void ttyUnitChanged(void)
{
    g_checkedUnit = nullptr;
}

extern "C" int ttyColourOutput(void)
{
    return defaultLumoVariables.ansiColour && ttyUnitIsTerminal();
}

/* The kernel's read unit. A kernel holds back what follows a message whose
   handler may ask this; one that has sent more already (the end of an
   interrupted statement, sent while a long output before it was still being
   read) does not wait for the question, and would answer it after its next
   messages, where the answer would be read as the end of the next statement.
   Such a kernel is not asked, and taken to read no file of its own (the
   answer a kernel gives but while a file it reads is being evaluated). */
static int kernel_read_unit(TavixKernel *kernel)
{
    if (host_socket_wait(getTavixKernelSocket(kernel), HOST_WAIT_READ, 0) > 0)
        return 0;
    return GetRUnit0(kernel);
}

/* An error shown from a message the kernel does not wait on (a pushed
   interrupt): the kernel holds the rest of its statement back only for a
   while, and across a slow link the question can reach it after it went on,
   when no look at the socket tells so yet. The question then waits until
   the statement is over and the kernel answers at once; the flag is read
   only when the run stops. */
static bool g_unitQuestionWaits = false;

extern "C" void ttyErrorRule(void)
{
    if (defaultLumoVariables.errorBreak <= 1)
        return;
    if (ttyKernel != nullptr && ttyKernel->kernelGoesOn) {
        g_unitQuestionWaits = true;
        return;
    }
    if (ttyKernel == nullptr || kernel_read_unit(ttyKernel) == 0)
        ttyErrorBreakFlag = 1;
}

extern "C" void ttyErrorRuleAfterStatement(void)
{
    if (!g_unitQuestionWaits)
        return;
    g_unitQuestionWaits = false;
    if (ttyKernel == nullptr || kernel_read_unit(ttyKernel) == 0)
        ttyErrorBreakFlag = 1;
}

extern "C" void ttyPrintChar(void *context, int ch)
{
    if (defaultLumoVariables.paging)
        pagerPutChar(context, ch);
    else
        ttyPutChar(nullptr, ch);
}

extern "C" void ttyPrintString(void *context, const char *text)
{
    for (; *text != '\0'; text++)
        ttyPrintChar(context, (unsigned char)*text);
}

extern "C" int ttySetColour(void *context, int slot)
{
    if (!ttyColourOutput())
        return 0;
    char sequence[COLOUR_SEQUENCE_SIZE];
    ColourToANSI(sequence, slot);
    ttyPrintString(context, sequence);
    ttyFlushOutput();
    return 0;
}

extern "C" void ttyPrintError(void *context, const char *message)
{
    show_kind(context, 3, message);
}

extern "C" void ttyPlotError(void *context, const char *message)
{
    show_kind(context, 5, message);
}

extern "C" void ttyHelpError(void *context, const char *message)
{
    /* on a line of its own, after any help text the request wrote */
    ttyHelpEndOutput(context);
    show_kind(context, 6, message);
}

extern "C" int ttyXppChar(void *context, int ch)
{
    ttyPrintChar(context, ch);
    return ch == '\n' && ttyInterrupted ? 1 : 0;
}

extern "C" ALGEB ttyFormatException(void *context, ALGEB payload)
{
    bool sequence = IsNodeOfType(payload, EXPSEQ);
    SWORD count = sequence ? (SWORD)DAGLength(payload) - 1 : payload != 0 ? 1 : 0;
    ALGEB first = count >= 1 ? (sequence ? DAGElem(payload, 1) : payload) : ImmInt(0);
    if (count < 2 || !text_node(DAGElem(payload, 2)))
        payload = new3(HDR(EXPSEQ), first, naminstall("invalid EXCEPTION structure"));
    MessageText m;
    msgInit(&m);
    formatMessage(&m, payload, kind_prefix(first));
    msgWrap(&m, defaultLumoVariables.screenWidth);
    ttySetColour(context, TTY_SLOT_ERROR);
    ttyPrintString(context, m.text);
    ttySetColour(context, TTY_SLOT_NORMAL);
    msgDispose(&m);
    ttyFlushOutput();
    if (first == ImmInt(7)) {
        TavixClientQuit(ttyKernel);
        ttyEndRun(1);
    }
    return GetNULL();
}

extern "C" ALGEB ttyShowException(void *context, ALGEB payload)
{
    ttyFormatException(context, payload);
    ttyErrorRule();
    return GetNULL();
}

extern "C" void ttyShowMessage(void *context, int kind, const char *message)
{
    ttyShowException(context, new3(HDR(EXPSEQ), ImmInt(kind), strinstall(msgLiteralTemplate(message).c_str())));
}

/* The last character of the help output under way, a line feed before any. */
static int g_helpLast = '\n';

extern "C" void ttyHelpBeginOutput(void)
{
    g_helpLast = '\n';
}

extern "C" int64_t ttyHelpOutputChar(void *context, int ch)
{
    g_helpLast = ch;
    return pagerPutChar(context, ch);
}

extern "C" void ttyHelpEndOutput(void *context)
{
    if (g_helpLast != '\n')
        pagerPutChar(context, '\n');
    g_helpLast = '\n';
}

extern "C" void ttyQMarkHelp(const char *text)
{
    pagerReset();
    ttyHelpBeginOutput();
    ProcessQMarkHelp(text, ttyHelpOutputChar, help_colour, ttyHelpError, help_width(), nullptr);
    ttyHelpEndOutput(nullptr);
}

extern "C" void ttyConsoleSize(IFVars *record)
{
    int columns, rows;
    if (host_console_window_size(&columns, &rows)) {
        record->screenWidth = columns;
        record->screenHeight = rows;
    }
}
