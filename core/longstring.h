/*
** Long strings: growable NUL-terminated texts.
**
** The handle is the text itself, so it can be passed wherever a C string is
** read. The pointer-sized word just before the text leads to a header record
** {capacity, length, block}; the block is that back pointer followed by
** capacity characters. Appending may move the block: every appending call
** returns the handle to use from then on, and the old handle is dead.
*/
#ifndef TAVIX_CORE_LONGSTRING_H
#define TAVIX_CORE_LONGSTRING_H

#include <stddef.h>
#include <string.h>

#include "core/dag.h"

typedef struct LongStringHeader {
    size_t capacity;   /* characters in the block, the NUL included */
    size_t length;
    char *block;       /* the back pointer, then the characters */
} LongStringHeader;

enum { LONGSTRING_INITIAL_CAPACITY = 256 };

static inline LongStringHeader *LongStringHeaderOf(const char *s)
{
    LongStringHeader *h;
    memcpy(&h, s - sizeof h, sizeof h);
    return h;
}

#ifdef __cplusplus
extern "C" {
#endif

FRONTCORE_API char *NewLongString(void);
FRONTCORE_API char *AppendToString(char *s, int c);
FRONTCORE_API char *AppendStringToString(char *s, const char *text);
/* Stores c at position. A NUL before the end shortens the text to position;
   another character replaces one of the text or, right at its end, extends
   it. Positions beyond the text or the capacity are ignored, so that the
   text always stays terminated inside its block. */
FRONTCORE_API void SetCharInString(char *s, size_t position, int c);
FRONTCORE_API void ClearLongString(char *s);
FRONTCORE_API size_t LongStringLength(const char *s);
FRONTCORE_API void DisposeString(char *s);
/* The unique NAME (STRING) of the text; s is disposed of. */
FRONTCORE_API ALGEB StringToName(char *s);
FRONTCORE_API ALGEB StringToMString(char *s);

#ifdef __cplusplus
}
#endif

#endif
