/*
** Expression sequences, lists and sets: elements side by side with a
** separator glyph between them, in brackets for lists and sets.
**
** The separator is one process-wide glyph (a comma unless a constructor
** such as <a; b> or <a | b> sets another while it lays out its argument);
** while one element is laid out it is the comma again, so that a sequence
** inside an element keeps its commas. It is put back on every way out,
** an abandoned layout's included.
*/
#include "layout/layout_internal.h"

namespace {

constexpr int COMMA = 153, BAR = 154;
int g_separator = COMMA;

bool isForLoop(ALGEB x) { return IsNodeOfType(x, FOR); }

} // namespace

int getSeqSeparator(void) { return g_separator; }
void setSeqSeparator(int glyph) { g_separator = glyph; }

namespace {

/* layoutExpSeq with each element laid out by layoutElement(element, slot,
   pathIndex); prefetch(element) is told of each element two ahead. */
template <class LayoutElement, class Prefetch>
void layoutElements(FmtInfo *ctx, Box *box, ALGEB seq, int level, int fixedGap, LayoutElement layoutElement,
                    Prefetch prefetch)
{
    /* A bare element stands for a sequence of one. */
    const bool isSeq = IsNodeOfType(seq, EXPSEQ);
    const int32_t n = isSeq ? (int32_t)DAGLength(seq) - 1 : 1;
    if (n <= 0) {
        box->mainCount = box->decoCount = 0;
        box->width = 2 * (fontMetric(ctx, 0, level, 4) / 2);
        box->height = fontMetric(ctx, 0, level, 0);
        box->ascent = fontMetric(ctx, 0, level, 1);
        return;
    }
    const int separator = g_separator;
    const bool separated = fixedGap <= 0;
    allocChildren(ctx, box, n, separated ? n - 1 : 0);
    {
        SeqSeparatorScope comma(COMMA);
        for (int32_t i = 0; i < n; i++) {
            ALGEB element = isSeq ? DAGElem(seq, 1 + (size_t)i) : seq;
            /* the place in the box table of an element two ahead comes
               into the cache while this one is laid out (a matrix row's
               cells): a cell takes less time than a miss to memory */
            if (isSeq && i + 2 < n) prefetch(DAGElem(seq, 3 + (size_t)i));
            layoutElement(element, &box->mainSlots[i], (int64_t)i + 1);
            if (box->mainSlots[i].box->flags & BOX_LINE_BREAK) box->flags |= BOX_LINE_BREAK;
        }
    }

    const int gap = fontMetric(ctx, 0, level, 3);
    Box *glyph = separated && n > 1 ? glyphBox(ctx, separator, level) : nullptr;
    int32_t x = 0;
    for (int32_t i = 0; i < n; i++) {
        if (i > 0 && separated) {
            if (separator == BAR) x = addExtents(x, gap);
            box->decoSlots[i - 1].box = glyph;
            box->decoSlots[i - 1].x = x;
            x = addExtents(x, glyph->width + gap);
        } else if (i > 0) {
            x = addExtents(x, fixedGap);
        }
        box->mainSlots[i].x = x;
        x = addExtents(x, box->mainSlots[i].box->width);
    }
    BaselineRow row = alignBaselines(box);
    box->width = x;
    box->ascent = row.ascent;
    box->height = row.ascent + row.descent;
}

} // namespace

void layoutExpSeq(FmtInfo *ctx, Box *box, ALGEB seq, int level, int fixedGap, Precedence limit, int mode)
{
    const Precedence elementLimit = mode == 0 ? limit : mode == 1 ? precedence(0, 22) : 0;
    layoutElements(
        ctx, box, seq, level, fixedGap,
        [&](ALGEB element, BoxSlot *slot, int64_t pathIndex) {
            if (mode == 2)
                layoutDAG(ctx, element, elementLimit, level, slot, pathIndex, 0, 0, 1);
            else
                layoutAtPlainPosition(ctx, element, elementLimit, level, slot, pathIndex);
        },
        [&](ALGEB element) { boxTabPrefetch(ctx, element); });
}

void layoutGridRow(FmtInfo *ctx, Box *row, ALGEB cells, int level, int fixedGap, GridCellBoxes *boxes)
{
    /* Without a box table no box is shared, the grid's cells' included. */
    if (!boxes || !ctx->boxTab) {
        layoutExpSeq(ctx, row, cells, level, fixedGap, PREC_ELEMENT, 0);
        return;
    }
    /* What layoutPlainLeaf decides of the position, decided once: every
       cell is laid out through a check of the nesting, and the separator is
       the comma while the cells are laid out, so that the table would be
       used for an integer as it is for the grid's own. */
    if (!IsNodeOfType(cells, EXPSEQ) || DAGLength(cells) > 1) PlainLeafRow{ctx, level};
    const int clamped = clampLevel(ctx, level);
    layoutElements(
        ctx, row, cells, level, fixedGap,
        [&](ALGEB element, BoxSlot *slot, int64_t pathIndex) {
            if (!IsImmInt(element)) {
                layoutAtPlainPosition(ctx, element, PREC_ELEMENT, level, slot, pathIndex);
                return;
            }
            const size_t k = (size_t)(element >> 2) % GridCellBoxes::SIZE;
            if (boxes->boxes[k] && boxes->keys[k] == element) {
                reuseBox(ctx, boxes->boxes[k], boxes->owns[k], PREC_ELEMENT, clamped, slot, pathIndex);
                return;
            }
            const Precedence own = layoutNewPlainLeaf(ctx, element, PREC_ELEMENT, clamped, slot, pathIndex, false);
            /* a box put in parentheses is not the leaf the table keeps */
            if (own == 0) return;
            boxes->keys[k] = element;
            boxes->boxes[k] = slot->box;
            boxes->owns[k] = own;
        },
        [&](ALGEB element) {
            if (!IsImmInt(element)) boxTabPrefetch(ctx, element);
        });
}

void layoutListOrSet(FmtInfo *ctx, Box *box, ALGEB expr, int level, Precedence *own)
{
    const bool list = IsNodeOfType(expr, LIST);
    *own = PREC_CALL;
    if (list) {
        int shown = 0;
        if (hasAttributeName(expr, "matrix"))
            shown = layoutMatrixRows(ctx, box, expr, level, own, 0);
        else if (hasAttributeName(expr, "row") || hasAttributeName(expr, "column"))
            shown = layoutListVector(ctx, box, expr, level, own);
        if (shown) return;
    }
    *own = PREC_CALL;
    if (DAGLength(expr) < 2) return;
    ALGEB content = DAGElem(expr, 1);
    allocChildren(ctx, box, 1, 0);
    /* [for ...] needs no parentheses inside its brackets. */
    if (IsNodeOfType(content, EXPSEQ) && DAGLength(content) == 2 && isForLoop(DAGElem(content, 1)))
        layoutDAG(ctx, DAGElem(content, 1), 0, level, &box->mainSlots[0], 1, 0, 0, 0);
    else
        layoutDAG(ctx, content, XPPOperatorTable[LIST].operandLimits[0], level, &box->mainSlots[0], 1, 0, 0, 0);
    copyBoxExtents(box, box->mainSlots[0].box);
    const bool braces = !list || hasAttributeName(expr, "display_as_set");
    addBrackets(ctx, box, level, braces ? '{' : '[', braces ? '}' : ']', !onCharacterDevice(ctx), 0);
}
