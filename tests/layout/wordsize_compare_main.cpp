// Shows each expression through every printer: the line printer, the .m
// writer, the character device at widths 79 and 20, the LaTeX driver and the
// region text of the whole display. The 32-bit build must print what the
// 64-bit one prints apart from what docs/word-size.md lists, so the two
// outputs of the same inputs are compared with diff. A tool, not a test.
//
// Usage: wordsize_compare [-t|-l|-m] FILE...
//   -t (the default): one program text a line; lines starting with # are
//      skipped, and a tab ends the text (the LaTeX corpus's form)
//   -l: each file is one program text
//   -m: each file is one .m object
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/lineprinter.h"
#include "layout/afm.h"
#include "layout/chardevice.h"
#include "tests/layout/char_picture.h"
#include "layout/latex.h"
#include "layout/layout_internal.h"
#include "layout/namemap.h"
#include "tests/core/dotm_test_support.h"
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

void show(const std::string &label, ALGEB x)
{
    printf("=== %s\n", label.c_str());
    std::string lp;
    PrintTavix(x, putChar2, putErr, 0, 0, 0, &lp);
    printf("lprint: %s\n", lp.c_str());
    printf("dotm: %s\n", dotm_test::write_text(x).c_str());
    ALGEB d = PrintDenormalize(x);
    printf("char79:\n%s", picture(d, 79).c_str());
    printf("char20:\n%s", picture(d, 20).c_str());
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
        if (a.size() == 2 && a[0] == '-') { mode = a[1]; continue; }
        std::ifstream f(a, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        std::string all = ss.str();
        if (mode == 'm') {
            dotm_test::Read r = dotm_test::read_text(all);
            std::string errs;
            for (auto &e : r.errors) errs += e + ";";
            if (!r.result) { printf("=== %s\nread failed %s\n", a.c_str(), errs.c_str()); continue; }
            if (!errs.empty()) printf("read errors %s\n", errs.c_str());
            show(a, r.result);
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
