// Completion at the console against kernhost and the stand-in engine: the
// word before the cursor goes to the kernel through the callback loop, and
// its reply is typed ahead (Tab) or listed (Ctrl-T); a word the kernel does
// not know gets no reply.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "connection/client_api.h"
#include "connection/interface_version.h"
#include "connection/kernel.h"
#include "core/constants.h"
#include "core/hashtab.h"
#include "core/memarea.h"
#include "tavixterm/completion.h"
#include "tavixterm/keys.h"
#include "tavixterm/line_editor.h"
#include "tavixterm/state.h"
#include "tests/tavixterm/kernhost_install.h"

namespace {

std::string g_written;
void Collect(void *, int ch) { g_written += (char)ch; }

class CompletionKernhost : public TempDirTest {
protected:
    TavixKernel *k = nullptr;
    TtyCharWriter writerBefore = ttyEditWriter;
    std::string log;

    void SetUp() override
    {
        TempDirTest::SetUp();
        if (HasFatalFailure())
            return;
        std::string kernhost;
        InstallKernhost(root, &kernhost);
        if (HasFatalFailure())
            return;
        log = join_path(root, "engine.log");
        hosttest_set_env("TAVIX_STANDIN_LOG", log.c_str());
        CreateDAGArea();
        InitializeOpenTavixAPI();
        SetInterfaceVersion("Command-line Interface, Tavix 2026.1, test build");
        char program[] = "/caller/program";
        char *argv[] = {program, nullptr};
        char errorText[KERNEL_ERROR_TEXT_SIZE] = "";
        k = TavixClientInitialize(nullptr, 0, 0, 0, "client info", errorText, 1, argv, kernhost.c_str(), nullptr, 1);
        ASSERT_NE(k, nullptr) << errorText;
        ttyKernel = k;
        ttyResetEditor();
        ttyEditWriter = Collect;
        g_written.clear();
    }
    void TearDown() override
    {
        ttyKernel = nullptr;
        ttyEditWriter = writerBefore;
        std::free(ttyKeyQueue.cells);
        ttyKeyQueue = KeyQueue{nullptr, 0, 0, 0, 0};
        ttyResetEditor();
        if (k)
            TavixClientQuit(k);
        hosttest_set_env("TAVIX_STANDIN_LOG", nullptr);
        SetInterfaceVersion(nullptr);
        FreeDAGArea();
        lumoEngineState.nametab = lumoEngineState.strtab = 0;
        puttab = 0;
        TempDirTest::TearDown();
    }
    static std::string Typed()
    {
        std::string keys;
        while (ttyKeyQueue.count > 0)
            keys += (char)ttyNextKey();
        return keys;
    }
};

TEST_F(CompletionKernhost, TheKernelsReplyIsTypedAheadOrListed)
{
    struct Case {
        const char *line;
        int listMode;
        int replied;
        std::string typed, listed;
    };
    std::vector<Case> cases = {
        {"x := fac", 0, 1, "tor", ""},
        {"integ", 0, 1, "rate", ""},
        {"inter", 1, 1, "", "\ninterface\nintersect\n"},
        {"zzz", 0, 0, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        std::snprintf(ttyEditor.line, sizeof ttyEditor.line, "%s", c.line);
        EXPECT_EQ(ttyComplete((int)std::strlen(c.line), c.listMode), c.replied);
        EXPECT_EQ(Typed(), c.typed);
        EXPECT_EQ(g_written.substr(0, c.listed.size()), c.listed);
        g_written.clear();
    }
    std::vector<std::string> lines = read_lines(log);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "client statement VirarivOdudaravur:-Complete(\"fac\");"),
              lines.end());
    // The kernel's text handler is the one it had before.
    EXPECT_EQ(k->callbacks->textCallBack, nullptr);
}

} // namespace
