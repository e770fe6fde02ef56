/*
** The callback stack: evaluations nest (a callback may evaluate again), so
** the embedder's vectors in force form a stack. Each evaluation pushes its
** vector, with frontcore's defaults in its empty slots, and pops it when it
** ends; the result handler follows the top.
**
** The defaults report what the embedder did not provide through the
** vector's own text and error callbacks, so an embedder that gives nothing
** but a text callback still hears of every stream.
**
** A vector with neither a text nor an error callback cannot be told of
** anything: pushing one ends the process (abort), as it always has.
*/
#ifndef TAVIX_CONNECTION_CALLBACKSTACK_H
#define TAVIX_CONNECTION_CALLBACKSTACK_H

#include <stdint.h>

#include "connection/callbackvector.h"
#include "core/dag.h"

/* Entries 1 .. CALLBACK_STACK_MAX_DEPTH are filled by pushes; entry 0 never. */
enum { CALLBACK_STACK_ENTRIES = 10, CALLBACK_STACK_MAX_DEPTH = 9 };

typedef struct CallBackStackEntry {
    int32_t kernelId;
    CallBackVector vector;   /* the pushed vector's slots, as completed */
    char *lineBuffer;        /* LongString of the 2-D math line being built, or null */
} CallBackStackEntry;

typedef struct CallBackStack {
    int32_t depth;
    CallBackStackEntry entries[CALLBACK_STACK_ENTRIES];
} CallBackStack;

#ifdef __cplusplus
extern "C" {
#endif

/*
** Completes vector in place (its empty slots but restartCallBack get the
** defaults) and pushes it for the kernel. 1 when it was pushed; 0 when it
** was not (no textCallBack, or the stack is full), after the reason went to
** its errorCallBack. Callers pop only what was pushed.
*/
FRONTCORE_API int UpdateStack(int32_t kernelId, CallBackVector *vector, void *data);
/* Takes the top vector off; the result handler goes back to the one below.
   Nothing happens on an empty stack. */
FRONTCORE_API void PopCallBackStack(void);

FRONTCORE_API void DefaultErrorCallBack(void *data, long offset, const char *message);
FRONTCORE_API void DefaultStatusCallBack(void *data, long kilobytesUsed, long kilobytesAllocated,
                                         double cpuSeconds);
FRONTCORE_API void DefaultPlotCallBack(void *data, void *plot);
FRONTCORE_API void DefaultRealMathCallBack(void *data, ALGEB expression);
FRONTCORE_API char *DefaultReadLineCallBack(void *data, int debug);
FRONTCORE_API int DefaultRedirectCallBack(void *data, const char *name, const char *mode);
FRONTCORE_API char *DefaultCallBackCallBack(void *data, const char *text);
FRONTCORE_API char *DefaultStreamCallBack(void *data, const char *name, int nargs, char **args);
FRONTCORE_API int DefaultQueryInterrupt(void *data);
/* Collects 2-D math text into the top entry's line; each finished line goes
   to the top vector's textCallBack with tag 8. 0. */
FRONTCORE_API int RealMathLineSink(void *data, int character);

#ifdef __cplusplus
}
#endif

/* The stack itself, for those that read the top entry. */
CallBackStack *CallBackStackState(void);
/* The vector of the top entry (entry 0, which is empty, when nothing is pushed). */
const CallBackVector *TopCallBacks(void);

#endif
