/*
** The format context, the layout arguments and the entry points of a
** layout: FormatDAG and LineBreak, and the formatted-expression copy.
**
** A context is made once per output (or kept by a front end across
** outputs) and may go through any number of FormatDAG + LineBreak + drawing
** cycles; each FormatDAG throws away every box and line of the cycle before,
** so pointers into an earlier layout die with it. FormatDAG leaves the
** expression core's unique tables alone: a name installed before a layout is
** the same node as one installed after it, as everywhere else in the system.
*/
#include <stddef.h>
#include <string.h>

#include <atomic>

#include "connection/ifvars.h"
#include "core/copydag.h"
#include "layout/layout_internal.h"

/* ------------------------------------------------------------ arguments */

namespace {

/* The geometry of the device indexes: page width and height, first and
   continuation indent, line spacing. */
struct Geometry {
    int32_t pageWidth, pageHeight, firstIndent, continuationIndent, lineSpacing;
};
const Geometry kGeometry[] = {
    {500, 500, 0, 30, 10},
    {79, 24, 2, 8, 1},      /* character cells */
    {432, 576, 0, 36, 8},
    {432, 576, 0, 36, 8},   /* LaTeX */
    {432, 576, 0, 36, 8},   /* metafile */
    {432, 576, 0, 36, 8},
};

uint8_t switchByte(int32_t value) { return value != 0; }

} // namespace

extern "C" void DefaultXPPArgs(unsigned index, XPPArgs *out, const IFVars *settings)
{
    if (!out) return;
    out->fontFace = nullptr;
    out->fontSize = 0;
    out->levels = 0;
    if (settings) {
        out->indentamount = (int32_t)settings->indentAmount;
        out->labelling = (int32_t)settings->labelling;
        out->labelwidth = (int32_t)settings->labelWidth;
        out->verboseproc = (int32_t)settings->verboseProcedures;
        out->showassumed = (int32_t)settings->showAssumed;
        out->displayprecision = (int32_t)settings->displayPrecision;
        out->imaginaryunit = settings->imaginaryUnit;
        out->longdelim = (int32_t)settings->longDelimiter;
        out->trailingsemicolon = (int32_t)settings->trailingSemicolon;
        out->compactdisplay = (int32_t)settings->compactDisplay;
        out->scientificx = (int32_t)settings->scientificX;
    } else {
        out->indentamount = 4;
        out->labelling = 1;
        out->labelwidth = 20;
        out->verboseproc = 1;
        out->showassumed = 1;
        out->displayprecision = -1;
        out->imaginaryunit = "I";
        out->longdelim = 1;
        out->trailingsemicolon = 0;
        out->compactdisplay = 1;
        out->scientificx = 0;
    }
    out->labelStore = nullptr;
    Geometry g{};
    if (index < sizeof kGeometry / sizeof kGeometry[0]) g = kGeometry[index];
    out->pageWidth = g.pageWidth;
    out->pageHeight = g.pageHeight;
    out->firstIndent = g.firstIndent;
    out->continuationIndent = g.continuationIndent;
    out->lineSpacing = g.lineSpacing;
}

extern "C" void copyInXPPArgs(FmtInfo *ctx, const XPPArgs *args)
{
    if (!ctx || !args) return;
    ctx->levels = args->levels;
    ctx->pageWidth = args->pageWidth;
    ctx->pageHeight = args->pageHeight;
    ctx->indentamount = args->indentamount;
    ctx->firstIndent = args->firstIndent;
    ctx->continuationIndent = args->continuationIndent;
    ctx->lineSpacing = args->lineSpacing;
    /* The switches held in a byte are on or off: a value such as 256 must
       not come out as 0. */
    ctx->labelling = switchByte(args->labelling);
    ctx->labelwidth = args->labelwidth;
    ctx->verboseproc = args->verboseproc;
    ctx->showassumed = (uint32_t)args->showassumed;
    ctx->displayprecision = args->displayprecision;
    ctx->imaginaryunit = args->imaginaryunit;
    ctx->longdelim = switchByte(args->longdelim);
    ctx->trailingsemicolon = switchByte(args->trailingsemicolon);
    ctx->compactdisplay = switchByte(args->compactdisplay);
    ctx->scientificx = switchByte(args->scientificx);
    ctx->labelStore = args->labelStore;
}

/* ------------------------------------------------------------- contexts */

namespace {

/* The context of the last output, emptied, with the newest block of each
   of its areas: xppChar and xppLaTeX make a context for every result, and
   for a small one making it, opening its first blocks and giving them back
   cost as much as the layout. A layout inside a layout (an error text)
   finds none and makes its own; one context at most is kept. */
std::atomic<FmtInfo *> g_spareContext;

/* Zeroes the context around its areas, which stay where they are: copying
   them out and back after area_reset had just written them cost a stall
   on every call, as much as the rest of deleteFmtInfo. */
void clearAllButAreas(FmtInfo *ctx)
{
    static_assert(offsetof(FmtInfo, fmtArea) + sizeof(MemArea) == offsetof(FmtInfo, lbArea),
                  "the two areas lie side by side");
    char *bytes = reinterpret_cast<char *>(ctx);
    constexpr size_t areasEnd = offsetof(FmtInfo, lbArea) + sizeof(MemArea);
    memset(bytes, 0, offsetof(FmtInfo, fmtArea));
    memset(bytes + areasEnd, 0, sizeof(FmtInfo) - areasEnd);
}

struct MappingsHeld {
    MappingsHeld() { area_hold_mappings(); }
    ~MappingsHeld() { area_release_mappings(); }
    MappingsHeld(const MappingsHeld &) = delete;
    MappingsHeld &operator=(const MappingsHeld &) = delete;
};

} // namespace

extern "C" FmtInfo *newFmtInfo(XPPDevice *device)
{
    FmtInfo *ctx = g_spareContext.exchange(nullptr, std::memory_order_acquire);
    if (!ctx) {
        ctx = static_cast<FmtInfo *>(layoutHeapAlloc(sizeof(FmtInfo)));
        if (!ctx) return nullptr;
        /* Every layout fills "fmt" anew: full-size blocks come back from the
           layout before, where small first blocks would each be a call of
           the system allocator. */
        initarea(&ctx->fmtArea, LAYOUT_AREA_FLAGS | AREA_FULL_BLOCKS, "fmt");
        initarea(&ctx->lbArea, LAYOUT_AREA_FLAGS, "lb");
    }
    ctx->device = device ? device : &CharacterDevice;
    return ctx;
}

extern "C" void deleteFmtInfo(FmtInfo *ctx)
{
    if (!ctx) return;
    releaseCharacterGlyphs(ctx);
    if (!g_spareContext.load(std::memory_order_relaxed)) {
        /* zeroed as layoutHeapAlloc makes it, but for the areas */
        area_reset(&ctx->lbArea);
        area_reset(&ctx->fmtArea);
        clearAllButAreas(ctx);
        FmtInfo *none = nullptr;
        if (g_spareContext.compare_exchange_strong(none, ctx, std::memory_order_release)) return;
    }
    freearea(&ctx->lbArea);
    freearea(&ctx->fmtArea);
    layoutFree(ctx);
}

extern "C" XPPErrorCode FormatDAG(FmtInfo *ctx, ALGEB expr, const XPPArgs *args)
{
    if (!ctx || !ctx->device || !ctx->device->beginLayout) return XPP_INVALID_ARGUMENTS;
    /* Everything of the previous layout dies here. */
    area_reset(&ctx->fmtArea);
    area_reset(&ctx->lbArea);
    ctx->layout = nullptr;
    ctx->boxTab = nullptr;
    ctx->assumedCapacity = 0;
    ctx->assumedNames = nullptr;
    ctx->selectionShown = 0;

    int begun = ctx->device->beginLayout(ctx, args);
    if (begun != 0) return (XPPErrorCode)begun;
    if (ctx->keepPaths) ctx->labelling = 0;   /* labels would break operand paths */

    {
        /* The label tables are freed before the boxes are made: the boxes
           of a large result take their pages rather than fresh ones. */
        MappingsHeld held;
        ctx->layout = layoutRoot(ctx, expr, 0);
    }
    if (!ctx->layout) return XPP_INTERNAL_ERROR;
    notePathsKept(ctx);
    return XPP_OK;
}

extern "C" XPPErrorCode LineBreak(FmtInfo *ctx)
{
    if (!ctx) return XPP_INVALID_ARGUMENTS;
    area_reset(&ctx->lbArea);
    if (!ctx->layout) return XPP_INVALID_ARGUMENTS;
    /* The old lines lived in "lb". */
    ctx->layout->lineCount = 0;
    ctx->layout->lines = nullptr;
    return breakLines(ctx);
}

/* ---------------------------------------------------- formatted copies */

namespace {

ALGEB *copyWords(void *area, ALGEB n) { return WordAlloc(static_cast<MemArea *>(area), n); }

} // namespace

extern "C" FmtDAG *newFmtDAG(ALGEB expr)
{
    FmtDAG *copy = static_cast<FmtDAG *>(layoutHeapAlloc(sizeof(FmtDAG)));
    if (!copy) return nullptr;
    initarea(&copy->area, LAYOUT_AREA_FLAGS, "dag");
    copy->root = CopyDAG(expr, copyWords, &copy->area);
    if (copy->root == COPY_FAILED) {
        deleteFmtDAG(copy);
        return nullptr;
    }
    return copy;
}

extern "C" void deleteFmtDAG(FmtDAG *copy)
{
    if (!copy) return;
    for (FmtInfo *ctx = copy->contexts; ctx;) {
        FmtInfo *next = ctx->next;
        deleteFmtInfo(ctx);
        ctx = next;
    }
    freearea(&copy->area);
    layoutFree(copy);
}
