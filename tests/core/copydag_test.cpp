// Deep copies of expressions.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "core/copydag.h"
#include "core/dagutil.h"
#include "core/errors.h"
#include "core/hashtab.h"
#include "core/memarea.h"
#include "core/rtable.h"
#include "core/uniquetab.h"
#include "tests/core/expr_text.h"
#include "tests/core/expression_area_fixture.h"
#include "tests/core/stack_use.h"

namespace {

// Exercises CopyDAG, which copies an expression graph either without an allocator or into memory
// taken from a caller's callback, and answers COPY_FAILED when it cannot. The tests compare source
// and copy by their printed text for content and by node word for identity, which tells a new node
// from a shared one. Arena and ReusedMemory are such callbacks; they record the blocks they hand
// out, so a test can tell where a copy lies or whether its surroundings were written. The last
// tests cover refused memory and the nesting limit, which WalkDAG shares.
class CopyDAGTest : public ExpressionArea {};

// Builds the call f(a, b). The arguments hang in a sequence at word 2 of the call, so tests reach
// a as word 1 of that sequence.
ALGEB f_of(ALGEB a, ALGEB b)
{
    return newFUNCTION(naminstall("f"), new3(HDR(EXPSEQ), a, b));
}

// An arena that remembers what it handed out and can refuse after a budget.
struct Arena {
    // Frees all its blocks at once when the Arena goes, so a copy made through it must not be used
    // after that.
    MemArea *area = area_create(0, "arena");
    // Start address and length in words of each block, in the order handed out.
    std::vector<std::pair<ALGEB *, ALGEB>> blocks;
    // Words still available; all ones means practically no limit.
    ALGEB budget = ~(ALGEB)0;
    ~Arena() { area_dispose(area); }
    // Static so that it can be passed as a plain function, with the Arena arriving through data. A
    // refusal returns null and leaves the budget as it was.
    static ALGEB *take(void *data, ALGEB n)
    {
        Arena *a = static_cast<Arena *>(data);
        // Tested before subtracting, because the count is unsigned and would wrap round to a huge
        // budget.
        if (n > a->budget)
            return nullptr;
        a->budget -= n;
        ALGEB *p = WordAlloc(a->area, n);
        a->blocks.push_back({p, n});
        return p;
    }
    // True when the word x, read as an address, lies inside a recorded block. The end is
    // exclusive, so the word just after a block is not owned.
    bool owns(ALGEB x) const
    {
        for (auto [p, n] : blocks)
            if (x >= reinterpret_cast<ALGEB>(p) && x < reinterpret_cast<ALGEB>(p + n))
                return true;
        return false;
    }
};

TEST_F(CopyDAGTest, SharedSubexpressionsAreCopiedOnce)
{
    ALGEB s = new5(HDR(SUM), naminstall("x"), ImmInt(1), new3(HDR(PROD), naminstall("y"), ImmInt(2)), ImmInt(3));
    // Both arguments are the same node, so the copy's two argument words must be equal to each
    // other yet differ from s.
    ALGEB diamond = f_of(s, s);
    Arena arena;
    for (bool withArena : {false, true}) {
        ALGEB c = CopyDAG(diamond, withArena ? Arena::take : nullptr, &arena);
        ASSERT_NE(c, COPY_FAILED);
        EXPECT_NE(c, diamond);
        EXPECT_EQ(ExprText(c), ExprText(diamond));
        ALGEB args = DAGElem(c, 2);
        EXPECT_EQ(DAGElem(args, 1), DAGElem(args, 2)) << "one copy, referred to twice";
        EXPECT_NE(DAGElem(args, 1), s);
    }
}

// Enough nodes for the table of copies to be rebuilt larger several times:
// sharing must survive every rebuild.
TEST_F(CopyDAGTest, SharingSurvivesALargeCopy)
{
    // This makes 40,000 products, each used by two nodes in the layer above. A copier that lost
    // sharing would double its work at each of the 400 layers and never finish.
    const int width = 100, layers = 400;
    std::vector<ALGEB> below(width), layer(width);
    for (int j = 0; j < width; j++)
        below[j] = naminstall(("x" + std::to_string(j)).c_str());
    for (int k = 0; k < layers; k++) {
        for (int j = 0; j < width; j++)
            layer[j] = new3(HDR(PROD), below[j], below[(j + 1) % width]);
        below.swap(layer);
    }
    // The length includes the header, hence width + 1, and the operands are copied in from word 1.
    ALGEB top = newl2(width + 1, HDR(EXPSEQ));
    memcpy(DAGWords(top) + 1, below.data(), width * sizeof(ALGEB));
    ALGEB c = CopyDAG(top, nullptr, nullptr);
    ASSERT_NE(c, COPY_FAILED);
    // In every layer of the copy, the second factor of node j is the first
    // factor of node j + 1, as in the original.
    std::vector<ALGEB> row(DAGWords(c) + 1, DAGWords(c) + 1 + width);
    for (int k = 0; k < layers; k++) {
        for (int j = 0; j < width; j++) {
            ASSERT_NE(row[j], below[j]);
            // Node j was built from nodes j and j + 1 below it, and node j + 1 starts with that
            // same node. The index wraps, so node 99's second factor is node 0's first.
            ASSERT_EQ(DAGElem(row[j], 2), DAGElem(row[(j + 1) % width], 1)) << "layer " << k;
        }
        for (int j = 0; j < width; j++) {
            // The first factor of node j is node j of the layer below, so following word 1 moves
            // copy and original down in step.
            row[j] = DAGElem(row[j], 1);
            below[j] = DAGElem(below[j], 1);
        }
    }
    for (int j = 0; j < width; j++)
        EXPECT_EQ(row[j], below[j]) << "the names at the bottom are the table's own";
}

TEST_F(CopyDAGTest, UncopyableNodesFailTheWholeCopy)
{
    ALGEB foreign = newForeign(3, 0);
    ALGEB typeless = newl1(4);   // type id 0
    // The foreign node is reachable only through word 4, the attributes, so this case fails only
    // if the copier looks there.
    ALGEB rt = newl1(HDR(RTABLE) | 17);
    DAGWords(rt)[2] = naminstall("anything");
    DAGWords(rt)[4] = new2(HDR(EXPSEQ), foreign);
    // The uncopyable node appears as the root, as an argument, deep inside lists and inside
    // attributes. Wherever it is, the whole copy must fail, not just that branch.
    ALGEB cases[] = {
        foreign,
        f_of(ImmInt(1), foreign),
        new2(HDR(LIST), new3(HDR(EXPSEQ), naminstall("a"), new2(HDR(LIST), new2(HDR(EXPSEQ), foreign)))),
        newl1(HDR(SDPOLY) | 3),
        newl1(HDR(GARBAGE) | 3),
        newl1(HDR(CONTROL) | 2),
        newl1(HDR(DEBUG) | 2),
        f_of(typeless, ImmInt(1)),
        rt,
        newLocalName("n", 0, new2(HDR(EXPSEQ), foreign)),
    };
    Arena arena;
    // A copy given up halfway must still remove any handler it pushed, so the depth is compared
    // after each failure.
    int depth = ErrorProcDepth();
    for (ALGEB x : cases) {
        EXPECT_EQ(CopyDAG(x, nullptr, nullptr), COPY_FAILED) << ExprText(x);
        EXPECT_EQ(CopyDAG(x, Arena::take, &arena), COPY_FAILED);
        EXPECT_EQ(ErrorProcDepth(), depth) << "nothing left on the error stack";
    }
}

TEST_F(CopyDAGTest, CopyWithoutAllocatorKeepsWhatNamesCarry)
{
    ALGEB x = naminstall("x");
    ALGEB attributes = new2(HDR(EXPSEQ), new3(HDR(EQUATION), naminstall("modulename"), naminstall("M")));
    // It has the text of the global x but is a node of its own, so a copier that went by text
    // alone would merge the two and lose the attributes.
    ALGEB local = newLocalName("x", 0, attributes);
    ALGEB assigned = newLocalName("v", ImmInt(5), GetNULL());
    ALGEB str = strinstall("text");
    ALGEB expr = new6(HDR(EXPSEQ), x, local, assigned, str, GetNULL());
    ALGEB c = CopyDAG(expr, nullptr, nullptr);
    ASSERT_NE(c, COPY_FAILED);
    EXPECT_EQ(DAGElem(c, 1), x) << "a plain unique NAME is the table's member";
    EXPECT_EQ(DAGElem(c, 4), str);
    EXPECT_EQ(DAGElem(c, 5), GetNULL()) << "NULL stays the shared NULL";
    ALGEB lc = DAGElem(c, 2);
    EXPECT_NE(lc, x) << "a NAME with attributes is not merged into the global one";
    EXPECT_NE(lc, local);
    EXPECT_STREQ(NodeText(lc), "x");
    EXPECT_EQ(ExprText(DAGElem(lc, 2)), "(modulename = M)");
    EXPECT_NE(DAGElem(lc, 2), attributes) << "attributes are copied deeply";
    ALGEB vc = DAGElem(c, 3);
    EXPECT_NE(vc, naminstall("v"));
    EXPECT_EQ(DAGElem(vc, 1), ImmInt(5)) << "the value is kept";

    // Without an allocator NULL, a null word, immediates and plain names need no new node: the
    // answer is the shared one, or the word itself.
    EXPECT_EQ(CopyDAG(GetNULL(), nullptr, nullptr), GetNULL());
    EXPECT_EQ(CopyDAG(0, nullptr, nullptr), GetNULL());
    EXPECT_EQ(CopyDAG(ImmInt(4), nullptr, nullptr), ImmInt(4));
    EXPECT_EQ(CopyDAG(x, nullptr, nullptr), x);

    // A name made in a table that is no longer in force becomes the member
    // of the current table.
    lumoEngineState.nametab = 0;
    // With the table gone, x is no longer a member of anything in force, so the copier has to
    // install its text again and cannot return the old node.
    ALGEB again = CopyDAG(x, nullptr, nullptr);
    EXPECT_NE(again, x);
    EXPECT_EQ(again, naminstall("x"));
}

// Every kind of node the copier treats specially, in an area of its own that
// is freed once the copy is made: any word of the copy that still pointed
// into it would be a use after free, which AddressSanitizer reports.
TEST_F(CopyDAGTest, ArenaCopyKeepsNothingOfTheSource)
{
    // Declared outside the inner block, because the copy is examined after the source area has
    // been disposed of.
    Arena arena;
    std::string want;
    ALGEB copy;
    std::vector<double> numbers(12);
    for (size_t i = 0; i < numbers.size(); i++)
        numbers[i] = 0.5 + (double)i;
    naminstall("seed");   // the name table itself stays outside the freed area
    {
        MemArea *source = area_create(0, "source");
        // Makes source the current area, so the nodes built from here on land in it until
        // PopDAGArea.
        PushDAGArea(source);
        // Used by the series, the polynomial and the list itself, so it also has to stay shared
        // across different kinds of node.
        ALGEB big = new4(HDR(INTPOS), 1, 2, 3);
        ALGEB attr = new2(HDR(EXPSEQ), strinstall("note"));
        ALGEB named = newLocalName("m", ImmInt(7), attr);
        // exponents and raw coefficients look like pointers: copying them
        // as expressions would follow them
        ALGEB series = new6(HDR(SERIES), naminstall("t"), big, 16, naminstall("c"), 32);
        ALGEB poly = new5(HDR(POLY), naminstall("z"), 8, big, 24);
        ALGEB upoly = new4(HDR(POLY), naminstall("z"), 8, 16);
        SetHeaderBit(upoly, HB_UNIQUE);
        ALGEB zp = new5(HDR(ZPPOLY), naminstall("z"), ImmInt(7), 8, 16);
        ALGEB rt = newl1(HDR(RTABLE) | 17);
        ALGEB *w = DAGWords(rt);
        w[2] = naminstall("anything");
        w[3] = new2(HDR(EXPSEQ), naminstall("symmetric"));
        w[4] = GetNULL();
        // Word 5 packs the number of dimensions, 2, with the storage kind and data type in higher
        // bits. Word 6 is the element count, and the bounds 1..3 and 1..4 give 3 * 4 = 12
        // elements.
        w[5] = 2 | (ALGEB)RT_RECTANGULAR << RT_STORAGE_SHIFT | (ALGEB)RT_FLOAT8 << RT_DATATYPE_SHIFT;
        w[6] = 12;
        w[7] = (ALGEB)1, w[8] = (ALGEB)3, w[9] = (ALGEB)1, w[10] = (ALGEB)4;
        // RTableAllocData is given only the node, so the kind, type and count have to be in place
        // before this call.
        memcpy(reinterpret_cast<void *>(RTableAllocData(rt)), numbers.data(), 12 * sizeof(double));
        ALGEB shared = f_of(named, series);
        ALGEB expr = new2(HDR(LIST), new9(HDR(EXPSEQ), shared, shared, poly, upoly, zp, rt, big, GetNULL()));
        // The text has to be taken now, since the source cannot be read once its area is gone.
        want = ExprText(expr);
        copy = CopyDAG(expr, Arena::take, &arena);
        // Popped before it is disposed of, so that a freed area is never the current one.
        PopDAGArea();
        area_dispose(source);
    }
    ASSERT_NE(copy, COPY_FAILED);
    ASSERT_TRUE(arena.owns(copy));
    // The rtable's indexing functions are not copied (word 3 is NULL in
    // the copy): compare the rest.
    std::string got = ExprText(copy);
    std::string fixed = want;
    // Eleven is the length of "(symmetric)". If the text were missing, find would return npos and
    // replace would throw, which also fails the test.
    fixed.replace(fixed.find("(symmetric)"), 11, "()");
    EXPECT_EQ(got, fixed);
    ALGEB seq = DAGElem(copy, 1);
    EXPECT_EQ(DAGElem(seq, 1), DAGElem(seq, 2));
    EXPECT_TRUE(arena.owns(DAGElem(seq, 8))) << "an inner NULL comes from the arena too";
    ALGEB rt = DAGElem(seq, 6);
    ALGEB data = DAGElem(rt, 1);
    ASSERT_TRUE(arena.owns(data));
    // The word refers to the data itself, which starts one word after the block's header. ALGEB is
    // an integer here, so the step back is counted in bytes.
    EXPECT_EQ(DAGTypeOf(data - sizeof(ALGEB)), BINARY) << "the block has the shape of any other";
    EXPECT_EQ(memcmp(reinterpret_cast<void *>(data), numbers.data(), 12 * sizeof(double)), 0);
    // Exponents and raw coefficients have to come through as the same numbers, not as copies of
    // nodes they might seem to point to.
    EXPECT_EQ(DAGElem(DAGElem(seq, 3), 2), 8u);
    EXPECT_EQ(DAGElem(DAGElem(seq, 4), 3), 16u);
    EXPECT_EQ(DAGElem(DAGElem(seq, 5), 4), 16u);
}

TEST_F(CopyDAGTest, RtableCopiesAreIndependentOfTheirSource)
{
    // Makes a one-dimensional rtable with bounds 1..10. The count is separate from the bounds,
    // because a sparse table holds fewer entries than its range, and it is set before the block is
    // allocated.
    auto rtable = [](unsigned storage, unsigned type, ALGEB count) {
        ALGEB rt = newl1(HDR(RTABLE) | 17);
        ALGEB *w = DAGWords(rt);
        w[2] = naminstall("anything");
        w[3] = new2(HDR(EXPSEQ), naminstall("symmetric"));
        w[4] = new2(HDR(EXPSEQ), naminstall("attr"));
        w[5] = 1 | (ALGEB)storage << RT_STORAGE_SHIFT | (ALGEB)type << RT_DATATYPE_SHIFT;
        w[6] = count;
        w[7] = 1;
        w[8] = 10;
        RTableAllocData(rt);
        return rt;
    };
    // dense float[8]
    ALGEB dense = rtable(RT_RECTANGULAR, RT_FLOAT8, 10);
    double *d = reinterpret_cast<double *>(DAGElem(dense, 1));
    for (int i = 0; i < 10; i++)
        d[i] = i * 1.5;
    // dense expressions
    ALGEB exprs = rtable(RT_RECTANGULAR, RT_ANYTHING, 10);
    ALGEB *e = reinterpret_cast<ALGEB *>(DAGElem(exprs, 1));
    for (int i = 0; i < 10; i++)
        e[i] = f_of(ImmInt(i), naminstall("q"));
    // sparse float[8]: index words, then values
    ALGEB sparse = rtable(RT_SPARSE, RT_FLOAT8, 2);
    DAGWords(sparse)[15] = 2;
    ALGEB *s = reinterpret_cast<ALGEB *>(DAGElem(sparse, 1));
    // The two index words come first and the two values follow, which is why the doubles are
    // written from s + 2.
    s[0] = 3;
    s[1] = 7;
    double sv[2] = {2.5, -1.0};
    memcpy(s + 2, sv, sizeof sv);
    // sparse expressions in a hash table
    ALGEB hashed = rtable(RT_SPARSE, RT_ANYTHING, 0);
    // For sparse expressions word 1 is a hash table and not a flat block, so it is filled through
    // hashinsert and read through search.
    hashinsert(ImmInt(4), f_of(ImmInt(4), ImmInt(4)), DAGElem(hashed, 1));

    for (ALGEB x : {dense, exprs, sparse, hashed}) {
        ALGEB c = CopyDAG(x, nullptr, nullptr);
        ASSERT_NE(c, COPY_FAILED);
        SCOPED_TRACE(ExprText(DAGElem(x, 5)));
        EXPECT_EQ(DAGElem(c, 3), GetNULL()) << "indexing functions are not copied";
        EXPECT_EQ(ExprText(DAGElem(c, 4)), "(attr)");
        EXPECT_NE(DAGElem(c, 4), DAGElem(x, 4));
        // Words 5 to 16, the packed kind, count, bounds and the rest of the 17-word node, are
        // carried over unchanged.
        for (ALGEB i = 5; i < 17; i++)
            EXPECT_EQ(DAGElem(c, i), DAGElem(x, i));
        EXPECT_NE(DAGElem(c, 1), DAGElem(x, 1)) << "a block of its own";
    }
    ALGEB dc = CopyDAG(dense, nullptr, nullptr);
    // Changing the source after the copy was made shows that the blocks are separate: the copy
    // still reads 3 * 1.5 = 4.5.
    d[3] = 99.0;
    EXPECT_EQ(reinterpret_cast<double *>(DAGElem(dc, 1))[3], 4.5);

    ALGEB ec = CopyDAG(exprs, nullptr, nullptr);
    ALGEB *ecd = reinterpret_cast<ALGEB *>(DAGElem(ec, 1));
    // Only the block is new. The expressions its words refer to stay shared with the source, so
    // this copy is not deep below the block.
    EXPECT_EQ(ecd[0], e[0]) << "the block of an expression rtable is copied as bytes";

    ALGEB sc = CopyDAG(sparse, nullptr, nullptr);
    s[0] = 5;
    const ALGEB *scd = reinterpret_cast<const ALGEB *>(DAGElem(sc, 1));
    EXPECT_EQ(scd[0], 3u);
    EXPECT_EQ(memcmp(scd + 2, sv, sizeof sv), 0);

    // The hash table has to be a separate one too: the key 4 is found in the copy with its value
    // at pair[1], and the key 5, added to the source afterwards, is not.
    ALGEB hc = CopyDAG(hashed, nullptr, nullptr);
    ALGEB *pair = search(ImmInt(4), DAGElem(hc, 1));
    ASSERT_NE(pair, HASH_NOT_FOUND);
    EXPECT_EQ(ExprText(pair[1]), "f(4, 4)");
    hashinsert(ImmInt(5), ImmInt(5), DAGElem(hashed, 1));
    EXPECT_EQ(search(ImmInt(5), DAGElem(hc, 1)), HASH_NOT_FOUND);
}

// A caller's memory is reused: right after each block it hands out lie the
// words a freed sequence's append slack left there, a filler with its guards.
struct ReusedMemory {
    // Number of words placed after every block to stand for old append slack.
    static constexpr ALGEB kStale = 8;
    // Each block is a separate allocation, so the addresses handed out stay valid while this
    // vector grows.
    std::vector<std::unique_ptr<ALGEB[]>> blocks;
    std::vector<ALGEB> sizes;
    // Allocates n words plus the stale tail but reports only the n. The tail carries a filler
    // header of length 8 with guards at its words 1 and 7, so it looks just like room left by a
    // grown sequence.
    static ALGEB *take(void *data, ALGEB n)
    {
        ReusedMemory *m = static_cast<ReusedMemory *>(data);
        m->blocks.emplace_back(new ALGEB[n + kStale]());
        m->sizes.push_back(n);
        ALGEB *stale = m->blocks.back().get() + n;
        stale[0] = HDR(GARBAGE) | kStale;
        stale[1] = APPEND_SLACK_GUARD;
        stale[kStale - 1] = APPEND_SLACK_GUARD;
        return m->blocks.back().get();
    }
    // Compares the filler header, the first guard and the zero words 2 to 6 behind each block. An
    // operand appended in place would overwrite the first of these.
    bool untouched() const
    {
        for (size_t i = 0; i < blocks.size(); i++) {
            const ALGEB *stale = blocks[i].get() + sizes[i];
            for (ALGEB k = 2; k + 1 < kStale; k++)
                if (stale[k] != 0)
                    return false;
            if (stale[0] != (HDR(GARBAGE) | kStale) || stale[1] != APPEND_SLACK_GUARD)
                return false;
        }
        return true;
    }
};

// A sequence grown by appends has spare words after it in its own
// allocation; its copy has exactly its length, and appending to the copy
// makes a new node instead of writing past the copy into the caller's memory.
TEST_F(CopyDAGTest, AppendingToACopyOfAGrownSequenceStaysInsideTheCopy)
{
    // Starting from NULL and appending one operand at a time is what gives the sequence its spare
    // words.
    ALGEB seq = GetNULL();
    std::vector<ALGEB> want;
    for (int i = 0; i < 150; i++) {
        seq = ConcatExpseq(seq, ImmInt(i));
        want.push_back(ImmInt(i));
    }
    ASSERT_TRUE(TestHeaderBit(seq, HB_SLACK)) << "the fixture needs a sequence with slack";
    ReusedMemory memory;
    ALGEB c = CopyDAG(seq, ReusedMemory::take, &memory);
    ASSERT_NE(c, COPY_FAILED);
    // Had the copy kept the slack mark, the stale words behind it could pass for its own room and
    // be written to.
    ALGEB d = Append2(c, ImmInt(-1));
    EXPECT_NE(d, c) << "the copy has no spare words to grow into";
    want.push_back(ImmInt(-1));
    // Operands occupy words 1 up to the length, here 151 of them. The copy itself stays at 151
    // words, header plus 150.
    EXPECT_EQ(std::vector<ALGEB>(DAGWords(d) + 1, DAGWords(d) + DAGLength(d)), want);
    EXPECT_EQ(DAGLength(c), 151u);
    EXPECT_TRUE(memory.untouched()) << "nothing was written past a block";
}

TEST_F(CopyDAGTest, RefusalsAndDepthGiveTheFailureWord)
{
    ALGEB x = f_of(new3(HDR(LIST), new2(HDR(EXPSEQ), naminstall("a")), GetNULL()), strinstall("s"));
    // An unlimited run first, to learn from the recorded blocks how many words the copy takes.
    Arena probe;
    ALGEB whole = CopyDAG(x, Arena::take, &probe);
    ASSERT_NE(whole, COPY_FAILED);
    ALGEB needed = 0;
    for (auto [p, n] : probe.blocks)
        needed += n;
    // Each budget below the total makes some allocation fail, from the first to the last, so a
    // refusal is tried at every stage of the copy.
    for (ALGEB budget = 0; budget < needed; budget++) {
        Arena arena;
        arena.budget = budget;
        EXPECT_EQ(CopyDAG(x, Arena::take, &arena), COPY_FAILED) << budget;
    }
    Arena none;
    none.budget = 0;
    // With an allocator even NULL needs a node from the caller, so a refusal fails here, whereas
    // without one the shared NULL is returned.
    EXPECT_EQ(CopyDAG(GetNULL(), Arena::take, &none), COPY_FAILED);
    ALGEB empty = CopyDAG(0, Arena::take, &probe);
    EXPECT_TRUE(probe.owns(empty));
    EXPECT_TRUE(IsNULLSeq(empty)) << "null gives an empty sequence from the arena";

    ALGEB deep = naminstall("leaf");
    // Each LIST adds one level. Three times the limit must be refused, and half of it must be
    // copied.
    for (int i = 0; i < 3 * TVX_MAX_NESTING; i++)
        deep = new2(HDR(LIST), deep);
    EXPECT_EQ(CopyDAG(deep, nullptr, nullptr), COPY_FAILED);
    ALGEB fine = naminstall("leaf");
    for (int i = 0; i < TVX_MAX_NESTING / 2; i++)
        fine = new2(HDR(LIST), fine);
    EXPECT_NE(CopyDAG(fine, nullptr, nullptr), COPY_FAILED);
}

/* However deep the expression, a copy or a walk stops at the limit well
   inside a megabyte of stack, which Windows gives a thread by default. */
TEST_F(CopyDAGTest, TheDeepestCopiesAndWalksTakeLittleStack)
{
    // One depth just under the limit, where recursion goes furthest and still succeeds, and one
    // far beyond it, where the limit has to stop the descent. The expressions are built in a loop,
    // so building them takes no stack.
    for (int levels : {(int)TVX_MAX_NESTING - 10, 100000}) {
        const bool tooDeep = levels > TVX_MAX_NESTING;
        ALGEB deep = naminstall("leaf");
        for (int i = 0; i < levels; i++)
            deep = new2(HDR(LIST), deep);
        ALGEB copy = 0;
        size_t used = StackUsedBy([&] { copy = CopyDAG(deep, nullptr, nullptr); });
        EXPECT_EQ(copy == COPY_FAILED, tooDeep) << levels;
        EXPECT_LT(used, kNestingStackBudget) << levels << " levels copied";

        // Static because the handler is a plain function pointer: its lambda cannot capture, yet
        // can still write to a static. It is cleared each round so that the first depth leaves
        // nothing for the second.
        static std::string error;
        error.clear();
        ErrorProcGuard guard([](const char *message, void *) -> ALGEB { error = message; return 0; }, nullptr);
        // WalkDAG reports excess depth through the error handler rather than by a return word as
        // CopyDAG does, so the message is what gets compared. An empty one means the walk went
        // through.
        used = StackUsedBy([&] { WalkDAG(&deep, [](ALGEB *, void *, void *) { return 0; }, nullptr, nullptr); });
        EXPECT_EQ(error, tooDeep ? "expression nesting too deep" : "") << levels;
        EXPECT_LT(used, kNestingStackBudget) << levels << " levels walked";
    }
}

} // namespace
