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

    // the same text as without colours, line by line
    std::stringstream expected(plain);
    size_t row = 0;
    for (std::string line; std::getline(expected, line); row++) {
        ASSERT_LT(row, screen.size());
        EXPECT_EQ(LineText(screen[row]), line) << shown;
    }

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

} // namespace
