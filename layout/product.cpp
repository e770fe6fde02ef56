/*
** Products: a row of factors, or a quotient of the factors with positive
** exponents over those with negative ones, built up with a bar where it
** fits and with a slash where it does not (and always in code text).
**
** The factors keep the node's order except the imaginary unit, which goes
** last so that I*x reads x I. That order lives in the layout's own arrays:
** the node may be the caller's, or one shared through a table, and is never
** written.
*/
#include <optional>

#include "core/numbers.h"
#include "layout/layout_internal.h"

namespace {

constexpr int TIMES = 228, SLASH = 158;

bool isZero(ALGEB x)
{
    if (x == ImmInt(0) || x == NEGATIVE_ZERO_WORD) return true;
    if (IsNodeOfType(x, FLOAT))
        return DAGLength(x) >= 3 && (DAGElem(x, 1) == ImmInt(0) || DAGElem(x, 1) == NEGATIVE_ZERO_WORD);
    if (IsHFloatWord(x) || IsNodeOfType(x, HFLOAT)) return FloatValue(x) == 0.0;
    return false;
}

/* A COMPLEX without a real component (or a zero one) and the imaginary
   component 1. */
bool isImaginaryUnit(ALGEB x)
{
    if (!IsNodeOfType(x, COMPLEX)) return false;
    if (DAGLength(x) == 2) return DAGElem(x, 1) == ImmInt(1);
    return DAGLength(x) == 3 && isZero(DAGElem(x, 1)) && DAGElem(x, 2) == ImmInt(1);
}

bool isExpression(ALGEB x) { return IsNode(x) || IsImmediate(x); }

/* IsNegativeWord of a factor's base with the types IsNegative answers
   false for decided in line: names, powers, calls, and sums other than
   SUM(infinity, -1), the one negative sum (a quotient of sums asks twice). */
bool isNegativeBase(ALGEB x)
{
    if (IsImmediate(x)) return (SWORD)x < 0;
    if (!IsNode(x)) return false;
    switch (DAGTypeOf(x)) {
    case INTNEG: case RATIONAL: case FLOAT: case COMPLEX: case HFLOAT:
        return IsNegative(x);
    case SUM:
        return DAGLength(x) == 3 && DAGElem(x, 2) == ImmInt(-1) && IsNegative(x);
    default:
        return false;
    }
}

bool isNumber(ALGEB x) { return IsImmediate(x) || (IsNode(x) && DAGTypeOf(x) <= HFLOAT); }

/* The class a group's parentheses are decided on: its first factor's type
   when that factor has the exponent +-1 (a one-factor product looked
   through), else a product's. */
Precedence groupClass(ALGEB base, ALGEB exponent, ALGEB unit)
{
    ALGEB x = base;
    if (exponent == unit && IsNodeOfType(x, PROD) && DAGLength(x) == 3 && DAGElem(x, 2) == ImmInt(1))
        x = DAGElem(x, 1);
    if (exponent != unit || !isExpression(x)) return operatorClass(typePrecedence(PROD), base);
    /* A complex number is one node but shows as a sum, a + b I, or as a
       product, b I: next to a slash it needs the parentheses those need.
       A negative a + b I has them already, as every negative factor. */
    if (IsNodeOfType(x, COMPLEX)) {
        if (DAGLength(x) == 3 && !IsNegative(x)) return typePrecedence(SUM);
        if (DAGLength(x) == 2 && !isImaginaryUnit(x)) return typePrecedence(PROD);
    }
    return operatorClass(typePrecedence(WordType(x)), x);
}

int32_t larger(int32_t a, int32_t b) { return a > b ? a : b; }

/* The working arrays of a product: on the stack for the products people
   write, else one block in "fmt"; they are dropped when the box is done. */
class PairArrays {
public:
    PairArrays(FmtInfo *ctx, int32_t n)
    {
        if (n <= kInline) {
            pairs = pairsRoom;
            bases = basesRoom;
            exponents = exponentsRoom;
            return;
        }
        const size_t count = (size_t)n + 1;
        const size_t bytes = count * (2 * sizeof(ALGEB) + sizeof(int32_t));
        char *block = static_cast<char *>(allocBytes(&ctx->fmtArea, bytes));
        bases = reinterpret_cast<ALGEB *>(block);
        exponents = bases + count;
        pairs = reinterpret_cast<int32_t *>(exponents + count);
    }
    PairArrays(const PairArrays &) = delete;
    PairArrays &operator=(const PairArrays &) = delete;

    int32_t *pairs;
    ALGEB *bases, *exponents;

private:
    static constexpr int32_t kInline = 12;
    int32_t pairsRoom[kInline];
    ALGEB basesRoom[kInline], exponentsRoom[kInline];
};

bool printsWithTilde(FmtInfo *ctx, ALGEB x) { return IsNodeOfType(x, NAME) && printedText(ctx, x, 1); }

/* One group (numerator or denominator): its factor slots, the separators
   between them, and the parentheses the one-line form may put around it. */
struct Group {
    /* Only the first parenthesis's box is cleared: the pair is read once
       enclose() has set both, and clearing all of it took a string store
       that cost a product more than its arithmetic. */
    Group() { parens[0].box = nullptr; }
    Group(const Group &) = delete;
    Group &operator=(const Group &) = delete;

    BoxSlot *slots = nullptr;
    int32_t count = 0;
    const ALGEB *bases = nullptr;
    BoxSlot *separators = nullptr;   /* count - 1 of them when separated */
    int32_t separatorCount = 0;
    int32_t width = 0, ascent = 0, descent = 0;
    BoxSlot parens[2];               /* set when enclosed */

    int32_t height() const { return ascent + descent; }
    bool enclosed() const { return parens[0].box != nullptr; }

    /* Takes in the extents of a box of the row. */
    void measure(const Box *b)
    {
        ascent = larger(ascent, b->ascent);
        descent = larger(descent, b->height - b->ascent);
    }
    /* Puts factor i at the row's end, gap after the one before. */
    void append(int32_t i, int32_t gap)
    {
        if (i > 0) width = addExtents(width, gap);
        slots[i].x = width;
        width = addExtents(width, slots[i].box->width);
        measure(slots[i].box);
    }

    template <class Each> void forEachSlot(Each &&each)
    {
        for (int32_t i = 0; i < count; i++) each(slots[i]);
        for (int32_t i = 0; i < separatorCount; i++) each(separators[i]);
        if (enclosed()) {
            each(parens[0]);
            each(parens[1]);
        }
    }
    void shift(int32_t dx) { forEachSlot([&](BoxSlot &s) { s.x += dx; }); }
};

/* Places a group's factors left to right from x 0 with a "*" between
   them, and measures it. (Factors side by side are placed as they are
   laid out.) */
void runSeparatedGroup(FmtInfo *ctx, Group &g, int level, int elementwise)
{
    if (g.count > 1) {
        g.separatorCount = g.count - 1;
        g.separators = allocSlots(ctx, g.separatorCount);
    }
    for (int32_t i = 0; i < g.count; i++) {
        if (i > 0) {
            BoxSlot &sep = g.separators[i - 1];
            sep.box = glyphBox(ctx, TIMES + (elementwise ? 1 : 0), level);
            sep.x = g.width;
            g.width = addExtents(g.width, sep.box->width);
            g.measure(sep.box);
            /* "*~x" would read as an element-wise operator. */
            if (!elementwise && printsWithTilde(ctx, g.bases[i]))
                g.width = addExtents(g.width, fontMetric(ctx, XPP_STYLE_ITALIC, level, 3));
        }
        g.append(i, 0);
    }
}

/* The gap between factors side by side: one metric of the level. */
int32_t factorGap(FmtInfo *ctx, int level, bool separated, int32_t count)
{
    return !separated && count > 1 ? fontMetric(ctx, XPP_STYLE_ITALIC, level, 4) : 0;
}

/* Every slot of the group on one baseline at y = baseline. */
void alignGroup(Group &g, int32_t baseline)
{
    for (int32_t i = 0; i < g.count; i++) g.slots[i].y = baseline - g.slots[i].box->ascent;
    for (int32_t i = 0; i < g.separatorCount; i++) g.separators[i].y = baseline - g.separators[i].box->ascent;
}

/* A group of factors side by side, without separators or parentheses, on
   the baseline at y = baseline and moved dx to the right. */
void placeFactors(Group &g, int32_t baseline, int32_t dx)
{
    for (BoxSlot *s = g.slots, *end = s + g.count; s < end; s++) {
        s->y = baseline - s->box->ascent;
        s->x += dx;
    }
}

/* Parentheses around a group of the one-line form. A pair at least as tall
   as the group stands from its top; a lower one on its baseline. */
void enclose(FmtInfo *ctx, Group &g, int level)
{
    const int gap = fontMetric(ctx, 0, level, 12);
    ParenthesisPair p = chooseParentheses(ctx, g.height(), level);
    g.shift(p.left->width + gap);
    g.parens[0] = {0, 0, nullptr, p.left};
    g.parens[1] = {p.left->width + gap + g.width + gap, 0, nullptr, p.right};
    g.width += p.left->width + p.right->width + 2 * gap;
}

void alignParens(Group &g, int32_t baseline, int32_t contentAscent, int32_t contentHeight)
{
    for (BoxSlot &s : g.parens) {
        const Box *b = s.box;
        s.y = b->height >= contentHeight ? baseline - contentAscent : baseline - b->ascent;
    }
}

/* A numeric factor with the exponent bare (+1 or -1) shows as the number. */
bool isBareNumber(ALGEB base, ALGEB exponent, ALGEB bare) { return exponent == bare && isNumber(base); }

/* Two numbers side by side would read as one: the later one of a pair of
   bare numeric factors of a group is wrapped. */
bool numbersMeet(ALGEB base, ALGEB exponent, ALGEB before, ALGEB beforeExponent, ALGEB bare)
{
    return isBareNumber(base, exponent, bare) && isBareNumber(before, beforeExponent, bare);
}

/* The product people write most: two or more factors, none in a
   denominator and none the imaginary unit, side by side in the node's
   order in two dimensions. What layoutProduct's general steps make of it,
   without their arrays and passes. */
void layoutFactorRow(FmtInfo *ctx, Box *out, ALGEB prod, int32_t n, int level)
{
    allocChildren(ctx, out, n, 0);
    Group row;
    row.slots = out->mainSlots;
    row.count = n;
    const int32_t gap = factorGap(ctx, level, false, n);
    /* Every factor goes through a nesting check: a leaf's, layoutDAG's, or
       layoutDAG's for the base of a raised factor. */
    PlainLeafRow leaves(ctx, level);
    bool numberBefore = false;
    for (int32_t k = 0; k < n; k++) {
        const size_t at = 1 + 2 * (size_t)k;
        const ALGEB base = DAGElem(prod, at), exponent = DAGElem(prod, at + 1);
        /* layoutPower, with a leaf or a power to the power 1 taken by the row */
        bool number;
        if (exponent == ImmInt(1) && isPlainLeaf(base)) {
            leaves.layout(base, typePrecedence(PROD), &row.slots[k], (int64_t)at);
            number = IsImmInt(base);
        } else {
            if (exponent == ImmInt(1) && IsNodeOfType(base, POWER))
                leaves.layoutSharedPower(base, typePrecedence(PROD), &row.slots[k], (int64_t)at);
            else
                layoutPower(ctx, 0, level, base, exponent, &row.slots[k], (int64_t)at, (int64_t)at + 1);
            number = isBareNumber(base, exponent, ImmInt(1));
        }
        /* numbersMeet, the factor before being known */
        if (number && numberBefore) wrapInParentheses(ctx, &row.slots[k], level);
        numberBefore = number;
        row.append(k, gap);
    }
    alignGroup(row, row.ascent);
    out->width = row.width;
    out->ascent = row.ascent;
    out->height = row.height();
    out->decoSlots = nullptr;
    out->decoCount = 0;
}

/* Whether the box shows a float as 0.D times ten to the d: a FLOAT node's
   box, or a Float call's, which holds one. */
bool showsTenToThe(const Box *b)
{
    if (b && b->kind == BOX_CALL && b->mainCount == 1) b = b->mainSlots[0].box;
    return b && b->kind == BOX_FLOAT_POWER;
}

/* Steps 7 to 10 of a quotient whose groups are laid out (a product
   without a denominator goes through them as well, on one line): the bar or
   the slash, and the decorations. bases and exponents are in display order,
   the numerator's nn first. */
void finishQuotient(FmtInfo *ctx, Box *out, Group &num, Group &den, const ALGEB *bases, const ALGEB *exponents,
                    int32_t nn, int level, int elementwise)
{
    const bool code = ctx->codeText != 0;
    const int32_t dn = den.count;
    /* 7. Built up over a bar where it fits, else on one line. */
    bool builtUp = false;
    int32_t v = 0;
    if (!code && !elementwise && dn > 0) {
        const bool unitCells = onCharacterDevice(ctx) && num.width == 1 && den.width == 1 &&
                               num.height() == 1 && den.height() == 1;
        if (!unitCells) {
            int32_t wider = larger(num.width, den.width);
            v = onCharacterDevice(ctx) ? (wider < 3 ? 2 : 0) : fontMetric(ctx, XPP_STYLE_ITALIC, level, 4);
            builtUp = num.width + v <= ctx->maxConstructWidth && den.width + v <= ctx->maxConstructWidth;
        }
    }

    BoxSlot between{0, 0, nullptr, nullptr};   /* the bar or the slash */
    if (builtUp) {
        /* 8. The numerator over the bar over the denominator, centred. */
        const int gap = fontMetric(ctx, XPP_STYLE_ITALIC, level, 9);
        const int32_t barY = gap + num.height();
        out->ascent = barY + fontMetric(ctx, XPP_STYLE_ITALIC, level, 10);
        const int32_t denTop = out->ascent + gap;
        out->height = denTop + den.height();
        out->width = larger(num.width, den.width) + v;
        int32_t difference = num.width - den.width;
        placeFactors(num, num.ascent, v / 2 + (difference < 0 ? -difference / 2 : 0));
        placeFactors(den, denTop + den.ascent, v / 2 + (difference > 0 ? difference / 2 : 0));
        /* Built up, the groups have neither separators nor parentheses:
           the bar is the one decoration. */
        Box *bar = boxTabFractionBar(ctx, out->width, level);
        /* A quotient that expected its bar has the slot already. */
        if (out->decoCount != 1) out->decoSlots = allocSlots(ctx, 1);
        out->decoSlots[0] = {0, barY, nullptr, bar};
        out->decoCount = 1;
        out->flags |= BOX_MAY_OVERRUN;
        return;
    } else {
        /* 9. numerator / denominator on one line. */
        Box *slash = nullptr;
        int32_t slashExtra = 0;
        if (dn > 0) {
            slash = glyphBox(ctx, SLASH + (elementwise ? 1 : 0), level);
            int32_t lower = num.height() < den.height() ? num.height() : den.height();
            if (slash->height < lower)
                slash = stretchyGlyph(ctx, GLYPH_SLASH, level,
                                      larger(lower, ctx->device->stretchyMinimum(ctx, GLYPH_SLASH, level)));
            if (dn == 1 && !elementwise && printsWithTilde(ctx, bases[nn]))
                slashExtra = fontMetric(ctx, XPP_STYLE_ITALIC, level, 3);
        }
        const int32_t numAscent = num.ascent, numHeight = num.height();
        const int32_t denAscent = den.ascent, denHeight = den.height();
        /* A factor that lines part wherever it stands (rows of a matrix or
           a piecewise one after another) has no bracket around it all: the
           slash would read as joining only its nearest row. */
        auto parted = [](const Group &g) {
            return g.count == 1 && g.slots[0].box && (g.slots[0].box->flags & BOX_LINE_BREAK);
        };
        if (nn == 1 && (groupClass(bases[0], exponents[0], ImmInt(1)) > typePrecedence(PROD) || parted(num)))
            enclose(ctx, num, level);
        const Precedence denClass = dn == 1 ? groupClass(bases[nn], exponents[nn], ImmInt(-1)) : 0;
        /* A float shown as 0.D times ten to the d is a product too: after
           a slash without parentheses, x/0.15 10^301 would read as x over
           0.15, times ten to the 301. */
        const bool floatProduct = dn == 1 && showsTenToThe(den.slots[0].box);
        if (dn > 1 || (dn == 1 && (denClass == typePrecedence(RATIONAL) || denClass >= typePrecedence(PROD))) ||
            floatProduct || parted(den))
            enclose(ctx, den, level);

        int32_t A = larger(numAscent, dn > 0 ? denAscent : 0);
        int32_t bottom = larger(numHeight - numAscent, dn > 0 ? denHeight - denAscent : 0);
        /* A stretched slash (a box of its own, never a device's cached
           glyph) that is the tallest child takes the row's ascent. */
        if (slash && slash->kind == GLYPH_SLASH && slash->height >= numHeight && slash->height >= denHeight)
            slash->ascent = A;
        else if (slash)
            A = larger(A, slash->ascent);
        alignGroup(num, A);
        if (num.enclosed()) alignParens(num, A, numAscent, numHeight);
        int32_t x = num.width;
        if (slash) {
            between = {x, A - slash->ascent, nullptr, slash};
            x += slash->width + slashExtra;
            alignGroup(den, A);
            if (den.enclosed()) alignParens(den, A, denAscent, denHeight);
            den.shift(x);
            x += den.width;
        }
        out->width = x;
        out->ascent = A;
        out->height = A + bottom;
        /* Parentheses or a slash taller than the factors reach further
           down; the factors and separators stand on the baseline within
           bottom. */
        for (const Group *g : {&num, &den})
            if (g->enclosed())
                for (const BoxSlot &s : g->parens) out->height = larger(out->height, s.y + s.box->height);
        if (between.box) out->height = larger(out->height, between.y + between.box->height);
    }

    /* 10. The decorations in reading order, partners linked where they
       landed. */
    BoxSlot *deco = allocSlots(ctx, num.separatorCount + den.separatorCount + (between.box != nullptr) +
                                        (num.enclosed() ? 2 : 0) + (den.enclosed() ? 2 : 0));
    int32_t d = 0;
    auto pair = [&](Group &g, int side) {
        if (!g.enclosed()) return;
        deco[d++] = g.parens[side];
        if (side == 1 && g.parens[0].box->kind >= GLYPH_STRETCHY_LPAREN) {
            /* The opening one stands separatorCount + 1 slots before. */
            linkStretchyPair(&deco[d - 2 - g.separatorCount], &deco[d - 1]);
        }
    };
    pair(num, 0);
    for (int32_t i = 0; i < num.separatorCount; i++) deco[d++] = num.separators[i];
    pair(num, 1);
    if (between.box) deco[d++] = between;
    pair(den, 0);
    for (int32_t i = 0; i < den.separatorCount; i++) deco[d++] = den.separators[i];
    pair(den, 1);
    out->decoSlots = deco;
    out->decoCount = d;
}

/* One factor over one factor, as (x + y)/(z + 1) or x/y^2, in two
   dimensions: the quotient met most, once in every cell of a matrix of
   rational functions. What steps 2 to 5 make of it, without their arrays
   and loops: each factor is alone in its group, so it keeps its form unless
   it is negative, no gap goes before it and no number stands beside it. */
void layoutOneOverOne(FmtInfo *ctx, Box *out, ALGEB prod, int32_t numPair, int level)
{
    const int32_t pairs[2] = {numPair, 1 - numPair};
    const ALGEB bases[2] = {DAGElem(prod, 1 + 2 * (size_t)pairs[0]), DAGElem(prod, 1 + 2 * (size_t)pairs[1])};
    const ALGEB exponents[2] = {DAGElem(prod, 2 + 2 * (size_t)pairs[0]), DAGElem(prod, 2 + 2 * (size_t)pairs[1])};
    /* The bar's slot with the factors' in one record: one factor over
       another is nearly always built up. (Laid out on one line, the slash
       and any parentheses take an array of their own.) */
    allocChildren(ctx, out, 2, 1);
    Group num, den;
    num.slots = out->mainSlots;
    num.count = 1;
    num.bases = bases;
    den.slots = out->mainSlots + 1;
    den.count = 1;
    den.bases = bases + 1;
    for (int32_t at = 0; at < 2; at++) {
        Group &g = at == 0 ? num : den;
        const int64_t baseIndex = 1 + 2 * (int64_t)pairs[at];
        layoutPower(ctx, !isNegativeBase(bases[at]), level, bases[at], exponents[at], g.slots, baseIndex,
                    baseIndex + 1);
        g.append(0, 0);
    }
    finishQuotient(ctx, out, num, den, bases, exponents, 1, level, 0);
}

} // namespace

int layoutProduct(FmtInfo *ctx, Box *out, ALGEB prod, ALGEB numerator, int level, int elementwise)
{
    if (DAGLength(prod) % 2 != 1) return 0;   /* not pairs: left for the one-line text */
    const int32_t n = (int32_t)((DAGLength(prod) - 1) / 2);
    const bool code = ctx->codeText != 0;

    /* 1. The pairs in display order, the last imaginary unit moved last;
       the numerator's count on the way. */
    int32_t unit = -1, nn = 0;
    for (int32_t k = 0; k < n; k++) {
        if (isImaginaryUnit(DAGElem(prod, 1 + 2 * (size_t)k))) unit = k;
        if (!IsNegativeWord(DAGElem(prod, 2 + 2 * (size_t)k))) nn++;
    }
    if (unit < 0 && nn == n && n > 1 && !code && !elementwise) {
        layoutFactorRow(ctx, out, prod, n, level);
        return 0;
    }
    if (unit < 0 && n == 2 && nn == 1 && !code && !elementwise) {
        layoutOneOverOne(ctx, out, prod, IsNegativeWord(DAGElem(prod, 2)) ? 1 : 0, level);
        return 0;
    }
    PairArrays arrays(ctx, n);
    int32_t *pairs = arrays.pairs;
    ALGEB *bases = arrays.bases, *exponents = arrays.exponents;
    auto pairAt = [&](int32_t k) { return unit < 0 || k < unit ? k : k + 1 < n ? k + 1 : unit; };

    /* 2. The numerator's pairs, then the denominator's, each in display order. */
    const int32_t dn = n - nn;
    for (int32_t k = 0, num = 0, den = nn; k < n; k++) {
        const int32_t pair = pairAt(k);
        ALGEB e = DAGElem(prod, 2 + 2 * (size_t)pair);
        int32_t at = IsNegativeWord(e) ? den++ : num++;
        bases[at] = DAGElem(prod, 1 + 2 * (size_t)pair);
        exponents[at] = e;
        pairs[at] = pair;
    }

    /* 3. Slots: the numerator's factors, or one slot for an empty numerator,
       then the denominator's. */
    const int32_t numSlots = nn > 0 ? nn : 1;
    allocChildren(ctx, out, numSlots + dn, 0);
    Group num, den;
    num.slots = out->mainSlots;
    num.count = numSlots;
    num.bases = bases;
    den.slots = out->mainSlots + numSlots;
    den.count = dn;
    den.bases = bases + nn;

    /* 4. The factors, each group in a row of its own; two numbers never
       stand side by side bare. */
    const bool numSeparated = code || elementwise, denSeparated = code;
    const int32_t numGap = factorGap(ctx, level, numSeparated, nn), denGap = factorGap(ctx, level, denSeparated, dn);
    /* Every factor goes through a nesting check (layoutPower's), so the
       leaves to the power +-1, most factors of a quotient, may share one;
       a product without factors makes none. */
    std::optional<PlainLeafRow> leaves;
    if (n > 0) leaves.emplace(ctx, level);
    for (int32_t at = 0; at < n; at++) {
        const bool inNumerator = at < nn;
        const int32_t i = inNumerator ? at : at - nn;
        Group &g = inNumerator ? num : den;
        const bool keepForm = (inNumerator ? nn : dn) == 1 && !IsNegativeWord(bases[at]);
        BoxSlot *slot = &g.slots[i];
        const int64_t baseIndex = 1 + 2 * (int64_t)pairs[at];
        if ((exponents[at] == ImmInt(1) || exponents[at] == ImmInt(-1)) && isPlainLeaf(bases[at]))
            leaves->layout(bases[at], keepForm ? 0 : typePrecedence(PROD), slot, baseIndex);
        else
            layoutPower(ctx, keepForm, level, bases[at], exponents[at], slot, baseIndex, baseIndex + 1);
        const ALGEB bare = inNumerator ? ImmInt(1) : ImmInt(-1);
        if ((!inNumerator || !code) && i > 0 &&
            numbersMeet(bases[at], exponents[at], bases[at - 1], exponents[at - 1], bare))
            wrapInParentheses(ctx, slot, level);
        if (!(inNumerator ? numSeparated : denSeparated)) g.append(i, inNumerator ? numGap : denGap);
    }
    if (nn > 0 && numSeparated) runSeparatedGroup(ctx, num, level, elementwise);
    if (dn > 0 && denSeparated) runSeparatedGroup(ctx, den, level, elementwise);

    /* 6. An empty numerator: the one given, else 1. */
    int sign = 0;
    if (nn == 0) {
        ALGEB shown = numerator ? numerator : ImmInt(1);
        sign = layoutCoefficient(ctx, shown, level, 0, &num.slots[0], 0);
        if (!num.slots[0].box) layoutDAG(ctx, shown, PREC_FACTOR, level, &num.slots[0], 0, 0, 0, 0);
        const Box *b = num.slots[0].box;
        num.slots[0].x = 0;
        num.width = b->width;
        num.ascent = b->ascent;
        num.descent = b->height - b->ascent;
    }

    finishQuotient(ctx, out, num, den, bases, exponents, nn, level, elementwise);
    return nn == 0 ? sign : 0;
}
