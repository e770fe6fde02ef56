/*
 * Builds both ends of a TCP connection inside one process and moves raw bytes over them. The
 * constructor listens on a port the system picks, connects to it, accepts, and then drops the
 * listener. The transfer helpers loop over partial sends and receives, waiting when the socket
 * would block, and stop early on a close or error without reporting it.
 */
#include "tests/connection/loopback.h"

#include <gtest/gtest.h>

HostSocket listen_loopback(int *port)
{
    host_socket_startup();
    HostSockAddr addr;
    if (!host_resolve_ipv4("127.0.0.1", 0, &addr))
        return HOST_INVALID_SOCKET;
    HostSocket listener = host_socket_listen(&addr, 4);
    if (listener != HOST_INVALID_SOCKET)
        *port = host_socket_local_port(listener);
    return listener;
}

Loopback::Loopback()
{
    int port = 0;
    HostSocket listener = listen_loopback(&port);
    EXPECT_NE(listener, HOST_INVALID_SOCKET);
    HostSockAddr addr;
    host_resolve_ipv4("127.0.0.1", port, &addr);
    client = host_socket_tcp();
    // One thread can do both steps, since the system completes the connect from the listen backlog
    // before accept is called.
    EXPECT_EQ(host_socket_connect(client, &addr), 0);
    peer = host_socket_accept(listener);
    EXPECT_NE(peer, HOST_INVALID_SOCKET);
    host_socket_close(listener);
}

Loopback::~Loopback()
{
    host_socket_close(client);
    close_peer();
}

void Loopback::close_peer()
{
    host_socket_close(peer);
    // The destructor calls this again, so a kept handle could by then name another socket.
    peer = HOST_INVALID_SOCKET;
}

void peer_write(HostSocket s, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ptrdiff_t r = host_socket_send(s, bytes.data() + done, bytes.size() - done, 0);
        if (r == HOST_SOCK_WOULDBLOCK) {
            host_socket_wait(s, HOST_WAIT_WRITE, -1);
            continue;
        }
        if (r <= 0)
            return;
        done += (size_t)r;
    }
}

std::string peer_read(HostSocket s, size_t n)
{
    std::string out(n, '\0');
    size_t done = 0;
    while (done < n) {
        ptrdiff_t r = host_socket_recv(s, &out[done], n - done, 0);
        if (r == HOST_SOCK_WOULDBLOCK) {
            host_socket_wait(s, HOST_WAIT_READ, -1);
            continue;
        }
        if (r <= 0)
            break;
        done += (size_t)r;
    }
    out.resize(done);
    return out;
}

// A digit waits in high until its partner comes: "0a" gives 0 * 16 + 10 = 10. An unpaired last
// digit is dropped.
std::string hex(const std::string &pairs)
{
    std::string out;
    int high = -1;
    for (char c : pairs) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = v;
        } else {
            out += (char)(high * 16 + v);
            high = -1;
        }
    }
    return out;
}

std::string peer_drain(HostSocket s)
{
    std::string out;
    char buf[4096];
    // The 50 limit starts afresh after each chunk, so steady traffic keeps the loop going.
    while (host_socket_wait(s, HOST_WAIT_READ, 50) > 0) {
        ptrdiff_t r = host_socket_recv(s, buf, sizeof buf, 0);
        if (r <= 0)
            break;
        out.append(buf, (size_t)r);
    }
    return out;
}
