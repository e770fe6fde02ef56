/*
** A TCP relay for tests that stands where a network would be between a
** client and a kernel: each direction goes on in pieces of 1..maxPiece bytes
** with a pause of 0..maxPauseMs after each, urgent bytes are passed on as
** urgent, and the test can hold one direction back or cut the connection
** after a given number of bytes, so that a reader meets frames split at any
** byte, several frames in one read, and a peer that stops mid-frame.
**
** Every connection accepted (the main one, and the second connections of
** module details and GUI streams) gets a connection of its own to the
** kernel's port. Only the host layer's socket calls are used.
*/
#ifndef TAVIX_TESTS_CONNECTION_RELAY_H
#define TAVIX_TESTS_CONNECTION_RELAY_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/socket.h"

struct RelayOptions {
    int maxPiece = 7;     /* each forwarded piece has 1..maxPiece bytes */
    int maxPauseMs = 1;   /* and is followed by a pause of minPauseMs..maxPauseMs */
    unsigned seed = 1;    /* the pieces and pauses repeat for one seed */
    int minPauseMs = 0;
};

/* The port a kernel started with -noclient announces on the first line of
   the file its output goes to ("Server bound on port N"), waited for up to
   waitMs; -1 when none came. */
int relay_kernel_port(const char *outputFile, int waitMs = 12000);

class Relay {
public:
    enum Direction { TO_KERNEL = 0, TO_CLIENT = 1 };

    /* Listens on an ephemeral port of 127.0.0.1 and relays to kernelPort there. */
    Relay(int kernelPort, RelayOptions options);
    ~Relay();
    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;

    /* The port the client connects to; 0 when the relay could not listen. */
    int port() const { return port_; }
    /* While held, nothing more is read in that direction on any connection. */
    void hold(Direction d, bool on) { held_[d].store(on); }
    /* The first connection forwards `bytes` more bytes in direction d, then
       both of its ends see the stream end (and nothing more goes through);
       a negative count takes the cut back. */
    void cutAfter(Direction d, int64_t bytes);
    /* Bytes forwarded so far in direction d, over all connections, and the
       urgent bytes among them. */
    int64_t forwarded(Direction d) const { return forwarded_[d].load(); }
    int64_t urgentForwarded(Direction d) const { return urgent_[d].load(); }
    /* Connections accepted so far. */
    int connections() const { return accepted_.load(); }

private:
    struct Link;
    void acceptLoop();
    void pump(Link *link, Direction d);
    void cut(Link *link);

    RelayOptions options_;
    HostSockAddr kernel_{};
    HostSocket listener_ = HOST_INVALID_SOCKET;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> held_[2] = {{false}, {false}};
    std::atomic<int64_t> forwarded_[2] = {{0}, {0}};
    std::atomic<int64_t> urgent_[2] = {{0}, {0}};
    std::atomic<int64_t> cutBudget_[2] = {{-1}, {-1}};
    std::atomic<int> accepted_{0};
    std::mutex mutex_;
    std::vector<std::unique_ptr<Link>> links_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

#endif
