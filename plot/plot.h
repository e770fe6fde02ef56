/*
** What the rest of frontcore calls of the plot pipeline: converting a plot
** structure from the kernel, printing it on a plot device, and releasing a
** converted plot handed to an embedder.
**
** A converted plot lives in a memory area of its own, so that an embedder
** gives the whole of it back with one PlotDispose. Its record is opaque
** here: only the pipeline's own code reads it.
*/
#ifndef TAVIX_PLOT_PLOT_H
#define TAVIX_PLOT_PLOT_H

#include "core/dag.h"
#include "core/memarea.h"

typedef struct IFVars IFVars;
typedef struct ConvertedPlot ConvertedPlot;

/* The handle an embedder's plotCallBack receives (malloc'd). */
typedef struct QPlot {
    ConvertedPlot *plot;
    MemArea *area;      /* named "plot"; holds the plot and all it points to */
} QPlot;

/* (context, byte) -> what the write gave. */
typedef int (*PlotWriteByteProc)(void *context, int byte);
/* (data, message) */
typedef void (*PlotReportErrorProc)(void *data, const char *message);

#ifdef __cplusplus
extern "C" {
#endif

/* The plot structure's argument sequence, converted for dimension 2 or 3
   in area; null for a plot with nothing in it. A structure that cannot be
   converted goes to userror. */
FRONTCORE_API ConvertedPlot *ConvertPlot(ALGEB args, int dimension, MemArea *area);

/* Converts args and renders it on the device the record names. 1 on
   success; 0 after the failure's text went to reportError(data, message). */
FRONTCORE_API int PrintPlot(ALGEB args, PlotWriteByteProc writeByte, PlotReportErrorProc reportError,
                            int allocator, IFVars *ifvars, int dimension, void *data);

/* Frees the plot's area, gives the area's record back and frees the
   handle; null is ignored. */
FRONTCORE_API void PlotDispose(QPlot *qplot);

#ifdef __cplusplus
}
#endif

#endif
