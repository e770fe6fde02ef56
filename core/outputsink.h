/*
** The line-wrapping character sink.
**
** The .m writer and the line printer hand every character they make to an
** OutputSink, which counts columns, breaks lines at the width (asking the
** continuation callback first, so a printer can end the broken line with a
** backslash), never between the bytes of one UTF-8 character (the break
** waits for the next character: half a character shows as garbage; bytes
** that are no UTF-8 hold it no longer than a character could), keeps a
** lone backslash out of the last column of a broken line,
** and drops whatever lands on a line beyond the column limit. It holds no
** buffer: each character goes straight on to the put-character callback.
*/
#ifndef TAVIX_CORE_OUTPUTSINK_H
#define TAVIX_CORE_OUTPUTSINK_H

#include <stddef.h>
#include <stdint.h>

#include "core/frontcore_api.h"

typedef void (*SinkPutCharProc)(void *user, int ch);
typedef void (*SinkErrorProc)(void *user, const char *message);
typedef void (*SinkContinuationProc)(void *user, int32_t lastColumn);

/* Column limit meaning "no limit". */
enum { SINK_NO_LIMIT = 2147483647 };

typedef struct OutputSink {
    int32_t column;      /* characters on the current line; -1 while a newline is written */
    int32_t width;       /* 0 or less: lines are never broken */
    int32_t last;        /* last character, or 0 after a backslash pair */
    SinkPutCharProc putc;
    SinkErrorProc onError;
    SinkContinuationProc continuation;
    void *user;
    int32_t limit;       /* output on a line beyond this column is dropped */
} OutputSink;

/* The whole of SinkPutChar, for writers that put characters in a loop.
   A line of more than 2^31 characters (no width, no limit) keeps its column
   at the maximum instead of overflowing. */
static inline void SinkPutCharInline(OutputSink *s, int ch)
{
    if (s->column > s->limit)
        return;
    if (ch == '\n') {
        s->column = -1;
    } else if (ch < 0) {
        s->putc(s->user, ch);
        return;
    } else if (s->width > 0 && s->column >= s->width - 1 &&
               ((ch & 0xC0) != 0x80 || s->column - s->width >= 3) &&
               (s->column >= s->width || (ch == '\\' && s->last != '\\'))) {
        s->continuation(s->user, s->width - 1);
        s->column = 0;
        s->putc(s->user, '\n');
    }
    s->putc(s->user, ch);
    if (s->column < SINK_NO_LIMIT)
        s->column++;
    /* A backslash pair is complete: the next backslash starts a new escape. */
    s->last = (s->last == '\\' && ch == '\\') ? 0 : ch;
}

#ifdef __cplusplus
extern "C" {
#endif

/* Null callbacks take the defaults: characters to standard output, errors as
   "Output Error: %s\n" to standard error, a backslash to standard output as
   the continuation. A limit of 0 or less means none. Null (after reporting
   "out of memory") when the record cannot be allocated. Release with
   FreeBlock. */
FRONTCORE_API OutputSink *NewOutputSink(SinkPutCharProc putc, SinkErrorProc onError,
                                        SinkContinuationProc continuation, int32_t width,
                                        int32_t startColumn, int32_t limit, void *user);
FRONTCORE_API void SinkPutChar(OutputSink *sink, int ch);
FRONTCORE_API void SinkPutString(OutputSink *sink, const char *text);
/* As SinkPutChar for each of n characters; the column checks are made once
   for a run that can neither break a line nor pass the limit. The
   put-character callback must not change the sink meanwhile. */
void SinkPutChars(OutputSink *sink, const char *text, size_t n);
FRONTCORE_API void SinkPutEscaped(OutputSink *sink, const char *text);
FRONTCORE_API void SinkPutInteger(OutputSink *sink, int64_t value);
FRONTCORE_API void SinkPutRaw(OutputSink *sink, const char *text);
FRONTCORE_API void SinkPutBreakableSpace(OutputSink *sink);
FRONTCORE_API void SinkPutSeparator(OutputSink *sink);
FRONTCORE_API void SinkPutBackslash(OutputSink *sink);
FRONTCORE_API void SinkError(OutputSink *sink, const char *message);

/* Releases a block taken with malloc by frontcore (a sink among them). */
FRONTCORE_API void FreeBlock(void *block);

#ifdef __cplusplus
}
#endif

#endif
