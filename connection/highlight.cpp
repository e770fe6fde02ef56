#include "connection/highlight.h"

#include <string.h>

#include "connection/colours.h"
#include "core/reserved.h"
#include "core/tokens.h"

/* Longest name the keyword lookups look at. */
enum { HL_NAME_MAX = 39 };

/* The lexer reads every byte of a character beyond ASCII as a letter of a
   name; so does the highlighter, or a keyword would show at the start of a
   longer name ("for" in a name that goes on with an accented letter). */
static bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (unsigned char)c >= 0x80;
}
static bool isDigit(char c) { return c >= '0' && c <= '9'; }
static bool isNameChar(char c) { return isLetter(c) || isDigit(c) || c == '_'; }

/* Lines the front end handles itself (help, shell escapes, history and the
   preprocessor) are coloured as a whole; -1 when the line is ordinary. */
static int wholeLineClass(const char *line, int length)
{
    if (length == 1 && (line[0] == '?' || line[0] == '!'))
        return COLOUR_SYSTEM;
    if (length >= 2 && line[0] == '?')
        return COLOUR_SYSTEM;
    if (length >= 2 && line[0] == '!')
        return line[1] == '!' ? COLOUR_PROMPT : COLOUR_SYSTEM;
    if (length >= 5 && line[0] == '$') {
        static const char *const directives[] = {"define", "undef", "ifdef", "ifndef", "elif",
                                                 "else",   "endif", "include", "file"};
        for (const char *d : directives) {
            size_t n = strlen(d);
            if ((size_t)length >= n + 1 && memcmp(line + 1, d, n) == 0)
                return COLOUR_PROMPT;
        }
    }
    return -1;
}

static int keywordClass(int kind)
{
    switch (kind) {
    case TK_BREAK: case TK_NEXT: case TK_RETURN: case TK_DONE:
        return COLOUR_INTERRUPTION;
    case TK_CATCH: case TK_ERROR: case TK_FINALLY: case TK_TRY:
        return COLOUR_EXCEPTION;
    case TK_DESCRIPTION: case TK_EXPORT: case TK_GLOBAL: case TK_LOCAL: case TK_OPTION:
        return COLOUR_DECLARATION;
    default:
        return COLOUR_KEYWORD;
    }
}

/* The class of the name line[from, to): keywords and special names by their
   text, other names as variables unless a call's "(" or the line end
   follows, which keeps the default. */
static int nameClass(const char *line, int from, int to, int length, int defaultClass)
{
    if (to - from <= HL_NAME_MAX) {
        char text[HL_NAME_MAX + 1];
        memcpy(text, line + from, (size_t)(to - from));
        text[to - from] = '\0';
        if (int kind = LookUpReservedWord(text))
            return keywordClass(kind);
        if (IsSpecialName(text))
            return COLOUR_SPECIAL_NAME;
    }
    if (to >= length || line[to] == '(')
        return defaultClass;
    return COLOUR_VARIABLE;
}

/* Scans a string or quoted name from i; returns the index after its closing
   quote, or length when the line ends inside it. Backslashes are counted
   from the scan's start, so an escape cannot reach back into the line
   before. */
static int scanQuoted(const char *line, int i, int length, char quote, char cls, char *classes,
                      bool *closed)
{
    int backslashes = 0;
    for (; i < length; i++) {
        char c = line[i];
        classes[i] = cls;
        if (c == quote && backslashes % 2 == 0) {
            if (i + 1 < length && line[i + 1] == quote) {
                classes[++i] = cls;   /* a doubled quote stands for one */
                continue;
            }
            *closed = true;
            return i + 1;
        }
        backslashes = c == '\\' ? backslashes + 1 : 0;
    }
    *closed = false;
    return length;
}

int HighlightLine(const char *line, char *classes, int defaultClass, int length, int startState)
{
    if (classes == nullptr)
        return startState;
    if (line == nullptr)
        length = 0;
    else if (length < 0)
        length = (int)strlen(line);
    int state = startState >= HL_NORMAL && startState <= HL_COMMENT ? startState : HL_NORMAL;
    char def = (char)defaultClass;

    int whole = length > 0 ? wholeLineClass(line, length) : -1;
    if (whole >= 0) {
        memset(classes, whole, (size_t)length + 1);
        /* The state goes on past a line the front end handles, except a
           line comment's, which no line carries into the next. */
        return state == HL_LINE_COMMENT ? HL_NORMAL : state;
    }
    memset(classes, def, (size_t)length + 1);

    int i = 0;
    int commentFrom = 0;   /* first index whose "*" may close a comment */
    while (i < length) {
        switch (state) {
        case HL_STRING:
        case HL_QUOTED_NAME: {
            bool closed;
            char quote = state == HL_STRING ? '"' : '`';
            char cls = state == HL_STRING ? COLOUR_STRING : COLOUR_SPECIAL_NAME;
            i = scanQuoted(line, i, length, quote, cls, classes, &closed);
            if (closed)
                state = HL_NORMAL;
            break;
        }
        case HL_COMMENT:
            for (; i < length; i++) {
                classes[i] = COLOUR_COMMENT;
                if (line[i] == '*' && i >= commentFrom && i + 1 < length && line[i + 1] == ')') {
                    classes[i + 1] = COLOUR_COMMENT;
                    i += 2;
                    state = HL_NORMAL;
                    break;
                }
            }
            break;
        case HL_LINE_COMMENT:
            for (; i < length && line[i] != '\n'; i++)
                classes[i] = COLOUR_COMMENT;
            state = HL_NORMAL;
            break;
        case HL_NAME: {
            int from = i;
            while (i < length && isNameChar(line[i]))
                i++;
            memset(classes + from, nameClass(line, from, i, length, defaultClass), (size_t)(i - from));
            if (i < length)
                state = HL_NORMAL;
            break;
        }
        default: {
            char c = line[i];
            if (c == '"') {
                classes[i++] = COLOUR_STRING;
                state = HL_STRING;
            } else if (c == '`') {
                classes[i++] = COLOUR_SPECIAL_NAME;
                state = HL_QUOTED_NAME;
            } else if (c == '#') {
                state = HL_LINE_COMMENT;
            } else if (c == '(' && i + 1 < length && line[i + 1] == '*') {
                classes[i] = classes[i + 1] = COLOUR_COMMENT;
                i += 2;
                commentFrom = i;   /* the "*" of "(*" does not close it: "(*)" */
                state = HL_COMMENT;
            } else if (isLetter(c) || c == '_') {
                state = HL_NAME;
            } else {
                i++;
            }
            break;
        }
        }
    }
    switch (state) {
    case HL_STRING: classes[length] = COLOUR_STRING; return HL_STRING;
    case HL_QUOTED_NAME: classes[length] = COLOUR_SPECIAL_NAME; return HL_QUOTED_NAME;
    case HL_COMMENT: classes[length] = COLOUR_COMMENT; return HL_COMMENT;
    case HL_NAME: return HL_NAME;
    default: return HL_NORMAL;
    }
}
