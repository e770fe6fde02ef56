/*
** A descriptor of the connection's own never takes the number of a standard
** stream. A program started with its standard streams closed (a service, a
** daemon) gets the lowest free numbers for what it opens next: the kernel's
** socket would then be standard output, and whatever writes there (the
** library's own notes, the program's prints) would go into the wire; and a
** pipe end that a child is to inherit would be one of the numbers a child
** takes as its standard streams, closed on exec like every descriptor of
** ours, so the kernel never saw it.
*/
#ifndef TAVIX_HOST_POSIX_ABOVE_STANDARD_STREAMS_H
#define TAVIX_HOST_POSIX_ABOVE_STANDARD_STREAMS_H

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

/* fd, or a close-on-exec copy of it above 2 with fd closed; -1 (errno set,
   fd closed) when no copy can be made. A negative fd is passed back. */
inline int above_standard_streams(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int error = errno;
    close(fd);
    errno = error;
    return moved;
}

#endif
