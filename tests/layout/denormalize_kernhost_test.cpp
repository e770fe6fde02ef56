// The stand-in engine's standin_show: a fixture of tests/layout/fixtures
// reaches a client as the PRINT a kernel would send (its normal form intact,
// line-printed here by the connection's result handler); names that could
// leave the fixture folder are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/connection/embedder_fixture.h"

namespace {

const char kRefused[] = "error -1: Error, standin_show expects the name of a .m fixture";

TEST_F(Embedder, StandinShowSendsAFixtureAsPrint)
{
    ExpectRows({
        {"standin_show(\"sum.m\")", {"text 3: 3*x-1/2*y"}},
        {"standin_show(\"units.m\")", {"text 3: 3*Unit(m)/s"}},
        {"standin_show(\"piecewise.m\")",
         {"text 3: PIECEWISE([-x, x < 0],[1/2*x^2, x = OPEN(0) .. CLOSED(1)],[1-1/2/x, otherwise])"}},
        {"standin_show(\"matrix.m\")", {"text 3: MATRIX([[1, -1/2, x], [y^2, 0, 3*x-y]])"}},
        {"standin_show(\"rtable.m\")",
         {"text 3: RTABLE(1,anything,Matrix,rectangular,Fortran_order,[],2,1 .. 30,1 .. 30)"}},
        // An rtable node itself, with bounds that are no expression words.
        {"standin_show(\"array_bounds.m\")", {"text 3: Array(-2..1, 0..0, [[...],[...],[...],[...]])"}},
        {"standin_show(\"../fixtures/sum.m\")", {kRefused}},
        {"standin_show(\"sum.txt\")", {kRefused}},
        {"standin_show(sum, \"sum.m\")", {kRefused}},
    });
    std::vector<std::string> missing = Evaluate("standin_show(\"absent.m\")");
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].rfind("error -1: Error, standin_show: cannot open ", 0), 0u) << missing[0];
}

} // namespace
