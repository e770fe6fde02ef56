/*
** Plots handed to an embedder. The handle and its area are the embedder's
** once its plotCallBack has them; on every other way out they are given
** back here, so a plot that cannot be shown costs nothing.
*/
#include "connection/plotcallback.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "connection/callbackcalls.h"
#include "core/errors.h"
#include "core/exceptions.h"
#include "core/memarea.h"
#include "plot/plot.h"

namespace {

char g_plotError[PLOT_ERROR_TEXT_MAX + 1] = "";

void Release(QPlot *handle)
{
    area_dispose(handle->area);
    std::free(handle);
}

} // namespace

ALGEB ThrowPlotError(const char *message, void *)
{
    const char *text = message != nullptr ? message : "";
    size_t n = std::strlen(text);
    if (n > PLOT_ERROR_TEXT_MAX)
        n = PLOT_ERROR_TEXT_MAX;
    std::memcpy(g_plotError, text, n);
    g_plotError[n] = '\0';
    throw orvandel::tavix::plot_error();
}

const char *PlotErrorText(void) { return g_plotError; }

void PlotToCallBack(void *data, ALGEB plot, int dimension, const CallBackVector *vector)
{
    QPlot *handle = static_cast<QPlot *>(std::calloc(1, sizeof(QPlot)));
    if (handle == nullptr) {
        CallError(vector, data, -1, "could not create QPlot structure");
        return;
    }
    handle->area = area_try_create(0, "plot");
    if (handle->area == nullptr) {
        std::free(handle);
        CallError(vector, data, -1, "could not create memory area for plot");
        return;
    }
    /* Given back on every way out but the embedder's taking it. */
    std::unique_ptr<QPlot, void (*)(QPlot *)> owned(handle, Release);
    try {
        ErrorProcGuard guard(ThrowPlotError, nullptr);
        handle->plot = ConvertPlot(plot, dimension, handle->area);
    } catch (const orvandel::tavix::plot_error &) {
        owned.reset();
        CallError(vector, data, -1, g_plotError);
        return;
    }
    if (handle->plot == nullptr) {
        owned.reset();
        CallError(vector, data, -1, "empty plot");
        return;
    }
    if (vector == nullptr || vector->plotCallBack == nullptr)
        return;
    CallPlot(vector, data, owned.release());
}
