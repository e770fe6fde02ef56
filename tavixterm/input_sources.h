/*
** The stack of input sources behind the parser when statements come from a
** file or from redirected standard input: the main source in slot 1 and
** included files above it, each with its reader and its current line.
** srcNextChar hands the parser one character at a time; each physical line
** on its way passes the preprocessor, is echoed and recorded in the command
** history, and "!" and "?" lines take their own course.
**
** A read failure in the middle of a file (a read error, a broken two-byte
** character, a NUL) is reported on standard error and marks the context
** failed, so that the program ends the run with a failure status rather
** than as if the script had simply ended.
**
** The history, the syntax-coloured echo, the preprocessor, the exception
** display, the kernel's read-unit query and the LaTeX filter are reached
** through srcInputHooks: one table, so that tests can stand in for each and
** the parts not built yet (preprocessor, exception display, LaTeX filter)
** plug in where their defaults stand now.
*/
#ifndef TAVIX_TAVIXTERM_INPUT_SOURCES_H
#define TAVIX_TAVIXTERM_INPUT_SOURCES_H

#include <stdint.h>

#include "connection/kernel.h"
#include "core/dag.h"
#include "tavixterm/line_buffer.h"
#include "tavixterm/preprocessor_tables.h"
#include "tavixterm/source_reader.h"

enum { INPUT_SOURCE_SLOTS = 64 };

/* Quote state of a source at the end of its last line. */
enum { SRC_QUOTE_NONE = 0, SRC_QUOTE_STRING = '"', SRC_QUOTE_NAME = '`' };

typedef struct InputSource {
    SourceReader reader;
    LineBuffer line;
    int savedConditionalDepth;
    /* the preprocessor's scan of this source */
    int commentDepth;
    int64_t commentLine;      /* where the outermost open comment began */
    int quoteState;           /* SRC_QUOTE_* */
} InputSource;

typedef struct InputContext {
    InputSource sources[INPUT_SOURCE_SLOTS + 1];   /* slot 0 unused: slot 1 is the main source */
    int count;                /* slots in use */
    PreprocessorState pp;
    int endReported;          /* the main source's end was reported, or input was ended */
    int tracelastFed;
    int echoState;            /* the echo highlighter's state between lines */
    int failed;               /* the reader code that ended input in mid-file, or 0 */
} InputContext;

/* Where characters of the echo go (data first: a channel). */
typedef void (*SrcCharWriter)(void *data, int ch);

/* The neighbours of this part, as function pointers so that each comes in
   with its own part. */
typedef struct SourceInputHooks {
    void (*historyResize)(void);
    void (*historyAdd)(const char *text, int position);
    int (*syntaxEchoLine)(const char *prefix, const char *line, int lineNumber, int colour,
                          SrcCharWriter output, char *scratch, int scratchSize, int state, void *data);
    /* 1 to go on with the (possibly changed) line, anything else ends input */
    int (*ppProcessLine)(InputContext *context, LineBuffer *line);
    ALGEB (*ttyFormatException)(void *context, ALGEB payload);
    int (*GetRUnit0)(TavixKernel *kernel);
    /* the LaTeX filter: switch its output to character output, the next
       character starting a line */
    void (*latexCharacterOutput)(void);
} SourceInputHooks;

#ifdef __cplusplus
extern "C" {
#endif

extern SourceInputHooks srcInputHooks;
/* The echo's lexical state when there is no context. */
extern int srcEchoState;

void srcInitContext(InputContext *context);
int srcPushFile(InputContext *context, const char *path);
int srcPushStream(InputContext *context, FILE *stream, const char *name);
int srcPushString(InputContext *context, const char *text);
void ppReportUnterminated(InputContext *context, int pop, int check);
void srcCloseAll(InputContext *context);
void srcSkipAll(InputContext *context);
/* The next character (0..255) for the parser, or -1 at the end of input. */
int srcNextChar(InputContext *context);
void srcEchoLine(int64_t lineNumber, const char *text, const char *prompt, InputContext *context);

/* The top source, or null. */
InputSource *srcTop(InputContext *context);
/* Reports a reader failure met in mid-file and marks the context failed. */
void srcReportFailure(InputContext *context, InputSource *source, int code);

#ifdef __cplusplus
}
#endif

#endif
