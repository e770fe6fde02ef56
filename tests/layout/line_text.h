// The lines of a broken layout as text: each line is the window of the
// unbroken layout's rows (drawn by BoxText) that its record names, shifted
// right by its x offset. A split leaf shows its piece because its pieces
// lie side by side in the unbroken row, one column per byte.
#ifndef TAVIX_TESTS_LAYOUT_LINE_TEXT_H
#define TAVIX_TESTS_LAYOUT_LINE_TEXT_H

#include <string>
#include <vector>

#include "tests/layout/box_text.h"

inline std::vector<std::string> lineTexts(FmtInfo *ctx, bool withOffsets = true)
{
    std::vector<std::string> out;
    XPPLayout *layout = ctx->layout;
    if (!layout) return out;
    const std::vector<std::string> rows = BoxText(layout->root.box).rows();
    for (int32_t i = 0; i < layout->lineCount; i++) {
        const XPPLine *line = layout->lines[i];
        const int32_t left = line->originX + line->windowLeft, right = line->originX + line->windowRight;
        std::string text;
        for (int32_t r = line->windowTop; r < line->windowTop + (line->height > 0 ? line->height : 1); r++) {
            std::string row = r >= 0 && (size_t)r < rows.size() ? rows[(size_t)r] : "";
            row.resize(right > 0 ? (size_t)right : 0, ' ');
            std::string piece = row.substr(left > 0 ? (size_t)left : 0);
            piece.erase(piece.find_last_not_of(' ') == std::string::npos ? 0 : piece.find_last_not_of(' ') + 1);
            if (!text.empty()) text += "\n";
            text += (withOffsets ? std::string((size_t)(line->xOffset > 0 ? line->xOffset : 0), ' ') : "") + piece;
        }
        out.push_back(text);
    }
    return out;
}

inline std::string joinedLines(FmtInfo *ctx, bool withOffsets = true)
{
    std::string s;
    for (const std::string &l : lineTexts(ctx, withOffsets)) s += (s.empty() ? "" : "\n") + l;
    return s;
}

#endif
