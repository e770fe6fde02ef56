/*
** The reply loop: while the kernel evaluates a statement it sends tagged
** messages (output streams, requests that need an answer) until the end tag,
** and the loop hands each to its stream handler and answers the requests.
**
** A command-line front end gets every message built in an expression area of
** its own with fresh put, name and string tables, freed when the handler
** returns: its console output then costs no memory however long the session.
** Other front ends get the messages in the current area, which they free
** themselves.
**
** The loop never lets the stream fall out of step: a tag it does not know,
** whose payload it could not skip, ends the connection instead of being read
** past. A handler that throws does not end the evaluation either: its
** request is answered NULL, the loop reads on to the end (or the kernel's
** death) and only then passes the first such exception on, so that the
** kernel and the client agree on where the evaluation stopped. An interrupt
** poll that throws is taken the same way, as a poll that said no.
*/
#ifndef TAVIX_CONNECTION_REPLYLOOP_H
#define TAVIX_CONNECTION_REPLYLOOP_H

#include "connection/kernel.h"
#include "connection/streamtable.h"

/* Asked while the loop waits for the kernel: non-zero when the user wants the
   evaluation interrupted. */
typedef int (*QueryInterruptProc)(void);

/* How the loop waits when it has a QueryInterruptProc: in slices of this
   many milliseconds, asking the procedure at most once per interval. */
enum { REPLY_WAIT_SLICE_MS = 300, INTERRUPT_POLL_INTERVAL_MS = 50 };

/* The .m reader's options for every payload the loops parse. */
enum { STREAM_PAYLOAD_DOTM_OPTIONS = 48 };

#ifdef __cplusplus
extern "C" {
#endif

/*
** Receives and dispatches the kernel's messages until the end tag, a failure
** (the kernel is then dead) or a start-failure report (tag 22; dead as
** well). table null means the default table; data goes to every handler;
** queryInterrupt may be null. The record is busy meanwhile and the active
** kernel afterwards. An exception out of a handler leaves the expression
** areas, tables and active kernel as they were before its message and is
** rethrown once the loop has ended.
*/
FRONTCORE_API void ProcessDAGReplies(TavixKernel *kernel, StreamTable *table, void *data,
                                     QueryInterruptProc queryInterrupt);

/* Answers a stream request that the status poll delivered (its last tag 9)
   with expr; does nothing after any other message. */
FRONTCORE_API void TavixSendStreamDAGResult(TavixKernel *kernel, ALGEB expr);

#ifdef __cplusplus
}
#endif

/*
** Answers the kernel's request streamName(payload): payloadText is the
** payload's .m text, or null to read it from the connection. With a stream
** table (table, or else the default one) the handler answers; without any,
** GET and SET are answered from defaultLumoVariables and other names go to
** the record's textCallBack (tag 2) and are answered NULL. A handler that
** throws gets its request answered NULL before the exception goes on.
*/
void ProcessStreamRequest(const char *streamName, TavixKernel *kernel, StreamTable *table, void *data,
                          const char *payloadText);

/* The stream of each tag that carries an .m payload and needs no answer, in
   both the reply loop and the status poll; null for any other tag. */
const char *PushStreamName(int tag);
/* Tags whose messages are the tag alone and mean nothing to either loop. */
bool IsBareIgnoredTag(int tag);

/* The expression of a payload as the loops see it: NULL for no payload or
   the record's null text (which is not parsed), else what the .m reader
   makes of it, NULL when that is nothing. A malformed payload gives the
   reader's ERROR expression, which carries its message to the handler. */
ALGEB ParseStreamPayload(const TavixKernel *kernel, const char *payloadText);

/* Sends answer to the kernel's pending request as a frame with the prefix
   byte 0. An answer the writer refuses goes out as NULL, since the kernel
   waits for an answer of some kind; a failed send marks the kernel dead. */
void SendStreamAnswer(TavixKernel *kernel, ALGEB answer);

#endif
