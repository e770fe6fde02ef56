/*
 * Boots the engine library and connects it to one client, or runs a single statement and exits.
 * KernelHostMain first settles the installation root, PATH and its own options, since loading the
 * engine and passing it arguments depend on them. It then calls the engine's entry points, each
 * looked up by name at the point of use. One message buffer and one zeroed state block run through
 * these calls: the buffer carries failure text, and the state takes the InitTavix result on to
 * ProcessRemoteFunctions.
 */
#include "kernhost/kernhost.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "connection/install_root.h"
#include "host/dynlib.h"
#include "host/notice.h"
#include "host/platform.h"
#include "host/vmreserve.h"
#include "kernhost/engine_api.h"
#include "kernhost/kernhost_args.h"
#include "kernhost/toolbox_path.h"

namespace {

/* Kept free for the engine's own large allocations until it initialises. */
const size_t kReservedAddressSpace = 1843200000u;

/* A resolved entry point, or null: a missing one is skipped by the caller. */
template <typename Proc>
Proc entry(void *library, const char *name)
{
    return reinterpret_cast<Proc>(ResolveEngineEntry(library, name));
}

void report_start_failure(const char *msg)
{
    std::fprintf(stderr, "Tavix initialization failed: %s\n", msg);
    std::fflush(stderr);
}

}

extern "C" void *ResolveEngineEntry(void *library, const char *name)
{
    void *p = host_dynlib_symbol(library, name);
    if (p == nullptr) {
        char reason[512];
        host_dynlib_error(reason, sizeof reason);
        std::string title = std::string("Kernel Loader cannot find function ") + name + ".";
        host_warning_notice(title.c_str(), reason);
    }
    return p;
}

extern "C" void PutsTextCallBack(void *, int, const char *text)
{
    // puts needs a real string, so null text prints as an empty line.
    std::puts(text ? text : "");
}

extern "C" void InitInstallRoot(const char *argv0)
{
    LocateInstallRoot(argv0);
    // Ending at the default is not enough for a second search: the default must also fail the
    // validity check.
    if (std::strcmp(GetInstallRoot(), HOST_DEFAULT_INSTALL_ROOT) == 0 &&
        !IsValidInstallRoot(HOST_DEFAULT_INSTALL_ROOT, 0))
        LocateInstallRoot(nullptr);
}

extern "C" int KernelHostMain(int argc, char **argv)
{
    void *reserved = host_reserve_address_space(kReservedAddressSpace);
    std::setlocale(LC_ALL, "");
    InitInstallRoot(argc > 0 ? argv[0] : nullptr);
    // Must precede the scan, which would otherwise pass "--env-setup" on to the engine; argc is
    // lowered here when that option is removed.
    SetupToolboxPath(GetInstallRoot(), GetBinDir(), &argc, argv);

    KernhostOptions opt;
    if (!ScanKernhostArguments(argc, argv, &opt)) {
        host_release_address_space(reserved, kReservedAddressSpace);
        report_start_failure("out of memory");
        return KERNHOST_START_FAILED;
    }
    // Frees the pointer array on every return below. The texts stay, as they belong to argv or are
    // a constant.
    struct Cleanup {
        KernhostOptions *opt;
        ~Cleanup() { std::free(opt->engineArgv); }
    } cleanup{&opt};

    void *engine = host_dynlib_open(HOST_ENGINE_LIBRARY);
    if (engine == nullptr) {
        char reason[512];
        host_dynlib_error(reason, sizeof reason);
        host_warning_notice("The kernel loader cannot find Tavix engine library, " HOST_ENGINE_LIBRARY, reason);
        std::fputs("Could not load the Tavix shared library\n", stderr);
        host_release_address_space(reserved, kReservedAddressSpace);
        return KERNHOST_NO_ENGINE;
    }

    // Starts empty because it may be printed or tested before an engine call has written to it.
    char msg[ENGINE_MESSAGE_SIZE] = {0};
    EngineStateBlock state;
    std::memset(&state, 0, sizeof state);

    if (auto setOffset = entry<SetMRFoffsetProc>(engine, "SetMRFoffset"))
        setOffset(0);
    // Only -kport switches the GUI on this early; -jgui alone waits until the client has
    // connected.
    if (opt.guiFlags & ENGINE_GUI_KPORT)
        if (auto useGui = entry<UseJavaGuiProc>(engine, "UseJavaGui"))
            useGui();
    auto initSocket = entry<InitializeMainSocketProc>(engine, "InitializeMainSocket");
    if (initSocket == nullptr || initSocket(msg) == 0) {
        report_start_failure(msg);
        return KERNHOST_START_FAILED;
    }
    // Asks the engine on each call, and gives 0 when the entry point is missing.
    auto port = [&] {
        auto getPort = entry<GetMainSocketPortProc>(engine, "GetMainSocketPort");
        return getPort ? getPort() : 0;
    };
    // The absent value -1 and an explicit 0 both mean no client to notify. A pipe wins over a
    // port: "-kpipe 5 -kport 8080" notifies pipe 5 only. A missing notify entry leaves ok at 0 and
    // ends the start.
    if (opt.pipeHandle >= 1 || opt.clientPort >= 1) {
        int ok = 0;
        if (opt.pipeHandle >= 1) {
            if (auto notify = entry<NotifyClientByPipeProc>(engine, "NotifyClientByPipe"))
                ok = notify(opt.pipeHandle, port(), msg);
        } else if (auto notify = entry<NotifyClientBySocketProc>(engine, "NotifyClientBySocket")) {
            ok = notify(opt.clientPort, port(), msg);
        }
        if (!ok) {
            report_start_failure(msg);
            return KERNHOST_START_FAILED;
        }
    }
    // Given back just before InitTavix, so the engine can claim the range itself.
    host_release_address_space(reserved, kReservedAddressSpace);

    auto initTavix = entry<InitTavixProc>(engine, "InitTavix");
    // A result of 0 stops the program only for -command; otherwise the start goes on and the state
    // carries the result.
    state.initResult =
        initTavix ? initTavix(nullptr, 0, nullptr, &state, opt.engineArgc, opt.engineArgv, nullptr, msg) : 0;

    // With a pipe, -noclient and -command have no effect here. Without one, -noclient is tested
    // first, so it prints the port and goes on to accept a client even if a statement was given.
    if (opt.pipeHandle < 1) {
        if (opt.noClient) {
            std::printf("Server bound on port %d\n", port());
            // Flushed so that a reader of redirected output sees the port before the accept call.
            std::fflush(stdout);
        } else if (opt.statement != nullptr) {
            if (auto initStreams = entry<InitDefaultStreamHandlersProc>(engine, "InitDefaultStreamHandlers"))
                initStreams(1);
            if (state.initResult == 0) {
                std::fprintf(stderr, "Initialization error: %s\n", msg);
                return KERNHOST_COMMAND_INIT_FAILED;
            }
            EngineCallBackVector callbacks = {};
            callbacks.textCallBack = PutsTextCallBack;
            if (auto evaluate = entry<TavixEvaluateProc>(engine, "TavixEvaluate"))
                evaluate(1, opt.statement, &callbacks, nullptr);
            std::fflush(stdout);
            return KERNHOST_OK;
        }
    }

    // Without a connection record there is nothing to name or serve; writing
    // the name into it would only crash the process the front end waits on.
    auto accept = entry<AcceptClientConnectionProc>(engine, "AcceptClientConnection");
    EngineConnection *connection = accept ? accept(1) : nullptr;
    if (connection == nullptr) {
        // The buffer may still hold text from an earlier engine call, which is then given as the
        // reason.
        report_start_failure(msg[0] ? msg : "no client connection");
        if (auto closeSocket = entry<CloseMainSocketProc>(engine, "CloseMainSocket"))
            closeSocket();
        return KERNHOST_START_FAILED;
    }
    // Five bytes: the four letters and the terminating null.
    std::memcpy(connection->name, "main", 5);
    connection->guiFlags = opt.guiFlags;

    auto post = entry<PostClientConnectInitializationProc>(engine, "PostClientConnectInitialization");
    // A missing entry point or a zero result skips serving, yet the socket is still closed below
    // and the status is KERNHOST_OK.
    if (post != nullptr && post(connection) != 0) {
        if (opt.guiFlags != 0)
            if (auto useGui = entry<UseJavaGuiProc>(engine, "UseJavaGui"))
                useGui();
        if (auto serve = entry<ProcessRemoteFunctionsProc>(engine, "ProcessRemoteFunctions"))
            serve(connection, &state);
    }
    if (auto closeSocket = entry<CloseMainSocketProc>(engine, "CloseMainSocket"))
        closeSocket();
    return KERNHOST_OK;
}
