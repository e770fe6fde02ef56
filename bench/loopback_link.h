/*
** A TCP connection over 127.0.0.1 for the benchmarks that set the code under
** test beside plain transfers, and those plain transfers: straight on the host
** layer, so that the reference side shares nothing with what it measures.
*/
#ifndef TAVIX_BENCH_LOOPBACK_LINK_H
#define TAVIX_BENCH_LOOPBACK_LINK_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/socket.h"

inline bool raw_send(HostSocket s, const char *p, size_t n)
{
    while (n > 0) {
        ptrdiff_t r = host_socket_send(s, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= (size_t)r;
    }
    return true;
}

inline bool raw_recv(HostSocket s, char *p, size_t n)
{
    while (n > 0) {
        ptrdiff_t r = host_socket_recv(s, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= (size_t)r;
    }
    return true;
}

/* The peer: reads frames (a prefix byte, a length, the body) and sends each
   back unchanged, until the connection closes. */
inline void echo_frames(HostSocket s)
{
    std::vector<char> frame;
    for (;;) {
        char head[5];
        if (!raw_recv(s, head, 5))
            return;
        uint32_t n = ((uint32_t)(unsigned char)head[1] << 24) | ((uint32_t)(unsigned char)head[2] << 16) |
                     ((uint32_t)(unsigned char)head[3] << 8) | (uint32_t)(unsigned char)head[4];
        frame.assign(head, head + 5);
        frame.resize(5 + n);
        if (!raw_recv(s, frame.data() + 5, n) || !raw_send(s, frame.data(), frame.size()))
            return;
    }
}

/* Both ends of one connection (Nagle off), closed by the destructor. */
struct Link {
    HostSocket client = HOST_INVALID_SOCKET, peer = HOST_INVALID_SOCKET;
    Link()
    {
        host_socket_startup();
        HostSockAddr addr;
        host_resolve_ipv4("127.0.0.1", 0, &addr);
        HostSocket listener = host_socket_listen(&addr, 1);
        host_resolve_ipv4("127.0.0.1", host_socket_local_port(listener), &addr);
        client = host_socket_tcp();
        host_socket_connect(client, &addr);
        peer = host_socket_accept(listener);
        host_socket_close(listener);
        host_socket_set_nodelay(client, 1);
        host_socket_set_nodelay(peer, 1);
    }
    ~Link()
    {
        host_socket_close(client);
        host_socket_close(peer);
    }
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;
};

#endif
