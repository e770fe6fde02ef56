/*
 * Runs a body on a new thread and returns the thread's handle, or 0 on failure.
 */
#include "host/thread.h"

#include <windows.h>

#include <new>

namespace {

struct Start {
    HostThreadBody body;
    void *argument;
};

DWORD WINAPI Run(LPVOID p)
{
    // Copied and freed before the body runs, so a body that never returns leaves no record behind.
    Start start = *static_cast<Start *>(p);
    delete static_cast<Start *>(p);
    return start.body(start.argument);
}

} // namespace

extern "C" intptr_t host_thread_start(HostThreadBody body, void *argument)
{
    Start *start = new (std::nothrow) Start{body, argument};
    if (start == nullptr)
        return 0;
    HANDLE thread = CreateThread(nullptr, 0, Run, start, 0, nullptr);
    if (thread == nullptr) {
        delete start;
        return 0;
    }
    return (intptr_t)thread;
}
