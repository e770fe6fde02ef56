/*
 * Supplies a layout device whose measurements come from fixed arithmetic instead of a font, and a
 * recursive text dump of a box tree. Character, text and fixed glyph widths all go through
 * unevenCharWidth, so a text is exactly as wide as the sum of its bytes and a test can recompute a
 * position with the same function. The drawing callbacks do nothing and return 0.
 */
#include "tests/layout/marks_devices.h"

#include <string.h>

#include "layout/layout_internal.h"

namespace {

int beginLayout(FmtInfo *ctx, const XPPArgs *args)
{
    // Declared outside the if because args may point to it until the copy below.
    XPPArgs defaults;
    if (!args) {
        DefaultXPPArgs(4, &defaults, nullptr);
        args = &defaults;
    }
    copyInXPPArgs(ctx, args);
    ctx->baseLevel = 0;
    ctx->levels = 3;
    ctx->splitReserve = 3 * unevenCharWidth(' ');
    ctx->maxConstructWidth = ctx->pageWidth - 40;
    return 0;
}

int endLayout(FmtInfo *) { return 0; }

// Line height 20 with ascent 15; smaller levels are not smaller, which the
// marks do not care about.
int metric(FmtInfo *, int, int, int which)
{
    static const int kMetrics[XPP_FONT_METRICS] = {20, 8, 4, 3, 2, 2, 9, 2, 5, 2, 1, 20, 2};
    return which >= 0 && which < XPP_FONT_METRICS ? kMetrics[which] : 0;
}

int charWidth(FmtInfo *, int ch, int, int) { return unevenCharWidth(ch); }

int16_t extent(FmtInfo *, const char *text, int, int, Box *leaf)
{
    leaf->width = unevenTextWidth(text);
    leaf->height = 20;
    leaf->ascent = 15;
    return (int16_t)leaf->width;
}

Box *glyph(FmtInfo *ctx, int code, int level)
{
    Box *g = allocBox(ctx, code, level);
    const XPPGlyph *fixed = fixedGlyph(code);
    // Without a fixed text the glyph starts 7 wide with no height; stretchySize overwrites these
    // extents.
    g->width = fixed ? unevenTextWidth(fixed->text) : 7;
    g->height = fixed ? 20 : 0;
    g->ascent = fixed ? 15 : 0;
    return g;
}

int stretchyMinimum(FmtInfo *, int, int) { return 40; }

int stretchySize(FmtInfo *, Box *g, int, int size)
{
    g->length = size;
    g->height = size;
    // Centres the glyph on the baseline; an odd size puts the extra unit below, so 41 gives 20
    // above and 21 below.
    g->ascent = size / 2;
    g->width = 7;
    return g->width;
}

int drawNothing(XPPRender *, Box *, int, int, int) { return 0; }
int markNothing(XPPRender *, int, int, int, int) { return 0; }

void dump(const Box *b, int x, int y, int depth, const SlotPath *path, std::string &out)
{
    // The depth limit also ends the walk if the boxes form a cycle.
    if (!b || depth > 60) return;
    out += std::string((size_t)depth * 2, ' ') + "kind " + std::to_string(b->kind) + " flags " +
           std::to_string(b->flags) + " at " + std::to_string(x) + "," + std::to_string(y) + " " +
           std::to_string(b->width) + "x" + std::to_string(b->height);
    if (path) {
        out += " path";
        for (int64_t k = 0; k < path->count; k++)
            out += " " + std::to_string(SlotPathEntries(const_cast<SlotPath *>(path))[k]);
    }
    if (b->text) out += " \"" + std::string(b->text) + "\"";
    out += "\n";
    if (!isCompositeKind(b->kind)) return;
    // Slot offsets are relative to the parent, so adding them on the way down prints positions
    // relative to the top box.
    for (int32_t i = 0; i < b->mainCount; i++)
        dump(b->mainSlots[i].box, x + b->mainSlots[i].x, y + b->mainSlots[i].y, depth + 1, b->mainSlots[i].path, out);
    for (int32_t i = 0; i < b->decoCount; i++) {
        if (!b->decoSlots[i].box) continue;
        out += std::string((size_t)depth * 2 + 2, ' ') + "deco ";
        std::string d;
        // Dumped at depth 0 into its own string so that no indent separates "deco" from the box;
        // the boxes inside it are indented from the margin again.
        dump(b->decoSlots[i].box, x + b->decoSlots[i].x, y + b->decoSlots[i].y, 0, nullptr, d);
        out += d;
    }
}

} // namespace

// Widths run from 6 to 14 in steps of 2: 'a' is 97, remainder 2, width 10, and 'b' is 12. The mask
// keeps a negative ch from giving a negative remainder.
int unevenCharWidth(int ch) { return 6 + (ch & 0xff) % 5 * 2; }

int unevenTextWidth(const std::string &text)
{
    int w = 0;
    for (unsigned char c : text) w += unevenCharWidth(c);
    return w;
}

std::string dumpBoxes(const Box *box)
{
    std::string out;
    dump(box, 0, 0, 0, nullptr, out);
    return out;
}

// Initialised by position, so the callbacks must stay in the member order of XPPDevice.
XPPDevice UnevenDevice = {
    XPP_DEVICE_METAFILE, 0, 2,
    beginLayout, endLayout, metric, charWidth, extent, glyph,
    stretchyMinimum, stretchySize, drawNothing, drawNothing, drawNothing, markNothing,
};
