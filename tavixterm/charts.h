/*
** The two colour charts a user asks for through the interface variables
** showcolors and showtermcolors: the colour map's 25 slots with what each
** colours, and what the terminal itself can show (attributes, the 16 system
** colours, the 6x6x6 cube and the grey ramp), every extended colour as a
** number in that colour and as a background behind black or white text,
** whichever reads better on it.
*/
#ifndef TAVIX_TAVIXTERM_CHARTS_H
#define TAVIX_TAVIXTERM_CHARTS_H

#include "tavixterm/syntax.h"

#ifdef __cplusplus
extern "C" {
#endif

void showColors(TtyCharWriter output, void *data);
void showTermColors(TtyCharWriter output, void *data);

#ifdef __cplusplus
}
#endif

#endif
