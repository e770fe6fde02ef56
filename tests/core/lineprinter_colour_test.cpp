// Coloured line printing as a real terminal draws it: tmux shows the text of
// the uncoloured print, strings and keywords in their colours, and a string
// broken over two lines keeps its colour on the second.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "connection/ifvars.h"
#include "core/constants.h"
#include "tests/core/expression_area_fixture.h"
#include "tests/core/lineprinter_fixture.h"
#include "tests/host/terminal_screen.h"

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

// The screen shows the text of the uncoloured print, line by line.
void ExpectTextOf(const std::string &plain, const std::vector<ScreenLine> &screen, const std::string &shown)
{
    std::stringstream expected(plain);
    size_t row = 0;
    for (std::string line; std::getline(expected, line); row++) {
        ASSERT_LT(row, screen.size());
        EXPECT_EQ(LineText(screen[row]), line) << shown;
    }
}

TEST_F(ColouredPrint, DrawnByARealTerminal)
{
    if (!TerminalAvailable())
        GTEST_SKIP() << "tmux is not available here";
    ALGEB x = node(LIST, {seq({Str("a rather long string"), node(AND, {N("p"), N("q")}), N("a b")})});
    const int width = 20;
    std::string plain = printTavix(x, 0, width).text;
    std::string coloured = printTavix(x, PRINT_COLOURS, width).text;
    ASSERT_NE(plain, coloured);

    std::string shown = ShowInTerminal(coloured, 60, 10);
    ASSERT_NE(shown.find("END"), std::string::npos) << shown;
    std::vector<ScreenLine> screen = RenderScreen(shown);

    ExpectTextOf(plain, screen, shown);

    // "[" plain; the string coloured on both of its lines, the continuation
    // mark in a colour of its own; "and" in the keyword colour
    ASSERT_GE(screen.size(), 3u);
    const ScreenLine &first = screen[0], &second = screen[1];
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first[0].ch, '[');
    EXPECT_TRUE(first[0].look.plain());
    const Look stringColour = first[1].look;
    EXPECT_FALSE(stringColour.plain());
    const ScreenCell &mark = first[LineText(first).size() - 1];
    EXPECT_EQ(mark.ch, '\\');
    EXPECT_NE(mark.look, stringColour);
    EXPECT_EQ(second[0].look, stringColour) << "the string's colour after the break";
    bool sawKeyword = false;
    for (const ScreenLine &line : screen) {
        std::string t = LineText(line);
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

// The position of word on the screen (its first occurrence), as row and column.
bool FindWord(const std::vector<ScreenLine> &screen, const std::string &word, size_t *row, size_t *column)
{
    for (size_t r = 0; r < screen.size(); r++) {
        size_t at = LineText(screen[r]).find(word);
        if (at != std::string::npos) {
            *row = r;
            *column = at;
            return true;
        }
    }
    return false;
}

TEST_F(ColouredPrint, KeywordsOfAProgramInTheirSlotsColours)
{
    if (!TerminalAvailable())
        GTEST_SKIP() << "tmux is not available here";
    // proc (x) local y; try return procname catch: error "m" end try; _loc[5] end proc
    ALGEB proc = newl2(11, HDR(PROC));
    for (int i = 1; i < 11; i++)
        DAGWords(proc)[i] = GetNULL();
    DAGWords(proc)[1] = seq({N("x")});
    DAGWords(proc)[2] = seq({N("y")});
    ALGEB attempt = node(TRY, {node(RETURN, {node(PARAM, {(ALGEB)-2})}), GetNULL(), node(ERROR, {Str("m")})});
    DAGWords(proc)[5] = node(STATSEQ, {attempt, node(LOCAL, {(ALGEB)5})});
    std::string plain = printTavix(proc, 1 << PRINT_INDENT_SHIFT).text;
    std::string coloured = printTavix(proc, PRINT_COLOURS | 1 << PRINT_INDENT_SHIFT).text;
    std::string shown = ShowInTerminal(coloured, 60, 12);
    ASSERT_NE(shown.find("END"), std::string::npos) << shown;
    std::vector<ScreenLine> screen = RenderScreen(shown);
    ExpectTextOf(plain, screen, shown);
    // words of one slot share a look; every slot has its own
    const std::vector<std::vector<const char *>> slots = {
        {"proc", "end proc"}, {"local"}, {"return"}, {"try", "catch", "error", "end try"}, {"_loc"}, {"procname"}};
    std::vector<Look> looks;
    for (const auto &words : slots) {
        Look first{};
        for (size_t i = 0; i < words.size(); i++) {
            size_t r, c;
            ASSERT_TRUE(FindWord(screen, words[i], &r, &c)) << words[i] << "\n" << shown;
            const Look look = screen[r][c].look;
            EXPECT_FALSE(look.plain()) << words[i];
            if (i == 0)
                first = look;
            else
                EXPECT_EQ(look, first) << words[i];
        }
        for (const Look &other : looks)
            EXPECT_NE(first, other) << words[0];
        looks.push_back(first);
    }
    // the name x and the string are not keywords
    size_t r, c;
    ASSERT_TRUE(FindWord(screen, "( x )", &r, &c));
    EXPECT_TRUE(screen[r][c + 2].look.plain());
}

} // namespace
