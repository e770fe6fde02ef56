/*
** Region text: the part of a laid-out expression inside the context's
** selection rectangle as one line of program text, for copying.
**
** A box wholly inside the rectangle gives the line printer's text of its
** expression, so that selecting a whole sub-expression copies text that
** reads back as that sub-expression; a number copies the sign it shows
** (the shape around it draws the rest), and a display with labels copies
** as its expression. A box the rectangle cuts gives what
** can be seen of it: the texts of the leaves and glyphs inside, joined the
** way the shape reads (a denominator after "/", in parentheses with its
** numerator unless a leaf or a power, factors with "*", list
** elements with ", ", an exponent after "^", a square root as "^(1/2)").
**
** The text is collected in a chain of 512-byte chunks, so that a long
** selection costs no copying while it grows. A copy with characters
** missing would paste a different expression: when a chunk cannot be had,
** or the printer gives up on an expression, the result is null, never a
** shortened text.
*/
#include <string.h>

#include "core/lineprinter.h"
#include "core/numbers.h"
#include "layout/layout_internal.h"

namespace {

enum { CHUNK_BYTES = 512 };

struct RegionChunk {
    RegionChunk *next;
    size_t fill;
    char text[CHUNK_BYTES];   /* 511 used, like a NUL-terminated block */
};

/* The collector of one walk. */
struct RegionText {
    RegionChunk *first;
    RegionChunk *last;
    size_t total;
    bool failed;              /* a chunk was refused or the printer gave up */
    bool dropMinus;           /* the printer's first character, when a "-", is left out */
    ALGEB procedure;          /* whose locals and parameters the printer names */
    XPPRect rect;
};

void append(RegionText *rt, char ch)
{
    if (rt->failed) return;
    if (!rt->last || rt->last->fill >= CHUNK_BYTES - 1) {
        RegionChunk *chunk = static_cast<RegionChunk *>(layoutHeapAlloc(sizeof(RegionChunk)));
        if (!chunk) {
            rt->failed = true;
            return;
        }
        (rt->last ? rt->last->next : rt->first) = chunk;
        rt->last = chunk;
    }
    rt->last->text[rt->last->fill++] = ch;
    rt->total++;
}

void appendText(RegionText *rt, const char *text)
{
    for (; text && *text && !rt->failed; text++) append(rt, *text);
}

void printerChar(void *user, int ch)
{
    RegionText *rt = static_cast<RegionText *>(user);
    const bool drop = rt->dropMinus && ch == '-';
    rt->dropMinus = false;
    if (!drop) append(rt, (char)ch);
}
void printerError(void *user, const char *) { static_cast<RegionText *>(user)->failed = true; }

/* The text a glyph inside the rectangle stands for. */
const char *glyphText(const Box *glyph)
{
    switch (glyph->kind) {
    /* The empty glyph holds the place of an empty body or of the ";" a
       comment needs none of: it copies as nothing. */
    case 128: return "";
    case 129: case 166: return "+";
    case 130: return " +~ ";
    case 131: case 164: return "-";
    case 132: return "-~";
    case 133: case 248: return "(";
    case 134: case 249: return ")";
    case 135: return "=";
    case 136: return " =~ ";
    case 137: return "<>";
    case 138: return " <>~ ";
    case 139: case 170: return "<";
    case 140: return " <~ ";
    case 141: return "<=";
    case 142: return " <=~ ";
    case 143: return " and ";
    case 144: return " and~ ";
    case 145: return " not ";
    case 146: return " not~ ";
    case 147: return " or ";
    case 148: return " or~ ";
    case 149: return " xor ";
    case 150: return " xor~ ";
    case 151: return " implies ";
    case 152: return " implies~ ";
    case 153: return ",";
    case 154: return "|";
    case 155: return "..";
    case 156: return ":=";
    case 157: return " ... ";
    case 158: case 258: return "/";
    case 159: return " /~ ";
    case 160: case 250: return "{";
    case 161: case 251: return "}";
    case 162: case 252: return "[";
    case 163: case 253: return "]";
    case 165: return "-~ ";
    case 167: return "+~ ";
    case 168: return ";";
    case 169: return " -> ";
    case 171: return ">";
    case 172: return "$";
    case 173: return "'";
    case 174: return " || ";
    case 175: return " ||~ ";
    case 176: return "::";
    case 177: return " ::~ ";
    case 178: return "d";
    case 179: return " local ";
    case 180: return " global ";
    case 181: return " description ";
    case 182: return " option ";
    case 183: return " proc ";
    case 184: return " end ";
    case 185: case 190: return " if ";
    case 186: return " then ";
    case 187: return " elif ";
    case 188: return " else ";
    case 189: return " fi ";
    case 191: return " for ";
    case 192: return " in ";
    case 193: return " from ";
    case 194: return " by ";
    case 195: return " to ";
    case 196: return " while ";
    case 197: return " do ";
    case 198: return " until ";
    case 199: return " od ";
    case 200: return "^";
    case 201: case 203: return " ^~ ";
    case 202: return "";
    case 204: return "#";
    case 205: return "read ";
    case 206: return "save ";
    case 207: return "quit";
    case 208: return "error ";
    case 209: return " try ";
    case 210: return " catch ";
    case 211: return ": ";
    case 212: return " finally ";
    case 213: return "return ";
    case 214: return "break ";
    case 215: return "break";
    case 216: return "next ";
    case 217: return "next";
    case 218: return ":-";
    case 219: return " module ";
    case 220: return " export ";
    case 221: return " use ";
    case 222: return " end if ";
    case 223: return " end do ";
    case 224: return " end proc ";
    case 225: return " end try ";
    case 226: return " end use ";
    case 227: return " end module ";
    case 228: return "*";
    case 229: return " *~ ";
    case 254: return "int";
    case 256: return "sqrt";
    case GLYPH_TEXT_BOX: return glyph->text ? glyph->text : "";
    case 259: return " sum ";
    case 260: return " prod ";
    case 261: case 262: return " abs ";
    case 263: return " conjugate ";
    default: return " `?` ";
    }
}

int32_t extentOf(int32_t v) { return v > 0 ? v : 0; }

bool overlaps(const XPPRect &r, int64_t x, int64_t y, int64_t w, int64_t h)
{
    return x < (int64_t)r.x + r.width && r.x < x + w && y < (int64_t)r.y + r.height && r.y < y + h;
}
bool overlaps(const RegionText *rt, const Box *b, int64_t x, int64_t y)
{
    return b && overlaps(rt->rect, x, y, extentOf(b->width), extentOf(b->height));
}
bool inside(const XPPRect &r, int64_t x, int64_t y, int64_t w, int64_t h)
{
    return x >= r.x && x + w <= (int64_t)r.x + r.width && y >= r.y && y + h <= (int64_t)r.y + r.height;
}

void regionTextWalk(RegionText *rt, Box *box, int64_t x, int64_t y);

bool isMinusGlyph(const Box *b) { return b && (b->kind == 131 || b->kind == 164); }

/* Whether a box shows a minus at its start: in its first leaf's text, or
   as a sign glyph before its first part. */
bool showsMinus(const Box *box)
{
    for (int depth = 0; box && depth < 64; depth++) {
        if (isTextLeafKind(box->kind)) return box->text && box->text[0] == '-';
        if (isGlyphKind(box->kind) || box->mainCount < 1) return isMinusGlyph(box);
        for (int32_t i = 0; i < box->decoCount; i++)
            if (isMinusGlyph(box->decoSlots[i].box) && box->decoSlots[i].x <= box->mainSlots[0].x) return true;
        box = box->mainSlots[0].box;
    }
    return false;
}

/* A negative number that shows no minus of its own has its sign drawn by
   the shape around it: the minus between two terms of a sum, the place
   under a fraction bar of a factor with a negative exponent. It copies as
   it is shown, the sign coming from the shape; printed with its own sign
   as well, a selection of x - 2 y from the minus on copied --2*y, and one
   of a quotient x/y^2 that cuts its bar copied x/y^-2. */
bool minusDrawnAround(const Box *box)
{
    const ALGEB d = box->dag;
    /* An imaginary number of one part (-3*I) is a term of its own; one of
       two parts takes its sign from the real part and is not one term. */
    const bool number = IsImmInt(d) || IsNodeOfType(d, INTNEG) || IsNodeOfType(d, RATIONAL) ||
                        IsNodeOfType(d, FLOAT) || IsNodeOfType(d, HFLOAT) ||
                        (IsNodeOfType(d, COMPLEX) && DAGLength(d) == 2);
    return number && IsNegative(d) && !showsMinus(box);
}

/* The positional and the keyword parameters of a procedure's full form
   (main slots 1 and 2) copy as parameters: each one printed alone, so that
   a default or a keyword parameter is not put in the parentheses an
   assignment inside a sequence needs. */
bool parameterSlot(const Box *box, int32_t main)
{
    return IsNodeOfType(box->dag, PROC) && box->kind != BOX_ARROW_PROCEDURE && (main == 1 || main == 2);
}

void regionTextParameters(RegionText *rt, Box *params, int64_t x, int64_t y)
{
    const ALGEB seq = params->dag;
    if (!IsNodeOfType(seq, EXPSEQ) || !inside(rt->rect, x, y, extentOf(params->width), extentOf(params->height))) {
        regionTextWalk(rt, params, x, y);
        return;
    }
    for (ALGEB i = 1; i < DAGLength(seq) && !rt->failed; i++) {
        if (i > 1) appendText(rt, ", ");
        PrintTavix(DAGElem(seq, i), printerChar, printerError, 0, 0, rt->procedure, rt);
    }
}

void regionTextChildren(RegionText *rt, Box *box, int64_t x, int64_t y)
{
    int32_t m = 0, d = 0;
    bool previousMainOverlapped = false;
    /* No stop at the first slot right of the rectangle: slots stacked one
       above another (the limits of a sum, the rows of a grid) are not in
       the order of their x, and one after a slot that starts further right
       may still lie inside. */
    while (m < box->mainCount || d < box->decoCount) {
        const bool takeMain = m < box->mainCount &&
                              (d >= box->decoCount || box->mainSlots[m].x < box->decoSlots[d].x);
        const BoxSlot &s = takeMain ? box->mainSlots[m++] : box->decoSlots[d++];
        if (takeMain) {
            const bool overlapping = overlaps(rt, s.box, x + s.x, y + s.y);
            /* A coefficient followed by its term. */
            if (box->kind == SUM && overlapping && previousMainOverlapped) append(rt, '*');
            previousMainOverlapped = overlapping;
        } else {
            /* A sign stands between two terms, never inside one. */
            previousMainOverlapped = false;
        }
        if (takeMain && parameterSlot(box, m - 1) && s.box)
            regionTextParameters(rt, s.box, x + s.x, y + s.y);
        else
            regionTextWalk(rt, s.box, x + s.x, y + s.y);
    }
}

void regionTextQuotient(RegionText *rt, Box *box, int64_t x, int64_t y)
{
    if (box->decoCount > 1 || (box->decoCount == 1 && (!box->decoSlots[0].box ||
                                                       box->decoSlots[0].box->kind != GLYPH_FRACTION_BAR))) {
        regionTextChildren(rt, box, x, y);
        return;
    }
    bool first = true;
    int64_t previousRight = 0;
    for (int32_t i = 0; i < box->mainCount; i++) {
        const BoxSlot &s = box->mainSlots[i];
        const int64_t cx = x + s.x;
        if (!overlaps(rt, s.box, cx, y + s.y)) continue;
        const int64_t right = cx + extentOf(s.box->width);
        /* A denominator stands under its numerator, a factor beside the one before. */
        const bool denominator = !first && cx < previousRight;
        bool numerator = false;
        for (int32_t j = i + 1; j < box->mainCount; j++) {
            const BoxSlot &n = box->mainSlots[j];
            if (!overlaps(rt, n.box, x + n.x, y + n.y)) continue;
            numerator = x + n.x < right;
            break;
        }
        if (!first) append(rt, denominator ? '/' : '*');
        first = false;
        previousRight = right;
        /* The bar groups a numerator and a denominator that the text must
           group in parentheses: a+b over c+d is not a+b/c+d. A leaf, a
           power and a part in parentheses of its own need none. */
        const bool bracket = (numerator || denominator) && s.box && !isTextLeafKind(s.box->kind) &&
                             s.box->kind != POWER && s.box->kind != BOX_PARENTHESES;
        if (bracket) append(rt, '(');
        regionTextWalk(rt, s.box, cx, y + s.y);
        if (bracket) append(rt, ')');
    }
}

void regionTextPower(RegionText *rt, Box *box, int64_t x, int64_t y)
{
    if (box->mainCount < 1) return;
    const BoxSlot &base = box->mainSlots[0];
    if (box->mainCount > 1 && box->mainSlots[1].box) {
        const BoxSlot &exponent = box->mainSlots[1];
        regionTextWalk(rt, base.box, x + base.x, y + base.y);
        if (overlaps(rt, base.box, x + base.x, y + base.y) &&
            overlaps(rt, exponent.box, x + exponent.x, y + exponent.y))
            append(rt, '^');
        regionTextWalk(rt, exponent.box, x + exponent.x, y + exponent.y);
        return;
    }
    const Box *sign = box->decoCount == 1 ? box->decoSlots[0].box : nullptr;
    if (!sign || sign->kind != GLYPH_RADICAL) {
        regionTextWalk(rt, base.box, x + base.x, y + base.y);
        return;
    }
    /* The sign spans its radicand: its length is how wide it is drawn. */
    const BoxSlot &s = box->decoSlots[0];
    const bool whole = inside(rt->rect, x + s.x, y + s.y, extentOf(sign->length), extentOf(sign->height));
    /* A radicand of more than one leaf reads back as the base only in
       parentheses: x + 1^(1/2) would be another expression. */
    const bool bracket = whole && base.box && !isTextLeafKind(base.box->kind);
    if (bracket) append(rt, '(');
    regionTextWalk(rt, base.box, x + base.x, y + base.y);
    if (bracket) append(rt, ')');
    if (whole) appendText(rt, "^(1/2)");
}

/* A composite as the rectangle shows it. */
void regionTextShape(RegionText *rt, Box *box, int64_t x, int64_t y)
{
    switch (box->kind) {
    case RATIONAL: case PROD: regionTextQuotient(rt, box, x, y); break;
    case POWER: regionTextPower(rt, box, x, y); break;
    case LIST: case BOX_PIECEWISE_ROWS:
        if (box->decoCount == 0) {
            bool previous = false;
            for (int32_t i = 0; i < box->mainCount; i++) {
                const BoxSlot &s = box->mainSlots[i];
                const bool overlapping = overlaps(rt, s.box, x + s.x, y + s.y);
                if (overlapping && previous) appendText(rt, ", ");
                previous = overlapping;
                regionTextWalk(rt, s.box, x + s.x, y + s.y);
            }
            break;
        }
        [[fallthrough]];
    default: regionTextChildren(rt, box, x, y); break;
    }
}

void regionTextWalk(RegionText *rt, Box *box, int64_t x, int64_t y)
{
    if (!box || rt->failed || !overlaps(rt, box, x, y)) return;
    const ALGEB saved = rt->procedure;
    /* The full form's box and the arrow form's (kind 83) both show a PROC. */
    if (IsNodeOfType(box->dag, PROC) || IsNodeOfType(box->dag, MODDEF)) rt->procedure = box->dag;
    const bool whole = inside(rt->rect, x, y, extentOf(box->width), extentOf(box->height));
    if (isGlyphKind(box->kind)) {
        if (whole) appendText(rt, glyphText(box));
    } else if (whole && box->dag) {
        rt->dropMinus = minusDrawnAround(box);
        PrintTavix(box->dag, printerChar, printerError, 0, 0, rt->procedure, rt);
        rt->dropMinus = false;
    } else if (isTextLeafKind(box->kind)) {
        appendText(rt, box->text);
    } else if (whole && box->kind == BOX_LABELLED_ROOT && box->mainCount > 0) {
        /* The expression prints with every label as what it stands for, so
           the definitions below it add nothing; joined to it they would
           copy as text that reads as no expression. */
        const BoxSlot &expression = box->mainSlots[0];
        regionTextWalk(rt, expression.box, x + expression.x, y + expression.y);
    } else {
        regionTextShape(rt, box, x, y);
    }
    rt->procedure = saved;
}

void freeChunks(RegionText *rt)
{
    for (RegionChunk *c = rt->first; c;) {
        RegionChunk *next = c->next;
        layoutFree(c);
        c = next;
    }
    rt->first = rt->last = nullptr;
}

} // namespace

extern "C" char *xpp_render_as_text(FmtInfo *ctx)
{
    RegionText *rt = static_cast<RegionText *>(layoutHeapAlloc(sizeof(RegionText)));
    if (!rt) return nullptr;
    if (ctx && ctx->layout) {
        rt->rect = ctx->selectionRect;
        const BoxSlot &root = ctx->layout->root;
        regionTextWalk(rt, root.box, root.x, root.y);
    }
    char *text = rt->failed ? nullptr : static_cast<char *>(layoutHeapAlloc(rt->total + 1));
    if (text) {
        size_t at = 0;
        for (const RegionChunk *c = rt->first; c; c = c->next) {
            memcpy(text + at, c->text, c->fill);
            at += c->fill;
        }
        text[at] = '\0';
    }
    freeChunks(rt);
    layoutFree(rt);
    return text;
}
