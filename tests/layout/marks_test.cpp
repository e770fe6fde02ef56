// Marks as a graphical front end uses them, on a device whose characters
// are of uneven widths: clicks land before the character whose middle lies
// right of the point and resolve back to that boundary on every line of a
// layout broken into several, glyphs by halves, the indent and the pieces
// of split leaves; walks from leaf to leaf; line lookup; line numbers from
// outside; allocation failures.
#include <limits.h>

#include "tests/layout/marks_fixture.h"

namespace {

// Expressions broken into several lines at the narrow page width.
const char *const kCorpus[] = {
    "a + berry*c - d^2 + f(apple, x) - 1/(y + 1) + grape;",
    "(a + b)*(c - d) + exp(x + y) + sqrt(z + 1) + [u, v, w];",
    "if a then b := c + d; e := f else g end if;",
    "x[1] + sin(thyme)^2 + g() + h(k, m) = 0;",
};
constexpr int kNarrow = 150;

// The widths of the first k characters of a text on the uneven device.
int widthOfStart(const std::string &text, size_t k) { return unevenTextWidth(text.substr(0, k)); }

// Whether a leaf lies wholly inside one line's window (not split).
bool wholeOnOneLine(const FmtInfo *ctx, const Placed &p)
{
    for (int i = 0; i < ctx->layout->lineCount; i++) {
        const XPPLine *l = ctx->layout->lines[i];
        if (l->split.leaf == p.box) return false;
        const int left = l->originX + l->windowLeft, right = l->originX + l->windowRight;
        if (p.x >= left && p.x + p.box->width <= right) return true;
    }
    return false;
}

class Marks : public MarksTest {};

TEST_F(Marks, ClicksInTextLeavesLandBeforeTheCharacterWhoseMiddleIsRightOfThePoint)
{
    for (const char *text : kCorpus) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(layOut(text, kNarrow));
        ASSERT_GT(lineCount(), 2);
        int checked = 0;
        for (const Placed &p : textLeaves()) {
            if (!wholeOnOneLine(ctx, p)) continue;
            const std::string s = p.box->text;
            for (size_t k = 0; k < s.size(); k++) {
                for (int quarters : {1, 3}) {
                    SCOPED_TRACE(s + " character " + std::to_string(k) + " quarter " + std::to_string(quarters));
                    XPPMark *m = markInLeaf(p, k, quarters);
                    ASSERT_NE(m, nullptr);
                    const XPPMarkNode *end = endOf(m);
                    const size_t expected = quarters == 1 ? k : k + 1;
                    EXPECT_EQ(end->box, p.box);
                    EXPECT_EQ(end->isEnd, 1);
                    EXPECT_EQ(end->index, (int32_t)expected);
                    EXPECT_EQ(end->xOffset, widthOfStart(s, expected));
                    // Resolved: the leaf's start on its line plus the offset.
                    const LinePoint start = onLine(p.x, p.y);
                    int x = -1, y = -1, kind = -1, value = -1;
                    resolveXPPMark(ctx, m, start.line, &x, &y, &kind, &value);
                    EXPECT_EQ(x, start.x + widthOfStart(s, expected));
                    EXPECT_EQ(y, start.y);
                    EXPECT_EQ(kind, 2);
                    EXPECT_EQ(value, p.box->height);
                    checked++;
                }
            }
        }
        EXPECT_GT(checked, 10);
    }
}

TEST_F(Marks, AGlyphIsEnteredBeforeOrAfterItByItsHalves)
{
    for (const char *text : kCorpus) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(layOut(text, kNarrow));
        // The operator and bracket glyphs between operands.
        auto glyphs = boxes([](const Box *b) {
            return b->kind >= 129 && b->kind <= GLYPH_LAST_FIXED && b->kind != GLYPH_CONTINUATION_CARET &&
                   b->width >= 4 && b->height > 0;
        });
        ASSERT_FALSE(glyphs.empty());
        for (const Placed &g : glyphs) {
            SCOPED_TRACE("glyph " + std::to_string(g.box->kind) + " at " + std::to_string(g.x));
            for (int quarters : {1, 3}) {
                XPPMark *m = markAt(g.x + g.box->width * quarters / 4, g.y + g.box->height / 2);
                ASSERT_NE(m, nullptr);
                const XPPMarkNode *end = endOf(m);
                ASSERT_EQ(end->box, g.box) << dumpBoxes(root());
                EXPECT_EQ(end->index, quarters == 1 ? 0 : 1);
                EXPECT_EQ(end->xOffset, quarters == 1 ? 0 : g.box->width);
                EXPECT_EQ(markAtDecoration(end->prev), 1);
                const LinePoint start = onLine(g.x, g.y);
                int x = -1;
                resolveXPPMark(ctx, m, start.line, &x, nullptr, nullptr, nullptr);
                EXPECT_EQ(x, start.x + end->xOffset);
            }
        }
    }
}

TEST_F(Marks, APointLeftOfTheIndentIsTheLinesLeftEdge)
{
    ASSERT_TRUE(layOut(kCorpus[2], kNarrow));
    int indented = 0;
    for (int i = 0; i < lineCount(); i++) {
        const int e = indentOf(i);
        if (e == 0) continue;
        indented++;
        SCOPED_TRACE("line " + std::to_string(i));
        const int y = line(i)->height / 2;
        XPPMark *atEdge = keep(setXPPMark(ctx, nullptr, i, e, y, 0));
        ASSERT_NE(atEdge, nullptr);
        int edgeX = -1;
        resolveXPPMark(ctx, atEdge, i, &edgeX, nullptr, nullptr, nullptr);
        for (int x : {0, e / 2, e - 1, -500}) {
            XPPMark *left = keep(setXPPMark(ctx, nullptr, i, x, y, 0));
            ASSERT_NE(left, nullptr);
            EXPECT_EQ(endOf(left)->box, endOf(atEdge)->box);
            EXPECT_EQ(endOf(left)->index, endOf(atEdge)->index);
            int leftX = -1;
            resolveXPPMark(ctx, left, i, &leftX, nullptr, nullptr, nullptr);
            EXPECT_EQ(leftX, edgeX);
        }
        // The line starts with a leaf, so its edge is the leaf's first character.
        EXPECT_EQ(edgeX, e);
        EXPECT_EQ(endOf(atEdge)->index, 0);
    }
    EXPECT_GE(indented, 2);
}

TEST_F(Marks, InASplitLeafCountingStartsAtThePieceTheLineShows)
{
    const std::string digits = "123456789012345678901234567890123456789012345678901234567890";
    ASSERT_TRUE(layOut(digits + ";", kNarrow));
    ASSERT_GT(lineCount(), 4);
    const Box *leaf = root();
    for (int i = 0; i < lineCount(); i++) {
        SCOPED_TRACE("line " + std::to_string(i));
        const XPPSplitLeaf &split = line(i)->split;
        ASSERT_EQ(split.leaf, leaf);
        const int e = indentOf(i);
        // The left edge, the middle of the piece's second character, and far
        // right of the line: never outside the piece.
        const int second = widthOfStart(digits, (size_t)split.offset + 1) - split.x;
        struct Click {
            int x;
            int offset;
        } clicks[] = {
            {e, split.offset},
            {e + second + unevenCharWidth(digits[(size_t)split.offset + 1]) * 3 / 4, split.offset + 2},
            {100000, split.offset + split.length},
        };
        for (const Click &c : clicks) {
            XPPMark *m = keep(setXPPMark(ctx, nullptr, i, c.x, 5, 0));
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->box, leaf);
            EXPECT_EQ(m->index, c.offset);
            EXPECT_EQ(m->xOffset, widthOfStart(digits, (size_t)c.offset));
            int x = -1;
            resolveXPPMark(ctx, m, i, &x, nullptr, nullptr, nullptr);
            EXPECT_EQ(x, e + widthOfStart(digits, (size_t)c.offset) - split.x);
        }
    }
}

// Lines are windows of one row: a point right of a line's end stays on that
// line, at its last position.
TEST_F(Marks, APointRightOfALinesEndStaysOnTheLine)
{
    for (const char *text : kCorpus) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(layOut(text, kNarrow));
        for (int i = 0; i + 1 < lineCount(); i++) {
            SCOPED_TRACE("line " + std::to_string(i));
            const XPPLine *l = line(i);
            const int e = indentOf(i), end = e + l->windowRight - l->windowLeft;
            for (int x : {end - 1, end + 1, end + 40, 100000}) {
                XPPMark *m = keep(setXPPMark(ctx, nullptr, i, x, l->height / 2, 0));
                ASSERT_NE(m, nullptr);
                const Placed p = placeOf(m);
                EXPECT_LT(p.x, l->originX + l->windowRight) << "the mark is in a box of a later line";
                int rx = -1;
                resolveXPPMark(ctx, m, i, &rx, nullptr, nullptr, nullptr);
                EXPECT_LE(rx, end);
                EXPECT_GE(rx, e);
            }
        }
    }
}

TEST_F(Marks, APointOutsideEveryBoxGoesToTheNearest)
{
    ASSERT_TRUE(layOut("x^y + z;"));
    const Placed x = leaf("x"), y = leaf("y");
    // Far above and below the row: clamped into the nearest box, and then
    // into the exponent at the top of the power or the base at its bottom.
    ASSERT_EQ(lineCount(), 1);
    struct Case {
        int x, y;
        const Box *box;
    } cases[] = {{y.x + 2, -1000, y.box}, {x.x + 2, 60, x.box}, {100000, 5, leaf("z").box}};
    for (const Case &c : cases) {
        const XPPLine *l = line(0);
        XPPMark *m = keep(setXPPMark(ctx, nullptr, 0, c.x - l->originX - l->windowLeft, c.y - l->windowTop, 0));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(endOf(m)->box, c.box) << c.x << "," << c.y;
    }
}

TEST_F(Marks, PreferMainPassesTheInvisibleCaret)
{
    ASSERT_TRUE(layOut("x^y;"));
    Box *power = root();
    ASSERT_EQ(power->kind, POWER);
    ASSERT_EQ(power->decoCount, 1);
    BoxSlot &caret = power->decoSlots[0];
    ASSERT_EQ(caret.box->kind, GLYPH_CONTINUATION_CARET);
    // The caret moved out right of the exponent, where it is the nearest
    // child of a point on it.
    caret.x = power->width + 2;
    const int px = caret.x + caret.box->width / 2, py = caret.y + caret.box->height / 2;
    ASSERT_EQ(lineCount(), 1);
    ctx->layout->lines[0]->windowRight = caret.x + caret.box->width;
    const XPPLine *l = line(0);
    const int x = px - l->originX - l->windowLeft + indentOf(0), y = py - l->windowTop;
    XPPMark *plain = keep(setXPPMark(ctx, nullptr, 0, x, y, 0));
    XPPMark *preferring = keep(setXPPMark(ctx, nullptr, 0, x, y, 1));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(preferring, nullptr);
    EXPECT_EQ(endOf(plain)->box, caret.box);
    EXPECT_EQ(markAtDecoration(plain), 1);
    EXPECT_EQ(endOf(preferring)->box, leaf("y").box);
    EXPECT_EQ(markAtMainSlot(preferring), 1);
}

TEST_F(Marks, NearestSlotTable)
{
    ASSERT_TRUE(layOut("a + b + c;"));
    const Box *sum = root();
    uint32_t d = 7;
    // Inside the second term: that slot at distance 0.
    const BoxSlot &b = sum->mainSlots[3];
    EXPECT_EQ(nearestSlot(sum->mainSlots, sum->mainCount, b.x + 1, b.y + 1, &d), 3);
    EXPECT_EQ(d, 0u);
    // Right edge exclusive: the point just past a leaf is nearer another
    // centre or outside; below the row, the nearest centre.
    const int below = b.y + b.box->height + 10;
    EXPECT_EQ(nearestSlot(sum->mainSlots, sum->mainCount, b.x + b.box->width / 2, below, &d), 3);
    const int dy = below - (b.y + b.box->height / 2);
    EXPECT_EQ(d, (uint32_t)(dy * dy));
    // Empty slots (the coefficients 1) are never candidates; none at all.
    EXPECT_EQ(nearestSlot(sum->mainSlots, 1, 0, 0, &d), -1);
    EXPECT_EQ(d, 0xFFFFFFFFu);
    EXPECT_EQ(nearestSlot(nullptr, 3, 0, 0, &d), -1);
}

// The text leaves and empty sequences in the order a walk through operands
// meets them.
std::vector<Placed> stops(const Box *root)
{
    std::vector<Placed> out;
    struct Walk {
        std::vector<Placed> &out;
        void operator()(const Box *b, int x, int y)
        {
            if (!b) return;
            if (boxVariantOfKind(b->kind) == BOX_VARIANT_LEAF || (b->kind == EXPSEQ && b->mainCount == 0)) {
                out.push_back(Placed{b, x, y});
                return;
            }
            for (int32_t i = 0; i < b->mainCount; i++)
                (*this)(b->mainSlots[i].box, x + b->mainSlots[i].x, y + b->mainSlots[i].y);
        }
    } walk{out};
    walk(root, 0, 0);
    return out;
}

TEST_F(Marks, MovingVisitsEveryLeafOnceEachWayAndThenGivesNull)
{
    for (const char *text : kCorpus) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(layOut(text, kNarrow));
        const std::vector<Placed> expected = stops(root());
        ASSERT_GT(expected.size(), 5u);
        for (int direction : {1, 0}) {
            SCOPED_TRACE(direction ? "forward" : "backward");
            const Placed &start = direction ? expected.front() : expected.back();
            XPPMark *m = markAt(start.x, start.y + start.box->height / 2);
            ASSERT_NE(m, nullptr);
            ASSERT_EQ(endOf(m)->box, start.box);
            for (size_t k = 1; k < expected.size(); k++) {
                const Placed &want = direction ? expected[k] : expected[expected.size() - 1 - k];
                m = keep(moveXPPMark(ctx, m, direction));
                ASSERT_NE(m, nullptr) << "stop " << k << "\n" << dumpBoxes(root());
                const Placed got = placeOf(m);
                EXPECT_EQ(got.box, want.box) << "stop " << k;
                EXPECT_EQ(got.x, want.x);
                EXPECT_EQ(got.y, want.y);
                EXPECT_EQ(endOf(m)->isEnd, 1);
                EXPECT_EQ(endOf(m)->index, 0);
                EXPECT_EQ(endOf(m)->xOffset, 0);
            }
            EXPECT_EQ(moveXPPMark(ctx, m, direction), nullptr);
            for (int other : {2, -1, 100}) EXPECT_EQ(moveXPPMark(ctx, m, other), nullptr);
        }
    }
}

TEST_F(Marks, MovingFromAGlyphGoesToTheOperandBesideIt)
{
    ASSERT_TRUE(layOut("a + b - c;"));
    const Placed plus = glyph(129);
    XPPMark *onPlus = markAt(plus.x + 1, plus.y + 1);
    ASSERT_EQ(endOf(onPlus)->box, plus.box);
    EXPECT_EQ(placeOf(keep(moveXPPMark(ctx, onPlus, 1))).box, leaf("b").box);
    EXPECT_EQ(placeOf(keep(moveXPPMark(ctx, onPlus, 0))).box, leaf("a").box);
}

TEST_F(Marks, LineOfAPoint)
{
    ASSERT_TRUE(layOut("123456789012345678901234567890123456789012345678901234567890;", kNarrow));
    const int n = lineCount();
    ASSERT_GT(n, 3);
    const XPPLine *first = line(0), *second = line(1), *last = line(n - 1);
    struct Case {
        int x;
        int line;
    } cases[] = {
        {first->originX + first->windowLeft, 0},
        {first->originX + first->windowRight, 0},        // both edges count; the first line wins
        {second->originX + second->windowLeft + 1, 1},
        {last->originX + last->windowRight, n - 1},
        {last->originX + last->windowRight + 1, -1},    // beyond every window
        {-1, -1},
        {INT_MAX, -1},
        {INT_MIN, -1},
    };
    for (const Case &c : cases) EXPECT_EQ(getXPPLineNumberOfPoint(ctx, c.x), c.line) << c.x;
}

TEST_F(Marks, LineNumbersOutsideTheLinesGiveNullOrNothing)
{
    ASSERT_TRUE(layOut(kCorpus[0], kNarrow));
    XPPMark *good = markAt(leaf("berry").x + 1, leaf("berry").y + 1);
    ASSERT_NE(good, nullptr);
    for (int bad : {-1, lineCount(), lineCount() + 1000, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(setXPPMark(ctx, nullptr, bad, 5, 5, 0), nullptr);
        int x = 12345, y = 12345, kind = 12345, value = 12345;
        resolveXPPMark(ctx, good, bad, &x, &y, &kind, &value);
        EXPECT_EQ(x, 12345);
        EXPECT_EQ(y, 12345);
        EXPECT_EQ(kind, 12345);
        EXPECT_EQ(value, 12345);
    }
    // A layout that was never broken into lines has none to point into.
    XPPArgs args;
    DefaultXPPArgs(4, &args, nullptr);
    ASSERT_EQ(FormatDAG(ctx, parsed("a + b;"), &args), 0u);
    EXPECT_EQ(setXPPMark(ctx, nullptr, 0, 5, 5, 0), nullptr);
    EXPECT_EQ(getXPPLineNumberOfPoint(ctx, 0), -1);
    EXPECT_EQ(setXPPMark(nullptr, nullptr, 0, 5, 5, 0), nullptr);
    EXPECT_EQ(getXPPLineNumberOfPoint(nullptr, 0), -1);
}

TEST_F(Marks, AChainHungBelowAnOuterNodeAndDeletedFromTheMiddle)
{
    ASSERT_TRUE(layOut("a + b*c;"));
    XPPMark *outer = markAt(leaf("a").x + 1, 1);
    ASSERT_NE(outer, nullptr);
    // A second mark hung below the first one's root node replaces what was there.
    const LinePoint p = onLine(leaf("c").x + 1, 1);
    XPPMark *inner = setXPPMark(ctx, outer, p.line, p.x, p.y, 0);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(outer->next, inner);
    EXPECT_EQ(inner->prev, outer);
    EXPECT_EQ(endOf(outer)->box, leaf("c").box);
    // Deleting a node in the middle leaves the chain above it ending there.
    XPPMarkNode *middle = inner->next;
    ASSERT_NE(middle, nullptr);
    deleteXPPMark(ctx, middle);
    EXPECT_EQ(inner->next, nullptr);
    deleteXPPMark(ctx, nullptr);
    EXPECT_EQ(markNodeSlot(nullptr), nullptr);
    EXPECT_EQ(markAtMainSlot(nullptr), 0);
}

TEST_F(Marks, AllocationFailuresGiveNullAndLeakNothing)
{
    ASSERT_TRUE(layOut(kCorpus[0], kNarrow));
    const Placed target = leaf("apple");
    const LinePoint p = onLine(target.x + 3, target.y + 3);
    XPPMark *whole = keep(setXPPMark(ctx, nullptr, p.line, p.x, p.y, 0));
    ASSERT_NE(whole, nullptr);
    int depth = 0;
    for (const XPPMarkNode *n = whole; n; n = n->next) depth++;
    ASSERT_GT(depth, 2);
    for (int grant = 0; grant < depth; grant++) {
        FailingMemory failing(grant);
        EXPECT_EQ(setXPPMark(ctx, nullptr, p.line, p.x, p.y, 0), nullptr) << grant;
        EXPECT_EQ(moveXPPMark(ctx, whole, 1), nullptr) << grant;
    }
    {
        FailingMemory failing(depth);
        XPPMark *made = keep(setXPPMark(ctx, nullptr, p.line, p.x, p.y, 0));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(endOf(made)->box, target.box);
    }
    // A move needs the copy and the nodes of its way down.
    for (int grant = 0; grant < 3 * depth; grant++) {
        FailingMemory failing(grant);
        keep(moveXPPMark(ctx, whole, 1));
    }
}

} // namespace
