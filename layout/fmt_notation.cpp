/*
** Calls written in mathematical notation: |x| for abs, a bar over a
** conjugate, e^x for exp, a radical for sqrt, n! for factorial, a float
** written as Float(m, e), and the arithmetic calls +, -, *, / and ^ that
** ask to be shown as the operators they name.
**
** The exponential and the root need a device that draws them: on character
** cells exp(x) and sqrt(x) stay calls, which read unambiguously there.
** The conjugate and the root decline a construct wider than the context
** allows after laying out their operand; the dispatcher then lays the call
** out afresh, and the abandoned boxes stay in the arena until it is freed.
*/
#include "core/numbers.h"
#include "layout/fmt_calls.h"

namespace {

constexpr Precedence JUST_BELOW_13 = precedence(-1, 12);

} // namespace

/* ------------------------------------------------------------ Float */

int fmtFloat(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *, int)
{
    /* A mantissa that is neither an integer nor a name (an unevaluated
       Float(1/2, 3), or Float(-1, 3) as the parser reads it) gives no float
       the leaves can show: it stays a call, as the line printer has it. */
    if (callArgumentCount(call) != 2 || !IsWideImmediateInteger(callArgument(call, 2))) return 0;
    const ALGEB mantissa = callArgument(call, 1);
    if (!IsInteger(mantissa) && !IsNodeOfType(mantissa, NAME)) return 0;
    ALGEB number = layoutTemporary(newFLOAT(callArgument(call, 1), callArgument(call, 2)));
    allocChildren(ctx, box, 1, 0);
    /* A negative float keeps its sign's precedence: Float(-15, -1)^2 is (-1.5)^2. */
    *own = layoutDAG(ctx, number, 0, level, &box->mainSlots[0], 0, 0, 0, 0);
    recordPath1(ctx, &box->mainSlots[0], 1);
    copyBoxExtents(box, box->mainSlots[0].box);
    return 1;
}

/* -------------------------------------------------------------- abs */

int fmtAbs(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *, int)
{
    if (callArgumentCount(call) != 1) return 0;
    allocChildren(ctx, box, 1, 2);
    BoxSlot *operand = &box->mainSlots[0], *left = &box->decoSlots[0], *right = &box->decoSlots[1];
    layoutArgument(ctx, call, 1, 0, level, operand);
    const Box *x = operand->box;
    const int line = fontMetric(ctx, 0, level, 0);
    const int height = x->height > line + fontMetric(ctx, 0, level, 11) ? x->height : line;
    left->box = stretchyGlyph(ctx, GLYPH_LEFT_BAR, level, height);
    right->box = stretchyGlyph(ctx, GLYPH_RIGHT_BAR, level, height);
    for (BoxSlot *bar : {left, right})
        if (bar->box->height == x->height) bar->box->ascent = x->ascent;
    linkStretchyPair(left, right);
    const int g = fontMetric(ctx, 0, level, 4);
    left->x = 0;
    operand->x = addExtents(g, left->box->width);
    right->x = addExtents(addExtents(operand->x, x->width), g);
    finishRow(box, addExtents(right->x, right->box->width));
    *own = 0;
    return 1;
}

/* --------------------------------------------------------- conjugate */

int fmtConjugate(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *, int)
{
    if (callArgumentCount(call) != 1) return 0;
    allocChildren(ctx, box, 1, 1);
    BoxSlot *operand = &box->mainSlots[0];
    layoutArgument(ctx, call, 1, 0, level, operand);
    if (operand->box->width > ctx->maxConstructWidth) return 0;
    /* Under the bar anything but a name is in parentheses. */
    if (!IsNodeOfType(callArgument(call, 1), NAME)) parenthesize(ctx, operand, precedence(1, 14), PREC_FACTOR, level);
    const Box *x = operand->box;
    const int thickness = fontMetric(ctx, 0, level, 10);
    Box *bar = newUnderline(ctx, x->width, thickness, level);
    box->decoSlots[0] = {0, thickness / 2, nullptr, bar};
    const int32_t d = onCharacterDevice(ctx) ? bar->height : 2 * bar->height;
    operand->x = 0;
    operand->y = d;
    box->width = x->width;
    box->height = addExtents(x->height, d);
    box->ascent = addExtents(x->ascent, d);
    box->kind = BOX_OVERLINE;
    box->flags |= BOX_MAY_OVERRUN;
    *own = 0;
    return 1;
}

/* --------------------------------------------------------------- exp */

int fmtExp(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *, int)
{
    if (onCharacterDevice(ctx) || callArgumentCount(call) != 1) return 0;
    Box *e = newTextBox(ctx, "e", XPP_STYLE_BOLD, level, 0);
    box->kind = BOX_EXPONENTIAL;
    *own = PREC_FACTOR;
    if (callArgument(call, 1) == ImmInt(1)) {
        allocChildren(ctx, box, 1, 0);
        box->mainSlots[0].box = e;
        copyBoxExtents(box, e);
        return 1;
    }
    allocChildren(ctx, box, 2, 0);
    box->mainSlots[0].box = e;
    layoutArgument(ctx, call, 1, JUST_BELOW_13, level + 1, &box->mainSlots[1]);
    placeScript(ctx, 2, level, box, &box->mainSlots[0], &box->mainSlots[1]);
    return 1;
}

/* ---------------------------------------------------------- factorial */

int fmtFactorial(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *,
                 int elementwise)
{
    if (callArgumentCount(call) != 1) return 0;
    allocChildren(ctx, box, 1, 1);
    layoutArgument(ctx, call, 1, JUST_BELOW_13, level, &box->mainSlots[0]);
    BoxSlot *bang = &box->decoSlots[0];
    bang->box = newTextBox(ctx, elementwise ? "!~" : "!", XPP_STYLE_UPRIGHT, level, 0);
    bang->x = box->mainSlots[0].box->width;
    finishRow(box, addExtents(bang->x, bang->box->width));
    *own = PREC_FACTOR;
    return 1;
}

/* -------------------------------------------------------------- sqrt */

int fmtSqrt(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *, const FunctionFormatRow *, int)
{
    if (onCharacterDevice(ctx) || callArgumentCount(call) != 1) return 0;
    allocChildren(ctx, box, 2, 0);
    layoutArgument(ctx, call, 1, 0, level, &box->mainSlots[0]);
    if (box->mainSlots[0].box->width > ctx->maxConstructWidth) return 0;
    layoutRadical(ctx, level, box, &box->mainSlots[0]);
    box->kind = BOX_SQUARE_ROOT;
    box->flags |= BOX_MAY_OVERRUN;
    return 1;
}

/* ------------------------------------------------------ display as infix */

namespace {

/* A node of the layout's own: type, then the words. */
ALGEB temporaryNode(DAGType type, ALGEB words)
{
    return layoutTemporary(newl2(words + 1, HDR(type)));
}

/* The arguments as the terms (or factors) of a SUM (or PROD), each with the
   coefficient (exponent) 1, the last one's given. */
ALGEB pairsOf(DAGType type, ALGEB call, ALGEB n, ALGEB last)
{
    ALGEB node = temporaryNode(type, 2 * n);
    for (ALGEB i = 1; i <= n; i++) {
        DAGWords(node)[2 * i - 1] = callArgument(call, i);
        DAGWords(node)[2 * i] = i == n ? last : ImmInt(1);
    }
    return node;
}

} // namespace

int layoutDisplayAsInfix(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, int elementwise)
{
    if (DAGLength(call) < 3 || !displaysAsInfix(call)) return 0;
    const char *name = callName(call);
    const ALGEB n = callArgumentCount(call);
    if (name[0] == '\0' || name[1] != '\0' || n == 0) return 0;
    switch (name[0]) {
    case '+':
        layoutSum(ctx, box, pairsOf(SUM, call, n, ImmInt(1)), level, 0, elementwise);
        *own = typePrecedence(SUM);
        return 1;
    case '-':
        if (n != 2) return 0;
        layoutSum(ctx, box, pairsOf(SUM, call, n, ImmInt(-1)), level, 0, elementwise);
        *own = typePrecedence(SUM);
        return 1;
    case '*':
        layoutProduct(ctx, box, pairsOf(PROD, call, n, ImmInt(1)), 0, level, elementwise);
        *own = typePrecedence(PROD);
        return 1;
    case '/': {
        if (n > 2) return 0;
        ALGEB quotient = temporaryNode(PROD, 4);
        DAGWords(quotient)[1] = n == 1 ? ImmInt(1) : callArgument(call, 1);
        DAGWords(quotient)[2] = ImmInt(1);
        DAGWords(quotient)[3] = callArgument(call, n);
        DAGWords(quotient)[4] = ImmInt(-1);
        layoutProduct(ctx, box, quotient, 0, level, elementwise);
        *own = typePrecedence(PROD);
        return 1;
    }
    case '^': {
        if (n != 2) return 0;
        ALGEB power = layoutTemporary(new3(HDR(POWER), callArgument(call, 1), callArgument(call, 2)));
        layoutPowerNode(ctx, box, power, level, elementwise);
        *own = typePrecedence(POWER);
        return 1;
    }
    default:
        return 0;
    }
}
