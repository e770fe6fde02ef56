// The line breaker: golden line records (start slot, window, x offset,
// indent level, continuation flag, split leaf) and the lines' text on the
// character device, for the breaks of each kind.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/expr_builders.h"
#include "tests/layout/char_picture.h"
#include "tests/layout/layout_run.h"
#include "tests/layout/line_text.h"

namespace {

// Lays an expression out with FormatDAG, breaks the layout with LineBreak, and lets the tests read
// the resulting records through line() and lines(). The two steps are separate, so a test can also
// change the page width or the boxes in between and call LineBreak alone on the same layout. The
// context holds one layout at a time, so records must be read before the next call of broken(),
// and line() checks no index: tests establish the line count first.
class LineBreaking : public ContextTest {
protected:
    // Lays x out at the width and breaks it; false when either failed.
    bool broken(ALGEB x, int width, bool codeText = false, void (*change)(XPPArgs &) = nullptr)
    {
        // The arguments start afresh on each call, so a setting made by one change function does
        // not leak into the next layout. The change runs after the width is set and can therefore
        // override it too.
        args = cellArgs();
        args.pageWidth = width;
        if (change) change(args);
        ctx->codeText = codeText;
        // The order matters: breaking works on the layout that FormatDAG leaves in the context,
        // and the && skips it when the layout failed.
        return FormatDAG(ctx, x, &args) == XPP_OK && LineBreak(ctx) == XPP_OK;
    }
    XPPLine &line(int i) { return *ctx->layout->lines[i]; }
    int lines() { return ctx->layout->lineCount; }
    XPPArgs args{};
};

// Twenty terms with mixed signs, one product and one power: enough for four lines at width 40 and
// two at 79. The product and the power look different in code text and in the two-dimensional
// form, so both modes can be told apart.
ALGEB longSum()
{
    return parsed("a1 + b2*c3 - d4^2 + e5 - f6 + g7 + h8 + i9 + j10 + k11 + l12 + m13 + n14 + o15 + p16 + q17 "
                  "+ r18 + s19 + t20 - u21");
}

TEST_F(LineBreaking, OneFittingLineIsCentred)
{
    ASSERT_TRUE(broken(parsed("x + y"), 79));
    ASSERT_EQ(lines(), 1);
    const XPPLine &l = line(0);
    EXPECT_EQ(l.startSlot, &ctx->layout->root);
    EXPECT_EQ(l.originX, 0);
    EXPECT_EQ(l.windowLeft, 0);
    EXPECT_EQ(l.windowRight, 5);
    EXPECT_EQ(l.usedWidth, 5);
    // The spare columns are halved, rounding down: (79 - 5) / 2 = 37.
    EXPECT_EQ(l.xOffset, (79 - 5) / 2);
    EXPECT_EQ(l.indentLevel, 0);
    EXPECT_EQ(l.continuation, 0);
    EXPECT_EQ(l.split.leaf, nullptr);
    EXPECT_EQ(l.y, 1) << "line spacing above the first line";
    // The line starts at y 1 and the text takes one row, so a total of 3 leaves one row of spacing
    // below it.
    EXPECT_EQ(ctx->layout->totalHeight, 2 + 1);
    EXPECT_EQ(ctx->layout->alignMode, XPP_ALIGN_AS_BROKEN);
}

TEST_F(LineBreaking, ALongSumBreaksBetweenTermsKeepingEachSign)
{
    // The first line has 40 - 2 = 38 columns. Its terms up to h8 take 36, and " + i9" would make
    // 41, so the break comes before that sign. The next has 40 - 8 = 32: up to m13 it takes 29,
    // and " + n14" would make 35.
    ASSERT_TRUE(broken(longSum(), 40));
    EXPECT_EQ(joinedLines(ctx), "                 2\n"
                                "  a1 + b2 c3 - d4  + e5 - f6 + g7 + h8\n"
                                "         + i9 + j10 + k11 + l12 + m13\n"
                                "         + n14 + o15 + p16 + q17 + r18\n"
                                "         + s19 + t20 - u21");
    ASSERT_EQ(lines(), 4);
    for (int i = 0; i < lines(); i++) {
        // A break between terms of the root does not move the start slot: later lines still start
        // at the root and differ in their windows.
        EXPECT_EQ(line(i).startSlot, &ctx->layout->root) << i;
        // The comparison is strict: a line broken between terms leaves at least one column free.
        EXPECT_LT(line(i).usedWidth, 40 - line(i).xOffset) << i;
        EXPECT_EQ(line(i).continuation, 0);
    }
    EXPECT_EQ(line(0).xOffset, 2) << "the first-line margin";
    EXPECT_EQ(line(1).xOffset, 8) << "the later-lines margin";
    EXPECT_EQ(line(0).height, 2);
    EXPECT_EQ(line(0).baseline, 2) << "below the exponent's row";
    EXPECT_EQ(line(1).y, 1 + 2 + 1) << "spacing, the first line, spacing";
    // In code text the same breaks, with the "*" and "^" kept in their terms.
    ASSERT_TRUE(broken(longSum(), 40, true));
    EXPECT_EQ(joinedLines(ctx), "  a1 + b2*c3 - d4^2 + e5 - f6 + g7 + h8\n"
                                "         + i9 + j10 + k11 + l12 + m13\n"
                                "         + n14 + o15 + p16 + q17 + r18\n"
                                "         + s19 + t20 - u21");
}

// Terms and factors taller or deeper than what their line holds so far,
// after it holds something: each line's height, baseline and window take
// them in wherever on the line they come, so every row of each line shows.
TEST_F(LineBreaking, LaterTallerTermsGrowTheirLine)
{
    // Heights and baselines are given per line, from the top. The baseline counts rows down to and
    // including the one the text stands on: a line with an exponent row above and a denominator
    // row below has height 3 and baseline 2, while one with two exponent rows above has height 3
    // and baseline 3.
    struct Case {
        const char *input;
        int width;
        const char *shown;
        std::vector<int> heights, baselines;
    } cases[] = {
        {"a + b^2 + c + d/(e + f) + g^(h^k) + m + n/p + q^2 - r + s/t^u + v", 26,
         "       2         d\n"
         "  a + b  + c + -----\n"
         "               e + f\n"
         "              k\n"
         "            (h )\n"
         "         + g     + m\n"
         "                  2\n"
         "         + n/p + q  - r\n"
         "            s\n"
         "         + ---- + v\n"
         "             u\n"
         "            t",
         {3, 3, 2, 4}, {2, 3, 2, 2}},
        {"f(a, b^2, c, d/(e + f), g^(h^k), m, n/p, q^2, r, s/t^u, v, w)", 24,
         "        2       d\n"
         "  f(a, b , c, -----,\n"
         "              e + f\n"
         "           k\n"
         "         (h )\n"
         "        g    , m, n/p,\n"
         "         2      s\n"
         "        q , r, ----, v,\n"
         "                 u\n"
         "                t\n"
         "        w)",
         {3, 3, 4, 1}, {2, 3, 2, 1}},
        {"a*b^2*c*d^(e^f)*g*h*k^2*m*n^(p^q)*r*s*t^2*u*v*w^3", 20,
         "            f\n"
         "     2    (e )\n"
         "  a b  c d     g h\n"
         "                q\n"
         "         2    (p )\n"
         "        k  m n\n"
         "             2\n"
         "        r s t  u v\n"
         "         3\n"
         "        w",
         {3, 3, 2, 2}, {3, 3, 2, 2}},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(broken(parsed(c.input), c.width)) << c.input;
        EXPECT_EQ(joinedLines(ctx), c.shown) << c.input;
        // The numbers are collected first and compared as whole vectors, so a wrong number of
        // lines fails as well as a wrong value.
        std::vector<int> heights, baselines;
        for (int i = 0; i < lines(); i++) {
            heights.push_back(line(i).height);
            baselines.push_back(line(i).baseline);
            EXPECT_LE(line(i).usedWidth, c.width - line(i).xOffset) << c.input << " " << i;
        }
        EXPECT_EQ(heights, c.heights) << c.input;
        EXPECT_EQ(baselines, c.baselines) << c.input;
    }
}

TEST_F(LineBreaking, ATermWiderThanThePageBreaksInside)
{
    // The call alone is wider than the page, so breaking before the plus cannot be enough and the
    // argument list must be broken as well. The first line has 30 - 2 = 28 columns: up to "cccc,"
    // it takes 23, and " dddd," would make 29.
    ALGEB x = parsed("x + f(aaaa, bbbb, cccc, dddd, eeee, ffff, gggg, hhhh, iiii)");
    ASSERT_TRUE(broken(x, 30, true));
    const std::vector<std::string> shown = lineTexts(ctx, false);
    EXPECT_EQ(joinedLines(ctx), "  x + f(aaaa, bbbb, cccc,\n"
                                "        dddd, eeee, ffff,\n"
                                "        gggg, hhhh, iiii)");
    // lineTexts drops the trailing blanks of a line, here the blank after a comma. Adding one
    // blank per line puts them back, so the pieces can be compared with the whole call.
    std::string all;
    for (const std::string &s : shown) all += s + " ";
    EXPECT_EQ(all, "x + f(aaaa, bbbb, cccc, dddd, eeee, ffff, gggg, hhhh, iiii) ") << "nothing lost or repeated";
    for (int i = 0; i < lines(); i++) EXPECT_LE(line(i).usedWidth, 30 - line(i).xOffset) << i;
}

// A page narrower than a single character still shows every part once:
// the continuation caret of a power lies on its base's last column, so a
// line that took the caret alone also showed the base, which the next line
// showed again ("3 x^" then "x^" for 3*x^2/y on a page one column wide).
TEST_F(LineBreaking, APageNarrowerThanACharacterShowsEachPartOnce)
{
    // A plain function pointer, because it serves both as the change argument of broken() and as a
    // direct call on the arguments further down.
    void (*const noMargins)(XPPArgs &) = [](XPPArgs &a) { a.firstIndent = a.continuationIndent = 0; };
    for (const char *input : {"a + 3*x^2/y", "x^2 + y^3", "f(x^2, y)", "[x^n, 1]", "-z^2"}) {
        // Width 0 is included: even with no room at all the breaker must return XPP_OK and move on
        // through the expression.
        for (int width : {0, 1, 2, 3}) {
            for (bool margins : {false, true}) {
                ASSERT_TRUE(broken(parsed(input), width, false, margins ? nullptr : noMargins))
                    << input << " " << width;
                const std::string context =
                    std::string(input) + " at width " + std::to_string(width) + (margins ? " with margins" : "");
                for (int i = 1; i < lines(); i++) {
                    const XPPLine &before = line(i - 1), &after = line(i);
                    // Both sides are columns of the unbroken layout, so they compare across lines
                    // with different origins. windowRight is the first column past the line, so
                    // equality means the next line takes up exactly where this one stopped;
                    // anything less would show a column twice.
                    EXPECT_GE(after.originX + after.windowLeft, before.originX + before.windowRight)
                        << context << ": line " << i << " starts inside the one before\n"
                        << joinedLines(ctx, false);
                }
            }
        }
    }
    XPPArgs a = cellArgs();
    a.pageWidth = 1;
    noMargins(a);
    std::string out;
    // The same expression through the whole printing path, to see the text and not just the
    // records: "x^" comes out once, with the exponent 2 on the line after it.
    ASSERT_EQ(xppChar(parsed("a + 3*x^2/y"), &a, layout_tools::appendChar, nullptr, 0, &out), XPP_OK);
    EXPECT_EQ(out, "a +\n\n3\n\nx^\n\n2\n /\n\ny\n");
}

TEST_F(LineBreaking, ALongIntegerIsSplitWithContinuationFlags)
{
    std::string digits;
    // The digits run from 1 to 9 and repeat, so the number has no leading zero to lose, and a
    // piece that is shifted by less than nine digits shows up in the comparison at the end.
    for (int i = 0; i < 500; i++) digits += (char)('1' + i % 9);
    ALGEB x = parsed(digits);
    ASSERT_TRUE(broken(x, 79));
    Box *leaf = ctx->layout->root.box;
    ASSERT_EQ(leaf->kind, INTPOS);
    // With 73 digits on the first line and 67 on the later ones, the 427 digits left after the
    // first need seven more lines, eight in all.
    ASSERT_GT(lines(), 6);
    int32_t offset = 0;
    std::string joined;
    for (int i = 0; i < lines(); i++) {
        const XPPLine &l = line(i);
        EXPECT_EQ(l.split.leaf, leaf) << i;
        // The pieces must join without gap or overlap: each offset is the sum of the lengths
        // before it.
        EXPECT_EQ(l.split.offset, offset) << i;
        EXPECT_EQ(l.split.x, offset) << "one column a digit";
        EXPECT_EQ(l.split.width, l.split.length);
        // The flag marks a line that goes on inside the leaf, so the first piece does not carry
        // it.
        EXPECT_EQ(l.continuation, i > 0 ? 1 : 0) << i;
        EXPECT_EQ(l.startSlot, &ctx->layout->root);
        EXPECT_LT(l.usedWidth, 79 - l.xOffset - 3 + 1) << "the continuation reserve is kept";
        offset += l.split.length;
    }
    // Together with the offsets checked above, this total shows that the pieces cover the number
    // exactly.
    EXPECT_EQ(offset, 500);
    EXPECT_EQ(line(0).split.length, 79 - 2 - 3 - 1) << "below the width less margin and reserve";
    EXPECT_EQ(line(1).split.length, 79 - 8 - 3 - 1);
    EXPECT_EQ(leaf->width, 500) << "the leaf's width is restored";
    for (const std::string &s : lineTexts(ctx, false)) joined += s;
    EXPECT_EQ(joined, digits);
}

TEST_F(LineBreaking, AUtf8StringIsSplitBetweenCharacters)
{
    // "é" is two bytes, "€" three; the character device measures bytes.
    std::string text;
    // One character in three takes three bytes and the others two, so three characters take 7
    // bytes and the whole text 14 * 3 + 26 * 2 = 94.
    for (int i = 0; i < 40; i++) text += i % 3 ? "\xC3\xA9" : "\xE2\x82\xAC";
    ALGEB x = Str(text.c_str());
    // Five neighbouring widths move the limit byte by byte, so that it also falls inside
    // characters, where the piece must end earlier.
    for (int width : {20, 21, 22, 23, 24}) {
        ASSERT_TRUE(broken(x, width, true)) << width;
        ASSERT_GT(lines(), 2);
        const char *leafText = line(0).split.leaf->text;
        int32_t offset = 0;
        for (int i = 0; i < lines(); i++) {
            const XPPSplitLeaf &s = line(i).split;
            ASSERT_NE(s.leaf, nullptr) << width << " " << i;
            EXPECT_EQ(s.offset, offset);
            // In UTF-8 the bytes after the first of a character have the form 10xxxxxx, which the
            // mask 0xC0 reduces to 0x80. Any other byte starts a character.
            EXPECT_NE((unsigned char)leafText[s.offset] & 0xC0, 0x80) << "a piece starts on a character";
            // After the last piece this reads the terminating zero of the text, which passes the
            // check too.
            EXPECT_NE((unsigned char)leafText[s.offset + s.length] & 0xC0, 0x80) << "and ends before one";
            offset += s.length;
        }
        // Compared with the leaf's own text, since that is what the offsets index, and not with
        // the string the test built.
        EXPECT_EQ((size_t)offset, strlen(leafText));
    }
}

TEST_F(LineBreaking, ATextWithANewlineEndsItsLine)
{
    // A leaf whose text holds a newline (flagged as a forced break).
    ASSERT_TRUE(broken(N("abxcd"), 79, true));
    Box *leaf = ctx->layout->root.box;
    // The replacement is as long as the name it replaces, five bytes, so the width measured by
    // FormatDAG still agrees with the text.
    leaf->text = "ab\ncd";
    leaf->flags |= BOX_LINE_BREAK;
    // Breaking alone, without a new FormatDAG, keeps the edited leaf. The five columns would
    // easily fit the page, so the second line can come only from the newline.
    ASSERT_EQ(LineBreak(ctx), 0u);
    ASSERT_EQ(lines(), 2);
    EXPECT_EQ(line(0).split.length, 3) << "a, b and the newline";
    EXPECT_EQ(line(1).split.offset, 3);
    EXPECT_EQ(line(1).split.length, 2);
    EXPECT_EQ(line(1).continuation, 1);
}

// A loop with an if in its body, nested deep enough to show which blocks stay whole and which are
// opened up. The out-of-memory test breaks it as well.
const char *kProgram =
    "proc(n) local i, s; s := 0; for i to n do s := s + 1; if 2 < i then s := s + i else s := 1 fi od; s end proc";

TEST_F(LineBreaking, CompactdisplayOnAndOffForBodies)
{
    // The widths are chosen around the loop body. Indented by 8, its two statements take 8 + 12 +
    // 43 = 63 columns, which fit in 79 but not in 60; the if alone takes 8 + 43 = 51 and still
    // fits in 60.
    const struct {
        const char *what;
        int width;
        int compact;
        const char *lines;
    } cases[] = {
        {"a loop body that fits a line of its own stays whole", 79, 1,
         "proc(n)\n    _local(i, s);\n    s := 0;\n    for i to n do\n"
         "        s := s + 1; if 2 < i then s := s + i else s := 1 end if\n    end do;\n    s\nend proc"},
        {"an if that fits stays whole", 60, 1,
         "proc(n)\n    _local(i, s);\n    s := 0;\n    for i to n do\n        s := s + 1;\n"
         "        if 2 < i then s := s + i else s := 1 end if\n    end do;\n    s\nend proc"},
        {"every statement on a line of its own, and the later ones broken inside", 79, 0,
         "proc(n)\n    _local(i, s);\n    s := 0;\n    for i to n do\n        s := s + 1;\n"
         "        if 2 < i then\n            s := s + i\n        else\n            s := 1\n        end if\n"
         "    end do;\n    s\nend proc"},
    };
    ALGEB p = parsed(kProgram);
    for (const auto &c : cases) {
        const int compact = c.compact;
        // A change function is a plain pointer and cannot capture the wanted value, so there is
        // one lambda for each setting. The unary plus turns them into pointers, giving both arms
        // of the choice the same type.
        ASSERT_TRUE(broken(p, c.width, true, compact ? +[](XPPArgs &a) { a.compactdisplay = 1; }
                                                     : +[](XPPArgs &a) { a.compactdisplay = 0; }));
        EXPECT_EQ(joinedLines(ctx), c.lines) << c.what;
    }
    ALGEB small = parsed("proc(n) local s; s := 0; for i to n do s := s + i od; s end proc");
    ASSERT_TRUE(broken(small, 79, true, [](XPPArgs &a) { a.compactdisplay = 1; }));
    EXPECT_EQ(lines(), 1) << "a procedure that fits stays whole";
    ASSERT_TRUE(broken(p, 79, true, [](XPPArgs &a) { a.compactdisplay = 0; }));
    EXPECT_EQ(ctx->layout->alignMode, XPP_ALIGN_INDENTED);
    for (int i = 0; i < lines(); i++) {
        EXPECT_EQ(line(i).continuation, 1) << "inside a procedure";
        // Four columns a level: the assignment inside the if inside the loop is at level 3 and
        // starts at column 12.
        EXPECT_EQ(line(i).xOffset, line(i).indentLevel * 4) << i;
    }
    // The procedure that stayed whole just above is now broken at its statements: with
    // compactdisplay 0, fitting the page does not keep a body together.
    ASSERT_TRUE(broken(small, 79, true, [](XPPArgs &a) { a.compactdisplay = 0; }));
    EXPECT_EQ(joinedLines(ctx), "proc(n)\n    _local(s);\n    s := 0;\n    for i to n do\n        s := s + i\n"
                                "    end do;\n    s\nend proc");
}

TEST_F(LineBreaking, DeclarationsAndTheHeaderOfAProcedure)
{
    ALGEB p = parsed("proc(x) option remember; description \"d\"; x end proc");
    // With compactdisplay 0 the declarations are indented one level like the body; with 1 they
    // start at the left edge and the body alone is indented. The procedure is longer than 40
    // columns, so it is broken in both settings.
    ASSERT_TRUE(broken(p, 40, true, [](XPPArgs &a) { a.compactdisplay = 0; }));
    EXPECT_EQ(joinedLines(ctx), "proc(x)\n    option remember;\n    description \"d\";\n    x\nend proc");
    ASSERT_TRUE(broken(p, 40, true, [](XPPArgs &a) { a.compactdisplay = 1; }));
    EXPECT_EQ(joinedLines(ctx), "proc(x)\noption remember;\ndescription \"d\";\n    x\nend proc");
}

TEST_F(LineBreaking, TryAndIfClausesOnLinesOfTheirOwn)
{
    // On one line the statement takes 51 columns, so it is broken at 40 and at 20 and stays whole
    // at 79.
    ALGEB t = parsed("try x := 1 catch \"e\": y := 2 finally z := 3 end try");
    ASSERT_TRUE(broken(t, 40, true));
    EXPECT_EQ(joinedLines(ctx), "try x := 1\ncatch \"e\": y := 2\nfinally z := 3\nend try");
    ASSERT_TRUE(broken(t, 20, true));
    EXPECT_EQ(joinedLines(ctx), "try x := 1\ncatch \"e\":\n    y := 2\nfinally\n    z := 3\nend try")
        << "a block that does not fit after its keyword goes one level deeper";
    ASSERT_TRUE(broken(t, 79, true));
    EXPECT_EQ(lines(), 1) << "what fits stays whole";
    ALGEB i = parsed("if a then x := 1 elif b then x := 2 else x := 3 fi");
    // At 54 columns this would fit in 79, so the breaks come from compactdisplay 0 and not from
    // lack of room.
    ASSERT_TRUE(broken(i, 79, true, [](XPPArgs &a) { a.compactdisplay = 0; }));
    EXPECT_EQ(joinedLines(ctx), "if a then\n    x := 1\nelif b then\n    x := 2\nelse\n    x := 3\nend if");
}

TEST_F(LineBreaking, ALabelledRootFromShowassumedTwo)
{
    // Quoted: x~ unquoted reads as ~[x], the element-wise form.
    ALGEB x = parsed("`x~` + `y~`");
    ASSERT_TRUE(broken(x, 79, false, [](XPPArgs &a) { a.showassumed = 2; }));
    ASSERT_EQ(ctx->layout->root.box->kind, BOX_LABELLED_ROOT);
    ASSERT_EQ(lines(), 2);
    EXPECT_EQ(ctx->layout->alignMode, XPP_ALIGN_CENTRED);
    // Centred; a later line from where it started (the first-line margin).
    EXPECT_EQ(line(0).xOffset, (79 - line(0).usedWidth) / 2);
    EXPECT_EQ(line(1).xOffset, 2 + (79 - line(1).usedWidth) / 2);
    EXPECT_EQ(line(0).y, 1);
    // For a first line one row tall this gives 1 + 1 + 1 + 3 = 6.
    EXPECT_EQ(line(1).y, 1 + 1 + line(0).height + 3 * 1) << "3 x spacing above the assumptions line";
    const std::vector<std::string> shown = lineTexts(ctx, false);
    // The first main slot is the expression itself. Drawn alone it must equal the first line, so
    // nothing of the assumptions line gets into that line's window.
    EXPECT_EQ(shown[0], BoxText(ctx->layout->root.box->mainSlots[0].box).text());
    EXPECT_NE(shown[1].find("with assumptions on"), std::string::npos) << shown[1];
}

TEST_F(LineBreaking, IndentsStayWithinTwoThirdsOfTheWidth)
{
    std::string text = "x";
    // Each round wraps the text so far, so the procedures nest twelve deep with a11 outermost.
    for (int i = 0; i < 12; i++) text = "proc(a" + std::to_string(i) + ") " + text + " end proc";
    ALGEB p = parsed(text);
    for (int width : {30, 45, 79}) {
        ASSERT_TRUE(broken(p, width, true, [](XPPArgs &a) { a.compactdisplay = 0; })) << width;
        int deepest = 0;
        for (int i = 0; i < lines(); i++) {
            // The cap is rounded down: 20 columns for a page of 30, 30 for 45 and 52 for 79.
            EXPECT_LE(line(i).xOffset, 2 * width / 3) << width << " line " << i;
            if (line(i).indentLevel > deepest) deepest = line(i).indentLevel;
        }
        // Without this the loop above could pass with no cap at work. At width 30 the deepest
        // level must be at least 6, since 5 * 4 = 20 just reaches the cap.
        EXPECT_GT(deepest * 4, 2 * width / 3) << "the levels go deeper than the cap";
    }
}

TEST_F(LineBreaking, TheWidestPageKeepsIndentsAndCentring)
{
    // A caller may ask for any width up to the largest int: the two thirds
    // that cap the indents, and the centring, must not overflow there.
    ASSERT_TRUE(broken(parsed("proc(a) proc(b) x end proc end proc"), INT32_MAX, true,
                       [](XPPArgs &a) { a.compactdisplay = 0; }));
    // Counts the lines that are really indented, so that the check in the loop is not met by level
    // 0 alone. On so wide a page the breaks come from compactdisplay 0.
    int indented = 0;
    for (int i = 0; i < lines(); i++) {
        EXPECT_EQ(line(i).xOffset, line(i).indentLevel * 4) << "line " << i;
        if (line(i).indentLevel > 0) indented++;
    }
    EXPECT_GT(indented, 0);
    ASSERT_TRUE(broken(parsed("x + y"), INT32_MAX));
    ASSERT_EQ(lines(), 1);
    EXPECT_EQ(line(0).xOffset, (INT32_MAX - 5) / 2);
}

TEST_F(LineBreaking, BreakingAgainAtAnotherWidth)
{
    ASSERT_TRUE(broken(longSum(), 79, true));
    const std::string at79 = joinedLines(ctx);
    const int lines79 = lines();
    // Only the width changes and FormatDAG is not called again, so the second and third breaking
    // work on the same boxes as the first.
    ctx->pageWidth = 40;
    ASSERT_EQ(LineBreak(ctx), 0u);
    EXPECT_EQ(lines(), 4);
    const std::string at40 = joinedLines(ctx);
    // Shows that the narrower page really gave other lines; otherwise returning to the first text
    // would prove nothing.
    EXPECT_NE(at40, at79);
    ctx->pageWidth = 79;
    ASSERT_EQ(LineBreak(ctx), 0u);
    EXPECT_EQ(lines(), lines79);
    EXPECT_EQ(joinedLines(ctx), at79) << "the layout is unchanged by breaking";
    EXPECT_EQ(lines79, 2);
}

// A row's commas share one glyph box, and the breaker takes a comma that
// repeats the box of the one before it at the same y as adding nothing but
// its x to the line. Moved down, every other comma must still grow its
// line: the lines broken from rows whose moved commas share the box have
// the windows, heights and baselines of the same rows whose moved commas
// have boxes of their own.
TEST_F(LineBreaking, RepeatedDecorationsAtAnotherHeightGrowTheirLine)
{
    const ALGEB rows = parsed("[[a1, b2, c3, d4, e5, f6, g7, h8, k9, m10, n11, p12, q13, r14],"
                              " [s, t, u, v, w, x, y, z, a, b, c, d, e, f]]");
    // A list node with the name matrix as a second operand is laid out as a grid; the loop below
    // checks that it reached a BOX_GRID.
    const ALGEB grid = new3(HDR(LIST), DAGElem(rows, 1), naminstall("matrix"));
    constexpr int COMMA_GLYPH = 153;
    struct Shape {
        int32_t height, baseline, windowTop, windowLeft, windowRight, usedWidth;
        bool operator==(const Shape &) const = default;
    };
    // Formats the grid anew on each call, since the slots are edited in place and the moves of one
    // run must not add to the next. It uses EXPECT and explicit returns because the ASSERT macros
    // return without a value, which a lambda returning a vector cannot do.
    auto linesOf = [&](bool ownBoxes) {
        std::vector<Shape> shapes;
        args = cellArgs();
        args.pageWidth = 20;
        EXPECT_EQ(FormatDAG(ctx, grid, &args), (XPPErrorCode)XPP_OK);
        Box *box = ctx->layout->root.box;
        while (box && box->kind != BOX_GRID && box->mainCount > 0) box = box->mainSlots[0].box;
        EXPECT_TRUE(box && box->kind == BOX_GRID);
        if (!box || box->kind != BOX_GRID) return shapes;
        int moved = 0;
        for (int i = 0; i < box->mainCount; i++) {
            Box *row = box->mainSlots[i].box;
            for (int k = 0; k < row->decoCount; k++) {
                BoxSlot &slot = row->decoSlots[k];
                // Decorations at even indexes stay where they are, so moved and unmoved commas
                // alternate along the row. That gives the case in question: the same box as the
                // comma before, but at another y.
                if (!slot.box || slot.box->kind != COMMA_GLYPH || k % 2 == 0) continue;
                slot.y += 2;
                moved++;
                // In the shared run the moved comma keeps the common box; the other run goes on to
                // give it a copy.
                if (!ownBoxes) continue;
                // The copy comes from the context's format area, so the test has nothing to free.
                Box *own = static_cast<Box *>(allocBytes(&ctx->fmtArea, sizeof(Box)));
                *own = *slot.box;
                slot.box = own;
            }
        }
        EXPECT_GT(moved, 8);
        EXPECT_EQ(LineBreak(ctx), (XPPErrorCode)XPP_OK);
        for (int i = 0; i < lines(); i++) {
            const XPPLine &l = line(i);
            shapes.push_back({l.height, l.baseline, l.windowTop, l.windowLeft, l.windowRight, l.usedWidth});
        }
        return shapes;
    };
    const std::vector<Shape> shared = linesOf(false), own = linesOf(true);
    ASSERT_EQ(shared.size(), own.size());
    int grown = 0;
    for (size_t i = 0; i < own.size(); i++) {
        EXPECT_TRUE(shared[i] == own[i]) << "line " << i;
        // A comma moved down by 2 reaches at least the third row of its line, hence 3.
        grown += own[i].height >= 3;
    }
    // Equal shapes alone would also result if neither run counted the moved commas, so several
    // lines must really have grown.
    EXPECT_GT(grown, 4);
}

// Sums of thousands of terms, as long results are: every term lands whole on
// one line, in order, and every line fits, for terms of several shapes.
TEST_F(LineBreaking, ASumOfThousandsOfTermsFillsLineAfterLine)
{
    std::string text = "a1";
    for (int i = 2; i <= 5000; i++) {
        const std::string n = std::to_string(i);
        // The test for 7 comes first, so a number divisible by both, such as 35, gives a power and
        // not a product.
        text += i % 7 == 0 ? " - 3*b" + n + "^2" : i % 5 == 0 ? " + c" + n + "*d" + n : " + a" + n;
    }
    const ALGEB sum = parsed(text);
    // Line breaks and margins add blanks and newlines, so both are taken out before the comparison
    // with the input.
    auto squeezed = [](std::string s) {
        s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\n'; }), s.end());
        return s;
    };
    for (const bool code : {true, false}) {
        for (const int width : {25, 79}) {
            ASSERT_TRUE(broken(sum, width, code)) << width;
            // A lower bound on the number of lines, to show that many were made: 800 at width 25
            // and 253 at 79.
            ASSERT_GT(lines(), 5000 * 4 / width) << width;
            for (int i = 0; i < lines(); i++) {
                EXPECT_EQ(line(i).startSlot, &ctx->layout->root) << width << " line " << i;
                EXPECT_LT(line(i).usedWidth, width - line(i).xOffset) << width << " line " << i;
            }
            // Code text keeps "*" and "^" on a single row and can be compared with the input. In
            // the two-dimensional form exponents stand on rows of their own, so the characters
            // come in another order.
            if (code) {
                EXPECT_EQ(squeezed(joinedLines(ctx)), squeezed(text)) << width;
            }
        }
    }
}

// Lines are listed in the order they were made, each numbered by its place,
// over hundreds of lines (their records come a number at a time), and a
// second breaking at another width lists its own lines only.
TEST_F(LineBreaking, ManyLinesAreListedInTheOrderTheyWereMade)
{
    std::string text = "a1";
    for (int i = 2; i <= 3000; i++) text += " + a" + std::to_string(i);
    const ALGEB sum = parsed(text);
    // Width 12 comes again after 200, so a long list follows a short one and any lines left over
    // from an earlier breaking would show.
    for (const int width : {12, 200, 12, 30}) {
        ASSERT_TRUE(broken(sum, width, true)) << width;
        // The bound is 625 lines at width 12, 250 at 30 and 37 at 200.
        ASSERT_GT(lines(), 3000 * 5 / width / 2) << width;
        std::vector<const XPPLine *> seen;
        for (int i = 0; i < lines(); i++) {
            EXPECT_EQ(line(i).number, (int16_t)i) << width << " line " << i;
            if (i > 0) {
                EXPECT_GT(line(i).y, line(i - 1).y) << width << " line " << i;
            }
            seen.push_back(&line(i));
        }
        // Sorting brings equal addresses together, so a record that is listed twice shows up as
        // two equal neighbours.
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << width << ": a line listed twice";
        std::string joined = joinedLines(ctx);
        joined.erase(std::remove_if(joined.begin(), joined.end(), [](char c) { return c == ' ' || c == '\n'; }),
                     joined.end());
        std::string want = text;
        want.erase(std::remove(want.begin(), want.end(), ' '), want.end());
        EXPECT_EQ(joined, want) << width;
    }
}

// The breaker goes as deep as the deepest layout: calls nested just inside
// the layout's limit around a name wider than the page, whose pieces are
// measured at the bottom.
struct BreakerStackProbe {
    // The lowest stack address seen so far; 0 means that no character has been measured since the
    // last reset.
    static inline uintptr_t lowest;
    static int charWidth(FmtInfo *ctx, int ch, int font, int level)
    {
        // The address of a local variable stands for the depth of the stack here; volatile keeps
        // the variable in memory.
        volatile char here = 0;
        const uintptr_t at = (uintptr_t)&here;
        // On a stack that grows downwards the lowest address belongs to the deepest call.
        if (!lowest || at < lowest) lowest = at;
        // The widths are those of the character device, so the probe does not change what is laid
        // out or where it breaks.
        return CharacterDevice.charWidth(ctx, ch, font, level);
    }
};

TEST_F(LineBreaking, TheDeepestLayoutBreaksWithinItsStack)
{
    // Sixty columns on a page of 30: the name cannot fit at any indent, so its characters must be
    // measured at the innermost call.
    ALGEB x = N(std::string(60, 'n').c_str());
    for (int i = 0; i < (int)LAYOUT_MAX_NESTING - 1; i++) x = call("f", {x});
    XPPDevice device = CharacterDevice;
    device.charWidth = BreakerStackProbe::charWidth;
    // The device is given when a context is created, so the probe needs a context of its own,
    // which the test deletes again.
    FmtInfo *deep = newFmtInfo(&device);
    XPPArgs a = cellArgs();
    a.pageWidth = 30;
    ASSERT_EQ(FormatDAG(deep, x, &a), 0u);
    // Reset after FormatDAG, which may measure characters as well, so that only the breaking
    // counts.
    BreakerStackProbe::lowest = 0;
    volatile char top = 0;
    ASSERT_EQ(LineBreak(deep), 0u);
    // With no measurement the value would still be 0 and the subtraction below would give a
    // meaningless size.
    ASSERT_NE(BreakerStackProbe::lowest, 0u) << "the name was split";
    const uintptr_t used = (uintptr_t)&top - BreakerStackProbe::lowest;
    RecordProperty("stack_bytes_at_deepest_break", (int)used);
    EXPECT_GT(deep->layout->lineCount, 10);
    deleteFmtInfo(deep);
#ifndef __SANITIZE_ADDRESS__
    // Checked only without AddressSanitizer, whose instrumentation makes stack frames larger.
    EXPECT_LT(used, 512u * 1024) << "bytes of stack at the deepest break";
#endif
}

TEST_F(LineBreaking, AnExhaustedLineAreaEndsTheBreakingCleanly)
{
    ALGEB p = parsed(kProgram);
    ASSERT_TRUE(broken(p, 30, true));
    const std::string whole = joinedLines(ctx);
    int failures = 0;
    // The grant rises from 0 until a breaking succeeds, so that the failure moves to a later point
    // with each round.
    for (int grant = 0; grant < 200; grant++) {
        XPPErrorCode code;
        {
            // The failing memory ends with this block, before the checks, whose own work must not
            // run out of memory.
            FailingMemory failing(grant);
            code = LineBreak(ctx);
        }
        if (code == XPP_OK) break;
        failures++;
        EXPECT_EQ(code, (XPPErrorCode)XPP_OUT_OF_MEMORY);
        EXPECT_EQ(ctx->errorCode, (XPPErrorCode)XPP_OUT_OF_MEMORY);
        // A failed breaking leaves an empty list and not the lines made so far.
        EXPECT_EQ(lines(), 0);
        EXPECT_EQ(ctx->layout->lines, nullptr);
    }
    EXPECT_GT(failures, 2);
    // After all those failures the same layout must still break to the same text, without being
    // formatted again.
    ASSERT_EQ(LineBreak(ctx), 0u);
    EXPECT_EQ(joinedLines(ctx), whole);
}

// The lines a row of a matrix fills, as placing its slots one at a time in
// the order of their x (a decoration first on a tie) would leave them, when
// cells are taller than the rest, sit lower, are missing, come out of
// order, or reach over the slots after them, at several widths and
// margins: long stretches of alike slots are placed at once, and every slot
// unlike the one before must still count.
TEST_F(LineBreaking, RowsOfCellsFillLinesAsPlacingSlotBySlotWould)
{
    std::string text = "[";
    for (int r = 0; r < 6; r++) {
        text += r ? ", [" : "[";
        // The remainder varies the cells between one and five digits: the first row begins 0,
        // 4729, 9458, 14187.
        for (int c = 0; c < 40; c++) text += (c ? ", " : "") + std::to_string((r * 7919 + c * 104729) % 100000);
        text += "]";
    }
    const ALGEB rows = parsed(text + "]");
    const ALGEB grid = new3(HDR(LIST), DAGElem(rows, 1), naminstall("matrix"));
    // The extent of a line in coordinates of the whole layout, in 64 bits so that the sums of
    // positions and sizes cannot overflow. The baseline is counted from the top of the line.
    struct Extents {
        int64_t left, right, top, bottom, base, used;
        bool operator==(const Extents &) const = default;
    };
    for (const int width : {20, 33, 79}) {
        // Variant 0 leaves the rows as laid out and variant 8 changes just the continuation
        // margin; the others alter cells in the switch below.
        for (int variant = 0; variant < 9; variant++) {
            args = cellArgs();
            args.pageWidth = width;
            args.continuationIndent = variant == 8 ? 3 : 0;
            ASSERT_EQ(FormatDAG(ctx, grid, &args), (XPPErrorCode)XPP_OK);
            Box *box = ctx->layout->root.box;
            while (box && box->kind != BOX_GRID && box->mainCount > 0) box = box->mainSlots[0].box;
            ASSERT_TRUE(box && box->kind == BOX_GRID);
            for (int i = 0; i < box->mainCount; i++) {
                Box *row = box->mainSlots[i].box;
                ASSERT_GE(row->mainCount, 40);
                // Gives the slot a copy of its box before a size is changed, so that the change
                // touches this slot alone even where slots share a box.
                auto ownBox = [&](BoxSlot &slot) {
                    Box *own = static_cast<Box *>(allocBytes(&ctx->fmtArea, sizeof(Box)));
                    *own = *slot.box;
                    slot.box = own;
                    return own;
                };
                // The first altered cell moves one place along with each row, so the unlike slots
                // fall at different points of the lines. Starting at 3 also keeps k - 1 within the
                // row for the swap.
                for (int k = 3 + i; k < row->mainCount; k += 7) {
                    BoxSlot &cell = row->mainSlots[k];
                    switch (variant) {
                    case 1: ownBox(cell)->height += 2; break;                      // taller below
                    case 2: {                                                       // taller above
                        Box *own = ownBox(cell);
                        own->ascent += 1;
                        own->height += 1;
                        break;
                    }
                    case 3: cell.y += 1; break;                                     // lower
                    case 4: cell.box = nullptr; break;                              // missing
                    case 5: std::swap(cell.x, row->mainSlots[k - 1].x); break;    // out of order
                    case 6: cell.x -= 25 + k % 5; break;                           // left of the line
                    case 7: ownBox(cell)->width += 4 + k % 3; break;               // over the next ones
                    default: break;
                    }
                }
                if (variant == 5) std::swap(row->decoSlots[5].x, row->decoSlots[6].x);
            }
            ASSERT_EQ(LineBreak(ctx), (XPPErrorCode)XPP_OK);
            std::vector<Extents> want, got;
            // The rows between the first and the last, whose lines hold no
            // other box; each from its second line, which starts at it.
            for (int i = 1; i + 1 < box->mainCount; i++) {
                const BoxSlot &rowSlot = box->mainSlots[i];
                const Box *row = rowSlot.box;
                const BoxSlot *m = row->mainSlots, *mEnd = m + row->mainCount;
                const BoxSlot *d = row->decoSlots, *dEnd = d + row->decoCount;
                // The first line that starts at the row is already the row's second: its beginning
                // stands on a line that starts elsewhere. Hence at least one line must come before
                // it.
                int first = -1;
                for (int l = 0; l < lines() && first < 0; l++)
                    if (line(l).startSlot == &rowSlot) first = l;
                ASSERT_GE(first, 1);
                const int64_t x = line(first).originX, y = line(first).originY;
                const int64_t available = width - line(first).xOffset;
                bool empty = true;
                Extents e{};
                std::vector<Extents> mine;
                while (m < mEnd || d < dEnd) {
                    // Merges the two slot lists by x. The strict comparison gives a tie to the
                    // decoration. Only the heads of the lists are compared, so slots whose x
                    // values were swapped are still taken in list order.
                    const bool takeMain = m < mEnd && (d == dEnd || m->x < d->x);
                    const BoxSlot *s = takeMain ? m++ : d++;
                    if (!s->box) continue;
                    // Slot positions are relative to the row, so the row's origin is added.
                    // Negative sizes count as 0.
                    const int64_t l = x + s->x, r = l + std::max(s->box->width, 0), t = y + s->y;
                    const int64_t b = t + std::max(s->box->height, 0), base = t + std::max(s->box->ascent, 0);
                    // A slot that would reach the available width starts a new line: with 20
                    // columns, one ending at 19 still fits and one ending at 20 does not. An empty
                    // line takes any slot, so one wider than the page cannot loop forever.
                    if (!empty && r - e.left >= available) {
                        mine.push_back(e);
                        empty = true;
                    }
                    // the baseline from the top as it is when the slot is placed
                    if (empty) {
                        e = {l, r, t, b, base - t, 0};
                        empty = false;
                    } else {
                        e = {std::min(e.left, l), std::max(e.right, r), std::min(e.top, t), std::max(e.bottom, b),
                             e.base, e.used};
                        // Uses the top after this slot was taken in. With a baseline of 1 under
                        // top 0, a slot with top -1 and ascent 2 moves the top to -1 and gives 1 -
                        // (-1) = 2. Baselines of earlier slots are not recomputed when the top
                        // moves.
                        e.base = std::max(e.base, base - e.top);
                    }
                    // A running maximum taken as each slot is placed, capped at the page width.
                    // After a slot from 0 to 10, one from -5 to -2 moves the left edge but leaves
                    // 10, although the window now spans 15.
                    e.used = std::max<int64_t>(e.used, std::min<int64_t>(r - e.left, width));
                }
                mine.push_back(e);
                // The row's first line is dropped, as it also holds what came before the row.
                want.insert(want.end(), mine.begin() + 1, mine.end());
                // One less than the computed lines, because the search above began at the row's
                // second line. The check against lines() keeps the index valid when the breaker
                // made fewer; the size comparison then reports it.
                for (int l = first; l < first + (int)mine.size() - 1 && l < lines(); l++) {
                    const XPPLine &n = line(l);
                    // each line the row goes on to starts at the row (the last is moved
                    // to the grid once the row is done), indented as its first
                    if (l + 2 < first + (int)mine.size()) {
                        EXPECT_EQ(n.startSlot, &rowSlot) << width << " " << variant << " line " << l;
                        EXPECT_EQ(n.originX, x) << width << " " << variant << " line " << l;
                        EXPECT_EQ(n.originY, y) << width << " " << variant << " line " << l;
                    }
                    EXPECT_EQ(n.xOffset, line(first).xOffset) << width << " " << variant << " line " << l;
                    EXPECT_EQ(n.indentLevel, line(first).indentLevel) << width << " " << variant << " line " << l;
                    EXPECT_EQ(n.continuation, 0) << width << " " << variant << " line " << l;
                    EXPECT_EQ(n.number, l) << width << " " << variant << " line " << l;
                    // The window's left and right are relative to originX, while windowTop is
                    // already a row of the whole layout, so only the columns need the origin
                    // added.
                    got.push_back({n.originX + n.windowLeft, n.originX + n.windowRight, n.windowTop,
                                   n.windowTop + n.height, n.baseline, n.usedWidth});
                }
            }
            // Stops here on a mismatch, since the loop below indexes both vectors with the same
            // number.
            ASSERT_EQ(got.size(), want.size()) << width << " " << variant;
            for (size_t i = 0; i < got.size(); i++)
                EXPECT_TRUE(got[i] == want[i]) << "width " << width << " variant " << variant << " line " << i
                                               << ": " << got[i].left << " " << got[i].right << " " << got[i].top
                                               << " " << got[i].bottom << " " << got[i].base << " " << got[i].used
                                               << " want " << want[i].left << " " << want[i].right << " "
                                               << want[i].top << " " << want[i].bottom << " " << want[i].base << " "
                                               << want[i].used;
        }
    }
}

} // namespace
