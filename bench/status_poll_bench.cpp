// The status poll's two costs, each printed beside its anchor in one run:
//
// - Collecting a 10 MB PRINT payload by polls in a tight loop (the frame
//   gathered piece by piece across calls, then read as .m) against a
//   blocking RecvByte and RecvString of the same bytes, and against those
//   plus reading the payload as .m, which the poll does too. A thread of
//   this program plays the kernel over loopback. Five rounds of each,
//   interleaved; the best of each is compared. Target: the poll at 80 % or
//   more of the RecvString rate.
// - The processor time of 10 s of idle polls at 1 kHz (a front end's timer),
//   as a share of one core, beside the same timer without polls. Target:
//   under 2 %.
// Usage: status_poll_bench [IDLE_SECONDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "connection/evaluate.h"
#include "connection/replyloop.h"
#include "connection/status_poll.h"
#include "core/constants.h"
#include "core/dotm_writer.h"
#include "core/longstring.h"
#include "core/memarea.h"
#include "core/uniquetab.h"

namespace {

using Clock = std::chrono::steady_clock;
const size_t kPayloadBytes = 10u << 20;
const int kRounds = 5;

bool Connect(HostSocket *client, HostSocket *peer)
{
    host_socket_startup();
    HostSockAddr address;
    if (!host_resolve_ipv4("127.0.0.1", 0, &address))
        return false;
    HostSocket listener = host_socket_listen(&address, 1);
    if (listener == HOST_INVALID_SOCKET)
        return false;
    host_resolve_ipv4("127.0.0.1", host_socket_local_port(listener), &address);
    *client = host_socket_tcp();
    bool ok = host_socket_connect(*client, &address) == 0;
    *peer = ok ? host_socket_accept(listener) : HOST_INVALID_SOCKET;
    host_socket_close(listener);
    return ok && *peer != HOST_INVALID_SOCKET;
}

/* PRINT(EXPSEQ(STRING of about 10 MB)) as the kernel sends it. */
std::string PrintMessage()
{
    std::string text(kPayloadBytes, 'a');
    for (size_t i = 0; i < text.size(); i += 61)
        text[i] = (char)('b' + i % 23);
    ALGEB payload = new2(HDR(EXPSEQ), strinstall(text.c_str()));
    std::string dotm;
    PrintDotM(
        payload, [](void *user, int c) { static_cast<std::string *>(user)->push_back((char)c); }, nullptr,
        INT32_MAX, DOTM_ATTR_NAMES, 0, 0, 0, &dotm);
    std::string m(1, (char)TAG_PRINT);
    unsigned char n[4];
    PutInt32BE(n, (int32_t)dotm.size() + 1);
    m.append(reinterpret_cast<char *>(n), 4);
    m += dotm;
    m += '\0';
    return m;
}

/* Seconds to take one message with read, the kernel's thread writing it. */
template <typename Read> double Timed(HostSocket peer, const std::string &message, Read read)
{
    std::thread kernel([&] { SendAll(peer, message.data(), (int64_t)message.size()); });
    auto start = Clock::now();
    bool ok = read();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    kernel.join();
    if (!ok) {
        std::fprintf(stderr, "the message did not arrive whole\n");
        std::exit(1);
    }
    return seconds;
}

double ProcessSeconds()
{
    return (double)std::clock() / CLOCKS_PER_SEC;
}

} // namespace

int main(int argc, char **argv)
{
    double idleSeconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    CreateDAGArea();
    InitializeOpenTavixAPI();
    HostSocket client, peer;
    if (!Connect(&client, &peer)) {
        std::fprintf(stderr, "no loopback connection\n");
        return 1;
    }
    TavixKernel *k = static_cast<TavixKernel *>(std::calloc(1, sizeof(TavixKernel)));
    k->kernelId = 1;
    k->socket = client;
    k->lineBuffer = NewLongString();
    std::strcpy(k->nullText, "6\"");
    const std::string message = PrintMessage();
    std::printf("payload: %zu bytes of .m\n", message.size() - 5);

    double best[3] = {1e9, 1e9, 1e9};
    for (int round = 0; round < kRounds; round++) {
        // The poll: non-blocking, called until it has the result.
        SetSocketNonBlocking(client);
        k->state = KERNEL_BUSY;
        k->pollPhase = 0;
        best[0] = std::min(best[0], Timed(peer, message, [&] {
                               int status;
                               while ((status = TavixServerStatus(k)) == KERNEL_BUSY) {
                               }
                               return status == KERNEL_RESULT_READY && GetResult(k) != 0;
                           }));
        // The anchor: one blocking read of the same bytes; then with the
        // payload read as .m as well.
        SetSocketBlocking(client);
        for (int parse = 0; parse < 2; parse++) {
            best[1 + parse] = std::min(best[1 + parse], Timed(peer, message, [&] {
                                           char *text = nullptr;
                                           bool ok = RecvByte(client) == TAG_PRINT &&
                                                     RecvString(client, &text, nullptr);
                                           if (ok && parse)
                                               ok = ParseStreamPayload(nullptr, text) != 0;
                                           std::free(text);
                                           return ok;
                                       }));
        }
        FreeDAGArea();
        InitializeOpenTavixAPI();
    }
    const double mb = (double)message.size() / (1 << 20);
    std::printf("collect by polls               %8.1f MB/s\n", mb / best[0]);
    std::printf("blocking RecvString (anchor)   %8.1f MB/s   poll at %.0f %% (target >= 80 %%)\n", mb / best[1],
                100.0 * best[1] / best[0]);
    std::printf("RecvString + .m reading        %8.1f MB/s   poll at %.0f %%\n", mb / best[2],
                100.0 * best[2] / best[0]);

    // Idle: a timer at 1 kHz polls a kernel that says nothing; beside it the
    // same timer without the poll, which is what the loop costs anyway.
    SetSocketNonBlocking(client);
    k->state = KERNEL_IDLE;
    for (int poll = 1; poll >= 0; poll--) {
        long polls = 0;
        double cpuStart = ProcessSeconds();
        auto start = Clock::now(), next = start;
        while (Clock::now() - start < std::chrono::duration<double>(idleSeconds)) {
            if (poll && TavixServerStatus(k) != KERNEL_IDLE) {
                std::fprintf(stderr, "the idle kernel did not stay idle\n");
                return 1;
            }
            polls++;
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
        double wall = std::chrono::duration<double>(Clock::now() - start).count();
        double cpu = ProcessSeconds() - cpuStart;
        std::printf("%s %ld ticks in %.1f s, %.3f s of processor time = %.2f %% of a core%s\n",
                    poll ? "idle polls at 1 kHz:        " : "the 1 kHz timer alone (anchor):", polls, wall, cpu,
                    100.0 * cpu / wall, poll ? " (target < 2 %)" : "");
    }
    host_socket_close(peer);
    host_socket_close(client);
    return 0;
}
