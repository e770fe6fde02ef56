/*
** The traced calls into an embedder's callbacks. The trace lines' shapes
** are fixed: an embedder's hook may parse them.
**
** The callbacks are C functions, but an embedder in C++ may throw out of
** one. Let through, the exception would leave the loop that called it in
** the middle of a message, with the kernel still sending (or waiting for
** an answer) and the callback stack and the record's busy mark left as they
** were: the next call would read the rest of this evaluation as its reply.
** So a callback that throws counts as one that returned nothing.
*/
#include "connection/callbackcalls.h"

#include <stdint.h>

#include <charconv>

#include "connection/apitrace.h"

namespace {

const char *Shown(const char *text) { return text != nullptr ? text : ""; }

void *Address(ALGEB x) { return reinterpret_cast<void *>(static_cast<uintptr_t>(x)); }

/* call() as the embedder's callback is called: its result, or fallback
   when it throws. */
template <typename R, typename F> R Guarded(R fallback, F call)
{
    try {
        return call();
    } catch (...) {
        return fallback;
    }
}

template <typename F> void Guarded(F call)
{
    try {
        call();
    } catch (...) {
    }
}

} // namespace

void CallText(const CallBackVector *v, void *data, int tag, const char *text)
{
    if (v == nullptr || v->textCallBack == nullptr)
        return;
    TraceAPICall("textCallBack", "data=%p,tag=%d,output=\"%.*s\"", data, tag, TraceTextBytes(Shown(text)),
                 Shown(text));
    Guarded([&] { v->textCallBack(data, tag, Shown(text)); });
}

void CallError(const CallBackVector *v, void *data, long offset, const char *message)
{
    if (v == nullptr || v->errorCallBack == nullptr)
        return;
    TraceAPICall("errorCallBack", "data=%p,offset=%ld,msg=\"%.*s\"", data, offset,
                 TraceTextBytes(Shown(message)), Shown(message));
    Guarded([&] { v->errorCallBack(data, offset, Shown(message)); });
}

void CallStreamError(const CallBackVector *v, void *data, const char *stream, const char *message)
{
    if (v == nullptr || v->errorCallBack == nullptr)
        return;
    TraceAPICall("errorCallBack", "data=%p,stream=%s,msg=\"%s\"", data, Shown(stream), Shown(message));
    Guarded([&] { v->errorCallBack(data, -1, Shown(message)); });
}

void CallStatus(const CallBackVector *v, void *data, long kilobytesUsed, long kilobytesAllocated,
                double cpuSeconds)
{
    if (v == nullptr || v->statusCallBack == nullptr)
        return;
    /* "%1.3f" as the C locale writes it: the embedding program's locale
       would put a decimal comma into a line its hook parses. */
    char seconds[352];
    *std::to_chars(seconds, seconds + sizeof seconds - 1, cpuSeconds, std::chars_format::fixed, 3).ptr = '\0';
    TraceAPICall("statusCallBack", "data=%p,bytesUsed=%ld,bytesAlloc=%ld,cpuTime=%s", data, kilobytesUsed,
                 kilobytesAllocated, seconds);
    Guarded([&] { v->statusCallBack(data, kilobytesUsed, kilobytesAllocated, cpuSeconds); });
}

char *CallReadLine(const CallBackVector *v, void *data, int debug)
{
    if (v == nullptr || v->readLineCallBack == nullptr)
        return nullptr;
    TraceAPICall("readLineCallBack", "data=%p debug=%ld", data, static_cast<long>(debug));
    return Guarded(static_cast<char *>(nullptr), [&] { return v->readLineCallBack(data, debug); });
}

int CallRedirect(const CallBackVector *v, void *data, const char *name, const char *mode)
{
    if (v == nullptr || v->redirectCallBack == nullptr)
        return 0;
    if (name != nullptr && mode != nullptr)
        TraceAPICall("redirectCallBack", "data=%p,name=\"%.*s\",mode=\"%.10s\"", data, TraceTextBytes(name),
                     name, mode);
    else
        TraceAPICall("redirectCallBack", "data=%p,name=NULL,mode=NULL", data);
    return Guarded(0, [&] { return v->redirectCallBack(data, name, mode); });
}

char *CallStream(const CallBackVector *v, void *data, const char *name, int nargs, char **args)
{
    if (v == nullptr || v->streamCallBack == nullptr)
        return nullptr;
    TraceAPICall("streamCallBack", "data=%p,stream=\"%s\",nargs=%lld", data, Shown(name),
                 static_cast<long long>(nargs));
    return Guarded(static_cast<char *>(nullptr), [&] { return v->streamCallBack(data, Shown(name), nargs, args); });
}

int CallQueryInterrupt(const CallBackVector *v, void *data)
{
    if (v == nullptr || v->queryInterrupt == nullptr)
        return 0;
    return Guarded(0, [&] { return v->queryInterrupt(data); });
}

char *CallCallBack(const CallBackVector *v, void *data, const char *text)
{
    if (v == nullptr || v->callBackCallBack == nullptr)
        return nullptr;
    TraceAPICall("callBackCallBack", "data=%p,output=\"%.*s\"", data, TraceTextBytes(Shown(text)),
                 Shown(text));
    return Guarded(static_cast<char *>(nullptr), [&] { return v->callBackCallBack(data, Shown(text)); });
}

void CallPlot(const CallBackVector *v, void *data, void *plot)
{
    if (v == nullptr || v->plotCallBack == nullptr)
        return;
    TraceAPICall("plotCallBack", "data=%p,plot=%p", data, plot);
    Guarded([&] { v->plotCallBack(data, plot); });
}

void CallRestart(const CallBackVector *v, void *data)
{
    if (v == nullptr || v->restartCallBack == nullptr)
        return;
    Guarded([&] { v->restartCallBack(data); });
}

void CallRealMath(const CallBackVector *v, void *data, ALGEB expression)
{
    if (v == nullptr || v->realMathCallBack == nullptr)
        return;
    TraceAPICall("realMathCallBack", "data=%p,expr=%p", data, Address(expression));
    Guarded([&] { v->realMathCallBack(data, expression); });
}
