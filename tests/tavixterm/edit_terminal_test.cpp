// The line editor in a real terminal: tmux types into the test driver
// edit_driver as a person would; the screen, its colours and the cursor
// column are read back from the pane.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "host/command.h"
#include "host/filesys.h"
#include "host/platform.h"
#include "host/testing.h"
#include "terminal_screen.h"

namespace {

std::string EditDriver()
{
    char *exe = host_executable_path();
    std::string dir = exe ? exe : "";
    std::free(exe);
    size_t cut = dir.find_last_of(HOST_IS_WINDOWS ? "\\/" : "/");
    return dir.substr(0, cut == std::string::npos ? 0 : cut + 1) + "edit_driver" HOST_PROGRAM_SUFFIX;
}

// Runs edit_session.sh in the given mode with the driver, its arguments
// after; the pane's screen is left in out/screen.
int RunSession(const char *mode, const std::string &out, const std::string &arguments)
{
    const std::string run = "bash " + host_shell_quote(EDIT_SESSION_SCRIPT) + " " + mode + " " +
                            host_shell_quote(out.c_str()) + " " + host_shell_quote(EditDriver().c_str()) + " " +
                            arguments;
    return host_shell_run(run.c_str());
}

// Where the cursor stood, as a column of the pane, at each moment the
// session script noted.
struct Cursor {
    const char *moment;
    const char *column;
};

void ExpectCursors(const std::string &out, std::initializer_list<Cursor> cursors)
{
    for (const Cursor &c : cursors)
        EXPECT_EQ(SlurpFile(out + "/cursor-" + c.moment), c.column) << c.moment;
}

// How many screen lines are exactly the given text.
int LinesWithText(const std::vector<ScreenLine> &lines, const std::string &text)
{
    int n = 0;
    for (const ScreenLine &line : lines)
        n += LineText(line) == text;
    return n;
}

// The first screen line whose text begins with the given text.
const ScreenLine *FindLine(const std::vector<ScreenLine> &lines, const std::string &start)
{
    for (const ScreenLine &line : lines)
        if (LineText(line).compare(0, start.size(), start) == 0)
            return &line;
    return nullptr;
}

TEST(EditorTerminal, KeysScreenColoursAndCompletionAsAPersonTypes)
{
    if (!TerminalAvailable())
        GTEST_SKIP() << "no tmux";
    const std::string dir = hosttest_temp_dir();
    const std::string out = dir + "/session";
    const int status = RunSession("posix", out, "80 " + host_shell_quote((dir + "/log.txt").c_str()));
    const std::string screen = SlurpFile(out + "/screen");
    ASSERT_EQ(status, 0) << screen;
    EXPECT_EQ(SlurpFile(out + "/status"), "0\n");

    ExpectCursors(out, {
        {"emacs", "5\n"},    // "> Xab" after Home X End Left Ctrl-K
        {"delete", "3\n"},   // "> acd" after Home Right Delete
        {"find", "7\n"},     // banana, Esc 0 2fa ;
        {"recalled", "2\n"}, // a recalled line starts with the cursor at its start
        {"home", "2\n"},     // a long line after Home
    });

    const std::vector<ScreenLine> lines = RenderScreen(screen);
    auto has = [&](const std::string &text) { return LinesWithText(lines, text) > 0; };
    const std::string digits = "0123456789012345678901234567890123456789";
    EXPECT_TRUE(has("> " + digits.substr(0, 39) + "\\")) << "a finished screen line ends in a backslash\n" << screen;
    EXPECT_TRUE(has("----")) << "Home gives ---- and a redraw";
    for (const char *text : {"[Xab]", "[acd]", "[XYcd]", "[banana]", "[sol1]", "[plot]", "[int]", "[quit]",
                             "[help( \"plot\");]", "shell-ran", "!", "int", "integer", "intersect"})
        EXPECT_TRUE(has(text)) << text << "\n" << screen;

    // echo 1 on a terminal with an echo file: the log has the line, the
    // screen only the edited line.
    EXPECT_EQ(LinesWithText(lines, "> Xab"), 1) << screen;
    const std::string log = SlurpFile(dir + "/log.txt");
    EXPECT_NE(log.find("> Xab\n"), std::string::npos) << log;
    EXPECT_NE(log.find("> ?plot\n"), std::string::npos) << log;
    // The prompt shown while a line is edited is the console's alone: the
    // log has each line once, after its own prompt.
    EXPECT_NE(log.find("\n> Xab\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("> > "), std::string::npos) << log;

    const ScreenLine *coloured = FindLine(lines, "> if x then");
    ASSERT_NE(coloured, nullptr) << screen;
    const Look keyword{12, -1}; // the default map's general keywords
    EXPECT_EQ((*coloured)[2].look, keyword) << "if";
    EXPECT_EQ((*coloured)[7].look, keyword) << "then";
    EXPECT_NE((*coloured)[5].look, keyword) << "x";
    hosttest_remove_tree(dir);
}

// No screen width, or one wider than the pane of 40 columns: a long line
// recalled after a short one is edited in the pane's columns, not drawn
// over itself where the pane wraps it.
TEST(EditorTerminal, ALongLineInAPaneNarrowerThanTheScreenWidth)
{
    if (!TerminalAvailable())
        GTEST_SKIP() << "no tmux";
    for (const char *width : {"0", "100"}) {
        const std::string dir = hosttest_temp_dir();
        const std::string out = dir + "/session";
        const int status = RunSession("narrow", out, width);
        const std::string screen = SlurpFile(out + "/screen");
        ASSERT_EQ(status, 0) << width << "\n" << screen;
        EXPECT_EQ(SlurpFile(out + "/status"), "0\n");
        ExpectCursors(out, {
            {"recalled", "2\n"}, // at the start of the recalled line
            {"typed", "3\n"},    // after the X typed at its start
            {"end", "20\n"},     // after the Y typed two characters before the end
        });
        const std::vector<ScreenLine> lines = RenderScreen(screen);
        // 37 columns after the prompt; the finished screen line of each
        // entered line and the end of the last one as it was edited.
        EXPECT_EQ(LinesWithText(lines, "> Xabcdefghij := 111111111122222222223\\"), 2) << width << "\n" << screen;
        EXPECT_EQ(LinesWithText(lines, "> 33333333344444444Y44"), 1) << width << "\n" << screen;
        hosttest_remove_tree(dir);
    }
}

// The pane made narrower while a line is edited, which the terminal wraps:
// the line is drawn again below, in the pane's new columns, and the keys
// typed next act where the cursor is shown.
TEST(EditorTerminal, APaneMadeNarrowerWhileALineIsEdited)
{
    if (!TerminalAvailable())
        GTEST_SKIP() << "no tmux";
    const std::string dir = hosttest_temp_dir();
    const std::string out = dir + "/session";
    const int status = RunSession("resize", out, "0");
    const std::string screen = SlurpFile(out + "/screen");
    ASSERT_EQ(status, 0) << screen;
    EXPECT_EQ(SlurpFile(out + "/status"), "0\n");
    ExpectCursors(out, {
        {"typed", "3\n"},  // after the X typed at the start of the line
        {"middle", "5\n"}, // after the Y typed after two characters
    });
    const std::vector<ScreenLine> lines = RenderScreen(screen);
    // 37 columns after the prompt at 40, 27 at 30: the finished screen line
    // of each entered line begins with what was typed.
    EXPECT_EQ(LinesWithText(lines, "> Xabcdefghij := 111111111122222222223\\"), 1) << screen;
    EXPECT_EQ(LinesWithText(lines, "> abYcdefghij := 11111111112\\"), 1) << screen;
    for (const char *text : {"[Xabcdefghij := 1111111111222222222233333333334444444444]",
                             "[abYcdefghij := 1111111111222222222233333333334444444444]", "[quit]"})
        EXPECT_TRUE(LinesWithText(lines, text) > 0) << text << "\n" << screen;
    hosttest_remove_tree(dir);
}

// Characters of several bytes typed one at a time on a console of 20
// columns: the scrolled line is cut between characters, and the cursor
// steps over whole ones.
TEST(EditorTerminal, CharactersOfSeveralBytesScrollAndEditWhole)
{
    if (!TerminalAvailable())
        GTEST_SKIP() << "no tmux";
    const std::string dir = hosttest_temp_dir();
    const std::string out = dir + "/session";
    const int status = RunSession("characters", out, "19");
    const std::string screen = SlurpFile(out + "/screen");
    ASSERT_EQ(status, 0) << screen;
    EXPECT_EQ(SlurpFile(out + "/status"), "0\n");
    ExpectCursors(out, {
        {"middle", "7\n"},   // "> αβγ Ωé", before the last é
        {"recalled", "2\n"}, // a recalled line starts with the cursor at its start
        {"end", "8\n"},      // and End is after its six characters
        {"find", "5\n"},     // "> aèbé": f é passes è, which shares its first byte
    });
    const std::vector<ScreenLine> lines = RenderScreen(screen);
    auto has = [&](const std::string &text) { return LinesWithText(lines, text) > 0; };
    // 17 columns after the prompt: half a window, eight characters, goes
    // up as a finished line; the rest stays in the window. (The terminal
    // draws these characters two columns wide, which the editor does not
    // count: the blanks after the backslash leave some of the window as
    // it was.)
    EXPECT_NE(FindLine(lines, "> `漢字` + `\\"), nullptr) << screen;
    for (const char *text : {"> 日本語` + `中文`", "[`漢字` + `日本語` + `中文`]", "> αβγ Ωé", "[αβγ Ωé]"})
        EXPECT_TRUE(has(text)) << text << "\n" << screen;
    hosttest_remove_tree(dir);
}

} // namespace
