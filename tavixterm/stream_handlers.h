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

#ifdef __cplusplus
}
#endif

#endif
