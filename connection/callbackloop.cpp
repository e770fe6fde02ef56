/*
** The callback loop of embedders' evaluations, TavixClientEvaluate and
** TavixClientEvalProcedure around it, and the help lookup.
**
** Everything a message carries is read before its callback runs, and every
** answer goes out before the next message is read: a callback may evaluate
** again on the same connection (a nested loop), and it must find the stream
** at a message boundary. Only while the kernel waits for the message's
** answer, though: after any other message it goes on with the evaluation,
** and what it sends next would be taken for the nested one's (its end and
** result word given to the nested call, the nested call's to the outer
** one). Such an evaluation is refused before anything is sent. The
** callbacks are the embedder's C functions, so no exception leaves this
** file: a stream handler or callback that throws is taken as one that gave
** no answer.
*/
#include "connection/callbackloop.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "connection/callbackcalls.h"
#include "connection/callbackstack.h"
#include "connection/client_api.h"
#include "connection/client_request.h"
#include "connection/plotcallback.h"
#include "connection/replyloop.h"
#include "connection/status_poll.h"
#include "connection/stream_arguments.h"
#include "core/constants.h"
#include "core/longstring.h"
#include "core/uniquetab.h"
#include "help/tty_help.h"
#include "host/textfile.h"

namespace {

struct FreeText {
    void operator()(char *p) const { std::free(p); }
};
using Text = std::unique_ptr<char, FreeText>;

const char kInterfacePrefix[] = "INTERFACE_";

void ReportText(void *data, int tag, const char *text, const CallBackVector *v)
{
    CallText(v, data, tag, text);
}

/* A fatal report: the message through errorCallBack (or textCallBack as an
   error), then the end notice. Both carry null data, as they always have. */
void ReportFatal(TavixKernel *k, const char *message)
{
    const CallBackVector *v = k->callbacks;
    if (v != nullptr && v->errorCallBack != nullptr)
        CallError(v, nullptr, -1, message);
    else
        ReportText(nullptr, TEXT_ERROR, message, v);
    ReportText(nullptr, TEXT_END, "fatal error", v);
}

/* The C library's text for the current error; errno 0 (a peer that closed)
   has none worth showing. */
std::string ErrnoText(int error)
{
    return error != 0 ? host_error_text(error) : std::string();
}

/* Ends the loop on a stream that cannot be followed: the kernel is dead. */
int FatalEnd(TavixKernel *k, int error, const char *cause = nullptr)
{
    // A session the embedder ended from a callback (a quit, or a disconnect,
    // which leaves the record without its socket) has nothing to report.
    if (k->quitPending)
        return 0;
    SetKernelField(k->state, KERNEL_DEAD);
    if (k->socket == HOST_INVALID_SOCKET)
        return 0;
    const std::string text = cause != nullptr ? cause : ErrnoText(error);
    std::string message = "fatal kernel communication error";
    if (!text.empty())
        message += ": " + text;
    ReportFatal(k, message.c_str());
    return 0;
}

/* One string of a message; false when the connection failed. */
bool Receive(TavixKernel *k, Text *out)
{
    char *text = nullptr;
    if (!RecvString(k->socket, &text, nullptr))
        return false;
    out->reset(text);
    return true;
}

const char *OrEmpty(const char *text) { return text != nullptr ? text : ""; }

/* Answers a pending request with opcode 34 and the text (none: ""). */
void SendTextAnswer(TavixKernel *k, const char *answer)
{
    clientapi::Request r(k, OP_ANSWER);
    r.Text(OrEmpty(answer));
    r.Send();
}

/* An .m payload as an expression; NULL for none. */
ALGEB ParsePayload(TavixKernel *k, const char *text) { return ParseStreamPayload(k, text); }

/* "%ld %ld %lf", read as 64-bit counts clamped to long (32 bits on 64-bit
   Windows, where a count above 2 GiB would otherwise wrap). The seconds
   are read with a decimal point whatever locale the embedding program set:
   strtod in a decimal-comma locale stops at the point the kernel writes. */
void ReadStatus(const char *text, long *used, long *allocated, double *seconds)
{
    auto clamp = [](long long v) { return v > LONG_MAX ? LONG_MAX : v < LONG_MIN ? LONG_MIN : (long)v; };
    char *end = nullptr;
    const char *p = OrEmpty(text);
    long long a = std::strtoll(p, &end, 10);
    p = end;
    long long b = std::strtoll(p, &end, 10);
    p = end;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    if (*p == '+' && p[1] != '-')
        p++;
    double c = 0;
    std::from_chars(p, p + std::strlen(p), c);
    *used = clamp(a);
    *allocated = clamp(b);
    *seconds = c;
}

/* The count of a count-form request: the digits' value, "" as 0; -1 when the
   text is not all digits (an .m payload), -2 when the count is beyond what
   any kernel sends. */
long CountForm(const char *text)
{
    long n = 0;
    for (const char *p = OrEmpty(text); *p != '\0'; p++) {
        if (*p < '0' || *p > '9')
            return -1;
        if (n <= CALLBACK_STREAM_MAX_STRINGS)
            n = n * 10 + (*p - '0');
    }
    return n > CALLBACK_STREAM_MAX_STRINGS ? -2 : n;
}

/* A stream request (tag 9); 0 when the stream broke. */
int StreamRequest(TavixKernel *k, void *data)
{
    Text name;
    if (!Receive(k, &name))
        return FatalEnd(k, errno);
    const char *bare = OrEmpty(name.get());
    if (std::strncmp(bare, kInterfacePrefix, sizeof kInterfacePrefix - 1) == 0)
        bare += sizeof kInterfacePrefix - 1;
    if (std::strcmp(bare, "SET") == 0 || std::strcmp(bare, "GET") == 0) {
        try {
            ProcessStreamRequest(bare, k, nullptr, data, nullptr);
        } catch (...) {
        }
        return k->state == KERNEL_DEAD ? FatalEnd(k, errno) : 1;
    }
    Text arguments;
    if (!Receive(k, &arguments))
        return FatalEnd(k, errno);
    long n = CountForm(arguments.get());
    if (n == -1) {
        try {
            ProcessStreamRequest(bare, k, nullptr, data, arguments.get());
        } catch (...) {
        }
        return k->state == KERNEL_DEAD ? FatalEnd(k, errno) : 1;
    }
    if (n < 0)
        return FatalEnd(k, 0, "a stream request of more strings than any kernel sends");
    std::vector<Text> texts((size_t)n);
    std::vector<char *> pointers((size_t)n);
    static char empty[1] = "";
    for (long i = 0; i < n; i++) {
        if (!Receive(k, &texts[(size_t)i]))
            return FatalEnd(k, errno);
        pointers[(size_t)i] = texts[(size_t)i] ? texts[(size_t)i].get() : empty;
    }
    std::string answer;
    if (StreamHandler handler = LookUpStreamHandler(nullptr, bare)) {
        try {
            ALGEB seq = news(HDR(EXPSEQ) | (ALGEB)(n + 1));
            for (long i = 0; i < n; i++)
                DAGWords(seq)[i + 1] = InstallCounted(pointers[(size_t)i], std::strlen(pointers[(size_t)i]), false);
            if (const char *t = streamargs::TextOf(handler(data, seq)))
                answer = t;
        } catch (...) {
        }
    } else if (k->callbacks != nullptr && k->callbacks->streamCallBack != nullptr) {
        answer = OrEmpty(CallStream(k->callbacks, data, bare, (int)n, pointers.data()));
    } else {
        ReportText(data, TEXT_CHARACTERS, bare, k->callbacks);
    }
    SendTextAnswer(k, answer.c_str());
    return k->state == KERNEL_DEAD ? FatalEnd(k, errno) : 1;
}

/* Text-mode help's callbacks give 64-bit results where the record's help
   output and companion give an int: these carry them across, with the data
   the record's ones take. */
struct HelpHooks {
    HelpOutputProc output;
    HelpCompanionProc companion;
    void *data;
};

int64_t HelpHookChar(void *hooks, int c)
{
    const HelpHooks *h = static_cast<const HelpHooks *>(hooks);
    return h->output(h->data, c);
}

int64_t HelpHookAttribute(void *hooks, int attribute)
{
    const HelpHooks *h = static_cast<const HelpHooks *>(hooks);
    return h->companion(h->data, attribute);
}

/* Help's errors go to the embedder's errorCallBack, with the evaluation's
   data also when the help lines go to the record's line sink. */
void HelpHookError(void *hooks, const char *message)
{
    const HelpHooks *h = static_cast<const HelpHooks *>(hooks);
    TavixKernel *k = getLocalActiveKernel();
    if (k != nullptr)
        CallError(k->callbacks, h->data == static_cast<void *>(k) ? k->userData : h->data, -1, OrEmpty(message));
}

void TextModeHelp(ALGEB request, HelpOutputProc output, HelpCompanionProc companion, int64_t width, void *data)
{
    HelpHooks hooks{output, companion, data};
    // A missing output leaves help its own default (standard output).
    ProcessTTYHelp(request, output != nullptr ? HelpHookChar : nullptr,
                   companion != nullptr ? HelpHookAttribute : nullptr, HelpHookError, width, &hooks);
}

/* A help request (tag 14); 0 when the stream broke. */
int HelpRequest(TavixKernel *k, void *data)
{
    Text width, request;
    if (!Receive(k, &width) || !Receive(k, &request))
        return FatalEnd(k, errno);
    ALGEB expression = ParsePayload(k, request.get());
    request.reset();
    bool lineSink = k->helpOutput == HelpTextLineSink;
    if (lineSink && k->lineBuffer != nullptr)
        ClearLongString(k->lineBuffer);
    try {
        ClientTTYHelp(expression, k->helpOutput, k->helpCompanion, std::strtoll(OrEmpty(width.get()), nullptr, 10),
                      lineSink ? static_cast<void *>(k) : data);
    } catch (...) {
    }
    return 1;
}

/* A print stream (tags 15 and 20) through the default table. */
void Dispatch(TavixKernel *k, void *data, const char *stream, const char *payload)
{
    try {
        DispatchInterfaceStream(nullptr, stream, ParsePayload(k, payload), data);
    } catch (...) {
    }
}

/* Whether the kernel waits for an answer to the message of this tag once
   it is sent. */
bool AnswerAwaited(int tag)
{
    return tag == TAG_READLINE || tag == TAG_CALLBACK || tag == TAG_STREAM_REQUEST;
}

/* Marks the record for as long as one message's callbacks run. */
class MessageHold {
public:
    MessageHold(TavixKernel *k, int tag) : k_(k), before_(k->kernelGoesOn)
    {
        k->kernelGoesOn = AnswerAwaited(tag) ? 0 : KERNEL_GOES_ON_READING_NOTHING;
    }
    ~MessageHold() { k_->kernelGoesOn = before_; }
    MessageHold(const MessageHold &) = delete;
    MessageHold &operator=(const MessageHold &) = delete;

private:
    TavixKernel *k_;
    int32_t before_;
};

/* The reason of a refusal to the errorCallBack. An errorCallBack that
   asks again in turn is refused without another report, which would call
   it again without end. */
void ReportRefusal(TavixKernel *k, void *data, const char *message)
{
    static thread_local bool reporting = false;
    if (reporting)
        return;
    reporting = true;
    if (k->callbacks != nullptr && k->callbacks->errorCallBack != nullptr)
        CallError(k->callbacks, data, -1, message);
    else
        ReportText(data, TEXT_ERROR, message, k->callbacks);
    reporting = false;
}

/* An evaluation asked for from a callback of a message the kernel goes on
   from: refused, with the reason to the errorCallBack. */
bool Refused(TavixKernel *k, void *data)
{
    if (!k->kernelGoesOn)
        return false;
    ReportRefusal(k, data, "an evaluation cannot start inside a callback that the kernel does not wait for");
    return true;
}

/* One message after its tag: 1 to go on, 0 when the loop ends. */
int Act(TavixKernel *k, int tag, void *data)
{
    MessageHold hold(k, tag);
    const CallBackVector *v = k->callbacks;
    Text a, b;
    switch (tag) {
    case TAG_ERROR:
        if (!Receive(k, &a) || !Receive(k, &b))
            return FatalEnd(k, errno);
        if (v->errorCallBack != nullptr)
            CallError(v, data, std::strtol(OrEmpty(a.get()), nullptr, 10), OrEmpty(b.get()));
        else
            ReportText(data, TEXT_ERROR, OrEmpty(b.get()), v);
        return 1;
    case TAG_STATUS: {
        if (!Receive(k, &a))
            return FatalEnd(k, errno);
        if (v->statusCallBack != nullptr) {
            long used, allocated;
            double seconds;
            ReadStatus(a.get(), &used, &allocated, &seconds);
            CallStatus(v, data, used, allocated, seconds);
        } else {
            ReportText(data, TEXT_STATUS, OrEmpty(a.get()), v);
        }
        return 1;
    }
    case TAG_PLOT2D:
    case TAG_PLOT3D:
        if (!Receive(k, &a))
            return FatalEnd(k, errno);
        if (v->plotCallBack != nullptr) {
            try {
                PlotToCallBack(data, ParsePayload(k, a.get()), tag == TAG_PLOT2D ? 2 : 3, v);
            } catch (...) {
            }
        }
        return 1;
    case TAG_MATH2D:
        if (!Receive(k, &a))
            return FatalEnd(k, errno);
        CallRealMath(v, data, ParsePayload(k, a.get()));
        return 1;
    case TAG_READLINE: {
        unsigned char flag = 0;
        if (!RecvBytes(k->socket, &flag, 1)) {
            // The line would be asked of the user for a kernel that is gone.
            int error = errno;
            SetKernelField(k->state, KERNEL_DEAD);
            const std::string text = ErrnoText(error);
            if (v->errorCallBack != nullptr)
                CallError(v, nullptr, -1, text.c_str());
            else
                ReportText(nullptr, TEXT_ERROR, text.c_str(), v);
            ReportText(nullptr, TEXT_END, "fatal error", v);
            return 0;
        }
        SendTextAnswer(k, CallReadLine(v, data, flag));
        return k->state == KERNEL_DEAD ? FatalEnd(k, errno) : 1;
    }
    case TAG_REDIRECT: {
        if (!Receive(k, &a) || !Receive(k, &b))
            return FatalEnd(k, errno);
        auto nullIfEmpty = [](const Text &t) { return t && *t.get() != '\0' ? t.get() : nullptr; };
        CallRedirect(v, data, nullIfEmpty(a), nullIfEmpty(b));
        return 1;
    }
    case TAG_CALLBACK:
        if (!Receive(k, &a))
            return FatalEnd(k, errno);
        SendTextAnswer(k, CallCallBack(v, data, OrEmpty(a.get())));
        return k->state == KERNEL_DEAD ? FatalEnd(k, errno) : 1;
    case TAG_IGNORED:
    case TAG_DONE:
        return 1;
    case TAG_STREAM_REQUEST:
        return StreamRequest(k, data);
    case TAG_TEXT:
        if (!Receive(k, &a) || !Receive(k, &b))
            return FatalEnd(k, errno);
        ReportText(data, (int)std::strtol(OrEmpty(a.get()), nullptr, 10), OrEmpty(b.get()), v);
        return 1;
    case TAG_HELP:
        return HelpRequest(k, data);
    case TAG_PRINT:
    case TAG_CHAR:
        if (!Receive(k, &a))
            return FatalEnd(k, errno);
        Dispatch(k, data, tag == TAG_PRINT ? "PRINT" : "CHAR", a.get());
        return 1;
    case TAG_RESTART:
        if (v->restartCallBack != nullptr)
            CallRestart(v, data);
        return 1;
    case TAG_POST_RESTART:
        if (TavixPostRestartCallBack != nullptr) {
            // As the vector's callbacks are (connection/callbackcalls.h).
            try {
                TavixPostRestartCallBack(data);
            } catch (...) {
            }
        }
        return 1;
    default:
        // Its payload, if it has one, is of unknown length: reading on would
        // take it for tags, so the stream ends here.
        std::printf("Type (%d) not handled\n", tag);
        std::fflush(stdout);
        ReportText(data, TEXT_END, "", v);
        SetKernelField(k->state, KERNEL_DEAD);
        return 0;
    }
}

/* The result word after the end tag; 0 after a failure (the kernel dead). */
ALGEB ResultWord(TavixKernel *k)
{
    ALGEB w = 0;
    if (!RecvWord(k->socket, &w)) {
        SetKernelField(k->state, KERNEL_DEAD);
        return 0;
    }
    return w;
}

/* The evaluation of a statement as TavixClientEvaluate does it. */
ALGEB Evaluate(TavixKernel *k, const char *statement, void *data)
{
    if (!clientapi::Usable(k) || k->callbacks == nullptr || Refused(k, data))
        return 0;
    KernelLoopHold hold(k);
    int pushed = UpdateStack(k->kernelId, k->callbacks, data);
    void *dataBefore = k->userData;
    k->userData = data;
    int64_t busyBefore = k->busy;
    SetKernelField(k->busy, 1);
    ALGEB result = 0;
    clientapi::Request r(k, OP_CLIENT_EVALUATE);
    r.Text(OrEmpty(statement));
    if (r.Send() && ProcessCallbackReplies(k, data))
        result = ResultWord(k);
    // An evaluation nested in a callback gives the outer one its data back
    // for the rest of its messages (help lines go out with it).
    if (busyBefore)
        k->userData = dataBefore;
    SetKernelField(k->busy, busyBefore);
    if (pushed)
        PopCallBackStack();
    return result;
}

/* Topic and section go into a statement between double quotes. */
std::string Quoted(const char *text)
{
    std::string out = "\"";
    for (const char *p = OrEmpty(text); *p != '\0'; p++) {
        if (*p == '"' || *p == '\\')
            out += '\\';
        out += *p;
    }
    return out + "\"";
}

} // namespace

ClientTTYHelpProc ClientTTYHelp = TextModeHelp;

bool clientapi::OutOfStep(TavixKernel *k)
{
    if (k->kernelGoesOn == KERNEL_GOES_ON_READING_NOTHING) {
        ReportRefusal(k, k->userData,
                      "a request cannot go to the kernel inside a callback that the kernel does not wait for");
        return true;
    }
    return PollFollowsEvaluation(k) && !PollRequestOpen(k);
}

int ProcessCallbackReplies(TavixKernel *k, void *data)
{
    if (!clientapi::Usable(k) || k->callbacks == nullptr)
        return 0;
    KernelLoopHold hold(k);
    TavixKernel *activeBefore = getLocalActiveKernel();
    setLocalActiveKernel(k);
    int ended = 0;
    while (!k->quitPending) {
        int tag;
        {
            StoreUnlockedWhileWaiting waiting;
            errno = 0;
            tag = RecvByte(k->socket);
        }
        if (tag == -1) {
            // A failed read and the fatal tag read alike.
            FatalEnd(k, errno);
            break;
        }
        tag &= 0xff;
        if (tag == TAG_END) {
            ended = 1;
            break;
        }
        if (!Act(k, tag, data))
            break;
    }
    setLocalActiveKernel(activeBefore);
    return ended;
}

extern "C" ALGEB TavixClientEvaluate(TavixKernel *k, const char *statement, void *data)
{
    return Evaluate(k, statement, data);
}

extern "C" ALGEB TavixClientEvalProcedure(TavixKernel *k, ALGEB procedure, ALGEB arguments)
{
    if (!clientapi::Usable(k) || k->callbacks == nullptr || Refused(k, k->userData))
        return 0;
    KernelLoopHold hold(k);
    int64_t busyBefore = k->busy;
    SetKernelField(k->busy, 1);
    ALGEB result = 0;
    clientapi::Request r(k, OP_EVAL_PROCEDURE);
    r.Word(procedure).Word(arguments);
    if (r.Send() && ProcessCallbackReplies(k, k->userData))
        result = ResultWord(k);
    SetKernelField(k->busy, busyBefore);
    return result;
}

extern "C" int HelpTextLineSink(void *record, int character)
{
    TavixKernel *k = static_cast<TavixKernel *>(record);
    if (k == nullptr)
        return 0;
    if (k->lineBuffer == nullptr)
        k->lineBuffer = NewLongString();
    if (character != '\n') {
        k->lineBuffer = AppendToString(k->lineBuffer, character);
        return 0;
    }
    // The line is the callback's while it runs: a quit or disconnect inside
    // it writes the kernel's answer through the record's buffer, which must
    // then be another.
    char *line = k->lineBuffer;
    k->lineBuffer = nullptr;
    CallText(k->callbacks, k->userData, TEXT_HELP, line);
    if (k->lineBuffer == nullptr) {
        ClearLongString(line);
        k->lineBuffer = line;
    } else {
        DisposeString(line);
    }
    return 0;
}

std::string HelpLookUpStatement(const char *topic, const char *section, int width)
{
    std::string s = "ZadoDadiz:-Display(" + Quoted(topic) + ",'text'=true,'screenwidth'=" + std::to_string(width);
    if (section != nullptr)
        s += ",section=" + Quoted(section);
    return s + "):";
}

extern "C" int ClientHelpLookUpText(TavixKernel *k, const char *topic, const char *section, HelpOutputProc output,
                                    HelpCompanionProc companion, int width, void *data)
{
    // Refused, its questions about the result would be read out of step too.
    if (k == nullptr || Refused(k, data))
        return 0;
    KernelLoopHold hold(k);
    HelpOutputProc outputBefore = k->helpOutput;
    HelpCompanionProc companionBefore = k->helpCompanion;
    k->helpOutput = output;
    k->helpCompanion = companion;
    ALGEB result = Evaluate(k, HelpLookUpStatement(topic, section, width).c_str(), data);
    int32_t isString = 0;
    clientapi::Request ask(k, OP_IS_PROPERTY, false);
    ask.Word(result).Byte(TAVIX_PROPERTY_STRING);
    if (ask.Send() && ask.ReplyInt32(&isString) && isString != 0) {
        clientapi::Request fetch(k, OP_TO_STRING);
        fetch.Word(result);
        char *text = nullptr;
        if (fetch.Send() && fetch.ReplyString(&text) && text != nullptr && output != nullptr) {
            // An output that throws stops the text, as one that returns non-zero.
            try {
                for (const char *p = text; *p != '\0'; p++)
                    if (output(data, (unsigned char)*p) != 0)
                        break;
            } catch (...) {
            }
        }
        std::free(text);
    }
    k->helpOutput = outputBefore;
    k->helpCompanion = companionBefore;
    return 0;
}
