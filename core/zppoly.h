/*
** What the words of a ZPPOLY node hold.
**
** A ZPPOLY is word 1 its variable (or an EXPSEQ of two variables), word 2
** its modulus, then the coefficients of x^0, x^1, ... A polynomial in one
** variable whose modulus is an immediate integer small enough for the
** product of two coefficients to fit a machine word keeps its coefficients
** as raw machine integers, not as expressions; every other ZPPOLY holds
** expressions there (a bivariate one holds its inner polynomials). Whoever
** walks, copies, sends, prints or shows a ZPPOLY reads the words by this one
** rule, so a raw number is never followed as a pointer nor a pointer read
** as a number.
*/
#ifndef TAVIX_CORE_ZPPOLY_H
#define TAVIX_CORE_ZPPOLY_H

#include "core/dag.h"

/* The largest modulus whose coefficients are machine integers: below
   3037000454, the square root of 2^63 (negative moduli included). In the
   32-bit build every immediate lies below it. */
constexpr int64_t ZPPOLY_MACHINE_MODULUS_MAX = 3037000453LL;

/* Whether a ZPPOLY with these words 1 and 2 holds its coefficients as raw
   machine integers. */
static inline bool ZppolyMachineCoefficients(ALGEB variables, ALGEB modulus)
{
    return IsImmInt(modulus) && (int64_t)ImmValue(modulus) <= ZPPOLY_MACHINE_MODULUS_MAX &&
           !IsNodeOfType(variables, EXPSEQ);
}

#endif
