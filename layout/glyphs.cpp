/*
** The fixed glyph codes 128..246: an operator, keyword or punctuation text
** and its style. The character device draws exactly these texts; the
** typeset devices draw their own rendering of the same codes. The
** element-wise form of an operator is always the code after the plain one.
*/
#include "layout/layout_internal.h"

const XPPGlyph XPPGlyphTable[] = {
    /* 128 */ {"", 0}, {" + ", 0}, {" +~ ", 0}, {" - ", 0}, {" -~ ", 0}, {"(", 0}, {")", 0},
    /* 135 */ {" = ", 0}, {" =~ ", 0}, {" <> ", 0}, {" <>~ ", 0}, {" < ", 0}, {" <~ ", 0},
    /* 141 */ {" <= ", 0}, {" <=~ ", 0}, {" and ", 13}, {" and~ ", 13}, {"not ", 13}, {"not~ ", 13},
    /* 147 */ {" or ", 13}, {" or~ ", 13}, {" xor ", 13}, {" xor~ ", 13}, {" implies ", 13},
    /* 152 */ {" implies~ ", 13}, {",", 0}, {"|", 0}, {" .. ", 0}, {" := ", 0}, {" ... ", 0},
    /* 158 */ {"/", 0}, {" /~ ", 0}, {"{", 0}, {"}", 0}, {"[", 0}, {"]", 0}, {"-", 0},
    /* 165 */ {"-~ ", 0}, {"+", 0}, {"+~ ", 0}, {";", 0}, {" -> ", 0}, {"<", 0}, {">", 0},
    /* 172 */ {"$", 0}, {"'", 0}, {" || ", 0}, {" ||~ ", 0}, {"::", 0}, {" ::~ ", 0}, {"d", 0},
    /* 179 */ {"local", 14}, {"global", 14}, {"description", 14}, {"option", 14}, {"proc", 13},
    /* 184 */ {"end", 13}, {"if", 13}, {"then", 13}, {"elif", 13}, {"else", 13}, {"fi", 13},
    /* 190 */ {"if", 15}, {"for", 13}, {"in", 13}, {"from", 13}, {"by", 13}, {"to", 13},
    /* 196 */ {"while", 13}, {"do", 13}, {"until", 13}, {"od", 13}, {"^", 0}, {" ^~ ", 0},
    /* 202 */ {"^", 0}, {" ^~ ", 0}, {"#", 0}, {"read ", 13}, {"save ", 13}, {"quit", 13},
    /* 208 */ {"error ", 16}, {"try", 16}, {"catch", 16}, {":", 0}, {"finally", 16},
    /* 213 */ {"return ", 15}, {"break ", 15}, {"break", 15}, {"next ", 15}, {"next", 15},
    /* 218 */ {":-", 0}, {"module", 13}, {"export", 14}, {"use", 13}, {"end if", 13},
    /* 223 */ {"end do", 13}, {"end proc", 13}, {"end try", 16}, {"end use", 13},
    /* 227 */ {"end module", 13}, {"*", 0}, {" *~ ", 0}, {" union ", 13}, {" intersect ", 13},
    /* 232 */ {"union", 13}, {"union~", 13}, {"intersect", 13}, {"intersect~", 13},
    /* 236 */ {"subset", 13}, {"subset~", 13}, {"minus", 13}, {"minus~", 13}, {"in", 13},
    /* 241 */ {"in~", 13}, {" and ", 13}, {" not ", 13}, {" or ", 13}, {" xor ", 13},
    /* 246 */ {" implies ", 13},
};

const XPPGlyph *fixedGlyph(int code)
{
    if (code < GLYPH_FIRST || code > GLYPH_LAST_FIXED) return nullptr;
    return &XPPGlyphTable[code - GLYPH_FIRST];
}
