/*
** The line breaker: splits the one long row a layout built into lines that
** fit the page, without moving a box. Each line is a horizontal window of
** the row, relative to the slot it starts from, so the renderer draws a line
** by walking the tree from that slot and clipping; a text leaf too long for
** a line is shown piece by piece through the line's split-leaf record.
**
** The breaker is greedy and recursive: what fits is placed whole, what does
** not is broken by the rules of its kind (sums between terms, statements one
** a line and indented, procedures by header, declarations and body).
**
** Every "does it fit" question goes through one predicate with the indent
** the line actually has (or the one a new line would get), so a retry on a
** fresh line either fits or is broken inside: the retry loops end. Lines
** come from "lb", so a layout can be broken again at another width after
** only that area is freed.
*/
#include <stddef.h>
#include <string.h>

#include "core/utf8.h"
#include "layout/layout_internal.h"

namespace {

/*
** Lines are made in slabs of "lb", each twice as long as the one before up
** to kSlabLines, and their list is made once, when the breaking is done: a
** record and a list entry for each line cost a request of the area and the
** growing of a vector, which at a million lines mapped and faulted in more
** than its final 8 MB, and a line takes no terminating byte's room in a
** slab. The first slab is short, so a one-line result clears no more of
** "lb" than before.
*/
struct LineSlab {
    LineSlab *before;
    int64_t capacity;
    XPPLine *lines() { return reinterpret_cast<XPPLine *>(this + 1); }
};
static_assert(sizeof(LineSlab) % alignof(XPPLine) == 0, "lines follow the slab's head");
/* As many lines as keep a slab below a chunk's size (with room for the
   terminating byte allocBytes adds), so that slabs fill the area's blocks. */
constexpr int64_t kFirstSlabLines = 2;
constexpr int64_t kSlabLines = (int64_t)((AREA_CHUNK_WORDS * sizeof(ALGEB) - 64 - sizeof(LineSlab)) / sizeof(XPPLine));
static_assert(kSlabLines >= 16, "slabs of a useful length");

/* The breaker's scratch record. */
struct LineBreakScratch {
    int32_t available = 0;     /* page width minus the current indent */
    int32_t indentAmount = 0;
    int32_t level = 0;
    int32_t margin = 0;
    int32_t indent = 0;
    int32_t bottom = 0;        /* of the current line, absolute */
    int32_t nesting = 0;       /* procedures entered: lines carry the continuation flag */
    int64_t indentCap = 0;     /* the deepest indent: two thirds of the page on the built-in devices */
    bool lineEmpty = true;
    int64_t lineCount = 0;
    LineSlab *slab = nullptr;  /* the newest */
    int64_t slabUsed = 0;
    XPPLine *line = nullptr;
};

LineBreakScratch &scratchOf(FmtInfo *ctx) { return *static_cast<LineBreakScratch *>(ctx->lineState); }

int32_t pageWidth(FmtInfo *ctx) { return ctx->pageWidth; }

/* indent amount × level + margin, capped at two thirds of the page on the
   built-in devices. */
int32_t indentFor(FmtInfo *ctx, int32_t level, int32_t margin)
{
    LineBreakScratch &s = scratchOf(ctx);
    int64_t indent = (int64_t)s.indentAmount * level + margin;
    if (indent > s.indentCap) indent = s.indentCap;
    if (indent < 0) indent = 0;
    if (indent > LAYOUT_MAX_EXTENT) indent = LAYOUT_MAX_EXTENT;
    return (int32_t)indent;
}

/* The room of a line started now: what "fits on an empty line" asks. */
int32_t freshLineRoom(FmtInfo *ctx)
{
    LineBreakScratch &s = scratchOf(ctx);
    return pageWidth(ctx) - indentFor(ctx, s.level, s.margin);
}

/* The one fit test: the stretch from x0 to x1 (absolute) in the current
   line. */
bool fitsLine(FmtInfo *ctx, int64_t x0, int64_t x1)
{
    LineBreakScratch &s = scratchOf(ctx);
    if (s.lineEmpty) return x1 - x0 < s.available;
    return x1 - s.line->originX - s.line->windowLeft < s.available;
}
/* The same stretch on a line started now. */
bool fitsFreshLine(FmtInfo *ctx, int64_t x0, int64_t x1) { return x1 - x0 < freshLineRoom(ctx); }

[[gnu::noinline]] void newSlab(FmtInfo *ctx, LineBreakScratch &s)
{
    int64_t capacity = s.slab ? 2 * s.slab->capacity : kFirstSlabLines;
    if (capacity > kSlabLines) capacity = kSlabLines;
    auto *slab = static_cast<LineSlab *>(
        allocBytes(&ctx->lbArea, sizeof(LineSlab) + (size_t)capacity * sizeof(XPPLine)));
    if (!slab) abandonLayout(XPP_OUT_OF_MEMORY);
    slab->before = s.slab;
    slab->capacity = capacity;
    s.slab = slab;
    s.slabUsed = 0;
}

void appendLine(FmtInfo *ctx)
{
    LineBreakScratch &s = scratchOf(ctx);
    if (!s.slab || s.slabUsed == s.slab->capacity) newSlab(ctx, s);
    XPPLine *line = s.slab->lines() + s.slabUsed++;
    line->number = (int16_t)s.lineCount++;
    s.line = line;
}

/* The lines made, in order, in an array of "lb". */
XPPLine **listLines(FmtInfo *ctx, const LineBreakScratch &s)
{
    const size_t n = (size_t)s.lineCount;
    auto *lines = static_cast<XPPLine **>(allocBytes(&ctx->lbArea, n * sizeof(XPPLine *)));
    if (!lines) abandonLayout(XPP_OUT_OF_MEMORY);
    size_t end = n;
    int64_t used = s.slabUsed;
    for (LineSlab *slab = s.slab; slab && end > 0; slab = slab->before) {
        for (int64_t k = used; k-- > 0 && end > 0;) lines[--end] = slab->lines() + k;
        if (slab->before) used = slab->before->capacity;
    }
    return lines;
}

/* Shifts the current line's window to the slot's box at (x, y). */
void reorigin(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y)
{
    XPPLine *line = scratchOf(ctx).line;
    const int64_t shift = (int64_t)line->originX - x;
    line->windowLeft = (int32_t)(line->windowLeft + shift);
    line->windowRight = (int32_t)(line->windowRight + shift);
    line->originX = x;
    line->originY = y;
    line->startSlot = slot;
}

/* Box extents as the breaker reads them: never negative. */
int32_t widthOf(const Box *b) { return b && b->width > 0 ? b->width : 0; }
int32_t heightOf(const Box *b) { return b && b->height > 0 ? b->height : 0; }
/* A box's height and ascent in one word: two boxes with the same one stand
   as high and as deep about their baselines. */
inline uint64_t shapeOf(const Box *b)
{
    static_assert(offsetof(Box, ascent) == offsetof(Box, height) + sizeof(int32_t), "height and ascent adjacent");
    uint64_t shape;
    memcpy(&shape, &b->height, sizeof shape);
    return shape;
}

} // namespace

/* ------------------------------------------------------------ placing */

namespace {

/* The line's window and extents grown to take box b at (x, y). Inlined
   where the breaker places the cells of a long row one after another. */
inline void placeBox(FmtInfo *ctx, LineBreakScratch &s, const Box *b, int32_t x, int32_t y)
{
    XPPLine *line = s.line;
    const int64_t left = (int64_t)x - line->originX;
    const int64_t right = left + widthOf(b);
    const int64_t top = y, bottom = top + heightOf(b);
    const int64_t ascent = b->ascent > 0 ? b->ascent : 0;
    int32_t windowLeft, windowTop, lineBottom;
    if (s.lineEmpty) {
        windowLeft = (int32_t)left;
        line->windowRight = (int32_t)right;
        windowTop = (int32_t)top;
        lineBottom = (int32_t)bottom;
        s.lineEmpty = false;
    } else {
        windowLeft = left < line->windowLeft ? (int32_t)left : line->windowLeft;
        if (right > line->windowRight) line->windowRight = (int32_t)right;
        windowTop = top < line->windowTop ? (int32_t)top : line->windowTop;
        lineBottom = bottom > s.bottom ? (int32_t)bottom : s.bottom;
    }
    line->windowLeft = windowLeft;
    line->windowTop = windowTop;
    s.bottom = lineBottom;
    int64_t used = right - windowLeft;
    if (used > pageWidth(ctx)) used = pageWidth(ctx);
    if (used > line->usedWidth) line->usedWidth = (int32_t)used;
    if (lineBottom - windowTop > line->height) line->height = lineBottom - windowTop;
    const int64_t baseline = top + ascent - windowTop;
    if (baseline > line->baseline) line->baseline = (int32_t)baseline;
    if (s.nesting) line->continuation = 1;
}

} // namespace

void placeInLine(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y)
{
    if (!slot || !slot->box) return;
    placeBox(ctx, scratchOf(ctx), slot->box, x, y);
}

namespace {

/* startLine with the indent and the room it leaves already worked out: a
   run of a long row starts many lines at one level and margin. */
inline void startLineIndented(FmtInfo *ctx, LineBreakScratch &s, int force, int32_t indent, int32_t room)
{
    if (force || !s.lineEmpty) {
        appendLine(ctx);
        s.lineEmpty = true;
    }
    s.indent = indent;
    s.available = room;
    XPPLine *line = s.line;
    line->indentLevel = (int16_t)s.level;
    line->xOffset = indent;
    line->continuation = s.nesting ? 1 : 0;
    line->y = 0;
}

} // namespace

void startLine(FmtInfo *ctx, int force)
{
    LineBreakScratch &s = scratchOf(ctx);
    const int32_t indent = indentFor(ctx, s.level, s.margin);
    startLineIndented(ctx, s, force, indent, pageWidth(ctx) - indent);
}

namespace {

/* A new line that starts at the slot's box (at x, y); true when a line was
   started (the current one held something). */
bool newLineAt(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y, int force = 0)
{
    const bool started = force || !scratchOf(ctx).lineEmpty;
    startLine(ctx, force);
    reorigin(ctx, slot, x, y);
    return started;
}

void setLevel(FmtInfo *ctx, int32_t delta)
{
    scratchOf(ctx).level += delta;
    if (ctx->layout) ctx->layout->alignMode = XPP_ALIGN_INDENTED;
}

/* The start of the next UTF-8 code point after the one at i: a lead byte
   takes the continuation bytes that follow it, at most three; any other
   byte stands alone. */
size_t nextCodePoint(const char *text, size_t i, size_t length)
{
    return i + utf8CharacterBytes(text, length, i);
}

/* The widths of a leaf's bytes in its font: a table for a long text, so
   that its pieces cost no call a byte; when every byte is as wide as every
   other, a piece is measured by counting. */
class ByteWidths {
public:
    ByteWidths(FmtInfo *ctx, const Box *leaf, size_t length)
        : ctx_(ctx), font_(leaf->style), level_(BoxLevel(leaf)), tabled_(length > 256)
    {
        if (!tabled_) return;
        for (int c = 0; c < 256; c++) table_[c] = ctx->device->charWidth(ctx, c, font_, level_);
        uniform_ = true;
        for (int c = 2; c < 256 && uniform_; c++) uniform_ = table_[c] == table_[1];
    }
    int64_t operator()(unsigned char c) const
    {
        return tabled_ ? table_[c] : ctx_->device->charWidth(ctx_, c, font_, level_);
    }
    /* Every byte but NUL this wide, or 0 when they differ. */
    int32_t uniform() const { return uniform_ && table_[1] > 0 ? table_[1] : 0; }

private:
    FmtInfo *ctx_;
    int font_, level_;
    bool tabled_;
    bool uniform_ = false;
    int32_t table_[256] = {};
};

/* The end of the piece that starts at start: code points while the width so
   far and the next one's stay below room (the first one always when take
   is set), up to and with a newline. */
size_t pieceEnd(const char *text, size_t start, size_t length, int64_t room, bool take, const ByteWidths &widths,
                int64_t *width)
{
    if (const int32_t w = widths.uniform()) {
        /* b bytes fit while b * w < room. */
        size_t end = room > 0 ? start + (size_t)((room - 1) / w) : start;
        if (end > length) end = length;
        end = start + utf8Cut(text + start, length - start, end - start);
        if (end == start && take) end = nextCodePoint(text, start, length);
        if (const void *nl = memchr(text + start, '\n', end - start))
            end = (size_t)(static_cast<const char *>(nl) - text) + 1;
        *width = (int64_t)(end - start) * w;
        return end;
    }
    size_t pos = start;
    int64_t sum = 0;
    while (pos < length) {
        const size_t next = (unsigned char)text[pos] < 0x80 ? pos + 1 : nextCodePoint(text, pos, length);
        int64_t w = 0;
        for (size_t k = pos; k < next; k++) w += widths((unsigned char)text[k]);
        if (!(pos == start && take) && !(sum + w < room)) break;
        sum += w;
        pos = next;
        if (text[pos - 1] == '\n') break;
    }
    *width = sum;
    return pos;
}

/* A text leaf in pieces, each as long as the rest of its line allows, cut
   only between code points. Non-zero when it was split. */
int breakTextLeaf(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y)
{
    Box *leaf = slot->box;
    const char *text = leaf->text ? leaf->text : "";
    const size_t length = strlen(text);
    if (length == 0) return 0;
    LineBreakScratch &s = scratchOf(ctx);
    const ByteWidths widths(ctx, leaf, length);
    int32_t pieceX = 0;
    int broke = 0;
    struct Restore {
        Box *leaf;
        int32_t width;
        ~Restore() { leaf->width = width; }
    } restore{leaf, leaf->width};
    size_t pos = 0;
    while (pos < length) {
        const int64_t room =
            (int64_t)s.available - (s.lineEmpty ? 0 : s.line->usedWidth) - ctx->splitReserve;
        const size_t start = pos;
        int64_t width = 0;
        pos = pieceEnd(text, start, length, room, s.lineEmpty, widths, &width);
        if (pos > start) {
            leaf->width = (int32_t)width;
            placeInLine(ctx, slot, (int32_t)(x + pieceX), y);
            XPPLine *line = s.line;
            if (!line->split.leaf && !(start == 0 && pos == length)) {
                line->split.leaf = leaf;
                line->split.offset = (int32_t)start;
                line->split.length = (int32_t)(pos - start);
                line->split.x = pieceX;
                line->split.width = (int32_t)width;
            }
            if (start > 0) line->continuation = 1;
            pieceX = (int32_t)(pieceX + width);
        }
        if (pos < length || text[pos - 1] == '\n') {
            newLineAt(ctx, slot, x, y, 1);
            broke = 1;
        }
    }
    return broke;
}

} // namespace

/* ------------------------------------------------------------ ranges */

namespace {

/*
** The main slots from main on that are like the one placed (at y sameY,
** their boxes of shape sameShape) and fit the room on x alone: each x from
** the one before (the window's left edge, low, for the first) up to bound,
** its right edge short of high. Returns the first not taken: a slot out of
** order leaves the one before it to the slot by slot test, which its right
** edge waits for. farthest grows to the right edges taken. Out of line, so
** that the loop has the registers to itself.
*/
[[gnu::noinline]] BoxSlot *takeAlikeMain(BoxSlot *main, BoxSlot *mainEnd, int64_t low, int64_t bound, int64_t high,
                                         int64_t sameY, uint64_t sameShape, int64_t &farthest)
{
    constexpr ptrdiff_t kAhead = 8;
    BoxSlot *at = main;
    if (low >= bound) return at;
    BoxSlot *const fetchEnd = mainEnd - main > kAhead ? mainEnd - kAhead : main;
    int64_t last = low, lastRight = INT64_MIN, far = farthest;
    for (; at < mainEnd; at++) {
        if (at < fetchEnd) __builtin_prefetch(at[kAhead].box);
        const int64_t left = at->x;
        /* Left of the one before (or of the window), or at the bound. */
        if ((uint64_t)(left - last) >= (uint64_t)(bound - last)) {
            if (at > main && left < last) {
                farthest = far;
                return at - 1;
            }
            break;
        }
        const Box *b = at->box;
        if (at->y != sameY || !b || shapeOf(b) != sameShape || (b->flags & BOX_LINE_BREAK)) break;
        const int64_t right = left + widthOf(b);
        if (right >= high) break;
        if (lastRight > far) far = lastRight;
        last = left;
        lastRight = right;
    }
    farthest = lastRight > far ? lastRight : far;
    return at;
}

/*
** The slots of a range from main and deco on, in x order, as long as each
** fits the current line, which already holds something: placed as
** placeBox places them, since the cells of a long row fill line after line
** this way; a slot that only wants room starts the next line (from parent,
** at x, y) as the range's loop would start it. Stops at the first slot the
** loop must look at itself (one wider than a fresh line, a function's
** argument that does not fit, one with a forced break, or one whose
** coordinates would pass the limit), and leaves main and deco there. True
** when a line was started.
**
** A slot right of the window's left edge and below its top, as nearly every
** one of such a row is, leaves both edges where they are; then the right
** edge, used width, height and baseline placeBox would leave after a stretch
** of such slots follow from the largest right edge, bottom and top plus
** ascent among them. So a stretch keeps only those, in absolute x, and is
** settled into the line when a slot moves an edge (that one goes through
** placeBox) and at the end. Out of line: the breaker's ranges recurse as
** deep as the layout nests, and its locals would take stack at every level.
*/
[[gnu::noinline]] bool placeFittingRun(FmtInfo *ctx, LineBreakScratch &s, BoxSlot *parent, BoxSlot *&mainAt,
                                      BoxSlot *mainEnd, BoxSlot *&decoAt, BoxSlot *decoEnd, int32_t x, int32_t y)
{
    BoxSlot *main = mainAt, *deco = decoAt;
    constexpr int64_t kNone = INT64_MIN / 4;
    /* No slot's y is this: no slot is like one placed before. */
    constexpr int64_t kNoY = INT64_MIN;
    enum { kPlaced, kStop, kMovesEdge };
    /* A slot like one placed before, at its y, leaves the top, bottom and
       baseline as they are, and only its x is tested, against the room
       taken relative to x: a decoration that shows the same glyph (a row's
       commas, which share one) or a main slot whose box is as high and has
       the same ascent (the cells of a row of numbers). Kept from stretch to
       stretch and line to line while the line already holds what such a
       slot would add. */
    const Box *again = nullptr;
    int64_t againY = kNoY, againWidth = 0;
    int64_t sameY = kNoY;
    uint64_t sameShape = 0;
    int32_t againHeight = 0, againAscent = 0, sameHeight = 0, sameAscent = 0;
    /* A function's slots after its head start no line here. */
    const BoxSlot *const ownLines = parent->box->kind == FUNCTION ? parent->box->mainSlots : nullptr;
    /* Neither the level nor the margin changes here: every line this starts
       has the same indent. */
    const int32_t freshIndent = indentFor(ctx, s.level, s.margin);
    const int64_t freshRoom = (int64_t)pageWidth(ctx) - freshIndent;
    bool started = false;
    for (;;) {
        XPPLine *line = s.line;
        const int64_t originX = line->originX, available = s.available;
        bool placed = false;
        int ended = kStop;
        for (;;) {
            const int64_t leftEdge = originX + line->windowLeft, pastRoom = leftEdge + available;
            const int64_t windowTop = line->windowTop;
            int64_t bottom = s.bottom, rightmost = kNone, lowestBase = kNone;
            /* The x test is the full one when the room ends within the limit
               (a slot whose x passes the limit passes the room too) and its
               left edge is a 32-bit x (so is every x that fits). */
            const bool xAlone = pastRoom <= (int64_t)LAYOUT_MAX_EXTENT + 1 && leftEdge >= INT32_MIN;
            const int64_t low = leftEdge - x, high = pastRoom - x;
            int64_t farthest = kNone;
            /* What a slot at y + dy of this height and ascent would add to the
               line is there already. */
            auto held = [&](int64_t dy, int32_t height, int32_t ascent) {
                const int64_t sy = (int64_t)y + dy;
                if (!xAlone || sy > LAYOUT_MAX_EXTENT) return false;
                const int64_t top = (int32_t)sy;
                return top >= windowTop && top + height <= bottom && top + ascent - windowTop <= line->baseline;
            };
            if (againY != kNoY && !held(againY, againHeight, againAscent)) againY = kNoY;
            if (sameY != kNoY && !held(sameY, sameHeight, sameAscent)) sameY = kNoY;
            auto take = [&](const BoxSlot *child, bool decoration) {
                const Box *b = child->box;
                const int64_t sx = (int64_t)x + child->x, sy = (int64_t)y + child->y;
                if ((sx > sy ? sx : sy) > LAYOUT_MAX_EXTENT) return kStop;
                if (!b) return kPlaced;
                if (b->flags & BOX_LINE_BREAK) return kStop;
                const int64_t left = (int32_t)sx, right = left + widthOf(b);
                if (right >= pastRoom) return kStop;
                const int64_t top = (int32_t)sy;
                if (left < leftEdge || top < windowTop) return kMovesEdge;
                if (right > rightmost) rightmost = right;
                const int64_t base = top + (b->ascent > 0 ? b->ascent : 0);
                if (base > lowestBase) lowestBase = base;
                if (top + heightOf(b) > bottom) bottom = top + heightOf(b);
                if (!xAlone) return kPlaced;
                if (decoration) {
                    again = b;
                    againY = child->y;
                    againWidth = widthOf(b);
                    againHeight = heightOf(b);
                    againAscent = b->ascent > 0 ? b->ascent : 0;
                } else {
                    sameY = child->y;
                    sameShape = shapeOf(b);
                    sameHeight = heightOf(b);
                    sameAscent = b->ascent > 0 ? b->ascent : 0;
                }
                return kPlaced;
            };
            ended = kStop;
            for (;;) {
                if (xAlone && (againY != kNoY || deco == decoEnd) && (sameY != kNoY || main == mainEnd)) {
                    /* The slots like those placed, each list on its own as far
                       as its x keep their order, the slot it stops at too:
                       then the two lists come in the order of their x, a
                       decoration first on a tie. So the decorations are taken
                       as far as the room, then the main slots that come before
                       the first decoration not taken, then the decorations
                       that come before the first main slot not taken. Each
                       only widens the stretch. */
                    BoxSlot *decoStop = deco;
                    for (int64_t last = INT64_MIN, past = high - againWidth;
                         decoStop < decoEnd && decoStop->y == againY && decoStop->box == again; decoStop++) {
                        const int64_t left = decoStop->x;
                        if (left < last) {
                            decoStop--;
                            break;
                        }
                        if (left < low || left >= past) break;
                        last = left;
                    }
                    const int64_t decoStopX = decoStop < decoEnd ? decoStop->x : INT64_MAX;
                    main = takeAlikeMain(main, mainEnd, low, decoStopX < high ? decoStopX : high, high, sameY,
                                         sameShape, farthest);
                    if (main < mainEnd)
                        while (decoStop > deco && decoStop[-1].x > main->x) decoStop--;
                    if (decoStop > deco) {
                        const int64_t right = decoStop[-1].x + againWidth;
                        if (right > farthest) farthest = right;
                        deco = decoStop;
                    }
                }
                if (main < mainEnd && (deco == decoEnd || main->x < deco->x)) {
                    if ((ended = take(main, false)) != kPlaced) break;
                    main++;
                } else if (deco < decoEnd) {
                    if ((ended = take(deco, true)) != kPlaced) break;
                    deco++;
                } else {
                    ended = kStop;
                    break;
                }
            }
            if (farthest != kNone && x + farthest > rightmost) rightmost = x + farthest;
            if (rightmost != kNone) {
                placed = true;
                const int64_t right = rightmost - originX;
                if (right > line->windowRight) line->windowRight = (int32_t)right;
                int64_t used = right - line->windowLeft;
                if (used > pageWidth(ctx)) used = pageWidth(ctx);
                if (used > line->usedWidth) line->usedWidth = (int32_t)used;
                s.bottom = (int32_t)bottom;
                if (bottom - windowTop > line->height) line->height = (int32_t)(bottom - windowTop);
                if (lowestBase - windowTop > line->baseline) line->baseline = (int32_t)(lowestBase - windowTop);
            }
            if (ended != kMovesEdge) break;
            BoxSlot *&at = main < mainEnd && (deco == decoEnd || main->x < deco->x) ? main : deco;
            placeBox(ctx, s, at->box, (int32_t)((int64_t)x + at->x), (int32_t)((int64_t)y + at->y));
            placed = true;
            at++;
        }
        if (placed && s.nesting) line->continuation = 1;
        /* A slot that stopped the line only for want of room starts the next
           one when it fits there, as the range's loop would start it. */
        if (ended != kStop || (main == mainEnd && deco == decoEnd)) break;
        const bool isMain = main < mainEnd && (deco == decoEnd || main->x < deco->x);
        BoxSlot *&at = isMain ? main : deco;
        const Box *b = at->box;
        const int64_t sx = (int64_t)x + at->x, sy = (int64_t)y + at->y;
        if (!b || (b->flags & BOX_LINE_BREAK) || (sx > sy ? sx : sy) > LAYOUT_MAX_EXTENT) break;
        if ((ownLines && !(isMain && at == ownLines)) || widthOf(b) >= freshRoom) break;
        /* newLineAt, with the indent worked out once a run */
        if (!s.lineEmpty) started = true;
        startLineIndented(ctx, s, 0, freshIndent, (int32_t)freshRoom);
        reorigin(ctx, parent, x, y);
        placeBox(ctx, s, b, (int32_t)sx, (int32_t)sy);
        at++;
    }
    mainAt = main;
    decoAt = deco;
    return started;
}

} // namespace


int breakSlotRange(FmtInfo *ctx, BoxSlot *parent, int32_t x, int32_t y, int mainCount, int decoCount,
                   int firstMain, int firstDeco, int force)
{
    Box *box = parent->box;
    if (!box) return 0;
    if (firstMain < 0 || firstMain + mainCount > box->mainCount) mainCount = 0;
    if (firstDeco < 0 || firstDeco + decoCount > box->decoCount) decoCount = 0;
    /* An empty range starts nowhere: no offset from a null slot array. */
    if (mainCount <= 0) mainCount = firstMain = 0;
    if (decoCount <= 0) decoCount = firstDeco = 0;
    LineBreakScratch &s = scratchOf(ctx);
    int reported = 0;
    BoxSlot *main = box->mainSlots + firstMain, *mainEnd = main + mainCount;
    BoxSlot *deco = box->decoSlots + firstDeco, *decoEnd = deco + decoCount;
    while (main < mainEnd || deco < decoEnd) {
        if (!force && !s.lineEmpty) {
            if (placeFittingRun(ctx, s, parent, main, mainEnd, deco, decoEnd, x, y)) reported = 1;
            if (main == mainEnd && deco == decoEnd) break;
        }
        const bool takeMain = main < mainEnd && (deco == decoEnd || main->x < deco->x);
        BoxSlot *child = takeMain ? main++ : deco++;
        const bool isHead = takeMain && child == box->mainSlots;
        const int32_t cx = addExtents(x, child->x), cy = addExtents(y, child->y);
        Box *b = child->box;
        if (!force) {
            if (!b) continue;
            if (!(b->flags & BOX_LINE_BREAK)) {
                if (fitsLine(ctx, cx, (int64_t)cx + widthOf(b))) {
                    placeBox(ctx, s, b, cx, cy);
                    continue;
                }
                const bool functionArgument = box->kind == FUNCTION && !isHead;
                if (!functionArgument && fitsFreshLine(ctx, cx, (int64_t)cx + widthOf(b))) {
                    if (newLineAt(ctx, parent, x, y)) reported = 1;
                    placeBox(ctx, s, b, cx, cy);
                    continue;
                }
            }
        }
        if (breakSlot(ctx, child, cx, cy, force) & 0xFF) {
            reorigin(ctx, parent, x, y);
            reported = 1;
        }
    }
    return reported;
}

int breakChildren(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y)
{
    return breakSlotRange(ctx, slot, x, y, slot->box->mainCount, slot->box->decoCount, 0, 0, 0);
}

/* ------------------------------------------------------------ by kind */

namespace {

/* The stretch slots cover, from the leftmost to the right edge of the
   rightmost; whether any holds a forced break. */
struct Span {
    int64_t left = INT64_MAX, right = INT64_MIN;
    bool forced = false;
    void add(const BoxSlot *s, int32_t x)
    {
        if (!s || !s->box) return;
        const int64_t l = (int64_t)x + s->x;
        if (l < left) left = l;
        if (l + widthOf(s->box) > right) right = l + widthOf(s->box);
        if (s->box->flags & BOX_LINE_BREAK) forced = true;
    }
    bool empty() const { return left > right; }
};

/*
** A group of slots that fits the current line, placed as one box: true
** when it was. Slot by slot, placeBox would leave the line's left edge and
** top where they are when the line holds something already and every slot
** lies right of the one and below the other, as the terms of a sum after
** the first do. Then the right edge, bottom, used width, height and
** baseline the slots leave are the largest of theirs, so they are found
** first and stored once; otherwise false, and nothing was changed.
*/
bool placeGroupAtOnce(FmtInfo *ctx, LineBreakScratch &s, const Box *box, int32_t x, int32_t y, const Span &span,
                      int mainCount, int decoCount, int firstMain, int firstDeco)
{
    XPPLine *line = s.line;
    if (s.lineEmpty || span.left - line->originX < line->windowLeft) return false;
    const int64_t windowTop = line->windowTop;
    int64_t bottom = s.bottom, base = INT64_MIN;
    auto take = [&](const BoxSlot *slot) {
        const Box *b = slot->box;
        if (!b) return true;
        const int64_t top = (int64_t)y + slot->y;
        if (top < windowTop) return false;
        if (top + heightOf(b) > bottom) bottom = top + heightOf(b);
        const int64_t baseline = top + (b->ascent > 0 ? b->ascent : 0);
        if (baseline > base) base = baseline;
        return true;
    };
    for (int i = 0; i < mainCount; i++)
        if (!take(&box->mainSlots[firstMain + i])) return false;
    for (int i = 0; i < decoCount; i++)
        if (!take(&box->decoSlots[firstDeco + i])) return false;
    if (span.empty()) return true;
    const int64_t right = span.right - line->originX;
    if (right > line->windowRight) line->windowRight = (int32_t)right;
    s.bottom = (int32_t)bottom;
    int64_t used = right - line->windowLeft;
    if (used > pageWidth(ctx)) used = pageWidth(ctx);
    if (used > line->usedWidth) line->usedWidth = (int32_t)used;
    if (bottom - windowTop > line->height) line->height = (int32_t)(bottom - windowTop);
    if (base - windowTop > line->baseline) line->baseline = (int32_t)(base - windowTop);
    if (s.nesting) line->continuation = 1;
    return true;
}

/* Places a group of slots whole when it fits the line, on a new line when
   it fits one, else breaks it as a range. */
int placeGroup(FmtInfo *ctx, BoxSlot *parent, int32_t x, int32_t y, const Span &span, int mainCount,
               int decoCount, int firstMain, int firstDeco)
{
    int reported = 0;
    if (!span.empty() && !span.forced) {
        if (!fitsLine(ctx, span.left, span.right) && fitsFreshLine(ctx, span.left, span.right) &&
            newLineAt(ctx, parent, x, y))
            reported = 1;
        if (fitsLine(ctx, span.left, span.right)) {
            Box *box = parent->box;
            LineBreakScratch &scratch = scratchOf(ctx);
            if (placeGroupAtOnce(ctx, scratch, box, x, y, span, mainCount, decoCount, firstMain, firstDeco))
                return reported;
            for (int i = 0; i < mainCount; i++) {
                const BoxSlot *s = &box->mainSlots[firstMain + i];
                if (s->box) placeBox(ctx, scratch, s->box, x + s->x, y + s->y);
            }
            for (int i = 0; i < decoCount; i++) {
                const BoxSlot *s = &box->decoSlots[firstDeco + i];
                if (s->box) placeBox(ctx, scratch, s->box, x + s->x, y + s->y);
            }
            return reported;
        }
    }
    return breakSlotRange(ctx, parent, x, y, mainCount, decoCount, firstMain, firstDeco, 0) | reported;
}

} // namespace

namespace {

/* Sums with fewer terms were laid out recently enough to be in the cache. */
constexpr int kFetchTermsFrom = 1 << 12;
/* How many terms ahead a long sum's boxes are asked for. */
constexpr int kTermsAhead = 16;

/* The extents the breaker reads of a box, asked of the cache: they may
   straddle two lines. */
inline void fetchExtents(const BoxSlot &slot)
{
    if (const Box *b = slot.box) {
        __builtin_prefetch(b);
        __builtin_prefetch(&b->ascent + 1);
    }
}

} // namespace

int breakSum(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y)
{
    Box *box = slot->box;
    const int terms = box->mainCount / 2;
    const bool code = terms > 0 && box->decoCount >= 2 * terms;
    /* The terms of a long sum were laid out long before it is broken: each
       term's boxes are asked for some terms ahead, or the first read of
       every term waits for memory. */
    const int fetchEnd = terms >= kFetchTermsFrom ? terms - kTermsAhead : 0;
    int reported = 0;
    for (int k = 0; k < terms; k++) {
        const int firstDeco = code ? 2 * k : k;
        const int decos = code ? 2 : (k < box->decoCount ? 1 : 0);
        if (k < fetchEnd) {
            const int ahead = k + kTermsAhead;
            fetchExtents(box->mainSlots[2 * ahead]);
            fetchExtents(box->mainSlots[2 * ahead + 1]);
            const int aheadDeco = code ? 2 * ahead : ahead, decosAhead = code ? 2 : 1;
            for (int i = 0; i < decosAhead && aheadDeco + i < box->decoCount; i++)
                fetchExtents(box->decoSlots[aheadDeco + i]);
        }
        Span span;
        span.add(&box->mainSlots[2 * k], x);
        span.add(&box->mainSlots[2 * k + 1], x);
        for (int i = 0; i < decos; i++) span.add(&box->decoSlots[firstDeco + i], x);
        reported |= placeGroup(ctx, slot, x, y, span, 2, decos, 2 * k, firstDeco);
    }
    if (box->mainCount % 2)
        reported |= breakSlotRange(ctx, slot, x, y, 1, 0, box->mainCount - 1, 0, 0);
    return reported;
}

int breakExpSeq(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y)
{
    Box *box = slot->box;
    if (box->decoCount == 0) return breakChildren(ctx, slot, x, y);
    int reported = 0;
    for (int i = 0; i < box->mainCount; i++) {
        const int decos = i < box->decoCount && i < box->mainCount - 1 ? 1 : 0;
        if (i == box->mainCount - 1) {
            reported |= breakSlotRange(ctx, slot, x, y, 1, 0, i, 0, 0);
            break;
        }
        Span span;
        span.add(&box->mainSlots[i], x);
        if (decos) span.add(&box->decoSlots[i], x);
        reported |= placeGroup(ctx, slot, x, y, span, 1, decos, i, i);
    }
    return reported;
}

namespace {

bool isCompoundStatement(const Box *b)
{
    return b && (b->kind == FOR || b->kind == IF || b->kind == TRY);
}

} // namespace

int breakStatSeq(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y)
{
    Box *box = slot->box;
    for (int i = 0; i < box->mainCount; i++) {
        newLineAt(ctx, slot, x, y);
        const bool deeper = !isCompoundStatement(box->mainSlots[i].box);
        if (deeper) setLevel(ctx, 1);
        const int decos = i < box->decoCount ? 1 : 0;
        breakSlotRange(ctx, slot, x, y, 1, decos, i, i, i > 0 && !ctx->compactdisplay);
        if (deeper) setLevel(ctx, -1);
    }
    return 1;
}

int breakIf(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y)
{
    Box *box = slot->box;
    if (box->mainCount == 2 && box->decoCount == 1) {
        newLineAt(ctx, slot, x, y);
        breakChildren(ctx, slot, x, y);
        return 1;
    }
    const int force = !ctx->compactdisplay;
    const int pairs = (box->decoCount - 1) / 2;
    int m = 0, d = 0;
    for (int j = 0; j < pairs && m + 1 < box->mainCount; j++, m += 2, d += 2) {
        newLineAt(ctx, slot, x, y);
        breakSlotRange(ctx, slot, x, y, 1, 2, m, d, 0);
        setLevel(ctx, 1);
        breakSlotRange(ctx, slot, x, y, 1, 0, m + 1, 0, force);
        setLevel(ctx, -1);
    }
    if (m < box->mainCount && d < box->decoCount - 1) {
        newLineAt(ctx, slot, x, y);
        breakSlotRange(ctx, slot, x, y, 0, 1, 0, d, 0);
        setLevel(ctx, 1);
        breakSlotRange(ctx, slot, x, y, 1, 0, m, 0, force);
        setLevel(ctx, -1);
    }
    newLineAt(ctx, slot, x, y);
    breakSlotRange(ctx, slot, x, y, 0, 1, 0, box->decoCount - 1, 0);
    return 1;
}

int breakFor(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y)
{
    Box *box = slot->box;
    if (box->mainCount < 1 || box->decoCount < 2) return breakChildren(ctx, slot, x, y);
    const Box *last = box->decoSlots[box->decoCount - 1].box;
    const bool until = last && last->kind == 198;
    const int body = box->mainCount - (until ? 2 : 1);
    if (body < 0) return breakChildren(ctx, slot, x, y);
    newLineAt(ctx, slot, x, y);
    breakSlotRange(ctx, slot, x, y, body, box->decoCount - 1, 0, 0, 0);
    setLevel(ctx, 1);
    breakSlotRange(ctx, slot, x, y, 1, 0, body, 0, !ctx->compactdisplay && box->mainSlots[body].box);
    setLevel(ctx, -1);
    newLineAt(ctx, slot, x, y);
    breakSlotRange(ctx, slot, x, y, until ? 1 : 0, 1, body + 1, box->decoCount - 1, 0);
    return 1;
}

int breakTry(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y)
{
    Box *box = slot->box;
    if (box->mainCount < 1 || box->decoCount < 2) return breakChildren(ctx, slot, x, y);
    const int force = !ctx->compactdisplay;
    auto block = [&](int m) {
        setLevel(ctx, 1);
        breakSlotRange(ctx, slot, x, y, 1, 0, m, 0, force);
        setLevel(ctx, -1);
    };
    newLineAt(ctx, slot, x, y);
    breakSlotRange(ctx, slot, x, y, 0, 1, 0, 0, 0);
    block(0);
    int m = 1, d = 1;
    while (m < box->mainCount && d < box->decoCount - 1) {
        const Box *keyword = box->decoSlots[d].box;
        newLineAt(ctx, slot, x, y);
        if (keyword && keyword->kind == 210 && m + 1 < box->mainCount && d + 1 < box->decoCount - 1) {
            breakSlotRange(ctx, slot, x, y, 1, 2, m, d, 0);
            block(m + 1);
            m += 2;
            d += 2;
        } else {
            breakSlotRange(ctx, slot, x, y, 0, 1, 0, d, 0);
            block(m);
            m += 1;
            d += 1;
        }
    }
    newLineAt(ctx, slot, x, y);
    breakSlotRange(ctx, slot, x, y, 0, 1, 0, box->decoCount - 1, 0);
    return 1;
}

int breakProc(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y)
{
    Box *box = slot->box;
    if (box->mainCount != 13 || box->decoCount != 12) return breakChildren(ctx, slot, x, y);
    LineBreakScratch &s = scratchOf(ctx);
    const bool compact = ctx->compactdisplay;
    s.nesting++;
    const int headerDepth = compact ? 0 : 2;
    setLevel(ctx, headerDepth);
    breakSlotRange(ctx, slot, x, y, 4, 10, 0, 0, 0);
    setLevel(ctx, -headerDepth);
    const int declDepth = compact ? 0 : 1;
    for (int i = 4; i <= 10; i++) {
        if (!box->mainSlots[i].box) continue;
        setLevel(ctx, declDepth);
        newLineAt(ctx, slot, x, y);
        breakSlotRange(ctx, slot, x, y, 1, 0, i, 0, 0);
        setLevel(ctx, -declDepth);
    }
    setLevel(ctx, 1);
    newLineAt(ctx, slot, x, y);
    /* The body, or the placeholder a body without statements has. */
    breakSlotRange(ctx, slot, x, y, 1, 1, 11, 10, !compact && box->mainSlots[11].box);
    setLevel(ctx, -1);
    newLineAt(ctx, slot, x, y);
    breakSlotRange(ctx, slot, x, y, 0, 1, 0, 11, 0);
    if (BoxSlot *trailing = &box->mainSlots[12]; trailing->box) {
        const int32_t tx = addExtents(x, trailing->x), ty = addExtents(y, trailing->y);
        if (!isCompositeKind(trailing->box->kind) || trailing->box->decoCount > 0) {
            newLineAt(ctx, slot, x, y);
            breakSlotRange(ctx, slot, x, y, 1, 0, 12, 0, 0);
        }
        for (int i = 0; isCompositeKind(trailing->box->kind) && trailing->box->decoCount == 0 &&
                        i < trailing->box->mainCount; i++) {
            newLineAt(ctx, trailing, tx, ty);
            breakSlotRange(ctx, trailing, tx, ty, 1, 0, i, 0, 0);
        }
    }
    s.nesting--;
    return 1;
}

int breakLabelledRoot(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y)
{
    Box *box = slot->box;
    LineBreakScratch &s = scratchOf(ctx);
    const size_t before = (size_t)s.lineCount - (s.lineEmpty ? 1 : 0);
    breakSlotRange(ctx, slot, x, y, box->mainCount > 0 ? 1 : 0, 0, 0, 0, 0);
    for (int i = 1; i < box->mainCount; i++) {
        s.margin = ctx->firstIndent;
        newLineAt(ctx, slot, x, y, 0);
        s.margin = ctx->continuationIndent;
        s.line->y = 3 * ctx->lineSpacing;
        breakSlotRange(ctx, slot, x, y, 1, 0, i, 0, 0);
    }
    const size_t made = (size_t)s.lineCount - before;
    if (made == (size_t)box->mainCount && ctx->layout) ctx->layout->alignMode = XPP_ALIGN_CENTRED;
    return 1;
}

int breakGrid(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y)
{
    Box *box = slot->box;
    for (int i = 0; i < box->mainCount; i++) {
        newLineAt(ctx, slot, x, y);
        breakSlotRange(ctx, slot, x, y, 1, 0, i, 0, 0);
    }
    return 1;
}

int breakCases(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y)
{
    Box *box = slot->box;
    if (box->mainCount > 0) breakSlotRange(ctx, slot, x, y, 1, box->decoCount > 0 ? 1 : 0, 0, 0, 0);
    for (int i = 1; i < box->mainCount; i++) {
        newLineAt(ctx, slot, x, y);
        breakSlotRange(ctx, slot, x, y, 1, 0, i, 0, 0);
    }
    return 1;
}

namespace {

/* Tables and arrays: the head and the first row, each further row on a
   line of its own, then the closing part. */
int breakTable(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y)
{
    Box *box = slot->box;
    int first = box->decoCount >= 6 ? box->decoCount - 4 : 1;
    if (first > box->mainCount) first = box->mainCount;
    const int closing = box->decoCount >= 2 ? 2 : box->decoCount;
    breakSlotRange(ctx, slot, x, y, first, box->decoCount - closing, 0, 0, 0);
    for (int i = first; i < box->mainCount; i++) {
        newLineAt(ctx, slot, x, y);
        breakSlotRange(ctx, slot, x, y, 1, 0, i, 0, 0);
    }
    newLineAt(ctx, slot, x, y);
    breakSlotRange(ctx, slot, x, y, 0, closing, 0, box->decoCount - closing, 0);
    return 1;
}

} // namespace

namespace {

/* Whether a box has the slots its kind's breaker walks; one that does not
   (from a formatter that shapes it otherwise) is broken slot by slot, so
   that no box is left out of the lines. */
bool hasBreakerShape(const Box *b)
{
    const int m = b->mainCount, d = b->decoCount;
    switch (b->kind) {
    case SUM: return m % 2 == 0 && (d == m / 2 || d == m);
    case EXPSEQ: return d == 0 || d == m - 1;
    case STATSEQ: return d == m || d == m - 1 || (m == 0 && d == 0);
    case IF: return (m == 2 && d == 1) || (m >= 2 && d == m + 1);
    case FOR: {
        if (m < 1) return false;
        const Box *last = d > 0 ? b->decoSlots[d - 1].box : nullptr;
        const bool until = last && last->kind == 198;
        return until ? d == m && m >= 2 : d == m + 1;
    }
    case TRY: return m >= 1 && d == m + 1;
    case PROC: case MODDEF: case MODULE: return m == 13 && d == 12;
    case BOX_GRID: case BOX_LABELLED_ROOT: return d == 0;
    case BOX_CASES: return d <= 1 && (m > 0 || d == 0);
    default: return true;
    }
}

} // namespace

int breakSlot(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y, int force)
{
    Box *box = slot ? slot->box : nullptr;
    if (!box) return 0;
    if (!force && !(box->flags & BOX_LINE_BREAK) && fitsLine(ctx, x, (int64_t)x + widthOf(box))) {
        placeInLine(ctx, slot, x, y);
        return 0;
    }
    if (box->flags & BOX_MAY_OVERRUN && widthOf(box) < freshLineRoom(ctx)) {
        newLineAt(ctx, slot, x, y);
        placeInLine(ctx, slot, x, y);
        return 1;
    }
    if (isTextLeafKind(box->kind)) return breakTextLeaf(ctx, slot, x, y);
    if (box->kind >= GLYPH_FIRST) {
        /* The caret lies on its base's last column and needs no room of its
           own: taken here, on a line too narrow for the base, it would widen
           that line over the base, which the next line shows again. Where the
           base goes, the renderer finds the caret. */
        if (box->kind == GLYPH_CONTINUATION_CARET) return 0;
        placeInLine(ctx, slot, x, y);
        return 0;
    }
    if (!hasBreakerShape(box)) return breakChildren(ctx, slot, x, y);
    switch (box->kind) {
    case SUM: return breakSum(ctx, slot, x, y);
    case EXPSEQ: return breakExpSeq(ctx, slot, x, y);
    case PROC: case MODDEF: case MODULE: return breakProc(ctx, slot, x, y);
    case FOR: return breakFor(ctx, slot, x, y);
    case IF: return breakIf(ctx, slot, x, y);
    case STATSEQ: return breakStatSeq(ctx, slot, x, y);
    case TRY: return breakTry(ctx, slot, x, y);
    case BOX_GRID: return breakGrid(ctx, slot, x, y);
    case BOX_TABLE: case BOX_ARRAY: return breakTable(ctx, slot, x, y);
    case BOX_LABELLED_ROOT: return breakLabelledRoot(ctx, slot, x, y);
    case BOX_CASES: return breakCases(ctx, slot, x, y);
    default: return breakChildren(ctx, slot, x, y);
    }
}

/* ------------------------------------------------------------ the entry */

namespace {

/* Step 5: y and x offsets of every line. */
void finalPass(FmtInfo *ctx, XPPLayout *layout)
{
    const int32_t spacing = ctx->lineSpacing, width = pageWidth(ctx);
    const int32_t n = layout->lineCount;
    int64_t running = 0;
    for (int32_t i = 0; i < n; i++) {
        XPPLine *line = layout->lines[i];
        if (i == 0) {
            line->y = spacing;
            running = 2 * (int64_t)spacing + line->height;
        } else {
            line->y = (int32_t)(running + line->y);
            running += (int64_t)(line->y - running) + line->height + spacing;
        }
    }
    layout->totalHeight = running > LAYOUT_MAX_EXTENT ? LAYOUT_MAX_EXTENT : (int32_t)running;
    const int32_t amount = ctx->indentamount;
    /* In 64 bits, as breakLines takes the cap: a caller may pass any page
       width, up to the largest int. */
    const int64_t cap = ctx->device->kind != 0 ? 2 * (int64_t)width / 3 : INT32_MAX;
    for (int32_t i = 0; i < n; i++) {
        XPPLine *line = layout->lines[i];
        const int32_t half = (int32_t)(((int64_t)width - line->usedWidth) / 2);
        switch (layout->alignMode) {
        case XPP_ALIGN_INDENTED: {
            /* The cap the lines were broken under holds where they are drawn. */
            const int64_t indent = (int64_t)line->indentLevel * amount;
            line->xOffset = (int32_t)(indent > cap ? cap : indent);
            break;
        }
        case XPP_ALIGN_CENTRED:
            line->xOffset = i == 0 ? half : line->xOffset + half;
            break;
        default:
            if (n == 1) line->xOffset = half;
            break;
        }
    }
}

} // namespace

XPPErrorCode breakLines(FmtInfo *ctx)
{
    XPPLayout *layout = ctx->layout;
    if (!layout) return ctx->errorCode = XPP_INVALID_ARGUMENTS;
    LineBreakScratch scratch;
    scratch.indentAmount = ctx->indentamount;
    /* asked for every line and every group a fresh line might take */
    scratch.indentCap = ctx->device->kind != 0 ? 2 * (int64_t)pageWidth(ctx) / 3 : INT64_MAX;
    scratch.margin = ctx->firstIndent;
    ctx->lineState = &scratch;
    layout->lineCount = 0;
    layout->lines = nullptr;
    XPPErrorCode code = runAbandonable([&] {
        layout->alignMode = XPP_ALIGN_AS_BROKEN;
        appendLine(ctx);
        startLine(ctx, 0);
        scratch.margin = ctx->continuationIndent;
        XPPLine *first = scratch.line;
        first->startSlot = &layout->root;
        first->originX = first->originY = 0;
        breakSlot(ctx, &layout->root, 0, 0, !ctx->compactdisplay);
        layout->lines = listLines(ctx, scratch);
        layout->lineCount = (int32_t)scratch.lineCount;
        finalPass(ctx, layout);
    });
    ctx->lineState = nullptr;
    if (code != XPP_OK) {
        layout->lineCount = 0;
        layout->lines = nullptr;
        ctx->errorCode = code;
    }
    return code;
}
