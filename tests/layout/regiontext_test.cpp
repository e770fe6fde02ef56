// Region text: what a front end copies from a selection rectangle. Whole
// sub-expressions read back through the parser as themselves; partial
// selections give the visible pieces joined as the shape reads; a text that
// could not be made whole is null.
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/core/expr_builders.h"
#include "tests/core/lineprinter_fixture.h"
#include "tests/core/node_generator.h"
#include "tests/layout/layout_run.h"
#include "tests/layout/test_devices.h"
#include "layout/chardevice.h"

namespace {

// Every box of a laid-out tree with its absolute rectangle.
struct Placed {
    Box *box;
    XPPRect rect;
    size_t parent;        // index in the list; kNoParent for the root
};
constexpr size_t kNoParent = (size_t)-1;

void placeAll(Box *b, int x, int y, std::vector<Placed> &out, size_t parent)
{
    if (!b) return;
    out.push_back({b, {x, y, b->width > 0 ? b->width : 0, b->height > 0 ? b->height : 0}, parent});
    const size_t self = out.size() - 1;
    if (!isCompositeKind(b->kind)) return;
    for (int i = 0; i < b->mainCount; i++) placeAll(b->mainSlots[i].box, x + b->mainSlots[i].x, y + b->mainSlots[i].y, out, self);
    for (int i = 0; i < b->decoCount; i++) placeAll(b->decoSlots[i].box, x + b->decoSlots[i].x, y + b->decoSlots[i].y, out, self);
}

bool sameRect(const XPPRect &a, const XPPRect &b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

class RegionText : public LayoutTest {
protected:
    void TearDown() override
    {
        ctx.reset();
        LayoutTest::TearDown();
    }
    void layOut(ALGEB x)
    {
        ASSERT_EQ(FormatDAG(ctx->get(), x, nullptr), (XPPErrorCode)XPP_OK);
    }
    // The text of the rectangle, or "<null>".
    std::string text(XPPRect r)
    {
        ctx->get()->selectionRect = r;
        char *t = xpp_render_as_text(ctx->get());
        std::string s = t ? t : "<null>";
        free(t);
        return s;
    }
    std::unique_ptr<TestContext> ctx = std::make_unique<TestContext>(&RecordingDevice);
};

const ALGEB kNoExpr = 0;

TEST_F(RegionText, SelectionsGiveWhatTheShapeShows)
{
    auto half = [] { return node(RATIONAL, {I(1), I(2)}); };
    struct Case {
        const char *input;     // read by the parser, unless expr is given
        std::function<ALGEB()> expr;
        XPPRect rect;
        const char *text;
        const char *why;
    } cases[] = {
        {"(a+b)/(c-d)^2", nullptr, {0, 0, 9, 4}, "(a+b)/(c-d)^2", "a whole quotient: the printer's text"},
        {"2/3", nullptr, {0, 0, 2, 3}, "2/3", "a whole rational"},
        {"f(x)*g(y)*h(z)", nullptr, {5, 0, 9, 1}, "g(y)*h(z)", "whole factors joined by *"},
        {"f(x)*g(y)*h(z)", nullptr, {1, 0, 8, 1}, "(x)*g(y)", "what shows of a cut factor"},
        {"x/y+a", nullptr, {0, 0, 1, 3}, "x/y", "a numerator and its denominator"},
        {"", [&] { return prod({N("x"), half()}); }, {0, 0, 1, 2}, "x^(1/2)", "a whole square root"},
        {"", [&] { return prod({sum({N("x"), I(1), I(1), I(1)}), half(), N("y"), I(1)}); }, {0, 0, 5, 2},
         "(x+1)^(1/2)", "a radicand of several leaves in parentheses"},
        {"", [&] { return prod({sum({N("x"), I(1), I(1), I(1)}), half(), N("y"), I(1)}); }, {0, 1, 5, 1},
         "x+1", "the radicand without its sign"},
        {"[a, b+c, d]", nullptr, {4, 0, 8, 1}, "b+c,d", "two list elements with their separator"},
        {"", [] { return sum({N("x"), I(3), N("y"), I(2)}); }, {0, 0, 3, 1}, "3*x", "coefficient*term"},
        {"", [] { return sum({N("x"), I(3), N("y"), I(2)}); }, {2, 0, 7, 1}, "x+2*y", "a sign between terms is no *"},
        {"x^2+1", nullptr, {0, 0, 2, 2}, "x^2", "a whole power"},
        {"x -> x^2 + y", nullptr, {5, 0, 7, 2}, "x^2+y", "a body names the parameters of its procedure"},
        {"(a+b)/(c-d)^2", nullptr, {3, 0, 0, 0}, "", "an empty rectangle"},
        {"(a+b)/(c-d)^2", nullptr, {40, 40, 5, 5}, "", "a rectangle beside it"},
    };
    for (const Case &c : cases) {
        layOut(c.expr ? c.expr() : parsed(c.input));
        EXPECT_EQ(text(c.rect), c.text) << c.why;
    }
}

// Selecting exactly a box that shows a sub-expression copies text that the
// parser reads back as that sub-expression.
TEST_F(RegionText, WholeNodeSelectionsReadBack)
{
    for (const char *input : {"(a+b)/(c-d)^2", "f(x, y^2) + 3*g(z)", "[a, b+c, {d, e}]", "a = b^(c+1) and not p",
                              "x^2*y/(z - 1/3)", "\"text\" || s[1..3]"}) {
        layOut(parsed(input));
        std::vector<Placed> all;
        placeAll(ctx->get()->layout->root.box, 0, 0, all, kNoParent);
        int checked = 0;
        for (size_t i = 0; i < all.size(); i++) {
            const Placed &p = all[i];
            if (!p.box->dag || p.rect.width == 0 || p.rect.height == 0) continue;
            // The parser reads "-2" as the negation of 2.
            if (IsNodeOfType(p.box->dag, INTNEG) || (IsImmInt(p.box->dag) && ImmValue(p.box->dag) < 0)) continue;
            if (p.parent != kNoParent && sameRect(all[p.parent].rect, p.rect)) continue;
            ALGEB want = p.box->dag;
            if (IsNodeOfType(want, EXPSEQ) && DAGLength(want) == 2) want = DAGElem(want, 1);
            const std::string copied = text(p.rect);
            std::string error;
            ALGEB back = parseOne(copied, &error);
            ASSERT_NE(back, kNoExpr) << input << ": " << copied << ": " << error;
            EXPECT_EQ(dotMOf(back), dotMOf(want)) << input << ": " << copied;
            checked++;
        }
        EXPECT_GT(checked, 3) << input;
    }
}

// A selection that cuts a procedure or module copies the keywords it holds
// as their words: a keyword copied as a placeholder would paste as text
// that no longer reads as the program. Every column where a selection may
// start or end is tried. The programs are as the kernel sends them, their
// declarations in the node's words.
TEST_F(RegionText, KeywordsOfCutProgramsCopyAsTheirWords)
{
    const ALGEB none = GetNULL();
    // words 1-9: parameters, locals, options, exports (a module's), body,
    // description, globals, lexicals, name (a module's)
    auto module = [&](ALGEB locals, ALGEB exports) {
        return node(MODDEF, {none, locals, none, exports, parsed("f := 1"), none, none, none, N("m")});
    };
    struct Case {
        std::function<ALGEB()> make;
        const char *keyword;   // copied by a selection from the second column on
        const char *why;
    } cases[] = {
        {[&] { return module(none, seq({N("f")})); }, " export ", "a module's exports"},
        {[&] { return module(seq({N("a")}), seq({N("f"), N("g")})); }, " export ", "exports after locals"},
        {[] { return parsed("proc() end proc"); }, " end ", "the empty body between the header and the end"},
        {[&] { return node(PROC, {seq({N("x")}), seq({N("y")}), none, none, parsed("y := x"), none, seq({N("g")}),
                                  none, none}); },
         " global ", "declarations of a procedure"},
    };
    for (const Case &c : cases) {
        layOut(c.make());
        const Box *root = ctx->get()->layout->root.box;
        ASSERT_NE(root, nullptr) << c.why;
        const int32_t width = root->width, height = root->height;
        ASSERT_GT(width, 2) << c.why;
        for (int32_t cut = 1; cut < width; cut++) {
            for (XPPRect r : {XPPRect{cut, 0, width - cut, height}, XPPRect{0, 0, cut, height}}) {
                const std::string copied = text(r);
                EXPECT_EQ(copied.find('`'), std::string::npos) << c.why << ": " << copied;
            }
        }
        const std::string cut = text({1, 0, width - 1, height});
        EXPECT_NE(cut.find(c.keyword), std::string::npos) << c.why << ": " << cut;
    }
}

// A selection of a procedure's header, as far as its ")", copies a header
// that the rest of the procedure completes: a default or keyword parameter
// copied in parentheses, as an assignment in a sequence is, no longer reads
// as a parameter.
TEST_F(RegionText, AHeaderCopiesItsParametersAsParameters)
{
    const ALGEB none = GetNULL();
    auto proc = [&](ALGEB params, int64_t positional) {
        ALGEB record = newl2(2, HDR(BINARY));
        DAGWords(record)[1] = (ALGEB)positional;
        return node(PROC, {params, none, none, none, N("x"), none, none, none, record});
    };
    const ALGEB typed = node(DCOLON, {N("x"), N("integer")});
    const ALGEB withDefault = node(ASSIGN, {node(DCOLON, {N("y"), N("list")}), parsed("[1, 2]")});
    const ALGEB keyword = node(ASSIGN, {N("k"), I(3)});
    struct Case {
        ALGEB proc;
        const char *why;
    } cases[] = {
        {proc(seq({typed, withDefault}), 2), "a default value"},
        {proc(seq({typed, keyword}), 1), "a keyword parameter after the positional one"},
        {proc(seq({withDefault, N(" $"), keyword}), 2), "a keyword parameter after the marker"},
        {proc(seq({keyword, node(ASSIGN, {N("m"), I(4)})}), 0), "keyword parameters only"},
    };
    for (const Case &c : cases) {
        layOut(c.proc);
        const Box *root = ctx->get()->layout->root.box;
        ASSERT_NE(root, nullptr) << c.why;
        ASSERT_EQ(root->decoCount, 12) << c.why;
        const BoxSlot &close = root->decoSlots[7];
        ASSERT_NE(close.box, nullptr) << c.why;
        const std::string header = text({0, 0, close.x + close.box->width, root->height});
        std::string error;
        ALGEB back = parseOne(header + " x end proc", &error);
        EXPECT_NE(back, kNoExpr) << c.why << ": " << header << ": " << error;
        if (back == kNoExpr) continue;
        EXPECT_EQ(printTavix(back).text, printTavix(c.proc).text) << c.why << ": " << header;
    }
}

// Random expressions of every kind, and the calls that the formatters draw
// in two dimensions around them, laid out at page widths that break lines:
// the whole display and every box that shows a sub-expression copy text
// that reads back as what the line printer's text of it reads back as.
struct DisplayGenerator {
    node_generator::NodeGenerator nodes;
    explicit DisplayGenerator(unsigned seed) : nodes(seed) {}
    int pick(int n) { return nodes.pick(n); }

    ALGEB any(int depth) { return depth > 0 && pick(2) ? shaped(depth - 1) : nodes.expr(depth); }
    ALGEB args(int depth, int n)
    {
        ALGEB s = newl2(n + 1, HDR(EXPSEQ));
        for (int i = 1; i <= n; i++) DAGWords(s)[i] = any(depth);
        return s;
    }
    ALGEB shaped(int depth)
    {
        static const char *const calculus[] = {"int", "Int", "diff", "Diff", "sum", "Sum", "product", "Product",
                                               "limit", "Limit"};
        static const char *const unary[] = {"sqrt", "abs", "exp", "conjugate", "factorial", "eval", "Eval"};
        static const char *const programs[] = {
            "proc(x) local y; y := x^2; y end proc",
            "proc(a::integer, b := 2) option remember; if a < b then a/b else sqrt(a) end if end proc",
            "x -> x^2 + y", "(x, y) -> int(x, y = 0 .. 1)",
            "proc() global g; for i to 3 do g := g + i end do end proc", "module() export f; f := 1 end module"};
        const ALGEB x = N("x");
        switch (pick(13)) {
        case 0: return newFUNCTION(N(nodes.one(calculus)), seq({any(depth), x}));
        case 1:
            return newFUNCTION(N(nodes.one(calculus)),
                               seq({any(depth), node(EQUATION, {x, node(RANGE, {any(depth), any(depth)})})}));
        case 2: return newFUNCTION(N(nodes.one(unary)), seq({any(depth)}));
        case 3: return node(POWER, {any(depth), pick(2) ? node(RATIONAL, {I(1), I(2)}) : any(depth)});
        case 4: return node(PROD, {any(depth), I(1), any(depth), I(pick(2) ? -1 : -2)});
        case 5: return node(SUM, {any(depth), I(1), any(depth), pick(2) ? I(-1) : node(RATIONAL, {I(-1), I(3)})});
        // The display's own forms (a grid in brackets, a brace of rows) and
        // the forms the printer gives the same calls.
        case 6: return newFUNCTION(N(pick(2) ? "piecewise" : "PIECEWISE"), args(depth, 1 + pick(4)));
        case 7:
            return newFUNCTION(N(pick(2) ? "Matrix" : "MATRIX"),
                               seq({node(LIST, {seq({node(LIST, {args(depth, 2)}), node(LIST, {args(depth, 2)})})})}));
        case 8: return newFUNCTION(N(pick(2) ? "Vector" : "VECTOR"), seq({node(LIST, {args(depth, 1 + pick(3))})}));
        case 9: return parsed(nodes.one(programs));
        case 10: {
            // Twice the same wide part: the labelling names it.
            const ALGEB big = node(SUM, {shaped(depth), I(1), nodes.expr(depth + 2), I(-1), nodes.expr(depth + 2), I(1)});
            return newFUNCTION(N("f"), seq({big, node(POWER, {big, I(2)})}));
        }
        case 11: return nodes.kernelValue(depth + 1);
        default: return nodes.expr(depth);
        }
    }
};

// An expression laid out on the character device at a page width and
// broken into lines, as a console front end shows it.
class OnCells {
public:
    OnCells(ALGEB x, int width) : ctx_(newFmtInfo(&CharacterDevice))
    {
        XPPArgs args;
        DefaultXPPArgs(1, &args, nullptr);
        args.pageWidth = width;
        ok_ = FormatDAG(ctx_, x, &args) == XPP_OK && LineBreak(ctx_) == XPP_OK;
        if (ok_) placeAll(ctx_->layout->root.box, ctx_->layout->root.x, ctx_->layout->root.y, boxes_, kNoParent);
    }
    ~OnCells()
    {
        CharacterDevice.endLayout(ctx_);
        deleteFmtInfo(ctx_);
    }
    OnCells(const OnCells &) = delete;
    OnCells &operator=(const OnCells &) = delete;
    bool ok() const { return ok_; }
    const std::vector<Placed> &boxes() const { return boxes_; }
    std::string text(XPPRect r)
    {
        ctx_->selectionRect = r;
        char *t = xpp_render_as_text(ctx_);
        std::string s = t ? t : "<null>";
        free(t);
        return s;
    }

private:
    FmtInfo *ctx_;
    bool ok_;
    std::vector<Placed> boxes_;
};

bool insideProcedure(const std::vector<Placed> &all, const Placed &p)
{
    for (size_t i = p.parent; i != kNoParent; i = all[i].parent)
        if (IsNodeOfType(all[i].box->dag, PROC) || IsNodeOfType(all[i].box->dag, MODDEF) ||
            IsNodeOfType(all[i].box->dag, MODULE))
            return true;
    return false;
}

bool holdsReferences(ALGEB x)
{
    if (!IsNode(x)) return false;
    switch (DAGTypeOf(x)) {
    case PARAM: case LOCAL: case LEXICAL: return true;
    case INTNEG: case INTPOS: case FLOAT: case HFLOAT: case STRING: case NAME: case RTABLE: case BINARY:
    case HASHTAB:
        return false;
    default:
        for (ALGEB i = 1; i < DAGLength(x); i++)
            if (holdsReferences(DAGElem(x, i))) return true;
        return false;
    }
}

// A part drawn above or below another (the limits of a sum, a label's
// definition under the expression) is still copied when selected whole.
TEST_F(RegionText, StackedAndLabelledPartsCopyWhole)
{
    // Wider than twice the label width, and often enough to be labelled.
    const ALGEB wide = parsed("a*b*c*d*e*f*g*h*i*j*k*l*m*n*o*p*q*r*s*t*u*v*w*x*y*z");
    const ALGEB other = parsed("a+b+c+d+e+f+g+h+i+j+k+l+m+n+o+p+q+r+s+t+u+v+w+x+y+z");
    struct Case {
        ALGEB expr;
        const char *select;    // the printer's text of the box selected; "" the whole display
        const char *why;
    } cases[] = {
        {parsed("Sum(f(i), i = 1 .. n+m+k)"), "n", "an upper limit wider than the lower one"},
        {parsed("product(f(i), i = 1 .. n+m+k)"), "n", "the same under a product sign"},
        {parsed("Sum(f(i), i = 1 .. n+m+k)"), "n+m+k", "a whole upper limit"},
        {parsed("Int(Sum(f(i), i = 1 .. n+m+k), x)"), "n", "a limit inside an integrand"},
        {call("f", {wide, wide, wide, node(POWER, {wide, I(2)})}), "", "a display with a label defined under it"},
        {call("g", {wide, other, wide, other, wide, other, wide, other}), "", "two labels"},
    };
    for (const Case &c : cases) {
        const std::string want = printTavix(c.expr).text;
        OnCells cells(c.expr, 79);
        ASSERT_TRUE(cells.ok()) << c.why;
        const Placed *found = nullptr;
        for (const Placed &p : cells.boxes())
            if (*c.select ? p.box->dag && printTavix(p.box->dag).text == c.select : &p == &cells.boxes()[0]) found = &p;
        ASSERT_NE(found, nullptr) << c.why;
        const std::string copied = cells.text(found->rect);
        std::string error;
        ALGEB back = parseOne(copied, &error);
        EXPECT_NE(back, kNoExpr) << c.why << ": " << copied << ": " << error;
        if (back != kNoExpr) {
            EXPECT_EQ(printTavix(back).text, *c.select ? c.select : want) << c.why;
        }
    }
}

TEST_F(RegionText, RandomDisplaysReadBackAtEveryWidth)
{
    using node_generator::flattened;
    DisplayGenerator gen(20261217);
    int checked = 0, failures = 0;
    for (int i = 0; i < 600 && failures < 20; i++) {
        const ALGEB x = gen.shaped(1 + i % 4);
        // What the printer's own text reads back as; an expression whose
        // text does not read back is the printer's business.
        std::string error;
        const ALGEB printedBack = parseOne(printTavix(x).text, &error);
        if (!printedBack) continue;
        for (int width : {79, 40, 20}) {
            OnCells cells(x, width);
            ASSERT_TRUE(cells.ok()) << dump(x);
            const std::vector<Placed> &all = cells.boxes();
            for (size_t k = 0; k < all.size() && failures < 20; k++) {
                const Placed &p = all[k];
                if ((k > 0 && !p.box->dag) || p.rect.width == 0 || p.rect.height == 0) continue;
                if (p.parent != kNoParent && sameRect(all[p.parent].rect, p.rect)) continue;
                // The parameters of a procedure copy as parameters, each
                // printed alone, so that a copied header reads back with
                // the rest of the procedure: not as a sequence of its own.
                // The positional and the keyword ones are such sequences.
                const ALGEB owner = p.parent == kNoParent ? 0 : all[p.parent].box->dag;
                if (IsNodeOfType(owner, PROC) && all[p.parent].box->kind != BOX_ARROW_PROCEDURE &&
                    (p.box->dag == DAGElem(owner, 1) || p.box->dag == DAGElem(owner, 2) ||
                     IsNodeOfType(p.box->dag, EXPSEQ)))
                    continue;
                const ALGEB want = k == 0 ? x : p.box->dag;
                // A part of a procedure body copies its parameters and
                // locals by the names the procedure gives them, which the
                // printer of the part alone does not know.
                if (k > 0 && insideProcedure(all, p) && holdsReferences(want)) continue;
                const ALGEB wantBack = k == 0 ? printedBack : parseOne(printTavix(want).text);
                if (!wantBack) continue;
                const std::string copied = cells.text(p.rect);
                // A number whose minus the shape draws copies as shown.
                if (IsNegative(want) && "-" + copied == printTavix(want).text) continue;
                ALGEB back = parseOne(copied, &error);
                const bool same = back && dump(flattened(back)) == dump(flattened(wantBack));
                EXPECT_TRUE(same) << "width " << width << ", box " << k << " of " << dump(x) << "\nwanted "
                                  << printTavix(want).text << "\ncopied " << copied << "\n"
                                  << (back ? "" : error);
                failures += !same;
                checked++;
            }
        }
    }
    EXPECT_GT(checked, 3000);
}

// A number whose minus the shape draws (between two terms, or by its place
// under a fraction bar) copies as it is shown, so that the sign is copied
// once: from the shape when the selection holds it, not at all when it
// does not.
TEST_F(RegionText, ASignDrawnByTheShapeIsCopiedOnce)
{
    auto less = [](ALGEB coefficient) { return sum({N("x"), I(1), N("y"), coefficient}); };
    struct Case {
        ALGEB expr;
        XPPRect rect;
        const char *text;
        const char *why;
    } cases[] = {
        {less(I(-2)), {1, 0, 6, 1}, "-2*y", "x - 2 y from the minus on"},
        {less(node(RATIONAL, {I(-1), I(3)})), {1, 0, 8, 1}, "-1/3*y", "a rational coefficient"},
        {less(newFLOAT(I(-25), I(-1))), {1, 0, 8, 1}, "-2.5*y", "a float coefficient"},
        {less(I(-2)), {4, 0, 3, 1}, "2*y", "the term without its minus"},
        {less(I(-2)), {4, 0, 1, 1}, "2", "the coefficient alone"},
        {prod({N("x"), I(1), N("y"), I(-2)}), {1, 0, 3, 4}, "x/y^2", "a quotient cut at its bar"},
        {prod({N("x"), I(1), call("exp", {N("y")}), I(-2)}), {1, 0, 6, 4}, "x/exp(y)^2", "a call under the bar"},
        {prod({N("x"), I(1), N("y"), I(-2)}), {2, 2, 1, 1}, "2", "the exponent under the bar"},
        {I(-2), {0, 0, 2, 1}, "-2", "a number that shows its minus"},
        {node(RATIONAL, {I(-1), I(3)}), {0, 0, 4, 1}, "-1/3", "a rational that shows its minus"},
        {parsed("x^(-2)+1"), {0, 0, 9, 2}, "x^(-2)+1", "a negative exponent shown with its minus"},
        {sum({N("x"), I(1), node(COMPLEX, {I(-1)}), I(1)}), {1, 0, 4, 1}, "-I", "an imaginary term"},
        {sum({N("x"), I(1), node(COMPLEX, {I(-3)}), I(1)}), {1, 0, 6, 1}, "-3*I", "an imaginary term with a coefficient"},
        {sum({N("x"), I(1), node(COMPLEX, {I(-3)}), I(1)}), {4, 0, 3, 1}, "3*I", "the imaginary term alone"},
        {node(COMPLEX, {I(-3)}), {0, 0, 4, 1}, "-3*I", "an imaginary number that shows its minus"},
    };
    for (const Case &c : cases) {
        OnCells cells(c.expr, 79);
        ASSERT_TRUE(cells.ok()) << c.why;
        EXPECT_EQ(cells.text(c.rect), c.text) << c.why;
    }
}

// A selection of a quotient short of its last column (an exponent of the
// denominator) still holds the whole numerator and denominator: the bar
// groups them, and so must the copied text.
TEST_F(RegionText, AQuotientCutAtItsEdgeKeepsItsGrouping)
{
    struct Case {
        const char *input;
        const char *text;     // of the quotient without its last column
        const char *why;
    } cases[] = {
        {"(a+b)/(c+d)^2", "(a+b)/(c+d)", "a sum over a sum"},
        {"(a = b)/(c*d)^2", "(a = b)/(c*d)", "an equation over a product"},
        {"x/(y^2*z^3)", "x/(y^2*z)", "a leaf over a product"},
        {"(a+b)^2/(c+d)^3", "(a+b)/(c+d)", "powers in parentheses of their own"},
    };
    for (const Case &c : cases) {
        OnCells cells(parsed(c.input), 79);
        ASSERT_TRUE(cells.ok()) << c.why;
        const XPPRect all = cells.boxes()[0].rect;
        const std::string copied = cells.text({all.x, all.y, all.width - 1, all.height});
        EXPECT_EQ(copied, c.text) << c.why;
        std::string error;
        EXPECT_NE(parseOne(copied, &error), kNoExpr) << c.why << ": " << copied << ": " << error;
    }
}

// A row of a matrix lies between the brackets: neither the opening bracket
// nor, after the last column, the gap that reached over what follows the
// matrix is part of it. Selected whole, the row copies its cells alone.
TEST_F(RegionText, AMatrixRowCopiesOnlyItsCells)
{
    struct Case {
        std::string input;
        std::string row;       // the printer's text of the row selected
        const char *why;
    } cases[] = {
        {"factorial(MATRIX([[a, b], [c, d]]))", "a, b", "the factorial sign after the matrix"},
        {"factorial(MATRIX([[a, b]]))", "a, b", "the brackets and the sign of a matrix of one row"},
        {"x*MATRIX([[1, 2]]) + y", "1, 2", "a factor's matrix of one row, a term after it"},
        {"MATRIX([[a - 2, b], [sqrt(c), sum(d, x)]]) - y", "sqrt(c), sum(d,x)", "the next term's sign"},
        {"Eval(MATRIX([[a, b], [c, d]]))", "c, d", "the closing parenthesis of a call"},
        {"[MATRIX([[1, 2], [3, 4]]), z]", "1, 2", "the comma of a list"},
        {"MATRIX([[a]]) = b", "a", "a matrix of one cell"},
        // Too wide for aligned columns: every row with its commas, spread
        // to end where the widest one does.
        {"factorial(MATRIX([[" + std::string(25, 'a') + ", b], [c, " + std::string(25, 'd') + "], [" +
             std::string(35, 'e') + ", f]]))",
         "c, " + std::string(25, 'd'), "a narrower row of commas"},
    };
    for (const Case &c : cases) {
        OnCells cells(parsed(c.input), 79);
        ASSERT_TRUE(cells.ok()) << c.why;
        const std::vector<Placed> &all = cells.boxes();
        const Placed *row = nullptr;
        for (const Placed &p : all)
            if (p.parent != kNoParent && all[p.parent].box->kind == BOX_GRID && printTavix(p.box->dag).text == c.row)
                row = &p;
        ASSERT_NE(row, nullptr) << c.why;
        const Placed &grid = all[row->parent];
        EXPECT_GT(row->rect.x, grid.rect.x) << c.why << ": right of the opening bracket";
        EXPECT_LT(row->rect.x + row->rect.width, grid.rect.x + grid.rect.width) << c.why << ": left of the closing one";
        EXPECT_EQ(cells.text(row->rect), c.row) << c.why;
    }
}

TEST_F(RegionText, ATextThatCannotBeMadeWholeIsNull)
{
    std::string input = "x1";
    for (int i = 2; i <= 400; i++) input += "+x" + std::to_string(i);
    layOut(parsed(input));
    const XPPRect all{0, 0, 100000, 10};
    const std::string whole = text(all);
    ASSERT_GT(whole.size(), 1100u) << "several chunks";
    bool refused = false;
    std::string got;
    for (int grant = 0; got != whole && grant < 100; grant++) {
        FailingMemory failing(grant);
        got = text(all);
        EXPECT_TRUE(got == "<null>" || got == whole) << grant << ": never a text with characters missing";
        refused |= grant > 0 && got == "<null>";
    }
    EXPECT_EQ(got, whole);
    EXPECT_TRUE(refused) << "a chunk was refused after the collector was made";

    // An expression the printer gives up on.
    ctx->get()->layout->root.box->dag = newl2(2, HDR((DAGType)(DEBUG + 1)));
    EXPECT_EQ(text(all), "<null>");
    EXPECT_EQ(text({-5, -5, 1, 1}), "") << "nothing selected needs no printer";
}

} // namespace
