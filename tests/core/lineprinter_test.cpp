// The line printer: the text of every node form, quoting and signs, errors,
// the caller's expression left as it was, wrapping and truncation, deep
// nesting, and parse -> print -> parse giving the same expression back.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "connection/ifvars.h"
#include "core/constants.h"
#include "core/dotm_writer.h"
#include "core/elementwise.h"
#include "core/hashtab.h"
#include "tests/core/expression_area_fixture.h"
#include "tests/core/lineprinter_fixture.h"
#include "tests/core/node_generator.h"
#include "tests/core/parser_fixture.h"

namespace {

using node_generator::flattened;
using node_generator::NodeGenerator;

// Each TEST_F below gets a fresh object of this fixture, and gtest runs SetUp before the test
// body. The engine globals that some tests change, such as the imaginary unit, live outside the
// object, so any resetting has to happen in the set-up calls and not in the fixture's
// construction.
class LinePrinter : public ExpressionArea {
protected:
    void SetUp() override
    {
        // The override replaces the base class's SetUp, so without this explicit call the
        // expression area would not be prepared. It comes first, before the two initialisers that
        // the printer tests add.
        ExpressionArea::SetUp();
        InitializeOpenTavixAPI();
        initializeLumoVariables(nullptr, nullptr);
    }
};

// One row of a table test. The expression is held as a function, so its nodes are built only when
// the row is run, and a row can be built a second time for a reading check. Rows that capture
// local names by reference must be run before the test body returns.
struct Case {
    const char *what;
    std::function<ALGEB()> make;
    const char *expected;
    int flags;
};

// Builds, prints and compares each row in turn. The checks are EXPECT and not ASSERT, so one wrong
// row does not hide the ones after it, and the row's description goes into the failure message. A
// row passes only if its text matches and the printer reported no error; expected errors are
// tested elsewhere.
void expectCases(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        Printed p = printTavix(c.make(), c.flags);
        EXPECT_EQ(p.text, c.expected) << c.what;
        EXPECT_TRUE(p.errors.empty()) << c.what << ": " << (p.errors.empty() ? "" : p.errors[0]);
    }
}

// The two integers go into the node as given, with nothing reduced or normalised here. Callers
// therefore pass lowest terms and put the sign on the numerator: rational(-1, 2) prints as -1/2.
ALGEB rational(int64_t n, int64_t d) { return node(RATIONAL, {I(n), I(d)}); }
// The value is m times ten to the power e: fl(12345, -2) is 123.45 and fl(5, -1) is .5. The
// mantissa carries the sign.
ALGEB fl(int64_t m, int64_t e) { return newFLOAT(I(m), I(e)); }
// Builds an element-wise call, whose head is the name ~ indexed by the operator. For operator
// forms the caller puts the name " $" after the left operand as a separator: ew("+", {a, mark, b})
// prints as a +~ b, and ew("-", {a, mark}) as -~a. A plain function such as sin takes its
// arguments without it.
ALGEB ew(const char *op, std::initializer_list<ALGEB> args)
{
    return newFUNCTION(node(TABLEREF, {N("~"), seq({N(op)})}), seq(args));
}
TEST_F(LinePrinter, AtomsSequencesAndLevels)
{
    // The nodes are put together directly instead of being parsed, so the table can hold shapes
    // the reader would group differently. An example is a and (b and c), which prints without
    // parentheses because the connective associates. A relation in a relation does need them: (a <
    // b) < c.
    expectCases({
        {"empty sequence", [] { return GetNULL(); }, "NULL", 0},
        {"one-element sequence", [] { return seq({N("a")}); }, "a", 0},
        {"sequence", [] { return seq({I(1), N("b")}); }, "1, b", 0},
        {"power of a power", [] { return node(POWER, {node(POWER, {N("a"), N("b")}), N("c")}); },
         "(a^b)^c", 0},
        {"power in an exponent", [] { return node(POWER, {N("a"), node(POWER, {N("b"), N("c")})}); },
         "a^(b^c)", 0},
        {"nested less-than",
         [] { return node(LESSTHAN, {node(LESSTHAN, {N("a"), N("b")}), N("c")}); }, "(a < b) < c", 0},
        {"nested and", [] { return node(AND, {node(AND, {N("a"), N("b")}), N("c")}); },
         "a and b and c", 0},
        // read back grouped to the left: the same value
        {"and nested on the right", [] { return node(AND, {N("a"), node(AND, {N("b"), N("c")})}); },
         "a and b and c", 0},
        {"xor nested on the right", [] { return node(XOR, {N("a"), node(XOR, {N("b"), N("c")})}); },
         "a xor b xor c", 0},
        {"and on the right of or", [] { return node(OR, {N("a"), node(AND, {N("b"), N("c")})}); },
         "a or b and c", 0},
        {"or inside and", [] { return node(AND, {node(OR, {N("a"), N("b")}), N("c")}); },
         "(a or b) and c", 0},
        {"not", [] { return node(NOT, {node(EQUATION, {N("a"), N("b")})}); }, "not a = b", 0},
        {"implies", [] { return node(IMPLIES, {N("a"), N("b")}); }, "a implies b", 0},
        {"range", [] { return node(RANGE, {I(1), N("n")}); }, "1 .. n", 0},
        {"type test", [] { return node(DCOLON, {N("x"), N("integer")}); }, "x::integer", 0},
        {"equation", [] { return node(EQUATION, {N("a"), sum({N("b"), I(1), I(1), I(1)})}); },
         "a = b+1", 0},
        {"member", [] { return node(MEMBER, {N("M"), N("f")}); }, "M:-f", 0},
        {"global member", [] { return node(MEMBER, {GetNULL(), N("f")}); }, ":-f", 0},
        {"table reference", [] { return node(TABLEREF, {N("a"), seq({I(1), N("j")})}); }, "a[1,j]",
         0},
        {"list", [] { return node(LIST, {seq({I(1), I(2)})}); }, "[1, 2]", 0},
        {"list shown as a set", [] { return node(LIST, {seq({I(1)}), N("display_as_set")}); }, "{1}", 0},
        {"set", [] { return node(SET, {seq({N("a")})}); }, "{a}", 0},
        {"unevaluated", [] { return node(UNEVAL, {N("x")}); }, "'x'", 0},
        {"catenation", [] { return node(CATENATE, {N("a"), I(1)}); }, "a || 1", 0},
        {"catenation of strings", [] { return node(CATENATE, {Str("s"), Str("t")}); },
         "\"s\" || (\"t\")", 0},
        {"catenation of a member", [] { return node(CATENATE, {node(MEMBER, {N("M"), N("a")}), N("b")}); },
         "M:-a || b", 0},
        {"catenation of a sum",
         [] { return node(CATENATE, {sum({N("a"), I(1), N("b"), I(1)}), I(-1)}); }, "(a+b) || (-1)", 0},
        {"negative integer as a base", [] { return node(POWER, {I(-2), N("x")}); }, "(-2)^x", 0},
        {"negative rational as a base", [] { return node(POWER, {rational(-1, 2), N("x")}); },
         "(-1/2)^x", 0},
        {"debug node", [] { return node(DEBUG, {N("a"), N("b")}); }, "DEBUG(a b)", 0},
    });
}

// A sum holds pairs of term and coefficient, a product pairs of base and exponent, and both are
// flat lists. So sum({x, 1, -3, 1}) is x*1 + (-3)*1 and prints as x-3, while prod({x, 1, y, -2})
// is x times y to the -2 and prints as x/y^2. Signs and division bars come from the numbers and
// are not stored as operators.
TEST_F(LinePrinter, SumsAndProducts)
{
    ALGEB x = N("x"), y = N("y");
    // The last rows turn on the number 1 as a term. sum({1, y}) means 1 scaled by y and prints as
    // y*1, so it counts as a product and needs parentheses as a base, a divisor or an exponent.
    // With coefficient 1 as well nothing but 1 is printed, and 1^2 needs none.
    expectCases({
        {"difference", [&] { return sum({x, I(1), y, I(-1)}); }, "x-y", 0},
        {"negative constant", [&] { return sum({x, I(1), I(-3), I(1)}); }, "x-3", 0},
        {"coefficient", [&] { return sum({x, I(2)}); }, "2*x", 0},
        {"negated first term", [&] { return sum({x, I(-1), y, I(1)}); }, "-x+y", 0},
        {"negated sum in a sum",
         [&] { return sum({x, I(1), sum({y, I(1), I(1), I(1)}), I(-1)}); }, "x-(y+1)", 0},
        {"coefficient of a product",
         [&] { return sum({prod({x, I(1), y, I(2)}), I(-3), I(1), I(1)}); }, "-3*x*y^2+1", 0},
        {"quotient", [&] { return prod({x, I(1), y, I(-2)}); }, "x/y^2", 0},
        {"reciprocal", [&] { return prod({x, I(-1)}); }, "1/x", 0},
        {"negative power first", [&] { return prod({x, I(-2), y, I(1)}); }, "1/x^2*y", 0},
        {"power first", [&] { return prod({x, I(3), y, I(-1)}); }, "x^3/y", 0},
        {"sum as a factor", [&] { return prod({sum({x, I(1), I(1), I(1)}), I(1), y, I(1)}); },
         "(x+1)*y", 0},
        {"rational exponent", [&] { return prod({x, rational(1, 2)}); }, "x^(1/2)", 0},
        {"negative rational in a sum", [&] { return sum({x, I(1), rational(-1, 2), I(1)}); }, "x-1/2", 0},
        {"negative float coefficient", [&] { return sum({x, I(1), y, fl(-15, -1)}); }, "x-1.5*y", 0},
        {"equation as a coefficient", [&] { return sum({x, node(EQUATION, {N("a"), N("b")})}); }, "(a = b)*x", 0},
        {"equation as a later coefficient", [&] { return sum({y, I(1), x, node(EQUATION, {N("a"), N("b")})}); },
         "y+(a = b)*x", 0},
        {"mod call as a coefficient", [&] { return sum({x, call("mod", {N("a"), N("b")})}); }, "(a mod b)*x", 0},
        {"element-wise sum as a coefficient",
         [&] { return sum({x, ew("+", {N("a"), N(" $"), N("b")})}); }, "(a +~ b)*x", 0},
        {"negated name as a coefficient", [&] { return sum({x, sum({y, I(-1)})}); }, "-y*x", 0},
        {"one times a coefficient", [&] { return sum({I(1), y}); }, "y*1", 0},
        {"one times a coefficient, as a base", [&] { return node(POWER, {sum({I(1), y}), I(2)}); }, "(y*1)^2", 0},
        {"one times a coefficient, divided by",
         [&] { return prod({x, I(1), sum({I(1), fl(407, -1)}), NewHFloat(-1.75)}); }, "x/(40.7*1)^1.75", 0},
        {"one times a coefficient, as an exponent", [&] { return node(POWER, {x, sum({I(1), y})}); }, "x^(y*1)",
         0},
        {"one times one", [&] { return node(POWER, {sum({I(1), I(1)}), I(2)}); }, "1^2", 0},
    });
}

// A number whose text does not begin as its sign says (HFloat(-infinity),
// a complex number with both parts, one whose exact zero real part is left
// out) beside other terms: the text reads back as the same value.
TEST_F(LinePrinter, SpecialNumbersInSumsReadBackAsTheirValue)
{
    ALGEB x = N("x"), y = N("y");
    // Builds the hardware float node by hand, so these rows exercise the heap form of the number
    // whichever form NewHFloat returns for the same value.
    auto boxedHFloat = [](double d) {
        ALGEB b = newDoubleAligned(HFLOAT_DATA_WORDS, HDR(HFLOAT));
        // The data starts at word 1, after the header. Copying bytes keeps the exact bit pattern,
        // including the sign of -0.0, and works whether the double fills one word or two.
        memcpy(DAGWords(b) + 1, &d, sizeof d);
        return b;
    };
    auto complex = [](int64_t re, int64_t im) { return node(COMPLEX, {I(re), I(im)}); };
    const std::vector<Case> cases = {
        {"hardware minus infinity after a term", [&] { return sum({x, I(1), NewHFloat(-INFINITY), I(1)}); },
         "x+HFloat(-infinity)", 0},
        {"boxed hardware minus infinity after a term",
         [&] { return sum({x, I(1), boxedHFloat(-INFINITY), I(1)}); }, "x+HFloat(-infinity)", 0},
        {"hardware negative zero after a term", [&] { return sum({x, I(1), boxedHFloat(-0.0), I(1)}); }, "x-0.",
         0},
        {"complex coefficient first", [&] { return sum({x, complex(-1, -1)}); }, "(-1-I)*x", 0},
        {"complex coefficient after a term", [&] { return sum({y, I(1), x, complex(1, 1)}); }, "y+(1+I)*x", 0},
        {"negative complex coefficient after a term", [&] { return sum({y, I(1), x, complex(-1, -2)}); },
         "y+(-1-2*I)*x", 0},
        {"imaginary coefficient stays bare", [&] { return sum({y, I(1), x, node(COMPLEX, {I(-2)})}); },
         "y-2*I*x", 0},
        {"product led by a complex with both parts negative after a term",
         [&] { return sum({y, I(1), prod({complex(-1, -2), I(1), x, I(1)}), I(1)}); }, "y-(1+2*I)*x", 0},
        {"complex with both parts negative alone in a product after a term",
         [&] { return sum({y, I(1), prod({complex(-3, -4), I(1)}), I(1)}); }, "y+(-3-4*I)", 0},
        {"product led by a negative imaginary after a term",
         [&] { return sum({y, I(1), prod({node(COMPLEX, {I(-2)}), I(1), x, I(1)}), I(1)}); }, "y+(-2*I)*x", 0},
        {"power of a negative imaginary leading a product after a term",
         [&] { return sum({y, I(1), prod({node(COMPLEX, {I(-2)}), I(2), x, I(1)}), I(1)}); }, "y+(-2*I)^2*x", 0},
        {"sum led by a negative imaginary after a term",
         [&] { return sum({y, I(1), sum({node(COMPLEX, {I(-2)}), I(1), x, I(1)}), I(1)}); }, "y+(-2*I)+x", 0},
        {"negative imaginary alone in a product after a term",
         [&] { return sum({y, I(1), prod({node(COMPLEX, {I(-2)}), I(1)}), I(1)}); }, "y-2*I", 0},
        {"negative zero after a term", [&] { return sum({x, I(1), (ALGEB)NEGATIVE_ZERO_WORD, I(1)}); }, "x+0", 0},
        {"negative zero coefficient after a term", [&] { return sum({y, I(1), x, (ALGEB)NEGATIVE_ZERO_WORD}); },
         "y+0*x", 0},
        {"imaginary negative zero after a term",
         [&] { return sum({x, I(1), node(COMPLEX, {(ALGEB)NEGATIVE_ZERO_WORD}), I(1)}); }, "x+0*I", 0},
        {"zero real part, negative imaginary", [&] { return sum({x, I(1), complex(0, -2), I(1)}); }, "x-2*I", 0},
        {"zero real part, minus the unit", [&] { return sum({x, I(1), complex(0, -1), I(1)}); }, "x-I", 0},
        {"zero real part, positive imaginary", [&] { return sum({x, I(1), complex(0, 3), I(1)}); }, "x+3*I", 0},
        {"imaginary hardware minus infinity after a term",
         [&] { return sum({x, I(1), node(COMPLEX, {NewHFloat(-INFINITY)}), I(1)}); }, "x+HFloat(-infinity)*I", 0},
        {"complex with a hardware minus infinity real part after a term",
         [&] { return sum({x, I(1), node(COMPLEX, {boxedHFloat(-INFINITY), I(1)}), I(1)}); },
         "x+HFloat(-infinity)+I", 0},
        {"product led by an imaginary minus infinity after a term",
         [&] { return sum({x, I(1), prod({node(COMPLEX, {NewHFloat(-INFINITY)}), I(1), y, I(1)}), I(1)}); },
         "x+HFloat(-infinity)*I*y", 0},
        {"negative undefined float after a term",
         [&] { return sum({x, I(1), newFLOAT(I(-1), N("undefined")), I(1)}); }, "x+Float(-1,undefined)", 0},
        {"minus infinity float of another mantissa after a term",
         [&] { return sum({x, I(1), newFLOAT(I(-2), N("infinity")), I(1)}); }, "x+Float(-infinity)", 0},
        {"negative undefined float coefficient after a term",
         [&] { return sum({x, I(1), y, newFLOAT(I(-1), N("undefined"))}); }, "x+Float(-1,undefined)*y", 0},
        {"zero real part, negative float imaginary",
         [&] { return sum({x, I(1), node(COMPLEX, {I(0), fl(-15, -1)}), I(1)}); }, "x-1.5*I", 0},
    };
    expectCases(cases);
    // A second pass builds and prints each expression again and hands the text to the parser,
    // which returns zero and fills in the message when it refuses it. Only acceptance is checked
    // here; that the value is right rests on the expected strings of the table.
    for (const Case &c : cases) {
        std::string error;
        EXPECT_NE(parseOne(printTavix(c.make()).text, &error), 0u) << c.what << ": " << error;
    }
}

TEST_F(LinePrinter, Numbers)
{
    // Replaces the first character only; the rest of the buffer stays as set-up left it. The
    // complex rows below depend on this letter.
    defaultLumoVariables.imaginaryUnit[0] = 'I';
    // In exponent form the point stands before the first digit, so the printed exponent is the
    // stored one plus the number of digits: fl(12345, 3) gives 3+5, .12345e8, and fl(5, -3) gives
    // -3+1, .5e-2. The sum can pass the range of 64 bits: INT64_MAX plus one digit must print as
    // 9223372036854775808 and not wrap to a negative number.
    expectCases({
        {"big integer", [] { return I(INT64_MIN); }, "-9223372036854775808", 0},
        {"fixed float", [] { return fl(12345, -2); }, "123.45", 0},
        {"integral float", [] { return fl(12345, 0); }, "12345.", 0},
        {"leading point", [] { return fl(5, -1); }, ".5", 0},
        {"small float", [] { return fl(5, -3); }, ".5e-2", 0},
        {"large float", [] { return fl(12345, 3); }, ".12345e8", 0},
        {"negative float", [] { return fl(-5, -1); }, "-.5", 0},
        {"negative float in a power", [] { return node(POWER, {fl(-5, -1), I(2)}); }, "(-.5)^2", 0},
        {"negative zero float", [] { return lumoEngineState.floatNegZero; }, "-0.", 0},
        {"infinity", [] { return newFLOAT(I(1), N("infinity")); }, "Float(infinity)", 0},
        {"minus infinity", [] { return newFLOAT(I(-1), N("infinity")); }, "Float(-infinity)", 0},
        {"undefined", [] { return newFLOAT(I(1), N("undefined")); }, "Float(undefined)", 0},
        {"exponent past 2^63",
         [] { return node(FLOAT, {I(5), I(INT64_MAX), GetNULL()}); }, ".5e9223372036854775808", 0},
        {"Float call", [] { return node(POWER, {call("Float", {I(-5), I(-1)}), I(2)}); }, "(-.5)^2", 0},
        /* the same text from both word sizes, whose words hold different exponents */
        {"Float call with an exponent past 32 bits", [] { return call("Float", {I(15), I(4294967296)}); },
         ".15e4294967298", 0},
        {"Float call with an exponent below -2^29", [] { return call("Float", {I(-15), I(-536870913)}); },
         "-.15e-536870911", 0},
        {"Float call past 32 bits in a power",
         [] { return node(POWER, {call("Float", {I(-5), I(4294967296)}), I(2)}); }, "(-.5e4294967297)^2", 0},
        {"Float call with an exponent past 2^61",
         [] { return call("Float", {I(15), I((int64_t)1 << 61)}); }, "Float(15,2305843009213693952)", 0},
        {"hardware float", [] { return NewHFloat(0.5); }, ".5", 0},
        {"negative hardware float", [] { return NewHFloat(-0.25); }, "-.25", 0},
        {"hardware float with digits", [] { return NewHFloat(1.5); }, "1.5", 0},
        {"hardware negative zero", [] { return NewHFloat(-0.0); }, "-0.", 0},
        {"hardware infinity", [] { return NewHFloat(-INFINITY); }, "HFloat(-infinity)", 0},
        {"hardware NaN", [] { return NewHFloat(NAN); }, "HFloat(undefined)", 0},
        {"complex", [] { return node(COMPLEX, {I(1), I(-2)}); }, "1-2*I", 0},
        {"complex unit", [] { return node(COMPLEX, {I(-1)}); }, "-I", 0},
        {"imaginary", [] { return node(COMPLEX, {I(3)}); }, "3*I", 0},
        {"complex plus", [] { return node(COMPLEX, {I(2), I(1)}); }, "2+I", 0},
        {"complex in attribute form", [] { return node(COMPLEX, {I(1), I(-2)}); }, "Complex(1,-2)",
         PRINT_ATTRIBUTES},
    });
    strcpy(defaultLumoVariables.imaginaryUnit, "j");
    EXPECT_EQ(printTavix(node(COMPLEX, {I(3)})).text, "3*j");
}

TEST_F(LinePrinter, NamesAndStrings)
{
    // A name is back-quoted when its bare text would not read as that name: blanks, reserved
    // words, the empty name. Trailing tildes are dropped from x~~ but not from ~~, where nothing
    // would be left. PRINT_UNQUOTED_TOP affects only a name that is the whole expression; the same
    // name in a list keeps its quotes. The blank in a* ~x stops the reader from seeing the
    // element-wise operator *~.
    expectCases({
        {"blank", [] { return N("a b"); }, "`a b`", 0},
        {"reserved word", [] { return N("while"); }, "`while`", 0},
        {"empty name", [] { return N(""); }, "``", 0},
        {"label", [] { return N("%1"); }, "%1", 0},
        {"percent names", [] { return seq({N("%a?_1"), N("%$"), N("%a$")}); }, "%a?_1, `%$`, `%a$`", 0},
        {"tilde name", [] { return N("~x"); }, "~x", 0},
        {"underscore", [] { return N("_x"); }, "_x", 0},
        {"trailing tildes", [] { return N("x~~"); }, "x", 0},
        {"trailing tildes kept", [] { return N("x~~"); }, "x~~", PRINT_KEEP_TILDES},
        {"tildes alone", [] { return N("~~"); }, "`~~`", 0},
        {"back quote", [] { return N("a`b"); }, "`a\\`b`", 0},
        {"top level unquoted", [] { return N("a b"); }, "a b", PRINT_UNQUOTED_TOP},
        {"deeper quoted", [] { return node(LIST, {seq({N("a b")})}); }, "[`a b`]", PRINT_UNQUOTED_TOP},
        {"raw names", [] { return N("a b"); }, "a b", PRINT_RAW_NAMES},
        {"escapes", [] { return Str("a\tb\"c\\"); }, "\"a\\tb\\\"c\\\\\"", 0},
        {"no escapes", [] { return Str("a\tb\""); }, "\"a\tb\"\"", PRINT_NO_ESCAPES},
        {"raw string", [] { return Str("a b"); }, "a b", PRINT_RAW_NAMES},
        {"control characters", [] { return Str("\a\b\n\v\f\r\x1b"); }, "\"\\a\\b\\n\\v\\f\\r\\e\"", 0},
        {"module prefix",
         [] {
             // The prefix comes from the attribute on the local name, an equation with modulename
             // on its left and the module on its right. The name itself is just f, which is what
             // PRINT_NO_MODULE_PREFIX leaves.
             ALGEB f = newLocalName("f", 0, node(EQUATION, {N("modulename"), N("M")}));
             return f;
         },
         "M:-f", 0},
        {"no module prefix",
         [] { return newLocalName("f", 0, node(EQUATION, {N("modulename"), N("M")})); }, "f",
         PRINT_NO_MODULE_PREFIX},
        {"tilde name after a product sign", [] { return prod({N("a"), I(1), N("~x"), I(1)}); },
         "a* ~x", 0},
    });
}

// Operators that have no node type of their own are ordinary calls whose function name is the
// operator. The number of operands chooses the form: &+ with two prints as infix, with one as
// prefix, and with three as a plain call, &+(a,b,c), since no operator form holds three.
TEST_F(LinePrinter, CallsAndOperators)
{
    ALGEB a = N("a"), b = N("b"), c = N("c");
    // The step operators are told apart by name and operand count. "+=" with two operands is the
    // assignment a += 1, "+=" or "-=" with one is the prefix step, so call("-=", {a}) prints as
    // --a, and "++" or "--" with one is the postfix step.
    expectCases({
        {"call", [&] { return call("f", {a, I(1)}); }, "f(a,1)", 0},
        {"call of a sum", [&] { return newFUNCTION(sum({a, I(1), b, I(1)}), seq({c})); }, "(a+b)(c)", 0},
        {"mod", [&] { return call("mod", {sum({a, I(1), b, I(1)}), c}); }, "a+b mod c", 0},
        {"mod in mod", [&] { return call("mod", {call("mod", {a, b}), c}); }, "(a mod b) mod c", 0},
        {"union", [&] { return call("union", {a, b, c}); }, "a union b union c", 0},
        {"intersect in union", [&] { return call("union", {call("intersect", {a, b}), c}); },
         "a intersect b union c", 0},
        {"minus", [&] { return call("minus", {a, call("union", {b, c})}); }, "a minus (b union c)", 0},
        {"subset", [&] { return call("subset", {a, b}); }, "a subset b", 0},
        {"in", [&] { return call("in", {a, b}); }, "a in b", 0},
        {"dollar", [&] { return call("$", {a, b}); }, "a $ b", 0},
        {"unary dollar", [&] { return call("$", {a}); }, "$ a", 0},
        {"neutral operator", [&] { return call("&+", {a, b}); }, "a &+ b", 0},
        {"unary neutral operator", [&] { return call("&+", {a}); }, "&+ a", 0},
        {"neutral operator call", [&] { return call("&+", {a, b, c}); }, "&+(a,b,c)", 0},
        // the reader takes only prefix forms beside "::" and after a prefix
        // neutral operator, and applies "!" to the whole of either
        {"neutral operation in a type test",
         [&] { return node(DCOLON, {call("&+", {a, b}), call("&-", {c, b})}); },
         "(a &+ b)::(c &- b)", 0},
        {"neutral operation after a prefix one", [&] { return call("&+", {call("&+", {a, b})}); },
         "&+ (a &+ b)", 0},
        {"prefix neutral operation in a type test",
         [&] { return node(DCOLON, {call("&+", {a}), b}); }, "&+ a::b", 0},
        {"factorial beside a neutral operator",
         [&] { return call("&+", {call("factorial", {a}), b}); }, "(a!) &+ b", 0},
        {"factorial", [&] { return call("factorial", {sum({a, I(1), I(1), I(1)})}); }, "(a+1)!", 0},
        {"dot", [&] { return call(".", {a, b, c}); }, "a . b . c", 0},
        {"dot of numbers", [&] { return call(".", {I(2), I(3)}); }, "(2) . 3", 0},
        {"dot as a factor", [&] { return node(POWER, {call(".", {a, b}), I(2)}); }, "(a . b)^2", 0},
        {"composition", [&] { return call("@", {a, N("~b")}); }, "a@ ~b", 0},
        {"repeated composition", [&] { return call("@@", {a, I(2)}); }, "a@@2", 0},
        {"implies call", [&] { return call("implies", {a, b}); }, "a implies b", 0},
        {"increment", [&] { return call("+=", {a, I(1)}); }, "a += 1", 0},
        {"postfix", [&] { return call("++", {a}); }, "a++", 0},
        {"prefix", [&] { return call("-=", {a}); }, "--a", 0},
        {"matrix rows", [&] {
             // Rows of a matrix: the outer call stacks and each inner call lays out one row. The
             // inner brackets disappear, the entries are separated by commas and the rows by
             // semicolons.
             return call("<,>", {call("<|>", {I(1), I(2)}), call("<|>", {I(3), I(4)})});
         }, "<1, 2; 3, 4>", 0},
        {"matrix columns", [&] {
             // The same idea by columns: each inner call is one column, and the bar separates
             // them. The comma here runs down a column, while in the row form above it runs along
             // a row.
             return call("<|>", {call("<,>", {I(1), I(2)}), call("<,>", {I(3), I(4)})});
         }, "<1, 2 | 3, 4>", 0},
        {"vector", [&] { return call("<,>", {a, b}); }, "<a, b>", 0},
        {"row vector", [&] { return call("<|>", {a, b}); }, "<a | b>", 0},
        {"rtable id", [&] { return call("RTABLE", {I(7), a}); }, "_rtable[7]", PRINT_RTABLE_CALLS},
        {"matrix id", [&] { return call("RTABLE", {I(7), a, N("MATRIX")}); }, "Matrix(%id = 7)",
         PRINT_RTABLE_CALLS},
        {"rtable call", [&] { return call("RTABLE", {I(7)}); }, "RTABLE(7)", 0},
        {"attributes", [&] { return node(FUNCTION, {N("f"), seq({a}), N("p")}); },
         "setattribute(f(a),p)", PRINT_ATTRIBUTES},
    });
}

// The reader takes only an operand (a number, name, call, indexed name or
// bracketed form) beside "++" and "--"; a prefix step also takes an
// operand with a postfix step of its own.
TEST_F(LinePrinter, StepOperatorsParenthesiseWhatTheReaderWouldNotTakeBare)
{
    ALGEB a = N("a"), x = N("x");
    // The names "+=" and "-=" with one operand stand for the prefix steps, "++" and "--" for the
    // postfix ones. Nesting is therefore not symmetric: a prefix step of a postfix step prints
    // bare as --a--, but a prefix step of a prefix step needs ++(--a), and a postfix step of a
    // postfix step (a--)++.
    expectCases({
        {"power", [&] { return call("++", {node(POWER, {x, N("y")})}); }, "(x^y)++", 0},
        {"factorial", [&] { return call("++", {call("factorial", {N("n")})}); }, "(n!)++", 0},
        {"negation after a prefix step", [&] { return call("+=", {sum({a, I(-1)})}); }, "++(-a)", 0},
        {"negative integer", [&] { return call("--", {I(-3)}); }, "(-3)--", 0},
        {"negative float", [&] { return call("+=", {fl(-5, -1)}); }, "++(-.5)", 0},
        {"Float call of a negative number", [&] { return call("++", {call("Float", {I(-5), I(-1)})}); },
         "(-.5)++", 0},
        {"type test", [&] { return call("-=", {node(DCOLON, {x, N("t")})}); }, "--(x::t)", 0},
        {"postfix step of a postfix step", [&] { return call("++", {call("--", {a})}); }, "(a--)++", 0},
        {"prefix step of a prefix step", [&] { return call("+=", {call("-=", {a})}); }, "++(--a)", 0},
        {"prefix step of a postfix step", [&] { return call("-=", {call("--", {a})}); }, "--a--", 0},
        {"sum", [&] { return call("++", {sum({a, I(1), I(1), I(1)})}); }, "(a+1)++", 0},
        {"float", [&] { return call("++", {fl(2, 0)}); }, "2.++", 0},
        {"leading point", [&] { return call("-=", {fl(5, -1)}); }, "--.5", 0},
        {"call and index", [&] { return call("--", {node(TABLEREF, {call("f", {a}), seq({I(1)})})}); },
         "f(a)[1]--", 0},
        {"member", [&] { return call("+=", {node(MEMBER, {N("M"), N("f")})}); }, "++M:-f", 0},
        {"string", [&] { return call("++", {Str("s")}); }, "\"s\"++", 0},
        {"constructor", [&] { return call("++", {call("<,>", {a, x})}); }, "<a, x>++", 0},
        {"tilde name", [&] { return call("+=", {N("~y")}); }, "++ ~y", 0},
    });
}

// A factorial ends in its operator, so as the head of a call, an index or a
// member it needs parentheses: x!(y) and x![1] do not read at all.
TEST_F(LinePrinter, FactorialsCalledOrIndexedKeepTheirParentheses)
{
    ALGEB x = N("x"), y = N("y");
    // Nested use gives repeated factorials: fact(fact(x)) prints as x!!.
    auto fact = [&](ALGEB e) { return call("factorial", {e}); };
    // The rows with a one-term sum and a one-factor product check that parentheses are decided by
    // what will actually be printed. sum({x!, 1}) shows only x!, so as the head of an index it
    // needs the same parentheses as the bare factorial.
    std::vector<Case> cases = {
        {"called", [&] { return newFUNCTION(fact(x), seq({y})); }, "(x!)(y)", 0},
        {"double factorial called", [&] { return newFUNCTION(fact(fact(x)), seq({y})); }, "(x!!)(y)", 0},
        {"indexed", [&] { return node(TABLEREF, {fact(x), seq({I(1)})}); }, "(x!)[1]", 0},
        {"indexed, then called",
         [&] { return newFUNCTION(node(TABLEREF, {fact(x), seq({I(1)})}), seq({y})); }, "(x!)[1](y)", 0},
        {"called, then indexed",
         [&] { return node(TABLEREF, {newFUNCTION(fact(x), seq({y})), seq({I(1)})}); }, "(x!)(y)[1]", 0},
        {"member of", [&] { return node(MEMBER, {fact(x), N("a")}); }, "(x!):-a", 0},
        {"indexed, as a sum of one term", [&] { return node(TABLEREF, {sum({fact(x), I(1)}), seq({I(1)})}); },
         "(x!)[1]", 0},
        {"called, as a product of one factor", [&] { return newFUNCTION(prod({fact(x), I(1)}), seq({y})); },
         "(x!)(y)", 0},
        {"factorial of a call", [&] { return fact(newFUNCTION(N("f"), seq({x}))); }, "f(x)!", 0},
    };
    expectCases(cases);
    // Reads each expected text and prints the result, which must give the same text again. Texts
    // are compared and not nodes, because a one-term sum prints exactly as its term does, so the
    // wrapper cannot come back from the text.
    for (const Case &c : cases) {
        std::string error;
        ALGEB again = parseOne(c.expected, &error);
        // Fatal, because a refused text leaves a zero expression that must not go on to the
        // printer.
        ASSERT_NE(again, 0u) << c.what << ": " << error;
        EXPECT_EQ(printTavix(again).text, c.expected) << c.what;
    }
}

// Operands that the reader takes only in parentheses: a number, a float
// call or a procedure written out on the left of ":-"; a call of "&*" or
// of a doubled operator such as "&&+", which are no prefix forms, beside
// "::" or another neutral operator; a call of "implies" in another one (it
// does not associate); a "$" after a prefix "$"; a negative imaginary
// number where a negative number needs them; a term after "+" whose text
// does not begin as its leading imaginary factor would say; an operator
// assignment inside another one or after "||"; and a constructor with
// nothing in it, which as "<>" would be the inequality.
TEST_F(LinePrinter, OperandsTheReaderTakesOnlyInParentheses)
{
    ALGEB a = N("a"), b = N("b"), c = N("c"), y = N("y");
    // Two rows show a coefficient and a term that are both imaginary. The inner sum({-I, 3*I}) is
    // -I scaled by 3*I, and the coefficient is printed first: 3*I*(-I). The text begins with 3, so
    // a plus belongs before it, although the term itself is negative. With coefficient -1 the
    // minus is taken from the coefficient, and -I keeps its own sign in parentheses: a-(-I).
    std::vector<Case> cases = {
        {"integer as a module", [&] { return node(MEMBER, {I(3), a}); }, "(3):-a", 0},
        {"float as a module", [&] { return node(MEMBER, {fl(35, -1), a}); }, "(3.5):-a", 0},
        {"float call as a module", [&] { return node(MEMBER, {call("Float", {I(35), I(-1)}), a}); },
         "(3.5):-a", 0},
        {"procedure as a module", [&] { return node(MEMBER, {parseOne("proc() end proc"), a}); },
         "(proc () end proc):-a", 0},
        {"name as a module", [&] { return node(MEMBER, {b, a}); }, "b:-a", 0},
        {"&* of one operand before ::", [&] { return node(DCOLON, {call("&*", {a}), b}); }, "(&* a)::b", 0},
        {"&* of one operand after ::", [&] { return node(DCOLON, {a, call("&*", {b})}); }, "a::(&* b)", 0},
        {"doubled operator before ::", [&] { return node(DCOLON, {call("&&+", {y}), b}); }, "(&&+ y)::b", 0},
        {"doubled operator after ::", [&] { return node(DCOLON, {a, call("&&+", {y})}); }, "a::(&&+ y)", 0},
        {"doubled operator of three after ::", [&] { return node(DCOLON, {a, call("&&+", {a, b, c})}); },
         "a::(&&+(a,b,c))", 0},
        {"&* after a neutral operator", [&] { return call("&+", {call("&*", {b})}); }, "&+ (&* b)", 0},
        {"prefix neutral operator before ::", [&] { return node(DCOLON, {call("&+", {y}), b}); }, "&+ y::b", 0},
        {"implies call in one on the left",
         [&] { return call("implies", {call("implies", {a, b}), c}); }, "(a implies b) implies c", 0},
        {"implies call in one on the right",
         [&] { return call("implies", {a, call("implies", {b, c})}); }, "a implies (b implies c)", 0},
        {"implies call on the left of implies",
         [&] { return node(IMPLIES, {call("implies", {a, b}), c}); }, "(a implies b) implies c", 0},
        {"prefix $ of a prefix $", [&] { return call("$", {call("$", {a})}); }, "$ ($ a)", 0},
        {"prefix $ of not", [&] { return call("$", {node(NOT, {a})}); }, "$ (not a)", 0},
        {"prefix $ of a relation", [&] { return call("$", {node(LESSTHAN, {a, b})}); }, "$ a < b", 0},
        {"imaginary scaled by an imaginary after a term",
         [&] { return sum({a, I(1), sum({node(COMPLEX, {I(-1)}), node(COMPLEX, {I(3)})}), I(1)}); },
         "a+3*I*(-I)", 0},
        {"minus imaginary scaled by minus one after a term",
         [&] { return sum({a, I(1), sum({node(COMPLEX, {I(-1)}), I(-1)}), I(1)}); }, "a-(-I)", 0},
        {"mod of a negative imaginary", [&] { return call("mod", {a, node(COMPLEX, {I(-2)})}); },
         "a mod (-2*I)", 0},
        {"minus of a negative imaginary", [&] { return call("minus", {a, node(COMPLEX, {I(-2)})}); },
         "a minus (-2*I)", 0},
        {"operator assignment of an operator assignment",
         [&] { return call("+=", {call("-=", {a, b}), c}); }, "(a -= b) += c", 0},
        {"operator assignment in an operator assignment",
         [&] { return call("+=", {a, call("-=", {b, c})}); }, "a += (b -= c)", 0},
        {"operator assignment after ||", [&] { return node(CATENATE, {a, call("+=", {b, c})}); },
         "a || ((b += c))", 0},
        {"sequence after ||", [&] { return node(CATENATE, {a, seq({b, c})}); }, "a || (b, c)", 0},
        {"empty constructor", [&] { return call("<,>", {}); }, "`<,>`()", 0},
        {"empty bar constructor", [&] { return call("<|>", {}); }, "`<|>`()", 0},
        {"constructor of one", [&] { return call("<,>", {a}); }, "<a>", 0},
    };
    expectCases(cases);
    // The same check as for the factorials: each expected text must be accepted by the reader and
    // print unchanged. This catches an expected string that matches the printer but that the
    // reader would refuse or group otherwise.
    for (const Case &k : cases) {
        std::string error;
        ALGEB again = parseOne(k.expected, &error);
        // Stops the test at the first refused text, since the next line prints what was read.
        ASSERT_NE(again, 0u) << k.what << ": " << error;
        EXPECT_EQ(printTavix(again).text, k.expected) << k.what;
    }
}

// A right operand at its operator's own level prints bare where the reader,
// grouping to the left, gets the same value back; it keeps its parentheses
// where the text without them would read differently or not at all.
TEST_F(LinePrinter, RightOperandsAtTheirOperatorsLevel)
{
    ALGEB a = N("a"), b = N("b"), c = N("c"), x = N("x"), y = N("y"), z = N("z"), mark = N(" $");
    // The text x*1/y reads as (x*1)/y, which has the value of x*(1/y), so it stays bare. For a
    // divisor, x/y*z would read as (x/y)*z, hence x/(y*z). In x*(a . b*c) the factor begins with
    // an operator of its own: without parentheses, grouping to the left would make x*a the left
    // operand of the dot.
    expectCases({
        {"product in a product", [&] { return prod({x, I(1), prod({y, I(1), z, I(1)}), I(1)}); },
         "x*y*z", 0},
        {"quotient in a product", [&] { return prod({x, I(1), prod({y, I(1), z, I(-1)}), I(1)}); },
         "x*y/z", 0},
        {"reciprocal in a product", [&] { return prod({x, I(1), prod({y, I(-1)}), I(1)}); }, "x*1/y", 0},
        {"difference in a sum", [&] { return sum({a, I(1), sum({x, I(1), fl(5, -1), I(-1)}), I(1)}); },
         "a+x-.5", 0},
        {"scaled sum in a sum", [&] { return sum({a, I(1), sum({b, I(2), c, I(1)}), I(1)}); }, "a+2*b+c", 0},
        {"or chain on the right", [&] { return node(OR, {a, node(OR, {b, c})}); }, "a or b or c", 0},
        // kept
        {"product divided by", [&] { return prod({x, I(1), prod({y, I(1), z, I(1)}), I(-1)}); },
         "x/(y*z)", 0},
        {"sum subtracted", [&] { return sum({a, I(1), sum({b, I(1), c, I(-1)}), I(-1)}); }, "a-(b-c)", 0},
        {"sum beginning with a minus", [&] { return sum({a, I(1), sum({b, I(-1), c, I(1)}), I(1)}); },
         "a+(-b+c)", 0},
        {"sum beginning with a negative coefficient",
         [&] { return sum({a, I(1), sum({b, I(-2), c, I(1)}), I(1)}); }, "a+(-2*b+c)", 0},
        {"sum beginning with a union",
         [&] { return sum({a, I(1), sum({call("union", {b, c}), I(1), z, I(1)}), I(1)}); },
         "a+(b union c+z)", 0},
        {"product beginning with a dot",
         [&] { return prod({x, I(1), prod({call(".", {a, b}), I(1), c, I(1)}), I(1)}); },
         "x*(a . b*c)", 0},
        {"product beginning with a %*",
         [&] { return prod({x, I(1), prod({call("%*", {a, b}), I(1), c, I(1)}), I(1)}); },
         "x*(a %* b*c)", 0},
        {"union as a product of one factor in a sum",
         [&] { return sum({a, I(1), prod({call("union", {b, c}), I(1)}), I(1)}); }, "a+(b union c)", 0},
        {"negative imaginary factor", [&] { return prod({x, I(1), node(COMPLEX, {I(-1)}), I(1)}); },
         "x*(-I)", 0},
        {"union in a sum", [&] { return sum({a, I(1), call("union", {b, c}), I(1)}); }, "a+(b union c)", 0},
        {"dot in a dot", [&] { return call(".", {a, call(".", {b, c})}); }, "a . (b . c)", 0},
        {"product in an element-wise product", [&] { return ew("*", {a, mark, prod({b, I(1), c, I(1)})}); },
         "a *~ (b*c)", 0},
        {"sum in an element-wise sum", [&] { return ew("+", {a, mark, sum({b, I(1), c, I(1)})}); },
         "a +~ (b+c)", 0},
        {"and in an element-wise and", [&] { return ew("and", {a, mark, node(AND, {b, c})}); },
         "a and~ (b and c)", 0},
        {"element-wise and in an and", [&] { return node(AND, {a, ew("and", {b, mark, c})}); },
         "a and (b and~ c)", 0},
    });
}

TEST_F(LinePrinter, ElementwiseCalls)
{
    ALGEB a = N("a"), b = N("b"), mark = N(" $");
    // The > row comes out with its operands swapped, as b <~ a, because the normalised form has
    // only the less-than node. A call that cannot be normalised, such as * with a separator but no
    // right operand, prints as the raw indexed call, with the operator and the separator name
    // back-quoted.
    expectCases({
        {"sum", [&] { return ew("+", {a, mark, b}); }, "a +~ b", 0},
        {"negation", [&] { return ew("-", {a, mark}); }, "-~a", 0},
        {"product", [&] { return ew("*", {a, mark, b}); }, "a *~ b", 0},
        {"power", [&] { return ew("^", {a, mark, b}); }, "a ^~ b", 0},
        {"greater", [&] { return ew(">", {a, mark, b}); }, "b <~ a", 0},
        {"function", [&] { return ew("sin", {N("x")}); }, "sin~(x)", 0},
        {"neutral operator", [&] { return ew("&+", {a, mark, b}); }, "a &+ ~ b", 0},
        {"left unchanged", [&] { return ew("*", {a, mark}); }, "`~`[`*`](a,` $`)", 0},
        {"product of element-wise sums",
         [&] { return prod({ew("+", {a, mark, b}), I(1), N("c"), I(1)}); }, "(a +~ b)*c", 0},
    });
}

// The operator nodes NormalizeElementwiseCall makes, shown in the parser's dump.
TEST_F(LinePrinter, ElementwiseNormalisation)
{
    ALGEB a = N("a"), b = N("b"), c = N("c"), mark = N(" $");
    // Everything before the separator is the left operand, so a, b, mark, c becomes (a, b) + c,
    // with a sequence as the first term. When the index of ~ is a LOCAL node and not an operator
    // name, the result is a plain call of that node, and the separator stays among its arguments.
    // Null rows cover a wrong operand count, an index of two entries, and heads other than ~.
    struct Row {
        ALGEB call;
        const char *expected;   // null: left unchanged
    } rows[] = {
        {ew("+", {a, mark, b}), "SUM(a, 1, b, 1)"},
        {ew("-", {a, mark}), "SUM(a, -1)"},
        {ew("+", {a, mark}), "SUM(a, 1)"},
        {ew(">=", {a, mark, b}), "LESSEQ(b, a)"},
        {ew(">", {a, mark, b}), "LESSTHAN(b, a)"},
        {ew("/", {a, mark, b}), "PROD(a, 1, b, -1)"},
        {ew("||", {a, mark, b}), "CATENATE(a, b)"},
        {ew("not", {a, mark}), "NOT(a)"},
        {ew("factorial", {a, mark}), "factorial(a)"},
        {ew("$", {a, mark}), "$(a)"},
        {ew("mod", {a, mark, b}), "mod(a, b)"},
        {ew("sin", {N("x")}), "sin(x)"},
        {ew("sin", {}), "sin()"},
        {ew("+", {a, b, mark, c}), "SUM((a, b), 1, c, 1)"},
        {newFUNCTION(node(TABLEREF, {N("~"), seq({node(LOCAL, {(ALGEB)1})})}), seq({a, mark, b})),
         "LOCAL(0)(a,  $, b)"},
        {ew("*", {a, mark}), nullptr},
        {ew("!", {a, mark, b}), nullptr},
        {ew("not", {a, mark, b}), nullptr},
        {newFUNCTION(node(TABLEREF, {N("~"), seq({a, b})}), seq({a})), nullptr},
        {newFUNCTION(node(TABLEREF, {N("x"), seq({N("+")})}), seq({a, mark, b})), nullptr},
        {call("f", {a}), nullptr},
    };
    // The function receives the address of a variable and replaces what the variable holds; the
    // node it was given must stay as it was. The dump taken before the call is therefore compared
    // with one of the original node afterwards, for changed and unchanged rows alike.
    for (const Row &r : rows) {
        // Two copies of the same reference: the function may overwrite x, while before keeps the
        // old value. An unchanged call must leave x equal to it, so a rebuilt but equal node would
        // fail.
        ALGEB before = r.call, x = r.call;
        std::string original = dump(r.call);
        bool changed = NormalizeElementwiseCall(&x);
        EXPECT_EQ(dump(r.call), original) << "the call itself changed";
        if (!r.expected) {
            EXPECT_FALSE(changed) << original;
            EXPECT_EQ(x, before) << original;
        } else {
            EXPECT_TRUE(changed) << original;
            EXPECT_EQ(dump(x), r.expected) << original;
        }
    }
}

// A SERIES node starts with the expansion variable less its point, followed by pairs of
// coefficient and exponent. The exponents are raw machine words, cast to ALGEB and not integer
// nodes, so they must never be printed or followed as expressions.
TEST_F(LinePrinter, SeriesAndPolynomials)
{
    ALGEB x = N("x"), y = N("y");
    // The order at the end of the text comes from the O term: with bigO1 at exponent 2 the series
    // ends in x,2, and without such a term in infinity. The point is found by negating what stands
    // beside the variable: x-2 gives x=2, and x-y gives x=-(-y). ZPPOLY coefficients are raw words
    // in ascending order, so 1, 0, 2 is 2*x^2+1.
    expectCases({
        {"series", [&] { return node(SERIES, {x, I(1), (ALGEB)0, I(1), (ALGEB)1, lumoEngineState.bigO1, (ALGEB)2}); },
         "series(1+1*x+O(x^2),x,2)", 0},
        {"series at a point",
         [&] { return node(SERIES, {sum({x, I(1), I(-2), I(1)}), I(-3), (ALGEB)-1, I(4), (ALGEB)3}); },
         "series(-3*(x-2)^(-1)+4*(x-2)^3,x=2,infinity)", 0},
        {"series with a hardware minus infinity coefficient",
         [&] { return node(SERIES, {x, I(1), (ALGEB)0, NewHFloat(-INFINITY), (ALGEB)1}); },
         "series(1+HFloat(-infinity)*x,x,infinity)", 0},
        {"series with a software minus infinity coefficient",
         [&] { return node(SERIES, {x, I(1), (ALGEB)0, newFLOAT(I(-1), N("infinity")), (ALGEB)1}); },
         "series(1+Float(-infinity)*x,x,infinity)", 0},
        {"series with a negative undefined coefficient",
         [&] { return node(SERIES, {x, I(1), (ALGEB)0, newFLOAT(I(-1), N("undefined")), (ALGEB)1}); },
         "series(1+Float(-1,undefined)*x,x,infinity)", 0},
        {"series with a negative float coefficient",
         [&] { return node(SERIES, {x, I(1), (ALGEB)0, NewHFloat(-1.5), (ALGEB)1}); },
         "series(1-1.5*x,x,infinity)", 0},
        {"series at a symbolic point",
         [&] { return node(SERIES, {sum({x, I(1), y, I(-1)}), I(1), (ALGEB)0}); },
         "series(1,x=-(-y),infinity)", 0},
        {"one-variable modular polynomial",
         [&] { return node(ZPPOLY, {x, I(7), (ALGEB)1, (ALGEB)0, (ALGEB)2}); },
         "modp1(ConvertIn(2*x^2+1,x),7)", 0},
        {"zero modular polynomial", [&] { return node(ZPPOLY, {x, I(7)}); }, "modp1(ConvertIn(0,x),7)", 0},
        {"two-variable modular polynomial",
         [&] {
             // Coefficients for ascending powers of x, each a polynomial in y modulo 5: the
             // constants 3 and 1, then y itself, stored as 0, 1. In the text each is put in
             // parentheses, except the coefficient one, which is left out: (y)*x^2+x+(3).
             ALGEB c0 = node(ZPPOLY, {y, I(5), (ALGEB)3});
             ALGEB c1 = node(ZPPOLY, {y, I(5), (ALGEB)1});
             ALGEB c2 = node(ZPPOLY, {y, I(5), (ALGEB)0, (ALGEB)1});
             return node(ZPPOLY, {seq({x, y}), I(5), c0, c1, c2});
         },
         "modp2(ConvertIn((y)*x^2+x+(3),x, y),5)", 0},
        {"distributed polynomial",
         [&] {
             // After the variables and two further operands come the terms, each a coefficient
             // node followed by one raw exponent for each variable. So 3, 1, 0 is 3*x and -1, 0, 2
             // is -1*y^2. A changed number of variables changes the length of every term.
             return node(SDPOLY, {seq({x, y}), I(0), I(0), I(3), (ALGEB)1, (ALGEB)0, I(-1), (ALGEB)0,
                                  (ALGEB)2});
         },
         "SDMPolynom(3*x-1*y^2,[x,y])", 0},
    });
}

TEST_F(LinePrinter, TablesAndHashTables)
{
    // Both nodes share this hash table, with the single entry a under the key 1. The first node
    // has a plain name where the second has its range, and it prints as a table that shows neither
    // of the other operands. The second prints as an array, with the index function and the bounds
    // ahead of the entries.
    ALGEB entries = newhashtab(4);
    hashinsert(I(1), N("a"), entries);
    EXPECT_EQ(printTavix(node(TABLE, {GetNULL(), N("x"), entries})).text, "table([(1)=a])");
    EXPECT_EQ(printTavix(node(TABLE, {N("symmetric"), seq({node(RANGE, {I(1), I(2)})}), entries})).text,
              "array(symmetric,1 .. 2,[(1)=a])");
}

// Context nodes resolve against the procedure printed; indices that name
// no entry (they come from outside) print as placeholders.
TEST_F(LinePrinter, ProcedureContextIndices)
{
    // Only the three words that name resolution needs are filled in by hand: 1 for the parameters,
    // 2 for the locals and 8 for the lexical names. The node serves as context and is not itself
    // printed.
    ALGEB proc = newl2(10, HDR(PROC));
    ALGEB p = N("p"), q = N("q");
    // The second parameter has both a type and a default value, so its name sits two levels down,
    // inside the assignment and the type test. PARAM 2 must still print as just q.
    DAGWords(proc)[1] = seq({p, node(ASSIGN, {node(DCOLON, {q, N("integer")}), I(1)})});
    DAGWords(proc)[2] = seq({N("y")});
    // Lexical entries come in pairs, a name and what it stands for. A positive index picks the
    // name of a pair and a negative one its second half: 1 gives outer, -2 gives value. Four
    // operands make two pairs, so 3 is out of range and prints as a placeholder.
    DAGWords(proc)[8] = seq({N("outer"), node(LOCAL, {(ALGEB)1}), N("w"), N("value")});
    struct Row {
        DAGType type;
        SWORD index;
        // Null for INTPTR_MIN, whose digits depend on the word size. That index also has no
        // positive counterpart, so code that negates it to look up a pair would overflow.
        const char *expected;
    } rows[] = {
        {LOCAL, 1, "y"},         {LOCAL, 2, "_loc[2]"},     {LOCAL, 0, "_loc[0]"},
        {LOCAL, -2, "_loc[-2]"}, {PARAM, 1, "p"},           {PARAM, 2, "q"},
        {PARAM, 3, "_passed[3]"}, {PARAM, -2, "procname"},  {PARAM, -11, "_passed[-11]"},
        {LEXICAL, 1, "outer"},   {LEXICAL, -2, "value"},    {LEXICAL, 0, "_lex[0]"},
        {LEXICAL, 3, "_lex[3]"}, {LEXICAL, INTPTR_MIN, nullptr},
    };
    for (const Row &r : rows) {
        // The index is stored as a raw word in the node, not as an integer node, which is why it
        // is cast.
        ALGEB x = node(r.type, {(ALGEB)r.index});
        Printed p1 = printTavix(x, 0, 0, proc);
        EXPECT_TRUE(p1.errors.empty());
        if (r.expected)
            EXPECT_EQ(p1.text, r.expected) << r.type << " " << r.index;
        else
            EXPECT_EQ(p1.text.rfind("_lex[-", 0), 0u) << p1.text;
    }
    // outside a procedure nothing is resolved
    EXPECT_EQ(printTavix(node(LOCAL, {(ALGEB)1})).text, "_loc[1]");
}

// ---- errors ----

TEST_F(LinePrinter, ErrorsAreReportedOnceAndKeepTheText)
{
    // The expected text is what reached the character callback before the error: x+( already holds
    // the parenthesis opened for the unprintable term, and nothing closes it. The integer in the
    // third row has four digit groups, lowest first, 1, 0, 0, 1, or ten to the 27th plus one, too
    // large for an exponent. The last row passes a bare word with no node behind it, which must be
    // noticed before it is followed.
    struct Row {
        std::function<ALGEB()> make;
        const char *text;
        const char *message;
    } rows[] = {
        {[] { return sum({N("x"), I(1), newForeign(2, 0), I(1)}); }, "x+(", "unprintable data structure"},
        {[] { return node(LIST, {seq({I(1), newFLOAT(I(1), N("foo"))})}); }, "[1, ",
         "invalid float structure"},
        {[] { return node(FLOAT, {I(1), node(INTPOS, {1, 0, 0, 1}), GetNULL()}); }, "",
         "integer too large in context"},
        {[] { return node(CONTROL, {I(1)}); }, "", "unprintable data structure"},
        {[] { return (ALGEB)2; }, "", "unprintable data structure"},
    };
    for (const Row &r : rows) {
        Printed p = printTavix(r.make());
        EXPECT_EQ(p.text, r.text);
        // Exactly one message is expected: the error must end the print, not be reported again by
        // each enclosing level. The check is fatal because the next line reads the first entry.
        ASSERT_EQ(p.errors.size(), 1u) << p.text;
        EXPECT_EQ(p.errors[0], r.message);
    }
    // a null error callback drops the message, a null character callback the text
    Printed quiet;
    PrintTavix(sum({N("x"), I(1), newForeign(2, 0), I(1)}), printedChar, nullptr, 0, 0, 0, &quiet);
    EXPECT_EQ(quiet.text, "x+(");
    // The earlier call had no error callback, so the list is still empty at this point. If it
    // stays empty, a missing character callback is not itself treated as an error.
    PrintTavix(N("x"), nullptr, printedError, 0, 0, 0, &quiet);
    EXPECT_TRUE(quiet.errors.empty());
}

// Writes the expression in a second, independent text form, used as a fingerprint before and after
// printing. It goes through a different writer, so it can show changes that the line printer would
// hide, such as dropped tildes. Errors of this writer are collected but not returned.
std::string dotm(ALGEB x)
{
    Printed p;
    PrintDotM(x, printedChar, printedError, 0, 0, 0, 0, 0, &p);
    return p.text;
}

// The printer shortens names, negates exponents and numerators and splits
// series points while it prints; none of it may show in the expression,
// even when an error ends the print half-way.
TEST_F(LinePrinter, TheExpressionIsNeverChanged)
{
    // The two tildes matter: the printer shows this name as plain x, so a printer that shortened
    // it in place would leave a visible change.
    ALGEB x = N("x~~"), y = N("y");
    ALGEB complexFactor = prod({node(COMPLEX, {I(-1), I(-2)}), I(1), y, I(1)});
    // Each element makes the printer do one of its adjustments: y^(-2) prints as a divisor, y^(-3)
    // as a reciprocal, the complex factor gives its sign to the sum, the series splits x-2 into
    // variable and point, and the last number shows its imaginary part after a minus.
    ALGEB body = seq({
        prod({x, I(1), y, I(-2)}),
        prod({y, I(-3)}),
        sum({x, I(1), complexFactor, I(1)}),
        node(SERIES, {sum({x, I(1), I(-2), I(1)}), I(1), (ALGEB)0}),
        node(COMPLEX, {I(1), I(-2)}),
    });
    // In the failing round the bad float stands last, so the whole body has been printed when the
    // error arrives. A printer that undid its changes only at the end of a successful print would
    // be caught by the comparison after it.
    for (bool failing : {false, true}) {
        ALGEB list = node(LIST, {failing ? seq({body, newFLOAT(I(1), N("foo"))}) : body});
        std::string before = dotm(list);
        Printed p = printTavix(list);
        EXPECT_EQ(p.errors.size(), failing ? 1u : 0u);
        EXPECT_EQ(dotm(list), before);
        // Reads the name's characters directly. The node is shared by several elements of the
        // body, so one lasting change would show in all of them.
        EXPECT_STREQ(NodeText(x), "x~~");
    }
}

// Guards the stack: the printer descends into operands by recursion, so it has to count levels and
// give up with a message before the stack runs out. The second half makes sure the limit is not so
// low that moderately deep expressions are refused.
TEST_F(LinePrinter, DeepNestingIsAnErrorNotACrash)
{
    ALGEB x = N("x");
    // Each step wraps the previous power as the base of a new one. Building in a loop keeps the
    // construction itself from recursing 100000 levels deep.
    for (int i = 0; i < 100000; i++)
        x = node(POWER, {x, I(2)});
    Printed p = printTavix(x);
    ASSERT_EQ(p.errors.size(), 1u);
    EXPECT_EQ(p.errors[0], "expression nesting too deep");
    // just inside the limit, through the deepest paths of calls, sums and
    // products (each level here takes two, with its parentheses)
    ALGEB l = N("x");
    // The cycle of four gives 120 levels of each kind: the operator call, the sum, the product
    // with a negative power, and the ordinary call. At two counted levels for each step, the 480
    // steps come to about 960. Raising the loop count or lowering the printer's limit can turn
    // this half into the error case.
    for (int i = 0; i < 480; i++) {
        switch (i % 4) {
        case 0: l = call("mod", {l, N("p")}); break;
        case 1: l = sum({l, I(1), N("a"), I(-1)}); break;
        case 2: l = prod({N("b"), I(1), l, I(-2)}); break;
        default: l = call("f", {l}); break;
        }
    }
    Printed p2 = printTavix(l);
    // The message after << is evaluated only when the check fails, and then there is at least one
    // error to index.
    EXPECT_TRUE(p2.errors.empty()) << p2.errors[0];
    EXPECT_GT(p2.text.size(), 1000u);
}

TEST_F(LinePrinter, ListEntryPoint)
{
    ALGEB s = seq({N("a"), I(2), Str("c")});
    Printed p;
    // The second argument is the position of the first element to print, counted from 1, so 2
    // skips the a. The separator is used exactly as passed, in place of the usual comma and blank.
    PrintTavixList(s, 2, "; ", printedChar, printedError, 0, 0, 0, &p);
    EXPECT_EQ(p.text, "2; \"c\"");
    // The callback appends to the same object, so the text has to be emptied between prints or the
    // next comparison would see both.
    p.text.clear();
    PrintTavixList(s, 1, ",", printedChar, printedError, 0, PRINT_TRAILING_SEPARATOR, 0, &p);
    EXPECT_EQ(p.text, "a,2,\"c\",");
    p.text.clear();
    PrintTavixList(s, 0, ",", printedChar, printedError, 0, 0, 0, &p);   // no header word
    EXPECT_EQ(p.text, "a,2,\"c\"");
}

// The name " 2D " at the front of a sequence is a marker and is not printed. What is left prints
// as if it had been given alone: one remaining element without a separator, and none at all as
// NULL, like any empty sequence.
TEST_F(LinePrinter, TwoDimensionalMarkerIndents)
{
    ALGEB marked = seq({N(" 2D "), N("a")});
    EXPECT_EQ(printTavix(marked).text, "a");
    EXPECT_EQ(printTavix(seq({N(" 2D ")})).text, "NULL");
    EXPECT_EQ(printTavix(seq({N(" 2D "), N("a"), N("b")})).text, "a, b");
}

// ---- wrapping ----

// A line holds at most the width, and the continuation mark after it.
size_t visibleWidth(const std::string &line)
{
    // Ten digits followed by the mark are eleven characters but count as ten. The test for an
    // empty line comes first because back() must not be called on an empty string.
    return !line.empty() && line.back() == '\\' ? line.size() - 1 : line.size();
}

std::vector<std::string> lines(const std::string &text)
{
    // The newlines are dropped, and one at the very end adds no empty entry, so the size of the
    // result is the number of printed lines.
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

TEST_F(LinePrinter, LongNumbersContinueOverLines)
{
    // The digit groups hold nine digits each, lowest first, so the number reads 1234567,
    // 789012345, 456789012 from the top. At ten columns its 25 digits need at least three lines.
    ALGEB big = node(INTPOS, {(ALGEB)456789012, (ALGEB)789012345, (ALGEB)1234567});   // 25 digits
    Printed p = printTavix(big, 0, 10);
    std::vector<std::string> ls = lines(p.text);
    ASSERT_GE(ls.size(), 3u);
    std::string joined;
    for (size_t i = 0; i < ls.size(); i++) {
        EXPECT_LE(visibleWidth(ls[i]), 10u);
        if (i + 1 < ls.size()) {
            // Fatal, because the next line cuts off the last character on the assumption that it
            // is the mark. Without the check a lost digit could be mistaken for a joining error.
            ASSERT_EQ(ls[i].back(), '\\') << ls[i];
            joined += ls[i].substr(0, ls[i].size() - 1);
        } else {
            joined += ls[i];
        }
    }
    EXPECT_EQ(joined, "1234567789012345456789012");
    // With raw names the number is still broken at the width but no mark is added, so the pieces
    // cannot be told from separate lines by their text alone.
    Printed raw = printTavix(big, PRINT_RAW_NAMES, 10);
    EXPECT_EQ(raw.text.find('\\'), std::string::npos);
    EXPECT_GE(lines(raw.text).size(), 3u);
}

TEST_F(LinePrinter, TruncationStopsAtTheColumnLimit)
{
    // One header word and 30 pairs: term i goes into word 1+2*i and its coefficient into word
    // 2+2*i, so the last pair fills words 59 and 60. Each pair has to be set before the node is
    // printed.
    ALGEB big = newl2(1 + 2 * 30, HDR(SUM));
    for (int i = 0; i < 30; i++) {
        DAGWords(big)[1 + 2 * i] = call("f", {I(i)});
        DAGWords(big)[2 + 2 * i] = I(1);
    }
    std::string full = printTavix(big).text;
    // The whole sum f(0)+f(1)+... takes 169 characters, so a limit of 20 must cut it. Truncation
    // replaces wrapping: no newline may appear, and reaching the limit is a normal end and not an
    // error.
    Printed cut = printTavix(big, PRINT_TRUNCATE, 20);
    EXPECT_TRUE(cut.errors.empty());
    EXPECT_EQ(cut.text.find('\n'), std::string::npos);
    // The bounds allow the text to stop at the limit or one character past it, but not earlier.
    // The comparison below then requires it to be an exact beginning of the full text, so no
    // ending may be put in place of what was cut.
    EXPECT_LE(cut.text.size(), 21u);
    EXPECT_GE(cut.text.size(), 20u);
    EXPECT_EQ(full.compare(0, cut.text.size(), cut.text), 0) << cut.text;
}

// ---- round trip through the parser ----

// Random statements of the language with every binding level, fully
// parenthesised so that the parser alone decides the structure.
struct Generator {
    // The sequence of this engine for a given seed is fixed by the C++ standard, while the
    // library's distributions are not. That is why pick reduces the raw value itself.
    std::mt19937 rng;
    explicit Generator(unsigned seed) : rng(seed) {}
    // Gives 0 to n-1. The remainder is taken unsigned so that it cannot be negative, and n must be
    // greater than zero.
    int pick(int n) { return (int)(rng() % (unsigned)n); }

    std::string atom()
    {
        // The leaves are chosen for their printing problems: names that need quotes, reserved
        // words, names that begin with a tilde, integers beyond a machine word, floats in each
        // notation, strings with escapes, and a negative number, which needs parentheses in many
        // places.
        static const char *const atoms[] = {
            "a", "b", "x", "`a b`", "`while`", "~y", "_z", "0", "7", "123456789012345678901234567890",
            "1.5", ".25", "12345.", "2.5e-10", "3.e20", "\"s\\tq\\\"\"", "\"\"", "I", "infinity",
            "-3", "NULL", "%1", "f(x)", "g()", "t[1, 2]", "M:-n"};
        return atoms[pick(sizeof atoms / sizeof atoms[0])];
    }

    // Depth bounds the nesting: at zero only an atom is possible, and above it one draw in five
    // stops early, so the shapes vary. Most operands are wrapped in parentheses; those inside
    // calls, lists, sets and constructors are not, because their brackets and commas already
    // separate them.
    std::string expr(int depth)
    {
        if (depth <= 0 || pick(5) == 0)
            return atom();
        // Both operands are generated before the form is chosen, so they use up random draws even
        // in the forms that need only one of them or neither. Changing this changes every later
        // statement of a given seed.
        std::string l = "(" + expr(depth - 1) + ")", r = "(" + expr(depth - 1) + ")";
        static const char *const infix[] = {
            "+", "-", "*", "/", "^", "=", "<>", "<", "<=", ">", ">=", "..", "and", "or", "xor",
            "implies", "||", "::", "mod", "union", "intersect", "minus", "subset", "in", ".", "@",
            "@@", "$", "&+", "&*", "+~", "*~", "-~", "^~", "%+", "%-", "%*", "%.", "%/", "%^"};
        // Cases 0 to 8 are one draw in eleven each, and the default takes the last two, so infix
        // operators come up twice as often as any other form.
        switch (pick(11)) {
        // -infinity in a sum prints as a difference (x-infinity), which reads
        // back as the sum the kernel would make of it, not as the sum of a
        // negated term that the parser builds from x + (-(infinity)).
        case 0: return l == "(infinity)" ? "-(x)" : "-" + l;
        case 1: return "not " + l;
        case 2: return "f(" + expr(depth - 1) + ", " + expr(depth - 1) + ")";
        case 3: return "[" + expr(depth - 1) + ", " + expr(depth - 1) + "]";
        case 4: return "{" + expr(depth - 1) + "}";
        case 5: return l + "!";
        case 6: return "<" + expr(depth - 1) + ", " + expr(depth - 1) + ">";
        case 7: return l + (pick(2) ? "++" : "--");
        case 8: return (pick(2) ? "++" : "--") + l;
        default: return l + " " + infix[pick(sizeof infix / sizeof infix[0])] + " " + r;
        }
    }
};

// The expressions here are built as nodes, including shapes the parser would not produce itself,
// so the structure read back may differ from the original. What is required is that the text is
// accepted, and that printing the expression read from it gives text that is accepted again.
TEST_F(LinePrinter, NodesOfEveryKindReadBack)
{
    NodeGenerator gen(2026121);
    for (int i = 0; i < 2000; i++) {
        ALGEB x = gen.expr(1 + i % 5);
        // Width 0 prints without wrapping, and 20 forces breaks and continuation marks into most
        // longer texts. Both must read back.
        for (int width : {0, 20}) {
            Printed p = printTavix(x, 0, width);
            ASSERT_TRUE(p.errors.empty()) << p.text << "\n" << p.errors[0];
            std::string error;
            ALGEB read = parseOne(p.text, &error);
            // Fatal, since the result is printed next. The message holds the dump as well as the
            // text, because the random expression cannot be seen from the source.
            ASSERT_NE(read, 0u) << dump(x) << "\nprinted: " << p.text << "\n" << error;
            std::string again = printTavix(read, 0, width).text;
            ASSERT_NE(parseOne(again, &error), 0u) << p.text << "\nprinted again: " << again << "\n" << error;
        }
    }
}

TEST_F(LinePrinter, ParsePrintParseGivesTheSameExpression)
{
    // A fixed seed, so a failure comes back on the next run. The loop index sets the depth, 1 to 6
    // in turn, which mixes small statements that are easy to diagnose with large ones.
    Generator gen(20260);
    int checked = 0;
    for (int i = 0; i < 3000; i++) {
        std::string source = gen.expr(1 + i % 6);
        // Called without a message argument: a refusal is expected for some statements at this
        // point and is not a failure. Once a statement has been accepted, a refusal of its printed
        // form below is one.
        ALGEB e = parseOne(source);
        if (!e)
            continue;   // statements the grammar refuses (such as a chain of relations)
        checked++;
        for (int width : {0, 20}) {
            Printed p = printTavix(e, 0, width);
            ASSERT_TRUE(p.errors.empty()) << source;
            std::string error;
            ALGEB again = parseOne(p.text, &error);
            ASSERT_NE(again, 0u) << source << "\nprinted: " << p.text << "\n" << error;
            // Both sides are flattened before they are dumped, since the printer may drop
            // parentheses that do not change the value: x*(y*z) prints as x*y*z and reads back
            // grouped differently. A direct comparison would report such pairs as errors.
            ASSERT_EQ(dump(flattened(again)), dump(flattened(e))) << source << "\nprinted: " << p.text;
            if (width) {
                // Only for the wrapped print, as width 0 sets no limit. The mark at the end of a
                // continued line does not count towards the width.
                for (const std::string &line : lines(p.text))
                    ASSERT_LE(visibleWidth(line), (size_t)width) << p.text;
            }
        }
    }
    // Refused statements are skipped, so without this floor the test would also pass if the parser
    // refused everything. More than half of the 3000 must have been compared.
    EXPECT_GT(checked, 1500);
}

} // namespace
