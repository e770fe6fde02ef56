/*
** Where tavixterm's spine meets the parts that are built separately: the
** line editor, the stack of input sources and the stream handlers. Each is
** a table of function pointers, so that the spine depends on none of them
** directly and a test can stand in for any one.
**
** The context the spine hands around is the source layer's: it is opaque
** here and goes back unchanged to the parser callbacks and stream handlers.
*/
#ifndef TAVIX_TAVIXTERM_SEAMS_H
#define TAVIX_TAVIXTERM_SEAMS_H

#include <stdint.h>
#include <stdio.h>

/* Results of the source layer's push calls. */
enum { TTY_SOURCE_OK = 1, TTY_SOURCE_EMPTY = 2, TTY_SOURCE_CANNOT_OPEN = 7 };

struct TtySourceOps {
    /* A new context for the run, and its release. */
    void *(*newContext)(void);
    void (*freeContext)(void *context);
    int (*pushFile)(void *context, const char *path);
    int (*pushStream)(void *context, FILE *stream, const char *name);
    void (*pushString)(void *context, const char *text);
    /* The next character, or -1 at the end of the last source. */
    int (*nextChar)(void *context);
    /* Shows a line after the prompt as if it had been typed. */
    void (*echoLine)(void *context, const char *line);
    void (*closeAll)(void *context);
    void (*syntaxError)(void *context, const char *message);
    void (*syntaxWarning)(void *context, const char *message);
    /* The innermost source's line (from 1), its start and its name; 0 with
       no source. */
    int64_t (*position)(void *context, int64_t *lineStart, const char **name);
    /* Non-zero when reading failed in the middle of a source. */
    int (*failed)(void *context);
};
extern TtySourceOps ttySourceOps;

struct TtyEditorOps {
    /* One character of the console line (-1 at the end of console input). */
    int (*editLine)(const char *prompt, int handleSpecial, int allowCompletion);
    /* Drops the rest of the pending line. */
    void (*discardEditLine)(void);
    /* The console line read last, up to its line end (for the caret line). */
    const char *(*lineText)(void);
    /* Whether the editor takes keys pre-typed into the key queue (the
       errorcursor recall). */
    int takesRecalledKeys;
    /* Whether the console line read last was played back from the history
       rather than typed (none: typed). Keys typed ahead to bring it back
       would wait for the end of the playback and act on another line. */
    int (*linePlayed)(void);
};
extern TtyEditorOps ttyEditorOps;

struct TtyStreamOps {
    /* Makes the default stream table and puts the handlers in it. */
    void (*setupStreamTable)(void);
};
extern TtyStreamOps ttyStreamOps;

#endif
