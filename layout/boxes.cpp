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
** starts small and doubles with the expression, so that a layout stays
** linear in the expression's size.
*/
#include <bit>

#include "layout/layout_internal.h"

namespace {

enum { BOX_TABLE_LEVELS = 3 };

/* count records of T in "fmt". Unlike a text, a record needs no room for a
   terminating byte, so it takes its own size in whole 8-byte units and no
   more: a box is 11 units, not 12, and a layout is mostly boxes, slots and
   table entries. A failure runs the exit as allocBytes does. */
template <class T> T *fmtRecord(FmtInfo *ctx, size_t count = 1)
{
    constexpr size_t kWordsPerUnit = 8 / sizeof(ALGEB);
    ALGEB *words = nullptr;
    if (count > 0 && count <= SIZE_MAX / sizeof(T) / 2) {
        const size_t units = (sizeof(T) * count + 7) / 8;
        if (units <= (ALGEB)-1 / kWordsPerUnit)
            words = areaWordsNow(&ctx->fmtArea, (ALGEB)(units * kWordsPerUnit));
    }
    if (!words)
        if (LayoutFailureExit exit = layoutFailureExit()) exit(XPP_OUT_OF_MEMORY);
    return reinterpret_cast<T *>(words);
}

bool levelInTable(int level) { return level >= 0 && level < BOX_TABLE_LEVELS; }

/* A key the table can hold: 0 marks an empty place. A context has a
   table only once its places were had. */
bool usableKey(FmtInfo *ctx, ALGEB expr) { return ctx->boxTab && expr != 0; }

/*
** The table is a flat array of (key, entry) places, probed in a line from a
** multiplicative hash of the key word: a lookup reads one place (one cache
** line) and the entry, where the expression core's chained HASHTAB read a
** bucket word, a chain node and the entry, each a cache miss once the
** expression outgrows the cache. At most half full; a full table is copied
** into one twice its size (the old array stays in "fmt" with the rest of
** the layout). Deletion moves later places of the run back, so no
** tombstones build up.
*/
struct Place {
    ALGEB key;
    BoxTabEntry *entry;
};

/* The leaves of the numbers a sum shows by their magnitude: the last one
   made for each value modulo NUMBER_LEAVES, at each level. */
struct NumberLeaf {
    ALGEB key;
    Box *leaf;
};
constexpr int NUMBER_LEAVES = 64;

/* The fraction bars of the quotients: a matrix of quotients has a few
   lengths, each met in many cells. The last one made for each length
   modulo FRACTION_BARS, at each level. */
struct FractionBar {
    int64_t length;
    Box *bar;   /* null: none kept here */
};
constexpr int FRACTION_BARS = 32;
/* A result with fewer bars than this makes each its own: a table of kept
   bars would take more room than they save. */
constexpr int64_t FEW_BARS = 16;

/* The layout looks a sub-expression up, lays it out when the table has no
   box for it, and stores the box: the place where the look-up ended is
   kept, so that the store, when no key came or went in between (a leaf,
   a matrix cell), takes it without probing again. */
struct Table : BoxTab {
    ALGEB missedKey;   /* 0 when the places changed since */
    Place *missedPlace;
    int shift;         /* 64 less the bits of a place's index */
    NumberLeaf *numberLeaves;   /* BOX_TABLE_LEVELS rows, made at the first */
    FractionBar *bars;          /* BOX_TABLE_LEVELS rows, made past FEW_BARS */
    int64_t barsMade;           /* before they are kept */
};

NumberLeaf *numberLeafOf(NumberLeaf *rows, ALGEB number, int level)
{
    return &rows[level * NUMBER_LEAVES + (int)(ImmValue(number) & (NUMBER_LEAVES - 1))];
}

Table *tableOf(BoxTab *tab) { return static_cast<Table *>(tab); }

/* 64 places (1 KB) hold what most results at the console need; the next
   result in the same block clears what this one wrote, and a table of 128
   alone is past the size from which the whole block is cleared. */
constexpr int64_t FIRST_CAPACITY = 64;

Place *placesOf(const BoxTab *tab) { return static_cast<Place *>(tab->places); }

size_t homeOf(const BoxTab *tab, ALGEB key)
{
    /* the top bits of the product: capacity is a power of two */
    const uint64_t h = (uint64_t)key * 0x9E3779B97F4A7C15ull;
    return (size_t)(h >> static_cast<const Table *>(tab)->shift);
}

/* The place of key: its own, or the empty one where it would go. */
Place *placeOf(const BoxTab *tab, ALGEB key)
{
    Place *places = placesOf(tab);
    const size_t mask = (size_t)tab->capacity - 1;
    size_t i = homeOf(tab, key);
    while (places[i].key != 0 && places[i].key != key) i = (i + 1) & mask;
    return &places[i];
}

void makePlaces(FmtInfo *ctx, BoxTab *tab, int64_t capacity)
{
    tableOf(tab)->missedKey = 0;
    tab->places = fmtRecord<Place>(ctx, (size_t)capacity);
    tab->capacity = tab->places ? capacity : 0;
    if (tab->places) tableOf(tab)->shift = 64 - std::countr_zero((uint64_t)capacity);
}

/* Moves the keys into a table of the given capacity: false when it could
   not be had (outside a layout; inside, the exit ends it), and the old
   table stays. */
bool regrow(FmtInfo *ctx, BoxTab *tab, int64_t capacity)
{
    Place *old = placesOf(tab);
    const int64_t oldCapacity = tab->capacity;
    const int oldShift = tableOf(tab)->shift;
    makePlaces(ctx, tab, capacity);
    if (!tab->places) {
        tab->places = old;
        tab->capacity = oldCapacity;
        tableOf(tab)->shift = oldShift;
        return false;
    }
    for (int64_t i = 0; i < oldCapacity; i++)
        if (old[i].key != 0) *placeOf(tab, old[i].key) = old[i];
    return true;
}

/* Room for one more key: false only when the table is full and a larger
   one could not be had. */
bool roomForOne(FmtInfo *ctx, BoxTab *tab)
{
    if (2 * (tab->entries + 1) <= tab->capacity) return true;
    /* else the old table stays, fuller than it should be */
    return regrow(ctx, tab, 2 * tab->capacity) || tab->entries + 1 < tab->capacity;
}

inline BoxTabEntry *findEntry(FmtInfo *ctx, ALGEB expr)
{
    if (!usableKey(ctx, expr)) return nullptr;
    Place *place = placeOf(ctx->boxTab, expr);
    if (!place->entry) {
        Table *tab = tableOf(ctx->boxTab);
        tab->missedKey = expr;
        tab->missedPlace = place;
    }
    return place->entry;
}

BoxTabEntry *findOrMakeEntry(FmtInfo *ctx, ALGEB expr)
{
    if (!usableKey(ctx, expr)) return nullptr;
    Table *tab = tableOf(ctx->boxTab);
    Place *place = tab->missedKey == expr ? tab->missedPlace : placeOf(tab, expr);
    if (place->entry) return place->entry;
    /* The entry first: a table that cannot grow still takes it while it
       has room. */
    BoxTabEntry *entry = fmtRecord<BoxTabEntry>(ctx);
    if (!entry) return nullptr;
    entry->dag = expr;
    const int64_t capacity = tab->capacity;
    if (!roomForOne(ctx, tab)) return nullptr;
    if (tab->capacity != capacity) place = placeOf(tab, expr);   /* the places moved */
    *place = Place{expr, entry};
    tab->entries++;
    tab->missedKey = 0;
    return entry;
}

/* Removes key's place and moves the places after it in its run back, so
   that every key stays reachable from its home without tombstones. */
void removeKey(BoxTab *tab, ALGEB key)
{
    Place *places = placesOf(tab);
    const size_t mask = (size_t)tab->capacity - 1;
    size_t hole = (size_t)(placeOf(tab, key) - places);
    if (places[hole].key == 0) return;
    tableOf(tab)->missedKey = 0;
    places[hole] = Place{0, nullptr};
    tab->entries--;
    for (size_t j = (hole + 1) & mask; places[j].key != 0; j = (j + 1) & mask) {
        const size_t home = homeOf(tab, places[j].key);
        /* the place may move back when its home is not within (hole, j] */
        const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (stays) continue;
        places[hole] = places[j];
        places[j] = Place{0, nullptr};
        hole = j;
    }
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
    /* Both arrays in one record: a row of terms or factors asks for both. */
    if (box->mainCount && box->decoCount) {
        box->mainSlots = fmtRecord<BoxSlot>(ctx, (size_t)box->mainCount + (size_t)box->decoCount);
        box->decoSlots = box->mainSlots ? box->mainSlots + box->mainCount : nullptr;
        return;
    }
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
    Table *tab = fmtRecord<Table>(ctx);
    if (!tab) return;
    makePlaces(ctx, tab, FIRST_CAPACITY);
    if (!tab->places) return;
    ctx->boxTab = tab;
}

extern "C" void deleteBoxTab(FmtInfo *ctx)
{
    if (!ctx || !ctx->boxTab) return;
    /* The places and entries are in "fmt" and go with the layout. */
    ctx->boxTab = nullptr;
}

/* The layout asks this for every leaf it meets, most of them met before:
   no look at all at a level the table does not hold, whose box is never
   stored either. */
Box *boxTabLookup(FmtInfo *ctx, ALGEB expr, int level, Precedence *cls)
{
    if (!levelInTable(level)) return nullptr;
    BoxTabEntry *entry = findEntry(ctx, expr);
    if (!entry) return nullptr;
    if (cls) *cls = entry->classes[level];
    return entry->boxes[level];
}

BoxTabEntry *boxTabEntry(FmtInfo *ctx, ALGEB expr) { return findEntry(ctx, expr); }

void boxTabPrefetch(FmtInfo *ctx, ALGEB expr)
{
    if (!usableKey(ctx, expr)) return;
    const BoxTab *tab = ctx->boxTab;
    __builtin_prefetch(&placesOf(tab)[homeOf(tab, expr)]);
}

Box *boxTabEntryBox(const BoxTabEntry *entry, int level, Precedence *cls)
{
    if (!levelInTable(level)) return nullptr;
    *cls = entry->classes[level];
    return entry->boxes[level];
}

void boxTabStoreIn(BoxTabEntry *entry, int level, Box *box, Precedence cls)
{
    if (!levelInTable(level) || entry->boxes[level]) return;
    entry->boxes[level] = box;
    entry->classes[level] = cls;
}

void boxTabStore(FmtInfo *ctx, ALGEB expr, int level, Box *box, Precedence cls)
{
    if (!levelInTable(level)) return;
    if (BoxTabEntry *entry = findOrMakeEntry(ctx, expr)) boxTabStoreIn(entry, level, box, cls);
}

BoxTabEntry *boxTabCount(FmtInfo *ctx, ALGEB expr) { return findOrMakeEntry(ctx, expr); }

/* Told up front how large the table will get, it is made that large once:
   growing it by doubling copied every key log n times and left each
   smaller array in "fmt", as many bytes again as the last one. The
   estimate should not be much too high: a large array is a mapping of
   large pages, and a key landing in one has the whole page cleared. */
void boxTabReserve(FmtInfo *ctx, int64_t entries)
{
    BoxTab *tab = ctx->boxTab;
    if (!tab || !tab->places || entries <= 0 || entries > ((int64_t)1 << 40)) return;
    int64_t capacity = tab->capacity;
    while (capacity < 2 * entries) capacity *= 2;
    if (capacity > tab->capacity) regrow(ctx, tab, capacity);
}

Box *boxTabNumberLeaf(FmtInfo *ctx, ALGEB number, int level)
{
    if (!ctx->boxTab || !levelInTable(level)) return nullptr;
    NumberLeaf *rows = tableOf(ctx->boxTab)->numberLeaves;
    if (!rows) return nullptr;
    const NumberLeaf *kept = numberLeafOf(rows, number, level);
    return kept->key == number ? kept->leaf : nullptr;
}

void boxTabKeepNumberLeaf(FmtInfo *ctx, ALGEB number, int level, Box *leaf)
{
    if (!ctx->boxTab || !levelInTable(level)) return;
    Table *tab = tableOf(ctx->boxTab);
    if (!tab->numberLeaves) tab->numberLeaves = fmtRecord<NumberLeaf>(ctx, BOX_TABLE_LEVELS * NUMBER_LEAVES);
    if (tab->numberLeaves) *numberLeafOf(tab->numberLeaves, number, level) = NumberLeaf{number, leaf};
}

/* A bar has no part that differs by where it stands (its place is its
   slot's), and nothing changes it once made, so one box serves every
   quotient of its length. */
Box *boxTabFractionBar(FmtInfo *ctx, int length, int level)
{
    if (!ctx->boxTab || !levelInTable(level)) return newFractionBar(ctx, length, 0, level);
    Table *tab = tableOf(ctx->boxTab);
    if (!tab->bars) {
        if (++tab->barsMade <= FEW_BARS) return newFractionBar(ctx, length, 0, level);
        tab->bars = fmtRecord<FractionBar>(ctx, BOX_TABLE_LEVELS * FRACTION_BARS);
    }
    FractionBar *kept = &tab->bars[level * FRACTION_BARS + (length & (FRACTION_BARS - 1))];
    if (kept->bar && kept->length == length) return kept->bar;
    Box *bar = newFractionBar(ctx, length, 0, level);
    *kept = FractionBar{length, bar};
    return bar;
}

void boxTabForget(FmtInfo *ctx, ALGEB expr)
{
    if (!findEntry(ctx, expr)) return;
    removeKey(ctx->boxTab, expr);
}
