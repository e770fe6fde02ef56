// The line breaker.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/layout/layout_run.h"
#include "tests/layout/line_text.h"

namespace {

class LineBreaking : public ContextTest {};

TEST_F(LineBreaking, Explore)
{
    const char *texts[] = {
        "x + y;",
        "a1 + b2*c3 - d4^2 + e5 - f6 + g7 + h8 + i9 + j10 + k11 + l12 + m13 + n14 + o15 + p16 + q17 + r18 + s19 + t20 - u21;",
        "proc(x) local y; y := x^2; if y > 1 then return y elif y < 0 then y := 0 else y := 1 fi; for i to 10 do y := y+i od; y end proc;",
        "for i from 2 by 3 to 10 while i < 5 do x := i; break od;",
        "if a then break fi;",
        "try x := 1 catch \"e\": y finally z end try;",
        "try x := 1 catch: y end try;",
        "x -> x^2;", "(x, y) -> x + y;", "x -> local y; y;",
        "proc(x, {k := 1}, $) option remember; description \"d\"; x end proc;",
        "module m() export f; f := 1 end module;",
        "use m in x end use;",
    };
    for (const char *t : texts) {
        ALGEB x = parsed(t);
        XPPArgs args = cellArgs();
        args.pageWidth = 40;
        for (int code = 0; code < 2; code++) {
            ctx->codeText = code;
            ASSERT_EQ(FormatDAG(ctx, x, &args), 0u) << t << " " << ctx->errorCode;
            ASSERT_EQ(LineBreak(ctx), 0u);
            printf("--- %s (code %d): %s\n%s\n", t, code, BoxText(ctx->layout->root.box).text().c_str(), joinedLines(ctx).c_str());
        }
    }
}

} // namespace
