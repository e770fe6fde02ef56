/*
** What a displayed expression's selection holds, as the front end asks it.
**
** A selection names operand words, but the user selected what the display
** shows: a number written 0.25 (a call of Float), a sum's first term with its
** minus sign, a term together with its coefficient. So the answer is made to
** match the display, building a small node in the displayed expression's area
** where the expression holds no node of its own for it. Selections that no
** longer fit the expression give 0, and a range inside an atom (the words of
** a name or a big integer) gives the atom whole.
*/
#include <string.h>

#include "core/dagutil.h"
#include "layout/dedit_internal.h"

using namespace dedit;

namespace {

/* Operand i of n when it holds an expression (not a raw word), else 0. */
ALGEB operandAt(ALGEB n, int64_t i)
{
    DagPath one = {1, 1, &i};
    return dagPathWalk(&one, n, 0);
}

ALGEB oneOperand(const Chain &ch, int64_t f)
{
    ALGEB n = ch.n;
    ALGEB word = DAGElem(n, (size_t)f);
    if (isImmediateIntAtIdx(n, f) && IsImmInt(word)) return word;
    if (isCallOf(n, "Float")) return n;
    if (IsNodeOfType(n, EXPSEQ) && ch.a == 2 && isCallOf(ch.p, "Float")) return ch.p;
    if (IsNodeOfType(n, SUM) && f == 1 && DAGLength(n) >= 3 && DAGElem(n, 2) == ImmInt(-1))
        return CopyDAGSlots(n, 1, 2);
    return operandAt(n, f);
}

ALGEB pairs(ALGEB n, int64_t f, int64_t l)
{
    const int64_t len = (int64_t)DAGLength(n);
    if (f % 2 == 0) f--;
    if (l % 2 == 1 && l + 1 < len) l++;
    if (l - f + 1 > 2) return f == 1 && l == len - 1 ? n : CopyDAGSlots(n, (ALGEB)f, (ALGEB)(l - f + 1));
    ALGEB term = DAGElem(n, (size_t)f), coefficient = l > f ? DAGElem(n, (size_t)l) : 0;
    if (term == ImmInt(1) || term == ImmInt(-1)) return coefficient;
    if (coefficient == ImmInt(1)) return term;
    if (f == 1) return len == 3 ? n : CopyDAGSlots(n, 1, 2);
    if (coefficient == ImmInt(-1)) return term;   /* shown after its minus sign */
    return CopyDAGSlots(n, (ALGEB)f, 2);
}

/* Whether the selection is one operand (one pair of a sum or product) whose
   expression is a NAME with one of the texts. */
bool selectsName(DisplayedExpr *de, const char *a, const char *b)
{
    if (!de || !de->sel || !de->sel->active) return false;
    const DagSel *sel = de->sel;
    bool single = sel->first == sel->last && sel->first > 0;
    if (!single) {
        ALGEB n = dagPathWalk(sel->path, de->root, 0);
        single = pairedType(n) && sel->first % 2 == 1 && sel->last == sel->first + 1;
    }
    if (!single) return false;
    ALGEB x = DEGetSelectionDAG(de);
    return isName(x, a) || (b && isName(x, b));
}

} // namespace

namespace dedit {

/* Nodes whose words are not operands of their own. */
bool wholeAtom(ALGEB n)
{
    switch (DAGTypeOf(n)) {
    case INTNEG: case INTPOS: case FLOAT: case HFLOAT: case STRING: case NAME: case LOCAL:
    case PARAM: case LEXICAL: case RTABLE: case BINARY: case POLY: case ZPPOLY: case SDPOLY:
    case GARBAGE: case FOREIGN: case CONTROL: case DEBUG:
        return true;
    default:
        return false;
    }
}

} // namespace dedit

extern "C" ALGEB DEGetSelectionDAG(DisplayedExpr *de)
{
    if (!de || !de->sel) return 0;
    const DagSel *sel = de->sel;
    Chain ch = chainOf(sel->path, de->root);
    if (!ch.n) return 0;
    int64_t f = sel->first, l = sel->last;
    if (f == 0 && l == -1) return ch.n;
    if (!IsNode(ch.n) || f < 1 || l < f || l >= (int64_t)DAGLength(ch.n)) return 0;
    AreaScope scope(de->area);
    if (f == l) return oneOperand(ch, f);
    if (wholeAtom(ch.n)) return ch.n;
    if (pairedType(ch.n)) return pairs(ch.n, f, l);
    return CopyDAGSlots(ch.n, (ALGEB)f, (ALGEB)(l - f + 1));
}

extern "C" bool DEIsPlaceHolder(DisplayedExpr *de) { return selectsName(de, "%?", "%??"); }

extern "C" bool DEIsNamedPlaceHolder(DisplayedExpr *de, const char *name)
{
    return name && selectsName(de, name, nullptr);
}

extern "C" bool DEIsFullySelected(DisplayedExpr *de) { return de && selectsWhole(de->sel, de->root); }
