/*
** The host layer's process calls: ending the process and writing to the
** standard streams without going through buffered stdio (used on fatal paths,
** where nothing else may be trusted).
*/
#ifndef TAVIX_HOST_PROCESS_H
#define TAVIX_HOST_PROCESS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum HostStream { HOST_STDOUT = 1, HOST_STDERR = 2 };

/* Writes all n bytes (continuing short writes); returns 0 or -1. */
int host_write(enum HostStream stream, const char *text, size_t n);

/* Gives each closed standard stream (a program started with "<&-" or ">&-")
** the null device, before the process opens anything else: the next file or
** socket would otherwise take the stream's number, and text written to
** standard output would go into it, or statements be read from it. Windows
** hands out no handle in a closed stream's place, so there it does nothing. */
void host_open_standard_streams(void);

/* Flushes stdio and ends the process with the given status. */
[[noreturn]] void host_exit(int status);

/* Ends the process abnormally, without running exit handlers. */
[[noreturn]] void host_abort(void);

#ifdef __cplusplus
}
#endif

#endif
