/*
** Replacing, deleting and inserting at the selection of a displayed
** expression.
**
** An edit never writes into the expression it was given: the nodes from the
** root down to the selected node are copied one level each (the spine) in
** the displayed expression's area, and only those copies and nodes made here
** are written. Everything off the spine is shared with the old root, which
** therefore stays a valid expression for the front end's undo.
**
** Sums and products hold (term, coefficient) and (factor, exponent) pairs,
** so their edits move whole pairs: a lone new term gets a filler coefficient
** 1, a deleted term takes a coefficient 1 with it, and a range that cuts a
** pair was widened to whole pairs by the check that came first.
*/
#include <stdlib.h>

#include <algorithm>
#include <limits>
#include <new>

#include "core/dagutil.h"
#include "core/numbers.h"
#include "layout/dedit_internal.h"

namespace dedit {

/* ---------------------------------------------------------- selections */

void SelFree::operator()(DagSel *sel) const
{
    if (!sel) return;
    dagPathDelete(sel->path);
    free(sel);
}

DagPath *pathCopy(const DagPath *path)
{
    DagPath *copy = dagPathNew();
    if (!copy) return nullptr;
    for (int64_t k = 0; k < dagPathLength(path); k++) {
        if (!dagPathPush(copy, path->items[k])) {
            dagPathDelete(copy);
            return nullptr;
        }
    }
    return copy;
}

SelPtr selAt(const DagPath *path, int64_t first, int64_t last, uint32_t active)
{
    SelPtr sel(static_cast<DagSel *>(layoutMemory.heapWords((sizeof(DagSel) + 7) / 8)));
    if (!sel) return sel;
    sel->path = pathCopy(path);
    /* A selection without its path would select the root instead. */
    if (!sel->path) return SelPtr();
    sel->first = first;
    sel->last = last;
    sel->active = active;
    return sel;
}

void selStore(DisplayedExpr *de, SelPtr sel)
{
    if (de->sel != sel.get()) SelFree()(de->sel);
    de->sel = sel.release();
}

void selNormalize(DagSel *sel, ALGEB root)
{
    /* A digit of a number shown as 0.25 stands for the number. */
    Chain ch = chainOf(sel->path, root);
    if (IsNodeOfType(ch.n, EXPSEQ) && ch.a == 2 && isCallOf(ch.p, "Float") && dagPathLength(sel->path) > 1) {
        dagSelUp(sel);
        dagSelUp(sel);
        return;
    }
    if (sel->first != 0 || sel->last != -1) {
        /* Every operand of a node of fixed shape is the node itself. */
        ALGEB n = dagPathWalk(sel->path, root, 0);
        if (IsNode(n) && dagPathLength(sel->path) > 0 && sel->first == 1 && DAGLength(n) > 2 &&
            sel->last == (int64_t)DAGLength(n) - 1) {
            switch (DAGTypeOf(n)) {
            case SUM: case PROD: case EXPSEQ: case STATSEQ: case SERIES:
                break;
            default:
                if (!wholeAtom(n)) dagSelUp(sel);
            }
        }
        return;
    }
    if (dagPathLength(sel->path) > 0) {
        dagSelUp(sel);
    } else if (IsNode(root)) {
        sel->first = 1;
        sel->last = (int64_t)DAGLength(root) - 1;
    }
}

bool selectsWhole(const DagSel *sel, ALGEB root)
{
    return sel && IsNode(root) && dagPathLength(sel->path) == 0 && sel->first == 1 &&
           sel->last == (int64_t)DAGLength(root) - 1;
}

/* ---------------------------------------------------------- the spine */

namespace {

ALGEB privateCopy(ALGEB x, std::unordered_set<ALGEB> *own)
{
    if (own && own->count(x)) return x;
    ALGEB copy = CopyNode(x);
    /* The record only spares later copies: without memory for it, the node
       is copied again when next met, which gives the same expression. */
    try {
        if (own) own->insert(copy);
    } catch (const std::bad_alloc &) {
    }
    return copy;
}

} // namespace

ALGEB copySpine(ALGEB root, const DagPath *path, std::unordered_set<ALGEB> *own)
{
    ALGEB top = privateCopy(root, own);
    ALGEB node = top;
    for (int64_t k = 0; k < dagPathLength(path); k++) {
        size_t i = (size_t)path->items[k];
        ALGEB child = privateCopy(DAGElem(node, i), own);
        DAGWords(node)[i] = child;
        node = child;
    }
    return top;
}

ALGEB *holderOf(DisplayedExpr *de, const DagPath *path)
{
    int64_t count = dagPathLength(path);
    if (count == 0) return &de->root;
    ALGEB parent = dagPathWalk(path, de->root, 1);
    return &DAGWords(parent)[path->items[count - 1]];
}

/* ---------------------------------------------------------- word counts */

bool pairedType(ALGEB x) { return IsNodeOfType(x, SUM) || IsNodeOfType(x, PROD); }

bool splices(ALGEB container, ALGEB value)
{
    /* Only the nodes of any length take a node of their own type as its
       operands; an equation put into an equation stays one operand. */
    if (!IsNode(value) || !IsNode(container) || DAGTypeOf(value) != DAGTypeOf(container)) return false;
    switch (DAGTypeOf(container)) {
    case SUM: case PROD:
        return DAGLength(value) % 2 == 1;   /* whole pairs only */
    case EXPSEQ: case STATSEQ:
        return true;
    default:
        return false;
    }
}

void swapFiller(ALGEB node, int64_t filler)
{
    if (!IsNodeOfType(node, SUM) || filler % 2 == 0 || filler + 1 >= (int64_t)DAGLength(node)) return;
    std::swap(DAGWords(node)[filler], DAGWords(node)[filler + 1]);
}

namespace {

/* The new words: value's operands when it splices into n, else value. */
struct NewWords {
    const ALGEB *words = nullptr;
    int64_t count = 0;
};

NewWords newWordsFor(ALGEB n, const ALGEB &value)
{
    if (!value) return {};
    if (splices(n, value)) return {DAGWords(value) + 1, (int64_t)DAGLength(value) - 1};
    return {&value, 1};
}

bool isOne(ALGEB w) { return w == ImmInt(1); }

/* Writes the new words (and a filler 1) at start in m. */
void fill(ALGEB m, int64_t start, NewWords words, bool filler)
{
    for (int64_t k = 0; k < words.count; k++) {
        ALGEB w = words.words[k];
        /* A list or set holds its elements in a sequence. */
        if (start + k == 1 && (IsNodeOfType(m, LIST) || IsNodeOfType(m, SET)) && !IsNodeOfType(w, EXPSEQ))
            w = new2(HDR(EXPSEQ), w);
        DAGWords(m)[start + k] = w;
    }
    if (filler) {
        DAGWords(m)[start + words.count] = ImmInt(1);
        swapFiller(m, start + words.count);
    }
}

/* A node that lost all its operands or its shape stands for what is left:
   an exponent-less power for its base, an empty sum or a series without
   terms for 0 (the series has no text that reads back), an empty product
   for 1. 0 when the node keeps its shape. */
ALGEB collapsed(ALGEB m)
{
    ALGEB len = DAGLength(m);
    if (IsNodeOfType(m, POWER) && len == 2) return DAGElem(m, 1);
    if ((IsNodeOfType(m, SUM) && len == 1) || (IsNodeOfType(m, SERIES) && len == 2)) return ImmInt(0);
    if (IsNodeOfType(m, PROD) && len == 1) return ImmInt(1);
    return 0;
}

const int64_t END_OF_NODE = std::numeric_limits<int64_t>::max();

/* The node is replaced in its holder: the selection moves up to it. */
int64_t replaceNode(ALGEB *holder, ALGEB with, DagSel *sel, bool deletion)
{
    *holder = with;
    dagSelUp(sel);
    if (deletion) sel->active = 0;
    return END_OF_NODE;
}

} // namespace

int64_t replaceOperands(DisplayedExpr *out, ALGEB value, ReplaceOptions options)
{
    DagSel *sel = out->sel;
    for (;;) {
        ALGEB *holder = holderOf(out, sel->path);
        ALGEB n = *holder;
        const int64_t len = (int64_t)DAGLength(n);
        int64_t f = sel->first, l = sel->last;

        /* An index word takes the integer itself (checked to be one). */
        if (value && f == l && isImmediateIntAtIdx(n, f) && IsImmInt(DAGElem(n, (size_t)f))) {
            DAGWords(n)[f] = value;
            return f + 1;
        }

        /* Deleting what sqrt or abs is applied to leaves that argument. */
        if (!value) {
            Chain ch = chainOf(sel->path, out->root);
            bool wrapped = IsNodeOfType(n, EXPSEQ) && len == 2 && f == 1 && l == 1 && ch.a == 2 &&
                           (isCallOf(ch.p, "sqrt") || isCallOf(ch.p, "abs"));
            bool call = (isCallOf(n, "sqrt") || isCallOf(n, "abs")) && f == 2 && l == 2 &&
                        IsNodeOfType(DAGElem(n, 2), EXPSEQ) && DAGLength(DAGElem(n, 2)) == 2;
            if (wrapped || call) {
                value = wrapped ? DAGElem(n, 1) : DAGElem(DAGElem(n, 2), 1);
                dagSelUp(sel);
                if (wrapped) dagSelUp(sel);
                continue;   /* now a replacement of the call itself */
            }
        }

        /* The argument sequence of a call or table reference stays a sequence. */
        if ((IsNodeOfType(n, FUNCTION) || IsNodeOfType(n, TABLEREF)) && f == 2 && l == 2) {
            ALGEB args = DAGElem(n, 2);
            if (IsNodeOfType(n, FUNCTION) && isName(value, "%?") && IsNULLSeq(args)) {
                /* A placeholder for no arguments at all: f() becomes f. */
                value = DAGElem(n, 1);
                dagSelUp(sel);
                continue;
            }
            if (!value) {
                DAGWords(n)[2] = GetNULL();
                sel->active = 0;
            } else {
                DAGWords(n)[2] = IsNodeOfType(value, EXPSEQ) ? value : new2(HDR(EXPSEQ), value);
            }
            return 3;
        }

        /* So do a list's and a set's elements. */
        if (!value && (IsNodeOfType(n, LIST) || IsNodeOfType(n, SET)) && f == 1 && l == 1) {
            DAGWords(n)[1] = GetNULL();
            sel->active = 0;
            return 2;
        }

        if (IsNodeOfType(n, SUM) && value && f == l && f % 2 == 1) {
            if (f == 1 && !options.asName && len >= 3 && (isOne(DAGElem(n, 2)) || DAGElem(n, 2) == ImmInt(-1))) {
                /* The first term shows its sign 1 or -1: it goes with the term. */
                l = 2;
            } else if (f > 1 && IsInteger(value) && IsNegative(value)) {
                /* a + b with b replaced by -3 is a - 3, not a + (-3). */
                value = new3(HDR(SUM), NegateInteger(value), ImmInt(-1));
            }
        }

        int64_t g = l - f + 1;
        NewWords words = newWordsFor(n, value);
        int64_t start = f;
        bool filler = false;
        if (pairedType(n)) {
            if (!value && IsNodeOfType(n, PROD) && len == 5 && isOne(DAGElem(n, 2)) &&
                DAGElem(n, 4) == ImmInt(-1) && (l <= 2 || f >= 3)) {
                /* One side of a quotient deleted: the other side is left. */
                return replaceNode(holder, DAGElem(n, l <= 2 ? 3 : 1), sel, true);
            }
            if (!value && g == 1) {
                int64_t partner = f % 2 == 1 ? f + 1 : f - 1;
                if (partner < len && isOne(DAGElem(n, (size_t)partner))) {
                    start = std::min(f, partner);
                    g = 2;
                } else {
                    /* 3*x without x is 3: the word becomes 1 and the pair stays. */
                    DAGWords(n)[f] = ImmInt(1);
                    sel->active = 0;
                    return f + 1;
                }
            } else if (value && g == 1 && words.count > 1) {
                /* Pairs spliced in for one term replace its pair when its
                   coefficient is 1; otherwise the new node stays one term. */
                if (f % 2 == 1 && f + 1 < len && isOne(DAGElem(n, (size_t)f + 1)))
                    g = 2;
                else
                    words = {&value, 1};
            } else if (value && (g - words.count) % 2 != 0) {
                if (g % 2 == 1) g++;
                if (words.count % 2 == 1) filler = true;
            }
            g = std::min(g, len - start);
        }

        const int64_t total = words.count + (filler ? 1 : 0);
        ALGEB m = n;
        if (g > total)
            m = RemoveDAGSlots(n, (ALGEB)(start + total), (ALGEB)(g - total));
        else if (g < total)
            m = InsertDAGSlots(n, (ALGEB)(start + g - 1), (ALGEB)(total - g));
        fill(m, start, words, filler);
        if (ALGEB rest = collapsed(m)) return replaceNode(holder, rest, sel, !value);
        *holder = m;

        if (!value) {
            int64_t at = std::min(start, (int64_t)DAGLength(m) - 1);
            sel->active = 0;
            if (at == 0) {
                dagSelUp(sel);
            } else {
                sel->first = sel->last = at;
            }
            return start;
        }
        sel->first = start;
        sel->last = start + words.count - 1;
        return start + total;
    }
}

} // namespace dedit

using namespace dedit;

extern "C" bool DEditReplaceSelection(DisplayedExpr *in, DisplayedExpr *out, ALGEB value, const char **message)
{
    if (message) *message = nullptr;
    if (!in || !out || !in->sel) return false;
    SelPtr work(dagSelCopy(in->sel));
    if (!work || !work->path) return false;
    selNormalize(work.get(), in->root);
    if (const char *refusal = replaceCheck(in->root, work.get(), value)) {
        if (message) *message = refusal;
        return false;
    }
    MemArea *area = in->area;
    AreaScope scope(area);
    if (selectsWhole(work.get(), in->root)) {
        if (!value) {
            if (message) *message = MSG_DELETE_ALL;
            out->root = 0;
            selStore(out, SelPtr());
            return false;
        }
        ALGEB root = IsNodeOfType(value, EXPSEQ) ? value : new2(HDR(EXPSEQ), value);
        work->first = 1;
        work->last = (int64_t)DAGLength(root) - 1;
        work->active = 1;
        out->area = area;
        out->root = root;
        selStore(out, std::move(work));
        return true;
    }
    ALGEB root = copySpine(in->root, work->path);
    out->area = area;
    out->root = root;
    selStore(out, std::move(work));
    replaceOperands(out, value, ReplaceOptions());
    return true;
}

extern "C" bool DEInsertDAG(DisplayedExpr *in, DisplayedExpr *out, ALGEB value, const char **message)
{
    if (message) *message = nullptr;
    if (!in || !out || !in->sel || !value) return false;
    SelPtr work(dagSelCopy(in->sel));
    if (!work || !work->path) return false;
    selNormalize(work.get(), in->root);
    Chain ch = chainOf(work->path, in->root);
    /* The same ranges a replacement takes: a reversed range or one from
       before the first operand names no place to insert after. */
    if (!IsNode(ch.n) || work->first < 1 || work->last < work->first || work->last >= (int64_t)DAGLength(ch.n)) {
        if (message) *message = MSG_STALE;
        return false;
    }
    if (!dagPathPush(work->path, work->last)) return false;
    /* Climb to the nearest node that takes another operand. The message
       tells why the value did not go where the user pointed. */
    while (const char *refusal = insertCheck(work->path, in->root)) {
        if (message && !*message) *message = refusal;
        dagPathPop(work->path);
        if (dagPathLength(work->path) == 0) return false;
    }
    int64_t v = dagPathEnd(work->path, 1);
    dagPathPop(work->path);

    MemArea *area = in->area;
    AreaScope scope(area);
    ALGEB root = copySpine(in->root, work->path);
    out->area = area;
    out->root = root;
    ALGEB *holder = holderOf(out, work->path);
    ALGEB n = *holder;
    NewWords words = newWordsFor(n, value);
    bool filler = false;
    if (pairedType(n)) {
        if (v % 2 == 1 && v + 1 < (int64_t)DAGLength(n)) v++;   /* after the whole pair */
        filler = words.count % 2 == 1;
    }
    ALGEB m = InsertDAGSlots(n, (ALGEB)v, (ALGEB)(words.count + (filler ? 1 : 0)));
    fill(m, v + 1, words, filler);
    *holder = m;
    work->first = v + 1;
    work->last = v + words.count;
    selStore(out, std::move(work));
    return true;
}
