/*
** The embedder's callbacks: eleven functions through which everything a
** kernel produces reaches a program that embeds the engine. Each may be null
** and each receives the embedder's data pointer first. Slot order is fixed:
** records are copied and pushed slot by slot. A vector handed to the
** connection (RegisterCallbacks) comes from malloc: the connection frees it.
*/
#ifndef TAVIX_CONNECTION_CALLBACKVECTOR_H
#define TAVIX_CONNECTION_CALLBACKVECTOR_H

#ifdef __cplusplus
#include "core/dag.h"
#else
/* core/dag.h's words, for programs in C that embed the engine. */
#include <stdint.h>
typedef uintptr_t ALGEB;
typedef intptr_t SWORD;
#endif

typedef struct CallBackVector {
    void (*textCallBack)(void *data, int tag, const char *text);
    void (*errorCallBack)(void *data, long offset, const char *message);
    void (*statusCallBack)(void *data, long kilobytesUsed, long kilobytesAllocated, double cpuSeconds);
    char *(*readLineCallBack)(void *data, int debug);
    int (*redirectCallBack)(void *data, const char *name, const char *mode);
    char *(*streamCallBack)(void *data, const char *name, int nargs, char **args);
    int (*queryInterrupt)(void *data);
    char *(*callBackCallBack)(void *data, const char *text);
    void (*plotCallBack)(void *data, void *plot);
    void (*restartCallBack)(void *data);
    void (*realMathCallBack)(void *data, ALGEB expression);
} CallBackVector;

enum { CALLBACK_SLOTS = 11 };
#ifdef __cplusplus
static_assert(sizeof(CallBackVector) == CALLBACK_SLOTS * sizeof(void (*)(void)), "eleven slots");
#endif

typedef void (*TextCallBack)(void *data, int tag, const char *text);

/* What a text handed to textCallBack is: its second argument. */
enum {
    TEXT_DIAGNOSTIC = 1,   /* DIAG */
    TEXT_CHARACTERS = 2,   /* CHAR lines; requests nobody handles */
    TEXT_LINE_PRINT = 3,   /* LPRINT, INFO; RESULT and PRINT without 2-D display */
    TEXT_END = 4,          /* STOP; fatal errors */
    TEXT_WARNING = 5,      /* warnings, parser warnings */
    TEXT_ERROR = 6,        /* errors, without an errorCallBack */
    TEXT_STATUS = 7,       /* status, without a statusCallBack */
    TEXT_MATH = 8,         /* lines of 2-D math */
    TEXT_HELP = 9,
    TEXT_DEBUG = 10        /* DEBUG */
};

#endif
