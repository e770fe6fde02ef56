/*
** The status poll: how a front end with an event loop of its own follows an
** evaluation sent without waiting. It calls TavixServerStatus as often as it
** likes; each call reads what the kernel has sent so far, never waits, and
** says whether the kernel is idle, busy, holding a result or dead. Each
** message of the kernel becomes one result, INTERFACE_name(payload), which
** GetResult hands over; a stream request is answered with
** TavixSendStreamDAGResult.
**
** A frame may arrive in any number of pieces, so the poll keeps where it is
** in the record (poll phase, partial frame, stream name, last tag) and picks
** up there on the next call. After TavixInterrupt it also keeps the
** interrupt's progress there: the front end sees INTERFACE_INTR (made up,
** with opcode 40 telling the kernel, when the kernel ends first), then
** INTERFACE_DONE, then idle, and nothing of what the kernel says in between
** except its EXCEPT and TAVIXLET_STATUS requests; the other requests are
** answered NULL on the front end's behalf.
**
** A connection that closes or breaks is reported dead (4), never busy for
** ever, and a frame that cannot be completed is never read past.
*/
#ifndef TAVIX_CONNECTION_STATUS_POLL_H
#define TAVIX_CONNECTION_STATUS_POLL_H

#include <stdint.h>

#include "connection/kernel.h"

/* While idle, a poll looks at the clock after this many polls that did not
   (one in 1,002), and the kernel hears opcode 39 once this many seconds
   have passed since the clock's first look or the last keep-alive. */
enum { STATUS_IDLE_POLLS_PER_CLOCK = 1001, STATUS_KEEP_ALIVE_SECONDS = 3601 };

#ifdef __cplusplus
extern "C" {
#endif

/* 1 idle, 2 busy, 3 result ready (GetResult), 4 dead; 4 for a null record. */
FRONTCORE_API int TavixServerStatus(TavixKernel *kernel);

/* The result that made TavixServerStatus report 3, once; the record becomes
   busy again (dead after a start failure report) and the active kernel.
   Null in any other state. */
FRONTCORE_API ALGEB GetResult(TavixKernel *kernel);

#ifdef __cplusplus
}
#endif

/* Whether the poll follows an evaluation sent without waiting (busy, or a
   result waiting): the kernel's next bytes are that evaluation's, and
   nothing else may read them or start another. */
bool PollFollowsEvaluation(const TavixKernel *kernel);

/* Whether the poll has handed over a stream request, whole, that has not
   been answered: the kernel waits for the answer and serves requests
   meanwhile. */
bool PollRequestOpen(const TavixKernel *kernel);

/* After the answer to the open request: the kernel goes on with the
   evaluation, so the request is no longer open. */
void PollRequestAnswered(TavixKernel *kernel);

/* For tests: the clock of the keep-alive (seconds; null: the system's), and
   the idle counter and last keep-alive time back to their start. */
typedef int64_t (*StatusPollClock)(void);
void SetStatusPollClock(StatusPollClock clock);
void ResetStatusPollIdle(void);

#endif
