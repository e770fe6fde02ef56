// An embedder's view of a kernel: kernhost and the stand-in engine started
// through the connection with no stream table of the embedder's own, so the
// result handler takes every stream, and a recording vector pushed on the
// callback stack. Evaluate gives the callbacks a statement became (the
// stand-in prints a request's answer, which arrives as line-printed text).
#ifndef TAVIX_TESTS_CONNECTION_EMBEDDER_FIXTURE_H
#define TAVIX_TESTS_CONNECTION_EMBEDDER_FIXTURE_H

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

class Embedder : public kernhostfixture::KernhostConnection {
protected:
    TavixKernel *k = nullptr;
    recording::Recording rec;
    bool pushed = false;

    void SetUp() override
    {
        KernhostConnection::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        CreateDAGArea();
        InitializeOpenTavixAPI();
        SetInterfaceVersion(nullptr);   // an embedder, not a command-line front end
        ForgetShouldFreeDisplayedDAGS();
        // No stream table, whatever another test of this program left: the
        // connection installs the result handler.
        DefaultStreamTable = nullptr;
        k = Start();
        ASSERT_NE(k, nullptr) << errorText;
        ASSERT_NE(DefaultStreamTable, nullptr);
        IFVars *block = GetKernelIFVars(k->kernelId);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->screenWidth, 0);
        block->warningLevel = 3;
        block->prettyPrint = 0;
        rec.vector = recording::Full();
        pushed = UpdateStack(k->kernelId, &rec.vector, &rec) == 1;
        ASSERT_TRUE(pushed);
        // The start-up evaluation: the logo has no callback.
        EXPECT_EQ(Evaluate(""), std::vector<std::string>{});
    }
    void TearDown() override
    {
        if (pushed) {
            recording::FlushPendingLines(&rec);
            PopCallBackStack();
        }
        if (k)
            TavixClientQuit(k);
        SetInterfaceVersion(nullptr);
        ForgetShouldFreeDisplayedDAGS();
        // Line printing copied a block's plot options into the default image;
        // other tests in this program reset that image without freeing them.
        free(defaultLumoVariables.plotOptions);
        defaultLumoVariables.plotOptions = nullptr;
        FreeDAGArea();
        lumoEngineState.nametab = lumoEngineState.strtab = 0;
        puttab = 0;
        KernhostConnection::TearDown();
    }
    std::vector<std::string> EvaluateDAG(ALGEB x)
    {
        EXPECT_EQ(TavixEvaluateDAG(k, x, 1, 1, nullptr, &rec, nullptr), 0);
        EXPECT_TRUE(IsKernelAlive(k));
        return rec.take();
    }
    /* "" evaluates NULL. */
    std::vector<std::string> Evaluate(const std::string &statement)
    {
        ALGEB x = statement.empty() ? GetNULL() : parseOne(statement);
        EXPECT_NE(x, 0u) << statement;
        return EvaluateDAG(x);
    }
    struct Row {
        std::string statement;
        std::vector<std::string> calls;
    };
    void ExpectRows(const std::vector<Row> &rows)
    {
        for (const Row &row : rows) {
            EXPECT_EQ(Evaluate(row.statement), row.calls) << row.statement;
            ASSERT_TRUE(IsKernelAlive(k)) << row.statement;
        }
    }
    /* standin_stream(name, args...) with the arguments as built. */
    ALGEB Stream(const char *name, std::vector<ALGEB> args)
    {
        ALGEB seq = newl2((ALGEB)args.size() + 2, HDR(EXPSEQ));
        DAGWords(seq)[1] = naminstall(name);
        for (size_t i = 0; i < args.size(); i++)
            DAGWords(seq)[i + 2] = args[i];
        return new3(HDR(FUNCTION), naminstall("standin_stream"), seq);
    }
};

#endif
