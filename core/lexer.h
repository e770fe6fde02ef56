/*
** The lexer of the language: characters from the active parse's get-character
** callback become tokens (core/tokens.h) whose values are expressions.
**
** The lexer always works on the innermost parse in progress, so that a parse
** started from inside a callback of another leaves the outer one intact.
** Failures go through ParseError, which reports once and raises parse_error.
** The end of input between tokens is the end-of-input token; inside one (an
** unclosed string, quoted name or comment) it is the end-of-input error,
** reported through the record's eoi callback.
*/
#ifndef TAVIX_CORE_LEXER_H
#define TAVIX_CORE_LEXER_H

#include "core/parsedata.h"
#include "core/tokens.h"

/* Character codes beyond a byte that the source reader gives for escapes. */
enum {
    CH_NONE = -2,
    CH_EOF = -1,
    CH_ESC_DQUOTE = 0x100 + '"',
    CH_ESC_BQUOTE = 0x100 + '`',
    CH_ESC_NEWLINE = 0x100 + 'n'
};

/* ---- the active parses ---- */

/* Makes the record the innermost parse / takes it off again. */
void EnterParse(ParseTavixData *P);
void LeaveParse(ParseTavixData *P);
ParseTavixData *ActiveParse(void);
/* Clears both positions and marks the next character as a line start. */
void ClearLexerPositions(ParseTavixData *P);
/* Forgets every character held back and the last token. */
void ClearLexerCharacters(ParseTavixData *P);
/* Forgets the last token and the brackets open before it (a new statement). */
void ForgetLastToken(ParseTavixData *P);

/* ---- characters ---- */

int NextChar(void);

/* ---- tokens ---- */

int NextToken(void);
ParseToken *NewToken(const ParseToken *first, const ParseToken *last, ALGEB value);
void ReleaseToken(ParseToken *token);
ALGEB TokenLocation(ParseToken *token);
void FreeTokenPool(ParseTavixData *P);

/* ---- values ---- */

ALGEB LabelValue(ALGEB n);
ALGEB JoinDecimal(ALGEB integerPart, ALGEB fraction);

/* ---- failures ---- */

/* The message shown for a syntax error met at a token of that kind. The
   text may live in a buffer that the next call reuses. */
const char *SyntaxErrorMessage(const char *message, int kind);
/* Reports an error of the active parse and raises parse_error; returns only
   when the record's error hook takes a syntax error (and so error recovery
   goes on). */
void ParseError(const char *message);

#endif
