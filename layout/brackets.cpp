/*
** Brackets and parentheses around laid-out content: the bracket pairs of
** lists, sets and quotients, the parentheses a looser child needs in its
** position, and the brackets of calls and table references.
**
** On a typeset device a bracket grows with tall content: the device offers
** stretchy glyphs sized to a height, used in matched pairs that know each
** other (a device balances them, a selection takes both). Short content
** keeps the plain glyphs, which the device draws as text.
*/
#include "layout/layout_internal.h"

Box *glyphBox(FmtInfo *ctx, int code, int level)
{
    Box *glyph = ctx->device->glyphBox(ctx, code, level);
    if (!glyph) abandonLayout(XPP_OUT_OF_MEMORY);
    return glyph;
}

Box *stretchyGlyph(FmtInfo *ctx, int code, int level, int size)
{
    Box *glyph = glyphBox(ctx, code, level);
    ctx->device->stretchySize(ctx, glyph, level, size);
    return glyph;
}

void linkStretchyPair(BoxSlot *a, BoxSlot *b)
{
    a->box->partner = b;
    b->box->partner = a;
}

namespace {

struct BracketCodes {
    int plain;
    int stretchy;   /* 0: never stretches */
};

BracketCodes codesOf(int ch)
{
    switch (ch) {
    case '(': return {133, GLYPH_STRETCHY_LPAREN};
    case ')': return {134, GLYPH_STRETCHY_RPAREN};
    case '[': return {162, GLYPH_STRETCHY_LBRACKET};
    case ']': return {163, GLYPH_STRETCHY_RBRACKET};
    case '{': return {160, GLYPH_STRETCHY_LBRACE};
    case '}': return {161, GLYPH_STRETCHY_RBRACE};
    case '<': return {170, 0};
    case '>': return {171, 0};
    default: return {0, 0};
    }
}

int larger(int a, int b) { return a > b ? a : b; }

/* Moves every slot of the box by (dx, dy). */
void shiftSlots(Box *box, int32_t dx, int32_t dy)
{
    for (int32_t i = 0; i < box->mainCount; i++) {
        box->mainSlots[i].x += dx;
        box->mainSlots[i].y += dy;
    }
    for (int32_t i = 0; i < box->decoCount; i++) {
        box->decoSlots[i].x += dx;
        box->decoSlots[i].y += dy;
    }
}

} // namespace

void addBrackets(FmtInfo *ctx, Box *box, int level, int open, int close, int stretch, int noExtraHeight)
{
    addBracketsInRoom(ctx, box, level, open, close, stretch, noExtraHeight, nullptr);
}

void addBracketsInRoom(FmtInfo *ctx, Box *box, int level, int open, int close, int stretch, int noExtraHeight,
                       BoxSlot *room)
{
    addBracketsInRoomAt(ctx, box, level, open, close, stretch, noExtraHeight, room, 0);
}

int32_t addBracketsInRoomAt(FmtInfo *ctx, Box *box, int level, int open, int close, int stretch, int noExtraHeight,
                            BoxSlot *room, int32_t shifted)
{
    BracketCodes o = codesOf(open), c = codesOf(close);
    const int32_t contentWidth = box->width, contentHeight = box->height, contentAscent = box->ascent;

    Box *left = nullptr, *right = nullptr;
    bool paired = false;
    int tallFrom = fontMetric(ctx, 0, level, 0) + (noExtraHeight ? 0 : fontMetric(ctx, 0, level, 11));
    if (stretch && contentHeight > tallFrom && o.stretchy && c.stretchy) {
        int minimum = ctx->device->stretchyMinimum(ctx, o.stretchy, level);
        if (contentHeight >= minimum) {
            int size = larger(larger(minimum, ctx->device->stretchyMinimum(ctx, c.stretchy, level)),
                              contentHeight);
            left = stretchyGlyph(ctx, o.stretchy, level, size);
            right = stretchyGlyph(ctx, c.stretchy, level, size);
            paired = true;
        }
    }
    if (!paired) {
        if (o.plain) left = glyphBox(ctx, o.plain, level);
        if (c.plain) right = glyphBox(ctx, c.plain, level);
    }

    const int gap = fontMetric(ctx, 0, level, 12);
    int32_t shift = left ? left->width + gap : 0;
    int32_t glyphHeight = larger(left ? left->height : 0, right ? right->height : 0);
    Box *tallest = left && (!right || left->height >= right->height) ? left : right;
    int32_t down = tallest && glyphHeight >= contentHeight ? glyphHeight - contentHeight : 0;
    /* a matrix row is placed where its brackets leave it */
    if (shift != shifted || down != 0) shiftSlots(box, shift - shifted, down);

    /* The brackets become the first and last decorations, around those the
       box has already. */
    int32_t old = box->decoCount;
    /* Decorations made with a place for a bracket on either side stay
       where they are: a matrix row has one a cell. */
    const bool inRoom = room && left && right && old > 0 && box->decoSlots == room + 1;
    BoxSlot *slots = inRoom ? room : allocSlots(ctx, old + (left != nullptr) + (right != nullptr));
    int32_t n = 0;
    BoxSlot *leftSlot = left ? &slots[n++] : nullptr;
    if (inRoom)
        n += old;
    else
        for (int32_t i = 0; i < old; i++) slots[n++] = box->decoSlots[i];
    BoxSlot *rightSlot = right ? &slots[n++] : nullptr;
    box->decoSlots = slots;
    box->decoCount = n;

    auto place = [&](BoxSlot *slot, Box *glyph, int32_t x) {
        slot->box = glyph;
        slot->x = x;
        /* A glyph lower than the content stands on its baseline. */
        slot->y = glyph->height < contentHeight ? down + contentAscent - glyph->ascent : 0;
    };
    if (leftSlot) place(leftSlot, left, 0);
    if (rightSlot) place(rightSlot, right, shift + contentWidth + gap);
    if (paired) linkStretchyPair(leftSlot, rightSlot);

    box->width = rightSlot ? rightSlot->x + right->width : shift + contentWidth;
    /* Brackets only as tall as the content leave it where it stands: a
       stretchy bracket's ascent is half its height, which is not where the
       content's baseline is when the content stands higher above it than
       below (a power, a fraction with a power over its bar). */
    if (tallest && glyphHeight > contentHeight) {
        box->height = tallest->height;
        box->ascent = tallest->ascent;
    }
    return shift;
}

void wrapInParentheses(FmtInfo *ctx, BoxSlot *slot, int level)
{
    Box *child = slot->box;
    Box *wrapper = allocBox(ctx, BOX_PARENTHESES, level);
    wrapper->flags |= BOX_WRAPPER | (child->flags & (BOX_LINE_BREAK | BOX_GATHERED));
    allocChildren(ctx, wrapper, 1, 0);
    wrapper->mainSlots[0].box = child;
    copyBoxExtents(wrapper, child);
    addBrackets(ctx, wrapper, level, '(', ')', 1, 0);
    slot->box = wrapper;
}

Precedence parenthesize(FmtInfo *ctx, BoxSlot *slot, Precedence own, Precedence limit, int level)
{
    if (slot->box->kind == BOX_PARENTHESES || limit == 0 || own <= limit) return own;
    wrapInParentheses(ctx, slot, level);
    return 0;
}

ParenthesisPair chooseParentheses(FmtInfo *ctx, int contentHeight, int level)
{
    if (contentHeight > fontMetric(ctx, 0, level, 0) + fontMetric(ctx, 0, level, 11)) {
        int size = larger(contentHeight,
                          larger(ctx->device->stretchyMinimum(ctx, GLYPH_STRETCHY_LPAREN, level),
                                 ctx->device->stretchyMinimum(ctx, GLYPH_STRETCHY_RPAREN, level)));
        return {stretchyGlyph(ctx, GLYPH_STRETCHY_LPAREN, level, size),
                stretchyGlyph(ctx, GLYPH_STRETCHY_RPAREN, level, size)};
    }
    return {glyphBox(ctx, 133, level), glyphBox(ctx, 134, level)};
}

void addCallBrackets(FmtInfo *ctx, Box *box, int argumentLevel, int level, int isCall)
{
    BoxSlot *head = &box->mainSlots[0], *args = &box->mainSlots[1];
    const Box *content = args->box;
    int openCode = isCall ? 133 : 162, closeCode = isCall ? 134 : 163;
    Box *open, *close;
    bool stretchy = !onCharacterDevice(ctx) &&
                    content->height > fontMetric(ctx, 0, level, 0) + fontMetric(ctx, 0, level, 11);
    if (stretchy) {
        int o = isCall ? GLYPH_STRETCHY_LPAREN : GLYPH_STRETCHY_LBRACKET;
        int c = isCall ? GLYPH_STRETCHY_RPAREN : GLYPH_STRETCHY_RBRACKET;
        int size = larger(content->height, larger(ctx->device->stretchyMinimum(ctx, o, argumentLevel),
                                                  ctx->device->stretchyMinimum(ctx, c, argumentLevel)));
        open = stretchyGlyph(ctx, o, argumentLevel, size);
        close = stretchyGlyph(ctx, c, argumentLevel, size);
        open->ascent = close->ascent = content->ascent;
    } else {
        open = glyphBox(ctx, openCode, argumentLevel);
        close = glyphBox(ctx, closeCode, argumentLevel);
    }
    box->decoCount = 2;
    box->decoSlots = allocSlots(ctx, 2);
    box->decoSlots[0].box = open;
    box->decoSlots[1].box = close;
    if (stretchy) linkStretchyPair(&box->decoSlots[0], &box->decoSlots[1]);

    const int gap = fontMetric(ctx, 0, level, 12);
    head->x = 0;
    box->decoSlots[0].x = head->box->width + gap;
    args->x = box->decoSlots[0].x + open->width;
    box->decoSlots[1].x = args->x + content->width + gap;
    BaselineRow row = alignBaselines(box);
    box->width = box->decoSlots[1].x + close->width;
    box->ascent = row.ascent;
    box->height = row.ascent + row.descent;
}
