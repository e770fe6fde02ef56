// Running the LaTeX driver in tests: the Debian fonts as the device's AFM
// folder, the name map loaded, and what xppLaTeX writes collected as text.
#ifndef TAVIX_TESTS_LAYOUT_LATEX_RUN_H
#define TAVIX_TESTS_LAYOUT_LATEX_RUN_H

#include <string>

#include <gtest/gtest.h>

#include "layout/latex.h"
#include "layout/namemap.h"
#include "tests/layout/layout_run.h"

#ifndef TAVIX_AFM_ROOT
#error "TAVIX_AFM_ROOT names the folder of the linked AFM files"
#endif

// The URW fonts as tmr, tmi, sym and tmb.afm.
inline std::string urwFontFolder()
{
    std::string root = TAVIX_AFM_ROOT;
    return root + (root.find('\\') != std::string::npos ? "\\urw" : "/urw");
}

class LatexTest : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        AFMSetSearchPath(urwFontFolder().c_str());
        XPPLoadDefaultNameMap();
    }
};

// What xppLaTeX wrote, and its answer.
struct LatexOutput {
    XPPErrorCode code = 99;
    std::string text;
    int calls = 0;
};

inline int collectLatex(void *data, int ch)
{
    auto *out = static_cast<LatexOutput *>(data);
    out->calls++;
    out->text += (char)ch;
    return 0;
}

inline LatexOutput latexOf(ALGEB expr, int inlineForm = 0, const XPPArgs *args = nullptr)
{
    LatexOutput out;
    out.code = xppLaTeX(expr, args, inlineForm, collectLatex, &out);
    return out;
}

// The LaTeX device's defaults with a page of the given width in points.
inline XPPArgs latexArgs(int points)
{
    XPPArgs args;
    DefaultXPPArgs(3, &args, nullptr);
    args.pageWidth = points;
    return args;
}

#endif
