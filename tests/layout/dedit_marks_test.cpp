// Editing what a front end selected with the mouse: two marks on a leaf of a
// laid-out result select it, the edit replaces it, and the character device
// shows the new root with the replacement and the old root as before.
#include <string.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "core/memarea.h"
#include "layout/dedit.h"
#include "tests/layout/marks_fixture.h"
#include "tests/layout/sympy_check.h"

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

// Marks set at random points of random lines (some off the lines or the
// page), moved both ways past the ends, and a selection between two of
// them edited: the laid-out root keeps its text, every edit that passes
// leaves a root that shows, and nothing reads or writes past what it owns.
TEST_F(EditingMarks, RandomMarksAndTheSelectionsBetweenThemEditSafely)
{
    const char *const texts[] = {
        "(a + b)^2/(c - d) + sqrt(x[1, 2])", "matrix([[1, x], [y, 2]]) . v",
        "piecewise(x < 0, -x, 0 < x, x^2, 0)", "int(exp(-x^2), x = 0 .. infinity) = sqrt(Pi)/2",
        "f(alpha, beta, gamma, delta, epsilon, zeta, eta, theta, iota, kappa, lambda, mu)",
    };
    std::mt19937 random(4711);
    int edited = 0, marked = 0, deep = 0;
    auto below = [&random](int n) { return n <= 0 ? 0 : (int)(random() % (unsigned)n); };
    for (const char *text : texts) {
        ALGEB shared = parsed("u + v*w");
        for (ALGEB root : {seq({parsed(text)}), seq({call("g", {shared, prod({shared, I(2)}), parsed(text)})})}) {
            for (int width : {432, 120, 40}) {
                SCOPED_TRACE(std::string(text) + " at " + std::to_string(width));
                ASSERT_TRUE(layOut(root, width));
                const std::string before = onCells(root);
                for (int round = 0; round < 60; round++) {
                    XPPMark *m[2];
                    for (XPPMark *&mark : m) {
                        const int line = below(lineCount() + 2) - 1;
                        mark = keep(setXPPMark(ctx, nullptr, line, below(width + 200) - 100, below(200) - 50, below(2)));
                        if (mark) marked++;
                        int x = 0, y = 0, kind = 0, value = 0;
                        resolveXPPMark(ctx, mark, line, &x, &y, &kind, &value);
                        resolveXPPMark(ctx, mark, below(lineCount()), &x, &y, &kind, &value);
                    }
                    for (int direction : {0, 1, 2}) {
                        XPPMark *at = m[below(2)];
                        for (int steps = 0; at && steps < 200; steps++) at = keep(moveXPPMark(ctx, at, direction));
                    }
                    DagSel *sel = dagSelNew();
                    ASSERT_NE(sel, nullptr);
                    setXPPSelection(ctx, below(8) ? m[0] : nullptr, m[1], sel);
                    DisplayedExpr in{area, root, sel};
                    if (dagPathLength(sel->path) > 0) deep++;
                    DEGetSelectionDAG(&in);
                    DisplayedExpr out{};
                    const char *message = nullptr;
                    ALGEB value = below(3) ? parsed("z^2") : 0;
                    if (DEditReplaceSelection(&in, &out, value, &message)) {
                        ASSERT_NE(out.root, 0u);
                        edited++;
                        EXPECT_FALSE(onCells(out.root).empty());
                    }
                    if (out.sel != sel) dagSelDelete(out.sel);
                    dagSelDelete(sel);
                    clearXPPSelection(ctx);
                }
                EXPECT_EQ(onCells(root), before);
            }
        }
    }
    // Most points are marked and many selections edited, inside the root too.
    EXPECT_GT(marked, 1000);
    EXPECT_GT(edited, 400);
    EXPECT_GT(deep, 200) << "selections inside the root, not only of it whole";
}

// What the user selects between two leaves, on one line or across a line
// break, is what the edit replaces: putting the selected expression back
// for the new name in the edited root gives the old root (SymPy judges).
TEST_F(EditingMarks, AReplacementBetweenTwoLeavesReadsBackAsTheSelectionReplaced)
{
#ifndef TAVIX_SYMPY_CHECKS
    GTEST_SKIP() << "SymPy runs beside the native build only";
#else
    const char *const texts[] = {
        "a + b - c + 3*d*e - f/g + h^2 - p*q + r",
        "-a + b - c",
        "2*a*b^3/(c + d) - 5*x/y",
        "(a + b)^2*c - d*(e + f*g)",
        "a^2*b - (c - d)^3 + 1/(e*f)",
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> where;
    int broken = 0;
    for (const char *text : texts) {
        for (int width : {432, 60}) {
            ALGEB expr = parsed(text);
            ALGEB root = seq({expr});
            ASSERT_TRUE(layOut(root, width));
            if (lineCount() > 1) broken++;
            const std::vector<Placed> leaves = textLeaves();
            for (size_t i = 0; i < leaves.size(); i++) {
                for (size_t j = i; j < leaves.size(); j++) {
                    const char *from = leaves[i].box->text, *to = leaves[j].box->text;
                    if (!from || !*from || !to || !*to) continue;
                    SCOPED_TRACE(std::string(text) + " from " + from + " to " + to);
                    DagSel *sel = dagSelNew();
                    ASSERT_NE(sel, nullptr);
                    setXPPSelection(ctx, markInLeaf(leaves[i], 0, 1), markInLeaf(leaves[j], strlen(to) - 1, 3), sel);
                    DisplayedExpr in{area, root, sel};
                    ALGEB chosen = DEGetSelectionDAG(&in);
                    ASSERT_NE(chosen, 0u);
                    DisplayedExpr out{};
                    const char *message = nullptr;
                    ASSERT_TRUE(DEditReplaceSelection(&in, &out, N("zz"), &message)) << message;
                    ASSERT_EQ(DAGLength(out.root), 2u);
                    const std::string edited = codeTextOf(DAGElem(out.root, 1));
                    pairs.emplace_back(codeTextOf(expr),
                                       "(" + edited + ").subs(Symbol('zz'), " + codeTextOf(chosen) + ")");
                    where.push_back(std::string(text) + " from " + from + " to " + to + " at " +
                                    std::to_string(width) + ": " + codeTextOf(chosen) + " became zz in " + edited);
                    if (out.sel != sel) dagSelDelete(out.sel);
                    dagSelDelete(sel);
                }
            }
        }
    }
    EXPECT_GT(broken, 3) << "selections across line breaks too";
    EXPECT_GT(pairs.size(), 300u);
    std::vector<size_t> unequal;
    std::string error;
    ASSERT_TRUE(sympyUnequal(pairs, unequal, &error)) << error;
    for (size_t k : unequal) ADD_FAILURE() << where[k];
#endif
}

} // namespace
