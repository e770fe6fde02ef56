/*
** The calls the layout shows in a notation of their own: the function
** format table, searched by the call's name, and the formatters its rows
** and the neutral-operator row point at. The calculus, matrix, vector,
** table and piecewise formatters are declared with the rest of the layout
** (layout_internal.h); those below live in layout/fmt_*.cpp.
*/
#ifndef TAVIX_LAYOUT_FMT_CALLS_H
#define TAVIX_LAYOUT_FMT_CALLS_H

#include <array>

#include "layout/layout_internal.h"
#include "layout/statement_row.h"

enum { FUNCTION_FORMAT_ROWS = 60 };

/* Sorted by strcmp of the names, for the binary search. */
extern const std::array<FunctionFormatRow, FUNCTION_FORMAT_ROWS> FunctionFormatTable;
/* The row of &-operators, two-character %-operators and "$": never found
   by the search, chosen by the rules of layoutFormattedCall. */
extern const FunctionFormatRow NeutralOperatorRow;

/* The row named name, or null. */
const FunctionFormatRow *findFunctionFormat(const char *name);

/* The "~" form of an operator text, in the context's "fmt" area:
   "+" gives " +~ ", " . " gives " .~ ", "and" gives "and~", "&+" "&+ ~". */
const char *elementwiseOperatorText(FmtInfo *ctx, const char *text);

#define TAVIX_CALL_FORMATTER(name)                                                                          \
    int name(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *row, \
             int elementwise)

TAVIX_CALL_FORMATTER(fmtAssuming);
TAVIX_CALL_FORMATTER(fmtComment);
TAVIX_CALL_FORMATTER(fmtAssignOperator);
TAVIX_CALL_FORMATTER(fmtJoin);
TAVIX_CALL_FORMATTER(fmtAngleColumns);
TAVIX_CALL_FORMATTER(fmtAngleRows);
TAVIX_CALL_FORMATTER(fmtRepeatedComposition);
TAVIX_CALL_FORMATTER(fmtFloat);
TAVIX_CALL_FORMATTER(fmtAbs);
TAVIX_CALL_FORMATTER(fmtConjugate);
TAVIX_CALL_FORMATTER(fmtExp);
TAVIX_CALL_FORMATTER(fmtFactorial);
TAVIX_CALL_FORMATTER(fmtSqrt);
TAVIX_CALL_FORMATTER(fmtNeutralOperator);

/* ------------------------------------------- what the formatters share */

/* Arguments of a call: their number, and argument i (from 1). */
ALGEB callArgumentCount(ALGEB call);
ALGEB callArgument(ALGEB call, ALGEB i);
/* Whether the call carries no attributes (or only the empty sequence). */
bool callWithoutAttributes(ALGEB call);
/* The head's text ("" for a head that is no name). */
const char *callName(ALGEB call);
/* Code text: the one-line form, or a procedure body. */
inline bool inCodeText(const FmtInfo *ctx) { return ctx->codeText || ctx->procedure != 0; }
/* Argument i laid out into the slot with the limit, its path (2, i). */
Precedence layoutArgument(FmtInfo *ctx, ALGEB call, ALGEB i, Precedence limit, int level, BoxSlot *slot);
/* left, gap, op, gap, right from x 0 on one baseline: the box's extents. */
void placeInfix(Box *box, BoxSlot *left, BoxSlot *op, BoxSlot *right, int32_t gap);
/* The operands side by side with sep (one box for every gap) between
   them, no gaps; a gap before a NAME operand printed with a leading "~"
   is widened when widenTilde is set. Declines (0) unless the call has no
   attributes and two or more operands. */
int joinArguments(FmtInfo *ctx, Box *box, ALGEB call, int level, const char *sep, int font, bool widenTilde);

#endif
