// The margin taken off a result laid out on a page of no width: rows keep
// their shape relative to one another, colour changes all stay in order.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layout/common_margin.h"

namespace {

// "^N" in a case's text is a change to colour slot N; the rest are characters.
std::vector<LaidEvent> eventsOf(const std::string &text)
{
    std::vector<LaidEvent> events;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '^' && i + 1 < text.size())
            events.push_back({true, text[++i] - '0'});
        else
            events.push_back({false, (unsigned char)text[i]});
    }
    return events;
}

std::string textOf(const std::vector<LaidEvent> &events)
{
    std::string text;
    for (const LaidEvent &e : events) {
        if (e.colour)
            text += '^', text += (char)('0' + e.value);
        else
            text += (char)e.value;
    }
    return text;
}

TEST(CommonMargin, BlanksSharedByEveryInkedRowGo)
{
    struct Case {
        const char *laid;
        const char *shown;
        const char *why;
    };
    const Case cases[] = {
        {"        x + 1\n", "x + 1\n", "one row centred"},
        {"     2\n    x  + 1\n", " 2\nx  + 1\n", "rows of different indents keep their offsets"},
        {"      a + b\n     --------\n            2\n     (c - d)\n",
         " a + b\n--------\n       2\n(c - d)\n", "a fraction"},
        {"    a\n\n  \n      \n    b\n", "a\n\n\n  \nb\n", "blank rows count for nothing and lose what they can"},
        {"  ^1  x^0\n", "^1x^0\n", "a colour change inside the margin stays"},
        {"^2   a\n ^3 b^0\n", "^2 a\n^3b^0\n", "colour changes at different places in two margins"},
        {"   ^1a^0  ^2b\n", "^1a^0  ^2b\n", "blanks after the first ink stay"},
        {"x\n   y\n", "x\n   y\n", "no margin: a row at the left edge"},
        {"   \n \n", "   \n \n", "no inked row"},
        {"", "", "nothing laid"},
        {"     x", "x", "no line feed at the end"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(textOf(withoutCommonMargin(eventsOf(c.laid))), c.shown) << c.why;
}

TEST(CommonMargin, TextWithoutColourChanges)
{
    EXPECT_EQ(textOf(withoutCommonMargin(eventsOf("   sin(x)\n   ------\n     2\n"))), "sin(x)\n------\n  2\n");
    EXPECT_EQ(textOf(withoutCommonMargin(eventsOf("a\n  b\n"))), "a\n  b\n");
}

} // namespace
