/*
** The metafile device: layout metrics from the fonts of a reference
** context, and drawing into the page being recorded, both through the host
** layer's metafile calls (host/metafile.h).
**
** Four fonts per size level (the text face upright, italic and semibold,
** and Symbol) are made on the level's first use and kept, with their
** metrics made common, until the next call or xppMetafileFini: a layout
** asks for metrics thousands of times and a font costs a GDI object. What
** is measured often is kept too: the digit widths of the upright font and
** one box per fixed glyph and level (in the layout's area, so only for the
** call that made them). Long texts are measured in runs short enough for
** one GDI measurement.
**
** Every selection is tracked, on the reference and on the page, so that a
** font or pen is selected only when it changes; the reference gets its own
** font back when the call ends, so that the kept fonts are selected
** nowhere and can be deleted.
**
** The device data is one record for the process, as the fonts are: one
** metafile output at a time.
*/
#include "layout/metafile_device.h"

#include <string.h>

#include "core/utf8.h"
#include "layout/layout_internal.h"
#include "layout/render.h"

namespace {

enum { kFonts = 4, kLargeSymbol = kFonts, kLevels = 2, kMetrics = 11, kPens = 8 };
enum { kFaceSize = 32 };

struct FontDescription {
    char face[kFaceSize];
    uint8_t italic;
    int32_t weight;
};

struct LevelFont {
    HostMfObject gdi;
    int32_t metrics[kMetrics];
    int32_t runLength;        /* characters measured in one call */
    int32_t averageWidth;
};

struct Level {
    bool ready;
    LevelFont fonts[kFonts];
    HostMfObject largeSymbol;
    int32_t largeHeight;
    int32_t largeHalf;
    int32_t largeAscent;
    int32_t digits[10];       /* -1 until measured */
    Box *glyphs[XPP_FIXED_GLYPHS]; /* in the layout's area */
};

struct MetafileDeviceData {
    HostMfDC page;            /* being drawn into, or null */
    HostMfDC reference;
    FontDescription descriptions[kFonts];
    int32_t pointSize[kLevels];
    Level levels[kLevels];
    int32_t mode;
    double units;
    int32_t pageFont;         /* selection on the page: font (4 the large Symbol) and level, -1 none */
    int32_t pageLevel;
    int32_t referenceFont;    /* the same on the reference */
    int32_t referenceLevel;
    HostMfObject referenceOriginal; /* the reference's font before the call's first selection */
    HostMfObject pens[kPens];
    uint32_t colour;
    long measurements;
};

MetafileDeviceData g_device;
bool g_used;
int g_platform = -1;

MetafileDeviceData &device() { return g_device; }

int clampLevel(int level) { return level <= 0 ? 0 : kLevels - 1; }

/* The device font of a font or text style: keywords bold, comments italic,
   the rest upright. */
int deviceFont(int style)
{
    switch (style) {
    case XPP_STYLE_UPRIGHT: case XPP_STYLE_ITALIC: case XPP_STYLE_SYMBOL: case XPP_STYLE_BOLD: return style;
    case XPP_STYLE_KEYWORD: case XPP_STYLE_DECLARATION: case XPP_STYLE_FLOW: case XPP_STYLE_EXCEPTION:
        return XPP_STYLE_BOLD;
    case XPP_STYLE_COMMENT: return XPP_STYLE_ITALIC;
    default: return XPP_STYLE_UPRIGHT;
    }
}

int32_t truncated(double v)
{
    if (v >= INT32_MAX) return INT32_MAX;
    if (v <= INT32_MIN) return INT32_MIN;
    return (int32_t)v;
}

HostMfObject gdiOf(const Level &l, int font) { return font == kLargeSymbol ? l.largeSymbol : l.fonts[font].gdi; }

/* Selects the font into the reference unless it is there already. */
bool selectOnReference(int font, int level)
{
    MetafileDeviceData &d = device();
    if (d.referenceFont == font && d.referenceLevel == level) return true;
    HostMfObject previous = host_mf_select(d.reference, gdiOf(d.levels[level], font));
    if (!previous) return false;
    if (!d.referenceOriginal) d.referenceOriginal = previous;
    d.referenceFont = font;
    d.referenceLevel = level;
    return true;
}

/* The extent of length bytes in the font selected on the reference. */
bool measure(const char *text, int length, HostMfSize *size)
{
    device().measurements++;
    return host_mf_text_extent(device().reference, text, length, size) != 0;
}

/* Where a run of at most n characters from text must end so that no UTF-8
   character is cut (Symbol text is bytes). */
int runEnd(const char *text, int length, int n, bool bytes)
{
    if (n >= length) return length;
    if (bytes) return n;
    int end = n;
    while (end > 1 && utf8Continuation((unsigned char)text[end])) end--;
    return end;
}

} // namespace

/* ------------------------------------------------------------- levels */

namespace {

/* Takes the level's fonts out of the reference, so that they can go. */
void unselectLevel(int level)
{
    MetafileDeviceData &d = device();
    if (d.referenceLevel != level) return;
    if (d.referenceOriginal) host_mf_select(d.reference, d.referenceOriginal);
    d.referenceFont = d.referenceLevel = -1;
}

void releaseLevel(Level &l)
{
    for (LevelFont &f : l.fonts)
        if (f.gdi) host_mf_delete_object(f.gdi);
    if (l.largeSymbol) host_mf_delete_object(l.largeSymbol);
    l = Level{};
}

HostMfObject makeFont(const FontDescription &desc, int32_t height, bool symbol)
{
    HostMfFontRequest request{};
    request.face = desc.face;
    request.height = height;
    request.weight = desc.weight;
    request.italic = desc.italic;
    request.charSet = symbol ? HOST_SYMBOL_CHARSET : HOST_ANSI_CHARSET;
    request.outPrecision = symbol ? HOST_OUT_TT_ONLY_PRECIS : HOST_OUT_TT_PRECIS;
    request.quality = HOST_DEFAULT_QUALITY;
    request.pitchAndFamily = HOST_VARIABLE_PITCH | HOST_FF_ROMAN;
    return host_mf_create_font(&request);
}

/* The font's eleven metrics and run length, from the reference. */
bool readMetrics(int level, int font)
{
    MetafileDeviceData &d = device();
    LevelFont &f = d.levels[level].fonts[font];
    HostMfTextMetrics tm{};
    HostMfSize blank{}, em{};
    if (!selectOnReference(font, level) || !host_mf_text_metrics(d.reference, &tm)) return false;
    if (!measure(" ", 1, &blank) || !measure("M", 1, &em)) return false;
    const int32_t height = tm.ascent + tm.descent - tm.internalLeading;
    int32_t *m = f.metrics;
    m[0] = height;
    m[1] = height / 2;
    m[2] = tm.ascent - tm.internalLeading;
    m[3] = m[4] = blank.cx;
    m[5] = tm.aveCharWidth / 10 > 0 ? tm.aveCharWidth / 10 : 1;
    m[6] = height / 2;
    m[7] = 0;
    m[8] = -(tm.descent / 2);
    m[9] = tm.descent / 2;
    m[10] = tm.internalLeading / 5 > 0 ? tm.internalLeading / 5 : 1;
    f.runLength = em.cx > 0 && 32000 / em.cx > 0 ? 32000 / em.cx : 1;
    f.averageWidth = tm.aveCharWidth;
    return true;
}

/* The vertical metrics of the four fonts made one: the largest ascent, and
   the largest ascent plus descent as every font's height. */
void makeCommon(Level &l)
{
    int32_t ascent = 0, height = 0;
    for (const LevelFont &f : l.fonts)
        if (f.metrics[2] > ascent) ascent = f.metrics[2];
    for (const LevelFont &f : l.fonts)
        if (ascent + f.metrics[0] - f.metrics[2] > height) height = ascent + f.metrics[0] - f.metrics[2];
    for (LevelFont &f : l.fonts) {
        f.metrics[0] = height;
        f.metrics[1] = height / 2;
        f.metrics[2] = ascent;
    }
}

} // namespace

/* 0, or 2 when a font cannot be made or measured (the level stays unset,
   so the next use tries again). */
static int mfSetupLevelFonts(int level)
{
    MetafileDeviceData &d = device();
    Level &l = d.levels[level];
    if (l.ready) return 0;
    unselectLevel(level);
    releaseLevel(l);
    const int32_t point = d.pointSize[level];
    for (int font = 0; font < kFonts; font++) {
        l.fonts[font].gdi = makeFont(d.descriptions[font], -truncated(point * d.units), font == XPP_STYLE_SYMBOL);
        if (!l.fonts[font].gdi || !readMetrics(level, font)) return XPP_FONTS_UNAVAILABLE;
    }
    makeCommon(l);
    l.largeSymbol = makeFont(d.descriptions[XPP_STYLE_SYMBOL], -truncated((3 * point / 2) * d.units), true);
    HostMfTextMetrics tm{};
    if (!l.largeSymbol || !selectOnReference(kLargeSymbol, level) || !host_mf_text_metrics(d.reference, &tm))
        return XPP_FONTS_UNAVAILABLE;
    l.largeHeight = tm.ascent + tm.descent - tm.internalLeading;
    l.largeHalf = l.largeHeight / 2;
    l.largeAscent = tm.ascent - tm.internalLeading;
    for (int32_t &w : l.digits) w = -1;
    l.ready = true;
    return 0;
}

namespace {

/* The level ready for measuring, or null. */
Level *levelReady(int level)
{
    level = clampLevel(level);
    return mfSetupLevelFonts(level) == 0 ? &device().levels[level] : nullptr;
}

/* The width of length bytes in the font, in runs of its run length. */
int64_t textWidth(const char *text, int length, int font, int level)
{
    Level *l = levelReady(level);
    if (!l || length <= 0 || !selectOnReference(font, clampLevel(level))) return 0;
    const int32_t run = font == kLargeSymbol ? length : l->fonts[font].runLength;
    const bool bytes = font == XPP_STYLE_SYMBOL || font == kLargeSymbol;
    int64_t width = 0;
    for (int at = 0; at < length;) {
        const int end = at + runEnd(text + at, length - at, run, bytes);
        HostMfSize size{};
        if (measure(text + at, end - at, &size)) width += size.cx;
        at = end;
    }
    return width;
}

int32_t clampedWidth(int64_t w) { return w > LAYOUT_MAX_EXTENT ? LAYOUT_MAX_EXTENT : (int32_t)w; }

} // namespace

/* ------------------------------------------------------------ measuring */

static int mfFontMetric(FmtInfo *, int font, int level, int which)
{
    Level *l = levelReady(level);
    if (!l) return 0;
    const int32_t *m = l->fonts[deviceFont(font)].metrics;
    if (which >= 0 && which < kMetrics) return m[which];
    if (which == 11) return m[0];
    if (which == 12) return m[4] / 2;
    return 0;
}

static int mfCharWidth(FmtInfo *, int ch, int style, int level)
{
    const int font = deviceFont(style);
    Level *l = levelReady(level);
    if (!l) return 0;
    const unsigned char c = (unsigned char)ch;
    if (font != XPP_STYLE_SYMBOL && c >= 0x80) {
        /* A byte of a UTF-8 character: the first stands for the character
           at the font's average width, the others take none. */
        return utf8Continuation(c) ? 0 : l->fonts[font].averageWidth;
    }
    const bool digit = font == XPP_STYLE_UPRIGHT && c >= '0' && c <= '9';
    if (digit && l->digits[c - '0'] >= 0) return l->digits[c - '0'];
    const char text[1] = {(char)c};
    const int32_t w = (int32_t)textWidth(text, 1, font, level);
    if (digit) l->digits[c - '0'] = w;
    return w;
}

static int16_t mfStringExtent(FmtInfo *, const char *text, int style, int level, Box *leaf)
{
    const int font = deviceFont(style);
    Level *l = levelReady(level);
    leaf->width = text ? clampedWidth(textWidth(text, (int)strlen(text), font, level)) : 0;
    leaf->height = l ? l->fonts[font].metrics[0] : 0;
    leaf->ascent = l ? l->fonts[font].metrics[1] : 0;
    return 0;
}

static Box *mfGlyphBox(FmtInfo *ctx, int code, int level)
{
    level = clampLevel(level);
    if (code < GLYPH_FIRST || code > GLYPH_LAST_FIXED) {
        Box *glyph = allocBox(ctx, code, level);
        if (glyph) {
            glyph->width = 1;
            glyph->height = 0;
            glyph->ascent = 0;
        }
        return glyph;
    }
    Box *&cached = device().levels[level].glyphs[code - GLYPH_FIRST];
    if (!cached) {
        const XPPGlyph *row = typesetGlyph(code);
        Box *glyph = allocBox(ctx, code, level);
        if (!glyph) return nullptr;
        mfStringExtent(ctx, row->text, row->style, level, glyph);
        glyph->length = 0;
        cached = glyph;
    }
    return cached;
}

static int mfStretchyMinimum(FmtInfo *ctx, int code, int level)
{
    if (code >= GLYPH_STRETCHY_LPAREN && code <= GLYPH_INTEGRAL) {
        const StretchyPieces *row = stretchyPieceEntry(stretchyPieceRow(code));
        const int pieces = 2 + (row->middle ? 1 : 0);
        return pieces * mfFontMetric(ctx, row->pieceStyle, level, 0);
    }
    if (code == GLYPH_SUM_SIGN || code == GLYPH_PRODUCT_SIGN) {
        Level *l = levelReady(level);
        return l ? l->largeHeight : 0;
    }
    return 0;
}

static int mfStretchySize(FmtInfo *ctx, Box *glyph, int level, int size)
{
    glyph->length = size;
    glyph->height = size;
    glyph->ascent = size / 2;
    const int code = glyph->kind;
    if (code >= GLYPH_STRETCHY_LPAREN && code <= GLYPH_INTEGRAL) {
        const StretchyPieces *row = stretchyPieceEntry(stretchyPieceRow(code));
        const char top[1] = {(char)row->top};
        glyph->width = (int32_t)textWidth(top, 1, deviceFont(row->pieceStyle), level);
    } else if (code == GLYPH_SLASH) {
        glyph->width = size;
    } else if (code == GLYPH_SUM_SIGN || code == GLYPH_PRODUCT_SIGN) {
        const char sign[1] = {(char)stretchyWholeChar(ctx, code)};
        glyph->width = (int32_t)textWidth(sign, 1, kLargeSymbol, level);
        if (Level *l = levelReady(level)) {
            glyph->height = l->largeHeight;
            glyph->ascent = l->largeHalf;
        }
    } else if (code == GLYPH_LEFT_BAR || code == GLYPH_RIGHT_BAR || code == GLYPH_EVALUATION_BAR) {
        glyph->width = mfFontMetric(ctx, 0, level, 10);
    }
    return glyph->width;
}

/* ------------------------------------------------------------- drawing */

namespace {

/* Text with its baseline at y, in black when highlighted. */
void textAtBaseline(int x, int y, int font, int level, const char *text, int length, int highlighted)
{
    MetafileDeviceData &d = device();
    if (!d.page || length <= 0 || !levelReady(level)) return;
    level = clampLevel(level);
    if (d.pageFont != font || d.pageLevel != level) {
        if (!host_mf_select(d.page, gdiOf(d.levels[level], font))) return;
        d.pageFont = font;
        d.pageLevel = level;
    }
    const bool black = highlighted && d.colour != 0;
    if (black) host_mf_set_text_colour(d.page, 0);
    host_mf_text_out(d.page, x, y, text, length);
    if (black) host_mf_set_text_colour(d.page, d.colour);
}

/* mfTextOut: text whose top is at y. */
void mfTextOut(int x, int y, int style, int level, const char *text, int length, int highlighted)
{
    const int font = deviceFont(style);
    Level *l = levelReady(level);
    if (l) textAtBaseline(x, y + l->fonts[font].metrics[2], font, level, text, length, highlighted);
}

/* Runs draw with a solid pen of the width in the text colour selected. */
template <class Draw> void withPen(int width, Draw draw)
{
    MetafileDeviceData &d = device();
    if (!d.page) return;
    if (width < 0) width = 0;
    HostMfObject pen = width < kPens ? d.pens[width] : nullptr;
    if (!pen) {
        pen = host_mf_create_pen(HOST_PS_SOLID, width, d.colour);
        if (!pen) return;
        if (width < kPens) d.pens[width] = pen;
    }
    HostMfObject previous = host_mf_select(d.page, pen);
    if (previous) {
        draw(d.page);
        host_mf_select(d.page, previous);
    }
    if (width >= kPens) host_mf_delete_object(pen);
}

void mfLine(int x1, int y1, int x2, int y2, int width)
{
    withPen(width, [&](HostMfDC page) {
        host_mf_move_to(page, x1, y1);
        host_mf_line_to(page, x2, y2);
    });
}

int rule(int level) { return mfFontMetric(nullptr, 0, level, 10); }

/* The pieces of a tall bracket, brace or integral sign, from the top. */
void drawPieces(const Box *glyph, int x, int y, int level, int highlighted)
{
    const StretchyPieces *row = stretchyPieceEntry(stretchyPieceRow(glyph->kind));
    const int font = deviceFont(row->pieceStyle);
    const int64_t e = mfFontMetric(nullptr, font, level, 0), h = glyph->height;
    auto piece = [&](int code, int64_t baseline) {
        const char text[1] = {(char)code};
        textAtBaseline(x, (int)baseline, font, level, text, 1, highlighted);
    };
    if (row->extension && e > 0) {
        const int64_t last = 2 * (y + h) - e; /* twice y + h - e/2 */
        for (int64_t twice = 2 * y + 3 * e; twice < last; twice += e) piece(row->extension, twice / 2);
        piece(row->extension, last / 2);
    }
    if (row->middle) piece(row->middle, y + e + (h - e) / 2);
    piece(row->top, y + e);
    piece(row->bottom, y + h);
}

} // namespace

/* A box's own highlight counts as well as its parents': the renderer hands
   decorations only the flag of the box they decorate. */
static int ownHighlight(const Box *box, int highlighted) { return highlighted || (box->flags & BOX_HIGHLIGHT); }

static int mfDrawLeaf(XPPRender *, Box *leaf, int x, int y, int highlighted)
{
    highlighted = ownHighlight(leaf, highlighted);
    const char *text = leaf->text ? leaf->text : "";
    mfTextOut(x, y, leaf->style, BoxLevel(leaf), text, (int)strlen(text), highlighted);
    return 0;
}

/*
** The piece of a leaf the line shows, then a backslash after it when the
** text goes on: the run the line's split record names, or the characters
** inside the window. x is in window coordinates.
*/
static int mfDrawLeafPiece(XPPRender *render, Box *leaf, int x, int y, int highlighted)
{
    highlighted = ownHighlight(leaf, highlighted);
    const char *text = leaf->text ? leaf->text : "";
    FmtInfo *ctx = render->ctx;
    const int level = BoxLevel(leaf), style = leaf->style;
    const bool bytes = deviceFont(style) == XPP_STYLE_SYMBOL;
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
            size_t next = i + 1;
            while (!bytes && utf8Continuation((unsigned char)text[next])) next++;
            for (size_t k = i; k < next; k++) *w += mfCharWidth(ctx, (unsigned char)text[k], style, level);
            return next;
        };
        size_t pos = 0;
        while (text[pos] && x + skipped < render->clipLeft) pos = advance(pos, &skipped);
        start = pos;
        while (text[pos] && x + skipped + width < render->clipRight) pos = advance(pos, &width);
        end = pos;
    }
    const bool empty = end == start, reachesEnd = text[end] == '\0';
    const bool endsLine = !empty && text[end - 1] == '\n';
    const size_t shown = endsLine ? end - 1 : end;
    if (endsLine) width -= mfCharWidth(ctx, '\n', style, level);
    const int64_t left = x + skipped - render->shift;
    mfTextOut((int)left, y, style, level, text + start, (int)(shown - start), highlighted);
    if (!empty && !reachesEnd && !endsLine) mfTextOut((int)(left + width), y, 0, level, "\\", 1, highlighted);
    return 0;
}

static int mfDrawGlyph(XPPRender *, Box *glyph, int x, int y, int highlighted)
{
    highlighted = ownHighlight(glyph, highlighted);
    const int code = glyph->kind, level = clampLevel(BoxLevel(glyph));
    if (const XPPGlyph *row = typesetGlyph(code)) {
        /* The spaces around a sign only place it, and a classic metafile
           keeps no advances: a reader without the Symbol font gives them
           its own width and pushes the sign onto what follows. So the sign
           alone is drawn, where the spaces would have put it. */
        const char *text = row->text;
        int first = 0, end = (int)strlen(text);
        while (first < end && text[first] == ' ') first++;
        while (end > first && text[end - 1] == ' ') end--;
        const int space = mfFontMetric(nullptr, row->style, level, 3);
        mfTextOut(x + first * space, y, row->style, level, text + first, end - first, highlighted);
        return 0;
    }
    const int w = glyph->width, h = glyph->height, n = glyph->length;
    switch (code) {
    case GLYPH_FRACTION_BAR: case GLYPH_UNDERLINE:
        mfLine(x, y, x + n, y, rule(level));
        break;
    case GLYPH_RADICAL: {
        const int hook = glyph->hook;
        const HostMfPoint points[5] = {{x + n, y},
                                       {x + 2 * hook, y},
                                       {x + hook, y + h},
                                       {x + hook / 2, y + glyph->ascent},
                                       {x, y + glyph->ascent + hook / 2}};
        withPen(rule(level), [&](HostMfDC page) { host_mf_polyline(page, points, 5); });
        break;
    }
    case GLYPH_TEXT_BOX:
        if (glyph->text) mfTextOut(x, y, glyph->style, level, glyph->text, (int)strlen(glyph->text), highlighted);
        break;
    case GLYPH_SLASH:
        mfLine(x + w / 5, y + h, x + 4 * w / 5, y, rule(level));
        break;
    case GLYPH_SUM_SIGN: case GLYPH_PRODUCT_SIGN: {
        Level *l = levelReady(level);
        const char sign[1] = {(char)stretchyWholeChar(nullptr, code)};
        if (l) textAtBaseline(x, y + l->largeAscent, kLargeSymbol, level, sign, 1, highlighted);
        break;
    }
    case GLYPH_LEFT_BAR: case GLYPH_RIGHT_BAR: case GLYPH_EVALUATION_BAR:
        mfLine(x, y, x, y + h, rule(level));
        break;
    default:
        if (code >= GLYPH_STRETCHY_LPAREN && code <= GLYPH_INTEGRAL) drawPieces(glyph, x, y, level, highlighted);
        break;
    }
    return 0;
}

static int mfDrawOverrunMark(XPPRender *, int, int, int, int) { return 0; }

/* ------------------------------------------------------------ layout */

static int mfBeginLayout(FmtInfo *ctx, const XPPArgs *args)
{
    MetafileDeviceData &d = device();
    const double u = d.units != 0 ? d.units : 1;
    XPPArgs defaults;
    if (!args) {
        DefaultXPPArgs(1, &defaults, nullptr);
        args = &defaults;
    }
    copyInXPPArgs(ctx, args);
    ctx->pageWidth = truncated(ctx->pageWidth * u);
    ctx->pageHeight = truncated(ctx->pageHeight * u);
    ctx->firstIndent = truncated(ctx->firstIndent * u);
    ctx->continuationIndent = truncated(ctx->continuationIndent * u);
    ctx->lineSpacing = truncated(ctx->lineSpacing * u);
    ctx->baseLevel = 0;
    if (ctx->levels != 1 && ctx->levels != 2) ctx->levels = 2;
    ctx->splitReserve = truncated(30 * u);
    const int32_t indent = ctx->firstIndent > ctx->continuationIndent ? ctx->firstIndent : ctx->continuationIndent;
    ctx->maxConstructWidth = truncated((double)ctx->pageWidth - indent - ctx->splitReserve);
    /* The glyph boxes of an earlier layout lived in an area freed since. */
    for (Level &l : d.levels)
        for (Box *&glyph : l.glyphs) glyph = nullptr;
    if (int failed = mfSetupLevelFonts(0)) {
        ctx->errorCode = (XPPErrorCode)failed;
        return failed;
    }
    ctx->indentamount = truncated((double)ctx->indentamount * mfCharWidth(ctx, 'x', 0, 0));
    return 0;
}

static int mfEndLayout(FmtInfo *) { return 0; }

XPPDevice MetafileDevice = {
    XPP_DEVICE_METAFILE, 0, 1,
    mfBeginLayout, mfEndLayout, mfFontMetric, mfCharWidth, mfStringExtent, mfGlyphBox,
    mfStretchyMinimum, mfStretchySize, mfDrawLeaf, mfDrawLeafPiece, mfDrawGlyph, mfDrawOverrunMark,
};

/* ------------------------------------------------------- for the driver */

double metafileUnitsPerPoint(HostMfDC reference, int mode)
{
    switch (mode) {
    case HOST_MM_TEXT: return host_mf_logpixels_y(reference) / 72.0;
    case HOST_MM_LOMETRIC: return 3.528;
    case HOST_MM_HIMETRIC: return 35.28;
    case HOST_MM_LOENGLISH: return 1.389;
    case HOST_MM_HIENGLISH: return 13.89;
    case HOST_MM_TWIPS: return 20;
    default: return 1;
    }
}

int metafileDefaultMode(void)
{
    if (g_platform < 0) g_platform = host_mf_platform();
    return g_platform == HOST_MF_PLATFORM_NT ? HOST_MM_LOMETRIC : HOST_MM_TWIPS;
}

void metafileForgetPlatform(void) { g_platform = -1; }

extern "C" void xppMetafileFini(void)
{
    MetafileDeviceData &d = device();
    for (Level &l : d.levels) releaseLevel(l);
    for (HostMfObject &pen : d.pens) {
        if (pen) host_mf_delete_object(pen);
        pen = nullptr;
    }
    d.referenceFont = d.referenceLevel = d.pageFont = d.pageLevel = -1;
}

void metafileDeviceStart(FmtInfo *ctx, const XPPArgs *args, HostMfDC reference, int mode, uint32_t colour)
{
    if (g_used) xppMetafileFini();
    g_used = true;
    MetafileDeviceData &d = device();
    d = MetafileDeviceData{};
    const char *face = args && args->fontFace ? args->fontFace : "Times New Roman";
    const struct {
        const char *face;
        uint8_t italic;
        int32_t weight;
    } fonts[kFonts] = {{face, 0, 400}, {face, 1, 400}, {"Symbol", 0, 400}, {face, 0, 600}};
    for (int i = 0; i < kFonts; i++) {
        FontDescription &desc = d.descriptions[i];
        size_t n = strlen(fonts[i].face);
        n = utf8Cut(fonts[i].face, n, kFaceSize - 1);
        memcpy(desc.face, fonts[i].face, n);
        desc.italic = fonts[i].italic;
        desc.weight = fonts[i].weight;
    }
    d.mode = mode;
    d.units = metafileUnitsPerPoint(reference, mode);
    if (d.units == 0) d.units = 1;
    /* A font taller than a metafile coordinate reaches makes every page too
       large (4), whatever the expression: a larger point size (any int a
       caller passes) is held just past that, where the sizes and metrics
       made from it stay far inside an int. */
    const double largest = 32768 / d.units + 1;
    const int32_t asked = args && args->fontSize > 0 ? args->fontSize : 12;
    const int32_t point = asked > largest ? (int32_t)largest : asked;
    d.pointSize[0] = point;
    d.pointSize[1] = 2 * point / 3 >= 4 ? 2 * point / 3 : 4;
    d.colour = colour;
    d.reference = reference;
    d.pageFont = d.pageLevel = d.referenceFont = d.referenceLevel = -1;
    ctx->deviceData = &d;
}

void metafileDeviceDrawOn(HostMfDC page)
{
    MetafileDeviceData &d = device();
    d.page = page;
    d.pageFont = d.pageLevel = -1;
}

void metafileDeviceRestoreReference(void)
{
    MetafileDeviceData &d = device();
    if (d.reference && d.referenceOriginal) host_mf_select(d.reference, d.referenceOriginal);
    d.referenceOriginal = nullptr;
    d.referenceFont = d.referenceLevel = -1;
}

double metafileDeviceUnits(void) { return device().units; }

long metafileMeasurements(void) { return device().measurements; }
