/*
** The program-wide state and the interrupt flag. The handler does only what
** is safe inside a signal handler: a store and one out-of-band byte.
*/
#include "tavixterm/state.h"

#include "host/signals.h"

int ttyInputMode = TTY_INPUT_CONSOLE;
TavixKernel *ttyKernel = nullptr;
volatile sig_atomic_t ttyConnected = 0;
volatile sig_atomic_t ttyInterrupted = 0;

extern "C" void ttySigintHandler(int)
{
    ttyInterrupted = 1;
    // Windows puts the default handler back before calling this one, and
    // the kernel call below installs it again only while an evaluation runs:
    // a second Ctrl-C at the prompt must not end the program.
    host_signal_install(host_signal_number(HOST_SIGNAL_INTERRUPT), ttySigintHandler);
    TavixInterrupt(ttyKernel, ttySigintHandler);
}

extern "C" int ttyTakeInterrupt(void)
{
    int was = ttyInterrupted;
    ttyInterrupted = 0;
    return was;
}

extern "C" int ttyInterruptAllowed(void)
{
    return 0;
}

extern "C" void ttyInterrupt(void)
{
    ttyInterrupted = 1;
    TavixInterrupt(ttyKernel, nullptr);
}
