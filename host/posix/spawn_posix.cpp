#include "host/spawn.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <spawn.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/filesys.h"

// The child must get exactly the descriptors it is given, chdir and setsid
// included, without a fork; these three came together in glibc 2.34. Where
// they are missing, starting a child needs another way that keeps that
// promise, not a silent leak of descriptors.
#if !defined(__GLIBC__) || __GLIBC__ < 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ < 34)
#error "starting children needs posix_spawn with closefrom and chdir file actions and POSIX_SPAWN_SETSID"
#endif

extern char **environ;

namespace {

/* Windows looks for a bare program name along its search path; exec without
** a shell does not, so the parent resolves it. Windows looks in the folder
** of the program that starts the child first, so a bare name means the
** sibling of ours (the kernel beside the front end) before anything of that
** name along PATH, and the working folder, where anyone may have left a file
** of that name, comes last; the rest is the way execvp looks. */
std::string resolve_program(const char *program)
{
    if (std::strchr(program, '/') != nullptr)
        return program;
    if (char *self = host_executable_path()) {
        std::string beside = self;
        std::free(self);
        size_t cut = beside.rfind('/');
        if (cut != std::string::npos) {
            beside = beside.substr(0, cut + 1) + program;
            if (access(beside.c_str(), X_OK) == 0)
                return beside;
        }
    }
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

/* Whether the parent can see the start would fail: the program not
** executable, the directory not enterable. posix_spawn reports both itself,
** except where vfork is carried out as a fork (qemu-user, which runs the
** 32-bit build): the child's report then never reaches the parent, which
** would take a child that ended at once for one that started. */
bool startable(const std::string &program, const char *directory)
{
    return access(program.c_str(), X_OK) == 0 && (directory == nullptr || access(directory, X_OK) == 0);
}

/* The file actions and attributes of one start, released on every path. */
struct SpawnPlan {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool haveActions = false, haveAttributes = false;
    SpawnPlan() = default;
    SpawnPlan(const SpawnPlan &) = delete;
    SpawnPlan &operator=(const SpawnPlan &) = delete;
    ~SpawnPlan()
    {
        if (haveActions)
            posix_spawn_file_actions_destroy(&actions);
        if (haveAttributes)
            posix_spawnattr_destroy(&attributes);
    }
};

/* The child keeps the standard streams and the kept descriptors (sorted,
** above 2) and nothing else, whether or not the parent marked the rest
** close-on-exec. dup2 onto itself clears close-on-exec; the numbers between
** kept descriptors are closed one by one (closing one that is not open does
** no harm) and everything above the last one at once. */
int keep_only(posix_spawn_file_actions_t *actions, const std::vector<int> &kept)
{
    int from = 3;
    for (int fd : kept) {
        if (int rc = posix_spawn_file_actions_adddup2(actions, fd, fd))
            return rc;
        for (; from < fd; from++)
            if (int rc = posix_spawn_file_actions_addclose(actions, from))
                return rc;
        from = fd + 1;
    }
    long top = sysconf(_SC_OPEN_MAX);
    return top > 0 && from >= top ? 0 : posix_spawn_file_actions_addclosefrom_np(actions, from);
}

int create_process(const char *application, const char *const *argv, int inheritHandles, uint32_t creationFlags,
                   void *environment, const char *directory, const int *keep, HostProcessInfo *info)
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

    // posix_spawn starts the child without copying this process, so a large
    // or many-threaded parent starts it as fast as a small one, and it reports
    // a failed chdir or exec as its own result.
    if (!startable(program, directory))
        return 0;
    SpawnPlan plan;
    int rc = posix_spawn_file_actions_init(&plan.actions);
    plan.haveActions = rc == 0;
    if (rc == 0)
        rc = keep_only(&plan.actions, kept);
    if (rc == 0 && directory != nullptr)
        rc = posix_spawn_file_actions_addchdir_np(&plan.actions, directory);
    if (rc == 0) {
        rc = posix_spawnattr_init(&plan.attributes);
        plan.haveAttributes = rc == 0;
    }
    if (rc == 0 && (creationFlags & (HOST_CREATE_NEW_PROCESS_GROUP | HOST_DETACHED_PROCESS)))
        rc = posix_spawnattr_setflags(&plan.attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    if (rc == 0)
        rc = posix_spawn(&pid, program.c_str(), &plan.actions, &plan.attributes, args.data(), envp);
    if (rc != 0) {
        errno = rc;
        return 0;
    }
    info->process = pid;
    info->thread = 0;
    info->processId = (uint32_t)pid;
    info->threadId = 0;
    return 1;
}

} // namespace

/* Everything the start needs is had before the child is made: memory that
   runs out fails the call as any other reason does, with nothing started. */
extern "C" int CreateProcessUTF8(const char *application, const char *const *argv, void *, void *,
                                 int inheritHandles, uint32_t creationFlags, void *environment,
                                 const char *directory, const HostStartupInfo *,
                                 const int *keep, HostProcessInfo *info)
{
    try {
        return create_process(application, argv, inheritHandles, creationFlags, environment, directory, keep, info);
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return 0;
    }
}
