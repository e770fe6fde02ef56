/*
** The geometry every construct is built from: children on one baseline,
** scripts beside a base, rules, text boxes, radicals and operator glyphs.
**
** Positions come from the device's metrics alone, never from a device kind
** (the one exception, the character device's superscript rule, is marked),
** so that a formatter built on these lays out alike on every device.
*/
#include <stdlib.h>
#include <string.h>

#include "layout/layout_internal.h"

namespace {

// Main slots are visited before decorations and a slot without a box is skipped, so callbacks may
// dereference slot.box freely. The slot is passed by reference, which lets the callback move the
// child in place.
template <class Each> void forEachChild(Box *box, Each &&each)
{
    for (int32_t i = 0; i < box->mainCount; i++)
        if (box->mainSlots[i].box) each(box->mainSlots[i]);
    for (int32_t i = 0; i < box->decoCount; i++)
        if (box->decoSlots[i].box) each(box->decoSlots[i]);
}

} // namespace

// Only the y of each slot is written; x stays with the caller. The result sums the widths of
// operands and decorations alike and gives the greatest ascent and descent, neither below 0. With
// ascents 1 and 3, the first child is put at y 0, the second raises the row to 3, and the second
// pass moves the first down to y 2.
BaselineRow alignBaselines(Box *box)
{
    /* Each child goes on the highest ascent met so far; only a child higher
       than one before it sends the row through a second pass. The children
       of most rows (a matrix row's cells, its commas) stand equally high. */
    BaselineRow row{0, 0, 0};
    bool placed = false, stale = false;
    forEachChild(box, [&](BoxSlot &slot) {
        const Box *b = slot.box;
        row.width = addExtents(row.width, b->width);
        if (b->ascent > row.ascent) {
            row.ascent = b->ascent;
            // The first child has nobody before it to move, so its raising the ascent from 0 calls
            // for no second pass.
            stale = placed;
        }
        if (b->height - b->ascent > row.descent) row.descent = b->height - b->ascent;
        slot.y = row.ascent - b->ascent;
        placed = true;
    });
    if (stale) placeOnBaseline(box, row.ascent);
    return row;
}

// The ascent is taken as given, not checked against the children: one that rises higher than it
// gets a negative y.
void placeOnBaseline(Box *box, int32_t ascent)
{
    forEachChild(box, [&](BoxSlot &slot) { slot.y = ascent - slot.box->ascent; });
}

// Reads the y values already set, so the slots must be placed first. With y growing downwards, the
// ascent is the lowest baseline among the children, and the descent is what lies between it and
// the lowest bottom edge. A box without children gives 0 for both.
void measureBoxSlots(const Box *box, int32_t *ascent, int32_t *descent)
{
    int32_t a = 0, bottom = 0;
    forEachChild(const_cast<Box *>(box), [&](BoxSlot &slot) {
        if (slot.y + slot.box->ascent > a) a = slot.y + slot.box->ascent;
        if (slot.y + slot.box->height > bottom) bottom = slot.y + slot.box->height;
    });
    *ascent = a;
    *descent = bottom - a;
}

/* ------------------------------------------------------------ scripts */

void placeScript(FmtInfo *ctx, int mode, int level, Box *parent, BoxSlot *base, BoxSlot *script)
{
    const Box *B = base->box, *S = script->box;
    const bool baseIsLeaf = isTextLeafKind(B->kind);
    const int f1 = XPP_STYLE_ITALIC;
    base->x = 0;
    switch (mode) {
    case 0:
    case 2: {
        const int f = baseIsLeaf ? B->style : f1;
        // The conditional covers the whole "or" test. A script that is short against the base, or
        // is itself a text leaf, counts with its full height; a taller one is stacked on the base
        // and sunk into it by metric 2.
        int32_t c = S->height + fontMetric(ctx, f, level, 6) < B->height || isTextLeafKind(S->kind)
                        ? S->height
                        : B->height + S->height - fontMetric(ctx, f, level, 2);
        int32_t H = fontMetric(ctx, f, level, 6) + c;
        // Here the base already reaches the height wanted, or is an integral sign. A leaf or text
        // box keeps its own height and the script stays within it; other bases are raised so that
        // the script stands over their top edge.
        if (B->height >= H || B->kind == GLYPH_INTEGRAL) {
            H = baseIsLeaf || B->kind == GLYPH_TEXT_BOX
                    ? B->height
                    : fontMetric(ctx, f1, level, 6) + B->height + S->height - fontMetric(ctx, f1, level, 2);
        }
        /* On character cells a script at most half as tall as a composite
           base sits beside its top rather than above it. */
        if (onCharacterDevice(ctx) && !baseIsLeaf && B->kind != GLYPH_INTEGRAL &&
            !(B->kind == BOX_PARENTHESES && B->ascent == 1) && S->height <= B->height / 2)
            H = B->height;
        // By the integer division above, a composite base 3 cells high takes a one-cell script
        // beside its top (3 / 2 is 1), while a base 1 cell high does not (1 / 2 is 0).
        parent->height = H;
        // The base rests on the parent's bottom edge and the script hangs from its top edge, so
        // the baseline moves down by exactly as much as the base does.
        base->y = H - B->height;
        parent->ascent = B->ascent + base->y;
        script->x = B->width + fontMetric(ctx, f1, level, 5);
        script->y = 0;
        break;
    }
    case 1: {
        // Under a leaf the height comes from the metrics and the script alone, so the script may
        // overlap the base's rows. Under a composite base the script starts the absolute value of
        // metric 8 below the base's bottom.
        int32_t H = baseIsLeaf ? fontMetric(ctx, f1, level, 8) + S->height + fontMetric(ctx, f1, level, 2)
                               : abs(fontMetric(ctx, f1, level, 8)) + B->height + S->height;
        parent->height = H;
        parent->ascent = B->ascent;
        base->y = 0;
        script->x = B->width + fontMetric(ctx, f1, level, 7);
        script->y = H - S->height;
        break;
    }
    case 3: {
        // Both boxes share one baseline here, so ascent and descent are maximised separately; the
        // taller box need not supply both.
        int32_t A = B->ascent > S->ascent ? B->ascent : S->ascent;
        int32_t D = B->height - B->ascent > S->height - S->ascent ? B->height - B->ascent : S->height - S->ascent;
        base->y = A - B->ascent;
        script->y = A - S->ascent;
        parent->ascent = A;
        parent->height = A + D;
        script->x = B->width + fontMetric(ctx, f1, level, 4);
        break;
    }
    // An unknown mode leaves the parent's size and the script's slot as they were.
    default:
        return;
    }
    parent->width = script->x + S->width;
}

/* ------------------------------------------------------- rules and texts */

namespace {

Box *newRule(FmtInfo *ctx, int kind, int length, int thickness, int level)
{
    Box *rule = allocBox(ctx, kind, level);
    rule->width = rule->length = length;
    rule->height = thickness;
    // Half the thickness, rounded up: 3 gives 2, 1 gives 1, and a bar of thickness 0 gives 0.
    rule->ascent = thickness / 2 + (thickness > 0 && thickness % 2 != 0);
    return rule;
}

} // namespace

Box *newFractionBar(FmtInfo *ctx, int length, int thickness, int level)
{
    return newRule(ctx, GLYPH_FRACTION_BAR, length, thickness, level);
}

Box *newUnderline(FmtInfo *ctx, int length, int thickness, int level)
{
    return newRule(ctx, GLYPH_UNDERLINE, length, thickness, level);
}

Box *newTextBox(FmtInfo *ctx, const char *text, int style, int level, int copy)
{
    Box *box = allocBox(ctx, GLYPH_TEXT_BOX, level);
    setLeafText(ctx, box, text, style, level, copy);
    return box;
}

/* ------------------------------------------------------------ radicals */

Box *addRadicalSign(FmtInfo *ctx, Box *box, int level, int width, int height, int hook, int ascent)
{
    // The sign takes the only decoration slot, so a box that already has decorations is refused
    // before anything is allocated.
    if (box->decoCount > 0) return nullptr;
    const int rule = fontMetric(ctx, 0, level, 10);
    Box *sign = allocBox(ctx, GLYPH_RADICAL, level);
    sign->length = width;
    sign->hook = hook;
    // The drawn extent is kept in length; a width of 0 means the sign adds nothing where
    // children's widths are summed.
    sign->width = 0;
    sign->height = height - rule;
    sign->ascent = ascent;
    box->decoCount = 1;
    box->decoSlots = allocSlots(ctx, 1);
    box->decoSlots[0].x = 0;
    box->decoSlots[0].y = rule / 2;
    box->decoSlots[0].box = sign;
    return sign;
}

void layoutRadical(FmtInfo *ctx, int level, Box *parent, BoxSlot *radicand)
{
    const Box *X = radicand->box;
    const int m12 = fontMetric(ctx, 0, level, 12), m10 = fontMetric(ctx, 0, level, 10);
    // The room left of the radicand grows with its height. With metric 12 at 2 and a radicand 10
    // wide and 8 high, x is 6 and the parent's width is 2 + 10 + 6 = 18.
    radicand->x = m12 + X->height / 2;
    radicand->y = m10 + fontMetric(ctx, 0, level, 9);
    parent->width = m12 + X->width + radicand->x;
    parent->height = radicand->y + X->height;
    parent->ascent = radicand->y + X->ascent;
    // The parent's size must be complete by now, since the sign is cut to it.
    addRadicalSign(ctx, parent, level, parent->width, parent->height, X->height / 4, parent->ascent);
}

/* ------------------------------------------------------- operator glyphs */

namespace {

struct OperatorGlyph {
    int kind;
    int code;
    // True when the glyph stands before a single operand, false when it stands between two.
    bool prefix;
    bool elementwiseForm;   /* the code after it is the "~" form */
};

const OperatorGlyph kOperatorGlyphs[] = {
    {MEMBER, 218, false, false},  {DCOLON, 176, false, true},   {CATENATE, 174, false, true},
    {EQUATION, 135, false, true}, {INEQUAT, 137, false, true},  {LESSEQ, 141, false, true},
    {LESSTHAN, 139, false, true}, {AND, 143, false, true},      {NOT, 145, true, true},
    {OR, 147, false, true},       {XOR, 149, false, true},      {IMPLIES, 151, false, true},
    {RANGE, 155, false, false},   {ASSIGN, 156, false, false},  {READ, 205, true, false},
    {SAVE, 206, true, false},     {ERROR, 208, true, false},    {RETURN, 213, true, false},
    {BREAK, 214, true, false},    {NEXT, 216, true, false},
};

const OperatorGlyph *operatorGlyphOf(int kind)
{
    for (const OperatorGlyph &g : kOperatorGlyphs)
        if (g.kind == kind) return &g;
    return nullptr;
}

} // namespace

void addOperatorGlyph(FmtInfo *ctx, Box *box, int level, ALGEB rightOperand, int elementwise)
{
    const OperatorGlyph *op = operatorGlyphOf(box->kind);
    // A kind without a glyph, or too few operands, leaves the box untouched, its size included.
    if (!op || box->mainCount < (op->prefix ? 1 : 2)) return;
    /* Operators without a "~" form keep their glyph: the code after theirs
       is another operator's. */
    Box *glyph = glyphBox(ctx, op->code + (elementwise && op->elementwiseForm), level);
    box->decoCount = 1;
    box->decoSlots = allocSlots(ctx, 1);
    box->decoSlots[0].box = glyph;
    // The glyph has to be in its slot before this call, so that its width and ascent count in the
    // row.
    BaselineRow row = alignBaselines(box);
    int32_t extra = 0;
    if (op->prefix) {
        box->decoSlots[0].x = 0;
        box->mainSlots[0].x = glyph->width;
    } else {
        box->mainSlots[0].x = 0;
        box->decoSlots[0].x = box->mainSlots[0].box->width;
        if (op->code == 176 && !elementwise && IsNodeOfType(rightOperand, NAME) &&
            printedText(ctx, rightOperand, 1))
            extra = fontMetric(ctx, XPP_STYLE_ITALIC, level, 3);
        // The extra gap enters both this position and the total width. Operands 4 and 6 wide with
        // a glyph of 2 and a gap of 1 put the second operand at 7 and make the box 13 wide.
        box->mainSlots[1].x = box->decoSlots[0].x + glyph->width + extra;
    }
    box->width = row.width + extra;
    box->ascent = row.ascent;
    box->height = row.ascent + row.descent;
}

/* --------------------------------------------------------- operator class */

bool displaysAsInfix(ALGEB call)
{
    ALGEB a = GetAttributes(call);
    // A sequence of length 2 holds a single attribute, which is unwrapped; a longer sequence is
    // compared whole, not searched.
    if (IsNodeOfType(a, EXPSEQ) && DAGLength(a) == 2) a = DAGElem(a, 1);
    return isNameText(a, "displayasinfix");
}

// Only names and calls are reclassified; other classes pass through unchanged.
Precedence operatorClass(Precedence cls, ALGEB expr)
{
    switch (PrecedenceClass(cls)) {
    case LOCAL: case PARAM: case LEXICAL:
        return typePrecedence(NAME);
    case FUNCTION: {
        if (!IsNodeOfType(expr, FUNCTION) || DAGLength(expr) < 3 || !IsNodeOfType(DAGElem(expr, 1), NAME))
            return typePrecedence(NAME);
        ALGEB head = DAGElem(expr, 1);
        // A call headed "+" binds as a sum only with the attribute; without it, it binds as a
        // name. Heads not listed here still reach the tests below.
        if (displaysAsInfix(expr)) {
            if (isNameText(head, "+") || isNameText(head, "-")) return typePrecedence(SUM);
            if (isNameText(head, "*") || isNameText(head, "/")) return typePrecedence(PROD);
            if (isNameText(head, "^")) return typePrecedence(POWER);
        }
        // These two heads count as products whether or not the attribute is set.
        if (isNameText(head, ".") || isNameText(head, "&*")) return typePrecedence(PROD);
        return typePrecedence(NAME);
    }
    default:
        return cls;
    }
}
