/*
 * Provides two layout devices that share how a layout begins. One measures from constants and
 * draws nothing; the other hands measuring to CharacterDevice and appends its draw calls to a
 * list. A layout enters through beginLayout, which fills the context from the arguments, and
 * leaves through endLayout or unitEndLayout. The callbacks reach their counters and the call list
 * through the context's deviceData, which TestContext points at its own state member. Without that
 * state the callbacks still work, but nothing is counted or recorded.
 */
#include "tests/layout/test_devices.h"

#include <string.h>

#include "layout/layout_internal.h"

const int kProbeMetrics[XPP_FONT_METRICS] = {41, 19, 3, 5, 7, 11, 13, 17, 23, 29, 2, 31, 37};

namespace {

TestDeviceState *stateOf(FmtInfo *ctx) { return static_cast<TestDeviceState *>(ctx->deviceData); }

int beginLayout(FmtInfo *ctx, const XPPArgs *args)
{
    // Declared outside the if because args may point at it until copyInXPPArgs has run.
    XPPArgs defaults;
    if (!args) {
        DefaultXPPArgs(1, &defaults, nullptr);
        args = &defaults;
    }
    copyInXPPArgs(ctx, args);
    ctx->baseLevel = 0;
    ctx->levels = ctx->device->lastLevel - ctx->device->firstLevel + 1;
    ctx->splitReserve = 3;
    // The larger indent is subtracted, so the limit holds for first and continuation lines alike:
    // a page width of 80 with indents 0 and 4 gives 80 - 4 - 3 = 73.
    int32_t indent = ctx->firstIndent > ctx->continuationIndent ? ctx->firstIndent : ctx->continuationIndent;
    ctx->maxConstructWidth = ctx->pageWidth - indent - 3;
    TestDeviceState *state = stateOf(ctx);
    if (!state) return 0;
    state->beginCalls++;
    return state->beginResult;
}

int endLayout(FmtInfo *ctx)
{
    if (TestDeviceState *state = stateOf(ctx)) state->endCalls++;
    return 0;
}

/* --------------------------------------------------------- the probe */

int probeMetric(FmtInfo *, int, int, int which)
{
    return which >= 0 && which < XPP_FONT_METRICS ? kProbeMetrics[which] : 0;
}

int probeCharWidth(FmtInfo *, int, int, int) { return PROBE_CHAR_WIDTH; }

int16_t probeExtent(FmtInfo *, const char *text, int, int, Box *leaf)
{
    leaf->width = PROBE_CHAR_WIDTH * (int32_t)strlen(text);
    leaf->height = kProbeMetrics[0];
    leaf->ascent = PROBE_TEXT_ASCENT;
    return (int16_t)leaf->width;
}

Box *probeGlyph(FmtInfo *ctx, int code, int level)
{
    Box *glyph = allocBox(ctx, code, level);
    const XPPGlyph *fixed = fixedGlyph(code);
    // A fixed glyph measures like a text of its bytes, so two bytes are 20 wide. A code without
    // one is 10 wide and has no height or ascent; probeStretchySize can set those later.
    glyph->width = PROBE_CHAR_WIDTH * (fixed ? (int32_t)strlen(fixed->text) : 1);
    glyph->height = fixed ? kProbeMetrics[0] : 0;
    glyph->ascent = fixed ? PROBE_TEXT_ASCENT : 0;
    return glyph;
}

int probeStretchyMinimum(FmtInfo *, int, int) { return PROBE_STRETCHY_MINIMUM; }

int probeStretchySize(FmtInfo *, Box *glyph, int, int size)
{
    // Integer division rounds the ascent down: a size of 47 gives 23.
    glyph->length = size;
    glyph->height = size;
    glyph->ascent = size / 2;
    glyph->width = PROBE_CHAR_WIDTH;
    return glyph->width;
}

int drawNothing(XPPRender *, Box *, int, int, int) { return 0; }
int markNothing(XPPRender *, int, int, int, int) { return 0; }

/* ----------------------------------------------------- the recorder */

/* Measured by the character device itself, whose glyph cache its endLayout
   empties. */
int unitMetric(FmtInfo *ctx, int font, int level, int which)
{
    return CharacterDevice.fontMetric(ctx, font, level, which);
}
int unitCharWidth(FmtInfo *ctx, int ch, int font, int level)
{
    return CharacterDevice.charWidth(ctx, ch, font, level);
}
int16_t unitExtent(FmtInfo *ctx, const char *text, int font, int level, Box *leaf)
{
    return CharacterDevice.stringExtent(ctx, text, font, level, leaf);
}
Box *unitGlyph(FmtInfo *ctx, int code, int level) { return CharacterDevice.glyphBox(ctx, code, level); }
int unitStretchyMinimum(FmtInfo *ctx, int code, int level)
{
    return CharacterDevice.stretchyMinimum(ctx, code, level);
}
int unitStretchySize(FmtInfo *ctx, Box *glyph, int level, int size)
{
    return CharacterDevice.stretchySize(ctx, glyph, level, size);
}
int unitEndLayout(FmtInfo *ctx)
{
    // Counts the call in the test state; the character device must still end its own layout,
    // because the measuring went through it.
    endLayout(ctx);
    return CharacterDevice.endLayout(ctx);
}

// The box's own text wins over the fixed glyph's text, and a box with neither is recorded with an
// empty text. A null box, as recordOverrun passes, gives kind 0.
void record(XPPRender *render, const char *op, const Box *box, int x, int y, int highlighted,
            int height = 0)
{
    TestDeviceState *state = stateOf(render->ctx);
    if (!state) return;
    std::string text;
    if (box && box->text)
        text = box->text;
    else if (const XPPGlyph *fixed = box ? fixedGlyph(box->kind) : nullptr)
        text = fixed->text;
    state->calls.push_back(DrawCall{op, box ? box->kind : 0, text, x, y, highlighted, height});
}

int recordLeaf(XPPRender *r, Box *leaf, int x, int y, int h)
{
    record(r, "leaf", leaf, x, y, h);
    return 0;
}

int recordCutLeaf(XPPRender *r, Box *leaf, int x, int y, int h)
{
    record(r, "cut leaf", leaf, x, y, h);
    return 0;
}

int recordGlyph(XPPRender *r, Box *glyph, int x, int y, int h)
{
    record(r, "glyph", glyph, x, y, h);
    return 0;
}

int recordOverrun(XPPRender *r, int y, int three, int height, int h)
{
    record(r, "overrun", nullptr, three, y, h, height);
    return 0;
}

} // namespace

XPPDevice MetricProbeDevice = {
    PROBE_KIND, 0, 2,
    beginLayout, endLayout, probeMetric, probeCharWidth, probeExtent, probeGlyph,
    probeStretchyMinimum, probeStretchySize, drawNothing, drawNothing, drawNothing, markNothing,
};

XPPDevice RecordingDevice = {
    RECORDING_KIND, 0, 0,
    beginLayout, unitEndLayout, unitMetric, unitCharWidth, unitExtent, unitGlyph,
    unitStretchyMinimum, unitStretchySize, recordLeaf, recordCutLeaf, recordGlyph, recordOverrun,
};

TestContext::TestContext(XPPDevice *device) : ctx_(newFmtInfo(device))
{
    // The context keeps a pointer into this object, so the object must stay at its address while
    // the context lives.
    if (ctx_) ctx_->deviceData = &state;
}

// Members are destroyed after this body, so state still exists while the context is deleted.
TestContext::~TestContext() { deleteFmtInfo(ctx_); }
