/*
** Matrices: a list of equal-length lists laid out as a grid of rows in
** square brackets, and the basis expansions that MATRIX shows for a list of
** components over a list of basis names.
**
** A grid tries three forms, widest look first, so that what fits the
** construct width stays two-dimensional: columns aligned (integer columns
** to the right, others centred, narrow grids spread to look square), then
** every row with commas and all rows ending together, then one bracketed
** row after another, which the line breaker may split between rows. Only
** the last form is refused nothing: a grid is never shown as a plain call
** for being too wide.
**
** The per-column scratch arrays come from the layout's heap and are held by
** owners that free them on every way out, an abandoned layout's included.
*/
#include <memory>

#include "layout/formatter_operands.h"
#include "layout/namemap.h"

namespace {

constexpr int COMMA = 153, PLUS = 129, MINUS = 131;

struct HeapFree {
    void operator()(void *p) const { layoutFree(p); }
};

struct CellBoxesFree {
    void operator()(GridCellBoxes *boxes) const { deleteGridCellBoxes(boxes); }
};

int32_t larger(int64_t a, int64_t b) { return (int32_t)(a > b ? a : b); }

/* Each row below the one before, lineSpacing apart, starting at x: where
   the opening bracket ends, so that a row lies between its brackets. */
void stackRows(FmtInfo *ctx, Box *grid, int32_t x)
{
    int64_t y = 0;
    for (int32_t i = 0; i < grid->mainCount; i++) {
        BoxSlot &row = grid->mainSlots[i];
        row.x = x;
        row.y = (int32_t)y;
        y = addExtents(y, (int64_t)row.box->height + ctx->lineSpacing);
    }
}

/* The grid's rows must all have the cells of the first. */
int32_t columnCount(const Box *grid) { return grid->mainCount > 0 ? grid->mainSlots[0].box->mainCount : 0; }

} // namespace

/* ------------------------------------------------------------ the grid */

unsigned char *gridColumnIsInteger(const Box *grid)
{
    const int32_t n = grid && grid->mainCount > 0 && grid->mainSlots[0].box ? columnCount(grid) : 0;
    if (n <= 0) return nullptr;
    auto *flags = static_cast<unsigned char *>(layoutHeapAlloc((size_t)n));
    if (!flags) return nullptr;
    for (int32_t j = 0; j < n; j++) flags[j] = 1;
    for (int32_t i = 0; i < grid->mainCount; i++) {
        const Box *row = grid->mainSlots[i].box;
        for (int32_t j = 0; j < n; j++) {
            const Box *cell = row && j < row->mainCount ? row->mainSlots[j].box : nullptr;
            if (!cell || (cell->kind != INTNEG && cell->kind != INTPOS)) flags[j] = 0;
        }
    }
    return flags;
}

int addGridBrackets(FmtInfo *ctx, Box *grid, int level, int32_t contentWidth, int32_t contentHeight)
{
    Box *left, *right;
    const bool stretchy = contentHeight >= ctx->device->stretchyMinimum(ctx, GLYPH_STRETCHY_LBRACKET, level);
    if (stretchy) {
        left = stretchyGlyph(ctx, GLYPH_STRETCHY_LBRACKET, level, contentHeight);
        right = stretchyGlyph(ctx, GLYPH_STRETCHY_RBRACKET, level, contentHeight);
    } else {
        left = glyphBox(ctx, 162, level);
        right = glyphBox(ctx, 163, level);
    }
    const int32_t old = grid->decoCount;
    BoxSlot *slots = allocSlots(ctx, old + 2);
    for (int32_t i = 0; i < old; i++) slots[i + 1] = grid->decoSlots[i];
    grid->decoSlots = slots;
    grid->decoCount = old + 2;
    BoxSlot &l = slots[0], &r = slots[old + 1];

    grid->ascent = contentHeight / 2 + contentHeight % 2;
    l.box = left;
    r.box = right;
    l.x = 0;
    l.y = grid->ascent - left->ascent;
    r.x = addExtents(contentWidth, left->width);
    r.y = grid->ascent - right->ascent;
    /* Plain glyphs may be shared through the device's cache: only the
       stretchy pair is made for this grid and may point at each other. */
    if (stretchy) linkStretchyPair(&l, &r);
    grid->width = addExtents(r.x, right->width);
    grid->height = contentHeight;
    return left->width;
}

namespace {

/* What a row's cells measure side by side at the fixed gap, as
   layoutGridRow leaves the row before its commas. */
struct CellsMeasured {
    int32_t gap;
    int32_t width = 0;
    int32_t height = 0;
};

/* layoutCommaRow; with room, the commas' slots have a slot on either side
   for the row's brackets (addBracketsInRoom). With cells, the row's cells
   were only laid out (layoutGridRowCells): this pass also measures them as
   layoutGridRow would have placed them, added up in its order, so that a
   row too wide ends the layout where it did. */
void commaRow(FmtInfo *ctx, Box *row, int level, Box *comma, bool room, CellsMeasured *cells = nullptr)
{
    const int g4 = fontMetric(ctx, 0, level, 4), g3 = fontMetric(ctx, 0, level, 3);
    const int32_t n = row->mainCount;
    row->decoCount = n > 1 ? n - 1 : 0;
    row->decoSlots = room && n > 1 ? allocSlots(ctx, n + 1) + 1 : allocSlots(ctx, row->decoCount);
    /* The row is measured as measureRow measures it, in the pass that
       places the cells and commas: each goes on the ascent the row's cells
       were laid out on, and only a row that ends higher (a taller comma, or
       cells that were not on one baseline) is placed again. The widths are
       added up in measureRow's order, cells first, so that a row too wide
       ends the layout where it did. */
    const int32_t guess = row->ascent;
    int32_t ascent = 0, descent = 0;
    int64_t widths = 0;
    auto measure = [&](BoxSlot &slot) {
        const Box *b = slot.box;
        if (b->ascent > ascent) ascent = b->ascent;
        if (b->height - b->ascent > descent) descent = b->height - b->ascent;
        slot.y = guess - b->ascent;
    };
    /* The whole grid was laid out since these cells were: their boxes are
       asked of the cache a few cells ahead, or each read of a width waits
       for memory. */
    constexpr int32_t kAhead = 8;
    int64_t x = 0;
    for (int32_t j = 0; j < n; j++) {
        if (j + kAhead < n) __builtin_prefetch(row->mainSlots[j + kAhead].box);
        BoxSlot &cell = row->mainSlots[j];
        cell.x = (int32_t)x;
        if (cells) {
            if (j > 0) cells->width = addExtents(cells->width, cells->gap);
            cells->width = addExtents(cells->width, cell.box->width);
        }
        widths = addExtents(widths, cell.box->width);
        x = addExtents(x, cell.box->width);
        measure(cell);
        if (j + 1 < n) {
            BoxSlot &slot = row->decoSlots[j];
            slot.box = comma;
            slot.x = addExtents(x, g4);
            slot.y = guess - comma->ascent;
            x = addExtents((int64_t)slot.x + comma->width, g3);
        }
    }
    if (cells) cells->height = ascent + descent;
    /* one glyph serves every comma: measured once */
    if (n > 1) measure(row->decoSlots[0]);
    /* the commas' widths after the cells': their largest sum is the last
       when they are positive, and never past the cells' otherwise */
    if (n > 1 && comma->width > 0) addExtents(widths, (int64_t)(n - 1) * comma->width);
    if (ascent != guess) placeOnBaseline(row, ascent);
    row->width = (int32_t)x;
    row->ascent = ascent;
    row->height = ascent + descent;
}

/* The room commaRow left around a row's commas, or null (none, or no
   commas). */
BoxSlot *bracketRoom(const Box *row) { return row->decoCount > 0 ? row->decoSlots - 1 : nullptr; }

} // namespace

void layoutCommaRow(FmtInfo *ctx, Box *row, int level, Box *comma) { commaRow(ctx, row, level, comma, false); }

namespace {

/* One comma glyph serves every slot of the grid's rows (none when a row
   has one cell): a glyph is drawn where its slot puts it and never
   changed, and a large grid has a comma per cell. */
Box *rowsComma(FmtInfo *ctx, const Box *grid, int level)
{
    return grid->mainCount > 0 && columnCount(grid) > 1 ? glyphBox(ctx, COMMA, level) : nullptr;
}

} // namespace

void addRowCommas(FmtInfo *ctx, Box *grid, int level)
{
    Box *comma = rowsComma(ctx, grid, level);
    for (int32_t i = 0; i < grid->mainCount; i++) layoutCommaRow(ctx, grid->mainSlots[i].box, level, comma);
}

namespace {

/* What the grid's forms are chosen by, read off the rows as layoutExpSeq
   left them (before any commas). */
struct RowsMeasured {
    int64_t height = 0;      /* the rows' heights and the spacing between them */
    bool tooHigh = false;    /* that sum passed the limit on the way */
    int64_t widths = 0;      /* the rows' widths */
    bool commas = false;     /* the rows already have their commas, with room for brackets */
    int64_t bracketed = INT64_MAX; /* the rows from this one on have their brackets */

    void add(FmtInfo *ctx, const Box *row, bool first) { add(ctx, row->height, row->width, first); }
    void add(FmtInfo *ctx, int32_t rowHeight, int32_t rowWidth, bool first)
    {
        height += rowHeight + (first ? 0 : (int64_t)ctx->lineSpacing);
        if (height > LAYOUT_MAX_EXTENT) tooHigh = true;
        widths += rowWidth;
    }
};

/* Whether the first row alone shows that aligned columns cannot fit: the
   row's cells and the gaps between them already reach the room. */
bool firstRowRulesOutColumns(FmtInfo *ctx, const Box *grid, int level)
{
    const int32_t n = columnCount(grid);
    const int64_t g4 = fontMetric(ctx, 0, level, 4);
    const int64_t room = (int64_t)ctx->maxConstructWidth - 4 * g4;
    int64_t firstRow = 4 * g4 * (n - 1);
    for (int32_t j = 0; j < n; j++) firstRow += larger(0, grid->mainSlots[0].box->mainSlots[j].box->width);
    return !(firstRow < room);
}

void alignMeasuredGrid(FmtInfo *ctx, Box *grid, int level, const RowsMeasured &measured)
{
    const int32_t rows = grid->mainCount, n = columnCount(grid);
    const int64_t g4 = fontMetric(ctx, 0, level, 4), g3 = fontMetric(ctx, 0, level, 3);
    const int64_t room = (int64_t)ctx->maxConstructWidth - 4 * g4;

    if (measured.tooHigh) abandonLayout(XPP_TOO_LARGE);
    const int64_t H = measured.height, rowsTotal = measured.widths;

    /* The first row alone may show that aligned columns cannot fit: then a
       large grid is spared a pass over all its cells, as long as adding up
       the widest cells of the columns could not have ended the layout as
       too large (they add up to no more than the rows' widths). Rows given
       their commas already were so because their first row showed it. */
    const bool ruledOut = measured.commas || firstRowRulesOutColumns(ctx, grid, level);
    const bool mayAlign = !(grid->flags & BOX_LINE_BREAK) &&
                          (!ruledOut || 4 * g4 * (n - 1) + rowsTotal > LAYOUT_MAX_EXTENT);

    HeapArray<int32_t> widest(mayAlign ? (size_t)n : 0);
    for (int32_t i = 0; mayAlign && i < rows; i++) {
        const Box *row = grid->mainSlots[i].box;
        for (int32_t j = 0; j < n; j++) widest[(size_t)j] = larger(widest[(size_t)j], row->mainSlots[j].box->width);
    }

    /* 1. Aligned columns. */
    if (mayAlign) {
        int64_t g = 4 * g4 * (n - 1);
        for (int32_t j = 0; j < n; j++) g = addExtents(g, widest[(size_t)j]);
        /* never when the first row ruled them out: the widest cells are no
           narrower than the first row's */
        if (g < room) {
            /* Narrow columns of tall rows spread toward a square look. */
            const int64_t h = (int64_t)n * H / rows;
            int64_t l = 0;
            if (g < h) {
                l = ((room < h ? room : h) - g) / n;
                g += n * l;
            }
            const int32_t m = addGridBrackets(ctx, grid, level, (int32_t)g, (int32_t)H);
            std::unique_ptr<unsigned char, HeapFree> integer(gridColumnIsInteger(grid));
            stackRows(ctx, grid, m);
            for (int32_t i = 0; i < rows; i++) {
                Box *row = grid->mainSlots[i].box;
                int64_t t = 0;
                for (int32_t j = 0; j < n; j++) {
                    BoxSlot &cell = row->mainSlots[j];
                    const int64_t spare = l + widest[(size_t)j] - cell.box->width;
                    cell.x = (int32_t)(t + (integer && integer.get()[j] ? spare : spare / 2));
                    t = addExtents(t, l + widest[(size_t)j] + 4 * g4);
                }
                /* The row ends where its last column does: the gap after
                   it would reach past the grid over what follows. */
                row->width = (int32_t)(t - 4 * g4);
            }
            grid->flags |= BOX_MAY_OVERRUN;
            return;
        }
    }

    /* 2. Commas, every row ending at the same x. */
    if (!measured.commas) addRowCommas(ctx, grid, level);
    int32_t e = 0;
    for (int32_t i = 0; i < rows; i++) e = larger(e, grid->mainSlots[i].box->width);
    if (!(grid->flags & BOX_LINE_BREAK) && e < room) {
        const int32_t m = addGridBrackets(ctx, grid, level, e, (int32_t)H);
        stackRows(ctx, grid, m);
        for (int32_t i = 0; i < rows; i++) {
            Box *row = grid->mainSlots[i].box;
            /* A grid of one column has no comma to widen. */
            const int64_t spare = e - row->width;
            const int64_t l = n > 1 ? spare / (n - 1) : 0, q = n > 1 ? spare % (n - 1) : 0;
            int64_t x = 0;
            for (int32_t j = 0; j < n; j++) {
                BoxSlot &cell = row->mainSlots[j];
                cell.x = (int32_t)x;
                x = addExtents(x, cell.box->width);
                if (j + 1 < n) {
                    BoxSlot &comma = row->decoSlots[j];
                    comma.x = addExtents(x, g4);
                    x = addExtents((int64_t)comma.x + comma.box->width, g3 + l + (j < q ? 1 : 0));
                }
            }
            /* Every row ends at the closing bracket, as its last cell does. */
            row->width = (int32_t)x;
        }
        grid->flags |= BOX_MAY_OVERRUN;
        return;
    }

    /* 3. One bracketed row after another, on one baseline: where no line
       breaker parts them (a piecewise value, a numerator) they are drawn
       side by side, and the grid is as high as its highest row. */
    int64_t x = 0;
    for (int32_t i = 0; i < rows; i++) {
        BoxSlot &slot = grid->mainSlots[i];
        if (i < measured.bracketed)
            addBracketsInRoom(ctx, slot.box, level, '[', ']', 1, 1, measured.commas ? bracketRoom(slot.box) : nullptr);
        slot.x = (int32_t)x;
        x = addExtents(x, slot.box->width);
    }
    const BaselineRow row = alignBaselines(grid);
    grid->width = (int32_t)x;
    grid->height = row.ascent + row.descent;
    grid->ascent = row.ascent;
    grid->flags |= BOX_LINE_BREAK;
}

} // namespace

void alignGrid(FmtInfo *ctx, Box *grid, int level)
{
    RowsMeasured measured;
    for (int32_t i = 0; i < grid->mainCount; i++) measured.add(ctx, grid->mainSlots[i].box, i == 0);
    alignMeasuredGrid(ctx, grid, level, measured);
}

namespace {

/* The integer values of the first row, each counted where it differs from
   the one before: what the grid's own table of integer cells is made for,
   rows times over, so that it is not copied at every doubling while the
   grid is laid out; a grid of repeated cells (a zero matrix's, an
   identity's zeros) is not given a table it never fills. Too few only
   leaves the table to grow. */
int64_t firstRowIntegers(ALGEB list, int64_t n)
{
    const ALGEB first = listSequence(listElement(list, 1));
    int64_t integers = 0;
    ALGEB before = 0;
    for (int64_t j = 1; j <= n; j++) {
        const ALGEB cell = DAGElem(first, (size_t)j);
        integers += cell != before && IsImmInt(cell);
        before = cell;
    }
    return integers;
}

} // namespace

int layoutMatrixRows(FmtInfo *ctx, Box *box, ALGEB list, int level, Precedence *own, int recordPaths)
{
    const int64_t rows = listLength(list);
    if (rows < 1) return 0;
    const int64_t n = listLength(listElement(list, 1));
    if (n < 1) return 0;
    for (int64_t i = 2; i <= rows; i++)
        if (listLength(listElement(list, i)) != n) return 0;
    if (rows > INT32_MAX || n > INT32_MAX) return 0;

    box->kind = BOX_GRID;
    box->flags &= BOX_LEVEL_MASK;
    allocChildren(ctx, box, (int)rows, 0);
    const int32_t gap = 4 * fontMetric(ctx, 0, level, 4);
    const int64_t room = (int64_t)ctx->maxConstructWidth - gap;
    /* When the first row rules out aligned columns, each row gets its
       commas as soon as it is laid out, while its cells are still in the
       cache, rather than in a pass over the whole grid afterwards. */
    RowsMeasured measured;
    Box *comma = nullptr;
    int32_t commaAscent = 0, bracketShift = 0;
    /* Without them (no memory) the cells go to the box table as before. */
    const std::unique_ptr<GridCellBoxes, CellBoxesFree> cellBoxes(newGridCellBoxes(rows * firstRowIntegers(list, n)));
    const int64_t keysBefore = ctx->boxTab ? ctx->boxTab->entries : 0;
    for (int64_t i = 1; i <= rows; i++) {
        BoxSlot &slot = box->mainSlots[i - 1];
        ALGEB cells = listSequence(listElement(list, i));
        Box *row = allocBox(ctx, LIST, level);
        row->dag = cells;
        row->flags |= BOX_WRAPPER;
        slot.box = row;
        if (recordPaths)
            recordPathOf(ctx, &slot, {2, 1, 1, i, 1});
        else
            recordPathOf(ctx, &slot, {1, i, 1});
        /* The gap only keeps separators out: alignGrid places the cells.
           A row that gets its commas as it is laid out is placed once, by
           them. */
        const int32_t fixedGap = gap > 0 ? gap : 1;
        const bool placedByCommas = measured.commas;
        /* A row that will get its brackets now is placed where they leave
           it, as far right as the row before's opening bracket (like rows
           have like brackets); only another shift moves it again. */
        const bool bracketedNow = i - 1 > measured.bracketed;
        const int32_t left = bracketedNow ? bracketShift : 0;
        CellsMeasured placed{fixedGap};
        const int made = placedByCommas ? layoutGridRowPlaced(ctx, row, cells, level, fixedGap, cellBoxes.get(),
                                                              comma, commaAscent, left, &placed.width, &placed.height)
                                        : 0;
        const bool placedAsMade = made == 1;
        if (placedByCommas && made == 0)
            layoutGridRowCells(ctx, row, cells, level, fixedGap, cellBoxes.get());
        else if (!placedByCommas)
            layoutGridRow(ctx, row, cells, level, fixedGap, cellBoxes.get());
        if (row->flags & BOX_LINE_BREAK) box->flags |= BOX_LINE_BREAK;
        /* The keys the first row gave the box table, the rows after it
           are taken to give as well: with room made for them at once, the
           table is not copied at every doubling while the grid is laid
           out, nor left behind in "fmt" at each size. Too few only leaves
           the table to grow. */
        if (i == 1 && rows > 1 && ctx->boxTab)
            boxTabReserve(ctx, ctx->boxTab->entries + (rows - 1) * (ctx->boxTab->entries - keysBefore));
        if (placedByCommas) {
            /* The commas place the cells on the ascent of the row before,
               which rows of like cells share, and again only when this
               row ends otherwise. */
            if (!placedAsMade) {
                row->ascent = commaAscent;
                commaRow(ctx, row, level, comma, true, &placed);
            }
            measured.add(ctx, placed.height, placed.width, i == 1);
        } else {
            measured.add(ctx, row, i == 1);
            if (i == 1 && firstRowRulesOutColumns(ctx, box, level)) {
                measured.commas = true;
                comma = rowsComma(ctx, box, level);
            }
            if (measured.commas) commaRow(ctx, row, level, comma, true);
        }
        if (measured.commas) {
            commaAscent = row->ascent;
            /* A row as wide as the room, or a grid that must be broken,
               leaves the grid one bracketed row after another: this row
               and those after get their brackets now, while their slots
               are still in the cache. */
            if (measured.bracketed == INT64_MAX && ((box->flags & BOX_LINE_BREAK) || row->width >= room))
                measured.bracketed = i - 1;
            if (i - 1 >= measured.bracketed)
                bracketShift = addBracketsInRoomAt(ctx, row, level, '[', ']', 1, 1, bracketRoom(row),
                                                   placedAsMade ? left : 0);
        }
    }
    alignMeasuredGrid(ctx, box, level, measured);
    /* Rows in brackets of their own, one after another, have no bracket
       around them all: an exponent or a factor beside them, or a minus
       before them, would read as belonging to the nearest row, and two
       such grids multiplied as one taller grid. They take the precedence
       a piecewise of rows side by side takes, and with it parentheses. */
    *own = (box->flags & BOX_LINE_BREAK) ? typePrecedence(SUM) : 0;
    return 1;
}

/* ------------------------------------------------------ basis expansions */

namespace {

bool isIntegerZero(ALGEB v) { return isIntegerValue(v, 0); }

bool isFloatZero(ALGEB v)
{
    if (v != 0 && WordType(v) == HFLOAT) return HardwareFloatValue(v) == 0.0;
    return IsNodeOfType(v, FLOAT) && DAGLength(v) >= 3 && isIntegerZero(DAGElem(v, 1));
}

/* The zeros the leading-minus scan passes over. */
bool isZeroValue(ALGEB v)
{
    if (isIntegerZero(v) || isFloatZero(v)) return true;
    if (!IsNodeOfType(v, COMPLEX)) return false;
    for (ALGEB k = 1; k < DAGLength(v); k++)
        if (!isIntegerZero(DAGElem(v, k)) && !isFloatZero(DAGElem(v, k))) return false;
    return DAGLength(v) >= 2;
}

bool isNegativeNumber(ALGEB v)
{
    /* a missing word (0) has no type to read */
    switch (v == 0 ? EXPSEQ : WordType(v)) {
    case INTNEG: return !isIntegerZero(v);
    case HFLOAT: return HardwareFloatValue(v) < 0;
    /* The sign is read from the first part: a node too short for one is no
       number to negate. */
    case RATIONAL: return DAGLength(v) >= 3 && IsNegative(v) != 0;
    case FLOAT: return DAGLength(v) >= 3 && IsNegative(v) != 0;
    default: return false;
    }
}

ALGEB temporary(ALGEB x) { return IsNode(x) ? layoutTemporary(x) : x; }

} // namespace

void layoutBasisSymbol(FmtInfo *ctx, BoxSlot *slot, int level, ALGEB name, int bar)
{
    const int subLevel = clampLevel(ctx, level + 1);
    const char *text = nullptr;
    int style = XPP_STYLE_BOLD;
    if (XPPNameMapLookup(ctx, NodeText(name), XPP_NAME_VARIABLE, &text, &style) != 0 || !text) {
        text = NodeText(name);
        style = XPP_STYLE_BOLD;
    }
    Box *e = newTextBox(ctx, "e", XPP_STYLE_BOLD, level, 0);
    Box *base = e;
    if (bar) {
        const int thickness = fontMetric(ctx, 0, level, 10);
        Box *rule = newUnderline(ctx, e->width, thickness, level);
        base = allocBox(ctx, BOX_AUXILIARY_ROW, level);
        allocChildren(ctx, base, 1, 1);
        base->mainSlots[0].box = e;
        base->decoSlots[0].box = rule;
        base->decoSlots[0].y = thickness / 2;
        const int32_t d = onCharacterDevice(ctx) ? rule->height : 2 * rule->height;
        base->mainSlots[0].y = d;
        base->width = e->width;
        base->height = addExtents(e->height, d);
        base->ascent = addExtents(e->ascent, d);
        base->flags |= BOX_WHOLE;
    }
    Box *symbol = allocBox(ctx, BOX_AUXILIARY_ROW, level);
    symbol->dag = name;
    allocChildren(ctx, symbol, 2, 0);
    symbol->mainSlots[0].box = base;
    symbol->mainSlots[1].box = newTextBox(ctx, text, style, subLevel, 1);
    placeScript(ctx, 1, level, symbol, &symbol->mainSlots[0], &symbol->mainSlots[1]);
    symbol->flags |= BOX_WHOLE;
    slot->box = symbol;
}

int layoutBasisExpansion(FmtInfo *ctx, Box *box, ALGEB components, ALGEB basis, int level, Precedence *own,
                         int bar)
{
    const int64_t count = listLength(components);
    if (count < 0 || count != listLength(basis) || count > INT32_MAX / 2) return 0;
    for (int64_t k = 1; k <= count; k++) {
        if (listLength(listElement(components, k)) < 1) return 0;
        ALGEB b = listElement(basis, k);
        if (!IsNodeOfType(b, NAME) && !IsNodeOfType(b, STRING)) return 0;
        if (DAGLength(b) < 3) return 0;
    }
    auto valueOf = [&](int64_t k) { return listElement(listElement(components, k), 1); };

    int64_t nonZero = 0;
    for (int64_t k = 1; k <= count; k++)
        if (!isIntegerZero(valueOf(k))) nonZero++;
    bool leadingMinus = false;
    for (int64_t k = 1; k <= count; k++) {
        if (isZeroValue(valueOf(k))) continue;
        leadingMinus = isIntegerValue(valueOf(k), -1);
        break;
    }
    const int64_t terms = nonZero > 0 ? nonZero : (count > 0 ? 1 : 0);
    if (terms == 0) return 0;

    box->flags = (uint16_t)((box->flags & BOX_LEVEL_MASK) | BOX_WHOLE);
    allocChildren(ctx, box, (int)terms, (int)(terms - 1 + (leadingMinus ? 1 : 0)));
    int32_t term = 0, sign = 0;
    int64_t x = 0;
    for (int64_t k = 1; k <= count && term < terms; k++) {
        ALGEB value = valueOf(k);
        if (isIntegerZero(value) && nonZero > 0) continue;
        bool minus = false;
        ALGEB shown = value;
        Precedence limit = PREC_FACTOR;
        const bool unit = isIntegerValue(value, 1) || isIntegerValue(value, -1);
        if (unit) {
            minus = isIntegerValue(value, -1);
        } else if (term > 0 && isNegativeNumber(value)) {
            minus = true;
            shown = temporary(Negate(value));
        } else if (IsNodeOfType(value, SUM) && DAGLength(value) == 3) {
            limit = 0;
            ALGEB coefficient = DAGElem(value, 2);
            if (term > 0 && isNegativeNumber(coefficient))
                shown = temporary(new3(HDR(SUM), DAGElem(value, 1), temporary(Negate(coefficient))));
            minus = shown != value;
        }
        if (term > 0 || minus) {
            BoxSlot &s = box->decoSlots[sign++];
            s.box = glyphBox(ctx, minus ? MINUS : PLUS, level);
            s.x = (int32_t)x;
            x = addExtents(x, s.box->width);
        }
        Box *t = allocBox(ctx, BOX_AUXILIARY_ROW, level);
        if (unit) {
            allocChildren(ctx, t, 1, 0);
            layoutBasisSymbol(ctx, &t->mainSlots[0], level, listElement(basis, k), bar);
            copyBoxExtents(t, t->mainSlots[0].box);
        } else {
            allocChildren(ctx, t, 2, 0);
            layoutDAG(ctx, shown, limit, level, &t->mainSlots[0], 0, 0, 0, 0);
            layoutBasisSymbol(ctx, &t->mainSlots[1], level, listElement(basis, k), bar);
            placeScript(ctx, 3, level, t, &t->mainSlots[0], &t->mainSlots[1]);
        }
        BoxSlot &ts = box->mainSlots[term++];
        ts.box = t;
        ts.x = (int32_t)x;
        x = addExtents(x, t->width);
    }
    measureRow(box, x);
    /* More than one term reads as a sum, and so binds like one. */
    if (terms > 1 || leadingMinus) *own = typePrecedence(SUM);
    return 1;
}

int fmtBasisExpansion(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *,
                      int)
{
    if (!hasNoAttributes(call) || operandCount(call) < 2) return 0;
    ALGEB components = operandAt(call, 1), basis = operandAt(call, 2);
    if (listLength(components) < 0 || listLength(components) != listLength(basis)) return 0;
    return layoutBasisExpansion(ctx, box, components, basis, level, own, 0) ? 1 : declineCall(box);
}

/* ------------------------------------------------------------ MATRIX */

int fmtMatrix(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *row,
              int elementwise)
{
    const int64_t n = operandCount(call);
    if (n == 3) {
        ALGEB components = operandAt(call, 1), basis = operandAt(call, 2);
        if (!hasNoAttributes(call) || listLength(components) < 0 || listLength(components) != listLength(basis))
            return 0;
        return layoutBasisExpansion(ctx, box, components, basis, level, own, 1) ? 1 : declineCall(box);
    }
    if (n == 2 && IsNodeOfType(operandAt(call, 2), LIST))
        return fmtBasisExpansion(ctx, box, call, level, own, row, elementwise);
    if (n != 1 && n != 2) return 0;

    ALGEB rows = operandAt(call, 1);
    if (listLength(rows) == 0) return fmtVector(ctx, box, call, level, own, row, elementwise);
    if (listLength(rows) == 1 && listLength(listElement(rows, 1)) == 0) {
        if (!layoutListVector(ctx, box, listElement(rows, 1), level, own)) return declineCall(box);
        if (box->mainCount > 0) recordPathOf(ctx, &box->mainSlots[0], {2, 1, 1, 1, 1});
        return 1;
    }
    return layoutMatrixRows(ctx, box, rows, level, own, 1) ? 1 : declineCall(box);
}
