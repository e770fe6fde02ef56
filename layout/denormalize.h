/*
** The display denormaliser's predicates, for its tests. The conversion
** itself (PrintDenormalize, layout/layout.h) is the only entry point: the
** rest needs the tables that a call sets up.
*/
#ifndef TAVIX_LAYOUT_DENORMALIZE_H
#define TAVIX_LAYOUT_DENORMALIZE_H

#include "core/dag.h"

/* Nesting past which the rest of an expression is shown as it stands. A
   product in a product passes through three frames a level, about 500 bytes
   of a Windows x64 stack (400 on Linux x86-64); 1000 levels keep that near
   half of Windows' default megabyte, where 2500 overflowed it. A .m payload
   nests no deeper anyway (DOTM_MAX_NESTING), and the layout gives up long
   before. */
enum { DENORMALIZE_MAX_NESTING = 1000 };

/* Numbers, strings and names, and powers, products and sums of them only. */
bool IsPlainAlgebraic(ALGEB x);

/* A sum whose terms are numbers, names and products of them (names to
   non-negative integer powers), with at most three distinct names and one
   of them met more than once: a polynomial whose coefficients read better
   whole (x^2 + 1/2*x rather than x^2 + x/2). */
bool IsSharedVariablePolynomial(ALGEB sum);

#endif
