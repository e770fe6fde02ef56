// The message formatter: every placeholder, the ordinals, the cap on a long
// argument and the line breaking, on payloads built as the kernel sends them.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "host/testing.h"
#include "connection/ifvars.h"
#include "core/constants.h"
#include "core/lineprinter.h"
#include "core/longstring.h"
#include "core/memarea.h"
#include "core/numbers.h"
#include "core/uniquetab.h"
#include "tavixterm/messages.h"
#include "tavixterm/state.h"
#include "tavixterm/stream_output.h"

namespace {

ALGEB N(const char *text) { return naminstall(text); }
ALGEB S(const char *text) { return strinstall(text); }
ALGEB I(SWORD v) { return ImmInt(v); }

ALGEB Seq(std::vector<ALGEB> items)
{
    ALGEB seq = newl2((ALGEB)items.size() + 1, HDR(EXPSEQ));
    for (size_t i = 0; i < items.size(); i++)
        DAGWords(seq)[i + 1] = items[i];
    return seq;
}

class Messages : public ::testing::Test {
protected:
    IFVars saved;
    FILE *savedUnit = nullptr;
    void SetUp() override
    {
        saved = defaultLumoVariables;
        savedUnit = w_unit;
        CreateDAGArea();
        InitializeOpenTavixAPI();
        defaultLumoVariables.screenWidth = 80;
        defaultLumoVariables.errorBreak = 1;
        defaultLumoVariables.ansiColour = 0;
    }
    void TearDown() override
    {
        defaultLumoVariables = saved;
        w_unit = savedUnit;
    }
    /* What show() writes to the output unit. */
    template <typename Show> std::string Shown(Show show)
    {
        FILE *unit = hosttest_tmpfile();
        if (unit == nullptr) {
            ADD_FAILURE() << "no temporary file";
            return {};
        }
        w_unit = unit;
        show();
        fflush(unit);
        rewind(unit);
        char shown[256] = {0};
        size_t n = fread(shown, 1, sizeof shown - 1, unit);
        fclose(unit);
        w_unit = savedUnit;
        return std::string(shown, n);
    }
    static std::string Format(ALGEB payload, const char *prefix = nullptr, int64_t wrap = 0)
    {
        MessageText m;
        msgInit(&m);
        formatMessage(&m, payload, prefix);
        msgWrap(&m, wrap);
        std::string out = m.text;
        msgDispose(&m);
        return out;
    }
};

TEST_F(Messages, Placeholders)
{
    struct Case {
        const char *why;
        std::vector<ALGEB> payload;
        const char *prefix;
        const char *expected;
    };
    const Case cases[] = {
        {"procedure", {N("f"), S("invalid subscript selector")}, "Error", "Error, (in f) invalid subscript selector\n"},
        {"raw and quoted", {I(0), S("%1 is %2, %+2 or %+1"), N("x"), S("abc")}, nullptr, "x is abc, \"abc\" or x\n"},
        {"number past the arguments", {I(0), S("%3 of %1"), N("a"), N("b")}, nullptr, "%3 of a\n"},
        {"grows past them digit by digit", {I(0), S("%12"), N("a")}, nullptr, "%12\n"},
        {"percent at the end", {I(0), S("100%")}, nullptr, "100%\n"},
        {"unknown letter", {I(0), S("%x and %-x and %+")}, nullptr, "%x and %-x and %+\n"},
        {"doubled", {I(0), S("100%%")}, nullptr, "100%\n"},
        {"all", {I(0), S("[%0] [%-0]"), N("a"), I(2)}, nullptr, "[a, 2] [a, 2]\n"},
        {"all quoted", {I(0), S("%+0"), S("s"), N("n")}, nullptr, "\"s\", n\n"},
        {"all of none", {I(0), S("f%0")}, nullptr, "f()\n"},
        {"range", {I(0), S("%{2..}"), N("a"), N("b"), N("c")}, nullptr, "b, c\n"},
        {"quoted range", {I(0), S("%{+2..}"), N("a"), S("b"), S("c")}, nullptr, "\"b\", \"c\"\n"},
        {"range past the end", {I(0), S("%{3..}"), N("a")}, nullptr, "%{3..}\n"},
        {"choice zero", {I(0), S("%{1|none|one|many}"), I(0)}, nullptr, "none\n"},
        {"choice one", {I(0), S("%{1|none|one|many}"), I(1)}, nullptr, "one\n"},
        {"choice other", {I(0), S("%{1|none|one|many} left"), I(7)}, nullptr, "many left\n"},
        {"choice of empty text", {I(0), S("[%{1||one|many}]"), I(0)}, nullptr, "[]\n"},
        {"two bars", {I(0), S("%{1|a|b}"), I(0)}, nullptr, "%{1|a|b}\n"},
        {"no closing brace", {I(0), S("%{1|a|b|c"), I(0)}, nullptr, "%{1|a|b|c\n"},
        {"non-negative kind", {I(4), S("plain")}, "Warning", "Warning, plain\n"},
        {"big positive kind", {NewInteger(INT64_MAX), S("plain")}, nullptr, "plain\n"},
        {"negative kind", {I(-2), S("m")}, nullptr, "(in -2) m\n"},
        {"string kind in quotes", {S("p q"), S("m")}, nullptr, "(in \"p q\") m\n"},
        {"template a name", {I(0), N("named %1"), I(5)}, nullptr, "named 5\n"},
        {"lone prefix", {I(0)}, "Warning", "Warning, "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Format(Seq(c.payload), c.prefix), c.expected) << c.why;
}

TEST_F(Messages, Ordinals)
{
    const std::pair<SWORD, const char *> cases[] = {
        {1, "1st"},    {2, "2nd"},    {3, "3rd"},     {4, "4th"},     {0, "0th"},     {11, "11th"},
        {12, "12th"},  {13, "13th"},  {21, "21st"},   {22, "22nd"},   {23, "23rd"},   {101, "101st"},
        {111, "111th"}, {112, "112th"}, {1013, "1013th"}, {1042, "1042nd"},
    };
    for (const auto &[n, text] : cases)
        EXPECT_EQ(Format(Seq({I(0), S("%-1 time"), I(n)})), std::string(text) + " time\n") << n;
    EXPECT_EQ(Format(Seq({I(0), S("%-1 time"), N("n")})), "n-th time\n");
    EXPECT_EQ(Format(Seq({I(0), S("%-1"), I(-3)})), "-3-th\n");
    EXPECT_EQ(Format(Seq({I(0), S("%-1"), S("k")})), "k-th\n");
}

// An argument stops at four screen widths with "...", and the message goes
// on after it; each argument has its own count.
TEST_F(Messages, LongArgumentIsCut)
{
    defaultLumoVariables.screenWidth = 10;
    std::string big(100, 'x');
    std::string cut = std::string(37, 'x') + "...";
    EXPECT_EQ(Format(Seq({I(0), S("v=%1 tail %2"), S(big.c_str()), S(big.c_str())})),
              "v=" + cut + " tail " + cut + "\n");
    EXPECT_EQ(Format(Seq({I(0), S("%1"), S(std::string(40, 'y').c_str())})), std::string(40, 'y') + "\n");
    // The ordinal's fallback starts its count at 3, leaving room for "-th".
    EXPECT_EQ(Format(Seq({I(0), S("%-1"), N(std::string(39, 'z').c_str())})),
              std::string(34, 'z') + "...-th\n");
    defaultLumoVariables.screenWidth = 0;
    EXPECT_EQ(Format(Seq({I(0), S("%1"), S(big.c_str())})), big + "\n");
}

// With no screen width only an interrupt stops an argument, which can be
// text without end: a shared part prints at every use. One that comes while
// the argument prints cuts it as the width would; one that came before the
// message leaves it whole, for the message may be the answer to it.
TEST_F(Messages, AnInterruptCutsAnArgumentWhileItPrints)
{
    defaultLumoVariables.screenWidth = 0;
    // f(a, a) nested: 2^depth leaves from depth nodes, over a megabyte at 18
    auto doubling = [](int depth) {
        ALGEB a = N("x");
        for (int i = 0; i < depth; i++)
            a = newFUNCTION(N("f"), Seq({a, a}));
        return a;
    };
    // the printer's calls as the formatter makes them, with Ctrl-C after
    // the twentieth character
    MessageText m;
    msgInit(&m);
    struct Run {
        MessageText *m;
        int written;
    } run = {&m, 0};
    PrintTavix(
        doubling(18),
        [](void *data, int ch) {
            Run *r = static_cast<Run *>(data);
            if (++r->written == 20)
                ttyInterrupted = 1;
            msgAppendChar(r->m, ch);
        },
        msgPrintError, INT_MAX, 0, 0, &run);
    ttyInterrupted = 0;
    std::string cut = m.text;
    msgDispose(&m);
    // nineteen characters, the last three made "..."
    EXPECT_EQ(cut.substr(0, 100), "f(f(f(f(f(f(f(f(...") << cut.size() << " characters";

    ttyInterrupted = 1;
    std::string whole = Format(Seq({I(0), S("interrupted in %1"), doubling(2)}));
    ttyInterrupted = 0;
    EXPECT_EQ(whole, "interrupted in f(f(x,x),f(x,x))\n");
}

// The cut counts characters, not bytes, and never leaves half of one: a
// text of accents, of CJK or of emoji stops after as many characters as
// one of letters, and what is left of it is still UTF-8.
TEST_F(Messages, LongArgumentIsCutBetweenCharacters)
{
    defaultLumoVariables.screenWidth = 10;
    auto times = [](const char *c, int n) {
        std::string out;
        for (int i = 0; i < n; i++)
            out += c;
        return out;
    };
    const std::pair<std::string, std::string> cases[] = {
        {times("\xC3\xA9", 100), times("\xC3\xA9", 37) + "..."},                      // two bytes each
        {"a" + times("\xC3\xA9", 100), "a" + times("\xC3\xA9", 36) + "..."},          // off by one byte
        {times("\xE6\xBC\xA2", 50), times("\xE6\xBC\xA2", 37) + "..."},             // three
        {times("\xF0\x9F\x98\x80", 41), times("\xF0\x9F\x98\x80", 37) + "..."},   // four
        {times("\xC3\xA9", 40), times("\xC3\xA9", 40)},                               // fits
    };
    for (const auto &[value, shown] : cases)
        EXPECT_EQ(Format(Seq({I(0), S("<%1>"), S(value.c_str())})), "<" + shown + ">\n") << value;
    // Bytes that continue no character are no UTF-8: they count, and the
    // cut still comes.
    std::string stray = Format(Seq({I(0), S("<%1>"), S(times("\x80", 1000).c_str())}));
    EXPECT_LT(stray.size(), 60u);
    EXPECT_EQ(stray.substr(stray.size() - 5), "...>\n");
}

// A print error of an argument is shown on its own as a printing error, and
// the message still comes out.
TEST_F(Messages, PrintErrorOfAnArgument)
{
    ALGEB unprintable = new2(HDR(CONTROL), I(1));
    std::string text;
    std::string shown = Shown([&] { text = Format(Seq({I(0), S("a %1 b"), unprintable}), "Error"); });
    EXPECT_EQ(shown.rfind("Printing error, ", 0), 0u) << shown << "|" << text;
    EXPECT_EQ(text.substr(0, 9), "Error, a ");
    EXPECT_EQ(text.substr(text.size() - 3), " b\n");
}

// tavixterm's own messages (a help topic not found, a printing or plotting
// error) are plain text, not templates: a percent sign in them, typed by
// the user as part of a topic, shows as it is.
TEST_F(Messages, OwnMessagesShowTheirPercentSigns)
{
    struct Case {
        void (*show)(void *, const char *);
        const char *message;
        const char *shown;
    };
    const Case cases[] = {
        {ttyHelpError, "help for `abc%%def` not found", "Help error, help for `abc%%def` not found\n"},
        {ttyHelpError, "help for `x%0y` not found", "Help error, help for `x%0y` not found\n"},
        {ttyHelpError, "help for `50%` not found", "Help error, help for `50%` not found\n"},
        {ttyPrintError, "%-0 and %+0 and %1", "Printing error, %-0 and %+0 and %1\n"},
        {ttyPlotError, "bad %{0..} %%", "Plotting error, bad %{0..} %%\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Shown([&] { c.show(nullptr, c.message); }), c.shown) << c.message;
}

TEST_F(Messages, Wrap)
{
    struct Case {
        const char *text;
        int64_t width;
        const char *expected;
    };
    const Case cases[] = {
        {"aaaa bbbb cccc dddd eeee ffff\n", 10, "aaaa bbbb\ncccc dddd\neeee ffff\n"},
        {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n", 20, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n"},
        {"ab xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n", 20, "ab\nxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n"},
        {"aaaa\tbbbb\tcccc\tdddd\n", 5, "aaaa\tbbbb\tcccc\tdddd\n"},
        {"aaaaaaaaaa\nbb cc dd\n", 5, "aaaaaaaaaa\nbb cc\ndd\n"},
        {"aaaa bbbb cccc\n", 0, "aaaa bbbb cccc\n"},
    };
    for (const Case &c : cases) {
        MessageText m;
        msgInit(&m);
        m.text = AppendStringToString(m.text, c.text);
        msgWrap(&m, c.width);
        EXPECT_EQ(std::string(m.text), c.expected) << c.text;
        msgDispose(&m);
    }
}

} // namespace
