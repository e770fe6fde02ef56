/*
** Loading a shared library by name at run time and finding its exports.
** The name is the platform's file name (tavix.dll, libtavix.so). Windows
** searches the program's own folder first; POSIX does the same here, by
** looking there before the loader's own search, so both find a library
** that lies beside the program.
*/
#ifndef TAVIX_HOST_DYNLIB_H
#define TAVIX_HOST_DYNLIB_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library, or null; host_dynlib_error then says why. */
void *host_dynlib_open(const char *name);

/* The address of an exported name, or null (host_dynlib_error says why). */
void *host_dynlib_symbol(void *library, const char *name);

void host_dynlib_close(void *library);

/* The system's text for the last failure of this thread's loader call, in
** buffer (NUL-terminated, cut to size). */
void host_dynlib_error(char *buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif
