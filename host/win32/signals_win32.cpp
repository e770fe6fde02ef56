/*
** Windows signals and console control events for the console front end.
*/
#include "host/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

namespace {

HostConsoleEventProc g_events = nullptr;

BOOL WINAPI control_handler(DWORD event)
{
    HostConsoleEventProc events = g_events;
    return events != nullptr && events((int)event) ? TRUE : FALSE;
}

} // namespace

HostSignalProc host_signal_install(int number, HostSignalProc handler)
{
    HostSignalProc previous = signal(number, handler);
    return previous == SIG_ERR ? nullptr : previous;
}

// The C run-time library keeps a handler and nothing else.
int host_signal_ignore_keeping(int number, HostSignalKept *kept)
{
    HostSignalProc previous = signal(number, SIG_IGN);
    if (previous == SIG_ERR)
        return 0;
    memset(kept, 0, sizeof *kept);
    memcpy(kept, &previous, sizeof previous);
    return 1;
}

HostSignalProc host_signal_kept_handler(const HostSignalKept *kept)
{
    HostSignalProc previous;
    memcpy(&previous, kept, sizeof previous);
    return previous;
}

void host_signal_put_back(int number, const HostSignalKept *kept)
{
    signal(number, host_signal_kept_handler(kept));
}

// A Windows process collects its children's exit codes from their handles.
void host_keep_child_statuses(void)
{
}

// A write past a quota fails there with an error of its own; no signal.
void host_file_limit_as_error(void)
{
}

void host_console_events_install(HostConsoleEventProc handler)
{
    g_events = handler;
    SetConsoleCtrlHandler(control_handler, TRUE);
}

void host_exit_now(int status)
{
    _exit(status);
}

void host_stdout_binary(void)
{
    fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

int host_reopen_console_input(int *error)
{
    if (freopen("CONIN$", "r", stdin) != nullptr)
        return 1;
    *error = errno;
    return 0;
}

const char *host_console_input_name(void)
{
    return "CONIN$";
}
