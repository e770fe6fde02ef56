// The callback loop reading arbitrary bytes as a kernel's messages during an
// embedder's evaluations over a loopback connection: no message crashes,
// leaks what it read or hangs the loop (the stream ends where the input
// does), and a loop that cannot follow the stream leaves the kernel dead.
// The result handler's streams and a count-form stream handler are in
// place, as they are for an embedder; callbacks answer every request.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "connection/callbackloop.h"
#include "connection/client_api.h"
#include "connection/resulthandler.h"
#include "core/constants.h"
#include "core/memarea.h"
#include "core/uniquetab.h"
#include "tests/connection/replyloop_script.h"
#include "tests/fuzz/fuzz_loopback.h"

namespace {

void Text(void *, int, const char *text)
{
    if (text == nullptr)
        abort();
    (void)strlen(text);
}
char *Line(void *, int) { return const_cast<char *>("line"); }
char *Answer(void *, const char *text)
{
    (void)strlen(text);
    return nullptr;
}
char *Stream(void *, const char *, int nargs, char **args)
{
    for (int i = 0; i < nargs; i++)
        (void)strlen(args[i]);
    return const_cast<char *>("answer");
}
ALGEB Zkr(void *, ALGEB) { return strinstall("ok"); }

/* Text-mode help works on the machine's help files, and writes them for some
   requests: arbitrary requests stay off the disk here. Its lines still go
   through the record's line sink. */
void Help(ALGEB, HelpOutputProc output, HelpCompanionProc, int64_t, void *data)
{
    for (const char *p = "help line\n"; *p != '\0' && output != nullptr; p++)
        output(data, *p);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool started = false;
    if (!started) {
        started = true;
        CreateDAGArea();
        InitializeOpenTavixAPI();
        InitializeKernelResultHandler(1);
        AddStreamHandler(nullptr, "ZKR", Zkr);
        ClientTTYHelp = Help;
    }
    // Answers go unread until the end: the input keeps them within what the
    // connection holds.
    if (size > 20000)
        return 0;
    HostSocket client, peer;
    if (!FuzzConnect(&client, &peer))
        abort();
    if ((size > 0 && SendAll(peer, data, (int64_t)size) != 0) || host_socket_shutdown_send(peer) != 0)
        abort();
    TavixKernel *k = replyscript::NewScriptedKernel(client);
    k->helpOutput = HelpTextLineSink;
    CallBackVector v = {};
    v.textCallBack = Text;
    v.readLineCallBack = Line;
    v.callBackCallBack = Answer;
    v.streamCallBack = Stream;
    *k->callbacks = v;
    for (int i = 0; i < 4 && k->state != KERNEL_DEAD; i++)
        TavixClientEvaluate(k, "x:", nullptr);
    TavixClientEvalProcedure(k, 0x40, 0x48);
    if (k->busy != 0)
        abort();
    FreeTavixKernel(k);
    host_socket_close(client);
    host_socket_close(peer);
    if (TotalSizeDAGArea() > 4000000) {
        FreeDAGArea();
        InitializeOpenTavixAPI();
    }
    return 0;
}
