/*
** The callback stack and frontcore's default callbacks. An entry keeps a
** copy of the vector pushed, so the result handler reads slots that stay
** put however the embedder treats its own record while it is pushed; the
** defaults speak through the top entry's text and error callbacks.
*/
#include "connection/callbackstack.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "connection/apitrace.h"
#include "connection/callbackcalls.h"
#include "connection/realmath.h"
#include "connection/resulthandler.h"
#include "core/longstring.h"
#include "layout/layout.h"
#include "plot/plot.h"

namespace {

// Zero-initialised, so depth starts at 0 and every line buffer starts null. The entries sit in
// static storage, so an entry's address stays valid across pushes and pops; SetSessionCallBacks is
// handed such addresses.
CallBackStack g_stack = {};

// With nothing pushed this is entry 0, whose vector slots are all null because pushes start at
// entry 1.
CallBackStackEntry &Top() { return g_stack.entries[g_stack.depth]; }

// Writes into the caller's own record, not a copy. textCallBack has no default because the error
// and status defaults themselves speak through it, and restartCallBack stays null if it was null.
void Fill(CallBackVector *v)
{
    if (v->errorCallBack == nullptr)
        v->errorCallBack = DefaultErrorCallBack;
    if (v->statusCallBack == nullptr)
        v->statusCallBack = DefaultStatusCallBack;
    if (v->plotCallBack == nullptr)
        v->plotCallBack = DefaultPlotCallBack;
    if (v->realMathCallBack == nullptr)
        v->realMathCallBack = DefaultRealMathCallBack;
    if (v->readLineCallBack == nullptr)
        v->readLineCallBack = DefaultReadLineCallBack;
    if (v->redirectCallBack == nullptr)
        v->redirectCallBack = DefaultRedirectCallBack;
    if (v->callBackCallBack == nullptr)
        v->callBackCallBack = DefaultCallBackCallBack;
    if (v->queryInterrupt == nullptr)
        v->queryInterrupt = DefaultQueryInterrupt;
    if (v->streamCallBack == nullptr)
        v->streamCallBack = DefaultStreamCallBack;
}

// Resetting the pointer after disposal makes a second call harmless.
void ReleaseLine(CallBackStackEntry &e)
{
    if (e.lineBuffer != nullptr)
        DisposeString(e.lineBuffer);
    e.lineBuffer = nullptr;
}

} // namespace

CallBackStack *CallBackStackState(void) { return &g_stack; }

const CallBackVector *TopCallBacks(void) { return &Top().vector; }

// The vector is completed before the depth check, so a refusal on a full stack finds errorCallBack
// set. The ninth push takes depth from 8 to 9; a tenth finds 9, leaves the stack untouched and
// returns 0.
int UpdateStack(int32_t kernelId, CallBackVector *vector, void *data)
{
    int pushed = 0;
    if (vector != nullptr && vector->textCallBack != nullptr) {
        Fill(vector);
        if (g_stack.depth < CALLBACK_STACK_MAX_DEPTH) {
            g_stack.depth++;
            CallBackStackEntry &e = Top();
            e.kernelId = kernelId;
            e.vector = *vector;
            ReleaseLine(e);
            // The session gets the address of the entry's copy, so later changes to the embedder's
            // record do not reach it.
            SetSessionCallBacks(&e.vector);
            pushed = 1;
        } else {
            CallError(vector, data, -1, "too many recursive calls to TavixEvaluate");
        }
    } else if (vector == nullptr || vector->errorCallBack == nullptr) {
        std::fputs("Lintorf2: no textCallBack was supplied\n", stderr);
        // Flushed here because abort need not flush open streams.
        std::fflush(stderr);
        TraceAPICall("TavixEvaluate", "abort()");
        std::abort();
    } else {
        CallError(vector, data, -1, "no textCallBack was supplied");
    }
    TraceAPICall("TavixEvaluate", "return");
    return pushed;
}

// The line buffer must go while the entry is still the top one, since Top() follows depth.
void PopCallBackStack(void)
{
    if (g_stack.depth <= 0)
        return;
    ReleaseLine(Top());
    g_stack.depth--;
    if (g_stack.depth > 0)
        SetSessionCallBacks(&Top().vector);
}

// A negative offset means there is no position to report, so the message goes out unchanged.
// Otherwise offset 12 with "syntax error" gives "at offset 12, syntax error".
void DefaultErrorCallBack(void *data, long offset, const char *message)
{
    if (offset < 0) {
        CallText(TopCallBacks(), data, TEXT_ERROR, message);
        return;
    }
    char *text = NewLongString();
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "at offset %ld, ", offset);
    // The append returns the string to use from then on, so its result replaces the old pointer.
    text = AppendStringToString(text, prefix);
    text = AppendStringToString(text, message != nullptr ? message : "");
    CallText(TopCallBacks(), data, TEXT_ERROR, text);
    DisposeString(text);
}

void DefaultStatusCallBack(void *data, long kilobytesUsed, long kilobytesAllocated, double cpuSeconds)
{
    if (g_stack.depth < 0)
        return;
    /* The seconds as "%1.2f" writes them in the C locale: printf would take
       the decimal comma of an embedding program's locale into a line that
       people and programs read with a point. */
    char seconds[352];
    // The largest double needs 309 digits before the point; sign, point and two decimals make 313
    // characters, which fit. to_chars writes no terminator, so one byte is held back for it.
    char *end = std::to_chars(seconds, seconds + sizeof seconds - 1, cpuSeconds, std::chars_format::fixed, 2).ptr;
    *end = '\0';
    char text[512];
    std::snprintf(text, sizeof text, "kilobytes used=%ld, alloc=%ld, time=%s", kilobytesUsed, kilobytesAllocated,
                  seconds);
    CallText(TopCallBacks(), data, TEXT_STATUS, text);
}

void DefaultPlotCallBack(void *data, void *plot)
{
    CallError(TopCallBacks(), data, -1, "plotting was not implemented by the application");
    /* The plot was handed over to be kept; nobody here will draw it. */
    PlotDispose(static_cast<QPlot *>(plot));
}

char *DefaultReadLineCallBack(void *data, int)
{
    CallError(TopCallBacks(), data, -1, "readline was not implemented by the application");
    return nullptr;
}

// A call with both name and mode null passes without a report; the answer is 0 either way.
int DefaultRedirectCallBack(void *data, const char *name, const char *mode)
{
    if (name != nullptr || mode != nullptr)
        CallError(TopCallBacks(), data, -1, "redirection was not implemented by the application");
    return 0;
}

char *DefaultCallBackCallBack(void *data, const char *)
{
    CallError(TopCallBacks(), data, -1, "callback was not implemented by the application");
    return nullptr;
}

char *DefaultStreamCallBack(void *data, const char *name, int, char **)
{
    CallStreamError(TopCallBacks(), data, name, "generic streams are not handled by the application");
    return nullptr;
}

int DefaultQueryInterrupt(void *) { return 0; }

// Characters gather until a newline, which is not stored itself. A newline with nothing gathered
// still sends an empty line.
int RealMathLineSink(void *data, int character)
{
    CallBackStackEntry &e = Top();
    if (character != '\n') {
        if (e.lineBuffer == nullptr)
            e.lineBuffer = NewLongString();
        e.lineBuffer = AppendToString(e.lineBuffer, character);
        return 0;
    }
    char *line = e.lineBuffer != nullptr ? e.lineBuffer : NewLongString();
    // The entry gives up the line before the callback runs, so code that reaches this entry
    // meanwhile can neither extend nor free it.
    e.lineBuffer = nullptr;
    CallText(&e.vector, data, TEXT_MATH, line);
    DisposeString(line);
    return 0;
}

// RealMathText feeds the sink, which sends each line ended by a newline; what remains is sent
// here. For "ab\ncd" the sink sends "ab" and this function sends "cd".
void DefaultRealMathCallBack(void *data, ALGEB expression)
{
    // Drops any partial line left in the entry, which would otherwise be put in front of this
    // expression's first line.
    ReleaseLine(Top());
    RealMathOptions options;
    // When no default options are obtained for the entry's kernel, they are built from the default
    // XPP arguments instead.
    if (!GetDefaultRealMathOptions(Top().kernelId, 1, &options)) {
        XPPArgs args;
        DefaultXPPArgs(4, &args, nullptr);
        RealMathOptionsFromArgs(&args, &options);
    }
    RealMathText(expression, &options, RealMathLineSink, nullptr, data);
    CallBackStackEntry &e = Top();
    char *rest = e.lineBuffer;
    e.lineBuffer = nullptr;
    // Output that ended in a newline leaves no buffer, so no extra empty line follows.
    if (rest != nullptr && rest[0] != '\0')
        CallText(&e.vector, data, TEXT_MATH, rest);
    if (rest != nullptr)
        DisposeString(rest);
}
