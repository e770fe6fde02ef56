/*
** GUI stream connections: the kernel sends one stream's requests on a
** connection of their own, which a thread of ours serves while the main
** thread may be anywhere (mexbridge's graphical mode serves "ZKR" so).
**
** The handlers build, parse and print expressions in the process-wide
** store, which the main thread uses too and which has no locks of its own.
** So the first registration makes one store lock: the embedder's side holds
** it from then on except while one of its threads waits for the kernel's
** next message in a loop (the only time the kernel can need the GUI
** thread's answer to go on), and the GUI thread takes it for each request.
** The answer goes out after the lock is given back.
**
** The embedder's side is whichever of its threads calls: an embedder may
** register on its main thread and evaluate on a worker. So the lock is no
** mutex owned by one thread but a flag under one: a waiting thread of the
** embedder's gives it up and takes it back, whichever thread took it first.
*/
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "connection/callbackloop.h"
#include "connection/client_request.h"
#include "connection/replyloop.h"
#include "core/dotm_writer.h"
#include "host/thread.h"

namespace {

std::mutex g_storeMutex;
std::condition_variable g_storeFree;
bool g_storeTaken; /* under g_storeMutex */
/* The embedder's side holds the store: changed only by that side, outside
   the GUI threads. */
std::atomic<bool> g_embedderHolds{false};
thread_local bool t_onGUIThread;

void TakeStore()
{
    std::unique_lock<std::mutex> hold(g_storeMutex);
    g_storeFree.wait(hold, [] { return !g_storeTaken; });
    g_storeTaken = true;
}

void GiveStore()
{
    {
        std::lock_guard<std::mutex> hold(g_storeMutex);
        g_storeTaken = false;
    }
    g_storeFree.notify_all();
}

/* Makes the lock at the first registration; the embedder's side holds it
   after. */
void HoldStore()
{
    if (g_embedderHolds.load())
        return;
    TakeStore();
    g_embedderHolds.store(true);
}

/* The GUI thread's hold for one request. */
class GUIRequestHold {
public:
    GUIRequestHold() { TakeStore(); }
    ~GUIRequestHold() { GiveStore(); }
    GUIRequestHold(const GUIRequestHold &) = delete;
    GUIRequestHold &operator=(const GUIRequestHold &) = delete;
};

struct GUIStreamParameter {
    HostSocket socket;
};

void AppendChar(void *user, int c) { static_cast<std::string *>(user)->push_back((char)c); }

/* The answer to name(arguments): the handler's result as .m text, or "". */
std::string Answer(const char *name, const char *arguments)
{
    GUIRequestHold hold;
    std::string out;
    try {
        StreamHandler handler = LookUpStreamHandler(nullptr, name != nullptr ? name : "");
        if (handler == nullptr)
            return out;
        ALGEB result = handler(nullptr, ParseStreamPayload(nullptr, arguments));
        if (result != 0 && PrintDotM(result, AppendChar, nullptr, INT32_MAX, DOTM_ATTR_NAMES, 0, 0, 0, &out) < 0)
            out.clear();
    } catch (...) {
        out.clear();
    }
    return out;
}

uint32_t GUIStreamThread(void *parameter)
{
    HostSocket s = static_cast<GUIStreamParameter *>(parameter)->socket;
    delete static_cast<GUIStreamParameter *>(parameter);
    t_onGUIThread = true;
    for (;;) {
        int tag = RecvByte(s) & 0xff;
        if (tag == TAG_GUI_END || tag == TAG_FATAL)
            break;
        if (tag != TAG_STREAM_REQUEST)
            continue;
        char *name = nullptr, *arguments = nullptr;
        bool read = RecvString(s, &name, nullptr) && RecvString(s, &arguments, nullptr);
        std::string answer = read ? Answer(name, arguments) : std::string();
        std::free(name);
        std::free(arguments);
        if (!read || SendString(s, answer.c_str(), (int32_t)answer.size() + 1) != 1)
            break;
    }
    host_socket_close(s);
    return 0;
}

} // namespace

StoreUnlockedWhileWaiting::StoreUnlockedWhileWaiting()
    : released_(!t_onGUIThread && g_embedderHolds.load())
{
    if (released_) {
        g_embedderHolds.store(false);
        GiveStore();
    }
}

StoreUnlockedWhileWaiting::~StoreUnlockedWhileWaiting()
{
    if (released_) {
        TakeStore();
        g_embedderHolds.store(true);
    }
}

extern "C" intptr_t TavixClientRegisterGUIStreamCallBack(TavixKernel *k, const char *name, StreamHandler handler)
{
    HoldStore();
    AddStreamHandler(nullptr, name, handler);
    clientapi::Request r(k, OP_REGISTER_GUI_STREAM);
    r.Text(name != nullptr ? name : "");
    if (!r.Send())
        return 0;
    HostSocket second = ConnectSocket(&k->address, nullptr);
    int reply = 0;
    if (!r.ReplyByte(&reply) || second == HOST_INVALID_SOCKET) {
        if (second != HOST_INVALID_SOCKET)
            host_socket_close(second);
        return reply;
    }
    SetSocketBlocking(second);
    GUIStreamParameter *parameter = new GUIStreamParameter{second};
    intptr_t thread = host_thread_start(GUIStreamThread, parameter);
    if (thread == 0) {
        delete parameter;
        host_socket_close(second);
    }
    return thread;
}
