// The connection driven from several threads at once, as a program that
// embeds the library drives it: an evaluation waits on the main thread while
// another thread (a console-control handler, a GUI's stop button) asks for
// an interrupt, a GUI stream thread serves its requests, or the kernel
// process is ended under the loop. Each evaluation must end with its own
// result, the next one with its own, and none may hang. The thread-checking
// build runs these cases too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "connection/callbackloop.h"
#include "connection/client_api.h"
#include "connection/evaluate.h"
#include "connection/status_poll.h"
#include "connection/stream_arguments.h"
#include "connection/streamtable.h"
#include "core/constants.h"
#include "core/uniquetab.h"
#include "tests/connection/embedder_fixture.h"
#include "tests/connection/kernhost_fixture.h"
#include "tests/connection/recording_vector.h"
#include "tests/connection/replyloop_script.h"
#include "tests/core/parser_fixture.h"

namespace {

using namespace kernhostfixture;
using recording::Recording;
using Clock = std::chrono::steady_clock;

/* What an embedder's interrupt handler would install again: nothing to do
   here, the interrupt itself is the point. */
void QuietHandler(int) {}

std::mutex g_guiLock;
std::vector<std::string> g_guiCalls;
ALGEB GuiAnswer(void *, ALGEB args)
{
    streamargs::Elements e(args);
    std::string line = "gui";
    for (size_t i = 0; i < e.count; i++)
        line += std::string(" ") + (streamargs::TextOf(e[i]) ? streamargs::TextOf(e[i]) : "?");
    std::lock_guard<std::mutex> hold(g_guiLock);
    g_guiCalls.push_back(line);
    return strinstall("gui answer");
}

/* The fatal report of a lost connection carries no data: it goes to the
   case's recording all the same. */
Recording *g_rec;
void NullSafeError(void *d, long offset, const char *m) { recording::Error(d ? d : g_rec, offset, m); }
void NullSafeText(void *d, int tag, const char *text) { recording::Text(d ? d : g_rec, tag, text); }

class KernhostThreads : public KernhostConnection {
protected:
    TavixKernel *k = nullptr;
    Recording rec;
    void (*sigintBefore)(int) = SIG_DFL;

    void SetUp() override
    {
        KernhostConnection::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        sigintBefore = signal(SIGINT, SIG_DFL);
        replyscript::StartFrontEnd("Embedded Interface, test");
        k = Start();
        ASSERT_NE(k, nullptr) << errorText;
        Record(k);
        if (DefaultStreamTable == nullptr || DefaultStreamTable->main == nullptr)
            CreateDefaultStreamTable(16);
    }
    void TearDown() override
    {
        if (k)
            TavixClientQuit(k);
        ReplaceStreamHandler(nullptr, "GUITHREAD", nullptr);
        ReplaceStreamHandler(nullptr, "GUISECOND", nullptr);
        g_rec = nullptr;
        replyscript::EndFrontEnd();
        signal(SIGINT, sigintBefore);
        KernhostConnection::TearDown();
    }
    void Record(TavixKernel *kk)
    {
        *kk->callbacks = recording::Full();
        kk->callbacks->errorCallBack = NullSafeError;
        kk->callbacks->textCallBack = NullSafeText;
        g_rec = &rec;
    }
    /* The end of the kernel's log, for a failure's message. */
    std::string LogTail()
    {
        std::vector<std::string> lines = FileLines(log);
        std::string out;
        for (size_t i = lines.size() > 12 ? lines.size() - 12 : 0; i < lines.size(); i++)
            out += lines[i] + "\n";
        return out;
    }
    /* Waits until the kernel has logged line at least n times. */
    bool AwaitCount(const std::string &line, int n)
    {
        for (auto limit = Clock::now() + std::chrono::seconds(20); Clock::now() < limit;
             std::this_thread::sleep_for(std::chrono::milliseconds(2)))
            if (Count(line) >= n)
                return true;
        return false;
    }
    int64_t Value(const char *statement)
    {
        ALGEB w = TavixClientEvaluate(k, statement, &rec);
        return w != 0 ? TavixClientTavixToInteger64(k, w) : -999;
    }
};

/* An interrupt from another thread, with and without a handler to put back,
   ends the long evaluation it was sent for, and only that one: the
   statement after it gets its own value, round after round. */
TEST_F(KernhostThreads, AnInterruptFromAnotherThreadEndsOnlyItsOwnEvaluation)
{
    struct Case {
        const char *why;
        void (*handler)(int);
    } cases[] = {{"a console handler that installs its handler again", QuietHandler},
                 {"a GUI's stop button, leaving the rest to the loop", nullptr}};
    const std::string busy = "client statement standin_busy(60000):";
    int rounds = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        for (int i = 0; i < 4; i++) {
            rounds++;
            std::atomic<int> sent{-1};
            std::thread interrupter([&] {
                if (AwaitCount(busy, rounds))
                    sent = TavixInterrupt(k, c.handler);
            });
            auto start = Clock::now();
            ALGEB w = TavixClientEvaluate(k, "standin_busy(60000):", &rec);
            interrupter.join();
            EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
            EXPECT_EQ(sent.load(), 1);
            EXPECT_NE(w, (ALGEB)0);
            EXPECT_EQ(rec.take(), std::vector<std::string>{"error -1: interrupted"});
            EXPECT_EQ(Value("2+3:"), 5);
            EXPECT_TRUE(rec.take().empty());
            // Nothing of the interrupt is left for the status poll.
            EXPECT_EQ(TavixServerStatus(k), KERNEL_IDLE);
        }
    }
    EXPECT_EQ(Count("oob 0"), rounds);
}

/* Interrupts sent at any moment, while statements are evaluated, between
   them and while the connection is idle, never reach the value of a
   statement the kernel does not interrupt, nor leave the connection out of
   step. */
TEST_F(KernhostThreads, InterruptsAtEveryMomentNeverChangeAnotherStatementsValue)
{
#ifdef _WIN32
    // Windows sockets give no such promise for urgent data: under Wine a byte
    // sent after the stand-in had taken the one before still came in the
    // stream now and then, and the stand-in read it as a command. The real
    // kernel reads its interrupts its own way; what this shows of the
    // connection's side, the POSIX builds show.
    GTEST_SKIP() << "urgent bytes in quick succession are not kept apart by Windows sockets";
#endif
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    // Statements begun and ended by the main thread.
    std::atomic<int> begun{0}, ended{0};
    std::thread interrupter([&] {
        for (int n = 0; !stop.load(); n++) {
            // TCP keeps one urgent byte, and the byte stays in the stream
            // after the kernel took it, skipped only when the kernel's
            // reading passes it: a second one sent before that pushes the
            // first into the stream as data. The kernel has passed it once
            // it answered a statement begun after it took the byte.
            if (Count("oob 0") < sent.load()) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                continue;
            }
            for (int after = begun.load(); ended.load() <= after && !stop.load();)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            if (stop.load())
                break;
            sent += TavixInterrupt(k, n % 2 ? QuietHandler : nullptr) == 1;
            std::this_thread::sleep_for(std::chrono::microseconds(200 + n % 7 * 150));
        }
    });
    std::string failure;
    for (int i = 0; i < 150 && failure.empty(); i++) {
        std::string sum = std::to_string(i) + "+1:";
        begun++;
        int64_t value = Value(sum.c_str());
        ended++;
        std::vector<std::string> sumLog = rec.take();
        if (value != i + 1 || !sumLog.empty()) {
            failure = sum + " gave " + std::to_string(value) + " " + testing::PrintToString(sumLog);
            break;
        }
        // A short busy statement the interrupts may or may not catch.
        begun++;
        ALGEB w = TavixClientEvaluate(k, "standin_busy(3):", &rec);
        ended++;
        std::vector<std::string> busyLog = rec.take();
        bool clean = busyLog.empty() || busyLog == std::vector<std::string>{"error -1: interrupted"};
        if (w == 0 || !clean || !IsKernelAlive(k))
            failure = "round " + std::to_string(i) + ": busy gave " + std::to_string(w != 0) + " " +
                      testing::PrintToString(busyLog);
    }
    stop = true;
    interrupter.join();
    ASSERT_TRUE(failure.empty()) << failure << "\n" << LogTail();
    EXPECT_GT(sent.load(), 0);
    EXPECT_EQ(Value("2+3:"), 5);
}

/* A front end with an event loop polls while another thread interrupts:
   the poll shows the interrupt, its end, then idle, and the next statement
   comes through whole. */
TEST_F(KernhostThreads, APollingFrontEndSeesAnInterruptAnotherThreadSent)
{
    const int rounds = 4;
    // One thread for the session, as a GUI's stop button has.
    // The interrupt goes out once the statement was sent (the record then
    // knows the kernel busy) and the kernel works on it: an interrupt that
    // comes while the kernel still reads the statement finds nothing to
    // stop, and the statement then runs its whole minute.
    std::atomic<int> sent{0}, started{0};
    std::thread interrupter([&] {
        for (int round = 1; round <= rounds; round++) {
            for (auto limit = Clock::now() + std::chrono::seconds(20); started.load() < round && Clock::now() < limit;)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!AwaitCount("statement standin_busy", round))
                continue;
            // Refused only while the record does not yet show the kernel
            // busy; on a loaded machine that can take a while. Nothing went
            // out then, so asking again cannot put two bytes in flight.
            for (auto limit = Clock::now() + std::chrono::seconds(20); Clock::now() < limit;
                 std::this_thread::sleep_for(std::chrono::milliseconds(1)))
                if (TavixInterrupt(k, nullptr) == 1) {
                    sent++;
                    break;
                }
        }
    });
    // A failed assertion leaves the loop early: the interrupter ends on its
    // own time limits and is waited for, rather than ending the program.
    struct Joined {
        std::thread &t;
        ~Joined()
        {
            if (t.joinable())
                t.join();
        }
    } joined{interrupter};
    auto pollToIdle = [&](std::vector<std::string> *seen) {
        int status = 0;
        for (auto limit = Clock::now() + std::chrono::seconds(20); Clock::now() < limit;) {
            status = TavixServerStatus(k);
            if (status == KERNEL_IDLE || status == KERNEL_DEAD)
                break;
            if (status == KERNEL_RESULT_READY)
                seen->push_back(dump(GetResult(k)));
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return status;
    };
    for (int round = 1; round <= rounds; round++) {
        SCOPED_TRACE(round);
        ASSERT_EQ(TavixEvaluateDAG(k, parseOne("standin_busy(60000)"), 1, 0, nullptr, nullptr, nullptr), 0);
        started = round;
        std::vector<std::string> seen;
        EXPECT_EQ(pollToIdle(&seen), KERNEL_IDLE) << LogTail();
        EXPECT_EQ(seen, (std::vector<std::string>{"INTERFACE_INTR()", "INTERFACE_DONE()"}));
        ASSERT_EQ(TavixEvaluateDAG(k, parseOne("print(after)"), 1, 0, nullptr, nullptr, nullptr), 0);
        seen.clear();
        EXPECT_EQ(pollToIdle(&seen), KERNEL_IDLE);
        EXPECT_EQ(seen, std::vector<std::string>{"INTERFACE_PRINT(after)"});
    }
    interrupter.join();
    EXPECT_EQ(sent.load(), rounds);
}

/* The GUI stream's thread serves requests while the main thread evaluates
   and a third thread interrupts: each side gets its own answers. */
TEST_F(KernhostThreads, AGUIStreamThreadAnInterrupterAndTheMainLoopTogether)
{
    {
        std::lock_guard<std::mutex> hold(g_guiLock);
        g_guiCalls.clear();
    }
    intptr_t thread = TavixClientRegisterGUIStreamCallBack(k, "GUITHREAD", GuiAnswer);
    ASSERT_NE(thread, 0);
    const std::string busy = "client statement standin_busy(60000):";
    for (int round = 1; round <= 6; round++) {
        SCOPED_TRACE(round);
        std::thread interrupter([&] {
            if (AwaitCount(busy, round))
                TavixInterrupt(k, QuietHandler);
        });
        EXPECT_NE(TavixClientEvaluate(k, "standin_busy(60000):", &rec), (ALGEB)0);
        interrupter.join();
        EXPECT_EQ(rec.take(), std::vector<std::string>{"error -1: interrupted"});
        std::string statement = "standin_gui(\"GUITHREAD\", \"r" + std::to_string(round) + "\"):";
        EXPECT_NE(TavixClientEvaluate(k, statement.c_str(), &rec), (ALGEB)0);
        EXPECT_EQ(rec.take(), (std::vector<std::string>{"realmath: \"r" + std::to_string(round) + "\"",
                                                        "text 3: gui answer: gui answer"}));
        EXPECT_EQ(Value("2+3:"), 5);
    }
    EXPECT_NE(TavixClientEvaluate(k, "standin_gui_end(\"GUITHREAD\"):", &rec), (ALGEB)0);
    EXPECT_TRUE(AwaitLogged("gui GUITHREAD ended, closed by the client"));
    std::lock_guard<std::mutex> hold(g_guiLock);
    EXPECT_EQ(g_guiCalls.size(), 6u);
}

/* An embedder that registers its GUI stream on one thread and evaluates on
   another (its main thread and a worker): the GUI thread is served while
   the worker waits, and a second registration from the worker does not
   wait for the first thread either. */
TEST_F(KernhostThreads, AGUIStreamRegisteredOnOneThreadIsServedWhileAnotherEvaluates)
{
    {
        std::lock_guard<std::mutex> hold(g_guiLock);
        g_guiCalls.clear();
    }
    // Registered here, on the embedder's main thread, which lives on.
    ASSERT_NE(TavixClientRegisterGUIStreamCallBack(k, "GUITHREAD", GuiAnswer), 0);
    std::atomic<bool> done{false};
    std::vector<std::string> log;
    std::thread worker([&] {
        if (TavixClientEvaluate(k, "standin_gui(\"GUITHREAD\", \"w\"):", &rec) != 0 && IsKernelAlive(k)) {
            EXPECT_NE(TavixClientRegisterGUIStreamCallBack(k, "GUISECOND", GuiAnswer), 0);
            EXPECT_NE(TavixClientEvaluate(k, "standin_gui(\"GUISECOND\", \"v\"):", &rec), (ALGEB)0);
        }
        log = rec.take();
        done = true;
    });
    // A lost GUI answer would leave the worker waiting for ever: the kernel
    // is ended after a while, which ends the worker's loop.
    for (auto limit = Clock::now() + std::chrono::seconds(20); !done.load() && Clock::now() < limit;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    bool served = done.load();
    if (!served)
        host_process_terminate(getTavixKernelProcInfo(k), 9);
    worker.join();
    ASSERT_TRUE(served) << "the GUI stream's request was not served";
    EXPECT_EQ(log, (std::vector<std::string>{"realmath: \"w\"", "text 3: gui answer: gui answer", "realmath: \"v\"",
                                             "text 3: gui answer: gui answer"}));
    EXPECT_NE(TavixClientEvaluate(k, "standin_gui_end(\"GUITHREAD\"):", &rec), (ALGEB)0);
    EXPECT_NE(TavixClientEvaluate(k, "standin_gui_end(\"GUISECOND\"):", &rec), (ALGEB)0);
    EXPECT_TRUE(AwaitLogged("gui GUISECOND ended, closed by the client"));
    std::lock_guard<std::mutex> hold(g_guiLock);
    EXPECT_EQ(g_guiCalls, (std::vector<std::string>{"gui w", "gui v"}));
}

/* A GUI stream's request while the main thread waits in the reply loop (an
   embedder that evaluates with a stream table of its own): the GUI thread
   is served and the kernel gets its answer. */
ALGEB RecordPrint(void *data, const char *name, ALGEB args)
{
    static_cast<std::vector<std::string> *>(data)->push_back(std::string(name) + ": " + dump(args));
    return GetNULL();
}

TEST_F(KernhostThreads, AGUIStreamIsServedWhileTheReplyLoopWaits)
{
    {
        std::lock_guard<std::mutex> hold(g_guiLock);
        g_guiCalls.clear();
    }
    ASSERT_NE(TavixClientRegisterGUIStreamCallBack(k, "GUITHREAD", GuiAnswer), 0);
    StreamTable *table = NewStreamTable(16);
    SetGenericStreamHandler(table, RecordPrint);
    std::vector<std::string> seen;
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        // A GUI request that cannot be served holds the kernel, and the loop
        // with it: the kernel is ended after a while, which ends the loop.
        for (auto limit = Clock::now() + std::chrono::seconds(20); !done.load() && Clock::now() < limit;)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done.load())
            host_process_terminate(getTavixKernelProcInfo(k), 9);
    });
    EXPECT_EQ(TavixEvaluateDAG(k, parseOne("standin_gui(\"GUITHREAD\", \"d\")"), 1, 1, table, &seen, nullptr), 0);
    done = true;
    watchdog.join();
    DeleteStreamTable(table);
    EXPECT_EQ(seen, (std::vector<std::string>{"PRINT: (\"d\")", "PRINT: \"gui answer: gui answer\""}));
    EXPECT_EQ(IsKernelAlive(k), 1);
    std::lock_guard<std::mutex> hold(g_guiLock);
    EXPECT_EQ(g_guiCalls, std::vector<std::string>{"gui d"});
}

/* The kernel process ended by another hand while an evaluation waits on it
   (or, for a line read, while the embedder is asked for the line, or while
   the connection is idle): the loop ends, says the kernel is gone, and the
   record can still be quit. */
TavixKernel *g_killed;
char *KillingReadLine(void *data, int debug)
{
    host_process_terminate(getTavixKernelProcInfo(g_killed), 9);
    host_process_wait(getTavixKernelProcInfo(g_killed), 10000, nullptr);
    return recording::ReadLine(data, debug);
}

TEST_F(KernhostThreads, AKernelEndedUnderAWaitingLoopEndsTheLoop)
{
    struct Case {
        const char *how;
        const char *logged; /* the kernel's log line once it works on the statement */
        bool (*run)(TavixKernel *, Recording *);
        bool reported; /* the embedder hears of it through its callbacks */
    } cases[] = {
        {"the callback loop", "client statement standin_busy(60000):",
         [](TavixKernel *kk, Recording *r) { return TavixClientEvaluate(kk, "standin_busy(60000):", r) == 0; },
         true},
        {"the reply loop", "opcode 33",
         [](TavixKernel *kk, Recording *) {
             return TavixEvaluateDAG(kk, parseOne("standin_busy(60000)"), 1, 1, nullptr, nullptr, nullptr) == 0;
         },
         false},
        {"a line read", nullptr,
         [](TavixKernel *kk, Recording *r) {
             g_killed = kk;
             kk->callbacks->readLineCallBack = KillingReadLine;
             return TavixClientEvaluate(kk, "standin_push(5, 1):", r) == 0;
         },
         true},
        {"an idle kernel, then a statement", nullptr,
         [](TavixKernel *kk, Recording *r) {
             host_process_terminate(getTavixKernelProcInfo(kk), 9);
             host_process_wait(getTavixKernelProcInfo(kk), 10000, nullptr);
             return TavixClientEvaluate(kk, "1+1:", r) == 0;
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        if (!k) {
            k = Start();
            ASSERT_NE(k, nullptr) << errorText;
            Record(k);
        }
        rec.readLine.set("typed");
        int before = c.logged ? Count(c.logged) : 0;
        std::thread killer([&] {
            if (c.logged && AwaitCount(c.logged, before + 1)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                host_process_terminate(getTavixKernelProcInfo(k), 9);
            }
        });
        auto start = Clock::now();
        EXPECT_TRUE(c.run(k, &rec));
        killer.join();
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
        EXPECT_EQ(IsKernelAlive(k), 0);
        std::vector<std::string> log = rec.take();
        if (c.reported) {
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log.back(), "text 4: fatal error") << testing::PrintToString(log);
        }
        TavixClientQuit(k);
        k = nullptr;
    }
}

/* An embedder without a stream table of its own (the result handler takes
   the streams) interrupts long output from another thread: the next
   statement's output is its own alone, round after round. */
class KernhostThreadsEmbedder : public Embedder {
protected:
    std::string LogTailOf(const std::string &path)
    {
        std::vector<std::string> lines = FileLines(path);
        std::string out;
        for (size_t i = lines.size() > 12 ? lines.size() - 12 : 0; i < lines.size(); i++)
            out += lines[i] + "\n";
        return out;
    }
};

TEST_F(KernhostThreadsEmbedder, InterruptedOutputNeverRunsIntoTheNextStatement)
{
    for (int round = 1; round <= 6; round++) {
        SCOPED_TRACE(round);
        int oobs = Count("oob 0");
        std::thread interrupter([&] {
            for (auto limit = Clock::now() + std::chrono::seconds(20); Clock::now() < limit;
                 std::this_thread::sleep_for(std::chrono::milliseconds(1)))
                if (Count("statement standin_flood") >= round) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(round));
                    // Until the loop has begun the record does not know the
                    // kernel busy and sends nothing: asked again, as a user
                    // presses again.
                    while (TavixInterrupt(k, QuietHandler) != 1 && Clock::now() < limit)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    return;
                }
        });
        EXPECT_EQ(TavixEvaluateDAG(k, parseOne("standin_flood(2000000, x+1)"), 1, 1, nullptr, &rec, nullptr), 0);
        interrupter.join();
        std::vector<std::string> flood = rec.take();
        EXPECT_EQ(Count("oob 0"), oobs + 1) << LogTailOf(log);
        EXPECT_LT(flood.size(), 2000000u);
        std::string mark = "print(after" + std::to_string(round) + ")";
        EXPECT_EQ(Evaluate(mark), std::vector<std::string>{"text 3: after" + std::to_string(round)});
        ASSERT_TRUE(IsKernelAlive(k));
    }
}

} // namespace
