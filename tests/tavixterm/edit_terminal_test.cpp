// The line editor in a real terminal: tmux types into the test driver
// edit_driver as a person would; the screen, its colours and the cursor
// column are read back from the pane.
#include <gtest/gtest.h>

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
    const std::string run = "bash " + host_shell_quote(EDIT_SESSION_SCRIPT) + " posix " + host_shell_quote(out.c_str()) +
                            " " + host_shell_quote(EditDriver().c_str()) + " 80 " +
                            host_shell_quote((dir + "/log.txt").c_str());
    const int status = host_shell_run(run.c_str());
    const std::string screen = SlurpFile(out + "/screen");
    ASSERT_EQ(status, 0) << screen;
    EXPECT_EQ(SlurpFile(out + "/status"), "0\n");

    const struct {
        const char *moment;
        const char *column;
    } cursors[] = {
        {"emacs", "5\n"},    // "> Xab" after Home X End Left Ctrl-K
        {"delete", "3\n"},   // "> acd" after Home Right Delete
        {"find", "7\n"},     // banana, Esc 0 2fa ;
        {"recalled", "2\n"}, // a recalled line starts with the cursor at its start
        {"home", "2\n"},     // a long line after Home
    };
    for (const auto &c : cursors)
        EXPECT_EQ(SlurpFile(out + "/cursor-" + c.moment), c.column) << c.moment;

    const std::vector<ScreenLine> lines = RenderScreen(screen);
    std::vector<std::string> texts;
    for (const ScreenLine &line : lines)
        texts.push_back(LineText(line));
    auto has = [&](const std::string &text) {
        for (const std::string &t : texts)
            if (t == text)
                return true;
        return false;
    };
    const std::string digits = "0123456789012345678901234567890123456789";
    EXPECT_TRUE(has("> " + digits.substr(0, 39) + "\\")) << "a finished screen line ends in a backslash\n" << screen;
    EXPECT_TRUE(has("----")) << "Home gives ---- and a redraw";
    for (const char *text : {"[Xab]", "[acd]", "[XYcd]", "[banana]", "[sol1]", "[plot]", "[int]", "[quit]",
                             "[help( \"plot\");]", "shell-ran", "!", "int", "integer", "intersect"})
        EXPECT_TRUE(has(text)) << text << "\n" << screen;

    // echo 1 on a terminal with an echo file: the log has the line, the
    // screen only the edited line.
    int shown = 0;
    for (const std::string &t : texts)
        shown += t == "> Xab";
    EXPECT_EQ(shown, 1) << screen;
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

// Characters of several bytes typed one at a time on a console of 20
// columns: the scrolled line is cut between characters, and the cursor
// steps over whole ones.
TEST(EditorTerminal, CharactersOfSeveralBytesScrollAndEditWhole)
{
    if (!TerminalAvailable())
        GTEST_SKIP() << "no tmux";
    const std::string dir = hosttest_temp_dir();
    const std::string out = dir + "/session";
    const std::string run = "bash " + host_shell_quote(EDIT_SESSION_SCRIPT) + " characters " +
                            host_shell_quote(out.c_str()) + " " + host_shell_quote(EditDriver().c_str()) + " 19";
    const int status = host_shell_run(run.c_str());
    const std::string screen = SlurpFile(out + "/screen");
    ASSERT_EQ(status, 0) << screen;
    EXPECT_EQ(SlurpFile(out + "/status"), "0\n");
    const struct {
        const char *moment;
        const char *column;
    } cursors[] = {
        {"middle", "7\n"},   // "> αβγ Ωé", before the last é
        {"recalled", "2\n"}, // a recalled line starts with the cursor at its start
        {"end", "8\n"},      // and End is after its six characters
    };
    for (const auto &c : cursors)
        EXPECT_EQ(SlurpFile(out + "/cursor-" + c.moment), c.column) << c.moment;
    const std::vector<ScreenLine> lines = RenderScreen(screen);
    std::vector<std::string> texts;
    for (const ScreenLine &line : lines)
        texts.push_back(LineText(line));
    auto has = [&](const std::string &text) {
        for (const std::string &t : texts)
            if (t == text)
                return true;
        return false;
    };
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
