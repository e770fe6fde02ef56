/*
** A TCP connection over 127.0.0.1 for the protocol tests, and a peer's plain
** reads and writes on it. The peer side uses the host layer directly, never
** the code under test, so that it can serve as the other end's reference.
*/
#ifndef TAVIX_TESTS_CONNECTION_LOOPBACK_H
#define TAVIX_TESTS_CONNECTION_LOOPBACK_H

#include <string>

#include "host/socket.h"

/* Both ends of one connection, closed by the destructor. */
struct Loopback {
    HostSocket client = HOST_INVALID_SOCKET; /* the end the code under test uses */
    HostSocket peer = HOST_INVALID_SOCKET;   /* the scripted kernel's end */
    Loopback();
    ~Loopback();
    Loopback(const Loopback &) = delete;
    Loopback &operator=(const Loopback &) = delete;
    void close_peer();
};

/* A listening socket on 127.0.0.1 with an ephemeral port. */
HostSocket listen_loopback(int *port);

/* The peer's side: every byte, or as many as arrived before a close. */
void peer_write(HostSocket s, const std::string &bytes);
std::string peer_read(HostSocket s, size_t n);
/* Everything the peer receives until the connection is quiet for a moment. */
std::string peer_drain(HostSocket s);

/* Bytes from a text of hex pairs ("00 0a ff"); blanks are ignored. */
std::string hex(const std::string &pairs);

#endif
