/*
** Plots for an embedder: a plot structure from the kernel is converted in
** an area of its own and handed to the embedder's plotCallBack as a QPlot,
** which the embedder releases with PlotDispose when it is done drawing.
**
** Conversion reports what it cannot convert through userror; ThrowPlotError
** is the error procedure that turns such a report into a plot_error, with
** the message kept for whoever catches it.
*/
#ifndef TAVIX_CONNECTION_PLOTCALLBACK_H
#define TAVIX_CONNECTION_PLOTCALLBACK_H

#include "connection/callbackvector.h"
#include "core/dag.h"

/* Characters of a plot error's message that are kept. */
enum { PLOT_ERROR_TEXT_MAX = 255 };

#ifdef __cplusplus
extern "C" {
#endif

/* An ErrorProc: keeps at most PLOT_ERROR_TEXT_MAX characters of message
   (PlotErrorText) and throws orvandel::tavix::plot_error. */
FRONTCORE_API ALGEB ThrowPlotError(const char *message, void *data);

/* Converts plot (the structure's arguments) for dimension 2 or 3 and hands
   it to vector's plotCallBack; failures go to its errorCallBack. */
FRONTCORE_API void PlotToCallBack(void *data, ALGEB plot, int dimension, const CallBackVector *vector);

#ifdef __cplusplus
}
#endif

/* The message ThrowPlotError kept last (empty before the first). */
const char *PlotErrorText(void);

#endif
