/*
** The display denormaliser's predicates, for its tests. The conversion
** itself (PrintDenormalize, layout/layout.h) is the only entry point: the
** rest needs the tables that a call sets up.
*/
#ifndef TAVIX_LAYOUT_DENORMALIZE_H
#define TAVIX_LAYOUT_DENORMALIZE_H

#include "core/dag.h"

/* Nesting past which the rest of an expression is shown as it stands. The
   conversion recurses about twice per level; this keeps it inside 1 MB of
   stack (a Windows main thread), and a .m payload nests no deeper anyway. */
enum { DENORMALIZE_MAX_NESTING = 2500 };

/* Numbers, strings and names, and powers, products and sums of them only. */
bool IsPlainAlgebraic(ALGEB x);

/* A sum whose terms are numbers, names and products of them (names to
   non-negative integer powers), with at most three distinct names and one
   of them met more than once: a polynomial whose coefficients read better
   whole (x^2 + 1/2*x rather than x^2 + x/2). */
bool IsSharedVariablePolynomial(ALGEB sum);

#endif
