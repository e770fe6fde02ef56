// Running the layout in tests: a statement read by the parser, laid out on
// a device through FormatDAG, and the box tree it gives.
#ifndef TAVIX_TESTS_LAYOUT_LAYOUT_RUN_H
#define TAVIX_TESTS_LAYOUT_LAYOUT_RUN_H

#include <string>

#include <gtest/gtest.h>

#include "tests/core/dotm_test_support.h"
#include "tests/core/parser_fixture.h"
#include "tests/layout/box_text.h"
#include "tests/layout/layout_fixture.h"

// The expression of one statement; a test that gives a text the parser
// refuses fails.
inline ALGEB parsed(const std::string &text)
{
    std::string error;
    ALGEB x = parseOne(text, &error);
    EXPECT_NE(x, 0u) << text << ": " << error;
    return x;
}

// The root box of expr laid out on the context's device, code text or not;
// null when the layout failed (the code is in the context).
inline Box *laidOut(FmtInfo *ctx, ALGEB expr, bool codeText, const XPPArgs *args = nullptr)
{
    ctx->codeText = codeText;
    if (FormatDAG(ctx, expr, args) != XPP_OK) return nullptr;
    return ctx->layout->root.box;
}

// What expr shows on the character device: its rows in two dimensions, or
// its one-line program text.
inline std::string shownOnCells(ALGEB expr, bool codeText)
{
    FmtInfo *ctx = newFmtInfo(nullptr);
    Box *root = laidOut(ctx, expr, codeText);
    std::string text = root ? BoxText(root).text() : "<error " + std::to_string(ctx->errorCode) + ">";
    deleteFmtInfo(ctx);
    return text;
}
inline std::string codeTextOf(ALGEB expr) { return shownOnCells(expr, true); }

// The character device's defaults, to change a few fields of.
inline XPPArgs cellArgs()
{
    XPPArgs args;
    DefaultXPPArgs(1, &args, nullptr);
    return args;
}

// What expr shows on a device (null: the character device) with the given
// arguments: its rows, its program text, or "<error N>".
inline std::string shownWith(ALGEB expr, bool codeText, const XPPArgs &args, XPPDevice *device = nullptr)
{
    FmtInfo *ctx = newFmtInfo(device);
    Box *root = laidOut(ctx, expr, codeText, &args);
    std::string text = root ? BoxText(root).text() : "<error " + std::to_string(ctx->errorCode) + ">";
    deleteFmtInfo(ctx);
    return text;
}
inline std::string charRowsOf(ALGEB expr) { return shownOnCells(expr, false); }

// The .m text of an expression, to show that a layout left it alone.
inline std::string dotMOf(ALGEB x) { return dotm_test::write_text(x); }

#endif
