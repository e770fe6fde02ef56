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

#include "layout/layout.h"
#include "tests/fuzz/fuzz_dotm_input.h"

namespace {

int count(void *user, int) { return ++*static_cast<size_t *>(user), 0; }
int colour(void *, int slot) { return slot < 0 || slot > 255 ? (abort(), 1) : 0; }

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
    FuzzExpressionArea area;
    if (ALGEB x = FuzzExpressionArea::read(data, size)) {
        const std::string before = FuzzExpressionArea::written(x);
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
        if (FuzzExpressionArea::written(x) != before) abort();
    }
    return 0;
}
