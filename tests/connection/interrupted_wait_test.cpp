// Bounded waits in a program whose signals keep breaking them off. An
// embedding program's timer or profiler interrupts the thread that waits
// for the kernel many times a second; each wait must still end when its
// bound has passed, not start its whole bound again after every signal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>

#include "connection/protocol.h"
#include "host/inherited_pipe.h"
#include "host/testing.h"
#include "tests/connection/loopback.h"

namespace {

struct BoundedWait {
    const char *what;
    std::function<long long(Loopback &, intptr_t pipeRead)> wait; /* its result */
    long long timedOut;                                            /* the result that means "bound passed" */
};

const BoundedWait kBoundedWaits[] = {
    {"a bounded receive of a reply",
     [](Loopback &lb, intptr_t) {
         unsigned char byte;
         return (long long)RecvBytesWithin(lb.client, &byte, 1, 300);
     },
     0},
    {"a wait on the kernel's socket",
     [](Loopback &lb, intptr_t) { return (long long)host_socket_wait(lb.client, HOST_WAIT_READ, 300); }, 0},
    {"a read of the kernel's port announcement",
     [](Loopback &, intptr_t pipeRead) {
         char text[8];
         return (long long)host_pipe_read(pipeRead, text, sizeof text, 300);
     },
     -2},
};

TEST(InterruptedWait, EndsWhenItsBoundHasPassedHoweverOftenSignalsBreakItOff)
{
#ifdef TAVIX_TEST_LAUNCHER
    // qemu-user hands a thread that another thread's signals keep breaking
    // into that other thread's thread pointer (its thread-locals read the
    // other's values afterwards), so the emulated run tests the emulator.
    GTEST_SKIP() << "signals between threads are not faithful under the emulator";
#endif
    for (const BoundedWait &c : kBoundedWaits) {
        SCOPED_TRACE(c.what);
        Loopback lb;
        intptr_t pipeRead, pipeWrite;
        ASSERT_TRUE(host_pipe_create(&pipeRead, &pipeWrite));
        if (!hosttest_interruptions_start(5, 3000)) {
            host_pipe_close(pipeRead);
            host_pipe_close(pipeWrite);
            GTEST_SKIP() << "signals break off no wait here";
        }
        auto start = std::chrono::steady_clock::now();
        long long result = c.wait(lb, pipeRead);
        auto took = std::chrono::steady_clock::now() - start;
        hosttest_interruptions_stop();
        host_pipe_close(pipeRead);
        host_pipe_close(pipeWrite);
        EXPECT_EQ(result, c.timedOut);
        EXPECT_LT(took, std::chrono::milliseconds(2000)) << "the bound of 300 ms started again after each signal";
    }
}

} // namespace
