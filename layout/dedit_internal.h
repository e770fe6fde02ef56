/*
** What the editing files share: working selections, the chain of nodes a
** selection's path passes through, the copied spine, the area guard, the
** checks and the operand rewrite, and the name walk.
**
** A working selection is always a private copy: the calls only read the
** caller's selection, and whatever they change (the widening of a sum's
** range, a move to the parent) happens on the copy that later becomes the
** output's selection.
*/
#ifndef TAVIX_LAYOUT_DEDIT_INTERNAL_H
#define TAVIX_LAYOUT_DEDIT_INTERNAL_H

#include <memory>
#include <unordered_set>

#include "core/memarea.h"
#include "layout/dedit.h"
#include "layout/layout_internal.h"

namespace dedit {

/* ---------------------------------------------------------- selections */

struct SelFree {
    void operator()(DagSel *sel) const;
};
using SelPtr = std::unique_ptr<DagSel, SelFree>;

/* A copy of a path (an empty one for null), or null when it cannot be made. */
DagPath *pathCopy(const DagPath *path);
struct PathFree {
    void operator()(DagPath *path) const { dagPathDelete(path); }
};
using PathPtr = std::unique_ptr<DagPath, PathFree>;

/* A selection of operands first .. last of the node at path (copied). */
SelPtr selAt(const DagPath *path, int64_t first, int64_t last, uint32_t active);
/* Stores sel as de's selection, freeing the one it had. */
void selStore(DisplayedExpr *de, SelPtr sel);
/* A selection of the node itself (first 0, last -1) becomes the same node as
   an operand of its parent, or the whole expression at the root. */
void selNormalize(DagSel *sel, ALGEB root);
bool selectsWhole(const DagSel *sel, ALGEB root);

/* ---------------------------------------------------------- the path */

/* The node a selection acts on and the three above it, with the indices that
   lead down to it; null where the path is too short. */
struct Chain {
    ALGEB n = 0, p = 0, g = 0, gg = 0;
    int64_t a = 0;   /* n's index in p */
    int64_t b = 0;   /* p's index in g */
    int64_t c = 0;   /* g's index in gg */
};
/* The chain of path in root; its n is null when the path no longer fits. */
Chain chainOf(const DagPath *path, ALGEB root);

/* Whether x is a call whose head is a NAME with that text. */
bool isCallOf(ALGEB x, const char *name);
/* Whether x is a NAME with that text. */
bool isName(ALGEB x, const char *text);
/* The calls whose argument sequences take only names after the first. */
bool isSpecialCall(ALGEB x);

/* Nodes whose words are not operands of their own (numbers, texts, names,
   data blocks). */
bool wholeAtom(ALGEB n);

/* Nodes of the output come from the displayed expression's area. */
class AreaScope {
public:
    explicit AreaScope(MemArea *area) : pushed_(area != nullptr)
    {
        if (pushed_) PushDAGArea(area);
    }
    ~AreaScope()
    {
        if (pushed_) PopDAGArea();
    }
    AreaScope(const AreaScope &) = delete;
    AreaScope &operator=(const AreaScope &) = delete;

private:
    bool pushed_;
};

/* A root whose nodes along path are copies one level deep, linked. The path
   must fit the root. Nodes in own (copies made earlier by the same edit,
   linked once) are private already and are kept; the new copies join it. */
ALGEB copySpine(ALGEB root, const DagPath *path, std::unordered_set<ALGEB> *own = nullptr);
/* Where the node at path is held in a copied spine: its parent's operand
   word, or the record's root. */
ALGEB *holderOf(DisplayedExpr *de, const DagPath *path);

/* ---------------------------------------------------------- messages */

/* A selection whose path or range no longer fits its expression. */
extern const char *const MSG_STALE;
/* Deleting the whole expression. */
extern const char *const MSG_DELETE_ALL;

/* ---------------------------------------------------------- checks and rewrites */

/* The refusal of replacing (value) or deleting (null) the selection, or null.
   A sum's or product's range is widened to whole pairs in sel itself. */
const char *replaceCheck(ALGEB root, DagSel *sel, ALGEB value);
/* The refusal of inserting after the last entry of path, or null. */
const char *insertCheck(const DagPath *path, ALGEB root);

struct ReplaceOptions {
    /* An occurrence of a name is replaced as itself: a sum's first term
       keeps its coefficient, whatever the display shows with it. */
    bool asName = false;
};
/* Rewrites the output, whose spine along its selection is private, and
   returns the operand index after the words written (where a walk resumes). */
int64_t replaceOperands(DisplayedExpr *out, ALGEB value, ReplaceOptions options);

/* Words of a sum or product that a filler pads to a whole pair. */
bool pairedType(ALGEB x);
/* Whether value's operands are spliced into a node like container. */
bool splices(ALGEB container, ALGEB value);
/* In a SUM, a filler 1 left on a term position trades places with its
   coefficient. */
void swapFiller(ALGEB node, int64_t filler);

/* ---------------------------------------------------------- name walk */

struct NameWalk;
/* Called at an occurrence: operand i of the node at path. Sets walk->resume
   to go on elsewhere than the next operand; a true result stops the walk. */
using NameVisit = bool (*)(NameWalk *walk, const DagPath *path, int64_t i);
struct NameWalk {
    DisplayedExpr *de;   /* its root is read afresh after every visit */
    const char *name;
    bool backward;
    NameVisit visit;
    void *data;
    int64_t resume = 0;  /* 0: the next operand */
    bool lost = false;   /* a path could not be had: the walk stopped short */
};
/* Visits the occurrences inside the node at path; true when stopped, by a
   visit or by memory that ran out (then walk->lost is set). */
bool visitNames(NameWalk *walk, const DagPath *path);
/* Visits the occurrences after (backward: before) the selection, climbing
   to the root; without one, inside the node its path leads to. */
bool findNext(NameWalk *walk, const DagSel *from);

} // namespace dedit

#endif
