// The result handler, the callback stack and the API trace inside one
// process: the kernel's streams handed to the default table's handlers as
// the reply loop would hand them, with a recording vector pushed.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "connection/apitrace.h"
#include "connection/callbackstack.h"
#include "connection/plotcallback.h"
#include "connection/realmath.h"
#include "connection/resulthandler.h"
#include "connection/streamtable.h"
#include "core/constants.h"
#include "core/dotm_writer.h"
#include "core/hashtab.h"
#include "core/longstring.h"
#include "core/memarea.h"
#include "core/numbers.h"
#include "core/uniquetab.h"
#include "tests/connection/recording_vector.h"
#include "tests/host/scoped_locale.h"
#include "tests/core/parser_fixture.h"

namespace {

using recording::Recording;

// A test drives one handler through Send, which returns the answer for the kernel, and then reads
// the callbacks it caused with rec.take(). The tests count on take() to start the record afresh,
// so that a second take() with nothing sent in between is empty.
class ResultHandler : public ::testing::Test {
protected:
    Recording rec;
    IFVars *block = nullptr;
    // True while the fixture's own entry is on the callback stack. A test that pops that entry
    // itself has to clear this, or TearDown would flush and pop a second time.
    bool pushed = false;

    void SetUp() override
    {
        CreateDAGArea();
        InitializeOpenTavixAPI();
        // Whatever table another test of this program left, the handlers
        // are registered afresh.
        DefaultStreamTable = nullptr;
        block = InitializeKernelResultHandler(1);
        ASSERT_NE(block, nullptr);
        // Kernel 1's block outlives a test: a second InitializeKernelResultHandler(1) gives back
        // the same block with whatever the last test wrote in it. The settings the tests lean on
        // are therefore put back by hand: width 0 means no wrapping and no cut, level 3 hides
        // warnings of level 4, and 0 for prettyPrint sends results to the line printer.
        block->screenWidth = 0;
        block->warningLevel = 3;
        block->prettyPrint = 0;
        rec.vector = recording::Full();
        // Stored before it is asserted, because TearDown also runs after a SetUp that failed and
        // must know whether there is an entry to pop.
        pushed = UpdateStack(1, &rec.vector, &rec) == 1;
        ASSERT_TRUE(pushed);
    }
    void TearDown() override
    {
        if (pushed) {
            // The line sinks keep an unfinished line beyond the test, so it is flushed here while
            // the recording vector still receives it. Popped first, the rest would open the first
            // line of the next test.
            recording::FlushPendingLines(&rec);
            PopCallBackStack();
        }
        // Line printing copied a block's plot options into the default image;
        // other tests in this program reset that image without freeing them.
        free(defaultLumoVariables.plotOptions);
        // The next TearDown frees this pointer again even if its test line-printed nothing, so a
        // value left standing here would be freed twice.
        defaultLumoVariables.plotOptions = nullptr;
        FreeDAGArea();
        // Zeroed once the area is gone, so that the next SetUp does not take up table references
        // that belonged to the freed area.
        lumoEngineState.nametab = lumoEngineState.strtab = 0;
        puttab = 0;
    }
    /* The stream as the reply loop delivers it: name(arguments) to the
       default table, arguments written as a statement's sequence. */
    ALGEB Send(const char *name, const std::string &arguments, void *data = nullptr)
    {
        // The null first argument means that there is no table of the embedder's own, which leaves
        // the stream to the default table. The data pointer is what the callbacks receive, so a
        // test that pushed another recorder passes that one instead of rec.
        return DispatchInterfaceStream(nullptr, name, Arguments(arguments), data != nullptr ? data : &rec);
    }
    // Gets a sequence out of the parser by wrapping the text in a call: "0, x" is parsed as f(0,
    // x), whose element 2 is the argument sequence. Empty text skips the parser and gives the NULL
    // sequence. Text that does not parse fails the test but still gives NULL, so the handler is
    // not handed a zero node.
    static ALGEB Arguments(const std::string &text)
    {
        if (text.empty())
            return GetNULL();
        ALGEB call = parseOne("f(" + text + ")");
        EXPECT_NE(call, 0u) << text;
        return call != 0 ? DAGElem(call, 2) : GetNULL();
    }
};

/* ---------------------------------------------------------------- errors */

struct MessageCase {
    std::string args;       // the kernel's sequence, as language text
    std::string expected;   // FormatErrorMessage with heading "Error"
};

TEST_F(ResultHandler, ErrorMessagesFillTheirPlaceholders)
{
    // Placeholders count from the element after the format: in f, "bad %1", x the %1 is x. The
    // digits are read as one number, so %10 is the tenth argument and not the first followed by a
    // 0. The leading 7 leaves the heading alone, because the heading is the caller's;
    // FormatErrorMessage itself adds just the "(in f)" for a procedure.
    const MessageCase cases[] = {
        {"0, \"plain\"", "Error, plain\n"},
        {"0", "Error, "},                                   // fewer than two: no more, no newline
        {"f, \"bad %1\", x", "Error, (in f) bad x\n"},
        {"0, \"%1 and %2\", a, b+1", "Error, a and b+1\n"},
        {"0, \"%3 stays\", a", "Error, %3 stays\n"},          // out of range
        {"0, \"%0 all\", a, b, c", "Error, a, b, c all\n"},
        {"0, \"%-0 all\", a, b", "Error, a, b all\n"},
        {"0, \"100%% sure %x\", a", "Error, 100% sure %x\n"},
        {"0, \"%-1 not\", x", "Error, %-1 not\n"},           // ordinal of a non-integer stays
        {"0, \"%-1\", -3", "Error, %-1\n"},
        {"0, \"%1\", \"s\"", "Error, s\n"},                   // raw names: strings bare
        {"7, \"%10\", 1,2,3,4,5,6,7,8,9,10", "Error, 10\n"},
        {"12345678901234567890123, \"big\"", "Error, big\n"}, // a large integer is no procedure
        {"0, x", "Error, x\n"},                               // a NAME is a format too
    };
    for (const MessageCase &c : cases) {
        // The message is a long string that the caller owns. It is compared through a std::string
        // copy and then disposed of in each round.
        char *text = FormatErrorMessage(Arguments(c.args), "Error", &rec);
        EXPECT_EQ(std::string(text), c.expected) << c.args;
        DisposeString(text);
    }
    // Formatting builds the text and calls nobody; sending it is left to the EXCEPT and WARN
    // handlers.
    EXPECT_TRUE(rec.take().empty());
}

TEST_F(ResultHandler, OrdinalsFollowTheLastTwoDigits)
{
    // The last two digits decide before the last one does: 11, 12 and 13 take "th", and so do 111,
    // 112 and 113, while 21 and 101 take "st". 1002 ends in 02, so it takes "nd".
    const std::pair<int, const char *> cases[] = {
        {0, "0th"},    {1, "1st"},    {2, "2nd"},    {3, "3rd"},   {4, "4th"},   {11, "11th"},
        {12, "12th"},  {13, "13th"},  {20, "20th"},  {21, "21st"}, {22, "22nd"}, {23, "23rd"},
        {101, "101st"}, {111, "111th"}, {112, "112th"}, {113, "113th"}, {1002, "1002nd"},
    };
    for (auto [n, text] : cases) {
        char *m = FormatErrorMessage(Arguments("0, \"the %-1 one\", " + std::to_string(n)), "Error", &rec);
        EXPECT_EQ(std::string(m), std::string("Error, the ") + text + " one\n") << n;
        DisposeString(m);
    }
}

TEST_F(ResultHandler, AValueStopsAtFourLinesWorthOnlyWhenThereIsAWidth)
{
    const std::string big = "a+b+c+d+e+f+g+h+i+j+k+l+m+n+o+p+q+r+s+t+u+v+w+x+y+z";
    block->screenWidth = 0;   // the kernel block's own: no cut at all
    char *m = FormatErrorMessage(Arguments("0, \"%1!\", " + big), "Error", &rec);
    EXPECT_EQ(std::string(m), "Error, " + big + "!\n");
    DisposeString(m);

    block->screenWidth = 5;   // 20 characters, the last three "..."
    m = FormatErrorMessage(Arguments("0, \"%1!%1\", " + big), "Error", &rec);
    std::string cut = big.substr(0, 17) + "...";
    std::string printed(m);
    DisposeString(m);
    // Printed at width 5 the value carries the printer's line breaks; the
    // characters of the value, less those, are its first 17 and "...".
    std::string plain;
    // Drops a backslash together with the newline right after it, which is how the printer
    // continues a long value on the next line. A backslash followed by something else is kept as
    // part of the value.
    for (size_t i = 0; i < printed.size(); i++) {
        if (printed[i] == '\\' && i + 1 < printed.size() && printed[i + 1] == '\n') {
            i++;
            continue;
        }
        plain += printed[i];
    }
    EXPECT_NE(printed.find("..."), std::string::npos) << printed;
    EXPECT_EQ(plain.substr(0, 7), "Error, ");
    // The value holds no exclamation mark, so the one counted is the format's own. It stands
    // between the two placeholders and must survive although the value before it was cut.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '!'), 1);
    EXPECT_TRUE(rec.take().empty());
}

// At a width the value is printed in lines of that width and cut after four
// lines' worth of characters; a character of several bytes is neither split
// by a line break nor by the cut.
TEST_F(ResultHandler, AValueOfAccentsIsCutBetweenCharacters)
{
    std::string accents;
    for (int i = 0; i < 30; i++)
        accents += "\xC3\xA9";
    block->screenWidth = 5;
    char *m = FormatErrorMessage(Arguments("0, \"%1!\", \"" + accents + "\""), "Error", &rec);
    // Five bytes would end inside the third accent, so a line runs on to its sixth byte and holds
    // three accents. The cut counts characters, newlines included: four lines of 3 + 1 make 16,
    // one more accent makes 17, and the three dots bring it to 20, four times the width.
    const std::string line = "\xC3\xA9\xC3\xA9\xC3\xA9\n";
    EXPECT_EQ(std::string(m), "Error, " + line + line + line + line + "\xC3\xA9...!\n");
    DisposeString(m);
    EXPECT_TRUE(rec.take().empty());
}

TEST_F(ResultHandler, MessagesWrapAtBlanksWithinTheWidth)
{
    // A line may be exactly as wide as the limit: "aaaa bbbb" is 9 columns and stays whole at 9.
    // Two CJK pairs with a blank are 4 + 1 + 4 = 9 columns, so they share a line at width 10 but
    // not at 8. Two accented e's, a blank and "ab" are 5 columns and fit at 5, since the combining
    // accents add nothing.
    struct Case {
        std::string text;
        int width;
        std::string wrapped;
    } cases[] = {
        {"aaaa bbbb cccc\n", 0, "aaaa bbbb cccc\n"},
        {"aaaa bbbb cccc\n", 4, "aaaa\nbbbb\ncccc\n"},
        {"aaaa bbbb cccc\n", 9, "aaaa bbbb\ncccc\n"},
        {"aaaaaaaaaaaa bb\n", 5, "aaaaaaaaaaaa\nbb\n"},      // a long word overflows, breaks after
        {"ab\ncd ef gh\n", 5, "ab\ncd ef\ngh\n"},            // a newline starts the count again
        {"ab\tcd ef\n", 4, "ab\tcd\nef\n"},                   // a tab is no place to break
        {"abcdefgh\tij\n", 4, "abcdefgh\tij\n"},
        // Columns are characters on the screen, not bytes: two-byte Greek
        // letters take one each, CJK two, a combining accent none.
        {"\u03b1\u03b2\u03b3\u03b4 \u03b5\u03b6\u03b7\u03b8 \u03b9\u03ba\u03bb\u03bc\n", 9,
         "\u03b1\u03b2\u03b3\u03b4 \u03b5\u03b6\u03b7\u03b8\n\u03b9\u03ba\u03bb\u03bc\n"},
        {"\u6f22\u5b57 \u6f22\u5b57 \u6f22\u5b57\n", 10, "\u6f22\u5b57 \u6f22\u5b57\n\u6f22\u5b57\n"},
        {"\u6f22\u5b57 \u6f22\u5b57 \u6f22\u5b57\n", 8, "\u6f22\u5b57\n\u6f22\u5b57\n\u6f22\u5b57\n"},
        {"e\u0301e\u0301 ab\n", 5, "e\u0301e\u0301 ab\n"},
    };
    for (const Case &c : cases) {
        char *s = AppendStringToString(NewLongString(), c.text.c_str());
        // Works in place: a break replaces a blank by a newline, so the string keeps its length
        // and s stays the pointer to dispose of.
        WrapMessage(s, c.width);
        EXPECT_EQ(std::string(s), c.wrapped) << c.text << " at " << c.width;
        DisposeString(s);
    }
}

TEST_F(ResultHandler, ExceptAndWarnBecomeErrorsAndWarnings)
{
    // For EXCEPT the first element picks the heading: 0 gives "Error", another integer gives
    // "System error", and a name adds "(in f)". For WARN it is a level compared with the block's
    // warningLevel of 3, so 3 is shown and 4 is dropped. A sequence of the wrong shape goes to the
    // error callback, even when it came as a warning. A message with a newline inside arrives as
    // one call for each line.
    struct Case {
        const char *stream;
        std::string args;
        std::vector<std::string> calls;
    } cases[] = {
        {"EXCEPT", "0, \"bad %1\", x", {"error -1: Error, bad x"}},
        {"EXCEPT", "5, \"broken\"", {"error -1: System error, broken"}},
        {"EXCEPT", "f, \"in %1\", y", {"error -1: Error, (in f) in y"}},
        {"EXCEPT", "", {"error -1: Error, invalid EXCEPTION structure"}},
        {"EXCEPT", "3", {"error -1: System error, invalid EXCEPTION structure"}},
        {"EXCEPT", "0, 17", {"error -1: Error, invalid EXCEPTION structure"}},
        {"EXCEPT", "0, \"two\nlines\"", {"error -1: Error, two", "error -1: lines"}},
        {"WARN", "0, \"always %1\", z", {"text 5: Warning, always z"}},
        {"WARN", "3, \"at the level\"", {"text 5: Warning, at the level"}},
        {"WARN", "4, \"above the level\"", {}},
        {"WARN", "\"text\"", {"error -1: Error, (in text) invalid WARNING structure"}},
        {"WARN", "", {"error -1: Error, invalid WARNING structure"}},
        {"WARN", "-1, \"negative\"", {"error -1: Error, (in -1) invalid WARNING structure"}},
        {"WARN", "1, 2", {"error -1: System error, invalid WARNING structure"}},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(IsNULLSeq(Send(c.stream, c.args)));
        EXPECT_EQ(rec.take(), c.calls) << c.stream << "(" << c.args << ")";
    }
    // Set after the table, whose rows expect unwrapped text. "Error, one" is 10 columns and " two"
    // would make it 14, so the line breaks there; "two three" is 9 and " four" would again make
    // 14.
    block->screenWidth = 12;
    Send("EXCEPT", "0, \"one two three four\"");
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"error -1: Error, one", "error -1: two three", "error -1: four"}));
}

/* ---------------------------------------------------------------- output */

// A text callback that evaluates again brings more output through the same
// sink before it returns: each line arrives once, in order, and what the
// inner output leaves pending starts the sink's next line.
TEST_F(ResultHandler, ACallbackThatPrintsAgainSeesEachLineOnce)
{
    static Recording *outer;
    // The callback is a plain function pointer, so its lambda cannot capture rec and reaches it
    // through this static. It is assigned on each run because a static keeps its first value,
    // which would point at the recorder of an earlier run.
    outer = &rec;
    CallBackVector v = recording::Full();
    v.textCallBack = [](void *d, int tag, const char *text) {
        recording::Text(d, tag, text);
        // Just the text "first" prints again, so the inner line "inner" does not start another
        // round. The inner stream leaves "part" pending, and the outer loop then adds "second" to
        // it, which gives "partsecond". The DONE that follows finds nothing left to send.
        if (std::strcmp(text, "first") == 0)
            DispatchInterfaceStream(nullptr, "CHAR", new2(HDR(EXPSEQ), strinstall("inner\npart")), outer);
    };
    ASSERT_EQ(UpdateStack(1, &v, &rec), 1);
    Send("CHAR", "\"first\\nsecond\\n\"");
    Send("DONE", "");
    PopCallBackStack();
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"text 2: first", "text 2: inner", "text 2: partsecond"}));
}

TEST_F(ResultHandler, OutputStreamsBecomeLinesWithTheirTags)
{
    // The rows depend on their order, because the sinks carry text from one row to the next.
    // "ab\ncd" sends "ab" and keeps "cd", "ef" is added to it, and DONE sends "cdef"; a second
    // DONE has nothing to send. DEBUG text waits in the same way for its newline, while HELP sends
    // its remainder at once, even an empty one. STATUS divides by 1024 and drops the rest: 1023
    // becomes 0 and 10240000000 becomes 10000000.
    struct Case {
        const char *stream;
        std::string args;
        std::vector<std::string> calls;
    } cases[] = {
        {"LPRINT", "x+1", {"text 3: x+1"}},
        {"INFO", "\"s\", [1, 2]", {"text 3: \"s\", [1, 2]"}},
        {"RESULT", "a*b", {"text 3: a*b"}},
        {"PRINT", "a, b", {"text 3: a, b"}},
        {"DIAG", "\"n = \", n, `a b`", {"text 1: \"n = \"na b"}},   // names unquoted at the top only
        {"DIAG", "[`a b`]", {"text 1: [`a b`]"}},
        {"CHAR", "\"ab\ncd\"", {"text 2: ab"}},
        {"CHAR", "\"ef\"", {}},
        {"DONE", "", {"text 2: cdef"}},
        {"DONE", "", {}},
        {"CHAR", "x", {}},
        {"INTR", "", {"text 2: x"}},
        {"CHAR", "17", {}},                       // not text: nothing
        {"CHAR", "\"z\"", {}},
        {"STOP", "", {"text 2: z", "text 4: "}},
        {"DEBUG", "\"trace\nmore\"", {"text 10: trace"}},
        {"DEBUG", "\"\n\"", {"text 10: more"}},
        {"HELP", "print, \"help text\nlast\"", {"text 9: help text", "text 9: last"}},
        {"HELP", "print, \"ends\n\"", {"text 9: ends", "text 9: "}},
        {"HELP", "display, \"not shown\"", {}},
        {"STATUS", "2048, 4096, 2", {"status 2 4 2.00"}},
        {"STATUS", "1023, 10240000000, 3", {"status 0 10000000 3.00"}},
        {"STATUS", "x, 4096, y", {"status 0 4 0.00"}},        // what is no number counts as 0
        {"STATUS", "1, 2", {}},
        {"START", "x", {}},
        {"RESTART", "", {}},
        {"LOGO", "\"2026\"", {}},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(IsNULLSeq(Send(c.stream, c.args)));
        EXPECT_EQ(rec.take(), c.calls) << c.stream << "(" << c.args << ")";
    }
}

TEST_F(ResultHandler, StatusTimesAreFloatsOfEitherKind)
{
    // Built as nodes so that the time really is a float when it reaches the handler. 15 with
    // exponent -1 is 1.5, and 1 << 20 bytes are 1024 kilobytes.
    DispatchInterfaceStream(nullptr, "STATUS", new4(HDR(EXPSEQ), ImmInt(1 << 20), ImmInt(1 << 21), newFLOAT(ImmInt(15), ImmInt(-1))), &rec);
    DispatchInterfaceStream(nullptr, "STATUS", new4(HDR(EXPSEQ), ImmInt(0), ImmInt(0), NewHFloat(0.25)), &rec);
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"status 1024 2048 1.50", "status 0 0 0.25"}));
}

TEST_F(ResultHandler, PrettyPrintHandsResultsToRealMath)
{
    // With this set, RESULT and PRINT go to the realMath callback as expressions and no text line
    // is made; the record holds their printed form.
    block->prettyPrint = 1;
    Send("RESULT", "x^2");
    Send("PRINT", "y");
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"realmath: x^2", "realmath: y"}));
}

TEST_F(ResultHandler, DiagGivesPrintlevelBack)
{
    ALGEB printlevel = naminstall("printlevel");
    // A name's value is word 1 of its node, the same word that DAGElem(printlevel, 1) reads below.
    // It is written directly, without a statement being evaluated, so the check sees whether DIAG
    // left the value it found.
    DAGWords(printlevel)[1] = ImmInt(5);
    Send("DIAG", "\"x\"");
    EXPECT_EQ(DAGElem(printlevel, 1), ImmInt(5));
    // A print error ends the print, not the value's way back.
    Send("DIAG", "\"y\"");
    EXPECT_EQ(DAGElem(printlevel, 1), ImmInt(5));
    DAGWords(printlevel)[1] = 0;
}

// A front end that deleted the default table and starts another kernel:
// the handlers come back instead of the streams going nowhere.
TEST_F(ResultHandler, ADeletedTableIsRegisteredAgain)
{
    DeleteDefaultStreamTable();
    DefaultStreamTable = nullptr;
    // The same block comes back because it does not belong to the table: the handlers are
    // registered anew, while the kernel's settings stay as they were.
    ASSERT_EQ(InitializeKernelResultHandler(1), block);
    ASSERT_NE(DefaultStreamTable, nullptr);
    Send("LPRINT", "x + 1");
    EXPECT_EQ(rec.take(), std::vector<std::string>{"text 3: x+1"});
}

// What the kernel sent need not be a sequence: a single node is the one
// argument, its words never read as elements.
TEST_F(ResultHandler, DiagOfAnythingButASequencePrintsItWhole)
{
    const struct {
        ALGEB args;
        const char *line;
    } cases[] = {
        {strinstall("note"), "text 1: \"note\""},
        {naminstall("x"), "text 1: x"},
        {parseOne("3.25"), "text 1: 3.25"},
        {parseOne("[1, 2]"), "text 1: [1, 2]"},
    };
    for (const auto &c : cases) {
        ASSERT_NE(c.args, 0u);
        // Dispatched directly, because Send would take the arguments from a parsed call, while
        // here the bare node itself has to reach the handler.
        DispatchInterfaceStream(nullptr, "DIAG", c.args, &rec);
        EXPECT_EQ(rec.take(), std::vector<std::string>{c.line});
    }
}

TEST_F(ResultHandler, LinePrintingCopiesTheBlockIntoTheDefaultImage)
{
    IFVars saved;
    // Cleared before the copy, so that saved.plotOptions is null and not a stray pointer when
    // CopyIFVars fills the record.
    std::memset(&saved, 0, sizeof saved);
    ASSERT_TRUE(CopyIFVars(&saved, &defaultLumoVariables));
    char *options = static_cast<char *>(std::malloc(8));
    std::strcpy(options, "grid");
    // The block owns its plotOptions, and they are released with free. The old string therefore
    // goes first, and the new one comes from malloc so that it can be freed in the same way later.
    std::free(block->plotOptions);
    block->plotOptions = options;
    block->indentAmount = 7;
    Send("LPRINT", "x");
    // Printed twice on purpose: the first copy fills the default image, and the second has to
    // replace an options string that the image already owns.
    Send("LPRINT", "y");
    EXPECT_EQ(defaultLumoVariables.indentAmount, 7);
    ASSERT_NE(defaultLumoVariables.plotOptions, nullptr);
    EXPECT_STREQ(defaultLumoVariables.plotOptions, "grid");
    EXPECT_NE(defaultLumoVariables.plotOptions, block->plotOptions);   // each record owns its own
    // Puts the image back for the tests that follow. The string inside saved is a separate copy,
    // so it is freed on its own afterwards.
    CopyIFVars(&defaultLumoVariables, &saved);
    std::free(saved.plotOptions);
    rec.take();
}

/* -------------------------------------------------------------- requests */

TEST_F(ResultHandler, ReadLinesEndWithANewline)
{
    // A newline is added just where the line lacks one, so "abc" and "abc\n" give the same STRING.
    // An empty line stays empty, and a null line becomes the NULL sequence, which the kernel can
    // tell from an empty line. The answers are compared by handle, since installing equal text
    // gives the same node.
    struct Case {
        const char *stream;
        const char *line;
        ALGEB expected;
        const char *call;
    } cases[] = {
        {"READLINE", "abc", strinstall("abc\n"), "readline 0"},
        {"READLINE", "abc\n", strinstall("abc\n"), "readline 0"},
        {"READLINE", "", strinstall(""), "readline 0"},
        {"READLINE", nullptr, GetNULL(), "readline 0"},
        {"DEBUG_READLINE", "next", strinstall("next\n"), "readline 1"},
    };
    for (const Case &c : cases) {
        rec.readLine.set(c.line);
        EXPECT_EQ(Send(c.stream, ""), c.expected) << (c.line ? c.line : "(null)");
        EXPECT_EQ(rec.take(), std::vector<std::string>{c.call});
    }
}

TEST_F(ResultHandler, RedirectionTellsWritingFromAppending)
{
    ALGEB t = naminstall("true"), f = naminstall("false");
    ALGEB file = strinstall("out.txt");
    double negativeZero = -0.0;
    // The second argument picks the mode: zero writes and everything else tried here appends. Zero
    // counts in whatever form it comes: an integer, a hardware float of either sign, a software
    // float with any exponent used here, or a complex number whose parts are zero. 1e-300 is not
    // zero, and neither is a complex with imaginary part 1. A missing or extra argument, or a file
    // that is no text, gives null for both name and mode. The answer depends on the callback's
    // result alone.
    struct Case {
        ALGEB args;
        int result;
        ALGEB answer;
        std::string call;
    } cases[] = {
        {new3(HDR(EXPSEQ), file, ImmInt(0)), 1, t, "redirect out.txt wt"},
        {new3(HDR(EXPSEQ), file, NewHFloat(negativeZero)), 1, t, "redirect out.txt wt"},
        {new3(HDR(EXPSEQ), file, NewHFloat(0.0)), 1, t, "redirect out.txt wt"},
        {new3(HDR(EXPSEQ), file, newFLOAT(ImmInt(0), ImmInt(0))), 1, t, "redirect out.txt wt"},
        {new3(HDR(EXPSEQ), file, newFLOAT(ImmInt(0), ImmInt(-5))), 0, f, "redirect out.txt wt"},
        {new3(HDR(EXPSEQ), file, new3(HDR(COMPLEX), ImmInt(0), newFLOAT(ImmInt(0), ImmInt(0)))), 1, t,
         "redirect out.txt wt"},
        {new3(HDR(EXPSEQ), file, new2(HDR(COMPLEX), ImmInt(0))), 1, t, "redirect out.txt wt"},
        {new3(HDR(EXPSEQ), file, new3(HDR(COMPLEX), ImmInt(0), ImmInt(1))), 1, t, "redirect out.txt at"},
        {new3(HDR(EXPSEQ), file, ImmInt(1)), 1, t, "redirect out.txt at"},
        {new3(HDR(EXPSEQ), file, NewHFloat(1e-300)), 1, t, "redirect out.txt at"},
        {new3(HDR(EXPSEQ), naminstall("log"), naminstall("x")), 0, f, "redirect log at"},
        {GetNULL(), 1, t, "redirect (null) (null)"},
        {new3(HDR(EXPSEQ), ImmInt(3), ImmInt(0)), 0, f, "redirect (null) (null)"},
        {new4(HDR(EXPSEQ), file, ImmInt(0), ImmInt(0)), 1, t, "redirect (null) (null)"},
        {new2(HDR(EXPSEQ), file), 1, t, "redirect (null) (null)"},
    };
    for (const Case &c : cases) {
        rec.redirectResult = c.result;
        EXPECT_EQ(DispatchInterfaceStream(nullptr, "REDIRECT", c.args, &rec), c.answer) << c.call;
        EXPECT_EQ(rec.take(), std::vector<std::string>{c.call});
    }
}

std::string DotM(ALGEB x)
{
    std::string out;
    // Characters come one at a time, and the last argument is the pointer that each call gets back
    // as u, which is how the lambda reaches out without capturing it.
    PrintDotM(x, [](void *u, int c) { static_cast<std::string *>(u)->push_back((char)c); }, nullptr, INT32_MAX, 0, 0,
              0, 0, &out);
    return out;
}

TEST_F(ResultHandler, AnswersAreParsedByPrefixOrAsStatements)
{
    // Kept in a named string because the table below stores just its c_str(), which must stay
    // valid until the loop is over.
    const std::string dotm = "+++dotm+++" + DotM(parseOne("[x^2, \"s\"]"));
    const std::string broken = "+++dotm+++" + DotM(parseOne("[x^2, \"s\"]")).substr(0, 6);
    // The prefix decides how an answer is read. After +++noparse+++ the rest becomes a STRING
    // unread, so "x + 1;" keeps its semicolon and an empty rest is an empty STRING, not NULL.
    // After +++dotm+++ the rest is decoded back into the expression that DotM wrote. Without a
    // prefix it is parsed as a statement, and blanks alone give NULL with no error.
    struct Case {
        const char *answer;
        const char *expected;      // the answer expression printed; "NULL" for the empty sequence
        std::vector<std::string> errors;
    } cases[] = {
        {"+++noparse+++x + 1;", "\"x + 1;\"", {}},
        {"+++noparse+++", "\"\"", {}},
        {dotm.c_str(), "[x^2, \"s\"]", {}},
        {"a+b;", "a+b", {}},
        {"a+b", "NULL", {"error 2: unexpected end of statement"}},   // a statement ends with ; or :
        {"  ", "NULL", {}},
        {"[1, 2];", "[1, 2]", {}},
        {"", "NULL", {}},
        {nullptr, "NULL", {}},
    };
    for (const Case &c : cases) {
        rec.stream.set(c.answer);
        ALGEB x = Send("MYSTREAM", "a");
        std::string shown = IsNULLSeq(x) ? "NULL" : recording::printed(x);
        EXPECT_EQ(shown, c.expected) << (c.answer ? c.answer : "(null)");
        std::vector<std::string> calls = rec.take();
        // The stream callback itself is recorded first. What follows it can come just from parsing
        // its answer, so the rest of the list is compared with the expected errors.
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0], "stream MYSTREAM 1: a");
        EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.end()), c.errors)
            << (c.answer ? c.answer : "(null)");
    }
}

TEST_F(ResultHandler, CallbackCommandsArePrintedAndTheirAnswersParsed)
{
    rec.callBack.set("y^2;");
    ALGEB x = Send("CALLBACK", "x+1, \"s\"");
    EXPECT_EQ(recording::printed(x), "y^2");
    EXPECT_EQ(rec.take(), std::vector<std::string>{"callback: x+1, \"s\""});

    // A CALLBACK answer is never read by prefix.
    rec.callBack.set("+++noparse+++z");
    // The prefix is taken as statement text here, and the parser stumbles over it. The check asks
    // for an error call after the callback's own without fixing its offset or its words.
    Send("CALLBACK", "1");
    std::vector<std::string> calls = rec.take();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1].rfind("error ", 0), 0u) << calls[1];

    // An empty answer and a null one both mean that there is nothing to parse, so each gives NULL
    // and no error. The cast gives both list elements one type.
    for (const char *empty : {"", (const char *)nullptr}) {
        rec.callBack.set(empty);
        EXPECT_TRUE(IsNULLSeq(Send("CALLBACK", "1")));
        EXPECT_EQ(rec.take(), std::vector<std::string>{"callback: 1"});
    }
}

TEST_F(ResultHandler, GenericStreamsGetEveryArgumentPrintedAsItIs)
{
    rec.stream.set(nullptr);
    // The arguments arrive as separate strings, with their count. The STRING keeps its outer
    // quotes, but the quote inside it is not escaped again, hence "q"x" in the expected line.
    Send("MYSTREAM", "a+b, \"q\\\"x\", [1]");
    EXPECT_EQ(rec.take(), std::vector<std::string>{"stream MYSTREAM 3: a+b | \"q\"x\" | [1]"});
    // The INTERFACE_ in front is dropped before the callback sees the name, so the embedder hears
    // of a stream called OTHER.
    Send("INTERFACE_OTHER", "");
    EXPECT_EQ(rec.take(), std::vector<std::string>{"stream OTHER 0:"});
}

TEST_F(ResultHandler, ABadAnswerIsReportedWhereItIsWrong)
{
    rec.stream.set("1 +* 2;");
    EXPECT_TRUE(IsNULLSeq(Send("MYSTREAM", "")));
    std::vector<std::string> calls = rec.take();
    ASSERT_EQ(calls.size(), 2u);
    // The offset counts from 0 into the answer: in "1 +* 2;" the characters 0 to 2 are "1 +", so
    // the star that does not fit is at 3.
    EXPECT_EQ(calls[1].substr(0, 9), "error 3: ") << calls[1];

    rec.stream.set("x;\ny +* 2;");
    Send("MYSTREAM", "");   // one statement is read: the second line is never seen
    EXPECT_EQ(rec.take().size(), 1u);

    // The text ends before the call is closed. The error is placed on the last character there is,
    // which is offset 2 in a text of three.
    rec.stream.set("f(x");
    Send("MYSTREAM", "");
    calls = rec.take();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], "error 2: unexpected end of statement");
}

TEST_F(ResultHandler, InterfaceRequestsWorkOnTheKernelsBlock)
{
    // Kept to show that SET writes to the kernel's own block and leaves the default image alone.
    // The request can come with or without the INTERFACE_ prefix, so GET below must read back what
    // SET wrote.
    SWORD before = defaultLumoVariables.warningLevel;
    ALGEB answer = Send("SET", "warnlevel, 1");
    EXPECT_FALSE(IsNodeOfType(answer, ERROR));
    EXPECT_EQ(block->warningLevel, 1);
    EXPECT_EQ(defaultLumoVariables.warningLevel, before);
    EXPECT_EQ(Send("INTERFACE_GET", "warnlevel"), ImmInt(1));
    // Level 2 would pass at the fixture's level of 3. It is hidden because the WARN handler reads
    // the level of 1 just set in the same block.
    Send("WARN", "2, \"now hidden\"");
    EXPECT_TRUE(rec.take().empty());
    EXPECT_TRUE(IsNodeOfType(Send("SET", "nosuchvariable, 1"), ERROR));
}

TEST_F(ResultHandler, SystemRequestsRunCommandsAndChangeDirectory)
{
    std::string missing = "/no/such/directory/for/tavix";
    ALGEB dir = strinstall(missing.c_str());
    ALGEB answer = DispatchInterfaceStream(nullptr, "SYSTEM", new3(HDR(EXPSEQ), naminstall("currentdir"), dir), &rec);
    ASSERT_TRUE(IsNodeOfType(answer, ERROR));
    ALGEB seq = DAGElem(answer, 1);
    // The length counts the header word too, so 3 means two elements: the message format and the
    // directory that fills its %1. The directory comes back as the very node that was sent.
    ASSERT_EQ(DAGLength(seq), 3u);
    EXPECT_STREQ(NodeText(DAGElem(seq, 1)), "failed to change directory to \"%1\"");
    EXPECT_EQ(DAGElem(seq, 2), dir);

    // callsys turns line breaks into blanks in its own copy: the unique
    // STRING the kernel sent keeps its text (and its place in the table).
    ALGEB command = strinstall("exit 3\n");
    answer = DispatchInterfaceStream(nullptr, "SYSTEM", new3(HDR(EXPSEQ), naminstall("system"), command), &rec);
    EXPECT_EQ(answer, ImmInt(3));
    EXPECT_STREQ(NodeText(command), "exit 3\n");
    EXPECT_EQ(strinstall("exit 3\n"), command);

    answer = DispatchInterfaceStream(nullptr, "SYSTEM",
                                     new4(HDR(EXPSEQ), naminstall("ssystem"), strinstall("echo hi"), ImmInt(10)), &rec);
    // The list holds the exit status and then the output. Its first seven characters are compared,
    // so the way the shell ends the line does not matter.
    ASSERT_TRUE(IsNodeOfType(answer, LIST)) << recording::printed(answer);
    EXPECT_EQ(recording::printed(answer).substr(0, 7), "[0, \"hi") << recording::printed(answer);

    // Requests of the wrong shape: no directory, an unknown command, a command that is no string,
    // and a command name given as a string instead of a name. Each is answered NULL and reported
    // to nobody, so the kernel cannot tell from the answer what was wrong.
    for (const char *args : {"currentdir", "other, \"x\"", "system, 3", "\"system\", \"x\""})
        EXPECT_TRUE(IsNULLSeq(Send("SYSTEM", args))) << args;
    EXPECT_TRUE(rec.take().empty());
}

TEST_F(ResultHandler, HelpErrorsComeBackAsErrorsAndHelpPrintAsText)
{
    // Help text that begins with "Help error, " is taken as a failure. The prefix is removed, the
    // rest goes back to the kernel as an ERROR, and the embedder is shown nothing.
    ALGEB answer = Send("HELP", "print, \"Help error, no topic\"");
    ASSERT_TRUE(IsNodeOfType(answer, ERROR));
    EXPECT_EQ(recording::printed(DAGElem(answer, 1)), "\"no topic\"");
    EXPECT_TRUE(rec.take().empty());
    // The layout's text, 72 columns wide; a STRING whatever came of it.
    EXPECT_TRUE(IsNodeOfType(Send("HELPPRINT", "x^2"), STRING));
    // A fraction the kernel sent with a fraction for its numerator (here
    // itself) is text, not a layout without end.
    ALGEB fraction = new3(HDR(RATIONAL), ImmInt(1), ImmInt(3));
    // A node cannot be passed to its own constructor, so the loop is closed afterwards by
    // overwriting the numerator, which is word 1.
    DAGWords(fraction)[1] = fraction;
    EXPECT_TRUE(IsNodeOfType(DispatchInterfaceStream(nullptr, "HELPPRINT", new2(HDR(EXPSEQ), fraction), &rec), STRING));
    // So is a sum that is its own coefficient: the layout ends, as too large.
    ALGEB sum = new3(HDR(SUM), naminstall("x"), ImmInt(2));
    DAGWords(sum)[2] = sum;
    EXPECT_TRUE(IsNodeOfType(DispatchInterfaceStream(nullptr, "HELPPRINT", new2(HDR(EXPSEQ), sum), &rec), STRING));
}

TEST_F(ResultHandler, PlotsThatCannotBeConvertedAreReportedAndGiveTheirAreaBack)
{
    // Taken first because the count depends on the tests that ran before. If no record is free,
    // the first plot adds one and the count ends at 1; if two are free, one is borrowed and
    // returned and the count stays at 2.
    size_t before = recording::FreeAreaRecords();
    for (const char *stream : {"PLOT", "PLOT3D"}) {
        Send(stream, "CURVES([[0, 0], [1, 1]])");
        EXPECT_EQ(rec.take(), std::vector<std::string>{"error -1: plot output is not built yet"}) << stream;
        // The text stays readable after the error was reported, and the failed plot still gives
        // the kernel an ordinary answer.
        EXPECT_STREQ(PlotErrorText(), "plot output is not built yet");
    }
    // Both areas' records went back: the first plot took a free record or a
    // new one, and the second reused it.
    EXPECT_EQ(recording::FreeAreaRecords(), std::max<size_t>(before, 1));
    EXPECT_TRUE(rec.plots.empty());
}

TEST_F(ResultHandler, PlotErrorsKeepTheirFirst255Characters)
{
    // 300 characters are more than the buffer keeps, so the text is cut. The short text after it
    // must then replace the long one whole, with none of the old letters behind it.
    std::string longer(300, 'p');
    EXPECT_THROW(ThrowPlotError(longer.c_str(), nullptr), orvandel::tavix::plot_error);
    EXPECT_EQ(std::string(PlotErrorText()), longer.substr(0, PLOT_ERROR_TEXT_MAX));
    EXPECT_THROW(ThrowPlotError("short", nullptr), orvandel::tavix::plot_error);
    EXPECT_STREQ(PlotErrorText(), "short");
}

TEST_F(ResultHandler, StoredResultsAreNone)
{
    // ImmInt(0) is an integer node and a real answer, while 0u is no node at all. Just the index 0
    // gets the former; 1 and -1 are turned down with the latter.
    EXPECT_EQ(GetStoredResult(nullptr, 0), ImmInt(0));
    EXPECT_EQ(GetStoredResult(nullptr, 1), 0u);
    EXPECT_EQ(GetStoredResult(nullptr, -1), 0u);
    ALGEB x = naminstall("x");
    EXPECT_EQ(Identity(x), x);
}

/* ------------------------------------------------------------- the stack */

class CallBackStackTest : public ResultHandler {};

TEST_F(CallBackStackTest, AVectorWithOnlyTextGetsTheDefaultsInPlace)
{
    Recording other;
    other.vector = {};
    other.vector.textCallBack = recording::Text;
    ASSERT_EQ(UpdateStack(1, &other.vector, &other), 1);
    const CallBackVector &v = other.vector;
    EXPECT_EQ(v.errorCallBack, DefaultErrorCallBack);
    EXPECT_EQ(v.statusCallBack, DefaultStatusCallBack);
    EXPECT_EQ(v.readLineCallBack, DefaultReadLineCallBack);
    EXPECT_EQ(v.redirectCallBack, DefaultRedirectCallBack);
    EXPECT_EQ(v.streamCallBack, DefaultStreamCallBack);
    EXPECT_EQ(v.queryInterrupt, DefaultQueryInterrupt);
    EXPECT_EQ(v.callBackCallBack, DefaultCallBackCallBack);
    EXPECT_EQ(v.plotCallBack, DefaultPlotCallBack);
    EXPECT_EQ(v.realMathCallBack, DefaultRealMathCallBack);
    EXPECT_EQ(v.restartCallBack, nullptr);
    // The caller's vector is completed in place, and the entry pushed matches it byte for byte.
    // The top entry is at index depth itself, so with one vector pushed it is entries[1].
    EXPECT_EQ(std::memcmp(&CallBackStackState()->entries[CallBackStackState()->depth].vector, &v, sizeof v), 0);

    // What the defaults tell the embedder, through its text callback.
    Send("READLINE", "", &other);
    Send("REDIRECT", "\"f\", 0", &other);
    // Adds no line to the list below: the default redirect callback complains about a request that
    // names a file, but says nothing when name and mode are null.
    Send("REDIRECT", "", &other);
    Send("CALLBACK", "x", &other);
    Send("MYSTREAM", "x", &other);
    Send("STATUS", "10240, 20480, 1", &other);
    Send("PLOT", "CURVES([[0, 0]])", &other);
    // An offset of 0 or more is put in front of the message as "at offset 12, ". The -1 in the
    // next call means that no place is known, and the message then goes out alone.
    DefaultErrorCallBack(&other, 12, "near here");
    DefaultErrorCallBack(&other, -1, "nowhere");
    EXPECT_EQ(other.take(), (std::vector<std::string>{
                                "text 6: readline was not implemented by the application",
                                "text 6: redirection was not implemented by the application",
                                "text 6: callback was not implemented by the application",
                                "text 6: generic streams are not handled by the application",
                                "text 7: kilobytes used=10, alloc=20, time=1.00",
                                "text 6: plot output is not built yet",
                                "text 6: at offset 12, near here",
                                "text 6: nowhere",
                            }));
    PopCallBackStack();
    EXPECT_TRUE(rec.take().empty());
}

/* Text callbacks that say which vector they belong to. */
template <int N> void TextOf(void *d, int tag, const char *text)
{
    recording::R(d)->add("vector " + std::to_string(N) + " text " + std::to_string(tag) + ": " + text);
}
// A text callback is a bare function pointer with no room for a number, so each vector gets its
// own instance of the template. The index here has to match the N that the function prints.
const TextCallBack kTexts[] = {TextOf<0>, TextOf<1>, TextOf<2>, TextOf<3>, TextOf<4>,
                               TextOf<5>, TextOf<6>, TextOf<7>, TextOf<8>};

TEST_F(CallBackStackTest, TheTenthPushIsRefusedAndTheVectorInForceStays)
{
    // One is pushed by the fixture; eight more reach the limit.
    std::vector<CallBackVector> nested(9, recording::Full());
    for (int i = 0; i < 9; i++)
        nested[i].textCallBack = kTexts[i];
    for (int i = 0; i < 8; i++)
        ASSERT_EQ(UpdateStack(1, &nested[i], &rec), 1) << i;
    EXPECT_EQ(CallBackStackState()->depth, CALLBACK_STACK_MAX_DEPTH);
    // The fixture's vector and eight more make nine, the full depth. A refused push leaves the
    // depth as it was, so its caller must not pop for it: that would remove the entry of the
    // evaluation still running.
    EXPECT_EQ(UpdateStack(1, &nested[8], &rec), 0);
    EXPECT_EQ(rec.take(), std::vector<std::string>{"error -1: too many recursive calls to TavixEvaluate"});
    EXPECT_EQ(CallBackStackState()->depth, CALLBACK_STACK_MAX_DEPTH);

    // The ninth evaluation's vector still hears its streams, and each pop
    // gives them back to the vector below.
    Send("LPRINT", "x");
    EXPECT_EQ(rec.take(), std::vector<std::string>{"vector 7 text 3: x"});
    // Popping nested[7] leaves nested[6] in force, so the next line reads "vector 6". At i = 0 the
    // fixture's own vector is back, whose callback writes no vector number.
    for (int i = 7; i >= 0; i--) {
        PopCallBackStack();
        Send("LPRINT", "y");
        EXPECT_EQ(rec.take(), std::vector<std::string>{i > 0 ? "vector " + std::to_string(i - 1) + " text 3: y"
                                                             : std::string("text 3: y")})
            << i;
    }
    EXPECT_EQ(CallBackStackState()->depth, 1);
}

TEST_F(CallBackStackTest, WithoutTextTheErrorCallBackHearsWhy)
{
    Recording other;
    other.vector = {};
    other.vector.errorCallBack = recording::Error;
    EXPECT_EQ(UpdateStack(1, &other.vector, &other), 0);
    EXPECT_EQ(other.take(), std::vector<std::string>{"error -1: no textCallBack was supplied"});
    // The missing text callback is found before the defaults are filled in, so the caller's vector
    // comes back unchanged.
    EXPECT_EQ(other.vector.statusCallBack, nullptr);   // not completed: not pushed
    EXPECT_EQ(CallBackStackState()->depth, 1);
}

TEST_F(CallBackStackTest, WithNeitherTextNorErrorTheProcessAborts)
{
    CallBackVector empty = {};
    // Run in a child process, since the abort would end the test program too. Different platforms
    // report an abort as a signal or as an exit code, so whatever status is not 0 is accepted, and
    // the message on stderr shows that the process ended for the right reason.
    EXPECT_EXIT(UpdateStack(1, &empty, nullptr), [](int status) { return status != 0; },
                "Lintorf2: no textCallBack was supplied");
}

/* The status line the defaults write is read back by people and by
   programs alike: its seconds keep the point whatever locale the embedder
   switched to. */
TEST_F(CallBackStackTest, TheDefaultStatusLineKeepsItsPointInEveryLocale)
{
    // The seconds are rounded to two decimals: 0.004 becomes 0.00 and 12345.678 becomes 12345.68.
    // The large value would also show a thousands separator if a locale added one. A decimal comma
    // in place of the point would make the comparison fail.
    struct Case {
        ALGEB seconds;
        const char *text;
    } cases[] = {
        {newFLOAT(ImmInt(15), ImmInt(-1)), "text 7: kilobytes used=10, alloc=20, time=1.50"},
        {NewHFloat(0.004), "text 7: kilobytes used=10, alloc=20, time=0.00"},
        {NewHFloat(12345.678), "text 7: kilobytes used=10, alloc=20, time=12345.68"},
        {newFLOAT(ImmInt(-25), ImmInt(-2)), "text 7: kilobytes used=10, alloc=20, time=-0.25"},
    };
    const std::vector<const char *> locales = testlocale::Available();
    // Skipping leaves the test at once, so it is decided before the push below; later, the extra
    // entry would stay on the stack.
    if (locales.empty())
        GTEST_SKIP() << "no foreign locale on this host";
    Recording other;
    other.vector = {};
    other.vector.textCallBack = recording::Text;
    ASSERT_EQ(UpdateStack(1, &other.vector, &other), 1);
    for (const char *locale : locales) {
        // Lives for one round of the loop, so that the next locale starts from the original one.
        testlocale::Scoped scope(locale);
        for (const Case &c : cases) {
            DispatchInterfaceStream(nullptr, "STATUS", new4(HDR(EXPSEQ), ImmInt(10240), ImmInt(20480), c.seconds),
                                    &other);
            EXPECT_EQ(other.take(), std::vector<std::string>{c.text}) << c.text << " in " << locale;
        }
    }
    PopCallBackStack();
}

TEST_F(CallBackStackTest, PoppingAnEmptyStackDoesNothing)
{
    PopCallBackStack();
    // The fixture's entry is gone, so TearDown must neither flush into it nor pop again. The pop
    // below runs at depth 0 and has to leave the depth there and not take it to -1.
    pushed = false;
    EXPECT_EQ(CallBackStackState()->depth, 0);
    PopCallBackStack();
    EXPECT_EQ(CallBackStackState()->depth, 0);
    // Nothing pushed: the defaults have nobody to speak to.
    DefaultErrorCallBack(&rec, -1, "lost");
    DefaultStatusCallBack(&rec, 1, 2, 3.0);
    EXPECT_TRUE(rec.take().empty());
}

TEST_F(CallBackStackTest, MathLinesGoOutAsTheyEnd)
{
    // A newline sends what has gathered, even when that is nothing, so the second newline gives an
    // empty line. "cd" has no newline and stays in the sink.
    for (char c : std::string("ab\n\ncd"))
        RealMathLineSink(&rec, c);
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"text 8: ab", "text 8: "}));
    // The rest waits for the default realMath callback to send it.
    rec.vector.realMathCallBack = nullptr;
    PopCallBackStack();
    ASSERT_EQ(UpdateStack(1, &rec.vector, &rec), 1);
    EXPECT_EQ(rec.vector.realMathCallBack, DefaultRealMathCallBack);
    block->prettyPrint = 1;
    Send("RESULT", "x");
    // Whatever the layout made of it arrives as tag-8 lines, none empty at the end.
    for (const std::string &call : rec.take())
        EXPECT_EQ(call.rfind("text 8: ", 0), 0u) << call;
}

TEST_F(CallBackStackTest, RealMathOptionsFollowTheKernelsBlock)
{
    RealMathOptions o;
    // Filled with a pattern that is not zero, so the zeros checked below must have been written by
    // the call. Mode 7 still succeeds, with zero for the page sizes, indents and spacing.
    std::memset(&o, 0x5a, sizeof o);
    ASSERT_EQ(GetDefaultRealMathOptions(1, 7, &o), 1);
    EXPECT_EQ(o.pageWidth, 0);
    EXPECT_EQ(o.pageHeight, 0);
    EXPECT_EQ(o.firstIndent, 0);
    EXPECT_EQ(o.continuationIndent, 0);
    EXPECT_EQ(o.lineSpacing, 0);
    EXPECT_EQ(o.displayPrecision, -1);

    block->labelWidth = 33;
    // Set to 4 to show that it is not passed on: displayPrecision in the options stays -1, while
    // labelWidth and imaginaryUnit do come from the block.
    block->displayPrecision = 4;
    ASSERT_EQ(GetDefaultRealMathOptions(1, 1, &o), 1);
    EXPECT_EQ(o.pageWidth, 79);
    EXPECT_EQ(o.labelWidth, 33);
    EXPECT_EQ(o.displayPrecision, -1);
    EXPECT_EQ(o.imaginaryUnit, block->imaginaryUnit);
    ASSERT_EQ(GetDefaultRealMathOptions(1, 2, &o), 1);
    EXPECT_EQ(o.pageWidth, 432);

    std::memset(&o, 0x5a, sizeof o);
    // Neither id has a block: none was made for 2, and 0 is outside the range. The call then
    // returns 0 and must not write even part of the options, which the byte comparison checks.
    RealMathOptions untouched = o;
    EXPECT_EQ(GetDefaultRealMathOptions(2, 1, &o), 0);
    EXPECT_EQ(GetDefaultRealMathOptions(0, 1, &o), 0);
    EXPECT_EQ(std::memcmp(&o, &untouched, sizeof o), 0);
}

TEST(ResultHandlerBlocks, AKernelIdMakesItsBlockAndNoOther)
{
#ifdef TAVIX_TEST_LAUNCHER
    // A re-executed child would need the emulator too, which the machine
    // may not run by itself; a forked child needs nothing, but it inherits
    // kernel 1's block from the tests that ran before it.
    GTEST_FLAG_SET(death_test_style, "fast");
    // Drops just one check, that kernel 1 has no block yet; the others hold in a forked child as
    // well.
    const bool fresh = false;
#else
    // This style starts the test program again for the child and runs this one test in it, so no
    // earlier test has made a block there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const bool fresh = true;
#endif
    // Blocks last as long as their process, so kernel 3's is made in a child and cannot reach
    // other tests. A failed EXPECT in the child would not count in the parent, so the checks are
    // joined in ok and come back as the exit code and the text on stderr. The first group must be
    // evaluated before the second, which calls InitializeKernelResultHandler for 3 again.
    EXPECT_EXIT(
        {
            // Kernel 1's block is none in a fresh process, and whatever it
            // was it stays so.
            IFVars *const one = GetKernelIFVars(1);
            IFVars *three = InitializeKernelResultHandler(3);
            bool ok = three != nullptr && three->prettyPrint == 0 && three->screenWidth == 0 &&
                      (!fresh || one == nullptr) && GetKernelIFVars(1) == one && GetKernelIFVars(2) == nullptr &&
                      GetKernelIFVars(3) == three && GetKernelIFVars(4) == nullptr && DefaultStreamTable != nullptr &&
                      LookUpStreamHandler(nullptr, "WARN") != nullptr;
            // A second call keeps the block; ids outside the range get none.
            ok = ok && InitializeKernelResultHandler(3) == three && InitializeKernelResultHandler(0) == nullptr &&
                 InitializeKernelResultHandler(-1) == nullptr &&
                 InitializeKernelResultHandler(RESULT_HANDLER_MAX_KERNEL_ID + 1) == nullptr &&
                 InitializeKernelResultHandler(INT32_MAX) == nullptr && GetKernelIFVars(0) == nullptr;
            std::fprintf(stderr, ok ? "blocks as expected" : "blocks wrong");
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "blocks as expected");
}

/* ------------------------------------------------------------- the trace */

struct TraceLine {
    std::string name, text;
};
// Global because a hook gets just the two texts and no data pointer through which to find a test's
// own list.
std::vector<TraceLine> g_trace;

void Hook(const char *name, const char *text) { g_trace.push_back({name, text}); }

std::string Pointer(const void *p)
{
    char b[64];
    // How %p looks differs between platforms, so expected lines are made with the same format and
    // not written out.
    std::snprintf(b, sizeof b, "%p", p);
    return b;
}

class Trace : public ResultHandler {
protected:
    void SetUp() override
    {
        ResultHandler::SetUp();
        g_trace.clear();
        // Set after the fixture's own setup, so that its calls leave no lines and a test can count
        // from g_trace[0].
        LogAPIHook = Hook;
    }
    void TearDown() override
    {
        // Unhooked first, because the fixture's TearDown flushes and pops, and both would
        // otherwise still be traced.
        LogAPIHook = nullptr;
        ResultHandler::TearDown();
    }
};

TEST_F(Trace, EveryCallIntoTheEmbedderLeavesALine)
{
    const std::string d = Pointer(&rec);
    rec.readLine.set("x");
    rec.stream.set(nullptr);
    rec.callBack.set(nullptr);
    rec.redirectResult = 1;
    Send("LPRINT", "x");
    Send("EXCEPT", "0, \"e\"");
    // The trace shows what the callback is given, which is kilobytes: 2048 and 1024 bytes appear
    // as 2 and 1 under bytesUsed and bytesAlloc.
    Send("STATUS", "2048, 1024, 1");
    Send("READLINE", "");
    Send("REDIRECT", "\"f\", 1");
    Send("REDIRECT", "");
    Send("MYSTREAM", "a, b");
    Send("CALLBACK", "c");
    std::vector<std::string> lines;
    for (const TraceLine &t : g_trace)
        lines.push_back(t.name + " " + t.text);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "textCallBack data=" + d + ",tag=3,output=\"x\"",
                         "errorCallBack data=" + d + ",offset=-1,msg=\"Error, e\"",
                         "statusCallBack data=" + d + ",bytesUsed=2,bytesAlloc=1,cpuTime=1.000",
                         "readLineCallBack data=" + d + " debug=0",
                         "redirectCallBack data=" + d + ",name=\"f\",mode=\"at\"",
                         "redirectCallBack data=" + d + ",name=NULL,mode=NULL",
                         "streamCallBack data=" + d + ",stream=\"MYSTREAM\",nargs=2",
                         "callBackCallBack data=" + d + ",output=\"c\"",
                     }));
    // The state follows the hook at the next traced call, not at the moment the hook changes. That
    // is why another line is sent after the hook is cleared and before 0 is expected.
    EXPECT_EQ(LogAPIState, 1);
    LogAPIHook = nullptr;
    Send("LPRINT", "y");
    EXPECT_EQ(LogAPIState, 0);
}

/* A hook parses the trace lines, so the status line's seconds keep their
   point in the embedding program's locale. */
TEST_F(Trace, TheStatusLineKeepsItsPointInEveryLocale)
{
    // Three decimals here, where the default status line has two: 0.0005 rounds up to 0.001, and
    // -123456789 with exponent -3 is -123456.789. The last would also show a thousands separator
    // or a decimal comma.
    struct Case {
        ALGEB seconds;
        const char *cpuTime;
    } cases[] = {
        {newFLOAT(ImmInt(15), ImmInt(-1)), "1.500"},
        {NewHFloat(0.0005), "0.001"},
        {newFLOAT(ImmInt(-123456789), ImmInt(-3)), "-123456.789"},
    };
    const std::vector<const char *> locales = testlocale::Available();
    if (locales.empty())
        GTEST_SKIP() << "no foreign locale on this host";
    const std::string d = Pointer(&rec);
    for (const char *locale : locales) {
        testlocale::Scoped scope(locale);
        for (const Case &c : cases) {
            g_trace.clear();
            DispatchInterfaceStream(nullptr, "STATUS", new4(HDR(EXPSEQ), ImmInt(2048), ImmInt(1024), c.seconds),
                                    &rec);
            ASSERT_EQ(g_trace.size(), 1u);
            EXPECT_EQ(g_trace[0].text, "data=" + d + ",bytesUsed=2,bytesAlloc=1,cpuTime=" + c.cpuTime)
                << c.cpuTime << " in " << locale;
        }
    }
}

TEST_F(Trace, TextsAreCutAt500AndLinesAt1023)
{
    std::string longName(600, 'n');
    Send("LPRINT", longName);
    ASSERT_EQ(g_trace.size(), 1u);
    // The cut falls inside the quotes: 500 of the 600 letters remain, and the closing quote is
    // still added after them.
    EXPECT_EQ(g_trace[0].text, "data=" + Pointer(&rec) + ",tag=3,output=\"" + std::string(500, 'n') + "\"");
    g_trace.clear();
    // The %d lies beyond the cut, so its digit does not show. The call still returns 1, because a
    // hook took the line.
    std::string format = std::string(2000, 'f') + "%d";
    EXPECT_EQ(LogAPICall("LongLine", format.c_str(), 1), 1);
    ASSERT_EQ(g_trace.size(), 1u);
    EXPECT_EQ(g_trace[0].text, std::string(LOG_API_LINE_MAX, 'f'));
}

/* A hook reads the lines as text: a cut never leaves half a letter, which
   would make the line invalid UTF-8 for whoever decodes it. Texts are cut
   at 500 characters, lines at 1023 bytes. */
TEST_F(Trace, CutsFallBetweenCharacters)
{
    const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC";
    auto times = [](const std::string &s, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; i++)
            out += s;
        return out;
    };
    struct Case {
        std::string text;
        std::string shown;
    };
    // A STRING is line-printed in its quotes, the first a character too.
    const Case texts[] = {
        {times("a", 498) + times(e, 10), "\"" + times("a", 498) + e},
        {times("a", 497) + times(euro, 3), "\"" + times("a", 497) + euro + euro},
        {times("a", 499) + e, "\"" + times("a", 499)},
        {times(e, 20), "\"" + times(e, 20) + "\""},
    };
    for (const Case &c : texts) {
        g_trace.clear();
        Send("LPRINT", "\"" + c.text + "\"");
        ASSERT_EQ(g_trace.size(), 1u);
        EXPECT_EQ(g_trace[0].text, "data=" + Pointer(&rec) + ",tag=3,output=\"" + c.shown + "\"") << c.text;
    }
    // Here bytes count, up to 1023. 1022 letters and a two-byte accent would make 1024, so the
    // accent goes whole and 1022 bytes remain, one short of the limit. 1020 letters and a
    // three-byte euro sign are exactly 1023 and stay complete.
    const Case lines[] = {
        {times("f", 1022) + e, times("f", 1022)},
        {times("f", 1021) + euro, times("f", 1021)},
        {times("f", 1022) + euro, times("f", 1022)},
        {times("f", 1020) + euro, times("f", 1020) + euro},
    };
    for (const Case &c : lines) {
        g_trace.clear();
        LogAPICall("LongLine", "%s", c.text.c_str());
        ASSERT_EQ(g_trace.size(), 1u);
        EXPECT_EQ(g_trace[0].text, c.shown) << c.text.size();
    }
}

TEST_F(Trace, TheTwoDimensionalTextApiTracesItsEntryAndExit)
{
    RealMathOptions o;
    GetDefaultRealMathOptions(1, 1, &o);
    // Kernel 9 has no block, so this call is the one that returns an error value in the trace.
    // Each call leaves an entry line and a return line: this one's are g_trace[2] and g_trace[3],
    // and RealMathText begins at g_trace[4].
    GetDefaultRealMathOptions(9, 1, &o);
    ALGEB x = naminstall("x");
    const char *error = RealMathText(x, &o, RealMathLineSink, nullptr, &rec);
    ASSERT_GE(g_trace.size(), 6u);
    EXPECT_EQ(g_trace[0].name + " " + g_trace[0].text,
              "GetDefaultRealMathOptions tavixID=1,mode=1,rmoPtr=" + Pointer(&o));
    EXPECT_EQ(g_trace[1].text, "return");
    EXPECT_EQ(g_trace[3].text, "return(NULL)");
    EXPECT_EQ(g_trace[4].name + " " + g_trace[4].text,
              "RealMathText expr=" + Pointer(reinterpret_cast<void *>(static_cast<uintptr_t>(x))) +
                  ",fmtOpts=" + Pointer(&o) + ",writeChar=" + Pointer(reinterpret_cast<void *>(RealMathLineSink)) +
                  ",writeAttrib=" + Pointer(nullptr) + ",data=" + Pointer(&rec));
    // Looked up from the end, because text lines that the layout sends to the embedder while it
    // runs are traced between the entry and the return.
    EXPECT_EQ(g_trace.back().name, "RealMathText");
    // The layout may succeed or fail here; what counts is that the traced return agrees with the
    // value the caller got.
    EXPECT_EQ(g_trace.back().text, error != nullptr ? "return(\"" + std::string(error) + "\")" : "return(NULL)");
}

TEST_F(Trace, PushesArePairedWithTheirReturn)
{
    Recording other;
    other.vector = recording::Full();
    ASSERT_EQ(UpdateStack(1, &other.vector, &other), 1);
    PopCallBackStack();
    // The push leaves no line of its own, and the pop writes the return. A pop without its push
    // would thus put a return in the trace that belongs to no evaluation.
    ASSERT_EQ(g_trace.size(), 1u);
    EXPECT_EQ(g_trace[0].name + " " + g_trace[0].text, "TavixEvaluate return");
}

} // namespace
