/*
** UTF-8 <-> UTF-16 for the Win32 side of the host layer. Both directions
** refuse malformed input (MB_ERR_INVALID_CHARS, WC_ERR_INVALID_CHARS): a
** replaced character would silently name a different file.
*/
#ifndef TAVIX_HOST_WIN32_WIDE_H
#define TAVIX_HOST_WIN32_WIDE_H

#include <cstdio>
#include <cstdlib>
#include <memory>

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
using WideText = std::unique_ptr<wchar_t, FreeDeleter>;

/* A new UTF-16 copy, or null (GetLastError says why). A null text gives null
** without an error: callers distinguish "absent" from "failed" themselves. */
wchar_t *utf8_to_wide(const char *text);

/* A new UTF-8 copy, or null. */
char *wide_to_utf8(const wchar_t *text);

/* fopen by wide name, except that no child gets the file: _wfopen's handles
** are inheritable, so a command run through the shell (system, "!") would
** hold the file open, and the user could neither delete nor rename it while
** the command ran. The run-time's own open with _O_NOINHERIT, which every
** version of it knows, rather than the "N" mode letter, which older ones
** refuse. Null with errno set on failure. */
FILE *wide_fopen_own(const wchar_t *name, const char *mode);
/* A stream on descriptor fd; fd is closed when none can be made. Null with
** errno set on failure. */
FILE *wide_fdopen_own(int fd, const char *mode);

#endif
