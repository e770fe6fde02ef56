/*
** Deep copies of expressions.
**
** A node met twice is copied once, so shared subexpressions stay shared in
** the copy. With an allocator, every node of the copy (the NULL sequence
** among them) comes from it, and nothing of the copy points into the
** original but the elements of a dense rtable of expressions: its data
** block is copied as bytes, so they are the original's. Without one the copy goes to the current expression area: a
** handler that keeps an expression beyond the message that brought it must
** push an area of its own first, as the message's area is freed after it.
*/
#ifndef TAVIX_CORE_COPYDAG_H
#define TAVIX_CORE_COPYDAG_H

#include "core/dag.h"
#include "core/rtable.h"

/* What CopyDAG gives when the copy cannot be made. */
constexpr ALGEB COPY_FAILED = 2;

#ifdef __cplusplus
extern "C" {
#endif

/*
** The copy of x, or COPY_FAILED: when the allocator refuses, when x holds a
** node that cannot be copied (SDPOLY, GARBAGE, FOREIGN, CONTROL, DEBUG), or
** when it nests deeper than TVX_MAX_NESTING. No error is left behind.
**
** Without an allocator, NAMEs and STRINGs that are plain members of a unique
** table (no value, no attributes) become the member of the same text in the
** current tables; any other NAME or STRING is copied with its value and
** attributes, so nothing it carries is lost; the NULL sequence stays the
** shared NULL.
*/
FRONTCORE_API ALGEB CopyDAG(ALGEB x, DAGAllocator allocator, void *data);

#ifdef __cplusplus
}
#endif

#endif
