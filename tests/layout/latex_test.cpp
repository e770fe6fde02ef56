// The LaTeX device and writer: the output forms, the primitives and their
// escapes, the emitters of the box kinds, brackets split across lines,
// stopping, and missing fonts. What LaTeX makes of the output is
// latex_compile_test's concern; here the text itself is pinned.
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/testing.h"
#include "tests/core/expr_builders.h"
#include "tests/failing_heap.h"
#include "tests/layout/latex_run.h"

namespace {

// A writer that collects what it is given; stopAfter > 0 stops at that call.
struct Collector {
    // Every byte the writer hands over, in order, including the one whose call asks for the stop.
    std::string text;
    int calls = 0;
    // Zero means run to the end. A positive n makes the nth call answer 1, and any later call too,
    // so a writer that went on after a stop would show up as extra bytes in text.
    int stopAfter = 0;
    // The empty braces keep the fields the constructor leaves out, such as column and rowEnded,
    // from starting with indeterminate values; tests set those two afterwards where a case needs
    // them.
    LatexWriter w{};
    // Ties the writer to this very object: w.data holds its address, so a copied or moved
    // Collector would still send its bytes to the old one. Build it where it is used and pass
    // &c.w.
    Collector()
    {
        // The lambda captures nothing, because writeChar is a plain function pointer; the
        // collector comes back through data.
        w.writeChar = [](void *data, int ch) {
            auto *c = static_cast<Collector *>(data);
            c->calls++;
            c->text += (char)ch;
            // The byte was stored before this answer, so with stopAfter 10 the text of
            // "\mathit{abc}" ends as the ten bytes "\mathit{ab".
            return c->stopAfter > 0 && c->calls >= c->stopAfter ? 1 : 0;
        };
        w.data = this;
        // Clip bounds far outside any layout, so nothing is cut. A quarter of the 64-bit range
        // leaves room to add or subtract two such values: the distance between the bounds is half
        // the range and does not overflow.
        w.clipLeft = INT64_MIN / 4;
        w.clipRight = INT64_MAX / 4;
    }
};

// Runs body on a fresh collector and gives the text it wrote.
template <class Body> std::string written(Body body, int column = 0)
{
    // The column says how much of the output line is taken before body writes its first piece,
    // which decides where folding sets in. The answer of latexRunWriter is dropped here, so tests
    // of stops call it themselves.
    Collector c;
    c.w.column = column;
    // The callback has to be captureless, so body travels as its address and is cast back to its
    // own type inside. That address stays good because the call returns before body goes out of
    // scope.
    latexRunWriter(&c.w, [](LatexWriter *w, void *data) { (*static_cast<Body *>(data))(w); }, &body);
    return c.text;
}

// Pins whole outputs byte for byte, so a changed blank, fold or row end fails here even when LaTeX
// would set the same page.
TEST_F(LatexTest, DisplayInlineAndMultiLineForms)
{
    struct Case {
        const char *why;
        const char *statement;
        // Page width in points, 72 to the inch: 108 is 1.5 inches and forces several lines, 360 is
        // 5 inches.
        int points;
        int inlineForm;
        const char *expected;
    };
    // Two kinds of line break appear in the expected texts. A "\\" with its newline is a row of
    // the layout; a bare newline is the output folding past column 65. In the last case three
    // terms of 19 bytes and "\mathit{" reach column 65 exactly, so the four bytes of "a\_b" would
    // end at 69 and go to the next line.
    const Case cases[] = {
        {"one display line", "x + 1", 360, 0, "\\[\nx + 1\n\\]\n"},
        {"inline", "x^2 + 1", 360, 1, "$x^{2} + 1$"},
        {"inline fraction without displaystyle", "a/b", 360, 1, "$\\frac {a}{b}$"},
        {"displayed fraction", "a/b", 360, 0, "\\[\n{\\displaystyle \\frac {a}{b}} \n\\]\n"},
        {"three lines, indent macro before the indented one only", "proc(x) y := x^2; y + 1 end proc", 108, 0,
         "\\tavixmultiline{\n\\textbf{proc} (x) \\\\\n\\tavixIndent{1} y := x^{2}\\,;\\,y + 1 \\\\\n"
         "\\textbf{end proc}  }\n"},
        {"a row that begins with [ after \\\\", "ffffffffffffffffffff([aaaa, bbbb])", 108, 0,
         "\\tavixmultiline{\n\\mathrm{ffffffffffffffffffff}( \\\\\n{}[\\mathit{aaaa}, \\,\\mathit{bbbb}]) }\n"},
        // A name "*" after \\ would be its star form and vanish.
        {"a line that begins with *", "ffffffffffffffffffff(`*`, `*`, `*`, `*`, `*`, `*`, `*`, `*`, `*`)", 108, 0,
         "\\tavixmultiline{\n\\mathrm{ffffffffffffffffffff}(*, \\,*,  \\\\\n"
         "{}*, \\,*, \\,*, \\,*, \\,*, \\,*,  \\\\\n{}*) }\n"},
        {"an array row that begins with *", "MATRIX([[`*`, 1], [`*`, 2]])", 108, 0,
         "\\[\n \\left[ \n{\\begin{array}{c}\n*\\,, \\,1 \\\\\n{}*\\,, \\,2\n\\end{array}}\n \\right] \n\\]\n"},
        {"a name met again and again, folded and after row ends",
         "a_b*c + a_b*d + a_b*e + a_b*f + a_b*g + a_b*h + [a_b]", 144, 0,
         "\\tavixmultiline{\n\\mathit{a\\_b}\\,c + \\mathit{a\\_b}\\,d + \\mathit{a\\_b}\\,e + \\mathit{\na\\_b}\\,f "
         "\\\\\n\\mbox{} + \\mathit{a\\_b}\\,g + \\mathit{a\\_b}\\,h \\\\\n\\mbox{} + [\\mathit{a\\_b}] }\n"},
    };
    for (const Case &c : cases) {
        XPPArgs args = latexArgs(c.points);
        LatexOutput out = latexOf(parsed(c.statement), c.inlineForm, &args);
        // EXPECT rather than ASSERT, so that one wrong row does not hide the rows after it.
        EXPECT_EQ(out.code, 0u) << c.why;
        EXPECT_EQ(out.text, c.expected) << c.why;
    }

    // Nothing to show (an empty sequence): no empty line inside the display,
    // and no "$$", which would open display math.
    const struct {
        int inlineForm;
        const char *expected;
    } empty[] = {{0, "\\[\n\\]\n"}, {1, "${}$"}};
    for (const auto &c : empty) {
        XPPArgs args = latexArgs(360);
        // The empty sequence is built directly instead of parsed. Inline it gives "${}$", where
        // the braces keep the two dollars apart.
        LatexOutput out = latexOf(seq({}), c.inlineForm, &args);
        EXPECT_EQ(out.code, 0u);
        EXPECT_EQ(out.text, c.expected);
    }
}

TEST_F(LatexTest, AnswersAndStops)
{
    ALGEB x = parsed("x + y/2");
    // With no function to write to, the call is refused with an error code. The null arguments are
    // not the cause: the calls below pass null there as well and do write.
    EXPECT_EQ(xppLaTeX(x, nullptr, 0, nullptr, nullptr), (XPPErrorCode)XPP_INVALID_ARGUMENTS);

    // A stop at the very first byte and one a little further on.
    for (int stopAt : {1, 5}) {
        struct Stop {
            int calls = 0;
            int at;
        } stop{0, stopAt};
        XPPErrorCode code = xppLaTeX(
            x, nullptr, 1,
            [](void *data, int) {
                auto *s = static_cast<Stop *>(data);
                // Counts before it compares, and goes on counting if it is called again after the
                // stop. The exact match with stopAt below therefore also shows that no further
                // call came.
                return ++s->calls >= s->at ? 1 : 0;
            },
            &stop);
        EXPECT_EQ(code, (XPPErrorCode)XPP_INTERRUPTED);
        EXPECT_EQ(stop.calls, stopAt) << "output stops at the call that asked";
    }
    // A stop asked for by the folding newline stops there too.
    Collector c;
    // Column 60 and ten digits would reach 70, past 65, so the fold writes its newline first. That
    // newline is call number one, which is the call that stops, and no digit may follow it.
    c.stopAfter = 1;
    c.w.column = 60;
    EXPECT_EQ(latexRunWriter(&c.w, [](LatexWriter *w, void *) { latexPutString(w, "0123456789"); }, nullptr),
              XPP_INTERRUPTED);
    EXPECT_EQ(c.text, "\n");
}

// Repeats the same call with a growing allowance of memory until it succeeds. Each failure must
// answer out of memory with no byte written, and the success must equal the unrestricted text.
TEST_F(LatexTest, MemoryThatRunsOutGivesThreeAndLeavesTheExpressionAlone)
{
    ALGEB x = parsed("MATRIX([[1/2, x], [y, 3]]) + int(f(x), x = 0 .. 1) + abs(a + b/c)");
    // A printed copy from before the failures, compared again at the end to show that a layout
    // broken off halfway left the expression as it was.
    const std::string before = dotMOf(x);
    latexOf(x);   /* the fonts are read outside the failing requests */
    const std::string whole = latexOf(x).text;
    bool succeeded = false;
    // Steps of 7 sample the points of failure instead of trying each one, which keeps the run
    // short; the bound of 5000 ends the loop if no allowance is enough.
    for (int grant = 0; grant < 5000 && !succeeded; grant += 7) {
        LatexOutput out;
        {
            // Confined to its own block, so that memory is back to normal before the checks and
            // their messages need some. The result lives outside the block for the same reason.
            FailingMemory failing(grant);
            out = latexOf(x);
        }
        ASSERT_TRUE(out.code == 0 || out.code == XPP_OUT_OF_MEMORY) << "grant " << grant << ": " << out.code;
        if (out.code == 0) {
            // A success under a limit must be a complete one: a shortened text with code 0 would
            // be an error swallowed on the way.
            EXPECT_EQ(out.text, whole);
            succeeded = true;
        } else {
            EXPECT_EQ(out.calls, 0) << "nothing is written from a layout that failed";
        }
    }
    // Without this check the test would pass even if each grant had failed and the loop had merely
    // reached its bound.
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(dotMOf(x), before);
}

// The same when what C++ allocates runs out, at any point of the call: 3,
// never an exception out of the C call.
int collectServed(void *data, int ch)
{
    // collectLatex grows a std::string and may allocate. This object spans that growth, so that
    // the test's own requests are not mistaken for those of the driver.
    FailingHeap::Served served;
    return collectLatex(data, ch);
}

// Lets request number 0, 1, 2 and so on be the first to fail, for both output forms, until a run
// gets through without running out. Unlike the test above, it does not ask for an empty text on
// failure, only for the right code and no exception.
TEST_F(LatexTest, TheHeapThatRunsOutGivesThreeAndNoException)
{
    XPPArgs narrow = latexArgs(60);
    ALGEB x = parsed("MATRIX([[1/2, x], [y, 3]]) + int(f(x), x = 0 .. 1) + abs(a + b/c) + x^(y^(z^2))");
    for (int inlineForm : {0, 1}) {
        // The first run is thrown away: what is set up once, such as the fonts, is then in place
        // before the reference text is taken and the requests are counted.
        latexOf(x, inlineForm, &narrow);
        const std::string whole = latexOf(x, inlineForm, &narrow).text;
        bool ranOut = true;
        long grant = 0;
        // One request more each time, so no point of failure is skipped. The loop goes on as long
        // as the last run met a refused request.
        for (; ranOut && grant < 100000; grant++) {
            // Built before the heap starts to fail, since joining strings allocates.
            const std::string at = std::to_string(inlineForm) + ", " + std::to_string(grant) + " requests served";
            LatexOutput out;
            bool thrown = false;
            {
                FailingHeap heap(grant);
                try {
                    // Calls the driver directly with the outer LatexOutput, so the code and text
                    // outlive the block. Had an exception come out, code would still hold its
                    // initial 99.
                    out.code = xppLaTeX(x, &narrow, inlineForm, collectServed, &out);
                } catch (...) {
                    thrown = true;
                }
                // Has to be read while heap still exists, that is before the block ends.
                ranOut = heap.ran_out();
            }
            ASSERT_FALSE(thrown) << at << ": an exception left the call";
            // Judged by the answer and not by ranOut: a run may meet a refused request and still
            // succeed, and then its text must be the complete one.
            if (out.code == 0) EXPECT_EQ(out.text, whole) << at;
            else EXPECT_EQ(out.code, XPP_OUT_OF_MEMORY) << at;
        }
        // Shows that the loop ended because a run had all it asked for, not because grant reached
        // 100000.
        EXPECT_FALSE(ranOut) << inlineForm;
    }
}

TEST_F(LatexTest, MissingFontsGiveTwoWithNothingWrittenAndAreTriedAgain)
{
    // Fonts already loaded by an earlier layout would go on serving, and the missing folder would
    // not be noticed; they have to be dropped first.
    latexForgetFonts();
    AFMSetSearchPath((urwFontFolder() + "-missing").c_str());
    LatexOutput out = latexOf(parsed("x + 1"));
    EXPECT_EQ(out.code, (XPPErrorCode)XPP_FONTS_UNAVAILABLE);
    EXPECT_EQ(out.calls, 0);
    // The failed attempt must leave no font set behind, not even a partly filled one.
    EXPECT_EQ(latexFontSet(), nullptr);

    // There is deliberately no latexForgetFonts here: the next call must find the fonts by itself,
    // which shows that a failure is not remembered.
    AFMSetSearchPath(urwFontFolder().c_str());
    out = latexOf(parsed("x + 1"));
    EXPECT_EQ(out.code, 0u);
    EXPECT_EQ(out.text, "\\[\nx + 1\n\\]\n");
}

TEST_F(LatexTest, FoldingNeverWritesAnEmptyLine)
{
    struct Case {
        const char *why;
        int column;
        std::string piece;
        const char *expected;
    };
    // Declared before the table because one row keeps a pointer into it; the string must live as
    // long as cases does.
    const std::string long70(70, '7');
    // The limit is 65 and may be reached: 55 + 10 is 65 and stays, 56 + 10 is 66 and folds. At
    // column 0 a fold would only leave an empty line, so even 70 bytes stay where they are, and a
    // piece that brings its own newline gets no second one.
    const Case cases[] = {
        {"fits", 55, "0123456789", "0123456789"},
        {"would pass 65: new line first", 56, "0123456789", "\n0123456789"},
        {"a long piece at column 0 stays on its line", 0, long70, long70.c_str()},
        {"a piece that begins with a newline is not folded", 60, "\nabcdefghij", "\nabcdefghij"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(written([&](LatexWriter *w) { latexPutString(w, c.piece.c_str()); }, c.column), c.expected) << c.why;

    // The column counts what the pieces hold, from their last newline.
    Collector c;
    // The first piece leaves column 3, for the "cde" after its newline. The single byte E9 adds
    // one more, so the column counts bytes, whether or not they are valid UTF-8.
    latexRunWriter(
        &c.w,
        [](LatexWriter *w, void *) {
            latexPutString(w, "ab\ncde");
            latexPutString(w, "\xE9");
        },
        nullptr);
    EXPECT_EQ(c.w.column, 4);

    // A long integer right after the display opening: no empty line.
    XPPArgs args = latexArgs(576);
    // Ninety digits are past the limit by themselves, but they come right after the newline of
    // "\[", at column 0, where folding must hold back.
    const std::string digits(90, '9');
    LatexOutput out = latexOf(parsed(digits), 0, &args);
    EXPECT_EQ(out.text.find("\n\n"), std::string::npos) << out.text;
}

// Feeds raw bytes to latexEmitText in both modes. Text mode is what stands inside an mbox, math
// mode what stands elsewhere, and the same byte often needs a different escape in each.
TEST_F(LatexTest, BytesAndEscapes)
{
    struct Case {
        const char *why;
        // A std::string, because the emitter is given a pointer and a length instead of relying on
        // a terminating zero.
        std::string text;
        int textMode;
        const char *expected;
    };
    // A quote as the last byte closes with '' and any other opens with ``, so a"" becomes a``''. A
    // byte that is no part of valid UTF-8 becomes \char with two hex digits and a blank; the blank
    // ends the number, or a digit after it would be read as part of it. In the C++ literals "\xE9"
    // "1" is split for the same reason.
    const Case cases[] = {
        {"blank in math", "a b", 0, "a\\ b"},
        {"blank in text", "a b", 1, "a~b"},
        {"apostrophe in math", "f'", 0, "f^{\\prime }"},
        {"apostrophe in text", "f'", 1, "f'"},
        {"backslash in math", "a\\b", 0, "a\\backslash b"},
        {"backslash in text", "a\\b", 1, "a$\\backslash$b"},
        {"caret and tilde", "^~", 0, "\\symbol{94}\\symbol{126}"},
        {"quote inside, quote last", "\"q\"", 1, "``q''"},
        {"a quote last ends the text", std::string("a\"b", 2) + "\"", 1, "a``''"},
        {"the seven specials", "#$%&_{}", 0, "\\#\\$\\%\\&\\_\\{\\}"},
        {"a valid UTF-8 letter whole in an mbox", "caf\xC3\xA9", 0, "caf\\mbox{\xC3\xA9}"},
        {"four-byte UTF-8", "\xF0\x9D\x90\x80", 1, "\\mbox{\xF0\x9D\x90\x80}"},
        {"a Latin-1 byte before a digit ends with a blank", "\xE9" "1", 0, "\\char\"E9 1"},
        {"a broken sequence byte by byte", "\xC3(", 0, "\\char\"C3 ("},
        {"an overlong form is no UTF-8", "\xC0\xAF", 0, "\\char\"C0 \\char\"AF "},
        {"a surrogate is no UTF-8", "\xED\xA0\x80", 0, "\\char\"ED \\char\"A0 \\char\"80 "},
        {"control bytes and delete", "\x01\x7F", 0, "\\char\"01 \\char\"7F "},
        // The font has a letter at code 9; the cells show a tab as a blank.
        {"a tab is a blank in math", "a\tb", 0, "a\\ b"},
        {"a tab is a blank in text", "a\tb", 1, "a~b"},
        // The text font would show these as other signs (inverted marks,
        // a dash) and join dashes into one.
        {"angle brackets and bar in text", "a<b>c|d", 1, "a$<$b$>$c$|$d"},
        {"angle brackets and bar in math", "a<b>c|d", 0, "a<b>c|d"},
        {"dashes in text stay apart", "a--b---c-", 1, "a-{}-b-{}-{}-c-"},
        {"dashes in math", "a--b", 0, "a--b"},
        {"apostrophes and backquotes in text stay apart", "a''b``c'`d`'e", 1, "a'{}'b`{}`c'{}`d`{}'e"},
        {"an apostrophe before the closing quote", "a'\"", 1, "a'{}''"},
        {"no inverted marks in text", "!`?`", 1, "!{}`?{}`"},
        {"backquotes in math as they are", "`a``b`", 0, "`a``b`"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(written([&](LatexWriter *w) { latexEmitText(w, c.text.data(), c.text.size(), c.textMode); }),
                  c.expected)
            << c.why;

    // The 128-byte buffer folds like any piece, never inside an escape.
    const std::string name(200, 'n');
    // Two pieces leave the buffer, of 128 and 72 bytes. The first would end at column 138 and
    // folds; it leaves the column at 128, so the second folds as well.
    const std::string out = written([&](LatexWriter *w) { latexEmitText(w, name.data(), name.size(), 0); }, 10);
    EXPECT_EQ(out, "\n" + name.substr(0, 128) + "\n" + name.substr(128));

    // Nor between two bytes that are one: an escape or a quote's pair the
    // buffer fills up at.
    const std::string n127(127, 'n');
    // After 127 letters one byte of the buffer is free, but "\_" and "``" need two. The buffer
    // must go out at 127 bytes and the pair begin the next piece; a newline between its bytes
    // would make "\" and "_" two separate things to TeX.
    const Case pairs[] = {
        {"an escaped underscore", n127 + "_x", 0, "\\_x"},
        {"an escaped underscore in text", n127 + "_x", 1, "\\_x"},
        {"an opening quote", n127 + "\"q\"", 1, "``q''"},
    };
    for (const Case &c : pairs)
        EXPECT_EQ(written([&](LatexWriter *w) { latexEmitText(w, c.text.data(), c.text.size(), c.textMode); }, 10),
                  "\n" + n127 + "\n" + c.expected)
            << c.why;
}

// The wrapper follows from the kind, the style and the length of the text, and the same choice
// decides whether the bytes inside are escaped for text or for math.
TEST_F(LatexTest, LeafTextsByKindAndFont)
{
    struct Case {
        const char *why;
        int kind;
        int font;
        const char *text;
        const char *expected;
    };
    // A single italic letter needs no wrapper, since math sets it in italics already, while "xy"
    // without \mathit would be spaced as a product. The blank after \alpha ends the command's
    // name, so that a letter following it is not drawn into it. Symbol font bytes without a
    // command of their own come out as ordinary escaped bytes.
    const Case cases[] = {
        {"string: text mode in an mbox", STRING, XPP_STYLE_STRING, "a_b c", "\\mbox{a\\_b~c}"},
        {"upright name", NAME, XPP_STYLE_UPRIGHT, "a_b c", "\\mathrm{a\\_b\\ c}"},
        {"italic letter alone", NAME, XPP_STYLE_ITALIC, "x", "x"},
        {"italic word", NAME, XPP_STYLE_ITALIC, "xy", "\\mathit{xy}"},
        {"quoted name as italic", NAME, XPP_STYLE_QUOTED_NAME, "`a b`", "\\mathit{`a\\ b`}"},
        {"symbol letters", NAME, XPP_STYLE_SYMBOL, "ab", "\\alpha \\beta "},
        {"R and C of the symbol font", NAME, XPP_STYLE_SYMBOL, "RC", "P {\\rm X} "},
        {"symbol signs", NAME, XPP_STYLE_SYMBOL, "\xA5\xB6", "\\infty \\partial "},
        {"a letter without a row", NAME, XPP_STYLE_SYMBOL, "o", "o"},
        {"a byte without a row", NAME, XPP_STYLE_SYMBOL, "\xE9", "\\char\"E9 "},
        {"label style in math mode", NAME, XPP_STYLE_LABEL, "%1", "\\%1"},
        {"text box upright", GLYPH_TEXT_BOX, XPP_STYLE_UPRIGHT, "lim", "\\mathrm{lim}"},
        {"numbers unchanged", INTPOS, XPP_STYLE_UPRIGHT, "12345", "12345"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(written([&](LatexWriter *w) { latexEmitLeafText(w, c.kind, c.font, c.text); }), c.expected) << c.why;
}

// A leaf's wrapper, text and closing brace are three pieces: each folds on
// its own, the first after a row end is checked for "[" and "*", and a stop
// leaves the column moved by the pieces written whole.
TEST_F(LatexTest, LeafPiecesFoldStopAndFollowRowEnds)
{
    struct Case {
        const char *why;
        int kind;
        int font;
        const char *text;
        // Where the output line stands before the wrapper is written.
        int column;
        // Nonzero puts the writer in the state just after a "\\", where a "[" would be read as its
        // optional argument and a "*" as its star form.
        int rowEnded;
        // As in Collector: zero for no stop, otherwise the number of the byte at which to stop.
        int stopAfter;
        const char *expected;
        // Counted from the last newline written, fold newlines included; a piece cut short by a
        // stop does not count.
        int columnAfter;
    };
    // Worked from column 50: "\mathit{" gives 58, seven letters give 65 and stay, so the brace
    // folds alone and leaves column 1. With eight letters the text would reach 66 and folds
    // itself, leaving 8 and, after the brace, 9. For the stops from column 10: the wrapper makes
    // 18, "a\_b" makes 22, and a stop inside a piece leaves the column as it was before that
    // piece.
    const Case cases[] = {
        {"escapes at the first and the last byte", NAME, XPP_STYLE_ITALIC, "_a_", 0, 0, 0, "\\mathit{\\_a\\_}", 14},
        {"the wrapper folds", NAME, XPP_STYLE_ITALIC, "ab", 60, 0, 0, "\n\\mathit{ab}", 11},
        {"the text folds after its wrapper", NAME, XPP_STYLE_ITALIC, "abcdefgh", 50, 0, 0,
         "\\mathit{\nabcdefgh}", 9},
        {"the closing brace folds alone", NAME, XPP_STYLE_ITALIC, "abcdefg", 50, 0, 0, "\\mathit{abcdefg\n}", 1},
        {"a number folds whole", INTPOS, XPP_STYLE_UPRIGHT, "12345", 62, 0, 0, "\n12345", 5},
        {"a bracket first after a row end", NAME, XPP_STYLE_ITALIC, "[", 0, 1, 0, "{}[", 3},
        {"blanks before the bracket", INTPOS, XPP_STYLE_UPRIGHT, " [1", 0, 1, 0, "{} [1", 5},
        {"a star first after a row end", NAME, XPP_STYLE_ITALIC, "*", 0, 1, 0, "{}*", 3},
        {"a star in the symbol font", NAME, XPP_STYLE_SYMBOL, "*", 0, 1, 0, "{}*", 3},
        {"a wrapper first needs no braces", NAME, XPP_STYLE_UPRIGHT, "[a", 0, 1, 0, "\\mathrm{[a}", 11},
        {"a stop in the text: moved by the wrapper", NAME, XPP_STYLE_ITALIC, "abc", 10, 0, 10, "\\mathit{ab", 18},
        {"a stop in the brace: moved by wrapper and text", NAME, XPP_STYLE_ITALIC, "a_b", 10, 0, 13,
         "\\mathit{a\\_b}", 22},
        {"a stop in the wrapper: not moved", STRING, XPP_STYLE_STRING, "ab", 20, 0, 3, "\\mb", 20},
        // In a string's text mode a line end reads as a blank: the folds
        // inside its wrapper comment theirs out.
        {"a string's text folds after its wrapper", STRING, XPP_STYLE_STRING, "abcdefghij", 50, 0, 0,
         "\\mbox{%\nabcdefghij}", 11},
        {"a string's closing brace folds alone", STRING, XPP_STYLE_STRING, "abcdefghi", 50, 0, 0,
         "\\mbox{abcdefghi%\n}", 1},
        {"a string folds before an escape of its own", STRING, XPP_STYLE_STRING, "ab\\cdefghij", 54, 0, 0,
         "\\mbox{ab%\n$\\backslash$cdefghij}", 21},
        {"a name's wrapper is math: its folds stay plain", NAME, XPP_STYLE_UPRIGHT, "ab\\cdefghij", 54, 0, 0,
         "\\mathrm{ab\n\\backslash cdefghij}", 20},
    };
    for (const Case &c : cases) {
        // Set up by hand instead of through written(), because the code, the column and rowEnded
        // are checked after the run.
        Collector out;
        out.w.column = c.column;
        out.w.rowEnded = c.rowEnded;
        out.stopAfter = c.stopAfter;
        // The callback takes a plain void pointer, so the const is cast away on the way in and put
        // back inside; the case is only read.
        const Case *job = &c;
        const int code = latexRunWriter(
            &out.w,
            [](LatexWriter *w, void *data) {
                const Case *k = static_cast<const Case *>(data);
                latexEmitLeafText(w, k->kind, k->font, k->text);
            },
            const_cast<Case *>(job));
        EXPECT_EQ(code, c.stopAfter ? XPP_INTERRUPTED : XPP_OK) << c.why;
        EXPECT_EQ(out.text, c.expected) << c.why;
        EXPECT_EQ(out.w.column, c.columnAfter) << c.why;
        // The first piece uses the mark up. If it stayed set, a later piece that begins with "["
        // or "*" would get braces it does not need.
        EXPECT_EQ(out.w.rowEnded, 0) << c.why;
    }
}

// One statement per kind of box, taken through the whole driver at 5 inches. Just a telling
// fragment is searched for, so a change in the surrounding layout does not disturb these rows.
TEST_F(LatexTest, EmittersOfTheBoxKinds)
{
    struct Case {
        const char *why;
        const char *statement;
        int inlineForm;
        const char *contains;
    };
    // A matrix column whose entries are integers throughout is set right-aligned, r; one symbol in
    // it turns the column to c. A row end is followed by [2ex] where fractions would otherwise
    // touch, and the partial derivative lists its variables in reverse, y before x for diff(f(x,
    // y), x, y).
    const Case cases[] = {
        {"integers in an array of r columns", "MATRIX([[1, 2], [3, 4]])", 0,
         " \\left[ \n{\\begin{array}{rr}\n1 & 2 \\\\\n3 & 4\n\\end{array}}\n \\right] "},
        {"a symbol makes its column c", "MATRIX([[x, 1], [abc, 22]])", 0, "{\\begin{array}{cr}\n"},
        {"rows with fractions are followed by [2ex]", "MATRIX([[1/2, 3], [4, 5/7]])", 0, " \\\\ [2ex]\n4 & "},
        {"cases", "PIECEWISE([x, x < 0], [-x, 0 <= x])", 0, "\\cases{x&$x < 0$\\cr  - x&$0\\leq x$\\cr }"},
        {"definite integral", "int(f(x), x = a .. b)", 0, "{\\displaystyle \\int _{a}^{b}} \\mathrm{f}(x)\\,dx"},
        {"sum", "sum(i^2, i = 1 .. n)", 0, "{\\displaystyle \\sum _{i=1}^{n}} \\,i^{2}"},
        {"limit with direction", "limit(f(x), x = 0, right)", 0, "\\lim _{x\\rightarrow 0\\mathrm{+}}"},
        {"derivative", "diff(f(x), x)", 0, "{\\frac {d}{dx}}\\,\\mathrm{f}(x)"},
        {"partial derivatives", "diff(f(x, y), x, y)", 0, "{\\frac {\\partial ^{2}}{\\partial y\\,\\partial x}}"},
        {"abs on one line: a plain pair", "abs(1/(1 + y))", 0, " \\left| "},
        {"evaluation bar", "eval(f(x), x = 1)", 0, "{\\mathrm{f}(x)\\vrule \\lower "},
        {"square root", "sqrt(x + 1)", 0, "\\sqrt{x + 1}"},
        {"exp", "exp(x)", 0, "e^{x}"},
        {"indexed", "T[1]", 0, "{T_{1}}"},
        {"conjugate", "conjugate(z)", 0, "\\overline{z}"},
        {"complex number", "3 + 4*I", 0, "3 + 4\\,I"},
        {"greek", "alpha + Delta", 0, "\\alpha  + \\Delta "},
        {"Latin-1 byte in a name", "`caf\xE9" "1`", 0, "\\mathit{caf\\char\"E9 1}"},
        {"UTF-8 name", "`caf\xC3\xA9`", 0, "\\mathit{caf\\mbox{\xC3\xA9}}"},
        {"string with blank and underscore", "\"a_b c\"", 0, "\\mbox{``a\\_b~c''}"},
        {"names with specials", "`x'` + `a#b`", 0, "\\mathit{x^{\\prime }} + \\mathit{a\\#b}"},
        {"primes in a row are one superscript", "`f''` + `y'''`(x)", 0,
         "\\mathit{f^{\\prime \\prime }} + \\mathrm{y^{\\prime \\prime \\prime }}("},
    };
    for (const Case &c : cases) {
        XPPArgs args = latexArgs(360);
        LatexOutput out = latexOf(parsed(c.statement), c.inlineForm, &args);
        EXPECT_EQ(out.code, 0u) << c.why;
        EXPECT_NE(out.text.find(c.contains), std::string::npos) << c.why << "\n" << out.text;
    }
}

// Characters whose UTF-8 bytes the AFM encoding has no glyph for (emoji,
// arrows, most math symbols) sum to no width; such a name must still come
// before the sign or comma after it, and on a line of its own window,
// however the lines are cut.
TEST_F(LatexTest, NamesWithoutGlyphsKeepTheirPlaceAndLine)
{
    // U+2200 and U+1F600, three and four bytes long. Both are valid UTF-8 and so go whole into an
    // mbox inside the name's \mathit.
    const std::string forall = "\\mathit{\\mbox{\xE2\x88\x80}}", smile = "\\mathit{\\mbox{\xF0\x9F\x98\x80}}";
    struct Case {
        const char *why;
        const char *statement;
        int points;
        std::string expected;
    };
    // In the last row the newline inside the second "\mathit{" is a fold and not a new row: that
    // wrapper ends at column 57, and the 11 bytes of the mbox would reach 68.
    const Case cases[] = {
        {"the first term of a sum", "`\xE2\x88\x80` + x", 360, "\\[\n" + forall + " + x\n\\]\n"},
        {"arguments", "f(`\xF0\x9F\x98\x80`, `\xE2\x88\x80`)", 360,
         "\\[\n\\mathrm{f}(" + smile + ", \\," + forall + ")\n\\]\n"},
        {"an equation", "`\xF0\x9F\x98\x80` = y", 360, "\\[\n" + smile + "=y\n\\]\n"},
        {"the last element of a list on its last line", "[a1, a2, a3, a4, `\xF0\x9F\x98\x80`]", 50,
         "\\tavixmultiline{\n[\\mathit{a1}, \\,\\mathit{a2},  \\\\\n\\mathit{a3},  \\\\\n"
         "\\mathit{a4},  \\\\\n" + smile + "] }\n"},
        {"the last factor of a line's last term", "a1*`\xF0\x9F\x98\x80` + a2*`\xF0\x9F\x98\x80` + a3", 50,
         "\\tavixmultiline{\n\\mathit{a1}\\," + smile + " + \\mathit{a2}\\,\\mathit{\n\\mbox{\xF0\x9F\x98\x80}} "
         "\\\\\n\\mbox{} +  \\\\\n\\mathit{a3} }\n"},
    };
    for (const Case &c : cases) {
        XPPArgs args = latexArgs(c.points);
        LatexOutput out = latexOf(parsed(c.statement), 0, &args);
        EXPECT_EQ(out.code, 0u) << c.why;
        EXPECT_EQ(out.text, c.expected) << c.why;
    }
}

// A part that starts on a line and runs on past its end keeps the thin
// space before it, as the parts wholly on the line do: a declaration's
// keyword and its list, a list and its long last element.
TEST_F(LatexTest, APartRunningPastTheLineEndKeepsItsGap)
{
    // Long enough that the part holding it cannot end on the line it starts on; the last row
    // doubles it to 152 letters.
    const std::string longName(76, 'a');
    struct Case {
        const char *why;
        std::string statement;
        const char *contains;
    };
    // What matters is the "\," or the blank just before the part that runs on. The first two rows
    // use the same statement but look at different gaps: after the keyword, and before the list's
    // last element.
    const Case cases[] = {
        {"a keyword and its list", "proc(x) option remember, system, `" + longName + "`; x end proc",
         "\\textbf{option} \\,\\mathit{remember}"},
        {"a list and its last element", "proc(x) option remember, system, `" + longName + "`; x end proc",
         "\\mathit{system}, \\,"},
        {"a sum and its last term", "x + `" + longName + longName + "`", "x + \\mathit{"},
    };
    for (const Case &c : cases) {
        XPPArgs args = latexArgs(360);
        LatexOutput out = latexOf(parsed(c.statement), 0, &args);
        EXPECT_EQ(out.code, 0u) << c.why;
        EXPECT_NE(out.text.find(c.contains), std::string::npos) << c.why << "\n" << out.text;
    }
}

TEST_F(LatexTest, NoDisplaystyleInlineOrInSuperscripts)
{
    // The two sums use different letters, i in the exponent and j outside, so that the search
    // below can tell them apart.
    ALGEB x = parsed("x^(sum(i, i = 1 .. n)/2) + sum(j, j = 1 .. m) + int(g(t), t = 0 .. 1)");
    XPPArgs args = latexArgs(576);
    // Inline there must be no \displaystyle anywhere, neither for the fraction's sum nor for the
    // operators outside.
    LatexOutput inlined = latexOf(x, 1, &args);
    EXPECT_EQ(inlined.text.find("\\displaystyle"), std::string::npos) << inlined.text;
    LatexOutput shown = latexOf(x, 0, &args);
    const size_t script = shown.text.find("x^{");
    ASSERT_NE(script, std::string::npos) << shown.text;
    // The first \displaystyle from the exponent on must be that of the j sum, which leaves none
    // for the i sum in between. The 1 steps over the opening brace in the text searched for. If
    // the j sum had none, npos + 1 would wrap to 0, a place the search from script cannot give,
    // because "\[" comes first.
    EXPECT_EQ(shown.text.find("\\displaystyle", script), shown.text.find("{\\displaystyle \\sum _{j") + 1)
        << "only the operators outside the exponent are displayed\n"
        << shown.text;
}

// An evaluation bar broken across lines is drawn once, on the line it is
// on, after the whole expression; a point that runs on to later lines goes
// on lowered, with no bar of its own.
TEST_F(LatexTest, AnEvaluationBarSplitAcrossLinesIsDrawnOnce)
{
    // Twelve terms, more than a line of 360 points holds, so whichever side of the evaluation they
    // are put on must be split.
    const std::string sum = "aaaaaaaaaa + bbbbbbbbbbbbb + cccccccccccc + dddddddddddd + eeeeeeeeeeee + ffffffffffff + "
                            "gggggggggg + hhhhhhhhhhhh + iiiiiiiiiiiii + jjjjjjjjjjjj + kkkkkkkkkkkk + llllllllll";
    struct Case {
        const char *why;
        std::string statement;
        const char *barAfter;       /* what the bar must follow */
        // Null where the point is short and has no later line to look for.
        const char *lowered;        /* a later line's point, without a bar */
    };
    const Case cases[] = {
        {"a long expression", "eval(" + sum + ", x = 2)", "\\mathit{llllllllll})\\vrule \\lower 5pt \n\\hbox{", nullptr},
        {"a long point", "eval(f(x), x = " + sum + ")", "\\mathrm{f}(x)\\vrule \\lower 5pt \\hbox{",
         " \\\\\n{\\lower 5pt \\hbox{$\\displaystyle \\, \\mbox{} + "},
    };
    for (const Case &c : cases) {
        XPPArgs args = latexArgs(360);
        LatexOutput out = latexOf(parsed(c.statement), 0, &args);
        ASSERT_EQ(out.code, 0u) << c.why;
        const std::string &t = out.text;
        // Made sure of first: on a single line there would be one bar in any case and the count
        // would prove nothing.
        ASSERT_EQ(t.rfind("\\tavixmultiline{", 0), 0u) << c.why << "\n" << t;
        size_t bars = 0;
        // Counts the bar together with its \lower. A continued point begins "{\lower" without
        // \vrule and is therefore not counted.
        for (size_t p = 0; (p = t.find("\\vrule \\lower", p)) != std::string::npos; p++) bars++;
        EXPECT_EQ(bars, 1u) << c.why << "\n" << t;
        EXPECT_NE(t.find(c.barAfter), std::string::npos) << c.why << "\n" << t;
        if (c.lowered) {
            EXPECT_NE(t.find(c.lowered), std::string::npos) << c.why << "\n" << t;
        }
    }
}

TEST_F(LatexTest, PairsSplitAcrossLinesCloseThemselves)
{
    XPPArgs args = latexArgs(108);
    // The nested fraction makes the parentheses tall enough to need \left and \right, and 108
    // points put the closing one on a later line than the opening one.
    LatexOutput out = latexOf(parsed("(x/(y/(z/w)) + a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8)*c"), 0, &args);
    ASSERT_EQ(out.code, 0u);
    const std::string &t = out.text;
    // TeX wants each \left and its \right within one line. The opening half is therefore closed by
    // an invisible "\right." and the closing half opened by "\left.", and the \vrule of no width
    // between them gives both halves their height.
    const size_t open = t.find(" \\left( {\\vrule ");
    const size_t close = t.find("\\! \\left. ");
    ASSERT_NE(open, std::string::npos) << t;
    ASSERT_NE(close, std::string::npos) << t;
    // Searched for from the opening on, so the order of the parts is checked as well as their
    // presence.
    EXPECT_NE(t.find("} \\right. \\! ", open), std::string::npos) << t;
    EXPECT_NE(t.find("{\\vrule ", close), std::string::npos) << t;
    EXPECT_NE(t.find("} \\right) ", close), std::string::npos) << t;
    EXPECT_NE(t.substr(open, close - open).find(" \\\\\n"), std::string::npos) << "on different lines\n" << t;
    // Each line's \left and \right balance.
    size_t lineStart = 0;
    // Cuts the text at row ends, whose separator is four bytes: a blank, two backslashes and a
    // newline. After the last separator find gives npos; the rest of the text is then taken as a
    // line too, and the break below leaves before lineStart could move past the end.
    for (size_t end; (end = t.find(" \\\\\n", lineStart)) != std::string::npos || lineStart < t.size();
         lineStart = end + 4) {
        if (end == std::string::npos) end = t.size();
        const std::string line = t.substr(lineStart, end - lineStart);
        size_t lefts = 0, rights = 0;
        for (size_t p = 0; (p = line.find("\\left", p)) != std::string::npos; p++) lefts++;
        for (size_t p = 0; (p = line.find("\\right", p)) != std::string::npos; p++) rights++;
        EXPECT_EQ(lefts, rights) << line;
        if (end == t.size()) break;
    }
}

TEST_F(LatexTest, LinesThatStartInsideAScriptAreSetAsOne)
{
    // A line the breaker starts inside an exponent or an index holds the
    // middle of it: written at the base size on the baseline, it would read
    // as terms beside the power (e^(a + ... + h) + i + ... + m).
    struct Case {
        const char *why;
        const char *statement;
        const char *expected;
    };
    // A line lying wholly inside an exponent is written as "{}^{...}", a superscript on an empty
    // base, once per level: "{}^{{}^{" for an exponent within an exponent. An index does the same
    // with "_". The leading \mbox{} gives the first plus sign something to its left, so it is
    // spaced as a sum and not as a sign.
    const Case cases[] = {
        {"the middle line of an exponential's exponent", "exp(a+b+c+d+e+f+g+h+i+j+k+l+m+n)",
         "\\tavixmultiline{\ne^{(a + b + c + d + e + f + g + h} \\\\\n{}^{\\mbox{} + i + j + k + l + m} \\\\\n"
         "^{\\mbox{} + n)} }\n"},
        {"an exponent's exponent, two levels up", "x^(y^(a+b+c+d+e+f+g+h+i+j+k+l+m+n+o+p+q+r+s+t+u+v+w))",
         "\\tavixmultiline{\nx^{(y^{(a + b + c + d + e + f + g + h + i + j + k + l}} \\\\\n"
         "{}^{{}^{\\mbox{} + m + n + o + p + q + r + s + t}} \\\\\n^{^{\\mbox{} + u + v + w)})} }\n"},
        {"an index, lowered", "T[a+b+c+d+e+f+g+h+i+j+k+l+m+n+o+p]",
         "\\tavixmultiline{\n{T_{a + b + c + d + e + f + g + h}} \\\\\n{}_{\\mbox{} + i + j + k + l + m} \\\\\n"
         "{\\mbox{}_{\\mbox{} + n + o + p}} }\n"},
        {"an exponent continued from the power's own line stays as it was", "x^(a+b+c+d+e+f+g+h+i+j+k+l+m)",
         "\\tavixmultiline{\nx^{(a + b + c + d + e + f + g + h} \\\\\n^{\\mbox{} + i + j + k + l + m)} }\n"},
    };
    for (const Case &c : cases) {
        // Narrow enough that the fourteen terms of the first case need three lines, hence one that
        // neither begins nor ends the exponent.
        XPPArgs args = latexArgs(100);
        LatexOutput out = latexOf(parsed(c.statement), 0, &args);
        EXPECT_EQ(out.code, 0u) << c.why;
        EXPECT_EQ(out.text, c.expected) << c.why;
    }
}

TEST_F(LatexTest, StrutIsWrittenWithoutTheLocale)
{
    // With a null name setlocale only asks. The string it answers with may be overwritten by the
    // next call, so it is copied before the locale is changed.
    const char *before = setlocale(LC_NUMERIC, nullptr);
    const std::string saved = before ? before : "C";
    bool german = false;
    // The same locale has different names on different systems. The first that is accepted stays,
    // since the test of german stops further attempts; a refused name changes nothing.
    for (const char *name : {"de_DE.UTF-8", "de_DE", "German_Germany.1252", "de-DE"})
        if (!german && setlocale(LC_NUMERIC, name)) german = true;
    // Leaves the test at once. No name was accepted by then, so there is no locale to put back.
    if (!german) GTEST_SKIP() << "no German locale";
    XPPArgs args = latexArgs(108);
    LatexOutput out = latexOf(parsed("(x/(y/(z/w)) + a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8)*c"), 0, &args);
    // The locale belongs to the whole process, so it is restored right after the one call that
    // needs it and before anything is checked.
    setlocale(LC_NUMERIC, saved.c_str());
    // A number formatted by the locale would read 1,79em here.
    EXPECT_NE(out.text.find("height1.79em width0em depth1.79em"), std::string::npos) << out.text;
}

TEST_F(LatexTest, LineEndsInTextsNeverMakeAnEmptyLine)
{
    // A name and a string holding an empty line, broken there by the layout.
    XPPArgs args = latexArgs(360);
    LatexOutput out = latexOf(parsed("`a\n\nb` + \"c\n\nd\""), 0, &args);
    EXPECT_EQ(out.code, 0u);
    EXPECT_EQ(out.text, "\\tavixmultiline{\n\\mathit{a\\ } \\\\\n\\mathit{\\ } \\\\\n"
                        "\\mathit{b}\\mbox{} + \\mbox{``c~} \\\\\n\\mbox{~} \\\\\n\\mbox{d''} }\n");
}

TEST_F(LatexTest, AFontWithoutMStillGivesAStrut)
{
    // tmr.afm without its M: the strut is measured by the line height.
    const std::string dir = hosttest_temp_dir();
    std::string roman;
    // If the file cannot be opened, roman stays empty and the search for M below fails the test.
    if (FILE *f = fopen((urwFontFolder() + "/tmr.afm").c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) roman.append(buffer, n);
        fclose(f);
    }
    // The newline in front ties the match to the start of a line; 77 is the code of M.
    const size_t m = roman.find("\nC 77 ;");
    ASSERT_NE(m, std::string::npos);
    // Skips that newline and replaces "C 77" by the equally long "C -1", so nothing else in the
    // file moves.
    roman.replace(m + 1, 4, "C -1");   /* M unencoded: no width at code 77 */
    const std::string path = dir + "/tmr.afm";
    const std::u16string wide(path.begin(), path.end());   /* the temporary folder's name is ASCII */
    ASSERT_TRUE(hosttest_make_file(path.c_str(), wide.c_str(), roman));
    // The other three fonts are taken over unchanged, so that the missing M is the one difference
    // from the usual folder.
    for (const char *name : {"/tmi.afm", "/sym.afm", "/tmb.afm"})
        ASSERT_TRUE(hosttest_copy_file(urwFontFolder() + name, dir + name));
    // Makes the next layout read the edited file instead of going on with the fonts already in
    // memory.
    latexForgetFonts();
    AFMSetSearchPath(dir.c_str());
    XPPArgs args = latexArgs(108);
    LatexOutput out = latexOf(parsed("(x/(y/(z/w)) + a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8)*c"), 0, &args);
    // Forgotten again and the usual folder restored before the checks, because an ASSERT leaves
    // the test at once and later tests would then measure with the font that lacks its M.
    latexForgetFonts();
    AFMSetSearchPath(urwFontFolder().c_str());
    hosttest_remove_tree(dir);
    EXPECT_EQ(out.code, 0u);
    const size_t strut = out.text.find("height");
    ASSERT_NE(strut, std::string::npos) << out.text;
    // Six is the length of "height", so this is the first character of the size: a digit, neither
    // a minus sign nor a word.
    EXPECT_TRUE(isdigit((unsigned char)out.text[strut + 6])) << out.text.substr(strut, 40);
    // A size divided by a width of zero would be printed as inf or nan, which TeX cannot read as a
    // length.
    EXPECT_EQ(out.text.find("inf"), std::string::npos) << out.text;
    EXPECT_EQ(out.text.find("nan"), std::string::npos) << out.text;
}

TEST_F(LatexTest, DeviceMetricsFromTheFonts)
{
    // Drives the device's functions directly on a context of its own, where the tests above go
    // through xppLaTeX. A small layout is run first, so the context has been through FormatDAG
    // before it is measured.
    FmtInfo *ctx = newFmtInfo(&LatexDevice);
    ASSERT_EQ(FormatDAG(ctx, parsed("x"), nullptr), 0u);
    // NimbusRoman-Regular: M is 889 wide, the space 250, x 500; StandardSymbols: alpha (a) 631.
    struct Case {
        const char *why;
        int value;
        int expected;
    };
    // AFM widths are thousandths of the font size, so width times points over 10 gives hundredths
    // of a point. The product comes first and the division cuts off: 889 * 12 / 10 is 1066, at 8
    // points 711 and at 5 points 444. For the superscript, 0.9 * 450 is 405, which gives 486.
    const Case cases[] = {
        {"M at 12 pt", latexCharWidth(ctx, 'M', 0, 0), 889 * 12 / 10},
        {"M at 8 pt", latexCharWidth(ctx, 'M', 0, 1), 889 * 8 / 10},
        {"M at 5 pt", latexCharWidth(ctx, 'M', 0, 2), 889 * 5 / 10},
        {"levels beyond 2 are level 2", latexCharWidth(ctx, 'M', 0, 7), 889 * 5 / 10},
        {"alpha of the symbol font", latexCharWidth(ctx, 'a', 2, 0), 631 * 12 / 10},
        {"keyword styles are bold", latexCharWidth(ctx, 'M', 14, 0), latexCharWidth(ctx, 'M', 3, 0)},
        {"other styles are upright", latexCharWidth(ctx, 'M', 19, 0), latexCharWidth(ctx, 'M', 0, 0)},
        {"word space", latexFontMetric(ctx, 0, 0, 3), 250 * 12 / 10},
        {"one height for every font", latexFontMetric(ctx, 2, 0, 0), latexFontMetric(ctx, 0, 0, 0)},
        {"one ascent for every font", latexFontMetric(ctx, 3, 0, 2), latexFontMetric(ctx, 1, 0, 2)},
        {"half height", latexFontMetric(ctx, 0, 0, 1), latexFontMetric(ctx, 0, 0, 0) / 2},
        {"metric 11 is twice the height", latexFontMetric(ctx, 0, 1, 11), 2 * latexFontMetric(ctx, 0, 1, 0)},
        {"metric 12 is 0", latexFontMetric(ctx, 0, 0, 12), 0},
        {"superscript raise: 0.9 x-height", latexFontMetric(ctx, 0, 0, 6), (int)(0.9 * 450) * 12 / 10},
    };
    for (const Case &c : cases) EXPECT_EQ(c.value, c.expected) << c.why;

    Box leaf{};
    latexStringExtent(ctx, "Mx", 0, 0, &leaf);
    // The widths are added without kerning: 1389 * 12 / 10 is 1666.
    EXPECT_EQ(leaf.width, (889 + 500) * 12 / 10);
    EXPECT_EQ(leaf.height, latexFontMetric(ctx, 0, 0, 0));
    latexStringExtent(ctx, "\xF0\x9F\x98\x80", 0, 0, &leaf);
    EXPECT_EQ(leaf.width, 1) << "no glyph for any byte, yet a place of its own";
    latexStringExtent(ctx, "", 0, 0, &leaf);
    // The minimum of 1 is for texts that hold something; an empty one takes no place. The same box
    // is used again, so this also shows that the width is overwritten and not added to.
    EXPECT_EQ(leaf.width, 0);

    // Fixed glyphs are made once per layout and level; stretchy ones each time.
    Box *plus = latexGlyphBox(ctx, 129, 0);
    // The same pointer, not just an equal box, so whoever gets a fixed glyph must not change it:
    // other places in the layout may hold it too.
    EXPECT_EQ(latexGlyphBox(ctx, 129, 0), plus);
    EXPECT_NE(latexGlyphBox(ctx, 129, 1), plus);
    EXPECT_LT(latexGlyphBox(ctx, 129, 1)->width, plus->width);
    Box *paren = latexGlyphBox(ctx, GLYPH_STRETCHY_LPAREN, 0);
    // Stretchy glyphs must be separate boxes because latexStretchySize changes the box it is
    // given; a shared one would resize each bracket that uses it.
    EXPECT_NE(latexGlyphBox(ctx, GLYPH_STRETCHY_LPAREN, 0), paren);
    EXPECT_EQ(paren->width, 1);
    latexStretchySize(ctx, paren, 0, 4000);
    EXPECT_EQ(paren->height, 4000);
    // Half of the height lies above the reference line, so the bracket grows evenly both ways.
    EXPECT_EQ(paren->ascent, 2000);
    // Comes before deleteFmtInfo because it still works on ctx.
    latexEndLayout(ctx);
    deleteFmtInfo(ctx);
}

} // namespace
