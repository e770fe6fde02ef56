/*
** The line wrapper of the worksheet renderers.
**
** Text is written piece by piece from the column the previous piece reached
** (g_worksheetState.column), so runs of different attributes share lines.
** Each step looks ahead no further than the room left on the line, which
** keeps a megabyte without a blank linear, and every step writes or drops at
** least one character or ends a line that holds more than its indent, so no
** text makes it loop. A line holds at most `room` columns: a piece that fits
** exactly is written, not moved.
**
** Columns are those of the screen, since help pages are UTF-8: a character
** of several bytes takes one column, an East Asian wide character or emoji
** two, a combining mark none, and a tab reaches the next multiple of eight.
** Counting bytes instead broke accented lines early and let tabs push lines
** past the right edge.
** Scripts of wide characters are written without blanks between words, so a
** line may also break between two characters when one of them is wide; a
** paragraph of them would otherwise be one word, and run past the edge.
**
** A line broken with a reserve is an input line that a reader may type back,
** and the backslash that ends it joins it to the next with nothing between:
** the blank it was broken at stays in front of the backslash (it needs its
** column), or "one two" would come back as "onetwo".
*/
#include <string.h>

#include "help/text_columns.h"
#include "help/worksheet.h"

namespace {

using text_columns::Glyph;
using text_columns::columnsOf;
using text_columns::glyphAt;

bool isBlank(char c) { return c == ' '; }
bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

/* A character two columns wide: East Asian scripts and emoji, written
   without blanks between words, so a line may break on either side of one
   (a tab's columns depend on where it stands: it is not one). */
bool isWideGlyph(const char *p, const Glyph &g) { return g.columns == 2 && *p != '\t'; }

struct Writer {
    WorksheetCharProc putc;
    WorksheetAttribProc attrib;
    void *data;
    const char *indent;
    int64_t indentColumns;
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
        setAttribute(WORKSHEET_PLAIN);
        write(indent, strlen(indent));
        g_worksheetState.column = indentColumns;
        setAttribute(attribute);
    }
    /* n bytes of whole characters, of which none ends a line except
       perhaps the last. */
    void writeRun(const char *p, size_t n) const
    {
        for (size_t i = 0; i < n;) {
            if (p[i] == '\n') {
                newLine();
                i++;
                continue;
            }
            Glyph g = glyphAt(p + i, g_worksheetState.column);
            if (g.bytes > n - i)
                g.bytes = n - i;
            write(p + i, g.bytes);
            g_worksheetState.column += g.columns;
            i += g.bytes;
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
    Writer w{putc, attrib, data, indent, columnsOf(indent), attrib ? attribute : 0};
    w.setAttribute(attribute);
    const char *p = text ? text : "";
    while (*p) {
        int64_t room = width - g_worksheetState.column - reserve;
        /* over: where the first character that does not fit begins; wide:
           the last place before it where a line may break between
           characters, next to a wide one */
        size_t over = 0, wide = 0;
        if (room > 0) {
            /* the rest fits when a line feed or the end comes before the
               room is used up (a line feed takes no column) */
            int64_t used = g_worksheetState.column;
            bool afterWide = false;
            while (p[over] && p[over] != '\n') {
                Glyph g = glyphAt(p + over, used);
                bool isWide = isWideGlyph(p + over, g);
                if (over > 0 && (isWide || afterWide) && !isWhite(p[over]) && !isWhite(p[over - 1]))
                    wide = over;
                if (used + g.columns - g_worksheetState.column > room)
                    break;
                used += g.columns;
                over += g.bytes;
                afterWide = isWide;
            }
            if (p[over] == '\n' || p[over] == '\0') {
                size_t n = over + (p[over] == '\n');
                w.writeRun(p, n);
                p += n;
                continue;
            }
        }
        /* the last blank at over or before it; at 0 alone with no room. A
           blank kept for a reserve must fit itself. */
        size_t last = reserve != 0 && over > 0 ? over - 1 : over;
        size_t blank = 0;
        for (size_t i = last; i >= 1; i--)
            if (isBlank(p[i])) {
                blank = i;
                break;
            }
        if (wide > blank) {
            /* between wide characters, which stand without blanks */
            w.writeRun(p, wide);
            p += wide;
        } else if (blank >= 1) {
            w.writeRun(p, reserve != 0 ? blank + 1 : blank);
            p += blank + 1;
        } else if (g_worksheetState.column <= w.indentColumns) {
            /* a word longer than the line: whole, where nothing precedes
               it; a wide character alone */
            size_t n = 0;
            bool afterWide = false;
            while (p[n] && !isWhite(p[n])) {
                Glyph g = glyphAt(p + n, 0);
                bool isWide = isWideGlyph(p + n, g);
                if (n > 0 && (isWide || afterWide))
                    break;
                n += g.bytes;
                afterWide = isWide;
            }
            w.writeRun(p, n);
            p += n;
            if (*p == '\n') {
                /* the text's own line end: no backslash joins it away */
                w.writeRun(p, 1);
                p++;
                continue;
            }
            if (isWhite(*p)) {
                if (reserve != 0)
                    w.writeRun(p, 1);
                p++;
            }
        }
        if (!*p)
            break;
        if (reserve != 0)
            w.put('\\');
        w.newLine();
    }
    w.setAttribute(WORKSHEET_PLAIN);
}
