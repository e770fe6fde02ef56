/*
** Slot paths and DAG paths: how a front end gets from a box it was pointed
** at back to the sub-expression the box shows.
**
** A slot path hangs in a box slot and lists the operand indices from the
** parent box's expression to the child's; the layout records one only while
** the context keeps paths. A DAG path is a growable stack of operand indices
** from the root of an expression, on which selections are built; it belongs
** to its maker and lives on the heap.
**
** A DAG path may outlive the expression it was made for (the front end edits
** and lays out again), so walking one never trusts it: a step must land on
** an operand that holds an expression, never on the raw words of numbers,
** texts, index words or data blocks, which are not nodes to descend into.
*/
#include <stdlib.h>
#include <string.h>

#include "core/zppoly.h"
#include "layout/layout_internal.h"

/* ------------------------------------------------------------ slot paths */

void setPathCount(BoxSlot *slot, int64_t n)
{
    /* The path was made with room for its count entries and no more. */
    if (slot->path && n >= 0 && n <= slot->path->count) slot->path->count = n;
}

int64_t slotPathCount(const BoxSlot *slot) { return slot->path ? slot->path->count : 0; }

void setPathEntry(BoxSlot *slot, int64_t k, int64_t index)
{
    if (slot->path && k >= 0 && k < slot->path->count) SlotPathEntries(slot->path)[k] = index;
}

int64_t slotPathEntry(const BoxSlot *slot, int64_t k)
{
    if (!slot->path || k < 0 || k >= slot->path->count) return -1;
    return SlotPathEntries(slot->path)[k];
}

namespace {

void recordIndices(FmtInfo *ctx, BoxSlot *slot, const int64_t *indices, int64_t n)
{
    if (!ctx->keepPaths) return;
    allocSlotPath(ctx, slot, n);
    if (slot->path) memcpy(SlotPathEntries(slot->path), indices, (size_t)n * sizeof(int64_t));
}

} // namespace

void recordPath1(FmtInfo *ctx, BoxSlot *slot, int64_t a)
{
    const int64_t indices[] = {a};
    recordIndices(ctx, slot, indices, 1);
}

void recordPath2(FmtInfo *ctx, BoxSlot *slot, int64_t a, int64_t b)
{
    const int64_t indices[] = {a, b};
    recordIndices(ctx, slot, indices, 2);
}

void recordPath3(FmtInfo *ctx, BoxSlot *slot, int64_t a, int64_t b, int64_t c)
{
    const int64_t indices[] = {a, b, c};
    recordIndices(ctx, slot, indices, 3);
}

void recordPath4(FmtInfo *ctx, BoxSlot *slot, int64_t a, int64_t b, int64_t c, int64_t d)
{
    const int64_t indices[] = {a, b, c, d};
    recordIndices(ctx, slot, indices, 4);
}

void recordDagPath(FmtInfo *ctx, BoxSlot *slot, const DagPath *path)
{
    if (path && path->count > 0) recordIndices(ctx, slot, path->items, path->count);
}

int64_t slotOperandIndex(const BoxSlot *slot, int direction)
{
    if (slot->path && slot->path->count > 0) return SlotPathEntries(slot->path)[slot->path->count - 1];
    const Box *box = slot->box;
    if (!box || box->mainCount <= 0 || !box->mainSlots) return -1;
    int64_t result = -1;
    for (int32_t i = 0; i < box->mainCount; i++) {
        const SlotPath *path = box->mainSlots[i].path;
        if (!path || path->count != 1) return -1;
        int64_t index = SlotPathEntries(const_cast<SlotPath *>(path))[0];
        if (result == -1 || (direction <= 0 ? index < result : index > result)) result = index;
    }
    return result;
}

void notePathsKept(FmtInfo *ctx) { ctx->noPaths = ctx->keepPaths ? 0 : 1; }

/* ------------------------------------------------------------ DAG paths */

DagPath *dagPathNew(void)
{
    return static_cast<DagPath *>(layoutMemory.heapWords((sizeof(DagPath) + 7) / 8));
}

void dagPathDelete(DagPath *path)
{
    if (!path) return;
    free(path->items);
    free(path);
}

int dagPathPush(DagPath *path, int64_t index)
{
    if (path->count < path->capacity) {
        path->items[path->count++] = index;
        return 1;
    }
    const int64_t grow = 16;
    if (path->count > (int64_t)(SIZE_MAX / sizeof(int64_t)) - grow) return 0;
    int64_t capacity = path->count + grow;
    int64_t *items = static_cast<int64_t *>(layoutMemory.heapWords((size_t)capacity));
    if (!items) return 0;
    if (path->count) memcpy(items, path->items, (size_t)path->count * sizeof(int64_t));
    free(path->items);
    path->items = items;
    path->capacity = capacity;
    path->items[path->count++] = index;
    return 1;
}

void dagPathPop(DagPath *path)
{
    if (path->count > 0) path->count--;
}

void dagPathSet(DagPath *path, int64_t k, int64_t index)
{
    if (k >= 0 && k < path->count) path->items[k] = index;
}

extern "C" int64_t dagPathGetEntry(const DagPath *path, int64_t k)
{
    if (!path || k < 0 || k >= path->count) return -1;
    return path->items[k];
}

int64_t dagPathLength(const DagPath *path) { return path ? path->count : 0; }

int64_t dagPathEnd(const DagPath *path, int side)
{
    if (!path || path->count == 0) return -1;
    return side < 0 ? path->items[0] : path->items[path->count - 1];
}

namespace {

/* Whether word i of the node x holds an expression that a path may go on
   into, rather than raw data. */
bool holdsExpression(ALGEB x, ALGEB i)
{
    if (isImmediateIntAtIdx(x, (int64_t)i)) return false;
    switch (DAGTypeOf(x)) {
    case INTNEG: case INTPOS: case HFLOAT: case BINARY: case GARBAGE: case FOREIGN:
    case CONTROL: case DEBUG: case SDPOLY:
        return false;
    case NAME: case STRING:
        return i < 3;                       /* the text follows */
    case RTABLE:
        return i >= 2 && i <= 4;            /* word 1 points at raw data, 5 on are numbers */
    case ZPPOLY:
        return i < 3 || !ZppolyMachineCoefficients(DAGElem(x, 1), DAGElem(x, 2));
    case HASH:
        return i % 2 == 0;                  /* keys may be raw hashes */
    case POLY:
        return i == 1 || (i >= 3 && i % 2 == 1 && !TestHeaderBit(x, HB_UNIQUE));
    default:
        return true;
    }
}

} // namespace

ALGEB dagPathWalk(const DagPath *path, ALGEB root, int64_t skip)
{
    int64_t steps = path ? path->count - (skip > 0 ? skip : 0) : 0;
    ALGEB word = root;
    for (int64_t k = 0; k < steps; k++) {
        if (!IsNode(word)) return 0;
        int64_t i = path->items[k];
        if (i < 1 || (uint64_t)i >= DAGLength(word) || !holdsExpression(word, (ALGEB)i)) return 0;
        word = DAGElem(word, (size_t)i);
    }
    return word;
}
