/*
** Threads of our own: a started thread runs on its own and is never joined
** (its end is its own business), so all the caller gets back is a handle to
** show or compare.
*/
#ifndef TAVIX_HOST_THREAD_H
#define TAVIX_HOST_THREAD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t (*HostThreadBody)(void *argument);

/* Starts body(argument) on a new, detached thread. The thread's handle
   (non-zero), or 0 when no thread could be started. */
intptr_t host_thread_start(HostThreadBody body, void *argument);

#ifdef __cplusplus
}
#endif

#endif
