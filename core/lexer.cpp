/*
** Tokens of the language. Scanning works on the innermost parse (see
** charsource.cpp for the characters); a token's value is made unique or
** numeric as it is read.
*/
#include "core/lexer.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <string_view>

#include "core/charsource.h"
#include "core/errors.h"
#include "core/exceptions.h"
#include "core/numbers.h"
#include "core/reserved.h"
#include "core/uniquetab.h"

using orvandel::tavix::eof_error;
using orvandel::tavix::parse_error;

/* ------------------------------------------------------------ characters */

static bool isDigit(int c) { return c >= '0' && c <= '9'; }
static bool isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static bool isHigh(int c) { return c >= 128 && c <= 255; }
static bool isLetterOrDigit(int c) { return isLetter(c) || isDigit(c); }
static bool startsName(int c) { return isLetter(c) || c == '_' || isHigh(c); }
// A '?' may continue a name but not begin one, as scanToken tests the first character with
// startsName.
static bool continuesName(int c) { return startsName(c) || isDigit(c) || c == '?'; }
/* A neutral operator's name has no '?'. */
static bool continuesNeutral(int c) { return startsName(c) || isDigit(c); }
static bool isExponentLetter(int c) { return c == 'e' || c == 'E' || c == 'd' || c == 'D'; }

/* ---------------------------------------------------------------- values */

/* The integer of a decimal digit string without leading zeros. Machine
   values go through NewInteger; longer strings become base-10^9 limbs,
   grouped from the low end so that a huge literal costs linear time. */
static ALGEB integerFromDigits(std::string_view digits, bool negative)
{
    size_t n = digits.size();
    if (n == 0)
        return ImmInt(0);
    // Nineteen digits stay below 10^19 and cannot overflow the unsigned accumulator. A 19-digit
    // value above INT64_MAX falls through to the limbs.
    if (n <= 19) {
        uint64_t v = 0;
        for (char d : digits)
            v = v * 10 + (uint64_t)(d - '0');
        if (v <= (uint64_t)INT64_MAX)
            return NewInteger(negative ? -(int64_t)v : (int64_t)v);
    }
    size_t limbs = (n + 8) / 9;
    ALGEB x = newl2((ALGEB)limbs + 1, HDR(negative ? INTNEG : INTPOS));
    for (size_t i = 0; i < limbs; i++) {
        // "12345678901234567890" has 20 digits and needs 3 limbs: 234567890, then 345678901, then
        // the remaining 12. The lowest limb is stored first.
        size_t end = n - 9 * i;
        size_t begin = end >= 9 ? end - 9 : 0;
        ALGEB limb = 0;
        for (size_t k = begin; k < end; k++)
            limb = limb * 10 + (ALGEB)(digits[k] - '0');
        DAGWords(x)[1 + i] = limb;
    }
    return x;
}

/* Decimal digits of an integer's magnitude (no sign, "0" for zero). */
static std::string digitsOf(ALGEB x)
{
    char buf[24];
    if (IsImmInt(x)) {
        SWORD v = ImmValue(x);
        snprintf(buf, sizeof buf, "%llu", (unsigned long long)(v < 0 ? -(int64_t)v : (int64_t)v));
        return buf;
    }
    std::string s;
    if (!IsNode(x) || (DAGTypeOf(x) != INTPOS && DAGTypeOf(x) != INTNEG))
        return "0";
    /* a value that fits 64 bits keeps three limbs, so the top ones may be 0 */
    for (size_t i = DAGLength(x) - 1; i-- > 0;) {
        unsigned long limb = (unsigned long)DAGElem(x, 1 + i);
        // Leading zero limbs are skipped, the first non-zero limb is printed bare and the lower
        // ones are padded to nine digits: low limb 5 under high limb 12 gives "12000000005".
        // Without the padding the zeros between limbs would vanish.
        if (s.empty() && limb == 0)
            continue;
        snprintf(buf, sizeof buf, s.empty() ? "%lu" : "%09lu", limb);
        s += buf;
    }
    return s.empty() ? "0" : s;
}

static ALGEB nameOf(std::string_view text) { return naminstall(std::string(text).c_str()); }

/* ---------------------------------------------------------------- tokens */

static ParseToken *allocToken(ParseTavixData *P)
{
    ParseToken *t = P->freeTokens;
    if (t != nullptr) {
        // The link is read before the record is cleared; the other way round the rest of the free
        // list would be lost.
        P->freeTokens = t->nextFree;
        *t = ParseToken{};
        return t;
    }
    if (P->tokenBlocks == nullptr || P->tokenCount >= TOKEN_BLOCK_RECORDS) {
        /* Not zeroed as a whole: a statement of a few tokens would pay for
           clearing a thousand on every parse. */
        TokenBlock *b = static_cast<TokenBlock *>(malloc(sizeof(TokenBlock)));
        if (b == nullptr) {
            // userror returns when no error procedure is pushed, so the throw is what ends the
            // parse then.
            userror("could not allocate memory for tokens in parser");
            throw parse_error();
        }
        b->previous = P->tokenBlocks;
        P->tokenBlocks = b;
        P->tokenCount = 0;
    }
    t = &P->tokenBlocks->tokens[P->tokenCount++];
    *t = ParseToken{};
    return t;
}

// Frees whole blocks, so a token pointer still held elsewhere dangles afterwards. The free list
// and currentToken point into these blocks and are reset with them.
void FreeTokenPool(ParseTavixData *P)
{
    for (TokenBlock *b = P->tokenBlocks; b != nullptr;) {
        TokenBlock *previous = b->previous;
        free(b);
        b = previous;
    }
    P->tokenBlocks = nullptr;
    P->tokenCount = 0;
    P->freeTokens = nullptr;
    P->currentToken = nullptr;
}

// Makes a token spanning from the start of first to the end of last, as for a construct built from
// several tokens. With one of them null the other gives both ends; with both null the span is
// empty and lies at the current position.
ParseToken *NewToken(const ParseToken *first, const ParseToken *last, ALGEB value)
{
    ParseTavixData *P = ActiveParse();
    if (P == nullptr)
        return nullptr;
    ParseToken *t = allocToken(P);
    const ParseToken *a = first ? first : last;
    const ParseToken *b = last ? last : first;
    if (a != nullptr) {
        t->file = a->file;
        t->line = a->line;
        t->start = a->start;
        t->end = b->end;
    } else {
        t->file = P->position.file;
        t->line = P->position.line;
        t->start = t->end = PositionOf(P->position);
    }
    t->value = value;
    t->live = 1;
    t->track = P->track;
    return t;
}

void ReleaseToken(ParseToken *token)
{
    ParseTavixData *P = ActiveParse();
    if (token == nullptr || !token->live || P == nullptr)
        return;
    // The live flag makes a second release a no-op. Without it the record would enter the free
    // list twice and allocToken would hand it out to two holders.
    token->live = 0;
    token->nextFree = P->freeTokens;
    P->freeTokens = token;
}

ALGEB TokenLocation(ParseToken *token)
{
    if (token == nullptr || !token->track)
        return 0;
    // Built on first request and cached in the token. The type word is taken from the value at
    // that moment, so a value assigned later does not show in the location.
    if (token->location == 0) {
        ALGEB type = ImmInt(token->value != 0 ? (SWORD)WordType(token->value) : 0);
        ALGEB where = new6(HDR(EXPSEQ), token->file ? token->file : ImmInt(0), NewInteger(token->line),
                           NewInteger(token->start), NewInteger(token->end), type);
        token->location = new2(HDR(EXPSEQ), new2(HDR(LIST), where));
    }
    return token->location;
}

/* ------------------------------------------------------------- scanning */

/* Kinds after which '%' followed by an operator character is element-wise.
   A factorial '!' ends an operand too, so that "n! %+ m" reads back as it
   prints. */
static bool endsOperand(int kind)
{
    switch (kind) {
    case TK_NAME: case TK_INTEGER: case TK_REAL: case TK_STRING: case TK_LABEL:
    case TK_DOT_DECIMAL: case ')': case ']': case '}': case '\'': case TK_END: case TK_PROC:
    case '!':
        return true;
    default:
        return false;
    }
}

/* Whether the last token ended an operand: one of the kinds above (but not
   a quote that opened a quotation), or the '>' that closed a '<' ... '>'
   constructor. */
static bool operandEnded(const ParseTavixData *P)
{
    return (endsOperand(P->lastToken) && !P->openedQuote) || P->closedAngle;
}

static bool isOperatorWord(int kind)
{
    switch (kind) {
    case TK_AND: case TK_IMPLIES: case TK_IN: case TK_INTERSECT: case TK_MINUS: case TK_MOD:
    case TK_NOT: case TK_OR: case TK_SUBSET: case TK_UNION: case TK_XOR:
        return true;
    default:
        return false;
    }
}

/* The '>' closing a constructor ends an operand, so that "<a, b> %* c"
   reads back as it prints. A '<' opens a constructor where no operand has
   ended; a '>' closes it only when it is the innermost open bracket (inside
   ( [ { it is a relation). Past 64 open brackets the outermost ones read as
   ( [ {. */
static void trackBrackets(ParseTavixData *P, int kind)
{
    // operandEnded must still see the state left by the previous token: this test comes before the
    // two flags are overwritten, and NextToken updates lastToken only after this function.
    bool opensAngle = kind == '<' && !operandEnded(P);
    /* a quote where no operand has ended opens a quotation: '<a> %* b' */
    P->openedQuote = kind == '\'' && !operandEnded(P);
    P->closedAngle = 0;
    if (kind == '(' || kind == '[' || kind == '{' || opensAngle) {
        // One bit per open bracket, innermost lowest, 1 for an angle. In "<a, (b > c)>" the bits
        // go 1, then 10 at '('; the first '>' sees a 0 and is a relation, ')' leaves 1, and the
        // last '>' closes the constructor.
        P->openAngles = (P->openAngles << 1) | (opensAngle ? 1u : 0u);
        P->openDepth++;
    } else if (kind == ')' || kind == ']' || kind == '}' || kind == '>') {
        bool innermostIsAngle = P->openDepth > 0 && (P->openAngles & 1u);
        if (kind == '>' && !innermostIsAngle)
            return;   /* a relation */
        if (P->openDepth > 0) {
            P->openAngles >>= 1;
            P->openDepth--;
        }
        P->closedAngle = kind == '>';
    }
}

/* Kinds after which '~' begins a name rather than standing alone. */
static bool tildeStartsName(int kind)
{
    // The range test relies on the reserved-word kinds being numbered contiguously from
    // TK_PCASSUMING to TK_XOR; SyntaxErrorMessage relies on it too. After an operator word the '~'
    // is not taken as the start of a name unless a blank precedes it.
    if (kind >= TK_PCASSUMING && kind <= TK_XOR)
        return !isOperatorWord(kind);
    if (kind >= TK_AND_ASSIGN && kind <= TK_CAT_ASSIGN)
        return true;
    switch (kind) {
    case CH_NONE: case '(': case '[': case '{': case ')': case ']': case '}': case ',': case ';':
    case ':': case TK_ASSIGN: case TK_MEMBER: case TK_ARROW: case TK_RANGE: case TK_RANGE_OPEN:
    case '|': case '$': case '\'': case '~':
        return true;
    default:
        return false;
    }
}

/* The reserved words that become compound assignments when '=' follows. */
static int compoundOf(int kind)
{
    switch (kind) {
    case TK_AND: return TK_AND_ASSIGN;
    case TK_IMPLIES: return TK_IMPLIES_ASSIGN;
    case TK_INTERSECT: return TK_INTERSECT_ASSIGN;
    case TK_MINUS: return TK_MINUS_ASSIGN;
    case TK_MOD: return TK_MOD_ASSIGN;
    case TK_OR: return TK_OR_ASSIGN;
    case TK_UNION: return TK_UNION_ASSIGN;
    case TK_XOR: return TK_XOR_ASSIGN;
    default: return 0;
    }
}

/* Takes the next character when it is c. */
static bool accept(ParseTavixData *P, int c)
{
    if (SourcePeek(P) != c)
        return false;
    SourceNext(P);
    return true;
}

static int scanNumber(ParseTavixData *P, ParseToken *t, int c)
{
    std::string digits;
    int64_t count = 0;
    for (;;) {
        // Leading zeros are counted but not stored: "007" gives the value 7 and a digitCount of 3.
        // JoinDecimal needs that count to place a fraction such as "05".
        count++;
        if (!(digits.empty() && c == '0'))
            digits.push_back((char)c);
        if (!isDigit(SourcePeek(P)))
            break;
        c = SourceNext(P);
    }
    P->digitCount = count;
    bool real = isExponentLetter(SourcePeek(P));
    if (!real && SourcePeek(P) == '.') {
        // The dot has to be consumed to see what follows it. "1.e5" becomes one real token, with 1
        // in the token's value and 5 in P->exponent; for "1.5" the dot goes back and the token is
        // the integer 1.
        SourceNext(P);
        real = isExponentLetter(SourcePeek(P));
        if (!real)
            SourcePushBack(P, '.');   /* the parser joins "1.5" from three tokens */
    }
    t->value = integerFromDigits(digits, false);
    if (!real)
        return TK_INTEGER;
    SourceNext(P);   /* the exponent letter */
    bool negative = false;
    if (accept(P, '-'))
        negative = true;
    else
        accept(P, '+');
    std::string exponent;
    while (isDigit(SourcePeek(P))) {
        int d = SourceNext(P);
        if (!(exponent.empty() && d == '0'))
            exponent.push_back((char)d);
    }
    // Without any non-zero digit the text is empty and the exponent is 0, whatever the sign.
    P->exponent = integerFromDigits(exponent, negative);
    return TK_REAL;
}

static int scanName(ParseTavixData *P, ParseToken *t, int c)
{
    std::string text(1, (char)c);
    while (continuesName(SourcePeek(P)))
        text.push_back((char)SourceNext(P));
    // Reserved words are tried before the name is installed, so they leave the token's value at 0.
    // The '=' of a compound assignment must follow the word directly, as no blanks are skipped
    // here.
    if (int kind = LookUpReservedWord(text.c_str())) {
        int compound = compoundOf(kind);
        if (compound != 0 && accept(P, '='))
            return compound;
        return kind;
    }
    t->value = nameOf(text);
    return TK_NAME;
}

/* The text of a string or quoted name after its opening quote; a doubled
   quote stands for one. */
static void scanQuoted(ParseTavixData *P, int quote, std::string &text)
{
    for (;;) {
        int c = SourceNext(P);
        // An escaped quote arrives as a code of its own and so cannot close the text, while a
        // doubled one is stored once: a""b reads as a"b. At the end of input the loop is left by
        // an eof_error, which NextToken handles.
        if (c == quote) {
            if (!accept(P, quote))
                return;
        } else if (c == CH_ESC_DQUOTE) {
            c = '"';
        } else if (c == CH_ESC_BQUOTE) {
            c = '`';
        } else if (c == CH_ESC_NEWLINE) {
            c = '\n';
        } else if (c == '\n' && P->interactive) {
            SourceWarning(P, quote == '"' ? "incomplete string; use \" to end the string"
                                          : "incomplete quoted name; use ` to end the name");
        }
        text.push_back((char)c);
    }
}

static int scanString(ParseTavixData *P, ParseToken *t)
{
    std::string text;
    for (;;) {
        scanQuoted(P, '"', text);
        // The end is taken before blanks are skipped, so it stays at the last closing quote. The
        // blanks already consumed are noted in whiteSeen for the next token. "ab" "cd" becomes the
        // single string abcd.
        t->end = PositionOf(P->position);
        /* literals separated only by blanks are one string */
        P->whiteSeen = SourceSkipBlank(P);
        if (!accept(P, '"'))
            break;
    }
    t->value = strinstall(text.c_str());
    return TK_STRING;
}

static int scanPercent(ParseTavixData *P, ParseToken *t)
{
    int n = SourcePeek(P);
    // Only after an operand is this an element-wise operator: in "a %* b" it is one token, while
    // at the start of a statement "%*" reads as the name % followed by '*'.
    if (operandEnded(P) && n != CH_EOF && strchr("*+-./^", n) != nullptr) {
        SourceNext(P);
        const char text[3] = {'%', (char)n, 0};
        t->value = naminstall(text);
        return n == '+' || n == '-' ? TK_EW_ADD : n == '^' ? TK_EW_POW : TK_EW_MUL;
    }
    if (isDigit(n))
        return TK_LABEL;   /* the label's number follows as an integer */
    if (isLetter(n) || n == '?' || n == '_') {
        std::string text = "%";
        while (continuesName(SourcePeek(P)))
            text.push_back((char)SourceNext(P));
        if (text == "%assuming")
            return TK_PCASSUMING;
        t->value = nameOf(text);
        return TK_NAME;
    }
    std::string text = "%";
    // Takes one to three percent signs as a name; a fourth starts another token.
    while (text.size() < 3 && accept(P, '%'))
        text.push_back('%');
    t->value = nameOf(text);
    return TK_NAME;
}

static int scanAmpersand(ParseTavixData *P, ParseToken *t)
{
    std::string text = "&";
    bool twice = accept(P, '&');
    if (twice)
        text.push_back('&');
    int n = SourcePeek(P);
    if (continuesNeutral(n)) {
        while (continuesNeutral(SourcePeek(P)))
            text.push_back((char)SourceNext(P));
    } else if (n >= 33 && n <= 126 && !isLetterOrDigit(n) && n != '#' && n != '_') {
        // The first symbol may be any printable one except '#' and '_', but the following ones
        // must come from the narrower set below. The f > 0 test matters because strchr would also
        // find the terminating NUL.
        text.push_back((char)SourceNext(P));
        int f;
        while ((f = SourcePeek(P)) > 0 && f < 128 && strchr("!\"$)*+,-./=>?@\\]^|}~", f) != nullptr)
            text.push_back((char)SourceNext(P));
        // Only the exact text "&*" has its own kind; "&**" and "&&*" stay ordinary neutral
        // operators.
        if (text == "&*") {
            t->value = nameOf(text);
            return TK_AMPSTAR;
        }
    } else if (!twice) {
        // A lone '&' is not reported here. The kind goes to the parser, and SyntaxErrorMessage
        // supplies the wording if a syntax error follows.
        return TK_BAD_NEUTRAL;
    } else {
        t->value = nameOf(text);
        return TK_NEUTRAL;   /* "&&" alone */
    }
    t->value = nameOf(text);
    return twice ? TK_DNEUTRAL : TK_NEUTRAL;
}

static int scanDot(ParseTavixData *P, ParseToken *t, bool white)
{
    int n = SourcePeek(P);
    if (n == '.') {
        // Two or more dots in a row make one range operator.
        while (accept(P, '.')) {
        }
        t->end = PositionOf(P->position);
        P->whiteSeen = SourceSkipBlank(P);
        int after = SourcePeek(P);
        // A range directly before a closing bracket or separator has no right operand, as in
        // "a[2..]", and gets its own kind.
        bool open = after > 0 && after < 128 && strchr("),;>]|}", after) != nullptr;
        return open ? TK_RANGE_OPEN : TK_RANGE;
    }
    if (accept(P, '='))
        return TK_DOT_ASSIGN;
    // "1.5" reaches the parser as integer, decimal dot, integer; with a blank before the dot, as
    // in "1 .5", it is one of the white kinds instead.
    if (P->lastToken == TK_INTEGER && !white)
        return TK_DOT_DECIMAL;
    if (white)
        return isLetterOrDigit(n) ? TK_DOT_WHITE_LD : TK_DOT_WHITE;
    return isLetterOrDigit(n) ? TK_DOT_LD : TK_DOT;
}

static int scanTilde(ParseTavixData *P, ParseToken *t, bool white)
{
    // The left context decides: in "a~b" the '~' is an operator, in "a ~b" the blank makes ~b a
    // name, and in "a ~ b" nothing joins the '~', so it is an operator again.
    if (white || tildeStartsName(P->lastToken)) {
        std::string text = "~";
        int n;
        while (isLetterOrDigit(n = SourcePeek(P)) || n == '_' || n == '$')
            text.push_back((char)SourceNext(P));
        if (text.size() > 1) {
            t->value = nameOf(text);
            return TK_NAME;
        }
    }
    t->op = '~';
    return '~';
}

/* Operators of two characters, by their first character; "||=" continues
   "||" below. */
static const struct {
    char first, second;
    int kind;
} twoCharOperators[] = {
    {'*', '*', '^'},           {'*', '=', TK_MUL_ASSIGN}, {'^', '=', TK_POW_ASSIGN},
    {'+', '+', TK_INCREMENT},  {'+', '=', TK_ADD_ASSIGN}, {'-', '-', TK_DECREMENT},
    {'-', '>', TK_ARROW},      {'-', '=', TK_SUB_ASSIGN}, {',', '=', TK_COMMA_ASSIGN},
    {'/', '=', TK_DIV_ASSIGN}, {':', '-', TK_MEMBER},     {':', ':', TK_DCOLON},
    {':', '=', TK_ASSIGN},     {'<', '>', TK_NE},         {'<', '=', TK_LE},
    {'>', '=', TK_GE},         {'@', '@', TK_ATAT},       {'|', '|', TK_CAT},
};

/* Operators of one or two characters, and characters the grammar rejects. */
static int scanOperator(ParseTavixData *P, ParseToken *t, int c)
{
    if (c == CH_ESC_DQUOTE || c == CH_ESC_BQUOTE)
        SourceFail(P, "escaped character outside a string");
    int kind = c;
    for (const auto &op : twoCharOperators) {
        // accept consumes the second character only on a match, so rows that fail leave the input
        // as it was.
        if (op.first == c && accept(P, op.second)) {
            kind = op.kind;
            break;
        }
    }
    if (kind == TK_CAT && accept(P, '='))
        kind = TK_CAT_ASSIGN;
    if (kind == '^')
        t->op = '^';   /* "**" is the same power operator */
    return kind;
}

static int scanToken(ParseTavixData *P, ParseToken *t)
{
    // Scanning a string or a range already skips the blanks behind it and leaves word in
    // whiteSeen. That is merged with the blanks skipped here, or the dot and '~' rules would miss
    // them.
    bool white = P->whiteSeen != 0;
    P->whiteSeen = 0;
    if (SourceSkipBlank(P))
        white = true;
    if (SourceAtEnd(P))
        return TK_EOF;
    int c = SourceNext(P);
    t->file = P->position.file;
    t->line = P->position.line;
    t->start = PositionOf(P->position);
    // -1 means the end is not yet known. Strings and ranges set it themselves because they read on
    // past their end; the others get it below from the last character read.
    t->end = -1;
    int kind;
    if (isDigit(c)) {
        kind = scanNumber(P, t, c);
    } else if (startsName(c)) {
        kind = scanName(P, t, c);
    } else if (c == '"') {
        kind = scanString(P, t);
    } else if (c == '`') {
        std::string text;
        scanQuoted(P, '`', text);
        t->value = naminstall(text.c_str());
        kind = TK_NAME;
    } else if (c == '%') {
        kind = scanPercent(P, t);
    } else if (c == '&') {
        kind = scanAmpersand(P, t);
    } else if (c == '.') {
        kind = scanDot(P, t, white);
    } else if (c == '~') {
        kind = scanTilde(P, t, white);
    } else {
        kind = scanOperator(P, t, c);
    }
    if (t->end < 0)
        t->end = SourceLastEnd(P);
    return kind;
}

int NextToken(void)
{
    ParseTavixData *P = ActiveParse();
    if (P == nullptr)
        return TK_EOF;
    // Cleared for each token, because ParseError treats a set flag as the end of input whatever
    // its message says.
    P->endOfInput = 0;
    ParseToken *t = allocToken(P);
    t->live = 1;
    t->track = P->track;
    P->currentToken = t;
    int kind = TK_EOF;
    try {
        kind = scanToken(P, t);
    } catch (const eof_error &) {
        /* An unclosed string, quoted name or comment: the end-of-input error
           even before a statement's first token, where the end of input
           between tokens would end the input quietly. */
        P->endOfInput = 1;
        // With endOfInput set, ParseError throws on each of its paths, so control does not go on
        // to the code below.
        ParseError("unexpected end of input");
    }
    if (kind == TK_EOF) {
        /* the character state and the last token are already forgotten */
        P->endOfInput = 1;
        *t = ParseToken{};
        t->live = 1;
        t->track = P->track;
        t->file = P->position.file;
        t->line = P->position.line;
        t->start = t->end = PositionOf(P->position);
        return TK_EOF;
    }
    trackBrackets(P, kind);
    P->lastToken = kind;
    return kind;
}

/* ---------------------------------------------------------------- values */

ALGEB LabelValue(ALGEB n)
{
    ParseTavixData *P = ActiveParse();
    /* no label number is beyond a machine word */
    if (P == nullptr || !IsImmInt(n) || ImmValue(n) < 0 || P->labelQuery == nullptr)
        return 0;
    // The answer comes straight from the caller's hook; 0 also stands for a missing hook or a
    // number that cannot be a label.
    return P->labelQuery(P->user, (int64_t)ImmValue(n));
}

ALGEB JoinDecimal(ALGEB integerPart, ALGEB fraction)
{
    // For "0.05" the answer is just 5; the scale is not in the result but in digitCount.
    if (IsImmInt(integerPart) && ImmValue(integerPart) == 0)
        return fraction;
    ParseTavixData *P = ActiveParse();
    std::string f = digitsOf(fraction);
    // digitCount belongs to the number scanned last, so this must run before another number is
    // read. For "1.05" it is 2 while the fraction's value is 5, which gives 1 * 100 + 5 = 105.
    int64_t fractionDigits = P ? P->digitCount : (int64_t)f.size();
    if (fractionDigits < (int64_t)f.size())
        fractionDigits = (int64_t)f.size();
    std::string i = digitsOf(integerPart);
    // At most 18 digits keep the result below 10^18, so the multiplication cannot overflow
    // int64_t.
    if (IsImmInt(integerPart) && IsImmInt(fraction) && (int64_t)i.size() + fractionDigits <= 18) {
        int64_t v = (int64_t)ImmValue(integerPart);
        for (int64_t k = 0; k < fractionDigits; k++)
            v *= 10;
        return NewInteger(v + (int64_t)ImmValue(fraction));
    }
    std::string joined = i;
    // Restores the zeros that the fraction's value lost: "1", "0" and "5" join to "105".
    joined.append((size_t)(fractionDigits - (int64_t)f.size()), '0');
    joined += f;
    size_t first = joined.find_first_not_of('0');
    return integerFromDigits(first == std::string::npos ? "" : std::string_view(joined).substr(first), false);
}

/* -------------------------------------------------------------- failures */

const char *SyntaxErrorMessage(const char *message, int kind)
{
    // Only the parser's generic messages are reworded by token kind; a specific message, or null,
    // passes through.
    if (message == nullptr ||
        (strncmp(message, "syntax error", 12) != 0 && strncmp(message, "parse error", 11) != 0))
        return message;
    // One buffer per thread: the text returned from it holds until the next call on that thread
    // that formats a message.
    static thread_local char buffer[64];
    switch (kind) {
    case TK_BAD_NEUTRAL: return "invalid neutral operator";
    case TK_OPTION: return "reserved word `option` or `options` unexpected";
    case TK_DONE: return "reserved words `quit`, `done`, or `stop` unexpected";
    case TK_AMPSTAR: return "`&*` unexpected";
    case TK_ARROW: return "`->` unexpected";
    case TK_ASSIGN: return "`:=` unexpected";
    case TK_ATAT: return "`@@` unexpected";
    case TK_DOT_DECIMAL: case TK_DOT_WHITE_LD: case TK_DOT_WHITE: case TK_DOT_LD: case TK_DOT:
        return "`.` unexpected";
    case TK_RANGE: return "`..` unexpected";
    case TK_GE: return "`>=` unexpected";
    case TK_LE: return "`<=` unexpected";
    case TK_NE: return "`<>` unexpected";
    case TK_MEMBER: return "`:-` unexpected";
    case TK_CAT: return "`||` unexpected";
    case '\'': return "unexpected single forward quote";
    case TK_EOF: return "unexpected end of input";
    case TK_LABEL: return "unexpected label";
    case TK_NAME: return "missing operator or `;`";
    case TK_INTEGER: return "unexpected number";
    case TK_REAL: return "unexpected real number";
    case TK_NEUTRAL: return "unexpected neutral operator";
    case TK_STRING: return "unexpected string";
    case TK_EW_ADD: return "`%+` or `%-` unexpected";
    case TK_EW_MUL: return "`%*`, `%.`, or `%/` unexpected";
    case TK_EW_POW: return "`%^` unexpected";
    case '@': case ':': case ',': case '/': case '$': case '=': case '!': case '>': case '<':
    case '{': case '[': case '(': case '}': case ']': case ')': case '-': case '+': case '^':
    case '*': case ';': case '|':
        snprintf(buffer, sizeof buffer, "`%c` unexpected", kind);
        return buffer;
    default:
        break;
    }
    if (kind >= TK_PCASSUMING && kind <= TK_XOR) {
        snprintf(buffer, sizeof buffer, "reserved word `%s` unexpected", ReservedWordOfToken(kind));
        return buffer;
    }
    // A bare '~' is left out here and keeps the message it came with.
    if (kind > 32 && kind <= 126 && kind != '~') {
        snprintf(buffer, sizeof buffer, "character `%c` unexpected", kind);
        return buffer;
    }
    if (kind > 126 && kind <= 255)
        return "symbol unexpected";
    if (kind > 0 && kind < 32) {
        snprintf(buffer, sizeof buffer, "control character %sunexpected",
                 kind == 7 ? "`\\a` " : kind == 27 ? "`\\e` " : kind == 8 ? "`\\b` " : "");
        return buffer;
    }
    return message;   /* compound assignments, ++, --, a bare ~, ... keep "syntax error" */
}

void ParseError(const char *message)
{
    ParseTavixData *P = ActiveParse();
    if (P == nullptr)
        throw parse_error();
    int64_t position = PositionOf(P->position);
    // End of input goes to the eoi hook alone; neither errorHook nor the error callback is asked,
    // and the parse ends.
    if (P->endOfInput) {
        if (P->eoi)
            P->eoi(P->user, position);
        throw parse_error();
    }
    // lastToken is the kind NextToken returned last, which is the token the parser could not
    // accept.
    const char *text = SyntaxErrorMessage(message, P->lastToken);
    /* Only a syntax error can be recovered from; running out of room or a
       broken character must end the parse even when a hook would go on. */
    bool syntax = message != nullptr && (strncmp(message, "syntax error", 12) == 0 ||
                                         strncmp(message, "parse error", 11) == 0);
    // A non-zero answer from the hook makes this function return, so callers must be ready to
    // continue after it. On zero the error callback is told and the throw ends the parse even if
    // that callback returns.
    if (syntax && P->errorHook != nullptr && P->errorHook(position, text) != 0)
        return;
    if (P->error)
        P->error(P->user, position, text ? text : "");
    throw parse_error();
}
