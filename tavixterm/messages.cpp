/*
** The message formatter. Each argument is printed by the line printer into
** the message itself, one character at a time through msgAppendChar, which
** counts and cuts; the cut abandons the print through the printer's error
** path with an empty message, which msgPrintError lets pass silently.
*/
#include "tavixterm/messages.h"

#include <limits.h>
#include <stdio.h>

#include "connection/ifvars.h"
#include "connection/resulthandler.h"
#include "core/errors.h"
#include "core/lineprinter.h"
#include "core/longstring.h"
#include "core/uniquetab.h"
#include "tavixterm/state.h"
#include "tavixterm/stream_output.h"

namespace {

/* Elements of a payload: a lone expression is a sequence of one. */
struct Payload {
    ALGEB seq;
    int64_t count;
    explicit Payload(ALGEB x)
        : seq(x), count(IsNodeOfType(x, EXPSEQ) ? (int64_t)DAGLength(x) - 1 : x != 0 ? 1 : 0)
    {
    }
    /* Element i, from 1. */
    ALGEB operator[](int64_t i) const { return IsNodeOfType(seq, EXPSEQ) ? DAGElem(seq, (size_t)i) : seq; }
};

void append(MessageText *m, const char *text)
{
    m->text = AppendStringToString(m->text, text);
}

/* The printer's options for an argument: raw text for strings, names and
   calls of the empty name, unless quoted is asked for strings and names. */
int print_options(ALGEB x, bool quoted)
{
    if (IsNodeOfType(x, STRING) || IsNodeOfType(x, NAME))
        return quoted ? 0 : PRINT_RAW_NAMES;
    if (IsNodeOfType(x, FUNCTION)) {
        ALGEB head = DAGElem(x, 1);
        if (IsNodeOfType(head, NAME) && NodeText(head)[0] == '\0')
            return PRINT_RAW_NAMES;
    }
    return PRINT_UNQUOTED_TOP;
}

void print_value(MessageText *m, ALGEB x, int options, int startCount)
{
    m->argumentCount = startCount;
    m->interruptible = !ttyInterrupted;
    PrintTavix(x, msgAppendChar, msgPrintError, INT_MAX, options, 0, m);
}

void print_argument(MessageText *m, ALGEB x, bool quoted)
{
    print_value(m, x, print_options(x, quoted), 0);
}

/* Arguments first..last, separated by ", ". */
void print_range(MessageText *m, const Payload &p, int64_t first, int64_t last, bool quoted)
{
    for (int64_t i = first; i <= last; i++) {
        if (i > first)
            append(m, ", ");
        print_argument(m, p[i + 2], quoted);
    }
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

/* Reads a number of one or more digits at *q (moving past it) that is at
   most limit; false when there is none or it grows past limit. */
bool read_number(const char **q, int64_t limit, int64_t *n)
{
    if (!is_digit(**q))
        return false;
    *n = 0;
    for (; is_digit(**q); (*q)++) {
        *n = *n * 10 + (**q - '0');
        if (*n > limit)
            return false;
    }
    return true;
}

void append_ordinal(MessageText *m, ALGEB x)
{
    if (IsImmInt(x) && ImmValue(x) >= 0) {
        char buffer[32];
        OrdinalText((int64_t)ImmValue(x), buffer, sizeof buffer);
        append(m, buffer);
        return;
    }
    print_value(m, x, print_options(x, false), 3);
    append(m, "-th");
}

/* The "{" forms after "%{" at q; the end of the form, or null when it is
   none of them. */
const char *brace_form(MessageText *m, const Payload &p, int64_t count, const char *q)
{
    bool quoted = *q == '+';
    if (quoted)
        q++;
    int64_t n;
    if (!read_number(&q, count, &n) || n < 1)
        return nullptr;
    if (q[0] == '.' && q[1] == '.' && q[2] == '}') {
        print_range(m, p, n, count, quoted);
        return q + 3;
    }
    if (quoted || *q != '|')
        return nullptr;
    const char *bars[3];
    int found = 0;
    const char *end = q;
    for (; *end != '\0' && *end != '}'; end++)
        if (*end == '|' && found < 3)
            bars[found++] = end;
    if (*end != '}' || found < 3)
        return nullptr;
    ALGEB selector = p[n + 2];
    const char *from = bars[2] + 1, *to = end;
    if (selector == ImmInt(0)) {
        from = bars[0] + 1;
        to = bars[1];
    } else if (selector == ImmInt(1)) {
        from = bars[1] + 1;
        to = bars[2];
    }
    for (; from < to; from++)
        m->text = AppendToString(m->text, (unsigned char)*from);
    return end + 1;
}

/* The placeholder after the "%" at p; the end of it, or null when the "%"
   is plain text. */
const char *placeholder(MessageText *m, const Payload &p, int64_t count, const char *p1)
{
    const char *q = p1;
    int64_t n;
    switch (*q) {
    case '%':
        append(m, "%");
        return q + 1;
    case '{':
        return brace_form(m, p, count, q + 1);
    case '+':
    case '-': {
        char sign = *q++;
        if (!read_number(&q, count, &n))
            return nullptr;
        if (n == 0 || sign == '+') {
            if (n == 0 && count == 0)
                append(m, "()");
            else if (n == 0)
                print_range(m, p, 1, count, sign == '+');
            else
                print_argument(m, p[n + 2], true);
        } else {
            append_ordinal(m, p[n + 2]);
        }
        return q;
    }
    default:
        if (!read_number(&q, count, &n))
            return nullptr;
        if (n == 0 && count == 0)
            append(m, "()");
        else if (n == 0)
            print_range(m, p, 1, count, false);
        else
            print_argument(m, p[n + 2], false);
        return q;
    }
}

bool non_negative_integer(ALGEB x)
{
    return (IsImmInt(x) && ImmValue(x) >= 0) || IsNodeOfType(x, INTPOS);
}

} // namespace

extern "C" void msgInit(MessageText *message)
{
    message->text = NewLongString();
    message->argumentCount = 0;
    message->cap = 1;
    message->interruptible = 1;
}

extern "C" void formatMessage(MessageText *m, ALGEB payload, const char *prefix)
{
    if (prefix != nullptr) {
        append(m, prefix);
        append(m, ", ");
    }
    Payload p(payload);
    if (p.count < 2)
        return;
    if (!non_negative_integer(p[1])) {
        append(m, "(in ");
        print_value(m, p[1], PRINT_UNQUOTED_TOP, 0);
        append(m, ") ");
    }
    ALGEB t = p[2];
    const char *s = IsNodeOfType(t, STRING) || IsNodeOfType(t, NAME) ? NodeText(t) : "";
    const int64_t count = p.count - 2;
    while (*s != '\0') {
        if (*s == '%') {
            if (const char *next = placeholder(m, p, count, s + 1)) {
                s = next;
                continue;
            }
        }
        m->text = AppendToString(m->text, (unsigned char)*s++);
    }
    append(m, "\n");
}

std::string msgLiteralTemplate(const char *text)
{
    std::string out;
    for (const char *p = text != nullptr ? text : ""; *p != '\0'; p++) {
        out += *p;
        if (*p == '%')
            out += '%';
    }
    return out;
}

extern "C" void msgWrap(MessageText *message, int64_t width)
{
    WrapMessage(message->text, width);
}

extern "C" void msgDispose(MessageText *message)
{
    DisposeString(message->text);
    message->text = nullptr;
}

extern "C" void msgAppendChar(void *data, int ch)
{
    MessageText *m = static_cast<MessageText *>(data);
    int64_t width = defaultLumoVariables.screenWidth;
    /* The bytes after the first of a UTF-8 character go with it uncounted,
       so that the cut falls between characters. */
    bool following = ch >= 0 && !StartsMessageCharacter(m->text, LongStringLength(m->text), ch);
    bool full = m->cap && width > 0 && width <= INT_MAX / 4 && m->argumentCount >= 4 * width;
    if (!following && (full || (m->interruptible && ttyInterrupted))) {
        m->text = EndInEllipsis(m->text);
        userror("");
        return;
    }
    if (!following)
        m->argumentCount++;
    m->text = AppendToString(m->text, ch);
}

extern "C" void msgPrintError(void *, const char *text)
{
    if (text == nullptr || text[0] == '\0')
        return;
    ttyShowMessage(nullptr, 3, text);
}
