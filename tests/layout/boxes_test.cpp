// Boxes, slots and the box table of a format context.
#include <initializer_list>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/expr_builders.h"
#include "tests/layout/layout_fixture.h"

namespace {

using Boxes = ContextTest;

// The kinds mix composite boxes, a text leaf and glyphs, and each is made at two levels, so a
// start value that depended on the kind or the level would show up here. A width and height of -1
// mean not yet measured, which keeps them apart from a real size of 0.
TEST_F(Boxes, ANewBoxIsUnmeasuredAndEmptyWhateverItsVariant)
{
    for (int kind : std::initializer_list<int>{RATIONAL, POWER, NAME, BOX_TEXT, GLYPH_RADICAL, GLYPH_TEXT_BOX,
                                               GLYPH_EMPTY}) {
        for (int level : {0, 2}) {
            Box *box = allocBox(ctx, kind, level);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->kind, kind);
            EXPECT_EQ(box->flags, level) << "only the size level";
            EXPECT_EQ(BoxLevel(box), level);
            EXPECT_EQ(box->width, -1);
            EXPECT_EQ(box->height, -1);
            EXPECT_EQ(box->dag, 0u);
            EXPECT_EQ(box->mainCount, 0);
            EXPECT_EQ(box->decoCount, 0);
            EXPECT_EQ(box->mainSlots, nullptr) << "a box without children has no slot array to read";
            EXPECT_EQ(box->decoSlots, nullptr);
            EXPECT_EQ(box->text, nullptr);
            EXPECT_EQ(box->partner, nullptr);
        }
    }
}

TEST_F(Boxes, ChildrenAreZeroedSlotsAndAZeroCountLeavesItsArray)
{
    Box *box = allocBox(ctx, SUM, 0);
    allocChildren(ctx, box, 3, 0);
    EXPECT_EQ(box->mainCount, 3);
    EXPECT_EQ(box->decoCount, 0);
    ASSERT_NE(box->mainSlots, nullptr);
    EXPECT_EQ(box->decoSlots, nullptr);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(box->mainSlots[i].box, nullptr);
        EXPECT_EQ(box->mainSlots[i].path, nullptr);
        EXPECT_EQ(box->mainSlots[i].x, 0);
    }
    // The pointer is saved because the next call sets mainCount to 0 yet keeps the array. A
    // non-null mainSlots therefore says nothing about how many children there are; loops have to
    // go by the count.
    BoxSlot *mains = box->mainSlots;
    allocChildren(ctx, box, 0, 2);
    EXPECT_EQ(box->mainCount, 0);
    EXPECT_EQ(box->mainSlots, mains) << "a zero count leaves that array as it was";
    ASSERT_NE(box->decoSlots, nullptr);
    EXPECT_EQ(allocSlots(ctx, 0), nullptr);
}

// A row of terms asks for both arrays at once: each is zeroed and neither
// reaches into the other, whichever is the longer.
TEST_F(Boxes, BothArraysOfChildrenAreZeroedAndApart)
{
    // The pairs cover more, as many and fewer main slots than decoration slots, so clearing both
    // arrays by the length of one of them would fail for at least one pair.
    for (auto [mains, decos] : std::initializer_list<std::pair<int, int>>{{4, 2}, {1, 1}, {2, 5}}) {
        SCOPED_TRACE(std::to_string(mains) + " main, " + std::to_string(decos) + " decoration slots");
        Box *box = allocBox(ctx, SUM, 0);
        allocChildren(ctx, box, mains, decos);
        ASSERT_EQ(box->mainCount, mains);
        ASSERT_EQ(box->decoCount, decos);
        ASSERT_NE(box->mainSlots, nullptr);
        ASSERT_NE(box->decoSlots, nullptr);
        // Either array may come first in memory. They are apart when one starts at or after the
        // end of the other.
        const bool apart = box->decoSlots >= box->mainSlots + mains || box->mainSlots >= box->decoSlots + decos;
        EXPECT_TRUE(apart) << "the arrays overlap";
        // Checked before anything is written, so that a value found in the second check must come
        // from the writes to the main slots.
        for (int i = 0; i < decos; i++) EXPECT_EQ(box->decoSlots[i].box, nullptr);
        Box *child = allocBox(ctx, NAME, 0);
        // Every main slot gets a nonzero position and a child. If the arrays shared memory, a 7 or
        // the child pointer would turn up in the decoration slots below.
        for (int i = 0; i < mains; i++) box->mainSlots[i] = {7, 7, nullptr, child};
        for (int i = 0; i < decos; i++) {
            EXPECT_EQ(box->decoSlots[i].box, nullptr) << "slot " << i;
            EXPECT_EQ(box->decoSlots[i].x, 0);
            EXPECT_EQ(box->decoSlots[i].path, nullptr);
        }
    }
}

// The entries are filled with 10, 11 and 12, so reading back 12 at index 2 shows that the last
// entry has its own place. A length of 0 sets the slot's path to null even though it held one
// before, unlike allocChildren, where a zero count leaves the old array.
TEST_F(Boxes, ASlotPathHasTheEntriesItWasMadeFor)
{
    BoxSlot slot{};
    allocSlotPath(ctx, &slot, 3);
    ASSERT_NE(slot.path, nullptr);
    EXPECT_EQ(slot.path->count, 3);
    for (int k = 0; k < 3; k++)
        SlotPathEntries(slot.path)[k] = 10 + k;
    EXPECT_EQ(SlotPathEntries(slot.path)[2], 12);
    allocSlotPath(ctx, &slot, 0);
    EXPECT_EQ(slot.path, nullptr);
}

TEST_F(Boxes, LinesComeFromTheLineArea)
{
    // Taken before the allocation, so that the unchanged total at the end shows the line was not
    // charged to the format area.
    ALGEB fmtBefore = ctx->fmtArea.total;
    XPPLine *line = allocLine(ctx);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->number, 0);
    EXPECT_EQ(line->startSlot, nullptr);
    EXPECT_GT(ctx->lbArea.total, 0u);
    EXPECT_EQ(ctx->fmtArea.total, fmtBefore);
}

TEST_F(Boxes, CachedGlyphsLiveOutsideTheAreas)
{
    ALGEB fmtBefore = ctx->fmtArea.total;
    // No context is passed, so the glyph belongs to the caller, who has to give it back with
    // freeCachedGlyph. In its fields it starts like any new box: level in the flags, both measures
    // -1.
    Box *glyph = newCachedGlyph(GLYPH_CONTINUATION_CARET, 1);
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->kind, GLYPH_CONTINUATION_CARET);
    EXPECT_EQ(glyph->flags, 1);
    EXPECT_EQ(glyph->width, -1);
    EXPECT_EQ(glyph->height, -1);
    EXPECT_EQ(ctx->fmtArea.total, fmtBefore);
    freeCachedGlyph(glyph);

    // With an allowance of 0 the very first allocation fails, and the result is a null pointer the
    // caller must check.
    FailingMemory none(0);
    EXPECT_EQ(newCachedGlyph(GLYPH_EMPTY, 0), nullptr) << "outside a layout a failure is only null";
}

class BoxTable : public Boxes {
protected:
    // The base set-up has to run first because newBoxTab works on its ctx. If the assertion fails,
    // GoogleTest skips the test body, so the tests may use ctx->boxTab unchecked.
    void SetUp() override
    {
        Boxes::SetUp();
        newBoxTab(ctx);
        ASSERT_NE(ctx->boxTab, nullptr);
    }
    // The box itself is made at level 0. The level it is filed under is a separate argument of
    // boxTabStore, so a test may store it at another one.
    Box *box(int kind) { return allocBox(ctx, kind, 0); }
};

TEST_F(BoxTable, TheFirstStoreForALevelWins)
{
    ALGEB x = sum({N("a"), I(1), N("b"), I(1)});
    Box *first = box(SUM), *second = box(SUM), *small = box(SUM);
    const Precedence sumClass = MakePrecedence(0, SUM), other = MakePrecedence(1, PROD);
    boxTabStore(ctx, x, 0, first, sumClass);
    // The key already has a box at level 0, so this store changes neither the box nor the class:
    // the look-up below still gives first with sumClass, not second with other.
    boxTabStore(ctx, x, 0, second, other);
    boxTabStore(ctx, x, 1, small, other);

    Precedence cls = 0;
    EXPECT_EQ(boxTabLookup(ctx, x, 0, &cls), first);
    EXPECT_EQ(cls, sumClass);
    EXPECT_EQ(boxTabLookup(ctx, x, 1, &cls), small) << "another level fills the same entry";
    EXPECT_EQ(cls, other);
    BoxTabEntry *entry = boxTabEntry(ctx, x);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->dag, x);
    EXPECT_EQ(entry->count, 0);
    EXPECT_EQ(entry->boxes[2], nullptr);
}

TEST_F(BoxTable, CountedKeysHaveEntriesWithoutBoxes)
{
    ALGEB x = call("f", {N("y")});
    EXPECT_EQ(boxTabEntry(ctx, x), nullptr) << "looking does not make an entry";
    // boxTabCount makes the entry if there is none but leaves the counting to the caller: two
    // calls, each followed by an increment, give the 2 expected further down.
    BoxTabEntry *counted = boxTabCount(ctx, x);
    ASSERT_NE(counted, nullptr);
    counted->count++;
    EXPECT_EQ(boxTabCount(ctx, x), counted) << "one record per key";
    counted->count++;

    // The odd start value shows that the look-up really writes 0 when there is an entry but no
    // box.
    Precedence cls = 12345;
    EXPECT_EQ(boxTabLookup(ctx, x, 0, &cls), nullptr);
    EXPECT_EQ(cls, 0u) << "an entry without a box still answers its class";

    Box *b = box(FUNCTION);
    boxTabStore(ctx, x, 0, b, MakePrecedence(0, FUNCTION));
    EXPECT_EQ(boxTabEntry(ctx, x)->count, 2) << "a stored box keeps the count";
    EXPECT_EQ(boxTabLookup(ctx, x, 0, nullptr), b);
}

TEST_F(BoxTable, ForgetMakesTheNextStoreAFreshEntry)
{
    ALGEB x = N("x");
    ALGEB one = I(1);
    // A nonzero count is set so that the 0 after forgetting and storing again proves a new entry,
    // not the old one brought back.
    boxTabCount(ctx, x)->count = 5;
    boxTabStore(ctx, x, 0, box(NAME), MakePrecedence(0, NAME));
    boxTabStore(ctx, one, 0, box(INTPOS), MakePrecedence(0, INTPOS));
    boxTabForget(ctx, x);

    Precedence cls = 77;
    EXPECT_EQ(boxTabLookup(ctx, x, 0, &cls), nullptr);
    EXPECT_EQ(cls, 77u) << "no entry: the class is not written";
    Box *again = box(NAME);
    boxTabStore(ctx, x, 0, again, MakePrecedence(0, NAME));
    EXPECT_EQ(boxTabEntry(ctx, x)->count, 0);
    EXPECT_EQ(boxTabLookup(ctx, x, 0, nullptr), again);
    EXPECT_NE(boxTabLookup(ctx, one, 0, nullptr), nullptr) << "other keys stay; immediates are keys too";
}

TEST_F(BoxTable, DeletingEmptiesAndDropsTheTable)
{
    ALGEB x = N("x");
    boxTabStore(ctx, x, 0, box(NAME), 0);
    // Kept aside because deleteBoxTab clears ctx->boxTab; the hash table can then still be asked
    // whether its entries were removed.
    ALGEB table = ctx->boxTab->table;
    deleteBoxTab(ctx);
    EXPECT_EQ(ctx->boxTab, nullptr);
    EXPECT_EQ(hashcount(table), 0u);
    EXPECT_EQ(boxTabLookup(ctx, x, 0, nullptr), nullptr);
    boxTabStore(ctx, x, 0, box(NAME), 0);   // without a table nothing is kept
    EXPECT_EQ(boxTabEntry(ctx, x), nullptr);
    deleteBoxTab(ctx);
}

// Keys forgotten out of the middle of probe runs leave every other key
// reachable: while the table grows and after it has stopped growing.
TEST_F(BoxTable, ForgettingKeepsTheOtherKeysReachable)
{
    // The fixed seed gives the same keys in the same order on every run, so a failure can be
    // repeated.
    std::mt19937 random(7);
    std::set<int64_t> seen;
    std::vector<ALGEB> keys;
    std::vector<Box *> boxes;
    std::vector<bool> kept;
    auto forget = [&](size_t i) {
        boxTabForget(ctx, keys[i]);
        kept[i] = false;
    };
    while (keys.size() < 1500) {
        const int64_t value = (int64_t)(random() % 1000000);
        // A repeated value must be skipped: the first store wins, so its second box would never be
        // found and the parallel vectors would no longer match the table.
        if (!seen.insert(value).second) continue;
        keys.push_back(I(value));
        boxes.push_back(box(INTPOS));
        kept.push_back(true);
        boxTabStore(ctx, keys.back(), 0, boxes.back(), 0);
        // At sizes 3, 6, 9 this forgets indices 1, 4, 7, the key just before the newest, while the
        // table is still growing.
        if (keys.size() % 3 == 0) forget(keys.size() - 2);
    }
    // Some of these were forgotten above, index 4 for one, so forgetting an absent key must change
    // nothing. Of 1500 keys, 500 went in the loop and 375 are named here, 125 of them for the
    // second time, which leaves 750 held.
    for (size_t i = 0; i < keys.size(); i += 4) forget(i);
    int64_t held = 0;
    for (size_t i = 0; i < keys.size(); i++) {
        EXPECT_EQ(boxTabLookup(ctx, keys[i], 0, nullptr), kept[i] ? boxes[i] : nullptr) << "key " << i;
        held += kept[i];
    }
    EXPECT_EQ(ctx->boxTab->entries, held);
}

// Outside a layout a table that cannot grow keeps the keys it has and
// takes more while it has room.
TEST_F(BoxTable, ATableThatCannotGrowKeepsItsKeys)
{
    std::vector<ALGEB> keys;
    for (int i = 0; i < 80; i++) keys.push_back(I(1000 + i));
    const int64_t capacity = ctx->boxTab->capacity;
    int stored = 0;
    // Stops once one more key would take the table past half its capacity; a capacity of 32 would
    // give 16 stored keys. The next store is then the one that asks for growth.
    for (; 2 * (stored + 1) <= capacity; stored++) boxTabStore(ctx, keys[(size_t)stored], 0, box(NAME), 0);
    // Both boxes are made before memory is limited, or they would use up the single allocation
    // allowed below.
    Box *last = box(NAME), *refused = box(NAME);
    {
        FailingMemory oneMore(1);   /* the next entry, not a larger table */
        boxTabStore(ctx, keys[(size_t)stored], 0, last, 0);
        boxTabStore(ctx, keys[(size_t)stored + 1], 0, refused, 0);
    }
    EXPECT_EQ(ctx->boxTab->capacity, capacity) << "it could not grow";
    for (int i = 0; i <= stored; i++) EXPECT_NE(boxTabLookup(ctx, keys[(size_t)i], 0, nullptr), nullptr) << i;
    EXPECT_EQ(boxTabEntry(ctx, keys[(size_t)stored + 1]), nullptr) << "its entry could not be had";
    // Starts with the refused key, so the test also shows that a failed store does not stop the
    // same key from being stored later, when the table can grow again.
    for (int i = stored + 1; i < 80; i++) boxTabStore(ctx, keys[(size_t)i], 0, box(NAME), 0);
    EXPECT_GT(ctx->boxTab->capacity, capacity);
    for (int i = 0; i < 80; i++) EXPECT_NE(boxTabLookup(ctx, keys[(size_t)i], 0, nullptr), nullptr) << i;
}

// A key looked up in vain and stored later, after the table changed in
// between, lands where it is found again and takes no other key's place.
TEST_F(BoxTable, AStoreAfterAMissedLookUpKeepsEveryKey)
{
    struct Case {
        const char *what;
        int before, between, forgotten;   /* keys stored before and after the miss; forgotten after it */
        int boxLevel;                     /* the miss looked for a box at this level; -1: for the entry */
    } cases[] = {
        {"others stored in between", 0, 60, 0, -1},
        {"the table regrew in between", 0, 300, 0, -1},
        {"keys forgotten in between", 60, 0, 30, -1},
        {"nothing in between", 60, 0, 0, -1},
        {"a box looked up, others stored in between", 0, 60, 0, 0},
        {"a box looked up, the table regrew in between", 0, 300, 0, 1},
        {"a box looked up, keys forgotten in between", 60, 0, 30, 2},
        {"a box looked up, nothing in between", 60, 0, 0, 0},
        {"a box looked up at a level the table does not hold", 60, 0, 0, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int trial = 0; trial < 40; trial++) {
            // Each trial starts with a new table, so the capacity and entries of the one before
            // cannot influence where keys land.
            deleteBoxTab(ctx);
            newBoxTab(ctx);
            ASSERT_NE(ctx->boxTab, nullptr);
            std::vector<ALGEB> keys;
            std::vector<Box *> boxes;
            auto storeNew = [&](int count) {
                for (int i = 0; i < count; i++) {
                    // Keys are positive and distinct within a trial: the third key of trial 2 is
                    // 200000 + 14 + 1 = 200015. The missed key is negative, -3 in that trial, so
                    // it never equals a stored one.
                    keys.push_back(I(100000 * trial + 7 * (int64_t)keys.size() + 1));
                    boxes.push_back(box(INTPOS));
                    boxTabStore(ctx, keys.back(), 0, boxes.back(), 0);
                }
            };
            storeNew(c.before);
            const ALGEB missed = I(-1 - trial);
            // The miss has to happen between the two rounds of stores, since the test is about a
            // later store relying on what this look-up found. Level 3 is beyond the table's levels
            // and must miss as well.
            if (c.boxLevel >= 0) {
                ASSERT_EQ(boxTabLookup(ctx, missed, c.boxLevel, nullptr), nullptr);
            } else {
                ASSERT_EQ(boxTabEntry(ctx, missed), nullptr);
            }
            storeNew(c.between);
            std::vector<bool> kept(keys.size(), true);
            for (int i = 0; i < c.forgotten; i++) {
                // Every second key goes, indices 0 to 58 when 30 of 60 are forgotten, so a case
                // needs at least twice as many keys as it forgets.
                boxTabForget(ctx, keys[(size_t)(2 * i)]);
                kept[(size_t)(2 * i)] = false;
            }
            Box *mine = box(INTPOS);
            boxTabStore(ctx, missed, 0, mine, 0);
            ASSERT_EQ(boxTabLookup(ctx, missed, 0, nullptr), mine) << "trial " << trial;
            // Starts at 1 for the missed key, which is stored by now. With 30 of 60 keys forgotten
            // the table must report 31 entries.
            int64_t held = 1;
            for (size_t i = 0; i < keys.size(); i++) {
                ASSERT_EQ(boxTabLookup(ctx, keys[i], 0, nullptr), kept[i] ? boxes[i] : nullptr)
                    << "trial " << trial << ", key " << i;
                held += kept[i];
            }
            EXPECT_EQ(ctx->boxTab->entries, held);
        }
    }
}

TEST_F(BoxTable, LevelsBeyondTheTableAreNotKept)
{
    ALGEB x = N("x");
    boxTabStore(ctx, x, 3, box(NAME), 0);
    boxTabStore(ctx, x, -1, box(NAME), 0);
    BoxTabEntry *entry = boxTabEntry(ctx, x);
    // Both outcomes are accepted: no entry at all, or one whose three boxes are empty. What
    // matters is that levels 3 and -1 never end up in the place of a valid level.
    EXPECT_TRUE(entry == nullptr || (!entry->boxes[0] && !entry->boxes[1] && !entry->boxes[2]));
    EXPECT_EQ(boxTabLookup(ctx, x, 3, nullptr), nullptr);
}

} // namespace
