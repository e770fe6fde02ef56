/*
** The output functions the stream handlers write through, and the error
** rule: after an error is shown under errorbreak above 1, when the kernel's
** read unit is 0 (the statements come from the terminal or the top file),
** the run is marked so that its STOP ends with status 4.
**
** Everything goes to the output unit w_unit, through the pager (pager.h)
** when paging is on.
*/
#ifndef TAVIX_TAVIXTERM_STREAM_OUTPUT_H
#define TAVIX_TAVIXTERM_STREAM_OUTPUT_H

#include <stdint.h>

#include "connection/ifvars.h"
#include "core/dag.h"
#include "tavixterm/pager.h"

/* Colour-map slots the handlers use. */
enum {
    TTY_SLOT_NORMAL = 0,
    TTY_SLOT_PAGER_PROMPT = 5,
    TTY_SLOT_USERINFO = 8,
    TTY_SLOT_TRACE = 9,
    TTY_SLOT_WARNING = 10,
    TTY_SLOT_ERROR = 11,
    TTY_SLOT_DEBUGGER = 12,
    TTY_SLOT_KEYWORD = 13,
    TTY_SLOT_STARTUP = 20,
    TTY_SLOT_PRINTF = 21,
    TTY_SLOT_STATUS = 22
};

#ifdef __cplusplus
extern "C" {
#endif

/* Set when the error rule fired; the STOP handler then ends with 4. */
extern int ttyErrorBreakFlag;

/* Whether colours are shown: ansi on and the output unit a terminal. */
int ttyColourOutput(void);
/* Whether the output unit is a terminal (asked once per unit). */
int ttyUnitIsTerminal(void);
/* Says that the output unit was replaced by a stream that may sit where a
   closed one was. */
void ttyUnitChanged(void);
/* The error rule (see above). */
void ttyErrorRule(void);
/* The error rule's question put off from a message the kernel went on
   from, asked once the kernel waits again: after a statement, and when a
   STOP arrives. */
void ttyErrorRuleAfterStatement(void);

void ttyPrintChar(void *context, int ch);
void ttyPrintString(void *context, const char *text);
/* Switches to a colour slot when colours are shown; 0. */
int ttySetColour(void *context, int slot);
void ttyPrintError(void *context, const char *message);
void ttyPlotError(void *context, const char *message);
void ttyHelpError(void *context, const char *message);
/* ttyPrintChar; non-zero (stop) at a line feed once an interrupt is asked. */
int ttyXppChar(void *context, int ch);
ALGEB ttyFormatException(void *context, ALGEB payload);
ALGEB ttyShowException(void *context, ALGEB payload);
/* A message of tavixterm's own, plain text that may hold a user's words (a
   help topic, a file name), shown as an exception of the kind with what
   ttyShowException adds; its percent signs show as written. */
void ttyShowMessage(void *context, int kind, const char *message);
void ttyQMarkHelp(const char *text);
/* Help output goes to the pager through ttyHelpOutputChar between
   ttyHelpBeginOutput and ttyHelpEndOutput; the end adds a line feed when
   the help's last line did not end, as the prompt that follows starts with
   a carriage return and would write over that line. */
void ttyHelpBeginOutput(void);
int64_t ttyHelpOutputChar(void *context, int ch);
void ttyHelpEndOutput(void *context);
/* The console window's size into the record (left alone without one). */
void ttyConsoleSize(IFVars *record);

#ifdef __cplusplus
}
#endif

#endif
