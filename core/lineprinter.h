/*
** The line printer: expressions back into one-line text of the language.
**
** What it prints reads back through the parser as the same expression:
** parentheses follow the binding levels, names and strings are quoted where
** the lexer needs it, numbers use the language's float notation. Text goes
** character by character through a line-wrapping OutputSink to the caller.
*/
#ifndef TAVIX_CORE_LINEPRINTER_H
#define TAVIX_CORE_LINEPRINTER_H

#include "core/dag.h"

/* Bits of the option word. */
enum {
    PRINT_RAW_NAMES = 1 << 0,        /* no quoting outside procedures, strings read as names */
    PRINT_ATTRIBUTES = 1 << 1,       /* setattribute(...) and Complex(...) forms */
    PRINT_UNQUOTED_TOP = 1 << 2,     /* a name at the top level is not quoted */
    PRINT_KEEP_TILDES = 1 << 3,      /* trailing tildes of names stay */
    PRINT_DEBUG = 1 << 4,            /* every node's address before it */
    PRINT_RTABLE_CALLS = 1 << 5,     /* RTABLE(id, ...) as _rtable[id] or Matrix(%id = id) */
    PRINT_NO_ESCAPES = 1 << 6,       /* quoted text is written as it is */
    PRINT_TRAILING_SEPARATOR = 1 << 7, /* PrintTavixList: the separator after the last element too */
    PRINT_PROTECT = 1 << 9,          /* assignments to protected names unprotect and protect */
    PRINT_TRUNCATE = 1 << 11,        /* the width is a column limit, no wrapping */
    PRINT_NO_MODULE_PREFIX = 1 << 12,/* no M:- before names of module members */
    PRINT_COLOURS = 1 << 13,         /* ANSI colour sequences */
    PRINT_LONG_DELIMITERS = 1 << 14, /* "end proc", "end do" ... whatever longdelim says */
    PRINT_INDENT_SHIFT = 16,         /* bits 16-23: indent mode, base indent + 1 */
    PRINT_INDENT_MASK = 0xff << 16,
    PRINT_ELIDE_BODIES = 1 << 28     /* statement bodies as "..." */
};

typedef void (*PrintPutCharProc)(void *user, int ch);
typedef void (*PrintErrorProc)(void *user, const char *message);

#ifdef __cplusplus
extern "C" {
#endif

/*
** Prints expr. width is the line width (0: no wrapping), or the column limit
** with PRINT_TRUNCATE. context is the procedure or module definition whose
** locals, parameters and lexicals the expression refers to, or 0. An error
** goes once to error(user, message) (a null error drops it) and ends the
** print; what was written stays written. The call always returns normally
** and never changes expr.
*/
FRONTCORE_API void PrintTavix(ALGEB expr, PrintPutCharProc putChar, PrintErrorProc error,
                              int width, int flags, ALGEB context, void *user);

/* The elements of expr from index (1-based) on, separator between them (and
   after the last with PRINT_TRAILING_SEPARATOR); otherwise as PrintTavix. */
FRONTCORE_API void PrintTavixList(ALGEB expr, int index, const char *separator,
                                  PrintPutCharProc putChar, PrintErrorProc error, int width,
                                  int flags, ALGEB context, void *user);

/* Predicates the two-dimensional layout shares with the printer. */
FRONTCORE_API bool IsArrowOperator(ALGEB proc);
FRONTCORE_API bool IsOperatorAssignment(ALGEB expr);
FRONTCORE_API bool IsNestedMatrixConstructor(ALGEB expr);
FRONTCORE_API bool IsNeutralOperatorName(const char *text);
/* name::static, or name::static(type) for name::type; a new node whose name
   is a copy without attributes. */
FRONTCORE_API ALGEB MakeStaticDeclaration(ALGEB name);

#ifdef __cplusplus
}
#endif

#endif
