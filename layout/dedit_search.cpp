/*
** Finding and replacing the occurrences of a name in a displayed expression.
**
** The walk keeps a path of operand indices to the node it is in, so that at
** every occurrence it can say where it is as a selection. It never holds a
** node across a visit: a visit may replace the node it was shown (replace-all
** copies the spine each time), so after each one the walk reads the node and
** its length afresh from the root through its path. It goes no deeper than a
** layout does, since deeper expressions cannot be shown anyway.
*/
#include <stdint.h>
#include <string.h>

#include "layout/dedit_internal.h"

namespace dedit {

namespace {

/* The nodes whose words are no operands to search: numbers, texts, data
   blocks, polynomials in packed form, and the names themselves. */
bool descends(ALGEB x)
{
    if (!IsNode(x)) return false;
    switch (DAGTypeOf(x)) {
    case INTNEG: case INTPOS: case HFLOAT: case COMPLEX: case STRING: case NAME:
    case POLY: case ZPPOLY: case SDPOLY: case XOR: case IMPLIES: case LOCAL:
    case PARAM: case LEXICAL: case RTABLE: case STOP: case BINARY: case GARBAGE:
    case FOREIGN: case CONTROL: case DEBUG:
        return false;
    default:
        return true;
    }
}

bool visitNode(NameWalk *walk, DagPath *path);

/* Operand i of the node at path: an occurrence is visited, a node searched.
   *next is the operand to go on with. */
bool visitOperand(NameWalk *walk, DagPath *path, int64_t i, int64_t *next)
{
    *next = walk->backward ? i - 1 : i + 1;
    if (!dagPathPush(path, i)) {
        /* Going on would pass over what lies below as if it held nothing. */
        walk->lost = true;
        return true;
    }
    /* Through the path, so that raw words (a name's text, a table's
       hashes, index words) are never taken for nodes. */
    ALGEB word = dagPathWalk(path, walk->de->root, 0);
    bool stop = false;
    if (IsNodeOfType(word, NAME) && strcmp(NodeText(word), walk->name) == 0) {
        dagPathPop(path);
        walk->resume = 0;
        stop = walk->visit(walk, path, i);
        if (!walk->backward && walk->resume > 0) *next = walk->resume;
        return stop;
    }
    if (descends(word) && dagPathLength(path) <= LAYOUT_MAX_NESTING) stop = visitNode(walk, path);
    dagPathPop(path);
    return stop;
}

/* The operands of the node at path from i on, in the walk's direction. */
bool scanFrom(NameWalk *walk, DagPath *path, int64_t i)
{
    for (;;) {
        ALGEB node = dagPathWalk(path, walk->de->root, 0);
        if (!descends(node) || i < 1 || i >= (int64_t)DAGLength(node)) return false;
        if (visitOperand(walk, path, i, &i)) return true;
    }
}

bool visitNode(NameWalk *walk, DagPath *path)
{
    ALGEB node = dagPathWalk(path, walk->de->root, 0);
    if (!descends(node)) return false;
    return scanFrom(walk, path, walk->backward ? (int64_t)DAGLength(node) - 1 : 1);
}

} // namespace

bool visitNames(NameWalk *walk, const DagPath *path)
{
    PathPtr own(pathCopy(path));
    if (!own) {
        walk->lost = true;
        return true;
    }
    return visitNode(walk, own.get());
}

bool findNext(NameWalk *walk, const DagSel *from)
{
    if (!from || !from->active || from->first < 1 || from->last < from->first)
        return visitNames(walk, from ? from->path : nullptr);
    PathPtr path(pathCopy(from->path));
    if (!path) {
        walk->lost = true;
        return true;
    }
    int64_t i = walk->backward ? from->first : from->last;
    for (;;) {
        /* A stale selection may name any index, here or on its path:
           past either end there is nothing further at that level, and a
           step past the largest or smallest index would overflow. */
        const int64_t next = walk->backward ? (i > INT64_MIN ? i - 1 : i) : (i < INT64_MAX ? i + 1 : i);
        if (scanFrom(walk, path.get(), next)) return true;
        if (dagPathLength(path.get()) == 0) return false;
        i = dagPathEnd(path.get(), 1);
        dagPathPop(path.get());
    }
}

} // namespace dedit

using namespace dedit;

namespace {

struct Found {
    SelPtr sel;
};

bool noteOccurrence(NameWalk *walk, const DagPath *path, int64_t i)
{
    static_cast<Found *>(walk->data)->sel = selAt(path, i, i, 1);
    if (!static_cast<Found *>(walk->data)->sel) walk->lost = true;
    return true;
}

struct Replacing {
    ALGEB value;
    const char *refusal = nullptr;
    /* The nodes this walk copied: a wide sum with many occurrences is
       copied once, not once per occurrence. */
    std::unordered_set<ALGEB> own;
};

bool replaceOccurrence(NameWalk *walk, const DagPath *path, int64_t i)
{
    auto *r = static_cast<Replacing *>(walk->data);
    DisplayedExpr *out = walk->de;
    SelPtr sel = selAt(path, i, i, 1);
    if (!sel || !sel->path) {
        r->refusal = MSG_STALE;
        return true;
    }
    if ((r->refusal = replaceCheck(out->root, sel.get(), r->value))) return true;
    out->root = copySpine(out->root, sel->path, &r->own);
    selStore(out, std::move(sel));
    ReplaceOptions options;
    options.asName = true;
    walk->resume = replaceOperands(out, r->value, options);
    return false;
}

} // namespace

extern "C" int DEFindName(DisplayedExpr *in, DisplayedExpr *out, const char *name, int backward)
{
    if (!in || !out || !name) return 0;
    Found found;
    NameWalk walk{in, name, backward != 0, noteOccurrence, &found};
    findNext(&walk, in->sel);
    if (walk.lost) found.sel.reset();
    int result = found.sel ? 1 : 0;
    MemArea *area = in->area;
    ALGEB root = in->root;
    out->area = area;
    out->root = root;
    selStore(out, std::move(found.sel));
    return result;
}

extern "C" bool DEReplaceAllByName(DisplayedExpr *in, DisplayedExpr *out, const char *name, ALGEB value,
                                   const char **message)
{
    if (message) *message = nullptr;
    if (!in || !out || !name || !IsNode(in->root)) return false;
    MemArea *area = in->area;
    AreaScope scope(area);
    Replacing replacing;
    replacing.value = value;
    ALGEB root = copySpine(in->root, nullptr, &replacing.own);
    out->area = area;
    out->root = root;
    selStore(out, SelPtr());
    NameWalk walk{out, name, false, replaceOccurrence, &replacing};
    visitNames(&walk, nullptr);
    selStore(out, SelPtr());
    if (replacing.refusal) {
        if (message) *message = replacing.refusal;
        return false;
    }
    /* Occurrences the walk could not reach are not replaced: not done. */
    return !walk.lost;
}
