/*
** tavixterm's spine after start-up: the read-evaluate loop, the parser's
** callbacks, the choice of statement input and every way the run ends
** (quitting, parser failure, a lost kernel, signals, console events and
** uncaught exceptions).
*/
#ifndef TAVIX_TAVIXTERM_SPINE_H
#define TAVIX_TAVIXTERM_SPINE_H

#include <stdint.h>

#include "core/dag.h"
#include "core/parsedata.h"

enum { TTY_MESSAGE_SIZE = 2048 };

#ifdef __cplusplus
extern "C" {
#endif

/* Start-up error text; also the error buffer of the connection. */
extern char ttyMessage[TTY_MESSAGE_SIZE];
/* -P: statements are parsed, not evaluated. */
extern int ttyParseOnly;

void ttyReadEvalLoop(ParseTavixData *record, int firstFlags, int evaluate, int poll, void *context);
void ttyResetStatement(void);
int ttyConsoleChar(void *context);
int ttyGetChar(void *context);
int ttyOpenInput(void *context, const char *path, int standardInput, int fallback);
void ttySyntaxError(void *context, int64_t position, const char *message);
void ttySyntaxWarning(void *context, int64_t position, const char *message);
int64_t ttySourcePosition(void *context, int64_t *lineStart, const char **fileName);
ALGEB ttyRowQuery(void *context, int64_t row);
void ttyParseFatal(void *context, int64_t position);
/* Asks a connected kernel to stop with the front end, then ends the run. */
[[noreturn]] void ttyQuit(int status);
[[noreturn]] void ttyOptionValueError(int letter, const char *expected, const char *given);
/* The same for a long option, named without its dashes. */
[[noreturn]] void ttyLongOptionValueError(const char *name, const char *expected, const char *given);
/* A start-up message to standard error, then ttyQuit(1). */
[[noreturn]] void ttyStartupFailure(const char *message);
/* Whether an exit that asks the kernel to stop is under way. */
int ttyExiting(void);
/* The status of that exit. */
int ttyPendingStatus(void);
/* When the input ends: under -F the console takes over (standard input,
   when it was the input, is opened on the console again, so that the keys
   are read and not the end of the pipe) and 1 is returned; else 0. Whoever
   meets the end (the next statement or a kernel's READLINE) calls it. */
int ttyFallBackToConsole(void);
/* Ends the run: output flushed, terminal restored, exit with status. */
[[noreturn]] void ttyEndRun(int status);

void ttyInstallSignalHandlers(void);
/* SIGINT becomes the interrupt request once statements run. */
void ttyInstallSigint(void);
void ttyFatalSignal(int signal);
int ttyConsoleCtrlHandler(int event);

#ifdef __cplusplus
}

namespace orvandel::tavix {
/* Reports the exception that ended the run (installed before main). */
void terminate_handler();
} // namespace orvandel::tavix
#endif

#endif
