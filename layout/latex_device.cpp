/*
** The LaTeX device's metrics: four AFM fonts (upright, italic, Symbol and
** bold Times), read once per process, in hundredths of a point at 12, 8 and
** 5 point.
**
** The fonts get common vertical metrics (one ascent and one height for all
** four), so that a line's height does not depend on which fonts it mixes,
** as LaTeX's own baseline grid does not. The glyph boxes of the fixed codes
** are made once per layout and size level and shared by every slot that
** shows them; they live in a static store outside the layout's areas, copied
** from their first measurement.
*/
#include "layout/latex.h"

#include <string.h>

#include "layout/layout_internal.h"

namespace {

const char *const kFontFiles[LATEX_FONTS] = {"tmr.afm", "tmi.afm", "sym.afm", "tmb.afm"};

LatexFontSet *g_fonts;
/* Point sizes of the three levels. */
constexpr int32_t kScale[3] = {12, 8, 5};

void freeFontSet(LatexFontSet *set)
{
    if (!set) return;
    for (LatexFont &f : set->fonts) AFMFreeFontInfo(f.afm);
    layoutFree(set);
}

/* The eleven metrics of one font from its AFM values (before they are made
   common). */
void computeMetrics(LatexFont &f)
{
    const AFMGlobalInfo *g = f.afm->gfi;
    int32_t *m = f.metrics;
    const int32_t top = g ? g->fontBBox.top : 0, bottom = g ? g->fontBBox.bottom : 0;
    const int32_t xHeight = g ? g->xHeight : 0;
    m[0] = top - bottom;
    m[1] = m[0] / 2;
    m[2] = top;
    m[3] = m[4] = f.afm->cwi ? f.afm->cwi[32] : 0;
    m[5] = 0;
    m[6] = (int32_t)(0.9 * xHeight);
    if (m[6] == 0) m[6] = (int32_t)(0.5 * m[0]);
    m[7] = 0;
    m[8] = xHeight >= -1 && xHeight <= 1 ? -(m[0] / 2) : -(xHeight / 2);
    m[9] = g ? -g->underlinePosition : 0;
    m[10] = g ? g->underlineThickness : 0;
}

/* One ascent and one height for the four fonts. */
void makeVerticalMetricsCommon(LatexFontSet *set)
{
    int32_t ascent = 0;
    for (const LatexFont &f : set->fonts)
        if (f.metrics[2] > ascent) ascent = f.metrics[2];
    int32_t height = 0;
    for (const LatexFont &f : set->fonts) {
        const int32_t h = ascent + (f.metrics[0] - f.metrics[2]);
        if (h > height) height = h;
    }
    for (LatexFont &f : set->fonts) {
        f.metrics[0] = height;
        f.metrics[1] = height / 2;
        f.metrics[2] = ascent;
    }
}

/* Fonts 0..3 are the set's; the keyword styles 13..16 are set bold, every
   other style upright. */
int fontIndex(int font)
{
    if ((unsigned)font <= 3) return font;
    return font >= 13 && font <= 16 ? 3 : 0;
}

int levelOf(int level) { return level < 0 ? 0 : level > 2 ? 2 : level; }

/* Thousandths of the font size to hundredths of a point at the level. */
int scaled(int64_t v, int level)
{
    v = v * kScale[levelOf(level)] / 10;
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int)v;
}

/* The set's tables, from its final (common) metrics. */
void makeTables(LatexFontSet *set)
{
    for (int level = 0; level < 3; level++)
        for (int i = 0; i < LATEX_FONTS; i++) {
            const LatexFont &f = set->fonts[i];
            for (int ch = 0; ch < 256; ch++) set->charWidth[level][i][ch] = scaled(f.afm->cwi[ch], level);
            for (int which = 0; which < LATEX_METRICS; which++)
                set->metric[level][i][which] = scaled(f.metrics[which], level);
            set->metric[level][i][LATEX_METRICS] = scaled(2 * (int64_t)f.metrics[0], level);
        }
}

/* The four fonts, or null when one cannot be read. */
LatexFontSet *loadFontSet(void)
{
    LatexFontSet *set = static_cast<LatexFontSet *>(layoutHeapAlloc(sizeof(LatexFontSet)));
    if (!set) return nullptr;
    for (int i = 0; i < LATEX_FONTS; i++) {
        set->fonts[i].afm = AFMOpenFont(kFontFiles[i]);
        if (!set->fonts[i].afm || !set->fonts[i].afm->cwi) {
            freeFontSet(set);
            return nullptr;
        }
        computeMetrics(set->fonts[i]);
    }
    makeVerticalMetricsCommon(set);
    makeTables(set);
    return set;
}

int64_t textWidth(const LatexFont &f, const char *text)
{
    int64_t w = 0;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) w += f.afm->cwi[*p];
    return w;
}

/* The fixed glyphs of the current layout by level, and the context whose
   end forgets them; a second context meanwhile gets glyphs from its area.
   They are made afresh in a static store for each layout, as a layout may
   mark what it is given, and so ask for no memory. */
Box *g_glyphCache[3][XPP_FIXED_GLYPHS];
Box g_glyphStore[3][XPP_FIXED_GLYPHS];
const FmtInfo *g_glyphOwner;
/* The cache's slots that hold a glyph, so that the end of a layout visits
   only those. */
Box **g_glyphsMade[3 * XPP_FIXED_GLYPHS];
int g_glyphsMadeCount;

/* A fixed glyph measures as its text in its style. */
void measureFixedGlyph(Box *glyph, int code, int level)
{
    const XPPGlyph *row = typesetGlyph(code);
    latexStringExtent(nullptr, row->text, row->style, level, glyph);
    glyph->length = 0;
}

/* Each fixed glyph as a layout gets it, measured once per font set: a
   layout copies it rather than measuring it again. */
Box g_glyphTemplate[3][XPP_FIXED_GLYPHS];
bool g_glyphTemplateMade[3][XPP_FIXED_GLYPHS];

[[gnu::noinline]] const Box &glyphTemplate(int code, int level)
{
    Box &glyph = g_glyphTemplate[level][code - GLYPH_FIRST];
    if (!g_glyphTemplateMade[level][code - GLYPH_FIRST]) {
        glyph = Box{};
        glyph.kind = code;
        glyph.flags = (uint16_t)(level & BOX_LEVEL_MASK);
        measureFixedGlyph(&glyph, code, level);
        g_glyphTemplateMade[level][code - GLYPH_FIRST] = true;
    }
    return glyph;
}

int latexStretchyMinimum(FmtInfo *, int, int) { return 0; }
int drawNothing(XPPRender *, Box *, int, int, int) { return 0; }
int drawNoMark(XPPRender *, int, int, int, int) { return 0; }

} // namespace

const LatexFontSet *latexFontSet(void) { return g_fonts; }

void latexForgetFonts(void)
{
    freeFontSet(g_fonts);
    g_fonts = nullptr;
}

int latexBeginLayout(FmtInfo *ctx, const XPPArgs *args)
{
    XPPArgs defaults;
    if (!args) {
        DefaultXPPArgs(1, &defaults, nullptr);
        args = &defaults;
    }
    copyInXPPArgs(ctx, args);
    ctx->baseLevel = 0;
    ctx->levels = 3;
    auto points = [](int32_t v) {
        const int64_t s = (int64_t)v * 100;
        return (int32_t)(s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : s);
    };
    ctx->pageWidth = points(ctx->pageWidth);
    ctx->pageHeight = points(ctx->pageHeight);
    ctx->continuationIndent = points(ctx->continuationIndent);
    ctx->splitReserve = 3600;
    const int64_t indent = ctx->continuationIndent > ctx->firstIndent ? ctx->continuationIndent : ctx->firstIndent;
    const int64_t widest = (int64_t)ctx->pageWidth - indent - 3600;
    ctx->maxConstructWidth = clampToInt32(widest);
    if (g_fonts) return 0;
    g_fonts = loadFontSet();
    memset(g_glyphTemplateMade, 0, sizeof g_glyphTemplateMade);
    if (!g_fonts) {
        ctx->errorCode = XPP_FONTS_UNAVAILABLE;
        return XPP_FONTS_UNAVAILABLE;
    }
    return 0;
}

int latexEndLayout(FmtInfo *ctx)
{
    if (ctx != g_glyphOwner) return 0;
    for (int i = 0; i < g_glyphsMadeCount; i++) *g_glyphsMade[i] = nullptr;
    g_glyphsMadeCount = 0;
    g_glyphOwner = nullptr;
    return 0;
}

int latexFontMetric(FmtInfo *, int font, int level, int which)
{
    if (!g_fonts || which < 0 || which > LATEX_METRICS) return 0;
    return g_fonts->metric[levelOf(level)][fontIndex(font)][which];
}

int latexCharWidth(FmtInfo *, int ch, int font, int level)
{
    if (!g_fonts) return 0;
    return g_fonts->charWidth[levelOf(level)][fontIndex(font)][ch & 0xFF];
}

int16_t latexStringExtent(FmtInfo *, const char *text, int font, int level, Box *box)
{
    if (!g_fonts || !box) return 0;
    const int i = fontIndex(font);
    level = levelOf(level);
    /* Summed unscaled and scaled once, as a word is measured in the font.
       A text whose bytes the font has no glyph for (an emoji, an arrow:
       UTF-8 bytes outside the AFM encoding) still takes a hundredth of a
       point, so that it keeps its place before what follows it and lies
       inside the window of the line it is on. */
    box->width = scaled(text ? textWidth(g_fonts->fonts[i], text) : 0, level);
    if (box->width == 0 && text && *text) box->width = 1;
    box->height = g_fonts->metric[level][i][0];
    box->ascent = g_fonts->metric[level][i][1];
    return 0;
}

Box *latexGlyphBox(FmtInfo *ctx, int code, int level)
{
    level = levelOf(level);
    if (code >= GLYPH_FIRST && code <= GLYPH_LAST_FIXED) {
        if (!g_fonts) return nullptr;
        if (!g_glyphOwner) g_glyphOwner = ctx;
        if (ctx == g_glyphOwner) {
            Box *&cached = g_glyphCache[level][code - GLYPH_FIRST];
            if (!cached) {
                Box *glyph = &g_glyphStore[level][code - GLYPH_FIRST];
                *glyph = glyphTemplate(code, level);
                g_glyphsMade[g_glyphsMadeCount++] = &cached;
                cached = glyph;
            }
            return cached;
        }
        Box *glyph = allocBox(ctx, code, level);
        if (glyph) measureFixedGlyph(glyph, code, level);
        return glyph;
    }
    Box *glyph = allocBox(ctx, code, level);
    if (!glyph) return nullptr;
    glyph->width = 1;
    glyph->height = 0;
    glyph->ascent = 0;
    glyph->length = 0;
    return glyph;
}

int latexStretchySize(FmtInfo *ctx, Box *box, int level, int size)
{
    box->length = size;
    box->height = size;
    box->ascent = size / 2;
    switch (box->kind) {
    case GLYPH_INTEGRAL: box->width = latexCharWidth(ctx, 243, XPP_STYLE_SYMBOL, level); break;
    case GLYPH_SLASH:
        box->width = size;
        if (size == 2) box->ascent = 2;
        break;
    case GLYPH_SUM_SIGN: case GLYPH_PRODUCT_SIGN: box->width = size; break;
    case GLYPH_LEFT_BAR: case GLYPH_RIGHT_BAR: case GLYPH_EVALUATION_BAR:
        box->width = latexFontMetric(ctx, 0, level, 10);
        break;
    default: break;
    }
    return box->width;
}

XPPDevice LatexDevice = {
    XPP_DEVICE_LATEX, 0, 2,
    latexBeginLayout, latexEndLayout, latexFontMetric, latexCharWidth, latexStringExtent, latexGlyphBox,
    latexStretchyMinimum, latexStretchySize, drawNothing, drawNothing, drawNothing, drawNoMark,
};
