/* Temporary stand-in until the numbers land: the integer of a machine value. */
#ifndef TAVIX_CORE_LEXER_VALUES_H
#define TAVIX_CORE_LEXER_VALUES_H

#include "core/dag.h"

static inline ALGEB LexNewInteger(int64_t v)
{
    if (v >= IMM_MIN && v <= IMM_MAX)
        return ImmInt((SWORD)v);
    bool neg = v < 0;
    uint64_t m = neg ? 0 - (uint64_t)v : (uint64_t)v;
    ALGEB x = newl2(4, HDR(neg ? INTNEG : INTPOS));
    for (int i = 1; i <= 3; i++) {
        DAGWords(x)[i] = (ALGEB)(m % 1000000000u);
        m /= 1000000000u;
    }
    return x;
}

#endif
