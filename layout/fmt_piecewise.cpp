/*
** Piecewise definitions: a left brace before a column of values and a
** column of conditions, each row a value and the condition it holds under.
** A condition t = a .. b reads as the interval chain a < t < b, with <=
** beside a bound written CLOSED(b) and < beside OPEN(b) or a plain bound.
** Columns too wide together for the construct width give way to the rows
** side by side, value and condition separated by a comma, which the line
** breaker may split.
*/
#include "layout/formatter_operands.h"

namespace {

constexpr int COMMA = 153, LESS = 139, LESS_EQUAL = 141, LEFT_BRACE = 160;

/* The bound a chain shows, and whether it is closed. */
struct Bound {
    ALGEB shown;
    bool closed;
    bool wrapped;   /* written OPEN(v) or CLOSED(v): the path goes into the call */
};

Bound boundOf(ALGEB x)
{
    if (operandCount(x) == 1) {
        ALGEB head = DAGElem(x, 1);
        if (isNameText(head, "CLOSED")) return {operandAt(x, 1), true, true};
        if (isNameText(head, "OPEN")) return {operandAt(x, 1), false, true};
    }
    return {x, false, false};
}

/* lower < variable < upper into the slot, for an equation variable = range. */
void layoutIntervalChain(FmtInfo *ctx, BoxSlot *slot, ALGEB equation, int level)
{
    ALGEB range = DAGElem(equation, 2);
    const Bound lower = boundOf(DAGElem(range, 1)), upper = boundOf(DAGElem(range, 2));
    Box *chain = allocBox(ctx, BOX_PIECEWISE, level);
    chain->dag = equation;
    slot->box = chain;
    allocChildren(ctx, chain, 3, 2);
    BoxSlot &lo = chain->mainSlots[0], &var = chain->mainSlots[1], &hi = chain->mainSlots[2];
    layoutDAG(ctx, lower.shown, 0, level, &lo, 0, 0, 0, 0);
    layoutDAG(ctx, DAGElem(equation, 1), 0, level, &var, 1, 0, 0, 0);
    layoutDAG(ctx, upper.shown, 0, level, &hi, 0, 0, 0, 0);
    if (lower.wrapped)
        recordPath4(ctx, &lo, 2, 1, 2, 1);
    else
        recordPath2(ctx, &lo, 2, 1);
    if (upper.wrapped)
        recordPath4(ctx, &hi, 2, 2, 2, 1);
    else
        recordPath2(ctx, &hi, 2, 2);
    chain->decoSlots[0].box = glyphBox(ctx, lower.closed ? LESS_EQUAL : LESS, level);
    chain->decoSlots[1].box = glyphBox(ctx, upper.closed ? LESS_EQUAL : LESS, level);
    int64_t x = 0;
    for (BoxSlot *s : {&lo, &chain->decoSlots[0], &var, &chain->decoSlots[1], &hi}) {
        s->x = (int32_t)x;
        x = addExtents(x, s->box->width);
    }
    measureRow(chain, x);
}

bool isIntervalCondition(ALGEB c)
{
    return IsNodeOfType(c, EQUATION) && DAGLength(c) >= 3 && IsNodeOfType(DAGElem(c, 2), RANGE) &&
           DAGLength(DAGElem(c, 2)) >= 3;
}

} // namespace

int fmtPiecewise(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *, int)
{
    const int64_t n = operandCount(call);
    if (n < 1 || n > INT32_MAX) return 0;
    for (int64_t j = 1; j <= n; j++)
        if (listLength(operandAt(call, j)) != 2) return 0;

    box->kind = BOX_CASES;
    allocChildren(ctx, box, (int)n, 1);
    const int64_t g4 = fontMetric(ctx, 0, level, 4), g3 = fontMetric(ctx, 0, level, 3);

    /* 1. */
    int32_t b = 0, c = 0;
    for (int64_t j = 1; j <= n; j++) {
        ALGEB pair = operandAt(call, j);
        BoxSlot &slot = box->mainSlots[j - 1];
        Box *row = allocBox(ctx, BOX_PIECEWISE_ROWS, level);
        row->flags |= BOX_WRAPPER;
        row->dag = pair;
        slot.box = row;
        recordPath2(ctx, &slot, 2, j);
        allocChildren(ctx, row, 2, 0);
        layoutDAG(ctx, listElement(pair, 1), 0, level, &row->mainSlots[0], 0, 0, 0, 0);
        recordPath2(ctx, &row->mainSlots[0], 1, 1);
        ALGEB condition = listElement(pair, 2);
        if (isIntervalCondition(condition))
            layoutIntervalChain(ctx, &row->mainSlots[1], condition, level);
        else
            layoutDAG(ctx, condition, 0, level, &row->mainSlots[1], 0, 0, 0, 0);
        recordPath2(ctx, &row->mainSlots[1], 1, 2);
        if (row->mainSlots[0].box->width > b) b = row->mainSlots[0].box->width;
        if (row->mainSlots[1].box->width > c) c = row->mainSlots[1].box->width;
    }

    /* 2. */
    const int64_t e = (int64_t)b + c + 8 * g4;
    int64_t x = 0, y = 0;
    if (e > ctx->maxConstructWidth) {
        /* 3. The rows side by side, each "value, condition". */
        Box *comma = glyphBox(ctx, COMMA, level);
        for (int32_t j = 0; j < box->mainCount; j++) {
            BoxSlot &slot = box->mainSlots[j];
            Box *row = slot.box;
            layoutCommaRow(ctx, row, level, comma);
            slot.x = (int32_t)x;
            x = addExtents(x, row->width);
        }
        measureRow(box, x);
        box->flags |= BOX_LINE_BREAK;
    } else {
        /* 4. A column of values, a column of conditions. */
        for (int32_t j = 0; j < box->mainCount; j++) {
            BoxSlot &slot = box->mainSlots[j];
            Box *row = slot.box;
            BoxSlot &value = row->mainSlots[0], &condition = row->mainSlots[1];
            value.x = (b - value.box->width) / 2;
            condition.x = (int32_t)(b + 8 * g4 + (c - condition.box->width) / 2);
            measureRow(row, e);
            slot.x = 0;
            slot.y = (int32_t)y;
            y = addExtents(y, row->height);
            if (j + 1 < box->mainCount) y = addExtents(y, ctx->lineSpacing);
        }
        box->width = (int32_t)e;
        box->height = (int32_t)y;
        box->ascent = (int32_t)(y / 2 + y % 2);
        box->flags |= BOX_MAY_OVERRUN;
    }

    /* 5. The brace stretches once the rows are taller than a line. */
    const int32_t h = box->height;
    Box *brace;
    if (h < fontMetric(ctx, 0, level, 0) + fontMetric(ctx, 0, level, 11) ||
        h < ctx->device->stretchyMinimum(ctx, GLYPH_STRETCHY_LBRACE, level))
        brace = glyphBox(ctx, LEFT_BRACE, level);
    else
        brace = stretchyGlyph(ctx, GLYPH_STRETCHY_LBRACE, level, h);
    BoxSlot &braceSlot = box->decoSlots[0];
    braceSlot.box = brace;
    braceSlot.x = 0;
    braceSlot.y = box->ascent - brace->ascent;
    const int32_t shift = addExtents(brace->width, g3);
    for (int32_t j = 0; j < box->mainCount; j++) box->mainSlots[j].x = addExtents(box->mainSlots[j].x, shift);
    box->width = addExtents(box->width, shift);
    *own = precedence(0, 16);
    return 1;
}
