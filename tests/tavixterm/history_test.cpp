// The command history: the ring and its positions, the "!!" meta-commands
// as the editor runs them (the meta line already in the ring), and the
// history file in the system's text mode, loaded and saved.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "connection/ifvars.h"
#include "host/command.h"
#include "host/platform.h"
#include "host/textfile.h"
#include "host/testing.h"
#include "host/utf8.h"
#include "tavixterm/history.h"
#include "tavixterm/output.h"
#include "test_files.h"

namespace {

typedef std::vector<std::string> Lines;

const std::string kEol = HOST_IS_WINDOWS ? "\r\n" : "\n";

// Lines as the system's text mode writes them.
std::string TextOf(const Lines &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + kEol;
    return text;
}

void WriteBytes(const std::string &path, const std::string &bytes)
{
    FILE *f = fopenUTF8(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The ring's entries, oldest first.
Lines Entries()
{
    Lines lines;
    for (int n = historyRing.count; n >= 1; n--)
        lines.push_back(historyGet(n));
    return lines;
}

// What reaches the console while f runs; colour changes show as <XXXX>
// (the console attribute) when the recorder is the console.
std::string Console(const std::function<void()> &f)
{
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return WithoutCR(testing::internal::GetCapturedStdout());
}

// How many names a folder lists (. and .. among them); -1 when it cannot.
int NamesIn(const std::string &folder)
{
    int count = 0;
    char **names = ListDirectory(folder.c_str(), &count);
    if (names == nullptr)
        return -1;
    for (int i = 0; i < count; i++)
        free(names[i]);
    free(names);
    return count;
}

uint16_t g_attribute = 0x0007;
int RecordRead(void *, uint16_t *attribute)
{
    *attribute = g_attribute;
    return 1;
}
int RecordWrite(void *, uint16_t attribute)
{
    g_attribute = attribute;
    std::printf("<%04X>", attribute);
    return 1;
}
const HostAttributeSink kRecorder = {nullptr, RecordRead, RecordWrite};

class History : public ::testing::Test {
protected:
    std::string dir, file;
    char colours[256];

    void SetUp() override
    {
        initializeLumoVariables(nullptr, nullptr);
        dir = hosttest_temp_dir();
        file = dir + "/history";
        SetFile(file);
        Reset();
    }
    void TearDown() override
    {
        Reset();
        ttySetAttributeSink(nullptr);
        initializeLumoVariables(nullptr, nullptr);
        hosttest_remove_tree(dir);
    }
    static void SetFile(const std::string &path)
    {
        std::snprintf(defaultLumoVariables.historyFile, sizeof defaultLumoVariables.historyFile, "%s", path.c_str());
    }
    // No ring, and the file not read yet: as a new run finds it.
    static void Reset()
    {
        defaultLumoVariables.historySize = 0;
        historyResize();
        historyRing.loaded = 0;
    }
    // A run's start: the ring made and the history file loaded.
    static void Start(int size = 100)
    {
        defaultLumoVariables.historySize = size;
        historyResize();
    }
    static void Type(const Lines &lines)
    {
        for (const std::string &line : lines)
            historyAdd(line.c_str(), 0);
    }
    int Meta(const std::string &line)
    {
        historyAdd(line.c_str(), 0);
        return historyMetaCommand(line.c_str(), colours, sizeof colours);
    }
};

TEST_F(History, RingKeepsTheNewestLinesAcrossResizes)
{
    Start(3);
    Type({"a", "b", "c", "d"});
    EXPECT_EQ(Entries(), (Lines{"b", "c", "d"}));
    EXPECT_EQ(historyRing.runCount, 3);
    defaultLumoVariables.historySize = 2;
    historyResize();
    EXPECT_EQ(Entries(), (Lines{"c", "d"}));
    Type({"e"});
    EXPECT_EQ(Entries(), (Lines{"d", "e"}));
    defaultLumoVariables.historySize = 5;
    historyResize();
    Type({"f"});
    EXPECT_EQ(Entries(), (Lines{"d", "e", "f"}));
    defaultLumoVariables.historySize = 0;
    historyResize();
    EXPECT_FALSE(historyReady());
    Type({"g"});
    EXPECT_EQ(historyGet(1), nullptr);
    EXPECT_EQ(historyRing.count, 0);
}

TEST_F(History, ALoneTerminatorEndsTheStatementBeforeIt)
{
    struct Case {
        Lines typed;
        Lines entries;
        const char *why;
    };
    const std::vector<Case> cases = {
        {{"x := 1", ";"}, {"x := 1;"}, "joined"},
        {{"x := 1  ", ";\n"}, {"x := 1;"}, "trailing blanks and the line end go"},
        {{"x := 1", ":"}, {"x := 1:"}, "the colon too"},
        {{"x := 1;", ";"}, {"x := 1;", ";"}, "the statement has its terminator"},
        {{"x := 1:  ", ";"}, {"x := 1:  ", ";"}, "a colon counts as one"},
        {{"?help", ";"}, {"?help", ";"}, "help lines take none"},
        {{"  !dir", ";"}, {"  !dir", ";"}, "shell lines take none"},
        {{"x := 1", ";;"}, {"x := 1", ";;"}, "two characters are a line"},
        {{";"}, {";"}, "nothing to join to"},
    };
    for (const Case &c : cases) {
        Reset();
        Start();
        Type(c.typed);
        EXPECT_EQ(Entries(), c.entries) << c.why;
    }
}

TEST_F(History, AShorterTextKeepsTheEntrysBuffer)
{
    Start(2);
    Type({std::string(100, 'a'), "b"});
    const char *buffer = historyRing.entries[0].text;
    Type({"c"});   // over the oldest, in its buffer
    EXPECT_EQ(historyRing.entries[0].text, buffer);
    EXPECT_EQ(Entries(), (Lines{"b", "c"}));
    historyAdd(historyGet(1), 2);   // a text over another of its own
    EXPECT_EQ(Entries(), (Lines{"c", "c"}));
}

TEST_F(History, PositionsAndSearchesSkipMetaCommandLines)
{
    Start();
    Type({"sin(1)", "cos(2)", "!!! sin", "tan(3)"});
    struct Case {
        int from;
        const char *pattern;
        int found, position;
        const char *why;
    };
    const std::vector<Case> searches = {
        {0, "sin", 1, 4, "past the meta line to the oldest"},
        {0, "cos", 1, 3, "the newest one that has it"},
        {1, "cos", 1, 3, "from an entry, older ones"},
        {3, "cos", 1, 0, "none older: back to the typed line"},
        {0, "zzz", 0, 0, "from the typed line: not found"},
        {4, "sin", 1, 0, "from the oldest: back at once"},
        {-1, "sin", 1, 0, "from before the newest: back at once"},
    };
    for (const Case &c : searches) {
        int position = c.from;
        EXPECT_EQ(historySearch(&position, c.pattern), c.found) << c.why;
        EXPECT_EQ(position, c.position) << c.why;
    }
    EXPECT_EQ(historyOlder(0), 1);
    EXPECT_EQ(historyOlder(3), 4);
    EXPECT_EQ(historyOlder(4), 0);
    EXPECT_EQ(historyNewer(0), 4);
    EXPECT_EQ(historyNewer(1), 0);
    EXPECT_TRUE(historyIsMeta("!!! sin"));
    EXPECT_FALSE(historyIsMeta("!dir"));
}

// A run that loaded two lines and typed three, then the meta line.
TEST_F(History, MetaCommandsListPlayStepAndDrop)
{
    struct Case {
        const char *line;
        int answer;
        std::string console;
        std::optional<Lines> after;   // none: the ring as it was
        const char *why;
    };
    const Lines before = {"old1", "old2", "x := sin(1);", "y := 2;", "z := cos(3);"};
    const std::vector<Case> cases = {
        {"!!=", 0, "<< x := sin(1);\n<< y := 2;\n<< z := cos(3);\n", std::nullopt, "this run's lines"},
        {"!!= 2", 0, "<< y := 2;\n<< z := cos(3);\n", std::nullopt, "the two before the meta line"},
        {"!!list 5", 0, "<< old1\n<< old2\n<< x := sin(1);\n<< y := 2;\n<< z := cos(3);\n", std::nullopt, "long form"},
        {"!!! 2", 3, "", std::nullopt, "two real lines and the meta line"},
        {"!!!/sin", 4, "", std::nullopt, "from the newest line containing sin"},
        {"!!!sin", 4, "", std::nullopt, "the slash may be left out"},
        {"!!!", 4, "", std::nullopt, "this run's lines"},
        {"!!play", 4, "", std::nullopt, "long form of !"},
        {"!!pla", 0, "\a", std::nullopt, "no such long form"},
        {"!!. 1", -2, "", std::nullopt, "step"},
        {"!!step", -4, "", std::nullopt, "long form of ."},
        {"!!- 2", 0, "", Lines{"old1", "old2", "x := sin(1);"}, "the meta line and two"},
        {"!!-", 0, "", Lines{"old1", "old2", "x := sin(1);", "y := 2;"}, "the meta line and one"},
        {"!!drop 10", 0, "", Lines{}, "everything"},
        {"!!", 0, "", std::nullopt, "stop"},
        {"!!stop", 0, "", std::nullopt, "long form of stop"},
        {"!!  ", 0, "", std::nullopt, "trailing blanks go first"},
        {"!!<", 0, "\a", std::nullopt, "read wants a name"},
        {"!!>   ", 0, "\a", std::nullopt, "save wants a name"},
        {"!!#", 0, "\a", std::nullopt, "no such command"},
    };
    for (const Case &c : cases) {
        Reset();
        WriteBytes(file, TextOf({"old1", "old2"}));
        Start();
        Type({"x := sin(1);", "y := 2;", "z := cos(3);"});
        int answer = 0;
        EXPECT_EQ(Console([&] { answer = Meta(c.line); }), c.console) << c.why;
        EXPECT_EQ(answer, c.answer) << c.why;
        Lines unchanged = before;
        unchanged.push_back(c.line);
        EXPECT_EQ(Entries(), c.after.value_or(unchanged)) << c.why;
    }
}

TEST_F(History, ListingNumbersTheLinesWithNumberlines)
{
    Start();
    Type({"x := sin(1);", "!!= 1", "y := 2;", "z := cos(3);"});
    defaultLumoVariables.numberLines = 1;
    EXPECT_EQ(Console([&] { Meta("!!="); }), "(*3*) x := sin(1);\n(*2*) y := 2;\n(*1*) z := cos(3);\n");
}

// The first line of a run names lines of the file's: the run's count
// becomes what it names, so that the lines played count as this run's.
TEST_F(History, AMetaLineFirstInARunTakesItsLinesIntoTheRun)
{
    WriteBytes(file, TextOf({"a;", "b;", "c;"}));
    Start();
    EXPECT_EQ(Meta("!!! 2"), 3);
    EXPECT_EQ(historyRing.runCount, 3);
    EXPECT_EQ(Console([&] { Meta("!!="); }), "<< b;\n<< c;\n");
}

TEST_F(History, ReadReplacesThisRunsLinesAndAppendAddsToThem)
{
    const std::string other = dir + "/other";
    WriteBytes(file, TextOf({"old"}));
    WriteBytes(other, TextOf({"p;", "q;"}));
    Start();
    Type({"x;"});
    EXPECT_EQ(Meta("!!+ " + other), 0);
    EXPECT_EQ(Entries(), (Lines{"old", "x;", "!!+ " + other, "p;", "q;"}));
    EXPECT_EQ(Meta("!!read " + other), 0);
    EXPECT_EQ(Entries(), (Lines{"old", "p;", "q;"}));
    EXPECT_EQ(historyRing.runCount, 2);
    // An empty file is read like any other: this run's lines go.
    const std::string empty = dir + "/empty";
    WriteBytes(empty, "");
    EXPECT_EQ(Meta("!!< " + empty), 0);
    EXPECT_EQ(Entries(), (Lines{"old"}));
    EXPECT_EQ(historyRing.runCount, 0);
}

TEST_F(History, SaveCommandWritesThisRunsLinesWithoutMetaLines)
{
    WriteBytes(file, TextOf({"old"}));
    Start();
    Type({"x := 1;", "!!= 1", "y := 2;"});
    const std::string saved = dir + "/f";
    EXPECT_EQ(Meta("!!> " + saved), 0);
    EXPECT_EQ(ReadFile(saved), TextOf({"x := 1;", "y := 2;"}));
}

// The editor runs a line as a meta-command by its first non-blank
// characters; the ring must know it as one by the same rule, or a listing
// shows it, a save keeps it, and a playback takes it and runs it again.
TEST_F(History, AMetaLineIsKnownAfterTheBlanksBeforeIt)
{
    const struct {
        const char *text;
        bool meta;
    } cases[] = {
        {"!!! sin", true}, {"  !!=", true}, {"\t!!play", true}, {" \t !!", true},
        {"!dir", false},   {" !dir", false}, {"x := 1; !!", false}, {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(historyIsMeta(c.text) != 0, c.meta) << "'" << c.text << "'";

    Start();
    Type({"x := 1;", "  !!= 1", "y := 2;", "\t!!!"});
    EXPECT_EQ(Console([&] { Meta("!!="); }), "<< x := 1;\n<< y := 2;\n");
    EXPECT_EQ(historySpecifier("2", 0), 5) << "the two real lines past three meta lines";
    const std::string saved = dir + "/f";
    EXPECT_EQ(Meta("!!> " + saved), 0);
    EXPECT_EQ(ReadFile(saved), TextOf({"x := 1;", "y := 2;"}));
}

// The bell of a meta-command that cannot act is a sound for the console;
// in the echo log it would be a control character, which makes an HTML log
// one that its readers refuse.
TEST_F(History, TheBellOfAMetaCommandStaysOutOfTheEchoLog)
{
    Start();
    const std::string log = dir + "/log.html";
    std::snprintf(defaultLumoVariables.echoFile, sizeof defaultLumoVariables.echoFile, "%s", log.c_str());
    ASSERT_EQ(InitializeEchoFile(&defaultLumoVariables), 1);
    const std::string before = ReadFile(log);
    for (const char *line : {"!!pla", "!!<", "!!#"})
        EXPECT_EQ(Console([&] { Meta(line); }), "\a") << line;
    EXPECT_EQ(Console([&] { ttyPutString(TTY_CONSOLE, "x\n"); }), "x\n");
    EXPECT_EQ(ReadFile(log).substr(before.size()), "x" + kEol) << "the log goes on after them, without them";
    defaultLumoVariables.echoFile[0] = '\0';
}

TEST_F(History, FailuresAreReportedInTheirColourWithTheSystemsText)
{
    defaultLumoVariables.ansiColour = 1;
    ttySetAttributeSink(&kRecorder);
    Start();
    Type({"x;"});
    // Red and bright is the error colour, white the normal one.
    EXPECT_EQ(Console([&] { Meta("!!> /no/such/dir/f"); }),
              "<000C>Error, failed to save session history: No such file or directory<0007>\n");
    EXPECT_EQ(Console([&] { Meta("!!< /no/such/dir/f"); }),
              "<000C>Error, failed to load session history: No such file or directory<0007>\n");
    EXPECT_EQ(Entries(), (Lines{"x;", "!!> /no/such/dir/f", "!!< /no/such/dir/f"})) << "a failed read changes nothing";

    // The session's own file: a warning, in yellow.
    defaultLumoVariables.ansiColour = 0;
    SetFile(dir + "/no/such/dir/history");
    EXPECT_EQ(Console([&] { historySave(nullptr); }),
              "Warning, failed to save command history: No such file or directory\n");
}

TEST_F(History, AFileThatCannotBeReadLeavesTheRingAsItWas)
{
    Start();
    Type({"x;"});
    // A folder opens on some systems and fails at the first read.
    std::string console = Console([&] { Meta("!!< " + dir); });
    EXPECT_EQ(console.rfind("Error, failed to load session history: ", 0), 0u) << console;
    EXPECT_GT(console.size(), 41u);
    EXPECT_EQ(console.back(), '\n');
    EXPECT_EQ(Entries(), (Lines{"x;", "!!< " + dir}));

    Reset();
    SetFile(dir);
    console = Console([] { Start(); });
    EXPECT_EQ(console.rfind("Warning, failed to load command history: ", 0), 0u) << console;
    Reset();
    SetFile(dir + "/missing");
    EXPECT_EQ(Console([] { Start(); }), "") << "a missing history file is no failure";
}

TEST_F(History, HelpIsWrittenWithItsMarkup)
{
    const char *const lines[] = {"!!= specifier   - list lines (list)\n",
                                 "The `specifier` and ~K~ and \"!!\" and ?topic here, not?this.\n",
                                 "~/~`text`     - search\n", nullptr};
    EXPECT_EQ(Console([&] { historyHelp(lines); }), "!!= specifier   - list lines (list)\n"
                                                      "The specifier and K and \"!!\" and ?topic here, not?this.\n"
                                                      "/text     - search\n");
    defaultLumoVariables.ansiColour = 1;
    ttySetAttributeSink(&kRecorder);
    // Keywords bright blue (0009), operands red (0004), the rest normal.
    EXPECT_EQ(Console([&] { historyHelp(lines); }),
              "<0007><0009>!!=<0004> specifier   <0007>- list lines (<0009>list<0007>)\n"
              "The <0004>specifier<0007> and <0009>K<0007> and \"<0009>!!<0007>\" and <0009>?topic<0007> here, "
              "not?this.\n<0009>/<0007><0004>text<0007>     - search\n");
}

TEST_F(History, MetaHelpListsEveryCommand)
{
    Start();
    const std::string help = Console([&] { Meta("!!help"); });
    EXPECT_EQ(help.rfind("\nThe sequence \"!!\" at the beginning", 0), 0u) << help;
    EXPECT_NE(help.find("\nThe specifier is optional. If present, it can be an integer, N, referring to\n"),
              std::string::npos);
    EXPECT_NE(help.find("!!< filename    - read file into session history (read)\n"), std::string::npos);
    EXPECT_EQ(help.substr(help.size() - 43), "\nType ?edit_history for more information.\n\n");
}

// ---- the file ----

TEST_F(History, LoadAndSaveRoundTripByteForByte)
{
    const Lines lines = {"x := 1;",
                         "",
                         "## Mon 2026-Jan-05 10:00:00",
                         "  f := proc(x) x^2 end proc;",
                         "?help",
                         "!dir",
                         "s := \"caf\xC3\xA9\";\t# \xE2\x88\x9A tab kept",
                         "y := 2:"};
    WriteBytes(file, TextOf(lines));
    Start();
    EXPECT_EQ(Entries(), lines);
    Type({"new;"});
    historySave(nullptr);
    Lines more = lines;
    more.push_back("new;");
    EXPECT_EQ(ReadFile(file), TextOf(more));
    EXPECT_EQ(NamesIn(dir), 3) << "nothing of the temporary file is left beside it: . .. history";
}

TEST_F(History, ControlBytesBecomeBlanksWhileTabsAndUtf8Stay)
{
    WriteBytes(file, "a\x01" "b\x1b[31mc\x7f\n\xC3\xA9\tz\n" + std::string("nul\0byte\n", 9));
    Start();
    EXPECT_EQ(Entries(), (Lines{"a b [31mc\x7f", "\xC3\xA9\tz", "nul byte"}));
}

// A file edited or merged by hand can hold any byte. None of them ends the
// file early (the Windows run-time's text mode takes Ctrl-Z for the end, and
// the next save would then drop every line after it), a line ends at LF or
// CR LF on both hosts, and the UTF-8 mark an editor may save first is not
// taken into the first line.
TEST_F(History, EveryLineLoadsWhateverBytesItHoldsAndCrLfEndsALine)
{
    struct Case {
        const char *why;
        std::string bytes;
        Lines entries;
    };
    const Case cases[] = {
        {"Ctrl-Z in a line, lines after it", "a\x1a" "b\nnext\nlast\n", {"a b", "next", "last"}},
        {"Ctrl-Z alone on a line", "\x1a\nnext\n", {" ", "next"}},
        {"CR LF line ends", "a\r\nb c\r\n\r\nd", {"a", "b c", "", "d"}},
        {"a CR inside a line", "a\rb\r\n", {"a b"}},
        {"two CRs before the LF", "a\r\r\nb\n", {"a ", "b"}},
        {"a CR ending the file", "a\r", {"a "}},
        {"a UTF-8 mark before the first line", "\xEF\xBB\xBF" "a := 1;\r\nb\r\n", {"a := 1;", "b"}},
        {"a UTF-8 mark alone", "\xEF\xBB\xBF", {}},
        {"the same bytes later are text", "a\n\xEF\xBB\xBF" "b\n", {"a", "\xEF\xBB\xBF" "b"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        Reset();
        WriteBytes(file, c.bytes);
        Start();
        EXPECT_EQ(Entries(), c.entries);
    }
    // The save after such a load keeps every line.
    Reset();
    WriteBytes(file, "one\x1a\ntwo\n");
    Start();
    Type({"three"});
    historySave(nullptr);
    EXPECT_EQ(ReadFile(file), TextOf({"one ", "two", "three"}));
}

TEST_F(History, LongLinesArriveInChunks)
{
    const std::string chunk(HISTORY_LINE_CHUNK, 'x');
    WriteBytes(file, TextOf({std::string(20000, 'x'), "next", chunk, "last"}));
    Start();
    EXPECT_EQ(Entries(), (Lines{chunk, std::string(20000 - HISTORY_LINE_CHUNK, 'x'), "next", chunk, "last"}));
    // A line of exactly one chunk brings no empty entry, so saving does not
    // grow the file by a blank line each run.
    Reset();
    WriteBytes(file, TextOf({chunk, "last"}));
    Start();
    EXPECT_EQ(Entries(), (Lines{chunk, "last"}));
    historySave(nullptr);
    EXPECT_EQ(ReadFile(file), TextOf({chunk, "last"}));
}

// A chunk ends between two characters: one of several bytes that the
// chunk's end would cut goes whole into the next chunk, so that no entry,
// and no line of the file saved from them, holds half of one.
TEST_F(History, ALongLineIsCutBetweenCharacters)
{
    const size_t full = HISTORY_LINE_CHUNK;
    const struct {
        size_t before; // 'x' bytes before the character
        std::string character;
        size_t first; // the bytes of the first entry
        const char *why;
    } cases[] = {
        {full - 1, "\xC3\xA9", full - 1, "two bytes, the first last in the chunk"},
        {full - 2, "\xE4\xB8\xA4", full - 2, "three bytes, two in the chunk"},
        {full - 3, "\xF0\x9F\x98\x80", full - 3, "four bytes, three in the chunk"},
        {full - 2, "\xC3\xA9", full, "two bytes that fit end the chunk"},
        {full - 1, "\xC3" "a", full, "a lone first byte stays"},
        {full - 1, "\xFF\xA9", full, "a byte that begins nothing stays"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        Reset();
        const std::string line = std::string(c.before, 'x') + c.character + "yz";
        WriteBytes(file, TextOf({line, "next"}));
        Start();
        EXPECT_EQ(Entries(), (Lines{line.substr(0, c.first), line.substr(c.first), "next"}));
    }
}

TEST_F(History, TheLastLineEndingTheSessionIsNotKept)
{
    struct Case {
        Lines typed;
        Lines file;
        const char *why;
    };
    const std::vector<Case> cases = {
        {{"x;", "quit;"}, {"a", "x;"}, "quit with its terminator"},
        {{"x;", "  stop  "}, {"a", "x;"}, "stop among blanks"},
        {{"x;", "done :"}, {"a", "x;"}, "done and a colon"},
        {{"x;", "quit; x"}, {"a", "x;", "quit; x"}, "more than quit"},
        {{"x;", "Quit;"}, {"a", "x;", "Quit;"}, "case counts"},
        {{"x;", "quit;;"}, {"a", "x;", "quit;;"}, "one terminator only"},
        {{"quit"}, {"a"}, "a run that only quits"},
        {{}, {"a"}, "a run that typed nothing"},
        {{"!!= 1", "y;"}, {"a", "y;"}, "meta lines are never written"},
    };
    for (const Case &c : cases) {
        Reset();
        WriteBytes(file, TextOf({"a"}));
        Start();
        Type(c.typed);
        historySave(nullptr);
        EXPECT_EQ(ReadFile(file), TextOf(c.file)) << c.why;
    }
}

TEST_F(History, ARunThatOnlyQuitsLeavesATimeStampedFileAsItWas)
{
    const std::string before = TextOf({"a;", "b;"});
    defaultLumoVariables.historyTimeStamp = 1;
    for (const Lines &typed : {Lines{"quit;"}, Lines{}}) {
        Reset();
        WriteBytes(file, before);
        Start();
        ASSERT_EQ(historyRing.count, 3);
        EXPECT_TRUE(std::regex_match(std::string(historyGet(1)),
                                     std::regex("## [A-Z][a-z]{2} [0-9]{4}-[A-Z][a-z]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
            << historyGet(1);
        EXPECT_EQ(historyRing.runCount, 0);
        Type(typed);
        historySave(nullptr);
        EXPECT_EQ(ReadFile(file), before);
    }
    // A run that did something keeps its stamp.
    Reset();
    WriteBytes(file, before);
    Start();
    const std::string stamp = historyGet(1);
    Type({"c;", "quit"});
    historySave(nullptr);
    EXPECT_EQ(ReadFile(file), TextOf({"a;", "b;", stamp, "c;"}));
}

TEST_F(History, TheFileHasTheSystemsLineEndsAndLoadsBackTheSame)
{
    Start();
    Type({"a", "b c", "\xC3\xA9"});
    historySave(nullptr);
    EXPECT_EQ(ReadFile(file), HOST_IS_WINDOWS ? "a\r\nb c\r\n\xC3\xA9\r\n" : "a\nb c\n\xC3\xA9\n");
    Reset();
    Start();
    EXPECT_EQ(Entries(), (Lines{"a", "b c", "\xC3\xA9"}));
}

TEST_F(History, AWriteFailureMidSaveLeavesTheOldFile)
{
    const std::string before = TextOf({"keep me"});
    WriteBytes(file, before);
    Start(5000);
    for (int i = 0; i < 2000; i++)
        Type({"line " + std::to_string(i) + " of a history longer than the limit;"});
    if (!hosttest_limit_file_size(16384))
        GTEST_SKIP() << "no file-size limit here";
    std::string console = Console([] { historySave(nullptr); });
    hosttest_limit_file_size(-1);
    EXPECT_EQ(console, "Warning, failed to save command history: File too large\n");
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_EQ(NamesIn(dir), 3) << "the cut-off temporary file is removed";
}

// The new file is written, but cannot take the place of what has the
// name (a folder here): the folder stays, and the new file goes.
TEST_F(History, ASaveThatCannotReplaceTheFileLeavesItAndNoTemporaryFile)
{
    const std::string folder = dir + "/taken";
    const std::u16string wide(folder.begin(), folder.end());   // the temporary folder's name is ASCII
    ASSERT_TRUE(hosttest_make_dir(folder.c_str(), wide.c_str()));
    Start();
    Type({"x;"});
    SetFile(folder);
    std::string console = Console([] { historySave(nullptr); });
    EXPECT_EQ(console.rfind("Warning, failed to save command history: ", 0), 0u) << console;
    EXPECT_GT(console.size(), 43u) << "the system's text follows";
    EXPECT_EQ(NamesIn(dir), 3) << ". .. taken";
    EXPECT_EQ(NamesIn(folder), 2);
}

// Another process reading the history file as this one saves (a second
// session loading it at its start, another program looking at it): the save
// waits the moment it takes to let go, where an open file cannot be
// replaced, instead of failing and losing this session's lines.
TEST_F(History, ASaveWaitsForAReaderToLetGoOfTheFile)
{
    struct Case {
        const char *who;
        FILE *(*open)(const char *path);
    };
    const Case cases[] = {
        {"a session loading it", [](const char *path) { return host_text_open(path, "r"); }},
        {"another program", [](const char *path) { return fopenUTF8(path, "rb"); }},
    };
    for (const Case &c : cases) {
        Reset();
        WriteBytes(file, TextOf({"theirs"}));
        Start();
        Type({"mine;"});
        FILE *reader = c.open(file.c_str());
        ASSERT_NE(reader, nullptr) << c.who;
        auto letGo = std::async(std::launch::async, [reader] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::fclose(reader);
        });
        std::string console = Console([] { historySave(nullptr); });
        letGo.wait();
        EXPECT_EQ(console, "") << c.who;
        EXPECT_EQ(ReadFile(file), TextOf({"theirs", "mine;"})) << c.who;
        EXPECT_EQ(NamesIn(dir), 3) << c.who << ": . .. history, and no temporary file";
    }
}

// A session starting while another saves again and again (a new file
// renamed over the old one each time) loads the old file or the new one,
// whole, every time: a load that failed would leave the ring empty, and this
// session's save at its end would then replace everyone's history with its
// own few lines.
TEST_F(History, ALoadWhileAnotherSessionSavesFindsAWholeFile)
{
    const Lines versions[] = {{"one"}, {"two", "three"}};
    WriteBytes(file, TextOf(versions[0]));
    std::atomic<bool> saving{true}, loading{true};
    std::atomic<int> saves{0};
    auto other = std::async(std::launch::async, [&] {
        for (int i = 1; i <= 300 && loading; i++) {
            std::string temp, target;
            FILE *f = host_text_create_beside(file.c_str(), temp, target);
            if (f == nullptr)
                break;
            for (const std::string &line : versions[i % 2])
                std::fprintf(f, "%s\n", line.c_str());
            if (std::fclose(f) == 0 && host_rename_replacing(temp.c_str(), target.c_str()) == 0)
                saves++;
            else
                unlinkUTF8(temp.c_str());
        }
        saving = false;
    });
    int loads = 0, failed = 0;
    std::string console = Console([&] {
        while ((saving || loads == 0) && loads < 3000) {
            Reset();
            Start();
            loads++;
            Lines seen = Entries();
            failed += seen != versions[0] && seen != versions[1];
        }
        loading = false;
    });
    other.wait();
    EXPECT_TRUE(console.empty()) << console.substr(0, 200);
    EXPECT_GT(saves, 0);
    EXPECT_EQ(failed, 0) << "of " << loads << " loads";
    EXPECT_EQ(NamesIn(dir), 3) << ". .. history";
}

// Saving writes a new file and renames it over: a history file that is a
// link stays one, and the file keeps its permissions.
TEST_F(History, SavingKeepsALinkAndThePermissions)
{
    if (HOST_IS_WINDOWS)
        GTEST_SKIP() << "POSIX links and modes";
    const std::string real = dir + "/real";
    WriteBytes(real, TextOf({"a"}));
    ASSERT_TRUE(hosttest_symlink(real, file));
    ASSERT_EQ(host_shell_run(("chmod 640 " + host_shell_quote(real.c_str())).c_str()), 0);
    Start();
    Type({"b"});
    historySave(nullptr);
    EXPECT_EQ(ReadFile(real), TextOf({"a", "b"}));
    EXPECT_EQ(host_shell_run(("test -L " + host_shell_quote(file.c_str())).c_str()), 0);
    EXPECT_EQ(host_shell_run(("test \"$(stat -c %a " + host_shell_quote(real.c_str()) + ")\" = 640").c_str()), 0);
}

// The history holds what was typed: a history file the save creates is its
// owner's to read alone, whatever the process's mask allows.
TEST_F(History, ANewHistoryFileIsReadableByItsOwnerOnly)
{
    if (HOST_IS_WINDOWS)
        GTEST_SKIP() << "POSIX modes (a Windows file takes its folder's access list)";
    Start();
    Type({"secret := 42;"});
    const int mask = hosttest_set_umask(022);
    historySave(nullptr);
    hosttest_set_umask(mask);
    EXPECT_EQ(ReadFile(file), TextOf({"secret := 42;"}));
    EXPECT_EQ(host_shell_run(("test \"$(stat -c %a " + host_shell_quote(file.c_str()) + ")\" = 600").c_str()), 0);
}

// The new file exists before it is given the old one's mode: anyone who
// opens it while it is more open than that keeps the handle, and reads the
// history through it once it is written. Mode changes refused, the file
// saved shows the mode it was made with, which must be no more open than an
// owner-only history file.
TEST_F(History, TheNewFileIsNeverMoreOpenThanAnOwnerOnlyHistoryFile)
{
    if (HOST_IS_WINDOWS)
        GTEST_SKIP() << "POSIX modes (a Windows file takes its folder's access list)";
    WriteBytes(file, TextOf({"old;"}));
    ASSERT_EQ(host_shell_run(("chmod 600 " + host_shell_quote(file.c_str())).c_str()), 0);
    Start();
    Type({"secret := 42;"});
    const int mask = hosttest_set_umask(022);
    const int cannotRefuse = 2;
    EXPECT_EXIT(
        {
            if (!hosttest_refuse_mode_changes())
                std::_Exit(cannotRefuse);
            historySave(nullptr);
            std::_Exit(0);
        },
        [](int status) { return testing::ExitedWithCode(0)(status) || testing::ExitedWithCode(cannotRefuse)(status); },
        "");
    hosttest_set_umask(mask);
    if (ReadFile(file) == TextOf({"old;"}))
        GTEST_SKIP() << "mode changes cannot be refused here";
    EXPECT_EQ(ReadFile(file), TextOf({"old;", "secret := 42;"}));
    EXPECT_EQ(host_shell_run(("test \"$(stat -c %a " + host_shell_quote(file.c_str()) + ")\" = 600").c_str()), 0);
}

// A history file named in a folder everyone may write (/tmp) may be a link
// that someone else put there: saving must not follow it into the file it
// names (the user's own, which the save would replace). A link of the
// user's own there is followed as anywhere.
TEST_F(History, ALinkAnotherUserPutInASharedFolderIsNotFollowed)
{
    if (HOST_IS_WINDOWS)
        GTEST_SKIP() << "POSIX links and owners";
    const std::string shared = dir + "/shared";
    ASSERT_EQ(host_shell_run(("mkdir -m 1777 " + host_shell_quote(shared.c_str())).c_str()), 0);
    const struct {
        const char *owner; // of the link; null: this user
        bool followed;
    } cases[] = {{"nobody", false}, {nullptr, true}};
    for (const auto &c : cases) {
        const std::string name = c.owner ? c.owner : "own";
        const std::string target = dir + "/" + name + "-file", link = shared + "/" + name + "-history";
        WriteBytes(target, TextOf({"precious"}));
        ASSERT_TRUE(hosttest_symlink(target, link));
        if (c.owner && host_shell_run(("chown -h " + std::string(c.owner) + " " + host_shell_quote(link.c_str()) +
                                       " 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "no other user to own the link";
        Reset();
        SetFile(link);
        Start();
        Type({"x;"});
        std::string console = Console([] { historySave(nullptr); });
        EXPECT_EQ(console, c.followed ? "" : "Warning, failed to save command history: Permission denied\n") << name;
        EXPECT_EQ(ReadFile(target), c.followed ? TextOf({"precious", "x;"}) : TextOf({"precious"})) << name;
        EXPECT_EQ(host_shell_run(("test -L " + host_shell_quote(link.c_str())).c_str()), 0) << name;
    }
}

// A history file named in a folder everyone may write may be a file that
// someone else put there, open to all: the save must neither replace it nor
// make its new file beside it with that file's mode, which let the other
// user open the new file and read the history (even when the rename was
// then refused). The user's own file there is saved as anywhere.
TEST_F(History, AFileAnotherUserPutInASharedFolderIsNotReplaced)
{
    if (HOST_IS_WINDOWS)
        GTEST_SKIP() << "POSIX owners and modes";
    const std::string shared = dir + "/shared";
    ASSERT_EQ(host_shell_run(("mkdir -m 1777 " + host_shell_quote(shared.c_str())).c_str()), 0);
    const struct {
        const char *owner; // of the file; null: this user
        bool saved;
    } cases[] = {{"nobody", false}, {nullptr, true}};
    for (const auto &c : cases) {
        const std::string name = c.owner ? c.owner : "own";
        const std::string target = shared + "/" + name + "-history";
        WriteBytes(target, TextOf({"theirs"}));
        ASSERT_EQ(host_shell_run(("chmod 666 " + host_shell_quote(target.c_str())).c_str()), 0);
        if (c.owner && host_shell_run(("chown " + std::string(c.owner) + " " + host_shell_quote(target.c_str()) +
                                       " 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "no other user to own the file";
        const int before = NamesIn(shared);
        Reset();
        SetFile(target);
        Start();
        Type({"x;"});
        std::string console = Console([] { historySave(nullptr); });
        EXPECT_EQ(console, c.saved ? "" : "Warning, failed to save command history: Permission denied\n") << name;
        EXPECT_EQ(ReadFile(target), c.saved ? TextOf({"theirs", "x;"}) : TextOf({"theirs"})) << name;
        EXPECT_EQ(NamesIn(shared), before) << name << ": no new file left";
    }
}

// The new file beside the history file: the name with its suffix, cut so
// that a folder entry can hold it, never inside a character or the folder.
TEST(HistoryTemporaryName, StaysWithinAFolderEntry)
{
    const std::string e = "\xC3\xA9";   // two bytes
    std::string e125, e121;
    for (int i = 0; i < 125; i++)
        e125 += e;
    for (int i = 0; i < 121; i++)
        e121 += e;
    const std::string folder300(300, 'f');
    struct Case {
        std::string target, wanted, why;
    } cases[] = {
        {"/home/h/.tavix_history", "/home/h/.tavix_history.tmp123-4-56", "a short name keeps all of it"},
        {"history", "history.tmp123-4-56", "a name without a folder"},
        {"/d/" + std::string(250, 'h'), "/d/" + std::string(243, 'h') + ".tmp123-4-56",
         "a long name is cut to 255 bytes with the suffix"},
        {"/d/" + e125, "/d/" + e121 + ".tmp123-4-56", "the cut falls before a character it would split"},
        {"/" + folder300 + "/h", "/" + folder300 + "/h.tmp123-4-56", "the folder is never cut"},
    };
    for (const Case &c : cases) {
        std::string name = host_text_temp_name(c.target, 123, 4, 56);
        EXPECT_EQ(name, c.wanted) << c.why;
        EXPECT_LE(name.size() - (name.find_last_of('/') + 1), 255u) << c.why;
    }
}

// A name that the system takes takes a saved history as well, however
// little room it leaves for the new file's suffix. (Named from the folder
// it is in: the setting holds 259 characters, the folder's path and all.)
TEST_F(History, AHistoryFileWithALongNameIsSaved)
{
    const std::string name(250, 'h');
    char here[4096];
    ASSERT_NE(getcwdUTF8(here, sizeof here), nullptr);
    ASSERT_EQ(chdirUTF8(dir.c_str()), 0);
    Start();
    Type({"a;", "b;"});
    SetFile(name);
    std::string console = Console([] { historySave(nullptr); });
    ASSERT_EQ(chdirUTF8(here), 0);
    EXPECT_EQ(console, "");
    EXPECT_EQ(ReadFile(dir + "/" + name), TextOf({"a;", "b;"}));
    EXPECT_EQ(NamesIn(dir), 3) << "no temporary file left";
}

// A history file that the user may not write (made read-only to keep it as
// it is) is left as it is, as an open for writing would leave it: the save
// fails, although the folder would let a new file be renamed over it.
TEST_F(History, AHistoryFileThatMayNotBeWrittenIsLeftAlone)
{
    if (HOST_IS_WINDOWS)
        GTEST_SKIP() << "POSIX modes";
    const std::string before = TextOf({"kept;"});
    WriteBytes(file, before);
    ASSERT_EQ(host_shell_run(("chmod 444 " + host_shell_quote(file.c_str()) + " && chmod 777 " +
                              host_shell_quote(dir.c_str())).c_str()), 0);
    Start();
    Type({"new;"});
    bool ran = false;
    std::string console = Console([&] { ran = hosttest_as_ordinary_user([] { historySave(nullptr); }); });
    if (!ran)
        GTEST_SKIP() << "no ordinary user to run as";
    EXPECT_EQ(console, "Warning, failed to save command history: Permission denied\n");
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_EQ(NamesIn(dir), 3) << ". .. history";
}

// The same on Windows, where a file is kept as it is by its read-only
// attribute: the save is refused before a new file is made. The system
// itself refuses to rename over such a file and to delete a read-only new
// one, so a new file made first stayed behind at every end of a session
// (Wine, which renames over it, replaced the kept file instead).
TEST_F(History, AReadOnlyHistoryFileIsLeftAloneWithNothingBesideIt)
{
    if (!HOST_IS_WINDOWS)
        GTEST_SKIP() << "the read-only attribute; POSIX modes are tested above";
    const std::string before = TextOf({"kept;"});
    WriteBytes(file, before);
    namespace fs = std::filesystem;
    fs::permissions(fs::u8path(file), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    Start();
    Type({"new;"});
    std::string console = Console([] { historySave(nullptr); });
    fs::permissions(fs::u8path(file), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(console, "Warning, failed to save command history: Permission denied\n");
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_EQ(NamesIn(dir), 3) << ". .. history";
}

// A history file the user may write, in a folder that takes no new file
// from the user: the file is written where it is, as an open for writing
// would write it, rather than the save failing for want of a file beside it.
TEST_F(History, AFileInAFolderThatTakesNoNewFileIsWrittenInPlace)
{
    if (HOST_IS_WINDOWS)
        GTEST_SKIP() << "POSIX modes";
    WriteBytes(file, TextOf({"kept;"}));
    ASSERT_EQ(host_shell_run(("chmod 666 " + host_shell_quote(file.c_str()) + " && chmod 555 " +
                              host_shell_quote(dir.c_str())).c_str()), 0);
    Start();
    Type({"new;"});
    bool ran = false;
    std::string console = Console([&] { ran = hosttest_as_ordinary_user([] { historySave(nullptr); }); });
    ASSERT_EQ(host_shell_run(("chmod 755 " + host_shell_quote(dir.c_str())).c_str()), 0);
    if (!ran)
        GTEST_SKIP() << "no ordinary user to run as";
    EXPECT_EQ(console, "");
    EXPECT_EQ(ReadFile(file), TextOf({"kept;", "new;"}));
    EXPECT_EQ(NamesIn(dir), 3) << ". .. history";
}

// The null device named as the history file, to keep none: each save
// writes into it, without a word and without a file left anywhere. On
// Windows a device name keeps naming the device with an extension added
// (NUL.tmp...), where the new file would be made to be renamed over it,
// which the system refuses.
TEST_F(History, TheNullDeviceNamedAsTheFileTakesTheSaveSilently)
{
    const std::string here = dir + (HOST_IS_WINDOWS ? "\\" : "/");
    const std::vector<std::string> names =
        HOST_IS_WINDOWS ? std::vector<std::string>{"NUL", "nul.txt", here + "Nul", "C:NUL"}
                        : std::vector<std::string>{"/dev/null"};
    char saved[4096];
    ASSERT_NE(getcwdUTF8(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdirUTF8(dir.c_str()), 0);
    for (const std::string &name : names) {
        Reset();
        SetFile(name);
        Start();
        Type({"a;", "b;"});
        std::string console = Console([] { historySave(nullptr); });
        EXPECT_EQ(console, "") << name;
        EXPECT_EQ(NamesIn(dir), 2) << name << ": nothing made in the working folder";
    }
    ASSERT_EQ(chdirUTF8(saved), 0);
}

// A pipe (like a device: the null device, to keep no history) named as the
// history file takes the text itself and stays what it is; renaming a new
// file over it would put a plain file in its place.
TEST_F(History, APipeNamedAsTheFileTakesTheTextAndStays)
{
    if (HOST_IS_WINDOWS)
        GTEST_SKIP() << "POSIX named pipes";
    Start();
    Type({"a;", "b;"});
    const std::string pipe = dir + "/pipe";
    const std::string isPipe = "test -p " + host_shell_quote(pipe.c_str());
    ASSERT_EQ(host_shell_run(("mkfifo " + host_shell_quote(pipe.c_str())).c_str()), 0);
    SetFile(pipe);

    // With no reader the save fails at once instead of waiting for one.
    std::string console = Console([] { historySave(nullptr); });
    EXPECT_EQ(console.rfind("Warning, failed to save command history: ", 0), 0u) << console;
    EXPECT_EQ(host_shell_run(isPipe.c_str()), 0) << "still a pipe";

    // A reader gets the lines (opened for update, a pipe's open never waits).
    FILE *reader = fopenUTF8(pipe.c_str(), "r+");
    ASSERT_NE(reader, nullptr);
    console = Console([] { historySave(nullptr); });
    EXPECT_EQ(console, "");
    const std::string wanted = TextOf({"a;", "b;"});
    std::string got(wanted.size(), '\0');
    got.resize(std::fread(got.data(), 1, got.size(), reader));
    std::fclose(reader);
    EXPECT_EQ(got, wanted);
    EXPECT_EQ(host_shell_run(isPipe.c_str()), 0) << "still a pipe";
    EXPECT_EQ(NamesIn(dir), 3) << ". .. pipe";
}

// The pipe that a save writes into is met by the next run's load: with no
// writer on its other end, the load finds it empty at once instead of
// waiting for one before the first prompt.
TEST_F(History, APipeNamedAsTheFileLoadsWithoutWaitingForAWriter)
{
    if (HOST_IS_WINDOWS)
        GTEST_SKIP() << "POSIX named pipes";
    const std::string pipe = dir + "/pipe";
    ASSERT_EQ(host_shell_run(("mkfifo " + host_shell_quote(pipe.c_str())).c_str()), 0);
    SetFile(pipe);
    auto load = std::async(std::launch::async, [] { Start(); });
    bool loaded = load.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!loaded) {
        // A writer that comes and goes lets the waiting open return.
        if (FILE *writer = fopenUTF8(pipe.c_str(), "w"))
            std::fclose(writer);
        load.wait();
    }
    EXPECT_TRUE(loaded) << "the load waited for a writer";
    EXPECT_EQ(Entries(), Lines{});
}

} // namespace
