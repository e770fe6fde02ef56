/*
** The character-cell device and its driver xppChar: an expression laid out
** in a fixed-width font as rows of plain text, fractions with a bar of
** minus signs, tall brackets and bars over several rows, and sum, product
** and integral signs in ASCII art, with an optional colour slot per cell.
**
** xppChar lays the expression out, breaks it into lines, draws each line
** into a TextGrid through xpp_render and the draw operations below, and
** hands the rows to the caller's callbacks, character by character, a
** colour call only where the slot changes. Every size is a cell; a
** character is a UTF-8 code point, so a name like "é" takes one column in
** the layout, in the grid and on the terminal.
**
** Writes into the grid are checked before they are made: a text is written
** whole or not at all, and a character outside the used rows or past the
** last used column is dropped, so no layout, however odd, writes outside
** the grid. A control character (a tab, or a newline that no line break
** took) shows as a blank, so that every row keeps its columns.
**
** The glyph boxes of the fixed codes are made once per layout and shared by
** every slot that shows them (a process-wide cache, emptied by endLayout):
** one layout at a time in the process, like the rest of the layout.
*/
#include "layout/chardevice.h"

#include <stdlib.h>
#include <string.h>

#include "core/utf8.h"
#include "layout/layout_internal.h"
#include "layout/render.h"

/* --------------------------------------------------------------- grid */

/* The columns the first n bytes of text take: one per code point. */
static int32_t textColumns(const char *text, size_t n) { return (int32_t)utf8Characters(text, n); }

/* The rows share one block: rows[0] is where it starts. */
void GridFree(TextGrid *grid)
{
    if (!grid) return;
    if (grid->rows) layoutFree(grid->rows[0]);
    if (grid->attributes) layoutFree(grid->attributes[0]);
    layoutFree(grid->rows);
    layoutFree(grid->attributes);
    grid->rows = nullptr;
    grid->attributes = nullptr;
    grid->allocatedRows = grid->allocatedWidth = grid->usedRows = grid->usedWidth = 0;
}

namespace {

/* h row pointers into one block of h rows of cells + 1 cells each, zeroed;
   null when either could not be had or the block's size does not fit. */
template <class Cell> Cell **newRows(int32_t h, int32_t cells)
{
    const size_t stride = (size_t)cells + 1;
    if ((size_t)h > SIZE_MAX / sizeof(Cell) / stride) return nullptr;
    Cell **rows = static_cast<Cell **>(layoutHeapAlloc(sizeof(Cell *) * (size_t)h));
    if (!rows) return nullptr;
    Cell *block = static_cast<Cell *>(layoutHeapAlloc(sizeof(Cell) * stride * (size_t)h));
    if (!block) {
        layoutFree(rows);
        return nullptr;
    }
    for (int32_t r = 0; r < h; r++) rows[r] = block + stride * (size_t)r;
    return rows;
}

/* The grid grown to at least w cells by h rows, with colour slots when
   colourOn: 0, or 3 with the grid empty. Out of line: a layout's lines
   reach it a few times, and the blanking of every line then saves no
   registers for it. */
[[gnu::noinline]] int growGrid(TextGrid *grid, int32_t w, int32_t h)
{
    /* Lines of one layout differ in width and height: the grid keeps
       the largest of each, so that it grows a few times a layout. */
    const int32_t cells = grid->allocatedWidth > w ? grid->allocatedWidth : w;
    const int32_t height = grid->allocatedRows > h ? grid->allocatedRows : h;
    GridFree(grid);
    GridCell **rows = newRows<GridCell>(height, cells);
    uint8_t **attributes = nullptr;
    if (rows && grid->colourOn) {
        attributes = newRows<uint8_t>(height, cells);
        if (!attributes) {
            layoutFree(rows[0]);
            layoutFree(rows);
            rows = nullptr;
        }
    }
    if (!rows) return XPP_OUT_OF_MEMORY;
    grid->rows = rows;
    grid->attributes = attributes;
    grid->allocatedRows = height;
    grid->allocatedWidth = cells;
    return 0;
}

} // namespace

int GridReset(TextGrid *grid, int32_t w, int32_t h)
{
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    const bool colourChanged = grid->rows && grid->colourOn != (grid->attributes != nullptr);
    if (grid->allocatedWidth < w || grid->allocatedRows < h || colourChanged) {
        if (int failed = growGrid(grid, w, h)) return failed;
    }
    const int64_t stride = (int64_t)grid->allocatedWidth + 1;
    if (h > 1 && stride - w <= 48 + w / 4) {
        /* The rows lie one after another in their block: when the cells
           between them are few (a pass a row, with its call for the slots,
           costs about as much as blanking 48 cells more) the rows and those
           cells are blanked in one pass. */
        const int64_t cells = (h - 1) * stride + w;
        GridCell *first = grid->rows[0];
#pragma GCC unroll 4
        for (int64_t c = 0; c < cells; c++) first[c] = ' ';
        if (grid->attributes) memset(grid->attributes[0], 0, (size_t)cells);
    } else {
        for (int32_t r = 0; r < h; r++) {
            GridCell *row = grid->rows[r];
#pragma GCC unroll 4
            for (int32_t c = 0; c < w; c++) row[c] = ' ';
            if (grid->attributes) memset(grid->attributes[r], 0, (size_t)w);
        }
    }
    grid->usedWidth = w;
    grid->usedRows = h;
    grid->wideCells = false;
    return 0;
}

namespace {

bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool cellInside(const TextGrid *grid, int64_t column, int64_t row)
{
    return row >= 0 && row < grid->usedRows && column >= 0 && column + 1 < grid->usedWidth;
}

/* One character, when its cell is inside the grid. */
void putCell(TextGrid *grid, int64_t column, int64_t row, char ch)
{
    if (!cellInside(grid, column, row)) return;
    grid->rows[row][column] = (unsigned char)ch;
    if (grid->attributes) grid->attributes[row][column] = 0;
}

} // namespace

void GridPutText(TextGrid *grid, int x, int r, const char *text, int n, int slot)
{
    if (!grid || !text || n <= 0 || r < 0 || r >= grid->usedRows) return;
    const int64_t c = x > 0 ? x : 0;
    GridCell *row = grid->rows[r];
    /* Every leaf and glyph text of a drawing passes here, nearly all of
       them short and ASCII. A text whose bytes fit (its columns then fit
       too) is copied while it is ASCII; at its first other byte the copy
       goes on by code points, the cells made so far being the same either
       way. Otherwise its columns are counted first. */
    uint8_t *attributes = grid->attributes ? grid->attributes[r] + c : nullptr;
    int32_t columns = 0;
    int i = 0;
    if (c + n < grid->usedWidth) {
        if (attributes) {
            for (; i < n; i++) {
                const unsigned char b = (unsigned char)text[i];
                if (b >= 0x80) break;
                row[c + i] = b < 0x20 || b == 0x7F ? ' ' : b;
                attributes[i] = (uint8_t)slot;
            }
        } else {
            for (; i < n; i++) {
                const unsigned char b = (unsigned char)text[i];
                if (b >= 0x80) break;
                row[c + i] = b < 0x20 || b == 0x7F ? ' ' : b;
            }
        }
        columns = i;
    } else {
        columns = textColumns(text, (size_t)n);
        if (c + columns >= grid->usedWidth) return;
    }
    const bool ascii = i == n;
    if (!ascii) {
        int64_t k = c + i - 1;
        int shiftBits = i > 0 ? 8 : 32;
        for (; i < n; i++) {
            const unsigned char b = (unsigned char)text[i];
            if (!utf8Continuation(b)) {
                row[++k] = b < 0x20 || b == 0x7F ? ' ' : b;
                shiftBits = 8;
            } else if (k >= c && shiftBits < 32) {
                row[k] |= (GridCell)b << shiftBits;
                grid->wideCells = true;
                shiftBits += 8;
            }
        }
        columns = (int32_t)(k + 1 - c);
    }
    if (!attributes) return;
    /* Only the characters take the slot: " and " colours "and". An ASCII
       text has them already, a cell a byte; its blanks at either end go
       back to none. */
    if (ascii) {
        for (int k = 0; k < n && isBlank((unsigned char)text[k]); k++) attributes[k] = 0;
        for (int k = n - 1; k >= 0 && isBlank((unsigned char)text[k]); k--) attributes[k] = 0;
        return;
    }
    int first = 0, last = n;
    while (first < last && isBlank((unsigned char)text[first])) first++;
    while (last > first && isBlank((unsigned char)text[last - 1])) last--;
    const int32_t lead = textColumns(text, (size_t)first);
    const int32_t inner = textColumns(text + first, (size_t)(last - first));
    for (int32_t k = 0; k < columns; k++) attributes[k] = (uint32_t)(k - lead) < (uint32_t)inner ? (uint8_t)slot : 0;
}

namespace {

/* putString's other texts, out of line so that the common case saves no
   registers for the calls. */
[[gnu::noinline]] void putOtherString(TextGrid *grid, int x, int r, const char *text, int64_t n, int slot)
{
    GridPutText(grid, x, r, text, (int)(n + (int64_t)strlen(text + n)), slot);
}

inline bool printable(unsigned char b) { return (unsigned)(b - 0x20) < 0x5F; }

/*
** A NUL-terminated text, as GridPutText with its length. Every leaf and
** fixed glyph of a drawing comes here, nearly all short printable ASCII:
** their bytes are read up to the NUL or one past the room left in the
** row, and copied when they are all printable and fit. Any other text
** (longer than the room, or with other bytes) is measured to its end and
** written by GridPutText, whole or not at all.
*/
/* What putString reads of the grid, held apart from it: a cell or slot
   it stores may alias the grid's fields, which a run of leaves would
   otherwise read again for every leaf. */
struct GridView {
    TextGrid *grid;
    GridCell *const *rowArray;
    uint8_t *const *attributeArray;
    int32_t rowCount, width;

    /* Without a grid (a run only measured) there are no rows to write. */
    explicit GridView(TextGrid *g)
        : grid(g), rowArray(g ? g->rows : nullptr), attributeArray(g ? g->attributes : nullptr),
          rowCount(g ? g->usedRows : 0), width(g ? g->usedWidth : 0)
    {
    }
    GridCell *const *rows() const { return rowArray; }
    uint8_t *const *attributes() const { return attributeArray; }
    int32_t usedRows() const { return rowCount; }
    int32_t usedWidth() const { return width; }
};

/* The grid itself, read where it is used: a single text reads no more of
   it than it needs. */
struct LiveGrid {
    TextGrid *grid;

    GridCell *const *rows() const { return grid->rows; }
    uint8_t *const *attributes() const { return grid->attributes; }
    int32_t usedRows() const { return grid->usedRows; }
    int32_t usedWidth() const { return grid->usedWidth; }
};

/* The character in columns first .. last of a row, those inside the grid. */
template <class View> inline void putRun(const View &view, int64_t first, int64_t last, int64_t row, char ch)
{
    if (row < 0 || row >= view.usedRows()) return;
    if (first < 0) first = 0;
    if (last > (int64_t)view.usedWidth() - 2) last = (int64_t)view.usedWidth() - 2;
    GridCell *cells = view.rows()[row];
    for (int64_t k = first; k <= last; k++) cells[k] = (unsigned char)ch;
    if (view.attributes() && first <= last) memset(view.attributes()[row] + first, 0, (size_t)(last - first + 1));
}

/* A plain text's n cells from cell on, and with attributes its slot on
   every one but the blanks at either end, as putString stores them (which
   keeps its own copy of the stores: through this, the walks that inline
   it came out longer a leaf). */
inline void putPlain(GridCell *cell, uint8_t *attributes, const unsigned char *bytes, int64_t n, int slot)
{
    if (n <= 8) {
        /* Nearly every text: one jump to the stores of its length, and its
           slots in two stores that may overlap. */
        switch (n) {
        case 8: cell[7] = bytes[7]; [[fallthrough]];
        case 7: cell[6] = bytes[6]; [[fallthrough]];
        case 6: cell[5] = bytes[5]; [[fallthrough]];
        case 5: cell[4] = bytes[4]; [[fallthrough]];
        case 4: cell[3] = bytes[3]; [[fallthrough]];
        case 3: cell[2] = bytes[2]; [[fallthrough]];
        case 2: cell[1] = bytes[1]; [[fallthrough]];
        case 1: cell[0] = bytes[0]; [[fallthrough]];
        default: break;
        }
        if (!attributes) return;
        if (n >= 4) {
            const uint32_t slots = (uint8_t)slot * 0x01010101u;
            memcpy(attributes, &slots, 4);
            memcpy(attributes + n - 4, &slots, 4);
        } else if (n >= 2) {
            const uint16_t slots = (uint16_t)((uint8_t)slot * 0x0101u);
            memcpy(attributes, &slots, 2);
            memcpy(attributes + n - 2, &slots, 2);
        } else if (n == 1) {
            attributes[0] = (uint8_t)slot;
        }
    } else if (attributes) {
        /* Short texts copy faster without vector setup. The slot on every
           cell as it is copied (a fill of a few cells by a call cost more
           than the copy). */
        for (int64_t k = 0; k < n; k++) {
            cell[k] = bytes[k];
            attributes[k] = (uint8_t)slot;
        }
    } else {
        for (int64_t k = 0; k < n; k++) cell[k] = bytes[k];
        return;
    }
    /* The blanks at either end take no slot. */
    if (n > 0 && (bytes[0] == ' ' || bytes[n - 1] == ' ')) {
        for (int64_t k = 0; k < n && bytes[k] == ' '; k++) attributes[k] = 0;
        for (int64_t k = n - 1; k >= 0 && bytes[k] == ' '; k--) attributes[k] = 0;
    }
}

template <class View> inline void putString(const View &view, int x, int r, const char *text, int slot)
{
    TextGrid *const grid = view.grid;
    if (r < 0 || r >= view.usedRows()) return;
    const int64_t c = x > 0 ? x : 0;
    const int64_t room = (int64_t)view.usedWidth() - 1 - c;
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    /* Printable ASCII up to the NUL: each byte is its cell. The first
       eight bytes unrolled, with no count or room test a byte: nearly
       every text ends within them. */
    int64_t n = 0;
#pragma GCC unroll 8
    for (; n < 8; n++)
        if (!printable(bytes[n])) break;
    if (n == 8)
        while (n <= room && printable(bytes[n])) n++;
    if (n > room || bytes[n] != 0) return putOtherString(grid, x, r, text, n, slot);
    GridCell *cell = view.rows()[r] + c;
    uint8_t *attributes = view.attributes() ? view.attributes()[r] + c : nullptr;
    if (n <= 8) {
        /* Nearly every text: one jump to the stores of its length, and its
           slots in two stores that may overlap. */
        switch (n) {
        case 8: cell[7] = bytes[7]; [[fallthrough]];
        case 7: cell[6] = bytes[6]; [[fallthrough]];
        case 6: cell[5] = bytes[5]; [[fallthrough]];
        case 5: cell[4] = bytes[4]; [[fallthrough]];
        case 4: cell[3] = bytes[3]; [[fallthrough]];
        case 3: cell[2] = bytes[2]; [[fallthrough]];
        case 2: cell[1] = bytes[1]; [[fallthrough]];
        case 1: cell[0] = bytes[0]; [[fallthrough]];
        default: break;
        }
        if (!attributes) return;
        if (n >= 4) {
            const uint32_t slots = (uint8_t)slot * 0x01010101u;
            memcpy(attributes, &slots, 4);
            memcpy(attributes + n - 4, &slots, 4);
        } else if (n >= 2) {
            const uint16_t slots = (uint16_t)((uint8_t)slot * 0x0101u);
            memcpy(attributes, &slots, 2);
            memcpy(attributes + n - 2, &slots, 2);
        } else if (n == 1) {
            attributes[0] = (uint8_t)slot;
        }
    } else if (attributes) {
        /* To the NUL: short texts copy faster without vector setup. The
           slot on every cell as it is copied (a fill of a few cells by a
           call cost more than the copy). */
        for (int64_t k = 0; bytes[k]; k++) {
            cell[k] = bytes[k];
            attributes[k] = (uint8_t)slot;
        }
    } else {
        for (const unsigned char *b = bytes; *b; b++) *cell++ = *b;
        return;
    }
    /* The blanks at either end take no slot. */
    if (n > 0 && (bytes[0] == ' ' || bytes[n - 1] == ' ')) {
        for (int64_t k = 0; k < n && bytes[k] == ' '; k++) attributes[k] = 0;
        for (int64_t k = n - 1; k >= 0 && bytes[k] == ' '; k--) attributes[k] = 0;
    }
}

inline void putString(TextGrid *grid, int x, int r, const char *text, int slot)
{
    putString(LiveGrid{grid}, x, r, text, slot);
}

} // namespace

/* ------------------------------------------------------------ device */

namespace {

/* The fixed glyphs of the current layout, made on first use, and the
   context whose end or deletion frees them. A layout on another context
   while they live gets glyphs of its own from its area, so that no end of
   one layout frees a glyph another still shows. */
Box *g_glyphCache[XPP_FIXED_GLYPHS];
const FmtInfo *g_glyphOwner;
/* Where the cached glyphs live, and which entries the layout made: a small
   layout shows a handful of the fixed glyphs, and making and freeing them
   on the heap cost more than the rest of its drawing. */
Box g_glyphStore[XPP_FIXED_GLYPHS];
int16_t g_glyphsMade[XPP_FIXED_GLYPHS];
int32_t g_glyphMadeCount;

} // namespace

void releaseCharacterGlyphs(const FmtInfo *ctx)
{
    if (!ctx || ctx != g_glyphOwner) return;
    for (int32_t i = 0; i < g_glyphMadeCount; i++) g_glyphCache[g_glyphsMade[i]] = nullptr;
    g_glyphMadeCount = 0;
    g_glyphOwner = nullptr;
}

namespace {


TextGrid *gridOf(XPPRender *render) { return static_cast<TextGrid *>(render->ctx->deviceData); }

int charBeginLayout(FmtInfo *ctx, const XPPArgs *args)
{
    XPPArgs defaults;
    if (!args) {
        DefaultXPPArgs(1, &defaults, nullptr);
        args = &defaults;
    }
    copyInXPPArgs(ctx, args);
    ctx->baseLevel = 0;
    ctx->levels = CharacterDevice.lastLevel - CharacterDevice.firstLevel + 1;
    ctx->splitReserve = 3;
    /* The arguments are a front end's or an embedder's: with a negative
       indent the difference passes what 32 bits hold. */
    const int64_t indent = ctx->firstIndent > ctx->continuationIndent ? ctx->firstIndent : ctx->continuationIndent;
    ctx->maxConstructWidth = clampToInt32((int64_t)ctx->pageWidth - indent - 3);
    return 0;
}

int charEndLayout(FmtInfo *ctx)
{
    releaseCharacterGlyphs(ctx);
    return 0;
}

int charFontMetric(FmtInfo *, int, int, int which)
{
    static const int kMetrics[XPP_FONT_METRICS - 1] = {1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 1, 1};
    return which >= 0 && which < XPP_FONT_METRICS - 1 ? kMetrics[which] : 0;
}

/* A code point takes one column, which its first byte stands for. */
int charWidth(FmtInfo *, int ch, int, int) { return utf8Continuation((unsigned char)ch) ? 0 : 1; }

int16_t charStringExtent(FmtInfo *, const char *text, int, int, Box *leaf)
{
    /* One pass to the end: every leaf of a layout is measured here, nearly
       all of them ASCII, a column a byte until the first other byte. */
    const char *p = text;
    while ((unsigned char)(*p - 1) < 0x7F) p++;
    int32_t columns = (int32_t)(p - text);
    for (; *p; p++)
        if (!utf8Continuation((unsigned char)*p)) columns++;
    leaf->width = columns;
    leaf->height = 1;
    leaf->ascent = 1;
    return (int16_t)leaf->width;
}

void measureGlyph(Box *glyph, int code)
{
    if (const XPPGlyph *fixed = fixedGlyph(code)) {
        glyph->width = textColumns(fixed->text, strlen(fixed->text));
        glyph->height = 1;
        glyph->ascent = 1;
    } else {
        glyph->width = 1;
        glyph->height = 0;
        glyph->ascent = 0;
    }
    glyph->length = 0;
}

Box *charGlyphBox(FmtInfo *ctx, int code, int level)
{
    if (!g_glyphOwner) g_glyphOwner = ctx;
    if (code >= GLYPH_FIRST && code <= GLYPH_LAST_FIXED && ctx == g_glyphOwner) {
        const int index = code - GLYPH_FIRST;
        Box *&cached = g_glyphCache[index];
        if (!cached) {
            Box *glyph = &g_glyphStore[index];
            *glyph = Box{};
            glyph->kind = code;
            measureGlyph(glyph, code);
            g_glyphsMade[g_glyphMadeCount++] = (int16_t)index;
            cached = glyph;
        }
        return cached;
    }
    Box *glyph = allocBox(ctx, code, level);
    if (glyph) measureGlyph(glyph, code);
    return glyph;
}

int charStretchyMinimum(FmtInfo *, int code, int)
{
    switch (code) {
    case GLYPH_STRETCHY_LPAREN: case GLYPH_STRETCHY_RPAREN: return 3;
    case GLYPH_STRETCHY_LBRACE: case GLYPH_STRETCHY_RBRACE:
    case GLYPH_STRETCHY_LBRACKET: case GLYPH_STRETCHY_RBRACKET: return 1;
    case GLYPH_INTEGRAL: return 5;
    case GLYPH_SLASH: return 1;
    case GLYPH_SUM_SIGN: case GLYPH_PRODUCT_SIGN: return 5;
    case GLYPH_LEFT_BAR: case GLYPH_RIGHT_BAR: case GLYPH_EVALUATION_BAR: return 1;
    default: return 0;
    }
}

int charStretchySize(FmtInfo *ctx, Box *glyph, int level, int size)
{
    glyph->length = size;
    glyph->height = size;
    glyph->ascent = size > 0 ? (size + 1) / 2 : size / 2;
    switch (glyph->kind) {
    case GLYPH_INTEGRAL: glyph->width = 3; break;
    case GLYPH_SUM_SIGN: glyph->width = size; break;
    case GLYPH_PRODUCT_SIGN: glyph->width = 2 * size; break;
    case GLYPH_LEFT_BAR: case GLYPH_RIGHT_BAR: case GLYPH_EVALUATION_BAR:
        glyph->width = charFontMetric(ctx, 0, level, 10);
        break;
    case GLYPH_SLASH:
        if (size == 1) {
            glyph->width = 1;
        } else {
            glyph->width = 5;
            glyph->height = 3;
            glyph->ascent = 2;
            glyph->length = 3;
        }
        break;
    default: break;
    }
    return glyph->width;
}

int charDrawLeaf(XPPRender *render, Box *leaf, int x, int y, int)
{
    if (TextGrid *grid = gridOf(render)) {
        if (leaf->text) putString(grid, x, y, leaf->text, leaf->style);
    }
    return 0;
}

/* The end of the code point that starts at i (not at the text's end). */
size_t codePointEnd(const char *text, size_t i)
{
    size_t j = i + 1;
    while (utf8Continuation((unsigned char)text[j])) j++;
    return j;
}

/*
** The piece of a leaf the line shows, then a backslash after it when the
** text goes on: the piece the line's split record names, or the characters
** inside the window. x is in window coordinates. The text is never measured
** as a whole: a line of a leaf of a million digits costs its own piece.
** The split record is the one the line breaker made for this leaf, so its
** run lies within the text.
*/
int charDrawLeafPiece(XPPRender *render, Box *leaf, int x, int y, int)
{
    TextGrid *grid = gridOf(render);
    const char *text = leaf->text ? leaf->text : "";
    FmtInfo *ctx = render->ctx;
    size_t start = 0, end = 0;
    int64_t skipped = 0, width = 0;
    if (render->split && render->split->leaf == leaf) {
        const XPPSplitLeaf &split = *render->split;
        start = split.offset > 0 ? (size_t)split.offset : 0;
        end = split.length > 0 ? start + (size_t)split.length : start;
        skipped = split.x;
        width = split.width;
        render->split = nullptr;
    } else {
        auto advance = [&](size_t i, int64_t *w) {
            const size_t next = codePointEnd(text, i);
            for (size_t k = i; k < next; k++) *w += ctx->device->charWidth(ctx, (unsigned char)text[k], leaf->style, 0);
            return next;
        };
        size_t pos = 0;
        while (text[pos] && x + skipped < render->clipLeft) pos = advance(pos, &skipped);
        start = pos;
        while (text[pos] && x + skipped + width < render->clipRight) pos = advance(pos, &width);
        end = pos;
    }
    if (!grid) return 0;
    const bool empty = end == start, reachesEnd = text[end] == '\0';
    const bool endsLine = !empty && text[end - 1] == '\n';
    size_t shown = end;
    if (endsLine) {
        shown--;
        width -= ctx->device->charWidth(ctx, '\n', leaf->style, 0);
    }
    GridPutText(grid, (int)(x + skipped - render->shift), y, text + start, (int)(shown - start), leaf->style);
    if (!empty && !reachesEnd && !endsLine) {
        int64_t column = x + skipped + width - render->shift;
        putCell(grid, column > 0 ? column : 0, y, '\\');
    }
    return 0;
}

/* A stretchy glyph's ASCII art, out of line so that the commas and
   operators drawn by charDrawGlyph save no registers for it. */
[[gnu::noinline]] void drawStretchyGlyph(TextGrid *grid, const Box *glyph, int x, int y)
{
    const int code = glyph->kind;
    const int64_t n = glyph->length, w = glyph->width, h = glyph->height;
    const int64_t c = x > 0 ? x : 0;
    auto atLeast0 = [](int64_t v) { return v > 0 ? v : 0; };
    switch (code) {
    case GLYPH_STRETCHY_LPAREN: case GLYPH_STRETCHY_RPAREN: {
        const bool left = code == GLYPH_STRETCHY_LPAREN;
        putCell(grid, c, y, left ? '/' : '\\');
        for (int64_t r = y + 1; r <= y + n - 2; r++) putCell(grid, c, r, '|');
        putCell(grid, c, n < 3 ? y + 1 : y + n - 1, left ? '\\' : '/');
        break;
    }
    case GLYPH_STRETCHY_LBRACE: case GLYPH_STRETCHY_RBRACE:
    case GLYPH_STRETCHY_LBRACKET: case GLYPH_STRETCHY_RBRACKET: {
        static const char kBracket[] = {'{', '}', '[', ']'};
        for (int64_t r = y; r < y + n; r++) putCell(grid, c, r, kBracket[code - GLYPH_STRETCHY_LBRACE]);
        break;
    }
    case GLYPH_INTEGRAL:
        putCell(grid, (x > -2 ? x : -2) + 2, y, '/');
        for (int64_t r = y + 1; r <= y + n - 2; r++) putCell(grid, (x > -1 ? x : -1) + 1, r, '|');
        putCell(grid, c, n < 3 ? y + 1 : y + n - 1, '/');
        break;
    case GLYPH_FRACTION_BAR: case GLYPH_UNDERLINE:
        /* Cells left of the grid land on its first column. */
        if (n > 0) putRun(LiveGrid{grid}, atLeast0(x), atLeast0(x + n - 1), y, code == GLYPH_FRACTION_BAR ? '-' : '_');
        break;
    case GLYPH_TEXT_BOX:
        if (glyph->text) putString(grid, x, y, glyph->text, glyph->style);
        break;
    case GLYPH_SLASH:
        if (h == 1) {
            putCell(grid, c, y, '/');
        } else {
            for (int64_t k = 0; k < n; k++) putCell(grid, (x + k > -1 ? x + k : -1) + 1, y + h - 1 - k, '/');
        }
        break;
    case GLYPH_SUM_SIGN:
        for (int64_t k = 0; k < w; k++) {
            putCell(grid, atLeast0(x + k), y, '-');
            if (y + h <= grid->usedRows) putCell(grid, atLeast0(x + k), y + h - 1, '-');
        }
        if (h >= 4)
            for (int64_t k = 1; k <= h / 2 - 1; k++) {
                putCell(grid, atLeast0(x + k), y + k, '\\');
                putCell(grid, atLeast0(x + k), y + h - 1 - k, '/');
            }
        if (h % 2) putCell(grid, atLeast0(x + h / 2), y + h / 2, ')');
        break;
    case GLYPH_PRODUCT_SIGN:
        putCell(grid, c, y + 1, '\'');
        putCell(grid, atLeast0(x + w - 1), y, '\'');
        for (int64_t k = x + 1; k <= x + w - 2; k++) putCell(grid, atLeast0(k), y, '-');
        for (int64_t r = y + 1; r <= y + h - 1; r++) {
            putCell(grid, atLeast0(x + w / 3), r, '|');
            putCell(grid, atLeast0(x + 2 * w / 3), r, '|');
        }
        break;
    case GLYPH_LEFT_BAR: case GLYPH_RIGHT_BAR: case GLYPH_EVALUATION_BAR:
        for (int64_t r = y; r < y + n; r++) putCell(grid, c, r, '|');
        break;
    default: break;
    }
}

/* A fixed glyph shows its text, any other its ASCII art. */
template <class View> inline void drawGlyphInto(const View &view, Box *glyph, int x, int y)
{
    const int code = glyph->kind;
    /* fixedGlyph's test, here where every comma and operator passes. */
    if ((unsigned)(code - GLYPH_FIRST) < (unsigned)XPP_FIXED_GLYPHS) {
        const XPPGlyph &fixed = XPPGlyphTable[code - GLYPH_FIRST];
        /* A glyph of one printable byte (a matrix's or a call's commas) is
           its cell, when the cell is inside the row and not its last:
           putString's outcome without its scan and copy. */
        const unsigned char first = (unsigned char)fixed.text[0];
        if (printable(first) && fixed.text[1] == 0) {
            const int64_t c = x > 0 ? x : 0;
            if (y < 0 || y >= view.usedRows() || c + 1 >= view.usedWidth()) return;
            view.rows()[y][c] = first;
            if (view.attributes()) view.attributes()[y][c] = first == ' ' ? 0 : (uint8_t)fixed.style;
            return;
        }
        /* An operator between blanks (" + ", " = ") likewise: its three
           cells, the slot on the operator only. Each byte is read only
           when the one before it is not the NUL (a glyph's text may be
           empty). */
        if (first == ' ' && printable((unsigned char)fixed.text[1]) && fixed.text[1] != ' ' &&
            fixed.text[2] == ' ' && fixed.text[3] == 0) {
            const unsigned char op = (unsigned char)fixed.text[1];
            const int64_t c = x > 0 ? x : 0;
            if (y < 0 || y >= view.usedRows() || c + 3 >= view.usedWidth()) return;
            GridCell *cell = view.rows()[y] + c;
            cell[0] = ' ';
            cell[1] = op;
            cell[2] = ' ';
            if (view.attributes()) {
                uint8_t *attributes = view.attributes()[y] + c;
                attributes[0] = 0;
                attributes[1] = (uint8_t)fixed.style;
                attributes[2] = 0;
            }
            return;
        }
        putString(view, x, y, fixed.text, fixed.style);
        return;
    }
    /* A fraction bar, one in every fraction, without drawStretchyGlyph's
       call and switch (cells left of the grid on its first column). */
    if (code == GLYPH_FRACTION_BAR) {
        const int64_t n = glyph->length, end = (int64_t)x + n - 1;
        if (n > 0) putRun(view, x > 0 ? x : 0, end > 0 ? end : 0, y, '-');
        return;
    }
    drawStretchyGlyph(view.grid, glyph, x, y);
}

int charDrawGlyph(XPPRender *render, Box *glyph, int x, int y, int)
{
    if (TextGrid *grid = gridOf(render)) drawGlyphInto(LiveGrid{grid}, glyph, x, y);
    return 0;
}

int charDrawOverrunMark(XPPRender *, int, int, int, int) { return 0; }

} // namespace

XPPDevice CharacterDevice = {
    XPP_DEVICE_CHAR, 0, 0,
    charBeginLayout, charEndLayout, charFontMetric, charWidth, charStringExtent, charGlyphBox,
    charStretchyMinimum, charStretchySize, charDrawLeaf, charDrawLeafPiece, charDrawGlyph, charDrawOverrunMark,
};

bool drawsAsCharacterDevice(const XPPDevice *device)
{
    return device && device->drawLeaf == charDrawLeaf && device->drawGlyph == charDrawGlyph;
}

namespace {

/* The bytes of a leaf's text up to its NUL when they are all printable
   ASCII and no more than w, its box's width inside the window (so that
   they fit the row): each is then its cell. -1 otherwise, for putString.
   The first eight bytes unrolled, with no count or bound test a byte. */
inline int64_t plainLengthWithin(const unsigned char *bytes, int64_t w)
{
    int64_t n = 0;
#pragma GCC unroll 8
    for (; n < 8; n++)
        if (!printable(bytes[n])) break;
    if (n == 8)
        while (n <= w && printable(bytes[n])) n++;
    return n > w || bytes[n] != 0 ? -1 : n;
}

/*
** The runs' common case: a window whose every column from its left edge on
** lies in the grid, right of its first cell and left of its last, and
** slots on one row of it. A slot's column is then its x plus toColumn, with
** no clamp or test against the grid, and left and right are the window's
** edges in the box's own x. Each run draws slots from `from` on, as the
** general loops would, up to the first it does not take (a slot of another
** kind, row or shape, or the one where the run stops), whose index it
** returns: renderBoxClipped's walk goes on from there, drawing any slot the
** general loop would have drawn as that loop does.
*/
struct RowWindow {
    int64_t left, right, toColumn;
    int32_t slotY;
    GridCell *cells;
    uint8_t *slots;
};

/* The window of slots from `from` on, whose row is that of slots[from];
   false when the common case does not hold. */
inline bool rowWindow(const XPPRender *render, const TextGrid *grid, const BoxSlot *slots, int32_t from,
                      int32_t count, int64_t x, int y, RowWindow *window)
{
    if (!grid || from >= count) return false;
    const int64_t clipLeft = render->clipLeft, clipRight = render->clipRight, shift = render->shift;
    const int64_t row = (int64_t)y + slots[from].y;
    if (row < 0 || row >= grid->usedRows || shift > clipLeft || clipRight - shift >= grid->usedWidth) return false;
    *window = RowWindow{clipLeft - x, clipRight - x, x - shift, slots[from].y, grid->rows[row],
                        grid->attributes ? grid->attributes[row] : nullptr};
    return true;
}

template <bool kColour>
int32_t leafRun(const RowWindow &w, const BoxSlot *slots, int32_t from, int32_t count, bool fetchAhead)
{
    constexpr uint16_t kNotPlain = BOX_HIGHLIGHT | BOX_LINE_BREAK | BOX_MAY_OVERRUN;
    constexpr int32_t kAhead = 8;
    const BoxSlot *s = slots + from, *const end = slots + count;
    const BoxSlot *const fetchEnd = fetchAhead && count - from > kAhead ? end - kAhead : s;
    const int64_t left = w.left, right = w.right, toColumn = w.toColumn;
    const int32_t slotY = w.slotY;
    GridCell *const cells = w.cells;
    for (; s != end; s++) {
        const int64_t sx = s->x;
        if (sx >= right) break;
        if (s < fetchEnd) {
            /* as a number: the slot may be empty, and a fetch never faults */
            const uintptr_t ahead = reinterpret_cast<uintptr_t>(s[kAhead].box);
            __builtin_prefetch(reinterpret_cast<const void *>(ahead));
            __builtin_prefetch(reinterpret_cast<const void *>(ahead + sizeof(Box)));
        }
        const Box *b = s->box;
        if (!b) continue;
        /* a negative width is left to the walk */
        const int64_t width = b->width;
        if (!isTextLeafKind(b->kind) || (b->flags & kNotPlain) || sx < left || sx + width > right || width < 0 ||
            s->y != slotY)
            break;
        if (const char *text = b->text) {
            const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
            const int64_t n = plainLengthWithin(bytes, width);
            if (n < 0) break;
            const int64_t c = sx + toColumn;
            putPlain(cells + c, kColour ? w.slots + c : nullptr, bytes, n, b->style);
        }
    }
    return (int32_t)(s - slots);
}

/* drawGlyphInto's cell and slot for a glyph of one printable byte (a row's
   commas and brackets; not the caret, which is drawn only at a line's
   end): false for any other glyph. */
inline bool oneByteGlyph(const Box *b, GridCell *cell, uint8_t *slot)
{
    const int code = b->kind;
    if ((unsigned)(code - GLYPH_FIRST) >= (unsigned)XPP_FIXED_GLYPHS || code == GLYPH_CONTINUATION_CARET) return false;
    const XPPGlyph &fixed = XPPGlyphTable[code - GLYPH_FIRST];
    const unsigned char first = (unsigned char)fixed.text[0];
    if (!printable(first) || fixed.text[1] != 0) return false;
    *cell = first;
    *slot = first == ' ' ? 0 : (uint8_t)fixed.style;
    return true;
}

template <bool kColour> int32_t glyphRun(const RowWindow &w, const BoxSlot *slots, int32_t from, int32_t count)
{
    const BoxSlot *s = slots + from, *const end = slots + count;
    const int64_t left = w.left, toColumn = w.toColumn;
    const int32_t slotY = w.slotY;
    GridCell *const cells = w.cells;
    /* One comma glyph serves every slot of a matrix row: the glyph met
       last, its cell and slot, and how far right of the window's left edge
       its slots may lie. Until one is met, a box no slot holds, so that a
       slot's box is tested once. */
    static const Box noGlyph{};
    const Box *kept = &noGlyph;
    uint64_t keptSpan = 0;
    GridCell keptCell = 0;
    uint8_t keptSlot = 0;
    for (; s != end; s++) {
        const Box *b = s->box;
        if (b != kept) {
            if (!b || !oneByteGlyph(b, &keptCell, &keptSlot)) break;
            const int64_t last = b->width > 0 ? w.right - b->width : w.right - 1;
            if (last < left) break;
            kept = b;
            keptSpan = (uint64_t)(last - left);
        }
        const int64_t sx = s->x;
        if ((uint64_t)(sx - left) > keptSpan || s->y != slotY) break;
        const int64_t c = sx + toColumn;
        cells[c] = keptCell;
        if (kColour) w.slots[c] = keptSlot;
    }
    return (int32_t)(s - slots);
}

} // namespace

namespace {

/* charDrawWholeLeaves slot by slot from i on, where its run does not hold. */
[[gnu::noinline]] int32_t leavesWalk(XPPRender *render, const BoxSlot *slots, int32_t i, int32_t count, int64_t x,
                                     int y, bool fetchAhead)
{
    TextGrid *grid = gridOf(render);
    const int64_t clipLeft = render->clipLeft, clipRight = render->clipRight, shift = render->shift;
    constexpr uint16_t kNotPlain = BOX_HIGHLIGHT | BOX_LINE_BREAK | BOX_MAY_OVERRUN;
    constexpr int32_t kAhead = 8;
    const GridView view(grid);
    for (; i < count; i++) {
        const BoxSlot &s = slots[i];
        const int64_t cx = x + s.x;
        if (cx >= clipRight) break;
        /* A box ahead and where it ends: its end holds its text pointer,
           and a leaf made with its text keeps the text right after it. */
        if (fetchAhead && i + kAhead < count) {
            /* as a number: the slot may be empty, and a fetch never faults */
            const uintptr_t ahead = reinterpret_cast<uintptr_t>(slots[i + kAhead].box);
            __builtin_prefetch(reinterpret_cast<const void *>(ahead));
            __builtin_prefetch(reinterpret_cast<const void *>(ahead + sizeof(Box)));
        }
        const Box *b = s.box;
        if (!b) continue;
        if (!isTextLeafKind(b->kind) || (b->flags & kNotPlain) || cx < clipLeft ||
            cx + (b->width > 0 ? b->width : 0) > clipRight)
            break;
        if (b->text) putString(view, (int)(cx - shift), y + s.y, b->text, b->style);
    }
    return i;
}

/* charDrawWholeGlyphs slot by slot from i on, where its run does not hold. */
[[gnu::noinline]] int32_t glyphsWalk(XPPRender *render, const BoxSlot *slots, int32_t i, int32_t count, int64_t x, int y)
{
    TextGrid *grid = gridOf(render);
    const int64_t clipLeft = render->clipLeft, clipRight = render->clipRight, shift = render->shift;
    /* One comma glyph serves every slot of a matrix row: the cell, slot
       and width of the glyph met last, when it is one printable byte, are
       kept, and a slot that shows it again is tested first and costs only
       its clip and cell tests. */
    const Box *single = nullptr;
    /* the x past which the kept glyph leaves the window */
    int64_t singleLast = 0;
    GridCell singleCell = 0;
    uint8_t singleSlot = 0;
    /* the grid's extents, which a cell store may alias, read once */
    const GridView view(grid);
    for (; i < count; i++) {
        const BoxSlot &s = slots[i];
        const int64_t cx = x + s.x;
        Box *b = s.box;
        if (b == single && b) {
            if (cx < clipLeft || cx > singleLast) break;
            /* drawGlyphInto's cell: a column left of the row is its first */
            const int row = (int)((int64_t)y + s.y), column = (int)(cx - shift);
            const int64_t c = column > 0 ? column : 0;
            if (row < 0 || row >= view.usedRows() || c + 1 >= view.usedWidth()) continue;
            view.rows()[row][c] = singleCell;
            if (view.attributes()) view.attributes()[row][c] = singleSlot;
            continue;
        }
        if (!b || !isGlyphKind(b->kind) || b->kind == GLYPH_CONTINUATION_CARET || cx < clipLeft ||
            cx + (b->width > 0 ? b->width : 0) > clipRight || cx >= clipRight)
            break;
        if (!grid) continue;
        drawGlyphInto(view, b, (int)(cx - shift), (int)((int64_t)y + s.y));
        const int code = b->kind;
        if ((unsigned)(code - GLYPH_FIRST) < (unsigned)XPP_FIXED_GLYPHS) {
            const XPPGlyph &fixed = XPPGlyphTable[code - GLYPH_FIRST];
            const unsigned char first = (unsigned char)fixed.text[0];
            if (printable(first) && fixed.text[1] == 0) {
                single = b;
                /* right of the window's edge, or past it */
                singleLast = b->width > 0 ? clipRight - b->width : clipRight - 1;
                singleCell = first;
                singleSlot = first == ' ' ? 0 : (uint8_t)fixed.style;
            }
        }
    }
    return i;
}

/* The runs from `from` on: through the window when there is one (the walk
   goes on from where its run stops, drawing what the general loop would),
   else by the general loops. */
inline int32_t leaves(XPPRender *render, const RowWindow *window, const BoxSlot *slots, int32_t from, int32_t count,
                      int64_t x, int y, bool fetchAhead)
{
    if (!window) return leavesWalk(render, slots, from, count, x, y, fetchAhead);
    return window->slots ? leafRun<true>(*window, slots, from, count, fetchAhead)
                         : leafRun<false>(*window, slots, from, count, fetchAhead);
}

inline int32_t glyphs(XPPRender *render, const RowWindow *window, const BoxSlot *slots, int32_t from, int32_t count,
                      int64_t x, int y)
{
    if (!window) return glyphsWalk(render, slots, from, count, x, y);
    return window->slots ? glyphRun<true>(*window, slots, from, count) : glyphRun<false>(*window, slots, from, count);
}

} // namespace

int32_t charDrawWholeLeaves(XPPRender *render, const BoxSlot *slots, int32_t from, int32_t count, int64_t x, int y,
                            bool fetchAhead)
{
    RowWindow window;
    const bool fast = rowWindow(render, gridOf(render), slots, from, count, x, y, &window);
    return leaves(render, fast ? &window : nullptr, slots, from, count, x, y, fetchAhead);
}

int32_t charDrawWholeGlyphs(XPPRender *render, const BoxSlot *slots, int32_t from, int32_t count, int64_t x, int y)
{
    RowWindow window;
    const bool fast = rowWindow(render, gridOf(render), slots, from, count, x, y, &window);
    return glyphs(render, fast ? &window : nullptr, slots, from, count, x, y);
}

int32_t charDrawWholeRuns(XPPRender *render, const Box *box, int32_t mainsFrom, int32_t decosFrom, int64_t x, int y,
                          bool fetchAhead, int32_t *glyphsEnd)
{
    TextGrid *grid = gridOf(render);
    const BoxSlot *const mains = box->mainSlots, *const decos = box->decoSlots;
    const int32_t mainCount = box->mainCount, decoCount = box->decoCount;
    RowWindow window;
    const bool fast = rowWindow(render, grid, mains, mainsFrom, mainCount, x, y, &window);
    const int32_t i = leaves(render, fast ? &window : nullptr, mains, mainsFrom, mainCount, x, y, fetchAhead);
    /* The glyphs are drawn after every main slot: here only when the walk
       draws none after the run. */
    if (i < mainCount && x + mains[i].x < render->clipRight) return i;
    /* A row's glyphs mostly stand on its leaves' row: the window serves
       them too. */
    bool glyphsFast = fast && decosFrom < decoCount && decos[decosFrom].y == window.slotY;
    if (!glyphsFast) glyphsFast = rowWindow(render, grid, decos, decosFrom, decoCount, x, y, &window);
    *glyphsEnd = glyphs(render, glyphsFast ? &window : nullptr, decos, decosFrom, decoCount, x, y);
    return i;
}

namespace {

/*
** renderBoxFull's walk on the character device, for a box inside the
** window: the same boxes drawn in the same order, each straight into the
** grid. Every draw operation of the device returns 0 and marks no overrun,
** and none of them shows a highlight, so the walk has no results,
** highlights or overrun tests to carry; a leaf with a line break still
** takes the device's call for a cut text.
*/
struct WholeWalk {
    XPPRender *render;
    GridView view;
};

inline void drawWholeGlyph(const WholeWalk &w, Box *glyph, int x, int y)
{
    /* drawGlyphAt's caret: shown just after a base that ends the line */
    if (glyph->kind == GLYPH_CONTINUATION_CARET) {
        const int64_t right = (int64_t)x + (glyph->width > 0 ? glyph->width : 0);
        if (right + w.render->shift != w.render->clipRight) return;
        x = (int)right;
    }
    drawGlyphInto(w.view, glyph, x, y);
}

void drawWholeBox(const WholeWalk &w, Box *box, int x, int y)
{
    const int kind = box->kind;
    if (isTextLeafKind(kind)) {
        if (box->flags & BOX_LINE_BREAK) {
            charDrawLeafPiece(w.render, box, x + w.render->shift, y, 0);
            w.render->split = nullptr;
        } else if (box->text) {
            putString(w.view, x, y, box->text, box->style);
        }
        return;
    }
    if (isGlyphKind(kind)) return drawWholeGlyph(w, box, x, y);
    /* As renderBoxFull: the decorations, then the operands. */
    for (const BoxSlot *s = box->decoSlots, *end = s + (box->decoCount > 0 ? box->decoCount : 0); s != end; s++) {
        Box *b = s->box;
        if (!b) continue;
        if (isGlyphKind(b->kind))
            drawWholeGlyph(w, b, x + s->x, y + s->y);
        else
            drawWholeBox(w, b, x + s->x, y + s->y);
    }
    constexpr uint16_t kNotPlain = BOX_HIGHLIGHT | BOX_LINE_BREAK | BOX_MAY_OVERRUN;
    for (const BoxSlot *s = box->mainSlots, *end = s + (box->mainCount > 0 ? box->mainCount : 0); s != end; s++) {
        Box *b = s->box;
        if (!b) continue;
        if (isTextLeafKind(b->kind) && !(b->flags & kNotPlain)) {
            if (b->text) putString(w.view, x + s->x, y + s->y, b->text, b->style);
        } else {
            drawWholeBox(w, b, x + s->x, y + s->y);
        }
    }
}

} // namespace

bool charDrawBoxWhole(XPPRender *render, Box *box, int x, int y)
{
    const XPPDevice *device = render->ctx->device;
    TextGrid *grid = gridOf(render);
    if (!grid || !device || device->drawLeaf != charDrawLeaf || device->drawGlyph != charDrawGlyph ||
        device->drawLeafPiece != charDrawLeafPiece || device->drawOverrunMark != charDrawOverrunMark)
        return false;
    drawWholeBox(WholeWalk{render, GridView(grid)}, box, x, y);
    return true;
}

/* ------------------------------------------------------------ xppChar */

namespace {

/* The callbacks and what they were given; false once one asked to stop. */
struct Output {
    XPPCharProc writeChar;
    XPPAttribProc writeAttrib;
    void *data;
    bool colourOn;

    bool put(int ch) const { return writeChar(data, ch) == 0; }
    bool colour(int slot) const { return writeAttrib(data, slot) == 0; }

    /* A cell's bytes: one for ASCII, up to four for a code point, none for
       an empty cell. Only a line with a cell of several bytes (kWide) has
       the test; the others hold one byte a cell. */
    template <bool kWide> static bool cell(XPPCharProc write, void *data, GridCell cell)
    {
        if (!kWide || cell - 1 < 0xFF) return write(data, (int)cell) == 0;
        for (; cell; cell >>= 8)
            if (write(data, (int)(cell & 0xFF)) != 0) return false;
        return true;
    }

    /* The grid's rows, each cut after its last character that is not a
       blank. Every character of the output passes here, so the callbacks
       and the row are held in locals and the colour test is made only
       when colour is on. */
    bool rows(const TextGrid &grid) const { return grid.wideCells ? rowsOf<true>(grid) : rowsOf<false>(grid); }

    template <bool kWide> bool rowsOf(const TextGrid &grid) const
    {
        const XPPCharProc write = writeChar;
        void *const out = data;
        for (int32_t r = 0; r < grid.usedRows; r++) {
            const GridCell *row = grid.rows[r];
            int32_t cut = grid.usedWidth;
            while (cut > 0 && row[cut - 1] == ' ') cut--;
            /* Both arrays indexed from their ends by one count up to 0,
               which leaves the callbacks and the slot in registers; two
               cells a step, which halves the count's share (at four GCC
               spills the slot). */
            const GridCell *rowEnd = row + cut;
            int64_t i = -(int64_t)cut;
            if (colourOn) {
                const uint8_t *attributesEnd = grid.attributes[r] + cut;
                uint8_t current = 0;
                auto one = [&](int64_t k) {
                    if (attributesEnd[k] != current) {
                        if (!colour(attributesEnd[k])) return false;
                        /* Read again rather than held over the call, which
                           would take the register of a base. */
                        current = attributesEnd[k];
                    }
                    return cell<kWide>(write, out, rowEnd[k]);
                };
                if ((cut & 1) && !one(i++)) return false;
                for (; i != 0; i += 2)
                    if (!one(i) || !one(i + 1)) return false;
                if (!colour(0)) return false;
            } else {
                for (; (i & 3) != 0; i++)
                    if (!cell<kWide>(write, out, rowEnd[i])) return false;
                for (; i != 0; i += 4)
                    if (!cell<kWide>(write, out, rowEnd[i]) || !cell<kWide>(write, out, rowEnd[i + 1]) ||
                        !cell<kWide>(write, out, rowEnd[i + 2]) || !cell<kWide>(write, out, rowEnd[i + 3]))
                        return false;
            }
            if (write(out, '\n') != 0) return false;
        }
        return true;
    }
};

/* Draws one line into the grid: 0, or 3 when the grid cannot hold it. */
int drawLine(FmtInfo *ctx, const XPPLine *line, TextGrid *grid, RenderMemo *memo)
{
    const int64_t window = (int64_t)line->windowRight - line->windowLeft;
    const int64_t width = line->usedWidth > window ? line->usedWidth : window;
    const int64_t offset = line->xOffset > 0 ? line->xOffset : 0;
    if (width <= 0 || line->height <= 0) return GridReset(grid, 1, 1);
    if (width + offset + 2 > LAYOUT_MAX_EXTENT) return XPP_OUT_OF_MEMORY;
    if (int failed = GridReset(grid, (int32_t)(width + offset + 2), line->height)) return failed;
    ctx->deviceData = grid;
    renderLine(ctx, line, memo);
    ctx->deviceData = nullptr;
    return 0;
}

/* Writes every line of the broken layout: 0, 3 or 6. */
int writeLines(FmtInfo *ctx, TextGrid *grid, const Output &out)
{
    const XPPLayout *layout = ctx->layout;
    /* Only a layout of several lines has boxes that lines cut. */
    RenderMemo *memo = layout->lineCount > 1 ? newRenderMemo() : nullptr;
    int result = XPP_OK;
    for (int32_t i = 0; i < layout->lineCount && result == XPP_OK; i++) {
        const XPPLine *line = layout->lines[i];
        if ((result = drawLine(ctx, line, grid, memo)) != XPP_OK) break;
        if (i > 0 && !line->continuation && !out.put('\n')) result = XPP_INTERRUPTED;
        else if (!out.rows(*grid)) result = XPP_INTERRUPTED;
    }
    deleteRenderMemo(memo);
    return result;
}

/* The grid of the last one-line result, kept for the next one: most
   results are a line, and making a grid for each cost about as much as
   drawing it. A result of several lines makes its own, once for all its
   lines. One call at a time uses the kept grid (a callback that prints
   draws into a grid of its own); one that grew past kKeptCells gives it
   back. */
TextGrid g_keptGrid;
bool g_keptGridBusy;
constexpr int64_t kKeptCells = 1 << 16;

} // namespace

extern "C" int xppChar(ALGEB expr, XPPArgs *args, XPPCharProc writeChar, XPPAttribProc writeAttrib,
                       int useColour, void *data)
{
    if (IsNodeOfType(expr, EXPSEQ) && DAGLength(expr) == 2) expr = DAGElem(expr, 1);
    if (!writeChar) return XPP_INVALID_ARGUMENTS;
    XPPArgs defaults;
    if (!args) {
        DefaultXPPArgs(1, &defaults, nullptr);
        args = &defaults;
    }
    FmtInfo *ctx = newFmtInfo(&CharacterDevice);
    if (!ctx) return XPP_OUT_OF_MEMORY;
    if (args->pageWidth < 0) {
        args->pageWidth = args->pageWidth == INT32_MIN ? INT32_MAX : -args->pageWidth;
        ctx->codeText = 1;
    }
    int result = (int)FormatDAG(ctx, expr, args);
    if (result == XPP_OK) result = (int)LineBreak(ctx);
    if (result != XPP_OK) {
        result = ctx->errorCode ? (int)ctx->errorCode : XPP_INTERNAL_ERROR;
    } else {
        const Output out{writeChar, writeAttrib, data, writeAttrib && useColour};
        TextGrid own{};
        TextGrid *grid = g_keptGridBusy || ctx->layout->lineCount != 1 ? &own : &g_keptGrid;
        const bool kept = grid == &g_keptGrid;
        if (kept) g_keptGridBusy = true;
        grid->colourOn = out.colourOn;
        result = writeLines(ctx, grid, out);
        if (!kept || (int64_t)grid->allocatedRows * (grid->allocatedWidth + 1) > kKeptCells) GridFree(grid);
        if (kept) g_keptGridBusy = false;
    }
    CharacterDevice.endLayout(ctx);
    deleteFmtInfo(ctx);
    return result;
}
