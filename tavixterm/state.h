/*
** Program-wide state of tavixterm that more than one of its files reads:
** the kernel connection, where statements come from, and the interrupt flag
** with the few calls around it.
**
** Plain globals on one thread, except that the signal and console-event
** handlers read the kernel and read and clear the two flags; those flags are
** sig_atomic_t so that a handler's store is never torn. The program's start
** sets the connection and the input mode; everything else only reads them.
*/
#ifndef TAVIX_TAVIXTERM_STATE_H
#define TAVIX_TAVIXTERM_STATE_H

#include <signal.h>

#include "connection/kernel.h"

/* Where statements come from. */
enum { TTY_INPUT_CONSOLE = 0, TTY_INPUT_FILE = 1, TTY_INPUT_STDIN = 2 };

#ifdef __cplusplus
extern "C" {
#endif

/* TTY_INPUT_CONSOLE, TTY_INPUT_FILE or TTY_INPUT_STDIN. */
extern int ttyInputMode;
/* The kernel connection; null before it is made. */
extern TavixKernel *ttyKernel;
/* Set once the connection is made; cleared by the first fatal signal or
   console event. */
extern volatile sig_atomic_t ttyConnected;
/* Set by an interrupt request, taken by ttyTakeInterrupt. */
extern volatile sig_atomic_t ttyInterrupted;

/* The SIGINT handler once statements run: marks the interrupt and asks a
   working kernel to stop, putting itself back as the handler. */
void ttySigintHandler(int signal);
/* Whether an interrupt was asked for since the last call. */
int ttyTakeInterrupt(void);
/* Whether a Ctrl-C read as a key interrupts: never, it is an ordinary key
   (the terminal's own Ctrl-C arrives as SIGINT). */
int ttyInterruptAllowed(void);
/* Marks the interrupt and asks the kernel to stop. */
void ttyInterrupt(void);

#ifdef __cplusplus
}
#endif

#endif
