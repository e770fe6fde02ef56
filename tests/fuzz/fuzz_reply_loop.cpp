// The reply loop reading arbitrary bytes as a kernel's stream over a loopback
// connection: it never crashes, never hangs (the stream ends where the input
// does), always ends with the record no longer busy, and leaves the
// expression areas and tables as it found them whatever its handlers do.
//
// The first byte chooses the front end:
//   bit 0  a command-line interface (a message area of its own per message)
//   bit 1  no stream table at all (GET and SET served from the interface
//          variables) instead of a recording table that echoes requests
//   bit 2  an interrupt poll, which says yes when bit 3 is set
//   bit 4  the WARN handler throws
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <stdexcept>
#include <string>

#include "connection/ifvars.h"
#include "connection/interface_version.h"
#include "connection/replyloop.h"
#include "core/constants.h"
#include "core/hashtab.h"
#include "core/memarea.h"
#include "core/uniquetab.h"
#include "tests/connection/replyloop_script.h"
#include "tests/fuzz/fuzz_loopback.h"

namespace {

bool g_throwOnWarn;

ALGEB Echo(void *, const char *name, ALGEB args)
{
    if (g_throwOnWarn && name[0] == 'W' && std::string(name) == "WARN")
        throw std::runtime_error("handler failed");
    return args;
}

int PollYes() { return 1; }
int PollNo() { return 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool started = false;
    static StreamTable *table;
    if (!started) {
        CreateDAGArea();
        InitializeOpenTavixAPI();
        table = NewStreamTable(16);
        SetGenericStreamHandler(table, Echo);
        started = true;
    }
    // The input must fit what the connection holds unread, and a request to
    // set the echo file would create files named by the input.
    if (size < 1 || size > 60000 || std::string(reinterpret_cast<const char *>(data), size).find("echofile") !=
                                        std::string::npos)
        return 0;
    const uint8_t mode = data[0];
    SetInterfaceVersion((mode & 1) ? "Command-line Interface, fuzz" : "Embedded Interface, fuzz");
    ForgetShouldFreeDisplayedDAGS();
    g_throwOnWarn = (mode & 16) != 0;
    StreamTable *saved = DefaultStreamTable;
    StreamTable *use = table;
    if (mode & 2) {
        DefaultStreamTable = nullptr;
        use = nullptr;
    }
    QueryInterruptProc poll = (mode & 4) ? ((mode & 8) ? PollYes : PollNo) : nullptr;

    HostSocket client, peer;
    if (!FuzzConnect(&client, &peer))
        abort();
    if (SendAll(peer, data + 1, (int64_t)size - 1) != 0 || host_socket_shutdown_send(peer) != 0)
        abort();

    TavixKernel *k = replyscript::NewScriptedKernel(client);
    int depth = localMemStackDepth();
    ALGEB names = getNametab(), strings = getStrtab(), put = puttab;
    try {
        ProcessDAGReplies(k, use, nullptr, poll);
    } catch (const std::runtime_error &) {
    }
    if (k->busy != 0 || localMemStackDepth() != depth || getNametab() != names || getStrtab() != strings ||
        puttab != put)
        abort();

    FreeTavixKernel(k);
    host_socket_close(client);
    host_socket_close(peer);
    DefaultStreamTable = saved;
    initializeLumoVariables(nullptr, nullptr);
    if (TotalSizeDAGArea() > 4000000) {
        FreeDAGArea();
        InitializeOpenTavixAPI();
    }
    return 0;
}
