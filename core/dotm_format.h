/*
** The .m serialized-expression format: its tag characters and encodings.
**
** One table gives every tag character exactly one meaning; the writer and
** the reader both look tags up here, so the two can never disagree. The
** encoders turn numbers, digits and text bytes into the format's characters;
** they write into a caller's small buffer and return the character count,
** leaving line breaking and output to the caller.
**
** Only the characters 33..126 carry meaning; a reader skips all others.
*/
#ifndef TAVIX_CORE_DOTM_FORMAT_H
#define TAVIX_CORE_DOTM_FORMAT_H

#include <stdint.h>
#include <string.h>

#include "core/dag.h"

/* What an object tag stands for. */
enum DotMKind : uint8_t {
    DMK_UNUSED = 0,       /* no meaning: "unexpected DAG type" */
    DMK_NODE,             /* a node of `type` without an attributes word */
    DMK_NODE_ATTR,        /* the variant of `type` that carries attributes */
    DMK_PARAM_SHORT,      /* a PARAM whose index is the row's `index`, no body */
    DMK_PROC_FULL,        /* 'w' */
    DMK_PROC_COMPACT,     /* 'f': single-number evaluation order, no word 10 */
    DMK_PROC_ORDER,       /* 't': explicit evaluation order, no word 10 */
    DMK_MODDEF_LONG,      /* 'v': a MODDEF of a length other than 10 */
    DMK_OPERAND_PREFIX,   /* '}': BREAK or NEXT with an operand follows */
    DMK_BACKREF,          /* 'F': ordinal of an object already sent */
    DMK_NULLWORD,         /* 'G': a missing word */
    DMK_RESERVED,         /* '|': "invalid SERIALIZED_OBJECT_TAG_CASE" */
    /* forms only a reader meets */
    DMK_NAMED_REF,        /* 'c' */
    DMK_PROC_OLDEST,      /* ':' */
    DMK_PROC_PAIRED,      /* 'R' */
    DMK_PROC_PERM,        /* 'j' */
    DMK_LEXICAL_PLAIN,    /* 'S' */
    DMK_LOCAL_FOLDED,     /* 'U' */
    DMK_PARAM_FOLDED,     /* 'V' */
    DMK_HFARRAY,          /* 'W' */
    DMK_BINDINGS,         /* 'm' */
    DMK_RECORD,           /* 'u' */
    DMK_PACKED_RECORD,    /* 'x' */
    DMK_SQUEEZED_RECORD,  /* '{' */
    DMK_OBJECT_MODULE     /* 'y' */
};

typedef struct DotMTagInfo {
    char tag;
    DotMKind kind;
    uint8_t type;        /* the DAGType the object becomes; 0 when none */
    int8_t index;        /* DMK_PARAM_SHORT: the parameter index */
    bool written;        /* PrintDotM emits it */
} DotMTagInfo;

/* Every row of the table, in character order. */
extern const DotMTagInfo g_dotmTags[];
extern const int g_dotmTagCount;

/* The row of a tag character, or null for characters without a meaning
   (which includes everything outside 33..126). */
const DotMTagInfo *DotMTagLookup(int ch);

/* The writer's tag of a node type, plain or attribute-carrying variant;
   0 when the format has none (BINARY, HASH, GARBAGE, FOREIGN, CONTROL, POLY,
   and the attribute variant of a type without one). */
char DotMTagOf(DAGType type, bool attributes);

/* The tag of a PARAM index that has a one-character form, else 0. */
char DotMParamTag(SWORD index);

/* How the words after a ZPPOLY's modulus travel. */
enum DotMZppolyWords {
    DOTM_ZP_OBJECTS,     /* as objects */
    DOTM_ZP_SHORT,       /* as short integers: the raw coefficient words */
    DOTM_ZP_TOO_LARGE    /* as short integers, for a modulus the build cannot hold in a word */
};

/* The form of the words of a ZPPOLY with this variable (word 1) and modulus
   (word 2). The 64-bit build sends short integers when the modulus is an
   immediate integer whose word is below 12148001816, which is every value
   from -(2^61 - 1) to 3037000453; the 32-bit build holds a modulus from
   2^29 on as a node and its coefficients as objects, so it can neither read
   nor write such a polynomial as the 64-bit build does. */
DotMZppolyWords DotMZppolyForm(ALGEB var, ALGEB modulus);

/* Deepest object nesting a .m text may have. The reader and the writer
   recurse once per object; a list in a list takes the reader about 570 bytes
   of a Windows x64 stack a level and the writer about 450 (a Linux x86-64
   stack about 330 and 210). 1000 levels keep either near 600 KB, so that a
   thread with Windows' default megabyte (a main thread, or one of ours)
   still has room for its callers; 2500 overflowed it, and the core's general
   limit (TVX_MAX_NESTING) would too. */
enum { DOTM_MAX_NESTING = 1000 };

/* ---- encoders ---- */

/* Longest short integer: '~' and 16 nibbles. */
enum { DOTM_SHORT_MAX = 17 };

/* A short integer (also the 64-bit integer encoding of rtable elements):
   33 + v for 0..57, else hexadecimal nibbles from the least significant,
   the most significant marked; '~' before a negative value. */
static inline int DotMEncodeShort(int64_t v, char *out)
{
    int n = 0;
    uint64_t m = (uint64_t)v;
    if (v < 0) {
        out[n++] = '~';
        m = 0 - m;   /* the magnitude, INT64_MIN included */
    }
    if (m <= 57) {
        out[n++] = (char)(33 + m);
        return n;
    }
    while (m >= 16) {
        out[n++] = (char)(91 + (m & 15));
        m >>= 4;
    }
    out[n++] = (char)(107 + m);
    return n;
}

/* Digit strings: decimal digits are fed from the least significant; a digit
   may pair with the next into one character. */
typedef struct DotMDigits {
    int pending;   /* the digit waiting for a partner, or -1 */
} DotMDigits;
static inline void DotMDigitsStart(DotMDigits *d) { d->pending = -1; }
/* Takes the next digit; returns the character to emit, or 0 for none yet. */
static inline char DotMDigitsPut(DotMDigits *d, int digit)
{
    if (d->pending < 0) {
        d->pending = digit;
        return 0;
    }
    int pair = d->pending + 10 * digit;
    if (pair <= 79) {
        d->pending = -1;
        return (char)(43 + pair);
    }
    char c = (char)(33 + d->pending);
    d->pending = digit;
    return c;
}
/* The character of a digit still pending, or 0. */
static inline char DotMDigitsEnd(DotMDigits *d)
{
    char c = d->pending < 0 ? 0 : (char)(33 + d->pending);
    d->pending = -1;
    return c;
}

/* One byte of a STRING's or NAME's text: a space as '~', 33..122 as
   themselves, everything else as '|' and the byte as a short integer. */
static inline int DotMEncodeTextByte(unsigned char b, char *out)
{
    if (b == ' ') {
        out[0] = '~';
        return 1;
    }
    if (b >= 33 && b <= 122) {
        out[0] = (char)b;
        return 1;
    }
    out[0] = '|';
    return 1 + DotMEncodeShort(b, out + 1);
}

/* The bits of an IEEE value as uppercase hexadecimal digits, most
   significant first: 16 for a binary64, 8 for a binary32. The bits travel
   as an integer, never as a float, so that a signalling NaN stays one. */
static inline void DotMEncodeHex(uint64_t bits, int digits, char *out)
{
    for (int i = digits - 1; i >= 0; i--, bits >>= 4)
        out[i] = "0123456789ABCDEF"[bits & 15];
}

/* The folded index of a LEXICAL: 2i for i >= 0, 1 - 2i below (computed
   without signed overflow; indices beyond 2^62 wrap). */
static inline int64_t DotMFoldIndex(int64_t i)
{
    return i >= 0 ? (int64_t)((uint64_t)i * 2) : (int64_t)(1 - (uint64_t)i * 2);
}

#endif
