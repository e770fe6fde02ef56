/*
** Operating-system commands for the kernel's system and ssystem and for a
** front end's shell escape, with the process-wide switch that forbids them.
*/
#ifndef TAVIX_CONNECTION_SYSCMD_H
#define TAVIX_CONNECTION_SYSCMD_H

#include "core/dag.h"

/* What callsys and runcommand answer for a command that never ran. */
enum { SYSCMD_NOT_RUN = -1 };

#ifdef __cplusplus
extern "C" {
#endif

/* Forbids system commands for the rest of the process. */
FRONTCORE_API void disable_syscalls(void);

/* Runs a command through the command interpreter, or with the prefix
   "CreateProcess:" the program the rest names, and returns its exit status.
   Line breaks in the text become blanks in place. A refusal goes to userror
   and answers SYSCMD_NOT_RUN even when the error procedure returns. */
FRONTCORE_API int callsys(char *command);

/* Runs a command with its standard output captured: LIST(exit status,
   STRING output). limit is accepted and ignored. */
FRONTCORE_API ALGEB ssystem(const char *command, int limit);

#ifdef __cplusplus
}
#endif

/* Starts a program from a command line without an interpreter and waits for
   it: its exit status, or SYSCMD_NOT_RUN when it could not be started. */
int runcommand(const char *commandLine);

#endif
