// Random expressions for round-trip tests: nodes of every kind as the
// kernel sends them, and the flattening of associative operations that
// makes a tree read back from printed text comparable with the one printed.
#ifndef TAVIX_TESTS_CORE_NODE_GENERATOR_H
#define TAVIX_TESTS_CORE_NODE_GENERATOR_H

#include <random>
#include <vector>

#include "core/hashtab.h"
#include "core/rtable.h"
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

    // Values the kernel sends that no text gives as such: procedures and
    // modules that name their parameters and locals by number, records,
    // tables in their hash tables, rtables of every shape. Not among the
    // kinds above: the printer's text of a module or an rtable is a summary
    // that need not read back.
    ALGEB kernelValue(int depth)
    {
        switch (pick(6)) {
        case 0: case 1: return procedure(depth);
        case 2: return module(depth);
        case 3: return table(depth);
        default: return rtable();
        }
    }

    ALGEB inBody(int depth, int params, int locals)
    {
        if (depth <= 0 || pick(3) == 0) {
            if (params && pick(2)) return node(PARAM, {(ALGEB)(1 + pick(params))});
            if (locals && pick(2)) return node(LOCAL, {(ALGEB)(1 + pick(locals))});
            return leaf();
        }
        switch (pick(4)) {
        case 0: return node(SUM, {inBody(depth - 1, params, locals), I(1), inBody(depth - 1, params, locals), I(-2)});
        case 1: return node(POWER, {inBody(depth - 1, params, locals), inBody(depth - 1, params, locals)});
        case 2: return newFUNCTION(N("f"), seq({inBody(depth - 1, params, locals), expr(depth - 1)}));
        default: return expr(depth - 1);
        }
    }

    ALGEB procedure(int depth)
    {
        static const char *const names[] = {"x", "y", "a b", "while", "p"};
        const int n = pick(4), locals = pick(3);
        ALGEB params = newl2((ALGEB)n + 1, HDR(EXPSEQ));
        for (int i = 1; i <= n; i++) {
            ALGEB p = N(one(names));
            switch (pick(5)) {
            case 0: p = node(DCOLON, {p, N(pick(2) ? "integer" : "list")}); break;
            case 1: p = node(ASSIGN, {p, expr(depth - 1)}); break;
            case 2: p = node(ASSIGN, {node(DCOLON, {p, N("name")}), Str(pick(2) ? "s" : "a\"b")}); break;
            case 3: if (i == n) p = N(" $"); break;
            default: break;
            }
            DAGWords(params)[i] = p;
        }
        ALGEB localNames = newl2((ALGEB)locals + 1, HDR(EXPSEQ));
        for (int i = 1; i <= locals; i++) DAGWords(localNames)[i] = N(i == 1 ? "t" : "u");
        const bool arrow = pick(3) == 0;
        ALGEB body = inBody(depth, n, locals);
        if (locals && pick(2))
            body = node(STATSEQ, {node(ASSIGN, {node(LOCAL, {1}), inBody(depth - 1, n, locals)}), body});
        ALGEB x = newl2(pick(2) ? 11 : 12, HDR(PROC));
        const ALGEB words[] = {
            params, localNames,
            arrow ? seq({N("operator"), N("arrow")}) : pick(2) ? seq({N("remember")}) : GetNULL(),
            GetNULL(), body,
            pick(3) ? GetNULL() : seq({Str(pick(2) ? "does \"this\" 100%" : "")}),
            pick(3) ? GetNULL() : seq({N("g")}), GetNULL(),
            node(BINARY, {(ALGEB)pick(n + 1)}), GetNULL()};
        for (ALGEB i = 0; i < 10; i++) DAGWords(x)[i + 1] = words[i];
        if (DAGLength(x) == 12) DAGWords(x)[11] = pick(2) ? GetNULL() : N("integer");
        return x;
    }

    ALGEB module(int depth)
    {
        const bool record = pick(3) == 0;
        ALGEB def = newl2(12, HDR(MODDEF));
        for (ALGEB i = 1; i < 12; i++) DAGWords(def)[i] = GetNULL();
        DAGWords(def)[4] = pick(2) ? seq({N("e")}) : seq({N("e"), node(DCOLON, {N("f"), N("integer")})});
        if (record) {
            DAGWords(def)[3] = seq({N("record")});
        } else {
            DAGWords(def)[2] = seq({N("l")});
            DAGWords(def)[3] = pick(2) ? seq({N("package")}) : GetNULL();
            DAGWords(def)[5] = node(STATSEQ, {node(ASSIGN, {node(LOCAL, {1}), expr(depth - 1)}),
                                              node(ASSIGN, {node(LOCAL, {2}), procedure(depth - 1)})});
            DAGWords(def)[6] = pick(2) ? GetNULL() : seq({Str("a \"module\"")});
            DAGWords(def)[9] = pick(2) ? N("m") : N("_m1");
        }
        return node(MODULE, {seq({N("e")}), def, seq({N("l")})});
    }

    ALGEB table(int depth)
    {
        ALGEB h = newhashtab(8);
        for (int i = pick(4); i > 0; i--) {
            ALGEB key = pick(2) ? sequence(depth - 1, 1 + pick(2)) : leaf();
            hashinsert(key, pick(4) ? expr(depth - 1) : table(depth - 1), h);
        }
        return node(TABLE, {pick(2) ? GetNULL() : N("symmetric"), N("false"), h});
    }

    ALGEB rtable()
    {
        static const unsigned types[] = {RT_ANYTHING, RT_INTEGER4, RT_FLOAT8, RT_COMPLEX8};
        const unsigned shape = (unsigned)pick(4);   // Array, Matrix, column and row Vector
        const int dims = shape == 0 ? pick(4) : shape == 1 ? 2 : 1;
        const unsigned type = types[pick(4)];
        // Room for four dimensions at least, as the kernel makes them.
        ALGEB x = newl2(dims > 4 ? 9 + 2 * (ALGEB)dims : 17, HDR(RTABLE));
        for (ALGEB i = 1; i < DAGLength(x); i++) DAGWords(x)[i] = 0;
        DAGWords(x)[2] = N(type == RT_ANYTHING ? "anything" : type == RT_INTEGER4 ? "integer[4]" : "float[8]");
        DAGWords(x)[3] = GetNULL();
        DAGWords(x)[4] = pick(3) ? GetNULL() : seq({N("readonly")});
        DAGWords(x)[5] = (ALGEB)type << RT_DATATYPE_SHIFT | (ALGEB)RT_RECTANGULAR << RT_STORAGE_SHIFT |
                         (ALGEB)shape << RT_SHAPE_SHIFT | (ALGEB)dims;
        ALGEB count = 1;
        for (int k = 0; k < dims; k++) {
            // Odd lower bounds for an Array; a dimension may be empty.
            const SWORD lower = shape == 0 ? pick(5) - 2 : 1, upper = lower - 1 + pick(4);
            DAGWords(x)[7 + 2 * k] = (ALGEB)lower;
            DAGWords(x)[8 + 2 * k] = (ALGEB)upper;
            count *= (ALGEB)(upper - lower + 1);
        }
        DAGWords(x)[6] = count;
        if (count) {
            RTableAllocData(x);
            if (type == RT_ANYTHING)
                for (ALGEB i = 0; i < count; i++) reinterpret_cast<ALGEB *>(DAGWords(x)[1])[i] = I((SWORD)i);
        }
        return x;
    }
};

} // namespace node_generator

#endif
