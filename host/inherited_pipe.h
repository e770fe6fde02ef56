/*
** A pipe whose write end a child process inherits, named on the child's
** command line by its value: a Windows handle, a POSIX descriptor. The
** parent makes the pipe and reads from it; the child writes into the end it
** was told about and closes it.
*/
#ifndef TAVIX_HOST_INHERITED_PIPE_H
#define TAVIX_HOST_INHERITED_PIPE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A pipe whose write end a child can be given (on POSIX by naming it in
** CreateProcessUTF8's keep list: no other child gets either end) and whose
** read end no child gets; 1, or 0. */
int host_pipe_create(intptr_t *readEnd, intptr_t *writeEnd);

/* Writes all n bytes into an end given by its value; 1, or 0 when the value
** names no pipe or file or the write fails (a pipe whose reader has gone
** included: no signal ends the process). */
int host_pipe_write_all(intptr_t end, const void *bytes, size_t n);

/* Reads up to n bytes, waiting at most timeoutMs for the first of them: the
** count, 0 at end of file, -1 on error, -2 on time-out. */
ptrdiff_t host_pipe_read(intptr_t end, void *buffer, size_t n, int timeoutMs);

void host_pipe_close(intptr_t end);

#ifdef __cplusplus
}
#endif

#endif
