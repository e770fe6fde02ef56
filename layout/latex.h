/*
** The LaTeX output device and its driver xppLaTeX: an expression laid out
** with the metrics of four PostScript fonts (tmr, tmi, sym and tmb.afm, read
** once per process) and then written as LaTeX math, line by line, through
** the caller's character callback.
**
** The device's draw operations do nothing: the layout is only there so that
** line breaking and the formatters' size-dependent choices behave as for
** typeset output. The text comes from a walk over the finished box tree,
** one emitter per box kind, clipped to each line's window.
**
** Output goes into users' documents, so every result must compile: no empty
** line (a paragraph break) is ever written inside math, every \char escape
** ends with a blank, UTF-8 text is kept whole, and a pair of brackets split
** across lines is closed on each line with an invisible strut.
**
** The font set, the glyph cache and the writer's stop are process-wide: one
** LaTeX layout at a time, like every layout.
*/
#ifndef TAVIX_LAYOUT_LATEX_H
#define TAVIX_LAYOUT_LATEX_H

#include "layout/afm.h"
#include "layout/layout.h"

/* The device: kind 3, size levels 0..2 (12, 8 and 5 point), units of a
   hundredth of a point. */
extern XPPDevice LatexDevice;

enum { LATEX_FONTS = 4, LATEX_METRICS = 11, LATEX_FOLD_COLUMN = 65 };

/* One font of the set: its AFM values and the eleven metrics (thousandths
   of the font size, unscaled; 0..2 already common to the four fonts). */
struct LatexFont {
    AFMFontInfo *afm;
    int32_t metrics[LATEX_METRICS];
};
struct LatexFontSet {
    LatexFont fonts[LATEX_FONTS];
    /* Made with the set, since the layout asks for a width per character
       and a metric per leaf: hundredths of a point by level, font and code
       (or metric number, the last being twice the height). */
    int32_t charWidth[3][LATEX_FONTS][256];
    int32_t metric[3][LATEX_FONTS][LATEX_METRICS + 1];
};

/* The set made by the first successful beginLayout, or null. */
const LatexFontSet *latexFontSet(void);
/* Drops the set so that the next layout reads the files again (tests). */
void latexForgetFonts(void);

/* The device operations. */
int latexBeginLayout(FmtInfo *ctx, const XPPArgs *args);
int latexEndLayout(FmtInfo *ctx);
int latexFontMetric(FmtInfo *ctx, int font, int level, int which);
int latexCharWidth(FmtInfo *ctx, int ch, int font, int level);
int16_t latexStringExtent(FmtInfo *ctx, const char *text, int font, int level, Box *box);
Box *latexGlyphBox(FmtInfo *ctx, int code, int level);
int latexStretchySize(FmtInfo *ctx, Box *box, int level, int size);

/* The writer of one xppLaTeX call (on its stack). */
struct LatexRowMemo;
struct LatexWriter {
    XPPCharProc writeChar;
    void *data;
    int32_t column;         /* bytes since the last newline, by the folding rule */
    int32_t scriptDepth;    /* open superscripts */
    int32_t displaystyle;   /* a "{\displaystyle " group was opened */
    int32_t inlineForm;
    int64_t clipLeft;       /* the window of the line being written */
    int64_t clipRight;
    FmtInfo *ctx;
    int32_t rowEnded;       /* a row just ended with \\ and nothing followed yet */
    LatexRowMemo *memo;     /* where long rows start on the next line, and the pieces
                               of the leaves met by their texts (which must not change
                               while it is set); may be null */
    const XPPSplitLeaf *split; /* the line breaker's cut of the line's first cut leaf */
    int32_t inText;         /* inside a string's \mbox{}, where a line end reads as a
                               blank: a fold there comments its line end out */
};

/* Output primitives. A writeChar that asks to stop ends the whole output. */
void latexPutString(LatexWriter *w, const char *text);
void latexPutChar(LatexWriter *w, int ch);
void latexPutChars(LatexWriter *w, const char *text, size_t length);
void latexEmitText(LatexWriter *w, const char *text, size_t length, int textMode);

/* The box-tree walk; x is the left edge of the slot's parent in line
   coordinates. */
void latexEmitLine(LatexWriter *w, const XPPLine *line);
void latexEmitSlot(LatexWriter *w, const BoxSlot *slot, int64_t x);
void latexEmitLeafText(LatexWriter *w, int kind, int font, const char *text);
void latexEmitClippedLeaf(LatexWriter *w, const Box *leaf, int64_t x);

/* Runs body with the writer's stop in force: 0, 6 when writeChar asked to
   stop, 3 when memory ran out (tests drive the primitives through it). */
int latexRunWriter(LatexWriter *w, void (*body)(LatexWriter *w, void *data), void *data);

#ifdef __cplusplus
extern "C" {
#endif

/*
** Lays expr out on the LaTeX device (null args: the defaults of device
** index 1) and writes it inline ("$...$") or displayed ("\[ ... \]", or
** \tavixmultiline{...} for more than one line) through writeChar. 0, or 1
** without writeChar, 2 when the font files cannot be read (nothing
** written), 3 without a context, the layout's code when it failed, 6 when
** writeChar asked to stop.
*/
FRONTCORE_API XPPErrorCode xppLaTeX(ALGEB expr, const XPPArgs *args, int inlineForm, XPPCharProc writeChar,
                                    void *data);

#ifdef __cplusplus
}
#endif

#endif
