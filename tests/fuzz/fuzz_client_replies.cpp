// The client API reading arbitrary bytes as a kernel's replies to a fixed
// sequence of every call over a loopback connection: no call crashes, writes
// past what its caller gave it (a bounds array of 126 words, an address
// buffer of 32 bytes, a settings block) or hangs (the replies end where the
// input does), and a call that finds the connection broken leaves it dead.
//
// The first two bytes give the length of the part that answers the module
// details request on its second connection; the rest answers on the main one.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "connection/client_api.h"
#include "core/constants.h"
#include "core/memarea.h"
#include "core/uniquetab.h"
#include "tests/connection/replyloop_script.h"
#include "tests/fuzz/fuzz_loopback.h"

namespace {

HostSocket Listen(HostSockAddr *address)
{
    HostSocket listener = FuzzListen(address, 8);
    if (listener == HOST_INVALID_SOCKET)
        abort();
    return listener;
}

/* The kernel's side of module details: accepts each second connection and
   answers it with the bytes the current input gives it. */
class ModuleDetailsPeer {
public:
    ModuleDetailsPeer() : listener_(Listen(&address_)), thread_([this] { Serve(); }) { thread_.detach(); }
    const HostSockAddr &Address() const { return address_; }
    void Answer(const std::string &bytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answer_ = bytes;
    }

private:
    void Serve()
    {
        for (;;) {
            HostSocket c = host_socket_accept(listener_);
            if (c == HOST_INVALID_SOCKET)
                continue;
            std::string answer;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                answer = answer_;
            }
            if (!answer.empty())
                SendAll(c, answer.data(), (int64_t)answer.size());
            host_socket_shutdown_send(c);
            // What the client sent is read to its end, so that closing does
            // not reset the answer away.
            char scrap[4096];
            while (host_socket_wait(c, HOST_WAIT_READ, 2000) > 0 && host_socket_recv(c, scrap, sizeof scrap, 0) > 0) {
            }
            host_socket_close(c);
        }
    }
    HostSockAddr address_;
    HostSocket listener_;
    std::mutex mutex_;
    std::string answer_;
    std::thread thread_;
};

void Text(void *, int, const char *) {}

/* Every call once, in a fixed order; each result is used the way a caller
   would use it (texts and arrays read and freed). */
void CallEverything(TavixKernel *k)
{
    const ALGEB w = 0x40, v = 0x48;
    const ALGEB vals[3] = {8, 16, 24};
    free(TavixClientTavixToString(k, w));
    TavixClientToTavixInteger(k, -5);
    TavixClientToTavixInteger64(k, 5);
    TavixClientToTavixFloat(k, 0.5);
    TavixClientToTavixName(k, "n", 1);
    TavixClientToTavixNULL(k);
    TavixClientToTavixString(k, "s");
    TavixClientToTavixComplexFloat(k, w, v);
    TavixClientTavixToComplexFloat64(k, w);
    TavixClientTavixToFloat64(k, w);
    TavixClientTavixToInteger64(k, w);
    TavixClientTavixToM_INT(k, w);
    TavixClientNumArgs(k, w);
    TavixClientIsProperty(k, w, TAVIX_PROPERTY_LIST);
    TavixClientGetTavixID(k, w);
    char *address = static_cast<char *>(malloc(TAVIX_ADDRESS_TEXT_SIZE));
    if (TavixClientAddressOf(k, w, address) != nullptr && strlen(address) >= TAVIX_ADDRESS_TEXT_SIZE)
        abort();
    free(address);
    TavixClientStartGUI(k);
    GetRUnit0(k);
    TavixClientError1(k, "e", w);
    TavixClientSafeSprintf(k, "%a", w, v, 0, 0, 0, 0, 0, 0, 0, 0);
    TavixClientALGEB_Printf(k, "%a", 3, vals);
    TavixClientCreateALGEB(k, FUNCTION, 2, vals);
    TavixClientCreateList(k, 3, vals);
    int32_t n = -1;
    ALGEB *elems = TavixClientGetElems(k, w, &n);
    if ((elems == nullptr && n != 0) || n < 0)
        abort();
    ALGEB sum = 0;
    for (int32_t i = 0; i < n; i++) // every element the count promises is there
        sum += elems[i];
    free(elems);
    TavixClientGCProtect(k, sum);
    SWORD *bounds = static_cast<SWORD *>(malloc(sizeof(SWORD) * RTABLE_MAX_BOUND_WORDS));
    TavixClientRTableBounds(k, w, bounds);
    free(bounds);
    TavixClientRTableUpperBound(k, w, 1);
    RTableSettings settings, copy;
    TavixClientRTableGetDefaults(k, &settings);
    copy = settings;
    if (TavixClientRTableGetSettings(k, &copy, w) == 0 && memcmp(&copy, &settings, sizeof copy) != 0)
        abort();
    settings.numDimensions = 1;
    const SWORD two[2] = {1, 2};
    TavixClientRTableCreateFromALGEB(k, &settings, w, two);
    TavixClientRTableCreateFromDataBlock(k, &settings, two, "0123456789abcdef", 5);
    free(TavixClientRTableData(k, w));
    TavixClientRTableCopy(k, &settings, w);
    TavixClientRTableZipReIm(k, &settings, w, v);
    free(TavixClientAppendFeature(k, "a", nullptr, "c", ""));
    free(TavixletInitialize(k, "let"));
    CallBackVector *vector = static_cast<CallBackVector *>(calloc(1, sizeof(CallBackVector)));
    vector->textCallBack = Text;
    char *refusal = RegisterCallbacks(k, vector);
    if (refusal != nullptr) {
        if (k->callbacks == vector)
            abort();
        free(vector);
        free(refusal);
    }
    TavixClientRegisterRestartCallBack(k, nullptr);
    GetModuleDetails(k, GetNULL(), 1);
    TavixClientTavixToInteger64(k, v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ModuleDetailsPeer *second;
    if (!second) {
        CreateDAGArea();
        InitializeOpenTavixAPI();
        second = new ModuleDetailsPeer();
    }
    // The input must fit what the connection holds unread.
    if (size < 2 || size > 60000)
        return 0;
    size_t split = ((size_t)data[0] << 8 | data[1]) % (size - 1);
    second->Answer(std::string(reinterpret_cast<const char *>(data) + 2, split));

    HostSocket client, peer;
    if (!FuzzConnect(&client, &peer))
        abort();
    if (SendAll(peer, data + 2 + split, (int64_t)(size - 2 - split)) != 0 || host_socket_shutdown_send(peer) != 0)
        abort();
    TavixKernel *k = replyscript::NewScriptedKernel(client);
    k->address = second->Address();
    CallEverything(k);
    FreeTavixKernel(k);
    host_socket_close(client);
    host_socket_close(peer);
    if (TotalSizeDAGArea() > 4000000) {
        FreeDAGArea();
        InitializeOpenTavixAPI();
    }
    return 0;
}
