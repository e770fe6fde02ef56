// The status poll reading arbitrary bytes as a kernel's stream over a
// loopback connection, the bytes arriving in pieces the input chooses, with
// interrupts and answers from the front end in between: it never crashes or
// spins, every poll gives one of the four states, every result it reports is
// INTERFACE_name(sequence), a dead kernel stays dead, and once the stream
// ends the poll settles on idle or dead.
//
// The input is a series of pieces, each a control byte and then up to 32
// bytes of the stream:
//   bits 0-4  the piece's length less one
//   bit 5     TavixInterrupt before the piece
//   bit 6     answer the request last delivered, if any, before the piece
//   bit 7     poll only once after the piece, else until nothing changes
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <cstring>

#include "connection/evaluate.h"
#include "connection/replyloop.h"
#include "connection/status_poll.h"
#include "core/constants.h"
#include "core/memarea.h"
#include "core/uniquetab.h"
#include "tests/connection/replyloop_script.h"
#include "tests/fuzz/fuzz_loopback.h"

namespace {

void CheckResult(ALGEB r)
{
    if (!IsNodeOfType(r, FUNCTION) || !IsNodeOfType(DAGElem(r, 1), NAME) ||
        std::strncmp(NodeText(DAGElem(r, 1)), "INTERFACE_", 10) != 0 || !IsNodeOfType(DAGElem(r, 2), EXPSEQ))
        abort();
}

/* One poll, checked; a result is fetched. */
int PollOnce(TavixKernel *k, bool *dead)
{
    int status = TavixServerStatus(k);
    if (status < KERNEL_IDLE || status > KERNEL_DEAD || (*dead && status != KERNEL_DEAD))
        abort();
    *dead = status == KERNEL_DEAD;
    if (status == KERNEL_RESULT_READY) {
        ALGEB r = GetResult(k);
        CheckResult(r);
        if (GetResult(k) != 0)
            abort();
    }
    return status;
}

/* Polls until a poll leaves the state as it found it (busy with nothing new,
   idle or dead); a stream of finite length must get there. */
int PollOut(TavixKernel *k, bool *dead)
{
    for (int i = 0; i < 200000; i++) {
        int status = PollOnce(k, dead);
        if (status != KERNEL_RESULT_READY)
            return status;
    }
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool started = false;
    if (!started) {
        CreateDAGArea();
        InitializeOpenTavixAPI();
        started = true;
    }
    // The client's own bytes (answers, acknowledgements) must fit what the
    // connection holds unread.
    if (size < 1 || size > 20000)
        return 0;
    HostSocket client, peer;
    if (!FuzzConnect(&client, &peer))
        abort();
    TavixKernel *k = replyscript::NewScriptedKernel(client);
    if (TavixEvaluateDAG(k, GetNULL(), 1, 0, nullptr, nullptr, nullptr) != 0)
        abort();
    bool dead = false;
    size_t at = 0;
    while (at < size) {
        uint8_t control = data[at++];
        size_t n = (control & 31u) + 1;
        if (n > size - at)
            n = size - at;
        if (control & 32)
            TavixInterrupt(k, nullptr);
        if ((control & 64) && k->lastTag == TAG_STREAM_REQUEST)
            TavixSendStreamDAGResult(k, GetNULL());
        if (n > 0 && SendAll(peer, data + at, (int64_t)n) != 0)
            abort();
        at += n;
        if (control & 128)
            PollOnce(k, &dead);
        else
            PollOut(k, &dead);
    }
    // The end of the stream: whatever was left half read, the poll must end
    // up idle or dead, never busy for ever.
    if (host_socket_shutdown_send(peer) != 0)
        abort();
    for (int round = 0;; round++) {
        int status = PollOut(k, &dead);
        if (status == KERNEL_IDLE || status == KERNEL_DEAD)
            break;
        if (round > 1000)
            abort();
        host_socket_wait(client, HOST_WAIT_READ, 10);
    }
    FreeTavixKernel(k);
    host_socket_close(client);
    host_socket_close(peer);
    if (TotalSizeDAGArea() > 4000000) {
        FreeDAGArea();
        InitializeOpenTavixAPI();
    }
    return 0;
}
