// The dispatcher: parentheses by precedence, read back through the parser
// and checked by SymPy; the operator layout and its exceptions; calls,
// sequences, lists, quotes and the one-line text of what has no formatter.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/constants.h"
#include "core/uniquetab.h"
#include "tests/core/expr_builders.h"
#include "tests/layout/layout_run.h"
#include "tests/layout/sympy_check.h"
#include "tests/layout/test_devices.h"

namespace {

class Dispatch : public LayoutTest {};

struct ReadBack {
    const char *input;
    const char *shown;    // in code text on the character device
    bool arithmetic;      // SymPy can judge it
};

const ReadBack kPrecedence[] = {
    {"(x^y)^z", "(x^y)^z", true},
    {"x^(y^z)", "x^(y^z)", true},
    {"a*(b^c)", "a*b^c", true},
    {"(a*b)^c", "(a*b)^c", true},
    {"x^(-2)", "x^(-2)", true},
    {"x^(2/3)", "x^(2/3)", true},
    {"a*b/c", "a*b/c", true},
    {"a/(b*c)", "a/(b*c)", true},
    {"1/x", "1/x", true},
    {"2*3*x", "2*3*x", true},
    {"a+(b+c)", "a + (b + c)", true},
    {"a*(b+c)", "a*(b + c)", true},
    {"a-(b-c)", "a - (b - c)", true},
    {"-(a+b)", "-(a + b)", true},
    {"(-a)^2", "(-a)^2", true},
    {"a-b+c", "a - b + c", true},
    {"(a+b)^2", "(a + b)^2", true},
    {"x^(a+b)", "x^(a + b)", true},
    {"a = (b = c)", "a = (b = c)", false},
    {"not (a = b)", "not (a = b)", false},
    {"a and b or c", "a and b or c", false},
    {"(a or b) and c", "(a or b) and c", false},
    {"a and (b or c)", "a and (b or c)", false},
    {"a >= b", "b <= a", false},
    {"x := a = b", "x := a = b", false},
    {"a := b, c", "a := b, c", false},
    {"a := ()", "a := ()", false},
    {"f(x)(y)", "f(x)(y)", false},
    {"f()", "f()", false},
    {"T[i]", "T[i]", false},
    {"T[i][j]", "T[i][j]", false},
    {"T[]", "T[]", false},
    {"'x'", "'x'", false},
    {"'a = b'", "'a = b'", false},
    {"M:-f", "M:-f", false},
    {"a::b", "a::b", false},
    {"a..b", "a .. b", false},
    {"a || b", "a || b", false},
    {"[a, b]", "[a, b]", false},
    {"{a, b}", "{a, b}", false},
    {"[]", "[]", false},
    {"a =~ b", "a =~ b", false},
    {"a *~ b", "a *~ b", false},
    {"a /~ b", "a /~ b", false},
    {"x ^~ 2", "x ^~ 2", false},
    {"not~ a", "not~ a", false},
    {"y*`~x`", "y* ~x", false},
    {"x^`~y`", "x^ ~y", false},
};

TEST_F(Dispatch, ParenthesesFollowPrecedenceAndTheTextReadsBack)
{
    for (const ReadBack &row : kPrecedence) {
        SCOPED_TRACE(row.input);
        ALGEB x = parsed(row.input);
        std::string before = dotMOf(x);
        std::string shown = codeTextOf(x);
        EXPECT_EQ(shown, row.shown);
        EXPECT_EQ(dump(parsed(shown)), dump(x)) << "the text reads back as the expression";
        EXPECT_EQ(dotMOf(x), before) << "the layout left the expression alone";
    }
}

TEST_F(Dispatch, ArithmeticShownIsEqualUnderSympy)
{
#ifndef TAVIX_SYMPY_CHECKS
    GTEST_SKIP() << "SymPy runs beside the native build only";
#else
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const ReadBack &row : kPrecedence)
        if (row.arithmetic) pairs.emplace_back(row.input, codeTextOf(parsed(row.input)));
    expectSympyEqual(pairs);
#endif
}

// Operands that take another limit than their operator table column.
TEST_F(Dispatch, OperandLimitsHaveTheirExceptions)
{
    const ALGEB x = N("x"), one = I(1);
    struct Row {
        const char *what;
        ALGEB expr;
        const char *shown;
    } rows[] = {
        {"an assignment returned", node(RETURN, {node(ASSIGN, {x, one})}), "return (x := 1)"},
        {"an assignment read", node(READ, {node(ASSIGN, {x, one})}), "read (x := 1)"},
        {"a name returned", node(RETURN, {x}), "return x"},
        {"an error's text", node(ERROR, {Str("oops")}), "error \"oops\""},
        {"a float catenated", node(CATENATE, {x, newFLOAT(I(15), I(-1))}), "x || (1.5)"},
        {"a call catenated", node(CATENATE, {x, call("f", {one})}), "x || f(1)"},
        {"no module", node(MEMBER, {GetNULL(), x}), ":-x"},
        {"a bare break", node(BREAK, {}), "break"},
        {"a bare next", node(NEXT, {}), "next"},
        {"quit", node(STOP, {}), "quit"},
        {"an equation with attributes", node(EQUATION, {x, one, GetNULL()}), "x = 1"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::string before = dotMOf(row.expr);
        EXPECT_EQ(codeTextOf(row.expr), row.shown);
        EXPECT_EQ(dotMOf(row.expr), before);
    }
}

// x := () shows its parentheses where it is program text: in procedure
// bodies and in code text.
TEST_F(Dispatch, AnEmptySequenceAssignedShowsAsParenthesesOnlyInProgramText)
{
    ALGEB x = node(ASSIGN, {N("x"), GetNULL()});
    struct Row {
        bool codeText;
        int procedureDepth;
        const char *shown;
    } rows[] = {{false, 0, "x :="}, {true, 0, "x := ()"}, {false, 1, "x := ()"}};
    for (const Row &row : rows) {
        FmtInfo *ctx = newFmtInfo(nullptr);
        ctx->procedureDepth = row.procedureDepth;
        Box *root = laidOut(ctx, x, row.codeText);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(BoxText(root).text(), row.shown) << row.codeText << " " << row.procedureDepth;
        deleteFmtInfo(ctx);
    }
}

// A name that a module exports shows as Module:-name, whether the module
// is given by its name or as the module itself, and whether or not the
// global name of the same text carries the attribute too.
TEST_F(Dispatch, ModuleMembersShowTheirModule)
{
    ALGEB moduleName = N("Mod");
    ALGEB definition = newl2(10, HDR(MODDEF));
    for (ALGEB i = 1; i < 10; i++) DAGWords(definition)[i] = GetNULL();
    DAGWords(definition)[9] = moduleName;
    ALGEB module = node(MODULE, {GetNULL(), definition, GetNULL()});
    ALGEB modulename = lumoNamesState[126];

    ALGEB byName = newLocalName("f", 0, node(EQUATION, {modulename, N("M")}));
    ALGEB byModule = newLocalName("g", 0, seq({N("other"), node(EQUATION, {modulename, module})}));
    ALGEB global = N("h");
    ALGEB attributes = DAGElem(global, 2);
    DAGWords(global)[2] = node(EQUATION, {modulename, N("M")});
    struct Row {
        ALGEB expr;
        const char *shown;
    } rows[] = {{byName, "M:-f"}, {byModule, "Mod:-g"}, {global, "M:-h"}, {call("k", {byName}), "k(M:-f)"},
                {prod({byName, I(1), N("y"), I(1)}), "M:-f*y"}, {sum({byName, I(1), N("y"), I(1)}), "M:-f + y"},
                {sum({byName, I(2)}), "2*M:-f"}, {seq({N("y"), byModule}), "y, Mod:-g"},
                {node(EQUATION, {global, I(1)}), "M:-h = 1"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.shown);
        EXPECT_EQ(codeTextOf(row.expr), row.shown);
    }
    /* Side by side, the row of factors takes the member too. */
    EXPECT_EQ(charRowsOf(prod({N("y"), I(1), byName, I(1)})), "y M:-f");
    DAGWords(global)[2] = attributes;
}

// Types without a formatter show their one-line text in a STRING-kind leaf.
TEST_F(Dispatch, TypesWithoutAFormatterShowTheirText)
{
    struct Row {
        ALGEB expr;
        const char *shown;
    } rows[] = {
        {node(DEBUG, {N("x"), I(2)}), "DEBUG(x 2)"},
        {node(POLY, {N("x")}), ""},
    };
    for (const Row &row : rows) {
        FmtInfo *ctx = newFmtInfo(nullptr);
        Box *root = laidOut(ctx, row.expr, false);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->kind, STRING);
        EXPECT_STREQ(root->text, row.shown);
        EXPECT_EQ(root->dag, row.expr);
        deleteFmtInfo(ctx);
    }
}

TEST_F(Dispatch, ListsShowAsSetsWhenTheySaySo)
{
    ALGEB asSet = node(LIST, {seq({N("a"), N("b")}), N("display_as_set")});
    EXPECT_EQ(codeTextOf(asSet), "{a, b}");
    ALGEB asSetInSequence = node(LIST, {seq({N("a")}), seq({Str("display_as_set"), N("other")})});
    EXPECT_EQ(codeTextOf(asSetInSequence), "{a}");
    EXPECT_EQ(codeTextOf(node(LIST, {N("a"), N("ordinary")})), "[a]");
}

// A lexical inside a procedure stands for its value, laid out in its place;
// outside one it shows as itself.
TEST_F(Dispatch, ALexicalShowsWhatItStandsFor)
{
    ALGEB proc = newl2(11, HDR(PROC));
    for (ALGEB i = 1; i < 11; i++) DAGWords(proc)[i] = GetNULL();
    DAGWords(proc)[8] = seq({N("v"), call("f", {N("x")}), N("w"), node(LOCAL, {ImmInt(1)})});
    ALGEB lexical = node(LEXICAL, {(ALGEB)(SWORD)-1});   // the index is a raw word
    ALGEB expr = node(EQUATION, {lexical, N("y")});

    FmtInfo *ctx = newFmtInfo(nullptr);
    ctx->procedure = proc;
    Box *root = laidOut(ctx, expr, true);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(BoxText(root).text(), "f(x) = y");
    const Box *left = root->mainSlots[0].box;
    EXPECT_EQ(left->kind, FUNCTION);
    EXPECT_EQ(left->dag, DAGElem(DAGElem(proc, 8), 2)) << "the target's own box";
    deleteFmtInfo(ctx);
}

// A procedure the formatter cannot read (too few words) is an error where
// its text is wanted, else shows its outline.
TEST_F(Dispatch, AProcedureTooShortToShowDeclines)
{
    ALGEB proc = node(PROC, {GetNULL(), GetNULL(), GetNULL(), GetNULL(), N("x")});
    XPPArgs args;
    DefaultXPPArgs(1, &args, nullptr);
    for (int verbose : {1, 0}) {
        args.verboseproc = verbose;
        FmtInfo *ctx = newFmtInfo(nullptr);
        XPPErrorCode code = FormatDAG(ctx, proc, &args);
        if (verbose) {
            EXPECT_EQ(code, (XPPErrorCode)XPP_INTERNAL_ERROR);
            EXPECT_EQ(ctx->errorCode, (XPPErrorCode)XPP_INTERNAL_ERROR);
        } else {
            ASSERT_EQ(code, (XPPErrorCode)XPP_OK);
            EXPECT_EQ(BoxText(ctx->layout->root.box).text(), "proc ... end");
        }
        deleteFmtInfo(ctx);
    }
}

// With paths kept, each slot records the operand it shows.
TEST_F(Dispatch, SlotsRecordTheirOperandsWhilePathsAreKept)
{
    ALGEB expr = call("f", {N("a"), node(EQUATION, {N("b"), N("c")})});
    for (bool keep : {true, false}) {
        FmtInfo *ctx = newFmtInfo(nullptr);
        ctx->keepPaths = keep;
        Box *root = laidOut(ctx, expr, false);
        ASSERT_NE(root, nullptr);
        const BoxSlot &head = root->mainSlots[0], &args = root->mainSlots[1];
        const Box *sequence = args.box;
        const BoxSlot &eq = sequence->mainSlots[1];
        if (keep) {
            EXPECT_EQ(slotPathEntry(&head, 0), 1);
            EXPECT_EQ(slotPathEntry(&args, 0), 2);
            EXPECT_EQ(slotPathEntry(&sequence->mainSlots[0], 0), 1);
            EXPECT_EQ(slotPathEntry(&eq, 0), 2);
            EXPECT_EQ(slotPathEntry(&eq.box->mainSlots[1], 0), 2);
            EXPECT_EQ(slotPathCount(&eq), 1);
        } else {
            EXPECT_EQ(head.path, nullptr);
            EXPECT_EQ(eq.path, nullptr);
        }
        deleteFmtInfo(ctx);
    }
}

// A forced line break deep inside (a string with a newline) reaches every
// box around it.
TEST_F(Dispatch, ForcedBreaksRiseToTheTop)
{
    FmtInfo *ctx = newFmtInfo(nullptr);
    Box *root = laidOut(ctx, call("f", {N("a"), node(EQUATION, {Str("two\nlines"), N("b")})}), false);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->flags & BOX_LINE_BREAK);
    EXPECT_TRUE(root->mainSlots[1].box->flags & BOX_LINE_BREAK);
    EXPECT_FALSE(root->mainSlots[0].box->flags & BOX_LINE_BREAK);
    deleteFmtInfo(ctx);
}

// The element-wise mark picks the "~" form of an operator that has one and
// leaves the others alone (the code after theirs is another operator's).
TEST_F(Dispatch, TheElementwiseMarkKeepsOperatorsWithoutATildeForm)
{
    FmtInfo *ctx = newFmtInfo(nullptr);
    ASSERT_EQ(FormatDAG(ctx, N("x"), nullptr), (XPPErrorCode)XPP_OK);
    ctx->codeText = 1;
    ALGEB a = N("a"), b = N("b");
    struct Row {
        ALGEB expr;
        const char *shown;
    } rows[] = {{node(EQUATION, {a, b}), "a =~ b"},  {node(LESSTHAN, {a, b}), "a <~ b"},
                {node(RANGE, {a, b}), "a .. b"},     {node(ASSIGN, {a, b}), "a := b"},
                {node(MEMBER, {a, b}), "a:-b"},      {node(RETURN, {a}), "return a"},
                {node(CATENATE, {a, b}), "a ||~ b"}, {node(POWER, {a, b}), "a ^~ b"}};
    for (const Row &row : rows) {
        BoxSlot slot{};
        ASSERT_EQ(runAbandonable([&] { layoutDAG(ctx, row.expr, 0, 0, &slot, 0, 0, 1, 0); }), (XPPErrorCode)XPP_OK);
        EXPECT_EQ(BoxText(slot.box).text(), row.shown);
    }
    deleteFmtInfo(ctx);
}

// Nodes of the wrong shape (they come from the kernel) show their one-line
// text, or end the layout when even that cannot be printed; never a crash.
TEST_F(Dispatch, MisshapenNodesShowAsTextOrEndTheLayout)
{
    ALGEB x = N("x");
    ALGEB oddProduct = newl2(3, HDR(PROD));
    DAGWords(oddProduct)[1] = x;
    DAGWords(oddProduct)[2] = x;
    SetDAGLength(oddProduct, 2);
    struct Row {
        const char *what;
        ALGEB expr;
    } rows[] = {
        {"an equation of one operand", node(EQUATION, {x})},
        {"a range of three", node(RANGE, {x, x, x})},
        {"not of two", node(NOT, {x, x})},
        {"a product without its exponent", oddProduct},
        {"a power of one word", node(POWER, {x})},
        {"a call without arguments word", node(FUNCTION, {x})},
        {"an unknown type", node(FOREIGN, {x})},
        {"a missing operand", node(EQUATION, {0, x})},
        {"a word that is no expression", node(EQUATION, {(ALGEB)6, x})},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        FmtInfo *ctx = newFmtInfo(nullptr);
        XPPErrorCode code = FormatDAG(ctx, row.expr, nullptr);
        if (code == XPP_OK)
            EXPECT_NE(ctx->layout->root.box->width, -1);
        else
            EXPECT_EQ(ctx->errorCode, (XPPErrorCode)XPP_INTERNAL_ERROR) << "the printer could not show it";
        deleteFmtInfo(ctx);
    }
}

// What a box tree is, field by field, for comparing two layouts of one
// expression; glyphs by their content, since a device may cache them, and
// a node the layout made for itself by its type, since each layout makes
// its own.
std::string described(const Box *b)
{
    if (!b) return "-";
    const bool temporary = IsNode(b->dag) && TestHeaderBit(b->dag, HB_LAYOUT_TEMP);
    std::string s = std::to_string(b->kind) + " L" + std::to_string(BoxLevel(b)) + " f" + std::to_string(b->flags) +
                    " " + std::to_string(b->width) + "x" + std::to_string(b->height) + "^" +
                    std::to_string(b->ascent) + " s" + std::to_string(b->style) + " d" +
                    (temporary ? "temporary " + std::to_string(DAGTypeOf(b->dag)) : std::to_string(b->dag));
    if (isTextLeafKind(b->kind)) return s + " '" + (b->text ? b->text : "(null)") + "'";
    if (isGlyphKind(b->kind)) return s;
    for (int i = 0; i < b->mainCount + b->decoCount; i++) {
        const BoxSlot &slot = i < b->mainCount ? b->mainSlots[i] : b->decoSlots[i - b->mainCount];
        s += " [" + std::to_string(slot.x) + "," + std::to_string(slot.y) + " " + described(slot.box) + "]";
    }
    return s;
}

enum LeafSetting { TABLE = 1, PATHS = 2, LABELLED = 4, BODY = 8, BAR = 16, ASSUMED = 32, MET_OUTSIDE = 64 };

// How x is laid out when met once and met again at a position: by the
// dispatcher, by layoutPlainLeaf, or by one row of factors (PlainLeafRow,
// its powers included). The boxes field by field, both answers, whether the
// table holds the box and its class, whether the second meeting reuses the
// first box, the slot path and the assumed-name list.
enum LeafWay { BY_DISPATCHER, STRAIGHT, IN_A_ROW };
struct LeafMeetings {
    std::string described;
    bool stored, wrapped;
};
LeafMeetings meetTwice(ALGEB x, Precedence limit, int level, int settings, LeafWay way)
{
    LeafMeetings m{};
    FmtInfo *ctx = newFmtInfo(nullptr);
    XPPArgs args = cellArgs();
    args.showassumed = settings & ASSUMED ? 2 : 1;
    EXPECT_EQ(FormatDAG(ctx, N("w"), &args), XPP_OK);
    ctx->boxTab = nullptr;
    if (settings & TABLE) newBoxTab(ctx);
    ctx->keepPaths = (settings & PATHS) != 0;
    BoxSlot first{}, again{}, outside{};
    Precedence answers[2] = {};
    SeqSeparatorScope separator(settings & BAR ? 154 : 153);
    EXPECT_EQ(runAbandonable([&] {
                  // met before outside the procedure body, where it is shared
                  if (settings & MET_OUTSIDE) layoutDAG(ctx, x, 0, level, &outside, 0, 0, 0, 0);
                  ctx->procedureDepth = settings & BODY ? 1 : 0;
                  if (settings & LABELLED) labelLeaves(ctx, x, 3);
                  BoxSlot *slots[] = {&first, &again};
                  PlainLeafRow row(ctx, level);
                  for (int k = 0; k < 2; k++) {
                      if (way == BY_DISPATCHER)
                          answers[k] = layoutDAG(ctx, x, limit, level, slots[k], 2, 0, 0, 0);
                      else if (way == STRAIGHT)
                          answers[k] = layoutPlainLeaf(ctx, x, limit, level, slots[k], 2);
                      else if (isPlainLeaf(x))
                          answers[k] = row.layout(x, limit, slots[k], 2);
                      else
                          answers[k] = row.layoutSharedPower(x, limit, slots[k], 2);
                  }
              }),
              XPP_OK);
    m.wrapped = answers[0] == 0;
    const Box *leaf = m.wrapped ? first.box->mainSlots[0].box : first.box;
    const Box *leafAgain = answers[1] == 0 ? again.box->mainSlots[0].box : again.box;
    Precedence cls = 0;
    const Box *kept = ctx->boxTab ? boxTabLookup(ctx, x, clampLevel(ctx, level), &cls) : nullptr;
    m.stored = kept == leaf;
    m.described = described(first.box) + " | " + described(again.box) + " | answers " + std::to_string(answers[0]) +
                  " " + std::to_string(answers[1]) + " | stored " + std::to_string(m.stored) + " class " +
                  std::to_string(cls) + " | met again " + std::to_string(leafAgain == leaf) + " | path " +
                  std::to_string(slotPathCount(&first)) + ":" + std::to_string(slotPathEntry(&first, 0)) +
                  " | assumed " + std::to_string(ctx->assumedCapacity > 0 && ctx->assumedNames[0] == leaf) +
                  " | the box met outside " + std::to_string(outside.box == first.box);
    deleteFmtInfo(ctx);
    return m;
}

// A leaf taken straight, without the dispatcher's general steps, as the
// products, terms, sequences and operators take their names and immediate
// integers, and as a row of factors takes them one after another: the same
// boxes, answers, paths, box-table entries and assumed names as layoutDAG
// gives, met once and met again.
TEST_F(Dispatch, PlainLeavesGetWhatTheDispatcherGives)
{
    const ALGEB temporary = layoutTemporary(newLocalName("t", 0, GetNULL()));
    const ALGEB member = newLocalName("f", 0, node(EQUATION, {lumoNamesState[126], N("M")}));
    const ALGEB attributed = newLocalName("g", 0, N("other"));
    struct Case {
        const char *what;
        ALGEB leaf;
        Precedence limit;
        int level;
        int settings;
        bool stored;    // its box is in the table afterwards
        bool wrapped;   // in parentheses at that limit
    } cases[] = {
        {"a small integer", I(7), 0, 0, TABLE, true, false},
        {"a negative integer beside a coefficient", I(-7), PREC_FACTOR, 0, TABLE, true, true},
        {"a negative integer where it may stand", I(-7), 0, 0, TABLE, true, false},
        {"an integer past the small texts", I(-123456), typePrecedence(PROD), 0, TABLE, true, true},
        {"a name as a factor", N("x"), typePrecedence(PROD), 0, TABLE, true, false},
        {"a name at a level past the device's", N("x"), 0, 9, TABLE, true, false},
        {"a name below level 0", N("x"), 0, -3, TABLE, true, false},
        {"a name needing back quotes", N("a b"), 0, 0, TABLE, true, false},
        {"paths kept", N("x"), PREC_FACTOR, 0, TABLE | PATHS, true, false},
        {"an integer in a procedure body", I(12), 0, 0, TABLE | BODY, true, false},
        {"a name in a procedure body", N("y"), 0, 0, TABLE | BODY, true, false},
        {"a name met outside the body before", N("y"), 0, 0, TABLE | BODY | MET_OUTSIDE, true, false},
        {"a labelled name", N("x"), 0, 0, TABLE | LABELLED, true, false},
        {"no box table", N("x"), 0, 0, 0, false, false},
        {"another separator", I(5), 0, 0, TABLE | BAR, false, false},
        {"a temporary name", temporary, 0, 0, TABLE, false, false},
        {"a temporary name in a procedure body", temporary, 0, 0, TABLE | BODY, true, false},
        {"an assumed name listed", N("z~"), 0, 0, TABLE | ASSUMED, true, false},
        {"a module's member", member, PREC_FACTOR, 0, TABLE, false, false},
        {"a name with other attributes", attributed, 0, 0, TABLE, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(isPlainLeaf(c.leaf));
        const LeafMeetings dispatched = meetTwice(c.leaf, c.limit, c.level, c.settings, BY_DISPATCHER);
        EXPECT_EQ(dispatched.stored, c.stored);
        EXPECT_EQ(dispatched.wrapped, c.wrapped);
        EXPECT_EQ(meetTwice(c.leaf, c.limit, c.level, c.settings, STRAIGHT).described, dispatched.described);
        EXPECT_EQ(meetTwice(c.leaf, c.limit, c.level, c.settings, IN_A_ROW).described, dispatched.described);
    }
}

// The powers a row of factors takes from the box table itself (the display
// form makes one POWER node of equal powers): what layoutDAG gives, met once
// and met again, stored or not.
TEST_F(Dispatch, ARowsPowersGetWhatTheDispatcherGives)
{
    const ALGEB power = node(POWER, {N("x"), I(3)});
    const ALGEB temporary = layoutTemporary(node(POWER, {N("t"), I(2)}));
    struct Case {
        const char *what;
        ALGEB power;
        Precedence limit;
        int level;
        int settings;
        bool stored;
        bool wrapped;
    } cases[] = {
        {"a power as a factor", power, typePrecedence(PROD), 0, TABLE, true, false},
        {"a power as a base", power, PREC_POWER_OPERAND, 0, TABLE, true, true},
        {"at a level past the device's", power, 0, 9, TABLE, true, false},
        {"paths kept", power, typePrecedence(PROD), 0, TABLE | PATHS, true, false},
        {"in a procedure body", power, 0, 0, TABLE | BODY, false, false},
        {"in a procedure body, met outside before", power, 0, 0, TABLE | BODY | MET_OUTSIDE, false, false},
        {"no box table", power, 0, 0, 0, false, false},
        {"another separator", power, 0, 0, TABLE | BAR, false, false},
        {"a temporary", temporary, 0, 0, TABLE, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const LeafMeetings dispatched = meetTwice(c.power, c.limit, c.level, c.settings, BY_DISPATCHER);
        EXPECT_EQ(dispatched.stored, c.stored);
        EXPECT_EQ(dispatched.wrapped, c.wrapped);
        EXPECT_EQ(meetTwice(c.power, c.limit, c.level, c.settings, IN_A_ROW).described, dispatched.described);
    }
}

// Which boxes the table keeps after a layout whose labelling pass counted
// the nodes: a sub-expression reached once has no entry (its box is asked
// for by nobody), one reached twice shares its box, and so does every name.
TEST_F(Dispatch, OnlyBoxesAskedForAgainAreKept)
{
    const ALGEB once = prod({N("a"), I(1), N("b"), I(2)});
    const ALGEB twice = prod({N("c"), I(1), N("d"), I(2)});
    const ALGEB inner = node(POWER, {N("e"), I(3)});
    const ALGEB root = sum({once, I(1), call("f", {twice, twice}), I(1), prod({inner, I(1), N("g"), I(1)}), I(3)});
    FmtInfo *ctx = newFmtInfo(nullptr);
    ASSERT_EQ(FormatDAG(ctx, N("x"), nullptr), (XPPErrorCode)XPP_OK);
    LabelTable labels{nullptr, 0, 1};
    BoxSlot slot{};
    ASSERT_EQ(runAbandonable([&] {
                  newBoxTab(ctx);
                  collectLabels(ctx, root, &labels);
                  layoutDAG(ctx, root, 0, 0, &slot, 0, 0, 0, 0);
              }),
              (XPPErrorCode)XPP_OK);
    ASSERT_NE(slot.box, nullptr);
    struct Row {
        const char *what;
        ALGEB x;
        bool kept;
    } rows[] = {
        {"the root", root, true},
        {"a term reached once", once, false},
        {"a power reached once inside it", inner, false},
        {"an argument reached twice", twice, true},
        {"a name in a term reached once", N("a"), true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const BoxTabEntry *entry = boxTabEntry(ctx, r.x);
        EXPECT_EQ(entry != nullptr, r.kept);
        if (entry && r.kept) {
            EXPECT_NE(entry->boxes[0], nullptr) << "an entry holds its box";
            EXPECT_EQ(entry->boxes[1], nullptr) << "and no box of another level";
        }
    }
    EXPECT_EQ(BoxText(slot.box).text(), "   2        2     2       3\n"
                                         "a b  + f(c d , c d ) + 3 e  g") << "the text with every box kept";
    deleteBoxTab(ctx);
    freeLabelTable(&labels);
    deleteFmtInfo(ctx);
}

// ----------------------------------------------------------- sequences

class Sequences : public ContextTest {
protected:
    // The text of seq laid out by layoutExpSeq with the given separator.
    std::string shown(ALGEB s, int separator, int fixedGap = 0, Precedence limit = PREC_ELEMENT, int mode = 0)
    {
        Box *box = nullptr;
        setSeqSeparator(separator);
        XPPErrorCode code = runAbandonable([&] {
            box = allocBox(ctx, EXPSEQ, 0);
            layoutExpSeq(ctx, box, s, 0, fixedGap, limit, mode);
        });
        setSeqSeparator(153);
        return code == XPP_OK ? BoxText(box).text() : "<error>";
    }
    void SetUp() override
    {
        ContextTest::SetUp();
        FormatDAG(ctx, N("x"), nullptr);
        ctx->codeText = 1;
    }
};

TEST_F(Sequences, SeparatorsGapsAndModes)
{
    ALGEB a = N("a"), b = N("b"), c = N("c"), eq = node(EQUATION, {a, b});
    ALGEB nested = seq({a, node(LIST, {seq({b, c})})});
    struct Row {
        const char *what;
        ALGEB s;
        int separator, fixedGap, mode;
        const char *shown;
    } rows[] = {
        {"commas", seq({a, b, c}), 153, 0, 0, "a, b, c"},
        {"semicolons", seq({a, b}), 168, 0, 0, "a; b"},
        {"bars stand apart", seq({a, b}), 154, 0, 0, "a | b"},
        {"elements keep their commas", nested, 154, 0, 0, "a | [b, c]"},
        {"a fixed gap", seq({a, b}), 153, 3, 0, "a   b"},
        {"one element", seq({a}), 153, 0, 0, "a"},
        {"a bare element", a, 153, 0, 0, "a"},
        {"mode 1 parenthesises relations", seq({eq, c}), 153, 0, 1, "(a = b), c"},
        {"mode 0 takes the limit given", seq({eq, c}), 153, 0, 0, "a = b, c"},
        {"mode 2 lays sequences out in mode 1", seq({seq({eq, c}), a}), 168, 0, 2, "(a = b), c; a"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(shown(row.s, row.separator, row.fixedGap, PREC_ELEMENT, row.mode), row.shown);
    }
}

TEST_F(Sequences, AnEmptySequenceIsAGapOfTheDevice)
{
    TestContext probe(&MetricProbeDevice);
    FormatDAG(probe.get(), N("x"), nullptr);
    Box *box = nullptr;
    ASSERT_EQ(runAbandonable([&] {
                  box = allocBox(probe.get(), EXPSEQ, 0);
                  layoutExpSeq(probe.get(), box, GetNULL(), 0, 0, 0, 0);
              }),
              (XPPErrorCode)XPP_OK);
    EXPECT_EQ(box->width, 2 * (kProbeMetrics[4] / 2));
    EXPECT_EQ(box->height, kProbeMetrics[0]);
    EXPECT_EQ(box->ascent, kProbeMetrics[1]);
    EXPECT_EQ(box->mainCount, 0);
}

// An abandoned element leaves the separator as it was before the sequence.
TEST_F(Sequences, TheSeparatorSurvivesAnAbandonedLayout)
{
    setSeqSeparator(154);
    XPPErrorCode code = runAbandonable([&] {
        Box *box = allocBox(ctx, EXPSEQ, 0);
        FailingMemory none(0);
        layoutExpSeq(ctx, box, seq({N("a"), N("b")}), 0, 0, 0, 0);
    });
    EXPECT_EQ(code, (XPPErrorCode)XPP_OUT_OF_MEMORY);
    EXPECT_EQ(getSeqSeparator(), 154);
    setSeqSeparator(153);
}

} // namespace
