/*
** Running operating-system commands: through the command interpreter
** (cmd.exe on Windows, /bin/sh on POSIX), or a program started directly
** from a command line. Both wait for the command to end.
*/
#ifndef TAVIX_HOST_COMMAND_H
#define TAVIX_HOST_COMMAND_H

#include <string>

/* Whether a command interpreter can be reached at all. */
bool host_shell_available(void);

/* Runs the command (UTF-8) through the interpreter and returns its exit
** status, or -1 when the interpreter could not be run. A command killed by
** a signal gives 128 plus the signal number, as the shell reports it. */
int host_shell_run(const char *command);

/* Starts the program named by the first word of a command line (words as
** the Windows C runtime splits them), without an interpreter, no handle
** inherited and no window, and waits for it: its exit status, or -1 when it
** could not be started. */
int host_run_command_line(const char *line);

/* The text as one word of the interpreter's language, so that blanks and
** quotes in it reach the command unchanged. */
std::string host_shell_quote(const char *text);

#endif
