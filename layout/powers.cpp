/*
** Powers: POWER nodes, and the factors of a product, which hold their
** exponent beside the base instead of in a POWER node.
**
** In two dimensions the exponent is a superscript one size smaller, with an
** invisible caret after the base that the renderer shows only where a line
** ends right after the base, so that a power split over two lines still
** reads as one. In code text the power is base, "^" and exponent on one
** line. A product factor shows a numeric exponent by its magnitude, since a
** factor with a negative exponent stands in the denominator.
*/
#include "layout/layout_internal.h"

namespace {

bool isHalf(ALGEB rational)
{
    if (DAGLength(rational) < 3) return false;
    ALGEB n = DAGElem(rational, 1), d = DAGElem(rational, 2);
    return (n == ImmInt(1) || n == ImmInt(-1)) && d == ImmInt(2);
}

int smaller(FmtInfo *ctx, int level) { return ctx->codeText ? level : level + 1; }

} // namespace

void addContinuationCaret(FmtInfo *ctx, Box *power, int level)
{
    const BoxSlot &base = power->mainSlots[0];
    Box *caret = glyphBox(ctx, GLYPH_CONTINUATION_CARET, level);
    power->decoCount = 1;
    power->decoSlots = allocSlots(ctx, 1);
    power->decoSlots[0].box = caret;
    power->decoSlots[0].x = base.x + base.box->width - caret->width;
    power->decoSlots[0].y = power->ascent - caret->ascent;
}

void layoutLinearPower(FmtInfo *ctx, Box *power, int level, ALGEB exponent, int elementwise)
{
    BoxSlot &base = power->mainSlots[0], &exp = power->mainSlots[1];
    Box *caret = glyphBox(ctx, elementwise ? 201 : 200, level);
    power->decoCount = 1;
    power->decoSlots = allocSlots(ctx, 1);
    power->decoSlots[0].box = caret;
    base.x = 0;
    power->decoSlots[0].x = base.box->width;
    exp.x = base.box->width + caret->width;
    /* "^~" would read as the element-wise operator. */
    if (!elementwise && IsNodeOfType(exponent, NAME) && printedText(ctx, exponent, 1))
        exp.x += fontMetric(ctx, XPP_STYLE_ITALIC, level, 3);
    BaselineRow row = alignBaselines(power);
    power->width = exp.x + exp.box->width;
    power->ascent = row.ascent;
    power->height = row.ascent + row.descent;
}

bool layoutExponent(FmtInfo *ctx, ALGEB exponent, int level, BoxSlot *slot, int32_t baseWidth,
                    int64_t index)
{
    if (level > ctx->levels - 1) level = ctx->levels - 1;
    if (level < 0) level = 0;
    DAGType type = IsNode(exponent) || IsImmediate(exponent) ? WordType(exponent) : EXPSEQ;
    Box *box = nullptr;
    switch (type) {
    case RATIONAL:
        if (!ctx->codeText && !onCharacterDevice(ctx) && isHalf(exponent) && baseWidth < ctx->maxConstructWidth)
            return false;
        [[fallthrough]];
    case FLOAT: case HFLOAT: case INTNEG: case INTPOS:
        box = allocBox(ctx, type, level);
        box->dag = exponent;
        slot->box = box;
        recordPath1(ctx, slot, index);
        break;
    default:
        /* An edit may leave any expression as a factor's exponent: it needs
           the parentheses a power's exponent has, or v^(x^2) reads v^x^2. */
        layoutDAG(ctx, exponent, PREC_POWER_OPERAND, level, slot, index, 0, 0, 0);
        return true;
    }
    switch (type) {
    case RATIONAL: layoutRational(ctx, box, exponent, level, 0, 0); break;
    case FLOAT: layoutFloat(ctx, box, exponent, level, 0, slot); break;
    case HFLOAT: layoutHFloat(ctx, box, exponent, level, 0, slot); break;
    default: integerLeaf(ctx, box, exponent, level, 0); break;
    }
    if (slot->box->width < 0) showAsText(ctx, slot->box, exponent, level);
    /* 2/3 as a one-line exponent reads back only in parentheses; a typeset
       fraction in a superscript is clearer in them too. */
    if (type == RATIONAL && (ctx->codeText || !onCharacterDevice(ctx))) wrapInParentheses(ctx, slot, level);
    return true;
}

void layoutRaisedFactor(FmtInfo *ctx, int level, ALGEB base, ALGEB exponent, BoxSlot *slot, int64_t baseIndex,
                        int64_t exponentIndex)
{
    Box *power = allocBox(ctx, POWER, level);
    slot->box = power;
    allocChildren(ctx, power, 2, 0);
    BoxSlot &b = power->mainSlots[0], &e = power->mainSlots[1];
    Precedence cls = layoutDAG(ctx, base, 0, level, &b, baseIndex, 0, 0, 0);
    if (!layoutExponent(ctx, exponent, smaller(ctx, level), &e, b.box->width, exponentIndex)) {
        /* x^(1/2) as the square root of x. */
        const Box *B = b.box;
        const int m12 = fontMetric(ctx, 0, level, 12), m10 = fontMetric(ctx, 0, level, 10);
        b.x = m12 + B->height / 2;
        b.y = m10 + fontMetric(ctx, 0, level, 9);
        power->width = m12 + B->width + b.x;
        power->height = b.y + B->height;
        power->ascent = b.y + B->ascent;
        addRadicalSign(ctx, power, level, power->width, power->height, B->height / 4, power->ascent);
        clearSlot(&e);
        power->flags |= BOX_MAY_OVERRUN;
        return;
    }
    parenthesize(ctx, &b, cls, PREC_POWER_OPERAND, level);
    if (ctx->codeText) {
        layoutLinearPower(ctx, power, level, exponent, 0);
    } else {
        placeScript(ctx, 2, level, power, &b, &e);
        addContinuationCaret(ctx, power, level);
    }
}

void layoutPowerNode(FmtInfo *ctx, Box *box, ALGEB expr, int level, int elementwise)
{
    if (DAGLength(expr) != 3) return;
    ALGEB base = DAGElem(expr, 1), exponent = DAGElem(expr, 2);
    allocChildren(ctx, box, 2, 0);
    layoutDAG(ctx, base, PREC_POWER_OPERAND, level, &box->mainSlots[0], 1, 0, 0, 0);
    layoutDAG(ctx, exponent, PREC_POWER_OPERAND, smaller(ctx, level), &box->mainSlots[1], 2, 0, 0, 0);
    if (ctx->codeText || elementwise) {
        layoutLinearPower(ctx, box, level, exponent, elementwise);
    } else {
        placeScript(ctx, 2, level, box, &box->mainSlots[0], &box->mainSlots[1]);
        addContinuationCaret(ctx, box, level);
    }
}
