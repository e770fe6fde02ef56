/*
** The host layer's sockets: TCP over IPv4, which is all the kernel wire
** protocol uses.
**
** A socket is an int on both hosts (-1 when there is none): the connection
** record keeps it in 32 bits, and Windows keeps socket handles within 32
** significant bits so that they survive that.
**
** Errors are the platform's own numbers (WSAGetLastError on Windows, errno on
** POSIX), because messages show them; host_socket_error_kind names the few
** causes that have a message of their own. No call here raises SIGPIPE, and
** interrupted system calls are repeated inside the layer.
*/
#ifndef TAVIX_HOST_SOCKET_H
#define TAVIX_HOST_SOCKET_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int HostSocket;
enum { HOST_INVALID_SOCKET = -1 };

/* An internet address and port, laid out as the platform's 16-byte
   sockaddr_in (the connection record stores exactly these bytes). */
typedef struct HostSockAddr {
    unsigned char bytes[16];
} HostSockAddr;

/* Results of send and receive besides a byte count. */
enum { HOST_SOCK_ERROR = -1, HOST_SOCK_WOULDBLOCK = -2 };

/* Flag of host_socket_send and host_socket_recv: TCP urgent data. */
enum { HOST_SOCK_URGENT = 1 };

/* Conditions host_socket_wait waits for and reports. */
enum { HOST_WAIT_READ = 1, HOST_WAIT_WRITE = 2, HOST_WAIT_URGENT = 4 };

/* Causes of a failed socket creation that have a message of their own. */
enum HostSockErrorKind {
    HOST_SOCKERR_OTHER,
    HOST_SOCKERR_NO_DESCRIPTORS,
    HOST_SOCKERR_IN_PROGRESS,
    HOST_SOCKERR_WRONG_PROTOCOL_TYPE,
    HOST_SOCKERR_PROTOCOL_UNSUPPORTED,
    HOST_SOCKERR_TYPE_UNSUPPORTED,
    HOST_SOCKERR_FAMILY_UNSUPPORTED,
    HOST_SOCKERR_NETWORK_DOWN,
    HOST_SOCKERR_NO_BUFFERS,
    HOST_SOCKERR_NOT_INITIALISED
};

/* Starts the socket library (Winsock 1.1); 1 on success. POSIX: always 1. */
int host_socket_startup(void);

/* The calling thread's last socket error number, and what it means. */
int host_socket_last_error(void);
enum HostSockErrorKind host_socket_error_kind(int error);

HostSocket host_socket_tcp(void);
void host_socket_close(HostSocket s);
/* Ends what s sends (the peer then reads the end of the stream) while s
   still receives; 0 or -1. */
int host_socket_shutdown_send(HostSocket s);

/* 0 on success, -1 with the error in host_socket_last_error. */
int host_socket_connect(HostSocket s, const HostSockAddr *addr);
int host_socket_set_nodelay(HostSocket s, int on);
int host_socket_set_linger(HostSocket s, int on, int seconds);
int host_socket_set_blocking(HostSocket s, int blocking);

/* A socket bound to addr and listening; the invalid socket on failure. */
HostSocket host_socket_listen(const HostSockAddr *addr, int backlog);
HostSocket host_socket_accept(HostSocket listener);
/* The local port of a bound socket, or -1. */
int host_socket_local_port(HostSocket s);

/* One send or receive call: the byte count (0 from receive: the peer closed),
   HOST_SOCK_WOULDBLOCK, or HOST_SOCK_ERROR. At most INT32_MAX bytes move per
   call, whatever n is. */
ptrdiff_t host_socket_send(HostSocket s, const void *bytes, size_t n, int flags);
ptrdiff_t host_socket_recv(HostSocket s, void *bytes, size_t n, int flags);

/* Waits until one of the conditions in events holds or timeoutMs passes
   (negative: no limit). Returns the conditions that hold, 0 on time-out, or
   -1 on error. */
int host_socket_wait(HostSocket s, int events, int timeoutMs);

/* The first IPv4 address of name with the port (host order); 1 or 0. */
int host_resolve_ipv4(const char *name, int port, HostSockAddr *out);
/* The machine's own host name into buf (empty on failure). */
void host_local_hostname(char *buf, size_t size);
/* The port of an address, in host order. */
int host_sockaddr_port(const HostSockAddr *addr);

/* The port (host order) of a service entry such as ("tavix", "tcp"), or -1
   when there is none. */
int host_service_port(const char *name, const char *protocol);

#ifdef __cplusplus
}
#endif

#endif
