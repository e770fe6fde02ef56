// What a real terminal draws for some bytes: tmux runs `cat` of them in a
// detached pane and `capture-pane -e` gives the screen back with its SGR
// sequences, which are followed here to the look of every cell.
#ifndef TAVIX_TESTS_HOST_TERMINAL_SCREEN_H
#define TAVIX_TESTS_HOST_TERMINAL_SCREEN_H

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/command.h"
#include "host/platform.h"
#include "host/testing.h"

// How a terminal draws a cell: palette numbers (-1 the default colour) and
// attributes.
struct Look {
    int fg = -1, bg = -1;
    bool bold = false, italic = false, underline = false, reverse = false;
    bool operator==(const Look &) const = default;
    bool plain() const { return *this == Look(); }
};

struct ScreenCell {
    char ch;
    Look look;
};
typedef std::vector<ScreenCell> ScreenLine;

inline bool TerminalAvailable()
{
    return !HOST_IS_WINDOWS && host_shell_run("tmux -V > /dev/null 2>&1") == 0;
}

// Applies the parameters of one "ESC [ ... m" sequence.
inline void ApplySGR(Look &look, const std::string &params)
{
    std::vector<int> p;
    std::stringstream in(params);
    for (std::string item; std::getline(in, item, ';');)
        p.push_back(item.empty() ? 0 : atoi(item.c_str()));
    if (p.empty())
        p.push_back(0);
    for (size_t k = 0; k < p.size(); k++) {
        int v = p[k];
        if (v == 0) look = Look();
        else if (v == 1) look.bold = true;
        else if (v == 3) look.italic = true;
        else if (v == 4) look.underline = true;
        else if (v == 7) look.reverse = true;
        else if (v == 22) look.bold = false;
        else if (v == 23) look.italic = false;
        else if (v == 24) look.underline = false;
        else if (v == 27) look.reverse = false;
        else if (v >= 30 && v <= 37) look.fg = v - 30;
        else if (v == 39) look.fg = -1;
        else if (v >= 40 && v <= 47) look.bg = v - 40;
        else if (v == 49) look.bg = -1;
        else if (v >= 90 && v <= 97) look.fg = v - 90 + 8;
        else if (v >= 100 && v <= 107) look.bg = v - 100 + 8;
        else if ((v == 38 || v == 48) && k + 2 < p.size() && p[k + 1] == 5) {
            (v == 38 ? look.fg : look.bg) = p[k + 2];
            k += 2;
        }
    }
}

// The captured screen as lines of cells.
inline std::vector<ScreenLine> RenderScreen(const std::string &screen)
{
    std::vector<ScreenLine> lines(1);
    Look look;
    for (size_t i = 0; i < screen.size(); i++) {
        char c = screen[i];
        if (c == '\33' && i + 1 < screen.size() && screen[i + 1] == '[') {
            size_t end = screen.find('m', i);
            if (end == std::string::npos)
                break;
            ApplySGR(look, screen.substr(i + 2, end - i - 2));
            i = end;
        } else if (c == '\n') {
            lines.emplace_back();
        } else {
            lines.back().push_back({c, look});
        }
    }
    return lines;
}

// A line's characters without the blanks the pane pads it with.
inline std::string LineText(const ScreenLine &line)
{
    std::string s;
    for (const ScreenCell &c : line)
        s += c.ch;
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

inline std::string SlurpFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The screen of a width x height pane after the bytes and a plain "END"
// line are written to it; it holds no "END" when tmux could not show them.
inline std::string ShowInTerminal(const std::string &bytes, int width, int height)
{
    const std::string dir = hosttest_temp_dir();
    const std::string text = dir + "/shown", screen = dir + "/screen", socket = dir + "/tmux";
    std::ofstream(text, std::ios::binary) << bytes << "\n\33[mEND\n";
    const std::string tmux = "TERM=xterm-256color tmux -f /dev/null -S " + host_shell_quote(socket.c_str());
    const std::string session = tmux + " new-session -d -x " + std::to_string(width) + " -y " +
                                std::to_string(height) + " " +
                                host_shell_quote(("cat " + host_shell_quote(text.c_str()) + "; sleep 30").c_str());
    std::string shown;
    if (host_shell_run(session.c_str()) == 0) {
        for (int tries = 0; tries < 100 && shown.find("END") == std::string::npos; tries++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            host_shell_run((tmux + " capture-pane -p -e -t 0 > " + host_shell_quote(screen.c_str())).c_str());
            shown = SlurpFile(screen);
        }
        host_shell_run((tmux + " kill-server").c_str());
    }
    hosttest_remove_tree(dir);
    return shown;
}

#endif
