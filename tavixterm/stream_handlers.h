/*
** tavixterm's stream table: the handler of every stream the kernel sends,
** installed in frontcore's default table (ttyStreamOps.setupStreamTable).
*/
#ifndef TAVIX_TAVIXTERM_STREAM_HANDLERS_H
#define TAVIX_TAVIXTERM_STREAM_HANDLERS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Makes the default table with every handler, sets the output unit, the
   screen size and colours from the console, and takes over SIGINT. */
void ttySetupStreamTable(void);

/* Closes the file output was redirected to, if any, before the run ends;
   -1 when output redirected in the run, to that file or an earlier one,
   was lost (said on standard error as each file was closed), else 0. */
int ttyEndRedirection(void);

#ifdef __cplusplus
}
#endif

#endif
