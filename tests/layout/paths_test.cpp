// Slot paths recorded in boxes and DAG paths walked through expressions.
#include <initializer_list>
#include <memory>

#include <gtest/gtest.h>

#include "tests/core/expr_builders.h"
#include "tests/layout/layout_fixture.h"

namespace {

// Checks operand paths in three stages: as growable lists of indices, as routes walked through an
// expression, and as entries recorded in the slots of boxes. The first tests build a DagPath by
// pushing entries and read it back by position or from either end. The walk tests then follow such
// a path down from a root. The slot tests share a context whose keepPaths flag must be set before
// recording has an effect, and end by deriving an operand index from what was recorded. A Path
// owns its DagPath and releases it through the deleter.
struct PathDeleter {
    void operator()(DagPath *p) const { dagPathDelete(p); }
};
using Path = std::unique_ptr<DagPath, PathDeleter>;

Path pathOf(std::initializer_list<int64_t> entries)
{
    Path p(dagPathNew());
    // A refused push is reported by EXPECT, since the ASSERT macros return without a value and so
    // cannot be used in a function that returns a Path.
    for (int64_t e : entries)
        EXPECT_EQ(dagPathPush(p.get(), e), 1);
    return p;
}

TEST(DagPaths, PushingGrowsBySixteenAndKeepsEveryEntry)
{
    Path p(dagPathNew());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->capacity, 0);
    EXPECT_EQ(p->count, 0);
    EXPECT_EQ(p->items, nullptr);
    int64_t capacities[17];
    for (int64_t i = 0; i < 17; i++) {
        ASSERT_EQ(dagPathPush(p.get(), 100 + i), 1);
        // Capacity is noted after each push, so index 15 belongs to the sixteenth entry, which
        // still fits, and index 16 to the seventeenth, which forces the step from 16 to 32.
        capacities[i] = p->capacity;
    }
    EXPECT_EQ(capacities[0], 16);
    EXPECT_EQ(capacities[15], 16);
    EXPECT_EQ(capacities[16], 32);
    EXPECT_EQ(dagPathLength(p.get()), 17);
    for (int64_t i = 0; i < 17; i++)
        EXPECT_EQ(dagPathGetEntry(p.get(), i), 100 + i);
}

TEST(DagPaths, AFailedGrowthLeavesThePath)
{
    Path p = pathOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    // Kept to show that a refused growth leaves the old array in place, not merely an equal count.
    int64_t *items = p->items;
    {
        // Sixteen entries fill the capacity exactly, so the next push must allocate; with one
        // entry fewer it would succeed without touching memory.
        FailingMemory none(0);
        EXPECT_EQ(dagPathPush(p.get(), 17), 0);
    }
    EXPECT_EQ(p->count, 16);
    EXPECT_EQ(p->capacity, 16);
    EXPECT_EQ(p->items, items);
    EXPECT_EQ(dagPathEnd(p.get(), 1), 16);
    FailingMemory none(0);
    EXPECT_EQ(dagPathNew(), nullptr);
}

TEST(DagPaths, EntriesOutsideThePathAreMinusOne)
{
    Path p = pathOf({4, 7});
    struct Case {
        const DagPath *path;
        int64_t k;
        int64_t entry;
    } cases[] = {{p.get(), 0, 4}, {p.get(), 1, 7}, {p.get(), 2, -1}, {p.get(), -1, -1}, {nullptr, 0, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(dagPathGetEntry(c.path, c.k), c.entry) << c.k;

    // The sign picks the end: -1 reads the first entry, 1 the last. An empty path answers -1 for
    // the first entry, as checked below.
    EXPECT_EQ(dagPathEnd(p.get(), -1), 4);
    EXPECT_EQ(dagPathEnd(p.get(), 1), 7);
    dagPathSet(p.get(), 1, 9);
    dagPathSet(p.get(), 2, 99);   // beyond the path: nothing
    EXPECT_EQ(dagPathEnd(p.get(), 1), 9);
    EXPECT_EQ(p->count, 2);
    dagPathPop(p.get());
    dagPathPop(p.get());
    // The third pop meets an empty path and must leave the length at 0, not below it.
    dagPathPop(p.get());
    EXPECT_EQ(dagPathLength(p.get()), 0);
    EXPECT_EQ(dagPathEnd(p.get(), -1), -1);
    dagPathDelete(nullptr);
}

class Walk : public LayoutTest {};

TEST_F(Walk, FollowsOperandsWhileTheyHoldExpressions)
{
    // f(x + 2*y, [a, b]) and some nodes whose words are not all expressions
    ALGEB y2 = prod({I(2), I(1), N("y"), I(1)});
    // Operands count from 1, and terms alternate with coefficients, so y2 is operand 3 of the sum.
    // From the root, {2, 1, 3, 3} goes to the arguments, this sum, y2 and then y; skipping two
    // entries stops at the sum.
    ALGEB s = sum({N("x"), I(1), y2, I(1)});
    ALGEB list = node(LIST, {seq({N("a"), N("b")})});
    ALGEB root = call("f", {s, list});
    ALGEB local = node(LOCAL, {3});
    // Coefficients sit at even words and raw exponents at the odd words after them: word 2 holds
    // the expression 5, while word 3 holds a bare 1 that must not be returned as an expression.
    ALGEB series = node(SERIES, {N("x"), I(5), 1, I(7), 8});
    ALGEB holder = seq({local, series, N("x")});
    struct Case {
        const char *what;
        ALGEB root;
        std::initializer_list<int64_t> path;
        int64_t skip;
        ALGEB reached;
    } cases[] = {
        {"the whole path", root, {2, 1, 3, 3}, 0, N("y")},
        {"a list element", root, {2, 2, 1, 2}, 0, N("b")},
        {"skipping the last entries", root, {2, 1, 3, 3}, 2, s},
        {"skip equal to the count", root, {2, 1}, 2, root},
        {"skip beyond the count", root, {2, 1}, 5, root},
        {"an empty path", root, {}, 0, root},
        {"an index of 0 (the header)", root, {0}, 0, 0},
        {"an index past the node", root, {3}, 0, 0},
        {"a negative index", root, {-1}, 0, 0},
        {"through an immediate", root, {2, 1, 3, 1, 1}, 0, 0},
        {"into the index word of a local", holder, {1, 1}, 0, 0},
        {"into a raw series exponent", holder, {2, 3}, 0, 0},
        {"a series coefficient", holder, {2, 2}, 0, I(5)},
        {"into the text of a name", holder, {3, 3}, 0, 0},
    };
    for (const Case &c : cases) {
        Path p = pathOf(c.path);
        EXPECT_EQ(dagPathWalk(p.get(), c.root, c.skip), c.reached) << c.what;
    }
}

using SlotPaths = ContextTest;

TEST_F(SlotPaths, RecordedOnlyWhilePathsAreKept)
{
    BoxSlot slot{};
    // keepPaths is still unset here, so the call leaves the slot's path null, and reading it gives
    // count 0 and entry -1.
    recordPath2(ctx, &slot, 3, 2);
    EXPECT_EQ(slot.path, nullptr);
    EXPECT_EQ(slotPathCount(&slot), 0);
    EXPECT_EQ(slotPathEntry(&slot, 0), -1);

    ctx->keepPaths = 1;
    recordPath2(ctx, &slot, 3, 2);
    EXPECT_EQ(slotPathCount(&slot), 2);
    EXPECT_EQ(slotPathEntry(&slot, 0), 3);
    EXPECT_EQ(slotPathEntry(&slot, 1), 2);
    EXPECT_EQ(slotPathEntry(&slot, 2), -1);

    BoxSlot four{};
    recordPath4(ctx, &four, 1, 2, 3, 4);
    EXPECT_EQ(slotPathEntry(&four, 3), 4);
    setPathEntry(&four, 3, 8);
    setPathEntry(&four, 4, 9);   // beyond the path: nothing
    EXPECT_EQ(slotPathEntry(&four, 3), 8);
    // Shortening succeeds, which makes the later request for 10 telling: it is ignored and leaves
    // 2, rather than being cut to some maximum.
    setPathCount(&four, 2);
    EXPECT_EQ(slotPathCount(&four), 2);
    setPathCount(&four, 10);     // a path never grows past its room
    EXPECT_EQ(slotPathCount(&four), 2);

    BoxSlot copied{}, fromEmpty{};
    Path p = pathOf({5, 6, 7});
    recordDagPath(ctx, &copied, p.get());
    EXPECT_EQ(slotPathCount(&copied), 3);
    EXPECT_EQ(slotPathEntry(&copied, 2), 7);
    Path empty = pathOf({});
    // Neither an empty nor a null source creates a path, so the slot looks the same as one never
    // recorded.
    recordDagPath(ctx, &fromEmpty, empty.get());
    recordDagPath(ctx, &fromEmpty, nullptr);
    EXPECT_EQ(fromEmpty.path, nullptr);
}

TEST_F(SlotPaths, OperandIndexComesFromThePathOrTheChildren)
{
    // Must precede the helper's calls, or the children would get no paths to derive an index from.
    ctx->keepPaths = 1;
    auto childrenWithPaths = [&](std::initializer_list<int64_t> indices) {
        Box *box = allocBox(ctx, SUM, 0);
        allocChildren(ctx, box, (int)indices.size(), 0);
        int i = 0;
        for (int64_t index : indices)
            recordPath1(ctx, &box->mainSlots[i++], index);
        return box;
    };
    BoxSlot own{};
    recordPath2(ctx, &own, 3, 2);
    EXPECT_EQ(slotOperandIndex(&own, 0), 2) << "the last entry of its own path";

    // With no path of its own, the slot answers from its children's entries 4, 2 and 6: the
    // smallest for 0 or -1, the largest for 1. The smallest is placed in the middle so that taking
    // the first child would give 4 and fail.
    BoxSlot covered{0, 0, nullptr, childrenWithPaths({4, 2, 6})};
    EXPECT_EQ(slotOperandIndex(&covered, 0), 2);
    EXPECT_EQ(slotOperandIndex(&covered, -1), 2);
    EXPECT_EQ(slotOperandIndex(&covered, 1), 6);

    Box *gap = childrenWithPaths({2, 4});
    // One child without a path spoils the whole answer: the result is -1, although the other child
    // still records 2.
    gap->mainSlots[1].path = nullptr;
    BoxSlot missing{0, 0, nullptr, gap};
    EXPECT_EQ(slotOperandIndex(&missing, 0), -1) << "a child without a path";

    Box *deep = childrenWithPaths({2});
    // Replaces the one-entry path {2} with {2, 1}, so the child no longer stands for a direct
    // operand and gives no index.
    recordPath2(ctx, &deep->mainSlots[0], 2, 1);
    BoxSlot twoEntries{0, 0, nullptr, deep};
    EXPECT_EQ(slotOperandIndex(&twoEntries, 0), -1) << "a child path of two entries";

    BoxSlot leaf{0, 0, nullptr, allocBox(ctx, NAME, 0)};
    BoxSlot empty{};
    EXPECT_EQ(slotOperandIndex(&leaf, 0), -1);
    EXPECT_EQ(slotOperandIndex(&empty, 1), -1);
}

TEST_F(SlotPaths, NoPathsFollowsKeepPaths)
{
    notePathsKept(ctx);
    EXPECT_EQ(ctx->noPaths, 1u);
    ctx->keepPaths = 1;
    // noPaths is the inverse of keepPaths as of the last call, so the call is repeated after the
    // flag changes.
    notePathsKept(ctx);
    EXPECT_EQ(ctx->noPaths, 0u);
}

} // namespace
