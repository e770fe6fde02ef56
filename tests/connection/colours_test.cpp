// Colour schemes and the escape sequences of colour slots, checked as text
// and against a real terminal (tmux), which shows how the cell is drawn.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "connection/colours.h"
#include "connection/ifvars.h"
#include "tests/host/terminal_screen.h"

// Found by the test framework next to Look itself.
static std::ostream &operator<<(std::ostream &out, const Look &c)
{
    // Attributes that are off print nothing, so a plain cell reads "fg -1 bg -1".
    return out << "fg " << c.fg << " bg " << c.bg << (c.bold ? " bold" : "") << (c.italic ? " italic" : "")
               << (c.underline ? " underline" : "") << (c.reverse ? " reverse" : "");
}

namespace {

// Builds an expected cell. The attribute letters b, i, u and r may come in any order, so "bu" sets
// bold and underline. A colour of -1 stands for the terminal's own default.
Look C(int fg, int bg = -1, const char *attributes = "")
{
    Look c;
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
    // Need not be an index of the map: the row with slot -1 expects a plain reset.
    int slot;
    // The whole expected text. Its empty first parameter counts as 0 to a terminal, so each
    // sequence clears earlier colours and attributes before setting its own.
    const char *sequence;
    Look cell;
};

// Packs the foreground into the low 8 bits and the background above them: Colour(196, 4) is 196 +
// 4 * 256 = 1220. A bare number such as 70 therefore has background 0, which the rows below expect
// to draw as no background.
int32_t Colour(int fg, int bg) { return fg | bg << 8; }

const std::vector<Sequence> &Sequences()
{
    // Colours below 8 use the short codes 30 + n and 40 + n, larger ones 38;5;n and 48;5;n, so
    // Colour(196, 4) gives 38;5;196;44. Foreground 15 comes out as bold 7, 1;37, which is why its
    // cell is expected as C(7, 200, "b").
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
    // Starts from the default map each time, so the slots changed by the previous row do not leak
    // into this one. The map is global, and callers reset it once their rows are done.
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
    // 255 in both halves gives the longest numbers. By the pattern of the table, slot 100 becomes
    // 38;5;255;48;5;255;1;4 inside its frame, 25 characters before the terminator.
    for (int32_t &c : defaultLumoVariables.colourMap)
        c = Colour(255, 255);
    for (int slot : {0, 11, 24, 100}) {
        // The 8 spare bytes let a slightly too long sequence show up as a failed length check
        // instead of overwriting the stack.
        char buffer[COLOUR_SEQUENCE_SIZE + 8];
        memset(buffer, 'z', sizeof buffer);
        ColourToANSI(buffer, slot);
        // Strictly less, because the size has to include the terminating NUL. The message skips
        // the escape character so that it prints as text.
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
                // Unset slots are left out: two slots that are both -1 have no colour to share.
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
    // Spot checks of scheme 4 as SetColourScheme writes it into a caller's array.
    int32_t map[IF_COLOUR_SLOTS];
    SetColourScheme(map, 4);
    EXPECT_EQ(map[15], 126);
    EXPECT_EQ(map[22], 33);
}

// ---- the real terminal ----


TEST(ColourToANSI, DrawnByARealTerminal)
{
    if (!TerminalAvailable())
        GTEST_SKIP() << "tmux is not available here";
    std::string lines;
    for (const Sequence &row : Sequences()) {
        UseMap(row);
        char buffer[COLOUR_SEQUENCE_SIZE];
        ColourToANSI(buffer, row.slot);
        // The X is the one cell looked at later. The reset after it keeps the row's look from
        // running on into the next line.
        lines += std::string(buffer) + "X\33[m\n";
    }
    initializeLumoVariables(nullptr, nullptr);
    // Five lines more than there are rows keep every X on the screen together with the closing
    // END.
    std::string shown = ShowInTerminal(lines, 60, (int)Sequences().size() + 5);
    ASSERT_NE(shown.find("END"), std::string::npos) << shown;

    std::vector<Look> cells;
    for (const ScreenLine &line : RenderScreen(shown))
        for (const ScreenCell &cell : line)
            if (cell.ch == 'X')
                cells.push_back(cell.look);
    // Must stop the test on a mismatch, since the loop below pairs cell i with row i by position
    // alone.
    ASSERT_EQ(cells.size(), Sequences().size()) << shown;
    for (size_t i = 0; i < cells.size(); i++)
        EXPECT_EQ(cells[i], Sequences()[i].cell) << "slot " << Sequences()[i].slot << " sequence \\e"
                                                 << Sequences()[i].sequence + 1;
}

} // namespace
