// Common-subexpression labels: which sub-expressions become labels (by
// width and occurrences, never a child as frequent as its parent, a long
// summation range at once), their numbering inner first, the switches that
// turn them off, the caller's record and its copies, and the counts, which
// must be those of a walk over every arrival however much the DAG shares.
#include <stdlib.h>

#include <functional>
#include <map>
#include <set>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "connection/interface_version.h"
#include "core/hashtab.h"
#include "core/memarea.h"
#include "tests/core/expr_builders.h"
#include "tests/layout/layout_run.h"
#include "tests/layout/sympy_check.h"
#include "tests/layout/test_devices.h"

namespace {

class LabelChoice : public LayoutTest {
protected:
    void TearDown() override
    {
        layoutFree(record.labels);
        LayoutTest::TearDown();
    }

    // Lays expr out in code text with the record; the texts of the root's
    // slots (the expression, then each definition), or of the root alone.
    std::vector<std::string> shown(ALGEB expr, int labelling = 1, bool keepPaths = false)
    {
        XPPArgs args = cellArgs();
        args.labelling = labelling;
        args.labelStore = &record;
        FmtInfo *ctx = newFmtInfo(nullptr);
        ctx->keepPaths = keepPaths;
        std::vector<std::string> out;
        if (Box *root = laidOut(ctx, expr, true, &args)) {
            if (root->kind == BOX_LABELLED_ROOT)
                for (int i = 0; i < root->mainCount; i++) out.push_back(BoxText(root->mainSlots[i].box).text());
            else
                out.push_back(BoxText(root).text());
        }
        deleteFmtInfo(ctx);
        return out;
    }
    // The labelled expressions the record holds.
    std::vector<ALGEB> recorded() const
    {
        if (!record.hasLabels) return {};
        return std::vector<ALGEB>(record.labels, record.labels + record.count);
    }

    LabelRecord record{0, 0, nullptr};
};

using Texts = std::vector<std::string>;

ALGEB text(int length) { return Str(std::string((size_t)length, 's').c_str()); }
// g("sss..."): 1 + 3 + length columns wide.
ALGEB wide(int width) { return call("g", {text(width - 4)}); }
ALGEB times(const char *head, ALGEB x, int n)
{
    ALGEB s = newl2((ALGEB)n + 1, HDR(EXPSEQ));
    for (int i = 1; i <= n; i++) DAGWords(s)[i] = x;
    return newFUNCTION(N(head), s);
}

TEST_F(LabelChoice, WideAndFrequentSubexpressions)
{
    struct Row {
        int width, occurrences;
        bool labelled;
    } rows[] = {
        {25, 4, true},  {20, 4, false}, {21, 4, true}, {25, 3, false},
        {40, 3, false}, {41, 3, true},  {80, 2, false}, {21, 40, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + " wide, " + std::to_string(row.occurrences) + " times");
        ALGEB e = wide(row.width);
        shown(times("h", e, row.occurrences));
        EXPECT_EQ(recorded(), row.labelled ? std::vector<ALGEB>{e} : std::vector<ALGEB>{});
    }
    ALGEB e = wide(25);
    EXPECT_EQ(shown(times("h", e, 4)), (Texts{"h(%1, %1, %1, %1)", "%1 := g(\"" + std::string(21, 's') + "\")"}));
}

// What the character driver writes for expr in one-line form: the
// expression's line, then one line per definition, blanks taken off.
std::vector<std::string> linesWritten(ALGEB expr, int labelling, int labelwidth)
{
    XPPArgs args = cellArgs();
    args.pageWidth = -2000;
    args.labelling = labelling;
    args.labelwidth = labelwidth;
    std::string text;
    EXPECT_EQ(xppChar(
                  expr, &args,
                  [](void *data, int ch) {
                      static_cast<std::string *>(data)->push_back((char)ch);
                      return 0;
                  },
                  nullptr, 0, &text),
              0);
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        const size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos) lines.push_back(line.substr(first, line.find_last_not_of(' ') + 1 - first));
        at = end + 1;
    }
    return lines;
}

// A result shown with labels reads back as the expression: each label put
// back by its definition gives what the display without labels shows, for
// sums, products, quotients, powers and calls that share their parts, at
// label widths that label few or most of them.
TEST_F(LabelChoice, ALabelledResultReadsBackAsTheExpression)
{
    std::mt19937 random(20240612);
    auto from = [&](std::initializer_list<int> values) {
        return ImmInt(values.begin()[random() % values.size()]);
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    int labelled = 0;
    for (int round = 0; round < 100; round++) {
        std::vector<ALGEB> pool = {N("a"), N("b"), N("c"), N("x"), I(3)};
        auto pick = [&] { return pool[random() % pool.size()]; };
        for (int k = 0; k < 10; k++) {
            switch (random() % 5) {
            case 0: pool.push_back(sum({pick(), from({1, -1, 2, -3}), pick(), from({1, -1, 2})})); break;
            case 1: pool.push_back(prod({pick(), from({1, -1, 2, -2}), pick(), from({1, -1, 3})})); break;
            case 2: pool.push_back(node(POWER, {pick(), pick()})); break;
            case 3: pool.push_back(call("f", {pick(), pick()})); break;
            default: pool.push_back(sum({pick(), I(1), pick(), from({1, -1}), pick(), from({2, -1})})); break;
            }
        }
        const size_t n = pool.size();
        const ALGEB root = call("F", {pool[n - 1], pool[n - 2], pool[n - 3]});
        const int labelwidth = 2 + (int)(random() % 8);
        const std::vector<std::string> plain = linesWritten(root, 0, labelwidth),
                                       shown = linesWritten(root, 1, labelwidth);
        ASSERT_EQ(plain.size(), 1u);
        ASSERT_FALSE(shown.empty());
        std::map<std::string, std::string> definitions;
        for (size_t i = 1; i < shown.size(); i++) {
            const size_t at = shown[i].find(" := ");
            ASSERT_NE(at, std::string::npos) << shown[i];
            EXPECT_EQ(shown[i].substr(0, at), "%" + std::to_string(i)) << "definitions in label order";
            definitions[shown[i].substr(0, at)] = shown[i].substr(at + 4);
        }
        labelled += !definitions.empty();
        std::string back = shown[0];
        const std::regex label("%[0-9]+");
        for (int depth = 0; depth < 20 && back.find('%') != std::string::npos; depth++) {
            std::string out;
            std::smatch m;
            while (std::regex_search(back, m, label)) {
                const auto d = definitions.find(m.str());
                out += m.prefix().str() + (d == definitions.end() ? "undefined" : "(" + d->second + ")");
                back = m.suffix().str();
            }
            back = out + back;
        }
        pairs.emplace_back(plain[0], back);
    }
    EXPECT_GT(labelled, 25);
#ifdef TAVIX_SYMPY_CHECKS
    expectSympyEqual(pairs);
#endif
}

// A thread keeps its graph's arrays past a layout and gives them back as it
// ends; in the Windows build the thread's own storage is gone by then, so
// what it keeps must not live there. Threads that end one after another, as
// an embedding program's workers would.
TEST_F(LabelChoice, ThreadsThatLayOutAndEndLeaveTheHeapWhole)
{
    ALGEB x = times("h", wide(25), 4);
    const Texts want = shown(x);
    for (int i = 0; i < 40; i++) {
        Texts got;
        std::thread t([&] { got = shown(x); });
        t.join();
        ASSERT_EQ(got, want) << "thread " << i;
    }
}

// A sub-expression that occurs only inside one parent occurs as often as
// the parent: the parent is the label.
TEST_F(LabelChoice, AChildAsFrequentAsItsParentIsNot)
{
    ALGEB child = wide(34);
    ALGEB parent = call("k", {child});
    shown(times("h", parent, 4));
    EXPECT_EQ(recorded(), std::vector<ALGEB>{parent});
    ALGEB alsoAlone = newFUNCTION(N("h"), seq({parent, parent, parent, parent, child}));
    shown(alsoAlone);
    EXPECT_EQ(recorded(), std::vector<ALGEB>{child}) << "met once more, the child is the label";
}

// Children are decided before their parents: inner labels come first, and
// the definition of an outer one shows the inner one by name.
TEST_F(LabelChoice, InnerLabelsFirstAndByNameInOuterDefinitions)
{
    ALGEB inner = wide(25);
    ALGEB outer = call("k", {inner, inner, text(21)});
    const std::string s(21, 's');
    EXPECT_EQ(shown(times("h", outer, 4)),
              (Texts{"h(%2, %2, %2, %2)", "%1 := g(\"" + s + "\")", "%2 := k(%1, %1, \"" + s + "\")"}));
    EXPECT_EQ(recorded(), (std::vector<ALGEB>{inner, outer}));
}

// A summation whose range is long and is not a range is labelled at once,
// however often it occurs.
TEST_F(LabelChoice, ALongSummationRangeAtOnce)
{
    ALGEB f = call("f", {N("x")});   // 5 wide
    struct Row {
        const char *head;
        ALGEB range;
        bool labelled;
    } rows[] = {
        {"Sum", wide(16), true},     {"sum", wide(10), true},      {"Sum", wide(9), false},
        {"Product", wide(14), true}, {"product", wide(13), false}, {"Sum", node(RANGE, {I(1), wide(30)}), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.head);
        ALGEB expr = newFUNCTION(N(row.head), seq({f, node(EQUATION, {N("x"), row.range})}));
        Texts texts = shown(expr);
        EXPECT_EQ(recorded(), row.labelled ? std::vector<ALGEB>{row.range} : std::vector<ALGEB>{});
        if (row.labelled) {
            EXPECT_EQ(texts[0], std::string(row.head) + "(f(x), x = %1)");
        }
    }
}

// The same rule for a summation met once deep inside the expression, below
// parents no rule labels, and for a range whose width comes from nodes
// nested in it: their widths are worked out although nothing else there is
// ever a label.
TEST_F(LabelChoice, ALongSummationRangeBelowParentsMetOnce)
{
    ALGEB f = call("f", {N("x")});   // 5 wide
    // (abcdefgh + ijklmnop)^2: 24 wide, all of it from the inner sum
    ALGEB deep = node(POWER, {sum({N("abcdefgh"), I(1), N("ijklmnop"), I(1)}), I(2)});
    ALGEB shallow = node(POWER, {N("abcd"), I(2)});   // 8 wide
    auto summation = [&](ALGEB range) { return newFUNCTION(N("Sum"), seq({f, node(EQUATION, {N("x"), range})})); };
    struct Row {
        const char *where;
        ALGEB range;
        std::function<ALGEB(ALGEB)> around;
        bool labelled;
    } rows[] = {
        {"the root", deep, [](ALGEB s) { return s; }, true},
        {"a term of a sum", deep, [](ALGEB s) { return sum({N("y"), I(1), s, I(1)}); }, true},
        {"a factor in a call", deep, [](ALGEB s) { return call("h", {prod({N("z"), I(1), s, I(2)})}); }, true},
        {"a call, a short range", shallow, [](ALGEB s) { return call("h", {s}); }, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.where);
        shown(row.around(summation(row.range)));
        EXPECT_EQ(recorded(), row.labelled ? std::vector<ALGEB>{row.range} : std::vector<ALGEB>{});
    }
}

// Where a sum takes a term or coefficient apart (a one-term sum, a quotient
// with its coefficient on top), a labelled one still shows as its label. (A
// quotient is never labelled for its place in a sum: here it also stands
// alone.)
TEST_F(LabelChoice, ALabelInsideASumShowsAsTheLabel)
{
    ALGEB oneTerm = sum({wide(25), I(3)});
    ALGEB quotient = prod({wide(25), I(-1), N("y"), I(-1)});
    for (ALGEB labelled : {oneTerm, quotient}) {
        ALGEB outer = newFUNCTION(N("h"), seq({sum({N("a"), I(1), labelled, I(1)}), sum({N("b"), I(1), labelled, I(2)}),
                                              sum({N("c"), I(1), labelled, I(1)}), labelled}));
        Texts texts = shown(outer);
        EXPECT_EQ(recorded(), std::vector<ALGEB>{labelled});
        EXPECT_EQ(texts[0], "h(a + %1, b + 2*%1, c + %1, %1)");
    }
}

// The arguments of calls of different heads are one sequence in the
// kernel's DAG, met as often as all the calls together: labelled, the
// sequence shows as its label in each call and table reference, so that no
// definition stands below the expression that nothing in it uses.
TEST_F(LabelChoice, SharedArgumentsShowAsTheirLabel)
{
    const std::string s(21, 's');
    struct Case {
        ALGEB args;
        const char *why;
    } cases[] = {
        {seq({wide(25)}), "one argument"},
        {seq({wide(25), N("x")}), "two arguments"},
    };
    for (const Case &c : cases) {
        const ALGEB f = newFUNCTION(N("f"), c.args), g = newFUNCTION(N("g"), c.args);
        const ALGEB t = node(TABLEREF, {N("T"), c.args});
        Texts texts = shown(newFUNCTION(N("h"), seq({f, g, t, f, g, t})));
        ASSERT_EQ(recorded(), std::vector<ALGEB>{c.args}) << c.why;
        EXPECT_EQ(texts[0], "h(f(%1), g(%1), T[%1], f(%1), g(%1), T[%1])") << c.why;
        ASSERT_EQ(texts.size(), 2u) << c.why;
        EXPECT_EQ(texts[1].substr(0, 5), "%1 :=") << c.why;
    }
}

// A quotient has no parent in a sum it is a term of, whichever sums and
// however many: met only there it is never labelled, however often; met
// once elsewhere too, it is. The same quotient in both roles in one
// expression, and a product without a negative exponent beside it.
TEST_F(LabelChoice, AQuotientInSumsOnlyIsNeverLabelled)
{
    ALGEB quotient = prod({wide(25), I(1), N("y"), I(-1)});
    ALGEB product = prod({wide(25), I(1), N("y"), I(2)});
    auto in = [](const char *name, ALGEB term) { return sum({N(name), I(1), term, I(1)}); };
    struct Row {
        const char *what;
        ALGEB expr, labelled;
    } rows[] = {
        {"terms only", newFUNCTION(N("h"), seq({in("a", quotient), in("b", quotient), in("c", quotient),
                                                 in("d", quotient), in("e", quotient)})),
         0},
        {"terms, and an argument", newFUNCTION(N("h"), seq({in("a", quotient), in("b", quotient), in("c", quotient),
                                                             call("k", {quotient})})),
         quotient},
        {"terms in sums of sums", newFUNCTION(N("h"), seq({in("a", quotient), sum({in("b", quotient), I(1), N("z"), I(1)}),
                                                            in("c", quotient), in("d", quotient)})),
         0},
        {"a product without one", newFUNCTION(N("h"), seq({in("a", product), in("b", product), in("c", product),
                                                            in("d", product)})),
         product},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        shown(row.expr);
        EXPECT_EQ(recorded(), row.labelled ? std::vector<ALGEB>{row.labelled} : std::vector<ALGEB>{});
    }
}

TEST_F(LabelChoice, NoneWithLabellingOffOrPathsKept)
{
    ALGEB expr = times("h", wide(25), 4);
    EXPECT_EQ(shown(expr, 0).size(), 1u);
    EXPECT_FALSE(record.hasLabels);
    EXPECT_EQ(shown(expr, 1, true).size(), 1u);
    EXPECT_FALSE(record.hasLabels);
    EXPECT_EQ(shown(expr).size(), 2u);
    EXPECT_TRUE(record.hasLabels);
}

// A chain x(k + 1) = f(x(k), x(k)) is reached along 2^k paths: labelled
// every few levels, its layout stays small, and quickly made.
TEST_F(LabelChoice, ASharingChainStaysSmall)
{
    ALGEB x = N("x");
    for (int k = 0; k < 60; k++) x = call("f", {x, x});
    Texts texts = shown(x);
    ASSERT_GT(texts.size(), 10u);
    for (const std::string &t : texts) EXPECT_LT(t.size(), 100u) << t;
    EXPECT_EQ(texts[1], "%1 := f(f(f(x, x), f(x, x)), f(f(x, x), f(x, x)))") << "the innermost label";
}

// Without labels (none is narrow enough), a sub-expression reached twice is
// laid out once and its box shared, wherever it stands; a chain that shares
// along 2^k paths ends at once, too large to show, and never walks every
// path (its boxes stay few), whether it runs through sums, products, powers
// or an operator the labelling pass does not walk into.
TEST_F(LabelChoice, WithoutLabelsSharedBoxesStayShared)
{
    XPPArgs args = cellArgs();
    args.labelling = 1;
    args.labelwidth = 1 << 30;
    ALGEB s = sum({N("a"), I(1), N("b"), I(1)});
    ALGEB u = sum({prod({s, I(1), N("c"), I(2)}), I(1), N("d"), I(1)});
    ALGEB once = prod({N("e"), I(1), N("f"), I(1)});
    ALGEB root = sum({once, I(1), call("h", {u, u, s}), I(1)});
    FmtInfo *ctx = newFmtInfo(nullptr);
    Box *laid = laidOut(ctx, root, true, &args);
    ASSERT_NE(laid, nullptr);
    EXPECT_EQ(BoxText(laid).text(), "e*f + h((a + b)*c^2 + d, (a + b)*c^2 + d, a + b)");
    std::map<ALGEB, std::set<const Box *>> boxesOf;
    std::vector<const Box *> todo{laid};
    while (!todo.empty()) {
        const Box *b = todo.back();
        todo.pop_back();
        if (!b) continue;
        boxesOf[b->dag].insert(b);
        for (int i = 0; i < b->mainCount; i++) todo.push_back(b->mainSlots[i].box);
        for (int i = 0; i < b->decoCount; i++) todo.push_back(b->decoSlots[i].box);
    }
    EXPECT_EQ(boxesOf[u].size(), 1u) << "one box for both arrivals";
    EXPECT_EQ(boxesOf[s].size(), 1u);
    EXPECT_EQ(boxesOf[once].size(), 1u);
    deleteFmtInfo(ctx);

    auto xorOf = [](ALGEB a, ALGEB b) { return new3(HDR(XOR), a, b); };
    for (int form = 0; form < 5; form++) {
        ALGEB x = N("x");
        for (int k = 0; k < 48; k++) {
            switch (form) {
            case 0: case 4: x = sum({x, I(1), prod({x, I(1), N("y"), I(1)}), I(1)}); break;
            case 1: x = prod({sum({x, I(1), N("y"), I(1)}), I(1), x, I(2)}); break;
            case 2: x = sum({xorOf(x, x), I(1), N("y"), I(1)}); break;
            default: x = prod({newFUNCTION(N("g"), seq({x})), I(1), sum({xorOf(x, N("y")), I(1), x, I(1)}), I(1)}); break;
            }
        }
        if (form == 4) x = xorOf(x, N("y"));   /* a chain the labelling pass never sees */
        FmtInfo *chain = newFmtInfo(nullptr);
        EXPECT_EQ(laidOut(chain, x, false, &args), nullptr) << form;
        EXPECT_EQ(chain->errorCode, XPP_TOO_LARGE) << form;
        EXPECT_LT(chain->fmtArea.total, (ALGEB)1 << 18) << form << ": boxes made for every path";
        deleteFmtInfo(chain);
    }
}

// The table is made for the counts the pass records and grows for the
// leaves the layout stores after them: a sub-expression met twice keeps
// its count and shares its box across every growth, in a sum whose
// distinct names and numbers outnumber the first table many times over
// (its table grows from 64 places to 1024), whether the shared part comes
// before, among or after them.
TEST_F(LabelChoice, SharedBoxesStaySharedWhileTheTableGrowsForLeaves)
{
    XPPArgs args = cellArgs();
    args.labelling = 1;
    args.labelwidth = 1 << 30;
    const ALGEB u = call("h", {sum({N("a"), I(1), N("b"), I(1)}), N("c")});
    for (int at : {0, 150, 299}) {
        SCOPED_TRACE(at);
        constexpr int kTerms = 300;
        ALGEB root = newl2(2 * kTerms + 1, HDR(SUM));
        std::string expected;
        for (int i = 0; i < kTerms; i++) {
            const bool shared = i == at || i == kTerms - 1 - at;
            const std::string name = "v" + std::to_string(i);
            DAGWords(root)[2 * i + 1] = shared ? u : prod({N(name.c_str()), I(1), N("w"), I(i + 2)});
            DAGWords(root)[2 * i + 2] = I(shared ? 1 : 1000 + i);
            if (i) expected += " + ";
            expected += shared ? "h(a + b, c)" : std::to_string(1000 + i) + "*" + name + "*w^" + std::to_string(i + 2);
        }
        FmtInfo *ctx = newFmtInfo(nullptr);
        Box *laid = laidOut(ctx, root, true, &args);
        ASSERT_NE(laid, nullptr);
        EXPECT_EQ(BoxText(laid).text(), expected);
        std::set<const Box *> boxesOfU;
        std::vector<const Box *> todo{laid};
        while (!todo.empty()) {
            const Box *b = todo.back();
            todo.pop_back();
            if (!b) continue;
            if (b->dag == u) boxesOfU.insert(b);
            for (int i = 0; i < b->mainCount; i++) todo.push_back(b->mainSlots[i].box);
            for (int i = 0; i < b->decoCount; i++) todo.push_back(b->decoSlots[i].box);
        }
        EXPECT_EQ(boxesOfU.size(), 1u) << "one box for both arrivals";
        deleteFmtInfo(ctx);
    }
}

// The record keeps what it had through a layout without labels; a
// command-line interface frees the message whose expressions were labelled,
// and the record's copies outlive it.
TEST_F(LabelChoice, TheRecordAndItsCopies)
{
    SetInterfaceVersion("Command-line Interface, test");
    ForgetShouldFreeDisplayedDAGS();
    N("g");   // names stay in the expression area: only the message dies
    N("h");
    MemArea message;
    initarea(&message, 0, "ProcessDAG");
    PushDAGArea(&message);
    ALGEB e = wide(30);
    ALGEB expr = times("h", e, 4);
    PopDAGArea();
    const std::string labelled = dotMOf(e);
    shown(expr);
    freearea(&message);
    ASSERT_EQ(record.count, 1);
    EXPECT_NE(record.labels[0], e) << "a copy";
    EXPECT_EQ(dotMOf(record.labels[0]), labelled);

    ALGEB *kept = record.labels;
    shown(call("f", {N("y")}));
    EXPECT_FALSE(record.hasLabels);
    EXPECT_EQ(record.labels, kept) << "kept without labels";
    EXPECT_EQ(dotMOf(record.labels[0]), labelled);
    SetInterfaceVersion(nullptr);
    ForgetShouldFreeDisplayedDAGS();
}

// ------------------------------------------------------------------ counts

// Every arrival counted, as the rules say, one arrival at a time.
void countEveryArrival(ALGEB x, std::map<ALGEB, int64_t> &counts)
{
    if (!IsNode(x)) return;
    const ALGEB len = DAGLength(x);
    auto visit = [&](ALGEB i) {
        if (i < len) countEveryArrival(DAGElem(x, i), counts);
    };
    switch (DAGTypeOf(x)) {
    case FUNCTION: case EQUATION: case POWER: case RANGE: case TABLEREF:
        counts[x]++;
        visit(1);
        visit(2);
        break;
    case SUM: case PROD: case EXPSEQ: case LIST: case SET:
        counts[x]++;
        for (ALGEB i = 1; i < len; i++) visit(i);
        break;
    case SERIES:
        counts[x]++;
        for (ALGEB i = 2; i < len; i += 2) visit(i);
        break;
    case NOT: case UNEVAL:
        counts[x]++;
        visit(1);
        break;
    case TABLE:
        counts[x]++;
        visit(3);
        break;
    case HASHTAB:
        for (ALGEB i = 1; i < len; i++) visit(i);
        break;
    case HASH:
        for (ALGEB i = 1; i + 1 < len && DAGElem(x, i); i += 2) visit(i + 1);
        break;
    default:
        break;
    }
}

// A random expression whose compound nodes share the ones made before.
ALGEB randomDag(std::mt19937 &random, std::vector<ALGEB> &compound)
{
    std::vector<ALGEB> pool = {N("a"), N("b"), I(3), Str("s")};
    auto pick = [&] { return pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(random)]; };
    auto some = [&](int n) {
        ALGEB s = newl2((ALGEB)n + 1, HDR(EXPSEQ));
        for (int i = 1; i <= n; i++) DAGWords(s)[i] = pick();
        return s;
    };
    for (int k = 0; k < 10; k++) {
        ALGEB x = 0;
        switch (std::uniform_int_distribution<int>(0, 9)(random)) {
        case 0: x = newFUNCTION(N("f"), some(std::uniform_int_distribution<int>(1, 3)(random))); break;
        case 1: x = sum({pick(), I(1), pick(), I(2)}); break;
        case 2: x = prod({pick(), I(1), pick(), I(-1)}); break;
        case 3: x = node(LIST, {some(2)}); break;
        case 4: x = node(EQUATION, {pick(), pick()}); break;
        case 5: x = node(NOT, {pick()}); break;
        case 6: x = node(SERIES, {pick(), pick(), (ALGEB)1, pick(), (ALGEB)2}); break;
        case 7: {
            ALGEB table = newhashtab(4);
            hashinsert(ImmInt(1), pick(), table);
            hashinsert(ImmInt(2), pick(), table);
            x = node(TABLE, {GetNULL(), GetNULL(), table});
            break;
        }
        case 8: x = node(UNEVAL, {pick()}); break;
        default: x = some(3); break;
        }
        compound.push_back(x);
        pool.push_back(x);
    }
    return compound.back();
}

// The labelling pass's counts of root, in a context of its own that check
// reads before it is freed.
void withCounts(ALGEB root, const std::function<void(FmtInfo *)> &check)
{
    FmtInfo *ctx = newFmtInfo(nullptr);
    ASSERT_EQ(FormatDAG(ctx, N("x"), nullptr), (XPPErrorCode)XPP_OK);
    ASSERT_EQ(runAbandonable([&] {
                  newBoxTab(ctx);
                  countOccurrences(ctx, root);
              }),
              (XPPErrorCode)XPP_OK);
    check(ctx);
    deleteBoxTab(ctx);
    deleteFmtInfo(ctx);
}

TEST_F(LabelChoice, CountsAreThoseOfEveryArrival)
{
    std::mt19937 random(20240611);
    for (int round = 0; round < 200; round++) {
        std::vector<ALGEB> compound;
        ALGEB root = randomDag(random, compound);
        std::map<ALGEB, int64_t> expected;
        countEveryArrival(root, expected);
        withCounts(root, [&](FmtInfo *ctx) {
            for (ALGEB x : compound) {
                const BoxTabEntry *entry = boxTabEntry(ctx, x);
                auto it = expected.find(x);
                if (it == expected.end()) {
                    EXPECT_EQ(entry, nullptr) << "round " << round << ": never reached";
                    continue;
                }
                ASSERT_NE(entry, nullptr) << "round " << round;
                EXPECT_EQ(entry->count, it->second) << "round " << round << ", type " << DAGTypeOf(x);
                if (IsNodeOfType(x, TABLE)) {
                    EXPECT_EQ(boxTabEntry(ctx, DAGElem(x, 3)), nullptr) << "tables pass through";
                }
            }
        });
    }
}

// The layout's entries after the labelling pass proper (labelling on): the
// root's, and those of the nodes reached more than once, with the counts of
// every arrival; none for a node reached once. Small trees, a node met twice
// in one parent or at two depths, early and late in walks of about as many
// nodes as a small result has and of more.
TEST_F(LabelChoice, TheLayoutsEntriesAreTheRootsAndThoseOfNodesMetAgain)
{
    auto chain = [](int n, ALGEB end) {
        ALGEB x = end;
        for (int i = 0; i < n; i++) x = node(UNEVAL, {x});
        return x;
    };
    auto quotient = [](const char *a, const char *b) { return prod({N(a), I(1), N(b), I(-1)}); };
    const ALGEB p = quotient("a", "b"), q = call("f", {N("c")});
    std::vector<std::pair<const char *, ALGEB>> cases = {
        {"a tree", node(EQUATION, {N("x"), sum({quotient("a", "b"), I(1), quotient("c", "d"), I(2)})})},
        {"a name alone", N("x")},
        {"an equation of names", node(EQUATION, {N("x"), N("y")})},
        {"twice in one sum", node(EQUATION, {N("x"), sum({p, I(1), p, I(2)})})},
        {"at two depths", node(LIST, {seq({call("g", {p}), p})})},
        {"three times, last first", node(LIST, {seq({q, call("g", {q, N("z")}), node(UNEVAL, {q})})})},
        {"again past a chain", node(LIST, {seq({chain(28, p), p})})},
        {"again past a long chain", node(LIST, {seq({chain(40, p), p})})},
        {"a long chain alone", chain(45, q)},
        {"a table", node(TABLE, {GetNULL(), GetNULL(), [&] {
                              ALGEB t = newhashtab(4);
                              hashinsert(ImmInt(1), p, t);
                              hashinsert(ImmInt(2), p, t);
                              return t;
                          }()})},
    };
    for (const auto &[what, root] : cases) {
        std::map<ALGEB, int64_t> expected;
        countEveryArrival(root, expected);
        FmtInfo *ctx = newFmtInfo(nullptr);
        ASSERT_EQ(FormatDAG(ctx, N("x"), nullptr), (XPPErrorCode)XPP_OK);
        ctx->labelling = 1;
        LabelTable table{nullptr, 0, 1};
        ASSERT_EQ(runAbandonable([&] {
                      newBoxTab(ctx);
                      collectLabels(ctx, root, &table);
                  }),
                  (XPPErrorCode)XPP_OK);
        EXPECT_EQ(labelCount(ctx, &table), 0) << what;
        for (const auto &[x, count] : expected) {
            const BoxTabEntry *entry = boxTabEntry(ctx, x);
            if (count == 1 && x != root) {
                EXPECT_EQ(entry, nullptr) << what << ": reached once, type " << DAGTypeOf(x);
                continue;
            }
            ASSERT_NE(entry, nullptr) << what << ": type " << DAGTypeOf(x) << ", count " << count;
            EXPECT_EQ(entry->count, count) << what << ": type " << DAGTypeOf(x);
        }
        freeLabelTable(&table);
        deleteBoxTab(ctx);
        deleteFmtInfo(ctx);
    }
}

// A sequence long enough for the graph to size its arrays from what its
// first operands lead to: they lead to one node each, later ones to more,
// the last ones only to nodes met before. Every count is as every arrival
// gives it, whether the sequence is the root or inside it, and a wide
// operand met a thousand times, at the end, is the one label.
TEST_F(LabelChoice, ALongSequenceSizedFromItsFirstOperands)
{
    const int n = 9000;
    const ALGEB often = wide(100);
    std::vector<ALGEB> made;
    ALGEB items = newl2(n + 1, HDR(EXPSEQ));
    for (int i = 0; i < n; i++) {
        const std::string name = "v" + std::to_string(i);
        const ALGEB v = N(name.c_str());
        ALGEB x;
        if (i < 1500)
            x = node(UNEVAL, {v});
        else if (i < 3000)
            x = call("g", {v});
        else if (i < 6000)
            x = call("h", {call("g", {v}), node(LIST, {seq({prod({v, I(2), N("y"), I(1)}), I(i)})})});
        else
            x = i % 3 ? often : made[(size_t)(i * 7919) % made.size()];
        if (i < 6000) made.push_back(x);
        DAGWords(items)[1 + i] = x;
    }
    for (ALGEB root : {items, node(LIST, {items})}) {
        std::map<ALGEB, int64_t> expected;
        countEveryArrival(root, expected);
        withCounts(root, [&](FmtInfo *ctx) {
            int wrong = 0;
            for (const auto &[x, count] : expected) {
                const BoxTabEntry *entry = boxTabEntry(ctx, x);
                if (!entry || entry->count != count) wrong++;
            }
            EXPECT_EQ(wrong, 0) << "of " << expected.size() << " nodes";
        });
    }
    shown(node(LIST, {items}));
    EXPECT_EQ(recorded(), std::vector<ALGEB>{often});
}

} // namespace
