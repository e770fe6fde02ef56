/*
** The character source under the lexer: the active parse's get-character
** callback, with line starts and columns, backslash escapes, one pushed-back
** character and one character of lookahead.
*/
#ifndef TAVIX_CORE_CHARSOURCE_H
#define TAVIX_CORE_CHARSOURCE_H

#include "core/lexer.h"

static inline int64_t PositionOf(const ParsePosition &p) { return p.lineStart + p.column; }

/* The next character, the pushed-back one first; raises eof_error (and
   forgets the character state and the last token) at the end of input. */
int SourceNext(ParseTavixData *P);
/* The character SourceNext would return, without consuming it; CH_EOF at the
   end of input. */
int SourcePeek(ParseTavixData *P);
/* At the end of input: consumes it as SourceNext would, without raising. */
bool SourceAtEnd(ParseTavixData *P);
/* Gives back the character just consumed. One at a time. */
void SourcePushBack(ParseTavixData *P, int c);
/* Position of the last character consumed (the one before a pushed-back one). */
int64_t SourceLastEnd(const ParseTavixData *P);
/* Skips white space and both kinds of comment; true when anything was
   skipped. */
bool SourceSkipBlank(ParseTavixData *P);

void SourceWarning(ParseTavixData *P, const char *message);
/* ParseError for failures that recovery cannot go on from. */
[[noreturn]] void SourceFail(ParseTavixData *P, const char *message);

static inline bool IsWhiteChar(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' ||
           c == CH_ESC_NEWLINE;
}

#endif
