/*
** The record of one parse of the language, shared by the lexer and the
** parser. The caller owns it; the fields up to `track` are the ones front
** ends have always seen, in their order. The lexer keeps a few fields of
** its own after them.
*/
#ifndef TAVIX_CORE_PARSEDATA_H
#define TAVIX_CORE_PARSEDATA_H

#include <stdint.h>

#include "core/dag.h"

/* A source position. Callbacks receive lineStart + column. */
struct ParsePosition {
    int64_t lineStart;    /* the line query's first out-value */
    int64_t column;
    int64_t line;         /* the line query's result */
    ALGEB file;           /* unique STRING, or 0 */
    int64_t atLineStart;  /* the next character read starts a line */
};

/* The parser's semantic value: one token, or a reduced rule's result. */
struct ParseToken {
    ALGEB value;
    int64_t op;           /* '^' for "**" and "^", '~' for a bare tilde */
    ALGEB file;
    int64_t line;
    int64_t start;
    int64_t end;
    ALGEB location;       /* built on demand by TokenLocation */
    int64_t live;
    int64_t track;
    ParseToken *nextFree; /* link of the pool's free list */
    /* a number token's digit count and a real number's exponent, which the
       record keeps only until the next token is read */
    int64_t digits;
    ALGEB exponent;
};

/* Tokens come from blocks, so a statement costs one allocation per this
   many tokens; each token is zeroed as it is handed out. */
enum { TOKEN_BLOCK_RECORDS = 1024 };
struct TokenBlock {
    ParseToken tokens[TOKEN_BLOCK_RECORDS];
    TokenBlock *previous;
};

typedef int (*ParseGetcProc)(void *user);
typedef void (*ParseEoiProc)(void *user, int64_t position);
typedef void (*ParseMessageProc)(void *user, int64_t position, const char *message);
typedef ALGEB (*ParseLabelProc)(void *user, int64_t n);
typedef int64_t (*ParseLineProc)(void *user, int64_t *lineInfo, const char **fileName);
typedef void (*ParseResetProc)(void *user);
typedef int64_t (*ParseErrorHook)(int64_t position, const char *message);

struct ParseTavixData {
    ALGEB result;
    int64_t interactive;
    int64_t reserved;
    int64_t console;
    int64_t digitCount;     /* of the last number token, leading zeros included */
    ALGEB exponent;         /* of the last real-number token */
    ParseErrorHook errorHook;
    int64_t endOfInput;
    int32_t pushback, current, lookahead, lastNonBlank;   /* -2 = none */
    int32_t lastToken;                                    /* -2 = none */
    ParsePosition position;          /* of the current character */
    ParsePosition lookaheadPosition; /* of the last character read from the source */
    void *user;
    ParseGetcProc getc;       /* -1 or 0 ends the input */
    ParseEoiProc eoi;
    ParseMessageProc error;
    ParseMessageProc warning;
    ParseLabelProc labelQuery;
    ParseLineProc lineQuery;
    ParseResetProc reset;
    int64_t active;
    int64_t tokenCount;       /* records taken from the newest block */
    TokenBlock *tokenBlocks;  /* the newest block */
    ParseToken *freeTokens;
    ParseToken *currentToken;
    int64_t track;

    /* the lexer's own */
    ParseTavixData *outer;    /* the parse this one started inside, if any */
    int64_t whiteSeen;        /* white space already skipped for the next token */
    int64_t previousEnd;      /* position of the character consumed before the current */
    /* Open brackets of the statement, innermost in bit 0: 1 for a '<' that
       opens a constructor, 0 for ( [ {. Only the innermost 64 are known. */
    uint64_t openAngles;
    int64_t openDepth;
    int64_t closedAngle;      /* the last token was the '>' closing a constructor */
    int64_t openedQuote;      /* the last token was a '\'' that opens a quotation */
};

#endif
