/*
** The client API's calls on single values: conversions both ways, questions
** about a value, errors and printing through the kernel, lists and general
** nodes, garbage-collection protection, features.
**
** Every call is one request and, where the kernel answers, its reply; what
** a call returns after a broken connection is 0 or null, never bytes of a
** reply that did not come.
*/
#include "connection/client_api.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "connection/client_request.h"
#include "connection/kernel.h"

using clientapi::Request;
using clientapi::WordReply;

namespace {

/* Words of GetElems read per receive: the array grows by what has arrived,
   never by the count the kernel claims. */
const int32_t kElemsPerRead = 4096;

/* The kernel's answer text, or null when it sent none or an empty one. */
char *NonEmptyText(Request &r)
{
    char *text = nullptr;
    if (!r.Send() || !r.ReplyString(&text))
        return nullptr;
    if (text != nullptr && text[0] == '\0') {
        std::free(text);
        return nullptr;
    }
    return text;
}

/* A count and its values as the kernel reads them: n words follow the
   count, so a count the array cannot back (negative, or values missing)
   would leave the kernel waiting for words that never come, or would take
   the next request's bytes for them. */
bool ValuesUsable(int n, const ALGEB *values)
{
    return n >= 0 && (n == 0 || values != nullptr);
}

int ReplyByteOf(Request &r)
{
    int b = 0;
    return r.Send() && r.ReplyByte(&b) ? b : 0;
}

} // namespace

/* ---- machine values to kernel values ---- */

ALGEB TavixClientToTavixInteger(TavixKernel *k, int64_t value)
{
    Request r(k, OP_TO_INTEGER);
    r.Word(static_cast<ALGEB>(value));
    return WordReply(r);
}

ALGEB TavixClientToTavixInteger64(TavixKernel *k, int64_t value)
{
    Request r(k, OP_TO_TAVIX_INTEGER64);
    r.Raw(&value, sizeof value);
    return WordReply(r);
}

ALGEB TavixClientToTavixFloat(TavixKernel *k, double value)
{
    Request r(k, OP_TO_TAVIX_FLOAT);
    r.Raw(&value, sizeof value);
    return WordReply(r);
}

ALGEB TavixClientToTavixName(TavixKernel *k, const char *text, int global)
{
    Request r(k, OP_TO_TAVIX_NAME);
    r.Byte(global != 0 ? 1 : 0).Text(text);
    return WordReply(r);
}

ALGEB TavixClientToTavixNULL(TavixKernel *k)
{
    Request r(k, OP_TO_TAVIX_NULL);
    return WordReply(r);
}

ALGEB TavixClientToTavixString(TavixKernel *k, const char *text)
{
    Request r(k, OP_TO_TAVIX_STRING);
    r.Text(text);
    return WordReply(r);
}

ALGEB TavixClientToTavixComplexFloat(TavixKernel *k, ALGEB re, ALGEB im)
{
    Request r(k, OP_TO_TAVIX_COMPLEX_FLOAT);
    r.Word(re).Word(im);
    return WordReply(r);
}

/* ---- kernel values to machine values ---- */

TavixComplexFloat64 TavixClientTavixToComplexFloat64(TavixKernel *k, ALGEB value)
{
    Request r(k, OP_TO_COMPLEX_FLOAT64);
    r.Word(value);
    unsigned char raw[16];
    TavixComplexFloat64 z = {0, 0};
    if (r.Send() && r.Reply(raw, sizeof raw)) {
        std::memcpy(&z.re, raw, 8);
        std::memcpy(&z.im, raw + 8, 8);
    }
    return z;
}

double TavixClientTavixToFloat64(TavixKernel *k, ALGEB value)
{
    Request r(k, OP_TO_FLOAT64);
    r.Word(value);
    double d = 0;
    return r.Send() && r.Reply(&d, sizeof d) ? d : 0;
}

int64_t TavixClientTavixToInteger64(TavixKernel *k, ALGEB value)
{
    Request r(k, OP_TO_INTEGER64);
    r.Word(value);
    int64_t v = 0;
    return r.Send() && r.Reply(&v, sizeof v) ? v : 0;
}

SWORD TavixClientTavixToM_INT(TavixKernel *k, ALGEB value)
{
    Request r(k, OP_TO_M_INT);
    r.Word(value);
    return static_cast<SWORD>(WordReply(r));
}

char *TavixClientTavixToString(TavixKernel *k, ALGEB value)
{
    Request r(k, OP_TO_STRING);
    r.Word(value);
    char *text = nullptr;
    return r.Send() && r.ReplyString(&text) ? text : nullptr;
}

/* ---- questions about values ---- */

SWORD TavixClientNumArgs(TavixKernel *k, ALGEB value)
{
    Request r(k, OP_NUM_ARGS);
    r.Word(value);
    return static_cast<SWORD>(WordReply(r));
}

int32_t TavixClientIsProperty(TavixKernel *k, ALGEB value, int property)
{
    Request r(k, OP_IS_PROPERTY, false);
    r.Word(value).Byte(property);
    int32_t answer = 0;
    return r.Send() && r.ReplyInt32(&answer) ? answer : 0;
}

int32_t TavixClientGetTavixID(TavixKernel *k, ALGEB value)
{
    Request r(k, OP_GET_TAVIX_ID);
    r.Word(value);
    int32_t id = 0;
    return r.Send() && r.ReplyInt32(&id) ? id : 0;
}

char *TavixClientAddressOf(TavixKernel *k, ALGEB value, char *buffer)
{
    if (buffer == nullptr)
        return nullptr;
    buffer[0] = '\0';
    Request r(k, OP_ADDRESS_OF, false);
    r.Word(value);
    char *text = nullptr;
    if (!r.Send() || !r.ReplyString(&text))
        return nullptr;
    if (text != nullptr && std::strlen(text) < TAVIX_ADDRESS_TEXT_SIZE)
        std::strcpy(buffer, text);
    std::free(text);
    return buffer;
}

int TavixClientStartGUI(TavixKernel *k)
{
    Request r(k, OP_START_GUI, false);
    return ReplyByteOf(r);
}

int GetRUnit0(TavixKernel *k)
{
    Request r(k, OP_GET_RUNIT0, false);
    return ReplyByteOf(r);
}

/* ---- errors and printing ---- */

int TavixClientError0(TavixKernel *k, const char *message)
{
    Request r(k, OP_ERROR);
    r.Text(message).Int32(0);
    return r.Send() ? 1 : 0;
}

int TavixClientError1(TavixKernel *k, const char *message, ALGEB value1)
{
    Request r(k, OP_ERROR);
    r.Text(message).Int32(1).Word(value1);
    return r.Send() ? 1 : 0;
}

int TavixClientError2(TavixKernel *k, const char *message, ALGEB value1, ALGEB value2)
{
    Request r(k, OP_ERROR);
    r.Text(message).Int32(2).Word(value1).Word(value2);
    return r.Send() ? 1 : 0;
}

int TavixClientPrintf(TavixKernel *k, const char *text)
{
    Request r(k, OP_PRINTF);
    r.Text(text);
    return r.Send() ? 1 : 0;
}

int TavixClientALGEB_Printf(TavixKernel *k, const char *format, int n, const ALGEB *values)
{
    if (!ValuesUsable(n, values))
        return 0;
    Request r(k, OP_ALGEB_PRINTF);
    r.Text(format).Int32(n).Words(n, values);
    return r.Send() ? n : 0;
}

ALGEB TavixClientSafeSprintf(TavixKernel *k, const char *format, ALGEB v1, ALGEB v2, ALGEB v3, ALGEB v4, ALGEB v5,
                             ALGEB v6, ALGEB v7, ALGEB v8, ALGEB v9, ALGEB v10)
{
    const ALGEB values[10] = {v1, v2, v3, v4, v5, v6, v7, v8, v9, v10};
    int n = 0;
    while (n < 10 && values[n] != 0)
        n++;
    Request r(k, OP_SAFE_SPRINTF);
    r.Text(format).Int32(n).Words(n, values);
    return WordReply(r);
}

/* ---- building and taking apart ---- */

ALGEB TavixClientCreateALGEB(TavixKernel *k, int type, int n, const ALGEB *values)
{
    if (!ValuesUsable(n, values))
        return 0;
    Request r(k, OP_CREATE_ALGEB);
    r.Int32(type).Int32(n).Words(n, values);
    return WordReply(r);
}

ALGEB TavixClientCreateList(TavixKernel *k, int n, const ALGEB *values)
{
    if (!ValuesUsable(n, values))
        return 0;
    Request r(k, OP_CREATE_LIST);
    r.Int32(n).Words(n, values);
    return WordReply(r);
}

ALGEB *TavixClientGetElems(TavixKernel *k, ALGEB value, int32_t *count)
{
    if (count != nullptr)
        *count = 0;
    Request r(k, OP_GET_ELEMS);
    r.Word(value);
    int32_t n = 0;
    if (!r.Send() || !r.ReplyInt32(&n))
        return nullptr;
    if (n < 0) {
        clientapi::Broken(k);
        return nullptr;
    }
    // Room for what has arrived: a claimed count costs nothing until its
    // words come. Words that memory cannot hold are still read, so that the
    // stream stays in step.
    ALGEB *elems = static_cast<ALGEB *>(std::malloc(sizeof(ALGEB)));
    bool kept = elems != nullptr;
    int32_t got = 0;
    size_t room = 1;
    unsigned char raw[8 * kElemsPerRead];
    while (got < n) {
        int32_t piece = n - got < kElemsPerRead ? n - got : kElemsPerRead;
        if (!r.Reply(raw, 8 * (size_t)piece)) {
            std::free(elems);
            return nullptr;
        }
        if (kept && (size_t)(got + piece) > room) {
            room = std::max((size_t)(got + piece), room * 2);
            ALGEB *grown = room > SIZE_MAX / sizeof(ALGEB)
                               ? nullptr
                               : static_cast<ALGEB *>(std::realloc(elems, sizeof(ALGEB) * room));
            kept = grown != nullptr;
            if (kept)
                elems = grown;
        }
        for (int32_t i = 0; kept && i < piece; i++) {
            uint64_t w = 0;
            for (int b = 7; b >= 0; b--)
                w = (w << 8) | raw[8 * i + b];
            elems[got + i] = static_cast<ALGEB>(w);
        }
        got += piece;
    }
    if (!kept) {
        std::free(elems);
        return nullptr;
    }
    if (count != nullptr)
        *count = n;
    return elems;
}

/* ---- the kernel's memory ---- */

int TavixClientGCProtect(TavixKernel *k, ALGEB value)
{
    Request r(k, OP_GC_PROTECT);
    r.Word(value);
    return r.Send() ? 1 : 0;
}

int TavixClientGCAllow(TavixKernel *k, ALGEB value)
{
    Request r(k, OP_GC_ALLOW);
    r.Word(value);
    return r.Send() ? 1 : 0;
}

/* ---- features and sessions ---- */

char *TavixClientAppendFeature(TavixKernel *k, const char *a, const char *b, const char *c, const char *d)
{
    Request r(k, OP_APPEND_FEATURE);
    r.Byte(1);
    for (const char *text : {a, b, c, d})
        r.Text(text != nullptr ? text : "");
    return NonEmptyText(r);
}

char *TavixletInitialize(TavixKernel *k, const char *text)
{
    // The text is the whole request: a string without an opcode.
    Request r(k, clientapi::kNoOpcode);
    r.Text(text != nullptr ? text : "");
    char *answer = nullptr;
    return r.Send() && r.ReplyString(&answer) ? answer : nullptr;
}
