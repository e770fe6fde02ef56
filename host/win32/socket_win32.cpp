/*
 * Wraps Winsock's IPv4 TCP calls behind int handles and opaque address records. Handles pass
 * through native() on the way in and wrap() on the way out, while addresses are copied between the
 * record's bytes and a local sockaddr_in. host_socket_startup must succeed before the other socket
 * calls can work. Failures leave their code in Winsock's per-thread last error, which
 * host_socket_last_error reads and host_socket_error_kind sorts, so it has to be read before
 * another call replaces it.
 */
#include "host/socket.h"

#include <climits>
#include <cstring>
#include <winsock2.h>
#include <ws2tcpip.h>

// Address copies below move sizeof(sockaddr_in) bytes into or out of the record, so a size
// mismatch has to stop the build.
static_assert(sizeof(sockaddr_in) == sizeof(HostSockAddr), "the record keeps a sockaddr_in");

// Windows keeps socket handles within 32 significant bits, so the int that
// the connection record holds round-trips them.
static SOCKET native(HostSocket s)
{
    // Any negative value becomes INVALID_SOCKET, so Winsock rejects the call with an error.
    return s < 0 ? INVALID_SOCKET : (SOCKET)(unsigned)s;
}

static HostSocket wrap(SOCKET s)
{
    return s == INVALID_SOCKET ? HOST_INVALID_SOCKET : (HostSocket)(unsigned)s;
}

extern "C" int host_socket_startup(void)
{
    WSADATA data;
    return WSAStartup(MAKEWORD(1, 1), &data) == 0 ? 1 : 0;
}

extern "C" int host_socket_last_error(void)
{
    return WSAGetLastError();
}

extern "C" enum HostSockErrorKind host_socket_error_kind(int error)
{
    switch (error) {
    case WSAEMFILE:
        return HOST_SOCKERR_NO_DESCRIPTORS;
    case WSAEINPROGRESS:
        return HOST_SOCKERR_IN_PROGRESS;
    case WSAEPROTOTYPE:
        return HOST_SOCKERR_WRONG_PROTOCOL_TYPE;
    case WSAEPROTONOSUPPORT:
        return HOST_SOCKERR_PROTOCOL_UNSUPPORTED;
    case WSAESOCKTNOSUPPORT:
        return HOST_SOCKERR_TYPE_UNSUPPORTED;
    case WSAEAFNOSUPPORT:
        return HOST_SOCKERR_FAMILY_UNSUPPORTED;
    case WSAENETDOWN:
        return HOST_SOCKERR_NETWORK_DOWN;
    case WSAENOBUFS:
        return HOST_SOCKERR_NO_BUFFERS;
    case WSANOTINITIALISED:
        return HOST_SOCKERR_NOT_INITIALISED;
    default:
        return HOST_SOCKERR_OTHER;
    }
}

extern "C" HostSocket host_socket_tcp(void)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Without this a child process started with handle inheritance could hold the connection open
    // after this process closes it.
    if (s != INVALID_SOCKET)
        SetHandleInformation((HANDLE)s, HANDLE_FLAG_INHERIT, 0);
    return wrap(s);
}

extern "C" void host_socket_close(HostSocket s)
{
    if (s >= 0) {
        // closesocket can replace the last error. Keeping it lets host_socket_listen close its
        // socket after a failed bind or listen and still report why that step failed.
        int saved = WSAGetLastError();
        closesocket(native(s));
        WSASetLastError(saved);
    }
}

extern "C" int host_socket_shutdown_send(HostSocket s)
{
    return shutdown(native(s), SD_SEND) == 0 ? 0 : -1;
}

extern "C" int host_socket_connect(HostSocket s, const HostSockAddr *addr)
{
    sockaddr_in a;
    std::memcpy(&a, addr->bytes, sizeof a);
    return connect(native(s), reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0 ? 0 : -1;
}

extern "C" int host_socket_set_nodelay(HostSocket s, int on)
{
    BOOL v = on ? TRUE : FALSE;
    return setsockopt(native(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&v),
                      sizeof v) == 0 ? 0 : -1;
}

extern "C" int host_socket_set_linger(HostSocket s, int on, int seconds)
{
    linger l;
    l.l_onoff = (u_short)on;
    l.l_linger = (u_short)seconds;
    return setsockopt(native(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&l),
                      sizeof l) == 0 ? 0 : -1;
}

extern "C" int host_socket_set_blocking(HostSocket s, int blocking)
{
    u_long nonblocking = blocking ? 0 : 1;
    return ioctlsocket(native(s), FIONBIO, &nonblocking) == 0 ? 0 : -1;
}

extern "C" HostSocket host_socket_listen(const HostSockAddr *addr, int backlog)
{
    HostSocket s = host_socket_tcp();
    if (s == HOST_INVALID_SOCKET)
        return s;
    sockaddr_in a;
    std::memcpy(&a, addr->bytes, sizeof a);
    if (bind(native(s), reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0 ||
        listen(native(s), backlog) != 0) {
        host_socket_close(s);
        return HOST_INVALID_SOCKET;
    }
    return s;
}

extern "C" HostSocket host_socket_accept(HostSocket listener)
{
    SOCKET s = accept(native(listener), nullptr, nullptr);
    // The accepted socket is a new handle, so inheritance is cleared on it as well as on the
    // listener.
    if (s != INVALID_SOCKET)
        SetHandleInformation((HANDLE)s, HANDLE_FLAG_INHERIT, 0);
    return wrap(s);
}

// Gives the port in host byte order, which is how a caller learns the port the system picked after
// binding to port 0.
extern "C" int host_socket_local_port(HostSocket s)
{
    sockaddr_in a;
    int len = sizeof a;
    if (getsockname(native(s), reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return -1;
    return ntohs(a.sin_port);
}

// Winsock takes int lengths. A larger request is cut to INT_MAX, so a caller has to go by the
// returned count and not assume all n bytes moved.
static int clamp(size_t n)
{
    return n > (size_t)INT_MAX ? INT_MAX : (int)n;
}

// Must run directly after the socket call, since it consults the last error. Counts pass through
// unchanged, including the 0 that recv gives when the peer has closed its sending side.
static ptrdiff_t outcome(int r)
{
    if (r != SOCKET_ERROR)
        return r;
    return WSAGetLastError() == WSAEWOULDBLOCK ? HOST_SOCK_WOULDBLOCK : HOST_SOCK_ERROR;
}

extern "C" ptrdiff_t host_socket_send(HostSocket s, const void *bytes, size_t n, int flags)
{
    int f = (flags & HOST_SOCK_URGENT) ? MSG_OOB : 0;
    for (;;) {
        ptrdiff_t r = outcome(send(native(s), static_cast<const char *>(bytes), clamp(n), f));
        // outcome() only reads the last error, so the code from send is still there to test. An
        // interrupted call is repeated with the same arguments.
        if (r == HOST_SOCK_ERROR && WSAGetLastError() == WSAEINTR)
            continue;
        return r;
    }
}

extern "C" ptrdiff_t host_socket_recv(HostSocket s, void *bytes, size_t n, int flags)
{
    int f = (flags & HOST_SOCK_URGENT) ? MSG_OOB : 0;
    for (;;) {
        ptrdiff_t r = outcome(recv(native(s), static_cast<char *>(bytes), clamp(n), f));
        if (r == HOST_SOCK_ERROR && WSAGetLastError() == WSAEINTR)
            continue;
        return r;
    }
}

// Returns the ready events as a mask, 0 on timeout or -1 on error. A negative timeout waits
// without limit.
extern "C" int host_socket_wait(HostSocket s, int events, int timeoutMs)
{
    SOCKET n = native(s);
    for (;;) {
        // select overwrites the sets, so they are rebuilt on each pass. An interrupted wait also
        // starts again with the full timeout.
        fd_set readSet, writeSet, exceptSet;
        FD_ZERO(&readSet);
        FD_ZERO(&writeSet);
        FD_ZERO(&exceptSet);
        if (events & HOST_WAIT_READ)
            FD_SET(n, &readSet);
        if (events & HOST_WAIT_WRITE)
            FD_SET(n, &writeSet);
        // Winsock reports urgent data through the except set, and also the failure of a
        // non-blocking connect.
        if (events & HOST_WAIT_URGENT)
            FD_SET(n, &exceptSet);
        timeval tv;
        // 2500 ms becomes 2 seconds and 500000 microseconds.
        tv.tv_sec = timeoutMs / 1000;
        tv.tv_usec = (timeoutMs % 1000) * 1000;
        int r = select(0, &readSet, &writeSet, &exceptSet, timeoutMs < 0 ? nullptr : &tv);
        if (r == SOCKET_ERROR) {
            if (WSAGetLastError() == WSAEINTR)
                continue;
            return -1;
        }
        if (r == 0)
            return 0;
        int ready = 0;
        if (FD_ISSET(n, &readSet))
            ready |= HOST_WAIT_READ;
        if (FD_ISSET(n, &writeSet))
            ready |= HOST_WAIT_WRITE;
        if (FD_ISSET(n, &exceptSet))
            ready |= HOST_WAIT_URGENT;
        return ready;
    }
}

extern "C" int host_resolve_ipv4(const char *name, int port, HostSockAddr *out)
{
    // gethostbyname keeps its result per thread, so concurrent connections
    // (GUI stream threads) do not disturb each other.
    hostent *h = gethostbyname(name);
    // Only the first address of the list is used, and out stays untouched on failure.
    if (h == nullptr || h->h_addrtype != AF_INET || h->h_addr_list[0] == nullptr)
        return 0;
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    std::memcpy(&a.sin_addr, h->h_addr_list[0], sizeof a.sin_addr);
    a.sin_port = htons((u_short)port);
    std::memcpy(out->bytes, &a, sizeof a);
    return 1;
}

extern "C" void host_local_hostname(char *buf, size_t size)
{
    if (size == 0)
        return;
    // A failed lookup leaves an empty string; the last byte is then set to zero so that the buffer
    // is terminated in either case.
    if (gethostname(buf, clamp(size)) != 0)
        buf[0] = 0;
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
    struct servent *found = getservbyname(name, protocol);
    // s_port holds the port in network byte order, so it is narrowed to 16 bits before the swap.
    // An unknown service gives -1.
    return found ? ntohs((u_short)found->s_port) : -1;
}
