// Node-level copies and appends.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/dag.h"
#include "core/dagutil.h"
#include "core/memarea.h"

namespace {

// Checks how nodes are copied, grown and appended to, word by word. A node is a run of words with
// the header in word 0, and its length counts that header, so an empty node has length 1. The
// fixture creates the DAG area before a test and frees it afterwards, so no node may be kept from
// one test to the next. Results are compared with plain vectors, and node addresses tell an append
// in place from a copy.
class NodeCopies : public ::testing::Test {
protected:
    void SetUp() override { CreateDAGArea(); }
    void TearDown() override { FreeDAGArea(); }
};

std::vector<ALGEB> elements(ALGEB x)
{
    return std::vector<ALGEB>(DAGWords(x) + 1, DAGWords(x) + DAGLength(x));
}

ALGEB make_seq(DAGType t, const std::vector<ALGEB> &e)
{
    ALGEB x = newl2(e.size() + 1, HDR(t));
    for (size_t i = 0; i < e.size(); i++)
        DAGWords(x)[i + 1] = e[i];
    return x;
}

// The filler after a node with slack: its header and both guards.
void expect_filler(ALGEB x, ALGEB words)
{
    // The length stops before the filler, so the filler's header sits at word len. With a filler
    // of two words both guard checks look at the same word.
    ALGEB len = DAGLength(x);
    const ALGEB *w = DAGWords(x);
    ASSERT_TRUE(TestHeaderBit(x, HB_SLACK));
    EXPECT_EQ(w[len], HDR(GARBAGE) | words);
    EXPECT_EQ(w[len + 1], APPEND_SLACK_GUARD);
    EXPECT_EQ(w[len + words - 1], APPEND_SLACK_GUARD);
}

TEST_F(NodeCopies, Append2AgreesWithNaiveCopyingAcrossTheSlackBoundaries)
{
    // Several sequences grown in turn, so that their allocations interleave;
    // after every append each must hold exactly what a plain copy would.
    std::mt19937 rng(7);
    std::vector<ALGEB> seqs;
    std::vector<std::vector<ALGEB>> want;
    // Element counts, not lengths: 98 and 99 elements make nodes of 99 and 100 words, on either
    // side of the point where slack begins.
    for (ALGEB start : {0u, 1u, 98u, 99u, 150u}) {
        std::vector<ALGEB> e;
        for (ALGEB i = 0; i < start; i++)
            e.push_back(ImmInt((SWORD)i));
        seqs.push_back(make_seq(EXPSEQ, e));
        want.push_back(e);
    }
    for (int step = 0; step < 10000; step++) {
        size_t k = rng() % seqs.size();
        // The step number makes each appended value different, so a lost, repeated or misplaced
        // append shows in the comparison.
        ALGEB e = ImmInt(step);
        ALGEB before = seqs[k];
        // Read before the append, because an append in place changes the length of this same node.
        ALGEB len = DAGLength(before);
        seqs[k] = Append2(before, e);
        want[k].push_back(e);
        ASSERT_EQ(DAGTypeOf(seqs[k]), EXPSEQ);
        ASSERT_EQ(elements(seqs[k]), want[k]) << "sequence " << k << " at step " << step;
        if (len < APPEND_SLACK_MIN) {
            EXPECT_NE(seqs[k], before) << "short nodes are always copied";
        }
        // Strictly greater: a node that has just reached the minimum was still copied without
        // slack, as the next test shows at 100 words.
        if (DAGLength(seqs[k]) > APPEND_SLACK_MIN) {
            ASSERT_TRUE(TestHeaderBit(seqs[k], HB_SLACK));
        }
    }
    // The loop checks only the sequence it has just grown. This last pass also finds damage that
    // an append in place did to a neighbour which was not picked again.
    for (size_t k = 0; k < seqs.size(); k++)
        EXPECT_EQ(elements(seqs[k]), want[k]);
}

TEST_F(NodeCopies, Append2SlackLayoutAtOneHundredWords)
{
    // 98 elements and the header make 99 words, so the first append ends at exactly 100.
    std::vector<ALGEB> e(98, ImmInt(5));
    ALGEB x99 = make_seq(LIST, e);
    ALGEB x100 = Append2(x99, ImmInt(6));
    EXPECT_NE(x100, x99);
    EXPECT_EQ(DAGLength(x100), 100u);
    EXPECT_FALSE(TestHeaderBit(x100, HB_SLACK));

    ALGEB x101 = Append2(x100, ImmInt(7));
    EXPECT_NE(x101, x100) << "no slack yet: one doubling copy";
    EXPECT_EQ(DAGLength(x101), 101u);
    EXPECT_EQ(DAGTypeOf(x101), LIST);
    // Appending to 100 words allocates 200; 101 are in use, which leaves 99 for the filler.
    expect_filler(x101, 99);
    EXPECT_EQ(DAGWords(x101)[199], APPEND_SLACK_GUARD) << "last word of the 200-word allocation";

    ALGEB x102 = Append2(x101, ImmInt(8));
    EXPECT_EQ(x102, x101) << "the filler takes the next element in place";
    EXPECT_EQ(DAGLength(x102), 102u);
    EXPECT_EQ(DAGElem(x102, 101), ImmInt(8));
    expect_filler(x102, 98);

    // Filling the slack up: the filler shrinks to two words, which is too
    // little to split again, so the next append copies once more.
    ALGEB x = x102;
    // The result can be dropped because the assertion proves it is x itself, whose length grows
    // until 198 of the 200 words are used.
    while (DAGLength(x) < 198)
        ASSERT_EQ(Append2(x, ImmInt(1)), x);
    EXPECT_EQ(DAGWords(x)[198], HDR(GARBAGE) | 2u);
    ALGEB y = Append2(x, ImmInt(2));
    EXPECT_NE(y, x);
    EXPECT_EQ(DAGLength(y), 199u);
    // The copy doubles 198 words to 396; 199 are in use, so the filler has 197.
    expect_filler(y, 197);
}

TEST_F(NodeCopies, GcProtectionMovesToEveryNewNode)
{
    // Builds a full node without slack. Its elements must be filled in before anything copies
    // them.
    auto protected_node = [](ALGEB len) {
        ALGEB x = newl2(len, HDR(EXPSEQ));
        for (ALGEB i = 1; i < len; i++)
            DAGWords(x)[i] = ImmInt(1);
        ProtectFromGC(x);
        return x;
    };
    // The lengths choose the path: 5 words is a short copy, while 120 is long enough for slack but
    // has none yet, so Append2 must make a new node.
    struct Case { const char *what; ALGEB (*op)(ALGEB); ALGEB len; } cases[] = {
        {"GrowDAG", [](ALGEB x) { return GrowDAG(x, 3); }, 5},
        {"Append2 short", [](ALGEB x) { return Append2(x, ImmInt(2)); }, 5},
        {"Append2 doubling", [](ALGEB x) { return Append2(x, ImmInt(2)); }, 120},
        {"Append3", [](ALGEB x) { return Append3(x, ImmInt(2), ImmInt(3)); }, 120},
    };
    for (const Case &c : cases) {
        ALGEB x = protected_node(c.len);
        ALGEB r = c.op(x);
        // Has to hold first: if the operation returned x itself, the two flag checks below would
        // contradict each other.
        ASSERT_NE(r, x) << c.what;
        EXPECT_FALSE(TestHeaderBit(x, HB_PROTECTED)) << c.what;
        EXPECT_TRUE(TestHeaderBit(r, HB_PROTECTED)) << c.what;
    }
    ALGEB x = protected_node(120);
    ALGEB grown = Append2(x, ImmInt(2));
    // The first append left 121 of 240 words in use, so this one fits into the filler and the
    // address stays the same.
    EXPECT_EQ(Append2(grown, ImmInt(3)), grown);
    EXPECT_TRUE(TestHeaderBit(grown, HB_PROTECTED)) << "in place, the node keeps it";
    EXPECT_EQ(GrowDAG(grown, 0), grown);
}

// The slot operations against a model on vectors, edge positions included.
TEST_F(NodeCopies, SlotOperationsMatchTheirModel)
{
    const std::vector<ALGEB> e = {ImmInt(1), ImmInt(2), ImmInt(3), ImmInt(4)};
    ALGEB x = make_seq(LIST, e);
    // Set on the source so that the check for clear flags means something: a copy that took over
    // the whole header would fail it.
    SetHeaderBit(x, HB_UNIQUE);
    SetHeaderBit(x, HB_PROTECTED);
    const ALGEB Z = 0;
    // Position 1 is the first element. Remove stops at the end and treats position 0 as 1; copy
    // returns exactly count words, with zeros for those outside the elements, so position 3, count
    // 4 gives two elements and two zeros; insert puts its zeros after the given element, or at the
    // end if the position is beyond it.
    struct Case { const char *op; ALGEB pos, count; std::vector<ALGEB> want; } cases[] = {
        {"remove", 2, 2, {e[0], e[3]}},
        {"remove", 1, 4, {}},
        {"remove", 3, 9, {e[0], e[1]}},
        {"remove", 9, 1, e},
        {"remove", 0, 1, {e[1], e[2], e[3]}},
        {"copy", 2, 2, {e[1], e[2]}},
        {"copy", 3, 4, {e[2], e[3], Z, Z}},
        {"copy", 0, 2, {Z, e[0]}},
        {"copy", 7, 2, {Z, Z}},
        {"copy", 1, 0, {}},
        {"insert", 0, 1, {Z, e[0], e[1], e[2], e[3]}},
        {"insert", 2, 2, {e[0], e[1], Z, Z, e[2], e[3]}},
        {"insert", 4, 1, {e[0], e[1], e[2], e[3], Z}},
        {"insert", 9, 1, {e[0], e[1], e[2], e[3], Z}},
        {"node", 0, 0, e},
    };
    for (const Case &c : cases) {
        std::string op = c.op;
        ALGEB r = op == "remove"   ? RemoveDAGSlots(x, c.pos, c.count)
                  : op == "copy"   ? CopyDAGSlots(x, c.pos, c.count)
                  : op == "insert" ? InsertDAGSlots(x, c.pos, c.count)
                                   : CopyNode(x);
        SCOPED_TRACE(op + " " + std::to_string(c.pos) + " " + std::to_string(c.count));
        ASSERT_NE(r, x);
        EXPECT_EQ(DAGTypeOf(r), LIST);
        EXPECT_EQ(elements(r), c.want);
        for (HeaderBit b : {HB_SLACK, HB_PROTECTED, HB_UNIQUE})
            EXPECT_FALSE(TestHeaderBit(r, b)) << "copies start with clear flags";
    }
    EXPECT_EQ(elements(x), e) << "the source is never changed";
    // An immediate has no words to copy, so it comes back as itself.
    EXPECT_EQ(CopyNode(ImmInt(3)), ImmInt(3));
}

TEST_F(NodeCopies, ImmediatesActAsEmptyNodesOfTheirType)
{
    // Only the type of the immediate survives: -4 gives an INTNEG node whose single element is the
    // 9.
    ALGEB r = Append2(ImmInt(-4), ImmInt(9));
    EXPECT_EQ(DAGTypeOf(r), INTNEG);
    EXPECT_EQ(elements(r), std::vector<ALGEB>{ImmInt(9)});
    EXPECT_EQ(DAGTypeOf(GrowDAG(ImmInt(4), 2)), INTPOS);
    EXPECT_EQ(DAGLength(GrowDAG(ImmInt(4), 2)), 3u);
}

TEST_F(NodeCopies, ConcatExpseqGrowsALongSequenceWithoutCopyingIt)
{
    // Starts from the shared NULL, so the first step must not write into that node.
    ALGEB s = GetNULL();
    std::vector<ALGEB> want;
    for (int i = 0; i < 1000; i++) {
        s = ConcatExpseq(s, ImmInt(i));
        want.push_back(ImmInt(i));
    }
    EXPECT_EQ(elements(s), want);
    ALGEB t = ConcatStatseq(s, ImmInt(0));
    EXPECT_EQ(DAGTypeOf(t), STATSEQ) << "an EXPSEQ is one statement of a STATSEQ";
    // Three words: the header, the whole sequence s as one element, and the 0.
    EXPECT_EQ(DAGLength(t), 3u);
    EXPECT_EQ(DAGLength(GetNULL()), 1u) << "the shared NULL is never grown";
}

} // namespace
