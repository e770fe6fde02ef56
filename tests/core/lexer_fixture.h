// A parse record over a string and a readable dump of the tokens the lexer
// returns, shared by the lexer tests and the fuzz target.
#ifndef TAVIX_TESTS_LEXER_FIXTURE_H
#define TAVIX_TESTS_LEXER_FIXTURE_H

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/exceptions.h"
#include "core/lexer.h"
#include "core/memarea.h"

struct LexSource {
    std::string text;
    size_t at = 0;
    std::vector<std::string> errors, warnings;
    int eoiCalls = 0;
    int lineCalls = 0;
    std::vector<std::string> files;   // file name the line query gives, per line
    int resets = 0;
};

inline int lexGetc(void *user)
{
    LexSource *s = static_cast<LexSource *>(user);
    return s->at < s->text.size() ? (unsigned char)s->text[s->at++] : -1;
}
inline void lexError(void *user, int64_t, const char *message)
{
    static_cast<LexSource *>(user)->errors.push_back(message);
}
inline void lexWarning(void *user, int64_t, const char *message)
{
    static_cast<LexSource *>(user)->warnings.push_back(message);
}
inline void lexEoi(void *user, int64_t) { static_cast<LexSource *>(user)->eoiCalls++; }
inline void lexReset(void *user) { static_cast<LexSource *>(user)->resets++; }
// Line n starts at offset 100 * n, so positions show line and column.
inline int64_t lexLine(void *user, int64_t *lineInfo, const char **file)
{
    LexSource *s = static_cast<LexSource *>(user);
    int line = ++s->lineCalls;
    *lineInfo = 100 * line;
    *file = (size_t)line <= s->files.size() ? s->files[line - 1].c_str() : nullptr;
    return line;
}

inline ALGEB throwParseError(const char *, void *) { throw orvandel::tavix::parse_error(); }

// A parse in progress over `text`, as the parser would set it up.
struct LexParse {
    ParseTavixData P{};
    LexSource source;

    explicit LexParse(std::string text, bool interactive = false, bool console = false)
    {
        source.text = std::move(text);
        P.interactive = interactive;
        P.console = console;
        P.reserved = 1;
        P.user = &source;
        P.getc = lexGetc;
        P.eoi = lexEoi;
        P.error = lexError;
        P.warning = lexWarning;
        P.lineQuery = lexLine;
        P.reset = lexReset;
        P.track = 1;
        ClearLexerCharacters(&P);
        ClearLexerPositions(&P);
        EnterParse(&P);
    }
    ~LexParse()
    {
        LeaveParse(&P);
        FreeTokenPool(&P);
    }
};

inline std::string integerText(ALGEB x)
{
    char buf[32];
    if (IsImmInt(x)) {
        snprintf(buf, sizeof buf, "%lld", (long long)ImmValue(x));
        return buf;
    }
    if (!IsNode(x) || (DAGTypeOf(x) != INTPOS && DAGTypeOf(x) != INTNEG))
        return "?";
    // from the lowest limb up, then without the leading zeros
    std::string s;
    for (size_t i = 1; i < DAGLength(x); i++) {
        snprintf(buf, sizeof buf, "%09lu", (unsigned long)DAGElem(x, i));
        s.insert(0, buf);
    }
    s.erase(0, s.find_first_not_of('0'));
    return (DAGTypeOf(x) == INTNEG ? "-" : "") + (s.empty() ? std::string("0") : s);
}

inline std::string kindText(int kind)
{
    if (kind == TK_EOF)
        return "EOF";
    if (const char *name = TokenKindName(kind))
        return name + 3;   // without "TK_"
    if (kind > 32 && kind < 127)
        return std::string(1, (char)kind);
    return "char(" + std::to_string(kind) + ")";
}

// One token: its kind, then ":" and the value when it has one; numbers add
// "#count" when leading zeros make the digit count differ, real numbers
// their exponent.
inline std::string describeToken(const ParseTavixData &P, int kind, const ParseToken *t)
{
    std::string s = kindText(kind);
    ALGEB v = t->value;
    if (kind == TK_INTEGER || kind == TK_REAL) {
        std::string digits = integerText(v);
        s += ":" + digits;
        if (kind == TK_REAL)
            s += "e" + integerText(P.exponent);
        if ((size_t)P.digitCount != digits.size() && !(digits == "0" && P.digitCount == 1))
            s += "#" + std::to_string(P.digitCount);
    } else if (v != 0 && IsNode(v) && (DAGTypeOf(v) == NAME || DAGTypeOf(v) == STRING)) {
        s += ":" + std::string(NodeText(v));
    }
    return s;
}

// The tokens of a whole text, space-separated, ending in "EOF" or "ERROR".
inline std::string lexAll(LexParse &lp, bool positions = false, int limit = 10000)
{
    ErrorProcGuard guard(throwParseError, nullptr);
    std::string out;
    for (int i = 0; i < limit; i++) {
        int kind;
        try {
            kind = NextToken();
        } catch (const orvandel::tavix::parse_error &) {
            return out + "ERROR";
        }
        const ParseToken *t = lp.P.currentToken;
        out += describeToken(lp.P, kind, t);
        if (positions)
            out += "@" + std::to_string(t->start) + "-" + std::to_string(t->end);
        if (kind == TK_EOF)
            return out;
        out += " ";
    }
    return out + "...";
}

#endif
