// Sums, polynomials modulo p and truncated series: signs moved out of the
// coefficients into the glyphs, units left out, coefficients beside their
// terms or joined by "*", quotients with the coefficient on top, the word
// space after a leading minus, the order term, ascending ZPPOLY terms read
// by the one coefficient rule. The program text read back by SymPy is the
// expression laid out.
#include <math.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/numbers.h"
#include "tests/core/expr_builders.h"
#include "tests/layout/layout_run.h"
#include "tests/layout/sympy_check.h"
#include "tests/layout/test_devices.h"

namespace {

class Sums : public LayoutTest {};

ALGEB rat(int64_t n, int64_t d) { return node(RATIONAL, {I(n), I(d)}); }
ALGEB cpx(int64_t re, int64_t im) { return node(COMPLEX, {I(re), I(im)}); }
ALGEB orderOne() { return call("O", {I(1)}); }
ALGEB raw(SWORD v) { return (ALGEB)v; }

struct Shown {
    const char *what;
    ALGEB expr;
    const char *codeText;
    const char *cells;    // on the character device in two dimensions; null: not checked
    const char *sympy;    // the expression for SymPy; null: not asked
};

void checkShown(const std::vector<Shown> &rows)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Shown &row : rows) {
        SCOPED_TRACE(row.what);
        const std::string before = dotMOf(row.expr);
        const std::string code = codeTextOf(row.expr);
        EXPECT_EQ(code, row.codeText);
        if (row.cells) {
            EXPECT_EQ(charRowsOf(row.expr), row.cells);
        }
        EXPECT_EQ(dotMOf(row.expr), before) << "the layout left the expression alone";
        if (row.sympy) pairs.emplace_back(row.sympy, code);
    }
#ifdef TAVIX_SYMPY_CHECKS
    expectSympyEqual(pairs);
#endif
}

TEST_F(Sums, SignsCoefficientsAndTerms)
{
    ALGEB a = N("a"), b = N("b"), x = N("x"), y = N("y");
    ALGEB quotient = prod({x, I(-1), y, I(-1)});
    checkShown({
        {"a later minus", sum({a, I(1), b, I(-1)}), "a - b", "a - b", "a-b"},
        {"a leading minus", sum({a, I(-1), b, I(1)}), "-a + b", "-a + b", "-a+b"},
        {"both", sum({a, I(-1), b, I(-1)}), "-a - b", "-a - b", "-a-b"},
        {"3 x", sum({x, I(3)}), "3*x", "3 x", "3*x"},
        {"a - 3 b", sum({a, I(1), b, I(-3)}), "a - 3*b", "a - 3 b", "a-3*b"},
        {"a negative number term", sum({x, I(1), I(-2), I(1)}), "x - 2", "x - 2", "x-2"},
        {"a negative number with coefficient -1", sum({x, I(1), I(2), I(-1)}), "x - 2", nullptr, "x-2"},
        {"a rational coefficient", sum({a, I(1), x, rat(-1, 2)}), "a - 1/2*x", "a - 1/2 x", "a-x/2"},
        {"a big coefficient", sum({x, parsed("-100000000000000000000")}), "-100000000000000000000*x", nullptr,
         "-10^20*x"},
        {"a float coefficient", sum({x, newFLOAT(I(-15), I(-1))}), "-1.5*x", nullptr, nullptr},
        {"HFloat(-infinity) keeps its sign", sum({x, NewHFloat(-INFINITY)}), "HFloat(-infinity)*x", nullptr,
         nullptr},
        {"3/(x y) as one quotient", sum({quotient, I(3)}), "3/(x*y)", " 3\n---\nx y", "3/(x*y)"},
        {"-3/(x y)", sum({a, I(1), quotient, I(-3)}), "a - 3/(x*y)", nullptr, "a-3/(x*y)"},
        {"a rational over a quotient stays beside it", sum({quotient, rat(1, 2)}), "1/2*1/(x*y)", nullptr,
         "1/(2*x*y)"},
        {"a sum inside a sum", sum({a, I(1), sum({b, I(1), x, I(1)}), I(1)}), "a + (b + x)", nullptr, "a+b+x"},
        {"a negated sum", sum({sum({a, I(1), b, I(1)}), I(-1)}), "-(a + b)", nullptr, "-a-b"},
        {"a one-term sum as a term", sum({a, I(1), sum({x, I(-3)}), I(1)}), "a - 3*x", nullptr, "a-3*x"},
        {"the marker of non-commuting terms",
         sum({a, I(1), newFUNCTION(N("_noncommutative"), GetNULL()), I(1), b, I(1)}), "a + b", nullptr, "a+b"},
        {"the marker as the second factor of a term",
         sum({a, I(1), prod({x, I(1), newFUNCTION(N("_noncommutative"), GetNULL()), I(1)}), I(1), b, I(1)}), "a + b",
         nullptr, "a+b"},
        {"a complex number alone", sum({y, I(1), cpx(-1, 2), I(1)}), "y - 1 + 2*I", nullptr, "y-1+2*I"},
        {"a complex coefficient keeps its signs in parentheses", sum({y, I(1), x, cpx(-1, 2)}),
         "y + (-1 + 2*I)*x", nullptr, "y+(-1+2*I)*x"},
        {"a leading complex coefficient", sum({x, cpx(1, -2)}), "(1 - 2*I)*x", nullptr, "(1-2*I)*x"},
        {"an imaginary coefficient", sum({y, I(1), x, node(COMPLEX, {I(-2)})}), "y - 2*I*x", nullptr,
         "y-2*I*x"},
        {"a product led by a negative complex number", sum({y, I(1), prod({cpx(-1, 2), I(1), x, I(1)}), I(1)}),
         "y - (1 - 2*I)*x", nullptr, "y+(-1+2*I)*x"},
        {"-infinity", sum({N("infinity"), I(-1)}), "-infinity", nullptr, nullptr},
    });
}

// A number shown by its magnitude (a coefficient, or a number term) that
// is a non-negative immediate is one leaf wherever it stands at a level; a
// negative one, and -0, show their magnitude apart from the signed leaf the
// same word gets elsewhere, in either order; values kept in the same place
// (3 and 67) each show their own.
TEST_F(Sums, NumbersShownByTheirMagnitudeShareOnlyAnUnsignedLeaf)
{
    ALGEB x = N("x"), y = N("y");
    const ALGEB minusZero = raw((SWORD)NEGATIVE_ZERO_WORD);
    auto listOf = [](std::initializer_list<ALGEB> items) { return node(LIST, {seq(items)}); };
    struct Row {
        const char *what;
        ALGEB expr;
        const char *cells;
    };
    const Row rows[] = {
        {"a coefficient, a number term and an element", listOf({sum({x, I(3), I(3), I(1)}), I(3)}), "[3 x + 3, 3]"},
        {"the element first", listOf({I(3), sum({x, I(3), I(3), I(1)})}), "[3, 3 x + 3]"},
        {"a negative coefficient after the signed number", listOf({I(-3), sum({x, I(1), y, I(-3)})}),
         "[-3, x - 3 y]"},
        {"a negative coefficient before it", listOf({sum({x, I(1), y, I(-3)}), I(-3)}), "[x - 3 y, -3]"},
        {"a negative number term before it", listOf({sum({x, I(1), I(-3), I(1)}), I(-3), I(3)}), "[x - 3, -3, 3]"},
        {"-0 as a term before -0", listOf({sum({x, I(1), minusZero, I(1)}), minusZero}), "[x + 0, -0]"},
        {"-0 after it", listOf({minusZero, sum({x, I(1), minusZero, I(1)})}), "[-0, x + 0]"},
        {"values 64 apart", listOf({sum({x, I(3), y, I(67), I(3), I(1)}), sum({x, I(67), I(3), I(1)})}),
         "[3 x + 67 y + 3, 67 x + 3]"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(charRowsOf(row.expr), row.cells);
    }

    FmtInfo *ctx = newFmtInfo(nullptr);
    Box *root = laidOut(ctx, sum({x, I(3), I(3), I(1), y, I(1)}), false);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->mainCount, 6);
    ASSERT_NE(root->mainSlots[0].box, nullptr);
    EXPECT_STREQ(root->mainSlots[0].box->text, "3");
    EXPECT_EQ(root->mainSlots[0].box, root->mainSlots[3].box) << "the coefficient 3 and the term 3 share a leaf";
    EXPECT_EQ(root->mainSlots[0].box->kind, INTPOS);
    EXPECT_EQ(root->mainSlots[0].box->dag, I(3));
    deleteFmtInfo(ctx);
}

// A coefficient of +-1 gets no box; another one stands in the pair's first
// slot, its term in the second, the signs among the decorations.
TEST_F(Sums, TheSlotsOfAPair)
{
    ALGEB x = N("x"), y = N("y");
    FmtInfo *ctx = newFmtInfo(nullptr);
    Box *root = laidOut(ctx, sum({x, I(1), y, I(-1), x, I(-3)}), false);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->kind, SUM);
    ASSERT_EQ(root->mainCount, 6);
    ASSERT_EQ(root->decoCount, 3);
    EXPECT_EQ(root->mainSlots[0].box, nullptr);
    EXPECT_EQ(root->mainSlots[2].box, nullptr) << "-1 has no box";
    EXPECT_STREQ(root->mainSlots[4].box->text, "3");
    EXPECT_EQ(root->decoSlots[0].box, nullptr) << "a positive first term has no sign";
    EXPECT_EQ(root->decoSlots[1].box->kind, 131);
    EXPECT_EQ(root->decoSlots[2].box->kind, 131);
    deleteFmtInfo(ctx);

    ctx = newFmtInfo(nullptr);
    root = laidOut(ctx, sum({x, I(1), y, I(-3)}), true);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->decoCount, 4) << "a sign and a \"*\" per term in code text";
    EXPECT_EQ(root->decoSlots[1].box, nullptr);
    EXPECT_EQ(root->decoSlots[3].box->kind, 228);
    deleteFmtInfo(ctx);
}

// A count times a name (3 x) stands as layoutTerm puts any coefficient
// beside its term: the count, then the name after the gap of metric 4, each
// at its own operand path, on the row's baseline; a name a module exports
// shows as its member; a one-word sum does the same.
TEST_F(Sums, ACountTimesANameStandsLikeAnyCoefficientAndTerm)
{
    ALGEB x = N("x"), y = N("y");
    EXPECT_EQ(charRowsOf(sum({y, I(1), x, I(12), I(5), I(1)})), "y + 12 x + 5");
    EXPECT_EQ(charRowsOf(sum({x, I(3)})), "3 x");
    EXPECT_EQ(charRowsOf(node(POWER, {x, sum({y, I(2), I(1), I(1)})})), " (2 y + 1)\nx");
    EXPECT_EQ(codeTextOf(sum({y, I(1), x, I(12)})), "y + 12*x");

    const int32_t gap = kProbeMetrics[4];
    struct Row {
        const char *what;
        ALGEB expr;
        int pair;    // the pair of the count
    } rows[] = {
        {"alone", sum({x, I(3)}), 0},
        {"after a name", sum({y, I(1), x, I(12)}), 1},
        {"before a number", sum({x, I(7), I(5), I(1)}), 0},
        {"the count 0", sum({y, I(1), x, I(0)}), 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        FmtInfo *ctx = newFmtInfo(&MetricProbeDevice);
        ctx->keepPaths = 1;
        Box *root = laidOut(ctx, row.expr, false);
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(root->kind, SUM);
        const BoxSlot &c = root->mainSlots[2 * row.pair], &t = root->mainSlots[2 * row.pair + 1];
        ASSERT_NE(c.box, nullptr);
        ASSERT_NE(t.box, nullptr);
        EXPECT_EQ(c.box->kind, INTPOS);
        EXPECT_EQ(t.box->kind, NAME);
        EXPECT_EQ(t.x - c.x, c.box->width + gap);
        EXPECT_EQ(c.y + c.box->ascent, t.y + t.box->ascent) << "one baseline";
        EXPECT_EQ(slotPathEntry(&c, 0), 2 + 2 * row.pair) << "the coefficient's word";
        EXPECT_EQ(slotPathEntry(&t, 0), 1 + 2 * row.pair) << "the term's word";
        if (2 * row.pair + 2 == root->mainCount) {
            EXPECT_EQ(root->width, t.x + t.box->width) << "the row ends with it";
        }
        deleteFmtInfo(ctx);
    }
}

// A term that holds a line break passes it up to the sum the dispatcher
// laid out, as the first term, as a later one, and in a quotient's sum.
TEST_F(Sums, ATermsLineBreakReachesItsSum)
{
    ALGEB x = N("x"), broken = Str("a\nb");
    const ALGEB sums[] = {sum({broken, I(1), x, I(1)}), sum({x, I(1), broken, I(2)})};
    for (ALGEB s : sums) {
        FmtInfo *ctx = newFmtInfo(nullptr);
        Box *root = laidOut(ctx, s, false);
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(root->kind, SUM);
        EXPECT_TRUE(root->flags & BOX_LINE_BREAK);
        deleteFmtInfo(ctx);
    }
    FmtInfo *ctx = newFmtInfo(nullptr);
    Box *root = laidOut(ctx, prod({sums[1], I(1), N("y"), I(-1)}), false);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->kind, PROD);
    ASSERT_EQ(root->mainSlots[0].box->kind, SUM);
    EXPECT_TRUE(root->mainSlots[0].box->flags & BOX_LINE_BREAK);
    EXPECT_TRUE(root->flags & BOX_LINE_BREAK) << "and on up";
    EXPECT_FALSE(laidOut(ctx, sum({x, I(1), Str("ab"), I(1)}), false)->flags & BOX_LINE_BREAK);
    deleteFmtInfo(ctx);
}

// After a leading minus a built-up fraction stands a word space apart, on
// the character and metafile devices; a LaTeX device spaces it itself.
TEST_F(Sums, TheGapAfterALeadingMinus)
{
    XPPDevice latexKind = CharacterDevice;
    latexKind.kind = XPP_DEVICE_LATEX;
    ALGEB x = N("x"), y = N("y");
    ALGEB quotient = prod({x, I(-1), y, I(-1)});
    struct Row {
        const char *what;
        ALGEB expr;
        int slot;       // main slot of the first pair that starts after the sign
        int32_t gapOnCells;
    } rows[] = {
        {"a built-up quotient", sum({quotient, I(-3)}), 1, 1},
        {"a built-up rational coefficient", sum({x, rat(-12, 35)}), 0, 1},
        {"a product led by a built-up rational", sum({prod({rat(12, 35), I(1), x, I(1)}), I(-1)}), 1, 1},
        {"a rational in one line", sum({x, rat(-1, 2)}), 0, 0},
        {"a name", sum({x, I(-1)}), 1, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        for (XPPDevice *device : {&CharacterDevice, &latexKind}) {
            FmtInfo *ctx = newFmtInfo(device);
            Box *root = laidOut(ctx, row.expr, false);
            ASSERT_NE(root, nullptr);
            const int32_t sign = root->decoSlots[0].box->width;
            EXPECT_EQ(root->decoSlots[0].box->kind, 164);
            EXPECT_EQ(root->mainSlots[row.slot].x, sign + (device == &CharacterDevice ? row.gapOnCells : 0));
            deleteFmtInfo(ctx);
        }
    }
    EXPECT_EQ(charRowsOf(sum({quotient, I(-3)})), "   3\n- ---\n  x y");
}

// Element-wise sums show the "~" forms of their signs, and read back.
TEST_F(Sums, ElementwiseSigns)
{
    for (const char *text : {"a +~ b", "a -~ b", "-~ a"}) {
        SCOPED_TRACE(text);
        ALGEB x = parsed(text);
        std::string shown = codeTextOf(x);
        EXPECT_EQ(shown, text);
        EXPECT_EQ(dump(parsed(shown)), dump(x));
    }
}

TEST_F(Sums, Series)
{
    ALGEB x = N("x"), a = N("a");
    ALGEB shifted = sum({x, I(1), a, I(-1)});
    checkShown({
        {"ending in O(1)", node(SERIES, {x, I(1), raw(0), I(-1), raw(1), rat(1, 2), raw(2), orderOne(), raw(3)}),
         "1 - x + 1/2*x^2 + O(x^3)", nullptr, nullptr},
        {"exponent 0 alone", node(SERIES, {x, I(5), raw(0)}), "5", "5", "5"},
        {"a negative exponent", node(SERIES, {x, I(1), raw(-1), I(1), raw(0), orderOne(), raw(1)}),
         "x^(-1) + 1 + O(x)", nullptr, nullptr},
        {"about a point", node(SERIES, {shifted, I(1), raw(0), I(3), raw(1), orderOne(), raw(2)}),
         "1 + 3*(x - a) + O((x - a)^2)", nullptr, nullptr},
        {"a coefficient 1 to the first power", node(SERIES, {shifted, I(2), raw(0), I(1), raw(1)}),
         "2 + (x - a)", nullptr, "2+x-a"},
        {"only the order term", node(SERIES, {x, orderOne(), raw(4)}), "O(x^4)", nullptr, nullptr},
        {"a leading negative rational", node(SERIES, {x, rat(-1, 2), raw(1)}), "- 1/2*x", nullptr, "-x/2"},
        {"a sum as coefficient", node(SERIES, {x, sum({a, I(1), N("b"), I(1)}), raw(2)}), "(a + b)*x^2", nullptr,
         "(a+b)*x^2"},
    });
    // Two dimensions: exponents above, the order term a call.
    EXPECT_EQ(charRowsOf(node(SERIES, {x, I(-1), raw(0), I(2), raw(2), orderOne(), raw(3)})),
              "        2      3\n-1 + 2 x  + O(x )");
    FmtInfo *ctx = newFmtInfo(nullptr);
    Box *root = laidOut(ctx, node(SERIES, {x, I(1), raw(0), orderOne(), raw(1)}), false);
    ASSERT_NE(root, nullptr);
    const Box *o = root->mainSlots[3].box;
    EXPECT_EQ(o->kind, FUNCTION);
    EXPECT_TRUE(o->flags & BOX_WRAPPER);
    EXPECT_TRUE(o->mainSlots[0].box->flags & BOX_WRAPPER);
    deleteFmtInfo(ctx);
}

TEST_F(Sums, PolynomialsModuloP)
{
    ALGEB x = N("x"), y = N("y");
    ALGEB seven = I(7);
    ALGEB large = I(10000000000LL);   // an immediate of the 64-bit build, a node of the 32-bit one
    ALGEB yPoly = node(ZPPOLY, {y, seven, raw(1), raw(2)});
    ALGEB zero = node(ZPPOLY, {y, seven});
    ALGEB yAlone = node(ZPPOLY, {y, seven, raw(0), raw(1)});
    std::vector<Shown> rows = {
        {"small modulus: machine coefficients", node(ZPPOLY, {x, seven, raw(3), raw(0), raw(1), raw(5)}),
         "3 + x^2 + 5*x^3", nullptr, "3+x^2+5*x^3"},
        {"large modulus: expressions", node(ZPPOLY, {x, large, I(3), I(0), I(1)}), "3 + x^2", nullptr, "3+x^2"},
        {"two variables: inner polynomials", node(ZPPOLY, {seq({x, y}), seven, yPoly, zero, yAlone}),
         "(1 + 2*y) + (y)*x^2", nullptr, "1+2*y+y*x^2"},
        {"no coefficients", node(ZPPOLY, {x, seven}), "0", "0", "0"},
        {"zero coefficients only", node(ZPPOLY, {x, seven, raw(0), raw(0)}), "0", nullptr, "0"},
        {"a stored negative residue keeps its sign", node(ZPPOLY, {x, seven, raw(1), raw(-2)}), "1 - 2*x",
         "1 - 2 x", "1-2*x"},
        {"a leading negative residue", node(ZPPOLY, {x, seven, raw(-3), raw(1)}), "-3 + x", nullptr, "-3+x"},
    };
#if TVX_WORD_BITS == 64
    // Either side of the bound: words are numbers below it, expressions above.
    rows.push_back({"the largest small modulus", node(ZPPOLY, {x, I(3037000453LL), raw(4), raw(6)}), "4 + 6*x",
                    nullptr, "4+6*x"});
    rows.push_back({"the smallest large modulus", node(ZPPOLY, {x, I(3037000454LL), I(4), I(6)}), "4 + 6*x",
                    nullptr, "4+6*x"});
#endif
    checkShown(rows);
}

} // namespace
