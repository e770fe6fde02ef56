/*
** The plot pipeline's entry points as far as the pipeline exists: a plot
** handed to an embedder can be released, and conversion and printing fail
** with a plain message until the converter and the devices are built, so
** that a plot from the kernel reaches the user as a clear error rather than
** as nothing.
*/
#include "plot/plot.h"

#include <cstdlib>

#include "connection/apitrace.h"
#include "core/errors.h"

namespace {

const char kNotBuilt[] = "plot output is not built yet";

} // namespace

ConvertedPlot *ConvertPlot(ALGEB, int, MemArea *)
{
    userror(kNotBuilt);
    return nullptr;
}

int PrintPlot(ALGEB, PlotWriteByteProc, PlotReportErrorProc reportError, int allocator, IFVars *, int,
              void *data)
{
    const char *message = allocator != 0 ? "installable storage allocators not yet implemented" : kNotBuilt;
    if (reportError != nullptr)
        reportError(data, message);
    return 0;
}

void PlotDispose(QPlot *qplot)
{
    TraceAPICall("PlotDispose", "plot=%p", static_cast<void *>(qplot));
    if (qplot != nullptr) {
        area_dispose(qplot->area);
        std::free(qplot);
    }
    TraceAPICall("PlotDispose", "return");
}
