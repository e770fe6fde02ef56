// The colour charts as a real terminal draws them: written to a file, shown
// by cat in tmux and read back with capture-pane -e. The slot chart's rows
// carry their slots' colours; every cell of the terminal chart carries its
// 256-colour index, and the black or white text on each background is
// checked against a lightness computed independently (chart_lightness.py).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "connection/colours.h"
#include "connection/ifvars.h"
#include "host/command.h"
#include "host/testing.h"
#include "tavixterm/charts.h"
#include "terminal_screen.h"
#include "test_files.h"

namespace {

// Takes one byte at a time; data must point to a std::string that outlives the call, as chart does
// in each test here.
void Collect(void *data, int ch)
{
    static_cast<std::string *>(data)->push_back((char)ch);
}

// A line cut into runs of cells that look the same.
struct LookRun {
    std::string text;
    Look look;
};

// A run ends only where the look changes, so two neighbouring runs always differ in look and the
// texts joined give the whole line back. A line with no cells gives no runs, so callers check
// before they index.
std::vector<LookRun> Runs(const ScreenLine &line)
{
    std::vector<LookRun> runs;
    for (const ScreenCell &cell : line) {
        if (runs.empty() || !(runs.back().look == cell.look))
            runs.push_back({"", cell.look});
        runs.back().text += cell.ch;
    }
    return runs;
}

// Reads from the first digit up to the next character that is not one: " 17 " gives 17. Text
// without a digit gives -1, which matches no row or colour index.
int NumberIn(const std::string &text)
{
    size_t digit = text.find_first_of("0123456789");
    return digit == std::string::npos ? -1 : std::stoi(text.substr(digit));
}

TEST(ColourCharts, SlotChartShowsTwentyFiveRowsInTheirSlotsColours)
{
    if (!TerminalAvailable())
        GTEST_SKIP() << "no tmux";
    initializeLumoVariables(nullptr, nullptr);
    // Each slot gets an index of its own, so a row drawn with another slot's colour shows up: row
    // 1 must come out in 100 and row 25 in 124.
    for (int slot = 0; slot < IF_COLOUR_SLOTS; slot++)
        defaultLumoVariables.colourMap[slot] = 100 + slot;
    std::string chart;
    showColors(Collect, &chart);
    // The chart is already collected as text with its colours in it, so the shared variables can
    // be initialised again before the terminal shows it.
    initializeLumoVariables(nullptr, nullptr);

    const std::vector<ScreenLine> screen = RenderScreen(ShowInTerminal(chart, 100, 40));
    std::vector<std::string> rows;
    for (const ScreenLine &line : screen) {
        std::vector<LookRun> runs = Runs(line);
        if (runs.empty() || !runs[0].look.plain() || LineText(line).empty() || LineText(line) == "END")
            continue;
        // Rows count from 1 and slots from 0, hence the row - 1 in the colour check.
        const int row = (int)rows.size() + 1;
        ASSERT_GE(runs.size(), 2u) << LineText(line);
        EXPECT_EQ(NumberIn(runs[0].text), row) << LineText(line);
        EXPECT_EQ(runs[0].text.size(), 28u) << "number, label and gap in plain text: " << runs[0].text;
        EXPECT_EQ(runs[1].look.fg, 100 + row - 1) << LineText(line);
        // Drops the blanks that pad the sample; a run of blanks alone becomes an empty string,
        // since npos + 1 is 0.
        rows.push_back(runs[1].text.substr(0, runs[1].text.find_last_not_of(' ') + 1));
    }
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[0], "evalf(1/2) = 0.5");
    EXPECT_EQ(rows[19 - 1], "thisproc  `diff/sin`");
    EXPECT_EQ(rows[20 - 1], "\"Hello, world!\"");
    EXPECT_EQ(rows[24], "# Comments are free but facts are sacred.");
}

TEST(ColourCharts, EveryTerminalChartCellCarriesItsIndexAndReadableText)
{
    if (!TerminalAvailable())
        GTEST_SKIP() << "no tmux";
    if (host_shell_run("python3 -c 1 > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no python3";
    std::string chart;
    showTermColors(Collect, &chart);
    const std::vector<ScreenLine> screen = RenderScreen(ShowInTerminal(chart, 100, 80));
    ASSERT_FALSE(screen.empty());

    const std::string dir = hosttest_temp_dir();
    const std::string cells = dir + "/cells";
    std::ofstream out(cells);
    int shown = 0;
    std::vector<std::string> headings;
    bool attributesSeen = false;
    for (const ScreenLine &line : screen) {
        std::vector<LookRun> runs = Runs(line);
        for (size_t i = 0; i < runs.size(); i++) {
            const LookRun &r = runs[i];
            // Any underlined run is taken, so the expected list holds the word Underlined as well
            // as the section titles.
            if (r.look.underline)
                headings.push_back(r.text);
            if (r.text.rfind("Italic", 0) == 0 && r.look.italic)
                attributesSeen = true;
            // Index 0 is a real background, so only negative values are passed over.
            if (r.look.bg < 0)
                continue;
            // " NNN " on background N, after "NNN " in colour N.
            const int n = r.look.bg;
            // Fatal because runs[i - 1] is read next. For index 196, the run on background 196 and
            // the one before it must both read 196, and the earlier one must be drawn in colour
            // 196.
            ASSERT_GE(i, 1u) << LineText(line);
            EXPECT_EQ(NumberIn(r.text), n) << LineText(line);
            EXPECT_EQ(runs[i - 1].look.fg, n) << LineText(line);
            EXPECT_EQ(NumberIn(runs[i - 1].text), n) << LineText(line);
            out << n << " " << r.look.fg << "\n";
            shown++;
        }
    }
    // Closing flushes the pairs of background and text colour before the script reads them.
    out.close();
    // 16 system colours, 216 of the cube and 24 greys.
    EXPECT_EQ(shown, 256);
    EXPECT_TRUE(attributesSeen);
    EXPECT_EQ(headings, (std::vector<std::string>{"ANSI X3.64 Standard Attributes", "Underlined",
                                                  "System Colors (0-15) Using ANSI Escape Sequences",
                                                  "System Colors (0-15) Using Extended Escape Sequences",
                                                  "Extended 6x6x6 Color Cube (16-231)",
                                                  "Extended 24-Level Grayscale (232-255)"}));
    const std::string check = "python3 " + host_shell_quote(CHART_LIGHTNESS_SCRIPT) + " " +
                              host_shell_quote(cells.c_str()) + " > " + host_shell_quote((dir + "/check").c_str()) +
                              " 2>&1";
    EXPECT_EQ(host_shell_run(check.c_str()), 0) << ReadFile(dir + "/check");
    hosttest_remove_tree(dir);
}

// The system colours in the ANSI rows: a plain row and a bold one.
TEST(ColourCharts, SystemColourRowsUseTheEightColoursPlainAndBold)
{
    if (!TerminalAvailable())
        GTEST_SKIP() << "no tmux";
    std::string chart;
    showTermColors(Collect, &chart);
    int found = 0;
    for (const ScreenLine &line : RenderScreen(ShowInTerminal(chart, 100, 80))) {
        for (const LookRun &r : Runs(line)) {
            if (r.text.rfind("Color", 0) != 0)
                continue;
            const int n = NumberIn(r.text);
            // Colour 3 is expected as plain 3, colour 11 as bold 3.
            EXPECT_EQ(r.look.fg, n % 8) << r.text;
            EXPECT_EQ(r.look.bold, n >= 8) << r.text;
            found++;
        }
    }
    // Without this count a chart with no matching runs would pass.
    EXPECT_EQ(found, 16);
}

} // namespace
