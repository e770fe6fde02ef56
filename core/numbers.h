/*
** Numeric values: integers, software and hardware floats, their conversion
** to doubles, signs and negation.
**
** An integer is an immediate word or an INTNEG/INTPOS node of base-10^9
** limbs, least significant first; the type gives the sign. Machine values
** are signed 64-bit in both word sizes, so the 32-bit build simply makes
** nodes of one, two or three limbs where the 64-bit build has immediates.
*/
#ifndef TAVIX_CORE_NUMBERS_H
#define TAVIX_CORE_NUMBERS_H

#include "core/dag.h"

enum { LIMB_DIGITS = 9 };
constexpr uint32_t LIMB_BASE = 1000000000u;

/* Bytes that hold any text of HFloatToString, its NUL included, at the
   default precision (digits 0, meaning 15); more digits need HFLOAT_TEXT_MAX. */
enum { HFLOAT_TEXT_DEFAULT = 23, HFLOAT_TEXT_MAX = 32, HFLOAT_MAX_DIGITS = 17 };

#ifdef __cplusplus
extern "C" {
#endif

/* integers */
FRONTCORE_API ALGEB NewInteger(int64_t v);
FRONTCORE_API ALGEB Newint(int64_t v);
FRONTCORE_API int FitIntoWord(ALGEB x);
FRONTCORE_API int64_t IntegerValue(ALGEB x);
FRONTCORE_API int64_t LongLongValue(ALGEB x);
FRONTCORE_API SWORD IntegerDigitCount(ALGEB x);
FRONTCORE_API ALGEB NegateInteger(ALGEB x);
FRONTCORE_API ALGEB NormalizeInteger(ALGEB x);
FRONTCORE_API ALGEB BoxInteger(ALGEB immediate);
FRONTCORE_API ALGEB StoreInteger(ALGEB node, ALGEB x);
FRONTCORE_API ALGEB AddInt(ALGEB x, int64_t n);
FRONTCORE_API ALGEB MultiplyInt(ALGEB x, int64_t m);

/* conversions and tests */
FRONTCORE_API double FloatValue(ALGEB x);
FRONTCORE_API double ComplexValue(ALGEB x, double *re, double *im);
FRONTCORE_API int IsNegative(ALGEB x);
FRONTCORE_API ALGEB Negate(ALGEB x);

/* floats */
FRONTCORE_API ALGEB Newfloat(double d);
FRONTCORE_API ALGEB NewHFloat(double d);
FRONTCORE_API char *HFloatToString(double d, int digits, char *buffer);

#ifdef __cplusplus
}
#endif

/* IsNegative with its commonest case, an immediate word, decided in line:
   the layout asks it of every exponent and coefficient it meets. */
static inline int IsNegativeWord(ALGEB x)
{
    return IsImmediate(x) ? (SWORD)x < 0 : IsNegative(x);
}

/* True for an immediate integer or an INTNEG/INTPOS node. */
static inline bool IsInteger(ALGEB x)
{
    return IsImmInt(x) || (IsNode(x) && (DAGTypeOf(x) == INTPOS || DAGTypeOf(x) == INTNEG));
}

/*
** Whether the printers show Float(m, x) as the float it names: when x is an
** integer the 64-bit build holds in a word. The 32-bit build holds an
** exponent from 2^29 on in a node, and the parser's exponents near that
** bound are nodes of any value (AddInt keeps a node's width), so it asks
** for the value, that both builds show the same text.
*/
static inline bool IsWideImmediateInteger(ALGEB x)
{
    if (IsImmInt(x))
        return true;
#if TVX_WORD_BITS == 64
    return false;
#else
    if (!IsInteger(x) || !FitIntoWord(x))
        return false;
    const int64_t v = IntegerValue(x), most = ((int64_t)1 << 61) - 1;
    return v >= -most && v <= most;
#endif
}

/* The double of a hardware float, immediate word or boxed HFLOAT node. */
double HardwareFloatValue(ALGEB x);

/*
** A hardware float as the 64 bits of its IEEE value, and back. Code that
** only moves a value (the .m reader and writer, copies) uses these: in the
** 32-bit build a double that passes through the x87 registers (a function
** that returns one, a load and store) has a signalling NaN quietened, and
** the bits a kernel sent would not be the bits sent back.
*/
uint64_t HardwareFloatBits(ALGEB x);
ALGEB NewHFloatBits(uint64_t bits);

#endif
