/*
 * Bytes pass through readRaw, which counts lines and columns, and readChar, which resolves
 * escapes, before SourcePeek parks one in lookahead or SourceNext consumes it. Reading ahead moves
 * only lookaheadPosition; position follows when the character is consumed, so messages point at
 * text already taken. The comment skippers use just the peek, next and push-back calls. All state
 * sits in the ParseTavixData record, and EnterParse and LeaveParse keep a per-thread chain of
 * these whose head serves NextChar.
 */
#include "core/charsource.h"

#include <string.h>

#include "core/errors.h"
#include "core/exceptions.h"
#include "core/uniquetab.h"

using orvandel::tavix::eof_error;
using orvandel::tavix::parse_error;

/* Innermost parse in progress. Per thread, so that parses on two threads
   never see each other's records. */
static thread_local ParseTavixData *g_active;

// The chain runs through the records themselves, so P must stay alive until LeaveParse. Entering a
// record that is still on the chain would make the chain circular.
void EnterParse(ParseTavixData *P)
{
    P->outer = g_active;
    g_active = P;
}

void LeaveParse(ParseTavixData *P)
{
    // Searches the whole chain, so a record that is not the innermost can also be taken out; one
    // that is not on it leaves the chain as it was.
    for (ParseTavixData **at = &g_active; *at != nullptr; at = &(*at)->outer) {
        if (*at == P) {
            *at = P->outer;
            break;
        }
    }
    P->outer = nullptr;
}

ParseTavixData *ActiveParse(void) { return g_active; }

void ClearLexerPositions(ParseTavixData *P)
{
    P->position = ParsePosition{};
    P->lookaheadPosition = ParsePosition{};
    // Makes the first byte read ask the line query for its line and start.
    P->lookaheadPosition.atLineStart = 1;
    P->previousEnd = 0;
}

void ClearLexerCharacters(ParseTavixData *P)
{
    P->pushback = P->current = P->lookahead = P->lastNonBlank = CH_NONE;
    ForgetLastToken(P);
    P->whiteSeen = 0;
}

void ForgetLastToken(ParseTavixData *P)
{
    P->lastToken = CH_NONE;
    P->openAngles = 0;
    P->openDepth = 0;
    P->closedAngle = 0;
    P->openedQuote = 0;
}

void SourceWarning(ParseTavixData *P, const char *message)
{
    if (P->warning)
        P->warning(P->user, PositionOf(P->position), message);
}

void SourceFail(ParseTavixData *P, const char *message)
{
    (void)P;
    ParseError(message);
    throw parse_error();   /* ParseError returns only for syntax errors */
}

/* One byte from the callback, with the line bookkeeping: the first character
   of a line asks the line query where it is. */
static int readRaw(ParseTavixData *P)
{
    int c = P->getc ? P->getc(P->user) : CH_EOF;
    // Tested before the mask below, which would turn -1 into the ordinary byte 255.
    if (c == -1 || c == 0)
        return CH_EOF;
    c &= 0xff;   /* a callback that hands out signed chars still gives bytes */
    if (c == 0)
        return CH_EOF;
    ParsePosition &at = P->lookaheadPosition;
    if (at.atLineStart) {
        int64_t lineInfo = 0;
        const char *file = nullptr;
        at.line = P->lineQuery ? P->lineQuery(P->user, &lineInfo, &file) : -1;
        at.lineStart = lineInfo;
        at.column = 0;
        at.atLineStart = 0;
        // The name is installed only when it differs from the current one, so successive lines of
        // one file share a node.
        if (file != nullptr && file[0] != '\0' &&
            (at.file == 0 || strcmp(NodeText(at.file), file) != 0))
            at.file = strinstall(file);
    } else {
        at.column++;
    }
    // Only marks the break: the line end itself still counts as the last column of its own line,
    // and the query waits for the next byte.
    if (c == '\r' || c == '\n')
        at.atLineStart = 1;
    return c;
}

static int hexValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* A character with its backslash escape resolved. */
static int readChar(ParseTavixData *P)
{
    for (;;) {
        int c = readRaw(P);
        if (c != '\\')
            return c;
        int d = readRaw(P);
        if (d == CH_EOF)
            return CH_EOF;
        // The backslash and the one blank after it both vanish, and the loop reads on: a,
        // backslash, newline, b gives a then b.
        if (d == ' ' || d == '\t' || d == '\n' || d == '\r' || d == '\f' || d == '\v')
            continue;   /* a backslash before a line end joins the lines */
        switch (d) {
        // Escaped quotes and the escaped newline get codes of their own, so that callers can tell
        // them from the plain characters.
        case '"': return CH_ESC_DQUOTE;
        case '`': return CH_ESC_BQUOTE;
        case 'n': return CH_ESC_NEWLINE;
        case 'a': return 7;
        case 'b': return 8;
        case 'e': return 27;
        case 'f': return 12;
        case 'r': return 13;
        case 't': return 9;
        case 'v': return 11;
        case 'x': {
            int h1 = readRaw(P);
            // Without two hex digits there is no value: the character that broke the escape is
            // returned, and what was read before it is dropped.
            if (hexValue(h1) < 0)
                return h1;
            int h2 = readRaw(P);
            if (hexValue(h2) < 0)
                return h2;
            // For example \x41 gives 4 * 16 + 1 = 65, the letter A.
            int v = hexValue(h1) * 16 + hexValue(h2);
            if (v == 0)
                SourceFail(P, "invalid NUL character produced by escape sequence");
            return v;
        }
        case 'u': {
            ParsePosition file = {};
            // Both positions are cleared except for the file name, then the reset callback runs,
            // and the caller receives a plain backslash.
            file.file = P->lookaheadPosition.file;
            P->position = P->lookaheadPosition = file;
            if (P->reset)
                P->reset(P->user);
            return '\\';
        }
        default:
            return d;
        }
    }
}

int SourceNext(ParseTavixData *P)
{
    int c;
    if (P->pushback != CH_NONE) {
        c = P->pushback;   /* its position is still the current one */
        P->pushback = CH_NONE;
    } else {
        // Saved before position moves on, for SourceLastEnd to answer with if this character is
        // pushed back.
        P->previousEnd = PositionOf(P->position);
        if (P->lookahead != CH_NONE) {
            c = P->lookahead;
            P->lookahead = CH_NONE;
        } else {
            c = readChar(P);
        }
        P->position = P->lookaheadPosition;
    }
    if (c == CH_EOF) {
        // Also drops a CH_EOF held in lookahead, so a later call asks the callback again instead
        // of reporting the old end.
        ClearLexerCharacters(P);
        throw eof_error();
    }
    P->current = c;
    if (!IsWhiteChar(c))
        P->lastNonBlank = c;
    return c;
}

bool SourceAtEnd(ParseTavixData *P)
{
    if (SourcePeek(P) != CH_EOF)
        return false;
    try {
        // The peek left CH_EOF waiting; this call throws and clears it.
        SourceNext(P);
    } catch (const eof_error &) {
        /* the end of input consumed: the character state is forgotten */
    }
    return true;
}

int SourcePeek(ParseTavixData *P)
{
    if (P->pushback != CH_NONE)
        return P->pushback;
    if (P->lookahead == CH_NONE)
        P->lookahead = readChar(P);
    return P->lookahead;
}

void SourcePushBack(ParseTavixData *P, int c)
{
    // There is a single slot, and a second character would overwrite the first.
    if (P->pushback != CH_NONE)
        FatalError("lexer pushed back two characters");
    P->pushback = c;
}

int64_t SourceLastEnd(const ParseTavixData *P)
{
    // After consuming offsets 4 and 5, position is 5 and previousEnd is 4; pushing the second
    // character back makes the answer 4 until it is read again.
    return P->pushback != CH_NONE ? P->previousEnd : PositionOf(P->position);
}

int NextChar(void)
{
    ParseTavixData *P = ActiveParse();
    // With no parse active the caller sees an ordinary end of input.
    if (P == nullptr)
        throw eof_error();
    return SourceNext(P);
}

/* A "(*" comment, nested, after its opening. */
static void skipComment(ParseTavixData *P)
{
    // Counts open comments: "(* a (* b *) c *)" goes 1, 2, 1, 0. The opening star is already
    // consumed, so "(*)" does not close itself. Input that ends inside a comment leaves through
    // the eof_error of SourceNext.
    int depth = 1;
    for (;;) {
        int c = SourceNext(P);
        if (c == '*' && SourcePeek(P) == ')') {
            SourceNext(P);
            if (--depth == 0)
                return;
        } else if (c == '(' && SourcePeek(P) == '*') {
            SourceNext(P);
            depth++;
        } else if (c == '\n' && P->interactive && P->console) {
            /* at a console the user may not see that the comment is open */
            int64_t lineInfo = 0;
            const char *file = nullptr;
            if (P->lineQuery)
                P->lineQuery(P->user, &lineInfo, &file);
            if (file == nullptr || file[0] == '\0')
                SourceWarning(P, "incomplete comment; use *) to end the comment");
        }
    }
}

bool SourceSkipBlank(ParseTavixData *P)
{
    bool skipped = false;
    for (;;) {
        int c = SourcePeek(P);
        if (IsWhiteChar(c)) {
            SourceNext(P);
        } else if (c == '#') {
            SourceNext(P);
            // Stops in front of the line break, which the next round skips as white space. An
            // escaped newline has another code and does not end the comment.
            while ((c = SourcePeek(P)) != '\n' && c != '\r' && c != CH_EOF)
                SourceNext(P);
        } else if (c == '(') {
            // One character of lookahead cannot show what follows the parenthesis, so it is
            // consumed first and pushed back if no star comes next.
            SourceNext(P);
            if (SourcePeek(P) != '*') {
                SourcePushBack(P, '(');
                return skipped;
            }
            SourceNext(P);
            skipComment(P);
        } else {
            return skipped;
        }
        skipped = true;
    }
}
