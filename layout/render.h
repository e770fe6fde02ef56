/*
** The renderer's helpers that the devices share: the symbol-font pieces a
** typeset device builds tall brackets, integral, sum and product signs
** from, and the walks the drivers reach through xpp_render.
*/
#ifndef TAVIX_LAYOUT_RENDER_H
#define TAVIX_LAYOUT_RENDER_H

#include "layout/layout.h"

/* One row of the stretchy-piece table: the whole character, and the top,
   middle, extension and bottom pieces (0: none), each in its font style. */
struct StretchyPieces {
    int32_t wholeStyle;
    int32_t whole;
    int32_t pieceStyle;
    int32_t top;
    int32_t middle;
    int32_t extension;
    int32_t bottom;
};
enum { STRETCHY_PIECE_ROWS = 10 };
extern const StretchyPieces StretchyPieceTable[STRETCHY_PIECE_ROWS];

/* The row of a glyph code: 0..8 for the codes that have pieces, 9 for any
   other. */
int stretchyPieceRow(int code);
/* The row itself; rows out of range give the last. */
const StretchyPieces *stretchyPieceEntry(int row);
/* The whole character of the code's row. */
int stretchyWholeChar(FmtInfo *ctx, int code);
/* The widths of the top, middle (when there is one) and bottom pieces in
   the device's pieces style at the level, added up. */
int stretchyPiecesWidth(FmtInfo *ctx, int code, int level);

/* What a driver keeps from one line of a layout to the next so that each
   line's walk skips what earlier lines left behind (heap; null when it
   cannot be had, which only costs time). Valid for one layout, its lines
   drawn left to right. */
struct RenderMemo;
RenderMemo *newRenderMemo(void);
void deleteRenderMemo(RenderMemo *memo);

/* Draws one line of the context's broken layout as the drivers do: a
   render record of the line's window, x offset and split leaf (a copy, so
   the line stays as it was), and xpp_render from the line's start slot at
   x 0 and y its origin minus its window top. memo may be null. */
int renderLine(FmtInfo *ctx, const XPPLine *line, RenderMemo *memo = nullptr);

/* The walks under xpp_render: renderBoxFull with x already relative to the
   line (shifted), renderBoxClipped with x in the line's window. */
int renderBoxFull(XPPRender *render, Box *box, int x, int y, int highlighted);
int renderBoxClipped(XPPRender *render, Box *box, int x, int y, int highlighted);

/* Whether the device draws leaves and glyphs as the character device does
   (its draw operations are the character device's). */
bool drawsAsCharacterDevice(const XPPDevice *device);
/* The character device's part of renderBoxClipped's walks, for a run of
   slots from `from` on, x in window coordinates: each slot that is empty
   or that those walks would draw whole by itself (a leaf with no
   highlight, break or overrun mark; a glyph, not the continuation caret,
   left of the window's right edge) is drawn as they would draw it, without
   a call a slot. Returns the index of the first slot left to the walk. */
int32_t charDrawWholeLeaves(XPPRender *render, const BoxSlot *slots, int32_t from, int32_t count, int64_t x, int y,
                            bool fetchAhead);
int32_t charDrawWholeGlyphs(XPPRender *render, const BoxSlot *slots, int32_t from, int32_t count, int64_t x, int y);
/* charDrawWholeLeaves over a composite's main slots from mainsFrom on and,
   when the walk then draws no main slot (the run ended at the last or at
   the window's right edge), charDrawWholeGlyphs over its decorations from
   decosFrom on, whose result goes to *glyphsEnd (left as it was when the
   glyphs are left to the caller). Returns the leaf run's result. */
int32_t charDrawWholeRuns(XPPRender *render, const Box *box, int32_t mainsFrom, int32_t decosFrom, int64_t x, int y,
                          bool fetchAhead, int32_t *glyphsEnd);

#endif
