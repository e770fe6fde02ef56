/*
** Drawing one line of a broken layout: a read-only walk over the box tree
** that hands every leaf and glyph inside the line's window to the draw
** operations of the context's device. The character-cell and metafile
** drivers call xpp_render once per line; a front end with a device table of
** its own can do the same.
**
** Two walks share the work. A box wholly inside the window is drawn whole,
** its x already made relative to the line (window x minus the render
** record's shift). A box the window cuts is walked in window coordinates:
** only the children that reach into the window are visited, and only the
** decorations wholly inside are drawn, so a line in the middle of a long sum
** costs its own terms, not the whole row.
**
** A text leaf that holds a line break or is cut by the window goes to the
** device's drawLeafPiece, from either walk, with its x in window
** coordinates: the device picks the visible piece by comparing x with the
** window and subtracts the shift itself. The line's split-leaf record is
** used up by the first such piece.
**
** The invisible caret of a power (glyph 202) shows only on a line that ends
** right after the power's base, just after it, so that a reader sees the
** exponent follows on the next line.
*/
#include "layout/render.h"

#include <unordered_map>

#include "layout/chardevice.h"
#include "layout/layout_internal.h"

/*
** Where the children of a box the lines cut start to matter: a driver that
** draws the lines of one layout in order keeps, per box, a left edge in the
** box's own coordinates and how many of its main and decoration slots lie
** wholly left of it. The next line, whose window starts at or after that
** edge, skips them, so a line of a long sum costs its own terms rather than
** a scan from the sum's first term.
*/
struct RenderMemo {
    struct Start {
        int64_t left;
        int32_t mains;
        int32_t decos;
    };
    /* Per box, the slots left of the last window's left edge and those
       left of its right edge, where the next line's window mostly starts. */
    struct Starts {
        Start atLeft, atRight;
    };
    std::unordered_map<const Box *, Starts> starts;
    /* The entry of the box last looked up: a line of a long sum or a
       matrix row asks for the same box as the line before. */
    const Box *lastBox = nullptr;
    Starts *last = nullptr;

    /* The box's entry, made (as no slot known left of edge 0) when it has
       none; null when it cannot be made. */
    Starts *entry(const Box *box)
    {
        if (box == lastBox) return last;
        try {
            Starts *found = &starts.try_emplace(box, Starts{}).first->second;
            lastBox = box;
            last = found;
            return found;
        } catch (...) {
            return nullptr;
        }
    }
};

namespace {

/* The memo of the driver drawing now, or null. One render at a time. */
RenderMemo *g_memo = nullptr;
/* Boxes with fewer slots are scanned from the start. */
constexpr int32_t kMemoSlots = 16;
/* How far ahead a long box's children are fetched. */
constexpr int32_t kAhead = 8;
/* Rows with fewer slots were laid out recently enough to be in the cache. */
constexpr int32_t kFetchTreesFrom = 1 << 13;
/* The most of a child's tree fetched ahead, in bytes. */
constexpr uintptr_t kTreeBytes = 1024;
constexpr uintptr_t kLine = 64;

/*
** A child's boxes, slot arrays and texts are made one after another, the
** child's own box first, before the next child's: what lies between the
** child's box and the next child's is the child's tree (at most a few
** lines of it are asked for; boxes shared with earlier children lie
** elsewhere and are mostly in the cache). When the next child lies before
** it or far after it, only the child's own box is. In line: a call of it,
** which returns nothing and writes nothing, is otherwise dropped as one
** without effect.
*/
[[gnu::always_inline]] inline void fetchTree(const BoxSlot *slots, int32_t at, int32_t count)
{
    const Box *b = slots[at].box;
    if (!b) return;
    const Box *next = nullptr;
    for (int32_t j = at + 1; j < count && j <= at + 2 && !next; j++) next = slots[j].box;
    const uintptr_t from = (uintptr_t)b & ~(kLine - 1);
    uintptr_t to = (uintptr_t)b + sizeof(Box);
    if (next && (uintptr_t)next > to && (uintptr_t)next - (uintptr_t)b <= kTreeBytes) to = (uintptr_t)next;
    for (uintptr_t p = from; p < to; p += kLine) __builtin_prefetch(reinterpret_cast<const void *>(p));
}

int32_t widthOf(const Box *b) { return b->width > 0 ? b->width : 0; }

XPPDevice *deviceOf(const XPPRender *render) { return render->ctx->device; }

/* A glyph at x relative to the line. */
int drawGlyphAt(XPPRender *render, Box *glyph, int x, int y, int highlighted)
{
    if (glyph->kind == GLYPH_CONTINUATION_CARET) {
        const int64_t right = (int64_t)x + widthOf(glyph);
        if (right + render->shift != render->clipRight) return 0;
        return deviceOf(render)->drawGlyph(render, glyph, (int)right, y, highlighted);
    }
    return deviceOf(render)->drawGlyph(render, glyph, x, y, highlighted);
}

/* A text leaf by pieces: x in window coordinates. */
int drawPiece(XPPRender *render, Box *leaf, int x, int y, int highlighted)
{
    const int result = deviceOf(render)->drawLeafPiece(render, leaf, x, y, highlighted);
    render->split = nullptr;
    return result;
}

int renderWalkFull(XPPRender *render, Box *box, int x, int y, int highlighted);

/* A decoration drawn whole at x relative to the line. kWalk: from inside
   renderWalkFull, whose device is known not to take the whole box. */
template <bool kWalk = false> int drawDecoration(XPPRender *render, Box *box, int x, int y, int highlighted)
{
    if (isGlyphKind(box->kind)) return drawGlyphAt(render, box, x, y, highlighted);
    return kWalk ? renderWalkFull(render, box, x, y, highlighted) : renderBoxFull(render, box, x, y, highlighted);
}

/* renderBoxFull of a child: a plain text leaf (no highlight, break or
   overrun mark to see to) goes straight to the device, since nearly every
   box drawn is one. */
template <bool kWalk = false> inline int drawChild(XPPRender *render, Box *box, int x, int y, int highlighted)
{
    constexpr uint16_t kNotPlain = BOX_HIGHLIGHT | BOX_LINE_BREAK | BOX_MAY_OVERRUN;
    if (isTextLeafKind(box->kind) && !(box->flags & kNotPlain))
        return deviceOf(render)->drawLeaf(render, box, x, y, highlighted);
    return kWalk ? renderWalkFull(render, box, x, y, highlighted) : renderBoxFull(render, box, x, y, highlighted);
}

bool insideWindow(const XPPRender *render, int64_t x, const Box *box)
{
    return x >= render->clipLeft && x + widthOf(box) <= render->clipRight;
}

/* The first slot from `from` on that is not wholly left of the edge (box
   coordinates). */
int32_t leadingLeftOf(const BoxSlot *slots, int32_t from, int32_t count, int64_t edge)
{
    int32_t i = from;
    for (; i < count; i++) {
        const BoxSlot &s = slots[i];
        if (!(s.x < edge && (int64_t)s.x + (s.box ? widthOf(s.box) : 0) <= edge)) break;
    }
    return i;
}

} // namespace

namespace {

/* renderBoxFull slot by slot, through the device's operations. */
int renderWalkFull(XPPRender *render, Box *box, int x, int y, int highlighted)
{
    const int callerHighlight = highlighted;
    if (box->flags & BOX_HIGHLIGHT) highlighted = 1;
    int result = 0;
    if (isTextLeafKind(box->kind)) {
        if (box->flags & BOX_LINE_BREAK)
            result = drawPiece(render, box, x + render->shift, y, highlighted);
        else
            result = deviceOf(render)->drawLeaf(render, box, x, y, highlighted);
    } else if (isGlyphKind(box->kind)) {
        result = drawGlyphAt(render, box, x, y, highlighted);
    } else {
        /* The slots' ends are read once: drawing changes no box. */
        for (const BoxSlot *s = box->decoSlots, *end = s + (box->decoCount > 0 ? box->decoCount : 0); s != end; s++)
            if (s->box) result = drawDecoration<true>(render, s->box, x + s->x, y + s->y, highlighted);
        for (const BoxSlot *s = box->mainSlots, *end = s + (box->mainCount > 0 ? box->mainCount : 0); s != end; s++)
            if (s->box) result = drawChild<true>(render, s->box, x + s->x, y + s->y, highlighted);
    }
    if ((box->flags & BOX_MAY_OVERRUN) && (int64_t)x + widthOf(box) > render->ctx->pageWidth)
        result = deviceOf(render)->drawOverrunMark(render, y, 3, box->height, callerHighlight);
    return result;
}

} // namespace

int renderBoxFull(XPPRender *render, Box *box, int x, int y, int highlighted)
{
    if (!box) return 0;
    /* The character device draws a composite itself; its operations all
       answer 0. A leaf or glyph is one call of the device either way. */
    if (isCompositeKind(box->kind) && charDrawBoxWhole(render, box, x, y)) return 0;
    return renderWalkFull(render, box, x, y, highlighted);
}

int renderBoxClipped(XPPRender *render, Box *box, int x, int y, int highlighted)
{
    if (!box) return 0;
    if (box->flags & BOX_HIGHLIGHT) highlighted = 1;
    if (isTextLeafKind(box->kind)) return drawPiece(render, box, x, y, highlighted);
    if (isGlyphKind(box->kind)) return drawGlyphAt(render, box, x - render->shift, y, highlighted);
    int result = 0;
    /* A slot wholly left of the window is never drawn: the walk starts
       after those a line before found there, and after the rest of them. */
    const int64_t left = (int64_t)render->clipLeft - x, right = (int64_t)render->clipRight - x;
    int32_t mainsFrom = 0, decosFrom = 0;
    /* The memo serves windows whose left edge is not right of their right
       edge: then the slots left of the one lie left of the other. */
    RenderMemo::Starts *const memo =
        g_memo && box->mainCount + box->decoCount >= kMemoSlots && left <= right ? g_memo->entry(box) : nullptr;
    if (memo) {
        const RenderMemo::Start *best = memo->atRight.left <= left ? &memo->atRight : memo->atLeft.left <= left ? &memo->atLeft : nullptr;
        if (best) {
            mainsFrom = best->mains;
            decosFrom = best->decos;
        }
        mainsFrom = leadingLeftOf(box->mainSlots, mainsFrom, box->mainCount, left);
        decosFrom = leadingLeftOf(box->decoSlots, decosFrom, box->decoCount, left);
    }
    /* The walk also finds where the next line may start: the first slot of
       each kind not known to lie wholly left of the window's right edge.
       One drawn whole does (a main, the walk stopping at the edge, lies
       left of it); any other is taken not to. */
    int32_t mainsPassed = mainsFrom, decosPassed = decosFrom;
    bool passing = true;
    /* A row of plain leaves and glyphs on the character device: the leading
       run the walk would draw whole, slot by slot, is drawn in one call.
       Only a row that starts with a leaf is one: a long sum's lines, which
       start with a composite, would pay for the two calls and draw nothing. */
    const Box *first = mainsFrom < box->mainCount ? box->mainSlots[mainsFrom].box : nullptr;
    const bool runs = first && isTextLeafKind(first->kind) && drawsAsCharacterDevice(deviceOf(render));
    /* where the glyph run ended, when it was made with the leaves */
    int32_t glyphsEnd = -1;
    int32_t i = runs ? charDrawWholeRuns(render, box, mainsFrom, decosFrom, x, y, memo != nullptr, &glyphsEnd)
                     : mainsFrom;
    for (; i < box->mainCount; i++) {
        const BoxSlot &s = box->mainSlots[i];
        const int64_t cx = (int64_t)x + s.x;
        if (cx >= render->clipRight) break;
        /* The lines of a long row come long after its cells were laid
           out: their boxes are asked of the cache a few cells ahead. */
        if (memo && i + kAhead < box->mainCount) {
            if (box->mainCount >= kFetchTreesFrom)
                fetchTree(box->mainSlots, i + kAhead, box->mainCount);
            else
                __builtin_prefetch(box->mainSlots[i + kAhead].box);
        }
        if (!s.box) continue;
        if (insideWindow(render, cx, s.box) && !(s.box->flags & BOX_LINE_BREAK)) {
            result = drawChild(render, s.box, (int)(cx - render->shift), y + s.y, highlighted);
        } else {
            if (passing) {
                passing = false;
                mainsPassed = i;
            }
            if (cx + widthOf(s.box) > render->clipLeft)
                result = renderBoxClipped(render, s.box, (int)cx, y + s.y, highlighted);
        }
    }
    if (passing) mainsPassed = i;
    passing = true;
    i = !runs ? decosFrom
        : glyphsEnd >= 0 ? glyphsEnd
                         : charDrawWholeGlyphs(render, box->decoSlots, decosFrom, box->decoCount, x, y);
    for (; i < box->decoCount; i++) {
        const BoxSlot &s = box->decoSlots[i];
        const int64_t cx = (int64_t)x + s.x;
        if (cx > render->clipRight) break;
        const bool whole = s.box && insideWindow(render, cx, s.box);
        /* One at the right edge itself (empty) is not left of it. */
        if (passing && (!whole || cx == render->clipRight)) {
            passing = false;
            decosPassed = i;
        }
        if (whole) result = drawDecoration(render, s.box, (int)(cx - render->shift), y + s.y, highlighted);
    }
    if (passing) decosPassed = i;
    /* Kept only for the window the walk was made for. */
    if (memo && render->clipLeft - x == left && render->clipRight - x == right)
        *memo = RenderMemo::Starts{RenderMemo::Start{left, mainsFrom, decosFrom},
                                   RenderMemo::Start{right, mainsPassed, decosPassed}};
    return result;
}

extern "C" int xpp_render(XPPRender *render, BoxSlot *slot, int x, int y)
{
    if (!render || !render->ctx || !slot || !slot->box) return 0;
    if (insideWindow(render, x, slot->box)) return renderBoxFull(render, slot->box, x - render->shift, y, 0);
    return renderBoxClipped(render, slot->box, x, y, 0);
}

RenderMemo *newRenderMemo(void)
{
    try {
        return new RenderMemo;
    } catch (...) {
        return nullptr;
    }
}

void deleteRenderMemo(RenderMemo *memo) { delete memo; }

int renderLine(FmtInfo *ctx, const XPPLine *line, RenderMemo *memo)
{
    XPPSplitLeaf split = line->split;
    XPPRender render{};
    render.ctx = ctx;
    render.clipRight = line->windowRight;
    render.clipLeft = line->windowLeft;
    render.xOffset = line->xOffset;
    render.shift = line->windowLeft - line->xOffset;
    render.split = split.leaf ? &split : nullptr;
    /* Given up however the walk ends: a device whose host call throws (the
       Windows conversions of a text) must not leave the memo, freed by the
       caller, to a later xpp_render. */
    struct MemoInUse {
        explicit MemoInUse(RenderMemo *m) { g_memo = m; }
        ~MemoInUse() { g_memo = nullptr; }
    } inUse(memo);
    return xpp_render(&render, line->startSlot, 0, line->originY - line->windowTop);
}

/* ------------------------------------------------------ stretchy pieces */

const StretchyPieces StretchyPieceTable[STRETCHY_PIECE_ROWS] = {
    {XPP_STYLE_SYMBOL, '(', XPP_STYLE_SYMBOL, 0xE6, 0, 0xE7, 0xE8},
    {XPP_STYLE_SYMBOL, ')', XPP_STYLE_SYMBOL, 0xF6, 0, 0xF7, 0xF8},
    {XPP_STYLE_SYMBOL, '[', XPP_STYLE_SYMBOL, 0xE9, 0, 0xEA, 0xEB},
    {XPP_STYLE_SYMBOL, ']', XPP_STYLE_SYMBOL, 0xF9, 0, 0xFA, 0xFB},
    {XPP_STYLE_SYMBOL, '{', XPP_STYLE_SYMBOL, 0xEC, 0xED, 0xEF, 0xEE},
    {XPP_STYLE_SYMBOL, '}', XPP_STYLE_SYMBOL, 0xFC, 0xFD, 0xEF, 0xFE},
    {XPP_STYLE_SYMBOL, 0xF2, XPP_STYLE_SYMBOL, 0xF3, 0, 0xF4, 0xF5},
    {XPP_STYLE_SYMBOL, 0xE5, XPP_STYLE_SYMBOL, 0, 0, 0, 0},
    {XPP_STYLE_SYMBOL, 0xD5, XPP_STYLE_SYMBOL, 0, 0, 0, 0},
    {XPP_STYLE_UPRIGHT, '?', XPP_STYLE_SYMBOL, 0, 0, 0, 0},
};

int stretchyPieceRow(int code)
{
    switch (code) {
    case GLYPH_STRETCHY_LPAREN: return 0;
    case GLYPH_STRETCHY_RPAREN: return 1;
    case GLYPH_STRETCHY_LBRACKET: return 2;
    case GLYPH_STRETCHY_RBRACKET: return 3;
    case GLYPH_STRETCHY_LBRACE: return 4;
    case GLYPH_STRETCHY_RBRACE: return 5;
    case GLYPH_INTEGRAL: return 6;
    case GLYPH_SUM_SIGN: return 7;
    case GLYPH_PRODUCT_SIGN: return 8;
    default: return 9;
    }
}

const StretchyPieces *stretchyPieceEntry(int row)
{
    if (row < 0 || row >= STRETCHY_PIECE_ROWS) row = STRETCHY_PIECE_ROWS - 1;
    return &StretchyPieceTable[row];
}

int stretchyWholeChar(FmtInfo *, int code) { return stretchyPieceEntry(stretchyPieceRow(code))->whole; }

int stretchyPiecesWidth(FmtInfo *ctx, int code, int level)
{
    const StretchyPieces *row = stretchyPieceEntry(stretchyPieceRow(code));
    int width = 0;
    for (int piece : {row->top, row->middle, row->bottom}) {
        if (!piece) continue;
        const char text[2] = {(char)piece, 0};
        Box measured{};
        ctx->device->stringExtent(ctx, text, row->pieceStyle, level, &measured);
        width += measured.width;
    }
    return width;
}
