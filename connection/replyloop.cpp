/*
** The reply loop of an evaluation and the answering of the kernel's stream
** requests.
**
** One message at a time: wait for its tag (asking the front end's interrupt
** poll meanwhile), build it in the message scope (a "ProcessDAG" area for a
** command-line front end), hand it to its handler, tear the scope down. The
** scope is an object on the stack, so that a handler's exception cannot
** leave its area or its tables in force.
*/
#include "connection/replyloop.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "connection/callbackcalls.h"
#include "connection/callbackloop.h"
#include "connection/ifvars.h"
#include "connection/interface_version.h"
#include "connection/status_poll.h"
#include "core/constants.h"
#include "core/dotm_reader.h"
#include "core/hashtab.h"
#include "core/memarea.h"
#include "core/thread_kept.h"
#include "core/uniquetab.h"

namespace {

/* The last call of an interrupt poll, shared by every loop of the process, in
   nanoseconds of a clock that never runs backwards (a clock set back would
   otherwise hold the polls, and the user's interrupts, off until it caught
   up); 0 before the first. */
std::atomic<int64_t> g_lastPollNs{0};

int64_t MonotonicNs()
{
    using namespace std::chrono;
    int64_t now = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    return now != 0 ? now : 1;
}

void MarkDead(TavixKernel *k)
{
    SetKernelField(k->state, KERNEL_DEAD);
    SetKernelField(k->busy, 0);
}

struct FreeText {
    void operator()(char *p) const { std::free(p); }
};
using ReceivedText = std::unique_ptr<char, FreeText>;

/* One string from the kernel; false when the connection failed. */
bool ReceiveText(TavixKernel *k, ReceivedText *out)
{
    char *text = nullptr;
    if (!RecvString(k->socket, &text, nullptr))
        return false;
    out->reset(text);
    return true;
}

/*
** The next tag. With a poll: waits in slices for the tag (or urgent data,
** which the kernel never sends and which therefore means a broken stream),
** asking the poll at most once per interval and, once it has said yes, not
** again during this wait; its yes goes to the kernel as the urgent byte 1.
** A poll that throws has said no: its exception waits in *failure, as a
** handler's does, until the evaluation's messages have all been read.
*/
int NextTag(TavixKernel *k, QueryInterruptProc poll, std::exception_ptr *failure)
{
    // While the loop waits, the kernel may be waiting for a GUI stream
    // thread's answer, which needs the store; the front end's poll runs with
    // the store held, as every other call of the loop's.
    if (poll == nullptr) {
        StoreUnlockedWhileWaiting waiting;
        return RecvByte(k->socket);
    }
    const int64_t interval = int64_t{INTERRUPT_POLL_INTERVAL_MS} * 1000000;
    bool interruptSent = false;
    for (;;) {
        int ready;
        {
            StoreUnlockedWhileWaiting waiting;
            ready = host_socket_wait(k->socket, HOST_WAIT_READ | HOST_WAIT_URGENT, REPLY_WAIT_SLICE_MS);
        }
        if (ready < 0)
            return -1;
        int64_t last = g_lastPollNs.load(std::memory_order_relaxed);
        if (!interruptSent && (last == 0 || MonotonicNs() - last > interval)) {
            int yes = 0;
            try {
                yes = poll();
            } catch (...) {
                if (!*failure)
                    *failure = std::current_exception();
            }
            if (yes) {
                static const unsigned char interrupt = 1;
                SendOOB(k->socket, &interrupt, 1);
                interruptSent = true;
            }
            g_lastPollNs.store(MonotonicNs(), std::memory_order_relaxed);
        }
        if (ready != 0)
            return (ready & HOST_WAIT_READ) ? RecvByte(k->socket) : -1;
    }
}

/* The name, string and put tables of one message. */
struct MessageTables {
    ALGEB names, strings, put;
};

/*
** The tables of message scopes, one set per level of the thread's nested
** loops, kept from message to message and emptied on the way out: making
** three tables anew for every message cost as much as reading it. Their
** chains live in the message's area like its nodes and go with it.
*/
class MessageTablePool {
public:
    MessageTablePool() { initarea(&area_, 0, "ProcessDAG tables"); }
    ~MessageTablePool() { freearea(&area_); }
    MessageTables Take()
    {
        if (inUse_ == sets_.size()) {
            MemArea *before = RedirectDAGAlloc(&area_);
            sets_.push_back({NewUniqueTable(), NewUniqueTable(), newhashtab(UNIQUE_TABLE_BUCKETS)});
            RedirectDAGAlloc(before);
        }
        return sets_[inUse_++];
    }
    void Give(const MessageTables &t)
    {
        for (ALGEB table : {t.names, t.strings, t.put})
            std::memset(DAGWords(table) + 1, 0, (DAGLength(table) - 1) * sizeof(ALGEB));
        inUse_--;
    }

private:
    MemArea area_;
    std::vector<MessageTables> sets_;
    size_t inUse_ = 0;
};

/* The thread's pool (core/thread_kept.h). */
MessageTablePool &message_tables()
{
    MessageTablePool *pool = ThreadKept<MessageTablePool>();
    if (pool == nullptr)
        throw std::bad_alloc();
    return *pool;
}

/*
** What one message is built in. A command-line front end gets an area named
** "ProcessDAG" and empty put, name and string tables of its own, the ones
** in force before put back on the way out. After a handler's exception every
** front end gets back the area depth it had (areas the handler left pushed
** are popped) and the active kernel it had.
*/
class MessageScope {
public:
    explicit MessageScope(bool ownArea)
        : depth_(localMemStackDepth()), activeBefore_(getLocalActiveKernel()), ownArea_(ownArea)
    {
        if (!ownArea_)
            return;
        initarea(&area_, 0, "ProcessDAG");
        PushDAGArea(&area_);
        tables_ = message_tables().Take();
        putBefore_ = puttab;
        tablesBefore_ = SwapUniqueTables({tables_.names, tables_.strings});
        puttab = tables_.put;
    }
    ~MessageScope()
    {
        if (!ownArea_)
            return;
        PopToDepth();
        SwapUniqueTables(tablesBefore_);
        puttab = putBefore_;
        message_tables().Give(tables_);
        freearea(&area_);
    }
    void RestoreAfterFailure()
    {
        PopToDepth();
        setLocalActiveKernel(activeBefore_);
    }
    MessageScope(const MessageScope &) = delete;
    MessageScope &operator=(const MessageScope &) = delete;

private:
    void PopToDepth()
    {
        while (localMemStackDepth() > depth_)
            PopDAGArea();
    }

    int depth_;
    TavixKernel *activeBefore_;
    bool ownArea_;
    MemArea area_;
    MessageTables tables_ = {0, 0, 0};
    ALGEB putBefore_ = 0;
    UniqueTables tablesBefore_ = {0, 0};
};

} // namespace

/* The stream of each tag that carries an .m payload and needs no answer. */
const char *PushStreamName(int tag)
{
    switch (tag) {
    case TAG_STATUS:
        return "STATUS";
    case TAG_RESULT:
        return "RESULT";
    case TAG_PRINT:
        return "PRINT";
    case TAG_START:
        return "START";
    case TAG_WARN:
        return "WARN";
    case TAG_LOGO:
        return "LOGO";
    case TAG_CHAR:
        return "CHAR";
    case TAG_INTR:
        return "INTR";
    case TAG_WHITEBOARDASYNC:
        return "WHITEBOARDASYNC";
    default:
        return nullptr;
    }
}

/* Tags whose messages are the tag alone and mean nothing to this loop. */
bool IsBareIgnoredTag(int tag)
{
    return tag == TAG_IGNORED || tag == TAG_RESTART || tag == TAG_POST_RESTART;
}

namespace {

/* Whether the loop reads on after a message with this tag. */
bool MoreAfter(int tag)
{
    return tag != TAG_END && tag != TAG_START_FAILURE &&
           (PushStreamName(tag) != nullptr || tag == TAG_DONE || tag == TAG_STREAM_REQUEST ||
            tag == TAG_WARNING_TEXT || IsBareIgnoredTag(tag));
}

/* A text message dispatched as name(EXPSEQ(code, STRING text)). */
void DispatchText(TavixKernel *k, StreamTable *table, void *data, const char *name, int code)
{
    ReceivedText text;
    if (!ReceiveText(k, &text)) {
        MarkDead(k);
        return;
    }
    ALGEB args = new3(HDR(EXPSEQ), ImmInt(code), strinstall(text ? text.get() : ""));
    DispatchInterfaceStream(table, name, args, data);
}

/* Acts on one message whose tag has been read. */
void ActOnTag(TavixKernel *k, int tag, StreamTable *table, void *data)
{
    if (const char *name = PushStreamName(tag)) {
        ReceivedText payload;
        if (!ReceiveText(k, &payload)) {
            MarkDead(k);
            return;
        }
        ALGEB x = payload ? ParseStreamPayload(nullptr, payload.get()) : GetNULL();
        payload.reset();
        DispatchInterfaceStream(table, name, x, data);
        return;
    }
    switch (tag) {
    case TAG_END:
        SetKernelField(k->busy, 0);
        return;
    case TAG_DONE:
        DispatchInterfaceStream(table, "DONE", GetNULL(), data);
        return;
    case TAG_STREAM_REQUEST: {
        ReceivedText name;
        if (!ReceiveText(k, &name)) {
            MarkDead(k);
            return;
        }
        ProcessStreamRequest(name.get(), k, table, data, nullptr);
        return;
    }
    case TAG_START_FAILURE:
        MarkDead(k);
        DispatchText(k, table, data, "EXCEPT", 7);
        return;
    case TAG_WARNING_TEXT:
        DispatchText(k, table, data, "WARN", 0);
        return;
    default:
        // A tag without a payload of known length: reading on would take its
        // payload for tags.
        if (!IsBareIgnoredTag(tag))
            MarkDead(k);
        return;
    }
}

/* The answer to request name(request) when no stream table exists. */
ALGEB AnswerWithoutTable(const char *name, TavixKernel *k, void *data, ALGEB request)
{
    static const char prefix[] = "INTERFACE_";
    const char *bare = name;
    if (bare != nullptr && std::strncmp(bare, prefix, sizeof prefix - 1) == 0)
        bare += sizeof prefix - 1;
    if (bare != nullptr && std::strcmp(bare, "GET") == 0)
        return getinterface(request, &defaultLumoVariables);
    if (bare != nullptr && std::strcmp(bare, "SET") == 0)
        return setinterface(request, &defaultLumoVariables);
    CallText(k->callbacks, data, TEXT_CHARACTERS, name != nullptr ? name : "");
    return GetNULL();
}

void ignore_end(void *, int64_t) {}
void ignore_error(void *, int64_t, const char *) {}

} // namespace

ALGEB ParseStreamPayload(const TavixKernel *k, const char *payloadText)
{
    if (payloadText == nullptr || (k != nullptr && std::strcmp(payloadText, k->nullText) == 0))
        return GetNULL();
    DotMText text = {payloadText, std::strlen(payloadText), 0};
    ALGEB x = ParseDotM(DotMTextGetChar, ignore_end, ignore_error, ignore_error, STREAM_PAYLOAD_DOTM_OPTIONS,
                        nullptr, 0, nullptr, nullptr, &text, nullptr);
    return x != 0 ? x : GetNULL();
}

void SendStreamAnswer(TavixKernel *k, ALGEB answer)
{
    static const unsigned char prefix[1] = {0};
    int sent = SendDAGFrame(k->socket, &k->lineBuffer, answer != 0 ? answer : GetNULL(), prefix, 1);
    if (sent == FRAME_NOT_SENT && answer != GetNULL())
        sent = SendDAGFrame(k->socket, &k->lineBuffer, GetNULL(), prefix, 1);
    if (sent != 0)
        SetKernelField(k->state, KERNEL_DEAD);
}

void ProcessStreamRequest(const char *streamName, TavixKernel *k, StreamTable *table, void *data,
                          const char *payloadText)
{
    ReceivedText received;
    if (payloadText == nullptr) {
        if (!ReceiveText(k, &received)) {
            SetKernelField(k->state, KERNEL_DEAD);
            return;
        }
        payloadText = received.get();
    }
    ALGEB request = ParseStreamPayload(k, payloadText);
    received.reset();
    ALGEB answer;
    try {
        if (table != nullptr || DefaultStreamTable != nullptr)
            answer = DispatchInterfaceStream(table, streamName, request, data);
        else
            answer = AnswerWithoutTable(streamName, k, data, request);
    } catch (...) {
        SendStreamAnswer(k, GetNULL());
        throw;
    }
    SendStreamAnswer(k, answer);
}

void ProcessDAGReplies(TavixKernel *k, StreamTable *table, void *data, QueryInterruptProc queryInterrupt)
{
    if (k == nullptr)
        return;
    if (k->socket == HOST_INVALID_SOCKET) {
        MarkDead(k);
        return;
    }
    KernelLoopHold hold(k);
    // A kernel already given up (after its start failure) is not given up
    // again by each message; its connection's end still ends the loop.
    const bool deadBefore = k->state == KERNEL_DEAD;
    std::exception_ptr failure;
    for (;;) {
        // Set at every message: a handler's nested evaluation clears it when
        // its own loop ends, while this one still runs.
        SetKernelField(k->busy, 1);
        // A handler may have closed the connection (TavixClientDisconnect):
        // there is nothing to wait on, and a wait with the interrupt poll
        // would time out slice after slice for good.
        int tag = k->socket != HOST_INVALID_SOCKET ? NextTag(k, queryInterrupt, &failure) : -1;
        if (tag == -1) {
            MarkDead(k);
            break;
        }
        tag &= 0xff;
        {
            MessageScope scope(ShouldFreeDisplayedDAGS() != 0);
            setLocalActiveKernel(k);
            // Only a request's handler may start an embedder's evaluation:
            // after any other message the kernel goes on with this one
            // (connection/callbackloop.h).
            const int32_t goesOnBefore = k->kernelGoesOn;
            k->kernelGoesOn = tag != TAG_STREAM_REQUEST;
            try {
                ActOnTag(k, tag, table, data);
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
                scope.RestoreAfterFailure();
            }
            k->kernelGoesOn = goesOnBefore;
        }
        if (!MoreAfter(tag) || (!deadBefore && k->state == KERNEL_DEAD) || k->quitPending)
            break;
    }
    SetKernelField(k->busy, 0);
    if (failure)
        std::rethrow_exception(failure);
}

void TavixSendStreamDAGResult(TavixKernel *k, ALGEB expr)
{
    // One answer per request: a second would reach the kernel after the
    // evaluation, as the start of a quit.
    if (k == nullptr || k->lastTag != TAG_STREAM_REQUEST)
        return;
    SendStreamAnswer(k, expr);
    PollRequestAnswered(k);
}
