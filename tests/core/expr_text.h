// A plain text of an expression for comparing trees in tests: names and
// integers as themselves, strings quoted, x = y, f(args), b[idx], [list],
// and T<type id>(elements) for every other node (numbers for raw words and
// for words below 4096, which no node has as its address).
#ifndef TAVIX_TESTS_CORE_EXPR_TEXT_H
#define TAVIX_TESTS_CORE_EXPR_TEXT_H

#include <string>

#include "core/dag.h"

inline std::string ExprText(ALGEB x);

inline std::string ExprSeqText(ALGEB s)
{
    if (!IsNodeOfType(s, EXPSEQ))
        return ExprText(s);
    std::string t;
    for (ALGEB i = 1; i < DAGLength(s); i++)
        t += (i > 1 ? ", " : "") + ExprText(DAGElem(s, i));
    return t;
}

inline std::string ExprText(ALGEB x)
{
    if (x == 0)
        return "0w";
    if (IsImmInt(x))
        return std::to_string((long long)ImmValue(x));
    if (!IsNode(x) || x < 4096)   /* no node lives in the zero page */
        return "w" + std::to_string((unsigned long long)x);
    switch (DAGTypeOf(x)) {
    case NAME:
        return NodeText(x);
    case STRING:
        return std::string("\"") + NodeText(x) + "\"";
    case EQUATION:
        return ExprText(DAGElem(x, 1)) + " = " + ExprText(DAGElem(x, 2));
    case FUNCTION:
        return ExprText(DAGElem(x, 1)) + "(" + ExprSeqText(DAGElem(x, 2)) + ")";
    case TABLEREF:
        return ExprText(DAGElem(x, 1)) + "[" + ExprSeqText(DAGElem(x, 2)) + "]";
    case LIST:
        return "[" + ExprSeqText(DAGElem(x, 1)) + "]";
    case EXPSEQ:
        return "(" + ExprSeqText(x) + ")";
    case RTABLE:
        /* type, indexing functions and attributes; the rest are machine words */
        return "T40(" + ExprText(DAGElem(x, 2)) + ", " + ExprText(DAGElem(x, 3)) + ", " +
               ExprText(DAGElem(x, 4)) + ")";
    default: {
        DAGType type = DAGTypeOf(x);
        bool raw = type == INTNEG || type == INTPOS || type == HFLOAT || type == BINARY ||
                   type == LOCAL || type == PARAM || type == LEXICAL;
        std::string t = "T" + std::to_string((int)type) + "(";
        for (ALGEB i = 1; i < DAGLength(x); i++)
            t += (i > 1 ? ", " : "") +
                 (raw ? std::to_string((unsigned long long)DAGElem(x, i)) : ExprText(DAGElem(x, i)));
        return t + ")";
    }
    }
}

#endif
