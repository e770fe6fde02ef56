/*
** Errors and warnings from the kernel as text. The kernel sends the place
** of the error, a format and its values; the format's placeholders are
** filled here, with the values printed as the language writes them, so
** that an embedder sees the same message a console user would.
**
** One value may be huge (a matrix, a long sum): printing it stops at four
** lines' worth, ending in "...", so that a message stays a message. The
** text is UTF-8 and is counted, cut and wrapped by characters, never by
** bytes: half a character shows as garbage, and a line of accented or
** Greek words would break at half the width.
*/
#include <cstdio>
#include <cstring>

#include "connection/callbackcalls.h"
#include "connection/resulthandler.h"
#include "connection/stream_arguments.h"
#include "core/errors.h"
#include "core/lineprinter.h"
#include "core/longstring.h"
#include "core/numbers.h"
#include "core/utf8.h"
#include "help/text_columns.h"

namespace {

/* Where a printed value goes, and where its printing must stop. */
struct ValueText {
    char *text;
    size_t characters;  /* characters of the value so far */
    size_t limit;       /* characters a value may have; 0: any */
};

void PutValueChar(void *user, int c)
{
    ValueText *v = static_cast<ValueText *>(user);
    if (c < 0)
        return;
    /* The bytes after the first of a character are counted with it. */
    bool starts = StartsMessageCharacter(v->text, LongStringLength(v->text), c);
    v->text = AppendToString(v->text, c);
    if (!starts)
        return;
    v->characters++;
    if (v->limit == 0 || v->characters < v->limit)
        return;
    v->text = EndInEllipsis(v->text);
    userror("");   /* ends this print; the message goes on */
}

struct PrintErrorTarget {
    void *data;
};

void ReportPrintError(void *user, const char *message)
{
    if (message == nullptr || message[0] == '\0')
        return;
    CallError(ResultHandlerVector(), static_cast<PrintErrorTarget *>(user)->data, -1, message);
}

struct Printer {
    ValueText value;
    PrintErrorTarget target;
    int width;
};

void PutPrinted(void *user, int c) { PutValueChar(&static_cast<Printer *>(user)->value, c); }
void PrintedError(void *user, const char *message) { ReportPrintError(&static_cast<Printer *>(user)->target, message); }

char *AppendValue(char *text, ALGEB value, void *data)
{
    int64_t width = ResultHandlerBlock()->screenWidth;
    Printer p = {{text, 0, 0}, {data}, 0};
    /* Width 0 is no width at all, never a limit of nothing. */
    if (width > 0 && width < (int64_t)(SIZE_MAX / 8))
        p.value.limit = (size_t)width * 4;
    p.width = width > 0 && width < INT32_MAX ? (int)width : 0;
    PrintTavix(value, PutPrinted, PrintedError, p.width, PRINT_RAW_NAMES, 0, &p);
    return p.value.text;
}

bool IsNonNegativeInteger(ALGEB x)
{
    return (IsImmInt(x) && ImmValue(x) >= 0) || IsNodeOfType(x, INTPOS);
}

using streamargs::Elements;
using streamargs::TextOf;

} // namespace

char *EndInEllipsis(char *text)
{
    size_t n = LongStringLength(text);
    for (int i = 0; i < 3 && n > 0; i++) {
        n--;
        for (int k = 0; k < 3 && n > 0 && utf8Continuation((unsigned char)text[n]); k++)
            n--;
    }
    SetCharInString(text, n, '\0');
    return AppendStringToString(text, "...");
}

void OrdinalText(int64_t n, char *buffer, size_t size)
{
    int64_t r = n % 100;
    if (r < 0)
        r = -r;
    const char *suffix = "th";
    if (r == 1 || (r > 20 && r % 10 == 1))
        suffix = "st";
    else if (r == 2 || (r > 20 && r % 10 == 2))
        suffix = "nd";
    else if (r == 3 || (r > 20 && r % 10 == 3))
        suffix = "rd";
    std::snprintf(buffer, size, "%lld%s", (long long)n, suffix);
}

char *FormatErrorMessage(ALGEB arguments, const char *heading, void *data)
{
    char *text = AppendStringToString(NewLongString(), heading != nullptr ? heading : "");
    text = AppendStringToString(text, ", ");
    Elements e(arguments);
    if (e.count < 2)
        return text;
    if (!IsNonNegativeInteger(e[0])) {
        text = AppendStringToString(text, "(in ");
        text = AppendValue(text, e[0], data);
        text = AppendStringToString(text, ") ");
    }
    const char *format = TextOf(e[1]);
    const size_t values = e.count - 2;
    for (const char *p = format != nullptr ? format : ""; *p != '\0';) {
        if (*p != '%') {
            text = AppendToString(text, *p++);
            continue;
        }
        if (p[1] == '%') {
            text = AppendToString(text, '%');
            p += 2;
            continue;
        }
        const char *q = p + 1;
        bool ordinal = *q == '-';
        if (ordinal)
            q++;
        if (*q < '0' || *q > '9') {
            text = AppendToString(text, *p++);
            continue;
        }
        size_t n = 0;
        bool huge = false;
        for (; *q >= '0' && *q <= '9'; q++) {
            n = n * 10 + (size_t)(*q - '0');
            huge = huge || n > values;
        }
        if (n == 0 && !huge) {
            for (size_t i = 0; i < values; i++) {
                if (i > 0)
                    text = AppendStringToString(text, ", ");
                text = AppendValue(text, e[i + 2], data);
            }
            p = q;
            continue;
        }
        ALGEB value = huge ? 0 : e[n + 1];
        if (huge || (ordinal && !(IsImmInt(value) && ImmValue(value) >= 0))) {
            /* No such value: the placeholder stays as it was written. */
            for (; p < q; p++)
                text = AppendToString(text, *p);
            continue;
        }
        if (ordinal) {
            char buffer[32];
            OrdinalText((int64_t)ImmValue(value), buffer, sizeof buffer);
            text = AppendStringToString(text, buffer);
        } else {
            text = AppendValue(text, value, data);
        }
        p = q;
    }
    return AppendToString(text, '\n');
}

void WrapMessage(char *text, int64_t width)
{
    if (width <= 0)
        return;
    const size_t n = LongStringLength(text);
    int64_t column = 0;
    size_t lastSpace = SIZE_MAX;
    for (size_t i = 0; i < n;) {
        char c = text[i];
        if (c == '\n') {
            column = 0;
            lastSpace = i++;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f')
            lastSpace = i;
        /* A character of several bytes takes the columns the screen gives
           it (a wide one two, an accent on the letter before it none); a
           tab counts one, as it always has. */
        text_columns::Glyph g = {1, 1};
        if ((unsigned char)c >= 0x80)
            g = text_columns::glyphAt(text + i, column);
        if ((column >= width || column + g.columns > width) && lastSpace != SIZE_MAX && text[lastSpace] == ' ') {
            text[lastSpace] = '\n';
            i = lastSpace + 1;
            column = 0;
            continue;
        }
        column += g.columns;
        i += g.bytes;
    }
}
