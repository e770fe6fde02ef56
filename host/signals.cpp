/*
** The parts of the front end's signal calls that standard C gives both hosts
** alike: the numbers and the "ignore" disposition.
*/
#include "host/signals.h"

#include <signal.h>

int host_signal_number(int which)
{
    switch (which) {
    case HOST_SIGNAL_INTERRUPT:
        return SIGINT;
    case HOST_SIGNAL_TERMINATE:
        return SIGTERM;
    default:
        return SIGABRT;
    }
}

int host_signal_is_ignored(HostSignalProc previous)
{
    return previous == SIG_IGN;
}

void host_signal_ignore(int number)
{
    signal(number, SIG_IGN);
}
