/*
** The line printer: entry points, tokens, quoting, sequences, binding levels
** and the nodes that print by a fixed pattern.
**
** The printer never changes the nodes it is given, not even for the
** duration of a sub-print: where the text needs a changed node (a negated
** exponent, a name without its trailing tildes) it prints a copy or a
** shortened text instead. An error part-way through therefore leaves the
** caller's expression exactly as it was.
*/
#include "core/lineprinter.h"

#include <stdio.h>

#include <string>

#include "connection/colours.h"
#include "connection/ifvars.h"
#include "core/constants.h"
#include "core/dagutil.h"
#include "core/errors.h"
#include "core/exceptions.h"
#include "core/hashtab.h"
#include "core/lineprinter_internal.h"
#include "core/numbers.h"
#include "core/reserved.h"
#include "core/utf8.h"
#include "host/codepage.h"

/* ---------------------------------------------------------- characters */

void PutChar(PrintState *S, int ch) { SinkPutChar(S->sink, ch); }
void PutString(PrintState *S, const char *text) { SinkPutString(S->sink, text); }

/* The sink's own breakable space sets its column after the put-character
   callback has run, which would forget the indentation the callback writes
   after the line feed; a line feed through SinkPutChar counts it. */
void BreakableSpace(PrintState *S)
{
    // With a width of 80, a space asked for at column 78 is written as a space, while at column 79
    // or beyond it becomes a line feed. A width of 0 means no breaking, so the space stays a
    // space.
    OutputSink *s = S->sink;
    SinkPutChar(s, s->width > 0 && s->column >= s->width - 1 ? '\n' : ' ');
}

// The comparison is strict: text that ends exactly at the limit does not count as past it.
// PrintExpression and PrintSequence ask this before going on, so that a truncated print does not
// walk the rest of a large expression.
bool PastColumnLimit(const PrintState *S)
{
    return S->sink->limit != SINK_NO_LIMIT && S->sink->column > S->sink->limit;
}

// Remembers the slot as well as writing its sequence, because put_char_wrapper and continuation
// read S->colour to bring a colour back after a line break. Without colours nothing is written or
// remembered, so callers need no test of their own.
void SetColour(PrintState *S, int slot)
{
    if (!S->colours)
        return;
    char sequence[COLOUR_SEQUENCE_SIZE];
    ColourToANSI(sequence, slot);
    SinkPutRaw(S->sink, sequence);
    S->colour = slot;
}

/* ---------------------------------------------------------- indentation */

static int indent_remainder(const PrintState *S)
{
    // The distance of the indentation beyond the last full stop, counted from baseIndent. With
    // base 0 and unit 4, an indentation of 6 gives 2. A unit of 0 or less has no stops, and
    // returning early also avoids a division by zero.
    int u = S->indentUnit;
    if (u <= 0)
        return 0;
    // The remainder takes the sign of the dividend in C++, so a negative distance is moved into
    // 0..u-1: with unit 4, a distance of -3 gives -3 and then 1.
    int m = (S->indent - S->baseIndent) % u;
    return m < 0 ? m + u : m;
}

// Holds the indentation at baseIndent or to the right of it, so lowering once too often stays at
// the base instead of going negative.
static void set_indent(PrintState *S, int value)
{
    S->indent = value > S->baseIndent ? value : S->baseIndent;
}

// Goes to the next full stop: with base 0 and unit 4, both 4 and 6 become 8. The new value has to
// be set before the line feed, since put_char_wrapper writes the indentation while that line feed
// passes through it.
void IndentRaise(PrintState *S)
{
    set_indent(S, S->indent + S->indentUnit - indent_remainder(S));
    PutChar(S, '\n');
}

// Drops a half step left by IndentContinue as well as one full stop: with base 0 and unit 4, both
// 8 and 10 become 4.
void IndentLower(PrintState *S)
{
    set_indent(S, S->indent - S->indentUnit - indent_remainder(S));
    PutChar(S, '\n');
}

// Starts a new line at the current level, without the half step that a broken line may have added:
// with unit 4, 6 goes back to 4 and 4 stays.
void IndentSnap(PrintState *S)
{
    set_indent(S, S->indent - indent_remainder(S));
    PutChar(S, '\n');
}

// Indents the rest of a broken line by half a unit. Taking the remainder off first makes repeated
// breaks settle: with unit 4, 4 becomes 6, and a second call leaves it at 6. No line feed is
// written; that is left to the caller or the sink.
void IndentContinue(PrintState *S)
{
    set_indent(S, S->indent + S->indentUnit / 2 - indent_remainder(S));
}

// A break chosen by the printer before a token that would not fit. If an outer token is still
// open, the line must end in the continuation mark, and joinNextLine has to be set before the line
// feed so that put_char_wrapper leaves out the indentation.
void BreakLine(PrintState *S)
{
    if (S->tokenNesting > 0) {
        SinkPutBackslash(S->sink);
        S->joinNextLine = true;
    }
    if (S->indentMode)
        IndentContinue(S);
    PutChar(S, '\n');
}

/* ------------------------------------------------------ sink callbacks */

/* Every character reaches the caller here; a line feed is followed by the
   indentation of the next line and the colour that was in force. */
static void put_char_wrapper(void *user, int ch)
{
    PrintState *S = static_cast<PrintState *>(user);
    if (S->putChar)
        S->putChar(S->user, ch);
    // Counts the characters that pass here, line feeds and indentation included. PrintQuoted
    // compares this count with tildeGuardAt to learn whether anything has been written since a
    // given moment.
    S->written++;
    if (ch != '\n')
        return;
    /* The reader joins a line ended by the continuation mark to the next
       one as it stands: spaces there would split the token in two. */
    bool joined = S->joinNextLine;
    // The mark holds for one line feed, so it is cleared here before anything else is written. The
    // spaces below come back into this function through the sink, but return at the test for a
    // line feed.
    S->joinNextLine = false;
    if (S->indentMode && !joined) {
        // At least ten columns are left for text however deep the nesting: with a width of 80 the
        // indentation stops at 70. For a width below 10 the cap is negative and the loop writes
        // nothing.
        int n = S->indent;
        if (S->sink->width > 0 && n > S->sink->width - 10)
            n = S->sink->width - 10;
        for (int i = 0; i < n; i++)
            SinkPutChar(S->sink, ' ');
    }
    // colourPending is set by continuation when it breaks a token while colours are on, and the
    // saved colour of that token then goes on in the new line. Other lines start in the normal
    // colour.
    if (S->colours) {
        int slot = S->colourPending ? S->colour : COLOUR_NORMAL;
        S->colourPending = false;
        SetColour(S, slot);
    }
}

/* The sink breaks a line by itself: inside a token the broken line ends in
   the continuation mark, so that the reader joins the two parts again. */
static void continuation(void *user, int32_t)
{
    PrintState *S = static_cast<PrintState *>(user);
    if (S->tokenNesting > 0 && !S->raw) {
        // The mark is written in the comment colour, which overwrites S->colour. The old slot is
        // put back as a plain value, without writing its sequence; put_char_wrapper writes it
        // after the line feed, because colourPending is set.
        int before = S->colour;
        SetColour(S, COLOUR_COMMENT);
        SinkPutBackslash(S->sink);
        S->joinNextLine = true;
        if (S->colours) {
            S->colour = before;
            S->colourPending = true;
        }
    }
    // Sets just the value, unlike BreakLine, which also writes the line feed. It is set for a
    // joined line too: that line gets no indentation, but the following ones do.
    if (S->indentMode)
        IndentContinue(S);
}

// The sink is given the PrintState as its user pointer, so its messages pass through here to reach
// the caller's callback with the caller's own pointer. A print without an error callback drops the
// message.
static void relay_error(void *user, const char *message)
{
    PrintState *S = static_cast<PrintState *>(user);
    if (S->error)
        S->error(S->user, message);
}

// The error procedure in force while run_print runs its body. It reports through the sink first
// and then throws, so it does not return to the place that failed, despite its result type;
// run_print catches the exception.
static ALGEB raise_print_error(const char *message, void *data)
{
    SinkError(static_cast<PrintState *>(data)->sink, message);
    throw orvandel::tavix::print_error();
}

/* ---------------------------------------------------------- tokens */

static bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// These tests use the ASCII ranges and so do not depend on the C locale. Bytes above 127 fit none
// of them, which makes NeedsQuoting ask for quotes around a name with accented letters.
static bool is_digit(int c) { return c >= '0' && c <= '9'; }
static bool is_word_char(int c) { return is_letter(c) || is_digit(c) || c == '_'; }

// Writes an operator, keyword or other fixed text so that it stays on one line where possible,
// with the spaces and the "~" its flags ask for. An element-wise token counts as spaced even
// without TOKEN_SPACED.
void PrintToken(PrintState *S, const char *text, int flags, int colour)
{
    bool elementwise = flags & TOKEN_ELEMENTWISE;
    bool spaced = flags & (TOKEN_SPACED | TOKEN_ELEMENTWISE);
    bool before = spaced && !(flags & TOKEN_NO_SPACE_BEFORE);
    bool after = spaced && !(flags & TOKEN_NO_SPACE_AFTER);
    // The room needed: the text, the "~" and the space before it, but not the space after. A
    // spaced "and" needs 4 columns.
    int64_t n = (int64_t)strlen(text) + elementwise + before;
    OutputSink *s = S->sink;
    int64_t w = s->width;
    // A break is made if the token does not fit here but would fit on a continued line; one longer
    // than that is left for the sink to split. One column for each open token is kept back. With
    // width 80 and no open token, "and" with its space still fits at column 76, but at 77 it moves
    // down. The line feed then takes the place of the leading space.
    if (w > 0 && w - S->tokenNesting - s->column < n && w - S->indent - S->indentUnit / 2 >= n)
        BreakLine(S);
    else if (before)
        BreakableSpace(S);
    // Raised after the choice above, so that a break before the token is an ordinary one, while a
    // break the sink makes inside it gets the continuation mark.
    S->tokenNesting++;
    bool coloured = S->colours && colour >= 0;
    if (coloured)
        SetColour(S, colour);
    SinkPutEscaped(s, text);
    if (elementwise) {
        /* "&+~" would read as one neutral operator */
        if (IsNeutralOperatorName(text) && !is_letter(text[1]) && text[1] != '_')
            BreakableSpace(S);
        PutChar(S, '~');
    }
    if (coloured)
        SetColour(S, COLOUR_NORMAL);
    // With no space after the token, a name such as ~y printed next would run into it and its "~"
    // would read as the element-wise mark. Noting the count of characters lets PrintQuoted see
    // that it follows directly.
    if (after)
        BreakableSpace(S);
    else
        S->tildeGuardAt = S->written;
    S->tokenNesting--;
}

// A required level of -100 lies below the levels level_of assigns, the lowest of which is -1. The
// expression inside therefore gets no second pair of parentheses, and a node that asks for its own
// does not come back here endlessly.
void PrintParenthesized(PrintState *S, ALGEB x, int flags)
{
    PutChar(S, '(');
    PrintExpression(S, x, -100, flags);
    PutChar(S, ')');
}

/* ---------------------------------------------------------- quoting */

bool NeedsQuoting(const char *text)
{
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    // The empty name has no bare form, and a reserved word would be read as the keyword. The loops
    // below end at the terminating zero, so the text must have one.
    if (!t[0] || LookUpReservedWord(text))
        return true;
    // An ordinary name: a1_b stands bare, while a-b needs quotes because of the "-".
    if (is_letter(t[0]) || t[0] == '_') {
        for (size_t i = 1; t[i]; i++)
            if (!is_word_char(t[i]))
                return true;
        return false;
    }
    // A "~" alone needs quotes, and so does one followed by something other than a letter, digit,
    // "_" or "$".
    if (t[0] == '~') {
        if (!t[1] || !(is_word_char(t[1]) || t[1] == '$'))
            return true;
        for (size_t i = 2; t[i]; i++)
            if (!(is_word_char(t[i]) || t[i] == '$'))
                return true;
        return false;
    }
    if (t[0] == '%') {
        /* the reader ends a %-name before a "$" (unlike a ~-name) */
        for (size_t i = 1; t[i]; i++)
            if (!(is_word_char(t[i]) || t[i] == '?'))
                return true;
        return false;
    }
    // Any other start needs quotes, for instance a digit as in 2x, a space or a byte above 127.
    return true;
}

// Gives the character to write after a backslash, or 0 if c stands as it is. A quote is escaped
// just inside its own kind: a back quote within a name, but not a double quote there. Control
// codes not listed are written unchanged.
static int escape_letter(int c, char quote)
{
    switch (c) {
    case 7: return 'a';
    case 8: return 'b';
    case 9: return 't';
    case 10: return 'n';
    case 11: return 'v';
    case 12: return 'f';
    case 13: return 'r';
    case 27: return 'e';
    case '\\': return '\\';
    default: return c == quote ? quote : 0;
    }
}

/* The bytes of the UTF-8 character of several bytes that starts at
   text[i], all there; 0 for any other byte. */
static size_t whole_utf8_character(const char *text, size_t length, size_t i)
{
    // A character cut off by the end of the text gives 0 as well, so the caller goes on to its
    // single-byte and code-page cases and does not read beyond the length.
    const size_t whole = utf8LeadLength((unsigned char)text[i]);
    return whole > 1 && utf8CharacterBytes(text, length, i) == whole ? whole : 0;
}

// Writes a string or a name, with quotes and escapes where they are needed. The text must end in a
// zero even though the length is given, because NeedsQuoting looks for the end by itself.
void PrintQuoted(PrintState *S, const char *text, size_t length, char quote, int flags)
{
    bool isString = quote == '"';
    // Strings have their quotes unless names are printed raw. Other text is quoted if it needs it
    // and either lies deeper than the threshold or belongs to a procedure. With PRINT_UNQUOTED_TOP
    // the threshold is 1: a name printed alone has depth 1 and stays bare, while the same name
    // inside a list has depth 2 and gets its quotes.
    bool quoted = isString && !S->raw
                      ? true
                      : (S->depth > S->quoteThreshold || S->procNesting > 0) && NeedsQuoting(text);
    // Backslashes added by escapes are not counted, so a text may turn out longer than n; the sink
    // then breaks it with the continuation mark.
    int64_t n = (int64_t)length + (quoted ? 2 : 0);
    OutputSink *s = S->sink;
    int64_t w = s->width;
    bool broke = false;
    // The same choice as in PrintToken. With width 80, column 70 and no open token, 15 characters
    // do not fit and move to the next line, provided the indentation there leaves 15 columns.
    if (w > 0 && w - S->tokenNesting < n + s->column &&
        w - S->indent - (S->indentMode ? S->indentUnit / 2 : 0) >= n) {
        BreakLine(S);
        broke = true;
    }
    S->tokenNesting++;
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    // The guard comes from the caller's flag, or from an operator or PrintExpression that stamped
    // the current count with nothing written since.
    bool guard = (flags & TOKEN_TILDE_GUARD) || S->tildeGuardAt == S->written;
    if (!quoted) {
        // A quoted name starts with its quote and so cannot merge with the operator before it; a
        // bare one starting with "~" needs the separator, unless a line break has just been put in
        // between.
        if (t[0] == '~' && guard && !broke)
            SinkPutSeparator(s);
        bool special = S->colours && !isString && IsSpecialName(text);
        if (special)
            SetColour(S, COLOUR_SPECIAL_NAME);
        for (size_t i = 0; i < length; i++)
            PutChar(S, t[i]);
        if (special)
            SetColour(S, COLOUR_NORMAL);
    } else {
        SetColour(S, isString ? COLOUR_STRING : COLOUR_SPECIAL_NAME);
        PutChar(S, quote);
        for (size_t i = 0; i < length; i++) {
            int c = t[i];
            // Without escapes the bytes go out as they are, a quote or backslash inside the text
            // included.
            if (S->noEscapes) {
                PutChar(S, c);
            } else if (size_t bytes = whole_utf8_character(text, length, i)) {
                /* Texts are UTF-8: a character's bytes are no lead and
                   trail of the code page, which would take the quote or
                   backslash after the character along unescaped. */
                for (size_t k = 0; k < bytes; k++)
                    PutChar(S, t[i + k]);
                // One less than the length of the character, since the loop adds the last step
                // itself.
                i += bytes - 1;
            } else if (host_is_dbcs_lead_byte(c) && i + 1 < length) {
                /* the trail byte may look like a backslash or a quote */
                PutChar(S, c);
                // The trail byte is written here without a look at its value, and the index moves
                // past it so that the next round cannot escape it. A lead byte at the very end of
                // the text has no trail and goes through the ordinary cases.
                PutChar(S, t[++i]);
            } else if (int e = escape_letter(c, quote)) {
                PutChar(S, '\\');
                PutChar(S, e);
            } else {
                PutChar(S, c);
            }
        }
        PutChar(S, quote);
        SetColour(S, COLOUR_NORMAL);
    }
    S->tokenNesting--;
}

/* ---------------------------------------------------------- names */

/* The name of a module value: a MODULE stands for its definition's name. */
static ALGEB module_prefix(ALGEB x)
{
    // The result is 0 when the name has no such attribute or when it leads to something other than
    // a NAME; print_name then writes no prefix.
    ALGEB m = GetModuleNameAttribute(x);
    if (IsNodeOfType(m, MODULE)) {
        ALGEB definition = Word(m, 2);
        m = IsNodeOfType(definition, MODDEF) ? Word(definition, 9) : 0;
    }
    return IsNodeOfType(m, NAME) ? m : 0;
}

// Trailing tildes are taken off the name and written again after it if keepTildes is set, outside
// any quotes. For "x~~" keep is 1: the text is x, followed by "~~" or by nothing.
static void print_name(PrintState *S, ALGEB x, int flags)
{
    const char *text = NameText(x);
    size_t length = strlen(text), keep = length;
    if (length > 1 && text[length - 1] == '~') {
        bool plain = true;
        for (size_t i = 0; i < length && plain; i++)
            plain = (unsigned char)text[i] >= 33 && (unsigned char)text[i] <= 127;
        while (plain && keep > 0 && text[keep - 1] == '~')
            keep--;
        // A name with a space, a control code or a byte above 127 keeps its tildes as part of the
        // text, and so does one made of tildes alone, which would otherwise become empty.
        if (!plain || keep == 0)
            keep = length;
    }
    // Needed because NeedsQuoting reads up to the terminating zero and would still see the tildes
    // in the node's own text. The string is declared at this level because text points into it
    // until the name has been printed.
    std::string shortened;
    if (keep < length) {
        shortened.assign(text, keep);
        text = shortened.c_str();
    }
    // The prefix goes through the expression printer, so the module's name gets its own quotes
    // where needed: m:-x. Its level of 18 is the highest that level_of gives.
    if (!S->noModulePrefix) {
        if (ALGEB module = module_prefix(x)) {
            PrintExpression(S, module, 18, 0);
            PrintToken(S, ":-", 0, NO_COLOUR);
        }
    }
    PrintQuoted(S, text, keep, '`', flags);
    if (S->keepTildes)
        for (size_t i = keep; i < length; i++)
            PutChar(S, '~');
}

/* ---------------------------------------------------------- sequences */

void PrintSeparator(PrintState *S, const char *text)
{
    // Breaks a separator down so that a line can end at its blank: ", " becomes a comma and a
    // breakable space. Two or more characters without a blank among the first two are kept
    // together as a token, and null or empty text prints nothing.
    if (!text || !text[0])
        return;
    if (text[0] == ' ') {
        BreakableSpace(S);
        PutString(S, text + 1);
    } else if (!text[1]) {
        PutChar(S, (unsigned char)text[0]);
    } else if (text[1] == ' ') {
        PutChar(S, (unsigned char)text[0]);
        BreakableSpace(S);
        PutString(S, text + 2);
    } else {
        PrintToken(S, text, 0, NO_COLOUR);
    }
}

// The index is a word position, not a count: 1 starts at the first element and 2 leaves it out.
// The length includes the header, so three elements have length 4 and i runs from 1 to 3; an index
// beyond the end prints nothing.
void PrintSequence(PrintState *S, ALGEB node, ALGEB index, const char *separator)
{
    if (index < 1)
        index = 1;   // word 0 is the header
    ALGEB length = DAGLength(node);
    bool statements = DAGTypeOf(node) == STATSEQ;
    for (ALGEB i = index; i < length; i++) {
        if (i > index) {
            if (PastColumnLimit(S))
                return;
            // In the indented layout each statement after the first starts its own line at the
            // current stop, and the caller's separator is not used.
            if (statements && S->indentMode) {
                PutChar(S, ';');
                IndentSnap(S);
            } else {
                PrintSeparator(S, separator);
            }
        }
        // Assignments and loops have level -1, so they stand bare as statements but get
        // parentheses as elements of another sequence, where 0 is required.
        PrintExpression(S, DAGElem(node, i), statements ? -1 : 0, 0);
    }
}

/* A sequence word of a node: its elements, or the word itself. */
static void print_elements(PrintState *S, ALGEB elements)
{
    if (!IsNodeOfType(elements, EXPSEQ)) {
        PrintExpression(S, elements, 0, 0);
    } else if (DAGLength(elements) == 2 && IsNodeOfType(DAGElem(elements, 1), FOR)) {
        // A single loop between brackets is printed at -1 because the usual 0 would put
        // parentheses around it.
        PrintExpression(S, DAGElem(elements, 1), -1, 0);
    } else {
        PrintSequence(S, elements, 1, ", ");
    }
}

/* ---------------------------------------------------------- levels */

static int level_of(PrintState *S, ALGEB x, bool *timesOne);

/* A one-term sum whose term is 1 prints as its coefficient followed by
   "*1", so it binds no tighter than a product, whatever its coefficient:
   y*1 as the base of a power needs its parentheses. */
int BindingLevel(PrintState *S, ALGEB x)
{
    // The product 3*1 takes 18 from its coefficient and is lowered to 14. For -3*1 the coefficient
    // gives 12, which is already below 14 and stays.
    bool timesOne = false;
    int level = level_of(S, x, &timesOne);
    return timesOne && level > 14 ? 14 : level;
}

// Gives the binding level on a scale from -1 for statements to 18 for forms that need no
// parentheses as operands. PrintExpression puts parentheses around a node whose level is below the
// one required, so these numbers and those passed by the printing functions must be changed
// together.
static int level_of(PrintState *S, ALGEB x, bool *timesOne)
{
    /* one-term sums of the form 1*y or y*1 take y's level */
    for (int step = 0; step < PRINT_MAX_NESTING; step++) {
        // A negative number ranks below a product (14), so it gets parentheses as the base of a
        // power: (-2)^n.
        if (IsImmInt(x))
            return WordType(x) == INTNEG ? 12 : 18;
        if (IsHFloatWord(x))
            return HFloatLevel(x);
        if (!IsNode(x))
            return 0;
        switch (DAGTypeOf(x)) {
        case INTPOS: case STRING: case NAME: case CATENATE: case UNEVAL: case LIST: case SET:
        case LOCAL: case PARAM: case LEXICAL: case MODDEF: case MODULE:
            return 18;
        case INTNEG:
            return 12;
        case FLOAT:
            return FloatLevel(x);
        case HFLOAT:
            return HFloatLevel(x);
        case MEMBER: case TABLEREF:
            return 17;
        case FUNCTION:
            return FunctionLevel(S, x);
        case COMPLEX:
            if (S->attributeForm)
                return 17;
            /* -2*I reads only where a negative number does */
            if (DAGLength(x) == 2)
                return IsImmValue(DAGElem(x, 1), 1) ? 18 : PrintsWithMinus(S, x, 0) ? 12 : 14;
            // With a real part in front it prints like a sum, so it ranks as one.
            return 13;
        case DCOLON:
            return 16;
        case POWER:
            return 15;
        case PROD:
            return 14;
        case RATIONAL:
            return IsNegative(Word(x, 1)) ? 12 : 14;
        case SUM:
            // Three words are the header, one term and its coefficient. Such a sum prints as a
            // product, or as the bare term if the coefficient is 1, so 2*y gives 14, -2*y gives
            // 12, and 1*y goes round the loop again with y.
            if (DAGLength(x) == 3) {
                ALGEB term = DAGElem(x, 1), coefficient = DAGElem(x, 2);
                if (IsImmValue(term, 1)) {
                    *timesOne = *timesOne || !IsImmValue(coefficient, 1);
                    x = coefficient;
                    continue;
                }
                if (IsImmValue(coefficient, 1)) {
                    x = term;
                    continue;
                }
                return PrintsWithMinus(S, coefficient, 0) ? 12 : 14;
            }
            return 13;
        case POLY:
            return 13;
        case SERIES: case ZPPOLY:
            return 11;
        case RANGE:
            return 9;
        case EQUATION: case INEQUAT: case LESSEQ: case LESSTHAN: case HASH:
            return 8;
        case NOT:
            return 6;
        case AND:
            return 5;
        case OR:
            return 4;
        case XOR:
            return 3;
        case IMPLIES:
            return 2;
        case PROC:
            // An arrow operator gets parentheses wherever more than 1 is required, while a
            // procedure written out in full counts as a closed form.
            return IsArrowOperator(x) ? 1 : 18;
        case ASSIGN: case FOR: case STATSEQ:
            return -1;
        default:
            return 0;
        }
    }
    // Reached when one-term sums are nested beyond the limit; the low level leads to parentheses
    // wherever more than 0 is required.
    return 0;
}

/* ---------------------------------------------------------- node forms */

static void begin_setattribute(PrintState *S) { PutString(S, "setattribute("); }

// Closes what begin_setattribute opened, so the two must enclose the printed object:
// setattribute(object,attributes).
static void end_setattribute(PrintState *S, ALGEB attributes)
{
    PutChar(S, ',');
    PrintExpression(S, attributes, 0, 0);
    PutChar(S, ')');
}

static void print_binary(PrintState *S, ALGEB x, int level, int required, int flags)
{
    static const struct { DAGType type; const char *op; bool spaced; int colour; } OPS[] = {
        {DCOLON, "::", false, NO_COLOUR},  {POWER, "^", false, NO_COLOUR},
        {INEQUAT, "<>", true, NO_COLOUR},  {LESSEQ, "<=", true, NO_COLOUR},
        {LESSTHAN, "<", true, NO_COLOUR},  {RANGE, "..", true, NO_COLOUR},
        {IMPLIES, "implies", true, COLOUR_KEYWORD}, {AND, "and", true, COLOUR_KEYWORD},
        {OR, "or", true, COLOUR_KEYWORD},  {XOR, "xor", true, COLOUR_KEYWORD},
        {EQUATION, "=", true, NO_COLOUR},
    };
    DAGType t = DAGTypeOf(x);
    bool logical = t == AND || t == OR || t == XOR;
    // PrintExpression adds parentheses for a lower level, and equal levels are settled here. A
    // power inside a power is asked for at 15, its own level, and becomes (a^b)^c or a^(b^c), so
    // the grouping is never left to the reader. Chains of "and", "or" and "xor" are exempt and
    // print flat.
    if (required == level && !logical) {
        PrintParenthesized(S, x, flags & ~TOKEN_SPACED);
        return;
    }
    for (const auto &o : OPS) {
        if (o.type != t)
            continue;
        ALGEB left = Word(x, 1), right = Word(x, 2);
        bool dcolon = t == DCOLON;
        PrintExpression(S, left, dcolon ? TightOperandLevel(left, level) : level, 0);
        PrintToken(S, o.op, (o.spaced ? TOKEN_SPACED : 0) | (flags & TOKEN_ELEMENTWISE), o.colour);
        /* The reader groups chains of "and", "or" and "xor" to the left,
           which gives the same value; a chain that mixes the element-wise
           operator (a call) with the plain one does not regroup so. */
        bool mixed = logical &&
                     ((flags & TOKEN_ELEMENTWISE) || IsNodeOfType(Transparent(right), FUNCTION));
        // One level more puts parentheses around a right operand of the same level: for "and", 6
        // is required instead of 5, which gives a and (b and c). An operand that binds tighter
        // prints as before.
        int rightLevel = dcolon ? TightOperandLevel(right, level) : mixed ? level + 1 : level;
        // After an operator without spaces, as in x^~y, the "~" of the name would join the
        // operator, so the operand gets the guard.
        PrintExpression(S, right, rightLevel, o.spaced ? 0 : TOKEN_TILDE_GUARD);
        return;
    }
}

/* The reader takes a name, an indexed name, a member, a call or a string
   (never a parenthesised operand) on the left of "||". */
static bool bare_catenate_left(ALGEB x)
{
    if (!IsNode(x))
        return false;
    switch (DAGTypeOf(x)) {
    case NAME: case TABLEREF: case CATENATE: case FUNCTION: case LOCAL: case PARAM: case STRING:
    case MEMBER:
        return true;
    default:
        return false;
    }
}

static bool bare_catenate_right(ALGEB x)
{
    // Numbers are accepted without a sign: a||1 prints bare, while -1 on the right becomes
    // a||(-1).
    if (IsImmInt(x))
        return !IsNegative(x);
    return IsNodeOfType(x, INTPOS) || IsNodeOfType(x, NAME) || IsNodeOfType(x, LOCAL) ||
           IsNodeOfType(x, PARAM);
}

static void print_catenate(PrintState *S, ALGEB x, int flags)
{
    ALGEB left = Word(x, 1), right = Word(x, 2);
    // The choice of parentheses is made here by what the reader accepts, not by binding level. The
    // level of -100 keeps PrintExpression from adding a pair that the reader would refuse.
    if (bare_catenate_left(left))
        PrintExpression(S, left, -100, 0);
    else
        PrintParenthesized(S, left, 0);
    PrintToken(S, "||", TOKEN_SPACED | (flags & TOKEN_ELEMENTWISE), NO_COLOUR);
    if (bare_catenate_right(right)) {
        PrintExpression(S, right, -100, 0);
    } else {
        /* the reader's parentheses there hold a sequence, not an
           assignment such as x += y, which keeps its own */
        PutChar(S, '(');
        PrintExpression(S, right, 0, 0);
        PutChar(S, ')');
    }
}

/* Whether x prints as a number (a call of Float too) or as a procedure or
   module written out: the reader takes neither on the left of ":-", where
   it wants a name, a call, a bracketed form or a parenthesised operand. */
static bool written_out_of_primary(ALGEB x)
{
    x = Transparent(x);
    if (IsImmInt(x) || IsHFloatWord(x))
        return true;
    if (!IsNode(x))
        return false;
    switch (DAGTypeOf(x)) {
    case FUNCTION:
        return IsNameText(Word(x, 1), "Float");
    case INTPOS: case INTNEG: case RATIONAL: case FLOAT: case HFLOAT: case COMPLEX:
    case PROC: case MODDEF: case MODULE:
        return true;
    default:
        return false;
    }
}

static void print_tableref(PrintState *S, ALGEB x)
{
    PrintExpression(S, Word(x, 1), TightOperandLevel(Word(x, 1), 17), 0);   // x![1] would not read back
    PutChar(S, '[');
    ALGEB index = Word(x, 2);
    // Several indices are joined by commas without blanks, and an empty sequence leaves x[]. A
    // single loop is printed at -1 so that it gets no parentheses of its own.
    if (IsNodeOfType(index, EXPSEQ)) {
        if (DAGLength(index) == 2 && IsNodeOfType(DAGElem(index, 1), FOR))
            PrintExpression(S, DAGElem(index, 1), -1, 0);
        else
            PrintSequence(S, index, 1, ",");
    } else {
        PrintExpression(S, index, 0, 0);
    }
    PutChar(S, ']');
}

static void print_list(PrintState *S, ALGEB x)
{
    bool isSet = DAGTypeOf(x) == SET;
    // The third word, where there is one, holds the attributes. The attribute display_as_set makes
    // a list print in braces and is then dropped, so it does not show up again as a setattribute
    // call.
    ALGEB attributes = DAGLength(x) == 3 ? DAGElem(x, 2) : 0;
    if (!isSet && IsNameText(attributes, "display_as_set")) {
        isSet = true;
        attributes = 0;
    }
    bool wrap = S->attributeForm && attributes && !IsNULLSeq(attributes);
    if (wrap)
        begin_setattribute(S);
    PutChar(S, isSet ? '{' : '[');
    print_elements(S, Word(x, 1));
    PutChar(S, isSet ? '}' : ']');
    if (wrap)
        end_setattribute(S, attributes);
}

static void print_table(PrintState *S, ALGEB x)
{
    // A sequence as the second word marks an array, anything else a table. Missing or empty
    // indexing and empty bounds are left out together with their comma, so bounds of 1 to 3 give
    // array(1 .. 3,...).
    ALGEB indexing = Word(x, 1), bounds = Word(x, 2);
    PrintToken(S, IsNodeOfType(bounds, EXPSEQ) ? "array" : "table", 0, NO_COLOUR);
    PutChar(S, '(');
    if (indexing && !IsNULLSeq(indexing)) {
        PrintExpression(S, indexing, 0, 0);
        PutChar(S, ',');
    }
    if (IsNodeOfType(bounds, EXPSEQ) && DAGLength(bounds) > 1) {
        PrintExpression(S, bounds, 0, 0);
        PutChar(S, ',');
    }
    PrintExpression(S, Word(x, 3), 0, 0);
    PutChar(S, ')');
}

static void print_hashtab(PrintState *S, ALGEB x)
{
    PutChar(S, '[');
    HashIterator it;
    bool first = true;
    // The entries come in the order of the hash iterator, which is not sorted.
    for (ALGEB *pair = hashfirst(x, &it) ? hashcurrent(&it) : nullptr; pair; pair = hashnext(&it)) {
        if (!first)
            PutChar(S, ',');
        first = false;
        // Keys are put in parentheses whatever they are, so an index of several parts stays
        // together: (1, 2)=x.
        PrintParenthesized(S, pair[0], 0);
        PutChar(S, '=');
        // An empty sequence has level 0, so printing it at 8 would give (NULL); the word is
        // written directly instead. Other sequences do get parentheses, and so does an equation,
        // whose level is equal to the 8 required: (1)=(a = b).
        if (IsNULLSeq(pair[1]))
            PrintToken(S, "NULL", 0, NO_COLOUR);
        else
            PrintExpression(S, pair[1], 8, 0);
    }
    PutChar(S, ']');
}

static void print_node(PrintState *S, ALGEB x, DAGType type, int required, int flags)
{
    switch (type) {
    case INTPOS:
        PrintDigits(S, x, -1);
        return;
    case INTNEG:
        // The level of 12 passes the test in PrintExpression when 11 or 12 is required, but a
        // minus sign cannot stand there, so the parentheses are added here.
        if (required >= 11) {
            PrintParenthesized(S, x, 0);
            return;
        }
        // The sign and the digits count as one token, so a line that breaks between or within them
        // ends in the continuation mark.
        S->tokenNesting++;
        PutChar(S, '-');
        PrintDigits(S, x, -1);
        S->tokenNesting--;
        return;
    case RATIONAL:
        // As for negative integers, required levels of 11 and 12 are caught here. The numerator is
        // then printed at 0, so that its sign does not get parentheses of its own.
        if (required >= 11 && IsNegative(Word(x, 1))) {
            PrintParenthesized(S, x, 0);
            return;
        }
        PrintExpression(S, Word(x, 1), 0, 0);
        PutChar(S, '/');
        PrintExpression(S, Word(x, 2), 0, 0);
        return;
    case FLOAT:
        PrintFloat(S, x);
        return;
    case HFLOAT:
        PrintHFloat(S, x);
        return;
    case COMPLEX:
        PrintComplex(S, x);
        return;
    case STRING: {
        const char *text = NameText(x);
        PrintQuoted(S, text, strlen(text), '"', 0);
        return;
    }
    case NAME:
        print_name(S, x, flags);
        return;
    case MEMBER: {
        ALGEB module = Word(x, 1);
        // An empty sequence as the module prints nothing on the left, which gives the form :-name.
        if (written_out_of_primary(module))
            PrintParenthesized(S, module, 0);
        else if (!IsNULLSeq(module))
            PrintExpression(S, module, TightOperandLevel(module, 17), 0);
        PrintToken(S, ":-", 0, NO_COLOUR);
        PrintExpression(S, Word(x, 2), TightOperandLevel(Word(x, 2), 17), 0);
        return;
    }
    case TABLEREF:
        // With four words, the header included, the last one holds the attributes.
        if (S->attributeForm && DAGLength(x) == 4) {
            begin_setattribute(S);
            print_tableref(S, x);
            end_setattribute(S, DAGElem(x, 3));
        } else {
            print_tableref(S, x);
        }
        return;
    case DCOLON: case POWER: case INEQUAT: case LESSEQ: case LESSTHAN: case IMPLIES: case RANGE:
    case AND: case OR: case XOR:
        print_binary(S, x, BindingLevel(S, x), required, flags);
        return;
    case EQUATION:
        if (S->attributeForm && DAGLength(x) == 4) {
            begin_setattribute(S);
            print_binary(S, x, 8, required, flags);
            end_setattribute(S, DAGElem(x, 3));
        } else {
            print_binary(S, x, 8, required, flags);
        }
        return;
    case NOT:
        PrintToken(S, "not", TOKEN_SPACED | TOKEN_NO_SPACE_BEFORE | (flags & TOKEN_ELEMENTWISE),
                   COLOUR_KEYWORD);
        // The operand is asked for at the level of "not" itself: not not a needs no parentheses,
        // while not (a and b) does.
        PrintExpression(S, Word(x, 1), 6, 0);
        return;
    case CATENATE:
        print_catenate(S, x, flags);
        return;
    case UNEVAL:
        PutChar(S, '\'');
        PrintSequence(S, x, 1, ",");
        PutChar(S, '\'');
        return;
    case EXPSEQ:
        // An empty sequence prints as NULL, and one of a single element prints as that element at
        // the same required level. A single loop goes on to PrintSequence instead, which asks for
        // 0 and so puts it in parentheses.
        if (DAGLength(x) == 1)
            PrintToken(S, "NULL", 0, NO_COLOUR);
        else if (DAGLength(x) == 2 && !IsNodeOfType(DAGElem(x, 1), FOR))
            PrintExpression(S, DAGElem(x, 1), required, flags & TOKEN_TILDE_GUARD);
        else
            PrintSequence(S, x, 1, ", ");
        return;
    case LIST: case SET:
        print_list(S, x);
        return;
    case TABLE:
        print_table(S, x);
        return;
    case HASHTAB:
        print_hashtab(S, x);
        return;
    case POLY:
        return;
    case DEBUG:
        PrintToken(S, "DEBUG", 0, NO_COLOUR);
        PutChar(S, '(');
        PrintSequence(S, x, 1, " ");
        PutChar(S, ')');
        return;
    case SUM:
        PrintSum(S, x, required, flags);
        return;
    case PROD:
        PrintProd(S, x, required, flags);
        return;
    case SERIES:
        PrintSeries(S, x);
        return;
    case ZPPOLY:
        PrintZppoly(S, x);
        return;
    case SDPOLY:
        PrintSdpoly(S, x);
        return;
    case FUNCTION:
        PrintFunction(S, x, required, flags);
        return;
    case LOCAL: case PARAM: case LEXICAL:
        PrintContextNode(S, x);
        return;
    case PROC: case MODDEF: case MODULE: case RTABLE: case ASSIGN: case FOR: case IF: case READ:
    case SAVE: case STATSEQ: case STOP: case ERROR: case TRY: case RETURN: case BREAK: case NEXT:
    case USE:
        PrintProgramNode(S, x, required, flags);
        return;
    default:
        userror("unprintable data structure");
        return;
    }
}

/* Words that are neither a node nor a number of this build. */
static bool is_printable_word(ALGEB x)
{
    if (IsImmInt(x))
        return true;
#if TVX_WORD_BITS == 64
    if (IsHFloatWord(x))
        return true;
#endif
    if (!IsNode(x))
        return false;
    DAGType t = DAGTypeOf(x);
    // A type outside this range has no case in print_node; refusing it here keeps such a node out
    // of BindingLevel as well.
    return t >= INTNEG && t <= DEBUG;
}

// The common way down for nested nodes: it checks the word, compares the binding level with the
// required one, and leaves the form itself to print_node, which calls back here for the operands.
// A zero word prints nothing.
void PrintExpression(PrintState *S, ALGEB x, int required, int flags)
{
    if (S->debug) {
        char address[48];
        snprintf(address, sizeof address, "\\%p\\", reinterpret_cast<void *>(x));
        PrintToken(S, address, 0, NO_COLOUR);
    }
    if (!x)
        return;
    // The stamp carries the guard down to the first name printed, even through several nodes: in
    // x^~y[1] the name sees that nothing has been written since.
    if (flags & TOKEN_TILDE_GUARD)
        S->tildeGuardAt = S->written;
    if (!is_printable_word(x))
        userror("unprintable data structure");
    // Bounds the recursion, so that a deep or circular expression ends in an error instead of
    // exhausting the stack. An error skips the matching decrements below, which does no harm
    // because the state is given up with the print.
    if (S->nesting >= PRINT_MAX_NESTING)
        userror("expression nesting too deep");
    int level = BindingLevel(S, x);
    if (level < required) {
        S->nesting++;
        PrintParenthesized(S, x, flags & ~TOKEN_SPACED);
        S->nesting--;
        return;
    }
    if (PastColumnLimit(S))
        return;
    DAGType type = WordType(x);
    // Sequences do not add to the depth, so names in an outermost sequence still count as top
    // level for quoteThreshold.
    bool counts = type != EXPSEQ;
    S->nesting++;
    S->depth += counts;
    print_node(S, x, type, required, flags);
    S->depth -= counts;
    S->nesting--;
}

/* ---------------------------------------------------------- entry points */

static bool begin_print(PrintState *S, PrintPutCharProc putChar, PrintErrorProc error, int width,
                        int flags, ALGEB context, void *user)
{
    // Fields not set below rely on this zero. PrintState must therefore stay plain data: a member
    // with a constructor, such as a std::string, would be overwritten.
    memset(S, 0, sizeof *S);
    S->raw = flags & PRINT_RAW_NAMES;
    S->attributeForm = flags & PRINT_ATTRIBUTES;
    S->keepTildes = flags & PRINT_KEEP_TILDES;
    S->debug = flags & PRINT_DEBUG;
    S->rtableCalls = flags & PRINT_RTABLE_CALLS;
    S->noEscapes = flags & PRINT_NO_ESCAPES;
    S->protect = flags & PRINT_PROTECT;
    S->truncate = flags & PRINT_TRUNCATE;
    S->noModulePrefix = flags & PRINT_NO_MODULE_PREFIX;
    S->colours = flags & PRINT_COLOURS;
    S->elide = flags & PRINT_ELIDE_BODIES;
    S->indentMode = (flags & PRINT_INDENT_MASK) >> PRINT_INDENT_SHIFT;
    // Compared with the depth, which is already 1 for the outermost node: 0 quotes names
    // everywhere, 1 leaves the top level bare, and 9999 is meant to stay out of reach for raw
    // names.
    S->quoteThreshold = S->raw ? 9999 : (flags & PRINT_UNQUOTED_TOP) ? 1 : 0;
    S->context = context;
    // A context counts as being inside a procedure, so names that need quotes get them whatever
    // the threshold says.
    S->procNesting = context ? 1 : 0;
    S->recordLimit = 2147483647;
    S->putChar = putChar;
    S->error = error;
    S->user = user;
    // The indentation mode holds the base column plus one, which keeps 0 free for "off": mode 1
    // indents from column 0 and mode 5 from column 4.
    S->baseIndent = S->indent = S->indentMode ? S->indentMode - 1 : 0;
    S->width = width;
    // Zero would equal the count of characters at the start and put a separator before a first
    // name that begins with "~".
    S->tildeGuardAt = UINT64_MAX;

    const IFVars &settings = defaultLumoVariables;
    S->indentUnit = (int)settings.indentAmount;
    S->trailingSemicolon = settings.trailingSemicolon != 0;
    S->longDelimiters = (flags & PRINT_LONG_DELIMITERS) || settings.longDelimiter;
    /* A record that was never initialised must not turn 3*I into "3*". */
    S->imaginaryUnit = settings.imaginaryUnit[0] ? settings.imaginaryUnit : "I";

    // For a truncated print the width moves to the limit and the sink gets a width of 0, which
    // turns off the line breaks. The sink keeps the address of S for its callbacks, so the state
    // must not be moved or copied while it prints.
    S->sink = NewOutputSink(put_char_wrapper, relay_error, continuation, S->truncate ? 0 : width,
                            S->baseIndent, S->truncate ? width : 0, S);
    return S->sink != nullptr;
}

template <typename Body>
static void run_print(PrintState *S, Body body)
{
    {
        // The inner block takes the error procedure away before the sink is freed, since
        // raise_print_error writes through that sink.
        ErrorProcGuard guard(raise_print_error, S);
        try {
            body();
        } catch (const orvandel::tavix::print_error &) {
            /* reported once through the sink; what was written stays */
        }
    }
    FreeBlock(S->sink);
}

void PrintTavix(ALGEB expr, PrintPutCharProc putChar, PrintErrorProc error, int width, int flags,
                ALGEB context, void *user)
{
    /* A sequence headed by " 2D " asks for the indented layout. */
    if (IsNodeOfType(expr, EXPSEQ) && DAGLength(expr) > 1 && IsNameText(DAGElem(expr, 1), " 2D ")) {
        // Indentation mode 1 is the layout based at column 0.
        flags |= 1 << PRINT_INDENT_SHIFT;
        // Three words are the header, the mark and one expression, which is printed by itself.
        // Otherwise the words from slot 2 on are copied to a new sequence: of five words, the last
        // three. The caller's sequence keeps its mark.
        expr = DAGLength(expr) == 3 ? DAGElem(expr, 2) : CopyDAGSlots(expr, 2, DAGLength(expr) - 2);
    }
    PrintState S;
    if (!begin_print(&S, putChar, error, width, flags, context, user))
        return;
    // A required level of -1 lets an assignment or a loop stand without parentheses.
    run_print(&S, [&] { PrintExpression(&S, expr, -1, 0); });
}

void PrintTavixList(ALGEB expr, int index, const char *separator, PrintPutCharProc putChar,
                    PrintErrorProc error, int width, int flags, ALGEB context, void *user)
{
    PrintState S;
    if (!begin_print(&S, putChar, error, width, flags, context, user))
        return;
    run_print(&S, [&] {
        if (!IsNode(expr))
            return;   // an immediate has no elements
        if (!is_printable_word(expr))
            userror("unprintable data structure");
        // The elements are printed without the node around them, so a list shows no brackets and
        // its elements count as top level for quoting. The index is raised to 1 while still a
        // signed int, before the conversion to ALGEB.
        PrintSequence(&S, expr, index < 1 ? 1 : (ALGEB)index, separator);
        // Written as it stands, without the breakable space of PrintSeparator, and also when the
        // index lay beyond the last element. A null separator adds nothing.
        if (flags & PRINT_TRAILING_SEPARATOR)
            SinkPutString(S.sink, separator ? separator : "");
    });
}
