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

#include "connection/callbackloop.h"
#include "tavixterm/completion.h"
#include "tavixterm/keys.h"
#include "tavixterm/line_editor.h"
#include "tavixterm/state.h"
#include "tests/tavixterm/kernhost_fixture.h"

namespace {

std::string g_written;
void Collect(void *, int ch) { g_written += (char)ch; }

class CompletionKernhost : public TavixtermKernhost {
protected:
    TtyCharWriter writerBefore = ttyEditWriter;

    void SetUp() override
    {
        TavixtermKernhost::SetUp();
        if (HasFatalFailure())
            return;
        ttyResetEditor();
        ttyEditWriter = Collect;
        g_written.clear();
    }
    void TearDown() override
    {
        ttyEditWriter = writerBefore;
        std::free(ttyKeyQueue.cells);
        ttyKeyQueue = KeyQueue{nullptr, 0, 0, 0, 0};
        ttyResetEditor();
        TavixtermKernhost::TearDown();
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

// What two names have in common after the word may end inside a character
// (δ and ε share their first byte): the kernel's reply is typed up to the
// last whole one.
TEST_F(CompletionKernhost, AReplyEndingInsideACharacterIsTypedUpToItsLastWholeOne)
{
    TextCallBack before = ReplaceTextHandler(k, [](void *, int, const char *) {});
    TavixClientEvaluate(k, "`αβγδ` := 1:", nullptr);
    TavixClientEvaluate(k, "`αβγε` := 2:", nullptr);
    ReplaceTextHandler(k, before);
    std::snprintf(ttyEditor.line, sizeof ttyEditor.line, "%s", "x := αβ");
    EXPECT_EQ(ttyComplete((int)std::strlen(ttyEditor.line), 0), 1);
    EXPECT_EQ(Typed(), "γ");
}

} // namespace
