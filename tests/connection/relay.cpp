/*
 * Stands between clients and a kernel port and forwards bytes both ways in randomly sized pieces
 * with pauses. The accept thread pairs each client with a fresh kernel connection and starts two
 * pump threads, one per direction. The pumps take their orders from atomics that the owning thread
 * sets at run time: hold flags, the cut budget and the stop flag. Waits on sockets are short so
 * that the stop flag is noticed, and the destructor joins the threads before any socket they use
 * is closed.
 */
#include "tests/connection/relay.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

/* One relayed connection: the client's end and the relay's own connection
   to the kernel. */
struct Relay::Link {
    HostSocket ends[2] = {HOST_INVALID_SOCKET, HOST_INVALID_SOCKET}; /* [TO_KERNEL] reads the client */
    int index = 0;
    std::atomic<bool> cut{false};
    // Runs when links_ is destroyed, after ~Relay has joined the pumps, so neither of them can
    // still be using these sockets.
    ~Link()
    {
        host_socket_close(ends[0]);
        host_socket_close(ends[1]);
    }
};

namespace {

bool SendAllOf(HostSocket s, const unsigned char *p, size_t n)
{
    // A send may take only part of the bytes, so p and n advance by what went out; a full socket
    // is waited on and tried again.
    while (n > 0) {
        ptrdiff_t r = host_socket_send(s, p, n, 0);
        if (r == HOST_SOCK_WOULDBLOCK) {
            if (host_socket_wait(s, HOST_WAIT_WRITE, 100) < 0)
                return false;
            continue;
        }
        if (r <= 0)
            return false;
        p += r;
        n -= (size_t)r;
    }
    return true;
}

} // namespace

Relay::Relay(int kernelPort, RelayOptions options) : options_(options)
{
    // The piece distribution starts at 1 and needs an upper bound no smaller than that.
    if (options_.maxPiece < 1)
        options_.maxPiece = 1;
    host_socket_startup();
    HostSockAddr here;
    if (!host_resolve_ipv4("127.0.0.1", kernelPort, &kernel_) || !host_resolve_ipv4("127.0.0.1", 0, &here))
        return;
    listener_ = host_socket_listen(&here, 8);
    if (listener_ == HOST_INVALID_SOCKET)
        return;
    // Port 0 was asked for, so the system chose one; it is read back here. The early returns above
    // leave port_ at 0.
    port_ = host_socket_local_port(listener_);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

Relay::~Relay()
{
    stop_.store(true);
    // The acceptor goes first because it alone adds to threads_; once it has ended, the loop below
    // sees the complete list.
    if (acceptor_.joinable())
        acceptor_.join();
    for (std::thread &t : threads_)
        t.join();
    host_socket_close(listener_);
}

void Relay::cutAfter(Direction d, int64_t bytes)
{
    cutBudget_[d].store(bytes < 0 ? -1 : bytes);
}

void Relay::acceptLoop()
{
    while (!stop_.load()) {
        if (host_socket_wait(listener_, HOST_WAIT_READ, 50) <= 0)
            continue;
        HostSocket client = host_socket_accept(listener_);
        if (client == HOST_INVALID_SOCKET)
            continue;
        HostSocket kernel = host_socket_tcp();
        // A client that cannot be paired is dropped before accepted_ is raised, so index 0 is the
        // first connection that reached the kernel.
        if (kernel == HOST_INVALID_SOCKET || host_socket_connect(kernel, &kernel_) != 0) {
            host_socket_close(kernel);
            host_socket_close(client);
            continue;
        }
        host_socket_set_nodelay(client, 1);
        host_socket_set_nodelay(kernel, 1);
        std::lock_guard<std::mutex> lock(mutex_);
        auto link = std::make_unique<Link>();
        link->ends[TO_KERNEL] = client;
        link->ends[TO_CLIENT] = kernel;
        link->index = accepted_.fetch_add(1);
        // The pointer stays good when links_ grows, since only the unique_ptrs move, not the Link.
        Link *l = link.get();
        links_.push_back(std::move(link));
        threads_.emplace_back([this, l] { pump(l, TO_KERNEL); });
        threads_.emplace_back([this, l] { pump(l, TO_CLIENT); });
    }
}

void Relay::cut(Link *link)
{
    // Both pumps may get here; the exchange lets only the first one shut the ends down.
    if (link->cut.exchange(true))
        return;
    host_socket_shutdown_send(link->ends[0]);
    host_socket_shutdown_send(link->ends[1]);
}

void Relay::pump(Link *link, Direction d)
{
    HostSocket from = link->ends[d], to = link->ends[1 - d];
    // Each pump gets its own repeatable sequence: with seed 1, link 0 uses 4 and 5, link 1 uses 6
    // and 7.
    std::mt19937 random(options_.seed * 4 + (unsigned)link->index * 2 + (unsigned)d);
    std::uniform_int_distribution<int> pieceSize(1, options_.maxPiece);
    std::uniform_int_distribution<int> pause(options_.minPauseMs, std::max(options_.minPauseMs, options_.maxPauseMs));
    unsigned char buffer[4096];
    while (!stop_.load()) {
        // A cut overrides a hold, so the pump goes on reading and discards what still arrives.
        if (held_[d].load() && !link->cut.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        int ready = host_socket_wait(from, HOST_WAIT_READ | HOST_WAIT_URGENT, 50);
        if (ready < 0)
            break;
        if (ready == 0)
            continue;
        if (ready & HOST_WAIT_URGENT) {
            unsigned char b;
            if (host_socket_recv(from, &b, 1, HOST_SOCK_URGENT) == 1) {
                if (!link->cut.load() && host_socket_send(to, &b, 1, HOST_SOCK_URGENT) == 1) {
                    forwarded_[d].fetch_add(1);
                    urgent_[d].fetch_add(1);
                }
                continue;
            }
            // Without this sleep, an urgent mark whose byte cannot be read would make the wait
            // return at once, over and over.
            if (!(ready & HOST_WAIT_READ)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
        }
        ptrdiff_t n = host_socket_recv(from, buffer, sizeof buffer, 0);
        if (n == HOST_SOCK_WOULDBLOCK)
            continue;
        if (n <= 0) {
            // Passes on the end of this stream only; the opposite direction has its own pump and
            // may continue.
            if (!link->cut.load())
                host_socket_shutdown_send(to);
            break;
        }
        for (ptrdiff_t at = 0; at < n && !link->cut.load();) {
            int64_t piece = pieceSize(random);
            if (piece > n - at)
                piece = n - at;
            // With 3 bytes of budget left, a piece of 5 shrinks to 3, the remainder becomes 0 and
            // the link is cut. A budget of 0 sends nothing and cuts when the next bytes arrive.
            int64_t budget = link->index == 0 ? cutBudget_[d].load() : -1;
            if (budget >= 0 && piece > budget)
                piece = budget;
            if (piece > 0 && !SendAllOf(to, buffer + at, (size_t)piece))
                break;
            at += piece;
            forwarded_[d].fetch_add(piece);
            if (budget >= 0 && cutBudget_[d].fetch_sub(piece) - piece <= 0) {
                cut(link);
                break;
            }
            int ms = pause(random);
            if (ms > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
    }
}

int relay_kernel_port(const char *outputFile, int waitMs)
{
    static const char kBound[] = "Server bound on port ";
    // The file is tried before each sleep, so a waitMs of 0 still looks once and 30 looks four
    // times.
    for (int waited = 0; waited <= waitMs; waited += 10) {
        if (FILE *f = std::fopen(outputFile, "r")) {
            char line[128] = "";
            const bool read = std::fgets(line, sizeof line, f) != nullptr;
            std::fclose(f);
            if (read && std::strncmp(line, kBound, sizeof kBound - 1) == 0)
                return std::atoi(line + sizeof kBound - 1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}
