// Coloured line printing as a real terminal draws it: tmux shows the text of
// the uncoloured print, strings and keywords in their colours, and a string
// broken over two lines keeps its colour on the second.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "connection/ifvars.h"
#include "core/constants.h"
#include "host/command.h"
#include "host/platform.h"
#include "host/testing.h"
#include "tests/core/expression_area_fixture.h"
#include "tests/core/lineprinter_fixture.h"

namespace {

class ColouredPrint : public ExpressionArea {
protected:
    void SetUp() override
    {
        ExpressionArea::SetUp();
        InitializeOpenTavixAPI();
        initializeLumoVariables(nullptr, nullptr);
    }
};

// The drawing state of a cell: colours and attributes.
struct Look {
    int fg = -1, bg = -1;
    bool bold = false, underline = false, reverse = false;
    bool operator==(const Look &) const = default;
    bool plain() const { return *this == Look(); }
};

struct Cell {
    char ch;
    Look look;
};

void Apply(Look &look, const std::string &params)
{
    std::vector<int> p;
    std::stringstream in(params);
    for (std::string item; std::getline(in, item, ';');)
        p.push_back(item.empty() ? 0 : atoi(item.c_str()));
    if (p.empty())
        p.push_back(0);
    for (size_t k = 0; k < p.size(); k++) {
        int v = p[k];
        if (v == 0) look = Look();
        else if (v == 1) look.bold = true;
        else if (v == 4) look.underline = true;
        else if (v == 7) look.reverse = true;
        else if (v == 22) look.bold = false;
        else if (v == 24) look.underline = false;
        else if (v == 27) look.reverse = false;
        else if (v >= 30 && v <= 37) look.fg = v - 30;
        else if (v == 39) look.fg = -1;
        else if (v >= 40 && v <= 47) look.bg = v - 40;
        else if (v == 49) look.bg = -1;
        else if (v >= 90 && v <= 97) look.fg = v - 90 + 8;
        else if (v >= 100 && v <= 107) look.bg = v - 100 + 8;
        else if ((v == 38 || v == 48) && k + 2 < p.size() && p[k + 1] == 5) {
            (v == 38 ? look.fg : look.bg) = p[k + 2];
            k += 2;
        }
    }
}

std::vector<std::vector<Cell>> Render(const std::string &screen)
{
    std::vector<std::vector<Cell>> lines(1);
    Look look;
    for (size_t i = 0; i < screen.size(); i++) {
        char c = screen[i];
        if (c == '\33' && i + 1 < screen.size() && screen[i + 1] == '[') {
            size_t end = screen.find('m', i);
            Apply(look, screen.substr(i + 2, end - i - 2));
            i = end;
        } else if (c == '\n') {
            lines.emplace_back();
        } else {
            lines.back().push_back({c, look});
        }
    }
    return lines;
}

std::string Text(const std::vector<Cell> &line)
{
    std::string s;
    for (const Cell &c : line)
        s += c.ch;
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

std::string Slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What tmux shows for the bytes written.
std::string Terminal(const std::string &bytes)
{
    const std::string dir = hosttest_temp_dir();
    const std::string text = dir + "/printed", screen = dir + "/screen", socket = dir + "/tmux";
    std::ofstream(text, std::ios::binary) << bytes << "\n\33[mEND\n";
    const std::string tmux = "TERM=xterm-256color tmux -f /dev/null -S " + host_shell_quote(socket.c_str());
    std::string shown;
    if (host_shell_run((tmux + " new-session -d -x 60 -y 10 " +
                        host_shell_quote(("cat " + host_shell_quote(text.c_str()) + "; sleep 30").c_str()))
                           .c_str()) == 0) {
        for (int tries = 0; tries < 100 && shown.find("END") == std::string::npos; tries++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            host_shell_run((tmux + " capture-pane -p -e -t 0 > " + host_shell_quote(screen.c_str())).c_str());
            shown = Slurp(screen);
        }
        host_shell_run((tmux + " kill-server").c_str());
    }
    hosttest_remove_tree(dir);
    return shown;
}

TEST_F(ColouredPrint, DrawnByARealTerminal)
{
    if (HOST_IS_WINDOWS || host_shell_run("tmux -V > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "tmux is not available here";
    ALGEB x = node(LIST, {seq({Str("a rather long string"), node(AND, {N("p"), N("q")}), N("a b")})});
    const int width = 20;
    std::string plain = printTavix(x, 0, width).text;
    std::string coloured = printTavix(x, PRINT_COLOURS, width).text;
    ASSERT_NE(plain, coloured);

    std::string shown = Terminal(coloured);
    ASSERT_NE(shown.find("END"), std::string::npos) << shown;
    std::vector<std::vector<Cell>> screen = Render(shown);

    // the same text as without colours, line by line
    std::stringstream expected(plain);
    size_t row = 0;
    for (std::string line; std::getline(expected, line); row++) {
        ASSERT_LT(row, screen.size());
        EXPECT_EQ(Text(screen[row]), line) << shown;
    }

    // "[" plain; the string coloured on both of its lines, the continuation
    // mark in a colour of its own; "and" in the keyword colour
    ASSERT_GE(screen.size(), 3u);
    const std::vector<Cell> &first = screen[0], &second = screen[1];
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first[0].ch, '[');
    EXPECT_TRUE(first[0].look.plain());
    const Look stringColour = first[1].look;
    EXPECT_FALSE(stringColour.plain());
    const Cell &mark = first[Text(first).size() - 1];
    EXPECT_EQ(mark.ch, '\\');
    EXPECT_NE(mark.look, stringColour);
    EXPECT_EQ(second[0].look, stringColour) << "the string's colour after the break";
    bool sawKeyword = false;
    for (const std::vector<Cell> &line : screen) {
        std::string t = Text(line);
        size_t at = t.find("and");
        if (at == std::string::npos)
            continue;
        sawKeyword = true;
        EXPECT_FALSE(line[at].look.plain());
        EXPECT_NE(line[at].look, stringColour);
        EXPECT_TRUE(line[at + 3].look.plain());
    }
    EXPECT_TRUE(sawKeyword) << shown;
}

} // namespace
