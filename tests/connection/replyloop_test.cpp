// The reply loop and the evaluation requests against a scripted kernel over
// loopback: the peer's bytes are written (or fed from a thread) before the
// loop runs, and what the client sent back is read afterwards. Every stream
// lands in a recording table as "NAME: payload".
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "connection/evaluate.h"
#include "connection/ifvars.h"
#include "connection/interface_version.h"
#include "connection/replyloop.h"
#include "core/constants.h"
#include "core/dotm_writer.h"
#include "core/hashtab.h"
#include "core/longstring.h"
#include "core/memarea.h"
#include "core/uniquetab.h"
#include "host/platform.h"
#include "tests/connection/loopback.h"
#include "tests/connection/replyloop_script.h"
#include "tests/core/parser_fixture.h"

namespace {

using namespace replyscript;

// Runs both ends of a loopback connection in one test process: a case writes tagged messages to
// link.peer, ProcessDAGReplies reads them on the client end through the record k, and Record notes
// each stream in a Recorder. Afterwards the case compares the notes, the state of k and the bytes
// sent back. Input must already be written, or come from a peer thread, before the loop waits for
// it, since the test's own thread is busy inside the loop. The fixture's cases run under both
// texts below, because the version text decides whether the name and string tables start empty for
// each message.
const char kCommandLine[] = "Command-line Interface, Tavix 2026.1, Windows, test build";
const char kEmbedder[] = "Embedded Interface, test";

/* What the handlers saw, and what a handler should do. */
struct Recorder {
    std::vector<std::string> seen;
    TavixKernel *kernel = nullptr;
    // The value of k->busy during each call, which tells a count that is right inside a handler
    // from one that is only right after the loop.
    std::vector<int64_t> busyWhenCalled;
    std::string throwOn;                    /* a stream whose handler throws */
    // Runs inside the loop, at the first PRINT only, so it may disconnect the kernel or start a
    // nested evaluation.
    std::function<void(Recorder &)> onFirstPrint;
    std::function<void(Recorder &)> onMessage;
    std::vector<int> pollsAtMessage;
    bool printedOnce = false;
    ALGEB answer = 0;                       /* a request's answer; 0: NULL */
};

// Generic handler behind the fixture's table. It notes the message before it runs any hook or
// throws, so a message whose handler fails still appears in seen.
ALGEB Record(void *data, const char *name, ALGEB args)
{
    Recorder *r = static_cast<Recorder *>(data);
    r->seen.push_back(std::string(name) + ": " + dump(args));
    if (r->kernel)
        r->busyWhenCalled.push_back(r->kernel->busy);
    if (r->onMessage)
        r->onMessage(*r);
    if (std::strcmp(name, "PRINT") == 0 && !r->printedOnce && r->onFirstPrint) {
        // Set before the hook runs: a hook that evaluates again brings nested PRINT messages back
        // here, and each would start another evaluation if the flag were still false.
        r->printedOnce = true;
        r->onFirstPrint(*r);
    }
    if (r->throwOn == name) {
        // Leaves an area pushed, as a handler that fails half way would.
        static MemArea scratch;
        // The area is static because it stays pushed when the exception leaves this function; a
        // local one would leave the memory stack pointing into a dead frame.
        initarea(&scratch, 0, "scratch");
        PushDAGArea(&scratch);
        throw std::runtime_error("handler failed");
    }
    // The loop sends this value back only when the message was a request; for a pushed stream
    // nothing goes over the wire.
    return r->answer ? r->answer : GetNULL();
}

std::atomic<int> g_polls{0};
// The comma operator counts the call and then yields the answer: 1 asks for an interrupt, 0 does
// not.
int PollYes() { return ++g_polls, 1; }
int PollNo() { return ++g_polls, 0; }

/* The expression of a statement's text, as the front end would send it. */
ALGEB Statement(const std::string &text)
{
    ALGEB x = parseOne(text);
    // EXPECT rather than ASSERT, since the ASSERT macros can only be used in functions returning
    // void. The case therefore goes on with a 0 expression after a failed parse.
    EXPECT_NE(x, 0u) << text;
    return x;
}

// Sets up a front end, a record and a stream table per case. StartFrontEnd comes first because the
// expressions need its areas, and EndFrontEnd comes last for the same reason. The record only
// borrows link.client, so a case that puts another socket into k must put link.client back before
// it ends.
class ReplyLoop : public ::testing::TestWithParam<const char *> {
protected:
    Loopback link;
    TavixKernel *k = nullptr;
    StreamTable *table = nullptr;
    Recorder rec;

    void SetUp() override
    {
        StartFrontEnd(GetParam());
        initializeLumoVariables(nullptr, nullptr);
        k = NewScriptedKernel(link.client);
        rec.kernel = k;
        table = NewStreamTable(16);
        // One handler for all streams, so a message is told apart by the name it arrives under.
        SetGenericStreamHandler(table, Record);
    }
    void TearDown() override
    {
        DeleteStreamTable(table);
        FreeTavixKernel(k);
        // The loop makes k the active kernel, and that pointer must not outlive the record freed
        // just above.
        setLocalActiveKernel(nullptr);
        EndFrontEnd();
    }
    // Hands rec to the handlers as their data pointer. Cases whose handler counts into an int call
    // ProcessDAGReplies directly instead, as the cast in that handler would not fit a Recorder.
    void Run(QueryInterruptProc poll = nullptr) { ProcessDAGReplies(k, table, &rec, poll); }
    /* The answer frames the client sent, as the payload texts. */
    std::vector<std::string> Answers(size_t n)
    {
        std::vector<std::string> out;
        for (size_t i = 0; i < n; i++)
            out.push_back(ReadAnswer(link.peer));
        return out;
    }
};

// Test names may hold only letters, digits and underscores, so the suffix comes from the index and
// not from the version text with its spaces and commas.
INSTANTIATE_TEST_SUITE_P(BothVersions, ReplyLoop, ::testing::Values(kCommandLine, kEmbedder),
                         [](const auto &info) { return std::string(info.index == 0 ? "CommandLine" : "Other"); });

TEST_P(ReplyLoop, EveryTagReachesItsHandler)
{
    // Encoded once and shared by the cases, so a difference in what is seen comes from the tag
    // alone.
    const std::string args = DotM(Statement("1, x, \"s\""));
    struct Case {
        std::string bytes;
        std::string seen; /* "" when the message reaches no handler */
    } cases[] = {
        {Msg(TAG_STATUS, args), "STATUS: (1, x, \"s\")"},
        {Msg(TAG_RESULT, args), "RESULT: (1, x, \"s\")"},
        {Msg(TAG_PRINT, args), "PRINT: (1, x, \"s\")"},
        {Msg(TAG_START, args), "START: (1, x, \"s\")"},
        {Msg(TAG_WARN, args), "WARN: (1, x, \"s\")"},
        {Msg(TAG_LOGO, args), "LOGO: (1, x, \"s\")"},
        {Msg(TAG_CHAR, args), "CHAR: (1, x, \"s\")"},
        {Msg(TAG_INTR, args), "INTR: (1, x, \"s\")"},
        {Msg(TAG_WHITEBOARDASYNC, args), "WHITEBOARDASYNC: (1, x, \"s\")"},
        {Bare(TAG_DONE), "DONE: ()"},
        {Text(TAG_WARNING_TEXT, "careful"), "WARN: (0, \"careful\")"},
        {Request("LPRINT", args), "LPRINT: (1, x, \"s\")"},
        {Request("INTERFACE_DEBUG", DotM(Statement("\"d\""))), "DEBUG: \"d\""},
        {Bare(TAG_IGNORED) + Bare(TAG_RESTART) + Bare(TAG_POST_RESTART), ""},
        {NoString(TAG_PRINT), "PRINT: ()"},
    };
    std::string script;
    std::vector<std::string> expected;
    for (const Case &c : cases) {
        // All messages go into one stream. A tag read with too many or too few bytes would shift
        // every later message, so the order and content of seen also check where each message
        // ends.
        script += c.bytes;
        if (!c.seen.empty())
            expected.push_back(c.seen);
    }
    peer_write(link.peer, script + Bare(TAG_END));
    // Cleared so that finding k active afterwards proves the loop set it.
    setLocalActiveKernel(nullptr);
    Run();
    EXPECT_EQ(rec.seen, expected);
    EXPECT_EQ(k->busy, 0);
    EXPECT_EQ(k->state, KERNEL_IDLE);
    EXPECT_EQ(getLocalActiveKernel(), k);
    // Only LPRINT and INTERFACE_DEBUG came as requests, so exactly these two produce answer
    // frames.
    EXPECT_EQ(Answers(2), (std::vector<std::string>{"6\"", "6\""})) << "each request answered NULL";
    for (int64_t busy : rec.busyWhenCalled)
        EXPECT_EQ(busy, 1);
}

TEST_P(ReplyLoop, RequestsWithNoStreamTableAtAll)
{
    StreamTable *saved = DefaultStreamTable;
    // With the default table gone as well, the null table passed below has nothing to fall back
    // on. It is process-wide, hence the restore right after the loop.
    DefaultStreamTable = nullptr;
    std::vector<std::string> texts;
    // A lambda without captures converts to the plain function pointer the callback needs; the
    // vector reaches it through the data argument given to ProcessDAGReplies.
    k->callbacks->textCallBack = [](void *data, int tag, const char *text) {
        static_cast<std::vector<std::string> *>(data)->push_back(std::to_string(tag) + " " + text);
    };
    // The byte-exact GET of a screen width, then a SET whose old value comes
    // back, then a stream only a table could serve.
    peer_write(link.peer, hex("09 00000004") + std::string("GET", 4) + hex("00000011") +
                              std::string("6#%,screenwidthG", 17));
    peer_write(link.peer, Request("INTERFACE_SET", DotM(Statement("screenwidth, 100"))));
    peer_write(link.peer, Request("ZKR", DotM(Statement("\"a\""))) + Bare(TAG_END));
    ProcessDAGReplies(k, nullptr, &texts, nullptr);
    DefaultStreamTable = saved;
    // Nine bytes: prefix 0, length 4, the three characters "#z and the NUL. The SET below answers
    // with the same three characters, which shows that it returns the value from before the
    // change.
    EXPECT_EQ(peer_read(link.peer, 9), hex("00 00000004 22237a 00"));
    EXPECT_EQ(Answers(2), (std::vector<std::string>{"\"#z", "6\""}));
    EXPECT_EQ(defaultLumoVariables.screenWidth, 100);
    // The GET and the SET were served without a table; only ZKR, which has no handler, is passed
    // to the text callback by name, and its request is still answered with NULL.
    EXPECT_EQ(texts, (std::vector<std::string>{"2 ZKR"}));
    // The SET wrote a process-wide variable, so the defaults are put back for whatever runs next.
    initializeLumoVariables(nullptr, nullptr);
}

TEST_P(ReplyLoop, TheNullTextOfTheRecordIsNotParsed)
{
    // A record whose null text could not be read as .m: its requests still
    // arrive as NULL, while the same text as a push payload is an error.
    std::strcpy(k->nullText, "k\"\"");
    peer_write(link.peer, Request("LPRINT", "k\"\"") + Msg(TAG_PRINT, "k\"\"") + Bare(TAG_END));
    Run();
    // ASSERT, because the next lines index both entries.
    ASSERT_EQ(rec.seen.size(), 2u);
    EXPECT_EQ(rec.seen[0], "LPRINT: ()");
    // rfind from position 0 matches only at the start, so this is a prefix test that leaves the
    // rest of the error text open.
    EXPECT_EQ(rec.seen[1].rfind("PRINT: ERROR(", 0), 0u) << rec.seen[1];
}

TEST_P(ReplyLoop, StartFailureEndsTheLoopWithTheKernelDead)
{
    // The PRINT behind the failure is there to be left unread: were the loop to go on, it would
    // show up in seen.
    peer_write(link.peer, Text(TAG_START_FAILURE, "no licence") + Msg(TAG_PRINT, "6\"") + Bare(TAG_END));
    Run();
    EXPECT_EQ(rec.seen, (std::vector<std::string>{"EXCEPT: (7, \"no licence\")"}));
    EXPECT_EQ(k->state, KERNEL_DEAD);
    EXPECT_EQ(k->busy, 0);
}

TEST_P(ReplyLoop, BrokenStreamsLeaveTheKernelDeadAndIdle)
{
    // handled is the number of messages that reach a handler before the break. The cut at four
    // bytes keeps the tag and three of the four length bytes, so the loop runs dry in the middle
    // of a number; the request cut after GET has a name but no payload.
    struct Case {
        const char *what;
        std::string bytes;
        size_t handled;
    } cases[] = {
        {"unknown tag with what looks like a payload", Msg(TAG_PRINT, "6\"") + Msg(200, "6\"") + Bare(TAG_END), 1},
        {"tag of the callback loop", Msg(TAG_TEXT, "3") + Bare(TAG_END), 0},
        {"close inside a payload", Msg(TAG_PRINT, "6\"") + Msg(TAG_PRINT, "6\"").substr(0, 4), 1},
        {"close after a request's name", hex("09 00000004 474554 00"), 0},
        {"close before the end tag", Msg(TAG_PRINT, "6\""), 1},
        {"fatal tag", Bare(TAG_FATAL) + Bare(TAG_END), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new connection per case, since a loop that stops early leaves unread bytes behind that
        // the next case would take for its own.
        Loopback fresh;
        k->socket = fresh.client;
        k->state = KERNEL_IDLE;
        rec.seen.clear();
        peer_write(fresh.peer, c.bytes);
        // What was written can still be read after the close; then the loop meets the end of the
        // stream instead of waiting for more.
        fresh.close_peer();
        Run();
        EXPECT_EQ(rec.seen.size(), c.handled);
        EXPECT_EQ(k->state, KERNEL_DEAD);
        EXPECT_EQ(k->busy, 0);
    }
    // The last fresh connection is gone with its scope. The invalid socket makes the loop, here
    // with a poll, give up without any connection to wait on.
    k->socket = HOST_INVALID_SOCKET;
    k->state = KERNEL_IDLE;
    Run(PollNo);
    EXPECT_EQ(k->state, KERNEL_DEAD) << "a record without a connection";
    k->socket = link.client;
}

/* A poll that says no; should a loop still be waiting after many slices, it
   hands the record a connection whose kernel has gone, so that a loop
   that would wait for good ends and the test can tell. */
TavixKernel *g_stranded = nullptr;
HostSocket g_rescue = HOST_INVALID_SOCKET;
bool g_rescued = false;
int PollThenRescue()
{
    // Acts once, at the eleventh poll. With polls at least 50 ms apart that is about half a second
    // of waiting, far longer than a loop that notices the disconnect needs.
    if (++g_polls > 10 && g_stranded != nullptr && !g_rescued) {
        g_rescued = true;
        g_stranded->socket = g_rescue;
    }
    return 0;
}

TEST_P(ReplyLoop, AHandlerThatDisconnectsEndsTheLoop)
{
    // An embedder ends its session from a handler (on a STOP, say): the
    // connection is closed under the loop, which must not wait on it.
    const struct {
        const char *what;
        QueryInterruptProc poll;
    } cases[] = {{"without an interrupt poll", nullptr}, {"with an interrupt poll", PollThenRescue}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Loopback fresh, gone;
        // With its peer closed, reading from gone.client ends at once, which is what lets a stuck
        // loop finish.
        gone.close_peer();
        g_polls = 0;
        g_stranded = k;
        g_rescue = gone.client;
        g_rescued = false;
        k->socket = fresh.client;
        k->state = KERNEL_IDLE;
        rec.seen.clear();
        rec.printedOnce = false;
        // Closes the connection while the loop is still inside the first PRINT. The second PRINT
        // and the end tag are already sent, so seen shows whether the loop reads on regardless.
        rec.onFirstPrint = [this](Recorder &) { TavixClientDisconnect(k, nullptr); };
        peer_write(fresh.peer, Msg(TAG_PRINT, DotM(Statement("1"))) + Msg(TAG_PRINT, DotM(Statement("2"))) +
                                   Bare(TAG_END));
        Run(c.poll);
        g_stranded = nullptr;
        // The record still holds the old number unless a rescue replaced it. The test's copy is
        // invalidated so that fresh no longer holds a socket it does not own.
        if (k->socket == fresh.client)
            fresh.client = HOST_INVALID_SOCKET;   // closed by the disconnect
        if (g_rescued)
            gone.client = HOST_INVALID_SOCKET;
        EXPECT_FALSE(g_rescued) << "the loop waited on the closed connection";
        EXPECT_EQ(rec.seen, (std::vector<std::string>{"PRINT: 1"}));
        EXPECT_EQ(k->busy, 0);
        EXPECT_FALSE(IsKernelAlive(k));
        std::string sent = peer_drain(fresh.peer);
        // Takes the last byte sent. The test for an empty string keeps size() - 1 from wrapping
        // round when nothing arrived.
        EXPECT_EQ(sent.substr(sent.empty() ? 0 : sent.size() - 1), hex("09")) << "the kernel was told to quit";
    }
    rec.onFirstPrint = nullptr;
    k->socket = link.client;
    k->state = KERNEL_IDLE;
}

TEST_P(ReplyLoop, AThrowingHandlerLeavesEverythingAsItWasAndTheLoopReadsOn)
{
    rec.throwOn = "LPRINT";
    TavixKernel other{};
    // An otherwise unused record, active beforehand, so that the checks can tell a restored active
    // kernel from k.
    setLocalActiveKernel(&other);
    int depth = localMemStackDepth();
    ALGEB names = getNametab(), strings = getStrtab(), put = puttab;
    peer_write(link.peer, Msg(TAG_PRINT, DotM(Statement("1"))) + Request("LPRINT", DotM(Statement("2"))) +
                              Msg(TAG_PRINT, DotM(Statement("3"))) + Bare(TAG_END));
    // The exception comes out only after the end tag: PRINT: 3 is noted although LPRINT failed
    // before it. Leaving at once would strand the remaining messages on the connection for the
    // next evaluation.
    EXPECT_THROW(Run(), std::runtime_error);
    EXPECT_EQ(rec.seen, (std::vector<std::string>{"PRINT: 1", "LPRINT: 2", "PRINT: 3"}));
    // The failing handler left an area pushed, so an equal depth shows that the loop unwound the
    // stack itself.
    EXPECT_EQ(localMemStackDepth(), depth);
    EXPECT_EQ(getNametab(), names);
    EXPECT_EQ(getStrtab(), strings);
    EXPECT_EQ(puttab, put);
    EXPECT_EQ(getLocalActiveKernel(), k) << "the messages after the failure made it active again";
    EXPECT_EQ(k->busy, 0);
    EXPECT_EQ(k->state, KERNEL_IDLE);
    // The request whose handler threw is answered with NULL all the same, so the kernel is not
    // left waiting for a reply.
    EXPECT_EQ(Answers(1), (std::vector<std::string>{"6\""}));

    // The kernel goes right after the failing message: the kernel that was
    // active stays so.
    Loopback fresh;
    k->socket = fresh.client;
    rec.throwOn = "PRINT";
    setLocalActiveKernel(&other);
    peer_write(fresh.peer, Msg(TAG_PRINT, DotM(Statement("4"))));
    // No end tag this time: the handler's exception must still come out, even though the
    // connection breaks while the loop reads on.
    fresh.close_peer();
    EXPECT_THROW(Run(), std::runtime_error);
    k->socket = link.client;
    EXPECT_EQ(getLocalActiveKernel(), &other);
    EXPECT_EQ(localMemStackDepth(), depth);
    EXPECT_EQ(k->state, KERNEL_DEAD);
    EXPECT_EQ(k->busy, 0);
}

TEST_P(ReplyLoop, AHandlerEvaluatesAgainInsideTheLoop)
{
    // The nested call sends its request and reads from the same stream as the outer loop. It takes
    // "inner" and the first end tag; "outer 2" and the second end tag are left for the outer loop.
    rec.onFirstPrint = [this](Recorder &) {
        EXPECT_EQ(TavixEvaluateDAG(k, Statement("y"), 1, 1, table, &rec, nullptr), 0);
    };
    peer_write(link.peer, Msg(TAG_PRINT, DotM(Statement("\"outer 1\""))) +
                              Msg(TAG_PRINT, DotM(Statement("\"inner\""))) + Bare(TAG_END) +
                              Msg(TAG_PRINT, DotM(Statement("\"outer 2\""))) + Bare(TAG_END));
    Run();
    EXPECT_EQ(rec.seen, (std::vector<std::string>{"PRINT: \"outer 1\"", "PRINT: \"inner\"", "PRINT: \"outer 2\""}));
    EXPECT_EQ(rec.busyWhenCalled, (std::vector<int64_t>{1, 1, 1})) << "the outer loop is still busy";
    EXPECT_EQ(k->busy, 0);
    // The second byte of the request repeats the third argument of TavixEvaluateDAG, here 1.
    EXPECT_EQ(peer_read(link.peer, 2), hex("21 01"));
    EXPECT_EQ(ReadString(link.peer), DotM(Statement("y")));
}

TEST_P(ReplyLoop, AnAnswerTheWriterRefusesGoesBackAsNull)
{
    ALGEB deep = Statement("x");
    // Each round wraps x in a LIST and an EXPSEQ, two levels at a time, so the result is nested
    // well beyond TVX_MAX_NESTING.
    for (int i = 0; i < TVX_MAX_NESTING + 10; i++)
        deep = new2(HDR(LIST), new2(HDR(EXPSEQ), deep));
    rec.answer = deep;
    peer_write(link.peer, Request("GET", DotM(Statement("x"))) + Bare(TAG_END));
    Run();
    // The refusal costs only the answer's content: a complete NULL frame goes out and the record
    // stays usable.
    EXPECT_EQ(Answers(1), (std::vector<std::string>{"6\""}));
    EXPECT_EQ(k->state, KERNEL_IDLE);
}

TEST_P(ReplyLoop, EachMessageOfACommandLineFrontEndStartsWithEmptyTables)
{
    // Which names of earlier messages each handler still finds.
    static std::vector<std::string> found;
    found.clear();
    SetGenericStreamHandler(table, [](void *, const char *, ALGEB args) {
        std::string line;
        for (const char *name : {"first_name", "second_name"}) {
            UniqueLookup l;
            line += NametabLookup(&l, name)->found ? std::string(name) + " " : "";
        }
        found.push_back(line);
        return GetNULL();
    });
    // Building the script parses both names in this process, so they are in the tables before the
    // loop starts. That is why the embedder finds second_name already at the first message, while
    // the command line, starting each message with empty tables, finds only the name the message
    // itself brought.
    peer_write(link.peer, Msg(TAG_PRINT, DotM(Statement("first_name"))) +
                              Request("LPRINT", DotM(Statement("second_name"))) +
                              Msg(TAG_PRINT, DotM(Statement("1"))) + Bare(TAG_END));
    Run();
    if (std::strcmp(GetParam(), kCommandLine) == 0)
        EXPECT_EQ(found, (std::vector<std::string>{"first_name ", "second_name ", ""}));
    else
        EXPECT_EQ(found, (std::vector<std::string>{"first_name second_name ", "first_name second_name ",
                                                   "first_name second_name "}));
}

TEST_P(ReplyLoop, MessagesOfACommandLineFrontEndCostNoMemory)
{
    const int kMessages = 10000;
    std::string one = Msg(TAG_PRINT, DotM(Statement("x^2 + 3*x - 1")));
    // Written from a thread because this many messages may not fit into the socket buffers, and a
    // write that blocks before the loop runs would never return. The message text is built
    // beforehand, so the thread touches no expressions.
    std::thread peer([&] {
        std::string all;
        for (int i = 0; i < kMessages; i++)
            all += one;
        peer_write(link.peer, all + Bare(TAG_END));
    });
    ALGEB before = TotalSizeDAGArea();
    SetGenericStreamHandler(table, [](void *data, const char *, ALGEB) {
        ++*static_cast<int *>(data);
        return GetNULL();
    });
    int handled = 0;
    ProcessDAGReplies(k, table, &handled, nullptr);
    peer.join();
    EXPECT_EQ(handled, kMessages);
    // The command line must end at exactly the starting size. The embedder keeps what it received,
    // so its area grows by more than 5 per message, which is over 50000 for 10000 messages.
    if (std::strcmp(GetParam(), kCommandLine) == 0)
        EXPECT_EQ(TotalSizeDAGArea(), before);
    else
        EXPECT_GT(TotalSizeDAGArea(), before + (ALGEB)kMessages * 5);
}

TEST_P(ReplyLoop, ThreadsThatRunTheLoopAndEndLeaveTheHeapWhole)
{
    int handled = 0;
    SetGenericStreamHandler(table, [](void *data, const char *, ALGEB) {
        ++*static_cast<int *>(data);
        return GetNULL();
    });
    // The threads run one after another, each joined before the next message is written, so k, the
    // table and the counter are used by one thread at a time. Harm done when a thread ends could
    // then surface in a later round or in the teardown.
    for (int i = 0; i < 20; i++) {
        peer_write(link.peer, Msg(TAG_PRINT, DotM(Statement("x^2 + 1"))) + Bare(TAG_END));
        std::thread t([&] { ProcessDAGReplies(k, table, &handled, nullptr); });
        t.join();
    }
    EXPECT_EQ(handled, 20);
}

// ---- waiting with an interrupt poll ----

TEST_P(ReplyLoop, APollThatSaysYesSendsOneInterruptHoweverLongTheKernelIsSilent)
{
    g_polls = 0;
    // Stays -1 when no urgent byte arrives, which keeps that apart from a received 0. The thread
    // writes it and the test reads it only after the join.
    int urgent = -1;
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        unsigned char b = 0;
        if (host_socket_wait(link.peer, HOST_WAIT_URGENT, 1000) > 0 &&
            host_socket_recv(link.peer, &b, 1, HOST_SOCK_URGENT) == 1)
            urgent = b;
        peer_write(link.peer, Msg(TAG_INTR, "6\"") + Bare(TAG_END));
    });
    auto start = std::chrono::steady_clock::now();
    // Takes the poll count at the moment the kernel's message is handled, so polls made after it
    // do not blur the result.
    rec.onMessage = [](Recorder &r) { r.pollsAtMessage.push_back(g_polls); };
    Run(PollYes);
    peer.join();
    // The clock starts after the thread does, so the wait can measure a little under the 1500 ms
    // of silence; 100 ms are allowed for that.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
    // Polling all through the silence could have asked up to about thirty times; after a yes the
    // loop stops asking until the kernel speaks.
    EXPECT_EQ(rec.pollsAtMessage, (std::vector<int>{1})) << "one poll, one interrupt before the kernel spoke";
    EXPECT_EQ(urgent, 1);
    EXPECT_EQ(rec.seen, (std::vector<std::string>{"INTR: ()"}));
}

TEST_P(ReplyLoop, ThePollIsAskedAtMostTwentyTimesASecond)
{
    g_polls = 0;
    int handled = 0;
    SetGenericStreamHandler(table, [](void *data, const char *, ALGEB) {
        ++*static_cast<int *>(data);
        return GetNULL();
    });
    std::thread peer([&] {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        // A message about every 2 ms keeps the loop from ever waiting long. Asking once per
        // message would mean hundreds of polls, so the limit has to hold across messages too.
        while (std::chrono::steady_clock::now() < until) {
            peer_write(link.peer, Msg(TAG_PRINT, "6\""));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        peer_write(link.peer, Bare(TAG_END));
    });
    auto start = std::chrono::steady_clock::now();
    ProcessDAGReplies(k, table, &handled, PollNo);
    peer.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(handled, 100);
    // For a run of 1.5 seconds this allows 32 polls at most, and the next line wants at least 7,
    // so a loop that never asks while it is busy fails as well.
    EXPECT_LE(g_polls, (int)(seconds * 20) + 2);
    EXPECT_GE(g_polls, (int)(seconds * 5));
}

// ---- sending the requests ----

TEST_P(ReplyLoop, EvaluationRequestsOnTheWire)
{
    ALGEB statement = Statement("x + 1");
    const std::string text = DotM(statement);
    // The end tag is written before the request because the call sends and then reads replies in
    // one go.
    peer_write(link.peer, Bare(TAG_END));
    EXPECT_EQ(TavixEvaluateDAG(k, statement, 0, 1, table, &rec, nullptr), 0);
    // Two bytes of opcode and flag, four of length, the text and its NUL.
    EXPECT_EQ(peer_read(link.peer, 2 + 4 + text.size() + 1), hex("21 00") + String(text));

    // Without waiting: the record is left to the status poll.
    k->pollPhase = 2;
    // Leftovers of a half-read message, set so that the zeros checked below can only come from the
    // send.
    k->partial.phase = 2;
    EXPECT_EQ(TavixEvaluateDAG(k, statement, 1, 0, table, &rec, nullptr), 0);
    EXPECT_EQ(peer_read(link.peer, 2 + 4 + text.size() + 1), hex("21 01") + String(text));
    EXPECT_EQ(k->state, KERNEL_BUSY);
    EXPECT_EQ(k->socketMode, 0);
    EXPECT_EQ(k->pollPhase, 0);
    EXPECT_EQ(k->partial.phase, 0);
    // The poll reads the end tag: the kernel is idle again.
    k->state = KERNEL_IDLE;

    // Waiting again makes the socket blocking; the other calls leave it be.
    peer_write(link.peer, Bare(TAG_END));
    TavixEvaluateDAG2Dotm(k, statement, 1, 1, table, &rec, nullptr);
    EXPECT_EQ(k->socketMode, 0);
    EXPECT_EQ(peer_read(link.peer, 2 + 4 + text.size() + 1), hex("21 01") + String(text));
    peer_write(link.peer, Bare(TAG_END));
    TavixEvaluateText2Dotm(k, "1+1;", 1, table, &rec, nullptr);
    // The statement travels as typed, not in .m form: four characters and the NUL make the 5.
    EXPECT_EQ(peer_read(link.peer, 2 + 4 + 5), hex("29 00") + String("1+1;"));
    peer_write(link.peer, Bare(TAG_END));
    EXPECT_EQ(TavixEvaluateDAG(k, statement, 1, 1, table, &rec, nullptr), 0);
    EXPECT_EQ(k->socketMode, 1);
}

TEST_P(ReplyLoop, TheEvaluationOpcodeKeepsTheOffsetOfItsFirstUse)
{
    ALGEB statement = Statement("1");
    peer_write(link.peer, Bare(TAG_END));
    TavixEvaluateDAG(k, statement, 1, 1, table, &rec, nullptr);
    // The evaluation above has fixed the DAG opcode at 21 even when this case runs alone. The new
    // offset reaches only the text request: hex 29 plus 5 is 2e.
    SetClientMRFoffset(5);
    // Two end tags, one for each of the two waiting calls that follow.
    peer_write(link.peer, Bare(TAG_END) + Bare(TAG_END));
    TavixEvaluateDAG(k, statement, 1, 1, table, &rec, nullptr);
    TavixEvaluateText2Dotm(k, "1", 1, table, &rec, nullptr);
    SetClientMRFoffset(0);
    std::string frame = String(DotM(statement));
    EXPECT_EQ(peer_read(link.peer, 2 * (2 + frame.size()) + 2 + 6),
              hex("21 01") + frame + hex("21 01") + frame + hex("2e 00") + String("1"));
}

TEST_P(ReplyLoop, AFailedSendLeavesTheKernelDeadWithoutALoop)
{
    link.close_peer();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ALGEB statement = Statement("1");
    int result = 0;
    // The first send may still be taken by the system; the peer's reset
    // fails a later one.
    for (int i = 0; i < 20 && result == 0; i++) {
        // As if the poll had read each evaluation's end: the next is sent.
        k->state = KERNEL_IDLE;
        // Sent without waiting, so no reply is read and a failure can only come from the send.
        result = TavixEvaluateDAG(k, statement, 1, 0, table, &rec, nullptr);
    }
    EXPECT_NE(result, 0);
    EXPECT_EQ(k->state, KERNEL_DEAD);
    EXPECT_EQ(k->busy, 0);
    EXPECT_TRUE(rec.seen.empty());
}

TEST_P(ReplyLoop, AStreamResultIsSentOnlyForARequest)
{
    k->lastTag = TAG_PRINT;
    // Must put nothing on the wire. Had the 5 been sent, the ReadAnswer below would meet it before
    // the 6.
    TavixSendStreamDAGResult(k, Statement("5"));
    k->lastTag = TAG_STREAM_REQUEST;
    TavixSendStreamDAGResult(k, Statement("6"));
    EXPECT_EQ(ReadAnswer(link.peer), DotM(Statement("6")));
}

// ---- the interface version ----

TEST(InterfaceVersion, DefaultTextCutAndTheCommandLineAnswerTakenOnce)
{
    SetInterfaceVersion(nullptr);
    initializeLumoVariables(nullptr, nullptr);
    EXPECT_EQ(std::string(GetInterfaceVersion()), std::string("Tavix 2026, ") + HOST_PLATFORM_TEXT + ", unknown");

    // A two-byte character placed so that the text is one byte too long once the NUL is counted. A
    // cut at the last byte that fits would keep half of the character, so the whole of it has to
    // go.
    std::string longText = std::string(INTERFACE_VERSION_SIZE - 2, 'v') + "\xc3\xa9";
    SetInterfaceVersion(longText.c_str());
    EXPECT_EQ(std::string(GetInterfaceVersion()), std::string(INTERFACE_VERSION_SIZE - 2, 'v'))
        << "cut before the character that does not fit";

    // The answer is remembered from the first question, so an earlier one must be dropped before
    // this sequence starts.
    ForgetShouldFreeDisplayedDAGS();
    SetInterfaceVersion(kCommandLine);
    EXPECT_TRUE(ShouldFreeDisplayedDAGS());
    SetInterfaceVersion(kEmbedder);
    EXPECT_TRUE(ShouldFreeDisplayedDAGS()) << "kept from the first call";
    ForgetShouldFreeDisplayedDAGS();
    EXPECT_FALSE(ShouldFreeDisplayedDAGS());
    SetInterfaceVersion("Command-line Interfac");
    // Still the answer taken for the embedder text. Once it is forgotten, the same text gives true
    // although the final e of "Interface" is missing, so the comparison does not need that letter.
    EXPECT_FALSE(ShouldFreeDisplayedDAGS());
    ForgetShouldFreeDisplayedDAGS();
    EXPECT_TRUE(ShouldFreeDisplayedDAGS());
    // The version text and the remembered answer are process-wide, so both are cleared for the
    // cases that follow.
    SetInterfaceVersion(nullptr);
    ForgetShouldFreeDisplayedDAGS();
}

} // namespace
