/*
** Stand-ins for the layout code that has not landed yet, so that the entry
** points link and every expression shows: the formatters of formatted
** calls and infix calls decline.
**
** Each function leaves this file when the code it stands in for lands.
*/
#include "layout/layout_internal.h"

/* ------------------------------------------ statements, procedures */

int layoutFormattedCall(FmtInfo *, Box *, ALGEB, int, Precedence *, int) { return 0; }
int layoutDisplayAsInfix(FmtInfo *, Box *, ALGEB, int, Precedence *, int) { return 0; }
