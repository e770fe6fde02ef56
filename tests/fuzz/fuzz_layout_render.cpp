// What a console shows of whatever the .m reader accepts: the display form
// (PrintDenormalize), then xppChar at widths 20, 79 and -79 (code text), and
// the region text of a rectangle taken from the input. Nothing crashes or
// writes outside its grid, every result is a layout code, a negative width
// comes back positive, and the expression read is the same afterwards (its
// .m text is unchanged).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "connection/ifvars.h"
#include "core/constants.h"
#include "core/dotm_reader.h"
#include "core/dotm_writer.h"
#include "core/hashtab.h"
#include "core/memarea.h"
#include "layout/layout.h"

namespace {

void ignore_end(void *, int64_t) {}
void ignore_error(void *, int64_t, const char *) {}
void put(void *user, int ch) { static_cast<std::string *>(user)->push_back((char)ch); }
void ignore_write_error(void *, const char *) {}
int count(void *user, int) { return ++*static_cast<size_t *>(user), 0; }
int colour(void *, int slot) { return slot < 0 || slot > 255 ? (abort(), 1) : 0; }

std::string written(ALGEB x)
{
    std::string out;
    if (PrintDotM(x, put, ignore_write_error, 0, 0, 0, 0, 0, &out) < 0) out = "(refused)";
    return out;
}

void regionText(ALGEB x, const uint8_t *data, size_t size)
{
    FmtInfo *ctx = newFmtInfo(nullptr);
    if (!ctx) return;
    if (FormatDAG(ctx, x, nullptr) == XPP_OK) {
        int8_t r[4] = {0, 0, 8, 2};
        memcpy(r, data, size < 4 ? size : 4);
        ctx->selectionRect = XPPRect{r[0], r[1] & 7, r[2], r[3] & 7};
        free(xpp_render_as_text(ctx));
    }
    ctx->device->endLayout(ctx);
    deleteFmtInfo(ctx);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        initializeLumoVariables(nullptr, nullptr);
        return true;
    }();
    (void)ready;
    CreateDAGArea();
    lumoEngineState.nametab = lumoEngineState.strtab = 0;
    InitializeOpenTavixAPI();
    DotMText t{reinterpret_cast<const char *>(data), size, 0};
    ALGEB x = ParseDotM(DotMTextGetChar, ignore_end, ignore_error, nullptr, 0, nullptr, 0, nullptr, nullptr, &t,
                        nullptr);
    if (x != 0 && !IsNodeOfType(x, ERROR)) {
        const std::string before = written(x);
        ALGEB shown = PrintDenormalize(x);
        for (int width : {20, 79, -79}) {
            XPPArgs args;
            DefaultXPPArgs(1, &args, nullptr);
            args.pageWidth = width;
            size_t n = 0;
            int code = xppChar(shown, &args, count, colour, width == 20, &n);
            if (code != XPP_OK && code != XPP_OUT_OF_MEMORY && code != XPP_TOO_LARGE && code != XPP_INTERNAL_ERROR)
                abort();
            if (args.pageWidth != (width < 0 ? -width : width)) abort();
        }
        regionText(shown, data, size);
        if (written(x) != before) abort();
    }
    FreeDAGArea();
    lumoEngineState.nametab = lumoEngineState.strtab = 0;
    puttab = 0;
    return 0;
}
