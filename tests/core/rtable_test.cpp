// Rtable data blocks, options and the element walk.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/hashtab.h"
#include "core/rtable.h"
#include "core/uniquetab.h"
#include "tests/core/expr_text.h"
#include "tests/core/expression_area_fixture.h"

namespace {

// The tests build RTABLE nodes by hand with make_rtable, pass them to the core functions and
// compare byte sizes, option text and the order of a walk's visits. Where a test expects an error,
// it installs record as the error procedure with the fixture as its data, so that messages gather
// in errors and the failing call still returns a value to check. The walk tests hand WalkDAG the
// callback note, which turns slots into short labels and can throw at a chosen one. Byte counts
// are written in multiples of this word size, so that the same tables serve 32-bit and 64-bit
// words.
constexpr ALGEB W = sizeof(ALGEB);
// All ones shifted right by one bit is the largest positive SWORD: 2^63 - 1 with 64-bit words.
constexpr SWORD SMAX = (SWORD)(~(ALGEB)0 >> 1);

class RTables : public ExpressionArea {
protected:
    std::vector<std::string> errors;
    // A static member, since the error procedure is a plain function with a data pointer; the
    // guard must therefore be given the fixture's own address as data. Returning 0 hands control
    // back to the code that raised the error.
    static ALGEB record(const char *message, void *data)
    {
        static_cast<RTables *>(data)->errors.push_back(message);
        return 0;
    }
};

// The tables fill this by position, so the order of the fields matters: dimensions, type, storage,
// count, bounds, then the optional rest. Bounds are low and high pairs: {1, 3, 1, 3} is three by
// three, which fits a count of 9.
struct Shape {
    unsigned dims, type, storage;
    SWORD count;
    std::vector<SWORD> bounds;
    // The two storage words. A band keeps its two widths here; for the sparse layout in the walk
    // test, p1 is the number of entries in use.
    ALGEB p1 = 0, p2 = 0;
    const char *elementType = "anything";
};

// An RTABLE laid out as the .m reader makes them: room for at least four
// dimensions' bounds, then the two storage words.
ALGEB make_rtable(const Shape &s)
{
    unsigned room = s.dims < 4 ? 4 : s.dims;
    // One header word, six fixed words, a pair of bounds for each dimension of room, and the two
    // storage words. One dimension still has room for four, so its node has 7 + 8 + 2 = 17 words;
    // five dimensions give 19.
    ALGEB len = 7 + 2 * room + 2;
    // newl1 zeroes the words after the header, so word 1, the data address, and the bounds left
    // unset read as 0 until something is stored there.
    ALGEB x = newl1(HDR(RTABLE) | len);
    ALGEB *w = DAGWords(x);
    w[2] = naminstall(s.elementType);
    w[3] = GetNULL();
    w[4] = GetNULL();
    // The dimension count sits in the low bits, with storage and data type shifted above it. Tests
    // OR further flags into this word afterwards, so it must be filled first.
    w[5] = s.dims | (ALGEB)s.storage << RT_STORAGE_SHIFT | (ALGEB)s.type << RT_DATATYPE_SHIFT;
    w[6] = (ALGEB)s.count;
    for (size_t i = 0; i < s.bounds.size(); i++)
        w[7 + i] = (ALGEB)s.bounds[i];
    // The storage words are counted from the end of the node, because their index moves with the
    // room for bounds.
    w[len - 2] = s.p1;
    w[len - 1] = s.p2;
    return x;
}

TEST_F(RTables, DataSizeByTypeAndStorage)
{
    const std::string BAD = "invalid rtable element count", BIG = "not enough memory to allocate rtable";
    // A dense block takes count times the element size: nine FLOAT8 elements are 72 bytes. A
    // sparse entry adds one index word per dimension, so five two-dimensional FLOAT8 entries take
    // 5 * (2 * 8 + 8) = 120 bytes with 64-bit words. Zero bytes with no error text is a valid
    // answer, as for an empty dimension {1, 0} or data type 9.
    struct Case { Shape shape; ALGEB bytes; std::string error; } cases[] = {
        {{2, RT_FLOAT8, RT_RECTANGULAR, 9, {1, 3, 1, 3}}, 72, ""},
        {{1, RT_ANYTHING, RT_RECTANGULAR, 5, {1, 5}}, 5 * W, ""},
        {{1, RT_COMPLEX_SFLOAT, RT_RECTANGULAR, 5, {1, 5}}, 10 * W, ""},
        {{1, RT_INTEGER1, RT_RECTANGULAR, 5, {1, 5}}, 5, ""},
        {{1, RT_INTEGER2, RT_RECTANGULAR, 5, {1, 5}}, 10, ""},
        {{1, RT_INTEGER4, RT_RECTANGULAR, 5, {1, 5}}, 20, ""},
        {{1, RT_INTEGER8, RT_RECTANGULAR, 5, {1, 5}}, 40, ""},
        {{1, RT_COMPLEX8, RT_RECTANGULAR, 5, {1, 5}}, 80, ""},
        {{1, RT_FLOAT4, RT_RECTANGULAR, 5, {1, 5}}, 20, ""},
        {{1, 9, RT_RECTANGULAR, 5, {1, 5}}, 0, ""},
        {{2, RT_FLOAT8, RT_TRIANGULAR_UPPER, 6, {1, 3, 1, 3}}, 48, ""},
        {{2, RT_FLOAT8, RT_RECTANGULAR, 0, {1, 0, 1, 3}}, 0, ""},
        {{0, RT_ANYTHING, RT_RECTANGULAR, 1, {}}, W, ""},
        {{2, RT_FLOAT8, RT_SPARSE, 5, {1, 3, 1, 3}}, 5 * (2 * W + 8), ""},
        {{2, RT_ANYTHING, RT_SPARSE_OTHER, 5, {1, 3, 1, 3}}, 5 * 3 * W, ""},
        {{1, RT_ANYTHING, RT_SPARSE, 5, {1, 9}, 0, 0, "sfloat"}, 5 * 2 * W, ""},
        {{2, RT_FLOAT8, RT_SPARSE, 100, {1, 3, 1, 3}}, 100 * (2 * W + 8), ""},  // room is not bounded
        // counts from outside that do not fit their bounds
        {{2, RT_FLOAT8, RT_RECTANGULAR, 10, {1, 3, 1, 3}}, 0, BAD},
        {{1, RT_FLOAT8, RT_RECTANGULAR, -1, {1, 5}}, 0, BAD},
        {{1, RT_FLOAT8, RT_RECTANGULAR, 1, {5, 1}}, 0, BAD},
        {{1, RT_FLOAT8, RT_SPARSE, -3, {1, 5}}, 0, BAD},
        // sizes beyond any memory
        {{1, RT_FLOAT8, RT_SPARSE, SMAX / 2, {1, 5}}, 0, BIG},
        {{2, RT_COMPLEX8, RT_RECTANGULAR, SMAX, {1, SMAX, 1, SMAX}}, 0, BIG},
    };
    ErrorProcGuard guard(record, this);
    for (const Case &c : cases) {
        // Messages pile up in the fixture, so they are dropped before each case; otherwise an
        // earlier failure would be charged to this one.
        errors.clear();
        ALGEB x = make_rtable(c.shape);
        SCOPED_TRACE("type " + std::to_string(c.shape.type) + " storage " + std::to_string(c.shape.storage) +
                     " count " + std::to_string((long long)c.shape.count));
        EXPECT_EQ(RTableDataSize(x), c.bytes);
        if (c.error.empty())
            EXPECT_TRUE(errors.empty()) << errors.front();
        else
            EXPECT_EQ(errors, std::vector<std::string>{c.error});
        errors.clear();
        ALGEB data = RTableAllocData(x);
        // The address returned must also be the one stored in the node, since later readers find
        // the data through word 1. What the allocation reports is not compared here; the size call
        // above has checked the message.
        EXPECT_EQ(DAGElem(x, 1), data);
        if (c.bytes == 0) {
            EXPECT_EQ(data, 0u) << "no block";
        } else {
            // The block sits in a BINARY node that holds exactly enough words.
            ALGEB holder = data - W;
            // The data begins right after the holder's header, so the node itself is one word
            // below the address returned.
            EXPECT_EQ(DAGTypeOf(holder), BINARY);
            // Bytes are rounded up to whole words and the header is added: with 64-bit words, 5
            // bytes give (5 + 7) / 8 + 1 = 2 and 20 bytes give 4.
            EXPECT_EQ(DAGLength(holder), (c.bytes + W - 1) / W + 1);
            // Writing all the bytes claimed makes a block that is too short show up under a memory
            // checker.
            memset(reinterpret_cast<void *>(data), 0xab, c.bytes);
        }
    }

    // Flags that claim more dimensions than the node has bound words for.
    ALGEB x = make_rtable({2, RT_FLOAT8, RT_RECTANGULAR, 4, {1, 2, 1, 2}});
    // Only the dimension field is replaced; storage and type stay. Nine dimensions need 18 bound
    // words, while this node has the eight that make_rtable gives to two dimensions, so the bounds
    // must be refused before they are read.
    DAGWords(x)[5] = (DAGElem(x, 5) & ~(ALGEB)RT_DIMS_MASK) | 9;
    errors.clear();
    EXPECT_EQ(RTableDataSize(x), 0u);
    EXPECT_EQ(errors, std::vector<std::string>{BAD});
#if TVX_WORD_BITS == 64
    EXPECT_EQ(RTABLE_HEADERLESS_BYTES, 0x7ffffffd8ull);
#endif
}

TEST_F(RTables, SparseExpressionsLiveInAHashTable)
{
    ALGEB x = make_rtable({2, RT_ANYTHING, RT_SPARSE, 7, {1, 3, 1, 3}});
    // Zero is no failure here: sparse entries of type anything go into a hash table instead of a
    // data block. The size test has the same type and storage with element type sfloat, and that
    // one does get a block.
    EXPECT_EQ(RTableDataSize(x), 0u);
    EXPECT_EQ(DAGElem(x, 6), 0u) << "the room word is cleared";
    // The size call has just cleared this word, so a count is put back to show that RTableSetCount
    // clears it too.
    DAGWords(x)[6] = 7;
    ALGEB table = RTableSetCount(x, 7);
    EXPECT_EQ(DAGElem(x, 1), table);
    ASSERT_TRUE(IsNodeOfType(table, HASHTAB));
    // A header and 256 buckets.
    EXPECT_EQ(DAGLength(table), 257u);
    EXPECT_EQ(DAGElem(x, 6), 0u);
}

TEST_F(RTables, SetDAGWordStaysInsideTheNode)
{
    // Four words in all, so the indexes that may be written are 1 to 3.
    ALGEB x = new4(HDR(LIST), ImmInt(1), ImmInt(2), ImmInt(3));
    SetDAGWord(x, 2, ImmInt(9));
    // Index 0 would overwrite the header and index 4, below, is one word past the end. Both writes
    // must be ignored, which the unchanged type, neighbouring word and length confirm.
    SetDAGWord(x, 0, ImmInt(9));
    SetDAGWord(x, 4, ImmInt(9));
    EXPECT_EQ(ExprText(x), "[1]") << "a LIST reads only its first word";
    EXPECT_EQ(DAGElem(x, 2), ImmInt(9));
    EXPECT_EQ(DAGElem(x, 3), ImmInt(3));
    EXPECT_EQ(DAGLength(x), 4u);
}

TEST_F(RTables, OptionTables)
{
    // For the sparse kinds the second word picks the triangle: 0 for none, 1 for upper, 2 for
    // lower. A band prints both words as they are. A null want stands for a result of 0.
    struct Case { ALGEB code, w1, w2; const char *want; } storage[] = {
        {RT_SPARSE, 0, 0, "storage = sparse"},
        {RT_SPARSE, 0, 1, "storage = sparse[upper]"},
        {RT_SPARSE, 0, 2, "storage = sparse[lower]"},
        {RT_SPARSE, 0, 3, nullptr},
        {RT_EMPTY, 0, 0, "storage = empty"},
        {RT_DIAGONAL, 0, 0, "storage = diagonal"},
        {RT_BAND, 1, 2, "storage = band[1, 2]"},
        {RT_RECTANGULAR, 0, 0, "storage = rectangular"},
        {RT_TRIANGULAR_UPPER, 0, 0, "storage = triangular[upper]"},
        {RT_TRIANGULAR_UPPER_STRICT, 0, 0, "storage = triangular[upper, strict]"},
        {RT_HESSENBERG_UPPER, 0, 0, "storage = Hessenberg[upper]"},
        {RT_TRIANGULAR_LOWER, 0, 0, "storage = triangular[lower]"},
        {RT_TRIANGULAR_LOWER_STRICT, 0, 0, "storage = triangular[lower, strict]"},
        {RT_HESSENBERG_LOWER, 0, 0, "storage = Hessenberg[lower]"},
        {RT_SCALAR, 0, 0, "storage = scalar"},
        {RT_SPARSE_OTHER, 0, 1, "storage = sparse[upper]"},
    };
    for (const Case &c : storage) {
        // The last argument asks for the whole equation; with 0, as in the band call after the
        // loop, the right-hand side comes alone.
        ALGEB o = RTableStorageOption(c.code, c.w1, c.w2, 1);
        if (c.want)
            EXPECT_EQ(ExprText(o), c.want);
        else
            EXPECT_EQ(o, 0u) << "an unknown sparse kind has no option";
    }
    EXPECT_EQ(ExprText(RTableStorageOption(RT_BAND, 0, 3, 0)), "band[0, 3]");

    // The position in this array is the data type code, so the entries cannot be reordered. Code 0
    // prints the element type name it is given; codes 1 to 8 have fixed texts and ignore the name.
    const char *datatype[] = {"datatype = foo", "datatype = complex(sfloat)", "datatype = integer[1]",
                              "datatype = integer[2]", "datatype = integer[4]", "datatype = integer[8]",
                              "datatype = float[8]", "datatype = complex[8]", "datatype = float[4]"};
    for (ALGEB code = 0; code < 9; code++)
        EXPECT_EQ(ExprText(RTableDataTypeOption(code, naminstall("foo"), 1)), datatype[code]);
    // A fixed code needs no element type name, so 0 may be passed for it.
    EXPECT_EQ(ExprText(RTableDataTypeOption(RT_FLOAT8, 0, 0)), "float[8]");

    ErrorProcGuard guard(record, this);
    EXPECT_EQ(RTableDataTypeOption(9, naminstall("foo"), 1), 0u);
    EXPECT_EQ(RTableStorageOption(13, 0, 0, 1), 0u);
    // Something that is not an rtable yields NULL rather than 0, so callers can go on treating the
    // result as a sequence.
    EXPECT_EQ(RTableShape(ImmInt(3)), GetNULL());
    EXPECT_EQ(errors, (std::vector<std::string>{"invalid data-type code for an rtable",
                                                "invalid storage code for an rtable", "rtable expected"}));
}

TEST_F(RTables, OptionsDescribeTheRtable)
{
    ALGEB plain = make_rtable({2, RT_ANYTHING, RT_RECTANGULAR, 4, {1, 2, 1, 2}});
    // Type anything and rectangular storage are defaults and are left out, which here leaves an
    // empty sequence.
    EXPECT_TRUE(IsNULLSeq(RTableOptions(plain)));

    ALGEB band = make_rtable({2, RT_ANYTHING, RT_BAND, 4, {1, 2, 1, 2}, 1, 2});
    EXPECT_EQ(ExprText(RTableOptions(band)), "(storage = band[1, 2])");

    ALGEB x = make_rtable({2, RT_FLOAT8, RT_TRIANGULAR_UPPER, 3, {1, 2, 1, 2}});
    ALGEB *w = DAGWords(x);
    // These bits lie beside the fields make_rtable packed, so they are ORed in. The nonzero shape
    // field is what makes the indexing functions in word 3 appear as a shape.
    w[5] |= (ALGEB)1 << RT_C_ORDER_BIT | (ALGEB)1 << RT_READONLY_BIT | (ALGEB)1 << RT_SHAPE_SHIFT;
    // The fill equation shares the attributes word with real attributes but must not be listed
    // among them: the text below shows foo alone.
    ALGEB fill = new3(HDR(EQUATION), naminstall("_fill"), ImmInt(0));
    w[4] = new3(HDR(EXPSEQ), fill, naminstall("foo"));
    ALGEB inner = make_rtable({0, RT_ANYTHING, RT_RECTANGULAR, 0, {}});
    // Three kinds of element: a plain name, a sequence of a name and its argument, of which the
    // name alone is printed, and a trailing rtable, which is left out of the shape.
    w[3] = new4(HDR(EXPSEQ), naminstall("symmetric"),
                new3(HDR(EXPSEQ), naminstall("antisymmetric"), ImmInt(2)), inner);
    EXPECT_EQ(ExprText(RTableOptions(x)),
              "(datatype = float[8], storage = triangular[upper], order = C_order, readonly, "
              "attributes = [foo], shape = [symmetric, antisymmetric])");
    // RTableShape also takes the rtable wrapped in a sequence of one, and gives a bare sequence
    // where the option has a list.
    EXPECT_EQ(ExprText(RTableShape(new2(HDR(EXPSEQ), x))), "(symmetric, antisymmetric)");

    w[4] = naminstall("bar");
    w[5] &= ~((ALGEB)RT_SHAPE_MASK << RT_SHAPE_SHIFT);
    std::string text = ExprText(RTableOptions(x));
    // The closing parenthesis right after [bar] shows that no shape follows, although word 3 still
    // holds the names; a single name outside a sequence is listed in brackets as well.
    EXPECT_NE(text.find("attributes = [bar])"), std::string::npos) << text;
}

/* --------------------------------------------------------------- the walk */

struct Visits {
    std::vector<std::string> seen;
    // The label at which note throws. It is recorded before the comparison, so seen ends with it.
    std::string throwAt;
};

// Names appear by text, other nodes as T and their type number, immediate words as printed
// expressions. An EXPSEQ is T31, and so is NULL, which is an empty one. The name test must come
// first because a name is a node too.
std::string label(ALGEB x)
{
    if (IsNodeOfType(x, NAME))
        return NodeText(x);
    if (IsNode(x))
        return "T" + std::to_string((int)DAGTypeOf(x));
    return ExprText(x);
}

// The first data argument of WalkDAG arrives here as the Visits to fill. Returning 0 lets the walk
// go on.
int note(ALGEB *slot, void *a, void *)
{
    Visits *v = static_cast<Visits *>(a);
    v->seen.push_back(label(*slot));
    if (v->seen.back() == v->throwAt)
        throw std::runtime_error("callback failed");
    return 0;
}

// A dense rtable of three names whose indexing functions end with another
// rtable, whose own indexing functions are (h, k).
ALGEB walk_fixture(ALGEB *inner)
{
    ALGEB x = make_rtable({1, RT_ANYTHING, RT_RECTANGULAR, 3, {1, 3}});
    ALGEB *data = reinterpret_cast<ALGEB *>(RTableAllocData(x));
    data[0] = naminstall("a");
    data[1] = naminstall("b");
    data[2] = naminstall("c");
    DAGWords(x)[4] = naminstall("attr");
    *inner = make_rtable({0, RT_FLOAT8, RT_RECTANGULAR, 0, {}});
    DAGWords(*inner)[3] = new3(HDR(EXPSEQ), naminstall("h"), naminstall("k"));
    // The inner rtable must stand last: the walk treats the last indexing element apart from those
    // before it.
    DAGWords(x)[3] = new4(HDR(EXPSEQ), naminstall("f"), naminstall("g"), *inner);
    return x;
}

TEST_F(RTables, WalkOrder)
{
    ALGEB inner;
    ALGEB x = walk_fixture(&inner);
    Visits v;
    // The walk takes the address of the slot that holds the root, not the root itself, and the
    // root is the first thing visited.
    EXPECT_EQ(WalkDAG(&x, note, &v, nullptr), 1);
    // Elements from the last, the block's BINARY node, the element type, the
    // attributes, the indexing functions but the last; then the inner rtable
    // and its indexing sequence without their elements, and that sequence's
    // last element.
    std::vector<std::string> want = {"T40", "c", "b", "a", "T56", "anything", "attr",
                                     "T31", "f", "g", "T40", "T31", "k"};
    EXPECT_EQ(v.seen, want);

    // The no-walk flag keeps the BINARY node out; the elements are still seen.
    DAGWords(x)[5] |= (ALGEB)1 << RT_NO_WALK_BIT;
    v.seen.clear();
    WalkDAG(&x, note, &v, nullptr);
    // Index 4 is T56, the BINARY node, after the rtable itself and its three elements.
    want.erase(want.begin() + 4);
    EXPECT_EQ(v.seen, want);
}

TEST_F(RTables, ThrowingCallbackLeavesTheNodesAsTheyWere)
{
    // The three labels stop the walk at different stages: T56 before either indexing sequence is
    // reached, g within the outer one, and k within the inner one.
    for (const char *at : {"g", "k", "T56"}) {
        ALGEB inner;
        ALGEB x = walk_fixture(&inner);
        ALGEB outerSeq = DAGElem(x, 3), innerSeq = DAGElem(inner, 3);
        // Word 0 holds type, length and flags, so comparing it before and after catches a header
        // the walk altered and did not put back when the exception passed through.
        ALGEB before[] = {DAGWords(outerSeq)[0], DAGWords(innerSeq)[0], DAGWords(x)[0], DAGWords(inner)[0]};
        Visits v{{}, at};
        EXPECT_THROW(WalkDAG(&x, note, &v, nullptr), std::runtime_error) << at;
        ALGEB after[] = {DAGWords(outerSeq)[0], DAGWords(innerSeq)[0], DAGWords(x)[0], DAGWords(inner)[0]};
        EXPECT_TRUE(std::equal(before, before + 4, after)) << "headers changed by a walk that threw at " << at;
        EXPECT_EQ(DAGLength(outerSeq), 4u);
        EXPECT_EQ(DAGLength(innerSeq), 3u);
    }
}

TEST_F(RTables, SparseWalkStopsAtTheRoomForEntries)
{
    // Index words first, then the values; the in-use count claims more
    // entries than there is room for.
    ALGEB x = make_rtable({1, RT_ANYTHING, RT_SPARSE_OTHER, 3, {1, 10}, 1000000, 0});
    ALGEB *data = reinterpret_cast<ALGEB *>(RTableAllocData(x));
    data[0] = 1;
    data[1] = 4;
    data[2] = 7;
    data[3] = naminstall("p");
    // A zero value is an empty entry and is passed over: the walk reports q and p, and nothing
    // between them.
    data[4] = 0;
    data[5] = naminstall("q");
    Visits v;
    WalkDAG(&x, note, &v, nullptr);
    EXPECT_EQ(v.seen, (std::vector<std::string>{"T40", "q", "p", "T56", "anything", "T31", "T31"}));

    ALGEB hashed = make_rtable({1, RT_ANYTHING, RT_SPARSE, 3, {1, 10}});
    ALGEB table = RTableAllocData(hashed);
    hashinsert(ImmInt(4), naminstall("r"), table);
    v.seen.clear();
    WalkDAG(&hashed, note, &v, nullptr);
    // The table takes the place of the BINARY node: T58 is the hash table and T57 its chain,
    // followed by the key and the value. The two T31 at the end are the NULL attributes and the
    // NULL indexing functions.
    EXPECT_EQ(v.seen, (std::vector<std::string>{"T40", "T58", "T57", "4", "r", "anything", "T31", "T31"}));
}

} // namespace
