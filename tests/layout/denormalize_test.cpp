// The display denormaliser: normal-form expressions, as they arrive in .m
// text, against their display forms; sharing kept, the argument never
// written to, cycles and deep nesting survived; and (natively) SymPy's word
// that every display form equals its argument.
#include <stdio.h>

#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/memarea.h"
#include "layout/denormalize.h"
#include "layout/layout.h"
#include "tests/core/dotm_test_support.h"
#include "tests/core/expr_text.h"
#include "tests/core/lineprinter_fixture.h"
#include "tests/core/stack_use.h"
#include "tests/layout/layout_fixture.h"
#include "tests/layout/layout_run.h"
#include "tests/layout/sympy_check.h"

namespace {

using dotm_test::read_text;
using dotm_test::write_text;

// Wraps p and q as given, so a caller passes lowest terms with the sign on the numerator: minus
// one half is Q(-1, 2).
ALGEB Q(int64_t p, int64_t q) { return node(RATIONAL, {I(p), I(q)}); }
ALGEB P(ALGEB base, ALGEB exponent) { return node(POWER, {base, exponent}); }

// The expression as a kernel would send it: through .m text.
ALGEB received(ALGEB x)
{
    // The expectation does not stop the test, so after a read error the caller still goes on with
    // r.result, whatever it holds.
    dotm_test::Read r = read_text(write_text(x));
    EXPECT_TRUE(r.errors.empty());
    return r.result;
}

std::string printed(ALGEB x) { return printTavix(x).text; }

class Denormalize : public LayoutTest {};

// One row of checkCases. The input goes through .m text first, while the expected form is used as
// built and compared by its text, so a row says nothing about which nodes are shared.
struct Case {
    const char *why;
    ALGEB in;
    ALGEB out;
};

// Every case read from .m text; the result has the expected shape, and the
// argument's .m text is what it was (the words of the caller's nodes are
// never rewritten, even where nothing else changes).
void checkCases(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        ALGEB in = received(c.in);
        // Taken before the conversion: a write into any node of the argument would make the second
        // text differ from this one.
        std::string before = write_text(in);
        ALGEB out = PrintDenormalize(in);
        EXPECT_EQ(ExprText(out), ExprText(c.out)) << c.why;
        EXPECT_EQ(write_text(in), before) << c.why << ": the argument changed";
    }
}

// A SUM holds pairs of term and coefficient. In the display form each coefficient slot is left
// with 1 or -1, and the magnitude moves into the term as its leading factor: the pair x, 3 becomes
// the product 3*x with 1, and the pair y, -1/2 becomes y over 2 with -1.
TEST_F(Denormalize, SumCoefficientsBecomeSignsAndLeadingFactors)
{
    ALGEB x = N("x"), y = N("y"), z = N("z"), f = call("f", {x});
    // A fraction is split into numerator and denominator factors, with a numerator of 1 dropped:
    // 2/3 gives the pairs 2, 1 and 3, -1, but 1/2 gives just 2, -1. It stays one RATIONAL factor
    // when a variable repeats across the terms, as in x^2 + 1/2*x, or when the term holds a call.
    checkCases({
        {"3 and -1/2: magnitude in front, the half split", sum({x, I(3), y, Q(-1, 2)}),
         sum({prod({I(3), I(1), x, I(1)}), I(1), prod({I(2), I(-1), y, I(1)}), I(-1)})},
        {"negative numbers with coefficient 1 take the sign", sum({I(5), I(1), I(-2), I(1)}),
         sum({I(5), I(1), I(2), I(-1)})},
        {"a repeated variable keeps 1/2 whole", sum({prod({x, I(2)}), I(1), x, Q(1, 2)}),
         sum({prod({P(x, I(2)), I(1)}), I(1), prod({Q(1, 2), I(1), x, I(1)}), I(1)})},
        {"no repeated variable: 1/2 split", sum({y, I(1), x, Q(1, 2)}),
         sum({y, I(1), prod({I(2), I(-1), x, I(1)}), I(1)})},
        {"2/3: numerator and denominator", sum({x, Q(2, 3), y, I(1)}),
         sum({prod({I(2), I(1), I(3), I(-1), x, I(1)}), I(1), y, I(1)})},
        {"-2/3 of a product: its pairs follow", sum({prod({x, I(1), y, I(1)}), Q(-2, 3), z, I(1)}),
         sum({prod({I(2), I(1), I(3), I(-1), x, I(1), y, I(1)}), I(-1), z, I(1)})},
        {"-3 of a product: its powers folded", sum({prod({x, I(1), y, I(2)}), I(-3), z, I(1)}),
         sum({prod({I(3), I(1), x, I(1), P(y, I(2)), I(1)}), I(-1), z, I(1)})},
        {"a call is not plain: 1/2 stays one factor", sum({f, Q(1, 2), y, I(1)}),
         sum({prod({Q(1, 2), I(1), f, I(1)}), I(1), y, I(1)})},
        {"a name as coefficient", sum({x, N("a"), y, I(1)}),
         sum({prod({N("a"), I(1), x, I(1)}), I(1), y, I(1)})},
        {"-1 and 1 stay", sum({x, I(-1), y, I(1)}), sum({x, I(-1), y, I(1)})},
    });
}

// A complex coefficient is a number with the sign of its first part, as a
// real one is: 2*I*x shows as 2 I x, not as minus (-2 I) x, which the sum
// drew as "--2 I x", a doubled sign that reads as nothing at all.
TEST_F(Denormalize, ComplexCoefficientsKeepTheirSign)
{
    ALGEB x = N("x"), y = N("y");
    auto C = [](std::initializer_list<ALGEB> parts) { return node(COMPLEX, parts); };
    struct Row {
        const char *why;
        ALGEB in, out;
        const char *shown, *code;
    } rows[] = {
        {"2 I", sum({x, C({I(2)}), y, I(1)}), sum({prod({C({I(2)}), I(1), x, I(1)}), I(1), y, I(1)}),
         "2 I x + y", "2*I*x + y"},
        {"-2 I", sum({x, C({I(-2)}), y, I(1)}), sum({prod({C({I(2)}), I(1), x, I(1)}), I(-1), y, I(1)}),
         "-2 I x + y", "-2*I*x + y"},
        {"1 + 2 I", sum({y, I(1), x, C({I(1), I(2)})}), sum({y, I(1), prod({C({I(1), I(2)}), I(1), x, I(1)}), I(1)}),
         "y + (1 + 2 I) x", "y + (1 + 2*I)*x"},
        {"-1 + 2 I", sum({y, I(1), x, C({I(-1), I(2)})}),
         sum({y, I(1), prod({C({I(1), I(-2)}), I(1), x, I(1)}), I(-1)}), "y - (1 - 2 I) x", "y - (1 - 2*I)*x"},
        {"I/2 of a product", sum({prod({x, I(1), y, I(1)}), C({Q(1, 2)}), I(1), I(1)}),
         sum({prod({C({Q(1, 2)}), I(1), x, I(1), y, I(1)}), I(1), I(1), I(1)}), "1/2 I x y + 1", "1/2*I*x*y + 1"},
        {"(-1 - 2 I)/x", sum({prod({x, I(-1)}), C({I(-1), I(-2)}), I(1), I(1)}),
         sum({prod({C({I(1), I(2)}), I(1), x, I(-1)}), I(-1), I(1), I(1)}), "  1 + 2 I\n- ------- + 1\n     x",
         "-(1 + 2*I)/x + 1"},
    };
    for (const Row &r : rows) {
        // Names the row in a failure of any of the three expectations below, which carry no
        // message of their own.
        SCOPED_TRACE(r.why);
        ALGEB in = received(r.in);
        ALGEB out = PrintDenormalize(in);
        EXPECT_EQ(ExprText(out), ExprText(r.out));
        EXPECT_EQ(charRowsOf(out), r.shown);
        EXPECT_EQ(codeTextOf(out), r.code);
    }
}

// The predicate decides whether a fraction such as 1/2 stays whole in a sum. The rows mark its
// limits: some name must occur more than once, three different names pass and four do not, and
// powers of names must be positive integers. Numbers may stand among the terms or factors, but one
// call spoils the whole sum, even when x repeats beside it.
TEST_F(Denormalize, SharedVariablePolynomialBoundaries)
{
    ALGEB w = N("w"), x = N("x"), y = N("y"), z = N("z");
    ALGEB xy = prod({x, I(1), y, I(1)});
    struct Row {
        const char *why;
        ALGEB sum;
        bool shared;
    } rows[] = {
        {"x^2 + x", sum({prod({x, I(2)}), I(1), x, Q(1, 2)}), true},
        {"x*y + x", sum({xy, I(1), x, Q(1, 2)}), true},
        {"y + x", sum({y, I(1), x, Q(1, 2)}), false},
        {"three names, one twice", sum({xy, I(1), z, I(1), x, I(3)}), true},
        {"a fourth name", sum({xy, I(1), z, I(1), w, I(1), x, I(3)}), false},
        {"a negative power of a name", sum({prod({x, I(-1)}), I(1), x, I(1)}), false},
        {"a rational power", sum({prod({x, Q(1, 2)}), I(1), x, I(1)}), false},
        {"numbers are accepted", sum({I(7), I(1), x, I(1), prod({I(3), I(1), x, I(2)}), I(1)}), true},
        {"a call is not", sum({call("f", {x}), I(1), x, I(1), x, I(2)}), false},
    };
    for (const Row &r : rows) EXPECT_EQ(IsSharedVariablePolynomial(r.sum), r.shared) << r.why;
    EXPECT_FALSE(IsSharedVariablePolynomial(xy));
}

// The test looks through sums, products and powers down to their leaves: a call as one factor or
// as an exponent makes the whole expression not plain, and so does a list holding nothing but a
// name. Such a term keeps 1/2 as one factor instead of being divided by 2.
TEST_F(Denormalize, PlainAlgebraicTerms)
{
    ALGEB x = N("x"), y = N("y");
    struct Row {
        ALGEB x;
        bool plain;
    } rows[] = {
        {I(3), true},
        {Str("s"), true},
        {Q(1, 2), true},
        {P(x, Q(1, 2)), true},
        {sum({prod({x, I(2), y, I(-1)}), I(3), y, I(1)}), true},
        {prod({x, I(1), call("f", {x}), I(1)}), false},
        {P(x, call("g", {y})), false},
        {node(LIST, {seq({x})}), false},
    };
    for (const Row &r : rows) EXPECT_EQ(IsPlainAlgebraic(r.x), r.plain) << ExprText(r.x);
}

// The signs of the exponents choose the form. With no negative exponent, integer powers above 1
// are folded into POWER nodes. With negative exponents alone, the product becomes 1 over a product
// of the factors with their signs turned, so x^-1*y^-2 is 1/(x*y^2). With both signs the pairs
// stay as they were.
TEST_F(Denormalize, ProductsPowersAndQuotients)
{
    ALGEB x = N("x"), y = N("y"), s = N("s");
    // A unit or a lone integral leaves its product by way of a SUM with one pair: it becomes the
    // term and the other factors become the coefficient. The value is the same, since a pair means
    // term times coefficient, and because a coefficient is drawn in front, 3*Unit(m)/s ends with
    // the unit.
    ALGEB unit = call("Unit", {N("m")});
    // One is spelled Int and the other int, and both count. If intG did not, the product of the
    // two would hold a single integral and intF would move to the end.
    ALGEB intF = call("Int", {call("f", {x}), x}), intG = call("int", {call("g", {x}), x});
    checkCases({
        {"only negative powers: 1 over the product", prod({x, I(-1), y, I(-2)}),
         prod({I(1), I(1), prod({x, I(1), P(y, I(2)), I(1)}), I(-1)})},
        {"one negative power: 1 over the factor", prod({x, I(-1)}), prod({I(1), I(1), x, I(-1)})},
        {"powers folded, in a copy", prod({x, I(2), y, I(1)}), prod({P(x, I(2)), I(1), y, I(1)})},
        {"a square root stays a pair", prod({x, Q(1, 2), y, I(3)}), prod({x, Q(1, 2), P(y, I(3)), I(1)})},
        {"one pair with exponent 1 stays a product", prod({x, I(1)}), prod({x, I(1)})},
        {"mixed signs: pairs kept", prod({I(3), I(1), x, I(-1), y, I(2)}), prod({I(3), I(1), x, I(-1), y, I(2)})},
        {"a unit moves to the end", prod({I(3), I(1), unit, I(1), s, I(-1)}),
         sum({unit, prod({I(3), I(1), s, I(-1)})})},
        {"a unit to a power", prod({unit, I(2), s, I(-1)}), sum({prod({P(unit, I(2)), I(1)}), prod({s, I(-1)})})},
        {"one integral moves to the end", prod({I(2), I(1), intF, I(1), y, I(-1)}),
         sum({intF, prod({I(2), I(1), y, I(-1)})})},
        {"two integrals keep their pairs", prod({intF, I(1), intG, I(1), y, I(-1)}),
         prod({intF, I(1), intG, I(1), y, I(-1)})},
        {"an integral in the denominator stays", prod({intF, I(-1), y, I(2)}), prod({intF, I(-1), y, I(2)})},
        {"inside calls and lists", node(LIST, {seq({call("f", {sum({x, I(3)})}), prod({y, I(-1)})})}),
         node(LIST, {seq({call("f", {sum({prod({I(3), I(1), x, I(1)}), I(1)})}),
                          prod({I(1), I(1), y, I(-1)})})})},
    });
}

TEST_F(Denormalize, NumbersNamesAndNullComeBackAsTheyAre)
{
    EXPECT_EQ(PrintDenormalize(0), 0u);
    ALGEB words[] = {ImmInt(42), N("x"), Str("text"), Q(2, 3), NewInteger(INT64_MAX), GetNULL()};
    // Compares the words themselves, not their text: a leaf has to come back as the very same
    // value and not as an equal copy.
    for (ALGEB w : words) EXPECT_EQ(PrintDenormalize(w), w) << ExprText(w);
    // Neither the call nor the product inside it has anything to rewrite, as y has exponent 1, so
    // the result must be the argument node itself. Copies are made just where something below
    // changes.
    ALGEB unchanged = call("f", {N("x"), prod({N("y"), I(1)})});
    EXPECT_EQ(PrintDenormalize(unchanged), unchanged);
}

TEST_F(Denormalize, SharedPartsStayShared)
{
    ALGEB x = N("x"), y = N("y");
    ALGEB shared = sum({x, I(3), y, I(1)});
    // The same sum is passed twice, and the two products are separate nodes that have only the
    // pair x, 2 in common.
    ALGEB in = received(call("f", {shared, shared, prod({x, I(2), y, I(1)}), prod({x, I(2), N("z"), I(1)})}));
    ALGEB out = PrintDenormalize(in);
    ALGEB args = DAGElem(out, 2);
    // Shows that the sum really was rewritten. If it had been left alone, the equality on the next
    // line would hold without proving anything about shared display forms.
    EXPECT_NE(DAGElem(args, 1), DAGElem(DAGElem(in, 2), 1));
    EXPECT_EQ(DAGElem(args, 1), DAGElem(args, 2)) << "one display form for one shared sum";
    // x^2 of the two products is one POWER node
    ALGEB p1 = DAGElem(args, 3), p2 = DAGElem(args, 4);
    // Needed before the comparison: had neither product been folded, element 1 of both would be
    // the name x, and they could compare equal with no POWER node made.
    ASSERT_TRUE(IsNodeOfType(DAGElem(p1, 1), POWER));
    EXPECT_EQ(DAGElem(p1, 1), DAGElem(p2, 1));
}

TEST_F(Denormalize, SharingHoldsWhileTheTablesGrow)
{
    // thousands of nodes: the tables grow many times over between the first
    // and the last use of a shared sum and of an equal power
    const int n = 3000;
    ALGEB shared = sum({N("x"), I(3)});
    // newl2 counts the header word, so n + 3 words leave elements 1 to n + 2.
    ALGEB items = newl2(n + 3, HDR(EXPSEQ));
    DAGWords(items)[1] = shared;
    DAGWords(items)[2] = prod({N("x"), I(2), N("y"), I(1)});
    for (int i = 0; i < n; i++) {
        std::string name = "v" + std::to_string(i);
        // Every turn brings a new name and so a new power to remember, while the shared sum is
        // looked up again as the second term, element 3 of each sum.
        DAGWords(items)[3 + i] = sum({prod({N(name.c_str()), I(2)}), I(5), shared, I(1)});
    }
    // Takes the slot where the loop put the sum of v2999, so the last sum left is that of v2998 at
    // element n + 1, which is the one the checks below read.
    DAGWords(items)[n + 2] = prod({N("x"), I(2), N("z"), I(1)});
    ALGEB out = DAGElem(PrintDenormalize(node(LIST, {items})), 1);
    EXPECT_EQ(DAGElem(out, 1), DAGElem(DAGElem(out, 3 + n - 2), 3));
    EXPECT_EQ(DAGElem(DAGElem(out, 2), 1), DAGElem(DAGElem(out, n + 2), 1));
    EXPECT_EQ(ExprText(DAGElem(out, n + 1)), "T16(T14(5, 1, T13(v2998, 2), 1), 1, T16(T14(3, 1, x, 1), 1), 1)");
}

TEST_F(Denormalize, ALongSumSizesItsTablesAndKeepsSharing)
{
    // Long enough for the tables to be sized from the rate its terms add
    // keys: its first terms add no power, the later ones one each, and a
    // power and a shared sum met first are met again after the tables were
    // made larger. Every term shows as it would in a sum of its own.
    const int n = 6000;
    ALGEB y = N("y");
    ALGEB shared = sum({N("x"), Q(1, 2), y, I(1)});
    std::vector<ALGEB> terms, coefficients;
    for (int i = 0; i < n; i++) {
        const std::string name = "x" + std::to_string(i % 50);
        // The first and last terms hold the same squared sum, so its POWER node is made at the
        // start and has to be found again at the very end. Terms 1 to 999 have exponent 1 and add
        // no power. From 1000 on the exponent is 1000 + i % 2000, and as 2000 is a multiple of 50,
        // terms i and i + 2000 have both name and exponent in common: terms 1000 and 3000 are both
        // x0^2000*y.
        if (i == 0 || i == n - 1)
            terms.push_back(prod({shared, I(2), N(i ? "z" : "w"), I(1)}));
        else
            terms.push_back(prod({N(name.c_str()), I(i < 1000 ? 1 : 1000 + i % 2000), y, I(1)}));
        // The coefficients go round 1, -2 and a third of either sign. The last term, 5999, would
        // get a third, but a third puts a 3 with exponent -1 into the product, the exponents then
        // have mixed signs, and the power would stay a pair with no POWER node to compare. So that
        // term gets 1.
        coefficients.push_back(i % 3 == 1 ? I(-2) : i % 3 == 2 && i != n - 1 ? Q(i % 2 ? -1 : 1, 3) : I(1));
    }
    // One header word and then two words for each pair: term i sits at element 1 + 2 * i and its
    // coefficient right after it.
    ALGEB s = newl2(2 * n + 1, HDR(SUM));
    for (int i = 0; i < n; i++) {
        DAGWords(s)[1 + 2 * i] = terms[(size_t)i];
        DAGWords(s)[2 + 2 * i] = coefficients[(size_t)i];
    }
    ALGEB out = PrintDenormalize(s);
    auto term = [&](int i) { return DAGElem(out, 1 + 2 * i); };
    // Finds the first POWER among the bases of a product, or gives 0 when there is none or the
    // term is not a product.
    auto power = [](ALGEB t) -> ALGEB {
        for (ALGEB k = 1; IsNodeOfType(t, PROD) && k < DAGLength(t); k += 2)
            if (IsNodeOfType(DAGElem(t, k), POWER)) return DAGElem(t, k);
        return 0;
    };
    // Two terms without a POWER would both give 0 and pass the next check, so the first has to be
    // present.
    ASSERT_NE(power(term(0)), 0u);
    EXPECT_EQ(power(term(0)), power(term(n - 1))) << "one POWER node for the shared sum squared";
    int apart = 0;
    for (int i = 1000; i + 2000 < n - 1; i++)
        if (power(term(i)) != power(term(i + 2000)) && i % 3 != 2 && (i + 2000) % 3 != 2) apart++;
    EXPECT_EQ(apart, 0) << "equal powers 2000 terms apart";
    int differ = 0;
    for (int i = 0; i < n && differ < 5; i++) {
        // A sum of one pair, converted in a call of its own. The comparison is by text, because
        // the two calls do not share their nodes.
        ALGEB alone = PrintDenormalize(sum({terms[(size_t)i], coefficients[(size_t)i]}));
        const std::string want = ExprText(DAGElem(alone, 1)) + " " + ExprText(DAGElem(alone, 2));
        const std::string got = ExprText(term(i)) + " " + ExprText(DAGElem(out, 2 + 2 * i));
        if (got != want) {
            ADD_FAILURE() << "term " << i << ": " << got << ", alone " << want;
            differ++;
        }
    }
}

TEST_F(Denormalize, ACycleEndsWithTheNodeItself)
{
    // a list holding a sequence that holds the list, as a .m text may
    ALGEB s = node(EXPSEQ, {0, prod({N("x"), I(2)})});
    // The sequence and the list need each other, so the sequence starts with 0 in its first slot
    // and is given the list once that exists.
    ALGEB list = node(LIST, {s});
    DAGWords(s)[1] = list;
    ALGEB out = PrintDenormalize(list);
    // The squared x inside has to be folded, which forces a new sequence and with it a new list.
    ASSERT_NE(out, list);
    ALGEB outSeq = DAGElem(out, 1);
    // On the way down the list is met again before its own copy is finished, so the copy refers to
    // the original list there. The sequence's other element is still converted, as the next line
    // checks.
    EXPECT_EQ(DAGElem(outSeq, 1), list);
    EXPECT_TRUE(IsNodeOfType(DAGElem(DAGElem(outSeq, 2), 1), POWER));
    // The original keeps both its cycle and its unfolded product, whose first element is still the
    // name x.
    EXPECT_EQ(DAGElem(s, 1), list);
    EXPECT_TRUE(IsNodeOfType(DAGElem(DAGElem(s, 2), 1), NAME));
}

TEST_F(Denormalize, PastTheDepthLimitTheRestStaysAsItIs)
{
    ALGEB inner = sum({N("x"), I(3)});
    ALGEB x = inner;
    // Wraps the sum in 500 more calls than the nesting limit, so that it lies beyond the point
    // where conversion stops.
    for (int i = 0; i < DENORMALIZE_MAX_NESTING + 500; i++) x = call("f", {x});
    ALGEB top = sum({N("y"), I(2), x, I(1)});
    ALGEB out = PrintDenormalize(top);
    // The limit holds for each path and not for the whole expression: the shallow term 2*y beside
    // the deep one is still converted.
    EXPECT_EQ(ExprText(DAGElem(out, 1)), "T14(2, 1, y, 1)");
    ALGEB deepest = DAGElem(out, 3);
    while (IsNodeOfType(deepest, FUNCTION)) deepest = DAGElem(DAGElem(deepest, 2), 1);
    // Compares the node and not its text: the sum behind the limit is the caller's own, with 3
    // still in its coefficient slot.
    EXPECT_EQ(deepest, inner);
}

/* A product in a product is the conversion's costliest level of nesting
   (a factor, a quotient, a power): however deep, it stays well inside a
   megabyte of stack, which Windows gives a thread by default. */
TEST_F(Denormalize, TheDeepestProductsTakeLittleStack)
{
    struct Shape {
        const char *name;
        ALGEB (*wrap)(ALGEB);
    };
    // One shape for each kind of level: a plain factor, a quotient made from a lone negative
    // exponent, and a power folded from the exponent 2.
    const Shape shapes[] = {
        {"a*(...)", [](ALGEB x) { return prod({N("a"), I(1), x, I(1)}); }},
        {"1/(...)", [](ALGEB x) { return prod({x, I(-1)}); }},
        {"(...)^2", [](ALGEB x) { return prod({x, I(2)}); }},
    };
    for (const Shape &shape : shapes) {
        ALGEB x = N("x");
        for (int i = 0; i < 100000; i++) x = shape.wrap(x);
        ALGEB out = 0;
        // The nesting is built by the loop above, outside the measured call, so the figure covers
        // the conversion alone.
        size_t used = StackUsedBy([&] { out = PrintDenormalize(x); });
        EXPECT_NE(out, 0u) << shape.name;
        EXPECT_LT(used, kNestingStackBudget) << shape.name;
    }
}

TEST_F(Denormalize, EveryCallStartsAfresh)
{
    // each call's power table is its own: x^2 of a later call is a node of
    // that call, in the area then current
    ALGEB in = prod({N("x"), I(2)});
    ALGEB first = PrintDenormalize(in);
    ALGEB second = PrintDenormalize(in);
    // A table that outlived its call would hand back the first call's POWER node here, which may
    // belong to an area that is no longer the current one.
    EXPECT_NE(DAGElem(first, 1), DAGElem(second, 1));
    EXPECT_EQ(ExprText(first), ExprText(second));
}

// The stand-in's fixtures, read as a kernel would send them.
ALGEB fixture(const char *name)
{
    std::string path = std::string(TAVIX_LAYOUT_FIXTURES) + "/" + name, text;
    // A file that cannot be opened leaves the text empty, and the check below then reports the
    // path. Binary mode keeps the bytes as they are on every platform.
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        fclose(f);
    }
    EXPECT_FALSE(text.empty()) << path;
    dotm_test::Read r = read_text(text);
    EXPECT_TRUE(r.errors.empty()) << name;
    return r.result;
}

TEST_F(Denormalize, Fixtures)
{
    // In this notation T16 is a sum of term and coefficient pairs, T14 a product of base and
    // exponent pairs, T13 a power and T3 a fraction, so S is the display form of 3*x - 1/2*y.
    const std::string S = "T16(T14(3, 1, x, 1), 1, T14(2, -1, y, 1), -1)";
    // The last branch of piecewise.m joins two rules: -1/2 times x^-1 leaves -1 as the
    // coefficient, and the 2 goes down beside x, which gives 1 over 2*x and not a half of 1/x. In
    // calls.m the integrand x^2/z has exponents of both signs, so its pairs stay.
    struct Row {
        const char *name;
        std::string in, out;
    } rows[] = {
        {"sum.m", "T16(x, 3, y, T3(-1, 2))", S},
        {"polynomial.m", "T16(T14(x, 2), 1, x, T3(1, 2), T3(-5, 3), 1)",
         "T16(T14(T13(x, 2), 1), 1, T14(T3(1, 2), 1, x, 1), 1, T3(5, 3), -1)"},
        {"quotient.m", "T16(T14(x, -1, y, -2), 1, T14(x, 1, y, 1), T3(-2, 3))",
         "T16(T14(1, 1, T14(x, 1, T13(y, 2), 1), -1), 1, T14(2, 1, 3, -1, x, 1, y, 1), -1)"},
        {"units.m", "T14(3, 1, Unit(m), 1, s, -1)", "T16(Unit(m), T14(3, 1, s, -1))"},
        {"calls.m", "f(T16(x, 3, y, T3(-1, 2)), sin(T14(x, 2)), Int(T14(x, 2, z, -1), x))",
         "f(" + S + ", sin(T14(T13(x, 2), 1)), Int(T14(x, 2, z, -1), x))"},
        {"repeated.m",
         "[T16(x, 3, y, T3(-1, 2)), T16(x, 3, y, T3(-1, 2)), T14(x, 2, y, 1), T14(x, 2, z, 1), "
         "T14(T16(x, 3, y, T3(-1, 2)), 2)]",
         "[" + S + ", " + S + ", T14(T13(x, 2), 1, y, 1), T14(T13(x, 2), 1, z, 1), T14(T13(" + S + ", 2), 1)]"},
        {"procedure.m",
         "T36((x, n), (t), (), (), T48(T43(T33(1), T16(T14(T34(1), 2), 3, T34(1), T3(-1, 2))), "
         "T16(T13(T33(1), T34(2)), 1, T14(T33(1), -1), 1)), (), (), (), T56(2), ())",
         "T36((x, n), (t), (), (), T48(T43(T33(1), T16(T14(3, 1, T13(T34(1), 2), 1), 1, "
         "T14(T3(1, 2), 1, T34(1), 1), -1)), T16(T13(T33(1), T34(2)), 1, T14(1, 1, T33(1), -1), 1)), "
         "(), (), (), T56(2), ())"},
        // the values of a piecewise's rows and a matrix's cells are shown
        // like any expression; the conditions and bounds stay as they are
        {"piecewise.m",
         "PIECEWISE([T16(x, -1), T25(x, 0)], [T16(T14(x, 2), T3(1, 2)), x = T37(OPEN(0), CLOSED(1))], "
         "[T16(1, 1, T14(x, -1), T3(-1, 2)), otherwise])",
         "PIECEWISE([T16(x, -1), T25(x, 0)], [T16(T14(2, -1, x, 2), 1), x = T37(OPEN(0), CLOSED(1))], "
         "[T16(1, 1, T14(1, 1, T14(2, 1, x, 1), -1), -1), otherwise])"},
        {"matrix.m", "MATRIX([[1, T3(-1, 2), x], [T14(y, 2), 0, T16(x, 3, y, -1)]])",
         "MATRIX([[1, T3(-1, 2), x], [T14(T13(y, 2), 1), 0, T16(T14(3, 1, x, 1), 1, y, -1)]])"},
    };
    for (const Row &r : rows) {
        ALGEB in = fixture(r.name);
        // Pins the fixture as read, so that a changed file fails here and is not mistaken for a
        // change in the conversion.
        EXPECT_EQ(ExprText(in), r.in) << r.name;
        std::string before = write_text(in);
        EXPECT_EQ(ExprText(PrintDenormalize(in)), r.out) << r.name;
        EXPECT_EQ(write_text(in), before) << r.name;
    }
    // the repeated sum stays one node, also inside the power
    ALGEB list = DAGElem(PrintDenormalize(fixture("repeated.m")), 1);
    EXPECT_EQ(DAGElem(list, 1), DAGElem(list, 2));
    // Element 5 of the list is the product, its first element the POWER, and the first element of
    // that the base, which must be the very sum shown at element 1.
    EXPECT_EQ(DAGElem(list, 1), DAGElem(DAGElem(DAGElem(list, 5), 1), 1));
}

int appendChar(void *data, int ch)
{
    // The string arrives through data, the pointer that shownOnConsole passes as the last argument
    // of xppChar.
    static_cast<std::string *>(data)->push_back((char)ch);
    return 0;
}

// What the console shows of a fixture: its display form on the character
// cells at a given width.
std::string shownOnConsole(ALGEB x, int width)
{
    XPPArgs args;
    // Fills in the defaults first; the width of the row under test then replaces the default one.
    DefaultXPPArgs(1, &args, nullptr);
    args.pageWidth = width;
    std::string text;
    int code = xppChar(PrintDenormalize(x), &args, appendChar, nullptr, 0, &text);
    // A failed call gives its code as text, so the comparison fails with the code in view and not
    // with half an expression.
    return code == 0 ? text : "<error " + std::to_string(code) + ">";
}

// Checked by hand once: signed terms with their magnitudes in front, 1/2 of
// a term as y/2 unless its variable repeats, quotients over bars, the unit
// last, the shared sum shown alike each time, a piecewise's rows beside
// its brace and a matrix's cells in columns (both side by side when narrow),
// an rtable as the summary of its size.
TEST_F(Denormalize, FixturesOnTheConsole)
{
    // The blanks before each line are part of what is expected, as they place the output within
    // the width. At 30 columns quotient.m still fits and just moves left, while calls.m and
    // repeated.m break after a comma and continue indented.
    struct Row {
        const char *name;
        int width;
        const char *shown;
    } rows[] = {
        {"sum.m", 79,
         R"(                                   3 x - y/2
)"},
        {"polynomial.m", 79,
         R"(                                2
                               x  + 1/2 x - 5/3
)"},
        {"quotient.m", 79,
         R"(                                  1     2 x y
                                 ---- - -----
                                    2     3
                                 x y
)"},
        {"quotient.m", 30,
         R"(          1     2 x y
         ---- - -----
            2     3
         x y
)"},
        {"units.m", 79,
         R"(                                  3/s Unit(m)
)"},
        {"calls.m", 79,
         R"(                                              /   2
                                        2    |   x
                      f(3 x - y/2, sin(x ),  |  ---- dx)
                                             |   z
                                            /
)"},
        {"calls.m", 30,
         R"(                    2
  f(3 x - y/2, sin(x ),

          /   2
         |   x
         |  ---- dx)
         |   z
        /
)"},
        {"repeated.m", 79,
         R"(                                       2     2               2
               [3 x - y/2, 3 x - y/2, x  y, x  z, (3 x - y/2) ]
)"},
        {"repeated.m", 30,
         R"(  [3 x - y/2, 3 x - y/2,

         2     2
        x  y, x  z,

                   2
        (3 x - y/2) ]
)"},
        {"procedure.m", 79,
         R"(          proc(x, n) local t; t := 3*x^2 - 1/2*x; t^n + 1/t end proc
)"},        {"piecewise.m", 79,
         R"(                          {   -x             x < 0
                          {
                          {    2
                          {   x
                          {  ----          0 < x <= 1
                          {   2
                          {
                          {      1
                          { 1 - ---        otherwise
                          {     2 x
)"},
        // too wide for its columns: value and condition side by side, one
        // row a line
        {"piecewise.m", 30,
         R"(  {
  { -x , x < 0
  {
  {

          2
         x
        ---- , 0 < x <= 1
         2

             1
        1 - --- , otherwise
            2 x
)"},
        {"matrix.m", 79,
         R"(                            [1     -1/2       x   ]
                            [                     ]
                            [ 2                   ]
                            [y      0      3 x - y]
)"},
        {"matrix.m", 30,
         R"(        [1 , -1/2 , x]

        [ 2              ]
        [y  , 0 , 3 x - y]
)"},
        {"rtable.m", 79,
         R"(                           [ 30 x 30 Matrix       ]
                           [ Data Type: anything  ]
                           [ Storage: rectangular ]
                           [ Order: Fortran_order ]
)"},
    };
    for (const Row &r : rows) EXPECT_EQ(shownOnConsole(fixture(r.name), r.width), r.shown) << r.name << " at " << r.width;
}

// A sum of random terms with random coefficients, in normal form.
ALGEB randomPolynomial(std::mt19937 &random)
{
    const char *names[] = {"x", "y", "z", "w"};
    // Gives 0 to n - 1. Taking the remainder of the generator's own output, and no library
    // distribution, makes one seed yield the same expressions with every standard library.
    auto pick = [&](int n) { return (int)(random() % (unsigned)n); };
    int terms = 1 + pick(6);
    std::vector<ALGEB> words;
    for (int t = 0; t < terms; t++) {
        std::vector<ALGEB> pairs;
        int factors = pick(4);
        for (int f = 0; f < factors; f++) {
            pairs.push_back(N(names[pick(4)]));
            // Nine exponents in ten are 1 to 3 and the rest -1 or -2, so that quotients turn up
            // among the polynomials.
            pairs.push_back(I(pick(10) == 0 ? -1 - pick(2) : 1 + pick(3)));
        }
        // One term in eight also gets a number from 2 to 6, either as a square root or as a
        // reciprocal.
        if (pick(8) == 0) {
            pairs.push_back(I(2 + pick(5)));
            pairs.push_back(pick(2) ? Q(1, 2) : I(-1));
        }
        ALGEB term;
        // A term without factors becomes a number from 1 to 9, and a single factor with exponent 1
        // becomes the bare name, as normal form has no product for it.
        if (pairs.empty())
            term = I(1 + pick(9));
        else if (pairs.size() == 2 && pairs[1] == I(1))
            term = pairs[0];
        else {
            term = newl2(pairs.size() + 1, HDR(PROD));
            for (size_t i = 0; i < pairs.size(); i++) DAGWords(term)[i + 1] = pairs[i];
        }
        // The denominator is lowered until it has no factor in common with p. For 6 and 4 it goes
        // through 3 and 2 to 1, and the coefficient is the integer 6, so no RATIONAL has a
        // denominator of 1.
        int64_t p = 1 + pick(12), q = 1 + pick(7);
        while (q > 1 && std::gcd(p, q) != 1) q--;
        ALGEB c = q == 1 ? I(pick(2) ? p : -p) : Q(pick(2) ? p : -p, q);
        // One coefficient in five is replaced by 1 or -1, the two values that stay in their slot
        // without adding a factor.
        if (pick(5) == 0) c = I(pick(2) ? 1 : -1);
        words.push_back(term);
        words.push_back(c);
    }
    ALGEB s = newl2(words.size() + 1, HDR(SUM));
    for (size_t i = 0; i < words.size(); i++) DAGWords(s)[i + 1] = words[i];
    return s;
}

TEST_F(Denormalize, DisplayFormsEqualTheirArguments)
{
    ALGEB x = N("x"), y = N("y"), z = N("z"), s = N("s");
    std::vector<ALGEB> corpus = {
        sum({x, I(3), y, Q(-1, 2)}),
        sum({I(5), I(1), I(-2), I(1)}),
        sum({prod({x, I(2)}), I(1), x, Q(1, 2)}),
        sum({prod({x, I(1), y, I(2)}), I(-3), z, Q(7, 5)}),
        sum({prod({x, I(-1), y, I(-2)}), Q(-3, 4), I(2), I(1)}),
        prod({x, I(-1), y, I(-2)}),
        prod({I(3), I(1), x, I(-1), y, I(2), z, Q(1, 2)}),
        prod({I(3), I(1), call("Unit", {N("m")}), I(1), s, I(-1)}),
        call("f", {sum({x, I(-2), prod({x, I(2), y, I(3)}), Q(5, 6)}), prod({x, I(4)})}),
        sum({x, Q(2, 3), y, Q(-1, 3), prod({z, I(-3)}), I(1)}),
    };
    // The fixed seed makes each run check the same 500 expressions after the ten chosen by hand.
    std::mt19937 random(2026);
    for (int i = 0; i < 500; i++) corpus.push_back(randomPolynomial(random));

    std::vector<std::pair<std::string, std::string>> pairs;
    for (ALGEB in : corpus) {
        ALGEB x = received(in);
        // Printed before the conversion, both as the left side of the pair and to show afterwards
        // that the argument still prints the same.
        std::string before = printed(x);
        pairs.emplace_back(before, printed(PrintDenormalize(x)));
        EXPECT_EQ(printed(x), before) << "the argument changed";
    }
#ifdef TAVIX_SYMPY_CHECKS
    // All pairs go over in a single call after the loop. In a build without this macro the test
    // still checks that no argument was changed.
    expectSympyEqual(pairs);
#endif
}

} // namespace
