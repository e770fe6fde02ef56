// A whole layout: boxes shared per expression and size level, failures that
// end it cleanly, the nesting limit, and the labelled root with the copies
// of the labelled expressions.
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/copydag.h"
#include "core/errors.h"
#include "core/lineprinter_internal.h"
#include "core/memarea.h"
#include "tests/core/expr_builders.h"
#include "tests/layout/layout_run.h"
#include "tests/layout/test_devices.h"

namespace {

// The boxes of a call's arguments: call box, its sequence box, element i.
const Box *argument(const Box *callBox, int i) { return callBox->mainSlots[1].box->mainSlots[i].box; }

class BoxReuse : public LayoutTest {};

TEST_F(BoxReuse, OneBoxPerExpressionAndSizeLevel)
{
    ALGEB g = call("g", {N("x")});
    ALGEB expr = call("f", {g, g, node(TABLEREF, {N("T"), seq({g})}), node(TABLEREF, {N("S"), seq({g})})});
    std::string before = dotMOf(expr);
    TestContext ctx(&MetricProbeDevice);
    Box *root = laidOut(ctx.get(), expr, false);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(argument(root, 0), argument(root, 1));
    const Box *inT = argument(root, 2)->mainSlots[1].box->mainSlots[0].box;
    const Box *inS = argument(root, 3)->mainSlots[1].box->mainSlots[0].box;
    EXPECT_EQ(BoxLevel(inT), 1) << "an index is one size smaller on a typeset device";
    EXPECT_EQ(inT, inS) << "the same expression at the same level";
    EXPECT_NE(inT, argument(root, 0)) << "another level, another box";
    EXPECT_EQ(dotMOf(expr), before);
}

// The layout's own temporary nodes carry header bit 40 and are never shared.
TEST_F(BoxReuse, TemporariesAreNeverShared)
{
    ALGEB temp = call("g", {N("x")});
    SetHeaderBit(temp, HB_LAYOUT_TEMP);
    TestContext ctx(&MetricProbeDevice);
    Box *root = laidOut(ctx.get(), call("f", {temp, temp}), false);
    ASSERT_NE(root, nullptr);
    EXPECT_NE(argument(root, 0), argument(root, 1));
    EXPECT_EQ(argument(root, 0)->dag, temp);
}

// Inside a procedure body only numbers, texts and names are shared.
TEST_F(BoxReuse, InProcedureBodiesOnlyAtoms)
{
    ALGEB g = call("g", {N("x")}), y = N("y"), two = I(2), s = Str("s");
    TestContext ctx(&MetricProbeDevice);
    ctx->procedureDepth = 1;
    Box *root = laidOut(ctx.get(), call("f", {g, g, y, y, two, two, s, s}), false);
    ASSERT_NE(root, nullptr);
    EXPECT_NE(argument(root, 0), argument(root, 1)) << "a call";
    EXPECT_EQ(argument(root, 2), argument(root, 3)) << "a name";
    EXPECT_EQ(argument(root, 4), argument(root, 5)) << "a number";
    EXPECT_EQ(argument(root, 6), argument(root, 7)) << "a string";
}

// A box laid out as a member name, element-wise, or with another separator
// shows differently, so it is neither taken from the table nor put there.
TEST_F(BoxReuse, OnlyPlainLayoutsAreShared)
{
    FmtInfo *ctx = newFmtInfo(nullptr);
    ASSERT_EQ(FormatDAG(ctx, N("x"), nullptr), (XPPErrorCode)XPP_OK);
    ctx->codeText = 1;
    ALGEB s = seq({N("a"), N("b")}), eq = node(EQUATION, {N("a"), N("b")}), name = N("n");
    BoxSlot slots[8] = {};
    ASSERT_EQ(runAbandonable([&] {
                  newBoxTab(ctx);
                  setSeqSeparator(154);
                  layoutDAG(ctx, s, 0, 0, &slots[0], 0, 0, 0, 0);
                  setSeqSeparator(153);
                  layoutDAG(ctx, s, 0, 0, &slots[1], 0, 0, 0, 0);
                  layoutDAG(ctx, eq, 0, 0, &slots[2], 0, 0, 1, 0);
                  layoutDAG(ctx, eq, 0, 0, &slots[3], 0, 0, 0, 0);
                  layoutDAG(ctx, name, 0, 0, &slots[4], 0, 1, 0, 0);
                  layoutDAG(ctx, name, 0, 0, &slots[5], 0, 0, 0, 0);
                  layoutDAG(ctx, name, 0, 0, &slots[6], 0, 0, 0, 0);
                  layoutDAG(ctx, s, 0, 0, &slots[7], 0, 0, 0, 1);
              }),
              (XPPErrorCode)XPP_OK);
    setSeqSeparator(153);
    deleteBoxTab(ctx);
    EXPECT_EQ(BoxText(slots[0].box).text(), "a | b");
    EXPECT_EQ(BoxText(slots[1].box).text(), "a, b");
    EXPECT_EQ(BoxText(slots[2].box).text(), "a =~ b");
    EXPECT_EQ(BoxText(slots[3].box).text(), "a = b");
    EXPECT_NE(slots[4].box, slots[5].box) << "a member name";
    EXPECT_EQ(slots[5].box, slots[6].box);
    EXPECT_NE(slots[7].box, slots[1].box) << "another sequence mode";
    deleteFmtInfo(ctx);
}

// The table keeps every box as it grows past its first buckets, and a
// forgotten expression is gone.
TEST_F(BoxReuse, TheTableKeepsItsBoxesAsItGrows)
{
    FmtInfo *ctx = newFmtInfo(nullptr);
    std::vector<ALGEB> keys;
    for (int i = 0; i < 5000; i++) keys.push_back(N(("k" + std::to_string(i)).c_str()));
    ASSERT_EQ(runAbandonable([&] {
                  newBoxTab(ctx);
                  for (size_t i = 0; i < keys.size(); i++)
                      boxTabStore(ctx, keys[i], (int)(i % 3), allocBox(ctx, NAME, (int)(i % 3)), (Precedence)i);
                  boxTabForget(ctx, keys[7]);
              }),
              (XPPErrorCode)XPP_OK);
    EXPECT_EQ(ctx->boxTab->entries, 4999);
    EXPECT_GT(ctx->boxTab->capacity, 256) << "it grew";
    for (size_t i = 0; i < keys.size(); i++) {
        Precedence cls = 0;
        Box *box = boxTabLookup(ctx, keys[i], (int)(i % 3), &cls);
        if (i == 7) {
            EXPECT_EQ(box, nullptr);
            continue;
        }
        ASSERT_NE(box, nullptr) << i;
        EXPECT_EQ(BoxLevel(box), (int)(i % 3));
        EXPECT_EQ(cls, (Precedence)i);
    }
    deleteBoxTab(ctx);
    deleteFmtInfo(ctx);
}

// --------------------------------------------------------------- failures

class Failures : public LayoutTest {
protected:
    // A layout with most of the formatters in it.
    ALGEB sample() { return parsed("f(a*b/c, [x, y], {x}, 'z', T[i], g(x)(y), not (p = q), (x^y)^z, a::t)^(-h)"); }
};

// Whatever request fails, the layout ends with 3, the error procedures and
// the separator are as before, and the next layout is whole.
TEST_F(Failures, AFailedRequestEndsTheLayoutCleanly)
{
    ALGEB expr = sample();
    std::string before = dotMOf(expr);
    const std::string whole = charRowsOf(expr);
    const int depth = ErrorProcDepth();
    int failed = 0;
    for (int grant = 0;; grant++) {
        FmtInfo *ctx = newFmtInfo(nullptr);
        XPPErrorCode code;
        {
            FailingMemory memory(grant);
            code = FormatDAG(ctx, expr, nullptr);
        }
        EXPECT_EQ(ErrorProcDepth(), depth) << grant;
        EXPECT_EQ(getSeqSeparator(), 153);
        EXPECT_EQ(ctx->boxTab, nullptr);
        if (code == XPP_OK) {
            EXPECT_EQ(BoxText(ctx->layout->root.box).text(), whole);
            deleteFmtInfo(ctx);
            break;
        }
        failed++;
        EXPECT_EQ(code, (XPPErrorCode)XPP_INTERNAL_ERROR) << grant;
        EXPECT_EQ(ctx->errorCode, (XPPErrorCode)XPP_OUT_OF_MEMORY) << grant;
        EXPECT_EQ(ctx->layout, nullptr);
        ASSERT_EQ(FormatDAG(ctx, expr, nullptr), (XPPErrorCode)XPP_OK) << "the same context again";
        EXPECT_EQ(BoxText(ctx->layout->root.box).text(), whole);
        deleteFmtInfo(ctx);
        ASSERT_LT(grant, 100000);
    }
    EXPECT_GT(failed, 50) << "every request of the layout was made to fail once";
    EXPECT_EQ(dotMOf(expr), before);
}

// A device (or anything a formatter calls) that raises an error through the
// error-procedure stack, or pushes a procedure of its own and is abandoned
// before it pops it: the layout ends with 3 and the stack is as before.
struct TroubledDevice {
    static inline int calls;
    static inline int failAt;
    static inline bool pushFirst;
    static ALGEB ownProcedure(const char *, void *) { throw 1; }
    static int16_t extent(FmtInfo *ctx, const char *text, int font, int level, Box *leaf)
    {
        if (++calls == failAt) {
            if (pushFirst) {
                PushParamErrorProc_e(ownProcedure, nullptr);
                FailingMemory none(0);
                allocBytes(&ctx->fmtArea, 8);
            }
            userror("the device gave up");
        }
        return CharacterDevice.stringExtent(ctx, text, font, level, leaf);
    }
};

TEST_F(Failures, AnErrorInsideAFormatterEndsTheLayoutCleanly)
{
    XPPDevice device = CharacterDevice;
    device.stringExtent = TroubledDevice::extent;
    ALGEB expr = sample();
    const int depth = ErrorProcDepth();
    for (bool pushFirst : {false, true}) {
        for (int at : {1, 5, 12}) {
            TroubledDevice::calls = 0;
            TroubledDevice::failAt = at;
            TroubledDevice::pushFirst = pushFirst;
            FmtInfo *ctx = newFmtInfo(&device);
            EXPECT_EQ(FormatDAG(ctx, expr, nullptr), (XPPErrorCode)XPP_INTERNAL_ERROR);
            EXPECT_EQ(ctx->errorCode, (XPPErrorCode)XPP_OUT_OF_MEMORY) << "any error of the core gives 3";
            EXPECT_EQ(ErrorProcDepth(), depth) << pushFirst << " " << at;
            TroubledDevice::failAt = 0;
            EXPECT_EQ(FormatDAG(ctx, expr, nullptr), (XPPErrorCode)XPP_OK) << "the next layout works";
            deleteFmtInfo(ctx);
        }
    }
}

// ------------------------------------------------------------------ nesting

// Records how deep the stack went while the layout measured its texts.
struct StackProbe {
    static inline uintptr_t lowest;
    static int16_t extent(FmtInfo *ctx, const char *text, int font, int level, Box *leaf)
    {
        volatile char here = 0;
        uintptr_t at = (uintptr_t)&here;
        if (!lowest || at < lowest) lowest = at;
        return leaf ? CharacterDevice.stringExtent(ctx, text, font, level, leaf) : 0;
    }
};

ALGEB nestedCalls(int depth)
{
    ALGEB x = N("x");
    for (int i = 0; i < depth; i++) x = call("f", {x});
    return x;
}

// A layout nested deeper than the limit ends with 4 before the stack runs
// out; one just inside the limit is laid out, in well under a Windows main
// thread's megabyte of stack.
TEST_F(Failures, NestingDeeperThanTheLimitIsTooLarge)
{
    for (int depth : {100000, (int)LAYOUT_MAX_NESTING}) {
        FmtInfo *ctx = newFmtInfo(nullptr);
        EXPECT_EQ(FormatDAG(ctx, nestedCalls(depth), nullptr), (XPPErrorCode)XPP_INTERNAL_ERROR);
        EXPECT_EQ(ctx->errorCode, (XPPErrorCode)XPP_TOO_LARGE) << depth;
        deleteFmtInfo(ctx);
    }
    XPPArgs args;
    DefaultXPPArgs(1, &args, nullptr);
    EXPECT_EQ(xppChar(nestedCalls(100000), &args, [](void *, int) { return 0; }, nullptr, 0, nullptr),
              XPP_TOO_LARGE);

    XPPDevice device = CharacterDevice;
    device.stringExtent = StackProbe::extent;
    StackProbe::lowest = 0;
    volatile char top = 0;
    FmtInfo *ctx = newFmtInfo(&device);
    ASSERT_EQ(FormatDAG(ctx, nestedCalls(LAYOUT_MAX_NESTING - 1), nullptr), (XPPErrorCode)XPP_OK);
    deleteFmtInfo(ctx);
    const uintptr_t used = (uintptr_t)&top - StackProbe::lowest;
    RecordProperty("stack_bytes_at_deepest_layout", (int)used);

    // The deepest node may show its one-line text, printed as deep as the
    // printer goes: both together stay well inside a megabyte.
    StackProbe::lowest = 0;
    int printed = 0;
    for (int depth = 2 * PRINT_MAX_NESTING; depth > 0 && !printed; depth -= 8) {
        bool failed = false;
        PrintTavix(nestedCalls(depth), [](void *, int) { StackProbe::extent(nullptr, nullptr, 0, 0, nullptr); },
                   [](void *user, const char *) { *static_cast<bool *>(user) = true; }, 0, 0, 0, &failed);
        if (!failed) printed = depth;
    }
    ASSERT_GT(printed, 0);
    const uintptr_t printing = (uintptr_t)&top - StackProbe::lowest;
    RecordProperty("stack_bytes_at_deepest_print", (int)printing);
#ifndef __SANITIZE_ADDRESS__
    // (AddressSanitizer's frames are larger than the product's.)
    EXPECT_LT(used + printing, 768u * 1024) << "bytes of stack at the deepest layout and print";
#endif
}

// x(k + 1) = f(x(k), x(k)) is k + 1 boxes, but 2^k columns wide without
// labels: past the limit of extents the layout is too large, and no width
// overflows.
TEST_F(Failures, ALayoutWiderThanTheLimitIsTooLarge)
{
    ALGEB x = N("x");
    for (int k = 0; k < 40; k++) x = call("f", {x, x});
    XPPArgs args;
    DefaultXPPArgs(1, &args, nullptr);
    args.labelling = 0;
    FmtInfo *ctx = newFmtInfo(nullptr);
    EXPECT_EQ(FormatDAG(ctx, x, &args), (XPPErrorCode)XPP_INTERNAL_ERROR);
    EXPECT_EQ(ctx->errorCode, (XPPErrorCode)XPP_TOO_LARGE);
    deleteFmtInfo(ctx);
}

// ----------------------------------------------------------------- labels

class Labels : public ContextTest {
protected:
    void SetUp() override
    {
        ContextTest::SetUp();
        ASSERT_EQ(FormatDAG(ctx, N("x"), nullptr), (XPPErrorCode)XPP_OK);
        ctx->codeText = 1;
    }
    // Lays expr out with the labels of the table shown by their leaves, as
    // the labelling pass leaves them in the box table, and adds the
    // labelled root.
    XPPLayout *layoutWithLabels(ALGEB expr, LabelTable &labels)
    {
        XPPLayout *layout = nullptr;
        EXPECT_EQ(runAbandonable([&] {
                      newBoxTab(ctx);
                      for (int64_t k = 1; k <= labelCount(ctx, &labels); k++) {
                          Box *leaf = allocBox(ctx, NAME, 0);
                          setLeafText(ctx, leaf, ("%" + std::to_string(k)).c_str(), XPP_STYLE_LABEL, 0, 1);
                          boxTabStore(ctx, labelAt(ctx, k, &labels), 0, leaf, typePrecedence(INTPOS));
                      }
                      layout = static_cast<XPPLayout *>(allocBytes(&ctx->fmtArea, sizeof(XPPLayout)));
                      layoutDAG(ctx, expr, 0, 0, &layout->root, 0, 0, 0, 0);
                      addLabelledRoot(ctx, layout, &labels);
                  }),
                  (XPPErrorCode)XPP_OK);
        deleteBoxTab(ctx);
        return layout;
    }
};

// The expression, then one definition per label in label order, side by
// side; an inner label shows by its name in the outer definition.
TEST_F(Labels, TheRootShowsTheExpressionThenEachDefinition)
{
    ALGEB inner = call("g", {N("x")});
    ALGEB outer = call("k", {inner, inner});
    ALGEB expr = call("h", {outer, outer, inner});
    LabelTable labels{nullptr, 0, 1};
    appendLabel(inner, &labels);
    appendLabel(outer, &labels);
    XPPLayout *layout = layoutWithLabels(expr, labels);
    ASSERT_NE(layout, nullptr);
    const Box *root = layout->root.box;
    EXPECT_EQ(root->kind, BOX_LABELLED_ROOT);
    EXPECT_TRUE(root->flags & BOX_LINE_BREAK) << "each on a line of its own";
    ASSERT_EQ(root->mainCount, 3);
    const char *shown[] = {"h(%2, %2, %1)", "%1 := g(x)", "%2 := k(%1, %1)"};
    int32_t x = 0;
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const BoxSlot &s = root->mainSlots[i];
        EXPECT_EQ(BoxText(s.box).text(), shown[i]);
        EXPECT_EQ(s.x, x);
        EXPECT_EQ(s.y, 0);
        x += s.box->width;
        if (i > 0) {
            EXPECT_EQ(s.box->kind, ASSIGN);
            EXPECT_EQ(s.box->decoSlots[0].box->kind, 156);
        }
    }
    EXPECT_EQ(root->width, x);
    freeLabelTable(&labels);
}

TEST_F(Labels, WithoutLabelsTheRootIsTheExpression)
{
    LabelTable labels{nullptr, 0, 1};
    XPPLayout *layout = layoutWithLabels(call("f", {N("x")}), labels);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->root.box->kind, FUNCTION);
}

// The labelled expressions arrive in a message's area, which a command-line
// front end frees after the message; the record keeps copies that outlive
// it, and nothing where a copy could not be made.
TEST_F(Labels, CopiesOfTheLabelledExpressionsOutliveTheMessage)
{
    MemArea message;
    initarea(&message, 0, "ProcessDAG");
    PushDAGArea(&message);
    ALGEB first = call("g", {N("x"), I(3)});
    ALGEB uncopyable = node(SDPOLY, {N("x")});
    ALGEB second = node(EQUATION, {first, Str("s")});
    PopDAGArea();
    const std::string texts[] = {dotMOf(first), dotMOf(second)};

    LabelTable labels{nullptr, 0, 1};
    for (ALGEB e : {first, uncopyable, second}) appendLabel(e, &labels);
    ALGEB *array = static_cast<ALGEB *>(calloc(3, sizeof(ALGEB)));
    LabelRecord record{1, 3, array};
    ctx->labelStore = &record;
    ASSERT_EQ(runAbandonable([&] { copyLabelsForRecord(ctx, &labels); }), (XPPErrorCode)XPP_OK);
    freearea(&message);

    EXPECT_EQ(dotMOf(array[0]), texts[0]);
    EXPECT_EQ(array[1], 0u) << "a failed copy is no label";
    EXPECT_EQ(dotMOf(array[2]), texts[1]);
    ctx->labelStore = nullptr;
    free(array);
    freeLabelTable(&labels);
}

} // namespace
