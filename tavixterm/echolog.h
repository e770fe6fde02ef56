/*
** The echo log: a copy of what standard output shows, appended to the file
** named by the interface variable echofile (created, with its preamble, by
** InitializeEchoFile).
**
** The file is opened at the first character of a line and closed at its
** line feed, so it is complete after every line and a new echofile name
** takes effect at the next line. A line the disk refuses is said once for
** the file on standard error, and the run then ends as a failed one.
**
** In an HTML log (mode 1 or -1) colour sequences become tags, closed at the
** next colour sequence; mode 1 draws the colours as spans on the dark
** background of its preamble, mode -1 keeps only bold, italic and
** underline. Other escape sequences are written as the text "&lt;ESC&gt;"
** and the rest of the sequence.
*/
#ifndef TAVIX_TAVIXTERM_ECHOLOG_H
#define TAVIX_TAVIXTERM_ECHOLOG_H

#include <stdio.h>

/* The longest text that closes a style. */
#define ECHO_CLOSING_MAX "</span></u></i></b>"

#ifdef __cplusplus
extern "C" {
#endif

/* The log side of one character that ttyPutChar writes to standard output. */
void echoLogPutChar(int ch);

/* Closes a line left open as the run ends; -1 when a line of the log was
   lost in the run (said on standard error when it was), else 0. */
int echoLogEndRun(void);

/* Writes the opening tags of one colour sequence's parameters to log in the
   HTML mode given (0 plain text: nothing) and returns the text that closes
   them. The log's background colour lasts from one sequence to the next
   until a 0 parameter. */
const char *echoFileStyle(FILE *log, const int *parameters, int count, int htmlMode);

#ifdef __cplusplus
}
#endif

#endif
