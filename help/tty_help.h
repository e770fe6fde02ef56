/*
** Text-mode help: the help requests of a character-based front end carried
** out on the help databases of the user's machine, and "?topic" lines.
**
** Output goes one character at a time to the caller's character callback,
** emphasis and links to its attribute callback (4 before a listed topic
** name, 0 after it), and an error, as one text, to its error callback; null
** callbacks take the defaults (standard output, nothing, standard error).
** One request at a time per process, and never while another call of the
** help API is under way.
*/
#ifndef TAVIX_HELP_TTY_HELP_H
#define TAVIX_HELP_TTY_HELP_H

#include <stdint.h>

#include "core/dag.h"
#include "core/frontcore_api.h"

typedef int64_t (*TTYHelpCharProc)(void *data, int c);
typedef int64_t (*TTYHelpAttribProc)(void *data, int attribute);
typedef void (*TTYHelpErrorProc)(void *data, const char *message);

/* Performs one HELP stream request (setpath, display, insert, delete or
   refresh). width: columns for help pages, 0 or less for no wrapping. */
FRONTCORE_API void ProcessTTYHelp(ALGEB request, TTYHelpCharProc putc, TTYHelpAttribProc attrib,
                                  TTYHelpErrorProc error, int64_t width, void *data);

/* Shows the help a line beginning with "?" asks for. */
FRONTCORE_API void ProcessQMarkHelp(const char *line, TTYHelpCharProc putc, TTYHelpAttribProc attrib,
                                    TTYHelpErrorProc error, int64_t width, void *data);

/* The topic being shown ("help" while a list is shown) during a request;
   outside one it keeps what the front end set (null at start). */
FRONTCORE_API extern const char *ttyCurrentHelpTopic;

/* How HTML help pages are rendered: (title, section, source, putc, link
   prefix, link suffix, width, data); renderWorksheetHTML unless a program
   replaces it. Null: an HTML display fails with a clear message. */
typedef int (*TTYHelpSource)(void *data);
typedef void (*TTYHelpHTMLRenderer)(const char *title, const char *section, TTYHelpSource source,
                                    TTYHelpCharProc putc, const char *linkPrefix, const char *linkSuffix,
                                    int64_t width, void *data);
extern TTYHelpHTMLRenderer ttyHelpRenderHTML;

/* Ends the open session and frees the help area and path list (for tests
   and orderly shutdown). */
void ttyHelpReset(void);

#endif
