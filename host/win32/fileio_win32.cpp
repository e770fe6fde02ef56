#include "host/fileio.h"

#include <fcntl.h>
#include <stdio.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "host/win32/wide.h"

/* Binary mode always: text-mode translation would rewrite the 0x0A, 0x0D
   and 0x1A bytes of a block. The name is UTF-8, as everywhere above the
   layer: the narrow call would read it in the ANSI code page and miss the
   file, or create one under a garbled name. */
static int sys_open(const char *path, int mode)
{
    int flags = _O_BINARY | _O_NOINHERIT | ((mode & HOST_FILE_RDWR) ? _O_RDWR : _O_RDONLY);
    if ((mode & HOST_FILE_CREATE) && (mode & HOST_FILE_RDWR))
        flags |= _O_CREAT;
    WideText wide(utf8_to_wide(path));
    if (!wide) {
        errno = EILSEQ;
        return -1;
    }
    return _wopen(wide.get(), flags, _S_IREAD | _S_IWRITE);
}

static int sys_close(int fd)
{
    return _close(fd) == 0 ? 0 : -1;
}

static int64_t sys_seek(int fd, int64_t offset, int origin)
{
    __int64 r = _lseeki64(fd, offset, origin == HOST_SEEK_END ? SEEK_END : SEEK_SET);
    return r < 0 ? -1 : (int64_t)r;
}

static int32_t sys_read(int fd, void *buffer, int32_t n)
{
    return _read(fd, buffer, (unsigned)n);
}

static int32_t sys_write(int fd, const void *buffer, int32_t n)
{
    return _write(fd, buffer, (unsigned)n);
}

/* Windows byte-range locks are mandatory, so the lock covers one byte at
   4 GiB, beyond any position a database can use: readers are never refused. */
static int sys_lock(int fd, int request)
{
    HANDLE h = (HANDLE)_get_osfhandle(fd);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    OVERLAPPED at = {};
    at.Offset = 0;
    at.OffsetHigh = 1;
    BOOL ok = request == HOST_LOCK_RELEASE
        ? UnlockFileEx(h, 0, 1, 0, &at)
        : LockFileEx(h, request == HOST_LOCK_EXCLUSIVE ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, 1, 0, &at);
    return ok ? 0 : -1;
}

/* ReadFile at an offset given in the OVERLAPPED record; on a handle opened
   for synchronous use it waits for the data like _read. */
static int32_t sys_read_at(int fd, void *buffer, int32_t n, int64_t offset)
{
    HANDLE h = (HANDLE)_get_osfhandle(fd);
    if (h == INVALID_HANDLE_VALUE || offset < 0 || n < 0)
        return -1;
    OVERLAPPED at = {};
    at.Offset = (DWORD)(uint64_t)offset;
    at.OffsetHigh = (DWORD)((uint64_t)offset >> 32);
    DWORD got = 0;
    if (!ReadFile(h, buffer, (DWORD)n, &got, &at))
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return (int32_t)got;
}

/* A section no larger than the file, read-only: while it is mapped the
   file cannot be cut shorter, only written and extended. */
static const void *sys_map(int fd, int64_t size, void **token)
{
    *token = nullptr;
    HANDLE h = (HANDLE)_get_osfhandle(fd);
    if (h == INVALID_HANDLE_VALUE || size <= 0 || (int64_t)(SIZE_T)size != size)
        return nullptr;
    HANDLE section = CreateFileMappingW(h, nullptr, PAGE_READONLY, (DWORD)((uint64_t)size >> 32),
                                        (DWORD)(uint64_t)size, nullptr);
    if (!section)
        return nullptr;
    void *view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, (SIZE_T)size);
    if (!view) {
        CloseHandle(section);
        return nullptr;
    }
    *token = section;
    return view;
}

static void sys_unmap(const void *view, int64_t, void *token)
{
    UnmapViewOfFile(view);
    CloseHandle((HANDLE)token);
}

extern const HostFileOps host_file_system_table = {sys_open, sys_close,   sys_seek, sys_read,  sys_write,
                                                   sys_lock, sys_read_at, sys_map,  sys_unmap};
