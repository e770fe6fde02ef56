/*
** Writing a laid-out expression as LaTeX: the output primitives, the walk
** over the box tree with one emitter per box kind, and the driver xppLaTeX.
**
** Each line of the broken layout is a window on one long row; the walk
** visits only what reaches into the window and cuts text leaves at its
** edges, so a long sum comes out a few terms per line. Positions only
** decide what is visible and where a thin space goes: the typesetting
** itself is left to LaTeX.
**
** Rules that keep every result compilable:
**   - a piece is moved to a new line before it would pass column 65, but
**     never from column 0, so no empty line (a paragraph break) can appear
**     inside math; an empty display is "\[", "\]";
**   - a byte that LaTeX would not read as itself is written as \char"XX
**     followed by a blank, so no following hex digit extends the number;
**     a valid UTF-8 sequence is written whole inside \mbox{}, where LaTeX's
**     UTF-8 input reads it as the character it is;
**   - a bracket whose partner is on another line (or that has none) closes
**     itself with \left. or \right. and an invisible strut of its height;
**   - a row that follows \\ and starts with "[" or "*" gets "{}" first, so
**     the bracket is not taken for the optional argument of \\, nor the
**     star for its star form.
**
** writeChar may ask to stop at any byte: the writer then unwinds to
** xppLaTeX (an exception that never leaves this file's entry points) and
** what was written stays written.
*/
#include "layout/latex.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/utf8.h"
#include "layout/layout_internal.h"

namespace {

/* Thrown when writeChar asks to stop, or when the order of a long row
   cannot be had; caught by latexRunWriter. */
struct LatexStopped {};
struct LatexNoMemory {};

void rawPut(LatexWriter *w, int ch)
{
    if (w->writeChar(w->data, ch & 0xFF) != 0) throw LatexStopped{};
}

bool isBlankByte(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

/* Whether a piece's first byte that is not blank is one a row end would
   take as its own: "[" as its optional argument, or "*" as its star form,
   which swallows the sign (a name "*" that starts a line or a row). */
bool opensWithRowEndArgument(const char *p, size_t n)
{
    size_t k = 0;
    while (k < n && isBlankByte(p[k])) k++;
    return k < n && (p[k] == '[' || p[k] == '*');
}

/* A new line first when n more bytes would pass the fold column from
   column 1 on; inside a string's text its line end is commented out, or
   the string would show a blank there. */
inline void foldFor(LatexWriter *w, size_t n)
{
    if (w->column > 0 && (int64_t)w->column + (int64_t)n > LATEX_FOLD_COLUMN) {
        if (w->inText) rawPut(w, '%');
        rawPut(w, '\n');
        w->column = 0;
    }
}

/* A byte LaTeX would not read as itself: written as \char"XX and a blank. */
constexpr bool needsEscape(unsigned char b) { return (b < 32 || b >= 127) && b != '\n' && b != '\r'; }

/* The bytes putPiece must look at: a line end (1) and those it escapes
   (2); every other byte goes straight out. */
constexpr auto kByteClass = [] {
    std::array<unsigned char, 256> cls{};
    for (int c = 0; c < 256; c++) cls[(size_t)c] = needsEscape((unsigned char)c) ? 2 : 0;
    cls['\n'] = 1;
    return cls;
}();

void putEscaped(LatexWriter *w, unsigned char b)
{
    static const char hex[] = "0123456789ABCDEF";
    const char escape[] = {'\\', 'c', 'h', 'a', 'r', '"', hex[b >> 4], hex[b & 15], ' '};
    for (char c : escape) rawPut(w, c);
}

/*
** One piece: folded to a new line first when it would pass the fold column
** (from column 1 on, and unless it begins with a newline), its bytes
** through latexPutChar's rule (or as they are when raw), then the column
** moved. A piece after a row end that starts with "[" or "*" gets "{}" before it.
** The bytes go straight to writeChar: this loop carries every byte of the
** output.
*/
void putPiece(LatexWriter *w, const char *p, size_t n, bool raw = false)
{
    if (n == 0) return;
    if (w->rowEnded) {
        w->rowEnded = 0;
        if (opensWithRowEndArgument(p, n)) putPiece(w, "{}", 2);
    }
    if (p[0] != '\n') foldFor(w, n);
    const XPPCharProc writeChar = w->writeChar;
    void *const data = w->data;
    const unsigned char *const begin = (const unsigned char *)p, *const end = begin + n;
    const unsigned char *last = nullptr;   /* just past the piece's last newline */
    for (const unsigned char *q = begin; q < end; q++) {
        const unsigned char b = *q;
        if (kByteClass[b] != 0) {
            if (kByteClass[b] == 1) {
                last = q + 1;
            } else if (!raw) {
                putEscaped(w, b);
                continue;
            }
        }
        if (writeChar(data, b) != 0) throw LatexStopped{};
    }
    if (last) w->column = (int32_t)(end - last);
    else w->column = (int32_t)std::min<int64_t>((int64_t)w->column + (int64_t)n, INT32_MAX);
}

/* Bytes straight to writeChar, which may stop at any of them. */
inline void writeBytes(XPPCharProc writeChar, void *data, const char *p, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (writeChar(data, (unsigned char)p[i]) != 0) throw LatexStopped{};
}

/* A piece with no line end and nothing to escape that follows a row end
   or passes the fold column: putPiece's rule without its per-byte classing. */
[[gnu::noinline]] void putPlainFolding(LatexWriter *w, const char *p, size_t n)
{
    if (w->rowEnded) {
        w->rowEnded = 0;
        if (opensWithRowEndArgument(p, n)) putPiece(w, "{}", 2);
    }
    foldFor(w, n);
    writeBytes(w->writeChar, w->data, p, n);
    w->column = (int32_t)std::min<int64_t>((int64_t)w->column + (int64_t)n, INT32_MAX);
}

/* A piece with no line end and nothing to escape: when it stays on the
   line and follows no row end (putPiece's rule), straight out without
   putPiece's call. Most pieces are such. */
inline void putPlain(LatexWriter *w, const char *p, size_t n)
{
    if (n == 0) return;
    if (w->rowEnded || (w->column > 0 && (int64_t)w->column + (int64_t)n > LATEX_FOLD_COLUMN)) {
        putPlainFolding(w, p, n);
        return;
    }
    writeBytes(w->writeChar, w->data, p, n);
    w->column = (int32_t)std::min<int64_t>((int64_t)w->column + (int64_t)n, INT32_MAX);
}

/* A piece with line ends but nothing to escape, after no row end: folded
   unless it begins with a line end, and the column counted from its last
   line end (tail bytes). */
[[gnu::noinline]] void putLined(LatexWriter *w, const char *p, size_t n, size_t tail)
{
    if (w->rowEnded) {
        putPiece(w, p, n);
        return;
    }
    if (p[0] != '\n') foldFor(w, n);
    writeBytes(w->writeChar, w->data, p, n);
    w->column = (int32_t)tail;
}

/* A piece the writer itself spells, measured and classed when compiled.
   No field follows a padding hole: clang 14 makes an object of a consteval
   constructor with garbage in such a field, which put a fold or an empty
   line into every display of several lines. */
struct Literal {
    const char *text = nullptr;
    uint32_t length = 0;
    int32_t tail = -1;    /* with line ends and nothing to escape: the bytes after the last */
    bool plain = false;   /* no line end and nothing to escape */
    constexpr Literal() = default;
    template <size_t N>
    consteval Literal(const char (&s)[N]) : text(s), length((uint32_t)(N - 1)), plain(true)
    {
        bool escapes = false;
        for (size_t i = 0; i + 1 < N; i++) {
            if (kByteClass[(unsigned char)s[i]] == 0) continue;
            plain = false;
            if (kByteClass[(unsigned char)s[i]] == 1) tail = (int32_t)(N - 2 - i);
            else escapes = true;
        }
        if (escapes) tail = -1;
    }
};

inline void put(LatexWriter *w, Literal s)
{
    if (s.plain) putPlain(w, s.text, s.length);
    else if (s.tail >= 0) putLined(w, s.text, s.length, (size_t)s.tail);
    else putPiece(w, s.text, s.length);
}

/* The bytes of a valid UTF-8 sequence that starts at p (at most n bytes
   left), or 0. */
size_t utf8SequenceLength(const unsigned char *p, size_t n)
{
    const unsigned char b = p[0];
    size_t len;
    uint32_t cp;
    if (b >= 0xC2 && b <= 0xDF) { len = 2; cp = b & 0x1F; }
    else if (b >= 0xE0 && b <= 0xEF) { len = 3; cp = b & 0x0F; }
    else if (b >= 0xF0 && b <= 0xF4) { len = 4; cp = b & 0x07; }
    else return 0;
    if (n < len) return 0;
    for (size_t i = 1; i < len; i++) {
        if (!utf8Continuation(p[i])) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return len;
}

/* ------------------------------------------------------------ symbol letters */

struct SymbolLetter {
    unsigned char code;
    const char *text;
};
/* By Symbol-font code. C is the upright X; R and U are Latin look-alikes. */
const SymbolLetter symbolLetterTable[] = {
    {'C', "{\\rm X}"}, {'D', "\\Delta"}, {'F', "\\Phi"}, {'G', "\\Gamma"}, {'J', "\\vartheta"},
    {'L', "\\Lambda"}, {'P', "\\Pi"}, {'Q', "\\Theta"}, {'R', "P"}, {'S', "\\Sigma"},
    {'U', "Y"}, {'V', "\\varsigma"}, {'W', "\\Omega"}, {'X', "\\Xi"}, {'Y', "\\Psi"},
    {'a', "\\alpha"}, {'b', "\\beta"}, {'c', "\\chi"}, {'d', "\\delta"}, {'e', "\\varepsilon"},
    {'f', "\\phi"}, {'g', "\\gamma"}, {'h', "\\eta"}, {'i', "\\iota"}, {'j', "\\varphi"},
    {'k', "\\kappa"}, {'l', "\\lambda"}, {'m', "\\mu"}, {'n', "\\nu"}, {'p', "\\pi"},
    {'q', "\\theta"}, {'r', "\\rho"}, {'s', "\\sigma"}, {'t', "\\tau"}, {'u', "\\upsilon"},
    {'v', "\\varpi"}, {'w', "\\omega"}, {'x', "\\xi"}, {'y', "\\psi"}, {'z', "\\zeta"},
    {0xA5, "\\infty"}, {0xB4, "\\ast"}, {0xB6, "\\partial"}, {0xBD, "\\mid"}, {0xC0, "\\aleph"},
    {0xC1, "\\Im"}, {0xC2, "\\Re"}, {0xC3, "\\wp"},
};
static_assert(sizeof symbolLetterTable / sizeof symbolLetterTable[0] == 48);

const char *symbolLetter(unsigned char code)
{
    const SymbolLetter *end = symbolLetterTable + sizeof symbolLetterTable / sizeof symbolLetterTable[0];
    const SymbolLetter *row =
        std::lower_bound(symbolLetterTable, end, code, [](const SymbolLetter &r, unsigned char c) { return r.code < c; });
    return row != end && row->code == code ? row->text : nullptr;
}

/* Text in the Symbol font: its letters as macros, anything else escaped. */
void emitByLetters(LatexWriter *w, const char *text)
{
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        if (const char *macro = symbolLetter(*p)) {
            char piece[32];
            const size_t n = strlen(macro);
            memcpy(piece, macro, n);
            piece[n] = ' ';
            putPiece(w, piece, n + 1);
        } else {
            latexEmitText(w, (const char *)p, 1, 0);
        }
    }
}

} // namespace

/* ------------------------------------------------------------ primitives */

void latexPutString(LatexWriter *w, const char *text)
{
    if (text) putPiece(w, text, strlen(text));
}

void latexPutChar(LatexWriter *w, int ch)
{
    const unsigned char b = (unsigned char)ch;
    if (needsEscape(b)) putEscaped(w, b);
    else rawPut(w, b);
}

void latexPutChars(LatexWriter *w, const char *text, size_t length)
{
    for (size_t i = 0; i < length; i++) latexPutChar(w, (unsigned char)text[i]);
}

/* How latexEmitText takes a byte: 0 as it is, 1 as it is but escaped by
   putPiece (a control byte), 3 after a backslash, 2 by its own rule (a NUL
   is dropped). */
constexpr auto kTextByte = [] {
    std::array<unsigned char, 256> kind{};
    for (int c = 0; c < 256; c++) kind[(size_t)c] = c == 0 || c >= 0x80 ? 2 : kByteClass[(size_t)c] != 0 ? 1 : 0;
    for (const char *q = " \t\n\r'\\^~\"<>|-`"; *q; q++) kind[(unsigned char)*q] = 2;
    for (const char *q = "#$%&_{}"; *q; q++) kind[(unsigned char)*q] = 3;
    return kind;
}();

/* The piece of its own that a byte of a text is written as, or none. Out
   of line, so that a text without such bytes does not pay for choosing. */
[[gnu::noinline]] static Literal ownPiece(unsigned char c, int textMode)
{
    switch (c) {
    /* A line end in a text is where the layout broke the line: two of
       them in a row would be a paragraph break inside math. A tab is a
       blank, as the character cells show it; its code is a letter of the
       font. */
    case ' ': case '\t': case '\n': case '\r': return textMode ? Literal("~") : Literal("\\ ");
    case '\'': return textMode ? Literal("'") : Literal("^{\\prime }");
    case '\\': return textMode ? Literal("$\\backslash$") : Literal("\\backslash ");
    case '^': return "\\symbol{94}";
    case '~': return "\\symbol{126}";
    /* The text font has inverted marks and a dash where these are. */
    case '<': return textMode ? Literal("$<$") : Literal("<");
    case '>': return textMode ? Literal("$>$") : Literal(">");
    case '|': return textMode ? Literal("$|$") : Literal("|");
    default: return Literal();
    }
}

namespace {

constexpr size_t kPiece = 128;   /* the most a piece of a text holds */
constexpr size_t kNotSimple = SIZE_MAX;

/* The bytes a text of at most limit bytes writes when each of its bytes
   goes out as it is or after a backslash (names, digits, a1_1: nearly every
   leaf), or kNotSimple for any other text. */
inline size_t simpleLength(const unsigned char *p, size_t n, size_t limit)
{
    if (n > limit) return kNotSimple;
    size_t escapes = 0;
    for (size_t i = 0; i < n; i++) {
        const unsigned char kind = kTextByte[p[i]];
        if (kind == 3) escapes++;
        else if (kind != 0) return kNotSimple;
    }
    return n + escapes;
}

/* Whether m more bytes go on the current line as they come: no row end
   waits for its "{}" check and no piece of them would be folded. */
inline bool staysOnLine(const LatexWriter *w, size_t m)
{
    return !w->rowEnded && (int64_t)w->column + (int64_t)m <= LATEX_FOLD_COLUMN;
}

/* A simple text's bytes, a backslash before those that need one: the
   bytes its one piece would hold, without the copy. */
inline void writeSimple(XPPCharProc writeChar, void *data, const unsigned char *p, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        if (kTextByte[p[i]] == 3 && writeChar(data, '\\') != 0) throw LatexStopped{};
        if (writeChar(data, p[i]) != 0) throw LatexStopped{};
    }
}

} // namespace

void latexEmitText(LatexWriter *w, const char *text, size_t length, int textMode)
{
    const unsigned char *p = (const unsigned char *)text;
    /* A short simple text that stays on the line is the one piece the
       buffer would make of it: written from the text. */
    if (const size_t m = simpleLength(p, length, LATEX_FOLD_COLUMN); m != kNotSimple && staysOnLine(w, m)) {
        writeSimple(w->writeChar, w->data, p, length);
        w->column += (int32_t)m;
        return;
    }
    char buffer[kPiece];
    /* The leading bytes taken as they are: most texts (names, digits) are
       nothing else, and go out as the one piece the buffer would make of
       them, uncopied. */
    size_t n = 0;
    for (const size_t run = std::min(length, kPiece); n < run && kTextByte[p[n]] == 0; n++) buffer[n] = (char)p[n];
    if (n == length) {
        putPlain(w, text, length);
        return;
    }
    /* Nothing in the buffer for putPiece to escape. */
    bool clean = true;
    auto flush = [&] {
        if (clean) putPlain(w, buffer, n);
        else putPiece(w, buffer, n);
        n = 0;
        clean = true;
    };
    auto add = [&](char ch) {
        if (n == sizeof buffer) flush();
        buffer[n++] = ch;
    };
    /* Two bytes that must stay on one line: a fold between the backslash
       and the character it escapes would make a control space of it, and
       leave "_" a subscript (in an mbox, an error). */
    auto addPair = [&](char first, char second) {
        if (n + 2 > sizeof buffer) flush();
        buffer[n++] = first;
        buffer[n++] = second;
    };
    for (size_t i = n; i < length; i++) {
        const unsigned char c = p[i];
        const unsigned char kind = kTextByte[c];
        if (kind != 2) {
            if (kind == 3) addPair('\\', (char)c);
            else add((char)c);
            if (kind == 1) clean = false;
            continue;
        }
        if (c == '\'' && !textMode && i + 1 < length && p[i + 1] == '\'') {
            /* Primes in a row are one superscript: two after each other
               stop LaTeX with a double superscript (a name f''). */
            flush();
            put(w, "^{");
            for (; i < length && p[i] == '\''; i++) put(w, "\\prime ");
            put(w, "}");
            i--;
            continue;
        }
        if (c == '-' || c == '`' || (c == '\'' && textMode)) {
            /* The text font joins dashes in a row into one, and quote
               marks in a row (the closing quote a double quote makes
               among them) into a double one; "!" and "?" before a
               backquote into inverted marks. */
            const unsigned char next = i + 1 < length ? p[i + 1] : 0;
            if (textMode && c == '`' && i > 0 && (p[i - 1] == '!' || p[i - 1] == '?')) {
                add('{');
                add('}');
            }
            add((char)c);
            if (textMode && (c == '-' ? next == '-' : next == '\'' || next == '`' || next == '"')) {
                add('{');
                add('}');
            }
            continue;
        }
        if (const Literal own = ownPiece(c, textMode); own.text) {
            flush();
            put(w, own);
            continue;
        }
        if (c == '"') {
            const char quote = i + 1 == length ? '\'' : '`';
            addPair(quote, quote);
            if (i + 1 == length) break;
        } else if (c >= 0x80) {
            /* A character LaTeX reads from its UTF-8 bytes, kept whole. */
            const size_t k = utf8SequenceLength(p + i, length - i);
            if (k == 0) {
                add((char)c);
                clean = false;
                continue;
            }
            flush();
            char piece[16] = "\\mbox{";
            memcpy(piece + 6, p + i, k);
            piece[6 + k] = '}';
            putPiece(w, piece, 7 + k, true);
            i += k - 1;
        }
        /* A NUL is dropped. */
    }
    flush();
}

int latexRunWriter(LatexWriter *w, void (*body)(LatexWriter *w, void *data), void *data)
{
    try {
        body(w, data);
        return XPP_OK;
    } catch (const LatexStopped &) {
        return XPP_INTERRUPTED;
    } catch (const LatexNoMemory &) {
        return XPP_OUT_OF_MEMORY;
    } catch (const std::bad_alloc &) {
        /* a text the writer builds (a strut, a name) that memory cannot
           hold: the same end, not an exception out of the C call */
        return XPP_OUT_OF_MEMORY;
    }
}

/* ------------------------------------------------------------ the walk */

/*
** The slots of a long row in x order, and how many of them the last line
** found wholly left of its window: lines come left to right, so the next
** one starts there instead of at the row's first term.
*/
struct RowEntry {
    int32_t x;
    int32_t deco;
    int32_t index;
};
/*
** What a leaf writes when its text is simple (each byte as it is or after
** a backslash) and short: the wrapper, the text and the closing brace, the
** three pieces one after the other. The text starts at kLeafOpenRoom, the
** wrapper right before it, so the text can be written before the wrapper
** (which hangs on the text's length) is known.
*/
constexpr size_t kLeafOpenRoom = 8;   /* "\mathit{", the longest wrapper */
struct LeafPieces {
    int32_t kind;
    uint16_t font;
    uint8_t open, body, close;
    char bytes[53];
};
/* The room for the text after the wrapper, less the closing brace's byte. */
constexpr size_t kLeafBodyRoom = sizeof LeafPieces{}.bytes - kLeafOpenRoom - 1;
/* Leaves met in one call, by their text: a long sum repeats a few names
   thousands of times, and a hit skips measuring and escaping the text. */
constexpr size_t kLeafSlotBits = 7;

struct LatexRowMemo {
    struct Row {
        std::vector<RowEntry> order;
        int64_t left;
        size_t start;
    };
    std::unordered_map<const Box *, Row> rows;
    const char *leafText[size_t(1) << kLeafSlotBits] = {};
    LeafPieces leaves[size_t(1) << kLeafSlotBits];
};

namespace {

constexpr int32_t kMemoSlots = 16;
constexpr int64_t kWholeLeft = INT64_MIN / 4, kWholeRight = INT64_MAX / 4;

int32_t widthOf(const Box *b) { return b && b->width > 0 ? b->width : 0; }

const BoxSlot &entrySlot(const Box *box, const RowEntry &e)
{
    return e.deco ? box->decoSlots[e.index] : box->mainSlots[e.index];
}

/* The row's slots with a box into order (room for every slot), by x, a
   decoration before a main slot at the same x; how many there are. */
size_t rowOrder(const Box *box, RowEntry *order)
{
    size_t n = 0;
    for (int32_t i = 0; i < box->decoCount; i++)
        if (box->decoSlots[i].box) order[n++] = {box->decoSlots[i].x, 1, i};
    const size_t decos = n;
    for (int32_t i = 0; i < box->mainCount; i++)
        if (box->mainSlots[i].box) order[n++] = {box->mainSlots[i].x, 0, i};
    /* Mostly in order already (main slots are laid left to right): a short
       row is sorted in place, a long one only when it is out of order, and
       neither asks for memory. */
    auto before = [](const RowEntry &a, const RowEntry &b) { return a.x < b.x; };
    if (n <= (size_t)kMemoSlots) {
        for (size_t i = 1; i < n; i++) {
            const RowEntry e = order[i];
            size_t j = i;
            for (; j > 0 && before(e, order[j - 1]); j--) order[j] = order[j - 1];
            order[j] = e;
        }
    } else if (!std::is_sorted(order, order + n, before)) {
        /* A sum's signs and terms each come left to right: merged, a sign
           first at the same x, as the stable sort puts them. */
        if (std::is_sorted(order, order + decos, before) && std::is_sorted(order + decos, order + n, before))
            std::inplace_merge(order, order + decos, order + n, before);
        else
            std::stable_sort(order, order + n, before);
    }
    return n;
}

bool whollyInside(const LatexWriter *w, int64_t s, const Box *b)
{
    return s >= w->clipLeft && s + widthOf(b) <= w->clipRight;
}
bool overlaps(const LatexWriter *w, int64_t s, const Box *b)
{
    return s < w->clipRight && s + widthOf(b) > w->clipLeft;
}
/* A glyph is written on the line its left edge is on. */
bool glyphOnLine(const LatexWriter *w, int64_t s) { return s >= w->clipLeft && s < w->clipRight; }

/* A child at s: whole when inside, else cut (a leaf) or clipped inside. */
void emitChild(LatexWriter *w, const BoxSlot &slot, int64_t x)
{
    const int64_t s = x + slot.x;
    const Box *b = slot.box;
    if (!b) return;
    if (isTextLeafKind(b->kind) || b->kind == GLYPH_TEXT_BOX) {
        if (whollyInside(w, s, b)) latexEmitLeafText(w, b->kind, b->style, b->text ? b->text : "");
        else latexEmitClippedLeaf(w, b, s);
        return;
    }
    latexEmitSlot(w, &slot, x);
}

/* A child that only shows where it reaches into the window. */
bool emitIfVisible(LatexWriter *w, const BoxSlot &slot, int64_t x)
{
    if (!slot.box) return false;
    const int64_t s = x + slot.x;
    if (isGlyphKind(slot.box->kind) && slot.box->kind != GLYPH_TEXT_BOX ? !glyphOnLine(w, s)
                                                                         : !overlaps(w, s, slot.box))
        return false;
    emitChild(w, slot, x);
    return true;
}

/* The {\displaystyle group of a big operator or fraction, where it may be
   opened: not inline and not in a superscript. */
bool openDisplaystyle(LatexWriter *w)
{
    if (w->inlineForm || w->scriptDepth > 0) return false;
    put(w, "{\\displaystyle ");
    w->displaystyle = 1;
    return true;
}

void emitSuperscript(LatexWriter *w, const BoxSlot &slot, int64_t x)
{
    put(w, "^{");
    w->scriptDepth++;
    emitChild(w, slot, x);
    w->scriptDepth--;
    put(w, "}");
}

/* ----------------------------------------------------------- delimiters */

/* "height..em width0em depth..em" for a delimiter of height h at the level
   (one piece, never folded), without the locale: a decimal comma is no TeX
   dimension. A font without an "M" measures by its line height. */
void putStrut(LatexWriter *w, const Box *glyph)
{
    const int level = BoxLevel(glyph);
    int m = w->ctx->device->charWidth(w->ctx, 'M', 0, level);
    if (m <= 0) m = w->ctx->device->fontMetric(w->ctx, 0, level, 0);
    if (m <= 0) m = 1;
    const float v = (float)glyph->height / (4.0f * (float)m);
    char number[48];
    auto r = std::to_chars(number, number + sizeof number - 1, v, std::chars_format::fixed, 2);
    *r.ptr = 0;
    const std::string strut = std::string("height") + number + "em width0em depth" + number + "em";
    latexPutString(w, strut.c_str());
}

/* Whether the delimiter's partner is written on this line: a slot of the
   same parent (x is the parent's left edge) whose left edge is in the
   window. */
bool partnerOnLine(const LatexWriter *w, const Box *glyph, const Box *parent, int64_t x)
{
    const BoxSlot *p = glyph->partner;
    if (!p || !p->box || !parent) return false;
    const bool sibling = (parent->decoSlots && p >= parent->decoSlots && p < parent->decoSlots + parent->decoCount) ||
                         (parent->mainSlots && p >= parent->mainSlots && p < parent->mainSlots + parent->mainCount);
    return sibling && glyphOnLine(w, x + p->x);
}

void emitDelimiter(LatexWriter *w, const Box *glyph, const Box *parent, int64_t x)
{
    Literal open, close;
    switch (glyph->kind) {
    case GLYPH_STRETCHY_LPAREN: open = " \\left( "; break;
    case GLYPH_STRETCHY_RPAREN: close = " \\right) "; break;
    case GLYPH_STRETCHY_LBRACE: open = " \\left\\{ "; break;
    case GLYPH_STRETCHY_RBRACE: close = " \\right\\} "; break;
    case GLYPH_STRETCHY_LBRACKET: open = " \\left[ "; break;
    case GLYPH_STRETCHY_RBRACKET: close = " \\right] "; break;
    case GLYPH_SLASH: open = " \\left/ "; break;
    case GLYPH_LEFT_BAR: open = " \\left| "; break;
    case GLYPH_RIGHT_BAR: close = " \\right| "; break;
    default: return;
    }
    const bool strut = glyph->kind == GLYPH_SLASH || !partnerOnLine(w, glyph, parent, x);
    if (open.text) {
        put(w, open);
        if (strut) {
            put(w, "{\\vrule ");
            putStrut(w, glyph);
            put(w, "}");
            put(w, " \\right. \\! ");
        }
        put(w, " \\! ");
    } else {
        put(w, " \\! ");
        if (strut) {
            put(w, "\\! \\left. ");
            put(w, "{\\vrule ");
            putStrut(w, glyph);
            put(w, "}");
        }
        put(w, close);
    }
}

/* The fixed text of a glyph code, or none for those written otherwise. */
Literal glyphText(int code)
{
    switch (code) {
    case 128: return "";
    case 129: case 166: return " + ";
    case 130: case 167: return " +\\symbol{126} ";
    case 131: case 164: return " - ";
    case 132: case 165: return " -\\symbol{126} ";
    case 133: return "(";
    case 134: return ")";
    case 135: return "=";
    case 136: return " =\\symbol{126} ";
    case 137: return "\\neq ";
    case 138: return " \\neq\\symbol{126} ";
    case 139: return " < ";
    case 140: return " <\\symbol{126} ";
    case 141: return "\\leq ";
    case 142: return "\\leq\\symbol{126} ";
    case 143: case 242: return "\\ \\textbf{and}\\ ";
    case 144: return "\\ \\textbf{and}\\symbol{126}\\ ";
    case 145: case 243: return "\\ \\textbf{not}\\ ";
    case 146: return "\\ \\textbf{not}\\symbol{126}\\ ";
    case 147: case 244: return "\\ \\textbf{or}\\ ";
    case 148: return "\\ \\textbf{or}\\symbol{126}\\ ";
    case 149: case 245: return "\\ \\textbf{xor}\\ ";
    case 150: return "\\ \\textbf{xor}\\symbol{126}\\ ";
    case 151: case 246: return "\\ \\textbf{implies}\\ ";
    case 152: return "\\ \\textbf{implies}\\symbol{126}\\ ";
    case 153: return ", ";
    case 154: return " | ";
    case 155: return " .. ";
    case 156: return " := ";
    case 157: return "\\ldots ";
    case 158: return "/";
    case 159: return " /\\symbol{126} ";
    case 160: return "\\{";
    case 161: return "\\}";
    case 162: return "[";
    case 163: return "]";
    case 168: return ";";
    case 169: return "\\rightarrow ";
    case 170: return "\\langle ";
    case 171: return "\\rangle ";
    case 172: return "\\dollar ";
    case 173: return "\\hbox{'}";
    case 174: return " || ";
    case 175: return " || \\symbol{126} ";
    case 176: return "\\hbox{::}";
    case 177: return " \\hbox{::}\\symbol{126} ";
    case 178: return "\\partial ";
    case 200: case 202: return "**";
    case 201: case 203: return "\\ **\\symbol{126}\\ ";
    case 204: return "\\#";
    case 228: return " \\ast ";
    case 229: return " \\ast\\symbol{126} ";
    case 230: case 232: return "\\ \\textbf{union}\\ ";
    case 233: return "\\ \\textbf{union}\\symbol{126}\\ ";
    case 231: case 234: return "\\ \\textbf{intersect}\\ ";
    case 235: return "\\ \\textbf{intersect}\\symbol{126}\\ ";
    case 236: return "\\ \\textbf{subset}\\ ";
    case 237: return "\\ \\textbf{subset}\\symbol{126}\\ ";
    case 238: return "\\ \\textbf{minus}\\ ";
    case 239: return "\\ \\textbf{minus}\\symbol{126}\\ ";
    case 240: return "\\ \\textbf{in}\\ ";
    case 241: return "\\ \\textbf{in}\\symbol{126}\\ ";
    default: return Literal();
    }
}

void emitGlyph(LatexWriter *w, const Box *glyph, const Box *parent, int64_t x)
{
    const int code = glyph->kind;
    if (const Literal text = glyphText(code); text.text) {
        put(w, text);
    } else if ((code >= 179 && code <= 199) || (code >= 208 && code <= 227)) {
        put(w, "\\textbf{");
        latexPutString(w, typesetGlyph(code)->text);
        put(w, "} ");
    } else if (code == GLYPH_EVALUATION_BAR) {
        char text[48];
        snprintf(text, sizeof text, "\\vrule \\lower %dpt ", glyph->hook / 100);
        latexPutString(w, text);
    } else if ((code >= GLYPH_STRETCHY_LPAREN && code <= GLYPH_STRETCHY_RBRACKET) || code == GLYPH_SLASH ||
               code == GLYPH_LEFT_BAR || code == GLYPH_RIGHT_BAR) {
        emitDelimiter(w, glyph, parent, x);
    } else {
        put(w, " ? ");
    }
}

/* --------------------------------------------------------- per kind */

[[gnu::noinline]] void emitBigOperator(LatexWriter *w, const Box *box, int64_t x)
{
    const bool group = openDisplaystyle(w);
    static constexpr Literal kOperator[] = {"\\int ", "\\sum ", "\\prod ", "\\lim "};
    put(w, kOperator[box->kind - BOX_INTEGRAL]);
    if (box->kind == BOX_LIMIT) {
        put(w, "_{");
        if (box->mainCount > 0) latexEmitSlot(w, &box->mainSlots[0], x);
        if (box->decoCount > 1) latexEmitSlot(w, &box->decoSlots[1], x);
        if (box->mainCount > 1) latexEmitSlot(w, &box->mainSlots[1], x);
        if (box->decoCount > 2) latexEmitSlot(w, &box->decoSlots[2], x);
        put(w, "}");
    } else {
        if (box->mainCount > 0) {
            put(w, "_{");
            latexEmitSlot(w, &box->mainSlots[0], x);
            put(w, "}");
        }
        if (box->mainCount > 1) {
            put(w, "^{");
            w->scriptDepth++;
            latexEmitSlot(w, &box->mainSlots[1], x);
            w->scriptDepth--;
            put(w, "}");
        }
    }
    if (group) put(w, "} ");
}

void latexEmitRow(LatexWriter *w, const Box *box, int64_t x);

[[gnu::noinline]] void latexEmitFraction(LatexWriter *w, const Box *box, int64_t x)
{
    if (box->decoCount != 1 || !box->decoSlots[0].box || box->decoSlots[0].box->kind != GLYPH_FRACTION_BAR) {
        latexEmitRow(w, box, x);
        return;
    }
    const bool group = openDisplaystyle(w);
    put(w, "\\frac {");
    const int32_t barY = box->decoSlots[0].y;
    bool below = false, any = false;
    int64_t previousEnd = 0;
    for (int32_t i = 0; i < box->mainCount; i++) {
        const BoxSlot &s = box->mainSlots[i];
        if (!s.box) continue;
        if (!below && s.y > barY) {
            put(w, "}{");
            below = true;
        } else if (any && previousEnd != 0 && s.x > previousEnd) {
            put(w, "\\,");
        }
        latexEmitSlot(w, &s, x);
        previousEnd = (int64_t)s.x + widthOf(s.box);
        any = true;
    }
    if (!below) put(w, "}{");
    put(w, "}");
    if (group) put(w, "} ");
}

[[gnu::noinline]] void latexEmitDerivative(LatexWriter *w, const Box *box, int64_t x)
{
    put(w, "{\\frac {");
    if (box->mainCount > 0) latexEmitSlot(w, &box->mainSlots[0], x);
    put(w, "}{");
    for (int32_t k = 1; k < box->mainCount; k++) {
        if (k > 1) put(w, "\\,");
        if (k < box->decoCount) latexEmitSlot(w, &box->decoSlots[k], x);
        latexEmitSlot(w, &box->mainSlots[k], x);
    }
    put(w, "}}");
}

[[gnu::noinline]] void latexEmitPower(LatexWriter *w, const Box *box, int64_t x)
{
    const bool radical =
        box->kind == BOX_SQUARE_ROOT ||
        (box->decoCount == 1 && box->decoSlots[0].box && box->decoSlots[0].box->kind == GLYPH_RADICAL);
    if (radical) {
        put(w, "\\sqrt{");
        if (box->mainCount > 0) latexEmitSlot(w, &box->mainSlots[0], x);
        put(w, "}");
        return;
    }
    if (box->mainCount > 0) emitIfVisible(w, box->mainSlots[0], x);
    if (box->mainCount > 1 && box->mainSlots[1].box && overlaps(w, x + box->mainSlots[1].x, box->mainSlots[1].box))
        emitSuperscript(w, box->mainSlots[1], x);
}

/* e and its exponent: the layout makes e the first main slot. */
[[gnu::noinline]] void latexEmitExp(LatexWriter *w, const Box *box, int64_t x)
{
    if (box->decoCount > 0 && box->decoSlots[0].box) emitIfVisible(w, box->decoSlots[0], x);
    if (box->mainCount > 0) emitIfVisible(w, box->mainSlots[0], x);
    if (box->mainCount > 1 && box->mainSlots[1].box && overlaps(w, x + box->mainSlots[1].x, box->mainSlots[1].box))
        emitSuperscript(w, box->mainSlots[1], x);
}

[[gnu::noinline]] void latexEmitIndexed(LatexWriter *w, const Box *box, int64_t x)
{
    /* T[] keeps its brackets: it is a row. */
    if (box->decoCount > 0 || box->mainCount < 2) {
        latexEmitRow(w, box, x);
        return;
    }
    put(w, "{");
    const BoxSlot &base = box->mainSlots[0], &index = box->mainSlots[1];
    const bool written = emitIfVisible(w, base, x);
    if (index.box && overlaps(w, x + index.x, index.box)) {
        if (base.box && !written) put(w, "\\mbox{}");
        put(w, "_{");
        emitChild(w, index, x);
        put(w, "}");
    }
    put(w, "}");
}

[[gnu::noinline]] void latexEmitCases(LatexWriter *w, const Box *box, int64_t x)
{
    put(w, "\\cases{");
    for (int32_t i = 0; i < box->mainCount; i++) {
        const BoxSlot &s = box->mainSlots[i];
        /* Rows laid side by side come out on the lines they are on. */
        if (!s.box || !overlaps(w, x + s.x, s.box)) continue;
        const Box *row = s.box;
        const int64_t rx = x + s.x;
        if (row->mainCount > 0) latexEmitSlot(w, &row->mainSlots[0], rx);
        put(w, "&$");
        if (row->mainCount > 1) latexEmitSlot(w, &row->mainSlots[1], rx);
        put(w, "$\\cr ");
    }
    put(w, "}");
}

[[gnu::noinline]] void latexEmitOverline(LatexWriter *w, const Box *box, int64_t x)
{
    put(w, "\\overline{");
    if (box->mainCount > 0) latexEmitSlot(w, &box->mainSlots[0], x);
    put(w, "}");
}

/* The bar goes only on the line it is on: an expression broken before it
   would show a bar on each of its lines. A point that runs on to later
   lines goes on lowered there, without a bar. */
[[gnu::noinline]] void latexEmitEvalBar(LatexWriter *w, const Box *box, int64_t x)
{
    put(w, "{");
    if (box->mainCount > 0) latexEmitSlot(w, &box->mainSlots[0], x);
    const BoxSlot *bar = box->decoCount > 0 && box->decoSlots[0].box ? &box->decoSlots[0] : nullptr;
    const BoxSlot *point = box->mainCount > 1 && box->mainSlots[1].box ? &box->mainSlots[1] : nullptr;
    const bool barHere = bar && glyphOnLine(w, x + bar->x);
    if (barHere) {
        latexEmitSlot(w, bar, x);
    } else if (point && overlaps(w, x + point->x, point->box)) {
        char lower[32];
        snprintf(lower, sizeof lower, "\\lower %dpt ", bar ? bar->box->hook / 100 : 0);
        latexPutString(w, lower);
    } else {
        put(w, "}");
        return;
    }
    put(w, "\\hbox{$\\displaystyle \\, ");
    if (point) latexEmitSlot(w, point, x);
    put(w, "$}}");
}

[[gnu::noinline]] void latexEmitArray(LatexWriter *w, const Box *box, int64_t x)
{
    const int32_t saved = w->displaystyle;
    /* A grid is never cut by a line: it is written whole where it starts. */
    const int64_t savedLeft = w->clipLeft, savedRight = w->clipRight;
    w->clipLeft = kWholeLeft;
    w->clipRight = kWholeRight;
    auto decoKind = [&](int32_t i) { return box->decoSlots[i].box ? box->decoSlots[i].box->kind : 0; };
    const bool brackets = box->decoCount == 2;
    /* A grid of one line keeps its plain brackets. */
    if (brackets && (decoKind(0) == GLYPH_STRETCHY_LBRACKET || decoKind(0) == 162)) put(w, " \\left[ ");
    put(w, "\n");
    put(w, "{\\begin{array}");
    const Box *first = box->mainCount > 0 ? box->mainSlots[0].box : nullptr;
    const bool commaRows = first && first->decoCount > 0;
    if (commaRows || !first) {
        put(w, "{c}");
    } else {
        std::unique_ptr<unsigned char, void (*)(void *)> integer(gridColumnIsInteger(box), layoutFree);
        std::string columns = "{";
        for (int32_t j = 0; j < first->mainCount; j++) columns += integer && integer.get()[j] ? 'r' : 'c';
        columns += '}';
        latexPutString(w, columns.c_str());
    }
    put(w, "\n");
    for (int32_t i = 0; i < box->mainCount; i++) {
        const BoxSlot &s = box->mainSlots[i];
        w->displaystyle = 0;
        if (s.box) {
            const Box *row = s.box;
            const int64_t rx = x + s.x;
            if (row->decoCount > 0 || !isCompositeKind(row->kind)) {
                latexEmitSlot(w, &s, x);
            } else {
                for (int32_t j = 0; j < row->mainCount; j++) {
                    if (j > 0) put(w, " & ");
                    latexEmitSlot(w, &row->mainSlots[j], rx);
                }
            }
        }
        if (i + 1 < box->mainCount) {
            put(w, " \\\\");
            if (w->displaystyle) {
                put(w, " [2ex]");
                put(w, "\n");
            } else {
                put(w, "\n");
                w->rowEnded = 1;
            }
        }
    }
    put(w, "\n");
    put(w, "\\end{array}}");
    put(w, "\n");
    if (brackets && (decoKind(1) == GLYPH_STRETCHY_RBRACKET || decoKind(1) == 163)) put(w, " \\right] ");
    w->displaystyle = saved;
    w->clipLeft = savedLeft;
    w->clipRight = savedRight;
}

/* The entries of a row in x order, by their place in order. */
struct OrderedEntries {
    const Box *box;
    const RowEntry *order;
    const BoxSlot &slot(size_t k) const { return entrySlot(box, order[k]); }
    bool deco(size_t k) const { return order[k].deco != 0; }
    int32_t index(size_t k) const { return order[k].index; }
};
/* The main slots of a row with no decoration, already in x order (as the
   layout mostly lays them); an empty slot is passed over. */
struct MainEntries {
    const Box *box;
    const BoxSlot &slot(size_t k) const { return box->mainSlots[k]; }
    bool deco(size_t) const { return false; }
    int32_t index(size_t k) const { return (int32_t)k; }
};

/* The entries from start on: what lies in the window, a thin space where
   the layout left a gap. Returns how many entries lie wholly left of it. */
template <class Entries>
size_t emitRowEntries(LatexWriter *w, const Box *box, int64_t x, Entries entries, size_t count, size_t start)
{
    bool written = false, skipping = true;
    int64_t previousEnd = 0;
    size_t skipped = start;
    for (size_t k = start; k < count; k++) {
        const BoxSlot &slot = entries.slot(k);
        const Box *b = slot.box;
        if (!b) continue;
        const int64_t s = x + slot.x, wEnd = s + widthOf(b);
        if (s >= w->clipRight) break;
        if (wEnd <= w->clipLeft && (s < w->clipLeft)) {
            if (skipping) skipped = k + 1;
            continue;
        }
        skipping = false;
        const bool glyph = isGlyphKind(b->kind) && b->kind != GLYPH_TEXT_BOX;
        if (whollyInside(w, s, b) || (glyph && glyphOnLine(w, s))) {
            if (written && previousEnd != 0 && previousEnd != slot.x) {
                put(w, "\\,");
            } else if (!written && box->kind == SUM && entries.deco(k) && entries.index(k) > 0 &&
                       (b->kind == 129 || b->kind == 131)) {
                put(w, "\\mbox{}");
            }
            if (glyph) emitGlyph(w, b, box, x);
            else if (isTextLeafKind(b->kind) || b->kind == GLYPH_TEXT_BOX)
                latexEmitLeafText(w, b->kind, b->style, b->text ? b->text : "");
            else latexEmitSlot(w, &slot, x);
            written = true;
            previousEnd = (int64_t)slot.x + widthOf(b);
        } else if (!glyph) {
            /* A part that starts on this line and runs on past its end
               keeps the gap before it; one that comes from the line
               before has none here. */
            if (s >= w->clipLeft && written && previousEnd != 0 && previousEnd != slot.x) put(w, "\\,");
            emitChild(w, slot, x);
        }
    }
    return skipped;
}

/* Whether a row's slots can be walked as they stand: no decoration, and
   the main slots with a box in x order. */
bool inMainOrder(const Box *box)
{
    if (box->decoCount != 0) return false;
    int32_t previous = INT32_MIN;
    for (int32_t i = 0; i < box->mainCount; i++) {
        const BoxSlot &s = box->mainSlots[i];
        if (!s.box) continue;
        if (s.x < previous) return false;
        previous = s.x;
    }
    return true;
}

/* Every other composite: its slots left to right, a thin space where the
   layout left a gap. A short row is ordered on the stack at each visit; a
   long one once per layout, in the memo, which also knows where the last
   line's window began. */
void latexEmitRow(LatexWriter *w, const Box *box, int64_t x)
{
    const size_t slots = (size_t)box->mainCount + (size_t)box->decoCount;
    if (slots < kMemoSlots) {
        if (inMainOrder(box)) {
            emitRowEntries(w, box, x, MainEntries{box}, (size_t)box->mainCount, 0);
            return;
        }
        RowEntry local[kMemoSlots];
        emitRowEntries(w, box, x, OrderedEntries{box, local}, rowOrder(box, local), 0);
        return;
    }
    const int64_t left = w->clipLeft - x;
    std::vector<RowEntry> own;
    LatexRowMemo::Row *row = nullptr;
    try {
        if (w->memo) {
            auto [it, made] = w->memo->rows.try_emplace(box);
            row = &it->second;
            if (made) {
                row->order.resize(slots);
                row->order.resize(rowOrder(box, row->order.data()));
                row->left = left;
                row->start = 0;
            }
        } else {
            own.resize(slots);
            own.resize(rowOrder(box, own.data()));
        }
    } catch (const std::bad_alloc &) {
        throw LatexNoMemory{};
    }
    if (!row) {
        emitRowEntries(w, box, x, OrderedEntries{box, own.data()}, own.size(), 0);
        return;
    }
    const size_t start = row->left <= left ? row->start : 0;
    const size_t skipped = emitRowEntries(w, box, x, OrderedEntries{box, row->order.data()}, row->order.size(), start);
    row->left = left;
    row->start = skipped;
}

} // namespace

void latexEmitSlot(LatexWriter *w, const BoxSlot *slot, int64_t x)
{
    if (!slot || !slot->box) return;
    const Box *b = slot->box;
    if (isTextLeafKind(b->kind) || b->kind == GLYPH_TEXT_BOX) {
        latexEmitLeafText(w, b->kind, b->style, b->text ? b->text : "");
        return;
    }
    if (isGlyphKind(b->kind)) {
        emitGlyph(w, b, nullptr, x);
        return;
    }
    x += slot->x;
    switch (b->kind) {
    case RATIONAL: case PROD: latexEmitFraction(w, b, x); break;
    case TABLEREF: latexEmitIndexed(w, b, x); break;
    case POWER: case BOX_COMPOSITION: case BOX_SQUARE_ROOT: latexEmitPower(w, b, x); break;
    case BOX_GRID:
        if (b->flags & BOX_MAY_OVERRUN) latexEmitArray(w, b, x);
        else latexEmitRow(w, b, x);
        break;
    case BOX_INTEGRAL: case BOX_SUM: case BOX_PRODUCT: case BOX_LIMIT: emitBigOperator(w, b, x); break;
    case BOX_DERIVATIVE: latexEmitDerivative(w, b, x); break;
    case BOX_EXPONENTIAL: latexEmitExp(w, b, x); break;
    case BOX_CASES: latexEmitCases(w, b, x); break;
    case BOX_OVERLINE: latexEmitOverline(w, b, x); break;
    case BOX_EVALUATION_BAR: latexEmitEvalBar(w, b, x); break;
    default: latexEmitRow(w, b, x); break;
    }
}

namespace {

/* The wrappers a leaf's text may get, each ending at its eighth byte. */
constexpr char kLeafWrapper[4][kLeafOpenRoom] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, '\\', 'm', 'b', 'o', 'x', '{'},
    {'\\', 'm', 'a', 't', 'h', 'r', 'm', '{'},
    {'\\', 'm', 'a', 't', 'h', 'i', 't', '{'},
};
constexpr uint8_t kLeafWrapperLength[4] = {0, 6, 8, 8};

/* The pieces of a leaf whose text is simple and short (nearly every leaf),
   else false: those the general path writes. The text is read once, up to
   its NUL. */
bool composeLeaf(LeafPieces *e, int kind, int font, const char *text)
{
    char *const body = e->bytes + kLeafOpenRoom;
    const unsigned char *p = (const unsigned char *)text;
    size_t m = 0;
    int wrapper = 0;
    switch (kind) {
    case STRING: case NAME: case LOCAL: case PARAM: case LEXICAL: case BOX_TEXT: case GLYPH_TEXT_BOX:
        if (font == XPP_STYLE_SYMBOL) return false;
        for (;; p++) {
            const unsigned char c = *p, how = kTextByte[c];
            if (how != 0) {
                if (c == 0) break;
                if (how != 3) return false;
                body[m++] = '\\';
            }
            body[m++] = (char)c;
            if (m + 2 > kLeafBodyRoom) return false;
        }
        if (kind == STRING) wrapper = 1;
        else if (font == XPP_STYLE_UPRIGHT) wrapper = 2;
        else if ((font == XPP_STYLE_ITALIC || font == XPP_STYLE_QUOTED_NAME) && p - (const unsigned char *)text > 1)
            wrapper = 3;
        break;
    default:
        /* Numbers and the like: one piece, which putPiece would escape. */
        for (;; p++) {
            const unsigned char c = *p;
            if (kByteClass[c] != 0) {
                if (c == 0) break;
                return false;
            }
            body[m++] = (char)c;
            if (m + 2 > kLeafBodyRoom) return false;
        }
        break;
    }
    memcpy(e->bytes, kLeafWrapper[wrapper], kLeafOpenRoom);
    body[m] = '}';
    e->kind = kind;
    e->font = (uint16_t)font;
    e->open = kLeafWrapperLength[wrapper];
    e->body = (uint8_t)m;
    e->close = wrapper != 0;
    return true;
}

/* Where a stop inside the three pieces leaves the column: moved by the
   pieces written whole before it. */
[[gnu::noinline, gnu::cold]] void stopInLeaf(LatexWriter *w, const LeafPieces &e, size_t at)
{
    if (at >= e.open) w->column += e.open;
    if (at >= (size_t)e.open + e.body) w->column += e.body;
    throw LatexStopped{};
}

/* The three pieces as the general path would put them; false (nothing
   written) when a row end waits for the check of its first byte. */
inline bool putLeafPieces(LatexWriter *w, const LeafPieces &e)
{
    const char *first = e.bytes + kLeafOpenRoom - e.open;
    const size_t total = (size_t)e.open + e.body + e.close;
    if (w->rowEnded) {
        if (total == 0) return true;
        if (opensWithRowEndArgument(first, total)) return false;
        w->rowEnded = 0;
    }
    /* All three on the line: none folds, one run. */
    if ((int64_t)w->column + (int64_t)total <= LATEX_FOLD_COLUMN) {
        const XPPCharProc writeChar = w->writeChar;
        void *const data = w->data;
        for (size_t i = 0; i < total; i++)
            if (writeChar(data, (unsigned char)first[i]) != 0) stopInLeaf(w, e, i);
        w->column += (int32_t)total;
        return true;
    }
    putPlain(w, first, e.open);
    w->inText = e.kind == STRING;
    putPlain(w, first + e.open, e.body);
    putPlain(w, first + e.open + e.body, e.close);
    w->inText = 0;
    return true;
}

/* A leaf's pieces one by one: the texts the pieces above do not take. */
[[gnu::noinline]] void emitLeafPiecewise(LatexWriter *w, int kind, int font, const char *text)
{
    const size_t n = strlen(text);
    switch (kind) {
    case STRING: case NAME: case LOCAL: case PARAM: case LEXICAL: case BOX_TEXT: case GLYPH_TEXT_BOX: {
        Literal open, close;
        if (kind == STRING || font == XPP_STYLE_UPRIGHT) {
            open = kind == STRING ? Literal("\\mbox{") : Literal("\\mathrm{");
            close = "}";
        } else if ((font == XPP_STYLE_ITALIC || font == XPP_STYLE_QUOTED_NAME) && n > 1) {
            open = "\\mathit{";
            close = "}";
        }
        if (open.text) put(w, open);
        w->inText = kind == STRING;
        if (font == XPP_STYLE_SYMBOL) emitByLetters(w, text);
        else latexEmitText(w, text, n, kind == STRING);
        if (close.text) put(w, close);
        w->inText = 0;
        return;
    }
    default:
        latexPutString(w, text);
        return;
    }
}

} // namespace

void latexEmitLeafText(LatexWriter *w, int kind, int font, const char *text)
{
    LeafPieces own;
    LeafPieces *e = &own;
    if (LatexRowMemo *memo = w->memo) {
        const size_t slot = (size_t)(((uint64_t)(uintptr_t)text * 0x9E3779B97F4A7C15ull) >> (64 - kLeafSlotBits));
        e = &memo->leaves[slot];
        if (memo->leafText[slot] != text || e->kind != kind || e->font != (uint16_t)font) {
            memo->leafText[slot] = nullptr;
            if (!composeLeaf(e, kind, font, text)) {
                emitLeafPiecewise(w, kind, font, text);
                return;
            }
            memo->leafText[slot] = text;
        }
    } else if (!composeLeaf(e, kind, font, text)) {
        emitLeafPiecewise(w, kind, font, text);
        return;
    }
    if (!putLeafPieces(w, *e)) emitLeafPiecewise(w, kind, font, text);
}

void latexEmitClippedLeaf(LatexWriter *w, const Box *leaf, int64_t x)
{
    const char *text = leaf->text ? leaf->text : "";
    const size_t n = strlen(text);
    if (whollyInside(w, x, leaf)) {
        latexEmitLeafText(w, leaf->kind, leaf->style, text);
        return;
    }
    const char *wrapper = nullptr;
    int textMode = 0;
    if (leaf->kind == STRING) {
        wrapper = "\\mbox{";
        textMode = 1;
    } else if (leaf->kind == NAME || leaf->kind == GLYPH_TEXT_BOX || leaf->kind == BOX_TEXT) {
        if (leaf->style == XPP_STYLE_UPRIGHT) wrapper = "\\mathrm{";
        else if ((leaf->style == XPP_STYLE_ITALIC || leaf->style == XPP_STYLE_QUOTED_NAME) && n > 1) wrapper = "\\mathit{";
        else wrapper = "{";
    }
    /* Characters are whole UTF-8 sequences, so no cut splits one. */
    FmtInfo *ctx = w->ctx;
    const int level = BoxLevel(leaf);
    auto next = [&](size_t i, int64_t *width) {
        size_t j = i + 1;
        while (j < n && utf8Continuation((unsigned char)text[j])) j++;
        for (size_t k = i; k < j; k++) *width += ctx->device->charWidth(ctx, (unsigned char)text[k], leaf->style, level);
        return j;
    };
    size_t first = 0, end = 0;
    if (w->split && w->split->leaf == leaf && w->split->offset >= 0 && w->split->length >= 0 &&
        (size_t)w->split->offset + (size_t)w->split->length <= n) {
        /* Where the line breaker cut it (a cut at a line end has no width
           to clip by). */
        first = (size_t)w->split->offset;
        end = first + (size_t)w->split->length;
    } else {
        int64_t skipEnd = x;
        while (first < n && skipEnd < w->clipLeft) first = next(first, &skipEnd);
        end = first;
        int64_t written = 0;
        while (end < n && skipEnd + written < w->clipRight) end = next(end, &written);
        /* A line end has no width: one at the right edge ends this piece. */
        if (end < n && text[end] == '\n') end++;
    }
    w->split = nullptr;
    if (wrapper) latexPutString(w, wrapper);
    w->inText = textMode;
    latexEmitText(w, text + first, end - first, textMode);
    /* The continuation mark, unless the piece ends where the text breaks. */
    if (end < n && (end == first || text[end - 1] != '\n')) latexEmitText(w, "\\", 1, textMode);
    if (wrapper) put(w, "}");
    w->inText = 0;
}

namespace {

/* The scripts that hold target below the slot, outermost first: '^' for an
   exponent, '_' for an index; false when target is not below it. */
bool scriptsAbove(const BoxSlot *slot, const BoxSlot *target, std::string &scripts)
{
    const Box *b = slot->box;
    if (!b || !isCompositeKind(b->kind)) return false;
    char script = 0;
    switch (b->kind) {
    case POWER: case BOX_COMPOSITION: case BOX_EXPONENTIAL: script = '^'; break;
    case TABLEREF: script = '_'; break;
    default: break;
    }
    for (int32_t i = 0; i < b->mainCount + b->decoCount; i++) {
        const BoxSlot *child = i < b->mainCount ? &b->mainSlots[i] : &b->decoSlots[i - b->mainCount];
        const bool raised = script && i == 1;
        if (raised) scripts.push_back(script);
        if (child == target || scriptsAbove(child, target, scripts)) return true;
        if (raised) scripts.pop_back();
    }
    return false;
}

void emitLineWindow(LatexWriter *w, const XPPLine *line);

} // namespace

void latexEmitLine(LatexWriter *w, const XPPLine *line)
{
    const BoxSlot *slot = line->startSlot;
    if (!slot || !slot->box) return;
    const Box *box = slot->box;
    /* A line that starts inside an exponent (or an index) continues it: it
       is set as one, as the lines that start above it set their part of it.
       Only a box smaller than the root's can be inside one. */
    const BoxSlot *root = &w->ctx->layout->root;
    std::string scripts;
    try {
        if (slot != root && root->box && BoxLevel(box) > BoxLevel(root->box)) scriptsAbove(root, slot, scripts);
    } catch (const std::bad_alloc &) {
        throw LatexNoMemory{};
    }
    if (!scripts.empty()) {
        for (char c : scripts) {
            put(w, c == '^' ? Literal("{}^{") : Literal("{}_{"));
            if (c == '^') w->scriptDepth++;
        }
        emitLineWindow(w, line);
        for (char c : scripts) {
            put(w, "}");
            if (c == '^') w->scriptDepth--;
        }
        return;
    }
    emitLineWindow(w, line);
}

namespace {

/* The line's window on its start box. */
void emitLineWindow(LatexWriter *w, const XPPLine *line)
{
    const BoxSlot *slot = line->startSlot;
    const Box *box = slot->box;
    if (line->windowLeft <= 0 && line->windowRight >= box->width) {
        w->clipLeft = kWholeLeft;
        w->clipRight = kWholeRight;
        latexEmitSlot(w, slot, -(int64_t)slot->x);
        return;
    }
    w->clipLeft = line->windowLeft;
    w->clipRight = line->windowRight;
    w->split = line->split.leaf ? &line->split : nullptr;
    if (isTextLeafKind(box->kind)) latexEmitClippedLeaf(w, box, 0);
    else latexEmitSlot(w, slot, -(int64_t)slot->x);
    w->split = nullptr;
}

} // namespace

/* ------------------------------------------------------------ driver */

namespace {

void writeInline(LatexWriter *w)
{
    put(w, "$");
    w->clipLeft = kWholeLeft;
    w->clipRight = kWholeRight;
    latexEmitSlot(w, &w->ctx->layout->root, 0);
    /* Math that wrote nothing (an empty sequence) would leave "$$", which
       opens display math; the group costs nothing where the math merely
       ended one byte into a line. */
    if (w->column == 1) put(w, "{}");
    put(w, "$");
}

void writeDisplay(LatexWriter *w)
{
    const XPPLayout *layout = w->ctx->layout;
    const int32_t n = layout->lineCount;
    if (n <= 1) {
        put(w, "\\[");
        put(w, "\n");
        /* A line that wrote nothing, or ended with a line end of its own
           (a grid), needs none: it would leave an empty line. */
        if (n == 1) {
            latexEmitLine(w, layout->lines[0]);
            if (w->column > 0) put(w, "\n");
        }
        put(w, "\\]");
        put(w, "\n");
        return;
    }
    put(w, "\\tavixmultiline{");
    put(w, "\n");
    latexEmitLine(w, layout->lines[0]);
    for (int32_t i = 1; i < n; i++) {
        put(w, " \\\\\n");
        w->rowEnded = 1;
        const XPPLine *line = layout->lines[i];
        if (line->indentLevel != 0) {
            char indent[40];
            snprintf(indent, sizeof indent, "\\tavixIndent{%d} ", (int)line->indentLevel);
            latexPutString(w, indent);
        }
        latexEmitLine(w, line);
    }
    put(w, " }");
    put(w, "\n");
}

} // namespace

extern "C" XPPErrorCode xppLaTeX(ALGEB expr, const XPPArgs *args, int inlineForm, XPPCharProc writeChar, void *data)
{
    if (!writeChar) return XPP_INVALID_ARGUMENTS;
    FmtInfo *ctx = newFmtInfo(&LatexDevice);
    if (!ctx) return XPP_OUT_OF_MEMORY;
    XPPErrorCode result = FormatDAG(ctx, expr, args);
    if (result == XPP_OK) result = LineBreak(ctx);
    if (result != XPP_OK) {
        result = ctx->errorCode ? ctx->errorCode : (XPPErrorCode)XPP_INTERNAL_ERROR;
    } else {
        LatexRowMemo memo;
        LatexWriter w{};
        w.writeChar = writeChar;
        w.data = data;
        w.inlineForm = inlineForm != 0;
        w.ctx = ctx;
        w.memo = &memo;
        ctx->deviceData = &w;
        result = (XPPErrorCode)latexRunWriter(
            &w, [](LatexWriter *writer, void *) { writer->inlineForm ? writeInline(writer) : writeDisplay(writer); },
            nullptr);
        ctx->deviceData = nullptr;
    }
    latexEndLayout(ctx);
    deleteFmtInfo(ctx);
    return result;
}
