/*
** Expression sequences, lists and sets: elements side by side with a
** separator glyph between them, in brackets for lists and sets.
**
** The separator is one process-wide glyph (a comma unless a constructor
** such as <a; b> or <a | b> sets another while it lays out its argument);
** while one element is laid out it is the comma again, so that a sequence
** inside an element keeps its commas. It is put back on every way out,
** an abandoned layout's included.
*/
#include <stdint.h>

#include <memory>
#include <new>

#include "layout/layout_internal.h"

namespace {

constexpr int COMMA = 153, BAR = 154;
int g_separator = COMMA;

bool isForLoop(ALGEB x) { return IsNodeOfType(x, FOR); }

} // namespace

int getSeqSeparator(void) { return g_separator; }
void setSeqSeparator(int glyph) { g_separator = glyph; }

namespace {

/* What places nothing as the elements are made. */
struct NoPlacing {
    void start(int32_t) {}
    void operator()(BoxSlot &, int32_t) {}
    void leaf(BoxSlot &, int32_t) {}
};

/* layoutExpSeq with each element laid out by layoutElement(element, slot,
   pathIndex), which is true when it made a leaf of one line a character
   high (ascent 1) and holding no line break, such as a grid's integer
   cells on the character device: such a leaf is placed without being
   read back. prefetch(element) is told of each element two ahead. Without
   place, only the elements are laid out: the caller places them, or
   placing does as each is made (told the count first, once the slots are
   there). */
template <class LayoutElement, class Prefetch, class Placing = NoPlacing>
void layoutElements(FmtInfo *ctx, Box *box, ALGEB seq, int level, int fixedGap, LayoutElement layoutElement,
                    Prefetch prefetch, bool place = true, Placing &&placing = Placing{})
{
    /* A bare element stands for a sequence of one. */
    const bool isSeq = IsNodeOfType(seq, EXPSEQ);
    const int32_t n = isSeq ? (int32_t)DAGLength(seq) - 1 : 1;
    if (n <= 0) {
        box->mainCount = box->decoCount = 0;
        box->width = 2 * (fontMetric(ctx, 0, level, 4) / 2);
        box->height = fontMetric(ctx, 0, level, 0);
        box->ascent = fontMetric(ctx, 0, level, 1);
        return;
    }
    const int separator = g_separator;
    const bool separated = fixedGap <= 0;
    allocChildren(ctx, box, n, separated ? n - 1 : 0);
    placing.start(n);
    {
        SeqSeparatorScope comma(COMMA);
        for (int32_t i = 0; i < n; i++) {
            ALGEB element = isSeq ? DAGElem(seq, 1 + (size_t)i) : seq;
            /* the place in the box table of an element two ahead comes
               into the cache while this one is laid out (a matrix row's
               cells): a cell takes less time than a miss to memory */
            if (isSeq && i + 2 < n) prefetch(DAGElem(seq, 3 + (size_t)i));
            if (layoutElement(element, &box->mainSlots[i], (int64_t)i + 1)) {
                placing.leaf(box->mainSlots[i], i);
                continue;
            }
            if (box->mainSlots[i].box->flags & BOX_LINE_BREAK) box->flags |= BOX_LINE_BREAK;
            placing(box->mainSlots[i], i);
        }
    }
    if (!place) return;

    const int gap = fontMetric(ctx, 0, level, 3);
    Box *glyph = separated && n > 1 ? glyphBox(ctx, separator, level) : nullptr;
    int32_t x = 0;
    for (int32_t i = 0; i < n; i++) {
        if (i > 0 && separated) {
            if (separator == BAR) x = addExtents(x, gap);
            box->decoSlots[i - 1].box = glyph;
            box->decoSlots[i - 1].x = x;
            x = addExtents(x, glyph->width + gap);
        } else if (i > 0) {
            x = addExtents(x, fixedGap);
        }
        box->mainSlots[i].x = x;
        x = addExtents(x, box->mainSlots[i].box->width);
    }
    BaselineRow row = alignBaselines(box);
    box->width = x;
    box->ascent = row.ascent;
    box->height = row.ascent + row.descent;
}

} // namespace

void layoutExpSeq(FmtInfo *ctx, Box *box, ALGEB seq, int level, int fixedGap, Precedence limit, int mode)
{
    const Precedence elementLimit = mode == 0 ? limit : mode == 1 ? precedence(0, 22) : 0;
    layoutElements(
        ctx, box, seq, level, fixedGap,
        [&](ALGEB element, BoxSlot *slot, int64_t pathIndex) {
            if (mode == 2)
                layoutDAG(ctx, element, elementLimit, level, slot, pathIndex, 0, 0, 1);
            else
                layoutAtPlainPosition(ctx, element, elementLimit, level, slot, pathIndex);
            return false;
        },
        [&](ALGEB element) { boxTabPrefetch(ctx, element); });
}

/*
** The grid's own table of integer cells: (key, box) places probed in a
** line. A value's home is its low bits, mixed with a hash of the rest only
** when that is not zero: the cells of a grid of counted or nearby values
** fill neighbouring places, so that each probe is a read of a place the
** last one brought into the cache, where a hash of the whole value (the
** box table's) sends each cell to memory. At most three quarters full:
** the table is cleared when it is made, a large grid's at every layout,
** and the neighbouring homes keep the probes short at that load.
*/
struct GridCellBoxes {
    struct Place {
        ALGEB key;   /* 0: empty */
        Box *box;
    };
    Place *places = nullptr;
    uint64_t mask = 0;
    int bits = 0;
    int64_t count = 0;
    /* The own precedence of a stored box, which only the sign decides. */
    Precedence owns[2] = {};
    bool known[2] = {};

    size_t home(ALGEB key) const
    {
        /* 0, -1, 1, -2, 2, ... to 0, 1, 2, 3, 4, ...: small values of
           either sign are neighbours */
        const int64_t value = (int64_t)ImmValue(key);
        const uint64_t v = ((uint64_t)value << 1) ^ (uint64_t)(value >> 63), high = v >> bits;
        return (size_t)((v ^ (high ? (high * 0x9E3779B97F4A7C15ull) >> (64 - bits) : 0)) & mask);
    }
    Place *placeOf(ALGEB key)
    {
        size_t i = home(key);
        while (places[i].key != 0 && places[i].key != key) i = (i + 1) & mask;
        return &places[i];
    }
    bool make(int b)
    {
        if (b < 6 || b >= 8 * (int)sizeof(size_t) - 1 || ((size_t)1 << b) > SIZE_MAX / sizeof(Place)) return false;
        const size_t n = (size_t)1 << b;
        /* heap blocks come cleared */
        auto *made = static_cast<Place *>(layoutHeapAlloc(n * sizeof(Place)));
        if (!made) return false;
        Place *old = places;
        const size_t oldCount = places ? (size_t)mask + 1 : 0;
        places = made;
        mask = n - 1;
        bits = b;
        for (size_t i = 0; i < oldCount; i++)
            if (old[i].key != 0) *placeOf(old[i].key) = old[i];
        layoutFree(old);
        return true;
    }
    void add(ALGEB key, Box *box) { addAt(placeOf(key), key, box); }
    void addAt(Place *place, ALGEB key, Box *box)
    {
        *place = Place{key, box};
        count++;
    }
    /* Room for one more key: false when the table is full and could not
       grow. */
    bool roomForOne() { return 4 * (count + 1) <= 3 * (int64_t)(mask + 1) || make(bits + 1); }
};

GridCellBoxes *newGridCellBoxes(int64_t expected)
{
    auto *boxes = static_cast<GridCellBoxes *>(layoutHeapAlloc(sizeof(GridCellBoxes)));
    if (!boxes) return nullptr;
    new (boxes) GridCellBoxes;
    /* Its table is asked for while a layout runs, whose failure exit leaves
       by an exception rather than a null: the record goes with it. */
    std::unique_ptr<GridCellBoxes, void (*)(GridCellBoxes *)> held(boxes, deleteGridCellBoxes);
    int bits = 6;
    /* larger grids than a million cells grow it as they need */
    while (bits < 20 && 3 * ((int64_t)1 << bits) < 4 * expected) bits++;
    if (!boxes->make(bits)) return nullptr;
    return held.release();
}

void deleteGridCellBoxes(GridCellBoxes *boxes)
{
    if (!boxes) return;
    layoutFree(boxes->places);
    layoutFree(boxes);
}

namespace {

template <class Placing = NoPlacing>
void gridRow(FmtInfo *ctx, Box *row, ALGEB cells, int level, int fixedGap, GridCellBoxes *boxes, bool place,
             Placing &&placing = Placing{})
{
    /* Without a box table no box is shared, the grid's cells' included. */
    if (!boxes || !ctx->boxTab) {
        layoutExpSeq(ctx, row, cells, level, fixedGap, PREC_ELEMENT, 0);
        return;
    }
    /* What layoutPlainLeaf decides of the position, decided once: every
       cell is laid out through a check of the nesting, and the separator is
       the comma while the cells are laid out, so that an integer would go
       to the box table. */
    if (!IsNodeOfType(cells, EXPSEQ) || DAGLength(cells) > 1) PlainLeafRow{ctx, level};
    const int clamped = clampLevel(ctx, level);
    /* An integer leaf's own precedence, which only its type decides. */
    const Precedence ownOf[2] = {integerLeafPrecedence(INTPOS), integerLeafPrecedence(INTNEG)};
    /* the device measures the row's cells, and no cell changes it */
    const bool charCells = ctx->device->stringExtent == CharacterDevice.stringExtent;
    /* Once both signs are known to be the grid's and their leaves are
       made in line, every later integer cell (but the word of -0, whose
       type is not its sign's) goes the same way: found, or made and
       stored. */
    auto inLine = [&] {
        return charCells && boxes->known[0] && boxes->known[1] && boxes->owns[0] != 0 && boxes->owns[1] != 0 &&
               ownOf[0] == boxes->owns[0] && ownOf[1] == boxes->owns[1] && ownOf[0] <= PREC_ELEMENT &&
               ownOf[1] <= PREC_ELEMENT;
    };
    bool cellsInLine = inLine();
    layoutElements(
        ctx, row, cells, level, fixedGap,
        [&](ALGEB element, BoxSlot *slot, int64_t pathIndex) {
            if (cellsInLine && IsImmInt(element) && element != NEGATIVE_ZERO_WORD) {
                const int sign = (SWORD)element < 0;
                GridCellBoxes::Place *place = boxes->placeOf(element);
                if (place->key == element) {
                    reuseBox(ctx, place->box, boxes->owns[sign], PREC_ELEMENT, clamped, slot, pathIndex);
                    return false;
                }
                const uint64_t mask = boxes->mask;
                if (boxes->roomForOne()) {
                    if (boxes->mask != mask) place = boxes->placeOf(element);
                    if (Box *leaf = newCharIntegerCell(ctx, element, clamped)) {
                        if (ctx->keepPaths && pathIndex != 0) recordPath1(ctx, slot, pathIndex);
                        slot->box = leaf;
                        boxes->addAt(place, element, leaf);
                        return true;
                    }
                    if (layoutNewPlainLeaf(ctx, element, PREC_ELEMENT, clamped, slot, pathIndex, false) ==
                        boxes->owns[sign])
                        boxes->add(element, slot->box);
                    return false;
                }
                layoutPlainLeaf(ctx, element, PREC_ELEMENT, clamped, slot, pathIndex);
                return false;
            }
            if (!IsImmInt(element)) {
                layoutAtPlainPosition(ctx, element, PREC_ELEMENT, level, slot, pathIndex);
                return false;
            }
            const int sign = ImmValue(element) < 0;
            /* The first cell of a sign goes through the box table, and shows
               how the cells of that sign stand in the row: one put in
               parentheses leaves them all to the box table. */
            if (!boxes->known[sign]) {
                const Precedence own = layoutPlainLeaf(ctx, element, PREC_ELEMENT, clamped, slot, pathIndex);
                boxes->known[sign] = true;
                boxes->owns[sign] = own;
                if (own != 0 && boxes->roomForOne()) boxes->add(element, slot->box);
                cellsInLine = inLine();
                return false;
            }
            GridCellBoxes::Place *place = boxes->owns[sign] != 0 ? boxes->placeOf(element) : nullptr;
            if (place && place->key == element) {
                reuseBox(ctx, place->box, boxes->owns[sign], PREC_ELEMENT, clamped, slot, pathIndex);
                return false;
            }
            /* A value the grid's table has no room for is the box table's,
               found there when it comes again. */
            const uint64_t mask = boxes->mask;
            if (!place || !boxes->roomForOne()) {
                layoutPlainLeaf(ctx, element, PREC_ELEMENT, clamped, slot, pathIndex);
                return false;
            }
            /* the place found is still the key's unless the table grew */
            if (boxes->mask != mask) place = boxes->placeOf(element);
            /* layoutNewPlainLeaf's leaf, made in line where no parentheses
               can come of it */
            const Precedence own = ownOf[WordType(element) == INTNEG];
            if (own <= PREC_ELEMENT && charCells) {
                if (Box *leaf = newCharIntegerCell(ctx, element, clamped)) {
                    if (ctx->keepPaths && pathIndex != 0) recordPath1(ctx, slot, pathIndex);
                    slot->box = leaf;
                    if (own == boxes->owns[sign]) boxes->addAt(place, element, leaf);
                    return true;
                }
            }
            if (layoutNewPlainLeaf(ctx, element, PREC_ELEMENT, clamped, slot, pathIndex, false) == boxes->owns[sign])
                boxes->add(element, slot->box);
            return false;
        },
        [&](ALGEB element) {
            if (!IsImmInt(element)) boxTabPrefetch(ctx, element);
        },
        place, static_cast<Placing &&>(placing));
}

/* layoutCommaRow's placing with room for brackets (fmt_matrix.cpp's
   commaRow), done as each cell is made, while its box is still in the
   cache, rather than in a pass over the row afterwards; every slot `left`
   further right, where brackets will be put. The row is measured as
   commaRow measures it: the cells' width at the fixed gap and the widths
   are added up in its order. A sum past the limit ends the layout once all
   cells are made, as it did when they were placed after. */
struct CommaPlacing {
    FmtInfo *ctx;
    Box *row;
    Box *comma;
    int32_t guess, left, gap, g3, g4;
    int32_t n = 0, ascent = 0, descent = 0;
    int64_t x = 0, cellsWidth = 0, widths = 0;
    /* every sum commaRow checks against the limit, or'd: bits from
       LAYOUT_MAX_EXTENT's up are set only where one may have passed it
       (or gone below 0), and such a row is placed by commaRow again, to
       end the layout where it did */
    uint64_t sums = 0;

    /* the comma's y and its width with the gap after it, read once */
    int32_t commaY = 0;
    int64_t commaStep = 0;

    void start(int32_t count)
    {
        n = count;
        if (n > 1) {
            commaY = guess - comma->ascent;
            commaStep = (int64_t)comma->width + g3;
        }
        row->decoCount = n > 1 ? n - 1 : 0;
        row->decoSlots = n > 1 ? allocSlots(ctx, n + 1) + 1 : allocSlots(ctx, row->decoCount);
    }
    void measure(const Box *b)
    {
        if (b->ascent > ascent) ascent = b->ascent;
        if (b->height - b->ascent > descent) descent = b->height - b->ascent;
    }
    void operator()(BoxSlot &cell, int32_t j)
    {
        const Box *b = cell.box;
        measure(b);
        place(cell, j, b->width, b->ascent);
    }
    /* a cell one line high, ascent 1: nothing below its baseline */
    void leaf(BoxSlot &cell, int32_t j)
    {
        if (ascent < 1) ascent = 1;
        place(cell, j, cell.box->width, 1);
    }
    void place(BoxSlot &cell, int32_t j, int64_t w, int32_t boxAscent)
    {
        cell.x = (int32_t)(x + left);
        if (j > 0) {
            cellsWidth += gap;
            sums |= (uint64_t)cellsWidth;
        }
        cellsWidth += w;
        widths += w;
        x += w;
        sums |= (uint64_t)cellsWidth | (uint64_t)widths | (uint64_t)x;
        cell.y = guess - boxAscent;
        if (j + 1 < n) {
            BoxSlot &slot = row->decoSlots[j];
            const int64_t at = x + g4;
            slot.box = comma;
            slot.x = (int32_t)(at + left);
            slot.y = commaY;
            x = at + commaStep;
            sums |= (uint64_t)at | (uint64_t)x;
        }
    }
    /* Whether every sum stayed within 0..LAYOUT_MAX_EXTENT. */
    bool withinLimit() const { return sums < (uint64_t)LAYOUT_MAX_EXTENT; }
    void finish(int32_t *cellsWidthOut, int32_t *cellsHeight)
    {
        *cellsWidthOut = (int32_t)cellsWidth;
        *cellsHeight = ascent + descent;
        /* one glyph serves every comma: measured once */
        if (n > 1) measure(comma);
        if (n > 1 && comma->width > 0) addExtents(widths, (int64_t)(n - 1) * comma->width);
        if (ascent != guess) placeOnBaseline(row, ascent);
        row->width = (int32_t)x;
        row->ascent = ascent;
        row->height = ascent + descent;
    }
};

} // namespace

int layoutGridRowPlaced(FmtInfo *ctx, Box *row, ALGEB cells, int level, int fixedGap, GridCellBoxes *boxes,
                        Box *comma, int32_t ascent, int32_t left, int32_t *cellsWidth, int32_t *cellsHeight)
{
    const bool isSeq = IsNodeOfType(cells, EXPSEQ);
    if (!boxes || !ctx->boxTab || (isSeq && DAGLength(cells) < 2)) return 0;
    CommaPlacing placing{ctx, row, comma, ascent, left, fixedGap, fontMetric(ctx, 0, level, 3),
                         fontMetric(ctx, 0, level, 4)};
    gridRow(ctx, row, cells, level, fixedGap, boxes, false, placing);
    if (!placing.withinLimit()) return 2;
    placing.finish(cellsWidth, cellsHeight);
    return 1;
}

void layoutGridRow(FmtInfo *ctx, Box *row, ALGEB cells, int level, int fixedGap, GridCellBoxes *boxes)
{
    gridRow(ctx, row, cells, level, fixedGap, boxes, true);
}

void layoutGridRowCells(FmtInfo *ctx, Box *row, ALGEB cells, int level, int fixedGap, GridCellBoxes *boxes)
{
    gridRow(ctx, row, cells, level, fixedGap, boxes, false);
}

void layoutListOrSet(FmtInfo *ctx, Box *box, ALGEB expr, int level, Precedence *own)
{
    const bool list = IsNodeOfType(expr, LIST);
    *own = PREC_CALL;
    if (list) {
        int shown = 0;
        if (hasAttributeName(expr, "matrix"))
            shown = layoutMatrixRows(ctx, box, expr, level, own, 0);
        else if (hasAttributeName(expr, "row") || hasAttributeName(expr, "column"))
            shown = layoutListVector(ctx, box, expr, level, own);
        if (shown) return;
    }
    *own = PREC_CALL;
    if (DAGLength(expr) < 2) return;
    ALGEB content = DAGElem(expr, 1);
    allocChildren(ctx, box, 1, 0);
    /* [for ...] needs no parentheses inside its brackets. */
    if (IsNodeOfType(content, EXPSEQ) && DAGLength(content) == 2 && isForLoop(DAGElem(content, 1)))
        layoutDAG(ctx, DAGElem(content, 1), 0, level, &box->mainSlots[0], 1, 0, 0, 0);
    else
        layoutDAG(ctx, content, XPPOperatorTable[LIST].operandLimits[0], level, &box->mainSlots[0], 1, 0, 0, 0);
    copyBoxExtents(box, box->mainSlots[0].box);
    const bool braces = !list || hasAttributeName(expr, "display_as_set");
    addBrackets(ctx, box, level, braces ? '{' : '[', braces ? '}' : ']', !onCharacterDevice(ctx), 0);
}
