/*
** Every call frontcore makes into an embedder's callbacks goes through one
** of these: a slot that is empty is not called (its result is then null, 0
** or nothing), and a slot that is called is traced first (the API trace),
** except the interrupt query and the restart notice, which are asked too
** often, or too late, to be worth a line.
*/
#ifndef TAVIX_CONNECTION_CALLBACKCALLS_H
#define TAVIX_CONNECTION_CALLBACKCALLS_H

#include "connection/callbackvector.h"

void CallText(const CallBackVector *v, void *data, int tag, const char *text);
void CallError(const CallBackVector *v, void *data, long offset, const char *message);
/* An error that stands for a stream nobody handles: traced with the
   stream's name. */
void CallStreamError(const CallBackVector *v, void *data, const char *stream, const char *message);
void CallStatus(const CallBackVector *v, void *data, long kilobytesUsed, long kilobytesAllocated,
                double cpuSeconds);
char *CallReadLine(const CallBackVector *v, void *data, int debug);
/* 0 when the slot is empty. */
int CallRedirect(const CallBackVector *v, void *data, const char *name, const char *mode);
char *CallStream(const CallBackVector *v, void *data, const char *name, int nargs, char **args);
/* 0 when the slot is empty. */
int CallQueryInterrupt(const CallBackVector *v, void *data);
char *CallCallBack(const CallBackVector *v, void *data, const char *text);
void CallPlot(const CallBackVector *v, void *data, void *plot);
void CallRestart(const CallBackVector *v, void *data);
void CallRealMath(const CallBackVector *v, void *data, ALGEB expression);

#endif
