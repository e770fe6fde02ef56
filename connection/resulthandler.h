/*
** The in-process result handler: for a program that embeds frontcore
** without stream handlers of its own, every kernel stream becomes calls of
** the embedder's callback vector (output lines with their text tags, errors
** and warnings as text, status numbers, 2-D math, plots, line reads,
** redirection, callbacks, generic streams, interface variables, system
** commands).
**
** Each kernel id has a block of interface variables of its own, made from
** the default image when the kernel is first seen: no pretty printing, no
** line width. The handlers read the block in force and the vector in force
** (the top of the callback stack).
*/
#ifndef TAVIX_CONNECTION_RESULTHANDLER_H
#define TAVIX_CONNECTION_RESULTHANDLER_H

#include <stdint.h>

#include "connection/callbackvector.h"
#include "connection/ifvars.h"
#include "core/dag.h"
#include "core/utf8.h"

/* Kernel ids that get a block: the id sizes the table of blocks. */
enum { RESULT_HANDLER_MAX_KERNEL_ID = 65536 };

/* One state of the handlers; only entry 0 is ever in force. */
typedef struct ResultHandlerEntry {
    const CallBackVector *vector;
    IFVars *block;
    char *text;              /* LongString: a callback's command text */
    const char *cursor;      /* where the answer parser reads */
} ResultHandlerEntry;

enum { RESULT_HANDLER_ENTRIES = 10 };

typedef struct ResultHandlerSession {
    ResultHandlerEntry entries[RESULT_HANDLER_ENTRIES];
    int32_t current;
} ResultHandlerSession;

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the handlers (the first time in the process) and makes the
   kernel's block the one in force; the block, or null for an id outside
   1 .. RESULT_HANDLER_MAX_KERNEL_ID or when memory runs out. */
FRONTCORE_API IFVars *InitializeKernelResultHandler(int32_t kernelId);
FRONTCORE_API void SetSessionCallBacks(const CallBackVector *vector);
/* The kernel's block, or null when it has none. */
FRONTCORE_API IFVars *GetKernelIFVars(int32_t kernelId);
FRONTCORE_API ALGEB Identity(ALGEB value);
/* The answer parser's result history: there is none, so row 0 (their
   count) is 0 and every other row null. */
FRONTCORE_API ALGEB GetStoredResult(void *data, int64_t row);

#ifdef __cplusplus
}
#endif

/* Makes the default stream table and puts every handler in it. */
void RegisterResultHandlers(void);
/* Forgets the lines the sinks hold without their newline: the sinks live
   for the process, and a line that no kernel is left to end would
   otherwise open the first line of the next kernel's output. */
void DropPendingLines(void);
ResultHandlerSession *ResultHandlerState(void);
/* The block in force (the default image before any kernel was seen) and the
   vector in force (null before any push). */
IFVars *ResultHandlerBlock(void);
const CallBackVector *ResultHandlerVector(void);

/*
** The text of an error or warning: heading, ", ", the procedure it happened
** in, the format with its placeholders filled, a newline. arguments are the
** kernel's (place, format, values...). Arguments print at the block's line
** width; print errors go to the errorCallBack in force with data. A new
** LongString.
*/
char *FormatErrorMessage(ALGEB arguments, const char *heading, void *data);
extern "C" {
/* Breaks text (a LongString) at blanks so that lines stay within width
   columns where a blank allows; width 0 or less leaves it. tavixterm
   breaks its messages the same way. */
FRONTCORE_API void WrapMessage(char *text, int64_t width);
/* The last three characters of text (a LongString) become "...", a
   character of several bytes going whole; the handle to use from then on.
   tavixterm cuts its long message arguments the same way. */
FRONTCORE_API char *EndInEllipsis(char *text);
}

/* Whether byte c, put after the n bytes of text, starts a character of the
   message: the bytes that continue a UTF-8 character do not, up to the three
   that the longest has; past them the text is no UTF-8 and each byte counts,
   so that the cut of a value of stray bytes still comes. */
inline bool StartsMessageCharacter(const char *text, size_t n, int c)
{
    if (!utf8Continuation((unsigned char)c))
        return true;
    for (size_t i = 1; i <= 3; i++)
        if (i > n || !utf8Continuation((unsigned char)text[n - i]))
            return false;
    return true;
}

extern "C" {
/* n with its English ordinal suffix ("1st", "12th", "22nd") into buffer. */
FRONTCORE_API void OrdinalText(int64_t n, char *buffer, size_t size);
/* Whether a flag the kernel sends counts as zero: 0, 0.0, -0.0 as an
   integer, a float of either kind, or both parts of a complex number (the
   REDIRECT append flag, the READLINE prompt flag). */
FRONTCORE_API int IsZeroFlag(ALGEB x);
}

/*
** Turns an embedder's answer into an expression: null or empty gives NULL;
** "+++noparse+++rest" the STRING rest (with prefixes); "+++dotm+++rest"
** rest read as .m (with prefixes); any other text one statement of the
** language, whose errors go to the errorCallBack in force.
*/
ALGEB AnswerExpression(void *data, const char *answer, bool prefixes);

#endif
