// What the hand-run layout tools print and compare of a display-form
// expression at a page width: its character-cell picture, with a failing
// xppChar's code appended where the picture stops, and the region text of
// the whole display and of each line.
#pragma once

#include <stdlib.h>

#include <string>
#include <vector>

#include "layout/chardevice.h"
#include "layout/layout_internal.h"

namespace layout_tools {

inline int appendChar(void *data, int ch)
{
    static_cast<std::string *>(data)->push_back((char)ch);
    return 0;
}

inline std::string picture(ALGEB d, int width)
{
    XPPArgs args;
    DefaultXPPArgs(1, &args, nullptr);
    args.pageWidth = width;
    std::string out;
    int code = xppChar(d, &args, appendChar, nullptr, 0, &out);
    if (code)
        out += "<xppChar " + std::to_string(code) + ">";
    return out;
}

// The region text of the whole display, and of each line's window when
// lines is given.
inline void regions(ALGEB d, int width, std::string &whole, std::vector<std::string> *lines)
{
    FmtInfo *ctx = newFmtInfo(&CharacterDevice);
    XPPArgs args;
    DefaultXPPArgs(1, &args, nullptr);
    args.pageWidth = width;
    if (FormatDAG(ctx, d, &args) != XPP_OK || LineBreak(ctx) != XPP_OK) {
        whole = "<layout failed>";
    } else {
        Box *root = ctx->layout->root.box;
        ctx->selectionRect = {0, 0, root->width, root->height};
        char *t = xpp_render_as_text(ctx);
        whole = t ? t : "<null>";
        free(t);
        /* A line that starts inside a box shows only part of its parents: the
           pieces join into the whole only when every line is a window on
           the root. */
        bool rootLines = true;
        for (int32_t i = 0; i < ctx->layout->lineCount; i++)
            rootLines = rootLines && ctx->layout->lines[i]->startSlot == &ctx->layout->root;
        for (int32_t i = 0; lines && rootLines && i < ctx->layout->lineCount; i++) {
            const XPPLine *l = ctx->layout->lines[i];
            ctx->selectionRect = {l->originX + l->windowLeft, 0, l->windowRight - l->windowLeft, root->height};
            char *u = xpp_render_as_text(ctx);
            lines->push_back(u ? u : "<null>");
            free(u);
        }
    }
    CharacterDevice.endLayout(ctx);
    deleteFmtInfo(ctx);
}

} // namespace layout_tools
