/*
** Stand-ins for the layout code that has not landed yet, so that the entry
** points link and fail cleanly and every expression shows: xppChar reports
** "internal error" (5) once its context, layout and line breaking are done,
** for want of a renderer. The character device measures as it will but
** draws nothing. The formatters of matrix and vector lists and of the
** calculus and matrix calls decline.
**
** Each function leaves this file when the code it stands in for lands.
*/
#include <string.h>

#include "layout/layout_internal.h"

/* ------------------------------------------ statements, procedures */

int layoutMatrixRows(FmtInfo *, Box *, ALGEB, int, Precedence *, int) { return 0; }
int layoutListVector(FmtInfo *, Box *, ALGEB, int, Precedence *) { return 0; }
int fmtArray(FmtInfo *, Box *, ALGEB, int, Precedence *, const FunctionFormatRow *, int) { return 0; }
int fmtDiff(FmtInfo *, Box *, ALGEB, int, Precedence *, const FunctionFormatRow *, int) { return 0; }
int fmtEval(FmtInfo *, Box *, ALGEB, int, Precedence *, const FunctionFormatRow *, int) { return 0; }
int fmtInt(FmtInfo *, Box *, ALGEB, int, Precedence *, const FunctionFormatRow *, int) { return 0; }
int fmtLimit(FmtInfo *, Box *, ALGEB, int, Precedence *, const FunctionFormatRow *, int) { return 0; }
int fmtSumProduct(FmtInfo *, Box *, ALGEB, int, Precedence *, const FunctionFormatRow *, int) { return 0; }
int fmtMatrix(FmtInfo *, Box *, ALGEB, int, Precedence *, const FunctionFormatRow *, int) { return 0; }
int fmtVector(FmtInfo *, Box *, ALGEB, int, Precedence *, const FunctionFormatRow *, int) { return 0; }
int fmtTable(FmtInfo *, Box *, ALGEB, int, Precedence *, const FunctionFormatRow *, int) { return 0; }
int fmtRTable(FmtInfo *, Box *, ALGEB, int, Precedence *, const FunctionFormatRow *, int) { return 0; }
int fmtPiecewise(FmtInfo *, Box *, ALGEB, int, Precedence *, const FunctionFormatRow *, int) { return 0; }
int fmtBasisExpansion(FmtInfo *, Box *, ALGEB, int, Precedence *, const FunctionFormatRow *, int) { return 0; }
int fmtUnit(FmtInfo *, Box *, ALGEB, int, Precedence *, const FunctionFormatRow *, int) { return 0; }

/* ------------------------------------------------- display denormalisation */

/* Until the denormaliser lands the display form is the expression itself. */
extern "C" ALGEB PrintDenormalize(ALGEB expr) { return expr; }

/* ------------------------------------------------------------ xppChar */

extern "C" int xppChar(ALGEB expr, XPPArgs *args, XPPCharProc writeChar, XPPAttribProc writeAttrib,
                       int useColour, void *data)
{
    if (IsNodeOfType(expr, EXPSEQ) && DAGLength(expr) == 2) expr = DAGElem(expr, 1);
    if (!writeChar) return XPP_INVALID_ARGUMENTS;
    if (!args) return XPP_INVALID_ARGUMENTS;
    FmtInfo *ctx = newFmtInfo(&CharacterDevice);
    if (!ctx) return XPP_OUT_OF_MEMORY;
    if (args->pageWidth < 0) {
        args->pageWidth = -args->pageWidth;
        ctx->codeText = 1;
    }
    XPPErrorCode result = FormatDAG(ctx, expr, args);
    if (result == XPP_OK) result = LineBreak(ctx);
    if (result != XPP_OK)
        result = ctx->errorCode ? ctx->errorCode : (XPPErrorCode)XPP_INTERNAL_ERROR;
    else
        result = XPP_INTERNAL_ERROR;   /* no renderer yet */
    CharacterDevice.endLayout(ctx);
    deleteFmtInfo(ctx);
    return (int)result;
}

/* ------------------------------------------------- the character device */

namespace {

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
    int32_t indent = ctx->firstIndent > ctx->continuationIndent ? ctx->firstIndent : ctx->continuationIndent;
    ctx->maxConstructWidth = ctx->pageWidth - indent - 3;
    return 0;
}

int charEndLayout(FmtInfo *) { return 0; }

int charFontMetric(FmtInfo *, int, int, int which)
{
    static const int kMetrics[XPP_FONT_METRICS - 1] = {1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 1, 1};
    return which >= 0 && which < XPP_FONT_METRICS - 1 ? kMetrics[which] : 0;
}

int charWidth(FmtInfo *, int, int, int) { return 1; }

int16_t charStringExtent(FmtInfo *, const char *text, int, int, Box *leaf)
{
    leaf->width = (int32_t)strlen(text);
    leaf->height = 1;
    leaf->ascent = 1;
    return (int16_t)leaf->width;
}

Box *charGlyphBox(FmtInfo *ctx, int code, int level)
{
    Box *glyph = allocBox(ctx, code, level);
    if (!glyph) return nullptr;
    if (const XPPGlyph *fixed = fixedGlyph(code)) {
        glyph->width = (int32_t)strlen(fixed->text);
        glyph->height = 1;
        glyph->ascent = 1;
    } else {
        glyph->width = 1;
        glyph->height = 0;
        glyph->ascent = 0;
    }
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

int drawNothing(XPPRender *, Box *, int, int, int) { return 0; }
int markNothing(XPPRender *, int, int, int, int) { return 0; }

} // namespace

XPPDevice CharacterDevice = {
    XPP_DEVICE_CHAR, 0, 0,
    charBeginLayout, charEndLayout, charFontMetric, charWidth, charStringExtent, charGlyphBox,
    charStretchyMinimum, charStretchySize, drawNothing, drawNothing, drawNothing, markNothing,
};
