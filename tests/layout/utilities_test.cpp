// Error texts, the allocators and their failure exit, the recovery point,
// box kinds and the small expression and box tests the whole layout relies on.
#include <string.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "tests/core/expr_builders.h"
#include "tests/layout/layout_fixture.h"

namespace {

// Code 0 means no error and has a null text. The last two rows lie outside the known codes: 7 is
// just past the end, and (unsigned)-1 is the largest unsigned value, so a lookup that indexed a
// table without an upper bound would fail here.
TEST(ErrorMessages, EveryCodeHasItsText)
{
    struct Case {
        unsigned code;
        const char *text;
    } cases[] = {
        {0, nullptr},
        {1, "invalid arguments"},
        {2, "unable to load requested fonts"},
        {3, "out of memory"},
        {4, "formatted expression too large"},
        {5, "internal error"},
        {6, "interrupted"},
        {7, "unknown error"},
        {(unsigned)-1, "unknown error"},
    };
    for (const Case &c : cases) {
        const char *text = XPPErrorMessage(c.code);
        if (!c.text)
            EXPECT_EQ(text, nullptr);
        else
            EXPECT_STREQ(text, c.text) << c.code;
    }
}

// Codes the failure exit was called with; it returns, as an exit outside a
// recovery point may.
std::vector<XPPErrorCode> g_reported;
// Appends instead of overwriting, so a failure reported twice shows up as two entries.
void reportingExit(XPPErrorCode code) { g_reported.push_back(code); }

// Gives each test a fresh area and an empty list of reported codes. SetUp prepares the base
// fixture first, and TearDown undoes the steps in reverse, freeing the area before the base
// fixture goes.
class Allocators : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        g_reported.clear();
        initarea(&area, LAYOUT_AREA_FLAGS, "test");
    }
    void TearDown() override
    {
        freearea(&area);
        LayoutTest::TearDown();
    }
    MemArea area{};
};

// The terminator takes part in the rounding: 7 bytes and a terminator fill one word, while 8 bytes
// need a second one and take 16. A request of 0 bytes still takes a whole word and gives a usable
// pointer.
TEST_F(Allocators, AreaRequestsTakeWholeEightByteWordsWithRoomForATerminator)
{
    struct Case {
        size_t count;
        size_t bytes;
    } cases[] = {{0, 8}, {1, 8}, {7, 8}, {8, 16}, {15, 16}, {16, 24}};
    for (const Case &c : cases) {
        ALGEB before = area.total;
        void *p = allocBytes(&area, c.count);
        ASSERT_NE(p, nullptr);
        // The area counts its total in ALGEB words, so the difference is scaled to bytes before it
        // is compared.
        EXPECT_EQ((area.total - before) * sizeof(ALGEB), c.bytes) << c.count << " bytes";
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << "records hold 64-bit fields";
    }
}

// Since reportingExit returns, the allocator carries on after reporting and must still answer
// null. FailingMemory lives inside the request, so memory fails for that one call and not for the
// checks after it. The last row has no FailingMemory: its count is so large that adding room for a
// terminator would wrap round to 0, and it must be refused all the same.
TEST_F(Allocators, FailuresReachTheExitWithTheirCode)
{
    ASSERT_EQ(setLayoutFailureExit(reportingExit), 0);
    struct Case {
        const char *what;
        std::function<void *()> request;
        XPPErrorCode code;
    } cases[] = {
        {"heap request of 0 bytes", [] { return layoutHeapAlloc(0); }, XPP_INTERNAL_ERROR},
        {"exhausted area", [this] { FailingMemory none(0); return allocBytes(&area, 8); }, XPP_OUT_OF_MEMORY},
        {"exhausted heap", [] { FailingMemory none(0); return layoutHeapAlloc(8); }, XPP_OUT_OF_MEMORY},
        {"heap copy", [] { FailingMemory none(0); return (void *)layoutStrdup("x"); }, XPP_OUT_OF_MEMORY},
        {"count beyond any memory", [this] { return allocBytes(&area, (size_t)-1); }, XPP_OUT_OF_MEMORY},
    };
    for (const Case &c : cases) {
        // Emptied for each row, so comparing with a list of one code also proves that the failure
        // was reported exactly once. The request itself runs inside the first expectation, which
        // therefore has to come before the second.
        g_reported.clear();
        EXPECT_EQ(c.request(), nullptr) << c.what;
        EXPECT_EQ(g_reported, std::vector<XPPErrorCode>{c.code}) << c.what;
    }
}

// No exit is set here, so the null result is the caller's sole sign of failure, for exhausted
// memory and for a request of 0 bytes alike.
TEST_F(Allocators, WithoutAnExitAFailureIsOnlyNull)
{
    FailingMemory none(0);
    EXPECT_EQ(allocBytes(&area, 8), nullptr);
    EXPECT_EQ(layoutHeapAlloc(8), nullptr);
    EXPECT_EQ(layoutHeapAlloc(0), nullptr);
}

TEST_F(Allocators, HeapBlocksAreZeroedAndCopiesEqual)
{
    unsigned char *block = static_cast<unsigned char *>(layoutHeapAlloc(20));
    ASSERT_NE(block, nullptr);
    // Reads up to 24, the next multiple of eight above the 20 requested, so the padding of the
    // last word must exist and be zero too.
    for (int i = 0; i < 24; i++)
        EXPECT_EQ(block[i], 0) << i;
    layoutFree(block);
    char *copy = layoutStrdup("alpha");
    EXPECT_STREQ(copy, "alpha");
    layoutFree(copy);
    // Null passes through both calls: freeing it does nothing, and copying it gives null instead
    // of an empty text.
    layoutFree(nullptr);
    EXPECT_EQ(layoutStrdup(nullptr), nullptr);
}

// The refused call answers -1 and leaves the first exit in place. Passing null removes the current
// exit, after which another can be set. The exit outlives a test, so the last line removes it
// again for the tests that follow.
TEST(FailureExit, ASecondExitIsRefusedUntilTheFirstIsRemoved)
{
    ASSERT_EQ(setLayoutFailureExit(reportingExit), 0);
    EXPECT_EQ(setLayoutFailureExit(abandonLayout), -1);
    EXPECT_EQ(layoutFailureExit(), reportingExit);
    EXPECT_EQ(setLayoutFailureExit(nullptr), 0);
    EXPECT_EQ(setLayoutFailureExit(abandonLayout), 0);
    EXPECT_EQ(setLayoutFailureExit(nullptr), 0);
}

ALGEB keepGoing(const char *, void *) { return 0; }

// Adds nothing to the fixture; it gives the recovery tests a suite name of their own.
class RecoveryPoint : public Allocators {};

// The ADD_FAILURE after a failing call must not be reached: inside runAbandonable a failure leaves
// the work at once instead of returning null. Errors of the expression core and C++ exceptions are
// turned into layout codes in the same way, so nothing escapes to the caller.
TEST_F(RecoveryPoint, WorkEndsWithTheCodeThatAbandonedIt)
{
    struct Case {
        const char *what;
        std::function<void()> work;
        XPPErrorCode code;
    } cases[] = {
        {"work that finishes", [] {}, XPP_OK},
        {"exhausted area", [this] { FailingMemory none(0); allocBytes(&area, 8); ADD_FAILURE(); }, XPP_OUT_OF_MEMORY},
        {"heap request of 0 bytes", [] { layoutHeapAlloc(0); ADD_FAILURE(); }, XPP_INTERNAL_ERROR},
        {"an error of the expression core", [] { userror("integer too large in context"); ADD_FAILURE(); },
         XPP_OUT_OF_MEMORY},
        {"a procedure of the work left on the stack",
         [] {
             // Pushed twice and not popped, so the stack is two deeper when the work is abandoned.
             // The depth check below passes only if runAbandonable takes both off again.
             PushParamErrorProc_e(keepGoing, nullptr);
             PushParamErrorProc_e(keepGoing, nullptr);
             abandonLayout(XPP_TOO_LARGE);
         },
         XPP_TOO_LARGE},
        {"exhausted C++ heap", [] { throw std::bad_alloc(); }, XPP_OUT_OF_MEMORY},
        {"any other exception", [] { throw 42; }, XPP_INTERNAL_ERROR},
    };
    for (const Case &c : cases) {
        // Taken before the work, because the fixture or the test runner may already have
        // procedures on the stack; what counts is that the depth comes back unchanged.
        int depth = ErrorProcDepth();
        EXPECT_EQ(runAbandonable(c.work), c.code) << c.what;
        EXPECT_EQ(ErrorProcDepth(), depth) << c.what;
        EXPECT_EQ(layoutFailureExit(), nullptr) << c.what;
    }
    EXPECT_EQ(layoutHeapAlloc(0), nullptr) << "outside the work nothing throws";
}

// The inner call is refused with XPP_INTERNAL_ERROR before its work starts, which the ADD_FAILURE
// inside it checks. The outer work is not disturbed by the refusal: it finishes with XPP_OK, and
// its exit is removed afterwards.
TEST_F(RecoveryPoint, LayoutsDoNotNest)
{
    XPPErrorCode inner = XPP_OK;
    EXPECT_EQ(runAbandonable([&] { inner = runAbandonable([] { ADD_FAILURE(); }); }), XPP_OK);
    EXPECT_EQ(inner, XPP_INTERNAL_ERROR);
    EXPECT_EQ(layoutFailureExit(), nullptr);
}

// Each row sets exactly one of the three flags, so the predicates must split these kinds without
// overlap. RATIONAL, POWER and PROC are expression kinds like the leaves around them but hold
// child boxes, and 127, a plain number with no named kind here, falls to composite.
TEST(BoxKinds, KindsDecideTheVariant)
{
    struct Case {
        int kind;
        BoxVariant variant;
        bool textLeaf, glyph, composite;
    } cases[] = {
        {INTNEG, BOX_VARIANT_LEAF, true, false, false},
        {INTPOS, BOX_VARIANT_LEAF, true, false, false},
        {RATIONAL, BOX_VARIANT_COMPOSITE, false, false, true},
        {FLOAT, BOX_VARIANT_LEAF, true, false, false},
        {HFLOAT, BOX_VARIANT_LEAF, true, false, false},
        {STRING, BOX_VARIANT_LEAF, true, false, false},
        {NAME, BOX_VARIANT_LEAF, true, false, false},
        {POWER, BOX_VARIANT_COMPOSITE, false, false, true},
        {LOCAL, BOX_VARIANT_LEAF, true, false, false},
        {PARAM, BOX_VARIANT_LEAF, true, false, false},
        {LEXICAL, BOX_VARIANT_LEAF, true, false, false},
        {PROC, BOX_VARIANT_COMPOSITE, false, false, true},
        {BOX_CALL, BOX_VARIANT_COMPOSITE, false, false, true},
        {BOX_TEXT, BOX_VARIANT_LEAF, true, false, false},
        {127, BOX_VARIANT_COMPOSITE, false, false, true},
        {GLYPH_EMPTY, BOX_VARIANT_GLYPH, false, true, false},
        {GLYPH_RADICAL, BOX_VARIANT_GLYPH, false, true, false},
        // the text box carries a text but is drawn as a glyph
        {GLYPH_TEXT_BOX, BOX_VARIANT_LEAF, false, true, false},
        {GLYPH_EVALUATION_BAR, BOX_VARIANT_GLYPH, false, true, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(boxVariantOfKind(c.kind), c.variant) << c.kind;
        EXPECT_EQ(isTextLeafKind(c.kind), c.textLeaf) << c.kind;
        EXPECT_EQ(isGlyphKind(c.kind), c.glyph) << c.kind;
        EXPECT_EQ(isCompositeKind(c.kind), c.composite) << c.kind;
    }
}

class ExpressionTests : public LayoutTest {};

// A list holding 1, with the attributes as its second operand.
ALGEB withAttributes(ALGEB attributes) { return node(LIST, {seq({I(1)}), attributes}); }

// All three conditions have to hold: the function is the name O, there is one argument, and it is
// 1. A string "O" in place of the name does not count.
TEST_F(ExpressionTests, OrderOneIsTheCallOOfOne)
{
    EXPECT_TRUE(isOrderOne(call("O", {I(1)})));
    EXPECT_FALSE(isOrderOne(call("O", {I(2)})));
    EXPECT_FALSE(isOrderOne(call("O", {I(1), I(1)})));
    EXPECT_FALSE(isOrderOne(call("O", {})));
    EXPECT_FALSE(isOrderOne(call("f", {I(1)})));
    EXPECT_FALSE(isOrderOne(newFUNCTION(Str("O"), seq({I(1)}))));
    EXPECT_FALSE(isOrderOne(I(1)));
}

TEST_F(ExpressionTests, PrefixedTextIsSoughtAmongNamesAndStrings)
{
    // The integer comes first, so the search has to step over entries that carry no text. An entry
    // may be longer than the prefix but not shorter: "remember" matches 8 characters of
    // "remembering" but not 11, and "Copy" fails against 9.
    ALGEB options = seq({I(3), N("remember"), Str("Copyright (c) the authors")});
    EXPECT_TRUE(seqHasPrefixedText(options, "Copyright", 9));
    EXPECT_TRUE(seqHasPrefixedText(options, "remembering", 8)) << "only the first 8 characters count";
    EXPECT_FALSE(seqHasPrefixedText(options, "remembering", 11));
    EXPECT_FALSE(seqHasPrefixedText(seq({N("Copy")}), "Copyright", 9));
    EXPECT_FALSE(seqHasPrefixedText(N("Copyright"), "Copyright", 9)) << "not a sequence";
}

// The text must be an attribute itself or an entry of the attribute sequence; as the left side of
// an equation it is not found. An expression that is not a list, such as the bare integer at the
// end, simply answers false.
TEST_F(ExpressionTests, AttributeNamesAreNamesOrStringsOfTheText)
{
    struct Case {
        const char *what;
        ALGEB attributes;
        bool matrix;
    } cases[] = {
        {"the name itself", N("matrix"), true},
        {"a string of the text", Str("matrix"), true},
        {"a sequence holding it", seq({N("row"), Str("matrix")}), true},
        {"another name", N("row"), false},
        {"an equation naming it", node(EQUATION, {N("matrix"), I(1)}), false},
        {"no attributes", GetNULL(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hasAttributeName(withAttributes(c.attributes), "matrix"), c.matrix) << c.what;
    EXPECT_FALSE(hasAttributeName(I(1), "matrix"));
}

TEST_F(ExpressionTests, RawIntegersAreTheIndexWordsAndSeriesExponents)
{
    // Operands count from 1: x, then pairs of coefficient and exponent. The exponents 0 and 2 at
    // positions 3 and 5 are stored as plain words, while the coefficients 5 and 7 at positions 2
    // and 4 are expressions. Code that followed an exponent as an expression would read a bad
    // pointer.
    ALGEB series = node(SERIES, {N("x"), I(5), 0, I(7), 2});
    ALGEB local = node(LOCAL, {1});
    struct Case {
        ALGEB expr;
        int64_t index;
        int raw;
    } cases[] = {
        {series, 1, 0}, {series, 2, 0}, {series, 3, 1}, {series, 4, 0}, {series, 5, 1},
        {local, 1, 1},  {node(PARAM, {2}), 1, 1},   {node(LEXICAL, {ImmInt(-1)}), 1, 1},
        {call("f", {I(1)}), 1, 0}, {I(3), 1, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isImmediateIntAtIdx(c.expr, c.index) != 0, c.raw != 0) << DAGTypeOf(c.expr) << " " << c.index;
}

// The parent should receive the line break from the first box and the gathered mark from the
// third. The low bit 1 and BOX_HIGHLIGHT stay with their children, and the empty middle slot has
// to be skipped.
TEST(BoxHelpers, ChildFlagsGatherFromMainSlotsOnly)
{
    Box line{}, gathered{}, decoration{}, parent{};
    line.flags = BOX_LINE_BREAK | 1;
    gathered.flags = BOX_GATHERED | BOX_HIGHLIGHT;
    decoration.flags = BOX_LINE_BREAK;
    BoxSlot main[3] = {{0, 0, nullptr, &line}, {0, 0, nullptr, nullptr}, {0, 0, nullptr, &gathered}};
    BoxSlot deco[1] = {{0, 0, nullptr, &decoration}};
    parent.mainCount = 3;
    parent.mainSlots = main;
    parent.decoCount = 1;
    parent.decoSlots = deco;
    propagateChildFlags(&parent);
    EXPECT_EQ(parent.flags, BOX_LINE_BREAK | BOX_GATHERED) << "no level, no highlight";

    // The first parent already gets BOX_LINE_BREAK from a main slot, which would hide one leaking
    // in from the decoration. This box has the decoration alone, so its flags must stay 0.
    Box alone{};
    alone.decoCount = 1;
    alone.decoSlots = deco;
    propagateChildFlags(&alone);
    EXPECT_EQ(alone.flags, 0);
}

TEST(BoxHelpers, SlotsAndExtents)
{
    Box child{}, target{};
    child.width = 3;
    child.height = 4;
    child.ascent = 2;
    child.length = 9;
    // Differs from the child's 9, so a copy that also took the length would show.
    target.length = 1;
    copyBoxExtents(&target, &child);
    EXPECT_EQ(target.width, 3);
    EXPECT_EQ(target.height, 4);
    EXPECT_EQ(target.ascent, 2);
    EXPECT_EQ(target.length, 1);

    SlotPath path{1};
    BoxSlot slot{5, 6, &path, &child};
    clearSlot(&slot);
    EXPECT_EQ(slot.box, nullptr);
    EXPECT_EQ(slot.x, 0);
    EXPECT_EQ(slot.y, 0);
    EXPECT_EQ(slot.path, &path) << "the path stays";
}

TEST(BoxHelpers, BackslashesAreDoubledInACopy)
{
    FmtInfo *ctx = newFmtInfo(nullptr);
    ASSERT_NE(ctx, nullptr);
    const char *plain = "no escapes";
    // Compares pointers, not characters: a text without backslashes comes back as it is, with no
    // copy made.
    EXPECT_EQ(doubleBackslashes(ctx, plain), plain);
    const char *one = "a\\b";
    const char *doubled = doubleBackslashes(ctx, one);
    EXPECT_STREQ(doubled, "a\\\\b");
    EXPECT_EQ(strlen(doubled), strlen(one) + 1);
    EXPECT_STREQ(doubleBackslashes(ctx, "\\\\"), "\\\\\\\\");
    deleteFmtInfo(ctx);
}

} // namespace
