/*
** Sums, polynomials over the integers modulo p, and truncated series: rows
** of terms, each a sign glyph, a coefficient shown by its magnitude and the
** term, side by side in two dimensions and joined by "*" in code text.
**
** All three keep one slot order, which the line breaker walks term by term:
** main slots 2k (the coefficient) and 2k + 1 (the term), decorations k (the
** sign) in two dimensions, or 2k (the sign) and 2k + 1 (the "*") in code
** text. A slot a term does not need stays empty.
**
** A sign is never left to a number: the coefficient shows its magnitude and
** hands its sign to the glyph before it. Where a sign cannot be moved out
** (a complex coefficient with both parts, which would read as two terms) the
** coefficient keeps its own signs inside parentheses.
*/
#include <math.h>
#include <string.h>

#include <optional>

#include "core/numbers.h"
#include "core/zppoly.h"
#include "layout/layout_internal.h"

namespace {

constexpr int MINUS_FIRST = 164, MINUS = 131, PLUS_FIRST = 166, PLUS = 129, TIMES = 228;

bool isExpression(ALGEB x) { return IsNode(x) || IsImmediate(x); }

/* A complex number with a real and an imaginary part. */
bool hasBothParts(ALGEB x) { return IsNodeOfType(x, COMPLEX) && DAGLength(x) == 3; }

/* A well-formed product all of whose exponents are negative. */
bool allExponentsNegative(ALGEB x)
{
    if (!IsNodeOfType(x, PROD) || DAGLength(x) < 3 || DAGLength(x) % 2 != 1) return false;
    for (ALGEB i = 2; i < DAGLength(x); i += 2)
        if (!IsNegativeWord(DAGElem(x, i))) return false;
    return true;
}

/* The call _noncommutative() that marks a sum of non-commuting terms. */
bool isNoncommutativeCall(ALGEB x)
{
    return IsNodeOfType(x, FUNCTION) && DAGLength(x) >= 3 && isNameText(DAGElem(x, 1), "_noncommutative") &&
           IsNULLSeq(DAGElem(x, 2));
}
/* Asked of every term of every sum: the types come first and inline, so
   that the names and products most terms are cost no call. */
inline bool isNoncommutativeMarker(ALGEB term)
{
    if (IsNodeOfType(term, FUNCTION)) return isNoncommutativeCall(term);
    return IsNodeOfType(term, PROD) && DAGLength(term) == 5 && isNoncommutativeCall(DAGElem(term, 3));
}

/* A product whose first factor is a negative complex number to the power 1. */
bool leadsWithNegativeComplex(ALGEB term)
{
    if (!IsNodeOfType(term, PROD) || DAGLength(term) < 3 || DAGLength(term) % 2 != 1) return false;
    const ALGEB factor = DAGElem(term, 1);
    return IsNodeOfType(factor, COMPLEX) && IsNegative(factor) && DAGElem(term, 2) == ImmInt(1);
}

/* The same product with its first factor negated, made for the layout. */
ALGEB withFirstFactorNegated(ALGEB term)
{
    const ALGEB len = DAGLength(term);
    ALGEB copy = layoutTemporary(newl2(len, HDR(PROD)));
    memcpy(DAGWords(copy) + 1, DAGWords(term) + 1, (size_t)(len - 1) * sizeof(ALGEB));
    DAGWords(copy)[1] = Negate(DAGElem(term, 1));
    return copy;
}

/* An immediate non-negative integer, or an integer or rational node. */
bool isPlainNumber(ALGEB x)
{
    if (IsImmInt(x)) return (SWORD)x >= 0;
    return IsNodeOfType(x, INTPOS) || IsNodeOfType(x, INTNEG) || IsNodeOfType(x, RATIONAL);
}

/* Width, height and ascent of the slots' boxes standing on one baseline. */
void rowExtents(Box *out, std::initializer_list<const BoxSlot *> slots)
{
    int32_t ascent = 0, descent = 0, right = 0;
    for (const BoxSlot *s : slots) {
        if (!s || !s->box) continue;
        if (s->box->ascent > ascent) ascent = s->box->ascent;
        if (s->box->height - s->box->ascent > descent) descent = s->box->height - s->box->ascent;
        if (s->x + s->box->width > right) right = s->x + s->box->width;
    }
    out->width = right;
    out->ascent = ascent;
    out->height = ascent + descent;
}

/* A text leaf of a rational number taller than one line: a built-up fraction. */
bool isTallRational(const Box *b) { return b && b->kind == RATIONAL && b->height > 1; }

bool hasFractionBar(const Box *b)
{
    for (int32_t i = 0; b && i < b->decoCount; i++)
        if (b->decoSlots[i].box && b->decoSlots[i].box->kind == GLYPH_FRACTION_BAR) return true;
    return false;
}

/*
** Whether a leading minus before this pair needs a word space to stand
** apart from what follows: a built-up fraction begins the pair, as the
** coefficient, as the whole term, or as the first factor of the term.
*/
bool fractionFollowsMinus(const BoxSlot &coefficient, const BoxSlot &term)
{
    if (coefficient.box) return isTallRational(coefficient.box);
    const Box *t = term.box;
    if (!t) return false;
    if (isTallRational(t)) return true;
    if (t->kind != PROD) return false;
    if (hasFractionBar(t)) return true;
    const Box *first = t->mainCount > 0 ? t->mainSlots[0].box : nullptr;
    if (first && first->kind == COMPLEX && first->mainCount > 0) first = first->mainSlots[0].box;
    return isTallRational(first);
}

/*
** The row of pairs in a box. Each pair is laid out with its own slots at x
** from 0; place() puts it after the row so far, behind its sign.
*/
class TermRow {
public:
    /* gather: the row's box takes the flags propagateChildFlags gathers. */
    TermRow(FmtInfo *ctx, Box *box, int level, int32_t pairs, bool gather = false)
        : ctx_(ctx), box_(box), level_(level), code_(ctx->codeText != 0), gather_(gather)
    {
        allocChildren(ctx, box, 2 * pairs, code_ ? 2 * pairs : pairs);
    }
    BoxSlot &coefficient() { return box_->mainSlots[2 * used_]; }
    BoxSlot &term() { return box_->mainSlots[2 * used_ + 1]; }
    BoxSlot *star() { return code_ ? &box_->decoSlots[2 * used_ + 1] : nullptr; }
    bool first() const { return used_ == 0; }

    /* The width of a pair of one box: its right edge. (A pair's height
       is measured as place() shifts its slots.) */
    int32_t widthOfOne()
    {
        int32_t right = 0;
        for (const BoxSlot *s : {&coefficient(), &term()})
            if (s->box && s->x + s->box->width > right) right = s->x + s->box->width;
        return right;
    }

    void place(int32_t width, int glyph, int32_t gap)
    {
        if (glyph) {
            BoxSlot &sign = box_->decoSlots[code_ ? 2 * used_ : used_];
            sign.box = glyphBox(ctx_, glyph, level_);
            sign.x = x_;
            x_ = addExtents(x_, sign.box->width);
            measure(sign.box);
        }
        x_ = addExtents(x_, gap);
        shiftMain(coefficient());
        shiftMain(term());
        if (code_) shift(*star());
        x_ = addExtents(x_, width);
        used_++;
    }

    /* Every slot on the row's baseline, the extents having been measured
       as the slots were placed. */
    void finish()
    {
        box_->mainCount = 2 * used_;
        box_->decoCount = code_ ? 2 * used_ : used_;
        if (gather_) box_->flags |= childFlags_ & (BOX_LINE_BREAK | BOX_GATHERED);
        placeOnBaseline(box_, ascent_);
        box_->width = x_;
        box_->ascent = ascent_;
        box_->height = ascent_ + descent_;
    }

private:
    void measure(const Box *b)
    {
        if (b->ascent > ascent_) ascent_ = b->ascent;
        if (b->height - b->ascent > descent_) descent_ = b->height - b->ascent;
    }
    void shift(BoxSlot &s)
    {
        if (!s.box) return;
        s.x = addExtents(s.x, x_);
        measure(s.box);
    }
    /* A slot of the main array: measured, and its flags gathered. */
    void shiftMain(BoxSlot &s)
    {
        if (s.box) childFlags_ |= s.box->flags;
        shift(s);
    }

    FmtInfo *ctx_;
    Box *box_;
    int level_;
    bool code_, gather_;
    uint16_t childFlags_ = 0;
    int32_t used_ = 0;
    int32_t x_ = 0;
    int32_t ascent_ = 0, descent_ = 0;
};

/* The sign glyph of a pair of a sum or series (0: none). */
int signGlyph(bool first, bool negative, bool drawnWhenPositive)
{
    if (!first) return negative ? MINUS : PLUS;
    if (negative) return MINUS_FIRST;
    return drawnWhenPositive ? PLUS_FIRST : 0;
}

/* O(x^n): the name O and the power in call brackets. Both carry the
   wrapper flag, so a selection made inside takes the whole order term. */
void layoutOrderTerm(FmtInfo *ctx, BoxSlot *slot, ALGEB call, ALGEB variable, int64_t exponent, int level)
{
    Box *o = allocBox(ctx, FUNCTION, level);
    o->dag = call;
    allocChildren(ctx, o, 2, 0);
    slot->box = o;
    Box *name = allocBox(ctx, NAME, level);
    functionNameLeaf(ctx, name, DAGElem(call, 1), level, 0);
    name->flags |= BOX_WRAPPER;
    o->mainSlots[0].box = name;
    layoutPolyPower(ctx, variable, ImmInt(1), exponent, level, &o->mainSlots[1], 0, 1);
    addCallBrackets(ctx, o, level, level, 1);
    o->flags |= BOX_WRAPPER;
}

/* A sum's coefficients and numbers are mostly a few small values met again
   and again, as (i + 1) y in every cell of a row: a non-negative immediate
   shown by its magnitude is the same leaf wherever it stands at a level,
   kept for the layout once made. level is clamped. */
void layoutMagnitudeLeaf(FmtInfo *ctx, ALGEB number, int level, BoxSlot *slot, int64_t pathIndex)
{
    Box *leaf = boxTabNumberLeaf(ctx, number, level);
    if (!leaf) {
        leaf = allocBox(ctx, INTPOS, level);
        leaf->dag = number;
        integerLeaf(ctx, leaf, number, level, 0);
        boxTabKeepNumberLeaf(ctx, number, level, leaf);
    }
    slot->box = leaf;
    if (pathIndex != 0) recordPath1(ctx, slot, pathIndex);
}

} // namespace

/* ---------------------------------------------------------- coefficients */

namespace {

/* layoutCoefficient of anything but a non-negative immediate: apart, so
   that the coefficients most terms have, small counts, take a short call
   without this one's frame. level is clamped. */
[[gnu::noinline]] int layoutOtherCoefficient(FmtInfo *ctx, ALGEB number, int level, BoxSlot *slot, int64_t pathIndex)
{
    auto box = [&](int kind) {
        Box *b = allocBox(ctx, kind, level);
        b->dag = number;
        slot->box = b;
        if (pathIndex != 0) recordPath1(ctx, slot, pathIndex);
        return b;
    };
    switch (isExpression(number) ? WordType(number) : EXPSEQ) {
    case INTNEG:
    case INTPOS:
        integerLeaf(ctx, box(WordType(number)), number, level, 0);
        return WordType(number) == INTNEG;
    case RATIONAL:
        return layoutRational(ctx, box(RATIONAL), number, level, 0, 0) & LEAF_NEGATIVE;
    case FLOAT: {
        /* Float(-infinity) keeps its sign inside the call. */
        const bool minusInfinity = DAGLength(number) >= 3 && DAGElem(number, 1) == ImmInt(-1) &&
                                   isNameText(DAGElem(number, 2), "infinity");
        const int negative = layoutFloat(ctx, box(FLOAT), number, level, minusInfinity, slot) & LEAF_NEGATIVE;
        return minusInfinity ? 0 : negative;
    }
    case HFLOAT: {
        /* So does HFloat(-infinity); -0.0 shows its magnitude. */
        const double v = HardwareFloatValue(number);
        const bool minusInfinity = isinf(v) && v < 0;
        const int negative = layoutHFloat(ctx, box(HFLOAT), number, level, minusInfinity, slot) & LEAF_NEGATIVE;
        return minusInfinity ? 0 : negative;
    }
    case COMPLEX:
        return layoutComplex(ctx, box(COMPLEX), number, level, 0) & LEAF_NEGATIVE;
    case SUM:
        if (DAGLength(number) == 3 && !showsAsLabel(ctx, number)) {
            Box *b = box(SUM);
            const int negative = layoutSum(ctx, b, number, level, 1, 0) & 0xff;
            if (b->width < 0) showAsText(ctx, b, number, level);
            return negative;
        }
        break;
    default:
        break;
    }
    layoutAtPlainPosition(ctx, number, PREC_FACTOR, level, slot, pathIndex);
    return 0;
}

} // namespace

int layoutCoefficient(FmtInfo *ctx, ALGEB number, int level, int omitUnit, BoxSlot *slot, int64_t pathIndex)
{
    if (omitUnit && (number == ImmInt(1) || number == ImmInt(-1))) return number == ImmInt(-1);
    level = clampLevel(ctx, level);
    if (IsImmInt(number) && (SWORD)number >= 0) {
        layoutMagnitudeLeaf(ctx, number, level, slot, pathIndex);
        return 0;
    }
    return layoutOtherCoefficient(ctx, number, level, slot, pathIndex);
}

/* ----------------------------------------------------------------- terms */

int layoutTerm(FmtInfo *ctx, ALGEB coefficient, ALGEB term, int level, BoxSlot *coefficientSlot, BoxSlot *termSlot,
               Box *out, BoxSlot *star, int64_t coefficientPath, int64_t termPath)
{
    int negative = 0;
    if (term && allExponentsNegative(term) && !IsNodeOfType(coefficient, RATIONAL) && !hasBothParts(coefficient) &&
        !showsAsLabel(ctx, term)) {
        /* c/(x*y): one quotient with the coefficient over the bar. */
        Box *quotient = allocBox(ctx, PROD, clampLevel(ctx, level));
        quotient->dag = term;
        termSlot->box = quotient;
        if (termPath != 0) recordPath1(ctx, termSlot, termPath);
        negative = layoutProduct(ctx, quotient, term, coefficient, level, 0) & 0xff;
        termSlot->x = termSlot->y = 0;
        copyBoxExtents(out, quotient);
        return negative;
    }
    if (hasBothParts(coefficient)) {
        /* (a + b I) x: the signs stay inside the parentheses. */
        layoutDAG(ctx, coefficient, PREC_FACTOR, level, coefficientSlot, coefficientPath, 0, 0, 0);
    } else {
        negative = layoutCoefficient(ctx, coefficient, level, 1, coefficientSlot, coefficientPath);
    }
    if (term) layoutAtPlainPosition(ctx, term, PREC_FACTOR, level, termSlot, termPath);

    BoxSlot *c = coefficientSlot->box ? coefficientSlot : nullptr;
    BoxSlot *t = termSlot->box ? termSlot : nullptr;
    if (!c || !t) {
        BoxSlot *only = c ? c : t;
        if (only) {
            only->x = only->y = 0;
            copyBoxExtents(out, only->box);
        }
        return negative;
    }
    if (ctx->codeText && star) {
        star->box = glyphBox(ctx, TIMES, level);
        c->x = 0;
        star->x = c->box->width;
        t->x = addExtents(star->x, star->box->width);
        rowExtents(out, {c, star, t});
    } else {
        placeScript(ctx, 3, level, out, c, t);
    }
    return negative;
}

/* ------------------------------------------------------------------ sums */

namespace {

int layoutSumRow(FmtInfo *ctx, Box *box, ALGEB sum, int level, int singleTerm, int elementwise, bool gather)
{
    LayoutNesting nesting;
    if (!IsNodeOfType(sum, SUM) || DAGLength(sum) < 3 || DAGLength(sum) % 2 != 1) return 0;
    const int32_t pairs = (int32_t)((DAGLength(sum) - 1) / 2);
    int32_t marker = -1;
    for (int32_t k = 0; k < pairs && marker < 0; k++)
        if (isNoncommutativeMarker(DAGElem(sum, 1 + 2 * (size_t)k))) marker = k;
    const int32_t shown = pairs - (marker >= 0 ? 1 : 0);
    if (shown == 0) return 0;

    const bool typeset2D = !ctx->codeText && ctx->device->kind != XPP_DEVICE_LATEX;
    TermRow row(ctx, box, level, shown, gather);
    /* Made at the first name term: a sum of numbers alone asks no more of
       the position than before. */
    std::optional<PlainLeafRow> leaves;
    int firstNegative = 0;
    const bool longSum = pairs >= 64;
    for (int32_t k = 0; k < pairs; k++) {
        if (k == marker) continue;
        /* the box-table places of a term two ahead and its coefficient come
           into the cache while this term is laid out: in a long sum the
           table is far larger than the cache, and nearly every look-up of a
           new term missed it (a short sum's table is small, and it is not
           worth the calls) */
        if (longSum && k + 2 < pairs) {
            boxTabPrefetch(ctx, DAGElem(sum, 5 + 2 * (size_t)k));
            boxTabPrefetch(ctx, DAGElem(sum, 6 + 2 * (size_t)k));
        }
        const int64_t termIndex = 1 + 2 * (int64_t)k;
        const ALGEB term = DAGElem(sum, (size_t)termIndex), coefficient = DAGElem(sum, (size_t)termIndex + 1);
        int negative;
        int32_t width;
        if (coefficient == ImmInt(1)) {
            if (IsNodeOfType(term, NAME)) {
                /* layoutCoefficient's way with a name, without its steps for numbers */
                if (!leaves) leaves.emplace(ctx, level);
                leaves->layout(term, PREC_FACTOR, &row.term(), termIndex);
                negative = 0;
            } else if (leadsWithNegativeComplex(term) && !showsAsLabel(ctx, term)) {
                layoutDAG(ctx, withFirstFactorNegated(term), PREC_FACTOR, level, &row.term(), termIndex, 0, 0, 0);
                negative = 1;
            } else if (IsImmInt(term) && (SWORD)term >= 0) {
                /* layoutCoefficient's first step, without its call */
                layoutMagnitudeLeaf(ctx, term, clampLevel(ctx, level), &row.term(), termIndex);
                negative = 0;
            } else {
                negative = layoutCoefficient(ctx, term, level, 0, &row.term(), termIndex) & 0xff;
            }
            width = row.widthOfOne();
        } else if (IsImmInt(coefficient) && (SWORD)coefficient >= 0 && IsNodeOfType(term, NAME) && !ctx->codeText) {
            /* A count times a name, as 3 x: what layoutTerm makes of it, the
               name taken by the row's leaves. (The slots' heights are set
               when the row is finished.) */
            BoxSlot &c = row.coefficient(), &t = row.term();
            layoutMagnitudeLeaf(ctx, coefficient, clampLevel(ctx, level), &c, termIndex + 1);
            if (!leaves) leaves.emplace(ctx, level);
            leaves->layout(term, PREC_FACTOR, &t, termIndex);
            c.x = 0;
            t.x = c.box->width + fontMetric(ctx, XPP_STYLE_ITALIC, level, 4);
            width = t.x + t.box->width;
            negative = 0;
        } else {
            Box extents;   /* layoutTerm measures the pair; only its width is read */
            extents.width = 0;
            negative = layoutTerm(ctx, coefficient, term, level, &row.coefficient(), &row.term(), &extents,
                                  row.star(), termIndex + 1, termIndex) & 0xff;
            width = extents.width;
        }
        const bool first = row.first();
        /* Single-term mode hands the first sign back instead of drawing it. */
        const bool hidden = first && singleTerm;
        int glyph = signGlyph(first, negative && !hidden, shown == 1 && elementwise && !hidden);
        if (glyph && elementwise) glyph++;
        int32_t gap = 0;
        if (glyph == MINUS_FIRST && typeset2D && fractionFollowsMinus(row.coefficient(), row.term()))
            gap = fontMetric(ctx, XPP_STYLE_UPRIGHT, level, 4);
        if (first) firstNegative = negative;
        row.place(width, glyph, gap);
    }
    row.finish();
    return firstNegative ? 1 : 0;
}

} // namespace

int layoutSum(FmtInfo *ctx, Box *box, ALGEB sum, int level, int singleTerm, int elementwise)
{
    return layoutSumRow(ctx, box, sum, level, singleTerm, elementwise, false);
}

int layoutSumGathering(FmtInfo *ctx, Box *box, ALGEB sum, int level, int elementwise)
{
    return layoutSumRow(ctx, box, sum, level, 0, elementwise, true);
}

/* ------------------------------------------------------------ powers */

void layoutPolyPower(FmtInfo *ctx, ALGEB base, ALGEB coefficient, int64_t exponent, int level, BoxSlot *slot,
                     int64_t pathIndex, int orderTerm)
{
    level = clampLevel(ctx, level);
    Box *power = allocBox(ctx, POWER, level);
    allocChildren(ctx, power, 2, 0);
    slot->box = power;
    BoxSlot &b = power->mainSlots[0], &e = power->mainSlots[1];
    const bool bare = exponent == 1 && coefficient == ImmInt(1);
    const Precedence limit = bare ? PREC_NEGATIVE : PREC_POWER_OPERAND;
    const Precedence own = layoutAtPlainPosition(ctx, base, limit, level, &b, pathIndex);
    if (exponent == 1) {
        /* c (x - a): the sum in parentheses beside its coefficient, but not
           inside O(...). */
        if (own != 0 && IsNodeOfType(base, SUM) && isPlainNumber(coefficient) && !orderTerm)
            parenthesize(ctx, &b, precedence(1, 14), PREC_FACTOR, level);
        b.x = b.y = 0;
        copyBoxExtents(power, b.box);
        return;
    }
    smallIntegerLeaf(ctx, &e, ctx->codeText ? level : level + 1, exponent);
    if (ctx->codeText) {
        /* x^-1 does not read back; x^(-1) does. */
        if (exponent < 0) wrapInParentheses(ctx, &e, level);
        layoutLinearPower(ctx, power, level, 0, 0);
    } else {
        placeScript(ctx, 2, level, power, &b, &e);
        addContinuationCaret(ctx, power, level);
    }
}

/* ------------------------------------------------------------- series */

void layoutSeries(FmtInfo *ctx, Box *box, ALGEB series, int level)
{
    const ALGEB len = IsNodeOfType(series, SERIES) ? DAGLength(series) : 0;
    if (len < 4 || len % 2 != 0) return;
    const int32_t pairs = (int32_t)((len - 2) / 2);
    const ALGEB variable = DAGElem(series, 1);
    TermRow row(ctx, box, level, pairs);
    for (int32_t k = 0; k < pairs; k++) {
        const int64_t at = 2 + 2 * (int64_t)k;
        const ALGEB coefficient = DAGElem(series, (size_t)at);
        const int64_t exponent = (SWORD)DAGElem(series, (size_t)at + 1);
        int negative = 0;
        int32_t width;
        if (k == pairs - 1 && isOrderOne(coefficient)) {
            layoutOrderTerm(ctx, &row.term(), coefficient, variable, exponent, level);
            width = row.widthOfOne();
        } else if (exponent == 0) {
            negative = layoutCoefficient(ctx, coefficient, level, 0, &row.coefficient(), at) & 0xff;
            width = row.widthOfOne();
        } else {
            layoutPolyPower(ctx, variable, coefficient, exponent, level, &row.term(), 1, 0);
            Box extents;   /* layoutTerm measures the pair; only its width is read */
            extents.width = 0;
            negative = layoutTerm(ctx, coefficient, 0, level, &row.coefficient(), &row.term(), &extents, row.star(),
                                  at, 0) & 0xff;
            width = extents.width;
        }
        const bool first = row.first();
        const int glyph = signGlyph(first, negative, false);
        int32_t gap = 0;
        if (glyph == MINUS_FIRST &&
            (IsNodeOfType(coefficient, RATIONAL) || IsNodeOfType(coefficient, PROD) || IsNodeOfType(coefficient, SUM)))
            gap = fontMetric(ctx, XPP_STYLE_UPRIGHT, level, 4);
        row.place(width, glyph, gap);
    }
    row.finish();
}

/* ------------------------------------------------- polynomials modulo p */

void layoutZPPoly(FmtInfo *ctx, Box *box, ALGEB poly, int level)
{
    const ALGEB len = IsNodeOfType(poly, ZPPOLY) ? DAGLength(poly) : 0;
    if (len < 3) return;
    const ALGEB variables = DAGElem(poly, 1);
    const bool machine = ZppolyMachineCoefficients(variables, DAGElem(poly, 2));
    ALGEB variable = variables;
    if (IsNodeOfType(variables, EXPSEQ)) {
        if (DAGLength(variables) < 2) return;
        variable = DAGElem(variables, 1);
    }
    auto isZero = [&](ALGEB w) {
        if (machine) return (SWORD)w == 0;
        return w == ImmInt(0) || w == NEGATIVE_ZERO_WORD || (IsNodeOfType(w, ZPPOLY) && DAGLength(w) == 3);
    };
    int32_t terms = 0;
    for (ALGEB i = 3; i < len; i++)
        if (!isZero(DAGElem(poly, i))) terms++;
    if (terms == 0) {
        allocChildren(ctx, box, 1, 0);
        copyBoxExtents(box, smallIntegerLeaf(ctx, &box->mainSlots[0], level, 0));
        return;
    }
    TermRow row(ctx, box, level, terms);
    for (ALGEB i = 3; i < len; i++) {
        const ALGEB word = DAGElem(poly, i);
        if (isZero(word)) continue;
        const ALGEB coefficient = machine ? NewInteger((SWORD)word) : word;
        const int64_t degree = (int64_t)(i - 3);
        int negative;
        int32_t width;
        if (degree == 0) {
            negative = layoutCoefficient(ctx, coefficient, level, 0, &row.coefficient(), (int64_t)i) & 0xff;
            width = row.widthOfOne();
        } else {
            layoutPolyPower(ctx, variable, coefficient, degree, level, &row.term(), 1, 0);
            Box extents;   /* layoutTerm measures the pair; only its width is read */
            extents.width = 0;
            negative = layoutTerm(ctx, coefficient, 0, level, &row.coefficient(), &row.term(), &extents, row.star(),
                                  (int64_t)i, 0) & 0xff;
            width = extents.width;
        }
        /* Residues are shown as stored: one stored negative keeps its minus. */
        row.place(width, signGlyph(row.first(), negative, false), 0);
    }
    row.finish();
}
