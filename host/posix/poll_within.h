/*
** poll with a bound that holds however often signals interrupt it. poll
** is never restarted for a handler (SA_RESTART or not), and started again
** with the whole time-out after each interruption, a wait in a program whose
** timer or profiler signals come more often than the bound would never
** end; the time left is taken from a deadline instead.
*/
#ifndef TAVIX_HOST_POSIX_POLL_WITHIN_H
#define TAVIX_HOST_POSIX_POLL_WITHIN_H

#include <cerrno>
#include <chrono>
#include <poll.h>

/* poll's result: the ready count, 0 once timeoutMs passed (negative: no
   limit), -1 on an error other than an interruption. */
inline int poll_within(struct pollfd *fds, nfds_t n, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    int wait = timeoutMs < 0 ? -1 : timeoutMs;
    for (;;) {
        int r = poll(fds, n, wait);
        if (r >= 0 || errno != EINTR)
            return r;
        if (timeoutMs >= 0) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = left > 0 ? (int)left : 0;
        }
    }
}

#endif
