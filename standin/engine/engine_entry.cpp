// The engine's entry points as kernhost drives them, with the knobs that make
// each start-up step fail on purpose and the log of every call.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>

#include "connection/protocol.h"
#include "core/constants.h"
#include "core/memarea.h"
#include "host/inherited_pipe.h"
#include "host/utf8.h"
#include "standin/engine/engine_eval.h"
#include "standin/engine/engine_state.h"

StandinEngine g_engine;

// An unset variable and one set to nothing both come back as an empty string, so callers treat the
// two alike. The prefix is added here: the knob "LOG" is read from TAVIX_STANDIN_LOG.
std::string StandinKnob(const char *name)
{
    std::string full = std::string("TAVIX_STANDIN_") + name;
    char *v = getenvUTF8(full.c_str());
    std::string s = v ? v : "";
    // The value is already copied into s, so the buffer can go; free accepts null, which covers an
    // unset variable.
    std::free(v);
    return s;
}

int StandinKnobInt(const char *name, int fallback)
{
    std::string v = StandinKnob(name);
    // The fallback covers an empty knob, not a malformed one: atoi turns "abc" into 0.
    return v.empty() ? fallback : std::atoi(v.c_str());
}

bool StandinFails(const char *step)
{
    // The knob is compared as a whole with one step name, so a process can be told to fail a
    // single step at a time.
    return StandinKnob("FAIL") == step;
}

void StandinLog(const char *format, ...)
{
    std::string path = StandinKnob("LOG");
    if (path.empty())
        return;
    // Opening for append and closing again for each line means that what was logged is in the file
    // even if the process is ended right afterwards.
    FILE *f = fopenUTF8(path.c_str(), "ab");
    if (f == nullptr)
        return;
    va_list ap;
    va_start(ap, format);
    std::vfprintf(f, format, ap);
    va_end(ap);
    std::fputc('\n', f);
    std::fclose(f);
}

namespace {

void set_message(char *msg, const char *text)
{
    // A null msg is accepted and the text is then dropped. Longer text is cut to fit, and the "%s"
    // keeps percent signs in it from being read as formats.
    if (msg != nullptr)
        std::snprintf(msg, ENGINE_MESSAGE_SIZE, "%s", text);
}

/* TAVIX_STANDIN_ANNOUNCE_MS holds the port announcement back, so that a
** client can be caught while it waits for its kernel. */
void delay_announcement()
{
    int ms = StandinKnobInt("ANNOUNCE_MS", 0);
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

/* The port text into the client's hands, shortened or replaced on request. */
bool announce(intptr_t pipeEnd, HostSocket socket, int port)
{
    // The wait comes before a byte is written, so the client sees silence rather than half an
    // announcement.
    delay_announcement();
    char text[ENGINE_PORT_TEXT_SIZE];
    // The two knobs spoil different things: "pipe-minus1" sends text of the full size that carries
    // -1, while "pipe-short" keeps the right port but leaves off the last byte. Both act on the
    // socket route as well as on the pipe.
    EnginePortText(StandinFails("pipe-minus1") ? -1 : port, text);
    size_t n = StandinFails("pipe-short") ? ENGINE_PORT_TEXT_SIZE - 1 : ENGINE_PORT_TEXT_SIZE;
    // A valid socket wins over the pipe; callers pass HOST_INVALID_SOCKET or -1 for the channel
    // they do not use.
    if (socket != HOST_INVALID_SOCKET)
        return SendAll(socket, text, (int64_t)n) == 0;
    return host_pipe_write_all(pipeEnd, text, n) != 0;
}

}

extern "C" {

ENGINE_API void SetMRFoffset(int offset)
{
    StandinLog("call SetMRFoffset %d", offset);
    g_engine.opcodeOffset = offset;
}

ENGINE_API void UseJavaGui(void)
{
    StandinLog("call UseJavaGui");
}

ENGINE_API intptr_t InitializeMainSocket(char *msg)
{
    StandinLog("call InitializeMainSocket");
    if (StandinFails("socket")) {
        set_message(msg, "the stand-in was told not to open its socket");
        return 0;
    }
    HostSockAddr addr;
    char error[KERNEL_ERROR_TEXT_SIZE] = {0};
    // Port 0 asks the system for a free port. When StartWinsock fails, InitSockAddr is not run and
    // error stays empty, which is why a general text stands ready below.
    if (!StartWinsock() || !InitSockAddr(&addr, "127.0.0.1", 0, error)) {
        set_message(msg, error[0] ? error : "cannot start sockets");
        return 0;
    }
    // Module-details and GUI-stream connections come to the same port later.
    g_engine.listener = host_socket_listen(&addr, 8);
    if (g_engine.listener == HOST_INVALID_SOCKET) {
        std::snprintf(msg, ENGINE_MESSAGE_SIZE, "cannot listen: error %d", host_socket_last_error());
        return 0;
    }
    // The port the system picked is known once the socket is bound, so it is read back here and
    // kept for GetMainSocketPort.
    g_engine.port = host_socket_local_port(g_engine.listener);
    StandinLog("listening %d", g_engine.port);
    return 1;
}

ENGINE_API int GetMainSocketPort(void)
{
    StandinLog("call GetMainSocketPort");
    return g_engine.port;
}

ENGINE_API int NotifyClientByPipe(int pipeHandle, int port, char *msg)
{
    StandinLog("call NotifyClientByPipe %d %d", pipeHandle, port);
    if (StandinFails("notify")) {
        set_message(msg, "the stand-in was told not to announce its port");
        return 0;
    }
    bool ok = announce(pipeHandle, HOST_INVALID_SOCKET, port);
    // The handle is closed whether or not the write succeeded, so the caller must not use it again
    // after this point.
    host_pipe_close(pipeHandle);
    if (!ok)
        set_message(msg, "cannot write the port into the pipe");
    return ok ? 1 : 0;
}

ENGINE_API int NotifyClientBySocket(int clientPort, int port, char *msg)
{
    StandinLog("call NotifyClientBySocket %d %d", clientPort, port);
    if (StandinFails("notify")) {
        set_message(msg, "the stand-in was told not to announce its port");
        return 0;
    }
    HostSockAddr addr;
    char error[KERNEL_ERROR_TEXT_SIZE] = {0};
    HostSocket s = InitSockAddr(&addr, "127.0.0.1", clientPort, error) ? ConnectSocket(&addr, error)
                                                                       : HOST_INVALID_SOCKET;
    // The connection serves for the port text alone and is closed right after it; the client's
    // later traffic arrives through the listener.
    bool ok = s != HOST_INVALID_SOCKET && announce(-1, s, port);
    if (s != HOST_INVALID_SOCKET)
        host_socket_close(s);
    if (!ok)
        set_message(msg, error[0] ? error : "cannot send the port to the client");
    return ok ? 1 : 0;
}

ENGINE_API int InitTavix(void *, int, void *, EngineStateBlock *state, int argc, char **argv, void *, char *msg)
{
    std::string line = "call InitTavix " + std::to_string(argc);
    for (int i = 0; i < argc; i++)
        line += std::string(" [") + (argv[i] ? argv[i] : "(null)") + "]";
    // By the convention of main, argv[argc] is null; a vector without that end, or no vector at
    // all, is marked in the log.
    StandinLog("%s%s", line.c_str(), argv && argv[argc] == nullptr ? "" : " (vector not ended)");
    char *path = getenvUTF8("PATH");
    StandinLog("PATH=%s", path ? path : "");
    std::free(path);
    // Any non-empty value arms this, even "0".
    g_engine.malformedPending = !StandinKnob("MALFORMED").empty();
    // Both calls come before the "init" knob is looked at, so a requested failure still leaves the
    // node area and the API set up.
    CreateDAGArea();
    InitializeOpenTavixAPI();
    if (StandinFails("init")) {
        g_engine.initMessage = "the stand-in was told not to initialise";
        set_message(msg, g_engine.initMessage.c_str());
        return 0;
    }
    g_engine.initialised = true;
    return 1;
}

ENGINE_API void InitDefaultStreamHandlers(int kernel)
{
    StandinLog("call InitDefaultStreamHandlers %d", kernel);
}

ENGINE_API void TavixEvaluate(int kernel, const char *statement, EngineCallBackVector *callbacks, void *data)
{
    StandinLog("call TavixEvaluate %d [%s]", kernel, statement ? statement : "(null)");
    std::string text;
    // A null statement is evaluated as empty text, which the parser turns down as a syntax error,
    // so it reaches the callback as an error.
    bool ok = StandinEvaluateText(statement ? statement : "", &text);
    if (!ok)
        text = "Error, " + text;
    // Only the text slot may be filled: the others are not called.
    if (callbacks != nullptr && callbacks->textCallBack != nullptr)
        callbacks->textCallBack(data, ok ? 3 : 6, text.c_str());
}

ENGINE_API EngineConnection *AcceptClientConnection(int kernel)
{
    StandinLog("call AcceptClientConnection %d", kernel);
    if (StandinFails("accept") || g_engine.listener == HOST_INVALID_SOCKET)
        return nullptr;
    int waitMs = StandinKnobInt("ACCEPT_MS", 120000);
    // Waiting first puts a limit on the accept, which could otherwise block for good if no client
    // came. The default of 120000 ms is two minutes.
    if (host_socket_wait(g_engine.listener, HOST_WAIT_READ, waitMs) <= 0) {
        StandinLog("no client within %d ms", waitMs);
        return nullptr;
    }
    HostSocket s = host_socket_accept(g_engine.listener);
    if (s == HOST_INVALID_SOCKET)
        return nullptr;
    // Small messages go out at once instead of being held back to be joined with later ones.
    host_socket_set_nodelay(s, 1);
    StandinLog("accepted main");
    // g_engine owns this object until CloseMainSocket deletes it. The caller gets a pointer to its
    // head, and later calls cast that back to StandinConnection, so head has to stay the first
    // member.
    auto *c = new StandinConnection();
    c->socket = s;
    g_engine.connection = c;
    return &c->head;
}

ENGINE_API int PostClientConnectInitialization(EngineConnection *connection)
{
    StandinLog("call PostClientConnectInitialization %s", connection ? connection->name : "(null)");
    if (connection == nullptr || StandinFails("post"))
        return 0;
    return StandinHandshake(reinterpret_cast<StandinConnection *>(connection)) ? 1 : 0;
}

ENGINE_API void ProcessRemoteFunctions(EngineConnection *connection, EngineStateBlock *state)
{
    StandinLog("call ProcessRemoteFunctions %s %u %d", connection ? connection->name : "(null)",
               connection ? connection->guiFlags : 0u, state ? state->initResult : -1);
    // The call blocks for as long as StandinServe runs, so "served" in the log marks the end of
    // the session.
    if (connection != nullptr)
        StandinServe(reinterpret_cast<StandinConnection *>(connection));
    StandinLog("served");
}

ENGINE_API void CloseMainSocket(void)
{
    StandinLog("call CloseMainSocket");
    // Connection and listener are reset once closed, so a second call finds nothing to do. The
    // pointer that AcceptClientConnection returned is dead from here on.
    if (g_engine.connection != nullptr) {
        host_socket_close(g_engine.connection->socket);
        delete g_engine.connection;
        g_engine.connection = nullptr;
    }
    if (g_engine.listener != HOST_INVALID_SOCKET)
        host_socket_close(g_engine.listener);
    g_engine.listener = HOST_INVALID_SOCKET;
}

}
