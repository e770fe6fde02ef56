/*
** Reading classic worksheets: bytes from the source, integer and string
** fields, skipping, and the object list that dispatches through the tag
** table.
**
** The source is read strictly forward with no way back, so every rule here
** is decided on the byte in hand: the byte that ends an integer is used up
** (a "}" there still closes the object), and a malformed octal escape ends
** its string on the byte that broke it. Once the source reports the end it
** is not asked again, so a source need not keep answering after its end.
**
** Skipping counts braces instead of recursing, so a page of a million "{"
** costs no stack; only object lists recurse (a SECT reads the objects inside
** it), and those are counted against WORKSHEET_MAX_NESTING.
*/
#include <string.h>

#include "core/errors.h"
#include "core/longstring.h"
#include "help/worksheet.h"

WorksheetRenderState g_worksheetState;

namespace {

constexpr int END = -1;

bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isOctal(int c) { return c >= '0' && c <= '7'; }
bool isTagEnd(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

/* Counts an object list open for as long as it is read. */
class NestingScope {
public:
    NestingScope()
    {
        if (g_worksheetState.nesting >= WORKSHEET_MAX_NESTING)
            worksheetFormatError("worksheet objects nested too deeply");
        g_worksheetState.nesting++;
    }
    ~NestingScope() { g_worksheetState.nesting--; }
    NestingScope(const NestingScope &) = delete;
    NestingScope &operator=(const NestingScope &) = delete;
};

/* The handler of tag in the rows of the current mode, or null. */
WorksheetHandler lookupTag(const char *tag)
{
    int html = g_worksheetState.mode != WORKSHEET_TEXT;
    for (size_t i = 0; i < g_worksheetTags.count; i++) {
        const WorksheetTagRow &row = g_worksheetTags.rows[i];
        if (row.html == html && strcmp(row.tag, tag) == 0)
            return row.handler;
    }
    return nullptr;
}

/* Reads a tag after its "{". A tag longer than WORKSHEET_TAG_MAX gives the
   empty text, which no row has, after reading one byte more than counts. */
void readTag(WorksheetSource source, void *data, char (&tag)[WORKSHEET_TAG_MAX + 1])
{
    size_t n = 0;
    for (;;) {
        int c = worksheetNextByte(source, data);
        if (c == END || isTagEnd(c))
            break;
        if (c == '}') {
            g_worksheetState.objectClosed = true;
            break;
        }
        if (n == WORKSHEET_TAG_MAX) {
            n = 0;
            break;
        }
        tag[n++] = (char)c;
    }
    tag[n] = '\0';
}

} // namespace

void worksheetFormatError(const char *message)
{
    userror(message);
    throw WorksheetStop{};
}

void worksheetBeginRendering(int32_t mode, int64_t width, const char *linkPrefix, const char *linkSuffix)
{
    if (g_worksheetState.prompt)
        DisposeString(g_worksheetState.prompt);
    g_worksheetState = WorksheetRenderState{};
    g_worksheetState.mode = mode;
    g_worksheetState.width = width <= 0 ? WORKSHEET_UNLIMITED_WIDTH : width > INT32_MAX ? INT32_MAX : (int32_t)width;
    g_worksheetState.linkPrefix = linkPrefix ? linkPrefix : "";
    g_worksheetState.linkSuffix = linkSuffix ? linkSuffix : "";
    g_worksheetState.beforeFirstName = true;
    g_worksheetState.suppressBlankLine = true;
    /* the page opens as a section does */
    g_worksheetState.sectionStart = true;
}

int worksheetNextByte(WorksheetSource source, void *data)
{
    if (g_worksheetState.sourceEnded)
        return END;
    int c = source(data);
    if (c == 0 || c == -1 || (c & 0xFF) == 0) {
        g_worksheetState.sourceEnded = true;
        return END;
    }
    return c & 0xFF;
}

bool worksheetReadInteger(WorksheetSource source, void *data, int32_t *value)
{
    if (g_worksheetState.objectClosed)
        return false;
    int c;
    do {
        c = worksheetNextByte(source, data);
        if (c == END)
            return false;
        if (c == '}') {
            g_worksheetState.objectClosed = true;
            return false;
        }
    } while (c != '-' && !isDigit(c));
    bool negative = c == '-';
    if (negative)
        c = worksheetNextByte(source, data);
    /* the magnitude saturates one past INT32_MAX, so INT32_MIN stays exact */
    const int64_t limit = (int64_t)INT32_MAX + 1;
    int64_t magnitude = 0;
    for (; isDigit(c); c = worksheetNextByte(source, data)) {
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit)
            magnitude = limit;
    }
    if (c == '}')
        g_worksheetState.objectClosed = true;
    int64_t v = negative ? -magnitude : magnitude;
    *value = v > INT32_MAX ? INT32_MAX : (int32_t)v;
    return true;
}

bool worksheetFindString(WorksheetSource source, void *data) { return worksheetSeek(source, data, '"'); }

bool worksheetSeek(WorksheetSource source, void *data, int wanted)
{
    if (g_worksheetState.objectClosed)
        return false;
    for (;;) {
        int c = worksheetNextByte(source, data);
        if (c == END)
            return false;
        if (c == wanted)
            return true;
        if (c == '}') {
            g_worksheetState.objectClosed = true;
            return false;
        }
    }
}

int WorksheetStringReader::next()
{
    while (!done) {
        int c = worksheetNextByte(source, data);
        if (c == END || c == '"')
            break;
        if (c == '\n' || c == '\r')
            continue;
        if (c != '\\')
            return c;
        c = worksheetNextByte(source, data);
        if (c == END)
            break;
        if (c == '+')
            continue;
        if (c == 'n')
            return '\n';
        if (!isOctal(c))
            return c;
        int second = worksheetNextByte(source, data);
        if (!isOctal(second))
            break;
        int third = worksheetNextByte(source, data);
        if (!isOctal(third))
            break;
        int byte = ((c - '0') * 64 + (second - '0') * 8 + (third - '0')) & 0xFF;
        /* a NUL would end the decoded text wherever it is read as a C
           string, losing everything after it; it shows nothing anyway */
        if (byte != 0)
            return byte;
    }
    done = true;
    return END;
}

void WorksheetStringReader::drain()
{
    while (next() != END) {
    }
}

char *readWorksheetString(WorksheetSource source, int keep, void *data)
{
    WorksheetStringReader reader{source, data, false};
    if (!keep) {
        reader.drain();
        return nullptr;
    }
    char *text = NewLongString();
    for (int c; (c = reader.next()) != END;)
        text = AppendToString(text, c);
    return text;
}

char *worksheetReadStringField(WorksheetSource source, void *data)
{
    return worksheetFindString(source, data) ? readWorksheetString(source, 1, data) : nullptr;
}

void skipWorksheetObject(WorksheetSource source, void *data)
{
    if (g_worksheetState.objectClosed) {
        g_worksheetState.objectClosed = false;
        return;
    }
    size_t depth = 0;
    for (;;) {
        int c = worksheetNextByte(source, data);
        if (c == END)
            return;
        if (c == '\\') {
            if (worksheetNextByte(source, data) == END)
                return;
        } else if (c == '"') {
            readWorksheetString(source, 0, data);
        } else if (c == '{') {
            depth++;
        } else if (c == '}') {
            if (depth == 0)
                return;
            depth--;
        }
    }
}

void readWorksheetObjects(const char *section, WorksheetSource source, WorksheetCharProc putc,
                          WorksheetAttribProc attrib, void *data)
{
    if (g_worksheetState.objectClosed)
        return;
    NestingScope scope;
    for (;;) {
        int c = worksheetNextByte(source, data);
        if (c == END)
            return;
        if (c == '}') {
            g_worksheetState.objectClosed = true;
            return;
        }
        if (c != '{')
            continue;
        char tag[WORKSHEET_TAG_MAX + 1];
        readTag(source, data, tag);
        if (WorksheetHandler handler = lookupTag(tag))
            handler(section, source, putc, attrib, data);
        skipWorksheetObject(source, data);
    }
}

WorksheetText::~WorksheetText()
{
    if (text_)
        DisposeString(text_);
}
