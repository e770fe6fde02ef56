/*
** Expression words and nodes.
**
** Every expression is reached through one word, the ALGEB. Its two low bits
** are a tag: 00 a pointer to a node (0 = no expression), 01 an immediate
** integer, 11 an immediate hardware float; 10 is never made.
**
** The word is as wide as a pointer. The 64-bit build keeps the node header's
** length in bits 0-31, the type in bits 32-37 and flag bits from 38 up; the
** 32-bit build keeps the length in bits 0-25 and the type in bits 26-31, and
** its flag bits live in a word just before the header (docs/word-size.md).
** Code never touches flag bits except through the functions below.
*/
#ifndef TAVIX_CORE_DAG_H
#define TAVIX_CORE_DAG_H

#include <stddef.h>
#include <stdint.h>

#include "core/frontcore_api.h"

typedef uintptr_t ALGEB;
typedef intptr_t SWORD;   /* a word read as a signed number */
typedef ALGEB DAGHeader;

#if UINTPTR_MAX > 0xffffffffu
#define TVX_WORD_BITS 64
#define TVX_TYPE_SHIFT 32
#define TVX_LENGTH_MASK ((ALGEB)0xffffffffu)
/* printf conversion for a word printed as a number in messages */
#define TVX_PRIdW "lld"
typedef long long tvx_printw;
#else
#define TVX_WORD_BITS 32
#define TVX_TYPE_SHIFT 26
#define TVX_LENGTH_MASK ((ALGEB)0x03ffffffu)
#define TVX_PRIdW "d"
typedef int tvx_printw;
#endif

/* The node types. The ids travel in the .m format and are shared with the
   engine, so their numbering never changes. */
enum DAGType {
    INTNEG = 1, INTPOS, RATIONAL, FLOAT, HFLOAT, COMPLEX, STRING, NAME,
    MEMBER, TABLEREF, DCOLON, CATENATE, POWER, PROD, SERIES, SUM,
    POLY, ZPPOLY, SDPOLY, FUNCTION, UNEVAL, EQUATION, INEQUAT, LESSEQ,
    LESSTHAN, AND, NOT, OR, XOR, IMPLIES, EXPSEQ, LIST,
    LOCAL, PARAM, LEXICAL, PROC, RANGE, SET, TABLE, RTABLE,
    MODDEF, MODULE, ASSIGN, FOR, IF, READ, SAVE, STATSEQ,
    STOP, ERROR, TRY, RETURN, BREAK, NEXT, USE, BINARY,
    HASH, HASHTAB, GARBAGE, FOREIGN, CONTROL, DEBUG
};
enum { DAG_TYPE_COUNT = 62 };

/* The header type value of a type: what constructors take and what is OR-ed
   into a header. */
constexpr ALGEB HDR(DAGType t) { return (ALGEB)t << TVX_TYPE_SHIFT; }

/*
** Header flag bits, numbered as in the 64-bit header. Bits 0-37 are length
** and type; a new node has every flag clear.
**
**  bit  name             nodes          meaning
**  38   HB_SLACK         any            append slack follows the node (Append2)
**  39   HB_PROTECTED     any            protected from garbage collection;
**                                       carried over by GrowDAG, Append2, Append3
**  40   HB_LAYOUT_TEMP   any            temporary node built by the 2-D layout,
**                                       never cached in its box table
**  41   HB_UNIQUE        NAME, STRING,  member of a unique table (also called
**                        HASHTAB, HASH  permanent); set on the HASH chains of a
**                                       table whose own header has it
**  42   HB_TABLE_EVAL    TABLE, MODULE  table-evaluation mark of the .m writer;
**                                       squeezed module of the .m reader
**  43   HB_MODULE_MARK   MODDEF, MODULE marks set by the .m reader on globalized
**                                       or renamed module definitions
**  46   HB_ENV           NAME           unique NAME beginning "_Env" (with 41);
**                        MODDEF         globalized module definition (.m reader)
**  47   HB_RECORD        MODULE         record module
**  44, 45, 48-63                        unused, zero
*/
enum HeaderBit {
    HB_SLACK = 38,
    HB_PROTECTED = 39,
    HB_LAYOUT_TEMP = 40,
    HB_UNIQUE = 41,
    HB_TABLE_EVAL = 42,
    HB_MODULE_MARK = 43,
    HB_ENV = 46,
    HB_RECORD = 47
};

/* ---- words ---- */

static inline bool IsNode(ALGEB x) { return x != 0 && (x & 3) == 0; }
static inline bool IsImmInt(ALGEB x) { return (x & 3) == 1; }
static inline bool IsHFloatWord(ALGEB x) { return (x & 3) == 3; }
static inline bool IsImmediate(ALGEB x) { return (x & 1) != 0; }

/* Largest magnitude of an immediate integer: 2^61 - 1 (2^29 - 1 in the 32-bit build). */
constexpr SWORD IMM_MAX = (SWORD)(((ALGEB)1 << (TVX_WORD_BITS - 3)) - 1);
constexpr SWORD IMM_MIN = -IMM_MAX;
/* The word that would decode to -2^61; every reader takes it for 0. */
constexpr ALGEB NEGATIVE_ZERO_WORD = ((ALGEB)1 << (TVX_WORD_BITS - 1)) | 1;

static inline ALGEB ImmInt(SWORD v) { return ((ALGEB)v << 2) | 1; }
static inline bool FitsImmediate(SWORD v) { return v >= IMM_MIN && v <= IMM_MAX; }
static inline SWORD ImmValue(ALGEB x)
{
    return x == NEGATIVE_ZERO_WORD ? 0 : (SWORD)x >> 2;
}

/* ---- nodes ---- */

static inline ALGEB *DAGWords(ALGEB x) { return reinterpret_cast<ALGEB *>(x); }
static inline ALGEB DAGElem(ALGEB x, size_t i) { return DAGWords(x)[i]; }
static inline ALGEB DAGLength(ALGEB x) { return DAGWords(x)[0] & TVX_LENGTH_MASK; }
static inline DAGType DAGTypeOf(ALGEB x)
{
    return (DAGType)((DAGWords(x)[0] >> TVX_TYPE_SHIFT) & 0x3f);
}
static inline bool IsNodeOfType(ALGEB x, DAGType t) { return IsNode(x) && DAGTypeOf(x) == t; }
/* Changes the length, keeping the type and (in the 64-bit build) the flags. */
static inline void SetDAGLength(ALGEB x, ALGEB len)
{
    DAGWords(x)[0] = (DAGWords(x)[0] & ~TVX_LENGTH_MASK) | (len & TVX_LENGTH_MASK);
}

/* The type of any word: immediates read as INTNEG/INTPOS or HFLOAT. */
static inline DAGType WordType(ALGEB x)
{
    if (IsImmInt(x))
        return (SWORD)x < 0 && x != NEGATIVE_ZERO_WORD ? INTNEG : INTPOS;
    if (IsHFloatWord(x))
        return HFLOAT;
    return DAGTypeOf(x);
}

#if TVX_WORD_BITS == 64
static inline ALGEB *DAGFlagWord(ALGEB x) { return DAGWords(x); }
constexpr int TVX_FLAG_BASE = 0;
/* Words that the allocator puts in front of a node's header. */
constexpr ALGEB TVX_FLAG_WORDS = 0;
#else
/* The 32-bit header has no room for flags: the allocator puts a flag word
   in front of every node. */
static inline ALGEB *DAGFlagWord(ALGEB x) { return DAGWords(x) - 1; }
constexpr int TVX_FLAG_BASE = 32;
constexpr ALGEB TVX_FLAG_WORDS = 1;
#endif
static inline bool TestHeaderBit(ALGEB x, HeaderBit b)
{
    return (*DAGFlagWord(x) >> (b - TVX_FLAG_BASE)) & 1;
}
static inline void SetHeaderBit(ALGEB x, HeaderBit b)
{
    *DAGFlagWord(x) |= (ALGEB)1 << (b - TVX_FLAG_BASE);
}
static inline void ClearHeaderBit(ALGEB x, HeaderBit b)
{
    *DAGFlagWord(x) &= ~((ALGEB)1 << (b - TVX_FLAG_BASE));
}
static inline void CopyHeaderBit(ALGEB from, ALGEB to, HeaderBit b)
{
    if (TestHeaderBit(from, b))
        SetHeaderBit(to, b);
    else
        ClearHeaderBit(to, b);
}

/* Words of text a NAME or STRING of n characters needs after its three
   leading words: (n / bytes per word) + 1, which leaves room for the NUL. */
static inline ALGEB TextWords(size_t n) { return (ALGEB)(n / sizeof(ALGEB)) + 1; }
static inline const char *NodeText(ALGEB x) { return reinterpret_cast<const char *>(DAGWords(x) + 3); }

/* ---- the HFloat word ---- */

#if TVX_WORD_BITS == 64
/* Doubles whose exponent field lies in 769..1278 (and +0.0) are immediate. */
FRONTCORE_API bool HFloatIsImmediate(double d);
FRONTCORE_API ALGEB HFloatToWord(double d);   /* only for HFloatIsImmediate(d) */
FRONTCORE_API double WordToHFloat(ALGEB w);
#endif
/* Words that hold one raw double in a boxed HFLOAT. */
constexpr size_t HFLOAT_DATA_WORDS = 8 / sizeof(ALGEB);

#ifdef __cplusplus
extern "C" {
#endif

/* ---- constructors ---- */

FRONTCORE_API ALGEB news(ALGEB lengthWord);
FRONTCORE_API ALGEB newsNoError(ALGEB lengthWord);
FRONTCORE_API ALGEB new1(ALGEB t);
FRONTCORE_API ALGEB new2(ALGEB t, ALGEB e1);
FRONTCORE_API ALGEB new3(ALGEB t, ALGEB e1, ALGEB e2);
FRONTCORE_API ALGEB new4(ALGEB t, ALGEB e1, ALGEB e2, ALGEB e3);
FRONTCORE_API ALGEB new5(ALGEB t, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4);
FRONTCORE_API ALGEB new6(ALGEB t, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4, ALGEB e5);
FRONTCORE_API ALGEB new7(ALGEB t, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4, ALGEB e5, ALGEB e6);
FRONTCORE_API ALGEB new8(ALGEB t, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4, ALGEB e5, ALGEB e6,
                         ALGEB e7);
FRONTCORE_API ALGEB new9(ALGEB t, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4, ALGEB e5, ALGEB e6,
                         ALGEB e7, ALGEB e8);
FRONTCORE_API ALGEB new10(ALGEB t, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4, ALGEB e5, ALGEB e6,
                          ALGEB e7, ALGEB e8, ALGEB e9);
FRONTCORE_API ALGEB new11(ALGEB t, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4, ALGEB e5, ALGEB e6,
                          ALGEB e7, ALGEB e8, ALGEB e9, ALGEB e10);
FRONTCORE_API ALGEB new12(ALGEB t, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4, ALGEB e5, ALGEB e6,
                          ALGEB e7, ALGEB e8, ALGEB e9, ALGEB e10, ALGEB e11);
FRONTCORE_API ALGEB newl1(ALGEB lengthWord);
FRONTCORE_API ALGEB newl2(ALGEB n, ALGEB t);
FRONTCORE_API ALGEB newTempl2(ALGEB n, ALGEB t);
FRONTCORE_API ALGEB newl2NoClear(ALGEB n, ALGEB t);
FRONTCORE_API ALGEB newl3(ALGEB n, ALGEB t, ALGEB e1);
FRONTCORE_API ALGEB newl4(ALGEB n, ALGEB t, ALGEB e1, ALGEB e2);
FRONTCORE_API ALGEB newl5(ALGEB n, ALGEB t, ALGEB e1, ALGEB e2, ALGEB e3);
FRONTCORE_API ALGEB newl6(ALGEB n, ALGEB t, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4);
FRONTCORE_API ALGEB newl7(ALGEB n, ALGEB t, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4, ALGEB e5);
FRONTCORE_API ALGEB newFLOAT(ALGEB mantissa, ALGEB exponent);
FRONTCORE_API ALGEB newFUNCTION(ALGEB head, ALGEB args);
FRONTCORE_API ALGEB newLocalName(const char *text, ALGEB value, ALGEB attributes);
FRONTCORE_API ALGEB newPrivateName(void);
FRONTCORE_API ALGEB newForeign(ALGEB n, int protect);
FRONTCORE_API ALGEB newBinary(ALGEB n, int protect);
FRONTCORE_API ALGEB *newHeaderlessBlock(ALGEB n);
FRONTCORE_API ALGEB newDoubleAligned(ALGEB n, ALGEB t);

/* ---- node utilities ---- */

FRONTCORE_API ALGEB GetAttributes(ALGEB x);
/* A sequence followed by a single element is extended with Append2, which may
   change the sequence in place (core/dagutil.h says who may call it). */
FRONTCORE_API ALGEB ConcatExpseq(ALGEB a, ALGEB b);
FRONTCORE_API ALGEB ConcatStatseq(ALGEB a, ALGEB b);

/* The shared empty expression sequence. It is made on first use from the
   static area, so it outlives every expression area. */
FRONTCORE_API ALGEB GetNULL(void);

#ifdef __cplusplus
}
#endif

/* NULL in the system's sense, the empty EXPSEQ (not the C null pointer). */
static inline bool IsNULLSeq(ALGEB x)
{
    return IsNode(x) && DAGTypeOf(x) == EXPSEQ && DAGLength(x) == 1;
}

#endif
