/*
 * Gives tests control over the process and the system around it: files, descriptors, signals,
 * terminal input, limits and user rights. Several calls come in pairs that share file-level state:
 * a start or close call puts the old signal action or descriptor aside there, and its partner puts
 * it back. The calls change the whole process or the calling thread, so a test has to undo them
 * before the next one runs. The system-call filter has no partner, since the kernel does not let
 * an installed filter be taken off.
 */
#include "host/testing.h"

#if defined(__SANITIZE_ADDRESS__)
#define TAVIX_HEAP_FROM_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVIX_HEAP_FROM_SANITIZER 1
#endif
#endif
#ifdef TAVIX_HEAP_FROM_SANITIZER
// The sanitizer runtime's own count; GCC ships no header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#ifdef __linux__
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#endif
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

std::string hosttest_temp_dir()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavix-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's in pattern itself, so pattern is the finished
    // path on success; an empty string reports failure.
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

bool hosttest_make_dir(const char *utf8, const char16_t *)
{
    return mkdir(utf8, 0777) == 0;
}

bool hosttest_make_file(const char *utf8, const char16_t *, const std::string &content)
{
    int fd = open(utf8, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0)
        return false;
    // A short write, as on a full disk, counts as failure, but the descriptor is closed either
    // way.
    bool ok = write(fd, content.data(), content.size()) == (ssize_t)content.size();
    return close(fd) == 0 && ok;
}

bool hosttest_exists(const char *utf8, const char16_t *)
{
    struct stat st;
    // lstat does not follow a link, so a link that points nowhere still exists here.
    return lstat(utf8, &st) == 0;
}

void hosttest_set_env(const char *name, const char *value)
{
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

bool hosttest_set_registry(const char *, const char *, const char *)
{
    return false;
}

std::vector<std::string> hosttest_arguments(int argc, char **argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

// Blocks until the child ends. Death by a signal gives -1, the same as a failed wait.
int hosttest_wait(HostProcessInfo *info)
{
    int status;
    if (waitpid((pid_t)info->process, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool hosttest_pipe(int fds[2])
{
    return pipe(fds) == 0;
}

bool hosttest_descriptor_open(int fd)
{
    // F_GETFD changes nothing and fails on a number that is not open.
    return fcntl(fd, F_GETFD) != -1;
}

int hosttest_file_number(FILE *f)
{
    return fileno(f);
}

bool hosttest_close_descriptor(int fd)
{
    return close(fd) == 0;
}

bool hosttest_close_pipe_end(int end)
{
    return close(end) == 0;
}

long long hosttest_heap_in_use()
{
#ifdef TAVIX_HEAP_FROM_SANITIZER
    return (long long)__sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 m = mallinfo2();
    // Blocks inside the heap plus those malloc mapped on their own; large blocks would be missed
    // without the second term.
    return (long long)(m.uordblks + m.hblkhd);
#endif
}

// With SIGCHLD ignored the kernel discards each ended child's status, so a waitpid for it fails
// with ECHILD. Turning this off sets the default action, not whatever was there before.
bool hosttest_children_reaped_by_system(bool on)
{
    struct sigaction action = {};
    action.sa_handler = on ? SIG_IGN : SIG_DFL;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGCHLD, &action, nullptr) == 0;
}

namespace {

// State shared with the signalling thread. The plain fields are written before pthread_create and
// left alone until the join, so only stopping, which changes while the thread runs, has to be
// atomic.
struct Interruptions {
    pthread_t target, thread;
    int periodMs = 0, forMs = 0;
    bool running = false;
    std::atomic<bool> stopping{false};
    struct sigaction previous;
} g_interruptions;

// Has to be a real function: a signal set to SIG_IGN would not interrupt a blocked call.
void ignore_interruption(int) {}

void *interrupt_target(void *)
{
    const Interruptions &i = g_interruptions;
    // With a period of 10 and a span of 50 it sends at most five signals, at a nominal 0, 10, 20,
    // 30 and 40 ms. Time is counted in periods, not read from a clock.
    for (int spent = 0; spent < i.forMs && !i.stopping; spent += i.periodMs) {
        pthread_kill(i.target, SIGALRM);
        usleep((useconds_t)i.periodMs * 1000);
    }
    return nullptr;
}

// Written from a signal handler, hence volatile sig_atomic_t.
volatile sig_atomic_t g_infoCalls;

void interrupt_with_info(int, siginfo_t *info, void *)
{
    g_infoCalls = info != nullptr && info->si_signo == SIGINT ? g_infoCalls + 1 : g_infoCalls;
}

} // namespace

// Has a second thread send SIGALRM to the calling thread, so that its blocking calls are cut
// short. Returns false if a run is already on; the caller has to outlive the run, since its thread
// is the target.
bool hosttest_interruptions_start(int periodMs, int forMs)
{
    Interruptions &i = g_interruptions;
    // A period of 0 would keep the thread's loop from ever advancing.
    if (i.running || periodMs < 1)
        return false;
    struct sigaction action = {};
    // No SA_RESTART in the flags, so an interrupted call returns EINTR rather than being resumed
    // by the system.
    action.sa_handler = ignore_interruption;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGALRM, &action, &i.previous) != 0)
        return false;
    i.target = pthread_self();
    i.periodMs = periodMs;
    i.forMs = forMs;
    i.stopping = false;
    if (pthread_create(&i.thread, nullptr, interrupt_target, nullptr) != 0) {
        sigaction(SIGALRM, &i.previous, nullptr);
        return false;
    }
    i.running = true;
    return true;
}

void hosttest_interruptions_stop()
{
    Interruptions &i = g_interruptions;
    if (!i.running)
        return;
    i.stopping = true;
    // The join comes before the old action returns: a SIGALRM sent after that could meet the
    // default action, which ends the process.
    pthread_join(i.thread, nullptr);
    sigaction(SIGALRM, &i.previous, nullptr);
    i.running = false;
}

bool hosttest_set_file_time(const std::string &path, long long seconds)
{
    struct timespec times[2];
    times[0].tv_sec = (time_t)seconds;
    times[0].tv_nsec = 0;
    // Where time_t is narrower than long long, a time that does not fit comes back changed from
    // the cast and is refused.
    if ((long long)times[0].tv_sec != seconds)
        return false;
    // Access and modification time are both set to the same second.
    times[1] = times[0];
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

namespace {

// The two ends of a pseudo-terminal, typing for the test's side and input for the program's, and
// the real standard input kept aside. A typing of -1 means no terminal is in place.
struct TerminalInput {
    int typing = -1, input = -1, aside = -1;
} g_terminal;

} // namespace

bool hosttest_terminal_input_begin()
{
    TerminalInput &t = g_terminal;
    if (t.typing >= 0)
        return false;
    int typing = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (typing < 0)
        return false;
    // The other end can be opened only after grantpt and unlockpt have both succeeded.
    const char *name = grantpt(typing) == 0 && unlockpt(typing) == 0 ? ptsname(typing) : nullptr;
    int input = name != nullptr ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    struct termios mode;
    bool raw = input >= 0 && tcgetattr(input, &mode) == 0;
    if (raw) {
        // Raw mode hands bytes over as typed: no echo, no waiting for a full line, and Ctrl-C
        // arrives as a byte instead of raising a signal.
        cfmakeraw(&mode);
        raw = tcsetattr(input, TCSANOW, &mode) == 0;
    }
    int aside = raw ? dup(STDIN_FILENO) : -1;
    // Every earlier failure ends here too, because aside stays -1 unless the terminal is open and
    // raw. Whatever was opened is closed and standard input is left as it was.
    if (aside < 0 || dup2(input, STDIN_FILENO) < 0) {
        if (aside >= 0)
            close(aside);
        if (input >= 0)
            close(input);
        close(typing);
        return false;
    }
    t = {typing, input, aside};
    return true;
}

bool hosttest_terminal_type(const std::string &bytes)
{
    if (g_terminal.typing < 0)
        return false;
    return write(g_terminal.typing, bytes.data(), bytes.size()) == (ssize_t)bytes.size();
}

void hosttest_terminal_input_end()
{
    TerminalInput &t = g_terminal;
    if (t.typing < 0)
        return;
    dup2(t.aside, STDIN_FILENO);
    close(t.aside);
    close(t.input);
    close(t.typing);
    // Back to -1 in each field, so that a new begin is accepted.
    t = {};
}

namespace {

// Copies of descriptors 0 to 2 while they are closed; -1 marks one that is not put aside.
int g_standardAside[3] = {-1, -1, -1};

} // namespace

// Bit n of the mask closes descriptor n: a mask of 5 closes standard input and standard error.
// Streams already put aside are skipped, so a second call does not overwrite a saved copy.
bool hosttest_close_standard_streams(int mask)
{
    // Buffered text has to leave while its descriptor is still open.
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd = 0; fd < 3; fd++) {
        if (!(mask & (1 << fd)) || g_standardAside[fd] >= 0)
            continue;
        // The copy takes a number from 10 up, so it does not fill the low numbers whose absence is
        // being tested, and it is not passed on to a program the test runs.
        g_standardAside[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 10);
        if (g_standardAside[fd] < 0) {
            hosttest_reopen_standard_streams();
            return false;
        }
        close(fd);
    }
    return true;
}

void hosttest_reopen_standard_streams()
{
    for (int fd = 0; fd < 3; fd++) {
        if (g_standardAside[fd] < 0)
            continue;
        dup2(g_standardAside[fd], fd);
        close(g_standardAside[fd]);
        g_standardAside[fd] = -1;
    }
}

// Puts the SIGINT action into text, so that two calls can be compared to see whether code in
// between left the action as it found it.
std::string hosttest_interrupt_disposition()
{
    struct sigaction now;
    if (sigaction(SIGINT, nullptr, &now) != 0)
        return "unknown";
    char text[160];
    unsigned long long mask = 0;
    // Signal n is bit n, so signal 12 shows as 0x1000; 63 is the highest that fits the 64 bits.
    for (int n = 1; n < 64; n++)
        if (sigismember(&now.sa_mask, n) == 1)
            mask |= 1ull << n;
    // The restorer is the C library's to add; only what a caller asks for counts.
    std::snprintf(text, sizeof text, "handler %#llx flags %#x mask %#llx",
                  (unsigned long long)((now.sa_flags & SA_SIGINFO) ? reinterpret_cast<uintptr_t>(now.sa_sigaction)
                                                                   : reinterpret_cast<uintptr_t>(now.sa_handler)),
                  (unsigned)(now.sa_flags & (SA_SIGINFO | SA_RESTART | SA_NODEFER | SA_RESETHAND | SA_ONSTACK)),
                  mask);
    return text;
}

bool hosttest_interrupt_handler_with_info(bool on)
{
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    if (on) {
        action.sa_sigaction = interrupt_with_info;
        action.sa_flags = SA_SIGINFO;
        // A mask that is not empty and a flag that is set make this action differ from the default
        // one in every part the disposition text shows.
        sigaddset(&action.sa_mask, SIGUSR2);
    } else {
        action.sa_handler = SIG_DFL;
    }
    return sigaction(SIGINT, &action, nullptr) == 0;
}

int hosttest_set_umask(int mask)
{
    // umask returns the mask it replaces, which the caller can pass back to restore it.
    return (int)umask((mode_t)mask);
}

// Caps how large a file this process may write; a negative size brings back the first limit. A
// size above the hard limit also leaves the first limit in force.
bool hosttest_limit_file_size(long long bytes)
{
    static bool saved = false;
    static struct rlimit original;
    // Read once, before the first change: a later read would return the lowered limit as the
    // original.
    if (!saved) {
        if (getrlimit(RLIMIT_FSIZE, &original) != 0)
            return false;
        saved = true;
    }
    // Past the limit a write now fails with EFBIG; the signal's default action would end the
    // process.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = original;
    if (bytes >= 0 && (original.rlim_max == RLIM_INFINITY || (rlim_t)bytes <= original.rlim_max))
        limit.rlim_cur = (rlim_t)bytes;
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

bool hosttest_refuse_mode_changes()
{
#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
    // The numbers are the build's own system-call numbers (the 32-bit build
    // gets its own); a filter admits every call but these, and every call
    // of another architecture (an emulator's own calls, whose numbers mean
    // other calls).
#ifdef __x86_64__
    const unsigned architecture = AUDIT_ARCH_X86_64;
#else
    const unsigned architecture = AUDIT_ARCH_I386;
#endif
    const unsigned refused[] = {
        SYS_fchmod,
        SYS_fchmodat,
#ifdef SYS_chmod
        SYS_chmod,
#endif
#ifdef SYS_fchmodat2
        SYS_fchmodat2,
#endif
    };
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, architecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (unsigned call : refused) {
        // A match runs the next instruction, which makes the call fail with EPERM; otherwise it is
        // skipped and the next number is compared.
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog filter = {(unsigned short)program.size(), program.data()};
    // Without the no-new-privileges flag the kernel refuses a filter from an unprivileged process.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
        return false;
    // An emulator may take the filter without passing it on: a file of
    // this process's own shows whether it holds.
    FILE *own = std::tmpfile();
    bool refusing = own != nullptr && fchmod(fileno(own), 0600) != 0 && errno == EPERM;
    if (own != nullptr)
        std::fclose(own);
    return refusing;
#else
    return false;
#endif
}

// Runs f with the effective rights of "nobody" if the process is root, or as it is otherwise.
// False means that f was not run.
bool hosttest_as_ordinary_user(const std::function<void()> &f)
{
    if (geteuid() != 0) {
        f();
        return true;
    }
    const struct passwd *nobody = getpwnam("nobody");
    gid_t group = getegid();
    // The group changes first, because once the user is no longer root the process may not change
    // it. The way back goes in the opposite order for the same reason.
    if (nobody == nullptr || nobody->pw_uid == 0 || setegid(nobody->pw_gid) != 0)
        return false;
    if (seteuid(nobody->pw_uid) != 0) {
        (void)setegid(group);
        return false;
    }
    f();
    bool back = seteuid(0) == 0 && setegid(group) == 0;
    if (!back)
        std::abort();   // the rest of the run would go on without its rights
    return true;
}

FILE *hosttest_tmpfile()
{
    return std::tmpfile();
}
