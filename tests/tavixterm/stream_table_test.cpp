// The stream table in-process, on the file-input paths the program reaches
// only with its source layer: an EXCEPT under errorbreak ends the file being
// read and marks the run for status 4, and READLINE answers from the file,
// then with "quit" at its end. The table is dispatched as the reply loop
// does it, so the second EXCEPT row is the one that answers.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string.h>

#include <string>

#include "host/testing.h"
#include "connection/ifvars.h"
#include "connection/streamtable.h"
#include "core/memarea.h"
#include "core/uniquetab.h"
#include "host/tempfile.h"
#include "host/utf8.h"
#include "tavixterm/input_sources.h"
#include "tavixterm/keys.h"
#include "tavixterm/line_editor.h"
#include "tavixterm/seams.h"
#include "tavixterm/spine.h"
#include "core/parser.h"
#include "tavixterm/state.h"
#include "tavixterm/stream_handlers.h"
#include "tavixterm/stream_output.h"
#include "tests/failing_heap.h"

namespace {

int unitZero(TavixKernel *) { return 0; }

class StreamTable : public ::testing::Test {
protected:
    IFVars saved;
    SourceInputHooks savedHooks;
    InputContext ctx;
    FILE *unit = nullptr;

    void SetUp() override
    {
        saved = defaultLumoVariables;
        savedHooks = srcInputHooks;
        CreateDAGArea();
        InitializeOpenTavixAPI();
        ttySetupStreamTable();
        unit = hosttest_tmpfile();
        ASSERT_NE(unit, nullptr);
        w_unit = unit;
        defaultLumoVariables.quiet = 1;
        defaultLumoVariables.historySize = 0;
        defaultLumoVariables.historyFile[0] = 0;
        srcInputHooks.GetRUnit0 = unitZero;
        ttyErrorBreakFlag = 0;
        ttyInputMode = TTY_INPUT_FILE;
        srcInitContext(&ctx);
    }
    void TearDown() override
    {
        srcCloseAll(&ctx);
        ttyInputMode = TTY_INPUT_CONSOLE;
        ttyErrorBreakFlag = 0;
        srcInputHooks = savedHooks;
        w_unit = stdout;
        fclose(unit);
        defaultLumoVariables = saved;
    }
    std::string Shown()
    {
        fflush(unit);
        rewind(unit);
        std::string out;
        for (int c; (c = fgetc(unit)) != EOF;)
            out.push_back((char)c);
        return out;
    }
    std::string Rest()
    {
        std::string out;
        for (int c; (c = srcNextChar(&ctx)) != -1;)
            out.push_back((char)c);
        return out;
    }
    /* A new output unit: what Shown() gives from here on. */
    void Restart()
    {
        fclose(unit);
        unit = hosttest_tmpfile();
        ASSERT_NE(unit, nullptr);
        w_unit = unit;
    }
    static ALGEB Payload(ALGEB kind, const char *text)
    {
        return new3(HDR(EXPSEQ), kind, strinstall(text));
    }
};

TEST_F(StreamTable, ExceptInAFile)
{
    struct Case {
        SWORD errorBreak;
        const char *rest;     // what the parser still reads of the file
        int flag;
    };
    const Case cases[] = {{0, "b;\nc;\n", 0}, {1, "b;\nc;\n", 0}, {2, "", 1}};
    for (const Case &c : cases) {
        srcInitContext(&ctx);
        ASSERT_EQ(srcPushString(&ctx, "a;\nb;\nc;\n"), 1);
        for (int i = 0; i < 3; i++)
            srcNextChar(&ctx);
        defaultLumoVariables.errorBreak = c.errorBreak;
        ttyErrorBreakFlag = 0;
        DispatchStream(nullptr, "EXCEPT", Payload(ImmInt(0), "went %1"), &ctx);
        EXPECT_EQ(Rest(), c.rest) << c.errorBreak;
        EXPECT_EQ(ttyErrorBreakFlag, c.flag) << c.errorBreak;
        srcCloseAll(&ctx);
    }
    EXPECT_EQ(Shown(), "Error, went %1\nError, went %1\nError, went %1\n");
}

TEST_F(StreamTable, ReadlineFromAFile)
{
    std::string path;
    ASSERT_TRUE(host_create_temp_file("readline", path));
    FILE *f = fopenUTF8(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("1;\nthe line\n", f);
    fclose(f);
    ASSERT_EQ(srcPushFile(&ctx, path.c_str()), 1);
    while (srcNextChar(&ctx) != '\n') {
    }
    ALGEB zero = new2(HDR(EXPSEQ), ImmInt(0));
    ALGEB line = DispatchStream(nullptr, "READLINE", zero, &ctx);
    ASSERT_TRUE(IsNodeOfType(line, NAME));
    EXPECT_STREQ(NodeText(line), "the line\n");
    line = DispatchStream(nullptr, "DEBUG_READLINE", zero, &ctx);
    ASSERT_TRUE(IsNodeOfType(line, NAME));
    EXPECT_STREQ(NodeText(line), "quit\n");
    srcCloseAll(&ctx);
    unlinkUTF8(path.c_str());
}

// The stop that ends a run goes out with no user data, after its input is
// closed: an error or a line request that the kernel sends meanwhile (from
// what it runs as it quits) finds no file to skip or read, and is served
// without one.
TEST_F(StreamTable, RequestsWhileTheRunStops)
{
    for (SWORD errorBreak = 0; errorBreak <= 3; errorBreak++) {
        defaultLumoVariables.errorBreak = errorBreak;
        ttyErrorBreakFlag = 0;
        DispatchStream(nullptr, "EXCEPT", Payload(ImmInt(0), "at the end"), nullptr);
        EXPECT_EQ(ttyErrorBreakFlag, errorBreak > 1 ? 1 : 0) << errorBreak;
    }
    EXPECT_EQ(Shown(), "Error, at the end\nError, at the end\nError, at the end\nError, at the end\n");
    for (const char *request : {"READLINE", "DEBUG_READLINE"}) {
        ALGEB line = DispatchStream(nullptr, request, new2(HDR(EXPSEQ), ImmInt(0)), nullptr);
        ASSERT_TRUE(IsNodeOfType(line, NAME)) << request;
        EXPECT_STREQ(NodeText(line), "quit\n") << request;
    }
}

// A payload that is one expression rather than a sequence is a sequence of
// one: the list printers never walk the words of a string or a call.
TEST_F(StreamTable, LonePayloads)
{
    ttyInputMode = TTY_INPUT_CONSOLE;
    defaultLumoVariables.ansiColour = 0;
    DispatchStream(nullptr, "INFO", strinstall("one text"), nullptr);
    DispatchStream(nullptr, "DIAG", newFUNCTION(naminstall("f"), new2(HDR(EXPSEQ), ImmInt(2))), nullptr);
    DispatchStream(nullptr, "DIAG", GetNULL(), nullptr);
    DispatchStream(nullptr, "CHAR", strinstall("bare\n"), nullptr);
    EXPECT_EQ(Shown(), "\"one text\"\nf(2)\n\nbare\n");
}

// The line printer prints a shared part at every use, so a payload of a few
// nodes can be text without end: an interrupt ends it, on each stream that
// line-prints expressions, where the 2-D result already stopped.
TEST_F(StreamTable, AnInterruptEndsALinePrintedPayload)
{
    ttyInputMode = TTY_INPUT_CONSOLE;
    defaultLumoVariables.ansiColour = 0;
    defaultLumoVariables.prettyPrint = 0;
    // f(a, a) nested: 2^depth leaves from depth nodes
    auto doubling = [](int depth) {
        ALGEB a = naminstall("x");
        for (int i = 0; i < depth; i++)
            a = newFUNCTION(naminstall("f"), new3(HDR(EXPSEQ), a, a));
        return a;
    };
    struct Case {
        const char *stream;
        int depth;
        bool interrupted;
        const char *shown;
    } cases[] = {
        {"LPRINT", 2, false, "f(f(x,x),f(x,x))\n"},
        {"PRINT", 2, false, "f(f(x,x),f(x,x))\n"},
        {"INFO", 2, false, "f(f(x,x),f(x,x))\n"},
        {"DIAG", 2, false, "f(f(x,x),f(x,x))\n"},
        // over a megabyte each, uninterrupted
        {"LPRINT", 18, true, "\n"},
        {"PRINT", 18, true, ""},
        {"INFO", 18, true, "\n"},
        {"DIAG", 18, true, "\n"},
    };
    for (const Case &c : cases) {
        Restart();
        ttyInterrupted = c.interrupted;
        DispatchStream(nullptr, c.stream, new2(HDR(EXPSEQ), doubling(c.depth)), nullptr);
        ttyInterrupted = 0;
        std::string shown = Shown();
        if (shown.size() > 100)
            shown = shown.substr(0, 100) + "... (" + std::to_string(shown.size()) + " bytes)";
        EXPECT_EQ(shown, c.shown) << c.stream << " " << c.depth;
    }
}

// A result laid out for no width is held whole before it is shown: memory
// that runs out while it is held (or at any other point of the PRINT) is
// the layout's "out of memory", never an exception that ends the program,
// and the next result is shown as ever.
TEST_F(StreamTable, AResultThatMemoryCannotHoldIsAnError)
{
    ttyInputMode = TTY_INPUT_CONSOLE;
    defaultLumoVariables.ansiColour = 0;
    defaultLumoVariables.prettyPrint = 2;
    defaultLumoVariables.screenWidth = 0;
    const ALGEB result = new2(HDR(EXPSEQ), new3(HDR(POWER), naminstall("x"), ImmInt(2)));
    DispatchStream(nullptr, "PRINT", result, nullptr);
    const std::string whole = Shown();
    ASSERT_NE(whole.find("2\nx"), std::string::npos) << whole;
    bool ranOut = true;
    long grant = 0;
    for (; ranOut && grant < 10000; grant++) {
        const std::string at = std::to_string(grant) + " requests served";
        Restart();
        bool thrown = false;
        {
            FailingHeap heap(grant);
            try {
                DispatchStream(nullptr, "PRINT", result, nullptr);
            } catch (...) {
                thrown = true;
            }
            ranOut = heap.ran_out();
        }
        ASSERT_FALSE(thrown) << at << ": an exception left the PRINT";
        const std::string shown = Shown();
        EXPECT_TRUE(shown == whole || shown.find("out of memory") != std::string::npos) << at << ": " << shown;
        if (HasFailure()) break;
    }
    EXPECT_FALSE(ranOut) << "still out of memory after " << grant << " requests";
    Restart();
    DispatchStream(nullptr, "PRINT", result, nullptr);
    EXPECT_EQ(Shown(), whole) << "with memory back";
}

// READLINE at the console, through the line editor fed by the key queue:
// the prompt each payload asks for, and the whole of a long line.
std::string g_drawn;
void Drawn(void *, int ch)
{
    g_drawn += (char)ch;
}

TEST_F(StreamTable, ReadlineAtTheConsole)
{
    TtyEditorOps savedOps = ttyEditorOps;
    ttyEditorOps.editLine = ttyEditLine;
    TtyCharWriter savedWriter = ttyEditWriter;
    ttyEditWriter = Drawn;
    ttyInputMode = TTY_INPUT_CONSOLE;
    defaultLumoVariables.ansiColour = 0;
    defaultLumoVariables.echo = 0;
    strcpy(defaultLumoVariables.prompt, "P> ");
    strcpy(defaultLumoVariables.debuggerPrompt, "DBG> ");
    ALGEB zero = new2(HDR(EXPSEQ), ImmInt(0));
    ALGEB floatZero = new2(HDR(EXPSEQ), newFLOAT(ImmInt(0), ImmInt(-1)));
    ALGEB empty = new2(HDR(EXPSEQ), strinstall(""));
    struct Case {
        const char *stream;
        ALGEB payload;
        int quiet;
        const char *prompt;
    };
    const Case cases[] = {
        {"READLINE", zero, 0, "P> "},          {"READLINE", floatZero, 0, "P> "},
        {"READLINE", empty, 0, ""},            {"READLINE", GetNULL(), 0, ""},
        {"READLINE", zero, 1, ""},             {"DEBUG_READLINE", zero, 0, "DBG> "},
        {"DEBUG_READLINE", GetNULL(), 0, "DBG> "}, {"DEBUG_READLINE", empty, 1, ""},
    };
    for (const Case &c : cases) {
        defaultLumoVariables.quiet = c.quiet;
        g_drawn.clear();
        for (char k : std::string("typed x\r"))
            keyQueuePush((unsigned char)k);
        ALGEB line = DispatchStream(nullptr, c.stream, c.payload, nullptr);
        ASSERT_TRUE(IsNodeOfType(line, NAME)) << c.stream;
        EXPECT_STREQ(NodeText(line), "typed x\n") << c.stream << " " << c.prompt;
        // The editor starts at the line's beginning: a carriage return, then the prompt.
        EXPECT_EQ(g_drawn.find(std::string("\r") + c.prompt + "typed x"), 0u) << c.stream << ": " << g_drawn;
    }
    // A line longer than any buffer of old comes back whole.
    std::string lng;
    for (int i = 0; i < 5000; i++)
        lng.push_back((char)('a' + i % 26));
    for (char k : lng + "\r")
        keyQueuePush((unsigned char)k);
    ALGEB line = DispatchStream(nullptr, "READLINE", empty, nullptr);
    ASSERT_TRUE(IsNodeOfType(line, NAME));
    EXPECT_EQ(std::string(NodeText(line)), lng + "\n");
    ttyEditorOps = savedOps;
    ttyEditWriter = savedWriter;
    ttyResetEditor();
}

// Typed lines as the line editor hands them out, one character a call; the
// rest of a line goes when a syntax error discards it.
struct TypedLines {
    std::string text;
    size_t next = 0;
    std::string line;   // the line handed out last, up to its line end
};
TypedLines g_typed;

int typedChar(const char *, int, int)
{
    if (g_typed.next >= g_typed.text.size())
        return -1;
    size_t start = g_typed.next == 0 ? std::string::npos : g_typed.text.rfind('\n', g_typed.next - 1);
    start = start == std::string::npos ? 0 : start + 1;
    g_typed.line = g_typed.text.substr(start, g_typed.text.find('\n', start) - start + 1);
    return (unsigned char)g_typed.text[g_typed.next++];
}
void typedDiscard()
{
    size_t end = g_typed.text.find('\n', g_typed.next);
    g_typed.next = end == std::string::npos ? g_typed.text.size() : end + 1;
}
const char *typedLine()
{
    return g_typed.line.c_str();
}

// Syntax errors of statements typed at the console, read by the loop as the
// program reads them (nothing evaluated): the caret stands under the fault
// when a statement follows another on its line, and after a line that was
// cut short by an error.
TEST_F(StreamTable, ConsoleCaretsCountFromTheStartOfTheLine)
{
    TtyEditorOps savedOps = ttyEditorOps;
    ttyEditorOps = {typedChar, typedDiscard, typedLine, 1, nullptr};
    ttyInputMode = TTY_INPUT_CONSOLE;
    defaultLumoVariables.ansiColour = 0;
    defaultLumoVariables.errorCursor = 1;   // not a terminal: the caret line all the same
    struct Case {
        const char *typed;
        const char *shown;
    } cases[] = {
        {"1 +* 2;\n", "1 +* 2;\n   ^\n"},
        {"7; 1 +* 2;\n", "7; 1 +* 2;\n      ^\n"},
        {"7: 8; 1 +* 2;\n", "7: 8; 1 +* 2;\n         ^\n"},
        {"f(1,\n2); 3 +* 4;\n", "2); 3 +* 4;\n       ^\n"},
        {"f(1,\n2 +* 3);\n", "2 +* 3);\n   ^\n"},
        {"1 +* 2; 3;\n4 +* 5;\n", "1 +* 2; 3;\n   ^\n"
                                   "syntax error, `*` unexpected:\n4 +* 5;\n   ^\n"},
        {"7;\n\n 1 +* 2;\n", " 1 +* 2;\n    ^\n"},
        // A character of several bytes takes one column, as the editor
        // draws it; so does a byte that makes none (drawn "?"), a stray
        // continuation byte too.
        {"\"\xCE\xB1\xCE\xB2\" +* 2;\n", "\"\xCE\xB1\xCE\xB2\" +* 2;\n      ^\n"},
        {"\"\xA9\xA9\" +* 2;\n", "\"\xA9\xA9\" +* 2;\n      ^\n"},
        {"\"\xC3\xA9\xA9\" +* 2;\n", "\"\xC3\xA9\xA9\" +* 2;\n      ^\n"},
        {"\"\xE2\x82\" +* 2;\n", "\"\xE2\x82\" +* 2;\n     ^\n"},
    };
    for (const Case &c : cases) {
        g_typed = TypedLines();
        g_typed.text = c.typed;
        fclose(unit);
        unit = w_unit = hosttest_tmpfile();
        ASSERT_NE(unit, nullptr);
        ttyUnitChanged();
        ParseTavixData record{};
        MakeParseTavixData(&record, ttyGetChar, ttyParseFatal, ttySyntaxError, ttySyntaxWarning, ttyRowQuery,
                           ttySourcePosition, nullptr, 1);
        ttyReadEvalLoop(&record, 1, 0, 0, &ctx);
        ClearMParseData(&record);
        std::string shown = Shown();
        size_t at = shown.find("syntax error, `*` unexpected:\n");
        ASSERT_NE(at, std::string::npos) << c.typed << shown;
        EXPECT_EQ(shown.substr(at + strlen("syntax error, `*` unexpected:\n")), c.shown) << c.typed;
    }
    ttyEditorOps = savedOps;
}

} // namespace
