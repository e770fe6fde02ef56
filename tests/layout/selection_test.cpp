// Selections as a graphical front end makes them: rectangles between two
// marks by the boxes, selections of the expression between two marks and
// their rectangles, the comparison of selections, selections that no
// longer fit their layout, and allocation failures.
#include <functional>
#include <memory>

#include "core/memarea.h"
#include "layout/dedit.h"
#include "tests/layout/marks_fixture.h"

namespace {

// Checks how two marks in a laid-out expression become a highlighted rectangle and, when a
// selection is passed in, a path and an operand range. The usual course of a test is to lay out a
// text, find leaves or glyphs in it, put marks on them, call setXPPSelection and read
// ctx->selectionRect, ctx->selectionShown and the filled selection. Expected rectangles are worked
// out from the placed boxes of the same layout, so they don't depend on fixed character sizes.
// Marks and placements describe the layout current when they were taken, so they are fetched after
// layOut.
class Selections : public MarksTest {
public:
    // A mark in the middle of the first leaf of that text.
    XPPMark *onLeaf(const std::string &text)
    {
        const Placed p = leaf(text);
        return markAt(p.x + p.box->width / 2, p.y + p.box->height / 2);
    }
    XPPMark *onGlyph(int kind)
    {
        const Placed p = glyph(kind);
        // A quarter of the way in keeps the mark in the glyph's left half: a glyph 8 wide at x =
        // 40 is marked at 42.
        return markAt(p.x + p.box->width / 4, p.y + p.box->height / 2);
    }
    XPPRect rect() const { return ctx->selectionRect; }

    // A selection to fill, freed with the test.
    DagSel *newSel()
    {
        // The vector may move its unique_ptrs as it grows, but not the selections they own, so
        // pointers handed out earlier stay valid until the fixture is destroyed.
        sels_.emplace_back(dagSelNew(), dagSelDelete);
        return sels_.back().get();
    }

    // The expression a selection of one operand names.
    ALGEB selected(const DagSel *sel) const
    {
        // The path is walked from the expression of the root box; an empty path ends at that
        // expression itself.
        const ALGEB node = dagPathWalk(sel->path, root()->dag, 0);
        // Operands run from 1 to DAGLength - 1, so a sum of three terms, each with its
        // coefficient, has length 7 and operands 1 to 6. The test for first < 1 has to precede the
        // cast to ALGEB, which would turn a negative position into a huge one.
        if (!IsNode(node) || sel->first < 1 || (ALGEB)sel->first >= DAGLength(node)) return 0;
        return DAGElem(node, (size_t)sel->first);
    }

    // Copies the steps out so that a test can compare them with a literal list. The selection must
    // have a path; a copy made while memory ran out may have none.
    std::vector<int64_t> pathOf(const DagSel *sel) const
    {
        return std::vector<int64_t>(sel->path->items, sel->path->items + sel->path->count);
    }

private:
    std::vector<std::unique_ptr<DagSel, void (*)(DagSel *)>> sels_;
};

bool sameRect(const XPPRect &a, const XPPRect &b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
std::string show(const XPPRect &r)
{
    return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + ", " +
           std::to_string(r.height) + ")";
}

// Rectangles between two marks without a selection of the expression: the
// box where the marks' chains part decides.
TEST_F(Selections, RectanglesBetweenTwoMarksByTheBoxes)
{
    // The marks and the expected rectangle are functions because the table is built before any
    // case is laid out. They run after layOut and so find the boxes of their own text.
    struct Case {
        const char *what;
        const char *text;
        std::function<XPPMark *(Selections &)> a, b;
        std::function<XPPRect(Selections &)> expected;
    };
    const Case cases[] = {
        {"two terms of a sum: from the one's slot to the other's", "a + b*c - d;",
         [](Selections &t) { return t.onLeaf("b"); }, [](Selections &t) { return t.onLeaf("d"); },
         [](Selections &t) {
             // The marks part at the sum, so the highlight runs from slot to slot at the full
             // height of the root. The term b*c begins with b, which makes b.x its left edge: with
             // b at 24 and d at 60, 6 wide, the width is 60 + 6 - 24 = 42.
             const Placed b = t.leaf("b"), d = t.leaf("d");
             return XPPRect{b.x, 0, d.x + d.box->width - b.x, t.root()->height};
         }},
        {"two points in one name: the name", "f(apple, berry) + grape;",
         [](Selections &t) { return t.markInLeaf(t.leaf("apple"), 0, 1); },
         [](Selections &t) { return t.markInLeaf(t.leaf("apple"), 4, 3); },
         [](Selections &t) {
             // Both marks end in the same leaf, so its own box is the answer, with its own top and
             // height and not those of the line.
             const Placed p = t.leaf("apple");
             return XPPRect{p.x, p.y, p.box->width, p.box->height};
         }},
        {"a bracket and an operand inside the parentheses: the slot of the parenthesised factor",
         "(a + b)*(c - d);", [](Selections &t) { return t.onGlyph(133); },
         [](Selections &t) { return t.onLeaf("a"); },
         [](Selections &t) {
             // The bracket and a part at the box of the parentheses, which is a wrapper. The
             // highlight moves out to the product and takes the whole slot of its first factor.
             const BoxSlot &s = t.root()->mainSlots[0];
             return XPPRect{s.x, 0, s.box->width, t.root()->height};
         }},
        {"both operands of a sum in parentheses: the sum, not the wrapper", "(a + b)*(c - d);",
         [](Selections &t) { return t.onLeaf("c"); }, [](Selections &t) { return t.onLeaf("d"); },
         [](Selections &t) {
             // Here the chains part at the sum inside the parentheses, which is no wrapper, so the
             // brackets stay outside the rectangle.
             const Placed c = t.leaf("c"), d = t.leaf("d");
             return XPPRect{c.x, c.y, d.x + d.box->width - c.x, c.box->height};
         }},
        {"the base and the exponent of e: the whole box", "exp(a + b) + c;",
         [](Selections &t) { return t.onLeaf("e"); }, [](Selections &t) { return t.onLeaf("a"); },
         [](Selections &t) {
             const Placed e = t.boxes([](const Box *b) { return b->kind == BOX_EXPONENTIAL; }).front();
             return XPPRect{e.x, e.y, e.box->width, e.box->height};
         }},
        {"inside a box not to be entered: the whole box", "1.5e-20 + c;",
         [](Selections &t) { return t.onLeaf("0.15"); }, [](Selections &t) { return t.onLeaf("-19"); },
         [](Selections &t) {
             // The number shows as 0.15 and an exponent of -19, since 0.15 * 10^-19 = 1.5 *
             // 10^-20. Marks on these two parts can't select one of them: the box flagged
             // BOX_WHOLE is taken entire.
             const Placed f = t.boxes([](const Box *b) { return (b->flags & BOX_WHOLE) != 0; }).front();
             return XPPRect{f.x, f.y, f.box->width, f.box->height};
         }},
        {"a missing mark: the whole expression", "a + b;", [](Selections &t) { return t.onLeaf("a"); },
         [](Selections &) { return nullptr; },
         [](Selections &t) { return XPPRect{0, 0, t.root()->width, t.root()->height}; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(layOut(c.text));
        XPPMark *a = c.a(*this), *b = c.b(*this);
        ASSERT_NE(a, nullptr);
        // Reset so that the 1 expected below must come from this call and not from the case
        // before.
        ctx->selectionShown = 0;
        EXPECT_EQ(setXPPSelection(ctx, a, b, nullptr), 1);
        const XPPRect want = c.expected(*this);
        EXPECT_TRUE(sameRect(rect(), want)) << show(rect()) << " wanted " << show(want) << "\n" << dumpBoxes(root());
        EXPECT_EQ(ctx->selectionShown, 1);
        // The marks in the other order give the same.
        if (b) {
            setXPPSelection(ctx, b, a, nullptr);
            EXPECT_TRUE(sameRect(rect(), want)) << show(rect());
        }
    }
}

// A wrapper may show an expression (the order term of a series does): the
// highlight still goes to the box around it.
TEST_F(Selections, AWrapperWithAnExpressionIsPassedToo)
{
    ASSERT_TRUE(layOut("a*b*c + d;"));
    // The product sits in slot 1 of the sum; the assertion on its kind makes sure that the flag
    // set below goes on the right box.
    const BoxSlot &factors = root()->mainSlots[1];
    ASSERT_EQ(factors.box->kind, PROD);
    XPPMark *a = onLeaf("a"), *b = onLeaf("b");
    setXPPSelection(ctx, a, b, nullptr);
    // Without the flag the marks part at the product and the highlight covers only a to b, leaving
    // c out.
    EXPECT_EQ(rect().width, leaf("b").x + leaf("b").box->width - leaf("a").x);
    // Setting the flag by hand leaves the layout and both marks as they are, so any change in the
    // rectangle comes from the flag alone. The highlight then grows to the product's whole slot in
    // the sum, c included.
    factors.box->flags |= BOX_WRAPPER;
    setXPPSelection(ctx, a, b, nullptr);
    EXPECT_TRUE(sameRect(rect(), XPPRect{factors.x, 0, factors.box->width, root()->height})) << show(rect());
}

// Clearing only lowers selectionShown, so the rectangle can still be read afterwards. The last
// call passes if it returns at all with a null context.
TEST_F(Selections, ClearingHidesTheRectangleAndKeepsIt)
{
    ASSERT_TRUE(layOut("a + b;"));
    setXPPSelection(ctx, onLeaf("a"), onLeaf("b"), nullptr);
    const XPPRect before = rect();
    clearXPPSelection(ctx);
    EXPECT_EQ(ctx->selectionShown, 0);
    EXPECT_TRUE(sameRect(rect(), before));
    clearXPPSelection(nullptr);
}

// The same two marks with a selection to fill: the selection names the
// operands, and its rectangle follows them. A call box is selected whole
// this way, while the boxes alone highlight the slots between.
TEST_F(Selections, SelectionsOfTheExpressionBetweenTwoMarks)
{
    // path leads from the root expression to a node, and first to last are operand positions in
    // it. In a + b*c - d the terms stand at 1, 3 and 5 with their coefficients at 2, 4 and 6, so a
    // to d is 1 to 5 with an empty path. In (a + b)*(c - d) the second factor is operand 3 after
    // the first factor and its exponent, so c to d is path {3}, range 1 to 3.
    struct Case {
        const char *what;
        const char *text;
        const char *from, *to;
        std::vector<int64_t> path;
        int64_t first, last;
        // Cases that leave this out use the wide page; the last one sets 150 to have its sum
        // broken into lines.
        int pageWidth = 432;
    };
    const Case cases[] = {
        {"two terms of a sum (the last one's coefficient stays out)", "a + b*c - d;", "a", "d", {}, 1, 5},
        {"within a term, the term as a whole (product pairs close up)", "a + b*c - d;", "b", "c", {}, 3, 3},
        {"one name", "f(apple, berry) + grape;", "apple", "apple", {1, 2}, 1, 1},
        {"two arguments", "f(apple, berry) + grape;", "apple", "berry", {1, 2}, 1, 2},
        {"both halves of a quotient: all of it, with its unit coefficient", "a/b + c;", "a", "b", {}, 1, 2},
        {"operands of a sum in parentheses", "(a + b)*(c - d);", "c", "d", {3}, 1, 3},
        {"an equation's two sides", "x = y + 1;", "x", "y", {}, 1, 2},
        {"the first and last terms of a sum broken into lines", "a + berry*c - d^2 + f(apple, x) - q/(y + 1) + grape;",
         "a", "grape", {}, 1, 11, 150},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(layOut(c.text, c.pageWidth));
        DagSel *sel = newSel();
        ASSERT_NE(sel, nullptr);
        // Two calls of onLeaf with the same text would put both marks on one point, so a case with
        // a single name marks two different places inside the leaf. Making one side a std::string
        // compares the characters and not the pointers.
        XPPMark *a = c.from == std::string(c.to) ? markInLeaf(leaf(c.from), 0, 1) : onLeaf(c.from);
        XPPMark *b = c.from == std::string(c.to) ? markInLeaf(leaf(c.to), 2, 3) : onLeaf(c.to);
        EXPECT_EQ(setXPPSelection(ctx, a, b, sel), 1) << dumpBoxes(root());
        EXPECT_EQ(pathOf(sel), c.path);
        EXPECT_EQ(sel->first, c.first);
        EXPECT_EQ(sel->last, c.last);
        EXPECT_EQ(sel->active, 1u);
        EXPECT_EQ(ctx->selectionShown, 1);
        // Swapped marks select the same.
        DagSel *swapped = newSel();
        setXPPSelection(ctx, b, a, swapped);
        EXPECT_EQ(dagSelCompare(sel, swapped, nullptr), 0);
    }
}

TEST_F(Selections, TheTwoPathsHighlightACallDifferently)
{
    ASSERT_TRUE(layOut("int(f(x), x = 0 .. 1);"));
    ASSERT_EQ(root()->kind, BOX_CALL);
    XPPMark *a = onLeaf("f");
    // The name x is shown more than once and leaf() finds only the first, so all its leaves are
    // collected and the last one, the variable of integration, is marked.
    const std::vector<Placed> xs = boxes([](const Box *b) { return b->text && std::string(b->text) == "x"; });
    XPPMark *b = markAt(xs.back().x + 1, xs.back().y + 1);
    // Had the mark landed in another box, the rectangles below would describe a different pair of
    // leaves.
    ASSERT_EQ(endOf(b)->box, xs.back().box);
    // By the boxes: from the integrand's slot to the variable's.
    setXPPSelection(ctx, a, b, nullptr);
    const BoxSlot &integrand = root()->mainSlots[1];
    EXPECT_EQ(rect().x, integrand.x);
    // The highlight reaches the right edge of the root; what stands left of the integrand's slot
    // stays out.
    EXPECT_EQ(rect().width, root()->width - integrand.x);
    // By the expression: the call as a whole.
    DagSel *sel = newSel();
    EXPECT_EQ(setXPPSelection(ctx, a, b, sel), 1);
    // An empty path with the range 1 to DAGLength - 1 means every operand of the root expression,
    // which is how a call selected whole is written.
    EXPECT_TRUE(pathOf(sel).empty());
    EXPECT_EQ(sel->first, 1);
    EXPECT_EQ(sel->last, (int64_t)DAGLength(root()->dag) - 1);
    EXPECT_TRUE(sameRect(rect(), XPPRect{0, 0, root()->width, root()->height})) << show(rect());
}

// Every leaf of the corpus, laid out with paths: two marks on it select the
// leaf's expression, and the rectangle holds the leaf.
TEST_F(Selections, TwoMarksOnALeafSelectItsExpression)
{
    const char *const corpus[] = {
        "a + berry*c - d^2 + f(apple, x) - q/(y + 1) + grape;",
        "(a + b)*(c - d) + sin(x + y) + [u, v, w];",
        "x[1] + h(k, m) = z;",
        "apple := berry + grape*dates - endive*zest;",
    };
    for (const char *text : corpus) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(layOut(text, 150));
        // The page is narrow so that leaves fall on later lines too; on a single line the vertical
        // positions would hardly be tested.
        ASSERT_GT(lineCount(), 1);
        int checked = 0;
        for (const Placed &p : textLeaves()) {
            // Leaves without an expression have nothing to compare with, and a wrapper passes its
            // highlight on to the box around it.
            if (!p.box->dag || (p.box->flags & BOX_WRAPPER)) continue;
            SCOPED_TRACE(p.box->text);
            // The marks lie one unit inside opposite corners: a leaf at x = 20 that is 18 wide
            // gets them at 21 and 37. They differ, yet both belong to this leaf.
            XPPMark *a = markAt(p.x + 1, p.y + 1);
            XPPMark *b = markAt(p.x + p.box->width - 1, p.y + p.box->height - 1);
            ASSERT_EQ(endOf(a)->box, p.box);
            ASSERT_EQ(endOf(b)->box, p.box);
            DagSel *sel = newSel();
            ASSERT_EQ(setXPPSelection(ctx, a, b, sel), 1) << dumpBoxes(root());
            // The operand alone, or a factor with its exponent.
            EXPECT_TRUE(sel->last == sel->first || sel->last == sel->first + 1) << sel->first << ".." << sel->last;
            // Only the first operand of the range is looked up, so the check also holds when an
            // exponent follows it.
            EXPECT_EQ(selected(sel), p.box->dag);
            const XPPRect r = rect();
            // The rectangle may be larger than the leaf, as when it takes the height of a line, so
            // the test asks for containment and not equality.
            EXPECT_LE(r.x, p.x);
            EXPECT_LE(r.y, p.y);
            EXPECT_GE(r.x + r.width, p.x + p.box->width) << show(r);
            EXPECT_GE(r.y + r.height, p.y + p.box->height) << show(r);
            checked++;
        }
        // Guards against a loop that skipped nearly every leaf and so proved nothing.
        EXPECT_GT(checked, 5);
    }
}

// With paths kept, marks on b and c would give the term alone, 3 to 3. Without them the selection
// falls back to the root with all six operands, three terms and three coefficients, and the
// rectangle covers the whole root.
TEST_F(Selections, WithoutPathsTwoMarksSelectEverything)
{
    ASSERT_TRUE(layOut("a + b*c - d;", 432, false));
    DagSel *sel = newSel();
    EXPECT_EQ(setXPPSelection(ctx, onLeaf("b"), onLeaf("c"), sel), 1);
    EXPECT_TRUE(pathOf(sel).empty());
    EXPECT_EQ(sel->first, 1);
    EXPECT_EQ(sel->last, 6);
    EXPECT_EQ(sel->active, 1u);
    EXPECT_TRUE(sameRect(rect(), XPPRect{0, 0, root()->width, root()->height}));
}

TEST_F(Selections, AMissingMarkSelectsTheWholeExpression)
{
    ASSERT_TRUE(layOut("a + b*c - d;"));
    struct Case {
        bool first, second, keepPaths;
        uint32_t active;
    } cases[] = {
        {true, false, true, 1},   // a mark and the line's origin differ
        {false, false, true, 0},  // no marks: nothing between them
        {false, false, false, 1}, // without paths active in any case
    };
    for (const Case &c : cases) {
        // Only the switch in the context changes; the boxes laid out above serve all the cases.
        ctx->keepPaths = c.keepPaths;
        DagSel *sel = newSel();
        // 7 is neither of the expected values, so a call that left active alone would be noticed.
        sel->active = 7;
        EXPECT_EQ(setXPPSelection(ctx, c.first ? onLeaf("b") : nullptr, c.second ? onLeaf("d") : nullptr, sel), 1);
        EXPECT_EQ(sel->active, c.active);
        EXPECT_EQ(sel->first, 1);
        EXPECT_EQ(sel->last, 6);
        EXPECT_TRUE(sameRect(rect(), XPPRect{0, 0, root()->width, root()->height}));
    }
    // A selection already naming a node: all of that node's operands.
    ctx->keepPaths = 1;
    DagSel *sel = newSel();
    // Operand 3 of the sum is b*c, whose operands are b, 1, c, 1; all of them is therefore 1 to 4.
    // The path already in the selection is used as the starting node when a mark is missing.
    dagPathPush(sel->path, 3);
    setXPPSelection(ctx, onLeaf("b"), nullptr, sel);
    EXPECT_EQ(sel->first, 1);
    EXPECT_EQ(sel->last, 4);
}

// A result shown with labels has the definitions below it: selecting all
// of it still names every operand of the expression, whether two marks (one
// on a definition's line) or a missing mark select it, and the expression
// is what the editing calls then find selected.
TEST_F(Selections, AllOfALabelledResultSelectsTheWholeExpression)
{
    // The same long call stands four times in h so that the layout gives it a label; the assertion
    // on the root's kind confirms that it did.
    const ALGEB wide = call("g", {N("abcdefghijklmnopqrstuvw")});
    const ALGEB expr = call("h", {wide, wide, wide, wide});
    ASSERT_TRUE(layOut(expr, 432, false));
    ASSERT_EQ(root()->kind, BOX_LABELLED_ROOT);
    MemArea *area = area_create(0, "displayed");
    struct Case {
        const char *what;
        bool second;
    } cases[] = {{"two marks", true}, {"one mark", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DagSel *sel = newSel();
        // The line of h shows labels in place of its arguments, so the first leaf g belongs to the
        // definition below.
        EXPECT_EQ(setXPPSelection(ctx, onLeaf("h"), c.second ? onLeaf("g") : nullptr, sel), 1);
        EXPECT_TRUE(pathOf(sel).empty());
        EXPECT_EQ(sel->first, 1);
        // The range counts operands of the expression itself; the definitions under the labelled
        // root add nothing to it.
        EXPECT_EQ(sel->last, (int64_t)DAGLength(expr) - 1);
        EXPECT_TRUE(sameRect(rect(), XPPRect{0, 0, root()->width, root()->height}));
        DisplayedExpr shown{area, expr, sel};
        EXPECT_TRUE(DEIsFullySelected(&shown));
    }
    area_dispose(area);
}

// A result of 0 means equal, -1 and 1 mean that the first selection lies before or after the
// second, and -2 that two ranges of one node overlap. Where one path continues past the other, its
// next step is held against the other's range: {2, 3, 1} against {2} with 2 to 4 gives step 3,
// which is inside, so contained is 1. Step 5 lies after the range and step 1 before it, and
// neither is contained. Ranges of the same node never set contained here, even when one holds the
// other.
TEST_F(Selections, CompareTable)
{
    struct Sel {
        std::vector<int64_t> path;
        int64_t first, last;
    };
    struct Case {
        const char *what;
        Sel a, b;
        int result;
        int contained;
    } cases[] = {
        {"equal", {{1, 2}, 3, 5}, {{1, 2}, 3, 5}, 0, 0},
        {"disjoint ranges of one node", {{1}, 1, 2}, {{1}, 3, 4}, -1, 0},
        {"overlapping ranges of one node", {{1}, 1, 3}, {{1}, 3, 4}, -2, 0},
        {"one range inside the other", {{1}, 2, 2}, {{1}, 1, 4}, -2, 0},
        {"different branches", {{1, 2}, 1, 1}, {{1, 3}, 1, 1}, -1, 0},
        {"different branches, deeper on one side", {{2}, 1, 1}, {{1, 5, 6}, 1, 1}, 1, 0},
        {"ancestor's range holds the other", {{2, 3, 1}, 1, 1}, {{2}, 2, 4}, 1, 1},
        {"ancestor's range ends before", {{2, 5}, 1, 1}, {{2}, 2, 4}, 1, 0},
        {"ancestor's range starts after", {{2, 1}, 1, 1}, {{2}, 2, 4}, -1, 0},
        {"the whole expression holds everything", {{3}, 1, 1}, {{}, 1, 6}, 1, 1},
    };
    // These selections don't go through newSel, so the loop has to delete both itself.
    auto make = [](const Sel &s) {
        DagSel *d = dagSelNew();
        for (int64_t e : s.path) dagPathPush(d->path, e);
        d->first = s.first;
        d->last = s.last;
        return d;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DagSel *a = make(c.a), *b = make(c.b);
        // 9 is no valid answer, so the checks prove that contained is written even when the result
        // is 0.
        int contained = 9;
        EXPECT_EQ(dagSelCompare(a, b, &contained), c.result);
        EXPECT_EQ(contained, c.contained);
        contained = 9;
        // Swapping the arguments turns before into after, while equal and overlapping stay as they
        // are. contained doesn't tell which side is inside, so it is the same both ways.
        EXPECT_EQ(dagSelCompare(b, a, &contained), c.result == -2 ? -2 : -c.result);
        EXPECT_EQ(contained, c.contained);
        EXPECT_EQ(dagSelCompare(a, b, nullptr), c.result);
        dagSelDelete(a);
        dagSelDelete(b);
    }
}

TEST_F(Selections, VisualSelectionOfWholeRangesAndSigns)
{
    // -a + b + c: the leading minus is a glyph of its own before a.
    ALGEB a = N("a"), b = N("b"), c = N("c");
    // The operands are a, -1, b, 1, c, 1, so positions 1, 3 and 5 are terms and 2, 4 and 6 their
    // coefficients. The ranges below count in these positions.
    ASSERT_TRUE(layOut(sum({a, I(-1), b, I(1), c, I(1)})));
    const Placed minus = glyph(164), pa = leaf("a"), pb = leaf("b");
    // The cases only tell the sign and the term apart if the sign really stands to the left of a.
    ASSERT_LT(minus.x, pa.x);
    // x is the expected left edge and right the expected right edge. Range 1 to 1 leaves the
    // coefficient -1 out, but still begins at the sign, because that coefficient shows as nothing
    // else. Range 3 to 4 begins at b itself and leaves the plus sign out.
    struct Case {
        const char *what;
        int64_t first, last;
        int x, right;
    } cases[] = {
        {"the whole expression", 1, 6, 0, root()->width},
        {"a range starting at a minus term starts at the sign", 1, 4, minus.x, pb.x + pb.box->width},
        {"the minus term alone, its coefficient not shown", 1, 1, minus.x, pa.x + pa.box->width},
        {"a range without the first term", 3, 4, pb.x, pb.x + pb.box->width},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        DagSel *sel = newSel();
        sel->first = k.first;
        sel->last = k.last;
        sel->active = 1;
        ctx->selectionShown = 0;
        EXPECT_EQ(dagSelSetVisualSelection(ctx, sel), 1);
        EXPECT_EQ(rect().x, k.x);
        EXPECT_EQ(rect().x + rect().width, k.right);
        EXPECT_EQ(rect().y, 0);
        EXPECT_EQ(rect().height, root()->height);
        EXPECT_EQ(ctx->selectionShown, 1);
    }
    // -2 a + b: with its coefficient shown, the term alone starts at itself.
    ASSERT_TRUE(layOut(sum({a, I(-2), b, I(1)})));
    DagSel *sel = newSel();
    // dagSelNew leaves active at 0, and it stays so here: the rectangle is worked out and 1
    // returned, but nothing is shown.
    sel->first = sel->last = 1;
    EXPECT_EQ(dagSelSetVisualSelection(ctx, sel), 1);
    EXPECT_EQ(rect().x, leaf("a").x);
    EXPECT_EQ(ctx->selectionShown, 0) << "an inactive selection is not shown";
    // With operand 2 the range takes in the coefficient -2, so the rectangle now starts at its
    // minus sign.
    sel->last = 2;
    EXPECT_EQ(dagSelSetVisualSelection(ctx, sel), 1);
    EXPECT_EQ(rect().x, glyph(164).x);
    // No selection hides it.
    EXPECT_EQ(dagSelSetVisualSelection(ctx, nullptr), 0);
    EXPECT_EQ(ctx->selectionShown, 0);
}

TEST_F(Selections, AStaleSelectionGivesNoRectangle)
{
    ASSERT_TRUE(layOut("f(apple, g(berry, grape)) + c;"));
    DagSel *sel = newSel();
    setXPPSelection(ctx, onLeaf("berry"), onLeaf("grape"), sel);
    // Step 1 is the call of f in the sum, 2 its argument sequence, 2 the call of g in that
    // sequence, and 2 the arguments of g.
    ASSERT_EQ(pathOf(sel), (std::vector<int64_t>{1, 2, 2, 2}));
    const XPPRect before = rect();
    // The front end laid out another expression and kept the selection.
    ASSERT_TRUE(layOut("a + b;"));
    // The new layout may have touched the rectangle. Putting the old one back lets the check below
    // show that a failed call leaves it alone.
    ctx->selectionRect = before;
    EXPECT_EQ(dagSelSetVisualSelection(ctx, sel), 0);
    EXPECT_TRUE(sameRect(rect(), before));
    // A range that outruns the node, and one with nothing laid out.
    sel->path->count = 0;
    // The emptied path now names the sum a + b, which has only the four operands a, 1, b, 1, so a
    // range up to 9 can't be met.
    sel->first = 1;
    sel->last = 9;
    EXPECT_EQ(dagSelSetVisualSelection(ctx, sel), 0);
    EXPECT_EQ(dagSelSetVisualSelection(nullptr, sel), 0);
}

TEST_F(Selections, MarksOfALayoutWhoseLinesWereLostStillSelect)
{
    ASSERT_TRUE(layOut("a + b*c - d;"));
    XPPMark *a = onLeaf("b"), *b = onLeaf("d");
    DagSel *withLines = newSel();
    setXPPSelection(ctx, a, b, withLines);
    const XPPRect r = rect();
    // Breaking again fails for memory: the boxes stay, the lines are gone.
    {
        // No request is granted, so breaking fails at its first one. The block ends the shortage
        // before the selections below, which need memory again.
        FailingMemory failing(0);
        ASSERT_NE(LineBreak(ctx), 0u);
    }
    ASSERT_EQ(lineCount(), 0);
    DagSel *without = newSel();
    // The same marks give the same path, range and rectangle, so selecting works from the boxes
    // and doesn't need the lines.
    EXPECT_EQ(setXPPSelection(ctx, a, b, without), 1);
    EXPECT_EQ(dagSelCompare(withLines, without, nullptr), 0);
    EXPECT_EQ(without->active, 1u);
    EXPECT_TRUE(sameRect(rect(), r));
    EXPECT_EQ(setXPPSelection(ctx, a, nullptr, without), 1);
    EXPECT_EQ(without->active, 1u);
    // Turning a mark into coordinates does need the lines. The odd starting value shows that x is
    // left unwritten without them.
    int x = 12345;
    resolveXPPMark(ctx, a, 0, &x, nullptr, nullptr, nullptr);
    EXPECT_EQ(x, 12345);
}

TEST_F(Selections, LifeCycleCopiesAndAllocationFailures)
{
    DagSel *sel = dagSelNew();
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->path->count, 0);
    EXPECT_EQ(sel->active, 0u);
    EXPECT_EQ(sel->first, 0);
    EXPECT_EQ(sel->last, 0);
    for (int64_t e : {2, 4, 1}) dagPathPush(sel->path, e);
    sel->first = 3;
    sel->last = 5;
    sel->active = 1;
    DagSel *copy = dagSelCopy(sel);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(dagSelCompare(sel, copy, nullptr), 0);
    // The copy gets room for exactly the three steps in use.
    EXPECT_EQ(copy->path->capacity, 3);
    // The steps must have storage of their own; otherwise writing 7 into the copy would also
    // change the original's first step, 2.
    EXPECT_NE(copy->path->items, sel->path->items);
    dagPathSet(copy->path, 0, 7);
    EXPECT_EQ(sel->path->items[0], 2);
    // Going up drops the last step of the path and makes it the selected operand: {7, 4, 1}
    // becomes {7, 4} with the range 1 to 1, and the old range 3 to 5 is lost.
    dagSelUp(copy);
    EXPECT_EQ(copy->path->count, 2);
    EXPECT_EQ(copy->first, 1);
    EXPECT_EQ(copy->last, 1);
    dagSelDelete(copy);
    EXPECT_EQ(dagSelCopy(nullptr), nullptr);
    dagSelDelete(nullptr);
    {
        // One request is granted, enough for the selection but not for its path. The copy still
        // comes back with its range and a null path, so callers must check the path, and deleting
        // such a copy must work.
        FailingMemory failing(1);
        DagSel *pathless = dagSelCopy(sel);
        ASSERT_NE(pathless, nullptr);
        EXPECT_EQ(pathless->path, nullptr);
        EXPECT_EQ(pathless->first, 3);
        dagSelDelete(pathless);
    }
    // Unlike a copy, a new selection is all or nothing: it is null whether the first request fails
    // or the second.
    for (int grant : {0, 1}) {
        FailingMemory failing(grant);
        EXPECT_EQ(dagSelNew(), nullptr);
    }
    dagSelDelete(sel);

    // Selecting while the path cannot grow gives 0 and leaks nothing.
    ASSERT_TRUE(layOut("f(apple, g(berry, grape)) + c;"));
    XPPMark *a = onLeaf("berry"), *b = onLeaf("grape");
    for (int grant = 0; grant < 6; grant++) {
        // Made before the failures start, so that the requests refused are those of
        // setXPPSelection. The path to these marks has four steps, which gives it reason to grow,
        // and each round lets one more request through.
        DagSel *s = newSel();
        FailingMemory failing(grant);
        setXPPSelection(ctx, a, b, s);
    }
}

} // namespace
