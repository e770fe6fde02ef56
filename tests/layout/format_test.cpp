// The layout arguments, the format context and its entry points, the
// formatted-expression copy and the glyph table.
#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connection/ifvars.h"
#include "core/lineprinter.h"
#include "core/uniquetab.h"
#include "layout/latex.h"
#include "tests/core/expr_builders.h"
#include "tests/core/lineprinter_fixture.h"
#include "tests/layout/layout_fixture.h"
#include "tests/layout/test_devices.h"

namespace {

// Carries the page measures of an XPPArgs so that one comparison covers them all. geometryOf and
// the rows of kByIndex fill it by position, so the order of these fields must match both.
struct Geometry {
    int32_t pageWidth, pageHeight, firstIndent, continuationIndent, lineSpacing;
    bool operator==(const Geometry &) const = default;
};
Geometry geometryOf(const XPPArgs &a)
{
    return {a.pageWidth, a.pageHeight, a.firstIndent, a.continuationIndent, a.lineSpacing};
}
// Expected geometry, with the device index given to DefaultXPPArgs as the subscript. Index 1 is
// the character page of 79 by 24 cells, indexes 2 to 5 share one page, and index 6 must come out
// as zeros, not merely be left alone.
const Geometry kByIndex[] = {
    {500, 500, 0, 30, 10}, {79, 24, 2, 8, 1}, {432, 576, 0, 36, 8}, {432, 576, 0, 36, 8},
    {432, 576, 0, 36, 8},  {432, 576, 0, 36, 8}, {0, 0, 0, 0, 0},
};

// Everything DefaultXPPArgs sets besides the geometry.
struct Switches {
    // Compared as a pointer, not as text. That is enough while the expected value is null; a named
    // face would need a string type here.
    const char *fontFace;
    int32_t fontSize, levels, indentamount, labelling, labelwidth, verboseproc, showassumed,
        displayprecision;
    // A std::string, so the defaulted comparison looks at the characters and not at the address
    // the arguments hold. The source pointer must not be null when switchesOf converts it.
    std::string imaginaryunit;
    int32_t longdelim, trailingsemicolon, compactdisplay, scientificx;
    LabelRecord *labelStore;
    bool operator==(const Switches &) const = default;
};
Switches switchesOf(const XPPArgs &a)
{
    // Filled by position from a long run of int32_t fields: two swapped names would still compile
    // and would compare the wrong switches.
    return {a.fontFace,      a.fontSize,    a.levels,       a.indentamount,      a.labelling,
            a.labelwidth,    a.verboseproc, a.showassumed,  a.displayprecision,  a.imaginaryunit,
            a.longdelim,     a.trailingsemicolon, a.compactdisplay, a.scientificx, a.labelStore};
}

TEST(DefaultArguments, GeometryByDeviceIndexAndSwitchesFromTheInterfaceVariablesOrBuiltIn)
{
    IFVars vars;
    // The defaults go in first and the assignments below replace them. Each replaced value differs
    // from the built-in one in the table, so a switch read from the wrong source shows up.
    initializeLumoVariables(&vars, nullptr);
    vars.indentAmount = 7;
    vars.labelling = 0;
    vars.labelWidth = 33;
    vars.verboseProcedures = 3;
    vars.showAssumed = 2;
    vars.displayPrecision = 5;
    strcpy(vars.imaginaryUnit, "j");
    vars.longDelimiter = 0;
    vars.trailingSemicolon = 1;
    vars.compactDisplay = 0;
    vars.scientificX = 1;
    struct Case {
        const char *what;
        const IFVars *settings;
        // Face, size, levels and label store are the same in both rows: they are reset whether or
        // not variables are given.
        Switches switches;
    } cases[] = {
        {"built in", nullptr, {nullptr, 0, 0, 4, 1, 20, 1, 1, -1, "I", 1, 0, 1, 0, nullptr}},
        {"from the variables", &vars, {nullptr, 0, 0, 7, 0, 33, 3, 2, 5, "j", 0, 1, 0, 1, nullptr}},
    };
    LabelRecord store{};
    for (const Case &c : cases) {
        for (unsigned index = 0; index <= 6; index++) {
            XPPArgs a;
            // Fills the record with a non-zero pattern, so a field that DefaultXPPArgs forgets to
            // write fails the comparison instead of passing as an accidental zero.
            memset(&a, 0x5a, sizeof a);
            a.labelStore = &store;
            DefaultXPPArgs(index, &a, c.settings);
            EXPECT_EQ(geometryOf(a), kByIndex[index]) << c.what << ", index " << index;
            EXPECT_EQ(switchesOf(a), c.switches) << c.what << ", index " << index;
            if (c.settings) {
                // Both sides are character pointers, so this checks the address: the arguments
                // point into vars and hold no copy, which means vars has to outlive them.
                EXPECT_EQ(a.imaginaryunit, vars.imaginaryUnit) << "the text held in the record";
            }
        }
    }
    // There is nothing to compare here; the call passes by returning with no record to fill.
    DefaultXPPArgs(1, nullptr, nullptr);
}

TEST(Arguments, CopiedIntoTheContextWithSwitchesAsOnOrOff)
{
    FmtInfo *ctx = newFmtInfo(nullptr);
    ASSERT_NE(ctx, nullptr);
    LabelRecord store{};
    XPPArgs a;
    DefaultXPPArgs(3, &a, nullptr);
    a.levels = 2;
    // The low byte of 256 is zero, so a switch narrowed to a byte before being tested would read
    // as off. The -1 given to trailingsemicolon must likewise become exactly 1.
    a.labelling = 256;
    a.longdelim = 0;
    a.trailingsemicolon = -1;
    // Not an on or off switch: the 2 has to arrive as 2, unlike the labelling value above, which
    // is reduced to 1.
    a.showassumed = 2;
    a.displayprecision = -1;
    a.labelStore = &store;
    copyInXPPArgs(ctx, &a);
    EXPECT_EQ(ctx->levels, 2);
    EXPECT_EQ(ctx->pageWidth, 432);
    EXPECT_EQ(ctx->pageHeight, 576);
    EXPECT_EQ(ctx->indentamount, 4);
    EXPECT_EQ(ctx->firstIndent, 0);
    EXPECT_EQ(ctx->continuationIndent, 36);
    EXPECT_EQ(ctx->lineSpacing, 8);
    EXPECT_EQ(ctx->labelling, 1) << "256 is on";
    EXPECT_EQ(ctx->longdelim, 0);
    EXPECT_EQ(ctx->trailingsemicolon, 1);
    EXPECT_EQ(ctx->compactdisplay, 1);
    EXPECT_EQ(ctx->scientificx, 0);
    EXPECT_EQ(ctx->labelwidth, 20);
    EXPECT_EQ(ctx->verboseproc, 1);
    EXPECT_EQ(ctx->showassumed, 2u);
    EXPECT_EQ(ctx->displayprecision, -1);
    EXPECT_STREQ(ctx->imaginaryunit, "I");
    EXPECT_EQ(ctx->labelStore, &store);
    // Null arguments leave the context as it was, so the width from the copy before is still
    // there.
    copyInXPPArgs(ctx, nullptr);
    EXPECT_EQ(ctx->pageWidth, 432);
    deleteFmtInfo(ctx);
}

class Format : public LayoutTest {};

TEST_F(Format, ANewContextIsEmptyWithItsAreas)
{
    FmtInfo *ctx = newFmtInfo(nullptr);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->device, &CharacterDevice) << "no device: the character cells";
    EXPECT_STREQ(ctx->fmtArea.name, "fmt");
    EXPECT_STREQ(ctx->lbArea.name, "lb");
    EXPECT_EQ(ctx->layout, nullptr);
    EXPECT_EQ(ctx->keepPaths, 0);
    EXPECT_EQ(ctx->errorCode, 0u);
    deleteFmtInfo(ctx);
    deleteFmtInfo(nullptr);

    TestContext probe(&MetricProbeDevice);
    EXPECT_EQ(probe->device, &MetricProbeDevice);
    // Grants no memory request at all. probe is still alive here, which matters because newFmtInfo
    // can serve a context given back earlier without asking for memory, and then the null result
    // would not appear.
    FailingMemory none(0);
    EXPECT_EQ(newFmtInfo(nullptr), nullptr);
}

TEST_F(Format, WithoutArgumentsTheDeviceTakesTheCharacterCellDefaults)
{
    TestContext ctx(&RecordingDevice);
    FormatDAG(ctx.get(), N("x"), nullptr);
    EXPECT_EQ(ctx.state.beginCalls, 1);
    EXPECT_EQ(ctx->pageWidth, 79);
    EXPECT_EQ(ctx->pageHeight, 24);
    EXPECT_EQ(ctx->firstIndent, 2);
    EXPECT_EQ(ctx->continuationIndent, 8);
    EXPECT_EQ(ctx->lineSpacing, 1);
    EXPECT_EQ(ctx->levels, 1);

    FmtInfo *chars = newFmtInfo(nullptr);
    FormatDAG(chars, N("x"), nullptr);
    EXPECT_EQ(chars->pageWidth, 79);
    // The reserve of 3 and the larger indent, 8 and not the first indent of 2, come off the 79
    // columns, which leaves 68.
    EXPECT_EQ(chars->maxConstructWidth, 79 - 8 - 3);
    EXPECT_EQ(chars->splitReserve, 3);
    EXPECT_EQ(chars->baseLevel, 0u);
    EXPECT_EQ(chars->levels, 1);
    deleteFmtInfo(chars);
}

// The widest construct is the page less the larger indent and the reserve,
// held within 32 bits: the arguments come from front ends and embedders
// (the 2-D text API passes theirs on), and a negative indent made the
// difference overflow, a page wider than any construct read as narrower
// than every one.
TEST_F(Format, TheWidestConstructIsThePageLessIndentAndReserveWithinRange)
{
    struct Case {
        const char *what;
        int32_t pageWidth, firstIndent, continuationIndent;
        // Kept in 64 bits because the true difference can leave the 32-bit range. With both
        // indents at INT32_MIN it is 79 + 2147483648 - 3 = 2147483724, above INT32_MAX, so the
        // expected width is INT32_MAX. With indents INT32_MIN and -5 the larger is -5, giving 81.
        int64_t charWidest;    /* before it is held within 32 bits */
    } cases[] = {
        {"the character defaults", 79, 2, 8, 79 - 8 - 3},
        {"the first indent the larger", 79, 30, 8, 79 - 30 - 3},
        {"both indents as low as they go", 79, INT32_MIN, INT32_MIN, 79 - (int64_t)INT32_MIN - 3},
        {"one indent as low as it goes", 79, INT32_MIN, -5, 79 + 5 - 3},
        {"the widest page, negative indents", INT32_MAX, -100, -100, (int64_t)INT32_MAX + 100 - 3},
        {"a page as negative as it goes", INT32_MIN, INT32_MAX, 0, (int64_t)INT32_MIN - INT32_MAX - 3},
    };
    // Saturates instead of wrapping: a value beyond either end of the 32-bit range becomes that
    // end.
    auto held = [](int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v; };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        XPPArgs args;
        DefaultXPPArgs(1, &args, nullptr);
        args.pageWidth = c.pageWidth;
        args.firstIndent = c.firstIndent;
        args.continuationIndent = c.continuationIndent;

        FmtInfo *chars = newFmtInfo(nullptr);
        // Calls the device directly, without FormatDAG, so the width can be read with no
        // expression laid out.
        EXPECT_EQ(chars->device->beginLayout(chars, &args), 0);
        EXPECT_EQ(chars->maxConstructWidth, held(c.charWidest));
        deleteFmtInfo(chars);

        // The LaTeX device counts hundredths of a point and reserves 36
        // points; its fonts may or may not load here.
        FmtInfo *latex = newFmtInfo(&LatexDevice);
        // The return code is left unchecked because it depends on the fonts, yet the width must be
        // right either way.
        LatexDevice.beginLayout(latex, &args);
        // The scaled page is held within range before anything is subtracted, and the subtraction
        // itself runs in 64 bits. For the first case the page is 7900, the indent 800 and the
        // reserve 3600, which leaves 3500.
        const int64_t page = held((int64_t)c.pageWidth * 100);
        const int64_t indent = std::max<int64_t>(c.firstIndent, held((int64_t)c.continuationIndent * 100));
        EXPECT_EQ(latex->maxConstructWidth, held(page - indent - 3600));
        LatexDevice.endLayout(latex);
        deleteFmtInfo(latex);
    }
}

TEST_F(Format, AFailingBeginLayoutEndsItBeforeAnythingIsLaidOut)
{
    TestContext ctx(&MetricProbeDevice);
    // Puts something in fmtArea, so that the zero total checked below proves the area was emptied
    // and had not simply stayed unused.
    Box *earlier = allocBox(ctx.get(), NAME, 0);
    ASSERT_NE(earlier, nullptr);
    ctx->assumedCapacity = 8;
    // The address of a local variable: starting a layout has to drop this pointer, not free it.
    ctx->assumedNames = &earlier;
    ctx->errorCode = 0;
    // The code the probe device hands back from beginLayout. FormatDAG returns it unchanged, while
    // the context's own errorCode stays at 0.
    ctx.state.beginResult = XPP_FONTS_UNAVAILABLE;
    EXPECT_EQ(FormatDAG(ctx.get(), N("x"), nullptr), (XPPErrorCode)XPP_FONTS_UNAVAILABLE);
    EXPECT_EQ(ctx->layout, nullptr);
    EXPECT_EQ(ctx->fmtArea.total, 0u) << "the earlier layout's boxes died first";
    EXPECT_EQ(ctx->assumedCapacity, 0);
    EXPECT_EQ(ctx->assumedNames, nullptr);
    EXPECT_EQ(ctx->errorCode, 0u) << "nothing was laid out";
}

TEST_F(Format, KeptPathsTurnLabellingOff)
{
    TestContext ctx(&MetricProbeDevice);
    XPPArgs a;
    DefaultXPPArgs(4, &a, nullptr);
    // Both runs use the same arguments, whose labelling is on by default, so keepPaths alone
    // accounts for the difference between them.
    ctx->keepPaths = 0;
    FormatDAG(ctx.get(), N("x"), &a);
    EXPECT_EQ(ctx->labelling, 1);
    ctx->keepPaths = 1;
    FormatDAG(ctx.get(), N("x"), &a);
    EXPECT_EQ(ctx->labelling, 0);
    // The arguments hold 0 levels, the default, and the device's own number takes its place.
    EXPECT_EQ(ctx->levels, 3) << "the probe has three size levels";
}

TEST_F(Format, ANameBeforeALayoutIsTheNameAfterIt)
{
    ALGEB before = naminstall("zeta_before_layout");
    ALGEB expr = call("f", {before});
    ALGEB nametab = lumoEngineState.nametab;
    // Counted after the expression is built, since building it may install names of its own. From
    // here on a layout must neither add a name nor replace the table.
    ALGEB names = hashcount(nametab);
    TestContext ctx(&MetricProbeDevice);
    FormatDAG(ctx.get(), expr, nullptr);
    EXPECT_EQ(lumoEngineState.nametab, nametab);
    EXPECT_EQ(hashcount(nametab), names);
    EXPECT_EQ(naminstall("zeta_before_layout"), before);
}

// A layout gives its root record; until the line breaker lands, a line
// breaking ends with "internal error", and so does xppChar after it.
TEST_F(Format, ALayoutGivesItsRootAndTheCharacterDriverDrawsIt)
{
    TestContext ctx(&MetricProbeDevice);
    // A stale error from an earlier run: a layout that succeeds has to clear it, not only return
    // XPP_OK.
    ctx->errorCode = XPP_OUT_OF_MEMORY;
    EXPECT_EQ(FormatDAG(ctx.get(), N("x"), nullptr), (XPPErrorCode)XPP_OK);
    EXPECT_EQ(ctx->errorCode, (XPPErrorCode)XPP_OK);
    ASSERT_NE(ctx->layout, nullptr);
    EXPECT_EQ(ctx->layout->level, ctx->baseLevel);
    EXPECT_EQ(ctx->layout->root.x, 0);
    EXPECT_EQ(ctx->layout->root.y, 0);
    ASSERT_NE(ctx->layout->root.box, nullptr);
    EXPECT_EQ(ctx->layout->root.box->dag, N("x"));
    EXPECT_EQ(ctx->boxTab, nullptr) << "the box table lives only while the layout runs";

    XPPArgs a;
    DefaultXPPArgs(1, &a, nullptr);
    a.pageWidth = -60;
    std::string out;
    auto put = [](void *data, int ch) { *static_cast<std::string *>(data) += (char)ch; return 0; };
    EXPECT_EQ(xppChar(N("x"), &a, put, nullptr, 0, &out), XPP_OK);
    // One character in 60 columns leaves 59 blanks, and half of that rounded down, 29, goes in
    // front.
    EXPECT_EQ(out, std::string(29, ' ') + "x\n") << "one line, centred in the 60 columns";
    EXPECT_EQ(a.pageWidth, 60) << "a negative width is stored back positive";
    // Without a function to receive the characters the call is refused.
    EXPECT_EQ(xppChar(N("x"), &a, nullptr, nullptr, 0, &out), XPP_INVALID_ARGUMENTS);
}

TEST_F(Format, LineBreakingDropsTheLinesBefore)
{
    TestContext ctx(&MetricProbeDevice);
    EXPECT_EQ(LineBreak(ctx.get()), (XPPErrorCode)XPP_INVALID_ARGUMENTS) << "no layout to break";
    EXPECT_EQ(LineBreak(nullptr), (XPPErrorCode)XPP_INVALID_ARGUMENTS);

    // Built by hand, the layout in fmtArea and its lines in lbArea, so that dropping the old lines
    // leaves the layout record itself standing. root.box is never set here; the test relies on the
    // bytes coming back zeroed.
    XPPLayout *layout = static_cast<XPPLayout *>(allocBytes(&ctx->fmtArea, sizeof(XPPLayout)));
    XPPLine **lines = static_cast<XPPLine **>(allocBytes(&ctx->lbArea, sizeof(XPPLine *)));
    lines[0] = allocLine(ctx.get());
    layout->lines = lines;
    layout->lineCount = 1;
    ctx->layout = layout;
    // A marker. The line count is 1 both before and after, so only this width tells the old line
    // from a new one.
    lines[0]->usedWidth = 99;
    XPPErrorCode code = LineBreak(ctx.get());
    EXPECT_EQ(code, (XPPErrorCode)XPP_OK);
    ASSERT_EQ(layout->lineCount, 1) << "a layout without a box is one empty line";
    EXPECT_EQ(layout->lines[0]->usedWidth, 0) << "the line before is gone";
}

// Gives an expression as text, so that a copy made of different nodes can be compared with its
// source.
std::string printed(ALGEB x) { return printTavix(x).text; }

TEST_F(Format, ACopyOutlivesTheExpressionArea)
{
    ALGEB x = call("f", {sum({N("x"), I(1), N("y"), I(-3)}), Str("text"), NewInteger(INT64_MAX)});
    // Taken now because x dangles once the expression area is freed below.
    std::string text = printed(x);
    FmtDAG *copy = newFmtDAG(x);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->area.name, "dag");
    EXPECT_EQ(copy->contexts, nullptr);

    FreeDAGArea();
    // Sets the expression area up again, since the loop below allocates from it.
    InitializeOpenTavixAPI();
    // Each node has 20 words: the header is kept and the 19 operands are overwritten. If the copy
    // still shared a node with the old area, its printed text would change.
    for (int i = 0; i < 2000; i++)   // the freed blocks are handed out again
        memset(DAGWords(newl2(20, HDR(EXPSEQ))) + 1, 0x6b, 19 * sizeof(ALGEB));
    EXPECT_EQ(printed(copy->root), text);
    deleteFmtDAG(copy);
    deleteFmtDAG(nullptr);
}

TEST_F(Format, DeletingACopyDeletesItsContexts)
{
    FmtDAG *copy = newFmtDAG(N("x"));
    ASSERT_NE(copy, nullptr);
    FmtInfo *first = newFmtInfo(nullptr), *second = newFmtInfo(&MetricProbeDevice);
    allocBox(first, NAME, 0);
    allocBox(second, NAME, 0);
    // The contexts form a list through next, with its head in the copy. Only the head is handed
    // over, so deleteFmtDAG has to walk the list to free the second one and the box memory of
    // both.
    first->next = second;
    copy->contexts = first;
    deleteFmtDAG(copy);   // the leak checker finds anything left behind
}

TEST_F(Format, AnExpressionThatCannotBeCopiedGivesNoCopy)
{
    // The node that cannot be copied sits inside a call, so the failure has to travel up from an
    // operand and cancel the whole copy.
    EXPECT_EQ(newFmtDAG(call("f", {node(SDPOLY, {I(1)})})), nullptr);
    FailingMemory none(0);
    EXPECT_EQ(newFmtDAG(N("x")), nullptr);
}

// Output callback: data is the std::string that collects the characters, and returning 0 lets the
// output go on.
int appendChar(void *data, int ch)
{
    *static_cast<std::string *>(data) += (char)ch;
    return 0;
}

// Draws an expression with the character defaults, 79 columns wide. The check inside is not fatal,
// so after a failure the caller still gets whatever was drawn.
std::string charsOf(ALGEB x)
{
    XPPArgs a;
    DefaultXPPArgs(1, &a, nullptr);
    std::string out;
    EXPECT_EQ(xppChar(x, &a, appendChar, nullptr, 0, &out), XPP_OK);
    return out;
}

// A context given back is kept for the next output: whatever the layout
// before left in it, the next one gets it zeroed as from the heap, around
// areas that keep their blocks and names.
TEST_F(Format, AContextGivenBackComesBackZeroedButForItsAreas)
{
    FmtInfo *ctx = newFmtInfo(nullptr);
    ASSERT_NE(ctx, nullptr);
    ASSERT_NE(allocBytes(&ctx->fmtArea, 64), nullptr);
    // Copies of the area records, taken so that their block pointers can be compared once the
    // context has been given back and served again.
    const MemArea fmt = ctx->fmtArea, lb = ctx->lbArea;
    unsigned char *bytes = reinterpret_cast<unsigned char *>(ctx);
    const size_t areasBegin = offsetof(FmtInfo, fmtArea), areasEnd = offsetof(FmtInfo, lbArea) + sizeof(MemArea);
    // Overwrites everything before and after the two areas, pointers included, so deleteFmtInfo
    // must not follow any pointer stored there. Bytes lying between the two areas, if there are
    // any, are neither overwritten nor scanned.
    memset(bytes, 0x5A, areasBegin);
    memset(bytes + areasEnd, 0x5A, sizeof(FmtInfo) - areasEnd);
    deleteFmtInfo(ctx);

    FmtInfo *again = newFmtInfo(&MetricProbeDevice);
    ASSERT_EQ(again, ctx) << "the kept context";
    EXPECT_EQ(again->device, &MetricProbeDevice);
    // The device is the one field newFmtInfo has just set; clearing it lets the scan expect zero
    // in every byte outside the areas. It is put back before the context is deleted.
    again->device = nullptr;
    bytes = reinterpret_cast<unsigned char *>(again);
    std::vector<size_t> dirty;
    for (size_t at = 0; at < sizeof(FmtInfo); at++)
        if ((at < areasBegin || at >= areasEnd) && bytes[at] != 0) dirty.push_back(at);
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // vector.
    EXPECT_TRUE(dirty.empty()) << dirty.size() << " bytes left, the first at offset " << dirty.front();
    EXPECT_EQ(again->fmtArea.blocks, fmt.blocks) << "the block stays with its area";
    EXPECT_EQ(again->lbArea.blocks, lb.blocks);
    EXPECT_STREQ(again->fmtArea.name, "fmt");
    EXPECT_STREQ(again->lbArea.name, "lb");
    EXPECT_EQ(again->fmtArea.used, 0u);
    again->device = &CharacterDevice;
    deleteFmtInfo(again);
}

// The context of one output serves the next with the blocks its areas
// hold: whatever the output before left there (a layout ended by exhausted
// memory at any of its requests, a layout made inside the output of
// another), the next result comes out as from a fresh context, though its
// sub-expressions are the very nodes whose boxes the layout before stored.
TEST_F(Format, TheContextOfAnOutputServesTheNextAsAFreshOne)
{
    // This one node is used in quotient and in part, so a box recorded for it while laying out
    // whole could mislead the later layout of part.
    ALGEB b = sum({N("b"), I(1), N("c"), I(1)});
    ALGEB quotient = prod({N("a"), I(1), b, I(-1)});
    ALGEB part = prod({b, I(2), N("d"), I(-1)});
    // 31 words: the header at 0 and the operands at 1 to 30, which the loop fills.
    ALGEB items = newl2(31, HDR(EXPSEQ));
    for (int i = 1; i <= 30; i++) DAGWords(items)[i] = call("g", {quotient, I(i), part});
    ALGEB whole = newFUNCTION(N("f"), items);
    // Reference outputs, drawn before any memory failure has been provoked.
    const std::string wholeOut = charsOf(whole), partOut = charsOf(part);
    ASSERT_GT(wholeOut.size(), 300u);

    int failed = 0;
    // Each round grants one more memory request than the last, so the failure moves step by step
    // through the whole output. The loop ends at the first round that completes.
    for (int grant = 0;; grant++) {
        int code;
        {
            // The scope ends the shortage before the checks below, which need memory of their own.
            FailingMemory memory(grant);
            XPPArgs a;
            DefaultXPPArgs(1, &a, nullptr);
            std::string out;
            code = xppChar(whole, &a, appendChar, nullptr, 0, &out);
        }
        // part comes first, directly after the aborted layout and before another layout of whole
        // could cover up what was left behind. It is also checked after the round that succeeds.
        ASSERT_EQ(charsOf(part), partOut) << "after a failure at request " << grant;
        if (code == XPP_OK) break;
        failed++;
        ASSERT_EQ(code, XPP_OUT_OF_MEMORY) << grant;
        ASSERT_EQ(charsOf(whole), wholeOut) << "after a failure at request " << grant;
        // Stops the test if the output never completes, however much memory is granted.
        ASSERT_LT(grant, 100000);
    }
    // Guards against a loop that ends almost at once because the failures were not taking effect.
    EXPECT_GT(failed, 20);

    // The inner output makes a context of its own while the outer one draws;
    // each gives its own back, and the two after them get one each.
    struct Nested {
        ALGEB inner;
        std::string out, innerOut;
    } nested{part, {}, {}};
    auto put = [](void *data, int ch) {
        Nested *n = static_cast<Nested *>(data);
        // True only for the first character of the outer output, so the inner one runs once, while
        // the outer context is in use.
        if (n->out.empty()) {
            XPPArgs a;
            DefaultXPPArgs(1, &a, nullptr);
            if (xppChar(n->inner, &a, appendChar, nullptr, 0, &n->innerOut) != XPP_OK) return 1;
        }
        n->out += (char)ch;
        return 0;
    };
    for (int round = 0; round < 3; round++) {
        XPPArgs a;
        DefaultXPPArgs(1, &a, nullptr);
        // Both texts must be emptied each round: the callback starts the inner output only when
        // out is empty, and appended text would spoil the comparisons.
        nested.out.clear();
        nested.innerOut.clear();
        ASSERT_EQ(xppChar(whole, &a, put, nullptr, 0, &nested), XPP_OK);
        EXPECT_EQ(nested.out, wholeOut) << round;
        EXPECT_EQ(nested.innerOut, partOut) << round;
        EXPECT_EQ(charsOf(part), partOut) << round;
        EXPECT_EQ(charsOf(whole), wholeOut) << round;
    }
}

TEST(Glyphs, ElementwiseFormsFollowTheirOperators)
{
    // The code of each plain operator; its elementwise form is the code after it.
    const int pairs[] = {129, 131, 135, 137, 139, 141, 143, 145, 147, 149, 151, 158, 164,
                         166, 174, 176, 200, 202, 228, 232, 234, 236, 238, 240};
    // Strips the blanks around a glyph so that padding does not affect the comparison. A text of
    // blanks only becomes empty: the first erase removes everything, and npos + 1 wraps to 0 in
    // the second.
    auto trimmed = [](int code) {
        std::string t = fixedGlyph(code)->text;
        t.erase(0, t.find_first_not_of(' '));
        t.erase(t.find_last_not_of(' ') + 1);
        return t;
    };
    for (int code : pairs)
        EXPECT_EQ(trimmed(code + 1), trimmed(code) + "~") << code;
    // Both ends belong to the range. GLYPH_EMPTY alone may have an empty text, and the codes just
    // outside give null.
    for (int code = GLYPH_FIRST; code <= GLYPH_LAST_FIXED; code++) {
        ASSERT_NE(fixedGlyph(code), nullptr) << code;
        EXPECT_TRUE(code == GLYPH_EMPTY || fixedGlyph(code)->text[0] != '\0') << code;
    }
    EXPECT_EQ(fixedGlyph(GLYPH_FIRST - 1), nullptr);
    EXPECT_EQ(fixedGlyph(GLYPH_LAST_FIXED + 1), nullptr);
    EXPECT_EQ(XPP_FIXED_GLYPHS, 119);
}

} // namespace
