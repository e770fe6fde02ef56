// Shows each expression through every printer: the line printer, the .m
// writer (and the .m writer again after its text is read back), the
// character device at widths 79, 40 and 20 and with two decimals shown, the
// LaTeX driver and the region text of the whole display. The 32-bit and the
// Windows builds must print what the 64-bit Linux one prints apart from what
// docs/word-size.md lists, so the outputs of the same inputs are compared
// with diff (--strip-trailing-cr for the Windows one). A tool, not a test.
//
// Usage: wordsize_compare [-t|-l|-m|-f] FILE...
//   -t (the default): one program text a line; lines starting with # are
//      skipped, and a tab ends the text (the LaTeX corpus's form)
//   -l: each file is one program text
//   -m: each file is one .m object
//   -s: each file is a parser fuzz input: an options byte, then statements
//   -b: (no files) tables keyed by names and integers, built in memory as
//       the .m reader builds them, and hardware floats of every kind in
//       sums, products, powers, complex numbers and float[8] arrays. A
//       table lists its entries in the order of its keys' addresses, which
//       differ between the builds (and between a table and its read-back
//       copy): those lines differ by design
//   -v: one number a line: an integer, a Float(m, e) call or a float
//       literal (a float node of the same parts), or "q A B" for the
//       rational A/B; prints the bits of FloatValue of each
//   -f: one double a line, as 16 hex digits of its bits; each is shown as a
//       hardware float and as the software float Newfloat makes of it
#include <stdio.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/lineprinter.h"
#include "core/numbers.h"
#include "layout/afm.h"
#include "layout/chardevice.h"
#include "tests/layout/char_picture.h"
#include "layout/latex.h"
#include "layout/layout_internal.h"
#include "layout/namemap.h"
#include "core/hashtab.h"
#include "tests/core/dotm_test_support.h"
#include "tests/core/expr_builders.h"
#include "tests/core/parser_fixture.h"

namespace {

using layout_tools::appendChar;
using layout_tools::picture;
using layout_tools::regions;

void putChar2(void *data, int ch) { static_cast<std::string *>(data)->push_back((char)ch); }
void putErr(void *data, const char *m) { static_cast<std::string *>(data)->append("<err ").append(m).append(">"); }

// The region text of the whole display.
std::string region(ALGEB d, int width)
{
    std::string whole;
    regions(d, width, whole, nullptr);
    return whole;
}

std::string precise(ALGEB d, int width, int decimals)
{
    XPPArgs args;
    DefaultXPPArgs(1, &args, nullptr);
    args.pageWidth = width;
    args.displayprecision = decimals;
    std::string out;
    int code = xppChar(d, &args, appendChar, nullptr, 0, &out);
    if (code)
        out += "<xppChar " + std::to_string(code) + ">";
    return out;
}

void show(const std::string &label, ALGEB x)
{
    printf("=== %s\n", label.c_str());
    std::string lp;
    PrintTavix(x, putChar2, putErr, 0, 0, 0, &lp);
    printf("lprint: %s\n", lp.c_str());
    const std::string dotm = dotm_test::write_text(x);
    printf("dotm: %s\n", dotm.c_str());
    dotm_test::Read back = dotm_test::read_text(dotm);
    for (auto &e : back.errors) printf("dotm read error: %s\n", e.c_str());
    if (back.result) {
        const std::string again = dotm_test::write_text(back.result);
        if (again != dotm) printf("dotm after read: %s\n", again.c_str());
        std::string lp2;
        PrintTavix(back.result, putChar2, putErr, 0, 0, 0, &lp2);
        if (lp2 != lp) printf("lprint after read: %s\n", lp2.c_str());
    } else {
        printf("dotm read back nothing\n");
    }
    ALGEB d = PrintDenormalize(x);
    printf("char79:\n%s", picture(d, 79).c_str());
    printf("char40:\n%s", picture(d, 40).c_str());
    printf("char20:\n%s", picture(d, 20).c_str());
    printf("char79 2 decimals:\n%s", precise(d, 79, 2).c_str());
    printf("char79 0 decimals:\n%s", precise(d, 79, 0).c_str());
    std::string tex;
    int code = xppLaTeX(d, nullptr, 0, appendChar, &tex);
    printf("latex %d: %s\n", code, tex.c_str());
    printf("region: %s\n", region(d, 79).c_str());
    fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    AFMSetSearchPath(TAVIX_AFM_ROOT "/urw");
    XPPLoadDefaultNameMap();
    char mode = 't';
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-b") {
            ALGEB names = newhashtab(64), numbers = newhashtab(64);
            const char *letters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "x", "y", "z", "alpha", "beta"};
            int64_t k = 0;
            for (const char *l : letters) {
                hashinsert(node(EXPSEQ, {N(l)}), I(++k), names);
                hashinsert(node(EXPSEQ, {I(k * 1000003)}), N(l), numbers);
            }
            show("table of names", node(TABLE, {0, N("false"), names}));
            show("table of integers", node(TABLE, {0, N("false"), numbers}));
            const uint64_t specials[] = {0x7ff8000000000000, 0x8000000000000000, 0x0000000000000001,
                                         0xfff0000000000000, 0x3fb999999999999a, 0x7e37e43c8800759c,
                                         0x01a56e1fc2f8f359, 0x7fefffffffffffff, 0x7ff4000000000000,
                                         0xbfe0000000000000};
            std::string grid = "X.%)anythingG6\"F$[gl'!%!!!#%\"#\"#!!";
            for (size_t j = 0; j < sizeof specials / sizeof specials[0]; j++) {
                char hex[20];
                snprintf(hex, sizeof hex, "%016llX", (unsigned long long)specials[j]);
                if (j % 4 == 3) {
                    dotm_test::Read r = dotm_test::read_text(grid + hex);
                    if (r.result) show("float[8] grid ending " + std::string(hex), r.result);
                    else printf("=== float grid %s read failed\n", hex);
                }
                grid += hex;
                ALGEB h = NewHFloatBits(specials[j]);
                show(std::string("list, sum, product, power and complex of HFloat ") + hex,
                     node(LIST, {node(EXPSEQ, {h, node(SUM, {N("x"), h, h, I(1)}), node(PROD, {N("y"), I(1), h, I(2)}),
                                               node(POWER, {N("z"), h}), node(COMPLEX, {h, h}),
                                               node(COMPLEX, {I(1), h})})}));
            }
            continue;
        }
        if (a.size() == 2 && a[0] == '-') { mode = a[1]; continue; }
        std::ifstream f(a, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        std::string all = ss.str();
        if (mode == 'v') {
            std::istringstream in(all);
            std::string line;
            while (std::getline(in, line)) {
                if (line.empty() || line[0] == '#') continue;
                std::string error;
                ALGEB x;
                if (line.compare(0, 2, "q ") == 0) {
                    const size_t blank = line.find(' ', 2);
                    x = node(RATIONAL, {parseOne(line.substr(2, blank - 2)), parseOne(line.substr(blank + 1))});
                } else {
                    x = parseOne(line, &error);
                    if (x && IsNodeOfType(x, FUNCTION) && isNameText(DAGElem(x, 1), "Float") &&
                        DAGLength(DAGElem(x, 2)) == 3)
                        x = newFLOAT(DAGElem(DAGElem(x, 2), 1), DAGElem(DAGElem(x, 2), 2));
                }
                if (!x) { printf("%s: parse error %s\n", line.c_str(), error.c_str()); continue; }
                const double f = FloatValue(x);
                uint64_t b;
                memcpy(&b, &f, sizeof b);
                printf("%s: %016llx\n", line.c_str(), (unsigned long long)b);
            }
        } else if (mode == 'f') {
            std::istringstream in(all);
            std::string line;
            while (std::getline(in, line)) {
                if (line.empty() || line[0] == '#') continue;
                const uint64_t bits = strtoull(line.c_str(), nullptr, 16);
                double v;
                memcpy(&v, &bits, sizeof v);
                char text[HFLOAT_TEXT_MAX];
                for (int digits : {0, 1, 5, 17, 18})
                    printf("HFloatToString %s %d: %s\n", line.c_str(), digits, HFloatToString(v, digits, text));
                printf("FloatValue of Newfloat: %016llx\n",
                       (unsigned long long)[](double f) { uint64_t b; memcpy(&b, &f, sizeof b); return b; }(
                           FloatValue(Newfloat(v))));
                show("HFloat " + line, NewHFloatBits(bits));
                show("Newfloat " + line, Newfloat(v));
            }
        } else if (mode == 'm') {
            dotm_test::Read r = dotm_test::read_text(all);
            std::string errs;
            for (auto &e : r.errors) errs += e + ";";
            if (!r.result) { printf("=== %s\nread failed %s\n", a.c_str(), errs.c_str()); continue; }
            if (!errs.empty()) printf("read errors %s\n", errs.c_str());
            show(a, r.result);
        } else if (mode == 's') {
            TextParser tp(all.empty() ? all : all.substr(1));
            int k = 0;
            readStatements(tp, PARSE_NO_TRACKING, 50, [&](ALGEB x, bool clean) {
                if (clean) show(a + " #" + std::to_string(++k), x);
            });
        } else if (mode == 'l') {
            std::string error;
            ALGEB x = parseOne(all, &error);
            if (!x) { printf("=== %s\nparse error %s\n", a.c_str(), error.c_str()); continue; }
            show(a, x);
        } else {
            std::istringstream in(all);
            std::string line;
            while (std::getline(in, line)) {
                if (line.empty() || line[0] == '#') continue;
                line = line.substr(0, line.find('\t'));
                std::string error;
                ALGEB x = parseOne(line, &error);
                if (!x) { printf("=== %s\nparse error %s\n", line.c_str(), error.c_str()); continue; }
                show(line, x);
            }
        }
    }
    return 0;
}
