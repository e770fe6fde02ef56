// The fixture pages rendered at widths 79 and 40 against their goldens, the
// megabyte page, and a page rendered after another against the same page
// rendered alone in a fresh process. `worksheet_render goldens FOLDER`
// rewrites the goldens after a deliberate change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "core/memarea.h"
#include "core/uniquetab.h"
#include "help/text_columns.h"
#include "host/filesys.h"
#include "host/platform.h"
#include "host/testing.h"
#include "host/testing_child.h"
#include "layout/layout.h"
#include "tests/help/worksheet_support.h"

namespace {

const std::string kFolder = TAVIX_WORKSHEET_FIXTURES;


/* Every line of the output, marks taken out, fits the width in screen
   columns, unless it is one word that fits no line (after an indent or a
   prompt). A line that a
   piece without a reserve filled gets the backslash of a following piece
   that breaks it with one, one column past the width. */
std::string overlongLine(const std::string &marked, int width)
{
    std::string out;
    for (size_t i = 0; i < marked.size(); i++) {
        if (marked[i] == '<' && i + 2 < marked.size() && marked[i + 2] == '>' && isdigit((unsigned char)marked[i + 1]))
            i += 2;
        else
            out += marked[i];
    }
    size_t start = 0;
    while (start <= out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        std::string line = out.substr(start, end - start);
        size_t length = line.size() - (!line.empty() && line.back() == '\\');
        if (text_columns::columnsOf(line.c_str(), length) > width) {
            size_t first = line.find_first_not_of(" #>");
            std::string rest = first == std::string::npos ? "" : line.substr(first);
            if (rest.find(' ') != std::string::npos)
                return line;
        }
        start = end + 1;
    }
    return "";
}

void checkCase(const wstest::GoldenCase &c)
{
    std::string page = wstest::pageText(c, kFolder);
    ASSERT_FALSE(page.empty() && c.page != "empty") << c.page;
    for (int width : {79, 40}) {
        std::string name = wstest::goldenName(c, width);
        wstest::Rendered r = wstest::render(page, c.filter.empty() ? nullptr : c.filter.c_str(), width);
        std::string want = wstest::readFile(kFolder + "/golden/" + name);
        EXPECT_FALSE(want.empty()) << name << " is missing";
        EXPECT_EQ(r.golden(), want) << name;
        // digit_runs: its negative reserve lends columns on purpose. opening
        // at 40: its heading follows an input line outside any paragraph on
        // that line's last row, and a paragraph counts from column 0.
        if (c.page != "digit_runs" && !(c.page == "opening" && width == 40)) {
            EXPECT_EQ(overlongLine(r.out, width), "") << name;
        }
        EXPECT_EQ(g_worksheetState.prompt, nullptr) << name;
        EXPECT_EQ(g_worksheetState.nesting, 0) << name;
        FreeDAGArea();
    }
}

TEST(WorksheetGoldens, TextPages)
{
    for (const wstest::GoldenCase &c : wstest::goldenCases())
        if (!c.math)
            checkCase(c);
}

TEST(WorksheetGoldens, MathPages)
{
    if (!wstest::layoutDrawsText())
        GTEST_SKIP() << "waits for the box-tree renderer (xpp_render): the interim xppChar draws nothing yet (then: worksheet_render goldens FOLDER)";
    for (const wstest::GoldenCase &c : wstest::goldenCases())
        if (c.math)
            checkCase(c);
}

/* The fixtures hold every tag, style, link kind, section name and message
   that the goldens are meant to show. */
TEST(WorksheetGoldens, FixturesCoverTheFormat)
{
    std::string all;
    std::set<std::string> messages;
    for (const wstest::GoldenCase &c : wstest::goldenCases()) {
        all += wstest::pageText(c, kFolder);
        messages.insert(wstest::render(wstest::pageText(c, kFolder), nullptr, 79).error);
        FreeDAGArea();
    }
    for (const char *tag : {"{SECT", "{EXCHG", "{PARA", "{TEXT", "{TVXTEXT", "{XPPMATH", "{XPPEDIT", "{HYPERLNK",
                            "{VERSION", "{URLLINK", "{CSTYLE", "{PSTYLE", "{USTYLETAB"})
        EXPECT_NE(all.find(tag), std::string::npos) << tag;
    for (int style : {0, 2, 3, 4, 5, 7, 8, 11, 13, 14, 15, 16, 17})
        EXPECT_NE(all.find("{PARA " + std::to_string(style) + " "), std::string::npos) << "paragraph style " << style;
    for (int style : {-1, 0, 22, 23, 26})
        EXPECT_NE(all.find("{TEXT " + std::to_string(style) + " "), std::string::npos) << "character style " << style;
    for (int kind : {1, 2, 3, 4, 5})
        EXPECT_NE(all.find("\" " + std::to_string(kind) + " \""), std::string::npos) << "link kind " << kind;
    for (const char *name : {"info", "usage", "examples", "seealso", "wmitable", "details"})
        EXPECT_NE(all.find(std::string("0 \"") + name + "\" {"), std::string::npos) << name;
    for (const char *m : {"invalid paragraph object format", "invalid text object format",
                          "invalid Tavix text object format", "invalid math object format",
                          "invalid edit object format", "invalid link object format",
                          "worksheet version must be R4 or newer", "worksheet objects nested too deeply"})
        EXPECT_TRUE(messages.count(m)) << m;
}

TEST(WorksheetGoldens, AMegabytePageWrapsWithinTheWidth)
{
    WorksheetPage page = megabyteWorksheetPage();
    ASSERT_GT(page.text.size(), 1000000u);
    for (int width : {79, 40}) {
        wstest::Rendered r = wstest::render(page.text, nullptr, width);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(overlongLine(r.out, width), "");
        EXPECT_NE(r.out.find("\n" + std::string(200000, 'w') + "\n"), std::string::npos);
        EXPECT_GT(r.out.size(), 900000u);
    }
}

std::string selfFolder()
{
    char *exe = host_executable_path();
    std::string self = exe ? exe : "";
    std::free(exe);
    return self.substr(0, self.find_last_of(HOST_IS_WINDOWS ? "\\/" : "/"));
}

/* A page rendered after another equals the page rendered alone by a fresh
   process: nothing of the first (its filter's verdicts, a paragraph cut
   short by an error with its prompt) reaches the second. */
TEST(WorksheetGoldens, APageAfterAnotherEqualsThePageInAFreshProcess)
{
#ifdef TAVIX_TEST_LAUNCHER
    GTEST_SKIP() << "children of an emulated test cannot be started directly";
#endif
    namespace fs = std::filesystem;
    // a folder of this run's own: runs side by side share the temporary folder
    fs::path dir = hosttest_temp_dir();
    const std::string child = selfFolder() + (HOST_IS_WINDOWS ? "\\" : "/") + "worksheet_render" HOST_PROGRAM_SUFFIX;
    struct Pair {
        const char *first;
        const char *filter;
        const char *second;
    };
    for (const Pair &p : {Pair{"helppage", "usage", "opening"}, Pair{"error_tvxtext", "info", "opening"},
                          Pair{"helppage", "seealso", "links"}, Pair{"skipping", "examples", "helppage"}}) {
        std::string second = wstest::readFile(kFolder + "/" + p.second + ".tws");
        wstest::render(wstest::readFile(kFolder + "/" + p.first + ".tws"), p.filter, 40);
        std::string after = wstest::render(second, nullptr, 40).golden();

        std::string out = (dir / (std::string(p.second) + ".out")).string();
        std::string err = (dir / "err").string();
        HostTestChild c;
        ASSERT_TRUE(hosttest_child_start({child, "40", "-", out, kFolder + "/" + p.second + ".tws"}, (dir / "stdout").string(),
                                         err, {}, &c));
        ASSERT_EQ(hosttest_child_wait(&c, 120000), 0) << wstest::readFile(err);
        EXPECT_EQ(after, wstest::readFile(out)) << p.first << " then " << p.second;
        FreeDAGArea();
    }
    fs::remove_all(dir);
}

} // namespace
