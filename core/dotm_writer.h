/*
** The .m writer: one expression, with every node it reaches, as .m text.
**
** Shared sub-expressions are written once and then named by ordinal (pre-
** order numbering of the objects of the call). The text goes through a
** line-wrapping OutputSink to the caller's callback, one character a call;
** the writer holds back at most a short run of it, never the whole text.
*/
#ifndef TAVIX_CORE_DOTM_WRITER_H
#define TAVIX_CORE_DOTM_WRITER_H

#include <stdint.h>

#include "core/dag.h"

/* Option bits */
enum {
    DOTM_NO_VALUES = 1 << 0,     /* NAME values are never written */
    DOTM_ATTR_NAMES = 1 << 3,    /* every NAME in its attribute form ('I') */
    DOTM_COMPACT = 1 << 7,       /* compact PROC forms; FUNCTION attribute rewrites always */
    DOTM_BIT8 = 1 << 8,          /* accepted, no effect */
    DOTM_ATTR_NAMES2 = 1 << 9,   /* as DOTM_ATTR_NAMES */
    DOTM_BIT12 = 1 << 12         /* accepted, no effect */
};

/* PrintDotM's result when writing failed. */
enum { DOTM_FAILED = -1 };

typedef void (*DotMPutCharProc)(void *user, int ch);
typedef void (*DotMErrorProc)(void *user, const char *message);

#ifdef __cplusplus
extern "C" {
#endif

/*
** Writes expr (a null word is written 'G').
**   putc, onError  null selects the defaults: characters to standard output,
**                  "Output Error: %s\n" to standard error
**   width          line width (0 or less: one line)
**   preserve       non-zero: FUNCTION attributes are kept as they are (unless
**                  DOTM_COMPACT) and a procedure naming call_external among its
**                  options has word 5 sent as call_external()
**   ordinals       a caller's HASHTAB (word -> ordinal) that carries the
**                  numbering across calls, or 0 for a table of the call's own;
**                  a caller's table is never replaced, so it holds every entry
**                  made when the call returns
**   firstOrdinal   where the numbering starts when ordinals is given
**
** Returns the ordinals used so far (firstOrdinal included) on success.
**
** On failure the message goes once to onError, writing stops (the characters
** already handed to putc stay) and the result is DOTM_FAILED, so that no
** caller mistakes the cut-off text for an object. Callers must check for it.
** (A caller numbering from a negative firstOrdinal cannot tell -1 apart;
** none does.)
**
** The expression is never changed: the rewrites of the format (Unit
** attributes, builtin procedures, the table-evaluation name) are written as
** they go, without copies.
*/
FRONTCORE_API int64_t PrintDotM(ALGEB expr, DotMPutCharProc putc, DotMErrorProc onError,
                                int32_t width, int32_t options, int64_t preserve,
                                ALGEB ordinals, int64_t firstOrdinal, void *user);

#ifdef __cplusplus
}
#endif

#endif
