/*
** The status poll's passes. A call runs one pass for the record's state and
** more only while an interrupt is under way (then everything the kernel says
** up to its INTR or its end is read through in one call); so, outside an
** interrupt, one call delivers at most one message.
**
** A pass while busy reads the tag, then the stream name of a request, then
** the payload, each with one receive that takes what is there: the record
** remembers which of them it is in, and a frame's bytes gather in its partial
** frame. Every payload, the start failure's text included, arrives this way,
** so that no call ever waits for the kernel.
**
** The stream name stays in the record until the next message begins: the
** EXCEPT check of an interrupt that comes while a request is pending reads
** it then.
*/
#include "connection/status_poll.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "connection/replyloop.h"
#include "core/constants.h"
#include "core/uniquetab.h"

namespace {

/* Seconds of a clock that a change of the date leaves alone: with the
   calendar clock, one set back a day would hold the keep-alive off for a day
   and an hour. Never 0, which stands for "not read yet". */
int64_t SystemClock()
{
    using namespace std::chrono;
    return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count() + 1;
}

/* Process-wide, as one front end polls all its kernels from one loop. */
StatusPollClock g_clock = SystemClock;
int g_idlePolls = 0;
int64_t g_lastKeepAlive = 0;

/* Interrupt phases. */
enum { INTR_NONE = 0, INTR_REQUESTED = 1, INTR_SEEN = 2, INTR_DELIVERED = 3, INTR_DONE = 4 };

/* What a pass tells the call: to end, to run another pass (while an
   interrupt is under way), or to return value at once. */
struct PassEnd {
    enum { END, AGAIN, RETURN } how;
    int value;
};
constexpr PassEnd kEnd = {PassEnd::END, 0};
constexpr PassEnd kAgain = {PassEnd::AGAIN, 0};
PassEnd Return(int value) { return {PassEnd::RETURN, value}; }

void SetStreamName(TavixKernel *k, const char *name)
{
    std::free(k->streamName);
    k->streamName = nullptr;
    if (name != nullptr) {
        size_t n = std::strlen(name) + 1;
        k->streamName = static_cast<char *>(std::malloc(n));
        if (k->streamName != nullptr)
            std::memcpy(k->streamName, name, n);
    }
}

bool NameIs(const TavixKernel *k, const char *name)
{
    return k->streamName != nullptr && std::strcmp(k->streamName, name) == 0;
}

/* Requests the front end still sees while an interrupt is under way. */
bool AnsweredByFrontEndWhileInterrupting(const TavixKernel *k)
{
    return NameIs(k, "EXCEPT") || NameIs(k, "TAVIXLET_STATUS");
}

PassEnd MarkDead(TavixKernel *k)
{
    SetKernelField(k->state, KERNEL_DEAD);
    SetKernelField(k->busy, 0);
    k->pollPhase = 0;
    SetKernelField(k->interruptPhase, INTR_NONE);
    std::free(k->partial.buffer);
    std::memset(&k->partial, 0, sizeof k->partial);
    return kEnd;
}

/* args as the argument word of a FUNCTION: always an expression sequence. */
ALGEB AsSequence(ALGEB args)
{
    if (args == 0)
        return GetNULL();
    return IsNodeOfType(args, EXPSEQ) ? args : new2(HDR(EXPSEQ), args);
}

/* INTERFACE_name(args). */
ALGEB InterfaceResult(const char *name, ALGEB args)
{
    std::string head = std::string("INTERFACE_") + (name != nullptr ? name : "");
    return newFUNCTION(naminstall(head.c_str()), AsSequence(args));
}

/* The result of a message whose payload has arrived; text is null for a
   frame without a string. */
ALGEB MessageResult(TavixKernel *k, const char *text)
{
    switch (k->lastTag) {
    case TAG_START_FAILURE: {
        const char *why = text != nullptr && text[0] != 0 ? text : "could not initialize kernel";
        return InterfaceResult("INIT_FAILURE", new3(HDR(EQUATION), naminstall("error"), strinstall(why)));
    }
    case TAG_WARNING_TEXT:
        return InterfaceResult("WARN", new3(HDR(EXPSEQ), ImmInt(0), strinstall(text != nullptr ? text : "")));
    case TAG_STREAM_REQUEST:
        return InterfaceResult(k->streamName, ParseStreamPayload(k, text));
    default:
        if (PushStreamName(k->lastTag) != nullptr)
            return InterfaceResult(k->streamName, text != nullptr ? ParseStreamPayload(nullptr, text) : GetNULL());
        return InterfaceResult("UNKNOWN",
                               new3(HDR(EXPSEQ), ImmInt(k->lastTag), strinstall(text != nullptr ? text : "")));
    }
}

void Deliver(TavixKernel *k, ALGEB result)
{
    k->result = result;
    k->pollPhase = 0;
    SetKernelField(k->state, KERNEL_RESULT_READY);
}

/* Goes on reading messages: the one in hand is dropped or answered. */
void ReadOn(TavixKernel *k)
{
    k->result = 0;
    SetKernelField(k->state, KERNEL_BUSY);
    k->pollPhase = 0;
}

/* The kernel's request answered NULL on the front end's behalf. */
void AnswerNull(TavixKernel *k)
{
    ReadOn(k);
    SendStreamAnswer(k, GetNULL());
    PollRequestAnswered(k);
}

/* A frame of the kernel's, freed once the step is done with it. */
struct Frame {
    char *bytes = nullptr;
    int32_t size = 0;
    Frame() = default;
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;
    ~Frame() { std::free(bytes); }
    /* The next piece: true once the frame is whole; a failure leaves the
       kernel dead. */
    bool Complete(TavixKernel *k)
    {
        int got = RecvFramePartial(k->socket, &k->partial, &bytes, &size);
        if (got == FRAME_FAILED)
            MarkDead(k);
        return got == FRAME_DONE;
    }
    /* Its text; null for a frame without a string. */
    const char *Text() const { return size > 0 ? bytes : nullptr; }
};

PassEnd PayloadStep(TavixKernel *k)
{
    Frame frame;
    if (!frame.Complete(k))
        return kEnd;
    const char *text = frame.Text();
    if (k->lastTag == TAG_START_FAILURE) {
        // The kernel could not start: whatever the interrupt, this is the
        // last it says, and it waits for the acknowledgement.
        SetKernelField(k->interruptPhase, INTR_NONE);
        SetKernelField(k->busy, 0);
        if (!SendByte(k->socket, OP_START_FAILURE_ACK))
            return MarkDead(k);
        Deliver(k, MessageResult(k, text));
    } else if (KernelField(k->interruptPhase) != INTR_NONE && k->lastTag != TAG_INTR &&
               k->lastTag != TAG_STREAM_REQUEST) {
        ReadOn(k);
    } else if (KernelField(k->interruptPhase) != INTR_NONE && k->lastTag == TAG_STREAM_REQUEST &&
               !AnsweredByFrontEndWhileInterrupting(k)) {
        AnswerNull(k);
    } else {
        Deliver(k, MessageResult(k, text));
        SetKernelField(k->interruptPhase, INTR_NONE);
    }
    return kAgain;
}

PassEnd NameStep(TavixKernel *k)
{
    Frame frame;
    if (!frame.Complete(k))
        return kEnd;
    // Names come bare or with the prefix the result adds anyway.
    static const char prefix[] = "INTERFACE_";
    const char *name = frame.Text() != nullptr ? frame.Text() : "";
    if (std::strncmp(name, prefix, sizeof prefix - 1) == 0)
        name += sizeof prefix - 1;
    SetStreamName(k, name);
    k->pollPhase = 2;
    return PayloadStep(k);
}

/* The tag of a new message has arrived. */
PassEnd ActOnTag(TavixKernel *k, int tag)
{
    k->lastTag = static_cast<unsigned char>(tag);
    k->pollPhase = 2;
    switch (tag) {
    case TAG_END:
        SetKernelField(k->state, KERNEL_IDLE);
        k->pollPhase = 0;
        if (KernelField(k->interruptPhase) == INTR_DELIVERED) {
            Deliver(k, InterfaceResult("DONE", GetNULL()));
            SetKernelField(k->interruptPhase, INTR_DONE);
            k->lastTag = TAG_DONE;
            return Return(KERNEL_RESULT_READY);
        }
        SetKernelField(k->interruptPhase, INTR_NONE);
        return Return(KERNEL_IDLE);
    case TAG_STREAM_REQUEST:
        k->pollPhase = 1;
        return NameStep(k);
    case TAG_DONE:
        if (KernelField(k->interruptPhase) == INTR_REQUESTED) {
            // The kernel ended before it saw the interrupt: the front end
            // still gets its INTR, and the kernel hears that it was made up.
            if (!SendByte(k->socket, MRFOpcode(OP_INTERRUPT_DONE)))
                return MarkDead(k);
            Deliver(k, InterfaceResult("INTR", GetNULL()));
            SetKernelField(k->interruptPhase, INTR_DELIVERED);
            k->lastTag = TAG_INTR;
        } else {
            Deliver(k, InterfaceResult("DONE", GetNULL()));
        }
        return Return(KERNEL_RESULT_READY);
    case TAG_INTR:
        SetKernelField(k->interruptPhase, INTR_SEEN);
        break;
    case TAG_WARNING_TEXT:
        SetStreamName(k, "WARN");
        return PayloadStep(k);
    default:
        if (IsBareIgnoredTag(tag)) {
            k->pollPhase = 0;
            return kAgain;
        }
        break;
    }
    SetStreamName(k, PushStreamName(tag));
    return PayloadStep(k);
}

PassEnd BusyPass(TavixKernel *k)
{
    if (k->pollPhase == 2)
        return PayloadStep(k);
    if (k->pollPhase == 1)
        return NameStep(k);
    if (KernelField(k->interruptPhase) == INTR_DONE) {
        SetKernelField(k->interruptPhase, INTR_NONE);
        k->lastTag = 0;
        k->pollPhase = 0;
        SetKernelField(k->state, KERNEL_IDLE);
        return Return(KERNEL_IDLE);
    }
    int byte = 0;
    switch (PollByte(k->socket, &byte)) {
    case POLL_NOTHING:
        return kEnd;
    case POLL_FAILED:
        return MarkDead(k);
    default:
        return ActOnTag(k, byte & 255);
    }
}

/* A result waits while an interrupt is under way: only what the interrupt
   lets through stays. */
PassEnd ResultPass(TavixKernel *k)
{
    switch (k->lastTag) {
    case TAG_STREAM_REQUEST:
        if (AnsweredByFrontEndWhileInterrupting(k))
            return Return(KERNEL_RESULT_READY);
        AnswerNull(k);
        return kAgain;
    case TAG_DONE:
    case TAG_INTR:
    case TAG_START_FAILURE:
        return Return(KERNEL_RESULT_READY);
    default:
        ReadOn(k);
        return kAgain;
    }
}

PassEnd IdlePass(TavixKernel *k)
{
    if (g_idlePolls++ < STATUS_IDLE_POLLS_PER_CLOCK)
        return kEnd;
    g_idlePolls = 0;
    int64_t now = g_clock();
    // A clock behind the last keep-alive (a test's, or one that was set
    // back) starts the hour again rather than waiting for it to catch up.
    if (g_lastKeepAlive == 0 || now < g_lastKeepAlive)
        g_lastKeepAlive = now;
    if (now - g_lastKeepAlive >= STATUS_KEEP_ALIVE_SECONDS) {
        g_lastKeepAlive = now;
        if (!SendByte(k->socket, MRFOpcode(OP_KEEP_ALIVE)))
            return MarkDead(k);
    }
    return kEnd;
}

PassEnd Pass(TavixKernel *k)
{
    switch (k->state) {
    case KERNEL_BUSY:
        return BusyPass(k);
    case KERNEL_RESULT_READY:
        return KernelField(k->interruptPhase) != INTR_NONE ? ResultPass(k) : kEnd;
    case KERNEL_IDLE:
        return IdlePass(k);
    default:
        return kEnd;
    }
}

} // namespace

int TavixServerStatus(TavixKernel *k)
{
    if (k == nullptr)
        return KERNEL_DEAD;
    if (k->socket == HOST_INVALID_SOCKET && k->state != KERNEL_DEAD)
        MarkDead(k);
    for (;;) {
        PassEnd end = Pass(k);
        if (end.how == PassEnd::RETURN)
            return end.value;
        if (end.how == PassEnd::END || KernelField(k->interruptPhase) == INTR_NONE)
            break;
    }
    if (k->state == KERNEL_DEAD)
        return KERNEL_DEAD;
    return KernelField(k->interruptPhase) == INTR_NONE ? k->state : KERNEL_BUSY;
}

ALGEB GetResult(TavixKernel *k)
{
    if (k == nullptr || k->state != KERNEL_RESULT_READY)
        return 0;
    // A kernel that reported its failed start has nothing more to say.
    SetKernelField(k->state, k->lastTag == TAG_START_FAILURE ? KERNEL_DEAD : KERNEL_BUSY);
    setLocalActiveKernel(k);
    ALGEB result = k->result;
    k->result = 0;
    return result;
}

bool PollFollowsEvaluation(const TavixKernel *k)
{
    const int32_t state = KernelField(k->state);
    return state == KERNEL_BUSY || state == KERNEL_RESULT_READY;
}

bool PollRequestOpen(const TavixKernel *k)
{
    // While the poll reads its name or payload, the request's bytes are
    // still on their way.
    return PollFollowsEvaluation(k) && k->lastTag == TAG_STREAM_REQUEST && k->pollPhase == 0;
}

void PollRequestAnswered(TavixKernel *k)
{
    // The end's tag opens nothing and asks for no answer; the poll puts the
    // next message's tag in its place.
    if (k->lastTag == TAG_STREAM_REQUEST)
        k->lastTag = TAG_END;
}

void SetStatusPollClock(StatusPollClock clock)
{
    g_clock = clock != nullptr ? clock : SystemClock;
}

void ResetStatusPollIdle(void)
{
    g_idlePolls = 0;
    g_lastKeepAlive = 0;
}
