/*
** Calls shown in a notation of their own instead of f(a, b): the function
** format table, one row per function name, and the dispatch that picks a
** row for a call. Rows of kinds 0-2 are operators written as calls (A union
** B, x++) laid out here; kind 3 rows name a formatter that builds the
** notation (roots, bars, integrals, matrices ...). Names that are not in
** the table but are neutral operators (&+, %*, $) go to the neutral-operator
** row by rules of their own.
**
** The table is constant and sorted by byte value, so a name is found by a
** binary search of at most six comparisons; the order is checked when the
** table is compiled. Any call a row cannot show is declined (0) before the
** box is touched, or at worst before the caller relies on it: the
** dispatcher then lays the call out plainly with fresh slot arrays.
*/
#include <string.h>

#include "core/lineprinter.h"
#include "layout/fmt_calls.h"

namespace {

constexpr FunctionFormatRow F(const char *name, XPPCallFormatter formatter, int32_t plainText,
                              const char *text = nullptr)
{
    return FunctionFormatRow{name, 3, text, 0, 0, plainText, formatter};
}
constexpr FunctionFormatRow Op(const char *name, int32_t kind, const char *text, int32_t glyph, int32_t font,
                               int32_t plainText)
{
    return FunctionFormatRow{name, kind, text, glyph, font, plainText, nullptr};
}

} // namespace

constexpr std::array<FunctionFormatRow, FUNCTION_FORMAT_ROWS> FunctionFormatTable = {{
    F("%assuming", fmtAssuming, 1),
    F("%comment", fmtComment, 1),
    F("*=", fmtAssignOperator, 1),
    Op("++", 2, "++", 0, 0, 0),
    F("+=", fmtAssignOperator, 1),
    F(",=", fmtAssignOperator, 1),
    Op("--", 2, "--", 0, 0, 0),
    F("-=", fmtAssignOperator, 1),
    F(".", fmtJoin, 1, " . "),
    F(".=", fmtAssignOperator, 1),
    F("/=", fmtAssignOperator, 1),
    F("<,>", fmtAngleColumns, 1),
    F("<|>", fmtAngleRows, 1),
    F("@", fmtJoin, 1, "@"),
    F("@@", fmtRepeatedComposition, 1, "@@"),
    F("ARRAY", fmtArray, 0),
    F("Diff", fmtDiff, 0),
    F("Eval", fmtEval, 0),
    F("Float", fmtFloat, 1),
    F("Int", fmtInt, 0),
    F("Limit", fmtLimit, 0),
    F("MATRIX", fmtMatrix, 0),
    F("PIECEWISE", fmtPiecewise, 0),
    F("Product", fmtSumProduct, 0),
    F("RTABLE", fmtRTable, 0),
    F("Sum", fmtSumProduct, 0),
    F("TABLE", fmtTable, 0),
    F("Unit", fmtUnit, 0),
    F("VECTOR", fmtVector, 0),
    F("^=", fmtAssignOperator, 1),
    F("abs", fmtAbs, 0),
    F("and=", fmtAssignOperator, 1),
    F("assuming", fmtAssuming, 1),
    F("conjugate", fmtConjugate, 0),
    F("diff", fmtDiff, 0),
    F("eval", fmtEval, 0),
    F("exp", fmtExp, 0),
    F("factorial", fmtFactorial, 1),
    Op("implies", 0, "implies", 151, XPP_STYLE_KEYWORD, 1),
    F("implies=", fmtAssignOperator, 1),
    Op("in", 0, "in", 240, XPP_STYLE_KEYWORD, 1),
    F("int", fmtInt, 0),
    Op("intersect", 0, "intersect", 234, XPP_STYLE_KEYWORD, 1),
    F("intersect=", fmtAssignOperator, 1),
    F("limit", fmtLimit, 0),
    F("matrix", fmtMatrix, 0),
    Op("minus", 0, "minus", 238, XPP_STYLE_KEYWORD, 1),
    F("minus=", fmtAssignOperator, 1),
    Op("mod", 0, "mod", 0, XPP_STYLE_KEYWORD, 1),
    F("mod=", fmtAssignOperator, 1),
    F("or=", fmtAssignOperator, 1),
    F("product", fmtSumProduct, 0),
    F("sqrt", fmtSqrt, 0),
    Op("subset", 0, "subset", 236, XPP_STYLE_KEYWORD, 1),
    F("sum", fmtSumProduct, 0),
    Op("union", 0, "union", 232, XPP_STYLE_KEYWORD, 1),
    F("union=", fmtAssignOperator, 1),
    F("vector", fmtVector, 0),
    F("xor=", fmtAssignOperator, 1),
    F("||=", fmtAssignOperator, 1),
}};

const FunctionFormatRow NeutralOperatorRow = {"&%$", 3, nullptr, 0, 0, 1, fmtNeutralOperator};

namespace {

/* strcmp's order, at compile time. */
constexpr int compareNames(const char *a, const char *b)
{
    while (*a && *a == *b) {
        a++;
        b++;
    }
    return (int)(unsigned char)*a - (int)(unsigned char)*b;
}

constexpr bool sortedByName(const FunctionFormatRow *rows, size_t n)
{
    for (size_t i = 1; i < n; i++)
        if (compareNames(rows[i - 1].name, rows[i].name) >= 0) return false;
    return true;
}

} // namespace

/* The search depends on it; a row added out of place fails the build. */
static_assert(sortedByName(FunctionFormatTable.data(), FunctionFormatTable.size()));

const FunctionFormatRow *findFunctionFormat(const char *name)
{
    int low = 0, high = FUNCTION_FORMAT_ROWS - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int c = strcmp(FunctionFormatTable[(size_t)middle].name, name);
        if (c == 0) return &FunctionFormatTable[(size_t)middle];
        if (c < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return nullptr;
}

/* ------------------------------------------------------------ shared */

ALGEB callArgumentCount(ALGEB call)
{
    ALGEB args = DAGElem(call, 2);
    return IsNodeOfType(args, EXPSEQ) ? DAGLength(args) - 1 : 1;
}

ALGEB callArgument(ALGEB call, ALGEB i)
{
    ALGEB args = DAGElem(call, 2);
    return IsNodeOfType(args, EXPSEQ) ? DAGElem(args, i) : args;
}

bool callWithoutAttributes(ALGEB call)
{
    if (DAGLength(call) < 4) return true;
    ALGEB a = DAGElem(call, 3);
    return a == 0 || IsNULLSeq(a);
}

const char *callName(ALGEB call)
{
    ALGEB head = DAGElem(call, 1);
    return IsNodeOfType(head, NAME) && DAGLength(head) > 3 ? NodeText(head) : "";
}

Precedence layoutArgument(FmtInfo *ctx, ALGEB call, ALGEB i, Precedence limit, int level, BoxSlot *slot)
{
    Precedence own = layoutDAG(ctx, callArgument(call, i), limit, level, slot, 0, 0, 0, 0);
    recordPath2(ctx, slot, 2, (int64_t)i);
    return own;
}

void placeInfix(Box *box, BoxSlot *left, BoxSlot *op, BoxSlot *right, int32_t gap)
{
    left->x = 0;
    op->x = addExtents(left->box->width, gap);
    right->x = addExtents(addExtents(op->x, gap), op->box->width);
    finishRow(box, addExtents(right->x, right->box->width));
}

/* ------------------------------------------------- element-wise texts */

namespace {

bool isLetter(char c)
{
    /* Bytes of multibyte characters count as letters: they only occur in names. */
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (unsigned char)c >= 0x80;
}

} // namespace

const char *elementwiseOperatorText(FmtInfo *ctx, const char *text)
{
    const char c0 = text[0];
    const bool symbolic = c0 != '\0' && !isLetter(c0) && c0 != '$' && c0 != '%' && c0 != '&';
    const bool ampersand = c0 == '&' && text[1] != '_' && !isLetter(text[1]);
    const char *lead = symbolic && c0 != ' ' ? " " : "";
    const size_t n = strlen(text);
    if (n > 0 && text[n - 1] == ' ') {
        /* "a " becomes "a~ ", and "&a " keeps its blank: "&a ~ ". */
        if (ampersand) return formatText(ctx, "%s%s~ ", lead, text);
        return formatText(ctx, "%s%.*s~ ", lead, (int)(n - 1), text);
    }
    return formatText(ctx, "%s%s%s~%s", lead, text, ampersand ? " " : "", symbolic ? " " : "");
}

/* ---------------------------------------------------------- dispatch */

namespace {

/* The names that are neutral operators in the call's shape, though no row
   of the table names them. */
bool takesNeutralOperatorRow(const char *name, ALGEB n, int elementwise)
{
    if (name[0] == '&' && IsNeutralOperatorName(name) &&
        (n == 1 || n == 2 || (!elementwise && (name[1] == '*' || name[1] == '+') && name[2] == '\0')))
        return true;
    if (name[0] == '%' && name[1] != '\0' && strchr("+-*/.^", name[1]) && name[2] == '\0' && n == 2)
        return true;
    /* The inert and neutral sums and products of three or more operands:
       a function named `x+` or `a*` stays the call it is. */
    if (n >= 3 && !elementwise && (name[0] == '%' || name[0] == '&') && (name[1] == '*' || name[1] == '+'))
        return true;
    return name[0] == '$' && name[1] == '\0' && (n == 1 || n == 2);
}

/* Kinds 0-2: an operator written as a call, in front of, between or after
   its operands. */
int layoutOperatorCall(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own,
                       const FunctionFormatRow &row, int elementwise)
{
    const ALGEB n = callArgumentCount(call);
    if (!callWithoutAttributes(call) || n != (row.kind == 0 ? 2u : 1u)) return 0;
    allocChildren(ctx, box, (int)n, 1);
    for (ALGEB i = 1; i <= n; i++)
        layoutArgument(ctx, call, i, PREC_FACTOR, level, &box->mainSlots[i - 1]);

    Box *op;
    if (row.glyph == 0 || inCodeText(ctx)) {
        const char *text = row.operatorText ? row.operatorText : callName(call);
        if (elementwise) text = elementwiseOperatorText(ctx, text);
        op = newTextBox(ctx, text, row.font, level, 1);
    } else {
        op = glyphBox(ctx, row.glyph + (elementwise ? 1 : 0), level);
    }
    BoxSlot *first = &box->mainSlots[0], *deco = &box->decoSlots[0];
    deco->box = op;
    int32_t right;
    switch (row.kind) {
    case 2:
        first->x = 0;
        deco->x = first->box->width;
        right = addExtents(deco->x, op->width);
        break;
    case 1:
        deco->x = 0;
        first->x = op->width;
        right = addExtents(first->x, first->box->width);
        break;
    default:
        placeInfix(box, first, deco, &box->mainSlots[1], fontMetric(ctx, row.font, level, 3));
        *own = precedence(1, 16);
        return 1;
    }
    finishRow(box, right);
    return 1;
}

} // namespace

int layoutFormattedCall(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, int elementwise)
{
    if (DAGLength(call) < 3 || !IsNodeOfType(DAGElem(call, 1), NAME)) return 0;
    const char *name = callName(call);
    const FunctionFormatRow *row = findFunctionFormat(name);
    if (!row) {
        if (!takesNeutralOperatorRow(name, callArgumentCount(call), elementwise)) return 0;
        row = &NeutralOperatorRow;
    }
    if (row->kind != 3) return layoutOperatorCall(ctx, box, call, level, own, *row, elementwise);
    if (inCodeText(ctx) && row->plainText == 0) return 0;
    const FunctionFormatRow copy = *row;
    return copy.formatter(ctx, box, call, level, own, &copy, elementwise);
}
