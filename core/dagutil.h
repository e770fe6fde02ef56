/*
** Node-level copies: grow, copy, remove, extract and insert element words,
** and append one or two elements.
**
** Positions count element words from 1 (the header is word 0). An immediate
** is taken as a node of its implied type (INTPOS, INTNEG or HFLOAT) with no
** element words. Positions and counts that reach outside the node are
** clipped to it, so no call reads or writes past a node.
*/
#ifndef TAVIX_CORE_DAGUTIL_H
#define TAVIX_CORE_DAGUTIL_H

#include "core/dag.h"

/* Nodes of this many words or more grow with append slack. */
enum { APPEND_SLACK_MIN = 100 };
/* The value at both ends of an append-slack filler. */
constexpr ALGEB APPEND_SLACK_GUARD = 0xabcdef01u;

#ifdef __cplusplus
extern "C" {
#endif

/* x itself when n is 0; else a copy with n more element words, all zero.
   GC protection moves from x to the copy. */
FRONTCORE_API ALGEB GrowDAG(ALGEB x, ALGEB n);
/* A one-level copy; an immediate is returned as it is. */
FRONTCORE_API ALGEB CopyNode(ALGEB x);
/* A copy without the count element words that start at position. */
FRONTCORE_API ALGEB RemoveDAGSlots(ALGEB x, ALGEB position, ALGEB count);
/* A node of x's type and length count + 1 holding element words position ..
   position + count - 1 of x (zero where x has no such word). */
FRONTCORE_API ALGEB CopyDAGSlots(ALGEB x, ALGEB position, ALGEB count);
/* A copy with count zero words opened after element word position
   (position 0 opens them at the front). */
FRONTCORE_API ALGEB InsertDAGSlots(ALGEB x, ALGEB position, ALGEB count);

/*
** x with e appended as its last element.
**
** A node shorter than APPEND_SLACK_MIN words is copied. A longer one is grown
** to twice its length once, and the spare words after it become a GARBAGE
** filler (header bit HB_SLACK on the node says that it may have one); later
** appends then store into the filler and return x itself, changed.
**
** So Append2 (and ConcatExpseq and ConcatStatseq, which use it) may change
** its argument. Only a builder that owns the node it appends to may call it:
** the parser and the .m reader building a sequence they have not yet handed
** out. Code holding a node that someone else may also hold (any expression
** it was given) copies it first, or uses Append3 or GrowDAG, which always
** make a new node. GC protection moves to the result when it is a new node.
*/
FRONTCORE_API ALGEB Append2(ALGEB x, ALGEB e);
/* A new node: x with e1 and e2 appended; GC protection moves to it. */
FRONTCORE_API ALGEB Append3(ALGEB x, ALGEB e1, ALGEB e2);

#ifdef __cplusplus
}
#endif

#endif
