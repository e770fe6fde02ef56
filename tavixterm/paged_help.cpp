/*
** Help pages as the kernel sends them in CHAR "pagedhelp" text, drawn
** through the pager with their small markup: "=" headings, "* " bullets,
** "> " and "DBG>" examples, and the two kinds of page that say something
** went wrong ("Help error, ", "No exact matches found").
**
** The markup is read a line at a time from the text itself, so nothing is
** copied. Colour switches are left to ttySetColour, which makes them only
** when colour output is on; the caller's colour flag decides instead
** whether headings are underlined, as it saw colour output when the page
** arrived.
*/
#include "tavixterm/pager.h"

#include <string.h>

#include "connection/colours.h"
#include "help/text_columns.h"
#include "tavixterm/stream_output.h"

namespace {

const int SLOT_EXAMPLE_PROMPT = 6;
const int SLOT_EXAMPLE = TTY_SLOT_DEBUGGER;

struct Page {
    void *context;
    int colour;

    void put(char c) const { pagerPutChar(context, (unsigned char)c); }
    void put(const char *from, const char *to) const
    {
        for (; from < to; from++)
            put(*from);
    }
    void slot(int n) const { ttySetColour(context, n); }
};

bool starts(const char *text, const char *head)
{
    return strncmp(text, head, strlen(head)) == 0;
}

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

const char *line_end(const char *line)
{
    const char *end = strchr(line, '\n');
    return end != nullptr ? end : line + strlen(line);
}

/* The end of a line and past its line feed. */
const char *next_line(const char *end)
{
    return *end == '\n' ? end + 1 : end;
}

/* Columns as the screen shows them (a wide character takes two), so an
   underline is as long as the heading looks. */
size_t columns(const char *from, const char *to)
{
    return (size_t)text_columns::columnsOf(from, (size_t)(to - from));
}

void heading(const Page &p, const char *line, const char *end)
{
    int n = 0;
    while (line + n < end && line[n] == '=')
        n++;
    const char *text = line + n;
    const char *stop = end;
    while (stop > text && stop[-1] == '=')
        stop--;
    if (n > 3) {
        p.put(text, stop);
        return;
    }
    static const int slots[] = {COLOUR_BOLD_UNDERLINED, 4, 3};
    static const char underline[] = {'=', '-', '.'};
    p.slot(slots[n - 1]);
    p.put(text, stop);
    p.slot(TTY_SLOT_NORMAL);
    if (!p.colour) {
        p.put('\n');
        for (size_t i = columns(text, stop); i > 0; i--)
            p.put(underline[n - 1]);
    }
}

/* One line of an ordinary page, its line feed excluded. */
void render_line(const Page &p, const char *line, const char *end)
{
    if (starts(line, "* ") || starts(line, "  * ")) {
        const char *star = strchr(line, '*');
        p.put(line, star);
        p.slot(TTY_SLOT_KEYWORD);
        p.put('*');
        p.slot(TTY_SLOT_NORMAL);
        p.put(star + 1, end);
    } else if (starts(line, "> ") || starts(line, "DBG>")) {
        const char *mark = strchr(line, '>') + 1;
        p.slot(SLOT_EXAMPLE_PROMPT);
        p.put(line, mark);
        p.slot(SLOT_EXAMPLE);
        p.put(mark, end);
        p.slot(TTY_SLOT_NORMAL);
    } else if (*line == '=') {
        heading(p, line, end);
    } else {
        p.put(line, end);
    }
}

void render(const Page &p, const char *text)
{
    while (*text != '\0') {
        const char *end = line_end(text);
        render_line(p, text, end);
        if (*end == '\n')
            p.put('\n');
        text = next_line(end);
    }
}

/* The first line of "No exact matches found": each "?#number" keeps its
   "?#" and shows the number up to the ")" in the keyword colour. */
void no_match_head(const Page &p, const char *line, const char *end)
{
    bool number = false;
    for (const char *c = line; c < end; c++) {
        if (p.colour && !number && c[0] == '?' && c + 2 < end && c[1] == '#' && digit(c[2])) {
            p.put('?');
            p.put('#');
            p.slot(TTY_SLOT_KEYWORD);
            number = true;
            c++;
            continue;
        }
        if (number && *c == ')') {
            p.slot(TTY_SLOT_WARNING);
            number = false;
        }
        p.put(*c);
    }
    p.slot(TTY_SLOT_NORMAL);
}

/* The lines after it: a numbered line shows its number in the keyword
   colour, up to the first ".". */
void no_match_rest(const Page &p, const char *text)
{
    while (*text != '\0') {
        const char *end = line_end(text);
        if (digit(text[0]) || (text[0] == ' ' && digit(text[1]))) {
            const char *dot = static_cast<const char *>(memchr(text, '.', (size_t)(end - text)));
            const char *split = dot != nullptr ? dot : end;
            p.slot(TTY_SLOT_KEYWORD);
            p.put(text, split);
            p.slot(TTY_SLOT_NORMAL);
            p.put(split, end);
        } else {
            render_line(p, text, end);
        }
        if (*end == '\n')
            p.put('\n');
        text = next_line(end);
    }
}

} // namespace

extern "C" void ttyPagedHelp(const char *text, int colour, void *context)
{
    Page p{context, colour != 0};
    while (*text == '\n')
        text++;
    if (starts(text, "Help error, ")) {
        p.slot(TTY_SLOT_ERROR);
        pagerLineReset(context);
        const char *end = line_end(text);
        p.put(text, end);
        p.slot(TTY_SLOT_NORMAL);
        if (*end == '\n')
            p.put('\n');
        render(p, next_line(end));
    } else if (starts(text, "No exact matches found")) {
        p.put('\n');
        p.slot(TTY_SLOT_WARNING);
        pagerLineReset(context);
        const char *end = line_end(text);
        no_match_head(p, text, end);
        if (*end == '\n')
            p.put('\n');
        no_match_rest(p, next_line(end));
    } else {
        p.put('\n');
        pagerLineReset(context);
        render(p, text);
    }
    p.put('\n');
}
