/*
** CopyDAG.
**
** Originals map to their copies in a HASHTAB that lives in an area of its
** own for the duration of the call: a copy into the caller's area leaves no
** table garbage behind, and one through an allocator leaves nothing at all
** outside the allocator's memory.
*/
#include "core/copydag.h"

#include <string.h>

#include "core/errors.h"
#include "core/hashtab.h"
#include "core/memarea.h"
#include "core/uniquetab.h"
#include "core/zppoly.h"

/* The table starts at the usual 512 buckets and is rebuilt eight times
   larger whenever it holds eight pairs a bucket, so that copying a large
   expression stays linear in its nodes instead of scanning ever longer
   chains. */
enum { COPY_TABLE_BUCKETS = 512, COPY_TABLE_LOAD = 8 };

struct CopyState {
    DAGAllocator allocator;
    void *data;
    MemArea *tableArea;
    ALGEB table;
    ALGEB buckets;
    ALGEB entries;
    int depth;
};

/* The table's area is current only while the table itself changes. */
struct InArea {
    explicit InArea(MemArea *a) { PushDAGArea(a); }
    ~InArea() { PopDAGArea(); }
};

/* Errors raised while copying (an rtable's block that is too large) only
   make this copy fail, which the walk finds out by itself. */
static ALGEB ignore_error(const char *, void *)
{
    return 0;
}

/* A node of n words from the allocator with the original's header (and, in
   the 32-bit build, its flag word); null when refused. The original's append
   slack stays behind: the copy ends with its last word, and a slack mark
   would send Append2 past it into whatever the allocator keeps there. */
static ALGEB allocate_like(CopyState *s, ALGEB original, ALGEB header, ALGEB n)
{
    ALGEB *p = s->allocator(s->data, n + TVX_FLAG_WORDS);
    if (!p)
        return 0;
    if (TVX_FLAG_WORDS)
        *p++ = original ? DAGWords(original)[-1] : 0;
    p[0] = header;
    ALGEB r = reinterpret_cast<ALGEB>(p);
    ClearHeaderBit(r, HB_SLACK);
    return r;
}

static ALGEB copy(CopyState *s, ALGEB x);

static ALGEB copier(void *state, ALGEB x)
{
    return copy(static_cast<CopyState *>(state), x);
}

/* A NAME or STRING that carries nothing but its text: a NAME made by the
   name table (which marks its members), or any STRING without attributes
   (the string table marks none). */
static bool plain_unique(ALGEB x)
{
    if (DAGLength(x) < 4 || DAGElem(x, 1) != 0 || (DAGElem(x, 2) != 0 && !IsNULLSeq(DAGElem(x, 2))))
        return false;
    return DAGTypeOf(x) == STRING || TestHeaderBit(x, HB_UNIQUE);
}

static void remember(CopyState *s, ALGEB x, ALGEB r)
{
    InArea in(s->tableArea);
    if (++s->entries > s->buckets * COPY_TABLE_LOAD) {
        s->buckets *= COPY_TABLE_LOAD;
        ALGEB larger = newhashtab(s->buckets);
        HashIterator it;
        for (ALGEB *pair = hashfirst(s->table, &it) ? hashcurrent(&it) : nullptr; pair; pair = hashnext(&it))
            hashinsert(pair[0], pair[1], larger);
        s->table = larger;
    }
    hashinsert(x, r, s->table);
}

/* Copies words from .. to-1 of x into r: every one deeply (step 1), or
   every other one starting with the first deeply and the rest as they are
   (step 2). */
static bool copy_words(CopyState *s, ALGEB x, ALGEB r, ALGEB from, ALGEB to, ALGEB step)
{
    if (to > DAGLength(x))
        to = DAGLength(x);
    for (ALGEB i = from; i < to; i++) {
        ALGEB e = DAGElem(x, i);
        if (step == 2 && (i - from) % 2)
            DAGWords(r)[i] = e;
        else if ((DAGWords(r)[i] = copy(s, e)) == COPY_FAILED)
            return false;
    }
    return true;
}

static void copy_raw(ALGEB x, ALGEB r, ALGEB from)
{
    ALGEB len = DAGLength(x);
    if (len > from)
        memcpy(DAGWords(r) + from, DAGWords(x) + from, (size_t)(len - from) * sizeof(ALGEB));
}

static bool fill(CopyState *s, ALGEB x, ALGEB r)
{
    const ALGEB ALL = ~(ALGEB)0;
    switch (DAGTypeOf(x)) {
    case INTNEG: case INTPOS: case HFLOAT: case LOCAL: case PARAM: case LEXICAL: case BINARY:
        copy_raw(x, r, 1);
        return true;
    case STRING:
    case NAME:
        if (DAGLength(x) < 3) {
            copy_raw(x, r, 1);
            return true;
        }
        /* A copy that is kept keeps the value; the layout's copies need none. */
        if (s->allocator)
            DAGWords(r)[1] = 0;
        else if (!copy_words(s, x, r, 1, 2, 1))
            return false;
        copy_raw(x, r, 3);
        return copy_words(s, x, r, 2, 3, 1);
    case SERIES:
        /* the expression and the coefficients; the exponents are numbers */
        return copy_words(s, x, r, 1, 2, 1) && copy_words(s, x, r, 2, ALL, 2);
    case POLY:
        if (!copy_words(s, x, r, 1, 2, 1))
            return false;
        if (TestHeaderBit(x, HB_UNIQUE)) {
            copy_raw(x, r, 2);
            return true;
        }
        copy_raw(x, r, 2);
        return copy_words(s, x, r, 3, ALL, 2);
    case ZPPOLY:
        if (!copy_words(s, x, r, 1, 3, 1))
            return false;
        if (DAGLength(x) >= 3 && ZppolyMachineCoefficients(DAGElem(x, 1), DAGElem(x, 2))) {
            copy_raw(x, r, 3);
            return true;
        }
        return copy_words(s, x, r, 3, ALL, 1);
    case RTABLE:
        return CopyRTableNode(r, x, s->allocator, copier, s, s->data) != COPY_FAILED;
    case STOP:
        if (DAGLength(x) > 1)
            memset(DAGWords(r) + 1, 0, (size_t)(DAGLength(x) - 1) * sizeof(ALGEB));
        return true;
    default:
        return copy_words(s, x, r, 1, ALL, 1);
    }
}

static ALGEB copy(CopyState *s, ALGEB x)
{
    if (!IsNode(x))
        return x;
    if (!s->allocator && IsNULLSeq(x))
        return GetNULL();
    ALGEB *seen = search(x, s->table);
    if (seen != HASH_NOT_FOUND)
        return seen[1];
    DAGType t = DAGTypeOf(x);
    switch ((int)t) {
    case 0: case SDPOLY: case GARBAGE: case FOREIGN: case CONTROL: case DEBUG: case 63:
        return COPY_FAILED;
    default:
        break;
    }
    if (s->depth >= TVX_MAX_NESTING)
        return COPY_FAILED;
    ALGEB len = DAGLength(x);
    ALGEB r;
    if (s->allocator) {
        r = allocate_like(s, x, DAGWords(x)[0], len);
        if (!r)
            return COPY_FAILED;
    } else if ((t == NAME || t == STRING) && plain_unique(x)) {
        r = InstallText(NodeText(x), HDR(t));
        remember(s, x, r);
        return r;
    } else {
        r = newl2(len, HDR(t));
    }
    remember(s, x, r);
    s->depth++;
    bool ok = fill(s, x, r);
    s->depth--;
    return ok ? r : COPY_FAILED;
}

ALGEB CopyDAG(ALGEB x, DAGAllocator allocator, void *data)
{
    if (x != 0 && !IsNode(x))
        return x;
    if (x == 0 || IsNULLSeq(x)) {
        if (!allocator)
            return GetNULL();
        CopyState s = {allocator, data, nullptr, 0, 0, 0, 0};
        ALGEB r = allocate_like(&s, x, x ? DAGWords(x)[0] : HDR(EXPSEQ) | 1, 1);
        return r ? r : COPY_FAILED;
    }
    MemArea *area = area_create(0, "CopyDAG");
    struct Release {
        MemArea *area;
        ~Release() { area_dispose(area); }
    } release{area};
    CopyState s = {allocator, data, area, 0, COPY_TABLE_BUCKETS, 0, 0};
    {
        InArea in(area);
        s.table = newhashtab(s.buckets);
    }
    ErrorProcGuard guard(ignore_error, &s);
    return copy(&s, x);
}
