// The renderer's walks as an outside front end sees them: a recording
// device lists every draw call, for box trees built by hand (exact calls)
// and for broken layouts (each line's calls paint what the line shows).
#include <algorithm>
#include <string>
#include <vector>

#include "layout/render.h"
#include "tests/failing_heap.h"
#include "tests/layout/layout_run.h"
#include "tests/layout/line_text.h"
#include "tests/layout/test_devices.h"

namespace {

class RenderWalk : public LayoutTest {
protected:
    void TearDown() override
    {
        ctx.reset();
        LayoutTest::TearDown();
    }

    Box *leaf(const char *text, int flags = 0)
    {
        Box *b = allocBox(ctx->get(), NAME, 0);
        b->text = text;
        b->flags = (uint16_t)(b->flags | flags);
        CharacterDevice.stringExtent(ctx->get(), text, 0, 0, b);
        return b;
    }
    Box *glyph(int code)
    {
        Box *b = allocBox(ctx->get(), code, 0);
        b->width = 1;
        b->height = b->ascent = 1;
        return b;
    }
    // A composite of the children at their x (y 0), as wide as they reach.
    Box *row(std::vector<std::pair<int, Box *>> mains, std::vector<std::pair<int, Box *>> decos)
    {
        Box *b = allocBox(ctx->get(), EXPSEQ, 0);
        b->mainCount = (int32_t)mains.size();
        b->decoCount = (int32_t)decos.size();
        b->mainSlots = allocSlots(ctx->get(), b->mainCount);
        b->decoSlots = allocSlots(ctx->get(), b->decoCount);
        b->width = 0;
        b->height = b->ascent = 1;
        for (size_t i = 0; i < mains.size(); i++) {
            b->mainSlots[i] = BoxSlot{mains[i].first, 0, nullptr, mains[i].second};
            b->width = std::max(b->width, mains[i].first + mains[i].second->width);
        }
        for (size_t i = 0; i < decos.size(); i++) {
            b->decoSlots[i] = BoxSlot{decos[i].first, 0, nullptr, decos[i].second};
            b->width = std::max(b->width, decos[i].first + decos[i].second->width);
        }
        return b;
    }
    std::vector<DrawCall> rendered(Box *root, int left, int right, int xOffset)
    {
        ctx->state.calls.clear();
        XPPRender r{};
        r.ctx = ctx->get();
        r.clipLeft = left;
        r.clipRight = right;
        r.xOffset = xOffset;
        r.shift = left - xOffset;
        BoxSlot slot{0, 0, nullptr, root};
        xpp_render(&r, &slot, 0, 0);
        return ctx->state.calls;
    }

    std::unique_ptr<TestContext> ctx = std::make_unique<TestContext>(&RecordingDevice);
};

using Calls = std::vector<DrawCall>;

TEST_F(RenderWalk, WholeAndClippedBoxes)
{
    ctx->get()->pageWidth = 12;
    Box *overrunning = leaf("ijkl", BOX_MAY_OVERRUN);
    Box *root = row({{0, leaf("abcd")}, {5, leaf("efgh", BOX_HIGHLIGHT)}, {10, overrunning}},
                    {{2, glyph(153)}, {4, glyph(153)}, {9, glyph(153)}, {14, glyph(153)}});
    // The window 3..12 cuts the first and last child: they are drawn by
    // pieces in window coordinates, the middle one whole at x - shift (1);
    // of the decorations only those wholly inside, up to the first past it.
    EXPECT_EQ(rendered(root, 3, 12, 2), (Calls{
                                            {"cut leaf", NAME, "abcd", 0, 0, 0},
                                            {"leaf", NAME, "efgh", 4, 0, 1},
                                            {"cut leaf", NAME, "ijkl", 10, 0, 0},
                                            {"glyph", 153, ",", 3, 0, 0},
                                            {"glyph", 153, ",", 8, 0, 0},
                                        }));
    // A window that holds it all: decorations first, everything whole and
    // shifted by -2; the flagged box past the page width is marked.
    EXPECT_EQ(rendered(root, 0, 20, 2), (Calls{
                                            {"glyph", 153, ",", 4, 0, 0},
                                            {"glyph", 153, ",", 6, 0, 0},
                                            {"glyph", 153, ",", 11, 0, 0},
                                            {"glyph", 153, ",", 16, 0, 0},
                                            {"leaf", NAME, "abcd", 2, 0, 0},
                                            {"leaf", NAME, "efgh", 7, 0, 1},
                                            {"leaf", NAME, "ijkl", 12, 0, 0},
                                            {"overrun", 0, "", 3, 0, 0, 1},
                                        }));
    // Highlight goes down to everything below a flagged box; its own mark
    // takes the caller's.
    root->flags |= BOX_HIGHLIGHT;
    for (const DrawCall &c : rendered(root, 0, 20, 0)) EXPECT_EQ(c.highlighted, 1) << c.op << " " << c.text;
    root->flags &= ~BOX_HIGHLIGHT;
    overrunning->flags |= BOX_HIGHLIGHT;
    EXPECT_EQ(rendered(root, 0, 20, 0).back(), (DrawCall{"overrun", 0, "", 3, 0, 0, 1}));
}

TEST_F(RenderWalk, TheCaretShowsOnlyWhereTheLineEndsAfterTheBase)
{
    Box *caret = glyph(GLYPH_CONTINUATION_CARET);
    Box *power = row({{0, leaf("base")}, {4, leaf("2")}}, {{3, caret}});
    EXPECT_EQ(rendered(power, 0, 4, 0), (Calls{
                                            {"leaf", NAME, "base", 0, 0, 0},
                                            {"glyph", GLYPH_CONTINUATION_CARET, "^", 4, 0, 0},
                                        }))
        << "a line that ends after the base shows the caret after it";
    EXPECT_EQ(rendered(power, 0, 5, 0), (Calls{
                                            {"leaf", NAME, "base", 0, 0, 0},
                                            {"leaf", NAME, "2", 4, 0, 0},
                                        }))
        << "the whole power shows no caret";
    Box *inside = row({{0, leaf("ab")}, {2, power}, {7, leaf("cd")}}, {});
    EXPECT_EQ(rendered(inside, 0, 6, 1), (Calls{
                                             {"leaf", NAME, "ab", 1, 0, 0},
                                             {"leaf", NAME, "base", 3, 0, 0},
                                             {"glyph", GLYPH_CONTINUATION_CARET, "^", 7, 0, 0},
                                         }))
        << "in a clipped walk too, shifted";
}

TEST_F(RenderWalk, LeavesWithALineBreakGoByPiecesInWindowCoordinates)
{
    Box *multi = leaf("ab\ncd", BOX_LINE_BREAK);
    Box *root = row({{0, leaf("x")}, {2, multi}}, {});
    EXPECT_EQ(rendered(root, 0, 20, 3), (Calls{
                                             {"leaf", NAME, "x", 3, 0, 0},
                                             {"cut leaf", NAME, "ab\ncd", 2, 0, 0},
                                         }))
        << "a whole box's leaf with a line break keeps its unshifted x";
}

// One broken layout on the recording device: the calls of each line.
// With a memo, as xppChar draws them, each line skips what the lines
// before left behind.
std::vector<Calls> renderedLines(FmtInfo *ctx, TestDeviceState &state, bool memo = false)
{
    std::vector<Calls> lines;
    RenderMemo *kept = memo ? newRenderMemo() : nullptr;
    for (int32_t i = 0; i < ctx->layout->lineCount; i++) {
        state.calls.clear();
        renderLine(ctx, ctx->layout->lines[i], kept);
        lines.push_back(state.calls);
    }
    deleteRenderMemo(kept);
    return lines;
}

// What the whole draws of a line paint, one column per character, as
// lineTexts shows a line.
std::string painted(const Calls &calls)
{
    std::string row;
    for (const DrawCall &c : calls) {
        if (c.op != "leaf" && c.op != "glyph") continue;
        if (row.size() < (size_t)c.x + c.text.size()) row.resize((size_t)c.x + c.text.size(), ' ');
        row.replace((size_t)c.x, c.text.size(), c.text);
    }
    row.erase(row.find_last_not_of(' ') == std::string::npos ? 0 : row.find_last_not_of(' ') + 1);
    return row;
}

TEST_F(RenderWalk, ALongSumDrawsEachLineFromItsOwnTerms)
{
    // Also a sum of thousands of terms, whose lines ask for terms ahead.
    for (const int terms : {40, 5000}) {
        std::string sum = "x1";
        for (int i = 2; i <= terms; i++) sum += (i % 3 ? "+x" : "-x") + std::to_string(i);
        for (int width : {30, 45, 79}) {
            XPPArgs a = cellArgs();
            a.pageWidth = width;
            ASSERT_EQ(FormatDAG(ctx->get(), parsed(sum + ";"), &a), (XPPErrorCode)XPP_OK);
            ASSERT_EQ(LineBreak(ctx->get()), (XPPErrorCode)XPP_OK);
            std::vector<std::string> texts = lineTexts(ctx->get());
            std::vector<Calls> lines = renderedLines(ctx->get(), ctx->state);
            ASSERT_GE(lines.size(), 3u) << width;
            for (size_t i = 0; i < lines.size(); i++) {
                EXPECT_EQ(painted(lines[i]), texts[i]) << width << " line " << i;
                for (const DrawCall &c : lines[i]) EXPECT_EQ(c.op == "cut leaf", false) << "terms are placed whole";
            }
            size_t leaves = 0;
            for (const Calls &l : lines)
                for (const DrawCall &c : l) leaves += c.op == "leaf";
            EXPECT_EQ(leaves, (size_t)terms) << "each term on exactly one line";
            EXPECT_EQ(renderedLines(ctx->get(), ctx->state, true), lines) << "skipping changes nothing drawn";
        }
    }
}

// Lines that cut boxes of many slots at both edges, inside one another: a
// matrix's rows, products and calls broken inside, a sum inside a list.
// What each line draws must not depend on the memo.
TEST_F(RenderWalk, SkippingLeavesEveryLineAsItWasWhereLinesCutBoxesInside)
{
    auto joined = [](const std::string &prefix, int from, int to, const std::string &sep) {
        std::string text;
        for (int i = from; i <= to; i++) text += (i > from ? sep : "") + prefix + std::to_string(i);
        return text;
    };
    std::string rows;
    for (int r = 0; r < 4; r++) rows += (r ? "," : "") + std::string("[") + joined("", 100 * r + 1, 100 * r + 24, ",") + "]";
    const std::string cases[] = {
        "[" + rows + "]",
        joined("a", 1, 30, "*") + "+" + joined("b", 1, 20, "+") + "+" + joined("c", 1, 30, "*"),
        "f(" + joined("x", 1, 30, "+") + "," + joined("y", 1, 20, ",") + ")",
        "[" + joined("x", 1, 25, "+") + ",[" + joined("y", 1, 20, ",") + "]," + joined("z", 1, 25, "*") + "]",
    };
    for (const std::string &text : cases) {
        for (int width : {17, 23, 31, 50, 79}) {
            XPPArgs a = cellArgs();
            a.pageWidth = width;
            ASSERT_EQ(FormatDAG(ctx->get(), parsed(text + ";"), &a), (XPPErrorCode)XPP_OK) << text;
            ASSERT_EQ(LineBreak(ctx->get()), (XPPErrorCode)XPP_OK) << text;
            std::vector<Calls> lines = renderedLines(ctx->get(), ctx->state);
            ASSERT_GE(lines.size(), 3u) << text << " at " << width;
            size_t drawn = 0;
            for (const Calls &l : lines) drawn += l.size();
            EXPECT_GT(drawn, 60u) << text << " at " << width;
            EXPECT_EQ(renderedLines(ctx->get(), ctx->state, true), lines) << text << " at " << width;
        }
    }
}

// A device whose draw throws (here: the recording device, whose record
// cannot grow) ends the walk of its line; the memo of that walk, freed by
// its caller then, is not used by a later walk of the whole layout.
TEST_F(RenderWalk, AWalkThatEndsByAThrowLeavesItsMemoBehindIt)
{
    std::string sum = "x1";
    for (int i = 2; i <= 60; i++) sum += "+x" + std::to_string(i);
    XPPArgs a = cellArgs();
    a.pageWidth = 30;
    ASSERT_EQ(FormatDAG(ctx->get(), parsed(sum + ";"), &a), (XPPErrorCode)XPP_OK);
    ASSERT_EQ(LineBreak(ctx->get()), (XPPErrorCode)XPP_OK);
    const std::vector<Calls> lines = renderedLines(ctx->get(), ctx->state);
    ASSERT_GE(lines.size(), 3u);
    RenderMemo *memo = newRenderMemo();
    bool thrown = false;
    Calls().swap(ctx->state.calls);   /* the first record must grow it */
    {
        FailingHeap heap(0);
        try {
            renderLine(ctx->get(), ctx->get()->layout->lines[1], memo);
        } catch (const std::bad_alloc &) {
            thrown = true;
        }
    }
    ASSERT_TRUE(thrown) << "the recording device's draw threw";
    deleteRenderMemo(memo);
    // The whole layout as a graphical front end draws it, line by line
    // through xpp_render, with no memo of its own.
    const XPPLine *line = ctx->get()->layout->lines[1];
    XPPRender r{};
    r.ctx = ctx->get();
    r.clipRight = line->windowRight;
    r.clipLeft = line->windowLeft;
    r.xOffset = line->xOffset;
    r.shift = line->windowLeft - line->xOffset;
    ctx->state.calls.clear();
    xpp_render(&r, line->startSlot, 0, line->originY - line->windowTop);
    EXPECT_EQ(ctx->state.calls, lines[1]);
}

TEST_F(RenderWalk, ASplitStringIsDrawnByPiecesOnEveryLine)
{
    XPPArgs a = cellArgs();
    a.pageWidth = 20;
    ASSERT_EQ(FormatDAG(ctx->get(), parsed("\"" + std::string(60, 'q') + "\";"), &a), (XPPErrorCode)XPP_OK);
    ASSERT_EQ(LineBreak(ctx->get()), (XPPErrorCode)XPP_OK);
    std::vector<Calls> lines = renderedLines(ctx->get(), ctx->state);
    ASSERT_GE(lines.size(), 4u);
    for (const Calls &l : lines) {
        ASSERT_EQ(l.size(), 1u);
        EXPECT_EQ(l[0].op, "cut leaf");
    }
}

TEST_F(RenderWalk, ABrokenPowerShowsItsCaretAtTheBreak)
{
    std::string base = "(x1";
    for (int i = 2; i <= 15; i++) base += "+x" + std::to_string(i);
    ALGEB power = parsed(base + ")^k;");
    int carets = 0;
    for (int width = 20; width <= 120; width++) {
        XPPArgs a = cellArgs();
        a.pageWidth = width;
        ASSERT_EQ(FormatDAG(ctx->get(), power, &a), (XPPErrorCode)XPP_OK);
        ASSERT_EQ(LineBreak(ctx->get()), (XPPErrorCode)XPP_OK);
        std::vector<Calls> lines = renderedLines(ctx->get(), ctx->state);
        for (size_t i = 0; i < lines.size(); i++) {
            for (const DrawCall &c : lines[i]) {
                if (c.kind != GLYPH_CONTINUATION_CARET) continue;
                carets++;
                EXPECT_EQ(lines[i].back(), c) << width << ": drawn last, after the base";
                EXPECT_EQ(c.x, (int)painted(lines[i]).size() - 1) << width << ": right after the base";
                ASSERT_LT(i + 1, lines.size());
                EXPECT_EQ(lines[i + 1].front().text, "k") << width << ": the exponent begins the next line";
            }
        }
    }
    EXPECT_GT(carets, 0) << "some width breaks right after the base";
}

} // namespace
