/*
** Registering an embedder's callbacks with a connection and announcing them
** to the kernel.
**
** The kernel is told which of the callbacks exist (so that it sends only what
** someone will take); the vector itself stays on the client, where the loops
** that serve the kernel's requests call it. A vector given to the connection
** is the connection's from then on: the one it replaces is freed, and the
** last one goes with the record.
*/
#include "connection/client_api.h"

#include <cstdlib>
#include <cstring>

#include "connection/client_request.h"
#include "connection/kernel.h"
#include "connection/streamtable.h"

using clientapi::Request;

void (*TavixPostRestartCallBack)(void *data) = nullptr;

namespace {

const char kNoConnection[] = "no connection to the kernel";

char *NewText(const char *text)
{
    size_t n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(n));
    if (copy != nullptr)
        std::memcpy(copy, text, n);
    return copy;
}

/* The record's vector, made (empty) when it has none. */
CallBackVector *VectorOf(TavixKernel *k)
{
    if (k->callbacks == nullptr)
        k->callbacks = static_cast<CallBackVector *>(std::calloc(1, sizeof(CallBackVector)));
    return k->callbacks;
}

} // namespace

char *RegisterCallbacks(TavixKernel *k, CallBackVector *v)
{
    if (v == nullptr)
        return NewText("no callbacks were given");
    // The kernel's order, which is not the vector's.
    const bool present[10] = {
        v->textCallBack != nullptr,     v->errorCallBack != nullptr,    v->statusCallBack != nullptr,
        v->plotCallBack != nullptr,     v->realMathCallBack != nullptr, v->readLineCallBack != nullptr,
        v->redirectCallBack != nullptr, v->callBackCallBack != nullptr, v->streamCallBack != nullptr,
        v->queryInterrupt != nullptr};
    char flags[11];
    for (int i = 0; i < 10; i++)
        flags[i] = present[i] ? '1' : '0';
    flags[10] = '\0';

    Request r(k, OP_REGISTER_CALLBACKS);
    r.Text(flags);
    int answer = 0;
    if (!r.Send() || !r.ReplyByte(&answer))
        return NewText(kNoConnection);
    if (answer == REGISTER_CALLBACKS_REFUSED) {
        char *refusal = nullptr;
        if (!r.ReplyString(&refusal))
            return NewText(kNoConnection);
        // A refusal without words is still a refusal.
        return refusal != nullptr ? refusal : NewText("");
    }
    if (k->callbacks != v)
        std::free(k->callbacks);
    k->callbacks = v;
    return nullptr;
}

int TavixClientRegisterPostRestartCallBack(TavixKernel *k, void (*callback)(void *data))
{
    TavixPostRestartCallBack = callback;
    Request r(k, OP_REGISTER_POST_RESTART);
    return r.Send() ? 1 : 0;
}

int TavixClientRegisterRestartCallBack(TavixKernel *k, void (*callback)(void *data))
{
    if (k == nullptr)
        return 0;
    CallBackVector *v = VectorOf(k);
    if (v == nullptr)
        return 0;
    v->restartCallBack = callback;
    Request r(k, OP_REGISTER_RESTART);
    return r.Send() ? 1 : 0;
}

void TavixClientRegisterPlotCallBack(TavixKernel *k, void (*callback)(void *data, void *plot))
{
    if (k == nullptr)
        return;
    if (CallBackVector *v = VectorOf(k))
        v->plotCallBack = callback;
}

const char *TavixClientRegisterStreamCallBack(TavixKernel *, const char *name, StreamHandler handler)
{
    return AddStreamHandler(nullptr, name, handler);
}
