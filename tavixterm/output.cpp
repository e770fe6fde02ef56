/*
** ttyPutChar and the console side of colour: the escape reader turns
** colour sequences into calls of ttyApplySgr, which works in the console's
** 16-colour attributes: the extended colours are reduced through one table,
** and reverse video swaps the colour bits, as the console has no reverse of
** its own.
*/
#include "tavixterm/output.h"

#include <errno.h>
#include <stdio.h>

#include <string>

#include "connection/ifvars.h"
#include "host/textfile.h"
#include "tavixterm/echolog.h"
#include "tavixterm/escapes.h"

int ttyOutputMode = TTY_OUTPUT_BOTH;

const unsigned char ttyColour256To16[256] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    0, 4, 4, 4, 12, 12, 2, 6, 6, 6, 6, 6, 2, 6, 6, 6,
    6, 6, 2, 6, 6, 6, 6, 6, 10, 10, 14, 14, 14, 14, 10, 10,
    14, 14, 14, 14, 1, 5, 5, 5, 5, 5, 3, 8, 8, 8, 8, 8,
    3, 8, 8, 8, 8, 8, 3, 8, 8, 8, 8, 7, 10, 7, 7, 7,
    7, 7, 10, 10, 14, 14, 14, 14, 1, 5, 5, 5, 5, 5, 3, 8,
    8, 8, 8, 8, 3, 8, 8, 8, 8, 8, 3, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 11, 11, 7, 7, 15, 15, 1, 5, 5, 5,
    5, 13, 3, 8, 8, 8, 8, 8, 3, 8, 8, 8, 8, 8, 3, 7,
    7, 7, 7, 7, 11, 7, 7, 7, 7, 7, 11, 11, 15, 15, 15, 15,
    9, 9, 13, 13, 13, 13, 3, 8, 8, 8, 8, 8, 3, 8, 8, 8,
    7, 7, 7, 7, 7, 7, 7, 7, 11, 7, 7, 7, 7, 7, 11, 11,
    15, 15, 15, 15, 9, 9, 13, 13, 13, 13, 3, 8, 8, 8, 8, 8,
    3, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 11, 11, 7, 7,
    15, 15, 11, 11, 15, 15, 15, 15, 0, 0, 0, 0, 0, 0, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 7, 7, 7, 7, 7, 7, 15, 15,
};

namespace {

const uint16_t kColourBits = 0x07;
const uint16_t kKeptFlags = HOST_FOREGROUND_INTENSITY | HOST_BACKGROUND_INTENSITY | HOST_REVERSE_VIDEO | HOST_UNDERSCORE;
const uint16_t kWhite = HOST_FOREGROUND_RED | HOST_FOREGROUND_GREEN | HOST_FOREGROUND_BLUE;

// Console colour bits (red 4, green 2, blue 1) of an ANSI colour index.
uint16_t console_colour(int ansi)
{
    return (uint16_t)(((ansi & 1) ? 4 : 0) | (ansi & 2) | ((ansi & 4) ? 1 : 0));
}

struct Console {
    const HostAttributeSink *sink = nullptr;
    const HostAttributeSink *override = nullptr;
    EscapeReader reader{};
};
Console g_console;

/* Where standard output's last text left the cursor: at the start of a line
   or not; escape sequences (ESC and one character, or ESC [ up to its final
   character) move no cursor and are passed over. */
struct LineState {
    bool atStart = true;
    int escape = 0; /* 1 after ESC, 2 inside ESC [ ... */
};
LineState g_line;

void track_line(int ch)
{
    if (g_line.escape == 0 && ch > ' ') {
        g_line.atStart = false;
    } else if (g_line.escape == 1) {
        g_line.escape = ch == '[' ? 2 : 0;
    } else if (g_line.escape == 2) {
        if (ch >= 0x40 && ch <= 0x7E)
            g_line.escape = 0;
    } else if (ch == TTY_ESC) {
        g_line.escape = 1;
    } else if (ch == '\n' || ch == '\r') {
        g_line.atStart = true;
    } else if (ch != 7) {
        g_line.atStart = false;
    }
}

const HostAttributeSink *console_sink()
{
    if (g_console.sink == nullptr) {
        g_console.sink = g_console.override ? g_console.override : host_console_output();
        g_console.reader = EscapeReader{};
    }
    return g_console.sink;
}

void put(FILE *target, int ch)
{
    if (ttyOutputMode != TTY_OUTPUT_LOG) {
        host_putc_unlocked(ch, target);
        if (ch == '\n')
            fflush(target);
    }
}

void put_text(FILE *target, const char *text)
{
    for (; *text; text++)
        put(target, (unsigned char)*text);
}

// The console side of one character on standard output with ansi on, out
// of line: the plain characters' path in ttyPutChar stays small.
[[gnu::noinline]] void console_char(FILE *target, int ch)
{
    console_sink();
    EscapeReader &r = g_console.reader;
    switch (escapeFeed(&r, ch)) {
    case ESCS_TEXT:
        put(target, ch);
        return;
    case ESCS_HELD:
        return;
    case ESCS_APPLY:
        ttyApplySgr(console_sink(), r.parameters, r.count);
        return;
    case ESCS_NOT_COLOUR: {
        char held[ESCAPE_TEXT_SIZE];
        escapeHeldText(&r, held);
        put(target, TTY_ESC);
        put(target, '[');
        put_text(target, held);
        break;
    }
    case ESCS_LONE_ESC:
        put(target, TTY_ESC);
        break;
    }
    if (!escapeNextHeld(&r))
        put(target, ch);
}

} // namespace

extern "C" void ttySetAttributeSink(const HostAttributeSink *sink)
{
    g_console.override = sink;
    g_console.sink = nullptr;
}

extern "C" void ttyApplySgr(const HostAttributeSink *console, const int *p, int count)
{
    uint16_t current;
    uint16_t fg = kWhite, bg = 0, flags = 0;
    if (console->read(console->data, &current)) {
        fg = current & kColourBits;
        bg = (current >> 4) & kColourBits;
        flags = current & kKeptFlags;
    }
    bool reverse = false;
    for (int i = 0; i < count; i++) {
        int v = p[i];
        if (v == 0) {
            fg = kWhite;
            bg = 0;
            flags = 0;
            reverse = false;
        } else if (v == 1) {
            flags |= HOST_FOREGROUND_INTENSITY;
        } else if (v == 4) {
            flags |= HOST_UNDERSCORE;
        } else if (v == 7) {
            reverse = true;
        } else if (v >= 30 && v <= 37) {
            fg = console_colour(v - 30);
        } else if (v >= 40 && v <= 47) {
            bg = console_colour(v - 40);
        } else if (v == 38 || v == 48) {
            int n;
            if (!escapeExtendedColour(p, count, &i, &n))
                break;
            if (n < 0)
                continue;
            int c = ttyColour256To16[n];
            uint16_t intensity = v == 38 ? HOST_FOREGROUND_INTENSITY : HOST_BACKGROUND_INTENSITY;
            flags = (uint16_t)((flags & ~intensity) | ((c & 8) ? intensity : 0));
            (v == 38 ? fg : bg) = console_colour(c & 7);
        }
    }
    uint16_t attribute = (uint16_t)(fg | (bg << 4) | flags);
    if (reverse)
        attribute ^= 0x77;
    console->write(console->data, attribute);
}

extern "C" void ttyPutChar(void *channel, int ch)
{
    ch &= 0xFF;
    FILE *target = channel == TTY_CONSOLE || w_unit == nullptr ? stdout : w_unit;
    bool standardOutput = target == stdout;
    if (ttyOutputMode != TTY_OUTPUT_LOG) {
        if (standardOutput)
            track_line(ch);
        // Plain text outside a sequence is most of what is shown: it goes
        // straight to the stream.
        bool reading = defaultLumoVariables.ansiColour && standardOutput &&
                       (ch == TTY_ESC || g_console.reader.state != ESCR_TEXT);
        if (reading)
            console_char(target, ch);
        else
            put(target, ch);
    }
    if (standardOutput && ttyOutputMode != TTY_OUTPUT_CONSOLE && defaultLumoVariables.echoFile[0] != 0)
        echoLogPutChar(ch);
}

extern "C" void ttyPutString(void *channel, const char *text)
{
    for (; *text; text++)
        ttyPutChar(channel, (unsigned char)*text);
}

extern "C" int ttyGetOutputMode(void)
{
    return ttyOutputMode;
}

extern "C" int ttyConsoleAtLineStart(void)
{
    return g_line.atStart;
}

extern "C" void ttyFlushOutput(void)
{
    fflush(w_unit != nullptr ? w_unit : stdout);
}

extern "C" void ttyFlushBeforeError(void)
{
    fflush(stdout);
}

extern "C" int ttyCloseWritten(FILE *file)
{
    errno = 0;
    bool lost = fflush(file) != 0 || ferror(file);
    int error = errno;
    if (fclose(file) != 0 && !lost) {
        lost = true;
        error = errno;
    }
    return !lost ? 0 : error != 0 ? error : -1;
}

extern "C" void ttySayLostOutput(const char *name, int error)
{
    const std::string what = name != nullptr ? "\"" + std::string(name) + "\"" : "standard output";
    fprintf(stderr, "tavix: error writing %s%s%s\n", what.c_str(), error > 0 ? ": " : "",
            error > 0 ? host_error_text(error).c_str() : "");
    fflush(stderr);
}
