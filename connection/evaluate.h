/*
** Evaluation requests: a statement goes to the kernel as an expression frame
** (or as language text), and the caller either waits in the reply loop until
** the kernel has finished with it or leaves it to the status poll.
**
** tavixterm sends every statement this way, with the statement's terminator
** flag as the option byte (1 after ";": show the result).
*/
#ifndef TAVIX_CONNECTION_EVALUATE_H
#define TAVIX_CONNECTION_EVALUATE_H

#include "connection/kernel.h"
#include "connection/replyloop.h"
#include "connection/streamtable.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
** Sends expr with the option byte. With wait, the socket is made blocking
** and the reply loop runs (table, data and queryInterrupt go to it);
** without, the socket is made non-blocking and the record busy (state 2) for
** the status poll. 0, or the error number of a failed send, after which the
** kernel is dead and no loop runs; -1 for a null record.
**
** -1 too, with nothing sent, where the evaluation's messages would be read
** by another loop: from an embedder's callback whose message the kernel
** goes on from (connection/callbackloop.h), and without wait from inside
** any synchronous loop, which reads on once the callback returns. The same
** holds for the two calls below, which then send nothing.
*/
FRONTCORE_API int TavixEvaluateDAG(TavixKernel *kernel, ALGEB expr, int option, int wait,
                                   StreamTable *table, void *data, QueryInterruptProc queryInterrupt);

/* As TavixEvaluateDAG, leaving the socket's mode and the record's state as
   they are. */
FRONTCORE_API void TavixEvaluateDAG2Dotm(TavixKernel *kernel, ALGEB expr, int option, int wait,
                                         StreamTable *table, void *data, QueryInterruptProc queryInterrupt);

/* Sends a statement as language text (null: the empty text); with wait the
   reply loop runs. A failed send leaves the kernel dead. */
FRONTCORE_API void TavixEvaluateText2Dotm(TavixKernel *kernel, const char *text, int wait, StreamTable *table,
                                          void *data, QueryInterruptProc queryInterrupt);

#ifdef __cplusplus
}
#endif

#endif
