/*
** tavixterm's command line: the option scanner (a getopt_long of its own,
** because the first non-option must end the scan and long options match by
** prefix in table order), the option tables, the usage text and the folder
** the program was started from.
**
** Errors of the scanner go to ttyUsage, which ends the run through ttyExit;
** the fuzz target puts a hook there that returns instead.
*/
#ifndef TAVIX_TAVIXTERM_OPTIONS_H
#define TAVIX_TAVIXTERM_OPTIONS_H

#include <stdio.h>

/* A long option: name, value kind, flag pointer, value. */
enum { MOPT_NO_VALUE = 0, MOPT_REQUIRED = 1, MOPT_OPTIONAL = 2 };
struct MOption {
    const char *name;
    int hasValue;
    int *flag;
    int value;
};

enum { TTY_LONG_OPTION_COUNT = 29 };

/* Row numbers of the long options tavixterm acts on. */
enum {
    TTY_OPT_HISTORYFILE = 0,
    TTY_OPT_HISTORYSIZE = 1,
    TTY_OPT_ECHOFILE = 2,
    TTY_OPT_STATUS = 3,
    TTY_OPT_KERNEL_BINARY = 18
};

#ifdef __cplusplus
extern "C" {
#endif

extern const char ttyOptionString[];
extern const MOption ttyLongOptions[TTY_LONG_OPTION_COUNT + 1];

/* The scanner's globals: the value of the option just returned (null when
   it has none) and the index of the next argument. */
extern const char *moptarg;
extern int moptind;

/* The next option letter, 0 for a long option (its row through rowOut), -1
   when the options end. */
int mgetopt_long(int argc, char **argv, const char *options, const MOption *longOptions, int *rowOut,
                 const char *programName, const char *filePlaceholder);
void mgetopt_reset(void);

/* Prints the usage to standard error and ends the run with 1. */
void ttyUsage(const char *programName, const char *options, const char *filePlaceholder);

/* Where the usage goes; null means standard error (tests capture it). */
extern FILE *ttyUsageOutput;

/* How the run ends: exit by default; the fuzz target throws instead. */
extern void (*ttyExit)(int status);

/* argv[0] after conversion. */
extern const char *ttyProgramPath;

/* The program's folder with the host's separators (TAVIX_ROOT when set); cached. */
const char *ttyInstallRoot(void);
/* Forgets the cached folder (tests). */
void ttyInstallRootReset(void);

#ifdef __cplusplus
}
#endif

#endif
