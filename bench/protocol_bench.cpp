// The kernel wire protocol over loopback (127.0.0.1), each figure beside a
// plain send/recv doing the same transfer of the same bytes in the same run:
//   - round trips of a small .m frame (send, echo by the peer, receive);
//   - throughput of a 100 MB string.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/loopback_link.h"
#include "connection/protocol.h"
#include "core/constants.h"
#include "core/hashtab.h"
#include "core/longstring.h"
#include "core/memarea.h"
#include "core/uniquetab.h"
#include "host/socket.h"

namespace {

/* A small statement as tavixterm sends them: a few names, numbers and a string. */
ALGEB small_expression()
{
    return new4(HDR(EXPSEQ), naminstall("x"), ImmInt(12345), strinstall("hello, kernel"));
}

// Must run before small_expression, which installs a name and a string.
void start_expressions()
{
    CreateDAGArea();
    lumoEngineState.nametab = NewUniqueTable();
    lumoEngineState.strtab = NewUniqueTable();
}

// Sends one frame and reads its echo in each iteration. The frame is a prefix byte, a four-byte
// length and the text, so RecvByte has to take the prefix before RecvString can read the length.
void BM_FrameRoundTrip(benchmark::State &state)
{
    start_expressions();
    ALGEB expr = small_expression();
    Link link;
    std::thread peer(echo_frames, link.peer);
    // Reused by every send. SendDAGFrame gets its address, so the pointer disposed of at the end
    // is the current one, whatever happened to it in between.
    char *buffer = NewLongString();
    const unsigned char prefix[1] = {0};
    for (auto _ : state) {
        if (SendDAGFrame(link.client, &buffer, expr, prefix, 1) != 0 || RecvByte(link.client) != 0) {
            state.SkipWithError("send failed");
            break;
        }
        char *text = nullptr;
        if (!RecvString(link.client, &text, nullptr)) {
            state.SkipWithError("receive failed");
            break;
        }
        benchmark::DoNotOptimize(text);
        // The received text belongs to the caller and is released in each round.
        std::free(text);
    }
    // Closing our end comes before the join: it ends the stream the echo thread reads from, and
    // the join would otherwise wait for a thread that still expects frames. The handle is then
    // marked invalid so that it is not used or closed again.
    host_socket_close(link.client);
    link.client = HOST_INVALID_SOCKET;
    peer.join();
    DisposeString(buffer);
    FreeDAGArea();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameRoundTrip)->UseRealTime();

void BM_RawRoundTripSameBytes(benchmark::State &state)
{
    start_expressions();
    // The very bytes SendDAGFrame puts on the wire, captured once.
    std::string bytes;
    {
        // One thread can send and then receive here because the frame is small enough to wait in
        // the socket buffers.
        Link capture;
        const unsigned char prefix[1] = {0};
        SendDAGFrame(capture.client, nullptr, small_expression(), prefix, 1);
        char head[5];
        raw_recv(capture.peer, head, 5);
        // The length is big-endian: the bytes 0, 0, 1, 2 give 258. The casts to unsigned char keep
        // a byte of 128 or more from being sign-extended where char is signed.
        size_t n = ((size_t)(unsigned char)head[1] << 24) | ((size_t)(unsigned char)head[2] << 16) |
                   ((size_t)(unsigned char)head[3] << 8) | (size_t)(unsigned char)head[4];
        bytes.assign(head, 5);
        // Growing the string keeps the five head bytes, and the rest of the frame is received
        // right behind them.
        bytes.resize(5 + n);
        raw_recv(capture.peer, &bytes[5], n);
    }
    // The frame is now held as plain bytes, so the loop needs no expressions.
    FreeDAGArea();
    Link link;
    std::thread peer(echo_frames, link.peer);
    std::string back(bytes.size(), '\0');
    for (auto _ : state) {
        if (!raw_send(link.client, bytes.data(), bytes.size()) ||
            !raw_recv(link.client, &back[0], back.size())) {
            state.SkipWithError("transfer failed");
            break;
        }
        benchmark::DoNotOptimize(back.data());
    }
    host_socket_close(link.client);
    link.client = HOST_INVALID_SOCKET;
    peer.join();
    state.SetItemsProcessed(state.iterations());
    state.counters["frame_bytes"] = (double)bytes.size();
}
BENCHMARK(BM_RawRoundTripSameBytes)->UseRealTime();

// Counts the terminating zero: the text has 99,999,999 characters, and c_str() supplies the last
// byte sent.
const int32_t kBigString = 100 * 1000 * 1000;

const std::string &big_text()
{
    static std::string text;
    if (text.empty()) {
        text.assign((size_t)kBigString - 1, 'a');
        // Puts a letter from 'b' to 'u' at every 4099th position, so the text is not uniform;
        // index 4099 gets 'u', as 4099 % 20 is 19.
        for (size_t i = 0; i < text.size(); i += 4099)
            text[i] = (char)('b' + i % 20);
    }
    return text;
}

void BM_StringThroughput(benchmark::State &state)
{
    const std::string &text = big_text();
    Link link;
    for (auto _ : state) {
        int sent = 0;
        // The sender needs its own thread: a string this large does not fit in the socket buffers,
        // so sending it before receiving on one thread would block for good. The join comes before
        // sent is read, so the two threads never touch it at once.
        std::thread sender([&] { sent = SendString(link.client, text.c_str(), kBigString); });
        char *got = nullptr;
        int ok = RecvString(link.peer, &got, nullptr);
        sender.join();
        if (!ok || sent != 1 || got == nullptr) {
            state.SkipWithError("transfer failed");
            break;
        }
        benchmark::DoNotOptimize(got);
        std::free(got);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)kBigString);
}
// Wall-clock time is used because part of the work happens in the sender thread, which the main
// thread's CPU time would leave out.
BENCHMARK(BM_StringThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawCopySameSize(benchmark::State &state)
{
    const std::string &text = big_text();
    Link link;
    for (auto _ : state) {
        // The receiver, like RecvString, takes a new buffer for each string.
        bool sent = false;
        std::thread sender([&] {
            // The same big-endian length as in a frame: 100,000,000 is 0x05F5E100, sent as 05, F5,
            // E1, 00.
            char length[4] = {(char)(kBigString >> 24), (char)(kBigString >> 16), (char)(kBigString >> 8),
                              (char)kBigString};
            sent = raw_send(link.client, length, 4) && raw_send(link.client, text.c_str(), kBigString);
        });
        char length[4];
        char *got = static_cast<char *>(std::malloc((size_t)kBigString + 1));
        bool ok = raw_recv(link.peer, length, 4) && raw_recv(link.peer, got, kBigString);
        sender.join();
        if (!ok || !sent) {
            state.SkipWithError("transfer failed");
            // The break skips the release at the end of the loop body, so the buffer is freed
            // here.
            std::free(got);
            break;
        }
        benchmark::DoNotOptimize(got);
        std::free(got);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)kBigString);
}
BENCHMARK(BM_RawCopySameSize)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
