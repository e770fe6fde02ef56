/*
** GUI stream connections: the kernel sends one stream's requests on a
** connection of their own, which a thread of ours serves while the main
** thread may be anywhere (mexbridge's graphical mode serves "ZKR" so).
**
** The handlers build, parse and print expressions in the process-wide
** store, which the main thread uses too and which has no locks of its own.
** So the first registration makes one store lock: the registering thread
** holds it from then on except while it waits for the kernel's next message
** in a loop (the only time the kernel can need the GUI thread's answer to go
** on), and the GUI thread takes it for each request. The answer goes out
** after the lock is given back.
*/
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "connection/callbackloop.h"
#include "connection/client_request.h"
#include "connection/replyloop.h"
#include "core/dotm_writer.h"
#include "host/thread.h"

namespace {

std::mutex g_storeLock;
std::atomic<bool> g_storeLocked{false};
std::atomic<std::thread::id> g_storeOwner;

/* Makes the lock at the first registration; the caller holds it after. */
void HoldStore()
{
    if (g_storeLocked.load()) {
        if (g_storeOwner == std::this_thread::get_id())
            return;
    }
    g_storeLock.lock();
    g_storeOwner = std::this_thread::get_id();
    g_storeLocked.store(true);
}

struct GUIStreamParameter {
    HostSocket socket;
};

void AppendChar(void *user, int c) { static_cast<std::string *>(user)->push_back((char)c); }

/* The answer to name(arguments): the handler's result as .m text, or "". */
std::string Answer(const char *name, const char *arguments)
{
    std::lock_guard<std::mutex> hold(g_storeLock);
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
    : released_(g_storeLocked.load() && g_storeOwner == std::this_thread::get_id())
{
    if (released_)
        g_storeLock.unlock();
}

StoreUnlockedWhileWaiting::~StoreUnlockedWhileWaiting()
{
    if (released_)
        g_storeLock.lock();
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
