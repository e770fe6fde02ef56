/*
** Boxes, their slots and the box table.
**
** Every record of a layout comes from the context's "fmt" area (line records
** from "lb") through allocBytes, so a failed request ends the layout through
** the failure exit and never hands a null record to a caller while a layout
** runs. Only the devices' cached glyphs live on the heap, because a cache
** outlives the layouts that fill it.
**
** The box table maps a sub-expression to the boxes laid out for it at each
** size level, so that a sub-expression met again shares its boxes, and holds
** the occurrence counts from which labels are made: one record serves both,
** so a counted sub-expression keeps its count when its boxes are stored. It
** starts at 256 buckets and grows with the expression, so that a layout
** stays linear in the expression's size.
*/
#include "layout/layout_internal.h"

#include "core/hashtab.h"

namespace {

enum { BOX_TABLE_BUCKETS = 256, BOX_TABLE_LEVELS = 3 };

template <class T> T *fmtRecord(FmtInfo *ctx, size_t count = 1)
{
    return static_cast<T *>(allocBytes(&ctx->fmtArea, sizeof(T) * count));
}

bool levelInTable(int level) { return level >= 0 && level < BOX_TABLE_LEVELS; }

/* A key the table can hold: HASH chains end at the first zero key. */
bool usableKey(FmtInfo *ctx, ALGEB expr) { return ctx->boxTab && expr != 0; }

BoxTabEntry *findEntry(FmtInfo *ctx, ALGEB expr)
{
    if (!usableKey(ctx, expr)) return nullptr;
    ALGEB *pair = search(expr, ctx->boxTab->table);
    return pair == HASH_NOT_FOUND ? nullptr : reinterpret_cast<BoxTabEntry *>(pair[1]);
}

/* A table of 256 buckets holding a large expression's sub-expressions would
   make every lookup walk a long chain: past this many keys per bucket the
   keys move to a table with four times the buckets. */
constexpr int64_t KEYS_PER_BUCKET = 4;

void growIfFull(BoxTab *tab)
{
    const ALGEB buckets = DAGLength(tab->table) - 1;
    if (tab->entries <= KEYS_PER_BUCKET * (int64_t)buckets) return;
    ALGEB bigger = newhashtab(4 * buckets);
    HashIterator it;
    for (ALGEB *pair = hashfirst(tab->table, &it) ? hashcurrent(&it) : nullptr; pair; pair = hashnext(&it))
        hashinsert(pair[0], pair[1], bigger);
    clearhash(tab->table, 0);
    tab->table = bigger;
}

BoxTabEntry *findOrMakeEntry(FmtInfo *ctx, ALGEB expr)
{
    if (!usableKey(ctx, expr)) return nullptr;
    if (BoxTabEntry *entry = findEntry(ctx, expr)) return entry;
    BoxTabEntry *entry = fmtRecord<BoxTabEntry>(ctx);
    if (!entry) return nullptr;
    entry->dag = expr;
    hashinsert(expr, reinterpret_cast<ALGEB>(entry), ctx->boxTab->table);
    ctx->boxTab->entries++;
    growIfFull(ctx->boxTab);
    return entry;
}

} // namespace

extern "C" Box *allocBox(FmtInfo *ctx, int kind, int level)
{
    Box *box = ctx ? fmtRecord<Box>(ctx) : nullptr;
    if (!box) return nullptr;
    /* The area hands out zeroed words, so the expression, the slot counts
       and both slot arrays, the text and the partner start empty whatever
       the variant. */
    box->kind = kind;
    box->flags = (uint16_t)(level & BOX_LEVEL_MASK);
    box->width = -1;
    box->height = -1;
    return box;
}

BoxSlot *allocSlots(FmtInfo *ctx, int n)
{
    return n > 0 ? fmtRecord<BoxSlot>(ctx, (size_t)n) : nullptr;
}

void allocChildren(FmtInfo *ctx, Box *box, int mainCount, int decoCount)
{
    box->mainCount = mainCount > 0 ? mainCount : 0;
    box->decoCount = decoCount > 0 ? decoCount : 0;
    if (box->mainCount) box->mainSlots = allocSlots(ctx, box->mainCount);
    if (box->decoCount) box->decoSlots = allocSlots(ctx, box->decoCount);
}

void allocSlotPath(FmtInfo *ctx, BoxSlot *slot, int64_t n)
{
    if (n <= 0 || (uint64_t)n > SIZE_MAX / sizeof(int64_t) - 1) {
        slot->path = nullptr;
        return;
    }
    SlotPath *path = static_cast<SlotPath *>(
        allocBytes(&ctx->fmtArea, sizeof(SlotPath) + (size_t)n * sizeof(int64_t)));
    if (path) path->count = n;
    slot->path = path;
}

XPPLine *allocLine(FmtInfo *ctx)
{
    return static_cast<XPPLine *>(allocBytes(&ctx->lbArea, sizeof(XPPLine)));
}

Box *newCachedGlyph(int kind, int level)
{
    Box *glyph = static_cast<Box *>(layoutHeapAlloc(sizeof(Box)));
    if (!glyph) return nullptr;
    glyph->kind = kind;
    glyph->flags = (uint16_t)(level & BOX_LEVEL_MASK);
    glyph->width = -1;
    glyph->height = -1;
    return glyph;
}

void freeCachedGlyph(Box *glyph) { layoutFree(glyph); }

/* ------------------------------------------------------------ box table */

void newBoxTab(FmtInfo *ctx)
{
    BoxTab *tab = fmtRecord<BoxTab>(ctx);
    if (!tab) return;
    tab->table = newhashtab(BOX_TABLE_BUCKETS);
    ctx->boxTab = tab;
}

extern "C" void deleteBoxTab(FmtInfo *ctx)
{
    if (!ctx || !ctx->boxTab) return;
    /* The chains are emptied where they are: the table's words belong to the
       expression area that held it and go with that area. */
    clearhash(ctx->boxTab->table, 0);
    ctx->boxTab = nullptr;
}

Box *boxTabLookup(FmtInfo *ctx, ALGEB expr, int level, Precedence *cls)
{
    BoxTabEntry *entry = findEntry(ctx, expr);
    if (!entry || !levelInTable(level)) return nullptr;
    if (cls) *cls = entry->classes[level];
    return entry->boxes[level];
}

BoxTabEntry *boxTabEntry(FmtInfo *ctx, ALGEB expr) { return findEntry(ctx, expr); }

void boxTabStore(FmtInfo *ctx, ALGEB expr, int level, Box *box, Precedence cls)
{
    if (!levelInTable(level)) return;
    BoxTabEntry *entry = findOrMakeEntry(ctx, expr);
    if (!entry || entry->boxes[level]) return;
    entry->boxes[level] = box;
    entry->classes[level] = cls;
}

BoxTabEntry *boxTabCount(FmtInfo *ctx, ALGEB expr) { return findOrMakeEntry(ctx, expr); }

void boxTabForget(FmtInfo *ctx, ALGEB expr)
{
    if (!findEntry(ctx, expr)) return;
    hashdelete(expr, ctx->boxTab->table);
    ctx->boxTab->entries--;
}
