/*
** The echo log. Its escape reader runs on every character written to
** standard output, whatever ansi says, so the log shows the colours even
** when the console does not. A closing text outlives the line's close of
** the file, as spans may run over lines; it belongs to the file it was
** opened in, so a new echofile name starts without one, and so does a file
** found no longer than when the last line began: the same name started
** afresh (InitializeEchoFile again), whose preamble no closing text may
** follow. A line up to the size of the log's buffer is written at once.
*/
#include "tavixterm/echolog.h"

#include <string.h>

#include "connection/ifvars.h"
#include "host/textfile.h"
#include "tavixterm/escapes.h"
#include "tavixterm/output.h"

namespace {

const int kNoColour = -1;
const int kDefaultText = 0x93A1A1;
// The preamble's background: reverse video without a background takes it
// as its text colour.
const int kBlack = 0x212825;

const int kPalette[8] = {0x212825, 0xEC3E3B, 0x6D9200, 0xCB6116, 0x268BD2, 0x7D7DFB, 0x2AA18D, 0x93A1A1};
const int kBoldShade[8] = {0x596C64, 0xEC3E3B, 0x6D9200, 0xB58900, 0x268BD2, 0xC54FC5, 0x2AA18D, 0xEEE8D5};
const int kCubeLevel[6] = {0, 95, 135, 175, 215, 255};

struct Log {
    FILE *file = nullptr;
    char name[IF_PATH_SIZE] = "";
    EscapeReader reader{};
    char closing[sizeof ECHO_CLOSING_MAX] = "";
    int background = kNoColour;
    long start = -1; // the file's length when its last line began
    bool said = false; // a lost line of this name was said
};
Log g_log;
// Whether a line of the log was lost in this run.
bool g_lost = false;

int rgb(int r, int g, int b)
{
    return (r << 16) | (g << 8) | b;
}

// An extended colour: the palette below 16 (bright ones in the second
// shade), the 6x6x6 cube, then the grey ramp.
int extended_colour(int n)
{
    if (n < 16)
        return n >= 8 ? kBoldShade[n % 8] : kPalette[n];
    if (n < 232) {
        n -= 16;
        return rgb(kCubeLevel[n / 36], kCubeLevel[(n / 6) % 6], kCubeLevel[n % 6]);
    }
    int grey = 8 + 10 * (n - 232);
    return rgb(grey, grey, grey);
}

// Closes the file at a line's end. A line the disk refused (full, or the
// file past its size limit) is said once for the file's name, since
// nothing else tells that the log stopped growing; opening it is another
// matter, InitializeEchoFile's to report.
void close_line()
{
    FILE *f = g_log.file;
    g_log.file = nullptr;
    int error = ttyCloseWritten(f);
    if (error == 0)
        return;
    g_lost = true;
    if (g_log.said)
        return;
    g_log.said = true;
    ttySayLostOutput(g_log.name, error);
}

void write_char(int ch)
{
    FILE *f = g_log.file;
    if (defaultLumoVariables.echoFileHTML != 0) {
        switch (ch) {
        case '"': fputs("&quot;", f); return;
        case '&': fputs("&amp;", f); return;
        case '<': fputs("&lt;", f); return;
        case '>': fputs("&gt;", f); return;
        }
    }
    fputc(ch, f);
    if (ch == '\n')
        close_line();
}

void start_afresh()
{
    g_log.reader = EscapeReader{};
    g_log.closing[0] = 0;
    g_log.background = kNoColour;
}

bool open_log()
{
    if (g_log.file != nullptr)
        return true;
    const char *name = defaultLumoVariables.echoFile;
    if (strcmp(name, g_log.name) != 0) {
        start_afresh();
        g_log.start = -1;
        g_log.said = false;
        snprintf(g_log.name, sizeof g_log.name, "%s", name);
    }
    g_log.file = host_log_open(name, "a");
    if (g_log.file == nullptr)
        return false;
    // A line goes to the file in one write, so that two sessions that log
    // to one file interleave whole lines (appends of one write each do not
    // mix), where the stream's own buffer would cut a long line into
    // chunks with the other session's lines between them.
    static char buffer[1 << 16];
    setvbuf(g_log.file, buffer, _IOFBF, sizeof buffer);
    // Every line closed adds its line feed at least: a file no longer than
    // when the last line began has been started again since.
    long start = fseek(g_log.file, 0, SEEK_END) == 0 ? ftell(g_log.file) : -1;
    if (start >= 0 && start <= g_log.start)
        start_afresh();
    g_log.start = start;
    return true;
}

} // namespace

extern "C" const char *echoFileStyle(FILE *log, const int *p, int count, int htmlMode)
{
    static char closing[sizeof ECHO_CLOSING_MAX];
    int text = kDefaultText;
    bool bold = false, italic = false, underline = false, reverse = false;
    for (int i = 0; i < count; i++) {
        int v = p[i];
        if (v == 0) {
            g_log.background = kNoColour;
            text = kDefaultText;
            bold = italic = underline = reverse = false;
        } else if (v == 1) {
            bold = true;
        } else if (v == 3) {
            italic = true;
        } else if (v == 4) {
            underline = true;
        } else if (v == 7) {
            reverse = true;
        } else if (v >= 30 && v <= 37) {
            text = bold ? kBoldShade[v - 30] : kPalette[v - 30];
        } else if (v >= 40 && v <= 47) {
            g_log.background = kPalette[v - 40];
        } else if (v == 38 || v == 48) {
            int n;
            if (!escapeExtendedColour(p, count, &i, &n))
                break;
            if (n < 0)
                continue;
            if (v == 48) {
                g_log.background = extended_colour(n);
            } else {
                text = extended_colour(n);
                if (n >= 9 && n < 16)
                    bold = true;
            }
        }
    }
    closing[0] = 0;
    if (htmlMode == 0 || log == nullptr)
        return closing;
    if (bold)
        fputs("<b>", log);
    if (italic)
        fputs("<i>", log);
    if (underline)
        fputs("<u>", log);
    if (reverse) {
        int swapped = g_log.background == kNoColour ? kBlack : g_log.background;
        g_log.background = text;
        text = swapped;
    }
    if (htmlMode == 1) {
        fprintf(log, "<span style=\"color:#%06X", (unsigned)text);
        if (g_log.background != kNoColour)
            fprintf(log, ";background:#%06X", (unsigned)g_log.background);
        fputs("\">", log);
        strcat(closing, "</span>");
    }
    if (underline)
        strcat(closing, "</u>");
    if (italic)
        strcat(closing, "</i>");
    if (bold)
        strcat(closing, "</b>");
    return closing;
}

extern "C" void echoLogPutChar(int ch)
{
    if (!open_log())
        return;
    EscapeReader &r = g_log.reader;
    switch (escapeFeed(&r, ch)) {
    case ESCS_TEXT:
        write_char(ch);
        return;
    case ESCS_HELD:
        return;
    case ESCS_APPLY:
        fputs(g_log.closing, g_log.file);
        snprintf(g_log.closing, sizeof g_log.closing, "%s",
                 echoFileStyle(g_log.file, r.parameters, r.count, (int)defaultLumoVariables.echoFileHTML));
        return;
    case ESCS_NOT_COLOUR: {
        char held[ESCAPE_TEXT_SIZE];
        escapeHeldText(&r, held);
        fprintf(g_log.file, "&lt;ESC&gt;[%s", held);
        break;
    }
    case ESCS_LONE_ESC:
        fputs("&lt;ESC&gt;", g_log.file);
        break;
    }
    if (!escapeNextHeld(&r))
        write_char(ch);
}

extern "C" int echoLogEndRun(void)
{
    if (g_log.file != nullptr)
        close_line();
    return g_lost ? -1 : 0;
}
