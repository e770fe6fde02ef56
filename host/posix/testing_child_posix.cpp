/*
 * Runs a program as a child process with its output sent to files, then waits for it with a time
 * limit or asks whether it still runs. The process id in HostTestChild links the calls: a start
 * stores it, and a wait that reaps the child sets it to -1, so a later wait does not act on an id
 * the system may have given away again.
 */
#include "host/testing_child.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

bool hosttest_child_start(const std::vector<std::string> &argv, const std::string &outFile,
                          const std::string &errFile, const std::vector<int> &keep, HostTestChild *child)
{
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    // execv finds the end of the arguments by this null.
    args.push_back(nullptr);
    int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || err < 0 || in < 0)
        return false;
    pid_t pid = fork();
    if (pid == 0) {
        // dup2 leaves the copies without close-on-exec, so 0, 1 and 2 survive the execv.
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        long maxFd = sysconf(_SC_OPEN_MAX);
        // A kept descriptor reaches the program even when it is marked
        // close-on-exec, as CreateProcessUTF8 passes one on.
        for (int fd = 3; fd < (maxFd > 0 && maxFd < 65536 ? maxFd : 4096); fd++)
            if (std::find(keep.begin(), keep.end(), fd) == keep.end())
                close(fd);
            else
                fcntl(fd, F_SETFD, 0);
        execv(args[0], args.data());
        // Reached only if execv fails; _exit skips the exit handlers and stdio buffers copied from
        // the parent.
        _exit(127);
    }
    close(out);
    close(err);
    close(in);
    if (pid < 0)
        return false;
    child->process = pid;
    return true;
}

// Keeps the two endings apart: exit status 3 gives 3, death by signal 9 gives 1009.
static int decode(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

int hosttest_child_wait(HostTestChild *child, int timeoutMs)
{
    if (child->process <= 0)
        return -1;
    pid_t pid = (pid_t)child->process;
    for (int waited = 0;; waited += 10) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            child->process = -1;
            return decode(status);
        }
        if (r < 0 && errno != EINTR)
            return -1;
        if (waited >= timeoutMs) {
            kill(pid, SIGKILL);
            // Reaps the killed child, which would otherwise stay a zombie.
            waitpid(pid, &status, 0);
            child->process = -1;
            return -1000;
        }
        struct timespec ts = {0, 10 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
}

bool hosttest_child_running(HostTestChild *child)
{
    if (child->process <= 0)
        return false;
    int status = 0;
    return waitpid((pid_t)child->process, &status, WNOHANG) == 0;
}
