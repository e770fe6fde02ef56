// Running one formatter of the function format table on a call, as the
// dispatcher would: a context made by a layout on the device, a call box
// of kind FUNCTION, and the formatter's answer, precedence and box. Also
// a walk over the box's slot paths, to show where each one leads.
#ifndef TAVIX_TESTS_LAYOUT_FORMATTER_RUN_H
#define TAVIX_TESTS_LAYOUT_FORMATTER_RUN_H

#include <initializer_list>
#include <string>
#include <vector>

#include "layout/chardevice.h"
#include "layout/render.h"
#include "tests/core/expr_builders.h"
#include "tests/layout/layout_run.h"
#include "tests/layout/test_devices.h"

struct Formatted {
    int handled = 0;
    Precedence own = PREC_CALL;
    Box *box = nullptr;
    XPPErrorCode code = XPP_OK;
    std::string text() const { return box ? BoxText(box).text() : "<no box>"; }
};

// A context on a device (null: character cells) with the page width and
// paths switch; deleted with the object.
class FormatterContext {
public:
    // constructWidth: the widest construct the formatters may build (W).
    explicit FormatterContext(int constructWidth = 76, bool keepPaths = false, XPPDevice *device = nullptr)
    {
        ctx = newFmtInfo(device);
        EXPECT_EQ(FormatDAG(ctx, naminstall("x"), nullptr), (XPPErrorCode)XPP_OK);
        ctx->maxConstructWidth = constructWidth;
        ctx->keepPaths = keepPaths;
    }
    ~FormatterContext() { deleteFmtInfo(ctx); }
    FormatterContext(const FormatterContext &) = delete;
    FormatterContext &operator=(const FormatterContext &) = delete;

    // grant >= 0: the layout's memory requests fail after that many.
    Formatted run(XPPCallFormatter formatter, ALGEB call, int level = 0, int grant = -1)
    {
        Formatted out;
        FunctionFormatRow row{"", 3, nullptr, 0, 0, 0, formatter};
        out.box = allocBox(ctx, FUNCTION, level);
        out.box->dag = call;
        auto work = [&] { out.handled = formatter(ctx, out.box, call, level, &out.own, &row, 0); };
        if (grant >= 0) {
            FailingMemory failing(grant);
            out.code = runAbandonable(work);
        } else {
            out.code = runAbandonable(work);
        }
        return out;
    }
    FmtInfo *ctx;
};

// What the character device draws for a box made in the context (which is
// on the character device): the box becomes the layout's root, is broken
// into lines of the context's page width and each line is drawn into a
// grid, as xppChar draws a layout; rows cut after their last character.
inline std::string drawnOnCells(FmtInfo *ctx, Box *box)
{
    ctx->layout->root.box = box;
    if (LineBreak(ctx) != XPP_OK) return "<no lines>";
    std::string out;
    TextGrid grid{};
    for (int32_t i = 0; i < ctx->layout->lineCount; i++) {
        const XPPLine *line = ctx->layout->lines[i];
        const int32_t window = line->windowRight - line->windowLeft;
        const int32_t width = (line->usedWidth > window ? line->usedWidth : window) + (line->xOffset > 0 ? line->xOffset : 0);
        if (GridReset(&grid, width + 2, line->height > 0 ? line->height : 1) != 0) return "<no grid>";
        ctx->deviceData = &grid;
        renderLine(ctx, line);
        ctx->deviceData = nullptr;
        for (int32_t r = 0; r < grid.usedRows; r++) {
            std::string row;
            for (int32_t c = 0; c < grid.usedWidth; c++)
                for (GridCell cell = grid.rows[r][c]; cell; cell >>= 8) row += (char)(cell & 0xFF);
            row.erase(row.find_last_not_of(' ') == std::string::npos ? 0 : row.find_last_not_of(' ') + 1);
            out += row + "\n";
        }
    }
    GridFree(&grid);
    return out;
}

// The formatter on the call at the construct width: declined (shown null)
// with the box handed back untouched, or laid out showing those rows.
inline void expectFormatted(const char *what, XPPCallFormatter formatter, ALGEB call, int constructWidth,
                            bool keepPaths, const char *shown)
{
    FormatterContext fc(constructWidth, keepPaths);
    Formatted f = fc.run(formatter, call);
    ASSERT_EQ(f.code, (XPPErrorCode)XPP_OK) << what;
    if (!shown) {
        EXPECT_EQ(f.handled, 0) << what << "\n" << f.text();
        EXPECT_EQ(f.box->kind, FUNCTION) << what;
        EXPECT_EQ(f.box->mainCount + f.box->decoCount, 0) << what;
        return;
    }
    EXPECT_NE(f.handled, 0) << what;
    EXPECT_EQ("\n" + f.text(), "\n" + std::string(shown)) << what;
}

// A list of the elements as the kernel sends it.
inline ALGEB L(std::initializer_list<ALGEB> elements) { return node(LIST, {seq(elements)}); }

// Every slot path below box, joined from expr downwards, with the word it
// reaches and the word the slot's box shows; slots without a path stand
// for their parent's expression.
struct PathVisit {
    std::vector<int64_t> path;
    ALGEB reached;
    ALGEB shown;
};
inline void visitPaths(const Box *box, ALGEB root, std::vector<int64_t> prefix, std::vector<PathVisit> &out)
{
    if (!box || box->kind >= GLYPH_FIRST) return;
    auto visit = [&](const BoxSlot &slot) {
        if (!slot.box) return;
        std::vector<int64_t> path = prefix;
        for (int64_t k = 0; k < slotPathCount(&slot); k++) path.push_back(slotPathEntry(&slot, k));
        if (slotPathCount(&slot) > 0) {
            DagPath *p = dagPathNew();
            for (int64_t index : path) dagPathPush(p, index);
            out.push_back({path, dagPathWalk(p, root, 0), slot.box->dag});
            dagPathDelete(p);
        }
        visitPaths(slot.box, root, path, out);
    };
    for (int32_t i = 0; i < box->mainCount; i++) visit(box->mainSlots[i]);
    for (int32_t i = 0; i < box->decoCount; i++) visit(box->decoSlots[i]);
}

#endif
