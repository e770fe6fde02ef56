// The stand-in engine's standin_show: a fixture of tests/layout/fixtures
// reaches a client as the PRINT a kernel would send (its normal form intact,
// line-printed here by the connection's result handler); names that could
// leave the fixture folder are refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "connection/callbackstack.h"
#include "connection/evaluate.h"
#include "connection/interface_version.h"
#include "connection/resulthandler.h"
#include "core/constants.h"
#include "core/hashtab.h"
#include "core/uniquetab.h"
#include "tests/connection/kernhost_fixture.h"
#include "tests/connection/recording_vector.h"
#include "tests/core/parser_fixture.h"

namespace {

using recording::Recording;

class ShowFixture : public kernhostfixture::KernhostConnection {
protected:
    TavixKernel *k = nullptr;
    Recording rec;
    bool pushed = false;

    void SetUp() override
    {
        KernhostConnection::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        CreateDAGArea();
        InitializeOpenTavixAPI();
        SetInterfaceVersion(nullptr);
        ForgetShouldFreeDisplayedDAGS();
        DefaultStreamTable = nullptr;
        k = Start();
        ASSERT_NE(k, nullptr) << errorText;
        IFVars *block = GetKernelIFVars(k->kernelId);
        ASSERT_NE(block, nullptr);
        block->prettyPrint = 0;
        rec.vector = recording::Full();
        pushed = UpdateStack(k->kernelId, &rec.vector, &rec) == 1;
        ASSERT_TRUE(pushed);
        Evaluate("NULL");
    }
    void TearDown() override
    {
        if (pushed) {
            recording::FlushPendingLines(&rec);
            PopCallBackStack();
        }
        if (k) TavixClientQuit(k);
        SetInterfaceVersion(nullptr);
        ForgetShouldFreeDisplayedDAGS();
        free(defaultLumoVariables.plotOptions);
        defaultLumoVariables.plotOptions = nullptr;
        FreeDAGArea();
        lumoEngineState.nametab = lumoEngineState.strtab = 0;
        puttab = 0;
        KernhostConnection::TearDown();
    }
    std::vector<std::string> Evaluate(const std::string &statement)
    {
        ALGEB x = parseOne(statement);
        EXPECT_NE(x, 0u) << statement;
        EXPECT_EQ(TavixEvaluateDAG(k, x, 1, 1, nullptr, &rec, nullptr), 0);
        EXPECT_TRUE(IsKernelAlive(k));
        return rec.take();
    }
};

TEST_F(ShowFixture, FixturesArriveAsPrintAndBadNamesAreRefused)
{
    struct Row {
        const char *statement;
        std::vector<std::string> calls;
    } rows[] = {
        {"standin_show(\"sum.m\")", {"text 3: 3*x-1/2*y"}},
        {"standin_show(\"units.m\")", {"text 3: 3*Unit(m)/s"}},
        {"standin_show(\"../fixtures/sum.m\")", {"error -1: Error, standin_show expects the name of a .m fixture"}},
        {"standin_show(\"sum.txt\")", {"error -1: Error, standin_show expects the name of a .m fixture"}},
        {"standin_show(\"absent.m\")", {}},
    };
    for (const Row &r : rows) {
        std::vector<std::string> calls = Evaluate(r.statement);
        if (r.calls.empty())
            EXPECT_EQ(calls.size(), 1u) << r.statement;   /* the error names the path */
        else
            EXPECT_EQ(calls, r.calls) << r.statement;
        ASSERT_TRUE(IsKernelAlive(k));
    }
}

} // namespace
