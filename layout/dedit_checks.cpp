/*
** The rules an edit of a displayed expression must pass, and the messages
** that refuse it.
**
** The rules keep the expression one the engine can take back: atoms have no
** parts, a fraction holds integers, a base or exponent, a sum's term or a
** range's end is algebraic, a function name, a series variable or an index
** is something that can stand there, and the variables of the calculus calls
** (int, sum, limit, diff and the rest) stay names. A selection is checked
** against the expression it is applied to, never trusted: one whose path or
** range no longer fits is refused before anything is copied.
*/
#include <string.h>

#include "core/numbers.h"
#include "layout/dedit_internal.h"

namespace dedit {

/* The refusals, as the user reads them. */
const char *const MSG_STALE = "the selection does not fit the expression";
static const char *const MSG_ASSIGN_INSIDE = "assignments cannot occur inside expressions";
static const char *const MSG_ATOM = "cannot substitute into an atom";
static const char *const MSG_FRACTION_DELETE = "cannot delete a piece of a fraction";
static const char *const MSG_FRACTION_VALUE = "only integers can be substituted into a fraction";
static const char *const MSG_INDEXED_DELETE = "cannot delete the indexed expression";
static const char *const MSG_INDEXED_VALUE = "invalid expression for indexing";
static const char *const MSG_BASE_DELETE = "cannot delete base";
static const char *const MSG_BASE_VALUE = "only algebraic expressions can be substituted into a base";
static const char *const MSG_EXPONENT_VALUE = "only algebraic expressions can be substituted into an exponent";
static const char *const MSG_PRODUCT_VALUE = "only algebraic expressions can be substituted into a product";
static const char *const MSG_SUM_VALUE = "only algebraic expressions can be substituted into a sum";
static const char *const MSG_SERIES_VAR_DELETE = "cannot delete series variable";
static const char *const MSG_SERIES_VAR_VALUE = "invalid series variable";
static const char *const MSG_SERIES_TERMS = "can only delete full terms in a series";
static const char *const MSG_SERIES_POWER = "only integer powers are allowed in a series";
static const char *const MSG_FUNCTION_DELETE = "cannot delete the function name";
static const char *const MSG_FUNCTION_VALUE = "only algebraic expressions can be applied as functions";
static const char *const MSG_SUBEXPR_DELETE = "cannot delete sub-expression";
static const char *const MSG_TERM_DELETE = "cannot delete a term";
static const char *const MSG_BOOLEAN_VALUE = "invalid substitution into a boolean expression";
static const char *const MSG_END_POINT_DELETE = "cannot delete an end point";
static const char *const MSG_RANGE_VALUE = "invalid substitution in a range";
static const char *const MSG_VARIABLE_DELETE = "cannot delete variable";
static const char *const MSG_VALUE_DELETE = "cannot delete value";
static const char *const MSG_ASSIGN_VALUE = "invalid assignment";
static const char *const MSG_INTEGER_OR_NAME = "invalid substitution - integer or name required";
static const char *const MSG_NAME_REQUIRED = "invalid substitution - name required";
static const char *const MSG_SPECIAL_ARGUMENTS = "cannot add to special function arguments";
static const char *const MSG_INSERT_ILLEGAL = "illegal object for insertion";
const char *const MSG_DELETE_ALL = "cannot delete entire expression";
static const char *const MSG_INDEX_WORD = "only a small integer can be stored in an index";

/* ---------------------------------------------------------- the path */

Chain chainOf(const DagPath *path, ALGEB root)
{
    Chain ch;
    int64_t count = dagPathLength(path);
    ch.n = dagPathWalk(path, root, 0);
    if (!ch.n) return ch;
    if (count >= 1) {
        ch.p = dagPathWalk(path, root, 1);
        ch.a = path->items[count - 1];
    }
    if (count >= 2) {
        ch.g = dagPathWalk(path, root, 2);
        ch.b = path->items[count - 2];
    }
    if (count >= 3) {
        ch.gg = dagPathWalk(path, root, 3);
        ch.c = path->items[count - 3];
    }
    return ch;
}

bool isName(ALGEB x, const char *text)
{
    return IsNodeOfType(x, NAME) && strcmp(NodeText(x), text) == 0;
}

bool isCallOf(ALGEB x, const char *name)
{
    return IsNodeOfType(x, FUNCTION) && DAGLength(x) >= 2 && isName(DAGElem(x, 1), name);
}

bool isSpecialCall(ALGEB x)
{
    static const char *const names[] = {"Int", "int", "sum", "Sum", "Product",
                                        "product", "limit", "Limit", "Diff", "diff"};
    for (const char *name : names)
        if (isCallOf(x, name)) return true;
    return false;
}

/* ---------------------------------------------------------- replacement */

namespace {

bool nameLike(ALGEB x) { return IsNodeOfType(x, NAME) || IsNodeOfType(x, TABLEREF); }

/* Types above UNEVAL are not algebraic (an immediate reads as a number). */
bool aboveUneval(ALGEB x) { return WordType(x) > UNEVAL; }

/* The rules by the type of the node whose operands f .. l are selected. */
const char *byType(ALGEB n, DagSel *sel, ALGEB value, bool *passes)
{
    const bool del = value == 0;
    const int64_t f = sel->first;
    switch (DAGTypeOf(n)) {
    case RATIONAL:
        if (del) return MSG_FRACTION_DELETE;
        if (!IsInteger(value)) return MSG_FRACTION_VALUE;
        break;
    case TABLEREF:
        if (f != 1) break;
        if (del) return MSG_INDEXED_DELETE;
        if (!nameLike(value) && !IsNodeOfType(value, LIST) && !IsNodeOfType(value, SET)) return MSG_INDEXED_VALUE;
        break;
    case POWER:
        if (del && f % 2 == 1) return MSG_BASE_DELETE;
        if (!del && aboveUneval(value)) return f % 2 == 1 ? MSG_BASE_VALUE : MSG_EXPONENT_VALUE;
        break;
    case PROD:
    case SUM: {
        const int64_t last = (int64_t)DAGLength(n) - 1;
        if (sel->last > sel->first) {
            /* A part of a pair is no operand of its own: take the whole pairs. */
            if (sel->first % 2 == 0) sel->first--;
            if (sel->last % 2 == 1 && sel->last < last) sel->last++;
        }
        if (sel->first == 1 && sel->last == last) {
            *passes = true;
            return nullptr;
        }
        if (!del && ((aboveUneval(value) && !IsNodeOfType(value, LIST)) || IsNodeOfType(value, STRING)))
            return DAGTypeOf(n) == PROD ? MSG_PRODUCT_VALUE : MSG_SUM_VALUE;
        break;
    }
    case SERIES:
        if (f == 1) {
            if (del) return MSG_SERIES_VAR_DELETE;
            if (!nameLike(value)) return MSG_SERIES_VAR_VALUE;
        } else if (del && (sel->last - f + 1) % 2 == 1) {
            return MSG_SERIES_TERMS;
        } else if (!del && f == sel->last && f % 2 == 1 && !IsInteger(value)) {
            return MSG_SERIES_POWER;
        }
        break;
    case FUNCTION:
        if (f != 1) break;
        if (del) return MSG_FUNCTION_DELETE;
        if (aboveUneval(value) && !IsNodeOfType(value, LOCAL) && !IsNodeOfType(value, PARAM) &&
            !IsNodeOfType(value, PROC))
            return MSG_FUNCTION_VALUE;
        break;
    case EQUATION: case INEQUAT: case LESSEQ: case LESSTHAN:
        if (del) return MSG_SUBEXPR_DELETE;
        break;
    case AND: case NOT: case OR:
        if (del) return MSG_TERM_DELETE;
        if (WordType(value) > OR) return MSG_BOOLEAN_VALUE;
        break;
    case RANGE:
        if (del) return MSG_END_POINT_DELETE;
        if (aboveUneval(value)) return MSG_RANGE_VALUE;
        break;
    case ASSIGN:
        if (del) return f == 1 ? MSG_VARIABLE_DELETE : MSG_VALUE_DELETE;
        if (f == 1 && !nameLike(value) && !IsNodeOfType(value, EXPSEQ) &&
            !(IsNodeOfType(value, FUNCTION) && !isCallOf(value, "matrix")))
            return MSG_ASSIGN_VALUE;
        break;
    default:
        break;
    }
    return nullptr;
}

/* The calls whose arguments are variables: "$" (sequence) and the calculus
   calls, for the argument sequence itself or the left side of an equation
   among the arguments after the first. */
const char *bySpecialCall(const Chain &ch, const DagSel *sel, ALGEB value)
{
    const bool del = value == 0;
    const bool sequence = IsNodeOfType(ch.n, EXPSEQ) && ch.a == 2 && IsNodeOfType(ch.p, FUNCTION);
    const bool equation = IsNodeOfType(ch.n, EQUATION) && sel->first == 1 && ch.a >= 2 &&
                          IsNodeOfType(ch.p, EXPSEQ) && ch.b == 2 && IsNodeOfType(ch.g, FUNCTION);
    if (!sequence && !equation) return nullptr;
    ALGEB call = sequence ? ch.p : ch.g;
    if (isCallOf(call, "$")) {
        if (del) return MSG_SUBEXPR_DELETE;
        if (!sequence) return nullptr;
        if (sel->first <= 2 && sel->last >= 2 && !IsInteger(value) && !nameLike(value))
            return MSG_INTEGER_OR_NAME;
        /* The variable of a derivative's "$" (diff(f, x $ 3)) stays a name. */
        bool inDiff = ch.b >= 2 && IsNodeOfType(ch.g, EXPSEQ) && ch.c == 2 &&
                      (isCallOf(ch.gg, "Diff") || isCallOf(ch.gg, "diff"));
        if (sel->first == 1 && inDiff && !nameLike(value)) return MSG_NAME_REQUIRED;
        return nullptr;
    }
    if (!isSpecialCall(call)) return nullptr;
    if (del) return MSG_SUBEXPR_DELETE;
    if ((equation || sel->last >= 2) && !nameLike(value)) return MSG_NAME_REQUIRED;
    return nullptr;
}

/* A node whose word count is part of its shape: an edit may replace its
   operands one for one but not add or remove any, beyond the few removals
   the rewrite turns into a shape of their own (a power without exponent, a
   call without arguments, an empty list). */
const char *countChange(ALGEB n, const DagSel *sel, ALGEB value)
{
    const int64_t f = sel->first, l = sel->last;
    const int64_t change = l - f + 1 - (value ? 1 : 0);
    switch (DAGTypeOf(n)) {
    case SUM: case PROD: case EXPSEQ: case STATSEQ:
        return nullptr;
    case SERIES:
        /* Its terms are (coefficient, power) pairs after the variable. */
        return change % 2 != 0 ? MSG_SERIES_TERMS : nullptr;
    default:
        break;
    }
    if (change == 0) return nullptr;
    if (f == l) {
        if (IsNodeOfType(n, POWER) && f == 2) return nullptr;
        if ((IsNodeOfType(n, FUNCTION) || IsNodeOfType(n, TABLEREF)) && f == 2) return nullptr;
        if ((IsNodeOfType(n, LIST) || IsNodeOfType(n, SET)) && f == 1) return nullptr;
    }
    return MSG_SUBEXPR_DELETE;
}

bool isAtom(ALGEB n)
{
    if (!IsNode(n)) return true;   /* an immediate number */
    switch (DAGTypeOf(n)) {
    case INTNEG: case INTPOS: case FLOAT: case HFLOAT: case STRING: case NAME:
    case LOCAL: case PARAM: case LEXICAL: case RTABLE:
        return true;
    default:
        return false;
    }
}

} // namespace

const char *replaceCheck(ALGEB root, DagSel *sel, ALGEB value)
{
    Chain ch = chainOf(sel->path, root);
    if (!ch.n) return MSG_STALE;
    if (value && IsNodeOfType(value, ASSIGN) && dagPathLength(sel->path) > 0) return MSG_ASSIGN_INSIDE;
    if (isAtom(ch.n)) return MSG_ATOM;
    if (sel->first < 1 || sel->last < sel->first || sel->last >= (int64_t)DAGLength(ch.n)) return MSG_STALE;
    bool passes = false;
    if (const char *refusal = byType(ch.n, sel, value, &passes)) return refusal;
    if (passes) return nullptr;
    if (const char *refusal = countChange(ch.n, sel, value)) return refusal;
    /* An index word holds a machine integer, nothing else. */
    if (value && sel->first == sel->last && isImmediateIntAtIdx(ch.n, sel->first) &&
        IsImmInt(DAGElem(ch.n, (size_t)sel->first)) && !IsImmInt(value))
        return MSG_INDEX_WORD;
    return bySpecialCall(ch, sel, value);
}

/* ---------------------------------------------------------- insertion */

const char *insertCheck(const DagPath *path, ALGEB root)
{
    int64_t count = dagPathLength(path);
    ALGEB container = count > 0 ? dagPathWalk(path, root, 1) : 0;
    if (!container) return MSG_STALE;
    if (!IsNode(container)) return MSG_INSERT_ILLEGAL;
    switch (DAGTypeOf(container)) {
    case SUM: case PROD: case STATSEQ:
        return nullptr;
    case EXPSEQ:
        if (count >= 2 && path->items[count - 2] == 2 && isSpecialCall(dagPathWalk(path, root, 2)))
            return MSG_SPECIAL_ARGUMENTS;
        return nullptr;
    default:
        return MSG_INSERT_ILLEGAL;
    }
}

} // namespace dedit
