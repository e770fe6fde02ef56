// The matrix, vector, table, rtable and piecewise formatters on character
// cells (their rows as the boxes put them) and on the metric probe, with
// the forms a grid falls back to as the width shrinks, the declines, and
// the slot paths.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "layout/formatter_operands.h"
#include "tests/layout/formatter_run.h"
#include "tests/layout/line_text.h"

namespace {

class Grids : public LayoutTest {
protected:
    static ALGEB P(const std::string &text) { return parsed(text); }
    // A list of the elements parsed from text, carrying the attribute name.
    static ALGEB attributed(const std::string &text, const char *attribute)
    {
        ALGEB list = parsed(text);
        return new3(HDR(LIST), DAGElem(list, 1), naminstall(attribute));
    }
};

struct Case {
    const char *what;
    XPPCallFormatter formatter;
    ALGEB call;
    int width;
    const char *shown;   // null: declined
};

void expectShown(const Case &c) { expectFormatted(c.what, c.formatter, c.call, c.width, false, c.shown); }

TEST_F(Grids, MatricesTakeTheWidestFormThatFits)
{
    ALGEB wide = P("MATRIX([[aaaa, b], [c, dddd]])");
    const Case cases[] = {
        {"2 x 2 integers", fmtMatrix, P("MATRIX([[1, 2], [3, 4]])"), 76, "[1    2]\n[      ]\n[3    4]"},
        {"integer columns align right", fmtMatrix, call("MATRIX", {L({L({I(1), I(-20)}), L({I(300), I(4)})})}), 76,
         "[  1    -20]\n[          ]\n[300      4]"},
        {"a symbolic cell centres its column", fmtMatrix, P("MATRIX([[x, 1], [abc, 22]])"), 76,
         "[ x      1]\n[         ]\n[abc    22]"},
        {"a symbolic column", fmtMatrix, P("MATRIX([[x], [y], [z]])"), 76, "[x]\n[ ]\n[y]\n[ ]\n[z]"},
        {"aligned while it fits", fmtMatrix, wide, 17, "[aaaa     b  ]\n[            ]\n[ c      dddd]"},
        {"commas, every row ending together", fmtMatrix, wide, 15, "[aaaa , b]\n[        ]\n[c , dddd]"},
        {"bracketed rows side by side", fmtMatrix, wide, 12, "[aaaa , b][c , dddd]"},
        {"a first row as wide as the room rules out aligning", fmtMatrix, P("MATRIX([[aaaaaaaa, b], [c, d]])"), 17,
         "[aaaaaaaa , b]\n[            ]\n[c ,        d]"},
        {"one column more and it aligns", fmtMatrix, P("MATRIX([[aaaaaaaa, b], [c, d]])"), 18,
         "[aaaaaaaa    b]\n[             ]\n[   c        d]"},
        {"empty list", fmtMatrix, P("MATRIX([])"), 76, "[]"},
        {"empty row", fmtMatrix, P("MATRIX([[]])"), 76, "[]"},
        {"ragged", fmtMatrix, P("MATRIX([[1, 2], [3]])"), 76, nullptr},
        {"a row that is not a list", fmtMatrix, P("MATRIX([[1, 2], 3])"), 76, nullptr},
        {"a list that is not a list of lists", fmtMatrix, P("MATRIX(a)"), 76, nullptr},
        {"no operands", fmtMatrix, P("MATRIX()"), 76, nullptr},
        {"four operands", fmtMatrix, P("MATRIX([[1]], a, b, c)"), 76, nullptr},
        {"a second operand that is not a list is not shown", fmtMatrix, P("MATRIX([[1]], a)"), 76, "[1]"},
    };
    for (const Case &c : cases) expectShown(c);
}

TEST_F(Grids, BasisExpansionsSkipZerosAndLeadWithTheirSign)
{
    ALGEB xyz = P("[x, y, z]");
    ALGEB skipped = L({L({I(1)}), L({I(0)}), L({I(-1)})});
    const Case cases[] = {
        {"zero skipped, minus before the unit", fmtMatrix, call("MATRIX", {skipped, xyz}), 76, "e  - e\n x    z"},
        // The bar over each e is a rule, which the row text shows as '?'.
        {"the same with bars", fmtMatrix, call("MATRIX", {skipped, xyz, P("c")}), 76, "_    _\ne  - e\n x    z"},
        {"leading minus, negated numbers after the first", fmtMatrix,
         call("MATRIX", {L({L({I(-1)}), L({I(2)}), L({I(-3)}), L({P("a")})}), P("[x, y, z, w]")}), 76,
         " - e  + 2 e  - 3 e  + a e\n    x      y      z      w"},
        {"a negative first value keeps its sign, parenthesised as a factor", fmtMatrix,
         call("MATRIX", {L({L({I(-2)}), L({I(1)})}), P("[x, y]")}), 76, "(-2) e  + e\n      x    y"},
        {"all zero shows the first", fmtMatrix, call("MATRIX", {L({L({I(0)}), L({I(0)})}), P("[x, y]")}), 76,
         "0 e\n   x"},
        {"basis of another length", fmtMatrix, call("MATRIX", {L({L({I(1)}), L({I(2)})}), P("[x]"), P("c")}), 76,
         nullptr},
        {"basis entry not a name", fmtMatrix, call("MATRIX", {L({L({I(1)}), L({I(2)})}), L({P("x"), I(2)}), P("c")}),
         76, nullptr},
        {"component not a list", fmtMatrix, call("MATRIX", {L({I(1), I(2)}), P("[x, y]"), P("c")}), 76, nullptr},
    };
    for (const Case &c : cases) expectShown(c);
}

TEST_F(Grids, VectorsUnitsArraysAndTables)
{
    const Case cases[] = {
        {"vector call", fmtVector, P("VECTOR([1, 2, 3])"), 76, "[1, 2, 3]"},
        {"vector of nothing", fmtVector, P("VECTOR([])"), 76, "[]"},
        {"vector needs one list", fmtVector, P("VECTOR([1], [2])"), 76, nullptr},
        {"vector of a non-list", fmtVector, P("VECTOR(1)"), 76, nullptr},
        {"unit", fmtUnit, P("Unit([m, s])"), 76, "[m, s]"},
        {"unit needs a list", fmtUnit, P("Unit(m)"), 76, nullptr},
        {"array", fmtArray, P("ARRAY([1..2], [(1) = a, (2) = b])"), 76, "array(1 .. 2, [1 = a2 = b])"},
        {"array with a function", fmtArray, P("ARRAY(symmetric, [1..2, 1..2], [(1, 1) = a])"), 76,
         "array(symmetric, 1 .. 2, 1 .. 2, [(1, 1) = a])"},
        {"array range not of integers", fmtArray, P("ARRAY([1..n], [])"), 76, nullptr},
        {"array entry not an equation", fmtArray, P("ARRAY([1..2], [a])"), 76, nullptr},
        {"array function not a name", fmtArray, P("ARRAY(1, [1..2], [])"), 76, nullptr},
        {"array of one operand", fmtArray, P("ARRAY([1..2])"), 76, nullptr},
        {"table", fmtTable, P("TABLE([a = 1, b = 2, c = 3])"), 76, "table([a = 1, b = 2, c = 3])"},
        {"table with a function", fmtTable, P("TABLE(sparse, [a = 1])"), 76, "table(sparse, [a = 1])"},
        {"empty table", fmtTable, P("TABLE([])"), 76, "table([])"},
        {"table entry not an equation", fmtTable, P("TABLE([a])"), 76, nullptr},
        {"table of three operands", fmtTable, P("TABLE(f, [a = 1], b)"), 76, nullptr},
    };
    for (const Case &c : cases) expectShown(c);
}

TEST_F(Grids, PiecewiseColumnsChainsAndCommas)
{
    const Case cases[] = {
        {"two rows", fmtPiecewise, P("PIECEWISE([x, x < 0], [-x, 0 <= x])"), 76,
         "{ x         x < 0\n{\n{ -x        0 <= x"},
        {"open and closed bounds", fmtPiecewise, P("PIECEWISE([1, t = OPEN(0) .. CLOSED(1)], [0, t = a .. b])"), 76,
         "{ 1        0 < t <= 1\n{\n{ 0        a < t < b"},
        {"one row", fmtPiecewise, P("PIECEWISE([x, otherwise])"), 76, "{ x        otherwise"},
        {"too wide: value, condition side by side", fmtPiecewise,
         P("PIECEWISE([aaaaaaaaaa, x < 0], [bbbbbbbbbbbb, 0 <= x])"), 25,
         "{ aaaaaaaaaa , x < 0bbbbbbbbbbbb , 0 <= x"},
        {"a row of three", fmtPiecewise, P("PIECEWISE([x, y, z])"), 76, nullptr},
        {"a row that is not a list", fmtPiecewise, P("PIECEWISE([x, y], z)"), 76, nullptr},
        {"nothing", fmtPiecewise, P("PIECEWISE()"), 76, nullptr},
    };
    for (const Case &c : cases) expectShown(c);
}

ALGEB rtable(ALGEB dataType, const char *dimensionText, ALGEB shape, ALGEB count,
             std::initializer_list<ALGEB> ranges)
{
    ALGEB args = newl2((ALGEB)(8 + ranges.size()), HDR(EXPSEQ));
    const ALGEB head[] = {I(1), dataType, parsed(dimensionText), N("rectangular"), N("Fortran_order"), shape, count};
    ALGEB k = 1;
    for (ALGEB w : head) DAGWords(args)[k++] = w;
    for (ALGEB r : ranges) DAGWords(args)[k++] = r;
    return newFUNCTION(N("RTABLE"), args);
}
ALGEB span(int64_t a, int64_t b) { return node(RANGE, {I(a), I(b)}); }

TEST_F(Grids, RTablesAreSummarisedInLines)
{
    const std::string sixty(60, 'd'), sixtyOne(61, 'd');
    // Every line is as wide as the widest: " Data Type: " and the value and " ".
    auto block = [](const std::string &type) {
        const size_t w = 12 + type.size() + 1;
        auto line = [&](const std::string &text) { return "[" + text + std::string(w - text.size(), ' ') + "]"; };
        return line(" 1 x 1 Matrix ") + "\n" + line(" Data Type: " + type + " ") + "\n" + line(" Storage: rectangular ") +
               "\n" + line(" Order: Fortran_order ");
    };
    const std::string full = block(sixty), cut = block(std::string(55, 'd') + " ...");
    const Case cases[] = {
        {"matrix, empty shape", fmtRTable, rtable(N("anything"), "Matrix", L({}), I(2), {span(1, 3), span(1, 3)}), 76,
         "[ 3 x 3 Matrix         ]\n[ Data Type: anything  ]\n[ Storage: rectangular ]\n[ Order: Fortran_order ]"},
        {"array with a shape", fmtRTable,
         rtable(N("anything"), "Array", L({N("symmetric")}), I(2), {span(0, 2), span(-1, 3)}), 76,
         "[ 0..2 x -1..3 2-D Array ]\n[ Data Type: anything    ]\n[ Storage: rectangular   ]\n"
         "[ Shape: symmetric       ]\n[ Order: Fortran_order   ]"},
        {"row vector", fmtRTable, rtable(N("anything"), "Vector[row]", L({}), I(1), {span(1, 4)}), 76,
         "[ 4 Element Row Vector ]\n[ Data Type: anything  ]\n[ Storage: rectangular ]\n[ Order: Fortran_order ]"},
        {"column vector", fmtRTable, rtable(N("float[8]"), "Vector[column]", L({}), I(1), {span(1, 2)}), 76,
         "[ 2 Element Column Vector ]\n[ Data Type: float[8]     ]\n[ Storage: rectangular    ]\n"
         "[ Order: Fortran_order    ]"},
        {"a printed form of 60 characters in full", fmtRTable,
         rtable(N(sixty.c_str()), "Matrix", L({}), I(2), {span(1, 1), span(1, 1)}), 100,
         full.c_str()},
        {"one of 61 cut to 55 and dots", fmtRTable,
         rtable(N(sixtyOne.c_str()), "Matrix", L({}), I(2), {span(1, 1), span(1, 1)}), 100,
         cut.c_str()},
        // The size line of a matrix reads two dimensions, of a vector one:
        // a node with fewer is shown plainly, not read past its end.
        {"matrix of one dimension", fmtRTable, rtable(N("anything"), "Matrix", L({}), I(1), {span(1, 3)}), 76, nullptr},
        {"vector of none", fmtRTable, rtable(N("anything"), "Vector[row]", L({}), I(0), {}), 76, nullptr},
        {"array of none", fmtRTable, rtable(N("anything"), "Array", L({}), I(0), {}), 76,
         "[  0-D Array           ]\n[ Data Type: anything  ]\n[ Storage: rectangular ]\n[ Order: Fortran_order ]"},
        {"64 dimensions", fmtRTable, rtable(N("anything"), "Array", L({}), I(64), {}), 76, nullptr},
        {"negative dimensions", fmtRTable, rtable(N("anything"), "Array", L({}), I(-1), {}), 76, nullptr},
        {"fewer ranges than dimensions", fmtRTable, rtable(N("anything"), "Matrix", L({}), I(2), {span(1, 3)}), 76,
         nullptr},
        {"a bound that is not an integer", fmtRTable,
         rtable(N("anything"), "Matrix", L({}), I(2), {span(1, 3), node(RANGE, {I(1), N("n")})}), 76, nullptr},
        {"a shape that is not a list", fmtRTable,
         rtable(N("anything"), "Matrix", N("s"), I(2), {span(1, 3), span(1, 3)}), 76, nullptr},
        {"a constructor call in operand 2", fmtRTable, P("RTABLE(1, Array(1..2), x)"), 76, "Array(1 .. 2)"},
        {"anything else", fmtRTable, P("RTABLE(1, 2)"), 76, nullptr},
    };
    for (const Case &c : cases) expectShown(c);
}

// Texts cut to a number of characters count them as the character device
// does, one a UTF-8 code point: a cut inside a letter drew its lead byte as
// a character of its own and, in a summary, put the closing bracket inside
// the line. Drawn on the cells, with the centring blanks taken off.
TEST_F(Grids, TextsAreCutByWholeCharacters)
{
    auto accented = [](size_t n) {
        std::string s;
        for (size_t k = 0; k < n; k++) s += "\xC3\xA9";
        return s;
    };
    auto unindented = [](const std::string &drawn) {
        size_t indent = std::string::npos;
        for (size_t at = 0; at < drawn.size(); at = drawn.find('\n', at) + 1) {
            const size_t first = drawn.find_first_not_of(' ', at);
            if (first != std::string::npos && drawn[first] != '\n' && first - at < indent) indent = first - at;
        }
        std::string out;
        for (size_t at = 0; at < drawn.size(); at = drawn.find('\n', at) + 1) {
            const std::string row = drawn.substr(at, drawn.find('\n', at) - at);
            out += (row.size() > indent ? row.substr(indent) : std::string()) + "\n";
        }
        return out;
    };
    auto summary = [](const std::string &type, size_t cells) {
        const size_t w = 12 + cells + 1;
        auto line = [&](const std::string &text, size_t used) { return "[" + text + std::string(w - used, ' ') + "]\n"; };
        return line(" 1 x 1 Matrix ", 14) + line(" Data Type: " + type + " ", w) + line(" Storage: rectangular ", 22) +
               line(" Order: Fortran_order ", 22);
    };
    auto matrixOf = [](const std::string &type) {
        return rtable(N(type.c_str()), "Matrix", L({}), I(2), {span(1, 1), span(1, 1)});
    };
    const std::string sixty = accented(60), sixtyOne = accented(61), seventeen = accented(17);
    struct Row {
        const char *what;
        XPPCallFormatter formatter;
        ALGEB call;
        std::string drawn;
    } rows[] = {
        {"a data type of 60 accented letters in full", fmtRTable, matrixOf(sixty), summary(sixty, 60)},
        {"one of 61 cut to 55 whole letters and dots", fmtRTable, matrixOf(sixtyOne),
         summary(accented(55) + " ...", 59)},
        {"a limit's direction of 17 accented letters cut to 15", fmtLimit,
         call("limit", {P("f(x)"), P("x = 0"), N(seventeen.c_str())}),
         "         lim            f(x)\nx -> 0," + accented(15) + "\n"},
    };
    for (const Row &r : rows) {
        FormatterContext fc;
        Formatted f = fc.run(r.formatter, r.call);
        ASSERT_NE(f.handled, 0) << r.what;
        EXPECT_EQ("\n" + unindented(drawnOnCells(fc.ctx, f.box)), "\n" + r.drawn) << r.what;
    }
}

TEST_F(Grids, AnArrayOf63RangesHasItsWholeSizeLine)
{
    ALGEB args = newl2(8 + 63, HDR(EXPSEQ));
    const ALGEB head[] = {I(1), N("anything"), N("Array"), N("rectangular"), N("C_order"), L({}), I(63)};
    for (ALGEB k = 1; k <= 7; k++) DAGWords(args)[k] = head[k - 1];
    for (ALGEB k = 8; k < 8 + 63; k++) DAGWords(args)[k] = span(-1000000000, 1000000000);
    FormatterContext fc;
    Formatted f = fc.run(fmtRTable, newFUNCTION(N("RTABLE"), args));
    ASSERT_NE(f.handled, 0);
    const std::string line = BoxText(f.box).rows()[0];
    EXPECT_EQ(line.size(), 2 + 1 + 63 * 23 + 62 * 3 + std::string(" 63-D Array ").size()) << line.substr(0, 80);
    EXPECT_NE(line.find(" 63-D Array ]"), std::string::npos);
}

TEST_F(Grids, ListsWithDisplayAttributesGoThroughTheDispatcher)
{
    struct Row {
        const char *what;
        ALGEB list;
        int pageWidth;
        const char *shown;
    } rows[] = {
        {"matrix attribute", node(LIST, {seq({P("[1, 2]"), P("[3, 4]")}), N("matrix")}), 79,
         "[1    2]\n[      ]\n[3    4]"},
        {"matrix attribute on a ragged list: a list", node(LIST, {seq({P("[1, 2]"), P("[3]")}), N("matrix")}), 79,
         "[[1, 2], [3]]"},
        {"column stacked and centred", node(LIST, {seq({P("x"), P("abc"), P("yy")}), N("column")}), 79,
         "[ x ]\n[   ]\n[abc]\n[   ]\n[yy ]"},
        {"column too wide: a row with commas", node(LIST, {seq({P("aaaaaaaaaa"), P("b")}), N("column")}), 16,
         "[aaaaaaaaaa, b]"},
        {"empty column: a blank", node(LIST, {seq({}), N("column")}), 79, "[ ]"},
        {"row", node(LIST, {seq({P("x"), P("y"), P("z")}), N("row")}), 79, "[x    y    z]"},
    };
    for (const Row &r : rows) {
        XPPArgs args = cellArgs();
        args.pageWidth = r.pageWidth;
        args.labelling = 0;
        EXPECT_EQ("\n" + shownWith(r.list, false, args), "\n" + std::string(r.shown)) << r.what;
    }
}

TEST_F(Grids, CommaRowsShareTheirSpareRoomFromTheFirstComma)
{
    // Aligned needs 16 cells; the rows with commas take 14 and 13, so the
    // shorter row's first comma gets the one spare cell.
    expectShown({"spare room", fmtMatrix, P("MATRIX([[aaaa, b, c], [d, eee, f]])"), 19,
                 "[aaaa , b , c]\n[            ]\n[d ,  eee , f]"});
}

TEST_F(Grids, NarrowColumnsOfTallRowsSpreadTowardASquare)
{
    const int g4 = kProbeMetrics[4], cell = PROBE_CHAR_WIDTH, bracket = PROBE_CHAR_WIDTH;
    struct Row {
        const char *what;
        const char *call;
        int constructWidth;
        int contentWidth;   // between the brackets
    };
    // Two one-digit columns: g = 2 cells + 4 g4; h = 2 H / 2 = H.
    FormatterContext probe(100000, false, &MetricProbeDevice);
    const int H = 2 * kProbeMetrics[0] + probe.ctx->lineSpacing;
    const int g = 2 * cell + 4 * g4;
    const Row rows[] = {
        {"spread to the height", "MATRIX([[1, 2], [3, 4]])", 100000, g + 2 * ((H - g) / 2)},
        {"spread up to the room", "MATRIX([[1, 2], [3, 4]])", 4 * g4 + g + 10, g + 2 * (10 / 2)},
        {"wide entries spread nothing", "MATRIX([[aaaaaaaaaa, b], [c, d]])", 100000, 11 * cell + 4 * g4},
    };
    for (const Row &r : rows) {
        FormatterContext fc(r.constructWidth, false, &MetricProbeDevice);
        Formatted f = fc.run(fmtMatrix, P(r.call));
        ASSERT_NE(f.handled, 0) << r.what;
        EXPECT_EQ(f.box->kind, BOX_GRID) << r.what;
        EXPECT_EQ(f.box->width, r.contentWidth + 2 * bracket) << r.what;
        EXPECT_EQ(f.box->height, H) << r.what;
        EXPECT_TRUE(f.box->flags & BOX_MAY_OVERRUN) << r.what;
    }
}

TEST_F(Grids, IntegerColumnsAreThoseOfIntegerLeavesOnly)
{
    FormatterContext fc;
    Formatted f = fc.run(fmtMatrix, call("MATRIX", {L({L({I(1), N("x"), I(-3), I(4)}),
                                                       L({I(20), I(5), P("1/2"), I(-7)})})}));
    ASSERT_NE(f.handled, 0);
    unsigned char *integer = gridColumnIsInteger(f.box);
    ASSERT_NE(integer, nullptr);
    EXPECT_EQ(std::string((const char *)integer, 4), std::string("\1\0\0\1", 4));
    layoutFree(integer);
    EXPECT_EQ(gridColumnIsInteger(nullptr), nullptr);
}

TEST_F(Grids, TheLineBreakerSplitsAWideGridBetweenRows)
{
    struct Row {
        const char *what;
        ALGEB expr;
        int pageWidth;
        std::vector<std::string> lines;
    } rows[] = {
        {"grid row by row", node(LIST, {seq({P("[aaaa, bbbb, cccc]"), P("[dddd, eeee, ffff]")}), N("matrix")}), 24,
         {"[aaaa , bbbb , cccc]", "[dddd , eeee , ffff]"}},
    };
    for (const Row &r : rows) {
        FmtInfo *ctx = newFmtInfo(nullptr);
        XPPArgs args = cellArgs();
        args.pageWidth = r.pageWidth;
        args.labelling = 0;
        args.firstIndent = args.continuationIndent = 0;
        ASSERT_EQ(FormatDAG(ctx, r.expr, &args), (XPPErrorCode)XPP_OK) << r.what;
        ASSERT_EQ(LineBreak(ctx), (XPPErrorCode)XPP_OK) << r.what;
        std::vector<std::string> lines = lineTexts(ctx, false);
        for (std::string &l : lines) l.erase(0, l.find_first_not_of(' '));
        EXPECT_EQ(lines, r.lines) << r.what;
        deleteFmtInfo(ctx);
    }
}

// What the character driver writes for the layout, every row of every line.
std::string drawn(ALGEB expr, int pageWidth)
{
    XPPArgs args = cellArgs();
    args.pageWidth = pageWidth;
    args.labelling = 0;
    std::string out;
    auto put = [](void *data, int ch) { *static_cast<std::string *>(data) += (char)ch; return 0; };
    const int code = xppChar(expr, &args, put, nullptr, 0, &out);
    return code == XPP_OK ? out : "<error " + std::to_string(code) + ">";
}

TEST_F(Grids, TheCharacterDriverDrawsGridsAndVectors)
{
    struct Row {
        const char *what;
        ALGEB expr;
        int pageWidth;
        const char *drawn;
    } rows[] = {
        {"2 x 2", node(LIST, {seq({L({I(1), I(-20)}), L({I(300), I(4)})}), N("matrix")}), 79,
         "                                 [  1    -20]\n                                 [          ]\n                                 [300      4]\n"},
        {"symbolic column", node(LIST, {seq({P("[x, 1]"), P("[abc, 22]")}), N("matrix")}), 79,
         "                                  [ x      1]\n                                  [         ]\n                                  [abc    22]\n"},
        {"rows side by side", node(LIST, {seq({P("[aaaa, bbbb, cccc]"), P("[dddd, eeee, ffff]")}), N("matrix")}),
         32, "        [aaaa , bbbb , cccc]\n\n        [dddd , eeee , ffff]\n"},
        {"column", node(LIST, {seq({P("x"), P("abc"), P("yy")}), N("column")}), 79,
         "                                     [ x ]\n                                     [   ]\n                                     [abc]\n                                     [   ]\n                                     [yy ]\n"},
        {"row", node(LIST, {seq({P("x"), P("y")}), N("row")}), 79, "                                   [x    y]\n"},
        // A cell with a line end leaves the rows side by side; where no line
        // breaker parts them the grid is as high as its highest row.
        {"rows side by side over a fraction bar", P("MATRIX([[\"x\\ny\"], [MATRIX([[2, 1], [2, g]])]])/2"), 40,
         "                  [[2    1]]\n           [\"x y\"][[      ]]\n                  [[2    g]]\n"
         "           -----------------\n                   2\n"},
        {"rows side by side as a piecewise value",
         P("PIECEWISE([a, x < 0], [MATRIX([[\"x\\ny\"], [MATRIX([[2, 1], [2, g]])]]), otherwise])"), 79,
         "                     {         a                  x < 0\n                     {\n"
         "                     {        [[2    1]]\n                     { [\"x y\"][[      ]]        otherwise\n"
         "                     {        [[2    g]]\n"},
    };
    for (const Row &r : rows) EXPECT_EQ("\n" + drawn(r.expr, r.pageWidth), "\n" + std::string(r.drawn)) << r.what;
}

// Rows in brackets of their own have no bracket around them all: as the
// operand of a power, a product, a minus or a slash they stand in
// parentheses, or the exponent or the slash would read as the nearest
// row's and two grids as one; so do a piecewise's rows beside a slash.
TEST_F(Grids, RowsSideBySideAreParenthesisedAsOperands)
{
    const std::string m = "MATRIX([[aaaa, b], [c, dddd]])";
    const struct {
        std::string text;
        int pageWidth;
        const char *drawn;
    } rows[] = {
        {m + "^2", 22, "  (\n\n        [aaaa , b]\n\n                   2\n        [c , dddd])\n"},
        {m + "*" + m, 22, "  (\n\n        [aaaa , b]\n\n        [c , dddd]) (\n\n        [aaaa , b]\n\n        [c , dddd])\n"},
        {"-" + m, 22, "  -(\n\n        [aaaa , b]\n\n        [c , dddd])\n"},
        {m + "/2", 22, "  (\n\n        [aaaa , b]\n\n        [c , dddd])/2\n"},
        {"2/" + m, 22, "  2/(\n\n        [aaaa , b]\n\n        [c , dddd])\n"},
        {"z/PIECEWISE([x, x < 0], [y, otherwise])", 22, "  z/({ x , x < 0\n\n        y , otherwise\n\n        )\n"},
        {m, 22, "        [aaaa , b]\n\n        [c , dddd]\n"},
        {m + "^2", 40, "            [aaaa     b  ]2\n            [            ]\n            [ c      dddd]\n"},
    };
    for (const auto &r : rows)
        EXPECT_EQ("\n" + drawn(P(r.text), r.pageWidth), "\n" + std::string(r.drawn)) << r.text << " at " << r.pageWidth;
}

// Comma rows whose cells stand differently high: fractions, powers of powers
// and negative integers beside plain cells, in rows ending together, in rows
// side by side, in rows broken inside, and in a piecewise row. Every cell and
// comma stays on its row's baseline.
TEST_F(Grids, CommaRowsKeepCellsOfEveryHeightOnOneBaseline)
{
    auto frac = [](ALGEB a, ALGEB b) { return node(PROD, {a, I(1), b, I(-1)}); };
    auto power = [](ALGEB a, ALGEB b) { return node(POWER, {a, b}); };
    const ALGEB mixed =
        node(LIST, {seq({L({frac(N("a"), N("b")), N("cccccccccccc"), N("d")}),
                         L({N("eeeeeeeeeeee"), power(N("f"), I(2)),
                            frac(N("g"), node(SUM, {N("h"), I(1), N("k"), I(1)}))})}),
                    N("matrix")});
    const ALGEB numbers = node(LIST, {seq({L({I(-12345), power(N("x"), power(N("y"), I(2))), I(7)}),
                                           L({frac(I(1), N("zz")), I(99999), I(-1)})}),
                                      N("matrix")});
    const ALGEB piecewise = newFUNCTION(N("PIECEWISE"), seq({L({frac(N("a"), N("b")), node(LESSTHAN, {N("x"), I(0)})}),
                                                            L({power(N("c"), I(3)), node(LESSEQ, {I(0), N("x")})})}));
    struct Row {
        const char *what;
        ALGEB expr;
        int pageWidth;
        const char *drawn;
    } rows[] = {
        {"rows ending together", numbers, 36,
         "        [            2     ]\n        [          (y )    ]\n        [-12345 , x     , 7]\n"
         "        [                  ]\n        [ 1                ]\n        [---- ,  99999 , -1]\n"
         "        [ zz               ]\n"},
        {"rows side by side", mixed, 36,
         "        [a/b , cccccccccccc , d]\n\n        [                2     g  ]\n"
         "        [eeeeeeeeeeee , f  , -----]\n        [                    h + k]\n"},
        {"rows broken inside", mixed, 28,
         "        [a/b , cccccccccccc\n\n        , d]\n\n        [                2\n"
         "        [eeeeeeeeeeee , f\n        [\n\n            g  ]\n        , -----]\n          h + k]\n"},
        {"a narrow row broken inside", numbers, 20,
         "        [\n        [\n        [-12345 ,\n\n           2     ]\n         (y )    ]\n        x     , 7]\n\n"
         "        [ 1\n        [---- ,\n        [ zz\n\n                  ]\n        99999 , -1]\n                  ]\n"},
        {"piecewise rows side by side", piecewise, 20,
         "  { a/b , x < 0\n  {\n\n         3\n        c  , 0 <= x\n"},
    };
    for (const Row &r : rows) EXPECT_EQ("\n" + drawn(r.expr, r.pageWidth), "\n" + std::string(r.drawn)) << r.what;
}

// Rows that get their commas as they are laid out (the first row ruling out
// aligned columns) are placed by the commas alone, on the ascent of the row
// before. Rows short and tall (names, fractions, a power of a power) make
// that ascent too low for one row and too high for the next: every cell
// and comma still stands on one baseline, the row's own unless brackets
// stand around it, the row is as
// high as its slots reach, and the grid whose rows end together is as high
// as its rows' cells and the spacing between them, on the character device
// and on the probe, whose texts stand differently high.
TEST_F(Grids, RowsPlacedByTheirCommasStandOnTheirOwnBaselines)
{
    constexpr int COMMA_GLYPH = 153;
    auto frac = [](ALGEB a, ALGEB b) { return node(PROD, {a, I(1), b, I(-1)}); };
    auto power = [](ALGEB a, ALGEB b) { return node(POWER, {a, b}); };
    // The first cell, as wide as the other rows need to end together on
    // each device, makes the first row rule out aligned columns.
    auto grid = [&](const char *first) {
        return L({L({N(first), N("b"), N("c")}), L({frac(N("d"), N("e")), I(-12), N("f")}),
                  L({N("g"), N("h"), N("i")}), L({power(N("x"), power(N("y"), I(2))), N("j"), frac(I(1), N("k"))}),
                  L({I(3), N("l"), N("m")})});
    };
    const char *const eight = "aaaaaaaa", *const thirty = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    struct Case {
        const char *what;
        XPPDevice *device;
        const char *first;
        int constructWidth;
        bool together;   // the rows end together in the grid's brackets
    } cases[] = {
        {"cells, rows together", nullptr, eight, 22, true},
        {"cells, rows apart", nullptr, eight, 16, false},
        {"probe, rows together", &MetricProbeDevice, thirty, 400, true},
        {"probe, rows apart", &MetricProbeDevice, thirty, 350, false},
    };
    for (const Case &c : cases) {
        FormatterContext fc(c.constructWidth, false, c.device);
        Formatted f = fc.run(fmtMatrix, call("MATRIX", {grid(c.first)}));
        ASSERT_NE(f.handled, 0) << c.what;
        ASSERT_EQ(f.box->kind, BOX_GRID) << c.what;
        EXPECT_EQ((f.box->flags & BOX_LINE_BREAK) == 0, c.together) << c.what;
        int64_t cellsHigh = 0;
        for (int i = 0; i < f.box->mainCount; i++) {
            const Box *row = f.box->mainSlots[i].box;
            ASSERT_EQ(row->decoCount, row->mainCount - 1 + (c.together ? 0 : 2)) << c.what << " row " << i;
            /* A row's brackets set its ascent to their own middle. */
            const int32_t baseline = c.together ? row->ascent : row->mainSlots[0].y + row->mainSlots[0].box->ascent;
            int32_t bottom = 0, ascent = 0, descent = 0;
            auto check = [&](const BoxSlot &slot, bool cell) {
                bottom = std::max(bottom, slot.y + slot.box->height);
                if (slot.box->kind != COMMA_GLYPH && !cell) return;
                EXPECT_EQ(slot.y + slot.box->ascent, baseline) << c.what << " row " << i;
                if (!cell) return;
                ascent = std::max(ascent, slot.box->ascent);
                descent = std::max(descent, slot.box->height - slot.box->ascent);
            };
            for (int j = 0; j < row->mainCount; j++) check(row->mainSlots[j], true);
            for (int j = 0; j < row->decoCount; j++) check(row->decoSlots[j], false);
            EXPECT_EQ(row->height, bottom) << c.what << " row " << i;
            cellsHigh += ascent + descent + (i > 0 ? fc.ctx->lineSpacing : 0);
        }
        if (c.together) {
            EXPECT_EQ(f.box->height, cellsHigh) << c.what;
        }
    }
}

// Rows with their commas already (the first row ruling out aligned columns)
// at a width whose room, 25, the comma rows of one-letter cells (21) leave:
// a row as wide as the room, first or later, shows the grid one bracketed
// row after another, every row in its brackets whether it came before that
// row or after; without one the rows end together in the grid's brackets.
TEST_F(Grids, CommaRowsGetTheirBracketsWhicheverRowShowsThemApart)
{
    const ALGEB narrow = L({N("a"), N("b"), N("c"), N("d"), N("e"), N("f")});
    const ALGEB other = L({N("g"), N("h"), N("i"), N("j"), N("k"), N("l")});
    const ALGEB wide = L({N("a"), N("b"), N("c"), N("d"), N("e"), N("ffffffffffffffffffff")});
    struct Row {
        const char *what;
        ALGEB expr;
        const char *drawn;
    } rows[] = {
        {"the second row too wide", node(LIST, {seq({narrow, wide, other}), N("matrix")}),
         "        [a , b , c , d , e , f]\n\n        [a , b , c , d , e ,\n\n        ffffffffffffffffffff]\n\n"
         "        [g , h , i , j , k , l]\n"},
        {"the first row too wide", node(LIST, {seq({wide, narrow, other}), N("matrix")}),
         "        [a , b , c , d , e ,\n\n        ffffffffffffffffffff]\n\n        [a , b , c , d , e , f]\n\n"
         "        [g , h , i , j , k , l]\n"},
        {"no row too wide", node(LIST, {seq({narrow, other}), N("matrix")}),
         "        [a , b , c , d , e , f]\n        [                     ]\n        [g , h , i , j , k , l]\n"},
    };
    for (const Row &r : rows) EXPECT_EQ("\n" + drawn(r.expr, 40), "\n" + std::string(r.drawn)) << r.what;
}

// The probe with stretchy brackets wider the taller they are: rows of
// other heights get brackets of other widths.
int widerStretchySize(FmtInfo *ctx, Box *glyph, int level, int size)
{
    MetricProbeDevice.stretchySize(ctx, glyph, level, size);
    glyph->width += size / 4;
    return glyph->width;
}

// Rows placed by their commas as their cells are made, and those that get
// their brackets at once placed where the brackets leave them, stand as
// the same cells do when layoutCommaRow places them and addBrackets puts
// them in brackets afterwards: rows of one and three lines in turn (their
// brackets of other heights and widths on the probe), integer cells met
// again and new, on both devices, before and after the row that shows the
// grid apart.
TEST_F(Grids, RowsPlacedAsTheirCellsAreMadeStandAsCommaRowsPlaceThem)
{
    constexpr int COMMA_GLYPH = 153;
    auto frac = [](ALGEB a, ALGEB b) { return node(PROD, {a, I(1), b, I(-1)}); };
    auto listOf = [](const std::vector<ALGEB> &items) {
        ALGEB seq = newl2((ALGEB)items.size() + 1, HDR(EXPSEQ));
        for (size_t k = 0; k < items.size(); k++) DAGWords(seq)[1 + k] = items[k];
        return node(LIST, {seq});
    };
    const int columns = 9;
    std::vector<ALGEB> rows;
    for (int i = 0; i < 12; i++) {
        std::vector<ALGEB> cells;
        for (int j = 0; j < columns; j++) {
            const int64_t v = (i % 3 == 1 ? 1000 : 1) * (7 * i + j - 20);
            cells.push_back(i % 4 == 1 && j == 4 ? frac(I(v), N("q")) : I(i % 5 == 2 ? j : v));
        }
        rows.push_back(listOf(cells));
    }
    const ALGEB matrix = listOf(rows);
    XPPDevice wider = MetricProbeDevice;
    wider.stretchySize = widerStretchySize;
    struct Case {
        const char *what;
        XPPDevice *device;
        int constructWidth;
    } cases[] = {
        {"cells, apart from the first row", nullptr, 30},
        {"wider brackets, apart from the first row", &wider, 300},
        {"wider brackets, apart from a later row", &wider, 500},
        {"cells, apart from a later row", nullptr, 60},
        {"probe, apart from the first row", &MetricProbeDevice, 300},
        {"probe, apart from a later row", &MetricProbeDevice, 500},
    };
    for (const Case &c : cases) {
        FormatterContext fc(c.constructWidth, false, c.device);
        // with a box table, as in a whole layout: the grid's rows go the way they do there
        ASSERT_EQ(runAbandonable([&] {
                      fc.ctx->boxTab = nullptr;
                      newBoxTab(fc.ctx);
                  }),
                  XPP_OK);
        Formatted f = fc.run(fmtMatrix, call("MATRIX", {matrix}));
        ASSERT_NE(f.handled, 0) << c.what;
        ASSERT_EQ(f.code, XPP_OK) << c.what;
        ASSERT_EQ(f.box->kind, BOX_GRID) << c.what;
        ASSERT_NE(f.box->flags & BOX_LINE_BREAK, 0) << c.what;
        int bracketed = 0;
        for (int i = 0; i < f.box->mainCount; i++) {
            const Box *row = f.box->mainSlots[i].box;
            SCOPED_TRACE(std::string(c.what) + ", row " + std::to_string(i));
            ASSERT_EQ(row->mainCount, columns);
            ASSERT_EQ(row->decoCount, columns + 1);
            bracketed++;
            Box *again = nullptr;
            ASSERT_EQ(runAbandonable([&] {
                          again = allocBox(fc.ctx, LIST, 0);
                          allocChildren(fc.ctx, again, columns, 0);
                          for (int j = 0; j < columns; j++) again->mainSlots[j].box = row->mainSlots[j].box;
                          again->ascent = 0;
                          layoutCommaRow(fc.ctx, again, 0, glyphBox(fc.ctx, COMMA_GLYPH, 0));
                          addBrackets(fc.ctx, again, 0, '[', ']', 1, 1);
                      }),
                      XPP_OK);
            EXPECT_EQ(row->width, again->width);
            EXPECT_EQ(row->height, again->height);
            EXPECT_EQ(row->ascent, again->ascent);
            for (int j = 0; j < columns; j++) {
                EXPECT_EQ(row->mainSlots[j].x, again->mainSlots[j].x) << "cell " << j;
                EXPECT_EQ(row->mainSlots[j].y, again->mainSlots[j].y) << "cell " << j;
            }
            ASSERT_EQ(again->decoCount, row->decoCount);
            for (int j = 0; j < row->decoCount; j++) {
                EXPECT_EQ(row->decoSlots[j].box->kind, again->decoSlots[j].box->kind) << "decoration " << j;
                EXPECT_EQ(row->decoSlots[j].box->width, again->decoSlots[j].box->width) << "decoration " << j;
                EXPECT_EQ(row->decoSlots[j].x, again->decoSlots[j].x) << "decoration " << j;
                EXPECT_EQ(row->decoSlots[j].y, again->decoSlots[j].y) << "decoration " << j;
            }
        }
        EXPECT_EQ(bracketed, 12) << c.what;
    }
}

// Integer cells made on the character device are placed without being read
// back (one line, ascent 1, no break inside); every other cell of such a
// row still is: a text with a newline among them gives its row and the
// grid a forced break and stands on their baseline. The string's row is
// laid out after the first, which rules out aligned columns, so that it is
// placed as its cells are made.
TEST_F(Grids, ACellWithANewlineAmongMadeIntegerCellsBreaksItsRow)
{
    constexpr int columns = 9, count = 4;
    struct Case {
        const char *what;
        int stringRow, stringColumn;
    } cases[] = {
        {"in the middle of the second row", 1, 4},
        {"first in the third row", 2, 0},
        {"last in the last row", 3, columns - 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ALGEB> rows;
        for (int i = 0; i < count; i++) {
            ALGEB cells = newl2((ALGEB)columns + 1, HDR(EXPSEQ));
            for (int j = 0; j < columns; j++)
                DAGWords(cells)[1 + j] = i == c.stringRow && j == c.stringColumn
                                             ? Str("two\nlines")
                                             : I(((i + j) % 2 ? -1 : 1) * (1000 + columns * i + j));
            rows.push_back(node(LIST, {cells}));
        }
        ALGEB grid = newl2((ALGEB)count + 1, HDR(EXPSEQ));
        for (int i = 0; i < count; i++) DAGWords(grid)[1 + i] = rows[(size_t)i];
        FormatterContext fc(30, false, nullptr);
        ASSERT_EQ(runAbandonable([&] {
                      fc.ctx->boxTab = nullptr;
                      newBoxTab(fc.ctx);
                  }),
                  XPP_OK);
        Formatted f = fc.run(fmtMatrix, call("MATRIX", {node(LIST, {grid})}));
        ASSERT_NE(f.handled, 0);
        ASSERT_EQ(f.code, XPP_OK);
        ASSERT_EQ(f.box->kind, BOX_GRID);
        EXPECT_NE(f.box->flags & BOX_LINE_BREAK, 0);
        for (int i = 0; i < count; i++) {
            const Box *row = f.box->mainSlots[i].box;
            SCOPED_TRACE("row " + std::to_string(i));
            EXPECT_EQ((row->flags & BOX_LINE_BREAK) != 0, i == c.stringRow);
            const BoxSlot &first = row->mainSlots[c.stringRow == i && c.stringColumn == 0 ? 1 : 0];
            const int32_t baseline = first.y + first.box->ascent;
            int32_t bottom = 0;
            for (int j = 0; j < columns; j++) {
                const BoxSlot &cell = row->mainSlots[j];
                EXPECT_EQ(cell.y + cell.box->ascent, baseline) << "cell " << j;
                bottom = std::max(bottom, cell.y + cell.box->height);
            }
            EXPECT_GE(row->height, bottom);
        }
    }
}

// A row placed as its cells are made that passes the widest extent ends
// the layout once its cells are made, as it did when its commas placed it
// afterwards: no row after it is laid out. Names starting with W measure
// a third of the limit on this device, three of them 24 short of it, so
// that only the gaps and commas between them pass it; the extents asked
// for show how far the layout went.
int g_wideGridExtentsAsked = 0;
int16_t wideGridCellExtent(FmtInfo *ctx, const char *text, int font, int level, Box *leaf)
{
    g_wideGridExtentsAsked++;
    const int16_t extent = MetricProbeDevice.stringExtent(ctx, text, font, level, leaf);
    if (text[0] == 'W') leaf->width = 22369613 + (text[1] == 'z');
    return extent;
}

TEST_F(Grids, ARowPastTheWidestExtentEndsTheLayoutAsItsCellsAreMade)
{
    XPPDevice wide = MetricProbeDevice;
    wide.stringExtent = wideGridCellExtent;
    auto rows = [](int count) {
        std::vector<ALGEB> made;
        for (int i = 0; i < count; i++) {
            const std::string name = i == 1 ? "W" : "a";
            made.push_back(L({N((name + "x" + std::to_string(i)).c_str()), N((name + "y" + std::to_string(i)).c_str()),
                              N((name + "z" + std::to_string(i)).c_str())}));
        }
        ALGEB seq = newl2((ALGEB)made.size() + 1, HDR(EXPSEQ));
        for (size_t k = 0; k < made.size(); k++) DAGWords(seq)[1 + k] = made[k];
        return node(LIST, {seq});
    };
    int asked[2] = {};
    for (int count : {2, 6}) {
        FormatterContext fc(40, false, &wide);
        ASSERT_EQ(runAbandonable([&] {
                      fc.ctx->boxTab = nullptr;
                      newBoxTab(fc.ctx);
                  }),
                  XPP_OK);
        g_wideGridExtentsAsked = 0;
        Formatted f = fc.run(fmtMatrix, call("MATRIX", {rows(count)}));
        EXPECT_EQ(f.code, XPP_TOO_LARGE) << count << " rows";
        asked[count == 6] = g_wideGridExtentsAsked;
    }
    EXPECT_GT(asked[0], 0);
    EXPECT_EQ(asked[1], asked[0]);
}

// A large grid's layout memory per cell stays small: an integer cell's box
// is not also a key and an entry of the box table, and a row shown on its
// own keeps its commas where they were made rather than in a copy beside
// its brackets. Bytes, so that the bounds hold for every word size.
TEST_F(Grids, LargeGridsTakeLittleLayoutMemoryPerCell)
{
    constexpr int n = 100;
    struct Case {
        const char *what;
        int64_t (*value)(int i, int j);
        double most;
    } cases[] = {
        {"distinct integers", [](int i, int j) -> int64_t { return ((i + j) % 2 ? -1 : 1) * ((int64_t)n * i + j); }, 160},
        {"a zero matrix", [](int, int) -> int64_t { return 0; }, 60},
    };
    for (const Case &c : cases) {
        std::vector<ALGEB> rows;
        for (int i = 0; i < n; i++) {
            ALGEB items = newl2((ALGEB)n + 1, HDR(EXPSEQ));
            for (int j = 0; j < n; j++) DAGWords(items)[1 + j] = I(c.value(i, j));
            rows.push_back(node(LIST, {items}));
        }
        ALGEB grid = newl2((ALGEB)n + 1, HDR(EXPSEQ));
        for (int i = 0; i < n; i++) DAGWords(grid)[1 + i] = rows[(size_t)i];
        FmtInfo *ctx = newFmtInfo(nullptr);
        XPPArgs args = cellArgs();
        args.pageWidth = 79;
        args.labelling = 0;
        ASSERT_EQ(FormatDAG(ctx, node(LIST, {grid, N("matrix")}), &args), (XPPErrorCode)XPP_OK) << c.what;
        EXPECT_LT((double)ctx->fmtArea.total * sizeof(ALGEB) / (n * n), c.most) << c.what;
        deleteFmtInfo(ctx);
    }
}

// Cells met again share the box laid out for them first, and no two values
// share one, whether the box table was made large enough for the grid at
// once (a first row of distinct cells) or grows while the grid is laid out
// (a first row of equal ones): a 40 x 40 grid passes the table's first
// sizes either way.
TEST_F(Grids, CellsMetAgainShareOneBoxHoweverLargeTheTableWasMade)
{
    constexpr int n = 40;
    struct Case {
        const char *what;
        int64_t (*value)(int i, int j);
    } cases[] = {
        {"first row distinct, the others repeat it", [](int, int j) -> int64_t { return 1000 + j; }},
        {"first row alike, the second half repeating the first",
         [](int i, int j) -> int64_t { return i == 0 ? 5 : 1000 + n * (i < n / 2 ? i : i - n / 2 + 1) + j; }},
        {"distinct everywhere, every other one negative",
         [](int i, int j) -> int64_t { return ((i + j) % 2 ? -1 : 1) * (1000 + n * i + j); }},
        {"stripes of five values", [](int i, int j) -> int64_t { return (i + j) % 5; }},
        // within the immediate integers of a 32-bit word, as the others
        {"values far apart, of either sign, alike in their low bits",
         [](int i, int j) -> int64_t { return ((i * 7 + j) % 9 - 4) * ((int64_t)1 << (10 + (i + 3 * j) % 17)); }},
    };
    auto listOf = [](const std::vector<ALGEB> &items, ALGEB attribute) {
        ALGEB items_ = newl2((ALGEB)items.size() + 1, HDR(EXPSEQ));
        for (size_t k = 0; k < items.size(); k++) DAGWords(items_)[1 + k] = items[k];
        return attribute ? node(LIST, {items_, attribute}) : node(LIST, {items_});
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ALGEB> rows;
        for (int i = 0; i < n; i++) {
            std::vector<ALGEB> cells;
            for (int j = 0; j < n; j++) cells.push_back(I(c.value(i, j)));
            rows.push_back(listOf(cells, 0));
        }
        FmtInfo *ctx = newFmtInfo(nullptr);
        XPPArgs args = cellArgs();
        args.pageWidth = 79;
        args.labelling = 0;
        ASSERT_EQ(FormatDAG(ctx, listOf(rows, N("matrix")), &args), (XPPErrorCode)XPP_OK);
        const Box *grid = ctx->layout->root.box;
        ASSERT_EQ(grid->kind, BOX_GRID);
        std::map<int64_t, const Box *> boxOf;
        std::set<const Box *> taken;
        for (int i = 0; i < n; i++) {
            for (int j = 0; j < n; j++) {
                const Box *cell = grid->mainSlots[i].box->mainSlots[j].box;
                const int64_t value = c.value(i, j);
                ASSERT_EQ(BoxText(cell).text(), std::to_string(value)) << "row " << i << ", column " << j;
                const auto [kept, first] = boxOf.emplace(value, cell);
                if (first)
                    EXPECT_TRUE(taken.insert(cell).second) << value << " has the box of another value";
                else
                    EXPECT_EQ(kept->second, cell) << value << " at row " << i << ", column " << j;
            }
        }
        deleteFmtInfo(ctx);
    }
}

// A grid's integer cells are made in line on the character device; each must
// be the leaf integerLeaf makes of its value, with the slot path
// layoutNewPlainLeaf gives it, whatever its size and sign.
TEST_F(Grids, IntegerCellsAreTheLeavesTheLeafMakerMakes)
{
    const ALGEB negativeZero = NEGATIVE_ZERO_WORD;
    const ALGEB values[] = {I(7),         I(-3),    I(0),         negativeZero,  I(999),  I(-999),
                            I(1000),      I(-1000), I(99999),     I(-123456),    I(5),    I(-5),
                            I(IMM_MAX),   I(IMM_MIN), I(IMM_MAX - 1), I(10),     I(-10),  I(1000000007 % IMM_MAX)};
    constexpr int n = sizeof values / sizeof values[0];
    auto listOf = [](const std::vector<ALGEB> &items, ALGEB attribute) {
        ALGEB seq = newl2((ALGEB)items.size() + 1, HDR(EXPSEQ));
        for (size_t k = 0; k < items.size(); k++) DAGWords(seq)[1 + k] = items[k];
        return attribute ? node(LIST, {seq, attribute}) : node(LIST, {seq});
    };
    // rows that rotate the values, so that each comes first, in the middle and last
    std::vector<ALGEB> rows;
    for (int i = 0; i < 3; i++) {
        std::vector<ALGEB> cells;
        for (int j = 0; j < n; j++) cells.push_back(values[(i * 5 + j) % n]);
        rows.push_back(listOf(cells, 0));
    }
    const ALGEB matrix = listOf(rows, N("matrix"));
    for (int paths : {0, 1}) {
        for (int level : {0, 1}) {
            SCOPED_TRACE("paths " + std::to_string(paths) + ", level " + std::to_string(level));
            FmtInfo *ctx = newFmtInfo(nullptr);
            XPPArgs args = cellArgs();
            ASSERT_EQ(FormatDAG(ctx, N("w"), &args), (XPPErrorCode)XPP_OK);
            ctx->keepPaths = paths;
            Box *grid = nullptr;
            ASSERT_EQ(runAbandonable([&] {
                          ctx->boxTab = nullptr;
                          newBoxTab(ctx);
                          grid = allocBox(ctx, LIST, level);
                          Precedence own = 0;
                          layoutMatrixRows(ctx, grid, matrix, level, &own, 0);
                      }),
                      XPP_OK);
            ASSERT_EQ(grid->mainCount, 3);
            for (int i = 0; i < 3; i++) {
                const Box *row = grid->mainSlots[i].box;
                ASSERT_EQ(row->mainCount, n);
                for (int j = 0; j < n; j++) {
                    const BoxSlot &slot = row->mainSlots[j];
                    const Box *cell = slot.box;
                    const ALGEB value = values[(i * 5 + j) % n];
                    Box expected{};
                    ASSERT_EQ(runAbandonable([&] { integerLeaf(ctx, &expected, value, clampLevel(ctx, level), 1); }),
                              XPP_OK);
                    expected.kind = WordType(value);
                    SCOPED_TRACE("row " + std::to_string(i) + ", column " + std::to_string(j));
                    ASSERT_TRUE(cell);
                    EXPECT_EQ(cell->kind, expected.kind);
                    EXPECT_EQ(BoxLevel(cell), clampLevel(ctx, level));
                    EXPECT_EQ(cell->flags & ~BOX_LEVEL_MASK, 0);
                    EXPECT_EQ(cell->width, expected.width);
                    EXPECT_EQ(cell->height, expected.height);
                    EXPECT_EQ(cell->ascent, expected.ascent);
                    EXPECT_EQ(cell->extent, expected.extent);
                    EXPECT_EQ(cell->style, expected.style);
                    EXPECT_EQ(cell->dag, value);
                    EXPECT_EQ(cell->mainCount + cell->decoCount, 0);
                    EXPECT_STREQ(cell->text, expected.text);
                    if (paths) {
                        ASSERT_TRUE(slot.path);
                        ASSERT_EQ(slot.path->count, 1);
                        EXPECT_EQ(SlotPathEntries(slot.path)[0], j + 1);
                    } else {
                        EXPECT_FALSE(slot.path);
                    }
                }
            }
            deleteFmtInfo(ctx);
        }
    }
}

} // namespace
