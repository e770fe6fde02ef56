/*
** Private stand-ins for the few numeric conversions the interface variables
** need, until the core's numbers (NewInteger, FloatValue, Newfloat) land;
** then these give way to them.
*/
#ifndef TAVIX_CONNECTION_NUMBER_STANDINS_H
#define TAVIX_CONNECTION_NUMBER_STANDINS_H

#include <math.h>
#include <string.h>

#include "core/dag.h"
#include "core/uniquetab.h"

namespace ifnum {

constexpr uint64_t LIMB = 1000000000u;

/* The integer of a machine value: immediate when it fits, else three limbs. */
inline ALGEB Integer(int64_t v)
{
    if (v >= IMM_MIN && v <= IMM_MAX)
        return ImmInt((SWORD)v);
    uint64_t m = v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
    ALGEB x = newl2(4, HDR(v < 0 ? INTNEG : INTPOS));
    for (int i = 1; i <= 3; i++, m /= LIMB)
        DAGWords(x)[i] = (ALGEB)(m % LIMB);
    return x;
}

inline bool IsInteger(ALGEB x)
{
    return IsImmInt(x) || IsNodeOfType(x, INTPOS) || IsNodeOfType(x, INTNEG);
}

/* The value of an integer that fits 64 bits; false for anything else. */
inline bool IntegerFits(ALGEB x, int64_t *out)
{
    if (IsImmInt(x)) {
        *out = ImmValue(x);
        return true;
    }
    if (!IsInteger(x) || DAGLength(x) > 4)
        return false;
    uint64_t m = 0;
    for (ALGEB i = DAGLength(x) - 1; i >= 1; i--) {
        ALGEB limb = DAGElem(x, i);
        if (limb >= LIMB || m > (UINT64_MAX - limb) / LIMB)
            return false;
        m = m * LIMB + limb;
    }
    bool neg = DAGTypeOf(x) == INTNEG;
    if (m > (neg ? (uint64_t)INT64_MAX + 1 : (uint64_t)INT64_MAX))
        return false;
    *out = neg ? (int64_t)(0 - m) : (int64_t)m;
    return true;
}

inline double IntegerDouble(ALGEB x)
{
    if (IsImmInt(x))
        return (double)ImmValue(x);
    double v = 0, scale = 1;
    for (ALGEB i = 1; i < DAGLength(x); i++, scale *= (double)LIMB)
        v += (double)DAGElem(x, i) * scale;
    return DAGTypeOf(x) == INTNEG ? -v : v;
}

/* m x 10^e, dividing by an exact power where possible so that short
   decimals such as 5.5 come out exactly. */
inline double Scale10(double m, int64_t e)
{
    if (e >= 0)
        return e > 400 ? (m == 0 ? 0 : m * HUGE_VAL) : m * pow(10.0, (double)e);
    if (e >= -22)
        return m / pow(10.0, (double)-e);
    return e < -400 ? 0.0 : m * pow(10.0, (double)e);
}

/* The double of a number (integer, RATIONAL, FLOAT, hardware float); false
   when x is not one. */
inline bool NumberValue(ALGEB x, double *out)
{
#if TVX_WORD_BITS == 64
    if (IsHFloatWord(x)) {
        *out = WordToHFloat(x);
        return true;
    }
#endif
    if (IsInteger(x)) {
        *out = IntegerDouble(x);
        return true;
    }
    if (!IsNode(x))
        return false;
    switch (DAGTypeOf(x)) {
    case RATIONAL:
        if (DAGLength(x) < 3 || !IsInteger(DAGElem(x, 1)) || !IsInteger(DAGElem(x, 2)))
            return false;
        *out = IntegerDouble(DAGElem(x, 1)) / IntegerDouble(DAGElem(x, 2));
        return true;
    case HFLOAT: {
        if (DAGLength(x) < 1 + HFLOAT_DATA_WORDS)
            return false;
        double d;
        memcpy(&d, DAGWords(x) + 1, sizeof d);
        *out = d;
        return true;
    }
    case FLOAT: {
        if (DAGLength(x) < 3 || !IsInteger(DAGElem(x, 1)))
            return false;
        int64_t e;
        if (!IntegerFits(DAGElem(x, 2), &e)) {
            /* infinity, undefined or an exponent beyond reach: no finite value */
            *out = NAN;
            return true;
        }
        *out = Scale10(IntegerDouble(DAGElem(x, 1)), e);
        return true;
    }
    default:
        return false;
    }
}

/* A FLOAT of a double: integral values exactly, others with 16 significant
   digits. */
inline ALGEB Float(double d)
{
    if (isnan(d))
        return newFLOAT(ImmInt(1), naminstall("undefined"));
    if (isinf(d))
        return newFLOAT(ImmInt(d < 0 ? -1 : 1), naminstall("infinity"));
    if (fabs(d) < 9.2e18 && d == trunc(d))
        return newFLOAT(Integer((int64_t)d), ImmInt(0));
    int k = 0;
    double c = fabs(d);
    while (c >= 1e16) {
        c /= 10;
        k++;
    }
    while (c < 1e15) {
        c *= 10;
        k--;
    }
    int64_t m = (int64_t)llround(c);
    return newFLOAT(Integer(d < 0 ? -m : m), ImmInt(k));
}

} // namespace ifnum

#endif
