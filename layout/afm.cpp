/*
** The AFM reader: a tokenizer over the file and a parser that walks the
** header, the character metrics and the optional kerning and composite
** sections, keeping what the caller asked for.
**
** Three rules keep a hostile file harmless. Counts never size an allocation:
** every array grows as its entries arrive (doubling at powers of two, so no
** capacity field is needed) and the count is compared with what arrived at
** the section's end. Every number must fit its field, read without the
** locale (a decimal comma would change what "0.5" means). A token or line
** value longer than the buffer is consumed and reported, never written past
** it. A parse error is remembered and reading goes on, so one bad entry
** does not hide the rest of the font; running out of memory or meeting the
** end of the file stops the parse at once (internal exceptions, caught at
** the entry).
*/
#include "layout/afm.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>

#include "host/platform.h"
#include "host/utf8.h"

namespace {

char g_searchPath[AFM_SEARCH_PATH_MAX + 1];
char g_token[AFM_TOKEN_MAX + 1];
/* Set when a token or line value did not fit; the parser turns it into a
   parse error. */
bool g_tokenCut;

enum Keyword {
    kAscender, kB, kC, kCC, kCapHeight, kComment, kDescender, kEncodingScheme,
    kEndCharMetrics, kEndComposites, kEndFontMetrics, kEndKernData, kEndKernPairs,
    kEndTrackKern, kFamilyName, kFontBBox, kFontName, kFullName, kIsFixedPitch,
    kItalicAngle, kKP, kKPX, kL, kN, kNotice, kPCC, kStartCharMetrics, kStartComposites,
    kStartFontMetrics, kStartKernData, kStartKernPairs, kStartTrackKern, kTrackKern,
    kUnderlinePosition, kUnderlineThickness, kVersion, kW, kWX, kWeight, kXHeight,
    kKeywordCount, kNotKeyword = kKeywordCount
};

/* In byte order, for the binary search; the enum above follows it. */
constexpr std::string_view kKeywords[] = {
    "Ascender", "B", "C", "CC", "CapHeight", "Comment", "Descender", "EncodingScheme",
    "EndCharMetrics", "EndComposites", "EndFontMetrics", "EndKernData", "EndKernPairs",
    "EndTrackKern", "FamilyName", "FontBBox", "FontName", "FullName", "IsFixedPitch",
    "ItalicAngle", "KP", "KPX", "L", "N", "Notice", "PCC", "StartCharMetrics",
    "StartComposites", "StartFontMetrics", "StartKernData", "StartKernPairs",
    "StartTrackKern", "TrackKern", "UnderlinePosition", "UnderlineThickness", "Version",
    "W", "WX", "Weight", "XHeight",
};
static_assert(std::size(kKeywords) == kKeywordCount);
static_assert(std::is_sorted(std::begin(kKeywords), std::end(kKeywords)));

Keyword lookup(const char *token)
{
    const std::string_view *end = std::end(kKeywords);
    const std::string_view *at = std::lower_bound(std::begin(kKeywords), end, std::string_view(token));
    return at != end && *at == token ? Keyword(at - kKeywords) : kNotKeyword;
}

bool isBlank(int c) { return c == ' ' || c == '\t'; }
/* Carriage returns count as white space: CR LF files read as on Windows. */
bool isLineEnd(int c) { return c == '\n' || c == '\r'; }

/* The whole token as a number, without the locale; false when it is none
   or out of the double's range. */
bool toDouble(const char *token, double &value)
{
    const char *first = token;
    if (*first == '+' && first[1] != '-') ++first;
    const char *last = first + std::strlen(first);
    std::from_chars_result r = std::from_chars(first, last, value);
    return r.ec == std::errc() && r.ptr == last && std::isfinite(value);
}

/* How the parse stops early. */
struct EndOfFile {};
struct OutOfMemory {};

char *copyText(const char *text)
{
    size_t n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(n));
    if (!copy) throw OutOfMemory();
    std::memcpy(copy, text, n);
    return copy;
}

/* Makes room for entry n (0-based) of an array that holds n entries. */
template <class T> void growFor(T *&array, int32_t n)
{
    if (n != 0 && !std::has_single_bit(static_cast<uint32_t>(n))) return;
    size_t capacity = n == 0 ? 1 : size_t(n) * 2;
    void *grown = std::realloc(array, capacity * sizeof(T));
    if (!grown) throw OutOfMemory();
    array = static_cast<T *>(grown);
}

template <class T> T &append(T *&array, int32_t &count)
{
    growFor(array, count);
    T &entry = array[count++];
    std::memset(static_cast<void *>(&entry), 0, sizeof(T));
    return entry;
}

void replaceText(char *&field, char *value)
{
    std::free(field);
    field = value;
}

/* Why a section ended. */
enum class SectionEnd { Marker, KernDataEnd, FontEnd };

class Parser {
public:
    Parser(FILE *file, AFMFontInfo *info, int parts) : file_(file), info_(info), parts_(parts) {}

    int run()
    {
        try {
            if (header()) sections();
        } catch (const EndOfFile &) {
            return AFM_EARLY_EOF;
        } catch (const OutOfMemory &) {
            return AFM_NO_MEMORY;
        }
        return error_;
    }

private:
    FILE *file_;
    AFMFontInfo *info_;
    int parts_;
    int error_ = AFM_OK;

    bool wants(int part) const { return (parts_ & part) != 0; }
    void fail() { error_ = AFM_PARSE_ERROR; }

    const char *token()
    {
        const char *t = AFMNextToken(file_);
        if (!t) throw EndOfFile();
        if (g_tokenCut) {
            g_tokenCut = false;
            fail();
        }
        return t;
    }

    /* Rest-of-the-line value, in the token buffer. */
    const char *line()
    {
        int c;
        do c = std::getc(file_);
        while (isBlank(c));
        size_t n = 0;
        while (c != EOF && !isLineEnd(c)) {
            if (n < AFM_TOKEN_MAX)
                g_token[n++] = char(c);
            else
                g_tokenCut = true;
            c = std::getc(file_);
        }
        g_token[n] = 0;
        if (g_tokenCut) {
            g_tokenCut = false;
            fail();
        }
        if (c == EOF && n == 0) throw EndOfFile();
        return g_token;
    }

    double number()
    {
        double value;
        if (toDouble(token(), value)) return value;
        fail();
        return 0;
    }

    /* Widths and amounts may be written with a fraction; they are kept whole. */
    int32_t integer()
    {
        double value = number();
        if (value < double(INT32_MIN) || value >= double(INT32_MAX) + 1.0) {
            fail();
            return 0;
        }
        return int32_t(value);
    }

    float real()
    {
        double value = number();
        if (std::fabs(value) > double(std::numeric_limits<float>::max())) {
            fail();
            return 0;
        }
        return float(value);
    }

    /* A section's count: a negative one is an error and expects nothing. */
    int32_t count()
    {
        int32_t n = integer();
        if (n >= 0) return n;
        fail();
        return 0;
    }

    void bbox(AFMBBox *box)
    {
        AFMBBox b;
        b.left = integer();
        b.bottom = integer();
        b.right = integer();
        b.top = integer();
        if (box) *box = b;
    }

    void keepToken(bool keep, char *&field)
    {
        const char *t = token();
        if (keep) replaceText(field, copyText(t));
    }

    void keepLine(bool keep, char *&field)
    {
        const char *t = line();
        if (keep) replaceText(field, copyText(t));
    }

    /* The header up to StartCharMetrics (true) or EndFontMetrics (false). */
    bool header()
    {
        AFMGlobalInfo scratch{};
        AFMGlobalInfo *g = info_->gfi ? info_->gfi : &scratch;
        bool keep = info_->gfi != nullptr;
        for (;;) {
            switch (lookup(token())) {
            case kNotKeyword: break;
            case kComment: line(); break;
            case kStartFontMetrics: keepToken(keep, g->afmVersion); break;
            case kFontName: keepToken(keep, g->fontName); break;
            case kFullName: keepLine(keep, g->fullName); break;
            case kFamilyName: keepLine(keep, g->familyName); break;
            case kWeight: keepToken(keep, g->weight); break;
            case kItalicAngle: g->italicAngle = real(); break;
            case kIsFixedPitch: g->isFixedPitch = std::strcmp(token(), "false") != 0; break;
            case kFontBBox: bbox(&g->fontBBox); break;
            case kUnderlinePosition: g->underlinePosition = integer(); break;
            case kUnderlineThickness: g->underlineThickness = integer(); break;
            case kVersion: keepToken(keep, g->version); break;
            case kNotice: keepLine(keep, g->notice); break;
            case kEncodingScheme: keepToken(keep, g->encodingScheme); break;
            case kCapHeight: g->capHeight = integer(); break;
            case kXHeight: g->xHeight = integer(); break;
            case kAscender: g->ascender = integer(); break;
            case kDescender: g->descender = integer(); break;
            case kStartCharMetrics: return characters(count()) != SectionEnd::FontEnd;
            case kEndFontMetrics: return false;
            default: fail(); break;
            }
        }
    }

    /* A keyword that ends the font inside a section is an error and ends
       the parse; any other keyword that is not the section's is an error. */
    void unexpected(Keyword k, SectionEnd &end)
    {
        fail();
        if (k == kEndFontMetrics) end = SectionEnd::FontEnd;
    }

    /* A copy of the next token when it is kept, else null. */
    char *tokenCopy(bool keep)
    {
        const char *t = token();
        return keep ? copyText(t) : nullptr;
    }

    /* The character section; its records or its widths by code. */
    SectionEnd characters(int32_t expected)
    {
        bool records = wants(AFM_CHAR_METRICS);
        bool widths = !records && wants(AFM_CHAR_WIDTHS);
        if (widths) {
            info_->cwi = static_cast<int32_t *>(std::calloc(256, sizeof(int32_t)));
            info_->lbearings = static_cast<int32_t *>(std::calloc(256, sizeof(int32_t)));
            if (!info_->cwi || !info_->lbearings) throw OutOfMemory();
        }
        int32_t seen = 0;
        AFMCharMetricInfo *current = nullptr;
        int32_t code = -1;
        auto encoded = [&] { return widths && code >= 0 && code <= 255; };
        for (;;) {
            Keyword k = lookup(token());
            switch (k) {
            case kNotKeyword: break;
            case kComment: line(); break;
            case kC:
                code = integer();
                current = nullptr;
                if (++seen > expected) {
                    fail();
                    code = -1;
                } else if (records) {
                    current = &append(info_->cmi, info_->numOfChars);
                    current->code = code;
                }
                break;
            case kWX: {
                int32_t wx = integer();
                if (current) current->wx = wx;
                if (encoded()) info_->cwi[code] = wx;
                break;
            }
            case kW: {
                int32_t wx = integer();
                int32_t wy = integer();
                if (widths) fail();
                if (current) current->wx = wx, current->wy = wy;
                break;
            }
            case kB: {
                AFMBBox b;
                bbox(&b);
                if (current) current->charBBox = b;
                if (encoded()) info_->lbearings[code] = b.left;
                break;
            }
            case kN:
                if (current)
                    replaceText(current->name, tokenCopy(true));
                else
                    token();
                break;
            case kL: {
                AFMLigature *lig = nullptr;
                if (current) {
                    lig = static_cast<AFMLigature *>(std::calloc(1, sizeof(AFMLigature)));
                    if (!lig) throw OutOfMemory();
                    AFMLigature **tail = &current->ligs;
                    while (*tail) tail = &(*tail)->next;
                    *tail = lig;
                }
                char *successor = tokenCopy(lig != nullptr);
                if (lig) lig->successor = successor;
                char *ligature = tokenCopy(lig != nullptr);
                if (lig) lig->ligature = ligature;
                break;
            }
            case kEndCharMetrics:
                if (seen < expected) fail();
                return SectionEnd::Marker;
            case kEndFontMetrics:
                fail();
                return SectionEnd::FontEnd;
            default: fail(); break;
            }
        }
    }

    /* Kerning and composites until EndFontMetrics. */
    void sections()
    {
        for (;;) {
            SectionEnd end = SectionEnd::Marker;
            switch (lookup(token())) {
            case kNotKeyword: break;
            case kComment: line(); break;
            case kStartKernData:
            case kEndKernData: break;
            case kStartKernPairs: end = kernPairs(count()); break;
            case kStartTrackKern: end = trackKerns(count()); break;
            case kStartComposites: end = composites(count()); break;
            case kEndFontMetrics: return;
            default: fail(); break;
            }
            if (end == SectionEnd::FontEnd) return;
        }
    }

    /* What every section does with a keyword that is not one of its entries:
       true when the section ends. */
    bool otherKeyword(Keyword k, Keyword marker, bool kernData, int32_t seen, int32_t expected,
                      SectionEnd &end)
    {
        if (k == kNotKeyword) return false;
        if (k == kComment) {
            line();
            return false;
        }
        if (k == marker || (kernData && k == kEndKernData)) {
            if (seen < expected) fail();
            end = k == marker ? SectionEnd::Marker : SectionEnd::KernDataEnd;
            return true;
        }
        fail();
        if (k != kEndFontMetrics) return false;
        end = SectionEnd::FontEnd;
        return true;
    }

    SectionEnd kernPairs(int32_t expected)
    {
        bool keep = wants(AFM_KERN_PAIRS);
        int32_t seen = 0;
        for (;;) {
            Keyword k = lookup(token());
            if (k == kKPX || k == kKP) {
                bool within = ++seen <= expected;
                if (!within) fail();
                bool kept = keep && within;
                AFMPairKernData scratch{};
                AFMPairKernData &pair = kept ? append(info_->pkd, info_->numOfPairs) : scratch;
                pair.name1 = tokenCopy(kept);
                pair.name2 = tokenCopy(kept);
                pair.xamt = integer();
                if (k == kKP) pair.yamt = integer();
                continue;
            }
            SectionEnd end;
            if (otherKeyword(k, kEndKernPairs, true, seen, expected, end)) return end;
        }
    }

    SectionEnd trackKerns(int32_t expected)
    {
        bool keep = wants(AFM_TRACK_KERNS);
        int32_t seen = 0;
        for (;;) {
            Keyword k = lookup(token());
            if (k == kTrackKern) {
                bool within = ++seen <= expected;
                if (!within) fail();
                AFMTrackKernData scratch{};
                AFMTrackKernData &track = keep && within ? append(info_->tkd, info_->numOfTracks) : scratch;
                track.degree = integer();
                track.minPtSize = real();
                track.minKernAmt = real();
                track.maxPtSize = real();
                track.maxKernAmt = real();
                continue;
            }
            SectionEnd end;
            if (otherKeyword(k, kEndTrackKern, true, seen, expected, end)) return end;
        }
    }

    SectionEnd composites(int32_t expected)
    {
        bool keep = wants(AFM_COMPOSITES);
        int32_t seen = 0;
        /* The composite whose parts follow, its claimed and its read parts;
           parts beyond the claim are errors, as are claims not met. */
        AFMCompCharData *current = nullptr;
        int32_t claimed = 0, parts = 0;
        bool open = false;
        auto close = [&] {
            if (open && parts < claimed) fail();
            open = false;
        };
        for (;;) {
            Keyword k = lookup(token());
            if (k == kCC) {
                close();
                bool within = ++seen <= expected;
                if (!within) fail();
                current = keep && within ? &append(info_->ccd, info_->numOfComps) : nullptr;
                char *name = tokenCopy(current != nullptr);
                if (current) current->ccName = name;
                claimed = count();
                parts = 0;
                open = within;
                continue;
            }
            if (k == kPCC) {
                bool within = open && parts < claimed;
                if (!within) fail();
                if (open) ++parts;
                AFMPcc scratch{};
                AFMPcc &part = current && within ? append(current->pieces, current->numOfPieces) : scratch;
                part.pccName = tokenCopy(current && within);
                part.deltax = integer();
                part.deltay = integer();
                continue;
            }
            if (k == kEndComposites || k == kEndFontMetrics) close();
            SectionEnd end;
            if (otherKeyword(k, kEndComposites, false, seen, expected, end)) return end;
        }
    }
};

void freeGlobalInfo(AFMGlobalInfo *g)
{
    if (!g) return;
    for (char *text : {g->afmVersion, g->fontName, g->fullName, g->familyName, g->weight, g->version,
                       g->notice, g->encodingScheme})
        std::free(text);
    std::free(g);
}

} // namespace

extern "C" {

void AFMSetSearchPath(const char *directory)
{
    size_t n = 0;
    while (directory && n < AFM_SEARCH_PATH_MAX && directory[n]) {
        g_searchPath[n] = directory[n];
        ++n;
    }
    g_searchPath[n] = 0;
}

const char *AFMSearchPath(void) { return g_searchPath; }

char *AFMNextToken(FILE *file)
{
    int c;
    do c = std::getc(file);
    while (isBlank(c) || isLineEnd(c) || c == ',' || c == ';');
    if (c == EOF) return nullptr;
    size_t n = 0;
    if (c == ':') {
        g_token[n++] = ':';
    } else {
        while (c != EOF && !isBlank(c) && !isLineEnd(c) && c != ':' && c != ';') {
            if (n < AFM_TOKEN_MAX)
                g_token[n++] = char(c);
            else
                g_tokenCut = true;
            c = std::getc(file);
        }
        if (c != ':' && c != EOF) std::ungetc(c, file);
    }
    g_token[n] = 0;
    return g_token;
}

int AFMParse(FILE *file, AFMFontInfo **info, int parts)
{
    g_tokenCut = false;
    *info = static_cast<AFMFontInfo *>(std::calloc(1, sizeof(AFMFontInfo)));
    if (!*info) return AFM_NO_MEMORY;
    if (parts & AFM_GLOBAL_INFO) {
        (*info)->gfi = static_cast<AFMGlobalInfo *>(std::calloc(1, sizeof(AFMGlobalInfo)));
        if (!(*info)->gfi) return AFM_NO_MEMORY;
    }
    return Parser(file, *info, parts).run();
}

AFMFontInfo *AFMOpenFontParts(const char *name, int parts)
{
    /* A path that cannot be made is a font that cannot be opened: an
       exception would leave the layout's device, which reads fonts from C
       entry points, with its records behind it. */
    FILE *file = nullptr;
    try {
        std::string path = g_searchPath;
        path += HOST_DIR_SEPARATOR;
        path += name;
        file = fopenUTF8(path.c_str(), "rb");
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    if (!file) return nullptr;
    AFMFontInfo *info = nullptr;
    int result = AFMParse(file, &info, parts);
    std::fclose(file);
    if (result == AFM_OK) return info;
    AFMFreeFontInfo(info);
    return nullptr;
}

AFMFontInfo *AFMOpenFont(const char *name)
{
    return AFMOpenFontParts(name, AFM_GLOBAL_INFO | AFM_CHAR_WIDTHS);
}

void AFMFreeFontInfo(AFMFontInfo *info)
{
    if (!info) return;
    freeGlobalInfo(info->gfi);
    std::free(info->cwi);
    std::free(info->lbearings);
    for (int32_t i = 0; i < info->numOfChars; ++i) {
        AFMCharMetricInfo &c = info->cmi[i];
        std::free(c.name);
        for (AFMLigature *lig = c.ligs; lig;) {
            AFMLigature *next = lig->next;
            std::free(lig->successor);
            std::free(lig->ligature);
            std::free(lig);
            lig = next;
        }
    }
    std::free(info->cmi);
    std::free(info->tkd);
    for (int32_t i = 0; i < info->numOfPairs; ++i) {
        std::free(info->pkd[i].name1);
        std::free(info->pkd[i].name2);
    }
    std::free(info->pkd);
    for (int32_t i = 0; i < info->numOfComps; ++i) {
        AFMCompCharData &cc = info->ccd[i];
        std::free(cc.ccName);
        for (int32_t j = 0; j < cc.numOfPieces; ++j) std::free(cc.pieces[j].pccName);
        std::free(cc.pieces);
    }
    std::free(info->ccd);
    std::free(info);
}

} // extern "C"
