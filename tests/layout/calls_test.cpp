// Calls shown in a notation of their own: the function format table and its
// search, operators written as calls, the neutral operators, assignment
// operators, comments, assumptions, the angle-bracket constructors and the
// mathematical notations, on character cells (rows and program text) and
// on the metric probe (box structure), and the arithmetic calls shown as
// infix operators read back by the parser and SymPy.
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/constants.h"
#include "core/uniquetab.h"
#include "layout/fmt_calls.h"
#include "tests/core/expr_builders.h"
#include "tests/layout/layout_run.h"
#include "tests/layout/sympy_check.h"
#include "tests/layout/test_devices.h"

namespace {

// Builds calls as kernel expressions and compares what the layout makes of them with literal
// expectations: as text, as box kinds, slots and coordinates, and as the finished lines of
// xppChar. Many tests are tables of labelled expressions run through a loop, and expectShown is
// the loop they share for a call's page form beside its program text. A root kind of FUNCTION in
// those tables means the call fell back to plain f(x) form, as it does for operand counts or
// attributes that a notation does not take. Layout contexts are made and deleted by hand, except
// in ProbeLayout. Two tests make memory run out on purpose, because the separator of sequences is
// state that outlives a single layout.
class Calls : public LayoutTest {};

// A call with attributes (a third word).
ALGEB callWith(const char *name, std::initializer_list<ALGEB> args, ALGEB attributes)
{
    // The attributes go in as given, so a caller may pass a bare name or a whole sequence, and the
    // tests below use both.
    return node(FUNCTION, {N(name), seq(args), attributes});
}

// A layout on the metric probe, wide enough for any construct here; the
// context lives as long as the object.
struct ProbeLayout {
    // A failed layout leaves root null and the object still constructed, so a test has to assert
    // root before reading any slot through it.
    explicit ProbeLayout(ALGEB expr, XPPDevice *device = &MetricProbeDevice)
    {
        XPPArgs args = cellArgs();
        // Far above the width of anything drawn here, so that no notation gives way to the plain
        // call for lack of room, as the narrow page of 40 forces further down.
        args.pageWidth = 1 << 20;
        ctx = newFmtInfo(device);
        root = laidOut(ctx, expr, false, &args);
    }
    ~ProbeLayout() { deleteFmtInfo(ctx); }
    // A copy would hold the same ctx, and the two destructors would delete it twice.
    ProbeLayout(const ProbeLayout &) = delete;
    ProbeLayout &operator=(const ProbeLayout &) = delete;
    FmtInfo *ctx;
    Box *root;
};

// ------------------------------------------------------------ the table

TEST_F(Calls, EveryRowIsFoundAndOtherNamesAreNot)
{
    // A row added to the table or taken from it has to change this number too.
    ASSERT_EQ(FunctionFormatTable.size(), 60u);
    for (const FunctionFormatRow &row : FunctionFormatTable) {
        SCOPED_TRACE(row.name);
        // Compares addresses, not names: the search must return this very row, so a second row of
        // the same name would fail here for one of the two.
        EXPECT_EQ(findFunctionFormat(row.name), &row);
    }
    // Strictly ascending in strcmp order, which also rules out duplicates. The order is by byte
    // value: "%" comes before the letters and "|" after them, hence the first and last names
    // checked next.
    for (size_t i = 1; i < FunctionFormatTable.size(); i++)
        EXPECT_LT(strcmp(FunctionFormatTable[i - 1].name, FunctionFormatTable[i].name), 0) << i;
    EXPECT_STREQ(FunctionFormatTable.front().name, "%assuming");
    EXPECT_STREQ(FunctionFormatTable.back().name, "||=");
    // Near misses on purpose: "" and "%" sort before the first row and "~" after the last, "%a" is
    // a beginning of "%assuming", "abs2" runs on past "abs", and "Sum " differs from a row by a
    // trailing blank.
    for (const char *name : {"sin", "", "%", "%a", "{", "~", "zeta", "abs2", "&%$", "Sum "}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(findFunctionFormat(name), nullptr);
    }
}

// What calls show on character cells, in two dimensions and as program text.
struct Shown {
    const char *what;
    ALGEB expr;
    const char *rows;     // two-dimensional, rows joined by newlines
    const char *code;     // program text
    int kind;             // the root box's kind in two dimensions
};

// Lays each expression out three times: for its rows, for its program text, and once more for the
// root box, which the two text helpers do not return. The ASSERT inside leaves this function
// alone, so the remaining rows are skipped while the calling test carries on.
void expectShown(const std::vector<Shown> &rows)
{
    for (const Shown &row : rows) {
        SCOPED_TRACE(row.what);
        // Taken before the first layout. Rows share subexpressions such as x and a, so a layout
        // that wrote into its input would also alter the rows after it.
        std::string before = dotMOf(row.expr);
        EXPECT_EQ(charRowsOf(row.expr), row.rows);
        EXPECT_EQ(codeTextOf(row.expr), row.code);
        FmtInfo *ctx = newFmtInfo(nullptr);
        Box *root = laidOut(ctx, row.expr, false);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->kind, row.kind);
        deleteFmtInfo(ctx);
        EXPECT_EQ(dotMOf(row.expr), before) << "the layout left the call alone";
    }
}

TEST_F(Calls, OperatorRowsAndCodeTextGating)
{
    const ALGEB x = N("x"), A = N("A"), B = N("B"), n = N("n");
    // Where an operator name falls back to a plain call, the two texts differ: the page shows
    // union(A, B, x), while program text puts the name in backquotes, since a bare union would be
    // read as the operator. A name like sin needs no quotes.
    expectShown({
        {"not in the table", call("sin", {x}), "sin(x)", "sin(x)", FUNCTION},
        {"infix with its glyph", call("union", {A, B}), "A union B", "A union B", BOX_CALL},
        {"infix without a glyph", call("mod", {A, B}), "A mod B", "A mod B", BOX_CALL},
        {"infix of a sum parenthesised", call("minus", {A, parsed("a+b")}), "A minus (a + b)",
         "A minus (a + b)", BOX_CALL},
        {"infix with three operands", call("union", {A, B, x}), "union(A, B, x)", "`union`(A, B, x)", FUNCTION},
        {"postfix", call("++", {x}), "x++", "x++", BOX_CALL},
        {"postfix with two operands", call("--", {x, x}), "--(x, x)", "`--`(x, x)", FUNCTION},
        {"a formatter kept out of code text", call("abs", {x}), "| x |", "abs(x)", BOX_CALL},
        {"a formatter kept in code text", call("factorial", {n}), "n!", "n!", BOX_CALL},
        {"attributes keep an operator call plain", callWith("union", {A, B}, N("protected")), "union(A, B)",
         "`union`(A, B)", FUNCTION},
    });
    // Sum's row is not for code text: drawn with its sign on a page, written
    // as the call in program text.
    ALGEB sum = parsed("Sum(f, i = 1..n)");
    EXPECT_EQ(codeTextOf(sum), "Sum(f, i = 1 .. n)");
    FmtInfo *ctx = newFmtInfo(nullptr);
    Box *root = laidOut(ctx, sum, false);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->kind, BOX_CALL);
    // More than one row tall tells the drawn sign with its range from the call's text, which would
    // take a single row.
    EXPECT_GT(root->height, 1);
    deleteFmtInfo(ctx);
}

// Outside code text the infix rows show their glyph, in it their text.
TEST_F(Calls, InfixRowsShowTheirGlyphOutsideCodeText)
{
    ALGEB u = call("union", {N("A"), N("B")});
    for (bool code : {false, true}) {
        FmtInfo *ctx = newFmtInfo(nullptr);
        Box *root = laidOut(ctx, u, code);
        ASSERT_NE(root, nullptr);
        // The operator is the one decoration, and the operands are main slots 0 and 1.
        ASSERT_EQ(root->decoCount, 1);
        const Box *op = root->decoSlots[0].box;
        EXPECT_EQ(op->kind, code ? GLYPH_TEXT_BOX : 232) << code;
        if (code) {
            EXPECT_STREQ(op->text, "union");
        }
        // A takes one cell, then a blank, five cells for union and another blank: 1 + 1 + 5 + 1 =
        // 8. The same number holds in both modes, so on character cells the glyph takes the room
        // of its text.
        EXPECT_EQ(root->mainSlots[1].x, 8);
        deleteFmtInfo(ctx);
    }
    // The gap around the operator is the word space of the row's font.
    ProbeLayout probe(u);
    ASSERT_NE(probe.root, nullptr);
    // A is one character, so the operator starts at w + g and B follows after the operator's own
    // width and a second gap.
    const int w = PROBE_CHAR_WIDTH, g = kProbeMetrics[3];
    EXPECT_EQ(probe.root->decoSlots[0].x, w + g);
    EXPECT_EQ(probe.root->mainSlots[1].x, w + g + probe.root->decoSlots[0].box->width + g);
}

// ---------------------------------------------------- neutral operators

TEST_F(Calls, NeutralOperators)
{
    const ALGEB a = N("a"), b = N("b"), c = N("c");
    // The attribute hideamp on the name drops the ampersand from what is shown: &foo between a and
    // b gives "a foo b". It counts both as the sole attribute and inside an attribute sequence, as
    // the next name has it.
    ALGEB hidden = newLocalName("&foo", 0, Str("hideamp"));
    ALGEB hiddenInSeq = newLocalName("&bar", 0, seq({N("x"), Str("hideamp")}));
    // Operand count and spelling decide the form. With three operands &+, %+ and %* repeat the
    // operator between them, but &x, spelled with a letter, goes plain and takes one or two. The
    // names x+ and ** start with neither sign and stay calls, as does % standing alone.
    expectShown({
        {"% alone", call("%", {a, b}), "%(a, b)", "%(a, b)", FUNCTION},
        {"%+ between", call("%+", {a, b}), "a %+ b", "a %+ b", BOX_CALL},
        {"%+ with three", call("%+", {a, b, c}), "a %+ b %+ c", "a %+ b %+ c", BOX_CALL},
        {"&+ with three", call("&+", {a, b, c}), "a &+ b &+ c", "a &+ b &+ c", BOX_CALL},
        {"&x with one", call("&x", {a}), "&x a", "&x a", BOX_CALL},
        {"&x with three is plain", call("&x", {a, b, c}), "&x(a, b, c)", "`&x`(a, b, c)", FUNCTION},
        {"&+ with a sum on the right", call("&+", {a, parsed("b+c")}), "a &+ (b + c)", "a &+ (b + c)", BOX_CALL},
        {"&* with a sum on the right", call("&*", {a, parsed("b+c")}), "a &* (b + c)", "a &* (b + c)",
         BOX_CALL},
        {"&+ alone", call("&+", {}), "&+", "&+", BOX_CALL},
        {"a name x+ with three is plain", call("x+", {a, b, c}), "x+(a, b, c)", "`x+`(a, b, c)", FUNCTION},
        {"a name ** with three is plain", call("**", {a, b, c}), "**(a, b, c)", "`**`(a, b, c)", FUNCTION},
        {"%* with three", call("%*", {a, b, c}), "a %* b %* c", "a %* b %* c", BOX_CALL},
        {"$ with one", call("$", {a}), "$ a", "$ a", BOX_CALL},
        {"$ with two", call("$", {a, b}), "a $ b", "a $ b", BOX_CALL},
        {"hideamp", newFUNCTION(hidden, seq({a, b})), "a foo b", "a foo b", BOX_CALL},
        {"hideamp in a sequence", newFUNCTION(hiddenInSeq, seq({a, b})), "a bar b", "a bar b", BOX_CALL},
        {"attributes keep it plain", callWith("&+", {a, b}, N("p")), "&+(a, b)", "`&+`(a, b)", FUNCTION},
    });
}

// The reader binds a neutral operator tighter than "^" and "!": what is
// shown beside one reads back as the call it came from.
TEST_F(Calls, NeutralOperatorsReadBackAsTheirCalls)
{
    const ALGEB a = N("a"), b = N("b"), c = N("c");
    // The text in shown serves twice: as the expected output and, once matched, as the input for
    // the parser.
    struct Row {
        ALGEB expr;
        const char *shown;
    } rows[] = {
        {call("&+", {a, parsed("b+c")}), "a &+ (b + c)"},
        {call("%+", {a, parsed("b+c")}), "a %+ (b + c)"},
        {call("&+", {a, parsed("b*c")}), "a &+ (b*c)"},
        {call("&/", {a, parsed("b^c")}), "a &/ (b^c)"},
        {call("&^", {a, parsed("b^c")}), "a &^ (b^c)"},
        {call("%^", {a, parsed("b^c")}), "a %^ (b^c)"},
        {call("&^", {parsed("a^b"), c}), "(a^b) &^ c"},
        {call("&*", {call("factorial", {a}), b}), "(a!) &* b"},
        {call("&*", {a, parsed("2/3")}), "a &* (2/3)"},
        {call("&x", {parsed("a::b"), c}), "(a::b) &x c"},
        {call("&x", {parsed("a[1]"), parsed("f(b)")}), "a[1] &x f(b)"},
        {call("&+", {call("&-", {a}), b}), "(&- a) &+ b"},
        {call("&+", {parsed("a^b")}), "&+ (a^b)"},
    };
    // An operand that is a sum, product, power, fraction, factorial or another neutral call gets
    // parentheses, while a[1] and f(b) bind tighter still and go without.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.shown);
        const std::string shown = codeTextOf(row.expr);
        EXPECT_EQ(shown, row.shown);
        ALGEB back = parsed(shown);
        // A text that does not parse gives 0, which must not reach dump.
        ASSERT_NE(back, 0u);
        // Comparing structure catches what the text cannot: without its parentheses, "a &^ b^c"
        // would be read as the power (a &^ b)^c, a different expression.
        EXPECT_EQ(dump(back), dump(row.expr));
    }
}

// Element-wise, the operator text gets one "~": in the separator of three
// or more operands as in the operator of two.
TEST_F(Calls, ElementwiseNeutralOperatorsShowOneTilde)
{
    FmtInfo *ctx = newFmtInfo(nullptr);
    // The formatter is called directly further down and not by way of FormatDAG, so laying out a
    // bare name first gets the context ready for it.
    ASSERT_EQ(FormatDAG(ctx, N("x"), nullptr), (XPPErrorCode)XPP_OK);
    ctx->codeText = 1;
    // The forms differ in one blank: between two operands &+ becomes "&+ ~", the text
    // elementwiseOperatorText gives for it, while the separator for three is "&+~" closed up. %*
    // has no such blank.
    struct Row {
        ALGEB expr;
        const char *shown;
    } rows[] = {
        {call("&+", {N("a"), N("b"), N("c")}), "a &+~ b &+~ c"},
        {call("&+", {N("a"), N("b")}), "a &+ ~ b"},
        {call("%*", {N("a"), N("b")}), "a %*~ b"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.shown);
        // Declared outside the lambda because the box is read as text after the guarded run has
        // ended.
        BoxSlot slot{};
        // The formatter may abandon the layout on an error, and runAbandonable turns that into a
        // code to check. The ASSERT within returns from the lambda alone, not from the test.
        ASSERT_EQ(runAbandonable([&] {
                      Box *box = allocBox(ctx, FUNCTION, 0);
                      slot.box = box;
                      // Starts as the precedence of a call, so the check after it shows that the
                      // formatter replaced it with the operator's own.
                      Precedence own = PREC_CALL;
                      ASSERT_TRUE(fmtNeutralOperator(ctx, box, row.expr, 0, &own, &NeutralOperatorRow, 1));
                      EXPECT_EQ(own, precedence(1, 16));
                  }),
                  (XPPErrorCode)XPP_OK);
        EXPECT_EQ(BoxText(slot.box).text(), row.shown);
    }
    deleteFmtInfo(ctx);
}

TEST_F(Calls, ElementwiseOperatorTexts)
{
    FmtInfo *ctx = newFmtInfo(nullptr);
    ASSERT_EQ(FormatDAG(ctx, N("x"), nullptr), (XPPErrorCode)XPP_OK);
    // The tilde goes in after the operator and before a trailing blank, as in " . " to " .~ ". A
    // bare "+" or "@" gains a blank on both sides, a word such as "and" gains none, and "&+" gets
    // a blank ahead of the tilde.
    const std::pair<const char *, const char *> rows[] = {
        {"+", " +~ "}, {" . ", " .~ "}, {"and", "and~"}, {"&+", "&+ ~"},
        {"&+ ", "&+ ~ "}, {"&and", "&and~"}, {"%*", "%*~"}, {"@", " @~ "},
    };
    for (const auto &[in, out] : rows) EXPECT_STREQ(elementwiseOperatorText(ctx, in), out) << in;
    deleteFmtInfo(ctx);
}

// ------------------------------------------------- assignment operators

TEST_F(Calls, AssignmentOperators)
{
    const ALGEB a = N("a"), b = N("b"), x = N("x");
    // One operand turns += and -= into the prefix forms ++x and --x, but *= has no such form and
    // stays a call. With two operands the box has kind ASSIGN, and as an operand of return it is
    // put in parentheses, like b := c on the right of another assignment.
    expectShown({
        {"+= with one operand", call("+=", {x}), "++x", "++x", BOX_CALL},
        {"-= with one operand", call("-=", {x}), "--x", "--x", BOX_CALL},
        {"*= with one operand is plain", call("*=", {x}), "*=(x)", "`*=`(x)", FUNCTION},
        {"+= with three is plain", call("+=", {a, b, x}), "+=(a, b, x)", "`+=`(a, b, x)", FUNCTION},
        {"a += b", call("+=", {a, b}), "a += b", "a += b", ASSIGN},
        {"a ||= b", call("||=", {a, b}), "a ||= b", "a ||= b", ASSIGN},
        {"an assignment on the right", call("+=", {a, parsed("b := c")}), "a += (b := c)", "a += (b := c)",
         ASSIGN},
        {"returned, in parentheses", node(RETURN, {call("+=", {a, b})}), "return (a += b)", "return (a += b)",
         RETURN},
    });
}

// ----------------------------------------------------- joins and comments

TEST_F(Calls, JoinsCompositionAndComments)
{
    const ALGEB a = N("a"), b = N("b"), c = N("c"), f = N("f"), x = N("x");
    // In program text f@ ~g keeps a blank, because "@~" would spell the element-wise operator; the
    // page can close it up. The power f@@3 puts (3) one row above f and one column to its right. A
    // %comment whose last operand is not a string is shown as an ordinary % operator.
    expectShown({
        {"a . b . c", call(".", {a, b, c}), "a . b . c", "a . b . c", BOX_CALL},
        {"f@g", call("@", {f, N("g")}), "f@g", "f@g", BOX_CALL},
        {"a tilde name after @", call("@", {f, N("~g")}), "f@~g", "f@ ~g", BOX_CALL},
        {"@ with one operand", call("@", {f}), "@(f)", "`@`(f)", FUNCTION},
        {"f@@3", call("@@", {f, I(3)}), " (3)\nf", "f@@3", BOX_COMPOSITION},
        {"comment after an expression", call("%comment", {x, Str("why")}), "x; (* why *)", "x; (* why *)",
         BOX_CALL},
        {"comment alone", call("%comment", {Str("note")}), "(* note *)", "(* note *)", BOX_CALL},
        {"comment of the wrong shape", call("%comment", {x, a}), "x %comment a", "x %comment a", BOX_CALL},
    });
    // Without compactdisplay a comment is a line comment.
    XPPArgs args = cellArgs();
    // The "#" form runs to the end of its line, whereas (* *) is closed and could have text after
    // it.
    args.compactdisplay = 0;
    EXPECT_EQ(shownWith(call("%comment", {x, Str("why")}), false, args), "x; # why");
    EXPECT_EQ(shownWith(call("%comment", {Str("note")}), true, args), "# note");
    // A comment carries its own end.
    FmtInfo *ctx = newFmtInfo(nullptr);
    Box *root = laidOut(ctx, call("%comment", {x, Str("why")}), false);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->flags & BOX_OWN_END);
    // Main slot 0 holds the expression and slot 1 the comment, and the style belongs to the
    // comment's box.
    EXPECT_EQ(root->mainSlots[1].box->style, XPP_STYLE_COMMENT);
    deleteFmtInfo(ctx);
}

TEST_F(Calls, AssumingUnwrapsListsInALayoutOfItsOwn)
{
    const ALGEB a = N("a"), b = N("b"), c = N("c");
    // The construct carries its own outer parentheses, and compound operands get theirs inside. A
    // list gives up its brackets, so [b, c] appears as b, c. The condition b > 0 is stored turned
    // round, hence 0 < b.
    expectShown({
        {"lists unwrapped", call("%assuming", {parsed("[a]"), parsed("[b, c]")}), "(a %assuming b, c)",
         "(a %assuming b, c)", BOX_CALL},
        {"plain operands", call("assuming", {a, parsed("b > 0")}), "(a assuming (0 < b))",
         "(a assuming (0 < b))",
         BOX_CALL},
        {"a sum operand", call("assuming", {parsed("a+b"), c}), "((a + b) assuming c)", "((a + b) assuming c)",
         BOX_CALL},
        // an empty list has no elements to stand for it: it stays, or the operand would vanish
        {"an empty list after", call("assuming", {a, parsed("[]")}), "(a assuming [])", "(a assuming [])", BOX_CALL},
        {"an empty list before", call("assuming", {parsed("[]"), parsed("[b]")}), "([] assuming b)",
         "([] assuming b)", BOX_CALL},
        {"one operand is plain", call("assuming", {a}), "assuming(a)", "`assuming`(a)", FUNCTION},
        {"three operands are plain", call("assuming", {a, b, c}), "assuming(a, b, c)", "`assuming`(a, b, c)",
         FUNCTION},
    });
}

// ------------------------------------------------ angle-bracket constructors

TEST_F(Calls, AngleConstructorsAndTheSeparatorAfterThem)
{
    const ALGEB a = N("a"), b = N("b"), c = N("c"), d = N("d");
    ALGEB column = call("<,>", {a, b}), row = call("<|>", {a, b});
    ALGEB rowsOfColumns = call("<|>", {call("<,>", {a, b}), call("<,>", {c, d})});
    ALGEB columnOfRows = call("<,>", {call("<|>", {a, b}), call("<|>", {c, d})});
    // Nested constructors share one pair of brackets. In a row of columns the comma parts the
    // elements and the bar the columns; in a column of rows the comma parts the elements and the
    // semicolon the rows. The last row puts a list and a call after constructors, to show that the
    // plain comma is back in force for them.
    expectShown({
        {"a column", column, "<a, b>", "<a, b>", BOX_CALL},
        {"a row", row, "<a | b>", "<a | b>", BOX_CALL},
        {"a row of columns", rowsOfColumns, "<a, b | c, d>", "<a, b | c, d>", BOX_CALL},
        {"a column of rows", columnOfRows, "<a, b; c, d>", "<a, b; c, d>", BOX_CALL},
        {"one element", call("<|>", {a}), "<a>", "<a>", BOX_CALL},
        {"a list after each", node(LIST, {seq({row, columnOfRows, parsed("[c, d]"), parsed("f(a, b)")})}),
         "[<a | b>, <a, b; c, d>, [c, d], f(a, b)]", "[<a | b>, <a, b; c, d>, [c, d], f(a, b)]", LIST},
    });
}

TEST_F(Calls, TheSeparatorSurvivesAFailureInsideAConstructor)
{
    ALGEB columnOfRows = call("<,>", {call("<|>", {N("a"), N("b")}), call("<|>", {N("c"), N("d")})});
    ALGEB list = parsed("[c, d]");
    int failures = 0;
    // Lets one more memory request through on each pass, so the layout fails a step later every
    // time, until it succeeds and the loop ends. That puts a failure at successive points,
    // including those where the constructor has its own separator in force.
    for (int grant = 0; grant < 400; grant++) {
        FmtInfo *ctx = newFmtInfo(nullptr);
        XPPErrorCode code;
        {
            // Lives in a block of its own, so that memory works normally again before the context
            // is deleted and the list is laid out.
            FailingMemory failing(grant);
            code = FormatDAG(ctx, columnOfRows, nullptr);
        }
        deleteFmtInfo(ctx);
        if (code == XPP_OK) break;
        failures++;
        // Checked directly and then by its effect: a separator left over from the constructor
        // would show up between c and d in an unrelated list.
        ASSERT_EQ(getSeqSeparator(), 153) << "after a failure at request " << grant;
        ASSERT_EQ(charRowsOf(list), "[c, d]");
    }
    // Guards the loop itself: if the first pass succeeded, the checks above would not have run and
    // the test would prove nothing.
    EXPECT_GT(failures, 5);
}

// ------------------------------------------------------ notations

TEST_F(Calls, NotationsOnCharacterCells)
{
    // exp and sqrt remain calls on character cells; the probe test further down expects them drawn
    // as a power of e and as a root.
    const ALGEB x = N("x");
    // Float(m, e) stands for m times ten to the e, so 15 and -1 give 1.5. With a large exponent
    // the digits move behind the point and the exponent grows by their number: 15 and 4294967296
    // give 0.15 and 4294967298. An exponent of 2^61 is shown as a plain call. So is a mantissa
    // that is not an integer, including -1 as the reader gives it, a negation.
    expectShown({
        {"abs of a name", call("abs", {x}), "| x |", "abs(x)", BOX_CALL},
        {"abs of a fraction", call("abs", {parsed("(a+b)/c")}),
         "| a + b |\n| ----- |\n|   c   |", "abs((a + b)/c)",
         BOX_CALL},
        {"abs of two is plain", call("abs", {x, x}), "abs(x, x)", "abs(x, x)", FUNCTION},
        {"exp stays a call", call("exp", {x}), "exp(x)", "exp(x)", FUNCTION},
        {"sqrt stays a call", call("sqrt", {x}), "sqrt(x)", "sqrt(x)", FUNCTION},
        {"factorial of a sum", call("factorial", {parsed("a+b")}), "(a + b)!", "(a + b)!", BOX_CALL},
        {"factorial of a power", call("factorial", {parsed("a^2")}), "  2\n(a )!", "(a^2)!", BOX_CALL},
        {"Float", call("Float", {I(15), I(-1)}), "1.5", "1.5", BOX_CALL},
        {"Float with a name", call("Float", {x, I(2)}), "Float(x, 2)", "Float(x, 2)", BOX_CALL},
        // a mantissa that is no integer has no digits to show: the call as the line printer gives it
        {"Float of a fraction is plain", call("Float", {node(RATIONAL, {I(1), I(2)}), I(3)}), "Float(1/2, 3)",
         "Float(1/2, 3)", FUNCTION},
        {"Float of a float is plain", call("Float", {parsed("1.5"), I(3)}), "Float(1.5, 3)", "Float(1.5, 3)",
         FUNCTION},
        {"Float of a negation as read is plain", parsed("Float(-1, 3)"), "Float(-1, 3)", "Float(-1, 3)", FUNCTION},
        {"Float of a negative squared", node(POWER, {call("Float", {I(-15), I(-1)}), I(2)}), "      2\n(-1.5)",
         "(-1.5)^2", POWER},
        {"Float with a name exponent is plain", call("Float", {I(1), x}), "Float(1, x)", "Float(1, x)", FUNCTION},
        {"Float with an exponent past 32 bits", call("Float", {I(15), I(4294967296)}),
         "       4294967298\n0.15 10", "0.15e4294967298", BOX_CALL},
        {"Float read with an exponent near 2^29", parsed("1.5e536870912"),
         "       536870913\n0.15 10", "0.15e536870913", BOX_CALL},
        {"Float with an exponent past 2^61 is plain", call("Float", {I(15), I((int64_t)1 << 61)}),
         "Float(15, 2305843009213693952)", "Float(15, 2305843009213693952)", FUNCTION},
    });
}

TEST_F(Calls, AbsoluteValueBarsOnTheProbe)
{
    const int line = kProbeMetrics[0], g = kProbeMetrics[4];
    struct Row {
        const char *what;
        ALGEB expr;
        // Whether the operand is higher than a line of text. The bars are one line high for a name
        // and take the operand's own height for a fraction.
        bool tall;
    } rows[] = {{"a name", call("abs", {N("x")}), false}, {"a fraction", call("abs", {parsed("x/y")}), true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ProbeLayout p(row.expr);
        ASSERT_NE(p.root, nullptr);
        ASSERT_EQ(p.root->decoCount, 2);
        const Box *x = p.root->mainSlots[0].box, *left = p.root->decoSlots[0].box, *right = p.root->decoSlots[1].box;
        EXPECT_EQ(left->kind, GLYPH_LEFT_BAR);
        EXPECT_EQ(right->kind, GLYPH_RIGHT_BAR);
        EXPECT_EQ(left->height, row.tall ? x->height : line);
        EXPECT_EQ(right->height, left->height);
        // The partner is the address of the other bar's slot, not of its box, and the link runs
        // both ways.
        EXPECT_EQ(left->partner, &p.root->decoSlots[1]);
        EXPECT_EQ(right->partner, &p.root->decoSlots[0]);
        // From left to right: bar, gap, operand, gap, bar.
        EXPECT_EQ(p.root->mainSlots[0].x, g + left->width);
        EXPECT_EQ(p.root->decoSlots[1].x, p.root->mainSlots[0].x + x->width + g);
        if (row.tall) {
            // Height alone is not enough for a tall operand: with a different ascent the bars
            // would be shifted up or down against the fraction.
            EXPECT_EQ(left->ascent, x->ascent);
        }
    }
}

TEST_F(Calls, TypesetNotationsOnTheProbe)
{
    const int thickness = kProbeMetrics[10];
    {
        ProbeLayout p(call("conjugate", {N("z")}));
        ASSERT_NE(p.root, nullptr);
        EXPECT_EQ(p.root->kind, BOX_OVERLINE);
        EXPECT_TRUE(p.root->flags & BOX_MAY_OVERRUN);
        const Box *bar = p.root->decoSlots[0].box;
        // The overline is drawn with the same stroke as an underline, placed above the operand and
        // as wide as the whole box.
        EXPECT_EQ(bar->kind, GLYPH_UNDERLINE);
        EXPECT_EQ(bar->width, p.root->width);
        EXPECT_EQ(p.root->decoSlots[0].y, thickness / 2);
        EXPECT_EQ(p.root->mainSlots[0].y, 2 * thickness) << "the bar's room is doubled on typeset devices";
        EXPECT_EQ(p.root->mainSlots[0].box->kind, NAME);
    }
    {
        ProbeLayout p(call("conjugate", {parsed("a+b")}));
        ASSERT_NE(p.root, nullptr);
        // A sum is parenthesised under the bar, where the single name above went without.
        EXPECT_EQ(p.root->mainSlots[0].box->kind, BOX_PARENTHESES);
    }
    {
        ProbeLayout p(call("exp", {I(1)}));
        ASSERT_NE(p.root, nullptr);
        EXPECT_EQ(p.root->kind, BOX_EXPONENTIAL);
        // exp(1) is e by itself, with no slot for an exponent, so code that reads slot 1 has to
        // look at mainCount first.
        ASSERT_EQ(p.root->mainCount, 1);
        EXPECT_STREQ(p.root->mainSlots[0].box->text, "e");
        EXPECT_EQ(p.root->mainSlots[0].box->style, XPP_STYLE_BOLD);
    }
    {
        ProbeLayout p(call("exp", {N("x")}));
        ASSERT_NE(p.root, nullptr);
        EXPECT_EQ(p.root->kind, BOX_EXPONENTIAL);
        ASSERT_EQ(p.root->mainCount, 2);
        EXPECT_EQ(p.root->mainSlots[1].box->flags & BOX_LEVEL_MASK, 1) << "the exponent is one size smaller";
        EXPECT_GT(p.root->mainSlots[1].x, 0);
    }
    {
        ProbeLayout p(call("sqrt", {N("x")}));
        ASSERT_NE(p.root, nullptr);
        EXPECT_EQ(p.root->kind, BOX_SQUARE_ROOT);
        EXPECT_TRUE(p.root->flags & BOX_MAY_OVERRUN);
        ASSERT_EQ(p.root->mainCount, 2);
        // The slot is counted but holds no box, so a walk over the main slots has to allow for
        // null.
        EXPECT_EQ(p.root->mainSlots[1].box, nullptr);
        ASSERT_EQ(p.root->decoCount, 1);
        EXPECT_EQ(p.root->decoSlots[0].box->kind, GLYPH_RADICAL);
    }
    {
        ProbeLayout p(call("@@", {N("f"), I(3)}));
        ASSERT_NE(p.root, nullptr);
        EXPECT_EQ(p.root->kind, BOX_COMPOSITION);
        // The parentheses tell f applied three times from the cube of f.
        EXPECT_EQ(p.root->mainSlots[1].box->kind, BOX_PARENTHESES);
    }
    // Wider than a construct may be: the call is shown plainly.
    XPPArgs narrow = cellArgs();
    // The sixteen letters under the root do not fit in this width, though the same notation is
    // drawn on the wide page above.
    narrow.pageWidth = 40;
    ALGEB wide = call("sqrt", {N("abcdefghijklmnop")});
    FmtInfo *ctx = newFmtInfo(&MetricProbeDevice);
    Box *root = laidOut(ctx, wide, false, &narrow);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->kind, FUNCTION);
    deleteFmtInfo(ctx);
}

// Calls of every row with too few, too many or odd operands (they come
// from the kernel) are laid out, plainly or not, on both devices; never a
// crash or a failed layout.
TEST_F(Calls, EveryRowTakesAnyShape)
{
    const ALGEB a = N("a");
    std::vector<ALGEB> shapes;
    // Six shapes for each of the 60 rows and two nested constructors make 362 expressions, and two
    // devices with two modes bring that to 1448 layouts.
    for (const FunctionFormatRow &row : FunctionFormatTable) {
        shapes.push_back(call(row.name, {}));
        shapes.push_back(call(row.name, {a}));
        // An empty sequence and an empty list as operands: there is nothing inside them for a
        // formatter to take as a first element.
        shapes.push_back(call(row.name, {GetNULL(), parsed("[]")}));
        shapes.push_back(call(row.name, {Str(""), I(0), parsed("{}")}));
        shapes.push_back(newFUNCTION(N(row.name), a));   // arguments that are no sequence
        shapes.push_back(callWith(row.name, {a, a}, seq({})));
    }
    shapes.push_back(call("<,>", {call("<|>", {}), call("<|>", {})}));
    // Columns of one and three elements, so the nested form cannot count on equal lengths.
    shapes.push_back(call("<|>", {call("<,>", {a}), call("<,>", {a, a, a})}));
    for (ALGEB x : shapes) {
        SCOPED_TRACE(dotMOf(x));
        // A null device means character cells here, and the cast gives both entries of the list
        // one type.
        for (XPPDevice *device : {(XPPDevice *)nullptr, &MetricProbeDevice})
            for (bool code : {false, true}) {
                FmtInfo *ctx = newFmtInfo(device);
                EXPECT_NE(laidOut(ctx, x, code), nullptr) << ctx->errorCode;
                deleteFmtInfo(ctx);
            }
    }
}

// With paths kept, each operand's slot names its argument: (2, i); the
// operator of a neutral-operator call names the head: (1).
TEST_F(Calls, OperandSlotsRecordTheirArguments)
{
    const ALGEB a = N("a"), b = N("b");
    struct Row {
        const char *what;
        ALGEB expr;
        // One path per main slot, from left to right. In (2, 1) the 2 is the call's second word,
        // its argument sequence, and the 1 the first element in it. The neutral operator sits in a
        // main slot between its operands, giving three paths, whereas union's operator is a
        // decoration and leaves two.
        std::vector<std::vector<int64_t>> mainPaths;
    } rows[] = {
        {"infix row", call("union", {a, b}), {{2, 1}, {2, 2}}},
        {"assignment", call("+=", {a, b}), {{2, 1}, {2, 2}}},
        {"join", call(".", {a, b, N("c")}), {{2, 1}, {2, 2}, {2, 3}}},
        {"neutral operator", call("&+", {a, b}), {{2, 1}, {1}, {2, 2}}},
        {"comment", call("%comment", {a, Str("s")}), {{2, 1}, {2, 2}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        FmtInfo *ctx = newFmtInfo(nullptr);
        // Has to be set before the layout runs, since the slots get their paths while it is being
        // built.
        ctx->keepPaths = 1;
        Box *root = laidOut(ctx, row.expr, false);
        ASSERT_NE(root, nullptr);
        ASSERT_EQ((size_t)root->mainCount, row.mainPaths.size());
        for (size_t i = 0; i < row.mainPaths.size(); i++) {
            const BoxSlot *slot = &root->mainSlots[i];
            // The lengths must agree before the entries are read, or the loop would ask for
            // entries the slot does not have.
            ASSERT_EQ((size_t)slotPathCount(slot), row.mainPaths[i].size()) << i;
            for (size_t k = 0; k < row.mainPaths[i].size(); k++)
                EXPECT_EQ(slotPathEntry(slot, (int64_t)k), row.mainPaths[i][k]) << i << "," << k;
        }
        deleteFmtInfo(ctx);
    }
}

// --------------------------------------------------- display as infix

TEST_F(Calls, DisplayAsInfixReadsBackAsTheOperators)
{
    const ALGEB a = N("a"), b = N("b"), c = N("c"), infix = N("displayasinfix");
    // The attribute displayasinfix makes a call of an arithmetic name show as the operation. It
    // counts as a bare name or as a sequence of just that name.
    struct Row {
        ALGEB expr;
        const char *shown;
        const char *operatorForm;
    } rows[] = {
        {callWith("+", {a, b, c}, infix), "a + b + c", "a+b+c"},
        {callWith("-", {a, b}, infix), "a - b", "a-b"},
        {callWith("*", {a, parsed("b+c")}, infix), "a*(b + c)", "a*(b+c)"},
        {callWith("/", {a, b}, infix), "a/b", "a/b"},
        {callWith("/", {b}, infix), "1/b", "1/b"},
        {callWith("^", {a, b}, infix), "a^b", "a^b"},
        {callWith("^", {parsed("a+b"), c}, seq({infix})), "(a + b)^c", "(a+b)^c"},
        {node(PROD, {callWith("+", {a, b}, infix), I(2)}), "(a + b)^2", "(a+b)^2"},
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.shown);
        std::string shown = codeTextOf(row.expr);
        EXPECT_EQ(shown, row.shown);
        // Compared with the parsed operator form and not with the expression itself: the original
        // is a call, and what reads back is real arithmetic. Parentheses matter here, as a*b + c
        // would parse but mean something else.
        EXPECT_EQ(dump(parsed(shown)), dump(parsed(row.operatorForm)));
        // Collected in every build, but compared by SymPy only where the macro below is defined.
        pairs.emplace_back(shown, row.operatorForm);
    }
    // Other names, shapes and attributes stay calls.
    EXPECT_EQ(codeTextOf(callWith("-", {a, b, c}, infix)), "`-`(a, b, c)");
    // A power needs two operands, while "/" with one is taken as 1/b.
    EXPECT_EQ(codeTextOf(callWith("^", {a}, infix)), "`^`(a)");
    // A sequence of two attributes is refused even when both are the right name.
    EXPECT_EQ(codeTextOf(callWith("+", {a, b}, seq({infix, infix}))), "`+`(a, b)");
    EXPECT_EQ(codeTextOf(callWith("f", {a, b}, infix)), "f(a, b)");
#ifdef TAVIX_SYMPY_CHECKS
    expectSympyEqual(pairs);
#endif
}

} // namespace

namespace {

// What xppChar writes for expr on a page of the width (negative: program
// text), with compactdisplay as given; "<error N>" when it fails.
std::string xppCharOf(ALGEB expr, int width, int compact = 1)
{
    XPPArgs args = cellArgs();
    args.pageWidth = width;
    args.compactdisplay = compact;
    std::string out;
    // Captures nothing, so it can be passed as a plain function, and the string it appends to
    // travels through the data pointer.
    auto put = [](void *data, int ch) {
        *static_cast<std::string *>(data) += (char)ch;
        return 0;
    };
    int rc = xppChar(expr, &args, put, nullptr, 0, &out);
    // On failure the partial output is dropped and the text starts with "<error", which the loop
    // at the end of the next test looks for.
    return rc == XPP_OK ? out : "<error " + std::to_string(rc) + ">";
}

TEST_F(Calls, GoldenCharacterOutput)
{
    const ALGEB a = N("a"), b = N("b"), c = N("c"), d = N("d"), x = N("x"), f = N("f");
    ALGEB columnOfRows = call("<,>", {call("<|>", {a, b}), call("<|>", {c, d})});
    // The expected texts include the centring: "a += b" takes 6 cells of 30 and gets (30 - 6) / 2
    // = 12 blanks, and the list of 31 cells on a page of 40 gets 4, rounded down.
    struct Row {
        const char *what;
        ALGEB expr;
        int width;
        int compact;
        const char *out;
    } rows[] = {
        {"comment, compact", call("%comment", {x, Str("why")}), 30, 1, "        x; (* why *)\n"},
        {"comment, not compact", call("%comment", {x, Str("why")}), 30, 0, "           x; # why\n"},
        {"comment, program text", call("%comment", {x, Str("why")}), -30, 1, "        x; (* why *)\n"},
        {"composition", call("@@", {f, I(3)}), 30, 1, "              (3)\n             f\n"},
        {"composition, program text", call("@@", {f, I(3)}), -30, 1, "             f@@3\n"},
        {"assuming", call("%assuming", {parsed("[a]"), parsed("[b, c]")}), 30, 1, "      (a %assuming b, c)\n"},
        {"abs of a fraction", call("abs", {parsed("(a+b)/c")}), 30, 1,
         "          | a + b |\n          | ----- |\n          |   c   |\n"},
        {"abs of a name", call("abs", {x}), 30, 1, "            | x |\n"},
        {"exp is a call here", call("exp", {x}), 30, 1, "            exp(x)\n"},
        {"so is exp(1)", call("exp", {I(1)}), 30, 1, "            exp(1)\n"},
        {"conjugate", call("conjugate", {parsed("a+b")}), 30, 1, "           _______\n           (a + b)\n"},
        {"constructors and a list", node(LIST, {seq({call("<|>", {a, b}), columnOfRows, parsed("[c, d]")})}), 40, 1,
         "    [<a | b>, <a, b; c, d>, [c, d]]\n"},
        {"an assignment operator", call("+=", {a, b}), 30, 1, "            a += b\n"},
    };
    for (const Row &row : rows) EXPECT_EQ(xppCharOf(row.expr, row.width, row.compact), row.out) << row.what;

    // A failure inside a constructor leaves the commas to the next output.
    int failures = 0;
    // The same climb through the memory requests as in the separator test, this time through
    // xppChar, so that its whole run from layout to output is covered.
    for (int grant = 0; grant < 400; grant++) {
        // Outlives the inner block, so the result can be examined once memory works normally
        // again.
        std::string out;
        {
            FailingMemory failing(grant);
            out = xppCharOf(columnOfRows, 30);
        }
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the output begins with the error text; the first output that does not ends the
        // loop.
        if (out.rfind("<error", 0) != 0) break;
        failures++;
        // A list of its own in program text, whose commas would come out wrong if the failed
        // constructor had left its separator behind.
        ASSERT_EQ(xppCharOf(parsed("[c, d]"), -30), "            [c, d]\n") << "after a failure at request " << grant;
    }
    EXPECT_GT(failures, 5);
}

} // namespace
