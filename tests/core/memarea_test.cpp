// Memory areas, the expression-area stack and the node walk.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <numeric>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "core/dag.h"
#include "core/errors.h"
#include "core/memarea.h"

namespace {

TEST(MemAreas, BlocksGrowGeometricallyAndLargeRequestsGetChunks)
{
    MemArea a;
    initarea(&a, 0, "test");
    EXPECT_EQ(a.capacity, 6u);
    EXPECT_EQ(a.used, 7u);

    WordAlloc(&a, 1);
    EXPECT_EQ(a.capacity, 14u) << "a fresh area's first word opens a block of 14";
    EXPECT_EQ(a.used, 1u);

    // Filling blocks one after another walks the capacities up to 1022.
    std::vector<ALGEB> seen;
    for (int i = 0; i < 8; i++) {
        WordAlloc(&a, a.capacity - a.used + 1);
        seen.push_back(a.capacity);
    }
    std::vector<ALGEB> want = {30, 62, 126, 254, 510, 1022, 1022, 1022};
    EXPECT_EQ(seen, want);
    freearea(&a);

    initarea(&a, 0, "test");
    WordAlloc(&a, 511);
    EXPECT_EQ(a.capacity, 1022u) << "511 words: one block of 1022";
    EXPECT_EQ(a.chunks, nullptr);
    ALGEB *chunk = WordAlloc(&a, 512);
    ASSERT_NE(a.chunks, nullptr);
    EXPECT_EQ(chunk, a.chunks + 1) << "512 words: a chunk of its own";
    EXPECT_EQ(a.used, 511u) << "the current block is not touched by a chunk";
    for (int i = 0; i < 512; i++)
        EXPECT_EQ(chunk[i], 0u);
    EXPECT_EQ(a.total, 1023u);
    freearea(&a);
    EXPECT_EQ(a.total, 0u);
    EXPECT_EQ(a.capacity, 6u);
    WordAlloc(&a, 1);
    EXPECT_EQ(a.capacity, 14u) << "after freearea the next request opens a new block of 14";
    freearea(&a);
}

TEST(MemAreas, AlignAndNoZeroFlags)
{
    MemArea a;
    initarea(&a, AREA_ALIGN | AREA_NOZERO, "aligned");
    for (int n : {1, 3, 2, 5, 600, 7}) {
        ALGEB *p = WordAlloc(&a, n);
        EXPECT_EQ((uintptr_t)p % 8, 0u);
        for (int i = 0; i < n; i++)
            p[i] = ~(ALGEB)0;   // writable to the end
    }
    freearea(&a);
}

// A request whose size, with the word that aligns it (or the flag word a
// node takes in the 32-bit build), no longer fits an ALGEB must fail, not
// wrap round to a few words that the caller then writes past.
TEST(MemAreas, ARequestTooLargeToCountFailsInsteadOfWrapping)
{
    const ALGEB most = ~(ALGEB)0;
    struct Case {
        ALGEB flags;
        ALGEB n;
    } cases[] = {
        {0, most},
        {0, most - 1},
        {AREA_ALIGN, most},
        {AREA_ALIGN, most - 1},
        {AREA_ALIGN | AREA_NOZERO, most},
        {AREA_ALIGN | AREA_FULL_BLOCKS, most},
    };
    for (const Case &c : cases) {
        for (bool opened : {false, true}) {
            MemArea a;
            initarea(&a, c.flags, "huge");
            if (opened)
                WordAlloc(&a, 3);   // a block with room left
            const ALGEB used = a.used;
            EXPECT_EQ(WordAlloc(&a, c.n), nullptr) << "flags " << c.flags << " n " << c.n << " opened " << opened;
            EXPECT_EQ(NodeAllocIn(&a, c.n), nullptr) << "flags " << c.flags << " n " << c.n << " opened " << opened;
            EXPECT_EQ(a.used, used) << "a failed request takes nothing";
            freearea(&a);
        }
    }
}

TEST(MemAreas, DisposedRecordIsReusedByTheNextCreate)
{
    MemArea *a = area_create(0, "first");
    WordAlloc(a, 100);
    area_dispose(a);
    MemArea *b = area_create(AREA_ALIGN, "second");
    EXPECT_EQ(a, b);
    EXPECT_STREQ(b->name, "second");
    EXPECT_EQ(b->total, 0u);
    EXPECT_EQ(b->flags, (ALGEB)AREA_ALIGN);
    area_dispose(b);
}

TEST(MemAreas, BlocksOfAFreedAreaComeBackZeroed)
{
    // Full-size blocks given back by one area are handed to the next one:
    // they must come back as zeroed as fresh ones, unless the area asks not
    // to have its words zeroed.
    std::set<ALGEB *> before;
    MemArea *a = area_create(0, "first");
    for (int i = 0; i < 40; i++) {
        ALGEB *p = WordAlloc(a, 500);
        for (int k = 0; k < 500; k++)
            p[k] = ~(ALGEB)0;
        before.insert(a->blocks);
    }
    area_dispose(a);
    for (ALGEB flags : {(ALGEB)0, (ALGEB)AREA_ALIGN, (ALGEB)AREA_NOZERO}) {
        MemArea *b = area_create(flags, "second");
        int reused = 0;
        for (int i = 0; i < 40; i++) {
            ALGEB *p = WordAlloc(b, 500);
            reused += before.count(b->blocks) != 0;
            for (int k = 0; k < 500; k++) {
                if (!(flags & AREA_NOZERO)) {
                    ASSERT_EQ(p[k], 0u) << "block " << i << " word " << k;
                }
                p[k] = ~(ALGEB)0;
            }
        }
        EXPECT_GT(reused, 0) << "the second area opened blocks of its own only";
        area_dispose(b);
    }
}

TEST(MemAreas, AreaOfFullBlocksOpensThemFromTheFirstAndKeepsThemZeroed)
{
    // A layout's area is emptied and refilled for every result: it opens
    // full-size blocks (those freed areas leave behind) from its first word,
    // keeps doing so after freearea, and what it hands out is zeroed even
    // when the block was written by the area before.
    MemArea *dirty = area_create(0, "dirty");
    for (int i = 0; i < 8; i++) {
        ALGEB *p = WordAlloc(dirty, 500);
        for (int k = 0; k < 500; k++)
            p[k] = ~(ALGEB)0;
    }
    area_dispose(dirty);

    MemArea a;
    initarea(&a, AREA_FULL_BLOCKS, "full");
    for (int round = 0; round < 2; round++) {
        ALGEB *first = WordAlloc(&a, 1);
        EXPECT_EQ(a.capacity, (ALGEB)AREA_MAX_BLOCK) << "round " << round;
        EXPECT_EQ(first[0], 0u);
        for (int i = 0; i < 12; i++) {
            ALGEB n = 1 + (ALGEB)(i * 37) % 300;
            ALGEB *p = WordAlloc(&a, n);
            EXPECT_EQ(a.capacity, (ALGEB)AREA_MAX_BLOCK);
            for (ALGEB k = 0; k < n; k++)
                ASSERT_EQ(p[k], 0u) << "round " << round << " request " << i << " word " << k;
            for (ALGEB k = 0; k < n; k++)
                p[k] = ~(ALGEB)0;
        }
        freearea(&a);
        EXPECT_EQ(a.flags, (ALGEB)AREA_FULL_BLOCKS) << "freearea keeps the flag";
    }
}

TEST(MemAreas, AResetAreaKeepsItsNewestBlockAndHandsItOutZeroed)
{
    // area_reset empties an area but for its newest block, from which the
    // next words come: they must be as zero as fresh ones however much of
    // the block was written (a few words, or most of it) and whatever else
    // the area held.
    struct Case {
        const char *what;
        ALGEB flags;
        std::vector<ALGEB> requests;
    };
    const Case cases[] = {
        {"a few words", 0, {3, 5}},
        {"most of a block", AREA_FULL_BLOCKS, {400, 400, 200}},
        {"older blocks and chunks", 0, {300, 300, 600, 300, 300, 1000, 7}},
        {"aligned", AREA_ALIGN, {5, 9, 300}},
    };
    for (const Case &c : cases) {
        MemArea a;
        initarea(&a, c.flags, c.what);
        for (int round = 0; round < 3; round++) {
            for (ALGEB n : c.requests) {
                ALGEB *p = WordAlloc(&a, n);
                for (ALGEB k = 0; k < n; k++) {
                    ASSERT_EQ(p[k], 0u) << c.what << " round " << round << " word " << k;
                    p[k] = ~(ALGEB)0;
                }
            }
            ALGEB *newest = a.blocks;
            area_reset(&a);
            EXPECT_EQ(a.blocks, newest) << c.what;
            EXPECT_EQ(a.chunks, nullptr) << c.what;
            EXPECT_EQ(a.total, 0u) << c.what;
            // the whole of the kept block, before another one is opened
            while (a.capacity - a.used > 2) {
                ALGEB n = a.capacity - a.used - 2 < 100 ? a.capacity - a.used - 2 : 100;
                ALGEB *p = WordAlloc(&a, n);
                ASSERT_EQ(a.blocks, newest) << c.what;
                for (ALGEB k = 0; k < n; k++) {
                    ASSERT_EQ(p[k], 0u) << c.what << " round " << round << " kept word " << k;
                    p[k] = ~(ALGEB)0;
                }
            }
            area_reset(&a);
        }
        freearea(&a);
    }
}

TEST(MemAreas, ABlockWrittenByAnAreaThatDoesNotZeroComesBackZeroed)
{
    // An area that does not zero takes a kept block as it was left and may
    // write less of it than the area before: the block must still be cleared
    // as far as the first wrote when a zeroing area takes it next.
    for (bool reset : {false, true}) {
        MemArea first;
        initarea(&first, AREA_NOZERO | AREA_FULL_BLOCKS, "first");
        for (int i = 0; i < 2; i++) {
            ALGEB *p = WordAlloc(&first, 500);
            for (int k = 0; k < 500; k++)
                p[k] = ~(ALGEB)0;
        }
        ALGEB *block = first.blocks;
        freearea(&first);

        MemArea second;
        initarea(&second, AREA_NOZERO | AREA_FULL_BLOCKS, "second");
        WordAlloc(&second, 3)[0] = ~(ALGEB)0;
        ASSERT_EQ(second.blocks, block) << "the block last given back is taken first";
        if (reset) {
            area_reset(&second);
            WordAlloc(&second, 2)[1] = ~(ALGEB)0;
        }
        freearea(&second);

        MemArea zeroed;
        initarea(&zeroed, AREA_FULL_BLOCKS, "zeroed");
        for (int i = 0; i < 2; i++) {
            ALGEB *p = WordAlloc(&zeroed, 500);
            ASSERT_EQ(zeroed.blocks, block);
            for (int k = 0; k < 500; k++)
                ASSERT_EQ(p[k], 0u) << (reset ? "reset" : "freed") << " request " << i << " word " << k;
        }
        freearea(&zeroed);
    }
}

TEST(MemAreas, AnAreaOfFullBlocksServesRequestsThatFitABlockFromBlocks)
{
    // A request of chunk size that still fits a full block takes a block of
    // its own in an area of full blocks; of that block and the newest, the
    // one with more room goes on as the newest. Every request comes zeroed
    // and keeps its words, and each block is cleared as far as it was
    // written when another area takes it.
    auto blocksOf = [](const MemArea &a) {
        int n = 0;
        for (ALGEB *b = a.blocks; b; b = reinterpret_cast<ALGEB *>(b[0]))
            n++;
        return n;
    };
    struct Case {
        const char *what;
        std::vector<ALGEB> requests;
        int blocks;
    };
    const Case cases[] = {
        {"the newest keeps its room", {522, 600, 450}, 2},
        {"the new block has more room", {900, 600, 400}, 2},
        {"whole blocks", {1022, 512, 510, 1022, 3}, 4},
    };
    for (const Case &c : cases) {
        MemArea a;
        initarea(&a, AREA_FULL_BLOCKS, c.what);
        std::vector<ALGEB *> got;
        for (size_t i = 0; i < c.requests.size(); i++) {
            ALGEB *p = WordAlloc(&a, c.requests[i]);
            ASSERT_NE(p, nullptr) << c.what;
            for (ALGEB k = 0; k < c.requests[i]; k++) {
                ASSERT_EQ(p[k], 0u) << c.what << " request " << i << " word " << k;
                p[k] = (ALGEB)i + 1;
            }
            got.push_back(p);
        }
        EXPECT_EQ(a.chunks, nullptr) << c.what;
        EXPECT_EQ(blocksOf(a), c.blocks) << c.what;
        EXPECT_EQ(a.total, std::accumulate(c.requests.begin(), c.requests.end(), (ALGEB)0)) << c.what;
        for (size_t i = 0; i < got.size(); i++)
            for (ALGEB k = 0; k < c.requests[i]; k++)
                ASSERT_EQ(got[i][k], (ALGEB)i + 1) << c.what << " request " << i << " word " << k;
        freearea(&a);

        MemArea next;
        initarea(&next, AREA_FULL_BLOCKS, "next");
        for (int i = 0; i < 8; i++) {
            ALGEB *p = WordAlloc(&next, AREA_MAX_BLOCK);
            for (ALGEB k = 0; k < AREA_MAX_BLOCK; k++)
                ASSERT_EQ(p[k], 0u) << c.what << ": block " << i << " taken again, word " << k;
        }
        freearea(&next);
    }
}

TEST(MemAreas, AnAreaGrownLargeHandsOutZeroedWordsOfItsOwnFromMappings)
{
    // Past a few megabytes (and the block cache, at most 32 MB) an area
    // opens blocks of its own mappings, and requests of a megabyte or more
    // get mapped chunks. Every request still comes back zeroed, aligned
    // when asked, and apart from every other, round after round (a freed
    // mapping goes back to the system).
    const size_t total = (size_t)48 << 20;
    const ALGEB chunkWords = (ALGEB)((3u << 20) / sizeof(ALGEB));
    for (ALGEB flags : {(ALGEB)0, (ALGEB)AREA_ALIGN}) {
        MemArea a;
        initarea(&a, flags, "large");
        for (int round = 0; round < 2; round++) {
            std::vector<std::pair<ALGEB *, ALGEB>> given;
            size_t bytes = 0;
            for (int i = 0; bytes < total; i++) {
                ALGEB n = i % 1000 == 999 ? chunkWords : 1 + (ALGEB)(i * 37) % 400;
                ALGEB *p = WordAlloc(&a, n);
                ASSERT_NE(p, nullptr);
                if (flags & AREA_ALIGN) {
                    ASSERT_EQ((uintptr_t)p % 8, 0u) << "request " << i;
                }
                for (ALGEB k = 0; k < n; k++)
                    ASSERT_EQ(p[k], 0u) << "round " << round << " request " << i << " word " << k;
                p[0] = (ALGEB)i + 1;
                p[n - 1] = (ALGEB)i + 1;
                given.emplace_back(p, n);
                bytes += (size_t)n * sizeof(ALGEB);
            }
            EXPECT_GT(a.capacity, (ALGEB)AREA_MAX_BLOCK) << "no block of a mapping was opened";
            for (size_t i = 0; i < given.size(); i++) {
                ASSERT_EQ(given[i].first[0], (ALGEB)i + 1) << "request " << i << " was overwritten";
                ASSERT_EQ(given[i].first[given[i].second - 1], (ALGEB)i + 1) << "request " << i;
            }
            freearea(&a);
            EXPECT_EQ(a.total, 0u);
        }
    }
}

TEST(MemAreas, AMappingGivenBackComesBackZeroed)
{
    // Mappings given back are kept for the next request of their length:
    // one handed out again must be as zeroed as a fresh one, whatever was
    // written to it, and one past the bound goes back to the system.
    const size_t bytes = (size_t)3 << 20;
    for (int round = 0; round < 3; round++) {
        std::vector<unsigned char *> held;
        for (int i = 0; i < 30; i++) {   // 90 MB: more than are kept
            auto *p = static_cast<unsigned char *>(area_map_bytes(bytes));
            ASSERT_NE(p, nullptr);
            for (size_t k = 0; k < bytes; k += 4093)
                ASSERT_EQ(p[k], 0u) << "round " << round << " mapping " << i << " byte " << k;
            ASSERT_EQ(p[bytes - 1], 0u);
            memset(p, 0xA5, bytes);
            held.push_back(p);
        }
        for (unsigned char *p : held)
            area_unmap_bytes(p, bytes);
    }
}

TEST(MemAreas, AKeptMappingIsClearedForATableAskedZeroed)
{
    // A layout's table of a megabyte or more asked for without zeroing may
    // get a kept mapping as it was left; whatever takes that mapping next,
    // asking for zeroes, a table or an area's chunk, must find zeroes.
    const size_t bytes = (size_t)3 << 20;
    for (int round = 0; round < 3; round++) {
        for (bool zero : {false, true}) {
            std::vector<unsigned char *> held;
            for (int i = 0; i < 8; i++) {
                auto *p = static_cast<unsigned char *>(round == 2 && zero ? area_map_bytes(bytes)
                                                                          : area_table_alloc(bytes, zero));
                ASSERT_NE(p, nullptr);
                if (zero) {
                    size_t dirty = 0;
                    for (size_t k = 0; k < bytes; k += 4093) dirty += p[k] != 0;
                    ASSERT_EQ(dirty + (p[bytes - 1] != 0), 0u) << "round " << round << " mapping " << i;
                }
                memset(p, 0xA5, bytes);
                held.push_back(p);
            }
            for (unsigned char *p : held) area_table_free(p, bytes);
        }
    }
}

TEST(MemAreas, AnAreaGrownInAHoldTakesFreedTablesAsZeroedBlocksAndTheBoundReturns)
{
    // Tables freed while a hold is open are kept past the bound (64 MB),
    // and an area grown large takes them, of whatever length, as blocks.
    // A table leaves its pages written: every request must still come back
    // zeroed, across the stretch cleared so far and at a chunk's size too.
    // Closing the last of nested holds leaves at most the bound kept.
    const size_t bound = (size_t)64 << 20;
    const size_t tableBytes = (size_t)24 << 20;
    for (ALGEB flags : {(ALGEB)0, (ALGEB)AREA_ALIGN}) {
        area_hold_mappings();
        area_hold_mappings();
        std::vector<std::pair<unsigned char *, size_t>> tables;
        for (size_t i = 0; i < 4; i++) {
            const size_t bytes = tableBytes + i * 65536;
            auto *t = static_cast<unsigned char *>(area_table_alloc(bytes, false));
            ASSERT_NE(t, nullptr);
            memset(t, 0xA5, bytes);
            tables.emplace_back(t, bytes);
        }
        for (auto &t : tables)
            area_table_free(t.first, t.second);
        EXPECT_GT(area_kept_mapping_bytes(), bound) << "the tables went back to the system";

        MemArea a;
        initarea(&a, flags, "large");
        size_t words = 0, fromTables = 0;
        const size_t want = ((size_t)80 << 20) / sizeof(ALGEB);
        for (int i = 0; words < want; i++) {
            ALGEB n = i % 97 == 0 ? 20000 : i % 89 == 0 ? 600 : 1 + (ALGEB)(i * 37) % 400;
            ALGEB *p = WordAlloc(&a, n);
            ASSERT_NE(p, nullptr);
            for (ALGEB k = 0; k < n; k++)
                ASSERT_EQ(p[k], 0u) << "flags " << flags << " request " << i << " word " << k;
            memset(p, 0xFF, (size_t)n * sizeof(ALGEB));
            for (auto &t : tables)
                if ((unsigned char *)p >= t.first && (unsigned char *)p < t.first + t.second)
                    fromTables += n;
            words += n;
        }
        EXPECT_GT(fromTables, words / 2) << "the area mapped fresh blocks while tables were kept";
        area_release_mappings();
        freearea(&a);
        EXPECT_GT(area_kept_mapping_bytes(), bound) << "an inner hold closed the outer one";
        area_release_mappings();
        EXPECT_LE(area_kept_mapping_bytes(), bound);
    }
}

TEST(MemAreas, RandomisedAllocationStaysInBounds)
{
    // Under AddressSanitizer every overrun of a block or chunk is reported.
    std::mt19937 rng(42);
    MemArea *a = area_create(0, "stress");
    for (int round = 0; round < 3; round++) {
        for (int i = 0; i < 20000; i++) {
            ALGEB n = 1 + rng() % (i % 97 == 0 ? 2000 : 40);
            ALGEB *p = WordAlloc(a, n);
            ASSERT_NE(p, nullptr);
            p[0] = n;
            p[n - 1] = n;
        }
        freearea(a);
    }
    area_dispose(a);
}

TEST(MemAreas, ThreadsSharingTheMasterAreaGetRecordsOfTheirOwn)
{
    // Without per-thread master areas (the deliverables' case) threads that
    // make and dispose of areas at once all use Areaarea's free list: no
    // record may be handed to two threads, nor freed under its owner. Each
    // thread shows the record it holds before looking at the others', so of
    // two threads holding one record at least one sees it.
    const int kThreads = 4, kRounds = 20000;
    std::atomic<MemArea *> holding[kThreads] = {};
    std::atomic<int> shared{0}, overwritten{0}, ready{0};
    auto work = [&](int self) {
        ALGEB tag = (ALGEB)self + 1;
        for (ready++; ready.load() < kThreads;)
            std::this_thread::yield();
        for (int i = 0; i < kRounds; i++) {
            MemArea *a = area_create(0, "thread");
            holding[self].store(a);
            for (int t = 0; t < kThreads; t++)
                if (t != self && holding[t].load() == a)
                    shared++;
            ALGEB *p = WordAlloc(a, 4);
            for (int k = 0; k < 4; k++)
                p[k] = tag;
            for (int k = 0; k < 4; k++)
                if (p[k] != tag)
                    overwritten++;
            holding[self].store(nullptr);
            area_dispose(a);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back(work, t);
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(shared.load(), 0) << "an area record was given to two threads at once";
    EXPECT_EQ(overwritten.load(), 0);
}

class DAGAreas : public ::testing::Test {
protected:
    void SetUp() override { CreateDAGArea(); }
    void TearDown() override
    {
        while (PopDAGArea()) {
        }
        FreeDAGArea();
    }
};

TEST_F(DAGAreas, PushAndPopAreLastInFirstOutBeyondEightAreas)
{
    // More areas than the eight slots: a nested reply loop must get back its
    // own area from its pop, never an outer loop's live one.
    std::vector<MemArea *> areas;
    for (int i = 0; i < 12; i++) {
        areas.push_back(area_create(0, "pushed"));
        PushDAGArea(areas.back());
        EXPECT_EQ(localMemStackDepth(), i + 1);
        EXPECT_EQ(CurrentDAGArea(), areas.back());
    }
    for (int i = 11; i >= 0; i--) {
        EXPECT_EQ(PopDAGArea(), areas[i]);
        area_dispose(areas[i]);
    }
    EXPECT_EQ(PopDAGArea(), nullptr);
    EXPECT_EQ(localMemStackDepth(), 0);
}

TEST_F(DAGAreas, NodesGoToTheCurrentAreaAndFreeDAGAreaKeepsPushedOnes)
{
    FreeDAGArea();
    ALGEB before = TotalSizeDAGArea();
    EXPECT_EQ(before, 0u);
    new3(HDR(LIST), 1, 1);
    EXPECT_GE(TotalSizeDAGArea(), 3u);

    MemArea *mine = area_create(0, "mine");
    PushDAGArea(mine);
    ALGEB total = TotalSizeDAGArea();
    ALGEB x = new4(HDR(SUM), ImmInt(1), ImmInt(2), ImmInt(3));
    EXPECT_EQ(TotalSizeDAGArea(), total) << "the default area is untouched while another is pushed";
    EXPECT_GE(mine->total, 4u);
    FreeDAGArea();
    EXPECT_EQ(DAGElem(x, 3), ImmInt(3)) << "FreeDAGArea frees only the default area";
    ALGEB y = new2(HDR(LIST), x);
    EXPECT_EQ(DAGElem(y, 1), x);
    EXPECT_EQ(PopDAGArea(), mine);
    area_dispose(mine);
}

TEST_F(DAGAreas, GcProtectionBit)
{
    ALGEB x = new2(HDR(LIST), GetNULL());
    EXPECT_EQ(DisposeProtected(x), 0);
    EXPECT_EQ(DAGWords(x)[0], HDR(LIST) | 2) << "unprotected: header unchanged";
    ProtectFromGC(x);
    EXPECT_TRUE(TestHeaderBit(x, HB_PROTECTED));
    EXPECT_EQ(AllowGC(x), 1);
    EXPECT_FALSE(TestHeaderBit(x, HB_PROTECTED));
    EXPECT_EQ(AllowGC(x), 0);
}

// A program that embeds the library protects whatever an evaluation gave
// back, and small integers and most doubles are words without a node: those
// have no header to mark, and are never collected anyway.
TEST_F(DAGAreas, GcProtectionOfAWordWithoutANodeDoesNothing)
{
    std::vector<ALGEB> words = {0, ImmInt(0), ImmInt(7), ImmInt(-1), NEGATIVE_ZERO_WORD};
#if TVX_WORD_BITS == 64
    words.push_back(HFloatToWord(1.0));
    words.push_back(HFloatToWord(0.0));
#endif
    for (ALGEB w : words) {
        ProtectFromGC(w);
        EXPECT_EQ(AllowGC(w), 0) << w;
        ProtectFromGC(w);
        EXPECT_EQ(DisposeProtected(w), 0) << w;
    }
}

struct Visit {
    std::vector<ALGEB> words;
    ALGEB stopAt = 0, skipAt = 0;
};

int visit(ALGEB *slot, void *a, void *)
{
    Visit *v = static_cast<Visit *>(a);
    v->words.push_back(*slot);
    if (*slot == v->stopAt)
        return 1;
    if (*slot == v->skipAt)
        return 2;
    return 0;
}

TEST_F(DAGAreas, WalkVisitsChildrenInOrder)
{
    ALGEB inner = new3(HDR(PROD), ImmInt(2), ImmInt(3));
    ALGEB root = new3(HDR(SUM), inner, ImmInt(4));
    Visit v;
    EXPECT_EQ(WalkDAG(&root, visit, &v, nullptr), 1);
    std::vector<ALGEB> want = {root, inner, ImmInt(2), ImmInt(3), ImmInt(4)};
    EXPECT_EQ(v.words, want);

    Visit stop;
    stop.stopAt = root;
    EXPECT_EQ(WalkDAG(&root, visit, &stop, nullptr), 0);
    EXPECT_EQ(stop.words.size(), 1u) << "a stop on the root visits no children";

    Visit skip;
    skip.skipAt = inner;
    WalkDAG(&root, visit, &skip, nullptr);
    std::vector<ALGEB> skipped = {root, inner, ImmInt(4)};
    EXPECT_EQ(skip.words, skipped);

    ALGEB zero = 0;
    EXPECT_EQ(WalkDAG(&zero, visit, &v, nullptr), 1);
    EXPECT_EQ(WalkDAG(nullptr, visit, &v, nullptr), 1);
}

TEST_F(DAGAreas, WalkSkipsSeriesExponentsAndLeaves)
{
    ALGEB x = newLocalName("x", 0, GetNULL());
    ALGEB s = new6(HDR(SERIES), x, ImmInt(7), ImmInt(100), ImmInt(8), ImmInt(200));
    Visit v;
    WalkDAG(&s, visit, &v, nullptr);
    std::vector<ALGEB> want = {s, x, ImmInt(7), ImmInt(8)};
    EXPECT_EQ(v.words, want);

    // A NAME's value and attributes are not followed; neither are BINARY words.
    ALGEB assigned = newLocalName("y", ImmInt(5), GetNULL());
    Visit leaf;
    WalkDAG(&assigned, visit, &leaf, nullptr);
    EXPECT_EQ(leaf.words.size(), 1u);
}

std::string g_walkError;
ALGEB record_walk_error(const char *msg, void *)
{
    g_walkError = msg;
    return 0;
}

TEST_F(DAGAreas, WalkOfDeepNestingReportsInsteadOfOverflowingTheStack)
{
    ALGEB x = ImmInt(1);
    for (int i = 0; i < 200000; i++)
        x = new2(HDR(LIST), x);
    ErrorProcGuard guard(record_walk_error, nullptr);
    Visit v;
    EXPECT_EQ(WalkDAG(&x, visit, &v, nullptr), 0);
    EXPECT_EQ(g_walkError, "expression nesting too deep");
}

} // namespace
