/*
 * Wraps IPv4 TCP sockets and the lookup of host names and service ports. A client connects a
 * socket from host_socket_tcp; a server gets its listener from host_socket_listen and its
 * connections from host_socket_accept. Addresses travel as HostSockAddr, a byte copy of a
 * sockaddr_in, which host_resolve_ipv4 fills. The socket calls leave their cause of failure in
 * errno, so host_socket_last_error must be read before another call changes it;
 * host_socket_error_kind then sorts the number.
 */
#include "host/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/posix/above_standard_streams.h"
#include "host/posix/poll_within.h"

static_assert(sizeof(sockaddr_in) == sizeof(HostSockAddr), "the record keeps a sockaddr_in");

// A dead peer must show as a failed send, never as a signal that ends the
// process (the process may be MATLAB or any other embedder).
#ifdef MSG_NOSIGNAL
static const int kNoSignal = MSG_NOSIGNAL;
#else
static const int kNoSignal = 0;
#endif

// EAGAIN and EWOULDBLOCK may be different numbers on some systems, so both are tested.
static int is_would_block(int e)
{
    return e == EAGAIN || e == EWOULDBLOCK || e == EINPROGRESS;
}

extern "C" int host_socket_startup(void)
{
    return 1;
}

extern "C" int host_socket_last_error(void)
{
    return errno;
}

extern "C" enum HostSockErrorKind host_socket_error_kind(int error)
{
    switch (error) {
    case EMFILE:
    case ENFILE:
        return HOST_SOCKERR_NO_DESCRIPTORS;
    case EPROTOTYPE:
        return HOST_SOCKERR_WRONG_PROTOCOL_TYPE;
    case EPROTONOSUPPORT:
        return HOST_SOCKERR_PROTOCOL_UNSUPPORTED;
    case ESOCKTNOSUPPORT:
        return HOST_SOCKERR_TYPE_UNSUPPORTED;
    case EAFNOSUPPORT:
        return HOST_SOCKERR_FAMILY_UNSUPPORTED;
    case ENETDOWN:
        return HOST_SOCKERR_NETWORK_DOWN;
    case ENOBUFS:
    case ENOMEM:
        return HOST_SOCKERR_NO_BUFFERS;
    default:
        return HOST_SOCKERR_OTHER;
    }
}

extern "C" HostSocket host_socket_tcp(void)
{
    // SOCK_CLOEXEC marks the socket in the same step that makes it; a separate fcntl would leave a
    // moment in which a child started by another thread could inherit it.
    int s = above_standard_streams(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (s < 0)
        return HOST_INVALID_SOCKET;
#ifdef SO_NOSIGPIPE
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
    return s;
}

extern "C" void host_socket_close(HostSocket s)
{
    if (s >= 0) {
        // close may change errno. Keeping the old value lets host_socket_listen close its socket
        // after a failed bind and still report why bind failed.
        int saved = errno;
        close(s);
        errno = saved;
    }
}

extern "C" int host_socket_shutdown_send(HostSocket s)
{
    return shutdown(s, SHUT_WR) == 0 ? 0 : -1;
}

extern "C" int host_socket_connect(HostSocket s, const HostSockAddr *addr)
{
    // Copying the bytes out avoids assuming that the record is aligned as a sockaddr_in.
    sockaddr_in a;
    std::memcpy(&a, addr->bytes, sizeof a);
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
        return 0;
    // A non-blocking socket also leaves here, with EINPROGRESS in errno while the connection is
    // still being made.
    if (errno != EINTR)
        return -1;
    // An interrupted connect goes on in the background: wait for its outcome.
    pollfd p = {s, POLLOUT, 0};
    while (poll(&p, 1, -1) < 0)
        if (errno != EINTR)
            return -1;
    // Writable only means that the attempt has ended. SO_ERROR tells how, and its value goes into
    // errno, where callers look for a failed connect.
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) < 0)
        return -1;
    if (err != 0) {
        errno = err;
        return -1;
    }
    return 0;
}

extern "C" int host_socket_set_nodelay(HostSocket s, int on)
{
    return setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 ? 0 : -1;
}

extern "C" int host_socket_set_linger(HostSocket s, int on, int seconds)
{
    linger l;
    // With on set and seconds 0, closing resets the connection and drops unsent data instead of
    // finishing in the background.
    l.l_onoff = on;
    l.l_linger = seconds;
    return setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0 ? 0 : -1;
}

extern "C" int host_socket_set_blocking(HostSocket s, int blocking)
{
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0)
        return -1;
    // Only the one bit changes; the other status flags are written back as they were read.
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(s, F_SETFL, flags) == 0 ? 0 : -1;
}

extern "C" HostSocket host_socket_listen(const HostSockAddr *addr, int backlog)
{
    HostSocket s = host_socket_tcp();
    if (s == HOST_INVALID_SOCKET)
        return s;
    int one = 1;
    // Lets a restarted server bind its port while old connections on it are still in TIME_WAIT.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a;
    std::memcpy(&a, addr->bytes, sizeof a);
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(s, backlog) != 0) {
        host_socket_close(s);
        return HOST_INVALID_SOCKET;
    }
    return s;
}

extern "C" HostSocket host_socket_accept(HostSocket listener)
{
    for (;;) {
        int s = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        // A failure here returns at once, because the EINTR retry below is meant for accept4
        // alone.
        if (s >= 0 && (s = above_standard_streams(s)) < 0)
            return HOST_INVALID_SOCKET;
        if (s >= 0) {
#ifdef SO_NOSIGPIPE
            int one = 1;
            setsockopt(s, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
            return s;
        }
        if (errno != EINTR)
            return HOST_INVALID_SOCKET;
    }
}

// For a listener bound to port 0, this is how to learn the port the system chose.
extern "C" int host_socket_local_port(HostSocket s)
{
    sockaddr_in a;
    socklen_t len = sizeof a;
    if (getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return -1;
    return ntohs(a.sin_port);
}

// Bounds one transfer to 2147483647 bytes. A larger request is not an error: it moves a part, and
// the returned count says how much.
static size_t clamp(size_t n)
{
    return n > (size_t)INT32_MAX ? (size_t)INT32_MAX : n;
}

// One successful send may take fewer than n bytes, so the caller must go on with the rest, unlike
// with host_write. With HOST_SOCK_URGENT, TCP treats the last byte sent as the urgent one.
extern "C" ptrdiff_t host_socket_send(HostSocket s, const void *bytes, size_t n, int flags)
{
    int f = kNoSignal | ((flags & HOST_SOCK_URGENT) ? MSG_OOB : 0);
    for (;;) {
        ssize_t r = send(s, bytes, clamp(n), f);
        if (r >= 0)
            return r;
        if (errno == EINTR)
            continue;
        return is_would_block(errno) ? HOST_SOCK_WOULDBLOCK : HOST_SOCK_ERROR;
    }
}

// For a nonzero n, a result of 0 means the peer has finished sending; having no data yet on a
// non-blocking socket is HOST_SOCK_WOULDBLOCK instead.
extern "C" ptrdiff_t host_socket_recv(HostSocket s, void *bytes, size_t n, int flags)
{
    int f = (flags & HOST_SOCK_URGENT) ? MSG_OOB : 0;
    for (;;) {
        ssize_t r = recv(s, bytes, clamp(n), f);
        if (r >= 0)
            return r;
        if (errno == EINTR)
            continue;
        return is_would_block(errno) ? HOST_SOCK_WOULDBLOCK : HOST_SOCK_ERROR;
    }
}

// Returns the ready part of events, 0 when the time has passed, or -1 on an error. A negative
// timeoutMs waits without limit.
extern "C" int host_socket_wait(HostSocket s, int events, int timeoutMs)
{
    pollfd p = {s, 0, 0};
    if (events & HOST_WAIT_READ)
        p.events |= POLLIN;
    if (events & HOST_WAIT_WRITE)
        p.events |= POLLOUT;
    if (events & HOST_WAIT_URGENT)
        p.events |= POLLPRI;
    int r = poll_within(&p, 1, timeoutMs);
    if (r < 0)
        return -1;
    if (r == 0)
        return 0;
    // A closed or failed socket counts as ready, so that the next call on it
    // reports the condition.
    int ready = 0;
    int broken = p.revents & (POLLERR | POLLHUP | POLLNVAL);
    // Masking with events reports only what was asked for. After a bare POLLHUP, a caller waiting
    // to read and write gets both bits, while one waiting to read gets just that bit.
    if ((p.revents & POLLIN) || broken)
        ready |= events & HOST_WAIT_READ;
    if ((p.revents & POLLOUT) || broken)
        ready |= events & HOST_WAIT_WRITE;
    if (p.revents & POLLPRI)
        ready |= events & HOST_WAIT_URGENT;
    return ready;
}

extern "C" int host_resolve_ipv4(const char *name, int port, HostSockAddr *out)
{
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    // The AF_INET hint ensures that the answer is a sockaddr_in, as the copy below needs. Only the
    // first address in the list is used.
    if (getaddrinfo(name, nullptr, &hints, &list) != 0 || list == nullptr)
        return 0;
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    std::memcpy(&a, list->ai_addr, sizeof a);
    freeaddrinfo(list);
    a.sin_family = AF_INET;
    // The lookup was made without a service name, so the port is put in here, in network byte
    // order.
    a.sin_port = htons((uint16_t)port);
    std::memcpy(out->bytes, &a, sizeof a);
    return 1;
}

extern "C" void host_local_hostname(char *buf, size_t size)
{
    if (size == 0)
        return;
    if (gethostname(buf, size) != 0)
        buf[0] = 0;
    // gethostname may cut a long name without ending it, so the last byte is always set to zero.
    buf[size - 1] = 0;
}

extern "C" int host_sockaddr_port(const HostSockAddr *addr)
{
    sockaddr_in a;
    std::memcpy(&a, addr->bytes, sizeof a);
    return ntohs(a.sin_port);
}

extern "C" int host_service_port(const char *name, const char *protocol)
{
    // The services database is read by a call that is not thread-safe on
    // every C library; the reentrant form is.
    struct servent entry, *found = nullptr;
    char buffer[1024];
    // The entry's strings live in buffer, so only the port number may leave this function. An
    // unknown service and an entry too large for the buffer both give -1.
    if (getservbyname_r(name, protocol, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr)
        return -1;
    return ntohs((uint16_t)found->s_port);
}
