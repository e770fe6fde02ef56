#include "host/fileio.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

static int sys_open(const char *path, int mode)
{
    int flags = (mode & HOST_FILE_RDWR) ? O_RDWR : O_RDONLY;
    if ((mode & HOST_FILE_CREATE) && (mode & HOST_FILE_RDWR))
        flags |= O_CREAT;
    int fd;
    do
        fd = open(path, flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

static int sys_close(int fd)
{
    return close(fd) == 0 ? 0 : -1;
}

static int64_t sys_seek(int fd, int64_t offset, int origin)
{
    off_t o = (off_t)offset;
    if ((int64_t)o != offset)
        return -1;
    off_t r = lseek(fd, o, origin == HOST_SEEK_END ? SEEK_END : SEEK_SET);
    return r < 0 ? -1 : (int64_t)r;
}

static int32_t sys_read(int fd, void *buffer, int32_t n)
{
    ssize_t r;
    do
        r = read(fd, buffer, (size_t)n);
    while (r < 0 && errno == EINTR);
    return r < 0 ? -1 : (int32_t)r;
}

static int32_t sys_write(int fd, const void *buffer, int32_t n)
{
    ssize_t r;
    do
        r = write(fd, buffer, (size_t)n);
    while (r < 0 && errno == EINTR);
    return r < 0 ? -1 : (int32_t)r;
}

/* flock belongs to the open file, not to the process, so two handles that
   opened one file separately exclude each other as two processes do. */
static int sys_lock(int fd, int request)
{
    int r;
    do
        r = flock(fd, request == HOST_LOCK_EXCLUSIVE ? LOCK_EX : request == HOST_LOCK_SHARED ? LOCK_SH : LOCK_UN);
    while (r < 0 && errno == EINTR);
    return r == 0 ? 0 : -1;
}

static int32_t sys_read_at(int fd, void *buffer, int32_t n, int64_t offset)
{
    off_t o = (off_t)offset;
    if ((int64_t)o != offset || o < 0)
        return -1;
    ssize_t r;
    do
        r = pread(fd, buffer, (size_t)n, o);
    while (r < 0 && errno == EINTR);
    return r < 0 ? -1 : (int32_t)r;
}

/* A view past the file's end would fault on its last pages: callers map no
   more than the file holds, and give the view up if the file shrinks. */
static const void *sys_map(int fd, int64_t size, void **token)
{
    *token = nullptr;
    if (size <= 0 || (int64_t)(size_t)size != size)
        return nullptr;
    void *view = mmap(nullptr, (size_t)size, PROT_READ, MAP_SHARED, fd, 0);
    return view == MAP_FAILED ? nullptr : view;
}

static void sys_unmap(const void *view, int64_t size, void *)
{
    munmap(const_cast<void *>(view), (size_t)size);
}

extern const HostFileOps host_file_system_table = {sys_open, sys_close,   sys_seek, sys_read,  sys_write,
                                                   sys_lock, sys_read_at, sys_map,  sys_unmap};
