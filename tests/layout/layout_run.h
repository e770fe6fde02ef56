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

// The one-line program text of expr on the character device.
inline std::string codeTextOf(ALGEB expr)
{
    FmtInfo *ctx = newFmtInfo(nullptr);
    Box *root = laidOut(ctx, expr, true);
    std::string text = root ? BoxText(root).text() : "<error " + std::to_string(ctx->errorCode) + ">";
    deleteFmtInfo(ctx);
    return text;
}

// The rows of expr laid out in two dimensions on the character device.
inline std::string charRowsOf(ALGEB expr)
{
    FmtInfo *ctx = newFmtInfo(nullptr);
    Box *root = laidOut(ctx, expr, false);
    std::string text = root ? BoxText(root).text() : "<error " + std::to_string(ctx->errorCode) + ">";
    deleteFmtInfo(ctx);
    return text;
}

// The .m text of an expression, to show that a layout left it alone.
inline std::string dotMOf(ALGEB x) { return dotm_test::write_text(x); }

#endif
