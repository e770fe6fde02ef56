/*
** One input line with a read cursor, and the two line forms that never
** reach the parser as written: "!command" (a shell escape) and "?topic"
** (help, "??" usage, "???" example).
**
** Lines of up to 127 characters stay in the buffer's own area; only longer
** ones take heap memory. The text is always NUL-terminated at its length.
*/
#ifndef TAVIX_TAVIXTERM_LINE_BUFFER_H
#define TAVIX_TAVIXTERM_LINE_BUFFER_H

#include <stddef.h>
#include <stdint.h>

#include "tavixterm/source_reader.h"

enum { LINE_BUFFER_INLINE = 128 };

typedef struct LineBuffer {
    char inlineArea[LINE_BUFFER_INLINE];
    char *text;          /* inlineArea or a heap block */
    int64_t startLine;   /* the reader's number of the line held; 0 for other text */
    int64_t capacity;
    int64_t length;
    int64_t cursor;      /* index of the next character to hand out */
} LineBuffer;

#ifdef __cplusplus
extern "C" {
#endif

void lineBufInit(LineBuffer *buf);
void lineBufRelease(LineBuffer *buf);
/* Empties the buffer and reads the reader's next line into it. */
int lineBufReadLine(LineBuffer *buf, SourceReader *reader);
/* Appends the next line, line feed included (one is added to a last line
   without it): SRC_OK, SRC_END when no character was left, or the reader's
   failure. The cursor goes to 0. */
int lineBufAppendLine(LineBuffer *buf, SourceReader *reader);
/* Joins the following lines while the text ends in a backslash and a line
   feed. */
int lineBufJoinContinued(LineBuffer *buf, SourceReader *reader);
void lineBufSetText(LineBuffer *buf, const char *text);
void lineBufSetBytes(LineBuffer *buf, const char *bytes, size_t n);
int lineBufNext(LineBuffer *buf, int *out);
void lineBufPeek(const LineBuffer *buf, int *out);
int lineBufAt(const LineBuffer *buf, int64_t index, int *out);
void lineBufPush(LineBuffer *buf, int ch);
int lineBufBack(LineBuffer *buf);
void lineBufSkipRest(LineBuffer *buf);
void lineBufRewind(LineBuffer *buf);
/* The bytes of the character that begins at text[i] of a text of length
   bytes, as the line editor steps and draws: a UTF-8 first byte and the
   continuation bytes it announces that follow it, or a byte of its own (a
   stray continuation byte, one that begins nothing, a position past the
   end). Carets under a line count its columns by it. */
int64_t lineBufCharacterBytes(const char *text, int64_t length, int64_t i);
/* The length of text[0 .. n) cut back to the start of a character its last
   bytes begin but do not finish (a UTF-8 first byte without all the
   continuation bytes it announces); n when it ends between characters.
   Where a text must be cut, half a character would show as garbage and
   join whatever follows it. */
int64_t lineBufWholeCharacters(const char *text, int64_t n);
/* A "!" line: the rest of it goes to the shell; 1. Otherwise 0. */
int lineBufShellEscape(LineBuffer *buf);
/* A "?" line becomes a help, usage or example call in place and 0 is
   answered, so that the call is parsed; 1 when the line was shown and is to
   be dropped; 0 with the line unchanged otherwise. */
int lineBufHelpRewrite(LineBuffer *buf);

/* The LaTeX filter's part in the two line forms, until the filter exists:
   filterMode set means the filter runs; inInput that the line is inside an
   input environment; write copies a line into the LaTeX output; showHelp
   shows help at once for a "?" line. Null members do nothing. */
typedef struct LineFormFilterHooks {
    int (*filterMode)(void);
    int (*inInput)(void);
    void (*write)(const char *line);
    void (*showHelp)(const char *line);
} LineFormFilterHooks;
extern LineFormFilterHooks lineFormFilterHooks;

/* How the shell escape runs its command (ttyCallsys; tests put a recorder). */
extern int (*lineBufCallsys)(char *command);

#ifdef __cplusplus
}
#endif

#endif
