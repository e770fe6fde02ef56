/*
** UTF-8 <-> UTF-16 for the Win32 side of the host layer. Both directions
** refuse malformed input (MB_ERR_INVALID_CHARS, WC_ERR_INVALID_CHARS): a
** replaced character would silently name a different file.
*/
#ifndef TAVIX_HOST_WIN32_WIDE_H
#define TAVIX_HOST_WIN32_WIDE_H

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

#endif
