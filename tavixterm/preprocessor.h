/*
** The line preprocessor of file, pipe and string input: "$" directives in
** column 1 (macros, conditionals, included files, the reported file name
** and line), macro expansion of every other line, and -D, -U, -I from the
** command line. Typed console lines never come here.
**
** It works on the top source's line buffer in place: srcNextChar calls
** ppProcessLine once per physical line, and what is left in the buffer is
** what the parser reads. Errors go to userror with the line emptied first,
** so whether or not the error procedure returns, nothing of a faulty line
** reaches the parser.
**
** Input decides the sizes of everything here, so every copy is bounded:
** one invocation's arguments share a fixed area, and an expanding line may
** not grow past PP_EXPANSION_LIMIT (or twice its own length), which stops a
** chain of macros that doubles the line at every rescan.
*/
#ifndef TAVIX_TAVIXTERM_PREPROCESSOR_H
#define TAVIX_TAVIXTERM_PREPROCESSOR_H

#include <stddef.h>
#include <stdint.h>

#include "tavixterm/input_sources.h"

enum {
    PP_SCAN_LIMIT = 100,          /* rescans that may still expand */
    PP_ARGUMENT_AREA = 16392,     /* bytes for one invocation's arguments */
    PP_ARGUMENT_LIMIT = 256,
    PP_PARAMETER_LIMIT = 53,
    PP_NAME_LIMIT = 260,          /* $include and $file names, include candidates */
    PP_EXPANSION_LIMIT = 1048576  /* characters an expanding line may reach */
};

#ifdef __cplusplus
extern "C" {
#endif

/* Marks a removed macro's slot. */
extern char ppDeletedName[];

/* With reset set, empties the conditional stack, the include list, the
   macro table, the source stack and the context's flags; then acts on the
   -D, -U and -I options of the command line in order. moptind is left at
   the first argument that is not an option. */
void ppCommandLine(InputContext *context, int argc, char **argv, int reset);
/* Processes the line in the top source's buffer: 1, or the reader's code
   when reading a continuation line failed. */
int ppProcessLine(InputContext *context);
/* The slot of the macro named by the characters, or -1. */
int ppLookup(InputContext *context, const char *text, size_t length);

/* The directive actions on the top source's line; the directive word
   starts after the '$'. Each answers 1, or 0 after reporting an error. */
int ppDefine(InputContext *context);
int ppUndefine(InputContext *context);
int ppIfdef(InputContext *context, int negate);
int ppElse(InputContext *context);
/* length: of the directive word, which tells "elifdef", "elif" and
   "elifndef" apart */
int ppElif(InputContext *context, int length);
int ppEndif(InputContext *context);
int ppInclude(InputContext *context);
int ppFileDirective(InputContext *context);

/* Reads one invocation's arguments from text at *cursor (just after the
   macro's name) into area, of PP_ARGUMENT_AREA bytes, one NUL-terminated
   argument after another, with up to PP_ARGUMENT_LIMIT pointers. Null, or
   the error message; *cursor ends after the closing parenthesis. */
const char *ppMacroArguments(const char *text, size_t length, size_t *cursor, char *area,
                             const char **arguments, int *count);

#ifdef __cplusplus
}
#endif

#endif
