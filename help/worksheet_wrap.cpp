/*
** The line wrapper of the worksheet renderers.
**
** Text is written piece by piece from the column the previous piece reached
** (g_worksheetState.column), so runs of different attributes share lines.
** Each step looks ahead no further than the room left on the line, which
** keeps a megabyte without a blank linear, and every step writes or drops at
** least one character or ends a line that holds more than its indent, so no
** text makes it loop. A line holds at most `room` characters: a piece that
** fits exactly is written, not moved.
*/
#include <string.h>

#include "help/worksheet.h"

namespace {

bool isBlank(char c) { return c == ' '; }
bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

struct Writer {
    WorksheetCharProc putc;
    WorksheetAttribProc attrib;
    void *data;
    const char *indent;
    int64_t indentLength;
    int attribute;                 /* 0: no attribute calls */

    void put(char c) const
    {
        if (putc)
            putc(data, (unsigned char)c);
    }
    void setAttribute(int a) const
    {
        if (attribute)
            attrib(data, a);
    }
    void write(const char *p, size_t n) const
    {
        for (size_t i = 0; i < n; i++)
            put(p[i]);
    }
    /* A line feed, then the indent outside the attribute. */
    void newLine() const
    {
        put('\n');
        g_worksheetState.column = 0;
        setAttribute(WORKSHEET_PLAIN);
        write(indent, (size_t)indentLength);
        g_worksheetState.column = indentLength;
        setAttribute(attribute);
    }
    /* n characters of which none ends a line except perhaps the last. */
    void writeRun(const char *p, size_t n) const
    {
        for (size_t i = 0; i < n; i++) {
            if (p[i] == '\n') {
                newLine();
            } else {
                put(p[i]);
                g_worksheetState.column++;
            }
        }
    }
};

} // namespace

void wrapWorksheetText(const char *text, int64_t width, const char *indent, int attribute, int32_t reserve,
                       WorksheetCharProc putc, WorksheetAttribProc attrib, void *data)
{
    if (!indent)
        indent = "";
    if (width <= 0)
        width = WORKSHEET_UNLIMITED_WIDTH;
    if (width > INT32_MAX)
        width = INT32_MAX;
    Writer w{putc, attrib, data, indent, (int64_t)strlen(indent), attrib ? attribute : 0};
    w.setAttribute(attribute);
    const char *p = text ? text : "";
    while (*p) {
        int64_t room = width - g_worksheetState.column - reserve;
        if (room > 0) {
            /* the rest fits when a line feed or the end comes within room
               characters (a line feed takes no column) */
            int64_t k = 0;
            while (k < room && p[k] && p[k] != '\n')
                k++;
            if (p[k] == '\n' || p[k] == '\0') {
                size_t n = (size_t)k + (p[k] == '\n');
                w.writeRun(p, n);
                p += n;
                continue;
            }
        }
        /* the last blank at index room or below; index 0 alone with no room */
        int64_t blank = -1;
        for (int64_t i = room > 0 ? room : 0; i >= 0; i--)
            if (isBlank(p[i])) {
                blank = i;
                break;
            }
        if (blank >= 1) {
            w.writeRun(p, (size_t)blank);
            p += blank + 1;
        } else if (g_worksheetState.column <= w.indentLength) {
            /* a word longer than the line: whole, where nothing precedes it */
            size_t n = 0;
            while (p[n] && !isWhite(p[n]))
                n++;
            w.writeRun(p, n);
            p += n;
            if (*p)
                p++;
        }
        if (!*p)
            break;
        if (reserve != 0)
            w.put('\\');
        w.newLine();
    }
    w.setAttribute(WORKSHEET_PLAIN);
}
