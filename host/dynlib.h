/*
** Loading a shared library by name at run time and finding its exports.
** A bare name (tavix.dll, libtavix.so) names the file in the running
** program's own folder and nowhere else: the system's own search would also
** take a library of that name from the working folder or PATH, where anyone
** may have put one. The library's dependencies are then found by the
** system's usual search, its own folder first.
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
