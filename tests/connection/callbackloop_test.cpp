// The callback loop against a scripted kernel over loopback: each kernel
// message reaches the embedder's callbacks as a log line, and each answer
// reaches the kernel byte for byte. The kernel's side is written before the
// call (the loop reads it message by message), and what the client sent is
// read back afterwards; nested evaluations read on in the same stream.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "connection/callbackloop.h"
#include "connection/callbackstack.h"
#include "connection/client_api.h"
#include "connection/kernel.h"
#include "connection/stream_arguments.h"
#include "connection/streamtable.h"
#include "core/constants.h"
#include "core/uniquetab.h"
#include "help/tty_help.h"
#include "tests/connection/loopback.h"
#include "tests/connection/recording_vector.h"
#include "tests/connection/replyloop_script.h"
#include "tests/host/scoped_locale.h"

namespace {

using recording::Recording;
using replyscript::Bare;
using replyscript::DotM;
using replyscript::Msg;
using replyscript::String;

// Bytes go out lowest first by shifting, so the result does not depend on the byte order of the
// host. W(0x1230) is 30 12 followed by six zero bytes.
std::string W(uint64_t w)
{
    std::string b;
    for (int i = 0; i < 8; i++)
        b += (char)(w >> (8 * i));
    return b;
}
// The count form of the string constructor keeps a zero: B(0) is one byte long, where building
// from a C string would give an empty text.
std::string B(int b) { return std::string(1, (char)b); }
// Messages that carry two strings (tags 1, 6, 9, 10 and 14 below) are a tag followed by two framed
// texts. Both are framed even when empty, so the loop can read them one after the other.
std::string Two(int tag, const std::string &a, const std::string &b) { return Bare(tag) + String(a) + String(b); }

std::string Drain(HostSocket peer) { return peer_drain(peer); }

/* The fatal reports carry null data: they are logged here, marked. */
Recording *g_current;
// With null data the line lands in g_current, so that pointer has to be set while a loop runs.
// SetUp points it at the fixture's recording and TearDown clears it.
Recording *Rec(void *d) { return d != nullptr ? recording::R(d) : g_current; }
std::string Mark(void *d) { return d != nullptr ? "" : "(null) "; }
void Text(void *d, int tag, const char *text) { Rec(d)->add(Mark(d) + "text " + std::to_string(tag) + ": " + text); }
void Error(void *d, long offset, const char *m)
{
    Rec(d)->add(Mark(d) + "error " + std::to_string(offset) + ": " + m);
}

// Starts from the full recording vector and swaps in the two callbacks that accept null data. It
// is returned by value, and tests copy it over the kernel's vector, so an entry nulled or replaced
// by one row is back for the next.
CallBackVector Vector()
{
    CallBackVector v = recording::Full();
    v.textCallBack = Text;
    v.errorCallBack = Error;
    return v;
}

/* Stream handlers of the default table, logging into the current recording. */
ALGEB Zkr(void *, ALGEB args)
{
    // The elements are read the same way whether the kernel sent counted strings or a .m
    // expression, which is why both forms can expect the same kind of log line.
    streamargs::Elements e(args);
    std::string line = "ZKR";
    // A space precedes the first element and " | " the later ones, so "a" and "b" give "ZKR s:a |
    // s:b" and an empty sequence gives "ZKR" alone. A null text is replaced by "", because adding
    // a null pointer to a string is undefined.
    for (size_t i = 0; i < e.count; i++)
        line += std::string(i ? " | " : " ") + (IsNodeOfType(e[i], STRING) ? "s:" : "?:") +
                (streamargs::TextOf(e[i]) ? streamargs::TextOf(e[i]) : "");
    // The handler's data argument is ignored, so the line goes to g_current. That also holds when
    // a GUI stream's thread makes the call.
    g_current->add(line);
    // The rows look for this answer as byte 34 and a plain string after the count form, and as
    // byte 0 and .m text after the .m form.
    return strinstall("ok");
}
ALGEB Print(void *, ALGEB args)
{
    g_current->add("PRINT " + recording::printed(args));
    return GetNULL();
}
void PostRestart(void *d) { Rec(d)->add("post-restart"); }

// One kernel message, or one small group of them, with what it must cause on both sides. Since
// prepare runs after the defaults are restored, what it changes lasts for its own row.
struct Row {
    const char *what;
    std::string kernel;                 // after the evaluation request, before the end
    // Compared as a whole, so an empty vector states that the message must not reach a callback
    // that logs.
    std::vector<std::string> log;
    std::string answers;                // what the client sends after its request
    // A plain function pointer: the lambdas in the rows capture nothing and get the vector and the
    // recording as arguments. Null means the row runs with the defaults.
    void (*prepare)(CallBackVector *, Recording *) = nullptr;
};

// Tag 0 with a word ends an evaluation, and the word becomes the return value. 0x1230 is compared
// but not followed as a pointer, so it need not name a real node.
const std::string kEnd = Bare(0) + W(0x1230);

// The test plays the kernel at link.peer while k talks through link.client. Handlers are put into
// the shared default table, so TearDown has to undo what SetUp did there.
class CallbackLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        replyscript::StartFrontEnd("Embedded Interface, test");
        if (DefaultStreamTable == nullptr)
            CreateDefaultStreamTable(16);
        // Read before the test's own handler goes in. Taken afterwards, it would be Print itself,
        // and TearDown would leave that behind for later tests.
        printBefore = LookUpStreamHandler(nullptr, "PRINT");
        AddStreamHandler(nullptr, "ZKR", Zkr);
        AddStreamHandler(nullptr, "PRINT", Print);
        k = replyscript::NewScriptedKernel(link.client);
        g_current = &rec;
    }
    void TearDown() override
    {
        FreeTavixKernel(k);
        // This pointer lives outside the kernel record, so a value set by a row would otherwise
        // carry over into the next test.
        TavixPostRestartCallBack = nullptr;
        g_current = nullptr;
        // ZKR goes back to having no handler, while PRINT gets the one saved in SetUp.
        ReplaceStreamHandler(nullptr, "ZKR", nullptr);
        ReplaceStreamHandler(nullptr, "PRINT", printBefore);
        replyscript::EndFrontEnd();
    }
    Loopback link;
    TavixKernel *k = nullptr;
    Recording rec;
    StreamHandler printBefore = nullptr;
};

// The rows share one connection. Reading a byte too many or too few in one row would therefore
// shift the stream for those after it, and the drained bytes of each row show where that starts.
TEST_F(CallbackLoop, EveryTagReachesItsCallbackAndEveryAnswerTheKernel)
{
    // The status numbers are held in a long, whose width differs between platforms. Where long has
    // 64 bits the text 5000000000 comes through as it is; where it has 32 bits the expected value
    // is LONG_MAX, 2147483647.
    const std::string big = std::to_string(LONG_MAX >= 5000000000LL ? 5000000000LL : (long long)LONG_MAX);
    // An empty answers text means the client must send nothing back. A callback that returns null
    // still answers, with byte 34 and an empty string, because the kernel is waiting for a reply.
    // In the count form the second text is the number of strings that follow, and an empty one
    // counts as zero.
    std::vector<Row> rows = {
        {"error with offset", Two(1, "12", "bad"), {"error 12: bad"}, ""},
        {"error without errorCallBack", Two(1, "-1", "bad"), {"text 6: bad"}, "",
         [](CallBackVector *v, Recording *) { v->errorCallBack = nullptr; }},
        {"status", Msg(2, "120 4096 0.25"), {"status 120 4096 0.25"}, ""},
        {"status beyond 32 bits", Msg(2, "5000000000 1 2"), {"status " + big + " 1 2.00"}, ""},
        {"realmath", Msg(4, DotM(naminstall("x"))), {"realmath: x"}, ""},
        {"readline, null line", Bare(5) + B(1), {"readline 1"}, B(34) + String("")},
        {"readline with a line", Bare(5) + B(0), {"readline 0"}, B(34) + String("abc"),
         [](CallBackVector *, Recording *r) { r->readLine.set("abc"); }},
        {"redirect of two empty texts", Two(6, "", ""), {"redirect (null) (null)"}, ""},
        {"redirect", Two(6, "f.txt", "wt"), {"redirect f.txt wt"}, ""},
        {"callback, null answer", Msg(7, "cmd"), {"callback: cmd"}, B(34) + String("")},
        {"callback", Msg(7, "cmd"), {"callback: cmd"}, B(34) + String("yes"),
         [](CallBackVector *, Recording *r) { r->callBack.set("yes"); }},
        {"ignored tags", Bare(8) + Bare(19), {}, ""},
        {"count form to the table's handler", Two(9, "ZKR", "2") + String("a") + String("b"), {"ZKR s:a | s:b"},
         B(34) + String("ok")},
        {"count form, prefixed name", Two(9, "INTERFACE_ZKR", "1") + String("a"), {"ZKR s:a"},
         B(34) + String("ok")},
        {"count form, empty count", Two(9, "ZKR", ""), {"ZKR"}, B(34) + String("ok")},
        {"count form to streamCallBack", Two(9, "OTHER", "2") + String("a") + String("b"), {"stream OTHER 2: a | b"},
         B(34) + String("s"), [](CallBackVector *, Recording *r) { r->stream.set("s"); }},
        {"count form, null answer", Two(9, "OTHER", "0"), {"stream OTHER 0:"}, B(34) + String("")},
        {".m form", Two(9, "ZKR", DotM(new3(HDR(EXPSEQ), strinstall("p"), strinstall("q")))), {"ZKR s:p | s:q"},
         B(0) + String(DotM(strinstall("ok")))},
        {"text", Two(10, "5", "warn"), {"text 5: warn"}, ""},
        {"help request that help cannot take", Two(14, "80", DotM(GetNULL())),
         {"error -1: wrong number or type of arguments to help stream"}, ""},
        {"PRINT", Msg(15, DotM(naminstall("y"))), {"PRINT y"}, ""},
        {"restart", Bare(24), {"restart"}, ""},
        {"restart without restartCallBack", Bare(24), {}, "",
         [](CallBackVector *v, Recording *) { v->restartCallBack = nullptr; }},
        {"post-restart", Bare(25), {"post-restart"}, "",
         [](CallBackVector *, Recording *) { TavixPostRestartCallBack = PostRestart; }},
        {"post-restart unregistered", Bare(25), {}, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        *k->callbacks = Vector();
        // Set by hand so that a row which left the connection dead does not make the following
        // rows return 0 without asking.
        k->state = KERNEL_IDLE;
        TavixPostRestartCallBack = nullptr;
        // Null answers are the default; rows that want a text from these callbacks set it in
        // prepare.
        rec.readLine.set(nullptr);
        rec.callBack.set(nullptr);
        rec.stream.set(nullptr);
        if (row.prepare)
            row.prepare(k->callbacks, &rec);
        // The whole reply is waiting in the socket before the call, so no second thread is needed
        // to play the kernel.
        peer_write(link.peer, row.kernel + kEnd);
        EXPECT_EQ(TavixClientEvaluate(k, "x:", &rec), (ALGEB)0x1230);
        // The exact comparison relies on take() emptying the recording, since the same one serves
        // the next row.
        EXPECT_EQ(rec.take(), row.log);
        // The request is opcode 46 and the framed statement. The answers come after it because
        // they are sent while the reply is being read.
        EXPECT_EQ(Drain(link.peer), B(46) + String("x:") + row.answers);
        EXPECT_EQ(k->busy, 0);
        // The data of the last evaluation stays on the record after it returns; a later procedure
        // call makes use of it.
        EXPECT_EQ(k->userData, &rec);
        EXPECT_EQ(CallBackStackState()->depth, 0);
    }
}

/* The kernel writes the status as "%ld %ld %lf" with a decimal point; an
   embedder that switched to a decimal-comma locale must still get the
   seconds, not a number cut at the point. */
TEST_F(CallbackLoop, StatusSecondsReadAlikeInEveryLocale)
{
    // The log prints seconds with two decimals, so "1.5e1" is expected as 15.00. A tab, a plus
    // sign and a missing leading zero are accepted, and text that is no number gives 0.00.
    struct Case {
        const char *text;
        const char *log;
    } cases[] = {
        {"120 4096 0.25", "status 120 4096 0.25"},
        {"1 2 1.5e1", "status 1 2 15.00"},
        {"1 2 \t+3.75", "status 1 2 3.75"},
        {"1 2 -0.5", "status 1 2 -0.50"},
        {"1 2 .5", "status 1 2 0.50"},
        {"1 2 x", "status 1 2 0.00"},
    };
    // The list depends on what the host has installed. With none the test is skipped, since an
    // empty loop would pass without having checked anything.
    const std::vector<const char *> locales = testlocale::Available();
    if (locales.empty())
        GTEST_SKIP() << "no foreign locale on this host";
    for (const char *locale : locales) {
        testlocale::Scoped scope(locale);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.text) + " in " + locale);
            *k->callbacks = Vector();
            k->state = KERNEL_IDLE;
            peer_write(link.peer, Msg(2, c.text) + kEnd);
            EXPECT_EQ(TavixClientEvaluate(k, "x:", &rec), (ALGEB)0x1230);
            EXPECT_EQ(rec.take(), std::vector<std::string>{c.log});
            EXPECT_EQ(Drain(link.peer), B(46) + String("x:"));
        }
    }
}

// A return of 0 together with KERNEL_DEAD marks a stream whose next message boundary is unknown.
// Reading on would take payload bytes for tags.
TEST_F(CallbackLoop, AStreamThatCannotBeFollowedEndsTheLoopAndTheKernel)
{
    struct End {
        const char *what;
        std::string kernel;
        std::vector<std::string> log;
        std::string stdoutText;
    };
    // The fatal reports come with null data, hence the "(null)" marks, while an unhandled tag
    // reports an empty text with the evaluation's data and prints its number to stdout. In the
    // last case no strings follow the count: the number itself is refused, and the ZKR handler is
    // not called.
    std::vector<End> ends = {
        {"fatal tag", Bare(255),
         {"(null) error -1: fatal kernel communication error", "(null) text 4: fatal error"}, ""},
        {"tag 11 has a payload of unknown length", Msg(11, "x"), {"text 4: "}, "Type (11) not handled\n"},
        {"an unknown tag", Bare(77), {"text 4: "}, "Type (77) not handled\n"},
        {"a count no kernel sends", Two(9, "ZKR", "1000001"),
         {"(null) error -1: fatal kernel communication error: a stream request of more strings than any kernel "
          "sends",
          "(null) text 4: fatal error"},
         ""},
    };
    for (const End &e : ends) {
        SCOPED_TRACE(e.what);
        // These hide the fixture's link and k. Each case leaves its kernel dead, so it gets a
        // connection of its own.
        Loopback link;
        TavixKernel *k = replyscript::NewScriptedKernel(link.client);
        *k->callbacks = Vector();
        // A proper end follows the bad message. Getting 0 and not 0x1230 shows that the loop
        // stopped before reaching it.
        peer_write(link.peer, e.kernel + kEnd);
        testing::internal::CaptureStdout();
        EXPECT_EQ(TavixClientEvaluate(k, "x:", &rec), (ALGEB)0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), e.stdoutText);
        EXPECT_EQ(rec.take(), e.log);
        EXPECT_EQ(k->state, KERNEL_DEAD);
        EXPECT_EQ(CallBackStackState()->depth, 0);
        // Takes the first request out of the stream, so that the drain after the second call shows
        // what "y:" alone sent.
        Drain(link.peer);
        // A dead connection is not asked again.
        EXPECT_EQ(TavixClientEvaluate(k, "y:", &rec), (ALGEB)0);
        EXPECT_EQ(Drain(link.peer), "");
        FreeTavixKernel(k);
    }
}

TEST_F(CallbackLoop, AClosedConnectionIsFatalAndNoLineIsAskedOfTheUser)
{
    *k->callbacks = Vector();
    // A readline request without the flag byte that should follow it. The loop meets the end of
    // the stream in the middle of the message, so the log must hold no "readline" line.
    peer_write(link.peer, Bare(5));
    link.close_peer();
    EXPECT_EQ(TavixClientEvaluate(k, "x:", &rec), (ALGEB)0);
    std::vector<std::string> log = rec.take();
    // ASSERT, because the next lines index the log.
    ASSERT_EQ(log.size(), 2u);
    // rfind with position 0 tests for a prefix. The remainder is the system's wording and differs
    // between hosts.
    EXPECT_EQ(log[0].rfind("(null) error -1: ", 0), 0u) << log[0];
    EXPECT_EQ(log[1], "(null) text 4: fatal error");
    EXPECT_EQ(k->state, KERNEL_DEAD);
}

/* Whether text is well-formed UTF-8 (lead and continuation bytes only). */
bool IsUtf8(const std::string &text)
{
    for (size_t i = 0; i < text.size();) {
        unsigned char c = (unsigned char)text[i];
        // Gives the number of continuation bytes the lead byte announces, with 9 for a byte that
        // cannot lead. 0xC3 announces one; 0xFD, a letter in ISO 8859-9, matches no pattern and
        // gives 9.
        size_t more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
        // The last announced byte would sit at i + more, so the text is cut short when that is at
        // or past the end. For ASCII, more is 0 and the loop condition already keeps i inside.
        if (more == 9 || i + more >= text.size())
            return false;
        for (size_t j = 1; j <= more; j++)
            if (((unsigned char)text[i + j] & 0xC0) != 0x80)
                return false;
        i += more + 1;
    }
    return true;
}

/* A kernel gone with a reset, under each locale an embedder may have set:
   the system's reason for the loss reaches errorCallBack as UTF-8, as every
   text of the connection does. In a locale of another codeset (Turkish
   ISO 8859-9, Japanese EUC) the C library words it in that codeset. */
TEST_F(CallbackLoop, AResetConnectionIsReportedInUtf8InEveryLocale)
{
    std::vector<const char *> locales = testlocale::Available();
    // Adding "C" keeps the list from being empty, so this test runs on hosts without foreign
    // locales too.
    locales.insert(locales.begin(), "C");
    for (const char *locale : locales) {
        testlocale::Scoped scope(locale);
        SCOPED_TRACE(locale);
        Loopback reset;
        TavixKernel *kernel = replyscript::NewScriptedKernel(reset.client);
        *kernel->callbacks = Vector();
        // Reset once the evaluation is asked for, while the loop waits on the reply.
        std::thread kernelSide([&] {
            // Waits for the opcode byte and the framed statement, so the reset comes after the
            // complete request.
            peer_read(reset.peer, 1 + String("x:").size());
            // Lingering switched on with a time of zero makes the close send a reset in place of
            // an orderly end of stream.
            host_socket_set_linger(reset.peer, 1, 0);
            reset.close_peer();
        });
        EXPECT_EQ(TavixClientEvaluate(kernel, "x:", &rec), (ALGEB)0);
        kernelSide.join();
        std::vector<std::string> log = rec.take();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].rfind("(null) error -1: fatal kernel communication error", 0), 0u) << log[0];
#ifndef _WIN32
        // Winsock leaves errno alone, so only POSIX names the reason.
        EXPECT_GT(log[0].size(), std::strlen("(null) error -1: fatal kernel communication error: ")) << log[0];
#endif
        EXPECT_TRUE(IsUtf8(log[0])) << log[0];
        EXPECT_EQ(log[1], "(null) text 4: fatal error");
        FreeTavixKernel(kernel);
    }
}

Recording g_inner;
int g_innerDepth;
char *NestedCallBack(void *d, const char *text)
{
    recording::R(d)->add(std::string("callback: ") + text);
    // The callback gets the embedder's data and no kernel, so it asks for the one whose loop is
    // running on this thread.
    TavixKernel *k = getLocalActiveKernel();
    ALGEB w = TavixClientEvaluate(k, "inner:", &g_inner);
    // Taken after the inner evaluation has returned, when the outer one alone should be left:
    // depth 1.
    g_innerDepth = CallBackStackState()->depth;
    // Static, because the returned pointer is read after this function has ended.
    static std::string answer;
    answer = "w" + std::to_string((unsigned long long)w);
    return answer.data();
}
int g_depthInInner;
void DepthText(void *d, int tag, const char *text)
{
    g_depthInInner = CallBackStackState()->depth;
    Text(d, tag, text);
}

TEST_F(CallbackLoop, AnEvaluationInsideACallbackNestsOnTheSameConnection)
{
    *k->callbacks = Vector();
    k->callbacks->callBackCallBack = NestedCallBack;
    k->callbacks->textCallBack = DepthText;
    // The first text and W(7) belong to the inner evaluation, which reads from the same stream
    // while the callback runs. The second text and kEnd are left for the outer one. A wrong split
    // would put a text into the other recording.
    peer_write(link.peer, Msg(7, "go") + Two(10, "3", "inner text") + Bare(0) + W(7) + Two(10, "3", "outer text") +
                              kEnd);
    EXPECT_EQ(TavixClientEvaluate(k, "x:", &rec), (ALGEB)0x1230);
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"callback: go", "text 3: outer text"}));
    EXPECT_EQ(g_inner.take(), (std::vector<std::string>{"text 3: inner text"}));
    EXPECT_EQ(g_innerDepth, 1);
    EXPECT_EQ(CallBackStackState()->depth, 0);
    // The answer to tag 7 comes after the inner request, since it is known once the inner
    // evaluation is done. "w7" carries the word 7 that ended it.
    EXPECT_EQ(Drain(link.peer), B(46) + String("x:") + B(46) + String("inner:") + B(34) + String("w7"));
    // The outer evaluation had its data back for the rest of its messages.
    EXPECT_EQ(k->userData, &rec);
}

TEST_F(CallbackLoop, AProcedureCallUsesTheLastEvaluationsDataAndNoStack)
{
    *k->callbacks = Vector();
    // A first evaluation leaves &rec on the record. The procedure call below takes no data
    // argument, so its callback depends on this.
    peer_write(link.peer, kEnd);
    TavixClientEvaluate(k, "x:", &rec);
    Drain(link.peer);
    peer_write(link.peer, Msg(7, "p") + Bare(0) + W(0x99));
    EXPECT_EQ(TavixClientEvalProcedure(k, 0x40, 0x48), (ALGEB)0x99);
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"callback: p"}));
    // Opcode 110 is followed by the two words as given, then by the empty answer of a callback
    // that returned null.
    EXPECT_EQ(Drain(link.peer), B(110) + W(0x40) + W(0x48) + B(34) + String(""));
    EXPECT_EQ(k->busy, 0);
}

TEST_F(CallbackLoop, TheProtocolOffsetMovesEveryOpcodeButThePropertyQuestion)
{
    *k->callbacks = Vector();
    SetClientMRFoffset(3);
    // The callback message and the end serve the evaluation. The four bytes 0 0 0 1 say yes to the
    // property question, and the string is the help text fetched after it.
    peer_write(link.peer, Msg(7, "c") + kEnd + B(0) + B(0) + B(0) + B(1) + String("z"));
    ClientHelpLookUpText(k, "t", nullptr, [](void *, int) { return 0; }, nullptr, 10, &rec);
    // The offset is not part of k, so it is put back to 0 before other tests send requests.
    SetClientMRFoffset(0);
    // With offset 3, opcode 46 goes out as 49, 34 as 37 and 147 as 150. The property question
    // stays at 74, and the 18 after its word belongs to that question.
    EXPECT_EQ(Drain(link.peer), B(49) + String("ZadoDadiz:-Display(\"t\",'text'=true,'screenwidth'=10):") + B(37) +
                                    String("") + B(74) + W(0x1230) + B(18) + B(150) + W(0x1230));
}

struct Sink {
    std::string got;
    size_t stopAt = SIZE_MAX;
};
// A nonzero return asks the caller to stop. The character is stored before the test, so stopAt = 3
// keeps three characters: "ab\n" out of "ab\ncd".
int SinkChar(void *d, int c)
{
    Sink *s = static_cast<Sink *>(d);
    s->got += (char)c;
    return s->got.size() >= s->stopAt;
}

TEST_F(CallbackLoop, HelpLookUpEscapesItsTextsAndFeedsTheSinkUntilItStops)
{
    struct Case {
        const char *topic, *section;
        int isString;
        size_t stopAt;
        std::string statement, got;
    };
    // Quotes and backslashes in the topic and section each gain a backslash, which keeps them
    // inside the string literal of the statement. The section argument appears just when a section
    // is given.
    std::vector<Case> cases = {
        {"int", nullptr, 1, SIZE_MAX, "ZadoDadiz:-Display(\"int\",'text'=true,'screenwidth'=72):", "ab\ncd"},
        {"a\"b\\c", "Ex\"x", 1, 3,
         "ZadoDadiz:-Display(\"a\\\"b\\\\c\",'text'=true,'screenwidth'=72,section=\"Ex\\\"x\"):", "ab\n"},
        {"none", nullptr, 0, SIZE_MAX, "ZadoDadiz:-Display(\"none\",'text'=true,'screenwidth'=72):", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.topic);
        *k->callbacks = Vector();
        k->helpOutput = HelpTextLineSink;
        std::string replies = kEnd + B(0) + B(0) + B(0) + B(c.isString);
        if (c.isString)
            replies += String("ab\ncd");
        peer_write(link.peer, replies);
        Sink sink;
        sink.stopAt = c.stopAt;
        EXPECT_EQ(ClientHelpLookUpText(k, c.topic, c.section, SinkChar, nullptr, 72, &sink), 0);
        EXPECT_EQ(sink.got, c.got);
        // The text is requested with opcode 147 after a yes to the property question; after a no,
        // the exchange ends there.
        std::string sent = B(46) + String(c.statement) + B(74) + W(0x1230) + B(18);
        if (c.isString)
            sent += B(147) + W(0x1230);
        EXPECT_EQ(Drain(link.peer), sent);
        // The look-up feeds its own sink, and must leave the record's output for ordinary help
        // requests as it was.
        EXPECT_EQ(k->helpOutput, HelpTextLineSink);
    }
}

void *g_helpData;
int64_t g_helpWidth;
void RecordingHelp(ALGEB, HelpOutputProc output, HelpCompanionProc, int64_t width, void *data)
{
    g_helpData = data;
    g_helpWidth = width;
    // Output is handed over one character at a time, so splitting it into lines is left to the
    // sink.
    for (const char *p = "line one\nline two\n"; *p; p++)
        output(data, *p);
}

TEST_F(CallbackLoop, HelpRequestsGoThroughTheRecordsLineSinkAsHelpText)
{
    *k->callbacks = Vector();
    k->helpOutput = HelpTextLineSink;
    ClientTTYHelpProc before = ClientTTYHelp;
    ClientTTYHelp = RecordingHelp;
    peer_write(link.peer, Two(14, "64", DotM(GetNULL())) + kEnd);
    EXPECT_EQ(TavixClientEvaluate(k, "x:", &rec), (ALGEB)0x1230);
    ClientTTYHelp = before;
    // The help code gets the kernel record as its data, yet the lines still arrive in rec: the
    // sink finds the evaluation's data through the record.
    EXPECT_EQ(g_helpData, k);
    EXPECT_EQ(g_helpWidth, 64);
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"text 9: line one", "text 9: line two"}));
}

/* Text-mode help itself behind the seam: with no help files to open, its
   error reaches errorCallBack with the evaluation's data, not the record the
   help lines would go with. */
TEST_F(CallbackLoop, HelpRequestsReachTextModeHelp)
{
    *k->callbacks = Vector();
    k->helpOutput = HelpTextLineSink;
    // The arguments of a help request as a sequence: the word display and an equation topic =
    // "nowhere".
    ALGEB display = new3(HDR(EXPSEQ), naminstall("display"),
                         new3(HDR(EQUATION), naminstall("topic"), strinstall("nowhere")));
    ALGEB setpath = new2(HDR(EXPSEQ), naminstall("setpath"));
    // The setpath request names no path and logs nothing. The display request after it then has no
    // help files to open, which gives the single error expected.
    peer_write(link.peer, Two(14, "64", DotM(setpath)) + Two(14, "64", DotM(display)) + kEnd);
    EXPECT_EQ(TavixClientEvaluate(k, "x:", &rec), (ALGEB)0x1230);
    EXPECT_EQ(rec.take(),
              (std::vector<std::string>{"error -1: during help initialization - could not open any help files"}));
    // The help state set up by these requests outlives the kernel record, so it is cleared for
    // later tests.
    ttyHelpReset();
}

} // namespace

namespace {

/* The GUI stream: the kernel asks on its second connection while the main
   one evaluates; the thread answers with the handler's .m text (or "" for
   a stream nobody handles) and ends on 113. */
TEST_F(CallbackLoop, AGUIStreamIsServedWhileTheMainConnectionEvaluates)
{
    *k->callbacks = Vector();
    int port = 0;
    HostSocket listener = listen_loopback(&port);
    ASSERT_NE(listener, HOST_INVALID_SOCKET);
    // The GUI connection goes to the address on the record, which is pointed at the test's own
    // listener here.
    ASSERT_EQ(InitSockAddr(&k->address, "127.0.0.1", port, nullptr), 1);
    peer_write(link.peer, B(1));
    intptr_t thread = TavixClientRegisterGUIStreamCallBack(k, "ZKR", Zkr);
    EXPECT_NE(thread, 0);
    EXPECT_EQ(Drain(link.peer), B(71) + String("ZKR"));
    HostSocket gui = host_socket_accept(listener);
    ASSERT_NE(gui, HOST_INVALID_SOCKET);

    std::string answers[2];
    std::string evaluationSeen;
    // Evaluate blocks the test's thread, so the kernel's part on both connections runs in this
    // one.
    std::thread kernel([&] {
        evaluationSeen = peer_read(link.peer, 8);
        peer_write(gui, Bare(9) + String("ZKR") + String(DotM(new2(HDR(EXPSEQ), strinstall("g")))));
        answers[0] = replyscript::ReadString(gui);
        peer_write(gui, Bare(9) + String("NOBODY") + String(DotM(GetNULL())));
        answers[1] = replyscript::ReadString(gui);
        peer_write(gui, Bare(113));
        // Sent after both GUI answers have been read, so the evaluation is in progress the whole
        // time the streams are served.
        peer_write(link.peer, kEnd);
    });
    // The lock of the store is held here and given up while the loop waits.
    EXPECT_EQ(TavixClientEvaluate(k, "x:", &rec), (ALGEB)0x1230);
    // The answers are written by the other thread, and joining it makes them readable here.
    kernel.join();
    EXPECT_EQ(evaluationSeen, B(46) + String("x:"));
    EXPECT_EQ(answers[0], DotM(strinstall("ok")));
    EXPECT_EQ(answers[1], "");
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"ZKR s:g"}));
    // The thread closes its connection when told to end.
    char c;
    // A receive of 0 is an orderly close. A wait that times out gives -5, so a thread that does
    // not end fails the test and does not hang it.
    EXPECT_EQ(host_socket_wait(gui, HOST_WAIT_READ, 5000) > 0 ? host_socket_recv(gui, &c, 1, 0) : -5, 0);
    host_socket_close(gui);
    host_socket_close(listener);
}

TEST_F(CallbackLoop, AGUIStreamThatCannotConnectGivesTheKernelsByte)
{
    *k->callbacks = Vector();
    int port = 0;
    HostSocket listener = listen_loopback(&port);
    ASSERT_NE(listener, HOST_INVALID_SOCKET);
    // Closing the listener leaves a port number that was just valid but has nobody listening, so
    // the connection attempt fails.
    host_socket_close(listener);
    ASSERT_EQ(InitSockAddr(&k->address, "127.0.0.1", port, nullptr), 1);
    // The byte 7 is easy to tell from the 1 of the test above, and shows that the return value is
    // what the kernel sent.
    peer_write(link.peer, B(7));
    EXPECT_EQ(TavixClientRegisterGUIStreamCallBack(k, "ZKR", Zkr), 7);
    EXPECT_EQ(Drain(link.peer), B(71) + String("ZKR"));
}

} // namespace
