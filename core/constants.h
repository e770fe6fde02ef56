/*
** The core's shared state and common constants, and the predefined names.
**
** lumoEngineState holds the global name and string tables, NULL and the
** constants that the readers, printers and conversions hand out instead of
** making new nodes. NULL and the numeric constants live in the permanent
** area and survive every FreeDAGArea; the tables, the predefined names and
** the constants made from names live in the expression area and are made
** again by InitializeOpenTavixAPI (or ReleaseDAGs) after it is freed.
*/
#ifndef TAVIX_CORE_CONSTANTS_H
#define TAVIX_CORE_CONSTANTS_H

#include "core/dag.h"

/* Powers of ten kept as machine integers: 10^0 .. 10^18 (10^0 .. 10^9 in
   the 32-bit build, whose words hold no more). */
#if TVX_WORD_BITS == 64
enum { TVX_POW10_COUNT = 19 };
#else
enum { TVX_POW10_COUNT = 10 };
#endif

typedef struct LumoEngineState {
    ALGEB nametab;               /* global unique tables (HASHTAB, 512 buckets) */
    ALGEB strtab;
    ALGEB null;                  /* the empty EXPSEQ, the system's NULL */
    ALGEB bigO1;                 /* O(1) */
    ALGEB imaginaryUnit;         /* COMPLEX(1) */
    ALGEB floatZero;             /* 0. = FLOAT(0, 0) */
    ALGEB complexFloatZero;      /* COMPLEX(0., 0.) */
    ALGEB floatNegZero;          /* -0. = FLOAT(negative-zero word, 0) */
    ALGEB floatOne;              /* 1.0 = FLOAT(10, -1) */
    ALGEB floatHalf;             /* 0.5 = FLOAT(5, -1) */
    ALGEB floatThreeQuarters;    /* 0.75 = FLOAT(75, -2) */
    ALGEB floatUndefined;        /* FLOAT(1, undefined) */
    ALGEB complexUndefined;      /* COMPLEX(undefined, undefined) */
    ALGEB complexFloatUndefined; /* COMPLEX(Float(undefined), Float(undefined)) */
    ALGEB floatInfinity;         /* FLOAT(1, infinity) */
    ALGEB complexInfinity;       /* COMPLEX(infinity, infinity) */
    ALGEB complexFloatInfinity;  /* COMPLEX(Float(infinity), Float(infinity)) */
    ALGEB floatNegInfinity;      /* FLOAT(-1, infinity) */
    ALGEB floatLargest;          /* FLOAT(9, 2^63 - 2) */
    ALGEB floatSmallest;         /* FLOAT(1, -(2^63 - 2)) */
    ALGEB hfZero;                /* hardware 0.0 */
    ALGEB hfNegZero;             /* hardware -0.0 */
    ALGEB hfOne;                 /* hardware 1.0 */
    ALGEB hfInfinity;            /* hardware +infinity */
    ALGEB hfNegInfinity;         /* hardware -infinity */
    ALGEB hfUndefined;           /* the quiet NaN */
    ALGEB hfComplexInfinity;     /* COMPLEX(+infinity, +infinity) */
    ALGEB hfComplexUndefined;    /* COMPLEX(NaN, NaN) */
    ALGEB hfComplexZero;         /* COMPLEX(0.0, 0.0) */
    SWORD powersOfTen[TVX_POW10_COUNT];
} LumoEngineState;

/* Number of predefined names made at start-up, and the range of the names
   made on demand by PredefinedName. */
enum {
    PREDEFINED_NAME_COUNT = 547,
    ON_DEMAND_NAME_FIRST = 550,
    ON_DEMAND_NAME_LAST = 653,
    BUILTIN_NAME_FIRST = 203   /* builtins are numbered from here */
};

/* Indices of the predefined names the core itself uses. */
enum PredefinedNameIndex {
    PN_BUILTIN = 87,
    PN_MODULENAME = 126,
    PN_NULL = 176,
    PN_O = 178,
    PN_INFINITY = 192,
    PN_UNDEFINED = 201
};

#ifdef __cplusplus
extern "C" {
#endif

FRONTCORE_API extern LumoEngineState lumoEngineState;
FRONTCORE_API extern ALGEB lumoNamesState[PREDEFINED_NAME_COUNT];

/* Builds lumoEngineState and lumoNamesState: InitializeCoreConstants, then
   InitializeNameTables. Run after CreateDAGArea and again after every
   FreeDAGArea. */
FRONTCORE_API void InitializeOpenTavixAPI(void);
FRONTCORE_API void InitializeCoreConstants(void);
FRONTCORE_API void InitializeNameTables(void);
/* Frees the expression area and makes the name half again. */
FRONTCORE_API void ReleaseDAGs(void);

/* The predefined NAME of an index (203-546 and 550-653), else the index as
   an integer. */
FRONTCORE_API ALGEB PredefinedName(int64_t index);
/* For a NAME, the right side of its modulename = ... attribute; else 0. */
FRONTCORE_API ALGEB GetModuleNameAttribute(ALGEB x);

#ifdef __cplusplus
}
#endif

#endif
