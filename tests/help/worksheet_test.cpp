// The worksheet reader and text renderer: fields, strings, skipping, the
// line wrapper, the section filter, the handlers' forms and faults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/constants.h"
#include "core/longstring.h"
#include "core/memarea.h"
#include "core/uniquetab.h"
#include "layout/layout.h"
#include "tests/help/worksheet_support.h"

namespace {

using wstest::render;

// A version object that the renderer accepts: major number 4 passes, while VERSION 1 and a VERSION
// without a number raise an error (see kErrors). It writes nothing itself, so pages that begin
// with it can be compared by their text alone.
const char *const kHead = "{VERSION 4 0 \"WORKSHEET\" \"4.0\"}";

/* ------------------------------------------------------------ strings */

struct DecodeCase {
    // Says which rule the row stands for. It is printed when a check fails and is the quickest way
    // to find the row.
    const char *why;
    const char *page;   // rendered alone at width 0, without marks
    const char *out;
};

// Top-level TEXT objects are written as they are decoded (paragraph style 0:
// no indent), so the output is the decoder's result.
const DecodeCase kDecode[] = {
    {"three octal digits", R"({TEXT 0 0 "\101\102\103"})", "ABC"},
    {"octal values wrap to a byte", R"({TEXT 0 0 "\501"})", "A"},
    {"backslash n", R"({TEXT 0 0 "a\nb"})", "a\nb"},
    {"backslash plus vanishes", R"({TEXT 0 0 "a\+b"})", "ab"},
    {"a raw line feed vanishes", "{TEXT 0 0 \"a\nb\"}", "ab"},
    {"a raw carriage return vanishes", "{TEXT 0 0 \"a\r\nb\"}", "ab"},
    {"escaped quote, backslash, braces, letters", R"({TEXT 0 0 "\"\\\{\}\q"})", "\"\\{}q"},
    {"a backslash before a raw line feed keeps the line feed", "{TEXT 0 0 \"a\\\nb\"}", "a\nb"},
    {"backslash, octal digit, non-octal: the string ends there and the rest is outside",
     R"({TEXT 0 0 "a\1x b"}{TEXT 0 0 "c"})", "a"},
    {"the early end also on the third place", R"({TEXT 0 0 "a\128"}{TEXT 0 0 "b"})", "a"},
    {"a malformed escape right before the quote ends the string there",
     R"({TEXT 0 0 "a\1"}{TEXT 0 0 "b"})", "ab"},
    {"the end of the text ends a string", R"({TEXT 0 0 "abc)", "abc"},
    {"and a backslash at the very end", R"({TEXT 0 0 "abc\)", "abc"},
    {"a closing brace inside a string is text", R"({TEXT 0 0 "a } b"}{TEXT 0 0 "!"})", "a } b!"},
    {"a backslashed brace does not count in a skip",
     R"({UNKNOWN \} {TEXT 0 0 "hidden"}}{TEXT 0 0 "shown"})", "shown"},
    {"braces in a skipped string do not count", R"({UNKNOWN "}{" {TEXT 0 0 "hidden"}}{TEXT 0 0 "shown"})",
     "shown"},
    {"a backslashed quote does not open a string in a skip",
     R"({UNKNOWN \" {TEXT 0 0 "hidden"}}{TEXT 0 0 "shown"})", "shown"},
    {"octal 377 is the byte 0xFF", R"({TEXT 0 0 "\377"})", "\xFF"},
    {"an octal NUL is no character, and the text after it stays", R"({TEXT 0 0 "a\000b"}{TEXT 0 0 "c"})", "abc"},
    {"and so is a value that wraps to NUL", R"({TEXT 0 0 "a\400b"})", "ab"},
};

// The whole renderer is run on these rows, not the string reader alone, so they also check where
// reading resumes after a string. In the row with "a\1x b", the string ends at the x, the rest is
// skipped as outside text, and its closing quote opens a string in the skip that swallows the
// second object: only "a" comes out.
TEST(WorksheetStrings, DecodeAsTheFieldSyntaxSays)
{
    for (const DecodeCase &c : kDecode) {
        // Marks are off so that the output holds decoded text only. Width 0 wraps at column 9999,
        // far beyond these strings, so no line feed in the output comes from wrapping.
        wstest::Rendered r = render(c.page, nullptr, 0, false);
        EXPECT_EQ(r.out, c.out) << c.why;
        EXPECT_EQ(r.error, "") << c.why;
    }
}

// The reader is called as if the opening quote had already been consumed, so the page starts with
// the first character of the string. Both modes must stop just behind the closing quote, not at
// the escaped one, or the caller would go on reading from the wrong place.
TEST(WorksheetStrings, ReadStringKeepsOrOnlyConsumes)
{
    for (int keep : {1, 0}) {
        wstest::Run run;
        run.page = R"(a\"b\101"rest)";
        worksheetBeginRendering(WORKSHEET_TEXT, 0, "", "");
        char *text = readWorksheetString(wstest::source, keep, &run);
        if (keep) {
            ASSERT_NE(text, nullptr);
            // \" gives a plain quote and octal 101 is 65, the letter A, so a\"b\101 decodes to
            // four characters. The caller owns the returned text and disposes of it.
            EXPECT_STREQ(text, "a\"bA");
            DisposeString(text);
        } else {
            // With keep 0 nothing is handed back, so there is nothing to dispose of, yet the same
            // characters are consumed, as the check on the remaining page shows for both modes.
            EXPECT_EQ(text, nullptr);
        }
        EXPECT_EQ(run.page.substr(run.at), "rest");
    }
}

/* ----------------------------------------------------------- integers */

struct IntegerCase {
    const char *text;
    // False when the text or the object ends before a number begins. The value is then not
    // compared.
    bool present;
    int32_t value;
    // Whether the read used up the "}" of the object, either while looking for a number or as the
    // character that ended one.
    bool closes;
    const char *rest;   // what is left unread
};

// The reader passes over whatever is neither a digit, a minus sign nor "}", then uses up the one
// character that ends the number. For "  42 x" that is the blank, which leaves "x"; for "007}tail"
// it is the brace, which leaves "tail" and marks the object as closed. Values outside 32 bits stop
// at INT32_MAX or INT32_MIN instead of wrapping around.
const IntegerCase kIntegers[] = {
    {"  42 x", true, 42, false, "x"},
    {"style=-7}", true, -7, true, ""},
    {"- 5", true, 0, false, "5"},           // a lone "-" is 0, and the blank after it is used up
    {"-}", true, 0, true, ""},
    {"007}tail", true, 7, true, "tail"},
    {"abc}9", false, 0, true, "9"},          // "}" first: missing, and the object is closed
    {"", false, 0, false, ""},
    {"no digits", false, 0, false, ""},
    {"2147483647 ", true, INT32_MAX, false, ""},
    {"2147483648 ", true, INT32_MAX, false, ""},
    {"-2147483648 ", true, INT32_MIN, false, ""},
    {"99999999999999999999999999999999 ", true, INT32_MAX, false, ""},
    {"-99999999999999999999999999999999 ", true, INT32_MIN, false, ""},
};

TEST(WorksheetIntegers, SkipToDigitsAndSaturate)
{
    for (const IntegerCase &c : kIntegers) {
        wstest::Run run;
        run.page = c.text;
        // Must run before each case: the rows ending in "}" leave objectClosed set, and a read on
        // a closed object returns false without looking at the page.
        worksheetBeginRendering(WORKSHEET_TEXT, 0, "", "");
        int32_t value = 0;
        EXPECT_EQ(worksheetReadInteger(wstest::source, &run, &value), c.present) << c.text;
        if (c.present) {
            EXPECT_EQ(value, c.value) << c.text;
        }
        EXPECT_EQ(g_worksheetState.objectClosed, c.closes) << c.text;
        EXPECT_EQ(run.page.substr(run.at), c.rest) << c.text;
    }
}

// After "7}" the object is closed, so a field missing from it must not be taken from the text
// behind it. Both the integer and the string search report failure and leave " 8" unread for
// whoever reads the next object.
TEST(WorksheetIntegers, NothingIsReadOnceTheObjectIsClosed)
{
    wstest::Run run;
    run.page = "7} 8";
    worksheetBeginRendering(WORKSHEET_TEXT, 0, "", "");
    int32_t value;
    ASSERT_TRUE(worksheetReadInteger(wstest::source, &run, &value));
    EXPECT_FALSE(worksheetReadInteger(wstest::source, &run, &value));
    EXPECT_FALSE(worksheetFindString(wstest::source, &run));
    EXPECT_EQ(run.page.substr(run.at), " 8");
}

/* ------------------------------------------------------------ sources */

TEST(WorksheetSource, EndsOnlyOnZeroOrMinusOne)
{
    const std::string page = std::string("{TEXT 0 0 \"") + "\x80\xFE\xFF" + "\"}{TEXT 0 0 \"!\"}";
    // 0xFF handed out as 255 is text; a source of signed char values keeps
    // every other high byte, whose values are not -1.
    EXPECT_EQ(render(page, nullptr, 0).out, "\x80\xFE\xFF!");
    // 0xFF is left out here because as a signed char it is -1, the same value as the end of the
    // text. 0x80 becomes -128 and 0xFE becomes -2, which must still be read as bytes.
    std::string withoutFF = std::string("{TEXT 0 0 \"") + "\x80\xFE" + "\"}{TEXT 0 0 \"!\"}";
    EXPECT_EQ(render(withoutFF, nullptr, 0, true, true).out, "\x80\xFE!");
    // a 0 ends the text even in the middle of a string
    EXPECT_EQ(render(std::string("{TEXT 0 0 \"ab\0cd\"}", 17), nullptr, 0).out, "ab");
}

// A global, since the test passes a null data pointer to the source and so has no other place to
// count.
int g_calls;
int endsThenNoise(void *)
{
    // Reports the end once and would then open objects without end. A renderer that asked again
    // would see new input, so the call count reveals it.
    return ++g_calls == 1 ? -1 : '{';
}

TEST(WorksheetSource, IsNotAskedAgainAfterItsEnd)
{
    g_calls = 0;
    // The page is empty, so the null output and mark callbacks have nothing to receive; the only
    // thing observed is how often the source is called.
    renderWorksheetText(nullptr, endsThenNoise, nullptr, nullptr, 79, nullptr);
    EXPECT_EQ(g_calls, 1);
}

/* ------------------------------------------------------------- wrapper */

struct WrapCase {
    const char *why;
    const char *text;
    // The line length in columns, not bytes. Zero and negative values stand for 9999.
    int64_t width;
    // Written after each line break inside the text and counted in the column, but not written
    // before the first line; whoever calls the wrapper has to place that one.
    const char *indent;
    int attribute;
    // Columns kept free at the right edge. A positive value also ends lines broken by the wrapper
    // with a backslash, for which the free column makes room; lines ended by a line feed of the
    // text get none. A negative value widens the line: width 5 with -6 leaves 11 columns, exactly
    // enough for "aaa bbb ccc".
    int32_t reserve;
    int64_t column;      // where the line already stands
    const char *out;     // with attribute marks
    // The column after the last character, with the indent included: a last line of "  ccc" ends
    // at 5. Text written later on the same line continues from here.
    int64_t endColumn;
};

// The first row shows the arithmetic. Starting at 9995, "aaa" reaches 9998 and " bbb" would reach
// 10002, past 9999, so the break comes at the blank and "bbb ccc" leaves the column at 7. Without
// a reserve the blank at the break is dropped; with one it stays before the backslash, because the
// next line is joined on with nothing between.
const WrapCase kWrap[] = {
    {"width 0 wraps at 9999", "aaa bbb ccc", 0, "", 0, 0, 9995, "aaa\nbbb ccc", 7},
    {"and so does a negative width", "aaa bbb ccc", -5, "", 0, 0, 9995, "aaa\nbbb ccc", 7},
    {"a piece that fits exactly stays", "aaa bbb", 7, "", 0, 0, 0, "aaa bbb", 7},
    {"one more and it breaks at the blank", "aaa bbbb", 7, "", 0, 0, 0, "aaa\nbbbb", 4},
    {"the blank just past the room is dropped, nothing after the last piece", "aaaaaaa ", 7, "", 0, 0, 0,
     "aaaaaaa", 7},
    {"a word longer than the room is written whole on a line of its own", "abcdefghijklmnop qr", 10, "", 0, 0, 0,
     "abcdefghijklmnop\nqr", 2},
    {"after text it moves to the next line", "ab abcdefghijklmnop", 10, "", 0, 0, 0, "ab\nabcdefghijklmnop", 16},
    {"a line holding more than its indent takes nothing more", "abc", 10, "", 0, 0, 12, "\nabc", 3},
    {"no blank at all never loops", "abcdefghijklmnopqrstuvwxyz", 5, "", 0, 0, 0, "abcdefghijklmnopqrstuvwxyz",
     26},
    {"a long word drops one white space after it", "abcdefgh\tij", 4, "", 0, 0, 0, "abcdefgh\nij", 2},
    {"indents follow every line end and count", "aaa bbb ccc ddd", 10, "  ", 0, 0, 0, "aaa bbb\n  ccc ddd", 9},
    {"a line feed in the text is followed by the indent", "ab\ncd", 10, "> ", 0, 0, 0, "ab\n> cd", 4},
    {"reserve 1 ends broken lines with a backslash, the blank kept before it", "aaaa bbbb cccc\ndd", 10, "", 0, 1, 0,
     "aaaa \\\nbbbb cccc\ndd", 2},
    {"reserve 1 keeps the last column free", "aaaa bbbbb", 10, "", 0, 1, 0, "aaaa \\\nbbbbb", 5},
    {"attribute calls around the text and the indent of every line", "aaa bbb ccc", 8, "  ", 4, 0, 0,
     "<4>aaa bbb\n<0>  <4>ccc<0>", 5},
    {"an attribute of 0 makes no calls", "aaa bbb ccc", 8, "  ", 0, 0, 0, "aaa bbb\n  ccc", 5},
    {"an empty text still sets and clears the attribute", "", 8, "", 3, 0, 0, "<3><0>", 0},
    {"a reserve with no room at all: one word per line", "aa bb", 10, "", 0, 10, 0, "aa \\\nbb", 2},
    {"a negative reserve lends columns", "aaa bbb ccc", 5, "", 0, -6, 0, "aaa bbb ccc", 11},
    // Columns are the screen's: UTF-8 help text is neither broken early nor
    // allowed past the right edge.
    {"a character of several bytes takes one column", "αβγ δεζ ηθι", 7, "", 0, 0, 0, "αβγ δεζ\nηθι", 3},
    {"a combining mark takes none", "e\u0301e\u0301 e\u0301e\u0301 ab", 5, "", 0, 0, 0,
     "e\u0301e\u0301 e\u0301e\u0301\nab", 2},
    {"a wide character takes two", "行列 行列 行列", 9, "", 0, 0, 0, "行列 行列\n行列", 4},
    {"and so does an emoji", "🙂🙂 🙂🙂 🙂", 9, "", 0, 0, 0, "🙂🙂 🙂🙂\n🙂", 2},
    {"a wide character does not fit the last column", "a 行列行列", 9, "", 0, 0, 0, "a 行列行\n列", 2},
    // Wide characters stand without blanks: a line breaks between two of
    // them, or beside one, rather than running past the right edge.
    {"a run of wide characters breaks between them", "行列式は正方行列", 6, "", 0, 0, 0, "行列式\nは正方\n行列", 4},
    {"never inside one", "行列式は正方行列", 5, "", 0, 0, 0, "行列\n式は\n正方\n行列", 4},
    {"one alone on a line too narrow for it", "行列", 1, "", 0, 0, 0, "行\n列", 2},
    {"beside narrow text", "ab 行列行列", 6, "", 0, 0, 0, "ab 行\n列行列", 6},
    {"a later blank is the better break", "行列 abc", 5, "", 0, 0, 0, "行列\nabc", 3},
    {"no line starts with the blank beside one", "行列 行列", 6, "", 0, 0, 0, "行列\n行列", 4},
    {"with a reserve the backslash joins them back", "行列式は", 5, "> ", 0, 1, 0, "行列\\\n> 式\\\n> は", 4},
    {"a tab reaches the next multiple of eight", "ab\tcd ef", 10, "", 0, 0, 0, "ab\tcd\nef", 2},
    {"from the column the line has reached", "\tx", 20, "", 0, 0, 5, "\tx", 9},
    {"an indent of several bytes counts its columns", "aaa bbb ccc", 7, "→ ", 0, 0, 0, "aaa bbb\n→ ccc", 5},
    {"a byte that begins no character is one column and kept", "\xff\xff\xff \xff", 4, "", 0, 0, 0,
     "\xff\xff\xff\n\xff", 1},
    {"a lone lead byte before a blank stays one column", "\xe8 aa bb", 5, "", 0, 0, 0, "\xe8 aa\nbb", 2},
    // A line broken with a reserve is joined back to the next by its
    // backslash, with nothing between: its blank stays in front of it.
    {"a reserve keeps a long word's blank too", "abcdefgh ij", 4, "", 0, 1, 0, "abcdefgh \\\nij", 2},
    {"and its line feed: no backslash joins it away", "abcdefgh\nij", 4, "> ", 0, 1, 0, "abcdefgh\n> ij", 4},
};

TEST(WorksheetWrap, Table)
{
    for (const WrapCase &c : kWrap) {
        wstest::Run run;
        worksheetBeginRendering(WORKSHEET_TEXT, 0, "", "");
        // Set after worksheetBeginRendering, which starts the state afresh; the other way round
        // the cases that begin in the middle of a line would start at column 0.
        g_worksheetState.column = c.column;
        wrapWorksheetText(c.text, c.width, c.indent, c.attribute, c.reserve, wstest::put, wstest::mark, &run);
        EXPECT_EQ(run.out, c.out) << c.why;
        EXPECT_EQ(g_worksheetState.column, c.endColumn) << c.why;
    }
}

/* An input line as a reader types it back: each shown line without its
   prompt, a line that ends in a backslash continued by the next with
   nothing between (as the console reads it), the others ended by a line
   feed. At every width it is the text of the example. */
std::string typedBack(const std::string &shown, const std::string &prompt)
{
    std::string text;
    size_t start = 0;
    while (start < shown.size()) {
        // The last line may lack a line feed. It then runs to the end of the text, and the step to
        // end + 1 finishes the loop.
        size_t end = shown.find('\n', start);
        if (end == std::string::npos)
            end = shown.size();
        std::string line = shown.substr(start, end - start);
        // The prompt is removed only where it stands at the very start, so a line without one is
        // kept as it is.
        if (line.compare(0, prompt.size(), prompt) == 0)
            line.erase(0, prompt.size());
        // The backslash goes and no line feed is added, which joins the next line on directly.
        // This works because no line of the examples ends in a backslash of its own; such a line
        // could not be told from a broken one.
        if (!line.empty() && line.back() == '\\')
            line.pop_back();
        else if (end < shown.size())
            line += '\n';
        text += line;
        start = end + 1;
    }
    // A paragraph adds line feeds after its text. They are not part of the input, so they are
    // dropped here, and for the comparison to hold no example may end in a line feed.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// Breaking an input line must not change it: blanks, tabs, wide characters and words longer than
// the line all have to survive the way out and back. The examples differ in which of these they
// put near the edge as the width moves.
TEST(WorksheetWrap, InputLinesTypedBackAreTheExample)
{
    const char *const examples[] = {
        "print(\"hello world, this string is long enough to wrap at forty columns\");",
        "f := proc(x) local y; y := x^2; return y + 1 end proc;",
        "s := \"Größe über αβγ, 行列 und 🙂 in einem Satz\";  t := \"two  blanks\";",
        "first line with words;\nsecond line, ended by the text itself;",
        "averyveryverylongidentifierthatfillsalinebyitself;\nnext := 1;",
        "x := a\tb; y := \"tab\tinside\";",
        "t := \"行列式は正方行列に対してのみ定義されます。\"; u := 🙂🙂🙂;",
    };
    for (const char *example : examples) {
        std::string body;
        for (const char *p = example; *p; p++) {
            // Quotes and backslashes are escaped and a line feed becomes the two characters \n,
            // since the string reader drops raw line feeds. Tabs and the bytes of UTF-8 characters
            // go in unchanged.
            if (*p == '"' || *p == '\\')
                body += '\\';
            body += *p == '\n' ? std::string("\\n") : std::string(1, *p);
        }
        std::string page = "{PARA 0 \"> \" 0 \"\" {TVXTEXT 1 0 0 \"" + body + "\"}}";
        // At width 8 the prompt takes two columns and the reserve one, which leaves five for text,
        // little enough to force breaks inside the runs of wide characters. Going through the
        // widths one by one puts the edge at many different places in the text.
        for (int width = 8; width <= 80; width++) {
            wstest::Rendered r = wstest::render(page, nullptr, width, false);
            EXPECT_EQ(typedBack(r.out, "> "), example) << "width " << width << ":\n" << r.out;
        }
    }
}

// Both callbacks may be null. The breaks are still worked out: "aaa bbb" takes 7 of the 8 columns,
// "ccc" moves to a new line, and the column ends at 3.
TEST(WorksheetWrap, WithoutCallbacksOnlyTheColumnMoves)
{
    worksheetBeginRendering(WORKSHEET_TEXT, 0, "", "");
    wrapWorksheetText("aaa bbb ccc", 8, "", 4, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(g_worksheetState.column, 3);
}

TEST(WorksheetWrap, LinesOfAMegabyteStayWithinTheWidth)
{
    std::string text;
    // Words of 1 to 13 letters, with a line feed in place of the blank after each 97th. With an
    // indent of two and a reserve of one, 37 columns remain at width 40, so no word is too long
    // for a line and none has an excuse to run over.
    for (int i = 0; text.size() < 1000000; i++)
        text += std::string(1 + i % 13, 'a' + i % 26) + (i % 97 == 0 ? "\n" : " ");
    wstest::Run run;
    worksheetBeginRendering(WORKSHEET_TEXT, 0, "", "");
    wrapWorksheetText(text.c_str(), 40, "  ", 0, 1, wstest::put, nullptr, &run);
    size_t start = 0, lines = 0;
    while (start < run.out.size()) {
        size_t end = run.out.find('\n', start);
        if (end == std::string::npos)
            end = run.out.size();
        // The text is plain ASCII, so bytes and columns are the same here. The limit covers the
        // indent and the closing backslash too. ASSERT stops at the first long line rather than
        // reporting thousands.
        ASSERT_LE(end - start, 40u) << run.out.substr(start, end - start);
        start = end + 1;
        lines++;
    }
    // Guards against output that was lost or cut short, which would pass the width check: a
    // million characters at no more than forty to a line need about 25000 lines.
    EXPECT_GT(lines, 20000u);
}

/* ------------------------------------------------------ section filter */

// Paragraphs are named by their text; the page has everything the filter
// rules look at.
const std::string kFilterPage = std::string(kHead) +
    R"({PARA 0 "" 0 "" {TEXT 0 0 "u1 "}})"
    R"({PARA 0 "" 0 "" {TEXT 0 0 "u2 "}})"
    R"({SECT 0 {PARA 0 "" 0 "" {TEXT 0 0 "s1 "}})"
    R"(        {PARA 0 "" 0 "info" {TEXT 0 0 "info "}})"
    R"(        {PARA 0 "" 0 "" {TEXT 0 0 "after-info "}})"
    R"(        {PARA 0 "" 0 "wmitable" {TEXT 0 0 "wmi1 "}})"
    R"(        {PARA 0 "" 0 "" {TEXT 0 0 "after-wmi1 "}}})"
    R"({SECT 0 {PARA 0 "" 0 "" {TEXT 0 0 "s2 "}})"
    R"(        {PARA 0 "" 0 "usage" {TEXT 0 0 "usage "}})"
    R"(        {PARA 0 "" 0 "wmitable" {TEXT 0 0 "wmi2 "}})"
    R"(        {PARA 0 "" 0 "" {TEXT 0 0 "after-wmi2 "}}})"
    R"({SECT 0 {PARA 0 "" 0 "details" {TEXT 0 0 "details "}})"
    R"(        {PARA 0 "" 0 "" {TEXT 0 0 "d-cont "}}})"
    R"({PARA 0 "" 0 "" {TEXT 0 0 "top "}})";

// Before the first name and in the first section, but not after it.
const std::string kUnnamedSections = std::string(kHead) +
    R"({SECT 0 {PARA 0 "" 0 "" {TEXT 0 0 "a "}}})"
    R"({SECT 0 {PARA 0 "" 0 "" {TEXT 0 0 "b "}}})";

struct FilterCase {
    const char *why;
    const std::string *page;
    // Both nullptr and "" mean that nothing is filtered.
    const char *filter;
    const char *shown;   // the texts shown, in order
};

// The info row shows how the rules combine. u1, u2 and s1 are unnamed and come before the first
// name, info matches, after-info follows a shown paragraph, and wmi1 is shown for the same reason.
// The first section then ends, so s2 is hidden, and wmi2 is hidden because the usage paragraph
// before it is. Under details the unnamed paragraphs go on being shown even past the end of the
// section, hence "top".
const FilterCase kFilters[] = {
    {"no filter shows everything", &kFilterPage, nullptr,
     "u1 u2 s1 info after-info wmi1 after-wmi1 s2 usage wmi2 after-wmi2 details d-cont top "},
    {"an empty filter is none", &kFilterPage, "",
     "u1 u2 s1 info after-info wmi1 after-wmi1 s2 usage wmi2 after-wmi2 details d-cont top "},
    {"info: the opening paragraphs, info, and wmitable after a shown paragraph", &kFilterPage, "info",
     "u1 u2 s1 info after-info wmi1 after-wmi1 "},
    {"usage: its paragraph; wmitable after it is not info's", &kFilterPage, "usage", "usage "},
    {"details: the name and the unnamed paragraphs after it", &kFilterPage, "details", "details d-cont top "},
    {"wmitable names both of its paragraphs", &kFilterPage, "wmitable", "wmi1 after-wmi1 wmi2 after-wmi2 "},
    {"a name the page lacks shows nothing", &kFilterPage, "nosuch", ""},
    {"info: unnamed paragraphs until the end of the first section", &kUnnamedSections, "info", "a "},
};

// Drops the line feeds that paragraphs add, so that the table depends on which paragraphs appear
// and not on their spacing. Blanks are kept, as they separate the names.
std::string shown(const std::string &out)
{
    std::string s;
    for (char c : out)
        if (c != '\n')
            s += c;
    return s;
}

TEST(WorksheetFilter, Table)
{
    for (const FilterCase &c : kFilters) {
        wstest::Rendered r = render(*c.page, c.filter, 0, false);
        EXPECT_EQ(shown(r.out), c.shown) << c.why;
        EXPECT_EQ(r.error, "") << c.why;
    }
}

TEST(WorksheetFilter, HiddenParagraphsReadNoObjects)
{
    // The nested objects of a hidden paragraph are skipped, so a malformed
    // one there is no error, and a VERSION 1 inside is never checked.
    const std::string page = std::string(kHead) +
        R"({SECT 0 {PARA 0 "" 0 "usage" {TEXT 0 0 "hidden"}{TEXT}{VERSION 1}} {PARA 0 "" 0 "info" {TEXT 0 0 "shown"}}})";
    wstest::Rendered r = render(page, "info", 0, false);
    // The two line feeds are the normal end of a paragraph of style 0. The hidden paragraph before
    // it adds no text and no spacing.
    EXPECT_EQ(r.out, "shown\n\n");
    EXPECT_EQ(r.error, "");
}

/* ------------------------------------------------------------- objects */

struct ObjectCase {
    const char *why;
    const char *page;
    int64_t width;
    // Compared in full, with attribute marks: <3> and <4> switch an attribute on and <0> switches
    // it off.
    const char *out;
};

// Two rows worth tracing. In the TVXTEXT row, width 8 less a reserve of 1 leaves 7 columns; ">
// aaa" takes 5 and " bbb" would make 9, so the line breaks after the blank with a backslash. In
// the seealso row, "aaaa,bbbb" takes 9 of 13 columns, "cccc" fills the line exactly and "dddd"
// moves under ten blanks, with the mark switched off around the line end and the indent.
const ObjectCase kObjects[] = {
    {"headings: no blank line before the first, one before later ones",
     R"({PARA 3 "" 0 "" {TEXT 0 0 "H"}}{PARA 0 "" 0 "" {TEXT 0 0 "p"}}{PARA 4 "" 0 "" {TEXT 0 0 "I"}})", 79,
     "H\np\n\n\nI\n"},
    {"paragraph prefixes", R"({PARA 14 "" 0 "" {TEXT 0 0 "a"}}{PARA 15 "" 0 "" {TEXT 0 0 "b"}})"
                           R"({PARA 16 "" 0 "" {TEXT 0 0 "c"}}{PARA 17 "" 0 "" {TEXT 0 0 "d"}})", 79,
     "  a\n\n- b\n\n- c\n\n    d\n"},
    {"style 11 ends with one line feed in examples, two elsewhere",
     R"({PARA 11 "" 0 "" {TEXT 0 0 "a"}}{PARA 0 "" 0 "examples" {TEXT 0 0 "b"}}{PARA 11 "" 0 "" {TEXT 0 0 "c"}})",
     79, "a\n\nb\n\nc\n"},
    {"character styles: 26 anywhere, the help set in headings",
     R"({PARA 0 "" 0 "" {TEXT 26 0 "a"}{TEXT 22 0 "b"}}{PARA 5 "" 0 "" {TEXT 23 0 "c"}{TEXT 0 0 "d"}})", 79,
     "<3>a<0>b\n\n<3>c<0>d\n"},
    {"examples: help styles read as comments, but not in styles 2 and 6",
     R"({PARA 0 "" 0 "examples" {TEXT 23 0 "aaa bbb ccc"}}{PARA 2 "" 0 "" {TEXT 23 0 "z"}})", 9,
     "# aaa bbb\n# ccc\n\nz\n\n"},
    {"TVXTEXT: prompt, then the text indented by it", R"({PARA 0 "> " 0 "" {TVXTEXT 1 0 0 "aaa bbb ccc"}})", 8,
     "> aaa \\\n> bbb \\\n> ccc\n\n"},
    {"TVXTEXT with reserve 0 has no prompt", R"({PARA 0 "> " 0 "" {TVXTEXT 0 0 0 "aaa bbb"}})", 79,
     "aaa bbb\n\n"},
    {"TVXTEXT outside a paragraph has no prompt", R"({PARA 0 "> " 0 "" {TEXT 0 0 "p"}}{TVXTEXT 1 0 0 "t"})", 79,
     "p\n\nt"},
    {"XPPEDIT uses its own reserve", R"({XPPEDIT 0 1 "aaa bbb"})", 5, "aaa \\\nbbb"},
    {"link, text equals target", R"({HYPERLNK 17 "plot" 5 "plot" ""})", 79, "<4>plot<0>"},
    {"link, text differs: only the target is marked", R"({HYPERLNK 17 "the plot" 5 "plot" ""})", 79,
     "the plot (<4>plot<0>)"},
    {"kind 2 turns / into , and is kind 5", R"({HYPERLNK 17 "a" 2 "b/c" ""})", 79, "a (<4>b,c<0>)"},
    {"other kinds write the target", R"({HYPERLNK 17 "a" 3 "b/c" ""})", 79, "<4>b/c<0>"},
    {"URLLINK is a link", R"({URLLINK 17 "home" 4 "http://x" ""})", 79, "<4>http://x<0>"},
    {"wmitable writes the link text", R"({PARA 0 "" 0 "wmitable" {HYPERLNK 17 "Text" 2 "a/b" ""}})", 79,
     "<4>Text<0>\n\n"},
    {"seealso writes the target, wrapped under ten blanks",
     R"({PARA 0 "" 0 "seealso" {HYPERLNK 17 "T" 2 "aaaa/bbbb" ""}{HYPERLNK 17 "T" 1 "cccc dddd" ""}})", 13,
     "<4>aaaa,bbbb<0><4>cccc\n<0>          <4>dddd<0>\n\n"},
    {"a tag ending at } closes its object", R"({SECT}{TEXT 0 0 "after"})", 79, "after"},
    {"a tag of 19 characters is read whole; of 20 it matches nothing",
     R"({TEXTTEXTTEXTTEXTTEX 0 0 "x"}{PARAAAAAAAAAAAAAAAAA 0 "" 0 "" {TEXT 0 0 "y"}}{TEXT 0 0 "z"})", 79, "z"},
    {"an unmatched } ends the page", R"({TEXT 0 0 "a"}}{TEXT 0 0 "b"})", 79, "a"},
    {"nothing is added after the last object", R"({TEXT 0 0 "a"} trailing text)", 79, "a"},
};

TEST(WorksheetObjects, Table)
{
    for (const ObjectCase &c : kObjects) {
        wstest::Rendered r = render(c.page, nullptr, c.width);
        EXPECT_EQ(r.out, c.out) << c.why;
        EXPECT_EQ(r.error, "") << c.why;
    }
}

// One malformed object and the message it must raise. The message is compared whole, so a change
// of wording in the renderer shows here.
struct ErrorCase {
    const char *page;   // "after" follows it unless it is meant to end the text
    const char *message;
    // Set for objects that are cut off without their "}". Nothing may be appended to them, or the
    // following object would be read as the missing rest.
    bool endsText = false;
};

// A field is missing when the closing brace or the end of the text comes first. In {TEXT 0 "x"}
// the search for the second number passes over the quoted x and meets "}", so the object is
// refused even though it has a string. Math is also refused when its string is empty or does not
// parse.
const ErrorCase kErrors[] = {
    {R"({PARA 0 "" 0})", "invalid paragraph object format"},
    {R"({PARA})", "invalid paragraph object format"},
    {R"({PARA 0 "" 0)", "invalid paragraph object format", true},
    {R"({TEXT 0 0)", "invalid text object format", true},
    {R"({TEXT 0 "x"})", "invalid text object format"},
    {R"({TVXTEXT 1 0 "x"})", "invalid Tavix text object format"},
    {R"({XPPMATH 0})", "invalid math object format"},
    {R"({XPPMATH 0 ""})", "invalid math object format"},
    {R"({XPPMATH 0 "(((("})", "invalid math object format"},
    {R"({XPPEDIT 0 "x"})", "invalid edit object format"},
    {R"({HYPERLNK 17 "a" 5})", "invalid link object format"},
    {R"({URLLINK 17 "a"})", "invalid link object format"},
    {R"({VERSION 1})", "worksheet version must be R4 or newer"},
    {R"({VERSION})", "worksheet version must be R4 or newer"},
};

TEST(WorksheetObjects, MalformedObjectsRaiseTheirMessage)
{
    for (const ErrorCase &c : kErrors) {
        wstest::Rendered r = render(std::string(R"({TEXT 0 0 "before"})") + c.page +
                                        (c.endsText ? "" : R"({TEXT 0 0 "after"})"),
                                    nullptr, 79);
        EXPECT_EQ(r.error, c.message) << c.page;
        // Text written ahead of the fault stays, while the object behind it is never reached, so a
        // fault ends the page instead of skipping one object.
        EXPECT_EQ(r.out, "before") << c.page;
    }
}

// The counterpart of wstest::throwing: it records the message and returns to the renderer, which
// then has to stop by itself. A vector is used so that a message raised twice would show.
ALGEB returning(const char *message, void *data)
{
    static_cast<std::vector<std::string> *>(data)->push_back(message);
    return 0;
}

TEST(WorksheetObjects, AnErrorProcedureThatReturnsStillEndsTheRendering)
{
    std::vector<std::string> messages;
    wstest::Run run;
    // The fault sits inside a paragraph, with more text both in that paragraph and after it.
    // Stopping only the inner list would still let "c" through.
    run.page = R"({PARA 0 "> " 0 "" {TEXT 0 0 "a"}{TEXT}{TEXT 0 0 "b"}}{TEXT 0 0 "c"})";
    {
        ErrorProcGuard guard(returning, &messages);
        renderWorksheetText(nullptr, wstest::source, wstest::put, nullptr, 79, &run);
    }
    // Not even the line feeds that normally end the paragraph are written after the fault.
    EXPECT_EQ(run.out, "a");
    EXPECT_EQ(messages, std::vector<std::string>{"invalid text object format"});
    EXPECT_EQ(g_worksheetState.prompt, nullptr);
    // Leaving through an error has to undo the nesting count and the prompt as a normal end does.
    // Both are global, so a leftover would affect the next page.
    EXPECT_EQ(g_worksheetState.nesting, 0);
}

TEST(WorksheetObjects, NestingIsBounded)
{
    auto nest = [](int levels) {
        std::string page;
        // Takes turns between the three kinds of container, so that they have to share one count;
        // a separate limit for each kind would let the deeper page through.
        for (int i = 0; i < levels; i++)
            page += i % 3 == 0 ? "{SECT " : i % 3 == 1 ? "{EXCHG " : "{PARA 0 \"\" 0 \"\" ";
        return page + R"({TEXT 0 0 "x"})" + std::string(levels, '}');
    };
    // the page itself is one list; 199 more nested are fine, 200 are not
    wstest::Rendered ok = render(nest(WORKSHEET_MAX_NESTING - 1), nullptr, 79, false);
    EXPECT_EQ(ok.error, "");
    // Only the first character is compared, because the paragraphs closing around the text add
    // line feeds of their own.
    EXPECT_EQ(ok.out.substr(0, 1), "x");
    wstest::Rendered deep = render(nest(WORKSHEET_MAX_NESTING), nullptr, 79, false);
    EXPECT_EQ(deep.error, "worksheet objects nested too deeply");
    // The limit is met while the containers are being opened, before the text in the innermost one
    // is read, so nothing has been written.
    EXPECT_EQ(deep.out, "");
    EXPECT_EQ(g_worksheetState.nesting, 0);
    EXPECT_EQ(g_worksheetState.prompt, nullptr);
}

/* --------------------------------------------------------------- state */

TEST(WorksheetState, EveryRenderingStartsFromTheProcessStart)
{
    // A page ending in a hidden paragraph, then one opening with unnamed
    // paragraphs outside any section: the second shows them, as it does
    // alone.
    const std::string first = std::string(kHead) + R"({SECT 0 {PARA 0 "" 0 "usage" {TEXT 0 0 "u"}}})"
                                                   R"({PARA 0 "" 0 "" {TEXT 0 0 "hidden"}})";
    const std::string second = std::string(kHead) + R"({PARA 17 "" 0 "" {TEXT 0 0 "one"}}{TEXT 0 0 "two"})";
    wstest::Rendered alone = render(second, nullptr, 79);
    EXPECT_EQ(alone.out, "    one\ntwo");
    // Under info both paragraphs are hidden: one is named usage, the other is unnamed but follows
    // it. The rendering thus ends while the filter is hiding text, the state that must not reach
    // the next page.
    EXPECT_EQ(render(first, "info", 79).out, "");
    EXPECT_EQ(render(second, nullptr, 79).out, alone.out);
}

TEST(WorksheetState, APromptEndsWithItsParagraph)
{
    // The inner paragraph's prompt is gone after it; the outer one's is back.
    const std::string page = R"({PARA 0 "o> " 0 "" {PARA 0 "i> " 0 "" {TVXTEXT 1 0 0 "a"}}{TVXTEXT 1 0 0 "b"}})"
                             R"({TVXTEXT 1 0 0 "c"})";
    // "a" has the inner prompt, "b" the outer one again, and "c", outside both paragraphs, has
    // none. Ending a paragraph must therefore restore the earlier prompt, not merely clear it.
    EXPECT_EQ(render(page, nullptr, 79).out, "i> a\n\no> b\n\nc");
    EXPECT_EQ(g_worksheetState.prompt, nullptr);
    // an error inside a paragraph leaves no prompt for the next page
    render(R"({PARA 0 "> " 0 "" {TEXT}})", nullptr, 79);
    EXPECT_EQ(g_worksheetState.prompt, nullptr);
    // Shows the same in the output: a prompt left over from the failed page would stand before the
    // "t".
    EXPECT_EQ(render(R"({TVXTEXT 1 0 0 "t"})", nullptr, 79).out, "t");
}

/* ---------------------------------------------------------------- math */


// x^2+1 in the .m format, escaped for a worksheet string.
const char *const kSquarePlusOne = R"(,&*$%\"xG\"\"#\"\"\"F&F&)";

TEST(WorksheetMath, TheStringIsTheParsersSourceAndIsDrainedToItsQuote)
{
    struct Case {
        const char *why;
        std::string math;
    };
    // The variants change what surrounds the expression, not the expression. Raw line feeds and \+
    // vanish in decoding, so the parser must not see them; braces and an escaped quote after the
    // expression must be consumed as part of the string, or the next object would be lost.
    const Case cases[] = {
        {"as written", kSquarePlusOne},
        {"with raw line feeds and \\+ inside", std::string(",&*$%\\\"x\n\\+G\\\"\\\"#\\\"\\\"\\\"F&F&")},
        {"with text after the expression, braces and a quote among it",
         std::string(kSquarePlusOne) + R"( trailing } { \" text)"},
    };
    for (const Case &c : cases) {
        std::string page = std::string(R"({TEXT 0 0 "a"}{XPPMATH 0 ")") + c.math + R"("}{TEXT 0 0 "b"})";
        wstest::Rendered r = render(page, nullptr, 79, false);
        EXPECT_EQ(r.error, "") << c.why;
        // Keeps the front() and back() calls below from running on an empty string.
        ASSERT_GE(r.out.size(), 2u) << c.why;
        EXPECT_EQ(r.out.front(), 'a') << c.why;
        // The "b" comes from the object after the math and appears only if reading resumed exactly
        // behind the string. What lies between "a" and "b" is left open, as the layout may not
        // draw yet.
        EXPECT_EQ(r.out.back(), 'b') << c.why;
        EXPECT_EQ(g_worksheetState.column, 2) << c.why << ": the math leaves the column alone";
        FreeDAGArea();
    }
}

TEST(WorksheetMath, ExpressionsAreLaidOutAtThePageWidth)
{
    if (!wstest::layoutDrawsText())
        GTEST_SKIP() << "waits for the box-tree renderer (xpp_render); the interim xppChar draws nothing yet";
    std::string page = std::string(R"({XPPMATH 0 ")") + kSquarePlusOne + R"("})";
    wstest::Rendered r = render(page, nullptr, 79, false);
    EXPECT_EQ(r.error, "");
    EXPECT_NE(r.out.find("x"), std::string::npos);
    // Only fragments are looked for, since the place of the rows on a page of 79 columns is up to
    // the layout. "+ 1" has to stand unbroken on one row.
    EXPECT_NE(r.out.find("+ 1"), std::string::npos);
    FreeDAGArea();
}

// With no width the layout centres on a page of 9999 columns; the rows
// stand at the left edge instead, in their shape, each attribute change
// where the layout made it.
TEST(WorksheetMath, WithNoWidthTheMathStandsAtTheLeft)
{
    if (!wstest::layoutDrawsText())
        GTEST_SKIP() << "the layout draws nothing yet";
    // The text and the marks of a marked rendering, apart.
    auto split = [](const std::string &marked, std::string &text, std::string &marks) {
        // Cuts a marked rendering in two. "x<3>y<0>" gives the text "xy" and the marks "<3><0>"; a
        // "<" with no ">" after it counts as text.
        for (size_t i = 0; i < marked.size(); i++) {
            size_t close = marked[i] == '<' ? marked.find('>', i) : std::string::npos;
            if (close == std::string::npos) {
                text += marked[i];
            } else {
                marks += marked.substr(i, close + 1 - i);
                // Moves to the ">" so that the loop's own step continues behind the mark and its
                // digits do not land in the text.
                i = close;
            }
        }
    };
    for (const wstest::MathAtNoWidth &c : wstest::kMathAtNoWidth) {
        const std::string page = std::string("{XPPMATH 0 \"") + c.math + "\"}";
        std::string wideText, wideMarks;
        // The marks of a rendering at a normal width serve as the reference. Its text is not used,
        // because there the rows are not at the left edge.
        split(render(page, nullptr, 79, true).out, wideText, wideMarks);
        for (int64_t width : {0, -5}) {
            EXPECT_EQ(render(page, nullptr, width, false).out, c.lines) << c.math << " at " << width;
            std::string text, marks;
            split(render(page, nullptr, width, true).out, text, marks);
            EXPECT_EQ(text, c.lines) << c.math << " at " << width;
            // Without this check two renderings that had both lost their marks would compare as
            // equal.
            EXPECT_NE(marks, "") << c.math << " at " << width;
            // Compares the order and number of the attribute changes, not where they fall in the
            // text.
            EXPECT_EQ(marks, wideMarks) << c.math << " at " << width;
        }
        FreeDAGArea();
    }
}

} // namespace
