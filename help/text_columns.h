/*
** Screen columns of UTF-8 text, for what lays help text out on a character
** terminal (the worksheet line wrapper, the underlines of paged help): a
** character of several bytes takes one column, an East Asian wide
** character or emoji two, a combining mark none, and a tab reaches the next
** multiple of eight. Inline and table-only, so that the programs that draw
** help measure text the same way without a call across the library.
*/
#ifndef TAVIX_HELP_TEXT_COLUMNS_H
#define TAVIX_HELP_TEXT_COLUMNS_H

#include <stddef.h>
#include <stdint.h>

#include "core/utf8.h"

namespace text_columns {

enum { TAB_STOP = 8 };


struct Range {
    uint32_t first, last;
};

/* East Asian wide and full-width characters, and the emoji that terminals
   draw two columns wide. */
inline constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004},
    {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F2FF}, {0x1F300, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
    {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
    {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
    {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

/* Marks drawn on the character before them, and invisible joiners. */
inline constexpr Range kZero[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xE0100, 0xE01EF},
};

template <size_t N> inline bool within(const Range (&table)[N], uint32_t c)
{
    size_t low = 0, high = N;
    while (low < high) {
        size_t mid = (low + high) / 2;
        if (c > table[mid].last)
            low = mid + 1;
        else if (c < table[mid].first)
            high = mid;
        else
            return true;
    }
    return false;
}

/* One character of the text: its bytes, and the columns it takes when it
   starts at column. A byte that begins no well-formed UTF-8 character is a
   character of one column, as it was before the text was taken as UTF-8. */
struct Glyph {
    size_t bytes;
    int64_t columns;
};

inline Glyph glyphAt(const char *text, int64_t column)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    if (p[0] == '\t')
        return {1, TAB_STOP - column % TAB_STOP};
    if (p[0] < 0xC2 || p[0] > 0xF4)
        return {1, 1};
    size_t n = p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : 2;
    uint32_t c = p[0] & (0x7F >> n);
    for (size_t i = 1; i < n; i++) {
        if (!utf8Continuation(p[i]))
            return {1, 1};
        c = c << 6 | (p[i] & 0x3F);
    }
    if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)))
        return {1, 1};
    return {n, within(kZero, c) ? 0 : within(kWide, c) ? 2 : 1};
}

inline int64_t columnsOf(const char *text)
{
    int64_t columns = 0;
    for (const char *p = text; *p;) {
        Glyph g = glyphAt(p, columns);
        columns += g.columns;
        p += g.bytes;
    }
    return columns;
}

/* The columns of length bytes of text that start at column 0. */
inline int64_t columnsOf(const char *text, size_t length)
{
    int64_t columns = 0;
    for (size_t i = 0; i < length;) {
        Glyph g = glyphAt(text + i, columns);
        columns += g.columns;
        i += g.bytes < length - i ? g.bytes : length - i;
    }
    return columns;
}

} // namespace text_columns

#endif
