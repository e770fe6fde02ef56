/*
** Selections of a displayed expression: an operand range of one node, named
** by the operand path from the root to that node. The editing calls act on
** them; the front end shows them as a rectangle of the layout and makes
** them from two marks.
**
** A selection names operands, not boxes, so it survives a new layout of the
** same expression; its rectangle is found again by walking the box tree
** along the slot paths the layout kept. A path that no longer leads through
** the boxes gives no rectangle rather than a wrong one.
**
** Operands of sums and products come in pairs (term and coefficient,
** factor and exponent), so an odd index is a term or factor and the next
** index its coefficient or exponent; a selection made from marks keeps a
** term with the coefficient shown with it, and both halves of a quotient
** together.
*/
#include <stdlib.h>
#include <string.h>

#include "layout/layout_internal.h"

namespace {

/* Recursion through slots without paths ends long before the stack does. */
constexpr int kMaxLookThrough = 4 * LAYOUT_MAX_NESTING;

DagPath *copyPath(const DagPath *path, int64_t extra)
{
    DagPath *copy = dagPathNew();
    if (!copy) return nullptr;
    const int64_t n = path ? path->count : 0;
    if (n + extra > 0) {
        copy->items = static_cast<int64_t *>(layoutMemory.heapWords((size_t)(n + extra)));
        if (!copy->items) {
            dagPathDelete(copy);
            return nullptr;
        }
        if (n) memcpy(copy->items, path->items, (size_t)n * sizeof(int64_t));
        copy->capacity = n + extra;
        copy->count = n;
    }
    return copy;
}

/* The length of the common start of a slot's path and the entries, when
   one of them is a start of the other; 0 otherwise. */
int64_t sharedStart(const BoxSlot &slot, int64_t n, const int64_t *entries)
{
    const int64_t count = slotPathCount(&slot);
    const int64_t m = count < n ? count : n;
    for (int64_t k = 0; k < m; k++)
        if (SlotPathEntries(slot.path)[k] != entries[k]) return 0;
    return m;
}

/*
** The main slot of the box whose path shares the longest start with the
** entries (n of them); slots without a path are looked through, scored by
** what their children share. The first of equals wins. *shared gets the
** score; -1 when no slot shares anything.
*/
int childForPath(const Box *box, int64_t n, const int64_t *entries, int64_t *shared, int nested)
{
    int best = -1;
    int64_t bestShared = 0;
    for (int32_t i = 0; box->mainSlots && i < box->mainCount; i++) {
        const BoxSlot &s = box->mainSlots[i];
        int64_t score = 0;
        if (slotPathCount(&s) > 0) {
            score = sharedStart(s, n, entries);
        } else if (s.box && isCompositeKind(s.box->kind) && nested < kMaxLookThrough) {
            if (childForPath(s.box, n, entries, &score, nested + 1) < 0) score = 0;
        }
        if (score > bestShared) {
            bestShared = score;
            best = i;
        }
    }
    *shared = bestShared;
    return best;
}

/* Where a path ends in the box tree: the box holding its last slot, that
   box's position in the root box, and the slot's index there. */
struct Located {
    const Box *parent;
    int64_t x;
    int64_t y;
    int32_t index;
};

bool locate(const FmtInfo *ctx, const int64_t *entries, int64_t n, Located *out)
{
    const BoxSlot &root = ctx->layout->root;
    const Box *box = root.box;
    int64_t x = root.x, y = root.y, consumed = 0;
    bool found = false;
    while (consumed < n) {
        if (!box || !isCompositeKind(box->kind) || !box->mainSlots) return false;
        int32_t i = 0;
        int64_t used = 0;
        if (!(box->mainCount == 1 && slotPathCount(&box->mainSlots[0]) == 0)) {
            int64_t shared = 0;
            i = childForPath(box, n - consumed, entries + consumed, &shared, 0);
            if (i < 0) return false;
            if (slotPathCount(&box->mainSlots[i]) > 0) used = shared;
        }
        *out = Located{box, x, y, i};
        found = true;
        const BoxSlot &s = box->mainSlots[i];
        x += s.x;
        y += s.y;
        box = s.box;
        consumed += used;
    }
    return found;
}

/* Whether operand k of node is a coefficient or exponent of 1 or -1, which
   a sum or product shows by no box of its own (a sign, a fraction, or
   nothing): a range passes over it. */
bool unshownUnit(ALGEB node, int64_t k)
{
    if (!IsNode(node) || (DAGTypeOf(node) != SUM && DAGTypeOf(node) != PROD)) return false;
    if (k < 2 || k % 2 != 0 || k >= (int64_t)DAGLength(node)) return false;
    const ALGEB word = DAGElem(node, (size_t)k);
    return word == ImmInt(1) || word == ImmInt(-1);
}

bool isSignGlyph(const Box *b) { return b && b->kind == 164; }

/* The rectangle of the operands first .. last of the node at path. */
int visualRange(FmtInfo *ctx, DagSel *sel)
{
    DagPath *probe = copyPath(sel->path, 1);
    if (!probe) return 0;
    const int64_t n = probe->count;
    Located at{};
    int32_t t = 0, u = 0;
    bool ok = true;
    if (sel->first == 0 && sel->last == -1) {
        /* The node itself: the slot the path ends at. */
        ok = n > 0 && locate(ctx, probe->items, n, &at);
        t = u = at.index;
    } else {
        const ALGEB node = dagPathWalk(sel->path, layoutExpression(ctx), 0);
        bool started = false;
        for (int64_t k = sel->first; ok && k <= sel->last; k++) {
            probe->items[n] = k;
            Located here{};
            if (!locate(ctx, probe->items, n + 1, &here)) {
                ok = unshownUnit(node, k);
            } else if (!started) {
                started = true;
                at = here;
                t = u = here.index;
            } else if (here.parent != at.parent || here.x != at.x || here.y != at.y) {
                ok = false;
            } else {
                if (here.index < t) t = here.index;
                if (here.index > u) u = here.index;
            }
        }
        ok = ok && started;
    }
    dagPathDelete(probe);
    if (!ok) return 0;

    const Box *parent = at.parent;
    const BoxSlot *slots = parent->mainSlots;
    int64_t top = 0, bottom = 0;
    bool boxed = false;
    for (int32_t i = t; i <= u; i++) {
        if (!slots[i].box) continue;
        const int64_t h = slots[i].box->height > 0 ? slots[i].box->height : 0;
        if (!boxed || slots[i].y < top) top = slots[i].y;
        if (!boxed || slots[i].y + h > bottom) bottom = slots[i].y + h;
        boxed = true;
    }
    if (!boxed) return 0;
    int64_t left = slots[t].x;
    const int64_t right = (int64_t)slots[u].x + (slots[u].box && slots[u].box->width > 0 ? slots[u].box->width : 0);
    if (parent->kind == SUM && parent->decoSlots) {
        /* A leading minus goes with the range it stands before, unless only a
           term is selected and its coefficient stands between. */
        const int32_t d = 2 * parent->decoCount == parent->mainCount ? t / 2 : t;
        const bool termAfterCoefficient = sel->first == sel->last && sel->first % 2 == 1 && t > 0 &&
                                          slots[t - 1].box;
        if (d < parent->decoCount && isSignGlyph(parent->decoSlots[d].box) && !termAfterCoefficient)
            left = parent->decoSlots[d].x;
    }
    const int64_t height = t == u ? (slots[t].box ? slots[t].box->height : 0) : bottom - top;
    ctx->selectionRect =
        XPPRect{clampToInt32(at.x + left), clampToInt32(at.y + top), clampToInt32(right - left), clampToInt32(height)};
    ctx->selectionShown = sel->active ? 1 : 0;
    return 1;
}

/* Empties the selection for a new answer: empty path, the node itself. */
bool resetSelection(DagSel *sel)
{
    if (!sel->path) sel->path = dagPathNew();
    if (!sel->path) return false;
    sel->path->count = 0;
    sel->first = 0;
    sel->last = -1;
    return true;
}

/* The entries of the slot's path onto the selection's; false when the
   path cannot grow. */
bool pushSlotPath(DagSel *sel, const BoxSlot *slot, int64_t count)
{
    for (int64_t k = 0; k < count; k++)
        if (!dagPathPush(sel->path, SlotPathEntries(slot->path)[k])) return false;
    return true;
}

void popEntries(DagSel *sel, int64_t count)
{
    for (int64_t k = 0; k < count; k++) dagPathPop(sel->path);
}

/* Kinds a selection takes whole when both marks are inside: series, grids,
   calls, sums and products with limits, repeated composition, cases and
   evaluation bars. */
bool selectedAsWhole(int kind)
{
    switch (kind) {
    case SERIES: case BOX_GRID: case BOX_CALL: case BOX_SUM: case BOX_PRODUCT: case BOX_COMPOSITION:
    case BOX_CASES: case BOX_EVALUATION_BAR:
        return true;
    default:
        return false;
    }
}

/* Step 4: the node at the path as a whole. */
int selectWholeNode(FmtInfo *ctx, DagSel *sel)
{
    if (dagPathLength(sel->path) > 0) {
        dagSelUp(sel);
    } else {
        sel->first = 1;
        sel->last = rootOperandCount(ctx);
    }
    return dagSelSetVisualSelection(ctx, sel);
}

/* The range adjustments of sums and products (node: the node at the path). */
void adjustRange(ALGEB node, int64_t *first, int64_t *last)
{
    if (!IsNode(node)) return;
    const int64_t length = (int64_t)DAGLength(node);
    if (DAGTypeOf(node) == SUM && *first == 1 && *last == 1 && length > 2 &&
        (DAGElem(node, 2) == ImmInt(1) || DAGElem(node, 2) == ImmInt(-1)))
        *last = 2;
    if (DAGTypeOf(node) == PROD) {
        const bool quotient = length == 5 && DAGElem(node, 2) == ImmInt(1) && DAGElem(node, 4) == ImmInt(-1);
        const int64_t lo = *first < *last ? *first : *last, hi = *first < *last ? *last : *first;
        if (quotient && lo <= 2 && hi >= 3) {
            *first = 1;
            *last = 4;
        }
        if (*last % 2 == 1 && *last + 1 < length && DAGElem(node, (size_t)(*last + 1)) != ImmInt(-1)) *last += 1;
    }
    if (*first > *last) {
        const int64_t swap = *first;
        *first = *last;
        *last = swap;
    }
}

} // namespace

/* ------------------------------------------------------------ life cycle */

extern "C" DagSel *dagSelNew(void)
{
    DagSel *sel = static_cast<DagSel *>(layoutMemory.heapWords((sizeof(DagSel) + 7) / 8));
    if (!sel) return nullptr;
    sel->path = dagPathNew();
    if (!sel->path) {
        free(sel);
        return nullptr;
    }
    return sel;
}

extern "C" void dagSelDelete(DagSel *sel)
{
    if (!sel) return;
    dagPathDelete(sel->path);
    free(sel);
}

extern "C" DagSel *dagSelCopy(const DagSel *sel)
{
    if (!sel) return nullptr;
    DagSel *copy = static_cast<DagSel *>(layoutMemory.heapWords((sizeof(DagSel) + 7) / 8));
    if (!copy) return nullptr;
    copy->active = sel->active;
    copy->first = sel->first;
    copy->last = sel->last;
    copy->path = copyPath(sel->path, 0);
    return copy;
}

void dagSelUp(DagSel *sel)
{
    if (!sel || dagPathLength(sel->path) == 0) return;
    const int64_t index = dagPathEnd(sel->path, 1);
    dagPathPop(sel->path);
    sel->first = sel->last = index;
}

int64_t dagSelLastOperand(const DagSel *sel, ALGEB root)
{
    if (!sel) return -1;
    const ALGEB node = dagPathWalk(sel->path, root, 0);
    return IsNode(node) ? (int64_t)DAGLength(node) - 1 : -1;
}

/* ------------------------------------------------------------ comparison */

extern "C" int dagSelCompare(const DagSel *a, const DagSel *b, int *contained)
{
    if (contained) *contained = 0;
    if (!a || !b) return a == b ? 0 : a ? 1 : -1;
    const int64_t na = dagPathLength(a->path), nb = dagPathLength(b->path);
    const int64_t m = na < nb ? na : nb;
    for (int64_t k = 0; k < m; k++) {
        const int64_t x = a->path->items[k], y = b->path->items[k];
        if (x != y) return x < y ? -1 : 1;
    }
    if (na == nb) {
        if (a->last < b->first) return -1;
        if (a->first > b->last) return 1;
        return a->first == b->first && a->last == b->last ? 0 : -2;
    }
    if (nb < na) {
        /* b's node is an ancestor of a's. */
        const int64_t i = a->path->items[nb];
        if (i < b->first) return -1;
        if (i > b->last) return 1;
        if (contained) *contained = 1;
        return 1;
    }
    const int64_t i = b->path->items[na];
    if (i < a->first) return 1;
    if (i > a->last) return -1;
    if (contained) *contained = 1;
    return -1;
}

/* ------------------------------------------------------------ rectangles */

extern "C" int dagSelSetVisualSelection(FmtInfo *ctx, DagSel *sel)
{
    if (!ctx) return 0;
    if (!sel) {
        ctx->selectionShown = 0;
        return 0;
    }
    if (!ctx->layout || !ctx->layout->root.box) return 0;
    const bool emptyPath = dagPathLength(sel->path) == 0;
    const bool whole = emptyPath && ((sel->first == 1 && sel->last == rootOperandCount(ctx)) ||
                                     (sel->first == 0 && sel->last == -1));
    if (whole) {
        const BoxSlot &root = ctx->layout->root;
        ctx->selectionRect = XPPRect{root.x, root.y, root.box->width, root.box->height};
        ctx->selectionShown = sel->active ? 1 : 0;
        return 1;
    }
    return visualRange(ctx, sel);
}

/* ------------------------------------------------------------ from marks */

int selectionFromMarks(FmtInfo *ctx, XPPMark *a, XPPMark *b, DagSel *sel)
{
    if (!ctx || !ctx->layout || !ctx->layout->root.box || !a || !b || !sel) return 0;
    if (!resetSelection(sel)) return 0;
    const XPPLine *line = firstLineOf(ctx);
    XPPMarkPosition pa{}, pb{};
    if (!markLinePosition(ctx, a, line, &pa) || !markLinePosition(ctx, b, line, &pb)) return 0;
    sel->active = pa == pb ? 0 : 1;
    if (ctx->noPaths || a->box != b->box) {
        sel->active = 1;
        return selectWholeNode(ctx, sel);
    }

    /* Step 2: down both chains while they agree, collecting the path. */
    XPPMarkNode *na = a, *nb = b;
    for (;;) {
        const Box *box = na->box;
        if ((box->flags & BOX_WHOLE) || na->isEnd || nb->isEnd || !na->isMain || !nb->isMain) break;
        if (na->index != nb->index) break;
        const BoxSlot *s = markNodeSlot(na);
        if (!s || !na->next || !nb->next || na->next->box != s->box || nb->next->box != s->box) break;
        if (box->kind == PROD && (na->next->isEnd || nb->next->isEnd)) break;
        if (!pushSlotPath(sel, s, slotPathCount(s))) return 0;
        na = na->next;
        nb = nb->next;
    }

    const ALGEB root = layoutExpression(ctx);
    /* Step 3, repeated one level up while the range covers a whole node. */
    for (;;) {
        /* Out of wrappers and boxes flagged above them. */
        while (na->box->flags >= BOX_WRAPPER) {
            if (na == a) return selectWholeNode(ctx, sel);
            na = na->prev;
            nb = nb->prev;
            popEntries(sel, slotPathCount(markNodeSlot(na)));
        }
        const Box *r = na->box;
        const BoxSlot *sa = markNodeSlot(na), *sb = markNodeSlot(nb);
        const bool inside = isCompositeKind(r->kind) && !(r->flags & BOX_WHOLE) && !na->isEnd && !nb->isEnd &&
                            na->isMain && nb->isMain && sa && sb;
        if (!inside || selectedAsWhole(r->kind)) return selectWholeNode(ctx, sel);

        const BoxSlot *left, *right;
        if (r->kind == SUM) {
            left = &r->mainSlots[na->index < nb->index ? na->index : nb->index];
            right = &r->mainSlots[na->index < nb->index ? nb->index : na->index];
        } else {
            left = sa->x <= sb->x ? sa : sb;
            right = left == sa ? sb : sa;
        }
        int64_t appended = 0, first, last;
        const int64_t lc = slotPathCount(left), rc = slotPathCount(right);
        if (lc > 0 && rc > 0) {
            const int64_t depth = lc - 1;
            if (!pushSlotPath(sel, left, depth)) return 0;
            appended = depth;
            first = slotPathEntry(left, depth);
            last = slotPathEntry(right, depth);
        } else {
            first = slotOperandIndex(left, 0);
            last = slotOperandIndex(right, 1);
        }
        const ALGEB node = dagPathWalk(sel->path, root, 0);
        adjustRange(node, &first, &last);
        const bool coversNode = IsNode(node) && first <= 1 && last >= (int64_t)DAGLength(node) - 1;
        if (coversNode && DAGTypeOf(node) != EXPSEQ) {
            if (na == a || na->prev->box->kind == BOX_CALL) return selectWholeNode(ctx, sel);
            popEntries(sel, appended);
            na = na->prev;
            nb = nb->prev;
            popEntries(sel, slotPathCount(markNodeSlot(na)));
            continue;
        }
        sel->first = first;
        sel->last = last;
        return dagSelSetVisualSelection(ctx, sel);
    }
}
