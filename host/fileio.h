/*
** The host layer's descriptor calls: the C library's open, read, write,
** lseek and close, always in binary mode, plus an advisory whole-file lock,
** a positioned read (one call where a seek and a read take two) and
** read-only views of a file's bytes mapped into memory.
**
** Callers reach them through a table of function pointers so that a test can
** put its own table in front (to make the n-th call fail, or to serve a file
** from memory) and put the previous one back afterwards.
*/
#ifndef TAVIX_HOST_FILEIO_H
#define TAVIX_HOST_FILEIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Open modes; every file is opened in binary mode. */
enum {
    HOST_FILE_READ = 0,        /* read only */
    HOST_FILE_RDWR = 1,        /* read and write */
    HOST_FILE_CREATE = 2       /* with RDWR: create (mode 0666) when missing, never truncate */
};

/* Seek origins. */
enum { HOST_SEEK_SET = 0, HOST_SEEK_END = 2 };

/* Lock requests: a writer takes the lock alone, readers share it. */
enum { HOST_LOCK_EXCLUSIVE = 1, HOST_LOCK_RELEASE = 0, HOST_LOCK_SHARED = 2 };

typedef struct HostFileOps {
    /* A descriptor, or -1. */
    int (*open)(const char *path, int mode);
    /* 0, or -1. */
    int (*close)(int fd);
    /* The new position, or -1. */
    int64_t (*seek)(int fd, int64_t offset, int origin);
    /* Bytes moved (at most n, possibly fewer), 0 at the end of the file, or -1. */
    int32_t (*read)(int fd, void *buffer, int32_t n);
    int32_t (*write)(int fd, const void *buffer, int32_t n);
    /* Takes (waiting for other processes) or releases the advisory lock of
       the file, exclusive or shared; 0, or -1. */
    int (*lock)(int fd, int request);
    /* Reads at a position in one call, as read after seek would (the file's
       position afterwards is not to be relied on); null in a table that has
       no such call, whose callers then seek and read. */
    int32_t (*read_at)(int fd, void *buffer, int32_t n, int64_t offset);
    /* A read-only view of the file's first size bytes (at most its length),
       shared with the file, so that anyone's writes show in it at once; null
       when the file cannot be mapped. token receives what unmap needs. Null
       in a table that maps nothing. */
    const void *(*map)(int fd, int64_t size, void **token);
    void (*unmap)(const void *view, int64_t size, void *token);
} HostFileOps;

/* The calls in use. */
const HostFileOps *host_file_ops(void);
/* The operating system's own calls. */
const HostFileOps *host_file_system_ops(void);
/* Puts a table in use (null: the system's) and returns the one it replaces. */
const HostFileOps *host_file_set_ops(const HostFileOps *ops);

#ifdef __cplusplus
}
#endif

#endif
