/*
** The one sink of everything tavixterm shows: ttyPutChar.
**
** On standard output with the interface variable ansi on, colour sequences
** (ESC [ ... m) are read and become text attributes of the console through
** the host layer's attribute sink; every other sequence goes on unchanged.
** The same characters go to the echo log (echolog.h) unless the output mode
** keeps them out. The sink has no buffer of its own: the C stream buffers,
** and it is flushed at every line feed.
*/
#ifndef TAVIX_TAVIXTERM_OUTPUT_H
#define TAVIX_TAVIXTERM_OUTPUT_H

#include <stdio.h>

#include "host/console.h"

/* The channel of standard output; any other channel means w_unit. */
#define TTY_CONSOLE ((void *)1)

/* Where characters go: 3 the console and the echo log, 1 the console only
   (the line editor's redraw), 2 the echo log only (a finished input line). */
enum { TTY_OUTPUT_CONSOLE = 1, TTY_OUTPUT_LOG = 2, TTY_OUTPUT_BOTH = 3 };

#ifdef __cplusplus
extern "C" {
#endif

extern int ttyOutputMode;

/* Writes one character (0..255; larger values keep their low byte) to
   standard output for TTY_CONSOLE, else to w_unit. */
void ttyPutChar(void *channel, int ch);
void ttyPutString(void *channel, const char *text);
int ttyGetOutputMode(void);
/* Flushes the output unit w_unit. */
void ttyFlushOutput(void);
/* Called before a message goes to standard error: a line left open on
   standard output (a printf without its line end) is written first, or a
   file or terminal that takes both streams shows the message before it. */
void ttyFlushBeforeError(void);
/* Closes a file the session wrote, its buffered text flushed first: 0 when
   all of it reached the file, else the error's number (-1 when the stream
   recorded a failure without one). */
int ttyCloseWritten(FILE *file);
/* Says on standard error that text written to the file named (standard
   output for null) was lost, with the reason for an error number above 0. */
void ttySayLostOutput(const char *name, int error);
/* Whether the last text written to standard output ended its line (or
   nothing was written yet): colour and other escape sequences leave the
   answer as it was. */
int ttyConsoleAtLineStart(void);

/* Applies the parameters of one colour sequence to the console's attribute:
   0 1 4 7, 30-37, 40-47, and 38;5;N and 48;5;N through ttyColour256To16. */
void ttyApplySgr(const HostAttributeSink *console, const int *parameters, int count);

/* The 16-colour console colour (bit 3 bright, bits 0-2 the ANSI colour) that
   stands for each of the 256 extended colours. */
extern const unsigned char ttyColour256To16[256];

/* Puts another attribute sink in the console's place (a test driver that
   records what reaches it); null goes back to the host's console. */
void ttySetAttributeSink(const HostAttributeSink *sink);

#ifdef __cplusplus
}
#endif

#endif
