/*
** Vectors and units in square brackets: VECTOR and vector calls, lists the
** kernel marks with the "row" or "column" attribute, and Unit calls.
**
** A column stacks its elements centred, one below the other, while it fits
** the construct width; a column too wide becomes a row with commas, which
** the line breaker can split like any sequence. A row vector keeps a wide
** gap and no commas, so that it reads as a vector rather than as a list.
*/
#include "layout/formatter_operands.h"

namespace {

constexpr int COMMA = 153;

/* The outer box of a vector or unit: the size of its one inner box, then
   brackets that may stretch but add no height of their own. */
void bracketVector(FmtInfo *ctx, Box *box, int level)
{
    copyBoxExtents(box, box->mainSlots[0].box);
    addBrackets(ctx, box, level, '[', ']', 1, 1);
    box->kind = BOX_UNIT;
}

/* The elements of a column list stacked and centred in inner; false when
   the widest is too wide for that. */
bool stackColumn(FmtInfo *ctx, Box *inner, ALGEB seq, int level)
{
    const int64_t n = (int64_t)DAGLength(seq) - 1;
    const int g4 = fontMetric(ctx, 0, level, 4);
    if (n <= 0) {
        inner->mainCount = inner->decoCount = 0;
        inner->width = g4;
        inner->height = inner->ascent = 0;
        return true;
    }
    if (n > INT32_MAX) abandonLayout(XPP_TOO_LARGE);
    allocChildren(ctx, inner, (int)n, 0);
    int32_t widest = 0;
    {
        SeqSeparatorScope comma(COMMA);
        for (int64_t i = 0; i < n; i++) {
            BoxSlot &slot = inner->mainSlots[i];
            layoutDAG(ctx, DAGElem(seq, (size_t)i + 1), 0, level, &slot, i + 1, 0, 0, 0);
            if (slot.box->width > widest) widest = slot.box->width;
        }
    }
    if ((int64_t)widest >= (int64_t)ctx->maxConstructWidth - 4 * g4) return false;
    int64_t y = 0;
    for (int64_t i = 0; i < n; i++) {
        BoxSlot &slot = inner->mainSlots[i];
        slot.x = (widest - slot.box->width) / 2;
        slot.y = (int32_t)y;
        y = addExtents(y, slot.box->height);
        if (i + 1 < n) y = addExtents(y, ctx->lineSpacing);
    }
    inner->width = widest;
    inner->height = (int32_t)y;
    inner->ascent = (int32_t)(y / 2 + y % 2);
    return true;
}

} // namespace

int layoutListVector(FmtInfo *ctx, Box *box, ALGEB list, int level, Precedence *own)
{
    ALGEB seq = listSequence(list);
    if (!seq) return 0;
    Box *inner = innerBox(ctx, box, EXPSEQ, seq, level);
    recordPath1(ctx, &box->mainSlots[0], 1);

    const int g4 = fontMetric(ctx, 0, level, 4);
    if (hasAttributeName(list, "column")) {
        if (!stackColumn(ctx, inner, seq, level)) {
            SeqSeparatorScope comma(COMMA);
            inner->flags &= BOX_LEVEL_MASK;
            layoutExpSeq(ctx, inner, seq, level, 0, PREC_ELEMENT, 0);
        }
    } else {
        /* layoutExpSeq takes a gap of 0 to mean separators. */
        layoutExpSeq(ctx, inner, seq, level, 4 * g4 > 0 ? 4 * g4 : 1, PREC_ELEMENT, 0);
    }
    bracketVector(ctx, box, level);
    *own = 0;
    return 1;
}

int fmtVector(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *, int)
{
    if (operandCount(call) != 1) return 0;
    ALGEB list = operandAt(call, 1);
    ALGEB seq = listSequence(list);
    if (!seq) return 0;
    Box *inner = innerBox(ctx, box, LIST, list, level);
    recordPath2(ctx, &box->mainSlots[0], 2, 1);
    allocChildren(ctx, inner, 1, 0);
    {
        SeqSeparatorScope comma(COMMA);
        layoutDAG(ctx, seq, XPPOperatorTable[LIST].operandLimits[0], level, &inner->mainSlots[0], 1, 0, 0, 0);
    }
    copyBoxExtents(inner, inner->mainSlots[0].box);
    propagateChildFlags(inner);
    bracketVector(ctx, box, level);
    *own = 0;
    return 1;
}

int fmtUnit(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *, int)
{
    if (operandCount(call) != 1) return 0;
    ALGEB seq = listSequence(operandAt(call, 1));
    if (!seq) return 0;
    Box *inner = innerBox(ctx, box, EXPSEQ, seq, level);
    recordPath3(ctx, &box->mainSlots[0], 2, 1, 1);
    {
        SeqSeparatorScope comma(COMMA);
        layoutExpSeq(ctx, inner, seq, level, 0, PREC_ELEMENT, 0);
    }
    box->flags |= BOX_WHOLE;
    bracketVector(ctx, box, level);
    *own = 0;
    return 1;
}
