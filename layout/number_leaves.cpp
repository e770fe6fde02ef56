/*
** Numbers as the layout shows them: integers of any size, rationals (one
** line or built up over a bar), software floats (four decimal forms, a power
** of ten, or the call Float(...)), hardware floats, and complex numbers with
** the context's imaginary unit.
**
** A number is never changed to be shown: where a sign is to be left out the
** magnitude is shown from a negated copy or from the digits themselves, so
** a layout that is abandoned half-way leaves the caller's expression as it
** was. Texts are built exactly as long as they need to be in "fmt"; an
** integer of a hundred thousand digits costs one pass over its limbs.
*/
#include <bit>
#include <charconv>
#include <cstddef>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/numbers.h"
#include "core/uniquetab.h"
#include "layout/layout_internal.h"
#include "layout/namemap.h"

namespace {

/* A copy of text in "fmt". */
const char *keep(FmtInfo *ctx, const char *text, size_t n)
{
    char *copy = static_cast<char *>(allocBytes(&ctx->fmtArea, n + 1));
    memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}
const char *keep(FmtInfo *ctx, const std::string &text) { return keep(ctx, text.data(), text.size()); }

/* Makes the box a composite of the kind with the given slots. */
void asComposite(FmtInfo *ctx, Box *box, int kind, int mainCount, int decoCount)
{
    box->kind = kind;
    box->text = nullptr;
    allocChildren(ctx, box, mainCount, decoCount);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

/* -infinity as the language writes it: infinity with the coefficient -1. */
bool isMinusInfinity(ALGEB x)
{
    return IsNodeOfType(x, SUM) && DAGLength(x) == 3 && isNameText(DAGElem(x, 1), "infinity") &&
           DAGElem(x, 2) == ImmInt(-1);
}
ALGEB minusInfinity() { return layoutTemporary(new3(HDR(SUM), naminstall("infinity"), ImmInt(-1))); }

/* Digits of a limb, which a node from outside may hold beyond 10^9 - 1. */
size_t digitCount(uint64_t v)
{
    /* four digits a step: a matrix cell's number is counted for every cell */
    size_t n = 1;
    for (;;) {
        if (v < 10) return n;
        if (v < 100) return n + 1;
        if (v < 1000) return n + 2;
        if (v < 10000) return n + 3;
        v /= 10000;
        n += 4;
    }
}

/* The texts of the magnitudes below 1000, without and with a minus: most
   integers a layout shows are small, and a text that lives as long as the
   program needs no room in "fmt". */
constexpr int kSmallIntegers = 1000;
struct SmallIntegerTexts {
    char plain[kSmallIntegers][4];
    char minus[kSmallIntegers][5];
};
constexpr SmallIntegerTexts makeSmallIntegerTexts()
{
    SmallIntegerTexts t{};
    for (int v = 0; v < kSmallIntegers; v++) {
        char digits[4] = {};
        int n = v >= 100 ? 3 : v >= 10 ? 2 : 1;
        for (int i = n - 1, r = v; i >= 0; i--, r /= 10) digits[i] = (char)('0' + r % 10);
        for (int i = 0; i < n; i++) {
            t.plain[v][i] = digits[i];
            t.minus[v][i + 1] = digits[i];
        }
        t.minus[v][0] = '-';
    }
    return t;
}
constexpr SmallIntegerTexts kSmallIntegerTexts = makeSmallIntegerTexts();

/* "00" to "99": digits are written two at a time, backwards from the end
   of a text whose length digitCount gave. */
struct DigitPairs {
    char text[200];
};
constexpr DigitPairs makeDigitPairs()
{
    DigitPairs t{};
    for (int v = 0; v < 100; v++) {
        t.text[2 * v] = (char)('0' + v / 10);
        t.text[2 * v + 1] = (char)('0' + v % 10);
    }
    return t;
}
constexpr DigitPairs kDigitPairs = makeDigitPairs();

/* The digits of m, ending just before end; where they start. A word wider
   than m (m32 builds) is divided only when it must be. */
template <class Unsigned> char *digitsBefore(char *end, Unsigned m)
{
    while (m >= 100) {
        const unsigned pair = (unsigned)(m % 100);
        m /= 100;
        end -= 2;
        memcpy(end, kDigitPairs.text + 2 * pair, 2);
    }
    if (m >= 10) {
        end -= 2;
        memcpy(end, kDigitPairs.text + 2 * m, 2);
    } else {
        *--end = (char)('0' + m);
    }
    return end;
}
char *digitsBefore(char *end, uint64_t m)
{
    return m <= UINT32_MAX ? digitsBefore<uint32_t>(end, (uint32_t)m) : digitsBefore<uint64_t>(end, m);
}

/* The integers whose text (sign and digits) a word of eight bytes holds. */
constexpr uint64_t kWordDigitsBelow = 100000000;
constexpr bool kWordTexts = std::endian::native == std::endian::little;

/* The eight digits of m < 10^8, leading zeros included, a byte each in the
   order of the text: the halves of four digits are split into pairs and
   the pairs into digits, every lane of the word at once, where a chain of
   divisions would wait on each one before. Reciprocals: 10486 / 2^20 is
   1/100 below 10^4 and 103 / 2^10 is 1/10 below 100. */
inline uint64_t digitLanes(uint32_t m)
{
    uint64_t v = (uint64_t)(m / 10000) | ((uint64_t)(m % 10000) << 32);
    uint64_t q = ((v * 10486) >> 20) & 0x0000007F0000007Full;
    v = q | ((v - q * 100) << 16);
    q = ((v * 103) >> 10) & 0x000F000F000F000Full;
    return q | ((v - q * 10) << 8);
}

/* An integer's text of `length` bytes (its sign and `digits` digits, at
   most 8 bytes) as one word; the bytes past the text are zero. The count
   is taken apart from the digits, by compares the branch predictor sees
   through: where the count waited on the digits, the "fmt" request, and so
   the next cell's, waited on them as well. */
inline uint64_t wordText(uint32_t m, bool minus, size_t digits)
{
    const uint64_t bytes = (digitLanes(m) + 0x3030303030303030ull) >> (8 * (8 - digits));
    return minus ? (bytes << 8) | '-' : bytes;
}
/* Whether wordText can make the text of a magnitude of 1000 or more. */
inline bool wordHoldsText(uint64_t m, bool minus) { return kWordTexts && m < kWordDigitsBelow / (minus ? 10 : 1); }
/* The digits of 1000 <= m < 10^8. */
inline size_t digitsFrom1000(uint32_t m)
{
    return m < 10000 ? 4 : m < 100000 ? 5 : m < 1000000 ? 6 : m < 10000000 ? 7 : 8;
}

/* The text of an immediate integer and its length in bytes; in the leaf
   maker, one call per cell of an integer matrix. */
[[gnu::always_inline]] inline const char *immediateText(FmtInfo *ctx, ALGEB x, int withSign, size_t *length)
{
    const SWORD v = ImmValue(x);
    const bool minus = withSign && (SWORD)x < 0;
    const uint64_t m = v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
    if (m < (uint64_t)kSmallIntegers) {
        const char *text = minus ? kSmallIntegerTexts.minus[m] : kSmallIntegerTexts.plain[m];
        *length = (minus ? 1 : 0) + (m >= 100 ? 3 : m >= 10 ? 2 : 1);
        return text;
    }
    /* written where it stays rather than copied there; "fmt" hands out
       eight bytes at least */
    if (wordHoldsText(m, minus)) {
        const size_t digits = digitsFrom1000((uint32_t)m), n = (minus ? 1 : 0) + digits;
        char *text = static_cast<char *>(allocBytes(&ctx->fmtArea, n + 1));
        const uint64_t word = wordText((uint32_t)m, minus, digits);
        memcpy(text, &word, 8);
        text[n] = '\0';
        *length = n;
        return text;
    }
    const size_t n = (minus ? 1 : 0) + digitCount(m);
    char *text = static_cast<char *>(allocBytes(&ctx->fmtArea, n + 1));
    text[n] = '\0';
    digitsBefore(text + n, m);
    if (minus) text[0] = '-';
    *length = n;
    return text;
}

/* ----------------------------------------------------------- floats */

/*
** The call form Float(...) or HFloat(...): the head leaf and the argument
** sequence in call brackets. The arguments are a sequence the layout made
** for the purpose.
*/
void floatCallForm(FmtInfo *ctx, Box *box, const char *head, ALGEB arguments, int level)
{
    asComposite(ctx, box, FUNCTION, 2, 0);
    Box *name = allocBox(ctx, NAME, level);
    setLeafText(ctx, name, head, XPP_STYLE_UPRIGHT, level, 0);
    box->mainSlots[0].box = name;
    Box *sequence = allocBox(ctx, EXPSEQ, level);
    sequence->dag = arguments;
    box->mainSlots[1].box = sequence;
    layoutExpSeq(ctx, sequence, arguments, level, 0, PREC_ELEMENT, 0);
    addCallBrackets(ctx, box, level, level, 1);
    box->flags |= BOX_WHOLE;
}

ALGEB arguments(ALGEB first) { return layoutTemporary(new2(HDR(EXPSEQ), first)); }
ALGEB arguments(ALGEB first, ALGEB second) { return layoutTemporary(new3(HDR(EXPSEQ), first, second)); }

/* 10^d of the scientific form: "10" (or "x 10" under scientificx) with the
   exponent one size smaller. */
Box *powerOfTen(FmtInfo *ctx, const char *exponent, int level)
{
    Box *power = allocBox(ctx, POWER, level);
    allocChildren(ctx, power, 2, 0);
    Box *ten;
    if (ctx->scientificx) {
        ten = allocBox(ctx, NAME, level);
        const char *text;
        int style;
        if (XPPNameMapLookup(ctx, "x 10", XPP_NAME_VARIABLE, &text, &style) != 0) {
            text = "x 10";
            style = XPP_STYLE_UPRIGHT;
        }
        setLeafText(ctx, ten, text, style, level, 1);
    } else {
        ten = allocBox(ctx, INTPOS, level);
        setLeafText(ctx, ten, "10", XPP_STYLE_UPRIGHT, level, 0);
    }
    power->mainSlots[0].box = ten;
    const int smaller = clampLevel(ctx, level + 1);
    Box *e = allocBox(ctx, INTPOS, smaller);
    setLeafText(ctx, e, exponent, XPP_STYLE_UPRIGHT, smaller, 0);
    power->mainSlots[1].box = e;
    placeScript(ctx, 2, level, power, &power->mainSlots[0], &power->mainSlots[1]);
    return power;
}

/* The decimal position of a float, n + e, as text: beyond 64 bits when the
   exponent came from outside. */
const char *decimalPosition(FmtInfo *ctx, int64_t digits, ALGEB exponent, int64_t e)
{
    int64_t d;
    if (!__builtin_add_overflow(digits, e, &d)) return formatText(ctx, "%lld", (long long)d);
    return integerText(ctx, AddInt(exponent, digits), 1);
}

/* ------------------------------------------------------- complex numbers */

Box *imaginaryUnit(FmtInfo *ctx, int level)
{
    Box *unit = allocBox(ctx, NAME, level);
    const char *text = ctx->imaginaryunit && ctx->imaginaryunit[0] ? ctx->imaginaryunit : "I";
    setLeafText(ctx, unit, text, XPP_STYLE_ITALIC, level, 1);
    return unit;
}

/* Places the box's children left to right in the given order and measures
   it on their common baseline. */
void placeInRow(Box *box, std::initializer_list<BoxSlot *> order, std::initializer_list<int32_t> gaps = {})
{
    int32_t x = 0;
    auto gap = gaps.begin();
    for (BoxSlot *slot : order) {
        slot->x = x;
        x = addExtents(x, slot->box->width);
        if (gap != gaps.end()) x = addExtents(x, *gap++);
    }
    BaselineRow row = alignBaselines(box);
    box->width = x;
    box->ascent = row.ascent;
    box->height = row.ascent + row.descent;
}

/*
** b times the imaginary unit, into the box: the unit alone for +-1 (with
** "-" before it for -1 when withSign is set), else the coefficient and the
** unit with a gap, or "*" in code text. This is how a pure imaginary number
** shows and how the imaginary part of a + b I shows.
*/
int layoutImaginary(FmtInfo *ctx, Box *box, ALGEB b, int level, int withSign)
{
    if (b == ImmInt(1) || b == ImmInt(-1)) {
        const bool minus = b == ImmInt(-1) && withSign;
        asComposite(ctx, box, COMPLEX, 1, minus ? 1 : 0);
        box->mainSlots[0].box = imaginaryUnit(ctx, level);
        if (minus) {
            box->decoSlots[0].box = glyphBox(ctx, 164, level);
            placeInRow(box, {&box->decoSlots[0], &box->mainSlots[0]});
        } else {
            placeInRow(box, {&box->mainSlots[0]});
        }
        return b == ImmInt(-1);
    }
    const bool code = ctx->codeText != 0;
    asComposite(ctx, box, COMPLEX, 2, code ? 1 : 0);
    const int negative = numberLeaf(ctx, &box->mainSlots[0], b, level, withSign);
    box->mainSlots[1].box = imaginaryUnit(ctx, level);
    if (code) {
        box->decoSlots[0].box = glyphBox(ctx, 228, level);
        placeInRow(box, {&box->mainSlots[0], &box->decoSlots[0], &box->mainSlots[1]});
    } else {
        placeInRow(box, {&box->mainSlots[0], &box->mainSlots[1]},
                   {fontMetric(ctx, XPP_STYLE_ITALIC, level, 4)});
    }
    return negative;
}

} // namespace

/* -------------------------------------------------------------- texts */

const char *formatText(FmtInfo *ctx, const char *format, ...)
{
    char small[64];
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int n = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    char *text = nullptr;
    if (n >= 0) {
        try {
            text = static_cast<char *>(allocBytes(&ctx->fmtArea, (size_t)n + 1));
        } catch (...) {
            va_end(again);
            throw;
        }
        if (n < (int)sizeof small)
            memcpy(text, small, (size_t)n + 1);
        else
            vsnprintf(text, (size_t)n + 1, format, again);
    }
    va_end(again);
    if (!text) abandonLayout(XPP_INTERNAL_ERROR);
    return text;
}

const char *applyDisplayPrecision(FmtInfo *ctx, const char *text)
{
    const int32_t n = ctx->displayprecision;
    if (!text) return text;
    if (n < 0) return keep(ctx, text, strlen(text));
    std::string s(text);
    /* The decimals run from the point to the first character that is not a
       digit; an exponent after them keeps its place. */
    size_t point = s.find('.');
    if (point == std::string::npos) {
        point = 0;
        while (point < s.size() && (isDigit(s[point]) || s[point] == '-')) point++;
        s.insert(point, ".");
    }
    const size_t first = point + 1;
    size_t end = first;
    while (end < s.size() && isDigit(s[end])) end++;
    const std::string suffix = s.substr(end);
    s.erase(end);
    const size_t decimals = end - first;
    if (decimals <= (size_t)n) {
        s.append((size_t)n - decimals, '0');
    } else {
        const bool up = s[first + (size_t)n] >= '5';
        s.erase(first + (size_t)n);
        if (up) {
            /* The carry runs left over nines (and over the point) until a
               digit takes it; past the first digit a 1 is put in front. */
            size_t i = s.size();
            bool taken = false;
            while (i > 0) {
                char &c = s[i - 1];
                if (c == '.') {
                    i--;
                    continue;
                }
                if (!isDigit(c)) break;
                if (c == '9') {
                    c = '0';
                    i--;
                    continue;
                }
                c++;
                taken = true;
                break;
            }
            if (!taken) s.insert(i, "1");
        }
    }
    s += suffix;
    return keep(ctx, s);
}

/* ------------------------------------------------------------ integers */

const char *integerText(FmtInfo *ctx, ALGEB x, int withSign)
{
    if (IsImmInt(x)) {
        size_t n;
        return immediateText(ctx, x, withSign, &n);
    }
    if (!IsNodeOfType(x, INTPOS) && !IsNodeOfType(x, INTNEG)) return printedText(ctx, x, 0);
    const ALGEB len = DAGLength(x);
    const bool minus = withSign && DAGTypeOf(x) == INTNEG;
    if (len < 2) return minus ? "-0" : "0";
    /* Most significant limb without leading zeros, every lower one as
       exactly nine digits (more, for a limb out of range). */
    size_t n = (minus ? 1 : 0) + digitCount(DAGElem(x, len - 1));
    for (ALGEB i = len - 2; i >= 1; i--) {
        const size_t d = digitCount(DAGElem(x, i));
        n += d > (size_t)LIMB_DIGITS ? d : (size_t)LIMB_DIGITS;
    }
    char *text = static_cast<char *>(allocBytes(&ctx->fmtArea, n + 1));
    char *p = text;
    if (minus) *p++ = '-';
    p = std::to_chars(p, text + n, (uint64_t)DAGElem(x, len - 1)).ptr;
    for (ALGEB i = len - 2; i >= 1; i--) {
        const uint64_t limb = DAGElem(x, i);
        const size_t d = digitCount(limb);
        for (size_t z = d; z < (size_t)LIMB_DIGITS; z++) *p++ = '0';
        p = std::to_chars(p, text + n, limb).ptr;
    }
    *p = '\0';
    return text;
}

namespace {

/* An integer's text on the character device: ASCII digits and a sign, a
   column a byte, on one line. */
inline void setCharIntegerText(Box *leaf, const char *text, size_t n)
{
    leaf->width = (int32_t)n;
    leaf->height = 1;
    leaf->ascent = 1;
    leaf->extent = (int16_t)n;
    leaf->style = XPP_STYLE_UPRIGHT;
    leaf->text = text;
}

} // namespace

void integerLeaf(FmtInfo *ctx, Box *leaf, ALGEB integer, int level, int withSign)
{
    asTextLeaf(leaf, WordType(integer) == INTNEG ? INTNEG : INTPOS);
    if (IsImmInt(integer)) {
        size_t n;
        const char *text = immediateText(ctx, integer, withSign, &n);
        /* A device that measures as the character device does gives a text
           of ASCII digits and a sign a column a byte, on one line: a grid of
           integers has as many leaves as cells. */
        if (ctx->device->stringExtent == CharacterDevice.stringExtent) {
            setCharIntegerText(leaf, text, n);
        } else {
            setFlatLeafText(ctx, leaf, text, XPP_STYLE_UPRIGHT, level);
        }
        return;
    }
    if (IsNodeOfType(integer, INTPOS) || IsNodeOfType(integer, INTNEG))
        setFlatLeafText(ctx, leaf, integerText(ctx, integer, withSign), XPP_STYLE_UPRIGHT, level);
    else
        setLeafText(ctx, leaf, integerText(ctx, integer, withSign), XPP_STYLE_UPRIGHT, level, 0);
}

Box *newCharIntegerLeaf(FmtInfo *ctx, ALGEB integer, int level)
{
    if (!IsImmInt(integer) || ctx->device->stringExtent != CharacterDevice.stringExtent) return nullptr;
    return newCharIntegerCell(ctx, integer, level);
}

namespace {

[[gnu::noinline]] Box *charIntegerCellSlow(FmtInfo *ctx, ALGEB integer, int level)
{
    /* integerLeaf's leaf on the character device, its text (when it is
       not one of the program's) in the same record right after the box:
       one request to "fmt" a cell, the words allocBox and allocBytes would
       have taken together. The area hands out zeroed words. */
    const SWORD v = ImmValue(integer);
    const bool minus = (SWORD)integer < 0;
    const uint64_t m = v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
    const bool small = m < (uint64_t)kSmallIntegers;
    const bool inWord = !small && wordHoldsText(m, minus);
    const size_t digits = small    ? (m >= 100 ? 3 : m >= 10 ? 2 : 1)
                          : inWord ? digitsFrom1000((uint32_t)m)
                                   : digitCount(m);
    const size_t n = (minus ? 1 : 0) + digits;
    constexpr size_t kWordsPerUnit = 8 / sizeof(ALGEB), kBoxUnits = (sizeof(Box) + 7) / 8;
    const size_t textUnits = small ? 0 : (n + 8) / 8;
    ALGEB *words = areaWordsNow(&ctx->fmtArea, (ALGEB)((kBoxUnits + textUnits) * kWordsPerUnit));
    if (!words) {
        if (LayoutFailureExit exit = layoutFailureExit()) exit(XPP_OUT_OF_MEMORY);
        return nullptr;
    }
    Box *leaf = reinterpret_cast<Box *>(words);
    const char *text;
    if (textUnits == 0) {
        text = minus ? kSmallIntegerTexts.minus[m] : kSmallIntegerTexts.plain[m];
    } else if (inWord) {
        /* the record's words past the text are already zero */
        char *own = reinterpret_cast<char *>(words) + kBoxUnits * 8;
        const uint64_t word = wordText((uint32_t)m, minus, digits);
        memcpy(own, &word, 8);
        text = own;
    } else {
        char *own = reinterpret_cast<char *>(words) + kBoxUnits * 8;
        digitsBefore(own + n, m);
        if (minus) own[0] = '-';
        text = own;
    }
    leaf->kind = WordType(integer);
    leaf->flags = (uint16_t)(level & BOX_LEVEL_MASK);
    leaf->dag = integer;
    setCharIntegerText(leaf, text, n);
    return leaf;
}

} // namespace

Box *newCharIntegerCell(FmtInfo *ctx, ALGEB integer, int level)
{
    /* A cell of a grid of integers: kept lean in registers and branches,
       every other case (texts of the program's, texts past a word, a
       request the newest block cannot serve) out of line. */
    const SWORD v = ImmValue(integer);
    const bool minus = (SWORD)integer < 0;
    const uint64_t m = v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
    if (m < (uint64_t)kSmallIntegers || !wordHoldsText(m, minus) || layoutMemory.areaWords != layoutAreaWords)
        return charIntegerCellSlow(ctx, integer, level);
    const size_t digits = digitsFrom1000((uint32_t)m), n = (minus ? 1 : 0) + digits;
    constexpr size_t kWordsPerUnit = 8 / sizeof(ALGEB), kBoxUnits = (sizeof(Box) + 7) / 8;
    ALGEB *words = WordAllocInBlock(&ctx->fmtArea, (ALGEB)((kBoxUnits + (n + 8) / 8) * kWordsPerUnit));
    if (!words) return charIntegerCellSlow(ctx, integer, level);
    /* the record's words past the text are already zero */
    char *text = reinterpret_cast<char *>(words) + kBoxUnits * 8;
    const uint64_t word = wordText((uint32_t)m, minus, digits);
    memcpy(text, &word, 8);
    Box *leaf = reinterpret_cast<Box *>(words);
    /* m is not 0: the sign word's type. The words are zero: the upright
       style (0) and the fields after the ascent stand as they are, and the
       fields before it go in as two words, as setCharIntegerText would set
       them. */
    static_assert(offsetof(Box, flags) == 4 && offsetof(Box, extent) == 6 && offsetof(Box, width) == 8 &&
                      offsetof(Box, height) == 12 && offsetof(Box, ascent) == 16 && XPP_STYLE_UPRIGHT == 0,
                  "the leaf's first fields as two words");
    const uint64_t head = (uint64_t)(uint32_t)(minus ? INTNEG : INTPOS) |
                          (uint64_t)(uint16_t)(level & BOX_LEVEL_MASK) << 32 | (uint64_t)(uint16_t)n << 48;
    const uint64_t size = (uint64_t)(uint32_t)n | (uint64_t)1 << 32;
    memcpy(words, &head, 8);
    memcpy(reinterpret_cast<char *>(words) + 8, &size, 8);
    leaf->ascent = 1;
    leaf->dag = integer;
    leaf->text = text;
    return leaf;
}

void integerLeafFromValue(FmtInfo *ctx, Box *leaf, int level, int64_t value)
{
    asTextLeaf(leaf, INTPOS);
    setLeafText(ctx, leaf, formatText(ctx, "%lld", (long long)value), XPP_STYLE_UPRIGHT, level, 0);
}

Box *smallIntegerLeaf(FmtInfo *ctx, BoxSlot *slot, int level, int64_t value)
{
    level = clampLevel(ctx, level);
    Box *leaf = allocBox(ctx, INTPOS, level);
    integerLeafFromValue(ctx, leaf, level, value);
    slot->box = leaf;
    return leaf;
}

Box *unsignedIntegerLeaf(FmtInfo *ctx, BoxSlot *slot, int level, uint64_t value)
{
    level = clampLevel(ctx, level);
    Box *leaf = allocBox(ctx, INTPOS, level);
    setLeafText(ctx, leaf, formatText(ctx, "%llu", (unsigned long long)value), XPP_STYLE_UPRIGHT, level, 0);
    slot->box = leaf;
    return leaf;
}

/* ------------------------------------------------------------ numbers */

int numberLeaf(FmtInfo *ctx, BoxSlot *slot, ALGEB number, int level, int withSign)
{
    level = clampLevel(ctx, level);
    Box *box = allocBox(ctx, IsNode(number) || IsImmediate(number) ? WordType(number) : STRING, level);
    box->dag = number;
    slot->box = box;
    return layoutNumber(ctx, box, number, level, withSign, slot);
}

int layoutNumber(FmtInfo *ctx, Box *leaf, ALGEB x, int level, int withSign, BoxSlot *slot)
{
    if (x != 0 && !IsNode(x) && !IsImmediate(x)) abandonLayout(XPP_INTERNAL_ERROR);
    if (x == 0) {
        asTextLeaf(leaf, STRING);
        setLeafText(ctx, leaf, "", XPP_STYLE_UPRIGHT, level, 0);
        return 0;
    }
    switch (WordType(x)) {
    case INTNEG:
    case INTPOS:
        integerLeaf(ctx, leaf, x, level, withSign);
        return WordType(x) == INTNEG;
    case RATIONAL: return layoutRational(ctx, leaf, x, level, withSign, 0) & LEAF_NEGATIVE;
    case FLOAT: return layoutFloat(ctx, leaf, x, level, withSign, slot) & LEAF_NEGATIVE;
    case HFLOAT: return layoutHFloat(ctx, leaf, x, level, withSign, slot) & LEAF_NEGATIVE;
    case NAME:
        nameLeaf(ctx, leaf, x, level, 0);
        return 0;
    case SUM:
        if (!isMinusInfinity(x)) break;
        leaf->kind = SUM;
        layoutSum(ctx, leaf, x, level, !withSign, 0);
        return 1;
    default:
        break;
    }
    /* Not a number a complex part can be: shown as its text, so that the
       composite around it stays measured. */
    showAsText(ctx, leaf, x, level);
    return 0;
}

/* ------------------------------------------------------------ rationals */

int layoutRational(FmtInfo *ctx, Box *box, ALGEB rational, int level, int withSign, int forceLinear)
{
    /* A fraction's parts are integers; one whose part is a fraction again
       (from outside, possibly itself) is shown as text, not laid out
       without end. */
    if (!IsNodeOfType(rational, RATIONAL) || DAGLength(rational) < 3 || IsNodeOfType(DAGElem(rational, 1), RATIONAL) ||
        IsNodeOfType(DAGElem(rational, 2), RATIONAL)) {
        showAsText(ctx, box, rational, level);
        return 0;
    }
    const ALGEB num = DAGElem(rational, 1), den = DAGElem(rational, 2);
    asComposite(ctx, box, RATIONAL, 2, 1);
    BoxSlot &top = box->mainSlots[0], &bottom = box->mainSlots[1], &between = box->decoSlots[0];
    auto part = [&](BoxSlot &slot, ALGEB x, int sign) {
        if (IsInteger(x)) {
            Box *leaf = allocBox(ctx, WordType(x), level);
            leaf->dag = x;
            integerLeaf(ctx, leaf, x, level, sign);
            slot.box = leaf;
        } else {
            numberLeaf(ctx, &slot, x, level, sign);
        }
    };
    part(top, num, withSign);
    part(bottom, den, 0);
    const Box *N = top.box, *D = bottom.box;
    const int32_t W = ctx->maxConstructWidth;
    const bool single = (N->text && strlen(N->text) == 1) || (D->text && strlen(D->text) == 1);
    const bool linear = ctx->codeText || N->width > W || D->width > W ||
                        ((forceLinear || onCharacterDevice(ctx) || level > (int)ctx->baseLevel) && single);
    if (linear) {
        between.box = N->width > W && D->width > W ? stretchyGlyph(ctx, GLYPH_SLASH, level, 2 * N->height)
                                                   : glyphBox(ctx, 158, level);
        placeInRow(box, {&top, &between, &bottom});
    } else {
        const int gap = fontMetric(ctx, XPP_STYLE_ITALIC, level, 9);
        const int32_t barY = N->height + gap;
        box->ascent = barY + fontMetric(ctx, XPP_STYLE_ITALIC, level, 10);
        bottom.y = box->ascent + gap;
        box->height = bottom.y + D->height;
        box->width = N->width > D->width ? N->width : D->width;
        top.x = (box->width - N->width) / 2;
        bottom.x = (box->width - D->width) / 2;
        between = {0, barY, nullptr, newFractionBar(ctx, box->width, 0, level)};
        box->flags |= BOX_MAY_OVERRUN;
    }
    box->flags |= BOX_WHOLE;
    return IsNegative(num) ? LEAF_NEGATIVE : 0;
}

/* --------------------------------------------------------- software floats */

int layoutFloat(FmtInfo *ctx, Box *box, ALGEB number, int level, int withSign, BoxSlot *)
{
    if (!IsNodeOfType(number, FLOAT) || DAGLength(number) < 3) {
        showAsText(ctx, box, number, level);
        return 0;
    }
    const ALGEB m = DAGElem(number, 1), e = DAGElem(number, 2);
    const int negative = IsNegative(m) ? LEAF_NEGATIVE : 0;

    if (IsNodeOfType(m, NAME) || IsNodeOfType(e, NAME)) {
        /* The sign left out is left out of a negated copy: the node stays
           as it is whatever becomes of this layout. */
        const ALGEB shown = negative && !withSign ? Negate(m) : m;
        if (IsNode(shown) && shown != m) layoutTemporary(shown);
        ALGEB args;
        if (shown == ImmInt(-1) && isNameText(e, "infinity"))
            args = arguments(minusInfinity());
        else if (shown == ImmInt(1))
            args = arguments(e);
        else
            args = arguments(shown, e);
        floatCallForm(ctx, box, "Float", args, level);
        return negative;
    }
    if (!IsInteger(m) || !IsInteger(e)) {
        showAsText(ctx, box, number, level);
        return negative;
    }

    const char *digits = integerText(ctx, m, 0);
    const int64_t n = (int64_t)strlen(digits);
    const int64_t ev = IntegerValue(e);   /* beyond 64 bits: the core's error ends the layout */
    int64_t d = 0;
    const bool huge = __builtin_add_overflow(n, ev, &d);
    std::string text = withSign && negative ? "-" : "";

    if (!huge && ev < 0 && d >= 0 && d <= 6) {
        if (d == 0) text += '0';
        text.append(digits, (size_t)d);
        text += '.';
        text.append(digits + d);
    } else if (!huge && ev < 0 && d >= -4 && d <= -1) {
        text += "0.";
        text.append((size_t)-d, '0');
        text += digits;
    } else if (!huge && ev >= 0 && ev <= 99 && d <= 6) {
        text += digits;
        text.append((size_t)ev, '0');
        text += '.';
    } else {
        /* 0.D times ten to the d. */
        text += "0.";
        text += digits;
        const char *mantissa = applyDisplayPrecision(ctx, text.c_str());
        const char *position = decimalPosition(ctx, n, e, ev);
        if (ctx->codeText) {
            asTextLeaf(box, FLOAT);
            std::string all = std::string(mantissa) + "e" + position;
            setLeafText(ctx, box, keep(ctx, all), XPP_STYLE_UPRIGHT, level, 0);
        } else {
            asComposite(ctx, box, BOX_FLOAT_POWER, 2, 0);
            Box *leaf = allocBox(ctx, FLOAT, level);
            leaf->dag = number;
            setLeafText(ctx, leaf, mantissa, XPP_STYLE_UPRIGHT, level, 0);
            box->mainSlots[0].box = leaf;
            box->mainSlots[1].box = powerOfTen(ctx, position, level);
            placeScript(ctx, 3, level, box, &box->mainSlots[0], &box->mainSlots[1]);
        }
        box->flags |= BOX_WHOLE;
        return negative;
    }
    asTextLeaf(box, FLOAT);
    setLeafText(ctx, box, applyDisplayPrecision(ctx, text.c_str()), XPP_STYLE_UPRIGHT, level, 0);
    box->flags |= BOX_WHOLE;
    return negative;
}

/* --------------------------------------------------------- hardware floats */

int layoutHFloat(FmtInfo *ctx, Box *box, ALGEB number, int level, int withSign, BoxSlot *)
{
    const double v = HardwareFloatValue(number);
    const int negative = v < 0 || (v == 0 && signbit(v)) ? LEAF_NEGATIVE : 0;
    if (isnan(v) || isinf(v)) {
        ALGEB arg = isnan(v) ? naminstall("undefined")
                             : v < 0 && withSign ? minusInfinity() : naminstall("infinity");
        floatCallForm(ctx, box, "HFloat", arguments(arg), level);
        return negative;
    }
    char buf[HFLOAT_TEXT_MAX];
    HFloatToString(withSign ? v : fabs(v), 0, buf);
    const char *text = applyDisplayPrecision(ctx, buf);
    asTextLeaf(box, HFLOAT);
    setLeafText(ctx, box, text, XPP_STYLE_UPRIGHT, level, 0);
    box->flags |= BOX_WHOLE;
    return negative;
}

/* -------------------------------------------------------- complex numbers */

int layoutComplex(FmtInfo *ctx, Box *box, ALGEB complex, int level, int withSign)
{
    LayoutNesting nesting;
    const ALGEB len = IsNodeOfType(complex, COMPLEX) ? DAGLength(complex) : 0;
    if (len != 2 && len != 3) {
        showAsText(ctx, box, complex, level);
        return 0;
    }
    int negative;
    if (len == 2) {
        negative = layoutImaginary(ctx, box, DAGElem(complex, 1), level, withSign);
    } else {
        asComposite(ctx, box, COMPLEX, 2, 1);
        negative = numberLeaf(ctx, &box->mainSlots[0], DAGElem(complex, 1), level, withSign);
        /* The imaginary part by its magnitude, its sign in the glyph. */
        Box *imaginary = allocBox(ctx, COMPLEX, level);
        box->mainSlots[1].box = imaginary;
        const int below = layoutImaginary(ctx, imaginary, DAGElem(complex, 2), level, 0);
        box->decoSlots[0].box = glyphBox(ctx, below ? 131 : 129, level);
        placeInRow(box, {&box->mainSlots[0], &box->decoSlots[0], &box->mainSlots[1]});
    }
    box->flags |= BOX_WHOLE;
    return negative;
}
