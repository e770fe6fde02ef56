// The calls these formatters take come from the kernel: every formatter is
// run on calls of its names whose operands are random small expressions,
// some of them nodes too short for their type, and must lay them out or
// decline without reading past a node (the sanitizers watch) and without
// abandoning the layout (unless the dispatcher refuses an operand it
// cannot print).
#include <random>
#include <string>
#include <vector>

#include "tests/layout/formatter_run.h"

namespace {

class Malformed : public LayoutTest {};

// Random expressions over the shapes the formatters look for.
class Shapes {
public:
    explicit Shapes(uint32_t seed) : rng_(seed) {}

    ALGEB any(int depth)
    {
        switch (depth <= 0 ? pick(3) : pick(14)) {
        case 0: return I((int64_t)pick(7) - 3);
        case 1: return N(kNames[pick(sizeof kNames / sizeof kNames[0])]);
        case 2: return I((int64_t)pick(2000000) - 1000000);
        case 3: return list(depth - 1);
        case 4: return list(depth - 1);
        case 5: return node(EQUATION, {any(depth - 1), any(depth - 1)});
        case 6: return node(RANGE, {small(), small()});
        case 7: return node(EQUATION, {N("x"), node(RANGE, {any(depth - 1), any(depth - 1)})});
        case 8: return callOf(kHeads[pick(sizeof kHeads / sizeof kHeads[0])], depth - 1);
        case 9: return node(SET, {seq({any(depth - 1)})});
        case 10: return short_();
        case 11: return node(SUM, {N("a"), I(-(int64_t)pick(3))});
        case 12: return node(RATIONAL, {I(-1), I(2)});
        default: return list(depth - 1);
        }
    }

    ALGEB callOf(const char *head, int depth)
    {
        const int n = (int)pick(5);
        std::vector<ALGEB> ops;
        for (int i = 0; i < n; i++) ops.push_back(any(depth));
        ALGEB args = newl2((ALGEB)ops.size() + 1, HDR(EXPSEQ));
        for (size_t i = 0; i < ops.size(); i++) DAGWords(args)[1 + i] = ops[i];
        // Now and then a bare operand where the sequence belongs.
        return newFUNCTION(N(head), pick(10) == 0 && !ops.empty() ? ops[0] : args);
    }

private:
    static constexpr const char *kNames[] = {"x", "y", "left", "right", "Matrix", "Array", "Vector[row]",
                                             "anything"};
    static constexpr const char *kHeads[] = {"$", "OPEN", "CLOSED", "f", "MATRIX", "VECTOR", "Array", "diff", "int",
                                             "sum"};
    std::mt19937 rng_;

    uint32_t pick(uint32_t n) { return n ? (uint32_t)(rng_() % n) : 0; }
    ALGEB small() { return I((int64_t)pick(9) - 2); }
    ALGEB list(int depth)
    {
        const int n = (int)pick(4);
        std::vector<ALGEB> items;
        for (int i = 0; i < n; i++) items.push_back(depth > 0 ? any(depth) : small());
        ALGEB s = newl2((ALGEB)items.size() + 1, HDR(EXPSEQ));
        for (size_t i = 0; i < items.size(); i++) DAGWords(s)[1 + i] = items[i];
        return node(LIST, {s});
    }
    // A node of a type the formatters read, without the words it should have.
    ALGEB short_()
    {
        static const DAGType types[] = {LIST, EQUATION, RANGE, FUNCTION, SET, RATIONAL, FLOAT, SUM};
        return newl2(1 + pick(2) * (pick(2)), HDR(types[pick(sizeof types / sizeof types[0])]));
    }
};

TEST_F(Malformed, EveryFormatterLaysOutOrDeclinesWithoutReadingPastANode)
{
    struct Target {
        const char *name;
        XPPCallFormatter formatter;
    } targets[] = {
        {"diff", fmtDiff},     {"eval", fmtEval},   {"int", fmtInt},         {"limit", fmtLimit},
        {"sum", fmtSumProduct}, {"MATRIX", fmtMatrix}, {"VECTOR", fmtVector}, {"Unit", fmtUnit},
        {"ARRAY", fmtArray},   {"TABLE", fmtTable}, {"RTABLE", fmtRTable},   {"PIECEWISE", fmtPiecewise},
    };
    Shapes shapes(20261215);
    int laidOut = 0, declined = 0, refused = 0;
    for (int round = 0; round < 150; round++) {
        for (const Target &t : targets) {
            ALGEB call = shapes.callOf(t.name, 2);
            FormatterContext fc(40, round % 2 == 0);
            Formatted f = fc.run(t.formatter, call);
            // An operand the dispatcher cannot print (a number node without
            // its words) ends the layout with 5; nothing else may.
            if (f.code == XPP_INTERNAL_ERROR) {
                refused++;
                continue;
            }
            ASSERT_EQ(f.code, (XPPErrorCode)XPP_OK) << t.name << " round " << round;
            (f.handled ? laidOut : declined)++;
            if (!f.handled) {
                EXPECT_EQ(f.box->kind, FUNCTION) << t.name;
            }
        }
    }
    EXPECT_GT(laidOut, 50);
    EXPECT_GT(declined, 100);
    EXPECT_LT(refused, 100);
}

// The .m reader gives a missing word ('G') as 0 wherever an object goes, so
// an operand, an order, a bound or a list element may be 0; the formatters
// found by the layout fuzz target read the type of such a word.
TEST_F(Malformed, MissingWordsAreNoOperandsToRead)
{
    ALGEB f = call("f", {N("x")});
    const struct {
        const char *what;
        XPPCallFormatter formatter;
        ALGEB call;
        const char *shown;   // null: declined
    } cases[] = {
        {"the order of x $ is missing", fmtDiff, call("diff", {f, call("$", {N("x"), 0})}), nullptr},
        {"the index of a sum is missing", fmtSumProduct,
         call("Sum", {f, node(EQUATION, {0, node(RANGE, {I(1), N("n")})})}), nullptr},
        {"the index of a product, with a lower bound only, is missing", fmtSumProduct,
         call("product", {f, node(EQUATION, {0, I(1)})}), nullptr},
        {"a component of a basis expansion is missing", fmtMatrix,
         call("MATRIX", {L({L({I(1)}), L({0})}), L({N("x"), N("y")})}), "e  + () e\n x       y"},
        {"its first component is missing", fmtMatrix, call("MATRIX", {L({L({0}), L({I(-1)})}), L({N("x"), N("y")})}),
         "() e  - e\n    x    y"},
    };
    for (const auto &c : cases) expectFormatted(c.what, c.formatter, c.call, 76, false, c.shown);
}

} // namespace
