// A property driver for the 2-D display: random expressions, in the
// engine's normal form with a SymPy text of their own written beside them,
// or as program text read by the parser, are denormalised and laid out on
// the character device at several widths. For each one it writes a record
// (the oracle text, the region text of the whole display and of each line
// that is a window on the root, and the pictures) that display_property_check.py reads back through the
// parser's text and SymPy. A tool, not a test: it prints, it does not judge.
//
// With --latex it writes instead what xppLaTeX makes of each display at
// page widths in points, for latex_property_check.py to read back.
//
// Usage: layout_display_property [--latex] SEED COUNT [widths...] > records
//        layout_display_property [--latex] - [widths...] < texts   (pictures only)
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/numbers.h"
#include "layout/chardevice.h"
#include "layout/latex.h"
#include "layout/namemap.h"
#include "tests/layout/char_picture.h"
#include "layout/layout_internal.h"
#include "tests/core/dotm_test_support.h"
#include "tests/core/expr_builders.h"
#include "tests/core/parser_fixture.h"

namespace {

using layout_tools::picture;
using layout_tools::regions;

// One engine serves every builder below, so the cases of a seed depend on the order of the draws.
// Adding, dropping or moving a pick() changes what comes after it, and a recorded seed then stands
// for other expressions.
std::mt19937_64 rng;
// Gives 0 to n - 1. n must be positive, since 0 would divide by zero; the remainder is taken
// unsigned, before the cast, so it cannot come out negative.
int pick(int n) { return (int)(rng() % (uint64_t)n); }
bool chance(int percent) { return pick(100) < percent; }

// Both members must denote the same value: a builder that changes one has to change the other, as
// sym is what x is judged against. An empty sym is a marker from exponent() that the caller has to
// supply an exponent itself.
struct Gen {
    ALGEB x;
    std::string sym;   // SymPy text, fully parenthesised
};

std::string paren(const std::string &s) { return "(" + s + ")"; }

const char *const kNames[] = {"x", "y", "z", "a", "b", "n"};

Gen name() { const char *n = kNames[pick(6)]; return {N(n), n}; }

Gen integer(bool allowNegative)
{
    // The four ranges are 0 to 9, 2 to 21, 100 to 100099, and up to twelve digits, so that short
    // and long numerals both turn up.
    int64_t v;
    switch (pick(4)) {
    case 0: v = pick(10); break;
    case 1: v = 2 + pick(20); break;
    case 2: v = 100 + pick(100000); break;
    default: v = (int64_t)(rng() % 1000000000000ull); break;
    }
    if (allowNegative && chance(40)) v = -v;
    // The parentheses keep a minus sign with its digits wherever the text is pasted: in Python
    // -3**2 is -9, while (-3)**2 is 9.
    return {I(v), paren(std::to_string(v))};
}

Gen rational(bool allowNegative)
{
    // q is raised until the fraction is in lowest terms: p = 6, q = 2 passes 3 and 4 and stops at
    // 5, giving 6/5. As q starts at 2 or more, the denominator is never 1 and the node never
    // stands for an integer. The sign goes on p afterwards, so q stays positive.
    int64_t p = 1 + pick(30), q = 2 + pick(30);
    while (std::gcd(p, q) != 1) q++;
    if (allowNegative && chance(40)) p = -p;
    return {node(RATIONAL, {I(p), I(q)}), paren(std::to_string(p) + "/" + std::to_string(q))};
}

Gen floating(bool allowNegative)
{
    // The mantissa runs from 1 to 99999, so a float is never zero, whatever its sign or exponent.
    int64_t m = 1 + pick(99999);
    int64_t e;
    switch (pick(4)) {
    case 0: e = -pick(4); break;
    case 1: e = -pick(40); break;
    case 2: e = pick(40); break;
    // Exponents of 280 to 319 either way lie on both sides of the limits of a double, near 1e308
    // and 1e-308, so some of these values have no ordinary double.
    default: e = chance(50) ? 280 + pick(40) : -(280 + pick(40)); break;
    }
    if (allowNegative && chance(40)) m = -m;
    // The value is m times ten to the e: m = 25, e = -3 is 0.025. SymPy gets it as a quoted string
    // with 60 digits, because a bare literal would first be rounded to a binary double.
    return {newFLOAT(I(m), I(e)), "(Float('" + std::to_string(m) + "e" + std::to_string(e) + "', 60))"};
}

Gen number(bool allowNegative)
{
    switch (pick(4)) {
    case 0: case 1: return integer(allowNegative);
    case 2: return rational(allowNegative);
    default: return floating(allowNegative);
    }
}

Gen expr(int depth);
Gen powerOf(int depth);

// Two arguments come up in 20 percent of calls, a special notation in 30 percent of the rest (24
// percent of all), and a plain one-argument call in the other 56. Arguments are built one level
// deeper, which is what ends the recursion with expr().
Gen callOf(int depth)
{
    static const char *const heads[] = {"f", "g", "sin", "exp", "h"};
    const char *h = heads[pick(5)];
    if (chance(20)) {
        static const char *const two[] = {"f", "g", "h"};
        const char *t = two[pick(3)];
        Gen a = expr(depth + 1), b = expr(depth + 1);
        return {newFUNCTION(N(t), seq({a.x, b.x})), std::string(t) + "(" + a.sym + "," + b.sym + ")"};
    }
    if (chance(30)) {
        /* Calls in notation of their own: bars, a radical, a bang. */
        static const char *const notation[][2] = {{"abs", "Abs"}, {"sqrt", "sqrt"}, {"factorial", "factorial"}};
        // Each pair holds the engine's name and SymPy's, which differ for abs. The test below
        // looks at the first letter only, so a new entry beginning with f would get the small
        // argument too. powerOf(3) is already past the depth limit, so its base and exponent are
        // leaves.
        const auto &n = notation[pick(3)];
        /* A small argument for the factorial, whose value SymPy must find. */
        Gen a = n[0][0] == 'f' ? (chance(50) ? name() : powerOf(3)) : expr(depth + 1);
        return {newFUNCTION(N(n[0]), seq({a.x})), std::string(n[1]) + "(" + a.sym + ")"};
    }
    Gen a = expr(depth + 1);
    return {newFUNCTION(N(h), seq({a.x})), std::string(h) + "(" + a.sym + ")"};
}

Gen indexed()
{
    int i = 1 + pick(3);
    // SymPy sees the element T[2] as a single symbol T_2, so each subscript is an unknown of its
    // own.
    return {node(TABLEREF, {N("T"), seq({I(i)})}), "T_" + std::to_string(i)};
}

Gen exponent(int depth)
{
    switch (pick(7)) {
    case 0: {
        // v runs from -12 to 12. An exponent of 0 or 1 would leave no power to show, so both
        // become -2, which therefore has 3 chances in 25 instead of 1.
        int64_t v = pick(25) - 12;
        if (v == 0 || v == 1) v = -2;
        return {I(v), paren(std::to_string(v))};
    }
    case 1: return rational(true);
    case 2: return floating(true);
    case 3: return {I(-1), "(-1)"};
    case 4:
        switch (pick(4)) {
        case 0: return {I(2), "(2)"};
        /* Roots and their reciprocals. */
        case 1: return {node(RATIONAL, {I(1), I(2)}), "(1/2)"};
        case 2: return {node(RATIONAL, {I(-1), I(2)}), "(-1/2)"};
        default: return {node(RATIONAL, {I(1), I(3)}), "(1/3)"};
        }
    // The empty text, drawn 2 times in 7, asks the caller for a symbolic exponent; this node is
    // then dropped. prodOf() puts a name or a whole expression in its place, powerOf() a name.
    default: return {I(-1 - pick(3)), ""};
    }
    (void)depth;
}

// A sum in normal form: (term, coefficient) pairs.
Gen sumOf(int depth)
{
    int terms = 2 + pick(3);
    std::vector<ALGEB> words;
    std::string sym;
    for (int k = 0; k < terms; k++) {
        Gen t;
        Gen c;
        switch (pick(6)) {
        // A constant term is stored as the number itself with coefficient 1, so it keeps the same
        // pair layout as the other terms.
        case 0: t = number(true); c = {I(1), "(1)"}; break;
        default: {
            t = depth > 2 ? name() : expr(depth + 1);
            switch (pick(6)) {
            case 0: c = {I(1), "(1)"}; break;
            case 1: c = {I(-1), "(-1)"}; break;
            default: c = number(true); break;
            }
        }
        }
        words.push_back(t.x);
        words.push_back(c.x);
        // The words hold the term first, the text the coefficient first: x with -1 and then 3 with
        // 1 gives the words x, -1, 3, 1 and the text ((-1)*(x)+(1)*((3))).
        sym += (k ? "+" : "") + c.sym + "*" + paren(t.sym);
    }
    // Word 0 is the header, so the node is one word longer than the list and words[i] goes to
    // place i + 1.
    ALGEB s = newl2(words.size() + 1, HDR(SUM));
    for (size_t i = 0; i < words.size(); i++) DAGWords(s)[i + 1] = words[i];
    return {s, paren(sym)};
}

// A product in normal form: (factor, exponent) pairs.
Gen prodOf(int depth)
{
    int factors = 1 + pick(3);
    std::vector<ALGEB> words;
    std::string sym;
    for (int k = 0; k < factors; k++) {
        Gen f;
        switch (pick(5)) {
        case 0: f = name(); break;
        case 1: f = depth > 2 ? name() : sumOf(depth + 1); break;
        case 2: f = depth > 2 ? indexed() : callOf(depth + 1); break;
        case 3: f = chance(50) ? integer(true) : floating(true); break;
        default: f = name(); break;
        }
        Gen e = exponent(depth);
        // An exponent without text must be replaced before the pair is stored, or the oracle would
        // read "**()" and no longer match the node.
        if (e.sym.empty()) {
            Gen s = depth > 2 ? name() : expr(depth + 1);
            e = s;
        }
        words.push_back(f.x);
        words.push_back(e.x);
        sym += (k ? "*" : "") + paren(f.sym) + "**" + paren(e.sym);
    }
    ALGEB p = newl2(words.size() + 1, HDR(PROD));
    for (size_t i = 0; i < words.size(); i++) DAGWords(p)[i + 1] = words[i];
    return {p, paren(sym)};
}

Gen powerOf(int depth)
{
    Gen b;
    switch (pick(5)) {
    case 0: b = integer(true); break;
    case 1: b = floating(true); break;
    case 2: b = rational(true); break;
    case 3: b = depth > 2 ? name() : sumOf(depth + 1); break;
    default: b = name(); break;
    }
    // Past depth 2 no branch here calls expr(), so the exponent stays a leaf and callOf() can rely
    // on powerOf(3) being small.
    Gen e = chance(20) ? exponent(depth) : depth > 2 ? (chance(50) ? name() : number(true)) : expr(depth + 1);
    if (e.sym.empty()) e = name();
    return {node(POWER, {b.x, e.x}), paren(paren(b.sym) + "**" + paren(e.sym))};
}

Gen expr(int depth)
{
    // This is where the recursion ends: the builders pass depth + 1 on, so a chain of nested calls
    // reaches a bare name or number after a few levels.
    if (depth > 3) return chance(50) ? name() : number(true);
    switch (pick(9)) {
    case 0: return name();
    case 1: return number(true);
    case 2: case 3: return sumOf(depth);
    case 4: case 5: return prodOf(depth);
    case 6: return powerOf(depth);
    case 7: return callOf(depth);
    default: return indexed();
    }
}

// Program texts of what has no SymPy reading, read by the parser.
std::string textExpr(int depth);

std::string textLeaf()
{
    switch (pick(8)) {
    case 0: return "x";
    case 1: return "(-2)";
    case 2: return "3/4";
    case 3: return "1.5e300";
    case 4: return "(-2.5e-7)";
    case 5: return "\"str\"";
    case 6: return "T[1]";
    default: return "y";
    }
}

std::string textArith(int depth)
{
    // textExpr(0) starts its operands at depth 1, so operators nest at most two deep before a leaf
    // is forced.
    if (depth > 2) return textLeaf();
    switch (pick(9)) {
    case 0: return textArith(depth + 1) + "+" + textArith(depth + 1);
    // Operands of + and - are pasted without parentheses, so x minus y+x becomes x-y+x and need
    // not group as it was nested. That does no harm, since the tree the parser reads, not this
    // nesting, is what gets recorded.
    case 1: return textArith(depth + 1) + "-" + textArith(depth + 1);
    case 2: return "-(" + textArith(depth + 1) + ")";
    case 3: return "(" + textArith(depth + 1) + ")*(" + textArith(depth + 1) + ")";
    case 4: return "(" + textArith(depth + 1) + ")/(" + textArith(depth + 1) + ")";
    case 5: return "(" + textArith(depth + 1) + ")^(" + textArith(depth + 1) + ")";
    case 6: return "f(" + textArith(depth + 1) + ")";
    default: return textLeaf();
    }
}

std::string textExpr(int depth)
{
    // All three operands are drawn whatever form is chosen, even where the form uses only one or
    // two.
    const std::string a = textArith(depth + 1), b = textArith(depth + 1), c = textArith(depth + 1);
    switch (pick(22)) {
    case 0: return a + " = " + b;
    case 1: return a + " < " + b;
    case 2: return a + " <= " + b;
    case 3: return a + " <> " + b;
    case 4: return "(" + a + " < " + b + ") and not (" + b + " = " + c + ")";
    case 5: return "(" + a + " = " + b + ") or (" + b + " > " + c + ")";
    case 6: return "{" + a + ", " + b + "}";
    case 7: return "[" + a + ", " + b + ", " + c + "]";
    case 8: return a + " .. " + b;
    case 9: return "Diff(" + a + ", x)";
    case 10: return "Int(" + a + ", x)";
    case 11: return "Int(" + a + ", x = " + b + " .. " + c + ")";
    case 12: return "Limit(" + a + ", x = " + b + ")";
    case 13: return "Sum(" + a + ", n = " + b + " .. " + c + ")";
    case 14: return "Product(" + a + ", n = 1 .. " + c + ")";
    case 15: return "piecewise(x < " + a + ", " + b + ", " + c + ")";
    case 16: return "PIECEWISE([" + a + ", x < 0], [" + b + ", otherwise])";
    case 17: return "Diff(" + a + ", x, y)";
    case 18: return "Limit(" + a + ", x = " + b + ", right)";
    case 19: return "Diff(" + a + ", x $ 3)";
    case 20: return "MATRIX([[" + a + ", " + b + "], [" + c + ", x]])" + (chance(50) ? "^(-1)" : "*(" + a + ")");
    default: return "Int(Int(" + a + ", x), y)";
    }
}


// A record keeps each field on one line after its key, so a picture of several rows has to be
// folded before it is printed.
std::string oneLine(const std::string &s)
{
    std::string o;
    for (char c : s) {
        if (c == '\n') o += "\\n";
        else if (c == '\t') o += "\\t";
        else o += c;
    }
    return o;
}

} // namespace

namespace {

// What xppLaTeX writes of a display-form expression on a page of the given
// width in points (displayed, so that long ones break into lines).
std::string latexText(ALGEB d, int points)
{
    XPPArgs args;
    DefaultXPPArgs(3, &args, nullptr);
    args.pageWidth = points;
    std::string out;
    const int code = xppLaTeX(d, &args, 0, layout_tools::appendChar, &out);
    // Text written before the failure is kept and the code is added behind it, so a failed call
    // shows up in the record instead of passing for a short result.
    if (code) out += "<xppLaTeX " + std::to_string(code) + ">";
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    /* --latex: the LaTeX device's text at widths in points instead of the
       character cells' pictures and region texts. */
    const bool latex = argc > 1 && std::string(argv[1]) == "--latex";
    // Dropping the option moves SEED or "-" to argv[1], so the code below finds its arguments in
    // the same places in both modes. The fonts' path and the name map are set here, before the
    // first latexText().
    if (latex) {
        argv++;
        argc--;
        AFMSetSearchPath(TAVIX_AFM_ROOT "/urw");
        XPPLoadDefaultNameMap();
    }
    // One minimum serves both forms. After "-" it demands at least one width, as that form has no
    // default widths.
    if (argc < 3) {
        fprintf(stderr, "usage: %s [--latex] SEED COUNT [widths...]\n", argv[0]);
        return 2;
    }
    if (std::string(argv[1]) == "-") {
        /* Program texts from standard input, one a line: their pictures only. */
        std::vector<int> ws;
        for (int i = 2; i < argc; i++) ws.push_back(atoi(argv[i]));
        // Room for a text of 4094 characters with its newline; a longer line would arrive in
        // pieces, each parsed on its own.
        char buffer[4096];
        while (fgets(buffer, sizeof buffer, stdin)) {
            std::string text(buffer);
            while (!text.empty() && text.back() == '\n') text.pop_back();
            std::string error;
            ALGEB x = parseOne(text, &error);
            if (!x) {
                printf("%s: %s\n", text.c_str(), error.c_str());
                continue;
            }
            ALGEB d = PrintDenormalize(x);
            for (int w : ws)
                printf("--- %s at %d\n%s", text.c_str(), w, latex ? latexText(d, w).c_str() : picture(d, w).c_str());
        }
        return 0;
    }
    rng.seed(strtoull(argv[1], nullptr, 10));
    const int count = atoi(argv[2]);
    std::vector<int> widths;
    for (int i = 3; i < argc; i++) widths.push_back(atoi(argv[i]));
    // The defaults follow the device's unit: points for LaTeX, character columns for the pictures.
    if (widths.empty()) widths = latex ? std::vector<int>{500, 250, 100} : std::vector<int>{79, 40, 20};
    for (int k = 0; k < count; k++) {
        ALGEB x;
        std::string sym, source;
        const bool arithmetic = chance(70);
        if (arithmetic) {
            Gen g = expr(0);
            x = g.x;
            sym = g.sym;
            source = dotm_test::write_text(x);
        } else {
            source = textExpr(0);
            std::string error;
            x = parseOne(source, &error);
            if (!x) {
                // The continue skips the common "end" below, so this record has to close itself.
                // The source needs no oneLine(), as textExpr() produces neither newlines nor tabs.
                printf("case %d\nkind text\nsource %s\nparse-error %s\nend\n", k, source.c_str(), error.c_str());
                continue;
            }
        }
        // Taken before PrintDenormalize() runs, so that the comparison further down can tell
        // whether the conversion altered its argument.
        const std::string before = dotm_test::write_text(x);
        ALGEB d = PrintDenormalize(x);
        printf("case %d\nkind %s\nsource %s\n", k, arithmetic ? "normal" : "text", oneLine(source).c_str());
        if (arithmetic) printf("sympy %s\n", sym.c_str());
        printf("parsed %s\n", dump(x).c_str());
        if (dotm_test::write_text(x) != before) printf("changed-argument\n");
        for (int w : widths) {
            if (latex) {
                printf("width %d\nlatex %s\n", w, oneLine(latexText(d, w)).c_str());
                continue;
            }
            std::string whole;
            std::vector<std::string> lines;
            regions(d, w, whole, &lines);
            printf("width %d\nwhole %s\n", w, oneLine(whole).c_str());
            for (const std::string &l : lines) printf("line %s\n", oneLine(l).c_str());
            std::string error;
            // The round trip: the text of the whole display is parsed again and its dump compared
            // with that of x. A failed parse is reported by itself, and dump(back) is reached only
            // when there is a tree. Either result is just a line in the record; the exit status
            // stays 0.
            ALGEB back = parseOne(whole, &error);
            if (!back) printf("whole-parse-error %s\n", error.c_str());
            else if (dump(back) != dump(x)) printf("whole-differs %s\n", dump(back).c_str());
            printf("picture %s\n", oneLine(picture(d, w)).c_str());
        }
        printf("end\n");
    }
    return 0;
}
