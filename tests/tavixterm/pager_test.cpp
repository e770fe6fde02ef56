// The pager in-process, typed at through its console table: 100 lines of
// "row N" at a screenheight of 25, the keys of each case typed at its
// prompts, and the output read back as a trace ("1-23 P 24-28 P ..."), so
// that each case says which lines showed between which prompts. After the
// typed keys the console ends, which shows the rest without prompting.
// Searching, the blank-line limit of help pages and the markup of paged
// help are checked on their own fixtures.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "host/testing.h"
#include "connection/ifvars.h"
#include "help/tty_help.h"
#include "tavixterm/pager.h"
#include "tavixterm/state.h"
#include "tavixterm/stream_output.h"

namespace {

struct Typist {
    std::string keys;
    size_t next = 0;
    std::vector<std::string> searches;
    size_t nextSearch = 0;
    size_t searchAt = 0;
    int prompts = 1;
};
Typist g_typist;

int typed_prompts(void) { return g_typist.prompts; }

int typed_key(void)
{
    Typist &t = g_typist;
    return t.next < t.keys.size() ? (unsigned char)t.keys[t.next++] : -1;
}

int typed_search(void)
{
    Typist &t = g_typist;
    if (t.nextSearch >= t.searches.size())
        return '\n';
    const std::string &s = t.searches[t.nextSearch];
    if (t.searchAt < s.size())
        return (unsigned char)s[t.searchAt++];
    t.nextSearch++;
    t.searchAt = 0;
    return '\n';
}

int g_context;   // any non-null context

class Pager : public ::testing::Test {
protected:
    IFVars saved;
    PagerConsole savedConsole;
    FILE *unit = nullptr;

    void SetUp() override
    {
        saved = defaultLumoVariables;
        savedConsole = pagerConsole;
        unit = hosttest_tmpfile();
        ASSERT_NE(unit, nullptr);
        w_unit = unit;
        ttyUnitChanged();
        defaultLumoVariables.paging = 1;
        defaultLumoVariables.screenHeight = 25;
        defaultLumoVariables.screenWidth = 79;
        pagerConsole = {typed_prompts, typed_key, typed_search};
        g_typist = Typist{};
        ttyCurrentHelpTopic = nullptr;
        pagerReset();
        pagerState.searchLength = 0;
    }
    void TearDown() override
    {
        pagerConsole = savedConsole;
        w_unit = stdout;
        ttyUnitChanged();
        fclose(unit);
        defaultLumoVariables = saved;
        ttyCurrentHelpTopic = nullptr;
        pagerReset();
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

    static void Put(const std::string &text)
    {
        for (char c : text)
            pagerPutChar(&g_context, (unsigned char)c);
    }

    static void Rows(int n)
    {
        for (int i = 1; i <= n; i++)
            Put("row " + std::to_string(i) + "\n");
    }
};

const std::string kPrompt = "-- More (? for help) --";
const std::string kErase = "\r" + std::string(kPrompt.size(), ' ') + "\r";

// The output as a trace: runs of rows as ranges, "P" for a prompt and its
// erasure, "searching"/"skipping" for the status texts and "skippedN" for
// a report. Anything else is kept as it stands, so a fault shows.
std::string Trace(std::string out)
{
    std::vector<std::string> tokens;
    int first = 0, last = 0;
    auto flush = [&] {
        if (first != 0)
            tokens.push_back(first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last));
        first = last = 0;
    };
    auto token = [&](const std::string &t) {
        flush();
        tokens.push_back(t);
    };
    const std::string status = "\r" + std::string(strlen("searching ..."), ' ') + "\r";
    size_t i = 0;
    while (i < out.size()) {
        int n;
        char more[8];
        int used = 0;
        if (out.compare(i, kPrompt.size() + kErase.size(), kPrompt + kErase) == 0) {
            token("P");
            i += kPrompt.size() + kErase.size();
        } else if (out.compare(i, kPrompt.size(), kPrompt) == 0) {
            token("P(again)");
            i += kPrompt.size();
        } else if (out.compare(i, 13, "searching ...") == 0 || out.compare(i, 12, "skipping ...") == 0) {
            token(out[i + 1] == 'e' ? "searching" : "skipping");
            i += out[i + 1] == 'e' ? 13 : 12;
        } else if (out.compare(i, status.size(), status) == 0) {
            i += status.size();
        } else if (sscanf(out.c_str() + i, "\r... %d lines skipped%4[ .]\n%n", &n, more, &used) == 2 && used > 0) {
            token("skipped" + std::to_string(n) + (more[0] == ' ' ? "+" : ""));
            i += (size_t)used;
        } else if (sscanf(out.c_str() + i, "\r... %d lines skipped\n%n", &n, &used) == 1 && used > 0) {
            token("skipped" + std::to_string(n));
            i += (size_t)used;
        } else if (sscanf(out.c_str() + i, "row %d\n%n", &n, &used) == 1 && used > 0) {
            if (first != 0 && n == last + 1) {
                last = n;
            } else {
                flush();
                first = last = n;
            }
            i += (size_t)used;
        } else {
            size_t end = out.find('\n', i);
            end = end == std::string::npos ? out.size() : end + 1;
            token("[" + out.substr(i, end - i) + "]");
            i = end;
        }
    }
    flush();
    std::string trace;
    for (const std::string &t : tokens)
        trace += (trace.empty() ? "" : " ") + t;
    return trace;
}

struct KeysCase {
    const char *name;
    const char *keys;
    std::vector<std::string> searches;
    const char *trace;   // the 100 rows, then the next console line's reset
};

TEST_F(Pager, KeysAtThePromptShowSkipAndSearch)
{
    const KeysCase cases[] = {
        {"no key (console ended): the rest", "", {}, "1-23 P 24-100"},
        {"space: a page", " ", {}, "1-23 P 24-46 P 47-100"},
        {"count and space", "5 ", {}, "1-23 P 24-28 P 29-100"},
        {"count and Z: pages of the count", "5z  ", {}, "1-23 P 24-28 P 29-33 P 34-38 P 39-100"},
        {"Z alone keeps the page size", "Z ", {}, "1-23 P 24-46 P 47-69 P 70-100"},
        {"enter: a line", "\n", {}, "1-23 P 24 P 25-100"},
        {"count and enter: a new line step", "3\n\n", {}, "1-23 P 24-26 P 27-29 P 30-100"},
        {"J is enter", "j", {}, "1-23 P 24 P 25-100"},
        {"D: half a page", "d", {}, "1-23 P 24-34 P 35-100"},
        {"Ctrl-D with a count sets the half page", "4\x04\x04", {}, "1-23 P 24-27 P 28-31 P 32-100"},
        {"R: no more prompts", "R ", {}, "1-23 P 24-100"},
        {"S: a line skipped, half a page", "s", {}, "1-23 P skipping skipped1+ 25-35 P 36-100"},
        {"count and S", "3s", {}, "1-23 P skipping skipped3+ 27-37 P 38-100"},
        {"F: a page skipped", "f", {}, "1-23 P skipping skipped23+ 47-57 P 58-100"},
        {"Q: the rest suppressed, reported on the next line", "q", {}, "1-23 P skipping skipped77"},
        {"Esc is Q", "\x1b", {}, "1-23 P skipping skipped77"},
        {"search inside a line shows it from its start", "/", {"w 57"}, "1-23 P searching skipped33+ 57-67 P 68-100"},
        {"backslash searches too", "\\", {"w 57"}, "1-23 P searching skipped33+ 57-67 P 68-100"},
        {"count and search: the second occurrence", "2/", {"row 5"}, "1-23 P searching skipped27+ 51-61 P 62-100"},
        {"an empty search line repeats the search", "//", {"7", ""},
         "1-23 P searching skipped3+ 27-37 P searching skipped9+ 47-57 P 58-100"},
        {"N: the next occurrence", "/n", {"7"}, "1-23 P searching skipped3+ 27-37 P searching skipped9+ 47-57 P 58-100"},
        {"N before any search shows on", "n", {}, "1-23 P 24-34 P 35-100"},
        {"a search that never matches suppresses the rest", "/", {"nowhere"}, "1-23 P searching skipped77"},
        {"help, then the prompt again; the count stays", "5? ", {}, "1-23 P(again) P 24-28 P 29-100"},
        {"any other key: a prompt at the next line", "x", {}, "1-23 P 24 P 25-100"},
    };
    for (const KeysCase &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        g_typist.keys = c.keys;
        g_typist.searches = c.searches;
        Rows(100);
        pagerLineReset(&g_context);
        EXPECT_EQ(Trace(Shown()), c.trace);
    }
}

TEST_F(Pager, PageSizeFollowsScreenHeight)
{
    struct Row {
        int height;
        const char *trace;
    } rows[] = {
        {25, "1-23 P 24-46 P 47-50"}, {12, "1-10 P 11-20 P 21-30 P 31-40 P 41-50"},
        {3, "1 P 2 P 3 P"},           {2, "1 P 2 P 3 P"},
        {1, "1 P 2 P 3 P"},           {9999, "1-50"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.height);
        TearDown();
        SetUp();
        defaultLumoVariables.screenHeight = r.height;
        g_typist.keys = std::string(60, ' ');
        pagerReset();
        Rows(r.height <= 3 ? 3 : 50);
        std::string trace = Trace(Shown());
        EXPECT_EQ(trace.substr(0, strlen(r.trace)), r.trace);
    }
}

// A count typed at the prompt shows that many lines, however small the page:
// on a screen one row high the page size was -1 and a count came out two
// lines short, after 0 Z the page size was 0 and counts one line short.
TEST_F(Pager, CountsHoldOnTheSmallestPages)
{
    struct Row {
        int height;
        const char *keys, *trace;
    } rows[] = {
        {1, "5 ", "1 P 2-6 P"},       {2, "5 ", "1 P 2-6 P"},
        {1, "5\n", "1 P 2-6 P"},      {1, "0z5 ", "1 P 2 P 3-7 P"},
        {25, "0z5 ", "1-23 P 24 P 25-29 P"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.height) + " " + r.keys);
        TearDown();
        SetUp();
        defaultLumoVariables.screenHeight = r.height;
        g_typist.keys = std::string(r.keys) + "x";
        pagerReset();
        Rows(60);
        std::string trace = Trace(Shown());
        EXPECT_EQ(trace.substr(0, strlen(r.trace)), r.trace);
    }
}

TEST_F(Pager, NoPromptWithoutATerminal)
{
    // The real console row: the output unit here is a file.
    pagerConsole = savedConsole;
    ttyInputMode = TTY_INPUT_CONSOLE;
    Rows(100);
    EXPECT_EQ(Trace(Shown()), "1-100");
}

// Skipped lines are reported once, and only to a console line (a context):
// a help request's reset and a reset without a context forget them.
TEST_F(Pager, ResetsForgetOrReportSkippedLines)
{
    g_typist.keys = "qq";
    Rows(30);
    pagerReset();
    pagerLineReset(&g_context);
    Rows(30);
    pagerLineReset(nullptr);
    pagerLineReset(&g_context);
    EXPECT_EQ(Trace(Shown()), "1-23 P skipping 1-23 P skipping");
}

TEST_F(Pager, PromptTextAndItsCut)
{
    struct Row {
        const char *topic;
        int width;
        std::string prompt;
    } rows[] = {
        {nullptr, 79, kPrompt},
        {"plot", 79, "-- More: plot --"},
        {"", 79, "-- More:   --"},   // the topic takes one column at least
        {nullptr, 10, "-- More (?"},
        {nullptr, 0, kPrompt},
        {nullptr, 300, kPrompt},
        // a UTF-8 topic is cut between characters, never inside one
        {"Größenordnungen", 19, "-- More: Größenor"},
        {"行列式の長い説明", 19, "-- More: 行列式"},
        {"行列式の長い説明", 20, "-- More: 行列式"},
        {"行列式の長い説明", 21, "-- More: 行列式の"},
    };
    std::string long_topic(300, 't');
    for (const Row &r : rows) {
        TearDown();
        SetUp();
        ttyCurrentHelpTopic = r.topic;
        defaultLumoVariables.screenWidth = r.width;
        EXPECT_EQ(pagerPrompt(&g_context), (int)r.prompt.size());
        EXPECT_EQ(Shown(), r.prompt);
    }
    TearDown();
    SetUp();
    ttyCurrentHelpTopic = long_topic.c_str();
    defaultLumoVariables.screenWidth = 0;
    EXPECT_EQ(pagerPrompt(&g_context), 252);
    EXPECT_EQ(Shown(), "-- More: " + std::string(240, 't') + " --");
    // and so is a topic longer than the prompt holds
    std::string accented = "a";
    for (int i = 0; i < 150; i++)
        accented += "é";
    TearDown();
    SetUp();
    ttyCurrentHelpTopic = accented.c_str();
    defaultLumoVariables.screenWidth = 0;
    EXPECT_EQ(pagerPrompt(&g_context), 251);
    EXPECT_EQ(Shown(), "-- More: " + accented.substr(0, 239) + " --");
}

std::string Times(const std::string &text, int n)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += text;
    return out;
}

// The search over lines whose matches need the fallback: overlapping and
// periodic texts, a near miss, and a line longer than what is kept of it,
// which shows from a character's start, not the last bytes of one cut.
TEST_F(Pager, SearchFindsOccurrencesInOneLine)
{
    struct Row {
        const char *name;
        std::string line, text;
        int count;
        std::string shown;   // after the search's own texts
    } rows[] = {
        {"overlapping", "xaaaay", "aaa", 2, "xaaaay\n"},
        {"overlapping, one too many", "xaaay", "aaa", 2, ""},
        {"periodic", "abcabcabd!", "abcabd", 1, "abcabcabd!\n"},
        {"near miss then match", "aab aaab", "aaab", 1, "aab aaab\n"},
        {"fallback into a border", "ababababc", "ababc", 1, "ababababc\n"},
        {"no match across a line end", "ab", "abab", 1, ""},
        {"a line longer than the ring", std::string(1500, 'z') + "needle", "needle", 1,
         std::string(1024 - 6, 'z') + "needle\n"},
        {"what is kept starts with a whole character", Times("\xE4\xB8\xA4", 500) + "needle", "needle", 1,
         Times("\xE4\xB8\xA4", 339) + "needle\n"},
        // The text keeps 100 characters, whatever their bytes: cut at 100
        // bytes, 60 letters beyond ASCII were 50 and matched another line.
        {"letters beyond ASCII count as characters", Times("\xC3\xA9", 60) + "x", Times("\xC3\xA9", 60) + "y", 1, ""},
        {"the 101st character is dropped", "x" + Times("\xC3\xA9", 100) + "z", Times("\xC3\xA9", 100) + "q", 1,
         "x" + Times("\xC3\xA9", 100) + "z\n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        // A page of one line: the prompt after "top", the search typed there.
        defaultLumoVariables.screenHeight = 3;
        pagerReset();
        g_typist.keys = std::to_string(r.count) + "/";
        g_typist.searches = {r.text};
        Put("top\n");
        std::string before = Shown();
        Put(r.line + "\n");
        std::string out = Shown().substr(before.size());
        std::string status = "\r" + std::string(strlen("searching ..."), ' ') + "\r";
        size_t at = out.find(status);
        if (r.shown.empty()) {
            EXPECT_EQ(at, std::string::npos) << out;
        } else {
            ASSERT_NE(at, std::string::npos) << out;
            EXPECT_EQ(out.substr(at + status.size(), r.shown.size()), r.shown);
        }
    }
}

TEST_F(Pager, HelpPagesKeepFewBlankLines)
{
    const std::string text = "a\n\n\n\n\n   \n\nb\n";
    struct Row {
        const char *topic;
        std::string shown;
    } rows[] = {
        {nullptr, text},
        {"plot", "a\n\n\n   b\n"},   // without colour: runs of three line feeds
    };
    for (const Row &r : rows) {
        TearDown();
        SetUp();
        ttyCurrentHelpTopic = r.topic;
        Put(text);
        EXPECT_EQ(Shown(), r.shown);
    }
}

TEST_F(Pager, PagedHelpMarkupWithoutColourOutput)
{
    struct Row {
        const char *name;
        int colour;
        std::string text, shown;
    } rows[] = {
        {"headings underlined", 0, "\n\n==Options==\nbody\n=Title=\n===Sub\n====Deep====\n",
         "\nOptions\n-------\nbody\nTitle\n=====\nSub\n...\nDeep\n\n"},
        {"a heading underlined by what it shows", 0, "== Grüße ==\n", "\n Grüße \n-------\n\n"},
        {"wide characters take two columns of it", 0, "=行列式=\n", "\n行列式\n======\n\n"},
        {"no underline when the caller had colour", 1, "==Options==\n", "\nOptions\n\n"},
        {"bullets and examples as they stand", 0, "* one\n  * two\n> plot(x);\nDBG> next\n",
         "\n* one\n  * two\n> plot(x);\nDBG> next\n\n"},
        {"help error: no leading line feed", 0, "Help error, no such topic\n==x==\n",
         "Help error, no such topic\nx\n-\n\n"},
        {"no exact matches", 1, "No exact matches found, try ?#12 (plot)\n 1. plot\n2. plots\nother\n",
         "\nNo exact matches found, try ?#12 (plot)\n 1. plot\n2. plots\nother\n\n"},
        {"a page without a line feed", 0, "plain", "\nplain\n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        ttyPagedHelp(r.text.c_str(), r.colour, &g_context);
        EXPECT_EQ(Shown(), r.shown);
    }
}

TEST_F(Pager, PagedHelpStartsAFreshPageAndReportsSkippedLines)
{
    g_typist.keys = "q";
    Rows(30);
    ttyPagedHelp("help\n", 0, &g_context);
    // The leading line feed still meets the suppressed page, and counts.
    EXPECT_EQ(Trace(Shown()), "1-23 P skipping skipped8 [help\n] [\n]");
}

} // namespace
