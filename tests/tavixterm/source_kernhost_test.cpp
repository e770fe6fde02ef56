// A script run against kernhost and the stand-in engine: statements come
// from the file through srcNextChar, and a kernel error under errorbreak ends
// the file (the kernel answers GetRUnit0 with 0: it reads no file of its own)
// or feeds "tracelast;" once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "connection/client_api.h"
#include "connection/evaluate.h"
#include "connection/ifvars.h"
#include "connection/streamtable.h"
#include "core/constants.h"
#include "host/utf8.h"
#include "tavixterm/input_sources.h"
#include "tavixterm/source_reports.h"
#include "tavixterm/state.h"
#include "connection/interface_version.h"
#include "connection/kernel.h"
#include "core/memarea.h"
#include "core/hashtab.h"
#include "host/testing.h"
#include "host/testing_child.h"
#include "probe_run.h"
#include "tests/tavixterm/kernhost_fixture.h"
#include "tests/core/parser_fixture.h"

namespace {

// Parses and evaluates a small script one statement at a time and records, in order, what the
// streams deliver. RunScript writes the text to a file and pushes it on the fixture's input
// context, from which the parser draws its characters. HandleStream appends each message to the
// run and passes an EXCEPT on to srcExceptHandler with that same context. Through this shared
// context an error in one statement decides which statement is read next.
struct ScriptRun {
    InputContext *ctx = nullptr;
    std::vector<std::string> lines;
};

ALGEB HandleStream(void *data, const char *name, ALGEB args)
{
    ScriptRun *run = static_cast<ScriptRun *>(data);
    run->lines.push_back(std::string(name) + ": " + dump(args));
    if (std::string(name) == "EXCEPT")
        return srcExceptHandler(run->ctx, args);
    return lumoEngineState.null;
}

// At file scope because ShowException ignores its first argument; it keeps growing until a test
// clears it.
std::vector<std::string> shown;
ALGEB ShowException(void *, ALGEB payload)
{
    shown.push_back(dump(payload));
    return lumoEngineState.null;
}

int NextChar(void *user) { return srcNextChar(static_cast<InputContext *>(user)); }

class SourceKernhost : public TavixtermKernhost {
protected:
    StreamTable *table = nullptr;
    InputContext ctx;
    IFVars saved;
    SourceInputHooks savedHooks;

    // The variables and hooks are global, so both are copied before the first change and put back
    // in TearDown.
    void BeforeStart() override
    {
        saved = defaultLumoVariables;
        savedHooks = srcInputHooks;
        defaultLumoVariables.quiet = 1;
        defaultLumoVariables.historyFile[0] = 0;
        srcInputHooks.ttyFormatException = ShowException;
    }
    void SetUp() override
    {
        TavixtermKernhost::SetUp();
        // After a failed start table stays null, which is why TearDown tests it before deleting.
        if (HasFatalFailure())
            return;
        table = NewStreamTable(16);
        SetGenericStreamHandler(table, HandleStream);
        srcInitContext(&ctx);
    }
    void TearDown() override
    {
        srcCloseAll(&ctx);
        if (table)
            DeleteStreamTable(table);
        srcInputHooks = savedHooks;
        defaultLumoVariables = saved;
        TavixtermKernhost::TearDown();
    }
    // Parses and evaluates the script statement by statement, as tavixterm
    // runs a file; what the streams showed.
    std::vector<std::string> RunScript(const std::string &text)
    {
        std::string path = join_path(root, "script.txt");
        FILE *f = fopenUTF8(path.c_str(), "wb");
        fputs(text.c_str(), f);
        fclose(f);
        EXPECT_EQ(srcPushFile(&ctx, path.c_str()), SRC_OK);
        ScriptRun run;
        run.ctx = &ctx;
        ParseTavixData P{};
        MakeParseTavixData(&P, NextChar, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        // A bound against a script that never ends: the longest case needs five statements and
        // then the end of input.
        for (int i = 0; i < 20; i++) {
            ALGEB x = ParseTavix(&P, PARSE_NO_TRACKING, nullptr, &ctx);
            if (x == 0 || IsNodeOfType(x, CONTROL))
                break;
            // The result is 0 even for an error statement: the error arrives as an EXCEPT through
            // the table, with &run as the handler's data.
            EXPECT_EQ(TavixEvaluateDAG(k, x, 1, 1, table, &run, nullptr), 0);
        }
        ClearMParseData(&P);
        return run.lines;
    }
};

TEST_F(SourceKernhost, AKernelErrorEndsTheFileUnderErrorbreak)
{
    struct Case {
        int errorbreak;
        std::vector<std::string> lines;
    } cases[] = {
        {1, {"EXCEPT: (0, \"boom\")", "PRINT: 1", "PRINT: after", "EXCEPT: (0, \"again\")", "PRINT: last"}},
        {2, {"EXCEPT: (0, \"boom\")"}},
        {3, {"EXCEPT: (0, \"boom\")", "PRINT: tracelast"}},
    };
    for (const Case &c : cases) {
        shown.clear();
        // All cases share one context, so the mark is cleared to let each start with tracelast not
        // yet fed.
        ctx.tracelastFed = 0;
        defaultLumoVariables.errorBreak = c.errorbreak;
        EXPECT_EQ(RunScript("error \"boom\"; 1;\nafter;\nerror \"again\";\nlast;\n"), c.lines) << c.errorbreak;
        // Only level 1 reads on as far as "again"; levels 2 and 3 drop the file at "boom".
        EXPECT_EQ(shown.size(), c.errorbreak == 1 ? 2u : 1u);
        EXPECT_EQ(shown.at(0), "(0, \"boom\")");
    }
}

} // namespace
