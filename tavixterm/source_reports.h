/*
** What file input says back: syntax errors and parser warnings with the file
** name and line, the READLINE requests a running script answers from its own
** next line, and the policy after a kernel error while a file runs.
**
** Errors and warnings are not written here: they travel as INTERFACE_EXCEPT,
** INTERFACE_CHAR and INTERFACE_WARN calls through the stream table in force,
** so that the normal and the LaTeX output each show them their way.
*/
#ifndef TAVIX_TAVIXTERM_SOURCE_REPORTS_H
#define TAVIX_TAVIXTERM_SOURCE_REPORTS_H

#include "core/dag.h"
#include "tavixterm/input_sources.h"

#ifdef __cplusplus
extern "C" {
#endif

void srcSyntaxError(InputContext *context, const char *message);
void srcSyntaxWarning(InputContext *context, const char *message);
/* READLINE and DEBUG_READLINE in file mode: the next line as a NAME, or 0
   at the end of the file. */
ALGEB srcReadline(InputContext *context, ALGEB request);
ALGEB srcDebugReadline(InputContext *context, ALGEB request);
ALGEB srcReadSourceLine(InputContext *context, const char *prompt, int special);
/* EXCEPT in file mode; the NULL expression. */
ALGEB srcExceptHandler(InputContext *context, ALGEB error);

#ifdef __cplusplus
}
#endif

#endif
