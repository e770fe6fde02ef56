// A connected pair of sockets on 127.0.0.1 for the fuzz targets that play a
// kernel: the client's end and the kernel's. One listener serves the whole
// run, so that each input costs a connection and no more.
#ifndef TAVIX_TESTS_FUZZ_FUZZ_LOOPBACK_H
#define TAVIX_TESTS_FUZZ_FUZZ_LOOPBACK_H

#include "host/socket.h"

// A listener on 127.0.0.1 at a port of the system's choosing; *address is
// where to connect to it. HOST_INVALID_SOCKET when none can be made.
inline HostSocket FuzzListen(HostSockAddr *address, int backlog)
{
    host_socket_startup();
    if (!host_resolve_ipv4("127.0.0.1", 0, address))
        return HOST_INVALID_SOCKET;
    HostSocket listener = host_socket_listen(address, backlog);
    if (listener != HOST_INVALID_SOCKET)
        host_resolve_ipv4("127.0.0.1", host_socket_local_port(listener), address);
    return listener;
}

inline bool FuzzConnect(HostSocket *client, HostSocket *peer)
{
    static HostSocket listener = HOST_INVALID_SOCKET;
    static HostSockAddr address;
    if (listener == HOST_INVALID_SOCKET) {
        listener = FuzzListen(&address, 4);
        if (listener == HOST_INVALID_SOCKET)
            return false;
    }
    *client = host_socket_tcp();
    if (host_socket_connect(*client, &address) != 0) {
        host_socket_close(*client);
        return false;
    }
    *peer = host_socket_accept(listener);
    return *peer != HOST_INVALID_SOCKET;
}

#endif
