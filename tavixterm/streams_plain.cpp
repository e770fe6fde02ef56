/*
** The plain stream handlers behind ttyStreamOps: results and printed output
** through the line printer, messages and errors as text with their prefix,
** the start-up line, interface settings and the end of the run. They keep
** the program usable and its exit statuses right until the full handlers
** (layout, colours, pager, help, plots) replace the table.
*/
#include <stdlib.h>
#include <string.h>

#include <string>

#include "connection/ifvars.h"
#include "connection/kernel.h"
#include "connection/streamtable.h"
#include "core/constants.h"
#include "core/dag.h"
#include "core/lineprinter.h"
#include "tavixterm/history.h"
#include "tavixterm/output.h"
#include "tavixterm/seams.h"
#include "tavixterm/spine.h"
#include "tavixterm/state.h"

namespace {

/* Set after an error was shown under errorbreak above 1: STOP ends with 4. */
int g_errorBreak = 0;

// Adapts ttyPutChar to the callback shape PrintTavix takes; the user pointer is ignored because
// the characters always go to TTY_CONSOLE.
void put_char(void *, int ch)
{
    ttyPutChar(TTY_CONSOLE, ch);
}

void print_error(void *, const char *message)
{
    ttyPutString(TTY_CONSOLE, "Printing error, ");
    ttyPutString(TTY_CONSOLE, message);
    ttyPutChar(TTY_CONSOLE, '\n');
}

// One column less than the screen, so 80 columns give 79. A width of 1, 0 or less gives 0, never a
// negative number.
int width(void)
{
    SWORD w = defaultLumoVariables.screenWidth;
    return w > 1 ? (int)w - 1 : 0;
}

// Null means the node is neither a name nor a string, so callers also use this as their type test.
// The pointer comes from the node and is not a copy.
const char *text_of(ALGEB x)
{
    return IsNodeOfType(x, NAME) || IsNodeOfType(x, STRING) ? NodeText(x) : nullptr;
}

// On false, *value is left untouched, so a caller must test the result or set a default first.
bool small_integer(ALGEB x, SWORD *value)
{
    if (!IsImmInt(x))
        return false;
    *value = ImmValue(x);
    return true;
}

ALGEB null_handler(void *, ALGEB)
{
    return GetNULL();
}

// Output that arrives once an interrupt is asked is dropped, but the handler still answers with
// NULL.
ALGEB print_handler(void *data, ALGEB x)
{
    if (ttyInterrupted)
        return GetNULL();
    // Taken before x may be replaced by the right side of an assignment, so a string that is
    // assigned is still printed with width(), while a bare string gets 0.
    bool oneString = IsNodeOfType(x, STRING);
    if (IsNodeOfType(x, ASSIGN)) {
        /* A shown assignment: name := value, as the layout would show it. */
        PrintTavix(DAGElem(x, 1), put_char, print_error, 0, 0, 0, data);
        ttyPutString(TTY_CONSOLE, " := ");
        x = DAGElem(x, 2);
    }
    PrintTavix(x, put_char, print_error, oneString ? 0 : width(), 0, 0, data);
    ttyPutChar(TTY_CONSOLE, '\n');
    ttyFlushOutput();
    return GetNULL();
}

ALGEB char_handler(void *, ALGEB x)
{
    // DAGLength counts the header, so an empty sequence has length 1 and yields no element;
    // nothing is written then, but the flush still happens. No line feed is added.
    ALGEB first = IsNodeOfType(x, EXPSEQ) ? (DAGLength(x) > 1 ? DAGElem(x, 1) : 0) : x;
    const char *text = first != 0 ? text_of(first) : nullptr;
    if (text != nullptr)
        ttyPutString(TTY_CONSOLE, text);
    ttyFlushOutput();
    return GetNULL();
}

/* The text of an element for a message: a name or string as it is, any
   other expression as the line printer writes it. */
std::string element_text(ALGEB x)
{
    if (const char *t = text_of(x))
        return t;
    std::string out;
    PrintTavix(
        x, [](void *user, int ch) { static_cast<std::string *>(user)->push_back((char)ch); }, nullptr, 0, 0,
        0, &out);
    return out;
}

/* message with %1, %2 ... taken from the elements after it. */
std::string format_message(ALGEB seq, const char *message)
{
    std::string out;
    // Elements without the header: kind, message and one argument have DAGLength 4 and count 3.
    SWORD count = IsNodeOfType(seq, EXPSEQ) ? (SWORD)DAGLength(seq) - 1 : 0;
    for (const char *p = message; *p; p++) {
        if (*p == '%' && p[1] >= '1' && p[1] <= '9') {
            SWORD n = p[1] - '0';
            // Arguments start at element 3, so %1 needs n + 2 = 3 elements. With count 3, %1 is
            // replaced and %2 stays as written. One digit is read, so %10 is %1 followed by a 0.
            if (n + 2 <= count) {
                out += element_text(DAGElem(seq, (size_t)n + 2));
                // Steps onto the digit, and the loop's own p++ then passes it. Inserted text is
                // not scanned again, so percent signs in an argument stay as they are.
                p++;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

// A null result means the message is shown without prefix or comma: kinds 2, 4 and those from 100
// up. Negative kinds and 8 to 99 fall to "System error"; a kind that is no immediate integer gives
// "Error".
const char *kind_prefix(ALGEB kind)
{
    SWORD k;
    if (!small_integer(kind, &k))
        return "Error";
    switch (k) {
    case 0:
        return "Error";
    case 1:
        return "System error";
    case 3:
        return "Printing error";
    case 5:
        return "Plotting error";
    case 6:
        return "Help error";
    case 7:
        return "Tavix initialization error";
    case 2:
    case 4:
        return nullptr;
    default:
        return k >= 100 ? nullptr : "System error";
    }
}

ALGEB except_handler(void *, ALGEB x)
{
    // A length above 2 guarantees that element 2 exists before it is read. The kind is fetched
    // separately, so it still counts when the message is unusable.
    bool sound = IsNodeOfType(x, EXPSEQ) && DAGLength(x) > 2 && text_of(DAGElem(x, 2)) != nullptr;
    ALGEB kind = IsNodeOfType(x, EXPSEQ) && DAGLength(x) > 1 ? DAGElem(x, 1) : ImmInt(0);
    std::string message = sound ? format_message(x, text_of(DAGElem(x, 2))) : "invalid EXCEPTION structure";
    const char *prefix = kind_prefix(kind);
    std::string line = prefix != nullptr ? std::string(prefix) + ", " + message : message;
    ttyPutString(TTY_CONSOLE, line.c_str());
    ttyPutChar(TTY_CONSOLE, '\n');
    ttyFlushOutput();
    SWORD k;
    // Kind 7 ends the process here with status 1, after the text was flushed and the kernel told
    // to quit, so no STOP is needed.
    if (small_integer(kind, &k) && k == 7) {
        TavixClientQuit(ttyKernel);
        exit(1);
    }
    // The mark is not cleared again in this table; stop_handler turns it into status 4.
    if (defaultLumoVariables.errorBreak > 1)
        g_errorBreak = 1;
    return GetNULL();
}

ALGEB warn_handler(void *, ALGEB x)
{
    SWORD level;
    // A malformed warning is shown as an exception whatever the warning level, and so can also set
    // g_errorBreak.
    if (!IsNodeOfType(x, EXPSEQ) || DAGLength(x) < 3 || !small_integer(DAGElem(x, 1), &level) || level < 0 ||
        text_of(DAGElem(x, 2)) == nullptr)
        return except_handler(nullptr, x);
    // A warning of level 3 shows when warningLevel is 3 or more.
    if (defaultLumoVariables.warningLevel >= level) {
        std::string line = "Warning, " + format_message(x, text_of(DAGElem(x, 2))) + "\n";
        ttyPutString(TTY_CONSOLE, line.c_str());
        ttyFlushOutput();
    }
    return GetNULL();
}

ALGEB intr_handler(void *, ALGEB)
{
    ttyPutString(TTY_CONSOLE, "Interrupted\n");
    ttyFlushOutput();
    // An interrupt counts as an error for the exit status.
    if (defaultLumoVariables.errorBreak > 1)
        g_errorBreak = 1;
    return GetNULL();
}

ALGEB logo_handler(void *, ALGEB x)
{
    if (defaultLumoVariables.quiet || defaultLumoVariables.testMode)
        return GetNULL();
    ALGEB first = IsNodeOfType(x, EXPSEQ) && DAGLength(x) > 1 ? DAGElem(x, 1) : 0;
    const char *version = first != 0 ? text_of(first) : nullptr;
    if (version == nullptr)
        return GetNULL();
    std::string logo = std::string("    |\\^/|     Tavix 2026 (") + version + ")\n" +
                       "._|\\|   |/|_. Copyright (c) the Tavix developers.\n" +
                       " \\  TAVIX  /  All rights reserved.\n" + " <____ ____>\n" +
                       "      |       Type ? for help.\n";
    ttyPutString(TTY_CONSOLE, logo.c_str());
    ttyFlushOutput();
    return GetNULL();
}

// Works on the same record that width(), warn_handler and the errorBreak tests read, so a changed
// setting applies from the next message.
ALGEB set_handler(void *, ALGEB x)
{
    return setinterface(x, &defaultLumoVariables);
}

ALGEB get_handler(void *, ALGEB x)
{
    return getinterface(x, &defaultLumoVariables);
}

ALGEB start_handler(void *, ALGEB)
{
    return GetNULL();
}

// The exit status is chosen in order: the pending status of an exit under way, then 4 if an error
// was marked, then the kernel's number. A STOP with 0 after a marked error thus ends with 4.
ALGEB stop_handler(void *, ALGEB x)
{
    SWORD status = 0;
    const char *message = nullptr;
    if (IsNodeOfType(x, EXPSEQ)) {
        if (DAGLength(x) > 1 && !small_integer(DAGElem(x, 1), &status))
            status = 0;
        if (DAGLength(x) > 2)
            message = text_of(DAGElem(x, 2));
    }
    // Copied before the kernel is quit, as message points into the node x.
    std::string saved = message != nullptr ? message : "";
    TavixClientQuit(ttyKernel);
    if (message != nullptr && !saved.empty())
        fprintf(stderr, "%s\n", saved.c_str());
    /* Our own STOP of an exit under way keeps that exit's status. */
    ttyEndRun(ttyExiting() ? ttyPendingStatus() : g_errorBreak ? 4 : (int)status);
    return GetNULL();
}

void setup_plain_stream_table(void)
{
    CreateDefaultStreamTable(50);
    struct Row {
        const char *name;
        StreamHandler handler;
    };
    static const Row rows[] = {
        {"DONE", null_handler},    {"RESULT", print_handler}, {"CHAR", char_handler},  {"DEBUG", char_handler},
        {"LPRINT", print_handler}, {"SET", set_handler},      {"START", start_handler}, {"STOP", stop_handler},
        {"STATUS", null_handler},  {"LOGO", logo_handler},    {"GET", get_handler},    {"WARN", warn_handler},
        {"PRINT", print_handler},  {"INFO", print_handler},   {"DIAG", print_handler}, {"INTR", intr_handler},
        {"RESTART", null_handler}, {"SECURITY", null_handler}, {"EXCEPT", except_handler},
    };
    for (const Row &r : rows)
        AddStreamHandler(nullptr, r.name, r.handler);
    w_unit = stdout;
    // Zero means not yet set; a size already in the record is kept. Without this, width() would
    // give 0.
    if (defaultLumoVariables.screenWidth == 0)
        defaultLumoVariables.screenWidth = 80;
    if (defaultLumoVariables.screenHeight == 0)
        defaultLumoVariables.screenHeight = 24;
    ttyInstallSigint();
}

} // namespace

// The table is reached through this pointer, so another setup function can take its place without
// a change to the callers.
TtyStreamOps ttyStreamOps = {setup_plain_stream_table};
