/*
** Display denormalisation: the engine's normal form turned into the form
** people read, before a front end lays an expression out.
**
** Normal form keeps a sum as (term, coefficient) pairs and a product as
** (factor, exponent) pairs. For display every sum coefficient becomes +1 or
** -1 with its magnitude moved into the term as a leading factor (a rational
** one split into numerator and denominator where the term is simple),
** powers inside products become POWER factors, a product of negative powers
** only becomes 1 over a product, and a Unit or Int factor of a quotient
** moves to the end.
**
** The argument is never written to: a node is copied the first time a word
** of its display form has to differ, and a node that needs no change is its
** own display form. Each node is converted once (the node table, keyed by
** address), so shared parts stay shared and the work is linear in the DAG,
** not in the tree it stands for; equal powers become one POWER node (the
** power table), which lets the layout reuse one box for them.
**
** The tables live for one call in process-wide variables, so a call left
** abnormally is cleaned up by the next; a scope guard frees them on every
** ordinary path. One conversion at a time, as for the layout itself.
*/
#include <stdint.h>
#include <string.h>

#include <initializer_list>

#include "core/dagutil.h"
#include "core/memarea.h"
#include "core/numbers.h"
#include "layout/denormalize.h"
#include "layout/layout.h"
#include "layout/word_index.h"

namespace {

/* The tables of the call in progress. `plain` remembers IsPlainAlgebraic
   of the sums, products and powers already asked about, which would
   otherwise walk a shared DAG as a tree. Flat tables (layout/word_index.h):
   a sum of 10^6 terms puts millions of keys here, and a chained table's
   misses on every lookup made the conversion grow far faster than the sum. */
struct DenormalTables {
    WordMap nodes{MemoryExhausted};    /* node -> display form, 0 while converting */
    WordPairMap powers{MemoryExhausted};   /* (factor, exponent) -> its POWER node */
    WordMap plain{MemoryExhausted};    /* node -> ONE or 0 */
    bool active = false;
};
DenormalTables g_tables;

void disposeTables()
{
    g_tables.nodes.clear();
    g_tables.powers.clear();
    g_tables.plain.clear();
    g_tables.active = false;
}

const ALGEB ONE = ImmInt(1), MINUS_ONE = ImmInt(-1);

/* An immediate or a node of the numeric types up to HFLOAT. */
bool isNumber(ALGEB x)
{
    return IsImmediate(x) || (IsNode(x) && DAGTypeOf(x) >= INTNEG && DAGTypeOf(x) <= HFLOAT);
}

bool isHalf(ALGEB e)
{
    return IsNodeOfType(e, RATIONAL) && DAGLength(e) >= 3 && DAGElem(e, 1) == ONE && DAGElem(e, 2) == ImmInt(2);
}

bool isCallOf(ALGEB x, const char *name)
{
    if (!IsNodeOfType(x, FUNCTION) || DAGLength(x) < 2) return false;
    ALGEB head = DAGElem(x, 1);
    return IsNodeOfType(head, NAME) && strcmp(NodeText(head), name) == 0;
}

ALGEB pairCount(ALGEB prod) { return (DAGLength(prod) - 1) / 2; }

/* A node's display form under construction: the node itself until a word
   has to differ, then a copy of it (at once, for a node made here). */
class Edited {
public:
    Edited(ALGEB x, bool owned) : original_(x), result_(x), owned_(owned) {}
    void set(ALGEB i, ALGEB w)
    {
        if (DAGElem(result_, i) == w) return;
        if (result_ == original_ && !owned_) result_ = CopyNode(original_);
        DAGWords(result_)[i] = w;
    }
    ALGEB result() const { return result_; }

private:
    ALGEB original_, result_;
    bool owned_;
};

ALGEB convertNode(ALGEB x, int depth);
ALGEB convertProduct(ALGEB x, int depth, bool owned);

/* Types whose nodes are their own display form: numbers, texts, names,
   rtables, and the nodes whose words are not (all) expressions. */
bool keptAsIs(DAGType t)
{
    switch (t) {
    case INTNEG: case INTPOS: case RATIONAL: case FLOAT: case HFLOAT: case COMPLEX: case STRING: case NAME:
    case ZPPOLY: case SDPOLY: case LOCAL: case PARAM: case LEXICAL: case RTABLE: case STOP: case BINARY:
    case GARBAGE: case FOREIGN: case CONTROL: case DEBUG:
        return true;
    default:
        return (int)t < INTNEG || (int)t > DEBUG;
    }
}

/* The display form of x. Decided here, in line, for the words most
   factors and terms are (immediates, names, numbers), which need no look
   in the node table. */
inline ALGEB denormalize(ALGEB x, int depth)
{
    if (!IsNode(x) || keptAsIs(DAGTypeOf(x)) || depth >= DENORMALIZE_MAX_NESTING) return x;
    return convertNode(x, depth);
}

/* ------------------------------------------------------------ predicates */

bool isLeaf(ALGEB x) { return IsImmediate(x) || (IsNode(x) && DAGTypeOf(x) >= INTNEG && DAGTypeOf(x) <= NAME); }

bool plainAt(ALGEB x, int depth)
{
    if (isLeaf(x)) return true;
    if (!IsNode(x) || depth >= DENORMALIZE_MAX_NESTING) return false;
    DAGType t = DAGTypeOf(x);
    if (t != POWER && t != PROD && t != SUM) return false;
    ALGEB len = DAGLength(x);
    if (t == POWER && len < 3) return false;
    bool leaves = true;
    for (ALGEB i = 1; leaves && i < len; i++) leaves = isLeaf(DAGElem(x, i));
    if (leaves) return true;
    /* deeper: remembered, as a shared DAG would otherwise be walked as a tree */
    ALGEB known;
    if (g_tables.active && g_tables.plain.find(x, &known)) return known == ONE;
    bool plain = true;
    for (ALGEB i = 1; plain && i < len; i++) plain = plainAt(DAGElem(x, i), depth + 1);
    if (g_tables.active) g_tables.plain.put(x, plain ? ONE : ImmInt(0));
    return plain;
}

/* The names of a term walk, at most three of them. */
struct NameCount {
    ALGEB names[3];
    int distinct;
    bool repeated;
};

bool countTerm(ALGEB t, NameCount &count, int depth)
{
    if (isNumber(t)) return true;
    if (IsNodeOfType(t, NAME)) {
        for (int i = 0; i < count.distinct; i++) {
            if (count.names[i] == t) {
                count.repeated = true;
                return true;
            }
        }
        if (count.distinct == 3) return false;
        count.names[count.distinct++] = t;
        return true;
    }
    if (!IsNodeOfType(t, PROD) || depth >= DENORMALIZE_MAX_NESTING) return false;
    for (ALGEB i = 1; i + 1 < DAGLength(t); i += 2) {
        ALGEB f = DAGElem(t, i), e = DAGElem(t, i + 1);
        if (IsNodeOfType(f, NAME) && !(IsImmInt(e) && ImmValue(e) >= 0)) return false;
        if (!countTerm(f, count, depth + 1)) return false;
    }
    return true;
}

/* ------------------------------------------------------------ conversion */

/* A product of the leading pairs followed by the pairs of a product term,
   or by the term itself with exponent 1. */
ALGEB leadingPairs(std::initializer_list<ALGEB> lead, ALGEB term)
{
    bool spread = IsNodeOfType(term, PROD);
    ALGEB tail = spread ? DAGLength(term) - 1 : 2;
    ALGEB p = newl2((ALGEB)lead.size() + tail + 1, HDR(PROD));
    ALGEB at = 1;
    for (ALGEB w : lead) DAGWords(p)[at++] = w;
    if (spread) {
        memcpy(DAGWords(p) + at, DAGWords(term) + 1, (size_t)tail * sizeof(ALGEB));
    } else {
        DAGWords(p)[at] = term;
        DAGWords(p)[at + 1] = ONE;
    }
    return p;
}

/* Terms ahead of the one converted whose lines are asked for. A term of a
   long sum is a miss in the node table and, as a product with powers, in
   the power table, and its header is a miss too once the sum is larger
   than the cache: the header is asked for 2 * TERMS_AHEAD terms ahead, and
   the places of the lookups TERMS_AHEAD terms ahead, when the header has
   come in and tells what they are. */
constexpr ALGEB TERMS_AHEAD = 8, PAIRS_AHEAD = 4;
/* A sum shorter than this, with its tables, stays in the cache: its terms
   are not asked for ahead. */
constexpr ALGEB PREFETCH_FROM = 1 << 13;

/* In line for WordMap::prefetch's reason: a call that returns and writes
   nothing is dropped. */
[[gnu::always_inline]] inline void prefetchTerms(ALGEB sum, ALGEB i, ALGEB len)
{
    if (i + 4 * TERMS_AHEAD < len && IsNode(DAGElem(sum, i + 4 * TERMS_AHEAD)))
        __builtin_prefetch(reinterpret_cast<const void *>(DAGElem(sum, i + 4 * TERMS_AHEAD)));
    if (i + 2 * TERMS_AHEAD >= len) return;
    const ALGEB t = DAGElem(sum, i + 2 * TERMS_AHEAD);
    if (!IsNode(t) || keptAsIs(DAGTypeOf(t))) return;
    g_tables.nodes.prefetch(t);
    if (DAGTypeOf(t) != PROD) return;
    const ALGEB end = DAGLength(t) < 2 * PAIRS_AHEAD + 1 ? DAGLength(t) : 2 * PAIRS_AHEAD + 1;
    for (ALGEB k = 1; k + 1 < end; k += 2)
        if (DAGElem(t, k + 1) != ONE) g_tables.powers.prefetch(DAGElem(t, k), DAGElem(t, k + 1));
}

/*
** A long sum's tables are made as large as the rest of the sum will need,
** at the rate the terms since the check before added keys, checked after
** 512, 1024, 2048, ... terms: they then take their size at once, where
** doubling faulted in every smaller size too and placed every key again at
** each one. The first terms alone may mislead (those of a polynomial to
** the first power add no power), hence the later checks; earlier terms
** also add the keys later ones share (a few denominators, a common
** factor), hence the rate of the last stretch only. At most two keys a
** term are foreseen, so that a sample of large terms ahead of small ones
** does not make tables the sum never fills.
*/
constexpr ALGEB FIRST_CHECK = 256;

size_t expectedKeys(ALGEB len, ALGEB i, ALGEB measured, size_t then, size_t now)
{
    return (size_t)expectedAtRate(now, then, measured, (uint64_t)(len - i) / 2, 2, SIZE_MAX / 4);
}

struct TableChecks {
    ALGEB check = FIRST_CHECK;   /* terms converted at the next check */
    size_t nodesThen = 0, powersThen = 0;
};

/* The check of a sum of len words at word i, out of line: most sums are
   short, and their loop is kept as it was. */
[[gnu::noinline]] void checkTables(TableChecks &c, ALGEB len, ALGEB i)
{
    if (c.check > FIRST_CHECK) {
        g_tables.nodes.expect(expectedKeys(len, i, c.check / 2, c.nodesThen, g_tables.nodes.size()));
        g_tables.powers.expect(expectedKeys(len, i, c.check / 2, c.powersThen, g_tables.powers.size()));
    }
    c.nodesThen = g_tables.nodes.size();
    c.powersThen = g_tables.powers.size();
    c.check *= 2;
}

ALGEB convertSum(ALGEB x, int depth)
{
    Edited r(x, false);
    ALGEB len = DAGLength(x);
    int shared = -1;   /* IsSharedVariablePolynomial(x), asked when a rational coefficient needs it */
    TableChecks checks;
    ALGEB i = 1;
    for (; i + 1 < len; i += 2) {
        if (len >= PREFETCH_FROM) {
            if (i == 2 * checks.check + 1) checkTables(checks, len, i);
            prefetchTerms(x, i, len);
        }
        ALGEB t = DAGElem(x, i), c = DAGElem(x, i + 1);
        ALGEB shown = denormalize(t, depth + 1);
        if (c == MINUS_ONE) {
            r.set(i, shown);
        } else if (c == ONE) {
            if (isNumber(t) && IsNegativeWord(t)) {
                r.set(i, Negate(t));
                r.set(i + 1, MINUS_ONE);
            } else {
                r.set(i, shown);
            }
        } else {
            /* A complex number is signed by its first part, as IsNegative
               reads it: counted with the other nodes, 2*I would turn into
               minus (-2*I) and show as "--2 I". */
            bool minus = isNumber(c) || IsNodeOfType(c, COMPLEX) ? IsNegativeWord(c) != 0 : !IsNodeOfType(c, NAME);
            const bool rational = IsNodeOfType(c, RATIONAL) && DAGLength(c) >= 3;
            if (rational && shared < 0) shared = IsSharedVariablePolynomial(x);
            ALGEB p;
            if (rational && !shared && IsPlainAlgebraic(t)) {
                /* The magnitude's numerator, without making the negated
                   rational only to read it. */
                ALGEB num = minus ? Negate(DAGElem(c, 1)) : DAGElem(c, 1), den = DAGElem(c, 2);
                p = num == ONE ? leadingPairs({den, MINUS_ONE}, t) : leadingPairs({num, ONE, den, MINUS_ONE}, t);
            } else if (IsNodeOfType(t, PROD) && !IsNodeOfType(c, RATIONAL)) {
                p = leadingPairs({minus ? Negate(c) : c, ONE}, t);
            } else {
                p = new5(HDR(PROD), minus ? Negate(c) : c, ONE, t, ONE);
            }
            /* p is new: no other part of the argument can hold it, so it
               needs no entry in the node table */
            r.set(i, convertProduct(p, depth + 1, true));
            r.set(i + 1, minus ? MINUS_ONE : ONE);
        }
    }
    for (; i < len; i++) r.set(i, denormalize(DAGElem(x, i), depth + 1));
    return r.result();
}

/* Each pair (f, e) of the product becomes (POWER(f, e), 1), one POWER node
   for equal pairs; square roots stay pairs. f is taken in display form:
   converted here when Convert is set (in the same pass, as most products
   need both), else as it stands. A product made here is changed in place,
   any other is copied. */
template <bool Convert> ALGEB foldPairs(ALGEB prod, bool owned, int depth = 0)
{
    Edited r(prod, owned);
    const ALGEB len = DAGLength(prod);
    ALGEB i = 1;
    for (; i + 1 < len; i += 2) {
        ALGEB f = DAGElem(prod, i), e = DAGElem(prod, i + 1);
        if (Convert) {
            const ALGEB shown = denormalize(f, depth + 1);
            if (shown != f) r.set(i, shown);   /* else word i holds f still: nothing to set */
            f = shown;
        }
        if (e == ONE) continue;   /* (f, 1) would only ever stand for f */
        ALGEB known;
        if (g_tables.powers.find(f, e, &known)) {
            r.set(i, known);
            r.set(i + 1, ONE);
            continue;
        }
        if (isHalf(e)) continue;
        ALGEB shown = new3(HDR(POWER), f, e);
        r.set(i, shown);
        r.set(i + 1, ONE);
        g_tables.powers.put(f, e, shown);
    }
    if (Convert && i < len) r.set(i, denormalize(DAGElem(prod, i), depth + 1));   /* a word past the pairs */
    return r.result();
}

/* The factor of a product of one pair with exponent 1, else 0. */
ALGEB soleFactor(ALGEB prod)
{
    return DAGLength(prod) == 3 && DAGElem(prod, 2) == ONE ? DAGElem(prod, 1) : 0;
}

/* The product with its powers folded, or the factor that stands for a
   product of one pair with exponent 1. */
ALGEB FoldPowers(ALGEB prod, bool owned)
{
    if (ALGEB f = soleFactor(prod)) return f;
    if (pairCount(prod) == 0) return prod;
    return foldPairs<false>(prod, owned);
}

ALGEB convertFactors(ALGEB x, int depth, bool owned)
{
    Edited r(x, owned);
    for (ALGEB i = 1; i < DAGLength(x); i += 2) r.set(i, denormalize(DAGElem(x, i), depth + 1));
    return r.result();
}

/* The pair index of a Unit call among the factors, or else of the one Int
   (or int) call with an exponent that is not negative; 0 for none. */
ALGEB specialFactor(ALGEB x)
{
    ALGEB integral = 0;
    int integrals = 0;
    for (ALGEB i = 1; i + 1 < DAGLength(x); i += 2) {
        ALGEB f = DAGElem(x, i);
        if (isCallOf(f, "Unit")) return i;
        if (isCallOf(f, "Int") || isCallOf(f, "int")) {
            integrals++;
            integral = i;
        }
    }
    return integrals == 1 && !IsNegativeWord(DAGElem(x, integral + 1)) ? integral : 0;
}

/* owned: x was made here and may be changed in place. */
ALGEB convertProduct(ALGEB x, int depth, bool owned)
{
    ALGEB pairs = pairCount(x), negative = 0;
    for (ALGEB i = 2; i < 2 * pairs + 1; i += 2)
        if (IsNegativeWord(DAGElem(x, i))) negative++;

    if (negative == 0) return foldPairs<true>(x, owned, depth);
    if (negative == pairs && DAGLength(x) == 2 * pairs + 1) {
        ALGEB d = CopyNode(x);
        for (ALGEB i = 1; i < DAGLength(x); i += 2) {
            DAGWords(d)[i] = denormalize(DAGElem(x, i), depth + 1);
            DAGWords(d)[i + 1] = Negate(DAGElem(x, i + 1));
        }
        return new5(HDR(PROD), ONE, ONE, FoldPowers(d, true), MINUS_ONE);
    }
    ALGEB special = specialFactor(x);
    if (!special) return convertFactors(x, depth, owned);
    ALGEB e = DAGElem(x, special + 1);
    ALGEB h = FoldPowers(new3(HDR(PROD), denormalize(DAGElem(x, special), depth + 1), e), true);
    ALGEB rest = newl2(DAGLength(x) - 2, HDR(PROD));
    for (ALGEB i = 1, at = 1; i + 1 < DAGLength(x); i += 2) {
        if (i == special) continue;
        DAGWords(rest)[at++] = denormalize(DAGElem(x, i), depth + 1);
        DAGWords(rest)[at++] = DAGElem(x, i + 1);
    }
    return new3(HDR(SUM), h, rest);
}

ALGEB convertWords(ALGEB x, int depth)
{
    Edited r(x, false);
    for (ALGEB i = 1; i < DAGLength(x); i++) r.set(i, denormalize(DAGElem(x, i), depth + 1));
    return r.result();
}

/* Word 1 and then every other word: a series' expansion expression and
   coefficients, a polynomial's variables and coefficients. */
ALGEB convertSeries(ALGEB x, ALGEB firstPair, int depth)
{
    Edited r(x, false);
    r.set(1, denormalize(DAGElem(x, 1), depth + 1));
    for (ALGEB i = firstPair; i < DAGLength(x); i += 2) r.set(i, denormalize(DAGElem(x, i), depth + 1));
    return r.result();
}

/* A node that may differ from its display form, converted once. */
ALGEB convertNode(ALGEB x, int depth)
{
    const DAGType t = DAGTypeOf(x);
    bool added;
    ALGEB *entry = g_tables.nodes.claim(x, &added);
    if (!added) return *entry ? *entry : x;   /* met again inside itself: a cycle stays as it is */
    const size_t keys = g_tables.nodes.size();
    ALGEB shown;
    switch (t) {
    case SUM: shown = convertSum(x, depth); break;
    case PROD: shown = convertProduct(x, depth, false); break;
    case SERIES: shown = DAGLength(x) >= 2 ? convertSeries(x, 2, depth) : x; break;
    case POLY: shown = DAGLength(x) >= 2 ? convertSeries(x, 3, depth) : x; break;
    default: shown = convertWords(x, depth); break;
    }
    /* Most nodes hold no node to convert (a product of names): the
       table then took no key meanwhile, and the entry is where it was. */
    if (g_tables.nodes.size() == keys)
        *entry = shown;
    else
        g_tables.nodes.put(x, shown);
    return shown;
}

struct TablesInForce {
    TablesInForce()
    {
        g_tables.active = true;
    }
    ~TablesInForce() { disposeTables(); }
    TablesInForce(const TablesInForce &) = delete;
    TablesInForce &operator=(const TablesInForce &) = delete;
};

} // namespace

bool IsPlainAlgebraic(ALGEB x) { return plainAt(x, 0); }

bool IsSharedVariablePolynomial(ALGEB sum)
{
    if (!IsNodeOfType(sum, SUM)) return false;
    NameCount count{{0, 0, 0}, 0, false};
    for (ALGEB i = 1; i < DAGLength(sum); i += 2)
        if (!countTerm(DAGElem(sum, i), count, 0)) return false;
    return count.repeated;
}

extern "C" ALGEB PrintDenormalize(ALGEB expr)
{
    disposeTables();   /* left behind by a call that did not finish */
    if (!IsNode(expr)) return expr;
    TablesInForce tables;
    return denormalize(expr, 0);
}
