/*
** Element-wise operator calls back into operator nodes.
*/
#include "core/elementwise.h"

#include <string.h>

namespace {

const ALGEB ONE = ImmInt(1);
const ALGEB MINUS_ONE = ImmInt(-1);

// Type and length are tested before the text is read, so x may be a word of another kind or a NAME
// too short for the comparison.
bool is_name(ALGEB x, const char *text)
{
    return IsNodeOfType(x, NAME) && DAGLength(x) > 3 && strcmp(NodeText(x), text) == 0;
}

/* The operator X of a head ~[X], or 0. */
ALGEB operator_of(ALGEB head)
{
    // The tests run in order: DAGElem is applied only once the type and length are known. Lengths
    // count the header word, so 3 means two elements.
    if (!IsNodeOfType(head, TABLEREF) || DAGLength(head) < 3 || !is_name(DAGElem(head, 1), "~"))
        return 0;
    ALGEB index = DAGElem(head, 2);
    // Length 2 is the header plus one entry, so an index with no entry or with several is refused.
    if (!IsNodeOfType(index, EXPSEQ) || DAGLength(index) != 2)
        return 0;
    ALGEB x = DAGElem(index, 1);
    if (!IsNode(x))
        return 0;
    switch (DAGTypeOf(x)) {
    case NAME: case LOCAL: case PARAM: case LEXICAL:
        return x;
    default:
        return 0;
    }
}

/* The arguments from..to (1-based, inclusive) of a sequence: the one
   argument itself, or a new sequence of them (empty when to < from). */
ALGEB operand(ALGEB args, ALGEB from, ALGEB to)
{
    if (from == to)
        return DAGElem(args, from);
    // An empty range arrives as to == from - 1, as when the separator is the first or last
    // argument; n is then 0 and the result is a bare EXPSEQ header.
    ALGEB n = to >= from ? to - from + 1 : 0;
    ALGEB seq = newl2(n + 1, HDR(EXPSEQ));
    for (ALGEB i = 0; i < n; i++)
        DAGWords(seq)[1 + i] = DAGElem(args, from + i);
    return seq;
}

// How the operands are laid out in the new node. The sum and product shapes store pairs, each
// operand followed by its coefficient or exponent.
enum Shape { BINARY_NODE, SWAPPED_NODE, SIGNED_SUM, PRODUCT, QUOTIENT, NEGATION, CALL_TWO,
             CALL_ONE, CALL_ANY };
// Whether the row demands a right operand, forbids one or accepts both.
enum Needs { RIGHT, NO_RIGHT, EITHER };

struct Row {
    const char *op;
    Shape shape;
    DAGType type;
    Needs needs;
};

/* What each operator becomes; a row whose condition fails leaves the call
   as it is, and so does an operator missing here. */
const Row ROWS[] = {
    {"+", SIGNED_SUM, SUM, EITHER},
    {"-", SIGNED_SUM, SUM, EITHER},
    {"*", PRODUCT, PROD, RIGHT},
    {"/", QUOTIENT, PROD, RIGHT},
    {"^", BINARY_NODE, POWER, RIGHT},
    {"::", BINARY_NODE, DCOLON, RIGHT},
    {"=", BINARY_NODE, EQUATION, RIGHT},
    {"<>", BINARY_NODE, INEQUAT, RIGHT},
    {"<", BINARY_NODE, LESSTHAN, RIGHT},
    {"<=", BINARY_NODE, LESSEQ, RIGHT},
    {">", SWAPPED_NODE, LESSTHAN, RIGHT},
    {">=", SWAPPED_NODE, LESSEQ, RIGHT},
    {"and", BINARY_NODE, AND, RIGHT},
    {"or", BINARY_NODE, OR, RIGHT},
    {"xor", BINARY_NODE, XOR, RIGHT},
    {"||", BINARY_NODE, CATENATE, RIGHT},
    {"not", NEGATION, NOT, NO_RIGHT},
    {"factorial", CALL_ONE, FUNCTION, NO_RIGHT},
    {"$", CALL_ANY, FUNCTION, EITHER},
    {"%", CALL_TWO, FUNCTION, RIGHT},
    {"%*", CALL_TWO, FUNCTION, RIGHT},
    {"%+", CALL_TWO, FUNCTION, RIGHT},
    {"%-", CALL_TWO, FUNCTION, RIGHT},
    {"%.", CALL_TWO, FUNCTION, RIGHT},
    {"%/", CALL_TWO, FUNCTION, RIGHT},
    {".", CALL_TWO, FUNCTION, RIGHT},
    {"@", CALL_TWO, FUNCTION, RIGHT},
    {"@@", CALL_TWO, FUNCTION, RIGHT},
    {"implies", CALL_TWO, FUNCTION, RIGHT},
    {"in", CALL_TWO, FUNCTION, RIGHT},
    {"intersect", CALL_TWO, FUNCTION, RIGHT},
    {"minus", CALL_TWO, FUNCTION, RIGHT},
    {"mod", CALL_TWO, FUNCTION, RIGHT},
    {"subset", CALL_TWO, FUNCTION, RIGHT},
    {"union", CALL_TWO, FUNCTION, RIGHT},
};

const Row AMPERSAND_ROW = {"&", CALL_ANY, FUNCTION, EITHER};

const Row *row_of(const char *op)
{
    // Every name starting with '&' shares one row; the rewritten call still names the operator
    // itself, since CALL_ANY builds it from x and not from the row's text.
    if (op[0] == '&')
        return &AMPERSAND_ROW;
    for (const Row &row : ROWS)
        if (strcmp(row.op, op) == 0)
            return &row;
    return nullptr;
}

ALGEB sequence_of(ALGEB a) { return new2(HDR(EXPSEQ), a); }
ALGEB sequence_of(ALGEB a, ALGEB b) { return new3(HDR(EXPSEQ), a, b); }

} // namespace

// Returns true when *expr has been replaced. Each false return comes before any store to *expr,
// and the old call node is not written to, only read for its parts.
bool NormalizeElementwiseCall(ALGEB *expr)
{
    ALGEB call = *expr;
    if (!IsNodeOfType(call, FUNCTION) || DAGLength(call) < 3)
        return false;
    ALGEB x = operator_of(DAGElem(call, 1));
    if (!x)
        return false;
    ALGEB args = DAGElem(call, 2);
    if (!IsNodeOfType(args, EXPSEQ))
        args = sequence_of(args);   // a bare argument is a sequence of one
    ALGEB n = DAGLength(args) - 1, split = 0;
    // The first " $" name separates the operands; a later one stays inside the right operand. For
    // (a, ` $`, b), n is 3 and split 2, giving left a and right b.
    for (ALGEB i = 1; i <= n && !split; i++)
        if (is_name(DAGElem(args, i), " $"))
            split = i;
    // Without a separator, or with an operator that is not a NAME, the arguments go over exactly
    // as they stood. Past this point x is a NAME, which NodeText below relies on.
    if (!split || DAGTypeOf(x) != NAME) {
        *expr = newFUNCTION(x, DAGElem(call, 2));
        return true;
    }

    const Row *row = row_of(NodeText(x));
    if (!row)
        return false;
    ALGEB left = operand(args, 1, split - 1);
    ALGEB right = operand(args, split + 1, n);
    // Nothing after the separator gives an empty sequence here; an argument that is itself an
    // empty EXPSEQ counts the same.
    bool noRight = IsNodeOfType(right, EXPSEQ) && DAGLength(right) == 1;
    if ((row->needs == RIGHT && noRight) || (row->needs == NO_RIGHT && !noRight))
        return false;

    ALGEB t = HDR(row->type);
    switch (row->shape) {
    case SIGNED_SUM: {
        // a - b becomes SUM(a, 1, b, -1); with no right operand the sign falls on the left, so -a
        // becomes SUM(a, -1).
        ALGEB sign = row->op[0] == '-' ? MINUS_ONE : ONE;
        *expr = noRight ? new3(t, left, sign) : new5(t, left, ONE, right, sign);
        break;
    }
    case PRODUCT: *expr = new5(t, left, ONE, right, ONE); break;
    case QUOTIENT: *expr = new5(t, left, ONE, right, MINUS_ONE); break;
    case BINARY_NODE: *expr = new3(t, left, right); break;
    // There is no greater-than node in the table: a > b is stored as LESSTHAN(b, a).
    case SWAPPED_NODE: *expr = new3(t, right, left); break;
    case NEGATION: *expr = new2(t, left); break;
    case CALL_ONE: *expr = newFUNCTION(x, sequence_of(left)); break;
    case CALL_TWO: *expr = newFUNCTION(x, sequence_of(left, right)); break;
    case CALL_ANY:
        *expr = newFUNCTION(x, noRight ? sequence_of(left) : sequence_of(left, right));
        break;
    }
    return true;
}
