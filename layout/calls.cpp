/*
** Calls f(a, b) and table references T[i]: the head, then the arguments in
** brackets; on a typeset device in two dimensions a non-empty index is a
** subscript instead, T with i below.
**
** A formatter of the function format table that declines after it has
** started on the box leaves it to this layout, so the box is set up afresh
** here: kind, flags and both slot arrays.
*/
#include <string.h>

#include "core/uniquetab.h"
#include "layout/layout_internal.h"

namespace {

bool isName(ALGEB x) { return IsNodeOfType(x, NAME) && DAGLength(x) > 3; }

ALGEB argumentCount(ALGEB args) { return IsNodeOfType(args, EXPSEQ) ? DAGLength(args) - 1 : 1; }

} // namespace

void layoutCall(FmtInfo *ctx, Box *box, ALGEB expr, int level, int elementwise)
{
    const bool isCall = IsNodeOfType(expr, FUNCTION);
    const ALGEB head = DAGElem(expr, 1), args = DAGElem(expr, 2);
    box->kind = isCall ? FUNCTION : TABLEREF;
    box->flags &= BOX_LEVEL_MASK;
    box->width = box->height = -1;
    box->decoCount = 0;
    box->decoSlots = nullptr;
    allocChildren(ctx, box, 2, 0);
    BoxSlot *h = &box->mainSlots[0], *a = &box->mainSlots[1];

    /* An index is a script, one size down, where scripts are drawn. */
    int argumentLevel = !isCall && !ctx->codeText ? level + 1 : level;
    if (argumentLevel > ctx->levels - 1) argumentLevel = level;

    if (!isName(head)) {
        layoutDAG(ctx, head, PREC_CALL_HEAD, level, h, 1, 0, 0, 0);
    } else if (isCall && elementwise && NodeText(head)[0] == '&' &&
               (argumentCount(args) == 1 || argumentCount(args) == 2)) {
        /* A &-operator applied element-wise shows as ~[&op]. */
        ALGEB index = layoutTemporary(new2(HDR(EXPSEQ), head));
        ALGEB tilde = layoutTemporary(new3(HDR(TABLEREF), naminstall("~"), index));
        layoutDAG(ctx, tilde, PREC_CALL_HEAD, level, h, 1, 0, 0, 0);
    } else {
        Box *leaf = allocBox(ctx, NAME, level);
        leaf->dag = head;
        h->box = leaf;
        recordPath1(ctx, h, 1);
        if (isCall)
            functionNameLeaf(ctx, leaf, head, level, elementwise);
        else
            nameLeaf(ctx, leaf, head, level, 0);
        if (leaf->width < 0) showAsText(ctx, leaf, head, level);
    }

    /* f(for ...) needs no parentheses around its loop. */
    if (IsNodeOfType(args, EXPSEQ) && DAGLength(args) == 2 && IsNodeOfType(DAGElem(args, 1), FOR)) {
        layoutDAG(ctx, DAGElem(args, 1), 0, argumentLevel, a, 2, 0, 0, 0);
    } else if (showsAsLabel(ctx, args)) {
        /* The one sequence of the arguments of calls of several heads. */
        layoutDAG(ctx, args, 0, argumentLevel, a, 2, 0, 0, 0);
    } else {
        Box *sequence = allocBox(ctx, EXPSEQ, argumentLevel);
        sequence->dag = args;
        a->box = sequence;
        recordPath1(ctx, a, 2);
        layoutExpSeq(ctx, sequence, args, argumentLevel, 0, PREC_ELEMENT, 0);
    }

    if (isCall || onCharacterDevice(ctx) || ctx->codeText || IsNULLSeq(args))
        addCallBrackets(ctx, box, argumentLevel, level, isCall);
    else
        placeScript(ctx, 1, level, box, h, a);
}
