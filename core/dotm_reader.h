/*
** The .m reader: one expression, with every node it reaches, from .m text.
**
** The text comes from a kernel that may sit on another host and from
** worksheet files, so the reader trusts nothing in it: nothing is allocated
** ahead of the input that pays for it (a length is checked against the rest
** of a text in memory, and what is read through getc grows as it arrives),
** nesting is bounded, and a malformed object ends the call with an ERROR
** expression instead of a crash.
*/
#ifndef TAVIX_CORE_DOTM_READER_H
#define TAVIX_CORE_DOTM_READER_H

#include <stddef.h>
#include <stdint.h>

#include "core/dag.h"

/* Option bits */
enum {
    DOTM_READ_BIT4 = 1 << 4,           /* accepted, no effect */
    DOTM_KEEP_DITTO = 1 << 5,          /* names ", "" and """ keep their text */
    DOTM_NO_STRING_ATTRS = 1 << 6,     /* attributes of STRINGs are dropped */
    DOTM_READ_BIT7 = 1 << 7,           /* accepted, no effect */
    DOTM_MODULE_FLAGS = 1 << 10,       /* module definitions are marked */
    DOTM_BREAK_NAMES = 1 << 11         /* names break and next outside modules are statements */
};

/* The next character, or -1 at the end. */
typedef int (*DotMGetCharProc)(void *user);
/* Told that the input ended where a character was needed. */
typedef void (*DotMEndProc)(void *user, int64_t position);
/* Told of a format error (or, for warnings, never called by the reader). */
typedef void (*DotMInputErrorProc)(void *data, int64_t position, const char *message);

/*
** A text held in memory, read with DotMTextGetChar. Passing DotMTextGetChar
** as getc and a DotMText as user lets the reader see how much input remains,
** so that a length larger than the rest of the text is known at once for
** the end of the input that it is, and it reads the text without a call per
** character. `next` is advanced past what was read. Every caller that holds
** the whole text (a received frame, a worksheet) should read it this way.
*/
typedef struct DotMText {
    const char *text;
    size_t length;
    size_t next;
} DotMText;

#ifdef __cplusplus
extern "C" {
#endif

FRONTCORE_API int DotMTextGetChar(void *text);

/*
** Reads one object; the rest of the input stays unread.
**   getc, eoi, onError, warning   null selects the defaults (standard input;
**                                 "Input Error at %lld: %s\n" to standard
**                                 error; "Warning(%lld): %s\n")
**   globalize      non-null: names of a module's locals are made unique too
**   ordinals       a caller's HASHTAB (ordinal -> word) carrying the numbering
**                  across calls, or 0 for one of the call's own
**   counterSlot, positionSlot   start values read and written back, or null
**   errorUser      data for onError; null means user
**
** Returns the expression; ERROR(message) after a format error (the message
** having gone to onError); 0 when the input ended (eoi having been told).
*/
FRONTCORE_API ALGEB ParseDotM(DotMGetCharProc getc, DotMEndProc eoi, DotMInputErrorProc onError,
                              DotMInputErrorProc warning, int32_t options, void *globalize,
                              ALGEB ordinals, int64_t *counterSlot, int64_t *positionSlot,
                              void *user, void *errorUser);

/* The DAGType of the next object, reading no more than it needs to tell;
   0 after a failure or the end of input. */
FRONTCORE_API int64_t ParseTypeDotM(DotMGetCharProc getc, DotMEndProc eoi,
                                    DotMInputErrorProc onError, DotMInputErrorProc warning,
                                    int32_t options, void *globalize, ALGEB ordinals, void *user);

#ifdef __cplusplus
}
#endif

#endif
