// Editing a displayed expression as a front end does it: selections filled
// in by hand, each edit checked for its refusal or its new root and
// selection, and the given root checked to be the same .m text afterwards.
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/memarea.h"
#include "layout/dedit.h"
#include "tests/core/expr_builders.h"
#include "tests/failing_heap.h"
#include "tests/layout/layout_run.h"

namespace {

using Make = std::function<ALGEB()>;

// Returns a closure that parses on each call, so the tables below hold recipes and not nodes: the
// nodes are made inside a test, once its fixture is set up. Only the pointer s is captured, so the
// text must outlive the closure, as a string literal does.
Make text(const char *s)
{
    return [s] { return parsed(s); };
}
Make name(const char *s)
{
    return [s] { return N(s); };
}

// A selection as a front end fills it in: a heap record with its own path.
DagSel *selection(std::initializer_list<int64_t> path, int64_t first, int64_t last, uint32_t active = 1)
{
    // The record comes from calloc and its path from dagPathNew, so the two are released
    // separately; freeSelection is the counterpart. A failed push is recorded with EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    auto *sel = static_cast<DagSel *>(calloc(1, sizeof(DagSel)));
    sel->path = dagPathNew();
    for (int64_t entry : path)
        EXPECT_EQ(dagPathPush(sel->path, entry), 1);
    sel->first = first;
    sel->last = last;
    sel->active = active;
    return sel;
}

void freeSelection(DagSel *sel)
{
    // Null is accepted because many edits and searches leave no selection. The path goes first,
    // since it is reached through the record.
    if (!sel) return;
    dagPathDelete(sel->path);
    free(sel);
}

// "[1 2] 3..4", with " off" for an inactive one, or "none".
std::string selText(const DagSel *sel)
{
    if (!sel) return "none";
    std::string t = "[";
    for (int64_t k = 0; k < dagPathLength(sel->path); k++)
        t += (k ? " " : "") + std::to_string(sel->path->items[k]);
    t += "] " + std::to_string(sel->first) + ".." + std::to_string(sel->last);
    return sel->active ? t : t + " off";
}

// Holds the record an edit reads and the one it fills, and owns the selections of both. A test
// that hands a selection to another record has to clear the pointer here, or it is freed twice.
class Editing : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        area = area_create(0, "displayed");
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp: what the tests made goes first, then the
        // area, and the base fixture last.
        dropSelections();
        area_dispose(area);
        LayoutTest::TearDown();
    }

    // The displayed statements, selected as given; the output cleared.
    void show(std::initializer_list<ALGEB> statements, DagSel *sel)
    {
        // The earlier selections are freed here, so a loop may call show once per case without
        // cleaning up. The new selection now belongs to the fixture, and it must not be the one
        // already held in the input record, which this line frees.
        dropSelections();
        in = {area, seq(statements), sel};
        // A cleared output has root 0 and no selection, which lets a test tell that a refused edit
        // left it alone.
        out = {};
    }

    void dropSelections()
    {
        // Input and output may hold the same selection pointer; comparing them first keeps it from
        // being freed twice.
        if (out.sel != in.sel) freeSelection(out.sel);
        freeSelection(in.sel);
        in.sel = out.sel = nullptr;
    }

    MemArea *area = nullptr;
    DisplayedExpr in{};
    DisplayedExpr out{};
};

// ------------------------------------------------------------------ edits

enum Op { REPLACE, INSERT };

// One edit and what it must leave. A message with a null root is a refusal; a message with a root
// is an insertion that went through but at an outer level; no message means the edit went through
// as asked. The numbers first and last are word positions in the node that path leads to, and 0
// with -1 stands for that node itself.
struct EditCase {
    const char *why;
    Make expr;
    std::vector<int64_t> path;
    int64_t first, last;
    Make value;             // empty: delete
    Op op;
    const char *message;    // the refusal, or the note of an insertion that climbed
    const char *root;       // the new root's statements, or null when refused
    const char *sel;        // the new selection
};

DagSel *selection(const std::vector<int64_t> &path, int64_t first, int64_t last)
{
    // The empty braces choose the initializer_list overload, which is an exact match for them, so
    // this function does not call itself. The entries are then pushed one by one.
    auto *sel = selection({}, first, last);
    for (int64_t entry : path)
        EXPECT_EQ(dagPathPush(sel->path, entry), 1);
    return sel;
}

// The base is word 1 and the exponent word 2, which is why the cases on x^2 select 1..1 for the
// one and 2..2 for the other.
ALGEB power(const char *base, int64_t exponent) { return node(POWER, {N(base), I(exponent)}); }
// 1 + 2*x, as the engine sends a series: variable, then (coefficient, exponent) pairs.
// a + k*b with k as the sum's coefficient of b, as the engine stores it.
ALGEB withCoefficient(int64_t k) { return sum({N("a"), I(1), N("b"), I(k)}); }
// With k = 3 the sum's words are a, 1, b, 3. Selecting 3..3 takes b without its coefficient, and
// selecting 3..4 takes the whole term 3*b.
Make aPlus(int64_t k)
{
    return [k] { return withCoefficient(k); };
}
// Word 1 is x, words 2 and 3 are coefficient 1 with exponent 0, and words 4 and 5 are coefficient
// 2 with exponent 1. So 2..3 is a full term, while 2..2 is only half of one.
ALGEB series() { return node(SERIES, {N("x"), I(1), I(0), I(2), I(1)}); }

// An empty function. The tests check for it before calling and pass 0 as the value, which the
// edits take as a deletion.
const Make DELETE;

// show wraps the expression in a sequence, so path {1} is the expression itself and {} the
// sequence around it. In a + b the words are a, 1, b, 1, so {1} with 3..3 picks b. Put -3 there
// and the result is (SUM(a, 1, 3, -1)): the integer is stored as 3 with the sign in its
// coefficient, and the new selection 3..4 covers both words. In a call, word 1 is the name and
// word 2 the argument sequence, so {1, 2} with 1..1 is the first argument.
const EditCase kEdits[] = {
    // Each refusal once.
    {"an assignment is a statement, not an operand", text("a + b"), {1}, 1, 1, text("x := 1"), REPLACE,
     "assignments cannot occur inside expressions", nullptr, nullptr},
    {"a name has no parts", text("f(x)"), {1, 2, 1}, 1, 1, text("y"), REPLACE,
     "cannot substitute into an atom", nullptr, nullptr},
    {"a fraction keeps both integers", [] { return node(RATIONAL, {I(2), I(3)}); }, {1}, 1, 1, DELETE, REPLACE,
     "cannot delete a piece of a fraction", nullptr, nullptr},
    {"a fraction holds integers", [] { return node(RATIONAL, {I(2), I(3)}); }, {1}, 2, 2, text("y"), REPLACE,
     "only integers can be substituted into a fraction", nullptr, nullptr},
    {"a table reference needs its table", text("t[1]"), {1}, 1, 1, DELETE, REPLACE,
     "cannot delete the indexed expression", nullptr, nullptr},
    {"a sum cannot be indexed", text("t[1]"), {1}, 1, 1, text("a + b"), REPLACE,
     "invalid expression for indexing", nullptr, nullptr},
    {"x^2 keeps its base", [] { return power("x", 2); }, {1}, 1, 1, DELETE, REPLACE, "cannot delete base",
     nullptr, nullptr},
    {"x^2: an equation as base", [] { return power("x", 2); }, {1}, 1, 1, text("a = b"), REPLACE,
     "only algebraic expressions can be substituted into a base", nullptr, nullptr},
    {"x^2: an equation as exponent", [] { return power("x", 2); }, {1}, 2, 2, text("a = b"), REPLACE,
     "only algebraic expressions can be substituted into an exponent", nullptr, nullptr},
    {"a string as a factor", text("a*b"), {1}, 3, 3, [] { return Str("s"); }, REPLACE,
     "only algebraic expressions can be substituted into a product", nullptr, nullptr},
    {"a list of equations as a term", text("a + b"), {1}, 3, 3, text("{a = b}"), REPLACE,
     "only algebraic expressions can be substituted into a sum", nullptr, nullptr},
    {"a series keeps its variable", series, {1}, 1, 1, DELETE, REPLACE, "cannot delete series variable",
     nullptr, nullptr},
    {"a sum as series variable", series, {1}, 1, 1, text("x + 1"), REPLACE, "invalid series variable", nullptr,
     nullptr},
    {"half a series term", series, {1}, 2, 2, DELETE, REPLACE, "can only delete full terms in a series",
     nullptr, nullptr},
    {"a name as series power", series, {1}, 3, 3, text("y"), REPLACE,
     "only integer powers are allowed in a series", nullptr, nullptr},
    {"a call keeps its name", text("f(x)"), {1}, 1, 1, DELETE, REPLACE, "cannot delete the function name",
     nullptr, nullptr},
    {"a list cannot be applied", text("f(x)"), {1}, 1, 1, text("[g]"), REPLACE,
     "only algebraic expressions can be applied as functions", nullptr, nullptr},
    {"an equation keeps both sides", text("a = b"), {1}, 2, 2, DELETE, REPLACE, "cannot delete sub-expression",
     nullptr, nullptr},
    {"a conjunction keeps both terms", text("a and b"), {1}, 1, 1, DELETE, REPLACE, "cannot delete a term",
     nullptr, nullptr},
    {"a list inside a conjunction", text("a and b"), {1}, 2, 2, text("[c]"), REPLACE,
     "invalid substitution into a boolean expression", nullptr, nullptr},
    {"a range keeps both ends", text("1 .. n"), {1}, 2, 2, DELETE, REPLACE, "cannot delete an end point",
     nullptr, nullptr},
    {"a list as an end point", text("1 .. n"), {1}, 2, 2, text("[m]"), REPLACE,
     "invalid substitution in a range", nullptr, nullptr},
    {"an assignment keeps its variable", text("x := 1"), {1}, 1, 1, DELETE, REPLACE, "cannot delete variable",
     nullptr, nullptr},
    {"an assignment keeps its value", text("x := 1"), {1}, 2, 2, DELETE, REPLACE, "cannot delete value",
     nullptr, nullptr},
    {"a number cannot be assigned to", text("x := 1"), {1}, 1, 1, text("2"), REPLACE, "invalid assignment",
     nullptr, nullptr},
    {"x $ 3 repeats an integer or name times", text("x $ 3"), {1, 2}, 2, 2, text("n + 1"), REPLACE,
     "invalid substitution - integer or name required", nullptr, nullptr},
    {"the variable of diff(f, x $ 3)", text("diff(f, x $ 3)"), {1, 2, 2, 2}, 1, 1, text("x + 1"), REPLACE,
     "invalid substitution - name required", nullptr, nullptr},
    {"an integral keeps its variable", text("int(f, x)"), {1, 2}, 2, 2, DELETE, REPLACE,
     "cannot delete sub-expression", nullptr, nullptr},
    {"an integral's variable is a name", text("int(f, x = 0 .. 1)"), {1, 2, 2}, 1, 1, text("2*x"), REPLACE,
     "invalid substitution - name required", nullptr, nullptr},
    {"an insertion into Int climbs to the sum", text("Int(f, x) + 1"), {1, 1, 2}, 1, 1, text("y"), INSERT,
     "cannot add to special function arguments", "(SUM(Int(f, x), 1, y, 1, 1, 1))", "[1] 3..3"},
    {"an equation takes no third operand", text("a = b"), {1}, 1, 1, text("c"), INSERT,
     "illegal object for insertion", "(EQUATION(a, b), c)", "[] 2..2"},
    {"the whole expression cannot go", text("a + b"), {}, 1, 1, DELETE, REPLACE,
     "cannot delete entire expression", nullptr, nullptr},

    // What the edits leave.
    {"the whole expression replaced", text("a + b"), {}, 1, 1, text("c"), REPLACE, nullptr, "(c)", "[] 1..1"},
    {"the whole expression replaced by a sequence", text("a + b"), {}, 1, 1, [] { return seq({N("c"), N("d")}); },
     REPLACE, nullptr, "(c, d)", "[] 1..2"},
    {"x^2 without its exponent is x", [] { return power("x", 2); }, {1}, 2, 2, DELETE, REPLACE, nullptr, "(x)",
     "[] 1..1 off"},
    {"a partly selected pair is taken whole", [] { return sum({N("a"), I(1), N("b"), I(2), N("c"), I(1)}); },
     {1}, 2, 3, text("y"), REPLACE, nullptr,
     "(SUM(y, 1, c, 1))", "[1] 1..1"},
    {"sqrt(x) without its argument is x", text("sqrt(x) + 1"), {1, 1, 2}, 1, 1, DELETE, REPLACE, nullptr,
     "(SUM(x, 1, 1, 1))", "[1] 1..1"},
    {"abs(x) at the top without its argument", text("abs(x)"), {1}, 2, 2, DELETE, REPLACE, nullptr, "(x)",
     "[] 1..1"},
    {"a placeholder for no arguments leaves the name", text("f()"), {1}, 2, 2, name("%?"), REPLACE, nullptr,
     "(f)", "[] 1..1"},
    {"a first term shown as -a goes with its sign", text("-a + b"), {1}, 1, 1, text("y"), REPLACE, nullptr,
     "(SUM(y, 1, b, 1))", "[1] 1..1"},
    {"a later term replaced by a negative integer", text("a + b"), {1}, 3, 3, [] { return I(-3); }, REPLACE,
     nullptr, "(SUM(a, 1, 3, -1))", "[1] 3..4"},
    {"the numerator of a/b deleted", text("a/b"), {1}, 1, 1, DELETE, REPLACE, nullptr, "(b)", "[] 1..1 off"},
    {"the denominator of a/b deleted", text("a/b"), {1}, 3, 3, DELETE, REPLACE, nullptr, "(a)", "[] 1..1 off"},
    {"a later term deleted with its coefficient 1", text("a + b + c"), {1}, 3, 3, DELETE, REPLACE, nullptr,
     "(SUM(a, 1, c, 1))", "[1] 3..3 off"},
    {"3*b without b is 3", aPlus(3), {1}, 3, 3, DELETE, REPLACE, nullptr, "(SUM(a, 1, 1, 3))",
     "[1] 3..3 off"},
    {"a sum spliced in for a term", text("a + b"), {1}, 3, 3, text("c + d"), REPLACE, nullptr,
     "(SUM(a, 1, c, 1, d, 1))", "[1] 3..6"},
    {"a sum put in for 2*b stays one term", aPlus(2), {1}, 3, 3, text("c + d"), REPLACE, nullptr,
     "(SUM(a, 1, SUM(c, 1, d, 1), 2))", "[1] 3..3"},
    {"an argument deleted", text("f(x, y)"), {1, 2}, 1, 1, DELETE, REPLACE, nullptr, "(f(y))", "[1 2] 1..1 off"},
    {"all arguments deleted", text("f(x, y)"), {1}, 2, 2, DELETE, REPLACE, nullptr, "(f())", "[1] 2..2 off"},
    {"an argument sequence replaced by one value", text("f(x, y)"), {1}, 2, 2, text("z"), REPLACE, nullptr,
     "(f(z))", "[1] 2..2"},
    {"a list's elements replaced by one value", text("[a, b]"), {1}, 1, 1, text("c"), REPLACE, nullptr,
     "(LIST((c)))", "[1] 1..1"},
    {"a list's elements deleted", text("[a, b]"), {1}, 1, 1, DELETE, REPLACE, nullptr, "(LIST(()))",
     "[1] 1..1 off"},
    {"every pair of a sum deleted leaves 0", text("a + b"), {1}, 1, 4, DELETE, REPLACE, nullptr, "(0)",
     "[] 1..1 off"},
    {"every factor of a product deleted leaves 1", text("a*b"), {1}, 2, 3, DELETE, REPLACE, nullptr, "(1)",
     "[] 1..1 off"},
    {"a series term deleted leaves the others", series, {1}, 2, 3, DELETE, REPLACE, nullptr,
     "(SERIES(x, 2, 1))", "[1] 2..2 off"},
    {"every term of a series deleted leaves 0", series, {1}, 2, 5, DELETE, REPLACE, nullptr, "(0)",
     "[] 1..1 off"},
    {"a series power set", series, {1}, 3, 3, text("5"), REPLACE, nullptr, "(SERIES(x, 1, 5, 2, 1))",
     "[1] 3..3"},
    {"a statement replaced by an assignment", text("a + b"), {}, 1, 1, text("x := 1"), REPLACE, nullptr,
     "(ASSIGN(x, 1))", "[] 1..1"},
    {"the node itself selected is its parent's operand", text("f(x) + 1"), {1, 1}, 0, -1, text("g"), REPLACE,
     nullptr, "(SUM(g, 1, 1, 1))", "[1] 1..1"},
    {"a call's name and arguments together are the call", text("f(x) + 1"), {1, 1}, 1, 2, text("g"), REPLACE,
     nullptr, "(SUM(g, 1, 1, 1))", "[1] 1..1"},
    {"a digit of 0.25 stands for the number", text("x*.25"), {1, 3, 2}, 1, 1, text("y"), REPLACE, nullptr,
     "(PROD(x, 1, y, 1))", "[1] 3..3"},
    {"an operand of fixed shape cannot go", text("'x'"), {1}, 1, 1, DELETE, REPLACE,
     "cannot delete sub-expression", nullptr, nullptr},
    {"two words of a series cannot become one", series, {1}, 2, 3, text("y"), REPLACE,
     "can only delete full terms in a series", nullptr, nullptr},
    {"an insertion into a sum after a term", aPlus(2), {1}, 1, 1, text("c"), INSERT, nullptr,
     "(SUM(a, 1, c, 1, b, 2))", "[1] 3..3"},
    {"an insertion of a sum splices its pairs", text("a + b"), {1}, 3, 3, text("c - d"), INSERT, nullptr,
     "(SUM(a, 1, b, 1, c, 1, d, -1))", "[1] 5..8"},
    {"an insertion into a call's arguments", text("f(x, y)"), {1, 2}, 1, 1, text("z"), INSERT, nullptr,
     "(f(x, z, y))", "[1 2] 2..2"},
};

TEST_F(Editing, EachEditIsRefusedWithItsMessageOrLeavesItsRootAndSelection)
{
    for (const EditCase &c : kEdits) {
        SCOPED_TRACE(c.why);
        ALGEB x = c.expr();
        ASSERT_NE(x, 0u);
        show({x}, selection(c.path, c.first, c.last));
        // Texts taken before the edit stand in for the root and the selection, because comparing
        // the pointers afterwards would not show a write into what they point to.
        std::string before = dotMOf(in.root);
        std::string selBefore = selText(in.sel);
        ALGEB value = c.value ? c.value() : 0;
        // Starts as a text no edit produces, so an edit that succeeds without writing the message
        // is caught: the comparison below expects null there, shown as (none).
        const char *message = "unset";
        // Measured after the expression and the value are built, so that only nodes made by the
        // edit itself could raise it.
        ALGEB elsewhere = TotalSizeDAGArea();
        // Refusals leave an edit early, so the depth is compared for them as well as for edits
        // that go through: every level of local memory that was pushed has to be popped on each
        // way out.
        int depth = localMemStackDepth();
        bool done = c.op == REPLACE ? DEditReplaceSelection(&in, &out, value, &message)
                                    : DEInsertDAG(&in, &out, value, &message);
        EXPECT_EQ(TotalSizeDAGArea(), elsewhere) << "new nodes go to the displayed expression's area";
        EXPECT_EQ(localMemStackDepth(), depth);
        EXPECT_EQ(dotMOf(in.root), before) << "the given root is never written";
        EXPECT_EQ(selText(in.sel), selBefore) << "the given selection is only read";
        // A std::string cannot be built from a null pointer, so both sides turn null into a word
        // first.
        EXPECT_EQ(std::string(message ? message : "(none)"), std::string(c.message ? c.message : "(none)"));
        // A refused case has no new root or selection to look at, so the checks below are left out
        // for it.
        if (!c.root) {
            EXPECT_FALSE(done);
            continue;
        }
        ASSERT_TRUE(done);
        EXPECT_EQ(out.area, area);
        EXPECT_EQ(dump(out.root), c.root);
        EXPECT_EQ(selText(out.sel), c.sel);
        // What an edit leaves is an expression the layout takes.
        std::string shown = charRowsOf(out.root);
        EXPECT_EQ(shown.find("<error"), std::string::npos) << shown;
    }
}

TEST_F(Editing, TheRefusalsAreTheThirtyFixedTexts)
{
    // The texts are static: the same pointer every time, never freed.
    std::vector<std::string> seen;
    for (const EditCase &c : kEdits)
        if (c.message) seen.push_back(c.message);
    // unique drops only neighbours that are equal, so the texts are sorted first. Some occur in
    // several cases: "cannot delete sub-expression" stands in three of them. A case that brings in
    // a new text changes the count below.
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen.size(), 30u);
    const char *first = nullptr, *second = nullptr;
    show({text("a = b")()}, selection({1}, 1, 1));
    // The deletion is refused twice on the same input. The final comparison is between two const
    // char pointers, so it compares addresses and not characters.
    DEditReplaceSelection(&in, &out, 0, &first);
    DEditReplaceSelection(&in, &out, 0, &second);
    EXPECT_EQ(first, second);
}

TEST_F(Editing, EditsChainOnTheOutputAndEveryOldRootStays)
{
    // Undo needs every root on the way: each edit's input is the last output.
    show({parsed("a + b + c")}, selection({1}, 3, 3));
    std::vector<std::pair<ALGEB, std::string>> roots{{in.root, dotMOf(in.root)}};
    // The selection passes to cur. With the fixture's pointer cleared, teardown cannot free it as
    // well, and the last line of the test frees whatever selection the chain ends with.
    DisplayedExpr cur = in;
    in.sel = nullptr;
    const char *message = nullptr;
    // Every step works on the selection the one before it left. Replacing b gives a + y + c with y
    // selected, inserting z after it gives a + y + z + c with z selected, and the deletion takes z
    // out again, leaving a + y + c.
    ASSERT_TRUE(DEditReplaceSelection(&cur, &cur, N("y"), &message));
    roots.push_back({cur.root, dotMOf(cur.root)});
    ASSERT_TRUE(DEInsertDAG(&cur, &cur, N("z"), &message));
    roots.push_back({cur.root, dotMOf(cur.root)});
    ASSERT_TRUE(DEditReplaceSelection(&cur, &cur, 0, &message));
    EXPECT_EQ(dump(cur.root), "(SUM(a, 1, y, 1, c, 1))");
    // The three recorded roots are the original and the results of the first two edits. Each must
    // still write the text it had when it was recorded.
    for (auto &[root, text] : roots)
        EXPECT_EQ(dotMOf(root), text);
    freeSelection(cur.sel);
}

// Every node's operand ranges of a few expressions of every shape the edits
// know, with values of every kind: nothing crashes, the given root stays as
// it was, and whatever an edit leaves lays out and reads back from .m.
TEST_F(Editing, EveryRangeOfEveryNodeEditsSafely)
{
    const Make exprs[] = {
        text("a + 2*b - c"), text("-a + b"), text("x^2*y"), text("x^y"), text("a/b"), text("f(x, y, z)"),
        text("t[1, 2]"), text("[a, b]"), text("{a, b}"), text("a = b"), text("a < b"), text("a and not b"),
        text("1 .. n"), text("x := 1"), text("int(f(x), x = 0 .. 1)"), text("diff(f, x $ 3)"),
        text("sqrt(x) + abs(y)"), text("f()"), text("x*.25"), series, aPlus(3),
        [] { return node(RATIONAL, {I(2), I(3)}); }, text("2^70"),
    };
    const Make values[] = {
        DELETE, name("y"), [] { return I(7); }, [] { return I(-3); }, text("c + d"), text("u = v"),
        text("[p]"), text("z := 2"), name("%?"), [] { return seq({N("p"), N("q")}); },
    };
    int edits = 0, done = 0;
    for (const Make &expr : exprs) {
        // The second statement w gives the root sequence two operands, so the ranges tried in the
        // root include one statement as well as both.
        ALGEB root = seq({expr(), parsed("w")});
        SCOPED_TRACE(dump(root));
        const std::string before = dotMOf(root);
        // The paths to every node, the root's first.
        std::vector<std::vector<int64_t>> paths{{}};
        // The list grows while it is walked, so the loop goes by index and reads the size anew
        // each time; a push may move the vector's storage and would invalidate iterators. Parents
        // are handled before their children.
        for (size_t k = 0; k < paths.size(); k++) {
            // The unique_ptr frees the probe with its path on every way out of the block.
            std::unique_ptr<DagSel, void (*)(DagSel *)> probe(selection(paths[k], 0, -1), freeSelection);
            ALGEB n = dagPathWalk(probe->path, root, 0);
            for (int64_t i = 1; i < (int64_t)DAGLength(n); i++) {
                dagPathPush(probe->path, i);
                // Only words that lead to a node become paths. An immediate integer is not
                // descended into; it is still edited, as part of a range in the node that holds
                // it.
                if (IsNode(dagPathWalk(probe->path, root, 0))) {
                    paths.push_back(paths[k]);
                    paths.back().push_back(i);
                }
                // Takes the tried entry off again, so that the probe is back at the node's own
                // path for the next operand.
                dagPathPop(probe->path);
            }
        }
        for (const auto &path : paths) {
            std::unique_ptr<DagSel, void (*)(DagSel *)> probe(selection(path, 0, -1), freeSelection);
            const int64_t len = (int64_t)DAGLength(dagPathWalk(probe->path, root, 0));
            for (int64_t first = 0; first < len; first++) {
                // Position 0 allows just the range 0..-1, the node itself, and the break below
                // ends that round. From any other position the ranges are one to four words long
                // and stay inside the node: with len 7 and first 2, last runs from 2 to 5.
                for (int64_t last = first == 0 ? -1 : first; last < len && last < first + 4; last++) {
                    if (first == 0 && last != -1) break;
                    for (const Make &value : values) {
                        for (Op op : {REPLACE, INSERT}) {
                            show({}, selection(path, first, last));
                            // The sequence built by show is dropped in favour of the shared root,
                            // so all edits on one expression run against the same nodes, and a
                            // write made by any of them shows in the comparison that follows.
                            in.root = root;
                            ALGEB v = value ? value() : 0;
                            const char *message = nullptr;
                            bool ok = op == REPLACE ? DEditReplaceSelection(&in, &out, v, &message)
                                                    : DEInsertDAG(&in, &out, v, &message);
                            edits++;
                            SCOPED_TRACE(selText(in.sel) + (op == REPLACE ? " replace " : " insert ") +
                                         (v ? dump(v) : "(delete)"));
                            // An ASSERT, because after a write into the shared root every later
                            // comparison would fail for the same reason.
                            ASSERT_EQ(dotMOf(root), before);
                            // The answer is not looked at. The call is made to see that the query
                            // copes with each range, including those the edit has refused.
                            DEGetSelectionDAG(&in);
                            if (!ok) continue;
                            done++;
                            ASSERT_NE(out.root, 0u);
                            const std::string written = dotMOf(out.root);
                            // The new root is written, read back and written again. The two texts
                            // are compared, since the nodes read back are separate from the ones
                            // in the area.
                            auto back = dotm_test::read_text(written);
                            EXPECT_EQ(dotMOf(back.result), written);
                            std::string shown = charRowsOf(out.root);
                            EXPECT_EQ(shown.find("<error"), std::string::npos) << dump(out.root);
                            DEGetSelectionDAG(&out);
                        }
                    }
                }
            }
        }
    }
    // At least a tenth of the edits has to go through, otherwise the checks after the refusals
    // would hardly be reached.
    EXPECT_GT(done, edits / 10);
    // Replacing every occurrence of a name, whatever it stands for.
    for (const Make &expr : exprs) {
        ALGEB root = seq({expr(), parsed("w")});
        const std::string before = dotMOf(root);
        for (const char *target : {"x", "a", "f", "int", "t"}) {
            for (const Make &value : values) {
                // Replacing by name searches the whole root, so no selection is given here.
                show({}, nullptr);
                in.root = root;
                ALGEB v = value ? value() : 0;
                const char *message = nullptr;
                SCOPED_TRACE(dump(root) + " " + target + " by " + (v ? dump(v) : "(delete)"));
                if (DEReplaceAllByName(&in, &out, target, v, &message)) {
                    std::string shown = charRowsOf(out.root);
                    EXPECT_EQ(shown.find("<error"), std::string::npos) << dump(out.root);
                }
                // Compared after refusals too: a replacement that stops half way may have built
                // new nodes, but not altered the given ones.
                ASSERT_EQ(dotMOf(root), before);
            }
        }
    }
}

// --------------------------------------------------------- stale selections

TEST_F(Editing, ASelectionThatNoLongerFitsIsRefusedAndChangesNothing)
{
    // The words of a + b are a, 1, b, 1 in positions 1 to 4. Operand 7 is therefore missing, the
    // range 3..9 runs past the end, and the path {1, 1, 3} goes on into the name a, which has no
    // operands.
    struct Stale {
        const char *why;
        std::vector<int64_t> path;
        int64_t first, last;
    } const cases[] = {
        {"a path past the node's operands", {1, 7}, 1, 1},
        {"a path into the raw words of a name", {1, 1, 3}, 1, 1},
        {"a range past the node's end", {1}, 3, 9},
        {"a reversed range", {1}, 3, 1},
        {"a range from before the first operand", {1}, -1, 1},
        {"a path entry 0", {0}, 1, 1},
        // A search steps from these ends: one step further would overflow.
        {"a range to the largest index", {1}, 1, INT64_MAX},
        {"a path entry at the smallest index", {INT64_MIN}, 1, 1},
    };
    for (const Stale &c : cases) {
        SCOPED_TRACE(c.why);
        show({parsed("a + b")}, selection(c.path, c.first, c.last));
        std::string before = dotMOf(in.root);
        // The output gets a recognisable root beforehand, so the checks can tell a refusal that
        // leaves it alone from one that clears or overwrites it.
        DisplayedExpr untouched{area, N("kept"), nullptr};
        out = untouched;
        const char *message = nullptr;
        EXPECT_FALSE(DEditReplaceSelection(&in, &out, N("y"), &message));
        EXPECT_STREQ(message, "the selection does not fit the expression");
        EXPECT_FALSE(DEditReplaceSelection(&in, &out, 0, &message));
        // An insertion does not guess a place from a range that names none.
        message = nullptr;
        EXPECT_FALSE(DEInsertDAG(&in, &out, N("y"), &message));
        EXPECT_STREQ(message, "the selection does not fit the expression");
        EXPECT_EQ(out.root, untouched.root);
        EXPECT_EQ(out.sel, nullptr);
        EXPECT_EQ(DEGetSelectionDAG(&in), 0u);
        EXPECT_FALSE(DEIsPlaceHolder(&in));
        // A search from there goes on from what still fits, either way.
        for (int backward : {0, 1}) {
            // Whether the search finds b depends on where the stale selection lets it begin, so
            // its result is not checked. The record is local and not seen by the fixture, hence
            // the selection is freed here.
            DisplayedExpr found{};
            DEFindName(&in, &found, "b", backward);
            freeSelection(found.sel);
        }
        EXPECT_EQ(dotMOf(in.root), before);
    }
}

TEST_F(Editing, AnIndexWordTakesOnlyAMachineInteger)
{
    // Range 3..3 of the series is the exponent of its first term, held as a plain machine word and
    // not as an operand node. The long integer is 2^70, which no 64-bit word can hold.
    const struct {
        const char *why;
        Make value;
    } cases[] = {
        {"a name", text("n")},
        {"an integer beyond a machine word", text("1180591620717411303424")},
        {"a float", text("2.5")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        show({series()}, selection({1}, 3, 3));
        std::string before = dotMOf(in.root);
        const char *message = nullptr;
        EXPECT_FALSE(DEditReplaceSelection(&in, &out, c.value(), &message));
        EXPECT_NE(message, nullptr);
        // show cleared the output, so a root of 0 means that the refused edit stored nothing
        // there.
        EXPECT_EQ(out.root, 0u);
        EXPECT_EQ(dotMOf(in.root), before);
    }
}

// ----------------------------------------------------------- names

TEST_F(Editing, ReplaceAllReplacesEveryOccurrenceInOperandOrder)
{
    // In f(x) + x the value x + 1 lands in two ways. Inside the call it becomes the argument, a
    // sum of its own; as a term with coefficient 1 its pairs are spliced into the outer sum,
    // giving x, 1, 1, 1. In neither place is the x that came with the value replaced again. The
    // last case has no x at all, which still counts as success and leaves the expression equal to
    // the input.
    const struct {
        const char *expr;
        Make value;
        const char *root;
    } cases[] = {
        {"f(x) + x*y + x", text("z"), "(SUM(f(z), 1, PROD(z, 1, y, 1), 1, z, 1))"},
        // The new value holds the name: the walk goes on after it.
        {"f(x) + x", text("x + 1"), "(SUM(f(SUM(x, 1, 1, 1)), 1, x, 1, 1, 1))"},
        // An occurrence is replaced as itself: -x becomes -z, not z.
        {"-x + y", text("z"), "(SUM(z, -1, y, 1))"},
        {"a + b", text("z"), "(SUM(a, 1, b, 1))"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expr);
        show({parsed(c.expr)}, nullptr);
        std::string before = dotMOf(in.root);
        const char *message = "unset";
        EXPECT_TRUE(DEReplaceAllByName(&in, &out, "x", c.value(), &message));
        EXPECT_EQ(message, nullptr);
        EXPECT_EQ(dump(out.root), c.root);
        // Many places may have changed, so no single one is selected afterwards.
        EXPECT_EQ(out.sel, nullptr);
        EXPECT_EQ(dotMOf(in.root), before);
    }
}

TEST_F(Editing, ReplaceAllStopsAtTheFirstRefusal)
{
    // The second x is an integral's variable, which must stay a name.
    show({parsed("f(x) + int(g, x) + x")}, selection({1}, 1, 1));
    std::string before = dotMOf(in.root);
    const char *message = nullptr;
    // The walk goes in operand order: f(x) has become f(y + 1) when the integral's variable
    // refuses the sum, and the last x is never reached. The output then holds this partly replaced
    // root although the call returns false, so a caller has to go by the return value and not by
    // whether a root is there.
    EXPECT_FALSE(DEReplaceAllByName(&in, &out, "x", parsed("y + 1"), &message));
    EXPECT_STREQ(message, "invalid substitution - name required");
    EXPECT_EQ(dump(out.root), "(SUM(f(SUM(y, 1, 1, 1)), 1, int(g, x), 1, x, 1))");
    EXPECT_EQ(out.sel, nullptr);
    EXPECT_EQ(dotMOf(in.root), before);
}

TEST_F(Editing, ReplaceAllCopiesAWideSumOnceNotOncePerOccurrence)
{
    // x*a1 + x*a2 + ... : 500 occurrences under one sum of 1000 words.
    const int terms = 500;
    // The length counts the header as well, so 500 terms take 1001 words. Term k goes to position
    // 2k + 1 and its coefficient to 2k + 2, which fills positions 1 to 1000.
    ALGEB s = newl2((ALGEB)(2 * terms + 1), HDR(SUM));
    for (int k = 0; k < terms; k++) {
        DAGWords(s)[2 * k + 1] = prod({N("x"), I(1), N(("a" + std::to_string(k)).c_str()), I(1)});
        DAGWords(s)[2 * k + 2] = I(1);
    }
    show({s}, nullptr);
    ALGEB before = area->total;
    const char *message = nullptr;
    ASSERT_TRUE(DEReplaceAllByName(&in, &out, "x", N("y"), &message));
    ALGEB sum = DAGElem(out.root, 1);
    EXPECT_STREQ(NodeText(DAGElem(DAGElem(sum, 1), 1)), "y");
    // Position 2 * terms - 1 is 999, the last product, so both ends of the sum are seen to be
    // replaced.
    EXPECT_STREQ(NodeText(DAGElem(DAGElem(sum, 2 * terms - 1), 1)), "y");
    EXPECT_STREQ(NodeText(DAGElem(DAGElem(DAGElem(in.root, 1), 2 * terms - 1), 1)), "x");
    // The sum once, each product once, and the root: a few sums' worth.
    EXPECT_LT(area->total - before, (ALGEB)(8 * (2 * terms + 1))) << "words taken";
}

// Memory that runs out at any point of an edit (the layout's own records or
// what C++ allocates) makes the edit fail or finish as it would have; no
// exception leaves the C call and the given root stays as it was.
TEST_F(Editing, AnEditThatRunsOutOfMemoryFailsOrFinishesAndKeepsItsInput)
{
    struct Case {
        const char *why;
        const char *expr;
        std::vector<int64_t> path;
        int64_t first, last;
        Make value;
        // Gives the calls one signature, so the loop below can treat them alike. The search
        // ignores the value and the message, and its int result is turned into a bool.
        std::function<bool(DisplayedExpr *, DisplayedExpr *, ALGEB, const char **)> edit;
    } cases[] = {
        {"replace a selection", "f(x) + x*y + x", {1}, 2, 2, text("z + 1"),
         [](DisplayedExpr *i, DisplayedExpr *o, ALGEB v, const char **m) { return DEditReplaceSelection(i, o, v, m); }},
        {"insert after a selection", "f(x) + x*y + x", {1}, 1, 1, name("w"),
         [](DisplayedExpr *i, DisplayedExpr *o, ALGEB v, const char **m) { return DEInsertDAG(i, o, v, m); }},
        {"replace every occurrence", "f(x) + x*y + x + g(x, h(x))", {1}, 1, 1, name("z"),
         [](DisplayedExpr *i, DisplayedExpr *o, ALGEB v, const char **m) { return DEReplaceAllByName(i, o, "x", v, m); }},
        {"find a name", "f(x) + x*y + x", {1}, 1, 1, name("x"),
         [](DisplayedExpr *i, DisplayedExpr *o, ALGEB, const char **) { return DEFindName(i, o, "x", 0) != 0; }},
    };
    for (const Case &c : cases) {
        for (bool heap : {true, false}) {
            const std::string at0 = std::string(c.why) + (heap ? ", C++ heap" : ", layout memory");
            show({parsed(c.expr)}, selection(c.path, c.first, c.last));
            const char *message = nullptr;
            // A run with memory to spare comes first; its root and selection are the measure for
            // every run that finishes in spite of a shortage.
            ASSERT_TRUE(c.edit(&in, &out, c.value(), &message)) << at0;
            const std::string whole = dump(out.root), wholeSel = selText(out.sel);
            bool ranOut = true;
            // Each round serves one more request than the last, so the shortage strikes at every
            // point in turn until a round gets through. The upper bound keeps an edit that never
            // gets through from looping for good.
            for (long grant = 0; ranOut && grant < 10000; grant++) {
                const std::string at = at0 + ", " + std::to_string(grant) + " requests served";
                // Expression, selection and value are rebuilt before the limits are set, so a
                // shortage can strike only inside the edit.
                show({parsed(c.expr)}, selection(c.path, c.first, c.last));
                const std::string before = dotMOf(in.root);
                const ALGEB value = c.value();
                bool done = false, thrown = false;
                {
                    // One of the two limits counts down in a given round while the other is given
                    // a value that keeps it out of play. Both end with this block, so the
                    // comparisons after it have memory again.
                    FailingHeap failingHeap(heap ? grant : -1);
                    FailingMemory failingMemory(heap ? INT_MAX : (int)grant);
                    try {
                        done = c.edit(&in, &out, value, &message);
                    } catch (...) {
                        thrown = true;
                    }
                    // An edit may survive a refused C++ request, so success alone does not show
                    // that the heap sufficed and the guard is asked instead. For layout memory the
                    // first success ends the loop. This must be read before the closing brace,
                    // where the guard is destroyed.
                    ranOut = heap ? failingHeap.ran_out() : !done;
                }
                EXPECT_FALSE(thrown) << at << ": an exception left the call";
                if (done) {
                    EXPECT_EQ(dump(out.root), whole) << at;
                    EXPECT_EQ(selText(out.sel), wholeSel) << at;
                }
                EXPECT_EQ(dotMOf(in.root), before) << at;
                // The rounds differ only by one request, so a fault would be reported again in
                // many of them; the first report is enough.
                if (HasFailure()) return;
            }
            // Still true only if the loop hit its upper bound, that is, if no round got through
            // without a shortage.
            EXPECT_FALSE(ranOut) << at0;
        }
    }
}

TEST_F(Editing, FindNameVisitsTheOccurrencesForwardAndBackward)
{
    // f(x, g(x)) + h(x): the occurrences in operand order.
    const char *const order[] = {"[1 1 2] 1..1", "[1 1 2 2 2] 1..1", "[1 3 2] 1..1"};
    // The path [1 1 2] reads: first statement, first term f(...), its arguments; the range 1..1 is
    // then the x. For the second x the path goes on through argument 2, the call g(x), into its
    // arguments. The term h(x) is word 3 of the sum, since word 2 is a coefficient.
    for (int backward = 0; backward <= 1; backward++) {
        SCOPED_TRACE(backward ? "backward" : "forward");
        show({parsed("f(x, g(x)) + h(x)")}, nullptr);
        std::string before = dotMOf(in.root);
        // There is no selection to begin with, so the first search starts from the end it comes
        // from: the first occurrence going forward, the last going backward. Each later search
        // goes on from the selection found before.
        DisplayedExpr cur = in;
        for (int k = 0; k < 3; k++) {
            ASSERT_EQ(DEFindName(&cur, &cur, "x", backward), 1);
            EXPECT_EQ(selText(cur.sel), order[backward ? 2 - k : k]);
            EXPECT_EQ(cur.root, in.root);
            EXPECT_STREQ(NodeText(DEGetSelectionDAG(&cur)), "x");
        }
        // The search does not wrap round. Past the last occurrence it returns 0 and clears the
        // selection, so one more search for x would begin again from that end.
        EXPECT_EQ(DEFindName(&cur, &cur, "x", backward), 0);
        EXPECT_EQ(cur.sel, nullptr);
        EXPECT_EQ(DEFindName(&cur, &cur, "y", backward), 0);
        EXPECT_EQ(dotMOf(in.root), before);
    }
}

TEST_F(Editing, TheNameWalkStopsWhereALayoutWould)
{
    // f(f(...f(x)...)): x at the bottom of 1000 calls (2000 operand steps)
    // is deeper than any layout shows and is not searched; at 100 it is.
    for (int levels : {100, 1000}) {
        SCOPED_TRACE(levels);
        ALGEB x = N("x");
        for (int k = 0; k < levels; k++)
            x = call("f", {x});
        show({x}, nullptr);
        DisplayedExpr found{};
        EXPECT_EQ(DEFindName(&in, &found, "x", 0), levels == 100 ? 1 : 0);
        // The path has one entry for the statement, one per call for its argument sequence, and
        // one more per call except the innermost, whose argument position is the range and not a
        // path entry. For 100 levels that is 1 + 100 + 99 = 200.
        EXPECT_EQ(found.sel ? dagPathLength(found.sel->path) : 0, levels == 100 ? 2 * levels : 0);
        freeSelection(found.sel);
        const char *message = nullptr;
        // True for both depths: an occurrence too deep to be visited is passed over and is not an
        // error.
        EXPECT_TRUE(DEReplaceAllByName(&in, &out, "x", N("y"), &message));
    }
}

// ----------------------------------------------------------- queries

TEST_F(Editing, TheSelectedExpressionIsWhatTheDisplayShows)
{
    // Two rules of the sums meet here. A range that cuts pairs is widened to whole ones: 4..5 in a
    // + b + c starts on b's coefficient and ends on the term c, so it becomes 3..6. And a single
    // later pair is given without its sign, as the minus stands in front of it on the display, so
    // 3..4 of a - b is b, while the first pair of -a + b keeps the minus.
    const struct {
        const char *why;
        Make expr;
        std::vector<int64_t> path;
        int64_t first, last;
        const char *shown;
    } cases[] = {
        {"the node itself", text("a + b"), {1}, 0, -1, "SUM(a, 1, b, 1)"},
        {"an index word", series, {1}, 3, 3, "0"},
        {"a digit of 0.25 is the number", text("x*.25"), {1, 3, 2}, 1, 1, "Float(25, -2)"},
        {"the first term shown with its minus", text("-a + b"), {1}, 1, 1, "SUM(a, -1)"},
        {"a term with coefficient 1", text("a + b"), {1}, 3, 4, "b"},
        {"a later term after its minus sign", text("a - b"), {1}, 3, 4, "b"},
        {"the first pair with coefficient -1", text("-a + b"), {1}, 1, 2, "SUM(a, -1)"},
        {"a pair with coefficient 3", aPlus(3), {1}, 3, 4, "SUM(b, 3)"},
        {"the only pair", [] { return sum({N("a"), I(3)}); }, {1}, 1, 2, "SUM(a, 3)"},
        {"a constant is its coefficient", [] { return sum({N("a"), I(1), I(1), I(5)}); }, {1}, 3, 4, "5"},
        {"a range of pairs", text("a + b + c"), {1}, 3, 6, "SUM(b, 1, c, 1)"},
        {"a range cutting pairs is widened", text("a + b + c"), {1}, 4, 5, "SUM(b, 1, c, 1)"},
        {"every pair is the sum itself", text("a + b + c"), {1}, 1, 6, "SUM(a, 1, b, 1, c, 1)"},
        {"arguments", text("f(a, b, c)"), {1, 2}, 2, 3, "(b, c)"},
        {"a range inside a big integer is the integer", text("1180591620717411303424"), {1}, 1, 2,
         "1180591620717411303424"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        show({c.expr()}, selection(c.path, c.first, c.last));
        std::string before = dotMOf(in.root);
        EXPECT_EQ(dump(DEGetSelectionDAG(&in)), c.shown);
        EXPECT_EQ(dotMOf(in.root), before);
    }
}

TEST_F(Editing, PlaceholdersAndTheWholeExpression)
{
    // The first statement offers four names side by side as arguments, the second a placeholder as
    // a term of a sum, where it is selected with and without its coefficient.
    show({newFUNCTION(N("f"), seq({N("%?"), N("%??"), N("%x"), N("y")})),
          sum({N("%?"), I(1), N("b"), I(1)})},
         nullptr);
    const struct {
        std::vector<int64_t> path;
        int64_t first, last;
        uint32_t active;
        bool placeholder, named;
    } cases[] = {
        {{1, 2}, 1, 1, 1, true, false},
        {{1, 2}, 2, 2, 1, true, false},
        {{1, 2}, 3, 3, 1, false, true},
        {{1, 2}, 4, 4, 1, false, false},
        {{1, 2}, 1, 1, 0, false, false},    // not active
        {{1, 2}, 1, 2, 1, false, false},    // two operands
        {{2}, 1, 2, 1, true, false},        // one pair of a sum
        {{2}, 1, 1, 1, true, false},
    };
    for (const auto &c : cases) {
        DagSel *sel = selection(c.path, c.first, c.last);
        sel->active = c.active;
        // The loop swaps selections by hand, without show, so that the expression built above
        // stays for all cases. The old one has to be freed before the pointer is overwritten.
        freeSelection(in.sel);
        in.sel = sel;
        SCOPED_TRACE(selText(sel));
        EXPECT_EQ(DEIsPlaceHolder(&in), c.placeholder);
        EXPECT_EQ(DEIsNamedPlaceHolder(&in, "%x"), c.named);
        EXPECT_FALSE(DEIsFullySelected(&in));
    }
    freeSelection(in.sel);
    // The root has two statements, so the empty path with 1..2 covers everything. Drawing the
    // range in to 1..1 makes the same query false.
    in.sel = selection({}, 1, 2);
    EXPECT_TRUE(DEIsFullySelected(&in));
    in.sel->last = 1;
    EXPECT_FALSE(DEIsFullySelected(&in));
    freeSelection(in.sel);
    // With no selection at all each query has to answer false or 0 and must not read through the
    // null pointer.
    in.sel = nullptr;
    EXPECT_FALSE(DEIsFullySelected(&in));
    EXPECT_FALSE(DEIsPlaceHolder(&in));
    EXPECT_EQ(DEGetSelectionDAG(&in), 0u);
}

// ------------------------------------------------- a factor's new exponent

// Replacing a factor's exponent may leave any expression there: its code
// text must still read back as that power, not as a chain of powers or a sum.
TEST_F(Editing, AFactorsNewExponentShowsAsCodeThatReadsBack)
{
    const struct {
        Make value;
        const char *code;
    } cases[] = {
        {text("x^2"), "u*v^(x^2)"},
        {text("a + b"), "u*v^(a + b)"},
        {text("a*b"), "u*v^(a*b)"},
        {name("n"), "u*v^n"},
    };
    for (const auto &c : cases) {
        // The quotient u/v is a product with the words u, 1, v, -1, so position 4 is the exponent
        // of v. Replacing the -1 by x^2 has to give u*v^(x^2): without the brackets the text would
        // be a chain of powers.
        show({parsed("u/v")}, selection({1}, 4, 4));
        const char *message = nullptr;
        ALGEB v = c.value();
        SCOPED_TRACE(dump(v));
        ASSERT_TRUE(DEditReplaceSelection(&in, &out, v, &message)) << message;
        const std::string code = codeTextOf(out.root);
        EXPECT_EQ(code, c.code);
        std::string error;
        EXPECT_NE(parseOne(code, &error), 0u) << error;
    }
}

// ------------------------------------------------------- random edit chains


// Every word reachable from x, header and raw words included, each shared
// node once: any write into an old root changes it, whether .m shows it or not.
uint64_t wordsHash(ALGEB x)
{
    // A list of words still to visit takes the place of recursion, so deeply nested expressions do
    // not use up the call stack.
    std::vector<ALGEB> todo{x};
    std::vector<ALGEB> seen;
    uint64_t h = 1469598103934665603ull;
    // XOR followed by a multiplication depends on the order of the words, so two words that change
    // places alter the result too.
    auto mix = [&h](uint64_t w) { h = (h ^ w) * 1099511628211ull; };
    while (!todo.empty()) {
        ALGEB n = todo.back();
        todo.pop_back();
        // The word itself goes in before its contents. An operand replaced by an equal node at
        // another address therefore changes the hash, and hashes can be compared only within one
        // run of the program.
        mix((uint64_t)n);
        if (!IsNode(n) || std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
        seen.push_back(n);
        const int64_t len = (int64_t)DAGLength(n);
        for (int64_t i = 0; i < len; i++)
            mix((uint64_t)DAGWords(n)[i]);
        for (int64_t i = 1; i < len; i++) {
            // A path of one entry, laid over the loop variable and needing no heap. dagPathWalk
            // decides with it which words are operands: where it gives 0 the word has been mixed
            // in above but is not followed.
            DagPath one = {1, 1, &i};
            if (ALGEB child = dagPathWalk(&one, n, 0)) todo.push_back(child);
        }
    }
    return h;
}

// Chains of random edits on one record, as a front end with undo makes
// them: every root on the way keeps every word it had, and every result is
// an expression that lays out, prints as code that parses and reads back from .m.
TEST_F(Editing, RandomEditChainsNeverWriteAnyOldRoot)
{
    const Make exprs[] = {
        text("a + 2*b - c"), text("(a + b)*c/(d - e)"), text("x[1]^2 + y[i, j]"), text("f(x, g(y, z))"),
        text("matrix([[1, x], [y + 1, 2]])"), text("piecewise(x < 0, -x, x)"), text("[a, {b, c}]"),
        text("int(f(x), x = 0 .. 1)"), text("sqrt(x) + abs(y - 1)"), text("x^(-1/2)*y^3"), text("a = b + 1/3"),
        text("sum(k^2, k = 1 .. n)"), text("diff(f(x), x $ 2)"), text("-a + b*c^2"), series,
        text("t[1, 2] < x and not b"), text("x := y + 1"), text("f()"), text("x*.25 - 1.5e300"), text("1 .. n"),
        [] {
            // One sum shared by three places, as a label %1 shows it.
            ALGEB s = parsed("a*b + c^2 + 1");
            // The same node s stands in the call f, as the base of a power and in the list. An
            // edit that reached it by one path and wrote into it would change the other two places
            // as well.
            return call("g", {call("f", {s, N("x")}), prod({s, I(2)}), node(LIST, {seq({s, N("y")})})});
        },
    };
    const Make values[] = {
        DELETE, name("y"), [] { return I(7); }, [] { return I(-3); }, text("c + d"), text("[p]"),
        [] { return seq({N("p"), N("q")}); }, text("x^2"), text("u/v"), text("2*a*b"), text("a < b"),
        text("-x"), [] { return seq({}); }, [] { return node(RATIONAL, {I(2), I(3)}); }, text("{p}"), text("2.5"),
    };
    // The fixed seed makes a given build draw the same chains each time, so a failing one can be
    // run again.
    std::mt19937 random(20261217);
    auto below = [&random](int64_t n) { return n <= 0 ? 0 : (int64_t)(random() % (uint64_t)n); };
    int done = 0;
    for (int round = 0; round < 400; round++) {
        const Make &expr = exprs[below(std::size(exprs))];
        show({expr(), parsed("w")}, nullptr);
        DisplayedExpr cur = in;
        // From here on cur carries the record and its selections. The fixture's input keeps a null
        // selection, so the comparisons with it below come down to a test for null.
        in.root = 0;
        std::vector<std::pair<ALGEB, uint64_t>> roots;
        for (int step = 0; step < 8 && cur.root; step++) {
            // Hashed before the edit, and for every root in the chain, so a write into a root
            // several steps back is noticed as well.
            roots.push_back({cur.root, wordsHash(cur.root)});
            // A random node, then a random range in it (sometimes none, empty or too far).
            std::vector<int64_t> path;
            ALGEB n = cur.root;
            // Goes one level down with a chance of two in three, to an operand from 1 to the last,
            // and stops at a node without operands or at a word that is no node.
            while (IsNode(n) && DAGLength(n) > 1 && below(3) != 0) {
                int64_t i = 1 + below((int64_t)DAGLength(n) - 1);
                std::unique_ptr<DagSel, void (*)(DagSel *)> probe(selection(path, 0, -1), freeSelection);
                dagPathPush(probe->path, i);
                ALGEB child = dagPathWalk(probe->path, cur.root, 0);
                if (!IsNode(child)) break;
                path.push_back(i);
                n = child;
            }
            const int64_t len = IsNode(n) ? (int64_t)DAGLength(n) : 1;
            // first runs from 0 to len, one past the last word, and last from one below first to
            // two above it. That yields empty ranges and ranges beyond the end along with fitting
            // ones, so the refusals are exercised within the chains too.
            int64_t first = below(len + 1), last = first + below(3) - (below(8) == 0 ? 1 : 0);
            if (below(6) == 0) first = 0, last = -1;
            if (cur.sel != in.sel) freeSelection(cur.sel);
            cur.sel = below(20) == 0 ? nullptr : selection(path, first, last);
            const Make &value = values[below(std::size(values))];
            ALGEB v = value ? value() : 0;
            // Kind 1 deletes whatever value was drawn. Kind 2 needs a value and counts as refused
            // when there is none, and kind 3 takes z in that case, so that a replacement by name
            // never deletes here.
            const int kind = (int)below(5);
            SCOPED_TRACE(dump(cur.root) + " " + selText(cur.sel) + " op " + std::to_string(kind) + " " +
                         (v ? dump(v) : "(delete)"));
            const char *message = nullptr;
            bool ok = false;
            DisplayedExpr before = cur;
            switch (kind) {
            case 0: ok = DEditReplaceSelection(&cur, &cur, v, &message); break;
            case 1: ok = DEditReplaceSelection(&cur, &cur, 0, &message); break;
            case 2: ok = v && DEInsertDAG(&cur, &cur, v, &message); break;
            case 3: ok = DEReplaceAllByName(&cur, &cur, below(2) ? "x" : "a", v ? v : N("z"), &message); break;
            default: ok = DEFindName(&cur, &cur, below(2) ? "x" : "b", (int)below(2)) != 0; break;
            }
            // Checked before the result is looked at, so refused edits are held to the same rule
            // as those that go through.
            for (auto &[root, hash] : roots)
                ASSERT_EQ(wordsHash(root), hash) << dump(root);
            // These queries run on whatever selection the step has left, null or stale ones
            // included; only their coming back matters.
            DEGetSelectionDAG(&cur);
            DEIsPlaceHolder(&cur);
            DEIsFullySelected(&cur);
            if (!ok) {
                if (!cur.root) cur.root = before.root;   // a refused whole deletion clears it
                continue;
            }
            done++;
            ASSERT_NE(cur.root, 0u);
            const std::string written = dotMOf(cur.root);
            auto back = dotm_test::read_text(written);
            // Two empty sequences may be two nodes here and one once read back.
            ASSERT_NE(back.result, 0u) << written;
            // The dumps are compared and not the .m texts, because a text may depend on which
            // nodes are shared.
            EXPECT_EQ(dump(back.result), dump(cur.root));
            EXPECT_EQ(charRowsOf(cur.root).find("<error"), std::string::npos) << dump(cur.root);
            const std::string code = codeTextOf(cur.root);
            std::string error;
            EXPECT_NE(parseOne(code, &error), 0u) << code << ": " << error;
        }
        if (cur.sel != in.sel) freeSelection(cur.sel);
    }
    // Up to 3200 steps are drawn, many of them meant to be refused; this floor makes sure that the
    // checks on new roots were really reached.
    EXPECT_GT(done, 400);
}

} // namespace
