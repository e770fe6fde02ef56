// The calculus formatters: derivatives, evaluation bars, integrals, limits,
// sums and products on character cells (their rows as the boxes put them),
// their sizes on the metric probe, their declines, their slot paths, and
// the derivative's heap memory when the layout fails inside it.
#include <string>

#include "tests/layout/formatter_run.h"

namespace {

// Fixture for the tests below. P only shortens parsed(), so that a call can sit in a table row as
// the text a user would type; operands that need exact nodes are built with call(), N() and I()
// instead.
class Calculus : public LayoutTest {
protected:
    static ALGEB P(const std::string &text) { return parsed(text); }
};

// One row of a table test. The formatter is named in the row and run directly on the call, so a
// row tests that formatter without relying on a lookup by the call's name.
struct CalculusCase {
    const char *what;
    XPPCallFormatter formatter;
    ALGEB call;
    // Changes the expected layout as well as the paths: diff(f(x), x, x) merges to a squared dx
    // without paths, but shows the two factors dx dx with them.
    bool keepPaths;
    // The exact character rows joined by newlines, leading blanks included.
    const char *shown;   // null: declined
};

// Passes a row on to expectFormatted, whose argument order differs from the field order. The width
// of 76 leaves room for the rows that are expected to be laid out; the width test passes 18 to
// force declines.
void expectLaidOut(const CalculusCase &c, int constructWidth = 76)
{
    expectFormatted(c.what, c.formatter, c.call, constructWidth, c.keepPaths, c.shown);
}

TEST_F(Calculus, Derivatives)
{
    // The factors below the rule run in reverse, so [x, y] gives dy dx, and the order above is
    // their total. A symbolic order is laid out only when it stands alone: x $ n works, but x $ n
    // beside y, beside y $ m or after another x is declined. An empty list adds no variable, so it
    // is harmless beside x and declined when nothing else names a variable.
    const CalculusCase cases[] = {
        {"repeated variable merged", fmtDiff, P("diff(f(x), x, x)"), false, " 2\nd\n--- f(x)\n  2\ndx"},
        {"repeated variable kept with paths", fmtDiff, P("diff(f(x), x, x)"), true, "  2\n d\n----- f(x)\ndx dx"},
        {"partial sign with another name", fmtDiff, P("diff(f(x, y), x)"), false, "d\n-- f(x, y)\ndx"},
        {"upright d", fmtDiff, P("diff(f(x), x)"), false, "d\n-- f(x)\ndx"},
        {"list of variables", fmtDiff, P("diff(f(x, y), [x, y])"), false, "  2\n d\n----- f(x, y)\ndy dx"},
        {"the same as operands", fmtDiff, P("diff(f(x, y), x, y)"), false, "  2\n d\n----- f(x, y)\ndy dx"},
        {"nested calls merged", fmtDiff, P("diff(diff(f(x, y), x), y)"), false, "  2\n d\n----- f(x, y)\ndy dx"},
        {"symbolic order", fmtDiff, P("diff(f(x), x $ n)"), false, " n\nd\n--- f(x)\n  n\ndx"},
        {"integer count", fmtDiff, call("diff", {P("f(x)"), call("$", {N("x"), I(3)})}), false, " 3\nd\n--- f(x)\n  3\ndx"},
        {"inert", fmtDiff, P("Diff(f(x), x)"), false, "d\n-- f(x)\ndx"},
        {"two symbolic orders", fmtDiff, P("diff(f(x, y), x $ n, y $ m)"), false, nullptr},
        {"symbolic and integer orders", fmtDiff, call("diff", {P("f(x, y)"), P("x $ n"), N("y")}), false, nullptr},
        {"a repeat after a symbolic order is not lost in it", fmtDiff, P("diff(f(x), x, x $ n)"), false, nullptr},
        {"no variable", fmtDiff, P("diff(f(x))"), false, nullptr},
        {"an empty list of variables", fmtDiff, P("diff(f(x), [])"), false, nullptr},
        {"empty lists with paths kept", fmtDiff, P("Diff(f(x), [], [])"), true, nullptr},
        {"an empty list beside a variable", fmtDiff, P("diff(f(x), [], x)"), false, "d\n-- f(x)\ndx"},
        {"a number as variable", fmtDiff, P("diff(f(x), 2)"), false, nullptr},
    };
    for (const CalculusCase &c : cases) expectLaidOut(c);

    // With paths kept the inner call stays a derivative of its own: one
    // factor outside, the inner call as the expression.
    FormatterContext fc(76, true);
    // Kept in a variable because the checks below compare node pointers: a second parse of the
    // same text need not give the same nodes.
    ALGEB nested = P("diff(diff(f(x, y), x), y)");
    Formatted f = fc.run(fmtDiff, nested);
    // Stops here on a decline, since the slots read next are those of a derivative and a declined
    // call has a different box.
    ASSERT_NE(f.handled, 0);
    EXPECT_EQ(f.box->mainSlots[0].box->mainCount, 2);
    // Element 2 of a call is its argument sequence and element 1 of that is the first argument,
    // here the inner diff. The second alternative accepts a box wrapped around the inner call,
    // such as parentheses, whose first child then carries the node.
    EXPECT_EQ(f.box->mainSlots[1].box->dag == DAGElem(DAGElem(nested, 2), 1) ||
                  f.box->mainSlots[1].box->mainSlots[0].box->dag == DAGElem(DAGElem(nested, 2), 1),
              true);
}

TEST_F(Calculus, EvaluationIntegralsLimitsSums)
{
    // The ? cells are the stretched sign, five rows beside a one-row operand; its real strokes are
    // checked by the drawing test further down. The formatters differ on an equation without a
    // range: a sum takes i = 1 as a lower bound, while an integral declines x = a. A limit turns
    // right and left into + and -, and puts any other direction name after a comma, so the 16
    // letters of complexdirection lose their last one.
    const CalculusCase cases[] = {
        {"eval at an equation", fmtEval, P("eval(f(x), x = a)"), false, "f(x)|\n    |x = a"},
        {"eval at a one-element set", fmtEval, P("eval(f(x), {x = a})"), false, "f(x)|\n    |x = a"},
        {"eval at two equations", fmtEval, P("eval(f(x), [x = a, y = b])"), false, nullptr},
        {"eval at a name", fmtEval, P("eval(f(x), a)"), false, nullptr},
        {"indefinite integral", fmtInt, P("int(f(x), x)"), false, "?\n?\n?   f(x) dx\n?\n?"},
        {"definite integral", fmtInt, P("int(f(x), x = a .. b)"), false, "   b\n?\n?\n?    f(x) dx\n?\n?\n  a"},
        {"a list of one variable", fmtInt, P("Int(f(x), [x])"), false, "?\n?\n?   f(x) dx\n?\n?"},
        {"an equation without a range", fmtInt, P("int(f, x = a)"), false, nullptr},
        {"a number as variable", fmtInt, P("int(f, 2)"), false, nullptr},
        {"limit from the right", fmtLimit, P("Limit(f(x), x = a, right)"), false, "  lim    f(x)\nx -> a+"},
        {"limit from the left", fmtLimit, P("limit(f(x), x = a, left)"), false, "  lim    f(x)\nx -> a-"},
        {"another direction, cut to 15", fmtLimit, P("limit(f(x), x = 0, complexdirection)"), false, "         lim            f(x)\nx -> 0,complexdirectio"},
        {"limit without direction", fmtLimit, P("limit(f(x), x = infinity)"), false, "     lim       f(x)\nx -> infinity"},
        {"limit without an equation", fmtLimit, P("limit(f(x), x)"), false, nullptr},
        {"direction not a name", fmtLimit, P("limit(f(x), x = 0, 1)"), false, nullptr},
        {"sum over an index", fmtSumProduct, P("sum(f(i), i)"), false, "?\n?\n?     f(i)\n?\n?\n  i"},
        {"sum from a lower bound", fmtSumProduct, P("sum(f(i), i = 1)"), false, "?\n?\n?     f(i)\n?\n?\ni = 1"},
        {"sum over a range", fmtSumProduct, P("Sum(f(i), i = 1 .. n)"), false, "  n\n?\n?\n?     f(i)\n?\n?\ni = 1"},
        {"product over a range", fmtSumProduct, P("product(f(i), i = 1 .. n)"), false, "    n\n?\n?\n?          f(i)\n?\n?\n  i = 1"},
        {"sum without a range", fmtSumProduct, P("sum(f)"), false, "?\n?\n?     f\n?\n?"},
        {"sum over a number", fmtSumProduct, P("sum(f, 5)"), false, nullptr},
        {"sum of three operands", fmtSumProduct, P("sum(f, i, j)"), false, nullptr},
    };
    for (const CalculusCase &c : cases) expectLaidOut(c);
}

TEST_F(Calculus, KindsFlagsAndPrecedence)
{
    // One row per spelling of a call. The capitalised, inert names are expected to give the same
    // kinds and precedence as the others and to differ in the highlight flag alone.
    struct Row {
        const char *what;
        XPPCallFormatter formatter;
        ALGEB call;
        int kind;           // of the call box, or of its first child when child is set
        // False for the evaluation bar, where the call's own box is the construct. The other
        // formatters return an outer box that holds the operator part in its first slot and the
        // operand after it.
        bool child;
        int operatorKind;   // the highlighted piece's kind
        bool highlighted;
        // The precedence the formatter reports for the whole construct. It is not the same for all
        // of them: a limit has precedence(1, 16), a sum or derivative precedence(0, 21), an
        // integral PREC_FACTOR.
        Precedence own;
    } rows[] = {
        {"diff: a d text", fmtDiff, P("diff(f(x), x)"), BOX_DERIVATIVE, true, GLYPH_TEXT_BOX, false, precedence(0, 21)},
        {"diff: the partial sign", fmtDiff, P("diff(f(x, y), x)"), BOX_DERIVATIVE, true, 178, false,
         precedence(0, 21)},
        {"Diff: inert", fmtDiff, P("Diff(f(x), x)"), BOX_DERIVATIVE, true, GLYPH_TEXT_BOX, true, precedence(0, 21)},
        {"eval", fmtEval, P("eval(f, x = 1)"), BOX_EVALUATION_BAR, false, GLYPH_EVALUATION_BAR, false, PREC_FACTOR},
        {"Eval", fmtEval, P("Eval(f, x = 1)"), BOX_EVALUATION_BAR, false, GLYPH_EVALUATION_BAR, true, PREC_FACTOR},
        {"int", fmtInt, P("int(f, x)"), BOX_INTEGRAL, true, GLYPH_INTEGRAL, false, PREC_FACTOR},
        {"Int", fmtInt, P("Int(f, x)"), BOX_INTEGRAL, true, GLYPH_INTEGRAL, true, PREC_FACTOR},
        {"limit", fmtLimit, P("limit(f, x = 1)"), BOX_LIMIT, true, GLYPH_TEXT_BOX, false, precedence(1, 16)},
        {"Limit", fmtLimit, P("Limit(f, x = 1)"), BOX_LIMIT, true, GLYPH_TEXT_BOX, true, precedence(1, 16)},
        {"sum", fmtSumProduct, P("sum(f, i)"), BOX_SUM, true, GLYPH_SUM_SIGN, false, precedence(0, 21)},
        {"Product", fmtSumProduct, P("Product(f, i)"), BOX_PRODUCT, true, GLYPH_PRODUCT_SIGN, true,
         precedence(0, 21)},
    };
    for (const Row &r : rows) {
        FormatterContext fc;
        Formatted f = fc.run(r.formatter, r.call);
        ASSERT_NE(f.handled, 0) << r.what;
        EXPECT_EQ(f.own, r.own) << r.what;
        // Picks the box that carries the construct's kind, so that the checks below can be the
        // same for every row.
        const Box *b = r.child ? f.box->mainSlots[0].box : f.box;
        EXPECT_EQ(b->kind, r.kind) << r.what;
        // The operator piece: the d of a derivative, "lim", the sign or bar.
        const Box *piece = b->kind == BOX_DERIVATIVE ? b->decoSlots[1].box : b->decoSlots[0].box;
        // A derivative's first decoration is the fraction rule, which is why its d is taken from
        // the second one; the other constructs have their operator first.
        EXPECT_EQ(piece->kind, r.operatorKind) << r.what;
        // The mask is turned into a bool before the comparison, because the flag's bit value need
        // not be 1.
        EXPECT_EQ((piece->flags & BOX_HIGHLIGHT) != 0, r.highlighted) << r.what;
    }
}

TEST_F(Calculus, ConstructsWiderThanTheConstructWidthAreDeclined)
{
    // Each row has a part wider than the 18 cells allowed. In the first it is the row of factors,
    // dbbbbbbbb daaaaaaaa, which takes 9 + 1 + 9 = 19 cells; in the others a single name is
    // already too long.
    const CalculusCase cases[] = {
        {"derivative factors", fmtDiff, P("diff(f, aaaaaaaa, bbbbbbbb)"), false, nullptr},
        {"integral bound", fmtInt, P("int(f, x = aaaaaaaaaaaaaaaaaaaa .. b)"), false, nullptr},
        {"limit approach", fmtLimit, P("limit(f, x = aaaaaaaaaaaaaaaaaaaaaaa)"), false, nullptr},
        {"sum lower part", fmtSumProduct, P("sum(f, i = aaaaaaaaaaaaaaaaaaaaaa)"), false, nullptr},
        {"sum upper bound", fmtSumProduct, P("sum(f, i = 1 .. aaaaaaaaaaaaaaaaaaaaaa)"), false, nullptr},
    };
    for (const CalculusCase &c : cases) expectLaidOut(c, 18);
}

// On the probe every metric is a prime of its own, so a position shows
// which metrics it was built from.
TEST_F(Calculus, PositionsFollowTheMetrics)
{
    // As the sums below use them, O is the gap on either side of the fraction rule, A the
    // thickness of the rule, g4 the gap before the expression and b the gap on either side of the
    // evaluation bar.
    const int g4 = kProbeMetrics[4], O = kProbeMetrics[9], A = kProbeMetrics[10], b = kProbeMetrics[12];
    const int line = kProbeMetrics[0], cw = PROBE_CHAR_WIDTH;
    {
        // The huge construct width keeps the probe's large metrics from causing a decline.
        FormatterContext fc(100000, false, &MetricProbeDevice);
        Formatted f = fc.run(fmtDiff, P("diff(f(x), x)"));
        ASSERT_NE(f.handled, 0);
        const Box *fraction = f.box->mainSlots[0].box;
        // M is the height of what stands above the rule; the vertical positions below are counted
        // from it.
        const int M = fraction->mainSlots[0].box->height;
        // The baseline lies at the lower edge of the rule: M, then the gap O, then the thickness
        // A.
        EXPECT_EQ(fraction->ascent, M + O + A);
        EXPECT_EQ(fraction->decoSlots[0].y, M + O);
        // The variable's slot is shifted down until its baseline meets that of the text row.
        // Taking this shift off leaves the top of the row, which is one more gap O below the rule.
        EXPECT_EQ(fraction->mainSlots[1].y - (PROBE_TEXT_ASCENT - fraction->mainSlots[1].box->ascent),
                  M + 2 * O + A);
        EXPECT_EQ(f.box->mainSlots[1].x, fraction->width + g4);
    }
    {
        FormatterContext fc(100000, false, &MetricProbeDevice);
        Formatted f = fc.run(fmtEval, P("eval(f, x = a)"));
        ASSERT_NE(f.handled, 0);
        const BoxSlot &body = f.box->mainSlots[0], &sub = f.box->mainSlots[1], &bar = f.box->decoSlots[0];
        EXPECT_EQ(bar.x, body.box->width + b);
        EXPECT_EQ(sub.x, bar.x + bar.box->width + b);
        // The hook marks the height of the condition's baseline on the bar, so it must change
        // together with the condition's ascent.
        EXPECT_EQ(bar.box->hook, sub.box->ascent);
        EXPECT_EQ(bar.box->height, f.box->height);
        // The condition starts at the body's baseline or lower, so that it ends level with the
        // body's bottom if it is short. With a body of ascent 8 and height 10, a condition of
        // height 1 goes to 9, and one of height 5 stays at 8.
        EXPECT_EQ(sub.y, std::max(body.box->ascent, body.box->height - sub.box->height));
    }
    {
        // Off the character device the sign is a line taller than its integrand.
        FormatterContext fc(100000, false, &MetricProbeDevice);
        Formatted f = fc.run(fmtInt, P("int(f, x)"));
        ASSERT_NE(f.handled, 0);
        const Box *sign = f.box->mainSlots[0].box->decoSlots[0].box;
        // The integrand f is one line high, and the sign adds another line unless the stretchy
        // minimum is larger. The cast is there because std::max needs both arguments to have one
        // type.
        EXPECT_EQ(sign->height, std::max(line + line, (int)PROBE_STRETCHY_MINIMUM));
        // No gap is added here: the integrand begins exactly where the sign's box ends.
        EXPECT_EQ(f.box->mainSlots[1].x, f.box->mainSlots[0].box->width);
        // The d of dx follows the integrand, which is one character wide (cw), after the gap g4.
        EXPECT_EQ(f.box->decoSlots[0].x, f.box->mainSlots[1].x + cw + g4);
    }
}

TEST_F(Calculus, SlotPathsLeadToTheOperandShown)
{
    // Runs parallel to the formatters array below: entry i here is laid out by entry i there. The
    // loop takes its bound from this array, so a new call needs its formatter at the same
    // position. Besides the calculus calls it covers the matrix, table, piecewise and unit
    // formatters.
    const char *calls[] = {
        "diff(f(x), x, x)", "diff(f(x, y), [x, y])", "diff(f(x), x $ n)", "eval(f(x), x = a)",
        "eval(f(x), {x = a})", "int(f(x), x)", "int(f(x), x = a .. b)", "Int(f(x), [x = 0 .. 1])",
        "Limit(f(x), x = a, right)", "sum(f(i), i)", "sum(f(i), i = 1)", "product(f(i), i = 1 .. n)",
        "PIECEWISE([1, t = OPEN(0) .. CLOSED(1)], [0, t < a])", "MATRIX([[1, x], [y, 2]])", "VECTOR([a, b])",
        "ARRAY(f, [1..2], [(1) = a])", "TABLE([a = 1, b = 2])", "Unit([m, s])",
    };
    const XPPCallFormatter formatters[] = {fmtDiff, fmtDiff, fmtDiff, fmtEval, fmtEval, fmtInt, fmtInt, fmtInt,
                                           fmtLimit, fmtSumProduct, fmtSumProduct, fmtSumProduct, fmtPiecewise,
                                           fmtMatrix, fmtVector, fmtArray, fmtTable, fmtUnit};
    for (size_t i = 0; i < sizeof calls / sizeof calls[0]; i++) {
        FormatterContext fc(76, true);
        ALGEB x = P(calls[i]);
        Formatted f = fc.run(formatters[i], x);
        ASSERT_NE(f.handled, 0) << calls[i];
        std::vector<PathVisit> visits;
        visitPaths(f.box, x, {}, visits);
        // A lower bound on the visits, so that the loop below cannot pass just because no slot was
        // found.
        EXPECT_GE(visits.size(), 2u) << calls[i];
        for (const PathVisit &v : visits) {
            // A zero here means that the path led to no node of the call. Asserted first, because
            // comparing it with the node shown would then say nothing useful.
            ASSERT_NE(v.reached, 0u) << calls[i];
            // A box shows its operand, or (a leaf) its value or text.
            if (v.shown) {
                // Compared as node pointers, so an equal expression elsewhere in the call does not
                // count as a match.
                EXPECT_EQ(v.reached, v.shown) << calls[i] << " at " << ::testing::PrintToString(v.path);
            }
        }
    }
}

TEST_F(Calculus, AFailureInsideADerivativeLeaksNothing)
{
    // Every request in turn fails; the factor chain and the order array are
    // freed as the layout is abandoned (LeakSanitizer would report them).
    ALGEB x = P("diff(f(x, y), x, [y, z], y $ 2)");
    int failures = 0;
    // Raises the number of requests granted before the failure by one each round, with a fresh
    // context each time. The call mixes a plain variable, a list and a repeat, so that failures
    // fall into the handling of all three.
    for (int grant = 0; grant < 400; grant++) {
        FormatterContext fc;
        Formatted f = fc.run(fmtDiff, x, 0, grant);
        // Running out of memory is the expected outcome of a round; any other error fails the
        // assertion below and reports the grant at which it happened.
        if (f.code == XPP_OUT_OF_MEMORY) {
            failures++;
            continue;
        }
        ASSERT_EQ(f.code, (XPPErrorCode)XPP_OK) << grant;
        EXPECT_NE(f.handled, 0);
        // The first grant that is large enough ends the test, since larger ones would only repeat
        // the same complete layout.
        break;
    }
    // Shows that the failures really struck during the layout, and not just once or twice before
    // the first success.
    EXPECT_GT(failures, 3);
}

TEST_F(Calculus, CountOtherNamesCountsEveryOccurrenceOnce)
{
    ALGEB x = N("x"), y = N("y");
    ALGEB chain = x;   // f(c, c) nested 62 deep: 2^62 occurrences of x
    // Each round adds one call whose two arguments are the same node, so 62 rounds make 62 calls
    // but double the occurrences each time. A walk along every path would not finish; the count
    // must be kept per shared node. 2^62 still fits in int64_t.
    for (int k = 0; k < 62; k++) chain = call("f", {chain, chain});
    // The 0 only holds the place, because the call must exist before it can become its own
    // argument.
    ALGEB cyclic = call("g", {y, I(0)});
    // Word 0 of the argument sequence is its header and word 1 is y, so word 2 is the placeholder.
    // The call now contains itself, and the expected count of 1 comes from y alone.
    DAGWords(DAGElem(cyclic, 2))[2] = cyclic;
    struct Row {
        const char *what;
        // In these rows names count when they differ from the variable. For x^2*y + z - 1 with
        // variable x, y and z give 2, while x and the numbers add nothing. T[y] counts once as a
        // whole, without a further count for its index.
        ALGEB expr;
        ALGEB variable;
        int64_t count;
    } rows[] = {
        {"no expression", 0, x, 0},
        {"an immediate", I(3), x, 0},
        {"the variable", x, x, 0},
        {"another name", y, x, 1},
        {"a call's arguments, not its head", P("f(x, y, y)"), x, 2},
        {"sum, product and power", P("x^2*y + z - 1"), x, 2},
        {"a table reference counts as one", P("T[y] + x"), x, 1},
        {"a list counts nothing", P("f([y, z])"), x, 0},
        {"a range counts nothing", P("f(a .. b)"), x, 0},
        {"a member counts nothing", P("f(m:-y)"), x, 0},
        {"shared along 2^62 paths", chain, y, (int64_t)1 << 62},
        {"a cycle ends", cyclic, x, 1},
    };
    for (const Row &r : rows) EXPECT_EQ(countOtherNames(r.expr, r.variable), r.count) << r.what;
}

TEST_F(Calculus, TheCharacterDeviceDrawsTheConstructs)
{
    struct Row {
        const char *what;
        XPPCallFormatter formatter;
        ALGEB call;
        // The complete output, with the blanks that centre the construct on the line and the final
        // newline, so a change in page width or centring changes every row.
        const char *drawn;
    } rows[] = {
        {"derivative", fmtDiff, P("diff(f(x), x, x)"), 
         "                                    2\n                                   d\n                                   --- f(x)\n                                     2\n                                   dx\n"},
        {"evaluation", fmtEval, P("eval(f(x), x = a)"), 
         "                                  f(x)|\n                                      |x = a\n"},
        {"integral", fmtInt, P("int(f(x), x = a .. b)"), 
         "                                    b\n                                   /\n                                  |\n                                  |   f(x) dx\n                                  |\n                                 /\n                                   a\n"},
        {"limit", fmtLimit, P("Limit(f(x), x = a, right)"), 
         "                                   lim    f(x)\n                                 x -> a+\n"},
        {"sum", fmtSumProduct, P("sum(f(i), i = 1 .. n)"), 
         "                                    n\n                                  -----\n                                   \\\n                                    )   f(i)\n                                   /\n                                  -----\n                                  i = 1\n"},
        {"product", fmtSumProduct, P("product(f(i), i = 1 .. n)"), 
         "                                    n\n                                 --------'\n                                '  |  |\n                                   |  |    f(i)\n                                   |  |\n                                   |  |\n                                  i = 1\n"},
        {"matrix", fmtMatrix, P("MATRIX([[1, 2], [3, 4]])"), 
         "                                   [1    2]\n                                   [      ]\n                                   [3    4]\n"},
        {"basis with bars", fmtMatrix, call("MATRIX", {L({L({I(1)}), L({I(0)}), L({I(-1)})}), P("[x, y, z]"), N("c")}), 
         "                                    _    _\n                                    e  - e\n                                     x    z\n"},
        {"piecewise", fmtPiecewise, P("PIECEWISE([1, t = OPEN(0) .. CLOSED(1)], [0, otherwise])"), 
         "                             { 1        0 < t <= 1\n                             {\n                             { 0        otherwise\n"},
        {"rtable", fmtRTable, P("RTABLE(1, anything, Matrix, rectangular, Fortran_order, [], 2, 1 .. 3, 1 .. 3)"), 
         "                           [ 3 x 3 Matrix         ]\n                           [ Data Type: anything  ]\n                           [ Storage: rectangular ]\n                           [ Order: Fortran_order ]\n"},
    };
    for (const Row &r : rows) {
        FormatterContext fc;
        Formatted f = fc.run(r.formatter, r.call);
        ASSERT_NE(f.handled, 0) << r.what;
        // The newline put before both strings makes a failure message start the first row on a
        // line of its own, so the rows line up when read.
        EXPECT_EQ("\n" + drawnOnCells(fc.ctx, f.box), "\n" + std::string(r.drawn)) << r.what;
    }
}

// Nested calls reach the inner formatter through the function format
// table; without it the inner call is a plain call and there is no shared
// size to check.
TEST_F(Calculus, NestedSignsShareTheInnerSize)
{
    {
        FormatterContext fc;
        // The inner summand is a quotient so that it is taller than a plain call, which gives the
        // shared size something to depend on.
        Formatted f = fc.run(fmtSumProduct, P("sum(sum(f(i, j)/g(j), j = 1 .. n), i = 1 .. m)"));
        ASSERT_NE(f.handled, 0);
        const Box *inner = f.box->mainSlots[1].box;
        // The inner sum may come wrapped in parentheses; they are removed here so that the slots
        // below are those of the sum itself.
        if (inner->kind == BOX_PARENTHESES) inner = inner->mainSlots[0].box;
        // GTEST_SKIP returns from the whole test, so the integral block further down runs only if
        // the inner sum was found here.
        if (inner->mainCount < 2 || !inner->mainSlots[0].box || inner->mainSlots[0].box->kind != BOX_SUM)
            GTEST_SKIP() << "the function format table does not reach the inner sum yet";
        const Box *outerSign = f.box->mainSlots[0].box->decoSlots[0].box;
        const int minimum = CharacterDevice.stretchyMinimum(fc.ctx, GLYPH_SUM_SIGN, 0);
        // The outer sign is measured against the innermost summand, not against the whole inner
        // sum with its bounds, which would make each enclosing sign taller than the one inside it.
        EXPECT_EQ(outerSign->height, std::max(inner->mainSlots[1].box->height, minimum));
    }
    {
        FormatterContext fc;
        // A list of two variables is laid out as an integral within an integral, so the second
        // slot of the outer box holds the inner one.
        Formatted f = fc.run(fmtInt, P("int(f(x, y)/g(x), [x, y])"));
        ASSERT_NE(f.handled, 0);
        const Box *inner = f.box->mainSlots[1].box;
        if (inner->mainCount < 1 || !inner->mainSlots[0].box || inner->mainSlots[0].box->kind != BOX_INTEGRAL)
            GTEST_SKIP() << "the function format table does not reach the inner integral yet";
        // Both signs must come out equally high although the outer one encloses the inner
        // integral.
        EXPECT_EQ(f.box->mainSlots[0].box->decoSlots[0].box->height,
                  inner->mainSlots[0].box->decoSlots[0].box->height);
    }
}

} // namespace
