// The status poll driven as a front end with an event loop drives it, against
// a scripted kernel over loopback: an evaluation goes out without waiting,
// then each row of a table plays the kernel's bytes (whole, or one byte per
// poll), the front end's polls, fetches, interrupts and answers, and what the
// kernel must see back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "connection/evaluate.h"
#include "connection/replyloop.h"
#include "connection/status_poll.h"
#include "connection/streamtable.h"
#include "core/constants.h"
#include "tests/connection/loopback.h"
#include "tests/connection/replyloop_script.h"
#include "tests/core/parser_fixture.h"

namespace {

using namespace replyscript;

/* The .m text of a statement's expression. */
std::string M(const std::string &statement)
{
    // A statement that does not parse is reported with its text. The check is an EXPECT because an
    // ASSERT cannot be used in a function that returns a value.
    ALGEB x = parseOne(statement);
    EXPECT_NE(x, 0u) << statement;
    return DotM(x);
}

/* An answer frame as the kernel receives it. */
std::string AnswerFrame(const std::string &dotm)
{
    // The leading zero byte needs the counted constructor: a string built from a literal holding a
    // lone zero would come out empty.
    return std::string(1, '\0') + String(dotm);
}

// The .m text the kernel must get back when the front end answers NULL. The kernel's own messages
// without arguments, such as its INTR, carry it too.
const std::string kNull = "6\"";

// One action or check of a sequence. A single struct serves every kind, so the kind decides how
// the other fields are read, and a field it has no use for keeps its default.
struct Step {
    enum Kind {
        WRITE,       /* the kernel sends bytes */
        DRIBBLE,     /* the kernel sends bytes one per poll; the last poll gives status (and result) */
        POLL,        /* one poll gives status; with 3 the fetched result's dump is result */
        PEEK,        /* one poll gives status; nothing is fetched */
        PROMPT,      /* as PEEK, and the poll gives it without waiting for the kernel */
        NESTED,      /* the kernel's reply (text) to a waiting evaluation that the
                        front end sends now; with status 1 its handler throws */
        POLL_UNTIL,  /* polls give 2 until one gives status */
        INTERRUPT,   /* TavixInterrupt without a handler; the kernel sees the urgent byte */
        ANSWER,      /* TavixSendStreamDAGResult with the statement text ("": NULL) */
        SEES,        /* the kernel receives exactly these bytes next */
        SILENT,      /* the kernel receives nothing */
        CLOSE,       /* the kernel's end closes */
    } kind = WRITE;
    // Raw bytes for WRITE, DRIBBLE, NESTED and SEES, but the source text of a statement for
    // ANSWER.
    std::string text;
    // The status a poll must return: 1 idle, 2 busy, 3 a result is ready, 4 dead. NESTED uses it
    // as a flag instead.
    int status = 0;
    // The expected dump of the fetched result. It stays empty for a status other than 3, since
    // PollOnce returns an empty string when it fetches nothing.
    std::string result;
};

Step Make(Step::Kind kind, const std::string &text = "", int status = 0, const std::string &result = "")
{
    Step step;
    step.kind = kind;
    step.text = text;
    step.status = status;
    step.result = result;
    return step;
}
Step Write(const std::string &bytes) { return Make(Step::WRITE, bytes); }
Step Dribble(const std::string &bytes, int status, const std::string &result = "")
{
    return Make(Step::DRIBBLE, bytes, status, result);
}
Step Poll(int status, const std::string &result = "") { return Make(Step::POLL, "", status, result); }
Step Peek(int status) { return Make(Step::PEEK, "", status); }
Step Prompt(int status) { return Make(Step::PROMPT, "", status); }
Step Nested(const std::string &reply, bool handlerThrows = false)
{
    // The flag travels in status, where Play turns it back into a bool.
    return Make(Step::NESTED, reply, handlerThrows ? 1 : 0);
}
Step PollUntil(int status) { return Make(Step::POLL_UNTIL, "", status); }
Step Interrupt() { return Make(Step::INTERRUPT); }
Step Answer(const std::string &statement) { return Make(Step::ANSWER, statement); }
Step Sees(const std::string &bytes) { return Make(Step::SEES, bytes); }
Step Silent() { return Make(Step::SILENT); }
Step Close() { return Make(Step::CLOSE); }

struct Sequence {
    const char *what;
    std::vector<Step> steps;
};

class StatusPoll : public ::testing::Test {
protected:
    // Owns both ends of the socket pair; client and peer below are copies of its handles and are
    // of no use once it is reset.
    std::unique_ptr<Loopback> connection;
    HostSocket client = HOST_INVALID_SOCKET, peer = HOST_INVALID_SOCKET;
    // Owned by the fixture: made by Connect and freed by Disconnect, which a test calls itself
    // when it wants a new kernel record in the middle.
    TavixKernel *k = nullptr;

    void SetUp() override
    {
        StartFrontEnd("Embedded Interface, test");
        Connect();
        // The idle count and the clock belong to no kernel record, so a new connection does not
        // clear them. They are reset here and again in TearDown to keep one test's polls out of
        // the next one's count.
        ResetStatusPollIdle();
    }
    void TearDown() override
    {
        Disconnect();
        // Takes the fake clock out again, so that a later test does not run on a time that stands
        // still.
        SetStatusPollClock(nullptr);
        ResetStatusPollIdle();
        EndFrontEnd();
    }

    /* A new connection and record, as each sequence starts. */
    void Connect()
    {
        connection = std::make_unique<Loopback>();
        client = connection->client;
        peer = connection->peer;
        k = NewScriptedKernel(client);
    }
    void Disconnect()
    {
        // The record goes before the sockets it was made on. The active kernel is cleared as well,
        // because fetching a result makes k the active one and it would otherwise point at a freed
        // record.
        FreeTavixKernel(k);
        k = nullptr;
        setLocalActiveKernel(nullptr);
        connection.reset();
    }

    /* Sends a statement without waiting, and reads it as the kernel. */
    void StartEvaluation()
    {
        // The zero after the 1 makes the call return without waiting, which leaves the record
        // busy; EvaluateNested passes 1 there. Reading the two bytes and the expression at the
        // peer also empties its socket, so that later SEES and SILENT steps meet only what the
        // steps themselves caused.
        ASSERT_EQ(TavixEvaluateDAG(k, parseOne("f(x)"), 1, 0, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(k->state, KERNEL_BUSY);
        ASSERT_EQ(peer_read(peer, 2), std::string("\x21\x01", 2));
        ASSERT_EQ(ReadString(peer), M("f(x)"));
    }

    /* Waits until the client's end has something to read (or was closed). */
    void AwaitArrival() { host_socket_wait(client, HOST_WAIT_READ, 5000); }

    /* One poll; a result is fetched at once and checked for its shape. */
    std::string PollOnce(int *status)
    {
        *status = TavixServerStatus(k);
        // Without a ready result nothing is fetched, and the empty string matches the default
        // result of a Step.
        if (*status != KERNEL_RESULT_READY)
            return "";
        // Fetching has two effects that are checked here: k becomes the active kernel, and the
        // result is used up, so a second fetch gives 0.
        ALGEB r = GetResult(k);
        EXPECT_EQ(getLocalActiveKernel(), k);
        EXPECT_EQ(GetResult(k), 0u) << "a result is fetched once";
        // Anything but a FUNCTION is returned as marked text, which makes the caller's comparison
        // fail and show the dump, and keeps the element checks below off a node of another shape.
        if (!IsNodeOfType(r, FUNCTION))
            return "(not a FUNCTION) " + dump(r);
        EXPECT_TRUE(IsNodeOfType(DAGElem(r, 1), NAME));
        EXPECT_TRUE(IsNodeOfType(DAGElem(r, 2), EXPSEQ)) << "the argument word is a sequence: " << dump(r);
        return dump(r);
    }

    std::string PeerReceives(size_t n)
    {
        // The buffer has its full size before the receive writes into it. A timeout gives a marker
        // text instead of a failure, so that the caller's comparison prints it beside the bytes it
        // expected.
        std::string out(n, '\0');
        if (n > 0 && !RecvBytesWithin(peer, &out[0], (int64_t)n, 5000))
            return "(nothing in time)";
        return out;
    }

    /* A poll on a thread of its own: one still in the kernel's socket after
       two seconds waits for the kernel, and an end tag frees it. */
    void PollPromptly(int status)
    {
        // Zero is none of the statuses the sequences expect, so it can stand for a poll that has
        // not returned. The value is atomic because the poller writes it while this thread reads
        // it.
        std::atomic<int> got{0};
        std::thread poller([&] { got = TavixServerStatus(k); });
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (got == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Noted before the end tag is written, since that tag lets a stuck poll finish and set
        // got, which would hide the wait.
        const bool waited = got == 0;
        if (waited)
            peer_write(peer, Bare(TAG_END));
        // The join comes before the ASSERT: leaving the function with a thread still joinable
        // would terminate the whole program.
        poller.join();
        ASSERT_FALSE(waited) << "the poll waited for the kernel";
        EXPECT_EQ(got, status);
    }

    /* A waiting evaluation, g(y), whose requests a table answers (NULL, or
       by throwing), the kernel's reply to it already sent. */
    void EvaluateNested(const std::string &reply, bool handlerThrows)
    {
        // The reply has to be in the socket first. The evaluation below blocks this thread until
        // the kernel's end tag, and no other thread is there to write it.
        peer_write(peer, reply);
        AwaitArrival();
        StreamTable *table = NewStreamTable(16);
        // The return type is spelled out because the body only throws, and would otherwise be
        // taken to return void.
        NamedStreamHandler fails = [](void *, const char *, ALGEB) -> ALGEB {
            throw std::runtime_error("handler failed");
        };
        NamedStreamHandler answers = [](void *, const char *, ALGEB) { return GetNULL(); };
        // The table holds no other handler, so whatever stream the reply contains ends up at this
        // one.
        SetGenericStreamHandler(table, handlerThrows ? fails : answers);
        // The exception must come out of TavixEvaluateDAG to its caller. It is caught here so that
        // the table is deleted on both paths and the connection can then be examined by further
        // steps.
        bool threw = false;
        try {
            EXPECT_EQ(TavixEvaluateDAG(k, parseOne("g(y)"), 1, 1, table, nullptr, nullptr), 0);
        } catch (const std::runtime_error &) {
            threw = true;
        }
        DeleteStreamTable(table);
        EXPECT_EQ(threw, handlerThrows);
        // The nested request is read only now, after the evaluation has ended; until then it lay
        // in the peer's socket. Taking it out lets the next SEES begin with the bytes that follow,
        // such as the NULL answer sent although the handler threw.
        EXPECT_EQ(PeerReceives(2), std::string("\x21\x01", 2));
        EXPECT_EQ(ReadString(peer), M("g(y)"));
    }

    // Runs one row on the current connection. The evaluation of f(x) goes out first, so each row
    // begins with a busy kernel whose socket has been read empty.
    void Play(const Sequence &seq)
    {
        SCOPED_TRACE(seq.what);
        StartEvaluation();
        int index = 0;
        for (const Step &step : seq.steps) {
            SCOPED_TRACE("step " + std::to_string(index++));
            int status = 0;
            std::string result;
            switch (step.kind) {
            case Step::WRITE:
                peer_write(peer, step.text);
                // Without this wait the next poll could run before the bytes have crossed the
                // loopback and report busy where the row expects a result.
                AwaitArrival();
                break;
            case Step::DRIBBLE: {
                // Each round adds one byte, waits for it and polls, so a frame is cut at every
                // possible place. Each poll before the last must say busy; the status and result
                // of the last are kept for the two checks after the loop.
                const std::string &bytes = step.text;
                for (size_t i = 0; i < bytes.size(); i++) {
                    peer_write(peer, bytes.substr(i, 1));
                    AwaitArrival();
                    result = PollOnce(&status);
                    if (i + 1 < bytes.size()) {
                        ASSERT_EQ(status, KERNEL_BUSY) << "byte " << i << " of " << bytes.size();
                    }
                }
                EXPECT_EQ(status, step.status);
                EXPECT_EQ(result, step.result);
                break;
            }
            case Step::POLL:
                result = PollOnce(&status);
                EXPECT_EQ(status, step.status);
                EXPECT_EQ(result, step.result);
                break;
            case Step::PEEK:
                // The result is left unfetched on purpose, so that an interrupt in the next step
                // finds it still waiting.
                EXPECT_EQ(TavixServerStatus(k), step.status);
                break;
            case Step::PROMPT:
                PollPromptly(step.status);
                break;
            case Step::NESTED:
                EvaluateNested(step.text, step.status != 0);
                break;
            case Step::POLL_UNTIL:
                // A close may be noticed only some polls after the remaining bytes are read, so
                // busy is accepted for up to 200 rounds. What the last poll fetched is not
                // compared.
                for (int i = 0; i < 200; i++) {
                    AwaitArrival();
                    result = PollOnce(&status);
                    if (status != KERNEL_BUSY)
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                EXPECT_EQ(status, step.status);
                break;
            case Step::INTERRUPT: {
                EXPECT_EQ(TavixInterrupt(k, nullptr), 1);
                ASSERT_NE(host_socket_wait(peer, HOST_WAIT_URGENT, 5000) & HOST_WAIT_URGENT, 0);
                // Starts as 1 so that the zero checked below must have come from the socket.
                unsigned char urgent = 1;
                ptrdiff_t r = HOST_SOCK_WOULDBLOCK;
                // The notice of urgent data can arrive ahead of the byte itself, and the receive
                // then says it would block. It is tried up to 100 times, with a pause of 10 ms
                // after each try.
                for (int i = 0; i < 100 && r != 1; i++, std::this_thread::sleep_for(std::chrono::milliseconds(10)))
                    r = host_socket_recv(peer, &urgent, 1, HOST_SOCK_URGENT);
                EXPECT_EQ(r, 1);
                EXPECT_EQ(urgent, 0);
                break;
            }
            case Step::ANSWER:
                // Empty text stands for NULL, which is built directly and not parsed.
                TavixSendStreamDAGResult(k, step.text.empty() ? GetNULL() : parseOne(step.text));
                break;
            case Step::SEES:
                EXPECT_EQ(PeerReceives(step.text.size()), step.text);
                break;
            case Step::SILENT:
                // A wait that returns 0 found nothing to read within 100 ms. This catches a
                // surplus byte, such as a second opcode 40 after an interrupt that has already
                // been settled.
                EXPECT_EQ(host_socket_wait(peer, HOST_WAIT_READ, 100), 0) << "the kernel heard something";
                break;
            case Step::CLOSE:
                connection->close_peer();
                AwaitArrival();
                break;
            }
            // An ASSERT that fails in a helper leaves only that helper, so the test is asked here
            // whether to go on. The flag covers the whole test: after one fatal failure, later
            // rows also stop at their first step.
            if (HasFatalFailure())
                return;
        }
    }
};

TEST_F(StatusPoll, SequencesOfAnEventLoopFrontEnd)
{
    // Used by several rows. When delivered it reads INTERFACE_PRINT(PROD(x, 2), "s"), the power
    // being dumped as a PROD, and the rows about interrupts use it as output that has to vanish.
    const std::string print = Msg(TAG_PRINT, M("x^2, \"s\""));
    // Arguments of the request that an interrupt must not swallow. In the same row the GET is
    // answered NULL without the front end seeing it, while the EXCEPT is handed over and waits for
    // Answer.
    const std::string exceptArgs = M("0, \"bad %1\", 4");
    // Order matters in a row. In the one where the kernel's end overtakes the interrupt, DONE
    // arrives first, yet the poll gives INTERFACE_INTR() and the kernel gets byte 0x28. The next
    // poll is busy, and INTERFACE_DONE() comes only after the end tag is written, then idle. The
    // closing Silent shows that 0x28 went out once.
    const Sequence table[] = {
        {"nothing to read: busy, then idle after the end",
         {Poll(2), Poll(2), Write(Bare(TAG_END)), Poll(1), Poll(1)}},
        {"an evaluation dribbled one byte per poll",
         {Dribble(print, 3, "INTERFACE_PRINT(PROD(x, 2), \"s\")"), Dribble(Bare(TAG_DONE), 3, "INTERFACE_DONE()"),
          Dribble(Bare(TAG_END), 1), Poll(1)}},
        {"a request dribbled, answered by the front end",
         {Dribble(Request("LPRINT", M("a, b")), 3, "INTERFACE_LPRINT(a, b)"), Poll(2), Answer("[1, 2]"),
          Sees(AnswerFrame(M("[1, 2]"))), Write(Bare(TAG_DONE) + Bare(TAG_END)), Poll(3, "INTERFACE_DONE()"),
          Poll(1)}},
        {"each push stream, one per poll, and what the poll makes of other tags",
         {Write(Msg(TAG_STATUS, M("512, 1024, 0.5")) + Msg(TAG_START, kNull) + Msg(TAG_WARN, M("1, \"w\"")) +
                Msg(TAG_LOGO, M("\"2026\"")) + Msg(TAG_CHAR, M("\"c\"")) + Msg(TAG_RESULT, M("r")) +
                Msg(TAG_WHITEBOARDASYNC, M("z")) + Text(TAG_WARNING_TEXT, "beware") +
                Bare(TAG_IGNORED) + Bare(TAG_RESTART) + Bare(TAG_POST_RESTART) + Text(TAG_READLINE, "odd") +
                NoString(TAG_PRINT)),
          Poll(3, "INTERFACE_STATUS(512, 1024, Float(5, -1))"), Poll(3, "INTERFACE_START()"),
          Poll(3, "INTERFACE_WARN(1, \"w\")"), Poll(3, "INTERFACE_LOGO(\"2026\")"), Poll(3, "INTERFACE_CHAR(\"c\")"),
          Poll(3, "INTERFACE_RESULT(r)"), Poll(3, "INTERFACE_WHITEBOARDASYNC(z)"),
          Poll(3, "INTERFACE_WARN(0, \"beware\")"), Poll(2), Poll(2), Poll(2),
          Poll(3, "INTERFACE_UNKNOWN(5, \"odd\")"), Poll(3, "INTERFACE_PRINT()"), Poll(2)}},
        {"a payload that is no sequence, and one that is no .m, still give a sequence",
         {Write(Msg(TAG_PRINT, M("y")) + Msg(TAG_PRINT, "k\"\"")), Poll(3, "INTERFACE_PRINT(y)"),
          Poll(3, "INTERFACE_PRINT(ERROR(\"unexpected DAG type: 133,107,(k)\"))")}},
        {"a request's name with the prefix the result adds",
         {Write(Request("INTERFACE_DEBUG", M("\"d\""))), Poll(3, "INTERFACE_DEBUG(\"d\")"), Answer(""),
          Sees(AnswerFrame(kNull))}},
        {"an interrupt that the kernel's end overtakes: INTR made up and opcode 40",
         {Interrupt(), Poll(2), Write(Bare(TAG_DONE)), Poll(3, "INTERFACE_INTR()"), Sees(std::string(1, '\x28')),
          Poll(2), Write(Bare(TAG_END)), Poll(3, "INTERFACE_DONE()"), Poll(1), Poll(1), Silent()}},
        {"an interrupt the kernel reports first",
         {Interrupt(), Write(Msg(TAG_INTR, kNull) + Bare(TAG_DONE) + Bare(TAG_END)), Poll(3, "INTERFACE_INTR()"),
          Poll(3, "INTERFACE_DONE()"), Poll(1), Silent()}},
        {"while interrupting: output dropped, a GET answered NULL, an EXCEPT delivered",
         {Interrupt(),
          Write(print + Request("GET", M("screenwidth")) + Msg(TAG_WARN, M("1, \"w\"")) +
                Request("INTERFACE_EXCEPT", exceptArgs)),
          Poll(3, "INTERFACE_EXCEPT(0, \"bad %1\", 4)"), Sees(AnswerFrame(kNull)), Answer(""),
          Sees(AnswerFrame(kNull)), Write(Msg(TAG_INTR, kNull) + Bare(TAG_DONE) + Bare(TAG_END)),
          Poll(3, "INTERFACE_INTR()"), Poll(3, "INTERFACE_DONE()"), Poll(1), Silent()}},
        {"while interrupting: a TAVIXLET_STATUS request is delivered too",
         {Interrupt(), Write(Request("TAVIXLET_STATUS", M("1"))), Poll(3, "INTERFACE_TAVIXLET_STATUS(1)"),
          Answer("true"), Sees(AnswerFrame(M("true")))}},
        {"an interrupt while a result waits to be fetched drops it",
         {Write(print + Bare(TAG_DONE) + Bare(TAG_END)), Peek(3), Interrupt(), Poll(3, "INTERFACE_INTR()"),
          Sees(std::string(1, '\x28')), Poll(3, "INTERFACE_DONE()"), Poll(1)}},
        {"an interrupt while a request waits: answered NULL for the front end",
         {Write(Request("LPRINT", M("a"))), Peek(3), Interrupt(), Poll(2), Sees(AnswerFrame(kNull)),
          Write(Msg(TAG_INTR, kNull)), Poll(3, "INTERFACE_INTR()")}},
        {"an interrupt while an EXCEPT request waits keeps it",
         {Write(Request("EXCEPT", exceptArgs)), Peek(3), Interrupt(), Poll(3, "INTERFACE_EXCEPT(0, \"bad %1\", 4)"),
          Answer(""), Sees(AnswerFrame(kNull))}},
        // The nested evaluation's loop waits for the kernel on a blocking
        // socket; the poll, and the interrupt, must find it as they left it.
        {"a waiting evaluation nested in a request handed over",
         {Write(Request("LPRINT", M("a"))), Poll(3, "INTERFACE_LPRINT(a)"),
          Nested(Msg(TAG_PRINT, M("n")) + Bare(TAG_END)), Prompt(2), Answer("[1]"), Sees(AnswerFrame(M("[1]"))), Prompt(2), Interrupt(),
          Write(Msg(TAG_INTR, kNull) + Bare(TAG_DONE) + Bare(TAG_END)), Poll(3, "INTERFACE_INTR()"),
          Poll(3, "INTERFACE_DONE()"), Poll(1), Silent()}},
        {"a nested waiting evaluation that the kernel reports interrupted",
         {Write(Request("LPRINT", M("a"))), Poll(3, "INTERFACE_LPRINT(a)"),
          Nested(Msg(TAG_INTR, kNull) + Bare(TAG_DONE) + Bare(TAG_END)), Prompt(2), Answer(""),
          Sees(AnswerFrame(kNull)), Prompt(2), Write(print + Bare(TAG_END)),
          Poll(3, "INTERFACE_PRINT(PROD(x, 2), \"s\")"), Poll(1)}},
        {"a nested waiting evaluation whose handler throws",
         {Write(Request("LPRINT", M("a"))), Poll(3, "INTERFACE_LPRINT(a)"),
          Nested(Request("LPRINT", M("b")) + Bare(TAG_END), true), Sees(AnswerFrame(kNull)), Prompt(2), Answer(""),
          Sees(AnswerFrame(kNull)), Interrupt(), Write(Msg(TAG_INTR, kNull) + Bare(TAG_DONE) + Bare(TAG_END)),
          Poll(3, "INTERFACE_INTR()"), Poll(3, "INTERFACE_DONE()"), Poll(1)}},
        {"a start failure: byte 48, the failure, then dead",
         {Dribble(Text(TAG_START_FAILURE, "no licence"), 3, "INTERFACE_INIT_FAILURE(EQUATION(error, \"no licence\"))"),
          Sees(std::string(1, '\x30')), Poll(4), Poll(4)}},
        {"a start failure without its text",
         {Write(NoString(TAG_START_FAILURE)),
          Poll(3, "INTERFACE_INIT_FAILURE(EQUATION(error, \"could not initialize kernel\"))"),
          Sees(std::string(1, '\x30')), Poll(4)}},
        {"a close between messages", {Close(), Poll(4), Poll(4)}},
        {"a close mid-payload", {Write(print.substr(0, print.size() - 3)), Poll(2), Close(), PollUntil(4)}},
        {"a close mid-name", {Write(Request("LPRINT", "").substr(0, 5)), Poll(2), Close(), PollUntil(4)}},
        {"a length no frame may have", {Write(Bare(TAG_PRINT) + hex("7fffffff") + "6\""), PollUntil(4)}},
    };
    // Each row gets its own sockets and record, since many rows leave the kernel dead, interrupted
    // or with unread bytes. The first round replaces the connection that SetUp made.
    for (const Sequence &seq : table) {
        Disconnect();
        Connect();
        Play(seq);
    }
}

} // namespace

namespace {

// The time FakeClock reports. It moves only when a test assigns it, and keeps its value between
// tests, so each test sets it before the first poll that could read it.
int64_t g_now = 0;
int64_t FakeClock() { return g_now; }

TEST_F(StatusPoll, AnIdleKernelHearsOneKeepAliveAnHourAfterTheClockWasFirstRead)
{
    StartEvaluation();
    peer_write(peer, replyscript::Bare(TAG_END));
    AwaitArrival();
    ASSERT_EQ(TavixServerStatus(k), KERNEL_IDLE);
    // Comes after the poll that found the kernel idle, so that this poll does not count towards
    // the 1,002 and the numbers below are exact.
    ResetStatusPollIdle();
    SetStatusPollClock(FakeClock);
    g_now = 1800000000;
    // An ASSERT in here ends only the lambda; the test body carries on with its next check.
    auto polls = [&](int n) {
        for (int i = 0; i < n; i++)
            ASSERT_EQ(TavixServerStatus(k), KERNEL_IDLE);
    };
    auto silent = [&] { return host_socket_wait(peer, HOST_WAIT_READ, 50) == 0; };
    // The clock is read at the last of these polls, which notes 1800000000 as the start of the
    // hour.
    polls(1002);
    EXPECT_TRUE(silent()) << "the first look at the clock only notes the time";
    g_now += STATUS_KEEP_ALIVE_SECONDS - 1;
    polls(1002);
    EXPECT_TRUE(silent()) << "an hour has not passed yet";
    // Exactly STATUS_KEEP_ALIVE_SECONDS have now passed since the noted time, so the limit itself
    // already counts as reached. The byte still has to wait for the 1,002nd poll, when the clock
    // is next read.
    g_now += 1;
    polls(1001);
    EXPECT_TRUE(silent()) << "the clock is read once per 1,002 polls";
    polls(1);
    // Taking the byte out of the socket lets the following silence check see only what comes
    // later.
    EXPECT_EQ(PeerReceives(1), std::string(1, (char)OP_KEEP_ALIVE));
    // Enough polls for four more looks at the clock, at 1,002, 2,004, 3,006 and 4,008, all showing
    // the same time.
    polls(5000);
    EXPECT_TRUE(silent()) << "one keep-alive per hour";
}

/* A front end left idle overnight while the date was changed still keeps
   its kernel's connection alive: the hour runs from where the clock stands
   now, whichever way it moved. */
TEST_F(StatusPoll, AKeepAliveStillComesAnHourAfterTheClockWasMoved)
{
    struct Move {
        const char *what;
        // Added on top of 600 seconds that really pass between the first and second look at the
        // clock.
        int64_t by; /* seconds */
    };
    const Move moves[] = {
        {"set back a second", -1},
        {"set back a day", -86400},
        {"set back to the first second it can show", -1800000000 + 1},
        {"set forward a day", 86400},
    };
    for (const Move &m : moves) {
        SCOPED_TRACE(m.what);
        Disconnect();
        Connect();
        StartEvaluation();
        peer_write(peer, replyscript::Bare(TAG_END));
        AwaitArrival();
        ASSERT_EQ(TavixServerStatus(k), KERNEL_IDLE);
        ResetStatusPollIdle();
        SetStatusPollClock(FakeClock);
        auto polls = [&](int n) {
            for (int i = 0; i < n; i++)
                ASSERT_EQ(TavixServerStatus(k), KERNEL_IDLE);
        };
        g_now = 1800000000;
        polls(1002);
        // Set back a day, the clock goes from 1800000000 to 1799914200. Even an hour later it is
        // still behind the first noted time, so a poll that went on measuring from there would
        // stay silent. The second look has to take the new time as its start.
        g_now += 600 + m.by;
        polls(1002);
        g_now += STATUS_KEEP_ALIVE_SECONDS;
        polls(1002);
        // Only the first byte is read. Set forward a day, the clock already shows more than an
        // hour at the second look, so the byte may have been sent before the last polls.
        EXPECT_EQ(PeerReceives(1), std::string(1, (char)OP_KEEP_ALIVE));
    }
}

TEST_F(StatusPoll, NoRecordAndNoResult)
{
    // A null record is answered like a dead kernel, and there is no result to fetch from it.
    EXPECT_EQ(TavixServerStatus(nullptr), KERNEL_DEAD);
    EXPECT_EQ(GetResult(nullptr), 0u);
    StartEvaluation();
    // Asking too early gives 0 and must not disturb the evaluation, so the record is still busy
    // afterwards.
    EXPECT_EQ(GetResult(k), 0u) << "busy";
    EXPECT_EQ(k->state, KERNEL_BUSY);
}

} // namespace
