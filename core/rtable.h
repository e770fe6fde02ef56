/*
** Rtable data blocks and options.
**
** RTABLE words: 1 the data (0, a pointer to the element data, or for sparse
** expression storage a HASHTAB), 2 the element type expression, 3 the
** indexing functions (an EXPSEQ whose last element may be an RTABLE), 4 the
** attributes and options, 5 the flags, 6 the element count (dense) or the
** room for entries (sparse), 7 .. 6 + 2d the lower and upper bound of each
** dimension (machine integers), and last the two storage parameters: the
** band widths, or for sparse storage the entries in use and the sparse kind.
**
** The data block is the payload of a BINARY node, or, above
** RTABLE_HEADERLESS_BYTES, a block without a header. Elements of data types
** 0 and 1 are expression words, and the index words of sparse storage are
** machine words: both take the word size of the build.
*/
#ifndef TAVIX_CORE_RTABLE_H
#define TAVIX_CORE_RTABLE_H

#include <string.h>

#include "core/dag.h"
#include "core/memarea.h"

/* Fields of the flags word. */
enum {
    RT_DIMS_MASK = 0x3f,
    RT_NO_WALK_BIT = 18,
    RT_READONLY_BIT = 19,
    RT_C_ORDER_BIT = 20,
    RT_STORAGE_SHIFT = 21, RT_STORAGE_MASK = 0xf,
    RT_SHAPE_SHIFT = 25, RT_SHAPE_MASK = 0x3,
    RT_DATATYPE_SHIFT = 27, RT_DATATYPE_MASK = 0x1f
};

/* Data-type codes. */
enum {
    RT_ANYTHING = 0, RT_COMPLEX_SFLOAT, RT_INTEGER1, RT_INTEGER2, RT_INTEGER4,
    RT_INTEGER8, RT_FLOAT8, RT_COMPLEX8, RT_FLOAT4, RT_DATATYPE_COUNT
};

/* Storage codes. */
enum {
    RT_SPARSE = 0, RT_EMPTY, RT_DIAGONAL, RT_BAND, RT_RECTANGULAR,
    RT_TRIANGULAR_UPPER, RT_TRIANGULAR_UPPER_STRICT, RT_HESSENBERG_UPPER,
    RT_TRIANGULAR_LOWER, RT_TRIANGULAR_LOWER_STRICT, RT_HESSENBERG_LOWER,
    RT_SCALAR, RT_SPARSE_OTHER, RT_STORAGE_COUNT
};

/* Data blocks larger than this have no BINARY header: its length would not
   fit a node header (0x7ffffffd8 in the 64-bit build). */
constexpr uint64_t RTABLE_HEADERLESS_BYTES = (uint64_t)(TVX_LENGTH_MASK - 4) * sizeof(ALGEB);
/* The buckets of the HASHTAB that holds sparse expression storage. */
enum { RTABLE_HASH_BUCKETS = 256 };

/* Returns n words, or null when it cannot. */
typedef ALGEB *(*DAGAllocator)(void *data, ALGEB n);
/* Copies one element expression of a node being copied: the copy, or the
   word 2 when it cannot be made. */
typedef ALGEB (*DAGCopier)(void *state, ALGEB x);
/* Walks one slot as WalkDAG does, depth being the nesting reached so far. */
typedef int (*DAGWalker)(ALGEB *slot, WalkCallback callback, void *a, void *b, int depth);

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of the data block. Checks the element count first: negative, or
   above the product of the bounds for dense storage, raises "invalid rtable
   element count"; a size that overflows raises "not enough memory to
   allocate rtable". Both give 0 when the error procedure returns. For sparse
   expression storage (a hash table) it sets word 6 to 0 and gives 0. */
FRONTCORE_API ALGEB RTableDataSize(ALGEB rtable);
/* Allocates the data block in the current expression area and stores it in
   word 1; returns word 1. Memory that cannot be had raises "not enough
   memory to allocate rtable" instead of ending the process. */
FRONTCORE_API ALGEB RTableAllocData(ALGEB rtable);
/* Word 6 = n, then RTableAllocData; the bound words must be set first. */
FRONTCORE_API ALGEB RTableSetCount(ALGEB rtable, ALGEB n);
/* Stores value in element word i; an i outside the node is ignored. */
FRONTCORE_API void SetDAGWord(ALGEB node, ALGEB i, ALGEB value);
/* Fills copy, a new RTABLE node of the original's length, for CopyDAG: words
   2 and 4 through the copier, words 5 on as they are, word 3 NULL, and the
   data copied into a block of its own (from the allocator when one is given,
   with a BINARY header like any other block). Returns copy, or the word 2
   when a part could not be copied. */
FRONTCORE_API ALGEB CopyRTableNode(ALGEB copy, ALGEB original, DAGAllocator allocator,
                                   DAGCopier copier, void *copierState, void *allocatorData);
/* The rtable part of WalkDAG: walks the stored elements, the data block, the
   element type, the attributes and the indexing functions with walker. */
FRONTCORE_API int RTableWalk(ALGEB rtable, WalkCallback callback, DAGWalker walker, void *a, void *b);

FRONTCORE_API ALGEB RTableDataTypeOption(ALGEB code, ALGEB type, int named);
FRONTCORE_API ALGEB RTableStorageOption(ALGEB code, ALGEB w1, ALGEB w2, int named);
FRONTCORE_API ALGEB RTableShape(ALGEB x);
FRONTCORE_API ALGEB RTableOptions(ALGEB rtable);

#ifdef __cplusplus
}
#endif

/* Whether x is a NAME with the given text (element types such as
   `anything` and `sfloat` are recognised by their text, whichever name
   table made them). */
static inline bool RTableNameIs(ALGEB x, const char *text)
{
    return IsNodeOfType(x, NAME) && strcmp(NodeText(x), text) == 0;
}

/* RTableWalk at a given nesting depth, for WalkDAG. */
int RTableWalkAt(ALGEB rtable, DAGWalker walker, WalkCallback callback, void *a, void *b, int depth);

/* Element size in bytes of a data-type code (0 above 8). */
unsigned RTableElementSize(unsigned code);

#endif
