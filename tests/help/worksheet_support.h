// Rendering worksheets in tests: a page from a string, output with its
// attribute changes written in as marks ("<3>", "<0>"), and the message of
// an error procedure that throws as text-mode help's does. Shared by the
// renderer's tests and worksheet_render, the program that renders a page in
// a fresh process and writes the goldens.
#ifndef TAVIX_TESTS_HELP_WORKSHEET_SUPPORT_H
#define TAVIX_TESTS_HELP_WORKSHEET_SUPPORT_H

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/exceptions.h"
#include "core/uniquetab.h"
#include "help/worksheet.h"
#include "layout/layout.h"
#include "tests/help/corpus/worksheet_pages.h"

namespace wstest {

struct Run {
    std::string page;
    size_t at = 0;
    bool signedBytes = false;   // the source hands bytes out as signed char values
    std::string out;
};

inline int source(void *data)
{
    Run *r = static_cast<Run *>(data);
    if (r->at >= r->page.size())
        return -1;
    unsigned char c = (unsigned char)r->page[r->at++];
    return r->signedBytes ? (int)(signed char)c : (int)c;
}

inline int64_t put(void *data, int ch)
{
    static_cast<Run *>(data)->out += (char)ch;
    return 0;
}

inline int64_t mark(void *data, int attribute)
{
    static_cast<Run *>(data)->out += "<" + std::to_string(attribute) + ">";
    return 0;
}

inline ALGEB throwing(const char *message, void *data)
{
    *static_cast<std::string *>(data) = message;
    throw orvandel::tavix::help_error();
}

struct Rendered {
    std::string out;
    std::string error;
    // The golden form: the output, "<end>", the error if any, a line feed.
    std::string golden() const { return out + "<end>" + (error.empty() ? "" : " error: " + error) + "\n"; }
};

inline Rendered render(const std::string &page, const char *section, int64_t width, bool marks = true,
                       bool signedBytes = false)
{
    Run run;
    run.page = page;
    run.signedBytes = signedBytes;
    Rendered r;
    ErrorProcGuard guard(throwing, &r.error);
    try {
        renderWorksheetText(section, source, put, marks ? mark : nullptr, width, &run);
    } catch (const orvandel::tavix::help_error &) {
    }
    r.out = run.out;
    return r;
}

// The page as HTML, with the error message of a throwing error procedure.
inline Rendered renderHTML(const std::string &page, const char *title = nullptr, const char *prefix = nullptr,
                           const char *suffix = nullptr, int64_t width = 0)
{
    Run run;
    run.page = page;
    Rendered r;
    ErrorProcGuard guard(throwing, &r.error);
    try {
        renderWorksheetHTML(title, nullptr, source, put, prefix, suffix, width, &run);
    } catch (const orvandel::tavix::help_error &) {
    }
    r.out = run.out;
    return r;
}

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool writeFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    // A short text waits in the stream's buffer until the close writes it:
    // a full disk shows only there.
    out.close();
    return !out.fail();
}

// Whether xppChar lays expressions out and draws them yet: until the
// renderer lands it draws nothing and answers 5.
inline bool layoutDrawsText()
{
    XPPArgs args;
    DefaultXPPArgs(1, &args, nullptr);
    std::string out;
    int rc = xppChar(
        naminstall("x"), &args,
        [](void *d, int ch) {
            static_cast<std::string *>(d)->push_back((char)ch);
            return 0;
        },
        nullptr, 0, &out);
    return rc == 0 && !out.empty();
}

// Math in .m text and the rows it is drawn as at no width: at the left
// edge, in the shape the layout gave it (both renderings).
struct MathAtNoWidth {
    const char *math;
    const char *lines;
};
inline const MathAtNoWidth kMathAtNoWidth[] = {
    {R"(,&*$%\"xG\"\"#\"\"\"F&F&)", " 2\nx  + 1\n"},
    {R"(*&-%$sinG6#%\"xG\"\"\"\"\"#!\"\")", "sin(x)\n------\n  2\n"},
    {R"(7%\"\"\"\"\"#\"\"$)", "[1, 2, 3]\n"},
};

// One golden rendering: a page (a fixture file's name, or a generated
// page's), a filter, and whether its output waits for laid-out math.
struct GoldenCase {
    std::string page;
    std::string filter;   // "" for none
    bool generated;
    bool math;
};

inline std::vector<GoldenCase> goldenCases()
{
    std::vector<GoldenCase> cases;
    for (size_t i = 0; i < kWorksheetFixtureCount; i++) {
        std::string name = kWorksheetFixtures[i];
        cases.push_back({name, "", false, name == "math"});
    }
    for (const char *filter : {"info", "usage", "examples", "seealso", "details", "wmitable", "nosuch"})
        cases.push_back({"helppage", filter, false, false});
    cases.push_back({"links", "info", false, false});
    // text in several scripts and tabs: text rendering only, as the HTML
    // consumers read pages without a charset as Latin-1
    cases.push_back({"utf8", "", false, false});
    for (const WorksheetPage &p : hostileWorksheetPages())
        cases.push_back({p.name, "", true, false});
    return cases;
}

inline std::string goldenName(const GoldenCase &c, int width)
{
    return c.page + (c.filter.empty() ? "" : "." + c.filter) + "." + std::to_string(width) + ".txt";
}

// The text of a case's page: a fixture file in folder, or a generated page.
inline std::string pageText(const GoldenCase &c, const std::string &folder)
{
    if (!c.generated)
        return readFile(folder + "/" + c.page + ".tws");
    for (const WorksheetPage &p : hostileWorksheetPages())
        if (p.name == c.page)
            return p.text;
    return "";
}

} // namespace wstest

#endif
