/*
** The highlight between two marks: the rectangle a front end shows when
** the user drags from one point of a displayed result to another.
**
** Given a selection record to fill, the work is the expression selection's
** (selectionFromMarks), whose rectangle follows the operands it selects.
** Without one, the rectangle follows the boxes: the two marks' chains are
** followed down while they agree, and the box where they part decides. A
** box that stands for one thing (a leaf, a box flagged whole, a number, a
** call of a formatter) is highlighted whole; a row of operands (a sum, a
** product, a sequence, a parenthesised expression) from the one mark's slot
** to the other's. Boxes that show no expression of their own, and
** wrappers, are never the answer: the one around them is.
*/
#include "layout/layout_internal.h"

namespace {

/* Kinds highlighted over the slots between the marks rather than whole. */
bool coversSlotsBetween(int kind)
{
    if (kind < 10 || kind > 83) return false;
    switch (kind) {
    case 17: case 18: case 19: case 39: case 40: case 42: case 46: case 47:
    case 67: case 69: case 82:
        return false;
    default:
        break;
    }
    if (kind >= 49 && kind <= 65) return false;
    if (kind >= 71 && kind <= 78) return false;
    return true;
}

int64_t widthOf(const Box *b)
{
    if (!b) return 0;
    /* A radical sign is drawn over the width it was asked for. */
    const int64_t w = b->width > 0 ? b->width : 0;
    return b->kind == GLYPH_RADICAL && b->length > w ? b->length : w;
}

void setRect(FmtInfo *ctx, int64_t x, int64_t y, int64_t width, int64_t height)
{
    ctx->selectionRect = XPPRect{clampToInt32(x), clampToInt32(y), clampToInt32(width), clampToInt32(height)};
}

void wholeRoot(FmtInfo *ctx)
{
    const BoxSlot &root = ctx->layout->root;
    setRect(ctx, root.x, root.y, root.box->width, root.box->height);
}

/* Step 2: a missing mark selects the whole expression. */
void selectWhole(FmtInfo *ctx, XPPMark *a, XPPMark *b, DagSel *sel)
{
    wholeRoot(ctx);
    if (sel) {
        const XPPLine *line = firstLineOf(ctx);
        XPPMarkPosition pa{}, pb{};
        const bool known = markLinePosition(ctx, a, line, &pa) && markLinePosition(ctx, b, line, &pb);
        sel->active = known && !(pa == pb);
        sel->first = 0;
        sel->last = -1;
        if (!ctx->keepPaths) sel->active = 1;
        if (dagPathLength(sel->path) == 0) {
            sel->first = 1;
            sel->last = rootOperandCount(ctx);
        } else {
            /* Every operand of the node the path leads to. */
            sel->first = 1;
            sel->last = dagSelLastOperand(sel, layoutExpression(ctx));
        }
    }
    ctx->selectionShown = 1;
}

} // namespace

const XPPLine *firstLineOf(const FmtInfo *ctx)
{
    if (!ctx->layout || !ctx->layout->lines || ctx->layout->lineCount <= 0) return nullptr;
    return ctx->layout->lines[0];
}

ALGEB layoutExpression(const FmtInfo *ctx)
{
    const Box *root = ctx->layout ? ctx->layout->root.box : nullptr;
    if (!root) return 0;
    /* The labelled root stands for no expression of its own. */
    if (root->kind == BOX_LABELLED_ROOT && root->mainCount > 0 && root->mainSlots && root->mainSlots[0].box)
        return root->mainSlots[0].box->dag;
    return root->dag;
}

int64_t rootOperandCount(const FmtInfo *ctx)
{
    const ALGEB expr = layoutExpression(ctx);
    return IsNode(expr) ? (int64_t)DAGLength(expr) - 1 : 0;
}

extern "C" int setXPPSelection(FmtInfo *ctx, XPPMark *a, XPPMark *b, DagSel *sel)
{
    if (!ctx || !ctx->layout || !ctx->layout->root.box) return 0;
    if (a && b && sel) return selectionFromMarks(ctx, a, b, sel);
    if (!a || !b) {
        selectWhole(ctx, a, b, sel);
        return 1;
    }
    /* Step 3: down both chains while they go through the same slot. */
    const BoxSlot &root = ctx->layout->root;
    int64_t x = root.x, y = root.y;
    XPPMarkNode *na = a, *nb = b;
    if (na->box != nb->box) {
        wholeRoot(ctx);
        ctx->selectionShown = 1;
        return 1;
    }
    for (;;) {
        const Box *box = na->box;
        if (na->isEnd || nb->isEnd || (box->flags & BOX_WHOLE)) break;
        if (na->index != nb->index || na->isMain != nb->isMain) break;
        const BoxSlot *s = markNodeSlot(na);
        if (!s || !na->next || !nb->next || na->next->box != s->box || nb->next->box != s->box) break;
        if (box->kind == SUM && (na->next->isEnd || nb->next->isEnd)) break;
        x += s->x;
        y += s->y;
        na = na->next;
        nb = nb->next;
    }
    /* Step 4: up past boxes without an expression of their own and wrappers. */
    for (;;) {
        const Box *box = na->box;
        if (box->dag && !(box->flags & BOX_WRAPPER)) break;
        if (na == a) {
            wholeRoot(ctx);
            ctx->selectionShown = 1;
            return 1;
        }
        na = na->prev;
        nb = nb->prev;
        const BoxSlot *s = markNodeSlot(na);
        x -= s->x;
        y -= s->y;
    }
    /* Step 5: the box where the chains part decides. */
    const Box *box = na->box;
    const BoxSlot *sa = markNodeSlot(na), *sb = markNodeSlot(nb);
    const bool whole = !isCompositeKind(box->kind) || (box->flags & BOX_WHOLE) || !coversSlotsBetween(box->kind) ||
                       na->isEnd || nb->isEnd || !sa || !sb;
    if (whole) {
        setRect(ctx, x, y, box->width, box->height);
    } else {
        const BoxSlot *left = sa->x <= sb->x ? sa : sb, *right = left == sa ? sb : sa;
        const int64_t span = (int64_t)right->x + widthOf(right->box) - left->x;
        const int64_t leftWidth = widthOf(left->box);
        setRect(ctx, x + left->x, y, leftWidth > span ? leftWidth : span, box->height);
    }
    ctx->selectionShown = 1;
    return 1;
}

extern "C" void clearXPPSelection(FmtInfo *ctx)
{
    if (ctx) ctx->selectionShown = 0;
}
