/*
** The drawing surface of the character-cell device: one output line as a
** grid of cells, each holding one character (one UTF-8 code point, its
** bytes packed first byte lowest) and, with colour on, a colour slot.
** xppChar owns the grid; the draw operations reach it through the format
** context's deviceData.
*/
#ifndef TAVIX_LAYOUT_CHARDEVICE_H
#define TAVIX_LAYOUT_CHARDEVICE_H

#include "layout/layout.h"

typedef uint32_t GridCell;

struct TextGrid {
    GridCell **rows;          /* allocatedRows rows of allocatedWidth + 1 cells, in one block */
    uint8_t **attributes;     /* the same, one colour slot a cell; only with colour on */
    int32_t allocatedRows;
    int32_t allocatedWidth;
    int32_t usedRows;         /* of the current line */
    int32_t usedWidth;
    bool colourOn;
    bool wideCells;           /* some cell of the current line holds more than one byte */
};

/* Makes the grid w cells wide and h rows high, all blank and uncoloured,
   growing it when needed (and making or dropping the colour slots when
   colourOn changed): 0, or 3 when it could not grow (the grid is then
   empty). */
int GridReset(TextGrid *grid, int32_t w, int32_t h);
/* Writes the first n bytes of text from column max(x, 0) of row r, whole
   or not at all: nothing when the row is outside the used rows or the text
   would reach the last used column. Control characters become blanks. With
   colour on the characters get the slot, blanks around them none. */
void GridPutText(TextGrid *grid, int x, int r, const char *text, int n, int slot);
/* Frees every buffer; all counts 0. */
void GridFree(TextGrid *grid);

/* renderBoxFull of a box (not null) when the context's device is the
   character device and draws into a grid: the same cells, each leaf and
   glyph drawn without a call. False, having drawn nothing, otherwise. */
bool charDrawBoxWhole(XPPRender *render, Box *box, int x, int y);

#endif
