/*
** The metafile recorder behind the POSIX host layer: contexts, fonts and
** pens as GDI has them, written out as WMF or EMF records, little-endian.
**
** Its shape follows three facts of the formats. A classic metafile has no
** stock objects and a table of object slots instead: each recording context
** keeps that table itself, writes a creation record the first time an object
** is selected into it, reuses the lowest freed slot, and gives stock objects
** a slot of their own the first time they are selected back, so "restore the
** previous pen" is a selection of that slot. Its fields are 16 bits wide: a
** value that does not fit is refused before anything is written. An enhanced
** metafile names stock objects as 0x80000000 | index, holds UTF-16 text and
** wants an advance per character, which come from the AFM widths scaled to
** the font's em, rounded on the running sum so they add up to the extent.
**
** Text faces map to tmr, tmi and tmb.afm by weight and slant, the Symbol face
** (or any font of the symbol character set) to sym.afm. Text faces are
** measured by glyph name through one table of the ANSI code page (cp1252),
** which also gives each character its byte in a classic metafile; a
** character without a glyph there is measured as half an em and written as
** "?" into a classic metafile, which cannot hold it.
**
** Memory that runs out is a failure, as GDI's calls report it, not an
** exception: the layer's calls are C. A recording that lost a record that
** way is incomplete, so it cannot be closed into a page, and nothing a
** failed call made is left behind.
*/
#include "host/metafile_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "layout/afm.h"

struct HostMfGdiObject {
    enum Kind { Font, Pen } kind;
    explicit HostMfGdiObject(Kind k) : kind(k) {}
    int stock = -1;             /* the stock index, or -1 */
    /* Font */
    std::string face;
    HostMfFontRequest request{};
    /* Pen */
    int style = 0;
    int width = 0;
    uint32_t colour = 0;
};

struct HostMfContext {
    int kind = 0;               /* 0 reference, HOST_MF_WMF, HOST_MF_EMF */
    int mapMode = HOST_MM_TEXT;
    HostMfGdiObject *font;
    HostMfGdiObject *pen;
    /* Recording */
    std::vector<unsigned char> bytes;
    uint32_t records = 0;
    uint32_t largestRecord = 0; /* WMF: in 16-bit words */
    std::vector<HostMfGdiObject *> slots; /* null: free */
    size_t slotsUsed = 0;       /* the table's high-water mark */
    HostMfRect frame{};
    uint32_t headerSize = 0;    /* EMF: the header record, description included */
    bool lost = false;          /* a record could not be made for want of memory */
};

namespace {

/* ------------------------------------------------------------- constants */

/* WMF record functions. */
enum : uint16_t {
    META_EOF = 0x0000,
    META_SETBKMODE = 0x0102,
    META_SETMAPMODE = 0x0103,
    META_SETTEXTALIGN = 0x012E,
    META_SELECTOBJECT = 0x012D,
    META_DELETEOBJECT = 0x01F0,
    META_SETTEXTCOLOR = 0x0209,
    META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C,
    META_SETVIEWPORTEXT = 0x020E,
    META_LINETO = 0x0213,
    META_MOVETO = 0x0214,
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB,
    META_POLYLINE = 0x0325,
    META_TEXTOUT = 0x0521
};

/* EMF record types. */
enum : uint32_t {
    EMR_HEADER = 1,
    EMR_POLYLINE = 4,
    EMR_SETWINDOWEXTEX = 9,
    EMR_SETWINDOWORGEX = 10,
    EMR_SETVIEWPORTEXTEX = 11,
    EMR_EOF = 14,
    EMR_SETMAPMODE = 17,
    EMR_SETBKMODE = 18,
    EMR_SETTEXTALIGN = 22,
    EMR_SETTEXTCOLOR = 24,
    EMR_MOVETOEX = 27,
    EMR_SELECTOBJECT = 37,
    EMR_CREATEPEN = 38,
    EMR_DELETEOBJECT = 40,
    EMR_LINETO = 54,
    EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTW = 84,
    EMR_POLYLINE16 = 87
};

const uint32_t kStockFlag = 0x80000000u;
const size_t kEmfHeaderSize = 108;
const size_t kWmfHeaderSize = 18;
const int kFaceChars = 32;      /* LOGFONT face, NUL included */

/* The reference context: a 96-dpi screen of 1024 x 768 dots, 271 x 203 mm. */
const int kDpi = 96;
const int32_t kDeviceWidth = 1024, kDeviceHeight = 768;
const int32_t kDeviceWidthMm = 271, kDeviceHeightMm = 203;

HostMfGdiObject makeStockPen(int index, uint32_t colour)
{
    HostMfGdiObject pen(HostMfGdiObject::Pen);
    pen.stock = index;
    pen.colour = colour;
    return pen;
}

HostMfGdiObject makeStockFont()
{
    HostMfGdiObject font(HostMfGdiObject::Font);
    font.stock = HOST_SYSTEM_FONT;
    font.face = "System";
    font.request.height = 16;
    font.request.weight = HOST_FW_BOLD;
    font.request.pitchAndFamily = HOST_VARIABLE_PITCH | HOST_FF_SWISS;
    return font;
}

HostMfGdiObject g_whitePen = makeStockPen(HOST_WHITE_PEN, 0xFFFFFF);
HostMfGdiObject g_blackPen = makeStockPen(HOST_BLACK_PEN, 0);
HostMfGdiObject g_systemFont = makeStockFont();

/* Every live context, so that deleting an object finds where it is selected
   or recorded. */
std::vector<HostMfContext *> g_contexts;

bool fits16(int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; }
bool fitsU16(int64_t v) { return v >= 0 && v <= UINT16_MAX; }

/* ------------------------------------------------ characters and glyphs */

/*
** The ANSI code page (cp1252) from 0x20 to 0xFF with the glyph name of each
** byte; the bytes 0x80-0x9F carry the characters below, the others are their
** own code points. Null: no character.
*/
const char *const kAnsiGlyphs[224] = {
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash",
    "zero", "one", "two", "three", "four", "five", "six", "seven",
    "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question",
    "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",
    "grave", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z",
    "braceleft", "bar", "braceright", "asciitilde", nullptr,
    /* 0x80 */
    "Euro", nullptr, "quotesinglbase", "florin", "quotedblbase", "ellipsis", "dagger", "daggerdbl",
    "circumflex", "perthousand", "Scaron", "guilsinglleft", "OE", nullptr, "Zcaron", nullptr,
    nullptr, "quoteleft", "quoteright", "quotedblleft", "quotedblright", "bullet", "endash", "emdash",
    "tilde", "trademark", "scaron", "guilsinglright", "oe", nullptr, "zcaron", "Ydieresis",
    /* 0xA0 */
    "space", "exclamdown", "cent", "sterling", "currency", "yen", "brokenbar", "section",
    "dieresis", "copyright", "ordfeminine", "guillemotleft", "logicalnot", "hyphen", "registered", "macron",
    "degree", "plusminus", "twosuperior", "threesuperior", "acute", "mu", "paragraph", "periodcentered",
    "cedilla", "onesuperior", "ordmasculine", "guillemotright", "onequarter", "onehalf", "threequarters",
    "questiondown",
    "Agrave", "Aacute", "Acircumflex", "Atilde", "Adieresis", "Aring", "AE", "Ccedilla",
    "Egrave", "Eacute", "Ecircumflex", "Edieresis", "Igrave", "Iacute", "Icircumflex", "Idieresis",
    "Eth", "Ntilde", "Ograve", "Oacute", "Ocircumflex", "Otilde", "Odieresis", "multiply",
    "Oslash", "Ugrave", "Uacute", "Ucircumflex", "Udieresis", "Yacute", "Thorn", "germandbls",
    "agrave", "aacute", "acircumflex", "atilde", "adieresis", "aring", "ae", "ccedilla",
    "egrave", "eacute", "ecircumflex", "edieresis", "igrave", "iacute", "icircumflex", "idieresis",
    "eth", "ntilde", "ograve", "oacute", "ocircumflex", "otilde", "odieresis", "divide",
    "oslash", "ugrave", "uacute", "ucircumflex", "udieresis", "yacute", "thorn", "ydieresis",
};

/* The characters of the bytes 0x80-0x9F (0: none). */
const uint16_t kAnsiHigh[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,
    0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A,
    0x0153, 0, 0x017E, 0x0178,
};

/* The cp1252 byte of a character, or 0 when it has none. */
unsigned ansiByte(uint32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return cp;
    for (unsigned i = 0; i < 32; ++i)
        if (kAnsiHigh[i] && kAnsiHigh[i] == cp) return 0x80 + i;
    return 0;
}

/* The next character of UTF-8 text; a malformed byte is U+FFFD on its own. */
uint32_t nextUtf8(const unsigned char *&p, const unsigned char *end)
{
    unsigned c = *p++;
    if (c < 0x80) return c;
    int more = c >= 0xF5 ? -1 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : -1;
    if (more < 0 || end - p < more) return 0xFFFD;
    uint32_t cp = c & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    static const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < least[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    p += more;
    return cp;
}

/* ------------------------------------------------------------------ faces */

enum { FACE_ROMAN, FACE_ITALIC, FACE_BOLD, FACE_SYMBOL, FACE_COUNT };
const char *const kFaceFiles[FACE_COUNT] = {"tmr.afm", "tmi.afm", "tmb.afm", "sym.afm"};
const int32_t kNoGlyph = -1;
const int32_t kMissingWidth = 500; /* half an em, for characters the face lacks */

/* A face's metrics in 1/1000 em: the bounding box and the width of each
   byte (cp1252 bytes for text faces, Symbol codes for the Symbol face). */
struct Face {
    bool loaded = false;
    int32_t top = 0;
    int32_t bottom = 0;
    int32_t widths[256];
};
Face g_faces[FACE_COUNT];
std::string g_facesFolder; /* the AFM folder the loaded faces came from */

/* Reads a face once per AFM folder; a face that cannot be read is tried
   again by the next font that needs it. */
const Face *loadFace(int index)
{
    if (g_facesFolder != AFMSearchPath()) {
        for (Face &f : g_faces) f.loaded = false;
        g_facesFolder = AFMSearchPath();
    }
    Face &face = g_faces[index];
    if (face.loaded) return &face;
    AFMFontInfo *info = AFMOpenFontParts(kFaceFiles[index], AFM_GLOBAL_INFO | AFM_CHAR_METRICS);
    if (!info) return nullptr;
    std::unique_ptr<AFMFontInfo, void (*)(AFMFontInfo *)> held(info, AFMFreeFontInfo);
    std::fill(std::begin(face.widths), std::end(face.widths), kNoGlyph);
    face.top = info->gfi->fontBBox.top;
    face.bottom = info->gfi->fontBBox.bottom;
    if (index == FACE_SYMBOL) {
        for (int32_t i = 0; i < info->numOfChars; ++i) {
            const AFMCharMetricInfo &c = info->cmi[i];
            if (c.code >= 0 && c.code <= 255) face.widths[c.code] = c.wx;
        }
    } else {
        std::map<std::string, int32_t> byName;
        for (int32_t i = 0; i < info->numOfChars; ++i)
            if (info->cmi[i].name) byName.emplace(info->cmi[i].name, info->cmi[i].wx);
        for (int b = 0; b < 0x20; ++b) face.widths[b] = 0;
        for (int b = 0x20; b < 256; ++b) {
            const char *glyph = kAnsiGlyphs[b - 0x20];
            auto it = glyph ? byName.find(glyph) : byName.end();
            if (it != byName.end()) face.widths[b] = it->second;
        }
    }
    face.loaded = true;
    return &face;
}

bool isSymbolFont(const HostMfGdiObject *font)
{
    const std::string &face = font->face;
    return font->request.charSet == HOST_SYMBOL_CHARSET ||
           (face.size() == 6 && std::equal(face.begin(), face.end(), "symbol", [](char a, char b) {
                return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
            }));
}

int faceIndex(const HostMfGdiObject *font)
{
    if (isSymbolFont(font)) return FACE_SYMBOL;
    if (font->request.weight >= 600) return FACE_BOLD;
    return font->request.italic ? FACE_ITALIC : FACE_ROMAN;
}

/* Twelve points in a mapping mode's logical units: the size of a font of
   height 0. */
double defaultEm(int mapMode)
{
    switch (mapMode) {
    case HOST_MM_LOMETRIC: return 12 * 254.0 / 72;
    case HOST_MM_HIMETRIC: return 12 * 2540.0 / 72;
    case HOST_MM_LOENGLISH: return 12 * 100.0 / 72;
    case HOST_MM_HIENGLISH: return 12 * 1000.0 / 72;
    case HOST_MM_TWIPS: return 240;
    default: return 12.0 * kDpi / 72;
    }
}

/* The font's em in logical units, from LOGFONT's height. */
double emOf(const HostMfGdiObject *font, const Face *face, int mapMode)
{
    int32_t h = font->request.height;
    if (h < 0) return -double(h);
    if (h == 0) return defaultEm(mapMode);
    int32_t cell = face->top - face->bottom;
    return cell > 0 ? h * 1000.0 / cell : h;
}

int32_t scaled(double thousandths, double em) { return int32_t(std::lround(thousandths * em / 1000)); }

/* Text as a face shows it: UTF-16 units with the advance of each in 1/1000
   em (0 for the second half of a pair), and the bytes of a classic metafile. */
struct Run {
    std::vector<uint16_t> units;
    std::vector<int32_t> advances;
    std::string ansi;
    int64_t total = 0;
};

Run shape(const Face *face, bool symbol, const char *text, int length)
{
    Run run;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = p + length;
    while (p < end) {
        if (symbol) {
            unsigned byte = *p++;
            int32_t w = face->widths[byte] == kNoGlyph ? kMissingWidth : face->widths[byte];
            run.units.push_back(uint16_t(byte));
            run.advances.push_back(w);
            run.ansi += char(byte);
            run.total += w;
            continue;
        }
        uint32_t cp = nextUtf8(p, end);
        unsigned byte = ansiByte(cp);
        int32_t w = byte ? face->widths[byte] : kNoGlyph;
        if (w == kNoGlyph) w = kMissingWidth;
        run.ansi += byte ? char(byte) : '?';
        run.total += w;
        if (cp >= 0x10000) {
            run.units.push_back(uint16_t(0xD800 + ((cp - 0x10000) >> 10)));
            run.units.push_back(uint16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            run.advances.push_back(w);
            run.advances.push_back(0);
        } else {
            run.units.push_back(uint16_t(cp));
            run.advances.push_back(w);
        }
    }
    return run;
}

/* The advance of the text as shape gives it, had without memory: a
   measurement does not fail for want of it. */
int64_t totalAdvance(const Face *face, bool symbol, const char *text, int length)
{
    int64_t total = 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = p + length;
    while (p < end) {
        unsigned byte = symbol ? *p++ : ansiByte(nextUtf8(p, end));
        int32_t w = symbol || byte ? face->widths[byte] : kNoGlyph;
        total += w == kNoGlyph ? kMissingWidth : w;
    }
    return total;
}

struct FontMetrics {
    const Face *face;
    double em;
    HostMfTextMetrics tm;
};

bool metricsOf(const HostMfContext *dc, FontMetrics &m)
{
    const HostMfGdiObject *font = dc->font;
    m.face = loadFace(faceIndex(font));
    if (!m.face) return false;
    m.em = emOf(font, m.face, dc->mapMode);
    m.tm.ascent = scaled(m.face->top, m.em);
    m.tm.descent = scaled(-m.face->bottom, m.em);
    m.tm.internalLeading = m.tm.ascent + m.tm.descent - int32_t(std::lround(m.em));
    int32_t x = m.face->widths[int('x')] == kNoGlyph ? kMissingWidth : m.face->widths[int('x')];
    m.tm.aveCharWidth = scaled(x, m.em);
    return true;
}

/* ------------------------------------------------------------ recording */

void put16(std::vector<unsigned char> &b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<unsigned char> &b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void patch32(std::vector<unsigned char> &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void patch16(std::vector<unsigned char> &b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

bool recording(const HostMfContext *dc) { return dc && dc->kind != 0; }
bool live(HostMfContext *dc)
{
    return dc && std::find(g_contexts.begin(), g_contexts.end(), dc) != g_contexts.end();
}

/* A WMF record of 16-bit parameters, which the caller has checked. */
bool wmf(HostMfContext *dc, uint16_t function, const std::vector<uint16_t> &params)
{
    uint64_t words = 3 + uint64_t(params.size());
    if (dc->bytes.size() + words * 2 > UINT32_MAX) return false;
    put32(dc->bytes, uint32_t(words));
    put16(dc->bytes, function);
    for (uint16_t w : params) put16(dc->bytes, w);
    dc->largestRecord = std::max(dc->largestRecord, uint32_t(words));
    ++dc->records;
    return true;
}

/* An EMF record of the payload. */
bool emf(HostMfContext *dc, uint32_t type, const std::vector<unsigned char> &payload)
{
    uint64_t size = 8 + uint64_t(payload.size());
    if (dc->bytes.size() + size > UINT32_MAX) return false;
    put32(dc->bytes, type);
    put32(dc->bytes, uint32_t(size));
    dc->bytes.insert(dc->bytes.end(), payload.begin(), payload.end());
    ++dc->records;
    return true;
}

std::vector<unsigned char> words32(std::initializer_list<int64_t> values)
{
    std::vector<unsigned char> b;
    for (int64_t v : values) put32(b, uint32_t(v));
    return b;
}

/* A state record of one value in both formats; a reference context records
   nothing and succeeds. */
int stateRecord(HostMfContext *dc, uint16_t wmfFunction, uint32_t emfType, int64_t value, bool reserved)
{
    if (!live(dc)) return 0;
    if (!recording(dc)) return 1;
    if (dc->kind == HOST_MF_EMF) return emf(dc, emfType, words32({value}));
    if (!fitsU16(value)) return false;
    std::vector<uint16_t> params{uint16_t(value)};
    if (reserved) params.push_back(0);
    return wmf(dc, wmfFunction, params);
}

/* A record of one point, which WMF writes y first. */
int pointRecord(HostMfContext *dc, uint16_t wmfFunction, uint32_t emfType, int x, int y)
{
    if (!live(dc)) return 0;
    if (!recording(dc)) return 1;
    if (dc->kind == HOST_MF_EMF) return emf(dc, emfType, words32({x, y}));
    if (!fits16(x) || !fits16(y)) return false;
    return wmf(dc, wmfFunction, {uint16_t(y), uint16_t(x)});
}

/* The face in the byte form a record holds: cp1252 for WMF. */
std::string ansiText(const std::string &utf8)
{
    std::string out;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const unsigned char *end = p + utf8.size();
    while (p < end) {
        unsigned byte = ansiByte(nextUtf8(p, end));
        out += byte ? char(byte) : '?';
    }
    return out;
}

std::vector<uint16_t> utf16Text(const std::string &utf8)
{
    std::vector<uint16_t> out;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const unsigned char *end = p + utf8.size();
    while (p < end) {
        uint32_t cp = nextUtf8(p, end);
        if (cp >= 0x10000) {
            out.push_back(uint16_t(0xD800 + ((cp - 0x10000) >> 10)));
            cp = 0xDC00 + ((cp - 0x10000) & 0x3FF);
        }
        out.push_back(uint16_t(cp));
    }
    return out;
}

bool createRecord(HostMfContext *dc, HostMfGdiObject *object, uint32_t slot)
{
    if (object->kind == HostMfGdiObject::Pen) {
        if (dc->kind == HOST_MF_EMF)
            return emf(dc, EMR_CREATEPEN, words32({slot, object->style, object->width, 0, object->colour}));
        if (!fitsU16(object->style) || !fits16(object->width)) return false;
        return wmf(dc, META_CREATEPENINDIRECT,
                   {uint16_t(object->style), uint16_t(object->width), 0, uint16_t(object->colour & 0xFFFF),
                    uint16_t(object->colour >> 16)});
    }
    const HostMfFontRequest &s = object->request;
    if (dc->kind == HOST_MF_EMF) {
        std::vector<unsigned char> b = words32({slot, s.height, 0, 0, 0, s.weight});
        for (unsigned v : {unsigned(s.italic), 0u, 0u, unsigned(s.charSet), unsigned(s.outPrecision), 0u,
                           unsigned(s.quality), unsigned(s.pitchAndFamily)})
            b.push_back(uint8_t(v));
        std::vector<uint16_t> face = utf16Text(object->face);
        face.resize(kFaceChars - 1);
        face.push_back(0);
        for (uint16_t u : face) put16(b, u);
        return emf(dc, EMR_EXTCREATEFONTINDIRECTW, b);
    }
    if (!fits16(s.height) || !fits16(s.weight)) return false;
    std::string face = ansiText(object->face);
    face.resize(kFaceChars, '\0');
    face[kFaceChars - 1] = '\0';
    std::vector<uint16_t> p{uint16_t(s.height), 0, 0, 0, uint16_t(s.weight), uint16_t(s.italic),
                            uint16_t(s.charSet << 8), uint16_t(s.outPrecision),
                            uint16_t(s.quality | (s.pitchAndFamily << 8))};
    for (int i = 0; i < kFaceChars; i += 2)
        p.push_back(uint16_t(uint8_t(face[i]) | (uint8_t(face[i + 1]) << 8)));
    return wmf(dc, META_CREATEFONTINDIRECT, p);
}

/* The table index of an object in a recording context, created there on
   first use in the lowest free slot; -1 when its record cannot be written.
   EMF indexes count from 1 (0 is the metafile itself). */
int64_t slotOf(HostMfContext *dc, HostMfGdiObject *object)
{
    uint32_t base = dc->kind == HOST_MF_EMF ? 1 : 0;
    auto found = std::find(dc->slots.begin(), dc->slots.end(), object);
    if (found != dc->slots.end()) return base + (found - dc->slots.begin());
    auto free = std::find(dc->slots.begin(), dc->slots.end(), nullptr);
    size_t index = free - dc->slots.begin();
    if (dc->kind == HOST_MF_WMF && index > UINT16_MAX) return -1;
    if (!createRecord(dc, object, uint32_t(base + index))) return -1;
    if (free == dc->slots.end())
        dc->slots.push_back(object);
    else
        *free = object;
    dc->slotsUsed = std::max(dc->slotsUsed, dc->slots.size());
    return base + index;
}

HostMfContext *newContext(int kind, std::vector<unsigned char> bytes = {})
{
    std::unique_ptr<HostMfContext> dc(new HostMfContext);
    dc->kind = kind;
    dc->font = &g_systemFont;
    dc->pen = &g_blackPen;
    dc->bytes.swap(bytes);
    g_contexts.push_back(dc.get());
    return dc.release();
}

void freeContext(HostMfContext *dc)
{
    g_contexts.erase(std::remove(g_contexts.begin(), g_contexts.end(), dc), g_contexts.end());
    delete dc;
}


} // namespace

namespace mfw {

HostMfDC screen_context() { return newContext(0); }

int delete_context(HostMfDC dc)
{
    if (!live(dc)) return 0;
    freeContext(dc);
    return 1;
}

int set_map_mode(HostMfDC dc, int mode)
{
    if (!live(dc) || mode < HOST_MM_TEXT || mode > HOST_MM_ANISOTROPIC) return 0;
    if (!stateRecord(dc, META_SETMAPMODE, EMR_SETMAPMODE, mode, false)) return 0;
    int previous = dc->mapMode;
    dc->mapMode = mode;
    return previous;
}

int logpixels_y(HostMfDC dc) { return live(dc) ? kDpi : 0; }

int device_size(HostMfDC dc, HostMfSize *dots, HostMfSize *millimetres)
{
    if (!live(dc) || !dots || !millimetres) return 0;
    *dots = {kDeviceWidth, kDeviceHeight};
    *millimetres = {kDeviceWidthMm, kDeviceHeightMm};
    return 1;
}

HostMfObject create_font(const HostMfFontRequest *request)
{
    if (!request) return nullptr;
    std::unique_ptr<HostMfGdiObject> font(new HostMfGdiObject(HostMfGdiObject::Font));
    font->request = *request;
    font->face = request->face ? request->face : "";
    font->request.face = nullptr;
    if (!loadFace(faceIndex(font.get()))) return nullptr;
    return font.release();
}

HostMfObject create_pen(int style, int width, uint32_t colour)
{
    HostMfGdiObject *pen = new HostMfGdiObject(HostMfGdiObject::Pen);
    pen->style = style;
    pen->width = width < 0 ? 0 : width;
    pen->colour = colour;
    return pen;
}

HostMfObject stock_object(int index)
{
    switch (index) {
    case HOST_WHITE_PEN: return &g_whitePen;
    case HOST_BLACK_PEN: return &g_blackPen;
    case HOST_SYSTEM_FONT: return &g_systemFont;
    default: return nullptr;
    }
}

HostMfObject select(HostMfDC dc, HostMfObject object)
{
    if (!live(dc) || !object) return nullptr;
    HostMfGdiObject *&current = object->kind == HostMfGdiObject::Font ? dc->font : dc->pen;
    if (recording(dc)) {
        bool ok;
        if (dc->kind == HOST_MF_EMF && object->stock >= 0) {
            ok = emf(dc, EMR_SELECTOBJECT, words32({kStockFlag | uint32_t(object->stock)}));
        } else {
            int64_t slot = slotOf(dc, object);
            ok = slot >= 0 &&
                 (dc->kind == HOST_MF_EMF ? emf(dc, EMR_SELECTOBJECT, words32({slot}))
                                          : wmf(dc, META_SELECTOBJECT, {uint16_t(slot)}));
        }
        if (!ok) return nullptr;
    }
    HostMfGdiObject *previous = current;
    current = object;
    return previous;
}

int delete_object(HostMfObject object)
{
    if (!object) return 0;
    if (object->stock >= 0) return 1;
    for (HostMfContext *dc : g_contexts)
        if (dc->font == object || dc->pen == object) return 0;
    for (HostMfContext *dc : g_contexts) {
        auto found = std::find(dc->slots.begin(), dc->slots.end(), object);
        if (found == dc->slots.end()) continue;
        uint32_t slot = uint32_t(found - dc->slots.begin());
        try {
            if (dc->kind == HOST_MF_EMF)
                emf(dc, EMR_DELETEOBJECT, words32({slot + 1}));
            else
                wmf(dc, META_DELETEOBJECT, {uint16_t(slot)});
        } catch (const std::bad_alloc &) {
            dc->lost = true;
        }
        *found = nullptr;
    }
    delete object;
    return 1;
}

int text_metrics(HostMfDC dc, HostMfTextMetrics *metrics)
{
    FontMetrics m;
    if (!live(dc) || !metrics || !metricsOf(dc, m)) return 0;
    *metrics = m.tm;
    return 1;
}

int text_extent(HostMfDC dc, const char *text, int length, HostMfSize *size)
{
    FontMetrics m;
    if (!live(dc) || !size || length < 0 || (!text && length > 0) || !metricsOf(dc, m)) return 0;
    size->cx = scaled(double(totalAdvance(m.face, isSymbolFont(dc->font), text, length)), m.em);
    size->cy = m.tm.ascent + m.tm.descent;
    return 1;
}

int text_out(HostMfDC dc, int x, int y, const char *text, int length)
{
    FontMetrics m;
    if (!live(dc) || length < 0 || (!text && length > 0)) return 0;
    if (!recording(dc)) return 1;
    if (!metricsOf(dc, m)) return 0;
    Run run = shape(m.face, isSymbolFont(dc->font), text, length);
    if (dc->kind == HOST_MF_WMF) {
        if (!fits16(x) || !fits16(y) || run.ansi.size() > size_t(INT16_MAX)) return 0;
        std::vector<uint16_t> p{uint16_t(run.ansi.size())};
        std::string bytes = run.ansi;
        if (bytes.size() % 2) bytes += '\0';
        for (size_t i = 0; i < bytes.size(); i += 2)
            p.push_back(uint16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
        p.push_back(uint16_t(y));
        p.push_back(uint16_t(x));
        return wmf(dc, META_TEXTOUT, p);
    }
    /* EMR_EXTTEXTOUTW: bounds, graphics mode, two scales, then the text
       record whose string and advances follow at offsets from the start. */
    size_t n = run.units.size();
    size_t stringOffset = 76;
    size_t stringBytes = (n * 2 + 3) / 4 * 4;
    size_t dxOffset = stringOffset + stringBytes;
    int32_t width = scaled(double(run.total), m.em);
    std::vector<unsigned char> b = words32({x, int64_t(y) - m.tm.ascent, int64_t(x) + width,
                                            int64_t(y) + m.tm.descent, 1, 0, 0, x, y, int64_t(n),
                                            int64_t(stringOffset), 0, 0, 0, -1, -1, int64_t(dxOffset)});
    for (uint16_t u : run.units) put16(b, u);
    b.resize(dxOffset - 8, 0);
    double running = 0;
    int32_t placed = 0;
    for (int32_t a : run.advances) {
        running += a;
        int32_t next = scaled(running, m.em);
        put32(b, uint32_t(next - placed));
        placed = next;
    }
    return emf(dc, EMR_EXTTEXTOUTW, b);
}

int set_window_org(HostMfDC dc, int x, int y)
{
    return pointRecord(dc, META_SETWINDOWORG, EMR_SETWINDOWORGEX, x, y);
}

int set_window_ext(HostMfDC dc, int cx, int cy)
{
    return pointRecord(dc, META_SETWINDOWEXT, EMR_SETWINDOWEXTEX, cx, cy);
}

int set_viewport_ext(HostMfDC dc, int cx, int cy)
{
    return pointRecord(dc, META_SETVIEWPORTEXT, EMR_SETVIEWPORTEXTEX, cx, cy);
}

int set_text_align(HostMfDC dc, unsigned align)
{
    return stateRecord(dc, META_SETTEXTALIGN, EMR_SETTEXTALIGN, align, true);
}

int set_bk_mode(HostMfDC dc, int mode) { return stateRecord(dc, META_SETBKMODE, EMR_SETBKMODE, mode, false); }

int set_text_colour(HostMfDC dc, uint32_t colour)
{
    if (!live(dc)) return 0;
    if (!recording(dc)) return 1;
    if (dc->kind == HOST_MF_EMF) return emf(dc, EMR_SETTEXTCOLOR, words32({colour}));
    return wmf(dc, META_SETTEXTCOLOR, {uint16_t(colour & 0xFFFF), uint16_t(colour >> 16)});
}

int move_to(HostMfDC dc, int x, int y) { return pointRecord(dc, META_MOVETO, EMR_MOVETOEX, x, y); }

int line_to(HostMfDC dc, int x, int y) { return pointRecord(dc, META_LINETO, EMR_LINETO, x, y); }

int polyline(HostMfDC dc, const HostMfPoint *points, int count)
{
    if (!live(dc) || !points || count < 2) return 0;
    if (!recording(dc)) return 1;
    bool fits = count <= INT16_MAX;
    int32_t left = points[0].x, right = left, top = points[0].y, bottom = top;
    for (int i = 0; i < count; ++i) {
        fits = fits && fits16(points[i].x) && fits16(points[i].y);
        left = std::min(left, points[i].x);
        right = std::max(right, points[i].x);
        top = std::min(top, points[i].y);
        bottom = std::max(bottom, points[i].y);
    }
    if (dc->kind == HOST_MF_WMF) {
        if (!fits) return 0;
        std::vector<uint16_t> p{uint16_t(count)};
        for (int i = 0; i < count; ++i) {
            p.push_back(uint16_t(points[i].x));
            p.push_back(uint16_t(points[i].y));
        }
        return wmf(dc, META_POLYLINE, p);
    }
    std::vector<unsigned char> b = words32({left, top, right, bottom, count});
    for (int i = 0; i < count; ++i) {
        if (fits) {
            put16(b, uint16_t(points[i].x));
            put16(b, uint16_t(points[i].y));
        } else {
            put32(b, uint32_t(points[i].x));
            put32(b, uint32_t(points[i].y));
        }
    }
    b.resize((b.size() + 3) / 4 * 4, 0);
    return emf(dc, fits ? EMR_POLYLINE16 : EMR_POLYLINE, b);
}

HostMfDC begin_wmf() { return newContext(HOST_MF_WMF, std::vector<unsigned char>(kWmfHeaderSize)); }

HostMfDC begin_emf(HostMfDC reference, const HostMfRect *frame, const char *application, const char *picture)
{
    if (!frame || (reference && !live(reference))) return nullptr;
    std::vector<uint16_t> description = utf16Text(application ? application : "");
    description.push_back(0);
    std::vector<uint16_t> name = utf16Text(picture ? picture : "");
    description.insert(description.end(), name.begin(), name.end());
    description.push_back(0);
    description.push_back(0);
    /* The header, its counts and bounds filled at the close. */
    std::vector<unsigned char> header = words32({EMR_HEADER, 0, 0, 0, 0, 0, frame->left, frame->top, frame->right, frame->bottom,
                         0x464D4520, 0x10000, 0, 0, 0, int64_t(description.size()), int64_t(kEmfHeaderSize),
                         0, kDeviceWidth, kDeviceHeight, kDeviceWidthMm, kDeviceHeightMm, 0, 0, 0,
                         kDeviceWidthMm * 1000, kDeviceHeightMm * 1000});
    for (uint16_t u : description) put16(header, u);
    header.resize((header.size() + 3) / 4 * 4, 0);
    const uint32_t headerSize = uint32_t(header.size());
    HostMfContext *dc = newContext(HOST_MF_EMF, std::move(header));
    dc->frame = *frame;
    dc->headerSize = headerSize;
    dc->records = 1;
    return dc;
}

void lose(HostMfDC dc)
{
    if (live(dc)) dc->lost = true;
}

/* The recording's bytes, ended and with their header filled, as a page;
   null when the last record or the page cannot be made. */
static HostMfPage finish(HostMfContext *dc)
{
    std::vector<unsigned char> &b = dc->bytes;
    if (dc->kind == HOST_MF_WMF) {
        if (!wmf(dc, META_EOF, {})) return nullptr;
        patch16(b, 0, 1);               /* in memory */
        patch16(b, 2, kWmfHeaderSize / 2);
        patch16(b, 4, 0x0300);
        patch32(b, 6, uint32_t(b.size() / 2));
        patch16(b, 10, uint32_t(std::min<size_t>(dc->slotsUsed, UINT16_MAX)));
        patch32(b, 12, dc->largestRecord);
        patch16(b, 16, 0);
    } else {
        if (!emf(dc, EMR_EOF, words32({0, 16, 20}))) return nullptr;
        patch32(b, 4, dc->headerSize);
        /* Bounds: the frame in the reference context's dots, inclusive. */
        const HostMfRect &f = dc->frame;
        auto dots = [](int32_t hundredths, int32_t devices, int32_t mm) {
            return int32_t(std::lround(double(hundredths) * devices / (mm * 100.0)));
        };
        patch32(b, 8, uint32_t(dots(f.left, kDeviceWidth, kDeviceWidthMm)));
        patch32(b, 12, uint32_t(dots(f.top, kDeviceHeight, kDeviceHeightMm)));
        patch32(b, 16, uint32_t(dots(f.right, kDeviceWidth, kDeviceWidthMm) - 1));
        patch32(b, 20, uint32_t(dots(f.bottom, kDeviceHeight, kDeviceHeightMm) - 1));
        patch32(b, 48, uint32_t(b.size()));
        patch32(b, 52, dc->records);
        patch16(b, 56, uint32_t(std::min<size_t>(dc->slotsUsed + 1, UINT16_MAX)));
    }
    HostMetafileBits *page = static_cast<HostMetafileBits *>(std::malloc(sizeof(HostMetafileBits)));
    unsigned char *bytes = static_cast<unsigned char *>(std::malloc(b.size()));
    if (!page || !bytes) {
        std::free(page);
        std::free(bytes);
        return nullptr;
    }
    std::memcpy(bytes, b.data(), b.size());
    page->kind = dc->kind;
    page->size = uint32_t(b.size());
    page->bytes = bytes;
    return page;
}

HostMfPage close(HostMfDC dc)
{
    if (!live(dc) || !recording(dc)) return nullptr;
    HostMfPage page = nullptr;
    try {
        if (!dc->lost) page = finish(dc);
    } catch (const std::bad_alloc &) {
    }
    freeContext(dc);
    return page;
}

int page_kind(HostMfPage page)
{
    return page ? static_cast<HostMetafileBits *>(page)->kind : 0;
}

uint32_t page_bytes(HostMfPage page, void *buffer, uint32_t size)
{
    if (!page) return 0;
    const HostMetafileBits *bits = static_cast<HostMetafileBits *>(page);
    if (buffer && size >= bits->size) std::memcpy(buffer, bits->bytes, bits->size);
    return bits->size;
}

int delete_page(HostMfPage page)
{
    if (!page) return 0;
    HostMetafileBits *bits = static_cast<HostMetafileBits *>(page);
    std::free(bits->bytes);
    std::free(bits);
    return 1;
}

} // namespace mfw
