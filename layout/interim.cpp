/*
** Stand-ins for the layout code that has not landed yet, so that the entry
** points link and every expression shows: the formatters of formatted
** calls, infix calls and matrix and vector lists decline.
**
** Each function leaves this file when the code it stands in for lands.
*/
#include "layout/layout_internal.h"

/* ------------------------------------------ statements, procedures */

int layoutFormattedCall(FmtInfo *, Box *, ALGEB, int, Precedence *, int) { return 0; }
int layoutDisplayAsInfix(FmtInfo *, Box *, ALGEB, int, Precedence *, int) { return 0; }
int layoutMatrixRows(FmtInfo *, Box *, ALGEB, int, Precedence *, int) { return 0; }
int layoutListVector(FmtInfo *, Box *, ALGEB, int, Precedence *) { return 0; }
int fmtArray(FmtInfo *, Box *, ALGEB, int, Precedence *, const FunctionFormatRow *, int) { return 0; }
int fmtDiff(FmtInfo *, Box *, ALGEB, int, Precedence *, const FunctionFormatRow *, int) { return 0; }
int fmtEval(FmtInfo *, Box *, ALGEB, int, Precedence *, const FunctionFormatRow *, int) { return 0; }
int fmtInt(FmtInfo *, Box *, ALGEB, int, Precedence *, const FunctionFormatRow *, int) { return 0; }
int fmtLimit(FmtInfo *, Box *, ALGEB, int, Precedence *, const FunctionFormatRow *, int) { return 0; }
int fmtSumProduct(FmtInfo *, Box *, ALGEB, int, Precedence *, const FunctionFormatRow *, int) { return 0; }
int fmtMatrix(FmtInfo *, Box *, ALGEB, int, Precedence *, const FunctionFormatRow *, int) { return 0; }
int fmtVector(FmtInfo *, Box *, ALGEB, int, Precedence *, const FunctionFormatRow *, int) { return 0; }
int fmtTable(FmtInfo *, Box *, ALGEB, int, Precedence *, const FunctionFormatRow *, int) { return 0; }
int fmtRTable(FmtInfo *, Box *, ALGEB, int, Precedence *, const FunctionFormatRow *, int) { return 0; }
int fmtPiecewise(FmtInfo *, Box *, ALGEB, int, Precedence *, const FunctionFormatRow *, int) { return 0; }
int fmtBasisExpansion(FmtInfo *, Box *, ALGEB, int, Precedence *, const FunctionFormatRow *, int) { return 0; }
int fmtUnit(FmtInfo *, Box *, ALGEB, int, Precedence *, const FunctionFormatRow *, int) { return 0; }
