/*
** Test-only: a child program whose standard output and error go to files,
** waited for with a bound (a hung child is killed, so a test never hangs).
*/
#ifndef TAVIX_HOST_TESTING_CHILD_H
#define TAVIX_HOST_TESTING_CHILD_H

#include <stdint.h>
#include <string>
#include <vector>

struct HostTestChild {
    intptr_t process = -1; /* Windows process handle, or POSIX process id */
};

/* Starts argv[0] with argv (standard input empty) with its output and error
** written to outFile and errFile; keep lists POSIX descriptors it inherits
** besides the standard ones (Windows passes every inheritable handle). */
bool hosttest_child_start(const std::vector<std::string> &argv, const std::string &outFile,
                          const std::string &errFile, const std::vector<int> &keep, HostTestChild *child);

/* The exit status as the system reports it (POSIX: 0..255; a child ended by
** a signal gives 1000 + the signal), or -1000 when the child was still
** running after timeoutMs and was killed. */
int hosttest_child_wait(HostTestChild *child, int timeoutMs);

/* Whether the child is still running. */
bool hosttest_child_running(HostTestChild *child);

#endif
