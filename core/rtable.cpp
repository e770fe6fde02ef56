/*
** Rtable data blocks: sizes, allocation, copying and the element walk.
**
** Word 6 and the bounds arrive in .m text from the kernel, so the size of a
** block is checked against them before anything is allocated, and the walk
** and the copy never go past the block that holds the elements.
*/
#include "core/rtable.h"

#include <string.h>

#include "core/errors.h"
#include "core/hashtab.h"

static const char *const NO_MEMORY = "not enough memory to allocate rtable";
static const char *const BAD_COUNT = "invalid rtable element count";

/* ------------------------------------------------------------ the fields */

static ALGEB word(ALGEB x, ALGEB i)
{
    return i < DAGLength(x) ? DAGElem(x, i) : 0;
}

static unsigned dims(ALGEB x) { return (unsigned)(word(x, 5) & RT_DIMS_MASK); }
static unsigned storage(ALGEB x) { return (unsigned)(word(x, 5) >> RT_STORAGE_SHIFT) & RT_STORAGE_MASK; }
static unsigned datatype(ALGEB x) { return (unsigned)(word(x, 5) >> RT_DATATYPE_SHIFT) & RT_DATATYPE_MASK; }
static bool flag(ALGEB x, int bit) { return (word(x, 5) >> bit) & 1; }

static bool is_sparse(unsigned code) { return code == RT_SPARSE || code == RT_SPARSE_OTHER; }

/* The storage parameters are the last two words (w1 second to last). */
static ALGEB parameter(ALGEB x, int k)
{
    ALGEB len = DAGLength(x);
    return len >= 9 ? DAGElem(x, len - 3 + (ALGEB)k) : 0;
}

/*
** Sparse storage of expressions keeps its entries in a hash table. Every
** user of word 1 asks this one question, so that none of them takes a hash
** table for a block or a block for a hash table.
*/
static bool hash_storage(ALGEB x)
{
    return datatype(x) == RT_ANYTHING && storage(x) == RT_SPARSE && !RTableNameIs(word(x, 2), "sfloat");
}

unsigned RTableElementSize(unsigned code)
{
    static const unsigned sizes[RT_DATATYPE_COUNT] = {
        sizeof(ALGEB), 2 * sizeof(ALGEB), 1, 2, 4, 8, 8, 16, 4};
    return code < RT_DATATYPE_COUNT ? sizes[code] : 0;
}

/* ---------------------------------------------------------------- sizes */

enum SizeCheck { SIZE_OK, SIZE_BAD_COUNT, SIZE_TOO_LARGE };

static uint64_t saturating_mul(uint64_t a, uint64_t b)
{
    uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

/* Product of the extents of the dimensions, or false when the node has no
   room for the bound words its flags claim. */
static bool bounds_product(ALGEB x, uint64_t *product)
{
    unsigned d = dims(x);
    if (6 + 2 * (ALGEB)d + 3 > DAGLength(x))
        return false;
    uint64_t p = 1;
    for (unsigned k = 0; k < d; k++) {
        int64_t lo = (SWORD)DAGElem(x, 7 + 2 * k), hi = (SWORD)DAGElem(x, 8 + 2 * k);
        uint64_t extent = hi < lo ? 0 : (uint64_t)hi - (uint64_t)lo + 1;
        p = saturating_mul(p, extent);
    }
    *product = p;
    return true;
}

/* The block size without side effects or errors. */
static SizeCheck data_size(ALGEB x, uint64_t *bytes)
{
    *bytes = 0;
    if (hash_storage(x))
        return SIZE_OK;
    SWORD count = (SWORD)word(x, 6);
    if (count < 0)
        return SIZE_BAD_COUNT;
    uint64_t each = RTableElementSize(datatype(x));
    if (is_sparse(storage(x))) {
        each += (uint64_t)sizeof(ALGEB) * dims(x);
    } else {
        uint64_t product;
        if (!bounds_product(x, &product) || (uint64_t)count > product)
            return SIZE_BAD_COUNT;
    }
    uint64_t size;
    if (__builtin_mul_overflow((uint64_t)count, each, &size) || size > (uint64_t)SIZE_MAX / 2)
        return SIZE_TOO_LARGE;
    *bytes = size;
    return SIZE_OK;
}

ALGEB RTableDataSize(ALGEB rtable)
{
    if (!IsNodeOfType(rtable, RTABLE))
        return 0;
    uint64_t bytes;
    switch (data_size(rtable, &bytes)) {
    case SIZE_OK:
        if (hash_storage(rtable))
            SetDAGWord(rtable, 6, 0);
        return (ALGEB)bytes;
    case SIZE_BAD_COUNT:
        userror(BAD_COUNT);
        return 0;
    case SIZE_TOO_LARGE:
        userror(NO_MEMORY);
        return 0;
    }
    return 0;
}

/* ------------------------------------------------------------ the blocks */

static ALGEB block_words(uint64_t bytes)
{
    return (ALGEB)((bytes + sizeof(ALGEB) - 1) / sizeof(ALGEB));
}

static bool headerless(uint64_t bytes)
{
    return bytes > RTABLE_HEADERLESS_BYTES;
}

/* A block of the given size, from the allocator or the current expression
   area; null when no memory could be had. */
static ALGEB *new_block(uint64_t bytes, DAGAllocator allocator, void *data)
{
    if (headerless(bytes)) {
        ALGEB n = (ALGEB)(bytes / sizeof(ALGEB)) + 1;
        return allocator ? allocator(data, n) : NodeAllocIn(CurrentDAGArea(), n);
    }
    ALGEB len = block_words(bytes) + 1;
    ALGEB *p;
    if (allocator) {
        p = allocator(data, len + TVX_FLAG_WORDS);
        if (p && TVX_FLAG_WORDS)
            *p++ = 0;
    } else {
        p = NodeAllocIn(CurrentDAGArea(), len);
    }
    if (!p)
        return nullptr;
    p[0] = HDR(BINARY) | len;
    return p + 1;
}

/* Words that the block of x can be trusted to hold: its BINARY node's
   payload, or the count when the block carries no header. */
static ALGEB room_in_block(ALGEB x, const ALGEB *block, ALGEB wanted)
{
    uint64_t bytes;
    if (data_size(x, &bytes) != SIZE_OK || headerless(bytes))
        return wanted;
    ALGEB node = reinterpret_cast<ALGEB>(block - 1);
    if (DAGTypeOf(node) != BINARY)
        return wanted;
    ALGEB have = DAGLength(node) - 1;
    return wanted < have ? wanted : have;
}

ALGEB RTableAllocData(ALGEB rtable)
{
    if (!IsNodeOfType(rtable, RTABLE))
        return 0;
    if (hash_storage(rtable)) {
        SetDAGWord(rtable, 6, 0);
        SetDAGWord(rtable, 1, newhashtab(RTABLE_HASH_BUCKETS));
        return word(rtable, 1);
    }
    SetDAGWord(rtable, 1, 0);
    ALGEB bytes = RTableDataSize(rtable);
    if (bytes == 0)
        return 0;
    ALGEB *block = new_block(bytes, nullptr, nullptr);
    if (!block) {
        userror(NO_MEMORY);
        return 0;
    }
    SetDAGWord(rtable, 1, reinterpret_cast<ALGEB>(block));
    return word(rtable, 1);
}

ALGEB RTableSetCount(ALGEB rtable, ALGEB n)
{
    SetDAGWord(rtable, 6, n);
    return RTableAllocData(rtable);
}

void SetDAGWord(ALGEB node, ALGEB i, ALGEB value)
{
    if (IsNode(node) && i >= 1 && i < DAGLength(node))
        DAGWords(node)[i] = value;
}

/* ------------------------------------------------------------------ copy */

ALGEB CopyRTableNode(ALGEB copy, ALGEB original, DAGAllocator allocator, DAGCopier copier,
                     void *copierState, void *allocatorData)
{
    ALGEB len = DAGLength(original);
    if (DAGLength(copy) != len)
        return 2;
    const ALGEB *o = DAGWords(original);
    ALGEB *c = DAGWords(copy);
    for (ALGEB i = 1; i < len; i++)
        c[i] = i >= 5 ? o[i] : 0;
    if (len > 3)
        c[3] = GetNULL();
    static const ALGEB copied[] = {2, 4};
    for (ALGEB i : copied) {
        if (i < len && (c[i] = copier(copierState, o[i])) == 2)
            return 2;
    }
    if (len < 2 || o[1] == 0)
        return copy;
    if (hash_storage(original)) {
        c[1] = copier(copierState, o[1]);
        return c[1] == 2 ? 2 : copy;
    }
    uint64_t bytes;
    if (data_size(original, &bytes) != SIZE_OK)
        return 2;
    if (bytes == 0)
        return copy;
    const ALGEB *from = reinterpret_cast<const ALGEB *>(o[1]);
    if (!headerless(bytes) && room_in_block(original, from, block_words(bytes)) < block_words(bytes))
        return 2;   /* the block is smaller than its count claims */
    ALGEB *block = new_block(bytes, allocator, allocatorData);
    if (!block)
        return 2;
    memcpy(block, from, (size_t)bytes);
    c[1] = reinterpret_cast<ALGEB>(block);
    return copy;
}

/* ------------------------------------------------------------------ walk */

/* Results of a walk: 1 ends everything; otherwise the last result counts. */
#define WALK(expr)        \
    do {                  \
        r = (expr);       \
        if (r == 1)       \
            return 1;     \
    } while (0)

/* The callback on one slot, its node's children left alone. */
static int visit_only(ALGEB *slot, WalkCallback cb, void *a, void *b)
{
    return *slot == 0 ? 0 : cb(slot, a, b);
}

/* The indexing functions without their last element. Read in place: no
   length is changed for the duration, so a callback that throws leaves the
   node as it was. */
static int walk_all_but_last(ALGEB *slot, DAGWalker walk, WalkCallback cb, void *a, void *b, int depth)
{
    ALGEB s = *slot;
    if (!IsNodeOfType(s, EXPSEQ))
        return walk(slot, cb, a, b, depth);
    int r = cb(slot, a, b);
    if (r == 1 || r == 2)
        return r;
    for (ALGEB i = 1; i + 1 < DAGLength(s); i++)
        WALK(walk(DAGWords(s) + i, cb, a, b, depth + 1));
    return r;
}

/* Expression elements, from the last to the first. */
static int walk_elements(ALGEB *first, ALGEB n, bool skipZeros, DAGWalker walk, WalkCallback cb,
                         void *a, void *b, int depth)
{
    int r = 0;
    for (ALGEB i = n; i-- > 0;) {
        if (skipZeros && first[i] == 0)
            continue;
        WALK(walk(first + i, cb, a, b, depth));
    }
    return r;
}

static int walk_data(ALGEB x, DAGWalker walk, WalkCallback cb, void *a, void *b, int depth)
{
    ALGEB *w = DAGWords(x);
    if (hash_storage(x))
        return walk(w + 1, cb, a, b, depth);
    ALGEB *block = reinterpret_cast<ALGEB *>(w[1]);
    unsigned type = datatype(x);
    int r = 0;
    if (type == RT_ANYTHING || type == RT_COMPLEX_SFLOAT) {
        ALGEB per = type == RT_COMPLEX_SFLOAT ? 2 : 1;
        ALGEB count = word(x, 6);
        if (!is_sparse(storage(x))) {
            ALGEB n = room_in_block(x, block, count * per);
            WALK(walk_elements(block, n, storage(x) == RT_BAND, walk, cb, a, b, depth));
        } else {
            /* values follow the index words of every entry there is room for */
            ALGEB start = count * dims(x);
            ALGEB used = parameter(x, 1) < count ? parameter(x, 1) : count;
            ALGEB end = room_in_block(x, block, start + used * per);
            if (end > start)
                WALK(walk_elements(block + start, end - start, true, walk, cb, a, b, depth));
        }
    }
    uint64_t bytes;
    if (!flag(x, RT_NO_WALK_BIT) && data_size(x, &bytes) == SIZE_OK && !headerless(bytes)) {
        ALGEB holder = reinterpret_cast<ALGEB>(block - 1);
        if (DAGTypeOf(holder) == BINARY)
            WALK(walk(&holder, cb, a, b, depth));
    }
    return r;
}

static int rtable_walk(ALGEB x, ALGEB outer, DAGWalker walk, WalkCallback cb, void *a, void *b, int depth)
{
    if (depth >= TVX_MAX_NESTING) {
        userror("expression nesting too deep");
        return 1;
    }
    if (DAGLength(x) < 7)
        return 0;
    ALGEB *w = DAGWords(x);
    ALGEB indexing = w[3];
    int r = 0;
    if (outer) {
        /* met through another rtable's indexing functions: only the
           sequence node itself, so that nothing is visited twice */
        if (indexing == 0)
            return 0;
        WALK(visit_only(w + 3, cb, a, b));
    } else {
        if (w[1])
            WALK(walk_data(x, walk, cb, a, b, depth + 1));
        WALK(walk(w + 2, cb, a, b, depth + 1));
        WALK(walk(w + 4, cb, a, b, depth + 1));
        if (indexing == 0)
            return r;
        WALK(walk_all_but_last(w + 3, walk, cb, a, b, depth + 1));
    }
    if (IsNode(indexing) && DAGLength(indexing) >= 3) {
        ALGEB *last = DAGWords(indexing) + DAGLength(indexing) - 1;
        ALGEB e = *last;
        if (!IsNodeOfType(e, RTABLE))
            return walk(last, cb, a, b, depth + 1);
        r = visit_only(last, cb, a, b);
        if (r == 1 || r == 2)
            return r;
        return rtable_walk(e, x, walk, cb, a, b, depth + 1);
    }
    return r;
}
#undef WALK

int RTableWalkAt(ALGEB rtable, DAGWalker walker, WalkCallback callback, void *a, void *b, int depth)
{
    if (!IsNodeOfType(rtable, RTABLE) || !callback || !walker)
        return 0;
    return rtable_walk(rtable, 0, walker, callback, a, b, depth);
}

int RTableWalk(ALGEB rtable, WalkCallback callback, DAGWalker walker, void *a, void *b)
{
    return RTableWalkAt(rtable, walker, callback, a, b, 0);
}
