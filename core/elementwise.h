/*
** Element-wise operator calls.
**
** The parser and the kernel store A +~ B as the call ~[+](A, " $", B): the
** indexed name ~[op] is the head, the NAME " $" stands between the left and
** the right operands. Printers want the operator node back, marked
** element-wise, so that they print it with their ordinary rules.
*/
#ifndef TAVIX_CORE_ELEMENTWISE_H
#define TAVIX_CORE_ELEMENTWISE_H

#include "core/dag.h"

#ifdef __cplusplus
extern "C" {
#endif

/* When *expr is an element-wise call, stores the operator node (or the call
   of the operator name) in *expr and answers true; otherwise *expr is left
   alone and the answer is false. The nodes of *expr are never changed; new
   ones come from the current expression area. */
FRONTCORE_API bool NormalizeElementwiseCall(ALGEB *expr);

#ifdef __cplusplus
}
#endif

#endif
