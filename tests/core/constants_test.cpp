// The common constants, the predefined names and their life across frees.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "core/constants.h"
#include "core/numbers.h"
#include "core/uniquetab.h"
#include "tests/core/expression_area_fixture.h"

namespace {

// Checks the engine's shared constants and predefined names once InitializeOpenTavixAPI has run on
// top of the base fixture's set-up. Expected nodes are mostly compared word for word, so a node
// that is equal but separate fails where the shared one is required. expect_state_shapes holds the
// full description of lumoEngineState; one test applies it after start-up, and the last applies it
// again after every free. The remaining tests cover lookup by index and the attribute that carries
// a module's name.
class Constants : public ExpressionArea {
protected:
    void SetUp() override
    {
        ExpressionArea::SetUp();
        InitializeOpenTavixAPI();
    }
};

// The length counts the header, so 4 means three operands: mantissa, decimal exponent and a
// closing NULL. Mantissa 5 with exponent -1 is 0.5. The operands are compared as words, which
// suits immediate integers and shared nodes.
bool is_float(ALGEB x, ALGEB mantissa, ALGEB exponent)
{
    return IsNodeOfType(x, FLOAT) && DAGLength(x) == 4 && DAGElem(x, 1) == mantissa &&
           DAGElem(x, 2) == exponent && DAGElem(x, 3) == GetNULL();
}

// Accepts only the form with both parts present, header plus two operands.
bool is_complex(ALGEB x, ALGEB re, ALGEB im)
{
    return IsNodeOfType(x, COMPLEX) && DAGLength(x) == 3 && DAGElem(x, 1) == re && DAGElem(x, 2) == im;
}

// Every member of lumoEngineState in the shape the rest of the system reads.
void expect_state_shapes()
{
    const LumoEngineState &s = lumoEngineState;
    ALGEB infinity = lumoNamesState[PN_INFINITY], undefined = lumoNamesState[PN_UNDEFINED];
    EXPECT_EQ(s.null, GetNULL()) << "one NULL in the whole system";
    EXPECT_TRUE(IsNULLSeq(s.null));
    // O(1) is a call: word 1 is the function's name and word 2 the sequence of arguments.
    ASSERT_TRUE(IsNodeOfType(s.bigO1, FUNCTION));
    EXPECT_EQ(DAGElem(s.bigO1, 1), lumoNamesState[PN_O]);
    EXPECT_TRUE(IsNodeOfType(DAGElem(s.bigO1, 2), EXPSEQ));
    EXPECT_EQ(DAGElem(DAGElem(s.bigO1, 2), 1), ImmInt(1));
    // The imaginary unit stores a single operand and so has length 2, which is why is_complex
    // cannot check it.
    EXPECT_TRUE(IsNodeOfType(s.imaginaryUnit, COMPLEX) && DAGLength(s.imaginaryUnit) == 2 &&
                DAGElem(s.imaginaryUnit, 1) == ImmInt(1));
    EXPECT_TRUE(is_float(s.floatZero, ImmInt(0), ImmInt(0)));
    EXPECT_TRUE(is_complex(s.complexFloatZero, s.floatZero, s.floatZero));
    // An integer 0 has no sign, so negative zero differs from floatZero in its mantissa word.
    EXPECT_TRUE(is_float(s.floatNegZero, NEGATIVE_ZERO_WORD, ImmInt(0)));
    // One is held as 10 times 10^-1, not as mantissa 1 with exponent 0, and the test pins that
    // exact form.
    EXPECT_TRUE(is_float(s.floatOne, ImmInt(10), ImmInt(-1)));
    EXPECT_TRUE(is_float(s.floatHalf, ImmInt(5), ImmInt(-1)));
    EXPECT_TRUE(is_float(s.floatThreeQuarters, ImmInt(75), ImmInt(-2)));
    // In the special floats a name takes the place of the exponent, and the mantissa gives the
    // sign: 1 or -1 beside infinity.
    EXPECT_TRUE(is_float(s.floatUndefined, ImmInt(1), undefined));
    EXPECT_TRUE(is_complex(s.complexUndefined, undefined, undefined));
    EXPECT_TRUE(is_complex(s.complexFloatUndefined, s.floatUndefined, s.floatUndefined));
    EXPECT_TRUE(is_float(s.floatInfinity, ImmInt(1), infinity));
    EXPECT_TRUE(is_complex(s.complexInfinity, infinity, infinity));
    EXPECT_TRUE(is_complex(s.complexFloatInfinity, s.floatInfinity, s.floatInfinity));
    EXPECT_TRUE(is_float(s.floatNegInfinity, ImmInt(-1), infinity));
    EXPECT_EQ(DAGElem(s.floatLargest, 1), ImmInt(9));
    // These exponents are compared by value through IntegerValue, not by word as the small ones
    // are. The two limits are symmetric about zero.
    EXPECT_EQ(IntegerValue(DAGElem(s.floatLargest, 2)), INT64_MAX - 1);
    EXPECT_EQ(DAGElem(s.floatSmallest, 1), ImmInt(1));
    EXPECT_EQ(IntegerValue(DAGElem(s.floatSmallest, 2)), -(INT64_MAX - 1));

    const double inf = std::numeric_limits<double>::infinity();
    struct Hw { ALGEB x; double d; } hw[] = {
        {s.hfZero, 0.0}, {s.hfNegZero, -0.0}, {s.hfOne, 1.0}, {s.hfInfinity, inf}, {s.hfNegInfinity, -inf},
    };
    for (const Hw &h : hw) {
        double v = FloatValue(h.x);
        // Comparing with == treats 0.0 and -0.0 as equal, so the sign bit is compared too. NaN
        // equals nothing, itself included, so hfUndefined is tested separately below.
        EXPECT_TRUE(v == h.d && std::signbit(v) == std::signbit(h.d)) << h.d;
    }
    EXPECT_TRUE(std::isnan(FloatValue(s.hfUndefined)));
#if TVX_WORD_BITS == 64
    EXPECT_EQ(s.hfZero, 3u) << "+0.0 is the word 3";
#endif
    EXPECT_TRUE(is_complex(s.hfComplexInfinity, s.hfInfinity, s.hfInfinity));
    EXPECT_TRUE(is_complex(s.hfComplexUndefined, s.hfUndefined, s.hfUndefined));
    EXPECT_TRUE(is_complex(s.hfComplexZero, s.hfZero, s.hfZero));
    SWORD p = 1;
    for (int i = 0; i < TVX_POW10_COUNT; i++) {
        EXPECT_EQ(s.powersOfTen[i], p) << i;
        // The product is not taken after the last entry: with 19 entries that is 10^18, and 10^19
        // would overflow a signed 64-bit word.
        if (i + 1 < TVX_POW10_COUNT)
            p *= 10;
    }
}

TEST_F(Constants, StateHasEveryConstant)
{
    expect_state_shapes();
    EXPECT_EQ(TVX_POW10_COUNT, TVX_WORD_BITS == 64 ? 19 : 10);
}

TEST_F(Constants, PredefinedNamesAreTheUniqueNames)
{
    std::set<ALGEB> seen;
    for (int i = 0; i < PREDEFINED_NAME_COUNT; i++) {
        ALGEB n = lumoNamesState[i];
        ASSERT_TRUE(IsNodeOfType(n, NAME)) << i;
        // Installing a name's own text must give back the same node, which shows that it is the
        // table's member and not a lookalike.
        EXPECT_EQ(naminstall(NodeText(n)), n) << NodeText(n);
        seen.insert(n);
    }
    EXPECT_EQ(seen.size(), (size_t)PREDEFINED_NAME_COUNT) << "547 distinct texts";
    // Equal counts mean that start-up leaves no other name in the table.
    EXPECT_EQ(hashcount(lumoEngineState.nametab), (ALGEB)PREDEFINED_NAME_COUNT);
    EXPECT_EQ(lumoEngineState.nametab, getNametab());
    EXPECT_EQ(hashcount(lumoEngineState.strtab), 0u);

    struct Case { int index; const char *text; } cases[] = {
        {0, "%"}, {87, "builtin"}, {126, "modulename"}, {130, "index/newtable"}, {176, "NULL"},
        {178, "O"}, {182, " $"}, {192, "infinity"}, {201, "undefined"}, {202, "underflow"},
        {203, "and="}, {356, "evalf/hypergeom/kernel"}, {546, "zppoly"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(NodeText(lumoNamesState[c.index]), c.text);
    EXPECT_EQ(DAGElem(lumoNamesState[PN_NULL], 1), GetNULL()) << "the name NULL has the value NULL";
    // Word 1 of a NAME is its value, and 0 means that none is assigned.
    EXPECT_EQ(DAGElem(lumoNamesState[PN_O], 1), 0u);
}

TEST_F(Constants, PredefinedNameByIndex)
{
    // The cases sit on the edges of the translated ranges: 203 to 546 and 550 to 653 give names,
    // while 202, 547, 549 and 654 stay integers. Index 0 stays an integer although lumoNamesState
    // has a name there.
    struct Case { int64_t index; const char *text; } cases[] = {
        {203, "and="}, {546, "zppoly"}, {550, "AppendFeatureInterface"}, {561, "HFloat_ADD"},
        {648, "tavixtolumo"}, {653, "zip"},
        {0, nullptr}, {202, nullptr}, {547, nullptr}, {549, nullptr}, {654, nullptr}, {-1, nullptr},
        {(int64_t)1 << 62, nullptr},
    };
    for (const Case &c : cases) {
        ALGEB x = PredefinedName(c.index);
        if (c.text) {
            ASSERT_TRUE(IsNodeOfType(x, NAME)) << c.index;
            EXPECT_STREQ(NodeText(x), c.text);
            EXPECT_EQ(x, naminstall(c.text)) << "unique";
        } else {
            EXPECT_EQ(IntegerValue(x), c.index) << "other indices stay integers";
        }
    }
    EXPECT_EQ(PredefinedName(300), lumoNamesState[300]);
}

TEST_F(Constants, ModuleNameAttribute)
{
    ALGEB mn = lumoNamesState[PN_MODULENAME];
    // Used as the left side of an equation below, this node shows that the attribute is recognised
    // by its text and not by node identity.
    ALGEB other = newLocalName("modulename", 0, GetNULL());   // same text, another node
    ALGEB value = naminstall("MyModule");
    auto eq = [](ALGEB l, ALGEB r) { return new3(HDR(EQUATION), l, r); };
    auto named = [](ALGEB attributes) { return newLocalName("m", 0, attributes); };
    ALGEB later = naminstall("Later");
    // With two matching equations the later one wins, and entries that are not equations are
    // passed over. A text one letter short does not match, and an argument that is not a NAME
    // gives 0 even when its first operand is modulename.
    struct Case { ALGEB name; ALGEB want; } cases[] = {
        {named(eq(mn, value)), value},
        {named(eq(other, value)), value},
        {named(new3(HDR(EXPSEQ), eq(mn, value), eq(mn, later))), later},
        {named(new3(HDR(EXPSEQ), eq(mn, value), naminstall("protected"))), value},
        {named(new2(HDR(EXPSEQ), eq(naminstall("x"), value))), 0},
        {named(GetNULL()), 0},
        {named(ImmInt(3)), 0},
        {named(eq(naminstall("modulenam"), value)), 0},
        {new3(HDR(FUNCTION), mn, GetNULL()), 0},
        {ImmInt(1), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetModuleNameAttribute(c.name), c.want);
}

TEST_F(Constants, FreeAndInitialiseAgainAnyNumberOfTimes)
{
    // A copy of the struct, so the words from before the frees remain for comparison.
    LumoEngineState first = lumoEngineState;
    ALGEB total = TotalSizeDAGArea();
    ALGEB permanent = PermanentArea()->total;
    for (int round = 0; round < 6; round++) {
        SCOPED_TRACE(round);
        // Each round first leaves a name, a large node and a put table behind, so anything that
        // outlived the free would show in the lookups or totals below.
        naminstall("scratch");
        newl1(HDR(EXPSEQ) | 5000);
        puttab = newhashtab(512);
        // Odd rounds free and initialise in two calls; even rounds call ReleaseDAGs alone, which
        // has to end in the same state.
        if (round % 2) {
            FreeDAGArea();
            InitializeOpenTavixAPI();
        } else {
            ReleaseDAGs();
        }
        // The core half is the same nodes, untouched by the free.
        EXPECT_EQ(lumoEngineState.null, first.null);
        EXPECT_EQ(lumoEngineState.floatOne, first.floatOne);
        EXPECT_EQ(lumoEngineState.floatLargest, first.floatLargest);
        EXPECT_EQ(lumoEngineState.hfComplexUndefined, first.hfComplexUndefined);
        EXPECT_EQ(puttab, 0u) << "the put table went with the area";
        expect_state_shapes();
        UniqueLookup r;
        // Checked by lookup because naminstall would put the name back.
        EXPECT_EQ(NametabLookup(&r, "scratch")->found, 0u) << "names of the freed area are gone";
        EXPECT_EQ(NametabLookup(&r, "modulename")->node, lumoNamesState[PN_MODULENAME]);
        EXPECT_EQ(TotalSizeDAGArea(), total) << "each start-up takes the same room";
        EXPECT_EQ(PermanentArea()->total, permanent) << "the permanent constants are made once";
    }
}

}  // namespace
