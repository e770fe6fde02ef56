/*
** Calls that read as operators: assumptions (a assuming b), comments
** after an expression, the assignment operators (a += b, ++x), operators
** joining their operands (a . b . c, f@g), repeated composition, the
** angle-bracket constructors <a, b> and <a | b>, and the neutral operators
** (a &+ b, %* and $).
**
** Each formatter tests the call's shape before it touches the box, so a
** call it cannot show is declined with the box as the dispatcher made it.
** None of them changes the call: what is shown differently (the lists of
** an assumption unwrapped, the operands of a nested constructor) is built
** as new nodes that only the layout holds.
*/
#include <string.h>

#include "core/lineprinter.h"
#include "layout/fmt_calls.h"
#include "layout/namemap.h"

namespace {

constexpr int SEMICOLON = 168, BAR = 154;
constexpr Precedence JUST_BELOW_16 = precedence(-1, 15);

/* A list stands for its elements: the element alone, else the sequence.
   An empty list stands for itself, or nothing would show in its place. */
ALGEB unwrapList(ALGEB x)
{
    if (!IsNodeOfType(x, LIST) || DAGLength(x) < 2) return x;
    ALGEB elements = DAGElem(x, 1);
    if (IsNULLSeq(elements)) return x;
    if (IsNodeOfType(elements, EXPSEQ) && DAGLength(elements) == 2) return DAGElem(elements, 1);
    return elements;
}

/* A laid-out row: x advanced piece by piece. */
struct RowCursor {
    int32_t x = 0;
    void put(BoxSlot *slot) { slot->x = x, x = addExtents(x, slot->box->width); }
    void gap(int32_t g) { x = addExtents(x, g); }
};

} // namespace

int joinArguments(FmtInfo *ctx, Box *box, ALGEB call, int level, const char *sep, int font, bool widenTilde)
{
    const ALGEB n = callArgumentCount(call);
    if (!callWithoutAttributes(call) || n < 2) return 0;
    allocChildren(ctx, box, (int)n, (int)n - 1);
    for (ALGEB i = 1; i <= n; i++)
        layoutArgument(ctx, call, i, precedence(0, 8), level, &box->mainSlots[i - 1]);
    /* One box for every separator: they are all the same text. */
    Box *separator = newTextBox(ctx, sep, font, level, 1);
    const size_t length = strlen(sep);
    /* a.~x must not read as the element-wise a .~ x. */
    const int32_t widen = widenTilde && (length == 0 || sep[length - 1] != ' ')
                              ? fontMetric(ctx, XPP_STYLE_ITALIC, level, 3) : 0;
    RowCursor row;
    for (ALGEB i = 1; i <= n; i++) {
        if (i > 1) {
            BoxSlot *s = &box->decoSlots[i - 2];
            s->box = separator;
            row.put(s);
            ALGEB operand = callArgument(call, i);
            if (widen && IsNodeOfType(operand, NAME) && printedText(ctx, operand, 1)) row.gap(widen);
        }
        row.put(&box->mainSlots[i - 1]);
    }
    finishRow(box, row.x);
    return 1;
}

int fmtJoin(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *row,
            int elementwise)
{
    const char *text = row->operatorText ? row->operatorText : callName(call);
    if (elementwise) text = elementwiseOperatorText(ctx, text);
    if (!joinArguments(ctx, box, call, level, text, row->font, !elementwise)) return 0;
    *own = precedence(0, 16);
    return 1;
}

/* ---------------------------------------------------------- assuming */

int fmtAssuming(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *,
                int)
{
    /* A third operand would have no place of its own in "a assuming b":
       such a call is shown plainly. */
    if (!callWithoutAttributes(call) || callArgumentCount(call) != 2) return 0;
    /* The call itself may be the caller's (a text API, a typeset output):
       the unwrapped form is a call of the layout's own. */
    ALGEB args = layoutTemporary(new3(HDR(EXPSEQ), unwrapList(callArgument(call, 1)), unwrapList(callArgument(call, 2))));
    ALGEB shown = layoutTemporary(newFUNCTION(DAGElem(call, 1), args));
    allocChildren(ctx, box, 2, 1);
    for (ALGEB i = 1; i <= 2; i++) {
        /* An unwrapped sequence reads as the list it came from: no parentheses. */
        ALGEB operand = callArgument(shown, i);
        Precedence limit = IsNodeOfType(operand, EXPSEQ) ? 0 : PREC_FACTOR;
        layoutArgument(ctx, shown, i, limit, level, &box->mainSlots[i - 1]);
    }
    Box *name = newTextBox(ctx, callName(call), XPP_STYLE_UPRIGHT, level, 1);
    box->decoSlots[0].box = name;
    placeInfix(box, &box->mainSlots[0], &box->decoSlots[0], &box->mainSlots[1], fontMetric(ctx, 0, level, 3));
    *own = PREC_CALL;
    addBrackets(ctx, box, level, '(', ')', 1, 0);
    return 1;
}

/* ----------------------------------------------------------- comments */

int fmtComment(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *row,
               int elementwise)
{
    const ALGEB n = callArgumentCount(call);
    const ALGEB comment = n >= 1 ? callArgument(call, n) : 0;
    if (!callWithoutAttributes(call) || (n != 1 && n != 2) || !IsNodeOfType(comment, STRING) ||
        DAGLength(comment) < 4)
        return fmtNeutralOperator(ctx, box, call, level, own, row, elementwise);
    allocChildren(ctx, box, (int)n, n == 2 ? 1 : 0);
    const int e = fontMetric(ctx, 0, level, 3);
    RowCursor cursor;
    if (n == 2) {
        layoutArgument(ctx, call, 1, 0, level, &box->mainSlots[0]);
        cursor.put(&box->mainSlots[0]);
        BoxSlot *semicolon = &box->decoSlots[0];
        semicolon->box = glyphBox(ctx, SEMICOLON, level);
        cursor.gap(e / 4);
        cursor.put(semicolon);
        cursor.gap(e);
    }
    BoxSlot *slot = &box->mainSlots[n - 1];
    Box *leaf = allocBox(ctx, STRING, level);
    leaf->dag = comment;
    const char *text = NodeText(comment);
    setLeafText(ctx, leaf, ctx->compactdisplay ? formatText(ctx, "(* %s *) ", text) : formatText(ctx, "# %s", text),
                XPP_STYLE_COMMENT, level, 0);
    slot->box = leaf;
    recordPath2(ctx, slot, 2, (int64_t)n);
    cursor.put(slot);
    if (ctx->compactdisplay) cursor.gap(e);
    finishRow(box, cursor.x);
    box->flags |= BOX_OWN_END;
    *own = precedence(1, 16);
    return 1;
}

/* ------------------------------------------------ assignment operators */

int fmtAssignOperator(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *,
                      int)
{
    const ALGEB n = callArgumentCount(call);
    const char *name = callName(call);
    if (n == 2) {
        allocChildren(ctx, box, 2, 1);
        layoutArgument(ctx, call, 1, precedence(0, ASSIGN), level, &box->mainSlots[0]);
        layoutArgument(ctx, call, 2, precedence(0, ASSIGN), level, &box->mainSlots[1]);
        box->decoSlots[0].box = newTextBox(ctx, name, XPP_STYLE_UPRIGHT, level, 1);
        placeInfix(box, &box->mainSlots[0], &box->decoSlots[0], &box->mainSlots[1], fontMetric(ctx, 0, level, 3));
        box->kind = ASSIGN;
        *own = precedence(1, 55);
        return 1;
    }
    /* x += with nothing to add is an increment: ++x, and --x for -=. */
    if (n != 1 || (name[0] != '+' && name[0] != '-')) return 0;
    allocChildren(ctx, box, 1, 1);
    layoutArgument(ctx, call, 1, PREC_FACTOR, level, &box->mainSlots[0]);
    box->decoSlots[0].box = newTextBox(ctx, name[0] == '+' ? "++" : "--", XPP_STYLE_UPRIGHT, level, 0);
    RowCursor row;
    row.put(&box->decoSlots[0]);
    row.put(&box->mainSlots[0]);
    finishRow(box, row.x);
    *own = JUST_BELOW_16;
    return 1;
}

/* --------------------------------------------------- repeated composition */

int fmtRepeatedComposition(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own,
                           const FunctionFormatRow *row, int elementwise)
{
    if (!callWithoutAttributes(call) || callArgumentCount(call) != 2) return 0;
    if (inCodeText(ctx)) return fmtJoin(ctx, box, call, level, own, row, elementwise);
    /* f@@3 is f with (3) above it, as a power of composition is written. */
    allocChildren(ctx, box, 2, 0);
    layoutArgument(ctx, call, 1, precedence(0, 8), level, &box->mainSlots[0]);
    layoutArgument(ctx, call, 2, precedence(1, 0), level + 1, &box->mainSlots[1]);
    placeScript(ctx, 2, level, box, &box->mainSlots[0], &box->mainSlots[1]);
    box->kind = BOX_COMPOSITION;
    *own = PREC_FACTOR;
    return 1;
}

/* ------------------------------------------------ angle-bracket constructors */

namespace {

/* <a, b>, a column of rows <a, b; c, d> (separator ";") or a row of
   columns <a, b | c, d> (separator "|"). The separator is process-wide; the
   scope puts it back on every way out, an abandoned layout's too, or every
   later sequence would show the constructor's. */
int angleConstructor(FmtInfo *ctx, Box *box, ALGEB call, int level, bool rows)
{
    const bool nested = IsNestedMatrixConstructor(call);
    const int separator = rows ? BAR : nested ? SEMICOLON : getSeqSeparator();
    ALGEB sequence = DAGElem(call, 2);
    if (nested) {
        const ALGEB n = callArgumentCount(call);
        sequence = layoutTemporary(newl2(n + 1, HDR(EXPSEQ)));
        for (ALGEB i = 1; i <= n; i++) {
            ALGEB operand = callArgument(call, i);
            DAGWords(sequence)[i] = DAGLength(operand) >= 3 ? DAGElem(operand, 2) : GetNULL();
        }
    }
    allocChildren(ctx, box, 1, 0);
    {
        SeqSeparatorScope scope(separator);
        layoutDAG(ctx, sequence, 0, level, &box->mainSlots[0], 2, 0, 0, nested ? 2 : 1);
    }
    copyBoxExtents(box, box->mainSlots[0].box);
    addBrackets(ctx, box, level, '<', '>', 0, 0);
    return 1;
}

} // namespace

int fmtAngleColumns(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *, const FunctionFormatRow *, int)
{
    return angleConstructor(ctx, box, call, level, false);
}

int fmtAngleRows(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *, const FunctionFormatRow *, int)
{
    return angleConstructor(ctx, box, call, level, true);
}

/* ------------------------------------------------------ neutral operators */

namespace {

/* The head NAME asks that its leading "&" be hidden. */
bool hidesAmpersand(ALGEB head)
{
    ALGEB a = GetAttributes(head);
    auto isHideamp = [](ALGEB x) { return IsNodeOfType(x, STRING) && DAGLength(x) > 3 && strcmp(NodeText(x), "hideamp") == 0; };
    if (isHideamp(a)) return true;
    if (!IsNodeOfType(a, EXPSEQ)) return false;
    for (ALGEB i = 1; i < DAGLength(a); i++)
        if (isHideamp(DAGElem(a, i))) return true;
    return false;
}

/* The reader takes only a prefix form beside a neutral operator: it binds
   tighter than "^" and "!", so "a &+ b + c" reads as (a &+ b) + c and
   "a &/ b^c" as (a &/ b)^c. Both operands are therefore limited as the
   prefix form's one is, and a sum, product, power or factorial there keeps
   its parentheses. */
constexpr Precedence NEUTRAL_OPERAND = precedence(0, 10);

} // namespace

int fmtNeutralOperator(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *,
                       int elementwise)
{
    if (!callWithoutAttributes(call)) return 0;
    const ALGEB head = DAGElem(call, 1);
    const char *name = callName(call);
    const char *shown = name[0] != '\0' && hidesAmpersand(head) ? name + 1 : name;
    const ALGEB n = callArgumentCount(call);
    if (n >= 3) {
        const char *text = formatText(ctx, " %s%s ", shown, elementwise ? "~" : "");
        if (!joinArguments(ctx, box, call, level, text, XPP_STYLE_UPRIGHT, false)) return 0;
        *own = precedence(1, 16);
        return 1;
    }

    allocChildren(ctx, box, (int)n + 1, 0);
    BoxSlot *opSlot = &box->mainSlots[n == 2 ? 1 : 0];
    Box *op = allocBox(ctx, WordType(head), level);
    op->dag = head;
    const char *text = nullptr;
    int style = XPP_STYLE_UPRIGHT;
    if (XPPNameMapLookup(ctx, name, XPP_NAME_FUNCTION, &text, &style) != 0 || !text) {
        text = shown;
        style = XPP_STYLE_UPRIGHT;
    }
    if (elementwise) text = elementwiseOperatorText(ctx, text);
    if (inCodeText(ctx) || ctx->procedureDepth > 0) text = doubleBackslashes(ctx, text);
    setLeafText(ctx, op, text, style, level, 1);
    opSlot->box = op;
    recordPath1(ctx, opSlot, 1);
    if (n == 1) {
        layoutArgument(ctx, call, 1, NEUTRAL_OPERAND, level, &box->mainSlots[1]);
    } else if (n == 2) {
        layoutArgument(ctx, call, 1, NEUTRAL_OPERAND, level, &box->mainSlots[0]);
        layoutArgument(ctx, call, 2, NEUTRAL_OPERAND, level, &box->mainSlots[2]);
    }
    const int g = fontMetric(ctx, 0, level, 3);
    RowCursor row;
    for (ALGEB i = 0; i <= n; i++) {
        if (i > 0) row.gap(g);
        row.put(&box->mainSlots[i]);
    }
    finishRow(box, row.x);
    *own = precedence(1, 16);
    return 1;
}
