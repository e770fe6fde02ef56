/*
** The charts are written as plain escape sequences, not through the colour
** map, except for each slot's own sample: a chart of the terminal must show
** the terminal's colours whatever map is set.
**
** Text on a coloured background is black or white by the background's CIE
** lightness (of its sRGB components made linear), the threshold being the
** lightness of a mid grey; the greys themselves are split at half their
** level, which comes to the same. The system colours are taken at the
** levels the console draws them with (0.6, and 1.0 for the bright ones).
*/
#include "tavixterm/charts.h"

#include <math.h>
#include <stdio.h>

#include "connection/colours.h"

namespace {

struct SlotRow {
    const char *label;
    const char *sample;
};

const SlotRow kSlotRows[IF_COLOUR_SLOTS] = {
    {"Normal output:", "evalf(1/2) = 0.5"},
    {"Italics (variables):", "x, y, z"},
    {"Symbol text (not used):", "symbol"},
    {"Bold (fallback):", "Begin, be bold, and venture to be wise."},
    {"Underlined (fallback):", "Morality, like art, means drawing a line someplace."},
    {"Reversed (not used):", " The reverse side also has a reverse side. "},
    {"Input prompts:", ">  DBG>"},
    {"User input:", "1/(x^4+1);"},
    {"Userinfo output:", "message, x, y"},
    {"Trace output:", "{--> enter f, args = x, y"},
    {"Warning messages:", "Warning, x is implicitly declared local"},
    {"Error messages:", "Error, (in f) invalid subscript selector"},
    {"Debugger output:", "No breakpoints set"},
    {"General Tavix keywords:", "for  from  to  while  do  until"},
    {"Declaration keywords:", "local  option  description"},
    {"Flow interruptions:", "break  return"},
    {"Exception keywords:", "error  try  catch"},
    {"Subexpression labels:", "%1  %2"},
    {"Special & quoted names:", "thisproc  `diff/sin`"},
    {"String literals:", "\"Hello, world!\""},
    {"Tavix startup message:", "Tavix 2026"},
    {"Output from printf:", "x=1.234 y=5.678"},
    {"Status messages:", "memory used=1.7MB, alloc=8.3MB, time=0.03"},
    {"System command output:", "1466  4739  43140  myprog.tvx"},
    {"Tavix comments:", "# Comments are free but facts are sacred."},
};

const int kLabelWidth = 23;
const double kMidGreyLightness = 0.5339;

double linear(double c)
{
    return c < 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4);
}

double lightness(double r, double g, double b)
{
    double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return y > 0.008856 ? 1.16 * cbrt(y) - 0.16 : 9.033 * y;
}

// The colour of text on background n: 16 (black) or 231 (white).
int textColourOn(int n)
{
    double r, g, b;
    if (n < 16) {
        // The bright colours' full level is linear already.
        double level = n < 8 ? linear(0.6) : 1.0;
        r = n & 1 ? level : 0;
        g = n & 2 ? level : 0;
        b = n & 4 ? level : 0;
    } else if (n < 232) {
        static const double levels[6] = {0, 95, 135, 175, 215, 255};
        int cube = n - 16;
        r = linear(levels[cube / 36] / 255);
        g = linear(levels[cube / 6 % 6] / 255);
        b = linear(levels[cube % 6] / 255);
    } else {
        return (10.0 * (n - 232) + 8) / 255 > 0.5 ? 16 : 231;
    }
    return lightness(r, g, b) > kMidGreyLightness ? 16 : 231;
}

void cell(int n, TtyCharWriter output, void *data)
{
    char text[64];
    snprintf(text, sizeof text, "\33[38;5;%dm%3d \33[38;5;%d;48;5;%dm %3d \33[m ", n, n, textColourOn(n), n, n);
    syntaxWrite(text, output, data);
}

void heading(const char *title, TtyCharWriter output, void *data)
{
    syntaxWrite("\n\33[;4m", output, data);
    syntaxWrite(title, output, data);
    syntaxWrite("\33[m\n\n", output, data);
}

} // namespace

extern "C" void showColors(TtyCharWriter output, void *data)
{
    syntaxWrite("\33[m\n", output, data);
    for (int slot = 0; slot < IF_COLOUR_SLOTS; slot++) {
        char number[16];
        snprintf(number, sizeof number, "%2d ", slot + 1);
        syntaxWrite(number, output, data);
        char label[64];
        snprintf(label, sizeof label, "%-*s  ", kLabelWidth, kSlotRows[slot].label);
        syntaxWrite(label, output, data);
        char sequence[COLOUR_SEQUENCE_SIZE];
        ColourToANSI(sequence, slot);
        syntaxWrite(sequence, output, data);
        syntaxWrite(kSlotRows[slot].sample, output, data);
        syntaxWrite("\33[m\n", output, data);
    }
    syntaxWrite("\n", output, data);
}

extern "C" void showTermColors(TtyCharWriter output, void *data)
{
    syntaxWrite("\n\33[;4mANSI X3.64 Standard Attributes\33[m\n\n", output, data);
    static const struct {
        int code;
        const char *name;
    } attributes[] = {{0, "Normal"}, {1, "Bold"}, {3, "Italic"}, {4, "Underlined"}, {7, "Reverse"}};
    for (const auto &a : attributes) {
        char text[48];
        snprintf(text, sizeof text, "\33[;%dm%s\33[m  ", a.code, a.name);
        syntaxWrite(text, output, data);
    }

    heading("System Colors (0-15) Using ANSI Escape Sequences", output, data);
    for (int bright = 0; bright < 2; bright++) {
        for (int c = 0; c < 8; c++) {
            char text[32];
            snprintf(text, sizeof text, "\33[%d;3%dmColor%02d  ", bright, c, c + 8 * bright);
            syntaxWrite(text, output, data);
        }
        syntaxWrite("\n", output, data);
    }

    heading("System Colors (0-15) Using Extended Escape Sequences", output, data);
    for (int n = 0; n < 16; n++) {
        cell(n, output, data);
        if (n % 8 == 7)
            syntaxWrite("\n", output, data);
    }

    heading("Extended 6x6x6 Color Cube (16-231)", output, data);
    for (int r = 0; r < 6; r++) {
        for (int g = 0; g < 6; g++) {
            for (int b = 0; b < 6; b++)
                cell(16 + 36 * r + 6 * g + b, output, data);
            syntaxWrite("\n", output, data);
        }
        syntaxWrite("\n", output, data);
    }

    syntaxWrite("\33[;4mExtended 24-Level Grayscale (232-255)\33[m\n\n", output, data);
    for (int n = 232; n < 256; n++) {
        cell(n, output, data);
        if ((n - 232) % 8 == 7)
            syntaxWrite("\n", output, data);
    }
    syntaxWrite("\n", output, data);
}
