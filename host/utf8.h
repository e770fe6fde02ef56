/*
** File, directory and environment calls that take and return UTF-8.
**
** Text inside the system is UTF-8, while Windows names files, directories and
** environment variables in UTF-16: there these calls convert and use the wide
** functions, refusing text that is not valid UTF-8 (it would otherwise become
** U+FFFD and name a different file). On POSIX names are bytes and reach the
** narrow calls unchanged. Results that are "new" come from malloc; the caller
** frees them.
*/
#ifndef TAVIX_HOST_UTF8_H
#define TAVIX_HOST_UTF8_H

/* The O_* flags of sopenUTF8 (both C libraries have them here). */
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <wchar.h>

#include "host/api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What FindFirstFileUTF8 returns when no search was started. */
#define HOST_INVALID_FIND_HANDLE ((void *)(intptr_t)-1)

/* A new UTF-8 copy of a wide text (UTF-16 on Windows, UTF-32 on POSIX), or
** null when it holds an unpaired surrogate or memory runs out. */
TVX_SHARED_API char *WideToUTF8(const wchar_t *wide);

/* Starts a directory search on Windows: findData is a WIN32_FIND_DATAW that
** stays wide, the result the search handle or HOST_INVALID_FIND_HANDLE.
** POSIX has no such search (ListDirectory is the portable listing): the
** result is HOST_INVALID_FIND_HANDLE with errno ENOSYS. */
TVX_SHARED_API void *FindFirstFileUTF8(const char *pattern, void *findData);

/* Opens a descriptor with the O_* flags, sharing nothing denied; -1 on
** failure. */
TVX_SHARED_API int sopenUTF8(const char *name, int flags, int permission);

/* fopen by UTF-8 name and mode; null on failure. */
TVX_SHARED_API FILE *fopenUTF8(const char *name, const char *mode);

/* Removes a file; 0, or -1. */
TVX_SHARED_API int unlinkUTF8(const char *name);

/* A new copy of the variable's value, "" for a variable set to an empty
** value, null when it is unset or cannot be converted. */
TVX_SHARED_API char *getenvUTF8(const char *name);

/* The working directory as UTF-8 in buffer (size bytes, NUL included); null
** when it cannot be read or does not fit (errno ERANGE then). */
TVX_SHARED_API char *getcwdUTF8(char *buffer, size_t size);

/* Changes the working directory; 0, or -1. */
TVX_SHARED_API int chdirUTF8(const char *directory);

/* The names of every entry of the directory, "." and ".." included, in the
** order the system lists them: a new array of new texts with their number in
** *count. A directory that cannot be listed gives null with errno ENOENT and
** leaves *count alone; running out of memory gives null too. The caller frees
** every name and the array. */
TVX_SHARED_API char **ListDirectory(const char *directory, int *count);

#ifdef __cplusplus
}
#endif

#endif
