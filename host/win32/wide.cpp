/*
 * Converts text between UTF-8 and UTF-16 into malloc blocks that the caller must free, and opens C
 * streams on descriptors. Each converter measures, allocates, then converts, and returns null on
 * failure. wide_fopen_own turns the mode into open flags and passes the descriptor to
 * wide_fdopen_own, which owns it from then on.
 */
#include "host/win32/wide.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

wchar_t *utf8_to_wide(const char *text)
{
    if (text == nullptr)
        return nullptr;
    // Length -1 takes in the NUL, so even empty text gives 1 and 0 can only mean failure.
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (n <= 0)
        return nullptr;
    wchar_t *out = static_cast<wchar_t *>(std::malloc((size_t)n * sizeof(wchar_t)));
    if (out == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, n) != n) {
        std::free(out);
        return nullptr;
    }
    return out;
}

char *wide_to_utf8(const wchar_t *text)
{
    if (text == nullptr)
        return nullptr;
    int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return nullptr;
    char *out = static_cast<char *>(std::malloc((size_t)n));
    if (out == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, out, n, nullptr, nullptr) != n) {
        std::free(out);
        return nullptr;
    }
    return out;
}

FILE *wide_fopen_own(const wchar_t *name, const char *mode)
{
    int flags;
    // A null or empty mode ends in EINVAL, so the loop below can start at mode + 1.
    switch (mode != nullptr ? mode[0] : 0) {
    case 'r':
        flags = _O_RDONLY;
        break;
    case 'w':
        flags = _O_WRONLY | _O_CREAT | _O_TRUNC;
        break;
    case 'a':
        flags = _O_WRONLY | _O_CREAT | _O_APPEND;
        break;
    default:
        errno = EINVAL;
        return nullptr;
    }
    // The letters _wfopen turns into open flags; the rest _fdopen reads.
    for (const char *m = mode + 1; *m; m++) {
        // Only the access bits change: "w+" still creates and truncates, but now reads as well.
        if (*m == '+')
            flags = (flags & ~(_O_RDONLY | _O_WRONLY)) | _O_RDWR;
        else if (*m == 'b')
            flags |= _O_BINARY;
        else if (*m == 't')
            flags |= _O_TEXT;
    }
    int fd = _wsopen(name, flags | _O_NOINHERIT, _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return nullptr;
    return wide_fdopen_own(fd, mode);
}

FILE *wide_fdopen_own(int fd, const char *mode)
{
    FILE *f = _fdopen(fd, mode);
    if (f == nullptr) {
        // _close may set errno itself, so the reason _fdopen gave is kept across it.
        int error = errno;
        _close(fd);
        errno = error;
    }
    return f;
}
