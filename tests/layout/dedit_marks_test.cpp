// Editing what a front end selected with the mouse: two marks on a leaf of a
// laid-out result select it, the edit replaces it, and the character device
// shows the new root with the replacement and the old root as before.
#include <string>

#include <gtest/gtest.h>

#include "core/memarea.h"
#include "layout/dedit.h"
#include "tests/layout/marks_fixture.h"

namespace {

// What xppChar writes for expr.
std::string onCells(ALGEB expr)
{
    XPPArgs args;
    DefaultXPPArgs(1, &args, nullptr);
    std::string text;
    int code = xppChar(
        expr, &args,
        [](void *data, int ch) {
            static_cast<std::string *>(data)->push_back((char)ch);
            return 0;
        },
        nullptr, 0, &text);
    EXPECT_EQ(code, 0);
    return text;
}

size_t count(const std::string &text, const std::string &word)
{
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) n++;
    return n;
}

class EditingMarks : public MarksTest {
protected:
    void SetUp() override
    {
        MarksTest::SetUp();
        area = area_create(0, "displayed");
    }
    void TearDown() override
    {
        area_dispose(area);
        MarksTest::TearDown();
    }
    MemArea *area = nullptr;
};

TEST_F(EditingMarks, ALeafSelectedByTwoMarksIsReplacedInANewRoot)
{
    // Each leaf in turn: a term, an argument, a factor, a sum's last term.
    const char *const leaves[] = {"width", "height", "depth", "length"};
    for (const char *name : leaves) {
        SCOPED_TRACE(name);
        ALGEB root = seq({parsed("width + sin(height) - depth*length")});
        ASSERT_TRUE(layOut(root));
        const std::string before = onCells(root);
        ASSERT_EQ(count(before, name), 1u) << before;

        DagSel *sel = dagSelNew();
        ASSERT_NE(sel, nullptr);
        ASSERT_EQ(setXPPSelection(ctx, markInLeaf(leaf(name), 0, 1), markInLeaf(leaf(name), 3, 3), sel), 1);
        DisplayedExpr in{area, root, sel};
        ALGEB chosen = DEGetSelectionDAG(&in);
        ASSERT_TRUE(IsNodeOfType(chosen, NAME));
        EXPECT_STREQ(NodeText(chosen), name);

        DisplayedExpr out{};
        const char *message = nullptr;
        ASSERT_TRUE(DEditReplaceSelection(&in, &out, parsed("volume^2"), &message)) << message;
        const std::string after = onCells(out.root);
        EXPECT_EQ(count(after, name), 0u) << after;
        EXPECT_EQ(count(after, "volume"), 1u) << after;
        EXPECT_EQ(onCells(root), before) << "the old root lays out as before";
        dagSelDelete(out.sel);
        dagSelDelete(sel);
    }
}

} // namespace
