/*
** POSIX signals for the console front end. Handlers are installed with
** sigaction and stay installed (no reset on delivery); a hangup stands for
** the console's close event and a quit for its break event.
*/
#include "host/signals.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace {

HostConsoleEventProc g_events = nullptr;

void event_signal(int number)
{
    HostConsoleEventProc events = g_events;
    int event = number == SIGHUP ? HOST_CONSOLE_CLOSE : HOST_CONSOLE_BREAK;
    if (events != nullptr && events(event))
        return;
    /* Not handled: the process ends as the system would have ended it. */
    signal(number, SIG_DFL);
    raise(number);
}

} // namespace

HostSignalProc host_signal_install(int number, HostSignalProc handler)
{
    struct sigaction action, previous;
    memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(number, &action, &previous) != 0)
        return nullptr;
    return previous.sa_handler;
}

static_assert(sizeof(struct sigaction) <= sizeof(HostSignalKept), "a kept disposition holds a sigaction");

int host_signal_ignore_keeping(int number, HostSignalKept *kept)
{
    struct sigaction action, previous;
    memset(&action, 0, sizeof action);
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    if (sigaction(number, &action, &previous) != 0)
        return 0;
    memset(kept, 0, sizeof *kept);
    memcpy(kept, &previous, sizeof previous);
    return 1;
}

HostSignalProc host_signal_kept_handler(const HostSignalKept *kept)
{
    struct sigaction previous;
    memcpy(&previous, kept, sizeof previous);
    return previous.sa_handler;
}

void host_signal_put_back(int number, const HostSignalKept *kept)
{
    struct sigaction previous;
    memcpy(&previous, kept, sizeof previous);
    sigaction(number, &previous, nullptr);
}

void host_keep_child_statuses(void)
{
    struct sigaction current;
    if (sigaction(SIGCHLD, nullptr, &current) != 0 || current.sa_handler != SIG_IGN)
        return;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, nullptr);
}

namespace {

/* The write that met the limit fails with EFBIG once this returns. */
void file_limit_reached(int) {}

} // namespace

void host_file_limit_as_error(void)
{
    struct sigaction current;
    if (sigaction(SIGXFSZ, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
        return;
    host_signal_install(SIGXFSZ, file_limit_reached);
}

namespace {

/* A hangup or quit that the process was started ignoring (under nohup, or
   as a shell's background job) stays ignored: the terminal it would stand
   for is not this process's to lose, and a run started to outlive it must
   not end when it goes. */
void install_event_signal(int number)
{
    struct sigaction current;
    if (sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
        return;
    host_signal_install(number, event_signal);
}

} // namespace

void host_console_events_install(HostConsoleEventProc handler)
{
    g_events = handler;
    install_event_signal(SIGHUP);
    install_event_signal(SIGQUIT);
}

void host_exit_now(int status)
{
    _exit(status);
}

void host_stdout_binary(void) {}

int host_reopen_console_input(int *error)
{
    if (freopen("/dev/tty", "r", stdin) != nullptr)
        return 1;
    *error = errno;
    return 0;
}

const char *host_console_input_name(void)
{
    return "/dev/tty";
}
