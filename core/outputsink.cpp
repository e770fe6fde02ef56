/*
** The line-wrapping character sink.
*/
#include "core/outputsink.h"

#include <stdio.h>
#include <stdlib.h>

// Sends text one character at a time to a caller's callback, while a sink record keeps the column
// and the last character that decide line breaks and spacing. Single characters, strings and
// integers pass through SinkPutCharInline, and SinkPutChars sends runs that cannot reach a break
// straight to the callback. The raw, space and backslash routines call the callback themselves, so
// each updates only the state it needs.
static void default_putc(void *, int ch) { fputc(ch, stdout); }
static void default_error(void *, const char *message) { fprintf(stderr, "Output Error: %s\n", message); }
static void default_continuation(void *, int32_t) { fputc('\\', stdout); }

OutputSink *NewOutputSink(SinkPutCharProc putc, SinkErrorProc onError,
                          SinkContinuationProc continuation, int32_t width,
                          int32_t startColumn, int32_t limit, void *user)
{
    // Settled before the allocation, because a failed malloc is reported through it.
    if (!onError)
        onError = default_error;
    OutputSink *s = static_cast<OutputSink *>(malloc(sizeof(OutputSink)));
    if (!s) {
        onError(user, "out of memory");
        return nullptr;
    }
    s->column = startColumn;
    s->width = width;
    s->last = 0;
    s->putc = putc ? putc : default_putc;
    s->onError = onError;
    s->continuation = continuation ? continuation : default_continuation;
    s->user = user;
    s->limit = limit > 0 ? limit : SINK_NO_LIMIT;
    return s;
}

/* Moves the column of a character that went out without SinkPutChar. */
static inline void advance(OutputSink *s)
{
    if (s->column < SINK_NO_LIMIT)
        s->column++;
}

void SinkPutChar(OutputSink *s, int ch)
{
    SinkPutCharInline(s, ch);
}

void SinkPutChars(OutputSink *s, const char *text, size_t n)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text), *end = p + n;
    while (p < end) {
        /* how many characters go out before the column could break a line,
           reach the limit or stop counting */
        int64_t room = (int64_t)s->limit - s->column + 1;
        // With width 80 and column 70, room is 79 - 70 = 9: columns 70 to 78 go out directly, and
        // the character at column 79 takes the careful path.
        if (s->width > 0 && (int64_t)s->width - 1 - s->column < room)
            room = (int64_t)s->width - 1 - s->column;
        if ((int64_t)SINK_NO_LIMIT - s->column < room)
            room = (int64_t)SINK_NO_LIMIT - s->column;
        if (room <= 0 || s->column < 0) {
            SinkPutCharInline(s, *p++);
            continue;
        }
        if (end - p < room)
            room = end - p;
        // Column and last are stored only after the run, so during it the callback sees their
        // earlier values in the sink.
        SinkPutCharProc putc = s->putc;
        void *user = s->user;
        int32_t last = s->last;
        int64_t i = 0;
        for (; i < room && p[i] != '\n'; i++) {
            putc(user, p[i]);
            // The second backslash of a pair resets last to 0, so a third one starts a new pair.
            last = (last == '\\' && p[i] == '\\') ? 0 : p[i];
        }
        s->column += (int32_t)i;
        s->last = last;
        p += i;
        // Room was cut to the text left, so stopping short means a line feed at p.
        if (i < room)
            SinkPutCharInline(s, *p++);   /* a line feed */
    }
}

void SinkPutString(OutputSink *s, const char *text)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++)
        SinkPutChar(s, *p);
}

void SinkPutEscaped(OutputSink *s, const char *text)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        if (*p == '\\')
            SinkPutChar(s, '\\');
        SinkPutChar(s, *p);
    }
}

void SinkPutInteger(OutputSink *s, int64_t value)
{
    // The longest value takes 20 characters with its sign, plus the NUL.
    char text[24];
    snprintf(text, sizeof text, "%lld", (long long)value);
    SinkPutString(s, text);
}

// The text takes no columns, and the limit is tested once, so it goes out whole or not at all.
void SinkPutRaw(OutputSink *s, const char *text)
{
    if (s->column > s->limit)
        return;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        s->putc(s->user, *p);
        s->last = *p;
    }
}

void SinkPutBreakableSpace(OutputSink *s)
{
    if (s->column > s->limit)
        return;
    if (s->width > 0 && s->column >= s->width - 1) {
        s->putc(s->user, '\n');
        s->column = 0;
        s->last = '\n';
        return;
    }
    s->putc(s->user, ' ');
    advance(s);
    s->last = ' ';
}

static bool is_white(int32_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

void SinkPutSeparator(OutputSink *s)
{
    // Avoids a leading or doubled space.
    if (s->column <= 0 || is_white(s->last) || s->column > s->limit)
        return;
    SinkPutBreakableSpace(s);
}

// Leaves last unchanged, so the next character is not paired with this backslash.
void SinkPutBackslash(OutputSink *s)
{
    s->putc(s->user, '\\');
    advance(s);
}

void SinkError(OutputSink *s, const char *message)
{
    s->onError(s->user, message);
}

// Releases with the same C runtime that NewOutputSink allocates from; null is harmless.
void FreeBlock(void *block)
{
    free(block);
}
