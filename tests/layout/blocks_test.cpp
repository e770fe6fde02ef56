// The building blocks measured on the metric probe, whose metrics are
// distinct primes (so a position shows which metric made it), and on the
// character device: scripts, radicals, rules, operator glyphs, brackets and
// their partners, powers, products and quotients.
#include <string>
#include <tuple>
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

// Tests for the layout blocks at two levels. Some build boxes by hand with sized() and call a
// block such as placeScript or alignBaselines directly; others lay out a whole expression and
// inspect the box tree or the text it renders to. The contexts probe and cells hold the same kinds
// of box but measure differently, so expectations on probe are sums of the metrics below while
// those on cells are plain counts of rows and columns. A direct call needs a context that has
// already formatted something, which the fixture's SetUp takes care of.
const int M0 = kProbeMetrics[0], M2 = kProbeMetrics[2], M3 = kProbeMetrics[3], M4 = kProbeMetrics[4],
              M5 = kProbeMetrics[5], M6 = kProbeMetrics[6], M7 = kProbeMetrics[7], M8 = kProbeMetrics[8],
              M9 = kProbeMetrics[9], M10 = kProbeMetrics[10], M11 = kProbeMetrics[11], M12 = kProbeMetrics[12];
// Widths of names on the probe are character counts times UNIT: the seven letters of "sevench"
// come to 7 * UNIT. TEXT_ASCENT is the baseline of one line of text, so a glyph aligned in a box
// of ascent A sits at y = A - TEXT_ASCENT.
constexpr int TEXT_ASCENT = PROBE_TEXT_ASCENT, UNIT = PROBE_CHAR_WIDTH;

// A context whose device has begun a layout, for calling the blocks directly.
class Blocks : public LayoutTest {
protected:
    // The two contexts live for one test, so boxes and settings do not pass from one test to the
    // next.
    void SetUp() override
    {
        LayoutTest::SetUp();
        probe = newFmtInfo(&MetricProbeDevice);
        cells = newFmtInfo(nullptr);
        // Formatting a throwaway name starts the layout that allocBox and the block functions then
        // draw on. Without this step a test calling them directly would have no layout in
        // progress.
        ASSERT_EQ(FormatDAG(probe, N("x"), nullptr), (XPPErrorCode)XPP_OK);
        ASSERT_EQ(FormatDAG(cells, N("x"), nullptr), (XPPErrorCode)XPP_OK);
    }
    void TearDown() override
    {
        // The contexts go before the base fixture is torn down, the reverse of the order in SetUp.
        deleteFmtInfo(probe);
        deleteFmtInfo(cells);
        LayoutTest::TearDown();
    }
    // A box of that kind and size in ctx's "fmt" area.
    static Box *sized(FmtInfo *ctx, int kind, int width, int height, int ascent)
    {
        // The size is written straight into the box instead of being measured from content, so a
        // test can pick any height and ascent, even an impossible glyph size. The box belongs to
        // the context's area, and no test frees one itself.
        Box *b = allocBox(ctx, kind, 0);
        b->width = width;
        b->height = height;
        b->ascent = ascent;
        return b;
    }
    // Runs work as a layout would; the test fails when it is abandoned.
    template <class Work> void run(Work &&work) { ASSERT_EQ(runAbandonable(work), (XPPErrorCode)XPP_OK); }

    FmtInfo *probe = nullptr;
    FmtInfo *cells = nullptr;
};

// Everything placeScript decides except the base's x, gathered in one value so that a single
// comparison reports all six numbers. The order of the fields matters, because the expected rows
// are written as bare brace lists.
struct Placed {
    int baseY, scriptX, scriptY, width, height, ascent;
    // Compares member by member, so a field added here takes part in the test at once, but it must
    // also be added to the printer below.
    bool operator==(const Placed &) const = default;
};
// Lets the test framework print both sides of a failed comparison as numbers; since the metrics
// are primes, the numbers tell which metric is missing or extra.
std::ostream &operator<<(std::ostream &os, const Placed &p)
{
    return os << "{" << p.baseY << ", " << p.scriptX << ", " << p.scriptY << ", " << p.width << ", " << p.height
              << ", " << p.ascent << "}";
}

TEST_F(Blocks, ScriptsStandWhereTheMetricsPutThem)
{
    // Each row gives a base box, a script box and where both must end up. For a superscript on a
    // name, the base moves down by M6 and the script stays at y 0, so the height becomes M6 + M0
    // and the ascent TEXT_ASCENT + M6. On a tall composite the base moves by M6 plus the script's
    // height less M2, which is M6 + 20 - M2 for a script 20 high.
    struct Row {
        const char *what;
        bool cellsDevice;
        // In these rows 0 and 2 raise the script, 1 lowers it, and 3 puts the two side by side
        // with a gap of M4 and their baselines level.
        int mode;
        int baseKind, baseWidth, baseHeight, baseAscent;
        int scriptKind, scriptWidth, scriptHeight, scriptAscent;
        Placed expected;
    } rows[] = {
        {"superscript on a name", false, 2, NAME, 10, M0, TEXT_ASCENT, INTPOS, 10, M0, TEXT_ASCENT,
         {M6, 10 + M5, 0, 10 + M5 + 10, M6 + M0, TEXT_ASCENT + M6}},
        {"superscript beside a tall composite", false, 0, BOX_PARENTHESES, 50, 100, 60, POWER, 20, 20, 10,
         {M6 + 20 - M2, 50 + M5, 0, 50 + M5 + 20, M6 + 100 + 20 - M2, 60 + M6 + 20 - M2}},
        {"superscript on an integral sign", false, 2, GLYPH_INTEGRAL, 30, 200, 100, INTPOS, 10, M0, TEXT_ASCENT,
         {M6 + M0 - M2, 30 + M5, 0, 30 + M5 + 10, M6 + 200 + M0 - M2, 100 + M6 + M0 - M2}},
        {"subscript on a name", false, 1, NAME, 10, M0, TEXT_ASCENT, INTPOS, 10, M0, TEXT_ASCENT,
         {0, 10 + M7, M8 + M2, 10 + M7 + 10, M8 + M0 + M2, TEXT_ASCENT}},
        {"subscript on a composite", false, 1, POWER, 30, 60, 40, INTPOS, 10, M0, TEXT_ASCENT,
         {0, 30 + M7, M8 + 60, 30 + M7 + 10, M8 + 60 + M0, 40}},
        {"juxtaposed, the base lower", false, 3, NAME, 10, M0, TEXT_ASCENT, POWER, 20, 60, 50,
         {50 - TEXT_ASCENT, 10 + M4, 0, 10 + M4 + 20, 50 + (M0 - TEXT_ASCENT), 50}},
        // On character cells a script at most half as tall as a composite
        // base stands beside its top row.
        {"cells: half-height script beside a composite", true, 2, POWER, 3, 3, 2, INTPOS, 1, 1, 1,
         {0, 3, 0, 4, 3, 2}},
        {"cells: above a parenthesised one-row base", true, 2, BOX_PARENTHESES, 3, 1, 1, INTPOS, 1, 1, 1,
         {1, 3, 0, 4, 2, 2}},
        {"cells: above a name", true, 2, NAME, 1, 1, 1, INTPOS, 1, 1, 1, {1, 1, 0, 2, 2, 2}},
        {"cells: below a name", true, 1, NAME, 1, 1, 1, INTPOS, 1, 1, 1, {0, 1, 1, 2, 2, 1}},
    };
    // The kinds matter as much as the sizes. A subscript on a name hangs at M8 + M2, whatever the
    // name's height, while under a composite 60 high it starts at M8 + 60, measured from the
    // bottom edge.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Cell rows show the same rules in whole rows. A script 1 high beside a composite 3 high
        // is at most half as tall, so the base stays at y 0 and the height stays 3. Over a one-row
        // base it is not, so the base drops to y 1 and the height becomes 2.
        FmtInfo *ctx = row.cellsDevice ? cells : probe;
        Box *parent = allocBox(ctx, POWER, 0);
        // Slot 0 takes the base and slot 1 the script, with no decorations. Both boxes must be in
        // their slots before placeScript runs, since it reads their sizes from there.
        allocChildren(ctx, parent, 2, 0);
        parent->mainSlots[0].box = sized(ctx, row.baseKind, row.baseWidth, row.baseHeight, row.baseAscent);
        parent->mainSlots[1].box = sized(ctx, row.scriptKind, row.scriptWidth, row.scriptHeight, row.scriptAscent);
        placeScript(ctx, row.mode, 0, parent, &parent->mainSlots[0], &parent->mainSlots[1]);
        // The base never moves sideways; only the script gets an x offset.
        EXPECT_EQ(parent->mainSlots[0].x, 0);
        // The parentheses around the braced value are needed: without them the preprocessor would
        // take its commas as separators between macro arguments.
        EXPECT_EQ((Placed{parent->mainSlots[0].y, parent->mainSlots[1].x, parent->mainSlots[1].y, parent->width,
                          parent->height, parent->ascent}),
                  row.expected);
    }
}

TEST_F(Blocks, ARadicalSignRunsOverItsRadicand)
{
    // A radicand 50 wide, 41 high and 30 above its baseline. The odd height makes the halving and
    // quartering visible, as both round down.
    Box *parent = allocBox(probe, POWER, 0);
    allocChildren(probe, parent, 1, 0);
    parent->mainSlots[0].box = sized(probe, NAME, 50, 41, 30);
    layoutRadical(probe, 0, parent, &parent->mainSlots[0]);
    // The room left of the radicand grows with its height: 41 / 2 is 20, so it starts at M12 + 20.
    // Above it go M10 and M9, which push its top and its baseline down alike.
    const int x = M12 + 41 / 2, y = M10 + M9;
    EXPECT_EQ(parent->mainSlots[0].x, x);
    EXPECT_EQ(parent->mainSlots[0].y, y);
    // The width is the left room, the radicand's 50 and one more M12 on the right.
    EXPECT_EQ(parent->width, M12 + 50 + x);
    EXPECT_EQ(parent->height, y + 41);
    EXPECT_EQ(parent->ascent, y + 30);
    ASSERT_EQ(parent->decoCount, 1);
    const BoxSlot &sign = parent->decoSlots[0];
    EXPECT_EQ(sign.box->kind, GLYPH_RADICAL);
    // The sign starts half of M10 down and is M10 shorter than the box. Its length equals the
    // box's full width, and its hook is a quarter of the radicand's height, 41 / 4 = 10.
    EXPECT_EQ(sign.y, M10 / 2);
    EXPECT_EQ(sign.box->length, parent->width);
    EXPECT_EQ(sign.box->hook, 41 / 4);
    EXPECT_EQ(sign.box->height, parent->height - M10);
    EXPECT_EQ(sign.box->ascent, parent->ascent);
    // The sign needs the box's decoration slots, which the layout above has already filled, so a
    // second request is refused with null and does not overwrite the first sign.
    EXPECT_EQ(addRadicalSign(probe, parent, 0, 1, 1, 1, 1), nullptr) << "a box with decorations gets none";
}

TEST_F(Blocks, RulesAreTheirThicknessHighAndCentredOnIt)
{
    // The ascent is (thickness + 1) / 2 rounded toward zero: 3 gives 2, 4 gives 5 / 2 = 2, and -1
    // gives 0. A zero or negative thickness is kept as the height and not raised to 1.
    struct Row {
        int thickness, ascent;
    } rows[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {-1, 0}};
    for (const Row &row : rows) {
        // Fraction bars and underlines share these measures and differ only in kind, so one loop
        // checks both.
        for (Box *b : {newFractionBar(probe, 25, row.thickness, 1), newUnderline(probe, 25, row.thickness, 1)}) {
            EXPECT_EQ(b->width, 25);
            EXPECT_EQ(b->length, 25);
            EXPECT_EQ(b->height, row.thickness);
            EXPECT_EQ(b->ascent, row.ascent) << row.thickness;
            EXPECT_EQ(BoxLevel(b), 1);
        }
    }
    EXPECT_EQ(newFractionBar(probe, 1, 1, 0)->kind, GLYPH_FRACTION_BAR);
    EXPECT_EQ(newUnderline(probe, 1, 1, 0)->kind, GLYPH_UNDERLINE);
    Box *text = newTextBox(probe, "two\nlines", XPP_STYLE_COMMENT, 0, 1);
    EXPECT_EQ(text->kind, GLYPH_TEXT_BOX);
    // The newline counts as a character in the width: 3 for "two", 1 for the newline and 5 for
    // "lines" make 9.
    EXPECT_EQ(text->width, 9 * UNIT);
    EXPECT_EQ(text->style, XPP_STYLE_COMMENT);
    EXPECT_TRUE(text->flags & BOX_LINE_BREAK) << "a text with a newline forces a break";
}

TEST_F(Blocks, BaselinesMeetAndTheBoxMeasuresItsChildren)
{
    Box *row = allocBox(probe, EXPSEQ, 0);
    allocChildren(probe, row, 2, 1);
    // Ascents of 30, 50 and 10 give the row a baseline at 50, so the tops go to 50 - 30 = 20, 0
    // and 50 - 10 = 40. Below the baseline the boxes reach 10, 20 and 0, hence a descent of 20.
    // The width 35 includes the decoration's 5.
    row->mainSlots[0].box = sized(probe, NAME, 10, 40, 30);
    row->mainSlots[1].box = sized(probe, POWER, 20, 70, 50);
    row->decoSlots[0].box = sized(probe, 153, 5, 10, 10);
    BaselineRow r = alignBaselines(row);
    EXPECT_EQ(r.width, 35);
    EXPECT_EQ(r.ascent, 50);
    EXPECT_EQ(r.descent, 20);
    EXPECT_EQ(row->mainSlots[0].y, 20);
    EXPECT_EQ(row->mainSlots[1].y, 0);
    EXPECT_EQ(row->decoSlots[0].y, 40);
    int32_t ascent, descent;
    // Measuring reads the y values that alignBaselines stored, so on an aligned row it must find
    // the same ascent and descent.
    measureBoxSlots(row, &ascent, &descent);
    EXPECT_EQ(ascent, 50);
    EXPECT_EQ(descent, 20);
    // The first child's baseline is now at 45 + 30 = 75, the lowest of the three, and its bottom
    // at 45 + 40 = 85 is the lowest edge. The ascent becomes 75 and the descent the 85 - 75 = 10
    // that remain.
    row->mainSlots[0].y = 45;   // a child pushed down reaches further
    measureBoxSlots(row, &ascent, &descent);
    EXPECT_EQ(ascent, 75);
    EXPECT_EQ(descent, 10);
}

// Every child ends on the row's one baseline wherever its highest child is:
// first, among the later ones, last of the decorations, nowhere (all alike),
// or when every ascent is below the baseline.
TEST_F(Blocks, EveryChildEndsOnTheBaselineOfTheHighest)
{
    struct Child {
        int height, ascent;
    };
    // The last row shows that the row's ascent does not fall below 0. With ascents of -1 and -3
    // the baseline stays at 0, the children go to y 1 and y 3, and the deeper one reaches 1 + 3 =
    // 4 below it.
    struct Row {
        const char *what;
        std::vector<Child> mains, decos;
        int ascent, descent;
    } rows[] = {
        {"highest first", {{5, 4}, {2, 1}, {3, 2}}, {{1, 1}}, 4, 1},
        {"highest in the middle", {{2, 1}, {6, 5}, {3, 2}}, {{1, 1}, {1, 1}}, 5, 1},
        {"highest last, a decoration", {{2, 1}, {3, 2}}, {{1, 1}, {9, 7}}, 7, 2},
        {"all alike", {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, {{1, 1}, {1, 1}, {1, 1}}, 1, 0},
        {"ascents below the baseline", {{2, -1}, {1, -3}}, {}, 0, 4},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Box *row = allocBox(cells, EXPSEQ, 0);
        allocChildren(cells, row, (int)r.mains.size(), (int)r.decos.size());
        // The expected width is added up while the slots are filled, 3 for a main child and 1 for
        // a decoration.
        int width = 0;
        for (size_t i = 0; i < r.mains.size(); i++, width += 3)
            row->mainSlots[i].box = sized(cells, NAME, 3, r.mains[i].height, r.mains[i].ascent);
        for (size_t i = 0; i < r.decos.size(); i++, width += 1)
            row->decoSlots[i].box = sized(cells, 153, 1, r.decos[i].height, r.decos[i].ascent);
        BaselineRow m{};
        run([&] { m = alignBaselines(row); });
        EXPECT_EQ(m.width, width);
        EXPECT_EQ(m.ascent, r.ascent);
        EXPECT_EQ(m.descent, r.descent);
        // Decorations follow the same rule as main children, so a tall decoration pushes the main
        // ones down: in the third row the decoration's ascent of 7 puts the first child at 7 - 1 =
        // 6.
        for (size_t i = 0; i < r.mains.size(); i++) EXPECT_EQ(row->mainSlots[i].y, r.ascent - r.mains[i].ascent) << i;
        for (size_t i = 0; i < r.decos.size(); i++) EXPECT_EQ(row->decoSlots[i].y, r.ascent - r.decos[i].ascent) << i;
    }
}

// (x, 1) and (x, -1) show the base alone; an exponent 1/2 draws a radical on
// a typeset device when the base is narrow enough, never on character cells.
TEST_F(Blocks, PowerFactors)
{
    // The name is seven characters so that it reaches the context's limit for constructs; the
    // check at the end of the test guards that assumption, because a larger limit would turn the
    // wide row into another radical case.
    ALGEB x = N("x"), wide = N("sevench"), half = node(RATIONAL, {ImmInt(1), ImmInt(2)});
    struct Row {
        const char *what;
        bool cellsDevice;
        ALGEB base, exponent;
        int kind;       // of the slot's box
        bool radical;
    } rows[] = {
        {"exponent 1", false, x, ImmInt(1), NAME, false},
        {"exponent -1", false, x, ImmInt(-1), NAME, false},
        {"a half, typeset", false, x, half, POWER, true},
        {"a half over a wide base", false, wide, half, POWER, false},
        {"a half on cells", true, x, half, POWER, false},
        {"an integer", false, x, ImmInt(3), POWER, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        FmtInfo *ctx = row.cellsDevice ? cells : probe;
        BoxSlot slot{};
        // layoutPower stores its result in the slot. With an exponent of 1 or -1 that is the
        // base's own box, with no POWER box around it.
        run([&] { layoutPower(ctx, 0, 0, row.base, row.exponent, &slot, 1, 2); });
        ASSERT_NE(slot.box, nullptr);
        EXPECT_EQ(slot.box->kind, row.kind);
        // The checks that follow read a power's second slot and decorations, which the bare name
        // from an exponent of 1 or -1 does not have.
        if (row.kind != POWER) continue;
        const bool hasRadical = slot.box->decoCount == 1 && slot.box->decoSlots[0].box->kind == GLYPH_RADICAL;
        EXPECT_EQ(hasRadical, row.radical);
        // The radical replaces the exponent entirely: the slot still exists but holds no box, so
        // code walking a power's slots must allow for null there.
        EXPECT_EQ(slot.box->mainSlots[1].box == nullptr, row.radical) << "a radical leaves no exponent";
        EXPECT_EQ((slot.box->flags & BOX_MAY_OVERRUN) != 0, row.radical);
        if (row.radical) {
            // The same left room as in the radical test, M12 plus half the radicand's height, here
            // one line of M0.
            EXPECT_EQ(slot.box->mainSlots[0].x, M12 + M0 / 2);
        }
    }
    EXPECT_GE(7 * UNIT, probe->maxConstructWidth) << "the wide base is too wide for a radical";
}

// A power's superscript, with the invisible caret over the base's end.
TEST_F(Blocks, APowerNodeTakesASuperscriptAndACaret)
{
    Box *root = laidOut(probe, parsed("x^y"), false);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->kind, POWER);
    // The base drops by M6 and the exponent starts M5 past it, exactly as in the first row of the
    // placeScript table.
    EXPECT_EQ(root->mainSlots[0].y, M6);
    EXPECT_EQ(root->mainSlots[1].x, UNIT + M5);
    EXPECT_EQ(BoxLevel(root->mainSlots[1].box), 1) << "one size smaller";
    ASSERT_EQ(root->decoCount, 1);
    EXPECT_EQ(root->decoSlots[0].box->kind, GLYPH_CONTINUATION_CARET);
    // The caret is one character wide and so is the base, so subtracting its width from the base's
    // end gives 0: it lies over the base and takes no width of its own.
    EXPECT_EQ(root->decoSlots[0].x, UNIT - UNIT) << "the caret ends where the base ends";
    EXPECT_EQ(root->decoSlots[0].y, root->ascent - TEXT_ASCENT);

    // In code text the operator is a real glyph after the base, so it starts at UNIT, and the
    // exponent follows it at 2 * UNIT. The extra M3 is there only because the exponent's name
    // begins with a tilde.
    root = laidOut(probe, parsed("x^`~y`"), true);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->decoSlots[0].box->kind, 200);
    EXPECT_EQ(root->decoSlots[0].x, UNIT);
    EXPECT_EQ(root->mainSlots[1].x, 2 * UNIT + M3) << "\"^~\" would read as element-wise";
    EXPECT_EQ(BoxLevel(root->mainSlots[1].box), 0) << "code text keeps one size";
}

// The operator between or before its operands, on one baseline.
TEST_F(Blocks, OperatorGlyphsStandBetweenOrBeforeTheirOperands)
{
    Box *eq = laidOut(probe, parsed("a = b"), false);
    ASSERT_NE(eq, nullptr);
    EXPECT_EQ(eq->decoSlots[0].box->kind, 135);
    EXPECT_EQ(eq->decoSlots[0].x, UNIT);
    // The equals sign takes three character widths, its blanks included, so the second operand
    // starts at 4 * UNIT and the whole is 5 * UNIT wide.
    EXPECT_EQ(eq->mainSlots[1].x, UNIT + 3 * UNIT);
    EXPECT_EQ(eq->width, 5 * UNIT);

    Box *no = laidOut(probe, parsed("not a"), false);
    ASSERT_NE(no, nullptr);
    EXPECT_EQ(no->decoSlots[0].box->kind, 145);
    EXPECT_EQ(no->decoSlots[0].x, 0);
    // The prefix operator stands at 0 and its four widths cover the word and the blank after it,
    // so the operand needs no gap of its own.
    EXPECT_EQ(no->mainSlots[0].x, 4 * UNIT);

    Box *type = laidOut(probe, parsed("a::`~b`"), true);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->mainSlots[1].x, UNIT + 2 * UNIT + M3) << "\"::~\" would read as element-wise";
    // One width for a, two for the double colon and two for ~b make 5, and the separating M3
    // counts toward the total.
    EXPECT_EQ(type->width, 5 * UNIT + M3);
}

TEST_F(Blocks, OperatorClasses)
{
    // The class decides when an operand needs parentheses. A function node is judged by its callee
    // and attributes: a call reads as tightly as a name unless it is shown as an operator.
    ALGEB a = N("a"), b = N("b");
    ALGEB infix = newFUNCTION(N("+"), seq({a, b}));
    // The attribute is given bare here and inside a sequence in the next node; both forms must be
    // recognised. The first node has no attribute, so its plus sign stays an ordinary call.
    ALGEB infixPower = node(FUNCTION, {N("^"), seq({a, b}), N("displayasinfix")});
    ALGEB infixSum = node(FUNCTION, {N("+"), seq({a, b}), seq({N("displayasinfix")})});
    struct Row {
        const char *what;
        Precedence cls;
        ALGEB expr;
        Precedence expected;
    } rows[] = {
        {"a local", typePrecedence(LOCAL), node(LOCAL, {ImmInt(1)}), typePrecedence(NAME)},
        {"a lexical", typePrecedence(LEXICAL), node(LEXICAL, {ImmInt(1)}), typePrecedence(NAME)},
        {"a call", typePrecedence(FUNCTION), call("f", {a}), typePrecedence(NAME)},
        {"a dot product", typePrecedence(FUNCTION), call(".", {a, b}), typePrecedence(PROD)},
        {"&*", typePrecedence(FUNCTION), call("&*", {a, b}), typePrecedence(PROD)},
        {"+ without the attribute", typePrecedence(FUNCTION), infix, typePrecedence(NAME)},
        {"+ shown as infix", typePrecedence(FUNCTION), infixSum, typePrecedence(SUM)},
        {"^ shown as infix", typePrecedence(FUNCTION), infixPower, typePrecedence(POWER)},
        {"a call of a call", typePrecedence(FUNCTION), newFUNCTION(call("f", {a}), seq({b})), typePrecedence(NAME)},
        {"a sum", typePrecedence(SUM), sum({a, I(1)}), typePrecedence(SUM)},
    };
    for (const Row &row : rows) EXPECT_EQ(operatorClass(row.cls, row.expr), row.expected) << row.what;
}

// ------------------------------------------------------------- products

// Products as the kernel sends them (exponents in the pairs), read back
// by SymPy from their code text.
TEST_F(Blocks, ProductsOfPairsShowTheirDenominatorByMagnitude)
{
    // Operands of prod alternate between a factor and its exponent, so {x, 1, y, -2} is x times y
    // to the power -2.
    ALGEB x = N("x"), y = N("y");
    ALGEB twoThirds = node(RATIONAL, {ImmInt(2), ImmInt(3)}), minusHalf = node(RATIONAL, {ImmInt(-1), ImmInt(2)});
    // The sign of the exponent picks the side of the slash and only its magnitude is written: y
    // with -3 becomes y^3 below. A fraction as exponent is enclosed, as in x^(2/3), a sum as
    // factor too, but a nested product runs on without parentheses. Nothing is cancelled, so x*y/x
    // stays as it is.
    struct Row {
        ALGEB expr;
        const char *shown;
        const char *sympy;
    } rows[] = {
        {prod({x, I(1), y, I(-2)}), "x/(y^2)", "x/y^2"},
        {prod({x, I(2), y, I(-3)}), "x^2/(y^3)", "x^2/y^3"},
        {prod({I(2), I(1), x, I(-1), y, I(-1)}), "2/(x*y)", "2/(x*y)"},
        {prod({x, I(-2)}), "1/(x^2)", "1/x^2"},
        {prod({x, twoThirds, y, I(-1)}), "x^(2/3)/y", "x^(2/3)/y"},
        {prod({x, minusHalf}), "1/(x^(1/2))", "1/sqrt(x)"},
        {prod({sum({x, I(1), y, I(1)}), I(1), y, I(-1)}), "(x + y)/y", "(x+y)/y"},
        {prod({prod({x, I(1), y, I(1)}), I(1), x, I(-1)}), "x*y/x", "y"},
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Row &row : rows) {
        // Taken before rendering and compared after it, so a layout that reorders the node's pairs
        // or writes magnitudes back into it makes the test fail.
        std::string before = dotMOf(row.expr);
        std::string shown = codeTextOf(row.expr);
        EXPECT_EQ(shown, row.shown);
        EXPECT_EQ(dotMOf(row.expr), before);
        pairs.emplace_back(row.sympy, shown);
    }
#ifdef TAVIX_SYMPY_CHECKS
    // The texts are compared in any build; the check of their mathematical meaning is compiled in
    // only when this macro is defined.
    expectSympyEqual(pairs);
#endif
}

// A complex number shows as a sum (1 + 2 I) or as a product (2 I): beside a
// slash it takes the parentheses those take, or (1 + 2*I)/x reads back as
// 1 + 2*I/x and x/(2*I) as x/2*I, which is x*I/2.
TEST_F(Blocks, AComplexFactorBesideASlashIsEnclosedAsItShows)
{
    ALGEB x = N("x"), y = N("y");
    // Two parts are the real and the imaginary one; a single part is purely imaginary. That is why
    // {1, 2} shows as a sum and {2} as a product.
    auto C = [](std::initializer_list<ALGEB> parts) { return node(COMPLEX, parts); };
    ALGEB both = C({I(1), I(2)}), twoI = C({I(2)});
    struct Row {
        ALGEB expr;
        const char *shown;
        const char *sympy;
    } rows[] = {
        {prod({both, I(1), x, I(-1)}), "(1 + 2*I)/x", "(1+2*I)/x"},
        {prod({x, I(1), both, I(-1)}), "x/(1 + 2*I)", "x/(1+2*I)"},
        {prod({both, I(-1)}), "1/(1 + 2*I)", "1/(1+2*I)"},
        {prod({x, I(1), twoI, I(-1)}), "x/(2*I)", "x/(2*I)"},
        {prod({x, I(1), C({node(RATIONAL, {I(1), I(2)})}), I(-1)}), "x/(1/2*I)", "2*x/I"},
        {prod({twoI, I(1), x, I(-1)}), "2*I/x", "2*I/x"},
        {prod({x, I(1), C({I(1)}), I(-1)}), "x/I", "x/I"},
        {prod({x, I(1), C({I(-2)}), I(-1)}), "x/(-2*I)", "x/(-2*I)"},
        {prod({C({I(-1), I(2)}), I(1), x, I(-1)}), "(-1 + 2*I)/x", "(-1+2*I)/x"},
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Row &row : rows) {
        std::string shown = codeTextOf(row.expr);
        EXPECT_EQ(shown, row.shown);
        pairs.emplace_back(row.sympy, shown);
    }
#ifdef TAVIX_SYMPY_CHECKS
    expectSympyEqual(pairs);
#endif
    // too wide for a bar, in two dimensions
    XPPArgs narrow = cellArgs();
    // So narrow a page leaves no room for a built-up quotient, and the one-line form must enclose
    // the sum above as well as the two factors below.
    narrow.pageWidth = 6;
    EXPECT_EQ(shownWith(prod({both, I(1), x, I(-1), y, I(-1)}), false, narrow), "(1 + 2 I)/(x y)");
}

TEST_F(Blocks, ProductsOnCharacterCells)
{
    ALGEB x = N("x"), unit = node(COMPLEX, {ImmInt(1)});
    // A number right after another number is enclosed, or 2 and 3 side by side could pass for one
    // figure. In the long row of 15 factors that applies to 3 and 7 but not to 5, which follows h.
    // An exponent raised over x takes a column of its own, so the gap before y looks one wider.
    struct Row {
        const char *what;
        ALGEB expr;
        const char *rows;
    } rows[] = {
        {"the imaginary unit goes last", prod({unit, I(1), x, I(1)}), "x I"},
        {"two numbers never touch", parsed("2*3*x"), "2 (3) x"},
        {"a number after a name may", parsed("2*x*3"), "2 x 3"},
        {"a row longer than twelve factors, powers raised",
         parsed("2*3*x^2*y*z*a*b*c*d*e*f*g*h*5*7"), "       2\n2 (3) x  y z a b c d e f g h 5 (7)"},
        {"built up", parsed("a/(b*c)"), " a\n---\nb c"},
        {"one cell over one cell stays on a line", parsed("a/b"), "a/b"},
        {"1 for an empty numerator", prod({x, I(-1), N("y"), I(-1)}), " 1\n---\nx y"},
        {"the denominator's exponents by magnitude", prod({x, I(1), N("y"), I(-2)}), " x\n----\n  2\n y"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::string before = dotMOf(row.expr);
        EXPECT_EQ(charRowsOf(row.expr), row.rows);
        EXPECT_EQ(dotMOf(row.expr), before) << "the node is not reordered";
    }
}

// The leaves of a quotient, laid out one after another: each group's lone
// factor keeps its form unless it is a negative number, two numbers of a
// group never touch, a name with attributes still shows its module, and a
// leaf met again is the box met before.
TEST_F(Blocks, AQuotientsLeavesTakeTheirPositionsLimits)
{
    ALGEB x = N("x"), y = N("y");
    // A local name whose attribute names the module M; it must show as M:-f inside a quotient as
    // it would elsewhere.
    ALGEB member = newLocalName("f", 0, node(EQUATION, {lumoNamesState[126], N("M")}));
    // Each quotient is checked as code text and as character rows, since the two forms enclose by
    // different rules: code text writes 2*3 above the slash where the cells write 2 (3). A
    // negative number takes parentheses even when it is alone in its group.
    struct Row {
        const char *what;
        ALGEB expr;
        const char *codeText;
        const char *rows;
    } rows[] = {
        {"a lone positive denominator", prod({N("ab"), I(1), I(2), I(-1)}), "ab/2", " ab\n----\n 2"},
        {"a lone negative denominator", prod({x, I(1), I(-2), I(-1)}), "x/(-2)", " x\n----\n(-2)"},
        {"a lone negative numerator", prod({I(-3), I(1), x, I(-1)}), "(-3)/x", "(-3)\n----\n x"},
        {"a negative number among factors", prod({I(-3), I(1), y, I(1), x, I(-1)}), "(-3)*y/x",
         "(-3) y\n------\n  x"},
        {"numbers meet in the numerator", prod({I(2), I(1), I(3), I(1), x, I(-1)}), "2*3/x", "2 (3)\n-----\n  x"},
        {"numbers meet in the denominator", prod({x, I(1), I(2), I(-1), I(3), I(-1)}), "x/(2*(3))",
         "  x\n-----\n2 (3)"},
        {"a module's member", prod({member, I(1), y, I(-1)}), "M:-f/y", "M:-f\n----\n y"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(codeTextOf(row.expr), row.codeText);
        EXPECT_EQ(charRowsOf(row.expr), row.rows);
    }

    Box *root = laidOut(cells, prod({x, I(1), y, I(1), x, I(-1)}), false);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->mainCount, 3);
    // Box addresses are compared, not contents. Since one box may stand in several slots, its
    // position has to live in the slot, and changing a laid-out box would change it wherever it is
    // used.
    EXPECT_EQ(root->mainSlots[2].box, root->mainSlots[0].box) << "x over x is one box";
}

// One factor over one factor, whichever of the node's pairs holds the
// numerator: raised factors keep their exponents by magnitude, a negative
// number alone in its group takes parentheses, a sum stays bare over the
// bar and is enclosed under a slash, and each slot's path names the pair
// its factor came from.
TEST_F(Blocks, OneFactorOverOne)
{
    ALGEB x = N("x"), y = N("y");
    // Operands of sum alternate between a term and its coefficient, so this is 2 y + 3, the 3
    // being a term with coefficient 1.
    ALGEB top = sum({x, I(1), I(1), I(1)}), bottom = sum({y, I(2), I(3), I(1)});
    // The first two rows hold the same pairs in opposite order and must draw alike, so the side is
    // chosen by the exponent's sign and not by the position. With a page 14 wide, the eight-letter
    // name no longer fits over a bar, and the sum below the slash gains parentheses.
    struct Row {
        const char *what;
        ALGEB expr;
        const char *rows;
        int pageWidth;   // 0: the default
    } rows[] = {
        {"the numerator's pair first", prod({top, I(1), bottom, I(-1)}), " x + 1\n-------\n2 y + 3", 0},
        {"the denominator's pair first", prod({bottom, I(-1), top, I(1)}), " x + 1\n-------\n2 y + 3", 0},
        {"both raised", prod({y, I(-3), x, I(2)}), "  2\n x\n----\n  3\n y", 0},
        {"a negative number under a name", prod({I(-7), I(-1), x, I(1)}), " x\n----\n(-7)", 0},
        {"too wide for a bar", prod({bottom, I(-1), N("abcdefgh"), I(1)}), "abcdefgh/(2 y + 3)", 14},
        // The one negative sum, -infinity, is negative alone under a bar;
        // other sums of one term, negated or not, keep their form.
        {"-infinity under a name", prod({x, I(1), sum({N("infinity"), I(-1)}), I(-1)}),
         "     x\n-----------\n(-infinity)", 0},
        {"-infinity over a name", prod({sum({N("infinity"), I(-1)}), I(1), x, I(-1)}),
         "(-infinity)\n-----------\n     x", 0},
        {"-y under a name", prod({x, I(1), sum({y, I(-1)}), I(-1)}), " x\n----\n -y", 0},
        {"-2 infinity under a name", prod({x, I(1), sum({N("infinity"), I(-2)}), I(-1)}),
         "     x\n-----------\n-2 infinity", 0},
        {"infinity under a name", prod({x, I(1), sum({N("infinity"), I(1)}), I(-1)}), "   x\n--------\ninfinity", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        XPPArgs args = cellArgs();
        if (row.pageWidth) args.pageWidth = row.pageWidth;
        EXPECT_EQ(shownWith(row.expr, false, args), row.rows);
    }

    FmtInfo *ctx = newFmtInfo(nullptr);
    // Must be set before the layout, since the paths checked below are recorded while the boxes
    // are made.
    ctx->keepPaths = 1;
    Box *root = laidOut(ctx, prod({y, I(-1), x, I(1)}), false);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->mainCount, 2);
    EXPECT_EQ(root->mainSlots[0].box->dag, x);
    // Paths count words after the header: the pairs y, -1 and x, 1 occupy words 1 to 4, so x is
    // word 3 and y word 1. The slots are in display order, numerator first, which is why the two
    // numbers come out reversed.
    EXPECT_EQ(slotPathEntry(&root->mainSlots[0], 0), 3) << "x is the node's second pair";
    EXPECT_EQ(root->mainSlots[1].box->dag, y);
    EXPECT_EQ(slotPathEntry(&root->mainSlots[1], 0), 1);
    deleteFmtInfo(ctx);
}

// Past the few bars a small result makes, quotients of one length share
// one bar, which stays as long as each of them; a bar whose length falls in
// the same place of the layout's kept bars is a bar of its own length.
TEST_F(Blocks, QuotientsOfOneLengthShareTheirBar)
{
    ALGEB x = N("x"), y = N("y");
    // Builds numerator / (y + c). With a single digit for c the denominator is 5 columns wide, and
    // so is a numerator like x + 1.
    auto over = [&](ALGEB numerator, int64_t c) { return prod({numerator, I(1), sum({y, I(1), I(c), I(1)}), I(-1)}); };
    // 26 letters and 11 more make 37, which is 5 + 32 and so falls in the same place among the
    // kept bars as a length of 5.
    ALGEB wide = N("abcdefghijklmnopqrstuvwxyzabcdefghijk");
    const int few = 16;
    std::vector<ALGEB> items;
    // k % 9 + 1 stays between 1 and 9, so these sums keep to one digit and the bars to 5 columns.
    for (int k = 1; k <= few; k++) items.push_back(over(sum({x, I(1), I(k % 9 + 1), I(1)}), k % 9 + 1));
    // Then bars of 5, 5, 37 (5 + 32) and 5 again.
    for (ALGEB q : {over(sum({x, I(1), I(1), I(1)}), 1), over(sum({x, I(1), I(2), I(1)}), 3), over(wide, 4),
                    over(sum({x, I(1), I(4), I(1)}), 5)})
        items.push_back(q);
    // The size passed in counts the header word as well, which is why the elements are stored from
    // word 1 on.
    ALGEB elements = newl2((ALGEB)items.size() + 1, HDR(EXPSEQ));
    for (size_t i = 0; i < items.size(); i++) DAGWords(elements)[1 + i] = items[i];
    Box *root = laidOut(cells, node(LIST, {elements}), false);
    ASSERT_NE(root, nullptr);
    std::vector<const Box *> quotients;
    // Walks the tree with an explicit stack. Children are pushed last to first so that they are
    // popped first to last, and quotients[i] is then the box of items[i]; the index checks below
    // depend on that.
    std::vector<const Box *> pending{root};
    while (!pending.empty()) {
        const Box *b = pending.back();
        pending.pop_back();
        if (b->kind == PROD) quotients.push_back(b);
        for (int32_t i = b->mainCount - 1; i >= 0; i--)
            if (b->mainSlots[i].box) pending.push_back(b->mainSlots[i].box);
    }
    ASSERT_EQ(quotients.size(), items.size());
    for (size_t i = 0; i < quotients.size(); i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(quotients[i]->decoCount, 1);
        const Box *bar = quotients[i]->decoSlots[0].box;
        EXPECT_EQ(bar->kind, GLYPH_FRACTION_BAR);
        // Index few + 2 is the wide quotient. A bar found by its place alone, without comparing
        // lengths, would come out 5 long here, or 37 for the quotient after it.
        EXPECT_EQ(bar->width, i == few + 2 ? 37 : 5);
        EXPECT_EQ(bar->width, quotients[i]->width);
    }
    EXPECT_NE(quotients[0]->decoSlots[0].box, quotients[1]->decoSlots[0].box) << "a few bars are each their own";
    EXPECT_EQ(quotients[few]->decoSlots[0].box, quotients[few + 1]->decoSlots[0].box);
    // The bar of 37 took over the shared place, so the last quotient gets a new bar of 5 and not
    // the earlier one.
    EXPECT_NE(quotients[few + 3]->decoSlots[0].box, quotients[few]->decoSlots[0].box);
}

// Too wide to build up: the slash, with the denominator in parentheses.
TEST_F(Blocks, AQuotientTooWideForABarTakesASlash)
{
    XPPArgs args;
    DefaultXPPArgs(1, &args, nullptr);
    args.pageWidth = 14;   // room for constructs 3 wide
    FmtInfo *ctx = newFmtInfo(nullptr);
    // The numerator is 4 columns, one more than the limit, so the slash form is used. In the
    // second call the wider group, b c, is exactly 3 and still fits. The root box is read before
    // the context formats again.
    ASSERT_EQ(FormatDAG(ctx, parsed("abcd/(b*c)"), &args), (XPPErrorCode)XPP_OK);
    EXPECT_EQ(BoxText(ctx->layout->root.box).text(), "abcd/(b c)");
    ASSERT_EQ(FormatDAG(ctx, parsed("a/(b*c)"), &args), (XPPErrorCode)XPP_OK);
    EXPECT_EQ(BoxText(ctx->layout->root.box).text(), " a\n---\nb c");
    deleteFmtInfo(ctx);
}

// The built-up form from the metrics; then a tall denominator in the
// one-line form gets stretchy parentheses that know each other.
TEST_F(Blocks, QuotientGeometryAndLinkedParentheses)
{
    ALGEB q = parsed("a/(b*c)");
    Box *root = laidOut(probe, q, false);
    ASSERT_NE(root, nullptr);
    // From the top down: M9, the numerator of height M0, the bar, M10 to the baseline, and M9
    // again before the denominator. The baseline thus lies M10 below the top of the bar.
    const int numHeight = M0, barY = M9 + numHeight, ascent = barY + M10, denTop = ascent + M9;
    // The denominator is two names with a gap of M4 between them, and another M4 is shared between
    // its two ends, half on each side. The bar covers that margin as well.
    const int denWidth = UNIT + M4 + UNIT, v = M4;
    EXPECT_EQ(root->ascent, ascent);
    EXPECT_EQ(root->height, denTop + M0);
    EXPECT_EQ(root->width, denWidth + v);
    EXPECT_EQ(root->mainSlots[0].x, v / 2 + (denWidth - UNIT) / 2) << "the narrower group centred";
    EXPECT_EQ(root->mainSlots[1].y, denTop);
    EXPECT_EQ(root->mainSlots[1].x, v / 2);
    ASSERT_EQ(root->decoCount, 1);
    EXPECT_EQ(root->decoSlots[0].box->kind, GLYPH_FRACTION_BAR);
    EXPECT_EQ(root->decoSlots[0].y, barY);
    EXPECT_EQ(root->decoSlots[0].box->width, root->width);
    EXPECT_TRUE(root->flags & BOX_MAY_OVERRUN);

    // x /~ (a/(b*c)): element-wise, so on one line.
    BoxSlot slot{};
    Box *out = nullptr;
    // The calls run inside run() because a layout may be abandoned midway. A failure there is
    // recorded but does not leave the test body, so the variables it assigns are initialised
    // beforehand.
    run([&] {
        out = allocBox(probe, PROD, 0);
        slot.box = out;
        // The quotient q is passed as a single factor with exponent -1, so it stays whole below
        // the slash and its full height sets that of the parentheses.
        layoutProduct(probe, out, prod({N("x"), I(1), q, I(-1)}), 0, 0, 1);
    });
    const BoxSlot *open = nullptr, *close = nullptr;
    for (int32_t i = 0; i < out->decoCount; i++) {
        if (out->decoSlots[i].box->kind == GLYPH_STRETCHY_LPAREN) open = &out->decoSlots[i];
        if (out->decoSlots[i].box->kind == GLYPH_STRETCHY_RPAREN) close = &out->decoSlots[i];
    }
    ASSERT_TRUE(open && close);
    // A partner is a pointer to a slot and not to a box, so it also gives the other bracket's
    // position. The slot array has to stay where it is once the two are linked.
    EXPECT_EQ(open->box->partner, close);
    EXPECT_EQ(close->box->partner, open);
    EXPECT_EQ(open->box->height, root->height) << "sized to the denominator";
    EXPECT_EQ(out->decoSlots[0].box->kind, 159) << "the element-wise slash first";
}

// Lists and calls around tall content get stretchy brackets in pairs on a
// typeset device, plain ones on character cells.
TEST_F(Blocks, TallContentStretchesBracketsInLinkedPairs)
{
    // The last column concerns cells, where grouping parentheses around a tall operand stretch but
    // those of a call, though drawn with the same glyphs on the probe, stay plain.
    struct Row {
        const char *text;
        int open, close;
        bool stretchesOnCells;
    } rows[] = {{"[a/(b*c)]", GLYPH_STRETCHY_LBRACKET, GLYPH_STRETCHY_RBRACKET, false},
                {"{a/(b*c)}", GLYPH_STRETCHY_LBRACE, GLYPH_STRETCHY_RBRACE, false},
                {"f(a/(b*c))", GLYPH_STRETCHY_LPAREN, GLYPH_STRETCHY_RPAREN, false},
                {"(a/(b*c))::t", GLYPH_STRETCHY_LPAREN, GLYPH_STRETCHY_RPAREN, true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        Box *root = laidOut(probe, parsed(row.text), false);
        ASSERT_NE(root, nullptr);
        // In the type row the parentheses belong to the left operand, so the check moves down to
        // that box.
        if (root->kind == DCOLON) root = root->mainSlots[0].box;
        const BoxSlot *first = &root->decoSlots[0], *last = &root->decoSlots[root->decoCount - 1];
        EXPECT_EQ(first->box->kind, row.open);
        EXPECT_EQ(last->box->kind, row.close);
        EXPECT_EQ(first->box->partner, last);
        EXPECT_EQ(last->box->partner, first);
        // Plain brackets are kept up to a content height of M0 + M11, so a stretched one is at
        // least that tall.
        EXPECT_GE(first->box->height, M0 + M11);

        Box *plain = laidOut(cells, parsed(row.text), false);
        ASSERT_NE(plain, nullptr);
        if (plain->kind == DCOLON) plain = plain->mainSlots[0].box;
        EXPECT_EQ(plain->decoSlots[0].box->kind >= GLYPH_STRETCHY_LPAREN, row.stretchesOnCells)
            << "only parentheses stretch on cells";
    }
}

// Brackets stretched only as tall as their content leave the content's
// baseline the box's: what stands beside a parenthesised fraction with a
// power over its bar, or after a matrix row holding a power, is level with
// the bar or the row's cells, not a row above them.
TEST_F(Blocks, BracketsAsTallAsTheirContentKeepItsBaseline)
{
    const struct {
        const char *text;
        int pageWidth;
    } rows[] = {{"w*(x^2/y+1)*z", 79},
                {"(x^2/y+1)^2*z", 79},
                {"[MATRIX([[aaaaaaaaaaaaaa, b], [(ccccccccccccc)^y, d]]), w]", 20}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        XPPArgs args = cellArgs();
        args.pageWidth = row.pageWidth;
        FmtInfo *ctx = newFmtInfo(nullptr);
        Box *root = laidOut(ctx, parsed(row.text), false, &args);
        ASSERT_NE(root, nullptr);
        int stretched = 0;
        // The lambda receives itself as an argument because a lambda with an auto type cannot name
        // itself. It descends through composite boxes and picks out those whose first decoration
        // is a stretched bracket.
        auto walk = [&](auto &self, const Box *b) -> void {
            if (!b || !isCompositeKind(b->kind)) return;
            const bool bracketed = b->decoCount >= 2 && b->decoSlots[0].box && b->decoSlots[0].box->kind >= GLYPH_STRETCHY_LPAREN &&
                                   b->decoSlots[0].box->kind <= GLYPH_STRETCHY_RBRACKET;
            for (int32_t i = 0; i < b->mainCount; i++) {
                const BoxSlot &s = b->mainSlots[i];
                // Glyphs among the main slots are passed over. For the other children, top plus
                // ascent must equal the box's own ascent, which is what keeps neighbours outside
                // the brackets level with the content.
                if (bracketed && s.box->kind < GLYPH_FIRST) {
                    EXPECT_EQ(s.y + s.box->ascent, b->ascent) << "slot " << i << " of a box of kind " << b->kind;
                }
                self(self, s.box);
            }
            stretched += bracketed;
        };
        walk(walk, root);
        // Without a stretched bracket the walk would have compared nothing and the test would pass
        // emptily.
        EXPECT_GT(stretched, 0);
        deleteFmtInfo(ctx);
    }
    std::string drawn;
    auto put = [](void *data, int ch) { *static_cast<std::string *>(data) += (char)ch; return 0; };
    XPPArgs args = cellArgs();
    args.pageWidth = 20;
    ASSERT_EQ(xppChar(parsed("w*(x^2/y+1)*z"), &args, put, nullptr, 0, &drawn), XPP_OK);
    // The content is four rows: exponent, x, bar and y. The bar is the third, and w and z must
    // stand there; centring the brackets on their own height would move them off it. The newline
    // put in front only lines up the picture in the source.
    EXPECT_EQ("\n" + drawn, "\n     /  2     \\\n     | x      |\n   w |---- + 1| z\n     \\ y      /\n")
        << "w and z on the bar's row";
}

// On a typeset device an index is a subscript; on character cells, in code
// text or when empty it is in brackets.
TEST_F(Blocks, AnIndexIsASubscriptWhereScriptsAreDrawn)
{
    Box *ref = laidOut(probe, parsed("T[i]"), false);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->decoCount, 0);
    // The offsets are those of a subscript on a name in the placeScript table, and with no
    // decorations there are no brackets.
    EXPECT_EQ(ref->mainSlots[1].x, UNIT + M7);
    EXPECT_EQ(ref->mainSlots[1].y, M8 + M2);
    EXPECT_EQ(BoxLevel(ref->mainSlots[1].box), 1);
    // Three separate reasons for brackets: an empty index, code text, and a device without
    // scripts.
    for (auto [ctx, text, codeText] : {std::tuple{probe, "T[]", false}, {probe, "T[i]", true}, {cells, "T[i]", false}}) {
        SCOPED_TRACE(text);
        Box *b = laidOut(ctx, parsed(text), codeText);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->decoCount, 2);
        EXPECT_EQ(b->decoSlots[0].box->kind, 162);
        EXPECT_EQ(b->decoSlots[1].box->kind, 163);
        // Brackets and size are decided separately: the empty index on the probe has brackets yet
        // is still one size smaller, while code text and cells keep the full size.
        EXPECT_EQ(BoxLevel(b->mainSlots[1].box), ctx == probe && !codeText ? 1 : 0);
    }
}

// A short bracket stands on the content's baseline; the gap beside it is
// metric 12.
TEST_F(Blocks, PlainBracketsStandOnTheBaseline)
{
    Box *list = laidOut(probe, parsed("[x^y]"), false);
    ASSERT_NE(list, nullptr);
    const Box *content = list->mainSlots[0].box;
    // At this height or below the brackets stay plain; the exponent makes the content taller than
    // one line but not beyond the limit.
    EXPECT_LE(content->height, M0 + M11) << "short enough for plain brackets";
    EXPECT_EQ(list->decoSlots[0].box->kind, 162);
    // The bracket is one line of text, so it moves down until its baseline meets the content's,
    // and it does not start at the top of the box.
    EXPECT_EQ(list->decoSlots[0].y, content->ascent - TEXT_ASCENT);
    EXPECT_EQ(list->mainSlots[0].x, UNIT + M12);
    EXPECT_EQ(list->decoSlots[1].x, UNIT + M12 + content->width + M12);
    // From left to right: bracket, M12, content, M12, bracket. The brackets add width only, and
    // the ascent stays the content's own.
    EXPECT_EQ(list->width, list->decoSlots[1].x + UNIT);
    EXPECT_EQ(list->ascent, content->ascent);
}

} // namespace
