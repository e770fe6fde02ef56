#include "host/textfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <string>
#include <sys/stat.h>
#include <windows.h>

#include "host/win32/wide.h"

namespace {

// errno for the failure of a Win32 call, as the C library would set it.
int errno_of(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_NO_UNICODE_TRANSLATION:
        return EILSEQ;
    default:
        return EIO;
    }
}

// Whether attributes (GetFileAttributesW's) are those of a file that Windows
// lets be written and replaced: there, not read-only, not a folder.
bool writable_file(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
}

// Whether the name is a device's (NUL, CON, COM1, a pipe): the system gives
// those a full path in its device space. A device name keeps naming the
// device with a folder before it or an extension after it (NUL.tmp...), so
// a new file beside it cannot be made, nor renamed over it.
bool names_device(const wchar_t *path)
{
    DWORD needed = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (needed == 0)
        return false;
    std::wstring full(needed, L'\0');
    DWORD n = GetFullPathNameW(path, needed, full.data(), nullptr);
    return n >= 4 && n < needed && full.compare(0, 4, L"\\\\.\\") == 0;
}

} // namespace

// The wide calls directly: the UTF-8 wrappers live in frontcore as well,
// and programs that link both would get two of them.
FILE *host_text_open(const char *path, const char *mode)
{
    WideText widePath(utf8_to_wide(path));
    if (!widePath) {
        errno = EILSEQ;
        return nullptr;
    }
    if (std::strcmp(mode, "r") != 0)
        return wide_fopen_own(widePath.get(), std::strcmp(mode, "a") == 0 ? "at" : "wt");
    // Shared for deleting as well: another session saving renames its new
    // file over this one, which opens the old file for deleting. A reader
    // that did not share that would be refused in that moment, start with no
    // history, and at its end save its own few lines over everyone's.
    HANDLE h = CreateFileW(widePath.get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = errno_of(GetLastError());
        return nullptr;
    }
    int fd = _open_osfhandle((intptr_t)h, _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        int error = errno;
        CloseHandle(h);
        errno = error;
        return nullptr;
    }
    return wide_fdopen_own(fd, "rb");
}

FILE *host_text_create_beside(const char *path, std::string &temp, std::string &target)
{
    temp.clear();
    target = path;
    WideText wideTarget(utf8_to_wide(path));
    if (!wideTarget) {
        errno = EILSEQ;
        return nullptr;
    }
    // The null device, to keep no history, takes the text where it is.
    if (names_device(wideTarget.get()))
        return wide_fopen_own(wideTarget.get(), "wt");
    DWORD attributes = GetFileAttributesW(wideTarget.get());
    // A read-only file is refused before anything is made, as an open for
    // writing refuses it: the rename over it fails, and a new file that had
    // taken its attribute could not be deleted after it, so one stayed
    // behind at every save.
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == FILE_ATTRIBUTE_READONLY) {
        errno = EACCES;
        return nullptr;
    }
    static unsigned counter;
    for (int attempt = 0; attempt < 100; attempt++) {
        temp = host_text_temp_name(target, GetCurrentProcessId(), counter++, GetTickCount() % 100000);
        WideText wideTemp(utf8_to_wide(temp.c_str()));
        if (!wideTemp) {
            errno = EILSEQ;
            return nullptr;
        }
        int fd = _wsopen(wideTemp.get(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT | _O_NOINHERIT, _SH_DENYNO,
                         _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            // A folder that takes no new file from this user, while the
            // file itself may be written: it is written where it is.
            if (errno == EACCES && writable_file(attributes)) {
                temp.clear();
                return wide_fopen_own(wideTarget.get(), "wt");
            }
            return nullptr;
        }
        FILE *f = _fdopen(fd, "wt");
        if (f == nullptr) {
            int error = errno;
            _close(fd);
            _wunlink(wideTemp.get());
            errno = error;
        }
        return f;
    }
    errno = EEXIST;
    return nullptr;
}

// The folder's access list decides who reads a new file here, as it does
// for every file the user makes in it.
FILE *host_log_open(const char *path, const char *mode)
{
    WideText widePath(utf8_to_wide(path));
    if (!widePath) {
        errno = EILSEQ;
        return nullptr;
    }
    return wide_fopen_own(widePath.get(), mode);
}

int host_rename_replacing(const char *from, const char *to)
{
    WideText wideFrom(utf8_to_wide(from)), wideTo(utf8_to_wide(to));
    if (!wideFrom || !wideTo) {
        errno = EILSEQ;
        return -1;
    }
    // A file another process has open is not replaced while it is: a second
    // session loading the history at its start, an indexer or a virus
    // scanner looking at the new file. They let go in moments, so the rename
    // is tried again for about a second before it counts as failed; a file
    // Windows never replaces (read-only, a folder) fails at once.
    DWORD pause = 5, waited = 0;
    for (;;) {
        if (MoveFileExW(wideFrom.get(), wideTo.get(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return 0;
        DWORD error = GetLastError();
        bool held = (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
                     error == ERROR_LOCK_VIOLATION) &&
                    writable_file(GetFileAttributesW(wideTo.get()));
        if (!held || waited >= 1000) {
            errno = errno_of(error);
            return -1;
        }
        Sleep(pause);
        waited += pause;
        pause = pause < 80 ? 2 * pause : 100;
    }
}

std::string host_error_text(int error)
{
    // The C library's own table, which is read only.
    return std::strerror(error);
}
