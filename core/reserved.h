/*
** The language's reserved words and the names the engine treats specially.
** The printer quotes and colours names by these lookups, the lexer turns
** reserved words into their token kinds, and the input highlighter colours
** both; so all of them read one constant table.
*/
#ifndef TAVIX_CORE_RESERVED_H
#define TAVIX_CORE_RESERVED_H

#include "core/frontcore_api.h"

struct ReservedWord {
    const char *text;
    int kind;   /* a TokenKind of core/tokens.h */
};

/* The 49 entries sorted by text (strcmp order). */
enum { RESERVED_WORD_COUNT = 49 };
extern const ReservedWord ReservedWordTable[RESERVED_WORD_COUNT];

#ifdef __cplusplus
extern "C" {
#endif

/* Token kind of a reserved word, or 0. */
FRONTCORE_API int LookUpReservedWord(const char *text);
/* The first table entry with that kind ("option", "done" for the shared
   kinds), or null. */
FRONTCORE_API const char *ReservedWordOfToken(int kind);
FRONTCORE_API int IsSpecialName(const char *text);

#ifdef __cplusplus
}
#endif

#endif
