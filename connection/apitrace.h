/*
** The API trace: a line of text for every call frontcore makes into an
** embedder's callbacks and for every entry of its 2-D text and plot device
** APIs, handed to a hook that an embedder may install to see how it is
** driven. Nothing in the system installs one, so tracing costs a test of a
** pointer until someone does.
**
** Every traced place goes through TraceAPICall, which keeps LogAPIState
** telling whether the last traced call reached a hook.
*/
#ifndef TAVIX_CONNECTION_APITRACE_H
#define TAVIX_CONNECTION_APITRACE_H

#include <stdint.h>

#include "core/frontcore_api.h"

/* The formats are printf's, as the C++ runtime implements it on every host
   (mingw's own for C++, so %lld and %p mean the same there). */
#if defined(__MINGW32__)
#define TVX_TRACE_FORMAT __attribute__((format(gnu_printf, 2, 3)))
#elif defined(__GNUC__)
#define TVX_TRACE_FORMAT __attribute__((format(printf, 2, 3)))
#else
#define TVX_TRACE_FORMAT
#endif

/* The longest trace line, its NUL not counted; longer lines are cut. */
enum { LOG_API_LINE_MAX = 1023 };

/* The hook: the called name and the formatted line. */
typedef void (*LogAPIHookProc)(const char *name, const char *text);

#ifdef __cplusplus
extern "C" {
#endif

/* Null unless an embedder installs one. */
FRONTCORE_API extern LogAPIHookProc LogAPIHook;
/* 1 after a traced call that reached the hook, 0 after one without a hook. */
FRONTCORE_API extern int32_t LogAPIState;

/* Formats the arguments (printf style) into a line of at most
   LOG_API_LINE_MAX characters and hands it to the hook, when there is one.
   Returns 1. */
FRONTCORE_API int LogAPICall(const char *name, const char *format, ...) TVX_TRACE_FORMAT;

#ifdef __cplusplus
}
#endif

/* Characters of a text that a trace line shows. */
enum { TRACE_TEXT_MAX = 500 };

/* The bytes of text's first TRACE_TEXT_MAX characters, the precision with
   which a trace line shows it ("%.*s"): a text is cut between characters,
   as people read it, never inside one. 0 while no hook is installed, as no
   line is made then. */
int TraceTextBytes(const char *text);

/* What every traced place does: the call traced through LogAPICall and
   LogAPIState 1 with a hook; LogAPIState 0 without one (nothing formatted). */
void TraceAPICall(const char *name, const char *format, ...) TVX_TRACE_FORMAT;

#endif
