// Colour schemes and the escape sequences of colour slots, checked as text
// and against a real terminal (tmux), which shows how the cell is drawn.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "connection/colours.h"
#include "connection/ifvars.h"
#include "host/command.h"
#include "host/platform.h"
#include "host/testing.h"

namespace {

// How a terminal draws a cell: palette numbers (-1 the default colour) and
// attributes.
struct Cell {
    int fg = -1, bg = -1;
    bool bold = false, italic = false, underline = false, reverse = false;
    bool operator==(const Cell &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Cell &c)
{
    return out << "fg " << c.fg << " bg " << c.bg << (c.bold ? " bold" : "") << (c.italic ? " italic" : "")
               << (c.underline ? " underline" : "") << (c.reverse ? " reverse" : "");
}

Cell C(int fg, int bg = -1, const char *attributes = "")
{
    Cell c;
    c.fg = fg;
    c.bg = bg;
    c.bold = strchr(attributes, 'b') != nullptr;
    c.italic = strchr(attributes, 'i') != nullptr;
    c.underline = strchr(attributes, 'u') != nullptr;
    c.reverse = strchr(attributes, 'r') != nullptr;
    return c;
}

struct Sequence {
    std::vector<std::pair<int, int32_t>> map;   // slots changed from scheme 0
    int slot;
    const char *sequence;
    Cell cell;
};

int32_t Colour(int fg, int bg) { return fg | bg << 8; }

const std::vector<Sequence> &Sequences()
{
    static const std::vector<Sequence> rows = {
        // the default map
        {{}, 0, "\33[m", C(-1)},
        {{}, 1, "\33[;3m", C(-1, -1, "i")},
        {{}, 3, "\33[;1m", C(-1, -1, "b")},
        {{}, 4, "\33[;4m", C(-1, -1, "u")},
        {{}, 5, "\33[;7m", C(-1, -1, "r")},
        {{}, 6, "\33[;32m", C(2)},
        {{}, 11, "\33[;1;31m", C(1, -1, "b")},
        {{}, 15, "\33[;1;35m", C(5, -1, "b")},
        {{}, 24, "\33[;33;3m", C(3, -1, "i")},
        {{}, 100, "\33[;1;4m", C(-1, -1, "bu")},
        {{}, 2, "\33[m", C(-1)},
        {{}, 25, "\33[m", C(-1)},
        {{}, -1, "\33[m", C(-1)},
        // 256 colours, backgrounds, and the attributes some slots add
        {{{0, Colour(196, 4)}}, 0, "\33[;38;5;196;44m", C(196, 4)},
        {{{0, Colour(196, 4)}}, 2, "\33[;38;5;196;44m", C(196, 4)},
        {{{0, Colour(196, 4)}}, 1, "\33[;38;5;196;44;3m", C(196, 4, "i")},
        {{{0, Colour(196, 4)}}, 100, "\33[;38;5;196;44;1;4m", C(196, 4, "bu")},
        {{{13, 70}}, 13, "\33[;38;5;70;1m", C(70, -1, "b")},
        {{{24, 100}}, 24, "\33[;38;5;100;3m", C(100, -1, "i")},
        {{{9, 100}}, 9, "\33[;38;5;100m", C(100)},
        {{{7, Colour(15, 200)}}, 7, "\33[;1;37;48;5;200m", C(7, 200, "b")},
        {{{7, Colour(0, 8)}}, 7, "\33[;30;48;5;8m", C(0, 8)},
        {{{7, Colour(4, 7)}}, 7, "\33[;34;47m", C(4, 7)},
        // unset slots borrowing from slots 3 and 4
        {{{11, -1}, {3, 5}}, 11, "\33[;35m", C(5)},
        {{{11, -1}}, 11, "\33[;1m", C(-1, -1, "b")},
        {{{15, -1}, {4, 2}}, 15, "\33[;32;1m", C(2, -1, "b")},
        {{{15, -1}, {3, 1}, {4, 2}}, 15, "\33[;32m", C(2)},
        {{{16, -1}, {3, 1}}, 16, "\33[;31;4m", C(1, -1, "u")},
        {{{16, -1}}, 16, "\33[;4;1m", C(-1, -1, "bu")},
        {{{22, -1}, {0, 250}}, 22, "\33[;38;5;250m", C(250)},
    };
    return rows;
}

void UseMap(const Sequence &row)
{
    initializeLumoVariables(nullptr, nullptr);
    for (auto [slot, colour] : row.map)
        defaultLumoVariables.colourMap[slot] = colour;
}

TEST(ColourToANSI, SequenceOfEverySlotKind)
{
    for (const Sequence &row : Sequences()) {
        UseMap(row);
        char buffer[COLOUR_SEQUENCE_SIZE];
        ColourToANSI(buffer, row.slot);
        EXPECT_STREQ(buffer, row.sequence) << "slot " << row.slot;
    }
    initializeLumoVariables(nullptr, nullptr);
}

// The longest sequences fit the documented buffer.
TEST(ColourToANSI, LongestSequencesFit)
{
    initializeLumoVariables(nullptr, nullptr);
    for (int32_t &c : defaultLumoVariables.colourMap)
        c = Colour(255, 255);
    for (int slot : {0, 11, 24, 100}) {
        char buffer[COLOUR_SEQUENCE_SIZE + 8];
        memset(buffer, 'z', sizeof buffer);
        ColourToANSI(buffer, slot);
        EXPECT_LT(strlen(buffer), (size_t)COLOUR_SEQUENCE_SIZE) << buffer + 1;
    }
    initializeLumoVariables(nullptr, nullptr);
}

// Every scheme follows from scheme 0 and one row of 16 colours: slots of
// equal scheme-0 colour share their colour, the normal-text slots share one,
// and the attribute slots stay unset.
TEST(ColourSchemes, FollowFromSchemeZero)
{
    const int32_t *base = ColourSchemes[0];
    EXPECT_EQ(memcmp(ColourSchemes[1], base, sizeof ColourSchemes[1]), 0);
    for (int s = 2; s < IF_COLOUR_SCHEMES; s++) {
        const int32_t *scheme = ColourSchemes[s];
        for (int a = 0; a < IF_COLOUR_SLOTS; a++) {
            for (int b = 0; b < IF_COLOUR_SLOTS; b++) {
                if (base[a] != -1 && base[a] == base[b]) {
                    EXPECT_EQ(scheme[a], scheme[b]) << "scheme " << s << " slots " << a << ", " << b;
                }
            }
        }
        for (int slot : {7, 21, 23})
            EXPECT_EQ(scheme[slot], scheme[0]) << "scheme " << s << " slot " << slot;
        for (int slot = 1; slot <= 5; slot++)
            EXPECT_EQ(scheme[slot], -1) << "scheme " << s << " slot " << slot;
    }
    int32_t map[IF_COLOUR_SLOTS];
    SetColourScheme(map, 4);
    EXPECT_EQ(map[15], 126);
    EXPECT_EQ(map[22], 33);
}

// ---- the real terminal ----

// Follows SGR sequences through tmux's rendering of the pane and records the
// cell state at every marker character.
std::vector<Cell> CellsAt(const std::string &screen, char marker)
{
    std::vector<Cell> cells;
    Cell state;
    for (size_t i = 0; i < screen.size(); i++) {
        if (screen[i] == marker) {
            cells.push_back(state);
            continue;
        }
        if (screen[i] != '\33' || i + 1 >= screen.size() || screen[i + 1] != '[')
            continue;
        size_t end = screen.find('m', i);
        std::vector<int> p;
        std::stringstream params(screen.substr(i + 2, end - i - 2));
        for (std::string item; std::getline(params, item, ';');)
            p.push_back(item.empty() ? 0 : atoi(item.c_str()));
        if (p.empty())
            p.push_back(0);
        for (size_t k = 0; k < p.size(); k++) {
            int v = p[k];
            if (v == 0) state = Cell();
            else if (v == 1) state.bold = true;
            else if (v == 3) state.italic = true;
            else if (v == 4) state.underline = true;
            else if (v == 7) state.reverse = true;
            else if (v == 22) state.bold = false;
            else if (v == 23) state.italic = false;
            else if (v == 24) state.underline = false;
            else if (v == 27) state.reverse = false;
            else if (v >= 30 && v <= 37) state.fg = v - 30;
            else if (v == 39) state.fg = -1;
            else if (v >= 40 && v <= 47) state.bg = v - 40;
            else if (v == 49) state.bg = -1;
            else if (v >= 90 && v <= 97) state.fg = v - 90 + 8;
            else if (v >= 100 && v <= 107) state.bg = v - 100 + 8;
            else if ((v == 38 || v == 48) && k + 2 < p.size() && p[k + 1] == 5) {
                (v == 38 ? state.fg : state.bg) = p[k + 2];
                k += 2;
            }
        }
        i = end;
    }
    return cells;
}

std::string Slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ColourToANSI, DrawnByARealTerminal)
{
    if (HOST_IS_WINDOWS || host_shell_run("tmux -V > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "tmux is not available here";
    const std::string dir = hosttest_temp_dir();
    const std::string text = dir + "/sequences", screen = dir + "/screen", socket = dir + "/tmux";
    std::string lines;
    for (const Sequence &row : Sequences()) {
        UseMap(row);
        char buffer[COLOUR_SEQUENCE_SIZE];
        ColourToANSI(buffer, row.slot);
        lines += std::string(buffer) + "X\33[m\n";
    }
    initializeLumoVariables(nullptr, nullptr);
    lines += "END\n";
    std::ofstream(text, std::ios::binary) << lines;

    const std::string tmux = "TERM=xterm-256color tmux -f /dev/null -S " + host_shell_quote(socket.c_str());
    const int height = (int)Sequences().size() + 5;
    ASSERT_EQ(host_shell_run((tmux + " new-session -d -x 60 -y " + std::to_string(height) + " " +
                              host_shell_quote(("cat " + host_shell_quote(text.c_str()) + "; sleep 30").c_str()))
                                 .c_str()),
              0);
    std::string shown;
    for (int tries = 0; tries < 100 && shown.find("END") == std::string::npos; tries++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        host_shell_run((tmux + " capture-pane -p -e -t 0 > " + host_shell_quote(screen.c_str())).c_str());
        shown = Slurp(screen);
    }
    host_shell_run((tmux + " kill-server").c_str());
    hosttest_remove_tree(dir);
    ASSERT_NE(shown.find("END"), std::string::npos) << shown;

    std::vector<Cell> cells = CellsAt(shown, 'X');
    ASSERT_EQ(cells.size(), Sequences().size()) << shown;
    for (size_t i = 0; i < cells.size(); i++)
        EXPECT_EQ(cells[i], Sequences()[i].cell) << "slot " << Sequences()[i].slot << " sequence \\e"
                                                 << Sequences()[i].sequence + 1;
}

} // namespace
