/*
** xppMetafile: an expression as typeset metafile pages. The expression is
** laid out on the metafile device and broken into lines; the lines are cut
** into pages (or make one page), every page is checked against what a
** metafile can hold before the first one is made, and each page is drawn
** line by line through the renderer into a new metafile, written to a file
** when asked and handed to the caller's callback.
**
** Every line is drawn at the left margin plus its x offset less the
** smallest x offset of all lines, whatever the line alignment: the line
** breaker's x offsets already hold the indent of an indented layout.
**
** File names are made by hand from the caller's base name: its first "%d"
** or "%0Nd" takes the page index and every other "%" stays as written, so a
** path that happens to hold "%s" or "%n" is just a name. A placeable header
** goes only before classic metafile bytes, and the extension follows the
** kind of bytes written. A file that cannot be written is reported to the
** callback without a name and makes the call's result 5, not 0.
**
** Memory that runs out ends the call with an error code, never with an
** exception the caller cannot catch: 3 when the call's own records cannot
** be had, else what the layout or the host's failed page gives. Whatever
** the call holds then (a page being drawn, a page not yet handed over) is
** released with it, and a page's bytes are had before its file is made, so
** no file is left behind half written.
*/
#include <stdio.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "host/platform.h"
#include "host/tempfile.h"
#include "host/utf8.h"
#include "layout/layout_internal.h"
#include "layout/metafile_device.h"
#include "layout/render.h"

static_assert(sizeof(MetafileRequest) == (sizeof(void *) == 8 ? 40 : 24), "the request's size is fixed");

namespace {

/* A metafile coordinate is 16 bits wide. */
constexpr int64_t kLargestExtent = 32767;
constexpr int32_t kMostPages = 128;

struct PagePlan {
    int32_t first;            /* line indexes, last inclusive */
    int32_t last;
    int32_t width;
    int32_t height;
};

int64_t lineWidth(const XPPLine *line)
{
    const int64_t window = (int64_t)line->windowRight - line->windowLeft;
    return line->usedWidth > window ? line->usedWidth : window;
}

/* The pages of the broken layout, or an error code. */
int planPages(FmtInfo *ctx, bool paginate, int32_t g, int32_t margins, std::vector<PagePlan> *pages)
{
    const XPPLayout *layout = ctx->layout;
    const int32_t n = layout->lineCount;
    const int64_t extra = ctx->device->fontMetric(ctx, 0, 0, 0) / 6;
    int32_t first = 0;
    for (int32_t i = 1; i <= n; i++) {
        const bool end = i == n ||
                         (paginate && (int64_t)layout->lines[i]->y + layout->lines[i]->height -
                                              layout->lines[first]->y > ctx->pageHeight);
        if (!end) continue;
        int64_t width = 0;
        for (int32_t k = first; k < i; k++) {
            const int64_t w = lineWidth(layout->lines[k]) + layout->lines[k]->xOffset - g;
            if (w > width) width = w;
        }
        width += margins;
        const XPPLine *top = layout->lines[first], *bottom = layout->lines[i - 1];
        const int64_t height = (int64_t)bottom->y + bottom->height - top->y + extra;
        if (width > kLargestExtent || height > kLargestExtent) return XPP_TOO_LARGE;
        if ((int32_t)pages->size() == kMostPages) return XPP_TOO_LARGE;
        pages->push_back({first, i - 1, width > 0 ? (int32_t)width : 1, height > 0 ? (int32_t)height : 1});
        first = i;
    }
    return XPP_OK;
}

/* The 22-byte placeable header of a classic page. */
void placeableHeader(unsigned char out[22], int32_t width, int32_t height, uint16_t unitsPerInch)
{
    const uint16_t words[10] = {0xCDD7, 0x9AC6, 0, 0, 0, (uint16_t)width, (uint16_t)height, unitsPerInch, 0, 0};
    uint16_t sum = 0;
    for (int i = 0; i < 10; i++) {
        out[2 * i] = (unsigned char)(words[i] & 0xFF);
        out[2 * i + 1] = (unsigned char)(words[i] >> 8);
        sum ^= words[i];
    }
    out[20] = (unsigned char)(sum & 0xFF);
    out[21] = (unsigned char)(sum >> 8);
}

/* The page's bytes; none when the host cannot give them. */
std::vector<unsigned char> pageBytes(HostMfPage page)
{
    std::vector<unsigned char> bytes(host_mf_page_bytes(page, nullptr, 0));
    if (!bytes.empty() && host_mf_page_bytes(page, bytes.data(), (uint32_t)bytes.size()) != bytes.size())
        bytes.clear();
    return bytes;
}

/* Writes the page's bytes (after the header when one is asked for) to path:
   true when every byte reached the file. A file left half written goes. */
bool writePage(const std::string &path, const std::vector<unsigned char> &bytes, bool header,
               const MetafilePage &record)
{
    if (bytes.empty()) return false;
    FILE *f = fopenUTF8(path.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    if (header) {
        unsigned char head[22];
        placeableHeader(head, record.width, record.height, record.unitsPerInch);
        ok = fwrite(head, 1, sizeof head, f) == sizeof head;
    }
    ok = ok && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = fclose(f) == 0 && ok;
    if (!ok) unlinkUTF8(path.c_str());
    return ok;
}

/* Everything one call holds, released in one place. */
struct Call {
    HostMfDC reference = nullptr;
    bool ownReference = false;
    int previousMode = 0;
    FmtInfo *ctx = nullptr;
    RenderMemo *memo = nullptr;
    HostMfDC drawing = nullptr;  /* a page being drawn */
    HostMfPage page = nullptr;   /* a page not yet handed over */

    ~Call()
    {
        metafileDeviceDrawOn(nullptr);
        if (drawing) page = host_mf_close(drawing);
        if (page) host_mf_delete_page(page);
        deleteRenderMemo(memo);
        if (reference) {
            metafileDeviceRestoreReference();
            if (previousMode) host_mf_set_map_mode(reference, previousMode);
            if (ownReference) {
                host_mf_select(reference, host_mf_stock_object(HOST_WHITE_PEN));
                host_mf_select(reference, host_mf_stock_object(HOST_SYSTEM_FONT));
                host_mf_delete_context(reference);
            }
        }
        if (ctx) {
            ctx->device->endLayout(ctx);
            deleteFmtInfo(ctx);
        }
    }
};

/* Draws the page's lines into the page's metafile context. */
void drawPage(FmtInfo *ctx, const PagePlan &plan, int32_t dx, RenderMemo *memo)
{
    const XPPLayout *layout = ctx->layout;
    const int32_t top = layout->lines[plan.first]->y;
    for (int32_t i = plan.first; i <= plan.last; i++) {
        /* The renderer draws the window's left edge at the line's x offset
           and its top at origin - window top: both moved onto the page. */
        XPPLine placed = *layout->lines[i];
        placed.xOffset += dx;
        placed.windowTop -= placed.y - top;
        renderLine(ctx, &placed, memo);
    }
}

/* The page's metafile context, set up for drawing: window, text
   alignment, background and colour; null when it cannot be made. */
HostMfDC beginPage(const MetafileRequest *request, HostMfDC reference, const MetafilePage &record)
{
    const bool enhanced = request->flags & MF_ENHANCED;
    const HostMfRect frame = {0, 0, (int32_t)((int64_t)record.width * 2540 / record.unitsPerInch),
                              (int32_t)((int64_t)record.height * 2540 / record.unitsPerInch)};
    HostMfDC dc = enhanced ? host_mf_begin_emf(reference, &frame, "Quenby Tavix Inc", "Math Expression")
                           : host_mf_begin_wmf();
    if (!dc) return nullptr;
    host_mf_set_map_mode(dc, HOST_MM_ANISOTROPIC);
    host_mf_set_window_org(dc, 0, 0);
    host_mf_set_window_ext(dc, record.width, record.height);
    HostMfSize dots{}, mm{};
    if (enhanced && host_mf_device_size(reference, &dots, &mm) && mm.cx > 0 && mm.cy > 0) {
        /* An enhanced page keeps the viewport of the context it was made
           in; without the frame in its dots the picture is one dot. */
        host_mf_set_viewport_ext(dc, (int)((int64_t)frame.right * dots.cx / (mm.cx * 100)),
                                 (int)((int64_t)frame.bottom * dots.cy / (mm.cy * 100)));
    }
    host_mf_set_text_align(dc, HOST_TA_BASELINE);
    host_mf_set_bk_mode(dc, HOST_BK_TRANSPARENT);
    host_mf_set_text_colour(dc, request->textColour);
    return dc;
}

XPPErrorCode metafilePages(ALGEB expr, const XPPArgs *args, const MetafileRequest *request,
                           MetafilePageProc callback, void *data)
{
    const bool toFiles = request->flags & MF_WRITE_FILES;
    const std::string base = toFiles && request->fileName ? metafileBaseName(request->fileName) : std::string();

    Call call;
    call.reference = request->reference;
    if (!call.reference) {
        call.reference = host_mf_screen_context();
        call.ownReference = call.reference != nullptr;
    }
    if (!call.reference) return XPP_FONTS_UNAVAILABLE;
    const int mode = request->mappingMode ? request->mappingMode : metafileDefaultMode();
    call.previousMode = host_mf_set_map_mode(call.reference, mode);

    call.ctx = newFmtInfo(&MetafileDevice);
    if (!call.ctx) return XPP_OUT_OF_MEMORY;
    FmtInfo *ctx = call.ctx;
    metafileDeviceStart(ctx, args, call.reference, mode, request->textColour);

    XPPArgs defaults;
    if (!args) {
        DefaultXPPArgs(XPP_DEVICE_METAFILE, &defaults, nullptr);
        args = &defaults;
    }
    XPPErrorCode result = FormatDAG(ctx, expr, args);
    if (result == XPP_OK) result = LineBreak(ctx);
    if (result != XPP_OK) return ctx->errorCode ? ctx->errorCode : (XPPErrorCode)XPP_INTERNAL_ERROR;

    const XPPLayout *layout = ctx->layout;
    int32_t g = 0;
    for (int32_t i = 0; i < layout->lineCount; i++)
        if (i == 0 || layout->lines[i]->xOffset < g) g = layout->lines[i]->xOffset;
    const int32_t ml = ctx->device->charWidth(ctx, 'l', 0, 0);
    const int32_t mr = ctx->device->charWidth(ctx, '\\', 0, 0);
    std::vector<PagePlan> plans;
    if (int failed = planPages(ctx, request->paginate != 0, g, ml + mr, &plans)) return (XPPErrorCode)failed;

    const uint16_t unitsPerInch = (uint16_t)(int32_t)(metafileDeviceUnits() * 72);
    int32_t baseline = 0;
    if (layout->lineCount == 1) {
        const XPPLine *line = layout->lines[0];
        baseline = line->height - line->baseline + ctx->device->fontMetric(ctx, 0, (int)layout->level, 1) -
                   ctx->device->fontMetric(ctx, 0, (int)layout->level, 2);
    }
    const bool enhanced = request->flags & MF_ENHANCED;
    call.memo = newRenderMemo();
    for (size_t i = 0; i < plans.size(); i++) {
        MetafilePage record{};
        record.flags = request->flags;
        record.page = (int16_t)i;
        record.pages = (int16_t)plans.size();
        record.unitsPerInch = unitsPerInch ? unitsPerInch : 1;
        record.width = plans[i].width;
        record.height = plans[i].height;
        record.baseline = baseline;
        call.drawing = beginPage(request, call.reference, record);
        if (!call.drawing) {
            result = XPP_INTERNAL_ERROR;
            break;
        }
        metafileDeviceDrawOn(call.drawing);
        drawPage(ctx, plans[i], ml - g, call.memo);
        metafileDeviceDrawOn(nullptr);
        call.page = host_mf_close(call.drawing);
        call.drawing = nullptr;
        if (!call.page) {
            result = XPP_INTERNAL_ERROR;
            break;
        }
        std::string path;
        bool written = false;
        if (toFiles) {
            const std::vector<unsigned char> bytes = pageBytes(call.page);
            host_mf_delete_page(call.page);
            call.page = nullptr;
            path = request->fileName ? metafilePageName(base, (int)i, (int)plans.size(), enhanced)
                                     : std::string();
            const bool named = request->fileName || host_create_temp_file(HOST_MF_TEMP_PREFIX, path);
            written = named && writePage(path, bytes, !enhanced && (request->flags & MF_PLACEABLE_HEADER), record);
            record.metafile.fileName = written ? path.c_str() : nullptr;
            if (!written && named && !request->fileName) unlinkUTF8(path.c_str());
            if (!written) result = XPP_INTERNAL_ERROR;
        } else {
            record.metafile.handle = call.page;
            if (callback) call.page = nullptr; /* the caller's from here */
        }
        const int stop = callback ? callback(data, &record) : 0;
        if (call.page) {
            host_mf_delete_page(call.page);
            call.page = nullptr;
        }
        if (stop) {
            result = XPP_INTERRUPTED;
            break;
        }
    }
    return result;
}

} // namespace

extern "C" XPPErrorCode xppMetafile(ALGEB expr, const XPPArgs *args, const MetafileRequest *request,
                                    MetafilePageProc callback, void *data)
{
    if (!request || request->size != sizeof(MetafileRequest)) return XPP_INVALID_ARGUMENTS;
    try {
        return metafilePages(expr, args, request, callback, data);
    } catch (const std::bad_alloc &) {
        return XPP_OUT_OF_MEMORY;
    }
}
