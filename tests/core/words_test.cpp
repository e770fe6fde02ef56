// Expression words, node headers, constructors and the node utilities.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "core/dag.h"
#include "core/errors.h"
#include "core/memarea.h"
#include "tests/core/error_thrown.h"

namespace {

// The tests check how values are packed into single words and how nodes are laid out in memory,
// from the tag bits and header up to attributes and joined sequences. Immediate integers and
// floats live in the word itself, so their tests need no expression area; the Nodes fixture
// creates one before each of its tests and frees it afterwards. Two error procedures serve the
// failure tests: record_message notes the text and lets the constructor carry on, while
// throwErrorMessage unwinds out of it.
TEST(ImmediateIntegers, EncodingAndBounds)
{
    // An integer v is stored as 4 * v + 1, which leaves 01 in the low two bits: 0 becomes 1, 1
    // becomes 5 and -1 becomes -3.
    EXPECT_EQ(ImmInt(0), 1u);
    EXPECT_EQ(ImmInt(1), 5u);
    EXPECT_EQ(ImmInt(-1), (ALGEB)-3);
    struct Case { SWORD v; bool fits; } cases[] = {
        {0, true}, {1, true}, {-1, true}, {IMM_MAX, true}, {IMM_MIN, true},
        {IMM_MAX + 1, false}, {IMM_MIN - 1, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FitsImmediate(c.v), c.fits) << c.v;
        // A value is encoded only if it fits, since multiplying a larger one by four would lose
        // its top bits.
        if (c.fits) {
            EXPECT_TRUE(IsImmInt(ImmInt(c.v)));
            EXPECT_EQ(ImmValue(ImmInt(c.v)), c.v);
        }
    }
#if TVX_WORD_BITS == 64
    EXPECT_EQ(IMM_MAX, (SWORD)0x1fffffffffffffffll);
    EXPECT_EQ(NEGATIVE_ZERO_WORD, (ALGEB)0x8000000000000001ull);
#else
    EXPECT_EQ(IMM_MAX, (SWORD)0x1fffffff);
    EXPECT_EQ(NEGATIVE_ZERO_WORD, (ALGEB)0x80000001u);
#endif
}

TEST(ImmediateIntegers, NegativeZeroReadsAsZero)
{
    EXPECT_TRUE(IsImmInt(NEGATIVE_ZERO_WORD));
    // Plain decoding would make this word the most negative value, -2^61 with 64-bit words. It is
    // set apart and reads as 0, so its type must be INTPOS although its top bit is set.
    EXPECT_EQ(ImmValue(NEGATIVE_ZERO_WORD), 0);
    EXPECT_EQ(WordType(NEGATIVE_ZERO_WORD), INTPOS);
    EXPECT_EQ(WordType(ImmInt(-5)), INTNEG);
    EXPECT_EQ(WordType(ImmInt(5)), INTPOS);
}

#if TVX_WORD_BITS == 64
double from_bits(uint64_t b)
{
    double d;
    // Copying the bytes builds a double from exact bits, so that the cases can sit right on the
    // edges of the exponent range.
    memcpy(&d, &b, sizeof d);
    return d;
}

TEST(HFloatWord, ImmediateRangeAndBoxedFallback)
{
    // A double fits in a word when its exponent field is from 769 to 1278. Zero is let in although
    // its field is 0, but negative zero is not, nor are infinities, NaN and denormals.
    struct Case { double d; bool immediate; } cases[] = {
        {0.0, true},
        {1.0, true},
        {-2.5, true},
        {std::ldexp(1.0, -254), true},                 // exponent field 769
        {from_bits(0x3010000000000000ull), true},      // exponent field 769 exactly
        {from_bits(0x2fffffffffffffffull), false},     // exponent field 767
        {from_bits(0x300fffffffffffffull), false},     // exponent field 768, top of range below
        {from_bits(0x4fefffffffffffffull), true},      // exponent field 1278, largest mantissa
        {from_bits(0x4ff0000000000000ull), false},     // exponent field 1279
        {-0.0, false},
        {1e300, false},
        {1e-300, false},
        {std::numeric_limits<double>::infinity(), false},
        {-std::numeric_limits<double>::infinity(), false},
        {std::numeric_limits<double>::quiet_NaN(), false},
        {std::numeric_limits<double>::denorm_min(), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(HFloatIsImmediate(c.d), c.immediate) << c.d;
        if (c.immediate) {
            ALGEB w = HFloatToWord(c.d);
            EXPECT_TRUE(IsHFloatWord(w));
            double back = WordToHFloat(w);
            // The bytes are compared, because == would accept a zero that came back with the wrong
            // sign.
            EXPECT_EQ(memcmp(&back, &c.d, sizeof back), 0) << c.d;
        }
    }
    // A float word has 11 in its low two bits, and for zero the other bits are clear. Integers
    // have 01 there and nodes 00, so two bits tell the three apart.
    EXPECT_EQ(HFloatToWord(0.0), 3u);
    EXPECT_EQ(WordType(HFloatToWord(1.0)), HFLOAT);
}
#endif

class Nodes : public ::testing::Test {
protected:
    void SetUp() override { CreateDAGArea(); }
    void TearDown() override { FreeDAGArea(); }
};

TEST_F(Nodes, HeaderHoldsTypeAndLength)
{
    ALGEB x = new3(HDR(EQUATION), ImmInt(1), ImmInt(2));
    EXPECT_EQ(DAGTypeOf(x), EQUATION);
    EXPECT_EQ(DAGLength(x), 3u);
    // The length takes the low bits of the header and counts the header itself: two operands make
    // 3.
    EXPECT_EQ(DAGWords(x)[0], HDR(EQUATION) | 3);
    EXPECT_EQ(DAGElem(x, 1), ImmInt(1));
    EXPECT_EQ(DAGElem(x, 2), ImmInt(2));
#if TVX_WORD_BITS == 64
    // EXPSEQ is type 31, and the type field starts at bit 32 here but at bit 26 with 32-bit words.
    EXPECT_EQ(HDR(EXPSEQ), (ALGEB)0x1F00000000ull);
#else
    EXPECT_EQ(HDR(EXPSEQ), (ALGEB)31u << 26);
#endif
    EXPECT_EQ(ImmInt(0) & 3, 1u);
    EXPECT_EQ(x & 7, 0u) << "nodes are word aligned with a zero tag";
}

TEST_F(Nodes, FixedArityConstructorsStoreEveryWord)
{
    ALGEB w[11];
    // All the words differ, so a constructor that swapped or repeated an argument would be caught.
    for (int i = 0; i < 11; i++)
        w[i] = ImmInt(i + 10);
    ALGEB made[] = {
        new1(HDR(LIST)),
        new2(HDR(LIST), w[0]),
        new3(HDR(LIST), w[0], w[1]),
        new4(HDR(LIST), w[0], w[1], w[2]),
        new5(HDR(LIST), w[0], w[1], w[2], w[3]),
        new6(HDR(LIST), w[0], w[1], w[2], w[3], w[4]),
        new7(HDR(LIST), w[0], w[1], w[2], w[3], w[4], w[5]),
        new8(HDR(LIST), w[0], w[1], w[2], w[3], w[4], w[5], w[6]),
        new9(HDR(LIST), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]),
        new10(HDR(LIST), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8]),
        new11(HDR(LIST), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9]),
        new12(HDR(LIST), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10]),
    };
    for (size_t k = 0; k < 12; k++) {
        // The number in a constructor's name counts the header, so made[k] has k operands. This
        // check stops the test before a node of the wrong length is read past its end.
        ASSERT_EQ(DAGLength(made[k]), k + 1);
        for (size_t i = 1; i <= k; i++)
            EXPECT_EQ(DAGElem(made[k], i), w[i - 1]) << "new" << k + 1 << " word " << i;
    }
    // Here the length is given apart from the operands: nine words with five filled, and the last
    // one is checked to be zero.
    ALGEB l = newl7(9, HDR(SUM), w[0], w[1], w[2], w[3], w[4]);
    EXPECT_EQ(DAGLength(l), 9u);
    EXPECT_EQ(DAGElem(l, 5), w[4]);
    EXPECT_EQ(DAGElem(l, 8), 0u);
    // newl1 takes the length already merged into the header word.
    ALGEB z = newl1(HDR(EXPSEQ) | 5);
    for (int i = 1; i < 5; i++)
        EXPECT_EQ(DAGElem(z, i), 0u);
}

TEST_F(Nodes, EmptySequenceHasTheShapeOfNullButNotItsIdentity)
{
    ALGEB e = new1(HDR(EXPSEQ));
    EXPECT_TRUE(IsNULLSeq(e));
    EXPECT_TRUE(IsNULLSeq(GetNULL()));
    // Code that compares with GetNULL() by address would miss this node, so an empty sequence has
    // to be recognised by its shape.
    EXPECT_NE(e, GetNULL());
    ALGEB n1 = GetNULL();
    // The area is created again at once, because TearDown will free one. Nodes made before this
    // point, such as e, must no longer be used.
    FreeDAGArea();
    CreateDAGArea();
    EXPECT_EQ(GetNULL(), n1) << "NULL outlives the expression area";
    EXPECT_TRUE(IsNULLSeq(n1));
}

TEST_F(Nodes, NameAndStringLengthsFollowTheirText)
{
    struct Case { const char *text; ALGEB words64; } cases[] = {
        {"", 4}, {"abcdefg", 4}, {"abcdefgh", 5}, {"abcdefghijklmno", 5}, {"abcdefghijklmnop", 6},
    };
    for (const Case &c : cases) {
        ALGEB x = newLocalName(c.text, 0, GetNULL());
        EXPECT_EQ(DAGTypeOf(x), NAME);
        // Header, value and attributes, then the text with its NUL. With 64-bit words, eight
        // letters give 3 + 8 / 8 + 1 = 5, as the table says.
        EXPECT_EQ(DAGLength(x), 3 + strlen(c.text) / sizeof(ALGEB) + 1) << c.text;
        if (sizeof(ALGEB) == 8) {
            EXPECT_EQ(DAGLength(x), c.words64) << c.text;
        }
        EXPECT_STREQ(NodeText(x), c.text);
        EXPECT_EQ(DAGElem(x, 1), 0u);
        EXPECT_FALSE(TestHeaderBit(x, HB_UNIQUE));
    }
    ALGEB p = newPrivateName();
    EXPECT_EQ(DAGLength(p), 4u);
    EXPECT_STREQ(NodeText(p), "i");
}

TEST_F(Nodes, HeaderBitsAreIndependentOfLengthAndType)
{
    ALGEB x = new3(HDR(SET), ImmInt(1), GetNULL());
    for (HeaderBit b : {HB_SLACK, HB_PROTECTED, HB_LAYOUT_TEMP, HB_UNIQUE, HB_TABLE_EVAL,
                        HB_MODULE_MARK, HB_ENV, HB_RECORD}) {
        EXPECT_FALSE(TestHeaderBit(x, b));
        // The bits are not cleared between rounds, so later ones are also tested with the earlier
        // ones set.
        SetHeaderBit(x, b);
        EXPECT_TRUE(TestHeaderBit(x, b));
        EXPECT_EQ(DAGTypeOf(x), SET);
        EXPECT_EQ(DAGLength(x), 3u);
    }
    SetDAGLength(x, 2);
    EXPECT_EQ(DAGLength(x), 2u);
    EXPECT_TRUE(TestHeaderBit(x, HB_RECORD)) << "changing the length keeps the flags";
    ClearHeaderBit(x, HB_PROTECTED);
    EXPECT_FALSE(TestHeaderBit(x, HB_PROTECTED));
    // The second argument decides whether the node is marked protected. The first is the whole
    // length, header included.
    ALGEB f = newForeign(3, 1), b = newBinary(2, 0);
    EXPECT_TRUE(TestHeaderBit(f, HB_PROTECTED));
    EXPECT_FALSE(TestHeaderBit(b, HB_PROTECTED));
    EXPECT_EQ(DAGTypeOf(f), FOREIGN);
    EXPECT_EQ(DAGLength(b), 2u);
    ALGEB h = newDoubleAligned(HFLOAT_DATA_WORDS, HDR(HFLOAT));
    // Unlike the two above, this constructor is told the number of data words and adds the header
    // itself.
    EXPECT_EQ(DAGLength(h), HFLOAT_DATA_WORDS + 1);
}

// The error procedure is installed with no data pointer, so the message and the value to return
// are kept in globals. The message outlives a check and must be cleared before the next one.
ALGEB g_lastMessageResult;
std::string g_lastMessage;
ALGEB record_message(const char *msg, void *)
{
    g_lastMessage = msg;
    return g_lastMessageResult;
}

TEST_F(Nodes, NewFloatChecksTheExponentRange)
{
    ErrorProcGuard guard(record_message, nullptr);
    g_lastMessage.clear();
    ALGEB f = newFLOAT(ImmInt(12345), ImmInt(-3));
    EXPECT_EQ(DAGTypeOf(f), FLOAT);
    EXPECT_EQ(DAGLength(f), 4u);
    EXPECT_EQ(DAGElem(f, 3), GetNULL());
    EXPECT_TRUE(g_lastMessage.empty());

    // An exponent of 2^63 - 1 with a one-digit mantissa passes the limit.
    ALGEB big = new4(HDR(INTPOS), 854775807, 223372036, 9);   // 2^63 - 1
    newFLOAT(ImmInt(0), big);
    EXPECT_TRUE(g_lastMessage.empty());
    // The digits of the mantissa count toward the limit. With 0 the exponent 2^63 - 1 just passed,
    // but the single digit of 1 takes it over.
    newFLOAT(ImmInt(1), big);
    EXPECT_EQ(g_lastMessage, "integer too large in context");

    g_lastMessage.clear();
    ALGEB low = new4(HDR(INTNEG), 854775806, 223372036, 9);   // -(2^63 - 2)
    newFLOAT(ImmInt(0), low);
    EXPECT_TRUE(g_lastMessage.empty());
    ALGEB lower = new4(HDR(INTNEG), 854775807, 223372036, 9);
    // The lower end is tight as well: -(2^63 - 2) was accepted, and one less is refused even with
    // a zero mantissa.
    newFLOAT(ImmInt(0), lower);
    EXPECT_EQ(g_lastMessage, "integer too large in context");

    g_lastMessage.clear();
    newFLOAT(ImmInt(1), new5(HDR(INTPOS), 1, 1, 1, 1));
    EXPECT_EQ(g_lastMessage, "integer too large in context") << "four limbs never fit";

    g_lastMessage.clear();
    ALGEB inf = newLocalName("infinity", 0, GetNULL());
    EXPECT_EQ(DAGTypeOf(newFLOAT(ImmInt(1), inf)), FLOAT);
    EXPECT_TRUE(g_lastMessage.empty()) << "a NAME exponent is not checked";
}

// A length past the header's length field would spill into the type bits
// (a NAME of 2^32 words read back as a MEMBER): the constructors refuse it
// through the error procedure before any memory is asked for, so that a
// reader of outside input unwinds as from any other malformed object.
TEST_F(Nodes, ALengthTheHeaderCannotHoldIsRefused)
{
    // With a procedure that throws, the constructor cannot carry on after reporting, so no node
    // comes back from a refused length.
    ErrorProcGuard guard(throwErrorMessage, nullptr);
    // The smallest length that no longer fits the field.
    const ALGEB over = TVX_LENGTH_MASK + 1;
    // The calls are wrapped in functions so that they run inside the try block below and not while
    // the table is being built.
    struct Case {
        const char *what;
        std::function<ALGEB()> make;
    } cases[] = {
        {"newl2", [&] { return newl2(over, HDR(NAME)); }},
        {"newl2 of the most", [&] { return newl2(~(ALGEB)0, HDR(LIST)); }},
        {"newBinary", [&] { return newBinary(over, 0); }},
        {"newForeign", [&] { return newForeign(over, 1); }},
        {"newDoubleAligned", [&] { return newDoubleAligned(TVX_LENGTH_MASK, HDR(HFLOAT)); }},
    };
    for (const Case &c : cases) {
        // The size of the area is taken before the call, to show that the refusal came ahead of
        // any allocation.
        const ALGEB before = TotalSizeDAGArea();
        try {
            ALGEB x = c.make();
            ADD_FAILURE() << c.what << " made a node of type " << DAGTypeOf(x);
        } catch (const ErrorThrown &e) {
            EXPECT_EQ(e.message, "object too large") << c.what;
        }
        EXPECT_EQ(TotalSizeDAGArea(), before) << c.what << ": nothing is allocated";
    }
}

ALGEB fill_eq(ALGEB value)
{
    // The name is a fresh local node, not the unique one, so a fill equation must be recognised by
    // the text of its left side and not by its address.
    return new3(HDR(EQUATION), newLocalName("_fill", 0, GetNULL()), value);
}

TEST_F(Nodes, GetAttributesByType)
{
    // Attributes sit in a different word for each type: word 2 of a NAME or LIST, word 3 of a
    // FUNCTION or PROC, word 4 of a FLOAT. For LIST and FUNCTION the word is optional, and a node
    // too short to have it gives NULL.
    ALGEB a = newLocalName("attr", 0, GetNULL());
    ALGEB n = newLocalName("x", 0, a);
    EXPECT_EQ(GetAttributes(n), a);
    EXPECT_EQ(GetAttributes(new3(HDR(LIST), GetNULL(), a)), a);
    EXPECT_EQ(GetAttributes(new2(HDR(LIST), GetNULL())), GetNULL());
    EXPECT_EQ(GetAttributes(new5(HDR(FLOAT), ImmInt(1), ImmInt(0), GetNULL(), a)), a);
    EXPECT_EQ(GetAttributes(new4(HDR(FUNCTION), n, GetNULL(), a)), a);
    EXPECT_EQ(GetAttributes(new3(HDR(FUNCTION), n, GetNULL())), GetNULL());
    EXPECT_EQ(GetAttributes(ImmInt(4)), GetNULL());

    // PROC: a one-element attribute sequence stands for its element.
    ALGEB proc = newl2(9, HDR(PROC));
    // The remaining words of this node stay zero; the attributes are read from word 3 alone.
    DAGWords(proc)[3] = new2(HDR(EXPSEQ), a);
    EXPECT_EQ(GetAttributes(proc), a);
    ALGEB two = new3(HDR(EXPSEQ), a, n);
    DAGWords(proc)[3] = two;
    EXPECT_EQ(GetAttributes(proc), two);
    ALGEB module = new3(HDR(MODULE), GetNULL(), proc);
    EXPECT_EQ(GetAttributes(module), two) << "a MODULE reads its MODDEF's attributes";
}

TEST_F(Nodes, RTableAttributesDropFillEquations)
{
    ALGEB other = newLocalName("symmetric", 0, GetNULL());
    // Eight words are too few for a real rtable but reach past word 4, where its attributes are.
    ALGEB rt = newl2(8, HDR(RTABLE));

    DAGWords(rt)[4] = fill_eq(ImmInt(0));
    EXPECT_EQ(GetAttributes(rt), GetNULL());

    ALGEB stored = new3(HDR(EXPSEQ), fill_eq(ImmInt(0)), other);
    DAGWords(rt)[4] = stored;
    // When one element is left after the fill equation is dropped, it is returned by itself and
    // not as a sequence of one.
    EXPECT_EQ(GetAttributes(rt), other);
    EXPECT_EQ(DAGLength(stored), 3u) << "the stored sequence stays as it was";

    ALGEB three = new4(HDR(EXPSEQ), other, fill_eq(ImmInt(1)), other);
    DAGWords(rt)[4] = three;
    ALGEB r = GetAttributes(rt);
    ASSERT_TRUE(IsNodeOfType(r, EXPSEQ));
    EXPECT_EQ(DAGLength(r), 3u);
    // Two elements remain, so a new sequence is built; shortening the stored one would lose the
    // rtable's fill value.
    EXPECT_NE(r, three);

    ALGEB clean = new3(HDR(EXPSEQ), other, other);
    DAGWords(rt)[4] = clean;
    EXPECT_EQ(GetAttributes(rt), clean) << "nothing removed: the sequence itself";

    DAGWords(rt)[4] = ImmInt(7);
    EXPECT_EQ(GetAttributes(rt), ImmInt(7));
}

TEST_F(Nodes, ConcatenationSpreadsSequences)
{
    ALGEB a = ImmInt(1), b = ImmInt(2), c = ImmInt(3);
    // A sequence contributes its elements and anything else counts as one element. NULL
    // contributes none, so joining it with a gives a new sequence of one and not a itself.
    struct Case { ALGEB x, y; std::vector<ALGEB> want; } cases[] = {
        {new3(HDR(EXPSEQ), a, b), new2(HDR(EXPSEQ), c), {a, b, c}},
        {new3(HDR(EXPSEQ), a, b), c, {a, b, c}},
        {a, new3(HDR(EXPSEQ), b, c), {a, b, c}},
        {a, b, {a, b}},
        {GetNULL(), a, {a}},
    };
    for (const Case &k : cases) {
        ALGEB r = ConcatExpseq(k.x, k.y);
        ASSERT_EQ(DAGTypeOf(r), EXPSEQ);
        ASSERT_EQ(DAGLength(r), k.want.size() + 1);
        for (size_t i = 0; i < k.want.size(); i++)
            EXPECT_EQ(DAGElem(r, i + 1), k.want[i]);
    }
    ALGEB s = new2(HDR(STATSEQ), a);
    // This differs from ConcatExpseq: with NULL on either side nothing is copied and the other
    // argument comes back, so the result may be a node that is already in use elsewhere.
    EXPECT_EQ(ConcatStatseq(GetNULL(), s), s) << "NULL first gives the other itself";
    EXPECT_EQ(ConcatStatseq(s, GetNULL()), s);
    ALGEB j = ConcatStatseq(s, new3(HDR(STATSEQ), b, c));
    EXPECT_EQ(DAGTypeOf(j), STATSEQ);
    // A header, one statement from the first sequence and two from the second.
    EXPECT_EQ(DAGLength(j), 4u);
    // Two values that are not sequences are still wrapped in a new STATSEQ, of three words.
    ALGEB p = ConcatStatseq(a, b);
    EXPECT_EQ(DAGTypeOf(p), STATSEQ);
    EXPECT_EQ(DAGLength(p), 3u);
}

} // namespace
