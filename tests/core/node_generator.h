// Random expressions for round-trip tests: nodes of every kind as the
// kernel sends them, and the flattening of associative operations that
// makes a tree read back from printed text comparable with the one printed.
#ifndef TAVIX_TESTS_CORE_NODE_GENERATOR_H
#define TAVIX_TESTS_CORE_NODE_GENERATOR_H

#include <random>
#include <vector>

#include "tests/core/expr_builders.h"
#include "tests/core/parser_fixture.h"

namespace node_generator {

inline ALGEB nodeOf(DAGType type, const std::vector<ALGEB> &words)
{
    ALGEB x = newl2(words.size() + 1, HDR(type));
    for (size_t i = 0; i < words.size(); i++)
        DAGWords(x)[i + 1] = words[i];
    return x;
}

inline void chainOperands(ALGEB x, DAGType type, std::vector<ALGEB> &out);
inline ALGEB flattened(ALGEB x);

inline void chainOperands(ALGEB x, DAGType type, std::vector<ALGEB> &out)
{
    if (IsNodeOfType(x, type)) {
        chainOperands(DAGElem(x, 1), type, out);
        chainOperands(DAGElem(x, 2), type, out);
    } else {
        out.push_back(flattened(x));
    }
}

// The expression with its associative operations flattened: a sum as a
// term of a sum (coefficient 1), a product as a factor of a product
// (exponent 1), and "and", "or" and "xor" chains grouped either way. The
// printer leaves out the parentheses that group only these, and the reader
// groups the text it gets to the left.
inline ALGEB flattened(ALGEB x)
{
    if (!IsNode(x))
        return x;
    DAGType t = DAGTypeOf(x);
    switch (t) {
    case NAME: case STRING: case INTPOS: case INTNEG: case HFLOAT:
        return x;
    case SUM: case PROD: {
        std::vector<ALGEB> words;
        for (ALGEB i = 1; i + 1 < DAGLength(x); i += 2) {
            ALGEB a = flattened(DAGElem(x, i)), k = DAGElem(x, i + 1);
            if (IsNodeOfType(a, t) && k == ImmInt(1))
                words.insert(words.end(), DAGWords(a) + 1, DAGWords(a) + DAGLength(a));
            else
                words.insert(words.end(), {a, k});
        }
        return nodeOf(t, words);
    }
    case AND: case OR: case XOR: {
        std::vector<ALGEB> operands;
        chainOperands(x, t, operands);
        return newFUNCTION(N(dagTypeName(t)), nodeOf(EXPSEQ, operands));
    }
    default: {
        std::vector<ALGEB> words;
        for (ALGEB i = 1; i < DAGLength(x); i++)
            words.push_back(flattened(DAGElem(x, i)));
        return nodeOf(t, words);
    }
    }
}

// Random nodes of every kind as the kernel sends them, not only the shapes
// the parser builds: numbers of every type, sums and products with any
// coefficients and exponents, relations and logical operators nested either
// way, calls of operator names with any number of arguments, calls whose
// head is an expression, quoted names and strings with escapes. What the
// printer makes of them must read back, and so must the text of the
// reader's tree; which value comes back is the business of the tables above
// and of the parse-print-parse property below. Left out: what no text can
// give (a catenation of anything but a name, a member that is not a name),
// and labels (%1) and names with trailing tildes, which print bare.
struct NodeGenerator {
    std::mt19937 rng;
    explicit NodeGenerator(unsigned seed) : rng(seed) {}
    int pick(int n) { return (int)(rng() % (unsigned)n); }
    template <size_t N> const char *one(const char *const (&items)[N]) { return items[pick((int)N)]; }

    ALGEB number()
    {
        switch (pick(7)) {
        case 0: return I(pick(20) - 5);
        case 1: return node(RATIONAL, {I(pick(2) ? 1 + pick(9) : -1 - pick(9)), I(2 + pick(9))});
        case 2: return newFLOAT(I(pick(2000) - 1000), I(pick(7) - 4));
        case 3: return node(COMPLEX, {I(pick(7) - 3)});
        case 4: return node(COMPLEX, {newFLOAT(I(pick(200) - 100), I(-1)), I(pick(7) - 3)});
        case 5: return pick(2) ? N("I") : NewHFloat((pick(200) - 100) / 8.0);
        default: return Negate(parseOne("123456789012345678901234567890"));
        }
    }

    ALGEB leaf()
    {
        static const char *const names[] = {"a", "x", "a b", "while", "in", "", "`", "\\", "~x", "_z",
                                            "1a", "\xc3\xa9t\xc3\xa9", "a\"b", "$", "NULL", "&+", "..", "a\nb"};
        static const char *const strings[] = {"", "s", "a\"b", "\\", "\x07\x1b", "tab\there", "%"};
        switch (pick(3)) {
        case 0: return number();
        case 1: return Str(one(strings));
        default: return N(one(names));
        }
    }

    ALGEB sequence(int depth, int n)
    {
        ALGEB s = newl2(n + 1, HDR(EXPSEQ));
        for (int i = 1; i <= n; i++)
            DAGWords(s)[i] = expr(depth);
        return s;
    }

    ALGEB pairs(DAGType type, int depth)
    {
        int n = 1 + pick(3);
        ALGEB x = newl2(2 * n + 1, HDR(type));
        for (int i = 0; i < n; i++) {
            DAGWords(x)[1 + 2 * i] = expr(depth);
            static const int small[] = {1, 1, -1, 2, -2, 3};
            DAGWords(x)[2 + 2 * i] = pick(5) ? I(small[pick(6)])
                                     : type == PROD ? node(RATIONAL, {I(pick(2) ? 1 : -1), I(2)})
                                                    : number();
        }
        return x;
    }

    ALGEB expr(int depth)
    {
        if (depth <= 0 || pick(6) == 0)
            return leaf();
        int d = depth - 1;
        static const DAGType binary[] = {POWER, EQUATION, INEQUAT, LESSEQ, LESSTHAN, AND, OR,
                                         XOR, IMPLIES, RANGE, DCOLON, MEMBER, CATENATE};
        static const char *const heads[] = {
            "f", "$", "%+", "%*", "%^", "&+", "&*", "&&+", "factorial", ".", "@", "@@", "mod", "in", "union",
            "intersect", "minus", "subset", "implies", "++", "--", "+=", "-=", "Float", "<,>", "<|>",
            "and", "-", "=", "||", ":-", "::", "[]"};
        switch (pick(13)) {
        case 0: case 1: return pairs(SUM, d);
        case 2: case 3: return pairs(PROD, d);
        case 4: case 5: {
            DAGType t = binary[pick(sizeof binary / sizeof binary[0])];
            return node(t, {t == CATENATE ? N("a") : expr(d), t == MEMBER ? N("m") : expr(d)});
        }
        case 6: return node(pick(2) ? NOT : UNEVAL, {expr(d)});
        case 7: return node(TABLEREF, {expr(d), sequence(d, 1 + pick(2))});
        case 8: case 9: return newFUNCTION(N(one(heads)), sequence(d, pick(4)));
        case 10: return newFUNCTION(expr(d), sequence(d, pick(3)));
        case 11: return node(pick(2) ? LIST : SET, {sequence(d, pick(3))});
        default: return sequence(d, pick(3));
        }
    }
};

} // namespace node_generator

#endif
