/*
** The in-process result handler: one handler per stream name in the
** default stream table, each turning what the kernel sent into calls of the
** vector in force.
**
** Output arrives in pieces that do not respect lines, while an embedder's
** text callback takes whole lines; each kind of output therefore has a sink
** that holds the line being built and hands it on at its newline (or when a
** handler says the output is complete). A sink lets go of its line before
** it calls the embedder, so a callback that evaluates again, and so sends
** more output through the same sink, never sees a line twice or loses one.
**
** Everything here works with whatever the kernel sent: a structure a handler
** cannot use becomes an "invalid ... structure" error, the NULL answer, or
** the redirect call without a name, never a crash.
*/
#include "connection/resulthandler.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "connection/callbackcalls.h"
#include "connection/plotcallback.h"
#include "connection/realmath.h"
#include "connection/stream_arguments.h"
#include "connection/streamtable.h"
#include "connection/syscmd.h"
#include "core/constants.h"
#include "core/errors.h"
#include "core/lineprinter.h"
#include "core/longstring.h"
#include "core/numbers.h"
#include "core/prednames.h"
#include "core/uniquetab.h"
#include "host/utf8.h"

namespace {

ResultHandlerSession g_session = {};
bool g_registered = false;
/* Blocks by kernel id - 1; grown to the highest id seen. They live for the
   process, so the table is never destroyed: a vector torn down at exit
   would leave every block unreachable before the leak check runs. */
std::vector<IFVars *> &g_blocks = *new std::vector<IFVars *>;

ResultHandlerEntry &Entry() { return g_session.entries[g_session.current]; }

/* ---- the kernel's sequence ---- */

using streamargs::Elements;
using streamargs::TextOf;

/* A non-negative machine integer: an immediate, or an INTPOS that fits a word. */
bool WordCount(ALGEB x, int64_t *value)
{
    if (IsImmInt(x)) {
        *value = (int64_t)ImmValue(x);
        return *value >= 0;
    }
    if (IsNodeOfType(x, INTPOS) && FitIntoWord(x)) {
        *value = IntegerValue(x);
        return true;
    }
    return false;
}

/* A LongString owned by a scope; appends update s. */
struct LongText {
    char *s;
    LongText() : s(NewLongString()) {}
    ~LongText() { DisposeString(s); }
    LongText(const LongText &) = delete;
    LongText &operator=(const LongText &) = delete;
};

/* ---- sinks ---- */

/* Where a finished line goes: a text tag, or the error callback. */
enum { TO_ERROR = -1 };

class LineSink {
public:
    explicit LineSink(int tag) : tag_(tag) {}
    void Put(void *data, int c)
    {
        if (c < 0)
            return;
        if (c == '\n') {
            Send(data, true);
            return;
        }
        line_.push_back((char)c);
    }
    void PutText(void *data, const char *text)
    {
        for (const char *p = text; *p != '\0'; p++)
            Put(data, (unsigned char)*p);
    }
    /* The line so far goes out; an empty one only when evenEmpty. */
    void Send(void *data, bool evenEmpty)
    {
        if (!evenEmpty && line_.empty())
            return;
        std::string line;
        line.swap(line_);
        if (tag_ == TO_ERROR)
            CallError(ResultHandlerVector(), data, -1, line.c_str());
        else
            CallText(ResultHandlerVector(), data, tag_, line.c_str());
        /* The buffer is kept for the next line unless the callback started
           one of its own meanwhile. */
        if (line_.empty()) {
            line.clear();
            line_.swap(line);
        }
    }
    void Drop() { line_.clear(); }

private:
    int tag_;
    std::string line_;
};

LineSink g_characters(TEXT_CHARACTERS);
LineSink g_printed(TEXT_LINE_PRINT);
LineSink g_diagnostics(TEXT_DIAGNOSTIC);
LineSink g_help(TEXT_HELP);
LineSink g_debug(TEXT_DEBUG);
LineSink g_warnings(TEXT_WARNING);
LineSink g_errors(TO_ERROR);

/* Printing into a sink: the printer's characters and errors. */
struct SinkTarget {
    LineSink *sink;
    void *data;
};

void SinkPutChar(void *user, int c)
{
    SinkTarget *t = static_cast<SinkTarget *>(user);
    t->sink->Put(t->data, c);
}

void SinkPrintError(void *user, const char *message)
{
    if (message != nullptr && message[0] != '\0')
        CallError(ResultHandlerVector(), static_cast<SinkTarget *>(user)->data, -1, message);
}

int BlockWidth()
{
    SWORD w = ResultHandlerBlock()->screenWidth;
    return w > 0 && w <= INT_MAX ? (int)w : 0;
}

/* ---- handlers ---- */

ALGEB FlushOutputLine(void *data, ALGEB)
{
    g_characters.Send(data, false);
    return GetNULL();
}

/* A sequence whose first element is text: that text, else null. */
const char *LeadingText(ALGEB args)
{
    Elements e(args);
    return IsNodeOfType(args, EXPSEQ) && e.count > 0 ? TextOf(e[0]) : nullptr;
}

ALGEB CharStreamHandler(void *data, ALGEB args)
{
    if (const char *text = LeadingText(args))
        g_characters.PutText(data, text);
    return GetNULL();
}

ALGEB DebugStreamHandler(void *data, ALGEB args)
{
    if (const char *text = LeadingText(args))
        g_debug.PutText(data, text);
    return GetNULL();
}

ALGEB LPrintStreamHandler(void *data, ALGEB args)
{
    IFVars *block = ResultHandlerBlock();
    /* The printers read their settings from the default image. */
    if (block != &defaultLumoVariables)
        CopyIFVars(&defaultLumoVariables, block);
    SinkTarget target = {&g_printed, data};
    PrintTavix(args, SinkPutChar, SinkPrintError, BlockWidth(), 0, 0, &target);
    g_printed.Send(data, false);
    return GetNULL();
}

ALGEB ResultStreamHandler(void *data, ALGEB args)
{
    if (ResultHandlerBlock()->prettyPrint != 0) {
        CallRealMath(ResultHandlerVector(), data, args);
        return GetNULL();
    }
    return LPrintStreamHandler(data, args);
}

/* `printlevel` holds 1 for the life of this; its value is back however the
   print ends. */
class PrintLevelScope {
public:
    PrintLevelScope() : name_(PrintLevelName())
    {
        if (name_ == 0)
            return;
        before_ = DAGWords(name_)[1];
        DAGWords(name_)[1] = ImmInt(1);
    }
    ~PrintLevelScope()
    {
        if (name_ != 0)
            DAGWords(name_)[1] = before_;
    }
    PrintLevelScope(const PrintLevelScope &) = delete;
    PrintLevelScope &operator=(const PrintLevelScope &) = delete;

private:
    static ALGEB PrintLevelName()
    {
        static const int index = [] {
            for (int i = 0; i < PREDEFINED_NAME_COUNT; i++)
                if (std::strcmp(kPredefinedNameTexts[i], "printlevel") == 0)
                    return i;
            return -1;
        }();
        return index >= 0 && IsNodeOfType(lumoNamesState[index], NAME) ? lumoNamesState[index] : 0;
    }
    ALGEB name_;
    ALGEB before_ = 0;
};

ALGEB DiagStreamHandler(void *data, ALGEB args)
{
    {
        PrintLevelScope level;
        SinkTarget target = {&g_diagnostics, data};
        /* PrintTavixList reads any node's words as elements; anything but a
           sequence is the one element of its own. */
        if (IsNodeOfType(args, EXPSEQ))
            PrintTavixList(args, 1, "", SinkPutChar, SinkPrintError, BlockWidth(), PRINT_UNQUOTED_TOP, 0,
                           &target);
        else
            PrintTavix(args, SinkPutChar, SinkPrintError, BlockWidth(), PRINT_UNQUOTED_TOP, 0, &target);
    }
    g_diagnostics.Send(data, false);
    return GetNULL();
}

ALGEB SetStreamHandler(void *, ALGEB args) { return setinterface(args, ResultHandlerBlock()); }

ALGEB GetStreamHandler(void *, ALGEB args) { return getinterface(args, ResultHandlerBlock()); }

ALGEB NullStreamHandler(void *, ALGEB) { return GetNULL(); }

ALGEB ErrorAnswer(const char *format, ALGEB argument)
{
    ALGEB seq = argument != 0 ? new3(HDR(EXPSEQ), strinstall(format), argument) : new2(HDR(EXPSEQ), strinstall(format));
    return new2(HDR(ERROR), seq);
}

ALGEB HelpStreamHandler(void *data, ALGEB args)
{
    static const char kHelpError[] = "Help error, ";
    Elements e(args);
    const char *op = e.count > 0 ? TextOf(e[0]) : nullptr;
    if (op == nullptr || std::strcmp(op, "print") != 0)
        return GetNULL();
    const char *text = e.count > 1 ? TextOf(e[1]) : nullptr;
    if (text == nullptr)
        text = "";
    if (std::strncmp(text, kHelpError, sizeof kHelpError - 1) == 0)
        return new2(HDR(ERROR), new2(HDR(EXPSEQ), strinstall(text + sizeof kHelpError - 1)));
    g_help.PutText(data, text);
    g_help.Send(data, true);
    return GetNULL();
}

int AppendToText(void *user, int c)
{
    char **text = static_cast<char **>(user);
    *text = AppendToString(*text, c);
    return 0;
}

ALGEB HelpPrintStreamHandler(void *, ALGEB args)
{
    RealMathOptions options;
    if (!GetDefaultRealMathOptions(1, 1, &options))
        return strinstall("");
    options.pageWidth = 72;
    LongText text;
    RealMathText(args, &options, AppendToText, nullptr, &text.s);
    return strinstall(text.s);
}

ALGEB StopStreamHandler(void *data, ALGEB)
{
    g_characters.Send(data, false);
    CallText(ResultHandlerVector(), data, TEXT_END, "");
    return GetNULL();
}

/* Bytes as kilobytes for the callback, which takes a long. */
long Kilobytes(ALGEB x)
{
    double kb;
    if (IsInteger(x) && FitIntoWord(x))
        kb = (double)(IntegerValue(x) / 1024);
    else
        kb = std::trunc(FloatValue(x) / 1024);
    if (!(kb == kb))
        return 0;
    if (kb >= (double)LONG_MAX)
        return LONG_MAX;
    if (kb <= (double)LONG_MIN)
        return LONG_MIN;
    return (long)kb;
}

ALGEB StatusStreamHandler(void *data, ALGEB args)
{
    Elements e(args);
    if (e.count < 3)
        return GetNULL();
    double seconds = FloatValue(e[2]);
    CallStatus(ResultHandlerVector(), data, Kilobytes(e[0]), Kilobytes(e[1]), seconds == seconds ? seconds : 0.0);
    return GetNULL();
}

ALGEB CallReadLineCallBack(void *data, int debug)
{
    const char *line = CallReadLine(ResultHandlerVector(), data, debug);
    if (line == nullptr)
        return GetNULL();
    size_t n = std::strlen(line);
    if (n == 0 || line[n - 1] == '\n')
        return strinstall(line);
    std::string withNewline(line, n);
    withNewline += '\n';
    return strinstall(withNewline.c_str());
}

ALGEB ReadLineStreamHandler(void *data, ALGEB) { return CallReadLineCallBack(data, 0); }

ALGEB DebugReadLineStreamHandler(void *data, ALGEB) { return CallReadLineCallBack(data, 1); }

/* The message's text, wrapped to the block's width, into sink line by line. */
void SendMessage(LineSink &sink, void *data, ALGEB args, const char *heading)
{
    std::unique_ptr<char, void (*)(char *)> text(FormatErrorMessage(args, heading, data), DisposeString);
    WrapMessage(text.get(), ResultHandlerBlock()->screenWidth);
    sink.PutText(data, text.get());
}

ALGEB ExceptStreamHandler(void *data, ALGEB args)
{
    Elements e(args);
    if (e.count < 2 || TextOf(e[1]) == nullptr)
        args = new3(HDR(EXPSEQ), e.count > 0 ? e[0] : ImmInt(0), naminstall("invalid EXCEPTION structure"));
    ALGEB first = Elements(args)[0];
    bool system = (IsImmInt(first) && ImmValue(first) > 0) || (IsNodeOfType(first, INTPOS) && FitIntoWord(first));
    SendMessage(g_errors, data, args, system ? "System error" : "Error");
    return GetNULL();
}

ALGEB WarnStreamHandler(void *data, ALGEB args)
{
    Elements e(args);
    int64_t level;
    if (e.count < 2 || !WordCount(e[0], &level) || TextOf(e[1]) == nullptr)
        return ExceptStreamHandler(
            data, new3(HDR(EXPSEQ), e.count > 0 ? e[0] : ImmInt(0), naminstall("invalid WARNING structure")));
    if (ResultHandlerBlock()->warningLevel < level)
        return GetNULL();
    SendMessage(g_warnings, data, args, "Warning");
    return GetNULL();
}

ALGEB RedirectStreamHandler(void *data, ALGEB args)
{
    Elements e(args);
    const char *name = e.count == 2 ? TextOf(e[0]) : nullptr;
    int done = name != nullptr ? CallRedirect(ResultHandlerVector(), data, name, IsZeroFlag(e[1]) ? "wt" : "at")
                               : CallRedirect(ResultHandlerVector(), data, nullptr, nullptr);
    return naminstall(done != 0 ? "true" : "false");
}

ALGEB PlotStreamHandler(void *data, ALGEB args)
{
    PlotToCallBack(data, args, 2, ResultHandlerVector());
    return GetNULL();
}

ALGEB Plot3DStreamHandler(void *data, ALGEB args)
{
    PlotToCallBack(data, args, 3, ResultHandlerVector());
    return GetNULL();
}

void AppendPrinted(void *user, int c)
{
    if (c >= 0) {
        char **text = static_cast<char **>(user);
        *text = AppendToString(*text, c);
    }
}

/* expr printed as the language writes it (flags), a new LongString. */
char *Printed(ALGEB expr, int flags)
{
    char *text = NewLongString();
    PrintTavix(expr, AppendPrinted, nullptr, BlockWidth(), flags, 0, &text);
    return text;
}

ALGEB CallBackStreamHandler(void *data, ALGEB args)
{
    /* A text of this call's own: the callback may evaluate again and bring
       another CALLBACK here before it returns. */
    std::unique_ptr<char, void (*)(char *)> text(Printed(args, 0), DisposeString);
    const char *answer = CallCallBack(ResultHandlerVector(), data, text.get());
    text.reset();
    return AnswerExpression(data, answer, false);
}

ALGEB GenericStreamCallBack(void *data, const char *name, ALGEB args)
{
    Elements e(args);
    std::vector<std::unique_ptr<char, void (*)(char *)>> owned;
    std::vector<char *> texts;
    owned.reserve(e.count);
    texts.reserve(e.count + 1);
    for (size_t i = 0; i < e.count; i++) {
        owned.emplace_back(Printed(e[i], PRINT_NO_ESCAPES), DisposeString);
        texts.push_back(owned.back().get());
    }
    texts.push_back(nullptr);
    int nargs = e.count > (size_t)INT_MAX ? INT_MAX : (int)e.count;
    const char *answer = CallStream(ResultHandlerVector(), data, name, nargs, texts.data());
    owned.clear();
    return AnswerExpression(data, answer, true);
}

/* A command refused (system calls disabled, no shell) is told to the
   embedder; the command still does not run. */
ALGEB ReportSystemError(const char *message, void *data)
{
    if (message != nullptr && message[0] != '\0')
        CallError(ResultHandlerVector(), data, -1, message);
    return 0;
}

ALGEB SystemStreamHandler(void *data, ALGEB args)
{
    ErrorProcGuard refusals(ReportSystemError, data);
    Elements e(args);
    const char *op = e.count >= 2 && IsNodeOfType(e[0], NAME) ? NodeText(e[0]) : nullptr;
    const char *text = op != nullptr ? TextOf(e[1]) : nullptr;
    if (text == nullptr)
        return GetNULL();
    if (std::strcmp(op, "system") == 0) {
        std::fflush(stdout);
        /* callsys works on its text in place: never on the node's own, which
           the unique table may share. */
        std::string command(text);
        return NewInteger(callsys(command.data()));
    }
    if (std::strcmp(op, "ssystem") == 0) {
        int64_t limit = 0;
        if (e.count > 2 && IsImmInt(e[2]))
            limit = (int64_t)ImmValue(e[2]);
        std::fflush(stdout);
        return ssystem(text, limit > INT_MAX ? INT_MAX : limit < INT_MIN ? INT_MIN : (int)limit);
    }
    if (std::strcmp(op, "currentdir") == 0) {
        if (chdirUTF8(text) != 0)
            return ErrorAnswer("failed to change directory to \"%1\"", e[1]);
        return GetNULL();
    }
    return GetNULL();
}

struct Registration {
    const char *name;
    StreamHandler handler;
};

const Registration kHandlers[] = {
    {"DONE", FlushOutputLine},
    {"INTR", FlushOutputLine},
    {"RESULT", ResultStreamHandler},
    {"PRINT", ResultStreamHandler},
    {"CHAR", CharStreamHandler},
    {"DEBUG", DebugStreamHandler},
    {"EXCEPT", ExceptStreamHandler},
    {"LPRINT", LPrintStreamHandler},
    {"INFO", LPrintStreamHandler},
    {"DIAG", DiagStreamHandler},
    {"SET", SetStreamHandler},
    {"GET", GetStreamHandler},
    {"START", NullStreamHandler},
    {"RESTART", NullStreamHandler},
    {"LOGO", NullStreamHandler},
    {"HELP", HelpStreamHandler},
    {"HELPPRINT", HelpPrintStreamHandler},
    {"STOP", StopStreamHandler},
    {"STATUS", StatusStreamHandler},
    {"READLINE", ReadLineStreamHandler},
    {"DEBUG_READLINE", DebugReadLineStreamHandler},
    {"WARN", WarnStreamHandler},
    {"REDIRECT", RedirectStreamHandler},
    {"PLOT", PlotStreamHandler},
    {"PLOT3D", Plot3DStreamHandler},
    {"CALLBACK", CallBackStreamHandler},
    {"SYSTEM", SystemStreamHandler},
};

} // namespace

extern "C" int IsZeroFlag(ALGEB x)
{
    if (IsImmInt(x))
        return ImmValue(x) == 0;
    if (IsHFloatWord(x) || IsNodeOfType(x, HFLOAT) || IsNodeOfType(x, FLOAT))
        return FloatValue(x) == 0.0;
    if (IsNodeOfType(x, COMPLEX)) {
        for (ALGEB i = 1; i < DAGLength(x); i++) {
            ALGEB part = DAGElem(x, i);
            if (IsNodeOfType(part, COMPLEX) || !IsZeroFlag(part))
                return false;
        }
        return DAGLength(x) > 1;
    }
    return false;
}

ResultHandlerSession *ResultHandlerState(void) { return &g_session; }

IFVars *ResultHandlerBlock(void)
{
    IFVars *block = Entry().block;
    return block != nullptr ? block : &defaultLumoVariables;
}

const CallBackVector *ResultHandlerVector(void) { return Entry().vector; }

void RegisterResultHandlers(void)
{
    StreamTable *table = CreateDefaultStreamTable(30);
    for (const Registration &r : kHandlers)
        AddStreamHandler(table, r.name, r.handler);
    SetGenericStreamHandler(table, GenericStreamCallBack);
}

void DropPendingLines(void)
{
    for (LineSink *sink : {&g_characters, &g_printed, &g_diagnostics, &g_help, &g_debug, &g_warnings, &g_errors})
        sink->Drop();
}

IFVars *InitializeKernelResultHandler(int32_t kernelId)
{
    if (kernelId < 1 || kernelId > RESULT_HANDLER_MAX_KERNEL_ID)
        return nullptr;
    /* Once per process, and again when the table was deleted since: a
       kernel started then would otherwise have nobody to take its streams. */
    if (!g_registered || DefaultStreamTable == nullptr) {
        RegisterResultHandlers();
        g_registered = true;
    }
    if ((size_t)kernelId > g_blocks.size()) {
        try {
            g_blocks.resize((size_t)kernelId, nullptr);
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
    }
    IFVars *&block = g_blocks[(size_t)kernelId - 1];
    if (block == nullptr) {
        IFVars *made = static_cast<IFVars *>(std::calloc(1, sizeof(IFVars)));
        if (made == nullptr || !CopyIFVars(made, &defaultLumoVariables)) {
            std::free(made);
            return nullptr;
        }
        made->prettyPrint = 0;
        made->screenWidth = 0;
        block = made;
    }
    Entry().block = block;
    return block;
}

void SetSessionCallBacks(const CallBackVector *vector) { Entry().vector = vector; }

IFVars *GetKernelIFVars(int32_t kernelId)
{
    if (kernelId < 1 || (size_t)kernelId > g_blocks.size())
        return nullptr;
    return g_blocks[(size_t)kernelId - 1];
}

ALGEB Identity(ALGEB value) { return value; }
