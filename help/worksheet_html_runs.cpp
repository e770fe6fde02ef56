/*
** The HTML rendering's text: escaping, the character and paragraph styles
** (built in, and the page's own), styled runs, and fixed-width help text
** laid out as table rows.
**
** A run goes on from the text before it with nothing between: a page
** splits a word between runs whenever its style changes inside it ("sin"
** then an italic "(x)"), and a line feed between the two would be a blank
** to a browser, which showed "sin (x)".
**
** Help viewers show these pages, so page text is never written as it
** stands: even a run that keeps its bytes otherwise gets the four entities,
** or "x < y" would vanish into a tag and a page could carry a script.
**
** A fixed-width table's columns are those of the screen, as the text
** rendering counts them (help pages are UTF-8): a letter of two bytes takes
** one column and a wide character two, so a table whose lines hold accents,
** Greek or Japanese keeps each word in the column it stands in; counting
** bytes moved them into the wrong cells.
**
** The table layout looks at a column only on the lines still long enough to
** reach it, so working it out costs the length of the text, however long
** one line is; a layout that needs more boundaries than the state holds is
** dropped and the run written as ordinary text.
*/
#include <string.h>

#include <algorithm>
#include <stdio.h>

#include "core/utf8.h"
#include "help/text_columns.h"
#include "help/worksheet.h"

namespace {

using text_columns::Glyph;
using text_columns::glyphAt;

WorksheetRenderState &S = g_worksheetState;

void put(WorksheetOut out, char c)
{
    if (out.putc)
        out.putc(out.data, (unsigned char)c);
    S.column = c == '\n' ? 0 : S.column + 1;
    S.written++;
}

void putText(WorksheetOut out, const char *text)
{
    for (const char *p = text; *p; p++)
        put(out, *p);
}

/* The entity of c, or null when c stands as it is. */
const char *entity(char c)
{
    switch (c) {
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return nullptr;
    }
}

/* The continuation after a line feed, "<PROMPT>" replaced by the prompt. */
void putContinuation(WorksheetOut out, const char *continuation)
{
    static const char kPrompt[] = "<PROMPT>";
    const size_t n = sizeof kPrompt - 1;
    for (const char *p = continuation; *p;) {
        if (strncmp(p, kPrompt, n) == 0) {
            writeHTMLText(out, S.prompt ? S.prompt : "", WORKSHEET_HTML_ESCAPED, "");
            p += n;
        } else {
            put(out, *p++);
        }
    }
}

CharStyle charStyle(const char *name, const char *font, int32_t size, int32_t red, int32_t green, int32_t blue,
                    bool italic, bool bold, bool underline)
{
    CharStyle s;
    s.name = name;
    s.font = font;
    s.values[1] = size;
    s.values[2] = red;
    s.values[3] = green;
    s.values[4] = blue;
    s.values[6] = italic;
    s.values[7] = bold;
    s.values[8] = underline;
    return s;
}

struct BuiltInChar {
    int32_t number;
    CharStyle style;
};

const std::vector<BuiltInChar> &builtInCharStyles()
{
    static const std::vector<BuiltInChar> kStyles = {
        {0, charStyle("Tavix Input", "Courier", 1, 255, 0, 0, false, true, false)},
        {2, charStyle("2D Math", "Times", 1, 0, 0, 0, false, false, true)},
        {17, charStyle("Hyperlink", "", 1, 0, 128, 128, true, false, true)},
        {18, charStyle("2D Comment", "", 1, 118, 73, 104, true, false, false)},
        {19, charStyle("2D Input", "", 1, 255, 0, 0, false, true, false)},
        {20, charStyle("2D Output", "", 1, 0, 0, 255, false, false, false)},
        {21, charStyle("M Comment", "", 1, 118, 73, 104, true, false, false)},
        {22, charStyle("Help Emph", "", 1, 118, 73, 104, false, true, false)},
        {23, charStyle("Help Fix", "Courier", 1, 0, 0, 0, true, false, false)},
        {24, charStyle("Help NT", "", 1, 118, 73, 104, false, true, false)},
        {25, charStyle("Help Var", "", 1, 118, 73, 104, true, false, false)},
        {26, charStyle("Help Head", "", 1, 118, 73, 104, false, true, false)},
        {31, charStyle("Popup", "", 1, 0, 128, 128, true, false, true)},
    };
    return kStyles;
}

ParaStyle paraStyle(int32_t number, const char *name, int32_t alignment, int32_t bullet, CharStyle chars)
{
    ParaStyle s;
    s.name = name;
    s.number = number;
    s.values[0] = alignment;
    s.values[13] = bullet;
    s.chars = chars;
    return s;
}

const std::vector<ParaStyle> &builtInParaStyles()
{
    auto plain = [](const char *font, int32_t size, int32_t red, int32_t green, int32_t blue, bool italic,
                    bool bold) { return charStyle("", font, size, red, green, blue, italic, bold, false); };
    static const std::vector<ParaStyle> kStyles = {
        paraStyle(0, "Normal", 0, 0, plain("", 1, 0, 0, 0, false, false)),
        paraStyle(2, "Text Output", 1, 0, plain("Courier", 12, 0, 0, 255, false, false)),
        paraStyle(3, "Heading 1", 1, 0, plain("", 18, 0, 0, 0, false, true)),
        paraStyle(4, "Heading 2", 0, 0, plain("", 14, 0, 0, 0, false, true)),
        paraStyle(5, "Heading 3", 0, 0, plain("", 12, 0, 0, 0, true, true)),
        paraStyle(7, "Warning", 0, 0, plain("", 1, 0, 0, 255, false, false)),
        paraStyle(8, "Error", 0, 0, plain("", 1, 255, 0, 255, false, false)),
        paraStyle(11, "Tavix Output", 0, 0, plain("", 1, 0, 0, 0, false, false)),
        paraStyle(13, "Tavix Plot", 3, 0, plain("", 1, 0, 0, 0, false, false)),
        paraStyle(14, "List Item", 0, 5, plain("", 1, 0, 0, 0, false, false)),
        paraStyle(15, "Bullet Item", 0, 2, plain("", 0, 0, 0, 0, false, false)),
        paraStyle(16, "Dash Item", 0, 3, plain("", 1, 0, 0, 0, false, false)),
        paraStyle(17, "Fixed Width", 3, 0, plain("Courier", 12, 0, 0, 0, false, false)),
    };
    return kStyles;
}

const CharStyle *findCharStyle(int32_t number)
{
    if (number < 0) {
        const ParaStyle *para = worksheetParaStyle(S.paraStyle);
        return para ? &para->chars : nullptr;
    }
    auto own = S.charStyles.find(number);
    if (own != S.charStyles.end())
        return &own->second;
    for (const BuiltInChar &b : builtInCharStyles())
        if (b.number == number)
            return &b.style;
    return nullptr;
}

int32_t relativeSize(int32_t points)
{
    if (points <= 1)
        return 0;
    if (points <= 3)
        return -3;
    if (points <= 6)
        return -2;
    if (points <= 9)
        return -1;
    if (points <= 12)
        return 0;
    if (points <= 15)
        return 1;
    if (points <= 18)
        return 2;
    return 3;
}

/* Characters of UTF-8 text: an accented letter is one, however many bytes
   it takes, so a short fixed-width name in another language stays inline
   rather than becoming a preformatted block of its own. */
size_t characters(const char *text) { return utf8Characters(text, strlen(text)); }

int32_t colourByte(int32_t v) { return std::clamp(v, 0, 255); }

/* A tag's closing form: "</", the tag up to its first blank or tab, ">". */
void putClosingTags(WorksheetOut out, const std::vector<std::string> &tags)
{
    for (auto it = tags.rbegin(); it != tags.rend(); ++it) {
        putText(out, "</");
        putText(out, it->substr(0, it->find_first_of(" \t")).c_str());
        put(out, '>');
    }
}

void putOpeningTags(WorksheetOut out, const std::vector<std::string> &tags)
{
    for (const std::string &t : tags) {
        put(out, '<');
        putText(out, t.c_str());
        put(out, '>');
    }
}

} // namespace

const ParaStyle *worksheetParaStyle(int32_t number)
{
    auto own = S.paraStyles.find(number);
    if (own != S.paraStyles.end())
        return &own->second;
    for (const ParaStyle &p : builtInParaStyles())
        if (p.number == number)
            return &p;
    return nullptr;
}

void writeHTMLText(WorksheetOut out, const char *text, WorksheetHTMLKind kind, const char *continuation)
{
    for (const char *p = text; *p; p++) {
        char c = *p;
        if (kind == WORKSHEET_HTML_RAW) {
            put(out, c);
        } else if (const char *e = entity(c)) {
            putText(out, e);
        } else if (c == '\n' && kind != WORKSHEET_HTML_ENTITIES) {
            if (kind != WORKSHEET_HTML_PREFORMATTED)
                putText(out, "<br>");
            put(out, '\n');
            putContinuation(out, continuation);
        } else if ((c == ' ' || c == '\t') && kind == WORKSHEET_HTML_NONBREAKING) {
            putText(out, "&nbsp;");
        } else {
            put(out, c);
        }
    }
}

void writeStyledRun(WorksheetOut out, int32_t number, const char *text)
{
    const CharStyle *style = findCharStyle(number);
    if (!style) {
        writeHTMLText(out, text, WORKSHEET_HTML_ENTITIES, "");
        return;
    }
    std::vector<std::string> tags;
    WorksheetHTMLKind kind = WORKSHEET_HTML_ENTITIES;
    if (style->italic())
        tags.push_back("I");
    int32_t size = relativeSize(style->pointSize());
    if (S.paraStyle >= 3 && S.paraStyle <= 5) {
        /* inside the paragraph's heading, which sets size and weight */
        size = S.lastSize;
    } else if (style->bold()) {
        tags.push_back("B");
    }
    int32_t red = colourByte(style->red()), green = colourByte(style->green()), blue = colourByte(style->blue());
    int32_t colour = red << 16 | green << 8 | blue;
    char font[64];
    font[0] = '\0';
    /* black is the page's colour: every other colour is given */
    if (size != S.lastSize && colour != 0)
        snprintf(font, sizeof font, "FONT SIZE=%+d COLOR=#%02X%02X%02X", (int)size, (unsigned)red, (unsigned)green,
                 (unsigned)blue);
    else if (size != S.lastSize)
        snprintf(font, sizeof font, "FONT SIZE=%+d", (int)size);
    else if (colour != 0)
        snprintf(font, sizeof font, "FONT COLOR=#%02X%02X%02X", (unsigned)red, (unsigned)green, (unsigned)blue);
    if (font[0])
        tags.push_back(font);
    S.lastSize = size;
    S.lastColour = colour;
    if (style->font == "Courier") {
        tags.push_back("TT");
        kind = WORKSHEET_HTML_NONBREAKING;
    }
    if (style->underline())
        tags.push_back("U");
    if (number == 23) {
        if (strpbrk(text, "\n\r") || characters(text) >= 42) {
            tags.push_back("PRE");
            kind = WORKSHEET_HTML_PREFORMATTED;
        } else {
            tags.push_back("TT");
            kind = WORKSHEET_HTML_NONBREAKING;
        }
    }

    if (S.mode == WORKSHEET_HTML_HELP_PAGE && S.paraStyle == 17) {
        bool first = !S.tableReady;
        if (first) {
            worksheetTableLayout(text);
            S.tableReady = true;
        }
        if (S.tableColumns != 0) {
            S.tableColumn = writeTableRows(out, text, S.tableColumns, S.tableBoundaries, first ? 0 : S.tableColumn,
                                           false);
            return;
        }
    } else {
        S.tableReady = false;
        S.tableColumns = 0;
    }
    putOpeningTags(out, tags);
    /* the parser drops a line feed right after <PRE>, so one there keeps a
       text's own first line feed; anywhere else it would be a blank */
    if (kind == WORKSHEET_HTML_PREFORMATTED)
        put(out, '\n');
    writeHTMLText(out, text, kind, "");
    putClosingTags(out, tags);
}

void worksheetTableLayout(const char *text)
{
    /* each line as its screen columns, one byte a column: blank or not */
    struct Line {
        size_t start;
        size_t length;
    };
    std::string columns;
    std::vector<Line> lines;
    for (const char *p = text;;) {
        Line line{columns.size(), 0};
        while (*p && *p != '\n') {
            Glyph g = glyphAt(p, (int64_t)line.length);
            columns.append((size_t)g.columns, *p == ' ' ? ' ' : 'x');
            line.length += (size_t)g.columns;
            p += g.bytes;
        }
        lines.push_back(line);
        if (!*p)
            break;
        p++;
    }
    S.tableColumns = 0;
    if (text[0] == '\0' || lines.size() <= 2) {
        S.tableBoundaries[0] = 0;
        S.tableColumns = 1;
        return;
    }
    /* longest first: at column k only the first `active` lines reach k */
    std::vector<Line> byLength = lines;
    std::stable_sort(byLength.begin(), byLength.end(), [](const Line &a, const Line &b) { return a.length > b.length; });
    size_t longest = byLength[0].length;
    size_t active = byLength.size();
    std::vector<int64_t> recorded;
    for (size_t k = 0; k <= longest; k++) {
        while (active > 0 && byLength[active - 1].length <= k)
            active--;
        size_t neither = 0;
        for (size_t i = 0; i < active && neither < 2; i++)
            if (columns[byLength[i].start + k] != ' ')
                neither++;
        if (neither == 0) {
            if (recorded.size() == (size_t)WORKSHEET_TABLE_BOUNDARIES)
                return;   /* more gaps than the layout holds: no table */
            recorded.push_back((int64_t)k);
        } else if (neither == 1 && lines.size() > 10 && !recorded.empty() && recorded.back() == (int64_t)k - 1) {
            recorded.pop_back();
        }
    }
    /* runs of consecutive positions, each kept as its last; the last run,
       where every line has ended, is no boundary */
    std::vector<int64_t> ends;
    for (size_t i = 0; i < recorded.size(); i++)
        if (i + 1 == recorded.size() || recorded[i + 1] != recorded[i] + 1)
            ends.push_back(recorded[i]);
    S.tableColumns = (int32_t)ends.size() - 1;
    for (int32_t i = 0; i < S.tableColumns; i++)
        S.tableBoundaries[i] = (int32_t)ends[(size_t)i];
}

int64_t writeTableRows(WorksheetOut out, const char *text, int32_t count, const int32_t *boundaries,
                       int64_t startColumn, bool close)
{
    put(out, '\n');
    int64_t last = count > 0 ? boundaries[count - 1] : 0;
    bool firstLine = true;
    int64_t reached = startColumn;
    const char *line = text;
    while (*line) {
        const char *q = line;
        while (*q == ' ')
            q++;
        const int64_t start = firstLine ? startColumn : 0;
        int64_t indent = (q - line) + start;
        bool rows = count > 0 && indent < last;
        int32_t next = 0;
        int64_t j = 0;   /* the screen column within the line */
        const char *p = line;
        while (*p) {
            if (*p == '\n') {
                if (count < 2)
                    putText(out, "<BR>");
                p++;
                break;
            }
            Glyph g = glyphAt(p, start + j);
            if (rows) {
                if (p == line) {
                    if (!firstLine)
                        putText(out, "</TD>\n</TR>\n");
                    putText(out, "<TR VALIGN=\"TOP\">\n<TD>");
                    /* the row's first cell stands for a boundary at 0 */
                    if (boundaries[0] == 0)
                        next = 1;
                }
                /* a mark drawn on the character before it stays in its cell */
                while (g.columns > 0 && next < count && j >= boundaries[next]) {
                    putText(out, "</TD>\n<TD>");
                    next++;
                }
            }
            std::string c(p, g.bytes);
            writeHTMLText(out, c.c_str(), WORKSHEET_HTML_ESCAPED, "");
            j += g.columns;
            p += g.bytes;
        }
        reached = start + j;
        firstLine = false;
        line = p;
        if (*line == '\0' && p > text && p[-1] == '\n')
            reached = 0;
    }
    if (close)
        putText(out, "</TD></TR>");
    put(out, '\n');
    return reached;
}
