/*
** The preprocessor's tables as the input context holds them: macros,
** conditionals, include directories. Kept apart from the functions that
** work on them so that the source stack can embed them without seeing the
** preprocessor's interface.
**
** Everything here is zero when empty, so a context cleared with memset is
** a context with no macros, no open conditional and no include directory.
*/
#ifndef TAVIX_TAVIXTERM_PREPROCESSOR_TABLES_H
#define TAVIX_TAVIXTERM_PREPROCESSOR_TABLES_H

#include <stdint.h>

enum { PP_CONDITIONAL_DEPTH = 100, PP_MACRO_SLOTS = 511 };

/* Values of a conditional level. */
enum { PP_INACTIVE = 0, PP_ACTIVE = 1, PP_TAKEN = 2 };

/* One slot of the macro table. name null: empty; ppDeletedName: a removed
   macro whose slot may be reused. parameters: the letters in order, a final
   '.' for a trailing "...", null when the macro takes none. */
typedef struct PpMacro {
    char *name;
    char *body;
    char *parameters;
} PpMacro;

typedef struct PreprocessorState {
    int conditionalDepth;
    int64_t conditionalLine[PP_CONDITIONAL_DEPTH];   /* where each open level began */
    signed char conditionalValue[PP_CONDITIONAL_DEPTH];
    PpMacro macros[PP_MACRO_SLOTS];
    /* per slot: 0 empty, 1 removed, else a tag of the name's hash, so that a
       probe past other names compares a number instead of a text */
    uint32_t tags[PP_MACRO_SLOTS];
    /* the include directories in command-line order; the list grows */
    char **includeDirs;
    int includeCount, includeCapacity;
    /* the last non-blank character written by an expansion, 0 for none */
    int lastChar;
} PreprocessorState;

#endif
