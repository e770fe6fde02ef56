/*
** Marks: where a point of a displayed line falls in the box tree of a
** formatted, line-broken expression, for a graphical front end that lets the
** user point into its display.
**
** A mark is a chain of heap nodes from the root box down to a leaf or glyph
** (or to a composite where no child was near), each naming the slot it goes
** on through; the last node holds the character offset and its x within the
** leaf. Marks are the front end's: it frees them with deleteXPPMark, and
** they refer to the boxes of one layout, so they die with its next FormatDAG
** or LineBreak.
**
** A point is taken to the nearest child at every level and clamped into it,
** so every point of a line gives a mark, even one between boxes, left of
** the line's indent or right of its end (which is the line's own last
** position, never one of the next line that continues the row). Positions go back the same way: resolveXPPMark adds up
** the slot offsets the chain passes, so a mark set at a point resolves to
** the character boundary nearest to it.
**
** The line number comes from the caller and is checked against the line
** count, never used to read past the line array.
*/
#include <string.h>

#include "core/utf8.h"
#include "layout/layout_internal.h"

namespace {

/* The line of that number in the context's broken layout, or null. */
const XPPLine *lineOf(const FmtInfo *ctx, int line)
{
    if (!ctx || !ctx->layout || !ctx->layout->lines || line < 0 || line >= ctx->layout->lineCount) return nullptr;
    return ctx->layout->lines[line];
}

/* The x offset a line is shown at, as marks count it. */
int64_t lineIndent(const FmtInfo *ctx, const XPPLine *line)
{
    return (int64_t)line->indentLevel * ctx->indentamount;
}

int64_t widthOf(const Box *b) { return b->width > 0 ? b->width : 0; }
int64_t heightOf(const Box *b) { return b->height > 0 ? b->height : 0; }

/* Whether a box is a place a mark can go into: a leaf or glyph, a composite
   that has children, or an expression sequence (which may be empty). */
bool markable(const Box *b)
{
    if (!b) return false;
    if (!isCompositeKind(b->kind)) return true;
    return b->mainCount > 0 || b->decoCount > 0 || b->kind == EXPSEQ;
}

/* Whether a walk from leaf to leaf can go into a box: a leaf or glyph, a
   composite with operands, or an expression sequence. */
bool enterable(const Box *b)
{
    if (!b) return false;
    return !isCompositeKind(b->kind) || b->mainCount > 0 || b->kind == EXPSEQ;
}

/* nearestSlot with the squared distance in full. */
int nearestSlotWide(const BoxSlot *slots, int count, int64_t x, int64_t y, uint64_t *distance)
{
    int best = -1;
    uint64_t bestDistance = UINT64_MAX;
    for (int i = 0; slots && i < count; i++) {
        const BoxSlot &s = slots[i];
        if (!markable(s.box)) continue;
        const int64_t w = widthOf(s.box), h = heightOf(s.box);
        if (x >= s.x && x < s.x + w && y >= s.y && y < s.y + h) {
            *distance = 0;
            return i;
        }
        const int64_t dx = x - (s.x + w / 2), dy = y - (s.y + h / 2);
        /* Extents stay below 2^26 and points are clamped into the layout's
           reach, so neither square overflows. */
        const uint64_t d = (uint64_t)(dx * dx) + (uint64_t)(dy * dy);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    *distance = bestDistance;
    return best;
}

/* A point far outside the layout behaves as one on its edge: keeps the
   squares of nearestSlotWide small. */
int64_t clampCoordinate(int64_t v)
{
    const int64_t reach = (int64_t)LAYOUT_MAX_EXTENT * 4;
    return v < -reach ? -reach : v > reach ? reach : v;
}

XPPMarkNode *newNode(Box *box, XPPMarkNode *prev)
{
    XPPMarkNode *node = static_cast<XPPMarkNode *>(layoutHeapAlloc(sizeof(XPPMarkNode)));
    if (!node) return nullptr;
    node->box = box;
    node->prev = prev;
    if (prev) prev->next = node;
    return node;
}

/* Frees node and everything below it. */
void freeChain(XPPMarkNode *node)
{
    while (node) {
        XPPMarkNode *next = node->next;
        layoutFree(node);
        node = next;
    }
}

/* The byte length of the UTF-8 character at text[i] (at least 1, never past
   end), so that a mark never falls inside a character. */
size_t characterLength(const char *text, size_t i, size_t end)
{
    return utf8CharacterBytes(text, end, i);
}

/* The end node in a text leaf for x relative to the leaf: before the first
   character whose middle lies right of x. A leaf the line cuts is counted
   from the piece the line shows, and not past it. */
void placeInLeaf(FmtInfo *ctx, XPPMarkNode *node, const XPPLine *line, int64_t x)
{
    const Box *leaf = node->box;
    const char *text = leaf->text;
    size_t i = 0, end = text ? strlen(text) : 0;
    int64_t run = 0;
    if (line && line->split.leaf == leaf && text) {
        const size_t offset = line->split.offset > 0 ? (size_t)line->split.offset : 0;
        const size_t length = line->split.length > 0 ? (size_t)line->split.length : 0;
        i = offset < end ? offset : end;
        if (length < end - i) end = i + length;
        run = line->split.x;
    }
    while (i < end) {
        const size_t n = characterLength(text, i, end);
        int64_t w = 0;
        for (size_t k = 0; k < n; k++)
            w += ctx->device->charWidth(ctx, (unsigned char)text[i + k], leaf->style, BoxLevel(leaf));
        if (run + w / 2 > x) break;
        run += w;
        i += n;
    }
    node->index = (int32_t)i;
    node->xOffset = clampToInt32(run);
}

/* The neighbour of the node's slot among its box's main slots in the
   direction (1 next, 0 previous) that a mark can go into, or -1. A node on a
   decoration looks for the main slots beside the decoration by x. */
int neighbourSlot(const XPPMarkNode *node, int direction)
{
    const Box *box = node->box;
    if (!box || !box->mainSlots) return -1;
    int from;
    if (node->isMain) {
        from = node->index;
    } else {
        const BoxSlot *deco = markNodeSlot(node);
        if (!deco) return -1;
        /* The last main slot left of the decoration stands for it. */
        from = -1;
        for (int i = 0; i < box->mainCount; i++)
            if (box->mainSlots[i].box && box->mainSlots[i].x < deco->x) from = i;
        if (direction == 0) from++;
    }
    const int step = direction == 1 ? 1 : -1;
    for (int i = from + step; i >= 0 && i < box->mainCount; i += step)
        if (enterable(box->mainSlots[i].box)) return i;
    return -1;
}

/* The first (direction 1) or last (direction 0) main slot of the box that a
   walk down can enter, or -1. */
int outerSlot(const Box *box, int direction)
{
    if (!box || !box->mainSlots) return -1;
    const int count = box->mainCount;
    for (int k = 0; k < count; k++) {
        const int i = direction == 1 ? k : count - 1 - k;
        if (enterable(box->mainSlots[i].box)) return i;
    }
    return -1;
}

} // namespace

/* ------------------------------------------------------------ mark nodes */

extern "C" int markAtMainSlot(const XPPMarkNode *node) { return node && !node->isEnd && node->isMain; }

extern "C" int markAtDecoration(const XPPMarkNode *node) { return node && !node->isEnd && !node->isMain; }

extern "C" BoxSlot *markNodeSlot(const XPPMarkNode *node)
{
    if (!node || !node->box || node->index < 0) return nullptr;
    const Box *box = node->box;
    if (!isCompositeKind(box->kind)) return nullptr;
    if (node->isMain) return box->mainSlots && node->index < box->mainCount ? &box->mainSlots[node->index] : nullptr;
    return box->decoSlots && node->index < box->decoCount ? &box->decoSlots[node->index] : nullptr;
}

extern "C" int nearestSlot(const BoxSlot *slots, int count, int x, int y, uint32_t *distance)
{
    uint64_t d = 0;
    const int i = nearestSlotWide(slots, count, x, y, &d);
    if (distance) *distance = i < 0 ? 0xFFFFFFFFu : d >= 0xFFFFFFFFu ? 0xFFFFFFFEu : (uint32_t)d;
    return i;
}

/* ------------------------------------------------------------ marks */

extern "C" XPPMarkNode *setXPPMark(FmtInfo *ctx, XPPMarkNode *outer, int line, int x, int y, int preferMain)
{
    const XPPLine *ln = lineOf(ctx, line);
    if (!ln || !ctx->layout->root.box) return nullptr;
    const BoxSlot &root = ctx->layout->root;
    const int64_t indent = lineIndent(ctx, ln);
    int64_t px = (int64_t)ln->windowLeft + ln->originX + (x > indent ? x : indent) - indent - root.x;
    /* Right of the line's end is its last position, not the next line's
       first: the lines are windows of one long row. */
    const int64_t lastX = (int64_t)ln->originX + ln->windowRight - 1 - root.x;
    if (ln->windowRight > ln->windowLeft && px > lastX) px = lastX;
    int64_t py = (int64_t)y + ln->windowTop - root.y;
    px = clampCoordinate(px);
    py = clampCoordinate(py);

    XPPMarkNode *first = nullptr, *node = nullptr;
    Box *box = root.box;
    /* Each level is one slot deeper in a finite tree, so the walk ends. */
    for (;;) {
        XPPMarkNode *made = newNode(box, node);
        if (!made) {
            freeChain(first);
            return nullptr;
        }
        if (!first) first = made;
        node = made;
        const BoxVariant variant = boxVariantOfKind(box->kind);
        if (variant == BOX_VARIANT_GLYPH) {
            node->isEnd = 1;
            const int64_t w = widthOf(box);
            node->index = px >= w / 2 ? 1 : 0;
            node->xOffset = node->index ? clampToInt32(w) : 0;
            break;
        }
        if (variant == BOX_VARIANT_LEAF) {
            node->isEnd = 1;
            placeInLeaf(ctx, node, ln, px);
            break;
        }
        uint64_t mainDistance = 0, decoDistance = 0;
        const int m = nearestSlotWide(box->mainSlots, box->mainCount, px, py, &mainDistance);
        const int d = nearestSlotWide(box->decoSlots, box->decoCount, px, py, &decoDistance);
        if (m < 0 && d < 0) {
            node->isEnd = 1;
            break;
        }
        const bool caret = d >= 0 && box->decoSlots[d].box->kind == GLYPH_CONTINUATION_CARET;
        const bool takeMain = m >= 0 && (d < 0 || (preferMain && caret) || mainDistance <= decoDistance);
        const BoxSlot &s = takeMain ? box->mainSlots[m] : box->decoSlots[d];
        node->index = takeMain ? m : d;
        node->isMain = takeMain ? 1 : 0;
        /* A point beside the slot's box counts as on its nearest edge. */
        const int64_t right = s.x + widthOf(s.box) - 1, bottom = s.y + heightOf(s.box) - 1;
        if (px > right) px = right;
        if (px < s.x) px = s.x;
        if (py > bottom) py = bottom;
        if (py < s.y) py = s.y;
        px -= s.x;
        py -= s.y;
        box = s.box;
    }
    if (outer) {
        freeChain(outer->next);
        outer->next = first;
        first->prev = outer;
    }
    return first;
}

extern "C" void resolveXPPMark(FmtInfo *ctx, XPPMark *mark, int line, int *outX, int *outY, int *outKind,
                               int *outValue)
{
    const XPPLine *ln = lineOf(ctx, line);
    if (!ln || !mark) return;
    XPPMarkPosition p;
    if (!markLinePosition(ctx, mark, ln, &p)) return;
    if (outX) *outX = p.x;
    if (outY) *outY = p.y;
    if (outKind) *outKind = p.kind;
    if (outValue) *outValue = p.value;
}

bool markLinePosition(FmtInfo *ctx, const XPPMark *mark, const XPPLine *line, XPPMarkPosition *out)
{
    if (!ctx || !ctx->layout) return false;
    int64_t x = ctx->layout->root.x, y = ctx->layout->root.y;
    if (line) {
        x += lineIndent(ctx, line) - line->originX - line->windowLeft;
        y -= line->windowTop;
    }
    if (!mark) {
        /* No mark stands for the line's origin. */
        if (line) {
            x += line->originX;
            y += line->originY;
        }
        *out = XPPMarkPosition{clampToInt32(x), clampToInt32(y), 0, 0};
        return true;
    }
    const XPPMarkNode *node = mark;
    for (; node->next && !node->isEnd; node = node->next) {
        const BoxSlot *s = markNodeSlot(node);
        if (!s) return false;
        x += s->x;
        y += s->y;
    }
    if (node->isEnd) x += node->xOffset;
    *out = XPPMarkPosition{clampToInt32(x), clampToInt32(y), 2, node->box ? node->box->height : 0};
    return true;
}

extern "C" XPPMark *moveXPPMark(FmtInfo *, XPPMark *mark, int direction)
{
    if (!mark || (direction != 0 && direction != 1)) return nullptr;
    /* The copy, node by node. */
    XPPMarkNode *first = nullptr, *last = nullptr;
    for (const XPPMarkNode *n = mark; n; n = n->next) {
        XPPMarkNode *copy = newNode(n->box, last);
        if (!copy) {
            freeChain(first);
            return nullptr;
        }
        copy->index = n->index;
        copy->isMain = n->isMain;
        copy->xOffset = n->xOffset;
        copy->isEnd = n->isEnd;
        if (!first) first = copy;
        last = copy;
        if (n->isEnd) break;
    }
    /* Up from the end to the first level with a neighbour in the direction. */
    XPPMarkNode *at = last->prev;
    int slot = -1;
    for (; at; at = at->prev) {
        slot = neighbourSlot(at, direction);
        if (slot >= 0) break;
    }
    if (!at) {
        freeChain(first);
        return nullptr;
    }
    freeChain(at->next);
    at->next = nullptr;
    at->index = slot;
    at->isMain = 1;
    at->isEnd = 0;
    at->xOffset = 0;
    /* Down to the nearest leaf on that side. */
    Box *box = at->box->mainSlots[slot].box;
    for (;;) {
        XPPMarkNode *node = newNode(box, at);
        if (!node) {
            freeChain(first);
            return nullptr;
        }
        at = node;
        if (isTextLeafKind(box->kind) || box->kind == GLYPH_TEXT_BOX ||
            (box->kind == EXPSEQ && box->mainCount == 0)) {
            node->isEnd = 1;
            return first;
        }
        const int next = isCompositeKind(box->kind) ? outerSlot(box, direction) : -1;
        if (next < 0) break;
        node->index = next;
        node->isMain = 1;
        box = box->mainSlots[next].box;
    }
    freeChain(first);
    return nullptr;
}

extern "C" void deleteXPPMark(FmtInfo *, XPPMark *mark)
{
    if (!mark) return;
    /* The node above no longer leads here. */
    if (mark->prev && mark->prev->next == mark) mark->prev->next = nullptr;
    freeChain(mark);
}

/* ------------------------------------------------------------ lines */

extern "C" int getXPPLineNumberOfPoint(FmtInfo *ctx, int x)
{
    if (!ctx || !ctx->layout || !ctx->layout->lines) return -1;
    for (int32_t i = 0; i < ctx->layout->lineCount; i++) {
        const XPPLine *line = ctx->layout->lines[i];
        const int64_t d = (int64_t)x - line->originX;
        if (d >= line->windowLeft && d <= line->windowRight) return i;
    }
    return -1;
}
