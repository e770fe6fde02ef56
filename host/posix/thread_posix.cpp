/*
 * Starts a detached thread that runs a body with one argument. Both travel in a small heap record:
 * the starter makes it, and the new thread copies and frees it.
 */
#include "host/thread.h"

#include <pthread.h>
#include <new>

namespace {

struct Start {
    HostThreadBody body;
    void *argument;
};

void *Run(void *p)
{
    Start start = *static_cast<Start *>(p);
    delete static_cast<Start *>(p);
    // The record is already freed here, so a body that never returns holds no memory of it.
    start.body(start.argument);
    return nullptr;
}

} // namespace

extern "C" intptr_t host_thread_start(HostThreadBody body, void *argument)
{
    Start *start = new (std::nothrow) Start{body, argument};
    if (start == nullptr)
        return 0;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        delete start;
        return 0;
    }
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int failed = pthread_create(&thread, &attributes, Run, start);
    pthread_attr_destroy(&attributes);
    if (failed != 0) {
        // No thread took the record over, so it is still the starter's to free.
        delete start;
        return 0;
    }
    // pthread_t is an integer or a pointer here; either fits the handle.
    intptr_t handle = (intptr_t)thread;
    // 0 means failure to the caller, so a thread whose own value is 0 is reported as 1.
    return handle != 0 ? handle : 1;
}
