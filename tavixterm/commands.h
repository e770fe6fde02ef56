/*
** Operating-system commands run from tavixterm (the shell escape and the
** kernel's system and ssystem requests): the command gets the terminal in
** its own mode, as a shell would give it, and raw mode comes back after it,
** also when the command's error unwinds.
*/
#ifndef TAVIX_TAVIXTERM_COMMANDS_H
#define TAVIX_TAVIXTERM_COMMANDS_H

#include "connection/syscmd.h"

/* callsys and ssystem of frontcore with the terminal in its own mode. */
int ttyCallsys(char *command);
ALGEB ttySsystem(const char *command, int limit);

#endif
