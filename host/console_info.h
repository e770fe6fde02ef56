/*
** What the stream handlers of the command-line front end ask of the console
** and of the C streams: the size of the console window, and the text or
** binary mode of a stream (which only Windows tells apart).
*/
#ifndef TAVIX_HOST_CONSOLE_INFO_H
#define TAVIX_HOST_CONSOLE_INFO_H

#include <stdio.h>

/* The columns and rows of the console window standard output is shown in;
   0 (and both left alone) when standard output is no console. */
int host_console_window_size(int *columns, int *rows);

/* Puts the stream in text mode and answers whether it was in binary mode
   before (always 0 where the two modes are one). */
int host_stream_text_mode(FILE *stream);

/* Puts the stream in binary mode (nothing where the two modes are one). */
void host_stream_binary_mode(FILE *stream);

#endif
