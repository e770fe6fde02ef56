// The console line editor driven through the key queue, as keys typed at
// the console reach it: what line it hands out, where the cursor was when
// the line was entered, and what it drew.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "connection/colours.h"
#include "connection/ifvars.h"
#include "core/errors.h"
#include "host/testing.h"
#include "host/utf8.h"
#include "tavixterm/completion.h"
#include "tavixterm/history.h"
#include "tavixterm/keys.h"
#include "tavixterm/line_editor.h"
#include "tavixterm/output.h"
#include "tavixterm/state.h"
#include "test_files.h"

namespace {

std::string g_drawn;

// A console whose window is made narrower while a line is edited: once no
// more than g_keysLeft keys wait in the queue it has g_narrow columns, and
// g_narrowedAt is how much had been drawn by then.
int g_keysLeft = -1;
int g_wide = 80, g_narrow = 20;
size_t g_narrowedAt = std::string::npos;

int ResizedConsole()
{
    return ttyKeyQueue.count > g_keysLeft ? g_wide : g_narrow;
}

void Collect(void *, int ch)
{
    if (g_narrowedAt == std::string::npos && ttyKeyQueue.count <= g_keysLeft)
        g_narrowedAt = g_drawn.size();
    g_drawn += (char)ch;
}

// A scripted kernel for completion: the reply each statement gets.
std::vector<std::string> g_statements;
const char *g_reply = nullptr;

int ScriptedKernel(TavixKernel *, const char *statement, CompletionRequest *request)
{
    g_statements.push_back(statement);
    if (g_reply != nullptr)
        ttyCompletionText(request, 3, g_reply);
    return 1;
}

std::vector<std::string> g_errors;

ALGEB RecordError(const char *message, void *)
{
    g_errors.push_back(message);
    return 0;
}

class LineEditorTest : public ::testing::Test {
protected:
    std::string dir;
    CompletionEvaluator evaluatorBefore = nullptr;
    int (*columnsBefore)(void) = nullptr;
    bool inputAside = false;

    void SetUp() override
    {
        initializeLumoVariables(nullptr, nullptr);
        dir = hosttest_temp_dir();
        std::snprintf(defaultLumoVariables.historyFile, sizeof defaultLumoVariables.historyFile, "%s",
                      (dir + "/history").c_str());
        defaultLumoVariables.screenWidth = 80;
        defaultLumoVariables.ansiColour = 0;
        defaultLumoVariables.echo = 0;
        NoHistory();
        ttyResetEditor();
        ttyEditWriter = Collect;
        g_drawn.clear();
        g_keysLeft = -1;
        g_wide = 80;
        g_narrow = 20;
        g_narrowedAt = std::string::npos;
        g_statements.clear();
        g_errors.clear();
        g_reply = nullptr;
        evaluatorBefore = ttyCompletionEvaluate;
        ttyCompletionEvaluate = ScriptedKernel;
        // The console's width is the test's to give, wherever it runs.
        columnsBefore = ttyEditConsoleColumns;
        ttyEditConsoleColumns = nullptr;
        ttyInputMode = TTY_INPUT_CONSOLE;
        // The keys are the test's to give: run from a terminal, the editor
        // would wait for the tester's own once they run out.
        inputAside = hosttest_close_standard_streams(1);
        // A case before may have left standard output in the middle of a
        // line, which the first prompt would start by ending.
        if (!ttyConsoleAtLineStart())
            ttyPutChar(TTY_CONSOLE, '\n');
    }
    void TearDown() override
    {
        if (inputAside)
            hosttest_reopen_standard_streams();
        ttyCompletionEvaluate = evaluatorBefore; // the kernel's, for the cases after these
        ttyEditConsoleColumns = columnsBefore;
        // The queue as the run starts: other tests count on its first size.
        std::free(ttyKeyQueue.cells);
        ttyKeyQueue = KeyQueue{nullptr, 0, 0, 0, 0};
        NoHistory();
        ttyResetEditor();
        initializeLumoVariables(nullptr, nullptr);
        hosttest_remove_tree(dir);
    }
    static void NoHistory()
    {
        defaultLumoVariables.historySize = 0;
        historyResize();
        historyRing.loaded = 0;
    }
    static void History(const std::vector<std::string> &lines)
    {
        defaultLumoVariables.historySize = 100;
        historyResize();
        for (const std::string &line : lines)
            historyAdd(line.c_str(), 0);
    }
    static void Push(const std::string &keys)
    {
        for (char c : keys)
            keyQueuePush((unsigned char)c);
    }
    // The next line handed out, line feed included.
    static std::string Line(const char *prompt = "> ", int special = 1, int completion = 1)
    {
        std::string line;
        int c;
        do {
            c = ttyEditLine(prompt, special, completion);
            line += (char)c;
        } while (c != '\n' && line.size() < EDIT_LINE_SIZE + 2);
        return line;
    }
    static std::string Edit(const std::string &keys, const char *prompt = "> ", int special = 1, int completion = 1)
    {
        Push(keys);
        return Line(prompt, special, completion);
    }
};

// Control keys by name, for the table.
#define CA "\x01"
#define CB "\x02"
#define CD "\x04"
#define CE "\x05"
#define CF "\x06"
#define CG "\x07"
#define BS "\x08"
#define TAB "\x09"
#define CK "\x0b"
#define CN "\x0e"
#define CP "\x10"
#define CR "\x12"
#define CU "\x15"
#define CV "\x16"
#define CW "\x17"
#define CY "\x19"
#define ESC "\x1b"
#define CBRACKET "\x1d"

TEST_F(LineEditorTest, KeysGiveTheLineAndTheCursor)
{
    const struct {
        const char *keys;
        const char *line;
        int cursor;
        const char *why;
    } cases[] = {
        {"abc" CA "X", "Xabc", 1, "Ctrl-A (Home) goes to the start"},
        {"abc" CA CE "d", "abcd", 4, "Ctrl-E (End) goes to the end"},
        {"abcd" CB CB CF "X", "abcXd", 4, "Ctrl-B and Ctrl-F (arrows) move by one"},
        {"ab" CF CF "c", "abc", 3, "Ctrl-F stops at the end"},
        {"abcd" CB CB CK, "ab", 2, "Ctrl-K deletes to the end"},
        {"abc" CU "x", "x", 1, "Ctrl-U goes back to the empty start of the edit"},
        {"abc" CG "d", "d", 1, "Ctrl-G empties the line"},
        {"foo bar baz" CA CW CW "X", "foo bar Xbaz", 9, "Ctrl-W: over the word, then the blanks"},
        {"foo+-bar" CA CW "X", "fooX+-bar", 4, "Ctrl-W stops where the class changes"},
        {"foo bar" CY CY "Y", "Yfoo bar", 1, "Ctrl-Y: back over blanks, then the word"},
        {"x := αβγ + δε" CY "Y", "x := αβγ + Yδε", 15, "Ctrl-Y: letters of several bytes make a word"},
        {"αβ+γ" CA CW "Z", "αβZ+γ", 5, "Ctrl-W stops at the end of a word of them"},
        {"αα ββ γγ" CA ESC "2wiX", "αα ββ Xγγ", 11, "w counts words of them"},
        {"f(a[1],{b})" CA CF CBRACKET "X", "f(a[1],{b}X)", 11, "Ctrl-] from ( to its )"},
        {"f(a[1],{b})" CB CBRACKET "X", "fX(a[1],{b})", 2, "Ctrl-] from ) back to its ("},
        {"abcd" CA CF CD, "acd", 1, "Delete in the middle of a line"},
        {"abcd" CA CV "XY", "XYcd", 2, "Insert toggles overwrite"},
        {"abcd" CA CV CV "X", "Xabcd", 1, "Insert twice is insert again"},
        {"ab" BS "\x7f" "c", "c", 1, "Ctrl-H and 127 delete before the cursor"},
        {"abcdef" CA ESC "3x", "def", 0, "Esc 3x deletes three"},
        {"banana" CA ESC "2fa", "banana", 3, "2fa goes to the second next a"},
        {"banana" CA ESC "2fa;", "banana", 5, "; repeats the find"},
        {"banana" ESC "Fa,", "banana", 5, ", repeats it the other way"},
        {"banana" CA ESC "fz", "banana", 0, "a find with no match leaves the cursor"},
        {"hello" ESC "dd", "", 0, "dd empties the line"},
        {"hello" ESC "0d$", "", 0, "d$ deletes to the end"},
        {"hello" ESC "0dlx", "llo", 0, "dl deletes under the cursor"},
        {"hello" ESC "dw", "hello", 5, "dw does nothing"},
        {"abc" CA ESC "rzx", "zc", 1, "r z replaces one and stays in command mode"},
        {"abc" CA ESC "r" ESC "iXY", "XYabc", 2, "r then Esc leaves no replacement waiting for the next insert"},
        {"abcdef" CA ESC "3lD", "abc", 2, "D deletes to the end, cursor one back"},
        {"abcdef" CA ESC "3lCxy", "abcxy", 5, "C deletes to the end and inserts"},
        {"abc" CA ESC "Ad", "abcd", 4, "A inserts at the end"},
        {"abc" ESC "Id", "dabc", 1, "I inserts at the start"},
        {"abc" CA ESC "ad", "adbc", 2, "a inserts after the cursor"},
        {"abcdef" ESC "1002hiZ", "abcdZef", 5, "the count is kept modulo 1,000"},
        {"abcdef" ESC "0lliZ", "abZcdef", 3, "0 without a count is the start"},
        {"abcdef" ESC "$iZ", "abcdeZf", 6, "$ is the last character"},
        {"foo bar baz" ESC "0 2wiX", "foo bar Xbaz", 9, "w with a count"},
        {"abcdef" ESC "2XiZ", "abcdZ", 5, "X deletes before the cursor"},
        {"abcdef" ESC "0SZ", "Z", 1, "S empties the line and inserts"},
        {"abcdef" ESC "0s" "Z", "Zbcdef", 1, "s deletes and inserts"},
        {"abcdef" ESC "0RXY", "XYcdef", 2, "R overwrites"},
        {"ab" CA ESC "[Cq", "aqb", 2, "[ C in command mode is right, then insert"},
        {"ab" ESC "[Aq", "qab", 1, "Esc [ A with no history keeps the line, back to insert"},
        {"ab" CA ESC ESC "[Cq", "ab", 1, "Esc Esc [ C is right and stays in command mode"},
        {"ab" CA ESC "Q" CV "q", "qab", 1, "an unknown command rings and changes nothing"},
    };
    for (const auto &c : cases) {
        ttyResetEditor();
        g_drawn.clear();
        EXPECT_EQ(Edit(std::string(c.keys) + "\n"), std::string(c.line) + "\n") << c.why;
        EXPECT_EQ(ttyEditor.finishedCursor, c.cursor) << c.why;
    }
}

TEST_F(LineEditorTest, BellsForKeysThatCannotAct)
{
    const struct {
        const char *keys;
        const char *why;
    } cases[] = {
        {"ab" ESC "Q", "an unknown command"},
        {"ab" CBRACKET, "Ctrl-] on no bracket"},
        {"(ab" CA CBRACKET, "Ctrl-] with no match"},
        {"ab" ESC ESC "x", "Esc after Esc with no ["},
        {"ab" ESC "[5~", "digits and ~"},
        {"ab" TAB, "Tab with no reply"},
    };
    for (const auto &c : cases) {
        ttyResetEditor();
        g_drawn.clear();
        Edit(std::string(c.keys) + "\n");
        EXPECT_NE(g_drawn.find('\a'), std::string::npos) << c.why;
    }
    g_drawn.clear();
    Edit("ab" ESC "[5x" "\n");
    EXPECT_EQ(g_drawn.find('\a'), std::string::npos) << "digits and another character do nothing";
}

TEST_F(LineEditorTest, TheLineHoldsAtMost16383CharactersAndRingsForMore)
{
    std::string full(EDIT_LINE_MAX, 'a');
    Push(full);
    g_drawn.clear();
    EXPECT_EQ(Edit("bc" CA "\n"), full + "\n");
    EXPECT_NE(g_drawn.find('\a'), std::string::npos);
    defaultLumoVariables.indentAmount = 4;
    Push(std::string(EDIT_LINE_MAX - 2, 'a'));
    EXPECT_EQ(Edit(" " TAB "\n"), std::string(EDIT_LINE_MAX - 2, 'a') + "  \n") << "indentation within the limit";
}

// A line of a megabyte pasted at a coloured prompt: what is past the limit
// is refused byte by byte, and each refusal costs no more than the bell.
// Each used to colour the full line anew, names and keywords, so that the
// rest of the paste held the session for an hour before its line end came.
TEST_F(LineEditorTest, APasteFarPastTheLimitIsRefusedWithoutColouringTheLineAgainForEachByte)
{
    defaultLumoVariables.ansiColour = 1;
    defaultLumoVariables.ansiEditing = 1;
    std::string pasted = "w := ";
    for (int i = 0; pasted.size() < 1000000; i++)
        pasted += (i % 2 != 0 ? " or a" : " + b") + std::to_string(i);
    const std::string kept = pasted.substr(0, EDIT_LINE_MAX);
    EXPECT_EQ(Edit(pasted + "\n"), kept + "\n");
    EXPECT_EQ(Edit("6*7;\n"), "6*7;\n") << "the next line";
}

// An entry longer than a line (from a script read, or a history file
// written elsewhere) is recalled cut to the line's limit, between two
// characters: half of one would be entered as bytes that make none.
TEST_F(LineEditorTest, ARecalledEntryTooLongIsCutBetweenCharacters)
{
    const struct {
        size_t before; // 'a' bytes before the character
        const char *character;
        size_t kept;
        const char *why;
    } cases[] = {
        {EDIT_LINE_MAX - 1, "\xC3\xA9", EDIT_LINE_MAX - 1, "two bytes, one past the limit"},
        {EDIT_LINE_MAX - 1, "\xE4\xB8\xA4", EDIT_LINE_MAX - 1, "three bytes, two past"},
        {EDIT_LINE_MAX - 2, "\xF0\x9F\x98\x80", EDIT_LINE_MAX - 2, "four bytes, two past"},
        {EDIT_LINE_MAX - 2, "\xC3\xA9", EDIT_LINE_MAX, "two bytes that fit"},
    };
    for (const auto &c : cases) {
        ttyResetEditor();
        const std::string entry = std::string(c.before, 'a') + c.character + "bc";
        History({entry});
        EXPECT_EQ(Edit(CP "\n"), entry.substr(0, c.kept) + "\n") << c.why;
        NoHistory();
    }
}

TEST_F(LineEditorTest, TabIndentsToTheNextStopOrCompletes)
{
    defaultLumoVariables.indentAmount = 4;
    EXPECT_EQ(Edit(TAB "x\n"), "    x\n");
    EXPECT_EQ(Edit("ab " TAB "x\n"), "ab  x\n");
    defaultLumoVariables.indentAmount = 0;
    EXPECT_EQ(Edit(TAB "x\n"), "        x\n") << "out of 1..8 the width is 8";
    g_reply = "\"t(\"\n";
    EXPECT_EQ(Edit("plo" TAB "x);\n"), "plot(x);\n");
    ASSERT_EQ(g_statements.size(), 1u);
    EXPECT_EQ(g_statements[0], "VirarivOdudaravur:-Complete(\"plo\");");
    g_drawn.clear();
    EXPECT_EQ(Edit("plo" TAB "\n", "> ", 1, 0), "plo\n") << "no completion for this caller";
    EXPECT_NE(g_drawn.find('\a'), std::string::npos);
}

TEST_F(LineEditorTest, CompletionTakesTheWordAndOnlyTextFromTheReply)
{
    const struct {
        const char *typed;
        const char *reply;
        const char *statement;
        const char *line;
        const char *after = ""; // typed after the Tab
    } cases[] = {
        {"x := LinearAlgebra:-Ma", "\"trix\"", "LinearAlgebra:-Ma", "x := LinearAlgebra:-Matrix"},
        {"f(a[1]", "\"\"", "a[1]", "f(a[1]"},
        {"pl", "\"ot\n1;\n\"", "pl", "plot1;"},
        {"pl", "\"o\x1b\x01t\"\r\n", "pl", "plot"},
        {"x := éta", "\"b\"", "éta", "x := étab"},
        {"xéa", "\"b\"", "xéa", "xéab"},
        {"f(😀", "\"é\"", "😀", "f(😀é"},
        // What the names have in common may end inside a character (δ and
        // ε share their first byte): that part is not typed, and the
        // character the user types next stands whole after the rest.
        {"αβ", "\"γ\xCE\"", "αβ", "αβγδ", "δ"},
        {"x", "\"\xE4\xB8\"", "x", "x两", "两"},
        {"x", "\"a\xF0\x9F\x98\"", "x", "xa😀", "😀"},
    };
    for (const auto &c : cases) {
        g_statements.clear();
        g_reply = c.reply;
        EXPECT_EQ(Edit(std::string(c.typed) + TAB + c.after + "\n"), std::string(c.line) + "\n") << c.typed;
        ASSERT_EQ(g_statements.size(), 1u);
        EXPECT_EQ(g_statements[0], "VirarivOdudaravur:-Complete(\"" + std::string(c.statement) + "\");");
    }
    g_statements.clear();
    std::string long964(964, 'a'), long965(965, 'a');
    g_reply = "\"b\"";
    defaultLumoVariables.screenWidth = 0;
    EXPECT_EQ(Edit(long964 + TAB "\n"), long964 + "b\n");
    EXPECT_EQ(g_statements.size(), 1u);
    g_drawn.clear();
    EXPECT_EQ(Edit(long965 + TAB "\n"), long965 + "\n") << "965 characters are not sent";
    EXPECT_EQ(g_statements.size(), 1u);
    EXPECT_NE(g_drawn.find('\a'), std::string::npos);
}

TEST_F(LineEditorTest, CtrlTListsTheCompletionsOnePerLine)
{
    g_reply = "[\"int\", \"integer\", \"intersect\"]\n";
    g_drawn.clear();
    EXPECT_EQ(Edit("int\x14" "\n"), "int\n");
    ASSERT_EQ(g_statements.size(), 1u);
    EXPECT_EQ(g_statements[0], "VirarivOdudaravur:-Completions(\"int\");");
    EXPECT_NE(g_drawn.find("\nint\ninteger\nintersect\n----\n\r> int"), std::string::npos) << g_drawn;
    g_reply = nullptr;
    g_drawn.clear();
    EXPECT_EQ(Edit("int\x14" "\n"), "int\n");
    EXPECT_EQ(g_drawn.find("----"), std::string::npos) << "no reply: nothing";
    EXPECT_EQ(g_drawn.find('\a'), std::string::npos);
}

// The list is output, not the word it completes: in the normal colour, not
// in the colour of the last character drawn (a keyword's, a string's).
TEST_F(LineEditorTest, CtrlTListsInTheNormalColour)
{
    defaultLumoVariables.ansiColour = 1;
    defaultLumoVariables.ansiEditing = 1;
    char normal[COLOUR_SEQUENCE_SIZE];
    ColourToANSI(normal, COLOUR_NORMAL);
    g_reply = "[\"int\", \"integer\"]\n";
    for (const char *typed : {"in", "x := \"in", "(* in"}) {
        ttyResetEditor();
        g_drawn.clear();
        Edit(std::string(typed) + "\x14" CG "\n");
        const size_t list = g_drawn.find("\nint\ninteger\n----\n");
        ASSERT_NE(list, std::string::npos) << typed;
        const size_t colour = g_drawn.rfind('\x1b', list);
        ASSERT_NE(colour, std::string::npos) << typed;
        EXPECT_EQ(g_drawn.substr(colour, list - colour), normal) << typed;
    }
    g_reply = nullptr;
}

TEST_F(LineEditorTest, CtrlDEndsTheRunOnlyOnAFreshEmptyLine)
{
    EXPECT_EQ(Edit(CD), "quit\n");
    EXPECT_EQ(Edit("\x1a"), "quit\n") << "Ctrl-Z";
    EXPECT_EQ(Edit("a" BS CD "\n"), "\n") << "after typing and deleting";
    defaultLumoVariables.filterMode = 0;
    EXPECT_EQ(Edit(CD "\n"), "\n") << "-F turns it off";
}

TEST_F(LineEditorTest, TheEndOfTheConsoleEntersWhatWasTypedThenQuit)
{
    EXPECT_EQ(Edit("1+1;"), "1+1;\n");
    EXPECT_EQ(Line(), "quit\n");
}

TEST_F(LineEditorTest, HistoryRecallAndSearch)
{
    const struct {
        const char *keys;
        const char *line;
        const char *why;
    } cases[] = {
        {CP CP CN, "solve(z)", "Up Up Down gives the newest"},
        {CP CP CP, "solve(x)", "three up"},
        {"abc" CP CN, "abc", "Down at the newest gives the typed text"},
        {"sol" CR, "solve(z)", "Ctrl-R finds the newest containing it"},
        {"sol" CR CR, "solve(x)", "Ctrl-R again the next older"},
        {"zzz" CR, "zzz", "Ctrl-R finding nothing changes nothing"},
        {ESC "[A", "solve(z)", "Esc [ A is the older entry"},
        {ESC "2k", "plot(y)", "2k goes two older"},
        {ESC "3k", "solve(x)", "3k passes over the empty entry as three Ctrl-P do"},
        {"typed" CP ESC "2k3j", "typed", "k and j with a count keep the typed text"},
        {CP CP CP CP, "", "past the oldest: the saved line"},
        {CP "x" CU, "solve(z)", "Ctrl-U goes back to the recalled text"},
    };
    for (const auto &c : cases) {
        NoHistory();
        History({"solve(x)", "plot(y)", "", "solve(z)"});
        ttyResetEditor();
        EXPECT_EQ(Edit(std::string(c.keys) + "\n"), std::string(c.line) + "\n") << c.why;
    }
    NoHistory();
    History({"a", "a", "b"});
    EXPECT_EQ(Edit(CP CP "\n"), "a\n") << "an entry equal to the line is passed over";
}

TEST_F(LineEditorTest, EnteredLinesGoIntoTheHistoryAndMetaCommandsRun)
{
    History({});
    Edit("a:=1;\n");
    Edit("b:=2;\n");
    EXPECT_STREQ(historyGet(1), "b:=2;");
    EXPECT_EQ(Edit("!!! 2\n"), "a:=1;\n") << "playback hands out the lines without keys";
    EXPECT_EQ(Line(), "b:=2;\n");
    EXPECT_EQ(Edit("c\n"), "c\n") << "then editing resumes";
    EXPECT_EQ(Edit("x", "/"), "x\n");
    EXPECT_STREQ(historyGet(1), "c") << "the pager's search prompt adds nothing";
}

// A meta line typed after blanks runs as one; played back in its turn it
// would run again, and the playback would go round for ever.
TEST_F(LineEditorTest, PlaybackOfAMetaLineTypedAfterBlanksEnds)
{
    const char *const lines[] = {" !!!\n", "\t!!! 2\n", "  !!play\n", " !!. 2\n" "\n"};
    for (const char *meta : lines) {
        ttyResetEditor();
        NoHistory();
        History({});
        Edit("a:=1;\n");
        EXPECT_EQ(Edit(meta), "a:=1;\n") << meta;
        EXPECT_EQ(Edit("c\n"), "c\n") << meta << ": the playback has ended";
    }
}

// The pager's search line, asked for while a played-back statement's
// output is paged, is typed: the playback neither hands it the next line
// (which would go unrun, and the keys typed for the search would become a
// statement) nor counts it, and stepping does not put it over an entry.
TEST_F(LineEditorTest, ThePagersSearchDuringAPlaybackIsTyped)
{
    const struct {
        int playback;
        const char *keys;   // for the lines stepped through
        const char *why;
    } cases[] = {
        {2, "", "played back"},
        {-2, "\n", "stepped through"},
    };
    for (const auto &c : cases) {
        ttyResetEditor();
        NoHistory();
        History({"a:=1;", "b:=2;"});
        ttyEditor.playback = c.playback;
        ttyEditor.stepRange = 2;
        EXPECT_EQ(Edit(c.keys), "a:=1;\n") << c.why;
        EXPECT_EQ(Edit("w 57\n", "/", 0, 0), "w 57\n") << c.why;
        EXPECT_EQ(Edit(c.keys), "b:=2;\n") << c.why << ": the playback goes on";
        EXPECT_EQ(historyRing.count, 2) << c.why;
        EXPECT_STREQ(historyGet(2), "a:=1;") << c.why;
        EXPECT_STREQ(historyGet(1), "b:=2;") << c.why;
    }
}

TEST_F(LineEditorTest, SteppingEditsEachLineAndReplacesIt)
{
    History({"a:=1;", "b:=2;"});
    EXPECT_EQ(Edit("!!. 2\n" CE "0\n"), "a:=1;0\n");
    EXPECT_EQ(Edit(CE "0\n"), "b:=2;0\n");
    EXPECT_STREQ(historyGet(3), "a:=1;0");
    EXPECT_STREQ(historyGet(2), "b:=2;0");
    EXPECT_EQ(Edit("c\n"), "c\n") << "stepping has ended";
}

TEST_F(LineEditorTest, QuestionMarksBecomeHelpCalls)
{
    const struct {
        const char *typed;
        const char *line;
    } cases[] = {
        {"?plot", "help( \"plot\");"},
        {"  ??plot ", "usage( \"plot\");"},
        {"???int", "example(\"int\");"},
        {"?a\\", "help( \"a\\\\\");"},
        {"?x\"y", "help( \"x\\\"y\");"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Edit(std::string(c.typed) + "\n"), std::string(c.line) + "\n") << c.typed;
    EXPECT_EQ(Edit("?plot\n", "> ", 0), "?plot\n") << "not for callers without special lines";
    std::string huge(EDIT_LINE_MAX - 1, '"');
    std::string rewritten = Edit("?" + huge + "\n");
    EXPECT_LE(rewritten.size(), (size_t)EDIT_LINE_SIZE);
    EXPECT_EQ(rewritten.substr(rewritten.size() - 4), "\");\n");
    // A topic cut to the room left is cut between two characters.
    std::string alphas;
    for (int i = 0; i < 8190; i++)
        alphas += "α";
    rewritten = Edit("?x" + alphas + "\n");
    EXPECT_EQ(rewritten, "help( \"x" + alphas.substr(0, 2 * 8185) + "\");\n");
}

TEST_F(LineEditorTest, ShellAndWorksheetLines)
{
    std::string marker = dir + "/ran";
    EXPECT_EQ(Edit("!echo x> " + marker + "\n1;\n"), "1;\n");
    EXPECT_NE(ReadFile(marker).find('x'), std::string::npos);
    PushParamErrorProc_e(RecordError, nullptr);
    EXPECT_EQ(Edit("{VERSION 6 0 abc\n2;\n"), "2;\n");
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], "unexpected input.  A Tavix WorkSheet (.tws) file cannot be read by this version of Tavix");
    EXPECT_EQ(Edit("{VERSION 6 0\n"), "{VERSION 6 0\n") << "only the first";
    EXPECT_EQ(g_errors.size(), 1u);
    PopErrorProc_e();
}

TEST_F(LineEditorTest, SaveRestoreAndDiscardThePendingLine)
{
    Push("abc\n");
    EXPECT_EQ(ttyEditLine("> ", 1, 1), 'a');
    ttySaveEditLine();
    EXPECT_EQ(Edit("nested\n"), "nested\n");
    ttyRestoreEditLine();
    EXPECT_EQ(Line(), "bc\n");
    Push("xyz\n");
    EXPECT_EQ(ttyEditLine("> ", 1, 1), 'x');
    ttyDiscardEditLine();
    EXPECT_EQ(Edit("q\n"), "q\n");
}

// What reaches the output unit (a file here, so never a terminal) when a
// line is entered.
TEST_F(LineEditorTest, EchoRepeatsTheLineOnTheOutputUnitByTheEchoSetting)
{
    const struct {
        int echo, quiet, input;
        const char *typed;
        const char *unit;
        const char *why;
    } cases[] = {
        {4, 0, TTY_INPUT_CONSOLE, "x", "\n> x\n", "echo 4 repeats prompt and line"},
        {4, 0, TTY_INPUT_CONSOLE, "#c", "\n#c\n", "a comment without the prompt"},
        {1, 0, TTY_INPUT_CONSOLE, "x", "\n> x\n", "echo 1 to a unit that is no terminal"},
        {2, 0, TTY_INPUT_CONSOLE, "x", "\n> x\n", "echo 2 to a unit that is no terminal"},
        {0, 0, TTY_INPUT_CONSOLE, "x", "\n", "echo 0: the line feed only"},
        {3, 0, TTY_INPUT_CONSOLE, "x", "\n", "echo 3: the line feed only"},
        {4, 1, TTY_INPUT_CONSOLE, "x", "\n", "quiet"},
        {0, 0, TTY_INPUT_FILE, "x", "", "not the console, echo 0: nothing"},
    };
    FILE *old = w_unit;
    int n = 0;
    for (const auto &c : cases) {
        std::string path = dir + "/unit" + std::to_string(n++);
        w_unit = fopenUTF8(path.c_str(), "wb");
        ASSERT_NE(w_unit, nullptr);
        defaultLumoVariables.echo = c.echo;
        defaultLumoVariables.quiet = c.quiet;
        ttyInputMode = c.input;
        EXPECT_EQ(Edit(std::string(c.typed) + "\n"), std::string(c.typed) + "\n") << c.why;
        std::fclose(w_unit);
        w_unit = old;
        EXPECT_EQ(ReadFile(path), c.unit) << c.why;
    }
    ttyInputMode = TTY_INPUT_CONSOLE;
}

// A line typed inside a string, quoted name or comment left open on the
// line before is drawn in that class; the log takes it in the same colours.
TEST_F(LineEditorTest, TheEchoLogColoursALineGoingOnFromTheOneBeforeAsTheScreenDoes)
{
    const struct {
        const char *first, *second;
        const char *logged;
        const char *why;
    } cases[] = {
        {"s := \"abc", "def # x\";", "<span style=\"color:#7D7DFB\">def # x&quot;</span>",
         "still in the string: no comment, no variable"},
        {"(* open", "for x *) 3;", "<i><span style=\"color:#CB6116\">for x *)</span></i>",
         "still in the comment: no keyword"},
        {"f(`a", "b` + 1);", "<span style=\"color:#2AA18D\">b`</span>", "still in the quoted name"},
    };
    defaultLumoVariables.ansiColour = 1;
    int n = 0;
    // With plain editing the log is still in colour, and still follows on.
    for (int editing : {1, 0}) {
        for (const auto &c : cases) {
            defaultLumoVariables.ansiEditing = editing;
            ttyResetEditor();
            const std::string path = dir + "/log" + std::to_string(n++) + ".html";
            std::snprintf(defaultLumoVariables.echoFile, sizeof defaultLumoVariables.echoFile, "%s", path.c_str());
            ASSERT_EQ(InitializeEchoFile(&defaultLumoVariables), 1);
            EXPECT_EQ(Edit(std::string(c.first) + "\n"), std::string(c.first) + "\n");
            const std::string before = ReadFile(path);
            EXPECT_EQ(Edit(std::string(c.second) + "\n"), std::string(c.second) + "\n");
            const std::string second = ReadFile(path).substr(before.size());
            EXPECT_NE(second.find(c.logged), std::string::npos)
                << c.why << ", editing in colour " << editing << "\n" << second;
        }
    }
    defaultLumoVariables.echoFile[0] = '\0';
}

// A line played back is shown after ">> " on standard output, and so in
// the log; the copy of the line that the log gets when the echo setting
// shows none would stand there a second time, after the wrong prompt.
TEST_F(LineEditorTest, TheEchoLogHoldsAPlayedLineAsTheScreenShowsIt)
{
    const struct {
        int echo;
        const char *logged;
        const char *why;
    } cases[] = {
        {3, ">> a:=1;\n", "shown, and not echoed again"},
        {1, ">> a:=1;\n> a:=1;\n", "shown, and echoed again to a unit that is no terminal"},
        {0, "> a:=1;\n", "not shown: the log alone has it"},
    };
    // Standard output, as the program's own console writer has it.
    ttyEditWriter = [](void *, int ch) { ttyPutChar(TTY_CONSOLE, ch); };
    int n = 0;
    for (const auto &c : cases) {
        const std::string path = dir + "/log" + std::to_string(n++) + ".txt";
        std::snprintf(defaultLumoVariables.echoFile, sizeof defaultLumoVariables.echoFile, "%s", path.c_str());
        ASSERT_EQ(InitializeEchoFile(&defaultLumoVariables), 1);
        defaultLumoVariables.echo = c.echo;
        ttyResetEditor();
        NoHistory();
        History({"a:=1;"});
        ttyEditor.playback = ttyEditor.stepRange = 1;
        const std::string before = ReadFile(path);
        testing::internal::CaptureStdout();
        const std::string line = Line();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(line, "a:=1;\n") << c.why;
        EXPECT_EQ(WithoutCR(ReadFile(path).substr(before.size())), c.logged) << c.why;
    }
    defaultLumoVariables.echoFile[0] = '\0';
}

// After a syntax error the rest of the statement is gone and the next line
// starts a new one: a string, quoted name or comment the failed line left
// open no longer colours it, on the screen or in the log.
TEST_F(LineEditorTest, ALineAfterASyntaxErrorIsColouredAsANewStatement)
{
    defaultLumoVariables.ansiColour = 1;
    defaultLumoVariables.ansiEditing = 1;
    const std::string next = "y := 2;";
    ttyResetEditor();
    Edit(next + "\n");
    const std::string fresh(ttyEditor.colours, next.size());
    for (const char *failed : {"1 +* \"abc\n", "1 +* `ab\n", "1 +* (* x\n"}) {
        ttyResetEditor();
        Edit(failed);
        ttyDiscardEditLine();
        Edit(next + "\n");
        EXPECT_EQ(std::string(ttyEditor.colours, next.size()), fresh) << failed;
    }
}

// A line read for a program (READLINE, the pager's search) is not part of
// the statements around it: a quote in the answer must not colour the next
// statement as a string, nor may a string the statement left open colour
// the answer.
TEST_F(LineEditorTest, ALineReadInBetweenLeavesTheStatementsColoursAlone)
{
    defaultLumoVariables.ansiColour = 1;
    defaultLumoVariables.ansiEditing = 1;
    const std::string next = "y := 2;", answer = "He said hi";
    ttyResetEditor();
    Edit(next + "\n");
    const std::string fresh(ttyEditor.colours, next.size());
    Edit(answer + "\n");
    const std::string plain(ttyEditor.colours, answer.size());
    const struct {
        const char *before, *between;
        const char *why;
    } cases[] = {
        {"", "He said \"hi\n", "a quote in the answer"},
        {"", "(* not code\n", "a comment opened in the answer"},
        {"s := \"abc\n", "He said hi\n", "a string the statement left open"},
    };
    for (const auto &c : cases) {
        ttyResetEditor();
        if (c.before[0] != '\0')
            Edit(c.before);
        const int state = ttyEditor.lexState;
        ttySaveEditLine();
        EXPECT_EQ(Edit(c.between, ""), c.between) << c.why;
        if (std::string(c.between) == answer + "\n") {
            EXPECT_EQ(std::string(ttyEditor.colours, answer.size()), plain) << c.why;
        }
        ttyRestoreEditLine();
        EXPECT_EQ(ttyEditor.lexState, state) << c.why;
        if (c.before[0] == '\0') {
            Edit(next + "\n");
            EXPECT_EQ(std::string(ttyEditor.colours, next.size()), fresh) << c.why;
        }
    }
}

// Whether the pending line was played back (a syntax error in it then
// brings nothing back to be mended) belongs to that line: an answer typed
// in between for a program does not change it, nor does one played.
TEST_F(LineEditorTest, ALineReadInBetweenLeavesThePendingLinePlayedOrTyped)
{
    const struct {
        bool outerPlayed;
        const char *entry;   // in the history before the outer line
        const char *inner;   // the line read in between
    } cases[] = {
        {true, "outer;", "answer\n"},   // played, then an answer typed
        {false, "inner", "inner\n"},    // typed, then an answer played
    };
    for (const auto &c : cases) {
        ttyResetEditor();
        NoHistory();
        History({c.entry});
        if (c.outerPlayed) {
            ttyEditor.playback = ttyEditor.stepRange = 1;
            EXPECT_EQ(ttyEditLine("> ", 1, 1), 'o');
        } else {
            Push("typed;\n");
            EXPECT_EQ(ttyEditLine("> ", 1, 1), 't');
        }
        ttySaveEditLine();
        if (c.outerPlayed)
            Push(c.inner);
        else
            ttyEditor.playback = ttyEditor.stepRange = 2;
        EXPECT_EQ(Line("", 0, 0), c.inner);
        EXPECT_EQ(ttyEditor.played != 0, !c.outerPlayed) << c.inner;
        ttyRestoreEditLine();
        EXPECT_EQ(ttyEditor.played != 0, c.outerPlayed) << c.inner;
        EXPECT_EQ(Line(), c.outerPlayed ? "uter;\n" : "yped;\n") << "the rest of the pending line";
    }
}

// The screen: where the prompt goes, how long lines scroll.
TEST_F(LineEditorTest, ALongPromptStandsAloneAndALongLineScrolls)
{
    std::string prompt(50, 'p');
    Edit("x\n", prompt.c_str());
    EXPECT_EQ(g_drawn.substr(0, 55), "\r" + prompt + "\n\r> ");
    EXPECT_EQ(ttyEditor.width, 78);

    g_drawn.clear();
    std::string typed;
    for (int i = 0; i < 100; i++)
        typed += (char)('a' + i % 26);
    Push(typed);
    EXPECT_EQ(Edit(CA "\n"), typed + "\n");
    // The first half window as a finished line, then "----" and a redraw.
    size_t finished = g_drawn.find(typed.substr(0, 39) + "\\" + std::string(38, ' ') + "\n\r> ");
    EXPECT_NE(finished, std::string::npos) << g_drawn;
    size_t redraw = g_drawn.find("\n----\n\r> ");
    EXPECT_NE(redraw, std::string::npos);
    EXPECT_LT(finished, redraw);
}

// A terminal can be far wider than the longest line (its driver takes up
// to 65,535 columns): the window is then as wide as that line, under the
// prompt as typed, whether the line is typed or stepped through.
TEST_F(LineEditorTest, AConsoleWiderThanTheLongestLineGivesAWindowOfThatLine)
{
    const struct {
        SWORD screen;
        int columns;
        const char *keys;
        const char *line;
        const char *why;
    } cases[] = {
        {39999, 40000, "abc\n", "abc", "typed"},
        {0, 65535, "abc\n", "abc", "typed, with no screen width"},
        {39999, 40000, "!!. 1\n" CBRACKET "\n", "x := 1", "stepped"},
    };
    for (const auto &c : cases) {
        static int columns;
        columns = c.columns;
        ttyEditConsoleColumns = [] { return columns; };
        ttyResetEditor();
        NoHistory();
        History({"x := 1"});
        defaultLumoVariables.screenWidth = c.screen;
        g_drawn.clear();
        EXPECT_EQ(Edit(c.keys), std::string(c.line) + "\n") << c.why;
        EXPECT_EQ(ttyEditor.width, EDIT_LINE_MAX) << c.why;
        EXPECT_EQ(g_drawn.find("\r> \n"), std::string::npos) << c.why << ": the prompt stood alone";
    }
}

TEST_F(LineEditorTest, AMultiLinePromptIsRedrawnFromItsLastLine)
{
    Edit("ab\x0c\n", "Session 1\n> ");
    size_t redraw = g_drawn.rfind("\r> ab");
    EXPECT_NE(redraw, std::string::npos) << g_drawn;
    EXPECT_EQ(g_drawn.find("\rSession 1\n> "), 0u) << "the whole prompt first";
    EXPECT_EQ(g_drawn.find("Session", 2), std::string::npos) << "Ctrl-L draws the prompt's last line only";
}

// A prompt's colour sequences are part of its last line, and its width is
// its characters: a redraw shows the prompt as it was first drawn, and the
// window takes the rest of the screen's 80 columns.
TEST_F(LineEditorTest, APromptIsRedrawnWithItsColoursAndTakesTheColumnsOfItsCharacters)
{
    const struct {
        const char *prompt;
        const char *redrawn; // by Ctrl-L
        int width;
        const char *why;
    } cases[] = {
        {"\033[1mP> \033[0m", "\r\033[1mP> \033[0mab", 77, "a coloured prompt"},
        {"Session 1\n\033[32m> ", "\r\033[32m> ab", 78, "the last line of a coloured prompt of two"},
        {"αβγ> ", "\rαβγ> ab", 75, "characters of several bytes"},
        {"x\033[", "\r[ab", 79, "an unfinished sequence ends a line, as other control characters"},
        {"\tP> ", "\r\tP> ab", 69, "a tab does not: it takes the columns to the next stop"},
        {"S 1\nab\tP> ", "\rab\tP> ab", 69, "nor after a line end"},
        {"abcdefgh\tP> ", "\rabcdefgh\tP> ab", 61, "a tab at a stop goes on to the next"},
        {"ab\a> ", "\rab> ab", 76, "a bell ends no line either, and is not rung again"},
        {"\033]0;T\033\\P> ", "\rP> ab", 77, "nor does a terminal's title, ended by ESC \\"},
        {"\033]0;T\aP> ", "\rP> ab", 77, "or by a bell"},
    };
    for (const auto &c : cases) {
        ttyResetEditor();
        g_drawn.clear();
        Edit("ab\x0c\n", c.prompt);
        EXPECT_EQ(g_drawn.substr(g_drawn.rfind('\r'), strlen(c.redrawn)), c.redrawn) << c.why << ": " << g_drawn;
        EXPECT_EQ(ttyEditor.width, c.width) << c.why;
    }
}

// The prompt starts with a carriage return: output that left its line open
// (a printf without a line end, a question before a line is read) is ended
// first, or the prompt and the typed line would write over it.
TEST_F(LineEditorTest, APromptAfterAnOpenLineStartsOnTheNext)
{
    const struct {
        const char *before;
        bool open;
        const char *why;
    } cases[] = {
        {"partial", true, "text without a line end"},
        {"\33[31mred\33[0m", true, "coloured text without a line end"},
        {"a\n\7", false, "a bell draws nothing"},
        {"line\n", false, "a finished line"},
        {"line\n\33[0m", false, "a colour switch after the line end moves no cursor"},
        {"line\n\33x", false, "nor does an escape of one character"},
        {"-- More --\r          \r", false, "the pager's prompt, erased"},
    };
    for (const auto &c : cases) {
        ttyResetEditor();
        for (const char *p = c.before; *p != '\0'; p++)
            ttyPutChar(TTY_CONSOLE, (unsigned char)*p);
        g_drawn.clear();
        EXPECT_EQ(Edit("x\n"), "x\n") << c.why;
        EXPECT_EQ(g_drawn.rfind(c.open ? "\n\r> " : "\r> ", 0), 0u) << c.why << ": " << g_drawn;
        EXPECT_TRUE(ttyConsoleAtLineStart()) << c.why << ": the entered line ends its own";
    }
}

// A console as the editor assumes one: a UTF-8 character takes one column,
// a carriage return goes to column 0, a backspace one column left, a line
// feed to the next row; colour sequences and bells draw nothing. A byte
// that is not part of a whole character shows as "?", as a terminal shows
// a character cut in half. Given a width, it wraps as a terminal does: a
// character written past the last column starts a new row, and a backspace
// at column 0 stays there.
struct Console {
    std::vector<std::vector<std::string>> rows{{}};
    size_t column = 0;
    bool wrapped = false;

    explicit Console(const std::string &bytes, size_t width = 0)
    {
        for (size_t i = 0; i < bytes.size();) {
            unsigned char b = (unsigned char)bytes[i];
            if (b == '\33') {
                i = bytes.find('m', i) + 1;
                continue;
            }
            i++;
            if (b == '\r') {
                column = 0;
            } else if (b == '\t') {
                column = (column / 8 + 1) * 8;
            } else if (b == '\n') {
                rows.emplace_back();
                column = 0;
            } else if (b == '\b') {
                column = column > 0 ? column - 1 : 0;
            } else if (b >= 32) {
                size_t n = b >= 0xF0 && b < 0xF8 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
                std::string cell(1, (char)b);
                while (cell.size() < n && i < bytes.size() && ((unsigned char)bytes[i] & 0xC0) == 0x80)
                    cell += bytes[i++];
                if (cell.size() < n || (b >= 0x80 && b < 0xC0) || b >= 0xF8)
                    cell = "?";
                if (width > 0 && column == width) {
                    rows.emplace_back();
                    column = 0;
                    wrapped = true;
                }
                std::vector<std::string> &row = rows.back();
                if (row.size() <= column)
                    row.resize(column + 1, " ");
                row[column++] = cell;
            }
        }
    }
    std::string row(size_t r) const
    {
        std::string text;
        for (const std::string &cell : rows[r])
            text += cell;
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    std::string last() const { return row(rows.size() - 1); }
    // The line as the finished screen rows and the window show it put
    // together: rows after a "----" start it again, a row ending in "\\"
    // goes on in the next.
    std::string entered() const
    {
        std::string joined;
        for (size_t r = 0; r < rows.size(); r++) {
            std::string text = row(r);
            if (text == "----")
                joined.clear();
            else if (text.compare(0, 2, "> ") == 0)
                joined += text.substr(2, text.back() == '\\' && r + 1 < rows.size() ? text.size() - 3 : std::string::npos);
        }
        return joined;
    }
};

// Bytes that make no character a console draws never reach it: some
// consoles drop them, others draw them in a width of their own, and the
// cells after them would stand where the editor does not think they are.
// The editor draws "?" for them, and blanks for control characters.
TEST_F(LineEditorTest, BytesThatMakeNoCharacterAreDrawnAsAQuestionMark)
{
    const struct {
        const char *line;
        const char *kept; // what must not reach the console
        const char *shown;
        const char *why;
    } cases[] = {
        {"A\xc3(B", "\xc3", "> A?(B", "a sequence cut short"},
        {"C\xa9" "D", "\xa9", "> C?D", "a stray continuation byte"},
        {"E\xc0\x80" "F", "\xc0", "> E?F", "an overlong form"},
        {"G\xed\xa0\x80H", "\xed", "> G?H", "a surrogate"},
        {"I\xf4\x90\x80\x80J", "\xf4", "> I?J", "past U+10FFFF"},
        {"N\xe2\x82", "\xe2", "> N?", "cut short at the end of the line"},
        {"\xff\xfe", "\xff", "> ??", "bytes that begin nothing"},
        {"K\xc2\x85L\x7fM", "\x7f", "> K L M", "a C1 control and DEL are control characters"},
    };
    for (const auto &c : cases) {
        ttyResetEditor();
        History({c.line});
        g_drawn.clear();
        EXPECT_EQ(Edit(CP CBRACKET "\n"), std::string(c.line) + "\n") << c.why << ": the line keeps its bytes";
        const size_t bell = g_drawn.rfind('\a');
        ASSERT_NE(bell, std::string::npos) << c.why;
        EXPECT_EQ(g_drawn.find(c.kept), std::string::npos) << c.why;
        const Console editing(g_drawn.substr(0, bell));
        EXPECT_EQ(editing.last(), c.shown) << c.why;
        EXPECT_EQ(editing.column, 2u) << c.why;
        NoHistory();
    }
}

// Deleting what stood between a lone first byte and a stray continuation
// byte joins them into one character, drawn whole. The cursor is on that
// character, and the next edit takes it whole: none acts on a byte in its
// middle, which the screen does not show as a place of its own.
TEST_F(LineEditorTest, BytesJoinedByADeletionAreOneCharacterUnderTheCursor)
{
    // "\xc3" "x" "\xa9" "\"", the cursor on the x.
    const std::string typed = "\xc3x\xa9\"" CB CB CB;
    const struct {
        std::string keys;
        const char *line;
        const char *shown; // before the last edit
        size_t column;     // of the console cursor then
        const char *why;
    } cases[] = {
        {typed + CD CD, "\"", "> é\"", 2, "Delete joins them; Delete again takes the character"},
        {typed + CF BS "y", "y\xc3\xa9\"", "> é\"", 2, "Backspace joins them; a key typed goes before"},
        {typed + CD CK, "", "> é\"", 2, "Ctrl-K from the joined character"},
        {typed + ESC "xx", "\"", "> é\"", 2, "x joins them, x again takes the character"},
    };
    for (const auto &c : cases) {
        ttyResetEditor();
        g_drawn.clear();
        // The bell of Ctrl-] marks the screen as the keys before the last left it.
        const std::string keys = c.keys.substr(0, c.keys.size() - 1) + CBRACKET + c.keys.back();
        EXPECT_EQ(Edit(keys + "\n"), std::string(c.line) + "\n") << c.why;
        const size_t bell = g_drawn.rfind('\a');
        ASSERT_NE(bell, std::string::npos) << c.why;
        const Console editing(g_drawn.substr(0, bell));
        EXPECT_EQ(editing.last(), c.shown) << c.why;
        EXPECT_EQ(editing.column, c.column) << c.why;
    }
}

// A prompt with a tab or a bell: the line stays where the prompt's first
// drawing put it when the cursor goes back along it, and nothing of the old
// line is left over at its end.
TEST_F(LineEditorTest, ALineAfterAPromptWithATabOrABellStaysWhereItWasDrawn)
{
    const struct {
        const char *prompt;
        const char *shown; // the prompt as the console shows it
    } cases[] = {
        {"\tP> ", "        P> "},
        {"ab\a> ", "ab> "},
    };
    for (const auto &c : cases) {
        ttyResetEditor();
        g_drawn.clear();
        EXPECT_EQ(Edit("abcdefghijklmnopqrstuvwxyz" CA "X" CBRACKET "\n", c.prompt), "Xabcdefghijklmnopqrstuvwxyz\n");
        const Console editing(g_drawn.substr(0, g_drawn.rfind('\a')));
        EXPECT_EQ(editing.last(), std::string(c.shown) + "Xabcdefghijklmnopqrstuvwxyz") << c.prompt;
        EXPECT_EQ(editing.column, strlen(c.shown) + 1) << c.prompt;
    }
}

// A window wider than the console wraps on it, and a carriage return goes
// to the start of the last row, not to the prompt. With no screen width,
// or one wider than the console, a line is edited in the console's
// columns less one, as with the width the start sets: here 20 columns,
// 19 for the prompt and the window.
TEST_F(LineEditorTest, NoScreenWidthOrOneWiderThanTheConsoleKeepsToTheConsole)
{
    const std::string longer = "abcdefghij := 1111111111222222222233333333334444444444;";
    const struct {
        int screen;
        std::string keys;
        std::string line;
        const char *shown; // the console's last row while the line was edited
        size_t column;     // of the console cursor then
        const char *why;
    } cases[] = {
        {0, CP CP, longer, "> abcdefghij := 111", 2, "a long entry recalled after a short one"},
        {0, CP CP CE CN, "x", "> x", 2, "a short entry recalled after the end of a long one"},
        {0, CP CP CE CB CB CB CB "X", "abcdefghij := 1111111111222222222233333333334444444X444;",
         "> 33334444444X444;", 14, "typed in the middle after End"},
        {0, longer + CA CF CF "Z", "abZcdefghij := 1111111111222222222233333333334444444444;",
         "> abZcdefghij := 11", 5, "typed, then Home: the line is drawn again from its start"},
        {0, CP CP CE CY CY CB CK, "abcdefghij :=", "> ij :=", 7, "word left back across the window, Ctrl-K"},
        {60, CP CP, longer, "> abcdefghij := 111", 2, "a screen width of 60"},
        {80, longer + CA "X", "X" + longer, "> Xabcdefghij := 11", 3, "80 typed, then Home"},
    };
    ttyEditConsoleColumns = [] { return 20; };
    for (const auto &c : cases) {
        ttyResetEditor();
        History({longer, "x"});
        defaultLumoVariables.screenWidth = c.screen;
        g_drawn.clear();
        EXPECT_EQ(Edit(c.keys + CBRACKET "\n"), c.line + "\n") << c.why;
        const size_t bell = g_drawn.rfind('\a');
        ASSERT_NE(bell, std::string::npos) << c.why;
        const Console editing(g_drawn.substr(0, bell), 20);
        EXPECT_EQ(editing.last(), c.shown) << c.why;
        EXPECT_EQ(editing.column, c.column) << c.why;
        // What the editor drew stays in the console's columns: finished
        // screen lines and the window, put together, are the line entered.
        const Console entered(g_drawn, 20);
        EXPECT_FALSE(entered.wrapped) << c.why;
        EXPECT_EQ(entered.entered(), c.line) << c.why;
        NoHistory();
    }

    // Stepping edits under ">> ", three columns less.
    ttyResetEditor();
    History({longer});
    defaultLumoVariables.screenWidth = 0;
    g_drawn.clear();
    EXPECT_EQ(Edit("!!. 1\n" CBRACKET "\n"), longer + "\n");
    const Console stepped(g_drawn.substr(0, g_drawn.rfind('\a')), 20);
    EXPECT_EQ(stepped.last(), ">> abcdefghij := 11");
    EXPECT_EQ(stepped.column, 3u);
    EXPECT_FALSE(Console(g_drawn, 20).wrapped);
}

// The console's window made narrower or wider while a line is edited: the
// line goes on below what was drawn of it, on a row of its own, in a window
// as wide as the console now allows, and the cursor is where the next key
// acts. What the editor draws from then on is read on a console of the new
// width; a console that changes under a narrower screen width changes
// nothing.
TEST_F(LineEditorTest, AConsoleResizedWhileALineIsEditedGetsTheLineAgainInItsWidth)
{
    const std::string longer = "abcdefghij := 1111111111222222222233333333334444444444;";
    const struct {
        int wide, narrow; // the console's columns before and after
        const char *prompt;
        std::string before, after; // keys typed before and after the change
        std::string line;
        std::string shown; // the console's last row when the line is entered
        size_t column;     // of the console cursor then
        const char *why;
    } cases[] = {
        {80, 20, "> ", longer, CA "X", "X" + longer, "> Xabcdefghij := 11", 3, "a long line, then Home"},
        {80, 20, "> ", longer, "", longer, "> 33334444444444;", 17, "a long line, nothing more typed"},
        {80, 20, "> ", longer + CA CF CF, "Y", "abY" + longer.substr(2), "> abYcdefghij := 11", 5,
         "the cursor in the middle of the window"},
        {80, 20, "> ", "abc", "d", "abcd", "> abcd", 6, "a short line"},
        {80, 20, "tavix-session> ", "abc", "d", "abcd", "> abcd", 6, "a prompt too long for the narrow window"},
        {80, 3, "> ", "abc", CA, "abc", "> a", 2, "a console of three columns, then Home"},
        {20, 80, "> ", longer, CA "X", "X" + longer, "> X" + longer, 3,
         "a long line made wider: all of it in the window again"},
    };
    ttyEditConsoleColumns = ResizedConsole;
    for (const auto &c : cases) {
        ttyResetEditor();
        defaultLumoVariables.screenWidth = 79;
        g_wide = c.wide;
        g_narrow = c.narrow;
        g_drawn.clear();
        g_narrowedAt = std::string::npos;
        const std::string after = c.after + CBRACKET "\n";
        g_keysLeft = (int)after.size();
        EXPECT_EQ(Edit(c.before + after, c.prompt), c.line + "\n") << c.why;
        ASSERT_NE(g_narrowedAt, std::string::npos) << c.why;
        const std::string changed = g_drawn.substr(g_narrowedAt);
        const size_t fresh = changed.find('\n');
        EXPECT_NE(fresh, std::string::npos) << c.why << ": no new row after the console changed";
        const std::string drawn = changed.substr(fresh != std::string::npos ? fresh : 0);
        const size_t bell = drawn.rfind('\a');
        ASSERT_NE(bell, std::string::npos) << c.why;
        const Console editing(drawn.substr(0, bell), (size_t)c.narrow);
        EXPECT_EQ(editing.last(), c.shown) << c.why;
        EXPECT_EQ(editing.column, c.column) << c.why;
        const Console entered(drawn, (size_t)c.narrow);
        EXPECT_EQ(entered.wrapped, c.narrow < 5) << c.why; // "> x\\" takes four columns
        if (!entered.wrapped) {
            EXPECT_EQ(entered.entered(), c.line) << c.why;
        }
    }

    // With no screen width a console wider than the longest line gives a
    // window as wide as that line.
    ttyResetEditor();
    defaultLumoVariables.screenWidth = 0;
    g_wide = 80;
    g_narrow = 30000;
    g_drawn.clear();
    g_narrowedAt = std::string::npos;
    g_keysLeft = 3;
    EXPECT_EQ(Edit("abc" "d" CBRACKET "\n"), "abcd\n");
    EXPECT_EQ(ttyEditor.width, EDIT_LINE_MAX);
    ASSERT_NE(g_narrowedAt, std::string::npos);
    const std::string wider = g_drawn.substr(g_narrowedAt);
    const size_t fresh = wider.find('\n'), bell = wider.rfind('\a');
    ASSERT_NE(fresh, std::string::npos) << wider;
    ASSERT_NE(bell, std::string::npos) << wider;
    EXPECT_EQ(Console(wider.substr(fresh, bell - fresh)).last(), "> abcd");

    // Under a screen width of 30 the window is the same at 40 columns and
    // at 80: the line stays where it is.
    for (int other : {40, 80}) {
        ttyResetEditor();
        defaultLumoVariables.screenWidth = 30;
        g_wide = 80;
        g_narrow = other;
        g_drawn.clear();
        g_narrowedAt = std::string::npos;
        g_keysLeft = 3;
        EXPECT_EQ(Edit("abc" "d" CBRACKET "\n"), "abcd\n");
        ASSERT_NE(g_narrowedAt, std::string::npos);
        EXPECT_EQ(g_drawn.find('\n', g_narrowedAt), std::string::npos) << other << ": " << g_drawn;
        EXPECT_EQ(Console(g_drawn.substr(0, g_drawn.rfind('\a'))).last(), "> abcd") << other;
    }
}

// With no screen width the window is the line's limit, 16,383 columns: a
// redraw writes the line and what was drawn before, not thousands of blanks
// that scroll the line and a list of completions out of sight.
TEST_F(LineEditorTest, ARedrawWithNoScreenWidthWritesTheLineNotTheWholeWindow)
{
    defaultLumoVariables.screenWidth = 0;
    g_reply = "[\"alpha\", \"alphabet\"]\n";
    const struct {
        const char *keys;
        const char *shown; // the console's last row
        size_t column;     // of the console cursor
        const char *why;
    } cases[] = {
        {"abc" CB "\x0c", "> abc", 4, "Ctrl-L"},
        {"abcdef" BS BS BS "\x0c", "> abc", 5, "Ctrl-L after the line got shorter"},
        {"alp\x14", "> alp", 5, "the redraw after Ctrl-T's list"},
    };
    for (const auto &c : cases) {
        ttyResetEditor();
        g_drawn.clear();
        Edit(std::string(c.keys) + CBRACKET "\n");
        EXPECT_LT(g_drawn.size(), 200u) << c.why;
        const size_t bell = g_drawn.rfind('\a');
        ASSERT_NE(bell, std::string::npos) << c.why;
        const Console editing(g_drawn.substr(0, bell));
        EXPECT_EQ(editing.last(), c.shown) << c.why;
        EXPECT_EQ(editing.column, c.column) << c.why;
    }
}

// A character of several bytes is one column and one step of the cursor:
// the line scrolls, is edited and recalled without cutting one in half.
TEST_F(LineEditorTest, CharactersOfSeveralBytesAreWholeInTheLineAndOnTheScreen)
{
    const std::string cjk = "`漢字` + `日本語` + `中文`;";
    const std::string greek = "`αβγδεζηθ` + `é𝑥é` + `ικλμνξ`;";
    const struct {
        int screen;
        std::string keys;
        const char *line;
        const char *shown; // the console's last row while the line was edited
        size_t column;     // of the console cursor then
        const char *why;
    } cases[] = {
        {19, cjk, "", "> 日本語` + `中文`;", 14, "a 20-column console: the line scrolls by characters"},
        {20, cjk, "", "> 本語` + `中文`;", 13, "screenwidth 20"},
        {19, greek, "", "> é` + `ικλμνξ`;", 16, "Greek and a four-byte letter"},
        {19, greek + CA, greek.c_str(), "> `αβγδεζηθ` + `é𝑥é", 2, "Home draws the line again from its start"},
        {80, "αβγ" CB CB BS "x", "xβγ", "> xβγ", 3, "left and backspace take one character"},
        {80, "é😀ü" CA CF CD, "éü", "> éü", 3, "Delete takes the emoji whole"},
        {80, "aéb" CA CF CV "ü", "aüb", "> aüb", 4, "overwrite replaces a character by a character"},
        {80, "aéb" CA ESC "lrüx", "aü", "> aü", 4, "r takes a character of two bytes, then command mode"},
        {80, "ab😀" ESC "$x", "ab", "> ab", 4, "$ is on the last character, x deletes it"},
        {80, "é " TAB "x", "é   x", "> é   x", 7, "the tab stop counts characters"},
    };
    // Ctrl-] off a bracket rings: the screen up to the bell is the one the
    // keys left, before Enter moves the cursor to the end.
    auto check = [](const std::string &keys, const std::string &line, const char *shown, size_t column,
                    const char *why) {
        g_drawn.clear();
        EXPECT_EQ(Edit(keys + CBRACKET "\n"), line + "\n") << why;
        const size_t bell = g_drawn.rfind('\a');
        ASSERT_NE(bell, std::string::npos) << why;
        const Console editing(g_drawn.substr(0, bell));
        EXPECT_EQ(editing.last(), shown) << why;
        EXPECT_EQ(editing.column, column) << why;
        // The finished screen lines and the window, put together, are the
        // line: no character lost, none cut in half.
        const Console entered(g_drawn);
        std::string joined;
        for (size_t r = 0; r < entered.rows.size(); r++) {
            std::string text = entered.row(r);
            if (text == "----") {
                joined.clear();
                continue;
            }
            ASSERT_EQ(text.compare(0, 2, "> "), 0) << why << ": " << text;
            if (r + 1 < entered.rows.size() && text.back() == '\\')
                text.pop_back();
            joined += text.substr(2);
        }
        EXPECT_EQ(joined, line) << why;
    };
    defaultLumoVariables.indentAmount = 4;
    for (const auto &c : cases) {
        ttyResetEditor();
        defaultLumoVariables.screenWidth = c.screen;
        check(c.keys, *c.line != '\0' ? c.line : c.keys, c.shown, c.column, c.why);
    }
    ttyResetEditor();
    defaultLumoVariables.screenWidth = 19;
    History({cjk, "x"});
    check(CP CP CE CB CB BS, "`漢字` + `日本語` + `中`;", "> 日本語` + `中`;", 11,
          "a recalled line, edited in the middle after End");
    NoHistory();

    // A character that would not fit is refused whole, not its first bytes.
    ttyResetEditor();
    const std::string almost(EDIT_LINE_MAX - 1, 'a');
    Push(almost);
    g_drawn.clear();
    EXPECT_EQ(Edit("éb\n"), almost + "b\n");
    EXPECT_NE(g_drawn.find('\a'), std::string::npos);
}

// f and F seek a whole character: one of several bytes is typed as several
// keys, and another character with the same first byte is not it. Other
// commands take such a character whole too.
TEST_F(LineEditorTest, CommandsTakeAWholeCharacterOfSeveralBytes)
{
    const struct {
        const char *keys;
        const char *line;
        int cursor; // a byte index
        const char *why;
    } cases[] = {
        {"aèbé" CA ESC "fé", "aèbé", 4, "é is not è, which shares its first byte"},
        {"éaéaé" CA ESC "2fé", "éaéaé", 6, "a count takes the second next"},
        {"😀a😁" ESC "F😀", "😀a😁", 0, "F seeks four bytes backward"},
        {"éaèaéaè" CA ESC "fè;,", "éaèaéaè", 3, "; and , repeat the whole character"},
        {"aé" CA ESC "fèiX", "Xaé", 1, "no match leaves the cursor"},
        {"éaè" CA ESC "fèx", "éa", 3, "the key after the character acts as a command"},
        {"a\xc3" "b" CA ESC "f\xc3" "x", "ab", 1, "a lone first byte is sought alone; the next key acts"},
        {"ab" CA ESC "[éX", "Xab", 1, "an arrow letter of two bytes puts none of them into the line"},
        {"ab" CA ESC "[😀X", "Xab", 1, "nor of four"},
        {"ab" CA ESC "déx", "b", 0, "a motion of two bytes: nothing, and the next key is a command"},
        {"ab" CA ESC ESC "éiX", "Xab", 1, "after Esc Esc"},
    };
    for (const auto &c : cases) {
        ttyResetEditor();
        g_drawn.clear();
        EXPECT_EQ(Edit(std::string(c.keys) + "\n"), std::string(c.line) + "\n") << c.why;
        EXPECT_EQ(ttyEditor.finishedCursor, c.cursor) << c.why;
    }
}

TEST_F(LineEditorTest, BytesPerKeyStayBoundedAtTheEndOfALongColouredLine)
{
    defaultLumoVariables.ansiColour = 1;
    defaultLumoVariables.ansiEditing = 1;
    defaultLumoVariables.screenWidth = 80;
    std::string line;
    while (line.size() < 16000)
        line += "if x then \"s\" fi; ";
    line.resize(16000);
    // The line comes from the history: typing it would take long under an emulator.
    History({line});
    g_drawn.clear();
    EXPECT_EQ(Edit(CP CE "\n"), line + "\n");
    size_t alone = g_drawn.size();
    g_drawn.clear();
    EXPECT_EQ(Edit(CP CE "0123456789\n"), line + "0123456789\n");
    size_t perKey = (g_drawn.size() - alone) / 10;
    // A redraw of the window would be 80 cells and their colours a key.
    EXPECT_LT(perKey, 40u) << "bytes per key";
}

} // namespace
