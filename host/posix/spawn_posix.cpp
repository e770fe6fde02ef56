#include "host/spawn.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

/* Windows looks for a bare program name along its search path; exec without
** a shell does not, so the parent resolves it the way execvp would. */
std::string resolve_program(const char *program)
{
    if (std::strchr(program, '/') != nullptr)
        return program;
    const char *path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            return program;
        start = end + 1;
    }
}

/* A relative program path means the parent's directory, as on Windows, even
** when the child starts somewhere else. */
bool make_absolute(std::string &program)
{
    if (program.empty() || program[0] == '/')
        return true;
    std::vector<char> cwd(PATH_MAX + 1);
    if (getcwd(cwd.data(), cwd.size()) == nullptr)
        return false;
    program = std::string(cwd.data()) + "/" + program;
    return true;
}

/* Closes every descriptor from 3 upwards except those kept (sorted). Runs in
** the child after fork: system calls only. */
void close_others(const std::vector<int> &kept)
{
    struct rlimit lim;
    long top = getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY
                   ? (long)lim.rlim_cur : 65536;
    if (top > 1 << 20)
        top = 1 << 20;
    int from = 3;
    for (size_t i = 0; i <= kept.size(); i++) {
        long to = i < kept.size() ? kept[i] - 1 : top - 1;
        if (to >= from && close_range((unsigned)from, (unsigned)to, 0) != 0) {
            for (long fd = from; fd <= to; fd++)
                close((int)fd);
        }
        if (i < kept.size())
            from = kept[i] + 1;
    }
}

[[noreturn]] void child_fail(int report)
{
    int err = errno;
    ssize_t n = write(report, &err, sizeof err);
    (void)n;
    _exit(127);
}

} // namespace

extern "C" int CreateProcessUTF8(const char *application, const char *const *argv, void *, void *,
                                 int inheritHandles, uint32_t creationFlags, void *environment,
                                 const char *directory, const HostStartupInfo *,
                                 const int *keep, HostProcessInfo *info)
{
    if (argv == nullptr || argv[0] == nullptr || info == nullptr) {
        errno = EINVAL;
        return 0;
    }
    std::string program = application ? std::string(application) : resolve_program(argv[0]);
    if (directory != nullptr && !make_absolute(program))
        return 0;

    std::vector<char *> args;
    for (const char *const *a = argv; *a; a++)
        args.push_back(const_cast<char *>(*a));
    args.push_back(nullptr);

    char **envp = environ;
    std::vector<char *> env;
    if (environment != nullptr) {
        for (char *e = static_cast<char *>(environment); *e; e += std::strlen(e) + 1)
            env.push_back(e);
        env.push_back(nullptr);
        envp = env.data();
    }

    std::vector<int> kept;
    if (inheritHandles && keep != nullptr)
        for (const int *k = keep; *k != -1; k++)
            if (*k > 2)
                kept.push_back(*k);
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());

    // The child reports a failed exec through a pipe that exec closes.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return 0;
    if (std::binary_search(kept.begin(), kept.end(), report[1])) {
        close(report[0]);
        close(report[1]);
        errno = EBADF;
        return 0;
    }

    // Everything the child needs is prepared here: after fork it may only make
    // system calls, since another thread may hold the allocator's lock.
    std::vector<int> alive = kept;
    alive.insert(std::lower_bound(alive.begin(), alive.end(), report[1]), report[1]);

    pid_t pid = fork();
    if (pid < 0) {
        int err = errno;
        close(report[0]);
        close(report[1]);
        errno = err;
        return 0;
    }
    if (pid == 0) {
        close(report[0]);
        if (creationFlags & (HOST_CREATE_NEW_PROCESS_GROUP | HOST_DETACHED_PROCESS))
            setsid();
        for (int fd : kept)
            if (fcntl(fd, F_SETFD, 0) != 0)
                child_fail(report[1]);
        close_others(alive);
        if (directory != nullptr && chdir(directory) != 0)
            child_fail(report[1]);
        execve(program.c_str(), args.data(), envp);
        child_fail(report[1]);
    }

    close(report[1]);
    int err = 0;
    ssize_t n;
    do
        n = read(report[0], &err, sizeof err);
    while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n > 0) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        errno = err;
        return 0;
    }
    info->process = pid;
    info->thread = 0;
    info->processId = (uint32_t)pid;
    info->threadId = 0;
    return 1;
}
