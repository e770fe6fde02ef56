/*
** Calculus in textbook notation: derivatives as fractions of d's,
** evaluation bars, integral signs that grow with their integrand, limits
** with "lim" over the approach, sums and products with their range around
** a large sign. The capitalised names are the inert forms and draw their
** operator pieces highlighted.
**
** Each formatter tests the call's shape before it touches the box. A few
** can only tell that the call does not suit them after operands were laid
** out (a construct wider than the construct width, orders that cannot be
** combined); they hand the box back as it came, for the plain call.
**
** The derivative's factor chain and its scratch array of symbolic orders
** live on the layout's heap in owners that free them on every way out, an
** abandoned layout's included.
*/
#include <string.h>

#include <unordered_map>
#include <utility>
#include <vector>

#include "core/utf8.h"
#include "layout/formatter_operands.h"

namespace {

// Codes handed to glyphBox. EQUALS stands between a sum's index and its lower value, ARROW between
// a limit's variable and the value it approaches, and PARTIAL is the derivative's d when the
// expression has other names.
constexpr int EQUALS = 135, ARROW = 169, PARTIAL = 178;

// The length test refuses short NAME nodes, so fmtLimit reads a direction's text with NodeText
// after this has passed.
bool isTextName(ALGEB x) { return IsNodeOfType(x, NAME) && DAGLength(x) > 3; }

// The operands are 64-bit so that callers can compare sums of two 32-bit coordinates without
// overflow. The result is narrowed again, so the larger value itself has to fit in 32 bits.
int32_t larger(int64_t a, int64_t b) { return (int32_t)(a > b ? a : b); }

/* A glyph box of this layout's own, so that flags set on it never reach a
   device's cached glyph. */
Box *ownGlyph(FmtInfo *ctx, int code, int level)
{
    Box *shared = glyphBox(ctx, code, level);
    Box *own = allocBox(ctx, code, level);
    *own = *shared;
    // The structure copy brings the shared glyph's partner link along; the new box must start
    // without one.
    own->partner = nullptr;
    return own;
}

/* Puts the box's children on one baseline, as wide as their right ends. */
void finishRow(Box *box)
{
    // Children may stand in any order across the two slot arrays (an integral's "d" is a
    // decoration between two main children), so the width is the furthest right end found and not
    // the end of the last slot. A row without boxes gets width 0.
    int32_t right = 0;
    for (int32_t i = 0; i < box->mainCount; i++)
        if (box->mainSlots[i].box) right = larger(right, (int64_t)box->mainSlots[i].x + box->mainSlots[i].box->width);
    for (int32_t i = 0; i < box->decoCount; i++)
        if (box->decoSlots[i].box) right = larger(right, (int64_t)box->decoSlots[i].x + box->decoSlots[i].box->width);
    measureRow(box, right);
}

/* ------------------------------------------------------------ derivatives */

struct Factor {
    // One factor below the bar. When order is set it takes the place of count, and the factor then
    // adds 1 to the total order whatever count says.
    Factor *next;
    ALGEB variable;
    ALGEB order;          /* a symbolic order, or 0 */
    int64_t count;
    // Four entries fit the longest path recorded here: 2, j, 1, k for a variable in a list, or 2,
    // j, 2, 1 for the variable of a "$" call.
    int64_t path[4];      /* operand path of the variable, pathLength entries */
    int pathLength;
};

/* The derivative's factors in display order, each from the layout's heap. */
class FactorChain {
public:
    // The chain owns its factors. Pointers from append, first and last stay good for as long as
    // the chain lives, because factors are freed in the destructor alone.
    FactorChain() = default;
    ~FactorChain()
    {
        while (first_) {
            // The link is read before the factor that holds it is freed.
            Factor *next = first_->next;
            layoutFree(first_);
            first_ = next;
        }
    }
    // A copy would hold the same factors and free them a second time.
    FactorChain(const FactorChain &) = delete;
    FactorChain &operator=(const FactorChain &) = delete;

    // Adds a factor at the end, so that the chain keeps the order in which readVariables meets the
    // variables. In an empty chain the new factor becomes first_ as well as last_.
    Factor *append(ALGEB variable)
    {
        auto *f = static_cast<Factor *>(layoutHeapAlloc(sizeof(Factor)));
        // abandonLayout has to leave the function, since the next line writes through the pointer.
        if (!f) abandonLayout(XPP_OUT_OF_MEMORY);
        f->variable = variable;
        f->count = 1;
        (last_ ? last_->next : first_) = f;
        last_ = f;
        size_++;
        return f;
    }
    Factor *first() const { return first_; }
    Factor *last() const { return last_; }
    int64_t size() const { return size_; }

private:
    Factor *first_ = nullptr;
    Factor *last_ = nullptr;
    int64_t size_ = 0;
};

struct DiffReading {
    FactorChain chain;
    // A borrowed array: fmtDiff owns it and must keep it alive while the reading is in use.
    ALGEB *orders;        /* symbolic orders met, up to capacity */
    int64_t capacity;
    // Counts the symbolic orders met, and may therefore exceed capacity; only the stored entries
    // stop there.
    int64_t symbolic = 0;
    bool merge;           /* repeated variables raise a count (paths are off) */
};

// Either raises the count of the last factor or appends a new one. Only the factor just before is
// compared, and by node identity, so x, y, x stays three factors while y, x, x becomes y and x
// with count 2. A merged variable leaves its path unrecorded, which is why merging is off while
// paths are kept.
void addVariable(DiffReading &r, ALGEB variable, bool mergeable, std::initializer_list<int64_t> path)
{
    Factor *last = r.chain.last();
    /* A variable merged into a factor of symbolic order would vanish from
       the total, which counts that factor once: it starts a factor of its
       own, and the orders then no longer combine. */
    if (r.merge && mergeable && last && last->variable == variable && !last->order) {
        last->count++;
        return;
    }
    Factor *f = r.chain.append(variable);
    for (int64_t index : path) f->path[f->pathLength++] = index;
}

/* The variables of one derivative call, last operand first; false for an
   operand that names none. */
bool readVariables(DiffReading &r, ALGEB call)
{
    const int64_t n = operandCount(call);
    // Walking backwards puts the variable of the last differentiation first below the bar: for
    // operands f, x, y the factors come out as y, then x. Operand 1 is the expression and is left
    // out.
    for (int64_t j = n; j >= 2; j--) {
        ALGEB v = operandAt(call, j);
        if (IsNodeOfType(v, NAME) || IsNodeOfType(v, MEMBER) || IsNodeOfType(v, TABLEREF)) {
            addVariable(r, v, true, {2, j});
        } else if (operandCount(v) >= 1 && isNameText(DAGElem(v, 1), "$")) {
            // A "$" call starts a factor of its own even after the same variable, but a plain
            // variable read next may still merge into it. With paths off, the operands f, x, x$2
            // give x the count 2 and then 3.
            Factor *f = r.chain.append(operandAt(v, 1));
            const int64_t path[] = {2, j, 2, 1};
            for (int64_t index : path) f->path[f->pathLength++] = index;
            if (operandCount(v) >= 2) {
                ALGEB count = operandAt(v, 2);
                /* a missing word (0, as the .m reader gives it) is no order */
                if (count == 0) return false;
                int64_t value;
                // A small non-negative integer becomes a count, 0 included. Anything else, such as
                // a name, a negative number or an integer too large for smallIntegerValue, is kept
                // as a symbolic order.
                if (WordType(count) == INTPOS && smallIntegerValue(count, &value) && value >= 0) {
                    f->count = value;
                } else {
                    f->order = count;
                    // orders has one place per operand of the outer call, and nested calls can
                    // bring more orders than that. Storing stops at capacity while the count goes
                    // on; fmtDiff reads just the first entry, and that only when the count is 1.
                    if (r.symbolic < r.capacity) r.orders[r.symbolic] = count;
                    r.symbolic++;
                }
            }
        } else if (IsNodeOfType(v, LIST) && listLength(v) >= 0) {
            // Lists run backwards for the same reason as the operands: [x, y] yields y before x.
            // An empty list adds nothing and is still accepted; fmtDiff turns the call down later
            // if the chain ends up empty.
            for (int64_t k = listLength(v); k >= 1; k--) addVariable(r, listElement(v, k), true, {2, j, 1, k});
        } else {
            return false;
        }
    }
    return true;
}

void recordFactorPath(FmtInfo *ctx, BoxSlot *slot, const Factor *f)
{
    if (!ctx->keepPaths) return;
    // The slot needs its path storage, sized by pathLength, before entries can be set.
    allocSlotPath(ctx, slot, f->pathLength);
    for (int k = 0; k < f->pathLength; k++) setPathEntry(slot, k, f->path[k]);
}

/* A POWER box of base with the exponent one level smaller (none: the base
   alone); exponentValue is used when exponent is 0 and it is above 1. */
Box *powerBox(FmtInfo *ctx, int level, Box *base, ALGEB exponent, int64_t exponentValue)
{
    Box *power = allocBox(ctx, POWER, level);
    power->flags |= BOX_WRAPPER;
    // Exactly 1 is the one numeric exponent left out. An exponent of 0 is drawn, so x$0 shows as a
    // power with 0.
    const bool raised = exponent != 0 || exponentValue != 1;
    allocChildren(ctx, power, raised ? 2 : 1, 0);
    power->mainSlots[0].box = base;
    if (!raised) {
        // The wrapper takes over the base's extents, so the caller can place it as if it were the
        // base itself.
        copyBoxExtents(power, base);
        return power;
    }
    if (exponent)
        layoutDAG(ctx, exponent, PREC_POWER_OPERAND, level + 1, &power->mainSlots[1], 0, 0, 0, 0);
    else
        smallIntegerLeaf(ctx, &power->mainSlots[1], level + 1, exponentValue);
    // placeScript runs after both children are laid out, because it works from their sizes.
    // fmtDiff reads the power's width, height and ascent straight afterwards.
    placeScript(ctx, 2, level, power, &power->mainSlots[0], &power->mainSlots[1]);
    return power;
}

} // namespace

namespace {

/* The words of a node that countOtherNames adds up: from word 2 for calls
   and procedures (not the head), from word 1 for the arithmetic nodes and
   sequences; none for the rest, leaves included. */
ALGEB firstCountedWord(DAGType type)
{
    switch (type) {
    case POWER: case PROD: case SUM: case EXPSEQ: return 1;
    case FUNCTION: case PROC: return 2;
    default: return 0;
    }
}

// Needs b to be 0 or more, as INT64_MAX - b would overflow otherwise. The caller passes positive
// totals only.
int64_t saturatingAdd(int64_t a, int64_t b) { return a > INT64_MAX - b ? INT64_MAX : a + b; }

} // namespace

// Counts the names and table references in expr that are not the node variable, comparing by
// identity. The walk uses an explicit stack in place of recursion, so a deep expression cannot
// exhaust the call stack. Example: f(x, y) with variable x skips the head f, counts 0 for x and 1
// for y, and gives 1.
int64_t countOtherNames(ALGEB expr, ALGEB variable)
{
    /* Every occurrence counts, but each node is counted once and its total
       reused: an expression from the kernel may share a sub-expression
       along exponentially many paths, or (malformed) reach itself. */
    constexpr int64_t IN_PROGRESS = -1;
    std::unordered_map<ALGEB, int64_t> totals;
    // Gives 0 or 1 for a word settled on the spot and -1 for one whose own words must be walked.
    // Null, non-nodes and types numbered from RANGE upwards count 0.
    auto leafCount = [&](ALGEB x) -> int64_t {
        if (x == 0 || !IsNode(x) || (int)DAGTypeOf(x) >= (int)RANGE) return 0;
        if (DAGTypeOf(x) == NAME || DAGTypeOf(x) == TABLEREF) return x == variable ? 0 : 1;
        return firstCountedWord(DAGTypeOf(x)) ? -1 : 0;
    };
    if (leafCount(expr) >= 0) return leafCount(expr);
    // A node is pushed twice: with false to open it and push its words, then with true, below
    // those words, so that it is added up after their totals are known.
    std::vector<std::pair<ALGEB, bool>> stack{{expr, false}};
    while (!stack.empty()) {
        auto [x, counted] = stack.back();
        stack.pop_back();
        const ALGEB first = firstCountedWord(DAGTypeOf(x));
        if (!counted) {
            // Two parents may both have pushed the same node before it was opened; the later entry
            // is dropped here.
            if (totals.count(x)) continue;
            totals[x] = IN_PROGRESS;
            stack.push_back({x, true});
            for (ALGEB i = first; i < DAGLength(x); i++) {
                ALGEB w = DAGElem(x, i);
                if (leafCount(w) < 0 && !totals.count(w)) stack.push_back({w, false});
            }
            continue;
        }
        /* A word still in progress leads back here (a malformed cycle): 0. */
        int64_t total = 0;
        for (ALGEB i = first; i < DAGLength(x); i++) {
            ALGEB w = DAGElem(x, i);
            const int64_t leaf = leafCount(w);
            const int64_t part = leaf >= 0 ? leaf : totals[w];
            // Totals are reused but still added once per occurrence: a node with total 1 in two
            // words of its parent contributes 2. Shared nodes can double the sum at each level,
            // hence the saturating addition. The test for part > 0 also leaves out IN_PROGRESS.
            if (part > 0) total = saturatingAdd(total, part);
        }
        totals[x] = total;
    }
    auto found = totals.find(expr);
    return found == totals.end() ? 0 : found->second;
}

int fmtDiff(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *, int)
{
    // A derivative needs the expression and at least one operand after it.
    const int64_t n = operandCount(call);
    if (n < 2) return 0;
    ALGEB head = DAGElem(call, 1);
    const bool inert = isNameText(head, "Diff");

    HeapArray<ALGEB> orders((size_t)n);
    // The braces follow the member order of DiffReading: chain, orders, capacity, symbolic, merge.
    // Merging is allowed only while no operand paths are recorded.
    DiffReading r{{}, orders.get(), n, 0, !ctx->keepPaths};
    if (!readVariables(r, call)) return 0;
    ALGEB expr = operandAt(call, 1);
    // Folds directly nested calls with the same head into one fraction: diff(diff(f, x), y) reads
    // y, then x, and leaves expr at f. With paths kept the loop does not run, and the inner
    // derivative is laid out as the expression of the outer one.
    for (int depth = 0; r.merge && IsNodeOfType(expr, FUNCTION) && DAGLength(expr) >= 3 &&
                        DAGElem(expr, 1) == head && operandCount(expr) >= 2;
         depth++) {
        /* A call nested in itself (malformed) ends the layout like any
           expression too deep to show. */
        if (depth >= LAYOUT_MAX_NESTING) abandonLayout(XPP_TOO_LARGE);
        if (!readVariables(r, expr)) return 0;
        expr = operandAt(expr, 1);
    }
    /* Empty lists name no variable: a fraction with nothing under its bar
       would be no derivative at all, where the call means the expression
       itself. */
    if (!r.chain.first()) return 0;
    int64_t total = 0;
    for (const Factor *f = r.chain.first(); f; f = f->next) {
        // The count is compared with what is left of the limit, so the addition below cannot
        // overflow. A derivative of greater total order is shown as the plain call.
        if (f->count > INT64_MAX / 2 - total) return 0;
        total += f->order ? 1 : f->count;
    }
    /* Orders combine into one exponent only when they are all numbers or
       there is one symbolic order alone. */
    ALGEB symbolicOrder = 0;
    // A factor with a symbolic order adds 1 to the total, so one symbolic order with total 1 means
    // that no other factor contributes. x$n alone gives the exponent n; x$n together with y makes
    // the total 2 and falls back to the plain call.
    if (r.symbolic == 1 && total == 1)
        symbolicOrder = r.orders[0];
    else if (r.symbolic != 0)
        return 0;
    // The slot arrays take one entry more than there are factors, and that number must fit in 32
    // bits.
    if (r.chain.size() > INT32_MAX - 1) return 0;

    /* 1. */
    Box *d;
    // The upright test looks at operand 1 of the outer call, with nested derivatives still in it.
    // One factor x over f(x) finds no other name and gets the text "d"; over f(x, y) it finds y
    // and gets the PARTIAL glyph.
    const bool upright = r.chain.size() == 1 && countOtherNames(operandAt(call, 1), r.chain.first()->variable) == 0;
    if (upright)
        d = newTextBox(ctx, "d", XPP_STYLE_ITALIC, level, 0);
    else
        d = ownGlyph(ctx, PARTIAL, level);
    if (inert) d->flags |= BOX_HIGHLIGHT;
    d->flags |= BOX_WRAPPER;

    /* 2. */
    const int32_t factors = (int32_t)r.chain.size();
    Box *fraction = allocBox(ctx, BOX_DERIVATIVE, level);
    // Slot 0 holds the numerator among the main children and the bar among the decorations. Factor
    // i uses slot i of both arrays: the variable in the main one, its d in the other.
    allocChildren(ctx, fraction, factors + 1, factors + 1);
    const int g4 = fontMetric(ctx, 0, level, 4);
    int64_t e = 0;
    int32_t i = 1;
    for (const Factor *f = r.chain.first(); f; f = f->next, i++) {
        if (i > 1) e = addExtents(e, g4);
        BoxSlot &ds = fraction->decoSlots[i], &fs = fraction->mainSlots[i];
        // One box d serves all factors and the numerator, so its flags are set once, before this
        // loop, and a later change to it would show in all of these places.
        ds.box = d;
        ds.x = (int32_t)e;
        // The variable is laid out into a temporary slot because powerBox wraps its box; the
        // operand path goes on the slot that holds the wrapper.
        BoxSlot variable{};
        layoutDAG(ctx, f->variable, PREC_POWER_OPERAND, level, &variable, 0, 0, 0, 0);
        fs.box = powerBox(ctx, level, variable.box, f->order, f->order ? 1 : f->count);
        recordFactorPath(ctx, &fs, f);
        fs.x = addExtents(e, d->width);
        e = addExtents(fs.x, fs.box->width);
        // Tested after each factor, so a long chain stops early. The call's own box has not been
        // given children yet.
        if (e > ctx->maxConstructWidth) return declineCall(box);
    }

    /* 3. */
    Box *numerator = powerBox(ctx, level, d, symbolicOrder, symbolicOrder ? 1 : total);
    numerator->flags |= BOX_WHOLE;
    fraction->mainSlots[0].box = numerator;

    /* 4. The factors on one baseline below the bar. */
    int32_t ascent = 0, descent = 0;
    // The row's ascent and descent are gathered first, since a factor's y depends on the tallest
    // one.
    for (int32_t k = 1; k <= factors; k++) {
        for (const BoxSlot *s : {&fraction->mainSlots[k], &fraction->decoSlots[k]}) {
            ascent = larger(ascent, s->box->ascent);
            descent = larger(descent, s->box->height - s->box->ascent);
        }
    }
    const int32_t w = larger(e, numerator->width);
    const int32_t M = numerator->height, O = fontMetric(ctx, 1, level, 9), A = fontMetric(ctx, 1, level, 10);
    // Top of the factor row, measured from the top of the fraction. With M = 20, O = 2 and A = 1
    // the bar lies at y 22, the ascent is 23 and the row starts at 25; a factor of ascent 10 in a
    // row of ascent 12 gets y = 25 + 12 - 10 = 27.
    const int32_t down = addExtents((int64_t)M + 2 * (int64_t)O, A);
    // A narrower numerator is centred over the factors; a wider one starts at 0, where the factors
    // also start.
    fraction->mainSlots[0].x = numerator->width >= e ? 0 : (int32_t)((e - numerator->width) / 2);
    for (int32_t k = 1; k <= factors; k++) {
        for (BoxSlot *s : {&fraction->mainSlots[k], &fraction->decoSlots[k]}) s->y = down + ascent - s->box->ascent;
    }
    Box *bar = newFractionBar(ctx, w, 0, level);
    if (inert) bar->flags |= BOX_HIGHLIGHT;
    fraction->decoSlots[0].box = bar;
    fraction->decoSlots[0].y = M + O;
    fraction->width = w;
    fraction->ascent = M + O + A;
    fraction->height = addExtents(down, (int64_t)ascent + descent);
    fraction->flags |= BOX_MAY_OVERRUN | BOX_WRAPPER;

    /* 5. */
    allocChildren(ctx, box, 2, 0);
    box->decoSlots = nullptr;
    box->mainSlots[0].box = fraction;
    layoutDAG(ctx, expr, precedence(0, 13), level, &box->mainSlots[1], 0, 0, 0, 0);
    // When nested calls were folded in, expr is no longer operand 1 of this call and the path 2, 1
    // would name the wrong node.
    if (expr == operandAt(call, 1)) recordPath2(ctx, &box->mainSlots[1], 2, 1);
    box->mainSlots[1].x = addExtents(w, g4);
    finishRow(box);
    *own = precedence(0, 21);
    return 1;
}

/* ------------------------------------------------------------ evaluation */

int fmtEval(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *, int)
{
    if (operandCount(call) != 2) return 0;
    ALGEB point = operandAt(call, 2);
    bool element = false;
    ALGEB elements = (IsNodeOfType(point, SET) || IsNodeOfType(point, LIST)) && DAGLength(point) >= 2
                         ? DAGElem(point, 1)
                         : 0;
    // A length of 2 is the header and one element, so {x = 1} and [x = 1] are reduced to that
    // element, whatever its type. A set or list with more elements goes on to the equation test
    // and is refused.
    if (IsNodeOfType(elements, EXPSEQ) && DAGLength(elements) == 2) {
        point = DAGElem(elements, 1);
        element = true;
    } else if (!IsNodeOfType(point, EQUATION)) {
        return 0;
    }
    const bool inert = isNameText(DAGElem(call, 1), "Eval");
    allocChildren(ctx, box, 2, 1);
    BoxSlot &body = box->mainSlots[0], &sub = box->mainSlots[1], &bar = box->decoSlots[0];
    layoutDAG(ctx, operandAt(call, 1), precedence(-1, 15), level, &body, 0, 0, 0, 0);
    recordPath2(ctx, &body, 2, 1);
    layoutDAG(ctx, point, 0, level + 1, &sub, 0, 0, 0, 0);
    // The path must match the node that was shown: an unwrapped element lies two steps deeper,
    // through the set or list and its sequence.
    if (element)
        recordPath4(ctx, &sub, 2, 2, 1, 1);
    else
        recordPath2(ctx, &sub, 2, 2);

    /* 1. The point hangs from the body's baseline, or lower so that the
       two bottoms meet. */
    const int32_t c = body.box->height, d = body.box->ascent, t = sub.box->height;
    body.y = 0;
    // For a body of height 30 and ascent 20, a point 6 high gets y = max(20, 24) = 24 and both end
    // at 30. A point 14 high gets y = max(20, 16) = 20 and extends the box to 34.
    sub.y = larger(d, (int64_t)c - t);
    box->ascent = d;
    box->height = larger(c, (int64_t)d + t);

    /* 2, 3. */
    Box *glyph = glyphBox(ctx, GLYPH_EVALUATION_BAR, level);
    if (inert) glyph->flags |= BOX_HIGHLIGHT;
    glyph->hook = sub.box->ascent;
    ctx->device->stretchySize(ctx, glyph, level, box->height);
    bar.box = glyph;
    const int b = fontMetric(ctx, 0, level, 12);
    body.x = 0;
    // The same gap b stands on both sides of the bar. A body 40 wide, b = 2 and a bar 3 wide put
    // the bar at 42 and the point at 47.
    bar.x = addExtents((int64_t)body.box->width, b);
    bar.y = 0;
    sub.x = addExtents((int64_t)bar.x + glyph->width, b);
    box->width = addExtents(sub.x, sub.box->width);
    box->kind = BOX_EVALUATION_BAR;
    *own = PREC_FACTOR;
    return 1;
}

/* ------------------------------------------------------------ integrals */

namespace {

bool isIntegralName(ALGEB x)
{
    return IsNodeOfType(x, NAME) || IsNodeOfType(x, TABLEREF) || IsNodeOfType(x, LOCAL) || IsNodeOfType(x, PARAM);
}

} // namespace

int fmtInt(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *, int)
{
    if (operandCount(call) != 2) return 0;
    ALGEB head = DAGElem(call, 1);
    ALGEB integrand = operandAt(call, 1), part = operandAt(call, 2);
    bool rebuilt = false;
    int64_t listPath = 0;
    if (IsNodeOfType(part, LIST) && listLength(part) >= 1) {
        const int64_t m = listLength(part);
        ALGEB list = part;
        // The last list element belongs to the outermost sign; the elements before it go into a
        // new inner call.
        part = listElement(list, m);
        listPath = m;
        if (m >= 2) {
            /* A list of variables is nested integrals, the first innermost. */
            ALGEB inner;
            if (m == 2) {
                inner = listElement(list, 1);
            } else {
                // The sequence has m words: the header and the m - 1 remaining variables. For [x,
                // y, z] it holds x and y, the sign drawn here takes z, and the integrand becomes
                // the same call over [x, y], which is reduced in the same way when it is laid out.
                ALGEB seq = layoutTemporary(newl2((ALGEB)m, HDR(EXPSEQ)));
                for (int64_t k = 1; k < m; k++) DAGWords(seq)[k] = listElement(list, k);
                inner = layoutTemporary(new2(HDR(LIST), seq));
            }
            // Using the same head keeps the inner signs inert or active like the outer one. The
            // new node is not part of the user's call, so rebuilt suppresses the body's operand
            // path below.
            integrand = layoutTemporary(newFUNCTION(head, layoutTemporary(new3(HDR(EXPSEQ), integrand, inner))));
            rebuilt = true;
        }
    }
    // Definite means name = range, with both ends present. An equation of another form fails this
    // test and the one after it, and is left to the plain call.
    const bool definite = IsNodeOfType(part, EQUATION) && DAGLength(part) >= 3 && isIntegralName(DAGElem(part, 1)) &&
                          IsNodeOfType(DAGElem(part, 2), RANGE) && DAGLength(DAGElem(part, 2)) >= 3;
    if (!definite && !isIntegralName(part)) return 0;
    const bool inert = isNameText(head, "Int");
    const bool cells = onCharacterDevice(ctx);
    const int g4 = fontMetric(ctx, 0, level, 4), g0 = fontMetric(ctx, 0, level, 0);

    /* Operand paths of the variable part, from the call. */
    auto partPath = [&](BoxSlot *slot, std::initializer_list<int64_t> tail) {
        if (!ctx->keepPaths) return;
        int64_t p[8];
        int k = 0;
        p[k++] = 2;
        p[k++] = 2;
        if (listPath) {
            p[k++] = 1;
            p[k++] = listPath;
        }
        for (int64_t t : tail) p[k++] = t;
        allocSlotPath(ctx, slot, k);
        for (int j = 0; j < k; j++) setPathEntry(slot, j, p[j]);
    };

    /* 1, 3. */
    allocChildren(ctx, box, 3, 1);
    BoxSlot &signSlot = box->mainSlots[0], &body = box->mainSlots[1], &var = box->mainSlots[2];
    layoutDAG(ctx, integrand, 0, level, &body, 0, 0, 0, 0);
    if (!rebuilt) recordPath2(ctx, &body, 2, 1);
    layoutDAG(ctx, definite ? DAGElem(part, 1) : part, 0, level, &var, 0, 0, 0, 0);
    if (definite)
        partPath(&var, {1});
    else
        partPath(&var, {});
    Box *dBox = newTextBox(ctx, "d", XPP_STYLE_ITALIC, level, 0);
    if (inert) dBox->flags |= BOX_HIGHLIGHT;
    box->decoSlots[0].box = dBox;

    /* 4. Nested integrals share the inner sign's size. */
    int32_t height;
    // Chooses the sign's height. An ordinary integrand gives its own height, plus g0 except on a
    // character device. An inner integral gives the height of its sign, so that nested signs
    // match. A call that fits neither case, such as an inner integral shown as a plain call, gives
    // its height plus g0 on all devices.
    const bool plainCall = IsNodeOfType(integrand, FUNCTION) && DAGLength(integrand) >= 3 &&
                           IsNodeOfType(DAGElem(integrand, 1), NAME) && !isNameText(DAGElem(integrand, 1), "Int") &&
                           !isNameText(DAGElem(integrand, 1), "int");
    const Box *ib = body.box;
    if (!IsNodeOfType(integrand, FUNCTION) || plainCall) {
        height = addExtents(ib->height, cells ? 0 : g0);
    } else if (isCompositeKind(ib->kind) && ib->mainCount > 0 && ib->mainSlots[0].box &&
               ib->mainSlots[0].box->kind == BOX_INTEGRAL && ib->mainSlots[0].box->decoCount > 0) {
        height = ib->mainSlots[0].box->decoSlots[0].box->height;
    } else {
        height = addExtents(ib->height, g0);
    }
    const int minimum = ctx->device->stretchyMinimum(ctx, GLYPH_INTEGRAL, level);
    // The device's smallest stretchy size is the lower bound, so a flat integrand still gets a
    // full sign.
    Box *glyph = stretchyGlyph(ctx, GLYPH_INTEGRAL, level, height > minimum ? height : minimum);
    if (inert) glyph->flags |= BOX_HIGHLIGHT;

    /* 2, 5. */
    Box *sign = allocBox(ctx, BOX_INTEGRAL, level);
    sign->flags |= BOX_MAY_OVERRUN | BOX_WRAPPER;
    signSlot.box = sign;
    if (definite) {
        ALGEB range = DAGElem(part, 2);
        allocChildren(ctx, sign, 2, 1);
        // The glyph is decoration 0 here and in the indefinite case alike; an enclosing integral
        // takes its height from that slot.
        BoxSlot &lower = sign->mainSlots[0], &upper = sign->mainSlots[1], &gs = sign->decoSlots[0];
        layoutDAG(ctx, DAGElem(range, 1), 0, level + 1, &lower, 1, 0, 0, 0);
        layoutDAG(ctx, DAGElem(range, 2), 0, level + 1, &upper, 2, 0, 0, 0);
        if (lower.box->width > ctx->maxConstructWidth || upper.box->width > ctx->maxConstructWidth)
            return declineCall(box);
        partPath(&signSlot, {2});
        gs.box = glyph;
        // Receives the extents of the two placements below, which each treat the sign with a
        // single limit.
        Box scratch{};
        placeScript(ctx, 0, level, &scratch, &gs, &upper);
        // The sign's offset beneath the upper limit, saved because the next call works on the same
        // slot. If v is 5 and the second call leaves the sign at 0, the lower limit at 30 and a
        // height of 38, the final values are 5, 35 and 43.
        const int32_t v = gs.y;
        placeScript(ctx, 1, level, &scratch, &gs, &lower);
        const int32_t subHeight = scratch.height;
        // Moves the lower limit left by a third of the sign's width, 4 units for a glyph 12 wide.
        // The total width is taken afterwards so that it reflects the move.
        lower.x -= glyph->width / 3;
        gs.y += v;
        lower.y += v;
        sign->width = larger((int64_t)lower.x + lower.box->width, (int64_t)upper.x + upper.box->width);
        sign->width = larger(sign->width, glyph->width);
        sign->height = addExtents(v, subHeight);
        sign->ascent = gs.y + glyph->ascent;
    } else {
        allocChildren(ctx, sign, 0, 1);
        sign->decoSlots[0].box = glyph;
        sign->width = glyph->width;
        sign->height = glyph->height;
        sign->ascent = glyph->ascent;
    }

    /* 6. */
    signSlot.x = 0;
    // The extra gap after the sign exists on character devices alone; elsewhere the body starts
    // where the sign's width ends. The "d" follows after g4, and the variable touches the "d".
    body.x = addExtents(sign->width, cells ? g4 : 0);
    box->decoSlots[0].x = addExtents((int64_t)body.x + body.box->width, g4);
    var.x = addExtents(box->decoSlots[0].x, dBox->width);
    finishRow(box);
    *own = PREC_FACTOR;
    return 1;
}

/* ------------------------------------------------------------ limits */

int fmtLimit(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *, int)
{
    const int64_t n = operandCount(call);
    if (n != 2 && n != 3) return 0;
    ALGEB approach = operandAt(call, 2);
    if (!IsNodeOfType(approach, EQUATION) || DAGLength(approach) < 3) return 0;
    ALGEB direction = n == 3 ? operandAt(call, 3) : 0;
    // A third operand that is not a text name makes this no limit in textbook form, and the plain
    // call is used.
    if (direction && !isTextName(direction)) return 0;
    const bool inert = isNameText(DAGElem(call, 1), "Limit");
    const int sub = clampLevel(ctx, level + 1);

    /* 1. */
    Box *limit = allocBox(ctx, BOX_LIMIT, level);
    allocChildren(ctx, limit, 2, direction ? 3 : 2);
    BoxSlot &x = limit->mainSlots[0], &a = limit->mainSlots[1];
    layoutDAG(ctx, DAGElem(approach, 1), 0, sub, &x, 0, 0, 0, 0);
    recordPath3(ctx, &x, 2, 2, 1);
    layoutDAG(ctx, DAGElem(approach, 2), precedence(-1, 13), sub, &a, 0, 0, 0, 0);
    recordPath3(ctx, &a, 2, 2, 2);
    BoxSlot &lim = limit->decoSlots[0], &arrow = limit->decoSlots[1];
    arrow.box = glyphBox(ctx, ARROW, sub);
    BoxSlot *dir = direction ? &limit->decoSlots[2] : nullptr;
    if (dir) {
        const char *name = NodeText(direction);
        // "left" and "right" become a sign after the value; another direction is set after a
        // comma, so real gives ",real". The name is shortened by utf8PrefixBytesZ with a limit of
        // 15.
        const char *text = strcmp(name, "left") == 0    ? "-"
                           : strcmp(name, "right") == 0 ? "+"
                                                        : formatText(ctx, ",%.*s",
                                                                     (int)utf8PrefixBytesZ(name, 15), name);
        dir->box = newTextBox(ctx, text, XPP_STYLE_UPRIGHT, sub, 0);
    }

    /* 2. The approach row, measured on its own baseline. */
    int64_t rx = 0;
    int32_t ascent = 0, descent = 0;
    // The list order is the reading order: variable, arrow, value, direction. The last entry is
    // null without a direction, hence the test in both loops.
    for (BoxSlot *s : {&x, &arrow, &a, dir}) {
        if (!s) continue;
        s->x = (int32_t)rx;
        rx = addExtents(rx, s->box->width);
        ascent = larger(ascent, s->box->ascent);
        descent = larger(descent, s->box->height - s->box->ascent);
    }
    limit->flags |= BOX_WRAPPER;
    // Leaves before the call's box is given children; those come in step 4.
    if (rx > ctx->maxConstructWidth) return declineCall(box);

    /* 3. */
    lim.box = newTextBox(ctx, "lim", XPP_STYLE_UPRIGHT, level, 0);
    if (inert) lim.box->flags |= BOX_HIGHLIGHT;
    const int32_t width = larger(rx, lim.box->width);
    lim.x = (width - lim.box->width) / 2;
    lim.y = 0;
    // The narrower of "lim" and the approach row is centred under or over the other. A row 50 wide
    // with "lim" 20 wide gives lim.x = 15 and shift 0; a row 10 wide gives lim.x = 0 and shift 5.
    const int32_t shift = (int32_t)((width - rx) / 2), down = lim.box->height;
    for (BoxSlot *s : {&x, &arrow, &a, dir}) {
        if (!s) continue;
        s->x += shift;
        s->y = down + ascent - s->box->ascent;
    }
    limit->width = width;
    // The ascent is that of "lim" alone, so the expression lines up with the word and the approach
    // row hangs below.
    limit->ascent = lim.box->ascent;
    limit->height = addExtents(down, (int64_t)ascent + descent);
    limit->flags |= BOX_MAY_OVERRUN;

    /* 4. */
    allocChildren(ctx, box, 2, 0);
    box->mainSlots[0].box = limit;
    layoutDAG(ctx, operandAt(call, 1), 0, level, &box->mainSlots[1], 0, 0, 0, 0);
    recordPath2(ctx, &box->mainSlots[1], 2, 1);
    box->mainSlots[1].x = addExtents(width, 2 * (int64_t)fontMetric(ctx, 0, level, 3));
    finishRow(box);
    *own = precedence(1, 16);
    return 1;
}

/* ------------------------------------------------------- sums and products */

namespace {

bool isSumOrProductName(ALGEB x)
{
    return isNameText(x, "Sum") || isNameText(x, "sum") || isNameText(x, "Product") || isNameText(x, "product");
}

} // namespace

int fmtSumProduct(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *, int)
{
    const int64_t n = operandCount(call);
    if (n != 1 && n != 2) return 0;
    ALGEB range = n == 2 ? operandAt(call, 2) : 0;
    // Zero means absent for all three. A bare name k sets index alone, k = a sets index and
    // lowerValue, and k = 1..10 sets all three. A call with one operand leaves them at 0 and draws
    // the bare sign.
    ALGEB index = 0, lowerValue = 0, upperValue = 0;
    if (range) {
        if (isTextName(range)) {
            index = range;
        } else if (IsNodeOfType(range, EQUATION) && DAGLength(range) >= 3) {
            index = DAGElem(range, 1);
            ALGEB right = DAGElem(range, 2);
            if (IsNodeOfType(right, RANGE) && DAGLength(right) >= 3) {
                lowerValue = DAGElem(right, 1);
                upperValue = DAGElem(right, 2);
            } else {
                lowerValue = right;
            }
        } else {
            return 0;
        }
        /* an equation whose left side is a missing word (0) has no index */
        if (index == 0) return 0;
    }
    ALGEB head = DAGElem(call, 1);
    const bool product = isNameText(head, "Product") || isNameText(head, "product");
    const bool inert = isNameText(head, "Sum") || isNameText(head, "Product");
    const int sub = clampLevel(ctx, level + 1);
    const int code = product ? GLYPH_PRODUCT_SIGN : GLYPH_SUM_SIGN;

    /* 1. */
    allocChildren(ctx, box, 2, 0);
    BoxSlot &opSlot = box->mainSlots[0], &body = box->mainSlots[1];
    Box *op = allocBox(ctx, product ? BOX_PRODUCT : BOX_SUM, level);
    op->flags |= BOX_WRAPPER;
    opSlot.box = op;
    // Main slot 0 is the part below the sign and slot 1 the part above it. upperValue implies an
    // index, so slot 1 is in use only when slot 0 is.
    allocChildren(ctx, op, index ? (upperValue ? 2 : 1) : 0, 1);

    /* 2, 3. */
    BoxSlot *lower = index ? &op->mainSlots[0] : nullptr, *upper = upperValue ? &op->mainSlots[1] : nullptr;
    if (lower && lowerValue) {
        // The sign's slot carries the path to the equation, and the parts inside continue from
        // there. For k = 1..10 the 1 adds 2, 1 and the 10 adds 2, 2.
        recordPath2(ctx, &opSlot, 2, 2);
        Box *part = allocBox(ctx, BOX_AUXILIARY_ROW, sub);
        part->flags |= BOX_WRAPPER;
        lower->box = part;
        allocChildren(ctx, part, 2, 1);
        layoutDAG(ctx, index, 0, sub, &part->mainSlots[0], 1, 0, 0, 0);
        layoutDAG(ctx, lowerValue, 0, sub, &part->mainSlots[1], 0, 0, 0, 0);
        if (upperValue)
            recordPath2(ctx, &part->mainSlots[1], 2, 1);
        else
            recordPath1(ctx, &part->mainSlots[1], 2);
        part->decoSlots[0].box = glyphBox(ctx, EQUALS, sub);
        part->mainSlots[0].x = 0;
        part->decoSlots[0].x = part->mainSlots[0].box->width;
        part->mainSlots[1].x = addExtents(part->decoSlots[0].x, part->decoSlots[0].box->width);
        finishRow(part);
    } else if (lower) {
        layoutDAG(ctx, index, 0, sub, lower, 0, 0, 0, 0);
        // Without a lower value the sign's slot has no path, so the index takes the full path from
        // the call.
        recordPath2(ctx, lower, 2, 2);
    }
    if (upper) {
        layoutDAG(ctx, upperValue, 0, sub, upper, 0, 0, 0, 0);
        recordPath2(ctx, upper, 2, 2);
    }
    layoutDAG(ctx, operandAt(call, 1), PREC_FACTOR, level, &body, 0, 0, 0, 0);
    recordPath2(ctx, &body, 2, 1);
    // Both parts are checked after layout, when the box already has children; declineCall takes
    // those back.
    if ((lower && lower->box->width > ctx->maxConstructWidth) || (upper && upper->box->width > ctx->maxConstructWidth))
        return declineCall(box);

    /* 4. A nested sum's sign is as tall as the inner summand. */
    const Box *sb = body.box;
    // A summand that needed parentheses hides the nested sum's box one level down; the checks
    // below need the inner box.
    if (sb->kind == BOX_PARENTHESES && sb->mainCount > 0) sb = sb->mainSlots[0].box;
    ALGEB summand = operandAt(call, 1);
    int32_t height;
    // The kind of the first child shows that the inner call really was drawn with a sign; one that
    // fell back to the plain call takes the other branch. The inner box is read by the layout made
    // here: sign in slot 0, summand in slot 1.
    if (IsNodeOfType(summand, FUNCTION) && DAGLength(summand) >= 3 && isSumOrProductName(DAGElem(summand, 1)) &&
        sb && sb->mainCount >= 2 && sb->mainSlots[0].box &&
        (sb->mainSlots[0].box->kind == BOX_SUM || sb->mainSlots[0].box->kind == BOX_PRODUCT) && sb->mainSlots[1].box) {
        height = sb->mainSlots[1].box->height;
    } else {
        // The sign grows with the summand up to three times the metric. If that is 12, a summand
        // 50 high gives 36 and one 20 high gives 20, before the device minimum is applied. The
        // nested case above has no such cap.
        const int64_t cap = 3 * (int64_t)fontMetric(ctx, 0, level, 0);
        height = (int32_t)(body.box->height < cap ? body.box->height : cap);
    }
    const int minimum = ctx->device->stretchyMinimum(ctx, code, level);
    Box *glyph = stretchyGlyph(ctx, code, level, height > minimum ? height : minimum);
    if (inert) glyph->flags |= BOX_HIGHLIGHT;
    BoxSlot &gs = op->decoSlots[0];
    gs.box = glyph;

    /* 5. */
    const int32_t upperHeight = upper ? upper->box->height : 0, lowerHeight = lower ? lower->box->height : 0;
    // The column is as wide as its widest part and the others are centred in it. A sign 20 wide, a
    // lower part 32 wide and an upper part 8 wide give A = 32, with the sign at x 6 and the upper
    // part at x 12.
    int32_t A = glyph->width;
    if (lower) A = larger(A, lower->box->width);
    if (upper) A = larger(A, upper->box->width);
    if (upper) {
        upper->x = (A - upper->box->width) / 2;
        upper->y = 0;
    }
    gs.x = (A - glyph->width) / 2;
    gs.y = upperHeight;
    if (lower) {
        lower->x = (A - lower->box->width) / 2;
        lower->y = addExtents(upperHeight, glyph->height);
    }
    op->width = A;
    op->height = addExtents((int64_t)upperHeight + glyph->height, lowerHeight);
    // The baseline is the sign's own, pushed down by the upper part. An upper part 10 high over a
    // sign 24 high with ascent 16 gives ascent 26 and starts the lower part at 34.
    op->ascent = addExtents(upperHeight, glyph->ascent);
    op->flags |= BOX_MAY_OVERRUN;

    /* 6. */
    opSlot.x = 0;
    body.x = addExtents(A, fontMetric(ctx, 0, level, 3));
    finishRow(box);
    *own = precedence(0, 21);
    return 1;
}
