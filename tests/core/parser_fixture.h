// A parse record over a string, and a readable dump of the expressions the
// parser builds; shared by the parser tests, its fuzz target and benchmark.
#ifndef TAVIX_TESTS_PARSER_FIXTURE_H
#define TAVIX_TESTS_PARSER_FIXTURE_H

#include <string>
#include <vector>

#include "core/parser.h"
#include "tests/core/lexer_fixture.h"

// The dump: integers in decimal, names as they are, strings in double
// quotes, sequences as (a, b), calls as f(a, b), table references as
// t[a, b], everything else as TYPE(words...); a word of 0 is "0".
inline const char *dagTypeName(DAGType t)
{
    static const char *const names[] = {
        "?",       "INTNEG",  "INTPOS",  "RATIONAL", "FLOAT",    "HFLOAT",  "COMPLEX", "STRING",
        "NAME",    "MEMBER",  "TABLEREF", "DCOLON",  "CATENATE", "POWER",   "PROD",    "SERIES",
        "SUM",     "POLY",    "ZPPOLY",  "SDPOLY",   "FUNCTION", "UNEVAL",  "EQUATION", "INEQUAT",
        "LESSEQ",  "LESSTHAN", "AND",    "NOT",      "OR",       "XOR",     "IMPLIES", "EXPSEQ",
        "LIST",    "LOCAL",   "PARAM",   "LEXICAL",  "PROC",     "RANGE",   "SET",     "TABLE",
        "RTABLE",  "MODDEF",  "MODULE",  "ASSIGN",   "FOR",      "IF",      "READ",    "SAVE",
        "STATSEQ", "STOP",    "ERROR",   "TRY",      "RETURN",   "BREAK",   "NEXT",    "USE",
        "BINARY",  "HASH",    "HASHTAB", "GARBAGE",  "FOREIGN",  "CONTROL", "DEBUG"};
    return (size_t)t < sizeof names / sizeof names[0] ? names[t] : "?";
}

inline void dumpDag(ALGEB x, std::string &out, int depth = 0);

inline void dumpWords(ALGEB x, size_t from, std::string &out, int depth)
{
    for (size_t i = from; i < DAGLength(x); i++) {
        if (i > from)
            out += ", ";
        dumpDag(DAGElem(x, i), out, depth + 1);
    }
}

inline void dumpDag(ALGEB x, std::string &out, int depth)
{
    if (depth > 200) {
        out += "...";
        return;
    }
    if (x == 0) {
        out += "0";
        return;
    }
    if (IsImmInt(x) || (IsNode(x) && (DAGTypeOf(x) == INTPOS || DAGTypeOf(x) == INTNEG))) {
        out += integerText(x);
        return;
    }
    if (!IsNode(x)) {
        out += "?";
        return;
    }
    DAGType t = DAGTypeOf(x);
    switch (t) {
    case NAME:
        out += NodeText(x);
        return;
    case STRING:
        out += "\"" + std::string(NodeText(x)) + "\"";
        return;
    case EXPSEQ:
        out += "(";
        dumpWords(x, 1, out, depth);
        out += ")";
        return;
    case FUNCTION:
    case TABLEREF: {
        dumpDag(DAGElem(x, 1), out, depth + 1);
        ALGEB args = DAGElem(x, 2);
        out += t == FUNCTION ? "(" : "[";
        if (IsNodeOfType(args, EXPSEQ))
            dumpWords(args, 1, out, depth);
        else
            dumpDag(args, out, depth + 1);
        out += t == FUNCTION ? ")" : "]";
        return;
    }
    case BINARY:
        out += "BINARY(" + std::to_string((unsigned long long)DAGElem(x, 1)) + ")";
        return;
    default:
        out += dagTypeName(t);
        out += "(";
        dumpWords(x, 1, out, depth);
        out += ")";
    }
}

inline std::string dump(ALGEB x)
{
    std::string s;
    dumpDag(x, s);
    return s;
}

// Labels for the label query: label n is labels[n] when there is one.
struct ParseSource : LexSource {
    std::vector<ALGEB> labels;
};

inline ALGEB parseLabel(void *user, int64_t n)
{
    auto *s = static_cast<ParseSource *>(static_cast<LexSource *>(user));
    return n >= 0 && (size_t)n < s->labels.size() ? s->labels[n] : 0;
}

// A record made as a front end makes it, reading from a string.
struct TextParser {
    ParseTavixData P{};
    ParseSource source;

    explicit TextParser(std::string text, int64_t console = 0)
    {
        source.text = std::move(text);
        MakeParseTavixData(&P, lexGetc, lexEoi, lexError, lexWarning, parseLabel, lexLine, lexReset, console);
    }

    ALGEB next(int flags = PARSE_NO_TRACKING, int64_t *terminator = nullptr)
    {
        return ParseTavix(&P, flags, terminator, static_cast<LexSource *>(&source));
    }

    // The next statement's dump, "ERROR: message", "EOI ERROR" or "END"
    // for the end-of-input marker.
    std::string nextText(int flags = PARSE_NO_TRACKING)
    {
        size_t errors = source.errors.size();
        int eois = source.eoiCalls;
        ALGEB x = next(flags);
        if (x == 0) {
            if (source.errors.size() > errors)
                return "ERROR: " + source.errors.back();
            return source.eoiCalls > eois ? "EOI ERROR" : "NULL RESULT";
        }
        if (IsNodeOfType(x, CONTROL))
            return "END";
        return dump(x);
    }
};

// The expression of one statement read from text, or 0 when the parser
// refuses it (with its message in *error).
inline ALGEB parseOne(const std::string &text, std::string *error = nullptr)
{
    TextParser tp(text + ";");
    ALGEB x = tp.next();
    if (error && !tp.source.errors.empty())
        *error = tp.source.errors.back();
    return tp.source.errors.empty() && x && !IsNodeOfType(x, CONTROL) ? x : 0;
}

// Reads statement after statement, at most `most`, until the input ends or
// a quit; each expression read goes to each(x, clean), clean when the
// statement reported no error.
template <class Each> void readStatements(TextParser &tp, int flags, int most, Each &&each)
{
    for (int i = 0; i < most; i++) {
        size_t errors = tp.source.errors.size();
        ALGEB x = tp.next(flags);
        if (x != 0 && IsNodeOfType(x, CONTROL))
            break;
        if (x != 0)
            each(x, tp.source.errors.size() == errors);
        if (x == 0 && tp.source.at >= tp.source.text.size() && tp.P.lookahead == CH_NONE)
            break;
    }
}

#endif
