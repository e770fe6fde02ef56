// The client API over loopback against a peer thread with canned replies,
// each figure beside a plain send/recv moving the same bytes through the
// same peer in the same run:
//   - TavixClientToTavixInteger, 10,000 calls (9 bytes out, a word back);
//   - TavixClientRTableCreateFromDataBlock at 1 MB and 100 MB of data;
//   - TavixClientRTableData at 1 MB and 100 MB (a fresh buffer each time, as
//     the call returns one).
// The peer reads each request whole and answers it; it does the same work
// for both sides.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/loopback_link.h"
#include "connection/client_api.h"
#include "connection/kernel.h"
#include "core/longstring.h"
#include "host/socket.h"

namespace {

/* Receives n bytes into a scratch buffer that is reused. */
bool raw_drop(HostSocket s, size_t n, std::vector<char> &scratch)
{
    // Takes the bytes in pieces no larger than scratch, so a request of any size needs only that
    // much memory. A count of zero succeeds without touching the socket; scratch must not be
    // empty, or n would never shrink.
    while (n > 0) {
        size_t piece = n < scratch.size() ? n : scratch.size();
        if (!raw_recv(s, scratch.data(), piece))
            return false;
        n -= piece;
    }
    return true;
}

/* A connection and a peer thread that reads `request` bytes and sends
   `reply` for each request until the client stops sending. */
struct Peer {
    // Declared first because the two sockets below are initialised from it, and destroyed last,
    // after the destructor has joined the thread that uses it.
    Link link;
    HostSocket client = link.client, kernel = link.peer;
    std::thread thread;
    Peer(size_t request, std::string reply)
    {
        // The thread keeps this pointer, so a Peer must stay where it was built. The reply is
        // moved into the closure and lives as long as the thread does.
        thread = std::thread([this, request, reply = std::move(reply)] {
            std::vector<char> scratch(1 << 20);
            // The request size must match exactly what the client sends: if it is too large, the
            // peer waits for more bytes while the client waits for its answer.
            while (raw_drop(kernel, request, scratch) && raw_send(kernel, reply.data(), reply.size())) {
            }
        });
    }
    ~Peer()
    {
        // Ending the client's sending side makes the peer's pending read fail, which ends its
        // loop. Joining before that would wait forever.
        host_socket_shutdown_send(client);
        thread.join();
    }
};

/* A record over the peer's connection, as the handshake leaves one. */
struct Record {
    TavixKernel *k;
    explicit Record(HostSocket s)
    {
        // Zeroed memory, so that the fields not set below start as zero or null.
        k = static_cast<TavixKernel *>(std::calloc(1, sizeof(TavixKernel)));
        k->kernelId = 1;
        k->socket = s;
        k->socketMode = 1;
        k->state = KERNEL_IDLE;
        k->lineBuffer = NewLongString();
    }
    ~Record() { FreeTavixKernel(k); }
};

std::string Word(uint64_t w)
{
    // Least significant byte first, whatever the host's order: 12345 (0x3039) becomes 39 30 and
    // six zero bytes.
    std::string b;
    for (int i = 0; i < 8; i++)
        b += (char)(w >> (8 * i));
    return b;
}

const std::string kIntegerRequest = std::string(1, (char)OP_TO_INTEGER) + Word(12345);

void BM_ToTavixInteger(benchmark::State &state)
{
    // The request is 9 bytes, the operation byte and one word. The canned reply is the value the
    // loop checks for.
    Peer peer(kIntegerRequest.size(), Word(0x28));
    Record r(peer.client);
    for (auto _ : state)
        if (TavixClientToTavixInteger(r.k, 12345) != 0x28) {
            state.SkipWithError("call failed");
            break;
        }
    state.SetItemsProcessed(state.iterations());
}
// Real time, because the peer thread does part of the work and the calling thread's CPU time would
// leave out the wait for it.
BENCHMARK(BM_ToTavixInteger)->Iterations(10000)->UseRealTime();

void BM_RawPingPongSameBytes(benchmark::State &state)
{
    Peer peer(kIntegerRequest.size(), Word(0x28));
    char reply[8];
    for (auto _ : state)
        if (!raw_send(peer.client, kIntegerRequest.data(), kIntegerRequest.size()) ||
            !raw_recv(peer.client, reply, sizeof reply)) {
            state.SkipWithError("transfer failed");
            break;
        }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawPingPongSameBytes)->Iterations(10000)->UseRealTime();

/* ---- data blocks ---- */

const std::string &Block(size_t bytes)
{
    // One block is kept and refilled only when another size is asked for, so a reference from an
    // earlier call then sees the new contents.
    static std::string data;
    if (data.size() != bytes) {
        data.assign(bytes, '\0');
        // The product alone repeats every 256 bytes; the shifted term moves the pattern on by one
        // every 4096, so byte 0 is 0 and byte 4096 is 1.
        for (size_t i = 0; i < bytes; i++)
            data[i] = (char)(i * 131 + (i >> 12));
    }
    return data;
}

struct DataBlockRequest {
    RTableSettings settings;
    SWORD bounds[2];
    std::string head; /* what precedes the data on the wire */
    explicit DataBlockRequest(size_t bytes)
    {
        TavixClientRTableGetDefaults(nullptr, &settings);
        settings.numDimensions = 1;
        settings.dataType = 6;
        bounds[0] = 1;
        // Eight bytes an element: 1 << 20 bytes give the bounds 1 to 131072.
        bounds[1] = (SWORD)(bytes / 8);
        unsigned char n[4];
        PutInt32BE(n, (int32_t)bytes);
        // The words go least significant byte first, but the closing byte count goes most
        // significant first. The length of this string also sets how much the peer reads, so it
        // must equal what the API call sends ahead of the data.
        head = std::string(1, (char)OP_RTABLE_FROM_DATA_BLOCK) + std::string(1, '\1') +
               std::string(reinterpret_cast<const char *>(&settings), sizeof settings) + Word(6) + Word(1) +
               Word((uint64_t)bounds[1]) + std::string(reinterpret_cast<char *>(n), 4);
    }
};

void BM_CreateFromDataBlock(benchmark::State &state)
{
    size_t bytes = (size_t)state.range(0);
    const std::string &data = Block(bytes);
    DataBlockRequest request(bytes);
    Peer peer(request.head.size() + bytes, Word(0x30));
    Record r(peer.client);
    for (auto _ : state)
        if (TavixClientRTableCreateFromDataBlock(r.k, &request.settings, request.bounds, data.data(), 6) != 0x30) {
            state.SkipWithError("call failed");
            break;
        }
    // Only the data is counted, not the head, here and in the raw counterpart.
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes);
}
BENCHMARK(BM_CreateFromDataBlock)->Arg(1 << 20)->Arg(100 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawSendSameBytes(benchmark::State &state)
{
    size_t bytes = (size_t)state.range(0);
    const std::string &data = Block(bytes);
    DataBlockRequest request(bytes);
    Peer peer(request.head.size() + bytes, Word(0x30));
    char reply[8];
    for (auto _ : state)
        if (!raw_send(peer.client, request.head.data(), request.head.size()) ||
            !raw_send(peer.client, data.data(), bytes) || !raw_recv(peer.client, reply, 8)) {
            state.SkipWithError("transfer failed");
            break;
        }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes);
}
BENCHMARK(BM_RawSendSameBytes)->Arg(1 << 20)->Arg(100 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string DataReply(size_t bytes)
{
    unsigned char n[4];
    PutInt32BE(n, (int32_t)bytes);
    // A zero byte, the byte count, then a copy of the block; for 1 << 20 bytes the count is 00 10
    // 00 00.
    return std::string(1, '\0') + std::string(reinterpret_cast<char *>(n), 4) + Block(bytes);
}

void BM_RTableData(benchmark::State &state)
{
    size_t bytes = (size_t)state.range(0);
    // Nine bytes are the operation byte and the word 0x40, as the raw side below spells out.
    Peer peer(9, DataReply(bytes));
    Record r(peer.client);
    for (auto _ : state) {
        void *data = TavixClientRTableData(r.k, 0x40);
        if (data == nullptr) {
            state.SkipWithError("call failed");
            break;
        }
        benchmark::DoNotOptimize(data);
        // The caller owns the returned buffer, so it is released within the iteration.
        std::free(data);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes);
}
BENCHMARK(BM_RTableData)->Arg(1 << 20)->Arg(100 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawReceiveSameBytes(benchmark::State &state)
{
    size_t bytes = (size_t)state.range(0);
    Peer peer(9, DataReply(bytes));
    const std::string request = std::string(1, (char)OP_RTABLE_DATA) + Word(0x40);
    for (auto _ : state) {
        char head[5];
        // Allocated inside the loop so that this side also pays for a fresh buffer. The first five
        // bytes of the reply go to head, and the data is received straight into its place.
        char *data = static_cast<char *>(std::malloc(bytes + 1));
        if (!raw_send(peer.client, request.data(), request.size()) || !raw_recv(peer.client, head, 5) ||
            !raw_recv(peer.client, data, bytes)) {
            std::free(data);
            state.SkipWithError("transfer failed");
            break;
        }
        benchmark::DoNotOptimize(data);
        std::free(data);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes);
}
BENCHMARK(BM_RawReceiveSameBytes)->Arg(1 << 20)->Arg(100 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
