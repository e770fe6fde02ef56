// Box trees built from any bytes (kinds, extents, the flags 0x10 and 0x40,
// text leaves of any bytes) are broken into lines at several widths: the
// breaking ends, every box that shows something lies in some line's window,
// and no line is indented past two thirds of the page on a built-in device.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "layout/layout_internal.h"

namespace {

// Past the end it keeps returning 0, which ends any tree: a zero slot byte means an empty slot and
// a zero count means no children, so a short input still builds a complete root.
struct Bytes {
    const uint8_t *data;
    size_t size, at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
};

const int kKinds[] = {INTPOS, NAME, STRING, BOX_TEXT, 129, 153, 168, SUM, EXPSEQ, STATSEQ, IF, FOR, TRY, PROC,
                      MODDEF, FUNCTION, BOX_GRID, BOX_TABLE, BOX_ARRAY, BOX_LABELLED_ROOT, BOX_CASES, 43,
                      BOX_ARROW_PROCEDURE, USE, GLYPH_FRACTION_BAR};

// Takes its bytes in a fixed order: kind, flags, then what the kind needs, children depth first. A
// null return means an allocation failed, and it passes up through every parent so that no partial
// tree is broken.
Box *makeBox(FmtInfo *ctx, Bytes &in, int depth)
{
    const uint8_t choice = in.next();
    int kind = kKinds[choice % (sizeof kKinds / sizeof kKinds[0])];
    // Bounds the recursion, since input bytes alone could nest composites very deeply.
    if (depth > 24 && isCompositeKind(kind)) kind = NAME;
    Box *b = allocBox(ctx, kind, 0);
    if (!b) return nullptr;
    b->flags |= in.next() & (BOX_LINE_BREAK | BOX_MAY_OVERRUN | BOX_LEVEL_MASK);
    if (isTextLeafKind(kind) || kind == GLYPH_TEXT_BOX) {
        /* Now and then a text long enough for the breaker's width table. */
        const uint8_t length = in.next();
        // With the top bit set the length is 200 to 710 bytes, otherwise 0 to 47.
        const size_t n = length & 0x80 ? 200 + (size_t)in.next() * 2 : length % 48;
        char *text = static_cast<char *>(allocBytes(&ctx->fmtArea, n + 1));
        if (!text) return nullptr;
        for (size_t i = 0; i < n; i++) {
            char c = (char)in.next();
            // A zero byte would end the text early, so it becomes 'a'; so does everything read
            // after the input runs out.
            text[i] = c ? c : 'a';
        }
        text[n] = 0;
        b->text = text;
        /* As wide as the device measures it: one column a code point. */
        CharacterDevice.stringExtent(ctx, text, 0, 0, b);
        return b;
    }
    if (kind >= GLYPH_FIRST) {
        b->width = in.next() % 4;
        b->height = in.next() % 3;
        b->ascent = b->height ? 1 : 0;
        return b;
    }
    const bool procedure = kind == PROC || kind == MODDEF;
    const int mains = procedure && (choice & 1) ? 13 : in.next() % 7;
    const int decos = procedure && (choice & 1) ? 12 : in.next() % 7;
    allocChildren(ctx, b, mains, decos);
    int32_t x = 0, height = 1;
    // One byte describes each slot. For 37: 37 % 5 is 2, so the slot is filled; the gap is 37 % 3
    // = 1 and y is (37 >> 4) % 3 = 2. With x at 4 and a child 6 wide, the child lands at 5 and x
    // moves on to 11.
    for (int i = 0; i < mains + decos; i++) {
        BoxSlot &s = i < mains ? b->mainSlots[i] : b->decoSlots[i - mains];
        const uint8_t how = in.next();
        if (how % 5 == 0) continue;   /* an empty slot */
        s.box = makeBox(ctx, in, depth + 1);
        if (!s.box) return nullptr;
        x += how % 3;
        s.x = x;
        s.y = (how >> 4) % 3;
        x += s.box->width;
        if (s.y + s.box->height > height) height = s.y + s.box->height;
        // The child already carries the flag of its own descendants, so this one step brings a
        // deep break up to the root.
        if (s.box->flags & BOX_LINE_BREAK) b->flags |= BOX_LINE_BREAK;
    }
    /* Decorations go between the main slots, as the formatters put them. */
    if (mains && decos && (choice & 2)) {
        for (int i = 0; i < decos; i++) b->decoSlots[i].x = b->mainSlots[i % mains].x + 1;
    }
    /* As wide as its rightmost child reaches. */
    for (int i = 0; i < mains + decos; i++) {
        // Needed after the move above: a decoration set one past a main slot of width 0 can reach
        // a column beyond the running x.
        const BoxSlot &s = i < mains ? b->mainSlots[i] : b->decoSlots[i - mains];
        if (s.box && s.x + s.box->width > x) x = s.x + s.box->width;
    }
    b->width = x;
    b->height = height;
    b->ascent = 1;
    return b;
}

struct Placed {
    int64_t x, y, width, height;
};

// Flattens the tree into its leaves, adding up slot offsets so that positions are relative to the
// root. Leaves without area are left out, as no line has to show them.
void visibleBoxes(const Box *b, int64_t x, int64_t y, std::vector<Placed> &out, int depth)
{
    if (!b || depth > 64) return;
    if (!isCompositeKind(b->kind)) {
        if (b->width > 0 && b->height > 0) out.push_back({x, y, b->width, b->height});
        return;
    }
    for (int i = 0; i < b->mainCount; i++)
        if (b->mainSlots[i].box) visibleBoxes(b->mainSlots[i].box, x + b->mainSlots[i].x, y + b->mainSlots[i].y, out, depth + 1);
    for (int i = 0; i < b->decoCount; i++)
        if (b->decoSlots[i].box) visibleBoxes(b->decoSlots[i].box, x + b->decoSlots[i].x, y + b->decoSlots[i].y, out, depth + 1);
}

// A copy of the character device with kind 0, so that measuring stays the same while the indent
// limit below is not applied.
XPPDevice gKindZero;


} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Five bytes go to the settings, leaving at least one for the root.
    if (size < 6) return 0;
    Bytes in{data, size};
    gKindZero = CharacterDevice;
    gKindZero.kind = 0;
    const uint8_t setup = in.next();
    FmtInfo *ctx = newFmtInfo(setup & 1 ? &gKindZero : &CharacterDevice);
    if (!ctx) return 0;
    ctx->indentamount = in.next() % 9;
    ctx->firstIndent = in.next() % 12;
    ctx->continuationIndent = in.next() % 24;
    ctx->splitReserve = 3;
    ctx->lineSpacing = 1;
    ctx->levels = 1;
    ctx->compactdisplay = (setup >> 1) & 1;
    const int width = 1 + in.next() % 120;
    XPPLayout *layout = static_cast<XPPLayout *>(allocBytes(&ctx->fmtArea, sizeof(XPPLayout)));
    Box *root = layout ? makeBox(ctx, in, 0) : nullptr;
    if (!root) {
        deleteFmtInfo(ctx);
        return 0;
    }
    layout->root.box = root;
    ctx->layout = layout;
    std::vector<Placed> boxes;
    visibleBoxes(root, 0, 0, boxes, 0);
    // The same context and layout are broken again at each width, so later rounds also start from
    // what an earlier one left. A width of 120 gives 120, 61 and 200.
    for (int w : {width, width / 2 + 1, 200}) {
        ctx->pageWidth = w;
        if (LineBreak(ctx) != XPP_OK) __builtin_trap();
        if (layout->lineCount < 1) __builtin_trap();
        for (int i = 0; i < layout->lineCount; i++) {
            const XPPLine *l = layout->lines[i];
            // At w = 61 the limit is 122 / 3 = 40: an offset of 40 passes, 41 traps.
            if (ctx->device->kind != 0 && layout->alignMode != XPP_ALIGN_CENTRED && l->xOffset > 2 * w / 3)
                __builtin_trap();
            if (l->usedWidth > w || l->usedWidth < 0) __builtin_trap();
        }
        for (const Placed &p : boxes) {
            bool found = false;
            for (int i = 0; i < layout->lineCount && !found; i++) {
                const XPPLine *l = layout->lines[i];
                // Sideways an overlap is enough, because a wide box may be divided among lines:
                // one at 10 with width 5 counts for a window from 12 to 40. Vertically it must fit
                // whole.
                const int64_t left = (int64_t)l->originX + l->windowLeft, right = (int64_t)l->originX + l->windowRight;
                found = p.x < right && p.x + p.width > left && p.y >= l->windowTop &&
                        p.y + p.height <= (int64_t)l->windowTop + l->height;
            }
            if (!found) __builtin_trap();
        }
    }
    deleteFmtInfo(ctx);
    return 0;
}
