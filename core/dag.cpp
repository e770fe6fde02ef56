/*
** Node constructors and the small node utilities.
*/
#include "core/dag.h"

#include <string.h>

#include "core/dagutil.h"
#include "core/errors.h"
#include "core/memarea.h"
#include "core/numbers.h"

/* ------------------------------------------------------- the HFloat word */

#if TVX_WORD_BITS == 64
static uint64_t double_bits(double d)
{
    uint64_t b;
    memcpy(&b, &d, sizeof b);
    return b;
}

// The two tag bits take the place of two exponent bits, so only magnitudes from 2^-254 to just
// under 2^256 fit. Infinities, NaNs and denormals fall outside the exponent range, and so does
// -0.0, whose sign bit makes b nonzero while its exponent field is 0.
bool HFloatIsImmediate(double d)
{
    uint64_t b = double_bits(d);
    if (b == 0)
        return true;
    unsigned e = (unsigned)((b >> 52) & 0x7ff);
    return e >= 769 && e <= 1278;
}

ALGEB HFloatToWord(double d)
{
    uint64_t b = double_bits(d);
    // Zero lies outside the rebased range and gets the bare tag as its word. No other immediate
    // double collides with it, because the smallest exponent field, 769, leaves at least
    // 0x0010000000000000 after the subtraction.
    if (b == 0)
        return 3;
    uint64_t sign = b & 0x8000000000000000ull;
    // The magnitude is rebased so that its top three bits are clear, then moved up two places to
    // make room for the tag; the sign stays in bit 63. For 1.0, 0x3ff0000000000000 becomes
    // 0x0ff0000000000000, and the word is 0x3fc0000000000003.
    return (((b & ~0x8000000000000000ull) - 0x3000000000000000ull) << 2) | sign | 3;
}

double WordToHFloat(ALGEB w)
{
    // Without this test the zero word would decode to 0x3000000000000000, which is 2^-255.
    if (w == 3)
        return 0.0;
    // The shift also brings the sign down to bit 61, and the mask drops that copy. The addition
    // cannot carry into the real sign, as the masked magnitude stays below 0x2000000000000000.
    uint64_t b = ((w & 0x8000000000000000ull) | ((w >> 2) & 0x1fffffffffffffffull)) + 0x3000000000000000ull;
    double d;
    memcpy(&d, &b, sizeof d);
    return d;
}
#endif

/* ------------------------------------------------------------ constructors */

static ALGEB make(ALGEB t, ALGEB length)
{
    /* A longer node would carry its length into the type bits. Such a
       length comes only from outside input or a join of huge nodes: the
       error procedure hears of it first (frontcore's unwind), else the
       process ends as when memory runs out. */
    if (length > TVX_LENGTH_MASK) [[unlikely]] {
        userror("object too large");
        MemoryExhausted();
    }
    ALGEB *p = DAGAlloc(length);
    p[0] = t | length;
    return reinterpret_cast<ALGEB>(p);
}

ALGEB news(ALGEB lengthWord)
{
    // The argument is a complete header word, type and length together. The mask keeps the length
    // within the field, so the size check in make is not needed here.
    ALGEB *p = DAGAlloc(lengthWord & TVX_LENGTH_MASK);
    p[0] = lengthWord;
    return reinterpret_cast<ALGEB>(p);
}

ALGEB newsNoError(ALGEB lengthWord) { return news(lengthWord); }

ALGEB newl1(ALGEB lengthWord)
{
    /* the area zeroes what it hands out unless asked not to */
    ALGEB x = news(lengthWord);
    // The length counts the header, so it must be at least 1; with 0 the subtraction would wrap
    // round.
    memset(DAGWords(x) + 1, 0, (size_t)(DAGLength(x) - 1) * sizeof(ALGEB));
    return x;
}

ALGEB new1(ALGEB t) { return make(t, 1); }

/* new2..new12 and newl3..newl7 store their words from an array so that the
   arity is the only thing that differs between them. */
static ALGEB fill(ALGEB t, ALGEB length, const ALGEB *e, size_t n)
{
    // length sizes the node, header included, while n counts only the elements stored; n + 1 must
    // not exceed length. Words beyond those n are not written here.
    ALGEB x = make(t, length);
    memcpy(DAGWords(x) + 1, e, n * sizeof(ALGEB));
    return x;
}

// k is the whole node length, so new3 makes a node of length 3 with two elements.
#define TVX_FIXED(k, ...)                                   \
    {                                                       \
        const ALGEB e[] = {__VA_ARGS__};                    \
        return fill(t, k, e, k - 1);                        \
    }
ALGEB new2(ALGEB t, ALGEB e1) TVX_FIXED(2, e1)
ALGEB new3(ALGEB t, ALGEB e1, ALGEB e2) TVX_FIXED(3, e1, e2)
ALGEB new4(ALGEB t, ALGEB e1, ALGEB e2, ALGEB e3) TVX_FIXED(4, e1, e2, e3)
ALGEB new5(ALGEB t, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4) TVX_FIXED(5, e1, e2, e3, e4)
ALGEB new6(ALGEB t, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4, ALGEB e5)
    TVX_FIXED(6, e1, e2, e3, e4, e5)
ALGEB new7(ALGEB t, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4, ALGEB e5, ALGEB e6)
    TVX_FIXED(7, e1, e2, e3, e4, e5, e6)
ALGEB new8(ALGEB t, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4, ALGEB e5, ALGEB e6, ALGEB e7)
    TVX_FIXED(8, e1, e2, e3, e4, e5, e6, e7)
ALGEB new9(ALGEB t, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4, ALGEB e5, ALGEB e6, ALGEB e7,
           ALGEB e8) TVX_FIXED(9, e1, e2, e3, e4, e5, e6, e7, e8)
ALGEB new10(ALGEB t, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4, ALGEB e5, ALGEB e6, ALGEB e7,
            ALGEB e8, ALGEB e9) TVX_FIXED(10, e1, e2, e3, e4, e5, e6, e7, e8, e9)
ALGEB new11(ALGEB t, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4, ALGEB e5, ALGEB e6, ALGEB e7,
            ALGEB e8, ALGEB e9, ALGEB e10) TVX_FIXED(11, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10)
ALGEB new12(ALGEB t, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4, ALGEB e5, ALGEB e6, ALGEB e7,
            ALGEB e8, ALGEB e9, ALGEB e10, ALGEB e11)
    TVX_FIXED(12, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11)
#undef TVX_FIXED

ALGEB newl2(ALGEB n, ALGEB t) { return make(t, n); }
// The length comes first here but the type comes first in make. Both are plain ALGEB words, so the
// compiler does not notice a swap.
ALGEB newTempl2(ALGEB n, ALGEB t) { return make(t, n); }
ALGEB newl2NoClear(ALGEB n, ALGEB t) { return make(t, n); }

// Here k counts the stored elements and n is the caller's node length. newl5 with n = 10 fills
// words 1 to 3 and leaves 4 to 9 to the caller.
#define TVX_LEADING(k, ...)                                 \
    {                                                       \
        const ALGEB e[] = {__VA_ARGS__};                    \
        return fill(t, n, e, k);                            \
    }
ALGEB newl3(ALGEB n, ALGEB t, ALGEB e1) TVX_LEADING(1, e1)
ALGEB newl4(ALGEB n, ALGEB t, ALGEB e1, ALGEB e2) TVX_LEADING(2, e1, e2)
ALGEB newl5(ALGEB n, ALGEB t, ALGEB e1, ALGEB e2, ALGEB e3) TVX_LEADING(3, e1, e2, e3)
ALGEB newl6(ALGEB n, ALGEB t, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4)
    TVX_LEADING(4, e1, e2, e3, e4)
ALGEB newl7(ALGEB n, ALGEB t, ALGEB e1, ALGEB e2, ALGEB e3, ALGEB e4, ALGEB e5)
    TVX_LEADING(5, e1, e2, e3, e4, e5)
#undef TVX_LEADING

ALGEB newFLOAT(ALGEB mantissa, ALGEB exponent)
{
    if (IsInteger(exponent) && exponent != NEGATIVE_ZERO_WORD) {
        /* FitIntoWord first, so that an exponent beyond 64 bits raises the
           error once, here, and no node is made */
        int64_t sum;
        // The sum is formed only to test its range and is then dropped. The order matters:
        // IntegerValue is read only once FitIntoWord has accepted the exponent. With a five-digit
        // mantissa, an exponent of INT64_MAX - 2 overflows and is refused.
        if (!FitIntoWord(exponent) ||
            __builtin_add_overflow(IntegerValue(exponent), (int64_t)IntegerDigitCount(mantissa), &sum) ||
            sum < -(INT64_MAX - 1)) {
            userror("integer too large in context");
            return GetNULL();
        }
    }
    return new4(HDR(FLOAT), mantissa, exponent, GetNULL());
}

ALGEB newFUNCTION(ALGEB head, ALGEB args) { return new3(HDR(FUNCTION), head, args); }

ALGEB newLocalName(const char *text, ALGEB value, ALGEB attributes)
{
    size_t n = strlen(text);
    // Three leading words (header, value, attributes) come before the text. With 8-byte words, 8
    // characters need 8 / 8 + 1 = 2 text words, the second holding the NUL, so the length is 5.
    ALGEB x = make(HDR(NAME), 3 + TextWords(n));
    ALGEB *w = DAGWords(x);
    w[1] = value;
    w[2] = attributes;
    memcpy(w + 3, text, n);
    reinterpret_cast<char *>(w + 3)[n] = '\0';
    return x;
}

// Each call makes a new node, so two private names share their text but differ as words; tell them
// apart by the word, not by NodeText.
ALGEB newPrivateName(void) { return newLocalName("i", 0, GetNULL()); }

ALGEB newForeign(ALGEB n, int protect)
{
    ALGEB x = make(HDR(FOREIGN), n);
    if (protect)
        ProtectFromGC(x);
    return x;
}

ALGEB newBinary(ALGEB n, int protect)
{
    ALGEB x = make(HDR(BINARY), n);
    if (protect)
        ProtectFromGC(x);
    return x;
}

// No header is written, so the block must not be handed to functions that read a node's type or
// length.
ALGEB *newHeaderlessBlock(ALGEB n) { return DAGAlloc(n); }

// The extra word is part of the node: DAGLength reports n + 1.
ALGEB newDoubleAligned(ALGEB n, ALGEB t) { return make(t, n + 1); }

ALGEB GetNULL(void)
{
    static ALGEB null_seq;
    if (!null_seq) {
        ALGEB *p = NodeAllocIn(PermanentArea(), 1);
        if (!p)
            notimpl("out of memory");
        p[0] = HDR(EXPSEQ) | 1;
        null_seq = reinterpret_cast<ALGEB>(p);
    }
    return null_seq;
}

/* ------------------------------------------------------------- utilities */

static bool is_fill_equation(ALGEB e)
{
    if (!IsNodeOfType(e, EQUATION))
        return false;
    ALGEB lhs = DAGElem(e, 1);
    // The name is matched by its text, so a local NAME spelled the same counts too.
    return IsNodeOfType(lhs, NAME) && strcmp(NodeText(lhs), "_fill") == 0;
}

/* The attribute sequence of a PROC or MODDEF: a single element stands alone. */
static ALGEB sequence_attributes(ALGEB x)
{
    if (DAGLength(x) < 4)
        return GetNULL();
    ALGEB s = DAGElem(x, 3);
    if (IsNode(s) && DAGLength(s) == 2)
        return DAGElem(s, 1);
    return s;
}

ALGEB GetAttributes(ALGEB x)
{
    if (!IsNode(x))
        return GetNULL();
    ALGEB len = DAGLength(x);
    switch (DAGTypeOf(x)) {
    case STRING:
    case NAME:
        // The test is >= because the text follows the attribute word. The slot is returned as
        // stored, so a NAME holding 0 there gives 0 and not the NULL sequence.
        return len >= 3 ? DAGElem(x, 2) : GetNULL();
    case LIST:
    case SET:
        return len == 3 ? DAGElem(x, 2) : GetNULL();
    case FLOAT:
        return len == 5 ? DAGElem(x, 4) : GetNULL();
    case TABLEREF:
    case FUNCTION:
    case EQUATION:
        return len == 4 ? DAGElem(x, 3) : GetNULL();
    case PROC:
    case MODDEF:
        return sequence_attributes(x);
    case MODULE: {
        // A MODULE keeps no attributes of its own; they are read from the definition in its second
        // word.
        ALGEB def = len >= 3 ? DAGElem(x, 2) : 0;
        return IsNode(def) ? sequence_attributes(def) : GetNULL();
    }
    case RTABLE: {
        if (len < 5)
            return GetNULL();
        ALGEB s = DAGElem(x, 4);
        if (!IsNode(s))
            return s;
        if (is_fill_equation(s))
            return GetNULL();
        if (DAGTypeOf(s) != EXPSEQ)
            return s;
        /* Drop the _fill equations into a new sequence; the stored one stays. */
        ALGEB n = DAGLength(s), kept = 0;
        for (ALGEB i = 1; i < n; i++)
            kept += !is_fill_equation(DAGElem(s, i));
        // n counts the header, so n - 1 is the number of elements. With nothing to drop, the
        // stored sequence itself is returned and nothing is allocated.
        if (kept == n - 1)
            return s;
        ALGEB r = newl2(kept + 1, HDR(EXPSEQ));
        for (ALGEB i = 1, j = 1; i < n; i++)
            if (!is_fill_equation(DAGElem(s, i)))
                DAGWords(r)[j++] = DAGElem(s, i);
        // From (_fill = 0, a, b) the result is (a, b); from (_fill = 0, a) it is a alone. If only
        // _fill equations were present, r is a fresh empty EXPSEQ, which passes IsNULLSeq but is
        // not the node GetNULL returns.
        return kept == 1 ? DAGElem(r, 1) : r;
    }
    default:
        return GetNULL();
    }
}

/* Joins a and b into a node of type t, spreading sequences of that type. A
   sequence followed by a single element grows by Append2, so that a builder
   appending to its own long sequence does not copy it every time. */
static ALGEB concat(DAGType t, ALGEB a, ALGEB b)
{
    bool aseq = IsNodeOfType(a, t), bseq = IsNodeOfType(b, t);
    // Append2 may extend a in place or return another node, so callers must go on with the result
    // and not with a.
    if (aseq && !bseq)
        return Append2(a, b);
    ALGEB na = aseq ? DAGLength(a) - 1 : 1;
    ALGEB nb = bseq ? DAGLength(b) - 1 : 1;
    // One word is added for the header: (p, q) and (r, s) give 2 + 2 + 1 = 5. A single element put
    // before a sequence also comes here and copies the whole sequence each time.
    ALGEB r = newl2(na + nb + 1, HDR(t));
    ALGEB *w = DAGWords(r) + 1;
    if (aseq)
        memcpy(w, DAGWords(a) + 1, na * sizeof(ALGEB));
    else
        w[0] = a;
    if (bseq)
        memcpy(w + na, DAGWords(b) + 1, nb * sizeof(ALGEB));
    else
        w[na] = b;
    return r;
}

ALGEB ConcatExpseq(ALGEB a, ALGEB b) { return concat(EXPSEQ, a, b); }

ALGEB ConcatStatseq(ALGEB a, ALGEB b)
{
    // NULL is an EXPSEQ, so concat would store it as a statement of the STATSEQ; dropping it first
    // prevents that. A lone statement comes back unwrapped, and two NULLs give NULL.
    if (IsNULLSeq(a))
        return b;
    if (IsNULLSeq(b))
        return a;
    return concat(STATSEQ, a, b);
}
