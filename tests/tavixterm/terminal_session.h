// The real-terminal session of the test driver: what it draws, the keys a
// person types into it, and how the screen must look afterwards. The driver
// (term_driver) draws and reads; terminal_session.sh types into its tmux
// pane and captures it; the checks below read the capture. One file, so the
// native run and the Windows build under Wine are held to the same screen.
#ifndef TAVIX_TESTS_TAVIXTERM_TERMINAL_SESSION_H
#define TAVIX_TESTS_TAVIXTERM_TERMINAL_SESSION_H

#include <string>
#include <vector>

#include "terminal_screen.h"

// Colour lines: the sequence, then an X drawn in it. Expected cells are the
// 16-colour console colours of the extended ones (palette numbers 8-15 the
// bright ones); plain white on black is the terminal's own look.
struct ColourLine {
    const char *sequence;
    Look cell;
    const char *why;
};

inline const std::vector<ColourLine> &SessionColours()
{
    static const std::vector<ColourLine> lines = {
        {"\33[31m", {1, -1}, "red"},
        {"\33[1;33m", {11, -1}, "bold gives the bright colour"},
        {"\33[;1;31m", {9, -1}, "an error message's sequence"},
        {"\33[;38;5;196m", {9, -1}, "cube red is bright red"},
        {"\33[;38;5;130m", {3, -1}, "cube brown is yellow"},
        {"\33[;38;5;33m", {6, -1}, "cube blue-green is cyan"},
        {"\33[;38;5;232m", {0, -1}, "the darkest grey is black"},
        {"\33[44m", {-1, 4}, "blue background"},
        {"\33[;38;5;160;48;5;27m", {9, 6}, "both extended"},
        {"\33[7m", {0, 7}, "reverse swaps white on black"},
        {"\33[4;32m", {2, -1, false, false, true}, "underlined green"},
        {"\33[38;5;300m", {-1, -1}, "a colour past the table changes nothing"},
    };
    return lines;
}

// Colour-map slots drawn with frontcore's own sequences (ColourToANSI):
// the default map's 16 colours, and extended colours put into a slot (low
// byte the text colour, the next the background), reduced to 16.
struct SlotLine {
    int slot;
    int colour; // -1: the default map's
    Look cell;
    const char *why;
};

inline const std::vector<SlotLine> &SessionSlots()
{
    static const std::vector<SlotLine> slots = {
        {11, -1, {9, -1}, "error messages"},
        {13, -1, {12, -1}, "general keywords"},
        {22, -1, {4, -1}, "status messages"},
        {6, 64, {3, -1}, "prompt in extended colour 64"},
        {10, 27 << 8 | 166, {3, 6}, "warning in 166 on 27"},
        {19, 231, {15, -1}, "string literal in cube white"},
    };
    return slots;
}

// The codes the driver must read: the first key s, the type-ahead "cd",
// then the keys that terminal_session.sh types one by one: Up DC IC Left
// Right Down C-_ C-a, on POSIX also Home End C-z (Wine's console knows
// neither the terminal's Home and End nor Ctrl-Z), then Enter and q.
inline std::vector<int> SessionCodes(bool posix)
{
    std::vector<int> codes = {'s', 'c', 'd', 16, 4, 22, 2, 6, 14, 31, 1};
    if (posix)
        codes.insert(codes.end(), {1, 5, 26});
    codes.insert(codes.end(), {10, 'q'});
    return codes;
}

// White on black without intensity is drawn by a terminal in its own
// colours; a Windows console in a pane may name them.
inline Look Plainly(Look look)
{
    if (look.fg == 7)
        look.fg = -1;
    if (look.bg == 0)
        look.bg = -1;
    look.bold = false;
    return look;
}

// What is wrong with the captured screen and the driver's report; empty
// when nothing is. Wine's console draws no underscore.
inline std::string CheckSessionScreen(const std::string &screen, bool posix)
{
    std::string errors;
    std::vector<Look> cells;
    std::vector<std::string> texts;
    for (const ScreenLine &line : RenderScreen(screen)) {
        texts.push_back(LineText(line));
        if (!line.empty() && line[0].ch == 'X')
            cells.push_back(line[0].look);
    }
    std::vector<ColourLine> want = SessionColours();
    for (const SlotLine &s : SessionSlots())
        want.push_back({"", s.cell, s.why});
    if (cells.size() != want.size())
        errors += "found " + std::to_string(cells.size()) + " colour cells, not " + std::to_string(want.size()) + "\n";
    for (size_t i = 0; i < cells.size() && i < want.size(); i++)
        if (!(Plainly(cells[i]) == Plainly(want[i].cell)) &&
            (posix || !(Plainly(cells[i]) == Plainly({want[i].cell.fg, want[i].cell.bg}))))
            errors += std::string("wrong colour for ") + want[i].why + " (fg " + std::to_string(cells[i].fg) +
                      ", bg " + std::to_string(cells[i].bg) + ")\n";

    std::vector<int> codes;
    bool interrupted = false;
    for (const std::string &t : texts) {
        if (t.rfind("key ", 0) == 0)
            codes.push_back(atoi(t.c_str() + 4));
        if (t == "interrupted, queued 0")
            interrupted = true;
        if (t.rfind("ab", 0) == 0 || t.rfind("cd", 0) == 0)
            errors += "typed keys were echoed: " + t + "\n";
    }
    if (!interrupted)
        errors += "Ctrl-_ did not interrupt with an empty queue\n";
    if (codes != SessionCodes(posix)) {
        errors += "key codes:";
        for (int c : codes)
            errors += " " + std::to_string(c);
        errors += "\n";
    }
    return errors;
}

#endif
